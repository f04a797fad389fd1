// Recording frames (3034 bytes each, no header) and playing them back.
#include "input_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "input/input_record.h"
#include "runner/base/command_line.h"
#include "runner/loop/run_loop.h"
#include "runner/base/runner_hooks.h"

namespace {

namespace fs = std::filesystem;

class RecordPlayback : public InputWorld {
protected:
    void SetUp() override
    {
        InputWorld::SetUp();
        path_ = (fs::temp_directory_path() / ("input_record_" + std::to_string(::getpid()) + ".bin")).string();
    }
    void TearDown() override
    {
        InputWorld::TearDown();
        std::remove(path_.c_str());
    }
    std::string path_;
};

TEST_F(RecordPlayback, FrameLayoutKeepsTheFieldOrder)
{
    InputState& s = IO_State();
    s.keys.last_char = 0x1234;
    s.keys.text[0] = 'h';
    s.keys.last_key = 65;
    s.keys.current_key = -2;
    s.keys.down[7] = 1;
    s.keys.released[8] = 1;
    s.keys.pressed[9] = 1;
    s.mouse.last_button[1] = 3;
    s.mouse.current_button[0] = 2;
    s.mouse.held[2][1] = 1;
    s.mouse.released[0][2] = 1;
    s.mouse.pressed[9][0] = 1;
    s.mouse.wheel_up[3] = 1;
    s.mouse.wheel_down[4] = 1;
    s.mouse.cursor_x = 0x01020304;
    s.mouse.cursor_y = -1;
    s.mouse.mouse_x = 5;
    s.mouse.mouse_y = 6;
    uint8_t f[IO_RECORD_FRAME_SIZE];
    IO_EncodeRecordFrame(s, f);
    EXPECT_EQ(f[0], 0x34);
    EXPECT_EQ(f[1], 0x12);
    EXPECT_EQ(f[2], 'h');
    EXPECT_EQ(f[2052], 65);
    EXPECT_EQ(f[2056], 0xFE);
    EXPECT_EQ(f[2059], 0xFF);
    EXPECT_EQ(f[2060 + 7], 1);
    EXPECT_EQ(f[2316 + 8], 1);
    EXPECT_EQ(f[2572 + 9], 1);
    EXPECT_EQ(f[2828 + 4], 3);
    EXPECT_EQ(f[2868], 2);
    EXPECT_EQ(f[2908 + 2 * 3 + 1], 1);
    EXPECT_EQ(f[2938 + 2], 1);
    EXPECT_EQ(f[2968 + 27], 1);
    EXPECT_EQ(f[2998 + 3], 1);
    EXPECT_EQ(f[3008 + 4], 1);
    EXPECT_EQ(f[3018], 0x04);
    EXPECT_EQ(f[3021], 0x01);
    EXPECT_EQ(f[3022], 0xFF);
    EXPECT_EQ(f[3026], 5);
    EXPECT_EQ(f[3030], 6);

    InputState copy{};
    IO_DecodeRecordFrame(copy, f, sizeof f);
    uint8_t again[IO_RECORD_FRAME_SIZE];
    IO_EncodeRecordFrame(copy, again);
    EXPECT_EQ(0, std::memcmp(f, again, sizeof f));
}

// The mouse words of a file are held to the window (to the largest window
// there can be when its size is not known): the mapping into the room
// never meets a position past the int range.
TEST_F(RecordPlayback, MouseWordsAreHeldToTheWindow)
{
    const struct {
        int32_t x, y;
        bool window;  // a 640 x 480 window
        int32_t held_x, held_y;
    } cases[] = {
        {INT32_MAX, INT32_MIN, true, 639, 0},
        {INT32_MIN, INT32_MAX, true, 0, 479},
        {-3, 480, true, 0, 479},
        {320, 240, true, 320, 240},
        {INT32_MAX, INT32_MIN, false, 16383, 0},
        {700, 500, false, 700, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (c.window ? " in a window" : ""));
        IO_Platform().client_size = nullptr;
        if (c.window) IO_Platform().client_size = [](int32_t* w, int32_t* h) { *w = 640, *h = 480; };
        InputState s {};
        s.mouse.mouse_x = c.x;
        s.mouse.mouse_y = c.y;
        uint8_t f[IO_RECORD_FRAME_SIZE];
        IO_EncodeRecordFrame(s, f);
        InputState read {};
        IO_DecodeRecordFrame(read, f, sizeof f);
        EXPECT_EQ(read.mouse.mouse_x, c.held_x);
        EXPECT_EQ(read.mouse.mouse_y, c.held_y);
        EXPECT_EQ(read.mouse.device_x[0], c.held_x);
        EXPECT_EQ(read.mouse.device_y[0], c.held_y);
    }
    IO_Platform().client_size = nullptr;
}

TEST_F(RecordPlayback, ShortLastFrameIsAppliedAsFarAsItGoes)
{
    InputState s{};
    s.keys.last_key = 7;
    uint8_t f[IO_RECORD_FRAME_SIZE];
    IO_EncodeRecordFrame(s, f);
    InputState target{};
    target.keys.current_key = 99;
    IO_DecodeRecordFrame(target, f, 2054);  // cut inside the last key
    EXPECT_EQ(target.keys.last_key, 0);
    EXPECT_EQ(target.keys.current_key, 99);
}

// Scripted keys for steps 1..6; the same events must come back in playback.
void ScriptRecordPlayback(int step)
{
    switch (step) {
    case 0: IO_MouseMove(40, 30); break;
    case 1: IO_KeyDown(65, 0, false); IO_Char('a'); break;
    case 2: IO_KeyDown(200, 0, false); IO_MouseMove(120, 90); break;
    case 3: IO_KeyUp(65, 0); IO_MouseDown(1, 2, 2); break;
    case 4: IO_KeyUp(200, 0); IO_Char('b'); IO_MouseUp(1, 2, 2); break;
    case 5:
        // A character outside the basic plane arrives as two units.
        IO_Char(0xD83D);
        IO_Char(0xDE00);
        IO_Char(0xE9);
        break;
    default: break;
    }
}

TEST_F(RecordPlayback, PlaybackReproducesEventsFrameByFrame)
{
    const int32_t obj = MakeObject({{EVENT_KEYBOARD, 65}, {EVENT_KEYPRESS, 65}, {EVENT_KEYRELEASE, 65},
                                    {EVENT_KEYPRESS, 200}, {EVENT_KEYRELEASE, 200}, {EVENT_KEYBOARD, 0},
                                    {EVENT_MOUSE, 50}, {EVENT_MOUSE, 56}});
    MakeInstance(obj);
    constexpr int kSteps = 7;
    std::vector<std::vector<EventRecord>> recorded(kSteps), played(kSteps);
    std::vector<std::string> strings(kSteps);
    std::vector<std::pair<int32_t, int32_t>> pointer(kSteps);

    IO_RecordConfigure(path_.c_str(), nullptr);
    IO_Start();
    for (int step = 0; step < kSteps; ++step) {
        ScriptRecordPlayback(step);
        EventLog().clear();
        Step();
        recorded[step] = EventLog();
        strings[step] = IO_GetKeyboardString();
        pointer[step] = {IO_GetRawMouseX(0), IO_GetRawMouseY(0)};
    }
    IO_End();
    EXPECT_EQ(fs::file_size(path_), kSteps * IO_RECORD_FRAME_SIZE);
    EXPECT_EQ(pointer[1], std::make_pair(40, 30));
    EXPECT_EQ(pointer[2], std::make_pair(120, 90));
    EXPECT_EQ(strings[kSteps - 1], "ab\xF0\x9F\x98\x80\xC3\xA9") << "the pair is one character";

    IO_Reset();
    IO_RecordConfigure(path_.c_str(), path_.c_str());  // playback wins
    IO_Start();
    ASSERT_TRUE(IO_IsPlayingBack());
    ASSERT_FALSE(IO_IsRecording());
    for (int step = 0; step < kSteps; ++step) {
        IO_KeyDown(90, 0, false);  // live input is ignored
        EventLog().clear();
        Step();
        played[step] = EventLog();
        EXPECT_EQ(IO_GetKeyboardString(), strings[step]) << "step " << step;
        EXPECT_EQ(std::make_pair(IO_GetRawMouseX(0), IO_GetRawMouseY(0)), pointer[step]) << "step " << step;
        EXPECT_EQ(IO_KeyHeld(90), 0);
    }
    IO_End();
    EXPECT_EQ(recorded, played);
    EXPECT_EQ(fs::file_size(path_), kSteps * IO_RECORD_FRAME_SIZE) << "the file was not overwritten";
}

// Whole steps of the frame loop: the step event sees what keyboard_check
// would answer, and the same story comes back from the file.
TEST_F(RecordPlayback, FrameLoopStepsReplayTheSameStory)
{
    const int32_t obj = MakeObject({{EVENT_STEP, EVENT_STEP_NORMAL}, {EVENT_KEYPRESS, 65}, {EVENT_KEYRELEASE, 1}});
    MakeInstance(obj);
    EventSideEffect() = [](CInstance* self) {
        if (CurrentEvent.type == EVENT_STEP) EventLog().push_back({self->id, 100, IO_KeyHeld(65)});
    };
    RunnerHooks& hooks = Runner_Hooks();
    hooks.io_update = IO_Update;
    hooks.dispatch_keyboard = IO_DispatchKeyboardEvents;
    hooks.handle_mouse = HandleMouse;
    constexpr int kSteps = 6;

    IO_RecordConfigure(path_.c_str(), nullptr);
    IO_Start();
    EventLog().clear();
    for (int step = 0; step < kSteps; ++step) {
        ScriptRecordPlayback(step);
        DoAStep();
    }
    IO_End();
    const std::vector<EventRecord> recorded = EventLog();
    EXPECT_EQ(fs::file_size(path_), kSteps * IO_RECORD_FRAME_SIZE);

    IO_Reset();
    IO_RecordConfigure(nullptr, path_.c_str());
    IO_Start();
    EventLog().clear();
    for (int step = 0; step < kSteps; ++step) DoAStep();
    IO_End();
    Runner_ResetHooks();
    EXPECT_EQ(EventLog(), recorded);
    EXPECT_NE(std::count(recorded.begin(), recorded.end(), EventRecord{100000, 9, 65}), 0);
}

TEST_F(RecordPlayback, PastTheEndHeldStateStaysAndEdgesClear)
{
    IO_RecordConfigure(path_.c_str(), nullptr);
    IO_Start();
    IO_Update();
    IO_KeyDown(65, 0, false);
    IO_Char('z');
    IO_MouseWheelUp();
    IO_Update();  // the last frame: A pressed and held, wheel up
    IO_End();

    IO_Reset();
    IO_RecordConfigure(nullptr, path_.c_str());
    IO_Start();
    IO_Update();
    IO_Update();
    EXPECT_EQ(IO_KeyPressed(65), 1);
    EXPECT_EQ(IO_WheelUp(0), 1);
    IO_KeyDown(66, 0, false);
    IO_Update();  // past the end
    EXPECT_EQ(IO_KeyHeld(65), 1);
    EXPECT_EQ(IO_KeyPressed(65), 0);
    EXPECT_EQ(IO_WheelUp(0), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "z");
    EXPECT_EQ(IO_KeyHeld(66), 0);
    EXPECT_TRUE(IO_IsPlayingBack());
    IO_End();
}

TEST_F(RecordPlayback, PadsAreNotPolledDuringPlayback)
{
    static int polls = 0;
    polls = 0;
    IO_UpdateHooks().poll_gamepads = [] { ++polls; };
    IO_Update();
    EXPECT_EQ(polls, 1);
    { std::ofstream(path_, std::ios::binary) << std::string(IO_RECORD_FRAME_SIZE, '\0'); }
    IO_RecordConfigure(nullptr, path_.c_str());
    IO_Start();
    IO_Update();
    IO_Update();
    EXPECT_EQ(polls, 1);
    IO_End();
}

// Each option keeps its own name: playback wins, from the -playback file,
// whatever -record names before or after it; a -playback named empty
// refuses the start instead of running on live input.
TEST_F(RecordPlayback, EachOptionKeepsItsOwnName)
{
    // One frame per file, each holding its own key.
    const std::string a = path_ + ".a", b = path_ + ".b";
    for (const auto& [file, key] : {std::pair {a, 65}, std::pair {b, 66}}) {
        InputState state {};
        state.keys.down[key] = 1;
        uint8_t frame[IO_RECORD_FRAME_SIZE];
        IO_EncodeRecordFrame(state, frame);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(frame), sizeof frame);
    }
    const struct {
        std::vector<std::string> args;
        int key;  // the key of the file played back; 0: the start is refused
    } cases[] = {
        {{"-record", a, "-playback", b}, 66},
        {{"-playback", b, "-record", a}, 66},
        {{"-playback", a}, 65},
        {{"-playback", b, "-record", ""}, 66},
        {{"-playback", b, "-playback", a}, 65},
        {{"-playback", ""}, 0},
        {{"-playback", "", "-record", a}, 0},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv {"runner"};
        std::string line;
        for (const std::string& arg : c.args) {
            argv.push_back(arg.c_str());
            line += " '" + arg + "'";
        }
        SCOPED_TRACE(line);
        IO_Reset();
        Runner_ParseArguments(int(argv.size()), argv.data());
        EXPECT_EQ(Input_Start(), c.key != 0);
        EXPECT_EQ(IO_IsPlayingBack(), c.key != 0);
        EXPECT_FALSE(IO_IsRecording());
        IO_Update();
        if (c.key != 0) {
            EXPECT_EQ(IO_KeyHeld(c.key), 1);
            EXPECT_EQ(IO_KeyHeld(c.key == 65 ? 66 : 65), 0);
        }
        IO_End();
    }
    EXPECT_EQ(fs::file_size(a), IO_RECORD_FRAME_SIZE) << "a -record file beside a playback is never written";
    Runner_ResetSettings();
    std::remove(a.c_str());
    std::remove(b.c_str());
}

