// Games whose byte code misuses values that stand for engine records, each
// played by the runner program: a copied for-in walk deleted twice or walked
// after its delete, a number given as a property accessor, a ptr value as a
// call's receiver. Each ends with its report and the runtime status, never
// a signal (the sanitizer run plays them too).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "manifest.h"
#include "../support/child_process.h"
#include "../support/manifest_text.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    const char* what;
    const char* code;    // the first room's creation code
    const char* report;  // in the program's output
};

// o = {f: 5} then the row's misuse.
const char* const kMakeObject =
    "call.i @@NewObject@@ 0\npop.v.v local.o\npush.d 5\nconv.d.v\npush.v local.o\npop.v.v member.f\n";

const Row kRows[] = {
    {"a copied walk deleted twice",
     "push.v local.o\ncall.i @@ForInIterator@@ 1\npop.v.v local.w\n"
     "push.v local.w\ncall.i @@ForInIteratorDelete@@ 1\npopz.v\n"
     "push.v local.w\ncall.i @@ForInIteratorDelete@@ 1\npopz.v\nexit.i\n",
     "For-in loop iterator deleted twice"},
    {"a walk stepped after its delete",
     "push.v local.o\ncall.i @@ForInIterator@@ 1\npop.v.v local.w\n"
     "push.v local.w\ncall.i @@ForInIteratorDelete@@ 1\npopz.v\n"
     "push.v local.w\ncall.i @@ForInIteratorGetNext@@ 1\npopz.v\nexit.i\n",
     "For-in loop iterator used after it was deleted"},
    {"a number as a property accessor",
     "push.d 12345\nconv.d.v\ncall.i @@NewProperty@@ 1\npopz.v\nexit.i\n",
     "Property accessor is not a function"},
    {"a ptr value as a call's receiver",
     "push.d 19088743\nconv.d.v\ncall.i ptr 1\npush.v local.o\npush.v member.toString\ncall.v 0\npopz.v\nexit.i\n",
     "could not convert rvalue of kind=3 to object"},
};

TEST(HostileByteCodeGame, MisusedRecordValuesEndWithTheirReportNotASignal)
{
    const fs::path dir = fs::temp_directory_path() / ("hostile_bytecode_" + std::to_string(getpid()));
    fs::create_directories(dir);
    int n = 0;
    for (const Row& row : kRows) {
        const std::string code = std::string(kMakeObject) + row.code;
        const std::string manifest =
            "{\"header\": {\"name\": \"hostile\", \"bytecode_version\": 16, \"info_flags\": [\"object_runtime\"], "
            "\"room_order\": [0]}, \"rooms\": [{\"name\": \"room0\", \"creation_code\": \"misuse\"}], "
            "\"code\": [{\"name\": \"misuse\", \"text\": \"" + ManifestText(code.c_str()) + "\"}]}";
        const fs::path game = dir / ("game" + std::to_string(n) + ".win");
        const fs::path log = dir / ("log" + std::to_string(n++) + ".txt");
        const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string());
        std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const int status = child_process::Run(std::string(RUNNER_PROGRAM) + " -headless -game " + game.string() + " > " +
                                                  log.string() + " 2>&1",
                                              60);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(WIFEXITED(status)) << row.what << ": ended by a signal\n" << text.str();
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, ERROR_STATUS_RUNTIME) << row.what << "\n" << text.str();
        EXPECT_NE(text.str().find(row.report), std::string::npos) << row.what << "\n" << text.str();
    }
    fs::remove_all(dir);
}

}  // namespace
