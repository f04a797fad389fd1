// The ds built-ins: handles and their reuse, the bad-handle report, the
// argument rules of each family, marks through the map built-ins, the grid
// accessors and release mode, teardown and the debugger's setters.
#include "data/ds/ds_debug.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include <string>
#include <thread>

#include "ds_test_support.h"
#include "../support/cpu_reference.h"

using namespace ds_test;

namespace {

// Runs the script-visible ds routines by name and checks the answers scripts would get, then goes
// below that layer to the engine and debugger functions on the same tables. Tests make structures
// through Call and name them by the handle they expect, mostly the literal 0, so each test relies
// on starting with empty tables and no earlier reports. Misuse is observed in two places: dead
// handles and refused arguments through the reports, cell accesses outside a grid through the
// debug lines. Both pile up within a test, so a later count includes the earlier ones unless the
// test clears them.
class DsBuiltinsTest : public DsTest {
protected:
    size_t GridLines() const
    {
        size_t n = 0;
        // Asking rfind to start at position 0 makes it a prefix test: a line with "Grid " further
        // in does not count.
        for (const std::string& line : debug.lines) n += line.rfind("Grid ", 0) == 0;
        return n;
    }
};

TEST_F(DsBuiltinsTest, FreedHandlesAreReusedLowestFirst)
{
    EXPECT_TRUE(Call("ds_list_create", {}).IsReal(0));
    EXPECT_TRUE(Call("ds_list_create", {}).IsReal(1));
    EXPECT_TRUE(Call("ds_list_create", {}).IsReal(2));
    // Frees a slot in the middle while 0 and 2 stay live. The next create must fill the hole at 1,
    // and only the one after that may extend the table to 3.
    Call("ds_list_destroy", {R(1)});
    EXPECT_TRUE(Call("ds_list_create", {}).IsReal(1));
    EXPECT_TRUE(Call("ds_list_create", {}).IsReal(3));
    // Kinds have their own tables; growth is by 16 slots.
    EXPECT_TRUE(Call("ds_map_create", {}).IsReal(0));
    EXPECT_EQ(DS_TableCapacity(DS_TYPE_LIST), 16);
    // Four lists are live here, so 13 more make 17, one past the first 16 slots, which forces
    // exactly one growth to 32.
    for (int i = 0; i < 13; ++i) Call("ds_list_create", {});
    EXPECT_EQ(DS_TableCapacity(DS_TYPE_LIST), 32);
}

// A hundred thousand handles of each kind come without a scan of the table
// from slot 0 (that took 40 s for the lists alone), and freed ones are still
// reused lowest first. The measure is as many handles made and freed at
// slot 0, which a scan from slot 0 finds at once.
TEST_F(DsBuiltinsTest, ManyHandlesComeQuicklyAndFreedOnesLowestFirst)
{
    constexpr int kCount = 100000;
    // (Maps share the tables' code; a hundred thousand of them hold 200 MB of buckets.)
    const char* const kinds[][2] = {{"ds_list_create", "ds_list_destroy"}, {"ds_stack_create", "ds_stack_destroy"},
                                    {"ds_queue_create", "ds_queue_destroy"}, {"ds_priority_create", "ds_priority_destroy"}};
    for (const auto& kind : kinds) {
        // Answers the seconds; the first handle that came otherwise in *wrong.
        auto made_and_freed = [&](int count, int* wrong) {
            *wrong = -1;
            auto expect = [&](const Value& handle, int want) {
                // Keeps only the first mismatch, since one wrong handle shifts those after it and
                // the first is the one that tells where the order broke.
                if (!handle.IsReal(want) && *wrong < 0) *wrong = want;
            };
            const double start = ThreadCpuSeconds();
            for (int i = 0; i < count; ++i) expect(Call(kind[0], {}), i);
            // Frees every third handle from the top down. For 100000 that is 99999, 99996 and so
            // on to 0, leaving holes spread over the whole table.
            for (int i = count - 1; i >= 0; i -= 3) Call(kind[1], {R(i)});
            // Starts at the lowest freed handle, (99999 % 3) = 0, and climbs by 3, so it visits
            // the same holes in the order in which they must be reused.
            for (int i = (count - 1) % 3; i < count; i += 3) expect(Call(kind[0], {}), i);
            // With all the holes filled the table is dense again, so the next handle has to be
            // count itself.
            expect(Call(kind[0], {}), count);
            return ThreadCpuSeconds() - start;
        };
        const double at_slot_0 = LeastCpuSeconds(3, [&] {
            return CpuSecondsOf([&] {
                // The inner call makes a handle and the outer frees it at once. The table is empty
                // between rounds, so each create finds slot 0 free; this has to run before
                // made_and_freed, which leaves its handles live.
                for (int i = 0; i < 2 * kCount; ++i) Call(kind[1], {Call(kind[0], {})});
            });
        });
        int wrong = -1;
        const double whole = made_and_freed(kCount, &wrong);
        EXPECT_EQ(wrong, -1) << kind[0] << ": the first handle that came otherwise, of " << kCount;
        // Compares against a time taken on the same machine rather than a fixed limit. The factor
        // 16 leaves room for ordinary variation, while a scan growing with the table would go far
        // beyond it.
        EXPECT_LT(whole, 16 * at_slot_0 + kCpuNoiseSeconds) << kind[0] << ": " << whole << " s against " << at_slot_0
                                                            << " s at slot 0";
    }
}

TEST_F(DsBuiltinsTest, HandlesAreFetchedAsIntegers)
{
    for (int i = 0; i < 3; ++i) Call("ds_list_create", {});
    // Handles lose their fraction toward zero: 1.9 names list 1 and -0.5 names list 0 instead of
    // being negative. A numeric string is converted as well, so "2" names list 2.
    Call("ds_list_add", {R(1.9), S("one")});
    Call("ds_list_add", {R(-0.5), S("zero")});
    Call("ds_list_add", {S("2"), S("two")});
    EXPECT_TRUE(Call("ds_list_find_value", {R(1), R(0)}).IsString("one"));
    EXPECT_TRUE(Call("ds_list_find_value", {R(0), R(0)}).IsString("zero"));
    EXPECT_TRUE(Call("ds_list_find_value", {R(2), R(0)}).IsString("two"));
    EXPECT_EQ(BadHandles(), 0);
}

TEST_F(DsBuiltinsTest, BadHandlesAreReportedAndChangeNothing)
{
    const char* oneHandle[] = {"ds_stack_size", "ds_queue_size", "ds_list_size", "ds_map_size",
                               "ds_priority_size", "ds_grid_width", "ds_stack_clear", "ds_list_shuffle"};
    for (const char* name : oneHandle) {
        Reports().clear();
        Call(name, {R(7)});
        EXPECT_EQ(BadHandles(), 1) << name;
    }
    Reports().clear();
    // The report is the same for both, but the answer after it belongs to each routine: the grid's
    // width gives 0 and the list's size gives undefined.
    EXPECT_TRUE(Call("ds_grid_width", {R(-1)}).IsReal(0));
    EXPECT_TRUE(Call("ds_list_size", {R(-1)}).IsUndefined());
    EXPECT_EQ(BadHandles(), 2);

    // Destroying twice: lists and maps are silent, the others report.
    Call("ds_list_create", {});
    Call("ds_stack_create", {});
    Reports().clear();
    Call("ds_list_destroy", {R(0)});
    Call("ds_list_destroy", {R(0)});
    EXPECT_EQ(BadHandles(), 0);
    Call("ds_stack_destroy", {R(0)});
    Call("ds_stack_destroy", {R(0)});
    // One report for two calls: the first destroy found the stack alive, and only the second met a
    // freed slot.
    EXPECT_EQ(BadHandles(), 1);

    // Copies need both handles.
    Call("ds_list_create", {});
    Reports().clear();
    // List 0 is live and 5 is not, so one dead handle of the two is enough for a report.
    Call("ds_list_copy", {R(0), R(5)});
    EXPECT_EQ(BadHandles(), 1);
}

TEST_F(DsBuiltinsTest, ExistsAndPrecision)
{
    Call("ds_list_create", {});
    EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_LIST)}).IsReal(1));
    EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_MAP)}).IsReal(0));
    // Neither 7 nor 0 finds a structure under handle 0. Asking is not an error, which the zero
    // bad-handle count at the end of the test confirms for these calls too.
    EXPECT_TRUE(Call("ds_exists", {R(0), R(7)}).IsReal(0));
    EXPECT_TRUE(Call("ds_exists", {R(0), R(0)}).IsReal(0));
    Call("ds_list_add", {R(0), R(1)});
    // The stored 1 and the sought 1.005 differ by 0.005, more than the starting precision allows.
    // Once the precision is 0.01 the same search finds position 0.
    EXPECT_TRUE(Call("ds_list_find_index", {R(0), R(1.005)}).IsReal(-1));
    // The sign is dropped: -0.01 sets an epsilon of 0.01.
    Call("ds_set_precision", {R(-0.01)});
    EXPECT_EQ(DsEpsilon, 0.01);
    EXPECT_TRUE(Call("ds_list_find_index", {R(0), R(1.005)}).IsReal(0));
    Call("ds_list_destroy", {R(0)});
    EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_LIST)}).IsReal(0));
    EXPECT_EQ(BadHandles(), 0);
}

