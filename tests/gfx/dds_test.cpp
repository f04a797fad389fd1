// DDS images: every layout the writer makes comes back as it went in (DXT
// within its loss), at sizes that are no multiple of 4 and with mip chains;
// the uncompressed layouts given by bit masks decode exactly; damaged or
// unknown files are refused with a message before anything is allocated;
// texture pages in DDS form reach the recording device as their pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "core/memory/memory.h"
#include "core/system/console.h"
#include "fake_fixture.h"
#include "gfx/images/image_codecs.h"
#include "gfx/images/image_dds.h"
#include "gfx/images/image_libraries.h"
#include "gfx/textures/texture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture of flat 4 x 4 tiles (what DXT keeps almost exactly), alpha by tile.
std::vector<uint32_t> Tiles(int w, int h, bool alpha_steps)
{
    // Colours without alpha; the tile's alpha is put into the top byte below.
    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0xFFFF00, 0x000000};
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Every pixel of a 4 x 4 block gets the same tile number, so a DXT block holds a
            // single colour. Pixel (5, 9) is in tile 1 + 2 * 3 = 7, which takes colour 0, red.
            const int tile = (x / 4) + (y / 4) * 3;
            // Gives 255, 187, 119 and 51 in turn. All are multiples of 17, the steps a 4-bit alpha
            // can hold exactly.
            const uint32_t alpha = alpha_steps ? uint32_t(255 - (tile % 4) * 68) : 255u;
            out[size_t(y) * size_t(w) + size_t(x)] = alpha << 24 | kColours[tile % 7];
        }
    return out;
}

// The largest difference in any one of the four bytes, so that a large error in one channel is not
// averaged away by the others.
int WorstChannel(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int((a >> (c * 8)) & 0xFF) - int((b >> (c * 8)) & 0xFF)));
    return worst;
}

// Decodes on construction and owns the pixels until the end of its scope, so a test may stop at a
// failed ASSERT without leaking them. Pixels is null when the file was refused.
struct Decoded {
    uint32_t* pixels = nullptr;
    int w = -1, h = -1;
    explicit Decoded(const Bytes& file) { pixels = DDS_Decode(file.data(), file.size(), &w, &h); }
    ~Decoded()
    {
        if (pixels) MM_FREE(pixels);
    }
};

TEST(DDS, EveryWrittenLayoutDecodesToItsPicture)
{
    // DXT1 is tried with opaque pictures only; the other forms also carry the alpha steps.
    const struct {
        DDSFormat format;
        const char* name;
        bool alpha_steps;
        int tolerance;  // per channel: 565 colour, DXT3's 4-bit alpha
    } formats[] = {
        {DDSFormat::kDXT1, "DXT1", false, 4},
        {DDSFormat::kDXT3, "DXT3", true, 8},
        {DDSFormat::kDXT5, "DXT5", true, 4},
        {DDSFormat::kARGB, "A8R8G8B8", true, 0},
    };
    // Covers pictures smaller than a block, sides that end inside a block, and a chain where one
    // side reaches 1 first: 13 x 2, 6 x 1, 3 x 1, 1 x 1.
    const struct {
        int w, h;
        bool mipmaps;
    } sizes[] = {{1, 1, false}, {5, 3, false}, {7, 9, true}, {16, 16, true}, {13, 2, true}, {12, 8, false}};
    for (const auto& f : formats)
        for (const auto& s : sizes) {
            // Names the format and size in any failure, as all the combinations run in one test.
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                         (s.mipmaps ? " with mipmaps" : ""));
            const std::vector<uint32_t> picture = Tiles(s.w, s.h, f.alpha_steps);
            const Bytes file = DDS_Encode(picture.data(), s.w, s.h, f.format, s.mipmaps);
            ASSERT_TRUE(Image_IsDDS(file.data(), file.size()));
            Decoded d(file);
            ASSERT_NE(d.pixels, nullptr);
            EXPECT_EQ(d.w, s.w);
            EXPECT_EQ(d.h, s.h);
            int worst = 0;
            // Keeps only the worst pixel, so a bad picture gives one failure and not one for each
            // pixel.
            for (size_t i = 0; i < picture.size(); ++i) worst = std::max(worst, WorstChannel(d.pixels[i], picture[i]));
            EXPECT_LE(worst, f.tolerance);
            // The general entry point knows the form by its first bytes.
            int w = 0, h = 0;
            uint32_t* again = Image_Decode(file.data(), file.size(), &w, &h);
            ASSERT_NE(again, nullptr);
            // Compared with the first decoding and not with the picture, so the bytes must match
            // exactly even for the DXT forms.
            EXPECT_EQ(std::memcmp(again, d.pixels, picture.size() * 4), 0);
            MM_FREE(again);
        }
}

