// Positions and sizes are 32-bit as the scripts see them; sums are taken in
// 64 bits so a far seek or a huge count never wraps around. A wrap buffer's
// alignment phase is the offset that lets values keep their alignment as if
// the contents repeated without a seam.
#include "data/buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/errors/error.h"
#include "core/streams/digest.h"
#include "core/text/text_utils.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/system/console.h"
#include "data/save_area.h"
#include "os/files/files.h"
#include "os/files/input_file.h"

namespace {

// Both constructors take their serial from here, so numbering starts at 1 and follows the order of
// construction.
uint64_t g_next_serial = 1;
// GetSurface and SetSurface test the function pointers they use for null first and do nothing when
// one is unset.
BufferGraphicsHooks g_graphics_hooks;

// C++ gives % the sign of the dividend, so m is added and the remainder taken again to land in
// 0..m-1: Mod(-3, 10) goes -3, 7, 7. The divisor must be positive; callers rule out empty buffers
// before they get here.
int64_t Mod(int64_t x, int64_t m) { return ((x % m) + m) % m; }

// Overwrites the fields without freeing what out held. Buffer_Base::Read and Peek clear the old
// value through SetReal before Decode gets this far.
void SetInt32(RValue& out, int32_t v)
{
    out.v64 = 0;
    out.v32 = v;
    out.flags = 0;
    out.kind = VALUE_INT32;
}

void SetInt64(RValue& out, int64_t v)
{
    out.v64 = v;
    out.flags = 0;
    out.kind = VALUE_INT64;
}

// A typed value as bytes. Strings keep their text in `text`. Never copied:
// data may point at the encoding's own bytes.
struct Encoded {
    Encoded() = default;
    Encoded(const Encoded&) = delete;
    Encoded& operator=(const Encoded&) = delete;

