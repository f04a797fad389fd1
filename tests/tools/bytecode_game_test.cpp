// Games of byte code built with the datafile writer and played by the
// runner program, as a user would run them: code that would read bytes as
// another kind is refused before it runs, naming the code and the offset;
// the same game written as byte-code version 14 and 16 prints the same
// lines; the global initialisation entries run before the first room; and
// runaway recursion ends the program at once with the stack
// overflow report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "manifest.h"
#include "../support/manifest_text.h"
#include "../support/sanitizer_scale.h"
#include "program_fixture.h"
#include "script/vm/vm.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct GameRun {
    int status = -1;
    std::string out, err;  // out: the game's console lines
    long maxRssKb = 0;
};

// Writes the manifest's game and plays it headless.
GameRun Play(const std::string& manifest, const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("bytecode_game_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<uint8_t> debug;
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string(), "", &debug);
    const fs::path game = dir / (name + ".win");
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(dir / (name + ".kxdebug"), std::ios::binary)
        .write(reinterpret_cast<const char*>(debug.data()), std::streamsize(debug.size()));
    // A headless runner prints its console only to the output file.
    const fs::path out = dir / (name + ".out"), err = dir / (name + ".err"), log = dir / (name + ".log");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = RUNNER_PROGRAM, game_text = game.string(), log_text = log.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-headless"),     const_cast<char*>("-output"),
                    const_cast<char*>(log_text.c_str()), const_cast<char*>("-game"), const_cast<char*>(game_text.c_str()),
                    nullptr};
    // Its own process group: a deadline ends it with anything it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    GameRun run;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &files, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned == 0) {
        rusage usage{};
        const int raw = child_process::Wait(child, 120, "the runner playing " + name, &usage);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.maxRssKb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&files);
    run.out = ReadAll(out) + ReadAll(log);
    run.err = ReadAll(err);
    fs::remove_all(dir);
    return run;
}

// A game of one room whose one instance runs `create` in its create event.
std::string OneObjectGame(const std::string& create, int version, const std::string& more = "")
{
    return "{\"header\": {\"name\": \"g\", \"bytecode_version\": " + std::to_string(version) +
           ", \"window\": {\"width\": 64, \"height\": 64}, \"room_order\": [0]}, " + more +
           "\"code\": [{\"name\": \"obj_probe_create\", \"text\": \"" + ManifestText(create) +
           "\"}], \"objects\": [{\"name\": \"obj_probe\", \"events\": [{\"type\": \"create\", \"code\": "
           "\"obj_probe_create\"}]}], \"rooms\": [{\"name\": \"room_only\", \"instances\": [{\"object\": \"obj_probe\", "
           "\"x\": 8, \"y\": 8}]}]}";
}

TEST(ByteCodeGame, CodeReadingBytesAsAnotherKindIsRefusedBeforeItRuns)
{
    struct Crafted {
        const char* what;
        const char* code;
        const char* report;
    };
    const Crafted cases[] = {
        {"two int64 items read as one string value",
         "push.int64 4294967296\npush.int64 4702111234474983745\ncall.i string_length 1\npopz.v\nexit.i\n",
         "Invalid byte code in obj_probe_create at offset 24: call reads a variable where the stack holds an int64"},
        {"the stack moved down over a released value",
         "push.s \"keep me\"\nconv.s.v\npop.v.v global.keep\n.word 0x059FFC00\npopz.v\nexit.i\n",
         "Invalid byte code in obj_probe_create at offset 20: popv moves the stack below its top"},
        {"a built-in given fewer arguments than it reads",
         "push.s \"%s\"\nconv.s.v\ncall.i string_format 1\npopz.v\nexit.i\n",
         "Invalid byte code in obj_probe_create at offset 12: call of string_format with 1 argument; it takes 3"},
        {"a varying-count built-in given fewer than its least, raw items under its one argument",
         "push.int64 4294967296\npush.int64 4702111234474983745\npush.d 0\nconv.d.v\ncall.i ds_stack_read 1\npopz.v\n"
         "popz.l\npopz.l\nexit.i\n",
         "Invalid byte code in obj_probe_create at offset 40: call of ds_stack_read with 1 argument; it takes 2"},
        {"a varying-count built-in given more than its largest",
         "push.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\ncall.i ds_map_create 3\npopz.v\nexit.i\n",
         "Invalid byte code in obj_probe_create at offset 48: call of ds_map_create with 3 arguments; it takes at most 1"},
    };
    for (const Crafted& c : cases) {
        const GameRun run = Play(OneObjectGame(c.code, 16), "crafted");
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err;
        EXPECT_NE(run.err.find(c.report), std::string::npos) << c.what << "\n" << run.err;
    }
}

