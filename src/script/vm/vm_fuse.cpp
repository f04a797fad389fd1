// The fast forms of a verified program. The verifier has proved the kind of
// every item each pattern reads (a variable under a constant, a condition
// for the branch), so a pattern is a match on the decoded handlers and
// their type codes alone; what stays to test at run time (a Real, a slot
// that holds nothing to release) the handlers test themselves.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/memory/memory.h"
#include "core/text/rvalue_string.h"
#include "script/code/bytecode.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm_program.h"

// Ids below the slot base and past the built-ins name no variable, so a
// slot id is never a built-in's.
static_assert(BUILTIN_VARIABLE_CAPACITY <= VARIABLE_SLOT_BASE);

namespace {

constexpr int32_t kLocalBase = 100000;  // local variable ids start here
constexpr int32_t kScopeOther = -2;

// The slot index of a plain local reference.
int32_t local_slot(const VMInsn& in) { return int32_t(in.k.u & VM_REF_ID_MASK) - kLocalBase; }

// A push of a local's value: push.v of a plain local, or push.l, which
// reads it the same where it holds a number (all a form takes inline).
bool local_push(const VMInsn& in) { return in.op == VMOP_PUSHV_LOCAL || in.op == VMOP_PUSHLOC; }

// A constant push a Real operator can take inline: a double, or an int32
// (push.i, push.int32) or int64 (push.int64) taken as its double, as the
// operator rules take either beside a Real. `type` is the operator's type
// code for it.
bool real_constant(const VMInsn& in, uint32_t type, double* out)
{
    if (in.op == VMOP_PUSH8 && in.t1 == VM_DOUBLE && type == VM_DOUBLE) {
        *out = in.k.d;
        return true;
    }
    if (in.op == VMOP_PUSH8 && in.t1 == VM_INT64 && type == VM_INT64) {
        *out = double(in.k.l);
        return true;
    }
    if (in.op == VMOP_PUSH4 && (in.t1 == VM_INT32 || in.t1 == VM_NONE) && type == VM_INT32) {
        *out = double(in.k.i);
        return true;
    }
    return false;
}

// add, sub or mul of a constant (top) and a variable, giving a variable;
// an int64 constant's operator is a plain BINARY (its result's kind is the
// variable's), which the forms run where the variable holds a Real.
bool constant_arith(const VMInsn& push, const VMInsn& op, double* k)
{
    const uint32_t code = VM_Opcode(op.word);
    const bool arith = op.op == VMOP_ARITH ||
                       (op.op == VMOP_BINARY && op.t1 == VM_INT64 && (code == OP_ADD || code == OP_SUB || code == OP_MUL));
    return arith && op.t2 == VM_VARIABLE && op.slot == 16 && real_constant(push, op.t1, k);
}

// An integer constant of a step form (push.i, push.int32, push.int64):
// an int64 variable steps by it in int64, as the operator rules do.
bool whole_constant(const VMInsn& push, int64_t* out)
{
    if (push.op == VMOP_PUSH4 && (push.t1 == VM_INT32 || push.t1 == VM_NONE)) {
        *out = push.k.i;
        return true;
    }
    if (push.op == VMOP_PUSH8 && push.t1 == VM_INT64) {
        *out = push.k.l;
        return true;
    }
    return false;
}

uint8_t arith_form(const VMInsn& op, uint8_t add)
{
    switch (VM_Opcode(op.word)) {
    case OP_ADD: return add;
    case OP_SUB: return uint8_t(add + 1);
    default: return uint8_t(add + 2);
    }
}

// The form of a two-operator run: nine from `add_add` by the pair.
uint8_t pair_form(const VMInsn& first, const VMInsn& second, uint8_t add_add)
{
    return uint8_t(arith_form(first, 0) * 3 + arith_form(second, add_add));
}

// push.v of the running script's own argument (scope -13, depth 0, no index).
bool plain_argument(const VMInsn& in)
{
    constexpr uint32_t kPlain = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    return in.op == VMOP_PUSHV && (in.k.u & (kPlain | VM_REF_INSTANCE_ID)) == kPlain && VM_Immediate(in.word) == -13 &&
           (in.k.u & VM_REF_ID_MASK & 0xFF00) == 0;
}

// add, sub or mul of two variables, giving a variable.
bool variable_arith(const VMInsn& op) { return op.op == VMOP_ARITH && op.t1 == VM_VARIABLE && op.t2 == VM_VARIABLE && op.slot == 16; }

// The branch mask of a numeric comparison and the bt/bf after it, by the
// comparison's outcome (bit 0 equal, 1 less, 2 greater within the epsilon,
// 3 both less and greater (a negative epsilon), 4 unordered), or 0 for
// another instruction after it. Every numeric comparison compares the
// difference of its operands as doubles, so one with its operands the
// other way round is the same test with less and greater swapped
// (`flipped`).
int32_t compare_branch_mask(const VMInsn& set, const VMInsn& branch, bool flipped)
{
    if (branch.op != VMOP_BT && branch.op != VMOP_BF) return 0;
    int32_t holds;
    switch (VM_SubCode(set.word)) {
    case VM_CMP_LT: holds = 2 | 8; break;
    case VM_CMP_LE: holds = 3; break;
    case VM_CMP_EQ: holds = 1; break;
    case VM_CMP_NE: holds = 6 | 8 | 16; break;
    case VM_CMP_GE: holds = 5; break;
    case VM_CMP_GT: holds = 4 | 8; break;
    default: return 0;
    }
    if (flipped) holds = (holds & ~6) | (holds & 2) << 1 | (holds & 4) >> 1;
    return branch.op == VMOP_BT ? holds : 31 & ~holds;
}

// A comparison of a constant (top) with a variable, then bt or bf: its
// branch mask, or 0 for no match. One with the constant on the left
// (pushed first: `push K; push.v x; set`) is the test of x - K flipped.
int32_t constant_compare_branch(const VMInsn& push, const VMInsn& set, const VMInsn& branch, double* k, bool flipped = false)
{
    const bool numeric = set.op == VMOP_SET_REAL || (set.op == VMOP_SET && VM_SubCode(set.word) <= VM_CMP_GT);
    const uint32_t constant_type = flipped ? set.t2 : set.t1, variable_type = flipped ? set.t1 : set.t2;
    if (!numeric || variable_type != VM_VARIABLE || !real_constant(push, constant_type, k)) return 0;
    return compare_branch_mask(set, branch, flipped);
}

// The same of two variables (`push.v x; push.v y; set`): the test of x - y.
int32_t variables_compare_branch(const VMInsn& set, const VMInsn& branch)
{
    const bool numeric = set.op == VMOP_SET_REAL || (set.op == VMOP_SET && VM_SubCode(set.word) <= VM_CMP_GT);
    if (!numeric || set.t1 != VM_VARIABLE || set.t2 != VM_VARIABLE) return 0;
    return compare_branch_mask(set, branch, false);
}

// A compare-and-branch form's target: bytes from the form's own entry at
// `index` to the branch's target, one add at run time.
int32_t branch_distance(int32_t index, const VMInsn& branch)
{
    return (branch.target - index) * int32_t(sizeof(VMInsn));
}

// A return of a value with nothing else on the level's stack to release:
// the only one a form returning a Real runs (the interpreter's return_real
// does not look again).
bool plain_return(const VMInsn& in) { return in.op == VMOP_RET && in.t1 == VM_VARIABLE && in.slot == 0; }

void set_form(VMInsn& in, uint8_t form, uint8_t span)
{
    in.fast = form;
    in.span = span;
}

// The object runtime's pop.v.v of a plain local (no index, no instance
// id, configurable), the store its pop tries first.
bool runtime_local_pop(const VMInsn& in)
{
    constexpr uint32_t kPlainLocal = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    return in.op == VMOP_RUNTIME && VM_Opcode(in.word) == OP_POP && VM_Immediate(in.word) == VARIABLE_SCOPE_LOCAL &&
           in.t1 == VM_VARIABLE && in.t2 == VM_VARIABLE &&
           (in.k.u & (kPlainLocal | VM_REF_INSTANCE_ID | VM_REF_NOT_CONFIGURABLE)) == kPlainLocal;
}

// A form's reach over its slots: the highest + 1, or -1 when one is negative.
int32_t reach_of(std::initializer_list<int32_t> slots)
{
    int32_t reach = 0;
    for (const int32_t slot : slots) {
        if (slot < 0) return -1;
        reach = std::max(reach, slot + 1);
    }
    return reach;
}

// The operand a fast form takes for a plain reference of a variable of
// `scope` (global or self) with no index: a global's id, self's slot
// number; -1 for anything else (another scope, a built-in).
int32_t variable_operand(const VMInsn& in, int32_t scope)
{
    constexpr uint32_t kPlain = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    const int32_t id = int32_t(in.k.u & VM_REF_ID_MASK);
    if ((in.k.u & (kPlain | VM_REF_INSTANCE_ID)) != kPlain || VM_Immediate(in.word) != scope || id < VARIABLE_SLOT_BASE) return -1;
    return scope == VARIABLE_SCOPE_GLOBAL ? id : id - VARIABLE_SLOT_BASE;
}

// A pop.v.v into a variable of `scope` a fast form may store into: its operand, else -1.
int32_t variable_pop(const VMInsn& in, int32_t scope)
{
    if (in.op != VMOP_POPV || (in.k.u & VM_REF_NOT_CONFIGURABLE) || in.t2 != VM_VARIABLE) return -1;
    return variable_operand(in, scope);
}

// The push.v of a variable of `scope` at `i` (its operand in a) heading
// push K; op; pop.v.v into one of the same scope (the ADD form of the family
// `add`), or push K; set; bt/bf (`compare`).
void variable_constant_forms(VMInsn* insns, int32_t i, int32_t count, int32_t scope, uint8_t add, uint8_t compare)
{
    VMInsn& in = insns[i];
    if (count - i < 4) return;
    double k = 0;
    const int32_t mask = constant_compare_branch(insns[i + 1], insns[i + 2], insns[i + 3], &k);
    if (mask != 0) {
        set_form(in, compare, 4);
        in.b = mask, in.kf = k, in.target = branch_distance(i, insns[i + 3]);
        return;
    }
    const int32_t into = variable_pop(insns[i + 3], scope);
    if (into >= 0 && constant_arith(insns[i + 1], insns[i + 2], &k)) {
        set_form(in, arith_form(insns[i + 2], add), 4);
        in.b = into, in.kf = k;
    }
}

// A step form's constant kept whole in c where it is an integer's that
// fits (VMInsn::whole).
void whole_step(VMInsn& head, const VMInsn& push)
{
    int64_t whole = 0;
    head.whole = whole_constant(push, &whole) && whole == int32_t(whole);
    head.c = head.whole ? int32_t(whole) : 0;
}

// An argument's compare-and-branch `head`, and where it falls through to
// returning an argument (`if (a < K) return b`, `next` after the test):
// that argument + 1 in c and the return in the span, so a call decides
// both at once.
void argument_returned(VMInsn& head, const VMInsn* next, int32_t left)
{
    // 1 where the branch is taken exactly when less holds, 2 where exactly
    // when it fails (a call decides those with one compare), else 0.
    constexpr int32_t kLess = 2 | 8;
    head.counter = head.b == kLess ? 1 : head.b == (31 & ~kLess) ? 2 : 0;
    if (left < 2 || !plain_argument(next[0]) || !plain_return(next[1])) return;
    head.span = 6;
    head.c = int32_t(next[0].k.u & 0xFF) + 1;
}

// The compare-and-branch form that tests the variable a push reads where
// the form reads it in place (a local, an argument of the script's own,
// a global or self's variable slot), its operand in `operand`; else 0.
uint8_t tested_variable(const VMInsn& in, int32_t* operand)
{
    if (local_push(in)) {
        *operand = local_slot(in);
        return VMOP_LOC_K_CMP_BR;
    }
    if (plain_argument(in)) {
        *operand = int32_t(in.k.u & 0xFF);
        return VMOP_ARG_K_CMP_BR;
    }
    if (in.op != VMOP_PUSHV) return 0;
    if ((*operand = variable_operand(in, VARIABLE_SCOPE_GLOBAL)) >= 0) return VMOP_GLOBAL_K_CMP_BR;
    if ((*operand = variable_operand(in, VARIABLE_SCOPE_SELF)) >= 0) return VMOP_SELF_SLOT_K_CMP_BR;
    return 0;
}

// A pop.v.v into the running script's own argument (depth 0, no index):
// its index, else -1.
int32_t own_argument_pop(const VMInsn& in)
{
    constexpr uint32_t kPlain = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    const int32_t id = int32_t(in.k.u & VM_REF_ID_MASK);
    if (in.op != VMOP_POPV || (in.k.u & (kPlain | VM_REF_INSTANCE_ID | VM_REF_NOT_CONFIGURABLE)) != kPlain ||
        VM_Immediate(in.word) != -13 || (id & 0xFF00) != 0 || in.t1 != VM_VARIABLE || in.t2 != VM_VARIABLE)
        return -1;
    return id & 0xFF;
}

// conv.v.i: a variable made an int32 (an index, mostly).
bool to_int32(const VMInsn& in) { return in.op == VMOP_CONV && in.t1 == VM_VARIABLE && in.t2 == VM_INT32; }

// The reference bits that say where its scope and index are and how a pop
// stores.
constexpr uint32_t kShapeBits = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | VM_REF_INSTANCE_ID | VM_REF_NOT_CONFIGURABLE;

// An element of a local: scope in the word, an index on the stack.
bool local_element(const VMInsn& in) { return (in.k.u & kShapeBits) == VM_REF_SCOPE_IN_WORD && VM_Immediate(in.word) == -7; }

// The form of an element access of a local at `in` whose index a run of
// locals makes: `push` for push.v, `pop` for pop.v.v of a variable, else 0.
uint8_t element_form(const VMInsn& in, uint8_t push, uint8_t pop)
{
    if (in.op == VMOP_PUSHV && local_element(in)) return push;
    if (in.op == VMOP_POPV && in.t1 == VM_VARIABLE && in.t2 == VM_VARIABLE && local_element(in)) return pop;
    return 0;
}

// push.v local; conv.v.i; push.i K; mul.i.i; push.v local; conv.v.i;
// add.i.i at `run` (seven instructions): an index of a row and a column.
bool row_column(const VMInsn* run)
{
    return local_push(run[0]) && to_int32(run[1]) && run[2].op == VMOP_PUSH4 && run[3].op == VMOP_MUL_II &&
           local_push(run[4]) && to_int32(run[5]) && run[6].op == VMOP_ADD_II;
}

// div of a variable by a constant (top), or rem or mod by a whole one from
// 1 to 2^53 in size (no division by zero to report), giving a variable.
bool constant_divide(const VMInsn& push, const VMInsn& op, double* k)
{
    const uint32_t code = VM_Opcode(op.word);
    if (op.op != VMOP_BINARY || (code != OP_DIV && code != OP_REM && code != OP_MOD) || op.t2 != VM_VARIABLE ||
        op.slot != 16 || !real_constant(push, op.t1, k))
        return false;
    const double size = std::fabs(*k);
    return code == OP_DIV || (size >= 1 && size < 9007199254740992.0 && std::trunc(*k) == *k);
}

// The one-instruction forms: an operator or an element access whose
// commonest kinds run inline. True when `in` got one.
bool single_form(VMInsn& in)
{
    if (to_int32(in)) {
        set_form(in, VMOP_CONV_VI, 1);
        return true;
    }
    if (in.op == VMOP_BINARY) {
        const uint32_t op = VM_Opcode(in.word);
        const bool divides = op == OP_DIV || op == OP_REM || op == OP_MOD;
        if (divides && (in.t1 == VM_DOUBLE || in.t1 == VM_VARIABLE || in.t1 == VM_INT32) &&
            (in.t2 == VM_DOUBLE || in.t2 == VM_VARIABLE)) {
            set_form(in, VMOP_ARITH_DIV, 1);
            in.a = int32_t(op);
            return true;
        }
        const bool bits = op == OP_AND || op == OP_OR || op == OP_XOR || op == OP_SHL || op == OP_SHR;
        if (bits && in.t1 == VM_INT32 && in.t2 == VM_INT32) {
            set_form(in, VMOP_BITS_II, 1);
            in.a = int32_t(op);
            in.b = (in.word & 0x8000) != 0;
            return true;
        }
        const auto number = [](uint32_t type) {
            return type == VM_DOUBLE || type == VM_INT32 || type == VM_INT64 || type == VM_VARIABLE;
        };
        if ((bits || op == OP_ADD || op == OP_SUB || op == OP_MUL) && number(in.t1) && number(in.t2)) {
            set_form(in, VMOP_NUMBERS, 1);
            return true;
        }
        return false;
    }
    if (in.op == VMOP_PUSHENV) {
        // No instance found yet: no id is -1.
        set_form(in, VMOP_PUSHENV_ONE, 1);
        in.found = nullptr;
        in.b = -1;
        in.c = 0;
        return true;
    }
    if (in.op == VMOP_PUSHV && local_element(in)) {
        set_form(in, VMOP_PUSHV_LOCAL_ELEM, 1);
        in.a = local_slot(in);
        return true;
    }
    if (in.op == VMOP_POPV && in.t1 == VM_VARIABLE && in.t2 == VM_VARIABLE && local_element(in)) {
        set_form(in, VMOP_POPV_LOCAL_ELEM, 1);
        in.a = local_slot(in);
        return true;
    }
    // The script's own argument (scope -13, depth 0) indexed.
    const int32_t id = int32_t(in.k.u & VM_REF_ID_MASK);
    if (in.op == VMOP_PUSHV && (in.k.u & kShapeBits) == VM_REF_SCOPE_IN_WORD && VM_Immediate(in.word) == -13 && (id & 0xFF00) == 0) {
        set_form(in, VMOP_PUSHV_ARG_ELEM, 1);
        in.a = id & 0xFF;
        return true;
    }
    return false;
}

// A push.v, or a pop.v.v of a variable (under the reference): true, with
// `pop` set for the pop.
bool variable_access(const VMInsn& in, bool* pop)
{
    *pop = in.op == VMOP_POPV && in.t1 == VM_VARIABLE && in.t2 == VM_VARIABLE;
    return in.op == VMOP_PUSHV || *pop;
}

// Such an access whose scope is on the stack, no index.
bool stack_scoped(const VMInsn& in, bool* pop) { return variable_access(in, pop) && (in.k.u & kShapeBits) == VM_REF_NO_INDEX; }

// A push.v or pop.v.v of a variable (a popped variable under the
// reference) whose scope is on the stack or is an object index or an
// instance's id in the word, or that names an element of a variable of
// self, other or the global object. The forms' found instance starts empty:
// no count of changes is 0.
void target_or_element_form(VMInsn& in)
{
    bool pop = false;
    if (!variable_access(in, &pop)) return;
    const uint32_t shape = in.k.u & kShapeBits;
    const int32_t id = int32_t(in.k.u & VM_REF_ID_MASK);
    const bool slot = id >= VARIABLE_SLOT_BASE;
    const int32_t variable = slot ? id - VARIABLE_SLOT_BASE : -1 - id;
    const auto set = [&](uint8_t form, int32_t scope) {
        set_form(in, form, 1);
        in.a = variable, in.b = scope, in.c = 0;
        in.found = nullptr;
    };
    if (shape == VM_REF_NO_INDEX) return set(pop ? VMOP_POPV_TARGET : VMOP_PUSHV_TARGET, -1);
    // An object index or an instance's id in the word.
    const int32_t scope = VM_Immediate(in.word) + ((in.k.u & VM_REF_INSTANCE_ID) ? INSTANCE_ID_BASE : 0);
    if ((shape & ~VM_REF_INSTANCE_ID) == (VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX) && scope >= 0)
        return set(pop ? VMOP_POPV_SCOPED : VMOP_PUSHV_SCOPED, scope);
    if (!slot) return;
    if ((shape & ~VM_REF_INSTANCE_ID) == VM_REF_SCOPE_IN_WORD && scope >= 0)
        return set(pop ? VMOP_POPV_SCOPED_ELEM : VMOP_PUSHV_SCOPED_ELEM, scope);
    if (shape == 0) return set(pop ? VMOP_POPV_TARGET_ELEM : VMOP_PUSHV_TARGET_ELEM, -1);
    if (shape != VM_REF_SCOPE_IN_WORD) return;
    switch (VM_Immediate(in.word)) {
    case VARIABLE_SCOPE_SELF: return set(pop ? VMOP_POPV_SELF_ELEM : VMOP_PUSHV_SELF_ELEM, -1);
    case kScopeOther: return set(pop ? VMOP_POPV_OTHER_ELEM : VMOP_PUSHV_OTHER_ELEM, -1);
    case VARIABLE_SCOPE_GLOBAL:
        set(pop ? VMOP_POPV_GLOBAL_ELEM : VMOP_PUSHV_GLOBAL_ELEM, -1);
        in.a = id;
        return;
    default: return;
    }
}

// Spans are at most 11 instructions (VM_Unfuse looks that far back); a pure
// expression's at most 10.
constexpr int32_t kLongestSpan = 11;
constexpr int32_t kLongestPure = 10;

// A push a pure argument expression takes: an argument of the script's own
// or a real constant.
bool pure_operand(const VMInsn& in)
{
    return plain_argument(in) || (in.op == VMOP_PUSH8 && in.t1 == VM_DOUBLE) ||
           (in.op == VMOP_PUSH4 && (in.t1 == VM_INT32 || in.t1 == VM_NONE));
}

// A body that is one expression of the script's own arguments and real
// constants under add, sub and mul, then ret.v: its span (the return's
// index + 1), or 0. Its operands never stack deeper than VM_PURE_DEPTH.
int32_t pure_expression_span(const VMInsn* insns, int32_t count)
{
    int32_t depth = 0;
    for (int32_t i = 0; i < count && i < kLongestPure; ++i) {
        const VMInsn& in = insns[i];
        if (pure_operand(in)) {
            if (++depth > VM_PURE_DEPTH) return 0;
        } else if (in.op == VMOP_ARITH && depth >= 2) {
            --depth;
        } else {
            return in.op == VMOP_RET && in.t1 == VM_VARIABLE && in.slot == 0 && depth == 1 && i >= 3 ? i + 1 : 0;
        }
    }
    return 0;
}

// How many of the first arguments the span's pushes all read.
int32_t arguments_read(const VMInsn* insns, int32_t span)
{
    uint64_t read = 0;
    for (int32_t i = 0; i < span; ++i) {
        const uint32_t index = insns[i].k.u & 0xFF;
        if (plain_argument(insns[i]) && index < 64) read |= uint64_t(1) << index;
    }
    return std::countr_one(read);
}

// The span's expression worked out ahead into the head's code: its shape
// (and whether it has constants), its operands in order and its operators'
// kinds. Constants are read from
// their pushes' kf. False where an argument's index does not fit.
bool compile_pure(VMInsn* insns, int32_t span)
{
    VMPureCode code{};
    uint32_t pattern = 1u << (span - 1);  // the leading 1 over span - 1 instructions
    int32_t leaves = 0, ops = 0;
    for (int32_t i = 0; i + 1 < span; ++i) {
        VMInsn& in = insns[i];
        if (in.op == VMOP_ARITH) {
            code.ops[ops++] = arith_form(in, 0);
            continue;
        }
        pattern |= 1u << i;
        if (plain_argument(in)) {
            const uint32_t index = in.k.u & 0xFF;
            if (index >= VM_PURE_CONSTANT) return false;
            code.leaves[leaves] = uint8_t(index);
            if (index + 1 > code.argumentsNeeded) code.argumentsNeeded = uint8_t(index + 1);
        } else {
            in.kf = in.op == VMOP_PUSH8 ? in.k.d : double(in.k.i);
            code.leaves[leaves] = uint8_t(VM_PURE_CONSTANT | i);
        }
        ++leaves;
    }
    bool constants = false;
    for (int32_t j = 0; j < leaves; ++j) constants |= (code.leaves[j] & VM_PURE_CONSTANT) != 0;
    for (int32_t shape = 0; shape < kVMPureShapes.count; ++shape) {
        if (kVMPureShapes.patterns[shape] != pattern) continue;
        code.shape = uint8_t(shape * 2 + (constants ? 0 : 1));
        insns[0].pure = code;
        return true;
    }
    return false;
}

// A straight-line body's code as one pure expression, its locals' reads
// replaced by what was written (an operator read twice is worked out
// twice: the same Real): its leaves, operators and shape in the postfix
// order compile_pure gives them. Left unflattened where that has too many
// operands, stacks too deep, or leaves out an argument the body reads
// (whose kind must still be tested).
void flatten(VMStraightCode& code, const uint8_t* constant_at)
{
    VMPureCode tree{};
    uint32_t pattern = 0, used = 0;
    int32_t items = 0, leaves = 0, ops = 0, depth = 0;
    bool constants = false, fits = true;
    const auto leaf = [&](uint8_t operand) {
        if (leaves == VM_PURE_LEAVES || depth == VM_PURE_DEPTH) return void(fits = false);
        tree.leaves[leaves++] = operand;
        pattern |= 1u << items++;
        ++depth;
    };
    const auto walk = [&](const auto& self, int32_t reg) -> void {
        if (!fits) return;
        if (reg < code.loads) {
            used |= 1u << reg;
            return leaf(code.load[reg]);
        }
        if (reg < code.loads + code.constants) {
            constants = true;
            return leaf(uint8_t(VM_PURE_CONSTANT | constant_at[reg - code.loads]));
        }
        const VMStraightStep& step = code.step[reg - code.loads - code.constants];
        self(self, step.left);
        self(self, step.right);
        if (!fits) return;
        tree.ops[ops++] = step.op;
        ++items;
        --depth;
    };
    walk(walk, code.result);
    if (!fits || used != (1u << code.loads) - 1) return;
    pattern |= 1u << items;
    for (int32_t shape = 0; shape < kVMPureShapes.count; ++shape) {
        if (kVMPureShapes.patterns[shape] != pattern) continue;
        tree.shape = uint8_t(shape * 2 + (constants ? 0 : 1));
        tree.argumentsNeeded = code.argumentsNeeded;
        code.tree = tree;
        code.flattened = 1;
        code.way = tree.shape;
        return;
    }
}

// A push of a data file's text (not a watch name's).
bool literal_push(const VMInsn& in) { return in.op == VMOP_PUSHSTR && in.slot == 0; }

bool conditional_branch(const VMInsn& in) { return in.op == VMOP_BT || in.op == VMOP_BF; }

// A comparison of a value (the text it holds) with a literal text, then
// bt/bf: the branch mask by the text's order against the literal (1 equal,
// 2 less, 4 greater), or 0 for no match. `flipped`: the literal pushed
// first, so it is the left operand and less and greater swap.
int32_t text_compare_branch(const VMInsn& set, const VMInsn& branch, bool flipped)
{
    const uint32_t value_type = flipped ? set.t1 : set.t2, literal_type = flipped ? set.t2 : set.t1;
    if (set.op != VMOP_SET || value_type != VM_VARIABLE || literal_type != VM_STRING || !conditional_branch(branch)) return 0;
    int32_t holds;
    switch (VM_SubCode(set.word)) {
    case VM_CMP_LT: holds = 2; break;
    case VM_CMP_LE: holds = 3; break;
    case VM_CMP_EQ: holds = 1; break;
    case VM_CMP_NE: holds = 6; break;
    case VM_CMP_GE: holds = 5; break;
    case VM_CMP_GT: holds = 4; break;
    default: return 0;
    }
    if (flipped) holds = (holds & 1) | (holds & 2) << 1 | (holds & 4) >> 1;
    return branch.op == VMOP_BT ? holds : 7 & ~holds;
}

// Where a condition on the stack at instruction `from` is decided, as a
// short-circuit's arms meet: b's followed, conv.i.b and not.b.b worked out,
// up to the bt/bf that takes it. The condition is the constant `known`
// where `constant`, else an int32 (`exact`: a comparison's 0 or 1) whose
// truth is its being other than 0.
struct ConditionPath {
    int32_t test = -1;      // the bt/bf, -1 for none
    int32_t branches = 0;   // the b's and the bt/bf: what the plain run counts
    bool negated = false;   // the test takes the condition's falsehood
    int32_t known = 0;      // a constant's value as it reaches the test
    bool visits = false;    // `watch` lies on the way
};
constexpr int32_t kLongestPath = 12;
constexpr int32_t kPathBranches = 15;
ConditionPath condition_path(const VMInsn* insns, int32_t count, int32_t from, bool constant, int32_t known, bool exact,
                             bool prepared = false, int32_t watch = -1)
{
    ConditionPath path;
    path.known = known;
    for (int32_t j = from, steps = 0; j >= 0 && j < count && steps < kLongestPath; ++steps) {
        const VMInsn& in = insns[j];
        path.visits = path.visits || j == watch;
        if (in.op == VMOP_B || conditional_branch(in)) {
            if (++path.branches > kPathBranches) break;
            if (in.op != VMOP_B) {
                path.test = j;
                return path;
            }
            j = prepared ? j + in.target / int32_t(sizeof(VMInsn)) : in.target;
        } else if (in.op == VMOP_CONV && in.t1 == VM_INT32 && in.t2 == VM_BOOL) {
            // Above 0 is true: a comparison's 0 or 1 stays, other ints may not.
            if (constant) path.known = path.known > 0;
            else if (!exact) break;
            ++j;
        } else if (in.op == VMOP_NOT && in.t1 == VM_BOOL) {
            if (constant) path.known = path.known == 0;
            else path.negated = !path.negated, exact = true;
            ++j;
        } else {
            break;
        }
    }
    path.test = -1;
    return path;
}

// The forms of conditions and of texts compared with literals, where no
// other form starts: what short-circuits, switches over texts and ifs of
// any kind of value compile to.
void condition_forms(VMInsn* insns, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        VMInsn& in = insns[i];
        if (in.fast != in.op) continue;
        const int32_t left = count - i;
        // b to a bt/bf (through more b's and nots): the end of a
        // short-circuit's value. a: the test, c: the branches on the way.
        if (in.op == VMOP_B) {
            if (const ConditionPath path = condition_path(insns, count, i, false, 0, false); path.test >= 0) {
                set_form(in, VMOP_B_COND, 1);
                in.b = (insns[path.test].op == VMOP_BT) != path.negated, in.counter = insns[path.test].op;
                in.a = path.test - i, in.c = path.branches;
            }
            continue;
        }
        if (left < 2) continue;
        const VMInsn& next = insns[i + 1];
        // A constant condition that meets the other arm's at a bt/bf.
        // (Through b's and nots: a is the branches on the way.)
        if (in.op == VMOP_PUSH4 && (in.t1 == VM_INT32 || in.t1 == VM_NONE || in.t1 == VM_BOOL) && !conditional_branch(next)) {
            if (const ConditionPath path = condition_path(insns, count, i + 1, true, in.k.i, false); path.test >= 0) {
                const VMInsn& test = insns[path.test];
                set_form(in, VMOP_K_B_BR, 2);
                in.b = (path.known != 0) == (test.op == VMOP_BT);
                in.c = path.test - i, in.counter = test.op, in.a = path.branches;
                in.target = branch_distance(i, test);
                continue;
            }
        }
        // A constant condition branched on: the other arm of a short-circuit.
        if (in.op == VMOP_PUSH4 && (in.t1 == VM_INT32 || in.t1 == VM_NONE || in.t1 == VM_BOOL) && conditional_branch(next)) {
            set_form(in, VMOP_K_BR, 2);
            in.b = (in.k.i != 0) == (next.op == VMOP_BT);
            in.target = branch_distance(i, next);
            continue;
        }
        // A literal text made a value, and stored in a local.
        if (literal_push(in) && next.op == VMOP_CONV && next.t1 == VM_STRING && next.t2 == VM_VARIABLE) {
            if (left >= 3 && insns[i + 2].op == VMOP_POPV_LOCAL) {
                set_form(in, VMOP_S_POP_LOCAL, 3);
                in.a = local_slot(insns[i + 2]);
            } else {
                set_form(in, VMOP_S_VAR, 2);
            }
            continue;
        }
        // A value's truth branched on.
        if (in.op == VMOP_CONV && in.t1 == VM_VARIABLE && in.t2 == VM_BOOL && conditional_branch(next)) {
            set_form(in, VMOP_VAR_BR, 2);
            in.b = next.op == VMOP_BT;
            in.target = branch_distance(i, next);
            continue;
        }
        // !x of a value; a bool stored in a local; -x of a local.
        if (in.op == VMOP_CONV && in.t1 == VM_VARIABLE && in.t2 == VM_BOOL && next.op == VMOP_NOT && next.t1 == VM_BOOL) {
            set_form(in, VMOP_VAR_NOT, 2);
            continue;
        }
        if (in.op == VMOP_CONV && in.t1 == VM_BOOL && in.t2 == VM_VARIABLE && next.op == VMOP_POPV_LOCAL) {
            set_form(in, VMOP_B_POP_LOCAL, 2);
            in.a = local_slot(next);
            continue;
        }
        if (local_push(in) && left >= 5 && next.op == VMOP_CONV && next.t1 == VM_VARIABLE && next.t2 == VM_BOOL &&
            insns[i + 2].op == VMOP_NOT && insns[i + 2].t1 == VM_BOOL && insns[i + 3].op == VMOP_CONV &&
            insns[i + 3].t1 == VM_BOOL && insns[i + 3].t2 == VM_VARIABLE && insns[i + 4].op == VMOP_POPV_LOCAL) {
            set_form(in, VMOP_LOC_NOT_POP, 5);
            in.a = local_slot(in), in.b = local_slot(insns[i + 4]);
            continue;
        }
        if (local_push(in) && left >= 3 && next.op == VMOP_NEG && next.t1 == VM_VARIABLE && insns[i + 2].op == VMOP_POPV_LOCAL) {
            set_form(in, VMOP_LOC_NEG_POP, 3);
            in.a = local_slot(in), in.b = local_slot(insns[i + 2]);
            continue;
        }
        if (local_push(in) && next.op == VMOP_NEG && next.t1 == VM_VARIABLE) {
            set_form(in, VMOP_LOC_NEG, 2);
            in.a = local_slot(in);
            continue;
        }
        if (left < 4) continue;
        // A local compared with a constant, then b to a bt/bf: the value of
        // a short-circuit's last operand, branched on where it ends.
        // (Through b's and nots, which the mask takes in: c holds the
        // test's distance and the branches on the way, packed.)
        const ConditionPath path = !conditional_branch(insns[i + 3]) ? condition_path(insns, count, i + 3, false, 0, true) : ConditionPath();
        if (path.test >= 0) {
            const VMInsn& test = insns[path.test];
            double k = 0;
            int32_t mask = 0, local = 0;
            if (local_push(in)) {
                mask = constant_compare_branch(next, insns[i + 2], test, &k);
                local = local_slot(in);
            } else if (local_push(next)) {
                mask = constant_compare_branch(in, insns[i + 2], test, &k, true);
                local = local_slot(next);
            }
            if (mask != 0 && path.negated) mask = 31 & ~mask;
            // The same of a text and a literal.
            const int32_t packed = (path.test - i) << 5 | path.branches << 1;
            if (mask == 0 && local_push(in) && literal_push(next)) {
                mask = text_compare_branch(insns[i + 2], test, false);
                if (mask != 0) set_form(in, VMOP_LOC_S_CMP_B, 4), in.c = packed | 1;
            } else if (mask == 0 && literal_push(in) && local_push(next)) {
                mask = text_compare_branch(insns[i + 2], test, true);
                if (mask != 0) set_form(in, VMOP_LOC_S_CMP_B, 4), in.c = packed;
            }
            if (in.fast == VMOP_LOC_S_CMP_B) {
                in.a = local, in.b = path.negated ? 7 & ~mask : mask, in.counter = test.op;
                in.target = branch_distance(i, test);
                continue;
            }
            if (mask != 0) {
                set_form(in, VMOP_LOC_K_CMP_B, 4);
                in.a = local, in.b = mask, in.c = packed, in.kf = k, in.counter = test.op;
                in.target = branch_distance(i, test);
                continue;
            }
        }
        // A switch's test of its number against a case's constant.
        if (in.op == VMOP_DUP && in.t1 == VM_VARIABLE && in.k.i == 1) {
            double k = 0;
            if (const int32_t mask = constant_compare_branch(next, insns[i + 2], insns[i + 3], &k); mask != 0) {
                set_form(in, VMOP_DUP_K_CMP_BR, 4);
                in.b = mask, in.kf = k, in.target = branch_distance(i, insns[i + 3]);
                continue;
            }
        }
        int32_t mask = 0, local = 0, literal = 1;
        uint8_t form = VMOP_LOC_S_CMP_BR;
        if (local_push(in) && literal_push(next)) {
            mask = text_compare_branch(insns[i + 2], insns[i + 3], false);
            local = local_slot(in);
        } else if (literal_push(in) && local_push(next)) {
            mask = text_compare_branch(insns[i + 2], insns[i + 3], true);
            local = local_slot(next), literal = 0;
        } else if (in.op == VMOP_DUP && in.t1 == VM_VARIABLE && in.k.i == 1 && literal_push(next)) {
            mask = text_compare_branch(insns[i + 2], insns[i + 3], false);
            form = VMOP_TOP_S_CMP_BR;
        }
        if (mask != 0) {
            set_form(in, form, 4);
            in.a = local, in.b = mask, in.c = literal;
            in.target = branch_distance(i, insns[i + 3]);
        }
    }
}