    uint8_t bytes[8];
    // Numbers are encoded into the object's own bytes; for strings Encode points this at the
    // value's text instead, so an Encoded must not outlive the value it was made from.
    const uint8_t* data = bytes;
    int64_t length = 0;
};

// Stores the low byte first whatever the host's byte order, and drops whatever lies above n bytes:
// 0x1234 with n = 2 gives 34 12.
void PutLE(uint8_t* out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, int n)
{
    uint64_t v = 0;
    // The cast comes before the shift because a plain int could not take shifts of 32 bits and
    // more.
    for (int i = 0; i < n; ++i) v |= uint64_t(in[i]) << (8 * i);
    return v;
}

// False for unsupported types and missing texts.
bool Encode(int type, const RValue& value, Encoded* e)
{
    const RValue* v = &value;
    switch (type) {
    case BUFFER_U8:
    // Signed and unsigned bytes are stored alike, the low 8 bits of the integer: -1 and 255 both
    // become FF, and 300 becomes 44. The sign only matters again in Decode.
    case BUFFER_S8: PutLE(e->bytes, uint32_t(KXGetInt32(v, 0)), 1); e->length = 1; return true;
    case BUFFER_U16: PutLE(e->bytes, KXGetUint32(v, 0), 2); e->length = 2; return true;
    case BUFFER_S16: PutLE(e->bytes, uint32_t(KXGetInt32(v, 0)), 2); e->length = 2; return true;
    case BUFFER_U32: PutLE(e->bytes, KXGetUint32(v, 0), 4); e->length = 4; return true;
    case BUFFER_S32: PutLE(e->bytes, uint32_t(KXGetInt32(v, 0)), 4); e->length = 4; return true;
    case BUFFER_F32: {
        const float f = KXGetFloat(v, 0);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutLE(e->bytes, bits, 4);
        e->length = 4;
        return true;
    }
    case BUFFER_F64: {
        const double d = KXGetReal(v, 0);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        PutLE(e->bytes, bits, 8);
        e->length = 8;
        return true;
    }
    case BUFFER_BOOL: e->bytes[0] = KXGetBool(v, 0) ? 1 : 0; e->length = 1; return true;
    case BUFFER_U64: PutLE(e->bytes, uint64_t(KXGetInt64(v, 0)), 8); e->length = 8; return true;
    case BUFFER_STRING:
    case BUFFER_TEXT: {
        const char* text = KXGetStringOrNull(v, 0);
        if (text == nullptr) return false;
        e->data = reinterpret_cast<const uint8_t*>(text);
        // A BUFFER_STRING carries its closing zero and a BUFFER_TEXT does not: "abc" takes 4 bytes
        // as the one and 3 as the other, so texts written one after another run together.
        e->length = int64_t(std::strlen(text)) + (type == BUFFER_STRING ? 1 : 0);
        return true;
    }
    // BUFFER_F16 ends up here: it has a size in Buffer_TypeSize but no encoding.
    default: return false;
    }
}

// The value of type's bytes (a numeric type of Buffer_TypeSize bytes).
void Decode(int type, const uint8_t* b, RValue& out)
{
    switch (type) {
    case BUFFER_U8: SetInt32(out, b[0]); break;
    // The cast to int8_t brings the sign back: the byte FF reads as -1, where BUFFER_U8 gives 255.
    case BUFFER_S8: SetInt32(out, int8_t(b[0])); break;
    case BUFFER_U16: SetInt32(out, int32_t(GetLE(b, 2))); break;
    case BUFFER_S16: SetInt32(out, int16_t(GetLE(b, 2))); break;
    // Half of the unsigned 32-bit range does not fit an int32, so this type is handed out as a
    // 64-bit integer.
    case BUFFER_U32: SetInt64(out, int64_t(GetLE(b, 4))); break;
    case BUFFER_S32: SetInt32(out, int32_t(uint32_t(GetLE(b, 4)))); break;
    case BUFFER_F32: {
        const uint32_t bits = uint32_t(GetLE(b, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        out = RValue_MakeReal(f);
        break;
    }
    case BUFFER_F64: {
        const uint64_t bits = GetLE(b, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        out = RValue_MakeReal(d);
        break;
    }
    case BUFFER_BOOL: SetInt32(out, b[0]); break;
    case BUFFER_U64: SetInt64(out, int64_t(GetLE(b, 8))); break;
    default: out = RValue_MakeReal(0); break;
    }
}

// Strings, texts and unknown types have size 0 and drop out by that; BUFFER_F16 has a size but
// must be excluded by name, since Decode cannot read it.
bool NumericType(int type) { return Buffer_TypeSize(type) > 0 && type != BUFFER_F16; }

// Frees the old value first, so out must already hold a valid RValue, not raw memory.
void SetReal(RValue& out, double d)
{
    RValue_Free(&out);
    out = RValue_MakeReal(d);
}

void SetBytesText(RValue* out, const char* bytes, size_t length)
{
    // The bytes come from the middle of a buffer and need not end in a zero; the temporary string
    // supplies one for RValue_SetString.
    std::string text(bytes, length);
    RValue_SetString(out, text.c_str());
}

// Copies in chunks bounded by the space left before either end, wrapping
// each side to 0; chunk_end (when set) hears the destination end of each.
template <typename OnChunk>
int64_t CopyChunks(uint8_t* dest, int64_t dest_size, int64_t d, const uint8_t* source, int64_t source_size, int64_t s,
                   int64_t count, bool dest_wrap, bool source_wrap, OnChunk on_chunk)
{
    // Only a wrapping side limits a chunk, so the caller must have clipped count to fit a side
    // that does not wrap. With dest_size 10, d = 8, count 5 and a wrapping destination, the first
    // chunk is 2 bytes, d goes back to 0, the second is 3 bytes, and 3 is returned.
    while (count > 0) {
        int64_t n = count;
        if (source_wrap) n = std::min(n, source_size - s);
        if (dest_wrap) n = std::min(n, dest_size - d);
        // An offset at or past the end of a wrapping side would give a chunk of nothing, and the
        // loop would not finish.
        if (n <= 0) break;
        std::memmove(dest + d, source + s, size_t(n));
        s += n;
        d += n;
        count -= n;
        // Called before d wraps, so a chunk that fills the destination reports its full size and
        // not 0; the callers raise used_size from this.
        on_chunk(d);
        if (source_wrap && s >= source_size) s = 0;
        if (dest_wrap && d >= dest_size) d = 0;
    }
    return d;
}

// Clips the two sides as both copies do; false when nothing can be copied.
bool ClipCopy(int64_t length, int64_t* s, int64_t* count, bool source_wrap)
{
    // A negative count stands for the whole source length, taken before the offset is applied:
    // length 10, offset 7, count -1 becomes 10 and is then cut to 3. A wrapping source is not cut,
    // so count may run round it several times. The length must be at least 1, for the remainder
    // and for the clamp.
    if (*count < 0) *count = length;
    if (source_wrap) {
        *s = Mod(*s, length);
    } else {
        *s = std::clamp<int64_t>(*s, 0, length - 1);
        *count = std::min(*count, length - *s);
    }
    return true;
}

}  // namespace

// 0 means the type has no fixed size, which covers strings, texts and unknown types.
int Buffer_TypeSize(int type)
{
    switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
    case BUFFER_BOOL: return 1;
    case BUFFER_U16:
    case BUFFER_S16:
    case BUFFER_F16: return 2;
    case BUFFER_U32:
    case BUFFER_S32:
    case BUFFER_F32: return 4;
    case BUFFER_F64:
    case BUFFER_U64: return 8;
    default: return 0;
    }
}

int32_t Buffer_RoundAlignment(int32_t request)
{
    // The mask limits the request to 0..511 and the loop takes the next power of two: 5 gives 8,
    // 300 gives 512, and both 0 and 512 give 1. The result lies in 1..512, so dividing by the
    // alignment elsewhere cannot divide by zero.
    const int32_t want = request & 511;
    int32_t a = 1;
    while (a < want) a <<= 1;
    return a;
}

void Buffer_SetGraphicsHooks(const BufferGraphicsHooks& hooks) { g_graphics_hooks = hooks; }
const BufferGraphicsHooks& Buffer_GraphicsHooks() { return g_graphics_hooks; }

Buffer_Base::Buffer_Base() : serial(g_next_serial++) {}

Buffer_Base::Buffer_Base(int32_t size_, int kind_, int32_t alignment_) : serial(g_next_serial++)
{
    alignment = Buffer_RoundAlignment(alignment_);
    kind = kind_;
    size = std::max(size_, 0);
    // The extra alignment bytes leave room to move data up to the next aligned address with size
    // bytes still behind it. They also keep the block from being empty when size is 0.
    block_size = int64_t(size) + alignment;
    raw = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size_t(block_size)));
    const auto address = reinterpret_cast<uintptr_t>(raw);
    // The outer remainder turns a full step into none when the block is already aligned. For
    // address 20 and alignment 16: 20 % 16 = 4, 16 - 4 = 12, so data starts at 32.
    data = raw + ((alignment - address % uintptr_t(alignment)) % uintptr_t(alignment));
    // A new buffer counts as written to its end, with zeros, so reads bounded by used_size may go
    // over all of it.
    used_size = size;
}

Buffer_Base::~Buffer_Base()
{
    // The block is freed through raw, since data may point some bytes into it. Memory the buffer
    // does not own is left to whoever supplied it.
    if (owns_data && raw != nullptr) MM_FREE(raw);
    raw = data = nullptr;
}