TEST_F(DsBuiltinsTest, StackAndQueueFamilies)
{
    Call("ds_stack_create", {});
    // Values are pushed from left to right, so the last argument ends on top and comes off first.
    Call("ds_stack_push", {R(0), R(1), R(2), R(3)});
    EXPECT_TRUE(Call("ds_stack_pop", {R(0)}).IsReal(3));
    EXPECT_TRUE(Call("ds_stack_pop", {R(0)}).IsReal(2));
    EXPECT_TRUE(Call("ds_stack_top", {R(0)}).IsReal(1));
    EXPECT_TRUE(Call("ds_stack_pop", {R(0)}).IsReal(1));
    EXPECT_TRUE(Call("ds_stack_pop", {R(0)}).IsUndefined());
    EXPECT_EQ(BadHandles(), 0);
    // A push with a handle but no value counts as a bad handle even though stack 0 is live. The
    // enqueue below accepts the same shape silently and changes nothing.
    Call("ds_stack_push", {R(0)});
    EXPECT_EQ(BadHandles(), 1);

    Call("ds_queue_create", {});
    Call("ds_queue_enqueue", {R(0), S("a"), S("b")});
    EXPECT_TRUE(Call("ds_queue_head", {R(0)}).IsString("a"));
    EXPECT_TRUE(Call("ds_queue_tail", {R(0)}).IsString("b"));
    EXPECT_TRUE(Call("ds_queue_dequeue", {R(0)}).IsString("a"));
    Call("ds_queue_enqueue", {R(0)});
    EXPECT_TRUE(Call("ds_queue_size", {R(0)}).IsReal(1));
    EXPECT_EQ(BadHandles(), 1);

    // Write and read back; 0.9 as an integer is 0, so the current form.
    const Value text = Call("ds_stack_write", {R(0)});
    // The text was written from an empty stack. Pushing "later" first makes the final size of 0
    // prove that reading replaced the contents; a read that did nothing would leave 1.
    Call("ds_stack_push", {R(0), S("later")});
    Call("ds_stack_read", {R(0), text, R(0.9)});
    EXPECT_TRUE(Call("ds_stack_size", {R(0)}).IsReal(0));
}

