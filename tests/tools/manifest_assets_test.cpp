// Manifests with included files, indexed asset lists, assets named by name
// and art drawn by the generator, built and read back by the runner's own
// readers on the recording graphics fake.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/memory/memory.h"
#include "draw/sprites/background.h"
#include "draw/builtins/builtins_shader.h"
#include "draw/assets/data_chunks.h"
#include "draw/text/font.h"
#include "draw/sprites/sprite.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/pipeline/shader.h"
#include "gfx/startup/startup.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "manifest.h"
#include "room/scene/room.h"
#include "room/scene/room_switch.h"
#include "room/scene/room_table.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/language.h"
#include "runner/instances/object.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"

namespace {

namespace fs = std::filesystem;

// RGBA colours as 0xRRGGBBAA.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu, kClear = 0x00000000u;

// The colour of a loaded texture's pixel as 0xRRGGBBAA (textures hold A, R, G, B words).
uint32_t Rgba(uint32_t argb) { return argb << 8 | argb >> 24; }

// Sprites, backgrounds, fonts, shaders, chunk readers and settings live in process-wide tables, so
// the fixture calls this both before and after each test. A table left out here would carry one
// test's assets into the next, where the counts and indices compared below would no longer hold.
void ResetData()
{
    Sprite_FreeAll();
    Background_FreeAll();
    Font_Init();
    Shader_Reset();
    DataChunks_Reset();
    Run_ResetAll();
    GameData_Reset();
    Header_ResetSettings();
    Option_Reset();
    Language_Reset();
}

// Each test writes art and manifests into a folder of its own, turns them into data file bytes
// with Build, hands those to the runner's readers with Load, and then looks at the global tables
// the readers filled. Tests of bad manifests stop after BuildError and load nothing.
struct ManifestAssets : ::testing::Test {
    fs::path dir, art;

