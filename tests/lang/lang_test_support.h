// Shared fixture of the object layer's tests: objects, tables, registries,
// names and hooks start clean; fatal reports are recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/value_text.h"
#include "lang/gc/gc.h"
#include "lang/runtime/object_runtime.h"
#include "lang/objects/script_object.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"
#include "../support/error_sink.h"

// The fatal report of an error thrown where no handler waits, as in these
// tests: each throw a test means ends in one (the text of the thrown error
// follows when the runtime can convert it).
inline constexpr const char* kUnhandledThrow = "Unable to find a handler for exception";

inline std::vector<std::string>& lang_errors()
{
    static std::vector<std::string> errors;
    return errors;
}

class LangTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        ScriptObjects_Install();
    }
    void TearDown() override { reset(); }

    static void reset()
    {
        ScriptObjects_Reset();
        GC_ClearRootSources();
        ScriptObject_Reset();
        RValue_SetIsMethodHook(nullptr);
        ValueText_Reset();
        ScriptHost_Reset();
        Variable_BuiltIn_Free();
        Variable_ResetNames();
        Builtin_FreeAll();
        Script_FreeAll();
        Fetch_Reset();
        Error_Reset();
        lang_errors().clear();
        error_sink::Install([](const char* text, bool) { lang_errors().emplace_back(text); });
        Error_Settings().dialogEnabled = false;
    }
};
