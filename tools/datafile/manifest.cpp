// The manifest is walked with small typed getters that name the JSON path of
// every bad value. The chunk table fixes the order and which writer fills
// each chunk; an asset kind gets its writer here when its subsystem lands.
#include "manifest.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <json-c/json.h>
#include <memory>
#include <stdexcept>

#include "art_files.h"
#include "asset_names.h"
#include "audio/sound.h"
#include "audio_writers.h"
#include "chunk_writers.h"
#include "code_writers.h"
#include "core/memory/size_limits.h"
#include "draw/sprites/sprite_vector.h"
#include "gfx/images/image_codecs.h"
#include "gfx/images/image_dds.h"
#include "image_writers.h"
#include "manifest_bounds.h"
#include "manifest_load.h"
#include "manifest_nodes.h"
#include "physics/bounds.h"
#include "runner/datafile/data_layout.h"
#include "texture_packer.h"
#include "writer.h"

// Maps the names a manifest may list under the header's "info_flags" to whole masks, so Flags must
// be called on this table with `as_bits` false. WriteHeader stores the resulting word, and
// HeaderObjectRuntime reads the same names to test one of them.
const FlagName kInfoFlagNames[] = {
    {"fullscreen", info_flag::kFullscreen},
    {"interpolate", info_flag::kInterpolate},
    {"scale", info_flag::kScale},
    {"show_cursor", info_flag::kShowCursor},
    {"resizable", info_flag::kResizable},
    {"no_external_builtins", info_flag::kNoExternalBuiltins},
    {"roaming_save_area", info_flag::kRoamingSaveArea},
    {"borderless", info_flag::kBorderless},
    {"object_runtime", info_flag::kObjectRuntime},
    {"builtin_splash", info_flag::kBuiltinSplash},
};
// Counted from the table itself, so a name added above is known to Flags without a second edit.
const size_t kInfoFlagNameCount = sizeof kInfoFlagNames / sizeof kInfoFlagNames[0];

// Unlike kInfoFlagNames, this table holds bit numbers, which Flags must shift: callers pass
// `as_bits` true. WriteOptions and ManifestNewAudio both do, and ManifestNewAudio tests the result
// with 1u << option_bit::kNewAudio.
const FlagName kOptionFlagNames[] = {
    {"fullscreen", option_bit::kFullscreen},
    {"new_audio", option_bit::kNewAudio},
    {"show_cursor", option_bit::kShowCursor},
    {"switch_display_mode", option_bit::kSwitchDisplayMode},
    {"alt_enter_fullscreen", option_bit::kAltEnterFullscreen},
    {"freeze_on_focus_loss", option_bit::kFreezeOnFocusLoss},
    {"errors_fatal", option_bit::kErrorsFatal},
    {"fast_collision", option_bit::kFastCollision},
    {"compatible_boxes", option_bit::kCompatibleBoxes},
};
const size_t kOptionFlagNameCount = sizeof kOptionFlagNames / sizeof kOptionFlagNames[0];

