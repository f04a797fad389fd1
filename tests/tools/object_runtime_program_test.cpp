// Games on the object runtime built by the datafile program and played
// headless by the runner program (which ends once the first room's creation
// code has run): the lines that code writes show the runtime's storage at
// work.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

struct ObjectRuntimeProgramTest : ProgramRunTest {
    // Builds a game on the object runtime from its code entries (a JSON list)
    // and scripts, and plays it; its room's creation code is "room_code" and
    // room_keys adds keys to the room (each after a comma).
    Result Play(const std::string& code, const std::string& scripts = "[]", const std::string& room_keys = "",
                int bytecode_version = 16)
    {
        const std::string manifest =
            "{\"header\": {\"name\": \"probe\", \"bytecode_version\": " + std::to_string(bytecode_version) +
            ", \"info_flags\": [\"object_runtime\"],"
            " \"room_order\": [0]}, \"rooms\": [{\"name\": \"room0\", \"creation_code\": \"room_code\"" + room_keys + "}],"
            " \"scripts\": " + scripts + ", \"code\": " + code + "}";
        std::ofstream(dir / "game.json") << manifest;
        const fs::path data = dir / "game.win";
        Result build = Run(DATAFILE_PROGRAM, "build " + Quote(dir / "game.json") + " -o " + Quote(data));
        EXPECT_EQ(build.status, 0) << build.err;
        // Headless, the game's lines go to the output file only.
        const fs::path lines = dir / "lines.txt";
        Result run = Run(RUNNER_PROGRAM, "-headless -game " + Quote(data) + " -output " + Quote(lines));
        run.out = ReadAll(lines);
        return run;
    }
    static std::string Entry(const std::string& name, const std::string& text, const std::string& more = "")
    {
        return "{\"name\": \"" + name + "\", \"text\": \"" + Escape(text) + "\"" + (more.empty() ? "" : ", " + more) + "}";
    }
};

// A name read, deleted or stored through the global scope chain: the global
// object's own member first, then the built-in functions, constants and
// global built-in variables behind it. A built-in variable's store runs its
// setter; a constant is not configurable, so delete keeps it.
TEST_F(ObjectRuntimeProgramTest, TheGlobalScopeChainReachesTheBuiltIns)
{
    const std::string show = "call.i show_debug_message 1\npopz.v\n";
    const std::string type_of = "call.i @@typeof@@ 1\n" + show;
    struct Line {
        std::string code;
        const char* shows;
    };
    const Line lines[] = {
        {"push.v global_chain.show_debug_message\n" + type_of, "function"},
        {"push.s \"called through the chain\"\nconv.s.v\ncall.i @@This@@ 0\npush.v global_chain.show_debug_message\ncall.v 1\npopz.v\n",
         "called through the chain"},
        {"push.v global_chain.c_red\n" + show, "255"},
        {"push.v global_chain.room_speed\n" + show, "47"},
        {"push.v global_chain.never_named\n" + type_of, "undefined"},
        // delete of a global of the game's own, of a constant, of a name nobody holds
        {"push.s \"x\"\npop.v.s global.keep\npop.v.~ global_chain.keep\nconv.i.v\n" + show, "1"},
        {"push.v global_chain.keep\n" + type_of, "undefined"},
        {"pop.v.~ global_chain.c_blue\nconv.i.v\n" + show, "0"},
        {"push.v global_chain.c_blue\n" + show, "16711680"},
        {"pop.v.~ global_chain.never_named\nconv.i.v\n" + show, "1"},
        // the built-in variable's setter, seen through the built-in scope
        {"push.d 45\nconv.d.v\npop.v.v global_chain.room_speed\npush.v builtin.room_speed\n" + show, "45"},
        // the global object's own member comes before the constant
        {"push.d 7\nconv.d.v\npop.v.v self.c_red\npush.v global_chain.c_red\n" + show, "7"},
    };
    std::string code, expected;
    for (const Line& line : lines) {
        code += line.code;
        expected += std::string(line.shows) + "\n";
    }
    const Result run = Play("[" + Entry("room_code", code) + "]", "[]", ", \"speed\": 47");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out << run.err;
}

