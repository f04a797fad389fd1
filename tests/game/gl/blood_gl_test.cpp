// Blood on OpenGL, inside the whole duel started with a real device: the
// subtracting blend clears an opaque target's alpha exactly under an opaque
// black frame and keeps its colour; the body-blood script shows blood only
// inside the current silhouette, at 65 %, also after the body turns; a
// resting droplet is stamped into the floor's stain surface.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../../support/window_required.h"
#include "../duel_run.h"
#include "core/memory/memory.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/sprites/sprite.h"
#include "game/duel_assets.h"
#include "core/maths/random.h"
#include "game/effects/blood.h"
#include "game/effects/calls.h"
#include "game/script_ids.h"
#include "game/vars.h"
#include "gfx/pipeline/batch.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "../../support/error_sink.h"

namespace {

// Channels are 0 to 255, held as int so that sums and products in the checks cannot wrap.
struct Px {
    int r, g, b, a;
};

// A surface's pixels, rows top down.
std::vector<Px> Read(int id)
{
    // Draws still waiting in the batch must reach the surface before its texture is read.
    GraphicsFlush();
    std::vector<Px> out;
    const int w = Surface_GetWidth(id), h = Surface_GetHeight(id);
    CTexture* t = GR_Texture_Get(Surface_GetTexture(id));
    // Failure gives an empty vector, so callers compare the size before they index into it.
    if (t == nullptr) return out;
    uint32_t* block = GR_Texture_ReadRect(t, 0, 0, w, h);
    if (block == nullptr) return out;
    for (int k = 0; k < w * h; ++k) {
        const uint32_t v = block[k];
        // Bytes in memory order blue, green, red, alpha.
        out.push_back({int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF), int(v >> 24)});
    }
    // The block returned by the read belongs to the caller and is freed once its pixels are
    // copied.
    MM_FREE(block);
    return out;
}

// The builtin hands back the surface id as a double; callers cast it to int.
double Make(CInstance* self, double w, double h) { return fx::Builtin(self, fx::bi::surface_create, {w, h}); }

// Replaces colour and alpha over the whole surface, with alpha from 0 to 1. The target is reset at
// the end so later draws do not land here.
void Clear(CInstance* self, int id, double colour, double alpha)
{
    Graphics_SurfaceSetTarget(id);
    fx::Builtin(self, fx::bi::draw_clear_alpha, {colour, alpha});
    Surface_ResetTarget();
}

// Where a sprite frame is opaque when drawn at (x, y) on a w x h surface.
std::vector<int> Mask(CInstance* self, int32_t sprite, float xs, float x, float y, int w, int h, int frame = 0)
{
    const int id = int(Make(self, w, h));
    // Starting fully transparent means any alpha read back comes from the sprite: 255 where it is
    // opaque, 0 outside, and between the two on soft edges.
    Clear(self, id, 0, 0);
    Graphics_SurfaceSetTarget(id);
    Graphics_DrawSpriteExt(self, sprite, frame, x, y, xs, 1, 0, 0xFFFFFF, 1);
    Surface_ResetTarget();
    std::vector<int> alpha;
    for (const Px& p : Read(id)) alpha.push_back(p.a);
    Surface_Free(id, false);
    return alpha;
}

// The first-frame hook takes no arguments, so the running test's body is handed to it through this
// global.
std::function<void()> g_body;
std::string g_failure;

void FirstFrame()
{
    if (g_body) g_body();
}

// Each test passes its whole body to RunOnDevice, which stores it, resets and installs the runner,
// and calls Runner_Main with a limit of one frame. The body then runs inside that call, while the
// device and the room are live. A failed ASSERT in it leaves only the body, not the runner.
class BloodGL : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Dropped before the duel stops, so a later frame cannot run a finished test's body.
        g_body = nullptr;
        harness::Duel_Stop();
    }
    // The duel with a real device; `body` runs at the end of its first frame.
    void RunOnDevice(std::function<void()> body)
    {
        if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
        g_body = std::move(body);
        Game_ResetRefs();
        harness::ResetAll();
        error_sink::Install(harness::RecordError);
        harness::g_errors.clear();
        harness::UseVirtualClock();
        Timing_SetSleepMargin(0);
        // These tests read real pixels back, so the runner has to open a device.
        Runner_Settings().headless = false;
        Runner_Settings().exe_path = "/nonexistent/duel";
        Runner_InstallAll();
        Timing_SetMessagePump(harness::Pump);
        Game_Install();
        harness::g_frames = 0;
        harness::g_frame_limit = 1;
        harness::g_duel_first_frame = FirstFrame;
        Runner_Hooks().end_frame = harness::Duel_EndFrame;
        // By the time this returns the frame has ended and the body has run.
        ASSERT_EQ(Runner_Main(), 0) << harness::Duel_FirstError();
    }
};