// A recording whose disk fills went on writing frames that never reached
// it, and said nothing: the file ended in a frame cut short, and the run's
// end was missing from it. The first write that fails is said once, and the
// recording ends at its last whole frame. A file size limit stands in for
// the full disk, its signal held as the disk's error is a return value.
TEST_F(RecordPlayback, AFrameThatCannotBeWrittenEndsTheRecordingAtItsLastWholeFrame)
{
    IO_RecordConfigure(path_.c_str(), nullptr);
    ASSERT_TRUE(IO_Start());
    ASSERT_TRUE(IO_IsRecording());
    sigset_t size_signal, saved_mask;
    sigemptyset(&size_signal);
    sigaddset(&size_signal, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &size_signal, &saved_mask);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = IO_RECORD_FRAME_SIZE * 5 / 2;
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 5; ++frame) IO_WriteRecordFrame();
    const std::string said = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    const timespec none {};
    while (sigtimedwait(&size_signal, nullptr, &none) == SIGXFSZ) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    EXPECT_FALSE(IO_IsRecording());
    IO_End();
    EXPECT_EQ(fs::file_size(path_), 2 * IO_RECORD_FRAME_SIZE);
    const std::string line = "Cannot write the -record file " + path_ + ": File too large; the recording ends here\n";
    EXPECT_EQ(said, line);
}

// The start is refused (the runner ends it with status 1); input stays live
// for whatever runs on.
TEST_F(RecordPlayback, AMissingPlaybackFileRefusesTheStart)
{
    IO_RecordConfigure(nullptr, (path_ + ".missing").c_str());
    EXPECT_FALSE(IO_Start());
    EXPECT_FALSE(IO_IsPlayingBack());
    IO_Update();
    IO_KeyDown(65, 0, false);
    IO_Update();
    EXPECT_EQ(IO_KeyHeld(65), 1);
    IO_End();
}

}  // namespace
