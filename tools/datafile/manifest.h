// Builds a game data file from a JSON manifest of the game's assets. Each
// top-level key belongs to one chunk writer; chunks are written in the
// order the runner requires, and every chunk without content in the
// manifest is written in its minimal form. Errors throw std::runtime_error
// with the manifest path of the offending value ("header.window.width: ...").
//
// {
//   "header":    { "name", "file_name", "config", "display_name",
//                  "bytecode_version", "debugging_disabled", "version": [major, minor, release, build],
//                  "game_id", "identifier": [4 words], "instance_id_start", "tile_id_start",
//                  "window": {"width", "height"}, "info_flags": number or [names],
//                  "usage_identifier": [4 words], "feature_mask", "debugger_port",
//                  "frame_rate", "usage_report", "room_order": [room indices] },
//   "options":   { "layout": "new" | "old", "version", "flags": number or [names],
//                  "window_colour", "colour_depth", "resolution", "refresh_rate",
//                  "text", "constants": {"name": "value" or null, ...} },
//   "languages": { "entries": [ids], "languages": [{"name", "region", "texts": [...]}] },
//   "sounds":    [ {"name", "kind", "type", "file", "file_name", "volume", "pitch", "group", "effects"} ],
//   "audio_groups": [group names, the first being group 0],
//   "sprites":   [ {"name", "frames": ["file.png", ...], "origin": [x, y], "bbox": [l, t, r, b],
//                   "bbox_mode", "precise", "transparent", "smooth", "preload"} or null ],
//   "backgrounds": [ {"name", "image": "file.png", "transparent", "smooth", "preload"} or null ]
// }
//
// Each sprite frame and background image is a texture page of its own (TXTR)
// with one entry (TPAG); a sprite's frames take the size of its first.
//
// Asset kinds whose chunk writers are not built yet (
// "objects", "rooms", ...) are refused when they hold anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `base_dir` is the folder that file names in the manifest are relative to.
std::vector<uint8_t> BuildDataFile(const std::string& manifest_json, const std::string& base_dir);

// The info flag and option flag names the manifest accepts.
struct FlagName {
    const char* name;
    uint32_t bit;  // a mask for info flags, a bit number for option flags
};
extern const FlagName kInfoFlagNames[];
extern const size_t kInfoFlagNameCount;
extern const FlagName kOptionFlagNames[];
extern const size_t kOptionFlagNameCount;
