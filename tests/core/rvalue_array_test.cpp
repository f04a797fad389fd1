// Arrays: combined indices, growth, the owner rule and copy on write (also
// after values are moved bitwise), element reads and writes and their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "core/memory/memory.h"
#include "core/values/array_element.h"
#include "core/values/rvalue.h"
#include "rvalue_test_support.h"

namespace {

using ArrayValue = ValueTest;

void expect_index_error(int32_t row, int32_t column, int32_t row_count, int32_t row_length)
{
    EXPECT_EQ(ArrayIndexError.failed, 1);
    EXPECT_EQ(ArrayIndexError.row, row);
    EXPECT_EQ(ArrayIndexError.column, column);
    EXPECT_EQ(ArrayIndexError.rowCount, row_count);
    EXPECT_EQ(ArrayIndexError.rowLength, row_length);
}

TEST_F(ArrayValue, CombinedIndexSplitsByTruncatingDivision)
{
    struct Case {
        int32_t index;
        int32_t row;
        int32_t column;
        bool element;  // a write yields an element
    };
    const Case cases[] = {
        {0, 0, 0, true},         {31999, 0, 31999, true}, {32000, 1, 0, true},
        {64005, 2, 5, true},     {-1, 0, -1, false},      {-32000, -1, 0, false},
        {-32001, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        RValue v = RValue_MakeUndefined();
        RValue* element = RValue_ArrayElementForWrite(&v, c.index);
        EXPECT_EQ(element != nullptr, c.element);
        if (element) {
            EXPECT_EQ(v.pArray->rowCount, c.row + 1);
            EXPECT_EQ(element, &v.pArray->rows[c.row].elements[c.column]);
        }
        if (!c.element) {
            // A read reports the same split.
            ArrayIndexError_Reset();
            RValue one = RValue_MakeUndefined();
            set_real(one, 0, 1.0);
            RValue out = RValue_MakeUndefined();
            EXPECT_FALSE(RValue_ArrayGet(&out, &one, c.index));
            EXPECT_EQ(ArrayIndexError.row, c.row);
            EXPECT_EQ(ArrayIndexError.column, c.column);
            RValue_Free(&one);
        }
        RValue_Free(&v);
    }
}

TEST_F(ArrayValue, GrowthFillsWithRealZeroAndLeavesSkippedRowsEmpty)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 5, 9.0);
    ASSERT_EQ(a.Kind(), VALUE_ARRAY);
    EXPECT_EQ(a.pArray->rowCount, 1);
    EXPECT_EQ(a.pArray->rows[0].count, 6);
    for (int32_t i = 0; i < 5; ++i) {
        const RValue& e = a.pArray->rows[0].elements[i];
        EXPECT_EQ(e.kind, VALUE_REAL) << i;
        EXPECT_EQ(e.v64, 0) << i;
    }
    EXPECT_EQ(get_real(a, 5), 9.0);

    set_real(a, 64000, 2.0);
    EXPECT_EQ(a.pArray->rowCount, 3);
    EXPECT_EQ(a.pArray->rows[1].count, 0);
    EXPECT_EQ(a.pArray->rows[1].elements, nullptr);
    EXPECT_EQ(a.pArray->rows[2].count, 1);
    EXPECT_EQ(a.pArray->rows[0].count, 6);  // never shrinks

    RValue result = make_string("was a string");
    EXPECT_FALSE(RValue_ArrayGet(&result, &a, 32000));
    expect_index_error(1, 0, 3, 0);
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, 0.0);

    // The flag stays until someone clears it; a good read does not touch it.
    EXPECT_EQ(get_real(a, 64000), 2.0);
    EXPECT_EQ(ArrayIndexError.failed, 1);
    RValue_Free(&a);
}

TEST_F(ArrayValue, FailedReadsFillTheErrorRecord)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 2, 1.0);
    RValue no_record = RValue_MakeUndefined();
    no_record.kind = VALUE_ARRAY;
    no_record.pArray = nullptr;
    struct Case {
        RValue* variable;
        int32_t index;
        int32_t row, column, row_count, row_length;
    };
    const Case cases[] = {
        {&a, 3, 0, 3, 1, 3},      {&a, -1, 0, -1, 1, 3},   {&a, 32000, 1, 0, 1, -1},
        {&a, -32000, -1, 0, 1, -1}, {&no_record, 0, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ArrayIndexError_Reset();
        RValue out = RValue_MakeUndefined();
        EXPECT_FALSE(RValue_ArrayGet(&out, c.variable, c.index));
        expect_index_error(c.row, c.column, c.row_count, c.row_length);
        EXPECT_EQ(out.kind, VALUE_REAL);
    }
    EXPECT_TRUE(reported_errors().empty());
    RValue_Free(&a);
}

