// The five programs of interp_bench in the byte-code assembler's text;
// bench/lua/ holds the same five in Lua (run by LuaJIT and Lua 5.4).
#pragma once

#include <string>

namespace interp {

// x = x * 1.000001 + 0.25; x > 1000 subtracts 999.5, else acc += x * 0.5.
constexpr const char* kArith = R"(
push.d 1
conv.d.v
pop.v.v local.x
push.d 0
conv.d.v
pop.v.v local.acc
push.i 0
conv.i.v
pop.v.v local.i
top:
push.v local.x
push.d 1.000001
mul.d.v
push.d 0.25
add.d.v
pop.v.v local.x
push.v local.x
push.d 1000
set.gt.d.v
bf low
push.v local.x
push.d 999.5
sub.d.v
pop.v.v local.x
b next
low:
push.v local.acc
push.v local.x
push.d 0.5
mul.d.v
add.v.v
pop.v.v local.acc
next:
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 10000000
set.lt.i.v
bt top
push.v local.acc
ret.v
)";

// add2(a, b) = a + b * 2
constexpr const char* kAdd2 = R"(
push.v argument.#0
push.v argument.#1
push.d 2
mul.d.v
add.v.v
ret.v
)";

// acc = add2(acc, i) a million times.
constexpr const char* kCalls = R"(
push.i 0
conv.i.v
pop.v.v local.acc
push.i 0
conv.i.v
pop.v.v local.i
top:
push.v local.i
push.v local.acc
call.i add2 2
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

// letters[0..7] = "a".."h", a local array of texts.
constexpr const char* kLetters = R"(
push.s "a"
conv.s.v
push.i 0
pop.v.v local.letters[]
push.s "b"
conv.s.v
push.i 1
pop.v.v local.letters[]
push.s "c"
conv.s.v
push.i 2
pop.v.v local.letters[]
push.s "d"
conv.s.v
push.i 3
pop.v.v local.letters[]
push.s "e"
conv.s.v
push.i 4
pop.v.v local.letters[]
push.s "f"
conv.s.v
push.i 5
pop.v.v local.letters[]
push.s "g"
conv.s.v
push.i 6
pop.v.v local.letters[]
push.s "h"
conv.s.v
push.i 7
pop.v.v local.letters[]
)";

// s = s + letters[i & 7], 100,000 times; answers the length.
inline const std::string kConcat = std::string(kLetters) + R"(
push.s ""
conv.s.v
pop.v.v local.s
push.i 0
conv.i.v
pop.v.v local.i
top:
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
push.int32 100000
set.lt.i.v
bt top
push.v local.s
call.i string_length 1
ret.v
)";

// A million keys "k" + string(i) into a ds map, then each looked up and summed.
constexpr const char* kHash = R"(
call.i ds_map_create 0
pop.v.v local.m
push.i 0
conv.i.v
pop.v.v local.i
fill:
push.v local.i
push.s "k"
conv.s.v
push.v local.i
call.i string 1
add.v.v
push.v local.m
call.i ds_map_add 3
popz.v
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000000
set.lt.i.v
bt fill
push.i 0
conv.i.v
pop.v.v local.i
push.i 0
conv.i.v
pop.v.v local.sum
look:
push.v local.sum
push.s "k"
conv.s.v
push.v local.i
call.i string 1
add.v.v
push.v local.m
call.i ds_map_find_value 2
add.v.v
pop.v.v local.sum
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000000
set.lt.i.v
bt look
push.v local.m
call.i ds_map_destroy 1
popz.v
push.v local.sum
ret.v
)";

// The fifth program is a game's shape: run by an instance, a with-statement
// over the 1,000 movers (object 0). Each takes its distance from the room's
// centre; past 300 it jumps to a random place, else it moves by its speed;
// its name becomes the distance's whole part as text and its count rises.
constexpr const char* kWith = R"(
push.i 0
pushenv end
body:
push.d 384
conv.d.v
push.d 512
conv.d.v
push.v self.y
push.v self.x
call.i point_distance 4
pop.v.v local.d
push.v local.d
push.d 300
set.gt.d.v
bf near
push.d 1023
conv.d.v
call.i irandom 1
pop.v.v self.x
push.d 767
conv.d.v
call.i irandom 1
pop.v.v self.y
b done
near:
push.v self.x
push.v self.vx
add.v.v
pop.v.v self.x
push.v self.y
push.v self.vy
add.v.v
pop.v.v self.y
done:
push.v local.d
call.i floor 1
call.i string 1
pop.v.v self.name
push.v self.count
push.d 1
add.d.v
pop.v.v self.count
end:
popenv body
exit.i
)";

// A mover's create event: speed from its id, count 0, an empty name.
constexpr const char* kWithCreate = R"(
push.v self.id
push.d 7
mod.d.v
push.d 3
sub.d.v
pop.v.v self.vx
push.v self.id
push.d 5
mod.d.v
push.d 2
sub.d.v
pop.v.v self.vy
push.d 0
conv.d.v
pop.v.v self.count
push.s ""
conv.s.v
pop.v.v self.name
exit.i
)";

}  // namespace interp
