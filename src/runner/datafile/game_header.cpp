// One parser reads the whole record; the pre-pass and the dispatcher each
// copy their share into the run settings.
#include "runner/datafile/game_header.h"

#include "core/system/console.h"
#include "core/system/error.h"
#include "core/system/timing.h"
#include "runner/loop/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_data.h"

namespace {

HeaderSettings g_header;

// A zero string reference comes back as null, which std::string must not be built from, so it
// becomes an empty string here.
std::string Copy(const char* text) { return text ? text : ""; }

// Clears the fullscreen bit in the returned value; the parsed header keeps its own, so both
// loading passes apply this and arrive at the same flags.
uint32_t InfoFlagsForRun(uint32_t flags)
{
    if (Runner_Settings().in_a_window) flags &= ~info_flag::kFullscreen;
    return flags;
}

}  // namespace

HeaderSettings& Header_Settings() { return g_header; }

// Assigns defaults in place, so references from Header_Settings stay valid; both id counters go
// back to their defaults too.
void Header_ResetSettings() { g_header = HeaderSettings(); }

void Run_SetInstanceIdCounter(uint32_t value) { g_header.instance_id_counter = value; }
void Run_SetTileIdCounter(uint32_t value) { g_header.tile_id_counter = value; }

// Reads straight through without testing each field: a bad read records a fault in the reader and
// yields 0 or null, and the final ok() refuses the record. Callers therefore copy nothing from `h`
// until this answers true.
bool GameHeader_Parse(DataReader& r, GameHeader& h)
{
    using namespace header_word;
    h = GameHeader();
    h.offset = r.begin();
    uint32_t word0 = r.Word(kFlagsAndVersion);
    h.debugging_disabled = (word0 & 0xFF) != 0;
    // The version is the second byte: a first word of 0x1001 gives version 16, and its low byte 1
    // disables debugging.
    int v = h.bytecode_version = int((word0 >> 8) & 0xFF);
    h.file_name = r.WordString(kFileName);
    h.config_name = r.WordString(kConfigName);
    h.instance_id_start = r.Word(kInstanceIdStart);
    h.tile_id_start = r.Word(kTileIdStart);
    h.game_id = r.WordI32(kGameId);
    for (int i = 0; i < 4; ++i) h.identifier[i] = r.Word(kIdentifier + i);
    h.game_name = r.WordString(kGameName);
    h.major = r.Word(kMajor);
    h.minor = r.Word(kMinor);
    h.release = r.Word(kRelease);
    h.build = r.Word(kBuild);
    if (v > 7) {
        h.has_window = true;
        h.window_width = r.WordI32(kWindowWidth);
        h.window_height = r.WordI32(kWindowHeight);
        h.info_flags = r.Word(kInfoFlags);
        for (int i = 0; i < 4; ++i) h.usage_identifier[i] = r.Word(kUsageIdentifier + i);
    }
    if (v >= 10) h.display_name = r.WordString(kDisplayName);
    // Low word first: words 1 and 2 give 0x200000001. The high word is widened before the shift,
    // since shifting a 32-bit value by 32 is undefined.
    if (v >= 11) h.value64 = uint64_t(r.Word(kValue64)) | uint64_t(r.Word(kValue64 + 1)) << 32;
    if (v >= 12) h.feature_mask = uint64_t(r.Word(kFeatureMask)) | uint64_t(r.Word(kFeatureMask + 1)) << 32;
    if (v >= 13) h.steam_app_id = r.Word(kSteamAppId);
    if (v >= 14) h.debugger_port = r.Word(kDebuggerPort);

    int order_word = HeaderRoomOrderWord(v);
    // A count whose entries do not fit in the chunk comes back as 0 with a fault, so the reserve
    // below stays bounded by the chunk's size.
    uint32_t rooms = r.WordCount(order_word, 1);
    h.room_order.reserve(rooms);
    for (uint32_t i = 0; i < rooms; ++i) h.room_order.push_back(r.WordI32(order_word + 1 + i));

    if (v >= 14 && h.major >= 2) {
        // The trailer has no fixed place; it begins after the last room id. With the count at word
        // 40 and 3 rooms, the ids fill words 41 to 43 and the trailer starts at word 44.
        uint64_t trailer = uint64_t(order_word) + 1 + rooms;
        h.has_trailer = true;
        h.frame_rate = r.WordF32(trailer + kTrailerSkipped);
        h.usage_report = r.Word(trailer + kTrailerSkipped + 1);
        for (int i = 0; i < 4; ++i) h.trailer_identifier[i] = r.Word(trailer + kTrailerSkipped + 2 + i);
        // A file offset rather than a word index, naming the same word that usage_report was read
        // from.
        h.usage_record_offset = r.WordOffset(trailer + kTrailerSkipped + 1);
    }
    return r.ok();
}

