// Built-in tests share one frame: reported errors captured, a clean runner
// with an empty current room, and built-ins called by name as scripts do.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/builtin_call.h"
#include "core/system/console.h"
#include "core/text/stream_console.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "room/scene/room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

// The error sink takes a plain function, so the captured texts live here.
inline std::vector<std::string> g_builtin_errors;

// The layer and tilemap notices, which go to the debug console.
struct LogCapture {
    TErrStreamConsole console;
    tagIConsole* saved = DebugConsole;
    LogCapture() { DebugConsole = &console; }
    ~LogCapture() { DebugConsole = saved; }
    std::string Text() const { return console.text != nullptr ? console.text : ""; }
};

inline std::vector<RValue> RealArgs(const std::vector<double>& args)
{
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    return values;
}

// The first row of an array result; empty for anything else.
inline std::vector<double> Reals(const RValue& v)
{
    std::vector<double> out;
    if (v.kind != VALUE_ARRAY || v.pArray == nullptr || v.pArray->rowCount < 1) return out;
    const RValueArrayRow& row = v.pArray->rows[0];
    for (int k = 0; k < row.count; ++k) out.push_back(row.elements[k].val);
    return out;
}

struct BuiltinRoomTest : ::testing::Test {
    CRoom* room = nullptr;
    std::vector<RValue> results_;

    void SetUp() override
    {
        g_builtin_errors.clear();
        Error_Reset();
        error_sink::Install([](const char* text, bool) { g_builtin_errors.push_back(text); });
        Run_ResetAll();
        Builtin_FreeAll();
        Prepare();
        room = new CRoom();
        Run_SetCurrentRoom(room);
    }
    void TearDown() override
    {
        for (RValue& r : results_) RValue_Free(&r);
        results_.clear();
        Run_SetCurrentRoom(nullptr);
        delete room;
        room = nullptr;
        Release();
        Builtin_FreeAll();
        Run_ResetAll();
        Error_Reset();
    }
    // Resets and registrations of the built-ins under test, before the room exists.
    virtual void Prepare() {}
    // Their state freed again, after the room is gone.
    virtual void Release() {}

    // A built-in called as scripts call it. The arguments go after the call;
    // the result stays the fixture's until the test ends (read, never freed).
    RValue Call(const char* name, std::vector<RValue> args)
    {
        const RValue result = CallBuiltinWith(name, nullptr, std::move(args));
        results_.push_back(result);
        return result;
    }
    // A real result of a call with real arguments, or -12345 for any other kind.
    double Real(const char* name, std::vector<double> args)
    {
        const RValue r = Call(name, RealArgs(args));
        return r.kind == VALUE_REAL ? r.val : -12345.0;
    }
};
