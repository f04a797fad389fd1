// bench/interp_compare.sh over stand-ins for the benchmarks and the Lua
// interpreters whose times are known: the medians of an odd and an even
// count of rounds, the ratios, the columns of an interpreter or a step
// benchmark that is missing, a benchmark that failed its own check, and the
// game-code rows above the interpreter's, named by the game bench. And
// bench/game_code_counts.sh over a stand-in callgrind whose counts are known.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/child_process.h"

namespace {

namespace fs = std::filesystem;

// A stand-in program: its n-th run with the same last argument (counted in
// a file of its own) prints `body` with every @ replaced by n. With a `log`,
// each run first adds its name and last argument to it.
void StandIn(const fs::path& at, const std::string& body, const fs::path& log = {})
{
    std::ofstream out(at);
    out << "#!/bin/bash\nl=\"${@: -1}\"; c=\"$0.${l##*/}.n\"; n=$(( $(cat \"$c\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$c\"\n";
    if (!log.empty()) out << "echo \"${0##*/} ${l##*/}\" >> '" << log.string() << "'\n";
    std::string text = body;
    for (size_t p = text.find('@'); p != std::string::npos; p = text.find('@', p)) text.replace(p, 1, "$n");
    out << "cat <<END\n" << text << "END\n";
    out.close();
    fs::permissions(at, fs::perms::owner_all);
}

struct InterpCompare : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("interp_compare_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "build/bench");
        fs::create_directories(dir / "bin");
        // The only programs the script finds: the stand-ins and the tools it uses.
        const std::string tools = (dir / "tools").string();
        ASSERT_EQ(child_process::Run("mkdir -p " + tools + " && for t in bash awk sort mktemp rm cat dirname seq taskset sed tr mkdir; do "
                                     "p=$(command -v $t) && ln -s \"$p\" " + tools + "/$t; done; true", 10),
                  0);
        // Ours: 1, 2, 3... seconds a round (hash twice that, with failing its check); the step 0.5 s a round.
        StandIn(dir / "build/bench/interp_bench",
                "name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,error_occurred,"
                "error_message\n\"BM_Arith\",10,1,$((1000*@)),ms,,,,,\n\"BM_Calls\",10,1,$((1000*@)),ms,,,,,\n"
                "\"BM_Concat\",10,1,$((1000*@)),ms,,,,,\n\"BM_Hash/iterations:1\",1,1,$((2000*@)),ms,,,,,\n"
                "\"BM_With\",,,,,,,,true,\"wrong result\"\n");
        // LuaJIT 4 s a round more each time, Lua 5.4 8 s.
        StandIn(dir / "bin/luajit", "$((4*@)) 1\n");
        StandIn(dir / "bin/lua5.4", "$((8*@)) 1\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The script's output over `runs` rounds, every stand-in counted from
    // its first run again.
    std::string Table(int runs) { return Script("interp_compare.sh " + (dir / "build").string() + " " + std::to_string(runs)); }

    // The output of a script of bench/ run with its arguments over the stand-ins.
    std::string Script(const std::string& script_and_arguments)
    {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.path().extension() == ".n") fs::remove(entry.path());
        }
        const fs::path out = dir / "out.txt";
        const std::string command = "PATH=" + (dir / "bin").string() + ":" + (dir / "tools").string() +
                                    " bash " BENCH_DIR "/" + script_and_arguments + " > " + out.string() + " 2>&1";
        const int status = child_process::Run(command, 60);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        std::ifstream file(out);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

// The table's row for `name`, its fields joined by one space.
std::string Row(const std::string& table, const std::string& name)
{
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first, field;
        fields >> first;
        if (first != name) continue;
        while (fields >> field) first += " " + field;
        return first;
    }
    return "(no row)";
}

TEST_F(InterpCompare, MediansAndRatiosOfEveryRoundCount)
{
    const std::string one = Table(1);
    EXPECT_EQ(Row(one, "arith"), "arith 1 4 8 0.25 0.12");
    EXPECT_EQ(Row(one, "step"), "(no row)");  // no runner_bench
    const std::string two = Table(2);  // an even count: the mean of the middle two
    EXPECT_EQ(Row(two, "arith"), "arith 1.5 6 12 0.25 0.12");
    EXPECT_EQ(Row(two, "hash"), "hash 3 6 12 0.50 0.25");
    // A failed check gives no time: neither 0 s nor a ratio to it.
    EXPECT_EQ(Row(two, "with"), "with - 6 12 - -");
    EXPECT_NE(two.find("ours with failed: \"wrong result\""), std::string::npos) << two;
    StandIn(dir / "build/bench/runner_bench",
            "name,iterations,real_time,cpu_time,time_unit\n\"BM_ByteCodeStep10000Instances\",10,1,500000,us\n");
    const std::string three = Table(3);
    EXPECT_EQ(Row(three, "calls"), "calls 2 8 16 0.25 0.12");
    EXPECT_EQ(Row(three, "step"), "step 0.5 8 16 0.06 0.03");
}

// The game bench names its rows (BM_Script_Locals is script_locals, run in
// Lua as game_script_locals.lua); they come first, in its order, each
// program's sides one after another.
TEST_F(InterpCompare, GameCodeRowsComeFirstNamedByTheirBench)
{
    // It lists its benchmarks, else hands over to a stand-in of its rounds.
    const fs::path game = dir / "build/bench/game_code_bench", rounds = dir / "build/bench/game_rounds";
    std::ofstream(game) << "#!/bin/bash\nif [ \"$1\" = --benchmark_list_tests ]; then "
                           "printf 'BM_Locals\\nBM_Script_Locals\\nBM_Join\\n'; exit 0; fi\nexec "
                        << rounds.string() << " \"$@\"\n";
    fs::permissions(game, fs::perms::owner_all);
    // Each run prints every row: only the one it was asked for counts.
    const fs::path log = dir / "runs.log";
    StandIn(rounds,
            "name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,error_occurred,"
            "error_message\n\"BM_Locals\",1,1,$((3000*@)),ms,,,,,\n\"BM_Script_Locals\",1,1,$((500*@)),ms,,,,,\n"
            "\"BM_Join\",,,,,,,,true,\"wrong result\"\n",
            log);
    StandIn(dir / "bin/luajit", "$((4*@)) 1\n", log);
    StandIn(dir / "bin/lua5.4", "$((8*@)) 1\n", log);
    const std::string table = Table(3);
    // A program's sides run back to back, so that a machine slowing down
    // for a while slows them alike.
    std::ifstream runs_in(log);
    std::string first_round, run;
    for (int k = 0; k < 9 && std::getline(runs_in, run); ++k) first_round += run + "\n";
    EXPECT_EQ(first_round, "game_rounds --benchmark_filter=^BM_Locals$\nluajit game_locals.lua\nlua5.4 game_locals.lua\n"
                           "game_rounds --benchmark_filter=^BM_Script_Locals$\nluajit game_script_locals.lua\n"
                           "lua5.4 game_script_locals.lua\ngame_rounds --benchmark_filter=^BM_Join$\nluajit game_join.lua\n"
                           "lua5.4 game_join.lua\n");
    EXPECT_EQ(Row(table, "locals"), "locals 6 8 16 0.75 0.38");
    EXPECT_EQ(Row(table, "script_locals"), "script_locals 1 8 16 0.12 0.06");
    EXPECT_EQ(Row(table, "join"), "join - 8 16 - -");
    EXPECT_NE(table.find("ours join failed: \"wrong result\""), std::string::npos) << table;
    // Each Lua twin ran once a round under each interpreter, by its own name.
    for (const char* lua : {"luajit", "lua5.4"}) {
        std::ifstream count(dir / "bin" / (std::string(lua) + ".game_script_locals.lua.n"));
        int runs = 0;
        count >> runs;
        EXPECT_EQ(runs, 3) << lua;
    }
    const size_t locals = table.find("\nlocals "), join = table.find("\njoin "), arith = table.find("\narith ");
    EXPECT_LT(locals, table.find("\nscript_locals "));
    EXPECT_LT(table.find("\nscript_locals "), join);
    EXPECT_LT(join, arith);
    EXPECT_NE(arith, std::string::npos) << table;
}

// Each program's count is its main thread's two-round run less its
// one-round run, over its steps; a program of ours that fails its check and
// a twin that fails have none; names given choose the programs; the
// profiles stay in OUT_DIR.
TEST_F(InterpCompare, CountsPerStepFromTwoRunsOfEachSide)
{
    const fs::path game = dir / "build/bench/game_code_bench";
    std::ofstream(game) << "#!/bin/bash\nif [ \"$1\" = --benchmark_list_tests ]; then "
                           "printf 'BM_Locals\\nBM_Script_Locals\\nBM_Join\\n'; exit 0; fi\n"
                           "f=${1#--benchmark_filter=^BM_}; f=${f%\\$}\n"
                           "echo 'name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,"
                           "error_occurred,error_message,\"steps\"'\n"
                           "case $f in Join) echo '\"BM_Join\",,,,,,,,true,\"wrong result\",' ;;\n"
                           "  Locals) echo '\"BM_Locals\",1,1,1,ms,,,,,,1000' ;; *) echo \"\\\"BM_$f\\\",1,1,1,ms,,,,,,100\" ;; esac\n";
    // Callgrind, a file a thread: the main thread 70,000 for the start-up
    // and, a round, 3,000 for ours, 1,000 for LuaJIT and 2,000 for Lua 5.4;
    // a second thread, which runs by the clock, counts apart and not at all.
    std::ofstream(dir / "bin/valgrind")
        << "#!/bin/bash\nfor a in \"$@\"; do case $a in --callgrind-out-file=*) out=${a#*=} ;; esac; done\n"
           "while [ \"${1#--}\" != \"$1\" ]; do shift; done\nrounds=${@: -1}; per=2000\n"
           "for a in \"$@\"; do case $a in --benchmark_repetitions=*) rounds=${a#*=}; per=3000 ;; -joff) per=1000 ;; esac; done\n"
           ": > \"$out\"\nprintf 'events: Ir\\nsummary: %d\\n' $((70000 + rounds * per)) > \"$out-01\"\n"
           "printf 'events: Ir\\nsummary: %d\\n' $((rounds * rounds * 500000)) > \"$out-02\"\nexec \"$@\"\n";
    std::ofstream(dir / "bin/luajit") << "#!/bin/bash\ntrue\n";
    std::ofstream(dir / "bin/lua5.4") << "#!/bin/bash\ncase \"$1\" in *script_locals*) exit 1 ;; esac\n";
    for (const char* program : {"build/bench/game_code_bench", "bin/valgrind", "bin/luajit", "bin/lua5.4"})
        fs::permissions(dir / program, fs::perms::owner_all);
    const std::string table = Script("game_code_counts.sh " + (dir / "build").string() + " " + (dir / "profiles").string());
    EXPECT_EQ(Row(table, "locals"), "locals 3 1 2 3.00 1.50");
    EXPECT_EQ(Row(table, "script_locals"), "script_locals 30 10 - 3.00 -");
    EXPECT_EQ(Row(table, "join"), "join - - - - -");
    EXPECT_NE(table.find("ours join failed its check"), std::string::npos) << table;
    EXPECT_TRUE(fs::exists(dir / "profiles/ours.locals.2-01"));
    const std::string chosen = Script("game_code_counts.sh " + (dir / "build").string() + " " +
                                      (dir / "profiles").string() + " script_locals");
    EXPECT_EQ(Row(chosen, "script_locals"), "script_locals 30 10 - 3.00 -");
    EXPECT_EQ(Row(chosen, "locals"), "(no row)");
}

TEST_F(InterpCompare, AMissingInterpreterHasNoColumn)
{
    fs::remove(dir / "bin/luajit");
    const std::string table = Table(1);
    EXPECT_EQ(Row(table, "concat"), "concat 1 - 8 - 0.12");
    EXPECT_NE(table.find("luajit is not installed"), std::string::npos) << table;
    fs::remove(dir / "bin/lua5.4");
    EXPECT_EQ(Row(Table(1), "hash"), "hash 2 - - - -");
}

}  // namespace
