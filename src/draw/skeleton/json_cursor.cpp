/*
 * Reads JSON in place by moving one pointer through the text, without building a tree. Callers
 * peek at the kind of the next value, then read it, skip it or step through its members, and the
 * scanners at the top do the work for both the reading and the skipping side. All of them share
 * the cursor's error: Json_Fail keeps the first message and moves the pointer to the end, so later
 * calls find no more text. The text is borrowed and must outlive the cursor.
 */
#include "draw/skeleton/json_cursor.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace skel {

namespace {

void SkipSpace(JsonCursor& c) {
    while (c.p < c.end && (*c.p == ' ' || *c.p == '\t' || *c.p == '\n' || *c.p == '\r')) ++c.p;
}

// The length is compared first so that the view stays inside the text. What follows the word is
// not looked at: in "nullx" the x is left for the next separator check to refuse.
bool Literal(JsonCursor& c, std::string_view word) {
    if (size_t(c.end - c.p) < word.size() || std::string_view(c.p, word.size()) != word) {
        Json_Fail(c, "bad literal");
        return false;
    }
    c.p += word.size();
    return true;
}

// Reads a string into `out` (or past it when out is null).
bool ScanString(JsonCursor& c, std::string* out) {
    // White space is not skipped here; callers do that first.
    if (c.p >= c.end || *c.p != '"') {
        Json_Fail(c, "expected a string");
        return false;
    }
    ++c.p;
    // The old content is replaced, not added to. After a failure the string may hold the part read
    // so far.
    if (out) out->clear();
    while (true) {
        if (c.p >= c.end) {
            Json_Fail(c, "unterminated string");
            return false;
        }
        // Read as unsigned, so that UTF-8 bytes from 0x80 up do not come out negative and pass for
        // control characters below.
        unsigned char ch = static_cast<unsigned char>(*c.p++);
        if (ch == '"') return true;
        if (ch < 0x20) {
            Json_Fail(c, "control character in string");
            return false;
        }
        if (ch != '\\') {
            if (out) out->push_back(char(ch));
            continue;
        }
        if (c.p >= c.end) {
            Json_Fail(c, "unterminated string");
            return false;
        }
        char e = *c.p++;
        char plain = 0;
        switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                if (c.end - c.p < 4) {
                    Json_Fail(c, "bad escape");
                    return false;
                }
                uint32_t code = 0;
                for (int i = 0; i < 4; ++i) {
                    char h = *c.p++;
                    code <<= 4;
                    if (h >= '0' && h <= '9') code |= uint32_t(h - '0');
                    else if (h >= 'a' && h <= 'f') code |= uint32_t(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') code |= uint32_t(h - 'A' + 10);
                    else {
                        Json_Fail(c, "bad escape");
                        return false;
                    }
                }
                // The four digits are checked even when the string is only skipped.
                if (out) {  // UTF-8; lone surrogates are written as they are
                    if (code < 0x80) out->push_back(char(code));
                    else if (code < 0x800) {
                        out->push_back(char(0xC0 | (code >> 6)));
                        out->push_back(char(0x80 | (code & 0x3F)));
                    } else {
                        out->push_back(char(0xE0 | (code >> 12)));
                        out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
                        out->push_back(char(0x80 | (code & 0x3F)));
                    }
                }
                // The bytes are already written, so the push of plain below must be passed over.
                continue;
            }
            default: Json_Fail(c, "bad escape"); return false;
        }
        if (out) out->push_back(plain);
    }
}

// The shape is walked by hand because from_chars alone would also take forms JSON does not have,
// such as "inf" and "nan". At least one digit is needed before the point, after the point and in
// the exponent, so "-", "1." and "1e" fail.
bool ScanNumber(JsonCursor& c, double* out) {
    const char* start = c.p;
    if (c.p < c.end && *c.p == '-') ++c.p;
    const char* digits = c.p;
    while (c.p < c.end && *c.p >= '0' && *c.p <= '9') ++c.p;
    if (c.p == digits) {
        Json_Fail(c, "bad number");
        return false;
    }
    if (c.p < c.end && *c.p == '.') {
        ++c.p;
        const char* frac = c.p;
        while (c.p < c.end && *c.p >= '0' && *c.p <= '9') ++c.p;
        if (c.p == frac) {
            Json_Fail(c, "bad number");
            return false;
        }
    }
    if (c.p < c.end && (*c.p == 'e' || *c.p == 'E')) {
        ++c.p;
        if (c.p < c.end && (*c.p == '+' || *c.p == '-')) ++c.p;
        const char* exp = c.p;
        while (c.p < c.end && *c.p >= '0' && *c.p <= '9') ++c.p;
        if (c.p == exp) {
            Json_Fail(c, "bad number");
            return false;
        }
    }
    // With a null out only the shape is checked, so 1e999 can be skipped but fails when it is
    // read.
    if (out) {
        double v = 0;
        auto r = std::from_chars(start, c.p, v);
        if (r.ec != std::errc() || !std::isfinite(v)) {
            // Going back to the start makes the reported byte offset that of the number, not of
            // the text after it.
            c.p = start;
            Json_Fail(c, "number out of range");
            return false;
        }
        *out = v;
    }
    return true;
}

}  // namespace

