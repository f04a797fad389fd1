// bench/game_corpus.py compiles a program of the corpus's source form to a
// game: what it emits must pass the verifier and answer as the source means,
// whatever the operands' kinds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

struct GameCorpusCompiler : ProgramRunTest {
    // The compiler reads its programs beside itself: a copy with one program.
    Result Answer(const std::string& body)
    {
        fs::create_directories(dir / "bench" / "corpus");
        fs::copy_file(fs::path(BENCH_DIR) / "game_corpus.py", dir / "bench" / "game_corpus.py");
        fs::copy_file(fs::path(BENCH_DIR) / "corpus" / "prelude.lua", dir / "bench" / "corpus" / "prelude.lua");
        std::ofstream(dir / "bench" / "corpus" / "probe.gc") << "#: steps 1\n" << body;
        const Result built = Run("python3", Quote(dir / "bench" / "game_corpus.py") + " build probe " + Quote(dir / "game") + " 1");
        if (built.status != 0) return built;
        const Result checked = Run(DATAFILE_PROGRAM, "build " + Quote(dir / "game" / "game.json") + " -o " + Quote(dir / "game" / "game.win"));
        if (checked.status != 0 || checked.out.find("good") == std::string::npos) return {1, checked.out, checked.err};
        Result ran = Run(RUNNER_PROGRAM, "-headless -game " + Quote(dir / "game" / "game.win") + " -output " + Quote(dir / "out.txt"), 60);
        std::ifstream in(dir / "out.txt");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("corpus_answer ", 0) == 0) ran.out = line.substr(14);
        return ran;
    }
};

// Two whole numbers divided are a real division, as in the Lua twin: the
// compiler once left div.i.i, which the verifier refuses (it divides whole).
TEST_F(GameCorpusCompiler, DivisionAnswersAsTheSourceMeansWhateverTheOperands)
{
    const struct {
        const char* expression;
        const char* answer;
    } cases[] = {{"7 / 2", "3.500000"}, {"7.0 / 2", "3.500000"}, {"7 / 2.0", "3.500000"}, {"8 / 2", "4.000000"}, {"-7 / 2", "-3.500000"}};
    for (const auto& c : cases) {
        const Result r = Answer(std::string("def main():\n    x = ") + c.expression + "\n    return x\n");
        EXPECT_EQ(r.status, 0) << c.expression << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, c.answer) << c.expression;
        fs::remove_all(dir / "bench");
        fs::remove_all(dir / "game");
    }
}

}  // namespace
