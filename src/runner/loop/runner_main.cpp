#include "runner/loop/runner_main.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/profiling/profiler.h"
#include "core/system/code_stop.h"
#include "core/system/console.h"
#include "core/system/pending_posts.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/maths/random.h"
#include "core/system/thread.h"
#include "core/system/timing.h"
#include "core/text/text_utils.h"
#include "lang/runtime/object_runtime.h"
#include "os/files/at_files.h"
#include "os/files/files.h"
#include "os/system/termination.h"
#include "runner/base/async_requests.h"
#include "runner/base/command_line.h"
#include "runner/instances/event_type.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/debug_info.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/motion/motion_grid.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/paths/path.h"
#include "runner/events/timeline.h"
#include "runner/events/with_iteration.h"
#include "runner/loop/run_loop.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/loop/script_host_setup.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/builtins/constants.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/vm/vm_breakpoints.h"

namespace {

bool g_game_loaded = false;

// A request to end the process stops the start-up between its stages: the
// program then ends as a game's normal end does.
bool EndRequested() { return OS_TerminationRequested(); }

void StopGame() { Run_State().room_command = ROOM_COMMAND_STOP; }
void EndGame() { Run_State().room_command = ROOM_COMMAND_END; }

void InstallErrorServices()
{
    ErrorServices services;
    services.eventName = Event_Name;
    services.objectName = Object_GetName;
    services.timeLineName = TimeLine_GetName;
    services.stopGame = StopGame;
    services.endGame = EndGame;
    services.pumpMessages = Runner_Hooks().process_messages;
    services.showDialog = Runner_Hooks().error_dialog;
    Error_SetServices(services);
}

void Banner()
{
    const char* stars = "***************************************";
    LogConsole->Output("\n%s\n*     Vandu Games Runner v%d.%d(%d)[r%d]    *\n%s\t \n", stars, 1, 0, 999, 32908, stars);
}

// A preparation step that fails shows its message in a box.
bool RunStep(const char* announcement, bool (*step)(), const char* failure)
{
    if (EndRequested()) return false;
    LogConsole->Output("%s", announcement);
    if (step()) return true;
    if (failure) {
        if (Script_Host().messageBox)
            Script_Host().messageBox(failure);
        else
            DebugConsole->Output("%s\n", failure);
    }
    return false;
}

// The '@' files of the game's own folder, once a process, when the program
// was started there and the game was accepted: never a folder the game
// does not live in (a home folder), nor for a game missing or refused.
void MoveGameFolderAtFiles()
{
    RunnerSettings& settings = Runner_Settings();
    if (!settings.move_at_files) return;
    settings.move_at_files = false;
    const std::string& game = GameData_State().path;
    const size_t slash = game.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string folder = slash == 0 ? "/" : game.substr(0, slash);
    if (OS_SameFile(".", folder.c_str())) OS_MoveAtFiles(".");
}

// Where an output option's name leads: the file it names, links followed,
// also to a file not made yet; "" when it cannot be told.
std::string OutputTarget(const std::string& name)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(name, ec);
    // A link to a file not there yet is opened through, to where it points.
    for (int links = 0; links < 40 && std::filesystem::is_symlink(path, ec); ++links) {
        const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
        if (ec) break;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    path = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::string() : path.string();
}

// Two names of one file: the same file when both are there, the same place
// when neither is yet.
bool SameOutput(const std::string& a, const std::string& b)
{
    if (OS_SameFile(a.c_str(), b.c_str())) return true;
    std::error_code ec;
    if (std::filesystem::exists(a, ec) || std::filesystem::exists(b, ec)) return false;
    const std::string target = OutputTarget(a);
    return !target.empty() && target == OutputTarget(b);
}

// An output option naming a file this start reads (-record typed for
// -playback, -output for -game) truncated or appended to it, and the game
// file was lost; two naming one file wrote over each other (-record over
// the -output log). Such a start is refused before anything is opened, with
// a line, as a missing -playback file is. -output and -debugoutput may
// share a file: both append whole lines to it, one log of both.
// profile_dump is the -profiledump file as far as it is known: a bare name
// lands in the save area, known once the header is read, and is held
// against the others then (empty: left out).
// The files this start reads: a game's file and what its start reads beside
// it (a game the program holds, the duel, is read from the program, and so
// are those), the game to return to, the recording played back, the program.
std::vector<std::string> StartInputs()
{
    const RunnerSettings& s = Runner_Settings();
    std::vector<std::string> inputs;
    auto game_files = [&inputs](const std::string& game) {
        if (game.empty()) return;
        inputs.push_back(game);
        inputs.push_back(DebugInfo_PathFor(game));
        const size_t slash = game.find_last_of('/');
        inputs.push_back((slash == std::string::npos ? std::string() : game.substr(0, slash + 1)) + "options.ini");
    };
    game_files(GameData_Hooks().get_game_data != nullptr ? s.exe_path : s.game_file);
    game_files(s.exit_game);
    if (s.playback) inputs.push_back(s.playback_file);
    if (!s.exe_path.empty()) inputs.push_back(s.exe_path);
    return inputs;
}

bool OutputsRefused(const std::string& profile_dump)
{
    RunnerSettings& s = Runner_Settings();
    const ConsoleSettings& console = Console_Settings();
    const std::vector<std::string> inputs = StartInputs();
    struct Output {
        const char* option;
        bool taken;
        const std::string& name;
        bool appends;  // whole lines at the end: such outputs may share a file
    };
    const Output outputs[] = {
        {"-record", s.record && !s.playback && !s.record_file.empty(), s.record_file, false},
        {"-output", console.output_on, console.output_file, true},
        {"-debugoutput", console.debug_output_on, console.debug_output_file, true},
        {"-profiledump", !profile_dump.empty(), profile_dump, false},
    };
    bool refused = false;
    for (size_t i = 0; i < std::size(outputs); ++i) {
        const Output& out = outputs[i];
        if (!out.taken) continue;
        // Also a file not there yet (options.ini, the debug information):
        // made by the output, the next start would read it.
        for (const std::string& input : inputs) {
            if (!SameOutput(out.name, input)) continue;
            std::fprintf(stderr, "%s names %s, a file this start reads: the run does not start\n", out.option,
                         out.name.c_str());
            refused = true;
            break;
        }
        for (size_t j = 0; j < i; ++j) {
            const Output& other = outputs[j];
            if (!other.taken || (out.appends && other.appends) || !SameOutput(other.name, out.name)) continue;
            std::fprintf(stderr, "%s and %s both name %s: the run does not start\n", other.option, out.option,
                         out.name.c_str());
            refused = true;
        }
    }
    // Nothing to return to: the refusal ends the run, no pass of -exit follows.
    if (refused) s.exit_game.clear();
    return refused;
}

// The log files, opened right after the check of their names, and held
// against the inputs once more as the files they are: a name changed to
// lead to an input in between is refused as the check refuses it.
bool LogsOpenedRefused()
{
    Console_OpenFiles();
    const ConsoleSettings& console = Console_Settings();
    bool refused = false;
    for (const std::string& input : StartInputs()) {
        for (uint8_t selector : {uint8_t(0), uint8_t(1)}) {
            if (!Console_FileIs(selector, input.c_str())) continue;
            std::fprintf(stderr, "%s names %s, a file this start reads: the run does not start\n",
                         selector ? "-debugoutput" : "-output",
                         (selector ? console.debug_output_file : console.output_file).c_str());
            refused = true;
        }
    }
    if (!refused) return false;
    Console_CloseFiles();
    Runner_Settings().exit_game.clear();
    return true;
}

// The -profiledump file when its name has a folder, else empty.
std::string ProfileDumpNamed()
{
    const std::string& name = Runner_Settings().profile_dump_file;
    return name.find('/') != std::string::npos ? name : std::string();
}

// A bare -profiledump name, resolved into the save area now that it is
// known, held against the other outputs and the inputs.
bool SavedProfileDumpRefused()
{
    const std::string& name = Runner_Settings().profile_dump_file;
    if (name.empty() || name.find('/') != std::string::npos || !Runner_Hooks().save_area_path) return false;
    const std::string path = Runner_Hooks().save_area_path(name.c_str());
    return !path.empty() && OutputsRefused(path);
}

bool OptionalStep(bool (*step)()) { return step == nullptr || step(); }
bool ExtensionPrepare() { return OptionalStep(Runner_Hooks().extension_prepare); }
bool TimeLinePrepare() { return OptionalStep(Runner_Hooks().timeline_prepare); }

bool SoundPrepare()
{
    bool (*prepare)() = Runner_Hooks().prepare_sound;
    return prepare == nullptr || prepare();
}

bool RoomPrepare()
{
    const RoomServices& rooms = Run_RoomServices();
    return rooms.prepare == nullptr || rooms.prepare();
}

}  // namespace