namespace {

// Fills four words from an array member of exactly four numbers. When the key is absent `out` is
// left untouched, so the defaults of the spec that owns the array stand.
void Words(const Node& object, const char* key, uint32_t (&out)[4])
{
    Node n = Member(object, key);
    if (!Present(n)) return;
    std::vector<Node> items = Elements(n);
    if (items.size() != 4) Bad(n.path, "expected four words");
    for (int i = 0; i < 4; ++i) out[i] = uint32_t(Integer(items[i], kWordLow, kWordHigh));
}

// A flag word: a number, or a list of flag names. `as_bits`: the table holds
// bit numbers rather than masks.
uint32_t Flags(const Node& n, const FlagName* names, size_t count, bool as_bits)
{
    // Anything but an array is read as the complete word and skips the name table, so a manifest
    // can set bits that have no name here.
    if (!json_object_is_type(n.value, json_type_array)) return uint32_t(Integer(n, kWordLow, kWordHigh));
    // Starts from zero rather than from a default word: an empty list clears all flags, and a list
    // has to name each flag it wants, including those set by default.
    uint32_t flags = 0;
    for (const Node& item : Elements(n)) {
        std::string name = Text(item);
        // The null pointer marks a name not yet found. A name that matches nothing is refused at
        // its own path, so a misspelt flag cannot silently drop out of the word.
        const FlagName* found = nullptr;
        for (size_t i = 0; i < count; ++i)
            if (name == names[i].name) found = &names[i];
        if (found == nullptr) Bad(item.path, "unknown flag \"" + name + "\"");
        // With `as_bits` an entry holding 3 adds 1u << 3 = 8; without it the entry's value is the
        // mask and is added as it is. Because the values are or-ed, a name listed twice changes
        // nothing.
        flags |= as_bits ? 1u << found->bit : found->bit;
    }
    return flags;
}

// What the chunk writers share during one build. They receive it const, but `pages`, `packer`,
// `code` and `budget` point at objects they change, so a writer's result can depend on the writers
// that ran before it. The pointers refer to locals of BuildFromRoot and are good only while it
// runs.
struct BuildContext {
    // Borrowed: the JSON tree belongs to the unique_ptr in BuildDataFile or
    // BuildDataFileFromManifest, and the nodes read from it point into that tree.
    Node root;
    // The folder put before file names in the manifest; when it is empty the names are used as
    // they stand.
    std::string base_dir;
    std::string art_dir;                 // the art generator's output; empty when not given
    TexturePageWriter* pages = nullptr;  // shared by SPRT, BGND, FONT, TPAG and TXTR
    TexturePacker* packer = nullptr;     // images that share pages, placed before TPAG
    // The asset lists by index.
    std::vector<Node> sprites, backgrounds, sounds, fonts, shaders, scripts;
    // Filled by ReadCode before the first writer runs, because timelines, objects, rooms and
    // scripts look entries up by name well before the CODE chunk is written.
    CodeBuild* code = nullptr;  // the code entries, shared by CODE, VARI, FUNC and the debug file
    // One running total for the complete manifest: images, glyph pages, frame tables and tile maps
    // are charged to the same object, not one budget per asset.
    SizeBudget* budget = nullptr;  // what the sizes given so far come to
};

using ChunkWriterFn = void (*)(DataFileWriter& w, uint32_t tag, const Node& section, const BuildContext& context);

// Instance ids a manifest leaves out continue after the highest id given
// (at least 100000); the header's counter then starts at the last of them.
struct InstanceIds {
    // The floor of the numbering: ids below 100000 do not lower it, they merely leave it
    // unchanged.
    int64_t last_given = 100000;
    // How many instances carry no id, and so how many numbers WriteRooms will hand out above
    // `last_given`.
    int64_t missing = 0;
};

// Walks all rooms in advance, since the header chunk is written long before the rooms but must
// know their last id. WriteRooms calls it again to get the same starting point, so both must count
// the same instances as missing an id.
InstanceIds CountInstanceIds(const BuildContext& context)
{
    InstanceIds ids;
    Node rooms = Member(context.root, "rooms");
    // Entries of an unexpected shape are passed over here and below instead of being refused;
    // WriteRooms reads the same section later with its own checks.
    if (!Present(rooms) || !json_object_is_type(rooms.value, json_type_array)) return ids;
    for (const Node& room : Elements(rooms)) {
        if (!Present(room) || !json_object_is_type(room.value, json_type_object)) continue;
        Node instances = Member(room, "instances");
        if (!Present(instances) || !json_object_is_type(instances.value, json_type_array)) continue;
        for (const Node& in : Elements(instances)) {
            if (!json_object_is_type(in.value, json_type_object)) continue;
            Node id = Member(in, "id");
            // An id given anywhere raises the start for all missing ones, even in earlier rooms.
            // That is why the highest id has to be known before the first number is handed out:
            // numbering on the fly could collide with an id given further on.
            if (Present(id)) ids.last_given = std::max(ids.last_given, Integer(id, 0, INT32_MAX));
            else ++ids.missing;
        }
    }
    return ids;
}

// Fills a HeaderSpec from the "header" section over its defaults and writes it. Runs first in the
// chunk table and looks ahead into "rooms" for the instance counter; the room order is copied as
// given here and held against the rooms later, by CheckRoomOrder.
void WriteHeader(DataFileWriter& w, uint32_t, const Node& n, const BuildContext& context)
{
    HeaderSpec h;
    const InstanceIds ids = CountInstanceIds(context);
    // With the highest given id 100005 and two instances without one, this is 100007, and
    // WriteRooms hands out 100006 and 100007. With no rooms it is 100000.
    const int64_t last_id = ids.last_given + ids.missing;
    // Set before the section is looked at, so that a manifest without a "header" still gets a
    // counter that matches its rooms.
    h.instance_id_start = uint32_t(last_id);
    if (Present(n)) {
        OnlyKeys(n, {"name", "file_name", "config", "display_name", "bytecode_version", "debugging_disabled", "version",
                     "game_id", "identifier", "instance_id_start", "tile_id_start", "window", "info_flags",
                     "usage_identifier", "value64", "feature_mask", "steam_app_id", "debugger_port", "frame_rate",
                     "usage_report", "trailer_identifier", "room_order"});
        // The name has to be read before the next two lines, which fall back on it when
        // "file_name" or "display_name" is absent.
        h.game_name = TextOr(n, "name", h.game_name);
        h.file_name = TextOr(n, "file_name", h.game_name);
        h.display_name = TextOr(n, "display_name", h.game_name);
        h.config_name = TextOr(n, "config", h.config_name);
        h.bytecode_version = int(IntegerOr(n, "bytecode_version", h.bytecode_version, 0, 255));
        h.debugging_disabled = BoolOr(n, "debugging_disabled", false);
        if (Node version = Member(n, "version"); Present(version)) {
            std::vector<Node> parts = Elements(version);
            if (parts.empty() || parts.size() > 4) Bad(version.path, "expected one to four numbers");
            // The numbers fill the fields from the left, and those not given keep their defaults:
            // [2, 3] sets major and minor and leaves release and build alone.
            uint32_t* fields[4] = {&h.major, &h.minor, &h.release, &h.build};
            for (size_t i = 0; i < parts.size(); ++i) *fields[i] = uint32_t(Integer(parts[i], 0, kWordHigh));
        }
        h.game_id = int32_t(IntegerOr(n, "game_id", 0));
        Words(n, "identifier", h.identifier);
        if (Node start = Member(n, "instance_id_start"); Present(start)) {
            h.instance_id_start = uint32_t(Integer(start, kWordLow, kWordHigh));
            // A counter below the last id of the rooms is refused, because ids continued from it
            // would meet those of instances already placed. The comparison is made in 64 bits, so
            // the sum in `last_id` is not cut down first.
            if (int64_t(h.instance_id_start) < last_id)
                Bad(start.path, "must be at least the last instance id of the rooms, " + std::to_string(last_id));
        } else {
            h.instance_id_start = uint32_t(last_id);
        }
        h.tile_id_start = uint32_t(IntegerOr(n, "tile_id_start", h.tile_id_start));
        if (Node window = Member(n, "window"); Present(window)) {
            OnlyKeys(window, {"width", "height"});
            h.window_width = int32_t(IntegerOr(window, "width", h.window_width, 0, INT32_MAX));
            h.window_height = int32_t(IntegerOr(window, "height", h.window_height, 0, INT32_MAX));
        }
        if (Node flags = Member(n, "info_flags"); Present(flags))
            h.info_flags = Flags(flags, kInfoFlagNames, kInfoFlagNameCount, false);
        Words(n, "usage_identifier", h.usage_identifier);
        // The value must fit a signed 64-bit integer and not be negative, so the top bit of the
        // stored word cannot be set from a manifest. The feature mask below keeps the same limit.
        if (Node value = Member(n, "value64"); Present(value)) h.value64 = uint64_t(Integer(value, 0, INT64_MAX));
        if (Node mask = Member(n, "feature_mask"); Present(mask)) h.feature_mask = uint64_t(Integer(mask, 0, INT64_MAX));
        h.steam_app_id = uint32_t(IntegerOr(n, "steam_app_id", h.steam_app_id, 0, kWordHigh));
        h.debugger_port = uint32_t(IntegerOr(n, "debugger_port", h.debugger_port));
        h.frame_rate = float(NumberOr(n, "frame_rate", h.frame_rate));
        h.usage_report = BoolOr(n, "usage_report", false) ? 1 : 0;
        Words(n, "trailer_identifier", h.trailer_identifier);
        if (Node rooms = Member(n, "room_order"); Present(rooms))
            for (const Node& room : Elements(rooms)) h.room_order.push_back(int32_t(Integer(room, 0, INT32_MAX)));
    }
    // Reached with or without a "header" section; in the latter case the chunk holds the spec's
    // defaults and the counted instance id.
    WriteHeaderChunk(w, h);
}

// Reads the "options" section over the defaults of OptionsSpec and writes the chunk in either
// case. The flag word matters beyond this chunk: ManifestNewAudio reads it again to decide how
// sounds are checked.
void WriteOptions(DataFileWriter& w, uint32_t, const Node& n, const BuildContext&)
{
    OptionsSpec o;
    if (Present(n)) {
        OnlyKeys(n, {"layout", "version", "flags", "window_colour", "colour_depth", "resolution", "refresh_rate", "text",
                     "constants"});
        // An absent "layout" counts as "new" once the section exists. Other texts are refused, so
        // the comparison that follows has just two outcomes.
        std::string layout = TextOr(n, "layout", "new");
        if (layout != "new" && layout != "old") Bad(Join(n.path, "layout"), "expected \"new\" or \"old\"");
        o.new_layout = layout == "new";
        o.version = uint32_t(IntegerOr(n, "version", o.version));
        // A list given here replaces the default flags as a block; it does not add to them.
        if (Node flags = Member(n, "flags"); Present(flags))
            o.flags = Flags(flags, kOptionFlagNames, kOptionFlagNameCount, true);
        o.window_colour = uint32_t(IntegerOr(n, "window_colour", o.window_colour));
        o.colour_depth = int32_t(IntegerOr(n, "colour_depth", 0, 0, 2));
        o.resolution = int32_t(IntegerOr(n, "resolution", 0, 0, 6));
        o.refresh_rate = int32_t(IntegerOr(n, "refresh_rate", 0, 0, 5));
        o.text = TextOr(n, "text", "");
        if (Node constants = Member(n, "constants"); Present(constants)) {
            ExpectObject(constants);
            // Constants are free-form keys, so the object is walked with json-c's iterator instead
            // of being checked by OnlyKeys.
            for (auto iter = json_object_iter_begin(constants.value), end = json_object_iter_end(constants.value);
                 !json_object_iter_equal(&iter, &end); json_object_iter_next(&iter)) {
                std::string name = json_object_iter_peek_name(&iter);
                // Built by hand because the value comes from the iterator and not from Member; the
                // joined path lets a fault in the value name its constant.
                Node value = {json_object_iter_peek_value(&iter), Join(constants.path, name)};
                if (name.empty()) Bad(value.path, "a constant needs a name");
                // A constant whose value is null is kept with no value (nullopt), which stays
                // distinct from one whose text is empty.
                if (Present(value)) o.constants.emplace_back(name, Text(value));
                else o.constants.emplace_back(name, std::nullopt);
            }
        }
    }
    WriteOptionsChunk(w, o);
}

// Reads the entry ids first and then the languages, whose texts correspond to those ids by
// position. The two lists are tied together by their length alone.
void WriteLanguages(DataFileWriter& w, uint32_t, const Node& n, const BuildContext&)
{
    LanguageSpec spec;
    if (Present(n)) {
        OnlyKeys(n, {"entries", "languages"});
        // Has to come before the languages: their text counts are compared with the number of ids
        // collected here, wherever "entries" stands in the JSON.
        if (Node entries = Member(n, "entries"); Present(entries))
            for (const Node& e : Elements(entries)) spec.entry_ids.push_back(Text(e));
        if (Node languages = Member(n, "languages"); Present(languages)) {
            for (const Node& l : Elements(languages)) {
                OnlyKeys(l, {"name", "region", "texts"});
                LanguageSpec::Entry entry;
                entry.name = TextOr(l, "name", "");
                entry.region = TextOr(l, "region", "");
                if (Node texts = Member(l, "texts"); Present(texts))
                    for (const Node& t : Elements(texts)) entry.texts.push_back(Text(t));
                // With three entries a language needs exactly three texts; one too few would shift
                // no text but leave the last id without any. A language may leave "texts" out only
                // when there are no entries.
                if (entry.texts.size() != spec.entry_ids.size())
                    Bad(Join(l.path, "texts"), "expected one text per entry (" + std::to_string(spec.entry_ids.size()) + ")");
                spec.languages.push_back(std::move(entry));
            }
        }
    }
    WriteLanguageChunk(w, spec);
}

// Extensions: [{"name", "second", "third", "files": [{"file", "init",
// "final", "kind", "functions": [{"name", "external", "id", "kind",
// "result", "args": [kinds]}]}]}]; null leaves an empty slot at any level.
// Result and argument kinds: "real" (0), "string" (1) or a number.
std::vector<Node> ElementsOr(const Node& object, const char* key);

// Used for results and arguments alike. The two words are shorthands for 0 and 1; other texts are
// refused, and a number is stored as given without being held to those two values.
uint32_t ExtensionKind(const Node& n)
{
    if (json_object_is_type(n.value, json_type_string)) {
        const std::string text = Text(n);
        if (text == "real") return 0;
        if (text == "string") return 1;
        Bad(n.path, "expected \"real\", \"string\" or a number");
    }
    return uint32_t(Integer(n, kWordLow, kWordHigh));
}

// Reads three nested levels, packages, files and functions, into lists of optionals. At each level
// a null adds an empty optional and goes on, so the entries after it keep their position. Missing
// "files", "functions" or "args" count as empty lists through ElementsOr.
void WriteExtensions(DataFileWriter& w, uint32_t, const Node& n, const BuildContext&)
{
    std::vector<std::optional<ExtensionPackageSpec>> packages;
    if (Present(n))
        for (const Node& item : Elements(n)) {
            if (!Present(item)) {
                packages.emplace_back();
                continue;
            }
            OnlyKeys(item, {"name", "second", "third", "files"});
            ExtensionPackageSpec p;
            p.name = TextOr(item, "name", "");
            p.second_text = TextOr(item, "second", "");
            p.third_text = TextOr(item, "third", "");
            for (const Node& file : ElementsOr(item, "files")) {
                if (!Present(file)) {
                    p.files.emplace_back();
                    continue;
                }
                OnlyKeys(file, {"file", "init", "final", "kind", "functions"});
                ExtensionFileSpec f;
                f.file_name = TextOr(file, "file", "");
                f.init_function = TextOr(file, "init", "");
                f.final_function = TextOr(file, "final", "");
                f.kind = uint32_t(IntegerOr(file, "kind", 1));
                for (const Node& fn : ElementsOr(file, "functions")) {
                    if (!Present(fn)) {
                        f.functions.emplace_back();
                        continue;
                    }
                    OnlyKeys(fn, {"name", "external", "id", "kind", "result", "args"});
                    ExtensionFunctionSpec s;
                    s.name = TextOr(fn, "name", "");
                    // The external name falls back on the function's own, so it is needed only
                    // where the two differ; "name" is therefore read first.
                    s.external_name = TextOr(fn, "external", s.name);
                    s.id = uint32_t(IntegerOr(fn, "id", 0));
                    s.kind = uint32_t(IntegerOr(fn, "kind", 11));
                    // Left out, the result keeps the kind that ExtensionFunctionSpec starts with.
                    if (Node result = Member(fn, "result"); Present(result)) s.result_kind = ExtensionKind(result);
                    for (const Node& kind : ElementsOr(fn, "args")) s.arg_kinds.push_back(ExtensionKind(kind));
                    f.functions.emplace_back(std::move(s));
                }
                p.files.emplace_back(std::move(f));
            }
            packages.emplace_back(std::move(p));
        }
    WriteExtensionChunk(w, packages);
}

// The position in this table is the event's type number, so the order must not change: "create" is
// 0, "collision" 4 and "precreate" 14. WriteObjects searches it by name, indexes it for its
// message, and has the count of 15 and the limit of 14 written out, so a new entry needs those
// changed too.
const char* const kEventTypeNames[] = {"create",   "destroy",    "alarm",   "step",    "collision",
                                       "keyboard", "mouse",      "other",   "draw",    "keypress",
                                       "keyrelease", "unnamed",  "cleanup", "gesture", "precreate"};

// Reads the version apart from WriteHeader, with the same limits and the same default, for the
// parts whose format depends on it: ReadCode, WriteObjects, WriteRooms and HeaderObjectRuntime.
// The two readings must agree, or the header would announce another version than the chunks were
// written for.
int HeaderBytecodeVersion(const BuildContext& context)
{
    Node header = Member(context.root, "header");
    return Present(header) ? int(IntegerOr(header, "bytecode_version", HeaderSpec().bytecode_version, 0, 255))
                           : HeaderSpec().bytecode_version;
}

// The header pre-pass reads the object-runtime flag above byte-code version 7.
bool HeaderObjectRuntime(const BuildContext& context)
{
    Node header = Member(context.root, "header");
    // A node with a null value stands for an absent section, so a missing header and a missing
    // "info_flags" take the same way out below.
    Node flags = Present(header) ? Member(header, "info_flags") : Node{nullptr, ""};
    // The order of the tests matters: Flags runs only on a present node. With version 7 the answer
    // is false even when the flag is set; from 8 on the flag decides.
    return Present(flags) && HeaderBytecodeVersion(context) > 7 &&
           (Flags(flags, kInfoFlagNames, kInfoFlagNameCount, false) & info_flag::kObjectRuntime) != 0;
}

// A code entry given by index (-1: none) or by the name of an entry of "code".
int32_t CodeRef(const Node& n, const BuildContext& context)
{
    // A text that starts with a digit or '-' goes to Integer like a number. An entry whose name
    // begins that way therefore cannot be named here and has to be given by its index.
    if (!IsText(n) || std::isdigit(static_cast<unsigned char>(*json_object_get_string(n.value))) ||
        *json_object_get_string(n.value) == '-')
        return int32_t(Integer(n, -1, INT32_MAX));
    // The lookup searches the entries collected by ReadCode, so it works only after BuildFromRoot
    // has assigned them. The result is the entry's place in that list.
    const int32_t found = CodeBuild_Find(*context.code, Text(n));
    if (found < 0) Bad(n.path, "no code entry is named \"" + Text(n) + "\"");
    return found;
}

// For optional code members: absent means -1, the value CodeRef also accepts for "none", so the
// writers have one way to say that no code is attached.
int32_t CodeRefOr(const Node& object, const char* key, const BuildContext& context)
{
    Node n = Member(object, key);
    return Present(n) ? CodeRef(n, context) : -1;
}

// An object given by index or by the name of an object of the manifest.
int32_t ObjectRef(const Node& n, const BuildContext& context)
{
    // The same rule as in CodeRef: texts starting with a digit or '-' are numbers. The lower limit
    // is kWordLow and not -1, so other negative values pass as they are.
    if (!json_object_is_type(n.value, json_type_string) || std::isdigit(static_cast<unsigned char>(*json_object_get_string(n.value))) ||
        *json_object_get_string(n.value) == '-')
        return int32_t(Integer(n, kWordLow, INT32_MAX));
    std::string name = Text(n);
    Node objects = Member(context.root, "objects");
    if (Present(objects)) {
        std::vector<Node> items = Elements(objects);
        // Counts null slots too, so the index found is the slot WriteObjects gives that object.
        // The first object of the name wins. The names compared are those in the manifest: an
        // object without "name" is not found under the default name WriteObjects makes up for it.
        for (size_t i = 0; i < items.size(); ++i)
            if (Present(items[i]) && TextOr(items[i], "name", "") == name) return int32_t(i);
    }
    Bad(n.path, "no object is named \"" + name + "\"");
}

// An object's "physics": {"shape": "circle" | "box" | "polygon" or 0 to 2,
// "points": [[x, y], ...] (a circle's centre then a point on its rim),
// "density", "restitution", "friction", "linear_damping", "angular_damping",
// "group", "sensor", "awake", "kinematic"}.
double Number(const Node& n)
{
    // The type is tested first because json_object_get_double also converts texts and answers 0
    // for values it cannot convert; without the test a wrong value would become a coordinate.
    if (!json_object_is_type(n.value, json_type_double) && !json_object_is_type(n.value, json_type_int))
        Bad(n.path, "expected a number");
    return json_object_get_double(n.value);
}

// Reads an object's "physics" into `o`, over the defaults of ObjectSpec, then asks the runner's
// own rules about the material and damping. Its presence alone turns physics on, so an empty
// object {} gives a body with default values.
void ObjectPhysics(const Node& n, ObjectSpec* o)
{
    OnlyKeys(n, {"shape", "points", "density", "restitution", "friction", "linear_damping", "angular_damping", "group",
                 "sensor", "awake", "kinematic"});
    o->physics = true;
    if (Node shape = Member(n, "shape"); Present(shape)) {
        if (json_object_is_type(shape.value, json_type_string)) {
            const std::string name = Text(shape);
            const char* names[] = {"circle", "box", "polygon"};
            // Marks the name as not yet found; the loop replaces it with the position in `names`,
            // so "circle" is 0, "box" 1 and "polygon" 2, the same numbers the numeric form
            // accepts.
            o->shape = -1;
            for (int k = 0; k < 3; ++k)
                if (name == names[k]) o->shape = k;
            if (o->shape < 0) Bad(shape.path, "unknown physics shape \"" + name + "\"");
        } else {
            o->shape = int32_t(Integer(shape, 0, 2));
        }
    }
    // The points are collected in the order given and their number is not tied to the shape here;
    // the check is that each is a pair of numbers.
    if (Node points = Member(n, "points"); Present(points))
        for (const Node& p : Elements(points)) {
            std::vector<Node> xy = Elements(p);
            if (xy.size() != 2) Bad(p.path, "expected [x, y]");
            o->points.push_back({float(Number(xy[0])), float(Number(xy[1]))});
        }
    o->density = float(NumberOr(n, "density", o->density));
    o->restitution = float(NumberOr(n, "restitution", o->restitution));
    o->friction = float(NumberOr(n, "friction", o->friction));
    o->linear_damping = float(NumberOr(n, "linear_damping", o->linear_damping));
    o->angular_damping = float(NumberOr(n, "angular_damping", o->angular_damping));
    // What the runner refuses as the body binds is refused here, at its key.
    auto refuse = [&](const char* key, const std::string& fault) {
        if (!fault.empty()) Bad(Member(n, key).path, "the runner refuses it: " + fault);
    };
    // One property is passed at a time with 0.0 for the others, so a fault that comes back belongs
    // to the key being tested and the message can point there. The values tested are those already
    // narrowed to float, as they will be stored.
    refuse("density", Physics_MaterialFault(o->density, 0.0, 0.0));
    refuse("friction", Physics_MaterialFault(0.0, o->friction, 0.0));
    refuse("restitution", Physics_MaterialFault(0.0, 0.0, o->restitution));
    refuse("linear_damping", Physics_DampingFault(o->linear_damping, 0.0));
    refuse("angular_damping", Physics_DampingFault(0.0, o->angular_damping));
    // Held to the range of a signed 16-bit number although the field is assigned as 32 bits.
    o->group = int32_t(IntegerOr(n, "group", 0, INT16_MIN, INT16_MAX));
    o->sensor = BoolOr(n, "sensor", false);
    o->awake = BoolOr(n, "awake", true);
    o->kinematic = BoolOr(n, "kinematic", false);
}

// Turns the "objects" list into one optional spec per slot. References to sprites, parents, masks
// and code are resolved to indices on the way, from lists that BuildFromRoot has prepared, so an
// object may name a parent that stands later in the list.
void WriteObjects(DataFileWriter& w, uint32_t tag, const Node& n, const BuildContext& context)
{
    if (!Present(n)) {
        WriteEmptyAssetChunk(w, tag);
        return;
    }
    std::vector<std::optional<ObjectSpec>> objects;
    for (const Node& item : Elements(n)) {
        if (!Present(item)) {
            // The empty slot keeps the numbering: later objects hold the index that ObjectRef
            // finds for them.
            objects.emplace_back();
            continue;
        }
        OnlyKeys(item, {"name", "sprite", "visible", "solid", "persistent", "depth", "parent", "mask", "events", "physics"});
        ObjectSpec o;
        if (Node physics = Member(item, "physics"); Present(physics)) ObjectPhysics(physics, &o);
        // The default name is built from the slot number, null slots included: an unnamed third
        // entry becomes "object2".
        o.name = TextOr(item, "name", "object" + std::to_string(objects.size()));
        if (Node sprite = Member(item, "sprite"); Present(sprite)) o.sprite = AssetRef(sprite, context.sprites, "sprite");
        o.visible = BoolOr(item, "visible", true);
        o.solid = BoolOr(item, "solid", false);
        o.persistent = BoolOr(item, "persistent", false);
        o.depth = int32_t(IntegerOr(item, "depth", 0));
        if (Node parent = Member(item, "parent"); Present(parent)) o.parent = ObjectRef(parent, context);
        if (Node mask = Member(item, "mask"); Present(mask)) o.mask = AssetRef(mask, context.sprites, "sprite");
        if (Node events = Member(item, "events"); Present(events)) {
            for (const Node& e : Elements(events)) {
                OnlyKeys(e, {"type", "number", "code"});
                ObjectSpec::Event event;
                Node type = Member(e, "type");
                if (!Present(type)) Bad(e.path, "an event needs a type");
                if (json_object_is_type(type.value, json_type_string)) {
                    std::string name = Text(type);
                    // Marks the name as unknown until the table gives its position.
                    event.type = -1;
                    for (int t = 0; t < 15; ++t)
                        if (name == kEventTypeNames[t]) event.type = t;
                    if (event.type < 0) Bad(type.path, "unknown event type \"" + name + "\"");
                } else {
                    event.type = int32_t(Integer(type, 0, 14));
                }
                // The type has to be settled before this: for a collision (type 4) the number is
                // the other object, by name or index, while for other types it is a plain count
                // from 0. Left out, the number keeps the default of the event.
                Node number = Member(e, "number");
                if (Present(number))
                    event.number = event.type == 4 ? ObjectRef(number, context) : int32_t(Integer(number, 0, INT32_MAX));
                // The runner keeps one event of a type and number: a second would silently replace the first.
                for (const ObjectSpec::Event& had : o.events)
                    if (had.type == event.type && had.number == event.number)
                        Bad(e.path, "object \"" + o.name + "\" already has an event of type " +
                                        kEventTypeNames[event.type] + ", number " + std::to_string(event.number) +
                                        ": an object holds one event of a type and number");
                // An event may have no code; it is then stored with -1.
                event.code = CodeRefOr(e, "code", context);
                o.events.push_back(event);
            }
        }
        objects.emplace_back(std::move(o));
    }
    WriteObjectChunk(w, objects, HeaderBytecodeVersion(context));
}

// Time lines: {"name", "moments": [{"time" (steps), "code"}]} with the
// moments in ascending time order; null leaves an empty slot.
void WriteTimeLines(DataFileWriter& w, uint32_t tag, const Node& n, const BuildContext& context)
{
    if (!Present(n)) {
        WriteEmptyAssetChunk(w, tag);
        return;
    }
    // One optional per entry, so a null keeps its place in the numbering.
    std::vector<std::optional<TimeLineSpec>> timelines;
    for (const Node& item : Elements(n)) {
        if (!Present(item)) {
            timelines.emplace_back();
            continue;
        }
        OnlyKeys(item, {"name", "moments"});
        TimeLineSpec t;
        t.name = TextOr(item, "name", "timeline" + std::to_string(timelines.size()));
        if (Node moments = Member(item, "moments"); Present(moments)) {
            for (const Node& m : Elements(moments)) {
                OnlyKeys(m, {"time", "code"});
                TimeLineSpec::Moment moment;
                // A moment without "time" is at step 0. Since times must rise, only the first
                // moment can leave it out.
                moment.time = int32_t(IntegerOr(m, "time", 0, 0, INT32_MAX));
                // Equal times are refused as well: 0, 30, 30 fails at the third moment. Comparing
                // with the last one stored is enough, as those before it already rise.
                if (!t.moments.empty() && moment.time <= t.moments.back().time)
                    Bad(m.path, "moments must be in ascending time order");
                moment.code = CodeRefOr(m, "code", context);
                t.moments.push_back(moment);
            }
        }
        timelines.emplace_back(std::move(t));
    }
    WriteTimeLineChunk(w, timelines);
}

// Room layers (format 2 and up): {"name", "id" (default: position + 1),
// "type": "background" | "instances" | "assets" | "tilemap" or a number,
// "depth", "x", "y", "hspeed", "vspeed", "visible"} and by type
// "background": {"visible", "foreground", "sprite", "htiled", "vtiled",
// "stretch", "colour", "first_frame", "speed", "speed_type"}; "tiles":
// [{"x", "y", "sprite", "left", "top", "width", "height", "depth", "id",
// "xscale", "yscale", "colour"}] and "sprites": [{"name", "sprite", "x",
// "y", "xscale", "yscale", "colour", "speed", "speed_type", "first_frame",
// "rotation"}]; "tilemap": {"tile_set", "width", "height", "cells": [row by
// row]}. Instances join a layer by naming it in their "layer".
int32_t LayerType(const Node& n)
{
    // A number is taken as given and may lie outside the four named types, in which case none of
    // the type's own parts is accepted by `only_for`.
    if (!IsText(n)) return int32_t(Integer(n, kWordLow, INT32_MAX));
    const std::string name = Text(n);
    const char* names[] = {"background", "instances", "assets", "tilemap"};
    // The type is the position plus one: "background" 1, "instances" 2, "assets" 3, "tilemap" 4.
    // RoomLayers and WriteRooms compare against these numbers directly, so the order of the names
    // is fixed.
    for (int32_t k = 0; k < 4; ++k)
        if (name == names[k]) return k + 1;
    Bad(n.path, "expected background, instances, assets, tilemap or a number");
}

// Reads the layers of one room, checking that ids differ and that type-specific parts stand in a
// layer of the right type. The instance lists stay empty here; WriteRooms fills them when it meets
// instances that name a layer.
std::vector<RoomSpec::Layer> RoomLayers(const Node& list, const BuildContext& context)
{
    std::vector<RoomSpec::Layer> layers;
    for (const Node& n : Elements(list)) {
        OnlyKeys(n, {"name", "id", "type", "depth", "x", "y", "hspeed", "vspeed", "visible", "background", "tiles",
                     "sprites", "tilemap"});
        RoomSpec::Layer l;
        l.name = TextOr(n, "name", "");
        // The default follows the position and does not look at ids given by hand: if the first
        // layer has id 2 and the second has none, the second also gets 2 and is refused below.
        l.id = int32_t(IntegerOr(n, "id", int64_t(layers.size()) + 1, 0, INT32_MAX));
        Node type = Member(n, "type");
        if (!Present(type)) Bad(n.path, "a layer needs a type");
        l.type = LayerType(type);
        l.depth = int32_t(IntegerOr(n, "depth", 0));
        l.x = float(NumberOr(n, "x", 0.0));
        l.y = float(NumberOr(n, "y", 0.0));
        l.hspeed = float(NumberOr(n, "hspeed", 0.0));
        l.vspeed = float(NumberOr(n, "vspeed", 0.0));
        l.visible = BoolOr(n, "visible", true);
        for (const RoomSpec::Layer& other : layers)
            if (other.id == l.id) Bad(n.path, "layer id " + std::to_string(l.id) + " is used twice");
        // Refuses a part that the layer's type has no use for, instead of dropping it unseen. The
        // reverse is allowed: a layer may leave its own part out and keep the defaults.
        auto only_for = [&](const char* key, int32_t wanted) {
            if (Node part = Member(n, key); Present(part) && l.type != wanted)
                Bad(part.path, "belongs to another layer type");
        };
        only_for("background", 1);
        only_for("tiles", 3);
        only_for("sprites", 3);
        only_for("tilemap", 4);
        if (Node b = Member(n, "background"); Present(b)) {
            OnlyKeys(b, {"visible", "foreground", "sprite", "htiled", "vtiled", "stretch", "colour", "first_frame",
                         "speed", "speed_type"});
            RoomSpec::Layer::Background& d = l.background;
            d.visible = BoolOr(b, "visible", true);
            d.foreground = BoolOr(b, "foreground", false);
            if (Node sprite = Member(b, "sprite"); Present(sprite)) d.sprite = AssetRef(sprite, context.sprites, "sprite");
            d.htiled = BoolOr(b, "htiled", false);
            d.vtiled = BoolOr(b, "vtiled", false);
            d.stretch = BoolOr(b, "stretch", false);
            d.colour = uint32_t(IntegerOr(b, "colour", 0xFFFFFFFF));
            d.first_frame = float(NumberOr(b, "first_frame", 0.0));
            d.speed = float(NumberOr(b, "speed", 1.0));
            d.speed_type = int32_t(IntegerOr(b, "speed_type", 0));
        }
        if (Node tiles = Member(n, "tiles"); Present(tiles)) {
            for (const Node& t : Elements(tiles)) {
                OnlyKeys(t, {"x", "y", "sprite", "left", "top", "width", "height", "depth", "id", "xscale", "yscale",
                             "colour"});
                RoomSpec::Tile tile;
                tile.x = int32_t(IntegerOr(t, "x", 0));
                tile.y = int32_t(IntegerOr(t, "y", 0));
                Node sprite = Member(t, "sprite");
                if (!Present(sprite)) Bad(t.path, "a tile needs a sprite");
                // The field is called `background`, but in a layer's tile it receives a sprite
                // index, looked up among the sprites.
                tile.background = AssetRef(sprite, context.sprites, "sprite");
                tile.left = int32_t(IntegerOr(t, "left", 0));
                tile.top = int32_t(IntegerOr(t, "top", 0));
                tile.width = int32_t(IntegerOr(t, "width", 0, 0, INT32_MAX));
                tile.height = int32_t(IntegerOr(t, "height", 0, 0, INT32_MAX));
                // A tile without a depth takes that of its layer, so the layer's depth must have
                // been read by now.
                tile.depth = int32_t(IntegerOr(t, "depth", l.depth));
                tile.id = int32_t(IntegerOr(t, "id", 0));
                tile.xscale = float(NumberOr(t, "xscale", 1.0));
                tile.yscale = float(NumberOr(t, "yscale", 1.0));
                tile.colour = uint32_t(IntegerOr(t, "colour", 0xFFFFFFFF));
                l.tiles.push_back(tile);
            }
        }
        if (Node sprites = Member(n, "sprites"); Present(sprites)) {
            for (const Node& e : Elements(sprites)) {
                OnlyKeys(e, {"name", "sprite", "x", "y", "xscale", "yscale", "colour", "speed", "speed_type",
                             "first_frame", "rotation"});
                RoomSpec::Layer::Sprite sp;
                sp.name = TextOr(e, "name", "");
                Node sprite = Member(e, "sprite");
                if (!Present(sprite)) Bad(e.path, "a sprite element needs a sprite");
                sp.sprite = AssetRef(sprite, context.sprites, "sprite");
                sp.x = int32_t(IntegerOr(e, "x", 0));
                sp.y = int32_t(IntegerOr(e, "y", 0));
                sp.xscale = float(NumberOr(e, "xscale", 1.0));
                sp.yscale = float(NumberOr(e, "yscale", 1.0));
                sp.colour = uint32_t(IntegerOr(e, "colour", 0xFFFFFFFF));
                sp.speed = float(NumberOr(e, "speed", 1.0));
                sp.speed_type = int32_t(IntegerOr(e, "speed_type", 0));
                sp.first_frame = float(NumberOr(e, "first_frame", 0.0));
                sp.rotation = float(NumberOr(e, "rotation", 0.0));
                l.sprites.push_back(sp);
            }
        }
        if (Node map = Member(n, "tilemap"); Present(map)) {
            OnlyKeys(map, {"tile_set", "width", "height", "cells"});
            Node set = Member(map, "tile_set");
            if (!Present(set)) Bad(map.path, "a tilemap needs a tile set");
            // Tile sets live in the backgrounds, hence the lookup there and not among the sprites.
            l.tile_set = AssetRef(set, context.backgrounds, "background");
            l.cells_wide = int32_t(IntegerOr(map, "width", 0, 0, 65536));
            l.cells_high = int32_t(IntegerOr(map, "height", 0, 0, 65536));
            // Held to the bound with every other map before any was made (ChargeTileSizes).
            const size_t wanted = size_t(l.cells_wide) * size_t(l.cells_high);
            // Without "cells" the map is filled with zeros at its full size. With them the count
            // must match exactly: a map of 4 x 3 needs 12, and a short list would move the rows
            // after the gap.
            Node cells = Member(map, "cells");
            if (Present(cells)) {
                for (const Node& c : Elements(cells)) l.cells.push_back(uint32_t(Integer(c, 0, UINT32_MAX)));
                if (l.cells.size() != wanted)
                    Bad(cells.path, "expected width x height = " + std::to_string(wanted) + " cells");
            } else {
                l.cells.assign(wanted, 0);
            }
        }
        layers.push_back(std::move(l));
    }
    return layers;
}

// Turns the "rooms" list into one optional spec per slot, resolving objects, code, sprites and
// backgrounds to indices. Instance ids that the manifest leaves out are numbered across all rooms
// in reading order. Within a room the layers are read before the instances, because instances
// enter layers by name.
void WriteRooms(DataFileWriter& w, uint32_t tag, const Node& n, const BuildContext& context)
{
    if (!Present(n)) {
        WriteEmptyAssetChunk(w, tag);
        return;
    }
    InstanceIds ids = CountInstanceIds(context);
    // Starts at the highest id given in any room and is raised once per instance without an id, so
    // its last value equals the counter WriteHeader computed from the same count.
    int64_t next_id = ids.last_given;
    std::vector<std::optional<RoomSpec>> rooms;
    for (const Node& item : Elements(n)) {
        if (!Present(item)) {
            rooms.emplace_back();
            continue;
        }
        OnlyKeys(item, {"name", "caption", "width", "height", "speed", "persistent", "colour", "show_colour",
                        "creation_code", "views_enabled", "views", "instances", "backgrounds", "clear_window",
                        "clear_display", "format", "layers", "physics"});
        RoomSpec r;
        // "physics": {"gravity": [x, y], "pixels_to_metres"} gives the room a world.
        if (Node physics = Member(item, "physics"); Present(physics)) {
            OnlyKeys(physics, {"gravity", "pixels_to_metres"});
            // The presence of "physics" gives the room a world, even when gravity and scale are
            // left at their defaults.
            r.physics = true;
            if (Node gravity = Member(physics, "gravity"); Present(gravity)) {
                std::vector<Node> xy = Elements(gravity);
                if (xy.size() != 2) Bad(gravity.path, "expected [x, y]");
                r.gravity_x = float(Number(xy[0]));
                r.gravity_y = float(Number(xy[1]));
            }
            // The scale and the gravity are narrowed to float first and checked afterwards, so the
            // check sees the values that the record will hold.
            r.pixels_to_metres = float(NumberOr(physics, "pixels_to_metres", r.pixels_to_metres));
            // What the runner refuses as the room's world is made.
            const std::string scale = Physics_ScaleFault(r.pixels_to_metres);
            if (!scale.empty()) Bad(Member(physics, "pixels_to_metres").path, "the runner refuses it: " + scale);
            const std::string gravity = Physics_GravityFault(r.gravity_x, r.gravity_y);
            if (!gravity.empty()) Bad(Member(physics, "gravity").path, "the runner refuses it: " + gravity);
        }
        // As for objects, the default name carries the slot number, with null slots counted.
        r.name = TextOr(item, "name", "room" + std::to_string(rooms.size()));
        r.caption = TextOr(item, "caption", "");
        // Sizes are whole numbers of the record's signed words, never wrapped.
        r.width = int32_t(IntegerOr(item, "width", r.width, 0, INT32_MAX));
        r.height = int32_t(IntegerOr(item, "height", r.height, 0, INT32_MAX));
        r.speed = int32_t(IntegerOr(item, "speed", r.speed));
        r.persistent = BoolOr(item, "persistent", false);
        r.colour = uint32_t(IntegerOr(item, "colour", r.colour));
        r.show_colour = BoolOr(item, "show_colour", true);
        r.creation_code = CodeRefOr(item, "creation_code", context);
        r.views_enabled = BoolOr(item, "views_enabled", false);
        // An absent format is 0, so a room with layers has to state its format; the next check
        // refuses layers below 2.
        r.format = int16_t(IntegerOr(item, "format", 0, 0, INT16_MAX));
        if (Node layers = Member(item, "layers"); Present(layers)) {
            if (r.format < 2) Bad(layers.path, "layers need a room format of 2 or more");
            // Must stay ahead of the "instances" block below, which searches these layers by name
            // and adds ids to them.
            r.layers = RoomLayers(layers, context);
        }
        if (Node views = Member(item, "views"); Present(views)) {
            std::vector<Node> list = Elements(views);
            // More than eight views are refused, not cut off; fewer are stored as given without
            // being filled up here.
            if (list.size() > 8) Bad(views.path, "a room has at most 8 views");
            for (const Node& v : list) {
                OnlyKeys(v, {"visible", "x", "y", "width", "height", "angle", "port_x", "port_y", "port_width",
                             "port_height", "border_x", "border_y", "speed_x", "speed_y", "follow"});
                RoomSpec::View view;
                view.visible = BoolOr(v, "visible", false);
                view.x = int32_t(IntegerOr(v, "x", 0));
                view.y = int32_t(IntegerOr(v, "y", 0));
                view.width = int32_t(IntegerOr(v, "width", 640, 0, INT32_MAX));
                view.height = int32_t(IntegerOr(v, "height", 480, 0, INT32_MAX));
                // The port defaults to the view's own size.
                view.port_x = int32_t(IntegerOr(v, "port_x", 0));
                view.port_y = int32_t(IntegerOr(v, "port_y", 0));
                // The view's width and height are read above for this: a view 320 wide with no
                // "port_width" gets a port 320 wide, not the general default of 640.
                view.port_width = int32_t(IntegerOr(v, "port_width", view.width, 0, INT32_MAX));
                view.port_height = int32_t(IntegerOr(v, "port_height", view.height, 0, INT32_MAX));
                view.border_x = int32_t(IntegerOr(v, "border_x", 32));
                view.border_y = int32_t(IntegerOr(v, "border_y", 32));
                view.speed_x = int32_t(IntegerOr(v, "speed_x", -1));
                view.speed_y = int32_t(IntegerOr(v, "speed_y", -1));
                // Without "follow" the view keeps the default of RoomSpec::View.
                if (Node follow = Member(v, "follow"); Present(follow)) view.follow = ObjectRef(follow, context);
                r.views.push_back(view);
            }
        }
        r.clear_window = BoolOr(item, "clear_window", false);
        r.clear_display = BoolOr(item, "clear_display", true);
        if (Node slots = Member(item, "backgrounds"); Present(slots)) {
            std::vector<Node> list = Elements(slots);
            // The same limit as for the views, refused and not cut off.
            if (list.size() > 8) Bad(slots.path, "a room has at most 8 backgrounds");
            for (const Node& b : list) {
                OnlyKeys(b, {"visible", "foreground", "background", "x", "y", "tile_x", "tile_y", "hspeed", "vspeed",
                             "stretch"});
                RoomSpec::Background slot;
                slot.visible = BoolOr(b, "visible", false);
                slot.foreground = BoolOr(b, "foreground", false);
                if (Node background = Member(b, "background"); Present(background))
                    slot.background = AssetRef(background, context.backgrounds, "background");
                slot.x = int32_t(IntegerOr(b, "x", 0));
                slot.y = int32_t(IntegerOr(b, "y", 0));
                slot.tile_x = BoolOr(b, "tile_x", true);
                slot.tile_y = BoolOr(b, "tile_y", true);
                slot.hspeed = int32_t(IntegerOr(b, "hspeed", 0));
                slot.vspeed = int32_t(IntegerOr(b, "vspeed", 0));
                slot.stretch = BoolOr(b, "stretch", false);
                r.backgrounds.push_back(slot);
            }
        }
        if (Node instances = Member(item, "instances"); Present(instances)) {
            for (const Node& in : Elements(instances)) {
                OnlyKeys(in, {"x", "y", "object", "id", "creation_code", "precreation_code", "xscale", "yscale",
                              "colour", "angle", "layer"});
                RoomSpec::Instance instance;
                instance.x = int32_t(IntegerOr(in, "x", 0));
                instance.y = int32_t(IntegerOr(in, "y", 0));
                Node object = Member(in, "object");
                if (!Present(object)) Bad(in.path, "an instance needs an object");
                instance.object = ObjectRef(object, context);
                Node id = Member(in, "id");
                // A given id leaves `next_id` alone. With the highest given id 100005, the first
                // two instances without one become 100006 and 100007, whichever rooms they are in.
                instance.id = int32_t(Present(id) ? Integer(id, 0, INT32_MAX) : ++next_id);
                instance.creation_code = CodeRefOr(in, "creation_code", context);
                instance.precreation_code = CodeRefOr(in, "precreation_code", context);
                instance.xscale = float(NumberOr(in, "xscale", 1.0));
                instance.yscale = float(NumberOr(in, "yscale", 1.0));
                instance.colour = uint32_t(IntegerOr(in, "colour", 0xFFFFFFFF));
                instance.angle = float(NumberOr(in, "angle", 0.0));
                if (Node layer = Member(in, "layer"); Present(layer)) {
                    // The instance layer of that name lists the instance.
                    const std::string name = Text(layer);
                    // Finds the first layer of that name. If two layers share a name, the first
                    // alone is judged, so an instance layer behind another of the same name cannot
                    // be reached.
                    auto named = std::find_if(r.layers.begin(), r.layers.end(),
                                              [&](const RoomSpec::Layer& l) { return l.name == name; });
                    // The name test and the type test share one message. Type 2 is "instances" in
                    // LayerType; a layer given by that number is accepted like one given by name.
                    if (named == r.layers.end() || named->type != 2)
                        Bad(layer.path, "names no instance layer of the room");
                    // The layer stores just the id, while the full record goes into the room's own
                    // list below, so an instance on a layer appears in both.
                    named->instances.push_back(instance.id);
                }
                r.instances.push_back(instance);
            }
        }
        rooms.emplace_back(std::move(r));
    }
    WriteRoomChunk(w, rooms, HeaderBytecodeVersion(context));
}

// Writes a chunk without content and ignores its section. It serves the DAFL entry of the chunk
// table, which has no key in the manifest.
void WriteEmpty(DataFileWriter& w, uint32_t tag, const Node&, const BuildContext&) { w.EmptyChunk(tag); }

// Paths: {"name", "kind" ("straight", "smooth" or a number), "closed",
// "precision", "points": [{"x", "y", "speed" (percent, 100 by default)}]};
// null leaves an empty slot.
void WritePaths(DataFileWriter& w, uint32_t tag, const Node& n, const BuildContext&)
{
    if (!Present(n)) {
        WriteEmptyAssetChunk(w, tag);
        return;
    }
    // A null entry stays as an empty slot, so the paths after it keep their index.
    std::vector<std::optional<PathSpec>> paths;
    for (const Node& item : Elements(n)) {
        if (!Present(item)) {
            paths.emplace_back();
            continue;
        }
        OnlyKeys(item, {"name", "kind", "closed", "precision", "points"});
        PathSpec p;
        p.name = TextOr(item, "name", "path" + std::to_string(paths.size()));
        if (Node kind = Member(item, "kind"); Present(kind)) {
            const bool named = json_object_is_type(kind.value, json_type_string);
            // The words give 0 and 1; other values, texts included, go on to Integer, which reads
            // or refuses them.
            if (named && Text(kind) == "straight") p.kind = 0;
            else if (named && Text(kind) == "smooth") p.kind = 1;
            else p.kind = uint32_t(Integer(kind, kWordLow, kWordHigh));
        }
        p.closed = BoolOr(item, "closed", false);
        p.precision = uint32_t(IntegerOr(item, "precision", 4));
        if (Node points = Member(item, "points"); Present(points)) {
            for (const Node& point : Elements(points)) {
                OnlyKeys(point, {"x", "y", "speed"});
                p.points.push_back({float(NumberOr(point, "x", 0.0)), float(NumberOr(point, "y", 0.0)),
                                    float(NumberOr(point, "speed", 100.0))});
            }
        }
        paths.emplace_back(std::move(p));
    }
    WritePathChunk(w, paths);
}

// ---- Images: sprites, backgrounds and font pages. Images named by file in
// the manifest keep a page each, as they are; images drawn by the art
// generator share pages (the packer places them before TPAG is written).

bool SecondGeneration(const BuildContext& context)
{
    // A missing header, a missing version or an empty list counts as first generation. The first
    // number alone decides: [2] and [2, 3] answer true, [1, 4] false. Sprites, backgrounds and
    // texture pages all ask here, so they agree on the generation.
    Node header = Member(context.root, "header");
    if (!Present(header)) return false;
    Node version = Member(header, "version");
    if (!Present(version)) return false;
    std::vector<Node> parts = Elements(version);
    return !parts.empty() && Integer(parts[0], 0, kWordHigh) > 1;
}

std::string ManifestPath(const BuildContext& context, const std::string& name)
{
    // An empty base folder must not produce a leading "/", which would turn a relative name into
    // one from the root.
    return context.base_dir.empty() ? name : context.base_dir + "/" + name;
}

// The art generator's file for an asset it draws: <art>/<folder>/<name><extension>.
std::string ArtPath(const Node& entry, const BuildContext& context, const char* folder, const std::string& name,
                    const char* extension)
{
    // Asked per asset, so a build without "--art" works as long as the manifest holds nothing that
    // the generator draws.
    if (context.art_dir.empty()) Bad(entry.path, "is made by the art generator: name its folder with --art");
    return context.art_dir + "/" + folder + "/" + name + extension;
}

// The form of the pages an asset's image files become ("page_format"): the
// PNG as it is, or a DDS page in one of the layouts the runner decodes.
struct PageFormatName {
    // The word a manifest uses in "page_format".
    const char* name;
    // The layout handed to DDS_Encode for that word.
    DDSFormat dds;
};
// "png" is not in the table because it needs no encoding: PageFormat answers null for it.
constexpr PageFormatName kPageFormats[] = {
    {"dxt1", DDSFormat::kDXT1}, {"dxt3", DDSFormat::kDXT3}, {"dxt5", DDSFormat::kDXT5}, {"argb", DDSFormat::kARGB}};

// Null for "png" (the default).
const PageFormatName* PageFormat(const Node& entry)
{
    const Node n = Member(entry, "page_format");
    if (!Present(n)) return nullptr;
    const std::string name = Text(n);
    if (name == "png") return nullptr;
    // The answer points into the static table, so a caller may keep it without owning anything.
    for (const PageFormatName& f : kPageFormats)
        if (name == f.name) return &f;
    Bad(n.path, "\"" + name + "\" is no page format (png, dxt1, dxt3, dxt5, argb)");
}

// Reads a PNG named by the manifest, charges its size to the budget and adds it to the pages,
// answering the page entry's index. `pixels`, when not null, receives the decoded image, which
// WriteSprites needs for its masks. `format` null keeps the file's bytes as the page; otherwise
// they are replaced by a DDS encoding.
int AddImageFile(const Node& n, const BuildContext& context, Image* pixels, const PageFormatName* format)
{
    const std::string path = ManifestPath(context, Text(n));
    std::vector<uint8_t> bytes = ReadWholeFile(path, n.path);
    int width = 0, height = 0;
    // The size comes from the PNG header, so the budget can be charged before any pixels are
    // decoded.
    if (!PNGHeaderSize(bytes, &width, &height)) Bad(n.path, path + " is not a PNG image");
    // Each file is a texture page of its own, held as the runner holds one.
    Bounds_ChargeImage(*context.budget, n.path, width, height, path + ", an image");
    // Decoding is skipped when nobody needs the pixels: a background kept as PNG goes into its
    // page without being unpacked.
    if (pixels || format) {
        Image image = ReadImage(path, n.path);
        // The encoding has to happen before `image` is moved out two lines further down, which
        // would leave it without pixels.
        if (format) bytes = DDS_Encode(image.pixels.data(), image.width, image.height, format->dds, false);
        if (format && bytes.empty()) Bad(n.path, path + " could not be encoded as DDS");
        if (pixels) *pixels = std::move(image);
    }
    // The size passed is the one from the header, also for a DDS page.
    return context.pages->AddImage(std::move(bytes), width, height);
}

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// An image of the art folder that must have the given size.
Image ReadArtImage(const Node& entry, const std::string& path, int64_t width, int64_t height, const std::string& what)
{
    Image image = ReadImage(path, entry.path);
    // The size must match exactly, because callers derive positions from the manifest's numbers:
    // WriteSprites cuts a strip at multiples of the frame width.
    if (image.width != width || image.height != height)
        Bad(entry.path, path + " is " + SizeText(image.width, image.height) + ", expected " + SizeText(width, height) +
                            (what.empty() ? "" : " (" + what + ")"));
    return image;
}

// Collision masks: a frame's alpha (any alpha is solid) for precise sprites,
// otherwise one mask filling the box.
void DeriveMasks(SpriteSpec& s, const std::vector<Image>& frames)
{
    // A mask here is one byte per pixel, row by row, so the pixel (x, y) lies at y * width + x: in
    // a sprite 16 wide, (3, 2) is byte 35. Precise sprites get one mask per frame, the others a
    // single one for all frames. Size, box and `precise` must be set before the call.
    const size_t pixels = size_t(s.width) * size_t(s.height);
    if (s.precise) {
        for (const Image& f : frames) {
            std::vector<uint8_t> mask(pixels, 0);
            // Both loops stop at the smaller of sprite and frame, so neither buffer is read or
            // written past its end; mask bytes outside the frame stay 0.
            for (int y = 0; y < std::min(s.height, f.height); ++y)
                for (int x = 0; x < std::min(s.width, f.width); ++x)
                    mask[size_t(y) * size_t(s.width) + size_t(x)] = (f.At(x, y) >> 24) != 0 ? 1 : 0;
            s.masks.push_back(std::move(mask));
        }
        return;
    }
    std::vector<uint8_t> mask(pixels, 0);
    // The box's edges are inclusive and are clipped to the sprite, so a box reaching outside is
    // allowed: with 32 x 32 and a box of [-4, 0, 15, 31], columns 0 to 15 are filled. A box whose
    // right lies left of its left fills nothing.
    for (int y = std::max(0, s.box_top); y <= std::min(s.height - 1, s.box_bottom); ++y)
        for (int x = std::max(0, s.box_left); x <= std::min(s.width - 1, s.box_right); ++x)
            mask[size_t(y) * size_t(s.width) + size_t(x)] = 1;
    s.masks.push_back(std::move(mask));
}

// Numbers of an array, each a finite number.
std::vector<float> Floats(const Node& n)
{
    std::vector<float> out;
    for (const Node& e : Elements(n)) {
        // Tested before the conversion below, since json-c would also turn a text into a number.
        if (!json_object_is_type(e.value, json_type_int) && !json_object_is_type(e.value, json_type_double))
            Bad(e.path, "expected a number");
        const double v = json_object_get_double(e.value);
        if (!std::isfinite(v)) Bad(e.path, "expected a finite number");
        out.push_back(float(v));
    }
    return out;
}

// Reads an optional list of numbers. A `count` of 0 accepts any length; otherwise the length must
// match, so an empty result then means that the key is absent, which MatrixOr and ReadVectorBlock
// rely on.
std::vector<float> FloatsOr(const Node& object, const char* key, size_t count = 0)
{
    const Node n = Member(object, key);
    if (!Present(n)) return {};
    std::vector<float> v = Floats(n);
    if (count > 0 && v.size() != count) Bad(n.path, "expected " + std::to_string(count) + " numbers");
    return v;
}

// Reads an optional flat list of 16-bit indices that come in groups, 3 for triangles and 2 for
// edges.
std::vector<uint16_t> IndicesOr(const Node& object, const char* key, size_t group)
{
    std::vector<uint16_t> out;
    const Node n = Member(object, key);
    if (!Present(n)) return out;
    for (const Node& e : Elements(n)) out.push_back(uint16_t(Integer(e, 0, 65535)));
    // The total must divide evenly: seven values for triangles leave a remainder of 1 and are
    // refused, as the last triangle would be incomplete.
    if (out.size() % group != 0) Bad(n.path, "expected groups of " + std::to_string(group));
    return out;
}

// The elements of an optional array member (none when it is absent).
std::vector<Node> ElementsOr(const Node& object, const char* key)
{
    const Node n = Member(object, key);
    return Present(n) ? Elements(n) : std::vector<Node>{};
}

// Overwrites `out` only when a matrix is given; otherwise the matrix the spec was constructed with
// stays.
void MatrixOr(const Node& object, float out[6])
{
    const std::vector<float> m = FloatsOr(object, "matrix", 6);
    if (!m.empty()) std::copy(m.begin(), m.end(), out);
}

// "vector": {"version", "bounds" [left, right, top, bottom], "items", "frames",
// "masks": {"size": [w, h], "runs": [[bytes]]}}; coordinates in twips, colours
// 0xAARRGGBB.
VectorBlockSpec ReadVectorBlock(const Node& n)
{
    // Reads the block level by level: items with their subshapes, fills, lines and paths, then the
    // frames that place items, then the masks. The result goes to VectorBlock in WriteSprites,
    // which turns it into the record's bytes.
    OnlyKeys(n, {"version", "bounds", "items", "frames", "masks"});
    VectorBlockSpec b;
    b.version = uint32_t(IntegerOr(n, "version", 8, 4, 8));
    const std::vector<float> bounds = FloatsOr(n, "bounds", 4);
    if (!bounds.empty()) std::copy(bounds.begin(), bounds.end(), b.bounds);
    for (const Node& i : ElementsOr(n, "items")) {
        OnlyKeys(i, {"id", "kind", "subshapes", "image_type", "size", "entry"});
        VectorItemSpec item;
        item.id = int32_t(IntegerOr(i, "id", 0));
        // Any text other than "bitmap" gives kind 1, the same as leaving "kind" out.
        item.kind = TextOr(i, "kind", "shape") == "bitmap" ? 2 : 1;
        item.image_type = int32_t(IntegerOr(i, "image_type", 0, 0, 9));
        item.entry = int32_t(IntegerOr(i, "entry", -1));
        if (Node size = Member(i, "size"); Present(size)) {
            // The runner makes a texture of a bitmap item of this size.
            const std::vector<int64_t> wh = Integers(size, 2, 0, SIZE_MAX_IMAGE_SIDE, "[width, height]");
            // A side of 0 is allowed and skips the check, as there is no image to hold against the
            // bound.
            if (wh[0] > 0 && wh[1] > 0) Bounds_CheckImage(size.path, wh[0], wh[1], "a bitmap");
            item.width = int32_t(wh[0]);
            item.height = int32_t(wh[1]);
        }
        for (const Node& sn : ElementsOr(i, "subshapes")) {
            OnlyKeys(sn, {"fills", "lines", "paths"});
            VectorSubshapeSpec sub;
            for (const Node& f : ElementsOr(sn, "fills")) {
                OnlyKeys(f, {"type", "colour", "kind", "entry", "matrix", "stops", "id"});
                VectorFillSpec fill;
                const std::string type = TextOr(f, "type", "solid");
                // "gradient" is 2 and "bitmap" 3; the rest is 1, a solid fill.
                fill.type = type == "gradient" ? 2 : type == "bitmap" ? 3 : 1;
                fill.colour = uint32_t(IntegerOr(f, "colour", 0xFFFFFFFF, 0, kWordHigh));
                // One key serves two fields, since a fill is either a gradient or a bitmap; the
                // type chosen above tells which of them applies.
                fill.gradient_kind = fill.bitmap_kind = int32_t(IntegerOr(f, "kind", 0, 0, 3));
                fill.entry = int32_t(IntegerOr(f, "entry", -1));
                fill.bitmap_id = int32_t(IntegerOr(f, "id", -1));
                MatrixOr(f, fill.matrix);
                for (const Node& stop : ElementsOr(f, "stops")) {
                    const std::vector<int64_t> rc = Integers(stop, 2, 0, kWordHigh, "[ratio, colour]");
                    fill.stops.emplace_back(uint32_t(rc[0]), uint32_t(rc[1]));
                }
                sub.fills.push_back(fill);
            }
            for (const Node& l : ElementsOr(sn, "lines")) sub.lines.push_back(uint32_t(Integer(l, 0, kWordHigh)));
            for (const Node& pn : ElementsOr(sn, "paths")) {
                OnlyKeys(pn, {"fill", "line", "fill_vertices", "fill_triangles", "line_vertices", "line_triangles",
                              "fill_fringe_edges", "fill_fringe_vectors", "line_fringe_edges", "line_fringe_vectors"});
                VectorPathSpec path;
                path.fill = int32_t(IntegerOr(pn, "fill", -1));
                path.line = int32_t(IntegerOr(pn, "line", -1));
                path.fill_vertices = FloatsOr(pn, "fill_vertices");
                path.line_vertices = FloatsOr(pn, "line_vertices");
                // The index lists are checked for their range and grouping here, not against the
                // number of vertices read above.
                path.fill_triangles = IndicesOr(pn, "fill_triangles", 3);
                path.line_triangles = IndicesOr(pn, "line_triangles", 3);
                path.fill_fringe_edges = IndicesOr(pn, "fill_fringe_edges", 2);
                path.line_fringe_edges = IndicesOr(pn, "line_fringe_edges", 2);
                path.fill_fringe_vectors = FloatsOr(pn, "fill_fringe_vectors");
                path.line_fringe_vectors = FloatsOr(pn, "line_fringe_vectors");
                sub.paths.push_back(path);
            }
            item.subshapes.push_back(sub);
        }
        b.items.push_back(item);
    }
    for (const Node& fn : ElementsOr(n, "frames")) {
        // A frame is directly an array of placed objects, without an object around it.
        std::vector<VectorObjectSpec> frame;
        for (const Node& o : Elements(fn)) {
            OnlyKeys(o, {"item", "depth", "clip_depth", "draw", "multiply", "add", "matrix"});
            VectorObjectSpec object;
            object.item = int32_t(IntegerOr(o, "item", 0));
            object.depth = int32_t(IntegerOr(o, "depth", 1));
            object.clip_depth = int32_t(IntegerOr(o, "clip_depth", 0));
            object.draw = BoolOr(o, "draw", true);
            if (Node m = Member(o, "multiply"); Present(m)) {
                const std::vector<int64_t> v = Integers(m, 4, INT32_MIN, INT32_MAX, "[red, green, blue, alpha]");
                // The four factors are stored as raw 32-bit integers in the order red, green,
                // blue, alpha; without the key the spec's defaults stand. "add" below works the
                // same way.
                for (int k = 0; k < 4; ++k) object.mult[k] = int32_t(v[size_t(k)]);
            }
            if (Node a = Member(o, "add"); Present(a)) {
                const std::vector<int64_t> v = Integers(a, 4, INT32_MIN, INT32_MAX, "[red, green, blue, alpha]");
                for (int k = 0; k < 4; ++k) object.add[k] = int32_t(v[size_t(k)]);
            }
            MatrixOr(o, object.matrix);
            frame.push_back(object);
        }
        b.frames.push_back(frame);
    }
    if (Node masks = Member(n, "masks"); Present(masks)) {
        OnlyKeys(masks, {"size", "runs"});
        const Node size = Member(masks, "size");
        // Once "masks" is present its size is required, and both sides must be at least 1.
        const std::vector<int64_t> wh = Integers(size, 2, 1, SIZE_MAX_IMAGE_SIDE, "[width, height]");
        b.mask_width = int32_t(wh[0]);
        b.mask_height = int32_t(wh[1]);
        const std::vector<Node> list = ElementsOr(masks, "runs");
        // The runner unpacks every mask at its full size, and drops the
        // sprite's vector data whose masks come to more than its bound.
        const uint64_t bytes = uint64_t(wh[0]) * uint64_t(wh[1]) * list.size();
        if (bytes > kVectorMaxMaskBytes)
            Bad(size.path, std::to_string(list.size()) + " masks of " + std::to_string(wh[0]) + " x " +
                               std::to_string(wh[1]) + " come to " + std::to_string(bytes) + " bytes, past the bound of " +
                               std::to_string(kVectorMaxMaskBytes));
        for (const Node& runs : list) {
            std::vector<uint8_t> mask_runs;
            // The runs are copied byte by byte as the manifest gives them; they are not unpacked
            // or compared with the mask size here.
            for (const Node& r : Elements(runs)) mask_runs.push_back(uint8_t(Integer(r, 0, 255)));
            b.masks.push_back(mask_runs);
        }
    }
    return b;
}

// Builds one spec per sprite slot, with frames from one of two sources: image files, which get a
// page each, or a strip drawn by the generator, which is cut up and handed to the packer. Then
// come the box, the masks derived from the decoded pixels, and an optional vector or skeleton
// part. It works on the placed list in the context, not on the raw section.
void WriteSprites(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    std::vector<std::optional<SpriteSpec>> sprites;
    for (const Node& e : context.sprites) {
        if (!Present(e)) {
            sprites.emplace_back();
            continue;
        }
        Node frames = Member(e, "frames"), size = Member(e, "size");
        // A size without frames marks a sprite for the art generator. If "frames" is present the
        // sprite counts as one made of files, and "size" is then refused as an unknown key.
        const bool drawn = !Present(frames) && Present(size);
        // A drawn sprite may carry hints for the generator besides these.
        if (!drawn)
            OnlyKeys(e, {"name", "index", "frames", "origin", "bbox", "bbox_mode", "precise", "transparent", "smooth",
                         "preload", "skeleton", "vector", "page_format"});
        ExpectObject(e);
        SpriteSpec s;
        s.name = Text(Member(e, "name"));
        std::vector<Image> pixels;
        if (drawn) {
            // The size and frame count are limited and charged to the budget before the strip is
            // read, so an oversized request fails without an image being loaded.
            const std::vector<int64_t> wh = Integers(size, 2, 1, 32767, "[width, height]");
            const int64_t count = IntegerOr(e, "frame_count", 1, 1, 32767);
            Bounds_ChargeStrip(*context.budget, size.path, wh[0], wh[1], count);
            const std::string path = ArtPath(e, context, "sprites", s.name, ".png");
            // The frames stand side by side in one image: four frames of 32 x 16 need a strip of
            // exactly 128 x 16.
            const Image strip = ReadArtImage(e, path, wh[0] * count, wh[1],
                                             std::to_string(count) + " frames of " + SizeText(wh[0], wh[1]));
            s.width = int32_t(wh[0]);
            s.height = int32_t(wh[1]);
            for (int64_t f = 0; f < count; ++f) {
                // Frame f starts at f times the frame width: in a strip of 32-pixel frames, frame
                // 2 is cut at x = 64.
                pixels.push_back(strip.Crop(int(f * wh[0]), 0, s.width, s.height));
                // The entry exists from here on, but its place on a page is settled only by Pack,
                // when the TPAG chunk is written.
                s.frames.push_back(context.packer->Add(*context.pages, pixels.back()));
            }
        } else if (Present(frames)) {
            for (const Node& f : Elements(frames)) {
                // Added before the call so that AddImageFile can decode into it; `pixels` and
                // `s.frames` thus stay in step, one image per frame.
                pixels.emplace_back();
                s.frames.push_back(AddImageFile(f, context, &pixels.back(), PageFormat(e)));
                // The record has one size and one mask size for every frame,
                // and the runner draws each frame as it is: none may differ.
                const PageEntrySpec& first = context.pages->Entry(s.frames[0]);
                const PageEntrySpec& added = context.pages->Entry(s.frames.back());
                if (added.bounding_width != first.bounding_width || added.bounding_height != first.bounding_height)
                    Bad(f.path, ManifestPath(context, Text(f)) + " is " + SizeText(added.bounding_width, added.bounding_height) +
                                    ", the first frame " + SizeText(first.bounding_width, first.bounding_height) +
                                    ": the frames of a sprite have one size");
            }
            // The sprite takes its size from the first frame. With an empty "frames" list there is
            // nothing to take, and the size stays at the spec's default.
            if (!s.frames.empty()) {
                const PageEntrySpec& first = context.pages->Entry(s.frames[0]);
                s.width = first.bounding_width;
                s.height = first.bounding_height;
            }
        }
        // The box covers the whole frame unless given.
        s.box_right = s.width - 1;
        s.box_bottom = s.height - 1;
        if (Node box = Member(e, "bbox"); Present(box)) {
            const std::vector<int64_t> v = Integers(box, 4, INT32_MIN, INT32_MAX, "[left, top, right, bottom]");
            s.box_left = int32_t(v[0]);
            s.box_top = int32_t(v[1]);
            s.box_right = int32_t(v[2]);
            s.box_bottom = int32_t(v[3]);
        }
        if (Node origin = Member(e, "origin"); Present(origin)) {
            const std::vector<int64_t> xy = Integers(origin, 2, INT32_MIN, INT32_MAX, "[x, y]");
            s.origin_x = int32_t(xy[0]);
            s.origin_y = int32_t(xy[1]);
        }
        s.bbox_mode = int32_t(IntegerOr(e, "bbox_mode", 0, 0, 2));
        s.precise = BoolOr(e, "precise", false);
        s.transparent = BoolOr(e, "transparent", true);
        s.smooth = BoolOr(e, "smooth", false);
        s.preload = BoolOr(e, "preload", true);
        // Runs after the box and `precise` are read, as both shape the masks. A sprite without
        // pixels, such as one that is purely vector data, gets none here.
        if (!pixels.empty()) DeriveMasks(s, pixels);
        if (Node vector = Member(e, "vector"); Present(vector)) {
            // The extended record carries one kind. If an entry has both "vector" and "skeleton",
            // the skeleton is read second and its kind 2 is the one that remains.
            s.extended = true;
            s.kind = 1;
            s.vector_block = VectorBlock(ReadVectorBlock(vector));
        }
        // {"json", "atlas", "page"}: files of a skeleton, kept in the record as kind 2.
        if (Node skeleton = Member(e, "skeleton"); Present(skeleton)) {
            OnlyKeys(skeleton, {"json", "atlas", "page"});
            // Reads one of the skeleton's text files whole. The error path is that of the key, so
            // a missing file is reported at "json" or "atlas" and not at the sprite.
            auto text = [&](const char* key) {
                const Node file = Member(skeleton, key);
                const std::vector<uint8_t> bytes = ReadWholeFile(ManifestPath(context, Text(file)), file.path);
                return std::string(bytes.begin(), bytes.end());
            };
            s.extended = true;
            s.kind = 2;
            s.skeleton_json = text("json");
            s.skeleton_atlas = text("atlas");
            const Node page = Member(skeleton, "page");
            // The page is stored in the sprite's own record as the file's bytes; it is not added
            // to the shared texture pages.
            s.skeleton_page = ReadWholeFile(ManifestPath(context, Text(page)), page.path);
            // Only the header is read, to store the page's size and hold it to the bound; the
            // picture is not decoded.
            int width = 0, height = 0;
            if (!PNGHeaderSize(s.skeleton_page, &width, &height)) Bad(page.path, "is not a PNG image");
            Bounds_CheckImage(page.path, width, height, "a page");
            s.skeleton_page_width = width;
            s.skeleton_page_height = height;
        }
        sprites.push_back(std::move(s));
    }
    WriteSpriteChunk(w, sprites, *context.pages, SecondGeneration(context));
}

// A background's tile set (second generation): {"tile_width", "tile_height",
// "border_x", "border_y", "columns", "tile_count", "frames_per_tile",
// "frame_time" (microseconds), "frame_table": tile_count x frames_per_tile
// tile indices (default: every tile shows itself in each frame)}.
void ReadTileSet(const Node& set, BackgroundSpec& b)
{
    OnlyKeys(set, {"tile_width", "tile_height", "border_x", "border_y", "columns", "tile_count", "frames_per_tile",
                   "frame_time", "frame_table"});
    // Raises the version that WriteBackgrounds set to 1 just before, so this function must be
    // called after that assignment.
    b.version = 2;
    // The geometry lies inside one image: no length past an image's side.
    b.tile_width = int32_t(IntegerOr(set, "tile_width", 0, 0, SIZE_MAX_IMAGE_SIDE));
    b.tile_height = int32_t(IntegerOr(set, "tile_height", 0, 0, SIZE_MAX_IMAGE_SIDE));
    b.border_x = int32_t(IntegerOr(set, "border_x", 0, 0, SIZE_MAX_IMAGE_SIDE));
    b.border_y = int32_t(IntegerOr(set, "border_y", 0, 0, SIZE_MAX_IMAGE_SIDE));
    b.columns = int32_t(IntegerOr(set, "columns", 1, 1, SIZE_MAX_IMAGE_SIDE));
    b.tile_count = int32_t(IntegerOr(set, "tile_count", 0, 0, 1 << 19));
    b.frames_per_tile = int32_t(IntegerOr(set, "frames_per_tile", 1, 1, 1 << 12));
    b.frame_time = IntegerOr(set, "frame_time", 0, 0, INT64_MAX);
    // Held to the bound with the tile maps before any was made (ChargeTileSizes).
    const size_t wanted = size_t(b.tile_count) * size_t(b.frames_per_tile);
    if (Node table = Member(set, "frame_table"); Present(table)) {
        // Entries are tile indices below `tile_count`. With no tiles the upper limit is -1, so any
        // entry in the table is refused.
        for (const Node& t : Elements(table)) b.frame_table.push_back(uint32_t(Integer(t, 0, b.tile_count - 1)));
        if (b.frame_table.size() != wanted)
            Bad(table.path, "expected tile_count x frames_per_tile = " + std::to_string(wanted) + " entries");
    } else {
        // The table is ordered by tile, then by frame. Three tiles of two frames give 0, 0, 1, 1,
        // 2, 2, so a tile shows itself throughout.
        for (int32_t tile = 0; tile < b.tile_count; ++tile) b.frame_table.insert(b.frame_table.end(), size_t(b.frames_per_tile), uint32_t(tile));
    }
}

// Builds one spec per background slot. As with sprites the image is either a file with its own
// page or one drawn by the generator and packed, but no masks are derived, so the pixels are not
// kept.
void WriteBackgrounds(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    std::vector<std::optional<BackgroundSpec>> backgrounds;
    for (const Node& e : context.backgrounds) {
        if (!Present(e)) {
            backgrounds.emplace_back();
            continue;
        }
        Node image = Member(e, "image"), size = Member(e, "size");
        // The same test as for sprites: a size without an image means the generator draws it, and
        // the entry may then carry keys meant for the generator.
        const bool drawn = !Present(image) && Present(size);
        if (!drawn)
            OnlyKeys(e, {"name", "index", "image", "transparent", "smooth", "preload", "tile_set", "page_format"});
        ExpectObject(e);
        BackgroundSpec b;
        b.name = Text(Member(e, "name"));
        if (drawn) {
            const std::vector<int64_t> wh = Integers(size, 2, 1, 32767, "[width, height]");
            // Charged from the manifest's size before the file is opened; ReadArtImage then makes
            // sure the file really has that size.
            Bounds_ChargeImage(*context.budget, size.path, wh[0], wh[1], "an image");
            b.entry = context.packer->Add(
                *context.pages, ReadArtImage(e, ArtPath(e, context, "backgrounds", b.name, ".png"), wh[0], wh[1], ""));
        } else if (Present(image)) {
            // The null pointer says that the pixels are not wanted, so a background kept as PNG is
            // not decoded.
            b.entry = AddImageFile(image, context, nullptr, PageFormat(e));
        }
        b.transparent = BoolOr(e, "transparent", false);
        b.smooth = BoolOr(e, "smooth", false);
        b.preload = BoolOr(e, "preload", false);
        // Must stand before the tile set is read, since ReadTileSet changes it to 2.
        b.version = 1;
        if (Node set = Member(e, "tile_set"); Present(set)) {
            // Refused at the key instead of being written into a first-generation record.
            if (!SecondGeneration(context)) Bad(set.path, "tile sets need second-generation data (version 2 or more)");
            ReadTileSet(set, b);
        }
        backgrounds.push_back(std::move(b));
    }
    WriteBackgroundChunk(w, backgrounds, *context.pages, SecondGeneration(context));
}

// A glyph's character: its code, or a text of one character (UTF-8).
uint16_t GlyphCharacter(const Node& n)
{
    // A number is the code itself, while a text is decoded: 7 is character 7, but "7" is character
    // 55.
    if (!IsText(n)) return uint16_t(Integer(n, 0, 65535));
    const std::string t = Text(n);
    const auto* p = reinterpret_cast<const unsigned char*>(t.c_str());
    // Decodes one UTF-8 sequence of up to three bytes. For "é" (C3 A9) the first byte gives 3 << 6
    // = 192 and the second 41, together 233. A four-byte sequence matches no branch and leaves the
    // length at 0, as its code would not fit 16 bits.
    uint32_t code = 0;
    size_t length = 0;
    if (p[0] < 0x80) code = p[0], length = 1;
    else if ((p[0] & 0xE0) == 0xC0 && t.size() >= 2) code = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu), length = 2;
    else if ((p[0] & 0xF0) == 0xE0 && t.size() >= 3)
        code = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu), length = 3;
    // The length must cover the complete text, which refuses a second character, and an empty text
    // too, since the first branch sets a length of 1 against a size of 0.
    if (length == 0 || length != t.size()) Bad(n.path, "expected one character or its code");
    return uint16_t(code);
}

