// Entries are padded to a four-byte boundary so each length word is aligned.
#include "audio_writers.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "input_files.h"
#include "runner/datafile/data_layout.h"
#include "writer.h"

namespace {

// Shifting out the low byte first gives little-endian output on any host: 0x0102 becomes 02 01 00
// 00.
void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// Overwrites four bytes in place, so they must have been appended before.
void patch_u32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

}  // namespace

void WriteSoundChunk(DataFileWriter& w, const std::vector<SoundSpec>& sounds)
{
    WriteSoundChunk(w, std::vector<std::optional<SoundSpec>>(sounds.begin(), sounds.end()));
}

void WriteSoundChunk(DataFileWriter& w, const std::vector<std::optional<SoundSpec>>& sounds)
{
    w.BeginChunk(tags::SOND);
    DataFileWriter::List list = w.BeginList(uint32_t(sounds.size()));
    for (uint32_t i = 0; i < sounds.size(); ++i) {
        // An empty slot gets no record but keeps its number, so later sounds are still placed at
        // their own index.
        if (!sounds[i]) continue;
        const SoundSpec& s = *sounds[i];
        w.PlaceRecord(list, i);
        // Nine four-byte fields make up the 36-byte record; their order is the file layout.
        w.Str(s.name);
        w.I32(s.kind);
        w.Str(s.type);
        w.Str(s.file_name);
        w.U32(s.effects);
        w.F32(s.volume);
        w.F32(s.pitch);
        w.I32(s.group);
        w.I32(s.audo_index);
    }
    w.EndChunk();
}

void WriteAudioGroupChunk(DataFileWriter& w, const std::vector<std::string>& groups)
{
    w.BeginChunk(tags::AGRP);
    DataFileWriter::List list = w.BeginList(uint32_t(groups.size()));
    for (uint32_t i = 0; i < groups.size(); ++i) {
        w.PlaceRecord(list, i);
        w.Str(groups[i]);
    }
    w.EndChunk();
}

void WriteAudioChunk(DataFileWriter& w, const std::vector<std::vector<uint8_t>>& entries)
{
    w.BeginChunk(tags::AUDO);
    DataFileWriter::List list = w.BeginList(uint32_t(entries.size()));
    for (uint32_t i = 0; i < entries.size(); ++i) {
        while (w.Position() % 4 != 0) w.U8(0);
        // Placed after the padding, so the list entry refers to the length word itself and not to
        // the zeros before it.
        w.PlaceRecord(list, i);
        w.U32(uint32_t(entries[i].size()));
        w.Bytes(entries[i].data(), entries[i].size());
    }
    while (w.Position() % 4 != 0) w.U8(0);
    w.EndChunk();
}

// Sizes and offsets are unknown at first, so zeros are reserved and patched once the data is in.
// One entry of 5 bytes: its slot is at 20, its length word at 24, its data ends at 33 and padding
// brings the file to 36.
std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint8_t> out;
    put_u32(out, tags::FORM);
    put_u32(out, 0);  // patched
    put_u32(out, tags::AUDO);
    put_u32(out, 0);  // patched
    put_u32(out, uint32_t(entries.size()));
    const size_t slots = out.size();
    for (size_t i = 0; i < entries.size(); ++i) put_u32(out, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        while (out.size() % 4 != 0) out.push_back(0);
        patch_u32(out, slots + 4 * i, uint32_t(out.size()));
        // The length is the entry's own size, without the zeros that may follow it.
        put_u32(out, uint32_t(entries[i].size()));
        out.insert(out.end(), entries[i].begin(), entries[i].end());
    }
    while (out.size() % 4 != 0) out.push_back(0);
    // Each size leaves out its own tag and size word and all before them. The 36-byte example
    // gives 28 here and 20 for the inner chunk, both counting the final padding.
    patch_u32(out, 4, uint32_t(out.size() - 8));
    patch_u32(out, 12, uint32_t(out.size() - 16));
    return out;
}

std::vector<uint8_t> ReadAudioFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // ReadInputFile reports failure through its returned text, and an empty string means success.
    if (std::string error = ReadInputFile(path, bytes); !error.empty())
        throw std::runtime_error("cannot read sound file: " + error);
    return bytes;
}
