// The image decoders on images made here with the libraries' own writers,
// then damaged: every decoder refuses bad data with a message and never reads
// past its end (the sanitizer build watches that). Also BMP loading and the
// CBitmap32 editing operations.
#include <gif_lib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../support/child_process.h"
#include "../support/hostile_files.h"
#include "../support/line_console.h"
#include "../support/cpu_reference.h"
#include "core/system/console.h"
#include "gfx/images/image_dds.h"
#include "core/memory/memory.h"
#include "gfx/images/bitmap.h"
#include "gfx/images/image_codecs.h"
#include "gfx/images/image_libraries.h"
#include "gfx/textures/texture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A libpng writer appending to `out`.
png_structp StartPNGWrite(Bytes* out, png_infop* info)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    *info = png_create_info_struct(png);
    png_set_write_fn(
        png, out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    return png;
}

// A PNG of any colour type and depth, written by libpng; rows given as packed bytes.
Bytes MakePNG(int w, int h, int colour_type, int depth, const Bytes& rows, const std::vector<png_color>& palette = {},
              const Bytes& trns = {})
{
    Bytes out;
    png_infop info = nullptr;
    png_structp png = StartPNGWrite(&out, &info);
    png_set_IHDR(png, info, w, h, depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), (int)palette.size());
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), (int)trns.size(), nullptr);
    png_write_info(png, info);
    const size_t stride = rows.size() / h;
    for (int y = 0; y < h; ++y) png_write_row(png, rows.data() + stride * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// scans: a progressive scan script, or none for the sequential default.
Bytes MakeJPEG(int w, int h, int components, const std::vector<jpeg_scan_info>& scans = {})
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    if (!scans.empty()) {
        c.scan_info = scans.data();
        c.num_scans = int(scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row((size_t)w * components);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * components; ++x) row[(size_t)x] = components == 1 ? 128 : (x % 3 == 0 ? 200 : 20);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(mem, mem + size);
    free(mem);
    return out;
}

// A giflib writer appending to `out`.
GifFileType* StartGIFWrite(Bytes* out)
{
    int error = 0;
    return EGifOpen(out, [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), data, data + n);
        return n;
    }, &error);
}

// A 4 x 2 GIF with a 8-colour map; index 5 is transparent when asked.
Bytes MakeGIF(bool transparent_5)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = StartGIFWrite(&out);
    GifColorType colours[8];
    for (int i = 0; i < 8; ++i) colours[i] = GifColorType{(GifByteType)(i * 30), (GifByteType)(i * 20), (GifByteType)(i * 10)};
    ColorMapObject* map = GifMakeMapObject(8, colours);
    EGifPutScreenDesc(gif, 4, 2, 3, 0, map);
    if (transparent_5) {
        GifByteType ext[4] = {1, 0, 0, 5};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(gif, 0, 0, 4, 2, false, nullptr);
    GifPixelType line0[4] = {0, 1, 5, 7}, line1[4] = {5, 5, 2, 3};
    EGifPutLine(gif, line0, 4);
    EGifPutLine(gif, line1, 4);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A GIF of one image of iw x ih at (0, 0) on a sw x sh screen with a
// 4-colour map; `index(n, x)` gives pixel x of the n-th line written (an
// interlaced image writes its rows in pass order).
template <typename Index>
Bytes MakeGIFImage(int sw, int sh, int iw, int ih, bool interlace, Index index)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = StartGIFWrite(&out);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, sw, sh, 2, 0, map);
    EGifPutImageDesc(gif, 0, 0, iw, ih, interlace, nullptr);
    std::vector<GifPixelType> line((size_t)iw);
    for (int n = 0; n < ih; ++n) {
        for (int x = 0; x < iw; ++x) line[(size_t)x] = index(n, x);
        EGifPutLine(gif, line.data(), iw);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

class Codecs : public ::testing::Test {
protected:
    void TearDown() override
    {
        PNG_FreeImage();
        Texture_Reset();
    }
};

TEST_F(Codecs, PNGColourTypesDecodeToDeviceWords)
{
    // RGBA keeps its alpha; RGB, grey and palette get alpha 255; grey and
    // 16-bit and 1-bit images come out as 8-bit channels.
    const Bytes rgba = MakePNG(2, 1, PNG_COLOR_TYPE_RGBA, 8, {10, 20, 30, 40, 50, 60, 70, 255});
    int w = 0, h = 0;
    const uint32_t* p = PNG_LoadImage(rgba.data(), rgba.size(), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(p[0], 0x280A141Eu);
    EXPECT_EQ(p[1], 0xFF323C46u);
    PNG_FreeImage();

    struct Case {
        const char* what;
        Bytes png;
        uint32_t first, second;
    };
    const Case cases[] = {
        {"grey 8", MakePNG(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x40, 0xC0}), 0xFF404040u, 0xFFC0C0C0u},
        {"grey 1", MakePNG(2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x80}), 0xFFFFFFFFu, 0xFF000000u},
        {"rgb 16", MakePNG(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0, 0, 0, 0, 0, 0}),
         0xFF123456u, 0},
        {"palette with transparency", MakePNG(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{1, 2, 3}, {4, 5, 6}}, {0}),
         0x00010203u, 0xFF040506u},
    };
    for (const Case& c : cases) {
        const uint32_t* q = PNG_LoadImage(c.png.data(), c.png.size(), &w, &h, false);
        ASSERT_NE(q, nullptr) << c.what;
        EXPECT_EQ(q[0], c.first) << c.what;
        if (w > 1) {
            EXPECT_EQ(q[1], c.second) << c.what;
        }
        PNG_FreeImage();
    }
}

