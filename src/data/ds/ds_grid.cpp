// Grid storage, the cell operations, region and disk walks, statistics,
// searches, row sort, shuffle and the text record.
#include "data/ds/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/streams/byte_stream.h"
#include "core/system/console.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/memory/stable_merge.h"
#include "core/maths/random.h"

// Holds a grid's cells in one block, row after row, and runs every cell operation, statistic and
// search over it. Rectangle and disk calls first turn their arguments into a clamped Span; walk or
// walk_disk then visits it column by column and hands each cell to a callback, which may stop the
// walk by returning false. SetSize allocates and frees the block, and the constructor, destructor,
// Assign and Resize all go through it. Results go into a caller's value that must already be
// valid, because its old content is released first.
bool RuntimeChecksFlag = true;

namespace {

// WriteText always writes GRID_TAG, while ReadText takes either tag and uses the older one to
// choose how the values are decoded.
constexpr int32_t GRID_TAG = 602;
constexpr int32_t GRID_TAG_OLDER = 601;
// Counts bytes without the terminator, so the joining buffer is one byte longer.
constexpr size_t GRID_TEXT_LIMIT = 1023;

struct Span {
    int32_t x0, x1, y0, y1;  // inclusive; empty when x0 > x1 or y0 > y1
};

// The corners may come in any order. With width 10, x1 = 12 and x2 = 7 give columns 7 to 9, while
// 12 and 15 give 12 to 9, which counts as empty.
Span rectangle(int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return {std::max(0, std::min(x1, x2)), std::min(width - 1, std::max(x1, x2)), std::max(0, std::min(y1, y2)),
            std::min(height - 1, std::max(y1, y2))};
}

// Bounds clamped in double before the conversion, so huge or NaN radii stay defined.
int32_t clamp_bound(double v, int32_t low, int32_t high)
{
    // NaN fails every comparison, so the negated test sends it to low before the cast, which would
    // be undefined for it.
    if (!(v >= low)) return low;
    if (v > high) return high;
    return static_cast<int32_t>(v);
}

Span disk_span(int32_t width, int32_t height, double xm, double ym, double r)
{
    // Floor and ceil only make a bounding box; walk_disk does the exact distance test. With xm =
    // 4.5 and r = 2 the box spans columns 2 to 7, yet column 2 lies 2.5 away and is rejected
    // there.
    const double ax = std::floor(xm - r), bx = std::ceil(xm + r);
    const double ay = std::floor(ym - r), by = std::ceil(ym + r);
    // A NaN in the centre or radius ends here, as does a radius such as -2: around 5 it gives
    // bounds 7 and 3, which are reversed.
    if (!(ax <= bx) || !(ay <= by) || width <= 0 || height <= 0) return {0, -1, 0, -1};
    // The low bound may reach width and the high bound may fall to -1, so a disk wholly beside the
    // grid becomes empty instead of sticking to the edge column. With width 10, a disk at 20 of
    // radius 2 gives 10 to 9.
    return {clamp_bound(ax, 0, width), clamp_bound(bx, -1, width - 1), clamp_bound(ay, 0, height),
            clamp_bound(by, -1, height - 1)};
}

bool is_string(const RValue* v) { return v->kind == VALUE_STRING; }

void set_grid_real(RValue* out, double d)
{
    // The old content is released first; overwriting it directly would lose a reference to a
    // string held there.
    DsValue_Release(out);
    *out = RValue_MakeReal(d);
}

void concatenate(RValue* cell, const RValue* value)
{
    const char* a = RValue_GetStringText(cell);
    const char* b = RValue_GetStringText(value);
    // Joined in a local buffer because both texts may belong to the cell that RValue_SetString is
    // about to replace.
    char joined[GRID_TEXT_LIMIT + 1];
    const size_t la = std::min(a ? std::strlen(a) : 0, GRID_TEXT_LIMIT);
    // The second text gets only the room the first leaves: 1000 bytes followed by 100 keeps 23 of
    // the second.
    const size_t lb = std::min(b ? std::strlen(b) : 0, GRID_TEXT_LIMIT - la);
    if (la > 0) std::memcpy(joined, a, la);
    if (lb > 0) std::memcpy(joined + la, b, lb);
    joined[la + lb] = 0;
    RValue_SetString(cell, joined);
    cell->flags = 0;
}

// Number of a cell or value as an argument fetch (its errors name argument 1).
double number_of(const RValue* v) { return KXGetReal(v, 0); }

}  // namespace