// The offset must be worked out before the pointer moves to the end. Since the stored message is
// never empty, a non-empty error is enough to mark failure.
void Json_Fail(JsonCursor& c, std::string_view message) {
    if (!c.error.empty()) return;
    c.error = "at byte " + std::to_string(c.p - c.begin) + ": " + std::string(message);
    c.p = c.end;
}

bool Json_Failed(const JsonCursor& c) { return !c.error.empty(); }

JsonCursor Json_Open(const char* text, size_t length) {
    JsonCursor c;
    c.begin = c.p = text;
    c.end = text + length;
    return c;
}

// Moves past white space only and judges by the first byte: "nope" answers Null, and reading the
// literal then fails. Bad by itself sets no error.
JsonKind Json_Peek(JsonCursor& c) {
    SkipSpace(c);
    if (c.p >= c.end || Json_Failed(c)) return JsonKind::Bad;
    switch (*c.p) {
        case 'n': return JsonKind::Null;
        case 'f': return JsonKind::False;
        case 't': return JsonKind::True;
        case '"': return JsonKind::String;
        case '[': return JsonKind::Array;
        case '{': return JsonKind::Object;
        default: return (*c.p == '-' || (*c.p >= '0' && *c.p <= '9')) ? JsonKind::Number : JsonKind::Bad;
    }
}

// One value, iteratively: the nesting is bounded by a depth count, not the
// machine stack.
static bool SkipValue(JsonCursor& c, int max_depth) {
    // For [1,{"a":2}] the stack goes ], then ]}, back to ] and then empty, which ends the value.
    // need_value tells whether a value must come next or a comma or closing bracket.
    std::vector<char> stack;  // the closing bracket of each open container
    bool need_value = true;
    while (true) {
        SkipSpace(c);
        if (Json_Failed(c)) return false;
        if (need_value) {
            JsonKind kind = Json_Peek(c);
            switch (kind) {
                case JsonKind::Null: if (!Literal(c, "null")) return false; break;
                case JsonKind::False: if (!Literal(c, "false")) return false; break;
                case JsonKind::True: if (!Literal(c, "true")) return false; break;
                case JsonKind::Number: if (!ScanNumber(c, nullptr)) return false; break;
                case JsonKind::String: if (!ScanString(c, nullptr)) return false; break;
                case JsonKind::Array:
                case JsonKind::Object: {
                    // With a limit of 64, the 64th open container passes and the 65th fails, even
                    // when it is empty.
                    if (int(stack.size()) >= max_depth) {
                        Json_Fail(c, "nested too deeply");
                        return false;
                    }
                    bool object = kind == JsonKind::Object;
                    stack.push_back(object ? '}' : ']');
                    ++c.p;
                    SkipSpace(c);
                    // A closing bracket straight after the opening one is accepted only here.
                    // After a comma a value or key is required, so "[1,]" fails.
                    if (c.p < c.end && *c.p == stack.back()) {
                        ++c.p;
                        stack.pop_back();
                        break;
                    }
                    if (object) {
                        if (!ScanString(c, nullptr)) return false;
                        SkipSpace(c);
                        if (c.p >= c.end || *c.p != ':') {
                            Json_Fail(c, "expected ':'");
                            return false;
                        }
                        ++c.p;
                    }
                    continue;  // the first element
                }
                default: Json_Fail(c, "expected a value"); return false;
            }
            need_value = false;
        }
        if (stack.empty()) return true;
        SkipSpace(c);
        if (c.p >= c.end) {
            Json_Fail(c, "unexpected end");
            return false;
        }
        // Only the innermost container's own bracket closes it, so "[1}" is refused.
        if (*c.p == stack.back()) {
            ++c.p;
            stack.pop_back();
            continue;
        }
        if (*c.p != ',') {
            Json_Fail(c, "expected ',' or a closing bracket");
            return false;
        }
        ++c.p;
        if (stack.back() == '}') {
            SkipSpace(c);
            if (!ScanString(c, nullptr)) return false;
            SkipSpace(c);
            if (c.p >= c.end || *c.p != ':') {
                Json_Fail(c, "expected ':'");
                return false;
            }
            ++c.p;
        }
        need_value = true;
    }
}

