// The manifest is walked with small typed getters that name the JSON path of
// every bad value. The chunk table fixes the order and which writer fills
// each chunk; an asset kind gets its writer here when its subsystem lands.
#include "manifest.h"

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

#include "audio_writers.h"
#include "chunk_writers.h"
#include "image_writers.h"
#include "runner/data_layout.h"
#include "writer.h"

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
const size_t kInfoFlagNameCount = sizeof kInfoFlagNames / sizeof kInfoFlagNames[0];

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

// A JSON value and where it sits in the manifest.
struct Node {
    json_object* value;
    std::string path;
};

[[noreturn]] void Bad(const std::string& path, const std::string& message)
{
    throw std::runtime_error("manifest " + path + ": " + message);
}

std::string Join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

Node Member(const Node& object, const char* key)
{
    json_object* value = nullptr;
    json_object_object_get_ex(object.value, key, &value);
    return {value, Join(object.path, key)};
}

bool Present(const Node& n) { return n.value != nullptr && !json_object_is_type(n.value, json_type_null); }

void ExpectObject(const Node& n)
{
    if (!json_object_is_type(n.value, json_type_object)) Bad(n.path, "expected an object");
}

void OnlyKeys(const Node& object, std::initializer_list<const char*> allowed)
{
    ExpectObject(object);
    for (auto iter = json_object_iter_begin(object.value), end = json_object_iter_end(object.value);
         !json_object_iter_equal(&iter, &end); json_object_iter_next(&iter)) {
        const char* key = json_object_iter_peek_name(&iter);
        bool known = false;
        for (const char* k : allowed) known = known || std::strcmp(k, key) == 0;
        if (!known) Bad(Join(object.path, key), "unknown key");
    }
}

std::vector<Node> Elements(const Node& n)
{
    if (!json_object_is_type(n.value, json_type_array)) Bad(n.path, "expected an array");
    std::vector<Node> out;
    size_t count = json_object_array_length(n.value);
    for (size_t i = 0; i < count; ++i)
        out.push_back({json_object_array_get_idx(n.value, i), n.path + "[" + std::to_string(i) + "]"});
    return out;
}

std::string Text(const Node& n)
{
    if (!json_object_is_type(n.value, json_type_string)) Bad(n.path, "expected a text");
    return std::string(json_object_get_string(n.value), size_t(json_object_get_string_len(n.value)));
}

std::string TextOr(const Node& object, const char* key, const std::string& fallback)
{
    Node n = Member(object, key);
    return Present(n) ? Text(n) : fallback;
}