// A look-up table of n literals (each case's index given), the first of
// equal letters kept: open addressing by the key of its letters.
VMTextCases* make_text_cases(const RValueString* const* literals, const int32_t* indexes, int32_t n)
{
    const uint32_t slots = std::bit_ceil(uint32_t(2 * n));
    auto* table = static_cast<VMTextCases*>(MM_ALLOC_CLEAR(sizeof(VMTextCases) + sizeof(VMTextCase) * (slots - 1)));
    if (table == nullptr) return nullptr;
    table->mask = slots - 1;
    for (int32_t k = 0; k < n; ++k) {
        const RValueString* const literal = literals[k];
        const char* const letters = literal->text != nullptr ? literal->text : "";
        const uint32_t key = VM_TextKey(letters);
        uint32_t at = VM_TextKeySlot(key, table->mask);
        bool seen = false;
        for (; table->slots[at].literal != nullptr; at = (at + 1) & table->mask) {
            const RValueString* const other = table->slots[at].literal;
            seen = seen || std::strcmp(other->text != nullptr ? other->text : "", letters) == 0;
        }
        if (!seen) table->slots[at] = VMTextCase{literal, key, indexes[k]};
    }
    return table;
}

// Whether a switch's text test is an equal one whose literal is made.
bool equal_text_test(const VMInsn* insns, int32_t count, int32_t i)
{
    return i + 3 < count && insns[i].fast == VMOP_TOP_S_CMP_BR && insns[i].b == 1 && insns[i + 1].literal != nullptr;
}

