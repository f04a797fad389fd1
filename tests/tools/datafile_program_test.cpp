// The datafile and runner programs end to end: build from a manifest, info,
// check, and the runner loading or refusing the result.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "input_files.h"
#include "chunk_writers.h"
#include "core/memory/memory.h"
#include "gfx/images/image_codecs.h"
#include "program_fixture.h"
#include "../support/hostile_files.h"
#include "runner/datafile/data_layout.h"
#include "writer.h"

namespace {

namespace fs = std::filesystem;

// Fixture for tests that run the built programs as separate processes and judge them by exit
// status, stdout and stderr. Its two helpers place input files in `dir`, and each returns the full
// path, ready to be quoted into a command line.
struct ProgramTest : ProgramRunTest {
    // Writes all of `text`, zero bytes included, so it serves for patched data files as well as
    // for JSON. An existing file of that name is truncated, which lets a test reuse one manifest
    // name. Folders in `name` must already exist, since a stream does not create them.
    fs::path Write(const char* name, const std::string& text)
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is returned. A program started next therefore reads the
        // complete contents.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    fs::path WriteBytes(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return dir / name;
    }
};

// A small manifest that builds: one object, one room holding an instance of it, and a room order
// naming room 0. Tests that need a good data file start from it, and the texts expected of info
// below are derived from its values.
const char* kManifest = R"({
  "header": {"name": "duel", "display_name": "Duel", "version": [1, 0, 0, 0],
             "window": {"width": 640, "height": 360}, "info_flags": ["show_cursor", "interpolate"],
             "room_order": [0]},
  "options": {"flags": ["show_cursor", "new_audio"],
              "constants": {"@@SleepMargin": "1", "@@DrawColour": "4294967295"}},
  "languages": {"entries": ["hello"], "languages": [{"name": "English", "region": "en", "texts": ["Hello"]}]},
  "sprites": [],
  "objects": [{"name": "obj_marker"}],
  "rooms": [{"name": "room_first", "instances": [{"object": "obj_marker", "x": 8, "y": 8}]}]
})";

TEST_F(ProgramTest, BuildCheckInfoAndRun)
{
    fs::path manifest = Write("game.json", kManifest);
    fs::path data = dir / "data.win";
    // The later steps all read this output, so a failed build ends the test here with the
    // program's own message instead of a row of follow-on failures.
    Result build = Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " -o " + Quote(data));
    ASSERT_EQ(build.status, 0) << build.err;

    Result check = Run(DATAFILE_PROGRAM, "check " + Quote(data));
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("good"), std::string::npos) << check.out;

    Result info = Run(DATAFILE_PROGRAM, "info " + Quote(data));
    EXPECT_EQ(info.status, 0) << info.err;
    // Each text is looked for separately, so the order and spacing of info's lines may change
    // without breaking the test. The two info flags of the manifest show up as one combined value,
    // 0x28, which is 0x20 and 0x08 together.
    for (const char* expected : {"GEN8  offset", "OPTN  offset", "STRG  offset", "game \"duel\"", "display name \"Duel\"",
                                 "window 640x360", "info flags 0x28", "rooms in order: 0", "sprites (SPRT): 0"})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;

    // Headless, the runner ends once the first room is made.
    Result run = Run(RUNNER_PROGRAM, "-headless -game " + Quote(data));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Vandu Games Runner v"), std::string::npos) << run.out;
}

// Builds the file with the writer instead of from a manifest, to control exactly which list slots
// have a record. An empty slot must still be counted and listed, because assets are known by their
// index: room_duel has to stay number 2.
TEST_F(ProgramTest, InfoListsTheAssetsOfEachKind)
{
    DataFileWriter w;
    WriteHeaderChunk(w, HeaderSpec());
    w.BeginChunk(tags::ROOM);
    DataFileWriter::List rooms = w.BeginList(3);
    const char* names[] = {"room_menu", nullptr, "room_duel"};
    for (uint32_t i = 0; i < 3; ++i) {
        // Slot 1 is reserved by BeginList(3) but gets no record. That is the slot info must print
        // as "(empty)", while the count stays 3.
        if (!names[i]) continue;
        w.PlaceRecord(rooms, i);
        w.Str(names[i]);
        w.U32(0);
    }
    w.EndChunk();
    // Comes after the last Str call and before Finish, so the names used by the chunks above are
    // all known when the strings are written.
    w.WriteStrings();
    fs::path data = WriteBytes("rooms.win", w.Finish());
    Result info = Run(DATAFILE_PROGRAM, "info " + Quote(data));
    EXPECT_EQ(info.status, 0) << info.err;
    for (const char* expected : {"rooms (ROOM): 3", "  0 room_menu", "  1 (empty)", "  2 room_duel"})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;
}

