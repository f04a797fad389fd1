// Writers of the chunks the runner reads so far, each from a plain spec:
// the header (GEN8, GEN7, GENL), the options (either layout) and the
// language table; and the minimal form of every asset chunk whose writer
// comes with its subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/data_layout.h"
#include "runner/game_options.h"

class DataFileWriter;

struct HeaderSpec {
    uint32_t tag = tags::GEN8;
    bool debugging_disabled = false;
    int bytecode_version = 16;
    std::string file_name = "game", config_name = "Default", game_name = "game", display_name = "game";
    uint32_t instance_id_start = 100000, tile_id_start = 10000000;
    int32_t game_id = 0;
    uint32_t identifier[4] = {};
    uint32_t major = 1, minor = 0, release = 0, build = 0;
    int32_t window_width = 640, window_height = 480;
    uint32_t info_flags = 0;
    uint32_t usage_identifier[4] = {};
    uint64_t value64 = 0;
    uint64_t feature_mask = ~uint64_t(0);
    uint32_t word30 = 0;
    uint32_t debugger_port = 6502;
    std::vector<int32_t> room_order;
    float frame_rate = 60.0f;  // written for byte code 14 and up with major version 2 and up
    uint32_t usage_report = 0;
    uint32_t trailer_identifier[4] = {};
};
void WriteHeaderChunk(DataFileWriter& w, const HeaderSpec& spec);

struct OptionsSpec {
    bool new_layout = true;
    uint32_t version = options_word::kNewLayoutVersion;
    uint32_t flags = kOptionDefaultFlags;
    int32_t int4 = 100, int9 = 0, int10 = 0;
    uint32_t window_colour = 0xFFFFFF;
    int32_t colour_depth = 0, resolution = 0, refresh_rate = 0;
    std::string text;
    uint32_t flag14 = 255;
    std::vector<std::pair<std::string, std::optional<std::string>>> constants;
};
void WriteOptionsChunk(DataFileWriter& w, const OptionsSpec& spec);

struct LanguageSpec {
    struct Entry {
        std::string name, region;
        std::vector<std::string> texts;  // one per entry id
    };
    std::vector<std::string> entry_ids;
    std::vector<Entry> languages;
};
void WriteLanguageChunk(DataFileWriter& w, const LanguageSpec& spec);

// An asset chunk with no assets: an empty record list (FONT also carries
// its table of 256 character codes).
void WriteEmptyAssetChunk(DataFileWriter& w, uint32_t tag);
