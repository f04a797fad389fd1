// A game's code over variables of an instance the stack names (an id, self
// and other by -1 and -2, an object's instances, all, noone, global, a
// destroyed instance) and over elements of self's, other's, the global
// object's and such an instance's arrays: every kind of value read and
// written, built-ins read and set, arrays grown, shared, read outside their
// count, across a row and at negative indexes. Played through the runner's
// own start-up under the plain dispatch (its fast forms), the checked one
// and the budgeted one: the same answers, error texts and saved game, and
// what reasoning says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_harness.h"
#include "runner/instances/event_type.h"
#include "runner/instances/object.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "../support/manifest_text.h"
#include "dispatched_cases.h"
#include "script_game.h"

namespace scope_forms_game {

// Objects: host 0 (the scripts' self and other), box 1 (two instances),
// solo 2 (one), empty 3 (none), spare 4 (made by "init").
const char* const kObjects = R"({"name": "host"}, {"name": "box"}, {"name": "solo"}, {"name": "empty"}, {"name": "spare"})";
const char* const kInstances = R"({"object": "host", "x": 8, "y": 8}, {"object": "box", "x": 20, "y": 8},
  {"object": "box", "x": 30, "y": 8}, {"object": "solo", "x": 40, "y": 8})";

// global.t: a spare at (50, 8); global.gone: one at (60, 8), destroyed.
constexpr const char* kInit = R"(push.d 4
conv.d.v
push.d 8
conv.d.v
push.d 50
conv.d.v
call.i instance_create 3
pop.v.v global.t
push.d 4
conv.d.v
push.d 8
conv.d.v
push.d 60
conv.d.v
call.i instance_create 3
pop.v.v global.gone
push.v global.gone
conv.v.i
pushenv g1e
g1b:
push.d 3
conv.d.v
pop.v.v self.acc
g1e:
popenv g1b
push.v global.gone
call.i instance_destroy 1
popz.v
push.d 0
conv.d.v
ret.v
)";

// Before each case: acc is 1 for the host, 2 for t, x for the boxes and
// solo, 5 for global; t at (50, 8) standing still, image 0.
constexpr const char* kReset = R"(push.d 1
conv.d.v
pop.v.v self.acc
push.d 5
conv.d.v
pop.v.v global.acc
push.i 1
pushenv b1e
b1b:
push.v self.x
pop.v.v self.acc
b1e:
popenv b1b
push.i 2
pushenv b2e
b2b:
push.v self.x
pop.v.v self.acc
b2e:
popenv b2b
push.v global.t
conv.v.i
pushenv b3e
b3b:
push.d 2
conv.d.v
pop.v.v self.acc
push.d 50
conv.d.v
pop.v.v self.x
push.d 8
conv.d.v
pop.v.v self.y
push.d 0
conv.d.v
pop.v.v self.speed
push.d 0
conv.d.v
pop.v.v self.direction
push.d 0
conv.d.v
pop.v.v self.image_index
b3e:
popenv b3b
push.d 0
conv.d.v
ret.v
)";

const std::string kT = "push.v global.t\nconv.v.i\n";
std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
const std::string kStore = "pop.v.v local.r\n";
// local.r = local.r + the value on top.
const std::string kAddToR = "push.v local.r\nadd.v.v\npop.v.v local.r\n";

// with (t) { body }, labels named by `tag`.
std::string WithT(const std::string& tag, const std::string& body)
{
    return kT + "pushenv " + tag + "e\n" + tag + "b:\n" + body + tag + "e:\npopenv " + tag + "b\n";
}
std::string WithObject(const std::string& target, const std::string& tag, const std::string& body)
{
    return "push.i " + target + "\npushenv " + tag + "e\n" + tag + "b:\n" + body + tag + "e:\npopenv " + tag + "b\n";
}

// A case's code leaves its answer in local.r, over a text the whole run
// keeps under it (a stack left a word off would misread it): the script
// answers "<" + string(r) + " " + typeof(r). A case that fails stops there.
std::string Wrap(const std::string& body)
{
    return "push.s \"<\"\nconv.s.v\n" + body +
           "push.v local.r\ncall.i string 1\nadd.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\npush.v local.r\ncall.i typeof 1\nadd.v.v\nret.v\n";
}

struct Case {
    std::string name, code, want;
};

