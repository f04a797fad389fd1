#include "fuzz_support.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "../../tests/support/runner_reset.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/system/timing.h"
#include "data/save_area.h"
#include "gfx/startup/startup.h"
#include "main/install.h"
#include "core/system/code_frame.h"
#include "runner/base/command_line.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/language.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/run_reset.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/sprite_seam.h"
#include "script/code/code.h"
#include "script/vm/vm_breakpoints.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"
#include "room/saving/room_save_game.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Formats like a real console (so a bad argument is still read under the
// sanitizers) and keeps nothing.
struct FormattingConsole : tagIConsole {
    void Output(const char* format, ...) override
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
};
FormattingConsole g_console;

// Enough for a room's worth of creation code; an endless loop ends here.
constexpr int64_t kInstructionBudget = 2000000;

void IgnoreError(const char*, bool) {}

std::string g_save_area;

void RemoveSaveArea()
{
    std::error_code ec;
    if (!g_save_area.empty()) std::filesystem::remove_all(g_save_area, ec);
}

// The clock stands still but for what the runner sleeps: no run waits on
// real time.
int64_t g_now = 1000000;
int64_t Clock() { return g_now; }
void Sleep(int64_t milliseconds) { g_now += milliseconds * 1000; }
void Pump() { g_now += 1; }

// Built-ins whose work leaves the process: other programs, the desktop's
// handlers, libraries and the network. Byte code made by the fuzzer may
// name any built-in; these answer 0 instead.
const char* const kDisarmedPrefixes[] = {"execute_", "url_open", "http_", "network_", "external_", "shell"};

void Disarmed(RValue* result, CInstance*, CInstance*, int, RValue*) { *result = RValue_MakeReal(0); }

void RegisterDisarmed()
{
    Runner_RegisterAllBuiltins();
    Fuzz_DisarmBuiltins();
}

// Reached once every chunk was read.
bool g_chunks_read = false;
bool StopAfterChunks()
{
    g_chunks_read = true;
    return false;
}

// Everything a run leaves behind, back to the process start.
void ResetRunner()
{
    Runner_ResetInstalled();
    ResetRunnerToProcessStart();
    VM_SetInstructionBudget(0);
}

// The process's game ends as the runner ends one: nothing of it is left
// running (the sound output's thread) or held when the process exits.
void EndStartedGame()
{
    Run_EndGame();
    Runner_Shutdown();
    Runner_FreeAll();
    Run_ResetState();
    ResetRunner();
}

const uint8_t* g_game = nullptr;
size_t g_game_size = 0;

GameDataDescriptor* DescribeGame(GameDataDescriptor* d)
{
    d->data = g_game;
    d->data_size = g_game_size;
    return d;
}

}  // namespace

void Fuzz_Init()
{
    static bool done = false;
    if (done) return;
    done = true;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    MemoryManager_Init();
    ErrorConsole = DebugConsole = LogConsole = &g_console;
    Error_SetSink(IgnoreError);
    // Under TMPDIR: scripts/fuzz.sh points it at a folder it empties, since
    // a run that finds a fault ends without removing its save area.
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp") + "/runner-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_save_area = folder + "/";
    std::atexit(RemoveSaveArea);
    LoadSave_SetSaveArea(g_save_area.c_str());
    Timing_SetClock(Clock);
    Timing_SetBlockingSleep(Sleep);
    Timing_SetMessagePump(Pump);
    Timing_SetSleepMargin(0);
}

const std::string& Fuzz_SaveArea() { return g_save_area; }

void Fuzz_DisarmBuiltins()
{
    for (int id = 0; id < Builtin_Count(); ++id) {
        const char* name = nullptr;
        if (!Builtin_Get(id, &name, nullptr, nullptr, nullptr) || name == nullptr) continue;
        for (const char* prefix : kDisarmedPrefixes)
            if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) Builtin_Record(id)->routine = Disarmed;
    }
}

CInstance* Fuzz_StartGame(const char* game_file)
{
    static bool started = false;
    static CInstance* instance = nullptr;
    if (started) return instance;
    started = true;
    Fuzz_Init();
    Runner_BeginProcess("fuzz");
    Runner_Settings().headless = true;  // the consoles stay as they are: no exit after the first room
    Runner_Settings().no_errors = true;  // no error box, and no wait before one
    Runner_Settings().no_audio = true;   // no output thread mixing all the while
    Runner_Settings().game_file = game_file != nullptr ? game_file : FUZZ_CORPUS_DIR "/startup/demo.win";
    Graphics_SetHeadlessRecording(true);
    Run_ResetAll();
    Runner_InstallAll();
    Timing_SetMessagePump(Pump);
    Error_SetSink(IgnoreError);
    Runner_InitSubsystems();
    const bool started_game = Runner_Startup();
    LoadSave_SetSaveArea(g_save_area.c_str());
    if (!started_game || Run_State().room == nullptr) {
        std::fprintf(stderr, "fuzz: the demo game did not start\n");
        std::abort();
    }
    std::atexit(EndStartedGame);
    instance = Run_State().room->instances.head;
    return instance;
}