// arguments.length of a script declaring 3 arguments is the number each call
// passed: through call.v (as compiled code calls), a bound function, and
// Function.prototype.call and apply.
TEST_F(ObjectRuntimeProgramTest, TheArgumentsObjectCountsWhatEachCallPassed)
{
    const std::string show = "call.i show_debug_message 1\npopz.v\n";
    const std::string f = "push.int32 100001\nconv.i.v\ncall.i @@script_ref@@ 1\npop.v.v global.f\n";
    auto given = [](int n) {
        std::string code;
        for (int i = 0; i < n; ++i) code += "push.d " + std::to_string(i) + "\nconv.d.v\n";
        return code;
    };
    struct Line {
        std::string code;
        const char* shows;
    };
    const Line lines[] = {
        {given(1) + "call.i @@This@@ 0\npush.v global.f\ncall.v 1\n" + show, "1"},
        {"call.i @@This@@ 0\npush.v global.f\ncall.v 0\n" + show, "0"},
        {given(4) + "call.i @@This@@ 0\npush.v global.f\ncall.v 4\n" + show, "4"},
        // f.bind(null, 9)(0)
        {given(1) + "call.i @@This@@ 0\npush.d 9\nconv.d.v\ncall.i @@Null@@ 0\npush.v global.f\npush.v global.f\n"
                    "push.v member.bind\ncall.v 2\ncall.v 1\n" + show, "2"},
        // f.call(null, 7), f.apply(null, [])
        {"push.d 7\nconv.d.v\ncall.i @@Null@@ 0\npush.v global.f\npush.v global.f\npush.v member.call\ncall.v 2\n" + show,
         "1"},
        {"call.i @@NewArray@@ 0\ncall.i @@Null@@ 0\npush.v global.f\npush.v global.f\npush.v member.apply\ncall.v 2\n" + show,
         "0"},
    };
    std::string code = f, expected;
    for (const Line& line : lines) {
        code += line.code;
        expected += std::string(line.shows) + "\n";
    }
    // The script's block begins with the code run once at the start.
    const std::string entries = "[" + Entry("scr_defs", "exit.i\ncount_start:\npush.v local.#100000\npush.v member.length\nret.v\n") +
                                ", {\"name\": \"count\", \"shares\": \"scr_defs\", \"at\": \"count_start\", \"arguments\": 3,"
                                " \"flags\": 1, \"locals\": 1}, " + Entry("room_code", code) + "]";
    const Result run = Play(entries, "[{\"name\": \"scr_defs\", \"code\": \"scr_defs\"}, {\"name\": \"count\", \"code\": \"count\"}]");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out << run.err;
}

// A bound function passes its bound arguments before the call's own, and
// runs with its bound self, however it is called: by call.v, through call
// and apply, and bound once more (the first binding's self and arguments
// stay, the new arguments follow them).
TEST_F(ObjectRuntimeProgramTest, ABoundFunctionKeepsItsBindingOnEveryPath)
{
    const std::string show = "call.i show_debug_message 1\npopz.v\n";
    auto text = [](const char* s) { return std::string("push.s \"") + s + "\"\nconv.s.v\n"; };
    const std::string null = "call.i @@Null@@ 0\n";
    // function.method(...): the arguments are pushed before.
    auto method = [](const std::string& function, const char* name, int argc) {
        return "push.v global." + function + "\npush.v global." + function + "\npush.v member." + name + "\ncall.v " +
               std::to_string(argc) + "\n";
    };
    const std::string setup =
        "push.int32 100001\nconv.i.v\ncall.i @@script_ref@@ 1\npop.v.v global.f\n"
        "push.int32 100002\nconv.i.v\ncall.i @@script_ref@@ 1\npop.v.v global.who\n" +
        text("a") + null + method("f", "bind", 2) + "pop.v.v global.fb\n" +
        text("one") + text("name") + "call.i @@NewObject@@ 2\npop.v.v global.one\n" +
        text("two") + text("name") + "call.i @@NewObject@@ 2\npop.v.v global.two\n" +
        "push.v global.one\n" + method("who", "bind", 1) + "pop.v.v global.wo\n";
    struct Line {
        std::string code;
        const char* shows;
    };
    const Line lines[] = {
        {text("b") + "call.i @@This@@ 0\npush.v global.fb\ncall.v 1\n" + show, "2 a b undefined"},
        {text("b") + null + method("fb", "call", 2) + show, "2 a b undefined"},
        {text("b") + "call.i @@NewArray@@ 1\n" + null + method("fb", "apply", 2) + show, "2 a b undefined"},
        {text("d") + "call.i @@This@@ 0\n" + text("c") + null + method("fb", "bind", 2) + "call.v 1\n" + show, "3 a c d"},
        {"push.v global.two\n" + method("wo", "call", 1) + show, "one"},
        {"call.i @@This@@ 0\npush.v global.two\n" + method("wo", "bind", 1) + "call.v 0\n" + show, "one"},
    };
    std::string code = setup, expected;
    for (const Line& line : lines) {
        code += line.code;
        expected += std::string(line.shows) + "\n";
    }
    // listed: "length argument0 argument1 argument2"; who: self's name.
    std::string listed = "listed_start:\npush.v local.#100000\npush.v member.length\ncall.i string 1\n";
    for (int i = 0; i < 3; ++i)
        listed += "push.s \" \"\nconv.s.v\nadd.v.v\npush.v builtin.argument" + std::to_string(i) + "\ncall.i string 1\nadd.v.v\n";
    listed += "ret.v\n";
    const std::string entries =
        "[" + Entry("scr_defs", "exit.i\n" + listed + "who_start:\npush.v self.name\nret.v\n") +
        ", {\"name\": \"listed\", \"shares\": \"scr_defs\", \"at\": \"listed_start\", \"arguments\": 3, \"flags\": 1,"
        " \"locals\": 1}, {\"name\": \"who\", \"shares\": \"scr_defs\", \"at\": \"who_start\"}, " +
        Entry("room_code", code) + "]";
    const Result run = Play(entries, "[{\"name\": \"scr_defs\", \"code\": \"scr_defs\"}, {\"name\": \"listed\", \"code\": "
                                     "\"listed\"}, {\"name\": \"who\", \"code\": \"who\"}]");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out << run.err;
}

