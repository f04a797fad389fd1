/*
 * Keeps achievement and score postings in a linked queue and mirrors it in a per-player file of
 * the save area, so that what is still unposted survives the run. Enqueueing, removing or
 * requeueing a posting rewrites the file, while loading fills an empty queue from it.
 * Achievement_Update moves one posting at a time through the steps: it takes the head, waits for
 * Achievement_ServiceAnswer, then removes the entry or puts it last and cools down. One lock
 * guards all of this state.
 */
#include "platform/services/achievement_queue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/system/console.h"
#include "core/system/mutex.h"
#include "core/memory/memory.h"
#include "data/save_area.h"
#include "platform/services/machine_info.h"

namespace {

struct Queue {
    AchievementEntry* head = nullptr;
    AchievementEntry* tail = nullptr;
    int count = 0;
    bool available = false;
    AchievementStep step = AchievementStep::kIdle;
    // The entry being posted, still linked in the queue. Achievement_Remove clears it before
    // freeing that entry, so it never points at freed memory.
    AchievementEntry* current = nullptr;
    int cool_down = 0;
    bool loading = false;  // the cache file is written once, after the whole load
};

Queue g_queue;
// Functions here call one another with this lock held (Achievement_Remove calls Achievement_Unlink
// and Achievement_SaveCache), so a thread that holds it must be able to take it again.
Mutex g_lock("comsachievementcache");

// Lowest byte first, whatever the machine's order: 0x01020304 is stored as 04 03 02 01. GetU32
// reads the same order back.
void PutU32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

// The name lies in the same allocation as the entry, so a single MM_FREE releases both.
AchievementEntry* NewEntry(uint32_t kind, const char* name, uint32_t value)
{
    const size_t length = std::strlen(name);
    auto* entry = static_cast<AchievementEntry*>(MM_ALLOC(sizeof(AchievementEntry) + length));
    entry->next = entry->prev = nullptr;
    entry->kind = kind;
    entry->value = value;
    std::memcpy(entry->name, name, length + 1);
    return entry;
}

bool Add(uint32_t kind, const char* name, uint32_t value)
{
    if (g_queue.count > kAchievementQueueLimit) return false;
    Achievement_Append(NewEntry(kind, name, value));
    return true;
}

// The postings of this platform: there is no service to hand them to.
bool PostAchievement(uint32_t, const char*, uint32_t) { return false; }
bool PostScore(uint32_t, const char*, float) { return false; }

}  // namespace

std::string Achievement_CacheFileName()
{
    const char* player = Win32_GetPlayerName();
    return player != nullptr ? std::string(player) + "achievementcache.dat" : std::string();
}

void Achievement_LoadCache()
{
    MutexHold hold(g_lock);
    const std::string file = Achievement_CacheFileName();
    // Loading into a queue that already has entries would double them. An empty file name means
    // there is no player name, and then nothing is loaded or saved.
    if (g_queue.count != 0 || file.empty()) return;
    OS_InputFile input;
    if (!LoadSave_OpenRead(LoadSave_ResolveSavePath(file.c_str()).c_str(), &input)) return;
    // A piece at a time: a record cut by a piece's end waits for the next,
    // and the reading ends when the queue is full. A record cut short by
    // the file's end ends it too: only whole records are taken.
    constexpr size_t kPiece = size_t(64) << 10;
    std::vector<uint8_t> data;
    uint64_t read = 0;
    // Achievement_Enqueue would otherwise save after each record and so rewrite the very file
    // being read.
    g_queue.loading = true;
    for (bool full = false; !full && read < input.size;) {
        const size_t kept = data.size();
        data.resize(kept + size_t(std::min<uint64_t>(kPiece, input.size - read)));
        const size_t got = OS_ReadInput(input, read, data.data() + kept, data.size() - kept);
        data.resize(kept + got);
        if (got == 0) break;
        read += got;
        size_t at = 0;
        const size_t size = data.size();
        while (at + 4 < size) {
            const uint8_t* name = data.data() + at + 4;
            const void* end = std::memchr(name, 0, size - at - 4);
            if (end == nullptr) break;
            const size_t name_length = static_cast<const uint8_t*>(end) - name;
            // A record is the kind, the name with its zero byte, then the value. With "abc" at
            // offset 0 the name starts at 4, the value at 8, and the next record at 12.
            const size_t value_at = at + 4 + name_length + 1;
            if (value_at + 4 > size) break;
            if (!Achievement_Enqueue(GetU32(data.data() + at), reinterpret_cast<const char*>(name),
                                     GetU32(data.data() + value_at))) {
                full = true;
                break;
            }
            at = value_at + 4;
        }
        // Drops the records taken; the bytes of a cut one move to the front, where the next piece
        // is appended to them.
        data.erase(data.begin(), data.begin() + std::ptrdiff_t(at));
    }
    g_queue.loading = false;
    OS_CloseInput(&input);
    if (g_queue.count > 0) Achievement_SaveCache();
}

void Achievement_SaveCache()
{
    MutexHold hold(g_lock);
    const std::string file = Achievement_CacheFileName();
    if (file.empty()) return;
    size_t total = 0;
    // 9 is 4 bytes of kind, 1 for the name's zero and 4 of value, so "abc" takes 12.
    for (const AchievementEntry* e = g_queue.head; e != nullptr; e = e->next) total += 9 + std::strlen(e->name);
    if (total == 0) {
        // Every posting has left: a stale file would post them again next run.
        if (LoadSave_SaveFileExists(file.c_str())) LoadSave_DeleteSaveFile(file.c_str());
        return;
    }
    std::vector<uint8_t> block(total);
    uint8_t* at = block.data();
    for (const AchievementEntry* e = g_queue.head; e != nullptr; e = e->next) {
        const size_t length = std::strlen(e->name);
        PutU32(at, e->kind);
        std::memcpy(at + 4, e->name, length + 1);
        PutU32(at + 5 + length, e->value);
        at += 9 + length;
    }
    if (!LoadSave_WriteSaveFile(file.c_str(), block.data(), block.size()))
        ErrorConsole->Output("Could not write the achievement cache %s\n", file.c_str());
}

