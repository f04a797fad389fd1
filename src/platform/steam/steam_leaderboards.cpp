#include "platform/steam/steam_leaderboards.h"

#include <cstdlib>

namespace {
LeaderboardCache g_cache;
}  // namespace

void Steam_Leaderboards_AllocCache()
{
    Steam_Leaderboards_FreeCache();
    g_cache.entries =
        static_cast<LeaderboardCacheEntry*>(std::calloc(kLeaderboardCacheStep, sizeof(LeaderboardCacheEntry)));
    g_cache.capacity = g_cache.entries != nullptr ? kLeaderboardCacheStep : 0;
}

void Steam_Leaderboards_FreeCache()
{
    std::free(g_cache.entries);
    g_cache = LeaderboardCache();
}

const LeaderboardCache& Steam_Leaderboards_Cache() { return g_cache; }
