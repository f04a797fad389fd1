// An edit marks the polyline stale and the next read rebuilds it, so a path
// built point by point costs one rebuild, not one per point; appending to an
// open straight path that is up to date (what the planners do point by point
// between reads) extends it in place with the same arithmetic as a full
// rebuild. Lengths and times are single precision sums of distances computed
// in double.
#include "runner/paths/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/errors/error.h"
#include "runner/datafile/data_reader.h"

namespace {

// Grows by the control points of each full rebuild; a point that AddPoint appends to an up-to-date
// polyline is not counted.
int64_t g_points_computed = 0;

constexpr double kPathPi = double(3.1415927f);
// Depth 8 gives at most 255 points per corner, since each level doubles the count and adds one.
constexpr int32_t kMaxPrecision = 8;

const PathPoint kDefaultPoint{0.0f, 0.0f, 1.0f};

PathDrawing g_drawing;

// Both vectors have the same length and are indexed by path index. A deleted path leaves an empty
// entry in each, so the indices after it keep their meaning.
struct PathTable {
    std::vector<std::unique_ptr<CPath>> paths;
    std::vector<std::optional<std::string>> names;
};
PathTable g_paths;

PathComputedPoint ToComputed(const PathPoint& p) { return {p.x, p.y, p.speed, 0.0f}; }

PathComputedPoint Mid(const PathComputedPoint& a, const PathComputedPoint& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f, 0.0f};
}

float SquaredDistance(const PathComputedPoint& a, const PathComputedPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Length and time of the segment ending at `at`, added to the totals.
void ExtendLength(std::vector<PathComputedPoint>& points, size_t at, float* length, float* time)
{
    // Needs at >= 1. The segment's time uses the average of its two speeds: 50 units between
    // speeds 100 and 300 take 50 / 2 = 25.
    const PathComputedPoint& previous = points[at - 1];
    PathComputedPoint& p = points[at];
    const double dx = double(p.x) - previous.x, dy = double(p.y) - previous.y;
    const float d = float(std::sqrt(dx * dx + dy * dy));
    *length += d;
    p.length = *length;
    *time += d / ((previous.speed + p.speed) * 0.5f / 100.0f);
}

}  // namespace

void CPath::Refresh() const
{
    if (stale_) Compute();
}

int64_t Path_PointsComputed() { return g_points_computed; }

void CPath::Compute() const
{
    g_points_computed += int64_t(control_.size());
    if (kind_ == PATH_SMOOTH) ComputeSmooth();
    else ComputeStraight();
    ComputeLength();
    stale_ = false;
}

float CPath::GetLength() const
{
    Refresh();
    return length_;
}

float CPath::GetTime() const
{
    Refresh();
    return time_;
}

const std::vector<PathComputedPoint>& CPath::Computed() const
{
    Refresh();
    return computed_;
}

void CPath::ComputeStraight() const
{
    computed_.clear();
    for (const PathPoint& p : control_) computed_.push_back(ToComputed(p));
    // A closed path repeats its first point so that the way back has a length and time of its own.
    if (closed_ && !control_.empty()) computed_.push_back(ToComputed(control_.front()));
}

void CPath::ComputeSmooth() const
{
    computed_.clear();
    const int32_t n = int32_t(control_.size());
    if (n == 0) return;
    // The file keeps any precision; the subdivision is bounded by the
    // setter's range so a wild value cannot make it run without end.
    const int32_t depth = std::clamp(precision_, 0, kMaxPrecision);
    if (!closed_) computed_.push_back(ToComputed(control_[0]));
    // A corner is a control point with a neighbour on both sides: with four points, 1 and 2 on an
    // open path, but 1, 2, 3 and 0 on a closed one.
    const int32_t last = closed_ ? n : n - 2;
    for (int32_t i = 1; i <= last; ++i) {
        const PathComputedPoint before = ToComputed(control_[size_t((i - 1) % n)]);
        const PathComputedPoint b = ToComputed(control_[size_t(i % n)]);
        const PathComputedPoint after = ToComputed(control_[size_t((i + 1) % n)]);
        Subdivide(depth, Mid(before, b), b, Mid(b, after));
    }
    // An open path ends on its last control point, a closed one on its first computed point. That
    // one may be lacking, since corners add nothing at precision 0.
    if (!closed_) computed_.push_back(ToComputed(control_[size_t(n - 1)]));
    else if (!computed_.empty()) computed_.push_back(computed_.front());
}