// The generator's glyph table: {"glyphs": [{"char", "x", "y", "w", "h", "shift", "offset"}]},
// each glyph inside the page image.
std::vector<FontGlyphSpec> ReadGlyphs(const Node& entry, const std::string& path, const Image& page)
{
    // Reads and parses the table, checks each glyph against the page it was drawn on, and answers
    // the glyphs sorted by character with no character twice. The page must be decoded already, as
    // its size is the bound.
    const std::vector<uint8_t> bytes = ReadWholeFile(path, entry.path);
    json_object* raw = Manifest_Parse(std::string(bytes.begin(), bytes.end()), path);
    // Holds the JSON tree for the rest of the function, so it is released also when a check below
    // throws. The nodes point into that tree and the specs copy their values out of it.
    std::unique_ptr<json_object, void (*)(json_object*)> owner(raw, [](json_object* o) { json_object_put(o); });
    // The file's path takes the place of a manifest path, so faults in a glyph name the table
    // file.
    const Node file{raw, path};
    OnlyKeys(file, {"glyphs"});
    std::vector<FontGlyphSpec> glyphs;
    for (const Node& g : Elements(Member(file, "glyphs"))) {
        OnlyKeys(g, {"char", "x", "y", "w", "h", "shift", "offset"});
        FontGlyphSpec spec;
        spec.character = GlyphCharacter(Member(g, "char"));
        spec.x = int16_t(IntegerOr(g, "x", 0, 0, 32767));
        spec.y = int16_t(IntegerOr(g, "y", 0, 0, 32767));
        spec.width = int16_t(IntegerOr(g, "w", 0, 0, 32767));
        spec.height = int16_t(IntegerOr(g, "h", 0, 0, 32767));
        // The advance defaults to the glyph's width, which therefore has to be read first.
        spec.shift = int16_t(IntegerOr(g, "shift", spec.width, -32768, 32767));
        spec.offset = int16_t(IntegerOr(g, "offset", 0, -32768, 32767));
        // The 16-bit fields are added as int, so even 32767 + 32767 does not wrap. A glyph may
        // touch the page's right or bottom edge but not cross it.
        if (spec.x + spec.width > page.width || spec.y + spec.height > page.height)
            Bad(g.path, "the glyph lies outside its page (" + SizeText(page.width, page.height) + ")");
        glyphs.push_back(spec);
    }
    // The runner looks glyphs up in ascending order.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyphSpec& a, const FontGlyphSpec& b) { return a.character < b.character; });
    // After sorting, glyphs of one character are neighbours, so comparing each with the one before
    // it finds all duplicates.
    for (size_t i = 1; i < glyphs.size(); ++i)
        if (glyphs[i].character == glyphs[i - 1].character)
            Bad(path, "character " + std::to_string(glyphs[i].character) + " has two glyphs");
    return glyphs;
}

