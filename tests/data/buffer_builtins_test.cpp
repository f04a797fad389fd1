// The buffer table and the buffer_* built-ins, and grouped asynchronous
// saves and loads.
#include <functional>

#include "core/memory/size_limits.h"
#include "data/buffer_group.h"
#include "data_test_support.h"
#include "../support/cpu_reference.h"
#include "runner/base/async_requests.h"

namespace {

// Keeps the result of each processed group in the order the poster receives them, so a test can
// index one or take back() for the newest. The vector lives for the whole process, which is why
// SetUp must empty it before a test counts its entries.
std::vector<BufferGroupResult>& posted()
{
    static std::vector<BufferGroupResult> results;
    return results;
}

// Swaps the poster for one that records results. No frame loop runs here, so a group stays waiting
// until the test itself calls BufferGroup_ProcessAll, and a test can look at the state between the
// request and its result.
class BufferBuiltinsTest : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        AsyncRequest_Reset();  // request ids count from 0 again
        posted().clear();
        BufferGroup_SetPoster([](const BufferGroupResult& r) { posted().push_back(r); });
    }
    void TearDown() override
    {
        BufferGroup_SetPoster(nullptr);
        DataTest::TearDown();
    }
};

// A handle is the index of a table slot. With 0 and 1 taken, deleting 0 makes the next create
// answer 0 again, now with the new buffer's type, so a script that holds on to a deleted handle
// may reach a different buffer.
TEST_F(BufferBuiltinsTest, HandlesAreReusedLowestFirst)
{
    EXPECT_EQ(CallReal("buffer_create", {Real(16), Real(BUFFER_GROW), Real(4)}), 0);
    EXPECT_EQ(CallReal("buffer_create", {Real(16), Real(BUFFER_FIXED), Real(1)}), 1);
    EXPECT_EQ(Buffer_TableSize(), 32);
    Invoke("buffer_delete", {Real(0)});
    EXPECT_EQ(CallReal("buffer_exists", {Real(0)}), 0);
    EXPECT_EQ(CallReal("buffer_create", {Real(8), Real(BUFFER_WRAP), Real(1)}), 0);
    EXPECT_EQ(CallReal("buffer_get_type", {Real(0)}), BUFFER_WRAP);
    EXPECT_EQ(CallReal("buffer_get_alignment", {Real(1)}), 1);
    Invoke("buffer_delete", {Real(77)});  // silently nothing
    EXPECT_TRUE(data_errors().empty());

    // Buffers 0 and 1 are live, so i from 2 to 31 fills the 32 slots, and the buffer made at i =
    // 32 is the 33rd, which doubles the table to 64.
    for (int i = 2; i < 33; ++i) Buffer_Create(1, BUFFER_FIXED, 1);
    EXPECT_EQ(Buffer_TableSize(), 64);
}

// A hundred thousand buffers come without a scan of the table from slot 0
// (a buffer made and freed at the end of a full table scanned all of it),
// and freed handles are still reused lowest first. The measure is as many
// handles made and freed at slot 0, which a scan from slot 0 finds at once.
TEST_F(BufferBuiltinsTest, ManyHandlesComeQuicklyAndFreedOnesLowestFirst)
{
    // Times three patterns on one table: filling it in order, freeing and remaking the last handle
    // of a full table, and refilling scattered holes. It needs an empty table, since the first
    // handle is expected to be 0. For 100,000 handles it makes 100,000 + 400,000 + 50,000 + 1 =
    // 550,001 buffers.
    auto made_and_freed = [](int count) {
        // The first handle that was not the one expected, or -1.
        int wrong = -1;
        // Notes the wanted handle of the first mismatch and goes on, so one check after the clock
        // has stopped covers every handle and the timed loops carry just a comparison.
        auto expect = [&](int handle, int want) {
            if (handle != want && wrong < 0) wrong = want;
        };
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < count; ++i) expect(Buffer_Create(1, BUFFER_FIXED, 1), i);
        for (int i = 0; i < 4 * count; ++i) {
            Buffer_Free(count - 1);
            expect(Buffer_Create(1, BUFFER_FIXED, 1), count - 1);
        }
        // With a count of 100,000 this frees 99,999, 99,997 and so on down to 1 and leaves the
        // even handles live. The lowest free slot is then 1, and the refill must come in the order
        // 1, 3, 5.
        for (int i = count - 1; i >= 0; i -= 2) Buffer_Free(i);
        EXPECT_EQ(Buffer_FindFreeSlot(), 1);
        EXPECT_EQ(Buffer_FindFreeSlot(), 1) << "looking takes nothing";
        for (int i = 1; i < count; i += 2) expect(Buffer_Create(1, BUFFER_FIXED, 1), i);
        // The holes are filled again, so the next buffer must go just past the old end, at handle
        // count.
        expect(Buffer_Create(1, BUFFER_FIXED, 1), count);
        // The clock is read before Buffer_FreeAll, so emptying the table is not part of the
        // measure.
        const double seconds = ThreadCpuSeconds() - start;
        EXPECT_EQ(wrong, -1) << "the first handle that came otherwise, of " << count;
        Buffer_FreeAll();
        return seconds;
    };
    constexpr int kCount = 100000;
    // The yardstick is 6 * 100,000 = 600,000 pairs of create and free, a little more than the
    // 550,001 creates of made_and_freed. The table is empty here, so each pair uses slot 0 and has
    // nothing to search for.
    const double at_slot_0 = LeastCpuSeconds(3, [] {
        return CpuSecondsOf([] {
            for (int i = 0; i < 6 * kCount; ++i) Buffer_Free(Buffer_Create(1, BUFFER_FIXED, 1));
        });
    });
    const double whole = made_and_freed(kCount);
    // The factor 16 leaves room for the larger table's memory costs and still catches a scan:
    // looking from slot 0 would pass about 100,000 slots for each of the 400,000 remakes at the
    // end of the table.
    EXPECT_LT(whole, 16 * at_slot_0 + kCpuNoiseSeconds) << whole << " s against " << at_slot_0 << " s at slot 0";
    EXPECT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), 0) << "a table emptied whole starts again at 0";
}