    void SetUp() override
    {
        // The test's name and the process id keep tests that run at the same time in separate
        // processes out of each other's folders.
        dir = fs::path(testing::TempDir()) /
              (std::string("manifest_assets_") + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               std::to_string(getpid()));
        art = dir / "art";
        // A folder may be left from an earlier process that had the same id and ended before
        // TearDown.
        fs::remove_all(dir);
        // WritePNG opens its file without creating folders, so the ones under art must exist
        // before a test draws into them.
        for (const char* sub : {"sprites", "backgrounds", "sounds", "fonts"}) fs::create_directories(art / sub);
        ResetData();
        Graphics_ResetAll();
        // The backend has to be chosen before GR_D3D_Init starts the graphics, and after
        // Graphics_ResetAll, so that the reset cannot undo the choice.
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0, &error)) << error;
    }
    void TearDown() override
    {
        // Loaded assets are dropped while the graphics they were loaded on is still up; the device
        // goes next and the folder last.
        ResetData();
        GR_Shutdown();
        Graphics_ResetAll();
        fs::remove_all(dir);
    }

    void WriteText(const fs::path& path, const std::string& text)
    {
        // Lets a test name a file in a folder that does not exist yet, such as shaders/glow.vsh.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A w x h PNG whose pixel (x, y) has colour(x, y).
    template <typename Colour>
    void WritePNG(const fs::path& path, int w, int h, Colour colour)
    {
        // Rows run from the top with four bytes a pixel. Byte k is the colour shifted right by 24
        // - 8k, so kRed, 0xFF0000FF, is stored as FF 00 00 FF whatever the machine's byte order.
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k)
                    rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(k)] = uint8_t(colour(x, y) >> (24 - 8 * k));
        uint8_t* png = nullptr;
        size_t size = 0;
        // The encoder allocates the buffer, which is released with MM_FREE below. A failed ASSERT
        // here leaves only this helper: the test goes on and fails again where it misses the file.
        ASSERT_TRUE(PNG_Encode(rgba.data(), w, h, &png, &size));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
        MM_FREE(png);
    }
    void WriteSolidPNG(const fs::path& path, int w, int h, uint32_t rgba)
    {
        WritePNG(path, w, h, [&](int, int) { return rgba; });
    }
    // A RIFF WAVE file of `samples` 16-bit samples.
    static std::string Wave(uint16_t channels, uint32_t rate, uint32_t samples)
    {
        // `samples` counts the values of all channels together, so Wave(2, 44100, 10) holds five
        // stereo pairs.
        std::string b;
        // Both helpers append the number as it lies in memory, which matches the little-endian
        // order of RIFF on a little-endian machine.
        auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
        b += "RIFF";
        // The size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk with
        // its head and 8 for the head of the data chunk, 36 in all, plus two a sample. 300 samples
        // give 636.
        u32(36 + samples * 2);
        b += "WAVEfmt ";
        u32(16);
        // Format 1 is plain PCM.
        u16(1);
        u16(channels);
        u32(rate);
        // Bytes a second: 88200 for mono at 44100 Hz, 176400 for stereo. The next field is the
        // bytes of one sample across all channels, 2 or 4.
        u32(rate * 2 * channels);
        u16(uint16_t(2 * channels));
        u16(16);
        b += "data";
        u32(samples * 2);
        // The cast keeps the low 16 bits, so the ramp wraps: sample 210 is 65310 and sample 211 is
        // 85. As 311 is odd, no value repeats within the 300 samples used here, and a shifted or
        // shortened copy would not match.
        for (uint32_t i = 0; i < samples; ++i) u16(uint16_t(i * 311));
        return b;
    }

    std::vector<uint8_t> Build(const std::string& manifest, bool with_art = true)
    {
        // The manifest lies in `dir`, and the files it names by path (includes, shaders, images,
        // sounds) are written relative to the same folder. Art looked up by an entry's name comes
        // from `art` instead; an empty folder name means none was given.
        WriteText(dir / "manifest.json", manifest);
        return BuildDataFileFromManifest((dir / "manifest.json").string(), with_art ? art.string() : "");
    }
    // Gives the message of a build that fails. A manifest that builds after all returns "(built)",
    // which contains none of the expected messages, so the caller's check fails and shows it.
    // Exceptions that are not a std::runtime_error pass through to the test.
    std::string BuildError(const std::string& manifest, bool with_art = true)
    {
        try {
            Build(manifest, with_art);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(built)";
    }
    static void Load(const std::vector<uint8_t>& bytes)
    {
        // The services and chunk readers are registered before the load because LoadGameData
        // depends on them to take the chunks in. ResetData clears the chunk readers, so every load
        // registers them again.
        Room_InstallServices();
        Draw_RegisterChunkReaders();
        Shader_RegisterChunkReader();
        // The steps run in this order and stop at the first that fails, whose error is then
        // printed. The ASSERT returns from Load only, not from the test that called it.
        ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData())
            << LoadError_Text(GameData_Error());
    }
    // The colour at (x, y) of an entry's image on its loaded page.
    static uint32_t EntryPixel(const TexturePageEntry* e, int x, int y)
    {
        // The entry's source position is where its image was placed on the page, so x and y count
        // from the image's own corner and tests need not know the packing.
        const CTexture* t = GR_Texture_Get(e->texture);
        EXPECT_NE(t, nullptr);
        // EXPECT records the failure but goes on, so the null case must leave here. The value
        // returned is none of the four test colours, so the comparison fails as well.
        if (t == nullptr || t->pixels == nullptr) return 0xDEADBEEF;
        return Rgba(t->pixels[size_t(e->source_y + y) * size_t(t->width) + size_t(e->source_x + x)]);
    }
};

