// Contact and outside motion step exactly one unit at a time, so they stop
// at the last free pixel; the place tests put the instance back themselves.
// A long contact move looks now and then for anything its remaining steps
// could reach: once nothing is, the rest of its steps are free and are only
// added up, so a move of millions of steps past the last instance in its way
// costs what reaching it did; steps whose sweep is clear while the whole
// one is not (something beside the line) are added up the same way.
#include "runner/motion/motion.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/maths/random.h"
#include "core/values/number_convert.h"
#include "runner/collision/collision_queries.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_iterator.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/instances/sprite_seam.h"

namespace {

constexpr float kPiFloat = 3.14159265358979323846f;

bool PlaceOk(CInstance* i, float x, float y, int32_t all)
{
    return all == 1 ? Command_PlaceEmpty(i, x, y) : Command_PlaceFree(i, x, y);
}

void RefreshBox(CInstance* i)
{
    if (i->bbox_dirty) Compute_BoundingBox(i, true);
}

int32_t StepCount(float maximum)
{
    if (maximum <= 0.0f) return 1000;
    const double n = std::nearbyint(double(maximum));
    // Far-out distances still end; NaN converts as the runtime's
    // conversions do (no steps), not by an undefined cast.
    return n > 1.0e7 ? 10000000 : Number_TruncInt32(n);
}

void UnitStep(float direction, float* dx, float* dy)
{
    const float radians = direction * kPiFloat / 180.0f;
    *dx = std::cos(radians);
    *dy = -std::sin(radians);
}

// Whether a step from a to b leaves the coordinate as it was (NaN stays NaN,
// where every place test gives the same answer).
bool Stays(float a, float b) { return a == b || (a != a && b != b); }

// Steps a contact move takes before it first looks ahead, and between looks
// that find something in the way, so the looks cost no more than the steps.
constexpr int32_t kStepsBeforeLook = 256;

// Whether nothing the place test counts lies where the instance's box can
// go in `steps` more unit steps along (dx, dy): a step moves a float
// position by at most 2 (past 2^24 it no longer moves it), and a box edge
// rounds once more; edges never fall as the position rises.
bool NothingAhead(CInstance* i, float dx, float dy, int32_t steps, int32_t all)
{
    RefreshBox(i);
    const int64_t reach = 2 * int64_t(steps) + 2;
    const int64_t left = std::min(i->bbox_left, i->bbox_right) - (dx < 0.0f ? reach : 0);
    const int64_t right = std::max(i->bbox_left, i->bbox_right) + (dx > 0.0f ? reach : 0);
    const int64_t top = std::min(i->bbox_top, i->bbox_bottom) - (dy < 0.0f ? reach : 0);
    const int64_t bottom = std::max(i->bbox_top, i->bbox_bottom) + (dy > 0.0f ? reach : 0);
    // Edges held at the ends of int (or wrapped there) no longer follow the position.
    for (int64_t edge : {left, right, top, bottom})
        if (edge <= INT32_MIN || edge >= INT32_MAX) return false;
    return Command_PlaceClearWithin(i, int32_t(left), int32_t(top), int32_t(right), int32_t(bottom), all);
}

// The position after `steps` more unit steps, added up as one by one.
void Glide(CInstance* i, float dx, float dy, int32_t steps)
{
    float x = i->x, y = i->y;
    for (int32_t k = 0; k < steps; ++k) {
        const float nx = x + dx, ny = y + dy;
        if (Stays(x, nx) && Stays(y, ny)) break;
        x = nx;
        y = ny;
    }
    i->SetPosition(x, y);
}

RunRoom* CurrentRoom() { return Run_State().room; }

}  // namespace

void Command_Snap(CInstance* i, float hsnap, float vsnap)
{
    if (i == nullptr) return;
    float x = i->x, y = i->y;
    if (hsnap > 0.0f) x = float(std::nearbyint(double(x) / double(hsnap)) * double(hsnap));
    if (vsnap > 0.0f) y = float(std::nearbyint(double(y) / double(vsnap)) * double(vsnap));
    i->SetPosition(x, y);
}

void Command_Wrap(CInstance* i, bool horizontal, bool vertical)
{
    RunRoom* room = CurrentRoom();
    if (i == nullptr || room == nullptr) return;
    float w = 0.0f, h = 0.0f;
    SpriteInfo s;
    if (SpriteSeam_Get(i->sprite_index, &s)) {
        w = float(s.width) * i->image_xscale;
        h = float(s.height) * i->image_yscale;
    }
    float x = i->x, y = i->y;
    const float rw = float(room->width), rh = float(room->height);
    if (horizontal) {
        if (i->hspeed < 0.0f && x < 0.0f) x = rw + x + w;
        if (i->hspeed > 0.0f && x >= rw) x = x - rw - w;
    }
    if (vertical) {
        if (i->vspeed < 0.0f && y < 0.0f) y = rh + y + h;
        if (i->vspeed > 0.0f && y >= rh) y = y - rh - h;
    }
    i->SetPosition(x, y);
}

