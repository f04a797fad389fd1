// The fighter's record: its values after creation and the order of the
// random draws that give them, the costume families the costume alarm binds,
// the short timers of its alarms, and the spawn record's defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "../harness/duel_harness.h"
#include "core/builtins/math_builtins.h"
#include "core/maths/random.h"
#include "draw/sprites/sprite.h"
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"

namespace {

using namespace harness;

// Gives a fighter as its Create event leaves it. The costume alarm has not run yet, so tests that
// need the bound sprites run alarm 11 themselves. The tests call it inside RunInDuel, or a
// Scenario makes the fighters instead.
CInstance* NewFighter(float x = 100, float y = 100) { return Command_CreateInstance(asset::obj_player, x, y); }

// Looks the event up by its code id and calls it directly, with the fighter as both self and other
// and no arguments. The event body therefore runs at once, without waiting for an alarm countdown;
// the result value is dropped.
void RecordRunEntry(int32_t code_id, CInstance* self)
{
    Value result;
    Game_CodeTable()[code_id].function(self, self, &result.v, 0, nullptr);
}

// Turns a sprite name into its index as a double, the type Real returns, so the tables below can
// list names and still compare with EXPECT_EQ.
double SpriteOf(const char* name) { return double(Sprite_Find(name)); }

TEST(FighterRecord, CreateGivesTheRecordItsDefaults)
{
    RunInDuel([] {
        CInstance* f = NewFighter();
        struct Number {
            const char* name;
            double want;
        };
        // Colours are packed as red + green * 256 + blue * 65536, so colorIn is 79 + 23808 +
        // 8192000 = 8215887. The value -4 is GameMaker's noone. An alarm[11] of 1 makes the
        // costume alarm due in the fighter's first step.
        const Number numbers[] = {
            {"hp", 100}, {"pad_num", -4}, {"flaw", -99}, {"countertime", 8}, {"floorheight", 160},
            {"mousesensitivity", 0.3}, {"slashspr", asset::spr_mids}, {"sprite_index", asset::spr_pmid},
            {"alarm[2]", 25}, {"alarm[11]", 1}, {"image_speed", 0.1}, {"image_index", 0}, {"hold", 0},
            {"caninput", 0}, {"victim", 1}, {"targ", -4}, {"death", 1}, {"ss_footstep", asset::s_footstep},
            {"reflectcolour", 16777215}, {"bloodsurf", -4}, {"stainsurf", -4}, {"stencil", -4}, {"trackcap", 8},
            {"trackcap2", 8}, {"trackrate", -1}, {"positioncap", 1}, {"dodgechance", 15}, {"shovechance", 10},
            {"counterchance", 10}, {"attackdelaycap", 1}, {"sprold", asset::spr_pmid}, {"cursor_x", 100},
            {"cursor_y", 100}, {"anim_turnmid", asset::spr_pturnmid}, {"anim_turnhigh", asset::spr_pturnhigh},
            {"anim_turnlow", asset::spr_pturnlow}, {"anim_wait", asset::spr_pwait}, {"anim_midslash", asset::spr_mids},
            {"colorIn", 79 + 93 * 256 + 125 * 65536}, {"colorIn1", 255 + 50 * 256 + 255 * 65536},
            {"colorOut2", 145 + 39 * 256 + 39 * 65536}, {"doubletapd", 0}, {"flash", 0}, {"xoffs", 0},
        };
        // The small tolerance lets fractions such as 0.1 pass when they are held in single
        // precision.
        for (const Number& n : numbers) EXPECT_NEAR(Real(f, n.name), n.want, 1e-6) << n.name;
        for (const char* word : {"block", "comboslash", "lastattack"}) EXPECT_EQ(Text(f, word), "mid") << word;
        EXPECT_EQ(Text(f, "state"), "wait");
        // The handles have no fixed number to compare with, so only a negative one fails.
        EXPECT_GE(Real(f, "hnd_colorIn"), 0);
        EXPECT_GE(Real(f, "hnd_colorOut2"), 0);
        // An alarm at -1 is not running.
        EXPECT_EQ(Real(f, "alarm[0]"), -1);
    });
}

TEST(FighterRecord, CreateDrawsItsRandomValuesInTheGamesOrderAroundRandomize)
{
    RunInDuel([] {
        // The seed must be set directly before the creation: any draw in between would shift every
        // value that Create takes from the stream.
        Random_Seed(4242);
        CInstance* f = NewFighter();
        // The same draws, in the same order, from the same seed.
        Random_Seed(4242);
        // From here the test replays Create's draws, so the calls must keep this order and these
        // ranges. The second draw depends on the first: a breathmax of 97 makes breathframe a draw
        // from 0 to 97.
        const double breathmax = double(Math_IRandomRangeInt64(90, 105));
        const double breathframe = double(Math_IRandomRangeInt64(0, int64_t(breathmax)));
        RValue pick;
        RValue two[2] = {RValue_MakeReal(0), RValue_MakeReal(1)};
        double flags[3];
        // One separate draw for each piece, in the order hat, hak, robe; the checks below read
        // flags[0] to flags[2] in that order.
        for (double& flag : flags) {
            Math_ChooseOf(&pick, 2, two);
            flag = pick.val;
        }
        RValue hair_pick = RValue_MakeUndefined();
        RValue three[3] = {RValue_MakeReal(0), RValue_MakeReal(1), RValue_MakeReal(2)};
        Math_ChooseOf(&hair_pick, 3, three);
        const double drawspeed = double(Math_IRandomRangeInt64(16, 23));
        // Create reseeds from the clock at this point, so the colour does not follow from 4242.
        // The replay gets the same seed because g_now has not been changed since the fighter was
        // made.
        Random_Seed(int32_t(Random_SeedFromClock(g_now)));
        // Hue is drawn before value; swapping these two lines would give another colour.
        // Saturation is the constant 54 and takes no draw.
        const double hue = Math_Random(240);
        const double value = Math_RandomRange(40, 210);

        EXPECT_EQ(Real(f, "breathmax"), breathmax);
        EXPECT_EQ(Real(f, "breathframe"), breathframe);
        EXPECT_EQ(Real(f, "hat"), flags[0]);
        EXPECT_EQ(Real(f, "hak"), flags[1]);
        EXPECT_EQ(Real(f, "robe"), flags[2]);
        // The drawn number is the index here, so the order of the names is part of the check: 0 is
        // short, 1 long, 2 topknot.
        const char* styles[3] = {"short", "long", "topknot"};
        EXPECT_EQ(Text(f, "hair"), styles[int(hair_pick.val)]);
        EXPECT_EQ(Real(f, "drawspeed"), drawspeed);
        // The expected colour goes through the runtime's own builtin, so its rounding to whole
        // channels matches and an exact comparison is possible.
        const double colour = Game_CallReal(builtin::make_color_hsv, nullptr, {hue, 54, value});
        EXPECT_EQ(Real(f, "colorOut"), colour);
    });
}

TEST(FighterRecord, CreateKeepsItsRandomValuesInTheirRanges)
{
    RunInDuel([] {
        std::set<std::string> hairs;
        // Hair is drawn before the reseeding inside Create, so each fighter's hair comes from the
        // stream left by what ran before it. With 300 fighters, missing one of the three styles is
        // practically impossible.
        for (int k = 0; k < 300; ++k) {
            g_now += 7919;  // randomize reads the clock: a new seed for each fighter
            CInstance* f = NewFighter();
            const double breathmax = Real(f, "breathmax");
            EXPECT_TRUE(breathmax >= 90 && breathmax <= 105) << breathmax;
            EXPECT_TRUE(Real(f, "breathframe") >= 0 && Real(f, "breathframe") <= breathmax);
            EXPECT_TRUE(Real(f, "drawspeed") >= 16 && Real(f, "drawspeed") <= 23);
            for (const char* flag : {"hat", "hak", "robe"}) EXPECT_TRUE(Real(f, flag) == 0 || Real(f, flag) == 1);
            hairs.insert(Text(f, "hair"));
            const int colour = int(Real(f, "colorOut"));
            // Red sits in the lowest byte, then green, then blue.
            const int r = colour & 255, g = (colour >> 8) & 255, b = (colour >> 16) & 255;
            const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
            // The largest channel is the HSV value, drawn from 40 to 210. The lower bound is 39 to
            // leave room for rounding to a whole channel.
            EXPECT_TRUE(mx >= 39 && mx <= 210) << "value " << mx;
            // Recovers saturation on the 0 to 255 scale from the channel spread: channels of 200
            // and 158 give 255 * 42 / 200 = 53.55. One unit of spread moves the result by 255 /
            // mx, so dark colours stray further from 54 than bright ones.
            EXPECT_NEAR(mx == 0 ? 0.0 : 255.0 * (mx - mn) / mx, 54.0, 3.0) << "saturation of " << colour;
            // Removes each fighter so that 300 of them do not gather in the room.
            Instance_Destroy(f, f, 0, nullptr);
        }
        EXPECT_EQ(hairs, (std::set<std::string>{"short", "long", "topknot"}));
    });
}

TEST(FighterRecord, CostumeAlarmBindsTheFamilyOfTheCostume)
{
    struct Case {
        const char* hair;
        double hat, hak, robe;
        const char* idlemid;
        const char* die2;
        const char* die3;
        const char* top;
        const char* head;
    };
    // The rows show which pieces matter to which sprite. Both hair styles under a hat share
    // spr_phead_2, every row with hak 1 has spr_pdie3_1, and the third and fourth rows differ only
    // in hak yet keep the same top.
    const Case cases[] = {
        {"short", 0, 0, 0, "spr_pmid", "spr_pdie2", "spr_pdie3", "spr_ptop", "spr_phead"},
        {"long", 1, 0, 0, "spr_pmid_2", "spr_pdie2", "spr_pdie3", "spr_ptop_2", "spr_phead_2"},
        {"short", 1, 0, 1, "spr_pmid_6", "spr_pdie2_4", "spr_pdie3", "spr_ptop_6", "spr_phead_2"},
        {"short", 1, 1, 1, "spr_pmid_7", "spr_pdie2_5", "spr_pdie3_1", "spr_ptop_6", "spr_phead_2"},
        {"long", 0, 1, 0, "spr_pmid_9", "spr_pdie2_9", "spr_pdie3_1", "spr_ptop_8", "spr_phead_8"},
        {"topknot", 0, 1, 1, "spr_pmid_15", "spr_pdie2_15", "spr_pdie3_1", "spr_ptop_14", "spr_phead_12"},
        {"topknot", 0, 0, 0, "spr_pmid_12", "spr_pdie2_12", "spr_pdie3", "spr_ptop_12", "spr_phead_12"},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = NewFighter();
            // Create picked these four at random, so all of them must be overwritten before the
            // alarm reads them.
            Set(f, "hair", Value(c.hair));
            Set(f, "hat", c.hat);
            Set(f, "hak", c.hak);
            Set(f, "robe", c.robe);
            RecordRunEntry(fighter_code::alarm0 + 11, f);
            const std::string label = std::string(c.hair) + " hat " + std::to_string(int(c.hat)) + " hak " +
                                      std::to_string(int(c.hak)) + " robe " + std::to_string(int(c.robe));
            EXPECT_EQ(Real(f, "anim_idlemid"), SpriteOf(c.idlemid)) << label;
            EXPECT_EQ(Real(f, "anim_die2"), SpriteOf(c.die2)) << label;
            EXPECT_EQ(Real(f, "anim_die3"), SpriteOf(c.die3)) << label;
            EXPECT_EQ(Real(f, "anim_top"), SpriteOf(c.top)) << label;
            EXPECT_EQ(Real(f, "anim_head"), SpriteOf(c.head)) << label;
            // A living fighter is also put into the waiting pose of its new costume; the next test
            // shows that a dead one is not.
            EXPECT_EQ(Real(f, "sprite_index"), Real(f, "anim_wait")) << label;
            EXPECT_EQ(Real(f, "anim_midslash"), asset::spr_mids);
            EXPECT_EQ(Real(f, "anim_oneleg"), c.hak == 1 ? asset::spr_oneleghak : asset::spr_oneleg) << label;
            // Rules out a match between two negative indices, which the comparison by name alone
            // would accept.
            EXPECT_GE(Real(f, "anim_idlemid"), 0) << label;
        }
    });
}

