/*
 * Computes the script Math functions and the Number conversions, and builds both objects on the
 * global object. The Math routines that take arguments convert them through math_argument and
 * write a result only if that succeeds; after a throw the result is left as it was. The Number
 * methods read the receiver's "[[PrimitiveValue]]" through primitive_number, then pass the number
 * to JS_ToString, a printf format or the radix digit routines. JS_InitMath and JS_InitNumber take
 * the Object prototype from JS_Prototypes(), so it must be set before either runs.
 */
#include "lang/library/math_number.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/maths/random.h"
#include "core/values/fetch.h"
#include "core/values/number_convert.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exceptions.h"
#include "lang/library/library_support.h"
#include "lang/objects/number_text.h"
#include "lang/objects/global_object.h"
#include "lang/objects/property_define.h"
#include "lang/objects/standard_object.h"
#include "lang/objects/wrapper_objects.h"

namespace {

// Argument i through ToNumber and the real fetcher; false after a throw.
bool math_argument(const RValue* argument, double* number)
{
    RValue converted = RValue_MakeReal(0.0);
    if (JS_ToNumber(&converted, argument) != CONVERT_OK) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    // Marks the value as a plain real, so that KXGetReal reads the number in val whatever kind the
    // conversion left.
    converted.kind = VALUE_REAL;
    *number = KXGetReal(&converted, 0);
    return true;
}

// The function is a template argument, so each one-argument Math routine is its own instance. A
// missing argument gives NaN without any conversion, and arguments after the first are ignored.
template <double (*Apply)(double)>
void one_argument(RValue* result, int argc, RValue* args)
{
    if (argc < 1) {
        JS_SetResultReal(result, JS_NaN());
        return;
    }
    double x = 0.0;
    if (math_argument(&args[0], &x)) JS_SetResultReal(result, Apply(x));
}

// Wrappers with the one exact signature the template takes; the std functions behind them are
// overloaded for several types.
double apply_abs(double x) { return std::fabs(x); }
double apply_acos(double x) { return std::acos(x); }
double apply_asin(double x) { return std::asin(x); }
double apply_atan(double x) { return std::atan(x); }
double apply_ceil(double x) { return std::ceil(x); }
double apply_cos(double x) { return std::cos(x); }
double apply_exp(double x) { return std::exp(x); }
double apply_floor(double x) { return std::floor(x); }
double apply_log(double x) { return std::log(x); }
double apply_sin(double x) { return std::sin(x); }
double apply_sqrt(double x) { return std::sqrt(x); }
double apply_tan(double x) { return std::tan(x); }

void extreme(RValue* result, int argc, RValue* args, bool greatest)
{
    // Starts from the infinity at the losing end, so with no arguments the maximum is -Infinity
    // and the minimum Infinity. For 2, 7, 5 the maximum goes from -Infinity to 2, then 7, and
    // stays there.
    double current = greatest ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    for (int i = 0; i < argc; ++i) {
        double x = 0.0;
        if (!math_argument(&args[i], &x)) return;
        if (greatest ? x > current : x < current) current = x;
    }
    JS_SetResultReal(result, current);
}

// The exponent as a 32-bit integer when it is one.
bool integer_exponent(double exponent, int32_t* integer)
{
    *integer = Number_TruncInt32(exponent);
    // Comparing back shows whether truncation lost anything: 3.0 becomes 3 and matches, 2.5
    // becomes 2 and does not.
    return static_cast<double>(*integer) == exponent;
}

// The receiver's "[[PrimitiveValue]]" as a number; false when it has none.
bool primitive_number(CInstance* self, double* number)
{
    KXObjectBase* object = JS_SelfObject(self);
    RValue value = RValue_MakeUndefined();
    // VALUE_UNSET marks "nothing found": it is still there when the receiver is no object or the
    // lookup fills nothing in, and it differs from a property that holds undefined.
    value.kind = VALUE_UNSET;
    if (object != nullptr) JS_DefaultGetOwnProperty(object, &value, "[[PrimitiveValue]]");
    if (value.Kind() == VALUE_UNSET) return false;
    RValue converted = RValue_MakeReal(0.0);
    JS_ToNumber(&converted, &value);
    *number = converted.val;
    return true;
}

bool is_number_object(CInstance* self)
{
    // The class name decides, not the prototype chain; it can be null, so that is tested before
    // strcmp.
    KXObjectBase* object = JS_SelfObject(self);
    return object != nullptr && object->className != nullptr && std::strcmp(object->className, "Number") == 0;
}

// The receiver's number, the receiver first checked to be a Number object
// when numberObject; false after throwing TypeError.
bool receiver_number(CInstance* self, bool numberObject, double* v)
{
    // toFixed, toExponential and toPrecision pass false for numberObject and so accept an object
    // of another class that carries a "[[PrimitiveValue]]"; valueOf and toLocaleString pass true
    // and insist on the class.
    if ((!numberObject || is_number_object(self)) && primitive_number(self, v)) return true;
    JS_ThrowTypeError("NoMessage");
    return false;
}

void number_text(RValue* result, double number)
{
    // The text is made in a local first, so the result keeps its old value until the conversion is
    // done.
    RValue value = RValue_MakeReal(number);
    RValue text = RValue_MakeUndefined();
    JS_ToString(&text, &value);
    RValue_Free(result);
    *result = text;
}

// printf of one double with a digit count, sized for any length.
std::string formatted(const char* format, int digits, double number)
{
    // The first call only measures, and the second writes. The buffer has one byte more for the
    // terminator, which the resize cuts off: 1.5 under "%.*f" with 2 digits measures 4, takes 5
    // bytes and ends as "1.50". The format must take an int and then a double; a failed
    // measurement gives an empty string.
    const int length = std::snprintf(nullptr, 0, format, digits, number);
    if (length < 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, digits, number);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The digit-count argument; false after a RangeError.
bool digit_count(int argc, RValue* args, int fallback, bool undefinedFallsBack, int low, const char* message,
                 int* digits)
{
    // A missing argument takes the fallback; an explicit undefined does so only when
    // undefinedFallsBack is set, and otherwise goes through JS_ToInteger like other values.
    if (argc < 1 || (undefinedFallsBack && args[0].Kind() == VALUE_UNDEFINED)) {
        *digits = fallback;
        return true;
    }
    const double count = JS_ToInteger(&args[0]);
    // The range is checked while the count is still a double, so a huge one is refused before it
    // is narrowed to 32 bits. The lower end is the caller's: 1 for toPrecision, 0 for the other
    // two.
    if (count < low || count > 20) {
        JS_ThrowRangeError(message);
        return false;
    }
    *digits = Number_TruncInt32(count);
    return true;
}

}  // namespace

void JS_Math_abs(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_abs>(r, n, a); }
void JS_Math_acos(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_acos>(r, n, a); }
void JS_Math_asin(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_asin>(r, n, a); }
void JS_Math_atan(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_atan>(r, n, a); }
void JS_Math_ceil(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_ceil>(r, n, a); }
void JS_Math_cos(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_cos>(r, n, a); }
void JS_Math_exp(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_exp>(r, n, a); }
void JS_Math_floor(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_floor>(r, n, a); }
void JS_Math_log(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_log>(r, n, a); }
void JS_Math_sin(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_sin>(r, n, a); }
void JS_Math_sqrt(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_sqrt>(r, n, a); }
void JS_Math_tan(RValue* r, CInstance*, CInstance*, int n, RValue* a) { one_argument<apply_tan>(r, n, a); }

void JS_Math_atan2(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        JS_SetResultReal(result, JS_NaN());
        return;
    }
    double y = 0.0, x = 0.0;
    // The first argument is y and the second x. If y fails to convert, x is not converted at all.
    if (math_argument(&args[0], &y) && math_argument(&args[1], &x)) JS_SetResultReal(result, std::atan2(y, x));
}