// Turns the buffer into a view over the given memory, releasing a block it owned before. Nothing
// is shifted for alignment, so raw and data are the same address. With owns set, the destructor
// and Resize give the memory to MM_FREE, so it must come from the matching allocator.
void Buffer_Base::InitOverMemory(void* memory, int32_t size_, int kind_, int32_t alignment_, bool owns)
{
    if (owns_data && raw != nullptr) MM_FREE(raw);
    raw = data = static_cast<uint8_t*>(memory);
    size = used_size = std::max(size_, 0);
    block_size = size;
    kind = kind_;
    alignment = Buffer_RoundAlignment(alignment_);
    position = phase = 0;
    owns_data = owns;
}

// Rounds the position up to the next multiple of the alignment, counted as if a wrap buffer's laps
// lay end to end. With size 10, alignment 4 and position 9 the target is 12, so position becomes 2
// and phase 10 % 4 = 2; a second call computes (2 + 2 + 3) / 4 * 4 - 2 = 2 and stays put. In other
// kinds the result may lie past the end, which the callers check.
void Buffer_Base::AlignPosition()
{
    const int64_t a = alignment;
    int64_t p = ((int64_t(position) + phase + a - 1) / a) * a - phase;
    if (kind == BUFFER_WRAP && size > 0) {
        while (p >= size) {
            p -= size;
            phase = int32_t((int64_t(phase) + size) % a);
        }
    }
    position = int32_t(std::min<int64_t>(p, INT32_MAX));
}

// Returns 0 when written, -1 for a type or value that cannot be encoded and -2 when there is no
// room. The position is aligned before these checks, so it may have moved even when nothing was
// written.
int Buffer_Base::Write(int type, const RValue& value)
{
    AlignPosition();
    if (position >= size && kind != BUFFER_GROW) return -2;
    Encoded e;
    if (!Encode(type, value, &e)) return -1;
    const int64_t end = int64_t(position) + e.length;
    if (end > size) {
        if (kind == BUFFER_GROW) {
            // Doubling keeps a run of small writes from reallocating each time: size 10 with an
            // end at 25 goes to 20, then 40. When the doubled size would pass a limit the exact
            // end is asked for instead, so the last stretch below the limit can still be used.
            int64_t n = std::max<int64_t>(size, 1);
            while (n < end) n *= 2;
            if (n > INT32_MAX) n = end;
            if (n > size_bound) n = end;
            // Resize may move the block, so data is read only after it. It also refuses while the
            // buffer is locked.
            if (n > INT32_MAX || !Resize(int32_t(n))) {
                grow_refused = true;
                return -2;
            }
        } else if (kind != BUFFER_WRAP || size <= 0) {
            return -2;
        }
    }
    if (kind == BUFFER_WRAP) {
        // Goes byte by byte because a value may cross the seam. Each time the end is passed the
        // phase takes in one more lap, so that the next AlignPosition still counts from the first
        // lap.
        for (int64_t i = 0; i < e.length; ++i) {
            data[position++] = e.data[i];
            if (position >= size) {
                position = 0;
                phase = int32_t((int64_t(phase) + size) % alignment);
            }
        }
    } else {
        std::memcpy(data + position, e.data, size_t(e.length));
        position = int32_t(end);
    }
    used_size = std::min(std::max(used_size, position), size);
    return 0;
}

// At the end of the buffer out becomes -3 and the result is -1; an unsupported type also gives -1
// but leaves out at 0. Numbers are bounded by size, texts by used_size.
int Buffer_Base::Read(int type, RValue& out)
{
    SetReal(out, 0);
    AlignPosition();
    if (position >= size) {
        out = RValue_MakeReal(-3);
        return -1;
    }
    if (type == BUFFER_STRING || type == BUFFER_TEXT) {
        // Never past what was written: the bytes beyond hold nothing of ours.
        const int64_t limit = std::max<int64_t>(int64_t(used_size) - position, 0);
        const auto* start = data + position;
        const int64_t length =
            int64_t(Text_BoundedLength(reinterpret_cast<const char*>(start), size_t(limit)));
        // A text past the bound is passed over as read, its value the empty text.
        const bool fits = length <= SIZE_MAX_TEXT_BYTES;
        if (!fits) Error_ReportRuntime("buffer_read :: result is too long", false);
        SetBytesText(&out, reinterpret_cast<const char*>(start), fits ? size_t(length) : 0);
        // Steps over the text and its closing zero, so "abc" at 0 leaves the position at 4. The
        // step is the same when the limit was reached without a zero, which can put the position
        // one past the written part; the other Read uses that to tell an unfinished text.
        position = int32_t(std::min<int64_t>(int64_t(position) + length + 1, INT32_MAX));
        return 0;
    }
    if (!NumericType(type)) return -1;
    const int n = Buffer_TypeSize(type);
    uint8_t bytes[8];
    if (int64_t(position) + n <= size) {
        std::memcpy(bytes, data + position, size_t(n));
        position += n;
        // A value that ends exactly at the seam moves on to the next lap at once, which keeps the
        // position of a wrap buffer below its size.
        if (kind == BUFFER_WRAP && position >= size) {
            position = 0;
            phase = int32_t((int64_t(phase) + size) % alignment);
        }
    } else if (kind == BUFFER_WRAP) {
        for (int i = 0; i < n; ++i) {
            bytes[i] = data[position++];
            if (position >= size) {
                position = 0;
                phase = int32_t((int64_t(phase) + size) % alignment);
            }
        }
    } else {
        // The value would cross the end of a buffer that does not wrap. No byte is consumed,
        // though the position stays where the alignment put it.
        out = RValue_MakeReal(-3);
        return -1;
    }
    Decode(type, bytes, out);
    return 0;
}