// Every field of the header the runner reads has its key, so a built game
// can carry any value of it (a Steam app id turns the Steam glue on; the
// trailer's identifier goes into the usage report).
TEST_F(ManifestAssets, EveryHeaderFieldTheRunnerReadsHasAKey)
{
    // Nearly every value differs from the others, so a field read from its neighbour's place shows
    // up. No art folder is given, as this manifest has no images.
    Load(Build(R"({"header": {"name": "keys", "file_name": "keys.win", "config": "Release", "display_name": "Keys",
        "version": [2, 1, 3, 4], "bytecode_version": 16, "debugging_disabled": true, "game_id": 77,
        "identifier": [1, 2, 3, 4], "usage_identifier": [5, 6, 7, 8], "instance_id_start": 100010,
        "tile_id_start": 10000020, "window": {"width": 320, "height": 200}, "info_flags": ["interpolate"],
        "value64": 81985529216486895, "feature_mask": 6, "steam_app_id": 480, "debugger_port": 6600,
        "frame_rate": 50, "usage_report": true, "trailer_identifier": [9, 10, 11, 12], "room_order": [0]},
        "rooms": [{"name": "room0"}]})",
               false));
    const HeaderSettings& h = Header_Settings();
    EXPECT_EQ(h.config_name, "Release");
    EXPECT_EQ(h.game_name, "keys");
    EXPECT_EQ(h.display_name, "Keys");
    // The first number of the version, 2, shows only as this flag; the other three are 1, 3 and 4,
    // which the next line folds into 100 + 30 + 4 = 134.
    EXPECT_TRUE(h.second_generation);
    EXPECT_EQ(h.minor * 100 + h.release * 10 + h.build, 134u);
    EXPECT_TRUE(h.debugging_disabled);
    EXPECT_EQ(h.game_id, 77);
    const uint32_t identifier[4] = {1, 2, 3, 4}, usage[4] = {5, 6, 7, 8}, trailer[4] = {9, 10, 11, 12};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(h.identifier[i], identifier[i]);
        EXPECT_EQ(h.usage_identifier[i], usage[i]);
        EXPECT_EQ(h.tail_identifier[i], trailer[i]);
    }
    EXPECT_EQ(h.tile_id_counter, 10000020u);
    EXPECT_EQ(h.window_width, 320);
    EXPECT_EQ(h.window_height, 200);
    // Only that the named flag sets some bit is checked, not which one.
    EXPECT_NE(h.info_flags, 0u);
    // The number needs 57 bits and is odd. Passed through a double, which holds 53, it would come
    // back as 81985529216486896.
    EXPECT_EQ(h.value64, 81985529216486895u);
    EXPECT_EQ(h.feature_mask, 6u);
    EXPECT_EQ(h.steam_app_id, 480u);
    EXPECT_EQ(h.debugger_port, 6600u);
    EXPECT_EQ(h.frame_rate, 50.0f);
    EXPECT_EQ(h.usage_report, 1u);
}

// Entries are placed by their "index", not by their position in a list, and names in the main
// manifest may refer to entries of included files.
TEST_F(ManifestAssets, IncludedListsArePlacedByIndexAndNamesResolve)
{
    // The list is out of order and leaves 1 and 2 free: spr_late stands first but must land in
    // slot 3.
    WriteText(dir / "sprites.json", R"({"sprites": [
        {"name": "spr_late", "index": 3, "size": [4, 4]},
        {"name": "spr_first", "index": 0, "size": [2, 2]}]})");
    WriteText(dir / "media.json", R"({"backgrounds": [{"name": "bg_sky", "index": 1, "size": [8, 4]}]})");
    WriteSolidPNG(art / "sprites/spr_late.png", 4, 4, kRed);
    WriteSolidPNG(art / "sprites/spr_first.png", 2, 2, kGreen);
    WriteSolidPNG(art / "backgrounds/bg_sky.png", 8, 4, kBlue);
    // A reference may be a name or a number: obj_a uses names for its sprite and mask, obj_b the
    // number 0, and the room does both for its backgrounds.
    Load(Build(R"({"include": ["sprites.json", "media.json"], "header": {"room_order": [0]},
        "objects": [{"name": "obj_a", "sprite": "spr_late", "mask": "spr_first"}, {"name": "obj_b", "sprite": 0}],
        "rooms": [{"name": "room0", "backgrounds": [{"visible": true, "background": "bg_sky"}, {"background": 0}],
                   "instances": [{"object": "obj_b"}]}]})"));

    ASSERT_EQ(Sprite_Find("spr_first"), 0);
    EXPECT_EQ(Sprite_Find("spr_late"), 3);
    // Indices that no entry takes load as slots that do not exist, rather than the later entries
    // moving down.
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_FALSE(Sprite_Exists(2));
    EXPECT_FALSE(Background_Exists(0));
    ASSERT_TRUE(Background_Exists(1));
    EXPECT_EQ(Background_Get(1)->GetWidth(), 8);

    // The name became the index 3 that spr_late asked for, not its position 0 in the included
    // list.
    EXPECT_EQ(Object_Get(0)->sprite, 3);
    EXPECT_EQ(Object_Get(0)->mask, 0);
    EXPECT_EQ(Object_Get(1)->sprite, 0);
    EXPECT_EQ(Room_Get(0)->backgrounds[0].background_index, 1);
    // A number is kept as given, even though slot 0 holds no background here.
    EXPECT_EQ(Room_Get(0)->backgrounds[1].background_index, 0);
}