void JS_Math_max(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { extreme(result, argc, args, true); }
void JS_Math_min(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { extreme(result, argc, args, false); }

void JS_Math_random(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // The cast below makes the division a floating-point one; dividing integers would drop the
    // fraction.
    RValue_Free(result);
    *result = RValue_MakeReal(CRandom_Next() / static_cast<double>(CRANDOM_MAX));
}

void JS_Math_round(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JS_SetResultReal(result, JS_NaN());
        return;
    }
    double x = 0.0;
    if (!math_argument(&args[0], &x)) return;
    // nearbyint follows the current rounding mode; in the default mode a half goes to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(x);
    // Casting a double outside the int32_t range is undefined in C++, so the range is tested
    // first. Values outside it, and NaN, which fails both comparisons, become INT32_MIN.
    const int32_t integer = rounded >= -2147483648.0 && rounded <= 2147483647.0 ? static_cast<int32_t>(rounded)
                                                                                : INT32_MIN;
    JS_SetResultReal(result, integer);
}

void JS_Math_pow(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        JS_SetResultReal(result, JS_NaN());
        return;
    }
    double exponent = 0.0, base = 0.0;
    // The exponent is converted before the base, so when neither converts it is the exponent's
    // error that is thrown.
    if (!math_argument(&args[1], &exponent) || !math_argument(&args[0], &base)) return;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    int32_t integer = 0;
    const bool isInteger = integer_exponent(exponent, &integer);
    // The low bit tells odd from even for negative exponents too, as -3 & 1 is 1. The isInteger
    // test is needed because 3.5 also truncates to 3.
    const bool odd = isInteger && (integer & 1) != 0;
    double answer;
    // The order of the cases matters: a zero exponent gives 1 whatever the base, even NaN, before
    // the zero bases are looked at. A base of -0 passes its sign on only for odd exponents: 3
    // gives -0, -3 gives -Infinity, 2 gives 0. A negative base with a fractional exponent, such as
    // -8 to the 0.5, is NaN.
    if (exponent == 0.0) answer = 1.0;
    else if (base == 0.0 && !std::signbit(base)) answer = exponent > 0 ? 0.0 : kInfinity;
    else if (base == 0.0) answer = exponent > 0 ? (odd ? -0.0 : 0.0) : (odd ? -kInfinity : kInfinity);
    else if (base < 0 && !isInteger) answer = JS_NaN();
    else answer = std::pow(base, exponent);
    JS_SetResultReal(result, answer);
}