// Variables of an instance the stack names, and its built-ins.
std::vector<Case> ScopeCases()
{
    const std::string acc = "push.v *self.acc\n", put = "pop.v.v *self.acc\n";
    const std::string gone = "push.v global.gone\nconv.v.i\n";
    return {
        {"an id read", kT + acc + kStore, "<2 number"},
        {"an id written", Real(7) + kT + put + kT + acc + Real(10) + "mul.v.v\npush.v self.acc\nadd.v.v\n" + kStore, "<71 number"},
        {"self read by -1", "push.i -1\n" + acc + kStore, "<1 number"},
        {"self written by -1", Real(8) + "push.i -1\n" + put + "push.v self.acc\n" + kStore, "<8 number"},
        // Inside with (t): -2 is the host, -1 is t.
        {"other and self read by -2 and -1 in a with",
         WithT("w", "push.i -2\n" + acc + Real(10) + "mul.v.v\npush.i -1\n" + acc + "add.v.v\n" + kStore), "<12 number"},
        {"other written by -2 in a with",
         WithT("w", Real(9) + "push.i -2\n" + put) + "push.v self.acc\n" + Real(10) + "mul.v.v\n" + kT + acc + "add.v.v\n" + kStore,
         "<92 number"},
        {"a destroyed instance read", gone + acc + kStore,
         "kind 5 | Unable to find any instance for object index '100006' name '<unknown_object>'"},
        {"a destroyed instance written", Real(1) + gone + put + "push.d 0\nconv.d.v\n" + kStore,
         "kind 5 | Unable to find any instance for object index '100006' | Pop :: Execution Error - Variable set failed acc - read "
         "only variable?"},
        {"an id of no instance read", "push.int32 150000\n" + acc + kStore,
         "kind 5 | Unable to find any instance for object index '150000' name '<unknown_object>'"},
        {"an object of one instance read", "push.i 2\n" + acc + kStore, "<40 number"},
        {"an object of one instance written", Real(41) + "push.i 2\n" + put + "push.i 2\n" + acc + kStore, "<41 number"},
        {"an object of two instances read", "push.i 1\n" + acc + kStore, "<20 number"},
        // Both boxes, not the host: 11 + 11 + 100.
        {"an object of two instances written",
         Real(11) + "push.i 1\n" + put + "push.v self.acc\n" + Real(100) + "mul.v.v\n" + kStore +
             WithObject("1", "w", "push.v self.acc\n" + kAddToR),
         "<122 number"},
        {"an object of no instance read", "push.i 3\n" + acc + kStore,
         "kind 5 | Unable to find any instance for object index '3' name 'empty'"},
        {"an object of no instance written", Real(1) + "push.i 3\n" + put + "push.d 0\nconv.d.v\n" + kStore,
         "kind 5 | Unable to find any instance for object index '3' name 'empty' | Pop :: Execution Error - Variable set failed "
         "<unknown variable> - read only variable?"},
        {"noone read", "push.i -4\n" + acc + kStore, "kind 5 | Unable to find any instance for object index '-4' name '<unknown_object>'"},
        {"noone written", Real(1) + "push.i -4\n" + put + "push.d 0\nconv.d.v\n" + kStore,
         "kind 5 | Pop :: Execution Error - Variable references invalid object (-4).<unknown variable>"},
        {"all read", "push.i -3\n" + acc + kStore, "<1 number"},
        // host, two boxes, solo and t: the destroyed one is not among them.
        {"all written",
         Real(12) + "push.i -3\n" + put + "push.d 0\nconv.d.v\n" + kStore + WithObject("-3", "w", "push.v self.acc\n" + kAddToR),
         "<60 number"},
        {"global read by -5", "push.i -5\npush.v *global.acc\n" + kStore, "<5 number"},
        {"global written by -5",
         Real(6) + "push.i -5\npop.v.v *global.acc\npush.v global.acc\n" + Real(10) + "mul.v.v\npush.v self.acc\nadd.v.v\n" + kStore,
         "<61 number"},
        {"an unset variable read through an id", kT + "push.v *self.never\n" + kStore,
         "kind 5 | Variable spare.never(100001, -2147483648) not set before reading it."},
        {"an unset variable read through -1", "push.i -1\npush.v *self.never\n" + kStore,
         "kind 5 | Variable host.never(100001, -2147483648) not set before reading it."},
        // x + 1000 image_index + 10^5 (id - t): 50 + 3000.
        {"an id's x, image_index and id read",
         WithT("w", Real(3) + "pop.v.v self.image_index\n") + kT + "push.v *self.x\n" + kT + "push.v *self.image_index\n" + Real(1000) +
             "mul.v.v\nadd.v.v\n" + kT + "push.v *self.id\npush.v global.t\nsub.v.v\n" + Real(100000) + "mul.v.v\nadd.v.v\n" + kStore,
         "<3050 number"},
        {"self's and other's x read by -1 and -2 in a with",
         WithT("w", "push.i -1\npush.v *self.x\n" + Real(100) + "mul.v.v\npush.i -2\npush.v *self.x\nadd.v.v\n" + kStore), "<5008 number"},
        // 100 x + y: y as it was.
        {"an id's x written", Real(33) + kT + "pop.v.v *self.x\n" + kT + "push.v *self.x\n" + Real(100) + "mul.v.v\n" + kT +
                                  "push.v *self.y\nadd.v.v\n" + kStore,
         "<3308 number"},
        // Its speed 2 turned to 90 degrees: up the room.
        {"an id's direction written",
         WithT("w", Real(2) + "pop.v.v self.speed\n") + Real(90) + kT + "pop.v.v *self.direction\n" + kT + "push.v *self.vspeed\n" +
             Real(10) + "mul.v.v\n" + kT + "push.v *self.hspeed\ncall.i round 1\nadd.v.v\n" + kT + "push.v *self.direction\n" +
             Real(1000) + "mul.v.v\nadd.v.v\n" + kStore,
         "<89980 number"},
        {"a read-only built-in written through an id", Real(5) + kT + "pop.v.v *self.id\npush.d 0\nconv.d.v\n" + kStore,
         "kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?"},
        // A text's x is 0.
        {"a text written to an id's x", "push.s \"a\"\nconv.s.v\n" + kT + "pop.v.v *self.x\n" + kT + "push.v *self.x\n" + kStore,
         "<0 number"},
        // with (t) entered three times by one pushenv: t's acc 2 and ten
        // times the host's 1 (other) each turn.
        {"a with over an id entered again",
         Real(0) + kStore + Real(3) + "pop.v.v local.n\nwl:\n" +
             WithT("w", "push.v self.acc\n" + kAddToR + "push.v other.acc\n" + Real(10) + "mul.v.v\n" + kAddToR) +
             "push.v local.n\n" + Real(1) + "sub.v.v\npop.v.v local.n\npush.v local.n\n" + Real(0) + "set.gt.v.v\nbt wl\n",
         "<36 number"},
        // Nothing to enter: the body never runs.
        {"a with over a destroyed instance's id", Real(7) + kStore + gone + "pushenv ge\ngb:\n" + Real(1) + kStore + "ge:\npopenv gb\n",
         "<7 number"},
        {"a with over an id of no instance", Real(7) + kStore + "push.int32 150000\npushenv ne\nnb:\n" + Real(1) + kStore + "ne:\npopenv nb\n",
         "<7 number"},
        {"a with over a deactivated instance's id",
         "push.i 2\npush.v *self.id\npop.v.v local.s\n" + Real(2) + "call.i instance_deactivate_object 1\npopz.v\n" + Real(7) + kStore +
             "push.v local.s\nconv.v.i\npushenv de\ndb:\n" + Real(1) + kStore + "de:\npopenv db\n" + Real(2) +
             "call.i instance_activate_object 1\npopz.v\n",
         "<7 number"},
    };
}

