// A code buffer checked and decoded for the interpreter. Code comes from
// data files and the debugger, so nothing runs before VM_Prepare has walked
// it: instruction boundaries, operands inside the buffer, branch targets on
// instruction starts in [0, size], known opcode and type forms, operator
// pairs that have a result slot, built-in calls with the built-in's own
// argument count, and the kind of every stack item along every path (the
// type codes of each instruction say what it takes and leaves): an
// instruction may only read items of the kinds it names, where paths meet
// their stacks must be as deep and items whose kinds differ become MIXED
// words nobody may read (a value, string or with-statement may not meet
// another kind: it could not be released), and a stack rearrangement moves
// whole items, never below the top, and its rise drops plain numbers only. The decoded array holds one entry per instruction
// (an internal opcode with the specialised forms, the operand, a branch's
// target as an instruction index) and a sentinel that ends the run; with
// the maximum depth known the loop needs no bounds test per push.
#pragma once

#include <cstdint>

#include "script/code/bytecode.h"
#include "script/vm/vm_shapes.h"

// Internal opcodes of the dispatch loop.
enum VMOp : uint8_t {
    VMOP_END,         // the code's end (sentinel)
    VMOP_PUSH8,       // 8-byte constant (double, int64)
    VMOP_PUSH4,       // 4-byte constant (float, int32, bool, push.i, push.e)
    VMOP_PUSHSTR,     // a string of the data file's table
    VMOP_PUSHLOC,
    VMOP_PUSHGLB,
    VMOP_PUSHBLT,
    VMOP_DUP,
    VMOP_DUPSWAP,
    VMOP_CONV,
    VMOP_CONV_IV,     // int32 to variable
    VMOP_CONV_DV,     // double to variable
    VMOP_BINARY,      // typed operator: opcode in the word
    VMOP_ADD_II,
    VMOP_SUB_II,
    VMOP_MUL_II,
    VMOP_NEG,
    VMOP_NOT,
    VMOP_SET,
    VMOP_SET_II,
    VMOP_B,
    VMOP_BT,
    VMOP_BF,
    VMOP_RET,
    VMOP_EXIT,
    VMOP_POPZ,
    VMOP_INDEX_CHECK, // break -1
    VMOP_NOP,         // other break words
    VMOP_CALL_BUILTIN,
    VMOP_CALL_SCRIPT,
    VMOP_CALL,
    VMOP_PUSHV,       // push.v: any scope
    VMOP_PUSHV_LOCAL, // push.v of a local, scope in the word, no index
    VMOP_POPV,        // pop into a variable: any scope
    VMOP_POPV_LOCAL,  // pop.v.v into a local, scope in the word, no index
    VMOP_POP_SWAP,    // pop.e: the stack rearrangement
    VMOP_PUSHENV,
    VMOP_POPENV,
    VMOP_POPENV_EXIT, // popenv leaving the block early
    VMOP_ARITH,       // add, sub, mul of doubles and variables: reals inline
    VMOP_SET_REAL,    // comparison of doubles and variables: reals inline
    VMOP_RUNTIME,     // an object-runtime form (vm_runtime.h); may throw
    VMOP_CALLV,       // call of a function value
    VMOP_CALL_BUILTIN_RT, // a built-in call that may throw
    VMOP_BREAKPOINT,  // an armed breakpoint (never decoded, set by arming)
    // Fast forms (VMInsn::fast only): one handler for a run of `span`
    // decoded instructions, or a narrower single one. Each tests the kinds
    // its fast path needs and otherwise runs the first instruction's own
    // handler, so every error, offset and stop is the plain run's.
    VMOP_PUSHV_ARG,      // push.v of the running script's argument a
    VMOP_LOC_K_ADD,      // push.v local a; push K; add (a Real pushed)
    VMOP_LOC_K_SUB,
    VMOP_LOC_K_MUL,
    VMOP_K_ADD,          // push K; add with the variable on top
    VMOP_K_SUB,
    VMOP_K_MUL,
    VMOP_LOC_K_ADD_POP,  // push.v local a; push K; add; pop.v.v local b (span 4; 6 with dup.v 0 after the push and popz.v after the pop)
    VMOP_LOC_K_SUB_POP,
    VMOP_LOC_K_MUL_POP,
    VMOP_K_ADD_POP,      // push K; add; pop.v.v local b
    VMOP_K_SUB_POP,
    VMOP_K_MUL_POP,
    VMOP_LOC_K_CMP_BR,   // push.v local a; push K; set; bt/bf (branch mask b), or push K first (the mask's less and greater swapped)
    VMOP_K_CMP_BR,       // push K; set; bt/bf with the variable on top
    VMOP_ARITH_POP,      // add/sub/mul of two Real variables; pop.v.v local b
    VMOP_PUSHV_SELF,     // push.v of self's variable slot a (no index)
    VMOP_POPV_SELF,      // pop.v.v into self's variable slot a (no index)
    VMOP_PUSHV_SELF_BLT, // push.v of self's built-in variable a (no index)
    VMOP_POPV_SELF_BLT,  // pop.v.v into self's built-in variable a (no index)
    VMOP_SELF_K_CMP_BR,  // push.v self's built-in a; push K; set; bt/bf (branch mask b)
    VMOP_ARG_K_ADD,      // push.v argument a; push K; add (a Real pushed)
    VMOP_ARG_K_SUB,
    VMOP_ARG_K_MUL,
    VMOP_PUSHV_LOCAL2,   // push.v local a; push.v local b
    VMOP_ARITH_RET,      // add/sub/mul of two Real variables; ret.v
    VMOP_LOC_K_ADD_POP_CMP_BR,  // LOC_K_ADD_POP, then the LOC_K_CMP_BR after it (span - 4 on), all of one local
    VMOP_LOC_K_SUB_POP_CMP_BR,
    VMOP_LOC_K_MUL_POP_CMP_BR,
    // Two operators into a local, nine each by the pair (first operator,
    // second): push.v local a; push K; op1; push K2; op2; pop.v.v local b,
    // K2 the constant of the push at +3 ...
    VMOP_LOC_K_K_ADD_ADD_POP, VMOP_LOC_K_K_ADD_SUB_POP, VMOP_LOC_K_K_ADD_MUL_POP,
    VMOP_LOC_K_K_SUB_ADD_POP, VMOP_LOC_K_K_SUB_SUB_POP, VMOP_LOC_K_K_SUB_MUL_POP,
    VMOP_LOC_K_K_MUL_ADD_POP, VMOP_LOC_K_K_MUL_SUB_POP, VMOP_LOC_K_K_MUL_MUL_POP,
    // ... push.v local c; push.v local a; push K; op1; op2; pop.v.v local b,
    // c the head's own local ...
    VMOP_LOC_LOC_K_ADD_ADD_POP, VMOP_LOC_LOC_K_ADD_SUB_POP, VMOP_LOC_LOC_K_ADD_MUL_POP,
    VMOP_LOC_LOC_K_SUB_ADD_POP, VMOP_LOC_LOC_K_SUB_SUB_POP, VMOP_LOC_LOC_K_SUB_MUL_POP,
    VMOP_LOC_LOC_K_MUL_ADD_POP, VMOP_LOC_LOC_K_MUL_SUB_POP, VMOP_LOC_LOC_K_MUL_MUL_POP,
    // ... push.v local a; push K; op1; push.v local c; op2; pop.v.v local b,
    // c the local of the push at +3.
    VMOP_LOC_K_LOC_ADD_ADD_POP, VMOP_LOC_K_LOC_ADD_SUB_POP, VMOP_LOC_K_LOC_ADD_MUL_POP,
    VMOP_LOC_K_LOC_SUB_ADD_POP, VMOP_LOC_K_LOC_SUB_SUB_POP, VMOP_LOC_K_LOC_SUB_MUL_POP,
    VMOP_LOC_K_LOC_MUL_ADD_POP, VMOP_LOC_K_LOC_MUL_SUB_POP, VMOP_LOC_K_LOC_MUL_MUL_POP,
    // LOC_K_K_*_POP, then the LOC_K_CMP_BR after it.
    VMOP_LOC_K_K_ADD_ADD_POP_CMP_BR, VMOP_LOC_K_K_ADD_SUB_POP_CMP_BR, VMOP_LOC_K_K_ADD_MUL_POP_CMP_BR,
    VMOP_LOC_K_K_SUB_ADD_POP_CMP_BR, VMOP_LOC_K_K_SUB_SUB_POP_CMP_BR, VMOP_LOC_K_K_SUB_MUL_POP_CMP_BR,
    VMOP_LOC_K_K_MUL_ADD_POP_CMP_BR, VMOP_LOC_K_K_MUL_SUB_POP_CMP_BR, VMOP_LOC_K_K_MUL_MUL_POP_CMP_BR,
    // push.v argument a; push.v argument b; push K; op1; op2; ret.v: the
    // operators are read from their own words.
    VMOP_ARG_ARG_K_RET,
    VMOP_ARG_K_CMP_BR,   // push.v argument a; push K; set; bt/bf (branch mask b); these K_CMP_BR forms also head push K; push.v; set; bt/bf
    VMOP_ARG_RET,        // push.v argument a; ret.v
    VMOP_K_VAR,          // push K; conv to a variable (a Real pushed)
    VMOP_PUSHV_GLOBAL,   // push.v of global id a (no index): a Real in its cell
    VMOP_POPV_GLOBAL,    // pop.v.v into global id a (no index): a Real into a cell holding nothing to release
    VMOP_PUSHV_OTHER,    // push.v of other's variable slot a (no index)
    VMOP_POPV_OTHER,     // pop.v.v into other's variable slot a (no index)
    // push.v V a; push K; op; pop.v.v V b, V a global (ids) or self's slot
    // (slot numbers), by the operator; and push.v V a; push K; set; bt/bf
    // (branch mask b).
    VMOP_GLOBAL_K_ADD_POP, VMOP_GLOBAL_K_SUB_POP, VMOP_GLOBAL_K_MUL_POP,
    VMOP_SELF_SLOT_K_ADD_POP, VMOP_SELF_SLOT_K_SUB_POP, VMOP_SELF_SLOT_K_MUL_POP,
    VMOP_GLOBAL_K_CMP_BR,
    VMOP_SELF_SLOT_K_CMP_BR,
    // Single instructions whose commonest kinds run inline.
    VMOP_CONV_VI,          // conv.v.i of a Real, bool or int32 variable
    VMOP_ARITH_DIV,        // div, rem or mod of reals (the types ARITH takes)
    VMOP_BITS_II,          // and, or, xor, shl, shr of two int32 (opcode a, shr's logical bit b)
    VMOP_PUSHV_LOCAL_ELEM, // push.v of an element of local a (the index on top)
    VMOP_POPV_LOCAL_ELEM,  // pop.v.v into an element of local a (the index on top)
    // A script's whole body one expression of its arguments and real
    // constants under add, sub and mul, then ret.v (VM_PureExpression);
    // `span` instructions up to the return.
    VMOP_ARGS_EXPR_RET,
    VMOP_LOC_VI,           // push.v local a; conv.v.i (an index made of a Real local)
    // A local stepped by an operator of another and a constant, nine by
    // the pair: push.v local b; push.v local a; push K; op1; op2; pop.v.v
    // local b (LOC_LOC_K_* whose head's local is the one written).
    VMOP_LOC_ACC_K_ADD_ADD_POP, VMOP_LOC_ACC_K_ADD_SUB_POP, VMOP_LOC_ACC_K_ADD_MUL_POP,
    VMOP_LOC_ACC_K_SUB_ADD_POP, VMOP_LOC_ACC_K_SUB_SUB_POP, VMOP_LOC_ACC_K_SUB_MUL_POP,
    VMOP_LOC_ACC_K_MUL_ADD_POP, VMOP_LOC_ACC_K_MUL_SUB_POP, VMOP_LOC_ACC_K_MUL_MUL_POP,
    // The same of self's variable slot b by local a: push.v self b; push.v
    // local a; push K; op1; op2; pop.v.v self b (c: op1's opcode, op2's << 8).
    VMOP_SELF_ACC_LOC_K,
    // An element of local b at the index local a makes: push.v local a;
    // conv.v.i; push.v local b[] (or pop.v.v local b[] of the item on top).
    VMOP_LOC_ELEM_PUSH,
    VMOP_LOC_ELEM_POP,
    // The same at a row and column index (row local a, column local c, the
    // multiplier the push.i at +2's): push.v local a; conv.v.i; push.i K;
    // mul.i.i; push.v local c; conv.v.i; add.i.i; push.v/pop.v.v local b[].
    VMOP_LOC2_ELEM_PUSH,
    VMOP_LOC2_ELEM_POP,
    // push K; div, rem or mod (opcode a) of the variable on top; pop.v.v
    // local b. K (as a double in kf) is whole and not 0 for rem and mod.
    VMOP_K_DIV_POP,
    // push.v local c; then LOC_ELEM_POP (local c's Real stored), or then
    // LOC_ELEM_PUSH; add/sub/mul; pop.v.v (local c op the element into the
    // local the pop names).
    VMOP_LOC_LOC_ELEM_POP,
    VMOP_LOC_ELEM_ARITH_POP,
    // LOC_K_ADD/SUB/MUL (opcode c), then the K_DIV_POP after it.
    VMOP_LOC_K_DIV_POP,
    // push.v of a local (the head's own reference); then LOC2_ELEM_POP (its
    // Real stored), or then LOC2_ELEM_PUSH; add/sub/mul; pop.v.v (the local
    // op the element into the local the pop names).
    VMOP_LOC_LOC2_ELEM_POP,
    VMOP_LOC2_ELEM_ARITH_POP,
    // push.v local a; push K; div, rem or mod (opcode b); conv.v.i: an
    // index made of a local divided by a constant (K in kf as K_DIV_POP's).
    VMOP_LOC_K_DIV_VI,
    // A script call as its callee was last resolved (resolve_callee): to a
    // script that is one expression of its arguments (worked out at the
    // call), or to one without locals that runs a level of its own. Both
    // fall back on CALL_SCRIPT where the resolution is stale or a test fails.
    VMOP_CALL_PURE,
    VMOP_CALL_LEVEL,
    // CALL_LEVEL's kin for a callee with locals of its own: its level takes
    // a Locals object as CALL_SCRIPT's would (the ready one, else a new one).
    VMOP_CALL_LOCALS,
    // push.v argument a; push.v argument b; add/sub/mul; pop.v.v local c:
    // two Real arguments' result kept in a local of the script.
    VMOP_ARG_ARG_ADD_POP, VMOP_ARG_ARG_SUB_POP, VMOP_ARG_ARG_MUL_POP,
    // A script call whose callee is straight-line arithmetic over its
    // arguments and locals (VMProgram::straight), worked out at the call
    // as CALL_PURE's: no level, no locals object. Falls back on CALL_SCRIPT.
    VMOP_CALL_STRAIGHT,
    // push.v / pop.v.v with the scope on the stack (no index) where it names
    // one instance (self, other or a live instance's id): its variable slot
    // a, or where a is negative its built-in -1 - a. The value of a pop under
    // the scope. An id's instance is kept over kf (VMInsn::found).
    VMOP_PUSHV_TARGET,
    VMOP_POPV_TARGET,
    // An element of self's or other's variable slot a, or of global id a
    // (the index on top; a pop's value under it) ...
    VMOP_PUSHV_SELF_ELEM, VMOP_POPV_SELF_ELEM,
    VMOP_PUSHV_OTHER_ELEM, VMOP_POPV_OTHER_ELEM,
    VMOP_PUSHV_GLOBAL_ELEM, VMOP_POPV_GLOBAL_ELEM,
    // ... and of variable slot a of the instance the scope under the index
    // names, as PUSHV_TARGET finds it.
    VMOP_PUSHV_TARGET_ELEM, VMOP_POPV_TARGET_ELEM,
    // The TARGET forms for a scope in the word (b): an object index (read
    // from its first live instance; a write goes to every one, plainly) or
    // an instance's id.
    VMOP_PUSHV_SCOPED, VMOP_POPV_SCOPED,
    VMOP_PUSHV_SCOPED_ELEM, VMOP_POPV_SCOPED_ELEM,
    // push.v local a; conv.v.i; then the PUSHV_TARGET or POPV_TARGET after
    // them (the form of the instruction at +2): a variable of the instance
    // (or for a read, the object) a local names.
    VMOP_LOC_TARGET_PUSH, VMOP_LOC_TARGET_POP,
    // A variable of the instance local a names stepped by local b, SELF_ACC_
    // LOC_K's kin: push.v local a; conv.v.i; push.v *v; push.v local b; push K;
    // op1; op2; push.v local a; conv.v.i; pop.v.v *v (c: op1's opcode, op2's
    // << 8; v the variable slot of the push's own form at +2).
    VMOP_LOC_TARGET_ACC_LOC_K,
    // b to a LOC_K_CMP_BR or ARG_K_CMP_BR form: the test it reaches run in place, so a loop
    // whose test is at its top turns in as few dispatches as one whose test
    // is at its bottom. Where the test has no form (a breakpoint on it, or
    // its local not a Real), the plain b.
    VMOP_B_TEST,
    // add, sub, mul and the bit operators of plain numbers of any kind (a
    // Real, an int32 or an int64, as items or values) inline, by the rules
    // of vm_numbers.h.
    VMOP_NUMBERS,
    // pop.v.v into the running script's own argument a (no index): a plain
    // number over one holding nothing to release.
    VMOP_POPV_ARG,
    // A comparison of reals (SET_REAL's kinds) and the bt or bf after it
    // (b: 1 for bt): the condition never lands on the stack.
    VMOP_SET_BR,
    // push.v of a local or the running script's own argument, then pop.v.v
    // into one (`x = y`): a plain Real copied across (a: the source, b: the
    // destination; c: 1 where the source is an argument, 2 the destination).
    VMOP_MOVE,
    // push.v x; push.v y; div, rem or mod; pop.v.v local c, x and y each a
    // local or the running script's own argument (a and b; counter: 1 where
    // x is an argument, 2 where y is): two Reals divided into a local.
    VMOP_VARS_DIV_POP,
    // An element of local b at the index a local stepped by a constant makes
    // (`a[i + 1]`): push.v local a; push K; add/sub/mul (opcode c); conv.v.i;
    // push.v local b[] (or pop.v.v local b[] of the item on top).
    VMOP_LOC_K_ELEM_PUSH,
    VMOP_LOC_K_ELEM_POP,
    // A repeat statement's count on the stack stepped and tested: push.i K;
    // sub.i.i; dup.i 0; conv.i.b; bt/bf (b: 1 for bt).
    VMOP_REPEAT_STEP,
    // push.v local a; push.v local b; add/sub/mul; pop.v.v local c: two
    // Real locals' result kept in a local (its reach over the three).
    VMOP_LOC_LOC_ARITH_POP,
    // Conditions and texts compared, as a short-circuit, a switch or an if
    // compiles them. A push of a constant condition then bt/bf: a jump
    // decided when the code is prepared (b 1 where taken; the span 2).
    VMOP_K_BR,
    // b to a bt/bf: the condition on top decided in place (the bt/bf's own
    // target; b 1 where the condition's truth takes it), where that
    // instruction is still its plain self (its op in counter). The way there
    // may pass more b's, conv.i.b and not.b.b, as nested short-circuits and
    // negations leave it (the test a instructions on, c branches counted);
    // VM_Unfuse drops every such form whose way a breakpoint lies on.
    VMOP_B_COND,
    // conv.v.b; bt/bf: a Real or bool value's truth decides the branch.
    VMOP_VAR_BR,
    // A text compared with a data file's text, then bt/bf (branch mask b by
    // the order of the text and the literal: 1 equal, 2 less, 4 greater):
    // push.v local a; push.s; set (or push.s first); and dup.v 0; push.s;
    // set, the switched value staying on the stack. c: the literal's push,
    // counted from the form's head. A local's head whose counter is not 0
    // leads a chain of equal or not-equal tests of that local, each where
    // the one before finds its text other than its literal (an if/else-if
    // or a || chain, whose last may be a LOC_S_CMP_B): looked up at once in
    // the table its set (ip[2].cases, its counter the tests) keeps. The
    // head's counter: the branches the tests count where none holds.
    VMOP_LOC_S_CMP_BR,
    VMOP_TOP_S_CMP_BR,
    // push.s; conv.s.v: the literal made a value (one more holder); and
    // then pop.v.v local a, into a local holding nothing or a text.
    VMOP_S_VAR,
    VMOP_S_POP_LOCAL,
    // A local compared with a constant (LOC_K_CMP_BR's, either way round),
    // then b to a bt/bf, by B_COND's ways (the test c >> 5 instructions on,
    // (c >> 1) & 15 branches, its op in counter): the comparison decides
    // that branch in place (mask b by its op and the nots on the way).
    VMOP_LOC_K_CMP_B,
    // conv.v.b; not.b.b: a Real or bool value's falsehood as a bool item.
    VMOP_VAR_NOT,
    // conv.b.v; pop.v.v local a: a bool into a local holding nothing or a text.
    VMOP_B_POP_LOCAL,
    // push.v local a; neg.v.v: a Real local negated.
    VMOP_LOC_NEG,
    // push K; b to a bt/bf: K_BR's kin for the arm that meets the other
    // by B_COND's ways (the test c instructions on, its op in counter, a
    // branches counted).
    VMOP_K_B_BR,
    // LOC_S_CMP_BR's kin ending in a b to a bt/bf (c as LOC_K_CMP_B's, the
    // literal's push c & 1).
    VMOP_LOC_S_CMP_B,
    // push.v of an element of the script's own argument a (the index on top).
    VMOP_PUSHV_ARG_ELEM,
    // dup.v 0; push K; set; bt/bf: a switch's test of its number against a
    // case's constant, the value staying on the stack (branch mask b as
    // LOC_K_CMP_BR's). The tests of a chain run in one dispatch: each next
    // one whose head still has this form is run in place.
    VMOP_DUP_K_CMP_BR,
    // push K; div, rem or mod with the variable on top, and push.v local a
    // before it (opcode b): a Real divided by a constant, the result pushed.
    VMOP_K_DIV,
    VMOP_LOC_K_DIV,
    // The same into a local (pop.v.v local c after it): `k = i % n`.
    VMOP_LOC_K_DIV_INTO,
    // `b = !a` and `b = -a` of locals: push.v local a; conv.v.b; not.b.b;
    // conv.b.v; pop.v.v local b (a Real or bool's falsehood into a local
    // holding nothing or a text), and push.v local a; neg.v.v; pop.v.v
    // local b (a Real with no flags).
    VMOP_LOC_NOT_POP,
    VMOP_LOC_NEG_POP,
    // push.v local a; push.v local c; a numeric comparison; bt/bf (branch
    // mask b, as LOC_K_CMP_BR's): a loop's test against a bound in a local.
    VMOP_LOC_LOC_CMP_BR,
    // pushenv of a live, active instance's id (kept in found as the TARGET
    // forms keep it): self becomes it, other the old self, with no iterator
    // (what the with hook does for one instance). Else the plain pushenv.
    VMOP_PUSHENV_ONE,
    // push K; conv to a variable (a Real); push.v local a; conv.v.i; pop.v.v
    // local b[]: a constant stored into an element at the index a local
    // makes (`a[i] = 0`, K in kf).
    VMOP_K_LOC_ELEM_POP,
    // push.v local a; add, sub or mul (opcode b) of the Real under it and
    // the local's: an expression's operand that is a local, where no wider
    // form takes the push.
    VMOP_LOC_ARITH,
    // push.v local a; conv.v.b; bt/bf (b: 1 for bt): a Real or bool local's
    // truth decides the branch (VAR_BR's, the local never pushed).
    VMOP_LOC_VAR_BR,
    // pop.v.v of a plain local in the object runtime (op VMOP_RUNTIME): a
    // set value that is no array into a cell its table holds with nothing
    // to release, as the runtime's pop stores it; else that pop.
    VMOP_POPV_LOCAL_RT,
    VMOP_COUNT
};

