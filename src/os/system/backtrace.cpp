/*
 * Captures return addresses and turns one address into a name, using glibc's backtrace functions.
 * Both functions allocate memory on the way.
 */
#include "os/system/backtrace.h"

#include <execinfo.h>

#include <cstdlib>
#include <cstring>

// Must not be inlined: the first frame is dropped as this function's own, and without a frame here
// that would be the caller's. With max 8, nine are asked for and up to eight kept.
__attribute__((noinline)) int Os_CaptureStack(void** frames, int max)
{
    if (!frames || max <= 0) return 0;
    // One extra slot for this function's own frame, which the caller must not see.
    void** all = static_cast<void**>(std::malloc((static_cast<size_t>(max) + 1) * sizeof(void*)));
    if (!all) return 0;
    int count = backtrace(all, max + 1);
    int kept = count > 1 ? count - 1 : 0;
    if (kept > 0) std::memcpy(frames, all + 1, static_cast<size_t>(kept) * sizeof(void*));
    std::free(all);
    return kept;
}

void Os_SymbolName(const void* address, char* name, size_t size)
{
    if (!name || size == 0) return;
    name[0] = '\0';
    void* frame = const_cast<void*>(address);
    char** texts = backtrace_symbols(&frame, 1);
    if (!texts) return;
    // glibc writes "module(symbol+0xoffset) [0xaddress]"; keep the symbol.
    const char* text = texts[0];
    const char* open = std::strchr(text, '(');
    if (open) {
        const char* start = open + 1;
        // A text like prog(+0x12) has no symbol, so n is 0 and the name stays empty.
        size_t n = std::strcspn(start, "+)");
        if (n >= size) n = size - 1;
        std::memcpy(name, start, n);
        name[n] = '\0';
    }
    // One block holds the array and its strings, so the name is copied out before this single
    // free.
    std::free(texts);
}
