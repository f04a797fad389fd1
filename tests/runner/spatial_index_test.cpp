// The R-tree: same answers as a brute-force scan through inserts and
// removals, the split of a full root, and condensing after removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "runner/collision/spatial_index.h"

namespace {

CInstance* Tag(int k) { return reinterpret_cast<CInstance*>(uintptr_t(k + 1) * 16); }

bool Collect(CInstance* found, void* context)
{
    static_cast<std::vector<CInstance*>*>(context)->push_back(found);
    return true;
}

std::vector<CInstance*> Query(const RTree& tree, RTreeRect r)
{
    std::vector<CInstance*> found;
    int32_t lo[2] = {r.min_x, r.min_y}, hi[2] = {r.max_x, r.max_y};
    int n = tree.Search(lo, hi, Collect, &found);
    EXPECT_EQ(n, int(found.size()));
    std::sort(found.begin(), found.end());
    return found;
}

// Every node's branch rectangle covers its child, and the fill rules hold.
void CheckNode(const RTreeNode* node, bool is_root, int* entries)
{
    if (!is_root) {
        EXPECT_GE(node->count, kRTreeMinBranches);
    }
    EXPECT_LE(node->count, kRTreeMaxBranches);
    for (int i = 0; i < node->count; ++i) {
        if (node->level == 0) {
            ++*entries;
            continue;
        }
        const RTreeNode* child = node->branch[i].child;
        EXPECT_EQ(child->level, node->level - 1);
        RTreeRect cover = RTree_NodeCover(child);
        const RTreeRect& r = node->branch[i].rect;
        EXPECT_TRUE(r.min_x == cover.min_x && r.min_y == cover.min_y && r.max_x == cover.max_x &&
                    r.max_y == cover.max_y);
        CheckNode(child, false, entries);
    }
}

TEST(SpatialIndex, AnswersLikeBruteForceThroughInsertsAndRemovals)
{
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(range));
    };
    RTree tree;
    std::vector<RTreeRect> rects;
    std::vector<bool> present;
    for (int k = 0; k < 600; ++k) {
        int x = next(2000) - 500, y = next(2000) - 500;
        RTreeRect r{x, y, x + next(80), y + next(80)};
        rects.push_back(r);
        present.push_back(true);
        tree.Insert(r, Tag(k));
    }
    auto check = [&](const char* stage) {
        for (int q = 0; q < 150; ++q) {
            int x = next(2200) - 600, y = next(2200) - 600;
            RTreeRect box{x, y, x + next(300), y + next(300)};
            std::vector<CInstance*> expect;
            for (size_t k = 0; k < rects.size(); ++k)
                if (present[k] && RTree_Overlap(rects[k], box)) expect.push_back(Tag(int(k)));
            std::sort(expect.begin(), expect.end());
            ASSERT_EQ(Query(tree, box), expect) << stage << " query " << q;
        }
        int entries = 0;
        CheckNode(tree.Root(), true, &entries);
        EXPECT_EQ(entries, int(std::count(present.begin(), present.end(), true))) << stage;
    };
    check("after inserts");
    for (size_t k = 0; k < rects.size(); k += 2) {
        EXPECT_TRUE(tree.Remove(rects[k], Tag(int(k)), false));
        present[k] = false;
    }
    check("after removing half");
    // A miss under the given box is found over the whole tree only when asked.
    RTreeRect far{100000, 100000, 100001, 100001};
    EXPECT_FALSE(tree.Remove(far, Tag(1), false));
    EXPECT_TRUE(tree.Remove(far, Tag(1), true));
    present[1] = false;
    EXPECT_FALSE(tree.Remove(rects[1], Tag(1), true));  // gone: the tree is unchanged
    check("after whole-tree removal");
    for (size_t k = 3; k < rects.size(); k += 2) EXPECT_TRUE(tree.Remove(rects[k], Tag(int(k)), false));
    EXPECT_EQ(tree.Root()->count, 0);
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(tree.NodesInUse(), 1);
}

