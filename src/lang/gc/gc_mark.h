// The marking of a collection pass: a bit per object-table entry, an
// explicit stack of objects still to trace (kept between passes), and a
// per-pass visit set of engine arrays so an array holding itself ends.
#pragma once

#include <cstdint>
#include <vector>

#include "lang/gc/gc.h"

struct GCMarker {
    uint32_t number = 0;     // the pass's collection number
    int32_t capacity = 0;    // table entries the bits cover
    std::vector<uint32_t> bits;

    bool IsMarked(int32_t index) const
    {
        return index >= 0 && index < capacity && (bits[static_cast<size_t>(index) >> 5] >> (index & 31) & 1u) != 0;
    }
};

// Starts a marking over the table as it stands with a new collection number.
void GCMark_Begin(GCMarker* marker);
// Marks the object layer's own roots and every registered root source.
void GCMark_Roots(GCMarker* marker);
// Sets the bits past the last entry, so they count as marked.
void GCMark_SealSpareBits(GCMarker* marker);
// The first-mark switch (set at load): the first mark ignores the age test.
void GCMark_SetFirstMark(bool on);
