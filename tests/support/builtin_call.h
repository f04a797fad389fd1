// A built-in called by name with its arguments, its scratch strings released
// afterwards as the interpreter releases them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "script/builtins/builtin_registry.h"

// Real arguments for a call.
inline std::vector<RValue> RealArguments(std::initializer_list<double> reals)
{
    std::vector<RValue> args;
    for (double r : reals) args.push_back(RValue_MakeReal(r));
    return args;
}

// The result as the built-in leaves it (undefined when it sets none), run
// with self as self and other; the arguments are released afterwards.
inline RValue CallBuiltinWith(const char* name, CInstance* self, std::vector<RValue> args)
{
    int id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    BuiltinRoutine routine = nullptr;
    Builtin_Get(id, nullptr, &routine, nullptr, nullptr);
    RValue result = RValue_MakeUndefined();
    if (!routine) return result;
    const size_t mark = Fetch_ScratchMark();
    routine(&result, self, self, int(args.size()), args.data());
    Fetch_ReleaseScratch(mark);
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

inline RValue CallBuiltin(const char* name, std::initializer_list<double> reals)
{
    return CallBuiltinWith(name, nullptr, RealArguments(reals));
}

// A result that must be a real.
inline double Real(const char* name, std::initializer_list<double> reals = {})
{
    const RValue r = CallBuiltin(name, reals);
    EXPECT_EQ(r.kind, uint32_t(VALUE_REAL)) << name;
    return r.val;
}

// A string argument.
inline RValue TextArgument(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_CreateString(&v, text);
    return v;
}

// What a built-in returns through the interpreter's call path, with self and
// other (none by default); the arguments stay the caller's.
inline RValue CallBuiltinByCode(const char* name, std::vector<RValue>& args, CInstance* self = nullptr,
                                CInstance* other = nullptr)
{
    int id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    if (id >= 0) Code_CallBuiltin(self, other, &result, int(pointers.size()), id, pointers.data());
    return result;
}

// The real a built-in returns through the interpreter's call path with self
// and other, as compiled code passes them; 0 when it returns anything else.
inline double CallRealAs(CInstance* self, CInstance* other, const char* name, const std::vector<double>& reals = {})
{
    std::vector<RValue> args;
    for (double r : reals) args.push_back(RValue_MakeReal(r));
    RValue result = CallBuiltinByCode(name, args, self, other);
    const double value = result.Kind() == VALUE_REAL ? result.val : 0;
    RValue_Free(&result);
    return value;
}

// The real a built-in returns through the interpreter's call path, -999 when
// it returns anything else; the arguments are released afterwards.
inline double CallBuiltinReal(const char* name, std::vector<RValue> args)
{
    RValue result = CallBuiltinByCode(name, args);
    const double value = result.Kind() == VALUE_REAL ? result.val : -999;
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
    return value;
}