void Command_MoveTowards(CInstance* i, float x, float y, float speed)
{
    if (i == nullptr) return;
    i->SetHSpeed(x - i->x);
    i->SetVSpeed(y - i->y);
    i->SetSpeed(speed);
}

void Command_MoveContact(CInstance* i, float direction, float maximum, int32_t all)
{
    if (i == nullptr) return;
    float dx, dy;
    UnitStep(direction, &dx, &dy);
    const int32_t count = StepCount(maximum);
    if (!PlaceOk(i, i->x, i->y, all)) return;
    int32_t look = kStepsBeforeLook, span = kStepsBeforeLook;
    for (int32_t k = 1; k <= count;) {
        const float nx = i->x + dx, ny = i->y + dy;
        // A step that does not move leaves every later one where it is.
        if (Stays(i->x, nx) && Stays(i->y, ny)) return;
        if (k == look) {
            const int32_t rest = count - k + 1;
            if (NothingAhead(i, dx, dy, rest, all)) return Glide(i, dx, dy, rest);
            // Something beside the line holds the whole sweep: glide the next
            // span when it is clear (then try twice as far), else step a
            // while and try half as far.
            if (span < rest && NothingAhead(i, dx, dy, span, all)) {
                Glide(i, dx, dy, span);
                k += span;
                look = k;
                span = span < INT32_MAX / 2 ? span * 2 : span;
                continue;
            }
            span = std::max(kStepsBeforeLook, span / 2);
            look = k < INT32_MAX - kStepsBeforeLook ? k + kStepsBeforeLook : INT32_MAX;
        }
        if (!PlaceOk(i, nx, ny, all)) break;
        i->SetPosition(nx, ny);
        ++k;
    }
}

bool Command_MoveOutside(CInstance* i, float direction, float maximum, int32_t all)
{
    if (i == nullptr) return false;
    float dx, dy;
    UnitStep(direction, &dx, &dy);
    int32_t left = StepCount(maximum);
    bool free = PlaceOk(i, i->x, i->y, all);
    while (!free && left > 0) {
        const float nx = i->x + dx, ny = i->y + dy;
        // Every later test would be this one again.
        if (Stays(i->x, nx) && Stays(i->y, ny)) return false;
        i->SetPosition(nx, ny);
        --left;
        free = PlaceOk(i, i->x, i->y, all);
    }
    return free;
}

void Motion_MoveContactOrOutside(CInstance* i, float direction)
{
    if (i == nullptr) return;
    if (Command_PlaceFree(i, i->x, i->y)) Command_MoveContact(i, direction, -1.0f, 0);
    else Command_MoveOutside(i, direction, -1.0f, 0);
}

void Command_MoveBounce(CInstance* i, bool advanced, int32_t all)
{
    if (i == nullptr) return;
    bool bounced = false;
    if (!PlaceOk(i, i->x, i->y, all)) {
        i->SetPosition(i->xprevious, i->yprevious);
        bounced = true;
    }
    if (advanced) {
        const float d = float(std::nearbyint(double(i->direction) / 10.0) * 10.0);
        auto free_at = [&](float angle) {
            const float radians = angle * kPiFloat / 180.0f;
            return PlaceOk(i, i->x + i->speed * std::cos(radians), i->y - i->speed * std::sin(radians), all);
        };
        float clockwise = d;
        for (int k = 1; k <= 35; ++k) {
            clockwise = d - 10.0f * float(k);
            if (free_at(clockwise)) break;
            bounced = true;
        }
        float counter = d;
        bool first_counter_free = false;
        for (int k = 1; k <= 35; ++k) {
            counter = d + 10.0f * float(k);
            if (free_at(counter)) {
                first_counter_free = k == 1;
                break;
            }
            bounced = true;
        }
        if (first_counter_free && !bounced) return;
        i->SetDirection(clockwise + counter + 180.0f - d);
        return;
    }
    const bool h_free = PlaceOk(i, i->x + i->hspeed, i->y, all);
    const bool v_free = PlaceOk(i, i->x, i->y + i->vspeed, all);
    const bool d_free = PlaceOk(i, i->x + i->hspeed, i->y + i->vspeed, all);
    if (!h_free) i->SetHSpeed(-i->hspeed);
    if (!v_free) i->SetVSpeed(-i->vspeed);
    if (h_free && v_free && !d_free) {
        i->SetHSpeed(-i->hspeed);
        i->SetVSpeed(-i->vspeed);
    }
}

