// List storage, the sort, the shuffle and the text record.
#include "data/ds/ds_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/streams/byte_stream.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/memory/stable_merge.h"
#include "core/memory/size_limits.h"
#include "core/values/number_convert.h"
#include "core/maths/random.h"
#include "data/ds/ds_tables.h"

namespace {

// Keeps a list as a growable array in which m_count of m_capacity slots are in use. Inserting,
// deleting, sorting and shuffling move slots as raw bytes, so reference counts change only where a
// value is assigned or released. Clear also destroys maps and lists marked as nested, while Assign
// releases its old elements plainly. Reading a text fills a separate list first and swaps it in at
// the end.
constexpr int32_t LIST_TAG = 302;
constexpr int32_t LIST_TAG_OLDER = 301;

void swap_raw(RValue& a, RValue& b)
{
    const RValue t = a;
    a = b;
    b = t;
}

}  // namespace

CDS_List::~CDS_List()
{
    Clear();
    MM_FREE(m_items);
}

void CDS_List::GrowTo(int64_t capacity)
{
    // Takes the old capacity, not the count, because slots past the count hold values too.
    m_items = DsSlots_Grow(m_items, m_capacity, capacity);
    m_capacity = static_cast<int32_t>(capacity);
}

RValue* CDS_List::GetElement(int32_t position)
{
    if (position < 0 || position >= m_count) return nullptr;
    return &m_items[position];
}

void CDS_List::Add(const RValue* value)
{
    // Grows by an eighth but at least 16 slots: an empty list goes to 16, a full one of 800 to
    // 900.
    if (m_count >= m_capacity) GrowTo(int64_t{m_count} + std::max(16, m_capacity / 8));
    DsValue_Assign(&m_items[m_count], value);
    ++m_count;
}

void CDS_List::Insert(int32_t position, const RValue* value)
{
    // A position equal to the count is allowed and appends.
    if (position < 0 || position > m_count) return;
    // The value may live in this list: pin a copy before slots move.
    RValue copy = RValue_MakeUndefined();
    DsValue_Assign(&copy, value);
    if (m_count >= m_capacity) GrowTo(int64_t{m_count} + 16);
    std::memmove(static_cast<void*>(&m_items[position + 1]), &m_items[position],
                 static_cast<size_t>(m_count - position) * sizeof(RValue));
    // After the move this slot still holds the bytes of the element now one place up. It is
    // overwritten without a release, since the assignment below would otherwise drop that
    // element's reference.
    m_items[position] = RValue_MakeReal(0.0);
    DsValue_Assign(&m_items[position], &copy);
    DsValue_Release(&copy);
    ++m_count;
}

void CDS_List::Set(int32_t position, const RValue* value, RValue* out)
{
    if (position < 0) return;
    if (position >= SIZE_MAX_ELEMENTS) {
        Error_ReportRuntime("ds_list_set: Illegal position", false);
        return;
    }
    // The value may sit in this list, so it is copied before GrowTo can move the array.
    RValue copy = RValue_MakeUndefined();
    DsValue_Assign(&copy, value);
    // Writing past the end lengthens the list: position 7 in a list of 3 makes the count 8, and
    // slots 3 to 6 become elements as they stand.
    if (position >= m_count) {
        const int64_t count = int64_t{position} + 1;
        if (count >= m_capacity) GrowTo(count + 16);
        m_count = static_cast<int32_t>(count);
    }
    // The old element has to be handed out before the next line replaces it.
    if (out != nullptr) DsValue_Assign(out, &m_items[position]);
    DsValue_Assign(&m_items[position], &copy);
    DsValue_Release(&copy);
}

void CDS_List::Replace(int32_t position, const RValue* value)
{
    if (position < 0 || position >= m_count) return;
    DsValue_Assign(&m_items[position], value);
}

void CDS_List::Delete(int32_t position)
{
    if (position < 0 || position >= m_count) return;
    DsValue_Release(&m_items[position]);
    std::memmove(static_cast<void*>(&m_items[position]), &m_items[position + 1],
                 static_cast<size_t>(m_count - position - 1) * sizeof(RValue));
    --m_count;
    // The last slot still duplicates the element moved down, so it is reset without a release.
    // Releasing it would drop a reference the list still uses.
    m_items[m_count] = RValue_MakeReal(0.0);
}

int32_t CDS_List::FindIndex(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (Ds_Compare(&m_items[i], value) == 0) return i;
    }
    return -1;
}

