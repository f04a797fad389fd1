#include "core/builtins/string_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/text/text_search.h"
#include "core/text/string_builder.h"
#include "core/text/utf8.h"
#include "os/system/text_case.h"

namespace {

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

void set_text(RValue* result, const char* text) { RValue_SetString(result, text); }

void set_empty(RValue* result) { RValue_SetString(result, ""); }

// Appends one character, UTF-8 encoded, keeping the text terminated. The
// builder's reservations count the terminator.
void put_char(StringBuilder& out, uint32_t code)
{
    char* end = out.Reserve(4);
    char* cursor = end;
    UTF8_EncodeChar(cursor, code);
    out.length += static_cast<int32_t>(cursor - end);
    *cursor = 0;
}

void put_byte(StringBuilder& out, char byte)
{
    char* end = out.Reserve(2);
    end[0] = byte;
    end[1] = 0;
    ++out.length;
}

// Decodes up to count characters at the cursor (stopping at the terminator)
// and appends them re-encoded.
void put_chars(StringBuilder& out, const char*& cursor, int64_t count)
{
    for (int64_t i = 0; i < count && *cursor != 0; ++i) put_char(out, UTF8_DecodeChar(cursor));
}

void put_rest(StringBuilder& out, const char*& cursor)
{
    while (*cursor != 0) put_char(out, UTF8_DecodeChar(cursor));
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The records of the one-letter ASCII texts, made on first use and kept for
// the program's life. The table's own hold is so large that no run of
// releases frees one, and no holder ever sees the count of 2 that lets a
// local's text grow in place (each lies in a joined block with room).
constexpr int32_t LETTER_HOLD = INT32_MAX / 2;
RValueString* g_letters[128];
bool g_letters_made = false;

[[gnu::noinline]] void make_letters()
{
    for (int c = 1; c < 128; ++c) {
        const char text = static_cast<char>(c);
        g_letters[c] = RValueString::Join(&text, 1, nullptr, 0);
        if (g_letters[c] != nullptr) g_letters[c]->refCount = LETTER_HOLD;
    }
    g_letters_made = true;
}

// A text of one ASCII letter (string_char_at's usual answer, string_copy's,
// chr's, a case change's): the letter's shared record.
void set_ascii_letter(RValue* result, char letter)
{
    if (!g_letters_made) make_letters();
    RValueString* record = g_letters[static_cast<unsigned char>(letter)];
    if (record == nullptr) {
        RValue_SetStringBytes(result, &letter, 1);
        return;
    }
    ++record->refCount;
    // Mostly a built-in's fresh Real answer: nothing to release, no call.
    if (result->IsHeavy()) RValue_Free(result);
    RValue_SetUndefined(*result);
    result->kind = VALUE_STRING;
    result->pString = record;
}

// Moves the cursor over up to count characters.
void skip_chars(const char*& cursor, int64_t count)
{
    for (int64_t i = 0; i < count && *cursor != 0; ++i) {
        if (is_ascii(*cursor)) ++cursor;
        else UTF8_DecodeChar(cursor);
    }
}

// Whether a text of `bytes` bytes stays within the text bound.
bool fits(int64_t bytes) { return bytes <= SIZE_MAX_TEXT_BYTES; }

void too_long(RValue* result, const char* name)
{
    char message[128];
    std::snprintf(message, sizeof message, "%s :: result is too long", name);
    Error_ReportRuntime(message, false);
    set_empty(result);
}

bool is_letter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(uint32_t c) { return c >= '0' && c <= '9'; }

void keep_chars(RValue* result, const char* text, bool letters, bool digits)
{
    StringBuilder out;
    const char* cursor = or_empty(text);
    while (*cursor != 0) {
        const uint32_t c = UTF8_DecodeChar(cursor);
        if ((letters && is_letter(c)) || (digits && is_ascii_digit(c))) put_byte(out, static_cast<char>(c));
    }
    set_text(result, out.Text());
}

// The default locale's case of each ASCII code, made once through the
// same mapping the whole texts go through (a locale may map an ASCII
// letter out of ASCII: such a code maps to itself here and is marked).
struct AsciiCases {
    uint16_t upper[128];
    uint16_t lower[128];
};
const AsciiCases& ascii_cases()
{
    static const AsciiCases cases = [] {
        AsciiCases made;
        for (uint16_t c = 0; c < 128; ++c) made.upper[c] = made.lower[c] = c;
        OS_MapCase(made.upper, 128, true);
        OS_MapCase(made.lower, 128, false);
        return made;
    }();
    return cases;
}

// A text of ASCII letters whose every case is ASCII too: mapped byte by
// byte by the table, with no codes made; when no letter changes, the answer
// is whole's record (whole: the String value text is, or null). False
// (nothing set) otherwise.
bool map_ascii_case(RValue* result, const char* text, bool toUpper, const RValue* whole)
{
    const uint16_t* const table = toUpper ? ascii_cases().upper : ascii_cases().lower;
    char small[64];
    const size_t length = std::strlen(text);
    char* const out = length < sizeof small ? small : static_cast<char*>(MM_ALLOC(length + 1));
    size_t i = 0;
    bool changed = false;
    for (; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 || table[c] >= 0x80) break;
        out[i] = static_cast<char>(table[c]);
        changed |= table[c] != c;
    }
    const bool mapped = i == length;
    // A record with a 0 inside answers the letters before it alone.
    if (mapped && !changed && whole != nullptr && whole->pString != nullptr && size_t(whole->pString->length) == length) {
        const RValue same = *whole;  // result may be whole itself
        ++same.pString->refCount;
        RValue_Free(result);
        RValue_SetUndefined(*result);
        result->kind = VALUE_STRING;
        result->pString = same.pString;
    } else if (mapped && length == 1) {
        set_ascii_letter(result, out[0]);
    } else if (mapped) {
        RValue_SetStringBytes(result, out, int32_t(length));
    }
    if (out != small) MM_FREE(out);
    return mapped;
}

void map_case(RValue* result, const char* text, bool toUpper, const char* name, const RValue* whole)
{
    if (map_ascii_case(result, or_empty(text), toUpper, whole)) return;
    const char* cursor = or_empty(text);
    const int32_t count = UTF8_Length(cursor);
    if (count == 0) {
        set_empty(result);
        return;
    }
    // The case tables are of 16-bit codes: a character outside the basic
    // plane keeps its case (read again from the text).
    auto* codes = static_cast<uint16_t*>(MM_ALLOC(static_cast<size_t>(count) * sizeof(uint16_t)));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t code = UTF8_DecodeChar(cursor);
        codes[i] = code > 0xFFFF ? 0 : static_cast<uint16_t>(code);
    }
    OS_MapCase(codes, static_cast<size_t>(count), toUpper);
    StringBuilder out;
    cursor = or_empty(text);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t code = UTF8_DecodeChar(cursor);
        put_char(out, code > 0xFFFF ? code : codes[i]);
    }
    MM_FREE(codes);
    // A case may take more bytes than its other case.
    if (!fits(out.length)) {
        too_long(result, name);
        return;
    }
    set_text(result, out.Text());
}