TEST_F(DsBuiltinsTest, ListFamily)
{
    Call("ds_list_create", {});
    Call("ds_list_add", {R(0), R(1), S("two"), R(3)});
    EXPECT_TRUE(Call("ds_list_size", {R(0)}).IsReal(3));
    EXPECT_TRUE(Call("ds_list_find_value", {R(0), R(-1)}).IsUndefined());
    EXPECT_TRUE(Call("ds_list_find_value", {R(0), R(3)}).IsUndefined());
    // The pre form answers the value just stored, the post form the one it displaced. After both,
    // the element holds "newer" although the second call answered "new".
    EXPECT_TRUE(Call("ds_list_set_pre", {R(0), R(1), S("new")}).IsString("new"));
    EXPECT_TRUE(Call("ds_list_set_post", {R(0), R(1), S("newer")}).IsString("new"));
    // Setting past the end grows the list: position 5 on a list of 3 gives a size of 6.
    Call("ds_list_set", {R(0), R(5), R(6)});
    EXPECT_TRUE(Call("ds_list_size", {R(0)}).IsReal(6));
    Call("ds_list_add", {R(0)});
    EXPECT_EQ(BadHandles(), 1);

    // Marks: the script never sees them, the list owns the map.
    const Value map = Call("ds_map_create", {});
    Call("ds_list_set", {R(0), R(0), map});
    EXPECT_TRUE(Call("ds_list_mark_as_map", {R(0), R(0)}).IsReal(map.Real()));
    // The mark is an extra bit in the stored kind, so engine code that compares a kind directly
    // must allow for it. The script's read on the next line gets a plain real.
    EXPECT_EQ(DS_List_Get(0)->GetElement(0)->kind, VALUE_REAL | MapMark);
    EXPECT_TRUE(Call("ds_list_find_value", {R(0), R(0)}).v.kind == VALUE_REAL);
    EXPECT_TRUE(Call("ds_list_mark_as_list", {R(0), R(10)}).IsUndefined());
    // Destroying the list takes the marked map with it. Without the mark, element 0 would be just
    // a number and the map would outlive the list.
    Call("ds_list_destroy", {R(0)});
    EXPECT_TRUE(Call("ds_exists", {map, R(DS_TYPE_MAP)}).IsReal(0));

    // Reading: a stack text leaves the list as it was.
    Call("ds_list_create", {});
    Call("ds_list_add", {R(0), S("kept")});
    Call("ds_list_read", {R(0), S("6600000000000000")});
    EXPECT_TRUE(Call("ds_list_find_value", {R(0), R(0)}).IsString("kept"));
}

