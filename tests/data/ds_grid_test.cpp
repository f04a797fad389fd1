// Grids: cell layout, region and disk walks, the cell operations, grid to
// grid copies, statistics, searches, resize, row sort, shuffle and CSV.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/ds_csv.h"
#include "data/ds/ds_grid.h"
#include "core/memory/size_limits.h"
#include "data/save_area.h"
#include "ds_test_support.h"
#include "../support/cpu_reference.h"

using namespace ds_test;

namespace {

class DsGridTest : public DsTest {};

// Marks every cell the op touched by adding 1 to a grid of zeros.
std::string touched(CDS_Grid& g)
{
    std::string s;
    for (int y = 0; y < g.Height(); ++y) {
        for (int x = 0; x < g.Width(); ++x) s += g.Cell(x, y)->val != 0 ? '#' : '.';
        s += '/';
    }
    return s;
}

TEST_F(DsGridTest, CellsLieRowAfterRow)
{
    CDS_Grid g(3, 2);
    EXPECT_EQ(g.Cell(2, 1) - g.Cell(0, 0), 5);
}

TEST_F(DsGridTest, RegionsAndDisksClampToTheGrid)
{
    struct Case {
        int x1, y1, x2, y2;
        const char* expect;
    };
    const Case rects[] = {
        {5, 5, -3, -3, "####/####/####/####/"},
        {5, 5, 7, 7, "..../..../..../..../"},
        {2, 1, 1, 2, "..../.##./.##./..../"},
    };
    for (const Case& c : rects) {
        CDS_Grid g(4, 4);
        g.ApplyRegion(GRID_OP_ADD, c.x1, c.y1, c.x2, c.y2, R(1).p());
        EXPECT_EQ(touched(g), c.expect);
    }
    CDS_Grid d(4, 4);
    d.ApplyDisk(GRID_OP_ADD, 1.5, 1.5, 1, R(1).p());
    EXPECT_EQ(touched(d), "..../.##./.##./..../");
    CDS_Grid huge(4, 4);
    huge.ApplyDisk(GRID_OP_SET, 0, 0, 1e300, R(1).p());
    EXPECT_EQ(touched(huge), "####/####/####/####/");
    CDS_Grid nan(4, 4);
    nan.ApplyDisk(GRID_OP_SET, 0, 0, std::nan(""), R(1).p());
    EXPECT_EQ(touched(nan), "..../..../..../..../");
}

TEST_F(DsGridTest, CellOperationsFollowTheKindRules)
{
    struct Case {
        Value cell;
        GridCellOp op;
        Value value;
        Value expect;
    };
    const Case cases[] = {
        {S("cd"), GRID_OP_ADD, S("ab"), S("cdab")}, {S("cd"), GRID_OP_ADD, R(2), R(2)},
        {R(5), GRID_OP_ADD, S("x"), S("x")},        {R(5), GRID_OP_ADD, R(2), R(7)},
        {S("cd"), GRID_OP_MULTIPLY, R(2), S("cd")}, {R(3), GRID_OP_MULTIPLY, S("2"), R(3)},
        {R(3), GRID_OP_MULTIPLY, R(4), R(12)},      {R(3), GRID_OP_SET, S("s"), S("s")},
    };
    for (const Case& c : cases) {
        Value cell = c.cell;
        Grid_ApplyOp(&cell.v, c.op, &c.value.v);
        EXPECT_EQ(cell.v.kind, c.expect.v.kind);
        if (c.expect.v.kind == VALUE_STRING)
            EXPECT_EQ(cell.Text(), c.expect.Text());
        else
            EXPECT_EQ(cell.Real(), c.expect.Real());
    }
    // A long concatenation stops at 1023 bytes.
    Value cell(std::string(1000, 'a').c_str());
    Grid_ApplyOp(&cell.v, GRID_OP_ADD, S(std::string(100, 'b').c_str()).p());
    EXPECT_EQ(cell.Text().size(), 1023u);
}

TEST_F(DsGridTest, GridRegionCopiesReadBeforeWriting)
{
    CDS_Grid g(4, 1);
    const char* letters[] = {"a", "b", "c", "d"};
    for (int x = 0; x < 4; ++x) g.SetCell(x, 0, S(letters[x]).p());
    g.ApplyGridRegion(GRID_OP_SET, &g, 0, 0, 2, 0, 1, 0);
    std::string row;
    for (int x = 0; x < 4; ++x) row += RValue_GetStringText(g.Cell(x, 0));
    EXPECT_EQ(row, "aabc");

    CDS_Grid source(3, 1);
    for (int x = 0; x < 3; ++x) source.SetCell(x, 0, R(x + 1).p());
    CDS_Grid target(3, 1);
    target.ApplyGridRegion(GRID_OP_SET, &source, 0, 0, 2, 0, -1, 0);
    EXPECT_EQ(target.Cell(0, 0)->val, 2.0);  // from source column 1
    EXPECT_EQ(target.Cell(1, 0)->val, 3.0);
    EXPECT_EQ(target.Cell(2, 0)->val, 0.0);
    target.ApplyGridRegion(GRID_OP_ADD, &source, 0, 0, 2, 0, 2, 0);
    EXPECT_EQ(target.Cell(2, 0)->val, 1.0);
}

TEST_F(DsGridTest, StatisticsAndTheMixedKindsWarning)
{
    CDS_Grid g(3, 1);
    g.SetCell(0, 0, R(2).p());
    g.SetCell(1, 0, S("4").p());
    g.SetCell(2, 0, R(6).p());
    Value out;
    g.GetMean(&out.v, 0, 0, 2, 0);
    EXPECT_TRUE(out.IsReal(4));
    g.GetSum(&out.v, 0, 0, 2, 0);
    EXPECT_TRUE(out.IsReal(12));
    g.GetDiskSum(&out.v, 1, 0, 5);
    EXPECT_TRUE(out.IsReal(8));

    g.SetCell(1, 0, S("a").p());
    g.GetMax(&out.v, 0, 0, 2, 0);
    EXPECT_TRUE(out.IsString("a"));
    ASSERT_EQ(debug.lines.size(), 1u);
    EXPECT_EQ(debug.lines[0], "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    RuntimeChecksFlag = false;
    g.GetMin(&out.v, 0, 0, 2, 0);
    EXPECT_TRUE(out.IsReal(2));
    EXPECT_EQ(debug.lines.size(), 1u);

    CDS_Grid ones(3, 1);
    ones.SetCell(0, 0, R(2).p());
    ones.SetCell(1, 0, R(1).p());
    ones.SetCell(2, 0, R(1).p());
    Value before(99.0);
    ones.GetMin(&before.v, 5, 5, 6, 6);  // no cell: untouched
    EXPECT_TRUE(before.IsReal(99));
    ones.GetMin(&out.v, 0, 0, 2, 0);
    EXPECT_TRUE(out.IsReal(1));
}

TEST_F(DsGridTest, SearchesVisitColumnByColumn)
{
    CDS_Grid g(4, 3);
    g.SetCell(3, 0, S("v").p());
    g.SetCell(1, 2, S("v").p());
    Value out;
    g.ValueX(&out.v, 0, 0, 3, 2, S("v").p());
    EXPECT_TRUE(out.IsReal(1));
    g.ValueY(&out.v, 0, 0, 3, 2, S("v").p());
    EXPECT_TRUE(out.IsReal(2));
    g.ValueExists(&out.v, 0, 0, 0, 0, S("v").p());
    EXPECT_TRUE(out.IsReal(0));
    g.ValueDiskX(&out.v, 3, 0, 0.5, S("v").p());
    EXPECT_TRUE(out.IsReal(3));
    g.ValueDiskY(&out.v, 0, 0, 0.5, S("v").p());
    EXPECT_TRUE(out.IsReal(-1));
}

TEST_F(DsGridTest, ResizeKeepsTheOverlap)
{
    CDS_Grid g(3, 3);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) g.SetCell(x, y, R(10 * x + y + 1).p());
    g.Resize(2, 4);
    EXPECT_EQ(g.Width(), 2);
    EXPECT_EQ(g.Cell(1, 2)->val, 13.0);
    EXPECT_EQ(g.Cell(0, 3)->val, 0.0);
    CDS_Grid negative(-2, 3);
    EXPECT_EQ(negative.Width(), 0);
}

TEST_F(DsGridTest, SortMovesWholeRows)
{
    CDS_Grid g(2, 3);
    const double keys[] = {3, 1, 2};
    for (int y = 0; y < 3; ++y) {
        g.SetCell(0, y, R(keys[y]).p());
        g.SetCell(1, y, S(std::to_string(static_cast<int>(keys[y])).c_str()).p());
    }
    g.SortByColumn(0, 1);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(g.Cell(0, y)->val, y + 1.0);
        EXPECT_EQ(std::string(RValue_GetStringText(g.Cell(1, y))), std::to_string(y + 1));
    }
    g.SortByColumn(0, -1);
    EXPECT_EQ(g.Cell(0, 0)->val, 3.0);
    // Mixed kinds compare "greater" both ways: still a permutation.
    g.SetCell(0, 1, S("x").p());
    g.SortByColumn(0, 1);
    g.SortByColumn(5, 1);
    g.SortByColumn(-1, 1);
}