// A refused create answers -1 and takes no slot. That is why the first valid create, after four
// refusals, still gets handle 0.
TEST_F(BufferBuiltinsTest, CreationIsChecked)
{
    EXPECT_EQ(CallReal("buffer_create", {Real(0), Real(BUFFER_GROW), Real(1)}), -1);
    EXPECT_EQ(CallReal("buffer_create", {Real(8), Real(BUFFER_GROW), Real(0)}), -1);
    EXPECT_EQ(CallReal("buffer_create", {Real(8), Real(BUFFER_GROW), Real(1025)}), -1);
    EXPECT_EQ(data_errors(), (std::vector<std::string> {"buffer_create: Illegal size", "buffer_create: Illegal alignment size",
                                                        "buffer_create: Illegal alignment size"}));
    data_errors().clear();
    {
        // An unknown type is a fatal error, unlike a bad size or alignment, which are just
        // reported. The expectation has to be alive while the call runs, hence the inner scope.
        error_sink::ExpectFatal expect("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
        EXPECT_EQ(CallReal("buffer_create", {Real(8), Real(BUFFER_NETWORK), Real(1)}), -1);
    }
    EXPECT_TRUE(ErrorReported(
        "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"));
    EXPECT_EQ(CallReal("buffer_create", {Real(8), Real(BUFFER_GROW), Real(512)}), 0);  // the failed one left no buffer behind
    // The alignment of 512 asked for above passes the creation check, yet a grow buffer made with
    // it reads back as alignment 1.
    EXPECT_EQ(CallReal("buffer_get_alignment", {Real(0)}), 1);
}

TEST_F(BufferBuiltinsTest, ReadWriteAndTheirMessages)
{
    const double b = CallReal("buffer_create", {Real(4), Real(BUFFER_FIXED), Real(1)});
    EXPECT_EQ(CallReal("buffer_write", {Real(b), Real(BUFFER_U16), Real(513)}), 0);
    // The position is 2 after the U16, so a U32 would end at byte 6 of a 4-byte fixed buffer. The
    // write answers -2 and leaves the position at 2, where the later tell finds it.
    EXPECT_EQ(CallReal("buffer_write", {Real(b), Real(BUFFER_U32), Real(1)}), -2);
    EXPECT_EQ(CallReal("buffer_tell", {Real(b)}), 2);
    EXPECT_EQ(CallReal("buffer_seek", {Real(b), Real(0), Real(0)}), 0);
    EXPECT_EQ(CallReal("buffer_read", {Real(b), Real(BUFFER_U16)}), 513);
    // 513 is 0x0201 and is stored low byte first, so byte 0 holds 1 and byte 1 holds 2. A peek
    // takes its own offset and does not move the position.
    EXPECT_EQ(CallReal("buffer_peek", {Real(b), Real(0), Real(BUFFER_U8)}), 1);
    Invoke("buffer_poke", {Real(b), Real(3), Real(BUFFER_U8), Real(9)});
    // The earlier read left the position at 2. Byte 2 is still 0 and the poke put 9 into byte 3,
    // so the U16 is 0 + 9 * 256 = 2304, and the position is now at the end.
    EXPECT_EQ(CallReal("buffer_read", {Real(b), Real(BUFFER_U16)}), 9 * 256);
    EXPECT_TRUE(data_errors().empty());

    // Past the end: a warning and 0, every call.
    EXPECT_EQ(CallReal("buffer_read", {Real(b), Real(BUFFER_U8)}), 0);
    EXPECT_EQ(CallReal("buffer_read", {Real(b), Real(BUFFER_U8)}), 0);
    EXPECT_EQ(data_errors(), std::vector<std::string>(2, "Attempting to read from outside the buffer, returning 0"));
    data_errors().clear();
    // Back at the start there are enough bytes for an F16, so the 0 that follows comes from the
    // type and not from running past the end, which would add a message.
    Invoke("buffer_seek", {Real(b), Real(0), Real(0)});
    EXPECT_EQ(CallReal("buffer_read", {Real(b), Real(BUFFER_F16)}), 0);  // unsupported: no message
    EXPECT_TRUE(data_errors().empty());

    // Bad handles.
    EXPECT_EQ(CallReal("buffer_write", {Real(9), Real(BUFFER_U8), Real(1)}), -1);
    EXPECT_EQ(CallReal("buffer_read", {Real(9), Real(BUFFER_U8)}), 0);
    EXPECT_EQ(CallReal("buffer_tell", {Real(-1)}), -1);
    EXPECT_EQ(CallReal("buffer_get_size", {Real(9)}), -1);
    // The four calls above each leave this same message, but a bad handle reads as 0, while write,
    // tell and get_size answer -1. The type and existence queries below accept a bad or undefined
    // handle without a message.
    EXPECT_EQ(data_errors(), std::vector<std::string>(4, "Illegal Buffer Index"));
    data_errors().clear();
    EXPECT_EQ(CallReal("buffer_get_type", {Real(9)}), -1);
    RValue undefined = RValue_MakeUndefined();
    EXPECT_EQ(CallReal("buffer_get_type", {undefined}), -1);
    EXPECT_EQ(CallReal("buffer_exists", {RValue_MakeUndefined()}), 0);
    EXPECT_TRUE(data_errors().empty());
    Invoke("buffer_get_address", {Real(9)});
    EXPECT_TRUE(ErrorReported("buffer_get_address: Illegal Buffer Index"));
    RValue address = Call("buffer_get_address", {Real(b)});
    EXPECT_EQ(address.Kind(), VALUE_PTR);
    // The script gets the buffer's own block, not a copy, so the pointer holds just as long as
    // that block is neither resized nor freed.
    EXPECT_EQ(address.ptr, Buffer_Get(int(b))->data);
    EXPECT_EQ(CallReal("buffer_sizeof", {Real(BUFFER_F64)}), 8);
}

TEST_F(BufferBuiltinsTest, CopyDeleteAndFiles)
{
    const double a = CallReal("buffer_create", {Real(4), Real(BUFFER_FIXED), Real(1)});
    const double b = CallReal("buffer_create", {Real(4), Real(BUFFER_GROW), Real(1)});
    Invoke("buffer_fill", {Real(a), Real(0), Real(BUFFER_U8), Real(5), Real(4)});
    Invoke("buffer_copy", {Real(a), Real(0), Real(4), Real(a), Real(8)});
    EXPECT_TRUE(ErrorReported("Source and Destination buffers can't be the same"));
    // The missing handle here is the destination, 42, and the call reports it with this text.
    Invoke("buffer_copy", {Real(a), Real(0), Real(4), Real(42), Real(0)});
    EXPECT_TRUE(ErrorReported("Illegal Source Buffer Index"));
    // Four bytes copied to offset 2 need 2 + 4 = 6 bytes, so the 4-byte grow buffer becomes 6
    // long. Its first two bytes stay 0, as the saved file shows.
    Invoke("buffer_copy", {Real(a), Real(0), Real(4), Real(b), Real(2)});
    EXPECT_EQ(CallReal("buffer_get_size", {Real(b)}), 6);

    EXPECT_EQ(CallReal("buffer_save", {Real(b), Text("dir/b.bin")}), 0);
    // The length is given because the text starts with zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(ReadFile(save / "dir/b.bin"), std::string("\0\0\x05\x05\x05\x05", 6));
    const double loaded = CallReal("buffer_load", {Text("dir/b.bin")});
    EXPECT_EQ(CallReal("buffer_get_size", {Real(loaded)}), 6);
    EXPECT_EQ(CallReal("buffer_get_type", {Real(loaded)}), BUFFER_GROW);
    data_errors().clear();
    EXPECT_EQ(CallReal("buffer_load", {Text("missing.bin")}), -1);
    EXPECT_EQ(data_errors(), std::vector<std::string> {"Cannot load buffer file"});
    EXPECT_EQ(CallReal("buffer_exists", {Real(loaded + 1)}), 0);  // the failed load's buffer is gone

    EXPECT_EQ(CallText("buffer_base64_encode", {Real(a), Real(0), Real(4)}), "BQUFBQ==");
    const double d = CallReal("buffer_base64_decode", {Text("BQUFBQ==")});
    EXPECT_EQ(CallReal("buffer_peek", {Real(d), Real(3), Real(BUFFER_U8)}), 5);
    const std::string md5 = CallText("buffer_md5", {Real(a), Real(0), Real(4)});
    EXPECT_EQ(md5.size(), 32u);
    // d was decoded from the base64 text of a, so equal digests show that the four bytes survived
    // the round trip. The digests are hexadecimal text: 32 digits for MD5 and 40 for SHA-1.
    EXPECT_EQ(CallText("buffer_md5", {Real(d), Real(0), Real(4)}), md5);
    EXPECT_EQ(CallText("buffer_sha1", {Real(a), Real(0), Real(-1)}).size(), 40u);

    // A buffer in use cannot be deleted.
    Buffer_Get(int(a))->lock_count = 1;
    // A lock_count above 0 is what marks a buffer as in use. The test sets it by hand, and the
    // refused delete must leave the handle valid.
    Invoke("buffer_delete", {Real(a)});
    EXPECT_TRUE(ErrorReported("Cannot delete buffer, it's in use"));
    EXPECT_EQ(CallReal("buffer_exists", {Real(a)}), 1);
    Buffer_Get(int(a))->lock_count = 0;
}

// A buffer in use (a sound plays its bytes in place) keeps its block: every
// call that would resize or grow it is refused as its delete is, with a
// runtime error, and an internal free leaves it in its slot.
TEST_F(BufferBuiltinsTest, ABufferInUseKeepsItsBlock)
{
    WriteFile(save / "eight.bin", "12345678");
    // One call that would need a larger or smaller block, with the answer it gives when refused.
    // Calls whose own answer does not matter return 0.0, so the loop can compare every case in the
    // same way.
    struct Case {
        const char* what;
        std::function<double(double)> call;  // answers what the call answers
        double refused;
    };
    const Case cases[] = {
        {"buffer_resize larger", [](double b) { Invoke("buffer_resize", {Real(b), Real(64)}); return 0.0; }, 0},
        {"buffer_resize smaller", [](double b) { Invoke("buffer_resize", {Real(b), Real(2)}); return 0.0; }, 0},
        {"buffer_resize past the largest size",
         [](double b) { Invoke("buffer_resize", {Real(b), Real(2147483647.0)}); return 0.0; }, 0},
        {"buffer_resize negative", [](double b) { Invoke("buffer_resize", {Real(b), Real(-1e9)}); return 0.0; }, 0},
        {"buffer_write past the end",
         [](double b) {
             // Position 4 is the end of the 4-byte buffer, so a U32 there would have to grow it to
             // 8 bytes.
             Invoke("buffer_seek", {Real(b), Real(0), Real(4)});
             return CallReal("buffer_write", {Real(b), Real(BUFFER_U32), Real(7)});
         },
         -2},
        {"buffer_copy into it past the end",
         [](double b) {
             const double from = CallReal("buffer_create", {Real(16), Real(BUFFER_FIXED), Real(1)});
             Invoke("buffer_copy", {Real(from), Real(0), Real(16), Real(b), Real(0)});
             return 0.0;
         },
         0},
        {"buffer_load_ext past the end", [](double b) { Invoke("buffer_load_ext", {Real(b), Text("eight.bin"), Real(2)}); return 0.0; }, 0},
        {"buffer_base64_decode_ext past the end",
         [](double b) { Invoke("buffer_base64_decode_ext", {Real(b), Text("BQUFBQUFBQU="), Real(0)}); return 0.0; }, 0},
        {"buffer_load_async past the end",
         [](double b) {
             // The load is accepted and the refusal shows up when the group is processed, as
             // status 0 in the newest result.
             Invoke("buffer_load_async", {Real(b), Text("eight.bin"), Real(2), Real(-1)});
             BufferGroup_ProcessAll();
             return double(posted().back().status);
         },
         0},
    };
    for (const Case& c : cases) {
        // Messages of the case before would satisfy ErrorReported, so each case starts with none.
        data_errors().clear();
        const double b = CallReal("buffer_create", {Real(4), Real(BUFFER_GROW), Real(1)});
        Buffer_Base* buffer = Buffer_Get(int(b));
        const uint8_t* block = buffer->data;
        buffer->lock_count = 1;
        EXPECT_EQ(c.call(b), c.refused) << c.what;
        // The address, and not just the size, must stay the same: whoever uses the bytes in place
        // holds this pointer, and a move to another block of equal size would break it too.
        EXPECT_EQ(buffer->data, block) << c.what;
        EXPECT_EQ(buffer->size, 4) << c.what;
        EXPECT_TRUE(ErrorReported("Cannot resize buffer, it's in use")) << c.what;
        // The in-use check comes before the size check, so even the negative and the oversized
        // resize report that the buffer is in use.
        EXPECT_FALSE(ErrorReported("buffer_resize: Illegal size")) << c.what;

        // Freed from inside (an event's buffer at the event's end), it stays.
        Buffer_Free(int(b));
        EXPECT_EQ(Buffer_Get(int(b)), buffer) << c.what;
        buffer->lock_count = 0;
        // With the count back at 0 the same buffer resizes from 4 to 8 bytes, and the free that
        // follows does empty its slot.
        Invoke("buffer_resize", {Real(b), Real(8)});
        EXPECT_EQ(buffer->size, 8) << "no longer in use: " << c.what;
        Buffer_Free(int(b));
        EXPECT_EQ(Buffer_Get(int(b)), nullptr);
    }
}

// Sparse files of sizes past what a buffer holds: nothing is written to the
// disk and, as the loads read only the bytes a copy keeps, nothing is read.
class BigFileTest : public BufferBuiltinsTest {
protected:
    // A sparse file of `size` bytes holding `marks` at their offsets.
    void Sparse(const fs::path& path, uint64_t size, std::vector<std::pair<uint64_t, std::string>> marks = {})
    {
        // The file must exist before resize_file can extend it. The stream is then opened for both
        // reading and writing, a mode that does not truncate, so the marks go into the extended
        // file and its size stays.
        WriteFile(path, "");
        fs::resize_file(path, size);
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& [at, bytes] : marks) out.seekp(std::streamoff(at)).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Reads through buffer_peek, so it sees the bytes as a script does and leaves the buffer's
    // position alone.
    static std::string Bytes(double b)
    {
        std::string bytes;
        const double n = CallReal("buffer_get_size", {Real(b)});
        for (int i = 0; i < n; ++i) bytes += char(CallReal("buffer_peek", {Real(b), Real(i), Real(BUFFER_U8)}));
        return bytes;
    }
};

// A load the buffer cannot hold (past its 512 MB) is refused as a missing
// file is: buffer_load answers -1 with its message, never a buffer of
// another size that a save would then write back over the file.
TEST_F(BigFileTest, AFileABufferCannotHoldIsRefused)
{
    // The cast comes before the + 1, so the sum is made in 64 bits and cannot overflow a narrower
    // type.
    const uint64_t past = uint64_t(SIZE_MAX_BUFFER_BYTES) + 1;
    Sparse(save / "big.bin", past, {{0, "head"}});
    data_errors().clear();
    const double loaded = CallReal("buffer_load", {Text("big.bin")});
    EXPECT_EQ(loaded, -1);
    EXPECT_EQ(data_errors(), std::vector<std::string> {"Cannot load buffer file"});
    EXPECT_EQ(CallReal("buffer_exists", {Real(0)}), 0) << "the refused load's buffer is gone";
    // This is the script pattern that could harm the file: it loads, does not look at the answer
    // and saves back under the same name. With -1 as the handle the save must leave the file at
    // its full size.
    Invoke("buffer_save", {Real(loaded), Text("big.bin")});
    EXPECT_EQ(fs::file_size(save / "big.bin"), past);

    // Into a grow buffer, from any offset: it stays as it was.
    const double grow = CallReal("buffer_create", {Real(4), Real(BUFFER_GROW), Real(1)});
    Invoke("buffer_load_ext", {Real(grow), Text("big.bin"), Real(0)});
    // The arguments after the name are the offset in the file, the byte count, where -1 means up
    // to the end of the file, and the offset in the buffer.
    Invoke("buffer_load_partial", {Real(grow), Text("big.bin"), Real(0), Real(-1), Real(1)});
    EXPECT_EQ(Bytes(grow), std::string(4, '\0'));
    Invoke("buffer_load_async", {Real(grow), Text("big.bin"), Real(0), Real(-1)});
    BufferGroup_ProcessAll();
    EXPECT_EQ(posted().back().status, 0);
    EXPECT_EQ(Bytes(grow), std::string(4, '\0'));

    // What the buffer can hold of it loads.
    Invoke("buffer_load_partial", {Real(grow), Text("big.bin"), Real(0), Real(4), Real(2)});
    // The 4-byte buffer grows to 2 + 4 = 6 bytes: two zeros it already had, then the file's first
    // four bytes.
    EXPECT_EQ(Bytes(grow), std::string("\0\0head", 6));
}

// Only the bytes a copy keeps are read, so a part of a file past what a
// buffer counts (2 GiB) loads, as from a smaller one.
TEST_F(BigFileTest, APartOfAFileOfAnySizeLoads)
{
    // The size is 4,294,967,304 bytes. Cut to 32 bits it would come out as 8, so a load that
    // counted the file that way would not find the mark at offset 1000.
    Sparse(save / "huge.bin", (uint64_t(1) << 32) + 8, {{0, "start!"}, {1000, "middle"}});
    const double fixed = CallReal("buffer_create", {Real(8), Real(BUFFER_FIXED), Real(1)});
    Invoke("buffer_load_partial", {Real(fixed), Text("huge.bin"), Real(1000), Real(6), Real(1)});
    EXPECT_EQ(Bytes(fixed), std::string("\0middle\0", 8));
    Invoke("buffer_load_ext", {Real(fixed), Text("huge.bin"), Real(4)});  // cut at the buffer's end
    // From offset 4 the 8-byte fixed buffer has room for four bytes, so it takes "star" and keeps
    // its first four, a zero and "mid", from the load before.
    EXPECT_EQ(Bytes(fixed), std::string("\0midstar", 8));

    const double grow = CallReal("buffer_create", {Real(1), Real(BUFFER_GROW), Real(1)});
    Invoke("buffer_load_async", {Real(grow), Text("huge.bin"), Real(0), Real(6)});
    BufferGroup_ProcessAll();
    EXPECT_EQ(posted().back().status, 1);
    EXPECT_EQ(Bytes(grow), "start!");
    EXPECT_TRUE(data_errors().empty());
}

// A copy round a wrap buffer keeps its last lap, as the byte-by-byte copy
// leaves it.
TEST_F(BigFileTest, ALoadRoundAWrapBufferKeepsItsLastLap)
{
    WriteFile(save / "ten.bin", "0123456789");
    // Byte i of the file lands at (offset + i) modulo 4, and later bytes overwrite earlier ones.
    // At offset 0 the last writes are 8 to slot 0, 9 to slot 1, 6 to slot 2 and 7 to slot 3, which
    // reads "8967". An offset of -1 puts byte 1 at slot 0, so 9 ends there and the result is
    // "9678".
    const struct {
        int offset;
        const char* kept;
    } cases[] = {{0, "8967"}, {1, "7896"}, {-1, "9678"}, {6, "6789"}};
    for (const auto& c : cases) {
        const double wrap = CallReal("buffer_create", {Real(4), Real(BUFFER_WRAP), Real(1)});
        Invoke("buffer_load_ext", {Real(wrap), Text("ten.bin"), Real(c.offset)});
        EXPECT_EQ(Bytes(wrap), c.kept) << "offset " << c.offset;
        Invoke("buffer_delete", {Real(wrap)});
    }
}

TEST_F(BufferBuiltinsTest, SaveAsyncWithoutAGroupStartsAtOnce)
{
    const double b = CallReal("buffer_create", {Real(4), Real(BUFFER_FIXED), Real(1)});
    // Stored low byte first, this value is the bytes 0x61, 0x62, 0x63 and 0x64, the text "abcd"
    // expected in the file.
    Invoke("buffer_poke", {Real(b), Real(0), Real(BUFFER_U32), Real(0x64636261)});
    const double id = CallReal("buffer_save_async", {Real(b), Text("async.bin"), Real(0), Real(4)});
    EXPECT_EQ(id, 0);
    Invoke("buffer_poke", {Real(b), Real(0), Real(BUFFER_U8), Real(0)});  // later writes do not reach the file
    EXPECT_EQ(BufferGroup_WaitingCount(), 1);
    // The call has already answered with an id, but the file appears when the group is processed.
    // Outside a named group it goes to the folder "default".
    EXPECT_FALSE(fs::exists(save / "default/async.bin"));
    BufferGroup_ProcessAll();
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].id, 0);
    EXPECT_EQ(posted()[0].status, 1);
    EXPECT_EQ(posted()[0].error, 0);
    EXPECT_EQ(ReadFile(save / "default/async.bin"), "abcd");

    // Loads find the group's folder first; a file found nowhere lowers the status.
    const double target = CallReal("buffer_create", {Real(2), Real(BUFFER_FIXED), Real(1)});
    EXPECT_EQ(CallReal("buffer_load_async", {Real(target), Text("async.bin"), Real(0), Real(-1)}), 1);
    // A missing file is no error at the call: the load takes the next id, 2, and the failure
    // arrives later as status 0.
    EXPECT_EQ(CallReal("buffer_load_async", {Real(target), Text("nowhere.bin"), Real(0), Real(-1)}), 2);
    BufferGroup_ProcessAll();
    ASSERT_EQ(posted().size(), 3u);
    EXPECT_EQ(posted()[1].status, 1);
    EXPECT_EQ(posted()[2].status, 0);
    EXPECT_EQ(CallReal("buffer_get_size", {Real(target)}), 4);  // a fixed target grows to the file
    EXPECT_EQ(CallReal("buffer_peek", {Real(target), Real(3), Real(BUFFER_U8)}), 'd');
}

