// The programs of game_code_bench in the byte-code assembler's text, each a
// code entry of one small game (bench/lua/game_*.lua hold their twins). Each
// ends with ret.v of an answer the bench checks. The game's objects: host
// (0, runs every program), target (1, one instance), mover (2, 1,000).
#pragma once

#include <string>

#include "interp_programs.h"

namespace game_code {

// acc += i * 0.5 for i below 10,000,000, acc and i in SCOPE (local, global
// or self): the same loop over each kind of variable.
inline std::string ScopeLoop(const std::string& scope)
{
    std::string text = R"(
push.d 0
conv.d.v
pop.v.v @.acc
push.i 0
conv.i.v
pop.v.v @.i
top:
push.v @.acc
push.v @.i
push.d 0.5
mul.d.v
add.v.v
pop.v.v @.acc
push.v @.i
push.i 1
add.i.v
pop.v.v @.i
push.v @.i
push.int32 10000000
set.lt.i.v
bt top
push.v @.acc
ret.v
)";
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) text.replace(at, 1, scope);
    return text;
}

// A million steps, each a with-statement on the target's instance id that
// adds i * 0.5 to its acc (i the caller's local); answers the target's acc.
constexpr const char* kOther = R"(
push.d 0
conv.d.v
push.d 1
conv.d.v
call.i instance_find 2
pop.v.v local.t
push.v local.t
conv.v.i
pushenv clear_end
clear:
push.d 0
conv.d.v
pop.v.v self.acc
clear_end:
popenv clear
push.i 0
conv.i.v
pop.v.v local.i
top:
push.v local.t
conv.v.i
pushenv body_end
body:
push.v self.acc
push.v local.i
push.d 0.5
mul.d.v
add.v.v
pop.v.v self.acc
body_end:
popenv body
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000000
set.lt.i.v
bt top
push.v local.t
conv.v.i
push.v *self.acc
ret.v
)";

// kOther's million steps without the with-statement: t.acc += i * 0.5, the
// target's id (local t) pushed as the scope of each read and write.
constexpr const char* kTarget = R"(
push.d 0
conv.d.v
push.d 1
conv.d.v
call.i instance_find 2
pop.v.v local.t
push.d 0
conv.d.v
push.v local.t
conv.v.i
pop.v.v *self.acc
push.i 0
conv.i.v
pop.v.v local.i
top:
push.v local.t
conv.v.i
push.v *self.acc
push.v local.i
push.d 0.5
mul.d.v
add.v.v
push.v local.t
conv.v.i
pop.v.v *self.acc
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000000
set.lt.i.v
bt top
push.v local.t
conv.v.i
push.v *self.acc
ret.v
)";

// acc = NAME(acc, i, 0.5, 2) a million times: acc + i + 1 each.
inline std::string CallLoop(const std::string& script)
{
    return R"(
push.d 0
conv.d.v
pop.v.v local.acc
push.i 0
conv.i.v
pop.v.v local.i
top:
push.d 2
conv.d.v
push.d 0.5
conv.d.v
push.v local.i
push.v local.acc
call.i )" + script + R"( 4
pop.v.v local.acc
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000000
set.lt.i.v
bt top
push.v local.acc
ret.v
)";
}

// sum4(a, b, c, d) = a + b + c * d, no locals.
constexpr const char* kSum4 = R"(
push.v argument.#0
push.v argument.#1
add.v.v
push.v argument.#2
push.v argument.#3
mul.v.v
add.v.v
ret.v
)";

// sum4_locals(a, b, c, d): x = a + b; y = c * d; return x + y.
constexpr const char* kSum4Locals = R"(
push.v argument.#0
push.v argument.#1
add.v.v
pop.v.v local.x
push.v argument.#2
push.v argument.#3
mul.v.v
pop.v.v local.y
push.v local.x
push.v local.y
add.v.v
ret.v
)";

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2).
constexpr const char* kFib = R"(
push.v argument.#0
push.d 2
set.lt.d.v
bf recurse
push.v argument.#0
ret.v
recurse:
push.v argument.#0
push.d 1
sub.d.v
call.i fib 1
push.v argument.#0
push.d 2
sub.d.v
call.i fib 1
add.v.v
ret.v
)";

constexpr const char* kFib30 = R"(
push.d 30
conv.d.v
call.i fib 1
ret.v
)";

