/*
 * Holds, loads, copies and edits uncompressed images on the CPU. A TBitmap takes its size and
 * format from the setters, and Lock then allocates one zeroed block with a header before the
 * pixels; LoadFromMemory, Adopt and Assign fill the same fields by other routes. CBitmap32
 * converters copy such rows into 32-bit words, after which background removal, colour spreading
 * and edge smoothing run in that order. Pixel blocks come from the memory manager and have one
 * owner. CBitmap32 also caches its opaque bounds, so code that writes pixels has to clear
 * bounds_known_.
 */
#include "gfx/images/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "gfx/images/image_codecs.h"

namespace {

std::atomic<int64_t> g_opaque_bounds_scans{0};

constexpr int kHeaderSize = 52;  // a BMP file header without "BM", then the information header

uint32_t GetU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t GetU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void PutU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

int BitsOf(int format)
{
    static const int kBits[8] = {32, 1, 4, 8, 15, 16, 24, 32};
    return format >= 1 && format <= 7 ? kBits[format] : 32;
}

void WriteHeader(uint8_t* block, size_t size, int width, int height, int bits)
{
    std::memset(block, 0, kHeaderSize);
    // The size counts the two magic bytes the block lacks, while the pixel offset on the next line
    // counts from the block's own start. A 2 x 2 image of 32 bits has a block of 68 bytes, so 70
    // is stored, with an offset of 52.
    PutU32(block + 0, (uint32_t)size + 2);
    PutU32(block + 8, kHeaderSize);
    PutU32(block + 12, 40);
    PutU32(block + 16, (uint32_t)width);
    PutU32(block + 20, (uint32_t)height);
    PutU16(block + 24, 1);
    PutU16(block + 26, (uint16_t)bits);
}

// Exchanges red and blue and forces full alpha: script red 0x0000FF becomes 0xFFFF0000.
uint32_t ScriptToDevice(uint32_t colour)
{
    return 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

}  // namespace

int Bitmap_PixelFormatFromBits(int bits)
{
    switch (bits) {
    case 1: return kPixelFormat1;
    case 4: return kPixelFormat4;
    case 8: return kPixelFormat8;
    case 15: return kPixelFormat15;
    case 16: return kPixelFormat16;
    case 24: return kPixelFormat24;
    default: return kPixelFormat32;
    }
}

TBitmap::~TBitmap() { FreeImage(); }

// Rows are packed without padding: 5 pixels of 24 bits take 15 bytes here but 16 in a BMP file. A
// block already allocated is not resized, so size and format have to be set before the first Lock.
void TBitmap::UpdateStride()
{
    switch (format_) {
    case kPixelFormat1: stride_ = width_ / 8; break;
    case kPixelFormat4: stride_ = width_ / 2; break;
    case kPixelFormat8: stride_ = width_; break;
    case kPixelFormat15:
    case kPixelFormat16: stride_ = width_ * 2; break;
    case kPixelFormat24: stride_ = width_ * 3; break;
    default: stride_ = width_ * 4; break;
    }
}

void TBitmap::SetWidth(int width)
{
    ++changes_;
    width_ = width;
    UpdateStride();
}

void TBitmap::SetHeight(int height)
{
    ++changes_;
    height_ = height;
    UpdateStride();
}

void TBitmap::SetPixelFormat(int format)
{
    ++changes_;
    format_ = format;
    UpdateStride();
}

uint8_t* TBitmap::Lock(int row, uint8_t** row_address, int* stride)
{
    if (!block_) {
        block_size_ = (size_t)stride_ * (height_ > 0 ? height_ : 0) + kHeaderSize;
        block_ = static_cast<uint8_t*>(MM_ALLOC_CLEAR(block_size_));
        WriteHeader(block_, block_size_, width_, height_, BitsOf(format_));
        pixels_ = block_ + kHeaderSize;
    }
    if (row_address) *row_address = pixels_ + (size_t)row * stride_;
    if (stride) *stride = stride_;
    return pixels_;
}

void TBitmap::Assign(const TBitmap& other)
{
    if (&other == this) return;
    FreeImage();
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    UpdateStride();
    if (other.block_) {
        block_size_ = other.block_size_;
        block_ = static_cast<uint8_t*>(MM_ALLOC(block_size_));
        std::memcpy(block_, other.block_, block_size_);
        // Keeps the source's own pixel offset instead of assuming 52, because an adopted block
        // states its offset in its header.
        pixels_ = block_ + (other.pixels_ - other.block_);
    }
}

// Size and format survive, so a later Lock allocates a zeroed block of the same shape.
void TBitmap::FreeImage()
{
    if (block_) MM_FREE(block_);
    block_ = pixels_ = nullptr;
    block_size_ = 0;
    ++changes_;
}

// The bitmap becomes the owner and later returns the block with MM_FREE, so it has to come from
// the memory manager. Size and pixel offset are read where WriteHeader puts them; the format is
// taken as 32 bits whatever bit count the header gives.
void TBitmap::Adopt(uint8_t* block, size_t size)
{
    FreeImage();
    if (!block || size < (size_t)kHeaderSize) return;
    block_ = block;
    block_size_ = size;
    width_ = (int)GetU32(block + 16);
    height_ = (int)GetU32(block + 20);
    format_ = kPixelFormat32;
    stride_ = width_ * 4;
    pixels_ = block + GetU32(block + 8);
}

// The old block is freed first, but size and format change only after all checks, so a refused
// file leaves those fields as they were. Accepted rows are stored top to bottom, and 8-bit images
// become 32-bit through their palette.
bool TBitmap::LoadFromMemory(const uint8_t* data, size_t size)
{
    FreeImage();
    if (!data || size < 2 + (size_t)kHeaderSize || data[0] != 'B' || data[1] != 'M') return false;
    const uint8_t* h = data + 2;  // the block: the file without its magic
    const uint32_t offset = GetU32(h + 8);
    const int32_t w = (int32_t)GetU32(h + 16), raw_h = (int32_t)GetU32(h + 20);
    const int bits = GetU16(h + 26);
    const uint32_t compression = GetU32(h + 28);
    const bool top_down = raw_h < 0;
    // Widened before negating, because the lowest 32-bit value has no positive counterpart.
    const int64_t height = top_down ? -(int64_t)raw_h : raw_h;
    if (w < 1 || height < 1 || w > kImageMaxSide || height > kImageMaxSide || compression != 0 ||
        (bits != 8 && bits != 24 && bits != 32)) {
        ErrorConsole->Output("BMP: unsupported or damaged image\n");
        return false;
    }
    // Rows in the file are padded to 4 bytes.
    const size_t file_stride = ((size_t)w * bits / 8 + 3) & ~(size_t)3;
    // This offset counts from the start of the file, magic included, so it is at least 54. Testing
    // it against size first keeps the subtraction from wrapping.
    if (offset < 2 + (size_t)kHeaderSize || offset > size || file_stride * height > size - offset) {
        ErrorConsole->Output("BMP: image data ends early\n");
        return false;
    }
    const uint8_t* palette = h + kHeaderSize;
    // All 256 palette entries of 4 bytes must fit before the pixels, which puts the lowest offset
    // at 54 + 1024 = 1078. No index byte can then reach past the table.
    if (bits == 8 && (size_t)(palette - data) + 1024 > offset) {
        ErrorConsole->Output("BMP: palette ends early\n");
        return false;
    }
    width_ = w;
    height_ = (int)height;
    format_ = bits == 8 ? kPixelFormat32 : Bitmap_PixelFormatFromBits(bits);
    UpdateStride();
    Lock(0, nullptr, nullptr);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* src = data + offset + file_stride * (size_t)(top_down ? y : height_ - 1 - y);
        uint8_t* dst = pixels_ + (size_t)y * stride_;
        if (bits == 8) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* e = palette + src[x] * 4;
                const uint32_t word = 0xFF000000u | (uint32_t)e[2] << 16 | (uint32_t)e[1] << 8 | e[0];
                std::memcpy(dst + x * 4, &word, 4);
            }
        } else {
            // The stride leaves out the file's row padding, and 32-bit pixels keep their fourth
            // byte as alpha.
            std::memcpy(dst, src, (size_t)stride_);
        }
    }
    return true;
}