// Fonts rasterised by the generator: {"name", "index", "display_name", "face",
// "size", "bold", "italic", "first", "last"}; the glyph page and its table
// come from <art>/fonts/<name>.png and .json.
void WriteFonts(DataFileWriter& w, uint32_t tag, const Node&, const BuildContext& context)
{
    // Asks the placed list and not the section, so an absent "fonts" and an empty one give the
    // same empty chunk.
    if (context.fonts.empty()) {
        WriteEmptyAssetChunk(w, tag);
        return;
    }
    std::vector<std::optional<FontSpec>> fonts;
    for (const Node& e : context.fonts) {
        if (!Present(e)) {
            fonts.emplace_back();
            continue;
        }
        OnlyKeys(e, {"name", "index", "display_name", "face", "size", "bold", "italic", "first", "last"});
        FontSpec f;
        f.name = Text(Member(e, "name"));
        Text(Member(e, "face"));  // the generator's face file; a font without one has no page to read
        f.display_name = TextOr(e, "display_name", f.name);
        f.size = int32_t(IntegerOr(e, "size", f.size, 1, 4096));
        f.bold = BoolOr(e, "bold", false);
        f.italic = BoolOr(e, "italic", false);
        f.first = uint32_t(IntegerOr(e, "first", f.first, 0, 65535));
        f.last = uint32_t(IntegerOr(e, "last", f.last, 0, 65535));
        // Compared after defaults are applied, so a "first" above the default last is refused
        // unless "last" is given too.
        if (f.last < f.first) Bad(Join(e.path, "last"), "must not be below \"first\"");
        const std::string page_path = ArtPath(e, context, "fonts", f.name, ".png");
        const std::vector<uint8_t> page_bytes = ReadWholeFile(page_path, e.path);
        // The size is taken from the bytes before they are decoded, so a page that is too large is
        // refused by the budget while it is still compressed.
        int64_t page_width = 0, page_height = 0;
        // A page whose header cannot be read is refused by its decoding.
        if (Image_CheckDeclared(page_bytes.data(), page_bytes.size(), &page_width, &page_height) != ImageDeclared::kUnknown)
            Bounds_ChargeImage(*context.budget, e.path, page_width, page_height, page_path + ", a glyph page");
        Image page = DecodeImage(page_bytes, page_path, e.path);
        // The glyphs are checked against `page`, so this must come before the next line, which
        // moves the page into the packer.
        f.glyphs = ReadGlyphs(e, ArtPath(e, context, "fonts", f.name, ".json"), page);
        f.entry = context.packer->Add(*context.pages, std::move(page));
        fonts.push_back(std::move(f));
    }
    WriteFontChunk(w, fonts, *context.pages);
}

