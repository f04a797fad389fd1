// The search is a plain breadth-first flood over the cell array: visited
// cells hold their distance + 1, the route is read back from the goal by
// stepping to a neighbour one less, and the marks are cleared before the
// search answers. One ring queue serves every grid and only grows.
#include "runner/motion/motion_grid.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "core/errors/error.h"
#include "core/memory/free_slots.h"
#include "core/memory/size_limits.h"
#include "runner/collision/collision_instance.h"
#include "runner/instances/instance.h"
#include "runner/paths/path.h"

namespace {

// Must be a power of two: the ring wraps with size - 1 as a bit mask, and doubling keeps that
// true.
constexpr uint32_t kQueueStart = 4096;
constexpr uint32_t kForbiddenColour = 255;  // red
constexpr uint32_t kFreeColour = 32768;     // green
constexpr float kRoutePointSpeed = 100.0f;

// A handle is an index here; a null entry is a destroyed grid whose slot can be used again.
std::vector<std::unique_ptr<CGrid>> g_grids;
FreeSlots g_free_grids;
GridServices g_grid_services;

// Ring of cell numbers; one slot always stays empty.
struct CellQueue {
    std::vector<int32_t> ring;
    // head is the next cell to pop and tail the next slot to write; equal values mean empty, which
    // is why a full ring must keep one slot unused.
    uint32_t head = 0, tail = 0;

    void Empty()
    {
        // Also brings the ring back after Grid_FreeAll has dropped it; Push and Pop need a ring
        // that has a size.
        if (ring.empty()) ring.resize(kQueueStart);
        head = tail = 0;
    }
    bool IsEmpty() const { return head == tail; }
    void Push(int32_t cell)
    {
        const uint32_t mask = uint32_t(ring.size()) - 1;
        // Full: the cells are copied in queue order to the front of a ring twice as large. With 4
        // slots, head 2 and tail 1, slots 2, 3, 0 become 0, 1, 2, and tail becomes 3.
        if (((tail + 1) & mask) == head) {
            std::vector<int32_t> grown(ring.size() * 2);
            uint32_t n = 0;
            for (uint32_t at = head; at != tail; at = (at + 1) & mask) grown[n++] = ring[at];
            ring.swap(grown);
            head = 0;
            tail = n;
        }
        ring[tail] = cell;
        tail = (tail + 1) & (uint32_t(ring.size()) - 1);
    }
    // Does not test for an empty ring; the caller asks IsEmpty first.
    int32_t Pop()
    {
        const int32_t cell = ring[head];
        head = (head + 1) & (uint32_t(ring.size()) - 1);
        return cell;
    }
};
CellQueue g_queue;

// A room coordinate's cell along one axis, truncated toward zero.
int64_t CellOf(int32_t coordinate, int32_t origin, int32_t size)
{
    return (int64_t(coordinate) - origin) / size;
}

// Gives the inclusive span of cells between two coordinates in either order, clipped to the axis.
// With origin 0, size 16 and 10 cells, 40 and 5 give cells 0 to 2; 200 and 300 give first 12 and
// last 9, an empty span that the callers' loops skip.
void Range(int32_t a, int32_t b, int32_t origin, int32_t size, int32_t count, int64_t* first, int64_t* last)
{
    *first = std::max<int64_t>(CellOf(std::min(a, b), origin, size), 0);
    *last = std::min<int64_t>(CellOf(std::max(a, b), origin, size), int64_t(count) - 1);
}

// The eight neighbours in the order the search notes them.
enum Neighbour { kLeft, kRight, kUp, kDown, kLeftDown, kLeftUp, kRightDown, kRightUp, kNeighbours };
// Column and row steps, indexed by Neighbour; the enum and both tables must keep the same order.
constexpr int kDc[kNeighbours] = {-1, 1, 0, 0, -1, -1, 1, 1};
constexpr int kDr[kNeighbours] = {0, 0, -1, 1, 1, -1, 1, -1};

}  // namespace

void CGrid::ClearAll() { std::fill(cells.begin(), cells.end(), GRID_CELL_FREE); }

void CGrid::ClearCell(int32_t column, int32_t row)
{
    // Cells are stored column by column, so the index is column * rows + row; a position outside
    // the grid is ignored.
    if (column >= 0 && column < columns && row >= 0 && row < rows)
        cells[size_t(column) * size_t(rows) + size_t(row)] = GRID_CELL_FREE;
}

