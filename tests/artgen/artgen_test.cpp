// The generator end to end on small manifests: exact sizes and lengths,
// consistent font tables, byte-equal reruns, untouched unchanged files and
// refusal of entries that would write outside the output folder.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "files.h"
#include "fonts.h"
#include "generate.h"

namespace fs = std::filesystem;

namespace {

// Small manifests are written into a temporary folder, the generator runs on them, and the files
// it leaves are read back and checked byte by byte or pixel by pixel. A test first writes the
// manifest, along with the media file it includes, then runs the generator through the wrapper
// that fills in the options, and finally decodes single outputs or compares whole folder trees.
// The font test calls the rasteriser directly and needs no folder. The folder lives as long as its
// object, so all reading has to happen while that is in scope.
struct TempDir {
    fs::path root;
    TempDir()
    {
        // The process id keeps parallel test processes apart, and the counter, shared by all
        // objects of this type, keeps folders within one process apart.
        static int counter = 0;
        root = fs::path(testing::TempDir()) / ("artgen_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        // Clears what an earlier process with the same id may have left behind; a missing folder
        // is no error.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    // Also runs when an ASSERT leaves the test early, so failed tests clean up too.
    ~TempDir() { fs::remove_all(root); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the path is returned.
        std::ofstream(root / name) << text;
        return (root / name).string();
    }
};

// A manifest with an include; one sprite carries its own frames and one
// background its own image, so the generator must leave both alone.
const char* kManifest = R"({
  "include": ["media.json"],
  "sprites": [
    {"name": "spr_blood", "index": 0, "size": [5, 4], "frame_count": 3, "origin": [2, 2], "bbox": [0, 0, 4, 3]},
    {"name": "spr_given", "index": 1, "size": [4, 4], "frames": ["given.png"]},
    {"name": "spr_nothing_known", "index": 2, "size": [17, 9], "frame_count": 2, "origin": [8, 8], "bbox": [2, 1, 14, 8]},
    {"name": "spr_grass", "index": 3, "size": [7, 12], "frame_count": 6, "origin": [3, 11]}
  ]
})";
// Reached through the manifest's include, so it must be written beside it as media.json before a
// run. Three entries should yield no output: the two that name their own file and the font without
// a face.
const char* kMedia = R"({
  "backgrounds": [{"name": "bg_field", "size": [288, 216]}, {"name": "bg_given", "image": "x.png"},
                  {"name": "bg_odd", "size": [31, 7]}],
  "sounds": [{"name": "s_swing", "length": 0.3}, {"name": "s_rain", "length": 1.0},
             {"name": "s_unknown", "length": 0.0333}, {"name": "s_given", "file": "x.wav"}],
  "fonts": [{"name": "font0", "face": "DejaVuSans.ttf", "size": 9, "first": 32, "last": 127},
            {"name": "font_plain", "display_name": "no face"}]
})";

// Keys are paths relative to `dir`, so trees under different roots can compare equal, and the
// map's sorting removes the influence of directory order. The entry is made before the file is
// read, so every regular file counts towards the size.
std::map<std::string, std::vector<uint8_t>> ReadTree(const fs::path& dir)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) File_Read(e.path().string(), files[fs::relative(e.path(), dir).string()]);
    return files;
}

Canvas ReadPng(const fs::path& p)
{
    std::vector<uint8_t> bytes;
    Canvas c;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    // After a failure the caller goes on with whatever the canvas holds.
    EXPECT_TRUE(File_Read(p.string(), bytes)) << p;
    EXPECT_TRUE(Png_Decode(bytes, c)) << p;
    return c;
}

// `error` and `stats_out` may be null. They are filled on failure as well as success, which the
// refusal test relies on to read the message.
bool RunArtgen(const std::string& manifest, const fs::path& out, std::string* error = nullptr, int threads = 4,
         const std::string& sheets = "", ArtgenStats* stats_out = nullptr)
{
    ArtgenOptions o;
    o.manifest = manifest;
    o.out_dir = out.string();
    o.font_dir = ARTGEN_FONT_DIR;
    o.sheets_dir = sheets;
    o.threads = threads;
    ArtgenStats stats;
    std::string e;
    const bool ok = Artgen_Run(o, stats, e);
    if (error) *error = e;
    if (stats_out) *stats_out = stats;
    return ok;
}

// Joins four bytes, lowest first: 44 AC 00 00 in hex gives 44100. The top byte is widened to
// unsigned before its shift, since 128 or more would not fit a signed int after it. The caller
// must make sure that at + 3 is inside the buffer.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

}  // namespace