// Breaks a good file in two ways, first by a wrong reference and then by cutting it short. The
// errors must say where the trouble lies, so the offset patched here is the offset expected in the
// message.
TEST_F(ProgramTest, CorruptFilesAreRefusedNamingChunkAndOffset)
{
    fs::path manifest = Write("game.json", kManifest);
    fs::path data = dir / "data.win";
    ASSERT_EQ(Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " -o " + Quote(data)).status, 0);
    std::string bytes = ReadAll(data);
    // The game name reference of the header pointed outside STRG.
    uint32_t outside = 4;
    // 8 bytes of FORM tag and length, 8 bytes of tag and length for the first chunk, then ten
    // 4-byte words of its contents: 8 + 8 + 40 = 56. This counts on GEN8 being the first chunk and
    // on the name reference being its eleventh word.
    size_t name_word = 8 + 8 + 4 * 10;
    // Overwrites four bytes in place, so the file keeps its size and its chunk lengths stay true.
    // The reference is then the only thing wrong with it.
    std::memcpy(bytes.data() + name_word, &outside, 4);
    fs::path bad = Write("bad.win", bytes);

    Result check = Run(DATAFILE_PROGRAM, "check " + Quote(bad));
    EXPECT_NE(check.status, 0);
    EXPECT_NE(check.err.find("chunk GEN8, offset " + std::to_string(name_word)), std::string::npos) << check.err;

    Result run = Run(RUNNER_PROGRAM, "-game " + Quote(bad));
    EXPECT_NE(run.status, 0);
    // The runner must give the reason for the refusal, including the bad value 4, and not just
    // fail to start.
    EXPECT_NE(run.err.find("Failed to load the game: string reference 4 lies outside STRG"), std::string::npos)
        << run.err;

    Result info = Run(DATAFILE_PROGRAM, "info " + Quote(bad));
    EXPECT_NE(info.status, 0);

    // The first half is cut from the already patched bytes, so this file has both faults. The
    // length stated in its FORM header exceeds what is left, and that is the error check must
    // report.
    fs::path cut = Write("cut.win", bytes.substr(0, bytes.size() / 2));
    Result truncated = Run(DATAFILE_PROGRAM, "check " + Quote(cut));
    EXPECT_NE(truncated.status, 0);
    EXPECT_NE(truncated.err.find("FORM length"), std::string::npos) << truncated.err;
}

// Three background pages of 33 KB each whose PNG headers declare 16384 x
// 16384: check called the file good and the runner then ran out of memory
// loading it. Both now refuse it, by the same check of the pages' headers,
// naming the page, before anything is decoded.
TEST_F(ProgramTest, PagesPastTheImageBoundAreRefusedByCheckAndByTheRunner)
{
    // At 4 bytes a pixel, 16384 x 16384 decodes to 1 GiB, so the three pages would need 3 GiB from
    // a file of about 100 KB.
    const std::string bomb = hostile::Png(16384, 16384);
    std::string manifest = R"({"header": {"name": "pages", "room_order": [0]}, "rooms": [{"name": "room0"}], "backgrounds": [)";
    std::vector<std::string> stand_ins;
    for (int i = 0; i < 3; ++i) {
        // A real image of the bomb's length, which the build reads; the bomb takes its place after.
        stand_ins.push_back(hostile::Png(1, uint32_t(i + 1), bomb.size()));
        const std::string name = "p" + std::to_string(i) + ".png";
        Write(name.c_str(), stand_ins.back());
        manifest += std::string(i ? ", " : "") + R"({"name": "bg)" + std::to_string(i) + R"(", "image": ")" + name + R"("})";
    }
    manifest += "]}";
    const fs::path data = dir / "pages.win";
    ASSERT_EQ(Run(DATAFILE_PROGRAM, "build " + Quote(Write("game.json", manifest)) + " -o " + Quote(data)).status, 0);
    Result good = Run(DATAFILE_PROGRAM, "check " + Quote(data));
    EXPECT_EQ(good.status, 0) << good.err;
    std::string bytes = ReadAll(data);
    for (const std::string& stand_in : stand_ins) {
        const size_t at = bytes.find(stand_in);
        ASSERT_NE(at, std::string::npos);
        // Both images have the same length, so no offset or chunk length in the file moves. With
        // any other length, check could refuse the file for its layout instead of for the page.
        bytes.replace(at, bomb.size(), bomb);
    }
    const fs::path bad = Write("bombs.win", bytes);
    // Three pages of 33 KB and little else. This confirms that the file itself is small and that
    // only the sizes declared in it are large.
    EXPECT_LT(bytes.size(), 110000u);

    // All three pages are too large, and the message names the first. The same text is expected
    // from both programs; the runner puts its own load failure wording before it.
    const std::string why = "texture page 0 declares an image of 16384 x 16384, past the bound";
    Result check = Run(DATAFILE_PROGRAM, "check " + Quote(bad));
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find(why), std::string::npos) << check.out << check.err;
    Result run = Run(RUNNER_PROGRAM, "-headless -game " + Quote(bad));
    EXPECT_EQ(run.status, 1) << "the game did not start";
    EXPECT_NE(run.err.find("Failed to load the game: " + why), std::string::npos) << run.out << run.err;
}

