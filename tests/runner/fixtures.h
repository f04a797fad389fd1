// Shared helpers of the runner tests: a clean runner per test, data files
// built with the datafile writer, and byte patches for corrupt variants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "../support/game_file.h"
#include "chunk_writers.h"
#include "core/system/code_frame.h"
#include "core/system/console.h"
#include "core/system/timing.h"
#include "runner/loop/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/language.h"
#include "writer.h"

inline void ResetRunnerState()
{
    GameData_Reset();
    CodeFrame_Reset();
    Runner_ResetSettings();
    Console_ResetSettings();
    Timing_Reset();
    Header_ResetSettings();
    Option_Reset();
    Language_Reset();
}

struct RunnerTest : ::testing::Test {
    void SetUp() override { ResetRunnerState(); }
    void TearDown() override { ResetRunnerState(); }
};

// Header, options and languages as given, every other chunk of the tool's
// standard order in its minimal form.
inline std::vector<uint8_t> BuildFile(const HeaderSpec& header = {}, const OptionsSpec& options = {},
                                      const LanguageSpec& languages = {})
{
    return BuildPlainGame(header, options, languages);
}

// Loads the bytes and runs the header pre-pass and the chunk walk.
inline bool LoadAll(const std::vector<uint8_t>& bytes)
{
    return GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData();
}

// Loads a plain game whose only object, "listener", runs code entry 0 on
// each of the events.
inline bool LoadListenerGame(std::vector<ObjectSpec::Event> events)
{
    ObjectSpec listener;
    listener.name = "listener";
    listener.events = std::move(events);
    return LoadAll(BuildPlainGame(HeaderSpec(), OptionsSpec(), LanguageSpec(), {listener}));
}

// File offset of the header of the first chunk with the tag (0 when none).
inline uint64_t ChunkOffset(const std::vector<uint8_t>& bytes, uint32_t tag)
{
    for (uint64_t at = kFormHeaderSize; at + kChunkHeaderSize <= bytes.size();) {
        uint32_t t, length;
        std::memcpy(&t, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (t == tag) return at;
        at += kChunkHeaderSize + length;
    }
    return 0;
}

inline uint32_t GetU32(const std::vector<uint8_t>& bytes, uint64_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline void PutU32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Offset of word `index` of the data of the first chunk with the tag.
inline uint64_t WordAt(const std::vector<uint8_t>& bytes, uint32_t tag, uint64_t index)
{
    return ChunkOffset(bytes, tag) + kChunkHeaderSize + index * 4;
}

inline std::string ErrorText() { return LoadError_Text(GameData_Error()); }