TEST_F(DsGridTest, ShuffleKeepsEveryValue)
{
    CDS_Grid g(3, 3);
    for (int i = 0; i < 9; ++i) g.SetCell(i % 3, i / 3, R(i).p());
    g.Shuffle();
    double sum = 0;
    for (int i = 0; i < 9; ++i) sum += g.Cell(i % 3, i / 3)->val;
    EXPECT_EQ(sum, 36.0);
}

// The swaps follow the draws one by one: x1, x2, y1, y2 for each of
// width x height x 8 swaps, so a seed gives the same order whatever the
// size, the small grid and the one larger than the swaps drawn ahead alike.
TEST_F(DsGridTest, ShuffleMakesTheSwapsOfTheDrawsInTheirOrder)
{
    for (const auto& [w, h] : {std::pair{7, 5}, std::pair{300, 200}, std::pair{1, 3}}) {
        CDS_Grid g(w, h);
        std::vector<int> expected(size_t(w) * size_t(h));
        for (int i = 0; i < w * h; ++i) {
            g.SetCell(i % w, i / w, R(i).p());
            expected[size_t(i)] = i;
        }
        Random_Seed(1234);
        for (int64_t n = 0; n < int64_t{w} * h * 8; ++n) {
            const int x1 = int(Random_Int(w)), x2 = int(Random_Int(w));
            const int y1 = int(Random_Int(h)), y2 = int(Random_Int(h));
            std::swap(expected[size_t(x1 + y1 * w)], expected[size_t(x2 + y2 * w)]);
        }
        const uint32_t next = Random_Next();
        Random_Seed(1234);
        g.Shuffle();
        EXPECT_EQ(Random_Next(), next) << w << "x" << h << ": another number of draws";
        int differ = 0;
        for (int i = 0; i < w * h; ++i) differ += g.Cell(i % w, i / w)->val != expected[size_t(i)];
        EXPECT_EQ(differ, 0) << w << "x" << h;
    }
}

