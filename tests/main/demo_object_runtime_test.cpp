// The byte-code demo (assets/demo) with the object-runtime flag set in its
// header: the runner collects script objects at the start of every step, and
// 600 steps leave the same instances with the same variables as the run
// without the flag. The sanitizer run plays it too (no leak, no use after free).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/process_folder.h"
#include "core/errors/error.h"
#include "core/system/timing.h"
#include "game_harness.h"
#include "headless_start.h"
#include "lang/gc/gc.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/base/command_line.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/loop/runner_main.h"
#include "script/variables/builtin_variables.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "../support/error_sink.h"

namespace {

constexpr int32_t kDemoObjectRuntimeNoIndex = int32_t(0x80000000);
constexpr int kSteps = 600;

void (*g_demo_object_runtime_installed_before_frame)() = nullptr;
int g_demo_object_runtime_frame = 0;
bool g_runtime_seen = false;
uint32_t g_first_collection = 0, g_last_collection = 0;
std::vector<std::vector<double>> g_states;  // per step: every instance's variables

double GetDemoObjectRuntime(CInstance* instance, const char* name)
{
    RValue out{};
    Variable_GetValue(instance, Variable_FindBuiltin(name), kDemoObjectRuntimeNoIndex, &out);
    const double value = out.val;
    RValue_Free(&out);
    return value;
}

void EachFrameDemoObjectRuntime()
{
    if (g_demo_object_runtime_installed_before_frame != nullptr) g_demo_object_runtime_installed_before_frame();
    g_runtime_seen = g_runtime_seen || ObjectRuntime_IsOn();
    if (g_demo_object_runtime_frame == 0) g_first_collection = GC_CollectionNumber();
    g_last_collection = GC_CollectionNumber();
    std::vector<double> state;
    const ScriptHost& host = Script_Host();
    for (CInstance* i = host.roomFirst(); i != nullptr; i = host.roomNext(i)) {
        state.push_back(host.instanceObjectIndex(i));
        for (const char* name : {"x", "y", "hspeed", "vspeed", "direction"}) state.push_back(GetDemoObjectRuntime(i, name));
    }
    g_states.push_back(state);
    if (++g_demo_object_runtime_frame >= kSteps) Run_State().room_command = ROOM_COMMAND_END;
}

// The demo's manifest, with the object-runtime flag when asked.
std::filesystem::path BuildDemoDemoObjectRuntime(bool objectRuntime)
{
    std::ifstream in(DEMO_MANIFEST);
    std::stringstream text;
    text << in.rdbuf();
    std::string manifest = text.str();
    if (objectRuntime) {
        const std::string flags = "\"info_flags\": [";
        const size_t at = manifest.find(flags);
        EXPECT_NE(at, std::string::npos);
        manifest.insert(at + flags.size(), "\"object_runtime\", ");
        // The runtime runs every script once at start-up, without arguments:
        // the clamp then has nothing to compare.
        const std::string clamp = "\"text\": \".line 2\\npush.v argument.#0";
        const size_t body = manifest.find(clamp);
        EXPECT_NE(body, std::string::npos);
        manifest.insert(body + 9, "push.v builtin.argument_count\\npush.d 0\\nset.eq.d.v\\nbf clamp_args\\nexit.i\\nclamp_args:\\n");
    }
    const std::filesystem::path dir =
        test_support::ProcessFolder("demo_object_runtime");
    // The files the manifest names beside it (the windmill's skeleton).
    std::filesystem::copy(std::filesystem::path(DEMO_MANIFEST).parent_path() / "windmill", dir / "windmill",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path manifest_path = dir / (objectRuntime ? "runtime.json" : "typed.json");
    std::ofstream(manifest_path) << manifest;
    const std::vector<uint8_t> bytes = BuildDataFileFromManifest(manifest_path.string(), "", nullptr);
    const std::filesystem::path path = dir / (objectRuntime ? "runtime.win" : "typed.win");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<std::vector<double>> Play(const std::filesystem::path& path)
{
    harness::ResetAll();
    error_sink::Install(harness::RecordError);
    harness::g_errors.clear();
    g_demo_object_runtime_frame = 0;
    g_states.clear();
    g_demo_object_runtime_installed_before_frame = StartHeadless(path, EachFrameDemoObjectRuntime);
    // Steps follow one another on the hand-driven clock.
    harness::UseVirtualClock();
    Timing_SetSleepMargin(0);
    EXPECT_EQ(Runner_Main(), 0);
    EXPECT_TRUE(harness::g_errors.empty()) << harness::g_errors.front();
    Runner_ResetInstalled();
    harness::ResetAll();
    return g_states;
}

TEST(DemoObjectRuntime, SixHundredStepsWithACollectionEachKeepInstancesAndTheirVariables)
{
    const std::vector<std::vector<double>> typed = Play(BuildDemoDemoObjectRuntime(false));
    g_runtime_seen = false;
    const std::vector<std::vector<double>> runtime = Play(BuildDemoDemoObjectRuntime(true));
    EXPECT_TRUE(g_runtime_seen);
    EXPECT_GE(g_last_collection - g_first_collection, uint32_t(kSteps - 1)) << "a collection at every step";
    ASSERT_EQ(runtime.size(), size_t(kSteps));
    ASSERT_EQ(typed.size(), runtime.size());
    EXPECT_EQ(runtime.front().size(), 8u * 6u) << "eight instances";
    for (size_t step = 0; step < runtime.size(); ++step) ASSERT_EQ(runtime[step], typed[step]) << "step " << step;
}

}  // namespace
