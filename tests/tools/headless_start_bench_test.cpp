// bench/headless_start.py over stand-in programs: it builds its game with
// the datafile program, starts the runner the rounds asked for plus one to
// warm up and one for the loader's report (and, under /usr/bin/time, the
// rounds again for the peak memory), prints the figures and whether
// the driver was mapped, and a start that fails ends it naming the status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

struct HeadlessStartBench : ProgramRunTest {
    void Script(const fs::path& path, const std::string& body)
    {
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
    }

    // Stand-ins in a build folder: datafile writes the game named after -o,
    // the runner counts its starts and ends with `status`.
    Result Bench(int status, int runs)
    {
        Script(dir / "datafile", "[ \"$1\" = build ] && [ \"$3\" = -o ] && echo game > \"$4\"\n");
        Script(dir / "runner", "echo start >> '" + (dir / "starts").string() + "'\nexit " + std::to_string(status) + "\n");
        return Run("python3", Quote(fs::path(BENCH_DIR) / "headless_start.py") + " --build " + Quote(dir) +
                                  " --runs " + std::to_string(runs));
    }

    int Starts() const
    {
        std::ifstream in(dir / "starts");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
};

TEST_F(HeadlessStartBench, FiguresOfEveryStartAndWhetherTheDriverWasMapped)
{
    const Result r = Bench(0, 3);
    ASSERT_EQ(r.status, 0) << r.err;
    // Under /usr/bin/time each round starts the runner a second time, for
    // its peak alone, so the timed starts carry no wrapper.
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    EXPECT_EQ(Starts(), 3 + 2 + (timed ? 3 : 0));
    for (const char* line : {"3 starts", "wall time   median", "/bin/true   median", "CPU time    median",
                             "peak memory median", "GL driver or LLVM mapped: no"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    if (timed) {
        // The stand-in shell's own peak, a few MB, not Python's (which any
        // child started from it inherits as its maximum resident set).
        const size_t at = r.out.find("peak memory median");
        ASSERT_NE(at, std::string::npos) << r.out;
        const double peak = std::stod(r.out.substr(at + std::string("peak memory median").size()));
        EXPECT_LT(peak, 6.0) << r.out;
    }
}

TEST_F(HeadlessStartBench, AStartThatFailsEndsTheBenchmarkNamingItsStatus)
{
    const Result r = Bench(3, 5);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(Starts(), 1);
    EXPECT_NE(r.err.find("the runner ended with status 3"), std::string::npos) << r.err;
}

}  // namespace