// A grid with no rows may be 2^31 columns wide: every walk over it answers
// at once, stepping through none of its columns. Each call also costs less
// than one walk over 65,536 cells, the least of three runs on both sides
// (a call measured again only while over), with the allowance for a clock
// tick (a walk of its columns took 1.4 to 3.5 s a call).
TEST_F(DsGridTest, AGridWithNoCellsAnswersEveryWalkAtOnce)
{
    CDS_Grid full(256, 256);
    Value out;
    const double walk = LeastCpuSeconds(3, [&] { return CpuSecondsOf([&] { full.GetSum(&out.v, 0, 0, 255, 255); }); });

    CDS_Grid empty(INT32_MAX, 0), small(4, 4);
    const int32_t m = INT32_MAX;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"set region", [&] { empty.ApplyRegion(GRID_OP_SET, 0, 0, m, m, R(1).p()); }},
        {"add region", [&] { empty.ApplyRegion(GRID_OP_ADD, 0, 0, m, m, R(1).p()); }},
        {"multiply region", [&] { empty.ApplyRegion(GRID_OP_MULTIPLY, 0, 0, m, m, R(1).p()); }},
        {"set disk", [&] { empty.ApplyDisk(GRID_OP_SET, 0, 0, 1e300, R(1).p()); }},
        {"grid region into it", [&] { empty.ApplyGridRegion(GRID_OP_SET, &small, 0, 0, 3, 3, 0, 0); }},
        {"grid region from it", [&] { small.ApplyGridRegion(GRID_OP_ADD, &empty, 0, 0, m, m, 0, 0); }},
        {"itself", [&] { empty.ApplyGridRegion(GRID_OP_SET, &empty, 0, 0, m, m, 1, 0); }},
        {"sum", [&] { empty.GetSum(&out.v, 0, 0, m, m); }},
        {"mean", [&] { empty.GetMean(&out.v, 0, 0, m, m); }},
        {"max", [&] { empty.GetMax(&out.v, 0, 0, m, m); }},
        {"min", [&] { empty.GetMin(&out.v, 0, 0, m, m); }},
        {"disk max", [&] { empty.GetDiskMax(&out.v, 0, 0, 1e300); }},
        {"value exists", [&] { empty.ValueExists(&out.v, 0, 0, m, m, R(0).p()); }},
        {"value x", [&] { empty.ValueX(&out.v, 0, 0, m, m, R(0).p()); }},
        {"value y", [&] { empty.ValueY(&out.v, 0, 0, m, m, R(0).p()); }},
        {"shuffle", [&] { empty.Shuffle(); }},
        {"fill", [&] { empty.Fill(R(2).p()); }},
    };
    for (const Case& c : cases) {
        const int64_t columns = DsGrid_ColumnsWalked();
        const double took = LeastCpuSecondsUnder(walk + kCpuNoiseSeconds, 3, [&] { return CpuSecondsOf(c.call); });
        EXPECT_EQ(DsGrid_ColumnsWalked(), columns) << c.name << ": columns stepped through";
        EXPECT_LT(took, walk + kCpuNoiseSeconds)
            << c.name << ": " << took << " s, a walk of 65,536 cells " << walk << " s";
    }
    const int64_t columns = DsGrid_ColumnsWalked();
    full.GetSum(&out.v, 0, 0, 255, 0);
    EXPECT_EQ(DsGrid_ColumnsWalked() - columns, 256) << "the count sees a walk";
    EXPECT_EQ(small.Cell(3, 3)->val, 0.0);
}