TEST_F(DsBuiltinsTest, MapFamily)
{
    Call("ds_map_create", {});
    EXPECT_TRUE(Call("ds_map_add", {R(0), S("k"), R(1)}).IsReal(1));
    // Adding never overwrites: the second add answers 0 and "k" keeps its 1.
    EXPECT_TRUE(Call("ds_map_add", {R(0), S("k"), R(2)}).IsReal(0));
    EXPECT_TRUE(Call("ds_map_find_value", {R(0), S("k")}).IsReal(1));
    // Replace stores the value either way; its answer tells whether the key was there before,
    // hence 0 for the new "r" and 1 the second time.
    EXPECT_TRUE(Call("ds_map_replace", {R(0), S("r"), R(1)}).IsReal(0));
    EXPECT_TRUE(Call("ds_map_replace", {R(0), S("r"), R(2)}).IsReal(1));
    // With no earlier value to hand back, the post form answers the new one. The second call
    // stores 6 and answers the displaced 5.
    EXPECT_TRUE(Call("ds_map_set_post", {R(0), S("new"), R(5)}).IsReal(5));
    EXPECT_TRUE(Call("ds_map_set_post", {R(0), S("new"), R(6)}).IsReal(5));
    EXPECT_TRUE(Call("ds_map_find_first", {R(9)}).IsUndefined());
    EXPECT_EQ(BadHandles(), 1);
    // A dead map is reported, yet the pre form still answers the value it was given, so an
    // expression around it keeps its result. The add below answers 0 instead.
    EXPECT_TRUE(Call("ds_map_set_pre", {R(9), S("x"), R(3)}).IsReal(3));
    EXPECT_EQ(BadHandles(), 2);
    EXPECT_TRUE(Call("ds_map_add", {R(9), S("x"), R(3)}).IsReal(0));
    EXPECT_EQ(BadHandles(), 3);
    Call("ds_map_delete", {R(0), S("k")});
    EXPECT_TRUE(Call("ds_map_exists", {R(0), S("k")}).IsReal(0));

    Call("ds_map_create", {});  // map 1
    EXPECT_TRUE(Call("ds_map_find_first", {R(1)}).IsUndefined());
    const Value list = Call("ds_list_create", {});
    EXPECT_TRUE(Call("ds_map_add_list", {R(1), S("l"), list}).IsReal(1));
    EXPECT_TRUE(Call("ds_map_find_value", {R(1), S("l")}).v.kind == VALUE_REAL);
    // List 0 is live, but adding wants its handle as a number and refuses the string. This has a
    // report of its own and does not count as a bad handle.
    EXPECT_TRUE(Call("ds_map_add_list", {R(1), S("s"), S("0")}).IsReal(0));
    EXPECT_EQ(ReportCount("Invalid list index for value"), 1);
    EXPECT_TRUE(Call("ds_map_replace_map", {R(1), S("me"), R(1)}).IsReal(0));
    EXPECT_EQ(ReportCount("Unable to use same map for replace"), 1);
    EXPECT_TRUE(Call("ds_map_replace_map", {R(1), S("m"), R(8)}).IsReal(0));
    EXPECT_EQ(ReportCount("Invalid map index for value"), 1);
    // A string naming the list is stored with the mark but owns nothing.
    const Value second = Call("ds_list_create", {});
    Call("ds_map_replace_list", {R(1), S("str"), S("1")});
    EXPECT_EQ(DS_Map_Get(1)->Find(S("str").p())->value.kind, VALUE_STRING | ListMark);
    Call("ds_map_destroy", {R(1)});
    // The two lists show the ownership rule: the one stored by number went with the map, the one
    // named by the string "1" survived it.
    EXPECT_TRUE(Call("ds_exists", {list, R(DS_TYPE_LIST)}).IsReal(0));
    EXPECT_TRUE(Call("ds_exists", {second, R(DS_TYPE_LIST)}).IsReal(1));
    Call("ds_map_destroy", {R(1)});  // freed: silent
    EXPECT_EQ(BadHandles(), 3);

    // A map added into itself is cleared and destroyed once.
    Call("ds_map_add_map", {R(0), S("self"), R(0)});
    Call("ds_map_clear", {R(0)});
    EXPECT_TRUE(Call("ds_map_size", {R(0)}).IsReal(0));
    // The clear removed the self entry, so it is added again for the destroy to meet the same
    // cycle.
    Call("ds_map_add_map", {R(0), S("self"), R(0)});
    Call("ds_map_destroy", {R(0)});
    EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_MAP)}).IsReal(0));

    // A one-character text is refused and empties the map; a good text fills it again.
    Call("ds_map_create", {});
    Call("ds_map_add", {R(0), S("a"), R(1)});
    const Value text = Call("ds_map_write", {R(0)});
    EXPECT_TRUE(text.IsString("920100000100000001000000010000006100000000000000000000F03F"));
    Call("ds_map_read", {R(0), S("x")});
    EXPECT_TRUE(Call("ds_map_size", {R(0)}).IsReal(0));
    Call("ds_map_read", {R(0), text});
    EXPECT_TRUE(Call("ds_map_find_value", {R(0), S("a")}).IsReal(1));
}