void JS_Number_Call(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JS_SetResultReal(result, 0.0);
        return;
    }
    RValue converted = RValue_MakeReal(0.0);
    const int code = JS_ToNumber(&converted, &args[0]);
    // A pending code returns silently because an exception is already under way; a failed one has
    // thrown nothing yet, so the TypeError is raised here.
    if (code == CONVERT_PENDING) return;
    if (code == CONVERT_FAILED) {
        JS_ThrowTypeError("Could not convert to a number");
        return;
    }
    JS_SetResultReal(result, converted.val);
}

void JS_Number_toString(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!is_number_object(self)) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    int radix = 10;
    if (argc == 1 && args[0].Kind() != VALUE_UNDEFINED) {
        const double asked = JS_ToInteger(&args[0]);
        // Zero stands for a refused radix. The test is made on the double, so the cast only meets
        // values from 2 to 36.
        radix = asked >= 2 && asked <= 36 ? static_cast<int>(asked) : 0;
        if (radix == 0) {
            JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
            return;
        }
    }
    double v = 0.0;
    // Without a "[[PrimitiveValue]]" v keeps its 0.
    primitive_number(self, &v);
    // Infinity has no digits to convert, so it takes the ToString route in any radix.
    if (radix == 10 || std::isinf(v)) {
        number_text(result, v);
        return;
    }
    if (std::isnan(v)) {
        JS_SetResultText(result, "NaN");
        return;
    }
    // The sign is written apart and the digits come from the magnitude: -5.5 in radix 2 splits
    // into "-", 5 as "101" and 0.5 as "1", giving "-101.1".
    std::string text = v < 0 ? "-" : "";
    double integer = 0.0;
    const double fraction = std::modf(std::fabs(v), &integer);
    // Radix 2 needs the most room: the largest double has 1024 binary digits before the point.
    // Both parts use this buffer in turn, so the integer digits are appended before the fraction
    // overwrites them.
    char digits[1280];
    if (integer == 0.0) text += "0";
    else {
        JS_IntegerDigits(integer, radix, digits);
        text += digits;
    }
    if (fraction != 0.0) {
        JS_FractionDigits(fraction, radix, digits);
        text += ".";
        text += digits;
    }
    JS_SetResultText(result, text.c_str());
}

