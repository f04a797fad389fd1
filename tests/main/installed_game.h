// Whole games run on the installed program, headless: the runner's parts
// installed at start and reset again after every test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "game_harness.h"
#include "main/install.h"
#include "runner/loop/command_line.h"
#include "script/builtins/builtin_registry.h"

// A built-in called by name with real arguments, as compiled code calls it.
inline double Call(CInstance* self, const char* name, std::vector<double> args = {})
{
    int id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_MakeReal(d));
    std::vector<RValue*> pointers;
    for (RValue& v : values) pointers.push_back(&v);
    RValue result{};
    Code_CallBuiltin(self, self, &result, int(values.size()), id, pointers.data());
    return result.val;
}

struct InstalledGameTest : ::testing::Test {
    void TearDown() override
    {
        Runner_ResetInstalled();
        harness::ResetAll();
    }
};

// A game of one object in a window of the given size; the installed program
// starts it.
inline harness::Game InstalledGame(int* obj, int width, int height)
{
    harness::Game game;
    game.header.window_width = width;
    game.header.window_height = height;
    *obj = game.AddObject("obj_probe");
    game.frame_limit = 4;
    game.configure = [] {
        Runner_Settings().headless = true;
        Runner_InstallAll();
        Timing_SetMessagePump(harness::Pump);
    };
    return game;
}
