#include "gfx/images/image_codecs.h"

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/streams/unaligned.h"
#include "gfx/images/image_dds.h"
#include "gfx/images/image_libraries.h"
#include "gfx/images/png_plain.h"

namespace {

// Deflate cannot inflate more than about 1032 bytes per input byte, and a
// 1-bit image expands 32 times into 32-bit pixels: a header claiming more
// pixels than that is corrupt, whatever it says.
bool PlausibleSize(uint64_t width, uint64_t height, size_t data_size, uint64_t pixels_per_byte)
{
    if (!Size_PixelsFit(int64_t(width), int64_t(height))) return false;
    return width * height <= (uint64_t)data_size * pixels_per_byte + 4096;
}

// ---- PNG -------------------------------------------------------------------

// libpng, where it is known to be loaded: inside its own callbacks and after
// PNGLoaded answered true.
const PngLibrary& Png() { return *PngLibrary_Load(); }

// Without libpng a PNG it would read or write fails as a bad one does, the
// console naming the library.
bool PNGLoaded()
{
    std::string why;
    if (PngLibrary_Load(&why) != nullptr) return true;
    ErrorConsole->Output("PNG: %s\n", why.c_str());
    return false;
}

struct PNGImage {
    bool error = false;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t read_pos = 0;
    int width = 0, height = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end_info = nullptr;
    uint32_t* pixels = nullptr;
    png_bytep* rows = nullptr;
};

PNGImage* g_png = nullptr;  // the one held image

void PNGRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* image = static_cast<PNGImage*>(Png().get_io_ptr(png));
    if (length > image->size - image->read_pos) Png().error(png, "image data ends early");
    std::memcpy(out, image->data + image->read_pos, length);
    image->read_pos += length;
}

void PNGError(png_structp png, png_const_charp message)
{
    ErrorConsole->Output("PNG: %s\n", message);
    Png().longjmp(png, 1);
}

void PNGWarning(png_structp, png_const_charp) {}

void PNGDestroy(PNGImage* image)
{
    if (image->png) Png().destroy_read_struct(&image->png, image->info ? &image->info : nullptr,
                                              image->end_info ? &image->end_info : nullptr);
    image->png = nullptr;
    image->info = image->end_info = nullptr;
    if (image->pixels) MM_FREE(image->pixels);
    if (image->rows) MM_FREE(image->rows);
    image->pixels = nullptr;
    image->rows = nullptr;
}