// A whole number in [low, high]; a text holding a number (0x... allowed) too.
int64_t Integer(const Node& n, int64_t low, int64_t high)
{
    int64_t value = 0;
    if (json_object_is_type(n.value, json_type_int)) {
        errno = 0;
        value = json_object_get_int64(n.value);
        if (errno != 0) Bad(n.path, "number out of range");
    } else if (json_object_is_type(n.value, json_type_string)) {
        const char* text = json_object_get_string(n.value);
        char* end = nullptr;
        errno = 0;
        value = std::strtoll(text, &end, 0);
        if (errno != 0 || end == text || *end != '\0') Bad(n.path, "expected a whole number");
    } else {
        Bad(n.path, "expected a whole number");
    }
    if (value < low || value > high)
        Bad(n.path, "must be " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

constexpr int64_t kWordLow = INT32_MIN, kWordHigh = UINT32_MAX;

int64_t IntegerOr(const Node& object, const char* key, int64_t fallback, int64_t low = kWordLow, int64_t high = kWordHigh)
{
    Node n = Member(object, key);
    return Present(n) ? Integer(n, low, high) : fallback;
}

bool BoolOr(const Node& object, const char* key, bool fallback)
{
    Node n = Member(object, key);
    if (!Present(n)) return fallback;
    if (!json_object_is_type(n.value, json_type_boolean)) Bad(n.path, "expected true or false");
    return json_object_get_boolean(n.value);
}

double NumberOr(const Node& object, const char* key, double fallback)
{
    Node n = Member(object, key);
    if (!Present(n)) return fallback;
    if (!json_object_is_type(n.value, json_type_int) && !json_object_is_type(n.value, json_type_double))
        Bad(n.path, "expected a number");
    double value = json_object_get_double(n.value);
    if (!std::isfinite(value)) Bad(n.path, "expected a finite number");
    return value;
}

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
    if (!json_object_is_type(n.value, json_type_array)) return uint32_t(Integer(n, kWordLow, kWordHigh));
    uint32_t flags = 0;
    for (const Node& item : Elements(n)) {
        std::string name = Text(item);
        const FlagName* found = nullptr;
        for (size_t i = 0; i < count; ++i)
            if (name == names[i].name) found = &names[i];
        if (found == nullptr) Bad(item.path, "unknown flag \"" + name + "\"");
        flags |= as_bits ? 1u << found->bit : found->bit;
    }
    return flags;
}

struct BuildContext {
    Node root;
    std::string base_dir;
    TexturePageWriter* pages = nullptr;  // shared by SPRT, BGND, TPAG and TXTR
};

using ChunkWriterFn = void (*)(DataFileWriter& w, uint32_t tag, const Node& section, const BuildContext& context);

// Instance ids a manifest leaves out continue after the highest id given
// (at least 100000); the header's counter then starts at the last of them.
struct InstanceIds {
    int64_t last_given = 100000;
    int64_t missing = 0;
};

InstanceIds CountInstanceIds(const BuildContext& context)
{
    InstanceIds ids;
    Node rooms = Member(context.root, "rooms");
    if (!Present(rooms) || !json_object_is_type(rooms.value, json_type_array)) return ids;
    for (const Node& room : Elements(rooms)) {
        if (!Present(room) || !json_object_is_type(room.value, json_type_object)) continue;
        Node instances = Member(room, "instances");
        if (!Present(instances) || !json_object_is_type(instances.value, json_type_array)) continue;
        for (const Node& in : Elements(instances)) {
            if (!json_object_is_type(in.value, json_type_object)) continue;
            Node id = Member(in, "id");
            if (Present(id)) ids.last_given = std::max(ids.last_given, Integer(id, 0, INT32_MAX));
            else ++ids.missing;
        }
    }
    return ids;
}

void WriteHeader(DataFileWriter& w, uint32_t, const Node& n, const BuildContext& context)
{
    HeaderSpec h;
    const InstanceIds ids = CountInstanceIds(context);
    const int64_t last_id = ids.last_given + ids.missing;
    h.instance_id_start = uint32_t(last_id);
    if (Present(n)) {
        OnlyKeys(n, {"name", "file_name", "config", "display_name", "bytecode_version", "debugging_disabled", "version",
                     "game_id", "identifier", "instance_id_start", "tile_id_start", "window", "info_flags",
                     "usage_identifier", "feature_mask", "debugger_port", "frame_rate", "usage_report", "room_order"});
        h.game_name = TextOr(n, "name", h.game_name);
        h.file_name = TextOr(n, "file_name", h.game_name);
        h.display_name = TextOr(n, "display_name", h.game_name);
        h.config_name = TextOr(n, "config", h.config_name);
        h.bytecode_version = int(IntegerOr(n, "bytecode_version", h.bytecode_version, 0, 255));
        h.debugging_disabled = BoolOr(n, "debugging_disabled", false);
        if (Node version = Member(n, "version"); Present(version)) {
            std::vector<Node> parts = Elements(version);
            if (parts.empty() || parts.size() > 4) Bad(version.path, "expected one to four numbers");
            uint32_t* fields[4] = {&h.major, &h.minor, &h.release, &h.build};
            for (size_t i = 0; i < parts.size(); ++i) *fields[i] = uint32_t(Integer(parts[i], 0, kWordHigh));
        }
        h.game_id = int32_t(IntegerOr(n, "game_id", 0));
        Words(n, "identifier", h.identifier);
        if (Node start = Member(n, "instance_id_start"); Present(start)) {
            h.instance_id_start = uint32_t(Integer(start, kWordLow, kWordHigh));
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
        if (Node mask = Member(n, "feature_mask"); Present(mask)) h.feature_mask = uint64_t(Integer(mask, 0, INT64_MAX));
        h.debugger_port = uint32_t(IntegerOr(n, "debugger_port", h.debugger_port));
        h.frame_rate = float(NumberOr(n, "frame_rate", h.frame_rate));
        h.usage_report = BoolOr(n, "usage_report", false) ? 1 : 0;
        if (Node rooms = Member(n, "room_order"); Present(rooms))
            for (const Node& room : Elements(rooms)) h.room_order.push_back(int32_t(Integer(room, 0, INT32_MAX)));
    }
    WriteHeaderChunk(w, h);
}

void WriteOptions(DataFileWriter& w, uint32_t, const Node& n, const BuildContext&)
{
    OptionsSpec o;
    if (Present(n)) {
        OnlyKeys(n, {"layout", "version", "flags", "window_colour", "colour_depth", "resolution", "refresh_rate", "text",
                     "constants"});
        std::string layout = TextOr(n, "layout", "new");
        if (layout != "new" && layout != "old") Bad(Join(n.path, "layout"), "expected \"new\" or \"old\"");
        o.new_layout = layout == "new";
        o.version = uint32_t(IntegerOr(n, "version", o.version));
        if (Node flags = Member(n, "flags"); Present(flags))
            o.flags = Flags(flags, kOptionFlagNames, kOptionFlagNameCount, true);
        o.window_colour = uint32_t(IntegerOr(n, "window_colour", o.window_colour));
        o.colour_depth = int32_t(IntegerOr(n, "colour_depth", 0, 0, 2));
        o.resolution = int32_t(IntegerOr(n, "resolution", 0, 0, 6));
        o.refresh_rate = int32_t(IntegerOr(n, "refresh_rate", 0, 0, 5));
        o.text = TextOr(n, "text", "");
        if (Node constants = Member(n, "constants"); Present(constants)) {
            ExpectObject(constants);
            for (auto iter = json_object_iter_begin(constants.value), end = json_object_iter_end(constants.value);
                 !json_object_iter_equal(&iter, &end); json_object_iter_next(&iter)) {
                std::string name = json_object_iter_peek_name(&iter);
                Node value = {json_object_iter_peek_value(&iter), Join(constants.path, name)};
                if (name.empty()) Bad(value.path, "a constant needs a name");
                if (Present(value)) o.constants.emplace_back(name, Text(value));
                else o.constants.emplace_back(name, std::nullopt);
            }
        }
    }
    WriteOptionsChunk(w, o);
}

void WriteLanguages(DataFileWriter& w, uint32_t, const Node& n, const BuildContext&)
{
    LanguageSpec spec;
    if (Present(n)) {
        OnlyKeys(n, {"entries", "languages"});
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
                if (entry.texts.size() != spec.entry_ids.size())
                    Bad(Join(l.path, "texts"), "expected one text per entry (" + std::to_string(spec.entry_ids.size()) + ")");
                spec.languages.push_back(std::move(entry));
            }
        }
    }
    WriteLanguageChunk(w, spec);
}

