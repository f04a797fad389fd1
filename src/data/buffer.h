// Binary buffers: a block of bytes with a read/write position, a kind that
// decides what happens at its end (fixed stops, grow grows, wrap wraps around)
// and an alignment every typed read and write rounds the position up to.
// Buffer_Base holds the data and every operation; Buffer_Standard is the
// ordinary buffer and Buffer_Fast the bytes-only one. Also the byte-range
// copies between buffers and plain memory, and the sizes of the data types.
// Multi-byte values are little-endian.
//
// The typed Write and Read answer the buffer's result codes (0, -1, -2, -4);
// the core interface's Write and Read (pointer argument) answer true or false
// for the value code that writes through any IBuffer.
#pragma once

#include <cstdint>

#include "core/memory/size_limits.h"
#include "core/streams/ibuffer.h"

// Kinds.
constexpr int BUFFER_FIXED = 0;
constexpr int BUFFER_GROW = 1;
constexpr int BUFFER_WRAP = 2;
constexpr int BUFFER_FAST = 3;
constexpr int BUFFER_VBUFFER = 4;
constexpr int BUFFER_NETWORK = 5;

// Data types besides those core/ibuffer.h names.
constexpr int BUFFER_U8 = 1;
constexpr int BUFFER_S8 = 2;
constexpr int BUFFER_U16 = 3;
constexpr int BUFFER_S16 = 4;
constexpr int BUFFER_F16 = 7;  // not supported
constexpr int BUFFER_BOOL = 10;
constexpr int BUFFER_TEXT = 13;  // bytes without a terminator

// Bytes of a type; 0 for the string types and unknown types.
int Buffer_TypeSize(int type);
// The alignment a request gives: the smallest power of two not below
// (request AND 511), so 512 and 1024 give 1.
int32_t Buffer_RoundAlignment(int32_t request);

// What the buffers use of the graphics layer, which installs it: surface
// pixels (4 bytes each, rows top to bottom) and vertex-buffer bytes. Unset
// entries mean no such surface or vertex buffer exists.
struct VertexBufferView {
    const uint8_t* data = nullptr;
    int32_t vertex_count = 0;
    bool frozen = false;
    int32_t format = -1;  // -1: none
};
struct BufferGraphicsHooks {
    bool (*surface_exists)(int surface) = nullptr;
    bool (*surface_size)(int surface, int* width, int* height) = nullptr;
    bool (*surface_read)(int surface, uint8_t* pixels, int width, int height) = nullptr;
    void (*surface_write)(int surface, const uint8_t* pixels, int width, int height) = nullptr;
    bool (*vertex_buffer)(int index, VertexBufferView* out) = nullptr;
    int (*vertex_size)(int format) = nullptr;  // bytes of one vertex; 0 when no such format
};
void Buffer_SetGraphicsHooks(const BufferGraphicsHooks& hooks);
const BufferGraphicsHooks& Buffer_GraphicsHooks();

struct Buffer_Base : IBuffer {
    uint8_t* raw = nullptr;    // the block owned (or the caller's memory)
    int64_t block_size = 0;    // size + alignment
    uint8_t* data = nullptr;   // first byte, raw rounded up to the alignment
    int32_t size = 0;
    int32_t alignment = 1;
    int32_t kind = BUFFER_GROW;
    int32_t position = 0;
    int32_t used_size = 0;     // furthest byte written, at most size
    int32_t phase = 0;         // keeps a wrap buffer's alignment across wraps
    int32_t lock_count = 0;    // sounds playing its bytes in place: no delete, resize or grow
    bool owns_data = true;
    uint64_t serial = 0;       // unique per buffer made in this process
    // The largest size a resize or a growing write may give: a game's
    // buffers keep the buffer bound; an open file's holds what a file may.
    int64_t size_bound = SIZE_MAX_BUFFER_BYTES;
    // A write that had to grow the buffer was refused (past the bound, or in
    // use): what was written after it does not follow what came before.
    bool grow_refused = false;

    // Empty: size 0, grow, alignment 1; the first copy sizes it.
    Buffer_Base();
    // size zeroed bytes; alignment as Buffer_RoundAlignment gives it.
    Buffer_Base(int32_t size, int kind, int32_t alignment);
    ~Buffer_Base() override;

    // Makes the buffer use the caller's memory as it is (not re-aligned).
    void InitOverMemory(void* memory, int32_t size, int kind, int32_t alignment, bool owns);