bool Achievement_Enqueue(uint32_t kind, const char* name, uint32_t value)
{
    MutexHold hold(g_lock);
    if (!Add(kind, name != nullptr ? name : "", value)) return false;
    if (!g_queue.loading) Achievement_SaveCache();
    return true;
}

void Achievement_Append(AchievementEntry* entry)
{
    MutexHold hold(g_lock);
    entry->next = nullptr;
    entry->prev = g_queue.tail;
    if (g_queue.tail != nullptr) g_queue.tail->next = entry;
    else g_queue.head = entry;
    g_queue.tail = entry;
    ++g_queue.count;
}

// The entry must be in the queue: one with no neighbours is taken for the only entry, and head and
// tail both become null. It is not freed, and the file is not rewritten; both are left to the
// caller.
void Achievement_Unlink(AchievementEntry* entry)
{
    MutexHold hold(g_lock);
    if (entry->prev != nullptr) entry->prev->next = entry->next;
    else g_queue.head = entry->next;
    if (entry->next != nullptr) entry->next->prev = entry->prev;
    else g_queue.tail = entry->prev;
    entry->next = entry->prev = nullptr;
    --g_queue.count;
}

void Achievement_Remove(AchievementEntry* entry)
{
    MutexHold hold(g_lock);
    Achievement_Unlink(entry);
    if (g_queue.current == entry) g_queue.current = nullptr;
    MM_FREE(entry);
    Achievement_SaveCache();
}

// Does one step per call and nothing while the service is unavailable or the queue is empty, so a
// cool-down also stands still then.
void Achievement_Update()
{
    MutexHold hold(g_lock);
    if (!g_queue.available || g_queue.head == nullptr) return;
    switch (g_queue.step) {
    case AchievementStep::kIdle: {
        AchievementEntry* entry = g_queue.head;
        g_queue.current = entry;
        // Set before the posting, because an answer counts only in this step.
        g_queue.step = AchievementStep::kWaiting;
        if (entry->kind == 1) {
            PostAchievement(entry->kind, entry->name, entry->value);
        } else if (entry->kind == 2 || entry->kind == 3) {
            float score;
            // The value carries the bits of a float, not a whole number: 0x3F800000 is the score
            // 1.0.
            std::memcpy(&score, &entry->value, sizeof score);
            PostScore(entry->kind, entry->name, score);
        } else {
            Achievement_Remove(entry);
            g_queue.cool_down = kAchievementCoolDown;
            g_queue.step = AchievementStep::kCoolingDown;
        }
        break;
    }
    case AchievementStep::kWaiting: break;
    case AchievementStep::kAccepted:
        if (g_queue.current != nullptr) Achievement_Remove(g_queue.current);
        g_queue.step = AchievementStep::kIdle;
        break;
    case AchievementStep::kTryAgain:
        g_queue.cool_down = kAchievementCoolDown;
        g_queue.step = AchievementStep::kCoolingDown;
        if (g_queue.current != nullptr) {
            // Moves the refused posting behind the others so that it doesn't hold them up.
            // Unlinking comes first, since appending overwrites the links its neighbours are
            // joined through.
            Achievement_Unlink(g_queue.current);
            Achievement_Append(g_queue.current);
            Achievement_SaveCache();
        }
        g_queue.current = nullptr;
        break;
    case AchievementStep::kCoolingDown:
        // From 2, two calls count down to 0, a third returns to kIdle and a fourth takes the next
        // posting.
        if (g_queue.cool_down > 0) --g_queue.cool_down;
        else g_queue.step = AchievementStep::kIdle;
        break;
    }
}

void Achievement_SetAvailable(bool available)
{
    MutexHold hold(g_lock);
    g_queue.available = available;
}

bool Achievement_Available()
{
    MutexHold hold(g_lock);
    return g_queue.available;
}

std::vector<AchievementRecord> Achievement_Entries()
{
    MutexHold hold(g_lock);
    std::vector<AchievementRecord> entries;
    for (const AchievementEntry* e = g_queue.head; e != nullptr; e = e->next)
        entries.push_back({e->kind, e->name, e->value});
    return entries;
}

AchievementStep Achievement_StepState()
{
    MutexHold hold(g_lock);
    return g_queue.step;
}

int Achievement_CoolDownLeft()
{
    MutexHold hold(g_lock);
    return g_queue.cool_down;
}

// Only notes the outcome; the next working Achievement_Update acts on it. An answer outside
// kWaiting is ignored, so a second one cannot change the first.
void Achievement_ServiceAnswer(bool accepted)
{
    MutexHold hold(g_lock);
    if (g_queue.step == AchievementStep::kWaiting)
        g_queue.step = accepted ? AchievementStep::kAccepted : AchievementStep::kTryAgain;
}

// Frees the entries without saving, so the cache file keeps its postings for a later load.
// Availability goes back to false as well.
void Achievement_Reset()
{
    MutexHold hold(g_lock);
    while (g_queue.head != nullptr) {
        AchievementEntry* entry = g_queue.head;
        Achievement_Unlink(entry);
        MM_FREE(entry);
    }
    g_queue = Queue();
}
