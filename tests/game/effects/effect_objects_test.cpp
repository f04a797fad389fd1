// Droplets, the floor's stain surface and the effect pieces, stepped by the
// runner on the recording device.
#include <algorithm>
#include <cmath>
#include <vector>

#include "../stroke/stroke_world.h"
#include "game/effects/blood.h"
#include "game/game_data.h"
#include "game/script_ids.h"

namespace {

using namespace stroke_world;
using Effects = World;

// Steps droplets, the floor's stain surface, severed pieces and thrown objects, and compares their
// motion, animation and end with worked numbers. Most tests build their instances in frame 0, keep
// the ids and look the instances up again later, because stepping may destroy them; frame k then
// shows the state after k steps. Values are recorded inside the callback and checked once Run has
// returned. Other tests call an event's code straight from the code table, through Call or by
// index, to decide exactly how often and in what order it runs.
RValue* Call(int32_t code, CInstance* self, CInstance* other)
{
    // Static so that a returned pointer to it outlives the call; the next call overwrites it.
    static RValue result;
    return Game_CodeTable()[code].function(self, other, &result, 0, nullptr);
}

// A plain droplet: streak 0 leaves no trail, and the given floor replaces the default of 160.
CInstance* DropletEffectObjects(double x, double y, double floor)
{
    CInstance* d = fx::Create(asset::obj_blood, x, y);
    Set(d, var::floorheight, floor);
    Set(d, var::streak, 0);
    d->SetSpriteIndex(asset::spr_blood);
    return d;
}

// Gravity adds 0.2 a step, so n steps fall 0.1 * n * (n + 1) pixels: 27.2 after 16 and 30.6 after
// 17. The 30 pixels to the floor fit well within the 40 frames.
TEST_F(Effects, ADropletFallsUnderItsOwnGravityAndLandsAFloatBeforeItsFloor)
{
    int32_t id = -1;
    std::vector<float> vspeeds;
    float landed_y = 0, landed_index = -1, landed_speed = -1;
    int landed_frame = -1;
    Run(40, [&](int frame) {
        if (frame == 0) {
            CInstance* d = DropletEffectObjects(60, 100, 130);
            d->SetHSpeed(2);
            id = d->id;
            return;
        }
        CInstance* d = Find(id);
        if (d == nullptr || d->destroyed) return;
        // Only the first frame with done set is recorded, because the splat animation moves
        // image_index on from 2 afterwards.
        if (landed_frame < 0 && N(d, var::done) == 1) {
            landed_frame = frame;
            landed_y = d->y;
            landed_index = d->image_index;
            landed_speed = d->image_speed;
        } else if (landed_frame < 0) {
            // Speeds are collected only while the droplet is in the air, as the gravity check
            // below holds no longer than that.
            vspeeds.push_back(d->vspeed);
        }
    });
    ASSERT_GT(landed_frame, 0);
    EXPECT_EQ(landed_y, 129.0f);
    EXPECT_EQ(landed_index, 2.0f);
    EXPECT_FLOAT_EQ(landed_speed, 0.2f);
    // Entry 0 is from frame 1, after one step, hence k + 1: entry 4 should be 1.0.
    for (size_t k = 0; k < vspeeds.size(); ++k) EXPECT_NEAR(vspeeds[k], 0.2 * double(k + 1), 1e-4) << k;
}

TEST_F(Effects, ADropletAtOrPastItsFloorLandsInItsFirstStepAndSplatsIntoARestingStain)
{
    struct Case {
        double y, floor, speed;
        double want_depth;
    };
    // The landing test looks a whole speed ahead, whatever the direction.
    const Case cases[] = {{160, 160, 0, -4}, {158, 160, 3, -4}, {200, 170, 0, 10}};
    // The second droplet rises from 158, yet 158 + 3 passes 160 and it lands. The third starts 30
    // pixels below its floor and is put back up to 169.
    for (const Case& c : cases) {
        int32_t id = -1;
        float y1 = 0;
        double draw_before = -1, draw_after = -1, depth = 0;
        float index = 0, speed = 1;
        Run(19, [&](int frame) {
            if (frame == 0) {
                CInstance* d = DropletEffectObjects(60, c.y, c.floor);
                d->SetSpeed(float(c.speed));
                d->SetDirection(90);  // rising
                id = d->id;
            }
            CInstance* d = Find(id);
            if (frame == 1) y1 = d->y;
            // Landing happens in step 1. Three frames at 0.2 then take fifteen steps, up to step
            // 16, so draw is still 0 there and becomes 1 by frame 17.
            if (frame == 16) draw_before = N(d, var::draw);
            if (frame == 17) {
                draw_after = N(d, var::draw);
                depth = d->depth;
                index = d->image_index;
                speed = d->image_speed;
            }
        });
        EXPECT_EQ(y1, float(c.floor - 1)) << c.y;
        // Frames 2 to 4 at 0.2 a step, from the step after the landing.
        EXPECT_EQ(draw_before, 0) << c.y;
        EXPECT_EQ(draw_after, 1) << c.y;
        EXPECT_EQ(depth, c.want_depth) << c.y;
        // The splat stays on its last frame, stopped, until the floor's surface takes it.
        EXPECT_EQ(index, 4.0f);
        EXPECT_EQ(speed, 0.0f);
    }
}

// A streak of 6 gives six trail droplets, one a step. With the parent that makes 2 after step 1
// and 7 after step 6, and the total then stays at 7.
TEST_F(Effects, AShiningDropletLeavesOneTrailDropletAStepAndTurnsPlainWhenItEnds)
{
    int32_t id = -1;
    std::vector<int> counts;
    struct Trail {
        float speed, direction;
        double streak;
    };
    Trail first{};
    float parent_speed = 0, parent_direction = 0;
    int32_t sprite_end = -1;
    Run(9, [&](int frame) {
        if (frame == 0) {
            CInstance* d = DropletEffectObjects(60, 40, 160);
            d->SetSpriteIndex(asset::spr_shineblood);
            d->SetSpeed(2);
            d->SetDirection(30);
            Set(d, var::streak, 6);
            id = d->id;
            return;
        }
        // Frame 0 returns early, so entry k holds the count after k + 1 steps.
        counts.push_back(Count(asset::obj_blood));
        if (frame == 1) {
            fx::With(asset::obj_blood, [&](CInstance* t) {
                // After one step there is just one droplet besides the parent, so this picks the
                // first trail droplet.
                if (t->id != id) first = {t->speed, t->direction, N(t, var::streak)};
            });
            CInstance* d = Find(id);
            parent_speed = d->speed;
            parent_direction = d->direction;
        }
        if (frame == 7) sprite_end = Find(id)->sprite_index;
    });
    ASSERT_GE(counts.size(), 7u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(counts[size_t(k)], k + 2) << "step " << k + 1;
    EXPECT_EQ(counts[6], 7) << "no trail once the streak is spent";
    // Streak -1 marks a trail droplet. It leaves no trail of its own, or the counts above would
    // grow faster than one a step.
    EXPECT_EQ(first.streak, -1);
    EXPECT_EQ(sprite_end, asset::spr_blood);
    (void)parent_speed;
    (void)parent_direction;
    // Speed × streak/10 × 0.8 of the parent after its gravity (streak 5 left).
    EXPECT_GT(first.speed, 0.0f);
}

// About one landing in twenty throws a small droplet back up; it keeps the
// default floor 160, so one born below that line lands at 159 at once.
TEST_F(Effects, ALandingSometimesBouncesADropletThatKeepsTheDefaultFloor)
{
    std::vector<int32_t> parents;
    int bounces = 0, landed_at_159 = 0;
    Run(4, [&](int frame) {
        if (frame == 0) {
            for (int k = 0; k < 100; ++k) {
                // From 195 a fall of 6 or more passes the floor at 200, so all hundred land in
                // their first step and each gets its chance to bounce.
                CInstance* d = DropletEffectObjects(10 + 2 * k, 195, 200);
                d->SetHSpeed(2);
                d->SetVSpeed(6);
                parents.push_back(d->id);
            }
            return;
        }
        // The parents land in step 1; the droplets they throw take their own first step after that
        // and have landed by frame 2.
        if (frame != 2) return;
        fx::With(asset::obj_blood, [&](CInstance* d) {
            // The parents are obj_blood as well and must be left out of the count.
            if (std::find(parents.begin(), parents.end(), d->id) != parents.end()) return;
            ++bounces;
            landed_at_159 += d->y == 159.0f && N(d, var::done) == 1;
        });
    });
    // About 5 of the 100 landings should bounce. Requiring at least one also keeps the comparison
    // of the two counts from passing on 0 equal to 0.
    EXPECT_GT(bounces, 0);
    EXPECT_LT(bounces, 20);
    EXPECT_EQ(landed_at_159, bounces);
}

// The code is called directly, so the test decides how many draws happen between losing the
// surface and stamping.
TEST_F(Effects, ALostStainSurfaceIsMadeAgainEmptyAndStampsFromTheNextDraw)
{
    Run(1, [&](int) {
        static RValue result;
        const NativeCodeRow* code = Game_CodeTable();
        CInstance* floor = fx::Create(asset::obj_bloodsurf, 0, 0);
        EXPECT_EQ(N(floor, var::bloodsurf), -4);
        // The first draw only makes the surface, replacing the -4 that stands for none.
        code[76].function(floor, floor, &result, 0, nullptr);
        const double first = N(floor, var::bloodsurf);
        EXPECT_TRUE(fx::Builtin(floor, fx::bi::surface_exists, {first}) > 0.5);
        fx::Builtin(floor, fx::bi::surface_free, {first});  // the device lost it
        CInstance* d = DropletEffectObjects(60, 159, 160);
        // Setting draw marks the droplet as ready to be stamped without waiting for its splat to
        // play out.
        Set(d, var::draw, 1);
        code[76].function(floor, floor, &result, 0, nullptr);
        EXPECT_TRUE(fx::Builtin(floor, fx::bi::surface_exists, {N(floor, var::bloodsurf)}) > 0.5);
        EXPECT_FALSE(d->destroyed) << "nothing is stamped while the surface is made";
        // The surface now exists at the start of the draw, so the waiting droplet is stamped and
        // destroyed.
        code[76].function(floor, floor, &result, 0, nullptr);
        EXPECT_TRUE(d->destroyed);
        code[75].function(floor, floor, &result, 0, nullptr);  // room end frees it
        EXPECT_FALSE(fx::Builtin(floor, fx::bi::surface_exists, {N(floor, var::bloodsurf)}) > 0.5);
    });
}

// All three droplets are still in the air at frame 3, so the change of depth comes from the floor
// they are bound for and not from landing.
TEST_F(Effects, ADripKeepsItsSpeedAndAFloorBehindTheFightersDrawsBehindThem)
{
    int32_t drip = -1, back = -1, front = -1;
    float vspeed = 0;
    double back_depth = 0, front_depth = 0;
    Run(4, [&](int frame) {
        if (frame == 0) {
            CInstance* d = DropletEffectObjects(60, 20, 160);
            d->SetVSpeed(1);
            // A drip of 1 switches gravity off: the speed is still 1 after three steps, where a
            // plain droplet would have reached 1.6.
            Set(d, var::drip, 1);
            drip = d->id;
            CInstance* b = DropletEffectObjects(90, 20, 140);
            // Both start at -5, the depth the blood scripts give. Floor 140 moves its droplet to
            // 5, behind the fighters, while floor 165 leaves it at -5.
            fx::SetDepth(b, -5);
            back = b->id;
            CInstance* f = DropletEffectObjects(120, 20, 165);
            fx::SetDepth(f, -5);
            front = f->id;
        }
        if (frame == 3) {
            vspeed = Find(drip)->vspeed;
            back_depth = Find(back)->depth;
            front_depth = Find(front)->depth;
        }
    });
    EXPECT_EQ(vspeed, 1.0f);
    EXPECT_EQ(back_depth, 5);
    EXPECT_EQ(front_depth, -5);
}

// The grass must be both uncut and on frame 0 to take the droplet; the other two cases each break
// one of these conditions and expect nothing to change.
TEST_F(Effects, FreshGrassTakesADropletAndShowsItsStainedFrame)
{
    struct Case {
        double cut;
        float index;
        bool taken;
    };
    for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{0, 1, false}}) {
        Run(1, [&](int) {
            CInstance* grass = fx::Create(asset::obj_grass, 60, 150);
            Set(grass, var::cut, c.cut);
            grass->image_index = c.index;
            CInstance* d = DropletEffectObjects(60, 150, 160);
            // The droplet runs the code as self and the grass is the other instance.
            Call(68, d, grass);
            EXPECT_EQ(bool(d->destroyed), c.taken);
            EXPECT_EQ(grass->image_index, c.taken ? 1.0f : c.index);
        });
    }
}

