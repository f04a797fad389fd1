// The record behind a String value: an immutable zero-terminated text shared
// by reference count. The last holder's release frees text and record.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory/memory.h"

struct RValueString {
    char* text;        // own copy on the memory manager's heap; may be null
    int32_t refCount;  // values pointing at the record
    int32_t length;    // byte length of text, 0 for a null text
    // A map's two hashes of the text (bucket, index), kept by the first
    // look-up with it as a key; 0: not yet made. Only an append in place
    // changes a text, and it clears them.
    uint32_t keptBucketHash = 0;
    uint32_t keptIndexHash = 0;
    // Whether every byte of the text is ASCII and none is 0 (a character is
    // a byte), kept by the first look (String_RecordIsPlainAscii): 0 not
    // looked at yet, 1 plain, 2 not. An append in place clears it too.
    uint8_t keptAscii = 0;

    // Copies text (null stays null); reference count 1.
    explicit RValueString(const char* source);
    // Copies length bytes of text and a terminator (null stays null).
    RValueString(const char* source, int32_t sourceLength);

    // A record that takes over text, a block of the memory manager's with a
    // terminator after its first length bytes, without a copy; null when no
    // record could be made (text is then still the caller's).
    static RValueString* Adopt(char* text, int32_t length);
    // The two texts joined, in one block with the record (one allocation);
    // null when it could not be made. The lengths must sum to a length.
    static RValueString* Join(const char* first, int32_t firstLength, const char* second, int32_t secondLength);

    // Bytes of the block a joined record of `length` bytes of text lies in:
    // a small one is rounded up to the size class the pools would give it
    // anyway, and the rest of the class is room to append in place.
    static size_t JoinedBlockSize(size_t length)
    {
        const size_t needed = sizeof(RValueString) + 2 + length;
        return needed <= 256 ? std::bit_ceil(needed) : needed;
    }

    // Appends `moreLength` bytes of `more` to a joined record's text within
    // its block: false, with nothing done, for another record or when the
    // block has no room. The caller makes sure no other value holds the
    // record (a text is immutable to its holders).
    [[gnu::always_inline]] bool AppendInPlace(const char* more, int32_t moreLength);

    // Drops one reference; at zero frees the text and deletes the record.
    void Release();

    // Where a joined record's text starts: one byte past the record, an odd
    // address no block of the memory manager's starts at, so a text made
    // apart that happens to lie right after its record is still freed.
    static char* JoinedText(RValueString* record) { return reinterpret_cast<char*>(record + 1) + 1; }

    // Records live on the memory manager's heap; a failed allocation makes
    // the new-expression give null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

// Inline: every release of a String value runs it.
inline void RValueString::Release()
{
    if (--refCount > 0) return;
    // A joined record's text lies in its own block.
    if (text != JoinedText(this)) MM_FREE(text);
    text = nullptr;
    length = 0;
    delete this;
}

inline bool RValueString::AppendInPlace(const char* more, int32_t moreLength)
{
    if (text != JoinedText(this) || moreLength < 0) return false;
    // The block's bytes less one, before and after: the longer text fits
    // while both stay in the small size class the shorter one's block has
    // (the same highest bit).
    const size_t before = sizeof(RValueString) + 1 + size_t(length);
    const size_t after = before + size_t(moreLength);
    if (after > 255 || (before ^ after) >= (before & after)) return false;
    char* const end = text + length;
    // A few letters at a time, mostly: a loop costs less than the call.
    if (moreLength <= 8) {
        for (int32_t i = 0; i < moreLength; ++i) end[i] = more[i];
    } else {
        std::memcpy(end, more, size_t(moreLength));
    }
    end[moreLength] = '\0';
    length += moreLength;
    keptBucketHash = keptIndexHash = 0;
    keptAscii = 0;
    return true;
}

// Release that accepts null; answers null for the caller to store back.
RValueString* RValueString_ReleaseRef(RValueString* record);