// A body with a frozen frame, no speed and the state "dead", so it does not count as walking. The
// walking test overrides state and hspd itself.
CInstance* Body(double x, double y, double xs)
{
    CInstance* f = fx::Create(asset::obj_player, x, y);
    f->SetSpriteIndex(asset::spr_pmid);
    f->SetImageXScale(float(xs));
    f->image_index = 0;
    f->image_speed = 0;
    // None of the three surfaces exists yet; the first calls of scr_bloodsurface make them.
    for (int32_t slot : {var::bloodsurf, var::stencil, var::stainsurf}) fx::SetNum(f, slot, -4);
    fx::SetNum(f, var::splat, 1);
    fx::SetNum(f, var::xoffs, 0);
    fx::SetNum(f, var::hspd, 0);
    fx::SetWord(f, var::state, "dead");
    fx::SetNum(f, var::c_blood, fx::MakeColour(160, 30, 30));
    return f;
}

TEST_F(BloodGL, SubtractingBlendClearsAlphaUnderAnOpaqueBlackFrameAndKeepsTheColour)
{
    RunOnDevice([] {
        CInstance* self = fx::Create(asset::obj_player, 0, 0);
        // Drawn at the same place and size as the blended frame below, so index k is the same
        // pixel in both.
        const std::vector<int> mask = Mask(self, asset::spr_pmid, 1, 20, 20, 48, 48);
        const int id = int(Make(self, 48, 48));
        Clear(self, id, fx::MakeColour(200, 100, 50), 1);
        Graphics_SurfaceSetTarget(id);
        Graphics_DrawSetBlendMode(3);
        // A black source subtracts 0 from each colour channel, so 200, 100 and 50 stay, while its
        // full alpha takes the target's 255 down to 0.
        Graphics_DrawSpriteExt(self, asset::spr_pmid, 0, 20, 20, 1, 1, 0, 0, 1);
        // Back to the normal blend, otherwise later draws would subtract too.
        Graphics_DrawSetBlendMode(0);
        Surface_ResetTarget();
        const std::vector<Px> got = Read(id);
        ASSERT_EQ(got.size(), mask.size());
        int inside = 0, outside = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].r, 200) << k;
            EXPECT_EQ(got[k].g, 100) << k;
            EXPECT_EQ(got[k].b, 50) << k;
            // Pixels with a partial mask are checked for colour only, since their remaining alpha
            // depends on the edge.
            if (mask[k] == 255) {
                EXPECT_EQ(got[k].a, 0) << k;
                ++inside;
            }
            if (mask[k] == 0) {
                EXPECT_EQ(got[k].a, 255) << k;
                ++outside;
            }
        }
        // Without these counts an empty or full mask would let the loop pass without testing both
        // sides.
        EXPECT_GT(inside, 100);
        EXPECT_GT(outside, 100);
    });
}

// The stain's pixels with blood, against the frame drawn at the stain's
// origin (30, 14) with the body's facing.
void CheckStainInsideSilhouette(CInstance* body, float xs)
{
    const std::vector<int> mask = Mask(body, asset::spr_pmid, xs, 30, 14, 60, 40);
    const std::vector<Px> stain = Read(int(fx::Num(body, var::stainsurf)));
    ASSERT_EQ(stain.size(), mask.size());
    int bloody = 0;
    for (size_t k = 0; k < stain.size(); ++k) {
        // Soft edge pixels count as inside: any mask value above 0 may hold blood, and transparent
        // stain pixels are skipped.
        if (stain[k].a == 0) continue;
        ++bloody;
        EXPECT_GT(mask[k], 0) << "blood outside the silhouette at " << k % 60 << "," << k / 60;
    }
    EXPECT_GT(bloody, 50);
}

// Checks the stain surface itself, then how it appears on a target, then the stain again after the
// body has turned.
TEST_F(BloodGL, BodyBloodShowsOnlyInsideTheCurrentSilhouetteAtSixtyFivePercentAlsoAfterTurning)
{
    RunOnDevice([] {
        CInstance* body = Body(100, 60, 1);
        for (int k = 0; k < 4; ++k) fx::Script(script_id::scr_bloodsurface, body, body, {});
        CheckStainInsideSilhouette(body, 1);

        // Displayed over black at 65 %.
        const int screen = int(Make(body, 128, 128));
        // Over opaque black the background adds nothing, so the red read back is just the stain's
        // share.
        Clear(body, screen, 0, 1);
        Graphics_SurfaceSetTarget(screen);
        fx::Script(script_id::scr_bloodsurface, body, body, {});
        Surface_ResetTarget();
        const std::vector<Px> shown = Read(screen);
        // Read after the displaying call, because a call can also change the stain.
        const std::vector<Px> stain = Read(int(fx::Num(body, var::stainsurf)));
        ASSERT_EQ(shown.size(), 128u * 128u) << screen;
        ASSERT_EQ(stain.size(), 60u * 40u);
        int checked = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const Px s = stain[size_t(y * 60 + x)];
                // A partly transparent stain pixel would be dimmed by its own alpha as well as by
                // the 65 %.
                if (s.a != 255) continue;
                // Maps a stain pixel to the screen for a body at (100, 60): stain (30, 14) lands
                // on (100, 61). A stain red of 160 should show there as 104, give or take 3.
                const Px p = shown[size_t((y + 60 - 13) * 128 + (x + 100 - 30))];
                EXPECT_NEAR(p.r, s.r * 0.65, 3) << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, 20);

        body->SetImageXScale(-1);
        // Blood left where only the old facing had body would now fall outside the mirrored mask
        // and fail the check.
        for (int k = 0; k < 2; ++k) fx::Script(script_id::scr_bloodsurface, body, body, {});
        CheckStainInsideSilhouette(body, -1);
    });
}

