// Byte code of the object runtime: operators that convert as the object
// model does, comparisons, object and scope-chain variables, calls of
// function values, with over an object and try statements unwinding to
// their handlers, run by the interpreter with the object layer linked in.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../script/vm_test_support.h"
#include "lang/gc/gc.h"
#include "lang/objects/arguments_object.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/interpreter_seam.h"
#include "lang/library/object_methods.h"
#include "lang/runtime/interpreter_ops.h"
#include "object_model_support.h"
#include "core/system/code_epoch.h"
#include "core/system/code_frame.h"
#include "core/profiling/profiler.h"
#include "core/values/fetch.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/vm/vm_program.h"

namespace {

using error_sink::ExpectFatal;

using vmtest::Op;

constexpr uint32_t REF_PLAIN = VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD;

std::vector<std::string> g_strings;

// A program of the object runtime, written word by word.
struct Asm : vmtest::Code {
    Asm& W(uint32_t w) { words.push_back(w); return *this; }
    Asm& PushI(int16_t i) { return W(Op(0x84, VM_NONE, 0, uint16_t(i))); }
    Asm& Conv(uint32_t from, uint32_t to) { return W(Op(0x07, from, to)); }
    Asm& Binary(uint32_t opcode, uint32_t left, uint32_t right) { return W(Op(opcode, right, left)); }
    Asm& Set(uint32_t kind, uint32_t left, uint32_t right) { return W(Op(0x15, right, left, kind << 8)); }
    Asm& Ret(uint32_t type) { return W(Op(0x9C, type)); }
    Asm& Arg(int index) { W(Op(0xC0, VM_VARIABLE, 0, uint16_t(-13))); return (W(REF_PLAIN | uint32_t(index))); }
    Asm& PushV(int16_t scope, int32_t member, uint32_t extra = 0)
    {
        W(Op(0xC0, VM_VARIABLE, 0, uint16_t(scope)));
        return (W(REF_PLAIN | extra | uint32_t(100000 + member)));
    }
    Asm& PopV(int16_t scope, int32_t member, uint32_t valueType = VM_VARIABLE, uint32_t extra = 0)
    {
        W(Op(0x45, VM_VARIABLE, valueType, uint16_t(scope)));
        return (W(REF_PLAIN | extra | uint32_t(100000 + member)));
    }
    Asm& Str(const char* text)
    {
        g_strings.emplace_back(text);
        return (W(Op(0xC0, VM_STRING)).W(uint32_t(g_strings.size() - 1)));
    }
    Asm& IntV(int16_t i) { PushI(i); return (Conv(VM_INT32, VM_VARIABLE)); }
    Asm& Mode(uint32_t opcode, uint32_t mode, uint32_t left = VM_VARIABLE, uint32_t right = VM_VARIABLE, uint32_t extra = 0)
    {
        return (W(Op(opcode, right, left, (mode << 8) | extra)));
    }
    Asm& Call(int id, int n) { return (W(Op(0xD9, VM_INT32, 0, uint16_t(n))).W(uint32_t(id))); }
    Asm& CallV(int n) { return (W(Op(0x99, VM_VARIABLE, 0, uint16_t(n)))); }
    Asm& PopZ(uint32_t type = VM_VARIABLE) { return (W(Op(0x9E, type))); }
    Asm& RetV() { return (Ret(VM_VARIABLE)); }
    int32_t Here() const { return int32_t(words.size() * 4); }
};

std::string all_errors()
{
    std::string text;
    for (const std::string& e : lang_errors()) text += e + "\n";
    return text;
}

int builtin(const char* name)
{
    int id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    return id;
}

RValue g_seen_self = RValue_MakeUndefined();
int g_seen_argc = -1;
void record_self(RValue* result, CInstance* self, CInstance*, int argc, RValue*)
{
    g_seen_self.pObj = JS_SelfObject(self);
    g_seen_self.kind = VALUE_OBJECT;
    g_seen_argc = argc;
    *result = RValue_MakeReal(7);
}

}  // namespace

class InterpreterRuntimeTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        VM_Reset();
        VM_StackPool_Reset();
        ObjectRuntime_SetOn(true);
        JS_InstallInterpreter();
        VMHooks hooks;
        hooks.newLocals = [](int32_t count) -> CInstanceBase* { return VM_NewLocalsObject(count); };
        // The runner's give-back, which decides what goes back.
        hooks.disposeLocals = VM_DisposeLocalsObject;
        hooks.dataString = [](uint32_t index) { return index < g_strings.size() ? g_strings[index].c_str() : nullptr; };
        VM_SetHooks(hooks);
        x = Variable_AddSlot(nullptr, "x");
        y = Variable_AddSlot(nullptr, "y");
    }
    void TearDown() override
    {
        for (RValue& v : held) RValue_Free(&v);
        held.clear();
        scripts.clear();
        JS_ExceptionReset();
        VM_Reset();
        VM_StackPool_Reset();
        ObjectModelTest::TearDown();
        g_strings.clear();
    }

    // Runs code with arguments; the result starts undefined.
    RValue run(const Asm& code, std::vector<RValue> args = {}, KXObjectBase* self = nullptr)
    {
        VMBuffer* buffer = code.Buffer();
        buffer->locals = 4;
        RValue result = RValue_MakeUndefined();
        CInstance* me = Object_AsInstance(self != nullptr ? self : GlobalObject_Get());
        VM_ExecBuffer(buffer, "test_code", me, me, &result, nullptr, int32_t(args.size()), args.data());
        VMBuffer_Free(buffer);
        for (RValue& v : args) RValue_Free(&v);
        return result;
    }

    // A script function whose code is `code`.
    CScriptRef* function(const Asm& code, int length, int flags = 0, int locals = 4)
    {
        auto entry = std::make_unique<CScript>();
        CCode* c = new CCode(-1, 0);
        c->name = "gml_Script_fn";
        c->code = code.Buffer();
        c->code->locals = locals;
        c->localsCount = locals;
        c->argCount = length;
        c->argFlags = flags;
        entry->name = "fn";
        entry->code = c;
        RValue value = RValue_MakeUndefined();
        RValue_SetNewScriptRef(&value);
        auto* ref = static_cast<CScriptRef*>(value.pObj);
        JS_StandardSetup(ref, JS_Prototypes().function, "Function");
        ref->script = entry.get();
        ref->code = c;
        ref->AddReal("length", length, 0);
        scripts.push_back(std::move(entry));
        return ref;
    }

    // A script function reading one member of its argument, called with a
    // fresh `self` each time: every call runs the same read instruction, so
    // what that instruction keeps is seen across changes of the object.
    std::function<RValue(RValue)> member_reader(int32_t member)
    {
        Asm read_body;
        read_body.Arg(0).PushV(-9, member).RetV();
        CScriptRef* reader = function(read_body, 1);
        GlobalObject_Get()->AddObject(("reader_" + std::to_string(member)).c_str(), reader, ATTRIBUTE_MASK);
        return [this, reader](RValue object) {
            Asm call_read;
            call_read.Arg(2).Arg(1).Arg(0).CallV(1).RetV();
            return run(call_read, {object_value(reader), object_value(new_object()), object});
        };
    }

    // fn(5) called on a fresh receiver from one call site that lives on (in
    // a function's code): what that site keeps is seen across calls.
    std::function<RValue(KXObjectBase*)> kept_call_site()
    {
        Asm call_body;  // arg0(5) with receiver arg1
        call_body.IntV(5).Arg(1).Arg(0).CallV(1).RetV();
        CScriptRef* caller = function(call_body, 2);
        GlobalObject_Get()->AddObject("caller", caller, ATTRIBUTE_MASK);
        return [this, caller](KXObjectBase* fn) {
            Asm call_caller;
            call_caller.Arg(2).Arg(3).Arg(1).Arg(0).CallV(2).RetV();
            return run(call_caller, {object_value(caller), object_value(new_object()), object_value(new_object()), object_value(fn)});
        };
    }

    // `body` (which returns) in [try {] body [} catch (e) { return 1 }] when
    // `caught`; `hook` is the try built-in's id.
    static Asm maybe_caught(bool caught, int hook, const std::function<void(Asm&)>& body)
    {
        Asm code;
        size_t catch_at = 0;
        if (caught) {
            code.IntV(-1);
            catch_at = code.words.size();
            code.IntV(0).Call(hook, 2).PopZ();
        }
        body(code);
        if (caught) {
            const int32_t handler = code.Here();
            code.PopZ().IntV(1).RetV();
            code.words[catch_at] = Op(0x84, VM_NONE, 0, uint16_t(handler));
        }
        return code;
    }

    static std::string text_of(const RValue& v)
    {
        const char* t = v.Kind() == VALUE_STRING ? RValue_GetStringText(&v) : nullptr;
        return t != nullptr ? t : "<not a string>";
    }
    RValue keep(RValue v)
    {
        held.push_back(v);
        return v;
    }

    // `method` on the global object: self.x = arg0; answers self.x.
    CScriptRef* self_x_writer()
    {
        Asm set_x;
        set_x.Arg(0).PopV(-1, x).PushV(-1, x).RetV();
        CScriptRef* method = function(set_x, 1);
        GlobalObject_Get()->AddObject("method", method, ATTRIBUTE_MASK);
        return method;
    }
    // Calls argument 0 as a method of argument 1 on argument 2.
    static Asm method_call()
    {
        Asm call;
        call.Arg(2).Arg(1).Arg(0).CallV(1).RetV();
        return call;
    }

    // The code of the closure tests: outer(maker): x = 1; y = maker();
    // x = x + 5; return y. churn: x = 99; y = "churn"; return x, its locals
    // off the free list. reader: the captured x.
    struct CapturingCode {
        CScriptRef* outer;
        CScriptRef* churn;
        Asm reader;
    };
    CapturingCode capturing_code(int churn_arguments)
    {
        Asm outer;
        outer.IntV(1).PopV(-7, x).Arg(0).Arg(0).CallV(0).PopV(-7, y);
        outer.PushV(-7, x).IntV(5).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).PopV(-7, x).PushV(-7, y).RetV();
        Asm churn;
        churn.IntV(99).PopV(-7, x).Str("churn").Conv(VM_STRING, VM_VARIABLE).PopV(-7, y).PushV(-7, x).RetV();
        CapturingCode code{function(outer, 1), function(churn, churn_arguments), Asm{}};
        code.reader.PushV(-12, x).RetV();
        return code;
    }

    int32_t x = 0, y = 0;
    std::vector<RValue> held;
    std::vector<std::unique_ptr<CScript>> scripts;
};

// Operators of the object runtime on two arguments (left, right): the kind
// and value of the result, or the error they throw.
TEST_F(InterpreterRuntimeTest, OperatorFormsConvertTheirOperandsAsTheObjectModelDoes)
{
    const double inf = INFINITY;
    struct Case {
        const char* what;
        uint32_t opcode, mode, extra;
        RValue left, right;
        const char* text;  // expected String text, or null
        double number;     // expected Real (NaN compared as NaN)
    };
    const Case cases[] = {
        {"add 1 \"2\"", OP_ADD, 1, 0, RValue_MakeReal(1), string_value("2"), "12", 0},
        {"add #2 1 \"2\"", OP_ADD, 2, 0, RValue_MakeReal(1), string_value("2"), nullptr, 3},
        {"add 1 true", OP_ADD, 1, 0, RValue_MakeReal(1), bool_value(true), nullptr, 2},
        {"sub \"7\" 2", OP_SUB, 1, 0, string_value("7"), RValue_MakeReal(2), nullptr, 5},
        {"mul \"3\" \"4\"", OP_MUL, 1, 0, string_value("3"), string_value("4"), nullptr, 12},
        {"div 1 0", OP_DIV, 1, 0, RValue_MakeReal(1), RValue_MakeReal(0), nullptr, inf},
        {"mod 5 inf", OP_MOD, 1, 0, RValue_MakeReal(5), RValue_MakeReal(inf), nullptr, 5},
        {"mod inf 5", OP_MOD, 1, 0, RValue_MakeReal(inf), RValue_MakeReal(5), nullptr, NAN},
        {"mod 0 0", OP_MOD, 1, 0, RValue_MakeReal(0), RValue_MakeReal(0), nullptr, NAN},
        {"mod -7 2", OP_MOD, 1, 0, RValue_MakeReal(-7), RValue_MakeReal(2), nullptr, -1},
        {"and 7.9 \"3\"", OP_AND, 1, 0, RValue_MakeReal(7.9), string_value("3"), nullptr, 3},
        {"or 4294967297 2", OP_OR, 1, 0, RValue_MakeReal(4294967297.0), RValue_MakeReal(2), nullptr, 3},
        {"xor -1 1", OP_XOR, 1, 0, RValue_MakeReal(-1), RValue_MakeReal(1), nullptr, -2},
        {"shl 1 33", OP_SHL, 1, 0, RValue_MakeReal(1), RValue_MakeReal(33), nullptr, 2},
        {"shl 1 31", OP_SHL, 1, 0, RValue_MakeReal(1), RValue_MakeReal(31), nullptr, -2147483648.0},
        {"shr -1 28 logical", OP_SHR, 1, 0x8000, RValue_MakeReal(-1), RValue_MakeReal(28), nullptr, 15},
        {"shr -1 28", OP_SHR, 1, 0, RValue_MakeReal(-1), RValue_MakeReal(28), nullptr, -1},
    };
    for (const Case& c : cases) {
        Asm code;
        code.Arg(0).Arg(1).Mode(c.opcode, c.mode, VM_VARIABLE, VM_VARIABLE, c.extra).RetV();
        RValue result = run(code, {c.left, c.right});
        if (c.text != nullptr) {
            EXPECT_EQ(text_of(result), c.text) << c.what;
        } else {
            ASSERT_EQ(result.Kind(), VALUE_REAL) << c.what;
            if (std::isnan(c.number)) EXPECT_TRUE(std::isnan(result.val)) << c.what;
            else EXPECT_EQ(result.val, c.number) << c.what;
        }
        RValue_Free(&result);
    }
}

TEST_F(InterpreterRuntimeTest, UnaryFormsAndConversionsPushTheirOwnItems)
{
    struct Case {
        const char* what;
        uint32_t word;
        bool integer;  // a 4-byte integer item, else a variable
        RValue operand;
        double number;
    };
    const Case cases[] = {
        {"logical not of \"\"", Op(0x12, VM_VARIABLE, 0, 1 << 8), true, string_value(""), 1},
        {"logical not of an object", Op(0x12, VM_VARIABLE, 0, 1 << 8), true, object_value(new_object()), 0},
        {"bitwise not of \"5\"", Op(0x12, VM_VARIABLE, 0, 2 << 8), false, string_value("5"), -6},
        {"negation of \"3\"", Op(0x11, VM_VARIABLE, 0, 1 << 8), false, string_value("3"), -3},
        {"unary plus of true", Op(0x11, VM_VARIABLE, 0, 2 << 8), false, bool_value(true), 1},
        {"conv to boolean of \"0\"", Op(0x07, VM_VARIABLE, VM_INT32, 0x100), true, string_value("0"), 1},
        {"conv to number of \" 12 \"", Op(0x07, VM_VARIABLE, VM_VARIABLE, 0x200), false, string_value(" 12 "), 12},
    };
    for (const Case& c : cases) {
        Asm code;
        code.Arg(0).W(c.word);
        if (c.integer) code.Ret(VM_INT32);
        else code.RetV();
        RValue result = run(code, {c.operand});
        ASSERT_EQ(result.Kind(), VALUE_REAL) << c.what;
        EXPECT_EQ(result.val, c.number) << c.what;
    }
    Asm negate;
    negate.Arg(0).W(Op(0x11, VM_VARIABLE, 0, 1 << 8)).RetV();
    RValue nan = run(negate, {RValue_MakeUndefined()});
    uint64_t bits = 0;
    std::memcpy(&bits, &nan.val, 8);
    EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull) << "NaN keeps every payload bit but the sign";
}

