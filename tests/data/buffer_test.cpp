// The buffer object: typed values per kind with alignment and wrapping,
// seeks, peeks and pokes, ranges, copies, fills, digests, base64, CRC-32 and
// files.
#include <cstdlib>
#include <cstring>
#include <string>

#include "../support/line_console.h"
#include "core/streams/value_buffer.h"
#include "core/streams/zlib_library.h"
#include "data/buffer.h"
#include "data/crc32.h"
#include "data_test_support.h"

namespace {

using BufferTest = DataTest;

// The explicit length keeps zeros inside the contents, and it comes from size, not position, so
// the unwritten tail is compared too. Expected literals that hold a zero need an explicit length
// for the same reason.
std::string Bytes(const Buffer_Base& b) { return std::string(reinterpret_cast<const char*>(b.data), size_t(b.size)); }

int WriteReal(Buffer_Base& b, int type, double d) { return b.Write(type, Real(d)); }

// The temporary string is released here once Write has returned, so a caller gets only the result
// code and has nothing to free.
int WriteText(Buffer_Base& b, int type, const char* text)
{
    RValue v = Text(text);
    const int r = b.Write(type, v);
    RValue_Free(&v);
    return r;
}

TEST_F(BufferTest, AlignmentRequestsRoundToPowersOfTwo)
{
    // The answers fit taking the request modulo 512 and then rounding up to a power of two: 600
    // leaves 88, which becomes 128, while 512 and 1024 leave 0, which becomes 1.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {100, 128},
                                         {511, 512}, {512, 1}, {600, 128}, {1024, 1}};
    for (auto [request, expected] : cases) {
        EXPECT_EQ(Buffer_RoundAlignment(request), expected) << request;
        Buffer_Standard b(8, BUFFER_FIXED, request);
        // This checks the real address of the block, so the allocation itself has to be aligned,
        // not just the offsets inside it.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % uintptr_t(expected), 0u) << request;
    }
}