TEST_F(BufferBuiltinsTest, GroupsCollectFilesUntilTheEnd)
{
    const double b = CallReal("buffer_create", {Real(2), Real(BUFFER_FIXED), Real(1)});
    Invoke("buffer_async_group_begin", {Text("slot1")});
    // Inside an open group -1 does not mean failure. The file has joined the group, and the one id
    // for all of them comes from buffer_async_group_end.
    EXPECT_EQ(CallReal("buffer_save_async", {Real(b), Text("one.bin"), Real(0), Real(1)}), -1);
    EXPECT_EQ(CallReal("buffer_save_async", {Real(b), Text("two.bin"), Real(1), Real(1)}), -1);
    // An open group is not waiting yet, so processing at this point would not write its files.
    EXPECT_EQ(BufferGroup_WaitingCount(), 0);
    EXPECT_EQ(CallReal("buffer_async_group_end"), 0);
    BufferGroup_ProcessAll();
    EXPECT_TRUE(fs::exists(save / "slot1/one.bin"));
    EXPECT_TRUE(fs::exists(save / "slot1/two.bin"));
    // Two files give a single result, because results are posted per group and not per file.
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].status, 1);
    EXPECT_TRUE(data_errors().empty());
}

// A group's id comes from the counter every asynchronous request draws on:
// its result can never be taken for another request's.
TEST_F(BufferBuiltinsTest, GroupIdsAndRequestIdsNeverMeet)
{
    const double b = CallReal("buffer_create", {Real(2), Real(BUFFER_FIXED), Real(1)});
    // Queues a complete one-file group and answers its id. A direct AsyncRequest_TakeId between
    // two groups must get the number between theirs, so the sequence is 0, 1, 2.
    auto group = [b] {
        Invoke("buffer_async_group_begin", {Text("slot")});
        Invoke("buffer_save_async", {Real(b), Text("one.bin"), Real(0), Real(1)});
        return CallReal("buffer_async_group_end");
    };
    EXPECT_EQ(group(), 0);
    EXPECT_EQ(AsyncRequest_TakeId(), 1);
    EXPECT_EQ(group(), 2);
    BufferGroup_ProcessAll();
}

