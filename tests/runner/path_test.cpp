// Paths: the computed polyline (straight, smooth, closed), positions along
// it, edits and transforms, the path table, the PATH chunk written from a
// manifest and read back, drawing as a line strip, and what building and
// drawing long paths cost.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "manifest.h"
#include "object_fixture.h"
#include "runner/builtins/builtins_path.h"
#include "runner/paths/path.h"

using namespace objects_fixture;

namespace {

// Builds a path through a single Load, so its polyline comes from the whole point list at once.
// The append tests below use this as the reference result. The points are taken by value and moved
// on, which leaves a caller's named vector intact for the next case.
CPath Make(std::vector<PathPoint> points, int32_t kind, bool closed, int32_t precision = 4)
{
    CPath p;
    p.Load(kind, closed, precision, std::move(points));
    return p;
}

using PathTest = ObjectTest;

TEST_F(PathTest, SmoothOpenPathSubdividesTheInnerCorner)
{
    // Precision 4 gives 2^4 - 1 = 15 inner points, and the two end points make 17. The inner
    // points lie on the quadratic curve from the midpoint (50,0) to the midpoint (100,50), pulled
    // towards the corner (100,0). At t = 1/16, x is (225 x 50 + 30 x 100 + 100) / 256 =
    // 56.0546875. The first and last points are the path's own ends, not the midpoints.
    CPath p = Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, PATH_SMOOTH, false);
    const std::vector<PathComputedPoint>& c = p.Computed();
    ASSERT_EQ(c.size(), 17u);
    EXPECT_FLOAT_EQ(c[0].x, 0.0f);
    EXPECT_FLOAT_EQ(c[0].y, 0.0f);
    EXPECT_FLOAT_EQ(c[1].x, 56.0546875f);
    EXPECT_FLOAT_EQ(c[1].y, 0.1953125f);
    EXPECT_FLOAT_EQ(c[8].x, 87.5f);
    EXPECT_FLOAT_EQ(c[8].y, 12.5f);
    EXPECT_FLOAT_EQ(c[16].x, 100.0f);
    EXPECT_FLOAT_EQ(c[16].y, 100.0f);
    // Each computed point carries the length run from the start, so the values must rise strictly
    // here, and the last one is the length of the whole path.
    for (size_t i = 1; i < c.size(); ++i) EXPECT_GT(c[i].length, c[i - 1].length) << i;
    EXPECT_FLOAT_EQ(p.GetLength(), c.back().length);

    // Two points: the straight segment; precision 0: no inner points.
    EXPECT_EQ(Make({{0, 0, 100}, {10, 0, 100}}, PATH_SMOOTH, false).Computed().size(), 2u);
    EXPECT_EQ(Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, PATH_SMOOTH, false, 0).Computed().size(), 2u);
    // Closed: one piece per control point, back to the first computed point.
    CPath closed = Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, PATH_SMOOTH, true, 1);
    // Precision 1 leaves one inner point per corner: three pieces give three points, and the
    // fourth repeats the first to close the loop.
    ASSERT_EQ(closed.Computed().size(), 4u);
    EXPECT_FLOAT_EQ(closed.Computed()[3].x, closed.Computed()[0].x);
    EXPECT_FLOAT_EQ(closed.Computed()[3].y, closed.Computed()[0].y);
}

TEST_F(PathTest, ClosedStraightSquareAndTimes)
{
    // Four corners plus the return to the first make five computed points and four sides of 10.
    CPath square = Make({{0, 0, 100}, {10, 0, 100}, {10, 10, 100}, {0, 10, 100}}, PATH_STRAIGHT, true);
    EXPECT_EQ(square.Computed().size(), 5u);
    EXPECT_FLOAT_EQ(square.GetLength(), 40.0f);
    EXPECT_FLOAT_EQ(square.GetTime(), 40.0f);  // speed 100 everywhere: time = length

    CPath slow = Make({{0, 0, 50}, {10, 0, 150}}, PATH_STRAIGHT, false);
    EXPECT_FLOAT_EQ(slow.GetTime(), 10.0f);  // mean speed 100
    // A mean speed of zero must come out as an infinite time, neither zero nor NaN.
    CPath stopped = Make({{0, 0, 0}, {10, 0, 0}}, PATH_STRAIGHT, false);
    EXPECT_TRUE(std::isinf(stopped.GetTime()));
}

