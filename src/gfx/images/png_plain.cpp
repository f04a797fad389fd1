#include "gfx/images/png_plain.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/memory/memory.h"
#include "core/streams/unaligned.h"
#include "gfx/images/image_codecs.h"
#include "os/system/prefault.h"

namespace {

uint32_t ReadBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool ChunkIs(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Ancillary chunks the general reader takes without touching the pixels
// (it asks for no colour correction), each at its one valid length.
bool HarmlessBeforeData(const uint8_t* type, uint32_t length)
{
    return (ChunkIs(type, "gAMA") && length == 4) || (ChunkIs(type, "sRGB") && length == 1) ||
           (ChunkIs(type, "pHYs") && length == 9) || (ChunkIs(type, "cHRM") && length == 32);
}

// Vectors the compiler maps to SIMD registers: one pixel's four channels
// (the filters that predict from the pixel to the left run one pixel at a
// time, all channels at once), and 16 bytes of a row.
typedef uint8_t PixelBytes __attribute__((vector_size(4)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef int16_t Channels __attribute__((vector_size(16)));  // the upper four lanes idle
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint32_t Words4 __attribute__((vector_size(16)));


Channels Distance(Channels v)
{
    const Channels negated = -v;
    return v > negated ? v : negated;
}

// The Paeth predictor: whichever of left, above and upper left is nearest
// to left + above - upper left, in that order on ties.
Channels Paeth(Channels a, Channels b, Channels c)
{
    const Channels pa = Distance(b - c), pb = Distance(a - c), pc = Distance(a + b - 2 * c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Bytes R, G, B, A to device words (B, G, R, A in memory). The filters
// work on each channel alone, so they run on swapped bytes just as well:
// the row above is then the device words already written.
Words4 SwapRedBlue(Words4 v) { return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16; }

uint32_t SwapRedBlue(uint32_t v) { return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16; }

uint32_t LoadSwapped(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return SwapRedBlue(word);
}

PixelBytes AsBytes(uint32_t word)
{
    PixelBytes bytes;
    std::memcpy(&bytes, &word, 4);
    return bytes;
}

uint32_t AsWord(PixelBytes bytes)
{
    uint32_t word;
    std::memcpy(&word, &bytes, 4);
    return word;
}

Channels AsChannels(uint32_t word)
{
    Bytes8 bytes = {};
    std::memcpy(&bytes, &word, 4);
    return __builtin_convertvector(bytes, Channels);
}

uint32_t Narrow(Channels v)
{
    const Bytes8 bytes = __builtin_convertvector(v, Bytes8);
    uint32_t word;
    std::memcpy(&word, &bytes, 4);
    return word;
}

// Four pixels of residual, all zero.
bool ZeroResidual(const uint8_t* in)
{
    const Words4 v = Unaligned_Load<Words4>(in);
    return (v[0] | v[1] | v[2] | v[3]) == 0;
}

// One row of 4-byte pixels back from its filter into device words; `prev`
// is the row above (device words, zeros for the first row). `out` may lie
// up to a row before `in` in the same block: each pixel (or group of four)
// is read before its word is written.
bool UnfilterRow(uint8_t filter, const uint8_t* in, const uint32_t* __restrict prev, uint32_t* out, size_t pixels)
{
    switch (filter) {
    case 0: {
        size_t x = 0;
        for (; x + 4 <= pixels; x += 4)
            Unaligned_Store(reinterpret_cast<uint8_t*>(out + x), SwapRedBlue(Unaligned_Load<Words4>(in + x * 4)));
        for (; x < pixels; ++x) out[x] = LoadSwapped(in + x * 4);
        return true;
    }
    case 1: {
        PixelBytes a = {0, 0, 0, 0};
        size_t x = 0;
        while (x < pixels) {
            if (x + 4 <= pixels && ZeroResidual(in + x * 4)) {
                out[x] = out[x + 1] = out[x + 2] = out[x + 3] = AsWord(a);
                x += 4;
                continue;
            }
            a += AsBytes(LoadSwapped(in + x * 4));
            out[x] = AsWord(a);
            ++x;
        }
        return true;
    }
    case 2: {
        size_t x = 0;
        for (; x + 4 <= pixels; x += 4) {
            const Bytes16 up = Unaligned_Load<Bytes16>(reinterpret_cast<const uint8_t*>(prev + x));
            const Bytes16 own = (Bytes16)SwapRedBlue(Unaligned_Load<Words4>(in + x * 4));
            Unaligned_Store(reinterpret_cast<uint8_t*>(out + x), own + up);
        }
        for (; x < pixels; ++x) out[x] = AsWord(AsBytes(LoadSwapped(in + x * 4)) + AsBytes(prev[x]));
        return true;
    }
    case 3: {
        PixelBytes a = {0, 0, 0, 0};
        for (size_t x = 0; x < pixels; ++x) {
            const PixelBytes b = AsBytes(prev[x]);
            // The floor of (a + b) / 2 without leaving 8 bits.
            a = AsBytes(LoadSwapped(in + x * 4)) + ((a & b) + ((a ^ b) >> 1));
            out[x] = AsWord(a);
        }
        return true;
    }
    case 4: {
        Channels a = {}, c = {};
        size_t x = 0;
        while (x < pixels) {
            // Flat stretches (no residual under an even row above) skip the
            // predictor: with above equal to upper left it picks the left pixel.
            if (x > 0 && x + 4 <= pixels && ZeroResidual(in + x * 4) && prev[x - 1] == prev[x] &&
                prev[x] == prev[x + 1] && prev[x + 1] == prev[x + 2] && prev[x + 2] == prev[x + 3]) {
                const uint32_t left = out[x - 1];
                out[x] = out[x + 1] = out[x + 2] = out[x + 3] = left;
                c = AsChannels(prev[x + 3]);
                x += 4;
                continue;
            }
            const Channels b = AsChannels(prev[x]);
            a = (AsChannels(LoadSwapped(in + x * 4)) + Paeth(a, b, c)) & 0xFF;
            out[x] = Narrow(a);
            c = b;
            ++x;
        }
        return true;
    }
    default:
        return false;
    }
}

// Each row (its filter byte, then its bytes) undone into device words, in
// place: row y's words start y + 1 bytes before its filtered bytes, so they
// only overwrite bytes already read. False at an unknown filter.
bool UndoFilters(uint8_t* block, uint32_t w, uint32_t h)
{
    const uint8_t* filtered = block;
    uint32_t* pixels = reinterpret_cast<uint32_t*>(block);
    const std::vector<uint32_t> zero_row(w, 0);
    const uint32_t* prev = zero_row.data();
    const size_t stride = size_t(w) * 4 + 1;
    for (uint32_t y = 0; y < h;) {
        const uint8_t* row = filtered + y * stride;
        uint32_t* out = pixels + size_t(y) * w;
        if (!UnfilterRow(row[0], row + 1, prev, out, w)) return false;
        prev = out;
        ++y;
    }
    return true;
}

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

}  // namespace

uint32_t* PNG_DecodePlain(const uint8_t* data, size_t size, int* width, int* height)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || size < 8 + 25 || std::memcmp(data, kSignature, 8) != 0) return nullptr;

    // The chunk walk: IHDR, harmless chunks, then the run of IDAT chunks.
    // Every chunk read is checked against its CRC.
    uint32_t w = 0, h = 0;
    std::vector<std::pair<const uint8_t*, uint32_t>> parts;
    size_t stream_size = 0;
    size_t pos = 8;
    bool header = false;
    while (size - pos >= 12) {
        const uint32_t length = ReadBE32(data + pos);
        const uint8_t* type = data + pos + 4;
        if (length > 0x7FFFFFFFu || length > size - pos - 12) return nullptr;
        const bool idat = ChunkIs(type, "IDAT");
        if (!parts.empty() && !idat) break;
        if (libdeflate_crc32(0, type, size_t(length) + 4) != ReadBE32(type + 4 + length)) return nullptr;
        const uint8_t* body = type + 4;
        if (!header) {
            if (!ChunkIs(type, "IHDR") || length != 13) return nullptr;
            w = ReadBE32(body);
            h = ReadBE32(body + 4);
            // 8-bit RGBA, deflate, standard filters, not interlaced.
            if (body[8] != 8 || body[9] != 6 || body[10] != 0 || body[11] != 0 || body[12] != 0) return nullptr;
            header = true;
        } else if (idat) {
            parts.emplace_back(body, length);
            stream_size += length;
        } else if (!HarmlessBeforeData(type, length)) {
            return nullptr;
        }
        pos += size_t(length) + 12;
    }
    if (!header || parts.empty() || stream_size < 2) return nullptr;
    // The general reader's size limits.
    if (!Size_PixelsFit(w, h) || uint64_t(w) * h > uint64_t(size) * 33024 + 4096)
        return nullptr;

    std::unique_ptr<uint8_t[]> joined;
    const uint8_t* stream = parts[0].first;
    if (parts.size() > 1) {
        joined.reset(new uint8_t[stream_size]);
        size_t at = 0;
        for (const auto& [bytes, length] : parts) {
            std::memcpy(joined.get() + at, bytes, length);
            at += length;
        }
        stream = joined.get();
    }
    // Deflate without a preset dictionary. The general reader keeps to the
    // window the header gives, refusing copies from further back; this one
    // does not check, so a window smaller than 32 KB must hold the whole image.
    const size_t row_bytes = size_t(w) * 4;
    const size_t filtered_size = (row_bytes + 1) * h;
    const int window_bits = (stream[0] >> 4) + 8;
    if ((stream[0] & 0x0F) != 8 || window_bits > 15 || (stream[1] & 0x20) != 0) return nullptr;
    if (window_bits < 15 && filtered_size > (size_t(1) << window_bits)) return nullptr;
    static thread_local Decompressor decompressor;
    if (!decompressor.d) return nullptr;
    // The image's own block, with room for the filter bytes past its end,
    // takes the inflated rows; the words then replace them in place.
    auto* block = static_cast<uint8_t*>(
        MemoryManager_AllocWithSpare(row_bytes * h, filtered_size - row_bytes * h, __FILE__, __LINE__));
    if (!block) return nullptr;
    OS_PrefaultForWrite(block, filtered_size);
    size_t used_in = 0, used_out = 0;
    if (libdeflate_zlib_decompress_ex(decompressor.d, stream, stream_size, block, filtered_size, &used_in,
                                      &used_out) != LIBDEFLATE_SUCCESS ||
        used_in != stream_size || used_out != filtered_size || !UndoFilters(block, w, h)) {
        MM_FREE(block);
        return nullptr;
    }
    auto* pixels = reinterpret_cast<uint32_t*>(block);
    if (width) *width = int(w);
    if (height) *height = int(h);
    return pixels;
}
