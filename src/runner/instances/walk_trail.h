// Walks over many instances wait on memory: each step reads its next link
// from the node or instance just fetched, so the misses come one after the
// other. A trail keeps the order the last walk over the same list met its
// nodes, so a walk can fetch several nodes ahead while it handles the
// current one. A trail is only a hint: walks still follow the links, a
// trail entry is never read through (it may name freed memory), and entries
// that no longer match are rewritten as the walk passes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/instances/instance.h"
#include "runner/instances/linked_list.h"

// Where the fields walks read start in an instance (the first of the lines
// the instance keeps them on; no virtual bases, so the offset is fixed).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t WALK_FIELDS_AT = offsetof(CInstance, destroyed);
constexpr size_t WALK_ALARMS_AT = offsetof(CInstance, alarm);
static_assert(WALK_FIELDS_AT % 64 == 0 && alignof(CInstance) == 64, "the walked fields start a cache line");
static_assert(offsetof(CInstance, sprite_index) + 4 <= WALK_FIELDS_AT + 64, "the passes read one line");
static_assert(offsetof(CInstance, timeline_running) < WALK_FIELDS_AT + 128, "the update reads two lines");
#pragma GCC diagnostic pop

struct WalkTrail {
    struct Entry {
        const void* node;
        const void* item;  // what the node holds (the node itself for instances)
    };
    std::vector<Entry> entries;
    // The version of the linked list the entries are a full copy of (0: none).
    uint64_t version = 0;
    // Counts the resets and the walks that began to record, so a recording
    // walk knows whether anyone else wrote the entries meanwhile.
    uint64_t rewrites = 0;
};

// The trail of the current room's instance list.
WalkTrail& Walk_RoomTrail();
// The trail of one object's own instance list.
WalkTrail& Walk_ObjectTrail(int32_t object_index);
// Forgets every trail.
void Walk_ResetTrails();
// Appends an entry to a trail (out of line: trails grow only while new).
void Walk_Append(WalkTrail& trail, const void* node, const void* item);

// One walk along a trail. Visit(node, item) before handling each node
// records it and fetches the entry `ahead` places further on; End() after
// the walk trims the trail to the nodes met.
class TrailWalk {
public:
    static constexpr size_t kAhead = 16;

    // `at` is the byte offset into an item of the first field the walk
    // reads, `second` of one more it reads (the same: none); walks that
    // spend longer on each item fetch further ahead.
    TrailWalk(WalkTrail& trail, size_t at, size_t second, size_t ahead = kAhead)
        : trail_(trail), at_field_(at), second_(second), ahead_(ahead)
    {
    }

    [[gnu::always_inline]] void Visit(const void* node, const void* item)
    {
        std::vector<WalkTrail::Entry>& entries = trail_.entries;
        if (at_ < entries.size()) {
            WalkTrail::Entry& e = entries[at_];
            if (e.node != node || e.item != item) e = {node, item};
        } else {
            Walk_Append(trail_, node, item);
        }
        ++at_;
        const size_t ahead = at_ + ahead_ - 1;
        if (ahead < entries.size()) {
            const WalkTrail::Entry& e = entries[ahead];
            const char* bytes = static_cast<const char*>(e.item);
            if (e.node != e.item) __builtin_prefetch(e.node);
            __builtin_prefetch(bytes + at_field_);
            if (second_ != at_field_) __builtin_prefetch(bytes + second_);
        }
    }

    void End()
    {
        if (at_ < trail_.entries.size()) trail_.entries.resize(at_);
    }

private:
    WalkTrail& trail_;
    size_t at_ = 0;
    size_t at_field_, second_, ahead_;
};

// A TrailWalk along a list of instances linked through themselves (each
// node its own item), for walks that do little per instance: the trail's
// entries are kept at hand between visits, so the walk must Sync() after
// anything that may run game code (which may reset the trails). `At` and
// `Second` are as for TrailWalk.
template <size_t At, size_t Second>
class InstanceTrailWalk {
public:
    explicit InstanceTrailWalk(WalkTrail& trail) : trail_(trail) { Sync(); }

