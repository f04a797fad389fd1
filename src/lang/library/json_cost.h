// What a JSON parse holds beyond what is made of it, told before it
// parses: the text, and the parser's tree of it, which for a text of short
// values ("[0,0,...]") is 36 times the text's size, for objects of no
// members ("[{},{},...]") 264 times.
#pragma once

#include <cstddef>
#include <cstdint>

// The most a parse may hold beyond what is made of it: a parse at the bound
// holds at most that and what it makes, which stays within twice what it
// makes and 96 MiB.
constexpr int64_t JSON_MAX_PARSE_BYTES = int64_t{80} << 20;

// The text's bytes, and per value the bytes of the parser's tree less the
// least of what is made of it: an integer or a literal 96, any other number
// 104 with its characters, a string 88 (its bytes are made), an array 88,
// an object 728 (a member costs its parts: what the parser adds for it is
// less than what is made of it). Comments, both quotes and the depth past
// which nothing more is parsed are read as the parser reads them. Stops
// counting past `bound`.
int64_t Json_ParseCost(const char* text, size_t length, int64_t bound = JSON_MAX_PARSE_BYTES);

// Whether the text's parse is within the bound.
inline bool Json_ParseFits(const char* text, size_t length)
{
    return Json_ParseCost(text, length) <= JSON_MAX_PARSE_BYTES;
}
