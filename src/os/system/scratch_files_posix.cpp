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

struct Slot {
    std::atomic<int> state {kFree};
    char path[PATH_MAX];
};
Slot g_slots[kSlots];

}  // namespace

int OS_ScratchFileAdd(const char* path)
{
    if (path == nullptr) return -1;
    const size_t length = std::strlen(path);
    if (length == 0 || length >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int free = kFree;
        if (!g_slots[i].state.compare_exchange_strong(free, kWriting)) continue;
        std::memcpy(g_slots[i].path, path, length + 1);
        g_slots[i].state.store(kHeld);
        return i;
    }
    return -1;
}

void OS_ScratchFileRelease(int slot)
{
    if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree);
}

void OS_RemoveScratchFiles()
{
    for (Slot& slot : g_slots)
        if (slot.state.load() == kHeld) unlink(slot.path);
}