class CCode;
struct CInstance;
struct RValueString;
struct VMProgram;

// A switch's chain of equal tests of its text against literals, as one
// look-up: open addressing by the key of a text's letters up to its first
// zero byte (two at most), so a text equal by strcmp to a case's literal
// meets it whatever lies past that zero. `index` is the test's place in the
// chain; the first test of two equal literals is kept.
// A local's chain (LOC_S_CMP_BR) keeps in `index` the test's place in the
// chain << VM_TEXT_CHAIN_SHIFT | its distance from the head in instructions,
// and in `miss` the bytes from the head to where no test holds.
struct VMTextCase {
    const RValueString* literal;  // null: an empty slot
    uint32_t key;
    int32_t index;
};
struct VMTextCases {
    uint32_t mask;  // slots - 1, a power of two less one
    int32_t miss;
    VMTextCase slots[1];
};
constexpr int32_t VM_TEXT_CHAIN_SHIFT = 20;
// Chains this long or longer are looked up; two tests, found mostly by
// pointer, cost less than the look-up's call.
constexpr int32_t VM_TEXT_CASES_LEAST = 3;
inline uint32_t VM_TextKey(const char* letters)
{
    if (letters == nullptr || letters[0] == '\0') return 0;
    return uint32_t(uint8_t(letters[0])) | uint32_t(uint8_t(letters[1])) << 8;
}
inline uint32_t VM_TextKeySlot(uint32_t key, uint32_t mask) { return (key * 0x9E3779B1u >> 16) & mask; }