// Globals and the standard library's names are members of one object and
// never share a slot: storing a global leaves Math whole.
TEST_F(ObjectRuntimeProgramTest, AGlobalVariableLeavesTheLibraryWhole)
{
    const Result run = Play("[" + Entry("room_code",
                                        "push.s \"hello\"\n"
                                        "pop.v.s global.keep\n"
                                        "push.v global_chain.Math\n"
                                        "push.v member.PI\n"
                                        "push.d 100\n"
                                        "mul.d.v\n"
                                        "call.i floor 1\n"
                                        "call.i show_debug_message 1\n"
                                        "popz.v\n"
                                        "push.v global.keep\n"
                                        "call.i show_debug_message 1\n"
                                        "popz.v\n") +
                            "]");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("314\nhello\n"), std::string::npos) << run.out << run.err;
}

// A walk over a text names its indices, and reading them hands out the
// runtime's one-character texts: the run ends with status 0, also under the
// leak checker (those texts are kept for the whole run).
TEST_F(ObjectRuntimeProgramTest, AWalkOverATextNamesItsIndices)
{
    const Result run = Play("[" + Entry("room_code",
                                        "push.s \"\"\nconv.s.v\npop.v.v global.seen\n"
                                        "push.s \"abc\"\nconv.s.v\ncall.i @@ForInIterator@@ 1\n"
                                        "walk:\ndup.v 0\ncall.i @@ForInIteratorGetNext@@ 1\n"
                                        "dup.v 0\ncall.i @@typeof@@ 1\npush.s \"undefined\"\nconv.s.v\nset.eq.v.v\nbt walked\n"
                                        "pop.v.v global.k\n"
                                        // seen += k + "abc"[k]
                                        "push.v global.seen\npush.v global.k\nadd.v.v\n"
                                        "push.s \"abc\"\nconv.s.v\npush.v global.k\npush.v element.#0\nadd.v.v\n"
                                        "pop.v.v global.seen\nb walk\n"
                                        "walked:\npopz.v\ncall.i @@ForInIteratorDelete@@ 1\npopz.v\n"
                                        "push.v global.seen\ncall.i show_debug_message 1\npopz.v\n") +
                            "]");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("0a1b2c\n"), std::string::npos) << run.out << run.err;
}

// The room's creation code runs on the global object: what it sets on self
// is a global.
TEST_F(ObjectRuntimeProgramTest, RoomCreationCodeSetsGlobalsThroughSelf)
{
    const Result run = Play("[" + Entry("room_code",
                                        "push.s \"set through self\"\n"
                                        "pop.v.s self.foo\n"
                                        "push.v global.foo\n"
                                        "call.i show_debug_message 1\n"
                                        "popz.v\n") +
                            "]");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("set through self\n"), std::string::npos) << run.out << run.err;
}

// outer(text) answers inner, a closure that reads outer's argument through
// an argument reference one scope out; the closure runs after outer ended.
TEST_F(ObjectRuntimeProgramTest, AClosureReadsItsEnclosingFunctionsArgument)
{
    const std::string code = "[" +
                             Entry("scr_defs",
                                   "exit.i\n"
                                   "outer_start:\n"
                                   "push.int32 100002\n"
                                   "conv.i.v\n"
                                   "call.i @@script_ref@@ 1\n"
                                   "ret.v\n"
                                   "inner_start:\n"
                                   "push.v argument.#256\n"
                                   "ret.v\n") +
                             ", {\"name\": \"outer\", \"shares\": \"scr_defs\", \"at\": \"outer_start\", \"flags\": 3,"
                             " \"locals\": 1, \"arguments\": 1}"
                             ", {\"name\": \"inner\", \"shares\": \"scr_defs\", \"at\": \"inner_start\"}, " +
                             Entry("room_code",
                                   "call.i @@This@@ 0\n"
                                   "push.s \"captured\"\n"
                                   "conv.s.v\n"
                                   "call.i @@This@@ 0\n"
                                   "push.int32 100001\n"
                                   "conv.i.v\n"
                                   "call.i @@script_ref@@ 1\n"
                                   "call.v 1\n"
                                   "call.v 0\n"
                                   "call.i show_debug_message 1\n"
                                   "popz.v\n") +
                             "]";
    const Result run = Play(code, "[{\"name\": \"scr_defs\", \"code\": \"scr_defs\"}, {\"name\": \"outer\", \"code\": \"outer\"},"
                                  " {\"name\": \"inner\", \"code\": \"inner\"}]");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("captured\n"), std::string::npos) << run.out << run.err;
}