TEST_F(DsBuiltinsTest, PriorityFamily)
{
    Call("ds_priority_create", {});
    Call("ds_priority_add", {R(0), S("a"), R(5)});
    Call("ds_priority_add", {R(0), S("b"), R(1)});
    EXPECT_TRUE(Call("ds_priority_find_min", {R(0)}).IsString("b"));
    EXPECT_TRUE(Call("ds_priority_find_max", {R(0)}).IsString("a"));
    EXPECT_TRUE(Call("ds_priority_find_priority", {R(0), S("c")}).IsUndefined());
    EXPECT_TRUE(Call("ds_priority_delete_min", {R(0)}).IsString("b"));
    EXPECT_TRUE(Call("ds_priority_delete_max", {R(0)}).IsString("a"));
    // On an empty queue the deleting routine answers 0 while the finding one answers undefined.
    EXPECT_TRUE(Call("ds_priority_delete_min", {R(0)}).IsReal(0));
    EXPECT_TRUE(Call("ds_priority_find_min", {R(0)}).IsUndefined());
    // Legacy is a bool here: 0.7 reads the oldest form.
    // tag 502, count 1, then kind, real and text for the priority 1 and the value 2.
    const Value oldest = S("F601000001000000" "00000000000000000000F03F00000000" "00000000000000000000004000000000");
    Call("ds_priority_read", {R(0), oldest, R(0.7)});
    EXPECT_TRUE(Call("ds_priority_find_min", {R(0)}).IsReal(2));
    Call("ds_priority_clear", {R(0)});
    Call("ds_priority_read", {R(0), oldest, R(0.4)});  // read in the current form instead
    // The answer is 0 rather than 2 or undefined: an element was read, but under another layout.
    // This shows that 0.4 counts as false.
    EXPECT_TRUE(Call("ds_priority_find_min", {R(0)}).IsReal(0));
}

