// The achievement cache of the save area, as the start-up reads it: the
// postings it holds are queued and the cache written again.
#include "fuzz_support.h"
#include "platform/services/achievement_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    Achievement_Reset();
    Fuzz_WriteSaveFile(Achievement_CacheFileName().c_str(), data, size);
    Achievement_LoadCache();
    Achievement_Entries();
    Achievement_Reset();
    return 0;
}