// A switch's chain of equal tests of its number against whole constants
// (DUP_K_CMP_BR whose head's counter is not 0: that many tests), as one
// look-up: under an epsilon of at most VM_NUMBER_CASES_EPSILON a number
// is within it of one whole number at most, so the test it can pass is
// the one first[] names at its nearest whole; any other epsilon runs the
// tests in turn. `constants` (count of them, the tests' own) follows the
// head, then first[] (size bytes).
struct VMNumberCases {
    int32_t count;  // tests in the chain
    int32_t size;   // whole numbers lo up to lo + size - 1
    double lo;
    double constants[1];
    const uint8_t* First() const { return reinterpret_cast<const uint8_t*>(constants + count); }
};
constexpr int32_t VM_NUMBER_CASES_LEAST = 3;
constexpr int32_t VM_NUMBER_CASES_SPAN = 256;  // the widest range of constants; first[] 255: no test
constexpr double VM_NUMBER_CASES_EPSILON = 0.25;

// Operands a pure argument expression (VMOP_ARGS_EXPR_RET) may stack, and
// how many it may push in all (its span is at most 10 instructions).
constexpr int32_t VM_PURE_DEPTH = 4;
constexpr int32_t VM_PURE_LEAVES = 5;

// A pure expression's shape: its pushes (1) and operators (0) in order from
// bit 0, under a leading 1. Its operands load into registers 0 up; each
// operator writes its left register, so the last leaves the result in
// register 0. VMPureShape is the registers each operator takes.
struct VMPureShape {
    int32_t leaves = 0;  // 0: not a shape a pure expression takes
    uint8_t left[VM_PURE_LEAVES - 1] = {};
    uint8_t right[VM_PURE_LEAVES - 1] = {};
};
constexpr VMPureShape VM_PureShape(uint32_t pattern)
{
    VMPureShape shape;
    uint8_t stack[VM_PURE_DEPTH] = {};
    int32_t depth = 0, ops = 0, leaves = 0;
    if (pattern < 2) return VMPureShape();
    for (; pattern > 1; pattern >>= 1) {
        if (pattern & 1) {
            if (depth == VM_PURE_DEPTH || leaves == VM_PURE_LEAVES) return VMPureShape();
            stack[depth++] = uint8_t(leaves++);
        } else {
            if (depth < 2) return VMPureShape();
            shape.right[ops] = stack[--depth];
            shape.left[ops++] = stack[depth - 1];
        }
    }
    if (depth != 1 || leaves < 2) return VMPureShape();
    shape.leaves = leaves;
    return shape;
}
// Every shape, numbered (VMPureCode::shape).
struct VMPureShapes {
    uint16_t patterns[32] = {};
    int32_t count = 0;
};
constexpr VMPureShapes VM_PureShapes()
{
    VMPureShapes all;
    for (uint32_t pattern = 0; pattern < (2u << (2 * VM_PURE_LEAVES - 1)); ++pattern)
        if (VM_PureShape(pattern).leaves != 0) all.patterns[all.count++] = uint16_t(pattern);
    return all;
}
inline constexpr VMPureShapes kVMPureShapes = VM_PureShapes();

