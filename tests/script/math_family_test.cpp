// The "Math.." family through the registry, as compiled code calls it: the
// registration table, kind names and tests, conversions, and the argument
// handling and error texts of the math, string, geometry and array built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/maths/math_epsilon.h"
#include "core/values/number_convert.h"
#include "core/maths/random.h"
#include "core/values/rvalue.h"
#include "core/values/value_text.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/builtins_math.h"
#include "../support/error_sink.h"

namespace {

// Runs built-ins by name and compares their results and error texts. The fixture turns a name into
// an id with Builtin_Find, runs it with Code_CallBuiltin and leaves the answer in result_, one
// slot shared by all calls of a test. The sink installed by reset() appends error texts to the
// static list returned here, so a test clears the list before it expects an exact set of texts. V
// holds the arguments and releases them, and array_of builds array arguments. State is reset
// before the built-ins are registered and again after each test.
std::vector<std::string>& errors()
{
    static std::vector<std::string> list;
    return list;
}

class MathFamily : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before registration: entries left in the registry would upset the total and
        // the name-to-id check in RegistrationTable.
        reset();
        Math_RegisterBuiltins();
    }
    void TearDown() override
    {
        // result_ is a bare RValue, not a V, so a string or array left in it by the last call has
        // to be released here.
        RValue_Free(&result_);
        reset();
    }
    // Runs on both sides of a test, so neither an earlier test's seed, epsilon, method hook or
    // error texts nor this one's reach the next.
    static void reset()
    {
        Builtin_FreeAll();
        Fetch_Reset();
        Random_Reset();
        Math_ResetEpsilon();
        ValueText_Reset();
        ArrayIndexError_Reset();
        RValue_SetIsMethodHook(nullptr);
        Error_Reset();
        errors().clear();
        // The lambda captures nothing and reaches the list through errors(). The sink and the
        // dialog setting come after Error_Reset so that the reset cannot undo them.
        error_sink::Install([](const char* text, bool) { errors().emplace_back(text); });
        Error_Settings().dialogEnabled = false;
    }

    // Calls a built-in by name with the given values; answers the result.
    RValue& call(const char* name, std::vector<RValue*> args = {})
    {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        // The count passed is the size of the list, not the registered one, so a test can hand
        // over too few arguments on purpose.
        Code_CallBuiltin(nullptr, nullptr, &result_, static_cast<int>(args.size()), id, args.data());
        return result_;
    }
    // Checks the kind before the number is used, so a built-in that answers a Bool or Undefined
    // fails here. Such built-ins are tested through call() instead.
    double real(const char* name, std::vector<RValue*> args = {})
    {
        const RValue& r = call(name, std::move(args));
        EXPECT_EQ(r.Kind(), VALUE_REAL) << name;
        return r.val;
    }
    // Copies the characters into a std::string, so the answer stays valid after the next call
    // overwrites result_. A null text reads as empty.
    std::string text(const char* name, std::vector<RValue*> args = {})
    {
        const RValue& r = call(name, std::move(args));
        EXPECT_EQ(r.Kind(), VALUE_STRING) << name;
        const char* t = RValue_GetStringText(&r);
        return t != nullptr ? t : "";
    }

    // The reference from call() is this slot, so a later call changes what it shows. Tests also
    // read it directly to check a second property of the same answer, such as val after Kind().
    RValue result_ = RValue_MakeUndefined();
};

// A value that releases what it holds.
struct V {
    RValue v = RValue_MakeUndefined();
    V() = default;
    // Zero has to be written V(0.0): a literal 0 converts equally well to a double and to a null
    // const char*, and the call would be ambiguous.
    V(double d) { v = RValue_MakeReal(d); }
    V(const char* s) { RValue_SetString(&v, s); }
    // Sets the kind alone and leaves the payload as RValue_MakeUndefined made it. A test that
    // depends on the payload fills it in afterwards, as with v32, pObj or pArray.
    static V Kind(RValueKind kind)
    {
        V x;
        x.v.kind = kind;
        return x;
    }
    ~V() { RValue_Free(&v); }
    // The member initializer has already made v Undefined when the body runs, so CopyFrom starts
    // from a valid value. Copying an array this way shares its record.
    V(const V& other) { v.CopyFrom(other.v); }
    V& operator=(const V&) = delete;
    RValue* p() { return &v; }
};