TEST_F(ArrayValue, WritesThroughTheOwnerAreSeenByCopiesAndOtherWritesCopy)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 0, 5.0);
    RValue b = RValue_MakeUndefined();
    RValue_ArraySet(&b, &a, ARRAY_INDEX_NO_INDEX);  // B = A
    ASSERT_EQ(b.pArray, a.pArray);

    set_real(a, 0, 1.0);  // A is the owner: in place
    EXPECT_EQ(b.pArray, a.pArray);
    EXPECT_EQ(get_real(b, 0), 1.0);

    set_real(b, 0, 2.0);  // B is not: a private copy
    EXPECT_NE(b.pArray, a.pArray);
    EXPECT_EQ(get_real(a, 0), 1.0);
    EXPECT_EQ(get_real(b, 0), 2.0);
    EXPECT_EQ(a.pArray->refCount, 1);
    EXPECT_EQ(b.pArray->refCount, 1);
    EXPECT_TRUE(RValueArray_IsOwner(b.pArray, &b));
    RValue_Free(&a);
    RValue_Free(&b);
}

TEST_F(ArrayValue, WholeVariableAssignment)
{
    RValue target = make_string("old");
    RValue a = RValue_MakeUndefined();
    set_real(a, 0, 3.0);
    RValue keep = RValue_MakeUndefined();
    keep.CopyFrom(a);
    RValue_Free(&a);  // record now without owner, held by keep
    ASSERT_EQ(keep.pArray->owner, nullptr);
    RValueArray* record = keep.pArray;

    // Target an array: an unowned source record is claimed by the source.
    RValue array_target = RValue_MakeUndefined();
    set_real(array_target, 0, 8.0);
    RValue_ArraySet(&array_target, &keep, ARRAY_INDEX_NO_INDEX);
    EXPECT_EQ(array_target.pArray, record);
    EXPECT_TRUE(RValueArray_IsOwner(record, &keep));
    EXPECT_EQ(record->refCount, 2);

    // Target not an array: the target copies and nobody else claims.
    RValue_ArraySet(&target, &keep, ARRAY_INDEX_NO_INDEX);
    EXPECT_EQ(target.pArray, record);
    EXPECT_EQ(record->refCount, 3);
    EXPECT_TRUE(RValueArray_IsOwner(record, &keep));

    // Scalars.
    RValue r = RValue_MakeReal(4.5);
    RValue_ArraySet(&target, &r, ARRAY_INDEX_NO_INDEX);
    EXPECT_EQ(target.kind, VALUE_REAL);
    EXPECT_EQ(target.val, 4.5);
    EXPECT_EQ(record->refCount, 2);

    // Self assignment changes nothing.
    RValue_ArraySet(&keep, &keep, ARRAY_INDEX_NO_INDEX);
    EXPECT_EQ(keep.pArray, record);
    EXPECT_EQ(record->refCount, 2);

    for (RValue* v : {&target, &keep, &array_target}) RValue_Free(v);
}

TEST_F(ArrayValue, OwnerStaysSafeWhenValuesAreMovedBitwise)
{
    alignas(RValue) unsigned char slot_a[sizeof(RValue)];
    auto* a = reinterpret_cast<RValue*>(slot_a);
    RValue_SetUndefined(*a);
    set_real(*a, 0, 5.0);
    RValueArray* record = a->pArray;
    RValue b = RValue_MakeUndefined();
    b.CopyFrom(*a);  // B = A, A owns

    // A moves (stack growth, argument copy): the old slot is reused by an
    // unrelated holder of the same record.
    RValue moved;
    std::memcpy(&moved, a, sizeof(RValue));
    std::memset(slot_a, 0xCD, sizeof slot_a);
    RValue_SetUndefined(*a);
    a->CopyFrom(b);
    EXPECT_EQ(record->refCount, 3);
    set_real(*a, 0, 7.0);
    EXPECT_NE(a->pArray, record) << "a newcomer at the old address must copy";
    EXPECT_EQ(get_real(b, 0), 5.0);
    EXPECT_EQ(get_real(moved, 0), 5.0);
    RValue_Free(a);

    // The same newcomer arriving bitwise (a moved holder) gains nothing either.
    RValue other = RValue_MakeUndefined();
    other.CopyFrom(b);
    std::memcpy(static_cast<void*>(a), &other, sizeof(RValue));
    set_real(*a, 0, 8.0);
    EXPECT_NE(a->pArray, record);
    EXPECT_EQ(get_real(b, 0), 5.0);
    RValue_Free(a);

    // The moved owner is still the owner: it writes in place, B sees it.
    set_real(moved, 0, 9.0);
    EXPECT_EQ(moved.pArray, record);
    EXPECT_EQ(get_real(b, 0), 9.0);
    EXPECT_EQ(record->refCount, 2);

    // Its release, wherever it lies, leaves the record to be claimed.
    RValue_Free(&moved);
    EXPECT_EQ(record->owner, nullptr);
    RValue c = RValue_MakeUndefined();
    c.CopyFrom(b);
    EXPECT_TRUE(RValueArray_IsOwner(record, &c));
    RValue_Free(&c);
    RValue_Free(&b);
}

