// A headless run answers its displays, keys, clipboard and pads without SDL,
// as SDL's offscreen driver answered when every headless run started it:
// each answer is checked against that driver's own, started here.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/desktop/clipboard.h"
#include "os/desktop/headless.h"
#include "os/desktop/input_devices.h"
#include "os/desktop/sdl_library.h"
#include "os/desktop/window.h"

namespace {

// The display answers turned into text, so two runs compare with one EXPECT_EQ each and a mismatch
// prints readably.
struct Displays {
    int count = 0;
    std::vector<std::string> infos;  // every display index asked, and one past
    std::vector<std::string> modes;
    OSWindowSize planned[3];
};

// A refused request becomes "none", so refusals are compared like answers and the unfilled record
// is not read.
std::string Describe(bool ok, const OSDisplayInfo& d)
{
    if (!ok) return "none";
    return std::to_string(d.x) + "," + std::to_string(d.y) + " " + std::to_string(d.width) + "x" +
           std::to_string(d.height) + " " + std::to_string(d.bits_per_pixel) + " bits " + std::to_string(d.refresh) +
           " Hz '" + d.name + "'";
}

// Run once under the offscreen driver and once headless. It asks exactly the same questions both
// times, including invalid ones.
Displays ReadDisplays()
{
    Displays out;
    out.count = OS_DisplayCount();
    // Going up to and including count asks one display too many on purpose.
    for (int index = 0; index <= out.count; ++index) {
        OSDisplayInfo info;
        out.infos.push_back(Describe(OS_DisplayGetInfo(index, &info), info));
        const int modes = OS_DisplayModeCount(index);
        out.modes.push_back("count " + std::to_string(modes));
        // The last m is one past the modes. A negative count still asks for mode 0, so the answer
        // for a display that doesn't exist is compared as well.
        for (int m = 0; m <= std::max(modes, 0); ++m) {
            // Starts at -1, so a value that a successful call leaves unset shows in the text.
            int w = -1, h = -1, bits = -1, hz = -1;
            const bool ok = OS_DisplayGetMode(index, m, &w, &h, &bits, &hz);
            out.modes.push_back(ok ? std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(bits) + " " +
                                         std::to_string(hz)
                                   : "none");
        }
    }
    // Both runs plan the same three requests, all marked headless, so a difference in size can't
    // come from the request.
    const OSWindowDesc sizes[3] = {
        [] { OSWindowDesc d; d.width = 800; d.height = 760; d.headless = true; return d; }(),
        [] { OSWindowDesc d; d.width = 2000; d.height = 1000; d.scale_to_fit = true; d.headless = true; return d; }(),
        [] { OSWindowDesc d; d.width = 640; d.height = 900; d.borderless = true; d.headless = true; return d; }(),
    };
    for (int i = 0; i < 3; ++i) out.planned[i] = OS_WindowPlannedSize(sizes[i]);
    return out;
}

// SDL's own offscreen driver, started the way a windowed run starts its
// driver when SDL_VIDEODRIVER names it.
struct OffscreenDriver {
    // Fatal assertions can't be used in a constructor, so a failure is only recorded here and each
    // test asserts up for itself.
    OffscreenDriver()
    {
        // SDL reads this variable when its video starts, so it has to be set first.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string error;
        up = OS_VideoStart(false, &error);
        EXPECT_TRUE(up) << error;
    }
    // Ends the driver with its scope. The tests put it in an inner block, because the headless
    // part that follows checks that SDL's video or events are not running.
    ~OffscreenDriver()
    {
        OS_VideoStop();
        unsetenv("SDL_VIDEODRIVER");
    }
    bool up = false;
};

// TearDown stops everything whichever parts a test started, since a failed ASSERT can leave a test
// at any point. The headless switch goes back last, after the parts that were started under it.
struct HeadlessDesktop : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(Sdl_Load()); }
    void TearDown() override
    {
        OS_InputUninstall();
        OS_PadsStop();
        OS_VideoStop();
        OS_SetHeadless(false);
    }
};

