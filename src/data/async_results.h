// The data layer's side of the asynchronous request list: the maps that
// the asynchronous pass hands to events (progress maps, destroying a map or
// a posted buffer), the async_load variable, and the buffer-group results,
// which reach the list as save/load events (72) with {"id", "status",
// "error"}. The buffer groups do their work at the start of each pass.
#pragma once

#include <cstdint>

constexpr int32_t ASYNC_EVENT_SAVE_LOAD = 72;

// Installs the map services, the buffer-group poster and the buffer-group
// work as the first poller of the pass (after any poller already there).
void Async_InstallDataServices();
// Hands the variable registry the reader of async_load.
void Async_AddVariableFamily();