// A chain of a switch's equal text tests, each right after the one before
// (the literals made as the code was prepared), gets a look-up table at its
// head: its counter the tests it covers.
void text_case_tables(VMInsn* insns, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!equal_text_test(insns, count, i) || (i >= 4 && equal_text_test(insns, count, i - 4))) continue;
        int32_t n = 1;
        while (n < 255 && equal_text_test(insns, count, i + 4 * n)) ++n;
        if (n < VM_TEXT_CASES_LEAST) continue;
        const RValueString* literals[255];
        int32_t indexes[255];
        for (int32_t k = 0; k < n; ++k) literals[k] = insns[i + 4 * k + 1].literal, indexes[k] = k;
        VMTextCases* const table = make_text_cases(literals, indexes, n);
        if (table == nullptr) continue;
        insns[i].cases = table;
        insns[i].counter = uint8_t(n);
    }
}

// A local's equal (b 1) or not-equal (b 6) text test whose literal is made.
bool local_text_test(const VMInsn* insns, int32_t count, int32_t i)
{
    return i >= 0 && i + 3 < count && insns[i].fast == VMOP_LOC_S_CMP_BR && (insns[i].b == 1 || insns[i].b == 6) &&
           insns[i + insns[i].c].literal != nullptr;
}

// Where a local's text test goes when its text is not the literal: past it
// (b 1, taken on equal) or its branch's target.
int32_t local_text_other(const VMInsn* insns, int32_t i)
{
    return insns[i].b == 1 ? i + 4 : i + insns[i].target / int32_t(sizeof(VMInsn));
}

