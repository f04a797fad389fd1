/*
 * Keeps a block of bytes with one shared position that reads and writes move forward, and fills
 * such blocks from hexadecimal text, files, other streams or zlib data. Growth goes through
 * make_room, which also turns a borrowed block into an owned one, so the typed writes, texts,
 * copies and inflated output share the same limit and ownership rules. Reads measure what remains
 * with bytes_left, which gives 0 when the position lies beyond the block. LoadFile depends on the
 * callbacks given to Stream_SetFileSource, and Inflate on zlib being loadable at run time.
 */
#include "core/streams/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/streams/zlib_library.h"

namespace {

constexpr int64_t STREAM_SIZE_LIMIT = INT32_MAX;
constexpr int64_t INFLATE_CHUNK = 16384;
constexpr int SCRAMBLE_SWAPS = 4096;

// Both callbacks are null until Stream_SetFileSource runs; LoadFile then leaves the stream empty.
StreamFileSource g_files;

int64_t bytes_left(const CStream& s) { return s.size > s.position ? s.size - s.position : 0; }

// Room for count bytes at the position. A block the stream does not own is
// never resized: its bytes move to a block of the stream's own.
bool make_room(CStream& s, int64_t count)
{
    // The position may lie beyond the size, so the need is counted from the position. With size
    // 16, position 14 and count 4 the need is 18 and the block grows to 32.
    const int64_t need = s.position + count;
    if (need <= s.size && s.data != nullptr) return true;
    if (need > STREAM_SIZE_LIMIT) return false;
    int64_t grown = std::max(s.size * 2, need);
    // Doubling may pass the limit although the need does not; the block then grows to exactly the
    // need.
    if (grown > STREAM_SIZE_LIMIT) grown = need;
    uint8_t* block;
    if (s.notOwned || s.data == nullptr) {
        block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<size_t>(grown)));
        if (block == nullptr) return false;
        if (s.data != nullptr && s.size > 0) std::memcpy(block, s.data, static_cast<size_t>(s.size));
        s.notOwned = false;
    } else {
        // The stream takes the new pointer after the null check, so a failed growth leaves the old
        // block and size in place.
        block = static_cast<uint8_t*>(MM_REALLOC(s.data, static_cast<size_t>(grown)));
        if (block == nullptr) return false;
        // The added bytes are cleared, so a gap between the old end and a position beyond it reads
        // as zeros, as in the freshly allocated case above.
        std::memset(block + s.size, 0, static_cast<size_t>(grown - s.size));
    }
    s.data = block;
    s.size = grown;
    return true;
}

// Leaves position and notOwned as they were; a caller that refills the stream sets the flag
// itself.
void drop_block(CStream& s)
{
    if (!s.notOwned) MM_FREE(s.data);
    s.data = nullptr;
    s.size = 0;
}

template <typename T>
void write_le(CStream& s, T value)
{
    // When no room can be made the value is dropped and the position stays, with no sign to the
    // caller.
    if (!make_room(s, sizeof(T))) return;
    // The host is little endian, like the stored form.
    std::memcpy(s.data + s.position, &value, sizeof(T));
    s.position += sizeof(T);
}

template <typename T>
T read_le(CStream& s)
{
    if (bytes_left(s) < static_cast<int64_t>(sizeof(T))) return T{};
    T value;
    std::memcpy(&value, s.data + s.position, sizeof(T));
    s.position += sizeof(T);
    return value;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

voidpf zlib_alloc(voidpf, uInt items, uInt itemSize)
{
    // The product is formed in 64 bits, because two 32-bit factors could wrap and yield a block
    // that is too small.
    const uint64_t bytes = uint64_t{items} * itemSize;
    return bytes == 0 ? Z_NULL : MM_ALLOC_CLEAR(static_cast<size_t>(bytes));
}

void zlib_free(voidpf, voidpf block) { MM_FREE(block); }

}  // namespace

CStream::CStream(int64_t capacity)
{
    if (capacity < 0 || capacity > STREAM_SIZE_LIMIT) capacity = 0;
    size = capacity;
    if (capacity > 0) data = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<size_t>(capacity)));
}

CStream::~CStream()
{
    if (!notOwned) MM_FREE(data);
}

// SetPosition keeps the low 32 bits, so a target before the start wraps: offset -4 from origin 0
// gives 4294967292. Reads there find nothing and writes fail on the size limit.
int64_t CStream::Seek(int64_t offset, int origin)
{
    switch (origin) {
    case 0: SetPosition(offset); break;
    case 1: SetPosition(position + offset); break;
    case 2: SetPosition(size + offset); break;
    default: break;
    }
    return position;
}