// Every unset text of the operator, unary, conversion and comparison forms,
// and the conversion texts, as the error each run leaves unhandled.
TEST_F(InterpreterRuntimeTest, UnsetAndUnconvertibleOperandsThrowTheFormsTexts)
{
    struct Case {
        uint32_t word;
        bool unsetLeft;   // else the right operand is unset (binary forms)
        bool unary;
        const char* error;
    };
    auto bin = [](uint32_t top, uint32_t sub) { return Op(top, VM_VARIABLE, VM_VARIABLE, sub); };
    const Case cases[] = {
        {bin(0x0C, 0x100), true, false, "ReferenceError: could not find variable before '+' operator"},
        {bin(0x0C, 0x100), false, false, "ReferenceError: could not find variable after '+' operator"},
        {bin(0x0C, 0x200), true, false, "ReferenceError: could not find variable before '+'"},
        {bin(0x0C, 0x200), false, false, "ReferenceError: could not find variable after '+'"},
        {bin(0x0D, 0x100), true, false, "ReferenceError: could not find variable before '-'"},
        {bin(0x0D, 0x100), false, false, "ReferenceError: could not find variable after '-'"},
        {bin(0x08, 0x100), false, false, "ReferenceError: could not find lhs variable on multiply"},
        {bin(0x09, 0x100), true, false, "ReferenceError: could not find lhs variable on div"},
        {bin(0x0B, 0x100), false, false, "ReferenceError: could not find lhs variable on mod"},
        {bin(0x0E, 0x100), true, false, "ReferenceError: could not find variable before '&'"},
        {bin(0x0F, 0x100), false, false, "ReferenceError: could not find variable after '|'"},
        {bin(0x10, 0x100), true, false, "ReferenceError: could not find variable before '^'"},
        {bin(0x13, 0x100), false, false, "ReferenceError: could not find variable after '<<'"},
        {bin(0x14, 0x100), true, false, "ReferenceError: could not find variable before '>>'"},
        {bin(0x15, 7 << 8), true, false, "ReferenceError: could not find lhs variable on assignment"},
        {bin(0x15, 10 << 8), false, false, "ReferenceError: could not find lhs variable on assignment"},
        {bin(0x15, 11 << 8), true, false, "ReferenceError: could not find variable before 'in'"},
        {bin(0x15, 11 << 8), false, false, "ReferenceError: could not find variable after 'in'"},
        {bin(0x15, 12 << 8), true, false, "ReferenceError: could not find variable before comparison"},
        {bin(0x15, 13 << 8), false, false, "ReferenceError: could not find variable after comparison"},
        {bin(0x15, 14 << 8), true, false, "ReferenceError: could not find variable before '==='/'!=='"},
        {bin(0x15, 15 << 8), false, false, "ReferenceError: could not find variable after '==='/'!=='"},
        {Op(0x11, VM_VARIABLE, 0, 1 << 8), true, true, "ReferenceError: could not find lhs variable in unary-"},
        {Op(0x11, VM_VARIABLE, 0, 2 << 8), true, true, "ReferenceError: could not find lhs variable in unary - #2"},
        {Op(0x12, VM_VARIABLE, 0, 1 << 8), true, true, "ReferenceError: could not find lhs variable in logical not"},
        {Op(0x12, VM_VARIABLE, 0, 2 << 8), true, true, "ReferenceError: could not find lhs variable in binary not"},
        {Op(0x07, VM_VARIABLE, VM_INT32, 0x100), true, true, "ReferenceError: could not find lhs variable on conv"},
    };
    for (const Case& c : cases) {
        JS_ExceptionReset();
        Asm code;
        // Comparisons, logical not and the boolean conversion push an integer.
        const bool integer = (c.word >> 24) == 0x15 || c.word == Op(0x12, VM_VARIABLE, 0, 1 << 8) ||
                             c.word == Op(0x07, VM_VARIABLE, VM_INT32, 0x100);
        const uint32_t pushed = integer ? VM_INT32 : VM_VARIABLE;
        if (c.unary) code.Arg(0).W(c.word).PopZ(pushed);
        else code.Arg(0).Arg(1).W(c.word).PopZ(pushed);
        code.IntV(1).RetV();
        const RValue operand = c.unsetLeft ? unset_value() : RValue_MakeReal(1);
        const RValue other = c.unsetLeft ? RValue_MakeReal(1) : unset_value();
        ExpectFatal thrown(kUnhandledThrow);
        RValue result = run(code, c.unary ? std::vector<RValue>{unset_value()} : std::vector<RValue>{operand, other});
        EXPECT_EQ(thrown_error(), c.error) << std::hex << c.word;
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << "the run ends at the throw";
        EXPECT_TRUE(has_error("Unable to find a handler for exception")) << std::hex << c.word;
        lang_errors().clear();
    }
    // Dropping an unset value, and calling a function object with neither code nor routine.
    JS_ExceptionReset();
    Asm drop;
    drop.Arg(0).PopZ().IntV(1).RetV();
    {
        ExpectFatal thrown(kUnhandledThrow);
        run(drop, {unset_value()});
    }
    EXPECT_EQ(thrown_error(), "ReferenceError: DoPopNull : Could not find variable");
    RValue empty_function = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&empty_function);
    Asm call_empty;
    call_empty.Arg(0).Arg(0).CallV(0).RetV();
    {
        ExpectFatal thrown(kUnhandledThrow);
        run(call_empty, {empty_function});
    }
    EXPECT_EQ(thrown_error(), "TypeError: Invalid callv target #1");
    lang_errors().clear();
    // An object with neither valueOf nor toString converts to nothing.
    struct Conversion {
        uint32_t word;
        bool objectLeft;
        const char* error;
    };
    const Conversion conversions[] = {
        {bin(0x0D, 0x100), true, "TypeError: Could not convert left-hand-side of subtraction operator to a number"},
        {bin(0x08, 0x100), false, "TypeError: Could not convert right-hand-side of '*' operator to a number"},
        {bin(0x0B, 0x100), true, "TypeError: Could not convert left-hand-side of '%' operator to a number"},
        {bin(0x0F, 0x100), true, "TypeError: DoOr - could not convert lhs expr to a number"},
        {bin(0x10, 0x100), false, "TypeError: DoXor - could not convert rhs expr to a number"},
        {bin(0x0C, 0x100), true, "TypeError: Could not convert left-hand-side of add operator to a primitive"},
        {bin(0x0C, 0x200), false, "TypeError: Could not convert right-hand-side of add operator to a number # 2"},
    };
    for (const Conversion& c : conversions) {
        JS_ExceptionReset();
        Asm code;
        code.Arg(0).Arg(1).W(c.word).PopZ(VM_VARIABLE).IntV(1).RetV();
        KXObjectBase* bare = new_object();
        bare->prototype = nullptr;
        const RValue object = object_value(bare);
        ExpectFatal thrown(kUnhandledThrow);
        run(code, c.objectLeft ? std::vector<RValue>{object, RValue_MakeReal(1)} : std::vector<RValue>{RValue_MakeReal(1), object});
        EXPECT_EQ(thrown_error(), c.error) << std::hex << c.word;
        lang_errors().clear();
    }
}

TEST_F(InterpreterRuntimeTest, ComparisonsOfTheObjectRuntime)
{
    KXObjectBase* proto = new_object();
    proto->AddReal("inherited", 1, 7);
    KXObjectBase* object = new_object(proto);
    object->AddReal("own", 1, 7);
    struct Case {
        const char* what;
        uint32_t kind;
        RValue left, right;
        int32_t answer;
    };
    const Case cases[] = {
        {"1 == \"1\"", 12, RValue_MakeReal(1), string_value("1"), 1},
        {"1 != \"1\"", 13, RValue_MakeReal(1), string_value("1"), 0},
        {"1 === \"1\"", 14, RValue_MakeReal(1), string_value("1"), 0},
        {"1 !== \"1\"", 15, RValue_MakeReal(1), string_value("1"), 1},
        {"1 === 1", 14, RValue_MakeReal(1), RValue_MakeReal(1), 1},
        {"null == undefined", 12, null_value(), RValue_MakeUndefined(), 1},
        {"\"own\" in object", 11, string_value("own"), object_value(object), 1},
        {"\"inherited\" in object", 11, string_value("inherited"), object_value(object), 1},
        {"\"missing\" in object", 11, string_value("missing"), object_value(object), 0},
        {"\"10\" < \"9\" (texts)", 7, string_value("10"), string_value("9"), 1},
        {"10 < \"9\" (numbers)", 7, RValue_MakeReal(10), string_value("9"), 0},
        {"2 > 1", 8, RValue_MakeReal(2), RValue_MakeReal(1), 1},
        {"1 <= 1", 9, RValue_MakeReal(1), RValue_MakeReal(1), 1},
        {"2 >= 3", 10, RValue_MakeReal(2), RValue_MakeReal(3), 0},
        {"NaN < 1", 7, RValue_MakeUndefined(), RValue_MakeReal(1), 0},
        {"NaN >= 1", 10, RValue_MakeUndefined(), RValue_MakeReal(1), 0},
    };
    for (const Case& c : cases) {
        Asm code;
        code.Arg(0).Arg(1).Set(c.kind, VM_VARIABLE, VM_VARIABLE).Ret(VM_INT32);
        RValue result = run(code, {c.left, c.right});
        ASSERT_EQ(result.Kind(), VALUE_REAL) << c.what;
        EXPECT_EQ(result.val, c.answer) << c.what;
    }
    Asm in_number;
    in_number.Arg(0).Arg(1).Set(11, VM_VARIABLE, VM_VARIABLE).Ret(VM_INT32);
    {
        ExpectFatal thrown(kUnhandledThrow);
        run(in_number, {string_value("a"), RValue_MakeReal(3)});
    }
    EXPECT_EQ(thrown_error(), "TypeError: right-hand side of in operator must be an object");
}

TEST_F(InterpreterRuntimeTest, ObjectScopesReadMembersElementsAndTheScopeChain)
{
    // An "Array" object reads by index, any other object by property name.
    KXObjectBase* array = new_object();
    array->className = "Array";
    KXObjectBase* store = KXObjectBase::Allocate(3, VALUE_UNDEFINED, true);
    *store->GetSlot(2) = RValue_MakeReal(42);
    *array->GetSlot(MEMBER_ELEMENT_STORE) = object_value(store);
    KXObjectBase* plain = new_object();
    plain->AddReal("2", 24, 7);
    plain->AddReal("x", 5, 7);
    Asm element;
    element.Arg(0).IntV(2).PushV(-10, 0).RetV();
    EXPECT_EQ(run(element, {object_value(array)}).val, 42);
    EXPECT_EQ(run(element, {object_value(plain)}).val, 24);
    // A text element is read as one holder more of it, given back with the read.
    RValue text = keep(string_value("element"));
    store->GetSlot(1)->CopyFrom(text);
    Asm text_element;
    text_element.Arg(0).IntV(1).PushV(-10, 0).RetV();
    RValue read = run(text_element, {object_value(array)});
    EXPECT_EQ(text_of(read), "element");
    EXPECT_EQ(text.pString->refCount, 3) << "the test's, the element's and the read's";
    RValue_Free(&read);
    EXPECT_EQ(text.pString->refCount, 2);
    Asm member;
    member.Arg(0).PushV(-9, x).RetV();
    EXPECT_EQ(run(member, {object_value(plain)}).val, 5);
    RValue missing = run(member, {object_value(new_object())});
    EXPECT_EQ(missing.Kind(), VALUE_UNDEFINED) << "an absent member reads as undefined";
    ExpectFatal thrown(kUnhandledThrow);
    RValue boxed = run(member, {RValue_MakeUndefined()});
    EXPECT_EQ(thrown_error(), "TypeError: Variable <object>.x(100002, -2147483648) cannot be resolved.");
    (void)boxed;

    // Scope -12 finds the variable in an enclosing scope; stores go where it is.
    KXObjectBase* outer = VM_NewLocalsObject(4);
    *outer->GetSlot(y) = RValue_MakeReal(9);
    Asm chain;
    chain.PushV(-12, y).IntV(1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).PopV(-12, y).PushV(-12, y).RetV();
    CScriptRef* fn = function(chain, 0);
    fn->capturedScope = object_value(outer);
    Asm caller;
    caller.Arg(1).Arg(0).CallV(0).RetV();
    EXPECT_EQ(run(caller, {object_value(fn), object_value(new_object())}).val, 10);
    EXPECT_EQ(outer->GetSlot(y)->val, 10) << "the store reached the enclosing scope";
}

// Member reads and writes go by the id the instruction carries where only
// plain members stand in the way; every other case answers as the access
// by name: inherited members, getters and setters, an array's length,
// members that refuse writes, an index's name, and an id whose name the
// name tables later give to another id.
TEST_F(InterpreterRuntimeTest, MemberAccessesByIdAnswerAsTheAccessesByName)
{
    KXObjectBase* base = new_object();
    base->AddReal("x", 8, 7);
    KXObjectBase* plain = new_object(base);
    plain->AddReal("y", 5, 7);
    Asm read_x, read_y;
    read_x.Arg(0).PushV(-9, x).RetV();
    read_y.Arg(0).PushV(-9, y).RetV();
    EXPECT_EQ(run(read_y, {object_value(plain)}).val, 5) << "own member";
    EXPECT_EQ(run(read_x, {object_value(plain)}).val, 8) << "inherited member";

    static int getter_calls, setter_calls;
    static double set_to;
    getter_calls = setter_calls = 0;
    KXObjectBase* accessors = new_object();
    accessors->AddObject("x",
                         JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) {
                             ++getter_calls;
                             *out = RValue_MakeReal(11);
                         },
                                            [](RValue*, CInstance*, CInstance*, int, RValue* args) {
                                                ++setter_calls;
                                                set_to = args[0].val;
                                            }),
                         FLAG_CONFIGURABLE);
    EXPECT_EQ(run(read_x, {object_value(accessors)}).val, 11);
    EXPECT_EQ(getter_calls, 1);
    Asm write_x;  // self.x = argument 1; then self.x
    write_x.Arg(1).Arg(0).PopV(-9, x).Arg(0).PushV(-9, x).RetV();
    EXPECT_EQ(run(write_x, {object_value(accessors), RValue_MakeReal(4)}).val, 11);
    EXPECT_EQ(setter_calls, 1);
    EXPECT_EQ(set_to, 4);

    // A member that is not writable keeps its value; one that is takes
    // texts and numbers in turn, each text counted once.
    KXObjectBase* fixed = new_object();
    fixed->AddReal("x", 1, FLAG_ENUMERABLE);
    EXPECT_EQ(run(write_x, {object_value(fixed), RValue_MakeReal(4)}).val, 1);
    KXObjectBase* open = new_object();
    open->AddReal("x", 1, 7);
    RValue text = keep(string_value("held"));
    RValue given = RValue_MakeUndefined();
    given.CopyFrom(text);
    RValue read_back = run(write_x, {object_value(open), given});
    EXPECT_EQ(text_of(read_back), "held");
    EXPECT_EQ(text.pString->refCount, 3) << "the test's, the member's and the result's";
    RValue_Free(&read_back);
    EXPECT_EQ(run(write_x, {object_value(open), RValue_MakeReal(6)}).val, 6);
    EXPECT_EQ(text.pString->refCount, 1) << "the member gave its text back";
    EXPECT_EQ(open->FindSlot("x")->flags & ATTRIBUTE_MASK, 7u) << "the member keeps its attributes";
    Asm write_new;
    write_new.Arg(1).Arg(0).PopV(-9, y).Arg(0).PushV(-9, y).RetV();
    EXPECT_EQ(run(write_new, {object_value(open), RValue_MakeReal(2)}).val, 2) << "a write makes a missing member";

    // An array's length; an index's name reads the element, not a member.
    RValue array_value = RValue_MakeUndefined();
    KXObjectBase* array = JS_ArrayCreate(&array_value, 4);
    const RValue element = RValue_MakeReal(42);
    JS_ArrayStoreElement(JS_ArrayElementStore(array), 2, &element);
    const int32_t length = Variable_AddSlot(nullptr, "length");
    const int32_t two = Variable_AddSlot(nullptr, "2");
    Asm read_length, read_two;
    read_length.Arg(0).PushV(-9, length).RetV();
    read_two.Arg(0).PushV(-9, two).RetV();
    EXPECT_EQ(run(read_length, {array_value}).val, 3);
    EXPECT_EQ(run(read_two, {array_value}).val, 42);

    // The name tables give "y" another id: the old id still reads and
    // writes the member the name has now, not the one left under it.
    KXObjectBase* both = new_object();
    both->AddReal("y", 1, 7);
    EXPECT_EQ(run(read_y, {object_value(both)}).val, 1);
    const int32_t moved = y + 10;
    Variable_Define("y", VARIABLE_SCOPE_SELF, moved);
    both->AddReal("y", 9, 7);
    ASSERT_NE(both->FindMember(moved), nullptr);
    EXPECT_EQ(run(read_y, {object_value(both)}).val, 9);
    Asm write_y;
    write_y.Arg(1).Arg(0).PopV(-9, y).IntV(0).RetV();
    run(write_y, {object_value(both), RValue_MakeReal(3)});
    EXPECT_EQ(both->FindMember(moved)->val, 3);
    EXPECT_EQ(both->FindMember(y)->val, 1) << "the member under the old id is left alone";
}

// A member read or written by id once answers anew after the object
// changes behind the name: made read-only, deleted, its prototype swapped,
// a getter put in its place, an array put in its chain. Each read must
// give what the read by name gives at that moment.
TEST_F(InterpreterRuntimeTest, MemberAccessesByIdFollowLaterChangesToTheObject)
{
    KXObjectBase* base = new_object();
    base->AddReal("x", 8, 7);
    KXObjectBase* other = new_object();
    other->AddReal("x", 3, 7);
    KXObjectBase* plain = new_object(base);
    plain->AddReal("x", 5, 7);
    Asm read_x, write_x;
    read_x.Arg(0).PushV(-9, x).RetV();
    write_x.Arg(1).Arg(0).PopV(-9, x).Arg(0).PushV(-9, x).RetV();
    auto by_name = [](KXObjectBase* object) {
        RValue out = RValue_MakeUndefined();
        JS_Get(object, &out, "x");
        const double value = out.Kind() == VALUE_REAL ? out.val : -1;
        RValue_Free(&out);
        return value;
    };
    auto read = [&](KXObjectBase* object) {
        RValue out = run(read_x, {object_value(object)});
        const double value = out.Kind() == VALUE_REAL ? out.val : -1;
        RValue_Free(&out);
        return value;
    };
    EXPECT_EQ(read(plain), 5);
    EXPECT_EQ(run(write_x, {object_value(plain), RValue_MakeReal(6)}).val, 6);

    plain->FindSlot("x")->flags &= ~uint32_t(FLAG_WRITABLE);
    EXPECT_EQ(run(write_x, {object_value(plain), RValue_MakeReal(9)}).val, 6) << "made read-only";
    base->FindSlot("x")->flags &= ~uint32_t(FLAG_WRITABLE);

    RValue deleted = RValue_MakeUndefined();
    JS_DefaultDelete(plain, &deleted, "x", false);
    EXPECT_EQ(read(plain), by_name(plain)) << "deleted";
    plain->prototype = other;
    EXPECT_EQ(read(plain), by_name(plain)) << "prototype swapped";
    EXPECT_EQ(run(write_x, {object_value(plain), RValue_MakeReal(4)}).val, 4) << "written after the swap";
    EXPECT_EQ(by_name(plain), 4);
    EXPECT_EQ(other->FindSlot("x")->val, 3) << "the prototype keeps its own";

    static int getter_calls;
    getter_calls = 0;
    KXObjectBase* getter_host = new_object();
    getter_host->AddObject("x",
                           JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) {
                               ++getter_calls;
                               *out = RValue_MakeReal(21);
                           }, nullptr),
                           FLAG_CONFIGURABLE);
    KXObjectBase* child = new_object(other);
    EXPECT_EQ(read(child), 3);
    child->prototype = getter_host;
    EXPECT_EQ(read(child), 21) << "a getter now stands in the chain";
    EXPECT_EQ(getter_calls, 1);
    EXPECT_EQ(run(write_x, {object_value(child), RValue_MakeReal(2)}).val, 21) << "no setter: the write is refused";
    const RValue* made = child->FindSlot("x");
    EXPECT_TRUE(made == nullptr || made->Kind() == VALUE_UNSET) << "no own member made";

    // An array in the chain: its length getter answers for the receiver.
    RValue array_value = RValue_MakeUndefined();
    KXObjectBase* array = JS_ArrayCreate(&array_value, 3);
    const RValue element = RValue_MakeReal(1);
    JS_ArrayStoreElement(JS_ArrayElementStore(array), 2, &element);
    const int32_t length = Variable_AddSlot(nullptr, "length");
    Asm read_length;
    read_length.Arg(0).PushV(-9, length).RetV();
    KXObjectBase* over_array = new_object(array);
    RValue expected = RValue_MakeUndefined();
    JS_Get(over_array, &expected, "length");
    EXPECT_EQ(run(read_length, {object_value(over_array)}).val, expected.val);
    EXPECT_EQ(run(read_length, {array_value}).val, 3);
}

