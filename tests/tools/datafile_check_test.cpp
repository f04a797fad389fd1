// "datafile check" takes a file as the runner takes it: everything the
// runner would refuse, at load or at an entry's first run, is refused,
// naming the code entry and the line of its assembly, and every texture page
// its reader cannot read; "datafile build" tells the same and still writes
// the file.
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/manifest_text.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

struct CodeText {
    const char* name;
    std::string text;
    std::string more = "";  // further keys of the code entry
};

// One room with an instance of obj_a and one of obj_b; obj_a's events run
// the entries named a_create, a_step, a_alarm0, a_draw and a_collide when
// the game has them.
std::string CheckedGame(const std::vector<CodeText>& code, const std::string& more = "")
{
    std::string events, entries;
    const std::pair<const char*, const char*> kinds[] = {
        {"a_create", R"("type": "create")"}, {"a_step", R"("type": "step")"},
        {"a_alarm0", R"("type": "alarm", "number": 0)"}, {"a_draw", R"("type": "draw")"},
        {"a_collide", R"("type": "collision", "number": "obj_b")"}};
    for (const CodeText& e : code) {
        entries += std::string(entries.empty() ? "" : ", ") + "{\"name\": \"" + e.name + "\"" +
                   (e.text.empty() ? "" : ", \"text\": \"" + ManifestText(e.text) + "\"") + e.more + "}";
        for (const auto& [name, kind] : kinds)
            if (std::string(e.name) == name)
                events += std::string(events.empty() ? "" : ", ") + "{" + kind + ", \"code\": \"" + name + "\"}";
    }
    return R"({"header": {"name": "checked", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "objects": [{"name": "obj_a", "events": [)" + events + R"(]}, {"name": "obj_b"}],
  "rooms": [{"name": "room_only", "width": 64, "height": 64,
             "instances": [{"object": "obj_a", "x": 8, "y": 8}, {"object": "obj_b", "x": 40, "y": 40}]}],
  "code": [)" + entries + "]" + more + "}";
}

// An extension package of one library file whose other keys are `keys`,
// with one function, ext_fn.
std::string Extension(const std::string& keys)
{
    return R"(, "extensions": [{"name": "pkg", "files": [{"file": "libnone.so", )" + keys +
           R"(, "functions": [{"name": "ext_fn", "id": 1}]}]}])";
}

const char* const kFine = "push.d 1\nconv.d.v\npop.v.v self.counter\nexit.i\n";
const char* const kBadDraw = "push.s \"@\"\nconv.s.v\npush.v self.y\ncall.i draw_text 2\npopz.v\nexit.i\n";
const char* const kBadDrawRefusal =
    "code.a_draw line 4 (call.i draw_text 2): Invalid byte code in a_draw at offset 20: call of draw_text with 2 "
    "arguments; it takes 3";

struct CheckTest : ProgramRunTest {
    fs::path Build(const std::string& manifest, Result* build = nullptr)
    {
        std::ofstream(dir / "game.json", std::ios::binary) << manifest;
        const Result made = Run(DATAFILE_PROGRAM, "build " + Quote(dir / "game.json") + " -o " + Quote(dir / "game.win"));
        EXPECT_EQ(made.status, 0) << made.err;
        if (build != nullptr) *build = made;
        return dir / "game.win";
    }
    Result Check(const fs::path& game) { return Run(DATAFILE_PROGRAM, "check " + Quote(game)); }
};

TEST_F(CheckTest, AFaultOnlyInADrawEntryIsRefusedNamingEntryAndLine)
{
    Result build;
    const fs::path game = Build(CheckedGame({{"a_create", kFine}, {"a_step", kFine}, {"a_draw", kBadDraw}}), &build);
    EXPECT_NE(build.err.find("game.win: " + std::string(kBadDrawRefusal) + "\n"), std::string::npos) << build.err;
    EXPECT_NE(build.err.find("game.win is written, but the runner refuses it"), std::string::npos) << build.err;
    ASSERT_TRUE(fs::exists(game));

    const Result check = Check(game);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, game.string() + ": " + kBadDrawRefusal + "\n");
    EXPECT_EQ(check.out, "");

    // A headless run draws nothing: it cannot see the fault.
    EXPECT_EQ(Run(RUNNER_PROGRAM, "-headless -game " + Quote(game)).status, 0);

    // The same game drawing with three arguments is good.
    const fs::path fixed = Build(CheckedGame({{"a_create", kFine}, {"a_step", kFine},
                                       {"a_draw", "push.s \"@\"\nconv.s.v\npush.v self.y\npush.v self.x\n"
                                                  "call.i draw_text 3\npopz.v\nexit.i\n"}}));
    const Result good = Check(fixed);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out.rfind(fixed.string() + ": good (", 0), 0u) << good.out;
}