TEST_F(DsBuiltinsTest, GridAccessorsAndReleaseMode)
{
    Call("ds_grid_create", {R(3), R(2)});
    Call("ds_grid_set", {R(0), R(2), R(1), S("last")});
    EXPECT_TRUE(Call("ds_grid_get", {R(0), R(2), R(1)}).IsString("last"));
    EXPECT_TRUE(Call("ds_grid_get", {R(0), R(3), R(0)}).IsUndefined());
    ASSERT_EQ(GridLines(), 1u);
    EXPECT_EQ(debug.lines[0], "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n");
    Call("ds_grid_set", {R(0), R(-1), R(0), R(5)});
    EXPECT_EQ(GridLines(), 2u);
    EXPECT_TRUE(Call("ds_grid_set_post", {R(0), R(2), R(1), R(7)}).IsString("last"));
    EXPECT_TRUE(Call("ds_grid_set_pre", {R(0), R(2), R(1), R(8)}).IsReal(8));

    {
        // The expectation lasts to the end of this block, so only the resize inside it may raise
        // the fatal error. The grid must keep its 3 columns afterwards.
        error_sink::ExpectFatal expect("Error: Can not resize a grid with a dimension of <=0");
        Call("ds_grid_resize", {R(0), R(0), R(5)});
    }
    EXPECT_EQ(ReportCount("Error: Can not resize a grid with a dimension of <=0"), 1);
    EXPECT_TRUE(Call("ds_grid_width", {R(0)}).IsReal(3));
    // Growing keeps the old cells, and the 8 stored at [2,1] is read back below through the
    // swapped accessors.
    Call("ds_grid_resize", {R(0), R(4), R(5)});
    EXPECT_TRUE(Call("ds_grid_height", {R(0)}).IsReal(5));

    DS_SetGridAccessors(false);
    // Switching the accessors also moves the global check flag; the two change together.
    EXPECT_FALSE(RuntimeChecksFlag);
    EXPECT_TRUE(Call("ds_grid_get", {R(0), R(2), R(1)}).IsReal(8));
    // Still safe outside the grid or with a dead handle, and silent.
    Call("ds_grid_set", {R(0), R(100), R(100), R(1)});
    Call("ds_grid_set", {R(9), R(0), R(0), R(1)});
    EXPECT_TRUE(Call("ds_grid_get", {R(9), R(0), R(0)}).IsUndefined());
    EXPECT_EQ(GridLines(), 2u);
    DS_SetGridAccessors(true);
    Call("ds_grid_get", {R(0), R(100), R(0)});
    EXPECT_EQ(GridLines(), 3u);

    Call("ds_grid_add", {R(0), R(9), R(9), R(1)});
    EXPECT_EQ(debug.lines.back(), "Grid 0, index out of bounds writing [9,9] - size is [4,5]\n");
    // Sort flag: 0.4 is false, so descending.
    Call("ds_grid_create", {R(1), R(3)});
    for (int y = 0; y < 3; ++y) Call("ds_grid_set", {R(1), R(0), R(y), R(y)});
    Call("ds_grid_sort", {R(1), R(0), R(0.4)});
    EXPECT_TRUE(Call("ds_grid_get", {R(1), R(0), R(0)}).IsReal(2));
    Call("ds_grid_set_grid_region", {R(1), R(7), R(0), R(0), R(0), R(0), R(0), R(0)});
    // This single report is for source grid 7. The earlier set and get on dead grid 9 ran with the
    // checks off and added nothing.
    EXPECT_EQ(BadHandles(), 1);
}