bool Runner_InitSubsystems()
{
    Timing_Init();
    Run_InitState();
    InstallErrorServices();
    Runner_InstallScriptHost();
    // Code_Reset of the previous round turned execution back on; -oldexec holds for every round.
    CodeExecutionEnabled = Runner_Settings().code_execution_enabled;
    if (Runner_Hooks().init_subsystems) Runner_Hooks().init_subsystems();
    return true;
}

bool Runner_Startup()
{
    LogConsole->Output("Create Error Form\n");
    MemoryManager_EnablePools();
    Banner();
    Thread_MarkMainThread();
    // Until the game's code starts, a fatal error means the game did not start.
    Error_Settings().loading = true;
    // The load's errors come before the options that set the error dialog
    // are read: -noerrors holds for them too.
    if (Runner_Settings().no_errors) Error_Settings().dialogEnabled = false;
    if (!RunnerCheckExitGame() || !RunnerLoadGame()) return false;
    g_game_loaded = true;
    if (EndRequested()) return false;
    LogConsole->Output("Get Resolution\n");
    if (!GameData_ReadHeader()) return false;
    if (SavedProfileDumpRefused()) return false;
    RunnerHooks& hooks = Runner_Hooks();
    LogConsole->Output("Create Window\n");
    LogConsole->Output("Init Graphics\n");
    if (hooks.init_graphics && !hooks.init_graphics()) return false;
    LogConsole->Output("IO Init\n");
    if (hooks.io_start && !hooks.io_start()) return false;
    LogConsole->Output("Process Messages\n");
    if (hooks.process_messages) hooks.process_messages();
    if (EndRequested()) return false;
    LogConsole->Output("Splash!\n");
    if (hooks.splash) hooks.splash();
    if (EndRequested()) return false;
    LogConsole->Output("Start Frame\n");
    if (hooks.startup_frame) hooks.startup_frame();
    LogConsole->Output("Part Create Textures\n");
    if (hooks.particle_textures) hooks.particle_textures();
    LogConsole->Output("Debug Init Remote Interface\n");
    if (hooks.debug_init) hooks.debug_init();
    LogConsole->Output("VM Init\n");
    VM_Init();
    LogConsole->Output("Create Score Form\n");
    LogConsole->Output("Create Load Form\n");
    LogConsole->Output("Do The Work\n");
    return Run_DoTheWork();
}