void CGrid::AddCell(int32_t column, int32_t row)
{
    if (column >= 0 && column < columns && row >= 0 && row < rows)
        cells[size_t(column) * size_t(rows) + size_t(row)] = GRID_CELL_FORBIDDEN;
}

int32_t CGrid::GetCell(int32_t column, int32_t row) const
{
    // Outside counts as forbidden, so a caller probing past the edge sees a wall.
    if (column < 0 || column >= columns || row < 0 || row >= rows) return GRID_CELL_FORBIDDEN;
    return cells[size_t(column) * size_t(rows) + size_t(row)];
}

void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    // A grid without cells never had its cell sizes set by Grid_Create, so it must not reach the
    // division in Range.
    if (cells.empty()) return;
    int64_t c1, c2, r1, r2;
    Range(x1, x2, left, cell_width, columns, &c1, &c2);
    Range(y1, y2, top, cell_height, rows, &r1, &r2);
    for (int64_t c = c1; c <= c2; ++c)
        for (int64_t r = r1; r <= r2; ++r) cells[size_t(c * rows + r)] = value;
}

void CGrid::ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    SetRectangle(x1, y1, x2, y2, GRID_CELL_FREE);
}

void CGrid::AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    SetRectangle(x1, y1, x2, y2, GRID_CELL_FORBIDDEN);
}

void CGrid::AddInstance(CInstance* instance, bool precise)
{
    if (instance == nullptr || cells.empty()) return;
    // The box is worked out lazily; a stale one would mark the cells where the instance used to
    // be.
    if (instance->bbox_dirty) Compute_BoundingBox(instance, true);
    int64_t c1, c2, r1, r2;
    Range(instance->bbox_left, instance->bbox_right, left, cell_width, columns, &c1, &c2);
    Range(instance->bbox_top, instance->bbox_bottom, top, cell_height, rows, &r1, &r2);
    for (int64_t c = c1; c <= c2; ++c) {
        for (int64_t r = r1; r <= r2; ++r) {
            int32_t& cell = cells[size_t(c * rows + r)];
            if (!precise) {
                cell = GRID_CELL_FORBIDDEN;
                continue;
            }
            // Skips the costly collision test where its answer could change nothing.
            if (cell == GRID_CELL_FORBIDDEN) continue;
            // The tested rectangle ends one unit short of the next cell: with left 0 and width 16,
            // column 2 covers 32 to 47.
            const float x = float(left + c * cell_width), y = float(top + r * cell_height);
            if (Collision_Rectangle(instance, x, y, x + float(cell_width) - 1.0f, y + float(cell_height) - 1.0f, true))
                cell = GRID_CELL_FORBIDDEN;
        }
    }
}

// The left and top edges belong to the grid, the right and bottom ones do not: with left 0 and 10
// columns of 16, x 159 is inside and 160 is not. The products are 64-bit so that large grids do
// not overflow.
bool CGrid::Inside(int32_t x, int32_t y) const
{
    return x >= left && int64_t(x) < int64_t(left) + int64_t(cell_width) * columns && y >= top &&
           int64_t(y) < int64_t(top) + int64_t(cell_height) * rows;
}

void CGrid::ResetVisited()
{
    // Marks start at 1, so a positive value is a visited cell. This relies on neither grid
    // constant being positive, or walls would be wiped as well.
    for (int32_t& cell : cells)
        if (cell > 0) cell = GRID_CELL_FREE;
}

