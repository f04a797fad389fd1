// The menu's sounds: the music and rain loop at the room start, the menu
// sound rule (priority 2, no loop, gain set to the sound volume at once), and
// the live gains of the options page.
#include "menu_run.h"

namespace menu_test {
namespace {

using namespace menu;

std::vector<std::string> Calls(const char* name)
{
    std::vector<std::string> out;
    for (const SoundCall& c : g_sound_calls) {
        if (c.name != name) continue;
        std::ostringstream s;
        for (size_t i = 0; i < c.args.size(); ++i) s << (i ? "," : "") << c.args[i];
        out.push_back(s.str());
    }
    return out;
}

using StringsMenuSound = std::vector<std::string>;

TEST_F(MenuRun, TheRoomStartPlaysTheMusicUnlessItPlaysAndTheRainAlways)
{
    for (const bool music_playing : {false, true}) {
        g_playing_override = [music_playing](double sound) { return music_playing && sound == asset::m_menu; };
        ASSERT_EQ(RunWithSoundSpy(2), 0) << Duel_FirstError();
        g_playing_override = nullptr;
        const std::string music = std::to_string(asset::m_menu), rain = std::to_string(asset::s_rainindoors);
        StringsMenuSound plays = {rain + ",2,1"};
        StringsMenuSound gains = {rain + ",1,5"};
        if (!music_playing) {
            // Put in front because the vectors compare in call order, and the music is started
            // before the rain.
            plays.insert(plays.begin(), music + ",2,1");
            gains.insert(gains.begin(), music + ",1,5");
        }
        EXPECT_EQ(Calls(kPlaySound), plays) << "music playing " << music_playing;
        EXPECT_EQ(Calls(kSoundGain), gains) << "music playing " << music_playing;
        Restart();
    }
}

TEST_F(MenuRun, MenuSoundsTakeTheSoundVolumeAtOnce)
{
    // The change waits for frame 1, when the menu has already started its music and rain. Clearing
    // the calls there leaves only those that the tap causes.
    script.watch = [](int frame) {
        if (frame == 1) {
            SetGlobal(global_var::soundvolume, 0.3);
            g_sound_calls.clear();
        }
    };
    Tap({key::space}, 2);  // confirm: s_ui
    ASSERT_EQ(RunWithSoundSpy(next), 0) << Duel_FirstError();
    const std::string ui = std::to_string(asset::s_ui);
    EXPECT_EQ(Calls(kPlaySound), StringsMenuSound{ui + ",2,0"});
    EXPECT_EQ(Calls(kSoundGain), StringsMenuSound{ui + ",0.3,0"});
}

TEST_F(MenuRun, OptionVolumesSetTheirLoopsGainsEveryHeldStep)
{
    script.watch = [](int frame) {
        // Writes the page and the row straight into the menu instead of walking there by keys; row
        // 1 is the music volume. Two held steps then take 0.5 to 0.49 and 0.48, with one gain call
        // for each.
        if (frame == 1) {
            SetReal(Menu(), var::menu, kOptions);
            SetReal(Menu(), var::select, 1);
            SetGlobal(global_var::musicvolume, 0.5);
            g_sound_calls.clear();
        }
    };
    Hold({key::left}, 2);
    Wait(1);
    ASSERT_EQ(RunWithSoundSpy(next), 0) << Duel_FirstError();
    const std::string music = std::to_string(asset::m_menu);
    EXPECT_EQ(Calls(kSoundGain), (StringsMenuSound{music + ",0.49,0", music + ",0.48,0"}));
    EXPECT_TRUE(Calls(kPlaySound).empty());  // a change of a setting plays nothing
}

TEST_F(MenuRun, QuitStopsEverySoundBeforeTheGameEnds)
{
    Tap({key::space}, 10);
    Tap({key::up});
    Tap({key::space}, 4);
    // The 50 spare frames leave the game time to quit after the confirm.
    ASSERT_EQ(RunWithSoundSpy(next + 50), 0) << Duel_FirstError();
    EXPECT_EQ(Calls(kStopAll).size(), 2u);  // the menu's creation, then quitting
}

TEST_F(MenuRun, ARefusedSchemePlaysTheConfirmSoundAndStaysOnTheList)
{
    Tap({key::space}, 10);
    Tap({key::down});
    Tap({key::space}, 10);  // Vs Player
    // Puts player 1 on the left half and opens player 2's list beside it with the cursor two rows
    // down, on the same half.
    for (int32_t k : {key::enter, key::down, key::down, key::enter, key::numpad1, key::down, key::down}) Tap({k}, 2);
    const int refused = next;
    Tap({key::enter}, 2);   // player 2 asks for the left half player 1 holds
    std::string player2;
    script.watch = [&](int frame) {
        // Drops the sounds of the keys before, so that exactly one confirm sound may remain.
        if (frame == refused) g_sound_calls.clear();
        if (frame == refused + 2) player2 = MenuText(var::player2);
    };
    ASSERT_EQ(Run(next + 1), 0) << Duel_FirstError();
    EXPECT_EQ(player2, "keyboardselect");
    EXPECT_EQ(Calls(kPlaySound), StringsMenuSound{std::to_string(asset::s_ui) + ",2,0"});
}

}  // namespace
}  // namespace menu_test
