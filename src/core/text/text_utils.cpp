/*
 * Small independent helpers on zero-terminated texts, with one shared table as their only state of
 * their own. Those that build a text measure it first, allocate once from the memory manager and
 * hand the block over. The "#" rewriting instead works inside the caller's buffer, with a reading
 * and a writing cursor.
 */
#include "core/text/text_utils.h"

#include <climits>
#include <cstring>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/text/utf8.h"
#include "os/system/environment.h"

char* g_StringTable[STRING_TABLE_SIZE] = {};


namespace {

// The unreserved characters of RFC 3986.
bool UrlKeepsByte(uint8_t b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_' || b == '~';
}

}  // namespace

int Text_HashToNewline(char* text)
{
    if (text == nullptr) return 0;
    if (Console_Settings().second_generation) return UTF8_Length(text);
    // Characters other than "#" keep their own bytes, so the text never grows
    // (a sequence cut short by the terminator would re-encode longer).
    const char* read = text;
    // The writer never passes the reader, since each step writes no more bytes than it read.
    char* write = text;
    int count = 0;
    bool afterBackslash = false;
    while (*read != 0) {
        const char* at = read;
        const uint32_t c = UTF8_DecodeChar(read);
        // The backslash is already written and counted, so "#" replaces it and the count stays:
        // "a\#b" becomes "a#b" with 3 characters. Clearing the flag makes a second "#" right after
        // it a line break.
        if (c == '#' && afterBackslash) {
            write[-1] = '#';
            afterBackslash = false;
            continue;
        }
        if (c == '#') {
            *write++ = '\r';
        } else {
            const size_t bytes = static_cast<size_t>(read - at);
            // The ranges can overlap once an escape has left the writer behind the reader, hence
            // memmove.
            std::memmove(write, at, bytes);
            write += bytes;
        }
        afterBackslash = c == '\\';
        ++count;
    }
    *write = 0;
    return count;
}

size_t Text_BoundedLength(const char* bytes, size_t n)
{
    // With n of 0 the pointer is not read at all.
    const void* zero = n > 0 ? std::memchr(bytes, 0, n) : nullptr;
    return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : n;
}

char* Url_Encode(const char* text)
{
    if (text == nullptr || text[0] == '\0') return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    size_t size = 1;
    // Sizes the result exactly, starting from 1 for the terminator: "a b" needs 1 + 1 + 3 + 1 = 6
    // bytes for "a%20b".
    for (const char* p = text; *p != '\0'; ++p) size += UrlKeepsByte(uint8_t(*p)) ? 1 : 3;
    auto* out = static_cast<char*>(MM_ALLOC(size));
    char* w = out;
    for (const char* p = text; *p != '\0'; ++p) {
        // Unsigned, so that a byte from 128 up gives hexadecimal digits from 8 to F and not a
        // negative index.
        const auto b = uint8_t(*p);
        if (UrlKeepsByte(b)) {
            *w++ = char(b);
        } else {
            *w++ = '%';
            *w++ = kHex[b >> 4];
            *w++ = kHex[b & 15];
        }
    }
    *w = '\0';
    return out;
}

char* Text_Copy(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MM_ALLOC(size));
    std::memcpy(copy, text, size);
    return copy;
}

void String_TrimCopy(char** variable, const char* text)
{
    // The old text is freed before text is read, so text must not point into it.
    MM_FREE(*variable);
    *variable = nullptr;
    if (text == nullptr) return;
    // The signed comparison makes byte 0xC3 read as -61, so a UTF-8 letter past ASCII is trimmed
    // at either end but kept in the middle.
    auto blank = [](char c) { return static_cast<signed char>(c) <= 32; };
    const char* start = text;
    while (*start != 0 && blank(*start)) ++start;
    const char* end = start + std::strlen(start);
    while (end > start && blank(end[-1])) --end;
    const auto length = static_cast<size_t>(end - start);
    // A text of nothing but blanks still gets a block of one byte: an empty text, not null.
    auto* copy = static_cast<char*>(MM_ALLOC(length + 1));
    std::memcpy(copy, start, length);
    copy[length] = 0;
    *variable = copy;
}

void String_FreeTable()
{
    // Taken by reference, so that nulling an entry changes the table and no freed pointer stays in
    // it.
    for (char*& text : g_StringTable) {
        MM_FREE(text);
        text = nullptr;
    }
}

char* Platform_GetEnvironmentVariable(const char* name)
{
    const char* value = name != nullptr ? OS_GetEnvironmentVariable(name) : nullptr;
    // Copied so that the caller owns a block of the memory manager's, as with the other helpers.
    return value != nullptr ? Text_Copy(value) : nullptr;
}

int ParseIntLikeAtoi(const char* text)
{
    if (text == nullptr) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    // Takes one sign at most: "--5" stops at the second sign and gives 0.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Holding the value at 2147483648 keeps long digit runs from overflowing. That is one
        // above INT_MAX, so that "-2147483648" still reaches INT_MIN.
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
    }
    if (negative) value = -value;
    // Only the positive side can still be out of range, by that one.
    if (value > INT_MAX) value = INT_MAX;
    return int(value);
}
