// Files the build reads beside the manifest and in the art folder: images
// decoded to pixels, files read whole, and the check of a sound file's
// format. Failures throw std::runtime_error naming the manifest value
// (`where`) and the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input_files.h"
#include "texture_packer.h"

std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& where);
// A PNG, JPEG or GIF image: read from `path`, or its bytes already read.
Image ReadImage(const std::string& path, const std::string& where);
Image DecodeImage(const std::vector<uint8_t>& bytes, const std::string& path, const std::string& where);
// A RIFF WAVE file of 16-bit PCM samples, one channel at 44100 Hz.
void CheckWave(const std::vector<uint8_t>& bytes, const std::string& path, const std::string& where);
