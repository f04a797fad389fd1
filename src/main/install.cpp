#include "main/install.h"
#include "main/install_parts.h"
#include "draw/sprites/instance_skeleton.h"

#include "main/crash_report.h"
#include "main/index_audit.h"
#include "main/splash.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "audio/audio_services.h"
#include "audio/audio_setup.h"
#include "audio/builtins_audio.h"
#include "audio/legacy_sound.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "audio/mixer/sound_hardware.h"
#include "core/system/code_stop.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/system/thread.h"
#include "core/system/timing.h"
#include "data/async_results.h"
#include "data/buffer_table.h"
#include "data/data_state.h"
#include "data/ds/builtins_ds.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_tables.h"
#include "data/file_handles.h"
#include "data/file_system.h"
#include "data/ini_file.h"
#include "data/json.h"
#include "data/options_ini.h"
#include "draw/builtins/actions_particle.h"
#include "data/save_area.h"
#include "draw/sprites/background.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/builtins/builtins_shader.h"
#include "draw/builtins/builtins_text.h"
#include "draw/builtins/builtins_particle.h"
#include "draw/assets/data_chunks.h"
#include "draw/particles/effects.h"
#include "draw/text/font.h"
#include "draw/text/text.h"
#include "draw/gui/gui_space.h"
#include "draw/sprites/web_image.h"
#include "draw/particles/particle_system.h"
#include "draw/assets/runner_images.h"
#include "draw/sprites/sprite.h"
#include "draw/gui/virtual_buttons_draw.h"
#include "gfx/frame/debug_overlay.h"
#include "gfx/pipeline/vertex_format.h"
#include "gfx/device/device.h"
#include "gfx/textures/embedded_image.h"
#include "gfx/frame/display.h"
#include "gfx/frame/frame.h"
#include "gfx/shapes/primitive.h"
#include "gfx/pipeline/shader.h"
#include "gfx/startup/startup.h"
#include "draw/builtins/pixel_builtins.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/frame/window_map.h"
#include "input/desktop_dialogs.h"
#include "input/gamepad.h"
#include "input/gamepad_builtins.h"
#include "input/input_events.h"
#include "input/input_setup.h"
#include "input/input_state.h"
#include "input/interaction_services.h"
#include "input/virtual_buttons.h"
#include "lang/runtime/interpreter_ops.h"
#include "lang/library/json_object.h"
#include "lang/runtime/object_runtime.h"
#include "net/debug/link.h"
#include "net/http_client.h"
#include "net/socket_table.h"
#include "os/desktop/headless.h"
#include "os/desktop/message_box.h"
#include "os/desktop/window.h"
#include "os/system/termination.h"
#include "physics/physics.h"
#include "platform/builtins/builtins_misc.h"
#include "platform/builtins/builtins_platform.h"
#include "platform/builtins/builtins_unsupported.h"
#include "platform/services/callback_queue.h"
#include "platform/services/iap_store.h"
#include "platform/extensions/extensions.h"
#include "platform/extensions/external_functions.h"
#include "platform/builtins/platform_state.h"
#include "platform/steam/builtins_steam.h"
#include "platform/steam/steam_glue.h"
#include "platform/services/usage_report.h"
#include "room/builtins/builtins_camera.h"
#include "room/builtins/builtins_layer.h"
#include "room/builtins/builtins_tile.h"
#include "room/builtins/room_variables.h"
#include "room/saving/room_save_game.h"
#include "room/scene/camera.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room_draw.h"
#include "room/scene/room_switch.h"
#include "room/scene/room_table.h"
#include "room/scene/sprite_collision.h"
#include "runner/base/async_requests.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/base/command_line.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"
#include "runner/motion/motion_grid.h"
#include "runner/instances/object.h"
#include "room/builtins/builtins_room_assets.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/paths/path.h"
#include "draw/builtins/actions_draw.h"
#include "runner/builtins/actions.h"
#include "runner/builtins/builtins_assets.h"
#include "runner/base/runner_hooks.h"
#include "runner/events/timeline.h"
#include "runner/variables/variables_runner.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/builtins_math.h"
#include "script/builtins/callstack.h"
#include "script/builtins/constants.h"
#include "script/code/script.h"
#include "script/code/script_object.h"