TEST_F(Codecs, DamagedPNGIsRefusedWithoutReadingPastItsEnd)
{
    Bytes rows(64 * 64 * 4, 0x7F);
    const Bytes good = MakePNG(64, 64, PNG_COLOR_TYPE_RGBA, 8, rows);
    int w = 0, h = 0;
    for (size_t cut : {size_t(4), size_t(20), size_t(40), good.size() / 2, good.size() - 13}) {
        // A copy of exactly `cut` bytes, so that the sanitizer sees any read past it.
        std::vector<uint8_t> part(good.begin(), good.begin() + (long)cut);
        EXPECT_EQ(PNG_LoadImage(part.data(), part.size(), &w, &h, false), nullptr) << cut;
        EXPECT_EQ(w, -1);
        EXPECT_FALSE(PNG_GetSize(part.data(), part.size(), &w, &h, false) && cut < 33) << cut;
    }
    // A header claiming a huge image in a small file is refused before any allocation.
    Bytes huge = MakePNG(1, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4});
    const uint8_t side[4] = {0, 0, 0x3F, 0xFF};  // 16383
    std::memcpy(huge.data() + 16, side, 4);
    std::memcpy(huge.data() + 20, side, 4);
    const uint32_t crc = (uint32_t)crc32(crc32(0, nullptr, 0), huge.data() + 12, 17);
    const uint8_t crc_bytes[4] = {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc};
    std::memcpy(huge.data() + 29, crc_bytes, 4);
    EXPECT_EQ(PNG_LoadImage(huge.data(), huge.size(), &w, &h, false), nullptr);
    const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_EQ(PNG_LoadImage(text.data(), text.size(), &w, &h, false), nullptr);
}

TEST_F(Codecs, PNGSizeAndTextureScale)
{
    const Bytes png = MakePNG(4, 4, PNG_COLOR_TYPE_RGBA, 8, Bytes(64, 0xFF));
    int w = 0, h = 0;
    ASSERT_TRUE(PNG_GetSize(png.data(), png.size(), &w, &h, false));
    EXPECT_EQ(w, 4);
    Texture_SetScale(2);
    ASSERT_NE(PNG_LoadImage(png.data(), png.size(), &w, &h, true), nullptr);
    EXPECT_EQ(w, 1);  // held as 2 x 2, reported divided by the scale
    PNG_FreeImage();
    const uint32_t src[4] = {0x04040404u, 0x08080808u, 0x0C0C0C0Cu, 0x01010101u};
    uint32_t dst[1];
    PNG_Downscale2x(1, 1, dst, 2, 2, src);
    EXPECT_EQ(dst[0], 0x06060606u);  // (4 + 8 + 12 + 1) / 4 truncated
}

TEST_F(Codecs, PNGWriterRoundTrip)
{
    const uint8_t rgba[8] = {1, 2, 3, 4, 250, 251, 252, 253};
    uint8_t* out = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(rgba, 2, 1, &out, &size));
    int w = 0, h = 0;
    const uint32_t* p = PNG_LoadImage(out, size, &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0x04010203u);
    EXPECT_EQ(p[1], 0xFDFAFBFCu);
    MM_FREE(out);
}

TEST_F(Codecs, JPEGDecodesAndDamagedDataEndsCleanly)
{
    const Bytes grey = MakeJPEG(16, 8, 1), rgb = MakeJPEG(16, 8, 3);
    int w = 0, h = 0;
    uint32_t* p = JPEG_Decode(grey.data(), grey.size(), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(p[0], 0xFF808080u);
    MM_FREE(p);
    p = JPEG_Decode(rgb.data(), rgb.size(), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0] >> 24, 0xFFu);
    EXPECT_NEAR((int)((p[0] >> 16) & 255), 200, 4);
    MM_FREE(p);
    for (size_t cut : {size_t(3), size_t(30), rgb.size() / 2}) {
        std::vector<uint8_t> part(rgb.begin(), rgb.begin() + (long)cut);
        uint32_t* q = JPEG_Decode(part.data(), part.size(), &w, &h);
        if (q) MM_FREE(q);  // a truncated scan may still give a (grey-filled) image
    }
    Bytes junk = rgb;
    for (size_t i = 20; i < junk.size(); i += 7) junk[i] ^= 0x5A;
    if (uint32_t* q = JPEG_Decode(junk.data(), junk.size(), &w, &h)) MM_FREE(q);
}

TEST_F(Codecs, GIFTransparencyAndDamage)
{
    const Bytes gif = MakeGIF(true);
    int w = 0, h = 0;
    uint32_t* p = GIF_Decode(gif.data(), gif.size(), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(p[0], 0xFF000000u);
    EXPECT_EQ(p[1], 0xFF1E140Au);
    EXPECT_EQ(p[2] >> 24, 0u);  // index 5
    EXPECT_EQ(p[4] >> 24, 0u);
    EXPECT_EQ(p[6], 0xFF3C2814u);
    MM_FREE(p);
    const Bytes opaque = MakeGIF(false);
    p = GIF_Decode(opaque.data(), opaque.size(), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[2] >> 24, 0xFFu);
    MM_FREE(p);
    for (size_t cut = 6; cut < gif.size(); cut += 5) {
        std::vector<uint8_t> part(gif.begin(), gif.begin() + (long)cut);
        if (uint32_t* q = GIF_Decode(part.data(), part.size(), &w, &h)) MM_FREE(q);
    }
}

TEST_F(Codecs, GIFInterlacedRowsLandInPlace)
{
    // Rows written in pass order 0, 4, 2, 1, 3 carry the index of their row.
    const int order[5] = {0, 4, 2, 1, 3};
    const Bytes gif = MakeGIFImage(1, 5, 1, 5, true, [&](int n, int) { return order[n] % 4; });
    int w = 0, h = 0;
    uint32_t* p = GIF_Decode(gif.data(), gif.size(), &w, &h);
    ASSERT_NE(p, nullptr);
    const uint32_t expected[5] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF000000u};
    for (int y = 0; y < 5; ++y) EXPECT_EQ(p[y], expected[y]) << y;
    MM_FREE(p);
}

