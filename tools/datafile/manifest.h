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
//                  "usage_identifier": [4 words], "value64", "feature_mask", "steam_app_id",
//                  "debugger_port", "frame_rate", "usage_report", "trailer_identifier": [4 words],
//                  "room_order": [room indices] },
//   "options":   { "layout": "new" | "old", "version", "flags": number or [names],
//                  "window_colour", "colour_depth", "resolution", "refresh_rate",
//                  "text", "constants": {"name": "value" or null, ...} },
//   "languages": { "entries": [ids], "languages": [{"name", "region", "texts": [...]}] },
//   "sounds":    [ {"name", "index", "kind", "type", "file", "file_name", "volume", "pitch", "group", "effects"}
//                  or {"name", "index", "length", ...} made by the art generator ],
//   "audio_groups": [group names, the first being group 0],
//   "sprites":   [ {"name", "index", "frames": ["file.png", ...], "origin": [x, y], "bbox": [l, t, r, b],
//                   "bbox_mode", "precise", "transparent", "smooth", "preload", "page_format"}
//                  or {"name", "index", "size": [w, h], "frame_count", "origin", "bbox", ...} drawn by the
//                  art generator, or null ],
//   "backgrounds": [ {"name", "index", "image": "file.png", "transparent", "smooth", "preload", "page_format",
//                  "tile_set": {"tile_width", "tile_height", "border_x", "border_y", "columns", "tile_count",
//                  "frames_per_tile", "frame_time", "frame_table"} (second generation)}
//                  or {"name", "index", "size": [w, h], ...}, or null ],
//   "fonts":     [ {"name", "index", "display_name", "face", "size", "bold", "italic", "first", "last"} ],
//   "shaders":   [ {"name", "index", "vertex": "file.vsh", "fragment": "file.fsh"} ],
//   "scripts":   [ {"name", "index", "code": the code entry it runs}, or null ],
//   "objects", "rooms": object "sprite" and "mask", room background slots' "background" and
//                  instances' "object" take an index or a name; object events' "code", rooms' and
//                  instances' "creation_code" and "precreation_code" a code entry's index or name;
//                  objects' and rooms' "physics" (manifest.cpp, ObjectPhysics and WriteRooms);
//                  a room of "format" 2 or more has "layers" (manifest.cpp, RoomLayers) and its
//                  instances name theirs in "layer"
//   "code":      [ {"name", "locals": count or [names by slot], "arguments", "flags",
//                   "text": assembly (tools/datafile/assembler.h) or "file",
//                   "source" or "source_file": the text the line table points into (default: the assembly),
//                   or "shares": another entry, "at": its label where this entry starts} ],
//   "scripts":   [ {"name", "code": entry name or index} or null ] or {"script name": entry, ...},
//   "global_init": [code entry names or indices]
// }
// With code entries the build also gives the debug-information file (line
// tables and source texts) to be written beside the data file.
//
// Asset lists place their entries by "index" when they carry one (all or
// none), else by position. Assets drawn by the generator are read from the
// art folder: <art>/sprites/<name>.png (a strip of frame_count frames),
// <art>/backgrounds/<name>.png, <art>/sounds/<name>.wav, <art>/fonts/<name>.png
// and .json. Their images share texture pages; an image named by file keeps
// a page of its own, kept as a PNG or, with "page_format" "dxt1", "dxt3",
// "dxt5" or "argb" (uncompressed A8R8G8B8), written as a DDS page of that
// layout. Collision masks come from the frames' alpha for precise
// sprites, else from the box.
//
// Asset kinds whose chunk writers are not built yet ("extensions") are
// refused when they hold anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `base_dir` is the folder that file names in the manifest are relative to;
// `art_dir` the art generator's output folder (empty: none).
// `debug_info` (when given) receives the debug-information file, empty when
// the manifest has no code.
std::vector<uint8_t> BuildDataFile(const std::string& manifest_json, const std::string& base_dir,
                                   const std::string& art_dir = "", std::vector<uint8_t>* debug_info = nullptr);
// The manifest file with the files of its "include" list merged in.
std::vector<uint8_t> BuildDataFileFromManifest(const std::string& manifest_path, const std::string& art_dir,
                                               std::vector<uint8_t>* debug_info = nullptr);

// The info flag and option flag names the manifest accepts.
struct FlagName {
    const char* name;
    uint32_t bit;  // a mask for info flags, a bit number for option flags
};
extern const FlagName kInfoFlagNames[];
extern const size_t kInfoFlagNameCount;
extern const FlagName kOptionFlagNames[];
extern const size_t kOptionFlagNameCount;