// A member instruction keeps the cell it used: every way the object's
// members change behind it must show at its next run. The same callee runs
// each access (its prepared code, and so what it kept, lives across calls).
TEST_F(InterpreterRuntimeTest, AMemberCellKeptByItsInstructionFollowsEveryChange)
{
    const auto read_x = member_reader(x);
    Asm write_body;
    write_body.Arg(1).Arg(0).PopV(-9, x).Arg(0).PushV(-9, x).RetV();
    CScriptRef* writer = function(write_body, 2);
    // Rooted (as the reader is), so a collection below leaves it.
    GlobalObject_Get()->AddObject("writer", writer, ATTRIBUTE_MASK);
    Asm call_write;
    call_write.Arg(2).Arg(3).Arg(1).Arg(0).CallV(2).RetV();
    auto number = [](RValue out) {
        const double value = out.Kind() == VALUE_REAL ? out.val : out.Kind() == VALUE_UNDEFINED ? -1 : -2;
        RValue_Free(&out);
        return value;
    };
    auto read = [&](KXObjectBase* o) {
        return number(read_x(object_value(o)));
    };
    auto write = [&](KXObjectBase* o, double v) {
        return number(run(call_write, {object_value(writer), object_value(new_object()), RValue_MakeReal(v), object_value(o)}));
    };
    auto by_name = [](KXObjectBase* o) {
        RValue out = RValue_MakeUndefined();
        JS_Get(o, &out, "x");
        const double value = out.Kind() == VALUE_REAL ? out.val : out.Kind() == VALUE_UNDEFINED ? -1 : -2;
        RValue_Free(&out);
        return value;
    };
    auto call_object_method = [](BuiltinRoutine method, std::vector<RValue> args) {
        RValue result = RValue_MakeUndefined();
        method(&result, nullptr, nullptr, int(args.size()), args.data());
        RValue_Free(&result);
        for (RValue& a : args) RValue_Free(&a);
    };
    KXObjectBase* base = new_object();
    base->AddReal("x", 8, 7);
    KXObjectBase* other = new_object();
    other->AddReal("x", 3, 7);

    struct Case {
        const char* change;
        std::function<void(KXObjectBase*)> apply;
        double read;     // by the kept read after the change
        double written;  // what a write of 40 then reads (the member's value)
    };
    const Case cases[] = {
        {"unchanged", [](KXObjectBase*) {}, 5, 40},
        {"written by name",
         [](KXObjectBase* o) {
             RValue v = RValue_MakeReal(6);
             JS_Put(o, &v, "x", false);
         },
         6, 40},
        {"deleted: the prototype's answers",
         [](KXObjectBase* o) {
             RValue out = RValue_MakeUndefined();
             JS_DefaultDelete(o, &out, "x", false);
         },
         8, 40},
        {"deleted, then the prototype swapped",
         [&](KXObjectBase* o) {
             RValue out = RValue_MakeUndefined();
             JS_DefaultDelete(o, &out, "x", false);
             o->prototype = other;
         },
         3, 40},
        {"deleted and added again",
         [](KXObjectBase* o) {
             RValue out = RValue_MakeUndefined();
             JS_DefaultDelete(o, &out, "x", false);
             o->AddReal("x", 7, 7);
         },
         7, 40},
        {"its members copied from another object's",
         [&](KXObjectBase* o) {
             KXObjectBase* source = new_object();
             source->AddReal("y", 9, 7);
             source->AddReal("x", 4, 7);
             o->CopyMembersFrom(source);
         },
         4, 40},
        {"the prototype swapped: the own member still answers", [&](KXObjectBase* o) { o->prototype = other; }, 5, 40},
        {"defined read-only",
         [&](KXObjectBase* o) {
             KXObjectBase* descriptor = new_object();
             descriptor->AddReal("value", 5, 7);
             descriptor->AddBool("writable", false, 7);
             call_object_method(JS_Object_defineProperty, {object_value(o), string_value("x"), object_value(descriptor)});
         },
         5, 5},
        {"frozen", [&](KXObjectBase* o) { call_object_method(JS_Object_freeze, {object_value(o)}); }, 5, 5},
        {"sealed: still writable", [&](KXObjectBase* o) { call_object_method(JS_Object_seal, {object_value(o)}); }, 5, 40},
        {"made non-extensible: its members still writable",
         [&](KXObjectBase* o) { call_object_method(JS_Object_preventExtensions, {object_value(o)}); }, 5, 40},
        {"a getter defined in its place",
         [&](KXObjectBase* o) {
             o->AddObject("x",
                          JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) { *out = RValue_MakeReal(21); },
                                             nullptr),
                          FLAG_CONFIGURABLE);
         },
         21, 21},
    };
    for (const Case& c : cases) {
        KXObjectBase* o = new_object(base);
        o->AddReal("x", 5, 7);
        GlobalObject_Get()->AddObject("o", o, ATTRIBUTE_MASK);
        ASSERT_EQ(read(o), 5) << c.change;
        ASSERT_EQ(write(o, 5), 5) << c.change;
        c.apply(o);
        EXPECT_EQ(read(o), c.read) << c.change;
        EXPECT_EQ(read(o), by_name(o)) << c.change;
        EXPECT_EQ(write(o, 40), c.written) << c.change;
        EXPECT_EQ(by_name(o), c.written) << c.change;
        EXPECT_EQ(all_errors(), "") << c.change;
        lang_errors().clear();
    }

    // Another object read by the same instructions, then the first one
    // disposed and its place taken by a new object: each read and write
    // finds the object it is given.
    KXObjectBase* first = new_object();
    first->AddReal("x", 1, 7);
    KXObjectBase* second = new_object();
    second->AddReal("x", 2, 7);
    GlobalObject_Get()->AddObject("o", second, ATTRIBUTE_MASK);
    EXPECT_EQ(read(first), 1);
    EXPECT_EQ(read(second), 2);
    EXPECT_EQ(write(first, 11), 11);
    EXPECT_EQ(write(second, 12), 12);
    EXPECT_EQ(read(first), 11);
    EXPECT_TRUE(GC_Collect(first));
    GC_Collect(nullptr);
    KXObjectBase* next = nullptr;
    for (int i = 0; i < 100000 && next != first; ++i) next = new_object();
    ASSERT_EQ(next, first) << "the disposed object's place taken again";
    next->AddReal("y", 9, 7);
    next->AddReal("x", 4, 7);
    EXPECT_EQ(read(next), 4);
    EXPECT_EQ(write(next, 13), 13);
    EXPECT_EQ(by_name(next), 13);
    EXPECT_EQ(read(second), 12);

    // An array's length read through the kept cell of its getter: the
    // length the array has at each read.
    const auto read_length = member_reader(Variable_AddSlot(nullptr, "length"));
    RValue array_value = RValue_MakeUndefined();
    KXObjectBase* array = JS_ArrayCreate(&array_value, 2);
    GlobalObject_Get()->AddObject("o", array, ATTRIBUTE_MASK);
    auto array_length = [&] {
        return number(read_length(array_value));
    };
    EXPECT_EQ(array_length(), 0);
    const RValue element = RValue_MakeReal(1);
    JS_ArrayStoreElement(JS_ArrayElementStore(array), 4, &element);
    EXPECT_EQ(array_length(), 5);
    JS_ArrayCutLast(JS_ArrayElementStore(array));
    EXPECT_EQ(array_length(), 4);

    // The name "x" given another id: the kept cell is the old id's.
    KXObjectBase* renamed = new_object();
    renamed->AddReal("x", 1, 7);
    EXPECT_EQ(read(renamed), 1);
    Variable_Define("x", VARIABLE_SCOPE_SELF, x + 10);
    renamed->AddReal("x", 30, 7);
    EXPECT_EQ(read(renamed), 30);
    EXPECT_EQ(write(renamed, 31), 31);
    EXPECT_EQ(renamed->FindMember(x)->val, 1) << "the member under the old id is left alone";
}

// An element index computed from NaN, an infinity or a number outside the
// 32-bit range converts to the integers' minimum, which marks the whole
// variable: a store through it replaced the enclosing scope's array by the
// one value and a read answered the whole array. It is an index outside the
// array instead, as the number it came from is: the store puts nothing and
// the read reads no element.
TEST_F(InterpreterRuntimeTest, AnIndexThatConvertedToTheMarkerReachesNoWholeVariable)
{
    KXObjectBase* outer = VM_NewLocalsObject(4);
    RValue_ArrayElementForWrite(outer->GetSlot(y), 1);  // two elements
    const uint32_t indexed = VM_REF_SCOPE_IN_WORD | uint32_t(100000 + y);
    Asm store, read;
    // y[index] = 3, then y.
    store.IntV(3).W(Op(0xC0, VM_INT32)).W(uint32_t(INT32_MIN));
    store.W(Op(0x45, VM_VARIABLE, VM_VARIABLE, uint16_t(-12))).W(indexed).PushV(-12, y).RetV();
    // y[index].
    read.W(Op(0xC0, VM_INT32)).W(uint32_t(INT32_MIN)).W(Op(0xC0, VM_VARIABLE, 0, uint16_t(-12))).W(indexed).RetV();
    Asm caller;
    caller.Arg(1).Arg(0).CallV(0).RetV();
    for (const Asm* code : {&store, &read}) {
        CScriptRef* fn = function(*code, 0);
        fn->capturedScope = object_value(outer);
        RValue answer = run(caller, {object_value(fn), object_value(new_object())});
        if (code == &store) EXPECT_EQ(answer.Kind(), VALUE_ARRAY) << "the store replaced the array";
        else EXPECT_NE(answer.Kind(), VALUE_ARRAY) << "the read answered the whole array";
        RValue_Free(&answer);
        ASSERT_EQ(outer->GetSlot(y)->Kind(), VALUE_ARRAY);
        EXPECT_EQ(outer->GetSlot(y)->pArray->rows[0].count, 2);
    }
}

// An object value that names no object (a struct a saved game held reads
// back so) is null to every access through it: each throws the TypeError
// a null receiver throws, none reads through the missing object.
TEST_F(InterpreterRuntimeTest, AnObjectValueWithoutAnObjectIsNullToAccesses)
{
    Asm member_read, element_read, member_store, element_store, member_delete;
    member_read.Arg(0).PushV(-9, x).RetV();
    element_read.Arg(0).IntV(2).PushV(-10, 0).RetV();
    member_store.IntV(3).Arg(0).PopV(-9, x).IntV(1).RetV();
    element_store.IntV(3).Arg(0).IntV(2).PopV(-10, 0).IntV(1).RetV();
    member_delete.Arg(0).W(Op(0x45, VM_VARIABLE, VM_DELETE, uint16_t(-9))).W(REF_PLAIN | uint32_t(100000 + x)).Ret(VM_INT32);
    const std::pair<const char*, const Asm*> accesses[] = {{"member read", &member_read},
                                                           {"element read", &element_read},
                                                           {"member store", &member_store},
                                                           {"element store", &element_store},
                                                           {"member delete", &member_delete}};
    RValue no_object = RValue_MakeUndefined();
    no_object.kind = VALUE_OBJECT;
    no_object.pObj = nullptr;
    RValue null = RValue_MakeUndefined();
    null.kind = VALUE_NULL;
    for (const auto& [what, code] : accesses) {
        for (const RValue& receiver : {null, no_object}) {
            ExpectFatal thrown(kUnhandledThrow);
            run(*code, {receiver});
            EXPECT_EQ(thrown_error(), "TypeError: unable to convert to object")
                << what << " of " << (receiver.Kind() == VALUE_NULL ? "null" : "an object value without an object");
            JS_ExceptionReset();
        }
    }
}

TEST_F(InterpreterRuntimeTest, StoresAndDeletesOfScopedVariables)
{
    // Bit 28 stores the variable as not configurable: delete keeps it.
    Asm deletes;
    deletes.IntV(1).PopV(-12, x).IntV(2).PopV(-12, y, VM_VARIABLE, VM_REF_NOT_CONFIGURABLE);
    // (deleted x) * 10 + (deleted y)
    deletes.W(Op(0x45, VM_VARIABLE, VM_DELETE, uint16_t(-12))).W(REF_PLAIN | uint32_t(100000 + x));
    deletes.PushI(10).Binary(OP_MUL, VM_INT32, VM_INT32);
    deletes.W(Op(0x45, VM_VARIABLE, VM_DELETE, uint16_t(-12))).W(REF_PLAIN | uint32_t(100000 + y));
    deletes.Binary(OP_ADD, VM_INT32, VM_INT32).Ret(VM_INT32);
    RValue both = run(deletes);
    EXPECT_EQ(both.val, 10) << "x deleted (1), y kept (0)";

    KXObjectBase* object = new_object();
    object->AddReal("x", 1, 7);
    Asm member_delete;
    member_delete.Arg(0).W(Op(0x45, VM_VARIABLE, VM_DELETE, uint16_t(-9))).W(REF_PLAIN | uint32_t(100000 + x)).Ret(VM_INT32);
    EXPECT_EQ(run(member_delete, {object_value(object)}).val, 1);
    EXPECT_FALSE(object->HasMember("x"));
    {
        ExpectFatal thrown(kUnhandledThrow);
        run(member_delete, {unset_value()});
    }
    EXPECT_EQ(thrown_error(), "ReferenceError: Cannot find variable to delete");

    Asm unset_store;
    unset_store.Arg(0).PopV(-1, x).IntV(1).RetV();
    {
        ExpectFatal thrown(kUnhandledThrow);
        run(unset_store, {unset_value()});
    }
    EXPECT_EQ(thrown_error(), "ReferenceError: Attempting to set variable x to an invalid value");
    JS_ExceptionReset();
    Asm member_store;
    member_store.Arg(1).Arg(0).PopV(-9, y).IntV(1).RetV();
    run(member_store, {object_value(object), RValue_MakeReal(3)});
    EXPECT_EQ(object->FindSlot("y")->val, 3);
}

TEST_F(InterpreterRuntimeTest, LocalStoresKeepEachKindAndGiveBackWhatTheyReplace)
{
    // local0 = argument0; local0 = argument1; answers local0 (and the local
    // again through a second slot, so the first one's release is seen).
    Asm twice;
    twice.Arg(0).PopV(-7, 0).Arg(1).PopV(-7, 0).PushV(-7, 0).PopV(-7, 1).PushV(-7, 1).RetV();
    RValue first = keep(string_value("first")), second = keep(string_value("second"));
    KXObjectBase* object = new_object();
    struct Case {
        const char* what;
        RValue value;
    };
    const auto int32_value = [](int32_t n) {
        RValue v = RValue_MakeUndefined();
        v.v32 = n;
        v.kind = VALUE_INT32;
        return v;
    };
    RValue array = RValue_MakeUndefined();
    RValue_ArraySet(&array, &first, 2);
    keep(array);
    for (const Case& c : {Case{"real", RValue_MakeReal(2.5)}, Case{"text", second}, Case{"object", object_value(object)},
                          Case{"array", array}, Case{"int32", int32_value(9)}}) {
        RValue over = RValue_MakeUndefined(), given = RValue_MakeUndefined();
        over.CopyFrom(first);
        given.CopyFrom(c.value);
        const int32_t texts = first.pString->refCount;
        RValue answer = run(twice, {over, given});
        EXPECT_EQ(answer.Kind(), c.value.Kind()) << c.what;
        EXPECT_EQ(answer.flags & FLAG_OWNER_TAG_MASK, 0u) << c.what;
        if (c.value.Kind() == VALUE_STRING) {
            EXPECT_EQ(text_of(answer), "second");
        } else if (c.value.Kind() == VALUE_OBJECT) {
            EXPECT_EQ(answer.pObj, object);
        } else if (c.value.Kind() == VALUE_REAL) {
            EXPECT_EQ(answer.val, 2.5);
        }
        RValue_Free(&answer);
        EXPECT_EQ(first.pString->refCount, texts - 1) << c.what << ": the replaced text and the argument were given back";
    }
    EXPECT_EQ(second.pString->refCount, 1) << "every stored copy was given back";
    // An unset value is refused with the store's text.
    {
        ExpectFatal thrown(kUnhandledThrow);
        run(twice, {RValue_MakeReal(1), unset_value()});
    }
    EXPECT_EQ(thrown_error().rfind("ReferenceError: Attempting to set variable ", 0), 0u) << thrown_error();
}

// A local written again over what it holds: the plain store (the
// instruction's fast form) where the cell holds nothing to release, the
// runtime's pop for the rest; each answers the value stored and gives back
// what it replaced.
TEST_F(InterpreterRuntimeTest, ALocalWrittenAgainTakesEveryKindAsTheRuntimesPop)
{
    // local0 = argument0; local0 = argument1; answers local0.
    Asm again;
    again.Arg(0).PopV(-7, 0).Arg(1);
    const int32_t second_store = again.Here();
    again.PopV(-7, 0).PushV(-7, 0).RetV();
    EXPECT_EQ(vmtest::FastFormAt(again, second_store), VMOP_POPV_LOCAL_RT);
    RValue text = keep(string_value("text"));
    KXObjectBase* object = new_object();
    RValue array = RValue_MakeUndefined();
    RValue_ArraySet(&array, &text, 1);
    keep(array);
    const auto of_kind = [](uint32_t kind, int64_t bits) {
        RValue v = RValue_MakeUndefined();
        v.v64 = uint64_t(bits);
        v.kind = kind;
        return v;
    };
    struct Case {
        const char* what;
        RValue over;  // what the local holds first
        RValue value;
    };
    const Case cases[] = {
        {"real over real", RValue_MakeReal(1.5), RValue_MakeReal(2.5)},
        {"int64 over real", RValue_MakeReal(1.5), of_kind(VALUE_INT64, 7)},
        {"bool over int32", of_kind(VALUE_INT32, 3), of_kind(VALUE_BOOL, 1)},
        {"undefined over real", RValue_MakeReal(1.5), RValue_MakeUndefined()},
        {"object over real", RValue_MakeReal(1.5), object_value(object)},
        {"text over real", RValue_MakeReal(1.5), text},
        {"array over real", RValue_MakeReal(1.5), array},
        {"real over text", text, RValue_MakeReal(2.5)},
        {"real over object", object_value(object), RValue_MakeReal(2.5)},
    };
    const int32_t texts = text.pString->refCount;
    for (const Case& c : cases) {
        RValue over = RValue_MakeUndefined(), given = RValue_MakeUndefined();
        over.CopyFrom(c.over);
        given.CopyFrom(c.value);
        RValue answer = run(again, {over, given});
        EXPECT_EQ(answer.Kind(), c.value.Kind()) << c.what;
        EXPECT_EQ(answer.v64, c.value.Kind() == VALUE_ARRAY ? answer.v64 : c.value.v64) << c.what;
        RValue_Free(&answer);
        EXPECT_EQ(text.pString->refCount, texts) << c.what << ": every copy of the text was given back";
        EXPECT_TRUE(lang_errors().empty()) << c.what << ": " << all_errors();
    }
    // An unset value over a plain one is the runtime's refusal.
    {
        ExpectFatal thrown(kUnhandledThrow);
        run(again, {RValue_MakeReal(1), unset_value()});
    }
    EXPECT_EQ(thrown_error().rfind("ReferenceError: Attempting to set variable ", 0), 0u) << thrown_error();
}

// Replaces a function's member (its "length") with an accessor pair of
// this getter.
static void GiveGetter(CScriptRef* fn, int32_t id, BuiltinRoutine getter)
{
    RValue* cell = fn->FindMember(id);
    ASSERT_NE(cell, nullptr);
    RValue pair = RValue_MakeUndefined();
    pair.pObj = JS_NewAccessorPair(getter, nullptr);
    pair.kind = VALUE_OBJECT;
    RValue_Free(cell);
    *cell = pair;
}

// The declared length (here a getter) is read once a call, whether the
// call lays its arguments out as they lie, pads them or adds bound ones.
TEST_F(InterpreterRuntimeTest, ACallReadsItsDeclaredLengthOnceWhicheverWayItGoes)
{
    static int getter_calls;
    static double length;
    Asm third_of;
    third_of.Arg(2).RetV();
    Asm call_one;
    call_one.IntV(5).Arg(1).Arg(0).CallV(1).RetV();
    const int32_t length_id = Variable_AddSlot(nullptr, "length");
    struct Case {
        const char* what;
        double length;
        bool bound;
        bool padded;
    };
    const Case cases[] = {
        {"as they lie", 1, false, false},
        {"padded", 3, false, true},
        {"a bound one added", 1, true, false},
    };
    for (const Case& c : cases) {
        lang_errors().clear();
        CScriptRef* fn = function(third_of, 0);
        GiveGetter(fn, length_id, [](RValue* out, CInstance*, CInstance*, int, RValue*) {
            ++getter_calls;
            *out = RValue_MakeReal(length);
        });
        if (c.bound) {
            KXObjectBase* holder = new_object();
            KXObjectBase* values = KXObjectBase::Allocate(1, VALUE_UNDEFINED, true);
            *values->GetSlot(0) = RValue_MakeReal(1);
            *holder->GetSlot(MEMBER_ELEMENT_STORE) = object_value(values);
            fn->AddObject("[[BoundArgs]]", holder, 0);
        }
        getter_calls = 0;
        length = c.length;
        RValue got = run(call_one, {object_value(fn), object_value(new_object())});
        EXPECT_EQ(getter_calls, 1) << c.what;
        EXPECT_EQ(got.Kind() == VALUE_UNDEFINED, c.padded) << c.what << ": kind " << int(got.Kind());
        RValue_Free(&got);
        EXPECT_TRUE(lang_errors().empty()) << c.what << ": " << all_errors();
    }
}


