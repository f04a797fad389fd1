// `datafile check` of a data file (and the debug table beside it, when the
// input goes on past the file's FORM with one): the runner's load and the
// preparation steps that refuse a game, the byte-code verifier, the sound,
// index and physics audits, and each refusal told at its place in the
// disassembly.
#include <cstdio>

#include "check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    // Formatted like any output, and kept nowhere.
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    const std::string path = Fuzz_WriteGameFile(data, size);
    ReportGameCheck(path.c_str(), nowhere, nowhere);
    return 0;
}