TEST_F(BufferBuiltinsTest, GroupMisuseIsFatal)
{
    const double b = CallReal("buffer_create", {Real(2), Real(BUFFER_FIXED), Real(1)});
    // A sequence of calls whose last one is the misuse, with the fatal message it must raise. The
    // calls before it are valid and bring the group into the state needed.
    struct Case {
        std::vector<std::pair<const char*, std::vector<RValue>>> calls;
        const char* error;
    };
    auto begin = [](const char* name) { return std::make_pair("buffer_async_group_begin", std::vector<RValue> {Text(name)}); };
    auto saveCall = [b] { return std::make_pair("buffer_save_async", std::vector<RValue> {Real(b), Text("s"), Real(0), Real(1)}); };
    auto loadCall = [b] { return std::make_pair("buffer_load_async", std::vector<RValue> {Real(b), Text("s"), Real(0), Real(1)}); };
    Case cases[] = {
        {{begin("a"), begin("b")}, "only one buffer group at a time"},
        {{begin("a b")}, "Group name should not contain whitespace or slash characters."},
        {{begin("a/b")}, "Group name should not contain whitespace or slash characters."},
        {{std::make_pair("buffer_async_group_end", std::vector<RValue> {})}, "no matching buffer_group_begin"},
        {{begin("a"), std::make_pair("buffer_async_group_end", std::vector<RValue> {})}, "no content in group to save"},
        {{begin("a"), saveCall(), loadCall()}, "mixing async save and loads in the same group"},
        {{begin("a"), loadCall(), saveCall()}, "mixing async save and loads in the same group"},
    };
    for (Case& c : cases) {
        // A case can leave its group open, and the next begin would then fail with "only one
        // buffer group at a time" in place of its own error.
        BufferGroup_Reset();
        data_errors().clear();
        error_sink::ExpectFatal expect(c.error);
        // The arguments are moved out of the table, so each case can run just once and the loop
        // needs a non-const reference.
        for (auto& call : c.calls) Call(call.first, std::move(call.second));
        EXPECT_TRUE(ErrorReported(c.error)) << c.error;
    }
}