// Base 0 counts from the start, 1 from the current position and 2 back from the end; another base
// moves nothing. The new position is returned. From the start it is not limited to size, so later
// reads and writes must check it.
int32_t Buffer_Base::Seek(int base, int32_t offset)
{
    switch (base) {
    case 0:
        position = std::max(offset, 0);
        phase = 0;
        break;
    case 1: {
        int64_t p = int64_t(position) + offset;
        if (kind == BUFFER_WRAP && size > 0) {
            while (p < 0) {
                p += size;
                // Going back a lap takes size off the phase modulo the alignment, the reverse of
                // the forward step. With size 10 and alignment 4, forward takes phase 0 to 2, and
                // back gives (2 + 4 - 2) % 4 = 0.
                phase = int32_t((int64_t(phase) + alignment - size % alignment) % alignment);
            }
            while (p >= size) {
                p -= size;
                phase = int32_t((int64_t(phase) + size) % alignment);
            }
        } else if (p < 0) {
            p = 0;
        }
        position = int32_t(std::min<int64_t>(p, INT32_MAX));
        break;
    }
    case 2:
        phase = 0;
        // In a buffer of 10, offset 3 gives position 7. An offset beyond the size gives 0, and a
        // negative one counts as 0 and gives the end itself.
        position = size - std::min(size, std::max(offset, 0));
        break;
    default: break;
    }
    return position;
}

// Reads at the offset as given, with no alignment and without moving the position. Texts, negative
// offsets and values crossing the end of a buffer that does not wrap leave out at 0.
void Buffer_Base::Peek(int32_t offset, int type, RValue* out)
{
    SetReal(*out, 0);
    if (offset < 0 || !NumericType(type)) return;
    const int n = Buffer_TypeSize(type);
    uint8_t bytes[8];
    if (kind == BUFFER_WRAP) {
        if (size <= 0) return;
        // In a wrap buffer of 10, a two-byte value at offset 19 starts at 9 and takes its second
        // byte from 0.
        int64_t p = offset % size;
        for (int i = 0; i < n; ++i) {
            bytes[i] = data[p];
            if (++p >= size) p = 0;
        }
    } else {
        if (int64_t(offset) + n > size) return;
        std::memcpy(bytes, data + offset, size_t(n));
    }
    Decode(type, bytes, *out);
}

// Unlike Write this neither aligns, moves the position nor grows the buffer, not even a
// BUFFER_GROW one. Outside a wrap buffer, a value that does not fit whole is dropped.
void Buffer_Base::Poke(int32_t offset, int type, const RValue& value)
{
    if (offset < 0) return;
    Encoded e;
    if (!Encode(type, value, &e)) return;
    if (kind == BUFFER_WRAP) {
        if (size <= 0) return;
        int64_t p = offset % size;
        for (int64_t i = 0; i < e.length; ++i) {
            data[p] = e.data[i];
            if (++p >= size) p = 0;
        }
        // A value that crosses the seam has reached the end, so the sum is capped at size: offset
        // 8 and 4 bytes in a buffer of 10 give 12, stored as 10.
        used_size = int32_t(std::max<int64_t>(used_size, std::min<int64_t>(int64_t(offset % size) + e.length, size)));
        return;
    }
    if (int64_t(offset) + e.length > size) return;
    std::memcpy(data + offset, e.data, size_t(e.length));
    used_size = int32_t(std::max<int64_t>(used_size, int64_t(offset) + e.length));
}

bool Buffer_Base::ClampRange(int32_t* offset, int32_t* count) const
{
    if (size <= 0) {
        *offset = *count = 0;
        return false;
    }
    *offset = std::clamp(*offset, 0, size - 1);
    // A negative count means the rest of the buffer, and one too long is cut to it: size 10,
    // offset 7, count 5 becomes 3. Ranges do not run round the end here, even for a wrap buffer.
    if (*count < 0 || int64_t(*offset) + *count > size) *count = size - *offset;
    return *count > 0;
}

bool Buffer_Base::Save(const char* name, int32_t offset, int32_t count)
{
    // The result is not needed: an empty range leaves a count of 0, and the save file is then
    // written with no bytes.
    ClampRange(&offset, &count);
    return LoadSave_WriteSaveFile(name, data != nullptr ? data + offset : nullptr, size_t(count));
}

// Web addresses are turned down, and a file in the save area is preferred to one of the same name
// in the bundle. An empty buffer may grow to take the file whatever its kind.
bool Buffer_Base::Load(const char* name, int32_t src_offset, int32_t count, int32_t dest_offset)
{
    if (name == nullptr) return false;
    if (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0) return false;
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_ResolveSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_ResolveBundlePath(name);
    else return false;
    return Buffer_CopyFile(this, path.c_str(), src_offset, count, dest_offset, kind == BUFFER_GROW || size == 0,
                           kind == BUFFER_WRAP) == BufferFileCopy::Copied;
}

void Buffer_Base::Base64Encode(RValue* out, int32_t offset, int32_t count)
{
    ClampRange(&offset, &count);
    if ((int64_t(count) + 2) / 3 * 4 > SIZE_MAX_TEXT_BYTES) {
        Error_ReportRuntime("buffer_base64_encode :: result is too long", false);
        RValue_SetString(out, "");
        return;
    }
    // Four characters for each started group of three bytes, plus the closing zero: 10 bytes need
    // 12 / 3 * 4 + 1 = 17.
    std::string text(size_t(count + 2) / 3 * 4 + 1, '\0');
    Base64_Encode(data != nullptr ? data + offset : nullptr, size_t(count), text.data());
    RValue_SetString(out, text.c_str());
}