TEST_F(CheckTest, AFaultInEachKindOfEntryIsRefusedAtItsLine)
{
    const std::vector<CodeText> code = {
        {"a_create", "push.s \"%s\"\nconv.s.v\ncall.i string_format 1\npopz.v\nexit.i\n"},
        // The line is of the assembly, not of the source its .line names.
        {"a_step", "; the step\n.line 2\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\n"
                   "call.i ds_map_create 3\npopz.v\nexit.i\n",
         R"(, "source": "// step\nds_map_create(0, 0, 0);\n")"},
        {"a_alarm0", "push.int64 4294967296\npush.int64 4702111234474983745\ncall.i string_length 1\npopz.v\nexit.i\n"},
        {"a_draw", kBadDraw},
        {"a_collide", "push.d 1\nconv.d.v\npopz.v\nb 100\nexit.i\n"},
    };
    const fs::path game = Build(CheckedGame(code));
    const std::string refusals[] = {
        "code.a_create line 3 (call.i string_format 1): Invalid byte code in a_create at offset 12: call of "
        "string_format with 1 argument; it takes 3",
        "code.a_step line 9 (call.i ds_map_create 3): Invalid byte code in a_step at offset 48: call of ds_map_create "
        "with 3 arguments; it takes at most 1",
        "code.a_alarm0 line 3 (call.i string_length 1): Invalid byte code in a_alarm0 at offset 24: call reads a "
        "variable where the stack holds an int64",
        kBadDrawRefusal,
        "code.a_collide line 4 (b 100): Invalid byte code in a_collide at offset 20: b to a target outside the code",
    };
    const Result check = Check(game);
    EXPECT_EQ(check.status, 1);
    std::string expected;
    for (const std::string& r : refusals) expected += game.string() + ": " + r + "\n";
    EXPECT_EQ(check.err, expected);

    // Without the debug information the place is the instruction's offset.
    fs::remove(dir / "game.kxdebug");
    const Result bare = Check(game);
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.err.find(": code.a_draw at offset 20 (call.i draw_text 2): Invalid byte code in a_draw"),
              std::string::npos)
        << bare.err;
}

// The start-up before the first room runs in check as in the runner: a
// global initialisation entry that ends the run is refused, which the check
// of the byte code alone called good.
TEST_F(CheckTest, WhatEndsTheStartUpBeforeTheFirstRoomIsRefused)
{
    const std::string init = R"(, "global_init": ["g_init"])";
    const fs::path game = Build(CheckedGame(
        {{"a_create", kFine},
         {"g_init", "push.d 1\nconv.d.v\npush.s \"startup stops here\"\nconv.s.v\ncall.i show_error 2\npopz.v\nexit.i\n"}},
        init));
    const Result check = Check(game);
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("startup stops here"), std::string::npos) << check.err;
    const Result run = Run(RUNNER_PROGRAM, "-headless -game " + Quote(game));
    EXPECT_EQ(run.status, 1) << "the runner ends there too";
}

