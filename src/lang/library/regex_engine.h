// The one place that talks to PCRE2: compiling script patterns and running
// one search. Patterns are byte patterns (no UTF mode), so every offset is a
// byte offset into the UTF-8 subject. Each search runs under explicit match,
// depth and heap limits, so a pattern that backtracks without end stops as a
// limit error, never a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RegexCode;  // a compiled pattern

// Null on failure, with PCRE2's error text in error.
RegexCode* Regex_Compile(const char* source, bool ignoreCase, bool multiline, std::string* error);
void Regex_Free(RegexCode* code);
// The pattern's number of capture groups.
int32_t Regex_GroupCount(const RegexCode* code);

constexpr size_t REGEX_UNSET = ~static_cast<size_t>(0);

// The offsets of one search: start and end of the whole match, then of each
// group; REGEX_UNSET for a group that did not take part.
struct RegexMatch {
    std::vector<size_t> offsets;
    size_t Start(int group) const { return offsets[static_cast<size_t>(group) * 2]; }
    size_t End(int group) const { return offsets[static_cast<size_t>(group) * 2 + 1]; }
};

// One unanchored search of subject[0, length) from start: 1 + the highest
// group that took part on a match, 0 on no match (a start past the length
// included), or PCRE2's negative error code.
int Regex_Search(const RegexCode* code, const char* subject, size_t length, size_t start, RegexMatch* match);

// The code of a search with no compiled pattern (a RegExp prototype): the
// library's null-argument error.
constexpr int REGEX_ERROR_NULL = -51;

// The error console line of a failed search's code: the named codes have
// their own line, every other one "unkown error\n" ("unknown error\n" for
// the search method, which has always spelled it so).
const char* Regex_ErrorLine(int code, bool searchMethod);