TBitmap* Bitmap_FromPixels(const uint32_t* pixels, int width, int height)
{
    auto* b = new TBitmap;
    // The setters come before Lock, which sizes the block from them. With null pixels the image
    // stays zeroed. The caller owns the result.
    b->SetPixelFormat(kPixelFormat32);
    b->SetWidth(width);
    b->SetHeight(height);
    uint8_t* p = b->Lock(0, nullptr, nullptr);
    if (pixels && width > 0 && height > 0) std::memcpy(p, pixels, (size_t)width * height * 4);
    return b;
}

// ---- CBitmap32 -------------------------------------------------------------

void CBitmap32::Allocate(int width, int height)
{
    Release();
    width_ = width;
    height_ = height;
    pixels_ = static_cast<uint32_t*>(MM_ALLOC_CLEAR((size_t)width * height * 4 + 4));
    valid_ = true;
}

void CBitmap32::Release()
{
    if (pixels_) MM_FREE(pixels_);
    pixels_ = nullptr;
    valid_ = false;
    width_ = height_ = 0;
    bounds_known_ = false;
}

CBitmap32::~CBitmap32() { Release(); }

CBitmap32::CBitmap32(int width, int height, uint32_t colour)
{
    Allocate(width < 1 ? 1 : width, height < 1 ? 1 : height);
    std::fill(pixels_, pixels_ + (size_t)width_ * height_, ScriptToDevice(colour));
}