TEST_F(CheckTest, WhatTheLoadRefusesIsRefused)
{
    struct Case {
        const char* what;
        std::string manifest;
        std::string refusal;
        bool refused_headless = true;  // the runner's headless start meets it too
    };
    const Case cases[] = {
        {"a call of a function nobody defines",
         CheckedGame({{"a_create", kFine}, {"a_step", "push.d 1\nconv.d.v\npopz.v\ncall.i no_such_function 0\npopz.v\nexit.i\n"}}),
         ": code.a_step line 4 (call.i no_such_function 0): Error on load: Unable to find function no_such_function\n"},
        {"an option constant whose name is not a name",
         CheckedGame({{"a_create", kFine}}, R"(, "options": {"constants": {"two words": "1"}})"),
         ": Constant name two words  is not valid.\n"},
        {"scripts of native code, which the file does not hold", CheckedGame({}, R"(, "scripts": [{"name": "scr_native", "code": 0}])"),
         ": COMPILATION ERROR in Script: scr_native\n"},
        {"a script whose code is not in the file", CheckedGame({{"a_create", kFine}}, R"(, "scripts": [{"name": "scr_x", "code": 5}])"),
         ": Failed to load the game: script code id 5 is out of range"},
        // Named at the line of the text that holds it.
        {"an entry that starts inside another's code where no call may enter",
         CheckedGame({{"a_create", "push.d 1\nconv.d.v\ninside:\npopz.v\nexit.i\n"},
               {"a_step", "", R"(, "shares": "a_create", "at": "inside")"}}),
         ": code.a_create line 4 (popz.v): Invalid byte code in a_step at offset 16: no entry there\n", false},
        // Operands that name nothing fail wherever they are reached.
        {"a call of a function number no table holds",
         CheckedGame({{"a_create", kFine}, {"a_draw", "push.d 1\nconv.d.v\npopz.v\ncall.i #99999 0\npopz.v\nexit.i\n"}}),
         ": code.a_draw line 4 (call.i #99999 0): Invalid byte code in a_draw at offset 20: call names function 99999, "
         "which does not exist\n", false},
        {"a call of a script number no table holds",
         CheckedGame({{"a_create", kFine}, {"a_step", "call.i #100007 0\npopz.v\nexit.i\n"}}),
         ": code.a_step line 1 (call.i #100007 0): Invalid byte code in a_step at offset 0: call names script 7, which "
         "does not exist\n", false},
        {"a built-in variable number no table holds",
         CheckedGame({{"a_create", kFine}, {"a_alarm0", "push.b builtin.#9999\npopz.v\nexit.i\n"}}),
         ": code.a_alarm0 line 1 (push.b builtin.#9999): Invalid byte code in a_alarm0 at offset 0: push.b names "
         "built-in variable 9999, which does not exist\n", false},
        // An extension file's function that is neither a script nor one of
        // its package's functions stops the game's start (or its end).
        {"an extension's initialisation function that names nothing",
         CheckedGame({{"a_create", kFine}}, Extension(R"("init": "nowhere_init")")),
         ": Could not locate initialization function nowhere_init\n"},
        {"an extension's finalisation function that names nothing",
         CheckedGame({{"a_create", kFine}}, Extension(R"("final": "nowhere_final")")),
         ": Could not locate finalization function nowhere_final\n", false},
    };
    for (const Case& c : cases) {
        const fs::path game = Build(c.manifest);
        const Result check = Check(game);
        EXPECT_EQ(check.status, 1) << c.what;
        EXPECT_NE(check.err.find(game.string() + c.refusal), std::string::npos) << c.what << "\n" << check.err;
        if (c.refused_headless) {
            EXPECT_EQ(Run(RUNNER_PROGRAM, "-headless -game " + Quote(game)).status, 1) << c.what;
        }
    }
    // A script, or a function of the package, is found.
    const fs::path found = Build(CheckedGame({{"a_create", kFine}, {"scr_start", "push.d 1\nconv.d.v\nret.v\n"}},
                                             R"(, "scripts": [{"name": "scr_start", "code": "scr_start"}])" +
                                                 Extension(R"("init": "scr_start", "final": "ext_fn")")));
    const Result good = Check(found);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(Run(RUNNER_PROGRAM, "-headless -game " + Quote(found)).status, 0);
}