bool Buffer_Base::Base64Decode(const char* text, int32_t dest_offset, int32_t count)
{
    if (text == nullptr) text = "";
    // Four characters decode to at most three bytes, so this is an upper bound with a little to
    // spare: 8 characters give 10. The scratch is allocated cleared, so what the decoder does not
    // fill is zero.
    const size_t scratch_size = std::strlen(text) * 3 / 4 + 4;
    if (kind == BUFFER_GROW || size == 0) {
        // Grown before the text is decoded: one the buffer cannot hold is refused.
        const int64_t n = count < 0 ? int64_t(scratch_size) : std::min<int64_t>(count, int64_t(scratch_size));
        const int64_t end = int64_t(std::max(dest_offset, 0)) + n;
        if (end > size_bound || (end > size && !Resize(int32_t(end)))) return false;
    }
    auto* scratch = static_cast<uint8_t*>(MM_ALLOC_CLEAR(scratch_size));
    Base64_Decode(text, scratch, scratch_size, false);
    LoadFromMemory(scratch, int64_t(scratch_size), 0, count, dest_offset);
    MM_FREE(scratch);
    return true;
}

// An empty buffer leaves out untouched. In a wrap buffer the count may be longer than the buffer,
// and the bytes are then hashed again on each lap; in other kinds the range is cut at the end.
void Buffer_Base::Hash(RValue* out, int32_t offset, int32_t count, bool sha1)
{
    if (size <= 0) return;
    int64_t start = offset;
    int64_t n = count;
    if (kind == BUFFER_WRAP) {
        start = Mod(start, size);
        if (n < 0) n = size;
    } else {
        start = std::clamp<int64_t>(start, 0, size - 1);
        if (n < 0 || start + n > size) n = size - start;
    }
    MD5Context md5;
    SHA1Context sha;
    if (sha1) SHA1_Reset(&sha);
    else MD5_Init(&md5);
    auto feed = [&](const uint8_t* p, int64_t k) {
        if (sha1) SHA1_Input(&sha, p, size_t(k));
        else MD5_Update(&md5, p, size_t(k));
    };
    // With size 10, start 7 and 5 bytes, a wrap buffer feeds 3 bytes from 7 and then 2 from 0. In
    // the other kinds the range was cut to fit, so one pass is enough.
    while (n > 0) {
        const int64_t k = std::min(n, int64_t(size) - start);
        feed(data + start, k);
        n -= k;
        start = 0;
    }
    // Room for the 40 digits of a SHA-1 and a closing zero; an MD5 uses 32. Each snprintf writes
    // its own zero, which the next group overwrites.
    char text[41] = {};
    if (sha1) {
        SHA1_Result(&sha);
        for (int i = 0; i < 5; ++i) std::snprintf(text + i * 8, 9, "%08x", sha.state[i]);
    } else {
        MD5_Final(&md5);
        for (int i = 0; i < 16; ++i) std::snprintf(text + i * 2, 3, "%02x", md5.digest[i]);
    }
    RValue_SetString(out, text);
}

void Buffer_Base::MD5(RValue* out, int32_t offset, int32_t count) { Hash(out, offset, count, false); }
void Buffer_Base::SHA1(RValue* out, int32_t offset, int32_t count) { Hash(out, offset, count, true); }

// Moves the contents into a new cleared block, so bytes gained by growing are zero and pointers
// taken from data earlier no longer hold. On refusal the buffer is left as it was.
bool Buffer_Base::Resize(int32_t new_size)
{
    // First: the caller stays silent about a buffer in use, whatever the size.
    if (lock_count >= 1) {
        Error_ReportRuntime("Cannot resize buffer, it's in use", false);
        return false;
    }
    if (new_size < 0 || new_size > size_bound) return false;
    const int64_t new_block_size = int64_t(new_size) + alignment;
    auto* block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size_t(new_block_size)));
    const auto address = reinterpret_cast<uintptr_t>(block);
    uint8_t* new_data = block + ((alignment - address % uintptr_t(alignment)) % uintptr_t(alignment));
    // The old bytes must be copied before their block is freed below. A buffer laid over memory it
    // did not own leaves that memory alone and owns its block from here on.
    if (data != nullptr && size > 0) std::memcpy(new_data, data, size_t(std::min(size, new_size)));
    if (owns_data && raw != nullptr) MM_FREE(raw);
    raw = block;
    data = new_data;
    block_size = new_block_size;
    owns_data = true;
    size = new_size;
    // A position that no longer lies inside goes back to the start. Shrinking to 40 with position
    // 50 and 60 bytes used gives position 0 and used_size 40.
    if (position >= new_size) {
        position = 0;
        phase = 0;
    }
    used_size = std::min(std::max(position, used_size), new_size);
    return true;
}

void Buffer_Base::Copy(int32_t src_offset, int32_t count, Buffer_Base* dest, int32_t dest_offset)
{
    if (dest == nullptr) return;
    const bool grow = dest->kind == BUFFER_GROW || dest->size == 0;
    if (dest == this) {
        // The destination may grow, which would free the source under the copy.
        std::basic_string<uint8_t> copy(data, data + size);
        Buffer_CopyMemory(dest, copy.data(), size, src_offset, count, dest_offset, grow, dest->kind == BUFFER_WRAP,
                          kind == BUFFER_WRAP);
        return;
    }
    Buffer_CopyMemory(dest, data, size, src_offset, count, dest_offset, grow, dest->kind == BUFFER_WRAP, kind == BUFFER_WRAP);
}