// The steps up to the updated information; false on any fault.
bool PNGReadHeader(PNGImage* image)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (image->size < 8 || std::memcmp(image->data, kSignature, 8) != 0) {
        ErrorConsole->Output("Not a PNG\n");
        image->error = true;
        return false;
    }
    if (!PNGLoaded()) {
        image->error = true;
        return false;
    }
    image->png = Png().create_read_struct(PNG_LIBPNG_VER_STRING, image, PNGError, PNGWarning);
    if (!image->png) return false;
    image->info = Png().create_info_struct(image->png);
    image->end_info = Png().create_info_struct(image->png);
    if (!image->info || !image->end_info) return false;
    if (setjmp(*Png().set_longjmp_fn(image->png, longjmp, sizeof(jmp_buf)))) {
        image->error = true;
        return false;
    }
    // Sides as long as the pixel bound allows: the bound itself is ours, below.
    Png().set_user_limits(image->png, png_uint_32(SIZE_MAX_IMAGE_PIXELS), png_uint_32(SIZE_MAX_IMAGE_PIXELS));
    // Text, profiles and palettes of suggestions change no pixel, and the
    // compressed ones would be inflated only to be thrown away: a megabyte
    // of them was a gigabyte of work. They are passed over unread.
    static const png_byte kUnused[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf";
    Png().set_keep_unknown_chunks(image->png, PNG_HANDLE_CHUNK_NEVER, kUnused, int(sizeof kUnused / 5));
    image->read_pos = 8;
    Png().set_read_fn(image->png, image, PNGRead);
    Png().set_sig_bytes(image->png, 8);
    Png().read_info(image->png, image->info);

    const int type = Png().get_color_type(image->png, image->info);
    const int depth = Png().get_bit_depth(image->png, image->info);
    const bool trns = Png().get_valid(image->png, image->info, PNG_INFO_tRNS) != 0;
    // 16-bit channels and grey below 8 bits reach callers as 8-bit, as they expect.
    if (depth == 16) Png().set_strip_16(image->png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) Png().set_expand_gray_1_2_4_to_8(image->png);
    if (type == PNG_COLOR_TYPE_PALETTE) Png().set_palette_to_rgb(image->png);
    if (trns) Png().set_tRNS_to_alpha(image->png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) Png().set_gray_to_rgb(image->png);
    if (!trns && (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE))
        Png().set_filler(image->png, 0xFF, PNG_FILLER_AFTER);
    Png().set_bgr(image->png);
    Png().set_interlace_handling(image->png);
    image->width = (int)Png().get_image_width(image->png, image->info);
    image->height = (int)Png().get_image_height(image->png, image->info);
    if (!Image_SizeAllowed(image->width, image->height, "PNG")) {
        image->error = true;
        return false;
    }
    Png().read_update_info(image->png, image->info);
    if (!PlausibleSize(image->width, image->height, image->size, 33024) ||
        Png().get_rowbytes(image->png, image->info) != (size_t)image->width * 4) {
        ErrorConsole->Output("PNG: image size %d x %d does not fit its data\n", image->width, image->height);
        image->error = true;
        return false;
    }
    return true;
}

bool ReadPNG(PNGImage* image)
{
    if (!PNGReadHeader(image)) {
        ErrorConsole->Output("ReadPNG :: a PNG error occured\n");
        PNGDestroy(image);
        return false;
    }
    const size_t stride = (size_t)image->width * 4;
    image->pixels = static_cast<uint32_t*>(MM_ALLOC(stride * image->height));
    image->rows = static_cast<png_bytep*>(MM_ALLOC(sizeof(png_bytep) * image->height));
    for (int y = 0; y < image->height; ++y) image->rows[y] = reinterpret_cast<png_bytep>(image->pixels) + stride * y;
    if (setjmp(*Png().set_longjmp_fn(image->png, longjmp, sizeof(jmp_buf)))) {
        image->error = true;
        ErrorConsole->Output("ReadPNG :: a PNG error occured\n");
        PNGDestroy(image);
        return false;
    }
    Png().read_image(image->png, image->rows);
    return true;
}

// ---- JPEG ------------------------------------------------------------------

struct JPEGError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JPEGErrorExit(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    ErrorConsole->Output("JPEG: %s\n", text);
    longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1);
}

void JPEGOutput(j_common_ptr) {}

// For a look that the decoder repeats: its failure is said once, by the decoder.
void JPEGQuietExit(j_common_ptr info) { longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1); }

// Each scan of a progressive image passes over every block of the image
// again: a small file of thousands of scans took minutes. Encoders write a
// dozen or so; more than this many are refused.
constexpr int kJpegMaxScans = 256;

void JPEGProgress(j_common_ptr info)
{
    const auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
    if (decoder->input_scan_number <= kJpegMaxScans) return;
    ErrorConsole->Output("JPEG: more than %d scans\n", kJpegMaxScans);
    longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1);
}

// ---- GIF -------------------------------------------------------------------

struct GIFCursor {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int GIFRead(GifFileType* gif, GifByteType* out, int length)
{
    auto* cursor = static_cast<GIFCursor*>(gif->UserData);
    if (length < 0) return 0;
    size_t n = (size_t)length;
    if (n > cursor->size - cursor->pos) n = cursor->size - cursor->pos;
    std::memcpy(out, cursor->data + cursor->pos, n);
    cursor->pos += n;
    return (int)n;
}

// ---- PNG writing -----------------------------------------------------------

struct PNGSink {
    uint8_t* bytes = nullptr;
    size_t size = 0, capacity = 0;
};

void PNGWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<PNGSink*>(Png().get_io_ptr(png));
    if (sink->size + length > sink->capacity) {
        size_t capacity = sink->capacity ? sink->capacity * 2 : 4096;
        while (capacity < sink->size + length) capacity *= 2;
        sink->bytes = static_cast<uint8_t*>(MM_REALLOC(sink->bytes, capacity));
        sink->capacity = capacity;
    }
    std::memcpy(sink->bytes + sink->size, data, length);
    sink->size += length;
}

