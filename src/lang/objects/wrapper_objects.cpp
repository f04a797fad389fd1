/*
 * Builds the objects that stand for a boolean, number or string primitive, each keeping its
 * primitive in a "[[PrimitiveValue]]" member. String objects also get lookup and delete hooks of
 * their own, which treat index names as positions in the text. The text is stored as UTF-8 but
 * measured in UTF-16 code units, so a lookup parses the name, checks it against the unit count and
 * walks the text to the unit. The one-unit strings handed out come from a shared table that
 * JS_WrapperObjectsReset empties.
 */
#include "lang/objects/wrapper_objects.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/values/number_convert.h"
#include "core/text/utf8.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"
#include "script/variables/variables.h"

namespace {

// Code point at the cursor (one to four bytes); advances, never past the end.
uint32_t next_code_point(const char*& p)
{
    // Bytes are read unsigned so that those from 0x80 up keep their value in code. One byte is
    // consumed even at a terminator, so callers test for the end first.
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    int extra = 0;
    uint32_t code = s[0];
    // The lead byte's high bits give the number of following bytes, and its low bits start the
    // value. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
    if ((s[0] & 0xE0) == 0xC0) { extra = 1; code = s[0] & 0x1F; }
    else if ((s[0] & 0xF0) == 0xE0) { extra = 2; code = s[0] & 0x0F; }
    else if ((s[0] & 0xF8) == 0xF0) { extra = 3; code = s[0] & 0x07; }
    int used = 1;
    for (int i = 1; i <= extra && s[i] != 0; ++i, ++used) code = (code << 6) | (s[i] & 0x3F);
    p += used;
    return code;
}

// Null means the primitive is not a string; an empty string gives "", so callers can tell the two
// apart.
const char* primitive_text(KXObjectBase* object)
{
    RValue value;
    JS_DefaultGetOwnProperty(object, &value, "[[PrimitiveValue]]");
    if (value.Kind() != VALUE_STRING) return nullptr;
    const char* text = RValue_GetStringText(&value);
    return text != nullptr ? text : "";
}

// The index a name spells: the decimal text of a non-negative integer with
// no sign, leading zero or fraction; -1 otherwise.
int64_t index_of(const char* name)
{
    if (name == nullptr || *name == 0 || (name[0] == '0' && name[1] != 0)) return -1;
    int64_t value = 0;
    for (const char* p = name; *p != 0; ++p) {
        // The limit is tested before the multiplication, so value cannot overflow 64 bits.
        // "2147483648" still passes, being at 214748364 before its last digit, while one more
        // digit gives -1.
        if (*p < '0' || *p > '9' || value > 0x7FFFFFFF) return -1;
        value = value * 10 + (*p - '0');
    }
    return value;
}

// The own member cell of a name, without adding the name; null when none.
RValue* own_member(KXObjectBase* object, const char* name)
{
    const int32_t id = Variable_FindSlot(object, name);
    return id >= 0 ? object->FindMember(id) : nullptr;
}

// One-unit strings, kept for the run so that index reads hand out stable
// views (a lone surrogate stands by itself; unit 0 is the empty text). The
// table is never destroyed: at the process's end its texts stay reachable
// instead of leaking with the table.
std::unordered_map<uint16_t, RValue>& g_unit_strings = *new std::unordered_map<uint16_t, RValue>();

RValue unit_string(uint16_t unit)
{
    auto found = g_unit_strings.find(unit);
    if (found != g_unit_strings.end()) return found->second;
    // A 16-bit unit takes at most three bytes in UTF-8, so the fourth, zeroed one ends the text.
    char chars[4] = {};
    char* cursor = chars;
    if (unit != 0) UTF8_EncodeChar(cursor, unit);
    RValue value = RValue_MakeUndefined();
    RValue_CreateString(&value, chars);
    value.flags = 0;
    g_unit_strings.emplace(unit, value);
    return value;
}

void set_bool(RValue* value, bool flag)
{
    value->v64 = 0;
    value->val = flag ? 1.0 : 0.0;
    value->flags = 0;
    value->kind = VALUE_BOOL;
}

}  // namespace

void JS_WrapperObjectsReset()
{
    // Clearing the map does not release the strings, so each is freed first. Later index reads
    // fill the table again.
    for (auto& entry : g_unit_strings) RValue_Free(&entry.second);
    g_unit_strings.clear();
}

int32_t JS_CodeUnitCount(const char* text)
{
    int32_t count = 0;
    if (text == nullptr) return 0;
    // Code points above 0xFFFF count as two units: "a" followed by U+1F600 gives 3.
    for (const char* p = text; *p != 0;) count += next_code_point(p) > 0xFFFF ? 2 : 1;
    return count;
}