// A page whose image its reader refuses draws as a white rectangle in front
// of the player: a damaged one is refused by name, also where options.ini
// would have the pages read only when first drawn (its header reads well).
TEST_F(CheckTest, ADamagedPageIsRefused)
{
    const std::vector<uint8_t> png = SolidPNG(4, 4, 0xFFFFFFFFu);
    std::ofstream(dir / "spr.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const fs::path game = Build(CheckedGame({{"a_create", kFine}}, R"(, "sprites": [{"name": "spr", "frames": ["spr.png"]}])"));
    ASSERT_EQ(Check(game).status, 0);
    std::string bytes = ReadAll(game);
    const size_t page = bytes.find("\x89PNG\r\n\x1a\n");
    ASSERT_NE(page, std::string::npos);
    // The chunks after the header (signature 8 bytes, IHDR 25) are overwritten.
    bytes.replace(page + 33, 24, std::string(24, '\xff'));
    std::ofstream(game, std::ios::binary) << bytes;
    for (const char* ini : {"", "[Windows]\nCreateTexturesOnDemand=1\n"}) {
        std::ofstream(dir / "options.ini") << ini;
        const Result check = Check(game);
        EXPECT_EQ(check.status, 1) << ini;
        EXPECT_EQ(check.err, game.string() +
                                 ": texture page 0 cannot be read (a damaged PNG image): what is drawn from it shows as a "
                                 "white rectangle\n")
            << ini;
    }
    // The runner plays on without the picture.
    EXPECT_EQ(Run(RUNNER_PROGRAM, "-headless -game " + Quote(game)).status, 0);
}

// Physics values a float holds but Box2D's sums do not: a circle's density
// of 3e38 or radius of 2e20 pixels ended the runner in Box2D's check of a
// positive inertia (status 134), and the check called the game good. The
// manifest refuses a value at its key; a file that holds one is refused
// naming the object or room and its field; the runner refuses the bind
// with a report and plays on.
TEST_F(CheckTest, PhysicsValuesPastWhatBox2DHoldsAreRefusedNamingTheirObjectAndField)
{
    auto physics_game = [](const std::string& density, const std::string& rim, const std::string& scale) {
        return R"({"header": {"name": "heavy", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "code": [{"name": "noop", "text": "exit.i\n"}],
  "sprites": [{"name": "spr_any", "frames": []}],
  "objects": [{"name": "obj_ball", "sprite": "spr_any", "events": [{"type": "create", "code": "noop"}],
               "physics": {"shape": "circle", "density": )" + density + R"(, "points": [[0, 0], [)" + rim + R"(, 0]]}}],
  "rooms": [{"name": "room_ball", "width": 64, "height": 64, "physics": {"pixels_to_metres": )" + scale + R"(},
             "instances": [{"object": "obj_ball", "x": 32, "y": 32}]}]})";
    };
    struct Refused {
        const char* what;
        std::string manifest, refusal;
    };
    const Refused at_keys[] = {
        {"density 3e38", physics_game("3e38", "8", "0.1"),
         "manifest objects[0].physics.density: the runner refuses it: density <= 1e+09"},
        {"scale 1e-40", physics_game("1", "8", "1e-40"),
         "manifest rooms[0].physics.pixels_to_metres: the runner refuses it: |world scale| >= 1e-06"},
    };
    for (const Refused& r : at_keys) {
        std::ofstream(dir / "game.json", std::ios::binary) << r.manifest;
        const Result build = Run(DATAFILE_PROGRAM, "build " + Quote(dir / "game.json") + " -o " + Quote(dir / "refused.win"));
        EXPECT_EQ(build.status, 1) << r.what;
        EXPECT_NE(build.err.find(r.refusal), std::string::npos) << r.what << "\n" << build.err;
    }

    // A radius is pixels until a room's scale makes it metres: the check
    // refuses it, at the build too.
    Result build;
    const fs::path big = Build(physics_game("1", "2e20", "0.1"), &build);
    const std::string big_refusal = ": object 0 \"obj_ball\": physics points and density 1 in room 0 \"room_ball\" (0.1 "
                                    "metres a pixel): |circle radius| <= 1e+06\n";
    EXPECT_NE(build.err.find(big_refusal), std::string::npos) << build.err;
    const Result big_check = Check(big);
    EXPECT_EQ(big_check.status, 1);
    EXPECT_EQ(big_check.err, big.string() + big_refusal);
    EXPECT_EQ(Run(RUNNER_PROGRAM, "-headless -game " + Quote(big)).status, 0);

    // A file that holds a density of 3e38 (written past the manifest: its
    // marker value's bytes changed).
    const fs::path heavy = Build(physics_game("0.123456", "8", "0.1"));
    std::string bytes = ReadAll(heavy);
    const float marker = 0.123456f, huge = 3e38f;
    const std::string from(reinterpret_cast<const char*>(&marker), 4), to(reinterpret_cast<const char*>(&huge), 4);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(from, at + 1), std::string::npos);
    bytes.replace(at, 4, to);
    std::ofstream(heavy, std::ios::binary) << bytes;
    const Result check = Check(heavy);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, heavy.string() + ": object 0 \"obj_ball\": physics density 3e+38, friction 0.2, restitution "
                                          "0.1: density <= 1e+09\n");
    const Result run = Run(RUNNER_PROGRAM, "-headless -game " + Quote(heavy));
    EXPECT_EQ(run.status, 0) << run.err;
}

