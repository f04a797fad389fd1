// The path forms drive the step forms and record where the instance went;
// the instance's position and direction are saved first and put back
// through its setters before they answer. A route that has not reached its
// goal within MOTION_ROUTE_POINTS points is given up as unreachable, so a
// far goal, a tiny step or a huge factor cannot run for minutes.
#include "runner/motion/motion_planning.h"

#include <algorithm>
#include <cmath>

#include "core/system/console.h"
#include "runner/collision/collision_queries.h"
#include "runner/instances/instance.h"
#include "runner/paths/path.h"

namespace {

constexpr double kPlanningPi = double(3.1415927f);
// At speed 100 a segment's time equals its length, since the path divides by the average speed
// over 100.
constexpr float kPlanningRouteSpeed = 100.0f;
// A route is given up on the 101st step in a row that leaves its length unchanged.
constexpr int kStalledStepLimit = 100;

PotentialSettings g_potential_settings;

bool Free(CInstance* instance, float x, float y, int32_t target, int32_t all)
{
    return Command_PlaceFreeOrMeeting(instance, x, y, target, all);
}

// The point `distance` away from the instance in a direction.
void Along(const CInstance* instance, float direction, float distance, float* x, float* y)
{
    // Screen y grows downward, so the sine is subtracted: direction 90 and distance 4 end 4 above
    // the instance.
    const double a = double(direction) * kPlanningPi / 180.0;
    *x = float(double(instance->x) + double(distance) * std::cos(a));
    *y = float(double(instance->y) - double(distance) * std::sin(a));
}

float Distance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

// One correction covers -360 up to just under 720, enough for a goal direction give or take 180:
// -10 becomes 350, 370 becomes 10, and 0 goes through 360 back to 0.
float Normalised(float d)
{
    if (d <= 0.0f) d += 360.0f;
    if (d >= 360.0f) d -= 360.0f;
    return d;
}

void MoveTo(CInstance* instance, float x, float y)
{
    // The direction comes first because it is measured from the old position; after the move both
    // points would coincide and answer 0.
    instance->SetDirection(Motion_PointDirection(instance->x, instance->y, x, y));
    instance->SetPosition(x, y);
}

struct SavedPlace {
    explicit SavedPlace(const CInstance* i) : x(i->x), y(i->y), direction(i->direction) {}
    void Restore(CInstance* i) const
    {
        i->SetPosition(x, y);
        i->SetDirection(direction);
    }
    float x, y, direction;
};

// Earlier points are lost even if the search then fails. Straight and open is the form AddPoint
// extends in place, which keeps reading the length after each potential step cheap.
void StartRoute(CPath* path)
{
    path->Clear();
    path->SetKind(PATH_STRAIGHT);
    path->SetClosed(false);
}

// Whether the route has room for the current position and the goal; a notice
// when it has not.
bool RouteHasRoom(const CPath* path, const char* planner)
{
    // The 2 covers the position about to be added and the goal, so a later success can append the
    // goal within the limit.
    if (path->GetCount() + 2 <= MOTION_ROUTE_POINTS) return true;
    ErrorConsole->Output("%s: no route to the goal within %d points, given up\n", planner, int(MOTION_ROUTE_POINTS));
    return false;
}

}  // namespace

float Motion_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    const float a = float(std::atan2(double(dy), double(dx)) * 180.0 / kPlanningPi);
    // atan2 with y downward turns clockwise, so the sign is flipped: an offset of (1, 1) gives 45
    // and answers 315, while (1, -1) gives -45 and answers 45.
    return a <= 0.0f ? -a : 360.0f - a;
}

bool Motion_LinearStep(CInstance* instance, float goal_x, float goal_y, float step, int32_t target, int32_t all)
{
    if (instance == nullptr) return false;
    if (instance->x == goal_x && instance->y == goal_y) return true;
    const float dist = Distance(instance->x, instance->y, goal_x, goal_y);
    const bool reaches = step >= dist;
    float x = goal_x, y = goal_y;
    if (!reaches) {
        // Cuts the offset down to the step length: from (0, 0) to (30, 40) with step 5 the
        // distance is 50 and the next place (3, 4).
        x = instance->x + (goal_x - instance->x) * step / dist;
        y = instance->y + (goal_y - instance->y) * step / dist;
    }
    // When blocked nothing changes, and Motion_LinearPath reads the unchanged position as a dead
    // end.
    if (Free(instance, x, y, target, all)) MoveTo(instance, x, y);
    return reaches;
}

bool Motion_TryDirection(float direction, CInstance* instance, float step, int32_t target, int32_t all)
{
    if (instance == nullptr) return false;
    const float d = Normalised(direction);
    float difference = std::fabs(d - Normalised(instance->direction));
    // Takes the shorter way round: 350 against 10 differs by 340, which becomes 20.
    if (difference > 180.0f) difference = 360.0f - difference;
    if (difference > g_potential_settings.max_rotation) return false;
    float x, y;
    // Checks a point further on before the landing point; with the default 3 and step 4 they lie
    // 12 and 4 away. The instance is not touched until both are free.
    Along(instance, d, step * g_potential_settings.look_ahead, &x, &y);
    if (!Free(instance, x, y, target, all)) return false;
    Along(instance, d, step, &x, &y);
    if (!Free(instance, x, y, target, all)) return false;
    instance->SetDirection(d);
    instance->SetPosition(x, y);
    return true;
}

