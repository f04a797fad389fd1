// The guard of the program's assembly: `runner` (with a game file written by
// the datafile tool) and `duel` start in-process exactly as their main files
// install them and run a few frames; at the last one every seam is audited.
// An unset seam outside the allow-list fails, and so does a listed seam that
// is set (its issue takes it off the list).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_data.h"
#include "game_harness.h"
#include "main/install.h"
#include "main/seam_audit.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"
#include "../support/error_sink.h"

namespace {

constexpr int kFrames = 5;

void (*g_seam_guard_installed_before_frame)() = nullptr;
int g_frames_seen = 0;
bool g_audited = false;
std::vector<std::string> g_problems;

// Chained in front of the installed hook: counts frames, audits at the last.
void CountAndAudit()
{
    if (g_seam_guard_installed_before_frame != nullptr) g_seam_guard_installed_before_frame();
    if (++g_frames_seen < kFrames) return;
    if (!g_audited) g_problems = Seam_Problems();
    g_audited = true;
    Run_State().room_command = ROOM_COMMAND_END;
}

struct SeamGuard : ::testing::Test {
    void SetUp() override
    {
        harness::ResetAll();
        error_sink::Install(harness::RecordError);  // a report must not end the test process
        harness::g_errors.clear();
        g_frames_seen = 0;
        g_audited = false;
        g_problems.clear();
    }
    void TearDown() override
    {
        Runner_ResetInstalled();
        harness::ResetAll();
        Game_ResetRefs();
    }

    // As main() does once the products' installs ran: the frame counter goes
    // in front of the installed one, and the passes run to the end.
    int RunMain()
    {
        g_seam_guard_installed_before_frame = Runner_Hooks().before_frame;
        Runner_Hooks().before_frame = CountAndAudit;
        return Runner_Main();
    }

    void ExpectAudited(int status)
    {
        EXPECT_EQ(status, 0) << (harness::g_errors.empty() ? "" : harness::g_errors.front());
        ASSERT_TRUE(g_audited) << "the run ended before frame " << kFrames;
        for (const std::string& problem : g_problems) ADD_FAILURE() << problem;
    }
};

TEST_F(SeamGuard, TheRunnerSetsEverySeamOutsideTheAllowList)
{
    harness::Game game;
    game.header.window_width = 320;
    game.header.window_height = 240;
    game.options.flags |= 1u << option_bit::kNewAudio;  // streaming's hooks come with the new audio system
    const int obj = game.AddObject("obj_probe");
    game.Place(game.AddRoom("room_start"), obj);
    const std::vector<uint8_t> bytes = game.Build();
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("seam_guard_runner_" + std::to_string(getpid()) + ".win");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    Runner_BeginProcess("runner");
    Runner_ParseCommandLine(("-game " + path.string()).c_str());
    Runner_Settings().headless = true;  // an offscreen window; -headless would end the process in the first room
    Run_ResetAll();
    Runner_InstallAll();
    ExpectAudited(RunMain());
    std::filesystem::remove(path);
}

TEST_F(SeamGuard, TheDuelSetsEverySeamOutsideTheAllowList)
{
    Runner_BeginProcess("duel");
    Runner_ParseCommandLine("");
    Runner_Settings().headless = true;
    Run_ResetAll();
    Runner_InstallAll();
    Game_Install();
    ExpectAudited(RunMain());
}

// The list names seams, each once, and only issues still to come.
TEST(SeamAllowList, NamesEachKnownSeamOnce)
{
    size_t count = 0;
    const SeamAllowance* list = Seam_AllowList(&count);
    const std::vector<SeamState> seams = Seam_Audit();
    for (size_t i = 0; i < count; ++i) {
        int known = 0;
        for (const SeamState& seam : seams) known += seam.name == list[i].name ? 1 : 0;
        EXPECT_EQ(known, 1) << list[i].name;
        for (size_t j = i + 1; j < count; ++j) EXPECT_STRNE(list[i].name, list[j].name);
        EXPECT_GT(list[i].issue, 27) << list[i].name;
    }
}

}  // namespace