// The member initialisers have already run, so the Release inside Assign finds a null pixel
// pointer.
CBitmap32::CBitmap32(const CBitmap32& other) { Assign(other); }

void CBitmap32::Assign(const CBitmap32& other)
{
    if (&other == this) return;
    Release();
    if (!other.valid_) {
        width_ = other.width_;
        height_ = other.height_;
        return;
    }
    Allocate(other.width_, other.height_);
    std::memcpy(pixels_, other.pixels_, GetByteCount());
}

// The block is taken over in either case: with an unusable size it is freed at once, and the
// caller gets an invalid image, not null.
CBitmap32* CBitmap32::Adopt(uint32_t* pixels, int width, int height)
{
    auto* b = new CBitmap32;
    if (pixels && width > 0 && height > 0) {
        b->pixels_ = pixels;
        b->width_ = width;
        b->height_ = height;
        b->valid_ = true;
    } else if (pixels) {
        MM_FREE(pixels);
    }
    return b;
}

// A rectangle not wholly inside the source is refused rather than clipped, and the result is then
// an invalid image, not null.
CBitmap32* CBitmap32::CreateSubRect(const CBitmap32& other, int x, int y, int width, int height)
{
    auto* b = new CBitmap32;
    if (!other.valid_ || x < 0 || y < 0 || width < 1 || height < 1 || x + width > other.width_ ||
        y + height > other.height_)
        return b;
    b->Allocate(width, height);
    for (int row = 0; row < height; ++row)
        std::memcpy(b->pixels_ + (size_t)row * width, other.pixels_ + (size_t)(y + row) * other.width_ + x,
                    (size_t)width * 4);
    return b;
}

// Takes blue, green and red from each pixel and sets alpha to 255, ignoring any fourth byte. Other
// formats give an invalid image, and smooth counts only together with remove_background.
CBitmap32* CBitmap32::FromBitmapOpaque(TBitmap* bitmap, bool remove_background, bool smooth)
{
    auto* b = new CBitmap32;
    if (!bitmap) return b;
    const int format = bitmap->GetPixelFormat();
    if ((format != kPixelFormat24 && format != kPixelFormat32) || bitmap->GetWidth() < 1 || bitmap->GetHeight() < 1)
        return b;
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight(), bpp = format == kPixelFormat24 ? 3 : 4;
    b->Allocate(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        bitmap->Lock(y, &row, nullptr);
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + (size_t)x * bpp;
            b->pixels_[(size_t)y * w + x] = 0xFF000000u | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
    }
    if (remove_background) {
        b->RemoveBackground();
        if (smooth) b->SmoothEdges();
    }
    return b;
}

