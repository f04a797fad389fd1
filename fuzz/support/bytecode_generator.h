// Byte code written the way games' code is: a function's locals, the
// instance's own and built-in variables, globals, arguments, constants of
// every type, the operators, comparisons and branches, counting loops,
// arrays of one and two dimensions and their compound assignments,
// variables of other instances (scopes on the stack, made from locals, object
// indexes and instance ids in the word),
// with-statements, calls of scripts and built-ins. Every program it writes
// passes the verifier. The byte-code fuzz target's mutator writes whole
// inputs with it and splices its statements into the inputs it is given, so
// the runs of instructions the interpreter fuses appear in every
// combination these allow, without a list of them here.
//
// The inputs are the byte-code target's (fuzz/bytecode.cpp): a head word
// (the entry's locals count in bits 0-13, kScriptsFollow, kRuntimeCode, the
// raw argument word in the high half), then the entry's words and, with
// kScriptsFollow, up to kMaxScripts scripts, each after kPartSeparator and a
// head word of its own (locals count, raw argument word in the high half).
// A byte past the last whole word holds switches (kHarnessLocals ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

constexpr uint32_t kScriptsFollow = 0x4000;
constexpr uint32_t kRuntimeCode = 0x8000;
constexpr uint32_t kPartSeparator = 0x5C1E5C1E;
constexpr int kMaxScripts = 3;
// The byte after the code: the entry and the scripts run with the fixed
// local slots of the interpreter's own locals objects (else the object
// layer's "Locals", as a game has them).
constexpr uint8_t kHarnessLocals = 8;

// One part of an input: the entry or a script.
struct ByteCodePart {
    uint32_t head = 0;  // the part's head word
    std::vector<uint32_t> words;
};
// The parts of an input and its trailing byte (0 when it has none).
struct ByteCodeInput {
    std::vector<ByteCodePart> parts;  // the entry first
    bool hasExtra = false;
    uint8_t extra = 0;
};
ByteCodeInput ByteCode_Split(const uint8_t* data, size_t size);
std::vector<uint8_t> ByteCode_Join(const ByteCodeInput& input);
// The locals count a part's head gives.
int32_t ByteCode_Locals(const ByteCodeInput& input, size_t part);

// The ids generated code names, found once the game's built-ins are registered.
struct ByteCodeNames {
    std::vector<uint32_t> instanceBuiltins;  // built-in variables of an instance (x, speed ...)
    std::vector<uint32_t> globalBuiltins;    // built-in variables of the game (score ...)
    struct Function {
        uint32_t id;
        int32_t argc;
    };
    std::vector<Function> functions;  // built-ins of fixed answers (abs, max ...)
    int32_t scripts = 0;              // the game's scripts (ids 100000 up)
    int32_t globals = 0;              // slots of the global object and of an instance
    int32_t instanceVariables = 0;
    int32_t objects = 0;                // object indexes 0 up
    std::vector<int32_t> instanceIds;   // the game's instances at the start
};
const ByteCodeNames& ByteCode_Names();

// A whole input of at most max_size bytes.
std::vector<uint8_t> ByteCode_Generate(std::mt19937& random, size_t max_size);
// One statement written into a part of the input at an instruction start,
// every branch over it moved along; false when nothing fits in max_size.
bool ByteCode_Splice(std::vector<uint8_t>& input, std::mt19937& random, size_t max_size);
