// The end of a run frees what the data file's chunks made (sprites,
// backgrounds, fonts and sounds), whether the game ran or its start-up was
// cut short after the chunks were read, with a window or without one:
// nothing the load made outlives the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "../support/line_console.h"
#include "audio/sound.h"
#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "data/buffer_table.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_tables.h"
#include "data/file_handles.h"
#include "draw/particles/particle_system.h"
#include "draw/sprites/background.h"
#include "draw/sprites/sprite.h"
#include "draw/text/font.h"
#include "game_harness.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/texture.h"
#include "headless_start.h"
#include "main/game_check.h"
#include "main/install.h"
#include "gfx/pipeline/shader.h"
#include "manifest.h"
#include "os/system/termination.h"
#include "runner/instances/run_state.h"
#include "runner/loading/game_data.h"
#include "runner/loop/runner_main.h"
#include "room/scene/room_table.h"
#include "runner/instances/object.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"

namespace {

const char* kGameEndFreesManifest = R"({
  "header": {"name": "assets", "room_order": [0], "window": {"width": 32, "height": 32}},
  "options": {"flags": ["new_audio"]},
  "sounds": [{"name": "snd_music", "kind": 100, "file_name": "music.ogg"}],
  "sprites": [{"name": "spr_dot", "frames": ["dot.png"]}],
  "backgrounds": [{"name": "bg_dot", "image": "dot.png"}],
  "fonts": [{"name": "fnt_dot", "face": "none.ttf", "size": 1, "first": 65, "last": 65}],
  "shaders": [{"name": "sh_dot", "vertex": "dot.vsh", "fragment": "dot.fsh"}],
  "objects": [{"name": "obj_still"}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj_still", "x": 8, "y": 8}]}]
})";

FrameHook g_game_end_installed = nullptr;
int g_sprites_seen = 0, g_backgrounds_seen = 0, g_fonts_seen = 0, g_textures_seen = 0, g_sounds_seen = 0;

void SeeAssets()
{
    g_sprites_seen = Sprite_Count();
    g_backgrounds_seen = Background_Count();
    g_fonts_seen = Font_Count();
    g_textures_seen = GR_Texture_Count();
    g_sounds_seen = Audio_AssetCount();
}

void EndAtFirstFrame()
{
    if (g_game_end_installed != nullptr) g_game_end_installed();
    SeeAssets();
    Run_State().room_command = ROOM_COMMAND_END;
}

// The installed reader's end of the chunks, then a request to end: the
// start-up stops before the game begins.
void (*g_installed_after_chunks)(const GameDataDescriptor*) = nullptr;
void AfterChunksThenEnd(const GameDataDescriptor* descriptor)
{
    if (g_installed_after_chunks != nullptr) g_installed_after_chunks(descriptor);
    SeeAssets();
    OS_RequestTermination();
}