TEST_F(PathTest, PositionsAlongOpenAndClosedPaths)
{
    // The same two points differ only in closing. The open route is 10 long, so t = 0.25 is x 2.5
    // at speed 125. The closed one goes out and back over 20, so 0.25 and 0.75 both fall on x 5 at
    // speed 150, and 1.0 is the start again. On the open path, positions outside 0..1 are held at
    // the nearer end.
    CPath open = Make({{0, 0, 100}, {10, 0, 200}}, PATH_STRAIGHT, false);
    CPath closed = Make({{0, 0, 100}, {10, 0, 200}}, PATH_STRAIGHT, true);
    struct Case {
        const CPath* path;
        double t;
        float x, speed;
    } cases[] = {
        {&open, 0.25, 2.5f, 125.0f}, {&open, 1.5, 10.0f, 200.0f}, {&open, -1.0, 0.0f, 100.0f},
        {&open, 0.0, 0.0f, 100.0f},  {&closed, 0.25, 5.0f, 150.0f}, {&closed, 0.75, 5.0f, 150.0f},
        {&closed, 1.0, 0.0f, 100.0f},
    };
    for (const Case& c : cases) {
        const PathPoint p = c.path->GetPosition(c.t);
        EXPECT_FLOAT_EQ(p.x, c.x) << "t " << c.t;
        EXPECT_FLOAT_EQ(p.y, 0.0f) << "t " << c.t;
        EXPECT_FLOAT_EQ(p.speed, c.speed) << "t " << c.t;
    }
    // No points at all: the origin at speed 100; one point: that point.
    const PathPoint none = CPath().GetPosition(0.5);
    EXPECT_FLOAT_EQ(none.speed, 100.0f);
    const PathPoint one = Make({{7, 8, 30}}, PATH_STRAIGHT, false).GetPosition(0.5);
    EXPECT_FLOAT_EQ(one.x, 7.0f);
    EXPECT_FLOAT_EQ(one.speed, 30.0f);
    // A zero-length segment inside the path is passed over.
    CPath doubled = Make({{0, 0, 100}, {5, 0, 100}, {5, 0, 100}, {10, 0, 100}}, PATH_STRAIGHT, false);
    // Half of the length 10 falls exactly on the doubled point, where interpolating within the
    // zero-length segment would divide zero by zero. At 0.75 the walk must already be in the last
    // segment, at 5 + 2.5.
    EXPECT_FLOAT_EQ(doubled.GetX(0.5), 5.0f);
    EXPECT_FLOAT_EQ(doubled.GetX(0.75), 7.5f);
}

TEST_F(PathTest, AppendingPointsMatchesAFullRecompute)
{
    // The planners append point by point and read the length between points,
    // a script may read nothing until the end: either way the polyline must
    // be what a rebuild gives, for every kind of path.
    const std::vector<PathPoint> points = {{0, 0, 100}, {3.3f, 1.7f, 40}, {9, -4, 250}, {12.5f, 8, 100}};
    for (int32_t kind : {PATH_STRAIGHT, PATH_SMOOTH}) {
        for (int variant = 0; variant < 4; ++variant) {
            // Bit 0 of the variant closes the path and bit 1 reads the length after every append,
            // so the four variants cover each pairing for both kinds.
            const bool closed = variant & 1, read_between = variant & 2;
            CPath built;
            built.SetKind(kind);
            built.SetClosed(closed);
            for (const PathPoint& p : points) {
                built.AddPoint(p.x, p.y, p.speed);
                // Reading here forces a polyline for the points so far, and the next append then
                // has to extend or replace it correctly. A smooth or closed path is the harder
                // case, because its old ending is no longer the ending.
                if (read_between) {
                    EXPECT_GE(built.GetLength(), 0.0f);
                }
            }
            CPath loaded = Make(points, kind, closed);
            // The sizes are asserted first because the loop indexes both polylines. The lengths
            // are then compared exactly, without a float tolerance: appending has to give the same
            // sums as the rebuild, not merely close ones.
            ASSERT_EQ(built.Computed().size(), loaded.Computed().size());
            for (size_t i = 0; i < loaded.Computed().size(); ++i)
                EXPECT_EQ(built.Computed()[i].length, loaded.Computed()[i].length) << i;
            EXPECT_EQ(built.GetLength(), loaded.GetLength()) << kind << closed << read_between;
            EXPECT_EQ(built.GetTime(), loaded.GetTime()) << kind << closed << read_between;
        }
    }
}

