// The word positions come from the runner's layout header, so the writer and
// the reader cannot drift apart.
#include "chunk_writers.h"

#include <stdexcept>

#include "writer.h"

// Both refusals come before BeginChunk, so a bad version or room order throws with no part of this
// chunk written. The record is a fixed run of words that grows with the version: each later field
// is written only from the version that introduced it, and the order of the writes is the layout
// itself.
void WriteHeaderChunk(DataFileWriter& w, const HeaderSpec& h)
{
    using namespace header_word;
    const int v = h.bytecode_version;
    if (v < 0 || v > 255) throw std::invalid_argument("byte-code version must be 0 to 255");
    if (v < 8 && !h.room_order.empty())
        throw std::invalid_argument("below byte-code version 8 the room order overlaps the header's names: give no rooms");
    w.BeginChunk(h.tag);
    // Bit 0 holds the debugging flag and bits 8 to 15 the version, which is why the version has to
    // fit one byte. Version 16 with debugging disabled gives 0x1001.
    w.U32((h.debugging_disabled ? 1u : 0u) | uint32_t(v) << 8);
    w.Str(h.file_name);
    w.Str(h.config_name);
    w.U32(h.instance_id_start);
    w.U32(h.tile_id_start);
    w.I32(h.game_id);
    // For a version below 8 the caller's identifier[3] is dropped and 0 stands there, which as a
    // room count agrees with the empty room order demanded above.
    for (int i = 0; i < 4; ++i) {
        // Below version 8 the room count shares the identifier's last word.
        w.U32(v < 8 && i == 3 ? 0 : h.identifier[i]);
    }
    w.Str(h.game_name);
    w.U32(h.major);
    w.U32(h.minor);
    w.U32(h.release);
    w.U32(h.build);
    if (v >= 8) {
        w.I32(h.window_width);
        w.I32(h.window_height);
        w.U32(h.info_flags);
        w.U32(0);
        for (int i = 0; i < 4; ++i) w.U32(h.usage_identifier[i]);
        w.U32(0);
        w.U32(0);
        if (v >= 10) w.Str(h.display_name);
        if (v >= 11) {
            // The 64-bit values go out as two words, low half first: 0x0000000100000002 is written
            // as 2, then 1.
            w.U32(uint32_t(h.value64));
            w.U32(uint32_t(h.value64 >> 32));
        }
        if (v >= 12) {
            w.U32(uint32_t(h.feature_mask));
            w.U32(uint32_t(h.feature_mask >> 32));
        }
        if (v >= 13) w.U32(h.steam_app_id);
        if (v >= 14) w.U32(h.debugger_port);
        // The rooms are a plain count followed by the ids in order, not a record list, so the
        // trailer begins right after the last id.
        w.U32(uint32_t(h.room_order.size()));
        for (int32_t room : h.room_order) w.I32(room);
        // The trailer needs both conditions. A default HeaderSpec has version 16 but major 1, so
        // it gets none, and its frame rate, usage report and trailer identifier are not written.
        if (v >= 14 && h.major >= 2) {
            for (int i = 0; i < kTrailerSkipped; ++i) w.U32(0);
            w.F32(h.frame_rate);
            w.U32(h.usage_report);
            for (int i = 0; i < 4; ++i) w.U32(h.trailer_identifier[i]);
        }
    }
    w.EndChunk();
}

namespace {

// Writes a count and then name and value pairs inline. It closes the chunk in both option layouts.
void WriteConstants(DataFileWriter& w, const OptionsSpec& o)
{
    w.U32(uint32_t(o.constants.size()));
    for (const auto& [name, value] : o.constants) {
        w.Str(name);
        // An absent value and an empty one stay distinct here: nullopt goes through NoStr, while a
        // present but empty string still goes through Str. WriteText would fold the two together.
        if (value) w.Str(*value);
        else w.NoStr();
    }
}

// For fields whose spec is a plain string, where empty is the only way to say that there is no
// text.
void WriteText(DataFileWriter& w, const std::string& text)
{
    if (text.empty()) w.NoStr();
    else w.Str(text);
}

}  // namespace