// Repeats the encoded value over the range, starting each copy at a multiple of the alignment
// counted from the start of data. With alignment 4, single bytes land on 0, 4, 8; the gaps are
// cleared when zero_fill is set and otherwise keep their bytes.
void Buffer_Base::Fill(int32_t offset, int32_t count, int type, const RValue& value, int32_t value_length, bool zero_fill)
{
    Encoded e;
    if (type == BUFFER_F16 || !Encode(type, value, &e)) return;
    // Can only shorten the value, for instance to store the first bytes of a longer text.
    if (value_length >= 0 && value_length < e.length) e.length = value_length;
    if (e.length <= 0 || size <= 0) return;
    int64_t start = offset;
    int64_t n = count < 0 ? size : count;
    const bool wrap = kind == BUFFER_WRAP;
    if (wrap) {
        start = Mod(start, size);
    } else {
        if (start < 0 || start >= size) return;
        n = std::min<int64_t>(n, size - start);
    }
    // For a wrap buffer p runs on past size and is brought back only here, so the loop can compare
    // plain offsets with end.
    auto put = [&](int64_t at, uint8_t b) { data[wrap ? at % size : at] = b; };
    int64_t p = start;
    const int64_t end = start + n;
    while (p < end) {
        const int64_t aligned = (p + alignment - 1) / alignment * alignment;
        if (aligned > p) {
            const int64_t gap = std::min(aligned, end) - p;
            if (zero_fill)
                for (int64_t i = 0; i < gap; ++i) put(p + i, 0);
            p += gap;
            continue;
        }
        // Less than one whole copy left: stop there.
        if (end - p < e.length) break;
        for (int64_t i = 0; i < e.length; ++i) put(p + i, e.data[i]);
        p += e.length;
    }
    // The end of the requested range counts, not the last copy written. A range that wraps passes
    // size and so marks the whole buffer used: start 8 and 10 bytes in a buffer of 10 give 18, cut
    // to 10.
    const int64_t reached = std::min<int64_t>(end, size);
    used_size = int32_t(std::min<int64_t>(std::max<int64_t>(used_size, reached), size));
}

void Buffer_Base::GetSurface(int surface, int, int32_t offset, int32_t row_padding)
{
    const BufferGraphicsHooks& h = g_graphics_hooks;
    int w = 0, hgt = 0;
    if (h.surface_exists == nullptr || !h.surface_exists(surface) || h.surface_size == nullptr || h.surface_read == nullptr ||
        !h.surface_size(surface, &w, &hgt))
        return;
    if (w <= 0 || hgt <= 0 || offset < 0 || row_padding < 0) return;
    const int64_t row = int64_t(w) * 4;
    // Also keeps the temporary pixel block below from being larger than the buffer itself.
    if (int64_t(offset) + row * hgt > size) return;
    // A padded copy that would pass the end is refused whole.
    if (int64_t(offset) + (row + row_padding) * (hgt - 1) + row > size) return;
    // The pixels are read aside first, so a failed read leaves the buffer unchanged, and the rows
    // can then be spread out with their padding.
    std::basic_string<uint8_t> pixels(size_t(row * hgt), 0);
    if (!h.surface_read(surface, pixels.data(), w, hgt)) return;
    for (int r = 0; r < hgt; ++r)
        std::memcpy(data + offset + int64_t(r) * (row + row_padding), pixels.data() + int64_t(r) * row, size_t(row));
    // No padding follows the last row. For 2 by 3 pixels with padding 8 the rows start at 0, 16
    // and 32 and the end is 2 * 16 + 8 = 40.
    used_size = std::max<int32_t>(used_size, int32_t(int64_t(offset) + (row + row_padding) * (hgt - 1) + row));
}

void Buffer_Base::SetSurface(int surface, int32_t offset, int32_t)
{
    const BufferGraphicsHooks& h = g_graphics_hooks;
    int w = 0, hgt = 0;
    if (h.surface_exists == nullptr || !h.surface_exists(surface) || h.surface_size == nullptr || h.surface_write == nullptr ||
        !h.surface_size(surface, &w, &hgt))
        return;
    if (w <= 0 || hgt <= 0 || offset < 0) return;
    if (int64_t(offset) + int64_t(w) * hgt * 4 > size) return;
    // The hook gets a pointer into the buffer itself, with rows packed at 4 bytes a pixel; the
    // check above covers w * hgt * 4 bytes from offset.
    h.surface_write(surface, data + offset, w, hgt);
}

bool Buffer_Base::Write(int type, RValue* value) { return value != nullptr && Write(type, *value) == 0; }

// Reads all or nothing: on failure position and phase go back to where they were, undoing the
// alignment step too, and value keeps what it held.
bool Buffer_Base::Read(int type, RValue* value)
{
    if (value == nullptr) return false;
    const int32_t old_position = position, old_phase = phase;
    RValue got = RValue_MakeUndefined();
    // Past what was written is not data, however large the block is.
    if (Read(type, got) != 0 || (kind != BUFFER_WRAP && position > used_size)) {
        position = old_position;
        phase = old_phase;
        RValue_Free(&got);
        return false;
    }
    // Integers are handed out as reals, except BUFFER_U64, since a double holds whole numbers
    // exactly only up to 2^53.
    if (type != BUFFER_U64 && (got.Kind() == VALUE_INT32 || got.Kind() == VALUE_INT64))
        got = RValue_MakeReal(got.Kind() == VALUE_INT32 ? double(got.v32) : double(got.v64));
    // The old value is released and got is moved in, so got must not be freed on this path.
    RValue_Free(value);
    *value = got;
    return true;
}

int64_t Buffer_Base::BytesLeft() const { return std::max<int64_t>(int64_t(used_size) - position, 0); }

