// The drawing and sound modules on the game's own asset shapes: every known
// asset is drawn by a module (not the flat stand-in) and keeps the properties
// the game relies on when it places, layers and loops them.
#include <gtest/gtest.h>

#include <cmath>

#include "art.h"
#include "generate.h"

namespace {

SpriteJob Job(const char* name, int w, int h, int frames, int ox, int oy)
{
    SpriteJob j;
    j.name = name;
    j.width = w, j.height = h, j.frame_count = frames;
    j.origin_x = ox, j.origin_y = oy;
    // The box is inclusive and covers the whole frame: a 7 by 3 sprite gets {0, 0, 6, 2}.
    j.bbox = {0, 0, w - 1, h - 1};
    return j;
}

// Frames lie side by side in the strip, so pixel x of frame f is read at column f * width + x:
// frame 2 of a 7-wide sprite starts at column 14.
Canvas Frame(const Canvas& strip, const SpriteJob& j, int f)
{
    Canvas c(j.width, j.height);
    for (int y = 0; y < j.height; ++y)
        for (int x = 0; x < j.width; ++x) c.Set(x, y, strip.Get(f * j.width + x, y));
    return c;
}

// Any alpha above zero counts, however faint, so a result of 0 means the frame is wholly
// transparent.
int Solid(const Canvas& c)
{
    int n = 0;
    for (const Rgba& p : c.pixels) n += p.a > 0;
    return n;
}

}  // namespace

TEST(ArtModules, EffectSpritesAreDrawnFrameByFrame)
{
    struct {
        SpriteJob job;
        // Set for every row with more than one frame; a row with a single frame has no neighbour
        // to compare with.
        bool animated;  // frames must differ from one another
    } cases[] = {
        {Job("spr_blood", 7, 3, 5, 3, 2), true},         {Job("spr_shineblood", 7, 3, 5, 3, 2), true},
        {Job("spr_stain", 8, 4, 5, 4, 2), true},         {Job("spr_bloodgeneric", 119, 126, 1, 63, 62), false},
        {Job("spr_grass", 16, 12, 2, 8, 11), true},      {Job("spr_dgrass2", 16, 12, 2, 8, 11), true},
        {Job("spr_sgrasscut", 16, 5, 1, 8, 4), false},   {Job("spr_fgrass", 32, 23, 1, 16, 22), false},
        {Job("spr_grassblade", 1, 5, 1, 0, 4), false},   {Job("spr_rain", 10, 47, 3, 2, 46), true},
        {Job("spr_bloodrain", 10, 47, 3, 2, 46), true},  {Job("spr_rainwall", 288, 97, 1, 0, 0), false},
        {Job("spr_snow", 11, 11, 3, 2, 2), true},        {Job("spr_breath", 8, 8, 1, 4, 4), false},
        {Job("spr_cloud", 179, 51, 2, 89, 25), true},    {Job("spr_shine", 235, 235, 3, 115, 117), true},
        {Job("spr_river2", 288, 101, 4, 0, 3), true},    {Job("spr_waterfall2", 40, 160, 4, 0, 0), true},
        {Job("spr_wall4", 48, 48, 1, 0, 0), false},      {Job("spr_bgfloor2", 48, 48, 1, 0, 0), false},
        {Job("spr_hsv1", 85, 10, 1, 42, 0), false},      {Job("spr_hsv3", 85, 10, 1, 42, 0), false},
        {Job("spr_mouse", 8, 14, 3, 2, 3), true},        {Job("spr_uiarrow", 8, 8, 1, 0, 0), false},
        {Job("spr_ui", 40, 14, 1, 0, 0), false},         {Job("spr_ui2", 6, 12, 1, 3, 0), false},
        {Job("sPaused", 120, 40, 1, 60, 20), false},     {Job("spr_sword", 24, 3, 1, 4, 1), false},
        {Job("spr_sheath", 18, 3, 1, 7, 1), false},      {Job("spr_hat1", 16, 6, 1, 8, 3), false},
        {Job("spr_hat2", 12, 6, 1, 6, 3), false},
    };
    for (const auto& c : cases) {
        std::string module;
        const Canvas strip = Artgen_DrawStrip(c.job, &module);
        EXPECT_NE(module, "fallback") << c.job.name;
        std::vector<Canvas> frames;
        for (int f = 0; f < c.job.frame_count; ++f) {
            frames.push_back(Frame(strip, c.job, f));
            EXPECT_GT(Solid(frames.back()), 0) << c.job.name << " frame " << f << " is empty";
        }
        // Only neighbours are compared: five frames give four comparisons, and frames 0 and 2 may
        // be alike.
        for (int f = 1; c.animated && f < c.job.frame_count; ++f)
            EXPECT_FALSE(frames[size_t(f)].pixels == frames[size_t(f - 1)].pixels) << c.job.name << " frame " << f;
    }

    // A falling drop is placed by its origin: the streak must end there.
    const SpriteJob rain = Job("spr_rain", 10, 47, 3, 2, 46);
    // The origin (2, 46) is in the bottom row of the 47-high frame, and column 2 belongs to frame
    // 0 of the strip.
    EXPECT_GT(Artgen_DrawStrip(rain).Get(rain.origin_x, rain.origin_y).a, 0);
    // The hue bar runs red, through green and blue, back towards red.
    const SpriteJob hue = Job("spr_hsv1", 85, 10, 1, 42, 0);
    const Canvas bar = Artgen_DrawStrip(hue);
    // Row 5 is inside the ten-row bar. Columns 28 and 57 are about one and two thirds of its 85
    // columns, and 84 is the last one.
    EXPECT_GT(bar.Get(0, 5).r, 200);
    EXPECT_GT(bar.Get(28, 5).g, 200);
    EXPECT_GT(bar.Get(57, 5).b, 200);
    EXPECT_GT(bar.Get(84, 5).r, 200);
}