TEST_F(ArrayValue, AValueThatLeavesItsOwnershipLetsTheNextHolderClaim)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 0, 1.0);
    RValueArray* record = a.pArray;
    RValue b = RValue_MakeUndefined();
    b.CopyFrom(a);
    RValue_LeaveOwnership(&b);  // not the owner: nothing changes
    EXPECT_TRUE(RValueArray_IsOwner(record, &a));
    RValue_LeaveOwnership(&a);
    EXPECT_EQ(record->owner, nullptr);
    EXPECT_FALSE(RValueArray_IsOwner(record, &a));
    RValue c = RValue_MakeUndefined();
    c.CopyFrom(a);  // claims it
    set_real(c, 0, 4.0);
    EXPECT_EQ(get_real(a, 0), 4.0);
    EXPECT_EQ(get_real(b, 0), 4.0);
    set_real(a, 0, 5.0);  // a copy of its own
    EXPECT_NE(a.pArray, record);
    for (RValue* v : {&a, &b, &c}) RValue_Free(v);
}

TEST_F(ArrayValue, AValueStoredIntoAnUnownedArrayKeepsItsOwnArray)
{
    // holder's record without owner, held by it alone.
    RValue holder = RValue_MakeUndefined();
    set_real(holder, 0, 1.0);
    RValueArray* record = holder.pArray;
    RValue_LeaveOwnership(&holder);
    ASSERT_EQ(record->refCount, 1);
    ASSERT_EQ(record->owner, nullptr);
    // value owns an array of its own, shared with view.
    RValue value = RValue_MakeUndefined();
    set_real(value, 0, 2.0);
    RValue view = RValue_MakeUndefined();
    view.CopyFrom(value);
    RValueArray* own = value.pArray;
    RValue_ArraySet(&holder, &value, 1);
    // The value owns the holder's record now, which it does not hold ...
    EXPECT_TRUE(RValueArray_IsOwner(record, &value));
    EXPECT_FALSE(RValueArray_IsOwner(record, &holder));
    // ... and still its own array: it writes it in place.
    set_real(value, 1, 3.0);
    EXPECT_EQ(value.pArray, own);
    EXPECT_EQ(get_real(view, 1), 3.0);
    // Released, it clears the mark on its own array only: the holder's
    // record stays owned, and a new holder does not claim it.
    RValue_Free(&value);
    EXPECT_EQ(own->owner, nullptr);
    RValue second = RValue_MakeUndefined();
    second.CopyFrom(holder);
    EXPECT_FALSE(RValueArray_IsOwner(record, &second));
    for (RValue* v : {&holder, &view, &second}) RValue_Free(v);
}

TEST_F(ArrayValue, RowGrowthKeepsNestedOwnersAndLeavesSourcesIntact)
{
    // Nested arrays owned by elements stay owned after the row moves.
    RValue outer = RValue_MakeUndefined();
    RValue* first = RValue_ArrayElementForWrite(&outer, 0);
    set_real(*first, 0, 1.0);  // the element creates and owns an inner array
    RValueArray* inner = first->pArray;
    RValue view = RValue_MakeUndefined();
    view.CopyFrom(*first);
    for (int32_t i = 1; i < 4000; ++i) set_real(outer, i, i);
    RValue* element = &outer.pArray->rows[0].elements[0];
    set_real(*element, 0, 2.0);
    EXPECT_EQ(element->pArray, inner);
    EXPECT_EQ(get_real(view, 0), 2.0);

    // a[5000] = a[0] and a = a[0]: the source lives in the storage that grows
    // or goes away.
    RValue text = make_string("t");
    RValue_ArraySet(&outer, &text, 1);
    RValue_ArraySet(&outer, &outer.pArray->rows[0].elements[1], 5000);
    EXPECT_STREQ(RValue_GetStringText(&outer.pArray->rows[0].elements[5000]), "t");
    EXPECT_EQ(text.pString->refCount, 3);
    RValue_ArraySet(&outer, &outer.pArray->rows[0].elements[0], ARRAY_INDEX_NO_INDEX);
    EXPECT_EQ(outer.pArray, inner);
    EXPECT_EQ(text.pString->refCount, 1);
    RValue_Free(&text);
    RValue_Free(&view);
    RValue_Free(&outer);
}

// Row 0 of `outer` holds Reals up to `count`, but the `owners`, which each
// own a nested array shared with a view (added to `views`).
void fill_with_owners(RValue& outer, int32_t count, const std::vector<int32_t>& owners, std::vector<RValue>& views)
{
    for (int32_t i = 0; i < count; ++i) {
        if (std::find(owners.begin(), owners.end(), i) == owners.end()) {
            set_real(outer, i, i);
            continue;
        }
        RValue* element = RValue_ArrayElementForWrite(&outer, i);
        set_real(*element, 0, i);
        views.push_back(RValue_MakeUndefined());
        views.back().CopyFrom(*element);
    }
}