namespace {

constexpr int32_t kSystemEvent = 75;  // the Other event of system notices

bool SecondGeneration() { return Header_Settings().second_generation; }

void RegisterResources()
{
    Resource_RegisterDrawAssets(Header_Settings().generation, SecondGeneration());
    Resource_RegisterRunnerAssets(SecondGeneration());
    Room_RegisterResourceBuiltins(SecondGeneration());
}
void RegisterGraphics()
{
    Graphics_RegisterFunctions();
    Text_InstallBuiltins();  // fills the text rows the graphics group left as placeholders
    Layer_RegisterFunctions();  // with the tilemap and tile ones
    Tile_InstallBuiltins();     // the legacy tile rows the graphics group left as placeholders
}
void RegisterActions()
{
    Action_RegisterBuiltins();
    DrawActions_Install();  // fills the group's drawing rows
}
void RegisterInteraction() { Interaction_RegisterFunctions(!SecondGeneration()); }
void Register3D()
{
    Graphics3D_RegisterFunctions(SecondGeneration());
    Vertex_RegisterFunctions();
}
void RegisterParticles()
{
    Particle_RegisterFunctions(SecondGeneration());
    ParticleActions_Install();  // fills the action group's particle rows
}
// The Steam glue starts after the shader and vertex-format families; push
// notifications register before the platform family is announced, the
// store-app names right after it.
void RegisterShadersAndPush()
{
    Shader_RegisterFunctions();
    InitSteamFunctions();
    InitPushFunctions();
}
void RegisterPlatform()
{
    InitVanduFunctions();
    InitWin8Functions();
}
void RegisterDataStructures()
{
    DS_RegisterBuiltins();
    Json_RegisterBuiltins();  // the maps' text form
}

// The order of the pre-pass; groups without a registrar are still announced.
const BuiltinGroup kGroups[] = {
    {"HighScore..", Install_HighscoreLoad},
    {"Game..", Instance_RegisterBuiltins},
    {"Math..", Math_RegisterBuiltins},
    {"Graphic..", RegisterGraphics},
    {"Action..", RegisterActions},
    {"File..", Function_File_Init},
    {"Resource..", RegisterResources},
    {"Interaction..", RegisterInteraction},
    {"3D..", Register3D},
    {"Particle..", RegisterParticles},
    {"Misc..", Misc_RegisterBuiltins},
    {"DS..", RegisterDataStructures},
    {"Sound..", Audio_RegisterBuiltins},
    {"Physics..", InitPhysicsFunctions},
    {"Gamepad..", Gamepad_RegisterFunctions},
    {"Buffers..", Buffer_RegisterBuiltins},
    {"Networking..", InitNetworkingFunctions},
    {"Shaders..", RegisterShadersAndPush},
    {"Vandu..", RegisterPlatform},  // also the script runtime's entry points
};

bool g_window_open = false;

// The particle systems leave the room first, then every virtual button goes.
void RoomEndCleanup()
{
    Particle_RoomEnd();
    IO_ClearVirtualButtons();
}

// A closed window or a request to end the process: waits that watch the
// quit flag (the debugger's pause) end with it.
void PumpMessages()
{
    if (!Graphics_PumpEvents() || OS_TerminationRequested()) {
        RunState& run = Run_State();
        run.running = false;
        run.quit_received = true;
    }
}

// A long built-in holds the message pump: the window's close is looked for
// meanwhile, on the thread that reads the window.
void LookAtWindow()
{
    if (Thread_IsMainThread()) OS_WindowLookForClose();
}

void OutOfMemoryNotice(const char* text, const char* caption)
{
    if (!Runner_Settings().headless && !Runner_Settings().no_errors) DesktopDialogs_ErrorBox(caption, text, false);
}

DialogAnswer ShowErrorDialog(const char* text, bool can_continue)
{
    if (Runner_Settings().headless) return DialogAnswer::NotShown;  // nobody to answer a modal box
    switch (DesktopDialogs_ErrorBox("Code Error", text, can_continue)) {
    case MessageBoxChoice::Abort: return DialogAnswer::Abort;
    case MessageBoxChoice::Ignore: return DialogAnswer::Ignore;
    default: return DialogAnswer::NotShown;
    }
}

// Constants and built-in variables need every family in place first.
void InitSubsystems()
{
    EmbeddedImage_Register(kRunnerImageTable, kRunnerImageTableSize);
    GR_Window_InitViewPorts();
    File_InitTempDirectory();
    Install_ServicesAtInit();  // the finders before the constants
    Code_Constant_RegisterAll(!Header_Settings().no_external_builtins);
    Particle_FreeAll();
    Room_AddVariableFamilies();  // the runner's instance and global families too
    File_AddVariableFamily();
    Async_AddVariableFamily();
    Variable_BuiltIn_Init();
    Camera_RegisterFunctions();
}

bool ActiveCameraIs3D()
{
    const CCamera* camera = Camera_Manager().GetActiveCamera();
    return camera != nullptr && !camera->Is2D();
}

bool InitGraphics()
{
    const HeaderSettings& header = Header_Settings();
    const RunnerSettings& settings = Runner_Settings();
    GraphicsStartOptions options;
    if (header.window_width > 0) options.width = header.window_width;
    if (header.window_height > 0) options.height = header.window_height;
    options.info_flags = header.info_flags;
    options.headless = settings.headless;
    options.manual_clears = settings.intel;
    options.vanilla = settings.vanilla_gfx;
    options.alternate_sync = settings.manual_vsync;
    options.resizable = (header.info_flags & 0x40) != 0;
    options.show_cursor = (header.info_flags & 0x20) != 0;
    options.caption = !header.display_name.empty() ? header.display_name : header.game_name;
    LogConsole->Output("GR_D3D_Init()\n");
    std::string error;
    if (!Graphics_Start(options, &error)) {
        std::fprintf(stderr, "Could not start the graphics: %s\n", error.c_str());
        return false;
    }
    g_window_open = true;
    // Headless: the built-ins that need pixels start the real device first.
    if (Graphics_IsDeferred()) PixelBuiltins_Install();
    // A graphics reset (the headless fallback to the fake device) clears the
    // drawing seams, so they are set once the device is up.
    Install_WindowAfterGraphics();
    Install_WindowAfterHeader();
    GR_Texture_SetCameraIs3D(ActiveCameraIs3D);
    MemoryManager_SetOutOfMemoryNotice(OutOfMemoryNotice);
    Code_SetWindowLook(LookAtWindow);
    return true;
}

// The options' display-mode switch: read with the chunks, so applied once
// the window and the options both exist.
void ApplyDisplayMode()
{
    const GameOptions& options = Options();
    if (!options.Flag(option_bit::kSwitchDisplayMode) || Runner_Settings().headless) return;
    const DisplayModeRequest mode = Option_DisplayMode(options);
    const bool set = Display_SetAll(mode.width, mode.height, mode.frequency, mode.bits);
    DebugConsole->Output("Display mode %dx%d %dHz %d bits: %s\n", mode.width, mode.height, mode.frequency, mode.bits,
                       set ? "set" : "refused");
}

// The asset kinds of the resource object, in its order.
template <auto Count, auto Exists, auto Name>
ResourceKind AssetNames()
{
    ResourceKind kind;
    kind.count = [] { return int32_t(Count()); };
    kind.name = [](int32_t i) -> const char* { return Exists(i) ? Name(i) : nullptr; };
    return kind;
}

const char* ShaderName(int index) { return Shader_Get(index)->name; }

void CreateResourceObject()
{
    const ResourceKind kinds[] = {
        AssetNames<Object_Count, Object_Exists, Object_GetName>(),
        AssetNames<Sprite_Count, Sprite_Exists, Sprite_GetName>(),
        AssetNames<Sound_Count, Sound_Exists, Sound_GetName>(),
        AssetNames<Audio_AssetCount, Audio_Exists, Audio_GetName>(),
        AssetNames<Background_Count, Background_Exists, Background_GetName>(),
        AssetNames<Path_Count, Path_Exists, Path_GetName>(),
        AssetNames<Font_Count, Font_Exists, Font_GetName>(),
        AssetNames<TimeLine_Number, TimeLine_Exists, TimeLine_GetName>(),
        AssetNames<Script_GetCount, Script_Exists, Script_GetName>(),
        AssetNames<Room_Count, Room_Exists, Room_GetName>(),
        AssetNames<Shader_Count, Shader_Exists, ShaderName>(),
    };
    JS_CreateResourceObject(kinds, int(std::size(kinds)));
}

// Once every chunk is read: the compiled game's built-in references resolve
// by name, the resource object is made, and the images' textures are made.
void AfterChunks(const GameDataDescriptor* descriptor)
{
    if (descriptor != nullptr) Builtin_ResolveRefs(descriptor->builtin_refs);
    if (ObjectRuntime_IsOn()) CreateResourceObject();
    // Kept as the run treats them (an instance of no object is left out, a
    // sprite that is none is not drawn), said once each.
    for (const std::string& line : Index_Audit().dangling) DebugConsole->Output("%s\n", line.c_str());
    Install_OptionsAfterChunks();
    if (!g_window_open) return;
    ApplyDisplayMode();
    LogConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    LogConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    LogConsole->Output("Font_InitTextures()\n");
    Font_InitTextures();
}

// The header said whether instances and scopes are script objects.
void BeforeChunks(const GameDataDescriptor*)
{
    ObjectRuntime_SetOn(Header_Settings().object_runtime);
    Install_WindowAfterHeader();
}

// A pad arriving or leaving reaches the game as the system event.
void PostGamepadEvent(const char* event_type, int32_t pad_index)
{
    const DsIndex map = DS_Map_Create();
    DS_Map_AddString(map, "event_type", event_type);
    DS_Map_AddReal(map, "pad_index", pad_index);
    Async_PostEvent(map, kSystemEvent);
}

// The platform step, and a requested change of game stops this one.
void PlatformUpdate()
{
    Vandu_Update();
    if (Platform_PendingGameChange().set) Run_State().game_change_pending = true;
}

bool PrepareSound()
{
    Audio_Start();
    return true;
}

// What the built-in variables read from the layers above the runner.
int32_t BackgroundWidth(int32_t index)
{
    const CBackground* background = Background_Get(index);
    return background != nullptr ? background->GetWidth() : 0;
}
int32_t BackgroundHeight(int32_t index)
{
    const CBackground* background = Background_Get(index);
    return background != nullptr ? background->GetHeight() : 0;
}

void InstallVariableServices()
{
    RunnerVariableServices& services = RunnerVariable_Services();
    services.application_surface = [] { return int32_t(Surface_GetApplicationSurface()); };
    services.view_current = [] { return RoomDraw_State().view_current; };
    services.background_width = BackgroundWidth;
    services.background_height = BackgroundHeight;
    services.physics_get = Physics_GetVariable;
    services.physics_set = Physics_SetVariable;
}

// Rooms' physics worlds, bodies of physics objects' instances, the step.
void InstallPhysics()
{
    RunnerHooks& hooks = Runner_Hooks();
    hooks.physics_step = PhysicsWorldUpdate;
    hooks.physics_create_fixture = Physics_CreateInstanceFixture;
    hooks.physics_destroy_body = Physics_DestroyInstanceBody;
    hooks.physics_world_make = Physics_MakeWorld;
    hooks.physics_world_copy = Physics_CopyWorld;
    hooks.physics_world_destroy = Physics_DestroyRoomWorld;
}

// The sound engine's events carry a new map of their fields (and a buffer).
void PostAudioEvent(int event, const AudioMapField* fields, int count, int buffer)
{
    const AudioServices& services = Audio_Services();
    const int map = services.create_map != nullptr ? services.create_map(fields, count) : -1;
    if (map < 0) return;
    if (buffer != -1)
        Async_PostEventWithBuffer(map, buffer, event);
    else
        Async_PostEvent(map, event);
}

double CurrentRoomSpeed()
{
    const RunRoom* room = Run_State().room;
    return room != nullptr ? double(room->speed) : 0.0;
}

void InstallAudioServices()
{
    AudioServices& services = Audio_Services();
    services.post_event = PostAudioEvent;
    services.room_speed = CurrentRoomSpeed;
}

void StartFrame() { Start_Frame(); }
void EndFrame(bool present)
{
    GR_D3D_SetPacingRate(Run_State().target_fps);
    End_Frame(present);
}

// The shutdown's steps above the runner (Runner_FreeAll calls them in its
// order). What the data file's chunks made goes with the game (its textures
// while the device is there), also when the start-up was cut short before
// the game began: the tables do not outlive the process's end.
void EndServices()
{
    // Without a game there is no save area: a player file would land in
    // (or be deleted from) whatever folder the program was started in.
    if (Runner_GameLoaded()) Vandu_Shutdown();
    Network_Shutdown();  // long before the buffers: nothing may arrive meanwhile
    Steam_Shutdown();
    Install_HighscoreSave();
}

void FreeGraphicsAssets()
{
    Particle_Shutdown();
    Sprite_Shutdown();
    VertexFormat_FreeAll();
    // A run that read no game has no frame rates.
    if (Runner_GameLoaded()) Display_LogFPSSummary();
    Background_Shutdown();
    DataChunks_ForgetPages();
    GR_Texture_FreeAll();
}

void FreeFonts()
{
    Font_Shutdown();
    Text_Shutdown();
}

void CloseFiles()
{
    File_Shutdown();
    Ini_Close();  // an ini left open is written as ini_close writes it
    File_PlatformShutdown();
}

void FreeSubsystems()
{
    // A start-up that failed before the sound preparation made no hardware.
    if (SoundHardware* hardware = SoundHardware_Get()) hardware->Quit();
    Audio_FreeUnstartedSounds();
    MemoryManager_SetOutOfMemoryNotice(nullptr);
    Code_SetWindowLook(nullptr);
    Physics_Reset();  // the fixture records
    // A run without a window (headless, or the data file's check) read
    // shaders into a table of its own all the same.
    if (g_window_open) Graphics_Stop();
    else Shader_Reset();
    g_window_open = false;
    // The next game of this process (a change of game) sizes its own
    // application surface, as the first game did.
    AppSurface_ResetSettings();
    RoomDraw_Reset();
    Buffer_FreeAll();
    Extension_Reset();
    DLL_ResizeTable(0);  // the records go; loaded libraries stay until the process ends
}

// Sources of asynchronous results polled at the start of each frame's
// asynchronous pass.
// Order: purchases, push, queued script calls, HTTP.
void PollAsyncSources()
{
    IAP_Update();
    Push_Update();
    Vandu_ProcessCallbackQueue();
    Http_Poll();
}

}  // namespace

