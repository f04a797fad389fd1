/*
 * Keeps the one loaded-file state, which the loader fills through the writable accessor and
 * readers see as const, and derives the code count from it.
 */
#include "runner/datafile/game_data_state.h"

namespace {

GameDataState g_loaded;

}  // namespace

const GameDataState& GameData_State() { return g_loaded; }
GameDataState& GameData_WritableState() { return g_loaded; }

int64_t GameData_CodeCount()
{
    if (g_loaded.descriptor && g_loaded.descriptor->code_entry_count > 0) return g_loaded.descriptor->code_entry_count;
    return g_loaded.code_present ? int64_t(g_loaded.code_entries.count) : 0;
}