void JS_Number_toLocaleString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    double v = 0.0;
    if (!receiver_number(self, true, &v)) return;
    // Same text as toString in radix 10; no locale is consulted here.
    number_text(result, v);
}

void JS_Number_valueOf(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    double v = 0.0;
    if (!receiver_number(self, true, &v)) return;
    JS_SetResultReal(result, v);
}

void JS_Number_toFixed(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    int digits = 0;
    // The digit count is checked before the receiver, so a count out of range is a RangeError even
    // on an unsuitable receiver.
    if (!digit_count(argc, args, 0, false, 0, "Number.prototype.toFixed fraction digits should be >= 1 and <= 20",
                     &digits))
        return;
    double v = 0.0;
    if (!receiver_number(self, false, &v)) return;
    // NaN is answered by hand, as printf spells it differently. From 1e21 up the text is that of
    // ToString, without the fixed digits; below that, 3.14159 with 2 digits gives "3.14".
    if (std::isnan(v)) JS_SetResultText(result, "NaN");
    else if (v >= 1e21) number_text(result, v);
    else JS_SetResultText(result, formatted("%.*f", digits, v).c_str());
}

void JS_Number_toExponential(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    int digits = 5;
    // A missing or undefined count means five digits after the point.
    if (!digit_count(argc, args, 5, true, 0,
                     "Number.prototype.toExponential fraction digits should be >= 1 and <= 20", &digits))
        return;
    double v = 0.0;
    if (!receiver_number(self, false, &v)) return;
    if (std::isnan(v)) JS_SetResultText(result, "NaN");
    else JS_SetResultText(result, formatted("%.*e", digits, v).c_str());
}

void JS_Number_toPrecision(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    double v = 0.0;
    // Here the receiver is checked before the count, the reverse of toFixed and toExponential, so
    // an unsuitable receiver is reported first.
    if (!receiver_number(self, false, &v)) return;
    if (argc < 1 || args[0].Kind() == VALUE_UNDEFINED) {
        if (std::isnan(v)) JS_SetResultText(result, "NaN");
        else number_text(result, v);
        return;
    }
    int precision = 0;
    if (!digit_count(argc, args, 0, false, 1, "Number.prototype.toPrecision fraction digits should be > 1 and <= 20",
                     &precision))
        return;
    if (std::isnan(v)) {
        JS_SetResultText(result, "NaN");
        return;
    }
    // "%g" drops trailing zeros, and the next step puts them back for a text without a point: 5
    // with precision 3 prints as "5", one character, so it is printed again with 3 - 1 = 2
    // decimals as "5.00". 123 with precision 3 is already full and stays.
    std::string text = formatted("%.*g", precision, v);
    const int length = static_cast<int>(text.size());
    if (precision > length && text.find('.') == std::string::npos) text = formatted("%.*f", precision - length, v);
    JS_SetResultText(result, text.c_str());
}

