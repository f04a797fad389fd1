/*
 * Converts between DDS bytes and 32-bit colour words. Reading runs through ReadHeader, which
 * checks the header and the data length and fills a Layout; Decode then chooses the block path or
 * the bit-mask path from that Layout, while the size query stops after the same checks. Writing
 * fills a zeroed 128-byte header field by field, then appends the levels to the same vector,
 * largest first. The Squish library is loaded only when blocks are involved, and both directions
 * hand its entry table down to the per-block loops.
 */
#include "gfx/images/image_dds.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory/memory.h"
#include "core/streams/unaligned.h"
#include "core/system/console.h"
#include "gfx/images/image_codecs.h"
#include "gfx/images/image_libraries.h"

// Inside a namespace of its own: the unity build puts this file beside others.
namespace dds_codec {
namespace {

// The file: "DDS ", a 124-byte header (its pixel format 32 bytes at 76), data from 128.
constexpr size_t kHeaderEnd = 128;
constexpr uint32_t kHeaderSize = 124, kPixelFormatSize = 32;

// Offsets count from the start of the file, so they include the four magic bytes: the height, 8
// bytes into the header proper, is at 12 here.
enum : size_t {
    kAtSize = 4, kAtFlags = 8, kAtHeight = 12, kAtWidth = 16, kAtPitch = 20, kAtMipCount = 28,
    kAtFormatSize = 76, kAtFormatFlags = 80, kAtFourCC = 84, kAtBitCount = 88,
    kAtRedMask = 92, kAtGreenMask = 96, kAtBlueMask = 100, kAtAlphaMask = 104, kAtCaps = 108,
};

// Header flags, pixel-format flags and capabilities.
enum : uint32_t {
    // Three separate header fields share this enum and their values overlap: 0x20000 is both
    // kHasMipCount and kLuminance, 0x1 both kHasCaps and kAlphaPixels. Test a flag only against
    // the field its group belongs to.
    kHasCaps = 0x1, kHasHeight = 0x2, kHasWidth = 0x4, kHasPitch = 0x8, kHasPixelFormat = 0x1000,
    kHasMipCount = 0x20000, kHasLinearSize = 0x80000,
    kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRGB = 0x40, kYUV = 0x200, kLuminance = 0x20000,
    kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000,
};

// The first letter goes in the low byte, to equal a little-endian load of the same four bytes:
// "DXT1" gives 0x31545844. The reference to five chars admits four letters and their terminator.
constexpr uint32_t FourCC(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

// block_bytes is the stored size of one 4 x 4 block. It sets both the length check and the
// decoder's stride, so it has to agree with what squish_flags makes the library read.
struct BlockFormat {
    uint32_t four_cc;
    int squish_flags;
    int block_bytes;
};
constexpr BlockFormat kBlockFormats[] = {
    {FourCC("DXT1"), squish::kDxt1, 8},  {FourCC("DXT2"), squish::kDxt3, 16}, {FourCC("DXT3"), squish::kDxt3, 16},
    {FourCC("DXT4"), squish::kDxt5, 16}, {FourCC("DXT5"), squish::kDxt5, 16},
};

// One channel of an uncompressed pixel: where its bits lie and how to widen them to 8.
struct Channel {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    uint8_t Read(uint32_t pixel, uint8_t absent) const
    {
        // A channel the file lacks takes the caller's default: 0 for colours, 255 for alpha. This
        // also keeps max below from being zero.
        if (mask == 0) return absent;
        const uint32_t v = (pixel & mask) >> shift;
        // Wide channels keep their top eight bits: 1023 in a 10-bit channel gives 255.
        if (bits >= 8) return uint8_t(v >> (bits - 8));
        const uint32_t max = (1u << bits) - 1;
        // Scales to 0..255 rounding to nearest. For 5 bits, max is 31: the value 16 gives (4080 +
        // 15) / 31 = 132, and 31 gives 255.
        return uint8_t((v * 255 + max / 2) / max);
    }
};

// False for a mask whose bits are not one run.
bool MakeChannel(uint32_t mask, Channel* c)
{
    c->mask = mask;
    // A zero mask is valid and means the channel is absent; shift and bits keep their zeros.
    if (mask == 0) return true;
    c->shift = std::countr_zero(mask);
    c->bits = std::popcount(mask);
    const uint64_t run = uint64_t(mask) >> c->shift;
    // A single run, once shifted down, is a power of two less one, so adding 1 shares no bit with
    // it: 0xF800 becomes 0x1F, and 0x1F & 0x20 is 0. A mask of 0x5 leaves 0x5 & 0x6 = 4 and fails.
    return (run & (run + 1)) == 0;
}

// How the top level is stored.
struct Layout {
    // Points into kBlockFormats, which lasts as long as the program. When set, the fields below
    // keep their defaults and go unused.
    const BlockFormat* blocks = nullptr;  // null: uncompressed
    int bytes_per_pixel = 0;
    Channel red, green, blue, alpha;
    // The grey value's mask is then held in red, and the decoder copies it to all three colours.
    bool luminance = false;
};

uint64_t LevelBytes(const Layout& layout, uint64_t width, uint64_t height)
{
    // Partial blocks are stored whole, so both sides round up: a 5 x 3 DXT1 level takes 2 * 1 * 8
    // = 16 bytes, and a 1 x 1 level still takes 8.
    if (layout.blocks) return ((width + 3) / 4) * ((height + 3) / 4) * uint64_t(layout.blocks->block_bytes);
    return width * height * uint64_t(layout.bytes_per_pixel);
}

// Returns false in every case, so a bool check can report and fail in one statement. Text past 159
// characters is cut off by vsnprintf.
[[gnu::format(printf, 1, 2)]] bool Refuse(const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ErrorConsole->Output("DDS: %s\n", text);
    return false;
}

bool ReadLayout(const uint8_t* header, Layout* layout)
{
    const uint32_t flags = Unaligned_Load<uint32_t>(header + kAtFormatFlags);
    // A four-character code decides the format alone; bit count and masks are not looked at.
    if (flags & kFourCC) {
        const uint32_t code = Unaligned_Load<uint32_t>(header + kAtFourCC);
        for (const BlockFormat& f : kBlockFormats)
            if (f.four_cc == code) {
                layout->blocks = &f;
                return true;
            }
        return Refuse("the pixel format with code 0x%08x is not one this reader decodes", unsigned(code));
    }
    if ((flags & (kRGB | kLuminance | kAlphaOnly)) == 0 || (flags & kYUV))
        return Refuse("the pixel format (flags 0x%08x) is not one this reader decodes", unsigned(flags));
    const uint32_t bits = Unaligned_Load<uint32_t>(header + kAtBitCount);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Refuse("%u bits a pixel is not one this reader decodes", unsigned(bits));
    layout->bytes_per_pixel = int(bits / 8);
    layout->luminance = (flags & kLuminance) != 0;
    const bool colour = (flags & (kRGB | kLuminance)) != 0;
    const bool alpha = (flags & (kAlphaPixels | kAlphaOnly)) != 0;
    // 32 bits are handled apart because shifting a 32-bit value by 32 is undefined. For 16 bits
    // the result is 0xFFFF, which drops mask bits that lie outside the stored pixel.
    const uint32_t width_mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // Masks count only when the flags announce them, otherwise 0 marks the channel absent. RGB
    // without kAlphaPixels thus decodes as opaque, whatever its alpha mask holds, and an
    // alpha-only image decodes as black with its own alpha.
    bool ok = MakeChannel(colour ? Unaligned_Load<uint32_t>(header + kAtRedMask) & width_mask : 0, &layout->red) &&
              MakeChannel(colour && !layout->luminance ? Unaligned_Load<uint32_t>(header + kAtGreenMask) & width_mask : 0, &layout->green) &&
              MakeChannel(colour && !layout->luminance ? Unaligned_Load<uint32_t>(header + kAtBlueMask) & width_mask : 0, &layout->blue) &&
              MakeChannel(alpha ? Unaligned_Load<uint32_t>(header + kAtAlphaMask) & width_mask : 0, &layout->alpha);
    if (!ok) return Refuse("a channel's bit mask is not one run of bits");
    return true;
}

void DecodeUncompressed(const Layout& layout, const uint8_t* texels, int width, int height, uint32_t* out)
{
    const size_t count = size_t(width) * size_t(height);
    const size_t step = size_t(layout.bytes_per_pixel);
    for (size_t i = 0; i < count; ++i) {
        // Cleared for each pixel, since the copy fills only the low 1 to 4 bytes and the masks are
        // applied to the whole word.
        uint32_t pixel = 0;
        std::memcpy(&pixel, texels + i * step, step);  // little endian, as the file stores it
        const uint8_t r = layout.red.Read(pixel, 0);
        const uint8_t g = layout.luminance ? r : layout.green.Read(pixel, 0);
        const uint8_t b = layout.luminance ? r : layout.blue.Read(pixel, 0);
        const uint8_t a = layout.alpha.Read(pixel, 255);
        // Packs 0xAARRGGBB. A 16-bit pixel 0xF800 with red mask 0xF800 and no alpha comes out as
        // 0xFFFF0000.
        out[i] = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
}

// Block by block: libsquish's whole-image calls start OpenMP threads, which
// cost more than the work on pages of this size.
void DecodeBlocks(const SquishLibrary& squish_lib, const BlockFormat& format, const uint8_t* blocks, int width, int height,
                  uint32_t* out)
{
    const uint8_t* block = blocks;
    for (int by = 0; by < height; by += 4)
        for (int bx = 0; bx < width; bx += 4, block += format.block_bytes) {
            // The library writes a full 4 x 4 block of R, G, B, A bytes, so it goes to a scratch
            // buffer first. The loops below copy only what lies inside the image: at width 6, the
            // second block gives two columns.
            uint8_t rgba[16 * 4];
            squish_lib.decompress(rgba, block, format.squish_flags);
            for (int y = 0; y < 4 && by + y < height; ++y)
                for (int x = 0; x < 4 && bx + x < width; ++x) {
                    const uint8_t* p = rgba + (y * 4 + x) * 4;
                    out[size_t(by + y) * size_t(width) + size_t(bx + x)] =
                        uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                }
        }
}

void EncodeBlocks(const SquishLibrary& squish_lib, const uint32_t* pixels, int width, int height, int flags, int block_bytes,
                  uint8_t* out)
{
    for (int by = 0; by < height; by += 4)
        for (int bx = 0; bx < width; bx += 4, out += block_bytes) {
            // Zeroed so that pixels beyond the image edge hold defined values, though the mask
            // already excludes them from the fit.
            uint8_t rgba[16 * 4] = {};
            int mask = 0;  // the block's pixels that lie inside the image
            for (int y = 0; y < 4 && by + y < height; ++y)
                for (int x = 0; x < 4 && bx + x < width; ++x) {
                    const uint32_t p = pixels[size_t(by + y) * size_t(width) + size_t(bx + x)];
                    uint8_t* q = rgba + (y * 4 + x) * 4;
                    q[0] = uint8_t(p >> 16);
                    q[1] = uint8_t(p >> 8);
                    q[2] = uint8_t(p);
                    q[3] = uint8_t(p >> 24);
                    // Bit y * 4 + x stands for one pixel, the order libsquish expects. A 2 x 1
                    // level yields a mask of 3, a full block 0xFFFF.
                    mask |= 1 << (y * 4 + x);
                }
            squish_lib.compress_masked(rgba, mask, out, flags, nullptr);
        }
}

// The header's checks, and that the data holds every level it declares:
// the image's size and layout, or false with the reason on the console.
bool ReadHeader(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, Layout* layout)
{
    if (!Image_IsDDS(data, size)) {
        Refuse("not a DDS image");
        return false;
    }
    // Must come before any field is loaded, as the loads below do no bounds checks. It also keeps
    // size - kHeaderEnd from wrapping further down.
    if (size < kHeaderEnd) {
        Refuse("the header ends early (%zu bytes)", size);
        return false;
    }
    if (Unaligned_Load<uint32_t>(data + kAtSize) != kHeaderSize || Unaligned_Load<uint32_t>(data + kAtFormatSize) != kPixelFormatSize) {
        Refuse("bad header: sizes %u and %u, expected 124 and 32", unsigned(Unaligned_Load<uint32_t>(data + kAtSize)),
               unsigned(Unaligned_Load<uint32_t>(data + kAtFormatSize)));
        return false;
    }
    const uint32_t w = Unaligned_Load<uint32_t>(data + kAtWidth), h = Unaligned_Load<uint32_t>(data + kAtHeight);
    if (!Size_ImageFits(w, h)) {
        Refuse("an image of %u x %u is refused", unsigned(w), unsigned(h));
        return false;
    }
    // The layout may be filled although a later check fails, whereas width and height are set only
    // on success. Callers should use none of them after false.
    if (!ReadLayout(data, layout)) return false;
    uint32_t levels = 1;
    // The count is honoured only with its flag set; a count of 0 or 1 means the top level alone.
    if ((Unaligned_Load<uint32_t>(data + kAtFlags) & kHasMipCount) && Unaligned_Load<uint32_t>(data + kAtMipCount) > 1) {
        levels = Unaligned_Load<uint32_t>(data + kAtMipCount);
        // The bit width of the longer side is the length of a chain down to 1 x 1: 256 gives 9,
        // and so does 300 (300, 150, 75, 37, 18, 9, 4, 2, 1). The cap also bounds the loop below.
        const uint32_t most = uint32_t(std::bit_width(w > h ? w : h));
        if (levels > most) {
            Refuse("%u mip levels are more than the size allows (%u)", unsigned(levels), unsigned(most));
            return false;
        }
    }
    uint64_t needed = 0;
    for (uint32_t level = 0, lw = w, lh = h; level < levels; ++level) {
        // A 4 x 4 DXT1 image with three levels needs 8 + 8 + 8 = 24 bytes, each small level still
        // costing one block.
        needed += LevelBytes(*layout, lw, lh);
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    // Surplus bytes after the declared levels are accepted.
    if (needed > uint64_t(size - kHeaderEnd)) {
        Refuse("the image data ends early (%zu of %llu bytes)", size - kHeaderEnd, (unsigned long long)needed);
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

}  // namespace

uint32_t* Decode(const uint8_t* data, size_t size, int* width, int* height)
{
    uint32_t w = 0, h = 0;
    Layout layout;
    // The decoding loops do no bounds checks on the input; they rely on this call having proved
    // that the data covers the top level.
    if (!ReadHeader(data, size, &w, &h, &layout)) return nullptr;
    std::string why;
    // Uncompressed images never load the library, so they decode without it installed.
    const SquishLibrary* squish_lib = layout.blocks ? SquishLibrary_Load(&why) : nullptr;
    if (layout.blocks && squish_lib == nullptr) {
        Refuse("its blocks cannot be decoded: %s", why.c_str());
        return nullptr;
    }
    // At most 8 bytes out for every byte in (DXT1): bounded by the data's length.
    auto* pixels = static_cast<uint32_t*>(MM_ALLOC(size_t(w) * h * 4));
    const uint8_t* texels = data + kHeaderEnd;
    // Either path writes all w * h words, which is why the new block needs no clearing.
    if (layout.blocks) {
        DecodeBlocks(*squish_lib, *layout.blocks, texels, int(w), int(h), pixels);
    } else {
        DecodeUncompressed(layout, texels, int(w), int(h), pixels);
    }
    // Both outputs are optional here, and stay untouched when decoding fails.
    if (width) *width = int(w);
    if (height) *height = int(h);
    return pixels;
}

namespace {

void AppendLevel(const SquishLibrary* squish_lib, std::vector<uint8_t>& out, const uint32_t* level, int width, int height,
                 DDSFormat format)
{
    // Remembered as an offset, since resize may move the storage; pointers into out are formed
    // only after it.
    const size_t at = out.size();
    // This branch returns before squish_lib is dereferenced, as Encode passes null for kARGB.
    if (format == DDSFormat::kARGB) {
        // A8R8G8B8 is the device word as it is.
        out.resize(at + size_t(width) * size_t(height) * 4);
        std::memcpy(out.data() + at, level, size_t(width) * size_t(height) * 4);
        return;
    }
    const bool dxt1 = format == DDSFormat::kDXT1;
    const int flags = dxt1 ? squish::kDxt1 : format == DDSFormat::kDXT3 ? squish::kDxt3 : squish::kDxt5;
    const int block_bytes = dxt1 ? 8 : 16;
    // Must equal what EncodeBlocks writes, one block for each started 4 x 4 square: a 5 x 3 DXT5
    // level takes 2 * 1 * 16 = 32 bytes.
    out.resize(at + size_t((width + 3) / 4) * size_t((height + 3) / 4) * size_t(block_bytes));
    EncodeBlocks(*squish_lib, level, width, height, flags, block_bytes, out.data() + at);
}

}  // namespace

std::vector<uint8_t> Encode(const uint32_t* pixels, int width, int height, DDSFormat format, bool mipmaps)
{
    // Unusable arguments give an empty result without a console message.
    if (!pixels || width < 1 || height < 1) return {};
    const uint32_t levels = mipmaps ? uint32_t(std::bit_width(uint32_t(width > height ? width : height))) : 1;
    const bool blocks = format != DDSFormat::kARGB;
    std::string why;
    const SquishLibrary* squish_lib = blocks ? SquishLibrary_Load(&why) : nullptr;
    if (blocks && squish_lib == nullptr) {
        ErrorConsole->Output("DDS: blocks cannot be encoded: %s\n", why.c_str());
        return {};
    }
    // Fields not stored below, the reserved ones among them, remain zero.
    std::vector<uint8_t> out(kHeaderEnd, 0);
    std::memcpy(out.data(), "DDS ", 4);
    Unaligned_Store<uint32_t>(out.data() + kAtSize, kHeaderSize);
    // Pitch and linear size share the field at kAtPitch; this flag tells a reader which of the two
    // it holds.
    Unaligned_Store<uint32_t>(out.data() + kAtFlags, kHasCaps | kHasHeight | kHasWidth | kHasPixelFormat | (blocks ? kHasLinearSize : kHasPitch) |
                              (mipmaps ? uint32_t(kHasMipCount) : 0u));
    Unaligned_Store<uint32_t>(out.data() + kAtHeight, uint32_t(height));
    Unaligned_Store<uint32_t>(out.data() + kAtWidth, uint32_t(width));
    Unaligned_Store<uint32_t>(out.data() + kAtMipCount, levels);
    Unaligned_Store<uint32_t>(out.data() + kAtFormatSize, kPixelFormatSize);
    if (blocks) {
        const uint32_t code = format == DDSFormat::kDXT1   ? FourCC("DXT1")
                              : format == DDSFormat::kDXT3 ? FourCC("DXT3")
                                                           : FourCC("DXT5");
        Unaligned_Store<uint32_t>(out.data() + kAtFormatFlags, kFourCC);
        Unaligned_Store<uint32_t>(out.data() + kAtFourCC, code);
        // The linear size covers the top level only: 8 x 8 in DXT1 is 2 * 2 * 8 = 32.
        Unaligned_Store<uint32_t>(out.data() + kAtPitch, uint32_t(((width + 3) / 4) * ((height + 3) / 4) * (format == DDSFormat::kDXT1 ? 8 : 16)));
    } else {
        Unaligned_Store<uint32_t>(out.data() + kAtFormatFlags, kRGB | kAlphaPixels);
        Unaligned_Store<uint32_t>(out.data() + kAtBitCount, 32);
        // These masks describe the 0xAARRGGBB word, so AppendLevel can copy the pixels unchanged
        // and ReadLayout recovers shifts of 16, 8, 0 and 24.
        Unaligned_Store<uint32_t>(out.data() + kAtRedMask, 0x00FF0000u);
        Unaligned_Store<uint32_t>(out.data() + kAtGreenMask, 0x0000FF00u);
        Unaligned_Store<uint32_t>(out.data() + kAtBlueMask, 0x000000FFu);
        Unaligned_Store<uint32_t>(out.data() + kAtAlphaMask, 0xFF000000u);
        Unaligned_Store<uint32_t>(out.data() + kAtPitch, uint32_t(width) * 4);
    }
    Unaligned_Store<uint32_t>(out.data() + kAtCaps, kCapsTexture | (mipmaps ? uint32_t(kCapsComplex | kCapsMipmap) : 0u));
    AppendLevel(squish_lib, out, pixels, width, height, format);
    // Also taken with mipmaps on for a 1 x 1 image, whose chain is a single level.
    if (levels == 1) return out;
    // Each further level the 2 x 2 average of the one above, shrunk in place.
    std::vector<uint32_t> level(pixels, pixels + size_t(width) * size_t(height));
    int w = width, h = height;
    for (uint32_t i = 1; i < levels; ++i) {
        // Halves round down and stop at 1, so 5 x 1 leads to 2 x 1. ReadHeader steps the same way;
        // a different rounding here would make its length check disagree with the file.
        const int half_w = w > 1 ? w / 2 : 1, half_h = h > 1 ? h / 2 : 1;
        // Works on the private copy, leaving the caller's pixels alone. No level is larger than
        // the one before, so the buffer never has to grow.
        PNG_Downscale2x(half_w, half_h, level.data(), w, h, level.data());
        w = half_w;
        h = half_h;
        AppendLevel(squish_lib, out, level.data(), w, h, format);
    }
    return out;
}

}  // namespace dds_codec

// Looks at the four magic bytes only; a true result does not promise a readable header.
bool Image_IsDDS(const uint8_t* d, size_t n) { return d && n >= 4 && std::memcmp(d, "DDS ", 4) == 0; }

bool DDS_GetSize(const uint8_t* data, size_t size, int* width, int* height)
{
    uint32_t w = 0, h = 0;
    dds_codec::Layout layout;
    // Loads no block library, so a DXT image can report its size here and still fail to decode
    // where that library is absent. Unlike DDS_Decode, both output pointers are required.
    if (!dds_codec::ReadHeader(data, size, &w, &h, &layout)) return false;
    *width = int(w);
    *height = int(h);
    return true;
}

uint32_t* DDS_Decode(const uint8_t* data, size_t size, int* width, int* height)
{
    return dds_codec::Decode(data, size, width, height);
}

std::vector<uint8_t> DDS_Encode(const uint32_t* pixels, int width, int height, DDSFormat format, bool mipmaps)
{
    return dds_codec::Encode(pixels, width, height, format, mipmaps);
}