void replace(RValue* result, const char* text, const char* substring, const char* replacement, bool all, const char* name)
{
    text = or_empty(text);
    if (substring == nullptr || *substring == 0 || *text == 0) {
        set_text(result, text);
        return;
    }
    TextSearch search(substring);
    const char* with = or_empty(replacement);
    // Re-encoding a text's characters makes at most three bytes more (a
    // sequence cut short by its end).
    const int64_t with_bytes = static_cast<int64_t>(std::strlen(with)) + 3;
    // Refused before anything is built when the replacements alone would
    // pass the bound.
    int64_t occurrences = 0;
    for (const char* at = text; all || occurrences == 0;) {
        search.Start(at);
        if ((at = search.Next()) == nullptr) break;
        ++occurrences;
        skip_chars(at, search.NeedleLength());
    }
    if (!fits(occurrences * (with_bytes - 3))) {
        too_long(result, name);
        return;
    }
    StringBuilder out;
    const char* cursor = text;
    for (;;) {
        // Each search starts where the last occurrence ended: no character is looked at twice.
        search.Start(cursor);
        const char* found = search.Next();
        if (found == nullptr) break;
        while (cursor < found) put_char(out, UTF8_DecodeChar(cursor));
        if (!fits(out.length + with_bytes)) {
            too_long(result, name);
            return;
        }
        const char* inserted = with;
        put_rest(out, inserted);
        skip_chars(cursor, search.NeedleLength());
        if (!all) break;
    }
    put_rest(out, cursor);
    if (!fits(out.length)) {
        too_long(result, name);
        return;
    }
    set_text(result, out.Text());
}

}  // namespace

