// The highscore file: whatever it holds is taken into the table, and the
// table written out reads back to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "input/highscore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    Score_Reset();
    Score_Decode(data, size);
    for (int32_t position = 1; position <= HIGHSCORE_ENTRIES; ++position) {
        Score_GetName(position);
        Score_GetValue(position);
    }
    const std::vector<uint8_t> written = Score_Encode();
    Score_Reset();
    Score_Decode(written.data(), written.size());
    if (Score_Encode() != written) {
        std::fprintf(stderr, "the table written does not read back the same\n");
        std::abort();
    }
    Score_Reset();
    return 0;
}