// Five pages of a few KB each whose headers declare 8192 x 8192 (256 MB
// each once decoded): each passes the bound of one image, together they pass
// the budget of one file, which check and the runner both hold, naming the
// page that passes it, before anything is decoded.
TEST_F(ProgramTest, PagesPastTheFilesDecodedBudgetAreRefusedByCheckAndByTheRunner)
{
    const std::string bomb = hostile::Png(8192, 8192);
    std::string manifest = R"({"header": {"name": "pages", "room_order": [0]}, "rooms": [{"name": "room0"}], "backgrounds": [)";
    std::vector<std::string> stand_ins;
    // Five is the smallest count that goes over. One page decodes to 8192 x 8192 x 4 = 268435456
    // bytes, so four come to exactly 1073741824, which still fits the budget, and the fifth passes
    // it.
    for (int i = 0; i < 5; ++i) {
        stand_ins.push_back(hostile::Png(1, uint32_t(i + 1), bomb.size()));
        const std::string name = "p" + std::to_string(i) + ".png";
        Write(name.c_str(), stand_ins.back());
        manifest += std::string(i ? ", " : "") + R"({"name": "bg)" + std::to_string(i) + R"(", "image": ")" + name + R"("})";
    }
    manifest += "]}";
    const fs::path data = dir / "pages.win";
    ASSERT_EQ(Run(DATAFILE_PROGRAM, "build " + Quote(Write("game.json", manifest)) + " -o " + Quote(data)).status, 0);
    std::string bytes = ReadAll(data);
    for (const std::string& stand_in : stand_ins) {
        const size_t at = bytes.find(stand_in);
        ASSERT_NE(at, std::string::npos);
        // Swaps equal lengths, as in the test above, so the structure of the file stays valid and
        // only the declared image sizes change.
        bytes.replace(at, bomb.size(), bomb);
    }
    const fs::path bad = Write("budget.win", bytes);

    // Pages are counted from 0, so page 4 is the fifth. The total before it equals the budget, and
    // the message shows that reaching the budget is allowed while passing it is not.
    const std::string why = "texture page 4 decodes to 268435456 bytes, which with the 1073741824 before it passes the "
                            "budget of 1073741824 bytes";
    Result check = Run(DATAFILE_PROGRAM, "check " + Quote(bad));
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find(why), std::string::npos) << check.out << check.err;
    Result run = Run(RUNNER_PROGRAM, "-headless -game " + Quote(bad));
    EXPECT_EQ(run.status, 1) << "the game did not start";
    EXPECT_NE(run.err.find("Failed to load the game: " + why), std::string::npos) << run.out << run.err;
}

// An output named as its own debug table would be (NAME.kxdebug) was written
// and then overwritten by that table (or deleted), with status 0.
TEST_F(ProgramTest, AnOutputNamedAsItsDebugTableIsRefused)
{
    // The manifest needs code in it, since the debug table belongs to the code. The table's name
    // is the output's with the extension replaced: game.win gives game.kxdebug, so an output
    // called game.kxdebug gives its own name.
    const fs::path manifest = Write("game.json", R"({"header": {"name": "g", "room_order": [0]}, "rooms": [{"name": "room0"}],
        "code": [{"name": "c", "text": "exit"}], "global_init": ["c"]})");
    const fs::path out = dir / "game.kxdebug";
    Result build = Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " -o " + Quote(out));
    EXPECT_EQ(build.status, 1);
    EXPECT_NE(build.err.find("the output is named as its debug table would be"), std::string::npos) << build.err;
    // The refusal has to come before anything is written, so not even a partial output may exist.
    EXPECT_FALSE(fs::exists(out));
}