void PNGFlush(png_structp) {}

void PNGWriteError(png_structp png, png_const_charp message)
{
    ErrorConsole->Output("PNG: %s\n", message);
    Png().longjmp(png, 1);
}

// Each step's message when libpng fails inside it.
bool WritePNG(PNGSink* sink, const uint8_t* rgba, int width, int height)
{
    if (!rgba || width < 1 || height < 1 || !PNGLoaded()) return false;
    png_structp png = Png().create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGWriteError, PNGWarning);
    if (!png) {
        ErrorConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = Png().create_info_struct(png);
    if (!info) {
        ErrorConsole->Output("[write_png_file] png_create_info_struct failed\n");
        Png().destroy_write_struct(&png, nullptr);
        return false;
    }
    png_bytep* rows = static_cast<png_bytep*>(MM_ALLOC(sizeof(png_bytep) * height));
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba) + (size_t)y * width * 4;
    const char* volatile step = "[write_png_file] Error during init_io\n";
    bool ok = false;
    if (setjmp(*Png().set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) == 0) {
        Png().set_write_fn(png, sink, PNGWrite, PNGFlush);
        step = "[write_png_file] Error during writing header\n";
        Png().set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        Png().write_info(png, info);
        step = "[write_png_file] Error during writing bytes\n";
        Png().write_image(png, rows);
        step = "[write_png_file] Error during end of write\n";
        Png().write_end(png, nullptr);
        ok = true;
    } else {
        ErrorConsole->Output("%s", step);
    }
    MM_FREE(rows);
    Png().destroy_write_struct(&png, &info);
    return ok;
}

int g_texture_scale = 1;

}  // namespace

void Texture_SetScale(int scale) { g_texture_scale = scale > 0 ? scale : 1; }
int Texture_GetScale() { return g_texture_scale; }

