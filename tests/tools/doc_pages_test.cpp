// The pages a game maker reads teach by small games: every one on
// docs/object-runtime.md, docs/assembly.md and docs/manifest.md is built by
// the datafile program and played headless by the runner here, and what it
// writes must be the text the page shows, so a page cannot drift from the
// assembler, the manifest reader or the runtime.
//
// How a page is read: a ```json block holding a "header" is the manifest of
// the games that follow; a ```json block whose fence names a path
// ("```json art/fonts/fnt_score.json") is that file beside the manifest (a
// font's glyph table also gets its page, a blank 256 x 256 PNG); an ```asm
// block whose first line is "; FILE.s" is that file (a later one of the same
// name replaces it); a ```text block is what the game made of them so far
// writes, the last lines of the -output file. The games of a page are played
// at once, each in a folder of its own.
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Block {
    std::string info;  // after the opening fence
    std::string body;
    std::string section;  // the "## " heading it stands under
};

std::vector<Block> FencedBlocks(const std::string& page)
{
    std::vector<Block> blocks;
    std::istringstream in(page);
    std::string line, section;
    Block* open = nullptr;
    while (std::getline(in, line)) {
        if (open != nullptr) {
            if (line == "```") open = nullptr;
            else open->body += line + "\n";
        } else if (line.rfind("```", 0) == 0) {
            blocks.push_back(Block{line.substr(3), "", section});
            open = &blocks.back();
        } else if (line.rfind("## ", 0) == 0) {
            section = line.substr(3);
        }
    }
    return blocks;
}

struct Example {
    std::string section;
    std::string manifest;
    std::map<std::string, std::string> files;
    std::string writes;
};

std::vector<Example> Examples(const std::string& page)
{
    std::vector<Example> examples;
    Example now;
    for (const Block& b : FencedBlocks(page)) {
        if (b.info.rfind("json ", 0) == 0) {
            now.files[b.info.substr(5)] = b.body;
        } else if (b.info == "json" && b.body.find("\"header\"") != std::string::npos) {
            now.manifest = b.body;
        } else if (b.info == "asm") {
            const std::string first = b.body.substr(0, b.body.find('\n'));
            EXPECT_TRUE(first.rfind("; ", 0) == 0 && first.size() > 4 && first.compare(first.size() - 2, 2, ".s") == 0)
                << b.section << ": an assembly block starts with the name of its file: " << first;
            now.files[first.substr(2)] = b.body;
        } else if (b.info == "text") {
            now.section = b.section;
            now.writes = b.body;
            examples.push_back(now);
        }
    }
    return examples;
}

struct Played {
    Result build, run;
    std::string out;  // the -output file
};

Result RunIn(const fs::path& folder, const std::string& program, const std::string& args)
{
    const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    // Without a display: a failing runner would otherwise wait on an error box.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' " + args + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    const int raw = child_process::Run(command, 120);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
}

Played PlayGame(const fs::path& folder, const Example& e)
{
    fs::create_directories(folder / "art");
    for (const auto& [name, text] : e.files) {
        const fs::path path = folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        if (path.parent_path().filename() == "fonts" && path.extension() == ".json") {
            const std::vector<uint8_t> page = SolidPNG(256, 256, 0xFFFFFF00u);
            std::ofstream(fs::path(path).replace_extension(".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
        }
    }
    std::ofstream(folder / "game.json") << e.manifest;
    auto quote = [](const fs::path& p) { return "'" + p.string() + "'"; };
    Played p;
    p.build = RunIn(folder, DATAFILE_PROGRAM,
                    "build " + quote(folder / "game.json") + " --art " + quote(folder / "art") + " -o " + quote(folder / "game.win"));
    if (p.build.status != 0) return p;
    p.run = RunIn(folder, RUNNER_PROGRAM,
                  "-headless -game " + quote(folder / "game.win") + " -output " + quote(folder / "out.txt"));
    p.out = ReadAll(folder / "out.txt");
    return p;
}

struct DocPages : ProgramRunTest {
    // Plays every game of the page and answers the text of all the files
    // they were made of.
    std::string PlayPage(const char* name, size_t at_least)
    {
        std::ifstream file(std::string(DOCS_DIR "/") + name, std::ios::binary);
        EXPECT_TRUE(file) << name;
        std::stringstream read;
        read << file.rdbuf();
        const std::vector<Example> examples = Examples(read.str());
        EXPECT_GE(examples.size(), at_least) << name << ": the page's games were not found";
        std::vector<std::future<Played>> running;
        for (size_t i = 0; i < examples.size(); ++i)
            running.push_back(std::async(std::launch::async, [&, i] { return PlayGame(dir / std::to_string(i), examples[i]); }));
        std::string files;
        for (size_t i = 0; i < examples.size(); ++i) {
            const Example& e = examples[i];
            const Played p = running[i].get();
            SCOPED_TRACE(std::string(name) + ": " + e.section);
            for (const auto& [file_name, text] : e.files) files += text;
            EXPECT_FALSE(e.manifest.empty());
            EXPECT_EQ(p.build.status, 0) << p.build.out << p.build.err;
            EXPECT_NE(p.build.out.find("good"), std::string::npos) << p.build.out << p.build.err;
            if (p.build.status != 0) continue;
            EXPECT_EQ(p.run.status, 0) << p.out << p.run.err;
            const std::string& out = p.out;
            const bool ends = out.size() > e.writes.size() &&
                              out.compare(out.size() - e.writes.size(), e.writes.size(), e.writes) == 0 &&
                              out[out.size() - e.writes.size() - 1] == '\n';
            EXPECT_TRUE(ends) << "the page says the game writes:\n" << e.writes << "its output ends:\n"
                              << out.substr(out.size() > 400 ? out.size() - 400 : 0) << p.run.err;
        }
        return files;
    }
};

struct ObjectRuntimePage : DocPages {};

TEST_F(ObjectRuntimePage, EveryGameOnThePageWritesWhatThePageSays)
{
    const std::string played = PlayPage("object-runtime.md", 9);
    // Every form the page teaches is in a game it played.
    for (const char* form : {"@@NewObject@@", "@@NewArray@@", "push.v member.", "pop.v.v member.", "push.v element.#0",
                             "pop.v.v element.#0", "call.v ", "@@script_ref@@", "@@This@@", "@@new@@", "@@throw@@",
                             "@@try_hook@@", "@@try_unhook@@", "@@finish_catch@@", "@@finish_finally@@", "push.i caught",
                             "@@ForInIterator@@", "@@ForInIteratorGetNext@@", "@@ForInIteratorDelete@@", "@@typeof@@",
                             "member.stringify", "member.parse", "member.sort"})
        EXPECT_NE(played.find(form), std::string::npos) << form;
}

struct AssemblyPage : DocPages {};

TEST_F(AssemblyPage, EveryGameOnThePageWritesWhatThePageSays)
{
    const std::string played = PlayPage("assembly.md", 5);
    for (const char* form : {"pushenv ", "popenv ", "call.i scr_clamp 3", "ret.v", ".line ", "self.arr[]",
                             "push.v *self.", "push.int32 ", "call.i draw_circle 4", "push.v builtin.score"})
        EXPECT_NE(played.find(form), std::string::npos) << form;
}

struct ManifestPage : DocPages {};

TEST_F(ManifestPage, EveryGameOnThePageWritesWhatThePageSays)
{
    const std::string played = PlayPage("manifest.md", 1);
    for (const char* form : {"\"glyphs\"", "\"shift\"", "\"offset\"", "call.i string_width 1"})
        EXPECT_NE(played.find(form), std::string::npos) << form;
}

}  // namespace