// A room's own instances bind where their records place them, at their
// image scale and angle: a place, scale or shape the runner refuses at the
// room's start is refused by the check, naming the room and the instance.
TEST_F(CheckTest, PhysicsInstancesARoomPlacesPastWhatBox2DHoldsAreRefused)
{
    auto object = [](const char* name, const char* shape, const char* points) {
        return std::string(R"({"name": ")") + name + R"(", "sprite": "spr_any", "events": [{"type": "create", "code": "noop"}],
               "physics": {"shape": ")" + shape + R"(", "density": 1, "points": )" + points + "}}";
    };
    const char* const square = "[[0, 0], [16, 0], [16, 16], [0, 16]]";
    struct Placed {
        const char* instance;
        std::string refusal;  // "" for a place the runner takes
    };
    const Placed cases[] = {
        {R"("object": "obj_ball", "x": 20000000, "y": 32)", "obj_ball\" at (20000000, 32), scale (1, 1), angle 0: |body position| <= 1e+06"},
        {R"("object": "obj_ball", "x": 32, "y": 32, "xscale": 1e30, "yscale": 1e30)",
         "obj_ball\" at (32, 32), scale (1e+30, 1e+30), angle 0: |circle radius| <= 1e+06"},
        {R"("object": "obj_box", "x": 32, "y": 32, "yscale": 1e-9)",
         "obj_box\" at (32, 32), scale (1, 1e-09), angle 0: polygon keeps at least 3 vertices after welding and hull"},
        {R"("object": "obj_notched", "x": 32, "y": 32)",
         "obj_notched\" at (32, 32), scale (1, 1), angle 0: ERROR: The polygon shape for its fixture is concave or ordered anti-clockwise (a fatal error: the run ends)"},
        // The body lands at 0 (the circle's centre is 2e7 px from its
        // instance's origin), the instance 2e6 m from it.
        {R"("object": "obj_far_centre", "x": -20000000, "y": 32)",
         "obj_far_centre\" at (-20000000, 32), scale (1, 1), angle 0: |body offset| <= 1e+06"},
        // Mirrored, the points are taken backwards and stay clockwise.
        {R"("object": "obj_box", "x": 32, "y": 32, "xscale": -1, "yscale": 2)", ""},
    };
    std::string instances;
    for (const Placed& c : cases) instances += std::string(instances.empty() ? "" : ", ") + "{" + c.instance + "}";
    const std::string manifest =
        R"({"header": {"name": "placed", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "code": [{"name": "noop", "text": "exit.i\n"}],
  "sprites": [{"name": "spr_any", "frames": []}],
  "objects": [)" + object("obj_ball", "circle", "[[0, 0], [8, 0]]") + ", " + object("obj_box", "polygon", square) + ", " +
        object("obj_notched", "polygon", "[[0, 0], [16, 0], [8, 8], [16, 16], [0, 16]]") + ", " +
        object("obj_far_centre", "circle", "[[20000000, 32], [8, 0]]") + R"(],
  "rooms": [{"name": "room_body", "width": 64, "height": 64, "physics": {"pixels_to_metres": 0.1},
             "instances": [)" + instances + "]}]}";
    const Result check = Check(Build(manifest));
    EXPECT_EQ(check.status, 1);
    size_t lines = 0;
    for (const Placed& c : cases) {
        if (c.refusal.empty()) continue;
        ++lines;
        EXPECT_NE(check.err.find("\"room_body\": instance "), std::string::npos) << check.err;
        EXPECT_NE(check.err.find(" of object \"" + c.refusal + "\n"), std::string::npos) << c.instance << "\n" << check.err;
    }
    EXPECT_EQ(size_t(std::count(check.err.begin(), check.err.end(), '\n')), lines) << check.err;
}