TEST(Artgen, WritesExactlySizedStripsBackgroundsAndSounds)
{
    TempDir dir;
    dir.Write("media.json", kMedia);
    const std::string manifest = dir.Write("manifest.json", kManifest);
    std::string error;
    ArtgenStats stats;
    ASSERT_TRUE(RunArtgen(manifest, dir.root / "art", &error, 4, "", &stats)) << error;
    // Four sprites are listed, but the one with its own frames is not counted; the same holds for
    // the backgrounds and sounds that name a file.
    EXPECT_EQ(stats.sprites, 3);
    EXPECT_EQ(stats.backgrounds, 2);
    EXPECT_EQ(stats.sounds, 3);
    EXPECT_EQ(stats.fonts, 1);

    // A strip is as wide as one frame times the frame count: 5 * 3 = 15, 17 * 2 = 34 and 7 * 6 =
    // 42.
    struct {
        const char* file;
        int w, h;
    } images[] = {{"sprites/spr_blood.png", 15, 4},      {"sprites/spr_nothing_known.png", 34, 9},
                  {"sprites/spr_grass.png", 42, 12},     {"backgrounds/bg_field.png", 288, 216},
                  {"backgrounds/bg_odd.png", 31, 7}};
    for (const auto& c : images) {
        const Canvas img = ReadPng(dir.root / "art" / c.file);
        EXPECT_EQ(img.width, c.w) << c.file;
        EXPECT_EQ(img.height, c.h) << c.file;
        bool any = false;
        for (const Rgba& p : img.pixels) any |= p.a != 0;
        EXPECT_TRUE(any) << c.file;
    }
    EXPECT_FALSE(fs::exists(dir.root / "art/sprites/spr_given.png"));
    EXPECT_FALSE(fs::exists(dir.root / "art/backgrounds/bg_given.png"));
    EXPECT_FALSE(fs::exists(dir.root / "art/sounds/s_given.wav"));
    EXPECT_FALSE(fs::exists(dir.root / "art/fonts/font_plain.png"));

    // The flat stand-in fills the box and marks the origin inside each frame.
    const Canvas flat = ReadPng(dir.root / "art/sprites/spr_nothing_known.png");
    for (int f = 0; f < 2; ++f) {
        // The box is [2, 1, 14, 8], so (0, 0) is outside it and (5, 4) inside. In the second frame
        // these are columns 17 and 22 of the strip.
        EXPECT_EQ(flat.Get(f * 17 + 0, 0).a, 0) << "outside the box stays clear";
        EXPECT_EQ(flat.Get(f * 17 + 5, 4).a, 255) << "inside the box is filled";
    }

    struct {
        const char* file;
        double seconds;
    } sounds[] = {{"sounds/s_swing.wav", 0.3}, {"sounds/s_rain.wav", 1.0}, {"sounds/s_unknown.wav", 0.0333}};
    for (const auto& s : sounds) {
        std::vector<uint8_t> wav;
        ASSERT_TRUE(File_Read((dir.root / "art" / s.file).string(), wav)) << s.file;
        // The header takes 44 bytes, and the highest field read below ends at byte 43, so this has
        // to stop the test before a short file is indexed.
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        // Bytes 8 to 15 hold two four-letter tags, the second padded with a space.
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(Le16(wav, 20), 1) << "PCM";
        EXPECT_EQ(Le16(wav, 22), 1) << "mono";
        EXPECT_EQ(Le32(wav, 24), 44100u);
        EXPECT_EQ(Le16(wav, 34), 16);
        // 0.0333 * 44100 is 1468.53, so 1469 samples are expected and a length cut down to 1468
        // would fail.
        const uint32_t samples = uint32_t(std::llround(s.seconds * 44100));
        // Two bytes per sample: 1469 samples make 2938 data bytes. The RIFF size leaves out the
        // first 8 bytes of the file, giving 2974, and the whole file has 2982.
        EXPECT_EQ(Le32(wav, 40), samples * 2) << s.file;
        EXPECT_EQ(Le32(wav, 4), 36 + samples * 2) << s.file;
        EXPECT_EQ(wav.size(), 44 + samples * 2) << s.file;
    }
}