TEST(FighterRecord, CostumeAlarmLeavesPosesOfAnUnknownHairAndTheSpriteOfTheDead)
{
    RunInDuel([] {
        CInstance* f = NewFighter();
        Set(f, "hair", Value("bald"));
        // Pinned because Create draws the hat at random.
        Set(f, "hat", 0.0);
        // The 5 is only a marker. It survives in anim_idlemid because no family matches the hair,
        // while anim_midslash is replaced whatever the hair is.
        Set(f, "anim_idlemid", 5.0);
        Set(f, "anim_midslash", 5.0);
        RecordRunEntry(fighter_code::alarm0 + 11, f);
        EXPECT_EQ(Real(f, "anim_idlemid"), 5.0);
        EXPECT_EQ(Real(f, "anim_midslash"), asset::spr_mids);

        CInstance* dead = NewFighter();
        // Zero hp must be set before the alarm runs, since that is what makes it leave
        // sprite_index alone.
        Set(dead, "hp", 0.0);
        Set(dead, "hair", Value("long"));
        Set(dead, "sprite_index", double(asset::spr_pmid));
        RecordRunEntry(fighter_code::alarm0 + 11, dead);
        EXPECT_EQ(Real(dead, "sprite_index"), asset::spr_pmid);
        // Shows that the alarm still bound the long-haired poses, so the unchanged sprite above
        // does not come from an alarm that did nothing.
        EXPECT_NE(Real(dead, "anim_idlemid"), asset::spr_pmid);
    });
}