bool Run_DoTheWork()
{
    CRandom_Seed(RUN_RANDOM_SEED);
    const GameDataDescriptor* d = GameData_State().descriptor;
    if (d != nullptr && d->code_table != nullptr) Code_SetNativeTable(d->code_table, d->code_entry_count);
    if (!LoadGameData()) {
        if (!EndRequested()) DebugConsole->Output("Failed to load the game\n");
        return false;
    }
    MoveGameFolderAtFiles();
    Variable_InitGlobalFlags();
    LogConsole->Output("PrepareGame()\n");
    if (!PrepareGame() || EndRequested()) return false;
    LogConsole->Output("Run_Start\n");
    Error_Settings().loading = false;
    Run_Start();
    return true;
}

bool PrepareGame()
{
    if (!RunStep("Extension_Prepare() \n", ExtensionPrepare, "Failed to prepare extension packages.")) return false;
    if (!RunStep("Code_Constant_Prepare() \n", Code_Constant_Prepare, "Failed to define the constants.")) return false;
    if (!RunStep("Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts.")) return false;
    if (!RunStep("TimeLine_Prepare() \n", TimeLinePrepare, "Failed to compile the actions in the time lines."))
        return false;
    if (!RunStep("Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects.")) return false;
    if (!RunStep("Room_Prepare() \n", RoomPrepare, nullptr)) return false;
    if (!RunStep("Sound_Prepare() \n", SoundPrepare, "Failed to prepare the sounds.")) return false;
    LogConsole->Output("InitGraphics() \n");
    LogConsole->Output("Finished PrepareGame() \n");
    return true;
}