// A "length" getter that throws: the call does not go on into the callee
// (whose store would show); the throw reaches the caller's catch,
// whichever way the call would have gone.
TEST_F(InterpreterRuntimeTest, ALengthGetterThatThrowsStopsTheCall)
{
    static double length;
    const int hook = builtin("@@try_hook@@");
    Asm write_x;  // argument0.x = 9
    write_x.IntV(9).Arg(0).PopV(-9, x).IntV(0).RetV();
    // try { arg0(arg1) with receiver arg1; return 0 } catch (e) { return e.message }
    Asm call_one;
    call_one.IntV(-1);
    const size_t catch_at = call_one.words.size();
    call_one.IntV(0).Call(hook, 2).PopZ();
    call_one.Arg(1).Arg(1).Arg(0).CallV(1).PopZ().IntV(0).RetV();
    const int32_t handler = call_one.Here();
    call_one.PushV(-9, Variable_AddSlot(nullptr, "message")).RetV();
    call_one.words[catch_at] = Op(0x84, VM_NONE, 0, uint16_t(handler));
    const int32_t length_id = Variable_AddSlot(nullptr, "length");
    struct Case {
        const char* what;
        double length;
    };
    const Case cases[] = {{"given enough", 1}, {"to be padded", 3}};
    for (const Case& c : cases) {
        lang_errors().clear();
        CScriptRef* fn = function(write_x, 0);
        GiveGetter(fn, length_id, [](RValue* out, CInstance*, CInstance*, int, RValue*) {
            *out = RValue_MakeReal(length);
            JS_ThrowTypeError("length refused");
        });
        length = c.length;
        KXObjectBase* receiver = new_object();
        keep(object_value(receiver));
        RValue got = run(call_one, {object_value(fn), object_value(receiver)});
        EXPECT_EQ(text_of(got), "length refused") << c.what;
        RValue_Free(&got);
        const RValue* written = receiver->FindMember(x);
        EXPECT_TRUE(written == nullptr || written->Kind() == VALUE_UNSET) << c.what << ": the callee ran";
        EXPECT_TRUE(lang_errors().empty()) << c.what << ": " << all_errors();
    }
}

TEST_F(InterpreterRuntimeTest, CallsOfFunctionValues)
{
    // A callee of length 3 called with one argument reads (5, undefined, undefined);
    // past the count an argument would read as unset.
    Asm third_of;
    third_of.Arg(2).RetV();
    Asm first_of;
    first_of.Arg(0).RetV();
    Asm call_one;
    call_one.IntV(5).Arg(1).Arg(0).CallV(1).RetV();
    RValue third = run(call_one, {object_value(function(third_of, 3)), object_value(new_object())});
    EXPECT_EQ(third.Kind(), VALUE_UNDEFINED) << "length 3 pads the missing arguments with undefined";
    EXPECT_EQ(run(call_one, {object_value(function(first_of, 3)), object_value(new_object())}).val, 5);

    // Bound (a, b) called with (c) runs with (a, b, c): the callee joins them.
    Asm join;
    join.Arg(0).Arg(1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Arg(2).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).RetV();
    CScriptRef* bound = function(join, 0);
    KXObjectBase* holder = new_object();
    KXObjectBase* values = KXObjectBase::Allocate(2, VALUE_UNDEFINED, true);
    RValue a = string_value("a"), b = string_value("b");
    *values->GetSlot(0) = a;
    *values->GetSlot(1) = b;
    *holder->GetSlot(MEMBER_ELEMENT_STORE) = object_value(values);
    bound->AddObject("[[BoundArgs]]", holder, 0);
    Asm call_bound;
    call_bound.Str("c").Conv(VM_STRING, VM_VARIABLE).Arg(1).Arg(0).CallV(1).RetV();
    RValue abc = run(call_bound, {object_value(bound), object_value(new_object())});
    EXPECT_EQ(text_of(abc), "abc");
    RValue_Free(&abc);

    // A native routine gets the receiver as self.
    KXObjectBase* receiver = new_object();
    RValue native = function_value(record_self, 0);
    Asm call_native;
    call_native.IntV(1).IntV(2).Arg(1).Arg(0).CallV(2).RetV();
    RValue seven = run(call_native, {native, object_value(receiver)});
    EXPECT_EQ(seven.val, 7);
    EXPECT_EQ(g_seen_self.pObj, receiver);
    EXPECT_EQ(g_seen_argc, 2);

    // A value that is no function: a TypeError, or undefined with bad references ignored.
    Asm call_number;
    call_number.IntV(1).Arg(0).Arg(0).CallV(1).RetV();
    {
        ExpectFatal thrown(kUnhandledThrow);
        run(call_number, {RValue_MakeReal(3)});
    }
    EXPECT_EQ(thrown_error(), "TypeError: Invalid callv target #2");
    JS_ExceptionReset();
    lang_errors().clear();
    VM_Settings().badRefsIgnored = true;
    // Each ignored call only reads the setting: the code epoch stays, so
    // resolved call sites stay (a 32-bit epoch moved per call would come
    // round to an old site's count).
    VMBuffer* buffer = call_number.Buffer();
    buffer->locals = 4;
    RValue three = RValue_MakeReal(3);
    RValue quiet = RValue_MakeUndefined();
    CInstance* global = Object_AsInstance(GlobalObject_Get());
    const uint32_t epoch = g_code_epoch;
    VM_ExecBuffer(buffer, "test_code", global, global, &quiet, nullptr, 1, &three);
    EXPECT_EQ(g_code_epoch, epoch);
    VMBuffer_Free(buffer);
    EXPECT_EQ(quiet.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(lang_errors().empty());
    EXPECT_FALSE(JS_Exception().pending);
    {
        ExpectFatal thrown(kUnhandledThrow);
        run(call_number, {unset_value()});
    }
    EXPECT_EQ(thrown_error(), "ReferenceError: Invalid callv target");
}

// Functions of one shared block start at their offsets' instructions, each
// its own, and an entry moved to another block (whose instruction at that
// offset has another index) starts where the new block says.
TEST_F(InterpreterRuntimeTest, FunctionValuesStartAtTheirEntrysInstructionInWhicheverBlockItHas)
{
    const uint32_t exit = Op(0x9D);
    // 0: b to the end; 4: push.d 9 (one 12-byte instruction), conv, ret;
    // 24 (index 4): 1, ret.
    Asm shared;
    shared.Branch(0xB6, 9);
    shared.PushD(9);
    shared.Conv(VM_DOUBLE, VM_VARIABLE).RetV();
    shared.IntV(1).RetV();
    // The same offset 24 is index 6 here: 2, ret.
    Asm moved;
    moved.Branch(0xB6, 9);
    moved.IntV(5).RetV().W(exit).W(exit).IntV(2).RetV();
    CScriptRef* nine = function(shared, 0);
    CScriptRef* one = function(shared, 0);
    VMBuffer* const block = nine->code->code;
    VMBuffer* const own = one->code->code;
    one->code->code = block;
    nine->code->codeOffset = 4;
    one->code->codeOffset = 24;
    Asm call;
    call.Arg(1).Arg(0).CallV(0).RetV();
    RValue receiver = keep(object_value(new_object()));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(run(call, {object_value(one), receiver}).val, 1) << round;
        EXPECT_EQ(run(call, {object_value(nine), receiver}).val, 9) << round;
    }
    // Moved: the entry's offset is found again in the new block's program.
    VMBuffer* const other = moved.Buffer();
    other->locals = 4;
    one->code->code = other;
    EXPECT_EQ(run(call, {object_value(one), receiver}).val, 2);
    EXPECT_EQ(run(call, {object_value(nine), receiver}).val, 9);
    VMBuffer_Free(own);
}

// The padding of a call follows the function's own "length" of any kind,
// read as a number: a Real in place, a text or a bool converted, a
// fraction cut, nothing below 0 (the third argument of a call passing one
// is undefined only where the length reaches 3).
TEST_F(InterpreterRuntimeTest, ThePaddingOfACallFollowsTheLengthMemberOfAnyKind)
{
    const auto bool_value = [](bool flag) {
        RValue v = RValue_MakeReal(flag ? 1 : 0);
        v.kind = VALUE_BOOL;
        return v;
    };
    const auto int64_value = [](int64_t n) {
        RValue v = RValue_MakeUndefined();
        v.v64 = n;
        v.kind = VALUE_INT64;
        return v;
    };
    Asm third_of;
    third_of.Arg(2).RetV();
    Asm call_one;
    call_one.IntV(5).Arg(1).Arg(0).CallV(1).RetV();
    struct Case {
        const char* what;
        RValue length;
        bool padded;
    };
    const Case cases[] = {
        {"Real 3", RValue_MakeReal(3), true},           {"Real 3.9", RValue_MakeReal(3.9), true},
        {"Real 2.5", RValue_MakeReal(2.5), false},      {"Real -4", RValue_MakeReal(-4), false},
        {"Real NaN", RValue_MakeReal(std::nan("")), false}, {"text \"3\"", string_value("3"), true},
        {"text \"x\"", string_value("x"), false},       {"bool", bool_value(true), false},
        {"int64 3", int64_value(3), true},
    };
    const int32_t length_id = Variable_AddSlot(nullptr, "length");
    for (const Case& c : cases) {
        lang_errors().clear();
        CScriptRef* fn = function(third_of, 0);
        RValue* cell = fn->FindMember(length_id);
        ASSERT_NE(cell, nullptr) << c.what;
        RValue_Free(cell);
        *cell = c.length;
        cell->flags = 0;
        RValue got = run(call_one, {object_value(fn), object_value(new_object())});
        EXPECT_EQ(got.Kind() == VALUE_UNDEFINED, c.padded) << c.what << ": kind " << int(got.Kind());
        RValue_Free(&got);
    }
}

// An array's element read by a number key: a whole number in the index
// range reads the element, any other number the member its text names, as
// the read by name does.
TEST_F(InterpreterRuntimeTest, ANumberKeyReadsAnElementOnlyWhenItIsAWholeIndex)
{
    RValue array_value = RValue_MakeUndefined();
    KXObjectBase* array = JS_ArrayCreate(&array_value, 3);
    for (int i = 0; i < 3; ++i) {
        const RValue element = RValue_MakeReal(10 + i);
        JS_ArrayStoreElement(JS_ArrayElementStore(array), uint32_t(i), &element);
    }
    GlobalObject_Get()->AddObject("array", array, ATTRIBUTE_MASK);
    const char* const names[] = {"1.5", "-1", "NaN", "2147483648", "Infinity", "-Infinity", "4294967295"};
    for (size_t i = 0; i < std::size(names); ++i) array->AddReal(names[i], double(20 + i), 7);
    Asm read;
    read.Arg(0).Arg(1).PushV(-10, 0).RetV();
    const auto int64_key = [](int64_t n) {
        RValue v = RValue_MakeUndefined();
        v.v64 = uint64_t(n);
        v.kind = VALUE_INT64;
        return v;
    };
    const RValue keys[] = {RValue_MakeReal(0),         RValue_MakeReal(2),           RValue_MakeReal(-0.0),
                           RValue_MakeReal(1.5),       RValue_MakeReal(-1),          RValue_MakeReal(std::nan("")),
                           RValue_MakeReal(2147483648.0), RValue_MakeReal(INFINITY), RValue_MakeReal(-INFINITY),
                           RValue_MakeReal(4294967295.0), RValue_MakeReal(3),        int64_key(1)};
    for (const RValue& key : keys) {
        RValue name = RValue_MakeUndefined();
        ASSERT_EQ(JS_ToString(&name, &key), 0);
        const std::string text = text_of(name);
        RValue_Free(&name);
        RValue expected = RValue_MakeUndefined();
        JS_Get(array, &expected, text.c_str());
        const double want = expected.Kind() == VALUE_REAL ? expected.val : -1;
        RValue got = run(read, {array_value, key});
        EXPECT_EQ(got.Kind() == VALUE_REAL ? got.val : -1, want) << text;
        RValue_Free(&got);
        RValue_Free(&expected);
    }
    EXPECT_EQ(all_errors(), "");
}

// A member read from the object's prototype (a class's method) keeps the
// prototype's cell: every change of the object, its prototype or the
// member between two runs of the same instruction reads as the read by name.
TEST_F(InterpreterRuntimeTest, AnInheritedCellKeptByItsInstructionFollowsEveryChange)
{
    const auto read_x = member_reader(x);
    const auto number = [](RValue out) {
        const double value = out.Kind() == VALUE_REAL ? out.val : out.Kind() == VALUE_UNDEFINED ? -1 : -2;
        RValue_Free(&out);
        return value;
    };
    const auto read = [&](KXObjectBase* o) {
        return number(read_x(object_value(o)));
    };
    const auto by_name = [&](KXObjectBase* o) {
        RValue out = RValue_MakeUndefined();
        JS_Get(o, &out, "x");
        // A member found nowhere reads as undefined.
        return out.Kind() == VALUE_UNSET ? -1 : number(out);
    };
    const auto remove = [](KXObjectBase* o) {
        RValue out = RValue_MakeUndefined();
        JS_DefaultDelete(o, &out, "x", false);
    };
    KXObjectBase* grand = new_object();
    grand->AddReal("x", 9, 7);
    KXObjectBase* other = new_object();
    other->AddReal("x", 3, 7);
    GlobalObject_Get()->AddObject("grand", grand, ATTRIBUTE_MASK);
    GlobalObject_Get()->AddObject("other", other, ATTRIBUTE_MASK);
    struct Case {
        const char* change;
        // The object the second read reads, changed.
        std::function<KXObjectBase*(KXObjectBase* o, KXObjectBase* proto)> apply;
        double read;
    };
    const Case cases[] = {
        {"unchanged", [](KXObjectBase* o, KXObjectBase*) { return o; }, 5},
        {"the prototype's member written",
         [](KXObjectBase* o, KXObjectBase* proto) {
             RValue v = RValue_MakeReal(6);
             JS_Put(proto, &v, "x", false);
             return o;
         },
         6},
        {"an own member added", [](KXObjectBase* o, KXObjectBase*) { o->AddReal("x", 7, 7); return o; }, 7},
        {"an own member added by a write by name",
         [](KXObjectBase* o, KXObjectBase*) {
             RValue v = RValue_MakeReal(8);
             JS_Put(o, &v, "x", false);
             return o;
         },
         8},
        {"another own member added: the prototype's still answers",
         [](KXObjectBase* o, KXObjectBase*) { o->AddReal("y", 7, 7); return o; }, 5},
        {"an own member added and deleted: the prototype's answers again",
         [&](KXObjectBase* o, KXObjectBase*) {
             o->AddReal("x", 7, 7);
             remove(o);
             return o;
         },
         5},
        {"its members copied from an object holding one",
         [&](KXObjectBase* o, KXObjectBase*) {
             KXObjectBase* source = new_object();
             source->AddReal("y", 9, 7);
             source->AddReal("x", 4, 7);
             o->CopyMembersFrom(source);
             return o;
         },
         4},
        {"the prototype's member deleted: the next prototype's answers",
         [&](KXObjectBase* o, KXObjectBase* proto) { remove(proto); return o; }, 9},
        {"the prototype swapped", [&](KXObjectBase* o, KXObjectBase*) { o->prototype = other; return o; }, 3},
        {"a getter in the prototype's member",
         [](KXObjectBase* o, KXObjectBase* proto) {
             proto->AddObject("x",
                              JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) { *out = RValue_MakeReal(21); },
                                                 nullptr),
                              FLAG_CONFIGURABLE);
             return o;
         },
         21},
        {"another object of the same prototype", [&](KXObjectBase*, KXObjectBase* proto) { return new_object(proto); }, 5},
        {"another object of its own prototype", [&](KXObjectBase*, KXObjectBase*) { return new_object(other); }, 3},
        {"an object of no prototype",
         [&](KXObjectBase*, KXObjectBase*) {
             KXObjectBase* bare = new_object();
             bare->prototype = nullptr;
             return bare;
         },
         -1},
    };
    for (const Case& c : cases) {
        lang_errors().clear();
        KXObjectBase* proto = new_object(grand);
        proto->AddReal("x", 5, 7);
        KXObjectBase* o = new_object(proto);
        GlobalObject_Get()->AddObject("o", o, ATTRIBUTE_MASK);
        GlobalObject_Get()->AddObject("proto", proto, ATTRIBUTE_MASK);
        ASSERT_EQ(read(o), 5) << c.change;
        ASSERT_EQ(read(o), 5) << c.change;
        KXObjectBase* next = c.apply(o, proto);
        GlobalObject_Get()->AddObject("next", next, ATTRIBUTE_MASK);
        EXPECT_EQ(read(next), c.read) << c.change;
        EXPECT_EQ(read(next), by_name(next)) << c.change;
        EXPECT_EQ(all_errors(), "") << c.change;
    }

    // An own member deleted before the reads leaves its cell, which a write
    // by name fills again in place: the next read finds it.
    KXObjectBase* proto = new_object(grand);
    proto->AddReal("x", 5, 7);
    KXObjectBase* o = new_object(proto);
    GlobalObject_Get()->AddObject("o", o, ATTRIBUTE_MASK);
    GlobalObject_Get()->AddObject("proto", proto, ATTRIBUTE_MASK);
    o->AddReal("x", 7, 7);
    remove(o);
    EXPECT_EQ(read(o), 5);
    EXPECT_EQ(read(o), 5);
    RValue v = RValue_MakeReal(8);
    JS_Put(o, &v, "x", false);
    EXPECT_EQ(read(o), 8);
    EXPECT_EQ(all_errors(), "");
}