// Every file the tool reads was read whole with no bound: a FIFO blocked for
// good and /dev/zero ran to gigabytes; a device named as the output would be
// renamed over.
TEST_F(ProgramTest, OnlyRegularFilesOfBoundedSizeAreReadOrWritten)
{
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Gives the device a name inside `dir`. The cases below can use it like any other file, and
    // they show that the type of the link's target decides, not that of the link.
    fs::create_symlink("/dev/zero", dir / "zero");
    {
        std::ofstream big(dir / "big.wav", std::ios::binary);
        big.seekp(std::streamoff(kMaxInputBytes)); // sparse: one byte past the bound
        big.put(0);
    }
    // The members of a valid manifest without the outer braces, so that the lambda below can add
    // one more member and close the object.
    const std::string game = R"("header": {"name": "g", "room_order": [0]}, "rooms": [{"name": "room0"}])";
    const fs::path good = Write("good.json", "{" + game + "}");
    struct Case {
        const char* what;
        std::string command, said;
    };
    // Writes the manifest as soon as it is called, so every manifest is in place before the first
    // program runs. Each case passes its own file name; sharing one would leave only the last
    // manifest for all of them.
    auto build = [&](const char* name, const std::string& extra) {
        return "build " + Quote(Write(name, "{" + game + ", " + extra + "}")) + " -o " + Quote(dir / "out.win");
    };
    // Covers each way a path reaches the tool: the manifest itself, an include, an image, a sound,
    // a shader, a code file, and the outputs of header and build. Where the path comes from a
    // manifest value, several cases also expect the message to name that value, such as
    // sprites[0].frames[0].
    const Case cases[] = {
        {"manifest a FIFO", "build " + Quote(dir / "fifo") + " -o " + Quote(dir / "out.win"), "fifo is not a regular file"},
        {"manifest /dev/zero", "header " + Quote(dir / "zero") + " -o " + Quote(dir / "out.h"), "zero is not a regular file"},
        {"included FIFO", build("a.json", R"("include": ["fifo"])"), "fifo is not a regular file"},
        {"image /dev/zero", build("b.json", R"("sprites": [{"name": "s", "frames": ["zero"]}])"),
         "sprites[0].frames[0]: " + (dir / "zero").string() + " is not a regular file"},
        {"sound FIFO", build("c.json", R"("sounds": [{"name": "s", "kind": 101, "file": "fifo"}])"),
         "fifo is not a regular file"},
        {"sound past the bound", build("d.json", R"("sounds": [{"name": "s", "kind": 101, "file": "big.wav"}])"),
         "big.wav is larger than 512 MiB"},
        {"shader /dev/zero", build("e.json", R"("shaders": [{"name": "s", "vertex": "zero", "fragment": "fifo"}])"),
         "shaders[0].vertex: " + (dir / "zero").string() + " is not a regular file"},
        {"code file FIFO", build("f.json", R"("code": [{"name": "c", "file": "fifo"}], "global_init": ["c"])"),
         "code[0].file: " + (dir / "fifo").string() + " is not a regular file"},
        {"header over a FIFO", "header " + Quote(good) + " -o " + Quote(dir / "fifo"),
         "cannot write " + (dir / "fifo").string() + ": it exists and is not a regular file"},
        {"build over /dev/zero", "build " + Quote(good) + " -o " + Quote(dir / "zero"),
         "cannot write " + (dir / "zero").string() + ": it exists and is not a regular file"},
    };
    // Nor is the FIFO ever opened (which wakes its other end): the kernel's
    // open events on it stay none.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch must be in place before the first case runs, because inotify reports only what
    // happens after it is added.
    ASSERT_GE(inotify_add_watch(watch, (dir / "fifo").c_str(), IN_OPEN), 0);
    for (const Case& c : cases) {
        const Result r = Run(DATAFILE_PROGRAM, c.command);
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    }
    // The kernel fills this buffer with inotify_event records, so it needs their alignment.
    alignas(inotify_event) char events[4096];
    // The descriptor is non-blocking, so with no event queued the read returns -1 at once instead
    // of waiting. A positive result would mean that at least one open was recorded.
    EXPECT_LT(read(watch, events, sizeof events), 1) << "the FIFO was opened";
    close(watch);
    // Both names were also given as outputs. They must still be what they were, which shows that
    // nothing was renamed over them.
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_TRUE(fs::is_symlink(dir / "zero"));
    // The same good manifest with an ordinary output succeeds, so the refusals above were due to
    // the paths and not to the manifest or the form of the command.
    EXPECT_EQ(Run(DATAFILE_PROGRAM, "header " + Quote(good) + " -o " + Quote(dir / "out.h")).status, 0);
}