// Such an expression worked out ahead: its shape's number (twice it, plus
// one where no operand is a constant), its operands and its operators.
struct VMPureCode {
    // An argument's index, or VM_PURE_CONSTANT | the index in the span of
    // the push whose kf holds the constant.
    uint8_t leaves[VM_PURE_LEAVES];
    // By operator: 0 add, 1 sub, 2 mul.
    uint8_t ops[VM_PURE_LEAVES - 1];
    uint8_t shape;
    uint8_t argumentsNeeded;  // the highest argument index read, plus one
};
static_assert(sizeof(VMPureCode) <= 12, "a pure expression's code lies over a, b and c");
constexpr uint8_t VM_PURE_CONSTANT = 0x80;

// A script body of straight-line arithmetic: `local = expression`
// statements over its own arguments, real constants and locals it has
// already written, then `return expression`, under add, sub and mul only.
// Worked out ahead into registers: the arguments it reads, its constants,
// then one register per operator (each written once), so a local is the
// register its last write left.
constexpr int32_t VM_STRAIGHT_INSNS = 24;      // the longest such body, its return included
constexpr int32_t VM_STRAIGHT_LOCALS = 4;      // locals it may write
constexpr int32_t VM_STRAIGHT_ARGUMENTS = 8;   // arguments it may read
constexpr int32_t VM_STRAIGHT_CONSTANTS = 8;
constexpr int32_t VM_STRAIGHT_STEPS = 11;      // operators: n need n + 1 pushes and the return
constexpr int32_t VM_STRAIGHT_REGISTERS = VM_STRAIGHT_ARGUMENTS + VM_STRAIGHT_CONSTANTS + VM_STRAIGHT_STEPS;
struct VMStraightStep {
    uint8_t op;  // 0 add, 1 sub, 2 mul
    uint8_t left, right;
};
// VMStraightCode::way of a body worked out register by register: past
// every pure expression's shape.
inline constexpr uint8_t VM_STRAIGHT_BY_REGISTERS = uint8_t(2 * kVMPureShapes.count);
struct VMStraightCode {
    uint8_t span = 0;  // instructions up to the return's, included; 0: not this form
    uint8_t loads = 0, constants = 0, steps = 0;
    uint8_t result = 0;           // the register returned (always an operator's)
    uint8_t argumentsNeeded = 0;  // the highest argument index read, plus one
    uint8_t argumentsRead = 0;    // every argument below this count is read
    uint8_t localsReach = 0;      // the highest local slot written, plus one
    // 1 where every local put in for its reads, the body is one pure
    // expression of its arguments and constants (`tree`, whose constants
    // lie in the kf of the body's pushes): worked out as such.
    uint8_t flattened = 0;
    VMPureCode tree{};
    // How it is worked out: the pure expression's shape (tree.shape) where
    // flattened, else VM_STRAIGHT_BY_REGISTERS.
    uint8_t way = 0;
    uint8_t load[VM_STRAIGHT_ARGUMENTS] = {};  // registers 0 up: the argument each holds
    VMStraightStep step[VM_STRAIGHT_STEPS] = {};  // into register loads + constants + its index
    double constant[VM_STRAIGHT_CONSTANTS] = {};
};