const BuiltinGroup* Runner_BuiltinGroups(size_t* count)
{
    *count = sizeof kGroups / sizeof kGroups[0];
    return kGroups;
}

void Runner_RegisterAllBuiltins()
{
    for (const BuiltinGroup& group : kGroups) {
        LogConsole->Output("%s", group.label);
        if (group.register_group) group.register_group();
    }
    LogConsole->Output("Fini\n");
}

// Paths and motion grids draw through the primitive layer and copy into ds
// grids, both of which live above the runner.
void InstallPathAndGridServices()
{
    PathDrawing drawing;
    drawing.begin_line_strip = [] { return GR_Draw_PrimitiveBegin(PT_LINESTRIP, -1); };
    drawing.vertex = GR_Draw_Vertex;
    drawing.end = GR_Draw_PrimitiveEnd;
    static_assert(PATH_STRIP_VERTICES == kPrimitiveMaxVertices, "a path hands the strip what it keeps");
    Path_SetDrawing(drawing);
    GridServices grid;
    grid.fill_rectangle = [](float x1, float y1, float x2, float y2, uint32_t colour) {
        GR_Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
    };
    grid.ds_grid_size = [](int32_t handle, int32_t* width, int32_t* height) {
        CDS_Grid* g = DS_Grid_Get(handle);
        if (g == nullptr) return false;
        *width = g->Width();
        *height = g->Height();
        return true;
    };
    grid.ds_grid_set = [](int32_t handle, int32_t x, int32_t y, double value) {
        CDS_Grid* g = DS_Grid_Get(handle);
        if (g == nullptr) return;
        const RValue v = RValue_MakeReal(value);
        g->SetCell(x, y, &v);
    };
    Grid_SetServices(grid);
}