TEST_F(BufferTest, KindsAtTheEnd)
{
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    EXPECT_EQ(WriteReal(fixed, BUFFER_U32, 7), 0);
    EXPECT_EQ(WriteReal(fixed, BUFFER_U32, 8), -2);
    // The refused second write moved nothing: the position is still where the first one ended.
    EXPECT_EQ(fixed.position, 4);

    Buffer_Standard grow(4, BUFFER_GROW, 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(WriteReal(grow, BUFFER_U8, i + 1), 0);
    // The fifth byte takes the size from 4 to 8. Only five bytes are written, so the position
    // stays at 5 and the last three bytes must read as zero.
    EXPECT_EQ(grow.size, 8);
    EXPECT_EQ(grow.position, 5);
    EXPECT_EQ(Bytes(grow), std::string("\x01\x02\x03\x04\x05\0\0\0", 8));

    // A wrap buffer of 6 bytes with alignment 4 keeps values aligned across the seam.
    Buffer_Standard wrap(6, BUFFER_WRAP, 4);
    EXPECT_EQ(WriteReal(wrap, BUFFER_U32, 0x44332211), 0);
    // The value starts at byte 4: 55 and 66 go to bytes 4 and 5, then 77 and 88 go to bytes 0 and
    // 1 over the first value's 11 and 22.
    EXPECT_EQ(WriteReal(wrap, BUFFER_U32, 0x88776655), 0);
    EXPECT_EQ(wrap.position, 2);
    // One lap of 6 bytes is 2 more than a multiple of 4, and phase carries that remainder.
    // Position 2 plus phase 2 is 4, already aligned, so the next u32 starts at byte 2 without
    // padding. Judged by position alone it would be pushed on to byte 4.
    EXPECT_EQ(wrap.phase, 2);
    EXPECT_EQ(WriteReal(wrap, BUFFER_U32, 0xDDCCBBAA), 0);
    EXPECT_EQ(wrap.position, 0);
    // Twelve bytes, two full laps, are a multiple of 4 again, so the phase is back to 0.
    EXPECT_EQ(wrap.phase, 0);
    EXPECT_EQ(Bytes(wrap), "\x77\x88\xAA\xBB\xCC\xDD");

    // Alignment pads before a typed value.
    Buffer_Standard aligned(16, BUFFER_FIXED, 4);
    WriteReal(aligned, BUFFER_U8, 1);
    WriteReal(aligned, BUFFER_U16, 2);
    // The u8 takes byte 0, the u16 skips to byte 4 and ends at 6.
    EXPECT_EQ(aligned.position, 6);
    aligned.Seek(0, 0);
    RValue v = RValue_MakeUndefined();
    aligned.Read(BUFFER_U8, v);
    // Reading has to skip the same padding as writing: taken straight from byte 1, this value
    // would be 0 instead of 2.
    EXPECT_EQ(aligned.Read(BUFFER_U16, v), 0);
    EXPECT_EQ(v.v32, 2);
}

TEST_F(BufferTest, TypedValuesReadBackByKind)
{
    // Each row gives the value written, then the kind, number and byte count expected back. Values
    // are cut to their width: 300 as u8 is 300 - 256 = 44. A u32 comes back as int64 because its
    // upper half does not fit an int32, and f32 returns 0.1 at float precision.
    struct Case {
        int type;
        RValue written;
        RValueKind kind;
        double expected;
        int size;
    } cases[] = {
        {BUFFER_U8, Real(300), VALUE_INT32, 44, 1},
        {BUFFER_S8, Real(-2), VALUE_INT32, -2, 1},
        {BUFFER_U16, Real(65535), VALUE_INT32, 65535, 2},
        {BUFFER_S16, Real(-32768), VALUE_INT32, -32768, 2},
        {BUFFER_U32, Real(4294967295.0), VALUE_INT64, 4294967295.0, 4},
        {BUFFER_S32, Real(-5), VALUE_INT32, -5, 4},
        {BUFFER_F32, Real(0.1), VALUE_REAL, double(0.1f), 4},
        {BUFFER_F64, Real(0.1), VALUE_REAL, 0.1, 8},
        {BUFFER_BOOL, Real(0.7), VALUE_INT32, 1, 1},
        {BUFFER_U64, Real(1e15), VALUE_INT64, 1e15, 8},
    };
    for (Case& c : cases) {
        // Starting from one byte makes the wider types grow the buffer, and alignment 1 keeps
        // padding out of the position check below.
        Buffer_Standard b(1, BUFFER_GROW, 1);
        ASSERT_EQ(b.Write(c.type, c.written), 0) << c.type;
        EXPECT_EQ(b.position, c.size) << c.type;
        EXPECT_EQ(Buffer_TypeSize(c.type), c.size) << c.type;
        b.Seek(0, 0);
        RValue out = RValue_MakeUndefined();
        ASSERT_EQ(b.Read(c.type, out), 0) << c.type;
        ASSERT_EQ(out.Kind(), c.kind) << c.type;
        // The number must be taken from the member that matches the kind, which the assertion
        // above has just settled.
        const double got = c.kind == VALUE_INT32 ? out.v32 : c.kind == VALUE_INT64 ? double(out.v64) : out.val;
        EXPECT_EQ(got, c.expected) << c.type;
    }
    // The same four bytes as s32 are -1; multi-byte values are little-endian.
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    WriteReal(b, BUFFER_U32, 4294967295.0);
    RValue out = RValue_MakeUndefined();
    // Peek takes its own offset, so no seek is needed even though the write left the position at
    // the end.
    b.Peek(0, BUFFER_S32, &out);
    EXPECT_EQ(out.v32, -1);
    b.Seek(0, 0);
    WriteReal(b, BUFFER_U32, 0x01020304);
    EXPECT_EQ(Bytes(b), "\x04\x03\x02\x01");

    // Unsupported types.
    b.Seek(0, 0);
    EXPECT_EQ(WriteReal(b, BUFFER_F16, 1), -1);
    EXPECT_EQ(WriteReal(b, 99, 1), -1);
    b.Seek(0, 0);
    EXPECT_EQ(b.Read(BUFFER_F16, out), -1);
    // An unsupported type and a read past the end both return -1; the value left behind tells them
    // apart, 0 here and -3 past the end.
    EXPECT_EQ(out.val, 0);
    EXPECT_EQ(Buffer_TypeSize(BUFFER_STRING), 0);
    EXPECT_EQ(Buffer_TypeSize(BUFFER_TEXT), 0);
}

TEST_F(BufferTest, StringsStopAtTheirZeroAndAtTheUsedSize)
{
    Buffer_Standard b(16, BUFFER_GROW, 1);
    EXPECT_EQ(WriteText(b, BUFFER_STRING, "ab"), 0);
    // A string write stores its closing zero, so "ab" takes 3 bytes; the text write below stores
    // none, so "cd" takes 2.
    EXPECT_EQ(b.position, 3);
    EXPECT_EQ(WriteText(b, BUFFER_TEXT, "cd"), 0);
    EXPECT_EQ(b.position, 5);
    b.Seek(0, 0);
    RValue out = RValue_MakeUndefined();
    EXPECT_EQ(b.Read(BUFFER_STRING, out), 0);
    EXPECT_STREQ(RValue_GetStringText(&out), "ab");
    EXPECT_EQ(b.Read(BUFFER_TEXT, out), 0);  // the text had no zero: it runs to what was written
    EXPECT_STREQ(RValue_GetStringText(&out), "cd");
    RValue_Free(&out);

    // Bytes past what was written are never part of a string.
    Buffer_Standard grown;
    grown.LoadFromMemory("abc", 3, 0, -1, 0);
    grown.Resize(6);
    // Writing through the raw pointer does not touch used_size. It stays at 3, so these bytes lie
    // inside size but beyond the reach of a string read.
    std::memcpy(grown.data + 3, "xyz", 3);
    EXPECT_EQ(grown.used_size, 3);
    grown.Read(BUFFER_STRING, out);
    EXPECT_STREQ(RValue_GetStringText(&out), "abc");

    // A new buffer counts as written in full.
    Buffer_Standard full(4, BUFFER_FIXED, 1);
    std::memcpy(full.data, "wxyz", 4);
    full.Read(BUFFER_STRING, out);
    EXPECT_STREQ(RValue_GetStringText(&out), "wxyz");
    // The first read ran to the end without finding a zero, so nothing is left for a second one.
    EXPECT_EQ(full.Read(BUFFER_STRING, out), -1);
    EXPECT_EQ(out.val, -3);
}

TEST_F(BufferTest, ReadsPastTheEnd)
{
    Buffer_Standard b(2, BUFFER_FIXED, 1);
    RValue out = RValue_MakeUndefined();
    EXPECT_EQ(b.Read(BUFFER_U32, out), -1);
    EXPECT_EQ(out.val, -3);
    // This succeeds only because the failed u32 read left the position at 0.
    EXPECT_EQ(b.Read(BUFFER_U16, out), 0);
    EXPECT_EQ(b.Read(BUFFER_U8, out), -1);
    EXPECT_EQ(out.val, -3);

    Buffer_Standard wrap(3, BUFFER_WRAP, 1);
    std::memcpy(wrap.data, "\x01\x02\x03", 3);
    wrap.Seek(0, 2);
    EXPECT_EQ(wrap.Read(BUFFER_U16, out), 0);  // bytes 2 and 0
    // Byte 2 holds 03 and is the low half, byte 0 holds 01 and is the high half. The position then
    // wraps from 4 to 1.
    EXPECT_EQ(out.v32, 0x0103);
    EXPECT_EQ(wrap.position, 1);
}

TEST_F(BufferTest, Seeks)
{
    Buffer_Standard fixed(10, BUFFER_FIXED, 1);
    fixed.Seek(0, 3);
    // Origin 0 counts from the start, 1 from the current position and 2 backwards from the end, so
    // (2, 2) gives 10 - 2 = 8. Results below zero stop at 0, as 3 - 10 does here.
    EXPECT_EQ(fixed.Seek(1, -10), 0);
    EXPECT_EQ(fixed.Seek(2, 2), 8);
    EXPECT_EQ(fixed.Seek(2, 20), 0);
    EXPECT_EQ(fixed.Seek(0, -4), 0);
    EXPECT_EQ(fixed.Seek(1, 50), 50);  // no upper bound...
    EXPECT_EQ(WriteReal(fixed, BUFFER_U8, 1), -2);  // ...but nothing is written there
    // An unknown origin leaves the position alone.
    EXPECT_EQ(fixed.Seek(7, 1), 50);

    Buffer_Standard wrap(6, BUFFER_WRAP, 4);
    // 8 passes the end once and becomes 8 - 6 = 2, with phase 2 for the lap. Going back 4 gives
    // -2, which becomes 4, and undoing the lap returns the phase to 0.
    EXPECT_EQ(wrap.Seek(1, 8), 2);
    EXPECT_EQ(wrap.phase, 2);
    EXPECT_EQ(wrap.Seek(1, -4), 4);
    EXPECT_EQ(wrap.phase, 0);
}

TEST_F(BufferTest, PeekAndPokeLeaveThePosition)
{
    Buffer_Standard b(8, BUFFER_FIXED, 4);
    b.Poke(1, BUFFER_U16, Real(0xBEEF));  // no alignment
    EXPECT_EQ(b.position, 0);
    RValue out = RValue_MakeUndefined();
    b.Peek(1, BUFFER_U16, &out);
    EXPECT_EQ(out.v32, 0xBEEF);
    b.Peek(7, BUFFER_U16, &out);  // would pass the end
    // A refused peek still sets the result, to a real 0, so what the earlier peek left there does
    // not linger.
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, 0);
    b.Peek(-1, BUFFER_U8, &out);
    EXPECT_EQ(out.val, 0);
    b.Peek(0, BUFFER_STRING, &out);  // strings cannot be peeked
    EXPECT_EQ(out.val, 0);
    b.Poke(6, BUFFER_U32, Real(1));  // would pass the end: nothing
    EXPECT_EQ(Bytes(b), std::string("\0\xEF\xBE\0\0\0\0\0", 8));
    RValue hi = Text("hi");
    b.Poke(4, BUFFER_STRING, hi);
    RValue_Free(&hi);
    EXPECT_EQ(Bytes(b).substr(4, 3), std::string("hi\0", 3));

    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    wrap.Poke(3, BUFFER_U16, Real(0x2211));
    EXPECT_EQ(Bytes(wrap), std::string("\x22\0\0\x11", 4));
    // The offset wraps as well: 7 is byte 3 on the second lap, where the poke above began.
    wrap.Peek(7, BUFFER_U16, &out);
    EXPECT_EQ(out.v32, 0x2211);
}

