// A walk along a trail visits exactly what the plain link walk visits, also
// when the visit changes the list, walks it again inside, or resets the
// trails; each case runs on two lists built alike, one walked along the links
// and one along its trail (warm and cold).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runner/instances/linked_list.h"
#include "runner/instances/walk_trail.h"

namespace {

constexpr int kCount = 8;

struct Crowd {
    int items[kCount + 4] = {};
    SLinkedList<int> list;
    std::vector<int> seen;

    Crowd()
    {
        for (int k = 0; k < kCount + 4; ++k) items[k] = k;
        for (int k = 0; k < kCount; ++k) list.Append(&items[k]);
    }
};

// What a visit of item `value` does to the crowd it was met in; `again`
// walks the list once more the same way as the outer walk.
using Change = std::function<void(Crowd&, int value, const std::function<void()>& again)>;

void PlainWalk(Crowd& c, const Change& change)
{
    for (auto* node = c.list.head; node != nullptr;) {
        int* item = node->item;
        node = node->next;
        c.seen.push_back(*item);
        change(c, *item, [&] { PlainWalk(c, [](Crowd&, int, const std::function<void()>&) {}); });
    }
}

void TrailedWalk(Crowd& c, WalkTrail& trail, const Change& change)
{
    Walk_List(c.list, trail, 0, 0, [&](int* item) {
        c.seen.push_back(*item);
        change(c, *item, [&] { TrailedWalk(c, trail, [](Crowd&, int, const std::function<void()>&) {}); });
    });
}

struct Case {
    const char* name;
    Change change;
};

TEST(WalkTrail, VisitsWhatTheLinkWalkVisitsWhateverTheVisitsChange)
{
    const Case cases[] = {
        {"nothing", [](Crowd&, int, const std::function<void()>&) {}},
        {"append at the third",
         [](Crowd& c, int v, const std::function<void()>&) {
             if (v == 2) c.list.Append(&c.items[kCount]);
         }},
        {"unlink the one met",
         [](Crowd& c, int v, const std::function<void()>&) {
             if (v == 3) c.list.Remove(&c.items[3]);
         }},
        {"unlink two further on",
         [](Crowd& c, int v, const std::function<void()>&) {
             if (v == 1) c.list.Remove(&c.items[3]);
         }},
        {"unlink the first, append two",
         [](Crowd& c, int v, const std::function<void()>&) {
             if (v != 4) return;
             c.list.Remove(&c.items[0]);
             c.list.Append(&c.items[kCount + 1]);
             c.list.Append(&c.items[kCount + 2]);
         }},
        {"walk again inside",
         [](Crowd&, int v, const std::function<void()>& again) {
             if (v == 1) again();
         }},
        {"walk again inside after an append",
         [](Crowd& c, int v, const std::function<void()>& again) {
             if (v != 5) return;
             c.list.Append(&c.items[kCount + 3]);
             again();
         }},
        {"reset the trails", [](Crowd&, int v, const std::function<void()>&) {
             if (v == 2) Walk_ResetTrails();
         }},
    };
    for (const Case& test : cases) {
        for (bool warm : {false, true}) {
            Walk_ResetTrails();
            WalkTrail& trail = Walk_ObjectTrail(0);
            Crowd plain, trailed;
            if (warm) {
                TrailedWalk(trailed, trail, [](Crowd&, int, const std::function<void()>&) {});
                trailed.seen.clear();
            }
            PlainWalk(plain, test.change);
            TrailedWalk(trailed, trail, test.change);
            EXPECT_EQ(trailed.seen, plain.seen) << test.name << (warm ? " (warm trail)" : " (cold trail)");
            // The next walk, now with whatever trail the changed walk left.
            plain.seen.clear();
            trailed.seen.clear();
            PlainWalk(plain, [](Crowd&, int, const std::function<void()>&) {});
            TrailedWalk(trailed, trail, [](Crowd&, int, const std::function<void()>&) {});
            EXPECT_EQ(trailed.seen, plain.seen) << test.name << ", the walk after";
        }
    }
    Walk_ResetTrails();
}

}  // namespace
