// Writers of the chunks the runner reads so far, each from a plain spec:
// the header (GEN8, GEN7, GENL), the options (either layout) and the
// language table; and the minimal form of every asset chunk whose writer
// comes with its subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/datafile/data_layout.h"
#include "runner/datafile/game_options.h"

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
    uint32_t steam_app_id = 0;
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

// One object of OBJT. Events name their type (EventType), number and the
// code id their first action runs (-1: no code).
struct ObjectSpec {
    std::string name;
    int32_t sprite = -1;
    bool visible = true, solid = false, persistent = false;
    int32_t depth = 0;
    int32_t parent = -100;  // none
    int32_t mask = -1;
    bool physics = false, sensor = false;
    int32_t shape = 0, group = 0;
    float density = 0.5f, restitution = 0.1f, linear_damping = 0.1f, angular_damping = 0.1f, friction = 0.2f;
    bool awake = true, kinematic = false;
    std::vector<std::pair<float, float>> points;
    struct Event {
        int32_t type = 0;
        int32_t number = 0;
        int32_t code = -1;
    };
    std::vector<Event> events;
};
// Objects by index; an absent entry is an empty slot. The physics block
// follows the byte-code version's layout.
void WriteObjectChunk(DataFileWriter& w, const std::vector<std::optional<ObjectSpec>>& objects, int bytecode_version);

// One room of ROOM (first-generation record: 8 backgrounds, 8 views,
// stored instances and tiles).
struct RoomSpec {
    std::string name, caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool show_colour = true;
    int32_t creation_code = -1;
    bool views_enabled = false, clear_window = false, clear_display = true;
    int16_t format = 0;
    struct View {
        bool visible = false;
        int32_t x = 0, y = 0, width = 640, height = 480;
        int32_t port_x = 0, port_y = 0, port_width = 640, port_height = 480;
        int32_t border_x = 32, border_y = 32, speed_x = -1, speed_y = -1, follow = -1;
    };
    std::vector<View> views;  // at most 8; the rest are written as defaults
    struct Background {
        bool visible = false, foreground = false;
        int32_t background = -1, x = 0, y = 0;
        bool tile_x = true, tile_y = true;
        int32_t hspeed = 0, vspeed = 0;
        bool stretch = false;
    };
    std::vector<Background> backgrounds;  // at most 8 slots; the rest are written as defaults
    struct Instance {
        int32_t x = 0, y = 0;
        int32_t object = 0;
        int32_t id = 0;
        int32_t creation_code = -1;
        float xscale = 1.0f, yscale = 1.0f;
        uint32_t colour = 0xFFFFFFFF;
        float angle = 0.0f;
        int32_t precreation_code = -1;
    };
    std::vector<Instance> instances;
    struct Tile {
        int32_t x = 0, y = 0, background = -1, left = 0, top = 0, width = 0, height = 0, depth = 0, id = 0;
        float xscale = 1.0f, yscale = 1.0f;
        uint32_t colour = 0xFFFFFFFF;
    };
    std::vector<Tile> tiles;
    bool physics = false;
    float gravity_x = 0.0f, gravity_y = 10.0f, pixels_to_metres = 0.1f;
    // Layer records, written when format is 2 or more. Type 1 background,
    // 2 instances, 3 assets (tiles, whose `background` is a sprite, then
    // sprites), 4 tilemap; other types carry no elements.
    struct Layer {
        std::string name;
        int32_t id = 0, type = 2, depth = 0;
        float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
        bool visible = true;
        struct Background {
            bool visible = true, foreground = false;
            int32_t sprite = -1;
            bool htiled = false, vtiled = false, stretch = false;
            uint32_t colour = 0xFFFFFFFF;
            float first_frame = 0.0f, speed = 1.0f;
            int32_t speed_type = 0;
        } background;
        std::vector<int32_t> instances;  // instance ids
        std::vector<Tile> tiles;
        struct Sprite {
            std::string name;
            int32_t sprite = -1, x = 0, y = 0;
            float xscale = 1.0f, yscale = 1.0f;
            uint32_t colour = 0xFFFFFFFF;
            float speed = 1.0f;
            int32_t speed_type = 0;
            float first_frame = 0.0f, rotation = 0.0f;
        };
        std::vector<Sprite> sprites;
        int32_t tile_set = -1, cells_wide = 0, cells_high = 0;
        std::vector<uint32_t> cells;  // cells_wide x cells_high, row by row
    };
    std::vector<Layer> layers;
};
void WriteRoomChunk(DataFileWriter& w, const std::vector<std::optional<RoomSpec>>& rooms, int bytecode_version);

// One path of PATH: kind 1 smooth (anything else straight), closed flag,
// smooth precision and control points {x, y, speed in percent}.
struct PathSpec {
    std::string name;
    uint32_t kind = 0;
    bool closed = false;
    uint32_t precision = 4;
    struct Point {
        float x = 0.0f, y = 0.0f, speed = 100.0f;
    };
    std::vector<Point> points;
};
// Paths by index; an absent entry is an empty slot.
void WritePathChunk(DataFileWriter& w, const std::vector<std::optional<PathSpec>>& paths);

// One time line of TMLN: its moments in ascending time order, each with the
// code id its action runs (-1: no code).
struct TimeLineSpec {
    std::string name;
    struct Moment {
        int32_t time = 0;
        int32_t code = -1;
    };
    std::vector<Moment> moments;
};
// Time lines by index; an absent entry is an empty slot.
void WriteTimeLineChunk(DataFileWriter& w, const std::vector<std::optional<TimeLineSpec>>& timelines);

// An asset chunk with no assets: an empty record list (FONT also carries
// its table of 256 character codes).
void WriteEmptyAssetChunk(DataFileWriter& w, uint32_t tag);

// SHDR: one record per shader (an empty slot for nullopt): name, kind, the
// eight source texts (GLSL ES vertex/fragment, GLSL vertex/fragment, HLSL9
// vertex/fragment, two more; empty texts are written as none), the attribute
// names; with `extended` the kind gets bit 31 and a version 0 word follows.
struct ShaderSpec {
    std::string name;
    uint32_t kind = 1;
    std::string sources[8];
    std::vector<std::string> attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    bool extended = false;
};
void WriteShaderChunk(DataFileWriter& w, const std::vector<std::optional<ShaderSpec>>& shaders);

// EXTN: packages of library files and their functions (an absent entry at
// any level is an empty slot). Empty texts are written as none.
struct ExtensionFunctionSpec {
    std::string name, external_name;
    uint32_t id = 0;
    uint32_t kind = 11;
    uint32_t result_kind = 0;
    std::vector<uint32_t> arg_kinds;
};
struct ExtensionFileSpec {
    std::string file_name, final_function, init_function;
    uint32_t kind = 1;
    std::vector<std::optional<ExtensionFunctionSpec>> functions;
};
struct ExtensionPackageSpec {
    std::string name, second_text, third_text;
    std::vector<std::optional<ExtensionFileSpec>> files;
};
void WriteExtensionChunk(DataFileWriter& w, const std::vector<std::optional<ExtensionPackageSpec>>& packages);
