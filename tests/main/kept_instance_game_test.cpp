// Code that reaches an instance by an id on the stack (straight, through a
// local, for a built-in and for an element) runs again after what the id
// names has changed under it: the instance destroyed, then removed and its
// memory taken by a new one; the id moved to that one; a saved game loaded
// over it; the room restarted with it persistent (a new copy, the same id);
// it deactivated; the game restarted (the room's ids on new instances). The interpreter's forms may keep the instance they found
// for an id: each run must answer as the plain handlers do, under the
// plain, checked and budgeted dispatches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/buffer.h"
#include "game_harness.h"
#include "room/saving/room_save_game.h"
#include "runner/loop/run_loop.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "script_game.h"

namespace kept_instance_game {

// host 0 (self of the scripts), spare 1 (made by the scripts).
const char* const kObjects = R"({"name": "host"}, {"name": "spare"})";
const char* const kInstances = R"({"object": "host", "x": 8, "y": 8})";

// A spare at (x, 8) with acc, e = [e0], w = 0, kept in global.g.
std::string Make(const char* g, int x, int acc, int e0)
{
    const std::string n = std::to_string(x);
    return "push.d 1\nconv.d.v\npush.d 8\nconv.d.v\npush.d " + n + "\nconv.d.v\ncall.i instance_create 3\npop.v.v global." + g +
           "\npush.v global." + g + "\nconv.v.i\npushenv m" + n + "e\nm" + n + "b:\npush.d " + std::to_string(acc) +
           "\nconv.d.v\npop.v.v self.acc\npush.d 0\nconv.d.v\npop.v.v self.w\npush.d 1\nconv.d.v\ncall.i array_create 1\npop.v.v "
           "self.e\npush.d " + std::to_string(e0) + "\nconv.d.v\npush.i 0\npop.v.v self.e[]\nm" + n + "e:\npopenv m" + n +
           "b\npush.d 0\nconv.d.v\nret.v\n";
}

const std::string kT = "push.v global.t\nconv.v.i\n";
const std::string kTByLocal = "push.v global.t\npop.v.v local.k\npush.v local.k\nconv.v.i\n";

// Each probe answers one read (or a write, then its read) of t.
const script_game::Script kProbeText[] = {
    {"p_id", nullptr},
    {"p_local", nullptr},
    {"p_x", nullptr},
    {"p_elem", nullptr},
    {"p_object", nullptr},
    {"p_write", nullptr},
    {"p_write_x", nullptr},
    {"p_host", nullptr},
};
std::vector<std::string> ProbeCode()
{
    return {
        kT + "push.v *self.acc\nret.v\n",
        kTByLocal + "push.v *self.acc\nret.v\n",
        kT + "push.v *self.x\nret.v\n",
        kT + "push.i 0\npush.v *self.e[]\nret.v\n",
        "push.i 1\npush.v *self.acc\nret.v\n",
        // w += 1 through the local's instance, then read back.
        kTByLocal + "push.v *self.w\npush.d 1\nconv.d.v\nadd.v.v\n" + kTByLocal + "pop.v.v *self.w\n" + kT +
            "push.v *self.w\nret.v\n",
        // x = acc + 1000 through the id.
        kT + "push.v *self.acc\npush.d 1000\nconv.d.v\nadd.v.v\n" + kT + "pop.v.v *self.x\n" + kT + "push.v *self.x\nret.v\n",
        // The room's own host by its fixed id: a new one after a restart.
        "push.int32 100001\npush.v *self.acc\nret.v\n",
    };
}

const std::string kInit = "push.d 5\nconv.d.v\npop.v.v self.acc\n" + Make("t", 50, 2, 11);
const std::string kMakeU = Make("u", 70, 99, 77);
const std::string kDestroyT = "push.v global.t\ncall.i instance_destroy 1\npopz.v\npush.d 0\nconv.d.v\nret.v\n";
const std::string kTIsU = "push.v global.u\npop.v.v global.t\npush.d 0\nconv.d.v\nret.v\n";
const std::string kTAcc5 = "push.d 5\nconv.d.v\n" + kT + "pop.v.v *self.acc\npush.d 0\nconv.d.v\nret.v\n";
const std::string kPersist = "push.d 1\nconv.d.v\n" + kT + "pop.v.v *self.persistent\npush.d 123\nconv.d.v\n" + kT +
                             "pop.v.v *self.acc\npush.d 0\nconv.d.v\nret.v\n";
const std::string kDeactivate = "push.d 1\nconv.d.v\ncall.i instance_deactivate_object 1\npopz.v\npush.d 0\nconv.d.v\nret.v\n";

std::string Manifest()
{
    static const std::vector<std::string> probes = ProbeCode();
    std::vector<script_game::Script> scripts = {{"init", kInit.c_str()},           {"make_u", kMakeU.c_str()},
                                                {"destroy_t", kDestroyT.c_str()}, {"t_is_u", kTIsU.c_str()},
                                                {"t_acc_5", kTAcc5.c_str()},      {"persist", kPersist.c_str()},
                                                {"deactivate", kDeactivate.c_str()}};
    for (size_t i = 0; i < probes.size(); ++i) scripts.push_back({kProbeText[i].name, probes[i].c_str()});
    return script_game::Manifest("kept_instance", scripts.data(), scripts.size(), kObjects, kInstances);
}

std::vector<std::string> g_reports;

using script_game::Dispatch;

// Each stage's probes, in order.
std::vector<std::string> Play(Dispatch dispatch)
{
    std::vector<std::string> said;
    harness::ResetAll();
    if (!StartHeadlessGame(Manifest(), "kept_instance_game_")) return {"the game did not start"};
    error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
    VM_SetStackChecks(dispatch == Dispatch::kStackChecks);
    const auto run = [&](const char* name) { return script_game::RunScriptUnder(dispatch, name, g_reports); };
    const auto stage = [&](const std::string& title) {
        for (const script_game::Script& p : kProbeText) said.push_back(title + " " + p.name + ": " + run(p.name));
    };
    const auto step = [&](const char* name) {
        const std::string answer = run(name);
        if (answer != "0") said.push_back(std::string(name) + ": " + answer);
    };
    step("init");
    stage("live");
    step("destroy_t");
    stage("destroyed");
    // Removed at the step's end; a new spare may take its memory.
    DoAStep();
    step("make_u");
    stage("removed");
    step("t_is_u");
    stage("moved");
    Buffer_Standard saved{0, BUFFER_GROW, 1};
    SavedGame_Write(&saved);
    step("t_acc_5");
    stage("before load");
    saved.position = 0;
    said.push_back(std::string("loaded: ") + (SavedGame_Read(&saved) ? "yes" : "no"));
    stage("loaded");
    step("persist");
    SwitchRoom(0);
    stage("room restarted");
    step("deactivate");
    stage("deactivated");
    // As the frame loop restarts the game: every instance anew, the room's
    // under their old ids.
    Run_EndGame();
    Run_StartGame();
    stage("game restarted");
    VM_SetStackChecks(false);
    error_sink::Install();
    EndHeadlessGame();
    return said;
}

struct KeptInstanceGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
        harness::ResetAll();
    }
};