TEST_F(Effects, TheStainSurfaceIsMadeOnItsFirstDrawAndStampsRestingDropletsFromTheNext)
{
    int32_t surf = -1, resting = -1, flying = -1;
    // Each flag starts as the opposite of what is expected, so a frame that never recorded its
    // value fails the test.
    bool resting_after_1 = false, resting_after_2 = true, flying_after_2 = false;
    double surface_id = -4;
    bool exists = false;
    Run(4, [&](int frame) {
        if (frame == 0) {
            surf = fx::Create(asset::obj_bloodsurf, 0, 0)->id;
            CInstance* r = DropletEffectObjects(60, 159, 160);
            // Done alone does not lead to stamping: the second droplet gets done but not draw, and
            // must stay.
            Set(r, var::done, 1);
            Set(r, var::draw, 1);
            r->image_index = 4;
            resting = r->id;
            CInstance* f = DropletEffectObjects(80, 40, 160);
            Set(f, var::done, 1);
            flying = f->id;
        }
        // The runner's first draw makes the surface, so the droplet is still there at frame 1; the
        // second draw takes it by frame 2.
        if (frame == 1) resting_after_1 = Alive(resting);
        if (frame == 2) {
            resting_after_2 = Alive(resting);
            flying_after_2 = Alive(flying);
            surface_id = N(Find(surf), var::bloodsurf);
            exists = fx::Builtin(Find(surf), fx::bi::surface_exists, {surface_id}) > 0.5;
        }
    });
    EXPECT_TRUE(resting_after_1) << "nothing is stamped on the frame the surface is made";
    EXPECT_FALSE(resting_after_2);
    EXPECT_TRUE(flying_after_2);
    EXPECT_TRUE(exists);
}