void Runner_InstallTermination()
{
    OS_TerminationInstall(kRunnerWatchdogMs);
}

void Runner_BeginProcess(const char* argv0)
{
    MemoryManager_Init();
    constexpr int kMajor = 1, kMinor = 0, kBuild = 0, kRevision = 0;
    std::printf("Vandu Games Runner v%d.%d(%d)[r%d]\n", kMajor, kMinor, kBuild, kRevision);
    std::fflush(stdout);  // seen at once, also when the output is a pipe
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    Runner_Settings().exe_path = self.string();
}

void Runner_InstallAll()
{
    // A headless run answers its displays, input, pads and sound without
    // SDL, which it loads only if it comes to need pixels.
    OS_SetHeadless(Runner_Settings().headless);
    // Nobody watches a headless run: a crash prints where the game was.
    if (Console_Settings().headless) CrashReport_Install();
    InstallPathAndGridServices();
    Install_ActionServices();
    Install_InteractionServices();
    OptionsIni_Install();
    Room_InstallServices();
    SavedGame_Install();
    SpriteCollision_Install();
    RoomDraw_InstallHooks();
    Draw_RegisterChunkReaders();
    WebImage_SetFetcher(Http_ScriptGet);
    Shader_RegisterChunkReader();
    Audio_Install();
    InstallAudioServices();
    Platform_Install();
    Runner_Hooks().platform_update = PlatformUpdate;
    Input_Install(PumpMessages);
    Timing_SetMessagePump(PumpMessages);
    File_SetMessagePump(PumpMessages);  // execute_program waits with the window alive
    Gamepad_Hooks().post_system_event = PostGamepadEvent;
    // The data services chain their poller behind this one.
    Runner_Hooks().async_pollers = PollAsyncSources;
    Async_InstallDataServices();
    ScriptObjects_Install();
    JS_SetJsonWriteValue(Json_WriteValue);
    JS_InstallInterpreter();
    InstallVariableServices();
    InstallPhysics();
    Install_Window();
    Install_Gestures();
    Install_Services();
    Debug_InstallHooks();

    GameDataHooks& data = GameData_Hooks();
    data.init_builtins = Runner_RegisterAllBuiltins;
    data.before_chunks = BeforeChunks;
    data.after_chunks = AfterChunks;
    data.end_readers = Audio_EndStreams;
    data.platform_hook = LoadSave_PlatformHook;

    RunnerHooks& hooks = Runner_Hooks();
    hooks.init_subsystems = InitSubsystems;
    hooks.splash = Runner_Splash;
    hooks.startup_frame = StartFrame;
    hooks.init_graphics = InitGraphics;
    hooks.io_start = Input_Start;
    hooks.process_messages = PumpMessages;
    hooks.prepare_sound = PrepareSound;
    hooks.io_end = Input_End;
    hooks.end_services = EndServices;
    hooks.free_graphics_assets = FreeGraphicsAssets;
    hooks.free_fonts = FreeFonts;
    hooks.close_files = CloseFiles;
    hooks.free_subsystems = FreeSubsystems;
    hooks.error_dialog = ShowErrorDialog;
    hooks.before_frame = IO_CopyTouchSlots;
    hooks.post_gamepads_discovered = Gamepad_PostDiscoveredEvents;
    hooks.particles_update = ParticleSystem_UpdateAll;
    hooks.skeleton_free = InstanceSkeleton_Free;
    hooks.skeleton_copy = InstanceSkeleton_CopyInstance;
    hooks.handle_timelines = Event_HandleTimelines;
    hooks.timeline_prepare = TimeLine_Prepare;
    hooks.network_update = Network_Update;
    hooks.steam_update = Steam_Update;
    hooks.particle_textures = Particle_CreateTextures;
    hooks.save_area_path = [](const char* name) {
        const std::string path = LoadSave_ResolveSavePath(name);
        if (!path.empty()) File_CreateDirectoriesFor(path.c_str());
        return path;
    };
    Layer_ParticleHooks().draw_system = Particle_DrawSystem;
    hooks.room_effects_clear = Effect_Clear;
    hooks.room_end_cleanup = RoomEndCleanup;
    hooks.draw_virtual_buttons = IO_DrawVirtualButtons;
    hooks.usage_report = UsageReport;
    if (hooks.start_frame == nullptr) hooks.start_frame = StartFrame;
    if (hooks.end_frame == nullptr) hooks.end_frame = EndFrame;
}