TEST(ArtModules, StageSkiesAreOpaqueAndOverlaysAreClearAbove)
{
    const char* skies[] = {"background1", "background7", "background9",  "background11", "bg_indoors",
                           "bg_interiordawn", "bg_interiorrain", "bg_waterfall", "bg_waterfall2", "bg_waterfallblood",
                           "bg_temple", "bg_templerain", "bg_templenight", "bg_templenightrain", "bg_templefog",
                           "bg_field", "bg_fieldday", "bg_fieldrain", "bg_arena", "bg_arenarain",
                           "bg_arenasunset", "bg_custom", "bg_cloudsorange"};
    for (const char* name : skies) {
        // Starts as true so that a call which never sets the flag fails the check instead of
        // passing by accident.
        bool fallback = true;
        const Canvas c = Artgen_DrawBackground(name, 288, 216, &fallback);
        EXPECT_FALSE(fallback) << name;
        int holes = 0;
        // Even alpha 254 is a hole: a sky has to be fully opaque in every pixel.
        for (const Rgba& p : c.pixels) holes += p.a != 255;
        EXPECT_EQ(holes, 0) << name << " must cover the whole room";
    }
    // Drawn in front of the fighters: the picture's top half stays see-through.
    const char* overlays[] = {"bg_overlay", "bg_grassoverlay", "bg_grassoverlaydark", "bg_grassoverlaysnow", "bg_field1",
                              "bg_field2", "bg_field5", "bg_fieldblood", "bg_customf", "background2"};
    for (const char* name : overlays) {
        bool fallback = true;
        const Canvas c = Artgen_DrawBackground(name, 288, 216, &fallback);
        EXPECT_FALSE(fallback) << name;
        int covered = 0, solid = 0;
        // Rows 0 to 107 are the top half of 216. Fainter pixels, up to alpha 128, are tolerated
        // here and do not count as covering.
        for (int y = 0; y < 108; ++y)
            for (int x = 0; x < 288; ++x) covered += c.Get(x, y).a > 128;
        for (const Rgba& p : c.pixels) solid += p.a > 0;
        // The limit is 5% of the top half: 288 * 108 / 20 is 1555 in whole numbers, so at most
        // 1554 pixels may be covered. The next check rules out passing with an empty picture.
        EXPECT_LT(covered, 288 * 108 / 20) << name;
        EXPECT_GT(solid, 0) << name;
    }
}

