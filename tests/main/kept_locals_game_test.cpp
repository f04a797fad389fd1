// Locals a function value keeps. A callback run by a built-in sets its local
// secret to 42 and stores two function values made inside it: a reader of
// secret through the scope chain and a writer that adds one to it. Each of
// the ways a built-in runs a script function (and the interpreter's own
// calls beside them) runs the callback, then the reader is called at once,
// from a script with a local of its own at the same slot, after structs are
// made, and the writer from a script with such a local: every one answers
// the captured locals (the call gave them back for the next call, so the
// reader spun on a chain that led to itself, read another call's locals or
// a struct, and the writer wrote a running script's local). Played through
// the runner's own start-up under the plain and the checked dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatched_cases.h"
#include "script_game.h"
#include "../support/error_sink.h"
#include "../support/manifest_text.h"

namespace kept_locals_game {

using script_game::Dispatch;

// Script indexes (the order of the manifest's list): @@script_ref@@ takes
// 100000 plus one.
enum ScriptIndex { kBlock, kMk, kRd, kWr, kOther, kVictim, kNest, kOuter, kMid, kThrower, kInit, kReset, kFirstCase };

std::string Ref(int script) { return "push.int32 " + std::to_string(100000 + script) + "\nconv.i.v\ncall.i @@script_ref@@ 1\n"; }
const std::string kReturnOne = "push.d 1\nconv.d.v\nret.v\n";
// f and w: the reader and the writer, capturing the running call's locals.
const std::string kMakeReaderAndWriter = Ref(kRd) + "pop.v.v global.f\n" + Ref(kWr) + "pop.v.v global.w\n";
const std::string kSecret42 = "push.d 42\nconv.d.v\npop.v.v local.#100000\n";
// global.a.NAME(arguments pushed before), its result dropped.
std::string Method(const std::string& object, const char* name, const std::string& arguments, int argc)
{
    const std::string self = "push.v global." + object + "\n";
    return arguments + self + self + "push.v member." + name + "\ncall.v " + std::to_string(argc) + "\npopz.v\n";
}
// global.a = [values...]
std::string ArrayOf(const std::vector<int>& values)
{
    std::string code;
    for (auto v = values.rbegin(); v != values.rend(); ++v) code += "push.d " + std::to_string(*v) + "\nconv.d.v\n";
    return code + "call.i @@NewArray@@ " + std::to_string(values.size()) + "\npop.v.v global.a\n";
}
// global.cb = the script as a function value.
std::string Callback(int script) { return Ref(script) + "pop.v.v global.cb\n"; }
const std::string kCb = "push.v global.cb\n";
std::string Text(const char* text) { return std::string("push.s \"") + text + "\"\nconv.s.v\n"; }
// global.o = {name: cb}
std::string HolderOf(const char* name) { return kCb + Text(name) + "call.i @@NewObject@@ 2\npop.v.v global.o\n"; }
// Object.defineProperty(global.o, "p", {kind: cb})
std::string Accessor(const char* kind)
{
    return "call.i @@NewObject@@ 0\npop.v.v global.o\n" + kCb + Text(kind) + "call.i @@NewObject@@ 2\n" + Text("p") +
           "push.v global.o\npush.v global_chain.Object\npush.v global_chain.Object\npush.v member.defineProperty\n"
           "call.v 3\npopz.v\n";
}

// The shared block: the callbacks and the scripts the uses call.
std::string Block()
{
    return "exit.i\n"
           // The callback: secret = 42, the reader and the writer made here.
           "k_mk_start:\n" + kSecret42 + kMakeReaderAndWriter + kReturnOne +
           "k_rd_start:\npush.v scope_chain.#100000\nret.v\n"
           "k_wr_start:\npush.v scope_chain.#100000\npush.d 1\nadd.d.v\npop.v.v scope_chain.#100000\n"
           "push.v scope_chain.#100000\nret.v\n"
           // Its own secret, then f().
           "k_other_start:\npush.d 999\nconv.d.v\npop.v.v local.#100000\ncall.i @@This@@ 0\npush.v global.f\ncall.v 0\n"
           "call.i string 1\nret.v\n"
           // Its own secret, w(), then "secret w()".
           "k_victim_start:\npush.d 999\nconv.d.v\npop.v.v local.#100000\ncall.i @@This@@ 0\npush.v global.w\ncall.v 0\n"
           "pop.v.v global.r\npush.v local.#100000\ncall.i string 1\n" + Text(" ") + "add.v.v\npush.v global.r\n"
           "call.i string 1\nadd.v.v\nret.v\n"
           // A callback running [1].forEach(k_mk).
           "k_nest_start:\n" + Ref(kMk) + "pop.v.v global.inner\npush.d 1\nconv.d.v\ncall.i @@NewArray@@ 1\n"
           "pop.v.v global.na\npush.v global.inner\n" + Method("na", "forEach", "", 1) + kReturnOne +
           // secret = 42 here, and k_mid (made here) run by forEach: the
           // reader and the writer reach this call's locals through k_mid's.
           "k_outer_start:\n" + kSecret42 + Ref(kMid) + "pop.v.v global.inner\npush.d 1\nconv.d.v\n"
           "call.i @@NewArray@@ 1\npop.v.v global.na\npush.v global.inner\n" + Method("na", "forEach", "", 1) + kReturnOne +
           "k_mid_start:\n" + kMakeReaderAndWriter + kReturnOne +
           // The callback that throws once it has made them.
           "k_thrower_start:\n" + kSecret42 + kMakeReaderAndWriter + Text("thrown") + "call.i @@throw@@ 1\npopz.v\n" +
           kReturnOne +
           "init_start:\npush.d 0\nconv.d.v\nret.v\n"
           "reset_start:\npush.d 0\nconv.d.v\npop.v.v global.f\npush.d 0\nconv.d.v\npop.v.v global.w\npush.d 0\nconv.d.v\n"
           "ret.v\n";
}

struct Form {
    const char* name;
    std::string code;  // runs the callback in global.cb (set here)
};

std::vector<Form> Forms()
{
    const auto each = [](const char* method) { return Callback(kMk) + ArrayOf({1}) + Method("a", method, kCb, 1); };
    const auto fold = [](const char* method) {
        return Callback(kMk) + ArrayOf({1}) + Method("a", method, "push.d 0\nconv.d.v\n" + kCb, 2);
    };
    return {
        {"forEach", each("forEach")},
        {"map", each("map")},
        {"filter", each("filter")},
        {"some", each("some")},
        {"every", each("every")},
        {"reduce", fold("reduce")},
        {"reduceRight", fold("reduceRight")},
        {"sort", Callback(kMk) + ArrayOf({2, 1}) + Method("a", "sort", kCb, 1)},
        // "a".replace("a", cb)
        {"replace", Callback(kMk) + kCb + Text("a") + Text("a") + Text("a") + "push.v member.replace\ncall.v 2\npopz.v\n"},
        {"getter", Callback(kMk) + Accessor("get") + "push.v global.o\npush.v member.p\npopz.v\n"},
        {"setter", Callback(kMk) + Accessor("set") + "push.d 1\nconv.d.v\npush.v global.o\npop.v.v member.p\n"},
        {"new", Callback(kMk) + kCb + "call.i @@new@@ 1\npopz.v\n"},
        {"call", Callback(kMk) + "call.i @@Null@@ 0\n" + kCb + kCb + "push.v member.call\ncall.v 1\npopz.v\n"},
        {"apply",
         Callback(kMk) + "call.i @@NewArray@@ 0\ncall.i @@Null@@ 0\n" + kCb + kCb + "push.v member.apply\ncall.v 2\npopz.v\n"},
        {"toString by string()", Callback(kMk) + HolderOf("toString") + "push.v global.o\ncall.i string 1\npopz.v\n"},
        // [{toLocaleString: cb}].toLocaleString(), {toString: cb}.toLocaleString()
        {"Array toLocaleString",
         Callback(kMk) + HolderOf("toLocaleString") + "push.v global.o\ncall.i @@NewArray@@ 1\npop.v.v global.a\n" +
             Method("a", "toLocaleString", "", 0)},
        {"Object toLocaleString", Callback(kMk) + HolderOf("toString") + Method("o", "toLocaleString", "", 0)},
        {"an overridden join", Callback(kMk) + ArrayOf({1}) + kCb + "push.v global.a\npop.v.v member.join\n" +
                                   Method("a", "toString", "", 0)},
        {"nested callbacks", Callback(kNest) + ArrayOf({1}) + Method("a", "forEach", kCb, 1)},
        {"a chain through a kept scope", Callback(kOuter) + ArrayOf({1}) + Method("a", "forEach", kCb, 1)},
        // try { [1].forEach(thrower) } catch {}
        {"a callback that throws",
         "push.i -1\nconv.i.v\npush.i CASE_caught\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + Callback(kThrower) +
             ArrayOf({1}) + Method("a", "forEach", kCb, 1) +
             "call.i @@try_unhook@@ 0\npopz.v\nb CASE_after\nCASE_caught:\ncall.i @@try_unhook@@ 0\npopz.v\n"
             "call.i @@finish_catch@@ 0\npopz.v\npopz.v\nCASE_after:\n"},
        // The interpreter's own calls: call.v, call.i and a bound function.
        {"call.v", Callback(kMk) + "call.i @@This@@ 0\n" + kCb + "call.v 0\npopz.v\n"},
        {"call.i", "call.i k_mk 0\npopz.v\n"},
        {"bind", Callback(kMk) + "call.i @@This@@ 0\ncall.i @@Null@@ 0\n" + kCb + kCb +
                     "push.v member.bind\ncall.v 1\ncall.v 0\npopz.v\n"},
    };
}

struct Use {
    const char* name;
    std::string code;
    const char* want;
};

const std::string kCallReader = "call.i @@This@@ 0\npush.v global.f\ncall.v 0\ncall.i string 1\n";

std::vector<Use> Uses()
{
    std::string structs;
    for (int i = 0; i < 6; ++i) structs += "call.i @@NewObject@@ 0\npopz.v\n";
    return {
        {"at once", kCallReader + "ret.v\n", "42"},
        {"from a script with its own locals", "call.i k_other 0\nret.v\n", "42"},
        {"after six structs", structs + kCallReader + "ret.v\n", "42"},
        // The victim's secret stays, the captured one is 43, as the reader says.
        {"a writer", "call.i k_victim 0\n" + Text(" ") + "add.v.v\n" + kCallReader + "add.v.v\nret.v\n", "999 43 43"},
    };
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

struct Cases {
    std::vector<std::string> labels, scripts, wants;
    std::string manifest;
};

// Each form and use a script of the block, after the helpers.
Cases Make()
{
    Cases cases;
    std::string block = Block();
    std::string entries, scripts;
    const char* const helpers[] = {"k_mk", "k_rd", "k_wr", "k_other", "k_victim", "k_nest", "k_outer", "k_mid", "k_thrower", "init", "reset"};
    // The callbacks have secret at local 0; k_mid and the reader and writer no local.
    const char* const locals[] = {"1", "0", "0", "1", "1", "0", "1", "0", "1", "0", "0"};
    for (size_t i = 0; i < std::size(helpers); ++i) {
        entries += ",\n{\"name\": \"" + std::string(helpers[i]) + "\", \"shares\": \"k_block\", \"at\": \"" + helpers[i] +
                   "_start\", \"locals\": " + locals[i] + "}";
        scripts += ", {\"name\": \"" + std::string(helpers[i]) + "\", \"code\": \"" + helpers[i] + "\"}";
    }
    int n = 0;
    for (const Form& form : Forms()) {
        for (const Use& use : Uses()) {
            const std::string name = "case_" + std::to_string(n++);
            block += name + "_start:\n" + Replace(form.code, "CASE", name) + use.code;
            entries += ",\n{\"name\": \"" + name + "\", \"shares\": \"k_block\", \"at\": \"" + name + "_start\", \"locals\": 0}";
            scripts += ", {\"name\": \"" + name + "\", \"code\": \"" + name + "\"}";
            cases.labels.push_back(std::string(form.name) + " / " + use.name);
            cases.scripts.push_back(name);
            cases.wants.push_back(use.want);
        }
    }
    cases.manifest = R"({"header": {"name": "kept_locals", "room_order": [0], "info_flags": ["object_runtime"]},
 "objects": [{"name": "host"}],
 "code": [{"name": "k_block", "text": ")" + ManifestText(block) + "\"}" + entries + R"(],
 "scripts": [{"name": "k_block", "code": "k_block"})" + scripts + R"(],
 "rooms": [{"name": "field", "width": 64, "height": 64, "instances": [{"object": "host", "x": 8, "y": 8}]}]})";
    return cases;
}

struct KeptLocalsGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override { harness::ResetAll(); }
};

TEST_F(KeptLocalsGame, EveryWayABuiltInRunsACallbackKeepsTheLocalsItsFunctionValuesCaptured)
{
    const Cases cases = Make();
    const std::vector<std::string> plain = script_game::PlayCases(Dispatch::kPlain, cases.manifest, "kept_locals_", cases.labels, cases.scripts);
    ASSERT_EQ(plain.size(), cases.labels.size() + 2) << ::testing::PrintToString(plain);
    EXPECT_EQ(plain, script_game::PlayCases(Dispatch::kStackChecks, cases.manifest, "kept_locals_", cases.labels, cases.scripts));
    EXPECT_EQ(plain[0], "init: 0");
    for (size_t i = 0; i < cases.labels.size(); ++i) EXPECT_EQ(plain[i + 1], cases.labels[i] + ": " + cases.wants[i]);
}

}  // namespace kept_locals_game
