// The bodies of the debugger's inspection commands, called with requests
// built byte by byte: what each answers, the missing values, and requests
// whose counts run past their end, which are refused without a reply.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../gfx/fake_fixture.h"
#include "core/values/rvalue_array.h"
#include "data/buffer_table.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "debug_inspect_support.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "net/debug/inspect_commands.h"
#include "net/debug/state_writer.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_room.h"
#include "runner/loop/run_state.h"

namespace {

using debugtest::ReadReals;
using debugtest::ReadRecord;
using debugtest::Reply;
using debugtest::ReplyReader;
using debugtest::Request;
using debugtest::Call;
using debugtest::Value;

// Calls the inspection command bodies without a link: a test builds a request, Call runs the body
// on it, and a reader walks the reply word by word in the order it was written. Reaching the end
// of the reply shows that nothing more was sent. The replies draw a line that the tests keep to:
// an item that cannot be found is still answered, in a short form, while a request shorter than
// its count promises gets no reply at all. Commands that read pixels back use a second fixture
// with fake graphics.
class DebugCommands : public debugtest::RoomInspectTest {
protected:

    // Rows 0 .. rows - 1; row r holds r + 1 elements, each 100 * r + column.
    static RValue Array(int rows)
    {
        RValue array = RValue_MakeUndefined();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c <= r; ++c) {
                RValue v = RValue_MakeReal(100 * r + c);
                // Row and column travel as one index: row 2, column 1 is set at 2 *
                // ARRAY_ROW_STRIDE + 1 and holds 201.
                RValue_ArraySet(&array, &v, r * ARRAY_ROW_STRIDE + c);
            }
        // The caller owns the array and frees it with RValue_Free. Its debugger handle goes stale
        // at that point.
        return array;
    }
};

TEST_F(DebugCommands, ArraysSendAtMostTenRowsFromTheStartRow)
{
    // One array is a row over the limit of ten and the other well under it, since a start of -1
    // treats them differently.
    RValue big = Array(11), small = Array(3);
    const uint64_t bigHandle = DebugHandle_OfArray(big.pArray), smallHandle = DebugHandle_OfArray(small.pArray);
    // With start -1 the array of 3 rows is sent whole, but the one of 11 answers its row count and
    // no rows. From row 3 the 8 rows 3 to 10 follow; from row 0 the limit cuts the answer to rows
    // 0 to 9. A start past the end is sent back unchanged with no rows.
    struct Case {
        uint64_t handle;
        int32_t start;
        uint32_t rows, startSent, n;
    } cases[] = {
        {bigHandle, -1, 11, 0, 0},
        {bigHandle, 3, 11, 3, 8},
        {bigHandle, 0, 11, 0, 10},
        {bigHandle, 20, 11, 20, 0},
        {smallHandle, -1, 3, 0, 3},
        {0x4000000000000005ull, 0, 0, 0, 0},  // names no array
    };
    Request request;
    request.U32(std::size(cases));
    for (const Case& c : cases) request.U64(c.handle).S32(c.start);
    Reply reply;
    Call(Debug_Command_GetArrays, request, &reply);
    ReplyReader r(reply);
    ASSERT_EQ(r.U32(), std::size(cases));
    for (const Case& c : cases) {
        EXPECT_EQ(r.U64(), c.handle);
        EXPECT_EQ(r.U32(), c.rows) << c.start;
        EXPECT_EQ(r.U32(), c.startSent) << c.start;
        ASSERT_EQ(r.U32(), c.n) << c.start;
        for (uint32_t row = c.startSent; row < c.startSent + c.n; ++row) {
            // A row is led by its own element count, as rows differ in length. From start 3 the
            // first row sent has 4 elements, 300 to 303.
            ASSERT_EQ(r.U32(), row + 1);
            std::vector<double> expected;
            for (uint32_t col = 0; col <= row; ++col) expected.push_back(100.0 * row + col);
            EXPECT_EQ(ReadReals(r, row + 1), expected);
        }
    }
    EXPECT_TRUE(r.AtEnd());

    // A released array's handle is stale: answered as an array without rows.
    RValue_Free(&small);
    Request stale;
    stale.U32(1).U64(smallHandle).S32(-1);
    Reply again;
    Call(Debug_Command_GetArrays, stale, &again);
    ReplyReader ra(again);
    // Skips the item count. The answer that follows has the same form as for a handle that never
    // named an array.
    ra.U32();
    EXPECT_EQ(ra.U64(), smallHandle);
    EXPECT_EQ(ra.U32(), 0u);
    EXPECT_EQ(ra.U32(), 0u);
    EXPECT_EQ(ra.U32(), 0u);
    EXPECT_TRUE(ra.AtEnd());
    RValue_Free(&big);
}