TEST(ByteCodeGame, VersionFourteenKeepsItsVariablesAsSixteenDoes)
{
    // Locals, globals, instance variables and arrays of each, printed; only
    // instructions both numberings have (popz as the old opcode 31).
    const std::string code =
        "push.d 5\nconv.d.v\npop.v.v local.tmp\n"
        "push.v local.tmp\ncall.i show_debug_message 1\n.word 0x9F050000\n"
        "push.s \"hello\"\nconv.s.v\npop.v.v global.keep\n"
        "push.v global.keep\ncall.i show_debug_message 1\n.word 0x9F050000\n"
        "push.d 7\nconv.d.v\npop.v.v self.hp\n"
        "push.v self.hp\ncall.i show_debug_message 1\n.word 0x9F050000\n"
        "push.d 9\nconv.d.v\npush.int32 2\npop.v.v self.arr[]\n"
        "push.s \"g1\"\nconv.s.v\npush.int32 1\npop.v.v global.list[]\n"
        "push.d 3\nconv.d.v\npush.int32 4\npop.v.v local.cells[]\n"
        "push.int32 2\npush.v self.arr[]\ncall.i show_debug_message 1\n.word 0x9F050000\n"
        "push.int32 1\npush.v global.list[]\ncall.i show_debug_message 1\n.word 0x9F050000\n"
        "push.int32 4\npush.v local.cells[]\ncall.i show_debug_message 1\n.word 0x9F050000\n"
        "push.v self.hp\npush.v local.tmp\nadd.v.v\npush.v global.keep\ncall.i string_length 1\nadd.v.v\n"
        "call.i show_debug_message 1\n.word 0x9F050000\n"
        "call.i game_end 0\n.word 0x9F050000\nexit.i\n";
    const GameRun old_run = Play(OneObjectGame(code, 14), "old");
    const GameRun new_run = Play(OneObjectGame(code, 16), "new");
    EXPECT_EQ(old_run.status, 0) << old_run.err;
    EXPECT_EQ(new_run.status, 0) << new_run.err;
    const std::string lines = "5\nhello\n7\n9\ng1\n3\n17\n";
    EXPECT_NE(new_run.out.find(lines), std::string::npos) << new_run.out << new_run.err;
    EXPECT_NE(old_run.out.find(lines), std::string::npos) << old_run.out << old_run.err;
}

// What the recursion may cost beyond the runner's own start and end (the
// sanitizers' runner also keeps shadow memory for every frame it touches).
constexpr long kRecursionMemoryBoundKb = 32 * 1024 * (kSanitizerSlowdown > 1 ? 3 : 1);

TEST(ByteCodeGame, GlobalInitialisationRunsInOrderBeforeTheFirstRoom)
{
    const std::string game =
        R"({"header": {"name": "gi", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "global_init": ["init_first", "init_then"],
  "code": [
    {"name": "init_first", "text": "push.s \"first\"\nconv.s.v\npop.v.v global.said\nexit.i\n"},
    {"name": "init_then", "text": "push.v global.said\npush.s \" then second\"\nconv.s.v\nadd.v.v\npop.v.v global.said\nexit.i\n"},
    {"name": "obj_probe_create", "text": "push.v global.said\ncall.i show_debug_message 1\npopz.v\nexit.i\n"}],
  "objects": [{"name": "obj_probe", "events": [{"type": "create", "code": "obj_probe_create"}]}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj_probe", "x": 8, "y": 8}]}]})";
    const GameRun run = Play(game, "global_init");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("first then second\n"), std::string::npos) << run.out << run.err;
}