#if !RUNNER_SANITIZED  // the address checker's shadow does not fit a limit on the address space
// The exit status of body() run in a child whose address space is limited
// to `above` bytes past what it had at its start; -1 when it did not exit.
template <typename Body>
int StatusUnderAddressLimit(rlim_t above, Body body, const char* what)
{
    const pid_t child = child_process::Fork([&] {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + above;
        const rlimit address_space{limit, limit};
        if (pages == 0 || setrlimit(RLIMIT_AS, &address_space) != 0) return 2;
        return body();
    });
    if (child < 0) return -1;
    const int status = child_process::Wait(child, 120, what);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Codecs, GIFImageLargerThanItsScreenDecodesInLittleMemory)
{
    // A 65535 x 256 image on a 4 x 2 screen: only the corner shows, and the
    // decoder holds a line of it at a time, never the 16 MB the image claims.
    const Bytes gif = MakeGIFImage(4, 2, 65535, 256, false, [](int, int x) { return x % 3 + 1; });
    ASSERT_LT(gif.size(), 1u << 20);
    const int status = StatusUnderAddressLimit(8u << 20, [&] {
        int w = 0, h = 0;
        uint32_t* p = GIF_Decode(gif.data(), gif.size(), &w, &h);
        const bool right = p != nullptr && w == 4 && h == 2 && p[0] == 0xFFFF0000u && p[1] == 0xFF00FF00u &&
                           p[2] == 0xFF0000FFu && p[4] == 0xFFFF0000u;
        return right ? 0 : 1;
    }, "the decoder under a memory limit");
    EXPECT_EQ(status, 0);
}
#endif

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A JPEG of w x h whose frame header then claims width x height.
Bytes JPEGClaiming(int width, int height)
{
    Bytes jpeg = MakeJPEG(16, 8, 3);
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // the baseline frame header
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            break;
        }
    return jpeg;
}

// A DDS of 8 x 8 whose header then claims width x height.
Bytes DDSClaiming(uint32_t width, uint32_t height)
{
    const std::vector<uint32_t> pixels(64, 0xFF00FF00u);
    Bytes dds = DDS_Encode(pixels.data(), 8, 8, DDSFormat::kARGB, false);
    std::memcpy(dds.data() + 12, &height, 4);
    std::memcpy(dds.data() + 16, &width, 4);
    return dds;
}