TEST_F(HeadlessDesktop, DisplaysAnswerAsTheOffscreenDriver)
{
    Displays driver;
    {
        const OffscreenDriver offscreen;
        ASSERT_TRUE(offscreen.up);
        driver = ReadDisplays();
    }
    OS_SetHeadless(true);
    std::string error;
    ASSERT_TRUE(OS_VideoStart(true, &error)) << error;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the headless displays started SDL's video";
    // Read only after the driver has gone, so none of these answers can come from SDL's video.
    const Displays headless = ReadDisplays();
    EXPECT_EQ(headless.count, driver.count);
    EXPECT_EQ(headless.infos, driver.infos);
    EXPECT_EQ(headless.modes, driver.modes);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(headless.planned[i].width, driver.planned[i].width) << i;
        EXPECT_EQ(headless.planned[i].height, driver.planned[i].height) << i;
    }
    // Starts at -1 to show that the zeros were written by the call.
    int x = -1, y = -1;
    OS_MouseGetGlobal(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Stopped, nothing answers, as with the driver stopped.
    OS_VideoStop();
    EXPECT_EQ(OS_DisplayCount(), 0);
}

// One call into the handlers. The order of calls counts as much as their content, as the lists are
// compared index by index.
struct KeyCall {
    int32_t kind, code, mods;  // kind: 0 down, 1 up, 2 character
    bool operator==(const KeyCall& o) const { return kind == o.kind && code == o.code && mods == o.mods; }
};
// Global, because the recording handlers have no captures.
std::vector<KeyCall> g_calls;

// The bool passed to key_down is not recorded, so the comparison doesn't cover it. A character
// comes without modifiers and is stored with 0.
OSInputHandlers Recorder()
{
    OSInputHandlers h;
    h.key_down = [](int32_t vk, int32_t mods, bool) { g_calls.push_back({0, vk, mods}); };
    h.key_up = [](int32_t vk, int32_t mods) { g_calls.push_back({1, vk, mods}); };
    h.character = [](int32_t c) { g_calls.push_back({2, c, 0}); };
    return h;
}

// Every virtual key pressed and released, NumLock off then on, and what
// reached the handlers.
std::vector<KeyCall> PressEveryKey()
{
    // Each run starts from an empty list, so both can use the same global.
    g_calls.clear();
    OS_InputInstall(Recorder());
    for (const bool numlock : {false, true}) {
        OS_InputSetNumLock(numlock);
        EXPECT_EQ(OS_InputNumLock(), numlock);
        for (int32_t vk = 0; vk < 256; ++vk) {
            OS_InputInjectKey(vk, true);
            OS_InputInjectKey(vk, false);
        }
    }
    // Copied before uninstalling, so only what the key presses caused is compared.
    std::vector<KeyCall> calls = g_calls;
    OS_InputUninstall();
    return calls;
}

TEST_F(HeadlessDesktop, PressedKeysReachTheGameAsThroughTheOffscreenDriver)
{
    std::vector<KeyCall> driver;
    {
        const OffscreenDriver offscreen;
        ASSERT_TRUE(offscreen.up);
        // SDL keeps one modifier state for the process. It is cleared before the run for a known
        // start, and again afterwards, together with the queued events, so nothing carries over.
        SDL_SetModState(KMOD_NONE);
        driver = PressEveryKey();
        SDL_SetModState(KMOD_NONE);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Two empty lists would compare equal, so this makes sure that keys really got through.
    ASSERT_GT(driver.size(), 200u);
    OS_SetHeadless(true);
    ASSERT_TRUE(OS_VideoStart(true, nullptr));
    const std::vector<KeyCall> headless = PressEveryKey();
    // Fatal, because the loop below indexes both lists by the driver's size.
    ASSERT_EQ(headless.size(), driver.size());
    for (size_t i = 0; i < driver.size(); ++i)
        EXPECT_TRUE(headless[i] == driver[i]) << "call " << i << ": kind " << headless[i].kind << " code "
                                              << headless[i].code << ", the driver's " << driver[i].kind << " code "
                                              << driver[i].code;
    // No key is held, whatever the machine's keyboard does.
    for (const int32_t vk : {16, 17, 18, 65, 13}) EXPECT_FALSE(OS_InputKeyDownNow(vk)) << vk;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u) << "the headless input started SDL's events";
}

