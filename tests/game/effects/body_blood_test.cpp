// Blood kept on bodies, on the recording device: one surface made per call,
// the splash painted only at `splat` 1, droplets that touched a body stamped
// until a 15 % draw removes them, stopped pieces only displayed, and the
// surfaces freed by the game-layer call.
#include "../stroke/stroke_world.h"
#include "game/effects/blood.h"
#include "game/script_ids.h"

namespace {

using namespace stroke_world;
using BodyBlood = World;

// Calls the blood-surface scripts by hand, one Draw for each update, inside a single frame's
// callback, so that changes between two calls come from the scripts and not from the runner's
// stepping. The state lives in the body's variables: bloodsurf, stencil and stainsurf hold surface
// ids, with -4 for none, and splat asks for painting. Exists puts the stored id to the runner, so
// an id whose surface was freed counts as absent too. Three calls are needed before painting can
// happen.
bool Exists(CInstance* self, int32_t slot) { return fx::Builtin(self, fx::bi::surface_exists, {N(self, slot)}) > 0.5; }

// The default script is the one for fighters; severed pieces pass scr_bloodsurfacelite instead.
void Draw(CInstance* self, int32_t script = script_id::scr_bloodsurface) { fx::Script(script, self, self, {}); }

TEST_F(BodyBlood, AFreshBodyMakesOneSurfacePerCallAndPaintsFromTheThird)
{
    Run(1, [&](int) {
        CInstance* f = MakeFighter(100, 120, 1, 0);
        // The slots start at -4 so that each of the first three calls has one surface to make, in
        // the order bloodsurf, stencil, stainsurf.
        Set(f, var::stencil, -4);
        Set(f, var::stainsurf, -4);
        Set(f, var::xoffs, 0);
        Set(f, var::splat, 1);
        Draw(f);
        EXPECT_TRUE(Exists(f, var::bloodsurf));
        EXPECT_FALSE(Exists(f, var::stencil));
        // The request must survive the calls that only make surfaces, or the splash would be lost.
        EXPECT_EQ(N(f, var::splat), 1);
        Draw(f);
        EXPECT_TRUE(Exists(f, var::stencil));
        EXPECT_FALSE(Exists(f, var::stainsurf));
        EXPECT_EQ(N(f, var::splat), 1);
        Draw(f);
        EXPECT_TRUE(Exists(f, var::stainsurf));
        EXPECT_EQ(N(f, var::splat), 0) << "painted on the third call";
        // All three surfaces exist by now, so only the value 2 can be what holds the painting
        // back.
        Set(f, var::splat, 2);
        Draw(f);
        EXPECT_EQ(N(f, var::splat), 2) << "only a splat of 1 paints";

        // A lost surface is made again, empty, by the next call.
        fx::Builtin(f, fx::bi::surface_free, {N(f, var::stencil)});
        // The slot still holds the freed surface's id, so the script has to ask whether the
        // surface exists; comparing with -4 would not notice the loss.
        Draw(f);
        EXPECT_TRUE(Exists(f, var::stencil));

        Game_FreeBloodSurfaces(f);
        for (int32_t slot : {var::bloodsurf, var::stencil, var::stainsurf}) EXPECT_EQ(N(f, slot), -4);
    });
}

TEST_F(BodyBlood, DropletsThatTouchedABodyAreStampedUntilAFifteenPercentDrawTakesThem)
{
    Run(1, [&](int) {
        CInstance* f = MakeFighter(100, 120, 1, 0);
        Set(f, var::stencil, -4);
        Set(f, var::stainsurf, -4);
        Set(f, var::xoffs, 0);
        // Returns the id and not the pointer, because the droplet may be destroyed during the
        // updates.
        auto droplet = [](double drip, double done, double streak) {
            CInstance* d = fx::Create(asset::obj_blood, 100, 110);
            Set(d, var::drip, drip);
            Set(d, var::done, done);
            Set(d, var::streak, streak);
            return d->id;
        };
        const int32_t touched = droplet(2, 0, 0);
        // Each of these differs from the touched droplet in one variable: drip 0, done 1 or streak
        // -1 is enough to be left alone.
        const int32_t flying = droplet(0, 0, 0), landed = droplet(2, 1, 0), trailing = droplet(2, 0, -1);
        int updates = 0;
        // From the third call on, a draw of 15 % may remove the droplet. The chance of surviving
        // all 198 such calls is 0.85^198, about 1 in 10^14, so the limit only guards against an
        // endless loop.
        for (; updates < 200 && Alive(touched); ++updates) Draw(f);
        EXPECT_FALSE(Alive(touched));
        EXPECT_GT(updates, 2) << "the first two calls only make surfaces";
        EXPECT_TRUE(Alive(flying));
        EXPECT_TRUE(Alive(landed));
        EXPECT_TRUE(Alive(trailing));
    });
}

TEST_F(BodyBlood, APieceUpdatesOnlyWhilePlayingAndPaintsOnlyOnItsSplat)
{
    Run(1, [&](int) {
        CInstance* p = fx::Create(asset::obj_anim2, 100, 120);
        p->SetSpriteIndex(asset::spr_phead);
        p->image_speed = 0;
        Draw(p, script_id::scr_bloodsurfacelite);
        EXPECT_EQ(N(p, var::bloodsurf), -4) << "a stopped piece is only displayed";
        p->image_speed = 0.1f;
        // Three calls make the three surfaces, and the third also uses up the splat a piece is
        // created with.
        for (int k = 0; k < 3; ++k) Draw(p, script_id::scr_bloodsurfacelite);
        EXPECT_TRUE(Exists(p, var::stainsurf));
        EXPECT_EQ(N(p, var::splat), 0);
        // Without a splat a piece stamps nothing: a touching droplet stays.
        CInstance* d = fx::Create(asset::obj_blood, 100, 110);
        Set(d, var::drip, 2);
        const int32_t id = d->id;
        // If the piece did stamp at 15 % a call, the droplet would survive 60 calls only about 6
        // times in 100000.
        for (int k = 0; k < 60; ++k) Draw(p, script_id::scr_bloodsurfacelite);
        EXPECT_TRUE(Alive(id));
    });
}

}  // namespace
