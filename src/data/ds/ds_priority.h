// CDS_Priority: unordered values each paired with a priority (any kind,
// compared with RValue_Compare and DsEpsilon). Minimum and maximum are the
// lowest slot among the smallest / largest priorities, kept in tournament
// trees over the slots so that draining a queue is n log n; removal moves the
// last element into the hole.
#pragma once

#include <cstdint>
#include <vector>

#include "data/ds/ds_value.h"

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    const RValue* FindPriority(const RValue* value) const;
    RValue* FindMin();
    RValue* FindMax();
    void DeleteValue(const RValue* value);
    // out becomes a copy of the removed value, or real 0 when empty.
    void DeleteMin(RValue* out);
    void DeleteMax(RValue* out);
    int32_t Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    // Value of slot index (debugger); null outside the count.
    RValue* ValueAt(int32_t index) { return index >= 0 && index < m_count ? &m_values[index] : nullptr; }
    const RValue* PriorityAt(int32_t index) const { return index >= 0 && index < m_count ? &m_priorities[index] : nullptr; }

    void Clear();
    void Assign(const CDS_Priority* source);
    void Mark(DsValueVisitor visit, void* context);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

private:
    int32_t FindValue(const RValue* value) const;
    int32_t Extreme(bool largest) const;
    void RemoveAt(int32_t index);
    void Reserve(int32_t capacity);
    int32_t Winner(int32_t left, int32_t right, bool largest) const;
    void BuildTrees() const;
    void UpdateSlot(int32_t slot);

    int32_t m_count = 0;
    int32_t m_capacity = 0;  // of both arrays
    RValue* m_values = nullptr;
    RValue* m_priorities = nullptr;
    // Node n of each tree holds the winning slot of its range (-1: none);
    // leaves start at m_leaves. Built on the first query, rebuilt when the
    // slots outgrow it or the precision changed.
    mutable std::vector<int32_t> m_smallest, m_largest;
    mutable int32_t m_leaves = 0;
    mutable double m_treeEpsilon = 0;
    mutable bool m_treesValid = false;
};
