// Extension packages of the game data file: named groups of library files
// whose functions scripts call by name, each file with an optional
// initialisation and finalisation function. Loaded from the EXTN chunk,
// prepared with the game (every function bound to a library function),
// looked up by name for the interpreter and called by id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DataReader;
struct RValue;

constexpr int kExtensionMaxArgKinds = 16;
constexpr int kExtensionNoKind = 2;  // an argument or result kind not given

struct CExtensionFunction {
    std::string name;           // the name scripts use
    std::string external_name;  // the name the library exports
    int32_t kind = 0;           // 12: the C call type
    int32_t id = -1;            // -1: keeps the record out of the id tables
    int32_t arg_count = -1;
    int32_t arg_kinds[kExtensionMaxArgKinds] = {kExtensionNoKind, kExtensionNoKind, kExtensionNoKind,
                                                kExtensionNoKind, kExtensionNoKind, kExtensionNoKind,
                                                kExtensionNoKind, kExtensionNoKind, kExtensionNoKind,
                                                kExtensionNoKind, kExtensionNoKind, kExtensionNoKind,
                                                kExtensionNoKind, kExtensionNoKind, kExtensionNoKind,
                                                kExtensionNoKind};
    int32_t result_kind = kExtensionNoKind;
};

struct CExtensionConstant {
    std::string name;
    std::string value;
};

struct CExtensionFile {
    std::string file_name;
    uint32_t kind = 0;
    std::string init_function;
    std::string final_function;
    std::vector<CExtensionFunction> functions;
    std::vector<CExtensionConstant> constants;
};

struct CExtensionPackage {
    std::string name;  // "temp<n>" until the chunk names it
    std::string second_text, third_text;
    std::vector<CExtensionFile> files;
};

// The EXTN chunk reader: every offset and text is checked against the file;
// a fault refuses the chunk and keeps no packages.
bool Extension_Load(DataReader& chunk);
// Drops the maker's package, adds the constants, builds the id tables and
// binds every function to a library function. Always true.
bool Extension_Prepare();
// The id of the first function of that name (byte for byte), or -1.
int Extension_FindFunction(const char* name);
// Calls extension function `number`; false (result untouched) when no
// function has that id.
bool Extension_CallFunction(int number, int argc, RValue* args, RValue* result);
// The initialisation or finalisation function of every file: a script of that
// name, else a function of the same package. False (after a fatal message)
// when one is neither or its script fails.
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();
// The message each of those runs would stop the game with, one for every
// initialisation or finalisation function that names neither; nothing runs.
std::vector<std::string> Extension_UnlocatedFileFunctions();

// The package table in chunk order; null slots are empty.
const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages();  // [for tests]
// The library function bound to an id (-1 when none or outside the table).
int Extension_DllIndex(int id);  // [for tests]
// Plugs the chunk reader, the preparation, init and final runs, the name
// finder and the interpreter's extension calls into the runner.
void Extension_Install();
// No packages, no tables.
void Extension_Reset();