std::string cell_text(DsIndex grid, int x, int y)
{
    const RValue* v = DS_Grid_Get(grid)->Cell(x, y);
    if (v->kind == VALUE_REAL) return "#" + std::to_string(static_cast<int>(v->val));
    return RValue_GetStringText(v);
}

DsIndex csv(const char* text) { return Csv_GridFromText(text, static_cast<int64_t>(std::strlen(text))); }

TEST_F(DsGridTest, CsvFieldsAndQuotes)
{
    DsIndex g = csv("a,b\r\nc,d\r\n");
    ASSERT_EQ(DS_Grid_Get(g)->Width(), 2);
    ASSERT_EQ(DS_Grid_Get(g)->Height(), 2);
    EXPECT_EQ(cell_text(g, 1, 1), "d");
    g = csv("a,b\nc,d");
    EXPECT_EQ(DS_Grid_Get(g)->Height(), 2);
    EXPECT_EQ(cell_text(g, 0, 1), "c");

    g = csv("x,\"y,z\",w");
    ASSERT_EQ(DS_Grid_Get(g)->Width(), 3);
    EXPECT_EQ(cell_text(g, 1, 0), "y,z");
    EXPECT_EQ(cell_text(g, 2, 0), "w");

    g = csv("\"say \"\"hi\"\"\"");
    EXPECT_EQ(cell_text(g, 0, 0), "say \"hi\"");
    g = csv("ab\"cd\"ef");
    EXPECT_EQ(cell_text(g, 0, 0), "abcd\"ef");

    g = csv("1,2\n3,4,5");
    EXPECT_EQ(DS_Grid_Get(g)->Width(), 2);
    EXPECT_EQ(cell_text(g, 1, 1), "4");
    g = csv("1,2,3\n4");
    EXPECT_EQ(cell_text(g, 1, 1), "#0");
    EXPECT_EQ(cell_text(g, 0, 1), "4");
    g = csv("12");
    EXPECT_EQ(DS_Grid_Get(g)->Cell(0, 0)->kind, VALUE_STRING);
    EXPECT_EQ(csv(""), -1);
    g = csv("\n\na");  // empty lines are rows with one empty field
    EXPECT_EQ(DS_Grid_Get(g)->Height(), 3);
    EXPECT_EQ(cell_text(g, 0, 0), "");
}