// Outputs went to OUT.tmp, then renamed: a FIFO there hung the build, a link
// there had the file it leads to overwritten, a link at OUT was replaced, and
// "-o" naming the manifest replaced it with the data file, all with status
// 0. Now each output is written to a hidden temporary made anew beside it,
// nothing at a name written is followed, and an output that is an input (one
// device and inode, whatever the spelling) is refused before anything is
// written.
TEST_F(ProgramTest, OutputsAreNeverWrittenThroughALinkOrAFifoNorOverAnInput)
{
    // Has code, so each build has two outputs to place, the data file and its debug table. Several
    // cases below obstruct only the second.
    const std::string game = R"("header": {"name": "g", "room_order": [0]}, "rooms": [{"name": "room0"}],
        "code": [{"name": "c", "text": "exit.i"}], "global_init": ["c"])";
    const fs::path manifest = Write("game.json", "{" + game + "}");
    Write("part.json", R"({"objects": [{"name": "obj_part"}]})");
    const fs::path with_part = Write("with_part.json", "{" + game + R"(, "include": ["part.json"]})");
    // A manifest whose name is the one the debug table of m.win would take, so building m.win
    // would put the table over its own input.
    const fs::path named_as_table = Write("m.kxdebug", "{" + game + "}");
    // The links below lead to this file. If any output were written through one of them, its text
    // would no longer be "keep".
    const fs::path victim = Write("victim.txt", "keep");
    // The folder has to exist for sub/../game.json to resolve to the manifest.
    fs::create_directories(dir / "sub");
    const auto build = [&](const fs::path& from, const char* out) { return "build " + Quote(from) + " -o " + Quote(dir / out); };
    struct Case {
        const char* what;
        // Run just before its own command, so a link or FIFO made for one case is not there during
        // the earlier ones.
        std::function<void()> setup;
        std::string command;
        int status;
        std::string said;
        const char* absent;  // an output that must not have been written
    };
    const Case cases[] = {
        {"a FIFO at the old temporary name", [&] { mkfifo((dir / "a.win.tmp").c_str(), 0600); }, build(manifest, "a.win"),
         0, "a.win: good", nullptr},
        {"a link at the old temporary name", [&] { fs::create_symlink(victim, dir / "b.win.tmp"); },
         build(manifest, "b.win"), 0, "b.win: good", nullptr},
        {"a FIFO at the debug table's old temporary name", [&] { mkfifo((dir / "c.kxdebug.tmp").c_str(), 0600); },
         build(manifest, "c.win"), 0, "c.win: good", nullptr},
        {"an output that is a link", [&] { fs::create_symlink(victim, dir / "d.win"); }, build(manifest, "d.win"), 1,
         "cannot write " + (dir / "d.win").string() + ": it is a symbolic link", nullptr},
        {"a debug table that is a link", [&] { fs::create_symlink(victim, dir / "e.kxdebug"); }, build(manifest, "e.win"),
         1, "cannot write " + (dir / "e.kxdebug").string() + ": it is a symbolic link", "e.win"},
        {"the manifest", [] {}, build(manifest, "game.json"), 1, "game.json: it is the input " + manifest.string(), nullptr},
        {"the manifest spelled another way", [] {}, build(manifest, "sub/../game.json"), 1, "it is the input", nullptr},
        {"a hard link of an included file", [&] { fs::create_hard_link(dir / "part.json", dir / "part_too.json"); },
         build(with_part, "part_too.json"), 1, "part_too.json: it is the input", nullptr},
        {"a debug table named as the manifest", [] {}, build(named_as_table, "m.win"), 1,
         "m.kxdebug: it is the input", "m.win"},
        {"a header over its manifest", [] {}, "header " + Quote(manifest) + " -o " + Quote(manifest), 1,
         "it is the input", nullptr},
    };
    for (const Case& c : cases) {
        c.setup();
        const Result r = Run(DATAFILE_PROGRAM, c.command, 30);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.out << r.err;
        // Both streams are searched together because the table mixes builds that succeed and
        // report "good" with builds that are refused with an error.
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << c.what << ": " << r.out << r.err;
        // Set where the debug table is what gets refused. The data file must then be missing too,
        // so both outputs have to be accepted before either is written.
        if (c.absent != nullptr) {
            EXPECT_FALSE(fs::exists(dir / c.absent)) << c.what;
        }
        // The link target and the inputs are read again after every case, including the builds
        // that succeed, so a failure names the case that changed them.
        EXPECT_EQ(ReadAll(victim), "keep") << c.what;
        EXPECT_EQ(ReadAll(manifest), "{" + game + "}") << c.what;
        EXPECT_EQ(ReadAll(dir / "part.json"), R"({"objects": [{"name": "obj_part"}]})") << c.what;
        EXPECT_EQ(ReadAll(named_as_table), "{" + game + "}") << c.what;
    }
    // The obstacles must outlast the builds: one that was replaced or removed would mean the
    // program had acted on a name it does not own.
    EXPECT_TRUE(fs::is_fifo(dir / "a.win.tmp"));
    EXPECT_TRUE(fs::is_fifo(dir / "c.kxdebug.tmp"));
    EXPECT_TRUE(fs::is_symlink(dir / "d.win"));
    EXPECT_TRUE(fs::is_symlink(dir / "e.kxdebug"));
    // No temporary is left beside the outputs.
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// A build whose data file was written but whose debug table could not be (a
// full disk; here a file size limit between the two sizes) left the last
// build's table beside the new data file: the runner then placed errors on
// the lines of code the file no longer held. The stale table goes, and the
// build says so and fails.
TEST_F(ProgramTest, ADebugTableThatCannotBeWrittenLeavesNoneStale)
{
    // Rewrites the same game.json each time. The room name changes the data file, which tells the
    // old build from the new, while the length of the source sets the size of the debug table.
    const auto manifest = [&](const std::string& room, const std::string& source) {
        return Write("game.json", R"({"header": {"name": "g", "room_order": [0]}, "rooms": [{"name": ")" + room +
                                      R"("}], "code": [{"name": "c", "text": "exit.i", "source": ")" + source +
                                      R"("}], "global_init": ["c"]})");
    };
    const fs::path data = dir / "game.win", table = dir / "game.kxdebug";
    const std::string build = "build " + Quote(manifest("room_old", "old")) + " -o " + Quote(data);
    ASSERT_EQ(Run(DATAFILE_PROGRAM, build).status, 0);
    ASSERT_TRUE(fs::exists(table));
    // Kept for comparison, since the second build writes to the same path.
    const std::string old_data = ReadAll(data);
    // The new source makes a table of 64 KB; the data file stays a few KB.
    manifest("room_new", std::string(64 * 1024, 'x'));
    // Must lie between the sizes of the two outputs. At 32 KiB the data file of a few KB fits,
    // while the table holding 64 KiB of source does not.
    const rlim_t limit = 32 * 1024;
    const fs::path err = dir / "stderr.txt";
    // The limit is set in the child alone and carries over through exec to the shell and the
    // program it starts. The test's own process stays free to write files of any size.
    const pid_t child = child_process::Fork([&] {
        const rlimit small{limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        // execl returns only if it fails, so the 127 after it is reached only when the shell could
        // not be started. It cannot be mistaken for the status 1 expected of the build.
        execl("/bin/sh", "sh", "-c", ("'" DATAFILE_PROGRAM "' " + build + " >/dev/null 2>" + Quote(err)).c_str(),
              static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_GT(child, 0);
    const int status = child_process::Wait(child, 60, "datafile build under a file size limit");
    // Writing past the limit raises SIGXFSZ, which by default kills the process. An ordinary exit
    // with status 1 shows that the program met the limit as a failed write and ended by its own
    // choice.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << ReadAll(err);
    // Confirms that the limit left room for the data file, so the write that failed was the
    // table's.
    ASSERT_LT(fs::file_size(data), limit);
    // Compared inside EXPECT_TRUE because EXPECT_NE would print both binary files if the check
    // failed.
    EXPECT_TRUE(ReadAll(data) != old_data) << "the data file is the new build's";
    EXPECT_FALSE(fs::exists(table)) << "the last build's table is left beside the new data file";
    EXPECT_NE(ReadAll(err).find("cannot write " + table.string()), std::string::npos) << ReadAll(err);
    EXPECT_NE(ReadAll(err).find(table.string() + " is removed"), std::string::npos) << ReadAll(err);
}

TEST_F(ProgramTest, TheRunnerWithoutAGameNamesWhereItLooked)
{
    Result run = Run(RUNNER_PROGRAM, "");
    EXPECT_NE(run.status, 0);
    fs::path beside = fs::path(RUNNER_PROGRAM).parent_path() / "data.win";
    // If a data.win does lie beside the runner, the error need not name that path, so the message
    // is checked only when there is none.
    if (!fs::exists(beside)) {
        EXPECT_NE(run.err.find(beside.string()), std::string::npos) << run.err;
    }

    Result missing = Run(RUNNER_PROGRAM, "-game " + Quote(dir / "none.win"));
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("none.win"), std::string::npos) << missing.err;
}

TEST_F(ProgramTest, TheRunnerStartedForADialogBoxShowsOnlyTheBox)
{
    // No display can show it here: a question and a message both answer "not
    // shown" (the game takes an unshown question as No but logs no answer);
    // no game is looked for and nothing is printed.
    const struct {
        const char* args;
        int status;
    } cases[] = {
        {"--dialog-box question Caption 'Go on?'", 2},
        {"--dialog-box message Caption Text", 2},
        {"--dialog-box message", 2},
    };
    for (const auto& c : cases) {
        // Started through env so that the video driver is set for this one process and not for the
        // test program or the runs after it.
        const Result run = Run("/usr/bin/env", std::string("SDL_VIDEODRIVER=x11 '") + RUNNER_PROGRAM + "' " + c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
    }
}

// Each manifest has one mistake, and the message must give the path to the value, such as
// header.window.width, or for broken JSON its position. Values that are well formed but clash are
// refused as well: type 2 is the same event as "alarm", and a missing event number counts as 0.
TEST_F(ProgramTest, ManifestErrorsNameTheValue)
{
    struct Case {
        const char* manifest;
        const char* message;
    };
    const Case cases[] = {
        {R"({"header": {"nmae": "x"}})", "header.nmae: unknown key"},
        {R"({"headers": {}})", "headers: unknown key"},
        {R"({"header": {"window": {"width": "wide"}}})", "header.window.width: expected a whole number"},
        {R"({"header": {"info_flags": ["fulscreen"]}})", "header.info_flags[0]: unknown flag"},
        {R"({"options": {"layout": "newest"}})", "options.layout"},
        {R"({"languages": {"entries": ["a"], "languages": [{"name": "E", "texts": []}]}})",
         "languages.languages[0].texts"},
        {R"({"extensions": [{"name": "ext", "files": [{"functions": [{"name": "f", "args": ["text"]}]}]}]})",
         "extensions[0].files[0].functions[0].args[0]: expected \"real\", \"string\" or a number"},
        {R"({"timelines": [{"name": "tl", "moments": [{"time": 5}, {"time": 5}]}]})",
         "timelines[0].moments[1]: moments must be in ascending time order"},
        // The runner would keep only the second.
        {R"({"objects": [{"name": "obj_a", "events": [{"type": "alarm", "number": 3}, {"type": "step"},
                                                      {"type": 2, "number": 3}]}]})",
         "objects[0].events[2]: object \"obj_a\" already has an event of type alarm, number 3"},
        {R"({"objects": [{"name": "obj_b", "events": [{"type": "step"}, {"type": "step", "number": 0}]}]})",
         "objects[0].events[1]: object \"obj_b\" already has an event of type step, number 0"},
        {R"({"fonts": [{"name": "fnt"}]})", "fonts[0].face: expected a text"},
        {R"({"sprites": [{"name": "spr", "frames": ["no_such.png"]}]})", "sprites[0].frames[0]: cannot open"},
        {R"({"header": )", "manifest:"},
        {R"({} trailing)", "text after the end of the JSON value at line 1, column 4 (byte 3)"},
        {"{\n  \"header\": {\n    \"name\": \"\u00e9\u00e9\" x\n  }\n}", "at line 3, column 18 (byte 35)"},
        {"{\n  \"rooms\": [}\n", "at line 2, column 13"},
        // A first room the file would not hold: the runner refuses such a file at load.
        {R"({"header": {"room_order": [0]}})", "header.room_order[0]: names room 0, which does not exist"},
        {R"({"header": {"room_order": [0, 1]}, "rooms": [{"name": "only"}]})",
         "header.room_order[1]: names room 1, which does not exist"},
        {R"({"header": {"room_order": [1]}, "rooms": [{"name": "first"}, null]})",
         "header.room_order[0]: names room 1, which does not exist"},
    };
    for (const Case& c : cases) {
        fs::path manifest = Write("bad.json", c.manifest);
        Result build = Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " -o " + Quote(dir / "out.win"));
        EXPECT_EQ(build.status, 1) << c.manifest;
        EXPECT_NE(build.err.find(c.message), std::string::npos) << c.manifest << "\n" << build.err;
    }
    // Status 2 is for a command line that is incomplete, status 1 for work that failed. The second
    // call has no -o and names a manifest that does not exist, yet it must still be answered as a
    // usage error.
    EXPECT_EQ(Run(DATAFILE_PROGRAM, "").status, 2);
    EXPECT_EQ(Run(DATAFILE_PROGRAM, "build x.json").status, 2);
}

