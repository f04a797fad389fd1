#include "os/system/scratch_files.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// Transfers run at most eight at a time; a finished one keeps its file
// until the next asynchronous pass.
constexpr int kSlots = 64;
enum : int { kFree, kWriting, kHeld };

// The states apart from the paths and zero at load: a run that keeps no
// file reads one page at exit, not the 256 KB of paths.
constinit std::atomic<int> g_states[kSlots] {};
char g_paths[kSlots][PATH_MAX];

}  // namespace

int OS_ScratchFileAdd(const char* path)
{
    if (path == nullptr) return -1;
    const size_t length = std::strlen(path);
    if (length == 0 || length >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int free = kFree;
        if (!g_states[i].compare_exchange_strong(free, kWriting)) continue;
        std::memcpy(g_paths[i], path, length + 1);
        g_states[i].store(kHeld);
        return i;
    }
    return -1;
}

void OS_ScratchFileRelease(int slot)
{
    if (slot >= 0 && slot < kSlots) g_states[slot].store(kFree);
}

void OS_RemoveScratchFiles()
{
    for (int i = 0; i < kSlots; ++i)
        if (g_states[i].load() == kHeld) unlink(g_paths[i]);
}