// Kinds decide the result of an add: "ab" and "cd" give "abcd", while a string and a number in
// either order leave just the added value. Multiply leaves the cell alone when either side is a
// string. An unknown op does nothing.
void Grid_ApplyOp(RValue* cell, GridCellOp op, const RValue* value)
{
    switch (op) {
    case GRID_OP_SET: DsValue_Assign(cell, value); return;
    case GRID_OP_ADD:
        if (is_string(cell) && is_string(value)) {
            concatenate(cell, value);
        } else if (is_string(cell) || is_string(value)) {
            DsValue_Assign(cell, value);
        } else {
            // Both numbers are read before set_grid_real releases the cell, so value may be the
            // cell itself: 3 added to itself gives 6.
            const double v = number_of(value);
            set_grid_real(cell, number_of(cell) + v);
        }
        return;
    case GRID_OP_MULTIPLY:
        if (is_string(cell) || is_string(value)) return;
        {
            const double v = number_of(value);
            set_grid_real(cell, number_of(cell) * v);
        }
        return;
    default: return;
    }
}

CDS_Grid::CDS_Grid(int32_t width, int32_t height) { SetSize(width, height); }

CDS_Grid::~CDS_Grid() { SetSize(0, 0); }

void CDS_Grid::SetSize(int32_t width, int32_t height)
{
    // Must run before the sizes change, since CellCount works from the old width and height.
    DsSlots_Free(m_cells, static_cast<int32_t>(CellCount()));
    m_cells = nullptr;
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    const int64_t cells = CellCount();
    // With one side 0 there is no block, but the other side is kept: a 5 x 0 grid still reports
    // width 5.
    if (cells > 0) m_cells = DsSlots_Grow(nullptr, 0, cells);
}

void CDS_Grid::SetCell(int32_t x, int32_t y, const RValue* value) { DsValue_Assign(Cell(x, y), value); }

void CDS_Grid::Assign(const CDS_Grid* source)
{
    // Assigning a grid to itself has to stop here, because SetSize would free the very cells to be
    // copied.
    if (source == this || source == nullptr) return;
    SetSize(source->m_width, source->m_height);
    const int64_t cells = CellCount();
    for (int64_t i = 0; i < cells; ++i) DsValue_Assign(&m_cells[i], &source->m_cells[i]);
}

void CDS_Grid::Resize(int32_t width, int32_t height)
{
    // The old block is detached and the sizes zeroed so that SetSize frees nothing; the cells are
    // still needed for the copy below.
    RValue* old = m_cells;
    const int32_t oldWidth = m_width, oldHeight = m_height;
    m_cells = nullptr;
    m_width = 0;
    m_height = 0;
    SetSize(width, height);
    // Old cells are addressed with the old width, since the width sets the row stride. Cell (1, 2)
    // sits at index 9 in a grid 4 wide and at 13 once it is 6 wide.
    for (int32_t x = 0; x < std::min(m_width, oldWidth); ++x) {
        for (int32_t y = 0; y < std::min(m_height, oldHeight); ++y)
            DsValue_Assign(Cell(x, y), &old[static_cast<int64_t>(x) + static_cast<int64_t>(y) * oldWidth]);
    }
    DsSlots_Free(old, static_cast<int32_t>(int64_t{oldWidth} * oldHeight));
}

void CDS_Grid::Fill(const RValue* value)
{
    const RValue copy = *value;  // the value may be a cell of this grid
    RValue pinned = RValue_MakeUndefined();
    // pinned holds a reference of its own, so the content survives when the loop overwrites the
    // cell it came from.
    DsValue_Assign(&pinned, &copy);
    const int64_t cells = CellCount();
    for (int64_t i = 0; i < cells; ++i) DsValue_Assign(&m_cells[i], &pinned);
    DsValue_Release(&pinned);
}

void CDS_Grid::ApplyCell(int32_t handle, GridCellOp op, int32_t x, int32_t y, const RValue* value)
{
    if (!Contains(x, y)) {
        DebugConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x, y, m_width,
                             m_height);
        return;
    }
    Grid_ApplyOp(Cell(x, y), op, value);
}

