// Reads of a variable through an object index (in the word and on the
// stack) and writes through it, while the object's instances move: a
// child's instance beside its own, one changed to another object this step (queued for its
// new list), one deactivated and activated again in the same step, and the
// lists after the step applies them. Each read must find the instance the
// plain handlers find, each write reach every one they reach, under the
// plain, checked and budgeted dispatches.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "game_harness.h"
#include "runner/loop/run_loop.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "script_game.h"

namespace object_read_game {

// host 0; spare 1; kid 2 (a spare's child); lone 3.
const char* const kObjects = R"({"name": "host"}, {"name": "spare"}, {"name": "kid", "parent": "spare"}, {"name": "lone"})";
const char* const kInstances = R"({"object": "host", "x": 8, "y": 8})";

// An instance of `object` at (x, 8) with acc = x, kept in global.g.
std::string Make(const char* g, int object, int x)
{
    const std::string n = std::to_string(x);
    return "push.d " + std::to_string(object) + "\nconv.d.v\npush.d 8\nconv.d.v\npush.d " + n +
           "\nconv.d.v\ncall.i instance_create 3\npop.v.v global." + g + "\npush.v global." + g + "\nconv.v.i\npushenv m" + n +
           "e\nm" + n + "b:\npush.d " + n + "\nconv.d.v\npop.v.v self.acc\nm" + n + "e:\npopenv m" + n + "b\n";
}
const std::string kDone = "push.d 0\nconv.d.v\nret.v\n";

// with (global.g) instance_change(object, false)
std::string Change(const char* g, int object, const char* tag)
{
    return std::string("push.v global.") + g + "\nconv.v.i\npushenv " + tag + "e\n" + tag + "b:\npush.d 0\nconv.d.v\npush.d " +
           std::to_string(object) + "\nconv.d.v\ncall.i instance_change 2\npopz.v\n" + tag + "e:\npopenv " + tag + "b\n";
}

// The acc of objects 1, 2 and 3 read through the stack, and of object 2
// through the word: each a script of its own.
const char* const kReads[] = {"push.i 1\npush.v *self.acc\nret.v\n", "push.i 2\npush.v *self.acc\nret.v\n",
                              "push.i 3\npush.v *self.acc\nret.v\n", "push.v 2.acc\nret.v\n"};
const char* const kReadNames[] = {"read1", "read2", "read3", "read2_word"};
const std::string kReadAll = "read";

// Object 1's instances all written through the stack, object 3's through the word.
const char* const kWriteAll = R"(push.d 500
conv.d.v
push.i 1
pop.v.v *self.acc
push.d 600
conv.d.v
pop.v.v 3.acc
push.d 0
conv.d.v
ret.v
)";

struct Step {
    const char* name;
    std::string code;  // empty: the step of the game runs
};

std::vector<Step> Steps()
{
    return {
        {"a kid", Make("k", 2, 20) + kDone},
        {"a spare before it", Make("s", 1, 10) + kDone},
        {"read", kReadAll},
        {"the kid changed to lone", Change("k", 3, "c1") + kDone},
        {"read", kReadAll},
        {"written", kWriteAll},
        {"read", kReadAll},
        {"", ""},
        {"read after the step", kReadAll},
        {"lone deactivated", "push.d 3\nconv.d.v\ncall.i instance_deactivate_object 1\npopz.v\n" + kDone},
        {"read", kReadAll},
        {"lone activated", "push.d 3\nconv.d.v\ncall.i instance_activate_object 1\npopz.v\n" + kDone},
        {"read", kReadAll},
        {"written", kWriteAll},
        {"read", kReadAll},
        {"", ""},
        {"read after the step", kReadAll},
        {"the spare changed to kid", Change("s", 2, "c2") + kDone},
        {"read", kReadAll},
        {"the spare destroyed", "push.v global.s\ncall.i instance_destroy 1\npopz.v\n" + kDone},
        {"read", kReadAll},
        {"written", kWriteAll},
        {"read", kReadAll},
    };
}

std::vector<std::string> g_reports;

using script_game::Dispatch;