TEST_F(BufferTest, FastBuffersHoldBytesOnly)
{
    Buffer_Fast b(2, BUFFER_FAST, 8);
    // A type other than u8 is refused with its own code, -4, which is distinct from the -2 for a
    // full buffer. Even s8, also one byte wide, is refused on reading below.
    EXPECT_EQ(WriteReal(b, BUFFER_U16, 1), -4);
    // 258 is cut to 2. The next byte lands right beside it, although the buffer was made with
    // alignment 8.
    EXPECT_EQ(WriteReal(b, BUFFER_U8, 258), 0);
    EXPECT_EQ(WriteReal(b, BUFFER_U8, 3), 0);
    EXPECT_EQ(WriteReal(b, BUFFER_U8, 4), -2);
    b.Seek(0, 0);
    RValue out = RValue_MakeUndefined();
    EXPECT_EQ(b.Read(BUFFER_S8, out), -4);
    EXPECT_EQ(b.Read(BUFFER_U8, out), 0);
    // Here a u8 comes back as a real, where the standard buffer gives an int32.
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, 2);
    b.Peek(1, BUFFER_U8, &out);
    EXPECT_EQ(out.val, 3);
    b.Poke(2, BUFFER_U8, Real(9));
    EXPECT_EQ(Bytes(b), "\x02\x03");
}

