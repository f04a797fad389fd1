// Value operators of compiled game code: + - * / on values whose kind is
// known only at run time. The compound assignments are RValue members
// (AddAssign, MulAssign, DivAssign); subtraction exists only in the binary
// forms below.
//
// Rules: reals and bools stay their kind; Int32 and Int64 stay integers under
// + and - (the right operand converted leniently, core/fetch.h); * and / keep
// integers for integer pairs and fall back to a Real otherwise; a string takes
// part only in string + string. Anything else is a fatal type error naming
// both operands' text and kind. An integer division by zero reports "integer
// division by zero for /= ..." and leaves the left operand; the smallest
// integer divided by -1 wraps to itself.
//
// Binary forms copy their operands, apply the rule to the left copy and store
// it in result, which must hold a valid value (it is released first). A
// number on the left becomes a Real first, so such forms always give a Real.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

void RValue_Add(RValue* result, const RValue* left, const RValue* right);
void RValue_AddReal(RValue* result, const RValue* left, double right);
void RValue_AddFloat(RValue* result, const RValue* left, float right);
void RValue_AddInt32(RValue* result, const RValue* left, int32_t right);
void RValue_RealAdd(RValue* result, double left, const RValue* right);
void RValue_Int32Add(RValue* result, int32_t left, const RValue* right);

void RValue_Sub(RValue* result, const RValue* left, const RValue* right);
void RValue_SubReal(RValue* result, const RValue* left, double right);
void RValue_SubInt32(RValue* result, const RValue* left, int32_t right);
void RValue_RealSub(RValue* result, double left, const RValue* right);
void RValue_Int32Sub(RValue* result, int32_t left, const RValue* right);

void RValue_Mul(RValue* result, const RValue* left, const RValue* right);
void RValue_MulReal(RValue* result, const RValue* left, double right);
void RValue_MulInt32(RValue* result, const RValue* left, int32_t right);
void RValue_RealMul(RValue* result, double left, const RValue* right);
void RValue_Int32Mul(RValue* result, int32_t left, const RValue* right);

void RValue_Div(RValue* result, const RValue* left, const RValue* right);
void RValue_DivReal(RValue* result, const RValue* left, double right);
void RValue_RealDiv(RValue* result, double left, const RValue* right);

// The fatal "invalid type for <op> lhs=<text> (type=<kind>), rhs=<text>
// (type=<kind>)" report.
void RValue_TypeError(const char* op, const RValue* left, const RValue* right);
