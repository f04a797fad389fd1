// The one-line text form of every structure: golden records, older forms,
// and outside texts that must be refused without changing anything.
#include <algorithm>
#include <cstring>
#include <functional>

#include "core/memory/size_limits.h"
#include "core/streams/byte_stream.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "ds_test_support.h"
#include "../support/cpu_reference.h"

using namespace ds_test;

namespace {

class DsTextTest : public DsTest {};

TEST_F(DsTextTest, GoldenRecordsOfEveryKind)
{
    CDS_List empty;
    EXPECT_EQ(Owned(empty.WriteText()), "2E01000000000000");
    CDS_Stack stack;
    EXPECT_EQ(Owned(stack.WriteText()), "6600000000000000");
    CDS_Queue queue;
    EXPECT_EQ(Owned(queue.WriteText()), "CA000000000000000000000000000000");

    CDS_List reals;
    reals.Add(R(1.0).p());
    EXPECT_EQ(Owned(reals.WriteText()), "2E0100000100000000000000000000000000F03F");
    CDS_List strings;
    strings.Add(S("abc").p());
    EXPECT_EQ(Owned(strings.WriteText()), "2E010000010000000100000003000000616263");

    CDS_Grid grid(1, 1);
    EXPECT_EQ(Owned(grid.WriteText()), "5A0200000100000001000000000000000000000000000000");

    CDS_Map map;
    map.Add(S("a").p(), R(1.0).p());
    EXPECT_EQ(Owned(map.WriteText()), "920100000100000001000000010000006100000000000000000000F03F");

    // One enqueue: tail 1, head 0, 16 slots all written.
    queue.Enqueue(R(1.0).p());
    std::string expected = "CA000000010000000000000010000000" "00000000000000000000F03F";
    for (int i = 0; i < 15; ++i) expected += "000000000000000000000000";
    EXPECT_EQ(Owned(queue.WriteText()), expected);

    CDS_Priority priority;
    priority.Add(S("x").p(), R(2.0).p());
    // tag 502, count 1, the priorities, then the values.
    EXPECT_EQ(Owned(priority.WriteText()), "F601000001000000" "000000000000000000000040" "010000000100000078");
}

TEST_F(DsTextTest, EveryKindRoundTrips)
{
    CDS_Stack stack;
    stack.Push(R(1.5).p());
    stack.Push(S("top").p());
    CDS_Stack stack2;
    ASSERT_TRUE(stack2.ReadText(Owned(stack.WriteText()).c_str(), false));
    EXPECT_EQ(Owned(stack2.WriteText()), Owned(stack.WriteText()));
    EXPECT_EQ(stack2.Capacity(), 2);
    EXPECT_STREQ(RValue_GetStringText(stack2.Top()), "top");

    CDS_Queue queue;
    for (int i = 0; i < 3; ++i) queue.Enqueue(R(i).p());
    queue.Dequeue();
    CDS_Queue queue2;
    ASSERT_TRUE(queue2.ReadText(Owned(queue.WriteText()).c_str(), false));
    EXPECT_EQ(queue2.HeadIndex(), 1);
    EXPECT_EQ(queue2.TailIndex(), 3);
    EXPECT_EQ(queue2.Head()->val, 1.0);

    CDS_Priority pq;
    pq.Add(S("a").p(), R(5).p());
    pq.Add(S("b").p(), R(1).p());
    CDS_Priority pq2;
    ASSERT_TRUE(pq2.ReadText(Owned(pq.WriteText()).c_str(), false));
    EXPECT_STREQ(RValue_GetStringText(pq2.FindMin()), "b");

    CDS_Grid grid(2, 3);
    grid.SetCell(1, 2, S("corner").p());
    CDS_Grid grid2(0, 0);
    ASSERT_TRUE(grid2.ReadText(Owned(grid.WriteText()).c_str(), false));
    EXPECT_EQ(grid2.Width(), 2);
    EXPECT_EQ(grid2.Height(), 3);
    EXPECT_STREQ(RValue_GetStringText(grid2.Cell(1, 2)), "corner");
    // No cells but 2^31 - 1 columns: read and written back without a walk over them.
    CDS_Grid wide(0, 0);
    ASSERT_TRUE(wide.ReadText("5A020000FFFFFF7F00000000", false));
    EXPECT_EQ(wide.Width(), INT32_MAX);
    EXPECT_EQ(wide.Height(), 0);
    EXPECT_EQ(Owned(wide.WriteText()), "5A020000FFFFFF7F00000000");

    CDS_Map map;
    map.Add(S("a").p(), R(1).p());
    map.Add(R(2).p(), S("two").p());
    CDS_Map map2;
    ASSERT_TRUE(map2.ReadText(Owned(map.WriteText()).c_str()));
    EXPECT_EQ(Owned(map2.WriteText()), Owned(map.WriteText()));
}

TEST_F(DsTextTest, ValueKindsKeepTheirPayloads)
{
    CDS_List list;
    RValue i32 = RValue_MakeUndefined();
    i32.kind = VALUE_INT32;
    i32.v32 = -7;
    RValue i64 = RValue_MakeUndefined();
    i64.kind = VALUE_INT64;
    i64.v64 = 0x123456789ABCLL;
    RValue b = RValue_MakeReal(1.0);
    b.kind = VALUE_BOOL;
    RValue p = RValue_MakeUndefined();
    p.kind = VALUE_PTR;
    p.v64 = static_cast<int64_t>(0xFFFF800012345678ULL);  // all 64 bits travel
    list.Add(&i32);
    list.Add(&i64);
    list.Add(&b);
    list.Add(&p);
    list.Add(R(0).p());
    DsValue_Release(list.GetElement(4));  // undefined
    CDS_List back;
    ASSERT_TRUE(back.ReadText(Owned(list.WriteText()).c_str(), false));
    EXPECT_EQ(back.GetElement(0)->kind, VALUE_INT32);
    EXPECT_EQ(back.GetElement(0)->v32, -7);
    EXPECT_EQ(back.GetElement(1)->v64, 0x123456789ABCLL);
    EXPECT_EQ(back.GetElement(2)->kind, VALUE_BOOL);
    EXPECT_EQ(back.GetElement(3)->kind, VALUE_PTR);
    EXPECT_EQ(static_cast<uint64_t>(back.GetElement(3)->v64), 0xFFFF800012345678ULL);
    EXPECT_EQ(back.GetElement(4)->Kind(), VALUE_UNDEFINED);
}

TEST_F(DsTextTest, ArraysNestInsideValues)
{
    Value array;
    RValue* e = RValue_ArrayElementForWrite(&array.v, 1);  // row 0, elements 0 and 1
    DsValue_Assign(e, S("x").p());
    CDS_List list;
    list.Add(&array.v);
    CDS_List back;
    ASSERT_TRUE(back.ReadText(Owned(list.WriteText()).c_str(), false));
    const RValue* a = back.GetElement(0);
    ASSERT_EQ(a->Kind(), VALUE_ARRAY);
    ASSERT_EQ(a->pArray->rowCount, 1);
    ASSERT_EQ(a->pArray->rows[0].count, 2);
    EXPECT_EQ(a->pArray->rows[0].elements[0].val, 0.0);
    EXPECT_STREQ(RValue_GetStringText(&a->pArray->rows[0].elements[1]), "x");
    EXPECT_TRUE(RValueArray_IsOwner(a->pArray, a));
}

namespace {

// An array whose element 0 is `inner`.
Value Holding(const Value& inner)
{
    Value outer;
    DsValue_Assign(RValue_ArrayElementForWrite(&outer.v, 0), &inner.v);
    return outer;
}

// Levels of arrays nested through element 0, and the value at the bottom.
int Depth(const RValue* v, RValue* bottom)
{
    int depth = 0;
    while (v->Kind() == VALUE_ARRAY && v->pArray != nullptr && v->pArray->rowCount > 0 && v->pArray->rows[0].count > 0) {
        ++depth;
        v = &v->pArray->rows[0].elements[0];
    }
    *bottom = *v;
    return depth;
}

}  // namespace

// The writers stop where the readers do: an array inside itself, or nested
// deeper than the readers take, goes out as undefined, so every text a
// writer makes reads back. Each kind's writer ended the process instead.
TEST_F(DsTextTest, ArraysHoldingThemselvesOrNestedTooDeepGoOutAsUndefined)
{
    Value self;
    RValue_ArrayElementForWrite(&self.v, 0);
    RValue_ArraySetElement(&self.v, &self.v, 0);  // self[0] = self, in place
    ASSERT_EQ(self.v.pArray->rows[0].elements[0].pArray, self.v.pArray);

    struct Kind {
        const char* name;
        std::function<Value(const Value&)> make;  // a structure holding the value; its handle
        const char* write;
    };
    const Kind kinds[] = {
        {"list", [this](const Value& v) { Value h = Call("ds_list_create", {}); Call("ds_list_add", {h, v}); return h; }, "ds_list_write"},
        {"map", [this](const Value& v) { Value h = Call("ds_map_create", {}); Call("ds_map_add", {h, S("k"), v}); return h; }, "ds_map_write"},
        {"stack", [this](const Value& v) { Value h = Call("ds_stack_create", {}); Call("ds_stack_push", {h, v}); return h; }, "ds_stack_write"},
        {"queue", [this](const Value& v) { Value h = Call("ds_queue_create", {}); Call("ds_queue_enqueue", {h, v}); return h; }, "ds_queue_write"},
        {"priority", [this](const Value& v) { Value h = Call("ds_priority_create", {}); Call("ds_priority_add", {h, v, R(1)}); return h; }, "ds_priority_write"},
        {"grid", [this](const Value& v) { Value h = Call("ds_grid_create", {R(1), R(1)}); Call("ds_grid_set", {h, R(0), R(0), v}); return h; }, "ds_grid_write"},
    };
    for (const Kind& k : kinds) {
        const Value handle = k.make(self);
        debug.lines.clear();
        const Value text = Call(k.write, {handle});
        EXPECT_FALSE(text.Text().empty()) << k.name;
        // Once a text, naming the built-in.
        EXPECT_EQ(debug.lines, std::vector<std::string>{std::string(k.write) +
                                                        " :: an array inside itself was written as undefined\n"})
            << k.name;
    }
    // The self-holding array read back: one level, then undefined.
    const Value list = kinds[0].make(self);
    const Value text = Call("ds_list_write", {list});
    CDS_List back;
    ASSERT_TRUE(back.ReadText(text.Text().c_str(), false));
    RValue bottom;
    EXPECT_EQ(Depth(back.GetElement(0), &bottom), 1);
    EXPECT_EQ(bottom.Kind(), VALUE_UNDEFINED);
    // The array holds itself: its count never reaches 0 until it lets go.
    RValue none = RValue_MakeReal(0.0);
    RValue_ArraySetElement(&self.v, &none, 0);

    // Chains: 70 levels (a game's deepest, and more) and the bound read back
    // whole, leaf and all; 200,000 are cut at the bound, with a notice.
    for (const int levels : {70, DS_VALUE_DEPTH_MAX, DS_VALUE_DEPTH_MAX + 1, 200000}) {
        Value chain(7.0);
        for (int i = 0; i < levels; ++i) chain = Holding(chain);
        const Value handle = Call("ds_list_create", {});
        Call("ds_list_add", {handle, chain});
        debug.lines.clear();
        const Value text = Call("ds_list_write", {handle});
        CDS_List read;
        ASSERT_TRUE(read.ReadText(text.Text().c_str(), false)) << levels;
        EXPECT_EQ(Depth(read.GetElement(0), &bottom), std::min(levels, DS_VALUE_DEPTH_MAX)) << levels;
        if (levels <= DS_VALUE_DEPTH_MAX) {
            EXPECT_EQ(bottom.val, 7.0) << levels;
            EXPECT_TRUE(debug.lines.empty()) << levels;
        } else {
            EXPECT_EQ(bottom.Kind(), VALUE_UNDEFINED) << levels;
            EXPECT_EQ(debug.lines, std::vector<std::string>{"ds_list_write :: an array nested deeper than " +
                                                            std::to_string(DS_VALUE_DEPTH_MAX) +
                                                            " levels was written as undefined\n"});
        }
    }
    EXPECT_TRUE(Reports().empty());
}

// An array shared many times over (each level holding the one below twice)
// would write 2^40 values: the writer stops at the text bound and the text
// is refused, in the time of writing the bound's bytes (about 11 s of this
// test's work, 21 s under the sanitizers; the whole text would take days).
// The measure is one of 16 levels written whole, at the rate the cut one
// writes.
TEST_F(DsTextTest, ATextPastTheBoundIsRefused)
{
    auto list_of_shared = [&](int levels) {
        Value shared(1.0);
        for (int i = 0; i < levels; ++i) {
            Value twice;
            DsValue_Assign(RValue_ArrayElementForWrite(&twice.v, 0), &shared.v);
            DsValue_Assign(RValue_ArrayElementForWrite(&twice.v, 1), &shared.v);
            shared = twice;
        }
        const Value list = Call("ds_list_create", {});
        Call("ds_list_add", {list, shared});
        return list;
    };
    const Value small = list_of_shared(16);
    size_t written = 0;
    const double reference = LeastCpuSeconds(3, [&] {
        const double start = ThreadCpuSeconds();
        written = Call("ds_list_write", {small}).Text().size();
        return ThreadCpuSeconds() - start;
    });
    ASSERT_GT(written, 0u);
    const Value list = list_of_shared(40);
    const double cut = CpuSecondsOf([&] { EXPECT_EQ(Call("ds_list_write", {list}).Text(), ""); });
    const double rate_bound = 64 * double(SIZE_MAX_TEXT_BYTES) / double(written) * reference;
    EXPECT_LT(cut, rate_bound + kCpuNoiseSeconds) << cut << " s against " << reference << " s for " << written << " bytes";
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].text.find(":: result is too long"), std::string::npos) << Reports()[0].text;
    EXPECT_FALSE(Reports()[0].fatal);
}