CBitmap32* CBitmap32::FromBitmapAlpha(TBitmap* bitmap, bool remove_background, bool smooth)
{
    auto* b = new CBitmap32;
    if (!bitmap || bitmap->GetPixelFormat() != kPixelFormat32 || bitmap->GetWidth() < 1 || bitmap->GetHeight() < 1)
        return b;
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    b->Allocate(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        bitmap->Lock(y, &row, nullptr);
        std::memcpy(b->pixels_ + (size_t)y * w, row, (size_t)w * 4);
    }
    if (remove_background) {
        b->RemoveBackground();
        if (smooth) b->SmoothEdges();
    }
    return b;
}

void CBitmap32::Prepare(bool remove_background, bool smooth, bool keep_alpha)
{
    if (!valid_) return;
    bounds_known_ = false;
    // Alpha has to be forced before the background goes; in the other order the cleared pixels
    // would turn opaque again.
    if (!keep_alpha)
        for (size_t i = 0; i < (size_t)width_ * height_; ++i) pixels_[i] |= 0xFF000000u;
    if (remove_background) {
        RemoveBackground();
        if (smooth) SmoothEdges();
    }
}

uint32_t Colour_Lerp(uint32_t colour1, uint32_t colour2, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double a = (colour1 >> shift) & 255, b = (colour2 >> shift) & 255;
        // In the default rounding mode 0 and 255 at t = 0.5 give 127.5, stored as 128. t has to
        // stay within 0 to 1, or a channel could spill into its neighbour.
        out |= (uint32_t)std::nearbyint(a * (1.0 - t) + b * t) << shift;
    }
    return out;
}

// Kinds 0 and 1 run left to right and top to bottom, 2, 4 and 5 from the edges inwards, and 3 in
// nested ellipses. t stays below 1: four columns of kind 0 get 0, 0.25, 0.5 and 0.75.
CBitmap32* CBitmap32::CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind)
{
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    auto* b = new CBitmap32(width, height, 0);
    width = b->width_;
    height = b->height_;
    const double half_min = std::min(width, height) * 0.5;
    auto put = [&](int x, int y, double t) { b->pixels_[(size_t)y * width + x] = ScriptToDevice(Colour_Lerp(colour1, colour2, t)); };
    if (kind == 3) {
        std::fill(b->pixels_, b->pixels_ + (size_t)width * height, ScriptToDevice(colour1));
        // Each ellipse is one pixel smaller on every side and paints over the last, so a pixel
        // keeps the t of the smallest ellipse holding it. i stays below half the shorter side,
        // which keeps rx and ry above zero.
        for (int i = 0; i < half_min; ++i) {
            const double rx = (width - 2.0 * i) / 2.0, ry = (height - 2.0 * i) / 2.0;
            for (int y = i; y <= height - 1 - i; ++y)
                for (int x = i; x <= width - 1 - i; ++x) {
                    const double dx = x - width / 2.0, dy = y - height / 2.0;
                    if (dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.0) put(x, y, i / half_min);
                }
        }
        return b;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double t;
            switch (kind) {
            case 0: t = (double)x / width; break;
            case 1: t = (double)y / height; break;
            case 2: t = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y)) / half_min; break;
            case 4: t = std::min(x, width - 1 - x) / (width * 0.5); break;
            case 5: t = std::min(y, height - 1 - y) / (height * 0.5); break;
            default: continue;  // stays black
            }
            put(x, y, t);
        }
    return b;
}

void CBitmap32::Resize(int width, int height)
{
    if (!valid_ || width < 1 || height < 1 || (width == width_ && height == height_)) return;
    auto* pixels = static_cast<uint32_t*>(MM_ALLOC_CLEAR((size_t)width * height * 4 + 4));
    // Takes the nearest source pixel, rounding down: 4 columns to 2 picks 0 and 2, while 2 to 4
    // picks 0, 0, 1, 1. The old block is read throughout, so it is freed only afterwards.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[(size_t)y * width + x] =
                pixels_[(size_t)((int64_t)y * height_ / height) * width_ + (size_t)((int64_t)x * width_ / width)];
    MM_FREE(pixels_);
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    bounds_known_ = false;
}

