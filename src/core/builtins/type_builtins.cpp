#include "core/builtins/type_builtins.h"

#include "core/memory/memory.h"
#include "core/values/value_text.h"

namespace {

constexpr int32_t TEXT_START_CAPACITY = 256;

}  // namespace

char* Value_ToNewText(const RValue* value) { return Text_ValueToString(value, TEXT_START_CAPACITY, nullptr); }

void Value_ToString(RValue* result, const RValue* value)
{
    // Rendered before the result is touched: the value may be the result.
    char* text = Value_ToNewText(value);
    RValue_SetString(result, text);
    MM_FREE(text);
}
