// Array built-ins. Argument errors are fatal reports; when a report returns
// the built-in does nothing further.
#include "core/builtins/array_builtins.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "script/builtins/builtins_math.h"

namespace {

// Looks at the kind alone. A value of array kind can still carry a null pArray, so
// setter_arguments_ok tests the pointer as well.
bool is_array(const RValue* value) { return value->Kind() == VALUE_ARRAY; }

// What a setter leaves in result: nothing, the value it was given, or the value the element held
// before. It is a template argument of the setters, so one body can serve several names in the
// table.
enum class SetAnswer { Nothing, NewValue, OldValue };

// The checks of the 1D and 2D setters: names differ, order is the same. The
// count is checked before any argument is looked at, so too few arguments
// are never read.
bool setter_arguments_ok(int argc, const RValue* args, int expected, const char* name)
{
    // With argc 0 this test is passed over and the count test below makes the report, so args[0]
    // is not touched when there is none.
    if (argc >= 1 && !is_array(&args[0])) {
        Error_Fatal("%s :: argument 0 is not an array", name);
        return false;
    }
    // The || stops at a wrong count, so pArray is read only when args[0] exists and has passed the
    // kind test above.
    if (argc != expected || args[0].pArray == nullptr) {
        Error_Fatal("%s :: takes %d arguments", name, expected);
        return false;
    }
    return true;
}

void store(RValue* result, RValue* args, int32_t index, RValue* value, SetAnswer answer)
{
    // The old value must be read before Array_Store overwrites the element; swapped, the _post
    // form would answer the new value.
    if (answer == SetAnswer::OldValue) RValue_ArrayGet(result, &args[0], index);
    Array_Store(&args[0], index, value);
    if (answer == SetAnswer::NewValue) result->CopyFrom(*value);
}

template <SetAnswer Answer>
MATH_BUILTIN(f_array_set)
{
    if (!setter_arguments_ok(argc, args, 3, "array_set")) return;
    store(result, args, KXGetInt32(args, 1), &args[2], Answer);
}

// Checks nothing itself: reading a non-array reports, and nothing is stored.
MATH_BUILTIN(f_array_set_post)
{
    // Too few arguments end the call with no report and result as the caller left it, which is
    // undefined after Code_CallBuiltin.
    if (argc < 3) return;
    // An index from NaN or past the 32-bit range is no element, not the
    // whole array.
    const int32_t index = ArrayIndex_FromCode(KXGetInt32(args, 1));
    RValue_ArrayGet(result, &args[0], index);
    Array_Store(&args[0], index, &args[2]);
}

template <SetAnswer Answer>
MATH_BUILTIN(f_array_set_2d)
{
    if (!setter_arguments_ok(argc, args, 4, "array_set_2d")) return;
    const int32_t row = KXGetInt32(args, 1);
    const int32_t column = KXGetInt32(args, 2);
    int32_t index = 0;
    if (!Array_CombineIndex(row, column, &index)) {
        // A row and column that combine to no index store nothing, yet the answer is still set: 0
        // as the old value, or the offered value as the new one. The plain setter leaves result
        // alone.
        if (Answer == SetAnswer::OldValue) RValue_SetReal(result, 0.0);
        if (Answer == SetAnswer::NewValue) result->CopyFrom(args[3]);
        return;
    }
    store(result, args, index, &args[3], Answer);
}

// There is no kind check here: any first argument goes to Array_Length1D as it is, and a call with
// no arguments answers 0.
MATH_BUILTIN(f_array_length_1d) { RValue_SetReal(result, argc >= 1 ? Array_Length1D(&args[0]) : 0); }

MATH_BUILTIN(f_array_length_2d)
{
    if (argc < 2 || !is_array(&args[0])) {
        RValue_SetReal(result, 0.0);
        return;
    }
    RValue_SetReal(result, Array_Length2D(&args[0], KXGetInt32(args, 1)));
}

MATH_BUILTIN(f_array_height_2d)
{
    RValue_SetReal(result, argc == 1 && is_array(&args[0]) ? Array_Height2D(&args[0]) : 0);
}

MATH_BUILTIN(f_array_get)
{
    // Unlike the setters, a getter given a non-array makes no report of its own and leaves result
    // untouched.
    if (argc < 2 || !is_array(&args[0])) return;
    Array_Get(result, &args[0], KXGetInt32(args, 1));
}

MATH_BUILTIN(f_array_get_2d)
{
    if (argc != 3 || !is_array(&args[0])) return;
    const int32_t row = KXGetInt32(args, 1);
    Array_Get2D(result, &args[0], row, KXGetInt32(args, 2));
}

MATH_BUILTIN(f_array_equals)
{
    if (argc != 2) {
        Error_Fatal("array_equals :: takes 2 arguments");
        return;
    }
    if (!is_array(&args[0])) {
        Error_Fatal("array_equals :: argument 0 is not an array");
        return;
    }
    if (!is_array(&args[1])) {
        Error_Fatal("array_equals :: argument 1 is not an array");
        return;
    }
    RValue_SetReal(result, Array_Equals(&args[0], &args[1]) ? 1.0 : 0.0);
    // The number set above stays in place and only the kind is changed, so the answer is a Bool
    // holding 1 or 0.
    result->kind = VALUE_BOOL;
}

MATH_BUILTIN(f_array_create)
{
    // Both arguments are optional, so each is read only when argc covers it: no size means 0, and
    // no fill value is passed on as null.
    const int32_t size = argc >= 1 ? KXGetInt32(args, 0) : 0;
    Array_Create(result, size, argc >= 2 ? &args[1] : nullptr);
}

MATH_BUILTIN(f_array_copy)
{
    if (argc != 5) {
        Error_Fatal("array_copy :: takes 5 arguments");
        return;
    }
    if (!is_array(&args[0])) {
        Error_Fatal("array_copy :: argument 0 is not an array");
        return;
    }
    if (!is_array(&args[2])) {
        Error_Fatal("array_copy :: argument 2 is not an array");
        return;
    }
    // The arguments come as destination, its index, source, its index, count. Both arrays have
    // been checked by now, so no number is fetched for a call that is going to be refused.
    const int32_t destIndex = KXGetInt32(args, 1);
    const int32_t sourceIndex = KXGetInt32(args, 3);
    Array_Copy(&args[0], destIndex, &args[2], sourceIndex, KXGetInt32(args, 4));
}

// A fixed count is a plain number; array_create has a least count of 0, so its routine has to look
// at argc itself.
const BuiltinTableEntry kArrayBuiltins[] = {
    {"array_length_1d", f_array_length_1d, 1, 0},
    {"array_length_2d", f_array_length_2d, 2, 0},
    {"array_height_2d", f_array_height_2d, 1, 0},
    {"array_get", f_array_get, 2, 0},
    {"array_set", f_array_set<SetAnswer::Nothing>, 3, 0},
    {"array_set_pre", f_array_set<SetAnswer::NewValue>, 3, 0},
    {"array_set_post", f_array_set_post, 3, 0},
    {"array_get_2D", f_array_get_2d, 2, 0},
    {"array_set_2D", f_array_set_2d<SetAnswer::Nothing>, 3, 0},
    {"array_set_2D_pre", f_array_set_2d<SetAnswer::NewValue>, 3, 0},
    {"array_set_2D_post", f_array_set_2d<SetAnswer::OldValue>, 3, 0},
    {"array_equals", f_array_equals, 2, 0},
    {"array_create", f_array_create, BuiltinArgs(0), 0},
    {"array_copy", f_array_copy, 5, 0},
};

}  // namespace

void MathFamily_RegisterArrays() { MathFamily_RegisterTable(kArrayBuiltins); }