// A value of each kind, pushed.
struct Value {
    const char* kind;
    const char* code;
};
const Value kValues[] = {
    {"Real", "push.d 2.5\nconv.d.v\n"},
    {"text", "push.s \"new\"\nconv.s.v\n"},
    {"int64", "push.int64 1234567890123\nconv.l.v\n"},
    {"bool", "push.bool 1\nconv.b.v\n"},
    {"undefined", "push.v builtin.undefined\n"},
    {"array", "push.d 7\nconv.d.v\npush.d 2\nconv.d.v\ncall.i array_create 2\n"},
};

// How a form reaches a variable: code around the case, the read and write
// of the whole variable, and of an element (the index pushed by `index`).
struct Form {
    const char* name;
    std::string enter, leave;
    std::string scope;   // pushed before the reference; empty: in the word
    std::string prefix;  // the reference's scope text
    // How reports name e (to its id) and the owner of `never`.
    const char* e = "";
    const char* never = "";
};

const std::vector<Form>& WholeForms()
{
    static const std::vector<Form> forms = {
        {"t.", "", "", kT, "*self."},
        {"-1.", "", "", "push.i -1\n", "*self."},
        {"-2.", kT + "pushenv fe\nfb:\n", "fe:\npopenv fb\n", "push.i -2\n", "*self."},
    };
    return forms;
}
const std::vector<Form>& ElementForms()
{
    static const std::vector<Form> forms = {
        {"self.", "", "", "", "self.", "-1.e(100003", "host.never(100001"},
        {"other.", kT + "pushenv fe\nfb:\n", "fe:\npopenv fb\n", "", "other.", "-2.<unknown variable>(100003",
         "host.<unknown variable>(100001"},
        {"global.", "", "", "", "global.", "-5.e(100004", "global.never(100005"},
        {"t.", "", "", kT, "*self.", "100005.e(100003", "spare.never(100001"},
    };
    return forms;
}