// Splits the quadratic curve from a to c, pulled towards b, at its middle point m and appends the
// points in order, without a and c themselves. For a (0, 0), b (16, 0) and c (16, 16), m is (12,
// 4).
void CPath::Subdivide(int32_t depth, const PathComputedPoint& a, const PathComputedPoint& b,
                      const PathComputedPoint& c) const
{
    if (depth == 0) return;
    const PathComputedPoint m{(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                              (a.speed + 2.0f * b.speed + c.speed) / 4.0f, 0.0f};
    // A half is split further only while its end lies more than 4 units from b, 16 being the
    // square of 4, so small corners get few points.
    if (SquaredDistance(a, b) > 16.0f) Subdivide(depth - 1, a, Mid(a, b), m);
    computed_.push_back(m);
    if (SquaredDistance(b, c) > 16.0f) Subdivide(depth - 1, m, Mid(b, c), c);
}

void CPath::ComputeLength() const
{
    length_ = 0.0f;
    time_ = 0.0f;
    if (computed_.empty()) return;
    computed_[0].length = 0.0f;
    for (size_t i = 1; i < computed_.size(); ++i) ExtendLength(computed_, i, &length_, &time_);
}

void CPath::Assign(const CPath& source)
{
    if (&source == this) return;
    kind_ = source.kind_;
    closed_ = source.closed_;
    precision_ = source.precision_;
    control_ = source.control_;
    // The polyline is not copied but rebuilt from the control points at the next read.
    stale_ = true;
}

void CPath::Clear()
{
    control_.clear();
    stale_ = true;
}

int32_t CPath::AddPoint(float x, float y, float speed)
{
    // Only in this form does a new point leave the rest of the polyline alone: on a closed path it
    // goes before the repeated first point, and on a smooth one it can turn the old last point
    // into a corner.
    if (kind_ == PATH_STRAIGHT && !closed_) {
        Refresh();  // extended in place from an up-to-date polyline
        // Must follow the refresh: a rebuild that already held the new point would be followed by
        // a second copy of it.
        control_.push_back({x, y, speed});
        computed_.push_back({x, y, speed, 0.0f});
        if (computed_.size() == 1) computed_[0].length = 0.0f;
        else ExtendLength(computed_, computed_.size() - 1, &length_, &time_);
    } else {
        control_.push_back({x, y, speed});
        stale_ = true;
    }
    return int32_t(control_.size()) - 1;
}

void CPath::InsertPoint(int32_t n, float x, float y, float speed)
{
    // n equal to the count is allowed and appends.
    if (n < 0 || n > GetCount()) return;
    control_.insert(control_.begin() + n, PathPoint{x, y, speed});
    stale_ = true;
}

void CPath::ChangePoint(int32_t n, float x, float y, float speed)
{
    if (n < 0 || n >= GetCount()) return;
    control_[size_t(n)] = {x, y, speed};
    stale_ = true;
}

void CPath::DeletePoint(int32_t n)
{
    if (n < 0 || n >= GetCount()) return;
    control_.erase(control_.begin() + n);
    stale_ = true;
}

const PathPoint& CPath::GetPoint(int32_t n) const
{
    return n >= 0 && n < GetCount() ? control_[size_t(n)] : kDefaultPoint;
}

PathPoint CPath::GetPosition(double t) const
{
    Refresh();
    if (computed_.empty()) return {0.0f, 0.0f, 100.0f};
    const PathComputedPoint& first = computed_.front();
    // A t at or beyond either end gives that end's point; a path without length stays on its first
    // point whatever t is.
    if (computed_.size() == 1 || length_ == 0.0f || t <= 0.0) return {first.x, first.y, first.speed};
    const PathComputedPoint& last = computed_.back();
    if (t >= 1.0) return {last.x, last.y, last.speed};
    const double along = double(length_) * t;
    // The first segment whose end lies beyond `along` (lengths never fall).
    auto after = std::upper_bound(computed_.begin() + 1, computed_.end() - 1, along,
                                  [](double l, const PathComputedPoint& p) { return l < double(p.length); });
    // With lengths 0, 10 and 30 and t 0.5, along is 15, i is 1 and f is (15 - 10) / 20 = 0.25. The
    // search can answer neither the first point nor anything past the last, so i and i + 1 both
    // exist.
    const size_t i = size_t(after - computed_.begin()) - 1;
    const PathComputedPoint& a = computed_[i];
    const PathComputedPoint& b = computed_[i + 1];
    const double span = double(b.length) - a.length;
    if (span == 0.0) return {a.x, a.y, a.speed};
    const double f = (along - a.length) / span;
    return {float(a.x + (double(b.x) - a.x) * f), float(a.y + (double(b.y) - a.y) * f),
            float(a.speed + (double(b.speed) - a.speed) * f)};
}

void CPath::SetKind(int32_t kind)
{
    // The unsigned cast turns a negative kind into a huge value, so one test sends everything but
    // 0 and 1 to straight.
    kind_ = uint32_t(kind) > 1u ? PATH_STRAIGHT : kind;
    stale_ = true;
}

void CPath::SetClosed(bool closed)
{
    closed_ = closed;
    stale_ = true;
}

void CPath::SetPrecision(int32_t precision)
{
    precision_ = std::clamp(precision, 0, kMaxPrecision);
    stale_ = true;
}

void CPath::Load(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points)
{
    // Kind and precision are stored as given, unlike in the setters: Compute takes a kind other
    // than smooth as straight, and ComputeSmooth bounds the depth.
    kind_ = kind;
    closed_ = closed;
    precision_ = precision;
    control_ = std::move(points);
    stale_ = true;
}

void CPath::Reverse()
{
    if (control_.size() < 2) return;
    std::reverse(control_.begin(), control_.end());
    stale_ = true;
}

void CPath::Shift(float dx, float dy)
{
    for (PathPoint& p : control_) {
        p.x += dx;
        p.y += dy;
    }
    stale_ = true;
}

// The middle of the control points' bounding box, not their average: x values 0, 0 and 10 give 5.
void CPath::GetCenter(float* cx, float* cy) const
{
    if (control_.empty()) {
        *cx = *cy = 0.0f;
        return;
    }
    float min_x = 1e8f, min_y = 1e8f, max_x = -1e8f, max_y = -1e8f;
    for (const PathPoint& p : control_) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    *cx = (min_x + max_x) / 2.0f;
    *cy = (min_y + max_y) / 2.0f;
}

namespace {

// Applies `change` to every control point taken relative to the centre.
template <typename Change>
void AboutCenter(const CPath& path, std::vector<PathPoint>& points, Change change)
{
    float cx, cy;
    // Taken once before the loop, because points is the path's own list and the centre could shift
    // as the points change.
    path.GetCenter(&cx, &cy);
    for (PathPoint& p : points) {
        float x = p.x - cx, y = p.y - cy;
        change(&x, &y);
        p.x = x + cx;
        p.y = y + cy;
    }
}

}  // namespace

void CPath::Mirror()
{
    AboutCenter(*this, control_, [](float* x, float*) { *x = -*x; });
    stale_ = true;
}

void CPath::Flip()
{
    AboutCenter(*this, control_, [](float*, float* y) { *y = -*y; });
    stale_ = true;
}

void CPath::Rotate(float degrees)
{
    const double a = double(degrees) * kPathPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    AboutCenter(*this, control_, [c, s](float* x, float* y) {
        // Both are copied because x is overwritten before y is worked out. A positive angle turns
        // counter-clockwise on screen: (1, 0) by 90 becomes (0, -1), which is upwards.
        const double px = *x, py = *y;
        *x = float(px * c + py * s);
        *y = float(py * c - px * s);
    });
    stale_ = true;
}

void CPath::Scale(float xscale, float yscale)
{
    AboutCenter(*this, control_, [xscale, yscale](float* x, float* y) {
        *x *= xscale;
        *y *= yscale;
    });
    stale_ = true;
}

void CPath::Append(const CPath& other)
{
    const std::vector<PathPoint> added = other.control_;  // the path may append itself
    control_.insert(control_.end(), added.begin(), added.end());
    stale_ = true;
}

void CPath::Draw(float x, float y, bool absolute) const
{
    // Also refreshes the polyline, so the length_ read below is current. When not absolute, a path
    // starting at (10, 10) and drawn at (100, 50) is offset by (90, 40).
    const PathPoint start = GetPosition(0.0);
    const float ox = absolute ? x : x - start.x;
    const float oy = absolute ? y : y - start.y;
    if (!std::isfinite(length_)) return;  // no vertex count to round to
    // In double: a length past 2^63 quarter steps still draws.
    const double count = std::round(double(length_) * 0.25);
    // Lengths below 2 round to no segment and draw nothing; a length of 40 gives 10 segments and
    // 11 vertices.
    if (count < 1.0) return;
    if (g_drawing.begin_line_strip == nullptr || g_drawing.vertex == nullptr || !g_drawing.begin_line_strip()) return;
    // Vertices past those the strip keeps would be dropped: not computed.
    const double last = std::min(count, double(PATH_STRIP_VERTICES - 1));
    for (int64_t i = 0; i <= int64_t(last); ++i) {
        // Divided by count, not by last, so a strip that is cut short keeps its spacing and ends
        // early.
        const PathPoint p = GetPosition(double(i) / count);
        g_drawing.vertex(p.x + ox, p.y + oy);
    }
    if (g_drawing.end) g_drawing.end();
}

void Path_SetDrawing(const PathDrawing& drawing) { g_drawing = drawing; }
const PathDrawing& Path_GetDrawing() { return g_drawing; }

bool Path_Load(DataReader& r)
{
    constexpr uint64_t kRecordHead = 20;  // name, kind, closed, precision, point count
    constexpr uint64_t kPointSize = 12;
    Path_FreeAll();
    RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    g_paths.paths.resize(list.count);
    g_paths.names.resize(list.count);
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        const uint64_t record = r.Entry(list, i);
        if (record == 0) continue;
        // The order matters: r.end() - record is unsigned and only meaningful once record is known
        // not to lie past the end.
        if (record < r.begin() || record > r.end() || r.end() - record < kRecordHead)
            return r.Fail(list.entries + uint64_t(i) * 4, "path %u lies outside PATH", i);
        const char* name = r.StringAt(record);
        const int32_t kind = int32_t(r.U32(record + 4));
        const bool closed = r.U32(record + 8) != 0;
        const int32_t precision = int32_t(r.U32(record + 12));
        const uint32_t count = r.U32(record + 16);
        const uint64_t points = record + kRecordHead;
        // Checked before the vector is allocated, so a wild count cannot ask for huge memory: 30
        // bytes left hold 2 points.
        if ((r.end() - points) / kPointSize < count)
            return r.Fail(record + 16, "path %u has %u points, more than PATH holds", i, count);
        std::vector<PathPoint> loaded(count);
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t at = points + uint64_t(k) * kPointSize;
            loaded[k] = {r.F32(at), r.F32(at + 4), r.F32(at + 8)};
        }
        if (!r.ok()) return false;
        auto path = std::make_unique<CPath>();
        path->Load(kind, closed, precision, std::move(loaded));
        g_paths.paths[i] = std::move(path);
        g_paths.names[i] = std::string(name != nullptr ? name : "");
    }
    return r.ok();
}

