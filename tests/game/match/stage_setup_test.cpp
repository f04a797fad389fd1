// The controller's room start: picture size, the stage and its variant with
// every dressing, the fighters from the spawn records, and what every
// set-up ends with. Variants are reached by seed search, running the room
// start over a cleared room.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "audio/sound.h"
#include "draw/sprites/background.h"
#include "draw/sprites/sprite.h"
#include "game/match/match_events.h"
#include "gfx/textures/surface.h"
#include "match_run.h"
#include "script/variables/builtin_variables.h"

namespace {

using namespace matchrun;

// Reads a built-in variable of an instance by name as a double. Real and int32 results are both
// accepted, and a value of some other kind comes back as -12345. The result starts as undefined,
// so a getter that writes nothing also ends there and not at a believable 0. The number is copied
// out before the value is freed.
double GetStageSetup(CInstance* self, const char* name, int32_t index = 0)
{
    RValue out = RValue_MakeUndefined();
    Variable_GetValue(self, Variable_FindBuiltin(name), index, &out);
    const double v = out.Kind() == VALUE_REAL ? out.val : out.Kind() == VALUE_INT32 ? out.v32 : -12345;
    RValue_Free(&out);
    return v;
}
// Writes a built-in by name, as a real in each case. The index picks the element of an array
// variable, such as slot 4 of background_index, and can be left out for plain ones.
void Put(CInstance* self, const char* name, double value, int32_t index = 0)
{
    RValue v = RValue_MakeReal(value);
    Variable_SetValue(self, Variable_FindBuiltin(name), index, &v);
}

// Ten significant digits keep colours whole: 16777215 prints as itself, where plain %g would give
// 1.67772e+07 and blur neighbouring colours. Whole values print without a decimal point, so the
// expected texts can say alarm or depth values plainly.
std::string Fmt(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}
// Single-precision fields to their own precision.
std::string FmtF(float v)
{
    // A float 0.2 widened to double prints as 0.200000003 with ten digits. The six digits of %g
    // bring back 0.2, which is how the expected texts spell it.
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}
// A negative index is not looked up but printed as a number, which is why an empty front slot
// reads front=-1 in the table. An index without a name falls back to its number too, so a wrong
// picture still shows in a failure message.
std::string BackgroundName(double index)
{
    const char* name = index >= 0 ? Background_GetName(int(index)) : nullptr;
    return name != nullptr ? name : Fmt(index);
}
std::string SpriteName(double index)
{
    const char* name = index >= 0 ? Sprite_GetName(int(index)) : nullptr;
    return name != nullptr ? name : Fmt(index);
}
// Same fallback as for backgrounds. The seed search compares this text with the wanted sound, so
// an unnamed or unset sound simply fails to match.
std::string SoundName(double index)
{
    const char* name = index >= 0 ? Audio_GetName(int(index)) : nullptr;
    return name != nullptr ? name : Fmt(index);
}
// Gives " name=value", or nothing when the instance has no such number (-12345). The leading space
// lets calls be chained with +, and Dressing cuts the first one off.
std::string Field(CInstance* inst, const char* name, int32_t slot)
{
    const double v = Number(inst, slot);
    return v == -12345 ? "" : std::string(" ") + name + "=" + Fmt(v);
}

// Everything but the controller, the floor and the spawn records leaves;
// the floor and the pictures go back to the room's record.
void ClearRoom(CInstance* ctrl)
{
    for (CInstance* i : All(-3))
        if (i != ctrl && i->object_index != asset::obj_wall && i->object_index != asset::obj_pspawner)
            Command_DestroyInstance(i);
    // Set-ups change the floor's sprite, scale and visibility. Without this reset, a floor hidden
    // or set to 1x1 by one variant would carry over into the next variant's text.
    for (CInstance* wall : All(asset::obj_wall)) {
        wall->SetSpriteIndex(asset::spr_wall);
        wall->SetImageXScale(9);
        wall->SetImageYScale(2);
        wall->visible = 1;
    }
    // Slots 0 and 4 are what Dressing reports as sky and front. Slot 1 gets background2 so that
    // finding bg_overlay there later proves that the set-up itself put it in.
    Put(ctrl, "background_index", asset::background1, 0);
    Put(ctrl, "background_index", -1, 4);
    Put(ctrl, "background_index", asset::background2, 1);
    // Disarmed so that an alarm2 word in the dressing can come only from the set-up that follows,
    // not from an earlier temple or arena.
    ctrl->SetAlarm(2, -1);
}

// Runs one repeatable room start. The seed is set after the clearing and right before the entry,
// so random draws made while instances are destroyed cannot shift the sequence, and the same seed
// with the same controller state picks the same variant.
void SetUpWithSeed(CInstance* ctrl, int32_t seed)
{
    ClearRoom(ctrl);
    Random_Seed(seed);
    RunEntry(match::kRoomStart, ctrl);
}

// The dressing one set-up made, in words.
std::string Dressing(CInstance* ctrl)
{
    // The text is compared as a whole, so the order of the words and their spacing are part of
    // what the tests expect. A new word added here has to be added to the table's texts as well.
    std::string s = "sky=" + BackgroundName(GetStageSetup(ctrl, "background_index", 0)) +
                     " front=" + BackgroundName(GetStageSetup(ctrl, "background_index", 4)) +
                     " bgs=" + SoundName(Number(ctrl, var::bgs));
    CInstance* wall = First(asset::obj_wall);
    // "/hidden" and "/1x1" appear just when they apply. The second needs both scales to be 1, so
    // the 9 by 2 floor that ClearRoom restores prints no scale.
    s += " floor=" + SpriteName(wall->sprite_index) + (wall->visible ? "" : "/hidden") +
         (wall->image_xscale == 1 && wall->image_yscale == 1 ? "/1x1" : "");
    const struct {
        const char* name;
        int32_t object;
    } controllers[] = {{"rain", asset::obj_raincontroller}, {"fog", asset::obj_fogcontroller},
                       {"snow", asset::obj_snowcontroller}, {"wind", asset::obj_windcontroller},
                       {"bloodrain", asset::obj_bloodrain},  {"backwall", asset::obj_backwall}};
    // The groups follow the order of this list, not the order in which the instances were made.
    // Each instance prints its own bracket, so a controller created twice would show up twice and
    // fail the comparison.
    for (const auto& c : controllers)
        for (CInstance* i : All(c.object)) {
            s += std::string(" ") + c.name + "(";
            std::string fields = Field(i, "force", var::force) + Field(i, "freq", var::freq) +
                                 Field(i, "frandom", var::frandom) + Field(i, "floorheight", var::floorheight) +
                                 Field(i, "hspd", var::hspd) + Field(i, "fdepth", var::fdepth) +
                                 Field(i, "rain", var::rain) + Field(i, "rcolour", var::rcolour) +
                                 Field(i, "c", var::c) + Field(i, "screen", var::screen);
            // Alpha is named only when it differs from 1, as with the blood waterfall's rain at
            // 0.5.
            if (i->image_alpha != 1) fields += " alpha=" + FmtF(i->image_alpha);
            // An instance with none of the listed fields still prints its brackets, as in
            // "snow()". The empty check is needed because substr(1) on an empty string throws.
            s += (fields.empty() ? "" : fields.substr(1)) + ")";
        }
    auto props = All(asset::obj_sprite);
    // Walked backwards through the list: the expected texts name the waterfall prop before
    // spr_bg2, while All gives spr_bg2 first.
    for (auto it = props.rbegin(); it != props.rend(); ++it) {
        CInstance* p = *it;
        s += " prop(" + SpriteName(p->sprite_index) + " speed=" + FmtF(p->image_speed) +
             " depth=" + Fmt(GetStageSetup(p, "depth")) + " blend=" + Fmt(p->image_blend) + ")";
    }
    const auto grass = All(asset::obj_grass);
    // The tufts are summed up rather than listed, since each picks its sprite and yset at random.
    // Sets collect the distinct values, and yset is reduced to its range.
    if (!grass.empty()) {
        std::set<std::string> sprites;
        std::set<double> marks_dark, marks_snow, blends, frames;
        // Start values outside the expected yset range, so the first tuft replaces both: a first
        // yset of 3 makes low and high 3. If low is still 99 afterwards, no tuft had a yset and
        // the word is left out.
        double low = 99, high = -99;
        for (CInstance* g : grass) {
            sprites.insert(SpriteName(g->sprite_index));
            marks_dark.insert(Number(g, var::dark));
            marks_snow.insert(Number(g, var::snow));
            blends.insert(g->image_blend);
            frames.insert(g->image_index);
            const double y = Number(g, var::yset);
            if (y != -12345) low = std::min(low, y), high = std::max(high, y);
        }
        s += " grass=" + std::to_string(grass.size()) + "@" + Fmt(grass.back()->y) + "[";
        // The set is sorted and free of duplicates, so a name equal to the last element is the
        // last one, and it alone gets no comma.
        for (const std::string& n : sprites) s += n + (n == *sprites.rbegin() ? "" : ",");
        s += "]";
        // begin() is the smallest value. One tuft without the field puts -12345 there and drops
        // the word, which then fails against a text that expects it.
        if (*marks_dark.begin() != -12345) s += " dark=" + Fmt(*marks_dark.begin());
        if (*marks_snow.begin() != -12345) s += " snowy=" + Fmt(*marks_snow.begin());
        if (low != 99) s += " yset=" + Fmt(low) + ".." + Fmt(high);
        // 16777215 is white, the highest 24-bit colour, so one tinted tuft is enough to bring a
        // smaller value to the front and show here.
        if (*blends.begin() != 16777215) s += " blend=" + Fmt(*blends.begin());
        // The largest frame is taken, so a single tuft that is not on frame 0 shows.
        if (*frames.rbegin() != 0) s += " frame=" + Fmt(*frames.rbegin());
    }
    // The first fighter stands for both here. It has to exist by now, so a dressing can be taken
    // only after a set-up has made the fighters.
    CInstance* f = First(asset::obj_player);
    if (Number(f, var::cold) == 1) s += " cold";
    if (Number(f, var::ss_footstep) == asset::s_snowstep) s += " snowstep";
    if (Number(ctrl, var::waterfloor) == 1) s += " water";
    // The controller's values are named only when they are not neutral: 0 for reflection and
    // frandom, 16777215 for the two colours. A missing number would print as -12345 and not
    // vanish, unlike in Field.
    if (Number(ctrl, var::reflection) != 0) s += " reflection=" + Fmt(Number(ctrl, var::reflection));
    if (Number(ctrl, var::frandom) != 0) s += " frandom=" + Fmt(Number(ctrl, var::frandom));
    if (Number(ctrl, var::blend) != 16777215) s += " tint=" + Fmt(Number(ctrl, var::blend));
    if (Number(ctrl, var::reflectcolour) != 16777215) s += " reflectcolour=" + Fmt(Number(ctrl, var::reflectcolour));
    if (ctrl->GetAlarm(2) != -1) s += " alarm2=" + std::to_string(ctrl->GetAlarm(2));
    return s;
}

// Packs a colour with red in the lowest byte. Rgb(206, 171, 88) is 206 + 43776 + 5767168 =
// 5811150.
double Rgb(int r, int g, int b) { return r + g * 256 + b * 65536; }

// One row of the table. pick goes into the controller's stagepick, sky and bgs together identify
// the variant to search for, and want is the full text from Dressing. The sky alone is not enough:
// bg_interiordawn comes with both s_interiornight and s_rainindoors.
struct VariantStageSetup {
    const char* pick;
    int time;  // the pyramid's time of day, -1 elsewhere
    const char* sky;
    const char* bgs;
    std::string want;
};

// For each row the hook tries seeds until a set-up shows the wanted sky and sound, then keeps its
// dressing. The comparison waits until the run is over.
TEST_F(MatchTest, EveryStageVariantDressesTheRoomAsItsTableSays)
{
    // Each dressing as the room has it after the set-up: the weather, wall
    // and grass objects' own Creates give the fields the controller leaves
    // alone (the backwall's screen 50, the grass's random tuft sprite and
    // yset 0..4 ...).
    static const std::vector<VariantStageSetup> variants = {
        {"indoors", -1, "bg_indoors", "s_interior",
         "sky=bg_indoors front=-1 bgs=s_interior floor=spr_bgfloor/1x1 backwall(rain=0 rcolour=16777215 "
         "c=11708571 screen=50)"},
        {"indoors", -1, "bg_interiordawn", "s_interiornight",
         "sky=bg_interiordawn front=-1 bgs=s_interiornight floor=spr_bgfloor2/1x1 backwall(rain=0 rcolour=" +
             Fmt(Rgb(206, 171, 88)) + " c=16777215 screen=50)"},
        {"indoors", -1, "bg_interiordawn", "s_rainindoors",
         "sky=bg_interiordawn front=-1 bgs=s_rainindoors floor=spr_bgfloor2/1x1 backwall(rain=1 rcolour=" +
             Fmt(Rgb(206, 171, 88)) + " c=16777215 screen=50)"},
        {"indoors", -1, "bg_interiorrain", "s_rainindoors",
         "sky=bg_interiorrain front=-1 bgs=s_rainindoors floor=spr_bgfloor3/1x1 backwall(rain=1 "
         "rcolour=16777215 c=11708571 screen=50)"},
        {"grass", -1, "background7", "s_rain",
         "sky=background7 front=bg_grassoverlaydark bgs=s_rain floor=spr_wall4 rain(frandom=0 "
         "floorheight=160 hspd=0) fog(frandom=0 fdepth=20) wind(force=0.5 freq=1) "
         "grass=18@160[spr_dgrass,spr_dgrass2] dark=1 snowy=0 yset=0..4 cold water"},
        {"grass", -1, "background11", "s_snow",
         "sky=background11 front=bg_grassoverlaysnow bgs=s_snow floor=spr_wall6 fog(frandom=0 fdepth=20) "
         "snow() wind(force=0.2 freq=1) grass=18@160[spr_sgrass,spr_sgrass2] dark=0 snowy=1 yset=0..4 cold "
         "snowstep water"},
        {"grass", -1, "background6", "s_morning2",
         "sky=background6 front=bg_grassoverlay bgs=s_morning2 floor=spr_wall3 wind(force=1 freq=1) "
         "grass=18@160[spr_grass,spr_grass2] dark=0 snowy=0 yset=0..4 water"},
        {"waterfall", -1, "bg_waterfall", "s_waterfall",
         "sky=bg_waterfall front=bg_grassoverlay bgs=s_waterfall floor=spr_wall4 fog(frandom=0 fdepth=20) "
         "wind(force=0.02 freq=1) prop(spr_waterfall2 speed=0.2 depth=105 blend=16777215) prop(spr_bg2 "
         "speed=1 depth=100 blend=16777215) grass=18@160[spr_dgrass,spr_dgrass2] dark=1 snowy=0 yset=0..4 "
         "water"},
        {"waterfall", -1, "bg_waterfall2", "s_waterfall",
         "sky=bg_waterfall2 front=bg_grassoverlaydark bgs=s_waterfall floor=spr_wall4 fog(frandom=0 "
         "fdepth=20) wind(force=0.02 freq=1) prop(spr_waterfall3 speed=0.2 depth=105 blend=16777215) "
         "prop(spr_bg2 speed=1 depth=100 blend=0) grass=18@160[spr_dgrass,spr_dgrass2] dark=1 snowy=0 "
         "yset=0..4 water"},
        {"waterfall", -1, "bg_waterfall2", "s_waterfall2",
         "sky=bg_waterfall2 front=bg_grassoverlaydark bgs=s_waterfall2 floor=spr_wall4 rain(frandom=0 "
         "floorheight=160 hspd=0) fog(frandom=0 fdepth=20) wind(force=0.02 freq=1) prop(spr_waterfall3 "
         "speed=0.2 depth=105 blend=16777215) prop(spr_bg2 speed=1 depth=100 blend=0) "
         "grass=18@160[spr_dgrass,spr_dgrass2] dark=1 snowy=0 yset=0..4 water"},
        {"pyramid", 0, "background1", "s_morning",
         "sky=background1 front=bg_field1 bgs=s_morning floor=spr_wall/hidden "
         "grass=18@160[spr_grass,spr_grass2] dark=0 snowy=0 yset=-2..0"},
        {"pyramid", 1, "background4", "s_morning2",
         "sky=background4 front=bg_field1 bgs=s_morning2 floor=spr_wall/hidden "
         "grass=18@160[spr_grass,spr_grass2] dark=0 snowy=0 yset=-2..0"},
        {"pyramid", 1, "background12", "s_snow",
         "sky=background12 front=bg_field5 bgs=s_snow floor=spr_wall/hidden fog(frandom=0 fdepth=20) snow() "
         "wind(force=0.2 freq=1) grass=18@160[spr_sgrass,spr_sgrass2] dark=0 snowy=1 yset=-2..0 cold snowstep"},
        {"pyramid", 2, "background8", "s_rain",
         "sky=background8 front=bg_field2 bgs=s_rain floor=spr_wall/hidden rain(frandom=0 floorheight=160 "
         "hspd=0) fog(frandom=0 fdepth=20) grass=18@160[spr_dgrass,spr_dgrass2] dark=1 snowy=0 yset=-2..0 "
         "cold"},
        {"pyramid", 2, "background3", "s_evening",
         "sky=background3 front=bg_field2 bgs=s_evening floor=spr_wall/hidden "
         "grass=18@160[spr_dgrass,spr_dgrass2] dark=1 snowy=0 yset=-2..0"},
        {"grass", -1, "background9", "s_rain",
         "sky=background9 front=bg_fieldblood bgs=s_rain floor=spr_wall/hidden bloodrain(frandom=0 "
         "floorheight=160 hspd=0) grass=18@160[spr_dgrass,spr_dgrass2] dark=0 snowy=0 yset=-2..0 blend=128 "
         "frame=1"},
        {"grass", -1, "bg_waterfallblood", "s_waterfall2",
         "sky=bg_waterfallblood front=-1 bgs=s_waterfall2 floor=spr_wall5 wind(force=0.5 freq=1) "
         "bloodrain(frandom=0 floorheight=160 hspd=0 alpha=0.5) prop(spr_waterfallblood2 speed=0.2 depth=105 "
         "blend=16777215) prop(spr_bg2 speed=1 depth=100 blend=0) grass=18@160[spr_dgrass,spr_dgrass2] dark=0 "
         "snowy=0 yset=-2..0 blend=128 frame=1"},
        {"temple", -1, "bg_templerain", "s_rain",
         "sky=bg_templerain front=-1 bgs=s_rain floor=spr_wall/hidden rain(frandom=30 floorheight=176 "
         "hspd=0) fog(frandom=40 fdepth=20) reflection=0.25 frandom=4 alarm2=1"},
        {"temple", -1, "bg_temple", "s_morning2",
         "sky=bg_temple front=-1 bgs=s_morning2 floor=spr_wall/hidden reflection=0.025 frandom=4 alarm2=1"},
        {"temple", -1, "bg_templenight", "s_evening",
         "sky=bg_templenight front=-1 bgs=s_evening floor=spr_wall/hidden reflection=0.08 frandom=4 tint=" +
             Fmt(Rgb(255, 225, 195)) + " reflectcolour=" + Fmt(Rgb(225, 195, 155)) + " alarm2=1"},
        {"temple", -1, "bg_templenightrain", "s_rain",
         "sky=bg_templenightrain front=-1 bgs=s_rain floor=spr_wall/hidden rain(frandom=30 floorheight=176 "
         "hspd=0) reflection=0.25 frandom=4 tint=" + Fmt(Rgb(240, 194, 144)) +
             " reflectcolour=" + Fmt(Rgb(225, 195, 155)) + " alarm2=1"},
        {"temple", -1, "bg_templefog", "s_morning",
         "sky=bg_templefog front=-1 bgs=s_morning floor=spr_wall/hidden fog(frandom=20 fdepth=-12) cold"
         " reflection=0.03 frandom=4 alarm2=1"},
        {"field", -1, "bg_field", "s_field_night",
         "sky=bg_field front=-1 bgs=s_field_night floor=spr_wall/hidden wind(force=0.05 freq=2) "
         "grass=18@162[spr_ngrass,spr_ngrass2] dark=2 snowy=0 yset=-3..-1 cold"},
        {"field", -1, "bg_fieldday", "s_morning2",
         "sky=bg_fieldday front=-1 bgs=s_morning2 floor=spr_wall/hidden wind(force=0.05 freq=2) "
         "grass=18@162[spr_grass,spr_grass2] dark=0 snowy=0 yset=-3..-1"},
        {"field", -1, "bg_fieldrain", "s_rain",
         "sky=bg_fieldrain front=-1 bgs=s_rain floor=spr_wall/hidden rain(frandom=0 floorheight=160 "
         "hspd=0.8) wind(force=0.05 freq=2) grass=18@162[spr_dgrass,spr_dgrass2] dark=1 snowy=0 yset=-3..-1"},
        {"arena", -1, "bg_arenarain", "s_rain",
         "sky=bg_arenarain front=-1 bgs=s_rain floor=spr_wall/hidden rain(frandom=30 floorheight=176 hspd=0) "
         "fog(frandom=40 fdepth=20) cold reflection=0.3 frandom=4 alarm2=1"},
        {"arena", -1, "bg_arena", "s_snow",
         "sky=bg_arena front=-1 bgs=s_snow floor=spr_wall/hidden reflection=0.15 frandom=4 alarm2=1"},
        {"arena", -1, "bg_arenasunset", "s_evening",
         "sky=bg_arenasunset front=-1 bgs=s_evening floor=spr_wall/hidden reflection=0.2 frandom=4 alarm2=1"},
        {"custom", -1, "bg_custom", "s_interior",
         "sky=bg_custom front=bg_customf bgs=s_interior floor=spr_bgfloor/hidden/1x1 backwall(rain=0 "
         "rcolour=16777215 c=11708571 screen=-4)"},
    };
    // Static so that the hook, which captures nothing, can reach them. They outlive the test body,
    // so they are refilled before each run.
    static std::vector<std::string> got, every;
    static std::vector<int32_t> seeds;
    every.clear();
    // These stand when no seed brings the variant. "not reached" equals no expected text, so such
    // a row fails with seed -1 in its message.
    got.assign(variants.size(), "not reached");
    seeds.assign(variants.size(), -1);
    g_before = [](int step) {
        if (step != 3) return;
        CInstance* ctrl = Controller();
        for (size_t v = 0; v < variants.size(); ++v) {
            const VariantStageSetup& want = variants[v];
            SetText(ctrl, var::stagepick, want.pick);
            // The blood dressings are listed under "grass", but come from the rare stage that can
            // take over a set-up. At about one in a hundred that is some 30 chances in 2999 seeds,
            // so the bound has to stay well above a few hundred.
            for (int32_t seed = 1; seed < 3000; ++seed) {
                // Set again before each try because a pyramid set-up moves the time on: a try at
                // time 1 leaves 2, and the next seed would then search the wrong time of day.
                if (want.time >= 0) SetNumber(ctrl, var::time, want.time);
                SetUpWithSeed(ctrl, seed);
                if (BackgroundName(GetStageSetup(ctrl, "background_index", 0)) != want.sky ||
                    SoundName(Number(ctrl, var::bgs)) != want.bgs)
                    continue;
                // Taken at once, since the next try clears the room again.
                got[v] = Dressing(ctrl);
                // What every set-up ends with.
                if (BackgroundName(GetStageSetup(ctrl, "background_index", 1)) != "bg_overlay") every.push_back("overlay");
                // ClearRoom removed the one from the try before, so exactly one means that this
                // set-up made its own.
                if (All(asset::obj_bloodsurf).size() != 1) every.push_back("bloodsurf");
                // Read straight after the entry, before a game step can count alarm 1 down or move
                // the fade.
                if (Number(ctrl, var::fade) != 1.1 || Number(ctrl, var::fadein) != 0 || ctrl->GetAlarm(1) != 2)
                    every.push_back("fade/alarm1");
                seeds[v] = seed;
                break;
            }
        }
    };
    ASSERT_EQ(Play(4), 0) << Duel_FirstError();
    // The seed in the message allows the failing set-up to be run again directly.
    for (size_t v = 0; v < variants.size(); ++v)
        EXPECT_EQ(got[v], variants[v].want) << variants[v].pick << " " << variants[v].sky << " seed " << seeds[v];
    EXPECT_TRUE(every.empty()) << ::testing::PrintToString(every);
}

TEST_F(MatchTest, PictureSizeFollowsTheCroppedSetting)
{
    struct Row {
        double cropped;
        double width, height, top, offset;
    };
    // 3 is no setting: the view keeps what the room gave it. (Headless there
    // is no application surface to resize.)
    const Row rows[] = {{0, 288, 216, 0, 0}, {1, 288, 162, 36, 36}, {2, 288, 180, 26, 26}, {3, 288, 216, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cropped);
        static Row got;
        // Begins from the defaults on each pass, so that only the cropped setting differs between
        // rows.
        g_setup = MatchSetup();
        g_setup.cropped = row.cropped;
        g_before = [](int step) {
            if (step != 2) return;
            CInstance* c = Controller();
            // The leading 0 just fills the cropped member, which is not compared.
            got = {0, GetStageSetup(c, "view_wview"), GetStageSetup(c, "view_hview"), GetStageSetup(c, "view_yview"), Number(c, var::viewoffset)};
        };
        ASSERT_EQ(Play(3), 0) << Duel_FirstError();
        // The match is ended before the next row starts another with its own setting.
        Stop();
        EXPECT_EQ(got.width, row.width);
        EXPECT_EQ(got.height, row.height);
        EXPECT_EQ(got.top, row.top);
        EXPECT_EQ(got.offset, row.offset);
    }
}

// Looks at the fighters of the real first round, then repeats the set-up twenty times to see what
// changes between rounds and what stays.
TEST_F(MatchTest, FightersComeFromTheSpawnRecordsInWithOrder)
{
    g_setup.p2 = "ai";
    struct Seen {
        double tag;
        float x, y, facing;
        std::string pad;
        int alarm2;
    };
    static std::vector<Seen> first, later;
    static double next_tag = -1;
    static std::set<std::string> ai_costumes, human_costumes;
    static bool costumes_copied = true;
    first.clear();
    later.clear();
    ai_costumes.clear();
    human_costumes.clear();
    g_before = [](int step) {
        CInstance* c = Controller();
        // Notes each fighter in the order All gives them, which the checks by position below rely
        // on.
        const auto look = [](std::vector<Seen>& into) {
            for (CInstance* f : All(asset::obj_player))
                into.push_back({Number(f, var::tag), f->x, f->y, f->image_xscale, Text(f, var::pad_num), f->GetAlarm(2)});
        };
        // This is the match's own first set-up. The controller's tag is read here too, before the
        // later set-ups can change it.
        if (step == 2) {
            look(first);
            next_tag = Number(c, var::tag);
        }
        // Steps 3 to 22 make twenty set-ups, with the step number as the seed, so each round draws
        // differently but the test repeats exactly.
        if (step >= 3 && step < 23) {
            // Later set-ups over a cleared room: the opening delay is not given again.
            SetUpWithSeed(c, step);
            if (step == 3) look(later);
            // The records survive ClearRoom, so they can be read after each set-up. The costume is
            // joined into one text: hat, hak and robe of 0 with short hair give "000short".
            for (CInstance* p : All(asset::obj_pspawner)) {
                const std::string costume = Fmt(Number(p, var::hat)) + Fmt(Number(p, var::hak)) +
                                            Fmt(Number(p, var::robe)) + Text(p, var::hair);
                (Text(p, var::pad_num) == "ai" ? ai_costumes : human_costumes).insert(costume);
            }
            // A fighter is paired with its record by x. That works because the records stand
            // apart, at 80 and 196, and the fighters have not moved yet. The flag is only ever
            // and-ed, so one mismatch in one round keeps it false.
            for (CInstance* f : All(asset::obj_player)) {
                CInstance* p = nullptr;
                for (CInstance* r : All(asset::obj_pspawner))
                    if (r->x == f->x) p = r;
                for (int32_t slot : {var::hat, var::hak, var::robe})
                    costumes_copied = costumes_copied && Number(f, slot) == Number(p, slot);
                costumes_copied = costumes_copied && Text(f, var::hair) == Text(p, var::hair);
            }
        }
    };
    ASSERT_EQ(Play(24), 0) << Duel_FirstError();
    ASSERT_EQ(first.size(), 2u);
    // The record made second (player 2, on the right) is visited first: tag 0.
    EXPECT_EQ(first[0].tag, 1);
    // All lists the left fighter first although it was tagged second, so positions in this list
    // run against the tags.
    EXPECT_EQ(first[0].x, 80);
    EXPECT_EQ(first[0].facing, 1);
    EXPECT_EQ(first[0].pad, "keyboard");
    EXPECT_EQ(first[1].tag, 0);
    EXPECT_EQ(first[1].x, 196);
    EXPECT_EQ(first[1].facing, -1);
    EXPECT_EQ(first[1].pad, "ai");
    for (const Seen& s : first) {
        EXPECT_EQ(s.y, 134);
        EXPECT_EQ(s.alarm2, 60);  // the first round's opening delay
    }
    // Tags 0 and 1 have been given out, and the controller holds the next free one.
    EXPECT_EQ(next_tag, 2);
    ASSERT_EQ(later.size(), 2u);
    for (const Seen& s : later) EXPECT_NE(s.alarm2, 60);
    EXPECT_GT(ai_costumes.size(), 3u);  // drawn anew every round
    // The human player's record keeps one costume through all twenty rounds, so the set has a
    // single entry.
    EXPECT_EQ(human_costumes, std::set<std::string>{"000short"});
    EXPECT_TRUE(costumes_copied);
}

// Runs pyramid set-ups until four have counted, then switches water off and repeats the two stages
// whose dressings otherwise end in "water".
TEST_F(MatchTest, PyramidTakesItsTimesOfDayInTurnAndWaterOffGivesNoWaterFloor)
{
    static std::vector<std::string> skies;
    static std::vector<double> times;
    static std::vector<double> water_floors;
    skies.clear();
    times.clear();
    water_floors.clear();
    g_setup.stagepick = "pyramid";
    g_before = [](int step) {
        if (step != 3) return;
        CInstance* c = Controller();
        SetNumber(c, var::time, 0);
        // The loop ends on four collected skies, not on a number of seeds, because a blood set-up
        // adds none. The seed still moves on after a skipped one, or the same seed would bring
        // blood again without end.
        for (int32_t seed = 1; skies.size() < 4; ++seed) {
            // Saved before the set-up so that a blood set-up can be undone. The turn then
            // continues where it stood and the four recorded times stay in sequence.
            const double time = Number(c, var::time);
            SetUpWithSeed(c, seed);
            if (Text(c, var::stage) == "blood") {  // the rare stage took this set-up
                SetNumber(c, var::time, time);
                continue;
            }
            skies.push_back(BackgroundName(GetStageSetup(c, "background_index", 0)));
            // This is the time left for the next set-up, one ahead of the sky just recorded: the
            // first sky is that of time 0, while the recorded time is 1.
            times.push_back(Number(c, var::time));
        }
        SetGlobal(global_var::water, 0);
        for (const char* stage : {"grass", "waterfall"}) {
            SetText(c, var::stagepick, stage);
            SetUpWithSeed(c, 5);
            water_floors.push_back(Number(c, var::waterfloor));
        }
    };
    ASSERT_EQ(Play(4), 0) << Duel_FirstError();
    ASSERT_EQ(skies.size(), 4u);
    EXPECT_EQ(times, (std::vector<double>{1, 2, 0, 1}));
    EXPECT_EQ(skies[0], "background1");
    // Times 1 and 2 have two skies each and the seed decides between them, so either is accepted.
    // Time 0 has one, and it returns in the fourth set-up once the count has wrapped from 2 to 0.
    EXPECT_TRUE(skies[1] == "background4" || skies[1] == "background12") << skies[1];
    EXPECT_TRUE(skies[2] == "background8" || skies[2] == "background3") << skies[2];
    EXPECT_EQ(skies[3], "background1");
    EXPECT_EQ(water_floors, (std::vector<double>{0, 0}));
}

// Counts the stages of 2000 random set-ups and compares their shares with the expected weights.
// Two stages at 2/9 and five at 1/9 make up the whole of what blood leaves.
TEST_F(MatchTest, RandomStagesFollowTheirWeightsAndBloodComesOnceInAHundred)
{
    static std::map<std::string, int> counts;
    counts.clear();
    g_setup.stagepick = "random";
    // 2000 set-ups at 100 a step take twenty steps, 3 to 22. The inner loop's condition stops the
    // counting after that, however long the match runs.
    constexpr int kPerStep = 100, kSetUps = 2000;
    g_before = [](int step) {
        if (step < 3) return;
        CInstance* c = Controller();
        for (int i = 0; i < kPerStep && step < 3 + kSetUps / kPerStep; ++i) {
            // SetUpWithSeed is not used here, because its fixed seed would decide the first draw
            // instead of the clock.
            ClearRoom(c);
            // The fighters' Create reseeds from the clock: set-ups a frame apart.
            g_now += 16667;
            RunEntry(match::kRoomStart, c);
            ++counts[Text(c, var::stage)];
        }
    };
    ASSERT_EQ(Play(3 + kSetUps / kPerStep + 1), 0) << Duel_FirstError();
    int total = 0;
    for (const auto& [stage, n] : counts) total += n;
    // Makes sure that each planned set-up ran and was counted before the shares are judged.
    ASSERT_EQ(total, kSetUps);
    const double n = kSetUps;
    // about 2/9 of the 99 % that are not blood; about 1/9 for the others
    EXPECT_NEAR(counts["grass"] / n, 0.22, 0.03);
    // The margins are a little over three standard deviations. For a share of 0.22 in 2000 draws
    // one deviation is about 0.009, so fewer set-ups would need wider margins.
    EXPECT_NEAR(counts["pyramid"] / n, 0.22, 0.03);
    for (const char* stage : {"waterfall", "temple", "arena", "indoors", "field"})
        EXPECT_NEAR(counts[stage] / n, 0.11, 0.025) << stage;
    // 20 blood stages are expected and roughly 6 to 34 pass, so a stage that never comes fails.
    EXPECT_NEAR(counts["blood"] / n, 0.01, 0.007);
    // Seven named stages and blood. The lookups above add a name that never came with count 0, so
    // this line catches an unexpected ninth name, while a missing one fails on its share.
    EXPECT_EQ(counts.size(), 8u);
}

// The temple and arena set-ups leave the controller's alarm 2 at 1, and the fighters take on its
// values between steps 2 and 3. Grass sets no such alarm and serves as the contrast.
TEST_F(MatchTest, TempleAndArenaHandTheirReflectionToTheFightersOneStepLater)
{
    for (const char* stage : {"temple", "arena", "grass"}) {
        SCOPED_TRACE(stage);
        static std::vector<std::string> at_start, a_step_later;
        static std::string want;
        at_start.clear();
        a_step_later.clear();
        g_setup = MatchSetup();
        g_setup.stagepick = stage;
        g_before = [](int step) {
            CInstance* c = Controller();
            const auto look = [&](std::vector<std::string>& into) {
                for (CInstance* f : All(asset::obj_player))
                    into.push_back(Fmt(Number(f, var::reflection)) + "/" + Fmt(Number(f, var::frandom)) + "/" +
                                   Fmt(Number(f, var::reflectcolour)));
            };
            // Before the hand-over the fighters must still be untouched. The controller already
            // holds its final values, so they are kept as what the fighters should show a step
            // later.
            if (step == 2) {
                look(at_start);
                want = Fmt(Number(c, var::reflection)) + "/" + Fmt(Number(c, var::frandom)) + "/" +
                       Fmt(Number(c, var::reflectcolour));
            }
            if (step == 3) look(a_step_later);
        };
        ASSERT_EQ(Play(4), 0) << Duel_FirstError();
        Stop();
        const std::string untouched = "0/0/16777215";  // the fighters' own Create: no reflection
        EXPECT_EQ(at_start, (std::vector<std::string>{untouched, untouched}));
        // For grass the fighters have to stay as they were created. For the other two, all three
        // values must equal the controller's, for both fighters.
        const std::string expect = std::string(stage) == "grass" ? untouched : want;
        EXPECT_EQ(a_step_later, (std::vector<std::string>{expect, expect}));
    }
}

}  // namespace