std::string Read(const Form& f, const char* var) { return f.scope + "push.v " + f.prefix + var + "\n"; }
std::string Write(const Form& f, const char* var) { return f.scope + "pop.v.v " + f.prefix + var + "\n"; }
std::string ReadAt(const Form& f, const char* var, const std::string& index)
{
    return f.scope + index + "push.v " + f.prefix + var + "[]\n";
}
std::string WriteAt(const Form& f, const char* var, const std::string& index)
{
    return f.scope + index + "pop.v.v " + f.prefix + var + "[]\n";
}
std::string At(int i) { return "push.i " + std::to_string(i) + "\n"; }
const std::string kPutR = "pop.v.v local.r[]\n";

// Each kind written over a text and read back, then a Real written over it
// and read back: r = [what was read, the Real].
std::vector<Case> KindCases()
{
    // Arrays as string() writes them.
    const char* const wants[] = {"2.50", "new", "1234567890123", "1", "undefined", "{ { 7,7 },  }"};
    std::vector<Case> cases;
    for (const Form& f : WholeForms()) {
        for (size_t k = 0; k < std::size(kValues); ++k) {
            const Value& v = kValues[k];
            const std::string body = "push.s \"old\"\nconv.s.v\n" + Write(f, "acc") + v.code + Write(f, "acc") + Read(f, "acc") + At(0) +
                                     kPutR + Real(4) + Write(f, "acc") + Read(f, "acc") + At(1) + kPutR;
            cases.push_back(
                {std::string(f.name) + "acc as " + v.kind, f.enter + body + f.leave, std::string("<{ { ") + wants[k] + ",4 },  } array"});
        }
    }
    for (const Form& f : ElementForms()) {
        for (size_t k = 0; k < std::size(kValues); ++k) {
            const Value& v = kValues[k];
            // a = ["old0", "old1"], then a[1] = the value.
            const std::string body = Real(0) + Write(f, "a") + "push.s \"old0\"\nconv.s.v\n" + WriteAt(f, "a", At(0)) +
                                     "push.s \"old1\"\nconv.s.v\n" + WriteAt(f, "a", At(1)) + v.code + WriteAt(f, "a", At(1)) +
                                     ReadAt(f, "a", At(1)) + At(0) + kPutR + Real(4) + WriteAt(f, "a", At(1)) + ReadAt(f, "a", At(1)) +
                                     At(1) + kPutR + Read(f, "a") + At(2) + kPutR;
            cases.push_back({std::string(f.name) + "a[1] as " + v.kind, f.enter + body + f.leave,
                             std::string("<{ { ") + wants[k] + ",4,{ { old0,4 },  } },  } array"});
        }
    }
    return cases;
}