// Copies raw bytes at the position, without alignment, and returns bytes, not items. A grow buffer
// takes everything or nothing, a wrap buffer goes round its end, and the others store what fits,
// where Write would refuse a value that does not fit whole.
int64_t Buffer_Base::WriteBytes(const void* source, int64_t item_size, int64_t count)
{
    const int64_t n = item_size * count;
    if (n <= 0 || source == nullptr) return 0;
    const auto* src = static_cast<const uint8_t*>(source);
    int64_t written = n;
    if (kind == BUFFER_GROW) {
        if (position < 0) position = 0;
        const int64_t end = int64_t(position) + n;
        // Grows to the exact end, without the doubling that Write uses.
        if (end > INT32_MAX || (end > size && !Resize(int32_t(end)))) {
            grow_refused = true;
            return 0;
        }
        std::memcpy(data + position, src, size_t(n));
        position = int32_t(end);
    } else if (kind == BUFFER_WRAP) {
        if (size <= 0) return 0;
        const int64_t p = Mod(position, size);
        // For size 10, position 8 and 5 bytes, the chunks end at 10 and 3, so used_size reaches 10
        // while the position becomes 3. Data longer than the buffer overwrites its own earlier
        // laps.
        CopyChunks(data, size, p, src, n, 0, n, true, false, [this](int64_t end) {
            used_size = int32_t(std::min<int64_t>(std::max<int64_t>(used_size, end), size));
        });
        position = int32_t(Mod(p + n, size));
        return written;
    } else {
        if (position < 0) position = 0;
        if (position >= size) return 0;
        written = std::min<int64_t>(n, int64_t(size) - position);
        std::memcpy(data + position, src, size_t(written));
        position += int32_t(written);
    }
    used_size = std::min(std::max(used_size, position), size);
    return written;
}

// A wrap buffer that is not empty always fills the whole request, repeating its contents if need
// be. The other kinds stop at size, not at used_size, and return the bytes they delivered, 0 at
// the end.
int64_t Buffer_Base::ReadBytes(void* dest, int64_t item_size, int64_t count)
{
    const int64_t n = item_size * count;
    if (n <= 0 || dest == nullptr) return 0;
    auto* out = static_cast<uint8_t*>(dest);
    if (kind == BUFFER_WRAP) {
        if (size <= 0) return 0;
        const int64_t p = Mod(position, size);
        CopyChunks(out, n, 0, data, size, p, n, false, true, [](int64_t) {});
        position = int32_t(Mod(p + n, size));
        return n;
    }
    if (position < 0) position = 0;
    if (position >= size) return 0;
    const int64_t got = std::min<int64_t>(n, int64_t(size) - position);
    std::memcpy(out, data + position, size_t(got));
    position += int32_t(got);
    return got;
}

int64_t Buffer_Base::LoadFromMemory(const void* source, int64_t length, int64_t src_offset, int64_t count,
                                    int64_t dest_offset)
{
    // The source must not lie inside this buffer when it can grow, because Resize would free it
    // before the copy; Copy takes a duplicate for that reason.
    return Buffer_CopyMemory(this, source, length, src_offset, count, dest_offset, kind == BUFFER_GROW || size == 0,
                             kind == BUFFER_WRAP, false);
}

Buffer_Standard::~Buffer_Standard() = default;
Buffer_Fast::~Buffer_Fast() = default;

// Handles single unsigned bytes only, with no alignment, growth or wrapping. Another type gives -4
// and a position at the end gives -2, neither of which moves the position.
int Buffer_Fast::Write(int type, const RValue& value)
{
    if (type != BUFFER_U8) return -4;
    if (position >= size) return -2;
    data[position++] = uint8_t(KXGetInt32(&value, 0));
    used_size = std::min(std::max(used_size, position), size);
    return 0;
}

int Buffer_Fast::Read(int type, RValue& out)
{
    SetReal(out, 0);
    if (type != BUFFER_U8) return -4;
    if (position >= size) return -2;
    out = RValue_MakeReal(data[position++]);
    return 0;
}

void Buffer_Fast::Peek(int32_t offset, int type, RValue* out)
{
    SetReal(*out, 0);
    if (type == BUFFER_U8 && offset >= 0 && offset < size) *out = RValue_MakeReal(data[offset]);
}

// Stores the low 8 bits of the integer, and ignores another type or an offset outside the buffer.
void Buffer_Fast::Poke(int32_t offset, int type, const RValue& value)
{
    if (type != BUFFER_U8 || offset < 0 || offset >= size) return;
    data[offset] = uint8_t(KXGetInt32(&value, 0));
    used_size = std::max(used_size, offset + 1);
}

// Returns the destination offset just after the copy, or -1 when nothing could be placed. With
// grow set the buffer is enlarged to hold the whole copy; otherwise a destination that does not
// wrap cuts the count at its end.
int64_t Buffer_CopyMemory(Buffer_Base* buffer, const void* source, int64_t length, int64_t src_offset, int64_t count,
                          int64_t dest_offset, bool grow, bool dest_wrap, bool source_wrap)
{
    if (buffer == nullptr || source == nullptr || length < 1) return -1;
    int64_t s = src_offset;
    ClipCopy(length, &s, &count, source_wrap);
    int64_t d = dest_offset;
    if (grow) {
        if (d < 0) d = 0;
        if (d + count > INT32_MAX) return -1;
        // Resize replaces buffer->data, so the pointer is fetched only in the copy below.
        if (d + count > buffer->size && !buffer->Resize(int32_t(d + count))) return -1;
        dest_wrap = dest_wrap && buffer->size > 0;
    } else {
        if (buffer->size < 1) return -1;
        if (dest_wrap) {
            d = Mod(d, buffer->size);
        } else {
            if (d < 0) d = 0;
            if (d >= buffer->size) return -1;
            count = std::min<int64_t>(count, buffer->size - d);
        }
    }
    if (!source_wrap && !dest_wrap) {
        if (count > 0) std::memmove(buffer->data + d, static_cast<const uint8_t*>(source) + s, size_t(count));
        d += std::max<int64_t>(count, 0);
        buffer->used_size = int32_t(std::min<int64_t>(std::max<int64_t>(buffer->used_size, d), buffer->size));
        return d;
    }
    return CopyChunks(buffer->data, buffer->size, d, static_cast<const uint8_t*>(source), length, s, count, dest_wrap,
                      source_wrap, [buffer](int64_t end) {
                          // Raised chunk by chunk, since the offset returned at the end may
                          // already have wrapped to a small value.
                          buffer->used_size =
                              int32_t(std::min<int64_t>(std::max<int64_t>(buffer->used_size, end), buffer->size));
                      });
}

