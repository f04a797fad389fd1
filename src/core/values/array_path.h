// The arrays a walk of nested values is inside, outermost first, for the
// writers that walk values on the machine stack: before going into an array
// a walker asks whether it may (not past its depth, and not into an array
// already on the path, which would be an array inside itself).
#pragma once

#include "core/values/rvalue_array.h"

template <int Depth>
class ArrayPath {
public:
    bool MayEnter(const RValueArray* record) const
    {
        if (length_ == Depth) return false;
        for (int i = 0; i < length_; ++i) {
            if (records_[i] == record) return false;
        }
        return true;
    }
    void Enter(const RValueArray* record) { records_[length_++] = record; }
    void Leave() { --length_; }

private:
    const RValueArray* records_[Depth] = {};
    int length_ = 0;
};
