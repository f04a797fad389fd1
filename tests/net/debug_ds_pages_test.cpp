// Pages of data structures for the debugger, byte for byte: page windows,
// each kind's own order, grids by column, the missing-structure answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "data/ds/ds_tables.h"
#include "debug_inspect_support.h"
#include "net/debug/ds_pages.h"
#include "../support/cpu_reference.h"

namespace {

using debugtest::ReadReals;
using debugtest::ReadRecord;
using debugtest::Reply;
using debugtest::ReplyReader;
using debugtest::Value;

class DebugDSPages : public debugtest::InspectTest {
protected:
    static DsIndex List(int n)
    {
        const DsIndex handle = DS_List_CreateNew();
        for (int i = 0; i < n; ++i) {
            Value v(i);
            DS_List_Get(handle)->Add(v.p());
        }
        return handle;
    }
    // The number in a key is also the value stored under it, so an entry can be checked by itself,
    // whatever order the map walks its entries in.
    static DsIndex Map(int n)
    {
        const DsIndex handle = DS_Map_CreateNew(256);
        for (int i = 0; i < n; ++i) {
            Value key(("k" + std::to_string(i)).c_str()), value(i);
            DS_Map_Get(handle)->Add(key.p(), value.p());
        }
        return handle;
    }
    static std::vector<double> Range(int from, int to)
    {
        std::vector<double> out;
        for (int i = from; i < to; ++i) out.push_back(i);
        return out;
    }
};

TEST_F(DebugDSPages, ListPagesFollowTheWindowRules)
{
    // The two sizes lie on either side of the page limit of 50 elements: 30 fits in one page, 60
    // does not.
    const DsIndex small = List(30), large = List(60);
    struct Case {
        DsIndex list;
        int32_t start;
        uint32_t total, count;
        int first;
    } cases[] = {
        {small, -1, 30, 30, 0},
        {large, -1, 60, 0, 0},
        {large, 20, 60, 40, 20},
        {large, 5, 60, 50, 5},  // capped at a page
        {large, 60, 60, 0, 0},
    };
    // A start of -1 asks for the whole list: 30 elements come back, while 60 are too many and
    // leave just the total with a count of 0. From 5, 55 elements remain and the page stops at 50;
    // from 20, the remaining 40 fit. A start equal to the size gives a count of 0.
    for (const Case& c : cases) {
        Reply reply;
        Debug_WriteDSList(reply.get(), c.list, c.start);
        ReplyReader r(reply);
        EXPECT_EQ(r.U32(), c.total) << c.start;
        EXPECT_EQ(r.U32(), c.count) << c.start;
        EXPECT_EQ(ReadReals(r, c.count), Range(c.first, c.first + int(c.count))) << c.start;
        EXPECT_TRUE(r.AtEnd()) << c.start;
    }
    // Past the end: a negative count, no elements.
    Reply past;
    Debug_WriteDSList(past.get(), small, 35);
    ReplyReader r(past);
    EXPECT_EQ(r.U32(), 30u);
    // The count is the size less the start, 30 - 35 = -5, and is not clamped to 0, so the word has
    // to be read as signed.
    EXPECT_EQ(r.S32(), -5);
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugDSPages, AFreedOrUnknownSlotOfEveryKindAnswersTheMissingWordAlone)
{
    // The handles are kept after their structures are destroyed, so these cases hit a slot that
    // was used and is now empty. For kinds 2 to 5 the test creates nothing, so handle 0 names no
    // structure there; -1, 1000 and -7 lie outside the tables.
    const DsIndex list = List(3);
    ASSERT_TRUE(DS_List_DestroyIndex(list));
    const DsIndex map = Map(3);
    ASSERT_TRUE(DS_Map_DestroyIndex(map));
    struct Case {
        int32_t kind, handle;
    } cases[] = {{0, list}, {1, map}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, -1}, {0, 1000}, {1, -7}};
    for (const Case& c : cases) {
        Reply reply;
        // A missing structure is still an answer, so the call returns true. False is for an
        // unknown kind, such as 6 below, and then nothing is written.
        ASSERT_TRUE(Debug_WriteDSContents(reply.get(), c.kind, c.handle, 0));
        ReplyReader r(reply);
        EXPECT_EQ(r.U32(), 4294967295u) << c.kind << "/" << c.handle;
        EXPECT_TRUE(r.AtEnd()) << c.kind << "/" << c.handle;
    }
    Reply none;
    EXPECT_FALSE(Debug_WriteDSContents(none.get(), 6, 0, 0));
    EXPECT_EQ(none.size(), 0u);
}

