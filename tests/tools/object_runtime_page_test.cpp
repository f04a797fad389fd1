// docs/object-runtime.md teaches by small games: every one is built by the
// datafile program and played headless by the runner here, and what it
// writes must be the text the page shows, so the page cannot drift from the
// assembler or the runtime.
//
// How the page is read: a ```json block naming "object_runtime" is the
// manifest of the games that follow; an ```asm block whose first line is
// "; FILE.s" is that file beside it (a later one of the same name replaces
// it); a ```text block is what the game made of them so far writes, the last
// lines of the -output file.
#include <fstream>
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
        if (b.info == "json" && b.body.find("\"object_runtime\"") != std::string::npos) {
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

struct ObjectRuntimePage : ProgramRunTest {};

TEST_F(ObjectRuntimePage, EveryGameOnThePageWritesWhatThePageSays)
{
    std::ifstream file(DOCS_DIR "/object-runtime.md", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream read;
    read << file.rdbuf();
    const std::vector<Example> examples = Examples(read.str());
    ASSERT_GE(examples.size(), 8u) << "the page's games were not found";
    std::string played;  // every file of every game played
    for (const Example& e : examples) {
        SCOPED_TRACE(e.section);
        ASSERT_FALSE(e.manifest.empty());
        for (const auto& [name, text] : e.files) {
            std::ofstream(dir / name) << text;
            played += text;
        }
        std::ofstream(dir / "game.json") << e.manifest;
        const Result build = Run(DATAFILE_PROGRAM, "build " + Quote(dir / "game.json") + " -o " + Quote(dir / "game.win"));
        EXPECT_EQ(build.status, 0) << build.out << build.err;
        EXPECT_NE(build.out.find("good"), std::string::npos) << build.out << build.err;
        if (build.status != 0) continue;
        fs::remove(dir / "out.txt");
        const Result run = Run(RUNNER_PROGRAM, "-headless -game " + Quote(dir / "game.win") + " -output " + Quote(dir / "out.txt"));
        const std::string out = ReadAll(dir / "out.txt");
        EXPECT_EQ(run.status, 0) << out << run.err;
        const bool ends = out.size() > e.writes.size() && out.compare(out.size() - e.writes.size(), e.writes.size(), e.writes) == 0 &&
                          out[out.size() - e.writes.size() - 1] == '\n';
        EXPECT_TRUE(ends) << "the page says the game writes:\n" << e.writes << "its output ends:\n"
                          << out.substr(out.size() > 400 ? out.size() - 400 : 0) << run.err;
    }
    // Every form the page teaches is in a game it played.
    for (const char* form : {"@@NewObject@@", "@@NewArray@@", "push.v member.", "pop.v.v member.", "push.v element.#0",
                             "pop.v.v element.#0", "call.v ", "@@script_ref@@", "@@This@@", "@@new@@", "@@throw@@",
                             "@@try_hook@@", "@@try_unhook@@", "@@finish_catch@@", "@@finish_finally@@", "push.i caught",
                             "@@ForInIterator@@", "@@ForInIteratorGetNext@@", "@@ForInIteratorDelete@@", "@@typeof@@"})
        EXPECT_NE(played.find(form), std::string::npos) << form;
}

}  // namespace