// A GIF of `frames` frames of one pixel.
Bytes ManyFrameGIF(int frames)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = StartGIFWrite(&out);
    GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, 1, 1, 1, 0, map);
    GifPixelType pixel = 1;
    for (int i = 0; i < frames; ++i) {
        EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr);
        EGifPutLine(gif, &pixel, 1);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Images whose headers declare more than the image bound (64 M pixels; for
// a texture page also 16384 a side) are refused from the header, with a line
// naming the size; the same check answers for texture pages without decoding
// anything.
TEST_F(Codecs, ImagesPastTheBoundAreRefusedFromTheirHeaders)
{
    struct Case {
        const char* what;
        Bytes file;
        const char* line;  // the start of the first console line
    };
    const Case cases[] = {
        {"a PNG of 16384 x 16384 zeros, 33 KB", AsBytes(hostile::Png(16384, 16384)), "PNG: an image of 16384 x 16384 is refused"},
        {"a PNG past the pixels", AsBytes(hostile::Png(8192, 8193)), "PNG: an image of 8192 x 8193 is refused"},
        {"a GIF screen of 16384 x 16384, 315 bytes", AsBytes(hostile::Gif(16384, 16384, 1, 1, 315)),
         "GIF: an image of 16384 x 16384 is refused"},
        {"a GIF frame past the pixels", AsBytes(hostile::Gif(4, 4, 16384, 8193)), "GIF: a frame of 16384 x 8193 is refused"},
        {"a GIF of more frames than are read", ManyFrameGIF(kImageMaxGifFrames + 1), "GIF: a frame past the bound, or more than 4096 frames"},
        {"a JPEG", JPEGClaiming(16384, 16384), "JPEG: an image of 16384 x 16384 is refused"},
        {"a DDS", DDSClaiming(16384, 16384), "DDS: an image of 16384 x 16384 is refused"},
    };
    LineConsole errors;
    tagIConsole* was = ErrorConsole;
    ErrorConsole = &errors;
    for (const Case& c : cases) {
        errors.lines.clear();
        int64_t w = 0, h = 0;
        EXPECT_EQ(Image_CheckDeclared(c.file.data(), c.file.size(), &w, &h), ImageDeclared::kTooLarge) << c.what;
        EXPECT_EQ(Texture_CheckPage(c.file.data(), uint32_t(c.file.size()), &w, &h), ImageDeclared::kTooLarge) << c.what;
        int dw = 0, dh = 0;
        uint32_t* pixels = Image_Decode(c.file.data(), c.file.size(), &dw, &dh);
        EXPECT_EQ(pixels, nullptr) << c.what;
        if (pixels) MM_FREE(pixels);
        ASSERT_FALSE(errors.lines.empty()) << c.what;
        EXPECT_EQ(errors.lines[0].rfind(c.line, 0), 0u) << c.what << ": " << errors.lines[0];
    }
    ErrorConsole = was;

    // At the bound, and of the frames that are read, the headers pass.
    struct Fits {
        const char* what;
        Bytes file;
        int64_t width, height;
    };
    const Fits fits[] = {
        {"a PNG of 8192 x 8192", AsBytes(hostile::Png(8192, 8192)), 8192, 8192},
        {"a GIF frame wider than the screen", AsBytes(hostile::Gif(4, 4, 65535, 1024)), 4, 4},
        {"a GIF of 4096 frames", ManyFrameGIF(kImageMaxGifFrames), 1, 1},
        {"a JPEG", MakeJPEG(16, 8, 3), 16, 8},
        {"a DDS", DDSClaiming(8, 8), 8, 8},
    };
    for (const Fits& f : fits) {
        int64_t w = 0, h = 0;
        EXPECT_EQ(Image_CheckDeclared(f.file.data(), f.file.size(), &w, &h), ImageDeclared::kAllowed) << f.what;
        EXPECT_EQ(w, f.width) << f.what;
        EXPECT_EQ(h, f.height) << f.what;
    }
    const Bytes junk = {'G', 'I', 'F', '8', '9', 'a', 1};
    EXPECT_EQ(Image_CheckDeclared(junk.data(), junk.size(), nullptr, nullptr), ImageDeclared::kUnknown);

    // A JPEG read a piece at a time, its frame header after 128 KiB of
    // other segments: those are passed over, not read.
    auto after_segments = [](const Bytes& jpeg) {
        Bytes out(jpeg.begin(), jpeg.begin() + 2);
        for (int i = 0; i < 2; ++i) {
            out.insert(out.end(), {0xFF, 0xE1, 0xFF, 0xFD});
            out.insert(out.end(), 65533, 'x');
        }
        out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
        return out;
    };
    const struct {
        Bytes file;
        ImageDeclared declared;
        int64_t width;
    } late[] = {
        {after_segments(JPEGClaiming(16384, 16384)), ImageDeclared::kTooLarge, 16384},
        {after_segments(MakeJPEG(16, 8, 3)), ImageDeclared::kAllowed, 16},
    };
    for (const auto& c : late) {
        uint64_t asked = 0;
        const ImageRead read = [&](uint64_t at, uint8_t* into, size_t count) {
            asked += count;
            const size_t n = at < c.file.size() ? std::min<size_t>(count, c.file.size() - size_t(at)) : 0;
            if (n > 0) std::memcpy(into, c.file.data() + at, n);
            return n;
        };
        int64_t w = 0, h = 0;
        EXPECT_EQ(Image_CheckDeclaredJPEG(read, &w, &h), c.declared) << c.width;
        EXPECT_EQ(w, c.width);
        EXPECT_LT(asked, uint64_t(32) << 10) << c.width;
    }

    // Past the side but not the pixels: a file decodes (a strip is cut into
    // frames), a texture page of that size is still refused.
    const Bytes strip = AsBytes(hostile::Png(18000, 8));
    int dw = 0, dh = 0;
    uint32_t* pixels = Image_Decode(strip.data(), strip.size(), &dw, &dh);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(dw, 18000);
    EXPECT_EQ(dh, 8);
    if (pixels) MM_FREE(pixels);
    int64_t w = 0, h = 0;
    EXPECT_EQ(Texture_CheckPage(strip.data(), uint32_t(strip.size()), &w, &h), ImageDeclared::kTooLarge);
}

// An 8 x 8 grey progressive JPEG: the DC scan, then each AC coefficient
// alone, first to 1 / 2^refinements and then a bit a scan.
Bytes ProgressiveJPEG(int refinements)
{
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    for (int k = 1; k <= 63; ++k) {
        scans.push_back({1, {0, 0, 0, 0}, k, k, 0, refinements});
        for (int a = refinements; a >= 1; --a) scans.push_back({1, {0, 0, 0, 0}, k, k, a, a - 1});
    }
    return MakeJPEG(8, 8, 1, scans);
}

// Every scan of a progressive JPEG passes over all the image's blocks again;
// one of some 700 scans is refused, one of some 200 decodes.
TEST_F(Codecs, AJPEGOfTooManyScansIsRefused)
{
    LineConsole errors;
    tagIConsole* was = ErrorConsole;
    ErrorConsole = &errors;
    const Bytes many = ProgressiveJPEG(10), fewer = ProgressiveJPEG(2);
    int w = 0, h = 0;
    uint32_t* pixels = JPEG_Decode(many.data(), many.size(), &w, &h);
    EXPECT_EQ(pixels, nullptr);
    if (pixels) MM_FREE(pixels);
    EXPECT_TRUE(errors.Has("JPEG: more than 256 scans\n"));
    pixels = JPEG_Decode(fewer.data(), fewer.size(), &w, &h);
    EXPECT_NE(pixels, nullptr);
    if (pixels) MM_FREE(pixels);
    EXPECT_EQ(w, 8);
    ErrorConsole = was;
}

#if !RUNNER_SANITIZED
// The bombs of 33 KB and 315 bytes took a gigabyte each to decode (and
// several more as sprites): refused from their headers, they take almost
// nothing, under an address space limited to 64 MB above the start's.
TEST_F(Codecs, BombImagesAreRefusedInLittleMemory)
{
    const Bytes png = AsBytes(hostile::Png(16384, 16384)), gif = AsBytes(hostile::Gif(16384, 16384, 1, 1, 315));
    const int status = StatusUnderAddressLimit(64u << 20, [&] {
        int w = 0, h = 0;
        for (const Bytes* file : {&png, &gif})
            if (Image_Decode(file->data(), file->size(), &w, &h) != nullptr) return 1;
        return 0;
    }, "the decoders under a memory limit");
    EXPECT_EQ(status, 0);
}
#endif

// Text and colour-profile chunks are compressed: 1 MB of them inflated to a
// gigabyte and more, read and thrown away by every load of a 16 x 16 image.
// The readers skip them unread.
TEST_F(Codecs, CompressedAncillaryChunksAreSkippedUnread)
{
    std::string chunks;
    for (int i = 0; i < 48; ++i) {
        hostile::PngChunk(&chunks, "zTXt", std::string("Comment\0\0", 9) + hostile::ZlibZeros(uint64_t(16) << 20));
        hostile::PngChunk(&chunks, "iTXt", std::string("Title\0\1\0\0\0", 10) + hostile::ZlibZeros(uint64_t(16) << 20));
    }
    hostile::PngChunk(&chunks, "iCCP", std::string("icc\0\0", 5) + hostile::ZlibZeros(uint64_t(64) << 20));
    const Bytes png = AsBytes(hostile::Png(16, 16, 0, chunks));
    // The measure: the same file with its chunks' bytes as plain text, which
    // the readers pass over as they pass over the compressed ones.
    std::string plain;
    for (size_t at = 0; at + 12 <= chunks.size();) {
        const auto byte = [&](size_t k) { return uint32_t(uint8_t(chunks[at + k])); };
        const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        hostile::PngChunk(&plain, "tEXt", std::string("Comment\0", 8) + std::string(length - 8, 'x'));
        at += 12 + size_t(length);
    }
    const Bytes same_size = AsBytes(hostile::Png(16, 16, 0, plain));
    auto four_loads = [](const Bytes& file) {
        return CpuSecondsOf([&] {
            for (int round = 0; round < 4; ++round) {
                int w = 0, h = 0;
                uint32_t* pixels = Image_Decode(file.data(), file.size(), &w, &h);
                EXPECT_NE(pixels, nullptr);
                if (pixels == nullptr) return;
                EXPECT_EQ(w, 16);
                EXPECT_EQ(pixels[0], 0xFF000000u);
                MM_FREE(pixels);
                EXPECT_TRUE(PNG_GetSize(file.data(), file.size(), &w, &h, false));
            }
        });
    };
    const double passed_over = LeastCpuSeconds(3, [&] { return four_loads(same_size); });
    // Measured again only while over: a fault is over in every run.
    const double skipped = LeastCpuSecondsUnder(4 * passed_over + kCpuNoiseSeconds, 3, [&] { return four_loads(png); });
    EXPECT_LT(skipped, 4 * passed_over + kCpuNoiseSeconds)
        << "seconds for four loads of a " << png.size() << "-byte file, against " << passed_over << " s for "
        << same_size.size() << " bytes of plain text";
}

// An 8-bit RGBA PNG with one row filter (or all), its stream cut into IDAT
// chunks of at most `chunk` bytes, optionally with a gAMA chunk.
Bytes MakeRGBAPage(int w, int h, const Bytes& rows, int filters, size_t chunk, bool gamma)
{
    Bytes out;
    png_infop info = nullptr;
    png_structp png = StartPNGWrite(&out, &info);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, filters);
    png_set_compression_buffer_size(png, chunk);
    if (gamma) png_set_gAMA(png, info, 0.45455);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<uint8_t*>(rows.data()) + (size_t)w * 4 * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The words of the general reader (null when it refuses the data).
std::vector<uint32_t> GeneralReaderWords(const Bytes& png)
{
    int w = 0, h = 0;
    const uint32_t* p = PNG_LoadImage(png.data(), png.size(), &w, &h, false);
    std::vector<uint32_t> words;
    if (p) words.assign(p, p + (size_t)w * h);
    PNG_FreeImage();
    return words;
}

std::vector<uint32_t> DecodedWords(const Bytes& png)
{
    int w = 0, h = 0;
    uint32_t* p = Image_Decode(png.data(), png.size(), &w, &h);
    std::vector<uint32_t> words;
    if (p) words.assign(p, p + (size_t)w * h);
    MM_FREE(p);
    return words;
}

// Offset of the first IDAT chunk's data.
size_t FirstImageData(const Bytes& png)
{
    for (size_t pos = 8; pos + 8 <= png.size();) {
        const size_t length = (size_t)png[pos] << 24 | (size_t)png[pos + 1] << 16 | (size_t)png[pos + 2] << 8 | png[pos + 3];
        if (std::memcmp(png.data() + pos + 4, "IDAT", 4) == 0) return pos + 8;
        pos += length + 12;
    }
    return 0;
}

TEST_F(Codecs, RGBAPagesDecodeToTheGeneralReadersWordsWithEveryFilter)
{
    // Noisy rows with smooth stretches, so that every filter meets carries
    // and all three Paeth predictors.
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{1, 1}, Size{37, 23}, Size{300, 7}}) {
        Bytes rows((size_t)size.w * size.h * 4);
        uint32_t seed = 12345;
        for (size_t i = 0; i < rows.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            rows[i] = (i / 64) % 2 ? uint8_t(i * 7) : uint8_t(seed >> 16);
        }
        for (const int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                                  PNG_ALL_FILTERS}) {
            for (const size_t chunk : {size_t(64), size_t(8192)}) {
                const Bytes png = MakeRGBAPage(size.w, size.h, rows, filters, chunk, chunk == 64);
                const std::vector<uint32_t> expected = GeneralReaderWords(png);
                ASSERT_EQ(expected.size(), (size_t)size.w * size.h);
                EXPECT_EQ(DecodedWords(png), expected) << size.w << "x" << size.h << " filters " << filters;
            }
        }
    }
}