bool Image_IsPNG(const uint8_t* d, size_t n) { return d && n >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G'; }
bool Image_IsJPEG(const uint8_t* d, size_t n) { return d && n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }
bool Image_IsGIF(const uint8_t* d, size_t n) { return d && n >= 4 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F' && d[3] == '8'; }

void PNG_Downscale2x(int new_width, int new_height, uint32_t* destination, int old_width, int old_height,
                     const uint32_t* source)
{
    if (new_width < 1 || new_height < 1) return;
    const uint32_t step_x = (uint32_t)(((uint64_t)old_width << 16) / (uint64_t)new_width);
    const uint32_t step_y = (uint32_t)(((uint64_t)old_height << 16) / (uint64_t)new_height);
    uint32_t fy = 0;
    for (int y = 0; y < new_height; ++y, fy += step_y) {
        const int sy = (int)(fy >> 16);
        const int sy1 = sy + 1 < old_height ? sy + 1 : sy;
        uint32_t fx = 0;
        for (int x = 0; x < new_width; ++x, fx += step_x) {
            const int sx = (int)(fx >> 16);
            const int sx1 = sx + 1 < old_width ? sx + 1 : sx;
            const uint32_t p[4] = {source[(size_t)sy * old_width + sx], source[(size_t)sy * old_width + sx1],
                                   source[(size_t)sy1 * old_width + sx], source[(size_t)sy1 * old_width + sx1]};
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                for (uint32_t v : p) sum += (v >> shift) & 255;
                out |= (sum / 4) << shift;
            }
            destination[(size_t)y * new_width + x] = out;
        }
    }
}

const uint32_t* PNG_LoadImage(const uint8_t* data, size_t size, int* width, int* height, bool scaled)
{
    const int s = scaled ? Texture_GetScale() : 1;
    if (!g_png) {
        g_png = new PNGImage;
        g_png->data = data;
        g_png->size = data ? size : 0;
        if (!ReadPNG(g_png)) {
            delete g_png;
            g_png = nullptr;
            if (width) *width = -1;
            if (height) *height = -1;
            return nullptr;
        }
        for (int factor = s; factor >= 2 && g_png->width >= 2 && g_png->height >= 2; factor /= 2) {
            const int w = g_png->width / 2, h = g_png->height / 2;
            PNG_Downscale2x(w, h, g_png->pixels, g_png->width, g_png->height, g_png->pixels);
            g_png->width = w;
            g_png->height = h;
        }
    }
    const int divisor = s > 0 ? s : 1;
    if (width) *width = g_png->width / divisor;
    if (height) *height = g_png->height / divisor;
    return g_png->pixels;
}

void PNG_FreeImage()
{
    if (!g_png) return;
    PNGDestroy(g_png);
    delete g_png;
    g_png = nullptr;
}

bool PNG_GetSize(const uint8_t* data, size_t size, int* width, int* height, bool scaled)
{
    const int s = scaled && Texture_GetScale() > 0 ? Texture_GetScale() : 1;
    if (g_png) {
        if (width) *width = g_png->width / s;
        if (height) *height = g_png->height / s;
        PNG_FreeImage();
        return true;
    }
    PNGImage image;
    image.data = data;
    image.size = data ? size : 0;
    const bool ok = PNGReadHeader(&image);
    if (width) *width = ok ? image.width / s : -1;
    if (height) *height = ok ? image.height / s : -1;
    PNGDestroy(&image);
    return ok;
}

uint32_t* JPEG_Decode(const uint8_t* data, size_t size, int* width, int* height)
{
    if (!data || size < 4) return nullptr;
    std::string why;
    const JpegLibrary* jpeg = JpegLibrary_Load(&why);
    if (jpeg == nullptr) {
        ErrorConsole->Output("JPEG: %s\n", why.c_str());
        return nullptr;
    }
    jpeg_decompress_struct info;
    JPEGError error;
    info.err = jpeg->std_error(&error.manager);
    error.manager.error_exit = JPEGErrorExit;
    error.manager.output_message = JPEGOutput;
    uint32_t* volatile result = nullptr;
    if (setjmp(error.jump)) {
        if (result) MM_FREE(result);
        jpeg->destroy_decompress(&info);
        return nullptr;
    }
    jpeg->create_decompress(&info, JPEG_LIB_VERSION, sizeof info);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JPEGProgress;
    info.progress = &progress;
    // The memory source ends truncated data with an end marker: nothing past the data is read.
    jpeg->mem_src(&info, data, (unsigned long)size);
    int header = jpeg->read_header(&info, FALSE);
    while (header == JPEG_HEADER_TABLES_ONLY) header = jpeg->read_header(&info, FALSE);
    if (header == JPEG_HEADER_OK && !Image_SizeAllowed(info.image_width, info.image_height, "JPEG")) {
        jpeg->destroy_decompress(&info);
        return nullptr;
    }
    if (header != JPEG_HEADER_OK || !PlausibleSize(info.image_width, info.image_height, size, 4096) ||
        (info.num_components != 1 && info.num_components != 3 && info.num_components != 4)) {
        if (header == JPEG_HEADER_OK) ErrorConsole->Output("JPEG: image size or layout does not fit its data\n");
        jpeg->destroy_decompress(&info);
        return nullptr;
    }
    if (info.num_components == 3) info.out_color_space = JCS_RGB;
    jpeg->start_decompress(&info);
    const int w = (int)info.output_width, h = (int)info.output_height, n = info.output_components;
    result = static_cast<uint32_t*>(MM_ALLOC_CLEAR((size_t)w * h * 4));
    JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, (JDIMENSION)(w * n), 1);
    while (info.output_scanline < info.output_height) {
        const int y = (int)info.output_scanline;
        if (jpeg->read_scanlines(&info, line, 1) != 1) break;
        const JSAMPLE* s = line[0];
        uint32_t* out = result + (size_t)y * w;
        for (int x = 0; x < w; ++x, s += n) {
            if (n == 1) out[x] = 0xFF000000u + (uint32_t)s[0] * 0x010101u;
            else if (n == 3) out[x] = 0xFF000000u | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
            else out[x] = (uint32_t)s[3] << 24 | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
        }
    }
    jpeg->finish_decompress(&info);
    jpeg->destroy_decompress(&info);
    if (width) *width = w;
    if (height) *height = h;
    return result;
}

