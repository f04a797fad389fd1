/*
 * Turns the receiver, and where needed the arguments, into UTF-8 text and computes a new text or
 * number from it. Joining, comparing, trimming and case mapping work on that UTF-8 directly, while
 * searches and cuts first build a C_UTF16String so that positions count code units. A conversion
 * that fails ends the method at once, before result is written, since the exception is already
 * thrown or pending. JS_String_toString stands apart: it converts nothing and reads the stored
 * primitive of a String object.
 */
#include "lang/library/string_methods.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory/size_limits.h"
#include "core/values/number_convert.h"
#include "lang/library/library_support.h"
#include "lang/objects/conversions.h"
#include "lang/objects/converted_text.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/utf16_string.h"
#include "lang/objects/wrapper_objects.h"

namespace {

// 0 when converted; 1 after throwing TypeError "NoMessage"; 2 with the
// exception pending.
int convert_text(ConvertedText* out, const RValue* value) { return JS_ToText(out, value, "NoMessage"); }

// A position: JS_ToInteger truncated to 32 bits, anything outside the range
// counting as very negative.
int32_t position(const RValue* value)
{
    const double d = JS_ToInteger(value);
    // The range is tested before the cast because converting an out-of-range double to int32_t is
    // undefined in C++. The test is negated so that a NaN, which fails both comparisons, would
    // also leave here.
    if (!(d >= static_cast<double>(INT32_MIN) && d <= static_cast<double>(INT32_MAX))) return INT32_MIN;
    return static_cast<int32_t>(d);
}

void set_text(RValue* result, const char* text) { RValue_SetString(result, text); }

bool trimmed(uint32_t code)
{
    switch (code) {
    case 9: case 10: case 12: case 13: case 32: case 160: case 8232: case 8233: return true;
    default: return false;
    }
}

// ConvertedText of units, cut at the first unit 0.
std::string units_text(const std::vector<uint16_t>& units)
{
    // A lone unit 0 therefore gives an empty text, which is how charAt answers an index outside
    // the string.
    size_t count = 0;
    while (count < units.size() && units[count] != 0) ++count;
    return JS_UTF16ToUTF8(units.data(), static_cast<int32_t>(count));
}

// Shared body of the two case methods; map gets the whole text at once, so a mapping may change
// its length. The returned temporary lives until set_text has finished with its pointer.
void map_case(RValue* result, CInstance* self, std::string (*map)(const char*))
{
    ConvertedText text;
    if (JS_ReceiverText(&text, self) != CONVERT_OK) return;
    set_text(result, map(text.c_str()).c_str());
}

}  // namespace

void JS_String_call(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc == 0 || args[0].Kind() == VALUE_UNSET) {
        set_text(result, "");
        return;
    }
    ConvertedText text;
    if (convert_text(&text, &args[0]) != CONVERT_OK) return;
    set_text(result, text.c_str());
}

void JS_String_toString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = self != nullptr ? JS_SelfObject(self) : nullptr;
    // Only a real String object passes: other receivers throw instead of being converted, unlike
    // in the other prototype methods here.
    if (object == nullptr || object->className == nullptr || std::strcmp(object->className, "String") != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue primitive = RValue_MakeUndefined();
    JS_GetOwnProperty(object, &primitive, "[[PrimitiveValue]]");
    const char* text = primitive.Kind() == VALUE_STRING ? RValue_GetStringText(&primitive) : nullptr;
    set_text(result, text != nullptr ? text : "");
}

void JS_String_concat(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText text;
    if (JS_ReceiverText(&text, self) != CONVERT_OK) return;
    std::string out = text.c_str();
    for (int i = 0; i < argc; ++i) {
        ConvertedText item;
        if (convert_text(&item, &args[i]) != CONVERT_OK) return;
        out += item.c_str();
        // Checked after each append, in bytes and not code units, so an oversized result stops
        // before the remaining arguments are converted.
        if (out.size() > size_t(SIZE_MAX_TEXT_BYTES)) {
            JS_ThrowRangeError(JS_TOO_LONG);
            return;
        }
    }
    set_text(result, out.c_str());
}

void JS_String_localeCompare(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText text, that;
    // The receiver is converted first, and the argument is not touched when that fails; the order
    // shows when conversions run script code.
    if (JS_ReceiverText(&text, self) != CONVERT_OK || convert_text(&that, JS_Argument(argc, args, 0)) != CONVERT_OK) return;
    const int order = std::strcmp(text.c_str(), that.c_str());  // compares as unsigned char
    // strcmp promises only a sign, so it is reduced to -1, 0 or 1. Byte order puts "B" (66) before
    // "a" (97), giving -1.
    JS_SetResultReal(result, order < 0 ? -1.0 : order > 0 ? 1.0 : 0.0);
}

void JS_String_toLowerCase(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    map_case(result, self, JS_LowerCaseText);
}

void JS_String_toUpperCase(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    map_case(result, self, JS_UpperCaseText);
}

