#include "lang/library/json_cost.h"

#include <cstring>

#include "lang/library/json_object.h"

namespace {

// Per value, the parser's tree (measured: 64-bit, the system allocator)
// less the least of what is made of it (a string's bytes, a member 64, an
// array or an object 64; nothing for a value itself, whose room in what is
// made may be doubled while it grows). An integer's tree takes 72 bytes; the
// 24 more cover what a list made of many holds while it grows.
constexpr int64_t kInteger = 96, kNumber = 104, kString = 88, kArray = 152 - 64, kObject = 792 - 64;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool EndsRun(char c)
{
    return IsSpace(c) || std::strchr("[]{}:,\"'/", c) != nullptr;
}

}  // namespace

int64_t Json_ParseCost(const char* text, size_t length, int64_t bound)
{
    // The text is held while its tree is made.
    int64_t cost = int64_t(length);
    size_t at = 0;
    int depth = 0;
    while (at < length && cost <= bound) {
        const char c = text[at];
        const char next = at + 1 < length ? text[at + 1] : '\0';
        if (c == '"' || c == '\'') {
            ++at;
            while (at < length && text[at] != c) at += text[at] == '\\' ? 2 : 1;
            at = at < length ? at + 1 : length;
            cost += kString;
        } else if (c == '/' && next == '*') {
            const char* end = static_cast<const char*>(memmem(text + at + 2, length - at - 2, "*/", 2));
            at = end != nullptr ? size_t(end - text) + 2 : length;
        } else if (c == '/' && next == '/') {
            const void* end = std::memchr(text + at, '\n', length - at);
            at = end != nullptr ? size_t(static_cast<const char*>(end) - text) + 1 : length;
        } else if (c == '[' || c == '{') {
            // The parser stops at a value nested past its depth.
            if (++depth > JSON_PARSE_DEPTH) break;
            cost += c == '[' ? kArray : kObject;
            ++at;
        } else if (c == ']' || c == '}') {
            --depth;
            ++at;
        } else if (IsSpace(c) || c == ',' || c == ':' || c == '/') {
            ++at;
        } else {
            // A number or a literal; one past the digits of an integer (a
            // fraction, an exponent, too many digits) keeps its text too.
            const size_t start = at;
            bool integer = true;
            while (at < length && !EndsRun(text[at])) {
                integer = integer && (text[at] == '-' || (text[at] >= '0' && text[at] <= '9') ||
                                      (text[at] >= 'a' && text[at] <= 'z' && text[start] >= 'a'));
                ++at;
            }
            const int64_t run = int64_t(at - start);
            cost += integer && run <= 18 ? kInteger : kNumber + run;
        }
    }
    return cost;
}
