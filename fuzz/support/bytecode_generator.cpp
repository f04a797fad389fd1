#include "bytecode_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "script/builtins/builtin_registry.h"
#include "script/code/bytecode.h"
#include "script/code/script_host.h"
#include "script/code/script.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/variables.h"

namespace {

// Top bytes of the words written here.
constexpr uint32_t kPush = 0xC0, kPushLocal = 0xC1, kPushGlobal = 0xC2, kPushBuiltin = 0xC3, kPushI = 0x84,
                   kPop = 0x45, kDup = 0x86, kConv = 0x07, kSet = 0x15, kB = 0xB6, kBt = 0xB7,
                   kBf = 0xB8, kCall = 0xD9, kPushEnv = 0xBA, kPopEnv = 0xBB, kRet = 0x9C, kExit = 0x9D,
                   kPopZ = 0x9E, kBreak = 0xFF;
constexpr int32_t kScopeSelf = -1, kScopeOther = -2, kScopeGlobal = -5, kScopeLocal = -7, kScopeArgument = -13;

uint32_t Word(uint32_t top, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t low = 0)
{
    return (top << 24) | (t2 << 20) | (t1 << 16) | (low & 0xFFFF);
}

uint32_t Reference(int32_t id, bool indexed)
{
    return VM_REF_SCOPE_IN_WORD | (indexed ? 0 : VM_REF_NO_INDEX) | (uint32_t(id) & VM_REF_ID_MASK);
}

// Where a reference finds its scope: in the word as a scope, an object index
// or an instance id (+100000), or on the stack, pushed as an int32 or made
// from a local.
enum class ScopeForm { Word, WordObject, WordId, Stack, StackLocal };

// Constants at the edges the fast forms test: the epsilon, NaN, infinities,
// whole and fractional numbers, large magnitudes.
const double kReals[] = {0.0, 1.0, 0.5, -1.0, 2.0, 3.0, 10.0, 100.0, 1e-5, 1e-6, -0.0, 1e308, -1e308, 2147483648.0,
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), 0.1, 4294967296.0, 9007199254740993.0};
const int16_t kShorts[] = {0, 1, 2, 3, -1, 5, 10, 100, 31999, 32000, -32768, 32767};
// Operators with a variable result slot for (constant, variable) and
// (variable, variable) pairs.
const uint32_t kArith[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_REM, OP_MOD};
const uint32_t kAnyOperator[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_REM, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR};

struct Writer {
    std::mt19937& r;
    const ByteCodeNames& names;
    std::vector<uint32_t> w;
    int32_t locals;      // local slots the part has (more are named now and then)
    int32_t arguments;   // arguments the part is likely given
    int32_t script;      // the part's script index; -1 for the entry
    int32_t statements;  // left to write
    size_t limit;        // words