struct VMInsn {
    uint8_t op = VMOP_END;  // the instruction's own handler
    uint8_t t1 = 0, t2 = 0;
    // Result slot bytes of a binary operator; 1 for a push of a watch
    // string; for ret, exit and the end, 1 when the stack left under what
    // they take holds values, strings or with-statements to release.
    uint8_t slot = 0;
    // The handler the plain dispatch runs: op, or a fast form covering
    // `span` instructions from here (the debug dispatch always runs op).
    uint8_t fast = VMOP_END;
    uint8_t span = 1;
    // A step-and-test form LOC_K_K_*_POP_CMP_BR tests the local it has just
    // written (LOC_K_*_POP_CMP_BR always does: it reads, writes and tests one,
    // and here counts the branches to its test: 1 after the step, 2 through
    // a b); an element form *_ELEM_ARITH_POP writes the local it reads (a
    // sum); ARG_K_CMP_BR: 1 where its branch is taken exactly when less
    // holds, 2 where exactly when it fails, else 0; VARS_DIV_POP: 1 where its
    // first operand is an argument, 2 where its second is.
    uint8_t counter = 0;
    union {
        // A pure expression's head (VMOP_ARGS_EXPR_RET): it reads every argument
        // below this count, so when it answers none of them holds a reference.
        uint8_t argumentsRead = 0;
        // A local's step by a constant (LOC_K_*_POP and their _CMP_BR): 1 where
        // the constant is an integer's, c holding it, so an int64 local steps
        // by it in int64 as the operator rules do; LOC_ACC_K_*: 1 where K
        // (kf) is an integer's, which an int64 local takes in int64.
        uint8_t whole;
    };
    uint32_t word = 0;
    union {
        int32_t target = 0;  // a jump's target, in bytes from the jump once prepared (an index before); a compare-and-branch fast form's: bytes from its entry
        // A form over several locals that takes no branch: its highest slot
        // + 1 (-1 when one is negative), so one test against the level's
        // table count finds them all in the table.
        int32_t reach;
    };
    int32_t offset = 0;    // byte offset of the word
    union {
        VMPureCode pure{};  // VMOP_ARGS_EXPR_RET's head: the expression worked out ahead
        struct {
            int32_t a, b;  // a fast form's decoded operands
            int32_t c;     // the third: the other local of a form with two; a script call's epoch
        };
    };
    union {
        double kf = 0;         // a fast form's constant
        // A switch's text tests (TOP_S_CMP_BR) whose head's counter is
        // not 0: that many of them looked up at once; on a local's chain
        // (LOC_S_CMP_BR), the set of its head, its counter the tests.
        const VMTextCases* cases;
        // ... or its number tests (DUP_K_CMP_BR), the head's own constant
        // in the table: one allocation either way (VM_FreeCases).
        const VMNumberCases* numbers;
        // A push of a data file's text: its record, made at the push's first
        // run and holding one reference of its own until the code is freed
        // (VM_ReleaseLiterals), so a push only counts one more holder.
        RValueString* literal;
        const CCode* callee;   // a script call's entry, resolved at epoch c (g_code_epoch)
        // A variable form's instance found for id b at the id table's count
        // of changes c (Script_InstanceIdChanges).
        CInstance* found;
        // An object-runtime member access: the names stamp + 1 at which its
        // reference's member id (a) was found; 0 before the first access.
        uint64_t memberStamp;
    };
    union {
        uint64_t u64;
        double d;
        int64_t l;
        int32_t i;
        uint32_t u;
        const VMProgram* program;  // a script call's callee, null where only enter_script runs it
        // An object-runtime member access keeps its reference in u (32
        // bits), so the high half holds what its read keeps: the serial of
        // an object found holding no cell of member a (0: none), whose
        // prototype answers.
        struct {
            uint32_t : 32;  // u
            uint32_t ownlessSerial;
        } member;
    } k{};
};
// Every program's code is an array of these: a field more is a sixth more
// memory for all of them, so new state goes into room a kind leaves unused.
static_assert(sizeof(VMInsn) == 48, "an instruction record stays 48 bytes");