// Shaders: {"name", "index", "vertex", "fragment"}, GLSL texts in files
// relative to the manifest, stored as the record's GLSL pair.
void WriteShaders(DataFileWriter& w, uint32_t tag, const Node&, const BuildContext& context)
{
    if (context.shaders.empty()) {
        WriteEmptyAssetChunk(w, tag);
        return;
    }
    std::vector<std::optional<ShaderSpec>> shaders;
    for (const Node& e : context.shaders) {
        if (!Present(e)) {
            shaders.emplace_back();
            continue;
        }
        OnlyKeys(e, {"name", "index", "vertex", "fragment"});
        ShaderSpec s;
        s.name = Text(Member(e, "name"));
        const char* keys[2] = {"vertex", "fragment"};
        // Vertex and fragment are handled alike and go into slots 2 and 3 of the sources; the
        // other slots are left as ShaderSpec starts them. Both files are required.
        for (int k = 0; k < 2; ++k) {
            Node file = Member(e, keys[k]);
            const std::string path = ManifestPath(context, Text(file));
            const std::vector<uint8_t> bytes = ReadWholeFile(path, file.path);
            // An empty file and one with a zero byte are refused here with the file's name, before
            // they can be stored as a shader text.
            if (bytes.empty()) Bad(file.path, path + " is empty");
            if (std::find(bytes.begin(), bytes.end(), uint8_t(0)) != bytes.end()) Bad(file.path, path + " is not a text");
            s.sources[2 + k].assign(bytes.begin(), bytes.end());
        }
        shaders.push_back(std::move(s));
    }
    WriteShaderChunk(w, shaders);
}

