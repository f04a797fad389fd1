// Every read checks its range against the file (or the region) before
// touching memory; the first fault wins so the message names the root cause.
#include "runner/datafile/data_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/memory/size_limits.h"
#include "runner/datafile/data_layout.h"

void ChunkTag_Text(uint32_t tag, char out[5])
{
    for (int i = 0; i < 4; ++i) {
        // Shifts of 0, 8, 16 and 24 take the letters out lowest byte first, which is their order
        // in the file.
        char c = char((tag >> (8 * i)) & 0xFF);
        out[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    out[4] = '\0';
}

std::string LoadError_Text(const LoadError& error)
{
    std::string text = "Failed to load the game: ";
    text += error.what;
    char where[64];
    // A tag of 0 means no chunk, so only the offset is shown; when that is 0 as well, no place is
    // added.
    if (error.tag != 0) {
        char tag[5];
        ChunkTag_Text(error.tag, tag);
        std::snprintf(where, sizeof where, " (chunk %s, offset %llu)", tag, (unsigned long long)error.offset);
    } else if (error.offset != 0) {
        std::snprintf(where, sizeof where, " (offset %llu)", (unsigned long long)error.offset);
    } else {
        where[0] = '\0';
    }
    return text + where;
}

DataReader::DataReader(DataFile& file, LoadError& error, uint32_t tag, uint64_t begin, uint64_t end)
    : file_(file), error_(error), tag_(tag), begin_(begin), end_(end)
{
    // A region that does not lie in the file is treated as empty.
    if (begin_ > file_.size) begin_ = file_.size;
    // begin_ is clamped first because this line compares against it. An end past the file empties
    // the region instead of cutting it: in a 100-byte file, 90 to 120 becomes 90 to 90.
    if (end_ > file_.size || end_ < begin_) end_ = begin_;
}

// Covers the whole file with tag 0, so its faults name an offset but no chunk.
DataReader::DataReader(DataFile& file, LoadError& error) : DataReader(file, error, 0, 0, file.size) {}

// Returns false in every case so that a check can end in "return Fail(...)". Once a fault is
// recorded, later ones leave it untouched; a message too long for the buffer is cut.
bool DataReader::Fail(uint64_t offset, const char* format, ...)
{
    if (error_.failed) return false;
    error_.failed = true;
    error_.tag = tag_;
    error_.offset = offset;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_.what, sizeof error_.what, format, args);
    va_end(args);
    return false;
}

bool DataReader::ChargeDecoded(uint64_t offset, uint64_t bytes, const char* what)
{
    const uint64_t budget = uint64_t(SIZE_MAX_DECODED_ASSETS);
    // Compares with what is left of the budget instead of adding, so a huge size cannot wrap. With
    // a budget of 100 and 80 used, 30 more fails because 80 > 70. A refused size is not charged.
    if (bytes <= budget && file_.decoded_bytes <= budget - bytes) {
        file_.decoded_bytes += bytes;
        return true;
    }
    return Fail(offset, "%s decodes to %llu bytes, which with the %llu before it passes the budget of %llu bytes for "
                "the texture pages and sounds of one file",
                what, (unsigned long long)bytes, (unsigned long long)file_.decoded_bytes, (unsigned long long)budget);
}

bool DataReader::Check(uint64_t offset, uint64_t length, const char* what)
{
    if (Fits(offset, length)) return true;
    return Fail(offset, "%s of %llu bytes at offset %llu lies outside the file (%llu bytes)", what,
                (unsigned long long)length, (unsigned long long)offset, (unsigned long long)file_.size);
}

uint16_t DataReader::U16(uint64_t offset)
{
    // A failed read yields 0, so callers can go on and test for the fault later. The copy goes
    // through memcpy because the offset need not be aligned.
    uint16_t value = 0;
    if (Check(offset, 2, "read")) std::memcpy(&value, file_.bytes + offset, 2);
    return value;
}

uint64_t DataReader::U64(uint64_t offset)
{
    uint64_t value = 0;
    if (Check(offset, 8, "read")) std::memcpy(&value, file_.bytes + offset, 8);
    return value;
}

// Points into the file's own bytes, so the result is valid only as long as they are; null after a
// fault.
const uint8_t* DataReader::Bytes(uint64_t offset, uint64_t length)
{
    return Check(offset, length, "block") ? file_.bytes + offset : nullptr;
}

uint8_t* DataReader::MutableBytes(uint64_t offset, uint64_t length)
{
    return Check(offset, length, "block") ? file_.bytes + offset : nullptr;
}

void DataReader::SetU32(uint64_t offset, uint32_t value)
{
    // A write that fails the check leaves the bytes unchanged.
    if (Check(offset, 4, "write")) std::memcpy(file_.bytes + offset, &value, 4);
}

uint32_t DataReader::WordMissing(uint64_t index)
{
    Fail(WordOffset(index), "word %llu is needed but the chunk has only %llu bytes", (unsigned long long)index,
         (unsigned long long)length());
    return 0;
}

float DataReader::WordF32(uint64_t index)
{
    uint32_t bits = Word(index);
    float value;
    // Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0.
    std::memcpy(&value, &bits, 4);
    return value;
}

uint32_t DataReader::WordCount(uint64_t index, uint64_t item_words)
{
    uint32_t count = Word(index);
    // Stops before the subtraction below, which would wrap for an index past the last word.
    if (!ok()) return 0;
    uint64_t left = words() - index - 1;
    // Bounds a count before anyone loops over it or allocates for it. With 10 words and the count
    // at index 1, 8 words follow; items of 3 words allow 2, so a count of 3 is refused. An item
    // size of 0 skips the test.
    if (item_words != 0 && uint64_t(count) > left / item_words) {
        Fail(WordOffset(index), "count %u needs %llu words but only %llu follow in the chunk", count,
             (unsigned long long)(uint64_t(count) * item_words), (unsigned long long)left);
        return 0;
    }
    return count;
}

const char* DataReader::Text(uint32_t reference, uint64_t field_offset)
{
    // Reference 0 gives null without a fault, so null alone does not mean failure. Faults are
    // reported at field_offset, the place that holds the reference, not at the string.
    if (reference == 0) return nullptr;
    uint64_t begin = file_.strings_begin, end = file_.strings_end;
    // The lower bound leaves room for the length word in front of the text, so reading it stays
    // inside STRG.
    if (reference < begin + kStringLengthSize || reference >= end) {
        Fail(field_offset, "string reference %u lies outside STRG", reference);
        return nullptr;
    }
    uint32_t length;
    std::memcpy(&length, file_.bytes + reference - kStringLengthSize, 4);
    // The length is tested first so that the NUL is looked up only inside STRG. With a reference
    // of 100 and an end of 110, length 9 puts the NUL at 109 and passes; length 10 is refused.
    if (uint64_t(length) >= end - reference || file_.bytes[reference + length] != '\0') {
        Fail(field_offset, "string reference %u: text of length %u is not NUL-terminated inside STRG", reference,
             length);
        return nullptr;
    }
    return reinterpret_cast<const char*>(file_.bytes + reference);
}

RecordList DataReader::ListOutside(uint64_t offset)
{
    Fail(offset, "record list at offset %llu lies outside the chunk", (unsigned long long)offset);
    return RecordList();
}

RecordList DataReader::ListTooLong(uint64_t offset, uint32_t count)
{
    // The 4 is the count word itself, which must already be known to lie in the region, or the
    // subtraction would wrap.
    Fail(offset, "record list count %u does not fit in the chunk (%llu bytes left)", count,
         (unsigned long long)(end_ - offset - 4));
    return RecordList();
}

// Reported at the start of the entries, since an index past the count has no entry of its own to
// point at.
uint32_t DataReader::EntryMissing(const RecordList& list, uint32_t index)
{
    Fail(list.entries, "record %u asked of a list of %u", index, list.count);
    return 0;
}

uint32_t DataReader::EntryOutside(uint64_t at, uint32_t record)
{
    Fail(at, "record offset %u lies outside the file (%llu bytes)", record, (unsigned long long)file_.size);
    return 0;
}

// Accepts -1 and 0 up to limit - 1: with a limit of 5, both -2 and 5 fail. A stored -1 and a
// failure return the same value, so only ok() tells them apart.
int32_t DataReader::Index(uint64_t offset, int64_t limit, const char* what)
{
    int32_t value = I32(offset);
    if (!ok()) return -1;
    if (value < -1 || int64_t(value) >= limit) {
        Fail(offset, "%s %d is out of range (0 to %lld, or -1)", what, value, (long long)(limit - 1));
        return -1;
    }
    return value;
}