// Instances at 1e20 or scaled a billion times file boxes at the ends of
// int: their sides are taken whole (a 32-bit difference wrapped them to a
// negative area, which steered every insert), and the tree still answers
// as a scan does.
TEST(SpatialIndex, BoxesAcrossTheIntRangeHaveTheirWholeArea)
{
    const RTreeRect whole{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, band{INT32_MIN, 0, INT32_MAX, 2};
    EXPECT_FLOAT_EQ(RTree_Area(whole), 4294967295.0f * 4294967295.0f);
    EXPECT_FLOAT_EQ(RTree_Area(band), 4294967295.0f * 2.0f);
    RTree tree;
    std::vector<RTreeRect> rects;
    for (int k = 0; k < 40; ++k) {
        const RTreeRect r = k % 4 == 0 ? RTreeRect{INT32_MIN, 10 * k, INT32_MAX - k, 10 * k + 5}
                            : k % 4 == 1 ? RTreeRect{INT32_MAX - 20, INT32_MAX - 20, INT32_MAX, INT32_MAX}
                                         : RTreeRect{10 * k, 10 * k, 10 * k + 8, 10 * k + 8};
        rects.push_back(r);
        tree.Insert(r, Tag(k));
    }
    for (const RTreeRect& box : {RTreeRect{0, 0, 50, 50}, RTreeRect{INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX},
                                 RTreeRect{-100, 200, -90, 210}, whole}) {
        std::vector<CInstance*> expect;
        for (size_t k = 0; k < rects.size(); ++k)
            if (RTree_Overlap(rects[k], box)) expect.push_back(Tag(int(k)));
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(Query(tree, box), expect);
    }
}

TEST(SpatialIndex, SeventhEntrySplitsTheRootIntoTwoLeaves)
{
    RTree tree;
    for (int k = 0; k < 6; ++k) tree.Insert({k * 10, 0, k * 10 + 5, 5}, Tag(k));
    EXPECT_EQ(tree.Root()->level, 0);
    tree.Insert({70, 0, 75, 5}, Tag(6));
    const RTreeNode* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(root->branch[i].child->level, 0);
        EXPECT_GE(root->branch[i].child->count, 2);
    }
    EXPECT_EQ(root->branch[0].child->count + root->branch[1].child->count, 7);
    // The most wasteful pair seeds the groups: the two ends of the row,
    // the old node keeps the left end.
    std::set<CInstance*> left;
    for (int i = 0; i < root->branch[0].child->count; ++i) left.insert(root->branch[0].child->branch[i].data);
    EXPECT_TRUE(left.count(Tag(0)));
    EXPECT_FALSE(left.count(Tag(6)));
}

TEST(SpatialIndex, UnderfullLeafIsReinsertedAndSingleChildRootCollapses)
{
    RTree tree;
    for (int k = 0; k < 7; ++k) tree.Insert({k * 10, 0, k * 10 + 5, 5}, Tag(k));
    ASSERT_EQ(tree.Root()->level, 1);
    EXPECT_EQ(tree.NodesInUse(), 3);
    // Empty the smaller leaf down to one entry: it is reinserted and freed,
    // and the root with one child left gives way to it.
    const RTreeNode* small = tree.Root()->branch[0].child->count <= tree.Root()->branch[1].child->count
                                 ? tree.Root()->branch[0].child
                                 : tree.Root()->branch[1].child;
    std::vector<CInstance*> in_small;
    for (int i = 0; i < small->count; ++i) in_small.push_back(small->branch[i].data);
    for (size_t i = 0; i + 1 < in_small.size(); ++i) {
        int k = int(reinterpret_cast<uintptr_t>(in_small[i]) / 16 - 1);
        EXPECT_TRUE(tree.Remove({k * 10, 0, k * 10 + 5, 5}, in_small[i], false));
    }
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(tree.NodesInUse(), 1);
    EXPECT_EQ(Query(tree, {-100, -100, 1000, 100}).size(), 7 - (in_small.size() - 1));
}

TEST(SpatialIndex, TouchingEdgesAreFoundAndTheCallbackCanStop)
{
    RTree tree;
    tree.Insert({0, 0, 9, 9}, Tag(0));
    tree.Insert({20, 20, 29, 29}, Tag(1));
    EXPECT_EQ(Query(tree, {9, 9, 12, 12}).size(), 1u);
    EXPECT_EQ(Query(tree, {10, 10, 19, 19}).size(), 0u);
    EXPECT_EQ(Query(tree, {9, 9, 20, 20}).size(), 2u);
    int32_t lo[2] = {0, 0}, hi[2] = {100, 100};
    int visited = 0;
    int n = tree.Search(
        lo, hi, [](CInstance*, void* c) { return ++*static_cast<int*>(c) < 1; }, &visited);
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(n, 1);
}

}  // namespace
