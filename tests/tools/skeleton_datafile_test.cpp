// Skeleton sprites in the datafile tool: "build" writes the manifest's
// skeleton files (JSON, atlas, page) as the sprite's payload, "check" reads
// that payload with the runner's skeleton reader and refuses one that does
// not read, and "info" lists what each skeleton holds.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the datafile program on manifests written into the fixture's directory and judges it by
// exit status and by what it prints. Build lays out the inputs, builds game.win and hands the
// outcome back through its pointer, so a test asserts on that status before it gives the file to
// "check" or "info". The last test writes its own manifest, because it needs a damaged page in
// place of the windmill's.
struct SkeletonDataFile : ProgramRunTest {
    // The demo's windmill beside the manifest, and a skeleton whose bone
    // names a parent that does not exist.
    fs::path Build(bool with_broken, Result* built)
    {
        // The manifest names these files without a directory, so they are copied to lie next to
        // it.
        const fs::path windmill = fs::path(DEMO_MANIFEST).parent_path() / "windmill";
        for (const char* name : {"windmill.json", "windmill.atlas", "windmill.png"})
            fs::copy_file(windmill / name, dir / name, fs::copy_options::overwrite_existing);
        // The JSON is well formed and only the bone's parent is wrong, so the refusal has to come
        // from resolving bones, not from parsing.
        std::ofstream(dir / "broken.json") << R"({"bones":[{"name":"root"},{"name":"arm","parent":"nowhere"}]})";
        std::string sprites = R"({"name": "spr_windmill", "skeleton": {"json": "windmill.json",
            "atlas": "windmill.atlas", "page": "windmill.png"}})";
        // Appended second, so the windmill stays sprite 0 and this one is sprite 1, the indexes
        // the expected texts carry. It borrows the windmill's atlas and page, which leaves the
        // JSON as its only fault.
        if (with_broken)
            sprites += R"(, {"name": "spr_broken", "skeleton": {"json": "broken.json", "atlas": "windmill.atlas",
            "page": "windmill.png"}})";
        std::ofstream(dir / "game.json") << R"({"header": {"name": "skel", "window": {"width": 64, "height": 64},
            "room_order": [0]}, "sprites": [)" + sprites + R"(],
            "rooms": [{"name": "room_only", "width": 64, "height": 64}]})";
        *built = Run(DATAFILE_PROGRAM, "build " + Quote(dir / "game.json") + " -o " + Quote(dir / "game.win"));
        // The path comes back even when the build failed.
        return dir / "game.win";
    }
};

TEST_F(SkeletonDataFile, BuildWritesCheckPassesAndInfoListsTheSkeleton)
{
    Result built;
    const fs::path game = Build(false, &built);
    ASSERT_EQ(built.status, 0) << built.err;
    // Status 0 alone would not do here: a build that reports a refused skeleton also exits with 0,
    // as the next test shows.
    EXPECT_EQ(built.err, "");
    const Result check = Run(DATAFILE_PROGRAM, "check " + Quote(game));
    EXPECT_EQ(check.status, 0) << check.err;
    const Result info = Run(DATAFILE_PROGRAM, "info " + Quote(game));
    EXPECT_EQ(info.status, 0) << info.err;
    // Sizes are taken from the copied files, so they follow a change to the demo; the version,
    // counts and animation expected below are fixed text and must be edited with it.
    const std::string json_size = std::to_string(fs::file_size(dir / "windmill.json"));
    const std::string atlas_size = std::to_string(fs::file_size(dir / "windmill.atlas"));
    const std::string page_size = std::to_string(fs::file_size(dir / "windmill.png"));
    for (const std::string& expected :
         {std::string("0 spr_windmill"), std::string(" kind 2\n"),
          "skeleton: json " + json_size + " bytes, atlas " + atlas_size + " bytes, page 32x32 (" + page_size +
              " bytes)",
          std::string("version \"3.8.99\", 4 bones, 4 slots, 1 skins, 3 regions, animations: turn (2s)")})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;
}

TEST_F(SkeletonDataFile, ASkeletonThatDoesNotReadIsRefusedByCheckAndBuildAndShownByInfo)
{
    Result built;
    const fs::path game = Build(true, &built);
    // Written, with the runner's refusal told.
    ASSERT_EQ(built.status, 0) << built.err;
    // Stops before the reason, so one text serves both build and check; the reason is tested
    // apart, by the missing parent's name.
    const std::string refusal = "sprite 1 \"spr_broken\": its skeleton does not read: ";
    EXPECT_NE(built.err.find(refusal), std::string::npos) << built.err;
    const Result check = Run(DATAFILE_PROGRAM, "check " + Quote(game));
    EXPECT_NE(check.status, 0);
    EXPECT_NE(check.err.find(refusal), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("nowhere"), std::string::npos) << check.err;
    // The good one is not refused.
    EXPECT_EQ(check.err.find("spr_windmill"), std::string::npos) << check.err;
    const Result info = Run(DATAFILE_PROGRAM, "info " + Quote(game));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("1 spr_broken"), std::string::npos) << info.out;
    // The four leading spaces tell this line of "info" from the refusal's wording, which has a
    // single space before "does not read".
    EXPECT_NE(info.out.find("    does not read: "), std::string::npos) << info.out;
}

TEST_F(SkeletonDataFile, APageThatDoesNotDecodeIsRefusedByCheck)
{
    // The windmill's page cut after its header: its size still reads.
    const fs::path windmill = fs::path(DEMO_MANIFEST).parent_path() / "windmill";
    for (const char* name : {"windmill.json", "windmill.atlas"})
        fs::copy_file(windmill / name, dir / name, fs::copy_options::overwrite_existing);
    std::string page;
    {
        std::ifstream in(windmill / "windmill.png", std::ios::binary);
        page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // With 40 bytes or fewer the cut below would remove nothing.
    ASSERT_GT(page.size(), 40u);
    // A PNG's signature takes 8 bytes and its IHDR chunk 25, so 40 bytes keep the width and height
    // and break off 7 bytes into the next chunk.
    std::ofstream(dir / "cut.png", std::ios::binary) << page.substr(0, 40);
    std::ofstream(dir / "game.json") << R"({"header": {"name": "skel", "window": {"width": 64, "height": 64},
        "room_order": [0]}, "sprites": [{"name": "spr_cut", "skeleton": {"json": "windmill.json",
        "atlas": "windmill.atlas", "page": "cut.png"}}],
        "rooms": [{"name": "room_only", "width": 64, "height": 64}]})";
    const Result built = Run(DATAFILE_PROGRAM, "build " + Quote(dir / "game.json") + " -o " + Quote(dir / "game.win"));
    ASSERT_EQ(built.status, 0) << built.err;
    // "skeleton's page" sets this apart from the refusal of the skeleton itself: the JSON and
    // atlas are intact here.
    const std::string refusal = "sprite 0 \"spr_cut\": its skeleton's page does not read: ";
    EXPECT_NE(built.err.find(refusal), std::string::npos) << built.err;
    const Result check = Run(DATAFILE_PROGRAM, "check " + Quote(dir / "game.win"));
    EXPECT_NE(check.status, 0);
    EXPECT_NE(check.err.find(refusal), std::string::npos) << check.err;
}

}  // namespace