TEST(FighterRecord, AlarmsEndTheirTimers)
{
    RunInDuel([] {
        CInstance* f = NewFighter();
        // Both passes use the same fighter, so every field is set again at the start of each. With
        // blockbuffer 1 the alarm halves the speed, -3 to -1.5; with 0 it stays at -3.
        for (double blockbuffer : {1.0, 0.0}) {
            Set(f, "hitstop", 1.0);
            Set(f, "extrahitstop", 3.0);
            Set(f, "counter", 1.0);
            Set(f, "charge", 0.7);
            Set(f, "image_speed", 0.0);
            Set(f, "hspd", -3.0);
            Set(f, "blockbuffer", blockbuffer);
            RecordRunEntry(fighter_code::alarm0 + 0, f);
            for (const char* cleared : {"hitstop", "extrahitstop", "counter", "charge"}) EXPECT_EQ(Real(f, cleared), 0.0) << cleared;
            // Compared as floats because 0.1 has different nearest values in single and double
            // precision.
            EXPECT_FLOAT_EQ(float(Real(f, "image_speed")), 0.1f);
            EXPECT_EQ(Real(f, "hspd"), blockbuffer == 1 ? -1.5 : -3.0);
        }
        // A nonzero start is needed to see the alarm clear the windows, as a new fighter's
        // doubletapd is already 0.
        for (const char* window : {"doubletapr", "doubletapl", "doubletapd"}) Set(f, window, -2.0);
        RecordRunEntry(fighter_code::alarm0 + 3, f);
        for (const char* window : {"doubletapr", "doubletapl", "doubletapd"}) EXPECT_EQ(Real(f, window), 0.0) << window;

        struct Flag {
            int alarm;
            const char* name;
        };
        // Alarm 7 is listed twice because it clears two fields; each gets its own run.
        for (const Flag& flag : {Flag{4, "blockbuffer"}, Flag{6, "sprchange"}, Flag{7, "iframesv"}, Flag{7, "iframesh"},
                                 Flag{9, "dodgecool"}}) {
            Set(f, flag.name, 1.0);
            RecordRunEntry(fighter_code::alarm0 + flag.alarm, f);
            EXPECT_EQ(Real(f, flag.name), 0.0) << "alarm " << flag.alarm;
        }
        // Alarm 8 flips phase instead of clearing it, so it is run twice to see both directions, 0
        // to 1 and back to 0.
        Set(f, "phase", 0.0);
        RecordRunEntry(fighter_code::alarm0 + 8, f);
        EXPECT_EQ(Real(f, "phase"), 1.0);
        RecordRunEntry(fighter_code::alarm0 + 8, f);
        EXPECT_EQ(Real(f, "phase"), 0.0);
        RecordRunEntry(fighter_code::alarm0 + 10, f);
        EXPECT_EQ(Real(f, "mask_index"), asset::spr_empty);
    });
}