    bool Chance(uint32_t n) { return r() % n == 0; }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : r() % n; }
    bool Full() const { return w.size() + 40 > limit; }

    void Put(uint32_t word) { w.push_back(word); }
    void PutReal(double d)
    {
        uint32_t parts[2];
        std::memcpy(parts, &d, 8);
        Put(Word(kPush, VM_DOUBLE));
        Put(parts[0]);
        Put(parts[1]);
    }
    // A branch to a word index written later: answers the branch's index.
    size_t Forward(uint32_t top)
    {
        Put(top << 24);
        return w.size() - 1;
    }
    void Land(size_t branch) { w[branch] |= uint32_t(int32_t(w.size() - branch)) & 0x7FFFFF; }
    void Back(uint32_t top, size_t target) { Put((top << 24) | (uint32_t(int32_t(target) - int32_t(w.size())) & 0x7FFFFF)); }

    int32_t Local()
    {
        // Mostly the first few, where loops and sums meet; now and then one
        // past the count the part declares.
        if (locals == 0 || Chance(16)) return int32_t(Below(uint32_t(locals) + 2));
        return int32_t(Below(uint32_t(std::min(locals, 4))));
    }
    // A slot of the global object or of an instance; now and then one past them.
    int32_t Slot(int32_t count) { return VARIABLE_SLOT_BASE + int32_t(Below(uint32_t(std::max(count, 1)) + (Chance(16) ? 2 : 0))); }
    int32_t Argument() { return int32_t(Below(uint32_t(std::max(arguments, 1)) + (Chance(8) ? 2 : 0))); }

    // A variable reference: scope and id (never an argument).
    struct Target {
        int32_t scope;
        int32_t id;
        ScopeForm form = ScopeForm::Word;
        int32_t local = 0;  // StackLocal: the local slot the scope is made from
    };
    // A scope value: self, other, all, noone, global, an object index (now
    // and then one past them), an instance's id or an id no instance has.
    int32_t ScopeValue()
    {
        switch (Below(8)) {
        case 0: return Chance(3) ? kScopeOther : kScopeSelf;
        case 1: {
            static const int32_t kSpecial[] = {-3, -4, kScopeGlobal, -6, kScopeLocal};
            return Pick(kSpecial);
        }
        case 2:
        case 3: return int32_t(Below(uint32_t(names.objects) + (Chance(4) ? 1 : 0)));
        case 7:
            if (Chance(2)) return Chance(2) ? INSTANCE_ID_BASE + 99999 : INSTANCE_ID_BASE - 1 - int32_t(Below(3));
            [[fallthrough]];
        default:
            if (names.instanceIds.empty()) return INSTANCE_ID_BASE;
            return Pick(names.instanceIds);
        }
    }
    // A variable of an instance (a slot or a built-in, now and then the
    // global object's) through a scope on the stack, or an object index or
    // instance id in the word.
    Target Scoped()
    {
        Target t{kScopeSelf, Slot(names.instanceVariables)};
        if (!names.instanceBuiltins.empty() && Chance(3)) t.id = int32_t(Pick(names.instanceBuiltins));
        else if (Chance(10)) t.id = Chance(2) || names.globalBuiltins.empty() ? Slot(names.globals) : int32_t(Pick(names.globalBuiltins));
        switch (Below(5)) {
        case 0:
        case 1:
            t.form = ScopeForm::Stack;
            t.scope = ScopeValue();
            break;
        case 2:
            t.form = ScopeForm::StackLocal;
            t.local = Local();
            t.scope = ScopeValue();
            break;
        case 3:
            t.form = ScopeForm::WordObject;
            t.scope = int32_t(Below(uint32_t(names.objects) + (Chance(4) ? 1 : 0)));
            break;
        default:
            t.form = ScopeForm::WordId;
            t.scope = Chance(8) ? -1 - int32_t(Below(2)) : (names.instanceIds.empty() ? 0 : Pick(names.instanceIds) - INSTANCE_ID_BASE);
            if (Chance(8)) t.scope = 5000;  // an id no instance has
            break;
        }
        return t;
    }
    Target Variable()
    {
        switch (Below(10)) {
        case 8:
        case 9: return Scoped();
        case 0:
        case 1:
        case 2: return {kScopeLocal, VARIABLE_SLOT_BASE + Local()};
        case 3: return {kScopeSelf, Slot(names.instanceVariables)};
        case 4:
            if (!names.instanceBuiltins.empty()) return {kScopeSelf, int32_t(Pick(names.instanceBuiltins))};
            return {kScopeSelf, Slot(names.instanceVariables)};
        case 5: return {Chance(4) ? kScopeOther : kScopeSelf, Slot(names.instanceVariables)};
        case 6:
            if (!names.globalBuiltins.empty() && Chance(3)) return {kScopeGlobal, int32_t(Pick(names.globalBuiltins))};
            return {kScopeGlobal, Slot(names.globals)};
        default: return {kScopeGlobal, Slot(names.globals)};
        }
    }
    template <typename T>
    T Pick(const std::vector<T>& v) { return v[Below(uint32_t(v.size()))]; }
    template <typename T, size_t N>
    T Pick(const T (&table)[N]) { return table[Below(N)]; }
    // The operator of a step: mostly add, subtract or multiply, as loops and sums have.
    uint32_t Step()
    {
        static const uint32_t kSteps[] = {OP_ADD, OP_SUB, OP_MUL};
        return Chance(4) ? Pick(kArith) : Pick(kSteps);
    }

    // The reference's word, with the scope on the stack or in the word.
    uint32_t Ref(Target t, bool indexed) const
    {
        uint32_t ref = Reference(t.id, indexed);
        if (t.form == ScopeForm::Stack || t.form == ScopeForm::StackLocal) ref &= ~VM_REF_SCOPE_IN_WORD;
        if (t.form == ScopeForm::WordId) ref |= VM_REF_INSTANCE_ID;
        return ref;
    }
    // With the scope on the stack the word's own goes unread: mostly 0,
    // now and then another scope, which must change nothing.
    uint32_t WordScope(Target t)
    {
        if (t.form != ScopeForm::Stack && t.form != ScopeForm::StackLocal) return uint32_t(t.scope);
        return Chance(8) ? uint32_t(Chance(2) ? kScopeSelf : kScopeLocal) : 0;
    }
    // The scope's int32 item, for the forms that take one from the stack:
    // under the index, over a popped value.
    void PushScope(Target t)
    {
        if (t.form == ScopeForm::Stack) {
            if (t.scope >= -32768 && t.scope <= 32767 && Chance(2)) {
                Put(Word(kPushI, VM_NONE, 0, uint32_t(t.scope)));
            } else {
                Put(Word(kPush, VM_INT32));
                Put(uint32_t(t.scope));
            }
        } else if (t.form == ScopeForm::StackLocal) {
            // Mostly the local is given a scope first (as `var o = id;
            // o.v` has it), else it holds what the code left there.
            if (!Chance(4)) {
                PutReal(double(t.scope));
                Put(Word(kConv, VM_DOUBLE, VM_VARIABLE));
                PopVariable({kScopeLocal, VARIABLE_SLOT_BASE + t.local});
            }
            PushVariable({kScopeLocal, VARIABLE_SLOT_BASE + t.local});
            Put(Word(kConv, VM_VARIABLE, VM_INT32));
        }
    }
    // An element's scope is pushed by the caller, before the index.
    void PushVariable(Target t, bool indexed = false)
    {
        if (!indexed) PushScope(t);
        Put(Word(kPush, VM_VARIABLE, 0, WordScope(t)));
        Put(Ref(t, indexed));
    }
    void PopVariable(Target t, bool indexed = false)
    {
        if (!indexed) PushScope(t);
        Put(Word(kPop, VM_VARIABLE, VM_VARIABLE, WordScope(t)));
        Put(Ref(t, indexed));
    }

    // A constant for an operator: push.d or push.i, and its type code.
    uint32_t Constant()
    {
        if (Chance(3)) {
            Put(Word(kPushI, VM_NONE, 0, uint16_t(Pick(kShorts))));
            return VM_INT32;
        }
        PutReal(Chance(4) ? double(int32_t(Below(64)) - 8) : Pick(kReals));
        return VM_DOUBLE;
    }

    void IndexPart()
    {
        if (Chance(2)) {
            Put(Word(kPushI, VM_NONE, 0, Below(8)));
            return;
        }
        PushVariable({kScopeLocal, VARIABLE_SLOT_BASE + Local()});
        Put(Word(kConv, VM_VARIABLE, VM_INT32));
    }
    // An array index: an int32 on the stack, one or two dimensions.
    void Index()
    {
        switch (Below(4)) {
        case 0:
            // Mostly near the start: a far index makes a row that long.
            Put(Word(kPushI, VM_NONE, 0, Chance(16) ? uint16_t(Pick(kShorts)) : Below(12)));
            break;
        case 1:
            // Row and column: constants, or locals made integers.
            IndexPart();
            Put(Word(kPushI, VM_NONE, 0, uint16_t(ARRAY_ROW_STRIDE)));
            Put(Word(OP_MUL, VM_INT32, VM_INT32));
            IndexPart();
            Put(Word(OP_ADD, VM_INT32, VM_INT32));
            break;
        default:
            Expression(1);
            Put(Word(kConv, VM_VARIABLE, VM_INT32));
            break;
        }
        // The check compiled code puts after an index it wrote.
        if (!Chance(4)) Put(Word(kBreak, VM_NONE, 0, 0xFFFF));
    }

    void Call(int32_t depth)
    {
        const bool script = names.scripts > 0 && (script_only() || Chance(2));
        if (script) {
            // Scripts call only those after them; the entry any.
            const int32_t first = this->script + 1;
            if (first >= std::min(names.scripts, kMaxScripts)) {
                PushConstantVariable();
                return;
            }
            const int32_t callee = first + int32_t(Below(uint32_t(std::min(names.scripts, kMaxScripts) - first)));
            const int32_t n = int32_t(Below(5));
            for (int32_t i = 0; i < n; ++i) Expression(depth + 1);
            Put(Word(kCall, VM_INT32, 0, uint32_t(n)));
            Put(uint32_t(FUNCTION_ID_SCRIPT_BASE + callee));
            return;
        }
        if (names.functions.empty() || Chance(8)) {
            // script_execute with a script index (and sometimes none that exists).
            Expression(depth + 1);
            PushConstantVariable();
            Put(Word(kCall, VM_INT32, 0, 2));
            Put(uint32_t(FUNCTION_ID_SCRIPT_EXECUTE));
            return;
        }
        const ByteCodeNames::Function f = Pick(names.functions);
        for (int32_t i = 0; i < f.argc; ++i) Expression(depth + 1);
        Put(Word(kCall, VM_INT32, 0, uint32_t(f.argc)));
        Put(f.id);
    }
    // Scripts call no built-in: the fuzz target runs none that does.
    bool script_only() const { return script >= 0; }

    void PushConstantVariable()
    {
        switch (Below(6)) {
        case 0:
            Put(Word(kPushI, VM_NONE, 0, uint16_t(Pick(kShorts))));
            Put(Word(kConv, VM_INT32, VM_VARIABLE));
            break;
        case 1: {
            Put(Word(kPush, VM_STRING));
            Put(Below(4));
            Put(Word(kConv, VM_STRING, VM_VARIABLE));
            break;
        }
        case 2: {
            const int64_t l = Chance(2) ? int64_t(Below(10)) : int64_t(1) << 53;
            uint32_t parts[2];
            std::memcpy(parts, &l, 8);
            Put(Word(kPush, VM_INT64));
            Put(parts[0]);
            Put(parts[1]);
            Put(Word(kConv, VM_INT64, VM_VARIABLE));
            break;
        }
        case 3:
            Put(Word(kPush, VM_BOOL));
            Put(Below(2));
            Put(Word(kConv, VM_BOOL, VM_VARIABLE));
            break;
        default:
            PutReal(Chance(3) ? Pick(kReals) : double(Below(20)));
            Put(Word(kConv, VM_DOUBLE, VM_VARIABLE));
            break;
        }
    }

    // Pushes one variable item. Games' expressions are shallow: an operator
    // over a leaf and a constant or two leaves mostly, so the deeper the
    // likelier a leaf (and a local the likeliest leaf).
    void Expression(int32_t depth)
    {
        const uint32_t leaves = 7, all = 13;
        const uint32_t pick = depth >= 3 || (depth > 0 && Below(uint32_t(depth) + 2) != 0) ? Below(leaves) : Below(all);
        switch (pick) {
        case 0:
        case 1: PushVariable({kScopeLocal, VARIABLE_SLOT_BASE + Local()}); return;
        case 2:
            if (script >= 0 || arguments > 0) {
                Put(Word(kPush, VM_VARIABLE, 0, uint32_t(kScopeArgument)));
                Put(Reference(Argument(), false));
                return;
            }
            PushVariable(Variable());
            return;
        case 3: PushVariable(Variable()); return;
        case 4: {
            // The narrow push forms.
            switch (Below(3)) {
            case 0:
                Put(Word(kPushLocal, VM_VARIABLE, 0, uint32_t(kScopeLocal)));
                Put(uint32_t(VARIABLE_SLOT_BASE + Local()));
                return;
            case 1:
                Put(Word(kPushGlobal, VM_VARIABLE, 0, uint32_t(kScopeGlobal)));
                Put(uint32_t(Slot(names.globals)));
                return;
            default:
                if (names.globalBuiltins.empty()) break;
                Put(Word(kPushBuiltin, VM_VARIABLE, 0, uint32_t(-6)));
                Put(Pick(names.globalBuiltins));
                return;
            }
            PushConstantVariable();
            return;
        }
        case 5: PushConstantVariable(); return;
        case 6: {
            // An element of an array variable.
            Target t = Variable();
            if (t.id < VARIABLE_SLOT_BASE) t.id = Slot(names.instanceVariables);
            PushScope(t);
            Index();
            PushVariable(t, true);
            return;
        }
        case 7:
        case 8:
        case 9: {
            // v op K: the commonest step of a loop.
            Expression(depth + 1);
            const uint32_t type = Constant();
            Put(Word(Step(), type, VM_VARIABLE));
            return;
        }
        case 10:
            Expression(depth + 1);
            Expression(depth + 1);
            Put(Word(Chance(3) ? Pick(kAnyOperator) : Pick(kArith), VM_VARIABLE, VM_VARIABLE));
            return;
        case 11:
            Expression(depth + 1);
            Put(Word(Chance(2) ? OP_NEG : OP_NOT, VM_VARIABLE));
            return;
        default: Call(depth); return;
        }
    }

    // Pushes a condition for bt or bf: a comparison, or a value's truth
    // (`if (alive)`).
    void Condition()
    {
        if (Chance(4)) {
            Expression(1);
            Put(Word(kConv, VM_VARIABLE, VM_BOOL));
            return;
        }
        const uint32_t kind = 1 + Below(6);
        Expression(1);
        if (Chance(3)) {
            Expression(1);
            Put(Word(kSet, VM_VARIABLE, VM_VARIABLE, kind << 8));
        } else {
            const uint32_t type = Constant();
            Put(Word(kSet, type, VM_VARIABLE, kind << 8));
        }
    }

    // A local compared with a data file's text, either way round: eq or ne.
    void TextTest(int32_t local, bool equal)
    {
        const uint32_t kind = equal ? VM_CMP_EQ : VM_CMP_NE;
        const bool flipped = Chance(3);
        if (!flipped) PushVariable({kScopeLocal, VARIABLE_SLOT_BASE + local});
        Put(Word(kPush, VM_STRING));
        Put(Below(4));
        if (flipped) PushVariable({kScopeLocal, VARIABLE_SLOT_BASE + local});
        Put(flipped ? Word(kSet, VM_VARIABLE, VM_STRING, kind << 8) : Word(kSet, VM_STRING, VM_VARIABLE, kind << 8));
    }

    // Tests of one local against texts as games chain them: if / else if
    // (each test's miss the next test), or a || whose tests share one arm.
    void TextChain(int32_t depth)
    {
        const int32_t local = Local();
        const uint32_t n = 2 + Below(4);
        std::vector<size_t> ends;
        if (Chance(2)) {
            for (uint32_t k = 0; k < n && !Full(); ++k) {
                const bool equal = !Chance(3);
                TextTest(local, equal);
                const size_t miss = Forward(equal ? kBf : kBt);
                Block(depth + 1);
                ends.push_back(Forward(kB));
                Land(miss);
            }
            if (Chance(2)) Block(depth + 1);
        } else {
            for (uint32_t k = 0; k < n && !Full(); ++k) {
                const bool equal = !Chance(3);
                TextTest(local, equal);
                ends.push_back(Forward(equal ? kBt : kBf));
            }
            const size_t none = Forward(kB);
            for (const size_t end : ends) Land(end);
            ends.clear();
            Block(depth + 1);
            Land(none);
        }
        for (const size_t end : ends) Land(end);
    }

    void Block(int32_t depth)
    {
        const uint32_t n = 1 + Below(3);
        for (uint32_t i = 0; i < n && statements > 0 && !Full(); ++i) Statement(depth);
    }

    // A leaf of the arithmetic: a local mostly, else an argument or a variable.
    void Leaf()
    {
        if (!Chance(3)) {
            PushVariable({kScopeLocal, VARIABLE_SLOT_BASE + Local()});
        } else if (Chance(2) && (script >= 0 || arguments > 0)) {
            Put(Word(kPush, VM_VARIABLE, 0, uint32_t(kScopeArgument)));
            Put(Reference(Argument(), false));
        } else {
            PushVariable(Variable());
        }
    }

    void Statement(int32_t depth)
    {
        --statements;
        const uint32_t all = depth >= 3 ? 5 : 11;
        switch (Below(all)) {
        case 0:
        case 1: {
            Expression(0);
            PopVariable(Variable());
            return;
        }
        case 2: {
            // A text appended to a local, s = s + "t" (or y + "t"), as games
            // build texts.
            if (Chance(4)) {
                const Target t{kScopeLocal, VARIABLE_SLOT_BASE + Local()};
                PushVariable(Chance(4) ? Variable() : t);
                Put(Word(kPush, VM_STRING));
                Put(Below(4));
                Put(Word(kConv, VM_STRING, VM_VARIABLE));
                Put(Word(OP_ADD, VM_VARIABLE, VM_VARIABLE));
                PopVariable(t);
                return;
            }
            // x = x op K, or x = y op K
            const Target t = Variable();
            PushVariable(Chance(3) ? Variable() : t);
            const uint32_t type = Constant();
            Put(Word(Step(), type, VM_VARIABLE));
            PopVariable(t);
            return;
        }
        case 3: {
            // An element written, or updated in place: a[i] op= K.
            Target t = Variable();
            if (t.id < VARIABLE_SLOT_BASE) t.id = Slot(names.instanceVariables);
            if (Chance(2)) {
                Expression(1);
                PushScope(t);
                Index();
                PopVariable(t, true);
                return;
            }
            // The scope's item too, when on the stack, is duplicated.
            const bool stacked = t.form == ScopeForm::Stack || t.form == ScopeForm::StackLocal;
            PushScope(t);
            Index();
            Put(Word(kDup, VM_INT32, 0, stacked ? 1 : 0));
            PushVariable(t, true);
            const uint32_t type = Constant();
            Put(Word(Pick(kArith), type, VM_VARIABLE));
            Put(Word(kPop, VM_INT32, VM_VARIABLE, WordScope(t)));
            Put(Ref(t, true));
            return;
        }
        case 4:
            Expression(0);
            Put(Word(kPopZ, VM_VARIABLE));
            return;
        case 5:
        case 6: {
            // for (i = K; i < N; i += step) { ... }
            const int32_t counter = Local();
            PutReal(double(Below(3)));
            Put(Word(kConv, VM_DOUBLE, VM_VARIABLE));
            PopVariable({kScopeLocal, VARIABLE_SLOT_BASE + counter});
            const size_t top = w.size();
            Block(depth + 1);
            PushVariable({kScopeLocal, VARIABLE_SLOT_BASE + counter});
            if (Chance(3)) {
                Put(Word(kPushI, VM_NONE, 0, 1));
                Put(Word(OP_ADD, VM_INT32, VM_VARIABLE));
            } else {
                PutReal(Chance(6) ? 0.5 : 1.0);
                Put(Word(OP_ADD, VM_DOUBLE, VM_VARIABLE));
            }
            // A step of two operators: i = i * 2 + 1.
            if (Chance(4)) {
                const uint32_t type = Constant();
                Put(Word(Step(), type, VM_VARIABLE));
            }
            PopVariable({kScopeLocal, VARIABLE_SLOT_BASE + counter});
            PushVariable({kScopeLocal, VARIABLE_SLOT_BASE + counter});
            if (Chance(4)) {
                PushVariable({kScopeLocal, VARIABLE_SLOT_BASE + Local()});
                Put(Word(kSet, VM_VARIABLE, VM_VARIABLE, uint32_t(VM_CMP_LT) << 8));
            } else {
                PutReal(double(1 + Below(Chance(8) ? 100000 : 40)));
                Put(Word(kSet, VM_DOUBLE, VM_VARIABLE, uint32_t(Chance(4) ? VM_CMP_LE : VM_CMP_LT) << 8));
            }
            Back(kBt, top);
            return;
        }
        case 7: {
            if (Chance(4)) {
                TextChain(depth);
                return;
            }
            // if (...) { ... } else { ... }
            Condition();
            const size_t skip = Forward(Chance(2) ? kBf : kBt);
            Block(depth + 1);
            if (Chance(3)) {
                const size_t over = Forward(kB);
                Land(skip);
                Block(depth + 1);
                Land(over);
            } else {
                Land(skip);
            }
            return;
        }
        case 8: {
            // with (target) { ... }
            static const int16_t kTargets[] = {-1, -2, -3, 0, 1, 2, -4};
            Put(Word(kPushI, VM_NONE, 0, uint16_t(Pick(kTargets))));
            const size_t enter = Forward(kPushEnv);
            const size_t body = w.size();
            Block(depth + 1);
            Land(enter);
            Back(kPopEnv, body);
            return;
        }
        case 10: {
            // The arithmetic of inner loops: v = a op (b op K), (a op K) op b,
            // (a op K) op K, v op= (b op K).
            const Target t = Chance(4) ? Variable() : Target{kScopeLocal, VARIABLE_SLOT_BASE + Local()};
            switch (Below(4)) {
            case 0: {
                Leaf();
                Leaf();
                const uint32_t type = Constant();
                Put(Word(Step(), type, VM_VARIABLE));
                Put(Word(Step(), VM_VARIABLE, VM_VARIABLE));
                break;
            }
            case 1: {
                Leaf();
                const uint32_t type = Constant();
                Put(Word(Step(), type, VM_VARIABLE));
                Leaf();
                Put(Word(Step(), VM_VARIABLE, VM_VARIABLE));
                break;
            }
            case 2: {
                Leaf();
                const uint32_t first = Constant();
                Put(Word(Step(), first, VM_VARIABLE));
                const uint32_t second = Constant();
                Put(Word(Step(), second, VM_VARIABLE));
                break;
            }
            default: {
                PushVariable(t);
                Leaf();
                const uint32_t type = Constant();
                Put(Word(Step(), type, VM_VARIABLE));
                Put(Word(Step(), VM_VARIABLE, VM_VARIABLE));
                break;
            }
            }
            PopVariable(t);
            return;
        }
        case 9: {
            // switch (expression) as compilers write it: per case dup.v 0;
            // push K; set.eq and bt (or set.ne and bf), the default by a b;
            // each arm drops the value. Cases mostly whole and near each
            // other, some far or halves.
            Expression(0);
            const uint32_t cases = 2 + Below(6);
            const int32_t base = int32_t(Below(8)) - 4;
            size_t tests[8];
            for (uint32_t n = 0; n < cases; ++n) {
                Put(Word(kDup, VM_VARIABLE));
                const int32_t k = Chance(8) ? int32_t(Pick(kShorts)) : base + int32_t(Below(6));
                uint32_t type = VM_INT32;
                if (Chance(3)) {
                    Put(Word(kPushI, VM_NONE, 0, uint16_t(k)));
                } else {
                    PutReal(Chance(8) ? k + 0.5 : double(k));
                    type = VM_DOUBLE;
                }
                const bool ne = Chance(4);
                Put(Word(kSet, type, VM_VARIABLE, uint32_t(ne ? VM_CMP_NE : VM_CMP_EQ) << 8));
                tests[n] = Forward(ne ? kBf : kBt);
            }
            const size_t fallback = Forward(kB);
            size_t ends[9];
            for (uint32_t n = 0; n <= cases; ++n) {
                Land(n < cases ? tests[n] : fallback);
                Put(Word(kPopZ, VM_VARIABLE));
                Block(depth + 1);
                ends[n] = Forward(kB);
            }
            for (uint32_t n = 0; n <= cases; ++n) Land(ends[n]);
            return;
        }
        default: {
            // An early return.
            Condition();
            const size_t skip = Forward(kBf);
            Expression(0);
            Put(Word(kRet, VM_VARIABLE));
            Land(skip);
            return;
        }
        }
    }

    void End()
    {
        if (Chance(6)) {
            Put(Word(kExit, VM_INT32));
            return;
        }
        Expression(0);
        Put(Word(kRet, VM_VARIABLE));
    }
};