void CDS_List::Sort(bool ascending)
{
    // The order of an insertion sort that moves each element back past every
    // element it compares below (ascending) or not above (descending), so
    // equal elements keep their order ascending and are reversed descending:
    // a stable merge of the list, reversed first when descending.
    std::vector<RValue> items(m_items, m_items + m_count);
    if (ascending) {
        StableMergeSort(items, [](const RValue& first, const RValue& second) { return Ds_Compare(&first, &second) > 0; });
    } else {
        // With equal elements A and B before a larger C, reversing gives C, B, A, and the stable
        // merge keeps that, so equals end up reversed.
        std::reverse(items.begin(), items.end());
        StableMergeSort(items, [](const RValue& first, const RValue& second) { return Ds_Compare(&second, &first) > 0; });
    }
    // Raw slots move: no reference count changes.
    std::copy(items.begin(), items.end(), m_items);
}

void CDS_List::Shuffle()
{
    if (m_count <= 0) return;
    const int64_t swaps = int64_t{m_count} * 8;
    for (int64_t i = 0; i < swaps; ++i) {
        const uint32_t a = Random_Int(m_count);
        const uint32_t b = Random_Int(m_count);
        swap_raw(m_items[a], m_items[b]);
    }
}

void CDS_List::Clear()
{
    // Destroying a nested structure can lead back to this list, for example when it contains
    // itself; the inner call then returns at once.
    if (m_clearing) return;
    MutexHold hold(DsMutex());
    m_clearing = true;
    {
        // The inner block ends this object's scope while m_clearing is still set.
        DsNestedRelease release;
        for (int32_t i = 0; i < m_count; ++i) {
            RValue& e = m_items[i];
            if (Ds_IsMapMarked(e))
                DS_Map_DestroyIndex(Number_TruncInt32(e.val));
            else if (Ds_IsListMarked(e))
                DS_List_DestroyIndex(Number_TruncInt32(e.val));
            // Strips the mark bits once the nested structure is gone, so the slot is released as a
            // plain value.
            e.kind &= 0x0000FFFFu;
            DsValue_Release(&e);
        }
        m_count = 0;
    }
    m_clearing = false;
}

void CDS_List::Assign(const CDS_List* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    // Plain release: nested structures stay with whoever else names them.
    for (int32_t i = 0; i < m_count; ++i) DsValue_Release(&m_items[i]);
    m_count = 0;
    if (source->m_capacity > m_capacity) GrowTo(source->m_capacity);
    // Copies every slot up to the source's capacity, not just its count; the growth above ensures
    // they fit.
    for (int32_t i = 0; i < source->m_capacity; ++i) DsValue_Assign(&m_items[i], &source->m_items[i]);
    m_count = source->m_count;
}

void CDS_List::Mark(DsValueVisitor visit, void* context)
{
    for (int32_t i = 0; i < m_count; ++i) visit(&m_items[i], context);
}

void CDS_List::Swap(CDS_List& other)
{
    std::swap(m_count, other.m_count);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_items, other.m_items);
}

char* CDS_List::WriteText() const
{
    CStream stream;
    stream.WriteInt32(LIST_TAG);
    stream.WriteInt32(m_count);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&stream, &m_items[i]);
    return Ds_FinishText(&stream);
}

bool CDS_List::ReadText(const char* text, bool legacy)
{
    CStream stream;
    if (!Ds_DecodeText(&stream, text, LIST_TAG, LIST_TAG_OLDER)) return false;
    const int32_t tag = stream.ReadInt32();
    const DsValueForm form = legacy ? DS_FORM_OLDEST : tag == LIST_TAG_OLDER ? DS_FORM_OLDER : DS_FORM_CURRENT;
    int32_t count = 0;
    // The count is checked against the bytes left, so GrowTo is not asked for more elements than
    // the text could hold.
    if (!Ds_ReadCount(&stream, DS_MIN_VALUE_BYTES, &count)) return false;
    // Read into a fresh list so that a refused text changes nothing.
    CDS_List fresh;
    if (count > 0) fresh.GrowTo(count);
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadValue(&fresh.m_items[i], &stream, form)) {
            // Counts the slot whose read failed, so that the destructor of fresh releases whatever
            // it already holds.
            fresh.m_count = i + 1;
            return false;  // fresh holds no marks: released plainly
        }
        fresh.m_count = i + 1;
    }
    // Runs before the swap so that nested structures of the old content are destroyed; fresh then
    // leaves with an empty array to free.
    Clear();
    Swap(fresh);
    return true;
}
