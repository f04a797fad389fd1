// The queue of achievement and score postings that wait for the service,
// kept in the player's cache file in the save area across runs. The service
// never logs in here, so the step machine only runs under the test seam;
// the queue is read at registration and written back at the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AchievementEntry {
    AchievementEntry* next;  // towards the tail
    AchievementEntry* prev;  // towards the head
    uint32_t kind;           // 1 achievement, 2 and 3 scores; others are dropped
    uint32_t value;          // the posted value word, unchanged
    char name[1];            // zero-terminated, allocated with the entry
};

// A queue holding more than this refuses new entries.
constexpr int kAchievementQueueLimit = 2048;
// Steps to wait after the service asked to try again.
constexpr int kAchievementCoolDown = 600;

enum class AchievementStep { kIdle = 0, kWaiting = 1, kAccepted = 2, kTryAgain = 3, kCoolingDown = 4 };

// The player name followed by "achievementcache.dat".
std::string Achievement_CacheFileName();
void Achievement_LoadCache();
void Achievement_SaveCache();
// False when refused (beyond the limit); else appended and the file rewritten.
bool Achievement_Enqueue(uint32_t kind, const char* name, uint32_t value);
void Achievement_Append(AchievementEntry* entry);
void Achievement_Unlink(AchievementEntry* entry);
// Unlinks and frees, then rewrites the file.
void Achievement_Remove(AchievementEntry* entry);
void Achievement_Update();
void Achievement_SetAvailable(bool available);
bool Achievement_Available();

// Inspection and the service's side, for tests.
struct AchievementRecord {
    uint32_t kind;
    std::string name;
    uint32_t value;
    bool operator==(const AchievementRecord&) const = default;
};
std::vector<AchievementRecord> Achievement_Entries();  // [for tests]
AchievementStep Achievement_StepState();  // [for tests]
int Achievement_CoolDownLeft();  // [for tests]
// The service's answer to the entry sent: accepted or try again later.
void Achievement_ServiceAnswer(bool accepted);  // [for tests]

// Empties the queue (entries freed) and the step machine; available false.
void Achievement_Reset();
