// Motion grids: a grid of cells laid over part of the room, cells marked
// forbidden by cell, by rectangle or by instances, and a breadth-first
// search for a shortest route of cells between two points (with or without
// diagonal moves) written into a path. Grids are reached by handle, live
// until destroyed or the game ends, and keep their marks across rooms.
#pragma once

#include <cstdint>
#include <vector>

struct CInstance;
class CPath;

constexpr int32_t GRID_CELL_FREE = 0;
constexpr int32_t GRID_CELL_FORBIDDEN = -1;

struct CGrid {
    int32_t left = 0, top = 0;
    int32_t cell_width = 1, cell_height = 1;
    int32_t columns = 0, rows = 0;  // horizontal and vertical cells
    // Column-major: cell (c, r) at c * rows + r. 0 free, -1 forbidden;
    // during a search a visited cell holds its distance from the start + 1.
    std::vector<int32_t> cells;

    void ClearAll();
    // Cells outside the grid are ignored.
    void ClearCell(int32_t column, int32_t row);
    void AddCell(int32_t column, int32_t row);
    // -1 outside the grid.
    int32_t GetCell(int32_t column, int32_t row) const;
    // Room coordinates, corners in either order, cut to the grid.
    void ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Forbids the cells under the instance's bounding box; with precise only
    // those its mask meets.
    void AddInstance(CInstance* instance, bool precise);
    // True when a route was found and written into the path (start point,
    // cell centres, goal point); false leaves the path untouched.
    bool FindPath(CPath* path, int32_t start_x, int32_t start_y, int32_t goal_x, int32_t goal_y, bool diagonals);
    // Every cell as a filled rectangle: red forbidden, green otherwise.
    void Draw() const;

private:
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    bool Inside(int32_t x, int32_t y) const;
    void BuildRoute(CPath* path, int32_t start_cell, int32_t goal_cell, int32_t start_x, int32_t start_y,
                    int32_t goal_x, int32_t goal_y, bool diagonals);
    void ResetVisited();
};

// What the grid needs from above the runner: a filled rectangle in one
// colour (script colour, red in the low byte) and the ds grids. The owners
// install them; null entries do nothing (a missing ds grid lookup finds none).
struct GridServices {
    void (*fill_rectangle)(float x1, float y1, float x2, float y2, uint32_t colour) = nullptr;
    // A ds grid's size; false when the handle names none.
    bool (*ds_grid_size)(int32_t handle, int32_t* width, int32_t* height) = nullptr;
    void (*ds_grid_set)(int32_t handle, int32_t x, int32_t y, double value) = nullptr;
};
void Grid_SetServices(const GridServices& services);
const GridServices& Grid_GetServices();  // [for tests]

// A new grid with every cell free; the first empty slot, else a new one.
// Counts or sizes below 1 make a grid without cells.
int32_t Grid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cell_width, int32_t cell_height);
void Grid_Destroy(int32_t handle);
// Null outside the table or for an empty slot.
CGrid* Grid_Get(int32_t handle);
// Copies the cells into a ds grid of the same size; reports and copies
// nothing otherwise.
void Grid_ToDSGrid(int32_t grid, int32_t ds_grid);
// Deletes every grid and the table.
void Grid_FreeAll();