// The path is changed only when a route is found; a null path, an end outside the grid or a
// forbidden end answers false first.
bool CGrid::FindPath(CPath* path, int32_t start_x, int32_t start_y, int32_t goal_x, int32_t goal_y, bool diagonals)
{
    if (path == nullptr) return false;
    g_queue.Empty();
    if (!Inside(start_x, start_y) || !Inside(goal_x, goal_y)) return false;
    // A cell number is the index into cells. Inside has to pass first: truncation would otherwise
    // place a point just left of the grid in column 0.
    const int32_t start = int32_t(CellOf(start_x, left, cell_width) * rows + CellOf(start_y, top, cell_height));
    const int32_t goal = int32_t(CellOf(goal_x, left, cell_width) * rows + CellOf(goal_y, top, cell_height));
    if (cells[size_t(start)] == GRID_CELL_FORBIDDEN || cells[size_t(goal)] == GRID_CELL_FORBIDDEN) return false;

    cells[size_t(start)] = 1;
    g_queue.Push(start);
    while (!g_queue.IsEmpty()) {
        const int32_t cell = g_queue.Pop();
        // The goal is tested when popped, so a start and goal in the same cell succeed at once.
        // The route has to be built before the reset, because it is read from the marks.
        if (cell == goal) {
            BuildRoute(path, start, goal, start_x, start_y, goal_x, goal_y, diagonals);
            ResetVisited();
            return true;
        }
        const int32_t c = cell / rows, r = cell % rows;
        const int32_t value = cells[size_t(cell)];
        // Noted before any marking of this round.
        bool open[kNeighbours];
        int32_t at[kNeighbours];
        // The diagonal tests below need the state of the side cells from before this round;
        // marking left first would make it look taken and close both left diagonals.
        for (int n = 0; n < kNeighbours; ++n) {
            const int32_t nc = c + kDc[n], nr = r + kDr[n];
            open[n] = nc >= 0 && nc < columns && nr >= 0 && nr < rows;
            at[n] = open[n] ? nc * rows + nr : -1;
            open[n] = open[n] && cells[size_t(at[n])] == GRID_CELL_FREE;
        }
        auto visit = [&](int n) {
            // Marked when queued rather than when popped, so a cell enters the queue only once per
            // search.
            cells[size_t(at[n])] = value + 1;
            g_queue.Push(at[n]);
        };
        for (int n : {kLeft, kRight, kUp, kDown})
            if (open[n]) visit(n);
        // A diagonal step needs its target and both side cells noted as open, so the flood does
        // not squeeze past a forbidden corner. A side cell visited in an earlier round closes the
        // diagonal too.
        if (!diagonals) continue;
        if (open[kLeftDown] && open[kDown] && open[kLeft]) visit(kLeftDown);
        if (open[kLeftUp] && open[kUp] && open[kLeft]) visit(kLeftUp);
        if (open[kRightDown] && open[kDown] && open[kRight]) visit(kRightDown);
        if (open[kRightUp] && open[kUp] && open[kRight]) visit(kRightUp);
    }
    // A failed flood leaves marks as well; uncleared, they would block the next search.
    ResetVisited();
    return false;
}

// Replaces the path's contents, working from goal to start and reversing at the end. A goal marked
// 4 is followed by the centres of cells marked 3 and 2, then the exact start point: four points in
// all.
void CGrid::BuildRoute(CPath* path, int32_t start_cell, int32_t goal_cell, int32_t start_x, int32_t start_y,
                       int32_t goal_x, int32_t goal_y, bool diagonals)
{
    path->Clear();
    path->SetKind(PATH_STRAIGHT);
    path->SetClosed(false);
    path->AddPoint(float(goal_x), float(goal_y), kRoutePointSpeed);
    // The first neighbour that fits wins, so this order decides which of several equally short
    // routes is returned. It differs from the Neighbour order in the diagonals.
    static constexpr Neighbour kBackOrder[] = {kLeft, kRight, kUp, kDown, kLeftDown, kRightDown, kLeftUp, kRightUp};
    const int tries = diagonals ? 8 : 4;
    for (int32_t cell = goal_cell; cell != start_cell;) {
        const int32_t c = cell / rows, r = cell % rows;
        const int32_t wanted = cells[size_t(cell)] - 1;
        int32_t next = -1;
        for (int k = 0; k < tries && next < 0; ++k) {
            const int32_t nc = c + kDc[kBackOrder[k]], nr = r + kDr[kBackOrder[k]];
            if (nc >= 0 && nc < columns && nr >= 0 && nr < rows && cells[size_t(nc * rows + nr)] == wanted)
                next = nc * rows + nr;
        }
        if (next < 0) break;  // cannot happen after a flood; never loop on it
        cell = next;
        // The start cell's centre is left out, since the exact start point is added after the
        // loop.
        if (cell == start_cell) break;
        // The centre of the cell: with left 0 and width 16, column 2 gives 32 + 8 = 40.
        const int64_t cx = left + int64_t(cell / rows) * cell_width + cell_width / 2;
        const int64_t cy = top + int64_t(cell % rows) * cell_height + cell_height / 2;
        path->AddPoint(float(cx), float(cy), kRoutePointSpeed);
    }
    path->AddPoint(float(start_x), float(start_y), kRoutePointSpeed);
    path->Reverse();
}