// The tests of a local's chain from `head`: each the next one's way where
// its text is not the literal, on the same local. A literal met again stays
// in the chain: a text reaching its second test is not that literal, so the
// test always goes its other way, and the table keeps the first test of
// equal letters (strcmp finds a text equal to one literal at most). Their
// indexes into `tests`.
void local_text_chain(const VMInsn* insns, int32_t count, int32_t head, std::vector<int32_t>& tests)
{
    tests.clear();
    for (int32_t t = head; local_text_test(insns, count, t) && insns[t].a == insns[head].a && tests.size() < 255;
         t = local_text_other(insns, t)) {
        // The table keeps a test's distance forward in 20 bits; a way back
        // to a test of the chain is a loop the tests in turn would go round.
        if (t < head || t - head >= (1 << VM_TEXT_CHAIN_SHIFT) || std::find(tests.begin(), tests.end(), t) != tests.end()) break;
        tests.push_back(t);
    }
}

// A local's equal or not-equal text test ending in a b to a bt/bf (a ||
// chain's last, whose value the bt/bf takes) whose literal is made, its
// bt/bf in its own form (as the test's run asks).
bool local_text_last(const VMInsn* insns, int32_t count, int32_t i, int32_t local)
{
    return i >= 0 && i + 3 < count && insns[i].fast == VMOP_LOC_S_CMP_B && insns[i].a == local && (insns[i].b == 1 || insns[i].b == 6) &&
           insns[i + (insns[i].c & 1)].literal != nullptr && insns[i + (insns[i].c >> 5)].fast == insns[i].counter;
}