TEST(FighterRecord, SpawnRecordStartsWithItsDefaults)
{
    RunInDuel([] {
        // The pad_num and flaw defaults equal the fighter's own, but hold starts at 1 instead of
        // 0, and hair and the costume pieces are fixed where a fighter draws them.
        CInstance* r = Command_CreateInstance(asset::obj_pspawner, 80, 134);
        EXPECT_EQ(Real(r, "pad_num"), -4);
        EXPECT_EQ(Real(r, "hold"), 1);
        EXPECT_EQ(Real(r, "colorOut"), -4);
        EXPECT_EQ(Real(r, "flaw"), -99);
        for (const char* piece : {"hat", "hak", "robe"}) EXPECT_EQ(Real(r, piece), 0) << piece;
        EXPECT_EQ(Text(r, "hair"), "short");
    });
}

TEST(FighterRecord, FightersFromRecordsWearTheirCostumeAfterTheirFirstStep)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1);
    s.fighters[0]->hat = 1;
    s.fighters[0]->hair = "long";
    // One step is enough because Create leaves alarm[11] at 1. The costume alarm then runs after
    // the record's hat and hair have reached the fighter, giving the same spr_pmid_2 as the
    // long-hair-with-hat row of the costume table.
    s.steps = 1;
    s.after_step = [](int) { EXPECT_EQ(Real(Fighter(0), "anim_idlemid"), SpriteOf("spr_pmid_2")); };
    RunDuel(s);
}

}  // namespace