// Elements of each form at their edges.
std::vector<Case> ElementCases()
{
    std::vector<Case> cases;
    for (const Form& f : ElementForms()) {
        const std::string n = f.name;
        const auto made = [&](int count) { return Real(count) + "call.i array_create 1\n" + Write(f, "e"); };
        const std::string i = "push.v local.i\nconv.v.i\n";
        // e[i] = 2 i for i below 10, in order; r = the sum read back + 1000 length.
        // i += 1, then i < 10 on the stack.
        const std::string next = "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\npush.v local.i\npush.int32 10\nset.lt.i.v\n";
        const std::string fill = made(0) + Real(0) + "pop.v.v local.i\nfill:\npush.v local.i\n" + Real(2) + "mul.v.v\n" +
                                 WriteAt(f, "e", i) + next + "bt fill\n" + Read(f, "e") + "call.i array_length_1d 1\n" + Real(1000) +
                                 "mul.v.v\n" + kStore + Real(0) + "pop.v.v local.i\nsum:\n" + ReadAt(f, "e", i) + kAddToR + next +
                                 "bt sum\n";
        // e = [1, 2, 3]; f = e.
        const std::string shared = made(3) + Real(1) + WriteAt(f, "e", At(0)) + Real(2) + WriteAt(f, "e", At(1)) + Real(3) +
                                   WriteAt(f, "e", At(2)) + Read(f, "e") + Write(f, "f");
        const std::string pair = Read(f, "e") + At(0) + kPutR + Read(f, "f") + At(1) + kPutR;
        const std::string row = "push.int32 32001\n";
        const std::string range = "kind 5 | Push :: Execution Error - Variable Index ";
        const std::string notArray = "trying to index a variable which is not an array";
        const Case mine[] = {
            {n + "e filled in order", fill, "<10090 number"},
            {n + "e read at its count", made(3) + ReadAt(f, "e", At(3)) + kStore, range + "[0,3] out of range [1,3] - " + f.e + ",3)"},
            {n + "e written past its count", made(3) + Real(1) + WriteAt(f, "e", At(5)) + Read(f, "e") + kStore,
             "<{ { 0,0,0,0,0,1 },  } array"},
            // r = [e[32001], e[32000], height, length of row 0].
            {n + "e written across a row",
             made(2) + Real(5) + WriteAt(f, "e", row) + ReadAt(f, "e", row) + At(0) + kPutR + ReadAt(f, "e", "push.int32 32000\n") + At(1) +
                 kPutR + Read(f, "e") + "call.i array_height_2d 1\n" + At(2) + kPutR + Read(f, "e") + "call.i array_length_1d 1\n" +
                 At(3) + kPutR,
             "<{ { 5,0,2,2 },  } array"},
            {n + "e read in a row past its rows", made(2) + ReadAt(f, "e", "push.int32 32000\n") + kStore,
             range + "[1,0] out of range [1,-1] - " + f.e + ",32000)"},
            {n + "e read at -1", made(3) + ReadAt(f, "e", At(-1)) + kStore, range + "[0,-1] out of range [1,3] - " + f.e + ",-1)"},
            // A variable's element written at -1 is left as it was (a local's reports it).
            {n + "e written at -1", made(3) + Real(1) + WriteAt(f, "e", At(-1)) + Read(f, "e") + kStore, "<{ { 0,0,0 },  } array"},
            {n + "e read when it holds a Real", Real(6) + Write(f, "e") + ReadAt(f, "e", At(0)) + kStore, "<6 number | " + notArray},
            {n + "e written when it holds a Real", Real(6) + Write(f, "e") + Real(1) + WriteAt(f, "e", At(2)) + Read(f, "e") + kStore,
             "<{ { 0,0,1 },  } array"},
            {n + "never read at 0", ReadAt(f, "never", At(0)) + kStore,
             "kind 5 | " + notArray + " | Variable " + f.never + ", 0) not set before reading it."},
            {n + "fresh, never set, written at 1", Real(4) + WriteAt(f, "fresh", At(1)) + Read(f, "fresh") + kStore,
             "<{ { 0,4 },  } array"},
            // The copy writes, then the owner: each keeps its own.
            {n + "a shared array written by the copy, then the owner",
             shared + Real(9) + WriteAt(f, "f", At(0)) + Real(7) + WriteAt(f, "e", At(1)) + pair,
             "<{ { { { 1,7,3 },  },{ { 9,2,3 },  } },  } array"},
            {n + "a shared array written by the owner, then the copy",
             shared + Real(7) + WriteAt(f, "e", At(1)) + Real(9) + WriteAt(f, "f", At(0)) + pair,
             "<{ { { { 1,7,3 },  },{ { 9,2,3 },  } },  } array"},
            // An array made by a call, then one local x holds, stored in
            // elements; x and c, a copy of an element, changed after: r =
            // [e, x, c]. The call's result gives up its claim as it takes
            // the arguments' place, so x, its first holder, owns its array
            // and writes it in place (e[1] sees it); c writes a copy.
            {n + "arrays stored in elements",
             made(2) + Real(7) + Real(2) + "call.i array_create 2\n" + WriteAt(f, "e", At(0)) + Real(8) + Real(2) +
                 "call.i array_create 2\npop.v.v local.x\npush.v local.x\n" + WriteAt(f, "e", At(1)) + Real(9) + At(0) +
                 "pop.v.v local.x[]\n" + ReadAt(f, "e", At(0)) + "pop.v.v local.c\n" + Real(6) + At(1) + "pop.v.v local.c[]\n" +
                 Read(f, "e") + At(0) + kPutR + "push.v local.x\n" + At(1) + kPutR + "push.v local.c\n" + At(2) + kPutR,
             "<{ { { { { { 7,7 },  },{ { 9,8 },  } },  },{ { 9,8 },  },{ { 7,6 },  } },  } array"},
            // x's array held by the stack alone when e[0] takes it; then d,
            // a copy of e, and c, of e[0], changed: r = [e, d, c].
            {n + "an array no variable owns stored in an element",
             made(2) + Real(5) + Real(2) + "call.i array_create 2\npop.v.v local.x\npush.v local.x\n" + Real(0) + "pop.v.v local.x\n" +
                 WriteAt(f, "e", At(0)) + Read(f, "e") + "pop.v.v local.d\n" + Real(3) + At(1) + "pop.v.v local.d[]\n" +
                 ReadAt(f, "e", At(0)) + "pop.v.v local.c\n" + Real(6) + At(1) + "pop.v.v local.c[]\n" +
                 Read(f, "e") + At(0) + kPutR + "push.v local.d\n" + At(1) + kPutR + "push.v local.c\n" + At(2) + kPutR,
             "<{ { { { { { 5,5 },  },0 },  },{ { { { 5,5 },  },3 },  },{ { 5,6 },  } },  } array"},
            // e[0] = "x", then "yy", then e[0] + "z"; e[1] = 3, then "w"; r = e.
            {n + "texts in elements replaced",
             made(2) + "push.s \"x\"\nconv.s.v\n" + WriteAt(f, "e", At(0)) + "push.s \"yy\"\nconv.s.v\n" + WriteAt(f, "e", At(0)) +
                 ReadAt(f, "e", At(0)) + "push.s \"z\"\nconv.s.v\nadd.v.v\n" + WriteAt(f, "e", At(0)) + Real(3) + WriteAt(f, "e", At(1)) +
                 "push.s \"w\"\nconv.s.v\n" + WriteAt(f, "e", At(1)) + Read(f, "e") + kStore,
             "<{ { yyz,w },  } array"},
        };
        for (const Case& c : mine) cases.push_back({c.name, f.enter + c.code + f.leave, c.want});
    }
    return cases;
}