// A double's exact expansion ends within 1074 places after the point (2^-1074
// has that many), so printf's digits past them are zeros: they are written
// as zeros instead of being worked out one by one.
constexpr int kExactDecimals = 1074;

void String_Format(RValue* result, double value, int32_t total, int32_t decimals)
{
    const int64_t width = int64_t{total} + decimals;
    if (width > SIZE_MAX_TEXT_BYTES || width < -SIZE_MAX_TEXT_BYTES || decimals > SIZE_MAX_TEXT_BYTES) {
        too_long(result, "string_format");
        return;
    }
    const bool exact = decimals <= kExactDecimals || !std::isfinite(value);
    const int precision = exact ? decimals : kExactDecimals;
    const int64_t zeros = exact ? 0 : int64_t{decimals} - kExactDecimals;
    // Sized by a first pass: wide fields and large magnitudes never overrun.
    const int digits = std::snprintf(nullptr, 0, "%.*f", precision, value);
    const int64_t field = width < 0 ? -width : width;  // a negative field is aligned left
    const int64_t length = digits < 0 ? -1 : std::max<int64_t>(field, digits + zeros);
    if (length < 0 || length > SIZE_MAX_TEXT_BYTES) {
        too_long(result, "string_format");
        return;
    }
    const int64_t padding = length - digits - zeros;
    auto* text = static_cast<char*>(MM_ALLOC(static_cast<size_t>(length) + 1));
    char* at = text;
    if (width >= 0) at = static_cast<char*>(std::memset(at, ' ', size_t(padding))) + padding;
    std::snprintf(at, size_t(digits) + 1, "%.*f", precision, value);
    at += digits;
    at = static_cast<char*>(std::memset(at, '0', size_t(zeros))) + zeros;
    if (width < 0) at = static_cast<char*>(std::memset(at, ' ', size_t(padding))) + padding;
    *at = 0;
    set_text(result, text);
    MM_FREE(text);
}