// Each owner still writes its nested array in place: its view sees it.
void expect_owners_kept(RValue& outer, const std::vector<int32_t>& owners, std::vector<RValue>& views)
{
    for (size_t k = 0; k < owners.size(); ++k) {
        RValue& element = outer.pArray->rows[0].elements[owners[k]];
        set_real(element, 0, 100.0 + owners[k]);
        EXPECT_EQ(element.pArray, views[k].pArray) << owners[k];
        EXPECT_EQ(get_real(views[k], 0), 100.0 + owners[k]) << owners[k];
    }
}

TEST_F(ArrayValue, RowGrowthKeepsEveryNestedOwnerWhereverItLies)
{
    // Owners of inner arrays (each shared with a view) before, inside and
    // after the runs of four the move copies together.
    for (const int32_t count : {1, 3, 4, 5, 8, 11}) {
        SCOPED_TRACE(count);
        RValue outer = RValue_MakeUndefined();
        std::vector<RValue> views;
        std::vector<int32_t> owners;
        for (int32_t i = 0; i < count; ++i)
            if (i % 3 == 0 || i == count - 1) owners.push_back(i);
        fill_with_owners(outer, count, owners, views);
        const int32_t room = RValueArray_RowRoom(outer.pArray->rows[0]);
        set_real(outer, room, -1.0);  // past the room: the row moves
        ASSERT_GT(RValueArray_RowRoom(outer.pArray->rows[0]), room);
        expect_owners_kept(outer, owners, views);
        for (RValue& view : views) RValue_Free(&view);
        RValue_Free(&outer);
    }
}

// A large row grows in place where the heap can extend it; with a block made
// just past it, it moves, and the elements that own nested arrays (each
// shared with a view) take their ownership along.
TEST_F(ArrayValue, ALargeRowMovedByTheHeapKeepsItsNestedOwners)
{
    int moves = 0;
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE(trial);
        RValue outer = RValue_MakeUndefined();
        std::vector<RValue> views;
        std::vector<int32_t> owners;
        for (int32_t i = 7; i < 3000; i += 500) owners.push_back(i);
        owners.push_back(2999);
        fill_with_owners(outer, 3000, owners, views);
        const int32_t room = RValueArray_RowRoom(outer.pArray->rows[0]);
        const auto before = reinterpret_cast<uintptr_t>(outer.pArray->rows[0].elements);
        void* blocker = MM_ALLOC(size_t(room) * sizeof(RValue) * size_t(trial + 1));
        set_real(outer, room, -1.0);  // past the room
        moves += reinterpret_cast<uintptr_t>(outer.pArray->rows[0].elements) != before;
        expect_owners_kept(outer, owners, views);
        EXPECT_EQ(get_real(outer, 2998), 2998.0);
        MM_FREE(blocker);
        for (RValue& view : views) RValue_Free(&view);
        RValue_Free(&outer);
    }
    EXPECT_GT(moves, 0) << "the heap extended the row in every trial: the move was not tried";
}