TEST(ByteCodeGame, RunawayRecursionIsReportedAtOnce)
{
    // The room's creation code is also a script's code: it counts and prints
    // its entries, then after 1000 turns of a loop calls that script, which
    // is itself, without end. The count bounds the work done before the
    // report: at most the deepest nesting allowed, each entry the same loop.
    const std::string loop =
        "push.v global.entries\npush.d 1\nadd.d.v\npop.v.v global.entries\n"
        "push.v global.entries\ncall.i show_debug_message 1\npopz.v\n"
        "push.d 0\nconv.d.v\npop.v.v local.i\n"
        "top:\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\n"
        "push.v local.i\npush.d 1000\nset.lt.d.v\nbt top\n"
        "call.i scr_again 0\n.word 0x9F050000\nexit.i\n";
    const std::string game =
        "{\"header\": {\"name\": \"r\", \"bytecode_version\": 16, \"window\": {\"width\": 64, \"height\": 64}, "
        "\"room_order\": [0]}, \"global_init\": [\"init_entries\"], \"code\": [{\"name\": \"init_entries\", \"text\": \"" +
        ManifestText("push.d 0\nconv.d.v\npop.v.v global.entries\nexit.i\n") +
        "\"}, {\"name\": \"room_only_create\", \"text\": \"" + ManifestText(loop) +
        "\"}], \"scripts\": [{\"name\": \"scr_again\", \"code\": \"room_only_create\"}], "
        "\"rooms\": [{\"name\": \"room_only\", \"creation_code\": \"room_only_create\"}]}";
    // The runner's own start and end, measured on a game that ends at once.
    const GameRun empty = Play(OneObjectGame("call.i game_end 0\n.word 0x9F050000\nexit.i\n", 16), "empty");
    const GameRun run = Play(game, "recursion");
    EXPECT_EQ(run.status, ERROR_STATUS_RUNTIME) << run.err;
    EXPECT_NE(run.err.find("Stack overflow detected - "), std::string::npos) << run.err;
    // The entries printed, each its count: 1, 2, ... up to the last before
    // the report.
    int64_t entries = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line == std::to_string(entries + 1)) ++entries;
    }
    EXPECT_GT(entries, 1000) << "the script nested";
    // The creation code's own run, then the calls nested in it.
    EXPECT_LE(entries, 1 + VM_MAX_CALL_DEPTH) << "script entries before the report";
    EXPECT_LT(run.maxRssKb - empty.maxRssKb, kRecursionMemoryBoundKb) << run.maxRssKb << " KB against " << empty.maxRssKb << " KB";
}

// Every fatal error once the game runs ends the runner with one status,
// whichever way it was reported; one while the game loads means the game did
// not start. Both statuses are 1: the report tells them apart.
TEST(ByteCodeGame, EveryRuntimeFatalEndsWithOneStatus)
{
    struct Fatal {
        const char* what;
        const char* code;
        const char* report;
        int status;
    };
    const Fatal cases[] = {
        {"an unset variable read", "push.v global.nobody_set\ncall.i show_debug_message 1\npopz.v\nexit.i\n",
         "nobody_set", ERROR_STATUS_RUNTIME},
        {"an argument of the wrong kind",
         "push.d 1\nconv.d.v\ncall.i ds_map_create 0\ncall.i ds_map_find_value 2\ncall.i sqrt 1\npopz.v\nexit.i\n",
         "sqrt argument 1 incorrect type (undefined)", ERROR_STATUS_RUNTIME},
        {"a fatal report that stops the game", "push.d 99\nconv.d.v\ncall.i room_goto 1\npopz.v\nexit.i\n",
         "Unexisting room number: 99", ERROR_STATUS_RUNTIME},
        {"a function unknown when the game loads", "call.i no_such_function 0\npopz.v\nexit.i\n",
         "Unable to find function no_such_function", ERROR_STATUS_NOT_STARTED},
    };
    for (const Fatal& c : cases) {
        const GameRun run = Play(OneObjectGame(c.code, 16), "fatal");
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_NE(run.err.find(c.report), std::string::npos) << c.what << "\n" << run.err;
    }
}

// A headless run gets no input: both waits return at once, and the debug
// output (the one a headless user reads) says so once.
TEST(ByteCodeGame, WaitsForInputInAHeadlessRunReturnAndSaySoOnce)
{
    const GameRun run = Play(OneObjectGame("call.i keyboard_wait 0\npopz.v\ncall.i mouse_wait 0\npopz.v\n"
                                           "call.i keyboard_wait 0\npopz.v\nexit.i\n",
                                           16),
                             "waits");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string line = "keyboard_wait: no input comes to a headless run; the waits return at once\n";
    const size_t at = run.out.find(line);
    EXPECT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("no input comes", at + line.size()), std::string::npos) << run.out;
}

}  // namespace