namespace {

bool empty(const Span& s) { return s.x0 > s.x1 || s.y0 > s.y1; }

// Goes up once per column, not per cell; ApplyGridRegion, which has its own loop, adds to it as
// well.
int64_t g_columns_walked = 0;

// An empty span returns at once: a grid with no rows may still be 2^31 wide.
template <typename F>
void walk(const Span& s, F&& f)
{
    if (empty(s)) return;
    for (int32_t x = s.x0; x <= s.x1; ++x) {
        ++g_columns_walked;
        for (int32_t y = s.y0; y <= s.y1; ++y)
            if (!f(x, y)) return;
    }
}

template <typename F>
void walk_disk(const Span& s, double xm, double ym, double r, F&& f)
{
    if (empty(s)) return;
    for (int32_t x = s.x0; x <= s.x1; ++x) {
        ++g_columns_walked;
        for (int32_t y = s.y0; y <= s.y1; ++y) {
            // Distance is measured to whole cell coordinates, edge included. Centre (2, 2) with r
            // = 1 visits (1,2), (2,1), (2,2), (2,3) and (3,2) in that order. The callback runs
            // only for cells inside, and its false ends the whole walk.
            const double dx = x - xm, dy = y - ym;
            if (dx * dx + dy * dy <= r * r && !f(x, y)) return;
        }
    }
}

}  // namespace

int64_t DsGrid_ColumnsWalked() { return g_columns_walked; }

void CDS_Grid::ApplyRegion(GridCellOp op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    walk(rectangle(m_width, m_height, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        Grid_ApplyOp(Cell(x, y), op, value);
        return true;
    });
}

void CDS_Grid::ApplyDisk(GridCellOp op, double xm, double ym, double r, const RValue* value)
{
    walk_disk(disk_span(m_width, m_height, xm, ym, r), xm, ym, r, [&](int32_t x, int32_t y) {
        Grid_ApplyOp(Cell(x, y), op, value);
        return true;
    });
}

void CDS_Grid::ApplyGridRegion(GridCellOp op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t x, int32_t y)
{
    if (source == nullptr) return;
    const Span s = rectangle(source->m_width, source->m_height, x1, y1, x2, y2);
    // Held in 64 bits so that the offsets below cannot overflow for coordinates near the int32
    // limits.
    int64_t xs = s.x0, xe = s.x1, ys = s.y0, ye = s.y1;
    int64_t dx = x, dy = y;
    // A target left of the grid drops the source columns that would land outside: x = -2 with
    // source columns 0 to 4 copies columns 2 to 4 to target 0.
    if (dx < 0) {
        xs -= dx;
        dx = 0;
    }
    if (dy < 0) {
        ys -= dy;
        dy = 0;
    }
    // Trims what would pass the right edge. Source columns 2 to 8 placed at 5 in a grid 10 wide
    // would end at 11, so xe becomes 9 + 2 - 5 = 6.
    if (xe - xs + dx > m_width - 1) xe = m_width - 1 + xs - dx;
    if (ye - ys + dy > m_height - 1) ye = m_height - 1 + ys - dy;
    if (xe < xs || ye < ys) return;  // nothing to copy: no walk over 2^31 empty columns
    // Read each source cell before it can be overwritten when both are this grid.
    const bool xDown = xs < dx, yDown = ys < dy;
    for (int64_t ci = 0; ci <= xe - xs; ++ci) {
        ++g_columns_walked;
        // When the target lies to the right, columns run from the last to the first. Moving
        // columns 0 to 3 one step right within a grid takes 3 first, so column 1 is read before 0
        // lands on it.
        const int64_t i = xDown ? xe - ci : xs + ci;
        for (int64_t cj = 0; cj <= ye - ys; ++cj) {
            const int64_t j = yDown ? ye - cj : ys + cj;
            const int64_t tx = dx + i - xs, ty = dy + j - ys;
            // Cell does no bounds check, so target and source are both tested before either
            // address is formed.
            if (tx < 0 || ty < 0 || tx >= m_width || ty >= m_height) continue;
            if (i < 0 || j < 0 || i >= source->m_width || j >= source->m_height) continue;
            Grid_ApplyOp(Cell(static_cast<int32_t>(tx), static_cast<int32_t>(ty)), op,
                         source->Cell(static_cast<int32_t>(i), static_cast<int32_t>(j)));
        }
    }
}