void Path_FreeAll() { g_paths = PathTable(); }

int32_t Path_Count() { return int32_t(g_paths.paths.size()); }

// The table owns the path. The pointer stays good while the table grows and ends with Path_Delete,
// Path_FreeAll or Path_Load.
CPath* Path_Get(int32_t index)
{
    if (index < 0 || index >= Path_Count()) return nullptr;
    return g_paths.paths[size_t(index)].get();
}

bool Path_Exists(int32_t index) { return Path_Get(index) != nullptr; }

const char* Path_GetName(int32_t index)
{
    if (!Path_Exists(index) || !g_paths.names[size_t(index)]) return "<undefined>";
    // Points into the table's own string, which Path_Add may move as the table grows, so it is not
    // for keeping.
    return g_paths.names[size_t(index)]->c_str();
}

int32_t Path_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < Path_Count(); ++i)
        if (g_paths.paths[size_t(i)] && g_paths.names[size_t(i)] && *g_paths.names[size_t(i)] == name) return i;
    return -1;
}

int32_t Path_Add()
{
    // The new path goes at the end even when earlier slots are empty, and its index goes into the
    // name: slot 3 becomes __newpath3.
    const int32_t index = Path_Count();
    char name[32];
    std::snprintf(name, sizeof name, "__newpath%d", index);
    g_paths.paths.push_back(std::make_unique<CPath>());
    g_paths.names.emplace_back(name);
    return index;
}

bool Path_Delete(int32_t index)
{
    if (!Path_Exists(index)) return false;
    g_paths.paths[size_t(index)].reset();
    g_paths.names[size_t(index)].reset();
    return true;
}

int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = Path_Get(index);
    if (source == nullptr) return -1;
    // source stays valid although Path_Add may reallocate the table, since only the owning
    // pointers move, not the paths.
    const int32_t copy = Path_Add();
    g_paths.paths[size_t(copy)]->Assign(*source);
    return copy;
}

bool Path_Assign(int32_t target, int32_t source)
{
    const CPath* from = Path_Get(source);
    if (from == nullptr || target < 0 || target >= Path_Count()) return false;
    if (target == source) {
        Error_ReportRuntime("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    std::unique_ptr<CPath>& slot = g_paths.paths[size_t(target)];
    // An emptied slot gets a path again here but no name, so Path_Find passes over it and
    // Path_GetName answers "<undefined>".
    if (!slot) slot = std::make_unique<CPath>();
    slot->Assign(*from);
    return true;
}
