// Guttman's R-tree with the quadratic split. Insert descends by least area
// growth (ties: smaller area, then the first branch); a full node splits
// into two groups seeded by the most wasteful pair; removal condenses the
// path and reinserts the entries of underfull nodes at their level.
#include "runner/collision/spatial_index.h"

#include <algorithm>

#include "core/memory/memory.h"

// Sides are max minus min without adding one, so a box one unit wide in coordinates (min equal to
// max) has area 0. Such boxes tie often, which is why the tie rules below matter.
float RTree_Area(const RTreeRect& r)
{
    // Sides in 64 bits: a box across the whole int range (an instance at
    // 1e20) has a side past int.
    return float(int64_t(r.max_x) - r.min_x) * float(int64_t(r.max_y) - r.min_y);
}

RTreeRect RTree_Combine(const RTreeRect& a, const RTreeRect& b)
{
    return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
            std::max(a.max_y, b.max_y)};
}

// Reads branch 0 before looking at count, so the node must hold at least one entry.
RTreeRect RTree_NodeCover(const RTreeNode* node)
{
    RTreeRect cover = node->branch[0].rect;
    for (int i = 1; i < node->count; ++i) cover = RTree_Combine(cover, node->branch[i].rect);
    return cover;
}

bool RTree_Overlap(const RTreeRect& a, const RTreeRect& b)
{
    return a.max_x >= b.min_x && b.max_x >= a.min_x && a.max_y >= b.min_y && b.max_y >= a.min_y;
}

// An empty leaf serves as the first root, so insert, remove and search never meet a null root.
RTree::RTree()
{
    root_ = AllocNode(0);
}

RTree::~RTree()
{
    for (int i = 0; i < block_count_; ++i) MM_FREE(blocks_[i]);
    MM_FREE(blocks_);
}

// Takes a returned node first, then the next unused one of the newest block. Only count, level and
// next_free are reset; old branches stay in place and must not be read past count.
RTreeNode* RTree::AllocNode(int level)
{
    RTreeNode* node = free_;
    if (node != nullptr) {
        free_ = node->next_free;
    } else {
        // next_fresh_ starts at the block size, so the very first call lands here too. Growing
        // blocks_ may move the table of block pointers but not the blocks, so node pointers held
        // elsewhere stay valid.
        if (next_fresh_ == kRTreeBlockNodes) {
            blocks_ = static_cast<RTreeNode**>(MM_REALLOC(blocks_, sizeof(RTreeNode*) * size_t(block_count_ + 1)));
            blocks_[block_count_++] =
                static_cast<RTreeNode*>(MM_ALLOC_CLEAR(sizeof(RTreeNode) * size_t(kRTreeBlockNodes)));
            next_fresh_ = 0;
        }
        node = &blocks_[block_count_ - 1][next_fresh_++];
    }
    node->count = 0;
    node->level = level;
    node->next_free = nullptr;
    ++in_use_;
    return node;
}

// Overwrites next_free with the free list link, so a caller walking a chain must read its next
// node before calling this.
void RTree::FreeNode(RTreeNode* node)
{
    node->level = -1;
    node->count = 0;
    node->next_free = free_;
    free_ = node;
    --in_use_;
}

