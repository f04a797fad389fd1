// What the fuzz programs share: consoles that format every message and keep
// none, fatal reports that return to the caller, a private save area, and
// the installed runner started headless on a small game for the targets
// whose reader needs one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/values/rvalue.h"

#include "runner/datafile/data_reader.h"

struct CInstance;

// Once per process: quiet consoles, the error sink, a fresh save area in a
// temporary folder, SDL's dummy drivers. Every target calls it first.
void Fuzz_Init();
const std::string& Fuzz_SaveArea();

// Built-ins whose work leaves the process (other programs, the desktop's
// handlers, libraries, the network) answer 0 from now on: for targets that
// run byte code the fuzzer made. The start of Fuzz_RunGame does the same.
void Fuzz_DisarmBuiltins();

// Once per process: the installed runner on the demo game kept in the
// start-up corpus (or the given data file), loaded through its first room;
// answers an instance of that room (null when the game did not start).
CInstance* Fuzz_StartGame(const char* game_file = nullptr);

// With the game started: its state saved once per process, and put back
// (applied as the next step applies a load) after each input.
void Fuzz_SaveBaseGame();
void Fuzz_LoadBaseGame();

// One whole start of the installed runner, headless, on a data file in
// memory, and its shutdown: every chunk reader, then (with through_first_room)
// the game's preparation and its first room with the creation code. Byte
// code runs under an instruction budget, and the built-ins that reach other
// programs, libraries or the network are disarmed first. True when the game
// started (without through_first_room: when every chunk was read).
bool Fuzz_RunGame(const uint8_t* data, size_t size, bool through_first_room);

// The input as a chunk of its own (tag, the whole input), writable as the
// loader's copy is; with strings_inside, text references may point anywhere
// in it, as into the strings of a whole file.
struct FuzzChunk {
    FuzzChunk(const uint8_t* data, size_t size, uint32_t tag, bool strings_inside);
    std::vector<uint8_t> bytes;
    DataFile file;
    LoadError error;
    DataReader reader;
};

// Writes a file into the save area (the name as a script would give it).
void Fuzz_WriteSaveFile(const char* name, const uint8_t* data, size_t size);

// A text value of the bytes as they are (a NUL inside ends the text).
RValue Fuzz_Text(const uint8_t* data, size_t size);
RValue Fuzz_Text(const std::string& text);

// Calls a registered built-in by name as compiled code does, with `self`
// as self and other; the arguments are released. The result is the
// caller's to release.
RValue Fuzz_Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr);
// The same, answering the result as a real (NaN for other kinds) and
// releasing it.
double Fuzz_CallReal(const char* name, std::vector<RValue> args, CInstance* self = nullptr);

// Writes a data file into the save area as fuzz.win and answers its path.
// When bytes follow the FORM its head measures and they start a FORM of
// their own, they are its debug table, written beside it (fuzz.kxdebug);
// else none is there.
std::string Fuzz_WriteGameFile(const uint8_t* data, size_t size);