TEST(Artgen, FontTableMatchesItsGlyphPage)
{
    FontPage page;
    std::string error;
    ASSERT_TRUE(Font_Rasterise(FontJob{"f", "DejaVuSerif-Bold.ttf", 14, true, false, 32, 127}, ARTGEN_FONT_DIR, page, error))
        << error;
    ASSERT_FALSE(page.glyphs.empty());
    EXPECT_EQ(page.glyphs.front().character, 32);
    int prev = -1;
    // One flag per pixel of the page, set once a glyph's rectangle claims it. It serves the
    // overlap check in this loop and the search for stray ink after it.
    std::vector<bool> covered(page.page.pixels.size(), false);
    for (const GlyphBox& g : page.glyphs) {
        EXPECT_GT(g.character, prev) << "ascending, no repeats";
        prev = g.character;
        // These four bounds are ASSERTs because the loops below index the page and `covered` with
        // them. The right and bottom edges are exclusive, so they may equal the page size.
        ASSERT_GE(g.x, 0);
        ASSERT_GE(g.y, 0);
        ASSERT_LE(g.x + g.w, page.page.width) << g.character;
        ASSERT_LE(g.y + g.h, page.page.height) << g.character;
        EXPECT_EQ(g.h, page.glyphs.front().h) << "one line height for every glyph";
        // Holds for the space too: it draws nothing but still has to move the pen.
        EXPECT_GT(g.shift, 0) << g.character;
        int ink = 0;
        for (int y = g.y; y < g.y + g.h; ++y)
            for (int x = g.x; x < g.x + g.w; ++x) {
                // Checked before the flag is set, so a failure means an earlier glyph already owns
                // this pixel.
                EXPECT_FALSE(covered[size_t(y) * page.page.width + x]) << "glyph rectangles overlap at " << g.character;
                covered[size_t(y) * page.page.width + x] = true;
                ink += page.page.Get(x, y).a > 0;
            }
        // The space must stay blank and characters 33 to 126 must show ink; 127 is left free to do
        // either.
        if (g.character == 32) {
            EXPECT_EQ(ink, 0);
        } else if (g.character < 127) {
            EXPECT_GT(ink, 0) << "glyph " << g.character << " drew no ink";
        }
    }
    // Nothing is drawn outside a glyph's rectangle, and every drawn pixel is white.
    for (size_t i = 0; i < covered.size(); ++i) {
        const Rgba p = page.page.pixels[i];
        if (!covered[i]) {
            EXPECT_EQ(p.a, 0) << "stray ink at pixel " << i;
        }
        // Outside the branch on purpose of scope: fully transparent pixels have to be white as
        // well, both between glyphs and inside them.
        EXPECT_TRUE(p.r == 255 && p.g == 255 && p.b == 255) << i;
    }
    // The baseline sits at the same row in every glyph: 'x' and 'X' end on it, 'p' goes below.
    auto bottom = [&](int ch) {
        // Searches the glyph's rows from the bottom up and answers the first with a pixel above
        // alpha 128, so faint smoothed edges do not count. The row is relative to the glyph's top,
        // which makes glyphs from different rows of the page comparable; -1 means none was found.
        for (const GlyphBox& g : page.glyphs)
            if (g.character == ch)
                for (int y = g.y + g.h - 1; y >= g.y; --y)
                    for (int x = g.x; x < g.x + g.w; ++x)
                        if (page.page.Get(x, y).a > 128) return y - g.y;
        return -1;
    };
    EXPECT_EQ(bottom('x'), bottom('X'));
    EXPECT_GT(bottom('p'), bottom('x'));

    // The written table is the same one, as JSON.
    json_object* root = json_tokener_parse(Font_GlyphJson(page).c_str());
    ASSERT_NE(root, nullptr);
    json_object* glyphs = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(root, "glyphs", &glyphs));
    ASSERT_EQ(json_object_array_length(glyphs), page.glyphs.size());
    // With an unbroken run from 32, entry 33 is character 65, 'A', which has ink and a real width.
    json_object* a = json_object_array_get_idx(glyphs, 33);
    const GlyphBox& g = page.glyphs[33];
    for (auto [key, want] : std::initializer_list<std::pair<const char*, int>>{
             {"char", g.character}, {"x", g.x}, {"y", g.y}, {"w", g.w}, {"h", g.h}, {"shift", g.shift}, {"offset", g.offset}}) {
        json_object* v = nullptr;
        // The value found is borrowed from the tree, as are `glyphs` and `a`, so none of them is
        // released separately.
        ASSERT_TRUE(json_object_object_get_ex(a, key, &v)) << key;
        EXPECT_EQ(json_object_get_int(v), want) << key;
    }
    // Frees the whole tree; the borrowed objects must not be used after this.
    json_object_put(root);

    // Kept last because it passes the same `page` again, and `g` refers to a glyph inside it.
    EXPECT_FALSE(Font_Rasterise(FontJob{"f", "no-such-face.ttf", 14, false, false, 32, 127}, ARTGEN_FONT_DIR, page, error));
    EXPECT_NE(error.find("no-such-face.ttf"), std::string::npos);
}