namespace {

// Up to the first image's descriptor: the transparent index of the first
// graphics control block that marks one (-1 none). False when the records
// end or break first.
bool GIFReadToFirstImage(const GifLibrary& giflib, GifFileType* gif, int* transparent)
{
    *transparent = -1;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (giflib.get_record_type(gif, &type) == GIF_OK) {
        if (type == IMAGE_DESC_RECORD_TYPE) return giflib.get_image_desc(gif) == GIF_OK;
        if (type != EXTENSION_RECORD_TYPE) return false;
        int code = 0;
        GifByteType* block = nullptr;
        if (giflib.get_extension(gif, &code, &block) != GIF_OK) return false;
        if (*transparent < 0 && code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1))
            *transparent = block[4];
        while (block != nullptr)
            if (giflib.get_extension_next(gif, &block) != GIF_OK) return false;
    }
    return false;
}

// A frame is read a line at a time, so its sides may pass the screen's and
// the image bound's; its pixels may not pass the bound's.
bool GIFFrameFits(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && Size_Product(width, height, SIZE_MAX_IMAGE_PIXELS) >= 0;
}

// How the records after a place in a GIF end.
enum class GIFRest { kEnd, kBroken, kTooMuch };

// The records from the reader's place on, read through to the trailer
// without decoding. kTooMuch: a frame larger than the image bound, or more
// than kImageMaxGifFrames frames in all (frames: those read before), whose
// size is left in gif->Image.
GIFRest GIFSkipToEnd(const GifLibrary& giflib, GifFileType* gif, int frames)
{
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (giflib.get_record_type(gif, &type) == GIF_OK) {
        GifByteType* block = nullptr;
        if (type == TERMINATE_RECORD_TYPE) return GIFRest::kEnd;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            int code_size = 0;
            if (giflib.get_image_desc(gif) != GIF_OK) return GIFRest::kBroken;
            if (++frames > kImageMaxGifFrames || !GIFFrameFits(gif->Image.Width, gif->Image.Height))
                return GIFRest::kTooMuch;
            if (giflib.get_code(gif, &code_size, &block) != GIF_OK) return GIFRest::kBroken;
            while (block != nullptr)
                if (giflib.get_code_next(gif, &block) != GIF_OK) return GIFRest::kBroken;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (giflib.get_extension(gif, &code, &block) != GIF_OK) return GIFRest::kBroken;
            while (block != nullptr)
                if (giflib.get_extension_next(gif, &block) != GIF_OK) return GIFRest::kBroken;
        } else {
            return GIFRest::kBroken;
        }
    }
    return GIFRest::kBroken;
}

}  // namespace

