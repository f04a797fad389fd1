// Motion grids: the handle table, marking cells by cell, rectangle and
// instance, routes found by the breadth-first search (with and without
// diagonals), the marks left after a search, drawing and the copy into a
// ds grid.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "motion_fixture.h"
#include "runner/builtins/builtins_motion_planning.h"
#include "runner/motion/motion_grid.h"
#include "runner/motion/path.h"

using namespace motion_fixture;

namespace {

// Checks motion grids through the built-ins and through the grid object itself. Each test starts
// with an empty grid of 10 x 10 cells of 32 pixels at the origin, so it covers coordinates 0 to
// 319 and a coordinate divided by 32 gives its column or row. Tests mark cells, then read them
// back or search for a route and compare its points. Drawing and the ds grid copy go through
// replaceable services, which tests swap for recorders writing to globals in this file; teardown
// puts default services back.
struct Grid : MotionTest {
    int32_t handle = -1;
    CGrid* grid = nullptr;

    void SetUp() override
    {
        MotionTest::SetUp();
        handle = Grid_Create(0, 0, 10, 10, 32, 32);
        grid = Grid_Get(handle);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // grid without checking it.
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override
    {
        Grid_SetServices(GridServices());
        MotionTest::TearDown();
    }
    // Only 0 and -1 are left in the cells.
    bool OnlyMarks() const
    {
        for (int32_t c = 0; c < grid->columns; ++c)
            for (int32_t r = 0; r < grid->rows; ++r)
                if (grid->GetCell(c, r) != GRID_CELL_FREE && grid->GetCell(c, r) != GRID_CELL_FORBIDDEN) return false;
        return true;
    }
    std::vector<std::pair<float, float>> RoutePoints(const CPath& path) const
    {
        std::vector<std::pair<float, float>> out;
        for (int32_t k = 0; k < path.GetCount(); ++k) out.push_back({path.GetPoint(k).x, path.GetPoint(k).y});
        return out;
    }
};

using PointList = std::vector<std::pair<float, float>>;

TEST_F(Grid, HandlesAreReusedAndBadOnesIgnored)
{
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(Grid_Create(0, 0, 2, 2, 8, 8), 1);
    Grid_Destroy(0);
    EXPECT_EQ(Grid_Get(0), nullptr);
    // The lowest free slot is handed out again: 0 was just destroyed while 1 is still in use. The
    // fixture's own grid left the table with handle 0, so this test does not touch that pointer
    // any more.
    EXPECT_EQ(Grid_Create(0, 0, 2, 2, 8, 8), 0);
    Grid_Destroy(5);

    // Handle 7 was never created. Reading through it has to give -1, the same value as a forbidden
    // cell.
    RValue args[3] = {RValue_MakeReal(7), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue result = RValue_MakeUndefined();
    F_MpGridGetCell(&result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.val, -1.0);
    F_MpGridAddCell(&result, nullptr, nullptr, 3, args);  // nothing to do, nothing breaks

    // Sizes that would divide by zero or overflow the cell numbers: no cells.
    for (auto [columns, rows, width, height] : {std::tuple{10, 10, 0, 32}, std::tuple{10, 10, 32, -1},
                                                std::tuple{-3, 10, 32, 32}, std::tuple{70000, 70000, 1, 1}}) {
        // Creation still hands out a usable handle for bad sizes, and the grid behind it holds no
        // cells. Marking it does nothing, a search fails and every read counts as outside. The
        // last case asks for 70000 x 70000 = 4,900,000,000 cells, more than 32 bits can number.
        CGrid* empty = Grid_Get(Grid_Create(0, 0, columns, rows, width, height));
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->cells.empty());
        empty->AddRectangle(0, 0, 100, 100);
        CPath path;
        EXPECT_FALSE(empty->FindPath(&path, 0, 0, 5, 5, true));
        EXPECT_EQ(empty->GetCell(0, 0), GRID_CELL_FORBIDDEN);
    }
}

TEST_F(Grid, CellsAndRectangles)
{
    grid->AddCell(2, 3);
    grid->AddCell(10, 0);  // outside: ignored
    grid->AddCell(-1, 0);
    EXPECT_EQ(grid->GetCell(2, 3), GRID_CELL_FORBIDDEN);
    EXPECT_EQ(grid->GetCell(3, 2), GRID_CELL_FREE);
    EXPECT_EQ(grid->GetCell(10, 0), GRID_CELL_FORBIDDEN);  // outside reads -1
    grid->ClearCell(2, 3);
    EXPECT_EQ(grid->GetCell(2, 3), GRID_CELL_FREE);

    // Corners in either order cover the same cells; the range is cut to the grid.
    auto marked = [&] {
        std::vector<std::pair<int, int>> out;
        for (int c = 0; c < 10; ++c)
            for (int r = 0; r < 10; ++r)
                if (grid->GetCell(c, r) == GRID_CELL_FORBIDDEN) out.push_back({c, r});
        return out;
    };
    // The x values 40 and 100 give columns 1 and 3, the y values 70 and 33 give rows 2 and 1, so
    // six cells are marked although the y corners come in reverse.
    grid->AddRectangle(40, 70, 100, 33);
    const auto forward = marked();
    EXPECT_EQ(forward.size(), 3u * 2u);  // columns 1..3, rows 1..2
    grid->ClearAll();
    grid->AddRectangle(100, 33, 40, 70);
    EXPECT_EQ(marked(), forward);
    // Both x values are 64, which is column 2, and 0 to 319 covers all ten rows. Two of the six
    // marked cells lie there, leaving four.
    grid->ClearRectangle(64, 0, 64, 319);  // column 2 only
    EXPECT_EQ(marked().size(), 4u);
    grid->ClearAll();
    // 300 / 32 is 9, while 5000 / 32 is 156 and is cut back to 9.
    grid->AddRectangle(300, 300, 5000, 5000);
    EXPECT_EQ(marked().size(), 1u);  // the last cell only
}

TEST_F(Grid, RectanglesLeftOfTheGridTruncateTowardZero)
{
    CGrid* shifted = Grid_Get(Grid_Create(100, 0, 4, 1, 32, 32));
    // The left edge gives (50 - 100) / 32 = -1, so the range is columns -1 to 0 and cutting it to
    // the grid leaves column 0. Rounding down instead would put both ends off the grid and mark
    // nothing.
    shifted->AddRectangle(50, 0, 95, 0);  // ends 5 left of the grid: (95-100)/32 is 0
    EXPECT_EQ(shifted->GetCell(0, 0), GRID_CELL_FORBIDDEN);
    shifted->ClearAll();
    // Here the columns are -2 to -1, entirely off the grid, so nothing may be marked. The clear
    // before it matters, as the first rectangle's mark would still be in cell (0, 0).
    shifted->AddRectangle(20, 0, 60, 0);  // ends 40 left: column -1
    EXPECT_EQ(shifted->GetCell(0, 0), GRID_CELL_FREE);
}

TEST_F(Grid, RoutesThroughCellCentres)
{
    // A route begins at the exact start and ends at the exact goal; only the cells between
    // contribute their centres, such as 48 for column 1. Start and goal in one cell therefore give
    // just two points. Where several routes are equally short, the expected points also pin down
    // the order in which neighbours are tried.
    struct Case {
        const char* what;
        int32_t sx, sy, gx, gy;
        bool diagonals;
        std::vector<std::pair<int, int>> forbidden;
        PointList expected;
    } cases[] = {
        {"straight along a row", 16, 16, 112, 16, false, {}, {{16, 16}, {48, 16}, {80, 16}, {112, 16}}},
        {"same cell", 3, 4, 20, 30, false, {}, {{3, 4}, {20, 30}}},
        {"diagonal step", 16, 16, 48, 48, true, {}, {{16, 16}, {48, 48}}},
        {"no diagonal past a forbidden side", 16, 16, 48, 48, true, {{1, 0}}, {{16, 16}, {16, 48}, {48, 48}}},
        {"orthogonal only: back left first", 16, 16, 48, 48, false, {}, {{16, 16}, {16, 48}, {48, 48}}},
        {"around a wall", 16, 16, 80, 16, false, {{1, 0}, {1, 1}},
         {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}, {80, 48}, {80, 16}}},
    };
    // The cases share one grid, so each clears the walls of the one before. OnlyMarks then proves
    // that the search removed its distances from the cells, which a later search would otherwise
    // meet.
    for (const Case& c : cases) {
        grid->ClearAll();
        for (auto [col, row] : c.forbidden) grid->AddCell(col, row);
        CPath path;
        ASSERT_TRUE(grid->FindPath(&path, c.sx, c.sy, c.gx, c.gy, c.diagonals)) << c.what;
        EXPECT_EQ(RoutePoints(path), c.expected) << c.what;
        EXPECT_FALSE(path.GetClosed()) << c.what;
        EXPECT_EQ(path.GetKind(), PATH_STRAIGHT) << c.what;
        EXPECT_FLOAT_EQ(path.GetPoint(1).speed, 100.0f) << c.what;
        EXPECT_TRUE(OnlyMarks()) << c.what;
    }
}

TEST_F(Grid, NoRouteLeavesThePathAlone)
{
    grid->AddRectangle(64, 0, 95, 319);  // column 2 walls off the left part
    grid->AddCell(0, 0);
    // The start at x -1 must be refused by its coordinate: -1 / 32 truncates to column 0, a free
    // cell right beside the goal's, and a route would be found. The goal at x 320 is the first
    // coordinate past the last column.
    struct Case {
        const char* what;
        int32_t sx, sy, gx, gy;
    } cases[] = {
        {"start forbidden", 10, 10, 40, 40},
        {"goal forbidden", 40, 40, 70, 40},
        {"start outside", -1, 40, 40, 40},
        {"goal outside", 40, 40, 320, 40},
        {"walled off", 40, 40, 200, 40},
    };
    for (const Case& c : cases) {
        CPath path;
        // One point is put in first, so that a path cleared by a failed search can be told from
        // one left alone.
        path.AddPoint(1, 2, 3);
        EXPECT_FALSE(grid->FindPath(&path, c.sx, c.sy, c.gx, c.gy, true)) << c.what;
        EXPECT_EQ(RoutePoints(path), (PointList{{1, 2}})) << c.what;
        EXPECT_TRUE(OnlyMarks()) << c.what;
    }
    // Both points lie in the free cell (1, 1), so only the null path can make this fail.
    EXPECT_FALSE(grid->FindPath(nullptr, 40, 40, 50, 50, true));
}

TEST_F(Grid, LongSearchesGrowTheQueue)
{
    // From the centre of a wide open grid the flood's front (4 x its
    // distance) outgrows the first queue of 4096 while the ring has wrapped.
    CGrid* wide = Grid_Get(Grid_Create(0, 0, 2060, 2060, 1, 1));
    CPath path;
    // The goal is 1030 steps away, where the front is about 4 x 1030 = 4120 cells, just over 4096.
    // The start sits in the middle so that the edges do not cut the front short before then.
    ASSERT_TRUE(wide->FindPath(&path, 1030, 1030, 1030, 0, false));
    EXPECT_EQ(path.GetCount(), 1031);  // start, 1029 centres, goal
    EXPECT_FLOAT_EQ(path.GetLength(), 1030.0f);
    // Half of a one-pixel cell comes out as 0, so the centres fall on whole coordinates and the
    // column stays at exactly 1030.
    EXPECT_FLOAT_EQ(path.GetPoint(500).x, 1030.0f);
    EXPECT_EQ(wide->GetCell(1030, 1030), GRID_CELL_FREE);
    EXPECT_EQ(wide->GetCell(1030, 1), GRID_CELL_FREE);
    // The grown queue serves the next search.
    ASSERT_TRUE(grid->FindPath(&path, 16, 16, 80, 16, false));
    EXPECT_EQ(path.GetCount(), 3);
}

// Filled by the drawing service, whose lambda captures nothing and so needs a global. It keeps
// only the first corner and the colour, and has to be cleared before each use.
std::vector<std::tuple<float, float, uint32_t>> g_rectangles;

TEST_F(Grid, InstancesMarkTheirCells)
{
    ObjectSpec block = Obj("block"), ghost = Obj("ghost");
    block.sprite = ghost.sprite = 0;
    ASSERT_TRUE(Load({block, ghost}));
    CInstance* a = At(60, 60, 0);  // box 60..69: columns and rows 1..2
    At(200, 200, 1);               // another object: not added
    // Same object as the first instance but already destroyed, so its cells in column 9 must stay
    // free.
    CInstance* gone = At(300, 0, 0);
    gone->destroyed = 1;

    RValue args[3] = {RValue_MakeReal(handle), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue result = RValue_MakeUndefined();
    F_MpGridAddInstances(&result, a, nullptr, 3, args);
    std::vector<std::pair<int, int>> marked;
    for (int c = 0; c < 10; ++c)
        for (int r = 0; r < 10; ++r)
            if (grid->GetCell(c, r) == GRID_CELL_FORBIDDEN) marked.push_back({c, r});
    EXPECT_EQ(marked, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
}

// A precise 30 x 30 mask that is set at one pixel only, 5 right and 5 down
// of the instance's origin.
bool DotSprite(int32_t index, SpriteInfo* out)
{
    if (index != 0) return false;
    SpriteInfo s;
    s.frames = 1;
    s.width = s.height = 30;
    // The box edges are inclusive: 29 makes it 30 pixels wide, and 20 to 49 for an instance at 20.
    s.bbox_right = s.bbox_bottom = 29;
    s.precise = true;
    *out = s;
    return true;
}

TEST_F(Grid, PreciseInstancesMarkOnlyWhereTheMaskMeets)
{
    ObjectSpec dot = Obj("dot");
    dot.sprite = 0;
    ASSERT_TRUE(Load({dot}));
    // Has to come before At, which works out the bounding box from the sprite straight away.
    SpriteSeam_SetLookup(DotSprite);
    MaskTests tests;
    // Stands in for the real mask test and answers whether the rectangle contains the dot. For the
    // instance at (20, 20) the dot is at (25, 25), inside cell (0, 0), which ends at 31.
    tests.rectangle = [](int32_t, int, const CollisionBox&, int x, int y, float, float, float, const CollisionBox& r) {
        return r.left <= x + 5 && x + 5 <= r.right && r.top <= y + 5 && y + 5 <= r.bottom;
    };
    Collision_SetMaskTests(tests);
    CInstance* i = At(20, 20, 0);  // box 20..49: four cells, the dot in cell (0, 0)

    grid->AddInstance(i, true);
    EXPECT_EQ(grid->GetCell(0, 0), GRID_CELL_FORBIDDEN);
    EXPECT_EQ(grid->GetCell(1, 0), GRID_CELL_FREE);
    EXPECT_EQ(grid->GetCell(1, 1), GRID_CELL_FREE);
    // Without the precise test the whole box counts: 20 to 49 spans columns and rows 0 to 1, and
    // column 2 stays free.
    grid->AddInstance(i, false);
    EXPECT_EQ(grid->GetCell(1, 1), GRID_CELL_FORBIDDEN);
    EXPECT_EQ(grid->GetCell(2, 0), GRID_CELL_FREE);
}

std::map<std::pair<int32_t, int32_t>, double> g_ds;

TEST_F(Grid, DrawingAndCopyIntoADsGrid)
{
    GridServices services;
    services.fill_rectangle = [](float x1, float y1, float, float, uint32_t colour) {
        g_rectangles.push_back({x1, y1, colour});
    };
    // Only two ds grids exist here: 3 matches the motion grid's 10 x 10, and 4 is one column
    // short.
    services.ds_grid_size = [](int32_t ds, int32_t* w, int32_t* h) {
        if (ds != 3 && ds != 4) return false;
        *w = ds == 3 ? 10 : 9;
        *h = 10;
        return true;
    };
    services.ds_grid_set = [](int32_t, int32_t x, int32_t y, double v) { g_ds[{x, y}] = v; };
    Grid_SetServices(services);
    grid->AddCell(1, 2);

    g_rectangles.clear();
    grid->Draw();
    ASSERT_EQ(g_rectangles.size(), 100u);
    // Cells are drawn column by column, so column 1, row 2 is number 1 x 10 + 2 = 12, with its
    // corner at (32, 64).
    EXPECT_EQ(g_rectangles[12], std::make_tuple(32.0f, 64.0f, 255u));  // column 1, row 2: red
    EXPECT_EQ(g_rectangles[0], std::make_tuple(0.0f, 0.0f, 32768u));

    g_ds.clear();
    Grid_ToDSGrid(handle, 4);
    EXPECT_TRUE(g_ds.empty());
    // Ds grid 8 does not exist, and in the next call motion grid 9 does not; both give the same
    // message, and neither may write a value.
    Grid_ToDSGrid(handle, 8);
    Grid_ToDSGrid(9, 3);
    ASSERT_EQ(g_errors.size(), 3u);
    EXPECT_EQ(g_errors[0], "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    EXPECT_EQ(g_errors[1], "Invalid source or destination grid");
    EXPECT_EQ(g_errors[2], "Invalid source or destination grid");
    EXPECT_TRUE(g_ds.empty());

    Grid_ToDSGrid(handle, 3);
    EXPECT_EQ(g_ds.size(), 100u);
    // The column becomes x and the row y. Reading (2, 1) as well would catch a copy with the two
    // swapped.
    EXPECT_EQ((g_ds[{1, 2}]), -1.0);
    EXPECT_EQ((g_ds[{2, 1}]), 0.0);
}

}  // namespace
