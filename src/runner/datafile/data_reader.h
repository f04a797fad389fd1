// Bounds-checked reads of a loaded game data file: the one place where the
// offsets, counts, lengths and string references that a file holds are
// checked. A read that leaves the file (or the chunk, for chunk-relative
// words) records the first fault in a LoadError, naming what, the chunk and
// the offset, and answers 0 or null; readers may finish their loop and the
// loader refuses the file afterwards. Unaligned words are read with memcpy.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct LoadError {
    bool failed = false;
    uint32_t tag = 0;     // chunk being read; 0 for the container itself
    uint64_t offset = 0;  // file offset of the fault
    char what[1024] = {};  // room for a long path named twice (-exit) and its reason
    bool shown = false;    // its text was shown in a box, which also writes it to standard error
};

// "Failed to load the game: <what> (chunk OPTN, offset 1234)".
std::string LoadError_Text(const LoadError& error);

// The loaded bytes (writable: readers fix some words in place), the data
// range of STRG that string references must fall into, and the budget of
// reference-chain steps (one per word of the file, so no walk can spin).
struct DataFile {
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint64_t strings_begin = 0, strings_end = 0;
    uint64_t chain_steps_left = 0;
    uint64_t decoded_bytes = 0;  // what its pages and sounds decode to, charged by their readers
};

// A record list: `count` u32 entries starting at file offset `entries`.
struct RecordList {
    uint32_t count = 0;
    uint64_t entries = 0;
};

class DataReader {
public:
    // A reader over [begin, end) of the file: a chunk's data, or (tag 0) the
    // whole file. Faults go to `error` (the first one is kept).
    DataReader(DataFile& file, LoadError& error, uint32_t tag, uint64_t begin, uint64_t end);
    DataReader(DataFile& file, LoadError& error);

    uint32_t tag() const { return tag_; }
    uint64_t begin() const { return begin_; }
    uint64_t end() const { return end_; }
    uint64_t length() const { return end_ - begin_; }
    uint64_t words() const { return length() / 4; }
    bool ok() const { return !error_.failed; }
    // The fault record; a reader may hand on a fault found by another reader.
    LoadError& error() { return error_; }
    DataFile& file() { return file_; }

