// Byte code mutated from the demo game and from small programs of every
// instruction form: bits flipped, type codes, operands and immediates
// changed, instructions dropped or spliced in from other programs (among
// them calls of built-ins of a varying count, whose counts mutate). Whatever
// Prepare accepts runs, from each of its entries, under both dispatches of
// the interpreter from the same start (tests/support/dispatch_pair.h): the
// checked one, under an instruction budget with the stack compared with the
// verifier's shapes before every instruction, and the plain one games run,
// with the fast forms and the calls worked out at their call site; both
// must leave the same result, reports, branch count, locals and named
// variables. Run in the sanitizer build, a read of bytes as another kind
// shows as a fault. Seeds refused as written (rises over what the stack
// holds) stay refused, and the process's resident memory may grow only a
// little over the whole run: nothing a run drops is left unreleased. The
// object runtime's garbage goes to a collection pass every few cases, as a
// game step's does, and what a pass leaves must not grow with the cases.
// RUNNER_MUTATION_CASES sets the number of cases (the README's testing
// section has a longer run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/values/rvalue_array.h"
#include "fixtures.h"
#include "lang/gc/gc.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/script_object.h"
#include "lang/runtime/entry_points.h"
#include "lang/runtime/interpreter_ops.h"
#include "lang/runtime/object_runtime.h"
#include "manifest.h"
#include "../support/dispatch_pair.h"
#include "../support/manifest_text.h"
#include "../support/resident_memory.h"
#include "room/scene/room.h"
#include "room/scene/room_switch.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "runner/variables/variables_runner.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/builtins_math.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"
#include "../support/error_sink.h"

