// The services family's wiring: the error report leaves fullscreen and
// clears held input, message boxes reach the user, the named constants find
// the draw, room, shader and sound assets, the game options apply once read,
// buffers reach surface pixels, the ds structures go with every pass, the
// collector finds what rooms and ds structures hold, and the audio debug
// display sets its overlay flags.
#include "main/install_parts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_services.h"
#include "audio/legacy_sound.h"
#include "audio/mixer/audio_debug.h"
#include "audio/sound.h"
#include "core/streams/byte_stream.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "data/buffer.h"
#include "data/ds/ds_tables.h"
#include "data/file_handles.h"
#include "data/ini_file.h"
#include "data/save_area.h"
#include "draw/sprites/background.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/text/font.h"
#include "draw/sprites/sprite.h"
#include "gfx/frame/device_setup.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/display.h"
#include "gfx/device/graphics_device.h"
#include "gfx/startup/startup.h"
#include "gfx/shapes/primitive.h"
#include "gfx/pipeline/shader.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "core/system/console.h"
#include "core/system/debug_timings.h"
#include "gfx/frame/debug_overlay.h"
#include "gfx/textures/texture_copy.h"
#include "gfx/frame/window_map.h"
#include "input/desktop_dialogs.h"
#include "input/gamepad_mapping.h"
#include "input/gesture.h"
#include "input/input_state.h"
#include "lang/gc/gc.h"
#include "net/debug/link.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room_switch.h"
#include "room/scene/room_table.h"
#include "runner/loop/collector_roots.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/datafile/game_options.h"
#include "runner/base/runner_hooks.h"
#include "runner/variables/variables_runner.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/vm/vm.h"

