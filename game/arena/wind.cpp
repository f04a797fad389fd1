// Wind: a controller sends invisible gusts across the room; drifting puffs
// fade in, then fade out while they turn, grow and drift, and gusts blow
// them along.
#include <cmath>

#include "game/arena/arena_api.h"
#include "game/arena/arena_events.h"
#include "game/duel_assets.h"
#include "game/tables.h"
#include "runner/instances/instance.h"

namespace arena {
namespace {

double Sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Adds to the scales instead of multiplying them, so growth is linear: 0.8 plus 0.01 a step
// reaches 1.0 after 20 steps.
void Grow(CInstance* self, double amount)
{
    self->SetImageXScale(float(double(self->image_xscale) + amount));
    self->SetImageYScale(float(double(self->image_yscale) + amount));
}

}  // namespace

ARENA_ENTRY(WindController_Create)
{
    FrameGuard frame(kEntryNames[177]);
    SetAlarm(self, 0, 5);
    SetNum(self, var::force, 1);
    SetNum(self, var::freq, 1);
    return result;
}

ARENA_ENTRY(WindController_Alarm0)
{
    FrameGuard frame(kEntryNames[178]);
    if (CInstance* gust = Create(-16, RoomHeight() / 2, asset::obj_wind)) {
        gust->SetHSpeed(float(RandomRange(2, 6)));
        // Replaces the 0.75 from Wind_Create with the controller's own force.
        SetNum(gust, var::force, Num(self, var::force));
    }
    // freq multiplies the wait, so a larger value means fewer gusts: 1 waits 40 to 140, 0.5 waits
    // 20 to 70.
    SetAlarm(self, 0, RandomRange(40, 140) * Num(self, var::freq));
    return result;
}

ARENA_ENTRY(Wind_Create)
{
    FrameGuard frame(kEntryNames[175]);
    SetNum(self, var::force, 0.75);
    return result;
}

ARENA_ENTRY(Wind_Step)
{
    FrameGuard frame(kEntryNames[176]);
    if (Gt(self->x, RoomWidth() + SpriteWidth(self))) Destroy(self);
    return result;
}

ARENA_ENTRY(Fade_Create)
{
    FrameGuard frame(kEntryNames[97]);
    SetNum(self, var::alph, RandomRange(0.01, 0.025));
    // The list has no 0, so every puff turns, and five of its eight entries are negative, which
    // favours that direction.
    SetNum(self, var::rot, Choose({-1.5, -1, -0.5, -1, -0.5, 0.5, 1, 1.5}));
    self->SetImageAngle(float(Random(360)));
    self->image_alpha = 0.0f;
    SetNum(self, var::state, 0);
    self->SetImageXScale(0.8f);
    self->SetImageYScale(0.8f);
    SetNum(self, var::alph2, 0.25);
    return result;
}

ARENA_ENTRY(Fade_Step)
{
    FrameGuard frame(kEntryNames[98]);
    const double speed = self->speed;
    if (Eq(Num(self, var::state), 0)) {
        // Speed lowers the peak alpha: 0.25 when still, 0.2 at speed 1. From speed 5 the limit is
        // 0 or less, so the fade-in ends at once.
        if (Lt(self->image_alpha, Num(self, var::alph2) - std::fabs(speed / 20)))
            self->image_alpha = float(double(self->image_alpha) + 0.02);
        else
            SetNum(self, var::state, 1);
    }
    // Tests state afresh instead of using else, so the step that ends the fade-in already takes
    // the first bite of the fade-out.
    if (Eq(Num(self, var::state), 1)) {
        if (Gt(self->image_alpha, 0)) {
            // Moving puffs vanish sooner: speed 2 takes a further 0.05 a step on top of alph.
            self->image_alpha = float(double(self->image_alpha) - (Num(self, var::alph) + std::fabs(speed / 40)));
            self->SetImageAngle(float(double(self->image_angle) + Num(self, var::rot)));
        } else {
            Destroy(self);
        }
    }
    Grow(self, std::fabs(double(self->speed) / 40) + 0.01);
    const double hspeed = self->hspeed;
    if (Gt(std::fabs(hspeed), 0)) self->SetHSpeed(float(hspeed - 0.02 * Sign(hspeed)));
    return result;
}

// Each contact adds a hundredth of the gust's speed until the puff has half of it. A gust at 4
// adds 0.04 a time up to about 2, against the 0.02 a step that Fade_Step takes off.
ARENA_ENTRY(Fade_CollisionWind)
{
    FrameGuard frame(kEntryNames[99]);
    const double push = other->hspeed;
    if (!Lt(self->hspeed, push / 2)) return result;
    self->SetHSpeed(float(double(self->hspeed) + push / 100));
    Grow(self, 0.01);
    if (Eq(Num(self, var::state), 0)) self->image_alpha = float(double(self->image_alpha) + 0.02);
    return result;
}

}  // namespace arena
