// Locals objects given back for the next call with the object runtime on,
// attacked through byte code: a throw out of a recursion whose levels made
// texts and arrays, closures made in a loop, a sort comparator that keeps
// its locals and one that throws, and one member read meeting a getter and
// objects of other shapes. Each case then calls a script with its own
// locals and a probe of four unset locals: a given-back object that kept a
// value, or a captured one that was reused, shows in the answers. Played
// through the runner's own start-up under the plain and the checked
// dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatched_cases.h"
#include "script_game.h"
#include "../support/manifest_text.h"

namespace reused_locals_game {

using script_game::Dispatch;

// Script indexes (the manifest's order): @@script_ref@@ takes 100000 plus one.
enum ScriptIndex { kBlock, kRec, kProbe, kLoop, kReader, kCmp, kCmpThrow, kGetter, kGetX, kOther, kInit, kReset, kFirstCase };

std::string Ref(int script) { return "push.int32 " + std::to_string(100000 + script) + "\nconv.i.v\ncall.i @@script_ref@@ 1\n"; }
std::string Local(int i) { return "local.#" + std::to_string(100000 + i); }
std::string Chain(int i) { return "scope_chain.#" + std::to_string(100000 + i); }
std::string Text(const char* text) { return std::string("push.s \"") + text + "\"\nconv.s.v\n"; }
std::string Number(int n) { return "push.d " + std::to_string(n) + "\nconv.d.v\n"; }
// object.name(arguments pushed before), the object's code pushing it.
std::string Method(const std::string& object, const char* name, const std::string& arguments, int argc)
{
    return arguments + object + object + "push.v member." + name + "\ncall.v " + std::to_string(argc) + "\n";
}
// try { body } catch (e) {} with the thrown value in global.e.
std::string Try(const std::string& label, const std::string& body)
{
    return "push.i -1\nconv.i.v\npush.i " + label + "_caught\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_after\n" + label + "_caught:\ncall.i @@try_unhook@@ 0\npopz.v\n"
           "call.i @@finish_catch@@ 0\npopz.v\npop.v.v global.e\n" + label + "_after:\n";
}
const std::string kProbeAfter = "call.i k_other 0\npopz.v\n" + Text(" ") + "add.v.v\ncall.i k_probe 0\nadd.v.v\nret.v\n";
const std::string kUnset4 = "undefinedundefinedundefinedundefined";

std::string Block()
{
    std::string probe;
    for (int i = 0; i < 4; ++i) probe += "push.l " + Local(i) + "\ncall.i @@typeof@@ 1\n" + (i == 0 ? "" : "add.v.v\n");
    return "exit.i\n"
           // rec(n): a number, a text and an array in its locals; throws the text at 0.
           "k_rec_start:\npush.v argument.#0\npop.v.v " + Local(0) + "\n" + Text("t") + "push.v argument.#0\ncall.i string 1\n"
           "add.v.v\npop.v.v " + Local(1) + "\npush.v argument.#0\ncall.i @@NewArray@@ 1\npop.v.v " + Local(2) + "\n"
           "push.v argument.#0\npush.d 0\nset.eq.d.v\nbf k_rec_more\npush.v " + Local(1) + "\ncall.i @@throw@@ 1\npopz.v\n"
           "k_rec_more:\npush.v argument.#0\npush.d 1\nsub.d.v\ncall.i k_rec 1\nret.v\n"
           "k_probe_start:\n" + probe + "ret.v\n"
           // local0 from 0 to 3, a reader pushed to global.fs each round; local1 = 7.
           "k_loop_start:\n" + Number(0) + "pop.v.v " + Local(0) + "\n" + Number(7) + "pop.v.v " + Local(1) + "\n"
           "k_loop_top:\npush.v " + Local(0) + "\npush.d 3\nset.lt.d.v\nbf k_loop_done\n" +
           Method("push.v global.fs\n", "push", Ref(kReader), 1) + "popz.v\npush.v " + Local(0) + "\npush.d 1\nadd.d.v\n"
           "pop.v.v " + Local(0) + "\nb k_loop_top\nk_loop_done:\n" + Number(1) + "ret.v\n"
           // The reader: string(local0) + string(local1) of the captured call.
           "k_reader_start:\npush.v " + Chain(0) + "\ncall.i string 1\npush.v " + Chain(1) + "\ncall.i string 1\nadd.v.v\nret.v\n"
           // cmp(x, y): x and 5 in its locals, a reader in global.cr, x - y.
           "k_cmp_start:\npush.v argument.#0\npop.v.v " + Local(0) + "\n" + Number(5) + "pop.v.v " + Local(1) + "\n" + Ref(kReader) +
           "pop.v.v global.cr\npush.v argument.#0\npush.v argument.#1\nsub.v.v\nret.v\n"
           // The same, but its second call makes the reader and throws local1.
           "k_cmpthrow_start:\npush.v argument.#0\npop.v.v " + Local(0) + "\n" + Text("thrown") + "pop.v.v " + Local(1) + "\n"
           "push.v global.n\npush.d 1\nadd.d.v\npop.v.v global.n\npush.v global.n\npush.d 2\nset.eq.d.v\nbf k_cmpthrow_ok\n" +
           Ref(kReader) + "pop.v.v global.cr\npush.v " + Local(1) + "\ncall.i @@throw@@ 1\npopz.v\n"
           "k_cmpthrow_ok:\npush.v argument.#0\npush.v argument.#1\nsub.v.v\nret.v\n"
           // A getter counting its calls in global.g, with a local of its own.
           "k_getter_start:\npush.v global.g\npush.d 1\nadd.d.v\npop.v.v global.g\n" + Number(9) + "pop.v.v " + Local(0) + "\n" +
           Text("got") + "ret.v\n"
           // typeof(o.x) + ":" + string(o.x) + ",", one member instruction for every shape.
           "k_getx_start:\npush.v argument.#0\npush.v member.x\ncall.i @@typeof@@ 1\n" + Text(":") + "add.v.v\n"
           "push.v argument.#0\npush.v member.x\ncall.i string 1\nadd.v.v\n" + Text(",") + "add.v.v\nret.v\n"
           // Locals of its own, then the probe.
           "k_other_start:\n" + Number(111) + "pop.v.v " + Local(0) + "\n" + Text("zz") + "pop.v.v " + Local(1) + "\n" +
           Number(0) + "call.i @@NewArray@@ 1\npop.v.v " + Local(2) + "\ncall.i k_probe 0\npopz.v\n" + Number(0) + "ret.v\n"
           "init_start:\n" + Number(0) + "ret.v\n"
           "reset_start:\n" + Number(0) + "pop.v.v global.n\n" + Number(0) + "pop.v.v global.g\ncall.i @@NewArray@@ 0\n"
           "pop.v.v global.fs\n" + Number(0) + "ret.v\n";
}

struct Case {
    const char* name;
    std::string code;
    std::string want;
};

std::vector<Case> Cases()
{
    std::string readers;
    for (int i = 0; i < 3; ++i)
        readers += "call.i @@This@@ 0\npush.v global.fs\n" + Number(i) + "push.v element.#0\ncall.v 0\n" + (i == 0 ? "" : "add.v.v\n");
    std::string shapes = "call.i @@NewObject@@ 0\npop.v.v global.o\n" + Ref(kGetter) + Text("get") + "call.i @@NewObject@@ 2\n" +
                         Text("x") + "push.v global.o\npush.v global_chain.Object\npush.v global_chain.Object\n"
                         "push.v member.defineProperty\ncall.v 3\npopz.v\n";
    const std::string objects[] = {"push.v global.o\n", Number(5) + Text("x") + "call.i @@NewObject@@ 2\n",
                                   Number(6) + Text("x") + Number(1) + Text("y") + "call.i @@NewObject@@ 4\n",
                                   Number(1) + "call.i @@NewArray@@ 1\n", Number(3), Text("str"), "push.v global.o\n"};
    for (size_t i = 0; i < std::size(objects); ++i) shapes += objects[i] + "call.i k_getx 1\n" + (i == 0 ? "" : "add.v.v\n");
    shapes += Text(" ") + "add.v.v\npush.v global.g\ncall.i string 1\nadd.v.v\n";
    return {
        {"a throw out of a recursion", Try("CASE", Number(4) + "call.i k_rec 1\npopz.v\n") + "push.v global.e\n" + kProbeAfter,
         "t0 " + kUnset4},
        {"readers made in a loop", "call.i k_loop 0\npopz.v\ncall.i k_other 0\npopz.v\n" + readers + kProbeAfter, "373737 " + kUnset4},
        {"a sort comparator", Number(2) + Number(1) + Number(3) + "call.i @@NewArray@@ 3\npop.v.v global.a\n" +
                                  Method("push.v global.a\n", "sort", Ref(kCmp), 1) + "popz.v\ncall.i k_other 0\npopz.v\n"
                                  "call.i @@This@@ 0\npush.v global.cr\ncall.v 0\n" + Text(" ") + "add.v.v\npush.v global.a\n"
                                  "call.i string 1\nadd.v.v\n" + kProbeAfter,
         "25 1,2,3 " + kUnset4},
        {"a sort comparator that throws", Number(2) + Number(1) + Number(3) + Number(0) + "call.i @@NewArray@@ 4\npop.v.v global.a\n" +
                                              Try("CASE", Method("push.v global.a\n", "sort", Ref(kCmpThrow), 1) + "popz.v\n") +
                                              "call.i k_other 0\npopz.v\ncall.i @@This@@ 0\npush.v global.cr\ncall.v 0\n" +
                                              Text(" ") + "add.v.v\npush.v global.e\nadd.v.v\n" + kProbeAfter,
         "1thrown thrown " + kUnset4},
        {"one member read over a getter and other shapes", shapes + kProbeAfter,
         "string:got,number:5,number:6,undefined:undefined,undefined:undefined,undefined:undefined,string:got, 4 " + kUnset4},
    };
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

struct KeptLocalsReuseGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override { harness::ResetAll(); }
};

TEST_F(KeptLocalsReuseGame, GivenBackLocalsComeBackEmptyAndCapturedOnesAreNeverReused)
{
    std::string block = Block();
    std::string entries, scripts;
    const char* const helpers[] = {"k_rec", "k_probe", "k_loop", "k_reader", "k_cmp", "k_cmpthrow", "k_getter", "k_getx", "k_other", "init", "reset"};
    const char* const locals[] = {"3", "4", "2", "0", "2", "2", "1", "0", "3", "0", "0"};
    for (size_t i = 0; i < std::size(helpers); ++i) {
        entries += ",\n{\"name\": \"" + std::string(helpers[i]) + "\", \"shares\": \"k_block\", \"at\": \"" + helpers[i] +
                   "_start\", \"locals\": " + locals[i] + "}";
        scripts += ", {\"name\": \"" + std::string(helpers[i]) + "\", \"code\": \"" + helpers[i] + "\"}";
    }
    std::vector<std::string> labels, names, wants;
    int n = 0;
    for (const Case& c : Cases()) {
        const std::string name = "case_" + std::to_string(n++);
        block += name + "_start:\n" + Replace(c.code, "CASE", name);
        entries += ",\n{\"name\": \"" + name + "\", \"shares\": \"k_block\", \"at\": \"" + name + "_start\", \"locals\": 0}";
        scripts += ", {\"name\": \"" + name + "\", \"code\": \"" + name + "\"}";
        labels.push_back(c.name);
        names.push_back(name);
        wants.push_back(c.want);
    }
    const std::string manifest = R"({"header": {"name": "reused_locals", "room_order": [0], "info_flags": ["object_runtime"]},
 "objects": [{"name": "host"}],
 "code": [{"name": "k_block", "text": ")" + ManifestText(block) + "\"}" + entries + R"(],
 "scripts": [{"name": "k_block", "code": "k_block"})" + scripts + R"(],
 "rooms": [{"name": "field", "width": 64, "height": 64, "instances": [{"object": "host", "x": 8, "y": 8}]}]})";
    const std::vector<std::string> plain = script_game::PlayCases(Dispatch::kPlain, manifest, "reused_locals_", labels, names);
    ASSERT_EQ(plain.size(), labels.size() + 2) << ::testing::PrintToString(plain);
    EXPECT_EQ(plain, script_game::PlayCases(Dispatch::kStackChecks, manifest, "reused_locals_", labels, names));
    EXPECT_EQ(plain[0], "init: 0");
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(plain[i + 1], labels[i] + ": " + wants[i]);
}

}  // namespace reused_locals_game