// a = [1, 2]; a.push(a): String(a) writes the repeat as the empty text.
// JSON.stringify of an object holding itself, or of an object chain nested
// far past what the machine stack holds, ends the game with the script's
// unhandled error, never a crash.
TEST_F(ObjectRuntimeProgramTest, CyclesAndDeepChainsEndInTheScriptsOwnErrors)
{
    const std::string cyclic =
        "push.d 2\nconv.d.v\npush.d 1\nconv.d.v\ncall.i @@NewArray@@ 2\npop.v.v global.a\n"
        "push.v global.a\npush.v global.a\npush.v global.a\npush.v member.push\ncall.v 1\npopz.v\n"
        "push.v global.a\ncall.i @@This@@ 0\npush.v global_chain.String\ncall.v 1\n"
        "call.i show_debug_message 1\npopz.v\n";
    // o = {}; o.self = o
    const std::string self_holder =
        "call.i @@NewObject@@ 0\npop.v.v global.o\npush.v global.o\npush.v global.o\npop.v.v member.self\n";
    // chain = {}; repeat 100,000 times chain = {next: chain}
    const std::string chain =
        "call.i @@NewObject@@ 0\npop.v.v global.chain\npush.d 0\npop.v.d global.i\n"
        "loop:\npush.v global.i\npush.d 100000\nset.lt.d.v\nbf built\n"
        "push.v global.chain\npush.s \"next\"\nconv.s.v\ncall.i @@NewObject@@ 2\npop.v.v global.chain\n"
        "push.v global.i\npush.d 1\nadd.d.v\npop.v.v global.i\nb loop\nbuilt:\n";
    auto stringify = [](const std::string& variable) {
        return "push.v global." + variable +
               "\ncall.i @@This@@ 0\npush.v global_chain.JSON\npush.v member.stringify\ncall.v 1\n"
               "call.i show_debug_message 1\npopz.v\n";
    };
    struct Case {
        std::string code;
        const char* error;
    };
    const Case cases[] = {
        {cyclic + self_holder + stringify("o"), "Unable to find a handler for exception TypeError: Converting circular structure to JSON"},
        {cyclic + chain + stringify("chain"), "Unable to find a handler for exception RangeError: Maximum call stack size exceeded"},
    };
    for (const Case& c : cases) {
        const Result run = Play("[" + Entry("room_code", c.code) + "]");
        EXPECT_EQ(run.status, ERROR_STATUS_RUNTIME) << run.out << run.err;
        EXPECT_NE(run.out.find("1,2,\n"), std::string::npos) << run.out << run.err;
        EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out << run.err;
    }
}

// Member ids 0 and 1 are the runtime's own (a function's prototype, an
// array's element store): no name of the game has them. In the old byte
// code the first names a game uses would take them; in the new one a name
// looked up at run time would reach the store. "prototype" still reads a
// function's prototype.
TEST_F(ObjectRuntimeProgramTest, NoNameOfTheGameReachesTheRuntimesOwnMembers)
{
    const std::string show = "call.i show_debug_message 1\n";
    const std::string type_of = "call.i @@typeof@@ 1\n" + show;
    const std::string array = "push.d 2\nconv.d.v\npush.d 1\nconv.d.v\ncall.i @@NewArray@@ 2\npop.v.v global.arr\n";
    const std::string prototype = "push.v global_chain.Object\npush.v member.prototype\n" + type_of;
    // The old byte code has no popz: results go to a global.
    const std::string old_form =
        "push.d 0\nconv.d.v\npop.v.v global.hp\npush.d 0\nconv.d.v\npop.v.v global.mp\n" + array +
        "push.s \"first\"\nconv.s.v\npush.v global.arr\npop.v.v member.hp\n"
        "push.s \"second\"\nconv.s.v\npush.v global.arr\npop.v.v member.mp\n"
        "push.d 7\nconv.d.v\npush.v global_chain.Object\npop.v.v member.hp\n"
        "push.v global.arr\npush.v member.hp\n" + show + "pop.v.v global.junk\n"
        "push.v global.arr\npush.v member.mp\n" + show + "pop.v.v global.junk\n"
        "push.v global.arr\n" + show + "pop.v.v global.junk\n" +
        prototype + "pop.v.v global.junk\n";
    // Object.getOwnPropertyDescriptor(arr, "[[ElementStore]]")
    const std::string new_form =
        array + "push.s \"[[ElementStore]]\"\nconv.s.v\npush.v global.arr\npush.v global_chain.Object\n"
                "push.v global_chain.Object\npush.v member.getOwnPropertyDescriptor\ncall.v 2\n" + type_of + "popz.v\n" +
        prototype + "popz.v\n";
    struct Case {
        int version;
        std::string code;
        const char* shows;
    };
    const Case cases[] = {
        {14, old_form, "first\nsecond\n1,2\nobject\n"},
        {16, new_form, "undefined\nobject\n"},
    };
    for (const Case& c : cases) {
        const Result run = Play("[" + Entry("room_code", c.code) + "]", "[]", "", c.version);
        EXPECT_EQ(run.status, 0) << c.version << run.out << run.err;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.version << run.out << run.err;
    }
}

