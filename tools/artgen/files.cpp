/*
 * Turns pictures into PNG bytes and back, turns samples into WAVE bytes, and puts bytes on disk
 * only where they differ from what is there. The encoders and Png_Decode work purely in memory,
 * while the two file functions know nothing of formats, so an encoder's result can go straight to
 * File_WriteIfChanged, which reads the old file through File_Read to compare. Nothing is kept
 * between calls. Failure shows as an empty vector from Png_Encode, as false, or as kFailed.
 */
#include "files.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// libpng hands over the output in pieces; the pointer is the vector that Png_Encode registered.
void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Needed because libpng's default flush would treat the vector pointer as a FILE.
void NoFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> Png_Encode(const Canvas& canvas, int level)
{
    static_assert(sizeof(Rgba) == 4, "canvas pixels are packed RGBA");
    std::vector<uint8_t> out;
    if (canvas.width <= 0 || canvas.height <= 0) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so the clean-up here serves the calls
    // below too. Returning a new empty vector drops any partly written bytes.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_compression_level(png, std::clamp(level, 0, 9));
    if (level <= 1) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // choosing filters costs more than it saves here
    png_set_IHDR(png, info, png_uint_32(canvas.width), png_uint_32(canvas.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < canvas.height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(&canvas.pixels[size_t(y) * size_t(canvas.width)]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool Png_Decode(const std::vector<uint8_t>& bytes, Canvas& canvas)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    // Set after the header is read, which fills in the file's own format; this asks for RGBA
    // whatever the file holds.
    image.format = PNG_FORMAT_RGBA;
    Canvas c(int(image.width), int(image.height));
    if (!png_image_finish_read(&image, nullptr, c.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The caller's canvas changes only once decoding has succeeded.
    canvas = std::move(c);
    return true;
}

std::vector<uint8_t> Wav_Encode(const std::vector<int16_t>& samples, int32_t sample_rate)
{
    const uint32_t data_size = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + data_size);
    auto tag = [&](const char* t) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(t[k]));
    };
    // Shifting writes the low byte first on any machine, as WAVE requires.
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    tag("RIFF");
    // Counts what follows this field: the 44 header bytes less 8, plus the data. Three samples
    // give 42 in a file of 50 bytes.
    u32(36 + data_size);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(uint32_t(sample_rate));
    u32(uint32_t(sample_rate) * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(data_size);
    for (int16_t s : samples) u16(uint16_t(s));
    return out;
}

bool File_Read(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

WriteResult File_WriteIfChanged(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> old;
    // An old file that is missing or unreadable counts as changed.
    if (File_Read(path, old) && old == bytes) return WriteResult::kUnchanged;
    std::error_code ec;
    const std::filesystem::path p(path);
    // The error code is not checked; a missing folder shows up when the temporary file fails to
    // open.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    // Written beside and renamed, so a reader never sees half a file.
    const std::string temp = path + ".tmp";
    {
        // The enclosing block closes the stream before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return WriteResult::kFailed;
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return WriteResult::kFailed;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return WriteResult::kFailed;
    }
    return WriteResult::kWritten;
}