void String_Chr(RValue* result, int32_t code)
{
    unsigned char bytes[5] = {};
    if (code >= 0x10000 && code <= 0x10FFFF) {
        // A character outside the basic plane: what ord answers for it.
        char* cursor = reinterpret_cast<char*>(bytes);
        UTF8_EncodeChar(cursor, static_cast<uint32_t>(code));
    } else if (code > 2047) {
        // Three bytes from the low 16 bits, whatever their value.
        const auto low = static_cast<uint32_t>(code) & 0xFFFF;
        bytes[0] = static_cast<unsigned char>(0xE0 | (low >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((low >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (low & 0x3F));
    } else if (code >= 128) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else if ((code & 0x7F) != 0) {
        return set_ascii_letter(result, static_cast<char>(code & 0x7F));
    }
    set_text(result, reinterpret_cast<const char*>(bytes));
}

void String_AnsiChar(RValue* result, int32_t code)
{
    const char bytes[2] = {static_cast<char>(code & 0xFF), 0};
    set_text(result, bytes);
}

int32_t String_Ord(const char* text)
{
    const char* cursor = or_empty(text);
    return *cursor == 0 ? 0 : UTF8_DecodeChar(cursor);
}

int32_t String_Length(const char* text) { return UTF8_Length(or_empty(text)); }

int32_t String_ByteLength(const char* text) { return static_cast<int32_t>(std::strlen(or_empty(text))); }

int32_t String_Pos(const char* needle, const char* text) { return UTF8_Find(needle, text) + 1; }

void String_Copy(RValue* result, const char* text, int32_t index, int32_t count)
{
    if (index < 1) index = 1;
    if (count < 0) count = 0;
    const char* cursor = or_empty(text);
    skip_chars(cursor, index - 1);
    // A run of letters below 0x80 reads and writes as the same bytes: it is
    // copied as it is, in one block with its record.
    const char* end = cursor;
    int64_t left = count;
    while (left > 0 && *end != 0 && is_ascii(*end)) {
        ++end;
        --left;
    }
    if (left == 0 || *end == 0) {
        if (end - cursor == 1) set_ascii_letter(result, *cursor);
        else RValue_SetStringBytes(result, cursor, int32_t(end - cursor));
        return;
    }
    StringBuilder out;
    put_chars(out, cursor, count);
    set_text(result, out.Text());
}

void String_CharAt(RValue* result, const char* text, int32_t index)
{
    String_Copy(result, text, index, 1);
}

bool String_IsPlainAscii(const char* text, int32_t bytes)
{
    // Eight at a time: a byte from 0x80 up sets its high bit, and so does
    // the lowest 0 once one is taken from each byte.
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    int32_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        if (((word | (word - ones)) & highs) != 0) return false;
    }
    for (; i < bytes; ++i)
        if (text[i] == 0 || !is_ascii(text[i])) return false;
    return true;
}

void String_CopyKnown(RValue* result, const char* text, int32_t length, int32_t index, int32_t count)
{
    if (index < 1) index = 1;
    if (count < 0) count = 0;
    const int64_t start = int64_t{index} - 1;
    const int64_t end = std::min<int64_t>(start + count, length);
    // No more characters than bytes: nothing at or past the last byte.
    if (start >= end) {
        RValue_SetStringBytes(result, "", 0);
        return;
    }
    if (!String_IsPlainAscii(text, int32_t(end))) return String_Copy(result, text, index, count);
    if (end - start == 1) set_ascii_letter(result, text[start]);
    else RValue_SetStringBytes(result, text + start, int32_t(end - start));
}

bool String_RecordIsPlainAscii(RValueString* record)
{
    if (record->keptAscii == 0) record->keptAscii = String_IsPlainAscii(record->text, record->length) ? 1 : 2;
    return record->keptAscii == 1;
}

void String_CopyAscii(RValue* result, const char* text, int32_t length, int32_t index, int32_t count)
{
    const int64_t start = int64_t{index < 1 ? 1 : index} - 1;
    const int64_t end = std::min<int64_t>(start + (count < 0 ? 0 : count), length);
    if (start >= end) RValue_SetStringBytes(result, "", 0);
    else if (end - start == 1) set_ascii_letter(result, text[start]);
    else RValue_SetStringBytes(result, text + start, int32_t(end - start));
}

int32_t String_OrdAt(const char* text, int32_t index)
{
    if (index < 1) index = 1;
    const char* cursor = or_empty(text);
    skip_chars(cursor, index - 1);
    return *cursor == 0 ? -1 : UTF8_DecodeChar(cursor);
}

int32_t String_ByteAt(const char* text, int32_t index)
{
    text = or_empty(text);
    const auto length = static_cast<int64_t>(std::strlen(text));
    if (length == 0) return 0;
    int64_t at = index < 1 ? 1 : index;
    if (at > length) at = length;
    return static_cast<signed char>(text[at - 1]);
}

void String_SetByteAt(RValue* result, const char* text, int32_t index, int32_t byte)
{
    text = or_empty(text);
    const size_t length = std::strlen(text);
    if (index < 1 || static_cast<size_t>(index) > length) {
        Error_ReportRuntime("string_set_byte_at : index beyond end of string", false);
        set_text(result, text);
        return;
    }
    auto* copy = static_cast<char*>(MM_ALLOC(length + 1));
    std::memcpy(copy, text, length + 1);
    copy[index - 1] = static_cast<char>(byte & 0xFF);
    set_text(result, copy);
    MM_FREE(copy);
}

void String_Delete(RValue* result, const char* text, int32_t index, int32_t count)
{
    text = or_empty(text);
    const int32_t length = UTF8_Length(text);
    if (index < 1 || index > length || count < 1) {
        set_text(result, text);
        return;
    }
    StringBuilder out;
    const char* cursor = text;
    put_chars(out, cursor, index - 1);
    skip_chars(cursor, count);
    put_rest(out, cursor);
    set_text(result, out.Text());
}

void String_Insert(RValue* result, const char* substring, const char* text, int32_t index)
{
    text = or_empty(text);
    if (!fits(static_cast<int64_t>(std::strlen(text)) + static_cast<int64_t>(std::strlen(or_empty(substring))) + 2)) {
        too_long(result, "string_insert");
        return;
    }
    const int32_t length = UTF8_Length(text);
    int64_t at = int64_t{index} - 1;
    if (at < 0) at = 0;
    if (at > length) at = length;
    StringBuilder out;
    const char* cursor = text;
    put_chars(out, cursor, at);
    const char* inserted = or_empty(substring);
    put_rest(out, inserted);
    put_rest(out, cursor);
    set_text(result, out.Text());
}

void String_Lower(RValue* result, const char* text, const RValue* whole)
{
    map_case(result, text, false, "string_lower", whole);
}

void String_Upper(RValue* result, const char* text, const RValue* whole)
{
    map_case(result, text, true, "string_upper", whole);
}

void String_Repeat(RValue* result, const char* text, int32_t count)
{
    text = or_empty(text);
    const auto length = static_cast<int64_t>(std::strlen(text));
    if (count < 1 || length == 0) {
        set_empty(result);
        return;
    }
    if (length > SIZE_MAX_TEXT_BYTES / count) {
        too_long(result, "string_repeat");
        return;
    }
    const int64_t total = length * count;
    auto* out = static_cast<char*>(MM_ALLOC(static_cast<size_t>(total) + 1));
    for (int32_t i = 0; i < count; ++i) std::memcpy(out + i * length, text, static_cast<size_t>(length));
    out[total] = 0;
    set_text(result, out);
    MM_FREE(out);
}

void String_Letters(RValue* result, const char* text) { keep_chars(result, text, true, false); }

void String_Digits(RValue* result, const char* text) { keep_chars(result, text, false, true); }

void String_LettersDigits(RValue* result, const char* text) { keep_chars(result, text, true, true); }

void String_Replace(RValue* result, const char* text, const char* substring, const char* replacement)
{
    replace(result, text, substring, replacement, false, "string_replace");
}

void String_ReplaceAll(RValue* result, const char* text, const char* substring, const char* replacement)
{
    replace(result, text, substring, replacement, true, "string_replace_all");
}

int32_t String_Count(const char* needle, const char* text)
{
    text = or_empty(text);
    needle = or_empty(needle);
    // An empty needle matches at every byte.
    if (*needle == 0) return static_cast<int32_t>(std::strlen(text));
    // Overlapping occurrences count: each search goes on at the character
    // after the last occurrence's first, never inside a character.
    TextSearch search(needle);
    search.Start(text);
    int32_t count = 0;
    while (search.Next() != nullptr) ++count;
    return count;
}

void String_HashToNewline(RValue* result, const char* text)
{
    StringBuilder out;
    const char* cursor = or_empty(text);
    uint32_t previous = 0;
    while (*cursor != 0) {
        const uint32_t c = UTF8_DecodeChar(cursor);
        if (c == '#' && previous != '\\') {
            put_byte(out, '\r');
            put_byte(out, '\n');
        } else {
            put_char(out, c);
        }
        previous = c;
        if (!fits(out.length)) {
            too_long(result, "string_hash_to_newline");
            return;
        }
    }
    set_text(result, out.Text());
}

void String_LettersReset()
{
    // Values still holding a letter keep it, with their own count now.
    for (RValueString*& record : g_letters) {
        if (record == nullptr) continue;
        record->refCount -= LETTER_HOLD - 1;
        record->Release();
        record = nullptr;
    }
    g_letters_made = false;
}
