#include "core/text/utf8.h"

#include "core/text/text_search.h"

namespace {

int lead_length(unsigned char lead)
{
    if ((lead & 0x80) == 0) return 1;
    if ((lead & 0xF8) == 0xF0) return 4;
    return (lead & 0x20) ? 3 : 2;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

uint32_t fold_ascii(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Decoded character at the cursor, 0 once the text has ended.
uint32_t next_or_zero(const char*& cursor)
{
    if (*cursor == 0) return 0;
    return UTF8_DecodeChar(cursor);
}

constexpr int NOT_PLAIN = -2;

bool is_plain(unsigned char c) { return c < 0x80; }

// Needles up to this long are compared in place at each position (a
// longer one might make that slow).
constexpr int PLAIN_NEEDLE_MAX = 16;

// UTF8_Find while the needle and the text read so far are letters below
// 0x80, one byte a character: NOT_PLAIN from the first other byte before a
// match, since a longer form may decode as a plain letter.
int find_plain(const char* needle, const char* text)
{
    for (int n = 0; needle[n] != 0; ++n)
        if (n == PLAIN_NEEDLE_MAX || !is_plain(static_cast<unsigned char>(needle[n]))) return NOT_PLAIN;
    for (int i = 0; text[i] != 0; ++i) {
        if (!is_plain(static_cast<unsigned char>(text[i]))) return NOT_PLAIN;
        int j = 0;
        while (needle[j] != 0 && text[i + j] == needle[j]) ++j;
        if (needle[j] == 0) return i;
    }
    return -1;
}

}  // namespace

uint32_t UTF8_DecodeChar(const char*& cursor)
{
    const auto* p = reinterpret_cast<const unsigned char*>(cursor);
    const int length = lead_length(p[0]);
    if (length == 1) {
        cursor += 1;
        return p[0];
    }
    // The lead's bits, then six from each byte that follows; missing
    // trailing bytes read as zero and the cursor stops on the terminator.
    uint32_t code = p[0] & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    int taken = 1;
    for (; taken < length && p[taken] != 0; ++taken) code = code * 64 + (p[taken] & 0x3Fu);
    for (int missing = taken; missing < length; ++missing) code *= 64;
    cursor += taken;
    return code;
}

void UTF8_EncodeChar(char*& cursor, uint32_t code)
{
    if (code > 0x1FFFFF) code &= 0xFFFF;
    auto* p = reinterpret_cast<unsigned char*>(cursor);
    if (code < 0x80) {
        p[0] = static_cast<unsigned char>(code);
        cursor += 1;
    } else if (code < 0x800) {
        p[0] = static_cast<unsigned char>(0xC0 | ((code >> 6) & 0x1F));
        p[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        cursor += 2;
    } else if (code < 0x10000) {
        p[0] = static_cast<unsigned char>(0xE0 | ((code >> 12) & 0x0F));
        p[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        cursor += 3;
    } else {
        p[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
        p[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        p[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        cursor += 4;
    }
}

int UTF8_Length(const char* text)
{
    int count = 0;
    while (*text != 0) {
        if (static_cast<unsigned char>(*text) < 0x80) ++text;
        else UTF8_DecodeChar(text);
        ++count;
    }
    return count;
}

int UTF8_CompareNoCase(const char* a, const char* b)
{
    for (;;) {
        const uint32_t ca = next_or_zero(a);
        const uint32_t cb = next_or_zero(b);
        if (ca == 0 || cb == 0 || fold_ascii(ca) != fold_ascii(cb))
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

int UTF8_Find(const char* needle, const char* text)
{
    if (needle == nullptr || text == nullptr || *needle == 0 || *text == 0) return -1;
    const int plain = find_plain(needle, text);
    if (plain != NOT_PLAIN) return plain;
    TextSearch search(needle);
    search.Start(text);
    int64_t index = -1;
    return search.Next(&index) != nullptr ? static_cast<int>(index) : -1;
}

const char* UTF8_FindLastOfEither(const char* text, int c1, int c2)
{
    const int want1 = static_cast<signed char>(c1);
    const int want2 = static_cast<signed char>(c2);
    const char* position = text;
    while (*position != 0) ++position;
    for (;;) {
        const char* cursor = position;
        const int code = *position == 0 ? 0 : static_cast<int>(UTF8_DecodeChar(cursor));
        if (code == want1 || code == want2) return position;
        if (position == text) return nullptr;
        do {
            --position;
        } while (position > text && is_continuation(static_cast<unsigned char>(*position)));
    }
}