// A call.v keeps the length cell of the function it called: every change
// of that member (or another function) between two runs of the same
// instruction pads as a call by a fresh instruction does.
TEST_F(InterpreterRuntimeTest, TheLengthKeptByACallFollowsEveryChangeOfTheFunction)
{
    Asm third_of;
    third_of.Arg(2).RetV();
    const auto kept_site = kept_call_site();
    Asm call_fresh;
    call_fresh.IntV(5).Arg(1).Arg(0).CallV(1).RetV();
    const int32_t length_id = Variable_AddSlot(nullptr, "length");
    const auto padded = [](RValue got) {
        const bool answer = got.Kind() == VALUE_UNDEFINED;
        RValue_Free(&got);
        return answer;
    };
    const auto kept_call = [&](CScriptRef* fn) {
        return padded(kept_site(fn));
    };
    const auto fresh_call = [&](CScriptRef* fn) { return padded(run(call_fresh, {object_value(fn), object_value(new_object())})); };
    const auto set_length = [length_id](CScriptRef* fn, RValue value) {
        RValue* cell = fn->FindMember(length_id);
        RValue_Free(cell);
        *cell = value;
    };
    struct Case {
        const char* change;
        std::function<CScriptRef*(CScriptRef*)> apply;  // the function the second call calls
        bool padded;
    };
    const Case cases[] = {
        {"unchanged", [](CScriptRef* fn) { return fn; }, true},
        {"its length written 0", [&](CScriptRef* fn) { set_length(fn, RValue_MakeReal(0)); return fn; }, false},
        {"its length written 4", [&](CScriptRef* fn) { set_length(fn, RValue_MakeReal(4)); return fn; }, true},
        {"its length a text", [&](CScriptRef* fn) { set_length(fn, string_value("0")); return fn; }, false},
        {"its length deleted: the prototype's answers",
         [&](CScriptRef* fn) {
             RValue* cell = fn->FindMember(length_id);
             cell->kind = VALUE_UNSET;
             return fn;
         },
         false},
        {"a getter in its place",
         [&](CScriptRef* fn) {
             RValue pair = RValue_MakeUndefined();
             pair.pObj = JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) { *out = RValue_MakeReal(0); },
                                            nullptr);
             pair.kind = VALUE_OBJECT;
             set_length(fn, pair);
             return fn;
         },
         false},
        {"another function of length 0", [&](CScriptRef*) { return function(third_of, 0); }, false},
    };
    for (const Case& c : cases) {
        lang_errors().clear();
        CScriptRef* fn = function(third_of, 3);
        GlobalObject_Get()->AddObject("fn", fn, ATTRIBUTE_MASK);
        ASSERT_TRUE(kept_call(fn)) << c.change;
        CScriptRef* next = c.apply(fn);
        GlobalObject_Get()->AddObject("next", next, ATTRIBUTE_MASK);
        EXPECT_EQ(kept_call(next), c.padded) << c.change;
        EXPECT_EQ(fresh_call(next), c.padded) << c.change;
    }
}

// One call site, which has called an unbound function and kept its
// length, passes the bound arguments of whatever it calls next: the same
// function bound since, or another one bound, a script's or a native's.
TEST_F(InterpreterRuntimeTest, ACallSiteThatCalledAnUnboundFunctionPassesTheBoundArgumentsOfTheNext)
{
    Asm first_of;
    first_of.Arg(0).RetV();
    const auto kept_site = kept_call_site();
    const auto bind_seven = [this](KXObjectBase* fn) {
        KXObjectBase* holder = new_object();
        KXObjectBase* values = KXObjectBase::Allocate(1, VALUE_UNDEFINED, true);
        *values->GetSlot(0) = RValue_MakeReal(7);
        *holder->GetSlot(MEMBER_ELEMENT_STORE) = object_value(values);
        fn->AddObject("[[BoundArgs]]", holder, 0);
        return fn;
    };
    // The first argument the callee got (a script's answer), or the count a
    // native routine got.
    const auto call = [&](KXObjectBase* fn) {
        g_seen_argc = -1;
        RValue got = kept_site(fn);
        const double answer = fn == nullptr || static_cast<CScriptRef*>(fn)->routine == nullptr ? got.val : g_seen_argc;
        RValue_Free(&got);
        return answer;
    };
    const auto script = [&] { return static_cast<KXObjectBase*>(function(first_of, 1)); };
    const auto native = [&] { return function_value(record_self, 0).pObj; };
    struct Case {
        const char* what;
        std::function<KXObjectBase*()> make;
        bool same;  // the second call's function is the first one, bound since
        double unbound, bound;
    };
    const Case cases[] = {
        {"a script bound since", script, true, 5, 7},
        {"another script, bound", script, false, 5, 7},
        {"a native bound since", native, true, 1, 2},
        {"another native, bound", native, false, 1, 2},
    };
    for (const Case& c : cases) {
        lang_errors().clear();
        KXObjectBase* fn = c.make();
        GlobalObject_Get()->AddObject("fn", fn, ATTRIBUTE_MASK);
        EXPECT_EQ(call(fn), c.unbound) << c.what;
        EXPECT_EQ(call(fn), c.unbound) << c.what << ", again";
        KXObjectBase* next = bind_seven(c.same ? fn : c.make());
        GlobalObject_Get()->AddObject("next", next, ATTRIBUTE_MASK);
        EXPECT_EQ(call(next), c.bound) << c.what;
        EXPECT_EQ(call(next), c.bound) << c.what << ", again";
        EXPECT_TRUE(lang_errors().empty()) << c.what;
    }
}

// `self.x = value` of a method writes self's member as the variable write
// (Variable_SetValue) does, whatever the member holds: a byte-code write
// and that write, each on one of two objects alike, leave them alike.
TEST_F(InterpreterRuntimeTest, AWriteToSelfsMemberIsTheVariableWriteWhateverItHeld)
{
    CScriptRef* method = self_x_writer();
    const Asm call_method = method_call();
    struct Case {
        const char* held;
        std::function<void(KXObjectBase*)> make;
        RValue written;
    };
    const Case cases[] = {
        {"a number", [](KXObjectBase* o) { o->AddReal("x", 5, 7); }, RValue_MakeReal(40)},
        {"a number, read-only and hidden", [](KXObjectBase* o) { o->AddReal("x", 5, 0); }, RValue_MakeReal(40)},
        {"a text", [](KXObjectBase* o) { o->AddString("x", "old", 7); }, RValue_MakeReal(40)},
        {"nothing (deleted)",
         [](KXObjectBase* o) {
             o->AddReal("x", 5, 7);
             RValue out = RValue_MakeUndefined();
             JS_DefaultDelete(o, &out, "x", false);
         },
         RValue_MakeReal(40)},
        {"no member yet", [](KXObjectBase*) {}, RValue_MakeReal(40)},
        {"a getter", [](KXObjectBase* o) {
             o->AddObject("x", JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) { *out = RValue_MakeReal(21); }, nullptr), 7);
         }, RValue_MakeReal(40)},
        {"a number, written a text", [](KXObjectBase* o) { o->AddReal("x", 5, 7); }, string_value("new")},
    };
    for (const Case& c : cases) {
        lang_errors().clear();
        KXObjectBase* by_code = new_object();
        KXObjectBase* by_write = new_object();
        GlobalObject_Get()->AddObject("by_code", by_code, ATTRIBUTE_MASK);
        GlobalObject_Get()->AddObject("by_write", by_write, ATTRIBUTE_MASK);
        c.make(by_code);
        c.make(by_write);
        RValue value = RValue_MakeUndefined();
        value.CopyFrom(c.written);
        RValue got = run(call_method, {object_value(method), object_value(by_code), value});
        RValue_Free(&got);
        RValue copy = RValue_MakeUndefined();
        copy.CopyFrom(c.written);
        Variable_SetValue(Object_AsInstance(by_write), VARIABLE_SLOT_BASE + x, ARRAY_INDEX_NO_INDEX, &copy);
        RValue_Free(&copy);
        const RValue* a = by_code->FindMember(x);
        const RValue* b = by_write->FindMember(x);
        ASSERT_NE(a, nullptr) << c.held;
        ASSERT_NE(b, nullptr) << c.held;
        EXPECT_EQ(a->kind, b->kind) << c.held;
        EXPECT_EQ(a->flags, b->flags) << c.held;
        if (a->Kind() == VALUE_REAL) {
            EXPECT_EQ(a->val, b->val) << c.held;
        }
        if (a->Kind() == VALUE_STRING) {
            EXPECT_EQ(text_of(*a), text_of(*b)) << c.held;
        }
        EXPECT_EQ(all_errors(), "") << c.held;
    }
    for (const Case& c : cases) {
        RValue w = c.written;
        RValue_Free(&w);
    }
}

// The cell `self.x = value` keeps in its instruction follows every change of
// self's members and every change of self: one method's write, run on an
// object through a run of changes (and on another object in between), and
// the variable write on its twin leave the two alike after each.
TEST_F(InterpreterRuntimeTest, AWriteToSelfsMemberKeptByItsInstructionFollowsEveryChange)
{
    CScriptRef* method = self_x_writer();
    const Asm call_method = method_call();
    const auto call_object_method = [](BuiltinRoutine routine, std::vector<RValue> args) {
        RValue result = RValue_MakeUndefined();
        routine(&result, nullptr, nullptr, int(args.size()), args.data());
        RValue_Free(&result);
        for (RValue& a : args) RValue_Free(&a);
    };
    const auto delete_x = [](KXObjectBase* o) {
        RValue out = RValue_MakeUndefined();
        JS_DefaultDelete(o, &out, "x", false);
    };
    struct Pair {
        KXObjectBase* by_code;
        KXObjectBase* by_write;
    };
    const auto make_pair = [&](const char* name) {
        Pair p{new_object(), new_object()};
        GlobalObject_Get()->AddObject((std::string(name) + "_code").c_str(), p.by_code, ATTRIBUTE_MASK);
        GlobalObject_Get()->AddObject((std::string(name) + "_write").c_str(), p.by_write, ATTRIBUTE_MASK);
        p.by_code->AddReal("x", 5, 7);
        p.by_write->AddReal("x", 5, 7);
        return p;
    };
    const Pair first = make_pair("first");
    const Pair second = make_pair("second");
    struct Case {
        const char* change;
        std::function<void(KXObjectBase*)> apply;
        bool on_second;  // written on the second pair, the first left alone
    };
    const Case cases[] = {
        {"unchanged", [](KXObjectBase*) {}, false},
        {"unchanged, again", [](KXObjectBase*) {}, false},
        {"another self written by the same instruction", [](KXObjectBase*) {}, true},
        {"back to the first self", [](KXObjectBase*) {}, false},
        {"members added until its map grew",
         [](KXObjectBase* o) {
             for (int i = 0; i < 40; ++i) o->AddReal(("m" + std::to_string(i)).c_str(), i, 7);
         },
         false},
        {"deleted", delete_x, false},
        {"added again", [](KXObjectBase* o) { o->AddReal("x", 7, 7); }, false},
        {"its members copied from another object's",
         [&](KXObjectBase* o) {
             KXObjectBase* source = new_object();
             source->AddReal("y", 9, 7);
             source->AddReal("x", 4, 7);
             o->CopyMembersFrom(source);
         },
         false},
        {"a text in its place", [](KXObjectBase* o) { o->AddString("x", "old", 7); }, false},
        {"a number again", [](KXObjectBase* o) { o->AddReal("x", 6, 7); }, false},
        {"defined read-only",
         [&](KXObjectBase* o) {
             KXObjectBase* descriptor = new_object();
             descriptor->AddReal("value", 5, 7);
             descriptor->AddBool("writable", false, 7);
             call_object_method(JS_Object_defineProperty, {object_value(o), string_value("x"), object_value(descriptor)});
         },
         false},
        {"deleted while read-only, then added", [&](KXObjectBase* o) { delete_x(o); o->AddReal("x", 3, 7); }, false},
        {"sealed", [&](KXObjectBase* o) { call_object_method(JS_Object_seal, {object_value(o)}); }, false},
        {"frozen", [&](KXObjectBase* o) { call_object_method(JS_Object_freeze, {object_value(o)}); }, false},
        {"the other self frozen", [&](KXObjectBase* o) { call_object_method(JS_Object_freeze, {object_value(o)}); }, true},
        {"a getter in the other self's place",
         [](KXObjectBase* o) {
             o->AddObject("x",
                          JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) { *out = RValue_MakeReal(21); },
                                             nullptr),
                          FLAG_CONFIGURABLE);
         },
         true},
        {"the first self once more", [](KXObjectBase*) {}, false},
    };
    double value = 40;
    for (const Case& c : cases) {
        lang_errors().clear();
        const Pair& p = c.on_second ? second : first;
        c.apply(p.by_code);
        c.apply(p.by_write);
        value += 1;
        RValue got = run(call_method, {object_value(method), object_value(p.by_code), RValue_MakeReal(value)});
        RValue_Free(&got);
        RValue written = RValue_MakeReal(value);
        Variable_SetValue(Object_AsInstance(p.by_write), VARIABLE_SLOT_BASE + x, ARRAY_INDEX_NO_INDEX, &written);
        for (const Pair* q : {&first, &second}) {
            const RValue* a = q->by_code->FindMember(x);
            const RValue* b = q->by_write->FindMember(x);
            ASSERT_NE(a, nullptr) << c.change;
            ASSERT_NE(b, nullptr) << c.change;
            EXPECT_EQ(a->kind, b->kind) << c.change;
            EXPECT_EQ(a->flags, b->flags) << c.change;
            if (a->Kind() == VALUE_REAL && b->Kind() == VALUE_REAL) {
                EXPECT_EQ(a->val, b->val) << c.change;
            }
        }
        EXPECT_EQ(all_errors(), "") << c.change;
    }
}

// Serials are handed out again once their counter wraps (the names stamp
// moves then): what an instruction kept of an object (the cell a self write
// keeps; the prototype's cell and the object found holding none that a read
// keeps) is not taken for a later object given the same serial.
TEST_F(InterpreterRuntimeTest, WhatAnInstructionKeptOfAnObjectIsNotALaterObjectsAcrossTheSerialsWrap)
{
    Asm set_x;  // self.x = arg0; answers self.x
    set_x.Arg(0).PopV(-1, x).PushV(-1, x).RetV();
    CScriptRef* method = function(set_x, 1);
    GlobalObject_Get()->AddObject("method", method, ATTRIBUTE_MASK);
    Asm call_method;
    call_method.Arg(2).Arg(1).Arg(0).CallV(1).RetV();
    const auto read_x = member_reader(x);
    const auto read = [&](KXObjectBase* o) {
        RValue out = read_x(object_value(o));
        const double value = out.Kind() == VALUE_REAL ? out.val : -1;
        RValue_Free(&out);
        return value;
    };
    const auto keep = [](const char* name, KXObjectBase* o) { GlobalObject_Get()->AddObject(name, o, ATTRIBUTE_MASK); };
    // Made in this order, so their serials rise: the prototype and the
    // object a read finds holding no x, then the self a write keeps; each
    // above the count of objects there are, so the counter comes round to
    // it again whether or not the live objects are numbered anew.
    for (int32_t i = GC_ObjectTable().capacity + 64; i > 0; --i) Object_NewSerial();
    KXObjectBase* proto = new_object();
    proto->AddReal("x", 5, 7);
    KXObjectBase* ownless = new_object(proto);
    KXObjectBase* self = new_object();
    self->AddReal("x", 5, 7);
    keep("proto", proto), keep("ownless", ownless), keep("self", self);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(read(ownless), 5);
    RValue got = run(call_method, {object_value(method), object_value(self), RValue_MakeReal(41)});
    RValue_Free(&got);
    ASSERT_EQ(self->FindMember(x)->val, 41);

    // Later objects, each given a new serial by a new member once the
    // counter has come round to one of those (the same serial where the
    // earlier objects keep theirs).
    KXObjectBase* later_proto = new_object();
    later_proto->AddReal("x", 3, 7);
    KXObjectBase* later_ownless = new_object(later_proto);
    later_ownless->AddReal("x", 9, 7);
    KXObjectBase* later_self = new_object();
    later_self->AddReal("x", 5, 7);
    keep("later_proto", later_proto), keep("later_ownless", later_ownless), keep("later_self", later_self);
    uint32_t previous = Object_NewSerial();
    bool round = false;
    const auto take_serial = [&](KXObjectBase* o, uint32_t serial) {
        ASSERT_GT(serial, 1u);
        while (!round || previous + 1 < serial) {
            const uint32_t next = Object_NewSerial();
            round = round || next < previous;
            previous = next;
        }
        o->AddReal("renewed", 1, 7);
        previous = o->serial;
    };
    const uint32_t serials[] = {proto->serial, ownless->serial, self->serial};
    take_serial(later_proto, serials[0]);
    take_serial(later_ownless, serials[1]);
    take_serial(later_self, serials[2]);

    EXPECT_EQ(read(later_ownless), 9) << "its own member, not the earlier prototype's";
    got = run(call_method, {object_value(method), object_value(later_self), RValue_MakeReal(42)});
    RValue_Free(&got);
    EXPECT_EQ(later_self->FindMember(x)->val, 42);
    EXPECT_EQ(self->FindMember(x)->val, 41) << "the earlier self's cell untouched";
    EXPECT_EQ(read(ownless), 5);
    EXPECT_EQ(all_errors(), "");
}

// The receiver of a function value is an object or a value that wraps as
// one: an address byte code made (ptr) or a for-in walk is the conversion
// error, reported and never run as a self.
TEST_F(InterpreterRuntimeTest, ReceiversThatAreNoObjectAreTheConversionError)
{
    struct Case {
        const char* what;
        RValue receiver;
        const char* report;
    };
    RValue pointer = RValue_MakeUndefined();
    pointer.kind = VALUE_PTR;
    pointer.v64 = 0x1234567;  // misaligned and unmapped
    RValue walk = RValue_MakeUndefined();
    walk.kind = VALUE_ITERATOR;
    const Case cases[] = {
        {"ptr", pointer, "could not convert rvalue of kind=3 to object"},
        {"iterator", walk, "could not convert rvalue of kind=14 to object"},
        {"undefined", RValue_MakeUndefined(), "could not convert rvalue of kind=5 to object"},
        {"a number wraps", RValue_MakeReal(4), nullptr},
    };
    Asm call_native;
    call_native.IntV(1).Arg(1).Arg(0).CallV(1).RetV();
    for (const Case& c : cases) {
        lang_errors().clear();
        g_seen_argc = -1;
        std::optional<ExpectFatal> expect;
        if (c.report != nullptr) expect.emplace(c.report);
        run(call_native, {function_value(record_self, 0), c.receiver});
        if (c.report == nullptr) {
            EXPECT_EQ(g_seen_argc, 1) << c.what;
            EXPECT_TRUE(lang_errors().empty()) << c.what << ": " << all_errors();
            continue;
        }
        EXPECT_EQ(g_seen_argc, -1) << c.what << ": the routine ran";
        ASSERT_FALSE(lang_errors().empty()) << c.what;
        EXPECT_NE(lang_errors()[0].find(c.report), std::string::npos) << c.what << ": " << all_errors();
    }
}

// A getter that answers the test's string and then throws.
RValue g_answer = RValue_MakeUndefined();
void answer_then_throw(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    result->CopyFrom(g_answer);
    JS_ThrowTypeError("getter failed");
}

RValue copy_of(const RValue& value)
{
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(value);
    return copy;
}

// A native routine that keeps its first argument, then throws.
RValue g_kept_by_native = RValue_MakeUndefined();
void keep_then_throw(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) {
        RValue_Free(&g_kept_by_native);
        g_kept_by_native.CopyFrom(args[0]);
    }
    *result = RValue_MakeReal(1);
    JS_ThrowTypeError("native failed");
}

