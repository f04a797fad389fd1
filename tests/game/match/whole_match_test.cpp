// Whole matches in-process from the menu's hand-over: rounds scored from a
// fighter's death, the end menu, Rematch; the same seed gives the same
// match; surfaces and instances do not pile up over many rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "flow_timeline.h"
#include "game/common/game_draw.h"
#include "gfx/textures/surface.h"

namespace {

using namespace matchrun;

// Every game variable of the controller and the fighters, as text.
std::string Dump()
{
    std::string out;
    for (int32_t object : {int32_t(asset::obj_controller), int32_t(asset::obj_player)})
        for (CInstance* i : All(object)) {
            char head[64];
            std::snprintf(head, sizeof head, "[%d %d %.3f %.3f]", i->object_index, i->id, i->x, i->y);
            out += head;
            for (int32_t slot = kGameGlobalCount; slot < kGameSlotCount; ++slot) {
                const RValue* v = Game_Slot(i, slot);
                if (v == nullptr) continue;
                if (v->Kind() == VALUE_REAL) {
                    char text[40];
                    std::snprintf(text, sizeof text, " %d=%.17g", slot, v->val);
                    out += text;
                } else if (v->Kind() == VALUE_STRING) {
                    out += " " + std::to_string(slot) + "=" + Text(i, slot);
                }
            }
        }
    return out;
}

int LiveSurfaces()
{
    int n = 0;
    for (int id = 0; id < 4096; ++id) n += Surface_Exists(id);
    return n;
}

struct WholeMatch : MatchTest {
    void SetUp() override
    {
        MatchTest::SetUp();
        g_timeline.clear();
        g_setup.roundmode = true;
        g_setup.winscore = 2;
        g_setup.stagepick = "indoors";
    }
};

TEST_F(WholeMatch, TwoRoundsWonEndTheMatchAndRematchStartsOver)
{
    static std::vector<DrawCall> menu_frame;
    static std::vector<std::string> dumps;
    static int menu_opened = 0;
    menu_frame.clear();
    dumps.clear();
    menu_opened = 0;
    static const auto script = [](int step) {
        Note();
        if (step % 50 == 0) dumps.push_back(Dump());
        if (step == 10 || step == 270) Kill(0);  // the menu's player 2 falls twice
        const Moment& m = g_timeline.back();
        if (menu_opened == 0 && m.display_menu == 1) {
            menu_opened = step;
            GameDraw_SetRecorder(&menu_frame);
        } else if (menu_opened != 0 && step == menu_opened + 1) {
            GameDraw_SetRecorder(nullptr);
            IO_KeyDown(13, 0, false);  // Rematch
        } else if (menu_opened != 0 && step == menu_opened + 2) {
            IO_KeyUp(13, 0);
        }
        Run_State().drawing_enabled = step == menu_opened;  // only the end menu's frame is looked at
    };
    g_before = script;
    ASSERT_EQ(Play(690), 0) << Duel_FirstError();
    EXPECT_TRUE(g_errors.empty()) << ::testing::PrintToString(g_errors);

    // Round 1: scored at once, restarted 240 steps later with rounds 1.
    EXPECT_EQ(g_timeline.at(10).p2k, 1);
    EXPECT_EQ(g_timeline.at(10).alarm0, 240);
    EXPECT_EQ(g_timeline.at(255).rounds, 1);
    EXPECT_EQ(g_timeline.at(255).count2, 1);
    EXPECT_EQ(g_timeline.at(255).alarm0, -1);
    // Round 2 decides: the end menu opens 400 steps after the death.
    EXPECT_EQ(g_timeline.at(270).alarm0, 400);
    EXPECT_EQ(menu_opened, 270 + 400 + 1);
    bool winner_shown = false;
    for (const DrawCall& c : menu_frame)
        winner_shown = winner_shown || (c.op == DrawOp::TextOutlined && c.text == "Player 1 Wins" && c.args[1] == 38);
    EXPECT_TRUE(winner_shown);
    // Rematch: all scores back to zero, the duel room again.
    const Moment& rematch = g_timeline.at(size_t(menu_opened) + 1);
    EXPECT_EQ(rematch.display_menu, 0);
    EXPECT_EQ(rematch.count2, 0);
    EXPECT_EQ(rematch.p2k, 0);
    EXPECT_EQ(rematch.rounds, 0);
    EXPECT_EQ(rematch.winner, -1);

    // The same seed plays the same match.
    const std::vector<std::string> first = dumps;
    g_timeline.clear();
    dumps.clear();
    menu_opened = 0;
    Stop();
    g_before = script;
    ASSERT_EQ(Play(690), 0) << Duel_FirstError();
    ASSERT_EQ(dumps.size(), first.size());
    for (size_t i = 0; i < dumps.size(); ++i) EXPECT_EQ(dumps[i], first[i]) << "at step " << (i + 1) * 50;
}

TEST_F(WholeMatch, SurfacesAndInstancesDoNotPileUpOverTwentyRounds)
{
    static std::vector<int> surfaces, instances;
    static int round_started = 0;
    surfaces.clear();
    instances.clear();
    round_started = 0;
    g_setup.stagepick = "grass";  // the water reflection's surface too
    g_setup.winscore = -99;
    g_before = [](int step) {
        CInstance* c = Controller();
        if (c == nullptr || Room() != asset::room0) return;
        if (c->GetAlarm(0) == -1 && FighterTagged(0) != nullptr && Number(FighterTagged(0), var::hp) > 0) {
            if (round_started == 0) {
                round_started = step;
            }
            // three frames drawn: the reflection surface and the fighters'
            // three blood surfaces (made one a draw) exist
            if (step == round_started + 4) {
                surfaces.push_back(LiveSurfaces());
                // the weather controllers keep a stage's own number of rain,
                // snow and wind particles coming and going: those vary by
                // variant and moment, not by round
                int n = 0;
                for (CInstance* i : All(-3))
                    n += i->object_index != asset::obj_rain && i->object_index != asset::obj_snow &&
                         i->object_index != asset::obj_wind;
                instances.push_back(n);
            }
            if (step == round_started + 5) {
                // blood surfaces on the fighters where their draw made none
                // and on a severed piece, then a death
                for (CInstance* f : All(asset::obj_player))
                    for (int32_t slot : {var::bloodsurf, var::stainsurf, var::stencil})
                        if (!Surface_Exists(int32_t(Number(f, slot)))) SetNumber(f, slot, Surface_Create(16, 16, -1));
                CInstance* piece = Command_CreateInstance(asset::obj_anim2, 100, 150);
                for (int32_t slot : {var::bloodsurf, var::stainsurf, var::stencil})
                    SetNumber(piece, slot, Surface_Create(16, 16, -1));
                Kill(0);
            }
        } else if (c->GetAlarm(0) > 3) {
            c->SetAlarm(0, 3);  // no need to sit through the countdown
            round_started = 0;
        }
    };
    ASSERT_EQ(Play(20 * 12 + 10), 0) << Duel_FirstError();
    ASSERT_GE(surfaces.size(), 20u);
    EXPECT_EQ(surfaces[19], surfaces[0]);
    EXPECT_GE(surfaces[0], 1);  // the reflection's
    // the stage's other weather (fog, controllers) varies by variant; nothing accumulates
    EXPECT_LE(*std::max_element(instances.begin(), instances.end()), instances[0] + 4);
}

}  // namespace