// Byte code written by hand may name member 1 (an array's element store) by
// its number, which no name of a game has. Through a scope of objects the
// code is refused when prepared; through self's member as the open scope or
// a scope on the stack finds it, the read or write fails as of a variable
// that is not there. Either way the store is neither read nor replaced.
TEST_F(ObjectRuntimeProgramTest, ByteCodeNamingTheElementStoreNeverReachesIt)
{
    const std::string show = "call.i show_debug_message 1\npopz.v\n";
    const std::string array = "push.d 2\nconv.d.v\npush.d 1\nconv.d.v\ncall.i @@NewArray@@ 2\npop.v.v global.arr\n";
    // with (arr) BODY, its body's length in words given
    auto with_array = [&](const std::string& body, int words) {
        char enter[40], leave[40];
        std::snprintf(enter, sizeof enter, ".word 0x%08X\n", 0xBA800000u | uint32_t(words + 1));
        std::snprintf(leave, sizeof leave, ".word 0x%08X\n", 0xBB000000u | (uint32_t(-words) & 0x7FFFFFu));
        return array + "push.v global.arr\n" + enter + body + leave;
    };
    const std::string read_type = "call.i @@typeof@@ 1\ncall.i show_debug_message 1\npopz.v\n";  // 5 words
    const std::string write = "push.s \"x\"\nconv.s.v\n";                                           // 3 words
    const char* const refused = "names member 1, which is the object runtime's own";
    struct Case {
        const char* what;
        std::string code;
        const char* shows;
    };
    const Case cases[] = {
        {"self read", with_array("push.v self.#100001\n" + read_type, 7), refused},
        {"self write", with_array(write + "pop.v.v self.#100001\n", 5), refused},
        {"member read", array + "push.v global.arr\npush.v member.#100001\n" + read_type, refused},
        {"open scope read", with_array("push.v builtin.#100001\n" + read_type, 7), "Variable Get -6."},
        {"open scope write", with_array(write + "pop.v.v builtin.#100001\n", 5), "Variable set failed"},
        {"stack scope read", with_array("push.i -1\npush.v *self.#100001\n" + read_type, 8), "Variable Get -1."},
        {"stack scope write", with_array(write + "push.i -1\npop.v.v *self.#100001\n", 6), "Variable set failed"},
    };
    for (const Case& c : cases) {
        const Result run = Play("[" + Entry("room_code", c.code + "push.v global.arr\n" + show) + "]");
        EXPECT_EQ(run.status, ERROR_STATUS_RUNTIME) << c.what << run.out << run.err;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.what << run.out << run.err;
        EXPECT_EQ(run.out.find("object\n"), std::string::npos) << c.what << run.out;
    }
    // The with-block's own forms reach an array's named members as before.
    const Result named = Play("[" + Entry("room_code", with_array(write + "pop.v.v self.tag\n", 5) +
                                                           "push.v global.arr\npush.v member.tag\n" + show +
                                                           "push.v global.arr\n" + show) + "]");
    EXPECT_EQ(named.status, 0) << named.out << named.err;
    EXPECT_NE(named.out.find("x\n1,2\n"), std::string::npos) << named.out << named.err;
}

// Member 1 named by hand through a scope on the stack, of an object that is
// no array (its member 1 empty) or of an array: a Real written or read
// there fails as the plain path has it ("Variable set failed", "Variable
// Get -1."), whichever form the instruction takes; nothing is stored.
TEST_F(ObjectRuntimeProgramTest, MemberOneThroughAScopeOnTheStackIsMissingForEveryForm)
{
    const std::string show = "call.i show_debug_message 1\npopz.v\n";
    const std::string object = "call.i @@NewObject@@ 0\npop.v.v global.target\n";
    const std::string array = "push.d 2\nconv.d.v\npush.d 1\nconv.d.v\ncall.i @@NewArray@@ 2\npop.v.v global.target\n";
    // with (target) BODY, its body's length in words given
    auto with_target = [](const std::string& body, int words) {
        char enter[40], leave[40];
        std::snprintf(enter, sizeof enter, ".word 0x%08X\n", 0xBA800000u | uint32_t(words + 1));
        std::snprintf(leave, sizeof leave, ".word 0x%08X\n", 0xBB000000u | (uint32_t(-words) & 0x7FFFFFu));
        return "push.v global.target\n" + std::string(enter) + body + leave;
    };
    const std::string write = "push.d 5\nconv.d.v\npush.i -1\npop.v.v *self.#100001\n";  // 7 words
    const std::string read = "push.i -1\npush.v *self.#100001\n" + show;                  // 6 words
    struct Case {
        const char* what;
        std::string code;
        const char* shows;
    };
    const Case cases[] = {
        {"object write", object + with_target(write, 7), "Variable set failed"},
        {"array write", array + with_target(write, 7), "Variable set failed"},
        {"object read", object + with_target(read, 6), "Variable Get -1."},
        {"array read", array + with_target(read, 6), "Variable Get -1."},
    };
    for (const Case& c : cases) {
        const Result run = Play("[" + Entry("room_code", c.code + "push.s \"after\"\nconv.s.v\n" + show) + "]");
        EXPECT_EQ(run.status, ERROR_STATUS_RUNTIME) << c.what << run.out << run.err;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.what << run.out << run.err;
        EXPECT_EQ(run.out.find("after\n"), std::string::npos) << c.what << run.out;
    }
}