std::vector<std::string> Play(Dispatch dispatch)
{
    const std::vector<Step> steps = Steps();
    std::vector<std::string> names;
    std::vector<script_game::Script> scripts;
    for (size_t i = 0; i < steps.size(); ++i) names.push_back("step" + std::to_string(i));
    for (size_t i = 0; i < steps.size(); ++i)
        if (!steps[i].code.empty() && steps[i].code != kReadAll) scripts.push_back({names[i].c_str(), steps[i].code.c_str()});
    for (size_t r = 0; r < std::size(kReads); ++r) scripts.push_back({kReadNames[r], kReads[r]});
    std::vector<std::string> said;
    harness::ResetAll();
    if (!StartHeadlessGame(script_game::Manifest("object_read", scripts.data(), scripts.size(), kObjects, kInstances),
                           "object_read_game_"))
        return {"the game did not start"};
    error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
    VM_SetStackChecks(dispatch == Dispatch::kStackChecks);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].code.empty()) {
            DoAStep();
            continue;
        }
        const auto run = [&](const char* name) { return script_game::RunScriptUnder(dispatch, name, g_reports); };
        if (steps[i].code != kReadAll) {
            said.push_back(std::string(steps[i].name) + ": " + run(names[i].c_str()));
            continue;
        }
        for (const char* name : kReadNames) said.push_back(std::string(steps[i].name) + " " + name + ": " + run(name));
    }
    VM_SetStackChecks(false);
    error_sink::Install();
    EndHeadlessGame();
    return said;
}

struct ObjectReadGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
        harness::ResetAll();
    }
};

TEST_F(ObjectReadGame, AnObjectsReadFindsAndItsWriteReachesWhatThePlainHandlersDoWhileItsInstancesMove)
{
    error_sink::AllowFatal reports(error_sink::Pattern{"."});
    const std::vector<std::string> plain = Play(Dispatch::kPlain);
    EXPECT_EQ(plain, Play(Dispatch::kStackChecks)) << "checked";
    EXPECT_EQ(plain, Play(Dispatch::kBudget)) << "budgeted";
    // What reasoning says: a read takes the object's own list first, then
    // its change queue by ancestry; a write reaches both; a deactivated
    // instance is none of them.
    const std::vector<std::string> want = {
        "a kid: 0",
        "a spare before it: 0",
        "read read1: 10",
        "read read2: 20",
        "read read3: kind 5 | Unable to find any instance for object index '3' name 'lone'",
        "read read2_word: 20",
        "the kid changed to lone: 0",
        "read read1: 10",
        "read read2: 20",
        "read read3: 20",
        "read read2_word: 20",
        "written: 0",
        "read read1: 500",
        "read read2: 600",
        "read read3: 600",
        "read read2_word: 600",
        "read after the step read1: 500",
        "read after the step read2: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "read after the step read3: 600",
        "read after the step read2_word: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "lone deactivated: 0",
        "read read1: 500",
        "read read2: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "read read3: kind 5 | Unable to find any instance for object index '3' name 'lone'",
        "read read2_word: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "lone activated: 0",
        "read read1: 500",
        "read read2: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "read read3: 600",
        "read read2_word: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "written: 0",
        "read read1: 500",
        "read read2: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "read read3: 600",
        "read read2_word: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "read after the step read1: 500",
        "read after the step read2: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "read after the step read3: 600",
        "read after the step read2_word: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "the spare changed to kid: 0",
        "read read1: 500",
        "read read2: 500",
        "read read3: 600",
        "read read2_word: 500",
        "the spare destroyed: 0",
        "read read1: kind 5 | Unable to find any instance for object index '1' name 'spare'",
        "read read2: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "read read3: 600",
        "read read2_word: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "written: kind 5 | Unable to find any instance for object index '1' name 'spare' | Pop :: Execution Error - Variable set failed <unknown variable> - read only variable?",
        "read read1: kind 5 | Unable to find any instance for object index '1' name 'spare'",
        "read read2: kind 5 | Unable to find any instance for object index '2' name 'kid'",
        "read read3: 600",
        "read read2_word: kind 5 | Unable to find any instance for object index '2' name 'kid'",
    };
    EXPECT_EQ(plain, want);
}

}  // namespace object_read_game