// Where a b-ending test goes when its text equals its literal, or not.
int32_t local_text_last_way(const VMInsn* insns, int32_t i, bool equal)
{
    const bool taken = equal == ((insns[i].b & 1) != 0);
    return taken ? i + insns[i].target / int32_t(sizeof(VMInsn)) : i + (insns[i].c >> 5) + 1;
}

// An if/else-if or || chain of a local's text tests gets a look-up table
// at its head (kept by the head's set), as a switch's chain does; a test
// that another test of the local leads to heads none. A || chain's last
// test, the b to the bt/bf, is looked up with it. The head's counter is
// the branches the tests in turn count where none holds (the most any run
// of them counts), its set's the tests.
void local_text_tables(VMInsn* insns, int32_t count)
{
    std::vector<uint8_t> led(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        if (insns[i].fast == VMOP_LOC_S_CMP_BR) insns[i].counter = 0;
        if (!local_text_test(insns, count, i)) continue;
        const int32_t other = local_text_other(insns, i);
        if (other >= 0 && other < count && local_text_test(insns, count, other) && insns[other].a == insns[i].a) led[size_t(other)] = 1;
    }
    std::vector<int32_t> tests;
    for (int32_t i = 0; i < count; ++i) {
        if (led[size_t(i)] != 0 || !local_text_test(insns, count, i)) continue;
        local_text_chain(insns, count, i, tests);
        int32_t misses = int32_t(tests.size()), miss = local_text_other(insns, tests.back());
        if (const int32_t last = miss; local_text_last(insns, count, last, insns[i].a) && last > i &&
                                        last - i < (1 << VM_TEXT_CHAIN_SHIFT) && misses + ((insns[last].c >> 1) & 15) <= 255) {
            tests.push_back(last);
            misses += (insns[last].c >> 1) & 15;
            miss = local_text_last_way(insns, last, false);
        }
        const int32_t n = int32_t(tests.size());
        if (n < VM_TEXT_CASES_LEAST) continue;
        const RValueString* literals[256];
        int32_t indexes[256];
        for (int32_t k = 0; k < n; ++k) {
            const int32_t t = tests[size_t(k)];
            const int32_t literal = insns[t].fast == VMOP_LOC_S_CMP_B ? (insns[t].c & 1) : insns[t].c;
            literals[k] = insns[t + literal].literal, indexes[k] = k << VM_TEXT_CHAIN_SHIFT | (t - i);
        }
        VMTextCases* const table = make_text_cases(literals, indexes, n);
        if (table == nullptr) continue;
        table->miss = (miss - i) * int32_t(sizeof(VMInsn));
        insns[i + 2].cases = table;
        insns[i + 2].counter = uint8_t(n);
        insns[i].counter = uint8_t(misses);
    }
}

// Whether a switch's number test is an equal one against a whole constant
// a look-up can hold (its constant in *k).
bool whole_number_test(const VMInsn* insns, int32_t count, int32_t i, double* k)
{
    if (i + 3 >= count || insns[i].fast != VMOP_DUP_K_CMP_BR || insns[i].b != 1) return false;
    *k = insns[i].kf;
    return std::fabs(*k) <= 2147483647.0 && std::trunc(*k) == *k;
}

// A chain of a switch's equal tests of its number against whole constants,
// each right after the one before, gets a look-up table at its head (its
// counter the tests it covers), the chain cut where its constants would
// span more than the table's reach.
void number_case_tables(VMInsn* insns, int32_t count)
{
    for (int32_t i = 0; i < count;) {
        double k = 0, lo = 0, hi = 0;
        if (!whole_number_test(insns, count, i, &k)) {
            ++i;
            continue;
        }
        int32_t n = 0;
        lo = hi = k;
        for (double next = 0; n < 254 && whole_number_test(insns, count, i + 4 * n, &next); ++n) {
            if (std::max(hi, next) - std::min(lo, next) >= VM_NUMBER_CASES_SPAN) break;
            lo = std::min(lo, next), hi = std::max(hi, next);
        }
        if (n < VM_NUMBER_CASES_LEAST) {
            i += 4 * n;
            continue;
        }
        const int32_t size = int32_t(hi - lo) + 1;
        auto* table = static_cast<VMNumberCases*>(MM_ALLOC_CLEAR(sizeof(VMNumberCases) + sizeof(double) * size_t(n - 1) + size_t(size)));
        if (table == nullptr) return;
        table->count = n, table->size = size, table->lo = lo;
        uint8_t* const first = const_cast<uint8_t*>(table->First());
        std::memset(first, 0xFF, size_t(size));
        for (int32_t t = n - 1; t >= 0; --t) {
            table->constants[t] = insns[i + 4 * t].kf;
            first[int32_t(table->constants[t] - lo)] = uint8_t(t);
        }
        insns[i].numbers = table;
        insns[i].counter = uint8_t(n);
        i += 4 * n;
    }
}

}  // namespace

void VM_FreeCases(VMInsn& in)
{
    if ((VM_Opcode(in.word) != OP_DUP && VM_Opcode(in.word) != OP_SET) || in.counter == 0) return;
    MM_FREE(const_cast<VMTextCases*>(in.cases));
    in.cases = nullptr;
    in.counter = 0;
}

