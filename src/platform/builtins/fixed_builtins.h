// Built-ins of the platform family as table rows walked by one loop: a row
// either names its own routine or converts the arguments it lists, prints its
// notice on the error console and answers a fixed value. Groups of rows keep
// the family's registration order, computed rows among the fixed ones.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

#include "core/values/builtin_function.h"

enum class FixedAnswer : unsigned char {
    kNone,        // the result stays as the caller set it
    kReal,        // the row's real
    kText,        // the row's text
    kMadeReal,    // made a real, a real value kept
};

struct FixedBuiltin {
    const char* name;
    int arg_count;  // or BuiltinArgs(least, largest)
    int flag;
    BuiltinRoutine routine;  // a computed row; null: the fixed answer below
    // Typed fetches, in order: "s0" a text, "i2" an integer, "b1" a bool.
    const char* reads;
    FixedAnswer answer;
    double real;
    const char* text;
    const char* notice;  // printed on the error console, or null
    // Set: the notice needs exactly one text argument; otherwise the line
    // "incorrect arguments to <name>( <usage> )" is printed instead.
    const char* usage;
};

struct FixedBuiltinSpan {
    const FixedBuiltin* rows;
    int count;
};

constexpr FixedBuiltin FixedNone(const char* name, int count, const char* reads = "", const char* notice = nullptr)
{
    return {name, count, 0, nullptr, reads, FixedAnswer::kNone, 0, nullptr, notice, nullptr};
}
constexpr FixedBuiltin FixedReal(const char* name, int count, double value, const char* reads = "",
                                 const char* notice = nullptr)
{
    return {name, count, 0, nullptr, reads, FixedAnswer::kReal, value, nullptr, notice, nullptr};
}
constexpr FixedBuiltin FixedText(const char* name, int count, const char* text, const char* reads = "")
{
    return {name, count, 0, nullptr, reads, FixedAnswer::kText, 0, text, nullptr, nullptr};
}
constexpr FixedBuiltin FixedRoutine(const char* name, int count, BuiltinRoutine routine, int flag = 0)
{
    return {name, count, flag, routine, "", FixedAnswer::kNone, 0, nullptr, nullptr, nullptr};
}

// What a fixed row does when called.
void FixedBuiltin_Run(const FixedBuiltin& row, RValue* result, int argc, RValue* args);
void FixedBuiltin_RegisterRow(const FixedBuiltin& row, BuiltinRoutine fixed);

template <const auto& Table, size_t I>
void FixedBuiltin_Routine(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    FixedBuiltin_Run(Table[I], result, argc, args);
}

template <const auto& Table, size_t... I>
void FixedBuiltin_RegisterEach(std::index_sequence<I...>)
{
    (FixedBuiltin_RegisterRow(Table[I], &FixedBuiltin_Routine<Table, I>), ...);
}

// Registers every row of a table in order.
template <const auto& Table>
void FixedBuiltin_RegisterTable()
{
    FixedBuiltin_RegisterEach<Table>(std::make_index_sequence<std::size(Table)>());
}

template <const auto& Table>
constexpr FixedBuiltinSpan FixedBuiltin_Span()  // [for tests]
{
    return {Table, int(std::size(Table))};
}
