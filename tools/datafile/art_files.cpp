/*
 * Loads files for the build and checks them, handing each failure to Bad with the caller's
 * `where`. ReadImage reads a file whole and passes its bytes to DecodeImage, which a caller that
 * already holds the bytes can use directly. CheckWave walks a sound's chunks and gives no result:
 * returning at all means the sound fits.
 */
#include "art_files.h"

#include <cstring>

#include "core/memory/memory.h"
#include "gfx/images/image_codecs.h"
#include "input_files.h"
#include "manifest_nodes.h"

std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& where)
{
    std::vector<uint8_t> bytes;
    if (std::string error = ReadInputFile(path, bytes); !error.empty()) Bad(where, error);
    return bytes;
}

Image ReadImage(const std::string& path, const std::string& where)
{
    return DecodeImage(ReadWholeFile(path, where), path, where);
}

Image DecodeImage(const std::vector<uint8_t>& bytes, const std::string& path, const std::string& where)
{
    // The bytes decide the kind of image, not the extension in `path`.
    if (!Image_IsPNG(bytes.data(), bytes.size()) && !Image_IsJPEG(bytes.data(), bytes.size()) &&
        !Image_IsGIF(bytes.data(), bytes.size()))
        Bad(where, path + " is not a PNG image");
    Image image;
    uint32_t* pixels = Image_Decode(bytes.data(), bytes.size(), &image.width, &image.height);
    if (pixels == nullptr) Bad(where, path + " cannot be decoded");
    image.pixels.assign(pixels, pixels + size_t(image.width) * size_t(image.height));
    // The pixels were copied into the image above, so the decoder's buffer is released here.
    MM_FREE(pixels);
    return image;
}

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

void CheckWave(const std::vector<uint8_t>& bytes, const std::string& path, const std::string& where)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        Bad(where, path + " is not a RIFF WAVE file");
    bool format_seen = false, data_seen = false;
    // Chunks follow the 12-byte header, each a 4-byte name, a 4-byte length and a body; fewer than
    // 8 bytes left over end the walk.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t length = Le32(bytes.data() + at + 4);
        // The loop condition keeps at + 8 within the size, so the subtraction cannot wrap.
        if (length > bytes.size() - at - 8) Bad(where, path + ": a chunk runs past the end of the file");
        const uint8_t* body = bytes.data() + at + 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
            // The last field read below, bits, ends at byte 15 of the body.
            if (length < 16) Bad(where, path + ": the format chunk is too short");
            const uint16_t format = Le16(body), channels = Le16(body + 2), bits = Le16(body + 14);
            const uint32_t rate = Le32(body + 4);
            if (format != 1 || channels != 1 || bits != 16 || rate != 44100)
                Bad(where, path + " must hold 16-bit PCM, mono, 44100 Hz (it has format " + std::to_string(format) +
                               ", " + std::to_string(channels) + " channels, " + std::to_string(bits) + " bits, " +
                               std::to_string(rate) + " Hz)");
            format_seen = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            data_seen = true;
        }
        // An odd body is followed by a pad byte: a length of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size_t(length) + (length & 1);
    }
    if (!format_seen || !data_seen) Bad(where, path + " has no format or no data chunk");
}
