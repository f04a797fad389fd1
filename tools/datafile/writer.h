// Writes a game data file chunk by chunk with the layouts the runner reads:
// the FORM container, tagged chunks with u32 lengths, string references into
// the STRG pool (written when WriteStrings is called), record lists whose
// empty slots stay 0, and the chunk order the runner requires. Misuse (a
// chunk out of order, a string referenced after STRG, an unclosed chunk)
// throws std::logic_error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class DataFileWriter {
public:
    DataFileWriter();

    void BeginChunk(uint32_t tag);
    void EndChunk();
    void EmptyChunk(uint32_t tag);
    // A chunk whose data is given whole (no order check beyond the usual).
    void RawChunk(uint32_t tag, const std::vector<uint8_t>& data);

    // File offset of the next byte written.
    uint32_t Position() const { return uint32_t(bytes_.size()); }

    void U8(uint8_t value);
    void U16(uint16_t value);
    void I16(int16_t value) { U16(uint16_t(value)); }
    void U32(uint32_t value);
    void I32(int32_t value) { U32(uint32_t(value)); }
    void F32(float value);
    void Bytes(const void* data, size_t length);

    // A string reference to `text` (fixed up when STRG is written).
    void Str(std::string_view text);
    void NoStr() { U32(0); }
    // The STRG index of `text` (entry of the string list), added when new.
    uint32_t StringIndex(std::string_view text);

    // A u32 placeholder to patch later; answers its offset.
    uint32_t Reserve();
    void Patch(uint32_t at, uint32_t value);

    // A record list of `count` slots, all empty until PlaceRecord points slot
    // `index` at the current position.
    struct List {
        uint32_t slots = 0;  // offset of slot 0
        uint32_t count = 0;
    };
    List BeginList(uint32_t count);
    void PlaceRecord(const List& list, uint32_t index);

    // The STRG chunk holding every text referenced so far.
    void WriteStrings();

    // The finished file. Every referenced text must be in STRG.
    std::vector<uint8_t> Finish();

    bool Written(uint32_t tag) const;

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> written_;      // tags of the chunks so far
    uint32_t open_chunk_ = 0;            // offset of the open chunk's header, 0 when none
    std::map<std::string, uint32_t, std::less<>> string_ids_;
    std::vector<std::string> strings_;   // in id order
    std::vector<std::pair<uint32_t, uint32_t>> string_fixups_;  // (offset, string id)
    std::vector<uint32_t> string_refs_;  // reference of each string id once STRG is written
    bool strings_written_ = false;
};

// The tag text of a four-letter name; throws when it is not four letters.
uint32_t TagFromText(std::string_view text);
