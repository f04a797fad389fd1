// Queue storage with its compaction, and its text record.
#include "data/ds/ds_queue.h"

#include <algorithm>

#include "core/streams/byte_stream.h"
#include "core/memory/memory.h"

namespace {
constexpr int32_t QUEUE_TAG = 202;
constexpr int32_t QUEUE_TAG_OLDER = 201;
}  // namespace

// Only ever grows the block. m_blockSlots is what is allocated and m_slotCount the part handed to
// the queue; Clear zeroes only the second, so refilling a cleared queue comes through here again
// and returns at once while the old block is large enough.
void CDS_Queue::Reserve(int64_t slots)
{
    if (slots <= m_blockSlots) return;
    m_items = DsSlots_Grow(m_items, m_blockSlots, slots);
    m_blockSlots = static_cast<int32_t>(slots);
}

CDS_Queue::~CDS_Queue()
{
    DsSlots_Free(m_items, m_blockSlots);
}

void CDS_Queue::Enqueue(const RValue* value)
{
    if (m_tail >= m_slotCount) {
        // The value may point into m_items, which Reserve can replace, so it is copied out before
        // the block grows.
        RValue copy = RValue_MakeUndefined();
        DsValue_Assign(&copy, value);
        Reserve(int64_t{m_tail} + 16);
        m_slotCount = m_tail + 16;
        DsValue_Assign(&m_items[m_tail], &copy);
        DsValue_Release(&copy);
    } else {
        DsValue_Assign(&m_items[m_tail], value);
    }
    ++m_tail;
}

RValue* CDS_Queue::Dequeue()
{
    if (m_head == m_tail) return nullptr;
    RValue* taken = &m_items[m_head];
    ++m_head;
    // Compaction waits until the head is past 16 and past half the tail, so fewer values are
    // copied than were taken. With tail 40, the dequeue that brings head to 21 copies slots 21 to
    // 39 onto 0 to 18 and sets tail to 19; the taken slot 20 is untouched, but later enqueues will
    // overwrite it.
    if (m_head > 16 && m_head > m_tail / 2) {
        // The taken slot lies at or past the new tail, so it survives.
        const int32_t size = m_tail - m_head;
        for (int32_t i = 0; i < size; ++i) DsValue_Assign(&m_items[i], &m_items[m_head + i]);
        m_tail = size;
        m_head = 0;
    }
    return taken;
}

RValue* CDS_Queue::Head() { return m_head == m_tail ? nullptr : &m_items[m_head]; }
RValue* CDS_Queue::Tail() { return m_head == m_tail ? nullptr : &m_items[m_tail - 1]; }

void CDS_Queue::Clear()
{
    // The block stays; released slots read as real 0 again.
    for (int32_t i = 0; i < m_blockSlots; ++i) {
        DsValue_Release(&m_items[i]);
        m_items[i] = RValue_MakeReal(0.0);
    }
    m_head = 0;
    m_tail = 0;
    m_slotCount = 0;
}

void CDS_Queue::Assign(const CDS_Queue* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    Reserve(source->m_slotCount);
    // Taken and unused slots are copied too, which lets the source's head and tail serve here
    // unchanged as indexes.
    for (int32_t i = 0; i < source->m_slotCount; ++i) DsValue_Assign(&m_items[i], &source->m_items[i]);
    m_slotCount = source->m_slotCount;
    m_head = source->m_head;
    m_tail = source->m_tail;
}

void CDS_Queue::Mark(DsValueVisitor visit, void* context)
{
    for (int32_t i = 0; i < m_slotCount; ++i) visit(&m_items[i], context);
}

char* CDS_Queue::WriteText() const
{
    CStream stream;
    stream.WriteInt32(QUEUE_TAG);
    stream.WriteInt32(m_tail);
    stream.WriteInt32(m_head);
    stream.WriteInt32(m_slotCount);
    for (int32_t i = 0; i < m_slotCount; ++i) WriteValue(&stream, &m_items[i]);
    return Ds_FinishText(&stream);
}

bool CDS_Queue::ReadText(const char* text, bool legacy)
{
    CStream stream;
    if (!Ds_DecodeText(&stream, text, QUEUE_TAG, QUEUE_TAG_OLDER)) return false;
    const int32_t tag = stream.ReadInt32();
    const DsValueForm form = legacy ? DS_FORM_OLDEST : tag == QUEUE_TAG_OLDER ? DS_FORM_OLDER : DS_FORM_CURRENT;
    const int32_t tail = stream.ReadInt32();
    const int32_t head = stream.ReadInt32();
    int32_t slots = 0;
    if (!Ds_ReadCount(&stream, DS_MIN_VALUE_BYTES, &slots)) return false;
    // Equal limits are valid: head == tail is an empty queue, and tail == slots a full one whose
    // next Enqueue grows.
    if (head < 0 || head > tail || tail > slots) return false;
    RValue* items = slots > 0 ? DsSlots_Grow(nullptr, 0, slots) : nullptr;
    for (int32_t i = 0; i < slots; ++i) {
        if (!ReadValue(&items[i], &stream, form)) {
            DsSlots_Free(items, slots);
            return false;
        }
    }
    // Reached only after every value has been read, so a failed read leaves the queue as it was.
    DsSlots_Free(m_items, m_blockSlots);
    m_items = items;
    m_slotCount = slots;
    m_blockSlots = slots;
    m_head = head;
    m_tail = tail;
    return true;
}