// The new layout is a fixed sequence opened by a marker word. The old one takes its order from
// kOldOptionsLayout, spreads the flags over words of their own, and writes neither the marker nor
// the version.
void WriteOptionsChunk(DataFileWriter& w, const OptionsSpec& o)
{
    w.BeginChunk(tags::OPTN);
    if (o.new_layout) {
        w.U32(options_word::kNewLayoutMarker);
        w.U32(o.version);
        w.U32(o.flags);
        w.U32(0);
        w.I32(o.int4);
        w.U32(o.window_colour);
        w.I32(o.colour_depth);
        w.I32(o.resolution);
        w.I32(o.refresh_rate);
        w.I32(o.int9);
        w.I32(o.int10);
        w.U32(0);
        w.U32(0);
        WriteText(w, o.text);
        w.U32(o.flag14);
    } else {
        // One word is written per table row, so the table alone decides the positions. A kind
        // added to it needs a case here: a row without one would write nothing and move every
        // later word up by one.
        for (const OldOptionsWord& word : kOldOptionsLayout) {
            switch (word.kind) {
            case OldOptionWord::Skip: w.U32(0); break;
            // Picks a single flag out of the packed set as 0 or 1. With flags 0b1010, bit 3 gives
            // 1 and bit 2 gives 0.
            case OldOptionWord::Bit: w.U32((o.flags >> word.bit) & 1u); break;
            case OldOptionWord::Int4: w.I32(o.int4); break;
            case OldOptionWord::Int9: w.I32(o.int9); break;
            case OldOptionWord::Int10: w.I32(o.int10); break;
            case OldOptionWord::WindowColour: w.U32(o.window_colour); break;
            case OldOptionWord::Depth: w.I32(o.colour_depth); break;
            case OldOptionWord::Resolution: w.I32(o.resolution); break;
            case OldOptionWord::Rate: w.I32(o.refresh_rate); break;
            case OldOptionWord::Text: WriteText(w, o.text); break;
            case OldOptionWord::Flag14: w.U32(o.flag14); break;
            }
        }
    }
    WriteConstants(w, o);
    w.EndChunk();
}

// The entry ids are written once, and each language then gives its texts in that same order. A
// text is tied to its id by position alone.
void WriteLanguageChunk(DataFileWriter& w, const LanguageSpec& spec)
{
    w.BeginChunk(tags::LANG);
    w.U32(0);
    w.U32(uint32_t(spec.languages.size()));
    w.U32(uint32_t(spec.entry_ids.size()));
    for (const std::string& id : spec.entry_ids) w.Str(id);
    for (const LanguageSpec::Entry& language : spec.languages) {
        // The texts carry no count of their own, so one too few or too many would shift every
        // language after it. With 3 entry ids, a language with 2 texts is refused. The throw comes
        // after BeginChunk, so the chunk is not ended in that case.
        if (language.texts.size() != spec.entry_ids.size())
            throw std::invalid_argument("language " + language.name + " has " + std::to_string(language.texts.size()) +
                                        " texts for " + std::to_string(spec.entry_ids.size()) + " entries");
        w.Str(language.name);
        w.Str(language.region);
        for (const std::string& text : language.texts) w.Str(text);
    }
    w.EndChunk();
}

void WriteEmptyAssetChunk(DataFileWriter& w, uint32_t tag)
{
    w.BeginChunk(tag);
    w.U32(0);
    // The table maps each code to itself, 256 half-words or 512 bytes after the zero record count.
    if (tag == tags::FONT)
        for (uint16_t code = 0; code < 256; ++code) w.U16(code);
    w.EndChunk();
}

