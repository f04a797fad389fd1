// The leaderboard state the statistics service sets up and frees: the cache
// of boards by name.
#pragma once

#include <cstdint>

struct LeaderboardCacheEntry {
    uint64_t handle;  // valid when found
    char name[128];
    bool found;
    bool find_started;  // at most one find-or-create per entry
};

struct LeaderboardCache {
    LeaderboardCacheEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

constexpr int32_t kLeaderboardCacheStep = 64;

// Room for 64 entries, zero-filled.
void Steam_Leaderboards_AllocCache();
void Steam_Leaderboards_FreeCache();
const LeaderboardCache& Steam_Leaderboards_Cache();
