// "datafile check" and the check that "datafile build" runs on what it
// wrote: the file taken as `runner -game FILE` takes it (the runner's own
// load, preparation and byte-code verifier), each refusal told with the
// code entry and the line of its assembly where it has one.
#pragma once

#include <cstdio>

// "FILE: good (N chunks)" on `out`, or one line per refusal on `err`;
// true when the runner would start the game.
bool ReportGameCheck(const char* path, std::FILE* out, std::FILE* err);
