// The demo game with chunks left out, taken by "datafile check" and by a
// headless run of the runner: the two agree on every file. A file check
// calls good starts and ends with status 0; one it refuses ends the run
// with status 1 and the reason check gives first, or (an index that names
// nothing, which check refuses and the runner plays past) runs with the
// runner saying each refusal among its notes. Neither program ever hangs
// or ends by a signal: every run has a deadline.
#include <sys/wait.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../support/sanitizer_scale.h"
#include "inspect.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Chunk {
    std::string tag;
    size_t at;      // of its header
    size_t length;  // with its header
};

std::vector<Chunk> ChunksOf(const std::string& bytes)
{
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 8 <= bytes.size();) {
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + at + 4, 4);
        chunks.push_back({bytes.substr(at, 4), at, 8 + size_t(length)});
        at += 8 + size_t(length);
    }
    return chunks;
}

std::string WithLength(std::string bytes)
{
    const uint32_t length = uint32_t(bytes.size() - 8);
    std::memcpy(bytes.data() + 4, &length, 4);
    return bytes;
}

// The file without the chunks tagged `out`: what follows them moves, so
// the string references into STRG behind them point elsewhere.
std::string Removed(const std::string& bytes, const std::set<std::string>& out)
{
    std::string kept = bytes.substr(0, 8);
    for (const Chunk& c : ChunksOf(bytes))
        if (!out.count(c.tag)) kept += bytes.substr(c.at, c.length);
    return WithLength(kept);
}

// The file with the chunks tagged `out` under tags the runner carries
// unread: left out, every offset as it was.
std::string Unread(const std::string& bytes, const std::set<std::string>& out)
{
    static const char* const kUnread[] = {"HELP", "RASP", "PSPS", "STAT"};
    std::string renamed = bytes;
    size_t next = 0;
    for (const Chunk& c : ChunksOf(bytes))
        if (out.count(c.tag)) renamed.replace(c.at, 4, kUnread[next++]);
    return renamed;
}

// The file with the chunk tagged `tag` under the same letters in lower
// case, a tag no reader knows.
std::string Misspelt(const std::string& bytes, const std::string& tag)
{
    std::string renamed = bytes;
    for (const Chunk& c : ChunksOf(bytes))
        if (c.tag == tag)
            for (size_t k = 0; k < 4; ++k) renamed[c.at + k] = char(std::tolower(static_cast<unsigned char>(tag[k])));
    return renamed;
}

// Check's refusals without the file's name and the place in the code.
std::vector<std::string> Reasons(const std::string& err, const std::string& file)
{
    static const std::regex place(R"(^code\.\S+ (line \d+|at offset \d+)( \(.*?\))?: )");
    std::vector<std::string> reasons;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(at, end - at);
        at = end + 1;
        if (line.rfind(file + ": ", 0) != 0) continue;
        reasons.push_back(std::regex_replace(line.substr(file.size() + 2), place, ""));
    }
    return reasons;
}

struct Case {
    std::string name;
    std::string bytes;
    std::string reason = "";  // the words check and the runner must give first, when pinned
};

struct Ran {
    bool exited = false;
    int status = -1;
    std::string out, err;
};

struct ChunksLeftOut : ProgramRunTest {
    // Runs the commands, a few at a time, each with `outputs` files named
    // by its index; answers how each ended.
    std::vector<Ran> RunAll(const std::vector<std::string>& commands, double deadline)
    {
        constexpr size_t kAtOnce = 4;
        std::vector<Ran> ran(commands.size());
        std::vector<pid_t> running(commands.size(), -1);
        auto output = [&](size_t k, const char* which) { return dir / ("run" + std::to_string(k) + "." + which); };
        auto finish = [&](size_t k) {
            const int raw = child_process::Wait(running[k], deadline, commands[k]);
            ran[k].exited = WIFEXITED(raw);
            ran[k].status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            ran[k].out = ReadAll(output(k, "out"));
            ran[k].err = ReadAll(output(k, "err"));
        };
        for (size_t k = 0; k < commands.size(); ++k) {
            if (k >= kAtOnce) finish(k - kAtOnce);
            const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + commands[k] + " >'" +
                                        output(k, "out").string() + "' 2>'" + output(k, "err").string() + "'";
            running[k] = child_process::Fork([&] {
                execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
                return 127;
            });
            if (running[k] < 0) ADD_FAILURE() << "could not start " << commands[k];
        }
        for (size_t k = commands.size() > kAtOnce ? commands.size() - kAtOnce : 0; k < commands.size(); ++k) finish(k);
        return ran;
    }
};

