// The reference's rows whose answer depends on whether a resource exists
// (docs/builtins.md), each called in a game the runner plays, once with a
// resource the game has and once with an index that names none: the answers
// must be the ones the rows give.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

// One call both ways. `args` is the argument list with R standing for the
// resource (each other argument a number or a quoted text); `existing` is
// the assembly that pushes a resource the game has (a variable item).
struct ResourceRow {
    const char* call;
    const char* args;
    const char* existing;
    const char* when_there;  // string() of the answer; "*" any (a texture, a pixel of a new surface)
    const char* when_missing;
};

// What the game makes in its room's creation code before the calls: a list
// holding 5, a map, a 2 x 3 grid, a 16-byte buffer, an 8 x 8 surface.
const char* const kResourcesMade =
    "push.d 5\nconv.d.v\ncall.i ds_list_create 0\ndup.v 0\npop.v.v global.list\ncall.i ds_list_add 2\npopz.v\n"
    "call.i ds_map_create 0\npop.v.v global.map\n"
    "push.d 3\nconv.d.v\npush.d 2\nconv.d.v\ncall.i ds_grid_create 2\npop.v.v global.grid\n"
    "push.d 1\nconv.d.v\npush.d 1\nconv.d.v\npush.d 16\nconv.d.v\ncall.i buffer_create 3\npop.v.v global.buffer\n"
    "push.d 8\nconv.d.v\npush.d 8\nconv.d.v\ncall.i surface_create 2\npop.v.v global.surface\n"
    // A stack holding 7, an empty queue and priority, a path of no points,
    // a particle system and type.
    "push.d 7\nconv.d.v\ncall.i ds_stack_create 0\ndup.v 0\npop.v.v global.stack\ncall.i ds_stack_push 2\npopz.v\n"
    "call.i ds_queue_create 0\npop.v.v global.queue\ncall.i ds_priority_create 0\npop.v.v global.priority\n"
    "call.i path_add 0\npop.v.v global.path\ncall.i part_system_create 0\npop.v.v global.psys\n"
    "call.i part_type_create 0\npop.v.v global.ptype\n";

const char* const kExistingSprite = "push.d 0\nconv.d.v\n";
const char* const kExistingList = "push.v global.list\n";
const char* const kExistingMap = "push.v global.map\n";
const char* const kExistingGrid = "push.v global.grid\n";
const char* const kExistingBuffer = "push.v global.buffer\n";
const char* const kExistingSurface = "push.v global.surface\n";
const char* const kExistingObject = "push.d 0\nconv.d.v\n";

const ResourceRow kResourceRows[] = {
    {"sprite_exists", "R", kExistingSprite, "1", "0"},
    {"sprite_get_width", "R", kExistingSprite, "16", "-1"},
    {"sprite_get_number", "R", kExistingSprite, "2", "-1"},
    {"sprite_get_xoffset", "R", kExistingSprite, "3", "-1"},
    {"sprite_get_bbox_right", "R", kExistingSprite, "15", "-1"},
    {"sprite_get_name", "R", kExistingSprite, "spr_box", "<undefined>"},
    {"sprite_get_transparent", "R", kExistingSprite, "1", "-1"},
    {"sprite_prefetch", "R", kExistingSprite, "0", "0"},
    {"sprite_flush", "R", kExistingSprite, "0", "0"},
    {"sprite_get_texture", "R, 0", kExistingSprite, "*", "0"},
    {"background_exists", "R", kExistingSprite, "1", "0"},
    {"background_get_width", "R", kExistingSprite, "8", "-1"},
    {"background_get_name", "R", kExistingSprite, "bg_plain", "<undefined>"},
    {"background_prefetch", "R", kExistingSprite, "0", "0"},
    // A handle that names no structure: 0 after the notice (the page's
    // rule for the ds_ functions whose rows say nothing else).
    {"ds_list_size", "R", kExistingList, "1", "0"},
    {"ds_list_find_value", "R, 0", kExistingList, "5", "0"},
    {"ds_map_size", "R", kExistingMap, "0", "0"},
    {"ds_map_find_value", "R, \"k\"", kExistingMap, "undefined", "0"},
    {"ds_grid_width", "R", kExistingGrid, "2", "0"},
    {"ds_grid_get", "R, 1, 2", kExistingGrid, "0", "0"},
    {"buffer_exists", "R", kExistingBuffer, "1", "0"},
    {"buffer_get_size", "R", kExistingBuffer, "16", "-1"},
    {"buffer_tell", "R", kExistingBuffer, "0", "-1"},
    {"surface_exists", "R", kExistingSurface, "1", "0"},
    {"surface_get_width", "R", kExistingSurface, "8", "-1"},
    {"surface_getpixel", "R, 0, 0", kExistingSurface, "*", "0"},
    {"instance_exists", "R", kExistingObject, "1", "0"},
    {"instance_number", "R", kExistingObject, "1", "0"},
    {"object_get_name", "R", kExistingObject, "obj_probe", "<undefined>"},
    {"room_get_name", "R", kExistingObject, "room_probe", "<undefined>"},
    // More of the same, the rows of every other getter of these kinds.
    {"sprite_get_height", "R", kExistingSprite, "16", "-1"},
    {"sprite_get_yoffset", "R", kExistingSprite, "4", "-1"},
    {"sprite_get_bbox_left", "R", kExistingSprite, "0", "-1"},
    {"sprite_get_bbox_bottom", "R", kExistingSprite, "15", "-1"},
    {"sprite_get_bbox_mode", "R", kExistingSprite, "0", "-1"},
    {"background_get_height", "R", kExistingSprite, "16", "-1"},
    {"object_exists", "R", kExistingObject, "1", "0"},
    {"object_get_sprite", "R", kExistingObject, "-1", "-1"},
    {"object_get_visible", "R", kExistingObject, "1", "0"},
    {"object_get_persistent", "R", kExistingObject, "0", "0"},
    {"object_get_solid", "R", kExistingObject, "0", "0"},
    {"object_get_parent", "R", kExistingObject, "-100", "-1"},
    {"room_exists", "R", kExistingObject, "1", "0"},
    {"instance_find", "R, 0", kExistingObject, "*", "-4"},
    {"ds_list_empty", "R", kExistingList, "0", "0"},
    {"ds_map_exists", "R, \"k\"", kExistingMap, "0", "0"},
    {"ds_grid_height", "R", kExistingGrid, "3", "0"},
    {"ds_exists", "R, 2", kExistingList, "1", "0"},
    {"buffer_get_alignment", "R", kExistingBuffer, "1", "-1"},
    {"buffer_get_type", "R", kExistingBuffer, "1", "-1"},
    {"surface_get_height", "R", kExistingSurface, "8", "-1"},
    {"ds_stack_size", "R", "push.v global.stack\n", "1", "0"},
    {"ds_stack_empty", "R", "push.v global.stack\n", "0", "0"},
    {"ds_queue_size", "R", "push.v global.queue\n", "0", "0"},
    {"ds_priority_size", "R", "push.v global.priority\n", "0", "0"},
    {"path_exists", "R", "push.v global.path\n", "1", "0"},
    {"path_get_number", "R", "push.v global.path\n", "0", "-1"},
    {"path_get_length", "R", "push.v global.path\n", "0", "-1"},
    {"part_system_exists", "R", "push.v global.psys\n", "1", "0"},
    {"part_type_exists", "R", "push.v global.ptype\n", "1", "0"},
};