namespace {

int PickBranch(const RTreeRect& rect, const RTreeNode* node)
{
    int best = 0;
    float best_increase = 0.0f, best_area = 0.0f;
    for (int i = 0; i < node->count; ++i) {
        float area = RTree_Area(node->branch[i].rect);
        float increase = RTree_Area(RTree_Combine(rect, node->branch[i].rect)) - area;
        // The first branch sets the starting values whatever its growth. With growths 4, 4 and
        // areas 10, 6 the second branch wins; with equal areas too, the earlier one stays.
        if (i == 0 || increase < best_increase) {
            best = i;
            best_increase = increase;
            best_area = area;
        } else if (increase == best_increase && area < best_area) {
            best = i;
            best_area = area;
        }
    }
    return best;
}

// The entries of a full node plus the one that did not fit: 6 + 1 = 7.
constexpr int kSplitTotal = kRTreeMaxBranches + 1;

// Working state of one split. The cover and area of a group mean something only once its count is
// above zero.
struct Partition {
    RTreeBranch branches[kSplitTotal];
    int group[kSplitTotal];  // -1 unplaced
    int count[2] = {0, 0};
    RTreeRect cover[2] = {};
    float area[2] = {0.0f, 0.0f};
};

void Classify(Partition& p, int index, int group)
{
    p.group[index] = group;
    // The first member replaces the cover instead of joining it, because the zeroed initial
    // rectangle would stretch the group to the origin.
    p.cover[group] = p.count[group] == 0 ? p.branches[index].rect : RTree_Combine(p.branches[index].rect, p.cover[group]);
    p.area[group] = RTree_Area(p.cover[group]);
    ++p.count[group];
}

void ChoosePartition(Partition& p)
{
    RTreeRect all = p.branches[0].rect;
    for (int i = 1; i < kSplitTotal; ++i) all = RTree_Combine(all, p.branches[i].rect);
    for (int i = 0; i < kSplitTotal; ++i) p.group[i] = -1;

    // Seeds: the pair that wastes the most area together.
    float areas[kSplitTotal];
    for (int i = 0; i < kSplitTotal; ++i) areas[i] = RTree_Area(p.branches[i].rect);
    // The waste of a pair cannot fall below minus the smaller area: two equal 10 by 10 boxes give
    // 100 - 100 - 100 = -100. Starting beneath that lets negative wastes compete, and the strict
    // comparison keeps the first of equal pairs.
    float worst = -RTree_Area(all) - 1.0f;
    int seed0 = 0, seed1 = 1;
    for (int i = 0; i < kSplitTotal - 1; ++i) {
        for (int j = i + 1; j < kSplitTotal; ++j) {
            float waste = RTree_Area(RTree_Combine(p.branches[i].rect, p.branches[j].rect)) - areas[i] - areas[j];
            if (waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
            }
        }
    }
    Classify(p, seed0, 0);
    Classify(p, seed1, 1);

    // 7 - 2 = 5: once a group holds five, the last two entries are owed to the other group so that
    // it reaches the minimum.
    const int limit = kSplitTotal - kRTreeMinBranches;
    while (p.count[0] + p.count[1] < kSplitTotal && p.count[0] < limit && p.count[1] < limit) {
        // The difference is made non-negative below, so -1 ensures that the first unplaced entry
        // is taken and chosen is a valid index.
        float biggest = -1.0f;
        int chosen = -1, better = 0;
        for (int i = 0; i < kSplitTotal; ++i) {
            if (p.group[i] != -1) continue;
            const RTreeRect& r = p.branches[i].rect;
            float growth0 = RTree_Area(RTree_Combine(r, p.cover[0])) - p.area[0];
            float growth1 = RTree_Area(RTree_Combine(r, p.cover[1])) - p.area[1];
            // Places the entry with the strongest preference first. Growths of 3 and 10 give a
            // difference of 7 in favour of group 0; equal growths also lean to group 0.
            float diff = growth1 - growth0;
            int group = 0;
            if (diff < 0.0f) {
                group = 1;
                diff = -diff;
            }
            if (diff > biggest) {
                biggest = diff;
                chosen = i;
                better = group;
            } else if (diff == biggest && p.count[group] < p.count[better]) {
                chosen = i;
                better = group;
            }
        }
        Classify(p, chosen, better);
    }
    if (p.count[0] + p.count[1] < kSplitTotal) {
        int loser = p.count[0] >= limit ? 1 : 0;
        for (int i = 0; i < kSplitTotal; ++i)
            if (p.group[i] == -1) Classify(p, i, loser);
    }
}

}  // namespace

// Group 0 stays in node and group 1 goes to the new sibling on the same level. The entries are
// copied out first because node is refilled in place. Covers held by the parent are stale
// afterwards, and InsertRec or InsertAtLevel rebuilds them.
void RTree::SplitNode(RTreeNode* node, const RTreeBranch& branch, RTreeNode** new_node)
{
    Partition p;
    for (int i = 0; i < kRTreeMaxBranches; ++i) p.branches[i] = node->branch[i];
    p.branches[kRTreeMaxBranches] = branch;
    int level = node->level;
    node->count = 0;
    ChoosePartition(p);
    *new_node = AllocNode(level);
    RTreeNode* targets[2] = {node, *new_node};
    for (int i = 0; i < kSplitTotal; ++i) {
        RTreeNode* t = targets[p.group[i]];
        t->branch[t->count++] = p.branches[i];
    }
}

// Writes *new_node only when it returns true.
bool RTree::AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** new_node)
{
    if (node->count < kRTreeMaxBranches) {
        node->branch[node->count++] = branch;
        return false;
    }
    SplitNode(node, branch, new_node);
    return true;
}

