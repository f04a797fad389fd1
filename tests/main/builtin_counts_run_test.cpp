// Built-ins that take fewer arguments than they are usually given, and
// built-ins of any count given more than they read, called from byte code
// with those counts and played by the runner program: the data file passes
// the verifier, each call answers as with any count it takes (a wrong count
// is a non-fatal report, not refused code), and the game runs to its end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manifest.h"
#include "program_process.h"
#include "../support/manifest_text.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    const char* code;    // leaves the answer on the stack
    const char* answer;  // as show_debug_message writes it; null: not looked at
    const char* report;  // the non-fatal report the call gives, or ""
};

// The texts go in as "A" and "B"; numbers as doubles.
const Row kRows[] = {
    // No name: a nameless layer at that depth.
    {"push.d 100\nconv.d.v\ncall.i layer_create 1\ncall.i layer_get_name 1\n", "", ""},
    {"push.d 100\nconv.d.v\ncall.i layer_create 1\ncall.i layer_get_depth 1\n", "100", ""},
    // One argument: an element of any kind.
    {"push.d 999\nconv.d.v\ncall.i layer_tile_exists 1\n", "0", ""},
    {"call.i ds_list_create 0\ncall.i ds_list_add 1\n", nullptr, "Data structure with index does not exist."},
    {"call.i ds_stack_push 0\n", nullptr, "Data structure with index does not exist."},
    {"call.i ds_queue_create 0\ncall.i ds_queue_enqueue 1\n", nullptr, ""},
    {"call.i gpu_set_fog 0\n", "-1", "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
    {"call.i gpu_set_blendmode_ext 0\n", "-1", "gpu_set_blendmode_ext() - should be passed two parameters"},
    {"call.i gpu_set_blendmode_ext_sepalpha 0\n", "-1", "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters"},
    {"call.i gpu_set_colourwriteenable 0\n", "-1", "gpu_set_colourwriteenable() - should be passed four parameters"},
    {"call.i gpu_set_colorwriteenable 0\n", "-1", "gpu_set_colourwriteenable() - should be passed four parameters"},
    {"push.d -1\nconv.d.v\ncall.i shader_set_uniform_f 1\n", nullptr, ""},
    {"call.i shader_set_uniform_i 0\n", nullptr, ""},
    {"call.i display_set_gui_maximise 0\n", nullptr, ""},
    {"call.i external_define 0\n", "-1", "Wrong number of arguments to external_define()"},
    {"call.i external_call 0\n", "0", ""},
    {"push.s \"B\"\nconv.s.v\npush.s \"A\"\nconv.s.v\ncall.i achievement_map_leaderboard 2\n", nullptr, ""},
    {"push.s \"B\"\nconv.s.v\npush.s \"A\"\nconv.s.v\ncall.i Vandu_OF_AddLeaderboard 2\n", nullptr, ""},
};

// More than they read: the rest is passed and ignored.
const Row kExtraRows[] = {
    {"push.d 9\nconv.d.v\npush.d 7\nconv.d.v\npush.d 2\nconv.d.v\ncall.i array_create 3\ncall.i array_length_1d 1\n", "2", ""},
    {"push.d 9\nconv.d.v\npush.d 0\nconv.d.v\npush.d -4\nconv.d.v\ncall.i instance_destroy 3\ncall.i instance_number 1\n",
     nullptr, ""},
    {"push.d 9\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\ncall.i instance_destroy 3\npopz.v\npush.d 0\nconv.d.v\n"
     "call.i instance_number 1\n",
     "0", ""},
};

std::string Marker(size_t row) { return "row " + std::to_string(row); }

// A second-generation game (the gpu_set built-ins are registered only
// there) whose one instance makes every call in turn: the row's marker, then
// the answer.
template <size_t N>
std::string CountsGame(const Row (&rows)[N])
{
    std::string create;
    for (size_t k = 0; k < N; ++k) {
        create += "push.s \"" + Marker(k) + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
        create += std::string(rows[k].code) + "call.i show_debug_message 1\npopz.v\n";
    }
    create += "push.s \"" + Marker(N) + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
    return R"({"header": {"name": "counts", "room_order": [0], "version": [2, 0, 0, 0]},
 "code": [{"name": "obj_create", "text": ")" + ManifestText(create) + R"("}],
 "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}]}],
 "rooms": [{"name": "room_only", "width": 64, "height": 64, "instances": [{"object": "obj", "x": 8, "y": 8}]}]})";
}

template <size_t N>
void PlayRows(const Row (&rows)[N])
{
    const fs::path dir = fs::temp_directory_path() / ("builtin_counts_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<uint8_t> bytes = BuildDataFile(CountsGame(rows), dir.string(), "", nullptr);
    const fs::path game = dir / "counts.win", out = dir / "out.txt";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // -noerrors: a non-fatal report is written and the game goes on.
    program_process::Program run({RUNNER_PROGRAM, "-headless", "-noerrors", "-game", game.string(), "-output", out.string()},
                                 {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()});
    const program_process::Ended ended = run.Await();
    EXPECT_TRUE(ended.exited && ended.status == 0) << run.text();
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(text.find(Marker(N) + "\n"), std::string::npos) << "the game did not run to its end\n" << text;

    for (size_t k = 0; k < N; ++k) {
        const Row& row = rows[k];
        SCOPED_TRACE(row.code);
        const size_t from = text.find(Marker(k) + "\n");
        const size_t to = text.find(Marker(k + 1) + "\n");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << text;
        const std::string said = text.substr(from, to - from);
        if (*row.report != '\0') EXPECT_NE(said.find(row.report), std::string::npos) << said;
        else EXPECT_EQ(said.find("ERROR"), std::string::npos) << said;
        if (row.answer != nullptr) {
            const std::string last = "\n" + std::string(row.answer) + "\n";
            EXPECT_EQ(said.size() >= last.size() ? said.substr(said.size() - last.size()) : said, last) << said;
        }
    }
    fs::remove_all(dir);
}

TEST(BuiltinCounts, CallsWithTheFewestArgumentsTheirBuiltInsTakeRunFromByteCode) { PlayRows(kRows); }

TEST(BuiltinCounts, CallsWithMoreArgumentsThanBuiltInsOfAnyCountReadRunFromByteCode) { PlayRows(kExtraRows); }

}  // namespace