int64_t CStream::Read(void* destination, int64_t count)
{
    if (destination == nullptr) return 0;
    // A negative count, or a position beyond the end, makes n zero or less and is answered with 0.
    const int64_t n = std::min(count, bytes_left(*this));
    if (n <= 0) return 0;
    std::memcpy(destination, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int64_t CStream::Write(const void* source, int64_t count)
{
    if (source == nullptr || count <= 0) return 0;
    if (!make_room(*this, count)) return 0;
    std::memmove(data + position, source, static_cast<size_t>(count));
    position += count;
    return count;
}

void CStream::WriteInt32(int32_t value) { write_le(*this, value); }
void CStream::WriteInt64(int64_t value) { write_le(*this, value); }
void CStream::WriteDouble(double value) { write_le(*this, value); }
int32_t CStream::ReadInt32() { return read_le<int32_t>(*this); }
int64_t CStream::ReadInt64() { return read_le<int64_t>(*this); }
double CStream::ReadDouble() { return read_le<double>(*this); }

void CStream::WriteString(const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // The prefix goes out even for a null or empty text, so both look the same to ReadString and
    // come back as null.
    WriteInt32(static_cast<int32_t>(length));
    Write(text, static_cast<int64_t>(length));
}

bool CStream::ReadString(char** text)
{
    const int64_t start = position;
    int32_t length = 0;
    // The bytes left are measured after the prefix has been read, so they exclude it. A prefix of
    // 5 with 3 bytes behind it fails, and the position returns to the prefix.
    if (Read(&length, sizeof length) != sizeof length || length < 0 || length > bytes_left(*this)) {
        position = start;
        return false;
    }
    if (length == 0) {
        *text = nullptr;
        return true;
    }
    // The extra cleared byte ends the text, since the stored form carries no terminator.
    auto* block = static_cast<char*>(MM_ALLOC_CLEAR(static_cast<size_t>(length) + 1));
    Read(block, length);
    *text = block;
    return true;
}

void CStream::ToHex(char** text)
{
    static const char digits[] = "0123456789ABCDEF";
    // The position can exceed the size after SetPosition, so the smaller of the two bounds the
    // loop.
    const int64_t count = std::min(position, size);
    if (count <= 0 || data == nullptr) {
        *text = nullptr;
        return;
    }
    auto* out = static_cast<char*>(MM_ALLOC(static_cast<size_t>(count) * 2 + 1));
    for (int64_t i = 0; i < count; ++i) {
        out[i * 2] = digits[data[i] >> 4];
        out[i * 2 + 1] = digits[data[i] & 15];
    }
    out[count * 2] = 0;
    *text = out;
}

int64_t CStream::FromHex(const char* text)
{
    if (text == nullptr || *text == 0) return 0;
    // An odd last character is dropped by the division: "4a4B7" has two pairs and gives the bytes
    // 0x4A and 0x4B.
    const size_t pairs = std::strlen(text) / 2;
    int64_t valid = 0;
    for (size_t i = 0; i < pairs; ++i) {
        if (hex_digit(text[i * 2]) >= 0 && hex_digit(text[i * 2 + 1]) >= 0) ++valid;
    }
    if (valid > STREAM_SIZE_LIMIT) return 0;
    // An owned block that is large enough is reused, with size lowered to the new contents; a
    // borrowed one is replaced, so its owner's bytes are not overwritten.
    if (valid > 0 && (notOwned || data == nullptr || size < valid)) {
        drop_block(*this);
        notOwned = false;
        data = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<size_t>(valid)));
    }
    for (int64_t i = 0; i < valid; ++i) {
        const int high = hex_digit(text[i * 2]);
        const int low = hex_digit(text[i * 2 + 1]);
        data[i] = static_cast<uint8_t>((std::max(high, 0) << 4) | std::max(low, 0));
    }
    size = valid;
    position = 0;
    return valid;
}

void CStream::Free()
{
    if (notOwned) return;
    drop_block(*this);
}

// A count of 0 is tested before the view flag takes effect, so a whole-block copy never becomes a
// view. A view holds a bare pointer into the source's block, which must stay allocated and unmoved
// while the view is used.
void CStream::CopyFrom(CStream* source, int64_t count, bool view)
{
    if (source == nullptr || source == this) return;
    if (count != 0 && view) {
        drop_block(*this);
        const int64_t take = std::max<int64_t>(0, std::min(count, bytes_left(*source)));
        notOwned = true;
        data = source->data + source->position;
        size = take;
        // The view starts at its end, as after a write. A source of size 30 at position 10, asked
        // for 50, gives a view of size 20 at position 20; set the position to 0 before reading.
        position = take;
        source->position += take;
        return;
    }
    // A write never marks a block of this stream's own as not owned.
    if (data == nullptr) notOwned = view;
    if (count == 0) {
        Write(source->data, source->size);
        source->position = source->size;
        return;
    }
    const int64_t take = std::max<int64_t>(0, std::min(count, bytes_left(*source)));
    Write(source->data + source->position, take);
    source->position += take;
}

