// Shared helpers of the value tests: a fixture recording fatal reports and
// resetting the array error record, and small value makers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "../support/error_sink.h"

inline std::vector<std::string>& reported_errors()
{
    static std::vector<std::string> errors;
    return errors;
}

class ValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reported_errors().clear();
        error_sink::Install([](const char* text, bool) { reported_errors().push_back(text); });
        ArrayIndexError_Reset();
        RValue_SetIsMethodHook(nullptr);
    }
    void TearDown() override
    {
        RValue_SetIsMethodHook(nullptr);
    }
};

inline RValue make_string(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    return v;
}

// A Real payload under another kind's tag.
inline RValue of_kind(uint32_t kind, double payload = 0.0)
{
    RValue v = RValue_MakeReal(payload);
    v.kind = kind;
    return v;
}

inline RValue int32_value(int32_t n)
{
    RValue v = RValue_MakeUndefined();
    v.v32 = n;
    v.kind = VALUE_INT32;
    return v;
}

inline RValue int64_value(int64_t n)
{
    RValue v = RValue_MakeUndefined();
    v.v64 = n;
    v.kind = VALUE_INT64;
    return v;
}

inline RValue unset_value()
{
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_UNSET;
    return v;
}

// Stores a Real into element index of variable.
inline void set_real(RValue& variable, int32_t index, double d)
{
    RValue r = RValue_MakeReal(d);
    RValue_ArraySet(&variable, &r, index);
}

// Reads element index of variable as a Real; NaN when the read fails or the
// element is not a Real.
inline double get_real(RValue& variable, int32_t index)
{
    RValue out = RValue_MakeUndefined();
    const bool ok = RValue_ArrayGet(&out, &variable, index);
    const double d = ok && out.Kind() == VALUE_REAL ? out.val : __builtin_nan("");
    RValue_Free(&out);
    return d;
}