namespace {

void ShowMessage(const char* text, bool information)
{
    if (Runner_Settings().headless) {  // nobody to answer a modal box
        DebugConsole->Output("%s\n", text);
        return;
    }
    DesktopDialogs_Message(information ? "Information" : "Message", text, information);
}

// A box the runner shows for an error of its own (a load that failed, a
// stack overflow): -noerrors leaves the text on stderr, so an unattended run
// ends instead of waiting on a box nobody answers.
void ErrorMessageBox(const char* text)
{
    if (!Runner_Settings().no_errors) return Display_MessageBox(text);
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
}

int32_t FindSprite(const char* name) { return Sprite_Find(name); }
int32_t FindBackground(const char* name) { return Background_Find(name); }
int32_t FindFont(const char* name) { return Font_Find(name); }
int32_t FindShader(const char* name) { return Shader_FindByName(name); }
int32_t FindSound(const char* name) { return Audio_FindByName(name); }

bool SurfaceSize(int surface, int* width, int* height)
{
    if (!Surface_Exists(surface)) return false;
    *width = Surface_GetWidth(surface);
    *height = Surface_GetHeight(surface);
    return true;
}

CTexture* SurfaceTexture(int surface)
{
    return Surface_Exists(surface) ? GR_Texture_Get(Surface_GetTexture(surface)) : nullptr;
}

// Pixels travel as the device's colour words, four bytes each, rows top to bottom.
bool SurfaceRead(int surface, uint8_t* pixels, int width, int height)
{
    CTexture* texture = SurfaceTexture(surface);
    if (texture == nullptr) return false;
    GraphicsFlush();
    uint32_t* block = GR_Texture_ReadRect(texture, 0, 0, width, height);
    if (block == nullptr) return false;
    std::memcpy(pixels, block, size_t(width) * size_t(height) * 4);
    MM_FREE(block);
    return true;
}

void SurfaceWrite(int surface, const uint8_t* pixels, int width, int height)
{
    CTexture* texture = SurfaceTexture(surface);
    if (texture == nullptr) return;
    GraphicsFlush();
    // The bytes may sit at any offset of the buffer: copied to aligned words first.
    uint32_t* block = static_cast<uint32_t*>(MM_ALLOC(size_t(width) * size_t(height) * 4));
    std::memcpy(block, pixels, size_t(width) * size_t(height) * 4);
    GR_Texture_WriteRect(block, texture, 0, 0, width, height);
    MM_FREE(block);
}

// Byte streams read whole files from the save area, then the bundle.
void* ReadSaveFile(const char* name, int64_t* size)
{
    size_t bytes = 0;
    uint8_t* data = LoadSave_ReadSaveFile(name, &bytes);
    *size = int64_t(bytes);
    return data;
}
void* ReadBundleFile(const char* name, int64_t* size)
{
    size_t bytes = 0;
    uint8_t* data = LoadSave_ReadBundleFile(name, &bytes);
    *size = int64_t(bytes);
    return data;
}

// Gamepad mapping files: the save area first, then the bundle.
bool ReadMappingFile(const char* name, std::string* contents)
{
    size_t bytes = 0;
    uint8_t* data = LoadSave_ReadSaveFile(name, &bytes, GAMEPAD_MAPPING_MAX_FILE_BYTES);
    if (data == nullptr) data = LoadSave_ReadBundleFile(name, &bytes, GAMEPAD_MAPPING_MAX_FILE_BYTES);
    if (data == nullptr) return false;
    contents->assign(reinterpret_cast<const char*>(data), bytes);
    MM_FREE(data);
    return true;
}

// audio_debug and audio_sync_group_debug set the overlay byte (16, 32 or 0).
void SetDebugOverlay(int mode) { Runner_Settings().debug_flags = uint32_t(mode); }

// The overlay's pointer: device 0 in room units (view 0's port when views
// show it), clicked when button 1 was released in the last step.
bool OverlayPointer(float* x, float* y)
{
    const GraphicsDevice& gd = GR_Graphics();
    const RunRoom* room = Run_State().room;
    float w = 640.0f, h = 480.0f;
    if (room != nullptr) {
        w = float(room->width);
        h = float(room->height);
        if (room->views_enabled && room->views[0].visible) {
            w = float(room->views[0].port_width);
            h = float(room->views[0].port_height);
        }
    }
    const float bw = gd.backbuffer_width > 0 ? float(gd.backbuffer_width) : 1.0f;
    const float bh = gd.backbuffer_height > 0 ? float(gd.backbuffer_height) : 1.0f;
    *x = w * float(IO_GetRawMouseX(0)) / bw;
    *y = h * float(IO_GetRawMouseY(0)) / bh;
    return IO_MouseButtonReleased(1, 0) != 0;
}

bool OverlayGameInfo(const char** name, int* major, int* minor)
{
    const HeaderSettings& header = Header_Settings();
    if (header.game_name.empty()) return false;
    *name = header.game_name.c_str();
    *major = Options().version_major;
    *minor = Options().version_minor;
    return true;
}

// Bits 2, 4, 8 and 16 for each multisample level the device offers.
// The levels the real device offers: a headless run's starts first.
int32_t DisplayAa()
{
    Graphics_StartDeferred();
    return int32_t(GR_Graphics().multisample_mask & 0x1Eu);
}

// Queued gesture events own maps: they go before the tables do.
void FreeDataStructures()
{
    Gesture_Free();
    DS_DestroyAll();
}

}  // namespace