void CStream::LoadFile(const char* name, int64_t skip)
{
    drop_block(*this);
    notOwned = false;
    int64_t fileSize = 0;
    void* file = nullptr;
    if (g_files.readSaveFile != nullptr) file = g_files.readSaveFile(name, &fileSize);
    if (file == nullptr && g_files.readBundleFile != nullptr) file = g_files.readBundleFile(name, &fileSize);
    if (file == nullptr) return;
    // A skip equal to the file size fails this test as well. A 100-byte file with skip 40 yields
    // 60 bytes.
    if (skip >= 0 && skip < fileSize && fileSize - skip <= STREAM_SIZE_LIMIT) {
        const int64_t n = fileSize - skip;
        data = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(n)));
        std::memcpy(data, static_cast<const uint8_t*>(file) + skip, static_cast<size_t>(n));
        size = n;
    }
    MM_FREE(file);
}

// The outer loop feeds compressed chunks and the inner one drains the output of each. Source is
// read a chunk at a time, so its position can end up past the end of the zlib data.
int CStream::Inflate(CStream* source, CStream* destination, int64_t limit)
{
    if (limit == 0) return 0;
    // Without zlib the stream cannot be read: it fails as corrupt data does.
    std::string why;
    const ZlibLibrary* z = ZlibLibrary_Load(&why);
    if (z == nullptr) {
        ErrorConsole->Output("Inflate: %s\n", why.c_str());
        return Z_DATA_ERROR;
    }
    int64_t written = 0;
    z_stream zs{};
    zs.zalloc = zlib_alloc;
    zs.zfree = zlib_free;
    int ret = z->inflate_init(&zs, ZLIB_VERSION, int(sizeof(z_stream)));
    if (ret != Z_OK) return ret;
    auto* in = static_cast<uint8_t*>(MM_ALLOC(INFLATE_CHUNK));
    auto* out = static_cast<uint8_t*>(MM_ALLOC(INFLATE_CHUNK));
    do {
        zs.avail_in = static_cast<uInt>(source->Read(in, INFLATE_CHUNK));
        if (zs.avail_in == 0) break;
        zs.next_in = in;
        do {
            zs.avail_out = static_cast<uInt>(INFLATE_CHUNK);
            zs.next_out = out;
            ret = z->inflate_run(&zs, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) break;
            int64_t have = INFLATE_CHUNK - zs.avail_out;
            // With a limit of 20000 the first full chunk writes 16384 bytes and the next is cut to
            // 3616, which ends the run as a success.
            if (limit >= 0) have = std::min(have, limit - written);
            if (have > 0 && destination->Write(out, have) != have) {
                ret = -1;
                break;
            }
            written += have;
            if (limit >= 0 && written == limit) {
                ret = Z_STREAM_END;
                break;
            }
        } while (zs.avail_out == 0);
    } while (ret == Z_OK || ret == Z_BUF_ERROR);
    z->inflate_end(&zs);
    MM_FREE(in);
    MM_FREE(out);
    if (ret == Z_STREAM_END) return 0;
    // Input that ran out before the end of the zlib stream.
    return ret == Z_OK || ret == Z_BUF_ERROR ? Z_DATA_ERROR : ret;
}

// The result is a permutation because it is built from swaps alone, which is what lets Unscramble
// invert it. Changing the stride, start or swap count would make existing data unreadable.
void Stream_ScrambleTable(uint32_t seed, uint8_t table[256])
{
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    // Swaps of neighbours among the entries 1 to 255, at positions that walk by
    // a seed-derived stride.
    const uint32_t stride = (seed >> 8) % 253 + 1;
    uint32_t at = seed % 254;
    for (int k = 0; k < SCRAMBLE_SWAPS; ++k) {
        // The walk stays within 0 to 253, so the swaps touch entries 1 to 255. Seed 1000 gives
        // stride 4 and start 238; the first step reaches 242 and swaps entries 243 and 244.
        at = (at + stride) % 254;
        std::swap(table[at + 1], table[at + 2]);
    }
}

// Bytes change in place, so unscrambling a view alters the block it looks into, and a second pass
// over the same range would garble it.
void CStream::Unscramble(uint32_t seed, int64_t start, int64_t count)
{
    if (start < 0 || start >= size || data == nullptr) return;
    uint8_t forward[256];
    uint8_t inverse[256];
    Stream_ScrambleTable(seed, forward);
    for (int i = 0; i < 256; ++i) inverse[forward[i]] = static_cast<uint8_t>(i);
    // The end is clamped to the size: start 90 and count 20 in a 100-byte block stop at 100.
    const int64_t end = count < 1 ? size : std::min(size, start + count);
    for (int64_t i = start; i < end; ++i) data[i] = inverse[data[i]];
}

void Stream_SetFileSource(const StreamFileSource& source) { g_files = source; }
const StreamFileSource& Stream_GetFileSource() { return g_files; }
