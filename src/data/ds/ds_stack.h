// CDS_Stack: last in, first out, over a growable array of owned values
// (slot 0 is the bottom). A popped value stays in its slot until a push
// overwrites it, so the caller can copy it.
#pragma once

#include <cstdint>

#include "data/ds/ds_value.h"

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    RValue* Pop();  // null when empty
    RValue* Top();  // null when empty
    int32_t Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    int32_t Capacity() const { return m_capacity; }
    // Slot at index from the bottom (debugger); null outside the count.
    RValue* Slot(int32_t index) { return index >= 0 && index < m_count ? &m_items[index] : nullptr; }

    void Clear();
    void Assign(const CDS_Stack* source);
    void Mark(DsValueVisitor visit, void* context);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
};
