// The game header chunk (GEN8; GEN7 and GENL read alike): the byte-code
// version, names, id counters, window size, info flags, room order and, for
// second-generation files, the frame rate. It is read twice: by the pre-pass
// before the window exists and by the chunk dispatcher, each taking its
// share into the run settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DataReader;

// One header record as read (texts point into the loaded file).
struct GameHeader {
    uint64_t offset = 0;  // of the record in the file
    bool debugging_disabled = false;
    int bytecode_version = 0;
    const char* file_name = nullptr;
    const char* config_name = nullptr;
    const char* game_name = nullptr;
    const char* display_name = nullptr;  // V >= 10
    uint32_t instance_id_start = 0;
    uint32_t tile_id_start = 0;
    int32_t game_id = 0;
    uint32_t identifier[4] = {};
    uint32_t major = 0, minor = 0, release = 0, build = 0;
    bool has_window = false;  // V > 7
    int32_t window_width = 0, window_height = 0;
    uint32_t info_flags = 0;
    uint32_t usage_identifier[4] = {};
    uint64_t value64 = 0;                 // V >= 11
    uint64_t feature_mask = ~uint64_t(0);  // all set below V 12
    uint32_t steam_app_id = 0;            // V >= 13; 0: no Steam glue
    uint32_t debugger_port = 0;           // V >= 14
    std::vector<int32_t> room_order;
    bool has_trailer = false;  // V >= 14 and major >= 2
    float frame_rate = 0.0f;
    uint32_t usage_report = 0;
    uint32_t trailer_identifier[4] = {};
    uint64_t usage_record_offset = 0;  // file offset of the usage-report part
};

// Reads the header record of a chunk; faults go to the reader.
bool GameHeader_Parse(DataReader& chunk, GameHeader& out);

// Run settings taken from the header.
struct HeaderSettings {
    bool present = false;
    uint64_t record_offset = 0;
    bool debugging_disabled = false;
    int bytecode_version = 0;
    bool new_code_format = false;  // V >= 15: newer CODE, VARI and FUNC layouts
    int generation = 0;            // 800 for GEN8, 700 for GEN7 and GENL
    std::string config_name, game_name, display_name;
    int32_t game_id = 0;
    uint32_t identifier[4] = {};
    uint32_t usage_identifier[4] = {};
    int32_t window_width = 0, window_height = 0;  // also the first window size request
    uint32_t info_flags = 0;
    bool object_runtime = false;   // info flag 0x8000
    bool no_external_builtins = false;
    uint64_t value64 = 0;
    uint64_t feature_mask = ~uint64_t(0);
    uint32_t steam_app_id = 0;  // 0: no Steam glue
    uint32_t debugger_port = 0;
    bool second_generation = false;  // major version above 1
    std::vector<int32_t> room_order;
    uint32_t instance_id_counter = 0;  // last id in use
    uint32_t tile_id_counter = 0;
    float frame_rate = 0.0f;           // 0: none given
    uint64_t usage_record_offset = 0;  // 0: none
    // For the usage report.
    uint32_t major = 0, minor = 0, release = 0, build = 0;
    uint32_t usage_report = 0;  // 0: the report is not sent
    uint32_t tail_identifier[4] = {};
};
HeaderSettings& Header_Settings();
// Other subsystems leave tags for the debugger only for second-generation
// data with debugging enabled.
inline bool Header_DebugTagsWanted()
{
    const HeaderSettings& h = Header_Settings();
    return h.second_generation && !h.debugging_disabled;
}
void Header_ResetSettings();

// The pre-pass's share: names, flags, window size, generation; then the
// built-ins are registered (through the loader's seam).
bool GameHeader_Prepass(DataReader& chunk);
// The dispatcher's reader (GEN8; GEN7 and GENL through their own entries).
bool GameData_LoadGeneral(DataReader& chunk);
bool GameData_LoadGeneralOld(DataReader& chunk);

void Run_SetInstanceIdCounter(uint32_t value);
void Run_SetTileIdCounter(uint32_t value);