namespace {

// Small programs of every form the writer has; each a code entry, the
// scripts among them called by the others.
const char* const kPrograms[][2] = {
    {"p_numbers",
     "push.d 1.5\npush.int32 2\nadd.i.d\npush.int64 3\nmul.l.d\npush.int32 7\npush.int32 2\nrem.i.i\nconv.i.d\nsub.d.d\n"
     "conv.d.v\npush.bool true\nconv.b.v\nand.v.v\npush.d 3\nshl.d.v\npush.int32 1\nshr.i.v\nneg.v.v\nnot.v.v\n"
     "push.int32 5\npush.int64 6\nxor.l.i\nconv.l.v\nor.v.v\npush.d 7\nmod.d.v\npush.d 2\ndiv.d.v\nret.v\n"},
    {"p_strings",
     "push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nconv.s.v\ncall.i string_length 1\npush.d 3\nconv.d.v\npush.s \"xy\"\nconv.s.v\n"
     "call.i string_repeat 2\ncall.i string_upper 1\ncall.i string_length 1\nadd.v.v\npush.s \"q\"\ndup.s 0\nadd.s.s\n"
     "conv.s.v\ncall.i string_length 1\nadd.v.v\npush.s \"3\"\nconv.s.d\nconv.d.v\nadd.v.v\nret.v\n"},
    {"p_loop",
     "push.d 0\nconv.d.v\npop.v.v local.i\ntop:\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\n"
     "push.d 10\nset.lt.d.v\nbt top\npush.v local.i\npush.s \"10\"\nconv.s.v\nset.eq.v.v\nbf no\npush.int32 1\nret.i\n"
     "no:\npush.int32 0\nret.i\n"},
    {"p_arrays",
     "push.d 4\nconv.d.v\npush.int32 3\nbreak.e -1\npop.v.v local.a[]\npush.int32 3\npush.v local.a[]\n"
     "push.s \"t\"\nconv.s.v\npush.int32 0\npop.v.v global.g[]\npush.int32 0\npush.v global.g[]\ncall.i string_length 1\n"
     "add.v.v\npush.d 2\nconv.d.v\npush.int32 1\npop.v.v self.cells[]\npush.int32 1\npush.v self.cells[]\nadd.v.v\n"
     "push.v local.a\ncall.i array_length_1d 1\nadd.v.v\nret.v\n"},
    {"p_with",
     "push.d 1\nconv.d.v\npop.v.v self.hp\npush.i -1\npushenv end\nbody:\npush.v self.hp\npush.d 1\nadd.d.v\npop.v.v self.hp\n"
     "end:\npopenv body\npush.i -2\npushenv end2\nbody2:\npush.v other.hp\npop.v.v self.hp2\nend2:\npopenv body2\n"
     "push.i 0\npushenv end3\nbody3:\npush.d 3\nconv.d.v\npop.v.v self.hp\nend3:\npopenv body3\npush.i -3\npushenv end4\n"
     "body4:\n.word 0xBBF00000\npush.s \"in\"\nconv.s.v\nret.v\nend4:\npopenv body4\npush.v self.hp\nret.v\n"},
    {"p_calls",
     "push.d 2\nconv.d.v\npush.d 3\nconv.d.v\ncall.i scr_sum 2\npush.d 4\nconv.d.v\npush.d 5\nconv.d.v\n"
     "push.int32 0\nconv.i.v\ncall.i script_execute 3\nadd.v.v\ncall.i scr_nothing 0\nadd.v.v\n"
     "push.d 6\nconv.d.v\npush.d 7\nconv.d.v\ncall.i scr_less 2\npop.v.v local.r\npush.v local.r\nadd.v.v\nret.v\n"},
    {"scr_sum", "push.v argument.#0\npush.v argument.#1\nadd.v.v\npush.v builtin.argument_count\nadd.v.v\nret.v\n"},
    {"scr_less", "push.v argument.#0\npush.v argument.#1\npush.d 0.5\nmul.d.v\nsub.v.v\nret.v\n"},
    {"scr_nothing", "exit.i\n"},
    {"p_stack",
     "push.d 2\nconv.d.v\ndup.v 0\nadd.v.v\npush.int32 1\npush.int32 2\npush.int32 3\npop.e.i 2\npopz.i\npopz.i\npopz.i\n"
     "push.d 5\nconv.d.v\npush.d 6\nconv.d.v\ndup.v 273\nsub.v.v\nadd.v.v\npush.d 1\ndup.d 0\nadd.d.d\nconv.d.v\n"
     "add.v.v\npush.int32 9\npush.d 8\nconv.d.v\npop.e.v 1\npopz.i\nadd.v.v\nret.v\n"},
    {"p_varcounts",
     "push.d 1\nconv.d.v\npush.s \"t\"\nconv.s.v\ncall.i ds_list_read 2\npush.d 2\nconv.d.v\npush.s \"u\"\nconv.s.v\n"
     "push.d 3\nconv.d.v\ncall.i ds_stack_push 3\nadd.v.v\npush.d 4\nconv.d.v\npush.d 5\nconv.d.v\ncall.i choose 2\n"
     "add.v.v\npush.d 6\nconv.d.v\npush.d 7\nconv.d.v\npush.d 8\nconv.d.v\ncall.i max 3\nadd.v.v\npush.d 2\n"
     "conv.d.v\npush.s \"v\"\nconv.s.v\ncall.i array_create 2\ncall.i array_length_1d 1\nadd.v.v\nret.v\n"},
    {"p_returns",
     "push.int32 1\nbt a\npush.int64 7\nret.l\na:\npush.int32 0\nbf b\npush.bool false\nret.b\nb:\npush.s \"r\"\nret.s\n"},
    {"p_arith",
     "push.d 1\nconv.d.v\npop.v.v local.x\npush.d 0\nconv.d.v\npop.v.v local.acc\ntop:\npush.v local.x\npush.d 1.5\n"
     "mul.d.v\npush.i 1\nadd.i.v\npop.v.v local.x\npush.v local.x\npush.d 100\nset.gt.d.v\nbf top\npush.v local.acc\n"
     "push.v local.x\npush.d 0.5\nmul.d.v\nsub.v.v\npop.v.v local.acc\npush.v local.x\npush.d 2\nsub.d.v\n"
     "push.v local.acc\nadd.v.v\npop.v.v local.acc\npush.v local.acc\nret.v\n"},
    {"p_drops",
     "push.s \"a text of sixty-two characters, dropped a million times over\"\nconv.s.v\npush.d 1\npush.int32 2\n"
     "pop.e.i 770\npush.i -1\npushenv end\nbody:\npush.s \"in the block\"\nconv.s.v\npush.int32 3\npop.e.i 256\n"
     "popz.v\nend:\npopenv body\nret.v\n"},
    // The runs of instructions the interpreter fuses: a counting loop's step
    // and test, v = v op K op K, s = s op (i op K), v = w op (v op K),
    // v = (v op K) op w, self.v = self.v op (i op K), v = (v op K) op w op u,
    // two locals pushed, a sum popped into a local.
    {"p_fused",
     "push.d 0\nconv.d.v\npop.v.v local.s\npush.d 1\nconv.d.v\npop.v.v local.x\npush.d 0\nconv.d.v\npop.v.v local.i\n"
     "push.d 0\nconv.d.v\npop.v.v self.v\n"
     "top:\npush.v local.s\npush.v local.i\npush.d 0.5\nmul.d.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.x\npush.d 0.5\nmul.d.v\npush.v local.i\nadd.v.v\npush.v local.s\nsub.v.v\npop.v.v local.z\n"
     "push.v self.v\npush.v local.i\npush.d 1.5\nsub.d.v\nmul.v.v\npop.v.v self.v\n"
     "push.v local.x\npush.d 2\nmul.d.v\npush.d 1\nadd.d.v\npop.v.v local.x\n"
     "push.v local.s\npush.d 3\nmul.d.v\npush.v local.i\nsub.v.v\npop.v.v local.y\n"
     "push.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 20\nset.lt.d.v\nbt top\n"
     "push.v local.s\npush.v local.x\nadd.v.v\npop.v.v local.s\npush.v local.s\npush.v local.y\nadd.v.v\npush.v local.z\nadd.v.v\nret.v\n"},
    // Texts appended to a local in a loop, past the small blocks: grown in
    // place while the local is their only holder, copied when another local
    // holds the same text or the text is joined with itself, and joined
    // into a local holding a number.
    {"p_joins",
     "push.s \"\"\nconv.s.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\n"
     "top:\npush.v local.s\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.i\npush.d 7\nset.eq.d.v\nbf keep\npush.v local.s\npop.v.v local.t\n"
     "push.v local.s\npush.v local.s\nadd.v.v\npop.v.v local.s\nkeep:\n"
     "push.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 90\nset.lt.d.v\nbt top\n"
     "push.v local.t\npush.s \"x\"\nconv.s.v\nadd.v.v\npop.v.v local.i\n"
     "push.v local.t\npush.v local.i\nadd.v.v\npush.v local.s\nadd.v.v\ncall.i string_length 1\nret.v\n"},
    // Self's own and built-in variables in a loop with script calls: one
    // worked out at its call site (its Real popped straight into a local),
    // one with arguments and locals of its own.
    {"p_fused_calls",
     "push.d 0\nconv.d.v\npop.v.v self.v\npush.d 0\nconv.d.v\npop.v.v local.i\n"
     "top:\npush.v self.v\npush.v local.i\npush.d 2\nconv.d.v\ncall.i scr_less 2\nadd.v.v\npop.v.v self.v\n"
     "push.v local.i\npush.d 2\nconv.d.v\ncall.i scr_less 2\npop.v.v local.r\n"
     "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npush.v local.i\npush.d 3\nconv.d.v\ncall.i scr_locals 4\npopz.v\n"
     "push.v self.x\npush.d 1\nadd.d.v\npop.v.v self.x\npush.v self.x\npush.d 1000\nset.lt.d.v\nbf out\n"
     "push.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 10\nset.lt.d.v\nbt top\nout:\n"
     "push.v self.v\npush.v local.r\nadd.v.v\nret.v\n"},
    {"scr_locals",
     "push.v argument.#0\npush.v argument.#1\nadd.v.v\npop.v.v local.a\npush.v argument.#2\npush.v argument.#3\nmul.v.v\n"
     "pop.v.v local.b\npush.v argument.#3\npush.v argument.#0\nsub.v.v\npop.v.v local.c\npush.v local.a\npush.v local.b\n"
     "add.v.v\npush.v local.c\nadd.v.v\nret.v\n"},
    // Arrays at indexes locals make: a fill by a stepped and divided index,
    // a sum taken element by element, a grid by row and column.
    {"p_fused_arrays",
     "push.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\nconv.d.v\npop.v.v local.k\npush.d 0\nconv.d.v\npop.v.v local.s\n"
     "fill:\npush.v local.i\npush.v local.k\nconv.v.i\npop.v.v local.a[]\npush.v local.k\npush.d 7\nadd.d.v\n"
     "push.d 12\nmod.d.v\npop.v.v local.k\npush.d 2.5\nconv.d.v\npush.v local.i\nconv.v.i\npop.v.v local.a[]\n"
     "push.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 12\nset.lt.d.v\nbt fill\n"
     "sum:\npush.v local.s\npush.v local.k\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.v local.i\nconv.v.i\npush.v local.a[]\nsub.v.v\npush.d 3\nrem.d.v\npop.v.v local.r\n"
     "push.v local.s\npush.v local.r\nconv.v.i\npush.i 32000\nmul.i.i\npush.v local.k\nconv.v.i\nadd.i.i\npop.v.v local.g[]\n"
     "push.v local.r\nconv.v.i\npush.i 32000\nmul.i.i\npush.v local.k\nconv.v.i\nadd.i.i\npush.v local.g[]\npop.v.v local.s\n"
     "push.v local.k\npush.d 1\nadd.d.v\npop.v.v local.k\npush.v local.k\npush.d 12\nset.lt.d.v\nbt sum\n"
     "push.v local.s\npush.v local.g\ncall.i array_length_1d 1\nadd.v.v\nret.v\n"},
    // Recursion through an argument's compare-and-branch and return, and a
    // script that is one expression of its arguments and a constant, worked
    // out at its call site.
    {"p_pure_calls",
     "push.d 7\nconv.d.v\ncall.i scr_fib 1\npop.v.v local.f\npush.d 4\nconv.d.v\npush.d 3\nconv.d.v\npush.v local.f\n"
     "push.d 1\nconv.d.v\ncall.i scr_sum5 4\npush.v local.f\nadd.v.v\nret.v\n"},
    {"scr_fib",
     "push.v argument.#0\npush.d 2\nset.lt.d.v\nbf recurse\npush.v argument.#0\nret.v\nrecurse:\npush.v argument.#0\n"
     "push.d 1\nsub.d.v\ncall.i scr_fib 1\npush.v argument.#0\npush.d 2\nsub.d.v\ncall.i scr_fib 1\nadd.v.v\nret.v\n"},
    {"scr_sum5",
     "push.v argument.#0\npush.v argument.#1\nsub.v.v\npush.v argument.#2\npush.d 2\nmul.d.v\npush.v argument.#3\n"
     "mul.v.v\nadd.v.v\nret.v\n"},
    // Scripts of straight-line arithmetic with locals, worked out at their
    // call site once it is resolved (the loop's second call on): one that
    // is one expression once its locals are put in, one worked out register
    // by register; given a text they do not read, and one they do.
    {"p_straight_calls",
     "push.d 0\nconv.d.v\npop.v.v local.i\npush.d 0.25\nconv.d.v\npop.v.v local.s\ntop:\npush.d 4\nconv.d.v\n"
     "push.d 0.5\nconv.d.v\npush.v local.i\npush.v local.s\ncall.i scr_locals4 4\npop.v.v local.s\n"
     "push.s \"t\"\nconv.s.v\npush.v local.s\npush.v local.i\npush.d 3\nconv.d.v\ncall.i scr_wide 4\n"
     "push.v local.s\nadd.v.v\npop.v.v local.s\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\n"
     "push.v local.i\npush.d 3\nset.lt.d.v\nbt top\npush.d 1\nconv.d.v\npush.s \"u\"\nconv.s.v\npush.d 2\nconv.d.v\n"
     "call.i scr_wide 3\nret.v\n"},
    {"scr_locals4",
     "push.v argument.#0\npush.v argument.#1\nadd.v.v\npop.v.v local.x\npush.v argument.#2\npush.v argument.#3\n"
     "mul.v.v\npop.v.v local.y\npush.v local.x\npush.v local.y\nadd.v.v\nret.v\n"},
    {"scr_wide",
     "push.v argument.#0\npush.v argument.#1\nmul.v.v\npop.v.v local.x\npush.v local.x\npush.v argument.#2\nadd.v.v\n"
     "pop.v.v local.y\npush.v local.y\npush.v local.x\nmul.v.v\npop.v.v local.z\npush.v local.z\npush.v local.x\n"
     "push.v local.y\nmul.v.v\nsub.v.v\npush.d 2\npush.v argument.#0\nmul.v.d\nadd.v.v\nret.v\n"},
    // A switch over texts (the switched value dup'd for each case, literals
    // stored back), short-circuits whose values end in a b to their branch,
    // a constant pushed for the other arm, comparisons either way round, a
    // value's truth and a literal ordered against a local, a bool local's
    // truth.
    {"p_conditions",
     "push.s \"idle\"\nconv.s.v\npop.v.v local.state\npush.d 0\nconv.d.v\npop.v.v local.acc\npush.d 0\nconv.d.v\n"
     "pop.v.v local.i\ntop:\npush.v local.state\ndup.v 0\npush.s \"idle\"\nset.eq.s.v\nbt c1\ndup.v 0\n"
     "push.s \"walk\"\nset.eq.s.v\nbt c2\nb c3\nc1:\npush.s \"walk\"\nconv.s.v\npop.v.v local.state\nb end\n"
     "c2:\npush.s \"run\"\nconv.s.v\npop.v.v local.state\nb end\nc3:\npush.s \"idle\"\nconv.s.v\n"
     "pop.v.v local.state\nend:\npopz.v\npush.v local.i\npush.i 2\nset.gt.i.v\nbf f1\npush.i 7\npush.v local.i\n"
     "set.gt.v.i\nb e1\nf1:\npush.i 0\ne1:\nbt t1\npush.v local.state\npush.s \"run\"\nset.ne.s.v\nb e2\nt1:\n"
     "push.i 1\ne2:\nbf no\npush.v local.acc\npush.d 1\nadd.d.v\npop.v.v local.acc\nno:\npush.v local.acc\n"
     "conv.v.b\nbf skip\npush.s \"run\"\npush.v local.state\nset.lt.v.s\nbf skip\npush.v local.acc\npush.d 0.5\n"
     "add.d.v\npop.v.v local.acc\nskip:\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\n"
     "push.d 12\nset.lt.d.v\nbt top\npush.bool true\nconv.b.v\npop.v.v local.flag\npush.v local.flag\nconv.v.b\n"
     "bt yes\npush.v local.acc\nret.v\nyes:\npush.v local.acc\npush.d 1\nadd.d.v\nret.v\n"},
    // A local's text tested against literals as if / else if chains them
    // (eq and ne, bf and bt, the literal either side) and as a || whose
    // last test ends in a b to its bf.
    {"p_text_chains",
     "push.d 0\nconv.d.v\npop.v.v local.acc\npush.d 0\nconv.d.v\npop.v.v local.i\npush.s \"idle\"\nconv.s.v\n"
     "pop.v.v local.s\ntop:\npush.v local.s\npush.s \"idle\"\nset.eq.s.v\nbf e1\npush.s \"walk\"\nconv.s.v\n"
     "pop.v.v local.s\nb end\ne1:\npush.s \"walk\"\npush.v local.s\nset.eq.v.s\nbf e2\npush.s \"run\"\nconv.s.v\n"
     "pop.v.v local.s\nb end\ne2:\npush.v local.s\npush.s \"run\"\nset.ne.s.v\nbf c3\npush.s \"idle\"\nconv.s.v\n"
     "pop.v.v local.s\nb end\nc3:\npush.s \"jump\"\nconv.s.v\npop.v.v local.s\nend:\npush.v local.s\n"
     "push.s \"walk\"\nset.eq.s.v\nbt y\npush.v local.s\npush.s \"jump\"\nset.eq.s.v\nbt y\npush.v local.s\n"
     "push.s \"run\"\nset.eq.s.v\nbt y\npush.v local.s\npush.s \"wa\"\nset.eq.s.v\nb ye\ny:\npush.i 1\nye:\nbf no\n"
     "push.v local.acc\npush.d 1\nadd.d.v\npop.v.v local.acc\nno:\npush.v local.i\npush.d 1\nadd.d.v\n"
     "pop.v.v local.i\npush.v local.i\npush.d 12\nset.lt.d.v\nbt top\npush.v local.acc\nret.v\n"},
    // A switch on a number (a case's test either way, the default through
    // a b), a local divided by a constant pushed and into a local, and a
    // condition that meets its bf through two b's, a conversion and a not.
    {"p_number_switch",
     "push.d 0\nconv.d.v\npop.v.v local.acc\npush.d 0\nconv.d.v\npop.v.v local.i\ntop:\npush.v local.i\npush.i 5\n"
     "mod.i.v\ndup.v 0\npush.i 0\nset.eq.i.v\nbt c0\ndup.v 0\npush.d 1\nset.eq.d.v\nbt c1\ndup.v 0\npush.i 3\n"
     "set.ne.i.v\nbf c1\nb c2\nc0:\npush.v local.acc\npush.d 1\nadd.d.v\npop.v.v local.acc\nb end\nc1:\n"
     "push.v local.acc\npush.d 2\nadd.d.v\npop.v.v local.acc\nb end\nc2:\npush.v local.acc\npush.i 3\nmod.i.v\n"
     "pop.v.v local.acc\nend:\npopz.v\npush.v local.i\npush.i 4\nmod.i.v\npop.v.v local.k\npush.v local.k\n"
     "push.i 3\nset.ne.i.v\nbf f1\npush.v local.i\npush.i 2\nset.gt.i.v\nbt t1\npush.v local.k\npush.i 1\n"
     "set.gt.i.v\nb e1\nt1:\npush.i 1\ne1:\nb e3\ne3:\nconv.i.b\nnot.b.b\nb e2\nf1:\npush.bool false\ne2:\n"
     "bf skip\npush.v local.acc\npush.d 0.5\nadd.d.v\npop.v.v local.acc\nskip:\npush.v local.i\npush.d 1\nadd.d.v\n"
     "pop.v.v local.i\npush.v local.i\npush.d 12\nset.lt.d.v\nbt top\npush.v local.acc\nret.v\n"},
    {"p_slots",
     "push.d 8\nconv.d.v\npop.v.v global.slot\npush.g global.slot\npush.d 1\nconv.d.v\npop.v.v local.here\npush.l local.here\n"
     "add.v.v\npush.b builtin.x\nadd.v.v\npush.v self.x\nadd.v.v\npop.v.v self.y\npush.v self.y\nret.v\n"},
};

// Programs run as written under both dispatches, with the answer the
// checked one gives: texts joined into a local while another holder (a
// local, a global, self's variable, an element, a pending item, a script's
// result) keeps the text it took; texts grown a byte or a chunk at a time
// past the small blocks; rows grown by writes with gaps, which read as 0
// in blocks other arrays dropped; NaN and infinite indexes; an argument
// compared with a constant at NaN, infinities and -0, and tested below one
// by bt on either side of the epsilon; one-expression
// scripts given texts they do not read, or fewer arguments than they read;
// elements taken into a sum kept in the local read or into another local,
// at an index or a row and column; locals stepped and divided into one that
// holds nothing yet, into -0 (the levels' locals are compared to the bit), at
// whole numbers past 2^53 and the 64-bit range's edge, divided by NaN.
const char* const kAsWritten[][3] = {
    {"p_element_sums_and_remainders",
     "push.d 0\nconv.d.v\npop.v.v local.i\nfill:\npush.v local.i\npush.v local.i\nconv.v.i\npop.v.v local.a[]\n"
     "push.v local.i\npush.v local.i\nconv.v.i\npush.i 32000\nmul.i.i\npush.v local.i\nconv.v.i\nadd.i.i\n"
     "pop.v.v local.g[]\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 6\n"
     "set.lt.d.v\nbt fill\npush.d 0.5\nconv.d.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\nsum:\n"
     "push.v local.s\npush.v local.i\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.v local.i\nconv.v.i\npush.v local.a[]\nmul.v.v\npop.v.v local.t\n"
     "push.v local.s\npush.v local.i\nconv.v.i\npush.i 32000\nmul.i.i\npush.v local.i\nconv.v.i\nadd.i.i\n"
     "push.v local.g[]\nsub.v.v\npop.v.v local.s\n"
     "push.v local.t\npush.v local.i\nconv.v.i\npush.i 32000\nmul.i.i\npush.v local.i\nconv.v.i\nadd.i.i\n"
     "push.v local.g[]\nadd.v.v\npop.v.v local.u\n"
     "push.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 6\nset.lt.d.v\nbt sum\n"
     "push.v local.t\npush.d 4\nsub.d.v\npush.d 4\nmod.d.v\npop.v.v local.m\n"
     "push.d 0\nconv.d.v\npop.v.v local.z\npush.v local.z\npush.d 4\nsub.d.v\npush.d 4\nmod.d.v\npop.v.v local.z\n"
     "push.d 1e17\nconv.d.v\npop.v.v local.big\npush.v local.big\npush.d 3\nmul.d.v\npush.d 7\nmod.d.v\n"
     "pop.v.v local.big\npush.d -9223372036854775808\nconv.d.v\npop.v.v local.low\npush.v local.low\npush.d 0\n"
     "add.d.v\npush.d -1\nmod.d.v\npop.v.v local.low\npush.v local.low\npush.d -18446744073709551616\nadd.d.v\n"
     "push.d 3\nmod.d.v\npop.v.v local.w\npush.v local.t\npush.d 1\nadd.d.v\npush.d nan\ndiv.d.v\npop.v.v local.q\n"
     "push.v local.s\npush.v local.t\nadd.v.v\npush.v local.u\nadd.v.v\npush.v local.m\nadd.v.v\npush.v local.big\n"
     "add.v.v\npush.v local.w\nadd.v.v\nret.v\n",
     "real 0x1p+6"},
    {"p_join_holders",
     "push.s \"ab\"\nconv.s.v\npush.s \"c\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.s \"d\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npop.v.v local.t\n"
     "push.v local.s\npush.s \"e\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.s \"f\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npop.v.v global.g\n"
     "push.v local.s\npush.s \"g\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.s \"h\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npop.v.v self.iv\n"
     "push.v local.s\npush.s \"i\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.s \"j\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.int32 0\npop.v.v local.arr[]\n"
     "push.v local.s\npush.s \"k\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.s \"l\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\n"
     "push.v local.s\npush.s \"m\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "pop.v.v local.p\n"
     "push.v local.s\npush.s \"n\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npop.v.v local.u\n"
     "push.v local.u\npush.s \"o\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.v local.s\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.s \"q\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npush.int32 0\npop.v.v global.ga[]\n"
     "push.v local.s\npush.s \"r\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\ncall.i scr_keep 1\npop.v.v local.kept\n"
     "push.v local.s\npush.s \"w\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
     "push.v local.t\npush.s \"|\"\nconv.s.v\nadd.v.v\npush.v global.g\nadd.v.v\npush.s \"|\"\nconv.s.v\nadd.v.v\n"
     "push.v self.iv\nadd.v.v\npush.s \"|\"\nconv.s.v\nadd.v.v\npush.int32 0\npush.v local.arr[]\nadd.v.v\n"
     "push.s \"|\"\nconv.s.v\nadd.v.v\npush.v local.p\nadd.v.v\npush.s \"|\"\nconv.s.v\nadd.v.v\npush.v local.u\nadd.v.v\n"
     "push.s \"|\"\nconv.s.v\nadd.v.v\npush.int32 0\npush.v global.ga[]\nadd.v.v\n"
     "push.s \"|\"\nconv.s.v\nadd.v.v\npush.v local.kept\nadd.v.v\n"
     "push.s \"|\"\nconv.s.v\nadd.v.v\npush.v local.s\nadd.v.v\nret.v\n",
     "string \"abcd|abcdef|abcdefgh|abcdefghij|abcdefghijkl|abcdefghijklmn|abcdefghijklmnoabcdefghijklmnoq|"
     "abcdefghijklmnoabcdefghijklmnoqr|abcdefghijklmnoabcdefghijklmnoqrw\""},
    {"p_join_each_byte",
     "push.s \"\"\nconv.s.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\n"
     "conv.d.v\npop.v.v local.n\ntop:\npush.v local.s\npush.s \"%\"\nconv.s.v\nadd.v.v\n"
     "pop.v.v local.s\npush.v local.i\npush.d 1\nmod.d.v\npush.d 0\nset.eq.d.v\nbf skip\n"
     "push.v local.s\npush.v local.n\nconv.v.i\npop.v.v local.arr[]\npush.v local.n\npush.d 1\n"
     "add.d.v\npop.v.v local.n\nskip:\npush.v local.s\npush.s \"z\"\nconv.s.v\nadd.v.v\n"
     "pop.v.v local.s\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\n"
     "push.d 300\nset.lt.d.v\nbt top\npush.v local.s\npush.v local.s\nadd.v.v\npop.v.v local.s\n"
     "push.v local.s\npop.v.v local.u\npush.v local.u\npush.v local.s\nadd.v.v\npop.v.v local.s\n"
     "push.s \"\"\nconv.s.v\npop.v.v local.all\npush.d 0\nconv.d.v\npop.v.v local.i\ncat:\n"
     "push.v local.all\npush.v local.i\nconv.v.i\npush.v local.arr[]\nadd.v.v\npop.v.v local.all\n"
     "push.v local.all\npush.s \"/\"\nconv.s.v\nadd.v.v\npop.v.v local.all\npush.v local.i\npush.d 1\n"
     "add.d.v\npop.v.v local.i\npush.v local.i\npush.v local.n\nset.lt.v.v\nbt cat\npush.v local.all\n"
     "push.v local.u\nadd.v.v\npush.v local.s\nadd.v.v\ncall.i string_length 1\npush.v local.all\n"
     "call.i string_length 1\nmul.v.v\nret.v\n",
     "real 0x1.f965dddp+32"},
    {"p_join_chunks",
     "push.s \"\"\nconv.s.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\n"
     "conv.d.v\npop.v.v local.n\ntop:\npush.v local.s\n"
     "push.s \"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq%\"\nconv.s.v\nadd.v.v\n"
     "pop.v.v local.s\npush.v local.i\npush.d 1\nmod.d.v\npush.d 0\nset.eq.d.v\nbf skip\n"
     "push.v local.s\npush.v local.n\nconv.v.i\npop.v.v local.arr[]\npush.v local.n\npush.d 1\n"
     "add.d.v\npop.v.v local.n\nskip:\npush.v local.s\npush.s \"z\"\nconv.s.v\nadd.v.v\n"
     "pop.v.v local.s\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 10\n"
     "set.lt.d.v\nbt top\npush.v local.s\npush.v local.s\nadd.v.v\npop.v.v local.s\npush.v local.s\n"
     "pop.v.v local.u\npush.v local.u\npush.v local.s\nadd.v.v\npop.v.v local.s\npush.s \"\"\n"
     "conv.s.v\npop.v.v local.all\npush.d 0\nconv.d.v\npop.v.v local.i\ncat:\npush.v local.all\n"
     "push.v local.i\nconv.v.i\npush.v local.arr[]\nadd.v.v\npop.v.v local.all\npush.v local.all\n"
     "push.s \"/\"\nconv.s.v\nadd.v.v\npop.v.v local.all\npush.v local.i\npush.d 1\nadd.d.v\n"
     "pop.v.v local.i\npush.v local.i\npush.v local.n\nset.lt.v.v\nbt cat\npush.v local.all\n"
     "push.v local.u\nadd.v.v\npush.v local.s\nadd.v.v\ncall.i string_length 1\npush.v local.all\n"
     "call.i string_length 1\nmul.v.v\nret.v\n",
     "real 0x1.97c335p+24"},
    {"p_rows_with_gaps",
     "push.d 0\nconv.d.v\npop.v.v local.i\npol:\npush.s \"garbage text\"\nconv.s.v\npush.v local.i\n"
     "conv.v.i\npop.v.v local.g[]\npush.d -1.5\nconv.d.v\npush.v local.i\nconv.v.i\npush.i 32000\n"
     "mul.i.i\npush.v local.i\nconv.v.i\nadd.i.i\npop.v.v local.h[]\npush.v local.i\npush.d 1\n"
     "add.d.v\npop.v.v local.i\npush.v local.i\npush.d 500\nset.lt.d.v\nbt pol\npush.d 0\nconv.d.v\n"
     "pop.v.v local.g\npush.d 0\nconv.d.v\npop.v.v local.h\npush.d 0\nconv.d.v\npop.v.v local.i\n"
     "push.d 1\nconv.d.v\npop.v.v local.one\nfill:\npush.v local.one\npush.v local.i\nconv.v.i\n"
     "pop.v.v local.a[]\npush.v local.one\npush.v local.i\nconv.v.i\npush.i 32000\nmul.i.i\n"
     "push.v local.i\nconv.v.i\nadd.i.i\npop.v.v local.b[]\npush.v local.i\npush.d 3\nadd.d.v\n"
     "pop.v.v local.i\npush.v local.i\npush.d 500\nset.lt.d.v\nbt fill\npush.d 0\nconv.d.v\n"
     "pop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\nsum:\npush.v local.s\npush.v local.i\n"
     "conv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.s\npush.v local.i\npush.d 1\nadd.d.v\n"
     "pop.v.v local.i\npush.v local.i\npush.v local.a\ncall.i array_length_1d 1\nset.lt.v.v\nbt sum\n"
     "push.d 0\nconv.d.v\npop.v.v local.i\nsum2:\npush.v local.s\npush.v local.i\nconv.v.i\n"
     "push.i 32000\nmul.i.i\npush.v local.i\npush.d 3\nrem.d.v\nconv.v.i\nadd.i.i\npush.v local.b[]\n"
     "add.v.v\npop.v.v local.s\npush.v local.i\npush.d 3\nadd.d.v\npop.v.v local.i\npush.v local.i\n"
     "push.d 500\nset.lt.d.v\nbt sum2\npush.v local.s\npush.v local.a\ncall.i array_length_1d 1\n"
     "push.d 1000\nmul.d.v\nadd.v.v\nret.v\n",
     "real 0x1.e778p+18"},
    // The store at the index NaN or an infinity converts to stops the script
    // with the index's report, as any negative index does.
    {"p_index_nan",
     "push.d 1\nconv.d.v\npush.int32 4\npop.v.v local.a[]\npush.d nan\nconv.d.v\npop.v.v local.x\n"
     "push.d 2\nconv.d.v\npop.v.v local.m\npush.v local.x\npush.d 3\nrem.d.v\npop.v.v local.q\n"
     "push.v local.x\npush.d 3\nmod.d.v\npop.v.v local.q2\npush.v local.x\npush.d 3\ndiv.d.v\n"
     "conv.v.i\nconv.i.v\npop.v.v local.q3\npush.v local.m\npush.v local.x\nconv.v.i\n"
     "pop.v.v local.a[]\npush.v local.q3\nret.v\n",
     "undefined"},
    {"p_index_inf",
     "push.d 1\nconv.d.v\npush.int32 4\npop.v.v local.a[]\npush.d inf\nconv.d.v\npop.v.v local.x\n"
     "push.d 2\nconv.d.v\npop.v.v local.m\npush.v local.x\npush.d 3\nrem.d.v\npop.v.v local.q\n"
     "push.v local.x\npush.d 3\nmod.d.v\npop.v.v local.q2\npush.v local.x\npush.d 3\ndiv.d.v\n"
     "conv.v.i\nconv.i.v\npop.v.v local.q3\npush.v local.m\npush.v local.x\nconv.v.i\n"
     "pop.v.v local.a[]\npush.v local.q3\nret.v\n",
     "undefined"},
    {"p_index_minus_inf",
     "push.d 1\nconv.d.v\npush.int32 4\npop.v.v local.a[]\npush.d -inf\nconv.d.v\npop.v.v local.x\n"
     "push.d 2\nconv.d.v\npop.v.v local.m\npush.v local.x\npush.d 3\nrem.d.v\npop.v.v local.q\n"
     "push.v local.x\npush.d 3\nmod.d.v\npop.v.v local.q2\npush.v local.x\npush.d 3\ndiv.d.v\n"
     "conv.v.i\nconv.i.v\npop.v.v local.q3\npush.v local.m\npush.v local.x\nconv.v.i\n"
     "pop.v.v local.a[]\npush.v local.q3\nret.v\n",
     "undefined"},
    {"p_compare_nan",
     "push.d 0\nconv.d.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d nan\nconv.d.v\n"
     "call.i scr_clt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d nan\nconv.d.v\ncall.i scr_rlt 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d nan\nconv.d.v\ncall.i scr_cle 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d nan\nconv.d.v\ncall.i scr_rle 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d nan\nconv.d.v\n"
     "call.i scr_ceq 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d nan\nconv.d.v\ncall.i scr_req 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d nan\nconv.d.v\ncall.i scr_cne 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d nan\nconv.d.v\ncall.i scr_rne 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d nan\nconv.d.v\n"
     "call.i scr_cge 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d nan\nconv.d.v\ncall.i scr_rge 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d nan\nconv.d.v\ncall.i scr_cgt 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d nan\nconv.d.v\ncall.i scr_rgt 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\nret.v\n",
     "real 0x1.6de6p+15"},
    {"p_compare_inf",
     "push.d 0\nconv.d.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d inf\nconv.d.v\n"
     "call.i scr_clt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d inf\nconv.d.v\ncall.i scr_rlt 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d inf\nconv.d.v\ncall.i scr_cle 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d inf\nconv.d.v\ncall.i scr_rle 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d inf\nconv.d.v\n"
     "call.i scr_ceq 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d inf\nconv.d.v\ncall.i scr_req 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d inf\nconv.d.v\ncall.i scr_cne 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d inf\nconv.d.v\ncall.i scr_rne 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d inf\nconv.d.v\n"
     "call.i scr_cge 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d inf\nconv.d.v\ncall.i scr_rge 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d inf\nconv.d.v\ncall.i scr_cgt 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d inf\nconv.d.v\ncall.i scr_rgt 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\nret.v\n",
     "real 0x1.6e2cp+15"},
    {"p_compare_minus_inf",
     "push.d 0\nconv.d.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d -inf\nconv.d.v\n"
     "call.i scr_clt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d -inf\nconv.d.v\ncall.i scr_rlt 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d -inf\nconv.d.v\ncall.i scr_cle 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d -inf\nconv.d.v\ncall.i scr_rle 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d -inf\nconv.d.v\n"
     "call.i scr_ceq 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d -inf\nconv.d.v\ncall.i scr_req 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d -inf\nconv.d.v\ncall.i scr_cne 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d -inf\nconv.d.v\ncall.i scr_rne 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d -inf\nconv.d.v\n"
     "call.i scr_cge 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d -inf\nconv.d.v\ncall.i scr_rge 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d -inf\nconv.d.v\ncall.i scr_cgt 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d -inf\nconv.d.v\ncall.i scr_rgt 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\nret.v\n",
     "real 0x1.6823p+16"},
    {"p_compare_minus_zero",
     "push.d 0\nconv.d.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d -0\nconv.d.v\n"
     "call.i scr_clt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d -0\nconv.d.v\ncall.i scr_rlt 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d -0\nconv.d.v\ncall.i scr_cle 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d -0\nconv.d.v\ncall.i scr_rle 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d -0\nconv.d.v\n"
     "call.i scr_ceq 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d -0\nconv.d.v\ncall.i scr_req 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d -0\nconv.d.v\ncall.i scr_cne 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d -0\nconv.d.v\ncall.i scr_rne 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d -0\nconv.d.v\n"
     "call.i scr_cge 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 3\nmul.d.v\npush.d 7\n"
     "conv.d.v\npush.d -0\nconv.d.v\ncall.i scr_rge 2\nadd.v.v\npop.v.v local.r\npush.v local.r\n"
     "push.d 2\nmul.d.v\npush.d -0\nconv.d.v\ncall.i scr_cgt 1\nadd.v.v\npop.v.v local.r\n"
     "push.v local.r\npush.d 3\nmul.d.v\npush.d 7\nconv.d.v\npush.d -0\nconv.d.v\ncall.i scr_rgt 2\n"
     "add.v.v\npop.v.v local.r\npush.v local.r\nret.v\n",
     "real 0x1.6823p+16"},
    {"p_compare_lt_bt",
     "push.d 0\nconv.d.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d nan\nconv.d.v\n"
     "call.i scr_blt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d inf\nconv.d.v\n"
     "call.i scr_blt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d -inf\nconv.d.v\n"
     "call.i scr_blt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d -0\nconv.d.v\n"
     "call.i scr_blt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d 2\nconv.d.v\n"
     "call.i scr_blt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d 1.99999999999\n"
     "conv.d.v\ncall.i scr_blt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\npush.d 2\nmul.d.v\npush.d 1.5\n"
     "conv.d.v\ncall.i scr_blt 1\nadd.v.v\npop.v.v local.r\npush.v local.r\nret.v\n",
     "real 0x1.9p+4"},
    {"p_unread_text_argument",
     "push.s \"strtext that is long enough\"\nconv.s.v\npush.d 2\nconv.d.v\npush.d 10\nconv.d.v\n"
     "call.i scr_akr 3\npop.v.v local.r\npush.v local.r\nret.v\n",
     "real -0x1.4p+2"},
    {"p_missing_argument",
     "push.d 10\nconv.d.v\ncall.i scr_akr 1\npop.v.v local.r\npush.v local.r\nret.v\n",
     "undefined"},
    {"p_argument_read_twice",
     "push.s \"strtext that is long enough\"\nconv.s.v\npush.s \"strtext that is long enough\"\n"
     "conv.s.v\npush.d 5\nconv.d.v\ncall.i scr_twice 3\npop.v.v local.r\npush.v local.r\nret.v\n",
     "real 0x1.9p+4"},
    {"p_five_operands_unread_text",
     "push.s \"strtext that is long enough\"\nconv.s.v\npush.d 1\nconv.d.v\npush.d 2\nconv.d.v\n"
     "push.d 3\nconv.d.v\npush.d 4\nconv.d.v\ncall.i scr_p5 5\npop.v.v local.r\npush.v local.r\n"
     "ret.v\n",
     "real 0x1p+3"},
    {"p_unread_texts_between",
     "push.d 1\nconv.d.v\npush.s \"strtext that is long enough\"\nconv.s.v\npush.d 2\nconv.d.v\n"
     "push.s \"strtext that is long enough\"\nconv.s.v\ncall.i scr_p13 4\npop.v.v local.r\n"
     "push.v local.r\nret.v\n",
     "real -0x1p+0"},
    // A script with locals of its own, entered at its call site, whose
    // locals are made of two arguments and an operator: Reals (the second
    // call takes the first's given-back locals), over a local holding a
    // text, an argument not given, and a text argument.
    {"p_argument_locals",
     "push.d 5\nconv.d.v\npush.d 3\nconv.d.v\ncall.i scr_arg_locals 2\npop.v.v local.r\n"
     "push.d 5\nconv.d.v\npush.d 3\nconv.d.v\ncall.i scr_arg_locals 2\npush.v local.r\nadd.v.v\nret.v\n",
     "real 0x1.4p+3"},
    {"p_argument_locals_missing",
     "push.d 3\nconv.d.v\ncall.i scr_arg_locals 1\npop.v.v local.r\npush.v local.r\nret.v\n",
     "undefined"},
    {"p_argument_locals_text",
     "push.s \"strtext that is long enough\"\nconv.s.v\npush.d 3\nconv.d.v\ncall.i scr_arg_locals 2\n"
     "pop.v.v local.r\npush.v local.r\nret.v\n",
     "undefined"},
    // Recursions ending by an argument below a constant, their results
    // joined as they return to a Real, an int64, a bool or a text before
    // them, given -0, an int64, a bool, undefined, a text or no argument, and
    // with a level of locals between; a local read before it is set deep in
    // them; locals made of two arguments of every kind, and entered in the
    // middle by a branch; elements written through the forms over locals
    // into an array another local and a global share, one that holds
    // itself, at indexes of every kind and at a grid's edges (a row whose
    // index wraps, a negative column, a column past the row stride, rows past
    // a gap), a sum into the array's own local and one kept in a local over
    // elements of every kind; locals stepped and divided by constants into
    // locals of every kind from NaN, the infinities and the 64-bit edges;
    // returns inside a with block.
    {"p_corner_recursion_forms",
     "push.d 10\nconv.d.v\ncall.i scr_corner_rec 1\npop.v.v local.a\npush.d -0\nconv.d.v\ncall.i scr_corner_rec 1\n"
     "pop.v.v local.b\npush.d 1.9999999999\nconv.d.v\ncall.i scr_corner_rec 1\npop.v.v local.d\npush.int64 7\n"
     "conv.l.v\ncall.i scr_corner_rec 1\npop.v.v local.e\npush.bool true\nconv.b.v\ncall.i scr_corner_rec 1\n"
     "pop.v.v local.f\npush.d 2\nconv.d.v\ncall.i scr_corner_rec 1\npop.v.v local.h\npush.d 6\nconv.d.v\n"
     "call.i scr_corner_rec_locals 1\npop.v.v local.i\npush.d -0\nconv.d.v\ncall.i scr_corner_rec_locals 1\n"
     "pop.v.v local.j\npush.d 6\nconv.d.v\ncall.i scr_corner_rec_int64 1\npop.v.v local.k\npush.d 1\nconv.d.v\n"
     "call.i scr_corner_rec_int64 1\npop.v.v local.l\npush.d 6\nconv.d.v\ncall.i scr_corner_rec_bool 1\n"
     "pop.v.v local.m\npush.v local.a\npush.v local.i\nadd.v.v\npush.v local.k\nadd.v.v\nret.v\n",
     "real 0x1.4p+55"},
    {"p_corner_recursion_text_left",
     "push.d 5\nconv.d.v\ncall.i scr_corner_rec_text 1\npop.v.v local.a\npush.v local.a\nret.v\n",
     "undefined"},
    {"p_corner_recursion_undefined_argument",
     "call.i scr_corner_undef 0\ncall.i scr_corner_rec 1\npop.v.v local.a\npush.v local.a\nret.v\n",
     "real 0x0p+0"},
    {"p_corner_recursion_missing_argument",
     "call.i scr_corner_rec 0\npop.v.v local.a\npush.v local.a\nret.v\n",
     "undefined"},
    {"p_corner_recursion_text_argument",
     "push.s \"1\"\nconv.s.v\ncall.i scr_corner_rec 1\npop.v.v local.a\npush.v local.a\nret.v\n",
     "undefined"},
    {"p_corner_read_before_set_in_locals",
     "push.d 5\nconv.d.v\ncall.i scr_corner_unset_local 1\npop.v.v local.a\npush.v local.a\nret.v\n",
     "undefined"},
    {"p_corner_argument_pairs",
     "push.int64 3\nconv.l.v\npush.d 2\nconv.d.v\ncall.i scr_corner_aa 2\npop.v.v local.a\npush.bool true\n"
     "conv.b.v\npush.d 2\nconv.d.v\ncall.i scr_corner_aa 2\npop.v.v local.b\npush.d -0\nconv.d.v\npush.d 0\n"
     "conv.d.v\ncall.i scr_corner_aa 2\npop.v.v local.c\npush.d nan\nconv.d.v\npush.d 1\nconv.d.v\n"
     "call.i scr_corner_aa 2\npop.v.v local.d\npush.d inf\nconv.d.v\npush.d inf\nconv.d.v\ncall.i scr_corner_aa 2\n"
     "pop.v.v local.e\npush.d 2\nconv.d.v\npush.int64 9007199254740993\nconv.l.v\ncall.i scr_corner_aa 2\n"
     "pop.v.v local.f\npush.v local.a\npush.v local.b\nadd.v.v\nret.v\n",
     "real 0x1p+4"},
    {"p_corner_argument_pair_undefined",
     "call.i scr_corner_undef 0\npush.d 2\nconv.d.v\ncall.i scr_corner_aa 2\npop.v.v local.a\npush.v local.a\n"
     "ret.v\n",
     "real 0x1p+2"},
    {"p_corner_argument_pair_array",
     "push.d 1\nconv.d.v\npush.int32 0\npop.v.v local.arr[]\npush.v local.arr\npush.d 2\nconv.d.v\n"
     "call.i scr_corner_aa 2\npop.v.v local.a\npush.v local.a\nret.v\n",
     "undefined"},
    {"p_corner_argument_pair_branch_in",
     "push.d 4\nconv.d.v\npush.d 3\nconv.d.v\npush.d 1\nconv.d.v\ncall.i scr_corner_aa_in 3\npop.v.v local.a\n"
     "push.d 4\nconv.d.v\npush.d 3\nconv.d.v\npush.d 0\nconv.d.v\ncall.i scr_corner_aa_in 3\npush.v local.a\n"
     "add.v.v\nret.v\n",
     "real 0x1.84p+7"},
    {"p_corner_elements_shared",
     "push.d 0\nconv.d.v\npop.v.v local.i\nfill:\npush.v local.i\npush.v local.i\nconv.v.i\n"
     "pop.v.v local.a[]\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 6\n"
     "set.lt.d.v\nbt fill\npush.v local.a\npop.v.v local.b\npush.v local.a\npop.v.v global.ga\npush.d 2\n"
     "conv.d.v\npop.v.v local.j\npush.d 77\nconv.d.v\npop.v.v local.v\npush.v local.v\npush.v local.j\n"
     "conv.v.i\npop.v.v local.a[]\npush.d 9\nconv.d.v\npop.v.v local.j\npush.v local.v\npush.v local.j\n"
     "conv.v.i\npop.v.v local.a[]\npush.d 20\nconv.d.v\npop.v.v local.j\npush.v local.v\npush.v local.j\n"
     "conv.v.i\npop.v.v local.b[]\npush.d 0\nconv.d.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\n"
     "sum:\npush.v local.s\npush.v local.i\nconv.v.i\npush.v local.b[]\nadd.v.v\npop.v.v local.s\n"
     "push.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 6\nset.lt.d.v\nbt sum\n"
     "push.int32 2\npush.v local.a[]\npush.int32 2\npush.v local.b[]\nadd.v.v\npush.int32 2\n"
     "push.v global.ga[]\nadd.v.v\npush.v local.a\ncall.i array_length_1d 1\npush.d 100\nmul.d.v\nadd.v.v\n"
     "push.v local.b\ncall.i array_length_1d 1\npush.d 10000\nmul.d.v\nadd.v.v\npush.v global.ga\n"
     "call.i array_length_1d 1\npush.d 1000000\nmul.d.v\nadd.v.v\npush.v local.s\nadd.v.v\nret.v\n",
     "real 0x1.379ff2p+23"},
    {"p_corner_elements_self_holding",
     "push.d 0\nconv.d.v\npop.v.v local.i\nfill:\npush.v local.i\npush.v local.i\nconv.v.i\n"
     "pop.v.v local.a[]\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 6\n"
     "set.lt.d.v\nbt fill\npush.v local.a\npush.int32 6\npop.v.v local.a[]\npush.d 3\nconv.d.v\n"
     "pop.v.v local.v\npush.d 7\nconv.d.v\npop.v.v local.j\npush.v local.v\npush.v local.j\nconv.v.i\n"
     "pop.v.v local.a[]\npush.d 40\nconv.d.v\npop.v.v local.j\npush.v local.v\npush.v local.j\nconv.v.i\n"
     "pop.v.v local.a[]\npush.d 1\nconv.d.v\npop.v.v local.j\npush.v local.v\npush.v local.j\nconv.v.i\n"
     "pop.v.v local.a[]\npush.s \"nested text\"\nconv.s.v\npush.int32 41\npop.v.v local.a[]\npush.d 0\n"
     "conv.d.v\npop.v.v local.i\nmore:\npush.v local.i\npush.d 42\nadd.d.v\npop.v.v local.j\npush.v local.v\n"
     "push.v local.j\nconv.v.i\npop.v.v local.a[]\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\n"
     "push.v local.i\npush.d 100\nset.lt.d.v\nbt more\npush.int32 6\npush.v local.a[]\n"
     "call.i array_length_1d 1\npush.v local.a\ncall.i array_length_1d 1\npush.d 1000\nmul.d.v\nadd.v.v\n"
     // The element that holds the array goes first: a cycle is never freed.
     "push.d 0\nconv.d.v\npush.int32 6\npop.v.v local.a[]\n"
     "push.d 0\nconv.d.v\npop.v.v local.a\nret.v\n",
     "real 0x1.159fp+17"},
    {"p_corner_element_kinds",
     "push.d 0\nconv.d.v\npop.v.v local.i\nfill:\npush.v local.i\npush.v local.i\nconv.v.i\n"
     "pop.v.v local.a[]\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 6\n"
     "set.lt.d.v\nbt fill\npush.int64 3\nconv.l.v\npop.v.v local.x1\npush.d 50\nconv.d.v\npop.v.v local.v\n"
     "push.v local.v\npush.v local.x1\nconv.v.i\npop.v.v local.a[]\npush.d 0\nconv.d.v\npop.v.v local.sx1\n"
     "push.v local.sx1\npush.v local.x1\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.sx1\n"
     "push.int64 3\nconv.l.v\npop.v.v local.wx1\npush.d 0\nconv.d.v\npop.v.v local.k\npush.v local.wx1\n"
     "push.v local.k\nconv.v.i\npop.v.v local.a[]\npush.v local.k\npush.v local.k\nconv.v.i\n"
     "push.v local.a[]\nadd.v.v\npop.v.v local.k\npush.bool true\nconv.b.v\npop.v.v local.x2\npush.d 50\n"
     "conv.d.v\npop.v.v local.v\npush.v local.v\npush.v local.x2\nconv.v.i\npop.v.v local.a[]\npush.d 0\n"
     "conv.d.v\npop.v.v local.sx2\npush.v local.sx2\npush.v local.x2\nconv.v.i\npush.v local.a[]\nadd.v.v\n"
     "pop.v.v local.sx2\npush.bool true\nconv.b.v\npop.v.v local.wx2\npush.d 0\nconv.d.v\npop.v.v local.k\n"
     "push.v local.wx2\npush.v local.k\nconv.v.i\npop.v.v local.a[]\npush.v local.k\npush.v local.k\n"
     "conv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.k\npush.d -0\nconv.d.v\npop.v.v local.x4\npush.d 50\n"
     "conv.d.v\npop.v.v local.v\npush.v local.v\npush.v local.x4\nconv.v.i\npop.v.v local.a[]\npush.d 0\n"
     "conv.d.v\npop.v.v local.sx4\npush.v local.sx4\npush.v local.x4\nconv.v.i\npush.v local.a[]\nadd.v.v\n"
     "pop.v.v local.sx4\npush.d -0\nconv.d.v\npop.v.v local.wx4\npush.d 0\nconv.d.v\npop.v.v local.k\n"
     "push.v local.wx4\npush.v local.k\nconv.v.i\npop.v.v local.a[]\npush.v local.k\npush.v local.k\n"
     "conv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.k\npush.d 5.99\nconv.d.v\npop.v.v local.x5\n"
     "push.d 50\nconv.d.v\npop.v.v local.v\npush.v local.v\npush.v local.x5\nconv.v.i\npop.v.v local.a[]\n"
     "push.d 0\nconv.d.v\npop.v.v local.sx5\npush.v local.sx5\npush.v local.x5\nconv.v.i\npush.v local.a[]\n"
     "add.v.v\npop.v.v local.sx5\npush.d 5.99\nconv.d.v\npop.v.v local.wx5\npush.d 0\nconv.d.v\n"
     "pop.v.v local.k\npush.v local.wx5\npush.v local.k\nconv.v.i\npop.v.v local.a[]\npush.v local.k\n"
     "push.v local.k\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.k\npush.d -0.5\nconv.d.v\n"
     "pop.v.v local.x6\npush.d 50\nconv.d.v\npop.v.v local.v\npush.v local.v\npush.v local.x6\nconv.v.i\n"
     "pop.v.v local.a[]\npush.d 0\nconv.d.v\npop.v.v local.sx6\npush.v local.sx6\npush.v local.x6\nconv.v.i\n"
     "push.v local.a[]\nadd.v.v\npop.v.v local.sx6\npush.d -0.5\nconv.d.v\npop.v.v local.wx6\npush.d 0\n"
     "conv.d.v\npop.v.v local.k\npush.v local.wx6\npush.v local.k\nconv.v.i\npop.v.v local.a[]\n"
     "push.v local.k\npush.v local.k\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.k\npush.s \"4\"\n"
     "conv.s.v\npop.v.v local.x3\npush.d 50\nconv.d.v\npop.v.v local.v\npush.v local.v\npush.v local.x3\n"
     "conv.v.i\npop.v.v local.a[]\npush.d 0\nconv.d.v\npop.v.v local.sx3\npush.v local.sx3\npush.v local.x3\n"
     "conv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.sx3\npush.s \"4\"\nconv.s.v\npop.v.v local.wx3\n"
     "push.d 0\nconv.d.v\npop.v.v local.k\npush.v local.wx3\npush.v local.k\nconv.v.i\npop.v.v local.a[]\n"
     "push.v local.k\npush.v local.k\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.k\npush.v local.a\n"
     "call.i array_length_1d 1\nret.v\n",
     "undefined"},
    {"p_corner_element_sum_over_array",
     "push.d 0\nconv.d.v\npop.v.v local.i\nfill:\npush.v local.i\npush.v local.i\nconv.v.i\n"
     "pop.v.v local.a[]\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 6\n"
     "set.lt.d.v\nbt fill\npush.d 0\nconv.d.v\npop.v.v local.s\npush.d 2\nconv.d.v\npop.v.v local.i\n"
     "push.v local.a\npop.v.v local.keep\npush.v local.s\npush.v local.i\nconv.v.i\npush.v local.a[]\n"
     "add.v.v\npop.v.v local.a\npush.v local.a\npush.int32 3\npush.v local.keep[]\nadd.v.v\nret.v\n",
     "real 0x1.4p+2"},
    {"p_corner_divisions_into_kinds",
     "push.d -0\nconv.d.v\npop.v.v local.x0\npush.d nan\nconv.d.v\npop.v.v local.x1\npush.d inf\nconv.d.v\n"
     "pop.v.v local.x2\npush.d -inf\nconv.d.v\npop.v.v local.x3\npush.d 9223372036854774784\nconv.d.v\n"
     "pop.v.v local.x4\npush.d -9223372036854775808\nconv.d.v\npop.v.v local.x5\npush.d 9223372036854775808\n"
     "conv.d.v\npop.v.v local.x6\npush.d 9007199254740993\nconv.d.v\npop.v.v local.x7\npush.d 1e19\nconv.d.v\n"
     "pop.v.v local.x8\npush.d -7.5\nconv.d.v\npop.v.v local.x9\npush.d 0.5\nconv.d.v\npop.v.v local.x10\n"
     "push.s \"text here that is long\"\nconv.s.v\npop.v.v local.y0_0\npush.v local.x0\npush.d 0\nadd.d.v\n"
     "push.d 3\nmod.d.v\npop.v.v local.y0_0\npush.int64 5\nconv.l.v\npop.v.v local.y0_1\npush.v local.x0\n"
     "push.d 0\nadd.d.v\npush.d -3\nrem.d.v\npop.v.v local.y0_1\npush.d -0\nconv.d.v\npop.v.v local.y0_2\n"
     "push.v local.x0\npush.d 0\nadd.d.v\npush.d -3\ndiv.d.v\npop.v.v local.y0_2\npush.v local.x0\npush.d 0\n"
     "add.d.v\npush.d 9007199254740992\nmod.d.v\npop.v.v local.y0_3\npush.s \"text here that is long\"\n"
     "conv.s.v\npop.v.v local.y0_4\npush.v local.x0\npush.d 0\nadd.d.v\npush.d -1\nmod.d.v\n"
     "pop.v.v local.y0_4\npush.int64 5\nconv.l.v\npop.v.v local.y0_5\npush.v local.x0\npush.d 0\nadd.d.v\n"
     "push.d 1\nrem.d.v\npop.v.v local.y0_5\npush.int64 5\nconv.l.v\npop.v.v local.y1_0\npush.v local.x1\n"
     "push.d 0\nadd.d.v\npush.d 3\nmod.d.v\npop.v.v local.y1_0\npush.d -0\nconv.d.v\npop.v.v local.y1_1\n"
     "push.v local.x1\npush.d 0\nadd.d.v\npush.d -3\nrem.d.v\npop.v.v local.y1_1\npush.v local.x1\npush.d 0\n"
     "add.d.v\npush.d -3\ndiv.d.v\npop.v.v local.y1_2\npush.s \"text here that is long\"\nconv.s.v\n"
     "pop.v.v local.y1_3\npush.v local.x1\npush.d 0\nadd.d.v\npush.d 9007199254740992\nmod.d.v\n"
     "pop.v.v local.y1_3\npush.int64 5\nconv.l.v\npop.v.v local.y1_4\npush.v local.x1\npush.d 0\nadd.d.v\n"
     "push.d -1\nmod.d.v\npop.v.v local.y1_4\npush.d -0\nconv.d.v\npop.v.v local.y1_5\npush.v local.x1\n"
     "push.d 0\nadd.d.v\npush.d 1\nrem.d.v\npop.v.v local.y1_5\npush.d -0\nconv.d.v\npop.v.v local.y2_0\n"
     "push.v local.x2\npush.d 0\nadd.d.v\npush.d 3\nmod.d.v\npop.v.v local.y2_0\npush.v local.x2\npush.d 0\n"
     "add.d.v\npush.d -3\nrem.d.v\npop.v.v local.y2_1\npush.s \"text here that is long\"\nconv.s.v\n"
     "pop.v.v local.y2_2\npush.v local.x2\npush.d 0\nadd.d.v\npush.d -3\ndiv.d.v\npop.v.v local.y2_2\n"
     "push.int64 5\nconv.l.v\npop.v.v local.y2_3\npush.v local.x2\npush.d 0\nadd.d.v\n"
     "push.d 9007199254740992\nmod.d.v\npop.v.v local.y2_3\npush.d -0\nconv.d.v\npop.v.v local.y2_4\n"
     "push.v local.x2\npush.d 0\nadd.d.v\npush.d -1\nmod.d.v\npop.v.v local.y2_4\npush.v local.x2\npush.d 0\n"
     "add.d.v\npush.d 1\nrem.d.v\npop.v.v local.y2_5\npush.v local.x3\npush.d 0\nadd.d.v\npush.d 3\nmod.d.v\n"
     "pop.v.v local.y3_0\npush.s \"text here that is long\"\nconv.s.v\npop.v.v local.y3_1\npush.v local.x3\n"
     "push.d 0\nadd.d.v\npush.d -3\nrem.d.v\npop.v.v local.y3_1\npush.int64 5\nconv.l.v\npop.v.v local.y3_2\n"
     "push.v local.x3\npush.d 0\nadd.d.v\npush.d -3\ndiv.d.v\npop.v.v local.y3_2\npush.d -0\nconv.d.v\n"
     "pop.v.v local.y3_3\npush.v local.x3\npush.d 0\nadd.d.v\npush.d 9007199254740992\nmod.d.v\n"
     "pop.v.v local.y3_3\npush.v local.x3\npush.d 0\nadd.d.v\npush.d -1\nmod.d.v\npop.v.v local.y3_4\n"
     "push.s \"text here that is long\"\nconv.s.v\npop.v.v local.y3_5\npush.v local.x3\npush.d 0\nadd.d.v\n"
     "push.d 1\nrem.d.v\npop.v.v local.y3_5\npush.s \"text here that is long\"\nconv.s.v\npop.v.v local.y4_0\n"
     "push.v local.x4\npush.d 0\nadd.d.v\npush.d 3\nmod.d.v\npop.v.v local.y4_0\npush.int64 5\nconv.l.v\n"
     "pop.v.v local.y4_1\npush.v local.x4\npush.d 0\nadd.d.v\npush.d -3\nrem.d.v\npop.v.v local.y4_1\n"
     "push.d -0\nconv.d.v\npop.v.v local.y4_2\npush.v local.x4\npush.d 0\nadd.d.v\npush.d -3\ndiv.d.v\n"
     "pop.v.v local.y4_2\npush.v local.x4\npush.d 0\nadd.d.v\npush.d 9007199254740992\nmod.d.v\n"
     "pop.v.v local.y4_3\npush.s \"text here that is long\"\nconv.s.v\npop.v.v local.y4_4\npush.v local.x4\n"
     "push.d 0\nadd.d.v\npush.d -1\nmod.d.v\npop.v.v local.y4_4\npush.int64 5\nconv.l.v\npop.v.v local.y4_5\n"
     "push.v local.x4\npush.d 0\nadd.d.v\npush.d 1\nrem.d.v\npop.v.v local.y4_5\npush.int64 5\nconv.l.v\n"
     "pop.v.v local.y5_0\npush.v local.x5\npush.d 0\nadd.d.v\npush.d 3\nmod.d.v\npop.v.v local.y5_0\n"
     "push.d -0\nconv.d.v\npop.v.v local.y5_1\npush.v local.x5\npush.d 0\nadd.d.v\npush.d -3\nrem.d.v\n"
     "pop.v.v local.y5_1\npush.v local.x5\npush.d 0\nadd.d.v\npush.d -3\ndiv.d.v\npop.v.v local.y5_2\n"
     "push.s \"text here that is long\"\nconv.s.v\npop.v.v local.y5_3\npush.v local.x5\npush.d 0\nadd.d.v\n"
     "push.d 9007199254740992\nmod.d.v\npop.v.v local.y5_3\npush.int64 5\nconv.l.v\npop.v.v local.y5_4\n"
     "push.v local.x5\npush.d 0\nadd.d.v\npush.d -1\nmod.d.v\npop.v.v local.y5_4\npush.d -0\nconv.d.v\n"
     "pop.v.v local.y5_5\npush.v local.x5\npush.d 0\nadd.d.v\npush.d 1\nrem.d.v\npop.v.v local.y5_5\n"
     "push.d -0\nconv.d.v\npop.v.v local.y6_0\npush.v local.x6\npush.d 0\nadd.d.v\npush.d 3\nmod.d.v\n"
     "pop.v.v local.y6_0\npush.v local.x6\npush.d 0\nadd.d.v\npush.d -3\nrem.d.v\npop.v.v local.y6_1\n"
     "push.s \"text here that is long\"\nconv.s.v\npop.v.v local.y6_2\npush.v local.x6\npush.d 0\nadd.d.v\n"
     "push.d -3\ndiv.d.v\npop.v.v local.y6_2\npush.int64 5\nconv.l.v\npop.v.v local.y6_3\npush.v local.x6\n"
     "push.d 0\nadd.d.v\npush.d 9007199254740992\nmod.d.v\npop.v.v local.y6_3\npush.d -0\nconv.d.v\n"
     "pop.v.v local.y6_4\npush.v local.x6\npush.d 0\nadd.d.v\npush.d -1\nmod.d.v\npop.v.v local.y6_4\n"
     "push.v local.x6\npush.d 0\nadd.d.v\npush.d 1\nrem.d.v\npop.v.v local.y6_5\npush.v local.x7\npush.d 0\n"
     "add.d.v\npush.d 3\nmod.d.v\npop.v.v local.y7_0\npush.s \"text here that is long\"\nconv.s.v\n"
     "pop.v.v local.y7_1\npush.v local.x7\npush.d 0\nadd.d.v\npush.d -3\nrem.d.v\npop.v.v local.y7_1\n"
     "push.int64 5\nconv.l.v\npop.v.v local.y7_2\npush.v local.x7\npush.d 0\nadd.d.v\npush.d -3\ndiv.d.v\n"
     "pop.v.v local.y7_2\npush.d -0\nconv.d.v\npop.v.v local.y7_3\npush.v local.x7\npush.d 0\nadd.d.v\n"
     "push.d 9007199254740992\nmod.d.v\npop.v.v local.y7_3\npush.v local.x7\npush.d 0\nadd.d.v\npush.d -1\n"
     "mod.d.v\npop.v.v local.y7_4\npush.s \"text here that is long\"\nconv.s.v\npop.v.v local.y7_5\n"
     "push.v local.x7\npush.d 0\nadd.d.v\npush.d 1\nrem.d.v\npop.v.v local.y7_5\n"
     "push.s \"text here that is long\"\nconv.s.v\npop.v.v local.y8_0\npush.v local.x8\npush.d 0\nadd.d.v\n"
     "push.d 3\nmod.d.v\npop.v.v local.y8_0\npush.int64 5\nconv.l.v\npop.v.v local.y8_1\npush.v local.x8\n"
     "push.d 0\nadd.d.v\npush.d -3\nrem.d.v\npop.v.v local.y8_1\npush.d -0\nconv.d.v\npop.v.v local.y8_2\n"
     "push.v local.x8\npush.d 0\nadd.d.v\npush.d -3\ndiv.d.v\npop.v.v local.y8_2\npush.v local.x8\npush.d 0\n"
     "add.d.v\npush.d 9007199254740992\nmod.d.v\npop.v.v local.y8_3\npush.s \"text here that is long\"\n"
     "conv.s.v\npop.v.v local.y8_4\npush.v local.x8\npush.d 0\nadd.d.v\npush.d -1\nmod.d.v\n"
     "pop.v.v local.y8_4\npush.int64 5\nconv.l.v\npop.v.v local.y8_5\npush.v local.x8\npush.d 0\nadd.d.v\n"
     "push.d 1\nrem.d.v\npop.v.v local.y8_5\npush.int64 5\nconv.l.v\npop.v.v local.y9_0\npush.v local.x9\n"
     "push.d 0\nadd.d.v\npush.d 3\nmod.d.v\npop.v.v local.y9_0\npush.d -0\nconv.d.v\npop.v.v local.y9_1\n"
     "push.v local.x9\npush.d 0\nadd.d.v\npush.d -3\nrem.d.v\npop.v.v local.y9_1\npush.v local.x9\npush.d 0\n"
     "add.d.v\npush.d -3\ndiv.d.v\npop.v.v local.y9_2\npush.s \"text here that is long\"\nconv.s.v\n"
     "pop.v.v local.y9_3\npush.v local.x9\npush.d 0\nadd.d.v\npush.d 9007199254740992\nmod.d.v\n"
     "pop.v.v local.y9_3\npush.int64 5\nconv.l.v\npop.v.v local.y9_4\npush.v local.x9\npush.d 0\nadd.d.v\n"
     "push.d -1\nmod.d.v\npop.v.v local.y9_4\npush.d -0\nconv.d.v\npop.v.v local.y9_5\npush.v local.x9\n"
     "push.d 0\nadd.d.v\npush.d 1\nrem.d.v\npop.v.v local.y9_5\npush.d -0\nconv.d.v\npop.v.v local.y10_0\n"
     "push.v local.x10\npush.d 0\nadd.d.v\npush.d 3\nmod.d.v\npop.v.v local.y10_0\npush.v local.x10\n"
     "push.d 0\nadd.d.v\npush.d -3\nrem.d.v\npop.v.v local.y10_1\npush.s \"text here that is long\"\n"
     "conv.s.v\npop.v.v local.y10_2\npush.v local.x10\npush.d 0\nadd.d.v\npush.d -3\ndiv.d.v\n"
     "pop.v.v local.y10_2\npush.int64 5\nconv.l.v\npop.v.v local.y10_3\npush.v local.x10\npush.d 0\nadd.d.v\n"
     "push.d 9007199254740992\nmod.d.v\npop.v.v local.y10_3\npush.d -0\nconv.d.v\npop.v.v local.y10_4\n"
     "push.v local.x10\npush.d 0\nadd.d.v\npush.d -1\nmod.d.v\npop.v.v local.y10_4\npush.v local.x10\n"
     "push.d 0\nadd.d.v\npush.d 1\nrem.d.v\npop.v.v local.y10_5\npush.v local.y0_0\nret.v\n",
     "real 0x0p+0"},
    {"p_corner_grid_edges",
     "push.d 32001\nconv.d.v\npush.d 0\nconv.d.v\ncall.i scr_corner_grid 2\npush.d 0\nconv.d.v\npush.d 1\n"
     "conv.d.v\ncall.i scr_corner_grid 2\nadd.v.v\npush.d 2\nconv.d.v\npush.d 3\nconv.d.v\n"
     "call.i scr_corner_grid 2\nadd.v.v\nret.v\n",
     "real 0x1.9e4p+9"},
    {"p_corner_grid_row_past",
     "push.d 5\nconv.d.v\npush.d 70000\nconv.d.v\ncall.i scr_corner_grid 2\nret.v\n",
     "undefined"},
    {"p_corner_grid_column_negative",
     "push.d -1\nconv.d.v\npush.d 0\nconv.d.v\ncall.i scr_corner_grid 2\nret.v\n",
     "undefined"},
    {"p_corner_return_in_with",
     "push.d 1\nconv.d.v\ncall.i scr_corner_with_lt 1\npop.v.v local.a\npush.d 5\nconv.d.v\n"
     "call.i scr_corner_with_lt 1\npop.v.v local.b\npush.d 4\nconv.d.v\ncall.i scr_corner_with_join 1\n"
     "pop.v.v local.c\npush.v local.a\npush.v local.b\nadd.v.v\npush.v local.c\nadd.v.v\nret.v\n",
     "real 0x1.2p+3"},
    {"p_corner_counter_element_kinds",
     "push.d 0\nconv.d.v\npop.v.v local.i\nfill:\npush.v local.i\npush.v local.i\nconv.v.i\n"
     "pop.v.v local.a[]\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 6\n"
     "set.lt.d.v\nbt fill\npush.s \"tx\"\nconv.s.v\npush.int32 1\npop.v.v local.a[]\npush.int64 5\nconv.l.v\n"
     "push.int32 2\npop.v.v local.a[]\npush.bool true\nconv.b.v\npush.int32 3\npop.v.v local.a[]\n"
     "push.d 0.25\nconv.d.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\nconv.d.v\n"
     "pop.v.v local.i\npush.v local.s\npush.v local.i\nconv.v.i\npush.v local.a[]\nmul.v.v\npop.v.v local.s\n"
     "push.d 2\nconv.d.v\npop.v.v local.i\npush.v local.s\npush.v local.i\nconv.v.i\npush.v local.a[]\n"
     "mul.v.v\npop.v.v local.s\npush.d 3\nconv.d.v\npop.v.v local.i\npush.v local.s\npush.v local.i\n"
     "conv.v.i\npush.v local.a[]\nmul.v.v\npop.v.v local.s\npush.d 4\nconv.d.v\npop.v.v local.i\n"
     "push.v local.s\npush.v local.i\nconv.v.i\npush.v local.a[]\nmul.v.v\npop.v.v local.s\npush.d 5\n"
     "conv.d.v\npop.v.v local.i\npush.v local.s\npush.v local.i\nconv.v.i\npush.v local.a[]\nmul.v.v\n"
     "pop.v.v local.s\npush.d 1\nconv.d.v\npop.v.v local.i\npush.v local.s\npush.v local.i\nconv.v.i\n"
     "push.v local.a[]\nmul.v.v\npop.v.v local.s\npush.v local.s\nret.v\n",
     "string \"\""},
    {"scr_arg_locals",
     "push.s \"strtext that is long enough\"\nconv.s.v\npop.v.v local.a\n"
     "push.v argument.#0\npush.v argument.#1\nsub.v.v\npop.v.v local.a\n"
     "push.v argument.#1\npush.v argument.#0\nsub.v.v\npop.v.v local.b\n"
     "push.v argument.#0\npush.v argument.#0\nmul.v.v\npop.v.v local.c\n"
     "push.v local.a\npush.v local.b\nmul.v.v\npush.v local.c\nadd.v.v\nret.v\n", ""},
    {"scr_keep", "push.v argument.#0\nret.v\n", ""},
    {"scr_akr", "push.v argument.#1\npush.v argument.#0\npush.d 3\nsub.d.v\nsub.v.v\nret.v\n", ""},
    {"scr_twice", "push.v argument.#0\npush.v argument.#0\nmul.v.v\nret.v\n", ""},
    {"scr_p5", "push.v argument.#0\npush.v argument.#1\npush.v argument.#2\npush.v argument.#3\nsub.v.v\n"
     "mul.v.v\nsub.v.v\npush.d 7\nadd.d.v\nret.v\n", ""},
    {"scr_p13", "push.v argument.#3\npush.v argument.#1\nsub.v.v\nret.v\n", ""},
    {"scr_clt", "push.v argument.#0\npush.d 2\nset.lt.d.v\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_rlt", "push.v argument.#0\npush.d 2\nset.lt.d.v\nbf no\npush.v argument.#1\nret.v\nno:\npush.d 5\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_blt", "push.v argument.#0\npush.d 2\nset.lt.d.v\nbt yes\npush.d 0\nconv.d.v\nret.v\nyes:\npush.d 1\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_cle", "push.v argument.#0\npush.d 2\nset.le.d.v\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_rle", "push.v argument.#0\npush.d 2\nset.le.d.v\nbf no\npush.v argument.#1\nret.v\nno:\npush.d 5\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_ceq", "push.v argument.#0\npush.d 2\nset.eq.d.v\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_req", "push.v argument.#0\npush.d 2\nset.eq.d.v\nbf no\npush.v argument.#1\nret.v\nno:\npush.d 5\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_cne", "push.v argument.#0\npush.d 2\nset.ne.d.v\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_rne", "push.v argument.#0\npush.d 2\nset.ne.d.v\nbf no\npush.v argument.#1\nret.v\nno:\npush.d 5\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_cge", "push.v argument.#0\npush.d 2\nset.ge.d.v\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_rge", "push.v argument.#0\npush.d 2\nset.ge.d.v\nbf no\npush.v argument.#1\nret.v\nno:\npush.d 5\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_cgt", "push.v argument.#0\npush.d 2\nset.gt.d.v\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_rgt", "push.v argument.#0\npush.d 2\nset.gt.d.v\nbf no\npush.v argument.#1\nret.v\nno:\npush.d 5\n"
     "conv.d.v\nret.v\n", ""},
    {"scr_corner_undef",
     "exit.i\n",
     ""},
    {"scr_corner_rec",
     "push.v argument.#0\npush.d 2\nset.lt.d.v\nbf rec\npush.v argument.#0\nret.v\nrec:\npush.v argument.#0\n"
     "push.d 1\nsub.d.v\ncall.i scr_corner_rec 1\npush.v argument.#0\npush.d 2\nsub.d.v\ncall.i scr_corner_rec 1\n"
     "sub.v.v\nret.v\n",
     ""},
    {"scr_corner_rec_locals",
     "push.v argument.#0\npop.v.v local.t\npush.v argument.#0\npush.d 2\nset.lt.d.v\nbf rec\n"
     "push.v argument.#0\nret.v\nrec:\npush.v local.t\npush.v argument.#0\npush.d 1\nsub.d.v\n"
     "call.i scr_corner_rec_locals 1\nsub.v.v\nret.v\n",
     ""},
    {"scr_corner_rec_int64",
     "push.v argument.#0\npush.d 2\nset.lt.d.v\nbf rec\npush.v argument.#0\nret.v\nrec:\n"
     "push.int64 9007199254740993\nconv.l.v\npush.v argument.#0\npush.d 1\nsub.d.v\n"
     "call.i scr_corner_rec_int64 1\nadd.v.v\nret.v\n",
     ""},
    {"scr_corner_rec_bool",
     "push.v argument.#0\npush.d 2\nset.lt.d.v\nbf rec\npush.v argument.#0\nret.v\nrec:\npush.bool true\n"
     "conv.b.v\npush.v argument.#0\npush.d 1\nsub.d.v\ncall.i scr_corner_rec_bool 1\nmul.v.v\nret.v\n",
     ""},
    {"scr_corner_rec_text",
     "push.v argument.#0\npush.d 2\nset.lt.d.v\nbf rec\npush.v argument.#0\nret.v\nrec:\npush.s \"t\"\n"
     "conv.s.v\npush.v argument.#0\npush.d 1\nsub.d.v\ncall.i scr_corner_rec_text 1\nadd.v.v\nret.v\n",
     ""},
    {"scr_corner_up",
     "push.v argument.#0\npush.d 2\nset.lt.d.v\nbf rec\npush.v argument.#0\nret.v\nrec:\npush.v argument.#0\n"
     "push.v argument.#0\npush.d 1\nadd.d.v\ncall.i scr_corner_up 1\nadd.v.v\nret.v\n",
     ""},
    {"scr_corner_up_locals",
     "push.v argument.#0\npush.d 1\nadd.d.v\npop.v.v local.t\npush.v local.t\npush.v local.t\n"
     "call.i scr_corner_up_locals 1\nadd.v.v\nret.v\n",
     ""},
    {"scr_corner_unset_local",
     "push.v argument.#0\npop.v.v local.t\npush.v argument.#0\npush.d 2\nset.lt.d.v\nbf rec\n"
     "push.v local.never\nret.v\nrec:\npush.v local.t\npush.d 1\nsub.d.v\ncall.i scr_corner_unset_local 1\n"
     "push.v local.t\nadd.v.v\nret.v\n",
     ""},
    {"scr_corner_aa",
     "push.v argument.#0\npush.v argument.#1\nsub.v.v\npop.v.v local.d\npush.v argument.#1\n"
     "push.v argument.#0\nmul.v.v\npop.v.v local.m\npush.v argument.#0\npush.v argument.#1\nadd.v.v\n"
     "pop.v.v local.p\npush.v local.d\npush.v local.m\nadd.v.v\npush.v local.p\nadd.v.v\nret.v\n",
     ""},
    {"scr_corner_aa_in",
     "push.v argument.#2\nconv.v.b\nbf plain\npush.d 100\nconv.d.v\nb mid\nplain:\npush.v argument.#0\nmid:\n"
     "push.v argument.#1\nsub.v.v\npop.v.v local.d\npush.v local.d\nret.v\n",
     ""},
    {"scr_corner_with_lt",
     "push.i -1\npushenv end\nbody:\npush.v argument.#0\npush.d 2\nset.lt.d.v\nbf no\npush.v argument.#0\n"
     "ret.v\nno:\nend:\npopenv body\npush.d 7\nconv.d.v\nret.v\n",
     ""},
    {"scr_corner_with_join",
     "push.i -1\npushenv end\nbody:\npush.v argument.#0\npush.d 1\nsub.d.v\ncall.i scr_corner_rec 1\n"
     "push.v argument.#0\npush.d 2\nsub.d.v\ncall.i scr_corner_rec 1\nadd.v.v\nret.v\nend:\npopenv body\n"
     "push.d 7\nconv.d.v\nret.v\n",
     ""},
    {"scr_corner_grid",
     "push.v argument.#0\npop.v.v local.r\npush.v argument.#1\npop.v.v local.c\npush.d 1\nconv.d.v\n"
     "push.int32 0\npop.v.v local.g[]\npush.d 9\nconv.d.v\npop.v.v local.v\npush.v local.v\npush.v local.r\n"
     "conv.v.i\npush.i 32000\nmul.i.i\npush.v local.c\nconv.v.i\nadd.i.i\npop.v.v local.g[]\npush.d 0.5\n"
     "conv.d.v\npop.v.v local.s\npush.v local.s\npush.v local.r\nconv.v.i\npush.i 32000\nmul.i.i\n"
     "push.v local.c\nconv.v.i\nadd.i.i\npush.v local.g[]\nadd.v.v\npop.v.v local.s\npush.v local.g\n"
     "call.i array_height_2d 1\npush.d 100\nmul.d.v\npush.v local.s\nadd.v.v\nret.v\n",
     ""},
};

// Programs refused as written, with what the refusal names: they seed
// mutations around what must stay refused. A loop dropping a 4 KB string
// with a rise of pop.e, and a rise over a with-statement's state.
const char* const kRefused[][3] = {
    {"r_rise_string",
     "push.d 0\nconv.d.v\npop.v.v local.i\ntop:\npush.d 64\nconv.d.v\n"
     "push.s \"a text of sixty-two characters, dropped a million times over\"\nconv.s.v\ncall.i string_repeat 2\n"
     "pop.e.v 1024\npush.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\npush.v local.i\npush.d 3000000\n"
     "set.lt.d.v\nbt top\nexit.i\n",
     "drops a variable as the stack rises"},
    {"r_rise_with", "push.i -1\npushenv end\nbody:\npush.int32 1\npop.e.i 2304\nb after\nend:\npopenv body\nafter:\nexit.i\n",
     "drops a with-statement's state as the stack rises"},
};

// Programs of the object runtime: functions of one shared block (its start
// only defines them) that throw, and room code whose try statements catch
// what they throw through call.i, script_execute and method calls (call.v
// of a function and of a value that is none), and call methods of strings.
const char* const kRuntimeDefs =
    "exit.i\n"
    "thrower_start:\npush.s \"boom\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\npush.i 0\nconv.i.v\nret.v\n"
    "middle_start:\npush.s \"held\"\nconv.s.v\npush.i -1\npushenv middle_end\nmiddle_body:\ncall.i thrower 0\npopz.v\n"
    "middle_end:\npopenv middle_body\nret.v\n";
const char* const kRuntimeFunctions[] = {"thrower", "middle"};
const char* const kRuntimePrograms[][2] = {
    // try { thrower() } catch (e) { try { middle() } catch (f) { return e + f } }
    {"t_catch",
     "push.i -1\nconv.i.v\npush.i 52\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\ncall.i thrower 0\npopz.v\n"
     "push.i 0\nconv.i.v\nret.v\n"
     "call.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\npop.v.v local.e\n"
     "push.i -1\nconv.i.v\npush.i 136\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\ncall.i middle 0\npopz.v\n"
     "push.i 0\nconv.i.v\nret.v\n"
     "call.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\npush.v local.e\nadd.v.v\nret.v\n"},
    // try { script_execute(thrower) } catch (e) { return e }, a string under it all.
    {"t_execute",
     "push.s \"under\"\nconv.s.v\npush.i -1\nconv.i.v\npush.i 64\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
     "push.int32 1\nconv.i.v\ncall.i script_execute 1\nret.v\n"
     "call.i @@try_unhook@@ 0\npopz.v\nret.v\n"},
    // try { self.thrower() } catch (e) { return e }: a method call that throws.
    {"t_method_throws",
     "push.i -1\nconv.i.v\npush.i 64\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
     "call.i @@This@@ 0\npush.int32 100001\nconv.i.v\ncall.i @@script_ref@@ 1\ncall.v 0\nret.v\n"
     "call.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\nret.v\n"},
    // Values that stand for engine records, for mutations to copy, delete
    // twice, walk after the delete or hand to calls as receivers: a for-in
    // walk kept in a local, stepped and deleted, one dropped; an accessor
    // pair; a ptr() value.
    {"t_records",
     "call.i @@NewObject@@ 0\npop.v.v local.o\npush.d 5\nconv.d.v\npush.v local.o\npop.v.v member.f\n"
     "push.v local.o\ncall.i @@ForInIterator@@ 1\npop.v.v local.w\n"
     "push.v local.w\ncall.i @@ForInIteratorGetNext@@ 1\npopz.v\n"
     "push.v local.o\ncall.i @@ForInIterator@@ 1\npopz.v\n"
     "push.v local.w\ncall.i @@ForInIteratorDelete@@ 1\npopz.v\n"
     "call.i @@NewProperty@@ 0\npopz.v\n"
     "push.d 7\nconv.d.v\ncall.i ptr 1\npopz.v\n"
     "push.s \"walked\"\nconv.s.v\nret.v\n"},
    // o = {f: 5}; try { o.f called on "receiver" with "argument" } catch (e) { return "abc".toUpperCase() }:
    // a call of a value that is no function, then a method of a string.
    {"t_method_of_a_number",
     "call.i @@NewObject@@ 0\npop.v.v local.o\npush.d 5\nconv.d.v\npush.v local.o\npop.v.v member.f\n"
     "push.i -1\nconv.i.v\npush.i 124\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
     "push.s \"argument\"\nconv.s.v\npush.s \"receiver\"\nconv.s.v\npush.v local.o\npush.v member.f\ncall.v 1\nret.v\n"
     "call.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\npopz.v\n"
     "push.s \"abc\"\nconv.s.v\npush.s \"abc\"\nconv.s.v\npush.v member.toUpperCase\ncall.v 0\nret.v\n"},
};

constexpr int64_t kBudget = 3000;
// The process's resident memory may grow this much over the whole run: the
// demo game's and the programs' stores stay within about 10 MB (60 to 85
// under the sanitizers, whose allocator settles after some 20,000 cases),
// while runs that leave what they drop behind grow by 130 more.
#if RUNNER_SANITIZED
constexpr long kGrowthBoundMb = 128;
#else
constexpr long kGrowthBoundMb = 96;
#endif

long ResidentMb() { return long(resident_memory::Held() >> 20); }

int g_mutation_errors = 0;
// Counts every report and keeps it for the comparison of the dispatches.
void CountMutationError(const char* text, bool fatal)
{
    ++g_mutation_errors;
    dispatch_pair::Report(text, fatal);
}

// Reads every argument as what its kind says it is, so a forged value is a fault.
void ReadArguments(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    size_t total = 0;
    for (int i = 0; i < argc; ++i) {
        const RValue& v = args[i];
        if (v.Kind() == VALUE_STRING) {
            const char* text = RValue_GetStringText(&v);
            while (text != nullptr && *text != 0) ++text, ++total;
        } else if (v.Kind() == VALUE_ARRAY && v.pArray != nullptr) {
            for (int32_t row = 0; row < v.pArray->rowCount; ++row) total += size_t(v.pArray->rows[row].count);
        }
    }
    *result = RValue_MakeReal(double(total));
}

// Reads its least two arguments without looking at the count, as a built-in
// of a varying count may: a call given fewer must never run.
void ReadLeastTwo(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    ReadArguments(result, self, other, 2, args);
}

// The demo's built-ins that draw or read the keyboard, as readers of their arguments.
const std::pair<const char*, int> kStandIns[] = {{"draw_circle", 4}, {"draw_rectangle", 5}, {"keyboard_check", 1},
                                                 {"keyboard_check_pressed", 1}, {"show_debug_message", 1}};

struct Mutator {
    std::mt19937 random;
    explicit Mutator(uint32_t seed) : random(seed) {}
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : uint32_t(random() % n); }

