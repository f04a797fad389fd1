// CPU-side images. TBitmap is an image held as a BMP-style block (the 52-byte
// header without the "BM" magic, then rows top to bottom) with a pixel
// format; it carries pixels between subsystems and reads BMP files.
// CBitmap32 is the working 32-bit image (device colour words, alpha on top)
// that sprites and backgrounds are built from, with its editing operations.
#pragma once

#include <cstddef>
#include <cstdint>

// Pixel format codes.
enum : int { kPixelFormat1 = 1, kPixelFormat4, kPixelFormat8, kPixelFormat15, kPixelFormat16, kPixelFormat24, kPixelFormat32 };

int Bitmap_PixelFormatFromBits(int bits);

class TBitmap {
public:
    TBitmap() = default;
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // A BMP file in memory; anything else (or a damaged file) leaves the bitmap empty.
    bool LoadFromMemory(const uint8_t* data, size_t size);  // [for tests]
    void SetWidth(int width);  // [for tests]
    int GetWidth() const { return width_; }
    void SetHeight(int height);  // [for tests]
    int GetHeight() const { return height_; }
    void SetPixelFormat(int format);  // [for tests]
    int GetPixelFormat() const { return format_; }  // [for tests]
    // Allocates the block on first use; the row's address and the stride.
    uint8_t* Lock(int row, uint8_t** row_address, int* stride);
    void Unlock(uint8_t*) {}
    void Assign(const TBitmap& other);
    void FreeImage();
    // Takes a block laid out like Lock's (header of 52 bytes, 32-bit rows).
    void Adopt(uint8_t* block, size_t size);
    bool HasImage() const { return block_ != nullptr; }

private:
    void UpdateStride();
    uint8_t* block_ = nullptr;
    size_t block_size_ = 0;
    uint8_t* pixels_ = nullptr;
    int format_ = kPixelFormat32;
    int width_ = 0, height_ = 0, stride_ = 0;
    int changes_ = -1;
};

// A 32-bit TBitmap holding a copy of width x height device colour words.
TBitmap* Bitmap_FromPixels(const uint32_t* pixels, int width, int height);  // [for tests]

class CBitmap32 {
public:
    CBitmap32() = default;
    CBitmap32(int width, int height, uint32_t colour);
    CBitmap32(const CBitmap32& other);
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    // Takes ownership of a pixel block from the memory manager.
    static CBitmap32* Adopt(uint32_t* pixels, int width, int height);
    // What FromBitmapAlpha (keep_alpha) or FromBitmapOpaque make of a 32-bit
    // image, done to this one in place: a loaded or grabbed block becomes a
    // frame without another copy.
    void Prepare(bool remove_background, bool smooth, bool keep_alpha);
    static CBitmap32* CreateSubRect(const CBitmap32& other, int x, int y, int width, int height);
    // The copying converters: what Prepare does in place is checked against them.
    static CBitmap32* FromBitmapOpaque(TBitmap* bitmap, bool remove_background, bool smooth);  // [for tests]
    static CBitmap32* FromBitmapAlpha(TBitmap* bitmap, bool remove_background, bool smooth);  // [for tests]
    static CBitmap32* CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind);

    void Assign(const CBitmap32& other);
    void Resize(int width, int height);
    // {left, top, right, bottom}; kept until the pixels may change, so a
    // sprite's box over many frames is not a walk over all their pixels.
    void GetOpaqueBounds(int out[4]) const;
    void SetAlphaFromBitmap(const CBitmap32& other);
    void RemoveBackground();
    void SmoothEdges();
    void SpreadColourIntoTransparent();

    bool IsValid() const { return valid_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    size_t GetByteCount() const { return (size_t)width_ * height_ * 4; }
    // Writable pixels: the kept bounds are forgotten.
    uint32_t* GetPixels()
    {
        bounds_known_ = false;
        return pixels_;
    }
    const uint32_t* GetPixels() const { return pixels_; }

private:
    void Allocate(int width, int height);
    void Release();
    bool valid_ = false;
    int width_ = 0, height_ = 0;
    uint32_t* pixels_ = nullptr;
    mutable bool bounds_known_ = false;
    mutable int bounds_[4] = {};
};

// Pixel scans GetOpaqueBounds has made so far (it only grows).
int64_t Bitmap_OpaqueBoundsScans();  // [for tests]

// round-to-nearest(c1 x (1 - t) + c2 x t) per channel of script colours.
uint32_t Colour_Lerp(uint32_t colour1, uint32_t colour2, double t);
