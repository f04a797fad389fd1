/*
 * Turns a byte code offset into a source line number and the text of that line. VM_FindLineEntry
 * picks the table entry for an offset, and that entry, together with the source text, is what the
 * other two functions take; both accept the null it may give and answer with a fallback. The UTF-8
 * helpers let the text function step by whole characters, even through malformed input.
 */
#include "script/code/source_lines.h"

#include <cstdlib>
#include <cstring>

#include "core/memory/memory.h"
#include "script/code/bytecode.h"

namespace {

char g_line_text[256];

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the UTF-8 character starting with `c` (1 for a stray byte).
size_t CharLength(unsigned char c)
{
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}

// Length of the character at `at`, kept inside the text.
size_t CharAt(const char* text, size_t length, size_t at)
{
    // Needs at < length; the result is then at least 1, so loops that advance by it end. A lead
    // byte 0xE2 followed by 'a' counts as one byte, because 'a' is no continuation byte.
    size_t n = CharLength(static_cast<unsigned char>(text[at]));
    if (n > length - at) n = length - at;
    for (size_t k = 1; k < n; ++k)
        if (!IsContinuation(static_cast<unsigned char>(text[at + k]))) return k;
    return n;
}

}  // namespace

const VMLineEntry* VM_FindLineEntry(const VMBuffer* lineTable, uint32_t offset)
{
    if (lineTable == nullptr || lineTable->code == nullptr) return nullptr;
    const auto* entries = reinterpret_cast<const VMLineEntry*>(lineTable->code);
    const int32_t count = lineTable->size / 8;
    const VMLineEntry* found = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t at;
        std::memcpy(&at, &entries[i].offset, 4);
        // Relies on the offsets being sorted: with entries at 0, 8 and 20, a query of 10 stops at
        // 20 and gives the entry for 8.
        if (at > offset) break;
        found = &entries[i];
    }
    return found;
}

int VM_SourceLine(const VMLineEntry* entry, const char* text, char** name)
{
    if (entry == nullptr || text == nullptr) return -1;
    uint32_t raw;
    std::memcpy(&raw, &entry->position, 4);
    const int64_t length = int64_t(std::strlen(text));
    int64_t position = raw;
    if (position > length) position = length - 1;
    if (position < 0) return -1;
    int breaks = 0;
    for (int64_t at = position; at >= 0; --at) {
        if (IsContinuation(static_cast<unsigned char>(text[at])) || text[at] != '\n') continue;
        const char* after = text + at + 1;
        if (std::strncmp(after, "#line ", 6) == 0) {
            const char* token = after + 6;
            const char* end = token;
            while (*end != 0 && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
            // `*name` stays untouched when no directive is met, so the caller has to set it
            // beforehand.
            if (name != nullptr) {
                const size_t n = size_t(end - token);
                *name = static_cast<char*>(MM_ALLOC(n + 1));
                std::memcpy(*name, token, n);
                (*name)[n] = 0;
            }
            while (*end == ' ' || *end == '\t') ++end;
            // The break that ends the directive's own line is already counted, hence the -1: below
            // "#line a 10" the next line has breaks at 1 and gives 10.
            return std::atoi(end) + breaks - 1;
        }
        ++breaks;
    }
    return breaks + 1;
}

const char* VM_SourceLineText(const VMLineEntry* entry, const char* text)
{
    if (entry == nullptr || text == nullptr) return "<unknown source line>";
    uint32_t position;
    std::memcpy(&position, &entry->position, 4);
    const size_t length = std::strlen(text);
    size_t characters = 0;
    for (size_t at = 0; at < length; at += CharAt(text, length, at)) ++characters;
    size_t limit = position;
    if (characters < limit) limit = characters == 0 ? 0 : characters - 1;

    size_t at = 0, line_start = 0;
    for (size_t n = 0; n < limit && at < length; ++n) {
        if (text[at] == '\n') line_start = at + 1;
        at += CharAt(text, length, at);
    }
    size_t out = 0;
    for (at = line_start; at < length && text[at] != '\n';) {
        const size_t n = CharAt(text, length, at);
        // Stops before a character that would not fit whole and keeps a byte for the terminator:
        // after 254 bytes, a 2-byte character is left out.
        if (out + n > sizeof g_line_text - 1) break;
        std::memcpy(g_line_text + out, text + at, n);
        out += n;
        at += n;
    }
    g_line_text[out] = 0;
    return g_line_text;
}