// The strip, a second sprite and a background are packed together, so the pixel checks cover both
// the cutting of frames and their place on the page.
TEST_F(ManifestAssets, StripsSplitIntoFramesOnSharedPagesWithTheirMasks)
{
    // Three 6x4 frames: red, green, and blue with a clear left half.
    WritePNG(art / "sprites/spr_walk.png", 18, 4, [](int x, int) {
        // Columns 0 to 5 are red, 6 to 11 green, 12 to 14 clear and 15 to 17 blue. The clear part
        // becomes columns 0 to 2 of the third frame.
        return x < 6 ? kRed : x < 12 ? kGreen : x < 15 ? kClear : kBlue;
    });
    WriteSolidPNG(art / "sprites/spr_box.png", 5, 5, kGreen);
    WriteSolidPNG(art / "backgrounds/bg_wall.png", 10, 3, kBlue);
    // The bounding box is left, top, right, bottom with both ends included: [1, 1, 2, 3] covers
    // columns 1 and 2 of rows 1 to 3.
    Load(Build(R"({"sprites": [
        {"name": "spr_walk", "size": [6, 4], "frame_count": 3, "origin": [3, 4], "bbox": [0, 1, 5, 3], "precise": true},
        {"name": "spr_box", "size": [5, 5], "bbox": [1, 1, 2, 3]}],
        "backgrounds": [{"name": "bg_wall", "size": [10, 3]}],
        "header": {"room_order": [0]}, "rooms": [{"name": "room0"}]})"));

    const CSprite* walk = Sprite_Get(0);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->frame_count, 3);
    EXPECT_EQ(walk->width, 6);
    EXPECT_EQ(walk->height, 4);
    EXPECT_EQ(walk->origin_x, 3);
    EXPECT_EQ(walk->box_top, 1);
    ASSERT_EQ(walk->entries.size(), 3u);
    // One page holds every image; each entry shows its own frame.
    EXPECT_EQ(TXTR_PageCount(), 1);
    const uint32_t expected[3] = {kRed, kGreen, kBlue};
    for (int f = 0; f < 3; ++f) {
        const TexturePageEntry* e = walk->entries[size_t(f)];
        EXPECT_EQ(e->source_width, 6);
        EXPECT_EQ(e->bounding_height, 4);
        // The last pixel of a frame: a frame cut too far to the right would show the next one's
        // colour or fall off the strip.
        EXPECT_EQ(EntryPixel(e, 5, 3), expected[f]) << "frame " << f;
    }
    EXPECT_EQ(EntryPixel(walk->entries[2], 0, 0), kClear);
    EXPECT_EQ(EntryPixel(Background_Get(0)->entry, 9, 2), kBlue);

    // Precise: one mask per frame from the alpha; the third frame's clear half is open.
    ASSERT_EQ(walk->file_mask_count, 3);
    const size_t row = 1;  // (6 + 7) / 8 bytes
    // Masks follow one another, four rows of one byte each, so the third starts at byte 8.
    const uint8_t* third = walk->file_masks + 2 * 4 * row;
    // The highest bit is the leftmost column: 0x1C is 00011100, columns 3, 4 and 5.
    EXPECT_EQ(third[0], 0x1C) << "columns 3 to 5 solid";
    // 0xFC is six solid columns and two unused bits. This is row 0, above the box's top of 1, so
    // the box does not cut a precise mask.
    EXPECT_EQ(walk->file_masks[0], 0xFC);
    // Not precise: one mask, the box.
    const CSprite* box = Sprite_Get(1);
    ASSERT_EQ(box->file_mask_count, 1);
    // 0x60 is 01100000, columns 1 and 2. The image is solid green throughout, so the empty rows
    // and columns come from the box and not from the alpha.
    const uint8_t rows[5] = {0x00, 0x60, 0x60, 0x60, 0x00};
    for (int y = 0; y < 5; ++y) EXPECT_EQ(box->file_masks[y], rows[y]) << "row " << y;
}

