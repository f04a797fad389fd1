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
const LeaderboardCache& Steam_Leaderboards_Cache();  // [for tests]

// Scripts name boards by text; a board is found once (asynchronously) and
// requests made before then wait in a queue sent when the find answers.
// Upload results and downloads reach scripts as the asynchronous Steam
// event. Main thread only.
constexpr int32_t kLeaderboardMaxEntries = 100;
constexpr int32_t kLeaderboardMaxDetails = 64;
constexpr int32_t kLeaderboardMaxDetailBytes = 256;

// 0 when not logged on, else starts a find-or-create and answers 1.
double Leaderboard_Create(const char* name, int32_t sort_method, int32_t display_type);
// The post id, -1 when not logged on; buffer -1 for none.
double Leaderboard_Upload(const char* name, int32_t score, int32_t buffer, bool force_update);
// The download's request id, -1 when not logged on.
double Leaderboard_Download(const char* name, int32_t request_type, int32_t start, int32_t end);