// Follows the placement rules of Buffer_CopyMemory but reads from the file directly into the
// buffer. Copied also covers the cases with nothing to place, such as an empty file or a
// destination offset past the end, so Load reports those as success.
BufferFileCopy Buffer_CopyFile(Buffer_Base* buffer, const char* path, int64_t src_offset, int64_t count,
                               int64_t dest_offset, bool grow, bool dest_wrap)
{
    if (buffer == nullptr || path == nullptr || path[0] == '\0' || OS_IsDirectory(path)) return BufferFileCopy::NoFile;
    OS_InputFile file;
    std::string reason;
    if (!OS_OpenInput(path, UINT64_MAX, &file, &reason)) {
        if (errno == EINVAL) ErrorConsole->Output("Not a regular file, not opened: %s\n", path);
        return BufferFileCopy::NoFile;
    }
    // Closes the file on each of the returns below.
    struct Closer {
        OS_InputFile* file;
        ~Closer() { OS_CloseInput(file); }
    } closer {&file};
    // Sizes as Buffer_CopyMemory takes them from the whole file.
    const int64_t length = int64_t(std::min<uint64_t>(file.size, INT64_MAX));
    if (length < 1) return BufferFileCopy::Copied;
    int64_t s = src_offset;
    ClipCopy(length, &s, &count, false);
    int64_t d = dest_offset;
    if (grow) {
        // Before a byte is read: a file the buffer cannot hold is refused.
        if (d < 0) d = 0;
        if (d + count > INT32_MAX) return BufferFileCopy::Refused;
        if (d + count > buffer->size && !buffer->Resize(int32_t(d + count))) return BufferFileCopy::Refused;
        dest_wrap = false;  // it holds the whole copy now
    } else if (buffer->size < 1) {
        return BufferFileCopy::Copied;
    } else if (dest_wrap) {
        // Only the last lap of a copy round a wrap buffer stays.
        d = Mod(d, buffer->size);
        if (count > buffer->size) {
            // Skips the laps that would be overwritten anyway. Size 10, d = 3 and 25 bytes: 15 are
            // skipped in the file, d becomes 18 % 10 = 8 and 10 bytes are read, ending at offset 8
            // just as (3 + 25) % 10 does.
            d = Mod(d + count - buffer->size, buffer->size);
            s += count - buffer->size;
            count = buffer->size;
        }
    } else {
        if (d < 0) d = 0;
        if (d >= buffer->size) return BufferFileCopy::Copied;
        count = std::min<int64_t>(count, buffer->size - d);
    }
    // Straight into the buffer: round a wrap buffer, into the stretch from d
    // to its end, then from its start. A file that shrank meanwhile gives
    // what it still holds.
    while (count > 0) {
        const int64_t n = dest_wrap ? std::min<int64_t>(count, buffer->size - d) : count;
        const int64_t got = int64_t(OS_ReadInput(file, uint64_t(s), buffer->data + d, size_t(n)));
        // In a wrap buffer a read that got nothing must not raise used_size, since d alone may lie
        // beyond what was written.
        if (got > 0 || !dest_wrap)
            buffer->used_size = int32_t(std::min<int64_t>(std::max<int64_t>(buffer->used_size, d + got), buffer->size));
        if (got < n) break;
        s += n;
        count -= n;
        d = d + n < buffer->size ? d + n : 0;
    }
    return BufferFileCopy::Copied;
}

// The rules of Buffer_CopyMemory for two plain blocks: nothing grows and no used size is kept.
// Returns the offset after the copy, back at 0 if a wrapping destination was filled exactly to its
// end, or -1 when a block is missing or empty or the destination offset lies past a fixed end.
int64_t Memory_CopyWrapped(void* dest, int64_t dest_size, const void* source, int64_t source_size, int64_t src_offset,
                           int64_t count, int64_t dest_offset, bool dest_wrap, bool source_wrap)
{
    if (dest == nullptr || source == nullptr || source_size < 1 || dest_size < 1) return -1;
    int64_t s = src_offset;
    ClipCopy(source_size, &s, &count, source_wrap);
    int64_t d = dest_offset;
    if (dest_wrap) {
        d = Mod(d, dest_size);
    } else {
        if (d < 0) d = 0;
        if (d >= dest_size) return -1;
        count = std::min(count, dest_size - d);
    }
    if (!source_wrap && !dest_wrap) {
        if (count > 0) std::memmove(static_cast<uint8_t*>(dest) + d, static_cast<const uint8_t*>(source) + s, size_t(count));
        return d + std::max<int64_t>(count, 0);
    }
    return CopyChunks(static_cast<uint8_t*>(dest), dest_size, d, static_cast<const uint8_t*>(source), source_size, s,
                      count, dest_wrap, source_wrap, [](int64_t) {});
}