TEST_F(DsTextTest, OlderAndLegacyForms)
{
    struct Case {
        const char* text;
        bool legacy;
        int count;
        const char* first;  // string expected, or null for a real
        double real;
    };
    const Case cases[] = {
        // The oldest form always carries kind, real and text.
        {"2E0100000100000000000000000000000000F03F00000000", true, 1, nullptr, 1.0},
        {"2E01000001000000010000000000000000000000020000006162", true, 1, "ab", 0},
        // Tag 301: older values; a count with fewer values reads 0 for the rest.
        {"2D0100000200000000000000000000000000F03F", false, 2, nullptr, 1.0},
        {"2D010000010000000100000002000000797A", false, 1, "yz", 0},
    };
    for (const Case& c : cases) {
        CDS_List list;
        ASSERT_TRUE(list.ReadText(c.text, c.legacy)) << c.text;
        ASSERT_EQ(list.Size(), c.count) << c.text;
        if (c.first)
            EXPECT_STREQ(RValue_GetStringText(list.GetElement(0)), c.first) << c.text;
        else
            EXPECT_EQ(list.GetElement(0)->val, c.real) << c.text;
        if (c.count == 2) {
            EXPECT_TRUE(list.GetElement(1)->kind == VALUE_REAL && list.GetElement(1)->val == 0.0);
        }
    }
}