// A script's body of one of the shapes games call in their inner loops.
void ScriptBody(Writer& out)
{
    switch (out.Below(4)) {
    case 0: {
        // return a op (b op K)
        out.Put(Word(kPush, VM_VARIABLE, 0, uint32_t(kScopeArgument)));
        out.Put(Reference(out.Argument(), false));
        out.Put(Word(kPush, VM_VARIABLE, 0, uint32_t(kScopeArgument)));
        out.Put(Reference(out.Argument(), false));
        const uint32_t type = out.Constant();
        out.Put(Word(out.Pick(kArith), type, VM_VARIABLE));
        out.Put(Word(out.Pick(kArith), VM_VARIABLE, VM_VARIABLE));
        out.Put(Word(kRet, VM_VARIABLE));
        return;
    }
    case 1: {
        // if (a < 2) return a; return f(a - 1) + f(a - 2), on its own index
        const int32_t self = FUNCTION_ID_SCRIPT_BASE + out.script;
        const uint32_t arg = Reference(0, false);
        out.Put(Word(kPush, VM_VARIABLE, 0, uint32_t(kScopeArgument)));
        out.Put(arg);
        out.PutReal(2);
        out.Put(Word(kSet, VM_DOUBLE, VM_VARIABLE, uint32_t(VM_CMP_LT) << 8));
        const size_t skip = out.Forward(kBf);
        out.Put(Word(kPush, VM_VARIABLE, 0, uint32_t(kScopeArgument)));
        out.Put(arg);
        out.Put(Word(kRet, VM_VARIABLE));
        out.Land(skip);
        for (int k = 1; k <= 2; ++k) {
            out.Put(Word(kPush, VM_VARIABLE, 0, uint32_t(kScopeArgument)));
            out.Put(arg);
            out.PutReal(double(k));
            out.Put(Word(OP_SUB, VM_DOUBLE, VM_VARIABLE));
            out.Put(Word(kCall, VM_INT32, 0, 1));
            out.Put(uint32_t(self));
        }
        out.Put(Word(OP_ADD, VM_VARIABLE, VM_VARIABLE));
        out.Put(Word(kRet, VM_VARIABLE));
        return;
    }
    default:
        out.Block(0);
        out.End();
        return;
    }
}

