/*
 * Moves script text between UTF-8 and UTF-16 so that positions can be counted in code units.
 * Utf8Cursor decodes one code point at a time for both the C_UTF16String constructor and the case
 * mapping. The searches run on the unit array, and JS_UTF16ToUTF8 turns a range of units back into
 * UTF-8. Malformed text is not rejected: stray bytes and lone halves follow fixed rules.
 */
#include "lang/objects/utf16_string.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory/memory.h"
#include "core/text/unit_matcher.h"
#include "core/text/unicode_props.h"

Utf8Cursor::Utf8Cursor(const char* text)
    : start(text), length(text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0)
{
}

uint32_t Utf8Cursor::Next()
{
    // The bytes C0 80 also decode to 0, so loops must test AtEnd, not the returned code.
    if (position >= length) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(start);
    const unsigned lead = bytes[position++];
    int more = 0;
    uint32_t code = lead;
    // The lead byte's high bits tell how many bytes follow, its low bits begin the code: E2 82 AC
    // starts as 2, becomes 0x82, then 0x20AC. A stray continuation byte, or a lead from F8 up,
    // matches no case and is returned as its own value.
    if ((lead & 0xF8u) == 0xF0u) {
        more = 3;
        code = lead & 0x07u;
    } else if ((lead & 0xF0u) == 0xE0u) {
        more = 2;
        code = lead & 0x0Fu;
    } else if ((lead & 0xE0u) == 0xC0u) {
        more = 1;
        code = lead & 0x1Fu;
    }
    // A sequence cut short by the end of the text takes what is there.
    for (; more > 0 && position < length; --more) code = (code << 6) | (bytes[position++] & 0x3Fu);
    return code;
}

// Halves (D800 to DFFF) are not refused and take three bytes. The caller provides room for four
// bytes; no terminating zero is written.
int JS_EncodeUTF8(uint32_t code, char* out)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (code < 0x80) {
        o[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    if (code <= 0x1FFFFF) {
        o[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
        o[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 4;
    }
    return 0;
}

void JS_AppendUTF8(uint32_t code, std::string* out)
{
    char bytes[4];
    out->append(bytes, static_cast<size_t>(JS_EncodeUTF8(code, bytes)));
}

C_UTF16String::C_UTF16String(const char* utf8)
{
    // The first pass only counts units. Both passes use the same decoder, so the second fills
    // exactly what was allocated.
    Utf8Cursor count(utf8);
    int32_t units = 0;
    while (!count.AtEnd()) units += count.Next() > 0xFFFF ? 2 : 1;
    length = units;
    // An empty or null text still gets one zero unit.
    text = static_cast<uint16_t*>(MM_ALLOC_CLEAR(sizeof(uint16_t) * static_cast<size_t>(units > 0 ? units : 1)));
    Utf8Cursor cursor(utf8);
    int32_t i = 0;
    while (!cursor.AtEnd()) {
        const uint32_t code = cursor.Next();
        if (code < 0x10000) {
            text[i++] = static_cast<uint16_t>(code);
        } else {
            // For 0x1F600 the remainder 0xF600 gives D83D here and DE00 below; the low ten bits
            // need no subtraction, as 0x10000 has none set.
            text[i++] = static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10));
            text[i++] = static_cast<uint16_t>(0xDC00 + (code & 0x3FF));
        }
    }
}

C_UTF16String::~C_UTF16String() { MM_FREE(text); }

int32_t C_UTF16String::Find(const C_UTF16String& needle, int32_t start) const
{
    if (start < 0) start = 0;
    if (needle.length == 0) return start < length ? start : length;
    if (start >= length) return -1;
    // The matcher starts fresh at start, so no match can begin earlier. It reports on the needle's
    // last unit: "ab" in "xab" matches at i = 2, giving 1.
    UnitMatcher<uint16_t> matcher(needle.text, static_cast<size_t>(needle.length));
    for (int32_t i = start; i < length; ++i)
        if (matcher.Feed(text[i])) return i - needle.length + 1;
    return -1;
}

int32_t C_UTF16String::FindLast(const C_UTF16String& needle, int32_t start) const
{
    const int32_t m = needle.length;
    // A needle longer than the text makes start negative, which the next line answers with -1.
    if (start > length - m) start = length - m;
    if (start < 0) return -1;
    if (m == 0) return start;
    // The needle reversed against the text read backwards from start's end.
    std::vector<uint16_t> reversed(needle.text, needle.text + m);
    std::reverse(reversed.begin(), reversed.end());
    UnitMatcher<uint16_t> matcher(reversed.data(), reversed.size());
    // Reading backwards, a match completes on its first unit, so i is the answer as it stands. For
    // "ab" in "abab" with start 3, start is held to 2, reading begins at 3 and the answer is 2.
    for (int32_t i = start + m - 1; i >= 0; --i)
        if (matcher.Feed(text[i])) return i;
    return -1;
}

namespace {

bool is_half(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool is_leading(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::string JS_UTF16ToUTF8(const uint16_t* units, int32_t count)
{
    std::string out;
    if (count <= 0) return out;
    // Three bytes per unit is the most needed: a pair takes four bytes for its two units.
    out.reserve(static_cast<size_t>(count) * 3);
    int32_t i = 0;
    while (i < count) {
        uint32_t unit = units[i++];
        if (!is_leading(unit)) {
            JS_AppendUTF8(unit, &out);
            continue;
        }
        // Holds a leading half until the next unit decides: another leading half replaces it, a
        // trailing half joins it, any other unit is written without it. At the end of the units it
        // is written alone.
        for (;;) {
            if (i >= count) {
                JS_AppendUTF8(unit, &out);
                break;
            }
            const uint32_t next = units[i++];
            if (is_leading(next)) {
                unit = next;
                continue;
            }
            // Leading halves were handled above, so a half here is a trailing one: D83D DE00 gives
            // 0x1F400 + 0x200 = 0x1F600.
            if (is_half(next)) JS_AppendUTF8((((unit - 0xD800) << 10) + 0x10000) + (next - 0xDC00), &out);
            else JS_AppendUTF8(next, &out);
            break;
        }
    }
    return out;
}

std::string C_UTF16String::ToUTF8(int32_t first, int32_t count) const
{
    if (first < 0) first = 0;
    if (first > length) first = length;
    if (count < 0) count = 0;
    // Comparing with what remains avoids overflow in first + count; length 5, first 3, count 10
    // leaves 2.
    if (count > length - first) count = length - first;
    return JS_UTF16ToUTF8(text + first, count);
}

void C_UTF16String::ToUTF8Value(RValue* result, int32_t first, int32_t count) const
{
    RValue_SetString(result, ToUTF8(first, count).c_str());
}

namespace {

std::string map_code_points(const char* text, uint32_t (*map)(uint32_t))
{
    std::string out;
    Utf8Cursor cursor(text);
    // Only a starting size, since a mapped code point may need a different number of bytes.
    out.reserve(static_cast<size_t>(cursor.length));
    while (!cursor.AtEnd()) JS_AppendUTF8(map(cursor.Next()), &out);
    return out;
}

}  // namespace

std::string JS_LowerCaseText(const char* text) { return map_code_points(text, JS_ToLowerCode); }
std::string JS_UpperCaseText(const char* text) { return map_code_points(text, JS_ToUpperCode); }