// An array a of SCOPE (local, self or global): element INDEX = i for i
// below 1,000,000, then the elements summed in order. INDEX is i (in order)
// or k, which steps by 7919 modulo a million (every element once,
// scattered). A self or global a is set to 0 first, so that each run grows
// a new array as a local one does.
inline std::string ArrayFill(bool scattered, const std::string& scope = "local")
{
    const std::string index = scattered ? "k" : "i";
    std::string text = (scope == "local" ? "" : "\npush.d 0\nconv.d.v\npop.v.v @.a") + std::string(R"(
push.i 0
conv.i.v
pop.v.v local.i
push.i 0
conv.i.v
pop.v.v local.k
fill:
push.v local.i
push.v local.)") + index + R"(
conv.v.i
pop.v.v @.a[]
push.v local.k
push.d 7919
add.d.v
push.d 1000000
mod.d.v
pop.v.v local.k
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000000
set.lt.i.v
bt fill
push.d 0
conv.d.v
pop.v.v local.sum
push.i 0
conv.i.v
pop.v.v local.i
add:
push.v local.sum
push.v local.i
conv.v.i
push.v @.a[]
add.v.v
pop.v.v local.sum
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000000
set.lt.i.v
bt add
push.v local.sum
ret.v
)";
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) text.replace(at, 1, scope);
    return text;
}

// A local 1,000 x 1,000 grid, g[r, c] at index r * 32000 + c: the n-th
// write (of n) goes row by row, or scattered to cell k (row k div 1000,
// column k mod 1000), k stepping by 7919 modulo a million; then the cells
// are summed row by row.
inline std::string GridFill(bool scattered)
{
    const std::string in_order = R"(
push.i 0
conv.i.v
pop.v.v local.n
push.i 0
conv.i.v
pop.v.v local.r
rows:
push.i 0
conv.i.v
pop.v.v local.c
cols:
push.v local.n
push.v local.r
conv.v.i
push.i 32000
mul.i.i
push.v local.c
conv.v.i
add.i.i
pop.v.v local.g[]
push.v local.n
push.i 1
add.i.v
pop.v.v local.n
push.v local.c
push.i 1
add.i.v
pop.v.v local.c
push.v local.c
push.int32 1000
set.lt.i.v
bt cols
push.v local.r
push.i 1
add.i.v
pop.v.v local.r
push.v local.r
push.int32 1000
set.lt.i.v
bt rows
)";
    const std::string by_k = R"(
push.i 0
conv.i.v
pop.v.v local.n
push.i 0
conv.i.v
pop.v.v local.k
fill:
push.v local.n
push.v local.k
push.d 1000
rem.d.v
conv.v.i
push.i 32000
mul.i.i
push.v local.k
push.d 1000
mod.d.v
conv.v.i
add.i.i
pop.v.v local.g[]
push.v local.k
push.d 7919
add.d.v
push.d 1000000
mod.d.v
pop.v.v local.k
push.v local.n
push.i 1
add.i.v
pop.v.v local.n
push.v local.n
push.int32 1000000
set.lt.i.v
bt fill
)";
    return (scattered ? by_k : in_order) + R"(
push.d 0
conv.d.v
pop.v.v local.sum
push.i 0
conv.i.v
pop.v.v local.r
sum_rows:
push.i 0
conv.i.v
pop.v.v local.c
sum_cols:
push.v local.sum
push.v local.r
conv.v.i
push.i 32000
mul.i.i
push.v local.c
conv.v.i
add.i.i
push.v local.g[]
add.v.v
pop.v.v local.sum
push.v local.c
push.i 1
add.i.v
pop.v.v local.c
push.v local.c
push.int32 1000
set.lt.i.v
bt sum_cols
push.v local.r
push.i 1
add.i.v
pop.v.v local.r
push.v local.r
push.int32 1000
set.lt.i.v
bt sum_rows
push.v local.sum
ret.v
)";
}

// A million joins: s starts over every 64 steps and gains letters[i & 7];
// answers the last s ("abcdefgh" eight times).
inline const std::string kJoin = std::string(interp::kLetters) + R"(
push.s ""
conv.s.v
pop.v.v local.s
push.i 0
conv.i.v
pop.v.v local.i
top:
push.v local.i
conv.v.i
push.i 63
and.i.i
push.i 0
set.eq.i.i
bf keep
push.s ""
conv.s.v
pop.v.v local.s
keep:
push.v local.s
push.v local.i
conv.v.i
push.i 7
and.i.i
push.v local.letters[]
add.v.v
pop.v.v local.s
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000000
set.lt.i.v
bt top
push.v local.s
ret.v
)";

// 1,000 passes of a with-statement over the 1,000 movers, each adding
// k * 0.5 to its v (k the pass, a local of the caller); answers the sum of
// every mover's v.
constexpr const char* kWithAll = R"(
push.i 2
pushenv clear_end
clear:
push.d 0
conv.d.v
pop.v.v self.v
clear_end:
popenv clear
push.i 0
conv.i.v
pop.v.v local.k
pass:
push.i 2
pushenv body_end
body:
push.v self.v
push.v local.k
push.d 0.5
mul.d.v
add.v.v
pop.v.v self.v
body_end:
popenv body
push.v local.k
push.i 1
add.i.v
pop.v.v local.k
push.v local.k
push.int32 1000
set.lt.i.v
bt pass
push.d 0
conv.d.v
pop.v.v local.total
push.i 2
pushenv total_end
total:
push.v local.total
push.v self.v
add.v.v
pop.v.v local.total
total_end:
popenv total
push.v local.total
ret.v
)";

}  // namespace game_code