TEST_F(PathTest, BuildingAPathPointByPointCostsWhatLoadingItDoes)
{
    // Each kind built from 5,000 points one by one, then read, computes its
    // polyline over as many points as loading the same points at once does
    // (every point once rebuilt the whole polyline: 2,500 rebuilds on average).
    std::vector<PathPoint> points;
    for (int k = 0; k < 5000; ++k) points.push_back({float(k), float(k % 7) * 10.0f, 100.0f});
    for (int32_t kind : {PATH_STRAIGHT, PATH_SMOOTH}) {
        float loaded_length = 0, built_length = 0;
        // The counter keeps running across paths, so only differences mean anything. The load's
        // share is taken first and subtracted again from the total to leave the share of the
        // point-by-point build.
        const int64_t at_start = Path_PointsComputed();
        loaded_length = Make(points, kind, true).GetLength();
        const int64_t loaded = Path_PointsComputed() - at_start;
        {
            CPath p;  // closed, as path_add makes it
            p.SetKind(kind);
            for (const PathPoint& q : points) p.AddPoint(q.x, q.y, q.speed);
            built_length = p.GetLength();
        }
        const int64_t built = Path_PointsComputed() - at_start - loaded;
        EXPECT_EQ(built_length, loaded_length) << "kind " << kind;
        // Guards the comparison that follows: if the counter stood still, both shares would be 0
        // and the upper bound would pass without proving anything.
        EXPECT_GE(loaded, int64_t(points.size())) << "kind " << kind << ": the load computed its polyline";
        EXPECT_LE(built, loaded) << "kind " << kind << ": points taken by computed polylines";
    }
}

TEST_F(PathTest, PointEditsAndSetterClamps)
{
    CPath p;  // new paths are closed
    EXPECT_TRUE(p.GetClosed());
    EXPECT_EQ(p.AddPoint(0, 0, 100), 0);
    EXPECT_EQ(p.AddPoint(10, 0, 100), 1);
    p.InsertPoint(2, 20, 0, 100);  // at the count: appends
    p.InsertPoint(4, 99, 99, 100);  // past it: ignored
    p.InsertPoint(-1, 99, 99, 100);
    // Only the insert at index 2, equal to the count, took effect, and the two out-of-range ones
    // left the points at 0, 10 and 20. Inserting in front then makes four, so index 3 is the last
    // valid one for the change and index 4 is ignored.
    ASSERT_EQ(p.GetCount(), 3);
    EXPECT_FLOAT_EQ(p.GetPoint(2).x, 20.0f);
    p.InsertPoint(0, -10, 0, 100);
    EXPECT_FLOAT_EQ(p.GetPoint(0).x, -10.0f);
    p.ChangePoint(3, 30, 5, 50);
    p.ChangePoint(4, 1, 1, 1);
    EXPECT_FLOAT_EQ(p.GetPoint(3).y, 5.0f);
    p.DeletePoint(0);
    p.DeletePoint(7);
    ASSERT_EQ(p.GetCount(), 3);
    EXPECT_FLOAT_EQ(p.GetPoint(0).x, 0.0f);
    // Outside the points: the shared default point.
    EXPECT_FLOAT_EQ(p.GetPoint(3).speed, 1.0f);
    EXPECT_FLOAT_EQ(p.GetPoint(-1).x, 0.0f);
    // Every edit recomputes: closed, 0 -> 10 -> 30,5 -> back to 0.
    EXPECT_NEAR(p.GetLength(), 10.0f + std::sqrt(400.0f + 25.0f) + std::sqrt(900.0f + 25.0f), 1e-4);

    // One given value goes to both setters. Precision is clamped to 0..8, so 12 becomes 8 and -3
    // becomes 0. Kind is not clamped but tested: 1 stays 1, and the other values given here fall
    // back to 0, so 12 does not become 1.
    struct Clamp {
        int32_t given, precision, kind;
    } clamps[] = {{12, 8, 0}, {-3, 0, 0}, {5, 5, 0}, {2, 2, 0}, {-1, 0, 0}, {1, 1, 1}};
    for (const Clamp& c : clamps) {
        p.SetPrecision(c.given);
        p.SetKind(c.given);
        EXPECT_EQ(p.GetPrecision(), c.precision) << c.given;
        EXPECT_EQ(p.GetKind(), c.kind) << c.given;
    }
    p.Clear();
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_FLOAT_EQ(p.GetLength(), 0.0f);
}