uint32_t* GIF_Decode(const uint8_t* data, size_t size, int* width, int* height)
{
    if (!data || size < 6) return nullptr;
    std::string why;
    const GifLibrary* giflib = GifLibrary_Load(&why);
    if (giflib == nullptr) {
        ErrorConsole->Output("GIF: %s\n", why.c_str());
        return nullptr;
    }
    GIFCursor cursor{data, size, 0};
    int error = 0;
    GifFileType* gif = giflib->open(&cursor, GIFRead, &error);
    if (!gif) return nullptr;
    const int w = gif->SWidth, h = gif->SHeight;
    if (!Image_SizeAllowed(w, h, "GIF")) {
        giflib->close_file(gif, &error);
        return nullptr;
    }
    if (!PlausibleSize((uint64_t)w, (uint64_t)h, size, 1u << 20)) {
        ErrorConsole->Output("GIF: screen size %d x %d refused\n", w, h);
        giflib->close_file(gif, &error);
        return nullptr;
    }
    // Only the first image counts, and it is read a line at a time onto the
    // screen: its descriptor may claim any size up to 65535 x 65535, which
    // the data need not back (a whole-file read would hold every frame at
    // its claimed size).
    int transparent = -1;
    const bool described = GIFReadToFirstImage(*giflib, gif, &transparent);
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
    if (!described || image.Width < 1 || image.Height < 1) {
        ErrorConsole->Output("GIF: the image data cannot be read\n");
        giflib->close_file(gif, &error);
        return nullptr;
    }
    if (!map) {
        ErrorConsole->Output("GIF: no colour map\n");
        giflib->close_file(gif, &error);
        return nullptr;
    }
    // The frame is decoded whole, a line at a time, whatever part of it the
    // screen shows: its pixels are the work, bounded as an image's are.
    if (!GIFFrameFits(image.Width, image.Height)) {
        ErrorConsole->Output("GIF: a frame of %d x %d is refused (at most %lld pixels)\n", image.Width, image.Height,
                             (long long)SIZE_MAX_IMAGE_PIXELS);
        giflib->close_file(gif, &error);
        return nullptr;
    }
    // The image is placed at its position on the screen; what it leaves
    // uncovered, and indices past the colour map, stay transparent black.
    uint32_t* result = static_cast<uint32_t*>(MM_ALLOC_CLEAR((size_t)w * h * 4));
    const int iw = image.Width, ih = image.Height;
    const int left = image.Left, top = image.Top;
    const int colours = map->ColorCount;
    std::vector<GifPixelType> line((size_t)iw);
    // Interlaced images come in four passes of rows.
    static const int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};
    const int passes = image.Interlace ? 4 : 1;
    bool ok = true;
    for (int pass = 0; pass < passes && ok; ++pass) {
        const int start = image.Interlace ? kPassStart[pass] : 0, step = image.Interlace ? kPassStep[pass] : 1;
        for (int y = start; y < ih && ok; y += step) {
            ok = giflib->get_line(gif, line.data(), iw) == GIF_OK;
            const int sy = top + y;
            if (!ok || sy < 0 || sy >= h) continue;
            for (int x = 0; x < iw; ++x) {
                const int sx = left + x;
                if (sx < 0 || sx >= w) continue;
                const int index = line[(size_t)x];
                if (index >= colours) continue;
                const GifColorType& c = map->Colors[index];
                const uint32_t alpha = index == transparent ? 0u : 0xFF000000u;
                result[(size_t)sy * w + sx] = alpha | (uint32_t)c.Red << 16 | (uint32_t)c.Green << 8 | c.Blue;
            }
        }
    }
    const GIFRest rest = ok ? GIFSkipToEnd(*giflib, gif, 1) : GIFRest::kBroken;
    if (rest != GIFRest::kEnd) {
        if (rest == GIFRest::kTooMuch)
            ErrorConsole->Output("GIF: a frame past the bound, or more than %d frames\n", kImageMaxGifFrames);
        else
            ErrorConsole->Output("GIF: the image data cannot be read\n");
        MM_FREE(result);
        giflib->close_file(gif, &error);
        return nullptr;
    }
    giflib->close_file(gif, &error);
    if (width) *width = w;
    if (height) *height = h;
    return result;
}

bool Image_SizeAllowed(int64_t width, int64_t height, const char* reader)
{
    if (Size_PixelsFit(width, height)) return true;
    ErrorConsole->Output("%s: an image of %lld x %lld is refused (at most %lld pixels)\n", reader, (long long)width,
                         (long long)height, (long long)SIZE_MAX_IMAGE_PIXELS);
    return false;
}