TEST_F(BufferTest, ResizeKeepsTheStartAndClearsTheRest)
{
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    std::memcpy(b.data, "abcd", 4);
    b.Seek(0, 3);
    b.Resize(2);
    // The old position 3 lies outside the new size, and it goes back to 0, not to the new end.
    EXPECT_EQ(b.position, 0);
    EXPECT_EQ(Bytes(b), "ab");
    b.Resize(4);
    // Growing again does not bring "cd" back; the regained bytes are zero.
    EXPECT_EQ(Bytes(b), std::string("ab\0\0", 4));
    b.Resize(-1);
    EXPECT_EQ(b.size, 4);
}

TEST_F(BufferTest, CopiesBetweenBuffersAndMemory)
{
    Buffer_Standard src(6, BUFFER_FIXED, 1);
    std::memcpy(src.data, "abcdef", 6);
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    // Of the 10 bytes asked for, the source has 5 after offset 1 and the destination has room for
    // 3, so "bcd" is copied.
    src.Copy(1, 10, &fixed, 1);  // cut at the destination's end
    EXPECT_EQ(Bytes(fixed), std::string("\0bcd", 4));

    Buffer_Standard grow(2, BUFFER_GROW, 1);
    // A length of -1 means up to the source's end: 6 bytes at offset 3 make a size of 9.
    src.Copy(0, -1, &grow, 3);  // grows to exactly what it needs
    EXPECT_EQ(Bytes(grow), std::string("\0\0\0abcdef", 9));

    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    src.Copy(0, 6, &wrap, 2);  // "ab" at the end, then "cdef" from the start
    // The last two bytes, "ef", land on top of the "ab" written first.
    EXPECT_EQ(Bytes(wrap), "cdef");

    Buffer_Standard ring(4, BUFFER_WRAP, 1);
    std::memcpy(ring.data, "wxyz", 4);
    Buffer_Standard out(6, BUFFER_FIXED, 1);
    ring.Copy(3, 6, &out, 0);  // the source wraps too
    EXPECT_EQ(Bytes(out), "zwxyzw");

    // Onto itself.
    src.Copy(0, 3, &src, 3);
    EXPECT_EQ(Bytes(src), "abcabc");

    EXPECT_EQ(Buffer_CopyMemory(nullptr, "x", 1, 0, 1, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemory(&out, "x", 0, 0, 1, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemory(&out, "xy", 2, 0, -1, 6, false, false, false), -1);  // no room
    // Only "x" fits at offset 5. The result is the offset just after the copied bytes, not a
    // count.
    EXPECT_EQ(Buffer_CopyMemory(&out, "xy", 2, 0, -1, 5, false, false, false), 6);

    char plain[4] = {};
    // Both sides wrap: source offset 1 yields b, c, a, b, which go to bytes 3, 0, 1 and 2. The
    // result is the next destination offset, (3 + 4) modulo 4 = 3.
    EXPECT_EQ(Memory_CopyWrapped(plain, 4, "abc", 3, 1, 4, 3, true, true), 3);
    EXPECT_EQ(std::string(plain, 4), "cabb");
}

TEST_F(BufferTest, FillPlacesCopiesAtAlignedPositions)
{
    Buffer_Standard b(12, BUFFER_FIXED, 4);
    // A background of EE shows which bytes Fill touches. Starting at 1, it zeroes the padding up
    // to byte 4, puts copies at 4 and 8 and zeroes the gaps after them; byte 0 keeps its EE.
    std::memset(b.data, 0xEE, 12);
    b.Fill(1, -1, BUFFER_U16, Real(0x0201), -1, true);
    EXPECT_EQ(Bytes(b), std::string("\xEE\0\0\0\x01\x02\0\0\x01\x02\0\0", 12));

    Buffer_Standard plain(5, BUFFER_FIXED, 1);
    plain.Fill(0, 5, BUFFER_U16, Real(0x0201), -1, true);
    EXPECT_EQ(Bytes(plain), std::string("\x01\x02\x01\x02\0", 5));  // less than a copy left: stops

    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    // Offset 6 wraps to 2, so the three copies go to bytes 2, 3 and 0, and byte 1 stays zero.
    wrap.Fill(6, 3, BUFFER_U8, Real(7), -1, true);
    EXPECT_EQ(Bytes(wrap), std::string("\x07\0\x07\x07", 4));
    wrap.Fill(0, 4, BUFFER_F16, Real(1), -1, true);  // unsupported: nothing
    EXPECT_EQ(Bytes(wrap), std::string("\x07\0\x07\x07", 4));
}

TEST_F(BufferTest, DigestsBase64AndCrc)
{
    Buffer_Standard b(3, BUFFER_FIXED, 1);
    std::memcpy(b.data, "abc", 3);
    RValue out = RValue_MakeUndefined();
    b.MD5(&out, 0, -1);
    EXPECT_STREQ(RValue_GetStringText(&out), "900150983cd24fb0d6963f7d28e17f72");
    b.SHA1(&out, 0, 3);
    EXPECT_STREQ(RValue_GetStringText(&out), "a9993e364706816aba3e25717850c26c9cd0d89d");
    b.MD5(&out, 1, 0);  // an empty range: the digest of no bytes
    EXPECT_STREQ(RValue_GetStringText(&out), "d41d8cd98f00b204e9800998ecf8427e");
    b.Base64Encode(&out, 0, -1);
    EXPECT_STREQ(RValue_GetStringText(&out), "YWJj");
    // The length is cut to the 2 bytes after offset 1, so this encodes "bc".
    b.Base64Encode(&out, 1, 100);
    EXPECT_STREQ(RValue_GetStringText(&out), "YmM=");

    Buffer_Standard wrap(3, BUFFER_WRAP, 1);
    std::memcpy(wrap.data, "cab", 3);
    wrap.MD5(&out, 1, 3);  // across the end
    EXPECT_STREQ(RValue_GetStringText(&out), "900150983cd24fb0d6963f7d28e17f72");

    Buffer_Standard empty;
    RValue untouched = RValue_MakeUndefined();
    // A buffer with no bytes at all leaves the result as it was, unlike the empty range in a
    // filled buffer above, which gives a digest.
    empty.MD5(&untouched, 0, -1);
    EXPECT_EQ(untouched.Kind(), VALUE_UNDEFINED);
    RValue_Free(&out);

    Buffer_Standard decoded;
    decoded.Base64Decode("YWJj", 0, -1);
    EXPECT_EQ(decoded.size, 7);  // the scratch block, zeros after the data
    EXPECT_EQ(Bytes(decoded), std::string("abc\0\0\0\0", 7));
    Buffer_Standard into(4, BUFFER_FIXED, 1);
    // The offset and length apply to the destination: two of the three decoded bytes are stored,
    // from byte 1 on.
    into.Base64Decode("YWJj", 1, 2);
    EXPECT_EQ(Bytes(into), std::string("\0ab\0", 4));

    EXPECT_EQ(CRC32_Calc("abc", 3), 0xCADBBE3Du);
    // CRC32_Calc returns the running value without the usual final inversion. That is why a result
    // can be passed straight back in to continue, and why no bytes at all give 0xFFFFFFFF.
    EXPECT_EQ(CRC32_Update("bc", 2, CRC32_Update("a", 1, 0xFFFFFFFFu)), 0xCADBBE3Du);
}

// The checksum's answers, with zlib (opened by the first checksum) and in a
// process without it, where each is worked out here and the console names
// the library once: datagrams must still check between such peers.
int CrcMismatches()
{
    const struct {
        std::string bytes;
        uint32_t crc;
    } cases[] = {{"abc", 0xCADBBE3Du}, {"123456789", 0x340BC6D9u}, {"", 0xFFFFFFFFu},
                 {std::string(3000, '\xA5'), 0x41468FAEu}};
    // Mismatches are counted instead of asserted so that the child process of the test below can
    // report them through its exit code.
    int wrong = 0;
    for (const auto& c : cases) {
        const size_t half = c.bytes.size() / 2;
        wrong += CRC32_Calc(c.bytes.data(), c.bytes.size()) != c.crc;
        // Splitting the input must not change the answer: "abc" is done as "a" and then "bc", and
        // the empty input as two empty halves.
        wrong += CRC32_Update(c.bytes.data() + half, c.bytes.size() - half, CRC32_Calc(c.bytes.data(), half)) != c.crc;
    }
    return wrong;
}

// Checksums go through the always-linked deflate library: with zlib missing
// they answer the same and nothing is said (they once opened zlib and, without
// it, worked bit by bit).
TEST_F(BufferTest, ChecksumsAnswerTheSameWithoutZlib)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened zlib through the loader
    LineConsole lines;
    tagIConsole* const saved = ErrorConsole;
    ErrorConsole = &lines;
    EXPECT_EXIT(
        {
            ZlibLibrary_SetName("libz-absent.so.1");
            const int wrong = CrcMismatches() + CrcMismatches();
            std::exit(wrong == 0 && lines.lines.empty() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    // ErrorConsole is a plain pointer to the local console, so it has to be put back before that
    // object goes out of scope.
    ErrorConsole = saved;
    EXPECT_EQ(CrcMismatches(), 0);
}

TEST_F(BufferTest, FilesThroughTheSaveArea)
{
    Buffer_Standard b(6, BUFFER_FIXED, 1);
    std::memcpy(b.data, "header", 6);
    // Two bytes are skipped and three saved, "ade". SetUp makes no "saves" folder itself.
    EXPECT_TRUE(b.Save("saves/b.dat", 2, 3));
    EXPECT_EQ(ReadFile(save / "saves/b.dat"), "ade");
    EXPECT_TRUE(b.Save("all.dat", 0, -1));
    EXPECT_EQ(ReadFile(save / "all.dat"), "header");

    WriteFile(game / "shipped.dat", "0123456789");
    Buffer_Standard into(4, BUFFER_FIXED, 1);
    // The arguments are the file offset, the length and the buffer offset: "34" is read from
    // offset 3 and placed at byte 1.
    EXPECT_TRUE(into.Load("shipped.dat", 3, 2, 1));
    // The literal is split because a hex escape takes in all hex digits that follow, so "34" would
    // become part of it.
    EXPECT_EQ(Bytes(into), std::string("\x00" "34\x00", 4));
    Buffer_Standard grown;
    EXPECT_TRUE(grown.Load("shipped.dat", 0, -1, 0));
    EXPECT_EQ(Bytes(grown), "0123456789");
    EXPECT_FALSE(grown.Load("http://example.invalid/x", 0, -1, 0));
    EXPECT_FALSE(grown.Load("missing.dat", 0, -1, 0));
}

TEST_F(BufferTest, ValuesTravelThroughTheCoreInterface)
{
    Buffer_Standard b(1, BUFFER_GROW, 1);
    RValue text = Text("text");
    ASSERT_TRUE(RValue_WriteToBuffer(&text, &b));
    RValue number = Real(2.5);
    ASSERT_TRUE(RValue_WriteToBuffer(&number, &b));
    b.Seek(0, 0);
    RValue back = RValue_MakeUndefined();
    // No type is passed: the saved form carries the value's kind, so values only need reading in
    // the order they were written.
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    EXPECT_STREQ(RValue_GetStringText(&back), "text");
    RValue_Free(&back);
    back = RValue_MakeUndefined();
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    EXPECT_EQ(back.val, 2.5);
    EXPECT_EQ(b.BytesLeft(), 0);
    // A failed read consumes nothing.
    const int32_t at = b.position;
    RValue more = RValue_MakeUndefined();
    // This overload takes a pointer and answers false on failure, whereas the one taking a
    // reference answers 0 on success. Mixing them up inverts the check.
    EXPECT_FALSE(b.Read(BUFFER_F64, &more));
    EXPECT_EQ(b.position, at);
    RValue_Free(&text);
}

// A saved value's real goes into the buffer as its bytes: NaN of either
// sign and any payload, the infinities and -0 come back to the bit, where a
// typed buffer_f64 write makes NaN and the infinities 0.
TEST_F(BufferTest, SavedRealsKeepEveryBit)
{
    // In order: quiet NaNs of both signs, signalling NaNs with various payloads, the two
    // infinities, -0 and the smallest subnormal.
    const uint64_t patterns[] = {0x7ff8000000000000, 0xfff8000000000000, 0x7ff0000000000001, 0x7ff4000000000abc,
                                 0xfff7ffffffffffff, 0x7ff0000000000000, 0xfff0000000000000, 0x8000000000000000,
                                 0x0000000000000001};
    Buffer_Standard b(1, BUFFER_GROW, 1);
    for (const uint64_t bits : patterns) {
        RValue value = RValue_MakeUndefined();
        value.kind = VALUE_REAL;
        // Copying the bytes sets the pattern without any floating-point conversion, which could
        // alter a signalling NaN.
        std::memcpy(&value.val, &bits, sizeof bits);
        ASSERT_TRUE(RValue_WriteToBuffer(&value, &b));
    }
    b.Seek(0, 0);
    for (const uint64_t bits : patterns) {
        RValue back = RValue_MakeUndefined();
        ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
        uint64_t got = 0;
        std::memcpy(&got, &back.val, sizeof got);
        EXPECT_EQ(back.Kind(), VALUE_REAL);
        // Bits are compared because a NaN is unequal to itself and -0 equals 0, so comparing
        // doubles would fail for the first and miss a lost sign in the second.
        EXPECT_EQ(got, bits) << std::hex << bits;
    }
}

}  // namespace