TEST_F(DebugCommands, BufferPagesAreKilobytesAndAPagePastTheEndIsTheLastOne)
{
    // 3000 bytes make two full pages of 1024 and a last one of 952 that starts at 2048. Page 5 and
    // page 0xFFFFFFFF both end up there.
    const int handle = Buffer_Create(3000, BUFFER_FIXED, 1);
    Buffer_Base* buffer = Buffer_Get(handle);
    for (int i = 0; i < 3000; ++i) buffer->data[i] = uint8_t(i * 7);
    buffer->position = 12;
    struct Case {
        int32_t handle;
        uint32_t page;
        uint32_t start, n;
    } cases[] = {{handle, 5, 2048, 952}, {handle, 1, 1024, 1024}, {handle, 0, 0, 1024}, {handle, 0xFFFFFFFF, 2048, 952}};
    Request request;
    // The count includes the two missing buffers added after the loop.
    request.S32(std::size(cases) + 2);
    for (const Case& c : cases) request.S32(c.handle).U32(c.page);
    request.S32(handle + 1).U32(0).S32(-3).U32(0);  // no buffer there
    Reply reply;
    Call(Debug_Command_GetBuffers, request, &reply);
    ReplyReader r(reply);
    ASSERT_EQ(r.U32(), std::size(cases) + 2);
    for (const Case& c : cases) {
        // The words come in this order: handle, size, kind, alignment, position, start of the page
        // and its length, then the page's bytes.
        EXPECT_EQ(r.U32(), uint32_t(handle));
        EXPECT_EQ(r.U32(), 3000u);
        EXPECT_EQ(r.U32(), uint32_t(BUFFER_FIXED));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 12u);
        EXPECT_EQ(r.U32(), c.start) << c.page;
        ASSERT_EQ(r.U32(), c.n) << c.page;
        std::vector<uint8_t> bytes(c.n);
        r.Take(bytes.data(), c.n);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer->data + c.start)) << c.page;
    }
    for (int32_t missing : {handle + 1, -3}) {
        EXPECT_EQ(r.S32(), missing);
        // This one word takes the place of the whole description, so a reader must test it before
        // it expects a kind or a position.
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    }
    EXPECT_TRUE(r.AtEnd());

    Request none;
    none.S32(-4);
    Reply empty;
    Call(Debug_Command_GetBuffers, none, &empty);
    ReplyReader re(empty);
    EXPECT_EQ(re.U32(), 0u);  // a negative count counts as 0
    EXPECT_TRUE(re.AtEnd());
}