void JS_InitMath()
{
    KXObjectBase* math = JS_NewPlainObject(JS_Prototypes().object, "Math");
    struct Constant {
        const char* name;
        double value;
    };
    static const Constant kConstants[] = {
        {"E", 2.718281828459045},     {"LN10", 2.302585092994046},  {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    // Attributes 0 leave out both FLAG_WRITABLE and FLAG_CONFIGURABLE; the functions below get the
    // same, unlike the Number methods, which take kMethodAttributes.
    for (const Constant& c : kConstants) math->AddReal(c.name, c.value, 0);
    struct Function {
        const char* name;
        BuiltinRoutine routine;
    };
    static const Function kFunctions[] = {
        {"abs", JS_Math_abs},     {"acos", JS_Math_acos},   {"asin", JS_Math_asin},     {"atan", JS_Math_atan},
        {"atan2", JS_Math_atan2}, {"ceil", JS_Math_ceil},   {"cos", JS_Math_cos},       {"exp", JS_Math_exp},
        {"floor", JS_Math_floor}, {"log", JS_Math_log},     {"max", JS_Math_max},       {"min", JS_Math_min},
        {"pow", JS_Math_pow},     {"random", JS_Math_random}, {"round", JS_Math_round}, {"sin", JS_Math_sin},
        {"sqrt", JS_Math_sqrt},   {"tan", JS_Math_tan},
    };
    for (const Function& f : kFunctions) JS_BindMethod(math, f.name, f.routine, 0, 0);
    // Added to the global object only once it is filled in; without a global object the name is
    // not published.
    if (KXObjectBase* global = GlobalObject_Get()) global->AddObject("Math", math, 0);
}

void JS_InitNumber()
{
    KXObjectBase* prototype = JS_NewPlainObject(JS_Prototypes().object, "Number");
    JS_Prototypes().number = prototype;
    // The prototype has the class "Number" and holds 0, so the Number methods accept it as a
    // receiver too.
    prototype->AddReal("[[PrimitiveValue]]", 0.0, 0);
    JS_BindMethod(prototype, "toString", JS_Number_toString, 0, kMethodAttributes);
    JS_BindMethod(prototype, "toLocaleString", JS_Number_toLocaleString, 0, kMethodAttributes);
    JS_BindMethod(prototype, "valueOf", JS_Number_valueOf, 0, kMethodAttributes);
    JS_BindMethod(prototype, "toFixed", JS_Number_toFixed, 1, kMethodAttributes);
    JS_BindMethod(prototype, "toExponential", JS_Number_toExponential, 1, kMethodAttributes);
    JS_BindMethod(prototype, "toPrecision", JS_Number_toPrecision, 1, kMethodAttributes);

    CScriptRef* constructor = JS_NewFunction(JS_Number_Call, 0, false);
    // Construction and plain calls take separate routes: the hook runs JS_Number_Construct with
    // the constructor as self, while a plain call runs JS_Number_Call and answers a bare number.
    constructor->construct = JS_ConstructWith<JS_Number_Construct>;
    constructor->prototype = JS_Prototypes().object;
    constructor->AddReal("MAX_VALUE", std::numeric_limits<double>::max(), 0);
    // denorm_min is the smallest positive double, about 5e-324; min() would give the smallest
    // normal one, about 2.2e-308.
    constructor->AddReal("MIN_VALUE", std::numeric_limits<double>::denorm_min(), 0);
    constructor->AddReal("NaN", JS_NaN(), 0);
    constructor->AddReal("NEGATIVE_INFINITY", -std::numeric_limits<double>::infinity(), 0);
    constructor->AddReal("POSITIVE_INFINITY", std::numeric_limits<double>::infinity(), 0);
    // Runs last because it publishes the constructor under its global name, when the methods and
    // constants are already in place.
    JS_LinkConstructor(constructor, prototype, 0, kMethodAttributes, "Number");
}