bool Runner_CheckRestart()
{
    if (OS_TerminationRequested()) return false;  // no next game when the process is to end
    PendingGameChange& change = Platform_PendingGameChange();
    const RunnerSettings& settings = Runner_Settings();
    // The next pass's options, handed over as tokens: a path may hold any
    // character and any length.
    std::vector<std::string> tokens;
    std::string save_folder;
    const bool launched = change.set;
    const bool returns = launched && !change.exit_game.empty();
    const bool headless = Console_Settings().headless;
    if (launched) {
        tokens = {"-game", change.game_file};
        if (!change.exit_game.empty()) {
            tokens.insert(tokens.end(), {"-exit", change.exit_game});
            ErrorConsole->Output("-game \"%s\" -exit \"%s\"\n", change.game_file.c_str(), change.exit_game.c_str());
        }
        save_folder = change.save_folder;
    } else if (!settings.exit_game.empty()) {
        // Back to the launcher: its save area and name are computed anew.
        tokens = {"-game", settings.exit_game};
    } else {
        return false;
    }

    const std::string exe = settings.exe_path;
    const std::string first_game = Platform_FirstGameFile();
    // A headless process stays headless: no window appears for the next game.
    if (headless) tokens.push_back("-headless");
    // So do the command line's traces (a game's options.ini may still turn
    // its script trace off or on), and -noerrors: an unattended run never
    // waits on a box the next game's refusal or error would show.
    if (settings.trace_given) tokens.push_back("-trace");
    if (settings.network_debug) tokens.push_back("-networkdebug");
    if (settings.no_errors) tokens.push_back("-noerrors");
    // The log files the command line named are the process's: the next game
    // writes on in them.
    const ConsoleSettings logs = Console_Settings();
    Runner_ResetSettings();
    Runner_Settings().exe_path = exe;
    Runner_ParseTokens(tokens);
    ConsoleSettings& console = Console_Settings();
    console.output_file = logs.output_file;
    console.output_on = logs.output_on;
    console.debug_output_file = logs.debug_output_file;
    console.debug_output_on = logs.debug_output_on;
    Data_ResetAll();
    Run_ResetAll();
    Runner_InstallAll();
    Platform_Reset();
    IAP_Reset();
    Platform_NoteGameFile(first_game);
    // Every pass after the first is a restart, the return to the launcher too.
    Platform_SetRestarted(true);
    // A launched game's fatal error ends it and returns here; the launcher
    // starts with its errors shown again.
    Error_Settings().gameToReturnTo = returns;
    Error_State().suppressed = false;
    // Already resolved inside the save area by kxg_player_run.
    if (!save_folder.empty()) LoadSave_SetSaveArea(save_folder.c_str());
    return true;
}

void Runner_ResetInstalled()
{
    if (g_window_open) Graphics_Stop();
    g_window_open = false;
    MemoryManager_SetOutOfMemoryNotice(nullptr);
    Code_SetWindowLook(nullptr);
    File_SetMessagePump(nullptr);
    Install_ResetServices();
    Input_Reset();
    RunnerVariable_Reset();
    Audio_Reset();
    Platform_Reset();
    IAP_Reset();
    Steam_Reset();
    SavedGame_Reset();
    Network_Reset();
    Http_Reset();
    Data_ResetAll();
    Font_Reset();
    DataChunks_Reset();
    Variable_ClearAccessorFamilies();
    ScriptObjects_Reset();
    JS_SetJsonWriteValue(nullptr);
    ObjectRuntime_SetOn(false);
}