// Asset kinds whose writers come with their subsystems: only "none" is
// accepted so far.
void WriteUnbuiltAssets(DataFileWriter& w, uint32_t tag, const Node& n, const BuildContext&)
{
    if (Present(n) && !Elements(n).empty()) {
        char text[5];
        ChunkTag_Text(tag, text);
        Bad(n.path, std::string("cannot be written yet: the ") + text + " chunk writer is not built");
    }
    WriteEmptyAssetChunk(w, tag);
}

const char* const kEventTypeNames[] = {"create",   "destroy",    "alarm",   "step",    "collision",
                                       "keyboard", "mouse",      "other",   "draw",    "keypress",
                                       "keyrelease", "unnamed",  "cleanup", "gesture", "precreate"};

int HeaderBytecodeVersion(const BuildContext& context)
{
    Node header = Member(context.root, "header");
    return Present(header) ? int(IntegerOr(header, "bytecode_version", HeaderSpec().bytecode_version, 0, 255))
                           : HeaderSpec().bytecode_version;
}

// An object given by index or by the name of an object of the manifest.
int32_t ObjectRef(const Node& n, const BuildContext& context)
{
    if (!json_object_is_type(n.value, json_type_string) || std::isdigit(static_cast<unsigned char>(*json_object_get_string(n.value))) ||
        *json_object_get_string(n.value) == '-')
        return int32_t(Integer(n, kWordLow, INT32_MAX));
    std::string name = Text(n);
    Node objects = Member(context.root, "objects");
    if (Present(objects)) {
        std::vector<Node> items = Elements(objects);
        for (size_t i = 0; i < items.size(); ++i)
            if (Present(items[i]) && TextOr(items[i], "name", "") == name) return int32_t(i);
    }
    Bad(n.path, "no object is named \"" + name + "\"");
}