    // Word indexes where instructions start, walked as Prepare walks.
    static std::vector<size_t> Starts(const std::vector<uint32_t>& words)
    {
        std::vector<size_t> starts;
        for (size_t at = 0; at < words.size(); at += VM_InstructionSize(words[at]) / 4) starts.push_back(at);
        return starts;
    }

    void Mutate(std::vector<uint32_t>& words, const std::vector<std::vector<uint32_t>>& seeds)
    {
        const uint32_t changes = 1 + Below(3);
        for (uint32_t k = 0; k < changes && !words.empty(); ++k) {
            const std::vector<size_t> starts = Starts(words);
            const size_t at = starts[Below(uint32_t(starts.size()))];
            uint32_t& word = words[at];
            const size_t length = VM_InstructionSize(word) / 4;
            switch (Below(8)) {
            case 0: words[Below(uint32_t(words.size()))] ^= 1u << Below(32); break;
            case 1: word = (word & ~(15u << 16)) | (Below(16) << 16); break;   // first type
            case 2: word = (word & ~(15u << 20)) | (Below(16) << 20); break;   // second type
            case 3: {  // the immediate: a near value or any
                const int32_t near = int32_t(int16_t(word & 0xFFFF)) + int32_t(Below(9)) - 4;
                word = (word & 0xFFFF0000u) | (Below(4) == 0 ? Below(0x10000) : uint32_t(near) & 0xFFFF);
                break;
            }
            case 4:  // an operand word: near, flags or any
                if (length > 1 && at + 1 < words.size()) {
                    uint32_t& operand = words[at + 1];
                    const uint32_t pick = Below(3);
                    operand = pick == 0 ? operand + Below(5) - 2 : pick == 1 ? operand ^ (1u << (28 + Below(4))) : uint32_t(random());
                }
                break;
            case 5:  // an opcode of the table
                word = (word & 0x00FFFFFFu) | (uint32_t(VM_TopBytes[Below(uint32_t(VM_TopByteCount))].top) << 24);
                break;
            case 6: {  // an instruction of another program spliced in
                const std::vector<uint32_t>& from = seeds[Below(uint32_t(seeds.size()))];
                const std::vector<size_t> theirs = Starts(from);
                if (theirs.empty()) break;
                const size_t begin = theirs[Below(uint32_t(theirs.size()))];
                const size_t end = std::min(from.size(), begin + VM_InstructionSize(from[begin]) / 4);
                words.insert(words.begin() + long(at), from.begin() + long(begin), from.begin() + long(end));
                break;
            }
            default:  // an instruction dropped
                words.erase(words.begin() + long(at), words.begin() + long(std::min(words.size(), at + length)));
                break;
            }
        }
    }
};