TEST_F(ProgramTest, ArtFolderBuildInfoAndHeader)
{
    // The names of the folders and images are how --art finds the pictures: a sprite called
    // spr_walk is taken from sprites/spr_walk.png.
    fs::create_directories(dir / "art/sprites");
    fs::create_directories(dir / "art/backgrounds");
    // Three frames of 6 x 4 side by side make a strip of 18 x 4, which matches the size and
    // frame_count given in sprites.json.
    WriteBytes("art/sprites/spr_walk.png", SolidPNG(18, 4, 0xFF0000FFu));
    WriteBytes("art/backgrounds/bg_sky.png", SolidPNG(8, 8, 0x0000FFFFu));
    // Index 1 leaves slot 0 without a sprite. Info must therefore count two sprites and show the
    // first as empty, and the generated header must give spr_walk the value 1.
    Write("sprites.json", R"({"sprites": [
        {"name": "spr_walk", "index": 1, "size": [6, 4], "frame_count": 3, "origin": [3, 4], "bbox": [0, 1, 5, 3]}]})");
    fs::path manifest = Write("game.json", R"({"include": ["sprites.json"], "header": {"room_order": [0]},
        "backgrounds": [{"name": "bg_sky", "size": [8, 8]}],
        "objects": [{"name": "obj_walker", "sprite": "spr_walk"}],
        "rooms": [{"name": "room_first", "instances": [{"object": "obj_walker"}]}]})");
    fs::path data = dir / "data.win";

    // The sprite states a size and a frame count but no image files, so without the art folder
    // there are no pixels to build from. The error must name both the sprite and the missing
    // option, and leave no data file.
    Result no_art = Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " -o " + Quote(data));
    EXPECT_EQ(no_art.status, 1);
    EXPECT_NE(no_art.err.find("sprites[0]: is made by the art generator"), std::string::npos) << no_art.err;
    EXPECT_NE(no_art.err.find("--art"), std::string::npos) << no_art.err;
    EXPECT_FALSE(fs::exists(data));

    Result build = Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " --art " + Quote(dir / "art") + " -o " + Quote(data));
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(Run(DATAFILE_PROGRAM, "check " + Quote(data)).status, 0);
    Result info = Run(DATAFILE_PROGRAM, "info " + Quote(data));
    EXPECT_EQ(info.status, 0) << info.err;
    for (const char* expected : {"sprites (SPRT): 2", "  0 (empty)", "  1 spr_walk  6x4 origin 3,4 box 0,1,5,3 frames 3",
                                 "backgrounds (BGND): 1", "  0 bg_sky", "objects (OBJT): 1", "  0 obj_walker",
                                 "rooms (ROOM): 1", "  0 room_first"})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;

    fs::path header = dir / "duel_assets.h";
    // Needs no --art, although the build of the same manifest does: the header holds only names
    // and indices, not pictures.
    Result written = Run(DATAFILE_PROGRAM, "header " + Quote(manifest) + " -o " + Quote(header));
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string text = ReadAll(header);
    // The constants must equal the slots info listed for the data file, since code compiled with
    // this header refers to assets by those numbers.
    for (const char* expected : {"namespace asset {", "// sprites\nconstexpr int32_t spr_walk = 1;\n",
                                 "constexpr int32_t bg_sky = 0;", "constexpr int32_t obj_walker = 0;",
                                 "constexpr int32_t room_first = 0;"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(Run(DATAFILE_PROGRAM, "header " + Quote(manifest)).status, 2);
}

}  // namespace
