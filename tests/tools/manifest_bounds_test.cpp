// Sizes a manifest gives are held to the runner's bounds before the build
// makes anything of them: a few hundred bytes of JSON asked for gigabytes (a
// tile map of 65536 x 65536 cells ran for minutes to 8 GB and "Out of Memory
// allocating 0 bytes", naming neither the manifest nor the field). Each
// refusal names the manifest, the field and the sizes; nothing is written.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "manifest.h"
#include "program_fixture.h"
#include "../support/hostile_files.h"
#include "../support/resident_memory.h"

namespace {

namespace fs = std::filesystem;

// Feeds the manifest builder sizes beyond its limits and checks that each is refused by name, with
// little memory used. The fixture's writer and the two JSON helpers put together small manifests
// and the files they point to in the test's folder. The first test calls the builder in-process,
// so it can read the exception text and the rise in resident memory for each case. The second runs
// the datafile program on one such manifest and checks its exit status, its error output and that
// no data file appears.
struct ManifestBounds : ProgramRunTest {
    void Write(const fs::path& path, const std::string& text)
    {
        // Lets a test name a nested path such as art/fonts/fnt_wide.png without making the folders
        // first; folders that already exist are no error.
        fs::create_directories(path.parent_path());
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // build opens it. Binary mode keeps PNG bytes unchanged.
        std::ofstream(path, std::ios::binary) << text;
    }
};

// The layer refers to the tile set "bg_tiles" by name, so a manifest using it must also define
// that background.
std::string Layer(int w, int h)
{
    return R"({"name": "map", "type": "tilemap", "tilemap": {"tile_set": "bg_tiles", "width": )" + std::to_string(w) +
           R"(, "height": )" + std::to_string(h) + "}}";
}

// layers is the inside of the JSON list: one Layer text, or several joined with commas.
std::string Room(const std::string& name, const std::string& layers)
{
    return R"({"name": ")" + name + R"(", "format": 2, "layers": [)" + layers + "]}";
}

TEST_F(ManifestBounds, SizesPastTheBoundsAreRefusedNamingTheField)
{
    // 20000 x 2 is only 40000 pixels, so the bound on a side has to refuse it, not the bound on
    // pixels.
    Write(dir / "wide.png", hostile::Png(20000, 2));
    // Each image meets the pixel bound exactly (8192 x 8192 = 67108864) and passes alone. At 4
    // bytes a pixel four of them fill the budget of 1073741824 bytes, so the fifth, big4.png, is
    // the one refused.
    for (int i = 0; i < 5; ++i) Write(dir / ("big" + std::to_string(i) + ".png"), hostile::Png(8192, 8192));
    Write(dir / "art/fonts/fnt_wide.png", hostile::Png(16385, 1));
    Write(dir / "art/fonts/fnt_wide.json", R"({"glyphs": []})");
    Write(dir / "s.json", "{}");
    Write(dir / "s.atlas", "page");
    Write(dir / "s_page.png", hostile::Png(20000, 1));
    const std::string tiles = R"("backgrounds": [{"name": "bg_tiles", "tile_set": {"tile_width": 16, "tile_height": 16}}])";
    const std::string second = R"("header": {"name": "g", "version": [2, 0, 0, 0], "room_order": [0]})";
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += std::string(i ? ", " : "") + R"({"name": "bg)" + std::to_string(i) + R"(", "image": "big)" + std::to_string(i) + R"(.png"})";
    std::string eight;
    // One such map is already 268435456 cells, four times the bound, so the refusal names
    // layers[0] and not a later layer.
    for (int i = 0; i < 8; ++i) eight += std::string(i ? ", " : "") + Layer(16384, 16384);
    // Tile maps and frame tables draw on one count. Both cases that use this text first fill it
    // exactly, with 8192 x 8192 cells or 524288 x 128 entries, so a single further cell is
    // refused.
    const std::string budget = "which with the 67108864 before them pass the bound of 67108864 tile-map cells and "
                               "frame-table entries of one data file";
    struct Case {
        const char* what;
        // manifest goes without its outer braces, which the loop adds. said is matched as a part
        // of the error, so it may stop before the message ends.
        std::string manifest, said;
    };
    const Case cases[] = {
        {"a tile map of 65536 x 65536", second + ", " + tiles + R"(, "rooms": [)" + Room("room0", Layer(65536, 65536)) + "]",
         "rooms[0].layers[0].tilemap: 65536 x 65536 cells (width x height) pass the bound of 67108864"},
        {"eight tile maps of 16384 x 16384",
         second + ", " + tiles + R"(, "rooms": [)" +
             Room("room0", eight) + "]",
         "rooms[0].layers[0].tilemap: 16384 x 16384 cells (width x height) pass the bound"},
        {"tile maps of two rooms together", second + ", " + tiles + R"(, "rooms": [)" + Room("room0", Layer(8192, 8192)) +
                                                ", " + Room("room1", Layer(1, 1)) + "]",
         "rooms[1].layers[0].tilemap: 1 x 1 cells (width x height), " + budget},
        {"a frame table of 524288 x 4096",
         second + R"(, "backgrounds": [{"name": "bg_tiles", "tile_set": {"tile_count": 524288, "frames_per_tile": 4096}}])",
         "backgrounds[0].tile_set: 524288 x 4096 frame-table entries (tile_count x frames_per_tile) pass the bound"},
        {"a frame table and a tile map together",
         second + R"(, "backgrounds": [{"name": "bg_tiles", "tile_set": {"tile_count": 524288, "frames_per_tile": 128}}],
            "rooms": [)" + Room("room0", Layer(1, 1)) + "]",
         "rooms[0].layers[0].tilemap: 1 x 1 cells (width x height), " + budget},
        {"a tile wider than an image", second + R"(, "backgrounds": [{"name": "bg", "tile_set": {"tile_width": 100000}}])",
         "backgrounds[0].tile_set.tile_width: must be 0 to 16384"},
        {"a strip of 32767 frames", R"("sprites": [{"name": "spr", "size": [4096, 4096], "frame_count": 32767}])",
         "sprites[0].size: 32767 frames of 4096 x 4096 make a strip past the image bound of 67108864 pixels"},
        {"a drawn frame past the side", R"("sprites": [{"name": "spr", "size": [20000, 8]}])",
         "sprites[0].size: a frame of 20000 x 8 is past the image bound (at most 16384 a side and 67108864 pixels)"},
        {"a drawn background past the side", R"("backgrounds": [{"name": "bg", "size": [16385, 1]}])",
         "backgrounds[0].size: an image of 16385 x 1 is past the image bound"},
        {"an image file past the side", R"("backgrounds": [{"name": "bg", "image": "wide.png"}])",
         "backgrounds[0].image: " + (dir / "wide.png").string() + ", an image of 20000 x 2 is past the image bound"},
        {"images past the decoded budget", R"("backgrounds": [)" + five + "]",
         "backgrounds[4].image: " + (dir / "big4.png").string() +
             ", an image of 8192 x 8192 decodes to 268435456 bytes, which with the 1073741824 before it passes the "
             "budget of 1073741824 bytes for the images of one data file"},
        {"a glyph page past the side", R"("fonts": [{"name": "fnt_wide", "face": "f.ttf"}])",
         "fonts[0]: " + (dir / "art/fonts/fnt_wide.png").string() + ", a glyph page of 16385 x 1 is past the image bound"},
        {"a skeleton page past the side",
         R"("sprites": [{"name": "spr", "skeleton": {"json": "s.json", "atlas": "s.atlas", "page": "s_page.png"}}])",
         "sprites[0].skeleton.page: a page of 20000 x 1 is past the image bound"},
        {"vector masks past their bound",
         R"("sprites": [{"name": "spr", "vector": {"masks": {"size": [16384, 16384], "runs": [[0], [0]]}}}])",
         "sprites[0].vector.masks.size: 2 masks of 16384 x 16384 come to 536870912 bytes, past the bound of 268435456"},
        {"a vector bitmap past the side",
         R"("sprites": [{"name": "spr", "vector": {"items": [{"kind": "bitmap", "size": [20000, 1]}]}}])",
         "sprites[0].vector.items[0].size[0]: must be 0 to 16384"},
        {"a room wider than its word", R"("rooms": [{"name": "room0", "width": 4294967295}])",
         "rooms[0].width: must be 0 to 2147483647"},
    };
    // Each case overwrites the same game.json, while the images and other files written above
    // serve them all.
    for (const Case& c : cases) {
        const fs::path manifest = dir / "game.json";
        Write(manifest, "{" + c.manifest + "}");
        resident_memory::Rise rise;
        // Stays as it is when the build returns without throwing, so the check below fails and
        // prints "(built)".
        std::string error = "(built)";
        try {
            // Only a std::runtime_error is taken as a refusal. A std::bad_alloc is not one, so
            // running out of memory fails the test.
            BuildDataFileFromManifest(manifest.string(), (dir / "art").string());
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_NE(error.find("manifest " + c.said), std::string::npos) << c.what << ": " << error;
        // Refused before anything of that size was made.
        EXPECT_LT(rise.Bytes(), int64_t(64) << 20) << c.what;
    }
}

// The program names the manifest too, and writes nothing.
TEST_F(ManifestBounds, TheProgramNamesTheManifest)
{
    const fs::path manifest = dir / "game.json", out = dir / "out.win";
    Write(manifest, R"({"header": {"name": "g", "version": [2, 0, 0, 0], "room_order": [0]},
        "backgrounds": [{"name": "bg_tiles", "tile_set": {"tile_width": 16, "tile_height": 16}}],
        "rooms": [)" + Room("room0", Layer(65536, 65536)) + "]}");
    const Result r = Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " -o " + Quote(out), 60);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The whole error output is compared, not a part of it as above, so an extra line or a changed
    // ending fails too.
    EXPECT_EQ(r.err, "datafile: " + manifest.string() +
                         ": manifest rooms[0].layers[0].tilemap: 65536 x 65536 cells (width x height) pass the bound of "
                         "67108864 tile-map cells and frame-table entries\n");
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