uint32_t Head(int32_t locals, int32_t arguments) { return uint32_t(locals) | uint32_t(arguments) << 16; }

}  // namespace

ByteCodeInput ByteCode_Split(const uint8_t* data, size_t size)
{
    ByteCodeInput input;
    if (size < 4) return input;
    const size_t words = size / 4;
    std::vector<uint32_t> all(words);
    std::memcpy(all.data(), data, words * 4);
    input.hasExtra = size % 4 != 0;
    input.extra = input.hasExtra ? data[words * 4] : 0;
    ByteCodePart entry;
    entry.head = all[0];
    input.parts.push_back(entry);
    const bool split = (all[0] & kScriptsFollow) != 0;
    for (size_t i = 1; i < words; ++i) {
        if (split && all[i] == kPartSeparator) {
            ByteCodePart part;
            if (i + 1 < words) part.head = all[++i];
            input.parts.push_back(std::move(part));
            continue;
        }
        input.parts.back().words.push_back(all[i]);
    }
    return input;
}

std::vector<uint8_t> ByteCode_Join(const ByteCodeInput& input)
{
    std::vector<uint32_t> all;
    for (size_t p = 0; p < input.parts.size(); ++p) {
        if (p > 0) all.push_back(kPartSeparator);
        all.push_back(input.parts[p].head);
        all.insert(all.end(), input.parts[p].words.begin(), input.parts[p].words.end());
    }
    std::vector<uint8_t> out(all.size() * 4);
    std::memcpy(out.data(), all.data(), out.size());
    if (input.hasExtra) out.push_back(input.extra);
    return out;
}

