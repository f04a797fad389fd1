// Searches of script texts by character, as the UTF-8 helpers compare them
// (core/utf8.h): the needle's decoded characters against those of the text
// from a character position on, in time linear in both lengths. A needle
// character that decodes as 0 ends the comparison there: such a needle
// occurs where its characters before that one do and the text's next
// character also decodes as 0 or the text has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/text/unit_matcher.h"

class TextSearch {
public:
    explicit TextSearch(const char* needle);

    // Characters of the needle (UTF8_Length); 0 for an empty one.
    int32_t NeedleLength() const { return length_; }

    // Starts a walk of a text at `from`, a character position.
    void Start(const char* from);
    // The next occurrence on the walk, null when none is left; *index (when
    // given) is its character count from the walk's start. Occurrences may
    // overlap: each search goes on one character after the last one found.
    // An empty needle occurs at every character.
    const char* Next(int64_t* index = nullptr);

private:
    std::vector<uint32_t> pattern_;  // the needle's characters before any that decodes as 0
    bool zeroAfter_ = false;         // one did
    int32_t length_ = 0;
    std::optional<UnitMatcher<uint32_t>> matcher_;
    // The walk: where it stands, characters taken, and the positions of the
    // last pattern-length characters (a ring), so a match's start is known.
    const char* cursor_ = "";
    int64_t taken_ = 0;
    std::vector<const char*> starts_;
};