void WriteTexturePageEntries(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    // Pack has to run after the sprites, backgrounds and fonts have added their images and before
    // the entries are written, as it decides where the shared images lie. The chunk table keeps
    // this order; a writer that adds images after TPAG would come too late.
    context.packer->Pack(*context.pages);
    context.pages->WriteTPAG(w);
}

void WriteTexturePages(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    // Comes after TPAG in the chunk table, so the shared pages made by Pack exist when the pages
    // are written.
    context.pages->WriteTXTR(w, SecondGeneration(context));
}

void WriteStrings(DataFileWriter& w, uint32_t, const Node&, const BuildContext&) { w.WriteStrings(); }

// The option flag that picks the audio system, which decides how the runner
// takes each sound's kind.
bool ManifestNewAudio(const BuildContext& context)
{
    // The flags are read a second time here because WriteOptions keeps its spec to itself. They go
    // through the same table with `as_bits` true; without flags in the manifest
    // kOptionDefaultFlags decides.
    const Node options = Member(context.root, "options");
    const Node flags = Present(options) ? Member(options, "flags") : Node{nullptr, ""};
    const uint32_t word = Present(flags) ? Flags(flags, kOptionFlagNames, kOptionFlagNameCount, true) : kOptionDefaultFlags;
    return (word & (1u << option_bit::kNewAudio)) != 0;
}

