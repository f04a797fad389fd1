// The end of a run frees what the data file's chunks made (sprites,
// backgrounds, fonts and sounds), whether the game ran or its start-up was
// cut short after the chunks were read, with a window or without one:
// nothing the load made outlives the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "audio/sound.h"
#include "core/memory/memory.h"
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
