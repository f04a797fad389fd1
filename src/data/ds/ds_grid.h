// CDS_Grid: a width x height rectangle of owned values, cell (x, y) at
// x + y * width. Cell, rectangle, disk and grid-to-grid operations (set, add,
// multiply), statistics and searches over rectangles and disks, sorting rows
// by one column and shuffling. Rectangles are clamped to the grid and
// visited column by column.
#pragma once

#include <cstdint>

#include "data/ds/ds_value.h"

enum GridCellOp : int {
    GRID_OP_SET = 1,
    GRID_OP_ADD = 2,
    GRID_OP_MULTIPLY = 3,
};

// True while the checked grid accessors are installed; the statistics warn
// about grids that mix strings and numbers only while it is set.
extern bool RuntimeChecksFlag;

class CDS_Grid {
public:
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool Contains(int32_t x, int32_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }
    // No bounds check: callers check.
    RValue* Cell(int32_t x, int32_t y) { return &m_cells[static_cast<int64_t>(x) + static_cast<int64_t>(y) * m_width]; }

    // Every cell released; then width x height cells of real 0 (no storage
    // when either is 0; a negative size counts as 0).
    void SetSize(int32_t width, int32_t height);
    void Free() { SetSize(0, 0); }
    void SetCell(int32_t x, int32_t y, const RValue* value);
    void Assign(const CDS_Grid* source);
    // New size keeping the cells inside both sizes.
    void Resize(int32_t width, int32_t height);
    void Fill(const RValue* value);

    // Outside the grid: the out-of-bounds line on the debug console naming handle.
    void ApplyCell(int32_t handle, GridCellOp op, int32_t x, int32_t y, const RValue* value);
    void ApplyRegion(GridCellOp op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ApplyDisk(GridCellOp op, double xm, double ym, double r, const RValue* value);
    void ApplyGridRegion(GridCellOp op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x,
                         int32_t y);

    void GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetDiskSum(RValue* out, double xm, double ym, double r);
    void GetDiskMean(RValue* out, double xm, double ym, double r);
    void GetDiskMax(RValue* out, double xm, double ym, double r);
    void GetDiskMin(RValue* out, double xm, double ym, double r);

    void ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueDiskExists(RValue* out, double xm, double ym, double r, const RValue* value);
    void ValueDiskX(RValue* out, double xm, double ym, double r, const RValue* value);
    void ValueDiskY(RValue* out, double xm, double ym, double r, const RValue* value);

    // direction 1 ascending, -1 descending; rows whose cells compare equal
    // keep their order.
    void SortByColumn(int32_t column, int direction);
    void Shuffle();
    void Mark(DsValueVisitor visit, void* context);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

private:
    int64_t CellCount() const { return int64_t{m_width} * m_height; }

    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// Columns the rectangle, disk and grid-to-grid walks have stepped through
// so far (it only grows; a walk over no cells steps through none).
int64_t DsGrid_ColumnsWalked();  // [for tests]

// The op on one cell with the engine's rules (strings concatenate or
// replace, numbers add or multiply).
void Grid_ApplyOp(RValue* cell, GridCellOp op, const RValue* value);
