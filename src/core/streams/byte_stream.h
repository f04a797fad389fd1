// CStream: a growable in-memory byte stream with a read/write position,
// little-endian typed reads and writes, texts with a 32-bit length in front,
// hexadecimal text of the written bytes, whole-file loading, zlib inflation
// and the unscrambling of script text.
//
// Streams often read outside data: reads never pass the size, lengths are
// checked against the bytes left, and a stream never frees or resizes a
// block it does not own (a write that must grow such a block moves the data
// to a block of its own first). Sizes and positions stay below 2^31;
// positions are kept in 32 bits.
#pragma once

#include <cstdint>

struct CStream {
    bool notOwned = false;  // the block belongs to someone else
    int64_t size = 0;       // bytes in the block (allocated, not written)
    int64_t position = 0;
    uint8_t* data = nullptr;

    // A block of capacity zero bytes (none for 0).
    explicit CStream(int64_t capacity = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    void SetPosition(int64_t at) { position = at & 0xFFFFFFFF; }
    int64_t GetPosition() const { return position; }
    int64_t GetSize() const { return size; }
    uint8_t* GetBuffer() const { return data; }
    // Origin 0 from the start, 1 from the position, 2 from the size; answers
    // the position (other origins change nothing).
    int64_t Seek(int64_t offset, int origin);  // [for tests]

    // Copies up to count bytes from the position; answers the bytes copied.
    int64_t Read(void* destination, int64_t count);
    int64_t ReadBytes(void* destination, int64_t count) { return Read(destination, count); }
    // Writes count bytes at the position, growing the block to twice its size
    // or to what is needed; answers count, or 0 when nothing was written.
    int64_t Write(const void* source, int64_t count);
    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    // Length (0 for null) as a 32-bit integer, then the bytes.
    void WriteString(const char* text);
    // 0, and the position unchanged, when too few bytes remain.
    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadDouble();
    // A text written by WriteString into a new block (memory manager, owned by
    // the caller); length 0 gives null. A negative length or one beyond the
    // bytes left answers false, leaves *text alone and the position as it was.
    bool ReadString(char** text);

    // The bytes before the position as upper-case hexadecimal in a new block
    // owned by the caller; null when the position is 0.
    void ToHex(char** text);
    // Replaces the contents by the bytes of a hexadecimal text (either case):
    // size = the pairs whose two characters are both hex digits, each byte
    // decoded from the text's leading pairs (a non-hex digit counts as 0),
    // position 0. An empty or null text changes nothing and answers 0; else
    // answers the size.
    int64_t FromHex(const char* text);
    // Frees an owned block (size 0); a not-owned stream is left alone.
    void Free();
    // Count 0: the whole source block is written into this stream and the
    // source's position goes to its size. Otherwise with view (not owned) set
    // this stream views count of the source's bytes at its position (at most
    // the bytes left); clear, those bytes are written into this stream. The
    // source's position advances by the bytes taken. A write never marks a
    // block of this stream's own as not owned.
    void CopyFrom(CStream* source, int64_t count, bool view);
    // The whole file (save area first, then the game's bundle) from offset skip
    // on; the stream stays empty when the file is missing or shorter than skip.
    void LoadFile(const char* name, int64_t skip);  // [for tests]
    // zlib inflation of source's bytes from its position into destination:
    // 0 when the stream ended, -1 when destination could not take the output,
    // -3 for a stream that needs a dictionary or ends early (and when zlib
    // cannot be loaded, the console naming it), else zlib's code.
    // With a limit (0 or more), at most that many bytes are written, and
    // writing them ends the inflation (0): a caller that needs that many
    // never holds a stream's whole expansion.
    static int Inflate(CStream* source, CStream* destination, int64_t limit = -1);
    // Maps every byte from start for count bytes (to the end when count < 1)
    // through the inverse of the seed's substitution table.
    void Unscramble(uint32_t seed, int64_t start, int64_t count);
};

// The substitution of script text for a seed (byte 0 maps to 0): the writer
// of game data maps each byte b to table[b], Unscramble undoes it.
void Stream_ScrambleTable(uint32_t seed, uint8_t table[256]);

// Where LoadFile finds files; the file layer installs it. Each answers the
// whole file in new memory-manager memory (freed by the caller) and its size,
// or null when the file is missing.
struct StreamFileSource {
    void* (*readSaveFile)(const char* name, int64_t* size) = nullptr;
    void* (*readBundleFile)(const char* name, int64_t* size) = nullptr;
};
void Stream_SetFileSource(const StreamFileSource& source);
const StreamFileSource& Stream_GetFileSource();  // [for tests]