// Stores the numbers at flat indices 0, 1, 2 and so on. The first store turns the Undefined value
// into an array, so an empty list would give back Undefined.
V array_of(std::initializer_list<double> reals)
{
    V a;
    int32_t i = 0;
    for (double d : reals) {
        RValue r = RValue_MakeReal(d);
        RValue_ArraySet(&a.v, &r, i++);
    }
    return a;
}

// Checks a sample of entries in full, then the whole table for duplicates and its size. A count of
// -1 stands on names that take a varying number of arguments: choose is called with three and with
// none further down.
TEST_F(MathFamily, RegistrationTable)
{
    const struct {
        const char* name;
        int argCount, flag;
    } cases[] = {
        {"is_real", 1, 0},          {"typeof", 1, 0},           {"ptr", 1, 0},
        {"random", 1, 0},           {"random_get_seed", 0, 0},  {"randomise", 0, 0},
        {"round", 1, 0},            {"darctan2", 2, 0},         {"mean", -1, 0},
        {"min3", 3, 0},             {"choose", -1, 0},          {"clamp", 3, 1},
        {"lerp", 3, 1},             {"math_get_epsilon", 0, 0}, {"angle_difference", 1, 0},
        {"string_format", 3, 0},    {"string_insert", 3, 0},    {"string_hash_to_newline", 1, 0},
        {"point_distance_3d", 6, 0}, {"dot_product_3d_normalized", 6, 0},
        {"array_get_2D", 2, 0},     {"array_set_2D_post", 3, 0}, {"array_create", -1, 0},
        {"array_copy", 5, 0},
    };
    for (const auto& c : cases) {
        int id = -1;
        ASSERT_TRUE(Builtin_Find(c.name, &id)) << c.name;
        int argCount = 0, flag = 0;
        ASSERT_TRUE(Builtin_Get(id, nullptr, nullptr, &argCount, &flag));
        EXPECT_EQ(argCount, c.argCount) << c.name;
        EXPECT_EQ(flag, c.flag) << c.name;
    }
    // Every name once.
    for (int i = 0; i < Builtin_Count(); ++i) {
        const char* name = nullptr;
        Builtin_Get(i, &name, nullptr, nullptr, nullptr);
        int id = -1;
        // Find answers one id for a name, so if two entries shared a name, at least one of them
        // would not get its own index back.
        Builtin_Find(name, &id);
        EXPECT_EQ(id, i) << name << " registered twice";
    }
    // The terms add up to 117. Adding or removing a built-in means changing one of them.
    EXPECT_EQ(Builtin_Count(), 17 + 51 + 24 + 11 + 14);
}

