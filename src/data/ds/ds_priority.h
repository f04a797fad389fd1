// CDS_Priority: unordered values each paired with a priority (any kind,
// compared with RValue_Compare and DsEpsilon). Minimum and maximum are what a
// scan from slot 0 keeps: it moves to a slot only when its priority compares
// less (greater) than the best so far. Removal moves the last element into
// the hole.
//
// Tournament trees over the slots answer in log n while the comparison orders
// the priorities as a sort would: then the scan's answer is the trees'. That
// holds unless two distinct reals lie within the precision of each other
// ("equal" is then not transitive: 0, 1.2, 2.4 at precision 1), an integer
// lies within it of another number in single precision (as a real and an
// integer compare), or a priority is of a kind compared without a
// consistent order (NaN, undefined, a 64-bit integer, an array, a pointer,
// bools or integers beside strings, bools beside integers). While one of
// those is in the queue, each query is the scan itself, linear in the count;
// draining n such elements costs n^2 / 2 comparisons. Adding, changing and
// removing keep the sorted numbers in log n.
#pragma once

#include <cstdint>
#include <map>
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
    int32_t Scan(bool largest) const;
    int32_t Winner(int32_t left, int32_t right, bool largest) const;
    void BuildTrees() const;
    void UpdateSlot(int32_t slot);
    // Counts the priority in (delta 1) or out (-1) of the order check.
    void Track(const RValue* priority, int delta) const;
    void CountClosePairs() const;
    bool TreesOrderAll() const;

    int32_t m_count = 0;
    int32_t m_capacity = 0;  // of both arrays
    RValue* m_values = nullptr;
    RValue* m_priorities = nullptr;
    // Node n of each tree holds the winning slot of its range (-1: none),
    // compared at m_treeEpsilon; leaves start at m_leaves. Built on the first
    // query, rebuilt when the slots outgrow it or the precision changed.
    mutable std::vector<int32_t> m_smallest, m_largest;
    mutable int32_t m_leaves = 0;
    mutable double m_treeEpsilon = 0;
    mutable bool m_treesValid = false;
    // Kept apart from the trees, so that neither a rebuild nor a change of
    // precision makes it again (a game that sets the precision between its
    // queries): each distinct real priority (bools by their number) with its
    // count, the priorities of other kinds, and how many neighbours among
    // the reals compare equal at m_treeEpsilon (counted again, along the
    // map, when that changes). Made afresh after a copy or a read.
    mutable std::map<double, int32_t> m_reals;
    mutable int32_t m_closePairs = 0, m_closeFloats = 0;  // the second in single precision
    mutable int32_t m_bools = 0, m_strings = 0, m_integers = 0, m_unordered = 0;
    mutable bool m_tracked = true;
};