void CGrid::Draw() const
{
    if (g_grid_services.fill_rectangle == nullptr) return;
    for (int32_t c = 0; c < columns; ++c) {
        for (int32_t r = 0; r < rows; ++r) {
            const float x1 = float(left + int64_t(c) * cell_width), y1 = float(top + int64_t(r) * cell_height);
            const float x2 = float(left + int64_t(c + 1) * cell_width), y2 = float(top + int64_t(r + 1) * cell_height);
            const bool forbidden = cells[size_t(c) * size_t(rows) + size_t(r)] == GRID_CELL_FORBIDDEN;
            g_grid_services.fill_rectangle(x1, y1, x2, y2, forbidden ? kForbiddenColour : kFreeColour);
        }
    }
}

// Replaces the whole table. A null fill_rectangle makes Draw do nothing, and a null ds_grid_size
// makes Grid_ToDSGrid report an error.
void Grid_SetServices(const GridServices& services) { g_grid_services = services; }
const GridServices& Grid_GetServices() { return g_grid_services; }

int32_t Grid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cell_width, int32_t cell_height)
{
    auto grid = std::make_unique<CGrid>();
    grid->left = left;
    grid->top = top;
    // Cell sizes below 1 would divide by zero in every point-to-cell step,
    // and cell numbers are 32-bit: such grids get no cells at all.
    const bool usable = columns > 0 && rows > 0 && cell_width > 0 && cell_height > 0 &&
                        int64_t(columns) * rows <= SIZE_MAX_ELEMENTS;
    // An unusable grid still gets a handle, but its cells stay empty.
    if (usable) {
        grid->cell_width = cell_width;
        grid->cell_height = cell_height;
        grid->columns = columns;
        grid->rows = rows;
        grid->cells.assign(size_t(columns) * size_t(rows), GRID_CELL_FREE);
    }
    // The test accepts a slot past the end or one holding null, so a live grid is never
    // overwritten.
    const size_t slot = size_t(g_free_grids.Take([](int64_t i) { return size_t(i) >= g_grids.size() || !g_grids[size_t(i)]; }));
    if (slot >= g_grids.size()) g_grids.resize(slot + 1);
    g_grids[slot] = std::move(grid);
    return int32_t(slot);
}

void Grid_Destroy(int32_t handle)
{
    // An unknown or already destroyed handle stops here, which keeps a slot from being added to
    // the free list twice.
    if (Grid_Get(handle) == nullptr) return;
    g_grids[size_t(handle)].reset();
    g_free_grids.Add(handle);
}

// The grid stays owned by g_grids. The pointer survives later Grid_Create calls, as growing the
// vector moves only the owning pointers, but it dies with Grid_Destroy or Grid_FreeAll.
CGrid* Grid_Get(int32_t handle)
{
    if (handle < 0 || size_t(handle) >= g_grids.size()) return nullptr;
    return g_grids[size_t(handle)].get();
}

void Grid_ToDSGrid(int32_t grid, int32_t ds_grid)
{
    const CGrid* g = Grid_Get(grid);
    int32_t width = 0, height = 0;
    // The size is asked for last, once the source grid and the service are known to exist; its
    // answer also tells whether the destination is valid.
    if (g == nullptr || g_grid_services.ds_grid_size == nullptr || !g_grid_services.ds_grid_size(ds_grid, &width, &height)) {
        Error_ReportRuntime("Invalid source or destination grid", false);
        return;
    }
    if (width != g->columns || height != g->rows) {
        Error_ReportRuntime("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    if (g_grid_services.ds_grid_set == nullptr) return;
    // Copies the raw cell values; no search marks show up, as FindPath clears them before it
    // returns.
    for (int32_t c = 0; c < g->columns; ++c)
        for (int32_t r = 0; r < g->rows; ++r) g_grid_services.ds_grid_set(ds_grid, c, r, double(g->GetCell(c, r)));
}

// Ends all handles, and their numbers can be given out again. Assigning a new queue releases a
// ring that had grown; the services stay set.
void Grid_FreeAll()
{
    g_grids.clear();
    g_grids.shrink_to_fit();
    g_free_grids.Clear();
    g_queue = CellQueue();
}