int32_t ByteCode_Locals(const ByteCodeInput& input, size_t part)
{
    const uint32_t head = input.parts[part].head;
    if (part > 0) return int32_t(head & 0xFFFF);
    return int32_t(head & ((head & kScriptsFollow) ? 0x3FFF : 0x7FFF));
}

const ByteCodeNames& ByteCode_Names()
{
    static const ByteCodeNames names = [] {
        ByteCodeNames n;
        for (const char* name : {"x", "y", "hspeed", "vspeed", "speed", "direction", "image_index", "image_alpha",
                                 "image_xscale", "depth", "visible", "alarm", "id", "friction"}) {
            const int32_t id = Variable_FindBuiltin(name);
            if (id >= 0) n.instanceBuiltins.push_back(uint32_t(id));
        }
        for (const char* name : {"score", "lives", "health", "argument0", "argument_count", "instance_count"}) {
            const int32_t id = Variable_FindBuiltin(name);
            if (id >= 0) n.globalBuiltins.push_back(uint32_t(id));
        }
        const std::pair<const char*, int32_t> functions[] = {{"abs", 1},    {"sqrt", 1},          {"floor", 1},
                                                              {"max", 2},    {"min", 2},           {"string_length", 1},
                                                              {"is_string", 1}, {"array_length_1d", 1}, {"irandom", 1}};
        for (const auto& [name, argc] : functions) {
            int id = -1;
            if (Builtin_Find(name, &id) && Builtin_CountFits(*Builtin_Record(id), argc))
                n.functions.push_back({uint32_t(id), argc});
        }
        n.scripts = Script_GetCount();
        n.globals = Variable_GlobalCount();
        n.instanceVariables = Variable_InstanceCount();
        const ScriptHost& host = Script_Host();
        if (host.objectName != nullptr)
            while (n.objects < 1000 && host.objectName(n.objects) != nullptr) ++n.objects;
        if (host.findInstance != nullptr)
            for (int32_t id = INSTANCE_ID_BASE; id < INSTANCE_ID_BASE + 1000 && n.instanceIds.size() < 64; ++id)
                if (host.findInstance(id) != nullptr) n.instanceIds.push_back(id);
        return n;
    }();
    return names;
}

