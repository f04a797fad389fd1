// The global functions parseFloat, parseInt, isNaN and isFinite.
#pragma once

#include "core/values/builtin_function.h"

// Leading tab, line feed, form feed, carriage return and space are skipped
// (not vertical tab); a decimal prefix is read, the rest ignored. Nothing
// read, or an overflow to an infinity, gives NaN.
void JS_Global_parseFloat(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Digits accumulate in 32 bits and wrap.
void JS_Global_parseInt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_isNaN(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_isFinite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