// A native called on an object (its arguments handed as they lie) that
// throws, caught or reported, from a call site that ran a script before:
// its arguments are given back once, and what it kept stays held.
TEST_F(InterpreterRuntimeTest, ANativeThatThrowsGivesBackItsArgumentsAndKeepsWhatItKept)
{
    const int hook = builtin("@@try_hook@@");
    Asm first_of;
    first_of.Arg(0).RetV();
    const RValue script = object_value(function(first_of, 1));
    const RValue native = function_value(keep_then_throw, 0);
    RValue text = string_value("argument");
    for (const bool caught : {true, false}) {
        SCOPED_TRACE(caught ? "caught" : "reported");
        JS_ExceptionReset();
        lang_errors().clear();
        // [try {] return arg0(arg2, arg2, 3) [} catch (e) { return 1 }], the
        // call site's code kept over a script's call and then the native's.
        const Asm code = maybe_caught(caught, hook, [](Asm& body) { body.IntV(3).Arg(2).Arg(2).Arg(1).Arg(0).CallV(3).RetV(); });
        const int32_t held = text.pString->refCount;
        RValue first = run(code, {copy_of(script), object_value(new_object()), copy_of(text)});
        EXPECT_EQ(first.pString, text.pString) << "the script ran";
        RValue_Free(&first);
        EXPECT_EQ(text.pString->refCount, held);
        {
            std::optional<ExpectFatal> reported;
            if (!caught) reported.emplace(kUnhandledThrow);
            RValue result = run(code, {copy_of(native), object_value(new_object()), copy_of(text)});
            if (caught) EXPECT_EQ(result.val, 1) << "the catch ran";
            RValue_Free(&result);
        }
        EXPECT_EQ(thrown_error(), "TypeError: native failed");
        EXPECT_EQ(g_kept_by_native.pString, text.pString);
        EXPECT_EQ(text.pString->refCount, held + 1) << "only the native's copy is held";
        RValue_Free(&g_kept_by_native);
        g_kept_by_native = RValue_MakeUndefined();
        EXPECT_EQ(text.pString->refCount, held);
    }
    RValue_Free(&text);
}

// A call that stops before its callee runs, and a read whose getter throws,
// give back every value they took, whether a try statement catches the
// throw or its report returns: the strings the test holds have as many
// references after each run as before it.
TEST_F(InterpreterRuntimeTest, ErrorExitsOfCallsAndReadsGiveBackWhatTheyTook)
{
    const int hook = builtin("@@try_hook@@");
    RValue no_code = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&no_code);
    KXObjectBase* throwing = new_object();
    RValue pair = RValue_MakeUndefined();
    pair.pObj = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    pair.kind = VALUE_OBJECT;
    pair.pObj->kind = OBJECT_KIND_ACCESSOR_PAIR;
    pair.pObj->GetSlot(0)->ptr = JS_NewFunction(answer_then_throw, 0, false);
    pair.pObj->GetSlot(0)->kind = VALUE_ACCESSOR;
    define(throwing, "x", pair, 1 | 2);
    struct Case {
        const char* name;
        RValue function;  // argument 0
        RValue receiver;  // argument 1 (a string stands for the one the test holds)
        bool read;        // argument 0's member x is read instead of a call
        const char* error;
        const char* report;  // the fatal report when nothing catches
    };
    // A function whose code the check refuses (it drops from an empty stack).
    Asm refused;
    refused.PopZ().IntV(0).RetV();
    const RValue refused_function = object_value(function(refused, 1));
    const RValue text = string_value("receiver");
    g_answer = text;
    const Case cases[] = {
        {"a number called", RValue_MakeReal(5), text, false, "TypeError: Invalid callv target #2", kUnhandledThrow},
        {"an unset value called", unset_value(), text, false, "ReferenceError: Invalid callv target", kUnhandledThrow},
        {"a function object without code", no_code, text, false, "TypeError: Invalid callv target #1", kUnhandledThrow},
        {"a receiver of no object", function_value(record_self), RValue_MakeUndefined(), false, nullptr,
         "could not convert rvalue of kind=5 to object"},
        {"a function of refused code", refused_function, object_value(new_object()), false, nullptr,
         "Invalid byte code in gml_Script_fn at offset 0: popz takes more than the stack holds"},
        {"a getter that throws", object_value(throwing), text, true, "TypeError: getter failed", kUnhandledThrow},
    };
    RValue argument = string_value("argument");
    for (const Case& c : cases) {
        for (const bool caught : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (caught ? ", caught" : ", reported"));
            if (c.error == nullptr && caught) continue;  // not a throw
            JS_ExceptionReset();
            lang_errors().clear();
            // [try {] return arg0(arg2) (or arg0.x + arg2) [} catch (e) { return 1 }]
            const Asm code = maybe_caught(caught, hook, [&](Asm& body) {
                if (c.read) body.Arg(2).Arg(0).PushV(-9, x).Mode(OP_ADD, 1).RetV();
                else body.Arg(2).Arg(1).Arg(0).CallV(1).RetV();
            });
            const int32_t held_text = text.pString->refCount, held_argument = argument.pString->refCount;
            std::optional<ExpectFatal> reported;
            if (!caught) reported.emplace(c.report);
            RValue result = run(code, {copy_of(c.function), copy_of(c.receiver), copy_of(argument)});
            if (caught) {
                EXPECT_EQ(result.val, 1) << "the catch ran";
                EXPECT_TRUE(lang_errors().empty()) << all_errors();
            } else {
                EXPECT_FALSE(lang_errors().empty()) << "reported";
            }
            if (c.error != nullptr) {
                EXPECT_EQ(thrown_error(), c.error);
            }
            RValue_Free(&result);
            EXPECT_EQ(text.pString->refCount, held_text) << "the receiver (or the getter's answer) was given back";
            EXPECT_EQ(argument.pString->refCount, held_argument) << "the argument was given back";
        }
    }
    RValue_Free(&argument);
    g_answer = RValue_MakeUndefined();
    RValue copy = text;
    RValue_Free(&copy);
}

TEST_F(InterpreterRuntimeTest, ArgumentsObjectOfFunctionsThatUseIt)
{
    // Local 0 holds the arguments object: its "length".
    Asm length;
    length.W(Op(0xC0, VM_VARIABLE, 0, uint16_t(-7))).W(REF_PLAIN | 100000u);
    const int32_t len = Variable_AddSlot(nullptr, "length");
    length.PushV(-9, len).RetV();
    CScriptRef* fn = function(length, 0, 1);
    Asm call;
    call.IntV(1).IntV(2).Arg(1).Arg(0).CallV(2).RetV();
    EXPECT_EQ(run(call, {object_value(fn), object_value(new_object())}).val, 2);

    // A function declaring 3 arguments counts what each call passed, not
    // the undefined ones laid out up to its length: call.v, a bound
    // function through call.v, and a call from native code.
    CScriptRef* three = function(length, 3, 1);
    CScriptRef* bound = function(length, 3, 1);
    KXObjectBase* holder = new_object();
    KXObjectBase* values = KXObjectBase::Allocate(1, VALUE_UNDEFINED, true);
    *values->GetSlot(0) = RValue_MakeReal(8);
    *holder->GetSlot(MEMBER_ELEMENT_STORE) = object_value(values);
    bound->AddObject("[[BoundArgs]]", holder, 0);
    struct Case {
        const char* what;
        CScriptRef* function;
        int given;
        bool native;
        double length;
    };
    const Case cases[] = {
        {"call.v with none", three, 0, false, 0},  {"call.v with one", three, 1, false, 1},
        {"call.v with two", three, 2, false, 2},   {"call.v with four", three, 4, false, 4},
        {"bound, call.v with one", bound, 1, false, 2}, {"native with none", three, 0, true, 0},
        {"native with one", three, 1, true, 1},
    };
    for (const Case& c : cases) {
        lang_errors().clear();
        double counted = -1;
        if (c.native) {
            std::vector<RValue> args(size_t(c.given), RValue_MakeReal(7));
            RValue result = RValue_MakeUndefined();
            JS_CallFunction(new_object(), &result, c.function, c.given, args.data());
            counted = result.val;
        } else {
            Asm given;
            for (int i = 0; i < c.given; ++i) given.IntV(int16_t(i));
            given.Arg(1).Arg(0).CallV(c.given).RetV();
            counted = run(given, {object_value(c.function), object_value(new_object())}).val;
        }
        EXPECT_EQ(counted, c.length) << c.what;
        EXPECT_TRUE(lang_errors().empty()) << c.what << ": " << all_errors();
    }
}

namespace {
// Where a native routine and the arguments object's maker found their
// arguments: the address's offset from 8 and the sum of their numbers.
uintptr_t g_seen_offset = 0;
double g_seen_sum = 0;
void record_arguments(uintptr_t at, int argc, const RValue* args)
{
    g_seen_offset = at & 7;
    g_seen_sum = 0;
    // Read as the routines read them (a sanitizer build reports a misaligned one).
    for (int i = 0; i < argc; ++i) g_seen_sum += args[i].Kind() == VALUE_REAL ? args[i].val : 0;
}
void sum_arguments(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    record_arguments(reinterpret_cast<uintptr_t>(args), argc, args);
    *result = RValue_MakeReal(g_seen_sum);
}
ArgumentsObjectMaker g_real_maker = nullptr;
KXObjectBase* recording_maker(KXObjectBase* function, int argc, RValue* args)
{
    record_arguments(reinterpret_cast<uintptr_t>(args), argc, args);
    return g_real_maker(function, argc, args);
}
}  // namespace

// A 4-byte item under the arguments of call.v leaves them 4 bytes off the 8
// a value needs: a native routine and the arguments object's maker get them
// in line, as call.i hands a built-in its arguments, and the result stands
// where the call's deepest item was.
TEST_F(InterpreterRuntimeTest, FunctionValuesGetTheirArgumentsInLine)
{
    Asm returns_length;
    returns_length.W(Op(0xC0, VM_VARIABLE, 0, uint16_t(-7))).W(REF_PLAIN | 100000u);
    returns_length.PushV(-9, Variable_AddSlot(nullptr, "length")).RetV();
    g_real_maker = JS_ArgumentsObjectMaker();
    ASSERT_NE(g_real_maker, nullptr);
    JS_SetArgumentsObjectMaker(recording_maker);
    struct Case {
        const char* what;
        RValue function;
        bool item_below;
        double seen_sum, result;
    };
    // Bound (3) called with (1, 2): the arguments are laid out anew.
    CScriptRef* bound = JS_NewFunction(sum_arguments, 0, true);
    KXObjectBase* holder = new_object();
    KXObjectBase* values = KXObjectBase::Allocate(1, VALUE_UNDEFINED, true);
    *values->GetSlot(0) = RValue_MakeReal(3);
    *holder->GetSlot(MEMBER_ELEMENT_STORE) = object_value(values);
    bound->AddObject("[[BoundArgs]]", holder, 0);
    const Case cases[] = {
        {"a native routine", function_value(sum_arguments), false, 3, 3},
        {"a native routine over a 4-byte item", function_value(sum_arguments), true, 3, 3},
        {"a bound native routine over a 4-byte item", object_value(bound), true, 6, 6},
        {"a script's arguments object over a 4-byte item", object_value(function(returns_length, 0, 1)), true, 3, 2},
    };
    for (const Case& c : cases) {
        g_seen_offset = 1;
        g_seen_sum = -1;
        // (c.item_below ? 9 :) f.call(receiver, 1, 2), the 9 added after: the
        // result lands where the call began.
        Asm call;
        if (c.item_below) call.PushI(9);
        call.IntV(2).IntV(1).Arg(1).Arg(0).CallV(2);
        if (c.item_below) call.Binary(OP_ADD, VM_INT32, VM_VARIABLE);
        call.RetV();
        RValue result = run(call, {c.function, object_value(new_object())});
        EXPECT_EQ(g_seen_offset, 0u) << c.what;
        EXPECT_EQ(g_seen_sum, c.seen_sum) << c.what;
        EXPECT_EQ(result.val, c.result + (c.item_below ? 9 : 0)) << c.what;
        EXPECT_TRUE(lang_errors().empty()) << c.what << ": " << all_errors();
    }
    JS_SetArgumentsObjectMaker(g_real_maker);
}

namespace {
CScriptRef* g_closure = nullptr;
// Makes the closure: the running function's locals become its enclosing scope.
void make_closure(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Free(&g_closure->capturedScope);
    g_closure->capturedScope.pObj = JS_Interpreter().captureLocals();
    g_closure->capturedScope.flags = 0;
    g_closure->capturedScope.kind = VALUE_OBJECT;
    result->pObj = g_closure;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}
}  // namespace

// An argument reference with a depth reads (and writes) the argument of the
// function that many scopes out, through the arguments object it keeps in
// local 0, also once that function has returned; past its arguments it
// reads unset, and a scope that does not exist is the interpreter's error.
TEST_F(InterpreterRuntimeTest, ClosuresReachTheArgumentsOfTheirEnclosingFunctions)
{
    auto enclosing_argument = [](Asm& a, int depth, int index) -> Asm& {
        return a.W(Op(0xC0, VM_VARIABLE, 0, uint16_t(-13))).W(REF_PLAIN | uint32_t(depth << 8 | index));
    };
    // outer(maker, n): answers maker(), a closure over outer's scope.
    Asm outer;
    outer.Arg(0).Arg(0).CallV(0).RetV();
    CScriptRef* outer_fn = function(outer, 2, 1 | 2);
    // Each closure reads, or adds 1 to and reads, outer's argument 1.
    Asm reader;
    enclosing_argument(reader, 1, 1).RetV();
    Asm adder;
    enclosing_argument(adder, 1, 1).IntV(1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    adder.W(Op(0x45, VM_VARIABLE, VM_VARIABLE, uint16_t(-13))).W(REF_PLAIN | (1u << 8 | 1u));
    enclosing_argument(adder, 1, 1).RetV();
    Asm past;
    enclosing_argument(past, 1, 5).RetV();
    Asm too_far;
    enclosing_argument(too_far, 2, 0).RetV();

    // run(outer(maker, 41)())
    Asm call;
    call.Arg(2).IntV(41).Arg(1).Arg(2).Arg(0).CallV(2).CallV(0).RetV();
    const RValue maker = keep(function_value(make_closure, 0));
    struct Case {
        Asm* closure;
        uint32_t kind;
        double value;
        const char* error;
    };
    const Case cases[] = {{&reader, VALUE_REAL, 41, ""},
                          {&adder, VALUE_REAL, 42, ""},
                          {&past, VALUE_UNSET, 0, ""},
                          // The error ends the run; the result stays as it started.
                          {&too_far, VALUE_UNDEFINED, 0, "Unable to find any instance for argument scope '2 / 0'"}};
    for (const Case& c : cases) {
        lang_errors().clear();
        g_closure = function(*c.closure, 0);
        std::optional<ExpectFatal> expect;
        if (*c.error != 0) expect.emplace(c.error);
        RValue got = run(call, {object_value(outer_fn), maker, object_value(new_object())});
        EXPECT_EQ(got.Kind(), c.kind) << c.value;
        if (c.kind == VALUE_REAL) {
            EXPECT_EQ(got.val, c.value);
        }
        if (*c.error == 0) {
            EXPECT_TRUE(lang_errors().empty()) << all_errors();
        } else {
            EXPECT_NE(all_errors().find(c.error), std::string::npos) << all_errors();
        }
        RValue_Free(&got);
    }

    // The closure outlives outer's call and still reads what outer was given.
    g_closure = function(reader, 0);
    Asm make;
    make.IntV(7).Arg(1).Arg(2).Arg(0).CallV(2).RetV();
    RValue closure = run(make, {object_value(outer_fn), maker, object_value(new_object())});
    ASSERT_EQ(closure.pObj, g_closure);
    Asm later;
    later.Arg(1).Arg(0).CallV(0).RetV();
    EXPECT_EQ(run(later, {closure, object_value(new_object())}).val, 7);
}

// A closure keeps the locals it captured: written after the capture through
// the level's cell table, read by the closure once their function has
// returned, never handed to another call meanwhile, and recycled empty once
// the collector disposes them.
TEST_F(InterpreterRuntimeTest, AClosureKeepsTheLocalsItCapturedWhileOtherCallsRecycleTheirs)
{
    const CapturingCode code = capturing_code(0);
    CScriptRef* outer_fn = code.outer;
    CScriptRef* churn_fn = code.churn;
    g_closure = function(code.reader, 0);
    const RValue maker = keep(function_value(make_closure, 0));

    Asm make;
    make.Arg(1).Arg(2).Arg(0).CallV(1).RetV();
    RValue closure = run(make, {object_value(outer_fn), maker, object_value(new_object())});
    ASSERT_EQ(closure.pObj, g_closure);
    ASSERT_EQ(g_closure->capturedScope.Kind(), VALUE_OBJECT);
    KXObjectBase* captured = g_closure->capturedScope.pObj;
    ASSERT_STREQ(captured->className, "Locals");
    Asm call;
    call.Arg(1).Arg(0).CallV(0).RetV();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run(call, {object_value(churn_fn), object_value(new_object())}).val, 99);
    EXPECT_EQ(run(call, {closure, object_value(new_object())}).val, 6);
    EXPECT_EQ(captured->GetSlot(x)->val, 6);
    EXPECT_TRUE(lang_errors().empty()) << all_errors();

    // Disposed as the collector disposes it once the closure is gone (the
    // waiting given-back ones first): the next call's locals may be this
    // object, with nothing of outer's.
    RValue_Free(&g_closure->capturedScope);
    g_closure->capturedScope = unset_value();
    VM_DropSpareLocals();
    KXObjectBase_Dispose(captured);
    KXObjectBase* again = VM_NewLocalsObject(4);
    ASSERT_EQ(again, captured);
    EXPECT_EQ(again->Members(), nullptr);
    RValue** cells = again->cells;
    const int32_t count = again->cellCount;
    ASSERT_EQ(count, 4);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(cells[i], &kUntouchedCell) << i;
    KXObjectBase_Dispose(again);
    EXPECT_EQ(run(call, {object_value(churn_fn), object_value(new_object())}).val, 99);
}

namespace {
CScriptRef* g_entered = nullptr;
RValue g_entered_argument = RValue_MakeUndefined();
// Runs g_entered on g_entered_argument from native code, as a built-in
// calling a script (a sort's comparator, a method by name) does.
void call_from_native(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue argument = g_entered_argument;
    JS_CallFunction(GlobalObject_Get(), result, g_entered, 1, &argument);
}
}  // namespace

// Whichever way a function is entered (a call of its value, a native
// routine calling it, both nested), the locals a closure captured there
// stay its own while later calls by every way recycle theirs.
TEST_F(InterpreterRuntimeTest, CapturedLocalsOutliveTheirCallWhicheverWayItWasEntered)
{
    const CapturingCode code = capturing_code(1);
    CScriptRef* outer_fn = code.outer;
    CScriptRef* churn_fn = code.churn;
    const RValue maker = keep(function_value(make_closure, 0));
    const RValue native = keep(function_value(call_from_native, 0));
    // f(a): the value called with one argument; native(): call_from_native.
    Asm by_value;
    by_value.Arg(1).Arg(2).Arg(0).CallV(1).RetV();
    Asm by_native;
    by_native.Arg(1).Arg(0).CallV(0).RetV();

    struct Way {
        const char* what;
        bool native;
    };
    const Way ways[] = {{"a call of its value", false}, {"a native routine", true}};
    for (const Way& make_way : ways) {
        for (const Way& churn_way : ways) {
            SCOPED_TRACE(std::string(make_way.what) + " makes it, " + churn_way.what + " churns");
            g_closure = function(code.reader, 0);
            auto enter = [&](CScriptRef* fn, const RValue& argument, const Way& way) {
                if (!way.native) return run(by_value, {object_value(fn), argument, object_value(new_object())});
                g_entered = fn;
                g_entered_argument = argument;
                return run(by_native, {native, object_value(new_object())});
            };
            RValue closure = enter(outer_fn, maker, make_way);
            ASSERT_EQ(closure.Kind(), VALUE_OBJECT);
            ASSERT_EQ(closure.pObj, g_closure);
            KXObjectBase* captured = g_closure->capturedScope.pObj;
            ASSERT_NE(captured, nullptr);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(enter(churn_fn, RValue_MakeReal(i), churn_way).val, 99);
            EXPECT_EQ(g_closure->capturedScope.pObj, captured);
            // by_native's code calls its first argument: here the closure.
            EXPECT_EQ(run(by_native, {closure, object_value(new_object())}).val, 6);
            EXPECT_EQ(captured->GetSlot(x)->val, 6);
            EXPECT_TRUE(lang_errors().empty()) << all_errors();
        }
    }
    g_entered = nullptr;
    g_entered_argument = RValue_MakeUndefined();
}

