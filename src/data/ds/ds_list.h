// CDS_List: the script list, an ordered growable array of owned values
// addressed from 0. Marked elements (ListMark, MapMark) own nested
// structures that clearing or destroying the list destroys.
#pragma once

#include <cstdint>

#include "data/ds/ds_value.h"

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    int32_t Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    int32_t Capacity() const { return m_capacity; }
    // Null unless 0 <= position < size.
    RValue* GetElement(int32_t position);

    void Add(const RValue* value);
    // Before the element at position; position == size appends; others: nothing.
    void Insert(int32_t position, const RValue* value);
    // Lengthens the list when position >= size; negative: nothing. The out
    // value (optional) receives what the position held.
    void Set(int32_t position, const RValue* value, RValue* out = nullptr);
    void Replace(int32_t position, const RValue* value);
    // Removes the element; a nested structure it names stays alive.
    void Delete(int32_t position);
    int32_t FindIndex(const RValue* value) const;
    // n log n; equal elements keep their order ascending and are reversed
    // descending (as an insertion sort would leave them).
    void Sort(bool ascending);
    void Shuffle();
    // Removes every element, destroying the structures marked elements own.
    void Clear();
    // Becomes a copy of source, marks included (null: clear).
    void Assign(const CDS_List* source);
    void Mark(DsValueVisitor visit, void* context);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    // Set while Clear runs: a structure that owns this one through a cycle
    // must not destroy it again.
    bool BeingCleared() const { return m_clearing; }

private:
    void GrowTo(int64_t capacity);
    void Swap(CDS_List& other);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
    bool m_clearing = false;
};
