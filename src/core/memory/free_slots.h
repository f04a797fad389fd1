// The free slots of a handle table, lowest first. A table that hands out its
// lowest free slot finds it here in logarithmic time instead of scanning
// from slot 0 on every new handle (a game making a hundred thousand handles
// would otherwise look at five billion slots). The table says each time a
// slot becomes free; a slot said twice, or filled again by other means
// meanwhile, is passed over, since the table checks each candidate. Slots
// from End() on were never handed out.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

class FreeSlots {
public:
    void Add(int64_t slot) { freed_.push(slot); }

    // The lowest free slot: the lowest one said free that isFree(slot) still
    // answers true for, else End(). Nothing is handed out: a caller that
    // fills the slot says so with Use (a filled slot said free is passed over
    // by the next call).
    template <typename IsFree>
    int64_t Lowest(IsFree isFree)
    {
        while (!freed_.empty()) {
            const int64_t slot = freed_.top();
            if (slot < end_ && isFree(slot)) return slot;
            freed_.pop();
        }
        return end_;
    }
    void Use(int64_t slot)
    {
        if (slot >= end_) end_ = slot + 1;
    }
    // Lowest, handed out at once (the caller makes room for a slot at End()).
    template <typename IsFree>
    int64_t Take(IsFree isFree)
    {
        const int64_t slot = Lowest(isFree);
        if (slot < end_) freed_.pop();
        Use(slot);
        return slot;
    }

    int64_t End() const { return end_; }
    // Every slot free and none handed out.
    void Clear()
    {
        freed_ = {};
        end_ = 0;
    }

private:
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> freed_;
    int64_t end_ = 0;
};