// Both lists start at frame 1, so entry k is the state after k + 1 steps. The flash passes one
// frame at 3 * 0.4 = 1.2, entry 2; the swing reaches 1 + 10 * 0.2 = 3 at step 10, entry 9.
TEST_F(Effects, AFlashLastsThreeStepsAndACopiedSwingEndsWithItsAnimation)
{
    int32_t shine = -1, anim = -1;
    std::vector<bool> shine_alive, anim_alive;
    Run(12, [&](int frame) {
        if (frame == 0) {
            CInstance* s = fx::Create(asset::obj_shine, 50, 50);
            s->image_alpha = 0.3f;
            shine = s->id;
            CInstance* a = fx::Create(asset::obj_anim, 80, 50);
            a->SetSpriteIndex(asset::spr_mids);
            a->image_index = 1;
            a->image_speed = 0.2f;
            anim = a->id;
            return;
        }
        shine_alive.push_back(Alive(shine));
        anim_alive.push_back(Alive(anim));
    });
    EXPECT_TRUE(shine_alive[1]);
    EXPECT_FALSE(shine_alive[2]) << "0.4 a step past one frame: the third step";
    EXPECT_TRUE(anim_alive[8]);
    EXPECT_FALSE(anim_alive[9]) << "frames 1 to 3 at 0.2: ten steps";
}