void WriteObjects(DataFileWriter& w, uint32_t tag, const Node& n, const BuildContext& context)
{
    if (!Present(n)) {
        WriteEmptyAssetChunk(w, tag);
        return;
    }
    std::vector<std::optional<ObjectSpec>> objects;
    for (const Node& item : Elements(n)) {
        if (!Present(item)) {
            objects.emplace_back();
            continue;
        }
        OnlyKeys(item, {"name", "sprite", "visible", "solid", "persistent", "depth", "parent", "mask", "events"});
        ObjectSpec o;
        o.name = TextOr(item, "name", "object" + std::to_string(objects.size()));
        o.sprite = int32_t(IntegerOr(item, "sprite", -1));
        o.visible = BoolOr(item, "visible", true);
        o.solid = BoolOr(item, "solid", false);
        o.persistent = BoolOr(item, "persistent", false);
        o.depth = int32_t(IntegerOr(item, "depth", 0));
        if (Node parent = Member(item, "parent"); Present(parent)) o.parent = ObjectRef(parent, context);
        o.mask = int32_t(IntegerOr(item, "mask", -1));
        if (Node events = Member(item, "events"); Present(events)) {
            for (const Node& e : Elements(events)) {
                OnlyKeys(e, {"type", "number", "code"});
                ObjectSpec::Event event;
                Node type = Member(e, "type");
                if (!Present(type)) Bad(e.path, "an event needs a type");
                if (json_object_is_type(type.value, json_type_string)) {
                    std::string name = Text(type);
                    event.type = -1;
                    for (int t = 0; t < 15; ++t)
                        if (name == kEventTypeNames[t]) event.type = t;
                    if (event.type < 0) Bad(type.path, "unknown event type \"" + name + "\"");
                } else {
                    event.type = int32_t(Integer(type, 0, 14));
                }
                Node number = Member(e, "number");
                if (Present(number))
                    event.number = event.type == 4 ? ObjectRef(number, context) : int32_t(Integer(number, 0, INT32_MAX));
                event.code = int32_t(IntegerOr(e, "code", -1, -1, INT32_MAX));
                o.events.push_back(event);
            }
        }
        objects.emplace_back(std::move(o));
    }
    WriteObjectChunk(w, objects, HeaderBytecodeVersion(context));
}