void Motion_MoveRandom(CInstance* i, int32_t hsnap, int32_t vsnap)
{
    RunRoom* room = CurrentRoom();
    if (i == nullptr || room == nullptr) return;
    double xlow = 0, xhigh = room->width, ylow = 0, yhigh = room->height;
    const int32_t mask = i->mask_index >= 0 ? i->mask_index : i->sprite_index;
    if (SpriteSeam_Exists(i->sprite_index) || SpriteSeam_Exists(mask)) {
        RefreshBox(i);
        xlow = std::round(double(i->x) - i->bbox_left);
        xhigh = std::round(double(room->width) + i->x - i->bbox_right);
        ylow = std::round(double(i->y) - i->bbox_top);
        yhigh = std::round(double(room->height) + i->y - i->bbox_bottom);
    }
    // No candidates on an axis: the instance stays where it is.
    if (xhigh == xlow || yhigh == ylow) return;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A range past int (a box scaled a billion times) converts as the
        // runtime's conversions do, not by an undefined cast.
        double nx = xlow + double(Random_Int(Number_TruncInt32(xhigh - xlow)));
        if (hsnap > 0) nx = hsnap * std::floor(nx / hsnap);
        double ny = ylow + double(Random_Int(Number_TruncInt32(yhigh - ylow)));
        if (vsnap > 0) ny = vsnap * std::floor(ny / vsnap);
        if (Command_PlaceFree(i, float(nx), float(ny))) {
            i->SetPosition(float(nx), float(ny));
            return;
        }
    }
}

bool Motion_PlaceSnapped(const CInstance* i, double hsnap, double vsnap)
{
    if (i == nullptr) return false;
    if (hsnap > 0 && std::fabs(double(i->x) - std::round(i->x / hsnap) * hsnap) >= 0.001) return false;
    if (vsnap > 0 && std::fabs(double(i->y) - std::round(i->y / vsnap) * vsnap) >= 0.001) return false;
    return true;
}

void Motion_MoveWrap(CInstance* i, bool horizontal, bool vertical, float margin)
{
    RunRoom* room = CurrentRoom();
    if (i == nullptr || room == nullptr) return;
    if (horizontal) {
        const float span = float(room->width) + 2.0f * margin;
        if (i->x < -margin) i->SetPosition(i->x + span, i->y);
        if (i->x > float(room->width) + margin) i->SetPosition(i->x - span, i->y);
    }
    if (vertical) {
        const float span = float(room->height) + 2.0f * margin;
        if (i->y < -margin) i->SetPosition(i->x, i->y + span);
        if (i->y > float(room->height) + margin) i->SetPosition(i->x, i->y - span);
    }
}

double Motion_DistanceToPoint(CInstance* i, double x, double y)
{
    if (i == nullptr) return 0.0;
    RefreshBox(i);
    double dx = 0, dy = 0;
    if (x < i->bbox_left) dx = x - i->bbox_left;
    else if (x > i->bbox_right) dx = x - i->bbox_right;
    if (y < i->bbox_top) dy = y - i->bbox_top;
    else if (y > i->bbox_bottom) dy = y - i->bbox_bottom;
    return std::sqrt(dx * dx + dy * dy);
}

namespace {

double SpanGap(int32_t a_low, int32_t a_high, int32_t b_low, int32_t b_high)
{
    if (a_high < b_low) return double(b_low) - a_high;
    if (b_high < a_low) return double(a_low) - b_high;
    return 0.0;
}

}  // namespace

double Motion_DistanceToObject(CInstance* self, CInstance* other, int32_t target)
{
    constexpr double kFar = 1000000.0;
    double best = kFar;
    if (self == nullptr) return best;
    RefreshBox(self);
    for (InstanceIterator it(target, self, other); CInstance* i = it.Current(); it.Next()) {
        if (i == self || i->destroyed || i->deactivated) continue;
        RefreshBox(i);
        const double gx = SpanGap(self->bbox_left, self->bbox_right, i->bbox_left, i->bbox_right);
        const double gy = SpanGap(self->bbox_top, self->bbox_bottom, i->bbox_top, i->bbox_bottom);
        const double d = std::sqrt(gx * gx + gy * gy);
        if (d < best) best = d;
    }
    return best;
}