// "page_format" writes an image named by file as a DDS page of that layout,
// which the runner reads back to the same picture.
TEST_F(ManifestAssets, ImagesNamedByFileAreWrittenInTheirPageFormat)
{
    // Neither size is a multiple of the 4x4 blocks DXT stores, so the far corners checked below
    // lie in a second, partly filled block.
    WriteSolidPNG(dir / "red.png", 5, 3, kRed);
    WriteSolidPNG(dir / "blue.png", 6, 2, kBlue);
    // The order here is also the order of the sprites, so index i below is the sprite in format i.
    const char* kFormats[] = {"png", "dxt1", "dxt3", "dxt5", "argb"};
    std::string sprites;
    for (const char* f : kFormats)
        sprites += std::string(sprites.empty() ? "" : ",") + R"({"name": "spr_)" + f +
                   R"(", "frames": ["red.png"], "page_format": ")" + f + R"("})";
    const std::vector<uint8_t> bytes = Build(R"({"sprites": [)" + sprites + R"(],
        "backgrounds": [{"name": "bg_dxt5", "image": "blue.png", "page_format": "dxt5"}],
        "header": {"room_order": [0]}, "rooms": [{"name": "room0"}]})");
    // "DDS " and the header's size begin every DDS page.
    const std::string file(bytes.begin(), bytes.end());
    // The length is given because the text holds zero bytes, at which a string built from the
    // pointer alone would end.
    const std::string dds_start("DDS \x7c\0\0\0", 8);
    size_t dds_pages = 0;
    for (size_t at = file.find(dds_start); at != std::string::npos; at = file.find(dds_start, at + 1)) ++dds_pages;
    // Four of the five sprites, all but the png one, and the background.
    EXPECT_EQ(dds_pages, 5u);
    Load(bytes);
    // Images named by file are not packed together: five sprites and a background make six pages,
    // although every sprite shows the same red.png.
    EXPECT_EQ(TXTR_PageCount(), 6);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kFormats[i]);
        const CSprite* s = Sprite_Get(i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width, 5);
        // DXT loses detail in general, but a solid pure red or blue is stored exactly, so the
        // colours can be compared for equality.
        EXPECT_EQ(EntryPixel(s->entries[0], 0, 0), kRed);
        EXPECT_EQ(EntryPixel(s->entries[0], 4, 2), kRed);
    }
    EXPECT_EQ(EntryPixel(Background_Get(0)->entry, 5, 1), kBlue);
}