// True when `node` split; the sibling is in *new_node.
bool RTree::InsertRec(const RTreeBranch& branch, RTreeNode* node, RTreeNode** new_node, int level)
{
    // Descends until the node's level equals the target, so the same path places instances at
    // level 0 and whole subtrees higher up.
    if (node->level > level) {
        int index = PickBranch(branch.rect, node);
        RTreeNode* other = nullptr;
        RTreeBranch& chosen = node->branch[index];
        if (!InsertRec(branch, chosen.child, &other, level)) {
            chosen.rect = RTree_Combine(branch.rect, chosen.rect);
            return false;
        }
        // The split moved entries out of the child, so its cover is rebuilt and may shrink; merely
        // growing the old one would leave it too wide. The sibling then needs a place here, which
        // can split this node in turn.
        chosen.rect = RTree_NodeCover(chosen.child);
        RTreeBranch sibling{RTree_NodeCover(other), other, nullptr};
        return AddBranch(sibling, node, new_node);
    }
    return AddBranch(branch, node, new_node);
}

void RTree::InsertAtLevel(const RTreeBranch& branch, int level)
{
    RTreeNode* sibling = nullptr;
    if (!InsertRec(branch, root_, &sibling, level)) return;
    // The tree grows only at the top, which keeps all leaves at level 0.
    RTreeNode* new_root = AllocNode(root_->level + 1);
    new_root->branch[0] = {RTree_NodeCover(root_), root_, nullptr};
    new_root->branch[1] = {RTree_NodeCover(sibling), sibling, nullptr};
    new_root->count = 2;
    root_ = new_root;
}

void RTree::Insert(const RTreeRect& rect, CInstance* data)
{
    InsertAtLevel({rect, nullptr, data}, 0);
}

// True when found. Underfull children go on the reinsert chain (through
// next_free, which a node in use does not need).
bool RTree::RemoveRec(const RTreeRect& rect, CInstance* data, RTreeNode* node, RTreeNode** reinsert)
{
    // Tries each overlapping child until one reports success, since covers may overlap. The
    // rectangle only steers the descent; the leaf compares the data pointer alone.
    if (node->level > 0) {
        for (int i = 0; i < node->count; ++i) {
            if (!RTree_Overlap(rect, node->branch[i].rect)) continue;
            RTreeNode* child = node->branch[i].child;
            if (!RemoveRec(rect, data, child, reinsert)) continue;
            if (child->count >= kRTreeMinBranches) {
                node->branch[i].rect = RTree_NodeCover(child);
            } else {
                child->next_free = *reinsert;
                *reinsert = child;
                // The last branch fills the gap, which changes the order of later searches. The
                // loop ends right after, so the moved branch is not skipped.
                node->branch[i] = node->branch[--node->count];
            }
            return true;
        }
        return false;
    }
    for (int i = 0; i < node->count; ++i) {
        if (node->branch[i].data != data) continue;
        node->branch[i] = node->branch[--node->count];
        return true;
    }
    return false;
}

bool RTree::Remove(const RTreeRect& rect, CInstance* data, bool whole_tree)
{
    RTreeNode* reinsert = nullptr;
    bool found = RemoveRec(rect, data, root_, &reinsert);
    // The root's cover overlaps every branch, so this finds an entry even when the caller's
    // rectangle no longer matches the stored one.
    if (!found && whole_tree && root_->count > 0) found = RemoveRec(RTree_NodeCover(root_), data, root_, &reinsert);
    if (!found) return false;
    while (reinsert != nullptr) {
        RTreeNode* node = reinsert;
        reinsert = node->next_free;
        // Each entry returns to the level it came from, keeping subtrees at their height. The node
        // is freed only after its loop, since the inserts may allocate and could otherwise reuse
        // it while its branches are being read.
        for (int i = 0; i < node->count; ++i) InsertAtLevel(node->branch[i], node->level);
        FreeNode(node);
    }
    // Shortens the tree after the reinserts, so the root stood above each chained node's level
    // while they ran. An inner root with one child adds only a step to each search.
    if (root_->count == 1 && root_->level > 0) {
        RTreeNode* old = root_;
        root_ = old->branch[0].child;
        FreeNode(old);
    }
    return true;
}

namespace {

// False travels up through all callers and ends the walk. The visit runs in the middle of the
// branch loops, so it must not insert into or remove from this tree.
bool SearchRec(const RTreeNode* node, const RTreeRect& rect, int* found, RTreeVisit visit, void* context)
{
    for (int i = 0; i < node->count; ++i) {
        if (!RTree_Overlap(rect, node->branch[i].rect)) continue;
        if (node->level > 0) {
            if (!SearchRec(node->branch[i].child, rect, found, visit, context)) return false;
        } else {
            ++*found;
            if (visit != nullptr && !visit(node->branch[i].data, context)) return false;
        }
    }
    return true;
}

}  // namespace

// The count includes the entry whose visit ended the search; with a null visit the walk only
// counts.
int RTree::Search(const int32_t min[2], const int32_t max[2], RTreeVisit visit, void* context) const
{
    int found = 0;
    SearchRec(root_, {min[0], min[1], max[0], max[1]}, &found, visit, context);
    return found;
}
