// Knuth-Morris-Pratt matching of a needle of units (bytes, UTF-16 code
// units, decoded characters) against a text fed one unit at a time. Every
// search built-in goes through it, so a long needle in a long text costs the
// sum of their lengths, never their product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Unit>
class UnitMatcher {
public:
    // A needle of at least one unit.
    UnitMatcher(const Unit* needle, size_t length) : needle_(needle, needle + length), fail_(length, 0)
    {
        // fail_[i]: the longest proper prefix of needle[0..i] that is also its suffix.
        size_t k = 0;
        for (size_t i = 1; i < length; ++i) {
            while (k > 0 && needle_[i] != needle_[k]) k = fail_[k - 1];
            if (needle_[i] == needle_[k]) ++k;
            fail_[i] = k;
        }
    }

    // Takes the next unit of the text; true when an occurrence ends with it.
    // The walk goes on from there, so overlapping occurrences are all found.
    bool Feed(Unit unit)
    {
        if (matched_ == needle_.size()) matched_ = fail_[matched_ - 1];
        while (matched_ > 0 && needle_[matched_] != unit) matched_ = fail_[matched_ - 1];
        if (needle_[matched_] == unit) ++matched_;
        return matched_ == needle_.size();
    }

    // Forgets the units taken so far (the next one starts a fresh walk).
    void Reset() { matched_ = 0; }
    size_t Length() const { return needle_.size(); }

private:
    std::vector<Unit> needle_;
    std::vector<size_t> fail_;
    size_t matched_ = 0;
};