// One forward pass does both ends. Leading blanks are skipped while out is empty; later ones are
// appended, as they may turn out to be inner. For " a b " out grows to "a b " with kept at 3, and
// the final resize drops the last blank. A text of blanks alone leaves kept at 0.
void JS_String_trim(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    ConvertedText text;
    if (JS_ReceiverText(&text, self) != CONVERT_OK) return;
    std::string out;
    size_t kept = 0;  // the length up to the last code point not trimmed
    Utf8Cursor cursor(text.c_str());
    while (!cursor.AtEnd()) {
        const uint32_t code = cursor.Next();
        if (out.empty() && trimmed(code)) continue;
        JS_AppendUTF8(code, &out);
        if (!trimmed(code)) kept = out.size();
    }
    out.resize(kept);
    set_text(result, out.c_str());
}

void JS_String_charAt(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText text;
    if (JS_ReceiverText(&text, self) != CONVERT_OK) return;
    const uint16_t unit = JS_CodeUnitAt(text.c_str(), position(JS_Argument(argc, args, 0)));
    // The unit is encoded on its own, so for a character outside the basic plane this sees one
    // surrogate, not the pair.
    set_text(result, units_text({unit}).c_str());
}

void JS_String_charCodeAt(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText text;
    if (JS_ReceiverText(&text, self) != CONVERT_OK) return;
    JS_SetResultReal(result, JS_CodeUnitAt(text.c_str(), position(JS_Argument(argc, args, 0))));
}

void JS_String_indexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText text, search;
    if (JS_ReceiverText(&text, self) != CONVERT_OK || convert_text(&search, JS_Argument(argc, args, 0)) != CONVERT_OK) return;
    const C_UTF16String units(text.c_str());
    const C_UTF16String needle(search.c_str());
    int32_t start = argc >= 2 ? position(&args[1]) : 0;
    // Clamps the start to 0..length: in a text of 3 units, -5 searches from 0 and 99 from 3. The
    // INT32_MIN that position gives for unusable numbers also becomes 0.
    if (start < 0) start = 0;
    if (start > units.length) start = units.length;
    JS_SetResultReal(result, units.Find(needle, start));
}

void JS_String_lastIndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText text, search;
    if (JS_ReceiverText(&text, self) != CONVERT_OK || convert_text(&search, JS_Argument(argc, args, 0)) != CONVERT_OK) return;
    const C_UTF16String units(text.c_str());
    const C_UTF16String needle(search.c_str());
    // Without a second argument the backward search starts from the end of the text. Only the
    // lower bound is applied here; a start past the end is handed to FindLast as it is.
    int32_t start = argc >= 2 ? position(&args[1]) : units.length;
    if (start < 0) start = 0;
    JS_SetResultReal(result, units.FindLast(needle, start));
}

void JS_String_slice(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText text;
    if (JS_ReceiverText(&text, self) != CONVERT_OK) return;
    const C_UTF16String units(text.c_str());
    const int32_t n = units.length;
    // Negative positions count back from the end and stop at 0; large ones stop at n. With n = 5,
    // -2 becomes 3, -9 becomes 0 and 8 becomes 5.
    const auto from_end = [n](int32_t v) {
        if (v < 0) return v == INT32_MIN || n + v < 0 ? 0 : n + v;
        return v > n ? n : v;
    };
    const int32_t s = from_end(position(JS_Argument(argc, args, 0)));
    const RValue* end = JS_Argument(argc, args, 1);
    const int32_t e = end->Kind() == VALUE_UNDEFINED ? n : from_end(position(end));
    // Crossed bounds give an empty piece and are not swapped as in substring. With 5 units,
    // slice(-3, -1) has s = 2 and e = 4, so 2 units are copied; slice(3, 1) copies none.
    units.ToUTF8Value(result, s, e > s ? e - s : 0);
}

void JS_String_substring(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText text;
    if (JS_ReceiverText(&text, self) != CONVERT_OK) return;
    const C_UTF16String units(text.c_str());
    const int32_t n = units.length;
    // Negative positions become 0 here; they do not count from the end as in slice.
    const auto clamp = [n](int32_t v) { return v < 0 ? 0 : v > n ? n : v; };
    int32_t s = clamp(position(JS_Argument(argc, args, 0)));
    const RValue* end = JS_Argument(argc, args, 1);
    int32_t e = end->Kind() == VALUE_UNDEFINED ? n : clamp(position(end));
    // Keeps the count below from going negative: substring(4, 1) cuts the same 3 units as
    // substring(1, 4).
    if (s > e) std::swap(s, e);
    units.ToUTF8Value(result, s, e - s);
}

void JS_String_fromCharCode(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::vector<uint16_t> units;
    // A negative argc cast straight to size_t would ask for an enormous reservation.
    units.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        RValue unit = RValue_MakeUndefined();
        JS_ToUint16(&unit, &args[i]);
        // ToUint16 wraps modulo 65536, so 65601 yields 65, the letter "A".
        units.push_back(static_cast<uint16_t>(unit.val));
        RValue_Free(&unit);
    }
    // Encoded only after all units are collected, so that two arguments forming a surrogate pair
    // become one character.
    set_text(result, units_text(units).c_str());
}
