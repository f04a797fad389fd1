// What the sweeps' children share: taking back the stop of a fatal runtime
// error (some built-ins' answer to such values), and a built-in called by
// id with numbers through the checked path.
#pragma once

#include <vector>

#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace sweep_calls {

// The game would stop at the end of the frame: the sweep goes on.
inline void GoOnAfterFatal()
{
    ErrorState& state = Error_State();
    if (!state.stoppedGame) return;
    state.stoppedGame = state.suppressed = false;
    if (Run_State().room_command == ROOM_COMMAND_STOP) Run_State().room_command = ROOM_COMMAND_NONE;
}

// The built-in's result as a number (-1 when it gave none); go_on takes back
// a fatal error's stop.
inline double CallWithNumbers(CInstance* self, int id, const std::vector<double>& numbers, bool go_on = true)
{
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(RValue_MakeReal(d));
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(self, self, &result, int(args.size()), id, pointers.data());
    if (go_on) GoOnAfterFatal();
    const double answer = result.Kind() == VALUE_REAL ? result.val : -1;
    RValue_Free(&result);
    return answer;
}

}  // namespace sweep_calls