// The list is sized by the number of slots, not of paths present, and PlaceRecord is called just
// before the fields of the record it ties to slot i. Points follow inline after their count, three
// floats each.
void WritePathChunk(DataFileWriter& w, const std::vector<std::optional<PathSpec>>& paths)
{
    w.BeginChunk(tags::PATH);
    const DataFileWriter::List list = w.BeginList(uint32_t(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i) {
        // An absent path is still counted but gets no record, so the later ones keep their index:
        // for {A, none, B} the list has 3 slots, and only 0 and 2 are placed.
        if (!paths[i]) continue;
        const PathSpec& p = *paths[i];
        w.PlaceRecord(list, uint32_t(i));
        w.Str(p.name);
        w.U32(p.kind);
        w.U32(p.closed ? 1 : 0);
        w.U32(p.precision);
        w.U32(uint32_t(p.points.size()));
        for (const PathSpec::Point& point : p.points) {
            w.F32(point.x);
            w.F32(point.y);
            w.F32(point.speed);
        }
    }
    w.EndChunk();
}

// Slots work as in WritePathChunk: an absent shader keeps its place in the list, so shader indices
// used elsewhere do not move.
void WriteShaderChunk(DataFileWriter& w, const std::vector<std::optional<ShaderSpec>>& shaders)
{
    w.BeginChunk(tags::SHDR);
    const DataFileWriter::List list = w.BeginList(uint32_t(shaders.size()));
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (!shaders[i]) continue;
        const ShaderSpec& s = *shaders[i];
        w.PlaceRecord(list, uint32_t(i));
        w.Str(s.name);
        // Bit 31 marks the extended record, so kind 1 becomes 0x80000001. The flag and the extra
        // word written after the attributes depend on the same `extended` and have to change
        // together.
        w.U32(s.extended ? (s.kind | 0x80000000u) : s.kind);
        // All eight texts are written, with no count. An empty one must still take its place, or
        // the sources after it would be read as the wrong stage or language.
        for (const std::string& text : s.sources) {
            if (text.empty()) w.NoStr();
            else w.Str(text);
        }
        w.U32(uint32_t(s.attributes.size()));
        for (const std::string& a : s.attributes) w.Str(a);
        if (s.extended) w.U32(0);
    }
    w.EndChunk();
}

namespace {

// An action record: the runner reads word 8, the code id.
constexpr int kActionWords = 9;

// Builds three levels of lists: one per event type, in it one record per event, and in that a list
// with a single action. All 15 type lists are written even when empty, because the type is known
// only by its slot. An event of type 3 with code 7, alone in its object, gives a list of one in
// slot 3 and fourteen empty lists.
void WriteEvents(DataFileWriter& w, const ObjectSpec& o)
{
    constexpr uint32_t kTypes = 15;
    DataFileWriter::List types = w.BeginList(kTypes);
    for (uint32_t type = 0; type < kTypes; ++type) {
        // Gathered first because BeginList needs the count up front. Events of one type keep the
        // order of the spec. A type outside 0 to 14 would match no slot and vanish, so
        // WriteObjectChunk refuses it beforehand.
        std::vector<const ObjectSpec::Event*> of_type;
        for (const ObjectSpec::Event& e : o.events)
            if (e.type == int32_t(type)) of_type.push_back(&e);
        w.PlaceRecord(types, type);
        DataFileWriter::List entries = w.BeginList(uint32_t(of_type.size()));
        for (uint32_t k = 0; k < of_type.size(); ++k) {
            w.PlaceRecord(entries, k);
            w.I32(of_type[k]->number);
            DataFileWriter::List actions = w.BeginList(1);
            w.PlaceRecord(actions, 0);
            // Fills words 0 to 7 with zeros so that the code id lands in word 8.
            for (int word = 0; word < kActionWords - 1; ++word) w.U32(0);
            w.I32(of_type[k]->code);
        }
    }
}

}  // namespace

