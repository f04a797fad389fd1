#include "core/builtins/type_builtins.h"

#include <cstring>

#include "core/memory/memory.h"
#include "core/values/value_text.h"

namespace {

constexpr int32_t TEXT_START_CAPACITY = 256;

}  // namespace

char* Value_ToNewText(const RValue* value) { return Text_ValueToString(value, TEXT_START_CAPACITY, nullptr); }

void Value_ToString(RValue* result, const RValue* value)
{
    // Rendered before the result is touched: the value may be the result.
    if (value->Kind() == VALUE_REAL) {
        // The commonest case, without the growable text's blocks.
        char text[TEXT_REAL_CAPACITY];
        Text_FormatReal(value->val, text);
        RValue_SetStringBytes(result, text, int32_t(std::strlen(text)));
        return;
    }
    char* text = Value_ToNewText(value);
    RValue_SetString(result, text);
    MM_FREE(text);
}