// The text is read a piece of 1 MiB at a time. A quote, a CR LF, a comma or
// a doubled quote across the end of a piece reads as within one: each text
// after a first field that ends just before a piece's end, at every offset,
// gives the grid the text alone gives, one column on.
TEST_F(DsGridTest, CsvReadsAcrossTheEndOfAPiece)
{
    constexpr size_t kPiece = size_t(1) << 20;
    const char* const texts[] = {
        "\"y,z\",w\r\nq", "ab\"cd\"ef,x", "\"say \"\"hi\"\"\"", "a\r\nb", "\"q\"\r\n\"r\"", "x,,y\n", "\"a\"\"\",\"\"",
        "\r\r\n\n", "\"a,\"\"b\"\r\n,\"\"",
    };
    for (const char* text : texts) {
        const DsIndex alone = csv(text);
        const CDS_Grid* small = DS_Grid_Get(alone);
        for (size_t k = 0; k <= std::strlen(text) + 1; ++k) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(k));
            const std::string first(kPiece - 1 - k, 'p');
            const std::string whole = first + "," + text;
            const DsIndex g = Csv_GridFromText(whole.data(), int64_t(whole.size()));
            ASSERT_GE(g, 0);
            ASSERT_EQ(DS_Grid_Get(g)->Width(), small->Width() + 1);
            ASSERT_EQ(DS_Grid_Get(g)->Height(), small->Height());
            EXPECT_EQ(cell_text(g, 0, 0), first);
            for (int y = 0; y < small->Height(); ++y)
                for (int x = 0; x < small->Width(); ++x)
                    EXPECT_EQ(cell_text(g, y == 0 ? x + 1 : x, y), cell_text(alone, x, y)) << x << ", " << y;
            DS_Grid_DestroyIndex(g);
        }
        DS_Grid_DestroyIndex(alone);
    }
    // Fields over several pieces, kept and dropped (past the first line's
    // count), a doubled quote among them: each kept one whole.
    const std::string a(3 * kPiece, 'a'), e(2 * kPiece + 7, 'e'), g(2 * kPiece + 11, 'g');
    const std::string text = "x,y\n\"" + a + "\"\"b\",z,\"" + e + "\"\r\n" + g + ",w";
    const DsIndex grid = Csv_GridFromText(text.data(), int64_t(text.size()));
    ASSERT_GE(grid, 0);
    ASSERT_EQ(DS_Grid_Get(grid)->Width(), 2);
    ASSERT_EQ(DS_Grid_Get(grid)->Height(), 3);
    EXPECT_EQ(cell_text(grid, 0, 1), a + "\"b");
    EXPECT_EQ(cell_text(grid, 1, 1), "z");
    EXPECT_EQ(cell_text(grid, 0, 2), g);
    EXPECT_EQ(cell_text(grid, 1, 2), "w");
}