TEST_F(DebugCommands, DataStructureItemsCarryKindHandleAndAStartOfAtLeastZero)
{
    const DsIndex list = DS_List_CreateNew();
    for (int i = 0; i < 3; ++i) {
        Value v(i);
        DS_List_Get(list)->Add(v.p());
    }
    Request request;
    // Three items of kind, handle and start: the list from -5, a kind 9 that does not exist, and
    // handle 7 of kind 2.
    request.U32(3).U32(0).U32(uint32_t(list)).S32(-5).U32(9).U32(0).S32(2).U32(2).U32(7).S32(1);
    Reply reply;
    Call(Debug_Command_GetDataStructures, request, &reply);
    ReplyReader r(reply);
    ASSERT_EQ(r.U32(), 3u);
    // The three words of the request come back first. What follows depends on the item: the counts
    // and values of the list, nothing for an unknown kind, or a single word of all ones for a
    // missing handle.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), uint32_t(list));
    EXPECT_EQ(r.U32(), 0u);  // -5 is sent as 0; the page is still the whole list
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(ReadReals(r, 3), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(r.U32(), 9u);  // no such kind: the three words alone
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 2u);  // a stack that does not exist
    EXPECT_EQ(r.U32(), 7u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugCommands, SettingAnItemChangesOneElementAndAnswersWhetherItCould)
{
    const DsIndex list = DS_List_CreateNew();
    for (int i = 0; i < 3; ++i) {
        Value v(i);
        DS_List_Get(list)->Add(v.p());
    }
    const DsIndex grid = DS_Grid_Create(3, 2);
    const DsIndex map = DS_Map_CreateNew(256);
    {
        Value k("key"), v(1);
        DS_Map_Get(map)->Add(k.p(), v.p());
    }
    // Sends one set request and returns its answer word. A non-null text is sent with type 1;
    // otherwise type 0 and the real go out, so real must not be null then. What a and b mean
    // depends on the kind: a is the index in a list, and the two are x and y in a grid.
    auto set = [](uint32_t kind, int32_t handle, int32_t a, int32_t b, const Value* real, const char* text) {
        Request request;
        request.U32(kind).S32(handle).S32(a).S32(b);
        if (text != nullptr) request.U32(1).Text(text);
        else request.U32(0).F64(real->v.val);
        Reply reply;
    Call(Debug_Command_SetDataStructureItem, request, &reply);
        ReplyReader r(reply);
        const uint32_t answer = r.U32();
        EXPECT_TRUE(r.AtEnd());
        return answer;
    };
    Value fortyTwo(42);
    EXPECT_EQ(set(0, list, 1, 0, &fortyTwo, nullptr), 1u);
    EXPECT_EQ(DS_List_Get(list)->GetElement(1)->val, 42.0);
    EXPECT_EQ(set(0, list, 3, 0, &fortyTwo, nullptr), 0u);   // past the end
    EXPECT_EQ(set(0, list, -1, 0, &fortyTwo, nullptr), 0u);
    EXPECT_EQ(set(0, list + 1, 0, 0, &fortyTwo, nullptr), 0u);  // no such list
    EXPECT_EQ(set(5, grid, 2, 1, nullptr, "cell"), 1u);
    EXPECT_STREQ(RValue_GetStringText(DS_Grid_Get(grid)->Cell(2, 1)), "cell");
    // The grid is 3 wide and 2 high, so y may be 0 or 1.
    EXPECT_EQ(set(5, grid, 1, 2, &fortyTwo, nullptr), 0u);  // y past the height
    // A map entry is addressed by its position, not its key. Position 0 is the sole entry, which
    // the lookup by "key" below confirms.
    EXPECT_EQ(set(1, map, 0, 0, nullptr, "new"), 1u);
    Value key("key");
    EXPECT_STREQ(RValue_GetStringText(&DS_Map_Get(map)->Find(key.p())->value), "new");
    EXPECT_EQ(set(6, list, 0, 0, &fortyTwo, nullptr), 0u);  // no such kind
    // The refused requests with a wrong index, handle or kind left the first element as it was.
    EXPECT_EQ(DS_List_Get(list)->GetElement(0)->val, 0.0);
}

TEST_F(DebugCommands, InstancesAndObjectsAreFoundByIdAndLiveHandleElseMissing)
{
    CInstance* instance = room->AddInstance(1, 2, 3);
    Request instances;
    instances.U32(2).U32(uint32_t(instance->id)).U32(424242);
    Reply reply;
    Call(Debug_Command_GetInstances, instances, &reply);
    ReplyReader r(reply);
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), uint32_t(instance->id));
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), uint32_t(instance->id));  // the record follows
    Reply record;
    Debug_WriteInstance(record.get(), instance);
    // The record's length is measured by writing the same instance apart. Its first 4 bytes, the
    // id, have been read already, so the rest is skipped to reach the next answer.
    r.pos += record.size() - 4;
    EXPECT_EQ(r.U32(), 424242u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.AtEnd());

    RValue holder = RValue_MakeUndefined();
    RValue_SetNewObject(&holder);
    holder.pObj->AddReal("hp", 9, 7);
    const uint64_t live = DebugHandle_OfObject(holder.pObj);
    KXObjectBase* gone = KXObjectBase::Allocate(0, VALUE_UNSET, false);
    const uint64_t stale = DebugHandle_OfObject(gone);
    // The handle was taken while the object lived, so it is well formed but names nothing now.
    KXObjectBase_Dispose(gone);
    RValue array = Array(1);
    // This array is alive, so the handle is refused for its kind and not for being stale.
    const uint64_t notAnObject = DebugHandle_OfArray(array.pArray);
    Request objects;
    objects.U32(3).U64(live).U64(stale).U64(notAnObject);
    Reply answer;
    Call(Debug_Command_GetScriptObjects, objects, &answer);
    ReplyReader ro(answer);
    ASSERT_EQ(ro.U32(), 3u);
    EXPECT_EQ(ro.U64(), live);
    // The first 1 says the object was found, the second counts its members. A missing object has a
    // 0 here and nothing after it.
    EXPECT_EQ(ro.U32(), 1u);
    EXPECT_EQ(ro.U32(), 1u);
    EXPECT_EQ(ro.Text(), "hp");
    EXPECT_EQ(ReadRecord(ro).real, 9.0);
    for (uint64_t missing : {stale, notAnObject}) {
        EXPECT_EQ(ro.U64(), missing);
        EXPECT_EQ(ro.U32(), 0u);
    }
    EXPECT_TRUE(ro.AtEnd());
    RValue_Free(&array);
}