void CDS_Grid::GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    double sum = 0.0;
    // Makes out a real first, so that the total can be written straight into val after the walk.
    set_grid_real(out, 0.0);
    walk(rectangle(m_width, m_height, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        // Each cell goes through the argument conversion here, whereas GetMean and the disk sums
        // skip whatever is not a plain real.
        sum += number_of(Cell(x, y));
        return true;
    });
    out->val = sum;
}

namespace {

// Mean (or sum) of the plain reals among the visited cells.
struct RealTally {
    double sum = 0.0;
    int64_t count = 0;
    void Take(const RValue* v)
    {
        // Other kinds, 64-bit integers among them, add to neither sum nor count: 2, "a" and 4 have
        // mean 3.
        if (v->kind != VALUE_REAL) return;
        sum += v->val;
        ++count;
    }
    double Mean() const { return count > 0 ? sum / static_cast<double>(count) : 0.0; }
};

// Best cell so far under RValue_Compare; the first of equal cells wins.
struct BestCell {
    // Points into the grid without holding a reference, so cells must not change between the first
    // Take and Finish.
    RValue* best = nullptr;
    bool mixed = false;
    bool largest;
    explicit BestCell(bool wantLargest) : largest(wantLargest) {}
    void Take(RValue* v)
    {
        if (best == nullptr) {
            best = v;
            return;
        }
        // Compares each cell with the best so far, and only while the checks flag is set.
        if (RuntimeChecksFlag && (best->Kind() == VALUE_STRING) != (v->Kind() == VALUE_STRING)) mixed = true;
        const int c = Ds_Compare(best, v);
        if (largest ? c < 0 : c > 0) best = v;
    }
    void Finish(RValue* out, const char* name)
    {
        if (mixed)
            DebugConsole->Output("Warning:: %s called on grid with mix of strings and numerical values\n", name);
        // With no cell visited out keeps its old value, unlike the mean, which becomes 0.
        if (best != nullptr) DsValue_Assign(out, best);
    }
};

}  // namespace

void CDS_Grid::GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    RealTally t;
    walk(rectangle(m_width, m_height, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        t.Take(Cell(x, y));
        return true;
    });
    set_grid_real(out, t.Mean());
}

void CDS_Grid::GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    BestCell b(true);
    walk(rectangle(m_width, m_height, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        b.Take(Cell(x, y));
        return true;
    });
    b.Finish(out, "ds_grid_get_max");
}

void CDS_Grid::GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    BestCell b(false);
    walk(rectangle(m_width, m_height, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        b.Take(Cell(x, y));
        return true;
    });
    b.Finish(out, "ds_grid_get_min");
}

void CDS_Grid::GetDiskSum(RValue* out, double xm, double ym, double r)
{
    RealTally t;
    walk_disk(disk_span(m_width, m_height, xm, ym, r), xm, ym, r, [&](int32_t x, int32_t y) {
        t.Take(Cell(x, y));
        return true;
    });
    set_grid_real(out, t.sum);
}

void CDS_Grid::GetDiskMean(RValue* out, double xm, double ym, double r)
{
    RealTally t;
    walk_disk(disk_span(m_width, m_height, xm, ym, r), xm, ym, r, [&](int32_t x, int32_t y) {
        t.Take(Cell(x, y));
        return true;
    });
    set_grid_real(out, t.Mean());
}

void CDS_Grid::GetDiskMax(RValue* out, double xm, double ym, double r)
{
    BestCell b(true);
    walk_disk(disk_span(m_width, m_height, xm, ym, r), xm, ym, r, [&](int32_t x, int32_t y) {
        b.Take(Cell(x, y));
        return true;
    });
    b.Finish(out, "ds_grid_get_disk_max");
}

void CDS_Grid::GetDiskMin(RValue* out, double xm, double ym, double r)
{
    BestCell b(false);
    walk_disk(disk_span(m_width, m_height, xm, ym, r), xm, ym, r, [&](int32_t x, int32_t y) {
        b.Take(Cell(x, y));
        return true;
    });
    b.Finish(out, "ds_grid_get_disk_min");
}