    [[gnu::always_inline]] void Visit(const CInstance* instance)
    {
        if (at_ < end_) {
            // Only instance walks write this trail, node and item alike.
            if (at_->node != instance) *at_ = {instance, instance};
            ++at_;
        } else {
            Walk_Append(trail_, instance, instance);
            Sync();
            at_ = end_;
        }
        if (at_ < fetch_end_) {
            const char* bytes = static_cast<const char*>(at_[TrailWalk::kAhead - 1].item);
            __builtin_prefetch(bytes + At);
            if constexpr (Second != At) __builtin_prefetch(bytes + Second);
        }
    }

    // Takes the trail afresh, keeping the place (or its end, when it is
    // shorter now).
    void Sync()
    {
        const size_t met = size_t(at_ - entries_), size = trail_.entries.size();
        entries_ = trail_.entries.data();
        end_ = entries_ + size;
        at_ = entries_ + (met < size ? met : size);
        fetch_end_ = size >= TrailWalk::kAhead ? end_ - (TrailWalk::kAhead - 1) : entries_;
    }

    void End()
    {
        const size_t met = size_t(at_ - entries_);
        if (met < trail_.entries.size()) trail_.entries.resize(met);
    }

private:
    WalkTrail& trail_;
    WalkTrail::Entry* entries_ = nullptr;
    WalkTrail::Entry* end_ = nullptr;
    WalkTrail::Entry* at_ = nullptr;         // the next entry to meet
    WalkTrail::Entry* fetch_end_ = nullptr;  // from here on no entry kAhead - 1 further to fetch
};

// Calls fn(item) for each node of the list in order, exactly as
//   for (node = list.head; node != nullptr;) { item = node->item; node = node->next; fn(item); }
// (the next node taken before fn runs). While the trail is a full copy of
// the list as it stands, the items and next nodes come from the trail and the
// nodes are not read; once fn changes any list of the type (or the trail is
// reset or recorded again) the walk goes on along the links from the node it
// took. The list itself is not read after fn runs: fn may delete its owner.
// Otherwise the walk follows the links and records the trail, which becomes
// a copy when no list changed meanwhile. `at` and `second` are as for
// TrailWalk.
template <typename T, typename Fn>
void Walk_List(const SLinkedList<T>& list, WalkTrail& trail, size_t at, size_t second, Fn&& fn)
{
    using Node = typename SLinkedList<T>::Node;
    const uint64_t version = list.version, changes = SLinkedList<T>::Changes();
    const Node* node = list.head;
    if (version != 0 && trail.version == version && trail.entries.size() == size_t(list.count)) {
        // Every rewrite or reset of the trail counts itself first, so while
        // the count stands the entries neither moved nor changed; both
        // counts only grow, so one sum stands for both.
        const size_t count = trail.entries.size();
        const uint64_t settled = changes + trail.rewrites;
        const WalkTrail::Entry* e = trail.entries.data();
        const WalkTrail::Entry* const last = count > 0 ? e + (count - 1) : e;
        const WalkTrail::Entry* const fetch_end = count > TrailWalk::kAhead ? e + (count - TrailWalk::kAhead) : e;
        for (; node != nullptr; ++e) {
            if (e < fetch_end) {
                const char* bytes = static_cast<const char*>(e[TrailWalk::kAhead].item);
                __builtin_prefetch(bytes + at);
                if (second != at) __builtin_prefetch(bytes + second);
            }
            T* item = const_cast<T*>(static_cast<const T*>(e->item));
            if (e == last) {
                node = nullptr;
                fn(item);
                break;
            }
            node = static_cast<const Node*>(e[1].node);
            fn(item);
            if (SLinkedList<T>::Changes() + trail.rewrites != settled) break;
        }
        while (node != nullptr) {
            T* item = node->item;
            node = node->next;
            fn(item);
        }
        return;
    }
    trail.version = 0;  // not a copy while it is rewritten
    const uint64_t rewrite = ++trail.rewrites;
    TrailWalk walk(trail, at, second);
    while (node != nullptr) {
        walk.Visit(node, node->item);
        T* item = node->item;
        node = node->next;
        fn(item);
    }
    walk.End();
    // A nested walk or a reset meanwhile leaves entries this walk did not
    // write, even where a nested walk claimed the trail.
    trail.version = SLinkedList<T>::Changes() == changes && trail.rewrites == rewrite ? version : 0;
}