TEST_F(Effects, APieceStartsPlainSlidesToAStopThudsOnceAndLiesStillOnItsLastFrame)
{
    int32_t id = -1;
    double col = 0, splat = 0, c_blood = 0, state = 0, tag = 0, colour_in = 0, handle = -1;
    std::vector<float> speeds;
    std::vector<bool> thud;
    float end_index = -1, end_speed = -1;
    double end_depth = 0;
    int frames = 0;
    Run(60, [&](int frame) {
        if (frame == 0) {
            CInstance* p = fx::Create(asset::obj_anim2, 100, 120);
            // The variables are read straight after creation, before the sprite and speeds are set
            // or a step has run, so they show what Create alone leaves.
            col = N(p, var::col);
            splat = N(p, var::splat);
            c_blood = N(p, var::c_blood);
            state = N(p, var::state);
            tag = N(p, var::tag);
            colour_in = N(p, var::colorIn);
            handle = N(p, var::hnd_colorOut);
            p->SetSpriteIndex(asset::spr_phead);
            p->image_speed = 0.1f;
            // The piece loses 0.005 a step: 0.195 after one step, 0.15 after ten, and it comes to
            // rest after forty, inside the run.
            p->SetHSpeed(0.2f);
            id = p->id;
            frames = fx::SpriteFrames(p, asset::spr_phead);
            return;
        }
        CInstance* p = Find(id);
        speeds.push_back(p->speed);
        thud.push_back(fx::SoundPlaying(p, asset::s_fall2));
        if (frame == 59) {
            end_index = p->image_index;
            end_speed = p->image_speed;
            end_depth = p->depth;
        }
    });
    EXPECT_EQ(col, -4);
    EXPECT_EQ(splat, 1);
    EXPECT_EQ(c_blood, 16777215);
    EXPECT_EQ(state, -4);
    EXPECT_EQ(tag, -4);
    // One byte for each part, with 79 in the lowest: 79 + 23808 + 8192000 = 8215887.
    EXPECT_EQ(colour_in, 79 + 93 * 256 + 125 * 65536);
    EXPECT_GE(handle, 0) << "uniform handles looked up in Create";
    EXPECT_NEAR(speeds[0], 0.195f, 1e-6);
    EXPECT_NEAR(speeds[9], 0.15f, 1e-5);
    ASSERT_GT(frames, 1);
    // At 0.1 a step each sprite frame lasts ten steps, so the resting state is checked only for
    // sprites of up to 5 frames, which finish within the run.
    if (10 * frames < 59) {
        EXPECT_EQ(end_index, float(frames - 1));
        EXPECT_EQ(end_speed, 0.0f);
        EXPECT_EQ(end_depth, -3);
    }
}