// A game's own names at index 1 (a global, a local) are no member of the
// runtime's: they are read, written and found by name as any other, in
// both layouts, also by the forms that take a local's read with its
// operator or branch.
TEST_F(ObjectRuntimeProgramTest, AGamesOwnNamesAtIndexOneWorkAsAnyOther)
{
    const std::string show = "call.i show_debug_message 1\npop.v.v global.junk\n";
    const std::string code =
        "push.d 5\nconv.d.v\npop.v.v global.hp\npush.d 6\nconv.d.v\npop.v.v global.mp\n"
        "push.d 7\nconv.d.v\npop.v.v local.a\npush.d 8\nconv.d.v\npop.v.v local.b\n"
        "push.v global.mp\n" + show + "push.v local.b\n" + show +
        "push.s \"mp\"\nconv.s.v\ncall.i variable_global_get 1\n" + show +
        "push.d 9\nconv.d.v\npush.s \"mp\"\nconv.s.v\ncall.i variable_global_set 2\npop.v.v global.junk\n"
        "push.v global.mp\n" + show +
        "push.v global.mp\npush.v local.b\nadd.v.v\n" + show +
        "push.v local.a\npush.v local.b\nmul.v.v\n" + show +
        "push.v local.b\nconv.v.b\nbf skip\npush.s \"taken\"\nconv.s.v\n" + show + "skip:\n"
        "push.s \"mp\"\nconv.s.v\ncall.i variable_global_exists 1\n" + show;
    for (int version : {14, 16}) {
        const Result run = Play("[" + Entry("room_code", code) + "]", "[]", "", version);
        EXPECT_EQ(run.status, 0) << version << run.out << run.err;
        EXPECT_NE(run.out.find("6\n8\n6\n9\n17\n56\ntaken\n1\n"), std::string::npos) << version << run.out << run.err;
    }
}

// A script may delete an array's "length" (it is configurable): the array
// methods then count it as 0, as the language converts undefined, instead
// of stopping the game.
TEST_F(ObjectRuntimeProgramTest, AnArrayWhoseLengthWasDeletedCountsAsEmpty)
{
    const std::string show = "call.i show_debug_message 1\npopz.v\n";
    auto method = [](const char* name, int argc) {
        return "push.v global.arr\npush.v global.arr\npush.v member." + std::string(name) + "\ncall.v " +
               std::to_string(argc) + "\n";
    };
    const std::string code =
        "push.d 2\nconv.d.v\npush.d 1\nconv.d.v\ncall.i @@NewArray@@ 2\npop.v.v global.arr\n"
        "push.v global.arr\npop.v.~ member.length\nconv.i.v\n" + show +
        "push.s \"-\"\nconv.s.v\n" + method("join", 1) + "push.s \"joined\"\nconv.s.v\nadd.v.v\n" + show +
        "push.d 9\nconv.d.v\n" + method("push", 1) + show + method("pop", 0) + show +
        "push.v global.arr\npush.v member.length\n" + show;
    const Result run = Play("[" + Entry("room_code", code) + "]");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // deleted; join of nothing; push at 0; pop of it, the length now a member of 0
    EXPECT_NE(run.out.find("1\njoined\n1\n9\n0\n"), std::string::npos) << run.out << run.err;
}

// Where the runtime asks whether a value can be called (map's and filter's
// callback, a property descriptor's getter, an object's toString when its
// text is written), an engine array is a fatal error, not a value that
// merely cannot be called.
TEST_F(ObjectRuntimeProgramTest, AnEngineArrayAskedToBeCalledIsFatal)
{
    const std::string engine_array = "push.d 5\nconv.d.v\ncall.i @@NewZKLArray@@ 1\n";
    const std::string array = "push.d 1\nconv.d.v\ncall.i @@NewArray@@ 1\npop.v.v global.a\n";
    auto array_method = [&](const char* name) {
        return array + engine_array + "push.v global.a\npush.v global.a\npush.v member." + name +
               "\ncall.v 1\npopz.v\n";
    };
    // {key: an engine array}
    auto holder = [&](const char* key) {
        return engine_array + "push.s \"" + key + "\"\nconv.s.v\ncall.i @@NewObject@@ 2\n";
    };
    const std::string cases[] = {
        array_method("map"),
        array_method("filter"),
        // Object.defineProperty({}, "p", {get: engine array})
        holder("get") + "push.s \"p\"\nconv.s.v\ncall.i @@NewObject@@ 0\npush.v global_chain.Object\n"
                        "push.v global_chain.Object\npush.v member.defineProperty\ncall.v 3\npopz.v\n",
        // show_debug_message({toString: engine array})
        holder("toString") + "call.i show_debug_message 1\npopz.v\n",
    };
    for (const std::string& code : cases) {
        const Result run = Play("[" + Entry("room_code", code + "push.s \"went on\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n") + "]");
        EXPECT_EQ(run.status, ERROR_STATUS_RUNTIME) << code << run.out << run.err;
        EXPECT_NE(run.out.find("unhandled type for JS_IsCallable 2"), std::string::npos) << code << run.out << run.err;
        EXPECT_EQ(run.out.find("went on"), std::string::npos) << code << run.out << run.err;
    }
}

