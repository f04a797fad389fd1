// `datafile info` of a data file (and the debug table beside it, when the
// input goes on past the file's FORM with one): the chunk list, the header,
// the asset lists and the code disassembled with its source lines.
#include <cstdio>

#include "fuzz_support.h"
#include "inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    // Formatted like any output, and kept nowhere.
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    const std::string path = Fuzz_WriteGameFile(data, size);
    PrintDataFileInfo(path.c_str(), nowhere, nowhere);
    return 0;
}