// The glyph list, the font image and the shader texts each come from files of their own and are
// read back through the runner's tables.
TEST_F(ManifestAssets, FontsAndShadersRoundTrip)
{
    WritePNG(art / "fonts/fnt_title.png", 16, 8, [](int x, int) { return x < 8 ? kRed : kGreen; });
    // "char" may be a letter or a character code, 65 being A. B is listed first to show that the
    // builder sorts.
    WriteText(art / "fonts/fnt_title.json", R"({"glyphs": [
        {"char": "B", "x": 8, "y": 0, "w": 7, "h": 8, "shift": 8, "offset": 1},
        {"char": 65, "x": 0, "y": 0, "w": 7, "h": 8, "shift": 9, "offset": 0}]})");
    WriteText(dir / "shaders/glow.vsh", "attribute vec3 in_Position;\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n");
    WriteText(dir / "shaders/glow.fsh", "void main() { gl_FragColor = vec4(1.0); }\n");
    WriteSolidPNG(art / "sprites/spr_dot.png", 3, 3, kBlue);
    // The null keeps font slot 0 empty, so fnt_title lands in slot 1 without an "index".
    Load(Build(R"({
        "sprites": [{"name": "spr_dot", "index": 0, "size": [3, 3]}],
        "fonts": [null, {"name": "fnt_title", "display_name": "Serif Bold", "face": "DejaVuSerif-Bold.ttf",
                         "size": 14, "bold": true, "first": 32, "last": 127}],
        "shaders": [{"name": "sh_glow", "index": 0, "vertex": "shaders/glow.vsh", "fragment": "shaders/glow.fsh"}],
        "header": {"room_order": [0]}, "rooms": [{"name": "room0"}]})"));

    EXPECT_FALSE(Font_Exists(0));
    ASSERT_TRUE(Font_Exists(1));
    EXPECT_EQ(Font_Find("fnt_title"), 1);
    const CFontZK* f = Font_Get(1);
    // The loaded name is the "display_name"; the lookup above goes by the entry's "name".
    EXPECT_STREQ(f->name, "Serif Bold");
    EXPECT_EQ(f->size, 14);
    EXPECT_TRUE(f->bold);
    EXPECT_FALSE(f->italic);
    EXPECT_EQ(f->first, 32);
    EXPECT_EQ(f->last, 127);
    ASSERT_EQ(f->glyphs.size(), 2u);
    // Ascending by character whatever the file's order.
    EXPECT_EQ(f->glyphs[0]->character, 'A');
    EXPECT_EQ(f->glyphs[0]->shift, 9);
    EXPECT_EQ(f->glyphs[1]->character, 'B');
    EXPECT_EQ(f->glyphs[1]->x, 8);
    EXPECT_EQ(f->glyphs[1]->offset, 1);
    // The glyph page shares the sprite's page.
    EXPECT_EQ(TXTR_PageCount(), 1);
    // Glyph positions count from the font's own image, not from the shared page: B starts at
    // column 8, where the green half begins.
    EXPECT_EQ(EntryPixel(f->entry, f->glyphs[1]->x, 0), kGreen);
    EXPECT_EQ(EntryPixel(f->entry, 0, 7), kRed);

    ASSERT_EQ(Shader_Count(), 1);
    const CShader* s = Shader_Get(0);
    EXPECT_STREQ(s->name, "sh_glow");
    // The vertex text is in slot 2 and the fragment text in slot 3; slot 0, which the manifest
    // gives nothing for, stays null.
    ASSERT_NE(s->sources[2], nullptr);
    EXPECT_NE(std::strstr(s->sources[2], "in_Position"), nullptr);
    ASSERT_NE(s->sources[3], nullptr);
    EXPECT_NE(std::strstr(s->sources[3], "gl_FragColor"), nullptr);
    EXPECT_EQ(s->sources[0], nullptr);
}

// The result is searched as bytes and never loaded, so the manifest needs neither a header nor a
// room.
TEST_F(ManifestAssets, GeneratedSoundsGoToTheAudioChunk)
{
    const std::string wave = Wave(1, 44100, 300);
    WriteText(art / "sounds/snd_hit.wav", wave);
    const std::vector<uint8_t> bytes =
        Build(R"({"sounds": [{"name": "snd_hit", "index": 1, "length": 0.5, "kind": 101, "volume": 0.5}]})");
    const std::string file(bytes.begin(), bytes.end());
    // The whole sound must appear unchanged, its RIFF head included. Its file name carries .wav
    // although the manifest gives only snd_hit.
    EXPECT_NE(file.find(wave), std::string::npos);
    EXPECT_NE(file.find("snd_hit.wav"), std::string::npos);
}

