// The interpreter on five programs assembled from text (interp_programs.h):
// arith (10 million iterations of arithmetic with a branch), calls (a
// million script calls), concat (a 100,000-character string built a
// character at a time), hash (a million ds map keys added and looked up)
// and with (a with-statement over 1,000 instances of a started game, run
// last: it starts the runner). bench/interp_compare.sh runs them beside the
// same five in LuaJIT's interpreter and Lua 5.4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "assembler.h"
#include "core/memory/memory.h"
#include "data/ds/builtins_ds.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/builtins_math.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/vm/vm.h"
#include "../tests/support/headless_game.h"
#include "interp_programs.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/loading/game_data.h"
#include "runner/instances/instance.h"
#include "runner/base/command_line.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/run_reset.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"

namespace {

// Turns program texts into byte code, runs them in the VM and reports the mean seconds of one run,
// timed around the VM call alone. Four programs go through RunProgram, which needs Setup's
// builtins, script and hooks before Build can resolve names, and checks the number the program
// returns. The with-program instead runs as a script of a game started from a generated manifest,
// and is checked by where its movers end up. This table holds the texts that Build numbers and the
// dataString hook hands back, so entries must keep their index.
std::vector<std::string> g_strings;
std::vector<std::vector<uint32_t>> g_entries;  // code entries: the scripts

struct Program {
    VMBuffer* buffer = nullptr;
    int32_t locals = 0;
};

// Assembles a text and patches its names: locals by slot, functions by id.
std::vector<uint32_t> Build(const char* text, int32_t* locals)
{
    AsmContext context;
    context.where = "bench";
    context.string_index = [](const std::string& s) {
        // A text met before gets its old index, so the two uses of "k" in kHash share one entry.
        for (size_t i = 0; i < g_strings.size(); ++i)
            if (g_strings[i] == s) return uint32_t(i);
        g_strings.push_back(s);
        return uint32_t(g_strings.size() - 1);
    };
    AssembledCode code = Assemble(text, context);
    for (const AsmVariableRef& v : code.variables)
        if (v.kind == AsmVariableKind::Local) code.words[v.instruction / 4 + 1] |= uint32_t(100000 + v.slot);
    for (const AsmFunctionRef& f : code.functions) {
        int id = -1;
        // An unknown name is reported but does not stop the build; its operand then stays -1.
        // kCalls finds add2 through this same lookup, so the script has to be loaded by then.
        if (!Builtin_Find(f.name.c_str(), &id)) std::fprintf(stderr, "interp_bench: no function %s\n", f.name.c_str());
        code.words[f.instruction / 4 + 1] = uint32_t(id);
    }
    if (locals != nullptr) *locals = int32_t(code.locals.size());
    return code.words;
}

// The scripts (add2) become script 0 of a byte-code game.
void Setup()
{
    // RunProgram calls this on each entry, and the library may enter one benchmark several times.
    // A second pass would append add2 again and repeat the registrations.
    static bool done = false;
    if (done) return;
    done = true;
    MemoryManager_Init();
    Math_RegisterBuiltins();
    DS_RegisterBuiltins();
    // Pushed first, so it is code entry 0, the number the script record below refers to.
    g_entries.push_back(Build(interp::kAdd2, nullptr));
    ByteCodeServices services;
    services.entryCount = [] { return int(g_entries.size()); };
    services.build = [](CCode* entry, int id) {
        const std::vector<uint32_t>& w = g_entries[size_t(id)];
        entry->code = VMBuffer_Create(reinterpret_cast<const uint8_t*>(w.data()), int32_t(w.size() * 4), true);
        entry->name = "add2";
    };
    services.hasCode = [](const VMBuffer* code) { return code != nullptr && code->size > 0; };
    services.execute = VM_CodeExecute;
    Code_SetByteCodeServices(services);
    // Static, so the pointers passed to Script_Load still point at live bytes after Setup returns.
    static std::vector<uint8_t> file;
    const char name[] = "add2";
    // SCPT: one script, its entry at 8 (name at 16, code entry 0).
    const uint32_t words[4] = {1, 8, 16, 0};
    file.resize(16);
    std::memcpy(file.data(), words, 16);
    // The size of the array counts the closing zero, so the name is terminated in the data; it
    // starts at byte 16, right after the four words.
    file.insert(file.end(), name, name + sizeof name);
    Script_Load(file.data(), file.size(), file.data(), file.size());
    Script_Prepare();
    // The current hooks are copied and one is replaced, which leaves the others as they were.
    VMHooks hooks = VM_Hooks();
    hooks.dataString = [](uint32_t index) { return index < g_strings.size() ? g_strings[index].c_str() : nullptr; };
    VM_SetHooks(hooks);
}

// A negative expected value would turn off the comparison and leave just the check that the result
// is a real.
void RunProgram(benchmark::State& state, const char* text, double expected)
{
    Setup();
    int32_t locals = 0;
    const std::vector<uint32_t> words = Build(text, &locals);
    VMBuffer* buffer = VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
    buffer->locals = locals;
    double seconds = 0;
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        const auto start = std::chrono::steady_clock::now();
        VM_ExecBuffer(buffer, "bench", nullptr, nullptr, &result);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The comparison is exact, so an expected value has to carry the same rounding as the
        // program's own arithmetic.
        if (result.kind != VALUE_REAL || (expected >= 0 && result.val != expected)) {
            state.SkipWithError("wrong result");
            break;
        }
        RValue_Free(&result);
    }
    state.counters["seconds"] = seconds / double(state.iterations() > 0 ? state.iterations() : 1);
    VMBuffer_Free(buffer);
}

