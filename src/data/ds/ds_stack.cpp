// Stack storage and its text record.
#include "data/ds/ds_stack.h"

#include <algorithm>

#include "core/streams/byte_stream.h"
#include "core/memory/memory.h"

namespace {
constexpr int32_t STACK_TAG = 102;
constexpr int32_t STACK_TAG_OLDER = 101;
}  // namespace

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue* value)
{
    // An empty stack gets 16 slots on its first push, and the 17th push in a row makes it 32.
    if (m_count >= m_capacity) {
        RValue copy = RValue_MakeUndefined();
        DsValue_Assign(&copy, value);  // the value may sit in the storage that moves
        m_items = DsSlots_Grow(m_items, m_capacity, int64_t{m_count} + 16);
        m_capacity = m_count + 16;
        DsValue_Assign(&m_items[m_count], &copy);
        DsValue_Release(&copy);
    } else {
        DsValue_Assign(&m_items[m_count], value);
    }
    ++m_count;
}

// Only the count drops. The slot keeps its reference, so the pointer stays usable until a Push
// lands there or the array is replaced or freed.
RValue* CDS_Stack::Pop()
{
    if (m_count == 0) return nullptr;
    --m_count;
    return &m_items[m_count];
}

RValue* CDS_Stack::Top() { return m_count == 0 ? nullptr : &m_items[m_count - 1]; }

void CDS_Stack::Clear()
{
    // Popped values still hold their references: release every slot.
    DsSlots_Free(m_items, m_capacity);
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
}

void CDS_Stack::Assign(const CDS_Stack* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    m_items = DsSlots_Grow(m_items, m_capacity, source->m_capacity);
    // A smaller source must not lower the recorded size, because Clear hands it to DsSlots_Free to
    // release the slots: 32 here and 16 in the source stays 32.
    m_capacity = std::max(m_capacity, source->m_capacity);
    // Runs to the capacity, so values the source has popped come along; the count copied
    // afterwards decides which slots are live.
    for (int32_t i = 0; i < source->m_capacity; ++i) DsValue_Assign(&m_items[i], &source->m_items[i]);
    m_count = source->m_count;
}

void CDS_Stack::Mark(DsValueVisitor visit, void* context)
{
    for (int32_t i = 0; i < m_count; ++i) visit(&m_items[i], context);
}

char* CDS_Stack::WriteText() const
{
    CStream stream;
    stream.WriteInt32(STACK_TAG);
    stream.WriteInt32(m_count);
    // Bottom first, the order in which ReadText refills from slot 0.
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&stream, &m_items[i]);
    return Ds_FinishText(&stream);
}

bool CDS_Stack::ReadText(const char* text, bool legacy)
{
    CStream stream;
    if (!Ds_DecodeText(&stream, text, STACK_TAG, STACK_TAG_OLDER)) return false;
    const int32_t tag = stream.ReadInt32();
    // The legacy flag wins over the tag, which only tells the two later forms apart.
    const DsValueForm form = legacy ? DS_FORM_OLDEST : tag == STACK_TAG_OLDER ? DS_FORM_OLDER : DS_FORM_CURRENT;
    int32_t count = 0;
    if (!Ds_ReadCount(&stream, DS_MIN_VALUE_BYTES, &count)) return false;
    RValue* items = count > 0 ? DsSlots_Grow(nullptr, 0, count) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadValue(&items[i], &stream, form)) {
            DsSlots_Free(items, count);
            return false;
        }
    }
    // The old contents go only once the whole record has been read. Capacity then equals count, so
    // the next Push grows the array.
    Clear();
    m_items = items;
    m_count = count;
    m_capacity = count;
    return true;
}