// Each file written here is either wrong in one way or sound enough that the manifest's own
// mistake is the one reported.
TEST_F(ManifestAssets, ErrorsNameTheEntryAndTheFile)
{
    // 12x4 holds three frames of 4x4, while the manifest asks for two, which need 8x4.
    WriteSolidPNG(art / "sprites/spr_a.png", 12, 4, kRed);
    WriteSolidPNG(art / "backgrounds/bg_a.png", 8, 8, kRed);
    WriteSolidPNG(art / "fonts/fnt_a.png", 8, 8, kRed);
    // The glyph starts at column 4 and is 6 wide, so it would end at column 10 of a page 8 wide.
    WriteText(art / "fonts/fnt_a.json", R"({"glyphs": [{"char": "A", "x": 4, "y": 0, "w": 6, "h": 8}]})");
    WriteText(art / "sounds/snd_stereo.wav", Wave(2, 44100, 10));
    WriteText(art / "sounds/snd_text.wav", "not a sound");
    // Takes sprite index 0 from an included file, so the clash is between two files rather than
    // within one list.
    WriteText(dir / "part.json", R"({"sprites": [{"name": "spr_b", "index": 0}]})");
    WriteSolidPNG(dir / "p.png", 2, 2, kRed);
    WriteSolidPNG(dir / "q.png", 3, 2, kRed);
    WriteText(dir / "g.wav", Wave(1, 44100, 10));
    // The message is a std::string because one expected text contains the path of the test's
    // folder, known only at run time.
    struct Case {
        const char* manifest;
        std::string message;
    };
    const Case cases[] = {
        {R"({"sprites": [{"name": "spr_a", "index": 2}, {"name": "spr_c", "index": 2}]})",
         R"(sprites[1].index: index 2 is taken twice: by sprites[0] ("spr_a") and sprites[1] ("spr_c"))"},
        {R"({"include": ["part.json"], "sprites": [{"name": "spr_a", "index": 0}]})", "index 0 is taken twice"},
        {R"({"sounds": [{"name": "snd_a", "index": 0}, {"name": "snd_b"}]})", "sounds[1]: needs an \"index\""},
        {R"({"sprites": [{"name": "spr_a", "index": -1}]})", "sprites[0].index: must be 0 to"},
        {R"({"objects": [{"name": "obj", "sprite": "spr_none"}]})", "objects[0].sprite: no sprite is named \"spr_none\""},
        {R"({"objects": [{"name": "obj", "mask": "spr_none"}]})", "objects[0].mask: no sprite is named"},
        {R"({"rooms": [{"name": "r", "backgrounds": [{"background": "bg_none"}]}]})",
         "rooms[0].backgrounds[0].background: no background is named \"bg_none\""},
        {R"({"rooms": [{"name": "r", "instances": [{"object": "obj_none"}]}]})", "no object is named \"obj_none\""},
        {R"({"sprites": [{"name": "spr_a", "size": [4, 4], "frame_count": 2}]})",
         "spr_a.png is 12x4, expected 8x4 (2 frames of 4x4)"},
        {R"({"sprites": [{"name": "spr_gone", "size": [4, 4]}]})", "sprites[0]: cannot open"},
        {R"({"backgrounds": [{"name": "bg_a", "size": [8, 4]}]})", "bg_a.png is 8x8, expected 8x4"},
        {R"({"fonts": [{"name": "fnt_a", "face": "f.ttf"}]})", "glyphs[0]: the glyph lies outside its page (8x8)"},
        {R"({"fonts": [{"name": "fnt_b", "face": "f.ttf"}]})", "fonts[0]: cannot open"},
        {R"({"fonts": [{"name": "fnt_a"}]})", "fonts[0].face: expected a text"},
        {R"({"sounds": [{"name": "snd_stereo", "length": 1}]})", "must hold 16-bit PCM, mono, 44100 Hz"},
        {R"({"sounds": [{"name": "snd_text", "length": 1}]})", "snd_text.wav is not a RIFF WAVE file"},
        {R"({"shaders": [{"name": "sh", "vertex": "none.vsh", "fragment": "none.fsh"}]})",
         "shaders[0].vertex: cannot open"},
        {R"({"audio_groups": ["audiogroup_default", "music"], "sounds": [{"name": "snd_g", "file": "g.wav", "group": 1}]})",
         R"(sounds[0].group: sound "snd_g" of audio group 1 would go into that group's file, which datafile build does not write)"},
        {R"({"sprites": [{"name": "spr_p", "frames": ["p.png"], "page_format": "bc7"}]})",
         R"(sprites[0].page_format: "bc7" is no page format (png, dxt1, dxt3, dxt5, argb))"},
        // One record size and mask size serve every frame, which the runner draws as it is.
        {R"({"sprites": [{"name": "spr_p", "frames": ["p.png", "p.png", "q.png"]}]})",
         "sprites[0].frames[2]: " + (dir / "q.png").string() + " is 3x2, the first frame 2x2: the frames of a sprite have one size"},
    };
    // A message need only contain the expected part, so words around it may change; the entry's
    // path, where given, may not.
    for (const Case& c : cases) {
        const std::string error = BuildError(c.manifest);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.manifest << "\n" << error;
    }
    // Art drawn by the generator needs its folder.
    EXPECT_NE(BuildError(R"({"sprites": [{"name": "spr_a", "size": [4, 4]}]})", false).find("--art"), std::string::npos);
}

}  // namespace