TEST_F(DebugDSPages, StacksGoFromTheTopQueuesFromTheHeadPrioritiesCarryTheirPriority)
{
    const DsIndex stack = DS_Stack_Create();
    const DsIndex queue = DS_Queue_CreateNew();
    const DsIndex priority = DS_Priority_CreateNew();
    for (int i = 1; i <= 3; ++i) {
        Value v(i), p(10 * i);
        DS_Stack_Get(stack)->Push(v.p());
        DS_Queue_Get(queue)->Enqueue(v.p());
        DS_Priority_Get(priority)->Add(v.p(), p.p());
    }
    DS_Queue_Get(queue)->Dequeue();  // 1 leaves; the head is 2

    Reply s;
    Debug_WriteDSStack(s.get(), stack, 0);
    ReplyReader rs(s);
    EXPECT_EQ(rs.U32(), 3u);
    EXPECT_EQ(rs.U32(), 3u);
    EXPECT_EQ(ReadReals(rs, 3), (std::vector<double>{3, 2, 1}));
    EXPECT_TRUE(rs.AtEnd());
    Reply s1;
    // Positions count from the top, so start 1 skips the 3 and leaves 3 - 1 = 2 elements.
    Debug_WriteDSStack(s1.get(), stack, 1);
    ReplyReader rs1(s1);
    rs1.U32();
    EXPECT_EQ(rs1.U32(), 2u);
    EXPECT_EQ(ReadReals(rs1, 2), (std::vector<double>{2, 1}));

    Reply q;
    Debug_WriteDSQueue(q.get(), queue, -1);
    ReplyReader rq(q);
    EXPECT_EQ(rq.U32(), 2u);
    EXPECT_EQ(rq.U32(), 2u);
    EXPECT_EQ(ReadReals(rq, 2), (std::vector<double>{2, 3}));
    EXPECT_TRUE(rq.AtEnd());

    Reply p;
    Debug_WriteDSPriority(p.get(), priority, 1);
    ReplyReader rp(p);
    EXPECT_EQ(rp.U32(), 3u);
    EXPECT_EQ(rp.U32(), 2u);
    // Start 1 skips the value 1 with its priority 10. Each element is a value record followed by
    // the priority as a bare double without a kind word, so the two need different reads.
    for (int i = 2; i <= 3; ++i) {
        EXPECT_EQ(ReadRecord(rp).real, i);
        EXPECT_EQ(rp.F64(), 10.0 * i);
    }
    EXPECT_TRUE(rp.AtEnd());
}

TEST_F(DebugDSPages, GridsGoColumnByColumnWholeOnlyUpTo400Cells)
{
    const DsIndex square = DS_Grid_Create(20, 20);
    const DsIndex wide = DS_Grid_Create(21, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The value encodes the position: column 3, row 2 holds 43, so a page written row by
            // row would not match.
            Value v(y * 20 + x);
            DS_Grid_Get(square)->SetCell(x, y, v.p());
        }
    Reply whole;
    Debug_WriteDSGrid(whole.get(), square, -1);
    ReplyReader r(whole);
    // The header is three words: the width, the height and the number of columns in this page.
    EXPECT_EQ(r.U32(), 20u);
    EXPECT_EQ(r.U32(), 20u);
    EXPECT_EQ(r.U32(), 20u);
    std::vector<double> expected;
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y) expected.push_back(y * 20 + x);
    EXPECT_EQ(ReadReals(r, 400), expected);
    EXPECT_TRUE(r.AtEnd());

    struct Case {
        DsIndex grid;
        int32_t start;
        uint32_t columns;
        int firstCell;
    } cases[] = {
        {wide, -1, 0, 0},      // 420 cells: too many at once
        {square, 3, 1, 3},     // one column: cells 3, 23, 43 ...
        {square, 19, 1, 19},
        {square, 20, 0, 0},    // past the width: no column, nothing read
        {square, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        Reply reply;
        Debug_WriteDSGrid(reply.get(), c.grid, c.start);
        ReplyReader rc(reply);
        rc.U32();
        rc.U32();
        EXPECT_EQ(rc.U32(), c.columns) << c.start;
        // A column page holds one cell per row, 20 apart in value: start 3 gives 3, 23 and so on
        // up to 383. With no columns the reply must end right after the header, which AtEnd
        // checks.
        if (c.columns == 1) {
            std::vector<double> column;
            for (int y = 0; y < 20; ++y) column.push_back(c.firstCell + 20 * y);
            EXPECT_EQ(ReadReals(rc, 20), column);
        }
        EXPECT_TRUE(rc.AtEnd()) << c.start;
    }
}