TEST_F(ArrayValue, EveryRowGrowthKeepsOwnersViewsAndSourcesInTheRow)
{
    for (const int32_t count : {1, 2, 15, 16, 17, 1023, 1024, 1025, 2048, 4000}) {
        for (const bool copied : {false, true}) {
            for (const int32_t past : {0, 1, 1024, 20000}) {
                for (const bool blocker : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << count << (copied ? " copied" : "") << " past " << past << (blocker ? " blocked" : ""));
                    RValue first = RValue_MakeUndefined(), second = RValue_MakeUndefined();
                    for (int32_t i = 0; i < count; ++i) set_real(first, i, i);
                    RValue* outer = &first;
                    if (copied) {
                        second.CopyFrom(first);
                        set_real(second, 0, 0.0);  // a private copy
                        ASSERT_NE(second.pArray, first.pArray);
                        ASSERT_EQ(RValueArray_RowRoom(second.pArray->rows[0]), count);
                        outer = &second;
                    }
                    std::vector<int32_t> owners = {0};
                    if (count > 2) owners.push_back(count / 2);
                    if (count > 1) owners.push_back(count - 1);
                    std::vector<RValue> views;
                    for (const int32_t o : owners) {
                        RValue* element = RValue_ArrayElementForWrite(outer, o);
                        ASSERT_NE(element, nullptr);
                        set_real(*element, 0, o);
                        views.push_back(RValue_MakeUndefined());
                        views.back().CopyFrom(*element);
                    }
                    RValue whole = RValue_MakeUndefined();
                    whole.CopyFrom(*outer);
                    void* block = blocker ? MM_ALLOC(64) : nullptr;
                    const int32_t at = std::min(RValueArray_RowRoom(outer->pArray->rows[0]) + past, ARRAY_ROW_STRIDE - 2);
                    set_real(*outer, at, -1.0);
                    // a[n] = a[last owner], n past the new room: the source
                    // lives in the row that grows again.
                    const int32_t again = std::min(RValueArray_RowRoom(outer->pArray->rows[0]) + 3, ARRAY_ROW_STRIDE - 1);
                    RValue_ArraySet(outer, &outer->pArray->rows[0].elements[owners.back()], again);
                    ASSERT_EQ(whole.pArray, outer->pArray);
                    EXPECT_EQ(whole.pArray->rows[0].count, again + 1);
                    EXPECT_EQ(get_real(whole, at), -1.0);
                    RValue& copy = outer->pArray->rows[0].elements[again];
                    ASSERT_EQ(copy.Kind(), VALUE_ARRAY);
                    EXPECT_EQ(copy.pArray, views.back().pArray);
                    EXPECT_FALSE(RValueArray_IsOwner(copy.pArray, &copy));
                    for (size_t k = 0; k < owners.size(); ++k) {
                        RValue& element = outer->pArray->rows[0].elements[owners[k]];
                        ASSERT_EQ(element.Kind(), VALUE_ARRAY);
                        EXPECT_TRUE(RValueArray_IsOwner(element.pArray, &element)) << owners[k];
                        set_real(element, 0, 100.0 + owners[k]);
                        EXPECT_EQ(element.pArray, views[k].pArray) << owners[k];
                        EXPECT_EQ(get_real(views[k], 0), 100.0 + owners[k]) << owners[k];
                        set_real(views[k], 1, 5.0);  // not the owner: a copy of its own
                        EXPECT_NE(element.pArray, views[k].pArray) << owners[k];
                        EXPECT_EQ(element.pArray->rows[0].count, 1) << owners[k];
                    }
                    int32_t wrong = 0;
                    for (int32_t i = 1; i < again; ++i) {
                        if (std::find(owners.begin(), owners.end(), i) != owners.end()) continue;
                        const double want = i < count ? double(i) : i == at ? -1.0 : 0.0;
                        wrong += get_real(*outer, i) != want;
                    }
                    EXPECT_EQ(wrong, 0);
                    MM_FREE(block);
                    for (RValue& view : views) RValue_Free(&view);
                    for (RValue* v : {&whole, &first, &second}) RValue_Free(v);
                }
            }
        }
    }
}

TEST_F(ArrayValue, ReadingThroughArrayGet)
{
    RValue a = RValue_MakeUndefined();
    RValue inner = RValue_MakeUndefined();
    set_real(inner, 0, 1.0);
    RValue_ArraySet(&a, &inner, 0);
    RValue_Free(&inner);  // a[0] is now the only holder and not owner

    RValueArray* nested = a.pArray->rows[0].elements[0].pArray;
    ASSERT_EQ(nested->owner, nullptr);
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(RValue_ArrayGet(&out, &a, 0));
    EXPECT_EQ(out.pArray, nested);
    EXPECT_TRUE(RValueArray_IsOwner(nested, &out));  // the reader claims it
    EXPECT_EQ(nested->refCount, 2);
    RValue_Free(&out);

    // The variable claims its own unowned record when read.
    RValue holder = RValue_MakeUndefined();
    holder.CopyFrom(a);
    RValue_Free(&a);
    ASSERT_EQ(holder.pArray->owner, nullptr);
    RValue whole = RValue_MakeReal(1);
    EXPECT_TRUE(RValue_ArrayGet(&whole, &holder, ARRAY_INDEX_NO_INDEX));
    EXPECT_TRUE(RValueArray_IsOwner(holder.pArray, &holder));
    EXPECT_EQ(whole.pArray, holder.pArray);

    // Reading into the variable itself.
    EXPECT_TRUE(RValue_ArrayGet(&holder, &holder, 0));
    EXPECT_EQ(holder.pArray, nested);
    EXPECT_EQ(get_real(holder, 0), 1.0);
    RValue_Free(&whole);
    RValue_Free(&holder);
}

TEST_F(ArrayValue, IndexingAScalarReportsAndYieldsTheScalar)
{
    RValue r = RValue_MakeReal(2.5);
    RValue out = make_string("x");
    {
        error_sink::ExpectFatal expect("trying to index a variable which is not an array");
        EXPECT_TRUE(RValue_ArrayGet(&out, &r, 3));
    }
    ASSERT_EQ(reported_errors().size(), 1u);
    EXPECT_EQ(reported_errors()[0], "trying to index a variable which is not an array");
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.val, 2.5);

    EXPECT_TRUE(RValue_ArrayGet(&out, &r, ARRAY_INDEX_NO_INDEX));
    EXPECT_EQ(reported_errors().size(), 1u);  // the whole value is no index
}