// Each time line has a table of times and action offsets, followed by the action lists themselves.
// The moments are written in the order given, without sorting, so the caller must supply them in
// ascending time.
void WriteTimeLineChunk(DataFileWriter& w, const std::vector<std::optional<TimeLineSpec>>& timelines)
{
    w.BeginChunk(tags::TMLN);
    const DataFileWriter::List list = w.BeginList(uint32_t(timelines.size()));
    for (uint32_t i = 0; i < timelines.size(); ++i) {
        if (!timelines[i]) continue;
        const TimeLineSpec& t = *timelines[i];
        w.PlaceRecord(list, i);
        w.Str(t.name);
        w.U32(uint32_t(t.moments.size()));
        // The offsets are not known while the table is being written, so each moment reserves a
        // word here, and the second loop fills it in by the same index.
        std::vector<uint32_t> action_slots;
        for (const TimeLineSpec::Moment& m : t.moments) {
            w.I32(m.time);
            action_slots.push_back(w.Reserve());
        }
        for (size_t k = 0; k < t.moments.size(); ++k) {
            // Must come before BeginList, so that the offset points at the start of the action
            // list.
            w.Patch(action_slots[k], w.Position());
            DataFileWriter::List actions = w.BeginList(1);
            w.PlaceRecord(actions, 0);
            for (int word = 0; word < kActionWords - 1; ++word) w.U32(0);
            w.I32(t.moments[k].code);
        }
    }
    w.EndChunk();
}

// The record takes one of three forms: no physics block up to version 5, a block without friction,
// awake and kinematic for 6 to 8, and the full block from 9. The event lists close the record in
// each of them.
void WriteObjectChunk(DataFileWriter& w, const std::vector<std::optional<ObjectSpec>>& objects, int bytecode_version)
{
    // Goes through the events of all objects before the chunk is begun, so a bad type is refused
    // before any of OBJT is written.
    for (const auto& o : objects)
        if (o)
            for (const ObjectSpec::Event& e : o->events)
                if (e.type < 0 || e.type > 14) throw std::invalid_argument("object " + o->name + ": event type out of range");
    w.BeginChunk(tags::OBJT);
    DataFileWriter::List list = w.BeginList(uint32_t(objects.size()));
    for (uint32_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) continue;
        const ObjectSpec& o = *objects[i];
        w.PlaceRecord(list, i);
        w.Str(o.name);
        w.I32(o.sprite);
        w.U32(o.visible ? 1 : 0);
        w.U32(o.solid ? 1 : 0);
        w.I32(o.depth);
        w.U32(o.persistent ? 1 : 0);
        w.I32(o.parent);
        w.I32(o.mask);
        if (bytecode_version > 5) {
            w.U32(o.physics ? 1 : 0);
            w.U32(o.sensor ? 1 : 0);
            w.I32(o.shape);
            w.F32(o.density);
            w.F32(o.restitution);
            w.I32(o.group);
            w.F32(o.linear_damping);
            w.F32(o.angular_damping);
            // The count of points is apart from the points: from version 9 three more words stand
            // between them. Moving either would break the layout for those versions.
            w.U32(uint32_t(o.points.size()));
            if (bytecode_version >= 9) {
                w.F32(o.friction);
                w.U32(o.awake ? 1 : 0);
                w.U32(o.kinematic ? 1 : 0);
            }
            for (const auto& [x, y] : o.points) {
                w.F32(x);
                w.F32(y);
            }
        }
        WriteEvents(w, o);
    }
    w.EndChunk();
}