// sum(f, n, last) = n + f(f, n - 1, last), last() at n <= 0: a function
// value calling itself 300 levels deep. A throw from the deepest level
// unwinds every level to the caller's catch; the same recursion then runs
// whole on the locals objects the unwinding gave back.
TEST_F(InterpreterRuntimeTest, RecursionThroughAFunctionValueUnwindsAThrowFromItsDeepestLevel)
{
    const int hook = builtin("@@try_hook@@");
    const int thrower = builtin("@@throw@@");
    const int self_id = builtin("@@This@@");
    Asm sum;
    sum.Arg(1).IntV(0).Set(VM_CMP_LE, VM_VARIABLE, VM_VARIABLE);
    const size_t test_at = sum.words.size();
    sum.Branch(0xB8, 0);
    sum.Call(self_id, 0).Arg(2).CallV(0).RetV();
    sum.words[test_at] = (0xB8u << 24) | uint32_t(sum.words.size() - test_at);
    sum.Arg(1);
    sum.Arg(2).Arg(1).IntV(1).Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Arg(0).Arg(0).Arg(0).CallV(3);
    sum.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).RetV();
    CScriptRef* sum_fn = function(sum, 3);
    Asm zero;
    zero.IntV(0).RetV();
    Asm deep;
    deep.Str("deep").Conv(VM_STRING, VM_VARIABLE).Call(thrower, 1).PopZ().IntV(0).RetV();
    // try { return sum(sum, 300, last) } catch (e) { return e }
    Asm outer;
    outer.IntV(-1);
    const size_t catch_at = outer.words.size();
    outer.IntV(0).Call(hook, 2).PopZ();
    outer.Arg(1).IntV(300).Arg(0).Arg(0).Arg(0).CallV(3).RetV();
    const int32_t handler = outer.Here();
    outer.RetV();
    outer.words[catch_at] = Op(0x84, VM_NONE, 0, uint16_t(handler));

    RValue caught = run(outer, {object_value(sum_fn), object_value(function(deep, 0))});
    EXPECT_EQ(text_of(caught), "deep");
    RValue_Free(&caught);
    for (int round = 0; round < 2; ++round) {
        const RValue whole = run(outer, {object_value(sum_fn), object_value(function(zero, 0))});
        EXPECT_EQ(whole.Kind(), VALUE_REAL) << round;
        EXPECT_EQ(whole.val, 300.0 * 301 / 2) << round;
    }
    EXPECT_TRUE(lang_errors().empty()) << all_errors();
}

// A method that stores another function in its own member and calls the
// member: the new function runs, the replaced one returns as it began, and
// the next call through the member finds the new one.
TEST_F(InterpreterRuntimeTest, AMethodReplacedDuringItsOwnCallFinishesAndTheNextCallFindsTheNewOne)
{
    const int self_id = builtin("@@This@@");
    const int32_t m = Variable_AddSlot(nullptr, "m");
    Asm second;
    second.IntV(5).RetV();
    CScriptRef* second_fn = function(second, 0);
    // first(): self.m = second; return self.m() + 100
    Asm first;
    first.Arg(0).PopV(-1, m).Call(self_id, 0).PushV(-1, m).CallV(0).IntV(100).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).RetV();
    CScriptRef* first_fn = function(first, 1);
    KXObjectBase* o = new_object();
    o->AddObject("m", first_fn, ATTRIBUTE_MASK);
    // (self.m(second) * 1000) + self.m(second), self being o
    Asm caller;
    caller.Arg(0).Call(self_id, 0).PushV(-1, m).CallV(1).IntV(1000).Binary(OP_MUL, VM_VARIABLE, VM_VARIABLE);
    caller.Arg(0).Call(self_id, 0).PushV(-1, m).CallV(1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).RetV();
    const RValue got = run(caller, {object_value(second_fn)}, o);
    EXPECT_EQ(got.val, 105.0 * 1000 + 5);
    RValue* member = o->FindSlot("m");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->pObj, second_fn);
    EXPECT_TRUE(lang_errors().empty()) << all_errors();
}

namespace {
std::vector<std::string> g_chains;
void note_chain(RValue* result, CInstance*, CInstance*, int argc, RValue*)
{
    std::string text;
    for (const CodeLevel& level : CodeFrame_Levels()) text += std::string(level.name != nullptr ? level.name : "?") + " ";
    g_chains.push_back(text + "| " + (CurrentBuiltin != nullptr ? CurrentBuiltin->name : "none") + " " + std::to_string(argc));
    *result = RValue_MakeReal(argc);
}
}  // namespace

// A built-in called from the object runtime's code (which may throw) is
// the chain's innermost level and the running built-in while it runs, as
// the out-of-line call (the profiler on) makes it, inside a function value
// too; after the call neither is left.
TEST_F(InterpreterRuntimeTest, BuiltinsOfObjectRuntimeCodeStandOnTheChainAsTheOutOfLineCallPutsThem)
{
    const int noted = Builtin_Register("note_chain", note_chain, BuiltinArgs(0, 2), 0) - 1;
    Asm inner;
    inner.IntV(1).IntV(2).Call(noted, 2).RetV();
    Asm outer;
    outer.Call(noted, 0).PopZ().IntV(9).Arg(1).Arg(0).CallV(1).RetV();
    std::vector<std::vector<std::string>> runs;
    for (bool profiled : {false, true}) {
        if (profiled) {
            Profiler().Init(nullptr, 0, false, ProfilerNames());
            Profiler().SetEnabled(true);
            Profiler().FrameStart();
        }
        g_chains.clear();
        const RValue got = run(outer, {object_value(function(inner, 1)), object_value(new_object())});
        EXPECT_EQ(got.val, 2) << profiled;
        EXPECT_EQ(CurrentBuiltin, nullptr) << profiled;
        runs.push_back(g_chains);
        if (profiled) Profiler().SetEnabled(false);
    }
    ASSERT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[0][0].rfind("note_chain ", 0), 0u) << runs[0][0];
    EXPECT_NE(runs[0][0].find("| note_chain 0"), std::string::npos) << runs[0][0];
    EXPECT_NE(runs[0][1].find("| note_chain 2"), std::string::npos) << runs[0][1];
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_TRUE(lang_errors().empty()) << all_errors();
}

namespace {
struct FetchSeen {
    std::string running;
    std::string text;
    size_t scratch = 0;
};
FetchSeen g_fetch_seen;
// Reads its argument as a text (a number's text is scratch the caller of
// the built-in frees) and notes the running built-in.
void fetch_text(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    g_fetch_seen.text = KXGetString(args, 0);
    g_fetch_seen.running = CurrentBuiltin != nullptr ? CurrentBuiltin->name : "none";
    g_fetch_seen.scratch = Fetch_ScratchMark();
    *result = RValue_MakeReal(double(g_fetch_seen.text.size()));
}
// Calls g_entered on 1234 from native code and notes the running built-in
// once that call is back.
std::string g_running_after;
void call_entered(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue argument = RValue_MakeReal(1234);
    JS_CallFunction(GlobalObject_Get(), result, g_entered, 1, &argument);
    g_running_after = CurrentBuiltin != nullptr ? CurrentBuiltin->name : "none";
}
}  // namespace