struct GameEndFrees : ::testing::Test {
    void SetUp() override
    {
        harness::ResetAll();
        dir = std::filesystem::temp_directory_path() / ("game_end_frees_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const uint8_t dot[4] = {0, 255, 0, 255};
        uint8_t* png = nullptr;
        size_t size = 0;
        ASSERT_TRUE(PNG_Encode(dot, 1, 1, &png, &size));
        std::ofstream(dir / "dot.png", std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
        // The font's page and glyph table, as the art generator leaves them.
        std::filesystem::create_directories(dir / "art" / "fonts");
        std::ofstream(dir / "art" / "fonts" / "fnt_dot.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png), std::streamsize(size));
        std::ofstream(dir / "art" / "fonts" / "fnt_dot.json")
            << R"({"glyphs": [{"char": "A", "x": 0, "y": 0, "w": 1, "h": 1, "shift": 1, "offset": 0}]})";
        MM_FREE(png);
        std::ofstream(dir / "dot.vsh") << "attribute vec3 in_Position;\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n";
        std::ofstream(dir / "dot.fsh") << "void main() { gl_FragColor = vec4(1.0); }\n";
        const std::vector<uint8_t> bytes = BuildDataFile(kGameEndFreesManifest, dir.string(), (dir / "art").string());
        std::ofstream(dir / "assets.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        g_sprites_seen = g_backgrounds_seen = g_fonts_seen = g_textures_seen = g_sounds_seen = -1;
    }
    void TearDown() override
    {
        OS_TerminationReset();
        Runner_ResetInstalled();
        harness::ResetAll();
        std::filesystem::remove_all(dir);
    }
    // Each asset the chunks make was there while the game had them (`why`),
    // and none is left after the end.
    static void ExpectSeenThenFreed(const char* why)
    {
        EXPECT_EQ(g_sprites_seen, 1) << why;
        EXPECT_EQ(g_backgrounds_seen, 1);
        EXPECT_EQ(g_fonts_seen, 1);
        EXPECT_EQ(g_sounds_seen, 1);
        EXPECT_GT(g_textures_seen, 0) << "the pages were read into textures";
        EXPECT_EQ(Sprite_Count(), 0);
        EXPECT_EQ(Background_Count(), 0);
        EXPECT_EQ(Font_Count(), 0);
        EXPECT_EQ(Audio_AssetCount(), 0);
        EXPECT_EQ(GR_Texture_Count(), 0) << "a run without a window frees its textures too";
    }
    std::filesystem::path dir;
};

TEST_F(GameEndFrees, AGameThatRanLeavesNoSpriteBackgroundOrFont)
{
    g_game_end_installed = StartHeadless(dir / "assets.win", EndAtFirstFrame);
    EXPECT_EQ(Runner_Main(), 0);
    ExpectSeenThenFreed("the game had its sprite while it ran");
}

// The end of a run frees in a fixed order: the data structures, the
// services, the built-ins, rooms, instances and objects, particles and
// sprites, then the frame-rate summary, backgrounds and textures, the
// scripts and built-in variables, fonts and text, the text table, open
// files, the data file, and last sound, graphics and buffers. Each probe
// says what is still held at one moment of it.
struct Held {
    DsIndex map = -1;
    int buffer = -1;
    int32_t file = -1;
    std::vector<std::pair<std::string, std::string>> probes;
    void (*installed[4])() = {};
    tagIConsole* error_console = nullptr;
} g_held;

std::string StillHeld()
{
    const std::pair<const char*, bool> items[] = {
        {"ds_map", DS_Map_Get(g_held.map) != nullptr},
        {"builtins", Builtin_Count() > 0},
        {"rooms", Room_Count() > 0},
        {"objects", Object_Count() > 0},
        {"particles", Particle_SystemCount() > 0},
        {"sprites", Sprite_Count() > 0},
        {"backgrounds", Background_Count() > 0},
        {"textures", GR_Texture_Count() > 0},
        {"builtin_variables", Variable_BuiltinCount() > 0},
        {"fonts", Font_Count() > 0},
        {"text_table", g_StringTable[0] != nullptr},
        {"file", File_TextEof(g_held.file).has_value()},
        {"game_data", GameData_State().file.bytes != nullptr},
        {"sounds", Audio_AssetCount() > 0},
        {"buffer", Buffer_Get(g_held.buffer) != nullptr},
    };
    std::string held;
    for (const auto& [name, there] : items)
        if (there) held += (held.empty() ? "" : " ") + std::string(name);
    return held;
}

template <int Hook>
void ProbeThenFree()
{
    static const char* const kNames[] = {"services", "fonts", "files", "last"};
    g_held.probes.emplace_back(kNames[Hook], StillHeld());
    if (g_held.installed[Hook] != nullptr) g_held.installed[Hook]();
}

// The frame-rate summary's heading is a probe too.
struct SummaryProbe : LineConsole {
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        if (std::string(format) == "minFPS, maxFPS, avgFPS\n") g_held.probes.emplace_back("summary", StillHeld());
    }
} g_summary_probe;

void MakeOneOfEachThenEnd()
{
    if (g_game_end_installed != nullptr) g_game_end_installed();
    g_held.map = DS_Map_Create();
    g_held.buffer = Buffer_Create(16, 1, 1);
    g_held.file = File_TextOpenFromString("closed with the files");
    Particle_SystemCreate(-1, false);
    g_StringTable[0] = Text_Copy("freed with the text table");
    g_held.error_console = ErrorConsole;
    ErrorConsole = &g_summary_probe;
    Run_State().room_command = ROOM_COMMAND_END;
}

TEST_F(GameEndFrees, TheEndFreesInItsOrder)
{
    g_held = Held();
    g_game_end_installed = StartHeadless(dir / "assets.win", MakeOneOfEachThenEnd);
    RunnerHooks& hooks = Runner_Hooks();
    void (**hook[4])() = {&hooks.end_services, &hooks.free_fonts, &hooks.close_files, &hooks.free_subsystems};
    void (*probe[4])() = {ProbeThenFree<0>, ProbeThenFree<1>, ProbeThenFree<2>, ProbeThenFree<3>};
    for (int i = 0; i < 4; ++i) {
        g_held.installed[i] = *hook[i];
        *hook[i] = probe[i];
    }
    EXPECT_EQ(Runner_Main(), 0);
    if (g_held.error_console != nullptr) ErrorConsole = g_held.error_console;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"services", "builtins rooms objects particles sprites backgrounds textures builtin_variables fonts text_table "
                     "file game_data sounds buffer"},
        {"summary", "backgrounds textures builtin_variables fonts text_table file game_data sounds buffer"},
        {"fonts", "fonts text_table file game_data sounds buffer"},
        {"files", "file game_data sounds buffer"},
        {"last", "sounds buffer"},
        {"after", ""},
    };
    g_held.probes.emplace_back("after", StillHeld());
    EXPECT_EQ(g_held.probes, expected);
}

TEST_F(GameEndFrees, AStartUpCutShortAfterTheChunksLeavesNoSpriteBackgroundOrFont)
{
    StartHeadless(dir / "assets.win", nullptr);
    g_installed_after_chunks = GameData_Hooks().after_chunks;
    GameData_Hooks().after_chunks = AfterChunksThenEnd;
    EXPECT_EQ(Runner_Main(), 0) << "asked to end: a normal end";
    EXPECT_FALSE(Run_State().running);
    ExpectSeenThenFreed("the chunks were read");
}

// The data file's check reads the file as a run without a window does: its
// texture pages and shaders go with it.
TEST_F(GameEndFrees, TheDataFileCheckLeavesNoTextureOrShader)
{
    const GameCheck check = Runner_CheckGameFile((dir / "assets.win").string());
    EXPECT_TRUE(check.loaded);
    EXPECT_EQ(Sprite_Count(), 0);
    EXPECT_EQ(GR_Texture_Count(), 0);
    EXPECT_EQ(Shader_Count(), 0);
}

}  // namespace