// A room instance whose polygon is both concave and past the length bound
// gets both refusals named: the length, which its object's bind refuses
// wherever it is placed, and the fatal error of the order, which ends the
// runner's run as the instance's points are added.
TEST_F(CheckTest, APolygonBothConcaveAndPastTheLengthBoundGetsBothRefusals)
{
    const fs::path game = Build(R"({"header": {"name": "notched", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "code": [{"name": "noop", "text": "exit.i\n"}],
  "sprites": [{"name": "spr_any", "frames": []}],
  "objects": [{"name": "obj_far", "sprite": "spr_any", "events": [{"type": "create", "code": "noop"}],
               "physics": {"shape": "polygon", "density": 1,
                           "points": [[0, 0], [16000000, 0], [8, 8], [16000000, 16000000], [0, 16000000]]}}],
  "rooms": [{"name": "room_far", "width": 64, "height": 64, "physics": {"pixels_to_metres": 0.1},
             "instances": [{"object": "obj_far", "x": 32, "y": 32}]}]})");
    const Result check = Check(game);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err,
              game.string() + ": object 0 \"obj_far\": physics points and density 1 in room 0 \"room_far\" (0.1 metres a "
                              "pixel): |polygon vertices| <= 1e+06\n" +
                  game.string() + ": room 0 \"room_far\": instance 100001 of object \"obj_far\" at (32, 32), scale (1, 1), "
                                  "angle 0: ERROR: The polygon shape for its fixture is concave or ordered anti-clockwise (a "
                                  "fatal error: the run ends)\n");
    const Result run = Run(RUNNER_PROGRAM, "-headless -game " + Quote(game));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ERROR: The polygon shape for fixture 1 is concave or ordered anti-clockwise"), std::string::npos)
        << run.err;
}

// An object that gives one event twice runs only the last of them: the
// build refuses such a manifest (see the manifest errors), and the check
// refuses a file made elsewhere that holds one, naming the object and the
// event. Made here by giving the second of two key-press events the first
// one's number.
TEST_F(CheckTest, AnEventAnObjectGivesTwiceIsRefused)
{
    const fs::path game = Build(R"({"header": {"name": "twice", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "code": [{"name": "first", "text": "exit.i\n"}, {"name": "second", "text": "exit.i\n"}],
  "objects": [{"name": "obj_plain"},
              {"name": "obj_keys", "events": [{"type": "keypress", "number": 200, "code": "first"},
                                              {"type": "keypress", "number": 201, "code": "second"}]}],
  "rooms": [{"name": "room_only", "width": 64, "height": 64, "instances": [{"object": "obj_keys"}]}]})");
    ASSERT_EQ(Check(game).status, 0);
    // An event record: its number, then its action list of one action.
    std::string bytes = ReadAll(game);
    const auto record = [](uint32_t number) {
        const uint32_t words[2] = {number, 1};
        return std::string(reinterpret_cast<const char*>(words), sizeof words);
    };
    const size_t at = bytes.find(record(201));
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(record(201), at + 1), std::string::npos);
    ASSERT_NE(bytes.find(record(200)), std::string::npos);
    bytes.replace(at, 8, record(200));
    std::ofstream(game, std::ios::binary) << bytes;
    const Result check = Check(game);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, game.string() + ": object 1 \"obj_keys\": event type 9 number 200 is given twice: only the "
                                         "last one runs\n");
    // The runner plays on with the last one, and says so once.
    const fs::path lines = dir / "out.txt";
    EXPECT_EQ(Run(RUNNER_PROGRAM, "-headless -game " + Quote(game) + " -output " + Quote(lines)).status, 0);
    const std::string said = ReadAll(lines);
    const std::string line = "object 1 \"obj_keys\": event type 9 number 200 is given twice: only the last one runs\n";
    const size_t first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
}

