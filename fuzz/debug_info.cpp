// The debug-information file beside the game (".kxdebug"): its container,
// then each code entry's source text and line table, and the instance
// records, read as the debugger link and the error reports read them.
#include <vector>

#include "fuzz_support.h"
#include "runner/datafile/debug_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    if (DebugInfo_Load(std::vector<uint8_t>(data, data + size))) {
        std::vector<uint32_t> words;
        for (int index = -1; index < 64; ++index) {
            DebugInfo_SourceText(index);
            DebugInfo_LineTable(index, &words);
        }
        DebugInfo_InstanceCount();
        DebugInfo_Instances();
    }
    DebugInfo_Reset();
    return 0;
}