// The family's routines read no self: every call passes it unchecked,
// also once the grid accessors were swapped either way.
TEST_F(DsBuiltinsTest, EveryRoutineIsMarkedAsReadingNoSelf)
{
    auto unread = [](const char* name) {
        // Starts as no valid id; the record is looked up only if the name was found, so a misspelt
        // name fails the test instead of reading a stray record.
        int id = -1;
        return Builtin_Find(name, &id) && (Builtin_Record(id)->selfAsIs & BUILTIN_SELF_UNREAD) != 0;
    };
    // The order matters for what is left behind: the last round turns the checks on.
    for (const bool checks : {false, true}) {
        DS_SetGridAccessors(checks);
        for (const char* name : {"ds_list_add", "ds_map_find_value", "ds_grid_get", "ds_grid_set", "ds_grid_read"})
            EXPECT_TRUE(unread(name)) << name << " checks " << checks;
    }
}

TEST_F(DsBuiltinsTest, TeardownDestroysEveryKind)
{
    const Value list = Call("ds_list_create", {});
    Call("ds_map_create", {});
    // The list can now be reached both from its own table and through the map that owns it, so
    // teardown has to cope with its already being gone.
    Call("ds_map_add_list", {R(0), S("l"), list});
    Call("ds_stack_create", {});
    Call("ds_queue_create", {});
    Call("ds_grid_create", {R(2), R(2)});
    Call("ds_priority_create", {});
    // Points at the live map 0. Teardown must reset it to -1, or it would name a freed slot that
    // the next map could take.
    Async_Load() = 0;
    DS_DestroyAll();
    // Walks the kinds as consecutive numbers from map to priority, so a kind numbered outside that
    // range would go unchecked here.
    for (int type = DS_TYPE_MAP; type <= DS_TYPE_PRIORITY; ++type)
        EXPECT_TRUE(Call("ds_exists", {R(0), R(type)}).IsReal(0)) << type;
    EXPECT_EQ(Async_Load(), -1);
    EXPECT_TRUE(Call("ds_list_create", {}).IsReal(0));  // the counts stayed, the slots are free
}

TEST_F(DsBuiltinsTest, DebuggerSetters)
{
    const DsIndex stack = DS_Stack_Create();
    DS_Stack_Get(stack)->Push(R(1).p());
    DS_Stack_Get(stack)->Push(R(2).p());
    // Position 0 is the top of the stack, the value pushed last. With two elements the valid
    // positions are 0 and 1, so 2 and -1 are refused.
    EXPECT_TRUE(Debug_SetStackValue(stack, 0, S("top").p()));
    EXPECT_STREQ(RValue_GetStringText(DS_Stack_Get(stack)->Top()), "top");
    EXPECT_FALSE(Debug_SetStackValue(stack, 2, S("x").p()));
    EXPECT_FALSE(Debug_SetStackValue(stack, -1, S("x").p()));

    const DsIndex queue = DS_Queue_CreateNew();
    DS_Queue_Get(queue)->Enqueue(R(1).p());
    // For a queue, position 0 is the head, the value that leaves next.
    EXPECT_TRUE(Debug_SetQueueValue(queue, 0, S("next").p()));
    EXPECT_STREQ(RValue_GetStringText(DS_Queue_Get(queue)->Head()), "next");
    EXPECT_FALSE(Debug_SetQueueValue(queue, 1, S("x").p()));

    const DsIndex map = DS_Map_CreateNew(256);
    DS_Map_Get(map)->Add(S("a").p(), R(1).p());
    DS_Map_Get(map)->Add(S("b").p(), R(2).p());
    EXPECT_TRUE(Debug_SetMapValue(map, 1, R(10).p()));  // "b" comes first
    EXPECT_EQ(DS_Map_Get(map)->Find(S("a").p())->value.val, 10.0);
    // Positions count entries in the map's walk order, not the order of adding; two entries make 2
    // the first position refused.
    EXPECT_FALSE(Debug_SetMapValue(map, 2, R(10).p()));

    const DsIndex grid = DS_Grid_Create(2, 2);
    EXPECT_TRUE(Debug_SetGridValue(grid, 1, 1, R(4).p()));
    EXPECT_FALSE(Debug_SetGridValue(grid, 2, 0, R(4).p()));
    EXPECT_FALSE(Debug_SetListValue(5, 0, R(4).p()));
}