// The header the tests write by hand: size, flags, pixel format, masks.
Bytes Header(uint32_t w, uint32_t h, uint32_t format_flags, uint32_t four_cc, uint32_t bits, uint32_t r, uint32_t g,
             uint32_t b, uint32_t a)
{
    // The 4 bytes of magic and the 124-byte header; pixel data is appended by the caller. Fields
    // not set below stay zero, the mip count among them.
    Bytes out(128, 0);
    // Copies the value in the machine's byte order, which matches the file's on a little-endian
    // machine.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    std::memcpy(out.data(), "DDS ", 4);
    put(4, 124);
    // Marks the caps, height, width and pixel format fields as present.
    put(8, 0x1007);
    // The header stores the height before the width.
    put(12, h);
    put(16, w);
    // The size of the pixel format block itself, which the decoder checks as well as the header
    // size.
    put(76, 32);
    put(80, format_flags);
    put(84, four_cc);
    put(88, bits);
    put(92, r);
    put(96, g);
    put(100, b);
    put(104, a);
    // The caps bit that says the file is a texture.
    put(108, 0x1000);
    return out;
}

// The pixel format flags of the DDS header. They tell the decoder whether to use the masks or the
// four-character code.
constexpr uint32_t kRGB = 0x40, kAlphaPixels = 0x1, kLuminance = 0x20000, kAlphaOnly = 0x2, kFourCC = 0x4;

// Packs the first four characters in memory order, so that writing the number back into a header
// yields the same characters. The string must have at least four.
uint32_t Code(const char* c)
{
    uint32_t v;
    std::memcpy(&v, c, 4);
    return v;
}