TEST_F(DsTextTest, MarkedElementsGoOutAsTheirKindAlone)
{
    CDS_List list;
    list.Add(R(3).p());
    list.GetElement(0)->kind |= ListMark;
    const std::string text = Owned(list.WriteText());
    EXPECT_EQ(text, "2E0100000100000000000040");  // no payload after the word
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_EQ(errors.lines[0], "Attempting to WriteValue for unsupported type 1073741824\n");
    list.GetElement(0)->kind = VALUE_REAL;  // keep the test's list from destroying list 3

    CDS_List back;
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    EXPECT_EQ(back.GetElement(0)->kind, VALUE_UNDEFINED);
    EXPECT_EQ(errors.lines.back(), "Attempting to ReadValue for unsupported type 1073741824\n");
}

TEST_F(DsTextTest, OlderFormNeverTakesAMarkFromOutside)
{
    // Tag 301 with a value whose kind word is MapMark: it must not make the
    // list own map 0.
    const DsIndex victim = DS_Map_CreateNew(256);
    CDS_List list;
    ASSERT_TRUE(list.ReadText("2D010000010000000000008000000000", false));
    list.Clear();
    EXPECT_TRUE(DS_Exists(victim, DS_TYPE_MAP));
}

TEST_F(DsTextTest, BadTextsAreRefusedAndOnlyAMapIsEmptied)
{
    const char* bad[] = {
        "",                                   // nothing
        "2E01",                               // tag cut short
        "6600000000000000",                   // a stack text given to a list
        "2E010000FFFFFFFF",                   // negative count
        "2E010000FFFFFF7F00000000",           // count far beyond the bytes left
        "2E01000001000000010000000A000000616263",  // text length past the end
        "2E01000001000000ZZ000000",           // not hexadecimal
        "2E0100000",                          // odd number of digits
        // nested arrays, each level claiming one row of one element, far too deep
    };
    CDS_List list;
    list.Add(S("keep").p());
    for (const char* text : bad) {
        EXPECT_FALSE(list.ReadText(text, false)) << text;
        ASSERT_EQ(list.Size(), 1) << text;
        EXPECT_STREQ(RValue_GetStringText(list.GetElement(0)), "keep") << text;
    }
    // Past the writers' depth (read without using the machine stack).
    std::string deep = "2E01000001000000";
    for (int i = 0; i < 200000; ++i) deep += "020000000100000001000000";
    deep += "00000000";
    EXPECT_FALSE(list.ReadText(deep.c_str(), false));
    EXPECT_EQ(list.Size(), 1);

    CDS_Queue queue;
    queue.Enqueue(R(9).p());
    // tail 5 > slot count 2
    EXPECT_FALSE(queue.ReadText("CA000000050000000000000002000000" "000000000000000000000000" "000000000000000000000000", false));
    EXPECT_EQ(queue.Size(), 1);

    CDS_Grid grid(2, 2);
    EXPECT_FALSE(grid.ReadText("5A02000000010000000100000000000000", false));  // 256 x 256 cells, 4 bytes left
    EXPECT_FALSE(grid.ReadText("5A020000FFFFFFFF0100000000000000", false));
    EXPECT_EQ(grid.Width(), 2);

    // A map refuses a bad text too, but it is emptied first whatever the text holds.
    for (const char* bad : {"9", "2E01000000000000", "92010000FFFF0000",
                            "0:3FF",          // odd real digits
                            "0:3ff0:4000"}) {  // lower case in the character form
        CDS_Map map;
        map.Add(S("k").p(), R(1).p());
        EXPECT_FALSE(map.ReadText(bad)) << bad;
        EXPECT_EQ(map.Size(), 0) << bad;
    }

    // Truncated at every length: never a crash, never a half-read list.
    CDS_List full;
    full.Add(S("abcdef").p());
    full.Add(R(2).p());
    const std::string text = Owned(full.WriteText());
    for (size_t n = 2; n < text.size(); n += 2) {
        CDS_List l;
        const bool ok = l.ReadText(text.substr(0, n).c_str(), false);
        if (!ok) {
            EXPECT_EQ(l.Size(), 0);
        }
    }
}