TEST_F(ChunksLeftOut, CheckAndTheRunnerAgreeOnEveryFile)
{
    const Result built = Run(DATAFILE_PROGRAM, "build " + Quote(DEMO_MANIFEST) + " -o " + Quote(dir / "demo.win"));
    ASSERT_EQ(built.status, 0) << built.err;
    const std::string demo = ReadAll(dir / "demo.win");
    std::vector<std::string> tags;
    for (const Chunk& c : ChunksOf(demo)) tags.push_back(c.tag);
    ASSERT_EQ(tags.size(), 24u);

    const std::string no_header = "Failed to load the game: the file has no GEN8 chunk: the runner cannot start a game "
                                  "without its header (its window and its room order)";
    const std::string no_room = "Failed to load the game: the file has no ROOM chunk: the runner cannot start a game "
                                "without a room to start in";
    // The first of the pair that the load misses.
    auto pinned = [&](const std::set<std::string>& out) {
        if (out.count("GEN8")) return no_header;
        if (out.count("ROOM")) return no_room;
        return std::string();
    };
    std::vector<Case> cases = {{"the demo", demo}, {"an empty FORM", std::string("FORM\0\0\0\0", 8), no_header}};
    for (const Chunk& c : ChunksOf(demo)) {
        const std::string& tag = c.tag;
        cases.push_back({"without " + tag + ", removed", Removed(demo, {tag}), pinned({tag})});
        cases.push_back({"without " + tag + ", unread", Unread(demo, {tag}), pinned({tag})});
        // A tag no reader knows fails the load before anything else is read
        // (an empty chunk is skipped).
        std::string lower = tag;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        cases.push_back({"with " + tag + " misspelt", Misspelt(demo, tag),
                         c.length > 8 ? "Failed to load the game: unknown chunk tag " + lower : std::string()});
    }
    for (const char* code_names : {"VARI", "FUNC"})
        for (Case& c : cases)
            if (c.name == std::string("without ") + code_names + ", unread")
                c.reason = std::string("Failed to load the game: the file has no ") + code_names +
                           " chunk beside its byte code (CODE)";
    for (size_t a = 0; a < tags.size(); ++a)
        for (size_t b = a + 1; b < tags.size(); ++b)
            if (tags[a] == "GEN8" || tags[a] == "ROOM" || tags[b] == "GEN8" || tags[b] == "ROOM")
                cases.push_back({"without " + tags[a] + " and " + tags[b], Unread(demo, {tags[a], tags[b]}),
                                 pinned({tags[a], tags[b]})});

    std::vector<std::string> commands;
    for (size_t k = 0; k < cases.size(); ++k) {
        const fs::path file = dir / ("case" + std::to_string(k) + ".win");
        std::ofstream(file, std::ios::binary) << cases[k].bytes;
        commands.push_back(Quote(DATAFILE_PROGRAM) + " check " + Quote(file));
        commands.push_back(Quote(RUNNER_PROGRAM) + " -headless -game " + Quote(file) + " -output " +
                           Quote(dir / ("case" + std::to_string(k) + ".notes")));
    }
    const std::vector<Ran> ran = RunAll(commands, 30.0 * kSanitizerSlowdown);

    size_t good = 0, refused = 0, played_past = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string file = (dir / ("case" + std::to_string(k) + ".win")).string();
        const Ran& check = ran[2 * k];
        const Ran& run = ran[2 * k + 1];
        ASSERT_TRUE(check.exited && (check.status == 0 || check.status == 1)) << check.status << "\n" << check.err;
        ASSERT_TRUE(run.exited && (run.status == 0 || run.status == 1)) << run.status << "\n" << run.err;
        if (check.status == 0) {
            ++good;
            EXPECT_EQ(check.out.rfind(file + ": good (", 0), 0u) << check.out;
            EXPECT_EQ(run.status, 0) << "check said good; the runner:\n" << run.err;
            EXPECT_EQ(c.reason, "");
            continue;
        }
        const std::vector<std::string> reasons = Reasons(check.err, file);
        ASSERT_FALSE(reasons.empty()) << check.err;
        if (!c.reason.empty()) {
            EXPECT_EQ(reasons.front().rfind(c.reason, 0), 0u) << check.err;
        }
        if (run.status == 1) {
            ++refused;
            EXPECT_NE(OneLine(run.err).find(reasons.front()), std::string::npos)
                << "check: " << reasons.front() << "\nthe runner:\n" << run.err;
            continue;
        }
        // Played past: each refusal is among the runner's notes.
        ++played_past;
        const std::string notes = ReadAll(dir / ("case" + std::to_string(k) + ".notes"));
        for (const std::string& reason : reasons) EXPECT_NE(notes.find(reason), std::string::npos) << reason << "\n" << notes;
    }
    // The table holds files of each kind.
    EXPECT_GT(good, 10u);
    EXPECT_GT(refused, 80u);
    EXPECT_GE(played_past, 1u);
}

}  // namespace
