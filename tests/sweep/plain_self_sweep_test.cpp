// A plain script object as self (a room's creation code, a method of a
// plain object, the global initialisation): every registered built-in
// variable read and written, and every built-in of the instance, motion,
// collision, event, alarm and action families called, all through the paths
// running code takes. Such a self answers as no instance: nothing is read
// from or written into the object as if it were one. One child process under
// a deadline; a crash or a sanitizer report names the last call begun.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/values/builtin_function.h"
#include "core/values/rvalue.h"
#include "game_harness.h"
#include "headless_start.h"
#include "lang/objects/script_object.h"
#include "manifest.h"
#include "runner/loop/runner_main.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/variables.h"
#include "../support/child_process.h"
#include "../support/error_sink.h"

namespace plain_self {

namespace fs = std::filesystem;

// The families that read self as an instance, by name.
const char* const kFamilies[] = {"instance_", "position_", "place_", "collision_", "distance_to_", "move_",
                                 "motion_",   "mp_",       "path_",  "event_",     "alarm_",       "action_"};
// What would end the child's frame before the sweep ends: room changes,
// ends and restarts, dialogs.
const char* const kSkipped[] = {"room", "game", "message", "show", "info", "webpage", "highscore", "splash"};

int g_log = -1;
void Line(const std::string& text)
{
    const std::string line = text + "\n";
    if (write(g_log, line.data(), line.size()) < 0) _exit(3);
}
void Quiet(const char*, bool) {}

bool InFamilies(const char* name)
{
    bool in = false;
    for (const char* prefix : kFamilies) in = in || std::strncmp(name, prefix, std::strlen(prefix)) == 0;
    for (const char* word : kSkipped) in = in && std::strstr(name, word) == nullptr;
    return in;
}

void SweepFrame()
{
    error_sink::Install(Quiet);
    KXObjectBase* plain = KXObjectBase::Allocate(8, VALUE_UNSET, false);
    CInstance* self = Object_AsInstance(plain);
    // Each answer must be the one with no self at all.
    for (int32_t id = 0; id < Variable_BuiltinCount(); ++id) {
        const char* name = Variable_GetBuiltinName(id);
        for (int32_t index : {ARRAY_INDEX_NO_INDEX, 0, 3}) {
            Line("V " + std::string(name) + " " + std::to_string(index));
            RValue none = RValue_MakeUndefined(), value = RValue_MakeUndefined();
            const bool read_none = Variable_GetValue(nullptr, id, index, &none);
            const bool read = Variable_GetValue(self, id, index, &value);
            if (read != read_none || (read && value.Kind() == VALUE_REAL && none.Kind() == VALUE_REAL && value.val != none.val))
                Line("R " + std::string(name));
            if (!read) value = RValue_MakeReal(0);
            RValue copy = RValue_MakeUndefined();
            copy.CopyFrom(value);
            const bool wrote_none = Variable_SetValue(nullptr, id, index, &copy);
            if (Variable_SetValue(self, id, index, &value) != wrote_none) Line("W " + std::string(name));
            RValue_Free(&copy);
            RValue_Free(&value);
            RValue_Free(&none);
        }
    }
    long calls = 0;
    for (int id = 0; id < Builtin_Count(); ++id) {
        const BuiltinFunction* record = Builtin_Record(id);
        if (record == nullptr || record->routine == nullptr || !InFamilies(record->name)) continue;
        const int counts[] = {record->least, record->argCount >= 0 ? record->argCount : record->least + 2};
        for (int argc : counts) {
            for (double arg : {0.0, -1.0}) {
                Line("C " + std::string(record->name) + " " + std::to_string(argc) + " " + std::to_string(arg));
                std::vector<RValue> args(size_t(argc), RValue_MakeReal(arg));
                std::vector<RValue*> pointers;
                for (RValue& a : args) pointers.push_back(&a);
                RValue result = RValue_MakeUndefined();
                Code_CallBuiltin(self, self, &result, argc, id, pointers.data());
                RValue_Free(&result);
                ++calls;
            }
        }
    }
    // The object holds what it held: no member was written as an instance field.
    if (plain->SlotCount() != 8 || plain->map != nullptr) Line("M the object's members changed");
    Line("E " + std::to_string(calls));
    _exit(0);
}

[[noreturn]] void RunChild(const fs::path& game, const fs::path& log)
{
    // The sweep's calls are meant to report: its own sink counts them.
    error_sink::AllowFatal every_report(error_sink::Pattern{""});
    g_log = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(g_log, 1);
    dup2(g_log, 2);
    if (chdir(game.parent_path().c_str()) != 0) _exit(4);
    setenv("HOME", game.parent_path().c_str(), 1);
    harness::ResetAll();
    StartHeadless(game, SweepFrame);
    harness::UseVirtualClock();
    Runner_Main();
    Line("X the game ended before the sweep ran");
    _exit(5);
}

TEST(PlainSelfSweep, AScriptObjectAsSelfAnswersAsNoInstance)
{
    const fs::path dir = fs::temp_directory_path() / ("plain_self_sweep_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string manifest = R"({
  "header": {"name": "plain_self", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "sprites": [{"name": "spr_any", "frames": []}],
  "objects": [{"name": "obj_any", "sprite": "spr_any"}],
  "rooms": [{"name": "room_only", "width": 64, "height": 64, "speed": 60,
             "instances": [{"object": "obj_any", "x": 8, "y": 8}]}]
})";
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string());
    const fs::path game = dir / "plain_self.win";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const fs::path log = dir / "child.log";
    const pid_t pid = child_process::Fork([&]() -> int { RunChild(game, log); });
    const int status = child_process::Wait(pid, 240, "the plain-self sweep");

    std::ifstream in(log);
    std::string line, last_begun, text;
    std::vector<std::string> faults;
    long calls = -1;
    while (std::getline(in, line)) {
        if (line.rfind("V ", 0) == 0 || line.rfind("C ", 0) == 0) last_begun = line;
        else if (line.rfind("R ", 0) == 0) faults.push_back("read as an instance: " + line.substr(2));
        else if (line.rfind("W ", 0) == 0) faults.push_back("written as an instance: " + line.substr(2));
        else if (line.rfind("M ", 0) == 0) faults.push_back(line.substr(2));
        else if (line.rfind("E ", 0) == 0) calls = std::stol(line.substr(2));
        else text += line + "\n";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child ended early (status " << status << ") at: " << last_begun << "\n" << text;
    EXPECT_GT(calls, 200) << "the families were not found";
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    fs::remove_all(dir);
}

}  // namespace plain_self
