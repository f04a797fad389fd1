// Strings are interned as they are referenced; their references are patched
// once STRG has given each text its place. Chunk order is checked against the
// runner's own rules as each chunk begins.
#include "writer.h"

#include <cstring>
#include <stdexcept>

#include "runner/datafile/data_layout.h"

namespace {

std::string TagName(uint32_t tag)
{
    char text[5];
    ChunkTag_Text(tag, text);
    return text;
}

}  // namespace

// The four characters are copied into a buffer with a terminating zero because ChunkTag takes an
// array, while the view need not be terminated.
uint32_t TagFromText(std::string_view text)
{
    if (text.size() != 4) throw std::invalid_argument("a chunk tag has four letters: '" + std::string(text) + "'");
    char name[5] = {text[0], text[1], text[2], text[3], 0};
    return ChunkTag(name);
}

// Writes the eight bytes of the FORM header, so the first chunk starts at offset 8. No chunk can
// therefore start at offset 0, which lets open_chunk_ use 0 for "none open".
DataFileWriter::DataFileWriter()
{
    U32(tags::FORM);
    U32(0);  // the length, set by Finish
}

bool DataFileWriter::Written(uint32_t tag) const
{
    for (uint32_t t : written_)
        if (t == tag) return true;
    return false;
}

void DataFileWriter::BeginChunk(uint32_t tag)
{
    if (open_chunk_ != 0) throw std::logic_error("chunk " + TagName(tag) + " begun inside another chunk");
    if (IsHeaderTag(tag) && !written_.empty())
        throw std::logic_error("the header chunk " + TagName(tag) + " must be the first chunk");
    // A rule is tested only when its first chunk begins, and fails if the later one is already
    // written. A chunk that is left out breaks no rule.
    for (const ChunkOrderRule& rule : kChunkOrderRules)
        if (tag == rule.first && Written(rule.then))
            throw std::logic_error("chunk " + TagName(tag) + " must come before " + TagName(rule.then));
    if (tag == tags::STRG && strings_written_) throw std::logic_error("a second STRG chunk");
    open_chunk_ = Position();
    U32(tag);
    U32(0);
    written_.push_back(tag);
}

void DataFileWriter::EndChunk()
{
    if (open_chunk_ == 0) throw std::logic_error("no chunk is open");
    // The length covers the data alone, without the tag and the length field. A chunk begun at 8
    // and ended at position 28 gets 28 - 8 - 8 = 12, patched in at offset 12.
    uint64_t length = uint64_t(Position()) - open_chunk_ - 8;
    if (length > UINT32_MAX) throw std::length_error("chunk longer than 4 GiB");
    Patch(open_chunk_ + 4, uint32_t(length));
    open_chunk_ = 0;
}

void DataFileWriter::EmptyChunk(uint32_t tag)
{
    BeginChunk(tag);
    EndChunk();
}

void DataFileWriter::RawChunk(uint32_t tag, const std::vector<uint8_t>& data)
{
    BeginChunk(tag);
    Bytes(data.data(), data.size());
    EndChunk();
}

void DataFileWriter::U8(uint8_t value) { bytes_.push_back(value); }

// The value's bytes are copied as they lie in memory, so the file takes the byte order of the
// machine that writes it.
void DataFileWriter::U16(uint16_t value) { Bytes(&value, 2); }

void DataFileWriter::U32(uint32_t value) { Bytes(&value, 4); }

void DataFileWriter::F32(float value) { Bytes(&value, 4); }

void DataFileWriter::Bytes(const void* data, size_t length)
{
    if (length == 0) return;
    if (bytes_.size() + length > UINT32_MAX) throw std::length_error("data file larger than 4 GiB");
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + length);
}

// Equal texts share one id, handed out in order of first use, which is also the text's slot in the
// STRG list. After STRG is written even a known text is refused, since that check precedes the
// lookup.
uint32_t DataFileWriter::StringIndex(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos) throw std::invalid_argument("a text holds a NUL character");
    if (strings_written_)
        throw std::logic_error("text \"" + std::string(text) + "\" referenced after the STRG chunk was written");
    auto found = string_ids_.find(text);
    if (found != string_ids_.end()) return found->second;
    const uint32_t id = uint32_t(strings_.size());
    strings_.emplace_back(text);
    string_ids_.emplace(std::string(text), id);
    return id;
}

void DataFileWriter::Str(std::string_view text)
{
    const uint32_t id = StringIndex(text);
    // The position is taken before the placeholder is written, so the fixup names the
    // placeholder's own four bytes.
    string_fixups_.emplace_back(Position(), id);
    U32(0);
}

uint32_t DataFileWriter::Reserve()
{
    uint32_t at = Position();
    U32(0);
    return at;
}

void DataFileWriter::Patch(uint32_t at, uint32_t value)
{
    // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap round and
    // pass.
    if (uint64_t(at) + 4 > bytes_.size()) throw std::out_of_range("patch outside the file");
    std::memcpy(bytes_.data() + at, &value, 4);
}

DataFileWriter::List DataFileWriter::BeginList(uint32_t count)
{
    U32(count);
    List list;
    list.slots = Position();
    list.count = count;
    for (uint32_t i = 0; i < count; ++i) U32(0);
    return list;
}

// Slots hold offsets from the start of the file, so this must be called just before the record's
// first byte is written.
void DataFileWriter::PlaceRecord(const List& list, uint32_t index)
{
    if (index >= list.count) throw std::out_of_range("record slot outside its list");
    Patch(list.slots + index * 4, Position());
}

void DataFileWriter::WriteStrings()
{
    BeginChunk(tags::STRG);
    // Set only after BeginChunk, which refuses STRG once the flag is up. From here StringIndex
    // throws, so the pool cannot grow while it is written.
    strings_written_ = true;
    List list = BeginList(uint32_t(strings_.size()));
    string_refs_.resize(strings_.size());
    for (uint32_t i = 0; i < strings_.size(); ++i) {
        PlaceRecord(list, i);
        U32(uint32_t(strings_[i].size()));
        // A reference points at the first character, whereas the list slot points at the length
        // before it. For "Hi" placed at 100, the slot holds 100, the reference is 104 and the
        // closing zero lies at 106.
        string_refs_[i] = Position();
        Bytes(strings_[i].data(), strings_[i].size());
        U8(0);
    }
    // Keeps the chunks after STRG on 4-byte boundaries.
    while (Position() % 4 != 0) U8(0);
    // The padding comes before the end of the chunk and so counts in its length.
    EndChunk();
}

std::vector<uint8_t> DataFileWriter::Finish()
{
    if (open_chunk_ != 0) throw std::logic_error("the last chunk was not ended");
    if (!string_fixups_.empty() && !strings_written_) throw std::logic_error("texts are referenced but no STRG chunk was written");
    // Each id has a reference here, because no text can be added after WriteStrings filled
    // string_refs_.
    for (auto [at, id] : string_fixups_) Patch(at, string_refs_[id]);
    Patch(4, Position() - 8);
    return bytes_;
}