// An event given three times (and another given twice beside it) is still
// one line each, from the check and from the runner; a child giving its
// parent's event is no repeat.
TEST_F(CheckTest, AnEventGivenThreeTimesIsSaidOnce)
{
    const fs::path game = Build(R"({"header": {"name": "thrice", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "code": [{"name": "a", "text": "exit.i\n"}, {"name": "b", "text": "exit.i\n"}, {"name": "c", "text": "exit.i\n"},
           {"name": "d", "text": "exit.i\n"}, {"name": "e", "text": "exit.i\n"}],
  "objects": [{"name": "obj_parent", "events": [{"type": "alarm", "number": 4, "code": "a"}]},
              {"name": "obj_child", "parent": "obj_parent",
               "events": [{"type": "alarm", "number": 4, "code": "a"}, {"type": "alarm", "number": 5, "code": "b"},
                          {"type": "alarm", "number": 6, "code": "c"}, {"type": "alarm", "number": 7, "code": "d"},
                          {"type": "alarm", "number": 8, "code": "e"}]}],
  "rooms": [{"name": "room_only", "width": 64, "height": 64, "instances": [{"object": "obj_child"}]}]})");
    ASSERT_EQ(Check(game).status, 0) << "a child may give its parent's event";
    // Numbers 5 and 6 become 4, number 8 becomes 7.
    std::string bytes = ReadAll(game);
    const auto record = [](uint32_t number) {
        const uint32_t words[2] = {number, 1};
        return std::string(reinterpret_cast<const char*>(words), sizeof words);
    };
    for (const auto& [from, to] : {std::pair{5u, 4u}, {6u, 4u}, {8u, 7u}}) {
        const size_t at = bytes.find(record(from));
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes.find(record(from), at + 1), std::string::npos);
        bytes.replace(at, 8, record(to));
    }
    std::ofstream(game, std::ios::binary) << bytes;
    const std::string lines = "object 1 \"obj_child\": event type 2 number 4 is given twice: only the last one runs\n"
                              "object 1 \"obj_child\": event type 2 number 7 is given twice: only the last one runs\n";
    const Result check = Check(game);
    EXPECT_EQ(check.status, 1);
    std::string expected;
    for (size_t at = 0, next; at < lines.size(); at = next + 1) {
        next = lines.find('\n', at);
        expected += game.string() + ": " + lines.substr(at, next + 1 - at);
    }
    EXPECT_EQ(check.err, expected);
    const fs::path out = dir / "out.txt";
    EXPECT_EQ(Run(RUNNER_PROGRAM, "-headless -game " + Quote(game) + " -output " + Quote(out)).status, 0);
    const std::string said = ReadAll(out);
    const size_t first = said.find(lines);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("given twice", first + lines.size()), std::string::npos) << said;
}

// A file may give one large block of code any number of entries: the check
// costs about what the block costs, not the block once for every entry. The
// same number of entries, each with a block of its own, is the measure, so
// that what every entry costs anyway (more under the sanitizers) is on both
// sides of the comparison.
TEST_F(CheckTest, EntriesSharingOneBlockAreCheckedAtTheCostOfTheBlock)
{
    std::string block;
    for (int i = 0; i < 1000; ++i) block += "push.d " + std::to_string(i) + "\nconv.d.v\npopz.v\n";
    block += "exit.i\nshared:\nexit.i\n";
    constexpr int kEntries = 1500;
    const auto cpu_of_check = [&](bool sharing) {
        std::vector<CodeText> code = {{"a_create", kFine}, {"block", block}};
        std::vector<std::string> names(size_t{kEntries});
        for (int i = 0; i < kEntries; ++i) {
            names[size_t(i)] = "part" + std::to_string(i);
            if (sharing)
                code.push_back({names[size_t(i)].c_str(), "", R"(, "shares": "block", "at": "shared")"});
            else
                code.push_back({names[size_t(i)].c_str(), "exit.i\n"});
        }
        const fs::path game = Build(CheckedGame(code));
        rusage before{}, after{};
        getrusage(RUSAGE_CHILDREN, &before);
        const Result check = Check(game);
        getrusage(RUSAGE_CHILDREN, &after);
        EXPECT_EQ(check.status, 0) << check.err;
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
    };
    // Preparing the block once for each entry cost twenty times the measure.
    const double own_blocks = cpu_of_check(false), shared = cpu_of_check(true);
    EXPECT_LT(shared, 3 * own_blocks + 0.5) << "entries with blocks of their own: " << own_blocks
                                            << " s, sharing one: " << shared << " s";
}

}  // namespace