// Walking forward on a raised frame of the cycle the painted blood is laid
// one pixel higher onto the stain; a body that does not walk is not lifted.
TEST_F(BloodGL, AWalkingBodysStainIsLiftedOnePixelOnTheRaisedFrames)
{
    RunOnDevice([] {
        struct Case {
            const char* state;
            double hspd;
            int lift;
        };
        // Only the first case is lifted: hspd 1 matches the facing of 1. The second moves backward
        // and the third is dead, so both expect no lift.
        for (const Case c : {Case{"idle", 1, -1}, Case{"idle", -1, 0}, Case{"dead", 1, 0}}) {
            CInstance* body = Body(100, 60, 1);
            body->image_index = 2;  // a raised frame walking forward
            // The same seed gives each case the same run of random numbers.
            Random_Seed(5);
            for (int k = 0; k < 4; ++k) {
                // Painting and composing happen with the walk; the surfaces are made first.
                if (k == 3) {
                    fx::SetWord(body, var::state, c.state);
                    fx::SetNum(body, var::hspd, c.hspd);
                }
                fx::Script(script_id::scr_bloodsurface, body, body, {});
            }
            const std::vector<int> mask = Mask(body, asset::spr_pmid, 1, 30, 14, 60, 40, 2);
            const std::vector<Px> blood = Read(int(fx::Num(body, var::bloodsurf)));
            const std::vector<Px> stain = Read(int(fx::Num(body, var::stainsurf)));
            ASSERT_EQ(blood.size(), 60u * 40u);
            ASSERT_EQ(stain.size(), 60u * 40u);
            int checked = 0;
            // Rows 0 and 39 are left out so that y - lift stays on the surface: row 38 with a lift
            // of -1 reads row 39.
            for (int y = 1; y < 39; ++y)
                for (int x = 0; x < 60; ++x) {
                    if (mask[size_t(y * 60 + x)] != 255) continue;
                    // With a lift of -1, stain row 20 must match blood row 21, one pixel lower.
                    // Only fully opaque mask pixels are compared, as the silhouette cuts the stain
                    // elsewhere.
                    EXPECT_EQ(stain[size_t(y * 60 + x)].a, blood[size_t((y - c.lift) * 60 + x)].a)
                        << c.state << " " << c.hspd << " at " << x << "," << y;
                    ++checked;
                }
            EXPECT_GT(checked, 100);
            // The surface ids are kept on the body, so they are released while it still exists.
            Game_FreeBloodSurfaces(body);
            fx::Destroy(body);
        }
    });
}

TEST_F(BloodGL, ARestingDropletIsStampedIntoTheFloorFromTheSecondDraw)
{
    RunOnDevice([] {
        CInstance* floor = fx::Create(asset::obj_bloodsurf, 0, 0);
        CInstance* drop = fx::Create(asset::obj_blood, 100, 150);
        drop->SetSpriteIndex(asset::spr_blood);
        drop->image_index = 4;
        drop->image_speed = 0;
        fx::SetNum(drop, var::draw, 1);
        // The droplet is looked up by id from here on, because the draw under test destroys it.
        const int32_t id = drop->id;
        static RValue result;
        const NativeCodeRow* table = Game_CodeTable();
        table[76].function(floor, floor, &result, 0, nullptr);  // makes the surface
        EXPECT_TRUE(Instance_Find(id) != nullptr && !Instance_Find(id)->destroyed);
        table[76].function(floor, floor, &result, 0, nullptr);  // stamps
        EXPECT_TRUE(Instance_Find(id)->destroyed);
        const int surface = int(fx::Num(floor, var::bloodsurf));
        const std::vector<Px> px = Read(surface);
        const int w = Surface_GetWidth(surface);
        // The loops below index by position, so an empty read must stop here.
        ASSERT_FALSE(px.empty());
        int marked = 0;
        // A window of 9 by 5 pixels around the droplet at (100, 150).
        for (int y = 147; y <= 151; ++y)
            for (int x = 96; x <= 104; ++x) marked += px[size_t(y * w + x)].a > 0;
        EXPECT_GT(marked, 0);
        // Counts marked pixels over the whole surface, the window included, so equality with the
        // window's count means there are none outside it.
        int elsewhere = 0;
        for (const Px& p : px) elsewhere += p.a > 0;
        EXPECT_EQ(elsewhere, marked) << "only the droplet's mark";
    });
}

}  // namespace