// One allocation: this head, then count + 1 instructions (the last is END),
// then the offset table (size / 4 + 1 entries: instruction index per word),
// then one byte per instruction: 1 where a call may enter (a walk from an
// empty stack there holds: the start, and functions of a shared block);
// then, per instruction, the shape of the stack before it and the shape
// under the items it takes (indexes of the item records; -1 unreached),
// then the item records (vm_shapes.h).
struct alignas(8) VMProgram {
    int32_t count = 0;
    int32_t maxDepth = 0;  // bytes
    // Bytes a call of this code needs below its arguments: its call
    // record, its deepest point and the room every level keeps.
    int32_t callRoom = 0;
    int32_t valid = 0;
    int32_t badOffset = -1;
    char error[120] = {};
    int32_t offsetCount = 0;  // entries of the offset table
    int32_t itemCount = 0;    // item records
    // Names this program among every one made (never 0): an entry keeps
    // its start index under it (CCode::startSerial).
    uint32_t serial = 0;
    VMStraightCode straight;  // the body worked out ahead where it is straight-line arithmetic
    VMInsn* Insns() { return reinterpret_cast<VMInsn*>(this + 1); }
    const VMInsn* Insns() const { return reinterpret_cast<const VMInsn*>(this + 1); }
    int32_t* Offsets() { return reinterpret_cast<int32_t*>(Insns() + count + 1); }
    const int32_t* Offsets() const { return reinterpret_cast<const int32_t*>(Insns() + count + 1); }
    uint8_t* Entries() { return reinterpret_cast<uint8_t*>(Offsets() + offsetCount); }
    const uint8_t* Entries() const { return reinterpret_cast<const uint8_t*>(Offsets() + offsetCount); }
    int32_t* States() { return reinterpret_cast<int32_t*>(Entries() + ((count + 4) & ~3)); }
    const int32_t* States() const { return reinterpret_cast<const int32_t*>(Entries() + ((count + 4) & ~3)); }
    int32_t* Keeps() { return States() + count + 1; }
    const int32_t* Keeps() const { return States() + count + 1; }
    VMStackItem* Items() { return reinterpret_cast<VMStackItem*>(Keeps() + count + 1); }
    const VMStackItem* Items() const { return reinterpret_cast<const VMStackItem*>(Keeps() + count + 1); }
    // Stack bytes before instruction `index`; -1 unreached.
    int32_t DepthAt(int32_t index) const  // [for tests]
    {
        const int32_t shape = States()[index];
        return shape < 0 ? -1 : Items()[shape].depth;
    }
};