TEST(Artgen, RerunsAreByteEqualAndLeaveUnchangedFilesAlone)
{
    TempDir dir;
    dir.Write("media.json", kMedia);
    const std::string manifest = dir.Write("manifest.json", kManifest);
    std::string error;
    ArtgenStats first, second;
    // Contact sheets go to a folder outside "a", so they do not disturb the tree comparison with
    // "b", which is made without them.
    ASSERT_TRUE(RunArtgen(manifest, dir.root / "a", &error, 4, (dir.root / "sheets").string(), &first)) << error;
    ASSERT_TRUE(RunArtgen(manifest, dir.root / "b", &error, 1, "", nullptr)) << error;
    EXPECT_GT(first.sheets, 0);
    EXPECT_TRUE(fs::exists(dir.root / "sheets/backgrounds.png"));
    EXPECT_TRUE(fs::exists(dir.root / "sheets/backgrounds_4x.png"));
    const auto a = ReadTree(dir.root / "a"), b = ReadTree(dir.root / "b");
    // Three strips, two backgrounds and three sounds make eight; the other two files complete the
    // set.
    EXPECT_EQ(a.size(), 10u);
    EXPECT_TRUE(a == b) << "one thread and four give the same bytes";

    // A second run into the same folder writes nothing; a damaged file is rewritten alone.
    const fs::path strip = dir.root / "a/sprites/spr_blood.png";
    // Taken before the next run, to show later that the strip was not rewritten even with
    // identical bytes.
    const auto stamp = fs::last_write_time(strip);
    std::ofstream(dir.root / "a/sounds/s_swing.wav", std::ios::trunc) << "damaged";
    ASSERT_TRUE(RunArtgen(manifest, dir.root / "a", &error, 4, (dir.root / "sheets").string(), &second)) << error;
    EXPECT_EQ(second.written, 1);
    // The first run started with empty folders and the second uses the same options, so all it
    // wrote except the damaged sound should now be counted as unchanged.
    EXPECT_EQ(second.unchanged, first.written - 1);
    EXPECT_EQ(fs::last_write_time(strip), stamp);
    // "b" was read before the damage and serves as the reference: the repaired sound must match it
    // byte for byte.
    EXPECT_TRUE(ReadTree(dir.root / "a") == b);
}

TEST(Artgen, RefusesBadEntriesNamingThem)
{
    struct {
        const char* manifest;
        // Entries are numbered from zero within their list: in the third row the first sprite is
        // valid, so the message has to name sprites.1.
        const char* expect;  // in the message
    } cases[] = {
        {R"({"sprites": [{"name": "../escape", "size": [4, 4]}]})", "sprites.0"},
        {R"({"sprites": [{"name": "a/b", "size": [4, 4]}]})", "sprites.0"},
        {R"({"sprites": [{"name": "ok", "size": [4, 4]}, {"name": "spr_x", "size": [0, 4]}]})", "sprites.1 (spr_x)"},
        {R"({"sprites": [{"name": "spr_x", "size": [4, 4], "frame_count": 0}]})", "frame_count"},
        {R"({"sprites": [{"name": "spr_x", "frame_count": 2}]})", "\"size\" is missing"},
        {R"({"sprites": [{"name": "spr_x", "size": [4]}]})", "\"size\""},
        {R"({"backgrounds": [{"name": "bg_x", "size": [5000, 4]}]})", "backgrounds.0 (bg_x)"},
        {R"({"sounds": [{"name": "s_x", "length": 0}]})", "sounds.0 (s_x)"},
        {R"({"sounds": [{"name": "s_x"}]})", "length"},
        {R"({"fonts": [{"name": "f", "face": "missing.ttf", "size": 9}]})", "fonts.0 (f)"},
        {R"({"fonts": [{"name": "f", "face": "../dejavu/DejaVuSans.ttf", "size": 9}]})", "fonts.0 (f)"},
        {R"({"include": ["absent.json"]})", "absent.json"},
    };
    for (const auto& c : cases) {
        // A new folder for each row, removed at the end of its pass, so no row sees another's
        // manifest or output.
        TempDir dir;
        const std::string manifest = dir.Write("manifest.json", c.manifest);
        std::string error;
        EXPECT_FALSE(RunArtgen(manifest, dir.root / "art", &error)) << c.manifest;
        // Searches for a part of the message, so the wording around the entry's name can change
        // freely.
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.manifest << " -> " << error;
        EXPECT_FALSE(fs::exists(dir.root / "escape.png"));
    }
}