void VM_Fuse(VMInsn* insns, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        insns[i].fast = insns[i].op;
        insns[i].span = 1;
        // A return's result may go straight into the local a pop names.
        if (insns[i].op == VMOP_POPV_LOCAL) insns[i].a = local_slot(insns[i]);
        if (runtime_local_pop(insns[i])) set_form(insns[i], VMOP_POPV_LOCAL_RT, 1);
    }
    for (int32_t i = 0; i < count; ++i) {
        VMInsn& in = insns[i];
        const int32_t left = count - i;
        double k = 0;
        if (single_form(in)) continue;
        // Two locals or arguments divided into a local.
        if ((local_push(in) || plain_argument(in)) && left >= 4 && (local_push(insns[i + 1]) || plain_argument(insns[i + 1]))) {
            const VMInsn& op = insns[i + 2];
            const uint32_t code = VM_Opcode(op.word);
            if (op.op == VMOP_BINARY && op.t1 == VM_VARIABLE && op.t2 == VM_VARIABLE && op.slot == 16 &&
                (code == OP_DIV || code == OP_REM || code == OP_MOD) && insns[i + 3].op == VMOP_POPV_LOCAL) {
                const bool x_argument = !local_push(in), y_argument = !local_push(insns[i + 1]);
                set_form(in, VMOP_VARS_DIV_POP, 4);
                in.a = x_argument ? int32_t(in.k.u & 0xFF) : local_slot(in);
                in.b = y_argument ? int32_t(insns[i + 1].k.u & 0xFF) : local_slot(insns[i + 1]);
                in.c = local_slot(insns[i + 3]);
                in.counter = uint8_t(int32_t(x_argument) | int32_t(y_argument) << 1);
                continue;
            }
        }
        // A local or an argument copied into another.
        if ((local_push(in) || plain_argument(in)) && left >= 2 &&
            (insns[i + 1].op == VMOP_POPV_LOCAL || own_argument_pop(insns[i + 1]) >= 0)) {
            const bool from_argument = !local_push(in), to_argument = insns[i + 1].op != VMOP_POPV_LOCAL;
            set_form(in, VMOP_MOVE, 2);
            in.a = from_argument ? int32_t(in.k.u & 0xFF) : local_slot(in);
            in.b = to_argument ? own_argument_pop(insns[i + 1]) : local_slot(insns[i + 1]);
            in.c = int32_t(from_argument) | int32_t(to_argument) << 1;
            continue;
        }
        // A repeat statement's count stepped and tested.
        if (in.op == VMOP_PUSH4 && (in.t1 == VM_INT32 || in.t1 == VM_NONE) && left >= 5 && insns[i + 1].op == VMOP_SUB_II &&
            insns[i + 2].op == VMOP_DUP && insns[i + 2].t1 == VM_INT32 && insns[i + 2].k.i == 1 &&
            insns[i + 3].op == VMOP_CONV && insns[i + 3].t1 == VM_INT32 && insns[i + 3].t2 == VM_BOOL &&
            (insns[i + 4].op == VMOP_BT || insns[i + 4].op == VMOP_BF)) {
            set_form(in, VMOP_REPEAT_STEP, 5);
            in.b = insns[i + 4].op == VMOP_BT;
            in.target = branch_distance(i, insns[i + 4]);
            continue;
        }
        // A comparison of reals and its branch.
        if (in.op == VMOP_SET_REAL && left >= 2 && (insns[i + 1].op == VMOP_BT || insns[i + 1].op == VMOP_BF)) {
            set_form(in, VMOP_SET_BR, 2);
            in.b = insns[i + 1].op == VMOP_BT;
            in.target = branch_distance(i, insns[i + 1]);
            continue;
        }
        // An increment through dup (`push.v x; dup.v 0; push K; op; pop.v.v
        // y; popz.v`): the copy the popz drops is a Real's, so the step runs
        // as the one without dup, over six instructions.
        if (local_push(in) && left >= 6 && insns[i + 1].op == VMOP_DUP && insns[i + 1].t1 == VM_VARIABLE &&
            insns[i + 1].k.i == 1 && constant_arith(insns[i + 2], insns[i + 3], &k) && insns[i + 4].op == VMOP_POPV_LOCAL &&
            insns[i + 5].op == VMOP_POPZ && insns[i + 5].t1 == VM_VARIABLE) {
            set_form(in, arith_form(insns[i + 3], VMOP_LOC_K_ADD_POP), 6);
            in.a = local_slot(in), in.b = local_slot(insns[i + 4]), in.kf = k;
            whole_step(in, insns[i + 2]);
            continue;
        }
        // An element at an index a local stepped by a constant makes.
        if (local_push(in) && left >= 5 && constant_arith(insns[i + 1], insns[i + 2], &k) && to_int32(insns[i + 3])) {
            if (const uint8_t form = element_form(insns[i + 4], VMOP_LOC_K_ELEM_PUSH, VMOP_LOC_K_ELEM_POP); form != 0) {
                set_form(in, form, 5);
                in.a = local_slot(in), in.b = local_slot(insns[i + 4]), in.kf = k;
                in.c = int32_t(VM_Opcode(insns[i + 2].word));
                continue;
            }
        }
        if (local_push(in) && left >= 3) {
            if (left >= 4) {
                const int32_t mask = constant_compare_branch(insns[i + 1], insns[i + 2], insns[i + 3], &k);
                if (mask != 0) {
                    set_form(in, VMOP_LOC_K_CMP_BR, 4);
                    in.a = local_slot(in), in.b = mask, in.kf = k, in.target = branch_distance(i, insns[i + 3]);
                    continue;
                }
            }
            if (constant_arith(insns[i + 1], insns[i + 2], &k)) {
                in.a = local_slot(in), in.kf = k;
                // A second operator with a constant or a local, into a local.
                double k2 = 0;
                if (left >= 6 && insns[i + 5].op == VMOP_POPV_LOCAL) {
                    if (constant_arith(insns[i + 3], insns[i + 4], &k2)) {
                        set_form(in, pair_form(insns[i + 2], insns[i + 4], VMOP_LOC_K_K_ADD_ADD_POP), 6);
                        in.b = local_slot(insns[i + 5]);
                        in.reach = reach_of({in.a, in.b});
                        insns[i + 3].kf = k2;  // its own form's constant too
                        continue;
                    }
                    if (local_push(insns[i + 3]) && variable_arith(insns[i + 4])) {
                        set_form(in, pair_form(insns[i + 2], insns[i + 4], VMOP_LOC_K_LOC_ADD_ADD_POP), 6);
                        in.b = local_slot(insns[i + 5]), in.c = local_slot(insns[i + 3]);
                        in.reach = reach_of({in.a, in.b, in.c});
                        continue;
                    }
                }
                if (left >= 4 && insns[i + 3].op == VMOP_POPV_LOCAL) {
                    set_form(in, arith_form(insns[i + 2], VMOP_LOC_K_ADD_POP), 4);
                    in.b = local_slot(insns[i + 3]);
                    whole_step(in, insns[i + 1]);
                } else {
                    set_form(in, arith_form(insns[i + 2], VMOP_LOC_K_ADD), 3);
                }
                continue;
            }
        }
        // c op2 (a op1 K) into a local.
        if (local_push(in) && left >= 6 && local_push(insns[i + 1]) &&
            constant_arith(insns[i + 2], insns[i + 3], &k) && variable_arith(insns[i + 4]) &&
            insns[i + 5].op == VMOP_POPV_LOCAL) {
            in.a = local_slot(insns[i + 1]), in.b = local_slot(insns[i + 5]), in.c = local_slot(in), in.kf = k;
            in.reach = reach_of({in.a, in.b, in.c});
            // b op2= (a op1 K): one local read and written. An int64 a
            // takes an integer K in int64 (VMInsn::whole), as the rules do.
            const bool steps = in.b == in.c;
            int64_t whole = 0;
            in.whole = whole_constant(insns[i + 2], &whole) && whole > -(int64_t(1) << 53) && whole < (int64_t(1) << 53);
            set_form(in, pair_form(insns[i + 3], insns[i + 4], steps ? VMOP_LOC_ACC_K_ADD_ADD_POP : VMOP_LOC_LOC_K_ADD_ADD_POP), 6);
            continue;
        }
        // An index made of a local divided by a constant.
        if (local_push(in) && left >= 4 && constant_divide(insns[i + 1], insns[i + 2], &k) && to_int32(insns[i + 3])) {
            set_form(in, VMOP_LOC_K_DIV_VI, 4);
            in.a = local_slot(in), in.b = int32_t(VM_Opcode(insns[i + 2].word)), in.kf = k;
            continue;
        }
        // A local divided by a constant, the result pushed (`i % n`) or put
        // in a local.
        if (local_push(in) && left >= 3 && constant_divide(insns[i + 1], insns[i + 2], &k)) {
            const bool into = left >= 4 && insns[i + 3].op == VMOP_POPV_LOCAL;
            set_form(in, into ? VMOP_LOC_K_DIV_INTO : VMOP_LOC_K_DIV, into ? 4 : 3);
            in.a = local_slot(in), in.b = int32_t(VM_Opcode(insns[i + 2].word)), in.kf = k;
            if (into) in.c = local_slot(insns[i + 3]);
            continue;
        }
        // A local stored into an element at an index made of a local, or an
        // element at one taken with a local into a local.
        if (local_push(in) && left >= 4 && local_push(insns[i + 1]) && to_int32(insns[i + 2])) {
            const uint8_t form = element_form(insns[i + 3], VMOP_LOC_ELEM_PUSH, VMOP_LOC_LOC_ELEM_POP);
            if (form == VMOP_LOC_LOC_ELEM_POP ||
                (form == VMOP_LOC_ELEM_PUSH && left >= 6 && variable_arith(insns[i + 4]) && insns[i + 5].op == VMOP_POPV_LOCAL)) {
                const bool store = form == VMOP_LOC_LOC_ELEM_POP;
                set_form(in, store ? form : uint8_t(VMOP_LOC_ELEM_ARITH_POP), store ? 4 : 6);
                in.c = local_slot(in), in.a = local_slot(insns[i + 1]), in.b = local_slot(insns[i + 3]);
                in.reach = reach_of({in.a, in.b, in.c});
                // A sum kept in the local read first.
                in.counter = !store && local_slot(insns[i + 5]) == in.c;
                continue;
            }
        }
        // A local stored into an element at a row and a column local, or an
        // element at them taken with a local into a local.
        if (local_push(in) && left >= 9 && row_column(insns + i + 1)) {
            const VMInsn& access = insns[i + 8];
            const uint8_t form = element_form(access, VMOP_LOC2_ELEM_PUSH, VMOP_LOC_LOC2_ELEM_POP);
            if (form == VMOP_LOC_LOC2_ELEM_POP ||
                (form == VMOP_LOC2_ELEM_PUSH && left >= 11 && variable_arith(insns[i + 9]) && insns[i + 10].op == VMOP_POPV_LOCAL)) {
                const bool store = form == VMOP_LOC_LOC2_ELEM_POP;
                set_form(in, store ? form : uint8_t(VMOP_LOC2_ELEM_ARITH_POP), store ? 9 : 11);
                in.a = local_slot(insns[i + 1]), in.b = local_slot(access), in.c = local_slot(insns[i + 5]);
                in.reach = reach_of({in.a, in.b, in.c, local_slot(in)});
                in.counter = !store && local_slot(insns[i + 10]) == local_slot(in);
                continue;
            }
        }
        // An element at an index made of a local, or of a row and a column
        // local (row * K + column).
        if (local_push(in) && left >= 3 && to_int32(insns[i + 1])) {
            const VMInsn* next = insns + i + 2;
            const uint8_t form = left >= 8 && row_column(insns + i) ? element_form(next[5], VMOP_LOC2_ELEM_PUSH, VMOP_LOC2_ELEM_POP) : 0;
            if (form != 0) {
                set_form(in, form, 8);
                in.a = local_slot(in), in.b = local_slot(next[5]), in.c = local_slot(next[2]);
                continue;
            }
            if (const uint8_t one = element_form(next[0], VMOP_LOC_ELEM_PUSH, VMOP_LOC_ELEM_POP); one != 0) {
                set_form(in, one, 3);
                in.a = local_slot(in), in.b = local_slot(next[0]);
                continue;
            }
        }
        // A variable of the instance a local names stepped by a local and a
        // constant: `t.v = t.v op2 (x op1 K)`.
        bool pop = false, popped = false;
        if (local_push(in) && left >= 10 && to_int32(insns[i + 1]) && stack_scoped(insns[i + 2], &pop) && !pop &&
            int32_t(insns[i + 2].k.u & VM_REF_ID_MASK) >= VARIABLE_SLOT_BASE && local_push(insns[i + 3]) &&
            constant_arith(insns[i + 4], insns[i + 5], &k) && variable_arith(insns[i + 6]) &&
            local_push(insns[i + 7]) && local_slot(insns[i + 7]) == local_slot(in) && to_int32(insns[i + 8]) &&
            stack_scoped(insns[i + 9], &popped) && popped &&
            (insns[i + 9].k.u & VM_REF_ID_MASK) == (insns[i + 2].k.u & VM_REF_ID_MASK)) {
            set_form(in, VMOP_LOC_TARGET_ACC_LOC_K, 10);
            in.a = local_slot(in), in.b = local_slot(insns[i + 3]), in.kf = k;
            in.c = int32_t(VM_Opcode(insns[i + 5].word) | VM_Opcode(insns[i + 6].word) << 8);
            continue;
        }
        // A variable of the instance a local names (its own form at +2).
        if (local_push(in) && left >= 3 && to_int32(insns[i + 1]) && stack_scoped(insns[i + 2], &pop)) {
            set_form(in, pop ? VMOP_LOC_TARGET_POP : VMOP_LOC_TARGET_PUSH, 3);
            in.a = local_slot(in);
            continue;
        }
        // A local made an index.
        if (local_push(in) && left >= 2 && to_int32(insns[i + 1])) {
            set_form(in, VMOP_LOC_VI, 2);
            in.a = local_slot(in);
            continue;
        }
        // Two locals compared and the branch on it: a loop's test against a
        // bound held in a local.
        if (local_push(in) && left >= 4 && local_push(insns[i + 1])) {
            if (const int32_t mask = variables_compare_branch(insns[i + 2], insns[i + 3]); mask != 0) {
                set_form(in, VMOP_LOC_LOC_CMP_BR, 4);
                in.a = local_slot(in), in.b = mask, in.c = local_slot(insns[i + 1]);
                in.target = branch_distance(i, insns[i + 3]);
                continue;
            }
        }
        // Two locals' result into a local.
        if (local_push(in) && left >= 4 && local_push(insns[i + 1]) && variable_arith(insns[i + 2]) &&
            insns[i + 3].op == VMOP_POPV_LOCAL) {
            set_form(in, VMOP_LOC_LOC_ARITH_POP, 4);
            in.a = local_slot(in), in.b = local_slot(insns[i + 1]), in.c = local_slot(insns[i + 3]);
            in.reach = reach_of({in.a, in.b, in.c});
            continue;
        }
        // Two locals pushed, unless the second starts a form of its own
        // that reads its local in place.
        if (local_push(in) && left >= 2 && local_push(insns[i + 1]) &&
            !(left >= 3 && to_int32(insns[i + 2])) && !(left >= 4 && constant_arith(insns[i + 2], insns[i + 3], &k)) &&
            !(left >= 4 && constant_divide(insns[i + 2], insns[i + 3], &k)) &&
            !(left >= 5 && constant_compare_branch(insns[i + 2], insns[i + 3], insns[i + 4], &k) != 0)) {
            set_form(in, VMOP_PUSHV_LOCAL2, 2);
            in.a = local_slot(in), in.b = local_slot(insns[i + 1]);
            continue;
        }
        if ((in.op == VMOP_PUSH8 || in.op == VMOP_PUSH4) && left >= 2) {
            // The constant on the left: the variable's own compare-and-branch
            // form, less and greater swapped, its operands in this head.
            if (left >= 4) {
                int32_t operand = -1;
                const uint8_t form = tested_variable(insns[i + 1], &operand);
                const int32_t mask = form != 0 ? constant_compare_branch(in, insns[i + 2], insns[i + 3], &k, true) : 0;
                if (mask != 0) {
                    set_form(in, form, 4);
                    in.a = operand, in.b = mask, in.c = 0, in.kf = k, in.target = branch_distance(i, insns[i + 3]);
                    if (form == VMOP_ARG_K_CMP_BR) argument_returned(in, insns + i + 4, left - 4);
                    continue;
                }
            }
            if (left >= 3) {
                const int32_t mask = constant_compare_branch(in, insns[i + 1], insns[i + 2], &k);
                if (mask != 0) {
                    set_form(in, VMOP_K_CMP_BR, 3);
                    in.b = mask, in.kf = k, in.target = branch_distance(i, insns[i + 2]);
                    continue;
                }
            }
            if (left >= 3 && constant_divide(in, insns[i + 1], &k) && insns[i + 2].op == VMOP_POPV_LOCAL) {
                set_form(in, VMOP_K_DIV_POP, 3);
                in.a = int32_t(VM_Opcode(insns[i + 1].word)), in.b = local_slot(insns[i + 2]), in.kf = k;
                continue;
            }
            if (left >= 2 && constant_divide(in, insns[i + 1], &k)) {
                set_form(in, VMOP_K_DIV, 2);
                in.b = int32_t(VM_Opcode(insns[i + 1].word)), in.kf = k;
                continue;
            }
            // A constant made a variable (an argument, mostly).
            const VMInsn& conv = insns[i + 1];
            if ((conv.op == VMOP_CONV_DV || conv.op == VMOP_CONV_IV) && real_constant(in, conv.t1, &k)) {
                // ... and stored into an element at the index a local makes.
                if (left >= 5 && local_push(insns[i + 2]) && to_int32(insns[i + 3]) &&
                    element_form(insns[i + 4], VMOP_LOC_ELEM_PUSH, VMOP_LOC_ELEM_POP) == VMOP_LOC_ELEM_POP) {
                    set_form(in, VMOP_K_LOC_ELEM_POP, 5);
                    in.a = local_slot(insns[i + 2]), in.b = local_slot(insns[i + 4]), in.kf = k;
                    continue;
                }
                set_form(in, VMOP_K_VAR, 2);
                in.kf = k;
                continue;
            }
            if (constant_arith(in, insns[i + 1], &k)) {
                in.kf = k;
                if (left >= 3 && insns[i + 2].op == VMOP_POPV_LOCAL) {
                    set_form(in, arith_form(insns[i + 1], VMOP_K_ADD_POP), 3);
                    in.b = local_slot(insns[i + 2]);
                } else {
                    set_form(in, arith_form(insns[i + 1], VMOP_K_ADD), 2);
                }
                continue;
            }
        }
        if (in.op == VMOP_ARITH && in.t1 == VM_VARIABLE && in.t2 == VM_VARIABLE && in.slot == 16 && left >= 2) {
            if (insns[i + 1].op == VMOP_POPV_LOCAL) {
                set_form(in, VMOP_ARITH_POP, 2);
                in.a = int32_t(VM_Opcode(in.word));
                in.b = local_slot(insns[i + 1]);
                continue;
            }
            if (plain_return(insns[i + 1])) {
                set_form(in, VMOP_ARITH_RET, 2);
                in.a = int32_t(VM_Opcode(in.word));
                continue;
            }
        }
        // Scope in the word, no index: the commonest references.
        constexpr uint32_t kPlain = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
        const bool plain = (in.k.u & (kPlain | VM_REF_INSTANCE_ID)) == kPlain;
        const int32_t id = int32_t(in.k.u & VM_REF_ID_MASK);
        if (in.op == VMOP_PUSHV && plain) {
            // A script's own argument: scope -13, depth 0.
            if (VM_Immediate(in.word) == -13 && (id & 0xFF00) == 0) {
                in.a = id & 0xFF;
                // return argument a op2 (argument b op1 K)
                const VMInsn* next = insns + i + 1;
                if (left >= 6 && plain_argument(next[0]) && constant_arith(next[1], next[2], &k) && variable_arith(next[3]) &&
                    plain_return(next[4])) {
                    set_form(in, VMOP_ARG_ARG_K_RET, 6);
                    in.b = int32_t(next[0].k.u & 0xFF), in.kf = k;
                    continue;
                }
                if (left >= 4) {
                    const int32_t mask = constant_compare_branch(insns[i + 1], insns[i + 2], insns[i + 3], &k);
                    if (mask != 0) {
                        set_form(in, VMOP_ARG_K_CMP_BR, 4);
                        in.b = mask, in.kf = k, in.target = branch_distance(i, insns[i + 3]);
                        in.c = 0;
                        argument_returned(in, insns + i + 4, left - 4);
                        continue;
                    }
                }
                // local = argument a op argument b
                if (left >= 4 && plain_argument(next[0]) && variable_arith(next[1]) && next[2].op == VMOP_POPV_LOCAL) {
                    set_form(in, arith_form(next[1], VMOP_ARG_ARG_ADD_POP), 4);
                    in.b = int32_t(next[0].k.u & 0xFF), in.c = local_slot(next[2]);
                    continue;
                }
                if (left >= 3 && constant_arith(insns[i + 1], insns[i + 2], &k)) {
                    set_form(in, arith_form(insns[i + 2], VMOP_ARG_K_ADD), 3);
                    in.kf = k;
                    continue;
                }
                if (left >= 2 && plain_return(insns[i + 1])) {
                    set_form(in, VMOP_ARG_RET, 2);
                    continue;
                }
                set_form(in, VMOP_PUSHV_ARG, 1);
            } else if (VM_Immediate(in.word) == VARIABLE_SCOPE_GLOBAL && id >= VARIABLE_SLOT_BASE) {
                set_form(in, VMOP_PUSHV_GLOBAL, 1);
                in.a = id;
                // A global stepped by a constant, or tested against one.
                variable_constant_forms(insns, i, count, VARIABLE_SCOPE_GLOBAL, VMOP_GLOBAL_K_ADD_POP, VMOP_GLOBAL_K_CMP_BR);
            } else if (VM_Immediate(in.word) == kScopeOther && id >= VARIABLE_SLOT_BASE) {
                set_form(in, VMOP_PUSHV_OTHER, 1);
                in.a = id - VARIABLE_SLOT_BASE;
            } else if (VM_Immediate(in.word) == VARIABLE_SCOPE_SELF) {
                const bool slot = id >= VARIABLE_SLOT_BASE;
                set_form(in, slot ? VMOP_PUSHV_SELF : VMOP_PUSHV_SELF_BLT, 1);
                in.a = slot ? id - VARIABLE_SLOT_BASE : id;
                const int32_t mask = !slot && left >= 4 ? constant_compare_branch(insns[i + 1], insns[i + 2], insns[i + 3], &k) : 0;
                if (mask != 0) {
                    set_form(in, VMOP_SELF_K_CMP_BR, 4);
                    in.b = mask, in.kf = k, in.target = branch_distance(i, insns[i + 3]);
                }
                if (slot) variable_constant_forms(insns, i, count, VARIABLE_SCOPE_SELF, VMOP_SELF_SLOT_K_ADD_POP, VMOP_SELF_SLOT_K_CMP_BR);
                // self's variable op2= (a local op1 K).
                if (slot && left >= 6 && local_push(insns[i + 1]) && constant_arith(insns[i + 2], insns[i + 3], &k) &&
                    variable_arith(insns[i + 4]) && variable_pop(insns[i + 5], VARIABLE_SCOPE_SELF) == in.a) {
                    set_form(in, VMOP_SELF_ACC_LOC_K, 6);
                    in.b = in.a, in.a = local_slot(insns[i + 1]), in.kf = k;
                    in.c = int32_t(VM_Opcode(insns[i + 3].word) | VM_Opcode(insns[i + 4].word) << 8);
                }
            }
        }
        if (in.op == VMOP_POPV && plain && !(in.k.u & VM_REF_NOT_CONFIGURABLE) && in.t2 == VM_VARIABLE) {
            const int32_t scope = VM_Immediate(in.word);
            const bool slot = id >= VARIABLE_SLOT_BASE;
            if (scope == VARIABLE_SCOPE_SELF) {
                set_form(in, slot ? VMOP_POPV_SELF : VMOP_POPV_SELF_BLT, 1);
                in.a = slot ? id - VARIABLE_SLOT_BASE : id;
            } else if (scope == VARIABLE_SCOPE_GLOBAL && slot) {
                set_form(in, VMOP_POPV_GLOBAL, 1);
                in.a = id;
            } else if (scope == kScopeOther && slot) {
                set_form(in, VMOP_POPV_OTHER, 1);
                in.a = id - VARIABLE_SLOT_BASE;
            } else if (own_argument_pop(in) >= 0) {
                set_form(in, VMOP_POPV_ARG, 1);
                in.a = own_argument_pop(in);
            }
        }
        if (in.fast == in.op) target_or_element_form(in);
    }
    // A script that is one expression of its arguments, unless its head
    // has a form of more instructions.
    if (const int32_t span = pure_expression_span(insns, count); span > 0 && insns[0].span == 1) {
        const uint8_t read = uint8_t(arguments_read(insns, span));
        if (compile_pure(insns, span)) {
            set_form(insns[0], VMOP_ARGS_EXPR_RET, uint8_t(span));
            insns[0].argumentsRead = read;
        }
    }
    // A branch to a local's test runs the test where it stands: a loop whose
    // test is at its top (bf out, b back) takes the dispatches of one whose
    // test is at its bottom. The form reads the test's own form as it runs.
    for (int32_t i = 0; i < count; ++i) {
        VMInsn& in = insns[i];
        if (in.fast == VMOP_B && in.target >= 0 && in.target < count &&
            (insns[in.target].fast == VMOP_LOC_K_CMP_BR || insns[in.target].fast == VMOP_ARG_K_CMP_BR ||
             insns[in.target].fast == VMOP_LOC_LOC_CMP_BR))
            set_form(in, VMOP_B_TEST, 1);
    }
    condition_forms(insns, count);
    // A counting loop's step and test in one dispatch: the arithmetic form
    // runs its compare-and-branch neighbour, whose operands stay its own.
    for (int32_t i = 0; i + 4 < count; ++i) {
        const uint8_t form = insns[i].fast;
        // A step by a constant, then divided by one into a local.
        if (form >= VMOP_LOC_K_ADD && form <= VMOP_LOC_K_MUL && i + 5 < count && insns[i + 3].fast == VMOP_K_DIV_POP) {
            set_form(insns[i], VMOP_LOC_K_DIV_POP, 6);
            insns[i].c = int32_t(VM_Opcode(insns[i + 2].word));
            insns[i].reach = reach_of({insns[i].a, insns[i + 3].b});
            continue;
        }
        // A local's step (4 instructions, or 6 through dup) and its test:
        // the next instructions', or those a b after the step leads to (a
        // loop whose test is at its top), so either shape turns in one
        // dispatch. `target` is the test's distance, `counter` the branches
        // taken on the way (the b's and the test's).
        const int32_t step = insns[i].span;
        if (form >= VMOP_LOC_K_ADD_POP && form <= VMOP_LOC_K_MUL_POP && insns[i].a == insns[i].b && i + step < count) {
            int32_t test = i + step, branches = 1, span = step + 4;
            if (insns[test].op == VMOP_B && insns[test].target >= 0 && insns[test].target < count)
                test = insns[test].target, branches = 2, span = step + 1;
            if (insns[test].fast == VMOP_LOC_K_CMP_BR && insns[test].a == insns[i].a) {
                set_form(insns[i], uint8_t(form - VMOP_LOC_K_ADD_POP + VMOP_LOC_K_ADD_POP_CMP_BR), uint8_t(span));
                insns[i].target = (test - i) * int32_t(sizeof(VMInsn));
                insns[i].counter = uint8_t(branches);
            }
        }
        if (form >= VMOP_LOC_K_K_ADD_ADD_POP && form <= VMOP_LOC_K_K_MUL_MUL_POP && i + 6 < count &&
            insns[i + 6].fast == VMOP_LOC_K_CMP_BR) {
            set_form(insns[i], uint8_t(form - VMOP_LOC_K_K_ADD_ADD_POP + VMOP_LOC_K_K_ADD_ADD_POP_CMP_BR), 10);
            insns[i].counter = insns[i].b == insns[i + 6].a;
        }
    }
    // A local read whose push no form took: into an expression, the
    // operator after it, and branched on, its truth's test and the branch,
    // run in the same dispatch.
    for (int32_t i = 0; i + 1 < count; ++i) {
        VMInsn& in = insns[i];
        if (in.fast != in.op || !local_push(in)) continue;
        if (variable_arith(insns[i + 1])) {
            set_form(in, VMOP_LOC_ARITH, 2);
            in.a = local_slot(in), in.b = int32_t(VM_Opcode(insns[i + 1].word));
        } else if (insns[i + 1].fast == VMOP_VAR_BR && i + 2 < count) {
            set_form(in, VMOP_LOC_VAR_BR, 3);
            in.a = local_slot(in), in.b = insns[i + 1].b;
            in.target = branch_distance(i, insns[i + 2]);
        }
    }
    text_case_tables(insns, count);
    local_text_tables(insns, count);
    number_case_tables(insns, count);
}