struct Tally {
    int cases = 0, accepted = 0, runs = 0;
    int compared = 0;  // runs both dispatches ended the same way
    int reported = 0;  // compared runs whose reports were compared too
    int32_t most_live_objects = 0;  // after a collection pass
};

std::string Words(const std::vector<uint32_t>& words)
{
    std::string text;
    char word[12];
    for (uint32_t w : words) {
        std::snprintf(word, sizeof word, "%08x ", w);
        text += word;
    }
    return text;
}

// Cases between collection passes: a game collects once a step, and what
// the runs drop (thrown errors, objects, locals) is garbage until a pass.
constexpr int kCasesPerCollection = 16;

struct ByteCodeMutation : RunnerTest {
    void SetUp() override
    {
        RunnerTest::SetUp();
        MemoryManager_Init();
        Clean();
    }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
        Clean();
        RunnerTest::TearDown();
    }
    static void Clean()
    {
        Code_Reset();
        Run_ResetAll();
        GameData_Reset();
        Room_InstallServices();
        Variable_ResetNames();
        Builtin_FreeAll();
        Variable_BuiltIn_Free();
        Variable_ClearAccessorFamilies();
        VM_Reset();
        Error_Reset();
        ScriptObjects_Reset();
        JS_ResetInterpreterLink();
        ObjectRuntime_SetOn(false);
    }

    // Loads a data file with the pure built-ins and stand-ins; answers the
    // patched words of every code entry.
    static std::vector<std::vector<uint32_t>> Load(const std::vector<uint8_t>& file, bool runtime = false)
    {
        Clean();
        error_sink::Install(CountMutationError);
        if (runtime) {
            // As the products' start-up has it for a game on the object runtime.
            ObjectRuntime_SetOn(true);
            ScriptObjects_Install();
            JS_InstallInterpreter();
            JS_RegisterEntryPoints();
        }
        Math_RegisterBuiltins();
        for (const auto& [name, argc] : kStandIns) Builtin_Register(name, ReadArguments, argc, 0);
        Builtin_Register("ds_list_read", ReadLeastTwo, BuiltinArgs(2, 3), 0);
        Builtin_Register("ds_stack_push", ReadLeastTwo, BuiltinArgs(2), 0);
        Runner_AddVariableFamilies();
        Variable_BuiltIn_Init();
        std::vector<std::vector<uint32_t>> seeds;
        if (!(GameData_LoadMemory(file.data(), file.size()) && GameData_ReadHeader() && LoadGameData())) return seeds;
        Script_Prepare();
        for (int id = 0;; ++id) {
            CCode entry(id, 0);
            if (entry.code == nullptr) break;
            std::vector<uint32_t> words(size_t(entry.code->size / 4));
            for (size_t i = 0; i < words.size(); ++i) words[i] = VMBuffer_Word(entry.code, int32_t(i));
            seeds.push_back(std::move(words));
        }
        return seeds;
    }

    // Runs `entry` (of the code `words`) under both dispatches from the same
    // start, the named variables it touches put back before each run and after.
    static dispatch_pair::Comparison RunEntry(CCode& entry, CInstance* runs_as, CInstance* other, const std::vector<uint32_t>& words,
                                              int64_t budget, bool plain_after_budget)
    {
        dispatch_pair::World world;
        world.Take(runs_as, dispatch_pair::NamedVariables({words}));
        auto run = [&](dispatch_pair::Outcome& out) {
            world.PutBack();
            if (ObjectRuntime_IsOn()) JS_ExceptionReset();
            RValue result = RValue_MakeUndefined();
            {
                dispatch_pair::LevelLocals levels(&out.state);
                VM_ExecCode(&entry, runs_as, other, &result);
            }
            out.result = dispatch_pair::Describe(result);
            world.DescribeInto(runs_as, out.state);
            RValue_Free(&result);
        };
        const dispatch_pair::Comparison both = dispatch_pair::RunBoth(run, budget, plain_after_budget);
        world.PutBack();
        return both;
    }

    // Mutates the seeds `cases` times and runs what Prepare accepts.
    static void Fuzz(const std::vector<std::vector<uint32_t>>& seeds, int cases, uint32_t seed, Tally* tally)
    {
        ASSERT_FALSE(seeds.empty());
        // Mutated code may meet any runtime error; it must only never crash.
        error_sink::AllowFatal mutated(error_sink::Pattern{""});
        Mutator mutator(seed);
        CInstance* self = new CInstance(16.0f, 16.0f, 100001, 0, false);
        CInstance* other = new CInstance(32.0f, 32.0f, 100002, 0, false);
        // With the object runtime on, every other run has a plain script
        // object as self (a method of a plain object, a room's creation code).
        static KXObjectBase* plain = nullptr;
        plain = ObjectRuntime_IsOn() ? KXObjectBase::Allocate(4, VALUE_UNSET, false) : nullptr;
        const GCRootSource keep = [](GCMarker* marker, void*) { GC_MarkObject(marker, plain); };
        if (plain != nullptr) GC_AddRootSource(keep, nullptr);
        for (int c = 0; c < cases; ++c) {
            std::vector<uint32_t> words = seeds[mutator.Below(uint32_t(seeds.size()))];
            mutator.Mutate(words, seeds);
            ++tally->cases;
            VMBuffer* buffer = VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
            buffer->locals = 4;
            const VMProgram* program = VM_Prepare(buffer);
            if (program->valid) {
                ++tally->accepted;
                // Each entry the walk found, the first few of them.
                int entries = 0;
                for (int32_t i = 0; i < program->count && entries < 3; ++i) {
                    if (!program->Entries()[i]) continue;
                    ++entries;
                    CCode entry(-1, 0);
                    entry.code = buffer;
                    entry.codeOffset = program->Insns()[i].offset;
                    entry.name = "mutated";
                    CInstance* runs_as = plain != nullptr && (c & 1) != 0 ? Object_AsInstance(plain) : self;
                    // A throw caught before the throwing call loops without a
                    // branch: the plain run only follows a checked one that ended.
                    const dispatch_pair::Comparison both =
                        RunEntry(entry, runs_as, other, words, kBudget, !ObjectRuntime_IsOn());
                    EXPECT_NE(both.verdict, dispatch_pair::Verdict::Differ)
                        << "entry at " << entry.codeOffset << " of " << Words(words) << "\n" << both.Text();
                    if (both.verdict == dispatch_pair::Verdict::Same) ++tally->compared;
                    if (both.verdict == dispatch_pair::Verdict::Same && !both.checked.reports.empty()) ++tally->reported;
                    entry.code = nullptr;
                    ++tally->runs;
                }
            }
            VMBuffer_Free(buffer);
            if (c % kCasesPerCollection == kCasesPerCollection - 1) {
                GC_Collect(nullptr);
                tally->most_live_objects = std::max(tally->most_live_objects, GC_ObjectTable().used);
            }
        }
        if (plain != nullptr) GC_RemoveRootSource(keep, nullptr);
        delete self;
        delete other;
    }
};