namespace {

// The size a JPEG's frame header gives; false when the header cannot be read.
template <typename SetSource>
bool JPEGDeclaredFrom(const JpegLibrary& jpeg, SetSource set_source, int64_t* width, int64_t* height, bool quiet = false)
{
    jpeg_decompress_struct info;
    JPEGError error;
    info.err = jpeg.std_error(&error.manager);
    error.manager.error_exit = quiet ? JPEGQuietExit : JPEGErrorExit;
    error.manager.output_message = JPEGOutput;
    if (setjmp(error.jump)) {
        jpeg.destroy_decompress(&info);
        return false;
    }
    jpeg.create_decompress(&info, JPEG_LIB_VERSION, sizeof info);
    set_source(&info);
    int header = jpeg.read_header(&info, FALSE);
    while (header == JPEG_HEADER_TABLES_ONLY) header = jpeg.read_header(&info, FALSE);
    *width = info.image_width;
    *height = info.image_height;
    jpeg.destroy_decompress(&info);
    return header == JPEG_HEADER_OK;
}

// Without the library the header is not read: the decoder says why.
bool JPEGDeclared(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
    const JpegLibrary* jpeg = JpegLibrary_Load();
    if (jpeg == nullptr) return false;
    auto from_memory = [&](j_decompress_ptr info) { jpeg->mem_src(info, data, (unsigned long)size); };
    return JPEGDeclaredFrom(*jpeg, from_memory, width, height);
}

// A file read a piece at a time; what the reader skips is passed over
// unread, and the file's end reads as an end marker, as from memory.
struct JPEGPieceSource {
    jpeg_source_mgr manager;
    const ImageRead* read;
    uint64_t next;  // the file's offset after the piece held
    JOCTET piece[4096];
};

boolean JPEGFillPiece(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<JPEGPieceSource*>(info->src);
    size_t got = (*source->read)(source->next, source->piece, sizeof source->piece);
    source->next += got;
    if (got == 0) {
        source->piece[0] = 0xFF;
        source->piece[1] = JPEG_EOI;
        got = 2;
    }
    source->manager.next_input_byte = source->piece;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

void JPEGSkipPiece(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<JPEGPieceSource*>(info->src);
    if (count <= 0) return;
    if (size_t(count) <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= size_t(count);
        return;
    }
    source->next += uint64_t(count) - source->manager.bytes_in_buffer;
    source->manager.bytes_in_buffer = 0;
}

void JPEGNoSourceWork(j_decompress_ptr) {}

// A GIF's screen, or the first frame of more pixels than the bound;
// kTooLarge also for more frames than the decoder reads.
ImageDeclared GIFDeclared(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
    const GifLibrary* giflib = GifLibrary_Load();
    if (giflib == nullptr) return ImageDeclared::kUnknown;  // the decoder says why
    GIFCursor cursor{data, size, 0};
    int error = 0;
    GifFileType* gif = giflib->open(&cursor, GIFRead, &error);
    if (!gif) return ImageDeclared::kUnknown;
    *width = gif->SWidth;
    *height = gif->SHeight;
    ImageDeclared answer = ImageDeclared::kAllowed;
    if (!Size_ImageFits(*width, *height)) {
        answer = ImageDeclared::kTooLarge;
    } else {
        const GIFRest rest = GIFSkipToEnd(*giflib, gif, 0);
        if (rest == GIFRest::kTooMuch) {
            answer = ImageDeclared::kTooLarge;
            *width = gif->Image.Width;
            *height = gif->Image.Height;
        } else if (rest == GIFRest::kBroken) {
            answer = ImageDeclared::kUnknown;
        }
    }
    giflib->close_file(gif, &error);
    return answer;
}

}  // namespace

ImageDeclared Image_CheckDeclaredJPEG(const ImageRead& read, int64_t* width, int64_t* height)
{
    const JpegLibrary* jpeg = JpegLibrary_Load();
    if (jpeg == nullptr) return ImageDeclared::kUnknown;  // the decoder says why
    JPEGPieceSource source {};
    source.manager.init_source = JPEGNoSourceWork;
    source.manager.fill_input_buffer = JPEGFillPiece;
    source.manager.skip_input_data = JPEGSkipPiece;
    source.manager.resync_to_restart = jpeg->resync_to_restart;
    source.manager.term_source = JPEGNoSourceWork;
    source.read = &read;
    int64_t w = 0, h = 0;
    auto from_pieces = [&](j_decompress_ptr info) { info->src = &source.manager; };
    const bool read_header = JPEGDeclaredFrom(*jpeg, from_pieces, &w, &h, true);
    if (width) *width = w;
    if (height) *height = h;
    if (!read_header) return ImageDeclared::kUnknown;
    return Size_ImageFits(w, h) ? ImageDeclared::kAllowed : ImageDeclared::kTooLarge;
}

ImageDeclared Image_CheckDeclared(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
    int64_t w = 0, h = 0;
    ImageDeclared answer = ImageDeclared::kUnknown;
    if (Image_IsPNG(data, size)) {
        // The header chunk comes first, right after the signature.
        if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
            w = __builtin_bswap32(Unaligned_Load<uint32_t>(data + 16));
            h = __builtin_bswap32(Unaligned_Load<uint32_t>(data + 20));
            answer = ImageDeclared::kAllowed;
        }
    } else if (Image_IsJPEG(data, size)) {
        if (JPEGDeclared(data, size, &w, &h)) answer = ImageDeclared::kAllowed;
    } else if (Image_IsGIF(data, size)) {
        answer = GIFDeclared(data, size, &w, &h);
    } else if (Image_IsDDS(data, size)) {
        if (size >= 20) {
            h = Unaligned_Load<uint32_t>(data + 12);
            w = Unaligned_Load<uint32_t>(data + 16);
            answer = ImageDeclared::kAllowed;
        }
    }
    if (answer == ImageDeclared::kAllowed && !Size_ImageFits(w, h)) answer = ImageDeclared::kTooLarge;
    if (width) *width = w;
    if (height) *height = h;
    return answer;
}