// A field is a text: one past the text bound is more than a cell holds. The
// file is refused with a line, as soon as the field passes the bound.
TEST_F(DsGridTest, ACsvFieldPastTheTextBoundMakesNothing)
{
    const std::string text = "a,b\nc," + std::string(size_t(SIZE_MAX_TEXT_BYTES) + 1, 'x');
    EXPECT_EQ(Csv_GridFromText(text.data(), int64_t(text.size())), -1);
    EXPECT_EQ(ReportCount("load_csv: a field of line 2 is too long (more than 268435456 bytes)"), 1);
    // Past the first line's fields, it is dropped with its line's others.
    const std::string dropped = "a\nc," + std::string(size_t(SIZE_MAX_TEXT_BYTES) + 1, 'x');
    const DsIndex g = Csv_GridFromText(dropped.data(), int64_t(dropped.size()));
    ASSERT_GE(g, 0);
    EXPECT_EQ(cell_text(g, 0, 1), "c");
}

// The grid is sized from the text: a first line of many fields over many
// lines, empty ones too, asked for more cells than a grid may hold (a 93 KB
// file ended the process asking for 34 GB; one of 10 KB made 400 MB past
// the bound ds_grid_create keeps). Past the bound nothing is made, as
// ds_grid_create makes nothing; at it, the grid is made.
TEST_F(DsGridTest, ACsvWhoseGridPassesTheElementBoundMakesNothing)
{
    const struct {
        int64_t columns, lines;
        bool made;
    } cases[] = {
        {46341, 46341, false},  // past INT32_MAX cells
        {4096, 4097, false},    // one row past the bound
        {1, SIZE_MAX_ELEMENTS + 1, false},
        {4096, 4096, true},     // the bound itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.lines));
        Reports().clear();
        std::string text(size_t(c.columns - 1), ',');
        text.append(size_t(c.lines), '\n');
        const DsIndex g = Csv_GridFromText(text.data(), int64_t(text.size()));
        if (!c.made) {
            EXPECT_EQ(g, -1);
            EXPECT_EQ(ReportCount("load_csv: Illegal size"), 1);
            continue;
        }
        ASSERT_GE(g, 0);
        EXPECT_EQ(DS_Grid_Get(g)->Width(), c.columns);
        EXPECT_EQ(DS_Grid_Get(g)->Height(), c.lines);
        EXPECT_TRUE(Reports().empty());
        DS_Grid_DestroyIndex(g);
    }
    // A first line past the bound is refused before its end: a field past
    // the text bound after it is never reached (a file of 2 GB of commas was
    // read whole first).
    Reports().clear();
    const std::string line =
        std::string(size_t(SIZE_MAX_ELEMENTS) + 1, ',') + std::string(size_t(SIZE_MAX_TEXT_BYTES) + 1, 'x');
    EXPECT_EQ(Csv_GridFromText(line.data(), int64_t(line.size())), -1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(ReportCount("load_csv: Illegal size"), 1);
}

}  // namespace

namespace {

TEST_F(DsGridTest, CsvFileComesFromTheBundle)
{
    char folder[] = "/tmp/ds_csv_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    LoadSave_SetGame((dir + "/game.win").c_str(), "dscsvtest");
    FILE* f = std::fopen((dir + "/table.csv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("a,b\r\nc,d\r\n", f);
    std::fclose(f);
    const DsIndex g = Csv_LoadGrid("table.csv");
    ASSERT_GE(g, 0);
    EXPECT_EQ(cell_text(g, 1, 1), "d");
    EXPECT_EQ(Csv_LoadGrid("missing.csv"), -1);
    std::remove((dir + "/table.csv").c_str());
    LoadSave_Reset();
}

}  // namespace