int Cases()
{
    const char* text = std::getenv("RUNNER_MUTATION_CASES");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 30000;
}

std::string RuntimeManifest()
{
    std::string m = "{\"header\": {\"name\": \"m\", \"bytecode_version\": 16, \"info_flags\": [\"object_runtime\"], "
                    "\"room_order\": [0]}, \"rooms\": [{\"name\": \"room0\"}], \"code\": [{\"name\": \"rt_defs\", \"text\": \"" +
                    ManifestText(kRuntimeDefs) + "\"}";
    std::string scripts = "{\"name\": \"rt_defs\", \"code\": \"rt_defs\"}";
    for (const char* name : kRuntimeFunctions) {
        m += std::string(", {\"name\": \"") + name + "\", \"shares\": \"rt_defs\", \"at\": \"" + name + "_start\"}";
        scripts += std::string(", {\"name\": \"") + name + "\", \"code\": \"" + name + "\"}";
    }
    for (const auto& program : kRuntimePrograms)
        m += std::string(", {\"name\": \"") + program[0] + "\", \"text\": \"" + ManifestText(program[1]) + "\"}";
    return m + "], \"scripts\": [" + scripts + "]}";
}

// A data file's manifest of code entries by name and text (in order); those
// named scr_* are scripts as well.
std::string ManifestOf(const std::vector<std::pair<std::string, std::string>>& codes)
{
    std::string m = "{\"header\": {\"name\": \"m\", \"bytecode_version\": 16, \"room_order\": [0]}, "
                    "\"rooms\": [{\"name\": \"room0\"}], \"objects\": [{\"name\": \"obj_thing\"}], \"code\": [";
    std::string scripts;
    for (size_t i = 0; i < codes.size(); ++i) {
        const std::string& name = codes[i].first;
        m += std::string(i ? ", " : "") + "{\"name\": \"" + name + "\", \"text\": \"" + ManifestText(codes[i].second.c_str()) + "\"}";
        if (name.rfind("scr_", 0) == 0)
            scripts += std::string(scripts.empty() ? "" : ", ") + "{\"name\": \"" + name + "\", \"code\": \"" + name + "\"}";
    }
    return m + "], \"scripts\": [" + scripts + "]}";
}