std::vector<Case> AllCases()
{
    std::vector<Case> all = ScopeCases();
    for (std::vector<Case> more : {KindCases(), ElementCases()}) all.insert(all.end(), more.begin(), more.end());
    return all;
}

std::string ScriptName(size_t i) { return "case" + std::to_string(i); }

std::string Manifest(const std::vector<Case>& cases)
{
    std::vector<std::string> names, texts;
    std::vector<script_game::Script> scripts = {{"init", kInit}, {"reset", kReset}};
    for (size_t i = 0; i < cases.size(); ++i) {
        names.push_back(ScriptName(i));
        texts.push_back(Wrap(cases[i].code));
    }
    for (size_t i = 0; i < cases.size(); ++i) scripts.push_back({names[i].c_str(), texts[i].c_str()});
    return script_game::Manifest("scope_forms", scripts.data(), scripts.size(), kObjects, kInstances);
}

std::vector<std::string> g_reports;

using script_game::Dispatch;

// Each case's answer after the reset, then the saved game.
std::vector<std::string> Play(Dispatch dispatch, const std::vector<Case>& cases)
{
    std::vector<std::string> labels, scripts;
    for (size_t i = 0; i < cases.size(); ++i) {
        labels.push_back(cases[i].name);
        scripts.push_back(ScriptName(i));
    }
    return script_game::PlayCases(dispatch, Manifest(cases), "scope_forms_game_", labels, scripts);
}

struct ScopeFormsGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
        harness::ResetAll();
    }
};

