// CStream: growth, typed round trips, hexadecimal text, views, file loading,
// inflation of zlib data and the script-text substitution.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "core/streams/byte_stream.h"
#include "core/streams/zlib_library.h"
#include "core/memory/memory.h"

namespace {

// Exercises CStream, a byte block with one cursor shared by reads and writes, so tests write,
// rewind with SetPosition(0) and read back. GetPosition tells how far writing got, while GetSize
// is the size of the block and can be larger; hex_of renders the bytes up to the cursor and frees
// the text it was given. sample and deflate_bytes prepare the input for the inflation tests. The
// tests for an absent zlib and for file loading replace process-wide state, the error console and
// the file source, and restore or clear it before they end.
std::string hex_of(CStream& s)
{
    char* text = nullptr;
    s.ToHex(&text);
    std::string result = text != nullptr ? text : "(null)";
    MM_FREE(text);
    return result;
}

// A write that does not fit takes the larger of twice the block and the bytes needed: 0 doubles to
// 0, so the first write gets 4; the third needs 12 and gets 16.
TEST(ByteStream, GrowsToTwiceItsSizeOrTheNeed)
{
    CStream s(0);
    EXPECT_EQ(s.GetBuffer(), nullptr);
    s.WriteInt32(1);
    EXPECT_EQ(s.GetSize(), 4);
    s.WriteInt32(2);
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteInt32(3);
    EXPECT_EQ(s.GetSize(), 16);
    const uint8_t big[40] = {};
    s.Write(big, sizeof big);  // needs 52: more than twice 16
    EXPECT_EQ(s.GetSize(), 52);
    EXPECT_EQ(s.GetPosition(), 52);
}

TEST(ByteStream, HexIsTheWrittenBytesOnly)
{
    CStream s(1024);
    const uint8_t bytes[10] = {0x00, 0x01, 0x7F, 0x80, 0xAB, 0xCD, 0xEF, 0x10, 0xFF, 0x09};
    EXPECT_EQ(s.Write(bytes, 10), 10);
    EXPECT_EQ(s.GetSize(), 1024);
    // Ten bytes give twenty digits although the block holds 1024, because the text ends at the
    // cursor. With the cursor at 0 there is no text at all and the pointer stays null.
    EXPECT_EQ(hex_of(s), "00017F80ABCDEF10FF09");
    CStream empty(16);
    EXPECT_EQ(hex_of(empty), "(null)");
}

TEST(ByteStream, FromHexDecodesPairs)
{
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    // The count of valid pairs sets the length, and then that many pairs are decoded from the
    // front. "0aZZ11" has two valid pairs, 0a and 11, so the first two, 0a and ZZ, are decoded and
    // ZZ becomes 0.
    const Case cases[] = {
        {"0aFF", {0x0A, 0xFF}},
        {"0a1", {0x0A}},              // an odd trailing digit is dropped
        {"A", {}},
        {"0aZZ11", {0x0A, 0x00}},     // two valid pairs; bytes from the leading pairs
        {"zz", {}},
        {"2E01000000000000", {0x2E, 0x01, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CStream s(0);
        // Old content with the cursor at 4 shows that decoding replaces the block and rewinds,
        // even when no pair is valid. An empty or null text, tested after the loop, leaves the
        // cursor alone instead.
        s.WriteInt32(-1);
        EXPECT_EQ(s.FromHex(c.text), static_cast<int64_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(s.GetPosition(), 0) << c.text;
        ASSERT_EQ(s.GetSize(), static_cast<int64_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.GetSize()), c.bytes) << c.text;
    }
    CStream s(0);
    s.WriteInt32(7);
    EXPECT_EQ(s.FromHex(""), 0);
    EXPECT_EQ(s.FromHex(nullptr), 0);
    EXPECT_EQ(s.GetPosition(), 4);  // unchanged
}

TEST(ByteStream, TypedValuesRoundTripLittleEndian)
{
    CStream s(0);
    s.WriteInt32(-2);
    s.WriteInt64(0x0102030405060708);
    s.WriteDouble(1.0);
    s.WriteString("abc");
    s.WriteString(nullptr);
    // A string is a 32-bit length followed by its bytes with no terminator: 03000000 616263. A
    // null string is just the length 0.
    EXPECT_EQ(hex_of(s), "FEFFFFFF0807060504030201000000000000F03F0300000061626300000000");
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInt32(), -2);
    EXPECT_EQ(s.ReadInt64(), 0x0102030405060708);
    EXPECT_EQ(s.ReadDouble(), 1.0);
    char* text = nullptr;
    ASSERT_TRUE(s.ReadString(&text));
    EXPECT_STREQ(text, "abc");
    MM_FREE(text);
    // A zero length is a successful read that hands back null, not an empty string, so callers
    // must test the pointer as well as the result. Here it also overwrites the pointer freed just
    // above.
    ASSERT_TRUE(s.ReadString(&text));
    EXPECT_EQ(text, nullptr);
}

TEST(ByteStream, ShortReadsAnswerZeroAndStay)
{
    CStream s(0);
    const uint8_t three[3] = {1, 2, 3};
    s.Write(three, 3);
    s.SetPosition(0);
    // Typed reads need their full width, so three bytes yield 0 and the cursor does not move. Read
    // below takes what is left instead, 3 of the 8 bytes asked for.
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.GetPosition(), 0);
    uint8_t out[8] = {};
    EXPECT_EQ(s.Read(out, 8), 3);
    EXPECT_EQ(s.Read(out, 8), 0);
    EXPECT_EQ(s.Read(nullptr, 1), 0);
}

TEST(ByteStream, BadTextLengthsAreRefused)
{
    // Four bytes follow the length, so 5 is the smallest length that is too long. Adding
    // 0x7FFFFFFF to the cursor would overflow a signed 32-bit sum.
    for (int32_t length : {-1, 5, 0x7FFFFFFF}) {
        CStream s(0);
        s.WriteInt32(length);
        s.Write("abcd", 4);
        s.SetPosition(0);
        char* text = reinterpret_cast<char*>(&s);  // must stay untouched
        EXPECT_FALSE(s.ReadString(&text)) << length;
        EXPECT_EQ(text, reinterpret_cast<char*>(&s));
        // A refusal also gives back the four length bytes already passed, so the caller finds the
        // cursor where it was.
        EXPECT_EQ(s.GetPosition(), 0);
    }
    CStream two(0);
    two.Write("ab", 2);
    two.SetPosition(0);
    char* text = nullptr;
    EXPECT_FALSE(two.ReadString(&text));
    EXPECT_EQ(two.GetPosition(), 0);
}

TEST(ByteStream, PositionsStayInThirtyTwoBits)
{
    CStream s(8);
    // The second argument picks the origin: 0 the start, 1 the cursor, 2 the end of the block, so
    // -1 from the end of 8 is 7. An unknown origin such as 9 leaves the cursor in place.
    EXPECT_EQ(s.Seek(6, 0), 6);
    EXPECT_EQ(s.Seek(-2, 1), 4);
    EXPECT_EQ(s.Seek(-1, 2), 7);
    EXPECT_EQ(s.Seek(3, 9), 7);
    s.SetPosition(-1);
    EXPECT_EQ(s.GetPosition(), 0xFFFFFFFF);
    uint8_t byte = 0;
    EXPECT_EQ(s.Read(&byte, 1), 0);
    EXPECT_EQ(s.Write(&byte, 1), 0);  // would need a block beyond 2^31
    EXPECT_EQ(s.GetSize(), 8);
}

TEST(ByteStream, ANotOwnedBlockIsNeverResizedOrFreed)
{
    CStream source(0);
    source.Write("\x01\x02\x03\x04", 4);
    source.SetPosition(0);
    {
        CStream s(0);
        // The view points into the source's memory, so the source must outlive it and keep its
        // block while the view is in use.
        s.CopyFrom(&source, 4, true);  // a view of the source's block
        ASSERT_TRUE(s.notOwned);
        s.SetPosition(2);
        // Writing 4 bytes at 2 needs 6, and the view has 4. The first two bytes are carried over,
        // which gives 0102 before the new value.
        s.WriteInt32(0x0A0B0C0D);  // must grow: the bytes move to a block of its own
        EXPECT_FALSE(s.notOwned);
        EXPECT_NE(s.GetBuffer(), source.GetBuffer());
        EXPECT_EQ(hex_of(s), "01020D0C0B0A");
        s.Free();
        EXPECT_EQ(s.GetSize(), 0);
    }
    // Checked after the inner scope ends, so both Free and the destructor have run without
    // touching the source's bytes.
    EXPECT_EQ(hex_of(source), "01020304");
}

TEST(ByteStream, CopyFromViewsOrCopiesTheSourceBytes)
{
    CStream source(0);
    source.Write("0123456789", 10);
    source.SetPosition(4);

    CStream view(0);
    // The view starts at the source's cursor, 4, not at its start. Both cursors advance by the
    // count: the view's to 3, the source's to 7.
    view.CopyFrom(&source, 3, true);
    EXPECT_TRUE(view.notOwned);
    EXPECT_EQ(view.GetBuffer(), source.GetBuffer() + 4);
    EXPECT_EQ(view.GetSize(), 3);
    EXPECT_EQ(view.GetPosition(), 3);
    EXPECT_EQ(source.GetPosition(), 7);

    CStream longView(0);
    longView.CopyFrom(&source, 100, true);  // cut to the bytes left
    EXPECT_EQ(longView.GetSize(), 3);
    EXPECT_EQ(source.GetPosition(), 10);

    source.SetPosition(8);
    CStream copy(0);
    copy.CopyFrom(&source, 5, false);
    EXPECT_EQ(hex_of(copy), "3839");
    EXPECT_EQ(source.GetPosition(), 10);

    CStream whole(0);
    // A count of 0 means the whole source from its start, even with its cursor at the end, and the
    // bytes are copied although a view was asked for.
    whole.CopyFrom(&source, 0, true);
    EXPECT_FALSE(whole.notOwned);  // it wrote into a block of its own
    EXPECT_EQ(whole.GetPosition(), 10);
    EXPECT_EQ(std::memcmp(whole.GetBuffer(), "0123456789", 10), 0);
}

std::vector<uint8_t> deflate_bytes(const std::vector<uint8_t>& plain)
{
    uLongf size = compressBound(plain.size());
    std::vector<uint8_t> packed(size);
    // size goes in as the capacity and comes back as the packed length, which the resize relies
    // on. EXPECT is used because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(compress(packed.data(), &size, plain.data(), plain.size()), Z_OK);
    packed.resize(size);
    return packed;
}

std::vector<uint8_t> sample(size_t n)
{
    std::vector<uint8_t> plain(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same bytes on each
        // run. The high bits are used below because the low bits of such a generator repeat
        // quickly.
        x = x * 1103515245 + 12345;
        plain[i] = static_cast<uint8_t>(i % 7 == 0 ? (x >> 16) : 'a' + i % 13);
    }
    return plain;
}

TEST(ByteStream, InflatesZlibDataInChunks)
{
    const std::vector<uint8_t> plain = sample(100000);
    const std::vector<uint8_t> packed = deflate_bytes(plain);
    CStream source(0);
    source.Write(packed.data(), static_cast<int64_t>(packed.size()));
    source.SetPosition(0);
    CStream out(0);
    ASSERT_EQ(CStream::Inflate(&source, &out), 0);
    ASSERT_EQ(out.GetPosition(), static_cast<int64_t>(plain.size()));  // the bytes written
    EXPECT_EQ(std::memcmp(out.GetBuffer(), plain.data(), plain.size()), 0);
}

TEST(ByteStream, CorruptCompressedDataFails)
{
    const std::vector<uint8_t> packed = deflate_bytes(sample(5000));

    CStream truncated(0);
    truncated.Write(packed.data(), static_cast<int64_t>(packed.size() / 2));
    truncated.SetPosition(0);
    CStream out(0);
    // Data that stops before the end of the zlib stream is reported as corrupt, not as a partial
    // success.
    EXPECT_EQ(CStream::Inflate(&truncated, &out), Z_DATA_ERROR);

    CStream garbage(0);
    garbage.Write("this is not zlib data", 21);
    garbage.SetPosition(0);
    // A zlib header must have 8 in the low four bits of its first byte; 't' is 0x74, so this fails
    // at the header.
    EXPECT_EQ(CStream::Inflate(&garbage, &out), Z_DATA_ERROR);

    CStream empty(0);
    EXPECT_EQ(CStream::Inflate(&empty, &out), Z_DATA_ERROR);
}

// zlib is opened by the first stream inflated: without it (or an entry of
// it) every stream fails as corrupt data does, the console naming the library.
TEST(ByteStream, WithoutZlibAStreamFailsAsCorruptData)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened zlib through the loader
    const std::vector<uint8_t> packed = deflate_bytes(sample(5000));
    LineConsole lines;
    // The console is global while lines is local, so the old pointer must be put back before this
    // function returns.
    tagIConsole* const saved = ErrorConsole;
    ErrorConsole = &lines;
    // The block runs in a child process, where failed expectations would not reach this one, so
    // the exit code names the failed step: 2 for the result or output, 3 for the message, 4 for
    // the repeated call.
    EXPECT_EXIT(
        {
            ZlibLibrary_SetName("libz-absent.so.1");
            CStream source(0);
            CStream out(0);
            source.Write(packed.data(), static_cast<int64_t>(packed.size()));
            source.SetPosition(0);
            if (CStream::Inflate(&source, &out) != Z_DATA_ERROR || out.GetPosition() != 0) std::exit(2);
            if (lines.lines.empty() || lines.lines.back().rfind("Inflate: cannot load libz-absent.so.1 (", 0) != 0)
                std::exit(3);
            source.SetPosition(0);
            std::exit(CStream::Inflate(&source, &out, 10) == Z_DATA_ERROR ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
    ErrorConsole = saved;
}

TEST(ByteStream, UnscrambleUndoesTheSeedsTable)
{
    uint8_t table[256];
    Stream_ScrambleTable(0xC0FFEE, table);
    EXPECT_EQ(table[0], 0);
    // Each value must occur exactly once, or two bytes would scramble to the same one and could
    // not be told apart again.
    bool seen[256] = {};
    int moved = 0;
    for (int i = 0; i < 256; ++i) {
        seen[table[i]] = true;
        moved += table[i] != i;
    }
    for (bool s : seen) EXPECT_TRUE(s);  // a permutation
    EXPECT_GT(moved, 100);

    const char plain[] = "show_message(\"hello\");";
    CStream s(0);
    s.Write("HEAD", 4);
    for (const char* p = plain; *p != 0; ++p) {
        // The cast keeps the index within 0 to 255 where char is signed.
        const uint8_t b = table[static_cast<uint8_t>(*p)];
        s.Write(&b, 1);
    }
    // Start 4 skips the header, and a count of 0 runs to the end.
    s.Unscramble(0xC0FFEE, 4, 0);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), "HEAD", 4), 0);
    EXPECT_EQ(std::memcmp(s.GetBuffer() + 4, plain, sizeof plain - 1), 0);