std::string ProgramsManifest()
{
    std::vector<std::pair<std::string, std::string>> codes;
    for (const auto& program : kPrograms) codes.emplace_back(program[0], program[1]);
    for (const auto& refused : kRefused) codes.emplace_back(refused[0], refused[1]);
    return ManifestOf(codes);
}

TEST_F(ByteCodeMutation, WhatPrepareAcceptsRunsWithTheStackItsShapesSay)
{
    const int cases = Cases();
    const long resident_before = ResidentMb();
    Tally tally;
    // The programs as written all pass and run; the refused ones are refused
    // for what they drop.
    const std::vector<std::vector<uint32_t>> programs = Load(BuildDataFile(ProgramsManifest(), ""));
    ASSERT_EQ(programs.size(), std::size(kPrograms) + std::size(kRefused));
    for (size_t i = 0; i < programs.size(); ++i) {
        VMBuffer* buffer = VMBuffer_Create(reinterpret_cast<const uint8_t*>(programs[i].data()), int32_t(programs[i].size() * 4), true);
        const VMProgram* program = VM_Prepare(buffer);
        if (i < std::size(kPrograms)) {
            EXPECT_TRUE(program->valid) << kPrograms[i][0] << " at " << program->badOffset << ": " << program->error;
        } else {
            const auto& refused = kRefused[i - std::size(kPrograms)];
            EXPECT_FALSE(program->valid) << refused[0];
            EXPECT_NE(std::string(program->error).find(refused[2]), std::string::npos) << refused[0] << ": " << program->error;
        }
        VMBuffer_Free(buffer);
    }
    Fuzz(programs, cases / 2, 77, &tally);
    const std::vector<std::vector<uint32_t>> demo = Load(BuildDataFileFromManifest(DEMO_MANIFEST, ""));
    Fuzz(demo, cases - cases / 2 - cases / 4, 78, &tally);
    // The object runtime's programs: as written every throw is caught.
    const std::vector<std::vector<uint32_t>> runtime = Load(BuildDataFile(RuntimeManifest(), ""), true);
    ASSERT_EQ(runtime.size(), 1 + std::size(kRuntimeFunctions) + std::size(kRuntimePrograms));
    const int errors_before = g_mutation_errors;
    CInstance* self = new CInstance(16.0f, 16.0f, 100001, 0, false);
    for (size_t i = 1 + std::size(kRuntimeFunctions); i < runtime.size(); ++i) {
        CCode entry(int32_t(i), 0);
        RValue result = RValue_MakeUndefined();
        VM_ExecCode(&entry, self, self, &result);
        EXPECT_EQ(result.Kind(), VALUE_STRING) << kRuntimePrograms[i - 1 - std::size(kRuntimeFunctions)][0];
        RValue_Free(&result);
    }
    delete self;
    EXPECT_EQ(g_mutation_errors, errors_before) << "a throw escaped its catch";
    // What stays reachable once a pass has taken what the written programs dropped.
    GC_Collect(nullptr);
    const int32_t live_before = GC_ObjectTable().used;
    Fuzz(runtime, cases / 4, 79, &tally);
    std::printf("byte-code mutation: %d cases, %d accepted, %d entries run, %d alike under both dispatches (%d of them "
                "reporting), %d errors\n",
                tally.cases, tally.accepted, tally.runs, tally.compared, tally.reported, g_mutation_errors);
    std::printf("byte-code mutation: %d objects live before the runtime's runs, at most %d after a pass\n", live_before, tally.most_live_objects);
    const long grown = ResidentMb() - resident_before;
    std::printf("byte-code mutation: resident memory grew by %ld MB\n", grown);
    EXPECT_LT(grown, kGrowthBoundMb) << "what the runs dropped was not given back";
    // A few objects stay in the variables the runs wrote; garbage a pass
    // leaves, or objects a run keeps reachable, count in thousands.
    EXPECT_LT(tally.most_live_objects, live_before + 64) << "objects the runs dropped outlive a collection pass";
    EXPECT_EQ(tally.cases, cases);
    // The mutations must leave enough code that passes to exercise the loop,
    // and the dispatches must be compared over most of it (the budget ends
    // the rest, or state no run puts back).
    EXPECT_GT(tally.accepted, cases / 10);
    EXPECT_GT(tally.compared, tally.runs / 2);
    // Reports reach the comparison through the test's error sink.
    EXPECT_GT(tally.reported, tally.compared / 10);
}

