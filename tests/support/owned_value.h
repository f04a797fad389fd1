// A script value a test owns: released when it goes, never copied.
#pragma once

#include <string>

#include "core/values/rvalue.h"

// Holds one RValue for its own lifetime and frees it at the end; the pointer p() lends is valid
// only that long.
struct OwnedValue {
    RValue v = RValue_MakeUndefined();
    OwnedValue() = default;
    explicit OwnedValue(double d) : v(RValue_MakeReal(d)) {}
    explicit OwnedValue(const char* text) { RValue_CreateString(&v, text); }
    OwnedValue(const OwnedValue&) = delete;
    OwnedValue& operator=(const OwnedValue&) = delete;
    ~OwnedValue() { RValue_Free(&v); }
    RValue* p() { return &v; }
    double Real() const { return v.val; }
    std::string Text() const
    {
        // A null text becomes "", since std::string cannot be built from null.
        const char* t = RValue_GetStringText(&v);
        return t ? t : "";
    }
};