std::vector<uint8_t> ByteCode_Generate(std::mt19937& random, size_t max_size)
{
    const ByteCodeNames& names = ByteCode_Names();
    const size_t words = max_size / 4;
    ByteCodeInput input;
    const int32_t scripts = int32_t(random() % uint32_t(std::min(names.scripts, kMaxScripts) + 1));
    const bool runtime = random() % 8 == 0;
    const int32_t entry_locals = int32_t(random() % 6);
    const int32_t entry_arguments = int32_t(random() % 4);
    ByteCodePart entry;
    entry.head = Head(entry_locals, entry_arguments) | (runtime ? kRuntimeCode : 0) | (scripts > 0 ? kScriptsFollow : 0);
    Writer out{random, names, {}, entry_locals, entry_arguments, -1, int32_t(2 + random() % 10), words / (scripts + 1)};
    out.Block(0);
    out.End();
    entry.words = std::move(out.w);
    input.parts.push_back(std::move(entry));
    for (int32_t s = 0; s < scripts && !runtime; ++s) {
        const int32_t locals = int32_t(random() % 5), arguments = int32_t(random() % 5);
        Writer body{random, names, {}, locals, arguments, s, int32_t(1 + random() % 6), words / (scripts + 1)};
        ScriptBody(body);
        ByteCodePart part;
        part.head = Head(locals, arguments);
        part.words = std::move(body.w);
        input.parts.push_back(std::move(part));
    }
    input.hasExtra = random() % 2 == 0;
    input.extra = input.hasExtra && random() % 2 == 0 ? kHarnessLocals : 0;
    std::vector<uint8_t> bytes = ByteCode_Join(input);
    if (bytes.size() > max_size) bytes.resize(max_size);
    return bytes;
}