namespace {
enum class Answer { Exists, X, Y };

// A missing value gives 0 for Exists but -1 for a coordinate, because 0 is a valid column or row.
void answer_search(RValue* out, Answer what, bool found, int32_t x, int32_t y)
{
    if (what == Answer::Exists)
        set_grid_real(out, found ? 1.0 : 0.0);
    else if (!found)
        set_grid_real(out, -1.0);
    else
        set_grid_real(out, what == Answer::X ? x : y);
}
}  // namespace

// Declares found, fx and fy in the calling method and reads that method's value parameter, so it
// works only inside these searches. Returning false stops at the first match in column order: with
// matches at (3, 0) and (1, 5) the answer is (1, 5).
#define GRID_SEARCH(walker, ...)                                   \
    bool found = false;                                            \
    int32_t fx = 0, fy = 0;                                        \
    walker(__VA_ARGS__, [&](int32_t x, int32_t y) {                \
        if (Ds_Compare(Cell(x, y), value) != 0) return true;       \
        found = true;                                              \
        fx = x;                                                    \
        fy = y;                                                    \
        return false;                                              \
    })

void CDS_Grid::ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    GRID_SEARCH(walk, rectangle(m_width, m_height, x1, y1, x2, y2));
    answer_search(out, Answer::Exists, found, fx, fy);
}

void CDS_Grid::ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    GRID_SEARCH(walk, rectangle(m_width, m_height, x1, y1, x2, y2));
    answer_search(out, Answer::X, found, fx, fy);
}

// Repeats the walk of ValueX in the same order, so on an unchanged grid both name the same cell.
void CDS_Grid::ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    GRID_SEARCH(walk, rectangle(m_width, m_height, x1, y1, x2, y2));
    answer_search(out, Answer::Y, found, fx, fy);
}

void CDS_Grid::ValueDiskExists(RValue* out, double xm, double ym, double r, const RValue* value)
{
    GRID_SEARCH(walk_disk, disk_span(m_width, m_height, xm, ym, r), xm, ym, r);
    answer_search(out, Answer::Exists, found, fx, fy);
}

void CDS_Grid::ValueDiskX(RValue* out, double xm, double ym, double r, const RValue* value)
{
    GRID_SEARCH(walk_disk, disk_span(m_width, m_height, xm, ym, r), xm, ym, r);
    answer_search(out, Answer::X, found, fx, fy);
}

void CDS_Grid::ValueDiskY(RValue* out, double xm, double ym, double r, const RValue* value)
{
    GRID_SEARCH(walk_disk, disk_span(m_width, m_height, xm, ym, r), xm, ym, r);
    answer_search(out, Answer::Y, found, fx, fy);
}

#undef GRID_SEARCH

void CDS_Grid::SortByColumn(int32_t column, int direction)
{
    if (column < 0 || column >= m_width || m_height <= 1) return;
    // Row numbers are sorted instead of cells, so each whole row is moved at most once afterwards.
    std::vector<int32_t> order(static_cast<size_t>(m_height));
    for (int32_t i = 0; i < m_height; ++i) order[static_cast<size_t>(i)] = i;
    // True when row a must come after row b. Ascending with 5 in a and 3 in b, comparing b to a is
    // negative, so a goes later; equal cells give false and keep their order.
    StableMergeSort(order, [&](int32_t a, int32_t b) { return direction * Ds_Compare(Cell(column, b), Cell(column, a)) < 0; });
    // Move whole rows (no reference counts change).
    std::vector<RValue> rows(m_cells, m_cells + CellCount());
    // order[i] names the old row that ends up at i. Column values 30, 10, 20 give order 1, 2, 0.
    // Rows are read from the snapshot, since their place in the grid may already be overwritten.
    for (int32_t i = 0; i < m_height; ++i) {
        const int32_t from = order[static_cast<size_t>(i)];
        if (from == i) continue;
        std::memcpy(static_cast<void*>(&m_cells[int64_t{i} * m_width]), &rows[static_cast<size_t>(int64_t{from} * m_width)],
                    static_cast<size_t>(m_width) * sizeof(RValue));
    }
}