TEST_F(PathTest, TransformsWorkAboutTheCentreAndKeepSpeeds)
{
    // The centre is that of the bounding box, (5,10), not the mean of the points. Mirroring takes
    // x to 10 - x. Rotating by 90 turns the first point's offset (-5,-10) into (-10,5), which
    // lands on (-5,15): a left turn with y pointing down. Shift and reverse need no centre, and in
    // reverse the speeds travel with their points.
    const std::vector<PathPoint> points = {{0, 0, 50}, {10, 0, 70}, {10, 20, 90}};
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, which lets the table hold
        // them.
        void (*apply)(CPath&);
        PathPoint expected[3];
    } cases[] = {
        {"mirror", [](CPath& p) { p.Mirror(); }, {{10, 0, 50}, {0, 0, 70}, {0, 20, 90}}},
        {"flip", [](CPath& p) { p.Flip(); }, {{0, 20, 50}, {10, 20, 70}, {10, 0, 90}}},
        {"rotate", [](CPath& p) { p.Rotate(90); }, {{-5, 15, 50}, {-5, 5, 70}, {15, 5, 90}}},
        {"scale", [](CPath& p) { p.Scale(2, 0.5f); }, {{-5, 5, 50}, {15, 5, 70}, {15, 15, 90}}},
        {"shift", [](CPath& p) { p.Shift(1, -2); }, {{1, -2, 50}, {11, -2, 70}, {11, 18, 90}}},
        {"reverse", [](CPath& p) { p.Reverse(); }, {{10, 20, 90}, {10, 0, 70}, {0, 0, 50}}},
    };
    for (const Case& c : cases) {
        CPath p = Make(points, PATH_STRAIGHT, false);
        c.apply(p);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(p.GetPoint(i).x, c.expected[i].x, 1e-4) << c.name << " " << i;
            EXPECT_NEAR(p.GetPoint(i).y, c.expected[i].y, 1e-4) << c.name << " " << i;
            EXPECT_FLOAT_EQ(p.GetPoint(i).speed, c.expected[i].speed) << c.name << " " << i;
        }
        // The points are checked above, while this goes through the polyline: position 1.0 of an
        // open path must be the last point after the transform.
        EXPECT_FLOAT_EQ(p.GetPosition(1.0).x, p.GetPoint(2).x) << c.name << ": not recomputed";
    }
    // Starting from 1 shows that an empty path writes zeros to both outputs instead of leaving
    // them alone.
    float cx = 1, cy = 1;
    CPath().GetCenter(&cx, &cy);
    EXPECT_EQ(cx, 0.0f);
    EXPECT_EQ(cy, 0.0f);

    // Source and target are the same point list, so growing it while reading can move the points
    // being copied. The result runs 0, 10, 0, 10, which is 30 long.
    CPath self = Make({{0, 0, 100}, {10, 0, 100}}, PATH_STRAIGHT, false);
    self.Append(self);
    EXPECT_EQ(self.GetCount(), 4);
    EXPECT_FLOAT_EQ(self.GetLength(), 30.0f);
}