TEST_F(Codecs, RGBAPagesWithFlatAreasDecodeToTheGeneralReadersWords)
{
    // A page as packed art looks: clear space, solid blocks whose edges fall
    // inside and across groups of four pixels, and a few lone pixels, so
    // rows with no residual meet rows above that are flat, almost flat or
    // change right at a group's edge.
    const int w = 61, h = 19;
    Bytes rows((size_t)w * h * 4, 0);
    auto put = [&](int x, int y, uint32_t rgba) {
        for (int k = 0; k < 4; ++k) rows[((size_t)y * w + x) * 4 + k] = uint8_t(rgba >> (24 - 8 * k));
    };
    for (int y = 3; y < 11; ++y)
        for (int x = 5; x < 22; ++x) put(x, y, 0xC0402080u);
    for (int y = 6; y < 17; ++y)
        for (int x = 17; x < 40; ++x) put(x, y, y % 5 ? 0x10E0F0FFu : 0x10E0F0FEu);
    for (int y = 0; y < h; ++y)
        for (int x = 44; x < w; ++x) put(x, y, 0xFFFFFF00u | uint32_t(x / 4 % 2) | uint32_t(y > 9) << 7);
    put(8, 12, 0x01020304u);
    put(28, 2, 0xFF000080u);
    put(0, 18, 0x00000001u);
    for (const int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                              PNG_ALL_FILTERS}) {
        const Bytes png = MakeRGBAPage(w, h, rows, filters, 8192, false);
        const std::vector<uint32_t> expected = GeneralReaderWords(png);
        ASSERT_EQ(expected.size(), (size_t)w * h);
        EXPECT_EQ(DecodedWords(png), expected) << "filters " << filters;
    }
}

