// Shared fixture of the data tests: a private folder holding a fake HOME, a
// data folder (XDG_DATA_HOME) and the game's own folder; the current
// directory is the game folder. Runtime errors and the error and log console
// lines are recorded. The real home is never touched.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "data/buffer_table.h"
#include "data/ds/ds_engine.h"
#include "data/data_state.h"
#include "data/file_system.h"
#include "data/save_area.h"
#include "os/files/files.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

namespace fs = std::filesystem;

// A map holding itself shared: each level is a map of two names for one
// list that holds the level below twice, so its text doubles a level
// (2^levels copies of the innermost {"n": 1}).
inline DsIndex SharedMapChain(int levels)
{
    DsIndex map = DS_Map_Create();
    DS_Map_AddReal(map, "n", 1);
    for (int level = 0; level < levels; ++level) {
        const DsIndex list = DS_List_Create();
        DS_List_AddMap(list, map);
        DS_List_AddMap(list, map);
        map = DS_Map_Create();
        DS_Map_AddList(map, "a", list);
        DS_Map_AddList(map, "b", list);
    }
    return map;
}

inline std::vector<std::string>& data_errors()
{
    static std::vector<std::string> errors;
    return errors;
}

class DataTest : public ::testing::Test {
protected:
    fs::path root, home, xdg, game, save;
    fs::path old_cwd;
    std::string old_home, old_xdg;
    bool had_home = false, had_xdg = false;
    LineConsole error_console, log_console;
    tagIConsole* old_error_console = nullptr;
    tagIConsole* old_log_console = nullptr;

    void SetUp() override
    {
        static int counter = 0;
        root = fs::path(testing::TempDir()) / ("data_tests_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(root);
        home = root / "home";
        xdg = root / "xdg";
        game = root / "game";
        fs::create_directories(home);
        fs::create_directories(xdg);
        fs::create_directories(game);
        root = fs::canonical(root);
        home = root / "home";
        xdg = root / "xdg";
        game = root / "game";
        save = xdg / "duel";
        if (const char* h = std::getenv("HOME")) had_home = true, old_home = h;
        if (const char* x = std::getenv("XDG_DATA_HOME")) had_xdg = true, old_xdg = x;
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        old_cwd = fs::current_path();
        fs::current_path(game);

        old_error_console = ErrorConsole;
        old_log_console = LogConsole;
        ErrorConsole = &error_console;
        LogConsole = &log_console;
        Error_Reset();
        Error_Settings().dialogEnabled = false;
        data_errors().clear();
        error_sink::Install([](const char* text, bool) { data_errors().emplace_back(text); });
        Fetch_Reset();
        Builtin_FreeAll();
        Data_ResetAll();
        LoadSave_SetGame((game / "data.win").c_str(), "duel");
        Function_File_Init();
        Buffer_RegisterBuiltins();
    }

    void TearDown() override
    {
        Data_ResetAll();
        Builtin_FreeAll();
        Fetch_Reset();
        Error_Reset();
        ErrorConsole = old_error_console;
        LogConsole = old_log_console;
        fs::current_path(old_cwd);
        if (had_home) setenv("HOME", old_home.c_str(), 1);
        else unsetenv("HOME");
        if (had_xdg) setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    static void WriteFile(const fs::path& path, const std::string& bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The save area as the resolver spells it (trailing '/').
    std::string SaveText() const { return save.string() + "/"; }

    bool ErrorReported(const std::string& text) const
    {
        for (const std::string& e : data_errors())
            if (e == text) return true;
        return false;
    }
};

// Script values for built-in calls.
inline RValue Real(double d) { return RValue_MakeReal(d); }
inline RValue Text(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_CreateString(&v, text);
    return v;
}

// Calls a registered built-in by name the way compiled code does; the
// arguments are released afterwards, the result is the caller's.
inline RValue Call(const char* name, std::vector<RValue> args = {})
{
    int id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(nullptr, nullptr, &result, int(args.size()), id, pointers.data());
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

// The same for a call whose result is not looked at.
inline void Invoke(const char* name, std::vector<RValue> args = {})
{
    RValue r = Call(name, std::move(args));
    RValue_Free(&r);
}

inline double CallReal(const char* name, std::vector<RValue> args = {})
{
    RValue r = Call(name, std::move(args));
    double d = r.Kind() == VALUE_REAL || r.Kind() == VALUE_BOOL ? r.val
             : r.Kind() == VALUE_INT32                          ? r.v32
             : r.Kind() == VALUE_INT64                          ? double(r.v64)
                                                                : -12345.0;
    RValue_Free(&r);
    return d;
}

inline std::string CallText(const char* name, std::vector<RValue> args = {})
{
    RValue r = Call(name, std::move(args));
    const char* t = RValue_GetStringText(&r);
    std::string s = t != nullptr ? t : (r.Kind() == VALUE_STRING ? "" : "<not a string>");
    RValue_Free(&r);
    return s;
}