// Text set before the video start is dropped, not kept for later: the clipboard is still empty
// once the displays answer.
TEST_F(HeadlessDesktop, ClipboardKeepsItsTextOnceTheDisplaysAnswer)
{
    OS_SetHeadless(true);
    // Filled beforehand to show that a failed read empties the string.
    std::string text = "left";
    OS_ClipboardSetText("before");
    EXPECT_FALSE(OS_ClipboardHasText());
    EXPECT_FALSE(OS_ClipboardGetText(&text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(OS_VideoStart(true, nullptr));
    EXPECT_FALSE(OS_ClipboardHasText());
    // Holds a character of more than one byte, which must come back unchanged.
    OS_ClipboardSetText("héllo");
    EXPECT_TRUE(OS_ClipboardHasText());
    EXPECT_TRUE(OS_ClipboardGetText(&text));
    EXPECT_EQ(text, "héllo");
    // Null clears the clipboard, after which reading fails again.
    OS_ClipboardSetText(nullptr);
    EXPECT_FALSE(OS_ClipboardHasText());
    EXPECT_FALSE(OS_ClipboardGetText(&text));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// Pads count as started and mappings are accepted, yet a scan reports no change and every read
// refuses.
TEST_F(HeadlessDesktop, PadsAreSupportedWithNoneConnected)
{
    OS_SetHeadless(true);
    ASSERT_TRUE(OS_PadsStart());
    EXPECT_TRUE(OS_PadsStarted());
    EXPECT_TRUE(OS_PadAddMapping("03000000de280000ff11000001000000,Steam Virtual Gamepad,a:b0,platform:Linux,"));
    int changes = 0;
    OSPadChange change;
    // A static pointer can be used by callbacks without captures, while the count itself stays
    // local. It is set anew on each run.
    static int* counter = nullptr;
    counter = &changes;
    change.attached = [](int32_t, const char*, const uint8_t (&)[16]) { ++*counter; };
    change.detached = [](int32_t) { ++*counter; };
    OS_PadsScan(4, change);
    EXPECT_EQ(changes, 0);
    float buttons[16], axes[4];
    EXPECT_FALSE(OS_PadReadStandard(0, buttons, axes));
    OSJoystickReading reading;
    EXPECT_FALSE(OS_PadReadGeneric(4, &reading));
    OSLegacyJoystick legacy;
    EXPECT_FALSE(OS_LegacyJoystickRead(0, &legacy));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u) << "the headless pads started SDL's joysticks";
}

// Without the library, a windowed start says so, as a driver that fails does.
TEST(SdlLibrary, AMissingLibraryIsTheWindowsReason)
{
    // This style runs the test binary again for the child. The child therefore starts without the
    // library that earlier tests loaded, and the changed name stays out of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 1 if the window was refused and 2 if it was made, so both the code and
    // the printed reason have to match. _Exit leaves at once, without running exit handlers.
    EXPECT_EXIT(
        {
            Sdl_SetLibraryName("libSDL2-absent-for-a-test.so.0");
            OSWindowDesc desc;
            std::string error;
            const bool made = OS_WindowCreate(desc, &error) != nullptr;
            std::fprintf(stderr, "%s\n", error.c_str());
            std::_Exit(made ? 2 : 1);
        },
        ::testing::ExitedWithCode(1), "^Cannot open a window: cannot load libSDL2-absent-for-a-test.so.0 \\(");
}

}  // namespace