TEST_F(ByteCodeMutation, ProgramsAsWrittenAnswerAlikeUnderBothDispatches)
{
    std::vector<std::pair<std::string, std::string>> codes;
    for (const auto& program : kAsWritten) codes.emplace_back(program[0], program[1]);
    const std::vector<std::vector<uint32_t>> programs = Load(BuildDataFile(ManifestOf(codes), ""));
    ASSERT_EQ(programs.size(), std::size(kAsWritten));
    // Some end on the error they are written to meet.
    error_sink::AllowFatal failing(error_sink::Pattern{""});
    CInstance* self = new CInstance(16.0f, 16.0f, 100001, 0, false);
    CInstance* other = new CInstance(32.0f, 32.0f, 100002, 0, false);
    for (size_t i = 0; i < programs.size(); ++i) {
        if (std::string(kAsWritten[i][0]).rfind("scr_", 0) == 0) continue;
        CCode entry(int32_t(i), 0);
        // A budget no program here comes near.
        const dispatch_pair::Comparison both = RunEntry(entry, self, other, programs[i], 1000000, true);
        EXPECT_EQ(both.verdict, dispatch_pair::Verdict::Same) << kAsWritten[i][0] << "\n" << both.Text();
        EXPECT_EQ(both.checked.result, kAsWritten[i][2]) << kAsWritten[i][0];
    }
    delete self;
    delete other;
}