namespace {

// Twelve words, 48 bytes: nine integers, two scales and the colour. WriteRoomChunk writes the same
// record inline for a room's own tiles, so a change to the layout has to be made in both places.
void WriteTileRecord(DataFileWriter& w, const RoomSpec::Tile& t)
{
    for (int32_t word : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) w.I32(word);
    w.F32(t.xscale);
    w.F32(t.yscale);
    w.U32(t.colour);
}

// Each record has a common head, from the name to the visible flag, followed by a body chosen by
// the layer type. A type other than 1 to 4 ends after the head.
void WriteLayers(DataFileWriter& w, const std::vector<RoomSpec::Layer>& layers)
{
    DataFileWriter::List list = w.BeginList(uint32_t(layers.size()));
    for (uint32_t k = 0; k < layers.size(); ++k) {
        const RoomSpec::Layer& l = layers[k];
        w.PlaceRecord(list, k);
        if (l.name.empty()) w.NoStr();
        else w.Str(l.name);
        w.I32(l.id);
        w.I32(l.type);
        w.I32(l.depth);
        w.F32(l.x);
        w.F32(l.y);
        w.F32(l.hspeed);
        w.F32(l.vspeed);
        w.U32(l.visible ? 1 : 0);
        if (l.type == 1) {
            const RoomSpec::Layer::Background& b = l.background;
            for (int32_t word : {int32_t(b.visible), int32_t(b.foreground), b.sprite, int32_t(b.htiled),
                                 int32_t(b.vtiled), int32_t(b.stretch)})
                w.I32(word);
            w.U32(b.colour);
            w.F32(b.first_frame);
            w.F32(b.speed);
            w.I32(b.speed_type);
        } else if (l.type == 2) {
            // Only ids are stored here, as a count and a plain run of words. The instances
            // themselves are written by WriteRoomChunk, and nothing checks that an id is among
            // them.
            w.I32(int32_t(l.instances.size()));
            for (int32_t id : l.instances) w.I32(id);
        } else if (l.type == 3) {
            // Two offset words stand side by side ahead of both lists, because the second list
            // starts only where the first one ends. The declarators are evaluated from left to
            // right, so the tiles word comes first.
            const uint32_t tiles_word = w.Reserve(), sprites_word = w.Reserve();
            w.Patch(tiles_word, w.Position());
            DataFileWriter::List tiles = w.BeginList(uint32_t(l.tiles.size()));
            for (uint32_t t = 0; t < l.tiles.size(); ++t) {
                w.PlaceRecord(tiles, t);
                WriteTileRecord(w, l.tiles[t]);
            }
            w.Patch(sprites_word, w.Position());
            DataFileWriter::List sprites = w.BeginList(uint32_t(l.sprites.size()));
            for (uint32_t n = 0; n < l.sprites.size(); ++n) {
                const RoomSpec::Layer::Sprite& sp = l.sprites[n];
                w.PlaceRecord(sprites, n);
                if (sp.name.empty()) w.NoStr();
                else w.Str(sp.name);
                w.I32(sp.sprite);
                w.I32(sp.x);
                w.I32(sp.y);
                w.F32(sp.xscale);
                w.F32(sp.yscale);
                w.U32(sp.colour);
                w.F32(sp.speed);
                w.I32(sp.speed_type);
                w.F32(sp.first_frame);
                w.F32(sp.rotation);
            }
        } else if (l.type == 4) {
            // The cells are written without a count, so the width and height alone tell how many
            // follow: 4 by 3 needs exactly 12. Each side is widened to size_t before multiplying,
            // so the product is not formed in 32-bit int.
            if (l.cells.size() != size_t(l.cells_wide) * size_t(l.cells_high))
                throw std::invalid_argument("tilemap layer " + l.name + " has the wrong number of cells");
            w.I32(l.tile_set);
            w.I32(l.cells_wide);
            w.I32(l.cells_high);
            for (uint32_t cell : l.cells) w.U32(cell);
        }
    }
}

}  // namespace