TEST_F(KeptInstanceGame, AnIdsInstanceChangedUnderRunningCodeAnswersAsThePlainHandlers)
{
    error_sink::AllowFatal reports(error_sink::Pattern{"."});
    const std::vector<std::string> plain = Play(Dispatch::kPlain);
    EXPECT_EQ(plain, Play(Dispatch::kStackChecks)) << "checked";
    EXPECT_EQ(plain, Play(Dispatch::kBudget)) << "budgeted";
    // What reasoning says: the id's instance of the moment, or none.
    const std::vector<std::string> want = {
        "live p_id: 2",
        "live p_local: 2",
        "live p_x: 50",
        "live p_elem: 11",
        "live p_object: 2",
        "live p_write: 1",
        "live p_write_x: 1002",
        "live p_host: 5",
        "destroyed p_id: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "destroyed p_local: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "destroyed p_x: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "destroyed p_elem: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "destroyed p_object: kind 5 | Unable to find any instance for object index '1' name 'spare'",
        "destroyed p_write: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "destroyed p_write_x: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "destroyed p_host: 5",
        "removed p_id: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "removed p_local: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "removed p_x: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "removed p_elem: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "removed p_object: 99",
        "removed p_write: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "removed p_write_x: kind 5 | Unable to find any instance for object index '100002' name '<unknown_object>'",
        "removed p_host: 5",
        "moved p_id: 99",
        "moved p_local: 99",
        "moved p_x: 70",
        "moved p_elem: 77",
        "moved p_object: 99",
        "moved p_write: 1",
        "moved p_write_x: 1099",
        "moved p_host: 5",
        "before load p_id: 5",
        "before load p_local: 5",
        "before load p_x: 1099",
        "before load p_elem: 77",
        "before load p_object: 5",
        "before load p_write: 2",
        "before load p_write_x: 1005",
        "before load p_host: 5",
        "loaded: yes",
        "loaded p_id: 99",
        "loaded p_local: 99",
        "loaded p_x: 1099",
        "loaded p_elem: 77",
        "loaded p_object: 99",
        "loaded p_write: 2",
        "loaded p_write_x: 1099",
        "loaded p_host: 5",
        "room restarted p_id: 123",
        "room restarted p_local: 123",
        "room restarted p_x: 1099",
        "room restarted p_elem: 77",
        "room restarted p_object: 123",
        "room restarted p_write: 3",
        "room restarted p_write_x: 1123",
        "room restarted p_host: kind 5 | Variable host.acc(100000, -2147483648) not set before reading it.",
        "deactivated p_id: 123",
        "deactivated p_local: 123",
        "deactivated p_x: 1123",
        "deactivated p_elem: 77",
        "deactivated p_object: kind 5 | Unable to find any instance for object index '1' name 'spare'",
        "deactivated p_write: 4",
        "deactivated p_write_x: 1123",
        "deactivated p_host: kind 5 | Variable host.acc(100000, -2147483648) not set before reading it.",
        "game restarted p_id: kind 5 | Unable to find any instance for object index '100003' name '<unknown_object>'",
        "game restarted p_local: kind 5 | Unable to find any instance for object index '100003' name '<unknown_object>'",
        "game restarted p_x: kind 5 | Unable to find any instance for object index '100003' name '<unknown_object>'",
        "game restarted p_elem: kind 5 | Unable to find any instance for object index '100003' name '<unknown_object>'",
        "game restarted p_object: kind 5 | Unable to find any instance for object index '1' name 'spare'",
        "game restarted p_write: kind 5 | Unable to find any instance for object index '100003' name '<unknown_object>'",
        "game restarted p_write_x: kind 5 | Unable to find any instance for object index '100003' name '<unknown_object>'",
        "game restarted p_host: kind 5 | Variable host.acc(100000, -2147483648) not set before reading it.",
    };
    EXPECT_EQ(plain, want);
}

}  // namespace kept_instance_game
