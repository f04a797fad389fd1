// Encoding the generator's outputs (PNG pictures, WAVE sounds) and writing
// them only when their bytes changed, so later build steps can skip work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"

// RGBA, 8 bits a channel, no time stamp: equal canvases give equal bytes.
// `level` is zlib's 0 to 9: pictures only people look at can take a fast one.
std::vector<uint8_t> Png_Encode(const Canvas& canvas, int level = 6);
// False when the bytes are no readable PNG.
bool Png_Decode(const std::vector<uint8_t>& bytes, Canvas& canvas);

// RIFF WAVE, 16-bit PCM, mono.
std::vector<uint8_t> Wav_Encode(const std::vector<int16_t>& samples, int32_t sample_rate);

// The whole file; false when it cannot be read.
bool File_Read(const std::string& path, std::vector<uint8_t>& bytes);
enum class WriteResult { kWritten, kUnchanged, kFailed };
// Creates missing folders; leaves a file with the same bytes untouched.
WriteResult File_WriteIfChanged(const std::string& path, const std::vector<uint8_t>& bytes);