void CDS_Grid::Shuffle()
{
    // The draws do not depend on the cells, so each pair is drawn kAhead
    // swaps before it is made and its two cells fetched meanwhile: in a grid
    // larger than the caches the misses then overlap instead of each swap
    // waiting for two. The swaps and the draws keep their order.
    constexpr int64_t kAhead = 16;
    // Eight swaps per cell, so a 10 x 10 grid makes 800; a grid without cells makes no draws at
    // all.
    const int64_t swaps = CellCount() * 8;
    int64_t from[kAhead], to[kAhead];
    auto draw = [&](int64_t n) {
        // The order of these four draws is part of the result: changing it would give another
        // shuffle for the same random state.
        const int64_t xa = Random_Int(m_width);
        const int64_t xb = Random_Int(m_width);
        const int64_t ya = Random_Int(m_height);
        const int64_t yb = Random_Int(m_height);
        const int64_t a = xa + ya * m_width, b = xb + yb * m_width;
        from[n % kAhead] = a;
        to[n % kAhead] = b;
        __builtin_prefetch(&m_cells[a], 1);
        __builtin_prefetch(&m_cells[b], 1);
    };
    for (int64_t n = 0; n < std::min(kAhead, swaps); ++n) draw(n);
    for (int64_t n = 0; n < swaps; ++n) {
        // The pair must be read before the next draw, which reuses its slot: swap 3 and swap 19
        // both use slot 3.
        const int64_t a = from[n % kAhead], b = to[n % kAhead];
        // The test stops drawing at the last swap, so exactly four random numbers are used per
        // swap and later users of the generator see the same sequence.
        if (n + kAhead < swaps) draw(n + kAhead);
        if (a != b) std::swap(m_cells[a], m_cells[b]);
    }
}

void CDS_Grid::Mark(DsValueVisitor visit, void* context)
{
    const int64_t cells = CellCount();
    for (int64_t i = 0; i < cells; ++i) visit(&m_cells[i], context);
}

char* CDS_Grid::WriteText() const
{
    CStream stream;
    // ReadText depends on this order: tag, width, height, then cells column by column, although
    // storage runs by rows. A 2 x 2 grid writes (0,0), (0,1), (1,0), (1,1).
    stream.WriteInt32(GRID_TAG);
    stream.WriteInt32(m_width);
    stream.WriteInt32(m_height);
    // A grid with no cells may still be 2^31 wide: no walk over its columns.
    if (CellCount() > 0)
        for (int32_t x = 0; x < m_width; ++x)
            for (int32_t y = 0; y < m_height; ++y)
                WriteValue(&stream, &m_cells[static_cast<int64_t>(x) + static_cast<int64_t>(y) * m_width]);
    return Ds_FinishText(&stream);
}

bool CDS_Grid::ReadText(const char* text, bool legacy)
{
    CStream stream;
    if (!Ds_DecodeText(&stream, text, GRID_TAG, GRID_TAG_OLDER)) return false;
    const int32_t tag = stream.ReadInt32();
    // The legacy flag outranks the tag.
    const DsValueForm form = legacy ? DS_FORM_OLDEST : tag == GRID_TAG_OLDER ? DS_FORM_OLDER : DS_FORM_CURRENT;
    const int32_t width = stream.ReadInt32();
    const int32_t height = stream.ReadInt32();
    if (width < 0 || height < 0) return false;
    const int64_t cells = int64_t{width} * height;
    // Checked before anything is allocated, so a short text cannot claim a huge grid. The product
    // of two non-negative int32 sizes fits in 64 bits.
    if (cells > Ds_BytesLeft(&stream) / DS_MIN_VALUE_BYTES) return false;
    // Values are read into a separate grid, so a text refused halfway leaves this one unchanged.
    CDS_Grid fresh(width, height);
    if (cells > 0)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y)
                if (!ReadValue(fresh.Cell(x, y), &stream, form)) return false;
    // Block and sizes must be exchanged together: fresh now frees the old cells on return and
    // counts them from its width and height.
    std::swap(m_cells, fresh.m_cells);
    std::swap(m_width, fresh.m_width);
    std::swap(m_height, fresh.m_height);
    return true;
}