TEST_F(PathTest, TableAddsDeletesDuplicatesAndAssigns)
{
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    EXPECT_EQ(Path_Find("__newpath1"), 1);
    // Names are matched with case.
    EXPECT_EQ(Path_Find("__NEWPATH1"), -1);
    Path_Get(0)->AddPoint(0, 0, 100);
    Path_Get(0)->AddPoint(10, 0, 100);

    EXPECT_TRUE(Path_Delete(1));
    EXPECT_FALSE(Path_Delete(1));
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_Get(1), nullptr);
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_EQ(Path_Find("__newpath1"), -1);
    // Duplicating a deleted path adds no slot; indices are never reused.
    EXPECT_EQ(Path_Duplicate(1), -1);
    EXPECT_EQ(Path_Count(), 2);
    EXPECT_EQ(Path_Add(), 2);

    // The copy is named after its own slot, 3, and not after its source. It takes over the closed
    // flag too: out and back over 10 gives the length 20.
    const int32_t copy = Path_Duplicate(0);
    EXPECT_EQ(copy, 3);
    EXPECT_STREQ(Path_GetName(copy), "__newpath3");
    EXPECT_EQ(Path_Get(copy)->GetCount(), 2);
    EXPECT_TRUE(Path_Get(copy)->GetClosed());
    EXPECT_FLOAT_EQ(Path_Get(copy)->GetLength(), 20.0f);

    // Into an empty slot: a new path without a name.
    EXPECT_TRUE(Path_Assign(1, 0));
    ASSERT_TRUE(Path_Exists(1));
    EXPECT_EQ(Path_Get(1)->GetCount(), 2);
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    // The target keeps its own name.
    EXPECT_TRUE(Path_Assign(2, 0));
    EXPECT_STREQ(Path_GetName(2), "__newpath2");
    // An index outside the table, as target or as source, fails quietly. Only assigning a path to
    // itself, further down, also reports an error, and it must leave the points as they were.
    EXPECT_FALSE(Path_Assign(9, 0));
    EXPECT_FALSE(Path_Assign(2, 9));
    EXPECT_TRUE(g_errors.empty());

    EXPECT_FALSE(Path_Assign(0, 0));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "ERROR: Can not assign a path to itself!");
    EXPECT_EQ(Path_Get(0)->GetCount(), 2);

    Path_FreeAll();
    EXPECT_EQ(Path_Count(), 0);
    EXPECT_FALSE(Path_Exists(0));
}

// The null entry holds slot 1 open so that "line" keeps index 2. The fields left out exercise the
// defaults: speed 100, a straight kind and an open path, unlike Path_Add, which makes closed ones.
const char* kPathManifest = R"({
  "paths": [
    {"name": "route", "kind": "smooth", "closed": true, "precision": 3,
     "points": [{"x": 0, "y": 0}, {"x": 64, "y": 0, "speed": 50}, {"x": 64, "y": 64}]},
    null,
    {"name": "line", "points": [{"x": 1.5, "y": 2}, {"x": 11.5, "y": 2}]}
  ]
})";

TEST_F(PathTest, ChunkFromTheManifestReadsBack)
{
    std::vector<uint8_t> bytes = BuildDataFile(kPathManifest, ".");
    ASSERT_TRUE(LoadAll(bytes)) << ErrorText();
    ASSERT_EQ(Path_Count(), 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_Find("line"), 2);
    const CPath* route = Path_Get(0);
    ASSERT_NE(route, nullptr);
    EXPECT_STREQ(Path_GetName(0), "route");
    EXPECT_EQ(route->GetKind(), PATH_SMOOTH);
    EXPECT_TRUE(route->GetClosed());
    EXPECT_EQ(route->GetPrecision(), 3);
    ASSERT_EQ(route->GetCount(), 3);
    EXPECT_FLOAT_EQ(route->GetPoint(1).x, 64.0f);
    EXPECT_FLOAT_EQ(route->GetPoint(1).speed, 50.0f);
    EXPECT_FLOAT_EQ(route->GetPoint(2).speed, 100.0f);
    EXPECT_GT(route->GetLength(), 0.0f);
    const CPath* line = Path_Get(2);
    EXPECT_EQ(line->GetKind(), PATH_STRAIGHT);
    EXPECT_FALSE(line->GetClosed());
    EXPECT_FLOAT_EQ(line->GetLength(), 10.0f);
    EXPECT_FLOAT_EQ(line->GetX(0.5), 6.5f);

    // A second load replaces the table.
    ASSERT_TRUE(LoadAll(BuildDataFile(R"({"paths": [{"name": "only"}]})", ".")));
    EXPECT_EQ(Path_Count(), 1);
    EXPECT_EQ(Path_Find("route"), -1);

    // An unknown kind name, or a point given with z and without x and y, stops the build with an
    // exception, so no data file is produced.
    EXPECT_THROW(BuildDataFile(R"({"paths": [{"name": "p", "kind": "curly"}]})", "."), std::runtime_error);
    EXPECT_THROW(BuildDataFile(R"({"paths": [{"points": [{"z": 1}]}]})", "."), std::runtime_error);
}