// A sound whose file image goes into AUDO, and where the manifest names it.
struct SoundFile {
    // `path` is the file to read and `where` the place in the manifest that a fault in it is
    // reported at.
    std::string path, where;
    // The kind and the type below are carried along because Sound_ImageFault judges the bytes by
    // them.
    int32_t kind;
    std::string type;
};

// Sounds: {"name", "index", "kind", "type", "file", "file_name", "volume",
// "pitch", "group", "effects"}, or {"name", "index", "length", ...} made by
// the generator (<art>/sounds/<name>.wav). A sound with a file (other than
// kind 100, which is streamed from beside the game) has its image in AUDO
// when it belongs to group 0 or the manifest names no audio groups;
// otherwise it takes the next entry of its group's file.
std::vector<std::optional<SoundSpec>> ReadSounds(const BuildContext& context, std::vector<SoundFile>* group0_files)
{
    // The function runs twice, from WriteSounds for the records and from WriteAudio for the files.
    // Both passes number the entries in the same way, which is what ties a record's `audo_index`
    // to the image written later. The collecting pointer is null in the first pass.
    std::vector<std::optional<SoundSpec>> sounds;
    if (context.sounds.empty()) return sounds;
    Node groups = Member(context.root, "audio_groups");
    // An "audio_groups" list that is present but empty counts as no groups, as if the key were
    // missing.
    const bool grouped = Present(groups) && !Elements(groups).empty();
    std::vector<int32_t> next_entry;
    for (const Node& n : context.sounds) {
        if (!Present(n)) {
            sounds.emplace_back();
            continue;
        }
        // A sound with a length but no file is made by the generator and may carry keys of its
        // own, so OnlyKeys is skipped for it.
        const bool drawn = !Present(Member(n, "file")) && Present(Member(n, "length"));
        if (!drawn)
            OnlyKeys(n, {"name", "index", "kind", "type", "file", "file_name", "volume", "pitch", "group", "effects"});
        ExpectObject(n);
        SoundSpec s;
        s.name = TextOr(n, "name", "");
        if (s.name.empty()) Bad(Join(n.path, "name"), "a sound needs a name");
        s.kind = int32_t(IntegerOr(n, "kind", s.kind, INT32_MIN, INT32_MAX));
        std::string file = TextOr(n, "file", "");
        std::string path = file.empty() ? "" : ManifestPath(context, file);
        if (drawn) {
            if (NumberOr(n, "length", 0.0) <= 0.0) Bad(Join(n.path, "length"), "must be above 0 seconds");
            path = ArtPath(n, context, "sounds", s.name, ".wav");
            file = s.name + ".wav";
        }
        // Keeps what follows the last '/': "sfx/hit.ogg" gives "hit.ogg", and the type below
        // becomes ".ogg". With no file the base is empty, so the file name falls back on the
        // sound's name and the type on ".wav".
        std::string base = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
        s.file_name = TextOr(n, "file_name", base.empty() ? s.name : base);
        size_t dot = base.find_last_of('.');
        s.type = TextOr(n, "type", dot == std::string::npos ? ".wav" : base.substr(dot));
        s.volume = float(NumberOr(n, "volume", 1.0));
        s.pitch = float(NumberOr(n, "pitch", 1.0));
        s.group = int32_t(IntegerOr(n, "group", 0, 0, INT32_MAX));
        s.effects = uint32_t(IntegerOr(n, "effects", 0));
        // A sound without a file, or one of kind 100, takes no entry number and keeps the default
        // `audo_index`.
        if (!path.empty() && s.kind != 100) {
            // Without named groups all sounds go to group 0, whatever their own "group" says; the
            // record still keeps the number given.
            const int32_t group = grouped ? s.group : 0;
            // Only the data file is written: a group's own file is not.
            if (group > 0)
                Bad(n.path + ".group", "sound \"" + s.name + "\" of audio group " + std::to_string(group) +
                                           " would go into that group's file, which datafile build does not write: "
                                           "keep it in group 0, or stream it from a file beside the game (kind 100)");
            if (size_t(group) >= next_entry.size()) next_entry.resize(size_t(group) + 1, 0);
            // Numbers the files of a group from 0 in list order. The push into `group0_files`
            // follows in the same step, so the third sound with a file gets 2 and its image is the
            // list's element 2. Skipping one without the other would shift all later sounds.
            s.audo_index = next_entry[size_t(group)]++;
            if (group == 0 && group0_files) {
                // Done only in the collecting pass, so a generated file is read for this check
                // once and not in both passes.
                if (drawn) CheckWave(ReadWholeFile(path, n.path), path, n.path);
                group0_files->push_back({path, n.path, s.kind, s.type});
            }
        }
        sounds.push_back(s);
    }
    return sounds;
}

void WriteSounds(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    // Null because the records need the entry numbers but not the files.
    WriteSoundChunk(w, ReadSounds(context, nullptr));
}

void WriteAudioGroups(DataFileWriter& w, uint32_t, const Node& n, const BuildContext&)
{
    // The names are stored by position, without empty slots, and an absent section writes an empty
    // list.
    std::vector<std::string> groups;
    if (Present(n))
        for (const Node& g : Elements(n)) groups.push_back(Text(g));
    WriteAudioGroupChunk(w, groups);
}

void WriteAudio(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    std::vector<SoundFile> files;
    // The records returned are dropped; this pass wants the file list, whose order is the order of
    // the entry numbers already written in the SOND chunk.
    ReadSounds(context, &files);
    const bool new_audio = ManifestNewAudio(context);
    std::vector<std::vector<uint8_t>> entries;
    for (const SoundFile& file : files) {
        // Files are added in the order collected and none is left out, so the position in
        // `entries` equals the `audo_index` of its sound. A file that fails the check below stops
        // the build and leaves no gap.
        entries.push_back(ReadAudioFile(file.path));
        // What the runner would play silently is refused here, by its reader's rules.
        const std::vector<uint8_t>& image = entries.back();
        const std::string fault = Sound_ImageFault(new_audio, file.kind, file.type, image.data(), image.size());
        if (!fault.empty()) Bad(file.where, file.path + " cannot be played: " + fault);
    }
    WriteAudioChunk(w, entries);
}

