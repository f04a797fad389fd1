// Fixture of the platform tests: faked machine facts (files by path, the
// environment, uname, processors, network, DPI), a private game folder and
// save area, recorded runtime errors and log lines, a recording URL spawner,
// and calls of built-ins by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#if RUNNER_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

#include "../support/owned_value.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "core/system/timing.h"
#include "data/data_state.h"
#include "data/ds/ds_tables.h"
#include "data/save_area.h"
#include "gfx/device/graphics_device.h"
#include "os/system/system_info.h"
#include "os/desktop/window_focus.h"
#include "platform/builtins/builtins_platform.h"
#include "platform/builtins/platform_state.h"
#include "platform/services/open_url.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_header.h"
#include "runner/base/runner_hooks.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/constants.h"
#include "script/code/script_host.h"
#include "../support/line_console.h"
#include "../support/error_sink.h"

namespace platform_test {

namespace fs = std::filesystem;

// The GL driver behind an offscreen window keeps allocations it never frees;
// they are not ours to report.
struct DriverAllocationsIgnored {
#if RUNNER_SANITIZED
    // The leak checker ignores what this thread allocates while the object lives. The destructor
    // must run on the same thread to end that, so keep the object in a local scope. In builds
    // without the sanitizer the struct is empty.
    DriverAllocationsIgnored() { __lsan_disable(); }
    ~DriverAllocationsIgnored() { __lsan_enable(); }
#endif
};

// The machine as the tests describe it.
struct FakeMachine {
    // When false, the faked uname fails and leaves both outputs untouched.
    bool has_uname = true;
    std::string release = "6.1.0-18-amd64";
    std::string machine = "x86_64";
    // Keyed by the exact path string the code under test asks for. A path that is not listed reads
    // as a file that cannot be opened.
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> env;
    long online = 0;
    bool network = false;
    bool has_dpi = false;
    float dpi_h = 96.0f, dpi_v = 96.0f;
};

// One shared instance, reachable from the provider's lambdas without captures. SetUp overwrites it
// with default values, so facts set by one test do not reach the next.
inline FakeMachine& Machine()
{
    static FakeMachine machine;
    return machine;
}

// The callbacks look at Machine() when they are called, not when the provider is built. A test can
// therefore change a fact after SetUp has installed the provider.
inline OSSystemInfoProvider FakeProvider()
{
    OSSystemInfoProvider p;
    p.uname = [](std::string* release, std::string* machine) {
        if (!Machine().has_uname) return false;
        // Either output may be null when the caller wants just the other one.
        if (release) *release = Machine().release;
        if (machine) *machine = Machine().machine;
        return true;
    };
    p.read_file = [](const char* path, std::string* text) {
        auto it = Machine().files.find(path);
        if (it == Machine().files.end()) return false;
        *text = it->second;
        return true;
    };
    p.get_env = [](const char* name) -> const char* {
        auto it = Machine().env.find(name);
        // The pointer leads into the map's own string, so it holds until that entry changes or
        // Machine() is assigned anew. An unlisted name gives null, as getenv does for an unset
        // variable.
        return it == Machine().env.end() ? nullptr : it->second.c_str();
    };
    p.online_processors = [] { return Machine().online; };
    p.network_up = [] { return Machine().network; };
    p.display_dpi = [](float* h, float* v) {
        // The outputs stay as the caller left them when no DPI is known.
        if (!Machine().has_dpi) return false;
        *h = Machine().dpi_h;
        *v = Machine().dpi_v;
        return true;
    };
    return p;
}

struct Report {
    std::string text;
    bool fatal;
};

// Filled by the sink that SetUp installs, in the order the errors were raised. Tests that run
// several cases clear it between them.
inline std::vector<Report>& Reports()
{
    static std::vector<Report> reports;
    return reports;
}

// Holds an address even if SpawnSucceeds() is false, so an entry means an attempt and not a
// success.
inline std::vector<std::string>& Spawned()
{
    static std::vector<std::string> urls;
    return urls;
}

inline bool& SpawnSucceeds()
{
    static bool ok = true;
    return ok;
}


using Value = OwnedValue;

// Runs a test against global state that SetUp resets and TearDown resets again. The console
// pointer, working directory and XDG_DATA_HOME belong to the process, so their old values are kept
// here and put back.
class PlatformTest : public ::testing::Test {
protected:
    fs::path root, game, xdg, old_cwd;
    std::string old_xdg;
    // Tells a variable that was unset from one set to an empty string; TearDown unsets the first
    // and restores the second.
    bool had_xdg = false;
    LineConsole log;
    tagIConsole* old_log = nullptr;