TEST(ArtModules, LoopsJoinSeamlesslyAndOneShotsEndInSilence)
{
    const char* loops[] = {"s_rain", "s_snow", "s_morning", "s_morning2", "s_evening", "s_waterfall", "s_waterfall2",
                           "s_interior", "s_interiornight", "s_rainindoors", "s_field_night", "m_menu", "m_m1"};
    for (const char* name : loops) {
        bool fallback = true;
        const std::vector<int16_t> s = Artgen_SynthSound(name, 2.0, &fallback);
        // Two seconds at 44100 samples each. It is an ASSERT because the code below indexes up to
        // 2000 samples in from both ends.
        ASSERT_EQ(s.size(), 88200u) << name;
        EXPECT_FALSE(fallback) << name;
        // The jump from the last sample to the first is no bigger than the
        // steps the sound takes on either side of the join.
        int local = 0;
        // Measures 1999 steps on each side of the join; at i = 1 the second line compares the last
        // sample, 88199, with 88198.
        for (size_t i = 1; i < 2000; ++i) {
            local = std::max(local, std::abs(s[i] - s[i - 1]));
            local = std::max(local, std::abs(s[s.size() - i] - s[s.size() - i - 1]));
        }
        // The bound is the largest step found near the join: if that is 900, a jump of 900 passes
        // and 901 fails.
        EXPECT_LE(std::abs(s.front() - s.back()), local) << name;
        // And the level on both sides of the join matches: nothing fades out before it.
        auto rms = [&](size_t from, size_t count) {
            // Summed as double, since the squares of 4410 loud samples would overflow a 32-bit
            // integer.
            double sum = 0;
            for (size_t i = from; i < from + count; ++i) sum += double(s[i]) * s[i];
            return std::sqrt(sum / double(count));
        };
        // Names that begin with 'm' skip the level comparison and are held to the step check
        // alone.
        if (name[0] == 's') {
            // 4410 samples are a tenth of a second. The ratio is tested both ways: with a head
            // level of 1000 the tail must lie between 400 and 2500. Two silent ends fail as well,
            // because 0 is not less than 0.
            const double head = rms(0, 4410), tail = rms(s.size() - 4410, 4410);
            EXPECT_LT(head, tail * 2.5) << name;
            EXPECT_LT(tail, head * 2.5) << name;
        }
    }
    const char* shots[] = {"s_swing", "s_block", "s_parry", "s_parry2", "s_counter", "s_kill", "s_kill2", "s_blood",
                           "s_shove", "s_ui", "s_ui2", "s_draw", "s_sworddrop", "s_start", "s_stop", "s_score",
                           "s_footstep", "s_snowstep", "s_fall", "s_fall2", "s_dodge"};
    for (const char* name : shots) {
        bool fallback = true;
        const std::vector<int16_t> s = Artgen_SynthSound(name, 0.25, &fallback);
        ASSERT_EQ(s.size(), 11025u) << name;
        EXPECT_FALSE(fallback) << name;
        int peak = 0;
        for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
        // Full scale is 32767, so the loudest sample has to reach about a quarter of it.
        EXPECT_GT(peak, 8000) << name << " is audible";
        // Looks at the very last sample only; a cut at a higher value would be heard as a click.
        EXPECT_LT(std::abs(int(s.back())), 200) << name << " clicks at its end";
    }
    // A length that is not a whole number of samples rounds, and a sound no module knows still gets a tone.
    bool fallback = false;
    // 0.01001 * 44100 is 441.441, which gives 441 samples. The flag starts as false this time, so
    // the next check holds only if the call raised it.
    EXPECT_EQ(Artgen_SynthSound("s_nobody_knows", 0.01001, &fallback).size(), 441u);
    EXPECT_TRUE(fallback);
}