TEST_F(BufferBuiltinsTest, LoadGroupsComeFromOnePlace)
{
    const double b = CallReal("buffer_create", {Real(1), Real(BUFFER_GROW), Real(1)});
    WriteFile(game / "shipped1.bin", "1");
    WriteFile(game / "shipped2.bin", "2");
    WriteFile(save / "saved.bin", "3");
    Invoke("buffer_async_group_begin", {Text("g")});
    Invoke("buffer_load_async", {Real(b), Text("shipped1.bin"), Real(0), Real(-1)});
    // The second file goes to offset 1, behind the first one's single byte, so the peek at 1 below
    // tells whether both files reached the grow buffer.
    Invoke("buffer_load_async", {Real(b), Text("shipped2.bin"), Real(1), Real(-1)});
    EXPECT_EQ(CallReal("buffer_async_group_end"), 0);
    EXPECT_TRUE(error_console.Has("LOAD: numFiles 2, numBundleFiles 2\n"));
    BufferGroup_ProcessAll();
    EXPECT_EQ(posted().at(0).status, 1);
    EXPECT_EQ(CallReal("buffer_peek", {Real(b), Real(1), Real(BUFFER_U8)}), '2');

    Invoke("buffer_async_group_begin", {Text("g")});
    Invoke("buffer_load_async", {Real(b), Text("shipped1.bin"), Real(0), Real(-1)});
    Invoke("buffer_load_async", {Real(b), Text("saved.bin"), Real(0), Real(-1)});
    // The expectation starts after both loads because the mix is found when the group ends, where
    // the places of all its files are compared. The refused group is dropped and not left waiting.
    error_sink::ExpectFatal expect("Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_EQ(CallReal("buffer_async_group_end"), -1);
    EXPECT_TRUE(ErrorReported("Do not mix buffer loads from bundle and savedata in one group."));
    EXPECT_EQ(BufferGroup_WaitingCount(), 0);
}

TEST_F(BufferBuiltinsTest, AsyncCallsCheckTheirBufferAndRange)
{
    const double b = CallReal("buffer_create", {Real(4), Real(BUFFER_FIXED), Real(1)});
    EXPECT_EQ(CallReal("buffer_save_async", {Real(9), Text("x"), Real(0), Real(1)}), -1);
    EXPECT_TRUE(ErrorReported("Illegal Buffer Index"));
    // Offset 2 plus 3 bytes ends at 5, past the 4-byte buffer. A save with a bad range is refused
    // at the call, and nothing is queued for it.
    EXPECT_EQ(CallReal("buffer_save_async", {Real(b), Text("x"), Real(2), Real(3)}), -1);
    EXPECT_EQ(CallReal("buffer_save_async", {Real(b), Text("x"), Real(-1), Real(1)}), -1);
    EXPECT_EQ(BufferGroup_WaitingCount(), 0);

    // A buffer deleted before its load runs is never written; its handle reused is not it.
    WriteFile(save / "default/in.bin", "zz");
    EXPECT_GE(CallReal("buffer_load_async", {Real(b), Text("in.bin"), Real(0), Real(-1)}), 0);
    Invoke("buffer_delete", {Real(b)});
    const double reused = CallReal("buffer_create", {Real(4), Real(BUFFER_FIXED), Real(1)});
    EXPECT_EQ(reused, b);
    BufferGroup_ProcessAll();
    EXPECT_EQ(posted().back().status, 0);
    // A new buffer starts as zeros, so a "z" here would mean that the old load had written into
    // the buffer which now has its handle.
    EXPECT_EQ(CallReal("buffer_peek", {Real(reused), Real(0), Real(BUFFER_U8)}), 0);
}

TEST_F(BufferBuiltinsTest, GroupOptions)
{
    EXPECT_EQ(CallReal("buffer_async_group_option", {Text("subtitle"), Text("Saving")}), 1);
    EXPECT_EQ(CallReal("buffer_async_group_option", {Text("showdialog"), Real(1)}), 1);
    // The answer does not tell whether an option was taken: "saveslotsize" stores 64 and answers
    // 0, as the unknown "colour" does. For the unknown name the sign is the console line.
    EXPECT_EQ(CallReal("buffer_async_group_option", {Text("saveslotsize"), Real(64)}), 0);
    EXPECT_EQ(BufferGroup_Options().subtitle, "Saving");
    EXPECT_TRUE(BufferGroup_Options().showdialog);
    EXPECT_EQ(BufferGroup_Options().saveslotsize, 64);
    EXPECT_EQ(CallReal("buffer_async_group_option", {Text("colour"), Real(1)}), 0);
    EXPECT_TRUE(error_console.Has("unknown option colour passed to F_BUFFER_Async_Group_Option\n"));

    // "temprloc" never opens a folder outside the save area for writing.
    EXPECT_EQ(CallReal("buffer_async_group_option", {Text("temprloc"), Text(root.c_str())}), 0);
    EXPECT_EQ(LoadSave_ResolveSavePath((root / "x").c_str()), "");
    Invoke("buffer_async_group_option", {Text("temprloc"), Text((save / "tmp").c_str())});
    // The option takes effect as a prefix in the write whitelist, so the check asks for a file
    // below the folder and not for the folder itself.
    EXPECT_TRUE(Whitelist_HasPrefixEntry(WriteWhitelist, (save / "tmp/x").c_str()));
}

}  // namespace