// A hero made by a constructor and changed by a method: the block's
// functions. Hero(name) sets four members through self (a text, a number,
// a struct, a number); level_up() writes one the constructor made.
const char* const kHeroFunctions =
    "exit.i\n"
    "hero_start:\n"
    "push.v argument.#0\npop.v.v self.name\n"
    "push.d 30\nconv.d.v\npop.v.v self.hp\n"
    "call.i @@NewObject@@ 0\npop.v.v self.bag\n"
    "push.d 1\nconv.d.v\npop.v.v self.level\n"
    "push.i 0\nconv.i.v\nret.v\n"
    "level_start:\n"
    "push.v self.level\npush.d 1\nadd.d.v\npop.v.v self.level\n"
    "push.i 0\nconv.i.v\nret.v\n";

// global.h = new Hero("Ada"); h.level_up()
const char* const kMakeHero =
    "push.s \"Ada\"\nconv.s.v\npush.int32 100001\nconv.i.v\ncall.i @@script_ref@@ 1\ncall.i @@new@@ 2\n"
    "pop.v.v global.h\n"
    "push.v global.h\npush.int32 100002\nconv.i.v\ncall.i @@script_ref@@ 1\ncall.v 0\npopz.v\n";

// The code of JSON.VERB(the top item).
std::string Json(const std::string& verb)
{
    return "call.i @@This@@ 0\npush.v global_chain.JSON\npush.v member." + verb + "\ncall.v 1\n";
}

struct HeroGame : ObjectRuntimeProgramTest {
    Result PlayHero(const std::string& room)
    {
        const std::string code = "[" + Entry("scr_defs", kHeroFunctions) +
                                 ", {\"name\": \"Hero\", \"shares\": \"scr_defs\", \"at\": \"hero_start\", \"arguments\": 1}"
                                 ", {\"name\": \"level_up\", \"shares\": \"scr_defs\", \"at\": \"level_start\"}, " +
                                 Entry("room_code", room) + "]";
        return Play(code, "[{\"name\": \"scr_defs\", \"code\": \"scr_defs\"}, {\"name\": \"Hero\", \"code\": \"Hero\"},"
                          " {\"name\": \"level_up\", \"code\": \"level_up\"}]");
    }
};

// Members that a constructor, a method and a with-block write through self
// are ordinary properties: JSON.stringify lists every one, and the text
// parses back to a struct that writes the same text. Object.keys lists them
// and one made by writing its element.
TEST_F(HeroGame, MembersWrittenThroughSelfAreListedAndRoundTripThroughJson)
{
    const std::string room = std::string(kMakeHero) +
                             // with (h) self.gold = 5 (pushenv over an object value, its body 6 words)
                             "push.v global.h\n.word 0xBA800007\npush.d 5\nconv.d.v\npop.v.v self.gold\n.word 0xBB7FFFFA\n"
                             "push.v global.h\n" + Json("stringify") + "pop.v.v global.t\n"
                             "push.v global.t\ncall.i show_debug_message 1\npopz.v\n"
                             "push.v global.t\n" + Json("parse") + Json("stringify") + "call.i show_debug_message 1\npopz.v\n"
                             // h.marks[1] = 9: an element of a new member
                             "push.d 9\nconv.d.v\npush.v global.h\npush.i 1\npop.v.v member.marks[]\n"
                             // Object.keys(h).join(" ")
                             "push.s \" \"\nconv.s.v\n"
                             "push.v global.h\ncall.i @@This@@ 0\npush.v global_chain.Object\npush.v member.keys\ncall.v 1\n"
                             "pop.v.v global.keys\npush.v global.keys\npush.v global.keys\npush.v member.join\ncall.v 1\n"
                             "call.i show_debug_message 1\npopz.v\n";
    const Result run = PlayHero(room);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u) << run.out << run.err;
    const std::string& saved = lines[lines.size() - 3];
    EXPECT_EQ(lines[lines.size() - 2], saved) << run.out;
    for (const char* member : {"\"name\":\"Ada\"", "\"hp\":30", "\"bag\":{}", "\"level\":2", "\"gold\":5"})
        EXPECT_NE(saved.find(member), std::string::npos) << member << " in " << saved;
    std::istringstream keys(lines.back());
    std::set<std::string> listed{std::istream_iterator<std::string>(keys), std::istream_iterator<std::string>()};
    EXPECT_EQ(listed, (std::set<std::string>{"name", "hp", "bag", "level", "gold", "marks"})) << lines.back();
}