bool Motion_PotentialStep(CInstance* instance, float goal_x, float goal_y, float step, int32_t target, int32_t all)
{
    if (instance == nullptr) return false;
    if (instance->x == goal_x && instance->y == goal_y) return true;
    if (Distance(instance->x, instance->y, goal_x, goal_y) > step) {
        const float g = Motion_PointDirection(instance->x, instance->y, goal_x, goal_y);
        // Fans out from the goal's direction, clockwise side first. Motion_TryDirection refuses
        // those too far from the present heading: facing 90 with the goal at 0 and default
        // settings, the first one allowed is 60, so the instance curves round over several steps.
        for (float m = 0.0f; m < 180.0f; m += g_potential_settings.rotation_step) {
            if (Motion_TryDirection(g - m, instance, step, target, all)) return false;
            if (Motion_TryDirection(g + m, instance, step, target, all)) return false;
        }
        // With no direction open, turning by the largest allowed angle brings other directions
        // within reach of the next call.
        if (g_potential_settings.turn_on_spot) instance->SetDirection(instance->direction + g_potential_settings.max_rotation);
        return false;
    }
    if (Free(instance, goal_x, goal_y, target, all)) MoveTo(instance, goal_x, goal_y);
    return true;
}

void Motion_PotentialSettings(float max_rotation, float rotation_step, float look_ahead, bool turn_on_spot)
{
    g_potential_settings.max_rotation = std::max(max_rotation, 1.0f);
    // The floor makes the fan in Motion_PotentialStep advance and end; a step of 0 would try the
    // same direction for ever.
    g_potential_settings.rotation_step = std::max(rotation_step, 1.0f);
    g_potential_settings.look_ahead = std::max(look_ahead, 1.0f);
    g_potential_settings.turn_on_spot = turn_on_spot;
}

const PotentialSettings& Motion_GetPotentialSettings() { return g_potential_settings; }

void Motion_ResetPotentialSettings() { g_potential_settings = PotentialSettings(); }

bool Motion_LinearPath(CInstance* instance, CPath* path, float goal_x, float goal_y, float step, int32_t target,
                       int32_t all)
{
    // The negated comparison refuses a NaN step too. Up to StartRoute the path keeps its old
    // points.
    if (instance == nullptr || path == nullptr || !(step > 0.0f)) return false;
    // A goal or start at infinity or NaN would put the instance at NaN, where
    // it never counts as standing still, and the loop below would not end.
    for (float v : {goal_x, goal_y, instance->x, instance->y})
        if (!std::isfinite(v)) return false;
    const SavedPlace saved(instance);
    StartRoute(path);
    for (;;) {
        if (!RouteHasRoom(path, "Linear path")) {
            saved.Restore(instance);
            return false;
        }
        const float x = instance->x, y = instance->y;
        path->AddPoint(x, y, kPlanningRouteSpeed);
        // From (0, 0) to (10, 0) with step 4 the points lie at x 0, 4 and 8, then the goal is
        // added. A blocked goal within reach still counts as a found route.
        if (Motion_LinearStep(instance, goal_x, goal_y, step, target, all)) {
            path->AddPoint(goal_x, goal_y, kPlanningRouteSpeed);
            saved.Restore(instance);
            return true;
        }
        // A finite goal whose distance overflows a float steps to NaN or
        // infinity, where no later step stands still: given up there too.
        if ((instance->x == x && instance->y == y) || !std::isfinite(instance->x) || !std::isfinite(instance->y)) {
            saved.Restore(instance);
            return false;
        }
    }
}

bool Motion_PotentialPath(CInstance* instance, CPath* path, float goal_x, float goal_y, float step, float factor,
                          int32_t target, int32_t all)
{
    if (instance == nullptr || path == nullptr || !(factor >= 1.0f) || !(step > 0.0f)) return false;
    const SavedPlace saved(instance);
    StartRoute(path);
    path->AddPoint(instance->x, instance->y, kPlanningRouteSpeed);
    // The longest route accepted: a goal 100 away with factor 4 allows 400.
    const float limit = Distance(instance->x, instance->y, goal_x, goal_y) * factor;
    float previous_length = path->GetLength();
    int stalled = 0;
    while (!Motion_PotentialStep(instance, goal_x, goal_y, step, target, all)) {
        if (!RouteHasRoom(path, "Potential path")) {
            saved.Restore(instance);
            return false;
        }
        path->AddPoint(instance->x, instance->y, kPlanningRouteSpeed);
        const float length = path->GetLength();
        if (length > limit) {
            saved.Restore(instance);
            return false;
        }
        // Turning on the spot records the same position again and leaves the length as it was; any
        // change in length starts the count afresh.
        stalled = length == previous_length ? stalled + 1 : 0;
        previous_length = length;
        if (stalled > kStalledStepLimit) {
            saved.Restore(instance);
            return false;
        }
    }
    path->AddPoint(goal_x, goal_y, kPlanningRouteSpeed);
    saved.Restore(instance);
    return true;
}