TEST_F(ArrayValue, WritingAnElementOfAStringMakesAnArrayOfThatElement)
{
    RValue shared = make_string("s");
    RValue v = RValue_MakeUndefined();
    v.CopyFrom(shared);
    set_real(v, 32001, 4.0);
    ASSERT_EQ(v.Kind(), VALUE_ARRAY);
    EXPECT_EQ(shared.pString->refCount, 1);  // the string reference went
    EXPECT_EQ(v.pArray->rowCount, 2);
    EXPECT_EQ(v.pArray->rows[0].count, 0);
    EXPECT_EQ(get_real(v, 32001), 4.0);
    EXPECT_TRUE(RValueArray_IsOwner(v.pArray, &v));

    // A string stored into an element of itself keeps the text.
    RValue self = make_string("me");
    RValue_ArraySet(&self, &self, 0);
    ASSERT_EQ(self.Kind(), VALUE_ARRAY);
    EXPECT_STREQ(RValue_GetStringText(&self.pArray->rows[0].elements[0]), "me");

    // Attribute bits of a slot survive the conversion.
    RValue slot = RValue_MakeReal(1);
    slot.flags = FLAG_ENUMERABLE | FLAG_WRITABLE;
    set_real(slot, 0, 1.0);
    EXPECT_EQ(slot.flags & 7u, FLAG_ENUMERABLE | FLAG_WRITABLE);

    for (RValue* r : {&shared, &v, &self, &slot}) RValue_Free(r);
}

TEST_F(ArrayValue, UnownedRecordIsClaimedByTheStoredValue)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 0, 1.0);
    RValue b = RValue_MakeUndefined();
    b.CopyFrom(a);
    RValue_Free(&a);  // b: only holder, no owner
    RValueArray* record = b.pArray;
    RValue stored = RValue_MakeReal(2.0);
    RValue_ArraySet(&b, &stored, 1);
    EXPECT_EQ(b.pArray, record);  // count 1: in place
    EXPECT_TRUE(RValueArray_IsOwner(record, &stored));
    EXPECT_EQ(get_real(b, 1), 2.0);
    RValue_Free(&b);
}

TEST_F(ArrayValue, SetElementWithNegativeIndexStoresNothing)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 1, 1.0);
    RValue v = RValue_MakeReal(9.0);
    RValue_ArraySetElement(&a, &v, -1);
    expect_index_error(0, -1, 1, 2);
    ArrayIndexError_Reset();
    RValue_ArraySetElement(&a, &v, -64000);
    expect_index_error(-2, 0, 1, -1);
    EXPECT_EQ(a.pArray->rows[0].count, 2);

    // A record without rows: the row table grows before the column is refused.
    RValue empty = RValue_MakeUndefined();
    RValue_ArrayElementForWrite(&empty, -32000);
    ASSERT_EQ(empty.pArray->rowCount, 0);
    ArrayIndexError_Reset();
    RValue_ArraySetElement(&empty, &v, -1);
    expect_index_error(0, -1, 1, 0);
    EXPECT_EQ(empty.pArray->rowCount, 1);
    RValue_Free(&empty);
    RValue_Free(&a);
}