// A game saves its hero as JSON to a file and the next start loads it: the
// members set through self come back.
TEST_F(HeroGame, AStructSavedAsJsonLoadsWholeAtTheNextStart)
{
    // The save area in the test's folder, for the two runs.
    const char* had = std::getenv("XDG_DATA_HOME");
    const std::string saved_home = had != nullptr ? had : "";
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const std::string write = "push.s \"hero.json\"\nconv.s.v\ncall.i file_text_open_write 1\npop.v.v global.f\n"
                              "push.v global.h\n" + Json("stringify") + "push.v global.f\ncall.i file_text_write_string 2\npopz.v\n"
                              "push.v global.f\ncall.i file_text_close 1\npopz.v\n"
                              "push.s \"saved\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\nexit.i\n";
    std::string show = "push.s \"loaded\"\nconv.s.v\n";
    for (const char* member : {"name", "hp", "level"})
        show += std::string("push.s \" \"\nconv.s.v\nadd.v.v\npush.v global.h\npush.v member.") + member +
                "\ncall.i string 1\nadd.v.v\n";
    const std::string read = "push.s \"hero.json\"\nconv.s.v\ncall.i file_text_open_read 1\npop.v.v global.f\n"
                             "push.v global.f\ncall.i file_text_read_string 1\n" + Json("parse") + "pop.v.v global.h\n"
                             "push.v global.f\ncall.i file_text_close 1\npopz.v\n" +
                             show + "call.i show_debug_message 1\npopz.v\nexit.i\n";
    const std::string room = "push.s \"hero.json\"\nconv.s.v\ncall.i file_exists 1\nconv.v.b\nbt load\n" +
                             std::string(kMakeHero) + write + "load:\n" + read;
    const Result first = PlayHero(room);
    const Result second = PlayHero(room);
    if (had != nullptr) setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("\nsaved\n"), std::string::npos) << first.out << first.err;
    EXPECT_TRUE(fs::exists(dir / "data" / "probe" / "hero.json"));
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("\nloaded Ada 30 2\n"), std::string::npos) << second.out << second.err;
}

// try { CALL } catch (e) { show e }: a throw in a function reached through
// any kind of call returns from the calls without try records on the way
// and resumes at the room code's catch, here or in a nested activation.
TEST_F(ObjectRuntimeProgramTest, AThrowReachesTheCallersCatchThroughEveryKindOfCall)
{
    // The functions share one block whose start (run once at start-up)
    // only defines them: thrower throws "boom", middle calls it with call.i,
    // by_execute with script_execute, parser has JSON.parse throw.
    const std::string defs = Entry("scr_defs",
                                   "exit.i\n"
                                   "thrower_start:\npush.s \"boom\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\npush.i 0\nconv.i.v\nret.v\n"
                                   "middle_start:\npush.d 5\nconv.d.v\ncall.i thrower 0\npopz.v\npush.i 0\nconv.i.v\nret.v\n"
                                   "by_execute_start:\npush.int32 1\nconv.i.v\ncall.i script_execute 1\nret.v\n"
                                   "parser_start:\npush.s \"{bad\"\nconv.s.v\ncall.i @@This@@ 0\npush.v global_chain.JSON\n"
                                   "push.v member.parse\ncall.v 1\nret.v\n");
    std::string shared, scripts = "[{\"name\": \"scr_defs\", \"code\": \"scr_defs\"}";
    for (const char* name : {"thrower", "middle", "by_execute", "parser"}) {
        shared += std::string(", {\"name\": \"") + name + "\", \"shares\": \"scr_defs\", \"at\": \"" + name + "_start\"}";
        scripts += std::string(", {\"name\": \"") + name + "\", \"code\": \"" + name + "\"}";
    }
    scripts += "]";
    struct Case {
        const char* what;
        std::string call;
        int bytes;  // of the call's code
        const char* caught;
    };
    std::string six_arguments;
    for (int k = 0; k < 5; ++k) six_arguments += "push.int32 0\nconv.i.v\n";
    const Case cases[] = {
        {"call.i", "call.i thrower 0\n", 8, "boom"},
        {"call.i, then call.i", "call.i middle 0\n", 8, "boom"},
        {"script_execute", "push.int32 1\nconv.i.v\ncall.i script_execute 1\n", 20, "boom"},
        {"call.i, then script_execute", "call.i by_execute 0\n", 8, "boom"},
        {"a built-in that runs the script in an activation of its own",
         six_arguments + "push.int32 1\nconv.i.v\ncall.i action_execute_script 6\n", 80, "boom"},
        {"call.v", "call.i @@This@@ 0\npush.int32 100001\nconv.i.v\ncall.i @@script_ref@@ 1\ncall.v 0\n", 32, "boom"},
        {"a library routine's error through call.i", "call.i parser 0\n", 8, "SyntaxError"},
    };
    for (const Case& c : cases) {
        // 28 bytes of try hook, the call, 32 bytes up to the catch.
        const std::string room = "push.i -1\nconv.i.v\npush.i " + std::to_string(28 + c.bytes + 32) +
                                 "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + c.call +
                                 "popz.v\npush.s \"not caught\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\nexit.i\n"
                                 "call.i show_debug_message 1\npopz.v\nexit.i\n";
        fs::remove(dir / "lines.txt");
        const Result run = Play("[" + defs + shared + ", " + Entry("room_code", room) + "]", scripts);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out << run.err;
        // The game's one line comes last: what the catch was given.
        const size_t line = run.out.rfind('\n', run.out.size() > 1 ? run.out.size() - 2 : 0);
        const std::string last = run.out.substr(line == std::string::npos ? 0 : line + 1);
        EXPECT_EQ(last.rfind(c.caught, 0), 0u) << c.what << "\n" << run.out << run.err;
    }
}

}  // namespace