TEST_F(DebugCommands, HeldStateWhileRunningIsTheBriefPacketWithoutTheMemoryWords)
{
    Request request;
    request.S32(DEBUG_STATE_INSTANCES);
    room->AddInstance(0, 0, 1);
    Reply running;
    Call(Debug_Command_GetHeldState, request, &running);
    // The expected bytes come from the writer itself, so the test fixes what the command puts
    // around the state and not the state's own layout.
    Reply brief;
    Debug_WriteVMStateBrief(brief.get(), DEBUG_STATE_INSTANCES);
    ReplyReader r(running);
    EXPECT_EQ(r.U32(), 0u);
    // While the game runs, a single word of 0 comes before the brief state.
    ASSERT_EQ(running.size(), 4 + brief.size());
    EXPECT_EQ(std::memcmp(running.buffer.data + 4, brief.buffer.data, brief.size()), 0);

    DebugLinkServices link;
    link.paused = [] { return true; };
    link.memoryInUse = [] { return 123456u; };
    // Installed after the running case, because it changes what the command sees as paused.
    Debug_SetLinkServices(link);
    Reply paused;
    Call(Debug_Command_GetHeldState, request, &paused);
    Reply full;
    Debug_WriteVMState(full.get(), DEBUG_STATE_INSTANCES);
    ReplyReader rp(paused);
    EXPECT_EQ(rp.U32(), 1u);
    EXPECT_EQ(rp.U32(), 123456u);
    EXPECT_EQ(rp.U64(), 0u);
    // The 16 bytes are the paused word, the memory in use and an 8-byte zero: 4 + 4 + 8. The full
    // state takes the place of the brief one.
    ASSERT_EQ(paused.size(), 16 + full.size());
    EXPECT_EQ(std::memcmp(paused.buffer.data + 16, full.buffer.data, full.size()), 0);
}

TEST_F(DebugCommands, RequestsWhoseCountsRunPastTheirEndAreRefusedWithoutAReply)
{
    // An array item takes 12 bytes, and 0x15555556 * 12 is 2^32 + 8, which is 8 in 32 bits. That
    // is less than the 12 bytes after the count, so a check on a 32-bit product would let the
    // request through. The other cases lack items, part of an item, or the count itself.
    struct Case {
        const char* what;
        DebugCommandBody body;
        Request request;
    } cases[] = {
        {"instances", Debug_Command_GetInstances, Request().U32(1000).U32(1).U32(2)},
        {"instances, huge count", Debug_Command_GetInstances, Request().U32(0x7FFFFFFF)},
        {"objects", Debug_Command_GetScriptObjects, Request().U32(2).U64(1)},
        {"arrays", Debug_Command_GetArrays, Request().U32(1).U64(1)},
        {"arrays, count past 2^31 / 12", Debug_Command_GetArrays, Request().U32(0x15555556).U64(1).S32(0)},
        {"structures", Debug_Command_GetDataStructures, Request().U32(5).U32(0).U32(0).S32(0)},
        {"buffers", Debug_Command_GetBuffers, Request().S32(3).S32(0).U32(0)},
        {"pixels", Debug_Command_GetTexturePixels, Request().S32(2).U32(0).U32(0)},
        {"held state without flags", Debug_Command_GetHeldState, Request()},
        {"set item cut short", Debug_Command_SetDataStructureItem, Request().U32(0).S32(0).S32(0).S32(0).U32(0)},
        {"set item text past the end", Debug_Command_SetDataStructureItem,
         Request().U32(0).S32(0).S32(0).S32(0).U32(1).U32(100).U32(0)},
        {"no count at all", Debug_Command_GetBuffers, Request()},
    };
    const DsIndex list = DS_List_CreateNew();
    Value zero(0.0);
    DS_List_Get(list)->Add(zero.p());
    for (Case& c : cases) {
        Reply reply;
    Call(c.body, c.request, &reply);
        // Not even a count may have been written before the refusal, so the reply must be fully
        // empty.
        EXPECT_EQ(reply.size(), 0u) << c.what;
    }
    EXPECT_EQ(DS_List_Get(list)->GetElement(0)->val, 0.0);
}