uint32_t* Image_Decode(const uint8_t* data, size_t size, int* width, int* height)
{
    if (Image_IsJPEG(data, size))
        if (uint32_t* p = JPEG_Decode(data, size, width, height)) return p;
    if (Image_IsGIF(data, size))
        if (uint32_t* p = GIF_Decode(data, size, width, height)) return p;
    if (Image_IsDDS(data, size)) return DDS_Decode(data, size, width, height);
    if (Image_IsPNG(data, size)) {
        // A held image answers instead of the data, so only without one may
        // the plain reader go first.
        const bool held = g_png != nullptr;
        if (!held)
            if (uint32_t* p = PNG_DecodePlain(data, size, width, height)) return p;
        int w = 0, h = 0;
        const uint32_t* pixels = PNG_LoadImage(data, size, &w, &h, false);
        uint32_t* result = nullptr;
        if (pixels && w > 0 && h > 0) {
            if (!held) {
                // Read just now at its own size: the block itself becomes the caller's.
                result = g_png->pixels;
                g_png->pixels = nullptr;
            } else {
                // A held image may have been halved inside a larger block.
                result = static_cast<uint32_t*>(MM_ALLOC((size_t)w * h * 4));
                std::memcpy(result, pixels, (size_t)w * h * 4);
            }
            if (width) *width = w;
            if (height) *height = h;
        }
        PNG_FreeImage();
        return result;
    }
    return nullptr;
}

bool PNG_Encode(const uint8_t* rgba, int width, int height, uint8_t** out, size_t* out_size)
{
    PNGSink sink;
    if (!WritePNG(&sink, rgba, width, height)) {
        if (sink.bytes) MM_FREE(sink.bytes);
        return false;
    }
    *out = sink.bytes;
    *out_size = sink.size;
    return true;
}
