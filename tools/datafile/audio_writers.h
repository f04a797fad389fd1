// Writers of the sound chunks: SOND (one 36-byte record per sound), AGRP
// (group names) and AUDO (the sounds' file images, each a u32 length and its
// bytes), and the "audiogroup<n>.dat" files that hold the samples of a group
// other than 0 (FORM, then an AUDO chunk with offsets from the file start).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DataFileWriter;

struct SoundSpec {
    std::string name;
    int32_t kind = 101;  // 100 streamed file, 101 WAV, 102 Ogg streamed from memory, 103 Ogg decoded at load
    std::string type = ".wav";
    std::string file_name;
    uint32_t effects = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    int32_t group = 0;
    int32_t audo_index = -1;  // entry in the AUDO list of its group; -1 none
};

void WriteSoundChunk(DataFileWriter& w, const std::vector<SoundSpec>& sounds);
// The same with empty slots (nullopt).
void WriteSoundChunk(DataFileWriter& w, const std::vector<std::optional<SoundSpec>>& sounds);
void WriteAudioGroupChunk(DataFileWriter& w, const std::vector<std::string>& groups);
void WriteAudioChunk(DataFileWriter& w, const std::vector<std::vector<uint8_t>>& entries);
std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::vector<uint8_t>>& entries);

// A file read whole; throws std::runtime_error when it cannot be read.
std::vector<uint8_t> ReadAudioFile(const std::string& path);