// Bytes a with-statement keeps on the stack: saved self, saved other, the
// target array and its cursor (whole pointers).
constexpr int32_t VM_WITH_STATE_SIZE = 32;
// The deepest stack one level of code may need, and the item records the
// walk may make per instruction (beyond a fixed allowance): code past
// either is refused.
constexpr int32_t VM_MAX_CODE_DEPTH = 1 << 20;
constexpr int32_t VM_SHAPE_ITEMS_PER_INSN = 8;

// Gives each instruction of a verified program the fast form that starts
// there (vm_fuse.cpp); `count` excludes the end sentinel.
void VM_Fuse(VMInsn* insns, int32_t count);
// The code of a prepared program whose whole body is such (span 0 where it
// is not): `locals` its buffer's local count, which every local it names
// lies under.
VMStraightCode VM_StraightLine(VMInsn* insns, int32_t count, int32_t locals);
// Drops the references the text pushes of a program's code hold (their
// records go with their last holder) and frees its switches' tables;
// `handlers` is a VMBuffer's program.
void VM_ReleaseLiterals(void* handlers);
// Back to the instructions' own handlers around `index` (a breakpoint is
// armed there), and of every form whose condition's way passes it: no fast
// form may run past it.
void VM_Unfuse(VMInsn* insns, int32_t count, int32_t index);

// Frees a switch's look-up table a decoded dup holds (VMInsn::cases or
// VMInsn::numbers).
void VM_FreeCases(VMInsn& in);

// The handler a call word gets by its function id.
VMOp VM_CallForm(uint32_t functionId);

// The buffer's program, built on first use and kept in buffer->handlers
// (freed with the buffer). An invalid program has valid 0 and says why.
const VMProgram* VM_Prepare(VMBuffer* buffer);

// Result slot bytes of a typed binary operator's written type pair; 0 when
// the pair has none (the word is then refused).
uint32_t VM_ResultSlot(uint32_t opcode, uint32_t pair);
