// Every 32-bit word of the sprite, background, texture-page, font, sound,
// room and object records of one rich game, set in turn to 0, -1, INT_MIN,
// INT_MAX and 0x7FFF7FFF: each mutant is checked as `datafile check` checks
// it and then run headless to its first frame, in this process (under the
// sanitizers in their stage). A crash ends the test; a check that calls good
// a file the runner refuses fails it. The test command runs an even sample;
// RUNNER_MUTATION_SWEEP=all runs every mutant (the README gives the command).
// Beside the sample, the room's view and port words and its size are always
// set to the ends of int (their sums pass int).
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "game_harness.h"
#include "gfx/images/image_codecs.h"
#include "headless_start.h"
#include "main/game_check.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"

namespace {

namespace fs = std::filesystem;

const char* kRichManifest = R"({
  "header": {"name": "rich", "room_order": [0], "window": {"width": 32, "height": 32}},
  "options": {"flags": ["new_audio"]},
  "sounds": [{"name": "snd_memory", "kind": 102, "file": "tone.ogg"},
             {"name": "snd_decoded", "kind": 103, "file": "tone.ogg"},
             {"name": "snd_music", "kind": 100, "file_name": "music.ogg"}],
  "sprites": [{"name": "spr_dot", "frames": ["dot.png", "dot.png"], "precise": true},
              {"name": "spr_box", "frames": ["dot.png"], "bbox": [0, 0, 3, 3]}],
  "backgrounds": [{"name": "bg_dot", "image": "dot.png"}],
  "fonts": [{"name": "fnt_dot", "face": "none.ttf", "size": 1, "first": 65, "last": 65}],
  "objects": [{"name": "obj_a", "sprite": "spr_dot"}, {"name": "obj_b", "sprite": "spr_box", "mask": "spr_dot", "parent": "obj_a"}],
  "rooms": [{"name": "room_only", "speed": 60, "backgrounds": [{"visible": true, "background": "bg_dot"}],
             "views_enabled": true,
             "views": [{"visible": true, "width": 16, "height": 16, "port_width": 32, "port_height": 32, "follow": "obj_a"},
                       {"visible": true, "x": 16, "width": 16, "height": 16, "port_x": 32}],
             "instances": [{"object": "obj_a", "x": 8, "y": 8}, {"object": "obj_b", "x": 9, "y": 9, "xscale": 2}]}]
})";

constexpr uint32_t kValues[] = {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x7FFF7FFFu};
const char* const kSwept[] = {"SPRT", "BGND", "TPAG", "FONT", "SOND", "ROOM", "OBJT"};

uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t w = 0;
    if (at + 4 <= b.size()) std::memcpy(&w, b.data() + at, 4);
    return w;
}

// The file offsets of every word of every record of the swept chunks: a
// record runs from its offset to the next record's (the last to its chunk's end).
std::vector<size_t> RecordWords(const std::vector<uint8_t>& b)
{
    std::vector<size_t> words;
    size_t at = 8;
    while (at + 8 <= b.size()) {
        const std::string tag(reinterpret_cast<const char*>(b.data() + at), 4);
        const size_t begin = at + 8, end = begin + Word(b, at + 4);
        at = end;
        bool swept = false;
        for (const char* t : kSwept) swept |= tag == t;
        if (!swept || end > b.size() || end - begin < 4) continue;
        const uint32_t count = Word(b, begin);
        std::vector<size_t> starts;
        for (uint32_t i = 0; i < count && begin + 4 + size_t(i) * 4 + 4 <= end; ++i)
            if (const uint32_t r = Word(b, begin + 4 + size_t(i) * 4); r >= begin && r < end) starts.push_back(r);
        for (size_t i = 0; i < starts.size(); ++i) {
            const size_t stop = i + 1 < starts.size() && starts[i + 1] > starts[i] ? starts[i + 1] : end;
            for (size_t w = starts[i]; w + 4 <= stop; w += 4) words.push_back(w);
        }
    }
    return words;
}

// The file offset of the first room record (0 when not found).
size_t FirstRoom(const std::vector<uint8_t>& b)
{
    for (size_t at = 8; at + 8 <= b.size(); at += 8 + Word(b, at + 4))
        if (std::memcmp(b.data() + at, "ROOM", 4) == 0) return Word(b, at + 12);
    return 0;
}

// The file offset of the first room's view record `view` (0 when not found).
size_t ViewRecord(const std::vector<uint8_t>& b, uint32_t view)
{
    const size_t room = FirstRoom(b), views = room != 0 ? Word(b, room + 11 * 4) : 0;
    return views != 0 && view < Word(b, views) ? Word(b, views + 4 + size_t(view) * 4) : 0;
}