void WriteRooms(DataFileWriter& w, uint32_t tag, const Node& n, const BuildContext& context)
{
    if (!Present(n)) {
        WriteEmptyAssetChunk(w, tag);
        return;
    }
    InstanceIds ids = CountInstanceIds(context);
    int64_t next_id = ids.last_given;
    std::vector<std::optional<RoomSpec>> rooms;
    for (const Node& item : Elements(n)) {
        if (!Present(item)) {
            rooms.emplace_back();
            continue;
        }
        OnlyKeys(item, {"name", "caption", "width", "height", "speed", "persistent", "colour", "show_colour",
                        "creation_code", "views_enabled", "views", "instances", "backgrounds", "clear_window",
                        "clear_display"});
        RoomSpec r;
        r.name = TextOr(item, "name", "room" + std::to_string(rooms.size()));
        r.caption = TextOr(item, "caption", "");
        r.width = int32_t(IntegerOr(item, "width", r.width));
        r.height = int32_t(IntegerOr(item, "height", r.height));
        r.speed = int32_t(IntegerOr(item, "speed", r.speed));
        r.persistent = BoolOr(item, "persistent", false);
        r.colour = uint32_t(IntegerOr(item, "colour", r.colour));
        r.show_colour = BoolOr(item, "show_colour", true);
        r.creation_code = int32_t(IntegerOr(item, "creation_code", -1, -1, INT32_MAX));
        r.views_enabled = BoolOr(item, "views_enabled", false);
        if (Node views = Member(item, "views"); Present(views)) {
            std::vector<Node> list = Elements(views);
            if (list.size() > 8) Bad(views.path, "a room has at most 8 views");
            for (const Node& v : list) {
                OnlyKeys(v, {"visible", "x", "y", "width", "height", "angle", "port_x", "port_y", "port_width",
                             "port_height", "border_x", "border_y", "speed_x", "speed_y", "follow"});
                RoomSpec::View view;
                view.visible = BoolOr(v, "visible", false);
                view.x = int32_t(IntegerOr(v, "x", 0));
                view.y = int32_t(IntegerOr(v, "y", 0));
                view.width = int32_t(IntegerOr(v, "width", 640));
                view.height = int32_t(IntegerOr(v, "height", 480));
                // The port defaults to the view's own size.
                view.port_x = int32_t(IntegerOr(v, "port_x", 0));
                view.port_y = int32_t(IntegerOr(v, "port_y", 0));
                view.port_width = int32_t(IntegerOr(v, "port_width", view.width));
                view.port_height = int32_t(IntegerOr(v, "port_height", view.height));
                view.border_x = int32_t(IntegerOr(v, "border_x", 32));
                view.border_y = int32_t(IntegerOr(v, "border_y", 32));
                view.speed_x = int32_t(IntegerOr(v, "speed_x", -1));
                view.speed_y = int32_t(IntegerOr(v, "speed_y", -1));
                if (Node follow = Member(v, "follow"); Present(follow)) view.follow = ObjectRef(follow, context);
                r.views.push_back(view);
            }
        }
        r.clear_window = BoolOr(item, "clear_window", false);
        r.clear_display = BoolOr(item, "clear_display", true);
        if (Node slots = Member(item, "backgrounds"); Present(slots)) {
            std::vector<Node> list = Elements(slots);
            if (list.size() > 8) Bad(slots.path, "a room has at most 8 backgrounds");
            for (const Node& b : list) {
                OnlyKeys(b, {"visible", "foreground", "background", "x", "y", "tile_x", "tile_y", "hspeed", "vspeed",
                             "stretch"});
                RoomSpec::Background slot;
                slot.visible = BoolOr(b, "visible", false);
                slot.foreground = BoolOr(b, "foreground", false);
                slot.background = int32_t(IntegerOr(b, "background", -1, -1, INT32_MAX));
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
                              "colour", "angle"});
                RoomSpec::Instance instance;
                instance.x = int32_t(IntegerOr(in, "x", 0));
                instance.y = int32_t(IntegerOr(in, "y", 0));
                Node object = Member(in, "object");
                if (!Present(object)) Bad(in.path, "an instance needs an object");
                instance.object = ObjectRef(object, context);
                Node id = Member(in, "id");
                instance.id = int32_t(Present(id) ? Integer(id, 0, INT32_MAX) : ++next_id);
                instance.creation_code = int32_t(IntegerOr(in, "creation_code", -1, -1, INT32_MAX));
                instance.precreation_code = int32_t(IntegerOr(in, "precreation_code", -1, -1, INT32_MAX));
                instance.xscale = float(NumberOr(in, "xscale", 1.0));
                instance.yscale = float(NumberOr(in, "yscale", 1.0));
                instance.colour = uint32_t(IntegerOr(in, "colour", 0xFFFFFFFF));
                instance.angle = float(NumberOr(in, "angle", 0.0));
                r.instances.push_back(instance);
            }
        }
        rooms.emplace_back(std::move(r));
    }
    WriteRoomChunk(w, rooms, HeaderBytecodeVersion(context));
}