    void SetUp() override
    {
        static int counter = 0;
        // The process id separates test programs running at the same time, and the counter
        // separates tests within one: process 1234 uses platform_tests_1234_0, then
        // platform_tests_1234_1.
        root = fs::path(testing::TempDir()) / ("platform_tests_" + std::to_string(getpid()) + "_" +
                                               std::to_string(counter++));
        fs::remove_all(root);
        fs::create_directories(root / "game");
        fs::create_directories(root / "xdg");
        // Needs an existing path, hence after the folders are made. It resolves links in the
        // temporary directory's path, so that game and xdg, derived from it next, are free of
        // them.
        root = fs::canonical(root);
        game = root / "game";
        xdg = root / "xdg";
        // The comma joins both assignments under the if. The value is copied because the setenv
        // below may invalidate the pointer.
        if (const char* x = std::getenv("XDG_DATA_HOME")) had_xdg = true, old_xdg = x;
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        old_cwd = fs::current_path();
        fs::current_path(game);

        old_log = ErrorConsole;
        // Points a global at a member of this fixture, so TearDown has to put the old console back
        // before the fixture is destroyed.
        ErrorConsole = &log;
        Error_Reset();
        Error_Settings().dialogEnabled = false;
        Reports().clear();
        error_sink::Install([](const char* text, bool fatal) { Reports().push_back({text ? text : "", fatal}); });
        Fetch_Reset();
        Builtin_FreeAll();
        Code_Constant_Free();
        DS_Reset();
        Data_ResetAll();
        LoadSave_SetGame((game / "data.win").c_str(), "duel");
        GraphicsDevice_Reset();
        Header_ResetSettings();
        Runner_ResetSettings();
        Runner_ResetHooks();
        ScriptHost_Reset();
        Timing_Reset();

        Machine() = FakeMachine();
        OS_SetSystemInfoProvider(FakeProvider());
        OS_SetFocusOverride(OSFocusOverride::kNone);
        Platform_Reset();
        Spawned().clear();
        SpawnSucceeds() = true;
        // Stores the address and returns the flag as the outcome of the start, so no process is
        // launched.
        Platform_SetUrlSpawner([](const std::string& url) {
            Spawned().push_back(url);
            return SpawnSucceeds();
        });
        Platform_Install();
        InitVanduFunctions();
        log.lines.clear();  // registration's own lines (the save area's first use)
    }

    void TearDown() override
    {
        Platform_Reset();
        OS_WatchFocusLoss(nullptr);
        OS_SetFocusOverride(OSFocusOverride::kNone);
        OS_ResetSystemInfoProvider();
        Builtin_FreeAll();
        Code_Constant_Free();
        Variable_ClearAccessorFamilies();
        DS_Reset();
        Data_ResetAll();
        GraphicsDevice_Reset();
        Header_ResetSettings();
        Runner_ResetSettings();
        Runner_ResetHooks();
        ScriptHost_Reset();
        Timing_Reset();
        Fetch_Reset();
        Error_Reset();
        ErrorConsole = old_log;
        // Leaves the game folder before it is deleted below; otherwise the process would be left
        // in a directory that no longer exists.
        fs::current_path(old_cwd);
        if (had_xdg) setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        fs::remove_all(root);
    }

    // Calls a registered built-in by name with the given arguments.
    void Call(const char* name, Value* result, std::vector<const Value*> args = {})
    {
        int id = -1;
        // An unknown name ends Call here with the test marked as failed, but the caller carries on
        // with its result unset.
        ASSERT_TRUE(Builtin_Find(name, &id)) << name;
        std::vector<RValue*> pointers;
        // The pointers lead to the caller's own values, not to copies; the cast is there because
        // the call takes them as non-const.
        for (const Value* a : args) pointers.push_back(const_cast<RValue*>(&a->v));
        Code_CallBuiltin(nullptr, nullptr, &result->v, int(pointers.size()), id, pointers.data());
    }

    double CallReal(const char* name, std::vector<const Value*> args = {})
    {
        Value result;
        Call(name, &result, std::move(args));
        // A wrong kind is recorded without stopping, so the caller still gets a number and may
        // report a second mismatch.
        EXPECT_EQ(result.v.Kind(), VALUE_REAL) << name;
        return result.Real();
    }

    std::string CallText(const char* name, std::vector<const Value*> args = {})
    {
        Value result;
        Call(name, &result, std::move(args));
        EXPECT_EQ(result.v.Kind(), VALUE_STRING) << name;
        return result.Text();
    }

    // Compares complete lines, so the text must include the trailing newline where the logged line
    // has one.
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : log.lines)
            if (l == line) return true;
        return false;
    }

    static void WriteFile(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        // Replaces an existing file. The temporary stream closes at the end of the statement, so
        // the text is written out before the next step reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
};

}  // namespace platform_test
