/*
 * Passes reads and writes of statistics and achievements on to ISteamUserStats once the user's
 * current values have arrived. Init registers the callbacks and requests the values; OnReceived
 * then raises g_stats_ready, and Ready turns that flag into the interface or null for the
 * accessors. Setters report through Changed, which raises g_store_pending, and
 * Steam_StoreStatsIfPending lowers it when StoreStats accepts. The flags and the callback object
 * are shared by the whole file, so Init comes before other use and Shutdown after it.
 */
#include "platform/steam/steam_stats.h"

#include "core/system/console.h"
#include "platform/steam/steam_glue.h"
#include "platform/steam/steam_handlers.h"
#include "platform/steam/steam_leaderboards.h"

namespace {

// Raised by OnReceived alone. A later failed notice does not lower it, so access stays open until
// Init or Shutdown.
bool g_stats_ready = false;
bool g_store_pending = false;

// Notices of another game are not ours.
bool ForThisGame(uint64_t game_id) { return game_id == uint64_t(Steam_AppId()); }

// The CCallback members register with this object's address, so the object must stay in one place;
// deleting it unregisters them.
struct UserStatCallbacks {
    CCallback<UserStatCallbacks, UserStatsReceived_t> received {this, &UserStatCallbacks::OnReceived};
    CCallback<UserStatCallbacks, UserStatsStored_t> stored {this, &UserStatCallbacks::OnStored};
    CCallback<UserStatCallbacks, UserAchievementStored_t> achievement {this, &UserStatCallbacks::OnAchievementStored};

    void OnReceived(UserStatsReceived_t* notice)
    {
        if (!ForThisGame(notice->m_nGameID)) return;
        if (notice->m_eResult == k_EResultOK) {
            ErrorConsole->Output("Received stats and achievements from Steam\n");
            g_stats_ready = true;
        } else {
            ErrorConsole->Output("RequestStats - failed: %d\n", notice->m_eResult);
        }
    }
    // Reports the outcome and no more: g_store_pending follows the direct answer of StoreStats,
    // not this notice.
    void OnStored(UserStatsStored_t* notice)
    {
        if (!ForThisGame(notice->m_nGameID)) return;
        if (notice->m_eResult == k_EResultOK) ErrorConsole->Output("StoreStats - success\n");
        else if (notice->m_eResult == k_EResultInvalidParam)
            ErrorConsole->Output("StoreStats - some failed to validate\n");
        else ErrorConsole->Output("Error storing stats\n");
    }
    void OnAchievementStored(UserAchievementStored_t* notice)
    {
        if (!ForThisGame(notice->m_nGameID)) return;
        ErrorConsole->Output("achievement store SUCCESS\n");
    }
};

UserStatCallbacks* g_callbacks = nullptr;

// The interface once the values arrived; null before.
ISteamUserStats* Ready()
{
    return g_stats_ready ? Steam_Interfaces().user_stats : nullptr;
}

// A change that the library accepted waits for the next store.
double Changed(bool accepted)
{
    // A refused change leaves the flag alone, since an earlier accepted one may still be waiting.
    if (accepted) g_store_pending = true;
    return accepted ? 1 : 0;
}

}  // namespace

void Steam_UserStats_Init()
{
    // Deleting null does nothing on the first run; on a repeat the old callbacks are unregistered
    // first, so no notice is handled twice.
    delete g_callbacks;
    g_callbacks = new UserStatCallbacks();
    Steam_Leaderboards_AllocCache();
    g_stats_ready = false;
    g_store_pending = false;
    // Asked last, when the callbacks that take the answer are registered and the flags are reset.
    if (ISteamUserStats* stats = Steam_Interfaces().user_stats) (void)stats->RequestCurrentStats();
}

void Steam_UserStats_Shutdown()
{
    delete g_callbacks;
    g_callbacks = nullptr;
    Steam_Leaderboards_FreeCache();
    g_stats_ready = false;
    g_store_pending = false;
}

void Steam_StoreStatsIfPending()
{
    ISteamUserStats* stats = Ready();
    if (stats == nullptr || !g_store_pending) return;
    ErrorConsole->Output("StoreStats called\n");
    g_store_pending = !stats->StoreStats();
}

double Steam_StatsReady() { return g_stats_ready ? 1 : 0; }

double Steam_SetAchievement(const char* name)
{
    ISteamUserStats* stats = Ready();
    return stats != nullptr ? Changed(stats->SetAchievement(name)) : 0;
}

double Steam_GetAchievement(const char* name)
{
    ISteamUserStats* stats = Ready();
    bool achieved = false;
    // 0 covers a locked achievement, a failed read and values that have not arrived.
    return stats != nullptr && stats->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}

double Steam_ClearAchievement(const char* name)
{
    ISteamUserStats* stats = Ready();
    return stats != nullptr ? Changed(stats->ClearAchievement(name)) : 0;
}

double Steam_SetStatInt(const char* name, int32_t value)
{
    ISteamUserStats* stats = Ready();
    return stats != nullptr ? Changed(stats->SetStat(name, value)) : 0;
}

double Steam_SetStatFloat(const char* name, double value)
{
    ISteamUserStats* stats = Ready();
    // The cast picks the float overload of SetStat; a plain double would be ambiguous between it
    // and the int32_t one.
    return stats != nullptr ? Changed(stats->SetStat(name, float(value))) : 0;
}

double Steam_SetStatAvgRate(const char* name, double count, double span_length)
{
    ISteamUserStats* stats = Ready();
    return stats != nullptr ? Changed(stats->UpdateAvgRateStat(name, float(count), span_length)) : 0;
}

double Steam_GetStatInt(const char* name)
{
    ISteamUserStats* stats = Ready();
    int32_t value = 0;
    return stats != nullptr && stats->GetStat(name, &value) ? value : 0;
}

double Steam_GetStatFloat(const char* name)
{
    ISteamUserStats* stats = Ready();
    float value = 0;
    return stats != nullptr && stats->GetStat(name, &value) ? double(value) : 0;
}

// The average rate is read back as the float statistic it is.
double Steam_GetStatAvgRate(const char* name) { return Steam_GetStatFloat(name); }

double Steam_ResetAllStats(bool achievements_too)
{
    ISteamUserStats* stats = Ready();
    if (stats == nullptr) return 0;
    (void)stats->ResetAllStats(achievements_too);
    // Raised directly, not through Changed, so the next step sends the reset to the store.
    g_store_pending = true;
    return 1;
}