void Runner_Shutdown()
{
    if (Runner_Hooks().io_end) Runner_Hooks().io_end();
    Profiler().DumpIfEnabled();
}

void Runner_FreeAll()
{
    // Other threads (a library's, above all) post and make maps until here;
    // from here on they are answered as for a missing map, and nothing freed
    // below can be reached from them.
    Async_CloseIntake();
    // Transfers end first (their header maps are data structures): no
    // partial download is left behind.
    AsyncRequest_FreeAll();
    const RunnerHooks& hooks = Runner_Hooks();
    if (hooks.free_data_structures) hooks.free_data_structures();
    if (hooks.end_services) hooks.end_services();
    Code_Constant_Free();  // registered again by the next pass
    Profiler().Shutdown();
    Builtin_FreeAll();
    Code_Shutdown();
    Grid_FreeAll();
    if (Run_RoomServices().free_all) Run_RoomServices().free_all();
    Instance_FreeAll();
    VM_WithFreeBuffers();
    Run_FreePersistentCopies();
    Object_FreeEventLists();
    Object_FreeAll();
    if (hooks.free_graphics_assets) hooks.free_graphics_assets();
    Script_FreeAll();
    Variable_BuiltIn_Free();
    if (hooks.free_fonts) hooks.free_fonts();
    String_FreeTable();
    if (hooks.close_files) hooks.close_files();
    TimeLine_FreeAll();
    Path_FreeAll();
    Code_Reset();
    GlobalObject_Dispose();
    GameData_Unload();
    if (hooks.free_subsystems) hooks.free_subsystems();
}

void Runner_EndHeadless()
{
    // The extensions' final functions run as at the end of a game (bounded
    // by the watchdog as those are); no end event runs.
    Code_SetGameEnding(true);
    if (Runner_Hooks().extensions_final) Runner_Hooks().extensions_final();
    Runner_ExitProcess(Error_EndStatus());
}

void Runner_ExitProcess(int status)
{
    Runner_Shutdown();
    Runner_FreeAll();
    Run_ResetState();
    std::fflush(stdout);
    std::exit(status);
}

int Runner_Main()
{
    g_game_loaded = false;
    // Each game (a launched one, then its launcher) ends with its own status.
    Error_State().stoppedGame = false;
    Code_SetGameEnding(false);
    Async_OpenIntake();
    if (OutputsRefused(ProfileDumpNamed()) || LogsOpenedRefused()) return ERROR_STATUS_NOT_STARTED;
    PendingPosts_SetTaking(true);
    Runner_InitSubsystems();
    const bool started = Runner_Startup();
    // Asked to end during the start-up: a normal end, not a failure.
    const bool failed = (!started || Run_State().start_refused) && !EndRequested();
    if (failed) {
        const LoadError& error = GameData_Error();
        // A box has said it there already.
        if (error.failed && !error.shown) std::fprintf(stderr, "%s\n", LoadError_Text(error).c_str());
        else if (!error.failed) std::fprintf(stderr, "Failed to start the game\n");
    }
    RunState& run = Run_State();
    while (run.running && !EndRequested()) {
        if (Runner_Hooks().before_frame) Runner_Hooks().before_frame();
        Run_Frame();
        // Every frame reads the window: a frame that runs late has no wait
        // of its own to pump in, and would never see a key or a close.
        if (Runner_Hooks().process_messages) Runner_Hooks().process_messages();
    }
    run.running = false;
    // The game's end events run whole, the watchdog bounding them.
    Code_SetGameEnding(true);
    if (started) Run_EndGame();
    Runner_Shutdown();
    Runner_FreeAll();
    Run_ResetState();
    Header_ResetSettings();
    return failed ? ERROR_STATUS_NOT_STARTED : Error_EndStatus();
}

bool Runner_GameLoaded() { return g_game_loaded; }