    uint8_t other[256];
    Stream_ScrambleTable(0xC0FFEF, other);
    EXPECT_NE(std::memcmp(table, other, 256), 0);

    s.Unscramble(1, 100, 5);  // a start past the end changes nothing
    s.Unscramble(1, 0, 1000);  // a count past the end stops at it
}

// The reader lambda captures nothing, so it finds its bytes through this global.
std::vector<uint8_t> g_saveFile;

TEST(ByteStream, LoadFileTakesTheFileFromSkipOn)
{
    StreamFileSource files;
    files.readSaveFile = [](const char* name, int64_t* size) -> void* {
        if (std::strcmp(name, "save.dat") != 0) return nullptr;
        // The lambda keeps no pointer to this copy, so releasing it falls to the caller.
        void* copy = MM_ALLOC(g_saveFile.size());
        std::memcpy(copy, g_saveFile.data(), g_saveFile.size());
        *size = static_cast<int64_t>(g_saveFile.size());
        return copy;
    };
    Stream_SetFileSource(files);
    g_saveFile = {'S', 'K', 'I', 'P', 'd', 'a', 't', 'a'};

    CStream s(16);
    s.SetPosition(3);
    s.LoadFile("save.dat", 4);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), "data", 4), 0);
    // Loading replaces the block but leaves the cursor at 3, so a caller that wants to read from
    // the start must rewind.
    EXPECT_EQ(s.GetPosition(), 3);

    s.LoadFile("missing.dat", 0);
    // A failed load also drops the previous content; the old bytes do not survive it.
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetBuffer(), nullptr);
    s.LoadFile("save.dat", 9);  // skip beyond the file
    EXPECT_EQ(s.GetSize(), 0);

    // The source is process-wide, so clearing it keeps this reader out of later tests; a load
    // without a reader gives an empty stream.
    Stream_SetFileSource({});
    s.LoadFile("save.dat", 0);
    EXPECT_EQ(s.GetSize(), 0);
}

}  // namespace
