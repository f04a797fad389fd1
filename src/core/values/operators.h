// Value operators of compiled game code with a number on the right: + and -
// on a value whose kind is known only at run time.
//
// Rules: reals and bools stay their kind; Int32 and Int64 stay integers (the
// number truncated for +, the right operand converted leniently for -,
// core/fetch.h); a string takes no number (+ reports "unable to add a number
// to string", - the type error). Anything else is a fatal type error naming
// both operands' text and kind.
//
// The forms copy the left operand, apply the rule to the copy and store it in
// result, which must hold a valid value (it is released first).
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

void RValue_AddReal(RValue* result, const RValue* left, double right);

void RValue_SubReal(RValue* result, const RValue* left, double right);

// The fatal "invalid type for <op> lhs=<text> (type=<kind>), rhs=<text>
// (type=<kind>)" report.
void RValue_TypeError(const char* op, const RValue* left, const RValue* right);