TEST_F(DsBuiltinsTest, EngineRoutines)
{
    const DsIndex map = DS_Map_Create();
    EXPECT_TRUE(DS_Map_AddString(map, "type", "get"));
    EXPECT_TRUE(DS_Map_AddInt64(map, "id", 1LL << 40));
    // The key "type" is already taken by the string, so the typed helper refuses it just as the
    // script's add does.
    EXPECT_FALSE(DS_Map_AddReal(map, "type", 2));
    EXPECT_TRUE(DS_Map_AddRealLocked(map, "status", 200));
    const DsIndex list = DS_List_Create();
    // Builds a chain of ownership: the list owns this inner map, and the outer map comes to own
    // the list below. Destroying the outer map at the end must therefore free the list.
    DS_List_AddMap(list, DS_Map_Create());
    DS_List_AddInt64(list, 5);
    EXPECT_TRUE(DS_Map_AddList(map, "results", list));
    // A null text makes the pair a number, otherwise the text is used. The repeated "a" is not
    // stored, so three pairs make two entries and "a" stays 1.
    const DsMapPair pairs[] = {{"a", 1, nullptr}, {"b", 0, "text"}, {"a", 2, nullptr}};
    const DsIndex made = DS_Map_CreateFromPairs(3, pairs);
    EXPECT_EQ(DS_Map_Get(made)->Size(), 2);
    EXPECT_EQ(DS_Map_Get(made)->Find(S("a").p())->value.val, 1.0);

    const DsIndex q = DS_Queue_Create();
    int token = 0;
    RValue real = RValue_MakeReal(1.5), pointer = RValue_MakeUndefined();
    // Makes a raw pointer value by hand. The queue has to give back the same address untouched,
    // which is checked against token after the dequeue.
    pointer.ptr = &token;
    pointer.kind = VALUE_PTR;
    DS_Queue_Get(q)->Enqueue(&real);
    DS_Queue_Get(q)->Enqueue(&pointer);
    EXPECT_EQ(DS_Queue_Size(q), 2);
    Value out;
    DS_Queue_Dequeue(q, &out.v);
    EXPECT_TRUE(out.IsReal(1.5));
    DS_Queue_Dequeue(q, &out.v);
    EXPECT_EQ(out.v.ptr, &token);
    // Unlike the script routines, this engine call takes -1 as an empty queue: it answers 0 and
    // reports nothing.
    EXPECT_EQ(DS_Queue_Size(-1), 0);
    EXPECT_EQ(BadHandles(), 0);

    DS_Map_Destroy(map);
    EXPECT_FALSE(DS_Exists(list, DS_TYPE_LIST));
}

}  // namespace

namespace {

// Adds nothing to the base fixture but gives the threaded test a suite name of its own, by which a
// test filter can select it.
class DsSharedTest : public DsTest {};

// A worker fills a map under the lock while scripts read and write it; as
// every start of such a thread does, the tables are shared before it starts.
TEST_F(DsSharedTest, WorkerThreadFillsAMapUnderTheLock)
{
    const DsIndex map = DS_Map_Create();
    DsMutex_ShareTables();
    std::thread worker([map] {
        // The worker's keys are the strings "h0" to "h1999" and the script's are the numbers 0 to
        // 1999, so no two writes meet on one key.
        for (int i = 0; i < 2000; ++i) DS_Map_AddStringLocked(map, ("h" + std::to_string(i)).c_str(), "v");
    });
    for (int i = 0; i < 2000; ++i) {
        Call("ds_map_set", {R(map), R(i), R(i)});
        Call("ds_map_size", {R(map)});
    }
    worker.join();
    // Only after the join: until then the worker may still be taking the lock that sharing set up.
    DsMutex_UnshareTables();
    // 2000 strings and 2000 numbers make 4000 entries; an insert lost to a race would show as a
    // smaller size.
    EXPECT_TRUE(Call("ds_map_size", {R(map)}).IsReal(4000));
}

}  // namespace
