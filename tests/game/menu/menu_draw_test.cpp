// What the menu's draw-end event draws on each page, through the recordable
// drawing calls.
#include "game/common/game_draw.h"
#include "game/menu/menu_setup_draw.h"
#include "menu_run.h"

namespace menu_test {
namespace {

using namespace menu;

// The calls of the frame drawn after `setup` ran at the end of frame 1.
std::vector<DrawCall> DrawnWith(MenuRun& run, std::function<void(CInstance*)> setup)
{
    // The recorder fills `calls` while frame 2 is drawn; `frame2` is the copy that goes back to
    // the test.
    std::vector<DrawCall> calls, frame2;
    run.script.watch = [&](int frame) {
        if (frame == 1) {
            // The setup runs before the recorder is attached, so nothing it might draw gets into
            // the list.
            setup(Menu());
            calls.clear();
            GameDraw_SetRecorder(&calls);
        }
        if (frame == 2) {
            frame2 = calls;
            GameDraw_SetRecorder(nullptr);
        }
    };
    // This has to be EXPECT: gtest's ASSERT macros need a function that returns void, and this one
    // returns the calls.
    EXPECT_EQ(run.Run(3), 0) << Duel_FirstError();
    // Detaches once more in case the run stopped before frame 2; otherwise the recorder would keep
    // pointing at a local vector. The restart lets one test call this helper several times.
    GameDraw_SetRecorder(nullptr);
    run.Restart();
    return frame2;
}

std::vector<std::string> TextsMenuDraw(const std::vector<DrawCall>& calls)
{
    // Keeps the drawing order, so comparing the whole list also checks which text is drawn first.
    std::vector<std::string> out;
    for (const DrawCall& c : calls)
        if (c.op == DrawOp::Text) {
            std::ostringstream s;
            s << c.args[0] << "," << c.args[1] << " " << c.text;
            out.push_back(s.str());
        }
    return out;
}

std::vector<std::string> Sprites(const std::vector<DrawCall>& calls)
{
    std::vector<std::string> out;
    for (const DrawCall& c : calls) {
        // Both sprite calls share one list in drawing order. A plain one gives four numbers
        // (sprite, sub-image, x, y); an extended one adds the scales, rotation, colour and alpha.
        if (c.op != DrawOp::Sprite && c.op != DrawOp::SpriteExt) continue;
        std::ostringstream s;
        // The stream's default of six digits would shorten 344.3200073 to 344.32 and print the
        // colour 16777215 as 1.67772e+07.
        s.precision(10);
        for (size_t i = 0; i < c.args.size(); ++i) s << (i ? "," : "") << c.args[i];
        out.push_back(s.str());
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST_F(MenuRun, TheTitleAndGameModePagesDrawTheirTextsAndMarker)
{
    EXPECT_EQ(TextsMenuDraw(DrawnWith(*this, [](CInstance*) {})), Strings{"512,384 Press Start"});
    // Rows start at y 300, 100 apart, and the marker sits 8 below its row's text position: row 2
    // gives 300 + 200 + 8 = 508.
    const auto mode = DrawnWith(*this, [](CInstance* m) {
        SetReal(m, var::menu, kGameMode);
        SetReal(m, var::gamemode, 2);
    });
    EXPECT_EQ(TextsMenuDraw(mode), (Strings{"512,100 Select Game Mode", "512,300 Vs Computer", "512,400 Vs Player",
                                    "512,500 Options", "512,600 Quit"}));
    EXPECT_EQ(Sprites(mode), Strings{std::to_string(asset::spr_ui) + ",0,592,508"});
}

TEST_F(MenuRun, TheChoicePagesDrawRowsAndTheirMarkers)
{
    // One heading and nine rows, 50 apart from y 300. Row 7 puts the marker at 300 + 350 + 8 =
    // 658.
    const auto stage = DrawnWith(*this, [](CInstance* m) {
        SetReal(m, var::menu, kStage);
        SetReal(m, var::stageselect, 7);
    });
    const auto texts = TextsMenuDraw(stage);
    // Stops the test on a short list, since the checks below index up to entry 9.
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[0], "512,100 Select Stage");
    EXPECT_EQ(texts[3], "512,400 Field");
    EXPECT_EQ(texts[9], "512,700 Custom");
    EXPECT_EQ(Sprites(stage), Strings{std::to_string(asset::spr_ui) + ",0,592,658"});

    // Against another player the page lists two rows. The marker for row 1 is at 300 + 50 + 8 =
    // 358, and the row's text carries the current count.
    const auto rounds = DrawnWith(*this, [](CInstance* m) {
        SetReal(m, var::menu, kRounds);
        SetReal(m, var::gamemode, 1);
        SetReal(m, var::roundmode, 1);
        SetReal(m, var::rounds, 12);
    });
    EXPECT_EQ(TextsMenuDraw(rounds), (Strings{"512,100 Select Rounds", "512,300 Infinite", "512,350 Rounds to win: 12"}));
    EXPECT_EQ(Sprites(rounds), Strings{std::to_string(asset::spr_ui) + ",0,612,358"});

    // Only the page is set, so the marker shows the default choice: row 2, "Normal", at 300 + 100
    // + 8 = 408.
    const auto difficulty = DrawnWith(*this, [](CInstance* m) { SetReal(m, var::menu, kDifficulty); });
    EXPECT_EQ(TextsMenuDraw(difficulty)[3], "512,400 Normal");
    EXPECT_EQ(Sprites(difficulty), Strings{std::to_string(asset::spr_ui) + ",0,592,408"});
}

TEST_F(MenuRun, TheOptionsPageShowsEverySettingAndItsMarker)
{
    // The three globals set here differ from their defaults; the other settings show what a first
    // run starts with. Row 6 puts the marker at 200 + 300 + 8 = 508.
    const auto options = DrawnWith(*this, [](CInstance* m) {
        SetReal(m, var::menu, kOptions);
        SetReal(m, var::select, 6);
        menu::SetGlobal(global_var::soundvolume, 0.236);
        SetGlobal(global_var::cropped, 2);
        SetGlobal(global_var::water, 0);
    });
    // All labels come first, then all values, so the two columns are not interleaved. A volume of
    // 0.236 is 23.6 percent and shows rounded as 24.
    EXPECT_EQ(TextsMenuDraw(options),
              (Strings{"512,100 OPTIONS", "312,200 Sound Volume:", "312,250 Music Volume:", "312,300 Fullscreen:",
                       "312,350 Water Effect:", "312,400 Display Score:", "312,450 Subpixels:",
                       "312,500 Cropped Widescreen:", "562,200 24 %", "562,250 100 %", "562,300 Off", "562,350 Off",
                       "562,400 On", "562,450 Off", "562,500 8:5"}));
    EXPECT_EQ(Sprites(options), Strings{std::to_string(asset::spr_ui) + ",0,612,508"});
}

TEST_F(MenuRun, TheSetupPageDrawsEachColumnsBlock)
{
    EXPECT_EQ(TextsMenuDraw(DrawnWith(*this, [](CInstance* m) { SetReal(m, var::menu, kSetup); })),
              (Strings{"512,100 Player Select", "256,400 Press Start", "768,400 Press Start"}));

    // Each column has its own marker, 110 right of the column's centre and 30 lower per row: row 3
    // gives 358 + 90 = 448, row 5 gives 358 + 150 = 508.
    const auto schemes = DrawnWith(*this, [](CInstance* m) {
        SetReal(m, var::menu, kSetup);
        SetText(m, var::player1, "keyboardselect");
        SetReal(m, var::player1select, 3);
        SetText(m, var::player2, "keyboardselect");
        SetReal(m, var::player2select, 5);
    });
    const auto texts = TextsMenuDraw(schemes);
    // Searches for single lines instead of comparing the list, so the other texts of the scheme
    // chooser can change without failing here. Row 3 must describe holding and row 5 tapping.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "256,630 Actions: Numpad 3-6-9 / Enter"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "256,650 Hold to change stance"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "768,630 Actions: Numpad: 3-6-9 / Enter"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "768,650 Tap to change stance"), texts.end());
    EXPECT_EQ(Sprites(schemes), (Strings{std::to_string(asset::spr_ui) + ",0,366,448",
                                         std::to_string(asset::spr_ui) + ",0,878,508"}));

    // A ready value of 0.5 already replaces "Press Start" with "Ready"; it need not have reached
    // 1.
    const auto ready = DrawnWith(*this, [](CInstance* m) {
        SetReal(m, var::menu, kSetup);
        SetReal(m, var::player1ready, 0.5);
        SetText(m, var::player2, "ai");
        SetReal(m, var::player2ready, 1);
    });
    EXPECT_EQ(TextsMenuDraw(ready), (Strings{"512,100 Player Select", "256,400 Ready"}));  // the computer's column is empty
}

TEST_F(MenuRun, TheDressingBlockDrawsPreviewRowsBarsKnobsAndMarker)
{
    // Hair, hakama and robe are all 1 and the hat stays 0, which selects the same sprite as the
    // {1, 1, 1, 0} row in the costume table below. An image position of 12.7 is cut to sub-image
    // 12.
    const auto dressing = DrawnWith(*this, [](CInstance* m) {
        SetReal(m, var::menu, kSetup);
        SetText(m, var::player1, "keyboard");
        SetReal(m, var::player1select, 4);
        SetReal(m, var::hair1, 1);
        SetReal(m, var::hak1, 1);
        SetReal(m, var::robe1, 1);
        SetReal(m, var::vval, 250);
        SetReal(m, var::imgspd, 12.7);
    });
    EXPECT_EQ(TextsMenuDraw(dressing), (Strings{"512,100 Player Select", "336,200 Long Hair", "336,220 Hakama",
                                        "336,240 Loose Robe", "336,260 No Hat", "768,400 Press Start"}));
    const auto sprites = Sprites(dressing);
    // The checks below pick sprites by their place in the drawing order, so a sprite added or
    // removed shifts them.
    ASSERT_EQ(sprites.size(), 8u);
    // The preview: sub-image 12 (the sprite draw shows frame 4 of 8), tripled.
    EXPECT_EQ(sprites[0], std::to_string(asset::spr_pwalkm1_11) + ",12,166,200,3,3,0,16777215,1");
    EXPECT_EQ(sprites[2], std::to_string(asset::spr_ui2) + ",0,344.3200073,313");  // hue 148: 256 + 38 + 50.32, as a float
    // Same formula as the hue knob: 256 + 38 + 250 * 0.34 = 379.
    EXPECT_EQ(sprites[6], std::to_string(asset::spr_ui2) + ",0,379,353");     // value 250
    EXPECT_EQ(sprites[7], std::to_string(asset::spr_ui) + ",0,436,308");
    // Leaves the blend colour and alpha, the last two arguments, unchecked.
    EXPECT_NE(sprites[3].find(std::to_string(asset::spr_hsv3) + ",0,336,320,1,1,0,"), std::string::npos);
}

TEST(MenuPreview, TheCostumePicksItsWalkingSprite)
{
    struct Case {
        double hair, hak, robe, hat;
        int32_t want;
    };
    // The last three rows go past the usual choices: hair 3 draws like hair 0, hakama 2 with long
    // hair draws like no hakama, and hakama 2 under a hat falls back to the plain sprite instead
    // of the hat one.
    const Case cases[] = {
        {0, 0, 0, 0, asset::spr_pwalkm1},     {0, 1, 0, 0, asset::spr_pwalkm1_1},  {0, 0, 1, 0, asset::spr_pwalkm1_4},
        {0, 1, 1, 0, asset::spr_pwalkm1_5},   {2, 0, 0, 1, asset::spr_pwalkm1_2},  {1, 1, 0, 1, asset::spr_pwalkm1_3},
        {0, 0, 1, 1, asset::spr_pwalkm1_6},   {1, 1, 1, 1, asset::spr_pwalkm1_7},  {1, 0, 0, 0, asset::spr_pwalkm1_8},
        {1, 1, 0, 0, asset::spr_pwalkm1_9},   {1, 0, 1, 0, asset::spr_pwalkm1_10}, {1, 1, 1, 0, asset::spr_pwalkm1_11},
        {2, 0, 0, 0, asset::spr_pwalkm1_12},  {2, 1, 0, 0, asset::spr_pwalkm1_13}, {2, 0, 1, 0, asset::spr_pwalkm1_14},
        {2, 1, 1, 0, asset::spr_pwalkm1_15},  {3, 0, 0, 0, asset::spr_pwalkm1},    {1, 2, 0, 0, asset::spr_pwalkm1_8},
        {0, 2, 0, 1, asset::spr_pwalkm1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Setup_PreviewSprite(c.hair, c.hak, c.robe, c.hat), c.want)
            << c.hair << " " << c.hak << " " << c.robe << " " << c.hat;
}

}  // namespace
}  // namespace menu_test
