// Shared fixture of the object layer's tests: objects, tables, registries,
// names and hooks start clean; fatal reports are recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/fetch.h"
#include "core/value_text.h"
#include "lang/gc.h"
#include "lang/object_runtime.h"
#include "lang/script_object.h"
#include "script/builtin_registry.h"
#include "script/builtin_variables.h"
#include "script/global_variables.h"
#include "script/script.h"
#include "script/script_host.h"
#include "script/script_object.h"
#include "script/variables.h"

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
        Error_SetSink([](const char* text, bool) { lang_errors().emplace_back(text); });
        Error_Settings().dialogEnabled = false;
    }
};
