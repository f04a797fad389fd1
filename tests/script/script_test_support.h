// Shared fixture of the script tests: every registry, table and hook starts
// clean, and fatal reports are recorded instead of ending the process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/code_frame.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "../support/error_sink.h"

inline std::vector<std::string>& script_errors()
{
    static std::vector<std::string> errors;
    return errors;
}

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        Script_FreeAll();
        Code_Reset();
        Builtin_FreeAll();
        Builtin_SetExtensionFinder(nullptr);
        Builtin_SetExtensionCaller(nullptr);
        Fetch_Reset();
        CodeFrame_Reset();
        CurrentEvent_Reset();
        Error_Reset();
        script_errors().clear();
        error_sink::Install([](const char* text, bool) { script_errors().emplace_back(text); });
        Error_Settings().dialogEnabled = false;
    }
};

// A data file image with an SCPT chunk built in memory.
struct DataFileImage {
    std::vector<uint8_t> bytes;
    size_t chunkOffset = 0;
    size_t chunkLength = 0;

    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void put_u32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t text(const char* s)
    {
        const auto at = static_cast<uint32_t>(bytes.size());
        for (const char* p = s; *p; ++p) bytes.push_back(static_cast<uint8_t>(*p));
        bytes.push_back(0);
        return at;
    }
    // Scripts as {name, code id}; a null name leaves an empty slot.
    static DataFileImage WithScripts(const std::vector<std::pair<const char*, uint32_t>>& scripts)
    {
        DataFileImage image;
        image.u32(0x4D524F46);  // something before the chunk, so offsets are not 0
        std::vector<uint32_t> names;
        for (const auto& s : scripts) names.push_back(s.first ? image.text(s.first) : 0);
        std::vector<uint32_t> entries;
        for (size_t i = 0; i < scripts.size(); ++i) {
            if (!scripts[i].first) {
                entries.push_back(0);
                continue;
            }
            entries.push_back(static_cast<uint32_t>(image.bytes.size()));
            image.u32(names[i]);
            image.u32(scripts[i].second);
        }
        image.chunkOffset = image.bytes.size();
        image.u32(static_cast<uint32_t>(scripts.size()));
        for (uint32_t e : entries) image.u32(e);
        image.chunkLength = image.bytes.size() - image.chunkOffset;
        return image;
    }
    bool Load() const { return Script_Load(bytes.data() + chunkOffset, chunkLength, bytes.data(), bytes.size()); }
};
