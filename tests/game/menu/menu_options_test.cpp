// The options page: volumes by held steps with the live gains, the toggles,
// the crop rows' window sizes, fullscreen following the window, and the seven
// keys written when the page is left.
#include "menu_run.h"
#include "script/builtins/builtin_registry.h"

namespace menu_test {
namespace {

using namespace menu;

// Opens the options page directly at the end of frame 1, then runs `extra` on the menu, so its
// settings are in place before step 2. It replaces the watch, so call it before Also.
void OnOptions(MenuRun& run, std::function<void(CInstance*)> extra = nullptr)
{
    run.script.watch = [=](int frame) {
        if (frame != 1) return;
        SetReal(Menu(), var::menu, kOptions);
        if (extra) extra(Menu());
    };
}

void Also(MenuRun& run, std::function<void(int)> more)
{
    // The earlier watch is copied out before being replaced. Reading it through `run` inside the
    // new one would make the watch call itself without end.
    auto first = run.script.watch;
    run.script.watch = [first, more](int frame) {
        if (first) first(frame);
        more(frame);
    };
}

double CallNumber(const char* name)
{
    return CallReal(Menu(), name);
}

TEST_F(MenuRun, VolumesMoveByAHundredthPerHeldStepWithinZeroAndOne)
{
    struct Case {
        const char* name;
        double start;
        std::vector<int32_t> keys;
        int steps;
        double want;
    };
    // Each held step moves the volume by 0.01: five steps right take 0.5 to 0.55, thirty left take
    // 1.0 to 0.70. With both keys held the volume rises, so right wins over left.
    const Case cases[] = {
        {"right raises", 0.5, {key::right}, 5, 0.55},
        {"left lowers", 1.0, {key::left}, 30, 0.70},
        {"held at 1", 1.0, {key::right}, 4, 1.0},
        {"held at 0", 0.0, {key::left}, 4, 0.0},
        {"both raise", 0.2, {key::left, key::right}, 3, 0.23},
    };
    for (const Case& c : cases) {
        for (int row = 0; row < 2; ++row) {
            const int32_t global = row == 0 ? global_var::soundvolume : global_var::musicvolume;
            OnOptions(*this, [&, row, global](CInstance* m) {
                SetReal(m, var::select, row);
                SetGlobal(global, c.start);
            });
            // Keys go down at the end of frame 2, once the page and start value are set.
            Wait(1);
            for (int32_t k : c.keys) {
                script.down[next].push_back(k);
                // Holding for 5 steps sets the key down at frame 2 and up at frame 7, so it is
                // held in steps 3 to 7.
                script.up[next + c.steps].push_back(k);
            }
            next += c.steps;
            double seen = -1;
            const int end = next;
            Also(*this, [&, end, global](int frame) {
                // The watch runs before the keys change, so frame `end` shows exactly `steps`
                // steps of movement.
                if (frame == end) seen = Global(global);
            });
            ASSERT_EQ(Run(end + 1), 0) << Duel_FirstError();
            // Compared with a tolerance because repeated steps of 0.01 gather rounding error.
            EXPECT_NEAR(seen, c.want, 1e-9) << c.name << ", row " << row;
            Restart();
        }
    }
}

TEST_F(MenuRun, TogglesStepByThePressedSidesAndBothAtOnceDoNothing)
{
    struct Case {
        const char* name;
        int row;
        int32_t global;
        double start;
        std::vector<int32_t> keys;
        double want;
    };
    // The crop goes round 0, 1, 2: right from 2 gives 0 and left from 0 gives 2. The odd 7 has to
    // become 0 before the right press for the result to be 1. Pressing both sides at once cancels
    // out, for switches and crop alike.
    const Case cases[] = {
        {"water off by right", 3, global_var::water, 1, {key::right}, 0},
        {"score off by start", 4, global_var::scoredisplay, 1, {key::space}, 0},
        {"subpixels on by left", 5, global_var::subpixels, 0, {key::left}, 1},
        {"both sides leave water", 3, global_var::water, 1, {key::left, key::right}, 1},
        {"crop cycles forward", 6, global_var::cropped, 2, {key::right}, 0},
        {"crop cycles back", 6, global_var::cropped, 0, {key::left}, 2},
        {"both sides leave the crop", 6, global_var::cropped, 1, {key::left, key::right}, 1},
        {"an odd crop wraps once the cursor rests on it, then steps", 6, global_var::cropped, 7, {key::right}, 1},
    };
    for (const Case& c : cases) {
        OnOptions(*this, [&](CInstance* m) {
            SetReal(m, var::select, c.row);
            SetGlobal(c.global, c.start);
        });
        // Down at the end of frame 2 and up at frame 3 makes one press, in step 3; frame 4 reads
        // the result.
        script.down[2] = c.keys;
        script.up[3] = c.keys;
        double seen = -1;
        Also(*this, [&](int frame) {
            if (frame == 4) seen = Global(c.global);
        });
        ASSERT_EQ(Run(5), 0) << Duel_FirstError();
        EXPECT_EQ(seen, c.want) << c.name;
        Restart();
    }
}

// Kept outside the test because the spy is a plain function and cannot capture. The test empties
// it before use.
std::vector<std::pair<double, double>> g_sizes;

// Notes the width and height asked for and does not forward the call, so the real window is left
// as it is.
void SpySetSize(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    g_sizes.push_back({AsReal(args[0]), AsReal(args[1])});
}

TEST_F(MenuRun, CropRowsRequestTheirWindowSizes)
{
    g_sizes.clear();
    OnOptions(*this, [](CInstance* m) {
        SetReal(m, var::select, 6);
        Builtin_Replace("window_set_size", SpySetSize);
    });
    // The first key goes down at the end of frame 1, after the watch has opened the page and put
    // the spy in. Three rights go once round the crops, and the left then returns to the middle
    // width.
    for (int i = 0; i < 3; ++i) Tap({key::right}, 2);
    Tap({key::left}, 2);
    Tap({key::left, key::right}, 2);  // no change: no request
    ASSERT_EQ(Run(next + 1), 0) << Duel_FirstError();
    // Four requests for five taps: the height stays 768 and only the width changes.
    const std::vector<std::pair<double, double>> want = {{1366, 768}, {1229, 768}, {1024, 768}, {1229, 768}};
    EXPECT_EQ(g_sizes, want);
}

TEST_F(MenuRun, FullscreenFollowsTheWindowNotTheSetting)
{
    OnOptions(*this, [](CInstance* m) { SetReal(m, var::select, 2); });
    std::vector<double> window, setting;
    Tap({key::space}, 2);
    Tap({key::right}, 2);
    Also(*this, [&](int frame) {
        // Each read comes one frame after its press: space is pressed in step 2 and read at frame
        // 3, right in step 4 and read at frame 5.
        if (frame == 3 || frame == 5) {
            window.push_back(CallNumber("window_get_fullscreen") > 0.5 ? 1 : 0);
            setting.push_back(Global(global_var::fullscreen));
        }
    });
    ASSERT_EQ(Run(next + 1), 0) << Duel_FirstError();
    EXPECT_EQ(window, (std::vector<double>{1, 0}));
    EXPECT_EQ(setting, (std::vector<double>{1, 0}));
}

TEST_F(MenuRun, LeavingOptionsWritesExactlyTheSevenSettingsAsSixDecimalText)
{
    OnOptions(*this, [](CInstance*) {
        SetGlobal(global_var::soundvolume, 0.25);
        SetGlobal(global_var::cropped, 1);
    });
    Tap({key::escape}, 2);
    Tap({key::escape}, 2);  // pending: no second write
    std::map<std::string, std::string> written;
    Also(*this, [&](int frame) {
        // Escape is pressed in step 2, so the file is read one frame later, before the second
        // escape goes down.
        if (frame == 3) written = ReadIni(SaveFile(), "save1");
    });
    ASSERT_EQ(Run(next + 10), 0) << Duel_FirstError();
    const std::map<std::string, std::string> want = {
        {"sound", "0.250000"}, {"music", "1.000000"},        {"fullscreen", "0.000000"}, {"water", "1.000000"},
        {"scoredisplay", "1.000000"}, {"subpixels", "0.000000"}, {"cropped", "1.000000"},
    };
    // The whole map is compared, so an extra key in the section fails as surely as a missing one.
    EXPECT_EQ(written, want);
}

TEST_F(MenuRun, StoredSettingsComeBackInTheNextRunAndOddNumbersTakeDefaults)
{
    // This makes a short run of its own to learn the folder and then resets the script, so the
    // watch has to be set after it.
    WriteSettings("[save1]\r\nsound=\"0.4\"\r\ncropped=\"1\"\r\nmusic=\"1e999\"\r\nhval=\"12abc\"\r\n");
    double sound = -1, music = -1, cropped = -1, hue = -1, sat = -1;
    script.watch = [&](int frame) {
        if (frame != 1) return;
        sound = Global(global_var::soundvolume);
        music = Global(global_var::musicvolume);
        cropped = Global(global_var::cropped);
        hue = MenuReal(var::hval);
        sat = MenuReal(var::sval);
    };
    ASSERT_EQ(Run(2), 0) << Duel_FirstError();
    EXPECT_EQ(sound, 0.4);
    EXPECT_EQ(music, 1);  // not finite: the default
    EXPECT_EQ(cropped, 1);
    // The leading digits count and the rest is dropped: "12abc" reads as 12.
    EXPECT_EQ(hue, 12);
    // The file has no sval, so the saturation takes its default.
    EXPECT_EQ(sat, 130);
}

}  // namespace
}  // namespace menu_test
