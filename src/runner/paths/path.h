// Paths: control points with a speed factor each, followed as straight
// segments or a smooth curve, open or closed; and the path table (assets
// read from PATH plus paths made at run time). The polyline that instances
// follow and its lengths are recomputed after edits, once, when next read.
#pragma once

#include <cstdint>
#include <vector>

class DataReader;

// A point with its speed factor in percent (100 = the instance's path speed).
struct PathPoint {
    float x = 0.0f, y = 0.0f;
    float speed = 100.0f;
};

// A point of the computed polyline; `length` runs along it from its start.
struct PathComputedPoint {
    float x = 0.0f, y = 0.0f, speed = 0.0f, length = 0.0f;
};

constexpr int32_t PATH_STRAIGHT = 0;
constexpr int32_t PATH_SMOOTH = 1;

class CPath {
public:
    // New paths are empty, straight, closed, precision 4.
    CPath() = default;

    // Copies kind, closed, precision and the control points.
    void Assign(const CPath& source);
    void Clear();
    // Answers the new point's index.
    int32_t AddPoint(float x, float y, float speed);
    // Before point n; n equal to the count appends, other n are ignored.
    void InsertPoint(int32_t n, float x, float y, float speed);
    void ChangePoint(int32_t n, float x, float y, float speed);
    void DeletePoint(int32_t n);
    // Control point n, or the shared default {0, 0, 1} outside the points.
    const PathPoint& GetPoint(int32_t n) const;

    // The point at fraction t of the length (speed included).
    PathPoint GetPosition(double t) const;
    // Its parts (path_get_x, path_get_y, path_get_speed).
    float GetX(double t) const { return GetPosition(t).x; }
    float GetY(double t) const { return GetPosition(t).y; }
    float GetSpeed(double t) const { return GetPosition(t).speed; }

    float GetLength() const;
    float GetTime() const;
    int32_t GetCount() const { return int32_t(control_.size()); }
    int32_t GetKind() const { return kind_; }
    bool GetClosed() const { return closed_; }
    int32_t GetPrecision() const { return precision_; }
    const std::vector<PathComputedPoint>& Computed() const;  // [for tests]

    // Kinds above 1 (negatives too) become straight.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);
    // Fills the path from a PATH record's values; kind and precision stored as given.
    void Load(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points);

    void Reverse();
    void Shift(float dx, float dy);
    // About the centre of the control points' bounding box.
    void Mirror();
    void Flip();
    void Rotate(float degrees);
    void Scale(float xscale, float yscale);
    void Append(const CPath& other);
    void GetCenter(float* cx, float* cy) const;

    // The polyline as a line strip in the draw colour: its start placed at
    // (x, y), or offset by (x, y) when absolute. Needs the drawing installed
    // by Path_SetDrawing; only the vertices the strip keeps are computed.
    void Draw(float x, float y, bool absolute) const;

private:
    // Brings the polyline up to date after edits.
    void Refresh() const;
    void Compute() const;
    void ComputeStraight() const;
    void ComputeSmooth() const;
    void Subdivide(int32_t depth, const PathComputedPoint& a, const PathComputedPoint& b,
                   const PathComputedPoint& c) const;
    void ComputeLength() const;

    std::vector<PathPoint> control_;
    int32_t kind_ = PATH_STRAIGHT;
    bool closed_ = true;
    int32_t precision_ = 4;
    // The polyline, its length and time: what the control points give once
    // `stale_` is cleared.
    mutable std::vector<PathComputedPoint> computed_;
    mutable float length_ = 0.0f;
    mutable float time_ = 0.0f;
    mutable bool stale_ = false;
};

// Control points taken by polylines computed since the process started: a
// test of what building a path costs reads it before and after.
int64_t Path_PointsComputed();  // [for tests]

// Line-strip drawing, which lives above the runner; the drawing layer
// installs it (null entries: nothing is drawn). A strip keeps its first
// PATH_STRIP_VERTICES vertices, so a path hands it no more.
struct PathDrawing {
    bool (*begin_line_strip)() = nullptr;
    void (*vertex)(float x, float y) = nullptr;
    void (*end)() = nullptr;
};
constexpr int32_t PATH_STRIP_VERTICES = 1001;
void Path_SetDrawing(const PathDrawing& drawing);
const PathDrawing& Path_GetDrawing();  // [for tests]

// The path table. Empty slots (deleted paths) answer null, false, -1 or
// "<undefined>"; indices are never reused by Path_Add.
bool Path_Load(DataReader& chunk);  // PATH chunk reader
void Path_FreeAll();
int32_t Path_Count();
bool Path_Exists(int32_t index);
CPath* Path_Get(int32_t index);
const char* Path_GetName(int32_t index);
int32_t Path_Find(const char* name);
int32_t Path_Add();
bool Path_Delete(int32_t index);
int32_t Path_Duplicate(int32_t index);
// False when the source does not exist, the target lies outside the table,
// or both are the same path ("ERROR: Can not assign a path to itself!").
bool Path_Assign(int32_t target, int32_t source);