VMStraightCode VM_StraightLine(VMInsn* insns, int32_t count, int32_t locals)
{
    // Operands by where they come from until the walk ends (the registers
    // follow from the groups' sizes): an argument's load, a constant or an
    // operator's result, each numbered in its group.
    enum : uint16_t { kLoad = 0x000, kConstant = 0x100, kStep = 0x200, kGroup = 0x300 };
    VMStraightCode code;
    uint16_t stack[VM_STRAIGHT_INSNS];
    uint16_t operands[VM_STRAIGHT_STEPS][2];
    int32_t depth = 0;
    int32_t slots[VM_STRAIGHT_LOCALS];
    uint16_t values[VM_STRAIGHT_LOCALS];  // what each local's last write left
    int32_t written = 0;
    uint64_t read = 0;
    uint8_t constant_at[VM_STRAIGHT_CONSTANTS];  // each constant's push
    const auto written_at = [&](int32_t slot) {
        for (int32_t j = 0; j < written; ++j)
            if (slots[j] == slot) return j;
        return -1;
    };
    for (int32_t i = 0; i < count && i < VM_STRAIGHT_INSNS; ++i) {
        const VMInsn& in = insns[i];
        if (plain_argument(in)) {
            const uint32_t index = in.k.u & 0xFF;
            if (index >= 64) return VMStraightCode();
            int32_t j = 0;
            while (j < code.loads && code.load[j] != index) ++j;
            if (j == code.loads) {
                if (code.loads == VM_STRAIGHT_ARGUMENTS) return VMStraightCode();
                code.load[code.loads++] = uint8_t(index);
                read |= uint64_t(1) << index;
                if (index + 1 > code.argumentsNeeded) code.argumentsNeeded = uint8_t(index + 1);
            }
            stack[depth++] = uint16_t(kLoad | j);
        } else if (pure_operand(in)) {
            if (code.constants == VM_STRAIGHT_CONSTANTS) return VMStraightCode();
            code.constant[code.constants] = in.op == VMOP_PUSH8 ? in.k.d : double(in.k.i);
            constant_at[code.constants] = uint8_t(i);
            stack[depth++] = uint16_t(kConstant | code.constants++);
        } else if (local_push(in)) {
            // Only a local the body has written: a read before that reports.
            const int32_t j = written_at(local_slot(in));
            if (j < 0) return VMStraightCode();
            stack[depth++] = values[j];
        } else if (in.op == VMOP_ARITH && depth >= 2) {
            if (code.steps == VM_STRAIGHT_STEPS) return VMStraightCode();
            operands[code.steps][1] = stack[--depth];
            operands[code.steps][0] = stack[depth - 1];
            code.step[code.steps].op = arith_form(in, 0);
            stack[depth - 1] = uint16_t(kStep | code.steps++);
        } else if (in.op == VMOP_POPV_LOCAL && depth >= 1) {
            const int32_t slot = local_slot(in);
            if (slot < 0 || slot >= locals || slot >= 255) return VMStraightCode();
            int32_t j = written_at(slot);
            if (j < 0) {
                if (written == VM_STRAIGHT_LOCALS) return VMStraightCode();
                slots[j = written++] = slot;
                if (slot + 1 > code.localsReach) code.localsReach = uint8_t(slot + 1);
            }
            values[j] = stack[--depth];
        } else if (in.op == VMOP_RET && in.t1 == VM_VARIABLE && in.slot == 0 && depth == 1 && (stack[0] & kGroup) == kStep) {
            // The result an operator's: a Real with nothing more, as the
            // return would give it.
            code.span = uint8_t(i + 1);
            break;
        } else {
            return VMStraightCode();
        }
    }
    if (code.span == 0) return VMStraightCode();
    const auto register_of = [&](uint16_t operand) {
        const int32_t index = operand & 0xFF;
        switch (operand & kGroup) {
        case kLoad: return uint8_t(index);
        case kConstant: return uint8_t(code.loads + index);
        default: return uint8_t(code.loads + code.constants + index);
        }
    };
    for (int32_t s = 0; s < code.steps; ++s) {
        code.step[s].left = register_of(operands[s][0]);
        code.step[s].right = register_of(operands[s][1]);
    }
    code.result = register_of(stack[0]);
    code.argumentsRead = uint8_t(std::countr_one(read));
    code.way = VM_STRAIGHT_BY_REGISTERS;
    flatten(code, constant_at);
    // Where the flattened code reads them, as compile_pure leaves them.
    for (int32_t c = 0; c < code.constants; ++c) insns[constant_at[c]].kf = code.constant[c];
    return code;
}