TEST_F(Codecs, DamagedRGBAPagesAreRefusedAsTheGeneralReaderRefusesThem)
{
    Bytes rows(40 * 30 * 4);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 13 + i / 160);
    const Bytes good = MakeRGBAPage(40, 30, rows, PNG_ALL_FILTERS, 8192, false);
    const size_t data = FirstImageData(good);
    ASSERT_GT(data, 0u);
    Bytes bad_crc = good;
    bad_crc[data + 10] ^= 0x40;
    // One 40-pixel row whose filter byte is 9, in an image data chunk with a good CRC.
    Bytes bad_filter;
    {
        Bytes raw(1 + 160, 1);
        raw[0] = 9;
        uLongf packed_size = compressBound((uLong)raw.size());
        Bytes packed(packed_size);
        ASSERT_EQ(compress2(packed.data(), &packed_size, raw.data(), (uLong)raw.size(), 9), Z_OK);
        packed.resize(packed_size);
        const Bytes one_row = MakeRGBAPage(40, 1, Bytes(160, 1), PNG_FILTER_NONE, 8192, false);
        bad_filter.assign(one_row.begin(), one_row.begin() + (long)(FirstImageData(one_row) - 8));
        const uint32_t length = (uint32_t)packed.size();
        const uint8_t head[8] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                                 'I', 'D', 'A', 'T'};
        bad_filter.insert(bad_filter.end(), head, head + 8);
        bad_filter.insert(bad_filter.end(), packed.begin(), packed.end());
        const uint32_t crc = (uint32_t)crc32(crc32(0, head + 4, 4), packed.data(), (uInt)packed.size());
        const uint8_t tail[16] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc),
                                  0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        bad_filter.insert(bad_filter.end(), tail, tail + 16);
    }
    Bytes short_stream(good.begin(), good.begin() + (long)(data + 20));
    struct Case {
        const char* what;
        const Bytes& png;
    };
    for (const Case& c : {Case{"image data with a wrong CRC", bad_crc}, Case{"unknown row filter", bad_filter},
                          Case{"stream cut short", short_stream}}) {
        ASSERT_TRUE(GeneralReaderWords(c.png).empty()) << c.what;
        int w = 0, h = 0;
        EXPECT_EQ(Image_Decode(c.png.data(), c.png.size(), &w, &h), nullptr) << c.what;
    }
}

