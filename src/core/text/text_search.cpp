/*
 * Decodes the needle once, then feeds a text's characters to the matcher one at a time. Start
 * comes before each walk, and repeated calls to Next continue it from the kept cursor and matcher
 * state. The text is not copied, so it must stay alive and unchanged during the walk.
 */
#include "core/text/text_search.h"

#include "core/text/utf8.h"

TextSearch::TextSearch(const char* needle)
{
    const char* cursor = needle != nullptr ? needle : "";
    while (*cursor != 0) {
        const uint32_t code = UTF8_DecodeChar(cursor);
        ++length_;
        // Characters past the zero still count towards the needle's length but are not compared.
        if (zeroAfter_) continue;
        if (code == 0) zeroAfter_ = true;
        else pattern_.push_back(code);
    }
    if (!pattern_.empty()) {
        matcher_.emplace(pattern_.data(), pattern_.size());
        starts_.resize(pattern_.size());
    }
}

void TextSearch::Start(const char* from)
{
    cursor_ = from != nullptr ? from : "";
    taken_ = 0;
    if (matcher_) matcher_->Reset();
}

const char* TextSearch::Next(int64_t* index)
{
    // A needle with no character before a 0 (or none at all): every
    // character (every one that decodes as 0) is an occurrence.
    if (pattern_.empty()) {
        while (*cursor_ != 0) {
            const char* at = cursor_;
            const int64_t position = taken_++;
            const uint32_t code = UTF8_DecodeChar(cursor_);
            if (zeroAfter_ && code != 0) continue;
            if (index != nullptr) *index = position;
            return at;
        }
        return nullptr;
    }
    const int64_t k = static_cast<int64_t>(pattern_.size());
    while (*cursor_ != 0) {
        const int64_t position = taken_++;
        starts_[static_cast<size_t>(position % k)] = cursor_;
        if (!matcher_->Feed(UTF8_DecodeChar(cursor_))) continue;
        if (zeroAfter_ && *cursor_ != 0) {
            // Peeks through a copy, so the character looked at is still fed to the matcher on the
            // next round.
            const char* peek = cursor_;
            if (UTF8_DecodeChar(peek) != 0) continue;
        }
        // With 3 characters and a match ending at position 7, the start is 5; positions 5, 6 and 7
        // fill slots 2, 0 and 1, so slot 2 still holds it.
        const int64_t first = position - k + 1;
        if (index != nullptr) *index = first;
        return starts_[static_cast<size_t>(first % k)];
    }
    return nullptr;
}