void WriteEmpty(DataFileWriter& w, uint32_t tag, const Node&, const BuildContext&) { w.EmptyChunk(tag); }

// ---- Images: sprites and backgrounds with frames from PNG files, one page each.

bool SecondGeneration(const BuildContext& context)
{
    Node header = Member(context.root, "header");
    if (!Present(header)) return false;
    Node version = Member(header, "version");
    if (!Present(version)) return false;
    std::vector<Node> parts = Elements(version);
    return !parts.empty() && Integer(parts[0], 0, kWordHigh) > 1;
}

int AddImageFile(const Node& n, const BuildContext& context)
{
    const std::string name = Text(n);
    const std::string path = context.base_dir.empty() ? name : context.base_dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Bad(n.path, "cannot open " + path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
    int width = 0, height = 0;
    if (!PNGHeaderSize(bytes, &width, &height)) Bad(n.path, path + " is not a PNG image");
    if (width > 32767 || height > 32767) Bad(n.path, path + " is too large for a texture page");
    return context.pages->AddImage(std::move(bytes), width, height);
}

void WriteSprites(DataFileWriter& w, uint32_t, const Node& n, const BuildContext& context)
{
    std::vector<std::optional<SpriteSpec>> sprites;
    if (Present(n))
        for (const Node& e : Elements(n)) {
            if (!Present(e)) {
                sprites.emplace_back();
                continue;
            }
            OnlyKeys(e, {"name", "frames", "origin", "bbox", "bbox_mode", "precise", "transparent", "smooth", "preload"});
            SpriteSpec s;
            s.name = Text(Member(e, "name"));
            if (Node frames = Member(e, "frames"); Present(frames))
                for (const Node& f : Elements(frames)) s.frames.push_back(AddImageFile(f, context));
            // Every frame has the size of the first; the box covers the whole frame unless given.
            if (!s.frames.empty()) {
                const PageEntrySpec& first = context.pages->Entry(s.frames[0]);
                s.width = first.bounding_width;
                s.height = first.bounding_height;
            }
            s.box_right = s.width - 1;
            s.box_bottom = s.height - 1;
            if (Node box = Member(e, "bbox"); Present(box)) {
                std::vector<Node> v = Elements(box);
                if (v.size() != 4) Bad(box.path, "expected [left, top, right, bottom]");
                s.box_left = int32_t(Integer(v[0], INT32_MIN, INT32_MAX));
                s.box_top = int32_t(Integer(v[1], INT32_MIN, INT32_MAX));
                s.box_right = int32_t(Integer(v[2], INT32_MIN, INT32_MAX));
                s.box_bottom = int32_t(Integer(v[3], INT32_MIN, INT32_MAX));
            }
            if (Node origin = Member(e, "origin"); Present(origin)) {
                std::vector<Node> xy = Elements(origin);
                if (xy.size() != 2) Bad(origin.path, "expected [x, y]");
                s.origin_x = int32_t(Integer(xy[0], INT32_MIN, INT32_MAX));
                s.origin_y = int32_t(Integer(xy[1], INT32_MIN, INT32_MAX));
            }
            s.bbox_mode = int32_t(IntegerOr(e, "bbox_mode", 0, 0, 2));
            s.precise = BoolOr(e, "precise", false);
            s.transparent = BoolOr(e, "transparent", true);
            s.smooth = BoolOr(e, "smooth", false);
            s.preload = BoolOr(e, "preload", true);
            sprites.push_back(std::move(s));
        }
    WriteSpriteChunk(w, sprites, *context.pages, SecondGeneration(context));
}

void WriteBackgrounds(DataFileWriter& w, uint32_t, const Node& n, const BuildContext& context)
{
    std::vector<std::optional<BackgroundSpec>> backgrounds;
    if (Present(n))
        for (const Node& e : Elements(n)) {
            if (!Present(e)) {
                backgrounds.emplace_back();
                continue;
            }
            OnlyKeys(e, {"name", "image", "transparent", "smooth", "preload"});
            BackgroundSpec b;
            b.name = Text(Member(e, "name"));
            if (Node image = Member(e, "image"); Present(image)) b.entry = AddImageFile(image, context);
            b.transparent = BoolOr(e, "transparent", false);
            b.smooth = BoolOr(e, "smooth", false);
            b.preload = BoolOr(e, "preload", false);
            b.version = 1;
            backgrounds.push_back(std::move(b));
        }
    WriteBackgroundChunk(w, backgrounds, *context.pages, SecondGeneration(context));
}

void WriteTexturePageEntries(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    context.pages->WriteTPAG(w);
}

void WriteTexturePages(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    context.pages->WriteTXTR(w, SecondGeneration(context));
}

void WriteStrings(DataFileWriter& w, uint32_t, const Node&, const BuildContext&) { w.WriteStrings(); }

// Sounds: {"name", "kind", "type", "file", "file_name", "volume", "pitch",
// "group", "effects"}. A sound with a "file" (other than kind 100, which is
// streamed from beside the game) has its image in AUDO when it belongs to
// group 0 or the manifest names no audio groups; otherwise it takes the next
// entry of its group's file.
std::vector<SoundSpec> ReadSounds(const BuildContext& context, std::vector<std::string>* group0_files)
{
    std::vector<SoundSpec> sounds;
    Node list = Member(context.root, "sounds");
    if (!Present(list)) return sounds;
    Node groups = Member(context.root, "audio_groups");
    const bool grouped = Present(groups) && !Elements(groups).empty();
    std::vector<int32_t> next_entry;
    for (const Node& n : Elements(list)) {
        OnlyKeys(n, {"name", "kind", "type", "file", "file_name", "volume", "pitch", "group", "effects"});
        SoundSpec s;
        s.name = TextOr(n, "name", "");
        if (s.name.empty()) Bad(Join(n.path, "name"), "a sound needs a name");
        s.kind = int32_t(IntegerOr(n, "kind", s.kind, INT32_MIN, INT32_MAX));
        std::string file = TextOr(n, "file", "");
        std::string base = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
        s.file_name = TextOr(n, "file_name", base.empty() ? s.name : base);
        size_t dot = base.find_last_of('.');
        s.type = TextOr(n, "type", dot == std::string::npos ? ".wav" : base.substr(dot));
        s.volume = float(NumberOr(n, "volume", 1.0));
        s.pitch = float(NumberOr(n, "pitch", 1.0));
        s.group = int32_t(IntegerOr(n, "group", 0, 0, INT32_MAX));
        s.effects = uint32_t(IntegerOr(n, "effects", 0));
        if (!file.empty() && s.kind != 100) {
            const int32_t group = grouped ? s.group : 0;
            if (size_t(group) >= next_entry.size()) next_entry.resize(size_t(group) + 1, 0);
            s.audo_index = next_entry[size_t(group)]++;
            if (group == 0 && group0_files) group0_files->push_back(context.base_dir + "/" + file);
        }
        sounds.push_back(s);
    }
    return sounds;
}

void WriteSounds(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    WriteSoundChunk(w, ReadSounds(context, nullptr));
}

void WriteAudioGroups(DataFileWriter& w, uint32_t, const Node& n, const BuildContext&)
{
    std::vector<std::string> groups;
    if (Present(n))
        for (const Node& g : Elements(n)) groups.push_back(Text(g));
    WriteAudioGroupChunk(w, groups);
}

void WriteAudio(DataFileWriter& w, uint32_t, const Node&, const BuildContext& context)
{
    std::vector<std::string> files;
    ReadSounds(context, &files);
    std::vector<std::vector<uint8_t>> entries;
    for (const std::string& file : files) entries.push_back(ReadAudioFile(file));
    WriteAudioChunk(w, entries);
}

struct StandardChunk {
    uint32_t tag;
    const char* key;  // the manifest section, or null
    ChunkWriterFn write;
};

// The order of the chunks in every file the tool writes.
const StandardChunk kStandardChunks[] = {
    {tags::GEN8, "header", WriteHeader},
    {tags::OPTN, "options", WriteOptions},
    {tags::LANG, "languages", WriteLanguages},
    {tags::EXTN, "extensions", WriteUnbuiltAssets},
    {tags::SOND, "sounds", WriteSounds},
    {tags::AGRP, "audio_groups", WriteAudioGroups},
    {tags::SPRT, "sprites", WriteSprites},
    {tags::BGND, "backgrounds", WriteBackgrounds},
    {tags::PATH, "paths", WriteUnbuiltAssets},
    {tags::SCPT, "scripts", WriteUnbuiltAssets},
    {tags::GLOB, nullptr, WriteUnbuiltAssets},
    {tags::SHDR, "shaders", WriteUnbuiltAssets},
    {tags::FONT, "fonts", WriteUnbuiltAssets},
    {tags::TMLN, "timelines", WriteUnbuiltAssets},
    {tags::OBJT, "objects", WriteObjects},
    {tags::ROOM, "rooms", WriteRooms},
    {tags::DAFL, nullptr, WriteEmpty},
    {tags::TPAG, nullptr, WriteTexturePageEntries},
    {tags::CODE, nullptr, WriteEmpty},
    {tags::VARI, nullptr, WriteEmpty},
    {tags::FUNC, nullptr, WriteEmpty},
    {tags::STRG, nullptr, WriteStrings},
    {tags::TXTR, nullptr, WriteTexturePages},
    {tags::AUDO, nullptr, WriteAudio},
};

struct JsonDeleter {
    void operator()(json_object* o) const { json_object_put(o); }
};
struct TokenerDeleter {
    void operator()(json_tokener* t) const { json_tokener_free(t); }
};

}  // namespace