void Install_Services()
{
    Display_SetMessageHandler(ShowMessage);

    BufferGraphicsHooks buffers = Buffer_GraphicsHooks();
    buffers.surface_exists = Surface_Exists;
    buffers.surface_size = SurfaceSize;
    buffers.surface_read = SurfaceRead;
    buffers.surface_write = SurfaceWrite;
    Buffer_SetGraphicsHooks(buffers);
    Vertex_InstallBufferHooks(true);

    StreamFileSource files;
    files.readSaveFile = ReadSaveFile;
    files.readBundleFile = ReadBundleFile;
    Stream_SetFileSource(files);

    GamepadMapping_SetFileReader(ReadMappingFile);
    Audio_Services().set_debug_overlay = SetDebugOverlay;
    RunnerVariable_Services().display_aa = DisplayAa;
    RunnerVariable_Services().fps_real = DebugTimings_RealFps;
    DebugOverlayHooks& overlay = DebugOverlay_Hooks();
    overlay.get_flags = [] { return Runner_Settings().debug_flags; };
    overlay.set_flags = [](uint32_t flags) { Runner_Settings().debug_flags = flags; };
    overlay.pointer = OverlayPointer;
    overlay.game_info = OverlayGameInfo;
    overlay.object_marker = Object_AnyMarked;
    overlay.audio_display = AudioDebug_Draw;
    DebugOverlay_Init(kBuiltinFontBoxes, kBuiltinFontFirst, kBuiltinFontLast);
    // The audio displays draw with the overlay's font.
    AudioDebugFont font;
    font.text_width = [](const char* text) { return DebugOverlay_TextWidth(text, -1); };
    font.line_height = DebugOverlay_LineHeight;
    font.print_outlined = [](float x, float y, uint32_t outline, uint32_t colour, const char* text) {
        DebugOverlay_PrintOutlined(x, y, outline, colour, "%s", text);
    };
    font.draw_rect = DebugOverlay_DrawRect;
    AudioDebug_SetFont(font);
    Runner_Hooks().free_data_structures = FreeDataStructures;
    GC_AddRootSource(Run_MarkCollectorRoots, nullptr);
    GC_AddRootSource(Room_MarkSavedStates, nullptr);
    GC_AddRootSource(Room_MarkPlaceholders, nullptr);
    GC_AddRootSource(DS_MarkCollectorRoots, nullptr);

    // A windowed stack overflow is told in a box before the process ends.
    VMHooks vm = VM_Hooks();
    vm.overflowBox = [](const char* text, const char* caption) {
        if (Runner_Settings().no_errors) std::fprintf(stderr, "%s %s\n", caption, text);
        else DesktopDialogs_Message(caption, text, false);
    };
    VM_SetHooks(vm);
}

void Install_ResetServices()
{
    DebugOverlay_Reset();
    DebugTimings_Reset();
    Display_SetMessageHandler(nullptr);
    Buffer_SetGraphicsHooks(BufferGraphicsHooks{});
    Stream_SetFileSource(StreamFileSource{});
    GC_RemoveRootSource(Run_MarkCollectorRoots, nullptr);
    GC_RemoveRootSource(Room_MarkSavedStates, nullptr);
    GC_RemoveRootSource(Room_MarkPlaceholders, nullptr);
    GC_RemoveRootSource(DS_MarkCollectorRoots, nullptr);
    VMHooks vm = VM_Hooks();
    vm.overflowBox = nullptr;
    VM_SetHooks(vm);
}

void Install_ServicesAtInit()
{
    // The runner has just set its own error services and script host.
    ErrorServices errors = Error_GetServices();
    errors.leaveFullscreen = GR_D3D_LeaveFullscreen;
    errors.clearInput = IO_Clear;
    errors.debuggerConnected = Debug_IsConnected;
    errors.debuggerHold = Debug_HoldOnError;
    errors.writeOpenFiles = [] {
        File_Shutdown();
        Ini_Close();
    };
    Error_SetServices(errors);

    ScriptHost host = Script_Host();
    host.messageBox = ErrorMessageBox;
    host.findAsset[static_cast<int>(AssetKind::Sprite)] = FindSprite;
    host.findAsset[static_cast<int>(AssetKind::Sound)] = FindSound;
    host.findAsset[static_cast<int>(AssetKind::LegacySound)] = Sound_Find;
    host.findAsset[static_cast<int>(AssetKind::Background)] = FindBackground;
    host.findAsset[static_cast<int>(AssetKind::Font)] = FindFont;
    host.findAsset[static_cast<int>(AssetKind::Room)] = Room_Find;
    host.findAsset[static_cast<int>(AssetKind::Shader)] = FindShader;
    host.findAsset[static_cast<int>(AssetKind::Script)] = Script_Find;
    Script_SetHost(host);
}

void Install_OptionsAfterChunks()
{
    const GameOptions& options = Options();
    if (options.chunk_read) GR_Window_SetColour(options.window_colour);
    if (options.draw_colour_given) GR_Draw_SetColour(options.draw_colour);
    GR_Window_SetAltEnterAllowed(options.Flag(option_bit::kAltEnterFullscreen));
    ErrorSettings& errors = Error_Settings();
    errors.errorsFatal = options.Flag(option_bit::kErrorsFatal);
    // -noerrors holds over the defaults the chunks were read with.
    errors.dialogEnabled = options.show_errors && !Runner_Settings().no_errors;
}
