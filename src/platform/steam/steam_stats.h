// The running user's statistics and achievements. Values are asked for at
// start-up; until they arrive every read and write answers 0 and changes
// nothing. A successful change marks a store as pending, and the step hook
// asks the library to store once per step until it accepts. Reached only
// while the glue is initialised.
#pragma once

#include <cstdint>

void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
// The step's store: one request while a change waits, retried each step
// until accepted.
void Steam_StoreStatsIfPending();

// 1 or 0 unless said otherwise.
double Steam_StatsReady();
double Steam_SetAchievement(const char* name);
double Steam_GetAchievement(const char* name);
double Steam_ClearAchievement(const char* name);
double Steam_SetStatInt(const char* name, int32_t value);
double Steam_SetStatFloat(const char* name, double value);
// count gained over a span of play of the given length
double Steam_SetStatAvgRate(const char* name, double count, double span_length);
// The value, 0 when the read fails.
double Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
double Steam_GetStatAvgRate(const char* name);
double Steam_ResetAllStats(bool achievements_too);
