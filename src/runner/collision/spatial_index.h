// RTree: the R-tree of instance bounding boxes that the collision pass and
// the collision queries search in fast-collision mode. Integer rectangles
// (inclusive), float areas, at most 6 and at least 2 branches a node, the
// quadratic split. Nodes come from pooled blocks of 1024 that are freed
// only with the tree. The split and tie rules are fixed: they decide the
// order in which a search finds instances, and so the order of events.
#pragma once

#include <cstdint>

struct CInstance;

struct RTreeRect {
    int32_t min_x, min_y, max_x, max_y;
};

constexpr int kRTreeMaxBranches = 6;
constexpr int kRTreeMinBranches = 2;
constexpr int kRTreeBlockNodes = 1024;

struct RTreeNode;

struct RTreeBranch {
    RTreeRect rect;
    RTreeNode* child;    // inner nodes
    CInstance* data;     // leaves
};

struct RTreeNode {
    int32_t count;
    int32_t level;  // 0 leaf, -1 free
    RTreeBranch branch[kRTreeMaxBranches];
    RTreeNode* next_free;
};

// The search callback: false ends the search.
using RTreeVisit = bool (*)(CInstance* found, void* context);

class RTree {
public:
    RTree();
    ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const RTreeRect& rect, CInstance* data);
    // True when found and removed; `whole_tree` retries a miss under the
    // root's cover.
    bool Remove(const RTreeRect& rect, CInstance* data, bool whole_tree);
    // Number of entries whose rectangle touches or overlaps [min, max].
    int Search(const int32_t min[2], const int32_t max[2], RTreeVisit visit, void* context) const;

    const RTreeNode* Root() const { return root_; }
    // Nodes handed out and not yet returned (tests and statistics).
    int NodesInUse() const { return in_use_; }  // [for tests]

private:
    RTreeNode* AllocNode(int level);
    void FreeNode(RTreeNode* node);
    bool InsertRec(const RTreeBranch& branch, RTreeNode* node, RTreeNode** new_node, int level);
    void InsertAtLevel(const RTreeBranch& branch, int level);
    bool AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** new_node);
    void SplitNode(RTreeNode* node, const RTreeBranch& branch, RTreeNode** new_node);
    bool RemoveRec(const RTreeRect& rect, CInstance* data, RTreeNode* node, RTreeNode** reinsert);

    RTreeNode** blocks_ = nullptr;
    int block_count_ = 0;
    int next_fresh_ = kRTreeBlockNodes;  // in the last block
    RTreeNode* free_ = nullptr;
    RTreeNode* root_ = nullptr;
    int in_use_ = 0;
};

// Helpers shared with the collision pass and its tests.
float RTree_Area(const RTreeRect& r);
RTreeRect RTree_Combine(const RTreeRect& a, const RTreeRect& b);
RTreeRect RTree_NodeCover(const RTreeNode* node);
bool RTree_Overlap(const RTreeRect& a, const RTreeRect& b);