TEST(DDS, UncompressedLayoutsByTheirMasksDecodeExactly)
{
    // Narrow channels are widened to the full range. In the A4R4G4B4 case the bytes 0x21, 0x83
    // form 0x8321, and each digit is doubled: alpha 0x88, red 0x33, green 0x22, blue 0x11. A
    // layout without an alpha mask reads as opaque, whatever its spare byte holds. Luminance goes
    // to all three colours, and alpha alone gives black.
    const struct {
        const char* name;
        uint32_t flags, bits, r, g, b, a;
        // In file order, lowest byte first: 0x33, 0x22, 0x11, 0x80 is the word 0x80112233.
        Bytes texels;                  // two pixels
        // Alpha in the top byte, then red, green and blue.
        uint32_t first, second;        // device words
    } cases[] = {
        {"A8R8G8B8", kRGB | kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u,
         {0x33, 0x22, 0x11, 0x80, 0xFF, 0, 0, 0}, 0x80112233u, 0x000000FFu},
        {"X8R8G8B8", kRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, {0x33, 0x22, 0x11, 0x80, 0, 0, 0, 0}, 0xFF112233u, 0xFF000000u},
        {"A8B8G8R8", kRGB | kAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u,
         {0x11, 0x22, 0x33, 0x44, 0, 0, 0xFF, 0xFF}, 0x44112233u, 0xFF0000FFu},
        {"R8G8B8", kRGB, 24, 0xFF0000, 0xFF00, 0xFF, 0, {0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF}, 0xFF112233u, 0xFFFFFFFFu},
        {"R5G6B5", kRGB, 16, 0xF800, 0x07E0, 0x001F, 0, {0x00, 0xF8, 0x1F, 0x00}, 0xFFFF0000u, 0xFF0000FFu},
        {"A1R5G5B5", kRGB | kAlphaPixels, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, {0xE0, 0x83, 0x1F, 0x00}, 0xFF00FF00u,
         0x000000FFu},
        {"A4R4G4B4", kRGB | kAlphaPixels, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, {0x21, 0x83, 0x0F, 0x00}, 0x88332211u,
         0x000000FFu},
        {"L8", kLuminance, 8, 0xFF, 0, 0, 0, {0x40, 0xFF}, 0xFF404040u, 0xFFFFFFFFu},
        {"A8L8", kLuminance | kAlphaPixels, 16, 0xFF, 0, 0, 0xFF00, {0x40, 0x80, 0xFF, 0x00}, 0x80404040u, 0x00FFFFFFu},
        {"A8", kAlphaOnly, 8, 0, 0, 0, 0xFF, {0x00, 0xC0}, 0x00000000u, 0xC0000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Header(2, 1, c.flags, 0, c.bits, c.r, c.g, c.b, c.a);
        // Rows carry no padding: the 24-bit case supplies just 6 bytes for its two pixels.
        file.insert(file.end(), c.texels.begin(), c.texels.end());
        Decoded d(file);
        ASSERT_NE(d.pixels, nullptr);
        EXPECT_EQ(d.pixels[0], c.first) << std::hex << d.pixels[0];
        EXPECT_EQ(d.pixels[1], c.second) << std::hex << d.pixels[1];
    }
}

TEST(DDS, DXTBlocksDecodeAsTheDeviceSamplesThem)
{
    // Colour endpoints red (0xF800) and blue (0x001F); every index 0 picks red.
    const Bytes colour_block = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    // DXT3: explicit 4-bit alphas, all 0x8 (0x88); DXT5: both endpoints 0x40, indices 0.
    const Bytes dxt3_alpha = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
    const Bytes dxt5_alpha = {0x40, 0x40, 0, 0, 0, 0, 0, 0};
    // The alpha block is empty for DXT1, which stores colour only.
    const struct {
        const char* code;
        Bytes alpha;
        uint32_t pixel;
    } cases[] = {
        {"DXT1", {}, 0xFFFF0000u},
        {"DXT2", dxt3_alpha, 0x88FF0000u},  // premultiplied forms read as the plain ones
        {"DXT3", dxt3_alpha, 0x88FF0000u},
        {"DXT4", dxt5_alpha, 0x40FF0000u},
        {"DXT5", dxt5_alpha, 0x40FF0000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // 3 x 2 pixels lie within one 4 x 4 block, so a single block is the whole image and the
        // decoder has to drop the texels outside the picture.
        Bytes file = Header(3, 2, kFourCC, Code(c.code), 0, 0, 0, 0, 0);
        // In the forms with alpha, the 8 alpha bytes come before the 8 colour bytes of the same
        // block.
        file.insert(file.end(), c.alpha.begin(), c.alpha.end());
        file.insert(file.end(), colour_block.begin(), colour_block.end());
        Decoded d(file);
        ASSERT_NE(d.pixels, nullptr);
        // All six pixels are checked, so a wrong row step inside the block would show as well.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(d.pixels[i], c.pixel) << i;
    }
}

// libsquish is opened by the first DXT image: without it (or an entry of it)
// a DXT image is refused with the reason and none is written, while the
// uncompressed layouts, which need no library, read and write as before.
TEST(DDS, WithoutTheBlockLibraryDXTImagesAreRefusedWithTheReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened libsquish yet
    // The checks run in the child process, where a failed one is reported by its exit code: 2 if
    // the DXT1 file decoded, 3 for a wrong message, 4 if DXT5 was written, 5 if the uncompressed
    // picture did not survive. The DXT1 file has its full 8 bytes of block data, so it cannot be
    // refused for being short.
    EXPECT_EXIT(
        {
            SquishLibrary_SetName("libsquish-absent.so.0");
            LineConsole lines;
            ErrorConsole = &lines;
            Bytes dxt1 = Header(4, 4, kFourCC, Code("DXT1"), 0, 0, 0, 0, 0);
            dxt1.resize(dxt1.size() + 8, 0);
            if (Decoded(dxt1).pixels != nullptr) std::exit(2);
            const std::string said = "DDS: its blocks cannot be decoded: cannot load libsquish-absent.so.0 (";
            if (lines.lines.empty() || lines.lines.back().rfind(said, 0) != 0) std::exit(3);
            const std::vector<uint32_t> picture = Tiles(8, 8, true);
            if (!DDS_Encode(picture.data(), 8, 8, DDSFormat::kDXT5, false).empty()) std::exit(4);
            const Bytes argb = DDS_Encode(picture.data(), 8, 8, DDSFormat::kARGB, false);
            const Decoded back(argb);
            if (back.pixels == nullptr || !std::equal(picture.begin(), picture.end(), back.pixels)) std::exit(5);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DDS, DamagedOrUnknownFilesAreRefusedWithAMessage)
{
    const std::vector<uint32_t> picture = Tiles(8, 8, false);
    // Four blocks of 16 bytes after the 128-byte header, 192 bytes in all.
    const Bytes dxt5 = DDS_Encode(picture.data(), 8, 8, DDSFormat::kDXT5, false);
    // The levels are 8, 4, 2 and 1 pixels wide; the last two still take a whole block each. So
    // four levels are the most this size has, and cutting 8 bytes removes exactly the last one.
    const Bytes chain = DDS_Encode(picture.data(), 8, 8, DDSFormat::kDXT1, true);  // 32 + 8 + 8 + 8 bytes
    // Takes the file by value, so each case changes its own copy and calls can be nested to change
    // two fields. The offsets used are those of Header: 12 height, 16 width, 76 format size, 80
    // flags, 84 code, 88 bits, 92 red mask; 28 is the mip count.
    auto with = [](Bytes file, size_t at, uint32_t v) {
        std::memcpy(file.data() + at, &v, 4);
        return file;
    };
    // Shortens a copy and leaves the header as it was, so the header promises more data than is
    // there.
    auto cut = [](Bytes file, size_t size) {
        file.resize(size);
        return file;
    };
    // The size cases separate three limits. 16385 breaks the bound on one side, 16384 x 16384
    // keeps to it but has too many pixels, and 8192 x 8192 passes both and is refused only because
    // its data is missing.
    const struct {
        const char* name;
        Bytes file;
        const char* message;  // the start of the console line
    } cases[] = {
        {"bad magic", with(dxt5, 0, Code("DDX ")), "DDS: not a DDS image"},
        {"only the magic", cut(dxt5, 4), "DDS: the header ends early"},
        {"header cut short", cut(dxt5, 100), "DDS: the header ends early"},
        {"header of the wrong size", with(dxt5, 4, 100), "DDS: bad header"},
        {"pixel format of the wrong size", with(dxt5, 76, 24), "DDS: bad header"},
        {"top level one byte short", cut(dxt5, dxt5.size() - 1), "DDS: the image data ends early"},
        {"no data at all", cut(dxt5, 128), "DDS: the image data ends early"},
        {"mip chain cut short", cut(chain, chain.size() - 8), "DDS: the image data ends early"},
        {"more mip levels than the size has", with(chain, 28, 5), "DDS: 5 mip levels"},
        {"zero width", with(dxt5, 16, 0), "DDS: an image of 0 x 8"},
        {"huge dimensions", with(with(dxt5, 16, 1000000), 12, 1000000), "DDS: an image of 1000000 x 1000000"},
        {"one side past the largest", with(dxt5, 16, 16385), "DDS: an image of 16385 x 8"},
        {"largest sides, more pixels than the bound", with(with(dxt5, 16, 16384), 12, 16384), "DDS: an image of 16384 x 16384"},
        {"largest size with a few bytes", with(with(dxt5, 16, 8192), 12, 8192), "DDS: the image data ends early"},
        {"extended header", with(dxt5, 84, Code("DX10")), "DDS: the pixel format with code"},
        {"unknown block code", with(dxt5, 84, Code("ATI2")), "DDS: the pixel format with code"},
        {"numbered format", with(dxt5, 84, 113), "DDS: the pixel format with code"},
        {"no layout flags", with(dxt5, 80, 0), "DDS: the pixel format (flags"},
        {"twelve bits a pixel", with(with(dxt5, 80, kRGB), 88, 12), "DDS: 12 bits a pixel"},
        {"mask in pieces", with(with(with(dxt5, 80, kRGB), 88, 16), 92, 0x0F0F), "DDS: a channel's bit mask"},
    };
    LineConsole errors;
    // Kept so that the console can be put back after the loop.
    tagIConsole* was = ErrorConsole;
    ErrorConsole = &errors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors.lines.clear();
        // Values no decoder would give, so the checks below show that a refusal leaves the
        // caller's variables untouched.
        int w = -1, h = -1;
        uint32_t* pixels = DDS_Decode(c.file.data(), c.file.size(), &w, &h);
        EXPECT_EQ(pixels, nullptr);
        if (pixels) MM_FREE(pixels);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        // Exactly one line for each refusal; this also guards the indexing below.
        ASSERT_EQ(errors.lines.size(), 1u);
        // Found at position 0 means the line starts with the message; the rest, such as the actual
        // numbers, is free to differ.
        EXPECT_EQ(errors.lines[0].rfind(c.message, 0), 0u) << errors.lines[0];
        EXPECT_EQ(errors.lines[0].back(), '\n');
    }
    // The local console ends with this test, so the global pointer must not keep pointing at it.
    ErrorConsole = was;
}

// Adds nothing to the fixture but a suite name of its own.
class DDSPages : public FakeGraphics {};

// A data file's page in DDS form becomes a texture of its picture on the
// recording device, made at load or on first use.
TEST_F(DDSPages, APageInDDSFormReachesTheDeviceAsItsPicture)
{
    const std::vector<uint32_t> picture = Tiles(6, 5, true);
    for (bool on_demand : {false, true}) {
        SCOPED_TRACE(on_demand ? "on demand" : "at load");
        // Set before the page is created, since it decides when the device texture is made.
        Texture_SetOnDemand(on_demand);
        // The uncompressed form loses nothing, so the texels can be compared for equality. The
        // file also has a mip chain, of which the picture is the top level.
        Bytes file = DDS_Encode(picture.data(), 6, 5, DDSFormat::kARGB, true);
        const int id = GR_Texture_CreateFromPage(file.data(), uint32_t(file.size()));
        CTexture* t = GR_Texture_Get(id);
        ASSERT_NE(t, nullptr);
        // The size is not reported in pixels: the page is 6 x 5, yet both sides read 1.
        EXPECT_EQ(GR_Texture_GetWidth(id), 1.0f);
        EXPECT_EQ(GR_Texture_GetHeight(id), 1.0f);
        // Called in both modes, so the device texture must exist afterwards whichever way it was
        // made.
        Texture_EnsureCreated(t);
        ASSERT_NE(t->device_texture, nullptr);
        int w = 0, h = 0;
        // Reads the size and texels back from the recording device, so the whole path from file to
        // device is checked and not just the decoder.
        const std::vector<uint32_t> texels = FakeDevice::TexturePixels(t->device_texture, &w, &h);
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 5);
        EXPECT_EQ(texels, picture);
        GR_Texture_Free(id);
    }
    // The setting outlives the test, so it is put back to creating at load for those that follow.
    Texture_SetOnDemand(false);
}

}  // namespace