// Walks from the start of the text, so the cost grows with the index. An index out of range gives
// 0, the same as no text, so JS_String_GetOwnProperty checks the count beforehand.
uint16_t JS_CodeUnitAt(const char* text, int64_t index)
{
    if (text == nullptr || index < 0) return 0;
    int64_t at = 0;
    for (const char* p = text; *p != 0;) {
        const uint32_t code = next_code_point(p);
        if (code > 0xFFFF) {
            // For U+1F600, subtracting 0x10000 leaves 0xF600, whose upper bits give 0x3D and so
            // the unit 0xD83D. The next unit is 0xDE00; its ten low bits need no subtraction,
            // because 0x10000 has none of them set.
            if (at == index) return static_cast<uint16_t>(0xD800 | (((code - 0x10000) >> 10) & 0x3FF));
            if (at + 1 == index) return static_cast<uint16_t>(0xDC00 | (code & 0x3FF));
            at += 2;
        } else {
            if (at == index) return static_cast<uint16_t>(code);
            at += 1;
        }
    }
    return 0;
}

int32_t JS_StringWrapperLength(KXObjectBase* object)
{
    // A string object is recognised by its lookup hook, not by a class name; others give -1.
    if (object == nullptr || object->getOwnProperty != JS_String_GetOwnProperty) return -1;
    const char* text = primitive_text(object);
    return text != nullptr ? JS_CodeUnitCount(text) : -1;
}

void JS_Boolean_call(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Free(result);
    set_bool(result, argc > 0 && JS_ToBoolean(&args[0]));
}

void JS_Boolean_construct(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const bool flag = argc > 0 && JS_ToBoolean(&args[0]);
    RValue_Free(result);
    KXObjectBase* object = JS_NewStandardObject(result, JS_Prototypes().boolean, "Boolean");
    object->AddBool("[[PrimitiveValue]]", flag, 0);
    JS_AddConstructorPrototype(object, nullptr);
}

void JS_Number_Construct(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue number = RValue_MakeReal(0.0);
    // An argument that does not convert gives 0, as a missing one does, and the object is still
    // made.
    if (argc > 0 && JS_ToNumber(&number, &args[0]) != CONVERT_OK) number = RValue_MakeReal(0.0);
    RValue_Free(result);
    KXObjectBase* object = JS_NewStandardObject(result, JS_Prototypes().number, "Number");
    object->AddReal("[[PrimitiveValue]]", number.val, 0);
}

void JS_String_Construct(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue text = RValue_MakeUndefined();
    if (argc > 0) {
        const int code = JS_ToString(&text, &args[0]);
        // Code 2 leaves at once with the result untouched and no error raised here; code 1 raises
        // the TypeError below.
        if (code == 2) return;
        if (code == 1) {
            RValue_Free(&text);
            JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    } else {
        RValue_CreateString(&text, "");
    }
    RValue_Free(result);
    KXObjectBase* object = JS_NewStandardObject(result, JS_Prototypes().string, "String");
    object->getOwnProperty = JS_String_GetOwnProperty;
    object->deleteProperty = JS_String_Delete;
    object->AddValue("[[PrimitiveValue]]", &text, 0);
    // The length is counted once, here, and stored as a plain number.
    object->AddReal("length", JS_CodeUnitCount(RValue_GetStringText(&text)), 0);
    RValue_Free(&text);
}

void JS_String_GetOwnProperty(KXObjectBase* object, RValue* out, const char* name)
{
    // A stored member that holds a value wins over the text, which is how "length" is answered. An
    // unset or undefined one falls through to the index test.
    if (RValue* member = own_member(object, name)) {
        if (member->Kind() != VALUE_UNDEFINED && member->Kind() != VALUE_UNSET) {
            *out = *member;
            return;
        }
    }
    const int64_t index = index_of(name);
    if (index < 0) {
        out->kind = VALUE_UNSET;
        return;
    }
    const char* text = primitive_text(object);
    if (text == nullptr || index >= JS_CodeUnitCount(text)) return;
    *out = unit_string(JS_CodeUnitAt(text, index));
    // The table's strings carry no flags, so the attribute is put on the copy: an index is
    // enumerable, but neither writable nor configurable.
    out->flags = FLAG_ENUMERABLE;
}

void JS_String_Delete(KXObjectBase* object, RValue* out, const char* name, bool strict)
{
    const int64_t index = index_of(name);
    const char* text = primitive_text(object);
    // Only an index inside the text with no member of its own is handled here; other names take
    // the default delete.
    if (index >= 0 && text != nullptr && index < JS_CodeUnitCount(text) && own_member(object, name) == nullptr) {
        // A deleted index leaves a member the walk skips, as a stored one would.
        RValue* cell = object->GetSlotByName(name);
        if (cell != nullptr) cell->kind = VALUE_UNSET;
        set_bool(out, true);
        return;
    }
    JS_DefaultDelete(object, out, name, strict);
}