TEST_F(ArrayValue, ElementForWrite)
{
    // A count-1 record is written in place without changing its owner.
    RValue a = RValue_MakeUndefined();
    set_real(a, 0, 1.0);
    RValue b = RValue_MakeUndefined();
    b.CopyFrom(a);
    RValue_Free(&a);
    RValueArray* record = b.pArray;
    RValue* e = RValue_ArrayElementForWrite(&b, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(b.pArray, record);
    EXPECT_EQ(record->owner, nullptr);
    EXPECT_EQ(record->rows[0].count, 4);

    // Shared and not the owner: copied even when the index gives no element.
    RValue c = RValue_MakeUndefined();
    c.CopyFrom(b);  // c owns now
    EXPECT_EQ(RValue_ArrayElementForWrite(&b, -1), nullptr);
    EXPECT_NE(b.pArray, record);
    EXPECT_EQ(record->refCount, 1);
    EXPECT_TRUE(RValueArray_IsOwner(b.pArray, &b));

    // Anything else becomes a fresh array; its old payload is released.
    RValue s = make_string("gone");
    s.flags = FLAG_WRITABLE;
    EXPECT_EQ(RValue_ArrayElementForWrite(&s, -32000), nullptr);
    EXPECT_EQ(s.Kind(), VALUE_ARRAY);
    EXPECT_EQ(s.flags & 7u, 0u);
    EXPECT_EQ(s.pArray->rowCount, 0);
    EXPECT_EQ(ArrayIndexError.failed, 0);  // fills nothing

    for (RValue* v : {&b, &c, &s}) RValue_Free(v);
}

TEST_F(ArrayValue, CopyOnWriteCopiesOneLevel)
{
    RValue text = make_string("t");
    RValue inner = RValue_MakeUndefined();
    set_real(inner, 0, 1.0);
    RValue a = RValue_MakeUndefined();
    RValue_ArraySet(&a, &text, 0);
    RValue_ArraySet(&a, &inner, 64000);  // row 1 stays empty
    RValue_Free(&inner);                  // a[64000] holds it alone, unowned
    RValue b = RValue_MakeUndefined();
    b.CopyFrom(a);
    RValueArray* source = a.pArray;
    RValueArray* nested = source->rows[2].elements[0].pArray;

    set_real(b, 1, 5.0);
    ASSERT_NE(b.pArray, source);
    EXPECT_EQ(source->refCount, 1);
    EXPECT_EQ(b.pArray->rowCount, 3);
    EXPECT_EQ(b.pArray->rows[1].count, 0);
    EXPECT_EQ(b.pArray->rows[0].elements[0].pString, text.pString);
    EXPECT_EQ(text.pString->refCount, 3);
    EXPECT_EQ(b.pArray->rows[2].elements[0].pArray, nested);
    EXPECT_EQ(nested->refCount, 2);
    EXPECT_TRUE(RValueArray_IsOwner(nested, &b.pArray->rows[2].elements[0]));
    EXPECT_EQ(RValueArray_Copy(nullptr, &b), nullptr);

    for (RValue* v : {&a, &b, &text}) RValue_Free(v);
}

// Fills the row's room past its count with what a reused block may hold
// there (a Real whose bits are not 0), so a write into the room must make
// every element it brings into being a Real 0 itself.
void scribble_room(RValueArrayRow& row)
{
    for (int32_t c = row.count; c < RValueArray_RowRoom(row); ++c) row.elements[c] = RValue_MakeReal(-7.25);
}

TEST_F(ArrayValue, RowsGrowIntoTheirRoomAndTheCountStaysTheHighestColumnPlusOne)
{
    std::vector<int32_t> in_order, reversed, scattered, sparse = {0, 5, 30000, 7, 29000};
    for (int32_t i = 0; i < 1000; ++i) in_order.push_back(i);
    reversed.assign(in_order.rbegin(), in_order.rend());
    for (int32_t i = 0; i < 1000; ++i) scattered.push_back(i * 389 % 1000);
    for (const std::vector<int32_t>* order : {&in_order, &reversed, &scattered, &sparse}) {
        SCOPED_TRACE(order->size());
        RValue a = RValue_MakeUndefined();
        int32_t highest = -1, rooms = 0, room = 0;
        for (size_t n = 0; n < order->size(); ++n) {
            const int32_t column = (*order)[n];
            set_real(a, column, double(n) + 0.5);
            highest = std::max(highest, column);
            RValueArrayRow& row = a.pArray->rows[0];
            ASSERT_EQ(row.count, highest + 1) << n;
            ASSERT_GE(RValueArray_RowRoom(row), row.count);
            ASSERT_LE(RValueArray_RowRoom(row), ARRAY_ROW_STRIDE);
            scribble_room(row);
            if (RValueArray_RowRoom(row) != room) {
                ++rooms;
                room = RValueArray_RowRoom(row);
            }
        }
        // Written in order, the room doubles each time (1, 2, 4 ... 1024).
        if (order == &in_order) {
            EXPECT_LE(rooms, 11);
        }
        std::vector<double> expected(size_t(highest + 1), 0.0);
        for (size_t n = 0; n < order->size(); ++n) expected[size_t((*order)[n])] = double(n) + 0.5;
        for (int32_t c = 0; c <= highest; ++c) ASSERT_EQ(get_real(a, c), expected[size_t(c)]) << c;
        // Past the count is outside the array, room or not.
        ArrayIndexError_Reset();
        EXPECT_TRUE(std::isnan(get_real(a, highest + 1)));
        expect_index_error(0, highest + 1, 1, highest + 1);
        // A copy on write holds the count's elements, and its own room.
        RValue b = RValue_MakeUndefined();
        b.CopyFrom(a);
        set_real(b, highest + 1, -1.0);
        ASSERT_NE(b.pArray, a.pArray);
        EXPECT_EQ(b.pArray->rows[0].count, highest + 2);
        EXPECT_EQ(a.pArray->rows[0].count, highest + 1);
        for (int32_t c = 0; c <= highest; ++c) ASSERT_EQ(get_real(b, c), expected[size_t(c)]) << c;
        // Past a gap in the copy's room, the element between reads as Real 0.
        scribble_room(b.pArray->rows[0]);
        set_real(b, highest + 3, -2.0);
        EXPECT_EQ(b.pArray->rows[0].count, highest + 4);
        EXPECT_EQ(get_real(b, highest + 2), 0.0);
        RValue_Free(&b);
        RValue_Free(&a);
    }
}

TEST_F(ArrayValue, FastElementAccessesReachOnlyWhatTheFullAccessWouldOnlyReach)
{
    // a: [0, 1, 2, 3, 4] grown in order (room past the count), owned by a.
    RValue a = RValue_MakeUndefined();
    for (int32_t i = 0; i < 5; ++i) set_real(a, i, i);
    ASSERT_GT(RValueArray_RowRoom(a.pArray->rows[0]), 6);
    RValue real = RValue_MakeReal(1);
    struct Case {
        const char* what;
        int32_t index;
        bool read, write;
    };
    const Case cases[] = {
        {"in the row", 2, true, true},  {"in the room", 6, false, true}, {"past the room", 31000, false, false},
        {"a row past", 32000, false, false}, {"negative", -1, false, false}, {"marker", ARRAY_INDEX_NO_INDEX, false, false},
    };
    bool fresh = true;
    for (const Case& c : cases) {
        EXPECT_EQ(ArrayElement_ForRead(a, c.index) != nullptr, c.read) << c.what;
        EXPECT_EQ(ArrayElement_ForRead(real, c.index), nullptr) << c.what;
        EXPECT_EQ(ArrayElement_ForWrite(real, c.index, &fresh), nullptr) << c.what;
    }
    // In the row: the element as it is, for the caller to release.
    ASSERT_EQ(ArrayElement_ForWrite(a, 2, &fresh), &a.pArray->rows[0].elements[2]);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(a.pArray->rows[0].count, 5);
    // A write in the room grows the count to it, the elements between Real
    // 0 whatever the room held, the one answered fresh (the caller writes it).
    scribble_room(a.pArray->rows[0]);
    RValue* at = ArrayElement_ForWrite(a, 6, &fresh);
    ASSERT_EQ(at, &a.pArray->rows[0].elements[6]);
    EXPECT_TRUE(fresh);
    *at = RValue_MakeReal(6);
    EXPECT_EQ(a.pArray->rows[0].count, 7);
    EXPECT_EQ(get_real(a, 5), 0.0);
    EXPECT_EQ(get_real(a, 6), 6.0);
    EXPECT_EQ(ArrayElement_ForWrite(a, 31000, &fresh), nullptr);
    EXPECT_EQ(a.pArray->rows[0].count, 7);
    // The next one in order too.
    scribble_room(a.pArray->rows[0]);
    ASSERT_EQ(ArrayElement_ForWrite(a, 7, &fresh), &a.pArray->rows[0].elements[7]);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(a.pArray->rows[0].count, 8);
    a.pArray->rows[0].elements[7] = RValue_MakeReal(7);
    // A copy may read but not write a shared record; the owner may write it.
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(a);
    EXPECT_NE(ArrayElement_ForRead(copy, 1), nullptr);
    EXPECT_EQ(ArrayElement_ForWrite(copy, 1, &fresh), nullptr);
    EXPECT_NE(ArrayElement_ForWrite(a, 1, &fresh), nullptr);
    // Nor either of an unowned record, which the full access claims first.
    RValue_Free(&a);
    ASSERT_EQ(copy.pArray->owner, nullptr);
    EXPECT_EQ(ArrayElement_ForRead(copy, 1), nullptr);
    EXPECT_EQ(ArrayElement_ForWrite(copy, 1, &fresh), nullptr);
    RValue_Free(&copy);
}

TEST_F(ArrayValue, AsArrayElementIsAQuietLookup)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 1, 4.0);
    RValue* e = RValue_AsArrayElement(&a, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->val, 4.0);
    for (int32_t index : {2, -1, 32000, -32000}) EXPECT_EQ(RValue_AsArrayElement(&a, index), nullptr) << index;
    RValue r = RValue_MakeReal(1);
    EXPECT_EQ(RValue_AsArrayElement(&r, 0), nullptr);
    EXPECT_TRUE(reported_errors().empty());
    EXPECT_EQ(a.pArray->rows[0].count, 2);  // no growth

    RValue unset = unset_value();
    error_sink::ExpectFatal expect("ARRAY argument is unset");
    EXPECT_EQ(RValue_AsArrayElement(&unset, 0), nullptr);
    ASSERT_EQ(reported_errors().size(), 1u);
    EXPECT_EQ(reported_errors()[0], "ARRAY argument is unset");
    RValue_Free(&a);
}

}  // namespace

namespace {

int g_freed_records = 0;
void count_freed(const RValueArray*) { ++g_freed_records; }

}  // namespace

// An array holding an array holding an array ... a million deep is freed by
// its last release without the machine stack growing with the depth.
TEST_F(ArrayValue, AMillionNestedArraysAreFreedByTheirLastRelease)
{
    constexpr int kDepth = 1000000;
    RValue chain = RValue_MakeUndefined();
    set_real(chain, 0, 1.0);
    for (int i = 1; i < kDepth; ++i) {
        RValue outer = RValue_MakeUndefined();
        RValue_ArraySet(&outer, &chain, 0);
        RValue_Free(&chain);  // the outer array holds it alone
        chain = outer;
    }
    g_freed_records = 0;
    RValueArray_SetFreedHook(count_freed);
    RValue_Free(&chain);
    RValueArray_SetFreedHook(nullptr);
    EXPECT_EQ(g_freed_records, kDepth);
    EXPECT_EQ(chain.pArray, nullptr);
}