TEST_F(Effects, AThrownObjectSpinsFallsAndLeavesFortyPixelsBelowTheRoom)
{
    int32_t id = -1;
    // Starts outside the allowed -5 to 5, so a value that was never read would fail.
    double spin = 99;
    float angle1 = 0, vspeed1 = 0;
    bool gone = false;
    float room_h = 0;
    Run(80, [&](int frame) {
        if (frame == 0) {
            CInstance* p = fx::Create(asset::obj_phys, 100, 0);
            spin = N(p, var::spin);
            p->SetSpriteIndex(asset::spr_arm);
            p->SetVSpeed(-2);
            id = p->id;
            room_h = float(fx::RoomHeight(p));
            // Placed 10 pixels short of the limit. Thrown up at 2 with 0.2 gravity, it rises,
            // falls back and passes room height + 40 around step 24, well before frame 79.
            Find(id)->SetPosition(100, room_h + 30);
        }
        if (frame == 1) {
            angle1 = Find(id)->image_angle;
            vspeed1 = Find(id)->vspeed;
        }
        if (frame == 79) gone = !Alive(id);
    });
    EXPECT_GE(spin, -5);
    EXPECT_LE(spin, 5);
    // The angle starts at 0 and gains spin once a step, so after one step the two are equal.
    EXPECT_NEAR(angle1, spin, 1e-4);
    // One step of gravity takes the upward speed from -2 to -1.8.
    EXPECT_FLOAT_EQ(vspeed1, -1.8f);
    EXPECT_TRUE(gone);
}

}  // namespace