// The recorder of each level's locals leaves the locals hooks as it found
// them, and one that recorded nothing (the interpreter's own locals) leaves
// them alone: the caller's hooks, set back while it lived, stay.
TEST(LevelLocalsRecorder, LeavesTheLocalsHooksAsItFoundThem)
{
    const VMHooks before = VM_Hooks();
    void (*const mine)(CInstanceBase*) = [](CInstanceBase*) {};
    void (*const theirs)(CInstanceBase*) = [](CInstanceBase*) {};
    const struct {
        const char* name;
        void (*found)(CInstanceBase*);       // the dispose hook when it began
        void (*setWhileAlive)(CInstanceBase*);  // what the caller put back meanwhile (null: nothing)
        void (*after)(CInstanceBase*);
    } rows[] = {
        {"records the object layer's", mine, nullptr, mine},
        {"records nothing, caller puts its own back", nullptr, theirs, theirs},
        {"records nothing", nullptr, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        VMHooks hooks = before;
        hooks.disposeLocals = row.found;
        VM_SetHooks(hooks);
        std::vector<std::string> out;
        {
            dispatch_pair::LevelLocals levels(&out);
            if (row.setWhileAlive != nullptr) {
                VMHooks back = VM_Hooks();
                back.disposeLocals = row.setWhileAlive;
                VM_SetHooks(back);
            }
        }
        EXPECT_EQ(VM_Hooks().disposeLocals, row.after) << row.name;
    }
    VM_SetHooks(before);
}

// A run of a million calls keeps a bounded record of its levels' locals
// (the fuzz target's runs once grew by a gigabyte), which still tells two
// runs apart by a level past the ones described in full.
TEST(LevelLocalsRecorder, KeepsABoundedRecordThatStillTellsRunsApart)
{
    struct OneLocal final : CInstanceBase {
        RValue slot = RValue_MakeReal(0.0);
        RValue* GetSlot(int32_t id) override { return id == 0 ? &slot : nullptr; }
        int32_t SlotCount() const override { return 1; }
        CInstanceBase* ScopeNext() const override { return nullptr; }
    };
    const VMHooks before = VM_Hooks();
    VMHooks hooks = before;
    hooks.disposeLocals = [](CInstanceBase*) {};
    VM_SetHooks(hooks);
    constexpr int kLevels = 5000;
    // Each level's local holds its number; `changed`, when not -1, holds 0.5 more.
    const auto record = [](int changed) {
        std::vector<std::string> out;
        {
            dispatch_pair::LevelLocals levels(&out);
            OneLocal locals;
            for (int i = 0; i < kLevels; ++i) {
                locals.slot = RValue_MakeReal(i + (i == changed ? 0.5 : 0.0));
                VM_Hooks().disposeLocals(&locals);
            }
        }
        return out;
    };
    const std::vector<std::string> plain = record(-1);
    EXPECT_LT(plain.size(), size_t(kLevels / 4));
    EXPECT_EQ(record(-1), plain);
    EXPECT_NE(record(kLevels - 2), plain);
    EXPECT_NE(record(3), plain);
    VM_SetHooks(before);
}

}  // namespace

// A call's thousands of declared locals, two of them set: the recorder
// describes those two and makes none of the members the call never made
// (once it made every one, which took a fuzzed run minutes and gigabytes).
TEST(LevelLocalsRecorder, DescribesOnlyTheLocalsACallSetAndMakesNoneOfTheOthers)
{
    constexpr int32_t kDeclared = 18000;
    const VMHooks before = VM_Hooks();
    VMHooks hooks = before;
    hooks.disposeLocals = [](CInstanceBase*) {};
    VM_SetHooks(hooks);
    KXObjectBase* const locals = VM_NewLocalsObject(kDeclared);
    ASSERT_NE(locals, nullptr);
    *locals->GetSlot(7) = RValue_MakeReal(1.5);
    *locals->GetSlot(kDeclared - 1) = RValue_MakeReal(-2.0);
    std::vector<std::string> out;
    {
        dispatch_pair::LevelLocals levels(&out);
        VM_Hooks().disposeLocals(locals);
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "locals [7] real 0x1.8p+0 [17999] real -0x1p+1");
    int32_t made = 0;
    for (int32_t id = 0; id < locals->cellCount; ++id) made += locals->cells[id] != &kUntouchedCell;
    EXPECT_EQ(made, 2);
    VM_SetHooks(before);
    VM_DisposeLocalsObject(locals);
}

// A value the pair compares is described in bounded text however it holds
// itself: an array in every element of its many rows once took the
// description (rows * 32)^3 elements and stopped a fuzz run on a timeout.
TEST(DispatchPairDescribe, AnArrayThatHoldsItselfEverywhereIsDescribedInBoundedText)
{
    constexpr int32_t kRows = 200, kColumns = 32;
    RValue array = RValue_MakeUndefined();
    for (int32_t row = 0; row < kRows; ++row)
        for (int32_t column = 0; column < kColumns; ++column) {
            RValue v = RValue_MakeReal(column);
            RValue_ArraySet(&array, &v, row * ARRAY_ROW_STRIDE + column);
        }
    // Raw copies of the variable, no reference taken: taken back out before the free.
    for (int32_t row = 0; row < kRows; ++row)
        for (int32_t column = 0; column < kColumns; ++column) array.pArray->rows[row].elements[column] = array;
    const std::string text = dispatch_pair::Describe(array);
    for (int32_t row = 0; row < kRows; ++row)
        for (int32_t column = 0; column < kColumns; ++column) array.pArray->rows[row].elements[column] = RValue_MakeReal(0);
    RValue_Free(&array);
    EXPECT_LT(text.size(), size_t(1) << 20);
    EXPECT_EQ(text.rfind("array [array [array [array", 0), 0u);
}

// Every NaN reads alike (which of two NaN operands an operation answers is
// the compiler's choice); every other bit of a real counts.
TEST(DispatchPairDescribe, NaNsReadAlikeAndOtherBitsCount)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(dispatch_pair::Describe(RValue_MakeReal(nan)), dispatch_pair::Describe(RValue_MakeReal(-nan)));
    EXPECT_NE(dispatch_pair::Describe(RValue_MakeReal(0.0)), dispatch_pair::Describe(RValue_MakeReal(-0.0)));
    EXPECT_NE(dispatch_pair::Describe(RValue_MakeReal(1.0)), dispatch_pair::Describe(RValue_MakeReal(std::nextafter(1.0, 2.0))));
    EXPECT_NE(dispatch_pair::Describe(RValue_MakeReal(nan)), dispatch_pair::Describe(RValue_MakeReal(HUGE_VAL)));
}