TEST_F(ScopeFormsGame, EveryDispatchReadsAndWritesWhatTheStackNamesAlike)
{
    error_sink::AllowFatal reports(error_sink::Pattern{"."});
    const std::vector<Case> cases = AllCases();
    const std::vector<std::string> plain = Play(Dispatch::kPlain, cases);
    const std::vector<std::string> checked = Play(Dispatch::kStackChecks, cases);
    const std::vector<std::string> budget = Play(Dispatch::kBudget, cases);
    ASSERT_EQ(plain.size(), cases.size() + 2) << ::testing::PrintToString(plain);
    for (size_t i = 0; i + 1 < plain.size(); ++i) {
        EXPECT_EQ(plain[i], checked[i]) << "checked";
        EXPECT_EQ(plain[i], budget[i]) << "budgeted";
    }
    // The saved games (every variable), too long to print.
    EXPECT_TRUE(plain.back() == checked.back()) << "the checked dispatch saves another game";
    EXPECT_TRUE(plain.back() == budget.back()) << "the budgeted dispatch saves another game";
    EXPECT_EQ(plain[0], "init: 0");
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(plain[i + 1], cases[i].name + ": " + cases[i].want);
}

// The object runtime's game: the global object's element cases that
// answer, each a user event of the host (the runtime would run a script's
// code at the start). Its globals are read through the plain path.
std::vector<Case> RuntimeCases()
{
    std::vector<Case> cases;
    for (const Case& c : ElementCases())
        if (c.name.rfind("global.", 0) == 0 && c.want.rfind("kind 5", 0) != 0 && cases.size() < 16) cases.push_back(c);
    return cases;
}

std::string RuntimeManifest(const std::vector<Case>& cases)
{
    std::string code, events;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string name = ScriptName(i);
        code += std::string(i == 0 ? "" : ",\n") + "{\"name\": \"" + name + "\", \"text\": \"" + ManifestText(Wrap(cases[i].code)) +
                "\"}";
        events += std::string(i == 0 ? "" : ", ") + "{\"type\": \"other\", \"number\": " + std::to_string(10 + i) +
                  ", \"code\": \"" + name + "\"}";
    }
    return R"({"header": {"name": "scope_forms_runtime", "room_order": [0], "info_flags": ["object_runtime"]},
 "objects": [{"name": "host", "events": [)" + events + R"(]}],
 "code": [)" + code + R"(],
 "rooms": [{"name": "field", "width": 64, "height": 64, "instances": [{"object": "host", "x": 8, "y": 8}]}]})";
}

// Each case's answer, run as the host's user event.
std::vector<std::string> PlayRuntime(Dispatch dispatch, const std::vector<Case>& cases)
{
    std::vector<std::string> said;
    harness::ResetAll();
    if (!StartHeadlessGame(RuntimeManifest(cases), "scope_forms_runtime_")) return {"the game did not start"};
    error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
    VM_SetStackChecks(dispatch == Dispatch::kStackChecks);
    const auto& others = Object_Get(0)->events[EVENT_OTHER];
    for (size_t i = 0; i < cases.size(); ++i) {
        CEvent* event = int32_t(10 + i) < others.count ? others.events[10 + i] : nullptr;
        if (event == nullptr || event->code == nullptr) {
            said.push_back("no event");
            continue;
        }
        g_reports.clear();
        RValue result = RValue_MakeUndefined();
        if (dispatch == Dispatch::kBudget) VM_SetInstructionBudget(VM_WATCH_INSTRUCTION_BUDGET);
        Code_Execute(script_game::Host(), script_game::Host(), event->code, &result, 0);
        if (dispatch == Dispatch::kBudget) VM_SetInstructionBudget(0);
        std::string answer = result.Kind() == VALUE_STRING ? RValue_GetStringText(&result) : "kind " + std::to_string(result.Kind());
        RValue_Free(&result);
        for (const std::string& report : g_reports) answer += " | " + report;
        said.push_back(cases[i].name + ": " + answer);
    }
    VM_SetStackChecks(false);
    error_sink::Install();
    EndHeadlessGame();
    return said;
}

TEST_F(ScopeFormsGame, TheObjectRuntimesGlobalElementsReadAndWriteAlikeUnderEveryDispatch)
{
    error_sink::AllowFatal reports(error_sink::Pattern{"."});
    const std::vector<Case> cases = RuntimeCases();
    const std::vector<std::string> plain = PlayRuntime(Dispatch::kPlain, cases);
    ASSERT_EQ(plain.size(), cases.size()) << ::testing::PrintToString(plain);
    EXPECT_EQ(plain, PlayRuntime(Dispatch::kStackChecks, cases));
    EXPECT_EQ(plain, PlayRuntime(Dispatch::kBudget, cases));
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(plain[i], cases[i].name + ": " + cases[i].want);
}

}  // namespace scope_forms_game