// Runs all the is_* tests on each value, so a test that answers 1 for a foreign kind fails as
// surely as one that misses its own. Kinds with a null test must get 0 from all of them.
TEST_F(MathFamily, TypeofAndKindTests)
{
    static int stand_in;  // an object pointer the hook only compares
    V object = V::Kind(VALUE_OBJECT);
    object.v.pObj = reinterpret_cast<KXObjectBase*>(&stand_in);
    V arr = array_of({1});
    const struct {
        V value;
        const char* name;
        const char* test;  // the one is_* that answers 1, or null
    } cases[] = {
        {V(1.5), "number", "is_real"},
        {V("s"), "string", "is_string"},
        {arr, "array", "is_array"},
        {V::Kind(VALUE_PTR), "ptr", "is_ptr"},
        {V::Kind(VALUE_VEC3), "vec3", "is_vec3"},
        {V::Kind(VALUE_UNDEFINED), "undefined", "is_undefined"},
        {object, "object", nullptr},
        {V::Kind(VALUE_INT32), "int32", "is_int32"},
        {V::Kind(VALUE_VEC4), "vec4", "is_vec4"},
        {V::Kind(VALUE_VEC44), "vec44", "is_matrix"},
        {V::Kind(VALUE_INT64), "int64", "is_int64"},
        {V::Kind(VALUE_ACCESSOR), "accessor", nullptr},
        {V::Kind(VALUE_NULL), "null", nullptr},
        {V::Kind(VALUE_BOOL), "bool", "is_bool"},
        {V::Kind(VALUE_ITERATOR), "iterator", nullptr},
        {V::Kind(VALUE_UNSET), "unknown", nullptr},
    };
    const char* tests[] = {"is_real", "is_string", "is_array", "is_ptr", "is_vec3", "is_undefined",
                           "is_int32", "is_vec4", "is_matrix", "is_int64", "is_bool"};
    for (const auto& c : cases) {
        // The table is const and p() needs a mutable value, so each case works on its own copy.
        V value(c.value);
        EXPECT_EQ(text("typeof", {value.p()}), c.name);
        for (const char* t : tests) {
            const bool want = c.test != nullptr && std::string(c.test) == t;
            EXPECT_EQ(real(t, {value.p()}), want ? 1.0 : 0.0) << t << " of " << c.name;
        }
    }
    // stand_in is static, so this lambda can name it without a capture. The loop above saw the
    // same object as "object" with no hook set; once the hook answers true, typeof turns to
    // "method".
    RValue_SetIsMethodHook([](const KXObjectBase* o) { return o == reinterpret_cast<KXObjectBase*>(&stand_in); });
    EXPECT_EQ(text("typeof", {object.p()}), "method");
}