// Pushes one argument: the resource, 99 for the missing one, or a constant.
std::string PushArgument(const std::string& arg, const ResourceRow& row, bool there)
{
    if (arg == "R") return there ? row.existing : "push.d 99\nconv.d.v\n";
    if (arg[0] == '"') return "push.s " + arg + "\nconv.s.v\n";
    return "push.d " + arg + "\nconv.d.v\n";
}

// A line "NAME there|missing: ANSWER" on the debug output for one call.
std::string RowProbe(const ResourceRow& row, bool there)
{
    std::vector<std::string> args;
    std::istringstream in(row.args);
    for (std::string a; std::getline(in, a, ',');) args.push_back(a.substr(a.find_first_not_of(' ')));
    std::string code = "push.s \"" + std::string(row.call) + (there ? " there: " : " missing: ") + "\"\nconv.s.v\n";
    for (size_t i = args.size(); i-- > 0;) code += PushArgument(args[i], row, there);
    code += "call.i " + std::string(row.call) + " " + std::to_string(args.size()) + "\ncall.i string 1\nadd.v.v\n";
    return code + "call.i show_debug_message 1\npopz.v\n";
}

struct ReferenceRows : ProgramRunTest {};

TEST_F(ReferenceRows, EachAnswersAsItsRowSaysForAResourceThatExistsAndOneThatDoesNot)
{
    std::string code = kResourcesMade;
    for (const ResourceRow& row : kResourceRows) code += RowProbe(row, true) + RowProbe(row, false);
    code += "exit.i\n";
    fs::create_directories(dir / "art");
    for (const char* image : {"f0.png", "f1.png", "bg.png"}) {
        const std::vector<uint8_t> png = SolidPNG(image[0] == 'b' ? 8 : 16, 16, 0x3080C0FFu);
        std::ofstream(dir / image, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    std::ofstream(dir / "game.json") << R"({"header": {"name": "rows", "room_order": [0]},
 "sprites": [{"name": "spr_box", "frames": ["f0.png", "f1.png"], "origin": [3, 4]}],
 "backgrounds": [{"name": "bg_plain", "image": "bg.png"}],
 "objects": [{"name": "obj_probe"}],
 "rooms": [{"name": "room_probe", "creation_code": "probe", "instances": [{"object": "obj_probe", "x": 4, "y": 4}]}],
 "code": [{"name": "probe", "text": ")" + Escape(code) + R"("}]})";
    const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
    const Result build = Run(DATAFILE_PROGRAM, "build " + quoted(dir / "game.json") + " -o " + quoted(dir / "game.win"));
    ASSERT_EQ(build.status, 0) << build.err;
    ASSERT_NE(build.out.find("good"), std::string::npos) << build.out << build.err;
    const Result run = Run(RUNNER_PROGRAM, "-headless -game " + quoted(dir / "game.win") + " -output " + quoted(dir / "out.txt"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE((run.out + run.err + ReadAll(dir / "out.txt")).find("Data structure with index does not exist."), std::string::npos)
        << "the notice of a handle that names no structure";
    std::map<std::string, std::string> answers;
    std::istringstream lines(ReadAll(dir / "out.txt"));
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) answers[line.substr(0, colon)] = line.substr(colon + 2);
    }
    for (const ResourceRow& row : kResourceRows) {
        for (const bool there : {true, false}) {
            const std::string key = std::string(row.call) + (there ? " there" : " missing");
            const auto found = answers.find(key);
            ASSERT_NE(found, answers.end()) << key << " wrote nothing:\n" << ReadAll(dir / "out.txt");
            const std::string want = there ? row.when_there : row.when_missing;
            if (want != "*") EXPECT_EQ(found->second, want) << key;
        }
    }
}

}  // namespace