// Each room is a fixed run of words holding offsets, followed by the lists they point to:
// backgrounds, views, instances, tiles and, for format 2 and up, layers. The offsets are filled in
// as each list is reached.
void WriteRoomChunk(DataFileWriter& w, const std::vector<std::optional<RoomSpec>>& rooms, int bytecode_version)
{
    w.BeginChunk(tags::ROOM);
    DataFileWriter::List list = w.BeginList(uint32_t(rooms.size()));
    for (uint32_t i = 0; i < rooms.size(); ++i) {
        if (!rooms[i]) continue;
        const RoomSpec& r = *rooms[i];
        // The file has exactly 8 slots for views and 8 for backgrounds. A longer vector is refused
        // because the loops below stop at 8 and would drop the rest silently.
        if (r.views.size() > 8) throw std::invalid_argument("room " + r.name + " has more than 8 views");
        if (r.backgrounds.size() > 8) throw std::invalid_argument("room " + r.name + " has more than 8 backgrounds");
        w.PlaceRecord(list, i);
        w.Str(r.name);
        if (r.caption.empty()) w.NoStr();
        else w.Str(r.caption);
        w.I32(r.width);
        w.I32(r.height);
        w.I32(r.speed);
        w.U32(r.persistent ? 1 : 0);
        w.U32(r.colour);
        w.U32(r.show_colour ? 1 : 0);
        w.I32(r.creation_code);
        // Bits 0 to 2 are flags and the upper half is the format. Bit 2 is inverted: it is set
        // when the display is not cleared. A default room with format 2 gives 0x00020000, and
        // enabling its views makes that 0x00020001.
        w.U32((r.views_enabled ? 1u : 0u) | (r.clear_window ? 2u : 0u) | (r.clear_display ? 0u : 4u) |
              uint32_t(uint16_t(r.format)) << 16);
        // Byte position of the first of four offset words, patched below at +0, +4, +8 and +12.
        // The order of those patches has to match the order named on the next line.
        const uint32_t lists = w.Position();
        for (int k = 0; k < 4; ++k) w.U32(0);  // backgrounds, views, instances, tiles
        // Word 22 (the layer list) follows the physics words in every layered room.
        if (bytecode_version >= 6 || r.format >= 2) {
            // These eight words are words 14 to 21 of the record, counting the name as word 0,
            // which puts the layer offset at word 22. A layered room needs them even below version
            // 6, or that offset would land at word 14.
            w.U32(r.physics ? 1 : 0);
            for (int k = 0; k < 4; ++k) w.U32(0);
            w.F32(r.gravity_x);
            w.F32(r.gravity_y);
            w.F32(r.pixels_to_metres);
        }
        // The 0 only fills the variable for rooms without layers. The patch at the end is under
        // the same format test, so it is not used as a position.
        const uint32_t layers_word = r.format >= 2 ? w.Reserve() : 0;

        w.Patch(lists, w.Position());
        // Always 8 records. With 2 backgrounds given, slots 0 and 1 come from the spec, and 2 to 7
        // are defaults that are not visible and name no background (-1).
        DataFileWriter::List backgrounds = w.BeginList(8);
        for (uint32_t k = 0; k < 8; ++k) {
            const RoomSpec::Background b = k < r.backgrounds.size() ? r.backgrounds[k] : RoomSpec::Background();
            w.PlaceRecord(backgrounds, k);
            for (int32_t word : {int32_t(b.visible), int32_t(b.foreground), b.background, b.x, b.y, int32_t(b.tile_x),
                                 int32_t(b.tile_y), b.hspeed, b.vspeed, int32_t(b.stretch)})
                w.I32(word);
        }
        w.Patch(lists + 4, w.Position());
        // Padded to 8 in the same way; the filler views are not visible and follow nothing (-1).
        DataFileWriter::List views = w.BeginList(8);
        for (uint32_t k = 0; k < 8; ++k) {
            const RoomSpec::View v = k < r.views.size() ? r.views[k] : RoomSpec::View();
            w.PlaceRecord(views, k);
            for (int32_t word : {int32_t(v.visible), v.x, v.y, v.width, v.height, v.port_x, v.port_y, v.port_width,
                                 v.port_height, v.border_x, v.border_y, v.speed_x, v.speed_y, v.follow})
                w.I32(word);
        }
        w.Patch(lists + 8, w.Position());
        // Unlike the two lists before it, this one is as long as the spec's vector, and an empty
        // vector still gives a list with count 0 for the offset to point at.
        DataFileWriter::List instances = w.BeginList(uint32_t(r.instances.size()));
        for (uint32_t k = 0; k < r.instances.size(); ++k) {
            const RoomSpec::Instance& in = r.instances[k];
            w.PlaceRecord(instances, k);
            w.I32(in.x);
            w.I32(in.y);
            w.I32(in.object);
            w.I32(in.id);
            w.I32(in.creation_code);
            w.F32(in.xscale);
            w.F32(in.yscale);
            w.U32(in.colour);
            w.F32(in.angle);
            w.I32(in.precreation_code);
        }
        w.Patch(lists + 12, w.Position());
        DataFileWriter::List tiles = w.BeginList(uint32_t(r.tiles.size()));
        for (uint32_t k = 0; k < r.tiles.size(); ++k) {
            const RoomSpec::Tile& t = r.tiles[k];
            w.PlaceRecord(tiles, k);
            for (int32_t word : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) w.I32(word);
            w.F32(t.xscale);
            w.F32(t.yscale);
            w.U32(t.colour);
        }
        // Has to stay the same test as the one that reserved layers_word. Layers in the spec of a
        // room with a lower format are not written.
        if (r.format >= 2) {
            w.Patch(layers_word, w.Position());
            WriteLayers(w, r.layers);
        }
    }
    w.EndChunk();
}