std::vector<uint8_t> BuildDataFile(const std::string& manifest_json, const std::string& base_dir)
{
    std::unique_ptr<json_tokener, TokenerDeleter> tokener(json_tokener_new());
    std::unique_ptr<json_object, JsonDeleter> root(
        json_tokener_parse_ex(tokener.get(), manifest_json.c_str(), int(manifest_json.size())));
    json_tokener_error status = json_tokener_get_error(tokener.get());
    if (!root || status != json_tokener_success) {
        const char* why = status == json_tokener_continue ? "the text ends early" : json_tokener_error_desc(status);
        throw std::runtime_error("manifest: " + std::string(why) + " at byte " +
                                 std::to_string(json_tokener_get_parse_end(tokener.get())));
    }
    for (size_t at = json_tokener_get_parse_end(tokener.get()); at < manifest_json.size(); ++at)
        if (!std::isspace(static_cast<unsigned char>(manifest_json[at])))
            throw std::runtime_error("manifest: text after the end of the JSON value at byte " + std::to_string(at));

    TexturePageWriter pages;
    BuildContext context{{root.get(), ""}, base_dir, &pages};
    ExpectObject(context.root);
    for (auto iter = json_object_iter_begin(root.get()), end = json_object_iter_end(root.get());
         !json_object_iter_equal(&iter, &end); json_object_iter_next(&iter)) {
        const char* key = json_object_iter_peek_name(&iter);
        bool known = false;
        for (const StandardChunk& chunk : kStandardChunks) known = known || (chunk.key && std::strcmp(chunk.key, key) == 0);
        if (!known) Bad(key, "unknown key");
    }

    DataFileWriter w;
    for (const StandardChunk& chunk : kStandardChunks) {
        Node section = chunk.key ? Member(context.root, chunk.key) : Node{nullptr, ""};
        chunk.write(w, chunk.tag, section, context);
    }
    return w.Finish();
}
