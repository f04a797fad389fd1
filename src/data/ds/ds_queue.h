// CDS_Queue: first in, first out, over a slot array that is compacted now
// and then (not a ring). The values are slots head .. tail - 1; slots before
// the head keep taken values until overwritten or compacted.
#pragma once

#include <cstdint>

#include "data/ds/ds_value.h"

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // The slot of the former head (still valid after a compaction); null when empty.
    RValue* Dequeue();
    RValue* Head();  // next out
    RValue* Tail();  // last in
    int32_t Size() const { return m_tail - m_head; }
    bool IsEmpty() const { return m_head == m_tail; }
    int32_t HeadIndex() const { return m_head; }  // [for tests]
    int32_t TailIndex() const { return m_tail; }  // [for tests]
    int32_t SlotCount() const { return m_slotCount; }
    // The value at position from the head (debugger); null outside the size.
    RValue* At(int32_t position) { return position >= 0 && position < Size() ? &m_items[m_head + position] : nullptr; }

    void Clear();
    void Assign(const CDS_Queue* source);
    void Mark(DsValueVisitor visit, void* context);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

private:
    void Reserve(int64_t slots);

    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_slotCount = 0;
    int32_t m_blockSlots = 0;  // slots of the block, which a clear keeps
    RValue* m_items = nullptr;
};