// Words of a view record set together (offsets in words from its start) and
// of the room record, each set to the extremes of int: ports whose ends pass
// int, views, borders and speeds at both ends, a room of the largest size.
struct ViewMutation {
    bool room;  // words of the room record, else of view 0
    std::vector<int> words;
    uint32_t value;
};
const ViewMutation kViewMutations[] = {
    {false, {5, 6, 7, 8}, 0x7FFFFFFFu},
    {false, {5, 6, 7, 8}, 0x80000000u},
    {false, {5, 6}, 0x7FFFFFF0u},
    {false, {1, 2, 3, 4}, 0x80000000u},
    {false, {1, 2, 3, 4}, 0x7FFFFFFFu},
    {false, {9, 10, 11, 12}, 0x80000000u},
    {false, {9, 10, 11, 12}, 0x7FFFFFFFu},
    {true, {2, 3}, 0x7FFFFFFFu},
    {true, {2, 3}, 0x80000000u},
};

bool g_frame_reached = false;
void EndSweepAtFirstFrame()
{
    g_frame_reached = true;
    Run_State().room_command = ROOM_COMMAND_END;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(RecordMutationSweep, NoMutantCrashesAndCheckCallsNoneGoodThatTheRunnerRefuses)
{
    harness::ResetAll();
    const fs::path dir = fs::temp_directory_path() / ("record_sweep_" + std::to_string(getpid()));
    fs::create_directories(dir / "art" / "fonts");
    const uint8_t dots[16 * 4] = {0, 255, 0, 255};
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(dots, 4, 4, &png, &size));
    for (const fs::path& p : {dir / "dot.png", dir / "art" / "fonts" / "fnt_dot.png"})
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
    MM_FREE(png);
    std::ofstream(dir / "art" / "fonts" / "fnt_dot.json")
        << R"({"glyphs": [{"char": "A", "x": 0, "y": 0, "w": 1, "h": 1, "shift": 1, "offset": 0}]})";
    std::ifstream ogg_file(std::string(AUDIO_FIXTURE_DIR) + "/blip.ogg", std::ios::binary);
    const std::vector<uint8_t> ogg((std::istreambuf_iterator<char>(ogg_file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(ogg.empty());
    WriteBytes(dir / "tone.ogg", ogg);
    WriteBytes(dir / "music.ogg", ogg);
    const std::vector<uint8_t> original = BuildDataFile(kRichManifest, dir.string(), (dir / "art").string());
    const std::vector<size_t> words = RecordWords(original);
    ASSERT_GT(words.size(), 100u) << "the records of every swept chunk were found";

    const char* all = std::getenv("RUNNER_MUTATION_SWEEP");
    const size_t total = words.size() * std::size(kValues);
    const size_t wanted = all != nullptr && std::strcmp(all, "all") == 0 ? total : 24;
    const size_t stride = total / wanted > 0 ? total / wanted : 1;
    const fs::path mutant_path = dir / "rich.win";
    int mutants = 0, refused_by_check = 0, ran = 0, failures = 0;
    for (size_t k = 0; k < total; k += stride) {
        const size_t at = words[k / std::size(kValues)];
        const uint32_t value = kValues[k % std::size(kValues)];
        if (Word(original, at) == value) continue;
        std::vector<uint8_t> mutant = original;
        std::memcpy(mutant.data() + at, &value, 4);
        WriteBytes(mutant_path, mutant);
        ++mutants;
        const GameCheck check = Runner_CheckGameFile(mutant_path.string());
        const bool good = check.loaded && check.refusals.empty();
        refused_by_check += good ? 0 : 1;

        g_frame_reached = false;
        StartHeadless(mutant_path, EndSweepAtFirstFrame);
        const int status = Runner_Main();
        Runner_ResetInstalled();
        harness::ResetAll();
        ran += g_frame_reached ? 1 : 0;
        if (good && !g_frame_reached && status != 0) {
            ++failures;
            ADD_FAILURE() << "check calls good what the runner refuses: the word at " << at << " set to " << value;
        }
    }
    // Always, beside the sample: the view and port words at the ends of int.
    const size_t room = FirstRoom(original), view = ViewRecord(original, 0);
    ASSERT_NE(view, 0u) << "the room's first view record was found";
    for (const ViewMutation& m : kViewMutations) {
        std::vector<uint8_t> mutant = original;
        for (int w : m.words) std::memcpy(mutant.data() + (m.room ? room : view) + size_t(w) * 4, &m.value, 4);
        WriteBytes(mutant_path, mutant);
        ++mutants;
        const GameCheck check = Runner_CheckGameFile(mutant_path.string());
        const bool good = check.loaded && check.refusals.empty();
        g_frame_reached = false;
        StartHeadless(mutant_path, EndSweepAtFirstFrame);
        const int status = Runner_Main();
        Runner_ResetInstalled();
        harness::ResetAll();
        ran += g_frame_reached ? 1 : 0;
        EXPECT_TRUE(!good || g_frame_reached || status == 0)
            << "check calls good what the runner refuses: " << (m.room ? "room" : "view") << " words set to " << m.value;
    }
    std::printf("record mutation sweep: %d mutants (of %zu), %d refused by check, %d ran, %d failures\n", mutants,
                total, refused_by_check, ran, failures);
    EXPECT_GT(mutants, 0);
    fs::remove_all(dir);
}

}  // namespace