namespace {
void TextOrNone(DataFileWriter& w, const std::string& text)
{
    if (text.empty()) w.NoStr();
    else w.Str(text);
}
}  // namespace

// Packages, files and functions are lists nested in one another: each inner list begins right
// after the fixed fields of the record that holds it. At every level the count includes absent
// entries, which are passed over without a record, so the index of a later entry does not depend
// on whether the earlier ones are present.
void WriteExtensionChunk(DataFileWriter& w, const std::vector<std::optional<ExtensionPackageSpec>>& packages)
{
    w.BeginChunk(tags::EXTN);
    const DataFileWriter::List package_list = w.BeginList(uint32_t(packages.size()));
    for (size_t p = 0; p < packages.size(); ++p) {
        if (!packages[p]) continue;
        const ExtensionPackageSpec& package = *packages[p];
        w.PlaceRecord(package_list, uint32_t(p));
        TextOrNone(w, package.name);
        TextOrNone(w, package.second_text);
        TextOrNone(w, package.third_text);
        const DataFileWriter::List file_list = w.BeginList(uint32_t(package.files.size()));
        for (size_t f = 0; f < package.files.size(); ++f) {
            if (!package.files[f]) continue;
            const ExtensionFileSpec& file = *package.files[f];
            w.PlaceRecord(file_list, uint32_t(f));
            TextOrNone(w, file.file_name);
            TextOrNone(w, file.final_function);
            TextOrNone(w, file.init_function);
            w.U32(file.kind);
            const DataFileWriter::List function_list = w.BeginList(uint32_t(file.functions.size()));
            for (size_t i = 0; i < file.functions.size(); ++i) {
                if (!file.functions[i]) continue;
                const ExtensionFunctionSpec& fn = *file.functions[i];
                w.PlaceRecord(function_list, uint32_t(i));
                TextOrNone(w, fn.name);
                w.U32(fn.id);
                w.U32(fn.kind);
                w.U32(fn.result_kind);
                TextOrNone(w, fn.external_name);
                // The argument kinds follow their count as plain words. A function without
                // arguments writes a 0 and ends there.
                w.U32(uint32_t(fn.arg_kinds.size()));
                for (uint32_t kind : fn.arg_kinds) w.U32(kind);
            }
        }
    }
    w.EndChunk();
}