bool ByteCode_Splice(std::vector<uint8_t>& bytes, std::mt19937& random, size_t max_size)
{
    ByteCodeInput input = ByteCode_Split(bytes.data(), bytes.size());
    if (input.parts.empty()) return false;
    const size_t p = random() % input.parts.size();
    ByteCodePart& part = input.parts[p];
    // Instruction starts, and where each branch goes (word indexes).
    std::vector<size_t> starts;
    for (size_t at = 0; at < part.words.size(); at += VM_InstructionSize(part.words[at]) / 4) starts.push_back(at);
    // Before any instruction, or after the last.
    const size_t pick = random() % (starts.size() + 1);
    const size_t at = pick < starts.size() ? starts[pick] : part.words.size();
    const int32_t locals = ByteCode_Locals(input, p);
    const int32_t arguments = int32_t((part.head >> 16) & 0x1FFF);
    const size_t room = max_size / 4 > bytes.size() / 4 + 8 ? max_size / 4 - bytes.size() / 4 - 8 : 0;
    if (room < 8) return false;
    Writer out{random, ByteCode_Names(), {}, locals, arguments, p == 0 ? -1 : int32_t(p - 1), int32_t(1 + random() % 4), room};
    out.Statement(0);
    if (out.w.size() > room) return false;
    const int32_t grown = int32_t(out.w.size());
    for (size_t s : starts) {
        const uint32_t word = part.words[s];
        const uint32_t op = VM_Opcode(word);
        const bool branch = op == OP_B || op == OP_BT || op == OP_BF || op == OP_PUSHENV ||
                            (op == OP_POPENV && ((word >> 16) & 0xFF) != 0xF0);
        if (!branch) continue;
        const int64_t target = int64_t(s) + VM_BranchOffset(word);
        const int64_t from = int64_t(s) + (s >= at ? grown : 0);
        const int64_t to = target + (target > int64_t(at) ? grown : 0);
        part.words[s] = (word & ~0x7FFFFFu) | (uint32_t(int32_t(to - from)) & 0x7FFFFF);
    }
    part.words.insert(part.words.begin() + long(at), out.w.begin(), out.w.end());
    bytes = ByteCode_Join(input);
    return bytes.size() <= max_size;
}