// A grid with no rows may be 2^31 columns wide: its whole page is the
// header alone, stepping through none of its columns, and written in less
// time than a hundred pages of 400 cells (the least of three runs on both
// sides, the wide one measured again only while over), with the allowance
// for a clock tick (its columns were walked, a second or two).
TEST_F(DebugDSPages, AWideGridWithoutRowsWritesItsHeaderAtOnce)
{
    const DsIndex square = DS_Grid_Create(20, 20);
    const double hundred = LeastCpuSeconds(3, [&] {
        return CpuSecondsOf([&] {
            for (int i = 0; i < 100; ++i) {
                Reply page;
                Debug_WriteDSGrid(page.get(), square, -1);
            }
        });
    });

    // The counter is compared by difference because earlier pages may have raised it. Seeing one
    // written column add 1 shows that it moves; otherwise the unchanged count demanded for the
    // wide grid would prove nothing.
    const int64_t columns = Debug_GridColumnsWalked();
    {
        Reply page;
        Debug_WriteDSGrid(page.get(), square, 3);
    }
    EXPECT_EQ(Debug_GridColumnsWalked() - columns, 1) << "the count sees a column written";

    // With no rows the grid has INT32_MAX x 0 = 0 cells, which is under the limit of 400, so a
    // whole page is granted however wide it is.
    const DsIndex wide = DS_Grid_Create(INT32_MAX, 0);
    const double took = LeastCpuSecondsUnder(hundred + kCpuNoiseSeconds, 3, [&] {
        Reply page;
        const int64_t before = Debug_GridColumnsWalked();
        const double seconds = CpuSecondsOf([&] { Debug_WriteDSGrid(page.get(), wide, -1); });
        EXPECT_EQ(Debug_GridColumnsWalked(), before) << "columns of the wide grid stepped through";
        ReplyReader r(page);
        EXPECT_EQ(r.U32(), uint32_t(INT32_MAX));
        EXPECT_EQ(r.U32(), 0u);
        r.U32();
        EXPECT_TRUE(r.AtEnd());
        return seconds;
    });
    EXPECT_LT(took, hundred + kCpuNoiseSeconds) << took << " s against " << hundred << " s";
}

TEST_F(DebugDSPages, MapPagesWalkTheIterationOrderWithKeysAndValues)
{
    const DsIndex map = Map(60);
    std::vector<std::string> order;
    // The expected order is taken from the map itself, since the page has to follow its entries by
    // index, not the order they were added in.
    for (int i = 0; i < 60; ++i) order.push_back(RValue_GetStringText(&DS_Map_Get(map)->EntryAt(i)->key));

    Reply all;
    Debug_WriteMap(all.get(), map, -1);
    ReplyReader ra(all);
    EXPECT_EQ(ra.U32(), 60u);
    EXPECT_EQ(ra.U32(), 0u);
    EXPECT_TRUE(ra.AtEnd());

    Reply page;
    Debug_WriteMap(page.get(), map, 10);
    ReplyReader rp(page);
    EXPECT_EQ(rp.U32(), 60u);
    ASSERT_EQ(rp.U32(), 50u);
    for (int i = 10; i < 60; ++i) {
        const std::string key = ReadRecord(rp).text;
        EXPECT_EQ(key, order[size_t(i)]);
        // Dropping the k leaves the number: the key k37 must be followed by the value 37.
        EXPECT_EQ(ReadRecord(rp).real, std::stod(key.substr(1)));
    }
    EXPECT_TRUE(rp.AtEnd());

    const DsIndex small = Map(3);
    Reply whole;
    Debug_WriteMap(whole.get(), small, -1);
    ReplyReader rw(whole);
    EXPECT_EQ(rw.U32(), 3u);
    EXPECT_EQ(rw.U32(), 3u);
    for (int i = 0; i < 3; ++i) {
        ReadRecord(rw);
        ReadRecord(rw);
    }
    EXPECT_TRUE(rw.AtEnd());
}

TEST_F(DebugDSPages, CountsAreTheSlotCountsOfTheSixTablesInTheirOrder)
{
    List(1);
    List(1);
    DS_List_DestroyIndex(1);  // a freed slot still counts
    DS_Stack_Create();
    Map(0);
    Map(0);
    Map(0);
    DS_Grid_Create(1, 1);
    Reply reply;
    Debug_WriteDSCounts(reply.get());
    ReplyReader r(reply);
    std::vector<uint32_t> counts;
    for (int i = 0; i < 6; ++i) counts.push_back(r.U32());
    // Lists come first, then stacks and maps, and grids are last; the two zeros are the queues and
    // priorities, which this test never creates.
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1, 3, 0, 0, 1}));
    EXPECT_TRUE(r.AtEnd());
}

}  // namespace