    // Typed value at the position: 0; -1 unsupported type or missing text;
    // -2 no room. Aligns the position first.
    virtual int Write(int type, const RValue& value);
    // out becomes the value, or real -3 (and -1) past the end, or real 0 (and
    // -1) for an unsupported type.
    virtual int Read(int type, RValue& out);
    // base 0 start, 1 relative, 2 end; answers the position.
    virtual int32_t Seek(int base, int32_t offset);
    // Without moving the position and without alignment.
    virtual void Peek(int32_t offset, int type, RValue* out);
    virtual void Poke(int32_t offset, int type, const RValue& value);
    // A byte range written as a whole file in the save area.
    virtual bool Save(const char* name, int32_t offset, int32_t size);
    // A file (save area, else bundle) copied in at dest_offset; false for a
    // URL, a missing file, or one the buffer cannot grow to hold.
    virtual bool Load(const char* name, int32_t src_offset, int32_t size, int32_t dest_offset);
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
    virtual bool Base64Decode(const char* text, int32_t dest_offset, int32_t size);
    // Lowercase hexadecimal digests; out untouched for an empty buffer.
    virtual void MD5(RValue* out, int32_t offset, int32_t size);
    virtual void SHA1(RValue* out, int32_t offset, int32_t size);
    // Negative sizes and sizes past SIZE_MAX_BUFFER_BYTES are refused (false):
    // the buffer stays as it was. So is every resize of a buffer in use (lock
    // count 1 or more), with the runtime error "Cannot resize buffer, it's in
    // use": its block is where a sound plays from. Growing writes and copies
    // come here, so they stop at the end of such a buffer.
    virtual bool Resize(int32_t new_size);
    virtual void Copy(int32_t src_offset, int32_t size, Buffer_Base* dest, int32_t dest_offset);
    // Copies of one value at aligned positions over a range; the gaps are
    // zeroed when zero_fill is set. value_length -1: the type's own length.
    virtual void Fill(int32_t offset, int32_t size, int type, const RValue& value, int32_t value_length, bool zero_fill);
    virtual void GetSurface(int surface, int ignored, int32_t offset, int32_t row_padding);
    virtual void SetSurface(int surface, int32_t offset, int32_t row_padding);

    // The value code's interface (core/ibuffer.h): Write(type, *value) == 0;
    // Read fails, consuming nothing, for a value that passes the used size;
    // it gives 32-bit types as reals.
    bool Write(int type, RValue* value) override;
    bool Read(int type, RValue* value) override;
    int64_t BytesLeft() const override;

    // Raw bytes at the position (no alignment); answers the bytes moved.
    int64_t WriteBytes(const void* source, int64_t item_size, int64_t count);
    int64_t ReadBytes(void* dest, int64_t item_size, int64_t count);
    // Buffer_CopyMemory into this buffer; grows when the kind is grow or the
    // size is 0, wraps when the kind is wrap.
    int64_t LoadFromMemory(const void* source, int64_t length, int64_t src_offset, int64_t count, int64_t dest_offset);

protected:
    void AlignPosition();
    // Clamps a range to the buffer; false when nothing is left.
    bool ClampRange(int32_t* offset, int32_t* size) const;
    void Hash(RValue* out, int32_t offset, int32_t size, bool sha1);
};

struct Buffer_Standard : Buffer_Base {
    using Buffer_Base::Buffer_Base;
    ~Buffer_Standard() override;
};

// Bytes only (buffer_u8): no alignment, no wrapping, no growing.
struct Buffer_Fast : Buffer_Base {
    using Buffer_Base::Buffer_Base;
    ~Buffer_Fast() override;
    using Buffer_Base::Read;
    using Buffer_Base::Write;
    int Write(int type, const RValue& value) override;   // -4 for another type, -2 at the end
    int Read(int type, RValue& out) override;
    void Peek(int32_t offset, int type, RValue* out) override;
    void Poke(int32_t offset, int type, const RValue& value) override;
};

// Copies count bytes (negative: all) of source from src_offset into the
// buffer at dest_offset; answers the destination position after the last
// byte, or -1 for a missing buffer or source, an empty source, or no room.
int64_t Buffer_CopyMemory(Buffer_Base* buffer, const void* source, int64_t length, int64_t src_offset, int64_t count,
                          int64_t dest_offset, bool grow, bool dest_wrap, bool source_wrap);
// What a copy from a file came to. NoFile: the path opens no regular file.
// Refused: the buffer would have to grow past what it may hold, or is in
// use (said by its resize); nothing was read. Copied otherwise, also when
// no byte landed.
enum class BufferFileCopy { Copied, NoFile, Refused };
// Buffer_CopyMemory from the whole file at path, without holding the file:
// only the bytes that land are read, so a file of any size costs what the
// copy keeps.
BufferFileCopy Buffer_CopyFile(Buffer_Base* buffer, const char* path, int64_t src_offset, int64_t count,
                               int64_t dest_offset, bool grow, bool dest_wrap);
// The same between two plain blocks (no growing).
int64_t Memory_CopyWrapped(void* dest, int64_t dest_size, const void* source, int64_t source_size, int64_t src_offset,
                           int64_t count, int64_t dest_offset, bool dest_wrap, bool source_wrap);