// Settings change after a successful parse, and the built-ins hook runs last, so it finds the
// header's settings already in place.
bool GameHeader_Prepass(DataReader& r)
{
    LogConsole->Output("Get Header Information\n");
    GameHeader h;
    if (!GameHeader_Parse(r, h)) return false;
    HeaderSettings& s = g_header;
    s.present = true;
    s.record_offset = h.offset;
    s.debugging_disabled = h.debugging_disabled;
    s.bytecode_version = h.bytecode_version;
    s.config_name = Copy(h.config_name);
    s.game_name = Copy(h.game_name);
    s.game_id = h.game_id;
    // Off by the header, under -steam, and in a game launched by another one.
    s.no_external_builtins = (h.info_flags & info_flag::kNoExternalBuiltins) != 0 || Runner_Settings().steam ||
                             Error_Settings().gameToReturnTo;
    if (h.bytecode_version > 9) s.display_name = Copy(h.display_name);
    s.value64 = h.value64;
    s.feature_mask = h.feature_mask;
    s.steam_app_id = h.steam_app_id;
    s.debugger_port = h.debugger_port;
    if (h.has_window) {
        s.window_width = h.window_width;
        s.window_height = h.window_height;
        s.info_flags = InfoFlagsForRun(h.info_flags);
        // Taken from the header's own flags; the window override touches the fullscreen bit alone.
        s.object_runtime = (h.info_flags & info_flag::kObjectRuntime) != 0;
    }
    s.new_code_format = h.bytecode_version >= 15;
    s.generation = 800;
    s.second_generation = h.major > 1;
    Console_Settings().second_generation = s.second_generation;
    LogConsole->Output("InitZKLFunctions\n");
    if (GameData_Hooks().init_builtins) GameData_Hooks().init_builtins();
    return true;
}

// Parses the record again and stores the share the pre-pass leaves out, such as the id counters,
// room order and trailer.
bool GameData_LoadGeneral(DataReader& r)
{
    GameHeader h;
    if (!GameHeader_Parse(r, h)) return false;
    HeaderSettings& s = g_header;
    s.present = true;
    s.record_offset = h.offset;
    s.bytecode_version = h.bytecode_version;
    s.game_id = h.game_id;
    for (int i = 0; i < 4; ++i) s.identifier[i] = h.identifier[i];
    Run_SetInstanceIdCounter(h.instance_id_start);
    Run_SetTileIdCounter(h.tile_id_start);
    if (h.has_window) {
        s.window_width = h.window_width;
        s.window_height = h.window_height;
        s.info_flags = InfoFlagsForRun(h.info_flags);
    }
    for (int i = 0; i < 4; ++i) s.usage_identifier[i] = h.usage_identifier[i];
    s.major = h.major;
    s.minor = h.minor;
    s.release = h.release;
    s.build = h.build;
    s.room_order = h.room_order;
    // Must mirror the parser's trailer condition (version 14 or later and major 2 or later);
    // otherwise a frame rate that was never read would reach the timing source. Stopping here is
    // still success.
    if (h.bytecode_version <= 13 || h.major < 2) return true;
    s.frame_rate = h.frame_rate;
    GameTimingSource.SetFPS(h.frame_rate);
    s.usage_record_offset = h.usage_record_offset;
    s.usage_report = h.usage_report;
    for (int i = 0; i < 4; ++i) s.tail_identifier[i] = h.trailer_identifier[i];
    return true;
}

bool GameData_LoadGeneralOld(DataReader& r)
{
    // GameData_LoadGeneral does not touch the generation, so the 700 set here replaces the
    // pre-pass's 800 and stays.
    g_header.generation = 700;
    return GameData_LoadGeneral(r);
}