TEST_F(Codecs, ImageDecodeAnswersAHeldPNGImage)
{
    // While the PNG reader holds an image, decoding PNG data answers that image.
    const Bytes held = MakeRGBAPage(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, PNG_FILTER_NONE, 8192, false);
    const Bytes other = MakeRGBAPage(1, 1, {9, 9, 9, 9}, PNG_FILTER_NONE, 8192, false);
    int w = 0, h = 0;
    ASSERT_NE(PNG_LoadImage(held.data(), held.size(), &w, &h, false), nullptr);
    uint32_t* p = Image_Decode(other.data(), other.size(), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(p[1], 0x08050607u);
    MM_FREE(p);
    EXPECT_EQ(DecodedWords(other), std::vector<uint32_t>{0x09090909u});
}

TEST_F(Codecs, ImageDecodeRecognisesEachFormat)
{
    int w = 0, h = 0;
    for (const Bytes& b : {MakePNG(3, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(18, 9)), MakeJPEG(3, 2, 3), MakeGIF(false)}) {
        uint32_t* p = Image_Decode(b.data(), b.size(), &w, &h);
        ASSERT_NE(p, nullptr);
        MM_FREE(p);
    }
    const Bytes nothing = {1, 2, 3, 4, 5};
    EXPECT_EQ(Image_Decode(nothing.data(), nothing.size(), &w, &h), nullptr);
}

// Decodes a JPEG, a GIF and a PNG with libjpeg's and giflib's names pointed
// elsewhere: 0 when each answers as it should, else the first that did not.
int DecodeWithoutJPEGAndGIFLibraries(const LineConsole& lines)
{
    JpegLibrary_SetName("libjpeg-absent.so.62");
    GifLibrary_SetName("libgif-absent.so.7");
    const struct {
        Bytes image;
        const char* said;
    } cases[] = {{MakeJPEG(3, 2, 3), "JPEG: cannot load libjpeg-absent.so.62 ("},
                 {MakeGIF(false), "GIF: cannot load libgif-absent.so.7 ("}};
    int code = 2;
    for (const auto& c : cases) {
        int w = 0, h = 0;
        int64_t dw = 0, dh = 0;
        if (Image_Decode(c.image.data(), c.image.size(), &w, &h) != nullptr) return code;
        if (lines.lines.empty() || lines.lines.back().rfind(c.said, 0) != 0) return code + 1;
        if (Image_CheckDeclared(c.image.data(), c.image.size(), &dw, &dh) != ImageDeclared::kUnknown) return code + 2;
        code += 3;
    }
    // A PNG needs neither.
    const Bytes png = MakePNG(3, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(18, 9));
    int w = 0, h = 0;
    uint32_t* p = Image_Decode(png.data(), png.size(), &w, &h);
    if (p == nullptr) return code;
    MM_FREE(p);
    return w == 3 ? 0 : code + 1;
}

// libjpeg and giflib are opened by the first image of theirs: without them
// (or an entry of them) such an image is refused as an undecodable one, the
// console naming the library, and its header reads as unknown.
TEST_F(Codecs, WithoutTheirLibrariesJPEGAndGIFImagesAreRefusedWithTheReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened them through the loader
    LineConsole lines;
    tagIConsole* const saved = ErrorConsole;
    ErrorConsole = &lines;
    EXPECT_EXIT(std::exit(DecodeWithoutJPEGAndGIFLibraries(lines)), testing::ExitedWithCode(0), "");
    ErrorConsole = saved;
}

// With libpng's name pointed elsewhere: 0 when a PNG it would read is refused
// as a bad one, naming the library, its size unknown and none written, while
// an 8-bit RGBA PNG still decodes (the plain reader needs no libpng); else the
// first check that did not hold.
int PNGWithoutLibpng(const LineConsole& lines)
{
    PngLibrary_SetName("libpng16-absent.so.16");
    const Bytes rgb = MakePNG(3, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(18, 9));
    int w = 0, h = 0;
    if (Image_Decode(rgb.data(), rgb.size(), &w, &h) != nullptr) return 2;
    if (!std::any_of(lines.lines.begin(), lines.lines.end(),
                     [](const std::string& l) { return l.rfind("PNG: cannot load libpng16-absent.so.16 (", 0) == 0; }))
        return 3;
    if (!lines.Has("ReadPNG :: a PNG error occured\n")) return 4;
    if (PNG_GetSize(rgb.data(), rgb.size(), &w, &h, false) || w != -1) return 5;
    const uint8_t pixel[4] = {1, 2, 3, 4};
    uint8_t* out = nullptr;
    size_t size = 0;
    if (PNG_Encode(pixel, 1, 1, &out, &size) || out != nullptr) return 6;
    const Bytes rgba = MakePNG(2, 1, PNG_COLOR_TYPE_RGBA, 8, {10, 20, 30, 40, 50, 60, 70, 255});
    uint32_t* p = Image_Decode(rgba.data(), rgba.size(), &w, &h);
    if (p == nullptr) return 7;
    const bool same = w == 2 && h == 1 && p[1] == 0xFF323C46u;
    MM_FREE(p);
    return same ? 0 : 8;
}

// libpng is opened by the first PNG that needs it.
TEST_F(Codecs, WithoutLibpngAPngIsRefusedAsABadOneWithTheReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened libpng through the loader
    LineConsole lines;
    tagIConsole* const saved = ErrorConsole;
    ErrorConsole = &lines;
    EXPECT_EXIT(std::exit(PNGWithoutLibpng(lines)), testing::ExitedWithCode(0), "");
    ErrorConsole = saved;
}

// A BMP file: 14-byte file header, 40-byte information header, palette, padded rows bottom-up.
Bytes MakeBMP(int w, int h, int bits, const Bytes& padded_rows, const Bytes& palette = {})
{
    Bytes b(54, 0);
    const uint32_t offset = 54 + (uint32_t)palette.size();
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, offset + (uint32_t)padded_rows.size());
    put32(10, offset);
    put32(14, 40);
    put32(18, (uint32_t)w);
    put32(22, (uint32_t)h);
    b[26] = 1;
    b[28] = (uint8_t)bits;
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), padded_rows.begin(), padded_rows.end());
    return b;
}

TEST_F(Codecs, BMPHonoursRowPaddingAndRefusesShortFiles)
{
    // 2 x 2, 24-bit: rows of 6 bytes padded to 8, stored bottom-up.
    const Bytes rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    TBitmap bmp;
    ASSERT_TRUE(bmp.LoadFromMemory(MakeBMP(2, 2, 24, rows).data(), MakeBMP(2, 2, 24, rows).size()));
    CBitmap32* c = CBitmap32::FromBitmapOpaque(&bmp, false, false);
    ASSERT_TRUE(c->IsValid());
    EXPECT_EQ(c->GetPixels()[0], 0xFF090807u);  // top row is the file's last
    EXPECT_EQ(c->GetPixels()[3], 0xFF060504u);
    delete c;

    Bytes palette(1024, 0);
    palette[4 * 3 + 0] = 0x11, palette[4 * 3 + 1] = 0x22, palette[4 * 3 + 2] = 0x33;
    const Bytes indexed = MakeBMP(1, 1, 8, {3, 0, 0, 0}, palette);
    ASSERT_TRUE(bmp.LoadFromMemory(indexed.data(), indexed.size()));
    EXPECT_EQ(bmp.GetPixelFormat(), kPixelFormat32);
    uint8_t* row = nullptr;
    bmp.Lock(0, &row, nullptr);
    uint32_t word;
    std::memcpy(&word, row, 4);
    EXPECT_EQ(word, 0xFF332211u);

    const Bytes whole = MakeBMP(2, 2, 24, rows);
    const std::vector<uint8_t> part(whole.begin(), whole.end() - 3);
    EXPECT_FALSE(bmp.LoadFromMemory(part.data(), part.size()));
    EXPECT_FALSE(bmp.HasImage());
}