TEST_F(DsTextTest, MapCharacterForm)
{
    CDS_Map map;
    ASSERT_TRUE(map.ReadText("0:3FF0:4000"));
    ASSERT_EQ(map.Size(), 1);
    Value one(1.0);
    ASSERT_NE(map.Find(&one.v), nullptr);
    EXPECT_EQ(map.Find(&one.v)->value.val, 2.0);

    ASSERT_TRUE(map.ReadText("3:6162:63,1:78:79"));
    ASSERT_EQ(map.Size(), 2);
    EXPECT_STREQ(RValue_GetStringText(&map.Find(S("ab").p())->value), "c");
    // Flag 1: string key, real value (0x79 fills the high byte).
    EXPECT_EQ(map.Find(S("x").p())->value.kind, VALUE_REAL);

    // Repeated keys give repeated entries in this form.
    ASSERT_TRUE(map.ReadText("3:61:62,3:61:63"));
    EXPECT_EQ(map.Size(), 2);
}

TEST_F(DsTextTest, MapTextKeepsTheFirstOfEqualKeys)
{
    // 402, two entries: "a" -> 1 and "a" -> 2.
    const std::string entry1 = "010000000100000061" "00000000000000000000F03F";
    const std::string entry2 = "010000000100000061" "000000000000000000000040";
    CDS_Map map;
    ASSERT_TRUE(map.ReadText(("9201000002000000" + entry1 + entry2).c_str()));
    ASSERT_EQ(map.Size(), 1);
    EXPECT_EQ(map.Find(S("a").p())->value.val, 1.0);
}

}  // namespace
