// Helpers that keep the game's native code readable while it follows the
// runner's conventions: a frame guard on the stack-trace chain, the truth
// test and real equality of compiled code, the game's own variables by slot,
// built-in variables and built-ins through their resolved reference records.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/system/code_frame.h"
#include "core/values/rvalue.h"
#include "game/game_data.h"

struct CInstance;

// Pushes the function's frame on the chain on entry and restores the head on
// every way out; Line() stores the running statement's source line.
class FrameGuard {
public:
    explicit FrameGuard(const char* name);
    ~FrameGuard();
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;
    void Line(int32_t line) { frame_.line = line; }

private:
    CodeFrame frame_;
};

// A value is true when it is a number above 0.5.
bool Game_IsTrue(const RValue& value);
inline bool Game_RealEqual(double a, double b) { return std::fabs(a - b) <= 1e-10; }

// Slot n of an instance (or of the global object for slots 0-7); null when
// the object has no such slot.
RValue* Game_Slot(CInstance* self, int32_t slot);
RValue* Game_GlobalSlot(int32_t slot);

// Built-in variables through their reference records.
bool Game_GetVar(CInstance* self, const VariableRef& ref, RValue* out, int32_t array_index = 0);
bool Game_SetVar(CInstance* self, const VariableRef& ref, RValue* value, int32_t array_index = 0);

// Calls a built-in through its reference record; the result lands in the
// function's own static result value, which is answered.
RValue* Game_Call(CInstance* self, CInstance* other, RValue* result, const BuiltinRef& ref,
                  std::initializer_list<RValue*> args);

// Calls the game script whose code id is `code_id` through the code table;
// the result lands in `result`, which is answered.
RValue* Game_CallScript(int32_t code_id, CInstance* self, CInstance* other, RValue* result,
                        std::initializer_list<RValue*> args);

// The id of the built-in called `name`: through the game's reference table
// when the table lists it (its id is resolved at each load), else from the
// registry; FUNCTION_ID_UNKNOWN when there is none. Answers are kept per name
// and checked against the registry, which each run of the game rebuilds.
int32_t Game_BuiltinIdByName(const char* name);

// A script's start: its result released and made the real 0.
void Game_ScriptResultStart(RValue* result);

// Reference records by table position, for game code.
VariableRef& Game_BuiltinVar(int32_t index);  // 0..40, in the table's order
BuiltinRef& Game_Builtin(int32_t index);      // 0..101
