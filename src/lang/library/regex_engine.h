// The one place that talks to PCRE2: compiling script patterns and running
// one search. Patterns are byte patterns (no UTF mode), so every offset is a
// byte offset into the UTF-8 subject. Each search runs under explicit match,
// depth and heap limits and its call's budget, so a pattern that backtracks
// without end stops as a limit error, never a hang; a pattern's length is
// bounded, so compiling one is quick.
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

// The work one built-in call may spend searching, shared by all of its
// searches (a global replace, split or match makes many). The library's own
// limits hold for one start position only, so a pattern that backtracks a
// little less than them at every position of a long subject, or one that
// scans to the end from every position, would run for minutes. Each step of
// the pattern costs one, and moving along the subject one a byte; a call
// may spend a fixed allowance and a little more for each byte of its subject.
struct RegexBudget {
    uint64_t left;
    size_t position = 0;  // where the last step stood
    explicit RegexBudget(size_t subjectLength);
};

// One unanchored search of subject[0, length) from start: 1 + the highest
// group that took part on a match, 0 on no match (a start past the length
// included), or a negative error code: PCRE2's, or REGEX_ERROR_BUDGET when
// the call's budget ran out.
int Regex_Search(const RegexCode* code, const char* subject, size_t length, size_t start, RegexMatch* match,
                 RegexBudget* budget);

constexpr int REGEX_ERROR_BUDGET = -1000;
// Whether an error code means the search ran past a limit on its work
// (the call's budget, or the library's step, depth or memory limit).
bool Regex_IsLimitError(int code);  // [for tests]

// The code of a search with no compiled pattern (a RegExp prototype): the
// library's null-argument error.
constexpr int REGEX_ERROR_NULL = -51;

// The error console line of a failed search's code: the named codes have
// their own line, every other one "unkown error\n" ("unknown error\n" for
// the search method, which has always spelled it so).
const char* Regex_ErrorLine(int code, bool searchMethod);