// Repeats kArith's steps in the same order on doubles, because a closed formula would round
// differently. The first pass gives x = 1.250001, which is not past 1000, so acc becomes
// 0.6250005.
double ArithResult()
{
    double x = 1, acc = 0;
    for (int i = 0; i < 10000000; ++i) {
        x = x * 1.000001 + 0.25;
        if (x > 1000) x -= 999.5;
        else acc += x * 0.5;
    }
    return acc;
}

// The sum of 2i for i below a million is 1000000 * 999999 = 999999000000, small enough for a
// double to hold exactly at each step.
double CallsResult()
{
    double acc = 0;
    for (int i = 0; i < 1000000; ++i) acc = acc + double(i) * 2;
    return acc;
}

void BM_Arith(benchmark::State& state) { RunProgram(state, interp::kArith, ArithResult()); }
void BM_Calls(benchmark::State& state) { RunProgram(state, interp::kCalls, CallsResult()); }
void BM_Concat(benchmark::State& state) { RunProgram(state, interp::kConcat.c_str(), 100000); }
// The keys' values 0 to 999999 add up to 999999 * 1000000 / 2.
void BM_Hash(benchmark::State& state) { RunProgram(state, interp::kHash, 499999500000.0); }

// Makes a JSON string of a program. Newlines, quotes and backslashes are escaped; other control
// characters would pass through unchanged and break the JSON.
std::string Quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '\n') out += "\\n";
        else if (*c == '"' || *c == '\\') out += std::string("\\") + *c;
        else out += *c;
    }
    return out + "\"";
}

// A game of 1,000 movers (object 0) in a 1024x768 room on a 32-pixel grid,
// the with-program as a script.
std::string WithManifest()
{
    std::string json = R"({"header": {"name": "with", "room_order": [0]},
 "objects": [{"name": "mover", "events": [{"type": "create", "code": "mover_create"}]}],
 "code": [{"name": "mover_create", "text": )";
    json += Quoted(interp::kWithCreate) + R"(}, {"name": "with_program", "locals": ["d"], "text": )" +
            Quoted(interp::kWith) + "}],\n";
    json += R"( "scripts": [{"name": "with_program", "code": "with_program"}],
 "rooms": [{"name": "field", "width": 1024, "height": 768, "instances": [)";
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) json += ",";
        // Forty movers to a row, 25 rows: i = 41 stands at x = 37, y = 45, and the last one at
        // 987, 735, so all start inside the room.
        json += "{\"object\": \"mover\", \"x\": " + std::to_string((i % 40) * 25 + 12) +
                ", \"y\": " + std::to_string((i / 40) * 30 + 15) + "}";
    }
    return json + "]}]}";
}

void BM_With(benchmark::State& state)
{
    const bool started = StartHeadlessGame(WithManifest(), "interp_bench_with_");
    const int script = Script_Find("with_program");
    CScript* entry = script >= 0 ? Script_Get(script) : nullptr;
    if (!started || Run_State().room == nullptr || Run_State().room->instances.count != 1000 || entry == nullptr ||
        entry->code == nullptr) {
        state.SkipWithError("the game did not start with its movers");
        Runner_ResetInstalled();
        return;
    }
    CInstance* self = Run_State().room->instances.head;
    double seconds = 0;
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        const auto start = std::chrono::steady_clock::now();
        // The program leaves with exit.i and returns no value to compare, hence the position check
        // after the loop.
        VM_ExecCode(entry->code, self, self, &result);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        RValue_Free(&result);
    }
    state.counters["seconds"] = seconds / double(state.iterations() > 0 ? state.iterations() : 1);
    // Everyone stayed near the room (a far one jumps back into it).
    int outside = 0;
    for (CInstance* i = Run_State().room->instances.head; i != nullptr; i = i->next)
        outside += i->x < -8 || i->x > 1032 || i->y < -8 || i->y > 776;
    if (outside > 0) state.SkipWithError("the with-program let movers leave the room");
    // The movers are counted before this point because the teardown ends the room they are listed
    // in.
    Run_EndGame();
    Runner_Shutdown();
    Runner_FreeAll();
    Runner_ResetInstalled();
    Run_ResetAll();
}

BENCHMARK(BM_Arith)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Concat)->Unit(benchmark::kMillisecond);
// A million keys: one run is seconds.
BENCHMARK(BM_Hash)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_With)->Unit(benchmark::kMillisecond);

}  // namespace