TEST_F(MathFamily, Conversions)
{
    V partial("3.5abc"), undef = V::Kind(VALUE_UNDEFINED), two = array_of({2});
    // Text converts by its leading number and ignores the rest, Undefined gives 0, and an array
    // gives its element 0. None of these reports an error, as the last check of the test confirms.
    EXPECT_EQ(real("real", {partial.p()}), 3.5);
    EXPECT_EQ(real("real", {undef.p()}), 0);
    EXPECT_EQ(real("real", {two.p()}), 2);
    V empty;
    RValue r = RValue_MakeReal(0);
    // A row spans 32000 flat indices, so this is row 1, column 0, and row 0 stays without
    // elements.
    RValue_ArraySet(&empty.v, &r, 32000);  // rows but no element 0
    EXPECT_EQ(real("real", {empty.p()}), 0);
    EXPECT_NE(RValue_AsArrayElement(&empty.v, 0), nullptr) << "the array gains element 0";

    V half(0.5), more(0.51), one("1");
    // The limit lies at one half and is exclusive: 0.5 is false and 0.51 is true. The Bool answer
    // keeps its truth value in val as 0.0 or 1.0.
    EXPECT_EQ(call("bool", {half.p()}).Kind(), VALUE_BOOL);
    EXPECT_EQ(result_.val, 0.0);
    EXPECT_EQ(call("bool", {more.p()}).val, 1.0);
    EXPECT_EQ(call("bool", {one.p()}).val, 1.0);

    V five(5), quarter(5.25), third(1.0 / 3), yes = V::Kind(VALUE_BOOL);
    yes.v.val = 1;
    // A whole number prints without decimals, while a third is cut to two places.
    EXPECT_EQ(text("string", {five.p()}), "5");
    EXPECT_EQ(text("string", {quarter.p()}), "5.25");
    EXPECT_EQ(text("string", {third.p()}), "0.33");
    EXPECT_EQ(text("string", {yes.p()}), "1");
    EXPECT_EQ(text("string", {undef.p()}), "undefined");
    EXPECT_EQ(text("string", {two.p()}), "{ { 2 },  }");

    V neg(-2.7), ff("ff");
    // The fraction is dropped toward zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(call("int64", {neg.p()}).Kind(), VALUE_INT64);
    EXPECT_EQ(result_.v64, -2);
    // Text is read as hexadecimal here, so "ff" is 15 * 16 + 15 = 255.
    EXPECT_EQ(call("ptr", {ff.p()}).Kind(), VALUE_PTR);
    EXPECT_EQ(reinterpret_cast<intptr_t>(result_.ptr), 255);
    EXPECT_EQ(result_.flags, 0u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(MathFamily, RandomThroughTheRegistry)
{
    V minus_one(-1), zero(0.0), one(1), lo(1), hi(3);
    // The seed reads back as unsigned 32 bits, so -1 becomes 2^32 - 1 = 4294967295.
    EXPECT_EQ(real("random_set_seed", {minus_one.p()}), 0);
    EXPECT_EQ(real("random_get_seed"), 4294967295.0);
    const double a = real("random", {one.p()});
    const double b = real("irandom_range", {lo.p(), hi.p()});
    // Setting the same seed restarts the sequence. The two draws must be repeated in the same
    // order to match a and b.
    real("random_set_seed", {minus_one.p()});
    EXPECT_EQ(real("random", {one.p()}), a);
    EXPECT_EQ(real("irandom_range", {lo.p(), hi.p()}), b);

    real("random_set_seed", {zero.p()});
    // Pins the first draw after seed 0. The raw 32-bit number is divided by 2^32, giving about
    // 0.8037 and keeping the result below 1.
    EXPECT_EQ(real("random", {one.p()}), 3451936207.0 / 4294967296.0);
    EXPECT_EQ(real("random_use_old_version", {one.p()}), 0);

    // The new seed differs from run to run, so it is compared with what the generator now holds,
    // cast to unsigned because the answer is unsigned.
    const double seed = real("randomize");
    EXPECT_EQ(seed, static_cast<double>(static_cast<uint32_t>(Random_GetSeed())));

    V x("x"), y("y");
    real("random_set_seed", {zero.p()});
    // "y" stands at index 1 alone, so this text fixes which index seed 0 picks.
    EXPECT_EQ(text("choose", {x.p(), y.p(), x.p()}), "y");
    EXPECT_EQ(real("choose"), 0);
    // An upper limit of 0 leaves 0 as the one possible draw.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(real("irandom", {zero.p()}), 0);
}

TEST_F(MathFamily, MathThroughTheRegistry)
{
    V half(2.5), nan_text("abc"), ten("10"), five(5), three(3), two("2"), lo(0.0), hi(3), neg(-1);
    // Halves round to the even neighbour, so 2.5 gives 2 and not 3.
    EXPECT_EQ(real("round", {half.p()}), 2);
    EXPECT_EQ(real("sign", {nan_text.p()}), 0);
    EXPECT_EQ(real("floor", {half.p()}), 2);
    EXPECT_EQ(real("ceil", {half.p()}), 3);
    EXPECT_EQ(real("sqr", {half.p()}), 6.25);
    EXPECT_EQ(real("power", {five.p(), three.p()}), 125);
    EXPECT_EQ(real("clamp", {five.p(), lo.p(), hi.p()}), 3);
    // The amount is not limited to 1: 0 + (10 - 0) * 2.5 = 25.
    EXPECT_EQ(real("lerp", {lo.p(), ten.p(), half.p()}), 25);
    EXPECT_EQ(real("median", {five.p(), three.p(), ten.p()}), 5);
    EXPECT_EQ(real("min", {ten.p(), five.p()}), 5);
    // The winning argument comes back with its own kind, so the text "2" stays a text. The
    // comparison is numeric: in the next line "10" beats 3 and "2", although it sorts before "2"
    // as text.
    EXPECT_EQ(text("min", {three.p(), two.p()}), "2");
    EXPECT_EQ(text("max3", {three.p(), two.p(), ten.p()}), "10");

    EXPECT_EQ(call("math_set_epsilon", {half.p()}).Kind(), VALUE_UNDEFINED);
    V small(0.001);
    call("math_set_epsilon", {small.p()});
    EXPECT_EQ(real("math_get_epsilon"), 0.001);

    V a(10), b(350);
    // 10 - 350 = -340, which wraps by 360 to 20. The second argument is read although the
    // registered count is 1.
    EXPECT_EQ(real("angle_difference", {a.p(), b.p()}), 20);
    EXPECT_EQ(real("angle_difference", {a.p()}), 10);  // a missing second reads as 0

    EXPECT_EQ(real("sqrt", {neg.p()}), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"Cannot apply sqrt to negative number."});
    // The list must be empty again, since the last comparison expects the sin text alone.
    errors().clear();
    V undef = V::Kind(VALUE_UNDEFINED);
    // Declared before the call that raises the error, so the sink already knows the text when it
    // arrives.
    error_sink::ExpectFatal expect("sin argument 1 incorrect type (undefined) expecting a Number (KXGF)");
    EXPECT_EQ(real("sin", {undef.p()}), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"sin argument 1 incorrect type (undefined) expecting a Number (KXGF)"});
}