bool Fuzz_RunGame(const uint8_t* data, size_t size, bool through_first_room)
{
    Fuzz_Init();
    static bool begun = false;
    if (!begun) {
        begun = true;
        Runner_BeginProcess("fuzz");
        Graphics_SetHeadlessRecording(true);
    }
    const std::string exe_path = Runner_Settings().exe_path;
    ResetRunner();
    Runner_Settings().exe_path = exe_path;
    Runner_Settings().headless = true;
    Runner_Settings().no_errors = true;
    Run_ResetAll();
    Runner_InstallAll();
    Error_SetSink(IgnoreError);
    Timing_SetClock(Clock);
    Timing_SetBlockingSleep(Sleep);
    Timing_SetMessagePump(Pump);
    Timing_SetSleepMargin(0);
    LoadSave_SetSaveArea(g_save_area.c_str());
    g_game = data;
    g_game_size = size;
    GameData_Hooks().get_game_data = DescribeGame;
    GameData_Hooks().init_builtins = RegisterDisarmed;
    g_chunks_read = false;
    if (!through_first_room) Runner_Hooks().extension_prepare = StopAfterChunks;
    VM_SetInstructionBudget(kInstructionBudget);

    Runner_InitSubsystems();
    const bool started = Runner_Startup();
    if (started) Run_EndGame();
    Runner_Shutdown();
    Runner_FreeAll();
    Run_ResetState();
    ResetRunner();
    return through_first_room ? started : g_chunks_read;
}

FuzzChunk::FuzzChunk(const uint8_t* data, size_t size, uint32_t tag, bool strings_inside)
    : bytes(data, data + size),
      file{bytes.data(), bytes.size(), 0, strings_inside ? bytes.size() : 0, strings_inside ? bytes.size() / 4 : 0},
      error(),
      reader(file, error, tag, 0, bytes.size())
{
}

void Fuzz_WriteSaveFile(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = g_save_area + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

RValue Fuzz_Text(const uint8_t* data, size_t size)
{
    return Fuzz_Text(std::string(reinterpret_cast<const char*>(data), size));
}

RValue Fuzz_Text(const std::string& text)
{
    RValue value = RValue_MakeUndefined();
    RValue_CreateString(&value, text.c_str());
    return value;
}

RValue Fuzz_Call(const char* name, std::vector<RValue> args, CInstance* self)
{
    RValue result = RValue_MakeUndefined();
    // Found once: the registry's search by name is a walk of every record.
    static std::unordered_map<std::string, int> ids;
    auto found = ids.find(name);
    if (found == ids.end()) {
        int id = -1;
        if (!Builtin_Find(name, &id)) {
            std::fprintf(stderr, "fuzz: no built-in %s\n", name);
            std::abort();
        }
        found = ids.emplace(name, id).first;
    }
    const int id = found->second;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    Code_CallBuiltin(self, self, &result, int(pointers.size()), id, pointers.data());
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

double Fuzz_CallReal(const char* name, std::vector<RValue> args, CInstance* self)
{
    RValue result = Fuzz_Call(name, std::move(args), self);
    const double value = result.Kind() == VALUE_REAL ? result.val : std::nan("");
    RValue_Free(&result);
    return value;
}

std::string Fuzz_WriteGameFile(const uint8_t* data, size_t size)
{
    size_t game = size;
    if (size >= 8 && std::memcmp(data, "FORM", 4) == 0) {
        const uint64_t length = uint64_t(data[4]) | uint64_t(data[5]) << 8 | uint64_t(data[6]) << 16 | uint64_t(data[7]) << 24;
        if (8 + length + 4 <= size && std::memcmp(data + 8 + length, "FORM", 4) == 0) game = size_t(8 + length);
    }
    Fuzz_WriteSaveFile("fuzz.win", data, game);
    const std::string table = g_save_area + "fuzz.kxdebug";
    if (game < size) Fuzz_WriteSaveFile("fuzz.kxdebug", data + game, size - game);
    else std::remove(table.c_str());
    return g_save_area + "fuzz.win";
}

void Fuzz_SaveBaseGame()
{
    static bool saved = false;
    if (saved) return;
    saved = true;
    Fuzz_Call("game_save", {Fuzz_Text("base.sav")}, nullptr);
}

void Fuzz_LoadBaseGame()
{
    Fuzz_Call("game_load", {Fuzz_Text("base.sav")}, nullptr);
    Game_ProcessPendingLoad();
}