// A block prepared in place ends as the copying converters make it, and its
// opaque bounds, kept between calls, follow every change of its pixels.
TEST(Bitmap32, PreparedInPlaceAsTheConvertersCopyAndBoundsFollowChanges)
{
    // 3 x 2: the bottom-left colour is the background.
    const uint32_t source[6] = {0x80112233u, 0x00445566u, 0xFF778899u, 0x10000000u, 0xFF000000u, 0x00ABCDEFu};
    for (const bool keep_alpha : {false, true})
        for (const bool remove : {false, true})
            for (const bool smooth : {false, true}) {
                TBitmap* image = Bitmap_FromPixels(source, 3, 2);
                CBitmap32* copied = keep_alpha ? CBitmap32::FromBitmapAlpha(image, remove, smooth)
                                               : CBitmap32::FromBitmapOpaque(image, remove, smooth);
                auto* block = static_cast<uint32_t*>(MM_ALLOC(sizeof source));
                std::memcpy(block, source, sizeof source);
                CBitmap32* prepared = CBitmap32::Adopt(block, 3, 2);
                prepared->Prepare(remove, smooth, keep_alpha);
                for (int i = 0; i < 6; ++i)
                    EXPECT_EQ(prepared->GetPixels()[i], copied->GetPixels()[i])
                        << "pixel " << i << " keep_alpha " << keep_alpha << " remove " << remove << " smooth " << smooth;
                delete prepared;
                delete copied;
                delete image;
            }

    CBitmap32 b(4, 4, 0);
    auto bounds = [&] {
        int out[4];
        b.GetOpaqueBounds(out);
        return std::vector<int>(out, out + 4);
    };
    EXPECT_EQ(bounds(), (std::vector<int>{0, 0, 3, 3}));
    std::fill(b.GetPixels(), b.GetPixels() + 16, 0u);
    EXPECT_EQ(bounds(), (std::vector<int>{3, 3, 0, 0})) << "none opaque";
    b.GetPixels()[1 * 4 + 2] = 0xFF000000u;
    EXPECT_EQ(bounds(), (std::vector<int>{2, 1, 2, 1})) << "written through the pixels";
    b.Resize(8, 8);
    EXPECT_EQ(bounds(), (std::vector<int>{4, 2, 5, 3})) << "resized";
    CBitmap32 dark(8, 8, 0);
    b.SetAlphaFromBitmap(dark);
    EXPECT_EQ(bounds(), (std::vector<int>{7, 7, 0, 0})) << "alpha taken from a black image";
    b.Assign(CBitmap32(2, 2, 0xFFFFFF));
    EXPECT_EQ(bounds(), (std::vector<int>{0, 0, 1, 1})) << "assigned";
    b.RemoveBackground();
    EXPECT_EQ(bounds(), (std::vector<int>{1, 1, 0, 0})) << "the background removed";
}

TEST(Bitmap32, EditingOperations)
{
    CBitmap32 one(0, 0, 0x0000FF);
    EXPECT_EQ(one.GetWidth(), 1);
    EXPECT_EQ(one.GetPixels()[0], 0xFFFF0000u);  // red, as a device word

    CBitmap32* g = CBitmap32::CreateGradient(4, 1, 0x000000, 0xFFFFFF, 0);
    const int expected[4] = {0, 64, 128, 191};
    for (int x = 0; x < 4; ++x) EXPECT_EQ((int)(g->GetPixels()[x] >> 16 & 255), expected[x]) << x;
    delete g;

    CBitmap32* row = CBitmap32::Adopt(static_cast<uint32_t*>(MM_ALLOC(12)), 3, 1);
    for (int i = 0; i < 3; ++i) row->GetPixels()[i] = (uint32_t)i;
    row->Resize(6, 1);
    const uint32_t wide[6] = {0, 0, 1, 1, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(row->GetPixels()[i], wide[i]);
    row->Resize(2, 1);
    EXPECT_EQ(row->GetPixels()[1], 1u);
    delete row;

    CBitmap32 clear(10, 5, 0);
    for (int i = 0; i < 50; ++i) clear.GetPixels()[i] = 0;
    int bounds[4];
    clear.GetOpaqueBounds(bounds);
    EXPECT_EQ(bounds[0], 9);
    EXPECT_EQ(bounds[1], 4);
    EXPECT_EQ(bounds[2], 0);
    EXPECT_EQ(bounds[3], 0);

    // Magenta background: keyed out, then each keyed pixel next to a visible one takes its colour.
    CBitmap32 keyed(3, 1, 0xFF00FF);
    keyed.GetPixels()[1] = 0xFF00FF00u;
    keyed.RemoveBackground();
    EXPECT_EQ(keyed.GetPixels()[0], 0x0000FF00u);
    EXPECT_EQ(keyed.GetPixels()[1], 0xFF00FF00u);
    EXPECT_EQ(keyed.GetPixels()[2], 0x0000FF00u);
}

}  // namespace