TEST_F(MathFamily, GeometryThroughTheRegistry)
{
    V zero(0.0), one(1), ten(10), sixty(60), three(3), four(4);
    // y grows downward while angles run counterclockwise, so one step right and one down is 315
    // degrees, not 45.
    EXPECT_EQ(real("point_direction", {zero.p(), zero.p(), one.p(), one.p()}), 315);
    EXPECT_EQ(real("point_distance", {zero.p(), zero.p(), three.p(), four.p()}), 5);
    // 10 * cos(60) is 5 in exact arithmetic. The expected value is the nearest single-precision
    // number below 5, so it pins a calculation that passes through float.
    EXPECT_EQ(real("lengthdir_x", {ten.p(), sixty.p()}), 4.9999995231628418);
    EXPECT_EQ(real("dot_product", {one.p(), three.p(), four.p(), ten.p()}), 34);
    // Two zero vectors give 0 / 0. NaN never equals itself, hence isnan in place of a comparison,
    // and no error is reported for it.
    EXPECT_TRUE(std::isnan(real("dot_product_normalized", {zero.p(), zero.p(), zero.p(), zero.p()})));
    EXPECT_TRUE(errors().empty());
}

// Arguments read together when all are finite Reals, else one by one: a
// non-finite Real reads as 0 wherever it stands, another number kind as its
// value, either way.
TEST_F(MathFamily, GeometryArgumentsOfEveryKindReadAsOneByOne)
{
    V zero(0.0), three(3), four(4), ten(10), inf(INFINITY), nan(NAN), minus_inf(-INFINITY);
    V three32 = V::Kind(VALUE_INT32);
    three32.v.v32 = 3;
    struct Case {
        const char* name;
        std::vector<V*> args;
        double expected;
    };
    // With non-finite values read as 0, the first row measures (0, 0) to (3, 4) = 5 and the third
    // (0, 0) to (3, 0) = 3. The dot products are 0 * 4 + 3 * 10 = 30 and 3 * 4 + 3 * 0 = 12.
    const Case cases[] = {
        {"point_distance", {&inf, &zero, &three, &four}, 5},
        {"point_distance", {&zero, &nan, &three, &four}, 5},
        {"point_distance", {&zero, &zero, &three, &minus_inf}, 3},
        {"point_distance", {&zero, &zero, &three32, &four}, 5},
        {"dot_product", {&inf, &three, &four, &ten}, 30},
        {"dot_product", {&three32, &three, &four, &nan}, 12},
    };
    for (const Case& c : cases) {
        std::vector<RValue*> args;
        for (V* v : c.args) args.push_back(v->p());
        EXPECT_EQ(real(c.name, args), c.expected) << c.name;
    }
    EXPECT_TRUE(errors().empty());
}