bool Json_Validate(const char* text, size_t length, std::string* error) {
    JsonCursor c = Json_Open(text, length);
    if (SkipValue(c, kJsonMaxDepth)) {
        SkipSpace(c);
        if (c.p != c.end) Json_Fail(c, "text after the value");
    }
    if (Json_Failed(c)) {
        if (error) *error = c.error;
        return false;
    }
    return true;
}

// The depth is counted from the value being skipped, not from the root of the text.
bool Json_Skip(JsonCursor& c) { return SkipValue(c, kJsonMaxDepth); }

bool Json_EnterObject(JsonCursor& c) {
    if (Json_Peek(c) != JsonKind::Object) {
        Json_Fail(c, "expected an object");
        return false;
    }
    return true;  // NextKey consumes the '{'
}

// The bracket itself marks the first call: on "[4,5]" the calls see '[', then ',' after the 4,
// then ']' after the 5, which is consumed and answers false. The caller must read or skip each
// value in between. False also means failure, so Json_Failed is needed to tell the two apart.
static bool NextItem(JsonCursor& c, char open, char close) {
    SkipSpace(c);
    if (Json_Failed(c) || c.p >= c.end) {
        Json_Fail(c, "unexpected end");
        return false;
    }
    char ch = *c.p;
    if (ch == close) {
        ++c.p;
        return false;
    }
    if (ch != ',' && ch != open) {
        Json_Fail(c, "expected ','");
        return false;
    }
    ++c.p;
    SkipSpace(c);
    if (c.p < c.end && *c.p == close && ch == open) {
        ++c.p;
        return false;
    }
    return true;
}

// Leaves the cursor just after the ':', in front of the value.
bool Json_NextKey(JsonCursor& c, std::string* key) {
    if (!NextItem(c, '{', '}')) return false;
    if (!ScanString(c, key)) return false;
    SkipSpace(c);
    if (c.p >= c.end || *c.p != ':') {
        Json_Fail(c, "expected ':'");
        return false;
    }
    ++c.p;
    return true;
}

bool Json_EnterArray(JsonCursor& c) {
    if (Json_Peek(c) != JsonKind::Array) {
        Json_Fail(c, "expected an array");
        return false;
    }
    return true;  // NextElement consumes the '['
}

bool Json_NextElement(JsonCursor& c) { return NextItem(c, '[', ']'); }

// Null gives an empty string and false without failing the cursor, so false alone does not mean an
// error.
bool Json_ReadString(JsonCursor& c, std::string* out) {
    if (Json_Peek(c) == JsonKind::Null) {
        Literal(c, "null");
        out->clear();
        return false;
    }
    return ScanString(c, out);
}

double Json_ReadNumber(JsonCursor& c, double fallback) {
    JsonKind kind = Json_Peek(c);
    if (kind == JsonKind::Null) {
        Literal(c, "null");
        return fallback;
    }
    if (kind != JsonKind::Number) {
        Json_Fail(c, "expected a number");
        return fallback;
    }
    // ScanNumber writes only on success, so an out-of-range number leaves the fallback in place.
    double v = fallback;
    ScanNumber(c, &v);
    return v;
}

bool Json_ReadBool(JsonCursor& c, bool fallback) {
    switch (Json_Peek(c)) {
        case JsonKind::True: Literal(c, "true"); return true;
        case JsonKind::False: Literal(c, "false"); return false;
        case JsonKind::Null: Literal(c, "null"); return fallback;
        default: Json_Fail(c, "expected true or false"); return fallback;
    }
}

// Works on a copy, so neither the movement nor an error reaches the caller's cursor. It walks the
// whole array, nested values included, and the array is then read a second time. Anything but an
// array counts as 0.
size_t Json_CountElements(JsonCursor& c) {
    JsonCursor probe = c;
    size_t n = 0;
    if (!Json_EnterArray(probe)) return 0;
    while (Json_NextElement(probe)) {
        ++n;
        if (!Json_Skip(probe)) break;
    }
    return n;
}

}  // namespace skel