void CBitmap32::GetOpaqueBounds(int out[4]) const
{
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!valid_ || width_ < 1 || height_ < 1) return;
    if (!bounds_known_) {
        g_opaque_bounds_scans.fetch_add(1, std::memory_order_relaxed);
        int* b = bounds_;
        // Starts inverted so that the first visible pixel sets all four sides; right and bottom
        // are inclusive. A wholly transparent image keeps these values, {9, 7, 0, 0} for 10 x 8.
        b[0] = width_ - 1;
        b[1] = height_ - 1;
        b[2] = b[3] = 0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (pixels_[(size_t)y * width_ + x] >> 24) {
                    b[0] = std::min(b[0], x);
                    b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x);
                    b[3] = std::max(b[3], y);
                }
        bounds_known_ = true;
    }
    std::copy(bounds_, bounds_ + 4, out);
}

int64_t Bitmap_OpaqueBoundsScans() { return g_opaque_bounds_scans.load(std::memory_order_relaxed); }

// The mean of the mask's three channels can only lower the alpha already there: under pure red,
// 255 becomes 255 / 3 = 85. The mask's own alpha is ignored, and pixels outside the overlap are
// untouched.
void CBitmap32::SetAlphaFromBitmap(const CBitmap32& other)
{
    if (!valid_ || !other.valid_) return;
    bounds_known_ = false;
    const int w = std::min(width_, other.width_), h = std::min(height_, other.height_);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t& p = pixels_[(size_t)y * width_ + x];
            const uint32_t o = other.pixels_[(size_t)y * other.width_ + x];
            const uint32_t brightness = (((o >> 16) & 255) + ((o >> 8) & 255) + (o & 255)) / 3;
            const uint32_t alpha = std::min(p >> 24, brightness);
            p = (p & 0xFFFFFF) | alpha << 24;
        }
}

void CBitmap32::RemoveBackground()
{
    if (!valid_ || width_ < 1 || height_ < 1) return;
    bounds_known_ = false;
    // The bottom left pixel gives the background colour. Matches ignore alpha and are cleared
    // wherever they lie, not just where they touch the border.
    const uint32_t key = pixels_[(size_t)(height_ - 1) * width_] & 0xFFFFFF;
    for (size_t i = 0; i < (size_t)width_ * height_; ++i)
        if ((pixels_[i] & 0xFFFFFF) == key) pixels_[i] &= 0xFFFFFF;
    SpreadColourIntoTransparent();
}

void CBitmap32::SpreadColourIntoTransparent()
{
    if (!valid_ || width_ < 1 || height_ < 1) return;
    bounds_known_ = false;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            uint32_t& p = pixels_[(size_t)y * width_ + x];
            if (p >> 24) continue;
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width_ || ny[k] >= height_) continue;
                const uint32_t n = pixels_[(size_t)ny[k] * width_ + nx[k]];
                if (n >> 24) {
                    // The copied colour keeps alpha 0, so a filled pixel is no source for the next
                    // and colour travels just one pixel. The first visible neighbour wins, in the
                    // order left, right, above, below.
                    p = n & 0xFFFFFF;
                    break;
                }
            }
        }
}

// Each transparent pixel takes 32 from the alpha of its neighbours, diagonals included, if they
// have that much: an opaque pixel beside three of them drops from 255 to 159. The pass works in
// place, so a pixel brought to exactly 0 counts as transparent if the scan reaches it later.
void CBitmap32::SmoothEdges()
{
    if (!valid_ || width_ < 1 || height_ < 1) return;
    bounds_known_ = false;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            if (pixels_[(size_t)y * width_ + x] >> 24) continue;
            for (int yy = std::max(0, y - 1); yy <= std::min(height_ - 1, y + 1); ++yy)
                for (int xx = std::max(0, x - 1); xx <= std::min(width_ - 1, x + 1); ++xx) {
                    uint32_t& n = pixels_[(size_t)yy * width_ + xx];
                    if ((n >> 24) >= 32) n -= 32u << 24;
                }
        }
}