    // Records a fault at a file offset unless one is recorded already;
    // answers false so readers can `return r.Fail(...)`.
    bool Fail(uint64_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Adds `bytes` that `what` (read at `offset`) decodes to; past the
    // file's budget (SIZE_MAX_DECODED_ASSETS) a fault naming it.
    bool ChargeDecoded(uint64_t offset, uint64_t bytes, const char* what);

    // Reads at a file offset, anywhere in the file.
    uint16_t U16(uint64_t offset);
    // Inline: a load reads thousands of fields; a fault takes the slow path.
    uint32_t U32(uint64_t offset)
    {
        uint32_t value = 0;
        if (Fits(offset, 4)) std::memcpy(&value, file_.bytes + offset, 4);
        else Check(offset, 4, "read");
        return value;
    }
    int32_t I32(uint64_t offset) { return int32_t(U32(offset)); }
    float F32(uint64_t offset)
    {
        const uint32_t bits = U32(offset);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    uint64_t U64(uint64_t offset);
    // `length` bytes at `offset`, or null when they leave the file.
    const uint8_t* Bytes(uint64_t offset, uint64_t length);
    uint8_t* MutableBytes(uint64_t offset, uint64_t length);
    void SetU32(uint64_t offset, uint32_t value);

    // Word `index` of the region (index 0 is the region's first word); it
    // must lie inside the region.
    uint32_t Word(uint64_t index) { return index < words() ? U32(WordOffset(index)) : WordMissing(index); }
    int32_t WordI32(uint64_t index) { return int32_t(Word(index)); }
    float WordF32(uint64_t index);
    uint64_t WordOffset(uint64_t index) const { return begin_ + index * 4; }

    // A count at word `index` of the region whose `item_words` words per item
    // follow it inside the region; 0 and a fault when they do not fit.
    uint32_t WordCount(uint64_t index, uint64_t item_words);

    // The text a string reference names: null for 0; otherwise the reference
    // must point at a character inside STRG with its u32 length just before
    // it and a NUL after `length` characters, all inside STRG.
    const char* Text(uint32_t reference, uint64_t field_offset);
    // The reference held at a file offset, or in word `index` of the region.
    const char* StringAt(uint64_t field_offset) { return Text(U32(field_offset), field_offset); }
    const char* WordString(uint64_t index) { return Text(Word(index), WordOffset(index)); }

    // A record list at a file offset: its count and entries must fit in the
    // region. Entries are record offsets; 0 is an empty slot, any other must
    // lie inside the file.
    RecordList List(uint64_t offset)
    {
        RecordList list;
        if (offset < begin_ || offset >= end_ || end_ - offset < 4) return ListOutside(offset);
        const uint32_t count = U32(offset);
        if (uint64_t(count) > (end_ - offset - 4) / 4) return ListTooLong(offset, count);
        list.count = count;
        list.entries = offset + 4;
        return list;
    }
    uint32_t Entry(const RecordList& list, uint32_t index)
    {
        if (index >= list.count) return EntryMissing(list, index);
        const uint64_t at = list.entries + uint64_t(index) * 4;
        const uint32_t record = U32(at);
        if (record != 0 && record >= file_.size) return EntryOutside(at, record);
        return record;
    }

    // An index read at a file offset that must be -1 (none) or below `limit`
    // (a code id against the code count, for instance).
    int32_t Index(uint64_t offset, int64_t limit, const char* what);

    // Walks a reference chain of `count` references starting at file offset
    // `first`: each reference names the word 4 bytes past it, whose low
    // `distance_bits` bits (sign-extended) give the distance to the next
    // reference. `visit(word_offset, word)` answers the word to store there.
    // The walk stops at `count` steps, at a fault, or when the file's step
    // budget runs out (a chain that loops back on itself).
    template <typename Visit>
    bool WalkReferenceChain(uint64_t first, uint32_t count, int distance_bits, Visit&& visit);  // [for tests]

private:
    bool Fits(uint64_t offset, uint64_t length) const { return offset <= file_.size && length <= file_.size - offset; }
    bool Check(uint64_t offset, uint64_t length, const char* what);
    uint32_t WordMissing(uint64_t index);
    RecordList ListOutside(uint64_t offset);
    RecordList ListTooLong(uint64_t offset, uint32_t count);
    uint32_t EntryMissing(const RecordList& list, uint32_t index);
    uint32_t EntryOutside(uint64_t at, uint32_t record);

    DataFile& file_;
    LoadError& error_;
    uint32_t tag_;
    uint64_t begin_, end_;
};

template <typename Visit>
bool DataReader::WalkReferenceChain(uint64_t first, uint32_t count, int distance_bits, Visit&& visit)
{
    uint64_t reference = first;
    for (uint32_t i = 0; i < count; ++i) {
        if (file_.chain_steps_left == 0)
            return Fail(reference, "reference chain runs on past the number of words in the file");
        --file_.chain_steps_left;
        uint64_t word_offset = reference + 4;
        if (!Check(word_offset, 4, "reference chain")) return false;
        uint32_t word = U32(word_offset);
        int64_t distance = int32_t(word);
        if (distance_bits < 32) {
            uint32_t low = word & ((1u << distance_bits) - 1);
            distance = low;
            if (low & (1u << (distance_bits - 1))) distance -= int64_t(1) << distance_bits;
        }
        SetU32(word_offset, visit(word_offset, word));
        if (i + 1 == count) break;
        int64_t next = int64_t(reference) + distance;
        if (next < 0 || uint64_t(next) >= file_.size)
            return Fail(word_offset, "reference chain leaves the file (distance %lld)", (long long)distance);
        reference = uint64_t(next);
    }
    return ok();
}