TEST_F(DebugCommands, TheCommandListNamesEveryBodyOnce)
{
    std::vector<std::pair<int, DebugCommandBody>> commands;
    Debug_InspectionCommands(&commands);
    std::set<int> numbers;
    for (const auto& [number, body] : commands) {
        EXPECT_NE(body, nullptr);
        numbers.insert(number);
    }
    EXPECT_EQ(numbers, (std::set<int>{7, 8, 11, 12, 13, 16, 17, 18}));
    // The set drops repeated numbers, so equal sizes mean that no command is listed twice.
    EXPECT_EQ(commands.size(), numbers.size());
}

TEST_F(DebugCommands, PixelsWithoutAGraphicsDeviceAreMissing)
{
    Request request;
    // Two items of id and kind: 0 asks for a surface, 1 for a texture.
    request.S32(2).U32(0).U32(0).U32(0).U32(1);
    Reply reply;
    Call(Debug_Command_GetTexturePixels, request, &reply);
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), 2u);
    // A missing picture is a lone -1, with no size or pixel words after it.
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_TRUE(r.AtEnd());
}

class DebugPixels : public FakeGraphics {};

TEST_F(DebugPixels, SurfacesAndTexturesAreReadBackWithTheirIdsAndSize)
{
    const int surface = Surface_Create(4, 2, -1);
    ASSERT_GE(surface, 0);
    const int texture = Surface_GetTexture(surface);
    Request request;
    // The same picture is asked for twice, as a surface and as a texture, followed by a surface
    // and a texture that do not exist.
    request.S32(4).U32(uint32_t(surface)).U32(0).U32(uint32_t(texture)).U32(1).U32(77).U32(0).U32(9999).U32(1);
    Reply reply;
    Call(Debug_Command_GetTexturePixels, request, &reply);
    ReplyReader r(reply);
    ASSERT_EQ(r.U32(), 4u);
    // Both answers begin with the texture's id. The surface's id follows when it was asked for as
    // a surface, and -1 when it was asked for as a texture.
    for (int32_t surfaceId : {surface, -1}) {
        EXPECT_EQ(r.S32(), texture);
        EXPECT_EQ(r.S32(), surfaceId);
        EXPECT_EQ(r.U32(), 4u);
        EXPECT_EQ(r.U32(), 2u);
        // 4 by 2 pixels at 4 bytes each make 32 bytes. Their contents are stepped over, not
        // compared.
        ASSERT_EQ(r.U32(), 32u);
        r.pos += 32;
    }
    EXPECT_EQ(r.S32(), -1);  // no surface 77
    EXPECT_EQ(r.S32(), -1);  // no texture 9999
    EXPECT_TRUE(r.AtEnd());

    Reply list;
    Debug_WriteSurfaceList(list.get(), true);
    ReplyReader rl(list);
    // The list opens with the texture count and the application surface, then gives the number of
    // surfaces and their ids.
    EXPECT_EQ(rl.S32(), GR_Texture_Count());
    EXPECT_EQ(rl.S32(), Surface_GetApplicationSurface());
    EXPECT_EQ(rl.U32(), 1u);
    EXPECT_EQ(rl.U32(), uint32_t(surface));
    EXPECT_TRUE(rl.AtEnd());
}

}  // namespace