void VM_Unfuse(VMInsn* insns, int32_t count, int32_t index)
{
    for (int32_t back = 1; back < kLongestSpan && index - back >= 0; ++back) {
        VMInsn& head = insns[index - back];
        if (head.span > back) set_form(head, head.op, 1);
    }
    // The forms that follow a condition's way to its bt/bf: the way walked
    // again over the instructions' own handlers (the armed one ends it).
    for (int32_t j = 0; j < count; ++j) {
        VMInsn& in = insns[j];
        int32_t from = -1;
        switch (in.fast) {
        case VMOP_B_COND: from = j; break;
        case VMOP_K_B_BR: from = j + 1; break;
        case VMOP_LOC_K_CMP_B:
        case VMOP_LOC_S_CMP_B: from = j + 3; break;
        case VMOP_TOP_S_CMP_BR:
        case VMOP_DUP_K_CMP_BR:
            // A chain looked up at once passes every test of it.
            if (in.counter != 0 && index >= j && index < j + 4 * in.counter) set_form(in, in.op, 1);
            continue;
        case VMOP_LOC_S_CMP_BR:
            // So does a local's chain: its tests walked again by their
            // fields, a last one ending in a b by its way to the bt/bf.
            for (int32_t k = 0, t = j, tests = in.counter != 0 ? insns[j + 2].counter : 0; k < tests; ++k, t = local_text_other(insns, t)) {
                const bool last = insns[t].fast == VMOP_LOC_S_CMP_B;
                if ((index >= t && index < t + 4) || (last && condition_path(insns, count, t + 3, false, 0, true, true, index).visits)) {
                    set_form(in, in.op, 1);
                    break;
                }
                if (last) break;
            }
            continue;
        default: continue;
        }
        if (condition_path(insns, count, from, false, 0, true, true, index).visits) set_form(in, in.op, 1);
    }
}