// "code": [{"name", "locals": count or [names], "arguments", "flags", "text" or "file",
//            "source" or "source_file", "shares", "at"}]
CodeBuild ReadCode(const BuildContext& context)
{
    // Collects the code entries with their texts but does not assemble them; that is left to the
    // chunk writers. It runs before all writers, so that names can be resolved from any chunk.
    CodeBuild b;
    // Versions from 15 on use the new format. It and the runtime flag are fixed here, so an absent
    // "code" section still answers a build with both set.
    b.new_format = HeaderBytecodeVersion(context) >= 15;
    b.object_runtime = HeaderObjectRuntime(context);
    Node code = Member(context.root, "code");
    if (!Present(code)) return b;
    for (const Node& item : Elements(code)) {
        OnlyKeys(item, {"name", "locals", "arguments", "flags", "text", "file", "source", "source_file", "shares", "at"});
        CodeEntrySpec s;
        Node name = Member(item, "name");
        if (!Present(name)) Bad(item.path, "a code entry needs a name");
        s.name = Text(name);
        if (s.name.empty()) Bad(name.path, "a code entry needs a name");
        // Names must differ because they are the keys CodeRef searches by; a second entry of the
        // same name could not be told from the first. The search covers the entries stored so far.
        if (CodeBuild_Find(b, s.name) >= 0) Bad(name.path, "two code entries are named \"" + s.name + "\"");
        // The label under which faults in the entry's text can be reported, built from its name
        // and not from its position.
        s.where = "code." + s.name;
        // An array gives names and a number gives just the count; one of `local_names` and
        // `locals` is filled and the other keeps its default.
        if (Node locals = Member(item, "locals"); Present(locals)) {
            if (IsArray(locals))
                for (const Node& l : Elements(locals)) s.local_names.push_back(Text(l));
            else
                s.locals = int32_t(Integer(locals, 0, 0xFFFF));
        }
        s.arguments = int32_t(IntegerOr(item, "arguments", 0, 0, 0x1FFF));
        s.flags = int32_t(IntegerOr(item, "flags", 0, 0, 7));
        Node shares = Member(item, "shares");
        Node text = Member(item, "text"), file = Member(item, "file");
        if (Present(shares)) {
            // An entry that shares takes its instructions from another one, starting at a label,
            // so a text of its own would contradict it. The label is required; whether it exists
            // is not tested here.
            if (Present(text) || Present(file)) Bad(item.path, "an entry that shares a block has no text of its own");
            s.shares = Text(shares);
            s.at = TextOr(item, "at", "");
            if (s.at.empty()) Bad(item.path, "an entry that shares a block needs the label \"at\" which it starts");
        } else if (Present(text) == Present(file)) {
            // The comparison above is true when both are present and also when neither is, so both
            // cases end here.
            Bad(item.path, "a code entry needs either \"text\" or \"file\"");
        } else if (Present(text)) {
            s.text = Text(text);
        } else {
            const std::string path = context.base_dir.empty() ? Text(file) : context.base_dir + "/" + Text(file);
            const std::vector<uint8_t> bytes = ReadWholeFile(path, file.path);
            s.text.assign(bytes.begin(), bytes.end());
        }
        // The source text is optional. If "source" and "source_file" are both given, the file is
        // read second and its content is kept.
        if (Node source = Member(item, "source"); Present(source)) s.source = Text(source);
        if (Node source = Member(item, "source_file"); Present(source)) {
            const std::string path = context.base_dir.empty() ? Text(source) : context.base_dir + "/" + Text(source);
            const std::vector<uint8_t> bytes = ReadWholeFile(path, source.path);
            s.source = std::string(bytes.begin(), bytes.end());
        }
        b.specs.push_back(std::move(s));
    }
    return b;
}

void WriteCode(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    // Lets the code writer turn an object's name into its index. Unlike ObjectRef it answers -1
    // for an unknown name and leaves the decision to the caller. The lambda holds a reference to
    // the context, so it may be called only while BuildFromRoot is running.
    context.code->object_index = [&context](const std::string& name) -> int32_t {
        Node objects = Member(context.root, "objects");
        if (!Present(objects)) return -1;
        std::vector<Node> items = Elements(objects);
        for (size_t i = 0; i < items.size(); ++i)
            if (Present(items[i]) && TextOr(items[i], "name", "") == name) return int32_t(i);
        return -1;
    };
    WriteCodeChunk(w, *context.code);
}

void WriteVariables(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    WriteVariableChunk(w, *context.code);
}

void WriteFunctions(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    WriteFunctionChunk(w, *context.code);
}

// "scripts": [{"name", "code": entry name or index, "index"} or null], placed
// by "index" when the entries carry one, or {"name": entry, ...}.
void WriteScripts(DataFileWriter& w, uint32_t, const Node& n, const BuildContext& context)
{
    // Accepts two forms. In an object each key is a script and its value the code entry, numbered
    // in the order of iteration; in a list the slots come from the context, already placed, and
    // null leaves an empty one.
    std::vector<std::optional<ScriptSpec>> scripts;
    if (Present(n) && IsObject(n)) {
        for (auto iter = json_object_iter_begin(n.value), end = json_object_iter_end(n.value);
             !json_object_iter_equal(&iter, &end); json_object_iter_next(&iter)) {
            const std::string name = json_object_iter_peek_name(&iter);
            Node code = {json_object_iter_peek_value(&iter), Join(n.path, name)};
            scripts.push_back(ScriptSpec{name, CodeRef(code, context)});
        }
    } else {
        // BuildFromRoot fills this list only when "scripts" is not an object, which is why the
        // object form is handled apart above.
        for (const Node& item : context.scripts) {
            if (!Present(item)) {
                scripts.emplace_back();
                continue;
            }
            OnlyKeys(item, {"name", "code", "index"});
            ScriptSpec s;
            s.name = Text(Member(item, "name"));
            if (s.name.empty()) Bad(item.path, "a script needs a name");
            // Every script runs some entry: a missing or negative one is a manifest fault.
            const Node code = Member(item, "code");
            // CodeRef accepts -1 as "none", which suits events and rooms but not a script, so the
            // result is tested again on the next line.
            s.code = CodeRef(code, context);
            if (s.code < 0) Bad(code.path, "a script needs a code entry");
            scripts.push_back(s);
        }
    }
    WriteScriptChunk(w, scripts);
}

// "global_init": [code entry names or indices], run in order at the start.
void WriteGlobalInit(DataFileWriter& w, uint32_t, const Node& n, const BuildContext& context)
{
    // Entries run in list order, so the order is kept as given. As for scripts, the -1 that
    // CodeRef lets through is refused.
    std::vector<int32_t> ids;
    if (Present(n))
        for (const Node& item : Elements(n)) {
            ids.push_back(CodeRef(item, context));
            if (ids.back() < 0) Bad(item.path, "expected a code entry");
        }
    WriteGlobalInitChunk(w, ids);
}

// One row of the table below, which does two jobs: it fixes the order in which chunks are written,
// and its keys are the list of sections a manifest may contain.
struct StandardChunk {
    // Passed on to the writer, so that one function such as WriteEmpty can serve any chunk.
    uint32_t tag;
    const char* key;  // the manifest section, or null
    // Called for each build even when the section is absent; the writer then gets a node without a
    // value and has to handle it.
    ChunkWriterFn write;
};

// The order of the chunks in every file the tool writes.
const StandardChunk kStandardChunks[] = {
    {tags::GEN8, "header", WriteHeader},
    {tags::OPTN, "options", WriteOptions},
    {tags::LANG, "languages", WriteLanguages},
    {tags::EXTN, "extensions", WriteExtensions},
    {tags::SOND, "sounds", WriteSounds},
    {tags::AGRP, "audio_groups", WriteAudioGroups},
    {tags::SPRT, "sprites", WriteSprites},
    {tags::BGND, "backgrounds", WriteBackgrounds},
    {tags::PATH, "paths", WritePaths},
    {tags::SCPT, "scripts", WriteScripts},
    {tags::GLOB, "global_init", WriteGlobalInit},
    {tags::SHDR, "shaders", WriteShaders},
    {tags::FONT, "fonts", WriteFonts},
    {tags::TMLN, "timelines", WriteTimeLines},
    {tags::OBJT, "objects", WriteObjects},
    {tags::ROOM, "rooms", WriteRooms},
    {tags::DAFL, nullptr, WriteEmpty},
    {tags::TPAG, nullptr, WriteTexturePageEntries},
    {tags::CODE, "code", WriteCode},
    {tags::VARI, nullptr, WriteVariables},
    {tags::FUNC, nullptr, WriteFunctions},
    {tags::STRG, nullptr, WriteStrings},
    {tags::TXTR, nullptr, WriteTexturePages},
    {tags::AUDO, nullptr, WriteAudio},
};

// The frame tables' entries and the tile maps' cells of the whole manifest,
// summed before any is made: a sum past the bound costs nothing. Shapes the
// writers refuse are left to them.
void ChargeTileSizes(const BuildContext& context)
{
    for (const Node& e : context.backgrounds) {
        // The shape is tested before a member is asked for, since a slot may be null. The limits
        // below are those of ReadTileSet, so a value refused there is refused here already.
        const Node set = IsObject(e) ? Member(e, "tile_set") : Node{nullptr, ""};
        if (IsObject(set))
            Bounds_ChargeElements(*context.budget, set.path, IntegerOr(set, "tile_count", 0, 0, 1 << 19),
                                  IntegerOr(set, "frames_per_tile", 1, 1, 1 << 12),
                                  "frame-table entries (tile_count x frames_per_tile)");
    }
    // Tile maps are charged to the same budget as the frame tables, so many maps that are each
    // acceptable can still exceed the bound together. The limits for width and height repeat those
    // in RoomLayers and must change with them.
    const Node rooms = Member(context.root, "rooms");
    if (!IsArray(rooms)) return;
    for (const Node& room : Elements(rooms)) {
        const Node layers = IsObject(room) ? Member(room, "layers") : Node{nullptr, ""};
        if (!IsArray(layers)) continue;
        for (const Node& layer : Elements(layers)) {
            const Node map = IsObject(layer) ? Member(layer, "tilemap") : Node{nullptr, ""};
            if (IsObject(map))
                Bounds_ChargeElements(*context.budget, map.path, IntegerOr(map, "width", 0, 0, 65536),
                                      IntegerOr(map, "height", 0, 0, 65536), "cells (width x height)");
        }
    }
}

struct JsonDeleter {
    // Gives back the reference held on the tree's root. As part of a unique_ptr it also runs when
    // a fault in the manifest throws.
    void operator()(json_object* o) const { json_object_put(o); }
};

// Every entry of the room order names a room the file holds (a null leaves
// its slot empty): the runner refuses the file at load otherwise.
void CheckRoomOrder(const BuildContext& context)
{
    const Node order = Member(Member(context.root, "header"), "room_order");
    if (!IsArray(order)) return;
    const Node rooms = Member(context.root, "rooms");
    // Without a rooms list there are no slots, so any entry in the order is refused; an empty
    // order still passes.
    const std::vector<Node> slots = IsArray(rooms) ? Elements(rooms) : std::vector<Node>{};
    for (const Node& entry : Elements(order)) {
        const int64_t index = Integer(entry, 0, INT32_MAX);
        // The index must lie inside the list and its slot must not be null. With three rooms of
        // which the second is null, 0 and 2 are accepted, while 1 and 3 are refused.
        if (index >= int64_t(slots.size()) || !Present(slots[size_t(index)]))
            Bad(entry.path, "names room " + std::to_string(index) + ", which does not exist");
    }
}

// The build itself, shared by both public functions: refuse unknown sections, prepare the lists
// and the code, charge the tile sizes, run the writers in table order, check names and room order,
// and finish the file. A fault at any step throws, so no partial bytes are returned. The caller
// keeps ownership of `root`.
std::vector<uint8_t> BuildFromRoot(json_object* root, const std::string& base_dir, const std::string& art_dir,
                                   std::vector<uint8_t>* debug_info)
{
    TexturePageWriter pages;
    TexturePacker packer;
    CodeBuild code;
    SizeBudget budget;
    // Initialised by position, so the values must follow the order of the fields in BuildContext:
    // the six empty braces are the asset lists from `sprites` to `scripts`, filled further down.
    BuildContext context{{root, ""}, base_dir, art_dir, &pages, &packer, {}, {}, {}, {}, {}, {}, &code, &budget};
    ExpectObject(context.root);
    for (auto iter = json_object_iter_begin(root), end = json_object_iter_end(root); !json_object_iter_equal(&iter, &end);
         json_object_iter_next(&iter)) {
        const char* key = json_object_iter_peek_name(&iter);
        bool known = false;
        // Rows without a manifest section have a null key, which must not reach strcmp. The
        // sections are thus known from the chunk table, and a new row with a key is accepted
        // without another list to extend.
        for (const StandardChunk& chunk : kStandardChunks) known = known || (chunk.key && std::strcmp(chunk.key, key) == 0);
        if (!known) Bad(key, "unknown key");
    }
    // All lists are placed before the first writer runs, because writers refer to assets of other
    // kinds: objects and rooms look up sprites, and tile maps look up backgrounds.
    context.sprites = PlacedAssets(context.root, "sprites");
    context.backgrounds = PlacedAssets(context.root, "backgrounds");
    context.sounds = PlacedAssets(context.root, "sounds");
    context.fonts = PlacedAssets(context.root, "fonts");
    context.shaders = PlacedAssets(context.root, "shaders");
    // The object form of "scripts" names entries by key and is not placed.
    if (!IsObject(Member(context.root, "scripts"))) context.scripts = PlacedAssets(context.root, "scripts");
    // Assigned into the object that `context.code` already points to, so the writers see the
    // entries without the context being changed.
    code = ReadCode(context);
    // Has to come before the writers, which allocate the tables and maps whose sizes are summed
    // here.
    ChargeTileSizes(context);

    DataFileWriter w;
    // The order is more than layout: the image writers must run before TPAG, and TPAG before TXTR.
    // Moving a row can therefore break the build as well as the file.
    for (const StandardChunk& chunk : kStandardChunks) {
        Node section = chunk.key ? Member(context.root, chunk.key) : Node{nullptr, ""};
        chunk.write(w, chunk.tag, section, context);
    }
    // After the writers, whose own faults of an entry name it more closely.
    AssetNames_Read(context.root);
    // Needs nothing from the writers, but running last lets faults inside a room or the header be
    // reported first.
    CheckRoomOrder(context);
    std::vector<uint8_t> bytes = w.Finish();
    // Null means the caller does not want the debug table. It is built after the writers have run
    // over the same CodeBuild. The caller in main.cpp takes an empty result as "no table" and
    // removes an old file.
    if (debug_info) *debug_info = BuildDebugInfoFile(code);
    return bytes;
}

}  // namespace

std::vector<uint8_t> BuildDataFileFromManifest(const std::string& manifest_path, const std::string& art_dir,
                                               std::vector<uint8_t>* debug_info)
{
    // Owns the tree until the function returns; BuildFromRoot and its nodes only borrow it. File
    // names in the manifest are resolved from the folder given by Manifest_BaseDir.
    std::unique_ptr<json_object, JsonDeleter> root(Manifest_LoadMerged(manifest_path));
    return BuildFromRoot(root.get(), Manifest_BaseDir(manifest_path), art_dir, debug_info);
}

// The same build from a text in memory. There is no manifest file to take a folder from, so the
// caller supplies `base_dir`, and the parser gets an empty name.
std::vector<uint8_t> BuildDataFile(const std::string& manifest_json, const std::string& base_dir,
                                   const std::string& art_dir, std::vector<uint8_t>* debug_info)
{
    std::unique_ptr<json_object, JsonDeleter> root(Manifest_Parse(manifest_json, ""));
    return BuildFromRoot(root.get(), base_dir, art_dir, debug_info);
}