// A registry built-in's function value, however it is called (a call of
// the value, native code calling it, inside another built-in's value), runs as the byte code's call of the
// built-in does: the running built-in its record (whose name the argument
// errors give) and the texts its arguments were read into freed when it
// returns, so a loop calling it keeps no more of them than one call.
TEST_F(InterpreterRuntimeTest, ABuiltinsFunctionValueRunsAsItsRecordAndFreesItsArgumentTexts)
{
    const int id = Builtin_Register("fetch_text", fetch_text, 1, 0) - 1;
    CScriptRef* fn = JS_NewFunction(fetch_text, 1, false);
    fn->builtin = id;
    CScriptRef* outer = JS_NewFunction(call_entered, 1, false);
    outer->builtin = Builtin_Register("call_entered", call_entered, 1, 0) - 1;
    Asm by_value;
    by_value.IntV(1234).Arg(1).Arg(0).CallV(1).RetV();
    struct Way {
        const char* what;
        std::function<RValue()> call;
    };
    const Way ways[] = {
        {"a call of its value", [&] { return run(by_value, {object_value(fn), object_value(new_object())}); }},
        {"native code", [&] {
             RValue result = RValue_MakeUndefined();
             RValue argument = RValue_MakeReal(1234);
             JS_CallFunction(GlobalObject_Get(), &result, fn, 1, &argument);
             return result;
         }},
        {"another built-in's value", [&] {
             g_entered = fn;
             g_running_after.clear();
             const RValue result = run(by_value, {object_value(outer), object_value(new_object())});
             EXPECT_EQ(g_running_after, "call_entered") << "the outer built-in runs again once the inner is back";
             return result;
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        const size_t before = Fetch_ScratchMark();
        for (int i = 0; i < 3; ++i) {
            g_fetch_seen = FetchSeen();
            const RValue got = way.call();
            EXPECT_EQ(got.val, 4);
            EXPECT_EQ(g_fetch_seen.text, "1234");
            EXPECT_EQ(g_fetch_seen.running, "fetch_text");
            EXPECT_EQ(g_fetch_seen.scratch, before + 1) << "one text made for the call";
            EXPECT_EQ(Fetch_ScratchMark(), before) << "call " << i << " left its text";
            EXPECT_EQ(CurrentBuiltin, nullptr);
        }
    }
    g_entered = nullptr;
    EXPECT_TRUE(lang_errors().empty()) << all_errors();
}

// A scope chain that leads back to itself (a given-back locals object that
// a function value still named became its next call's) ends the run with a
// report once a walk through it passes the global chain's bound: a read, a
// store and a delete of a name no scope holds no longer spin.
TEST_F(InterpreterRuntimeTest, AScopeChainThatLoopsIsReportedInsteadOfWalkedForEver)
{
    KXObjectBase* first = VM_NewLocalsObject(4);
    KXObjectBase* second = VM_NewLocalsObject(4);
    first->scopeLink = second;
    second->scopeLink = first;
    Asm read, store, remove;
    read.PushV(-12, y).RetV();
    store.IntV(1).PopV(-12, y).IntV(2).RetV();
    // pop.v.~ of the chain: the delete pushes whether it removed the name.
    remove.W(Op(0x45, VM_VARIABLE, VM_DELETE, uint16_t(-12))).W(REF_PLAIN | uint32_t(100000 + y)).PopZ(VM_INT32);
    remove.IntV(2).RetV();
    Asm caller;
    caller.Arg(1).Arg(0).CallV(0).RetV();
    for (const Asm* code : {&read, &store, &remove}) {
        lang_errors().clear();
        CScriptRef* fn = function(*code, 0);
        fn->capturedScope = object_value(first);
        ExpectFatal loop("Variable y: its scope chain passes 1024 scopes (a loop)");
        RValue got = run(caller, {object_value(fn), object_value(new_object())});
        EXPECT_EQ(got.Kind(), VALUE_UNDEFINED) << "the run ended at the walk";
        EXPECT_EQ(lang_errors().size(), 1u) << all_errors();
    }
}

// Try statements: the hook gets the catch and the finally positions (the
// catch as the first argument); a handler starts with the thrown value on top.
TEST_F(InterpreterRuntimeTest, ThrowsUnwindToTheCatchOfACallerTwoCallsUp)
{
    const int hook = builtin("@@try_hook@@");
    const int thrower = builtin("@@throw@@");
    const int self_id = builtin("@@This@@");
    // Innermost: throws its argument.
    Asm inner;
    inner.Arg(0).Call(thrower, 1).PopZ().IntV(0).RetV();
    CScriptRef* f_inner = function(inner, 1);
    // Middle: calls inner with "boom" after pushing a few items of its own.
    Asm middle;
    middle.IntV(1).IntV(2).PopZ().PopZ();
    middle.Str("boom").Conv(VM_STRING, VM_VARIABLE).Call(self_id, 0).Arg(0).CallV(1).RetV();
    CScriptRef* f_middle = function(middle, 1);
    // Outer: try { middle(inner) } catch (e) { return e + "!" }.
    Asm outer;
    outer.IntV(-1);             // finally: none
    const size_t catch_at = outer.words.size();
    outer.IntV(0);              // catch: patched below
    outer.Call(hook, 2).PopZ();
    outer.IntV(7);              // an item the throw abandons
    outer.Arg(1).Arg(2).Arg(0).CallV(1).PopZ().PopZ();
    outer.IntV(0).RetV();
    const int32_t handler = outer.Here();
    outer.Str("!").Conv(VM_STRING, VM_VARIABLE).Mode(OP_ADD, 1).RetV();
    outer.words[catch_at] = Op(0x84, VM_NONE, 0, uint16_t(handler));
    RValue caught = run(outer, {object_value(f_middle), object_value(f_inner), object_value(new_object())});
    EXPECT_EQ(text_of(caught), "boom!");
    EXPECT_TRUE(lang_errors().empty()) << all_errors();
    RValue_Free(&caught);
}

// With no try statement anywhere nothing is returned from before the report:
// when the report returns (here the test's sink) the callee goes on after
// its throw and returns to its caller as usual.
TEST_F(InterpreterRuntimeTest, AnUnhandledThrowLeavesEveryCallInPlaceForWhenItsReportReturns)
{
    const int thrower = builtin("@@throw@@");
    // inner: throw argument 0; return 5
    Asm inner;
    inner.Arg(0).Call(thrower, 1).PopZ().IntV(5).RetV();
    CScriptRef* f_inner = function(inner, 1);
    // outer: return inner("boom") + 2
    Asm outer;
    outer.Str("boom").Conv(VM_STRING, VM_VARIABLE).Arg(1).Arg(0).CallV(1).IntV(2).Mode(OP_ADD, 1).RetV();
    VM_SetStackChecks(true);
    ExpectFatal reported("Unable to find a handler for exception boom");
    RValue result = run(outer, {object_value(f_inner), object_value(new_object())});
    VM_SetStackChecks(false);
    ASSERT_FALSE(lang_errors().empty());
    EXPECT_NE(lang_errors().front().find("Unable to find a handler for exception boom"), std::string::npos) << all_errors();
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.val, 7) << "the caller went on with what the callee returned";
}

TEST_F(InterpreterRuntimeTest, FinallyOnlyTryRunsTheFinallyAndPassesTheExceptionOn)
{
    const int hook = builtin("@@try_hook@@");
    const int thrower = builtin("@@throw@@");
    const int finish = builtin("@@finish_finally@@");
    const int unhook = builtin("@@try_unhook@@");
    // Inner: try { throw "up" } finally { x = 5; rethrow }.
    Asm inner;
    const size_t finally_at = inner.words.size();
    inner.IntV(0).IntV(-1).Call(hook, 2).PopZ();
    inner.Str("up").Conv(VM_STRING, VM_VARIABLE).Call(thrower, 1).PopZ();
    inner.IntV(0);  // a normal entry arrives at the same depth
    const int32_t fin = inner.Here();
    inner.PopZ().Call(unhook, 0).PopZ().IntV(5).PopV(-5, x).Call(finish, 0).PopZ().IntV(0).RetV();
    inner.words[finally_at] = Op(0x84, VM_NONE, 0, uint16_t(fin));
    CScriptRef* f_inner = function(inner, 0);
    // Outer: try { inner() } catch (e) { return e }.
    Asm outer;
    outer.IntV(-1);
    const size_t catch_at = outer.words.size();
    outer.IntV(0).Call(hook, 2).PopZ();
    outer.Arg(1).Arg(0).CallV(0).RetV();
    const int32_t handler = outer.Here();
    outer.RetV();
    outer.words[catch_at] = Op(0x84, VM_NONE, 0, uint16_t(handler));
    RValue caught = run(outer, {object_value(f_inner), object_value(new_object())});
    EXPECT_EQ(text_of(caught), "up");
    EXPECT_EQ(GlobalObject_Get()->GetSlot(x)->val, 5) << "the finally block ran";
    RValue_Free(&caught);
}

TEST_F(InterpreterRuntimeTest, ThrowsOutOfWithBlocksRestoreSelfAndOther)
{
    const int hook = builtin("@@try_hook@@");
    const int thrower = builtin("@@throw@@");
    const int self_id = builtin("@@This@@");
    KXObjectBase* me = new_object();
    KXObjectBase* target = new_object();
    // try { with (target) throw self } catch (e) { x = e; return self }
    Asm code;
    code.IntV(-1);
    const size_t catch_at = code.words.size();
    code.IntV(0).Call(hook, 2).PopZ();
    code.Arg(0);
    const size_t env_at = code.words.size();
    code.W(0);  // pushenv over the object, patched
    code.Call(self_id, 0).Call(thrower, 1).PopZ();
    const size_t popenv_at = code.words.size();
    code.W(0);
    code.IntV(0).RetV();
    const int32_t handler = code.Here();
    code.PopV(-5, x).Call(self_id, 0).RetV();
    code.words[catch_at] = Op(0x84, VM_NONE, 0, uint16_t(handler));
    code.words[env_at] = (0xBAu << 24) | 0x800000u | uint32_t(popenv_at - env_at);
    code.words[popenv_at] = (0xBBu << 24) | (uint32_t(int32_t(env_at) - int32_t(popenv_at) + 1) & 0x7FFFFF);
    RValue after = run(code, {object_value(target)}, me);
    EXPECT_EQ(GlobalObject_Get()->GetSlot(x)->pObj, target) << "self inside the block was thrown";
    EXPECT_EQ(after.pObj, me) << "self is back to the object that ran the statement";
    EXPECT_TRUE(lang_errors().empty()) << all_errors();
}

TEST_F(InterpreterRuntimeTest, WithOverAnObjectSetsSelfAndANonObjectIsRefused)
{
    const int self_id = builtin("@@This@@");
    KXObjectBase* target = new_object();
    Asm code;
    code.Arg(0);
    const size_t env_at = code.words.size();
    code.W(0).Call(self_id, 0).PopV(-5, x);
    const size_t popenv_at = code.words.size();
    code.W(0).Call(self_id, 0).RetV();
    code.words[env_at] = (0xBAu << 24) | 0x800000u | uint32_t(popenv_at - env_at);
    code.words[popenv_at] = (0xBBu << 24) | (uint32_t(int32_t(env_at) - int32_t(popenv_at) + 1) & 0x7FFFFF);
    KXObjectBase* me = new_object();
    RValue after = run(code, {object_value(target)}, me);
    EXPECT_EQ(GlobalObject_Get()->GetSlot(x)->pObj, target) << "self inside the block";
    EXPECT_EQ(after.pObj, me) << "self after the block";
    ExpectFatal refused("FOo");
    run(code, {RValue_MakeReal(1)}, me);
    ASSERT_FALSE(lang_errors().empty());
    EXPECT_NE(lang_errors().back().find("FOo"), std::string::npos) << all_errors();
}

TEST_F(InterpreterRuntimeTest, ACaughtStringStaysReadableAfterASecondThrow)
{
    const int hook = builtin("@@try_hook@@");
    const int thrower = builtin("@@throw@@");
    const int finish = builtin("@@finish_catch@@");
    const int unhook = builtin("@@try_unhook@@");
    // try { throw "first" } catch (e) { try { throw "second" } catch (f) {} return e + f }
    Asm code;
    code.IntV(-1);
    const size_t c1 = code.words.size();
    code.IntV(0).Call(hook, 2).PopZ();
    code.Str("first").Conv(VM_STRING, VM_VARIABLE).Call(thrower, 1).PopZ().IntV(0).RetV();
    const int32_t h1 = code.Here();
    code.Call(unhook, 0).PopZ().Call(finish, 0).PopZ();
    code.PopV(-7, 0);  // e
    code.IntV(-1);
    const size_t c2 = code.words.size();
    code.IntV(0).Call(hook, 2).PopZ();
    code.Str("second").Conv(VM_STRING, VM_VARIABLE).Call(thrower, 1).PopZ().IntV(0).RetV();
    const int32_t h2 = code.Here();
    code.Call(unhook, 0).PopZ().Call(finish, 0).PopZ();
    code.PopV(-7, 1);  // f
    code.PushV(-7, 0).PushV(-7, 1).Mode(OP_ADD, 1).RetV();
    code.words[c1] = Op(0x84, VM_NONE, 0, uint16_t(h1));
    code.words[c2] = Op(0x84, VM_NONE, 0, uint16_t(h2));
    RValue both = run(code);
    EXPECT_EQ(text_of(both), "firstsecond");
    RValue_Free(&both);
}

TEST_F(InterpreterRuntimeTest, PrepareAcceptsTheFormsOnlyWithTheRuntimeOnAndChecksTryHooks)
{
    Asm code;
    code.Arg(0).Arg(1).Mode(OP_ADD, 1).RetV();
    ObjectRuntime_SetOn(false);
    VMBuffer* typed = code.Buffer();
    EXPECT_FALSE(VM_Prepare(typed)->valid);
    VMBuffer_Free(typed);
    ObjectRuntime_SetOn(true);
    VMBuffer* runtime = code.Buffer();
    EXPECT_TRUE(VM_Prepare(runtime)->valid);
    VMBuffer_Free(runtime);
    // A try hook whose positions are computed is refused.
    Asm computed;
    computed.Arg(0).Arg(1).Call(builtin("@@try_hook@@"), 2).PopZ().IntV(0).RetV();
    VMBuffer* buffer = computed.Buffer();
    const VMProgram* program = VM_Prepare(buffer);
    EXPECT_FALSE(program->valid);
    EXPECT_NE(std::string(program->error).find("try hook"), std::string::npos) << program->error;
    VMBuffer_Free(buffer);
}

// Elements accessed by number answer as by name: a hole is read through
// the prototypes, and writes and deletes leave what a frozen, sealed or
// non-extensible array, or an element defined read-only or permanent,
// refuses (silently: byte code assigns and deletes without the throw flag).
TEST_F(InterpreterRuntimeTest, ElementsByNumberKeepWhatTheArrayRefuses)
{
    Asm put_at, erase, read;
    put_at.Arg(2).Arg(0).Arg(1).PopV(-10, 0).IntV(1).RetV();
    erase.Arg(0).Arg(1).W(Op(0x45, VM_VARIABLE, VM_DELETE, uint16_t(-10))).W(REF_PLAIN | uint32_t(100000)).Ret(VM_INT32);
    read.Arg(0).Arg(1).PushV(-10, 0).RetV();
    auto dump = [](KXObjectBase* array) {
        std::string out;
        const KXObjectBase* store = JS_ArrayElementStore(array);
        for (int32_t i = 0; i < store->slotCount; ++i) {
            const RValue& v = store->slots[i];
            out += v.Kind() == VALUE_UNSET ? "_" : v.Kind() == VALUE_UNDEFINED ? "u" : std::to_string(int(v.val));
            out += " ";
        }
        return out;
    };
    auto restrict_with = [](BuiltinRoutine routine) {
        return [routine](KXObjectBase* array) {
            RValue arg = RValue_MakeUndefined();
            arg.pObj = array;
            arg.kind = VALUE_OBJECT;
            RValue result = RValue_MakeUndefined();
            routine(&result, nullptr, nullptr, 1, &arg);
        };
    };
    auto element_1 = [](uint32_t attributes) {
        return [attributes](KXObjectBase* array) {
            RValue two = RValue_MakeReal(20);
            two.flags = attributes;
            JS_DefineOwnProperty(array, "1", &two, false);
        };
    };
    struct Row {
        const char* what;
        std::function<void(KXObjectBase*)> restrict;
        const char* written;  // after a[1] = 7 and a[3] = 7
        const char* deleted;  // after delete a[1], and its answer
    };
    const Row rows[] = {
        {"plain", [](KXObjectBase*) {}, "10 7 30 7 ", "10 u 30 1"},
        {"frozen", restrict_with(JS_Object_freeze), "10 20 30 ", "10 20 30 0"},
        {"sealed", restrict_with(JS_Object_seal), "10 7 30 ", "10 20 30 0"},
        {"non-extensible", restrict_with(JS_Object_preventExtensions), "10 7 30 ", "10 u 30 1"},
        {"element read-only", element_1(FLAG_CONFIGURABLE), "10 20 30 7 ", "10 u 30 1"},
        {"element permanent", element_1(FLAG_WRITABLE), "10 7 30 7 ", "10 20 30 0"},
    };
    for (const Row& row : rows) {
        auto make = [&] {
            RValue items[3] = {RValue_MakeReal(10), RValue_MakeReal(20), RValue_MakeReal(30)};
            RValue made = RValue_MakeUndefined();
            F_JS_NewArray(&made, nullptr, nullptr, 3, items);
            row.restrict(made.pObj);
            return made.pObj;
        };
        KXObjectBase* array = make();
        run(put_at, {object_value(array), RValue_MakeReal(1), RValue_MakeReal(7)});
        run(put_at, {object_value(array), RValue_MakeReal(3), RValue_MakeReal(7)});
        EXPECT_EQ(dump(array), row.written) << row.what;
        array = make();
        const RValue answer = run(erase, {object_value(array), RValue_MakeReal(1)});
        EXPECT_EQ(dump(array) + std::to_string(int(answer.val)), row.deleted) << row.what;
        EXPECT_EQ(all_errors(), "") << row.what;
    }

    // A hole's index is looked up along the prototypes, as by name.
    KXObjectBase* prototype = new_object();
    prototype->AddReal("1", 99, ATTRIBUTE_MASK);
    RValue items[3] = {RValue_MakeReal(10), unset_value(), RValue_MakeReal(30)};
    RValue made = RValue_MakeUndefined();
    F_JS_NewArray(&made, nullptr, nullptr, 3, items);
    made.pObj->prototype = prototype;
    EXPECT_EQ(run(read, {object_value(made.pObj), RValue_MakeReal(1)}).val, 99);
    EXPECT_EQ(run(read, {object_value(made.pObj), RValue_MakeReal(0)}).val, 10);
    made.pObj->prototype = new_object();
    EXPECT_EQ(run(read, {object_value(made.pObj), RValue_MakeReal(1)}).Kind(), VALUE_UNDEFINED);

    // A hole written by number: a read-only index of a prototype refuses it,
    // a writable one lets the array take its own element.
    for (const uint32_t attributes : {uint32_t(FLAG_ENUMERABLE), uint32_t(ATTRIBUTE_MASK)}) {
        KXObjectBase* holder = new_object();
        holder->AddReal("1", 99, attributes);
        RValue holed[3] = {RValue_MakeReal(10), unset_value(), RValue_MakeReal(30)};
        RValue array = RValue_MakeUndefined();
        F_JS_NewArray(&array, nullptr, nullptr, 3, holed);
        array.pObj->prototype = holder;
        run(put_at, {object_value(array.pObj), RValue_MakeReal(1), RValue_MakeReal(7)});
        EXPECT_EQ(dump(array.pObj), attributes == ATTRIBUTE_MASK ? "10 7 30 " : "10 _ 30 ") << attributes;
    }
}

// An arguments object keeps what freezing, sealing, preventExtensions or an
// element defined read-only or permanent refuses, written by number through
// the byte code as by name, deleted by number, and says so when asked.
TEST_F(InterpreterRuntimeTest, ArgumentsElementsKeepWhatTheObjectRefuses)
{
    Asm put_at, erase;
    put_at.Arg(2).Arg(0).Arg(1).PopV(-10, 0).IntV(1).RetV();
    erase.Arg(0).Arg(1).W(Op(0x45, VM_VARIABLE, VM_DELETE, uint16_t(-10))).W(REF_PLAIN | uint32_t(100000)).Ret(VM_INT32);
    auto dump = [](KXObjectBase* arguments) {
        std::string out;
        for (const char* name : {"0", "1", "2"}) {
            RValue v = RValue_MakeUndefined();
            JS_Get(arguments, &v, name);
            out += v.Kind() == VALUE_UNDEFINED ? "u" : std::to_string(int(v.val));
            out += " ";
        }
        return out;
    };
    auto with = [](BuiltinRoutine routine) {
        return [routine](KXObjectBase* arguments) {
            RValue arg = object_value(arguments);
            RValue result = RValue_MakeUndefined();
            routine(&result, nullptr, nullptr, 1, &arg);
            return result.Kind() == VALUE_BOOL && result.val != 0;
        };
    };
    auto element_1 = [](uint32_t attributes) {
        return [attributes](KXObjectBase* arguments) {
            RValue two = RValue_MakeReal(20);
            two.flags = attributes;
            JS_DefineOwnProperty(arguments, "1", &two, false);
            return false;
        };
    };
    struct Row {
        const char* what;
        std::function<bool(KXObjectBase*)> restrict;
        const char* written;  // after arguments[1] = 7
        const char* deleted;  // after delete arguments[1], and its answer
        bool frozen, sealed;
    };
    const Row rows[] = {
        {"plain", [](KXObjectBase*) { return false; }, "10 7 30 ", "10 u 30 1", false, false},
        {"frozen", with(JS_Object_freeze), "10 20 30 ", "10 20 30 0", true, true},
        {"sealed", with(JS_Object_seal), "10 7 30 ", "10 20 30 0", false, true},
        {"non-extensible", with(JS_Object_preventExtensions), "10 7 30 ", "10 u 30 1", false, false},
        {"element read-only", element_1(FLAG_CONFIGURABLE), "10 20 30 ", "10 u 30 1", false, false},
        {"element permanent", element_1(FLAG_WRITABLE), "10 7 30 ", "10 20 30 0", false, false},
    };
    const auto make = [](const Row& row) {
        RValue items[3] = {RValue_MakeReal(10), RValue_MakeReal(20), RValue_MakeReal(30)};
        RValue made = RValue_MakeUndefined();
        JS_CreateArgumentsObject(&made, nullptr, 3, items, true);
        row.restrict(made.pObj);
        return made.pObj;
    };
    for (const Row& row : rows) {
        KXObjectBase* arguments = make(row);
        run(put_at, {object_value(arguments), RValue_MakeReal(1), RValue_MakeReal(7)});
        EXPECT_EQ(dump(arguments), row.written) << row.what << " by number";
        arguments = make(row);
        const RValue seven = RValue_MakeReal(7);
        JS_Put(arguments, &seven, "1", false);
        EXPECT_EQ(dump(arguments), row.written) << row.what << " by name";
        arguments = make(row);
        const RValue answer = run(erase, {object_value(arguments), RValue_MakeReal(1)});
        EXPECT_EQ(dump(arguments) + std::to_string(int(answer.val)), row.deleted) << row.what;
        EXPECT_EQ(with(JS_Object_isFrozen)(arguments), row.frozen) << row.what;
        EXPECT_EQ(with(JS_Object_isSealed)(arguments), row.sealed) << row.what;
        EXPECT_EQ(all_errors(), "") << row.what;
    }
}

// A hole written by number asks the prototypes as by name, also when the
// prototype keeps its indexes as elements: a frozen array or arguments
// object, or an array element defined read-only, refuses it.
TEST_F(InterpreterRuntimeTest, HolesWrittenByNumberAskElementPrototypes)
{
    Asm put_at;
    put_at.Arg(2).Arg(0).Arg(1).PopV(-10, 0).IntV(1).RetV();
    const auto array_of = [](std::vector<RValue> items) {
        RValue made = RValue_MakeUndefined();
        F_JS_NewArray(&made, nullptr, nullptr, int(items.size()), items.data());
        return made.pObj;
    };
    const auto frozen = [](KXObjectBase* object) {
        RValue arg = object_value(object), result = RValue_MakeUndefined();
        JS_Object_freeze(&result, nullptr, nullptr, 1, &arg);
        return object;
    };
    struct Row {
        const char* what;
        std::function<KXObjectBase*()> prototype;
        bool taken;  // the hole takes the write
    };
    const Row rows[] = {
        {"plain array", [&] { return array_of({RValue_MakeReal(1), RValue_MakeReal(2)}); }, true},
        {"frozen array", [&] { return frozen(array_of({RValue_MakeReal(1), RValue_MakeReal(2)})); }, false},
        {"element read-only",
         [&] {
             KXObjectBase* array = array_of({RValue_MakeReal(1), RValue_MakeReal(2)});
             RValue two = RValue_MakeReal(2);
             two.flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE;
             JS_DefineOwnProperty(array, "1", &two, false);
             return array;
         },
         false},
        {"frozen arguments",
         [&] {
             RValue items[2] = {RValue_MakeReal(1), RValue_MakeReal(2)}, made = RValue_MakeUndefined();
             JS_CreateArgumentsObject(&made, nullptr, 2, items, true);
             return frozen(made.pObj);
         },
         false},
    };
    for (const Row& row : rows) {
        // As in a fresh process: no object holds an index's name yet.
        g_index_members_made = false;
        KXObjectBase* prototype = row.prototype();
        KXObjectBase* array = array_of({RValue_MakeReal(10), unset_value(), RValue_MakeReal(30)});
        array->prototype = prototype;
        run(put_at, {object_value(array), RValue_MakeReal(1), RValue_MakeReal(7)});
        EXPECT_EQ(JS_ArrayElementStore(array)->slots[1].Kind() == VALUE_REAL, row.taken) << row.what;
        EXPECT_EQ(all_errors(), "") << row.what;
    }
}

// A member read by the instruction that kept its own cell, whatever the
// member holds: an object is pushed as itself with its flags but the owner
// tag, and after each change of the member the read answers as the read by
// name does (an accessor's getter, a number of either width, an array's
// length pair).
TEST_F(InterpreterRuntimeTest, AKeptMemberHoldingAnObjectIsReadAsTheReadByName)
{
    const auto read_x = member_reader(x);
    KXObjectBase* held = new_object();
    GlobalObject_Get()->AddObject("held", held, ATTRIBUTE_MASK);
    auto text = [&](RValue out) {
        std::string answer = out.Kind() == VALUE_OBJECT ? (out.pObj == held ? "held" : "object")
                             : out.Kind() == VALUE_REAL ? std::to_string(int(out.val))
                             : out.Kind() == VALUE_INT32 ? "i" + std::to_string(out.v32)
                                                         : "kind " + std::to_string(out.Kind());
        RValue_Free(&out);
        return answer;
    };
    auto read = [&](KXObjectBase* o) { return text(read_x(object_value(o))); };
    auto by_name = [&](KXObjectBase* o) {
        RValue out = RValue_MakeUndefined();
        JS_Get(o, &out, "x");
        return text(out);
    };
    struct Case {
        const char* change;
        std::function<void(KXObjectBase*)> apply;
        const char* read;
    };
    const Case cases[] = {
        {"unchanged", [](KXObjectBase*) {}, "held"},
        {"another object written by name",
         [](KXObjectBase* o) {
             RValue other = object_value(new_object());
             JS_Put(o, &other, "x", false);
         },
         "object"},
        {"a getter defined in its place",
         [](KXObjectBase* o) {
             o->AddObject("x",
                          JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) { *out = RValue_MakeReal(21); },
                                             nullptr),
                          FLAG_CONFIGURABLE);
         },
         "21"},
        {"an array's length pair moved in",
         [](KXObjectBase* o) {
             RValue array = RValue_MakeUndefined();
             KXObjectBase* made = JS_ArrayCreate(&array, 0);
             o->AddObject("x", made->lengthCell->pObj, FLAG_CONFIGURABLE);
         },
         "0"},
        {"a number of 32 bits",
         [](KXObjectBase* o) {
             RValue narrow = RValue_MakeUndefined();
             narrow.v32 = -3;
             narrow.kind = VALUE_INT32;
             narrow.flags = ATTRIBUTE_MASK;
             *o->FindMember(Variable_FindSlot(o, "x")) = narrow;
         },
         "i-3"},
    };
    for (const Case& c : cases) {
        KXObjectBase* o = new_object();
        o->AddObject("x", held, ATTRIBUTE_MASK);
        GlobalObject_Get()->AddObject("o", o, ATTRIBUTE_MASK);
        ASSERT_EQ(read(o), "held") << c.change;
        c.apply(o);
        EXPECT_EQ(read(o), c.read) << c.change;
        if (std::string(c.change) != "an array's length pair moved in") {
            EXPECT_EQ(read(o), by_name(o)) << c.change;
        }
        EXPECT_EQ(all_errors(), "") << c.change;
        lang_errors().clear();
    }

    // The copy pushed is the member's value but the owner tag.
    KXObjectBase* tagged = new_object();
    tagged->AddObject("x", held, ATTRIBUTE_MASK);
    RValue* cell = tagged->FindMember(x);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(read(tagged), "held");
    cell->flags |= FLAG_OWNER_TAG_MASK;
    RValue out = read_x(object_value(tagged));
    EXPECT_EQ(out.Kind(), VALUE_OBJECT);
    EXPECT_EQ(out.flags & FLAG_OWNER_TAG_MASK, 0u);
    EXPECT_EQ(out.flags & ATTRIBUTE_MASK, uint32_t(ATTRIBUTE_MASK));
    RValue_Free(&out);
    cell->flags &= ~uint32_t(FLAG_OWNER_TAG_MASK);

    // An array's length: the pair it was made with answers the store's
    // length at each read, a getter put in its cell answers itself.
    const auto read_length = member_reader(Variable_AddSlot(nullptr, "length"));
    RValue array_value = RValue_MakeUndefined();
    KXObjectBase* array = JS_ArrayCreate(&array_value, 2);
    GlobalObject_Get()->AddObject("o", array, ATTRIBUTE_MASK);
    auto array_length = [&] { return text(read_length(array_value)); };
    const RValue element = RValue_MakeReal(1);
    JS_ArrayStoreElement(JS_ArrayElementStore(array), 2, &element);
    EXPECT_EQ(array_length(), "3");
    EXPECT_EQ(array_length(), "3");
    JS_ArrayCutLast(JS_ArrayElementStore(array));
    EXPECT_EQ(array_length(), "2");
    array->AddObject("length",
                     JS_NewAccessorPair([](RValue* result, CInstance*, CInstance*, int, RValue*) { *result = RValue_MakeReal(21); },
                                        nullptr),
                     FLAG_CONFIGURABLE);
    EXPECT_EQ(array_length(), "21");
    EXPECT_EQ(all_errors(), "");
}