// Case mapping of plain ASCII texts (short and long) and of texts with a
// character past ASCII after letters already mapped (one outside the basic
// plane keeps its case in any locale).
TEST_F(MathFamily, CaseMappingOfAsciiAndOtherTexts)
{
    const std::string long_text(70, 'q');
    struct Case {
        std::string text, upper, lower;
    };
    // The four bytes past ASCII must come back unchanged, with the letters before them still
    // mapped. Such a character therefore has to be tried after letters, both in a short text and
    // after 64 of them.
    const Case cases[] = {
        {"", "", ""},
        {"Sword 42!", "SWORD 42!", "sword 42!"},
        {long_text + "Z", std::string(70, 'Q') + "Z", long_text + "z"},
        {"aBc\xF0\x9F\x98\x80", "ABC\xF0\x9F\x98\x80", "abc\xF0\x9F\x98\x80"},
        // Lengths round the short texts' buffer, and a character past ASCII
        // just after it.
        {std::string(63, 'b'), std::string(63, 'B'), std::string(63, 'b')},
        {std::string(64, 'B'), std::string(64, 'B'), std::string(64, 'b')},
        {std::string(64, 'b') + "\xF0\x9F\x98\x80", std::string(64, 'B') + "\xF0\x9F\x98\x80", std::string(64, 'b') + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        V in(c.text.c_str());
        EXPECT_EQ(text("string_upper", {in.p()}), c.upper) << c.text;
        EXPECT_EQ(text("string_lower", {in.p()}), c.lower) << c.text;
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(MathFamily, StringsThroughTheRegistry)
{
    V aa("aa"), aaaa("aaaa"), one(1), digits(312), pi(3.14159), three(3), two(2), hello("hello");
    // Matches may overlap: "aa" starts at the first, second and third letter of "aaaa".
    EXPECT_EQ(real("string_count", {aa.p(), aaaa.p()}), 3);
    EXPECT_EQ(real("string_pos", {one.p(), digits.p()}), 2);  // numbers read as their text
    // The text is padded to 3 + 2 = 5 characters with the point counted in, which leaves one space
    // before 3.14.
    EXPECT_EQ(text("string_format", {pi.p(), three.p(), two.p()}), " 3.14");
    call("string_format", {hello.p(), three.p(), two.p()});
    // Compares the string pointers, so an equal but newly made copy would fail.
    EXPECT_EQ(result_.pString, hello.v.pString) << "a string comes back unchanged";
    // Positions count from 1: three characters from position 2 give "ell", and deleting two from
    // there leaves "hlo".
    EXPECT_EQ(text("string_copy", {hello.p(), two.p(), three.p()}), "ell");
    EXPECT_EQ(text("string_delete", {hello.p(), two.p(), two.p()}), "hlo");
    EXPECT_EQ(text("string_upper", {hello.p()}), "HELLO");

    V hash("a#b"), number(5);
    EXPECT_EQ(text("string_hash_to_newline", {hash.p()}), "a\r\nb");
    EXPECT_EQ(text("string_hash_to_newline", {number.p()}), "5");
    EXPECT_TRUE(errors().empty());

    V undef = V::Kind(VALUE_UNDEFINED);
    {
        // Each expected error has its own block, so the first expectation ends before the second
        // begins. After the error the built-in still answers its usual kind, a Real 0 here and an
        // empty string below.
        error_sink::ExpectFatal expect("string_length argument 1 incorrect type (undefined) expecting a String (KXGS)");
        EXPECT_EQ(real("string_length", {undef.p()}), 0);
    }
    {
        error_sink::ExpectFatal expect("string_upper argument 1 incorrect type (undefined) expecting a String (KXGS)");
        EXPECT_EQ(text("string_upper", {undef.p()}), "");
    }
    // ASSERT rather than EXPECT, because the next line indexes the list.
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[0], "string_length argument 1 incorrect type (undefined) expecting a String (KXGS)");
}

TEST_F(MathFamily, ArrayArgumentErrors)
{
    V arr = array_of({1, 2}), real_value(1), idx(0.0), val(5);
    V bare = V::Kind(VALUE_ARRAY);
    // An array kind without a record, which the setters have to refuse before they touch elements.
    bare.v.pArray = nullptr;
    const struct {
        const char* name;
        std::vector<RValue*> args;
        const char* error;
    } cases[] = {
        {"array_set", {real_value.p(), idx.p(), val.p()}, "array_set :: argument 0 is not an array"},
        {"array_set", {arr.p(), idx.p()}, "array_set :: takes 3 arguments"},
        {"array_set", {}, "array_set :: takes 3 arguments"},
        {"array_set_pre", {bare.p(), idx.p(), val.p()}, "array_set :: takes 3 arguments"},
        {"array_set_2D", {real_value.p(), idx.p(), idx.p(), val.p()}, "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D_post", {arr.p(), idx.p(), val.p()}, "array_set_2d :: takes 4 arguments"},
        {"array_equals", {arr.p()}, "array_equals :: takes 2 arguments"},
        {"array_equals", {real_value.p(), arr.p()}, "array_equals :: argument 0 is not an array"},
        {"array_equals", {arr.p(), real_value.p()}, "array_equals :: argument 1 is not an array"},
        {"array_copy", {arr.p(), idx.p(), arr.p(), idx.p()}, "array_copy :: takes 5 arguments"},
        {"array_copy", {real_value.p(), idx.p(), arr.p(), idx.p(), val.p()}, "array_copy :: argument 0 is not an array"},
        {"array_copy", {arr.p(), idx.p(), real_value.p(), idx.p(), val.p()}, "array_copy :: argument 2 is not an array"},
        {"array_set_post", {real_value.p(), idx.p(), val.p()}, "trying to index a variable which is not an array"},
    };
    // Texts are compared exactly, including the routine they name: array_set_pre reports as
    // array_set, and array_set_2D_post as array_set_2d. Clearing first shows that each call
    // reports one error and no more.
    for (const auto& c : cases) {
        errors().clear();
        error_sink::ExpectFatal expect(c.error);
        call(c.name, c.args);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << c.name;
    }
    EXPECT_EQ(real("array_length_1d", {arr.p()}), 2) << "nothing was stored";
}

TEST_F(MathFamily, ArrayWritesAndReads)
{
    V variable = array_of({1, 2, 3});
    V argument(variable);  // shares the record, as an argument does
    V one(1), five(5), seven(7), zero(0.0), three(3), s("s");
    real("array_length_1d", {argument.p()});
    call("array_set", {argument.p(), one.p(), seven.p()});
    EXPECT_EQ(result_.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_AsArrayElement(&variable.v, 1)->val, 7) << "the variable sees the write";

    // The pre form answers the value just stored, the post form the one it replaced. So element 5
    // goes from 3 to 1 while both calls answer 3.
    EXPECT_EQ(real("array_set_pre", {argument.p(), five.p(), three.p()}), 3);
    EXPECT_EQ(real("array_set_post", {argument.p(), five.p(), one.p()}), 3);
    EXPECT_EQ(real("array_set_post", {argument.p(), seven.p(), one.p()}), 0) << "a new element reads as 0";
    // Writing index 7 stretches the array to 7 + 1 = 8 elements.
    EXPECT_EQ(real("array_length_1d", {variable.p()}), 8);
    EXPECT_EQ(real("array_get", {variable.p(), five.p()}), 1);
    EXPECT_EQ(call("array_get", {zero.p(), zero.p()}).Kind(), VALUE_UNDEFINED);

    call("array_set_2D", {argument.p(), one.p(), zero.p(), s.p()});
    EXPECT_EQ(real("array_height_2d", {variable.p()}), 2);
    EXPECT_EQ(text("array_get_2D", {variable.p(), one.p(), zero.p()}), "s");
    // Row 1 holds one element, so column 1 lies past its end and reads as Real 0 without an error.
    // A missing argument, in the next line, gives Undefined instead.
    EXPECT_EQ(real("array_get_2D", {variable.p(), one.p(), one.p()}), 0);
    EXPECT_EQ(call("array_get_2D", {variable.p(), one.p()}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(real("array_length_2d", {variable.p(), one.p()}), 1);
    EXPECT_EQ(text("array_set_2D_post", {argument.p(), one.p(), zero.p(), five.p()}), "s");
    EXPECT_TRUE(errors().empty());

    V created, copy_src = array_of({4, 5, 6});
    // Storing with ARRAY_INDEX_NO_INDEX sets the whole value instead of one element. The new array
    // has to be taken over at once, since the next call overwrites result_.
    RValue_ArraySet(&created.v, &call("array_create", {three.p(), s.p()}), ARRAY_INDEX_NO_INDEX);
    EXPECT_EQ(real("array_length_1d", {created.p()}), 3);
    // Three elements copied to index 1 reach index 3, so the destination grows from three elements
    // to four: "s", 4, 5, 6.
    call("array_copy", {created.p(), one.p(), copy_src.p(), zero.p(), three.p()});
    EXPECT_EQ(text("array_get", {created.p(), zero.p()}), "s");
    EXPECT_EQ(real("array_get", {created.p(), three.p()}), 6);
    EXPECT_EQ(call("array_equals", {copy_src.p(), copy_src.p()}).Kind(), VALUE_BOOL);
    EXPECT_EQ(result_.val, 1.0);
    V empty;
    RValue_ArraySet(&empty.v, &call("array_create", {zero.p()}), ARRAY_INDEX_NO_INDEX);
    EXPECT_EQ(empty.v.Kind(), VALUE_ARRAY);
    EXPECT_EQ(real("array_length_1d", {empty.p()}), 0);
    EXPECT_TRUE(errors().empty());
}

// A length past the bound is clamped to the source first: only the steps
// that can copy an element are bounded.
TEST_F(MathFamily, ArrayCopyClampsTheLengthToTheSourceBeforeBoundingIt)
{
    V ten = array_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    V zero(0.0), two(2), huge(20000000);
    struct Copy {
        const char* what;
        double dest_index, source_index, length;
        double length_after;  // of a destination that held one element
    };
    // Starting at source index 2 leaves 10 - 2 = 8 elements. In the last case the range ends at
    // index -2, short of the source's first element, so nothing is copied and the destination
    // keeps its single element.
    const Copy cases[] = {
        {"a length far past a 10-element source", 0, 0, 20000000, 10},
        {"the largest length", 0, 0, 2147483647, 10},
        {"from the middle", 0, 2, 20000000, 8},
        {"from far before the source", 0, -2147483648.0, 2147483647, 1},
    };
    for (const Copy& c : cases) {
        V dest = array_of({-1});
        V at(c.dest_index), from(c.source_index), length(c.length);
        errors().clear();
        call("array_copy", {dest.p(), at.p(), ten.p(), from.p(), length.p()});
        EXPECT_TRUE(errors().empty()) << c.what << ": " << (errors().empty() ? "" : errors()[0]);
        EXPECT_EQ(real("array_length_1d", {dest.p()}), c.length_after) << c.what;
        // Elements of the source equal their index, so reading 2 at index 2 shows that the copy
        // kept its alignment. The check is limited to the cases that copy all ten.
        if (c.length_after == 10) {
            EXPECT_EQ(real("array_get", {dest.p(), two.p()}), 2) << c.what;
        }
    }

    // A source whose last element lies 19,200,000 steps in: the bound holds.
    V wide = array_of({1});
    V row(600), one(1);
    // Row 600 begins at flat index 600 * 32000 = 19,200,000. Clamping to this source therefore
    // still leaves an enormous length, unlike the first case above, where the same request shrank
    // to 10.
    call("array_set_2D", {wide.p(), row.p(), zero.p(), one.p()});
    V dest = array_of({7});
    errors().clear();
    call("array_copy", {dest.p(), zero.p(), wide.p(), zero.p(), huge.p()});
    EXPECT_EQ(errors(), std::vector<std::string>{"array_copy :: Illegal length"});
    EXPECT_EQ(real("array_get", {dest.p(), zero.p()}), 7) << "nothing was copied";
}

}  // namespace