TEST_F(PathTest, FileKindAndPrecisionAreKeptButSubdivisionStaysBounded)
{
    std::vector<uint8_t> bytes = BuildDataFile(R"({"paths": [{"name": "wild", "kind": 1, "precision": 1000,
        "points": [{"x": 0, "y": 0}, {"x": 1e30, "y": 0}, {"x": 1e30, "y": 1e30}]}]})",
                                               ".");
    ASSERT_TRUE(LoadAll(bytes)) << ErrorText();
    const CPath* wild = Path_Get(0);
    ASSERT_NE(wild, nullptr);
    // The loaded value is kept as written, where SetPrecision would clamp it to 8. The bound
    // therefore has to be applied when the curve is subdivided, since 2^1000 points could never be
    // computed.
    EXPECT_EQ(wild->GetPrecision(), 1000);
    // Depth 8 at most: 2^8 - 1 inner points plus both ends.
    EXPECT_EQ(wild->Computed().size(), 257u);
}

TEST_F(PathTest, CorruptChunksAreRefused)
{
    const std::vector<uint8_t> good = BuildDataFile(kPathManifest, ".");
    // Word 1 of the chunk holds the file offset of the first path's record. The cases overwrite
    // that word itself, the record's name at +0 or its point count at +16, each in a fresh copy of
    // the good file.
    const uint64_t record = GetU32(good, WordAt(good, tags::PATH, 1));
    struct Case {
        const char* what;
        uint64_t at;
        uint32_t value;
    } cases[] = {
        {"point count past the chunk", record + 16, 1000000},
        {"point count that wraps", record + 16, 0xFFFFFFFFu},
        {"record outside the chunk", WordAt(good, tags::PATH, 1), uint32_t(good.size() - 8)},
        {"name outside the strings", record, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        PutU32(bytes, c.at, c.value);
        EXPECT_FALSE(LoadAll(bytes)) << c.what;
        EXPECT_NE(ErrorText().find("PATH"), std::string::npos) << c.what << ": " << ErrorText();
    }
}

// Kept at namespace scope so that the drawing hooks can record into them without captures. The
// tests clear them before each use.
std::vector<std::pair<float, float>> g_vertices;
int g_strips = 0;

TEST_F(PathTest, DrawingIsALineStripOfQuarterLengthSteps)
{
    PathDrawing drawing;
    drawing.begin_line_strip = [] {
        ++g_strips;
        return true;
    };
    drawing.vertex = [](float x, float y) { g_vertices.push_back({x, y}); };
    Path_SetDrawing(drawing);
    g_vertices.clear();
    g_strips = 0;

    CPath nine = Make({{10, 10, 100}, {19, 10, 100}}, PATH_STRAIGHT, false);
    nine.Draw(100, 200, false);  // the start lands on (100, 200)
    ASSERT_EQ(g_vertices.size(), 3u);  // 9 x 0.25 rounds to 2 segments
    EXPECT_FLOAT_EQ(g_vertices[0].first, 100.0f);
    EXPECT_FLOAT_EQ(g_vertices[0].second, 200.0f);
    EXPECT_FLOAT_EQ(g_vertices[1].first, 104.5f);
    EXPECT_FLOAT_EQ(g_vertices[2].first, 109.0f);
    g_vertices.clear();
    nine.Draw(0, 0, true);  // the path's own coordinates
    ASSERT_EQ(g_vertices.size(), 3u);
    EXPECT_FLOAT_EQ(g_vertices[0].first, 10.0f);
    EXPECT_FLOAT_EQ(g_vertices[2].second, 10.0f);
    g_vertices.clear();
    // A length of 1 gives 0.25, which rounds to no segments. Nothing is drawn and no strip is
    // begun, so the strip count stays at the two earlier drawings.
    Make({{0, 0, 100}, {1, 0, 100}}, PATH_STRAIGHT, false).Draw(0, 0, false);
    EXPECT_TRUE(g_vertices.empty());
    EXPECT_EQ(g_strips, 2);

    // draw_path: absolute drawings ignore x and y; a missing path is reported.
    const int32_t index = Path_Add();
    Path_Get(index)->Assign(nine);
    // The arguments are the path index, x, y and the absolute flag. With the flag set, the first
    // vertex stays at the path's own x of 10 despite the 50. With it cleared, the start moves to
    // (50,60).
    RValue args[4] = {RValue_MakeReal(index), RValue_MakeReal(50), RValue_MakeReal(60), RValue_MakeReal(1)};
    RValue result = RValue_MakeUndefined();
    F_DrawPath(&result, nullptr, nullptr, 4, args);
    ASSERT_EQ(g_vertices.size(), 3u);
    EXPECT_FLOAT_EQ(g_vertices[0].first, 10.0f);
    args[3] = RValue_MakeReal(0);
    F_DrawPath(&result, nullptr, nullptr, 4, args);
    ASSERT_EQ(g_vertices.size(), 6u);
    EXPECT_FLOAT_EQ(g_vertices[3].first, 50.0f);
    EXPECT_FLOAT_EQ(g_vertices[3].second, 60.0f);
    EXPECT_TRUE(g_errors.empty());
    args[0] = RValue_MakeReal(index + 1);
    F_DrawPath(&result, nullptr, nullptr, 4, args);
    EXPECT_EQ(g_vertices.size(), 6u);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Trying to drawn non-existing path.");
    // The hooks outlive the test, so they are put back to the default before the next one runs.
    Path_SetDrawing(PathDrawing());
}

TEST_F(PathTest, DrawingComputesOnlyTheVerticesTheStripKeeps)
{
    PathDrawing drawing;
    drawing.begin_line_strip = [] { return true; };
    drawing.vertex = [](float x, float y) { g_vertices.push_back({x, y}); };
    Path_SetDrawing(drawing);
    // Lengths whose quarter steps run from a few past the strip's store to
    // far past 2^63; each draws the strip's 1001 vertices, at their steps.
    for (float length : {4004.0f, 4.0e6f, 2.0e9f, 1.0e20f, 3.0e38f}) {
        // The shortest length, 4004, asks for 1001 segments and so 1002 vertices, one more than
        // the strip holds. The longest asks for about 7.5e37 steps, which fits no 64-bit integer.
        g_vertices.clear();
        const CPath line = Make({{0, 0, 100}, {length, 0, 100}}, PATH_STRAIGHT, false);
        line.Draw(0, 0, true);
        ASSERT_EQ(g_vertices.size(), size_t(PATH_STRIP_VERTICES)) << length;
        // The step count stays a double and is not cut to the strip's size. Vertex i therefore
        // sits at i / count of the path, about 4 x i units from the start, and a long path shows
        // its first 4000 units or so instead of being stretched over fewer vertices.
        const double count = std::round(double(length) * 0.25);
        for (size_t i : {size_t(0), size_t(1), size_t(500), size_t(1000)})
            EXPECT_FLOAT_EQ(g_vertices[i].first, line.GetX(double(i) / count)) << length << " vertex " << i;
    }
    Path_SetDrawing(PathDrawing());
}

}  // namespace
