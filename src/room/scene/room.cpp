// A ROOM record is read with the chunk's reader: every word, list and
// stored record must lie inside the chunk. Stored instance records keep
// their place in the loaded file; their two code words are replaced by
// code-table slots when the room is read.
#include "room/scene/room.h"

#include <cstdint>
#include <cstring>

#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "draw/sprites/background.h"
#include "room/scene/camera.h"
#include "room/scene/layer.h"
#include "runner/datafile/data_reader.h"
#include "runner/events/events.h"
#include "runner/instances/event_type.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "script/code/code.h"

namespace {

// Frees the pointer array alone: the records it points at lie in the loaded file or in the room's
// own vectors. The count goes back to 0 with it, so a later walk over the list visits nothing.
void FreeStored(StoredRecords& list)
{
    MM_FREE(list.records);
    list = StoredRecords();
}

// The records a list points at, copied.
template <typename T>
std::vector<T> CopyStored(const StoredRecords& list)
{
    // The result shares nothing with the list, so callers can replace the list's array, or the
    // vector behind it, once this returns.
    std::vector<T> out(size_t(list.count));
    for (int32_t k = 0; k < list.count; ++k) std::memcpy(&out[size_t(k)], list.records[k], sizeof(T));
    return out;
}

// Points a list at owned records (the pointer array always exists).
template <typename T>
void PointAt(StoredRecords& list, std::vector<T>& own)
{
    // The new array points straight into the vector's storage. Anything that clears, swaps or
    // grows the vector leaves these pointers stale, so this has to run again after each such
    // change. The extra slot keeps the allocation above zero bytes when the vector is empty.
    MM_FREE(list.records);
    list.records = static_cast<const uint8_t**>(MM_ALLOC(sizeof(uint8_t*) * (own.size() + 1)));
    list.count = int32_t(own.size());
    for (size_t k = 0; k < own.size(); ++k) list.records[k] = reinterpret_cast<const uint8_t*>(&own[k]);
}

// A list of `record_words`-word records inside the chunk; empty slots are
// refused (every stored record is needed).
bool ReadRecordList(DataReader& r, uint64_t at, uint32_t record_words, const char* what, RecordList& out)
{
    // The count word itself has to fit before List may read it. The sums are done in 64 bits, so a
    // huge count cannot wrap round and pass the checks.
    if (at < r.begin() || at + 4 > r.end()) return r.Fail(at, "the %s list lies outside ROOM", what);
    out = r.List(at);
    if (!r.ok()) return false;
    if (out.entries + uint64_t(out.count) * 4 > r.end()) return r.Fail(at, "the %s list runs past the end of ROOM", what);
    for (uint32_t i = 0; i < out.count; ++i) {
        uint64_t record = r.U32(out.entries + uint64_t(i) * 4);
        if (record < r.begin() || record + uint64_t(record_words) * 4 > r.end())
            return r.Fail(out.entries + uint64_t(i) * 4, "%s record %u lies outside ROOM", what, i);
    }
    return true;
}

// A real truncated toward zero; NaN and values beyond the int range (bad
// input) are clamped instead of converting out of range.
int32_t TruncateToInt(float value)
{
    // NaN is the one value that does not equal itself.
    if (!(value == value)) return 0;
    // 2147483520 is the largest float below 2^31, so every float that passes this test fits an
    // int. The lower bound, -2^31, is itself a float. In between the cast drops the fraction: 2.9
    // gives 2 and -2.9 gives -2.
    if (value >= 2147483520.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

// Swaps the code id at `at` for its code-table slot inside the loaded data, where CopyFrom later
// picks it up through Code_GetByIndex. A failed read returns 0 and writes nothing, so the caller
// has to test r.ok() rather than the result.
int32_t ReadCodeSlot(DataReader& r, uint64_t at)
{
    const int64_t code_count = GameData_CodeCount();
    // With no known code count there is no range to check against, and the word is taken as it is.
    int32_t code_id = code_count > 0 ? r.Index(at, code_count, "room code id") : r.I32(at);
    if (!r.ok()) return 0;
    int32_t slot = CodeTable_Add(code_id, 0);
    r.SetU32(at, uint32_t(slot));
    return slot;
}

}  // namespace

RoomTile RoomTile_FromRecord(const RoomTileRecord& rec)
{
    RoomTile t;
    t.x = float(rec.x);
    t.y = float(rec.y);
    t.depth = float(rec.depth);
    t.background_index = rec.background_index;
    t.left = rec.left;
    t.top = rec.top;
    t.width = rec.width;
    t.height = rec.height;
    t.id = rec.id;
    t.xscale = rec.xscale;
    t.yscale = rec.yscale;
    // Colour 0x80FF0000 gives blend 0xFF0000 here and alpha 128 / 255, about 0.502, on the next
    // line.
    t.blend = int32_t(rec.colour & 0xFFFFFF);
    t.alpha = float(double(rec.colour >> 24) / 255.0);
    t.visible = true;
    return t;
}

CRoom::CRoom() { Reset(); }

CRoom::~CRoom() { Clear(); }

// The name, creation code, physics world, own record vectors and runtime flag are left alone.
// Clear deals with the first four itself, and CopyFrom needs the flag to survive, since it tests
// it after calling this.
void CRoom::Reset()
{
    stored_tiles = StoredRecords();
    stored_instances = StoredRecords();
    has_record = false;
    caption = nullptr;
    width = 640;
    height = 480;
    speed = 30;
    persistent = false;
    colour = 0xC0C0C0;
    show_colour = true;
    physics_enabled = false;
    for (RoomBackground& b : backgrounds) b = RoomBackground();
    views_enabled = clear_window = clear_display = false;
    for (RoomView& v : views) {
        // The surface outlives the reset of its view. The camera is destroyed before the view is
        // overwritten, because the overwrite loses its id.
        int32_t surface = v.surface;
        if (Header_Settings().second_generation && v.camera_id >= 0) Camera_Manager().DestroyCamera(v.camera_id);
        v = RoomView();
        v.surface = surface;
    }
    RemoveAllInstances();
    RemoveDeactivatedInstances();
    MM_FREE(created_ids);
    created_ids = nullptr;
    created_count = 0;
    MM_FREE(tiles);
    tiles = nullptr;
    tile_count = tile_capacity = 0;
    tile_hint = -1;
    Layer_FreeAll(this);
}

// Also the whole of the destructor. The room is made the current one while the clean-up events
// run, and the previous room is put back at the end.
void CRoom::Clear()
{
    RunState& run = Run_State();
    RunRoom* previous = run.room;
    Run_SetCurrentRoom(this);
    if (Header_Settings().second_generation) {
        for (CInstance* i = instances.head; i != nullptr;) {
            // The successor is read before the event runs, so the step does not depend on what the
            // event does to this instance's links.
            CInstance* next = i->next;
            if (!i->destroyed && !i->deactivated && !i->persistent) PerformEventOnInstance(i, i, EVENT_CLEANUP, 0);
            i = next;
        }
    }
    MM_FREE(caption);
    caption = nullptr;
    code_text.clear();
    // Only a room that read its code in Load deletes it. Rooms filled by CopyFrom hold the
    // template's pointer, so the template has to outlive their use of it.
    if (owns_creation_code) delete creation_code;
    creation_code = nullptr;
    owns_creation_code = false;
    // The pointer arrays are freed before Reset, which only forgets them, and before the vectors
    // they may point into are emptied.
    FreeStored(stored_instances);
    FreeStored(stored_tiles);
    own_instances.clear();
    own_tiles.clear();
    Reset();
    // The world goes after Reset has removed the instances, whose fixtures were made in it.
    if (physics_world != nullptr && Runner_Hooks().physics_world_destroy) Runner_Hooks().physics_world_destroy(this);
    MM_FREE(name);
    name = nullptr;
    // If this room was already the current one, the current room becomes null instead of a room
    // that has just been emptied and may be about to be deleted.
    Run_SetCurrentRoom(previous == this ? nullptr : previous);
}

void CRoom::SetName(const char* text)
{
    // The old name is freed before the copy is made, so the text must not be this room's current
    // name.
    MM_FREE(name);
    name = Text_Copy(text);
}

// Positions are not wrapped at the image size: from x 0 with hspeed 2, a hundred calls give 200.
void CRoom::ScrollBackgrounds()
{
    for (RoomBackground& b : backgrounds) {
        b.x += b.hspeed;
        b.y += b.vspeed;
    }
}

// The index must lie in 0 to count - 1. The caller gets a copy, so changing it leaves the stored
// record as it was.
RoomInstanceRecord CRoom::StoredInstance(int32_t i) const
{
    RoomInstanceRecord record;
    std::memcpy(&record, stored_instances.records[i], sizeof record);
    return record;
}

// A false return leaves the room partly filled, so it is not fit for use as a template.
bool CRoom::Load(DataReader& r, uint64_t record)
{
    has_record = true;
    const int version = Header_Settings().bytecode_version;
    // Words 14 to 21 hold the physics settings read further down. Older records stop after word
    // 13, the tile list.
    const uint32_t words = version >= 6 ? 22 : 14;
    if (record < r.begin() || record + uint64_t(words) * 4 > r.end())
        return r.Fail(record, "room record runs past the end of ROOM");
    auto word = [&](int n) { return r.U32(record + uint64_t(n) * 4); };
    // Rooms of format 2 and above carry the layer list in word 22.
    if (int16_t(word(9) >> 16) >= 2 && record + 23 * 4 > r.end())
        return r.Fail(record, "room record runs past the end of ROOM");
    auto signed_word = [&](int n) { return int32_t(word(n)); };

    SetName(r.StringAt(record));
    const char* caption_text = r.StringAt(record + 4);
    if (!r.ok()) return false;
    caption = Text_Copy(caption_text);
    width = signed_word(2);
    height = signed_word(3);
    speed = signed_word(4);
    persistent = word(5) != 0;
    colour = signed_word(6);
    show_colour = word(7) != 0;
    has_code = NativeCodeGame || Code_HasCodeChunk();
    if (has_code) {
        const int64_t code_count = GameData_CodeCount();
        int32_t code_id = code_count > 0 ? r.Index(record + 8 * 4, code_count, "room creation code id") : signed_word(8);
        if (!r.ok()) return false;
        // An id of -1 means the room has no creation code, and the pointer stays null.
        if (code_id != -1) {
            creation_code = new CCode(code_id, 0);
            owns_creation_code = true;
        }
    }
    // The low bits are switches and the top 16 bits the signed format. Bit 2 is inverted: set, it
    // turns display clearing off. Flags 0x00020003 give views on, window clearing on, display
    // clearing on and format 2.
    const uint32_t flags = word(9);
    views_enabled = (flags & 1) != 0;
    clear_window = (flags & 2) != 0;
    clear_display = (flags & 4) == 0;
    format = int32_t(int16_t(flags >> 16));
    if (version >= 6) {
        physics_enabled = word(14) != 0;
        // Gravity is kept in whole numbers, so 9.8 becomes 9.
        gravity_x = TruncateToInt(r.F32(record + 19 * 4));
        gravity_y = TruncateToInt(r.F32(record + 20 * 4));
        pixels_to_metres = r.F32(record + 21 * 4);
    }
    const RunnerHooks& hooks = Runner_Hooks();
    if (physics_enabled && hooks.physics_world_make) {
        if (hooks.physics_world_destroy) hooks.physics_world_destroy(this);
        const HeaderSettings& header = Header_Settings();
        // Second-generation games step the world at the game's frame rate, others at the room
        // speed read above.
        const int32_t rate = header.second_generation ? TruncateToInt(header.frame_rate) : speed;
        physics_world = hooks.physics_world_make(pixels_to_metres, rate, float(gravity_x), float(gravity_y));
    }

    RecordList list;
    if (!ReadRecordList(r, word(10), 10, "background", list)) return false;
    // Entries past the eighth have been checked for bounds with the rest but are otherwise
    // ignored.
    for (uint32_t i = 0; i < list.count && i < 8; ++i) {
        uint64_t b = r.U32(list.entries + uint64_t(i) * 4);
        RoomBackground& slot = backgrounds[i];
        slot.visible = r.U32(b) != 0;
        slot.foreground = r.U32(b + 4) != 0;
        slot.background_index = r.I32(b + 8);
        slot.x = float(r.I32(b + 12));
        slot.y = float(r.I32(b + 16));
        slot.tile_horizontally = r.U32(b + 20) != 0;
        slot.tile_vertically = r.U32(b + 24) != 0;
        slot.hspeed = float(r.I32(b + 28));
        slot.vspeed = float(r.I32(b + 32));
        slot.blend = 0xFFFFFF;
        slot.alpha = 1.0f;
        // Stretched: scaled to the room (the backgrounds are read before the rooms).
        if (r.U32(b + 36) != 0 && Background_Exists(slot.background_index)) {
            const CBackground* image = Background_Get(slot.background_index);
            // A 320-wide image in a 640-wide room gets xscale 2. A zero size keeps the scale of 1
            // and avoids a division by zero.
            if (image->GetWidth() > 0) slot.xscale = float(width) / float(image->GetWidth());
            if (image->GetHeight() > 0) slot.yscale = float(height) / float(image->GetHeight());
        }
    }
    if (!ReadRecordList(r, word(11), 14, "view", list)) return false;
    for (uint32_t i = 0; i < list.count && i < ROOM_VIEW_COUNT; ++i) {
        uint64_t v = r.U32(list.entries + uint64_t(i) * 4);
        RoomView& view = views[i];
        view.visible = r.U32(v) != 0;
        view.view_x = float(r.I32(v + 4));
        view.view_y = float(r.I32(v + 8));
        view.view_width = float(r.I32(v + 12));
        view.view_height = float(r.I32(v + 16));
        view.port_x = r.I32(v + 20);
        view.port_y = r.I32(v + 24);
        view.port_width = r.I32(v + 28);
        view.port_height = r.I32(v + 32);
        view.angle = 0.0f;
        view.border_x = r.I32(v + 36);
        view.border_y = r.I32(v + 40);
        view.speed_x = r.I32(v + 44);
        view.speed_y = r.I32(v + 48);
        view.followed = r.I32(v + 52);
        // The camera is made from the view's values, so this comes after all of them are set.
        if (Header_Settings().second_generation) view.camera_id = Camera_Manager().CreateFromView(view)->id;
    }
    if (!ReadRecordList(r, word(12), 10, "instance", list)) return false;
    if (list.count > 0) {
        stored_instances.records = static_cast<const uint8_t**>(MM_ALLOC(sizeof(uint8_t*) * list.count));
        for (uint32_t i = 0; i < list.count; ++i) {
            uint64_t at = r.U32(list.entries + uint64_t(i) * 4);
            // Words 4 and 9 are the creation and pre-creation code of RoomInstanceRecord.
            ReadCodeSlot(r, at + 4 * 4);
            ReadCodeSlot(r, at + 9 * 4);
            if (!r.ok()) return false;
            // An instance made with a negative id could never be found by it
            // (its own events lose what they set); an empty slot's id is unused.
            if (r.I32(at + 2 * 4) >= 0 && r.I32(at + 3 * 4) < 0)
                return r.Fail(at + 3 * 4, "instance record %u has id %d, below 0", i, r.I32(at + 3 * 4));
            stored_instances.records[i] = r.Bytes(at, sizeof(RoomInstanceRecord));
            // The count grows with the array, so a failure part way leaves it covering only the
            // pointers already set.
            stored_instances.count = int32_t(i + 1);
        }
    } else {
        r.SetU32(record + 12 * 4, 0);
    }
    if (!ReadRecordList(r, word(13), 12, "tile", list)) return false;
    stored_tiles.records = static_cast<const uint8_t**>(MM_ALLOC(sizeof(uint8_t*) * (list.count + 1)));
    for (uint32_t i = 0; i < list.count; ++i)
        stored_tiles.records[i] = r.Bytes(r.U32(list.entries + uint64_t(i) * 4), sizeof(RoomTileRecord));
    stored_tiles.count = int32_t(list.count);
    if (!r.ok()) return false;
    // Word 22 may be read only for formats of 2 and above, the ones whose longer record was
    // checked at the top. Zero there means no layer list.
    if (format >= 2 && word(22) != 0) return Layer_BuildFromRoomData(this, r, word(22));
    return true;
}

// A null source leaves the room merely reset. The source must not be this room, since Reset
// empties it before anything is copied. Order matters below: the physics world, then the layers,
// then the instances that need both.
void CRoom::CopyFrom(const CRoom* source, bool create_instances)
{
    Reset();
    if (source == nullptr) return;
    MM_FREE(caption);
    caption = Text_Copy(source->caption);
    has_code = source->has_code;
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    colour = source->colour;
    show_colour = source->show_colour;
    // Shared with the source, so Clear must not delete it here.
    creation_code = source->creation_code;
    owns_creation_code = false;
    physics_enabled = source->physics_enabled;
    gravity_x = source->gravity_x;
    gravity_y = source->gravity_y;
    pixels_to_metres = source->pixels_to_metres;
    for (int i = 0; i < 8; ++i) backgrounds[i] = source->backgrounds[i];
    views_enabled = source->views_enabled;
    clear_window = source->clear_window;
    clear_display = source->clear_display;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        int32_t surface = views[i].surface;
        views[i] = source->views[i];
        views[i].surface = surface;
        // The source's camera id must not stay in the copy, or resetting this room would destroy
        // the source's camera. The view keeps -1 when no clone is made.
        views[i].camera_id = -1;
        if (Header_Settings().second_generation)
            if (CCamera* clone = Camera_Manager().CloneCamera(source->views[i].camera_id)) views[i].camera_id = clone->id;
    }
    format = source->format;
    has_record = source->has_record;
    // Other rooms keep empty stored lists of their own, and their instances and tiles are made
    // straight from the source's.
    if (runtime) {
        // A record of its own with copies of the source's stored lists.
        own_instances = CopyStored<RoomInstanceRecord>(source->stored_instances);
        own_tiles = CopyStored<RoomTileRecord>(source->stored_tiles);
        PointAt(stored_instances, own_instances);
        PointAt(stored_tiles, own_tiles);
        has_record = true;
    }
    // The world comes before the instances, which get their bodies in it.
    const RunnerHooks& hooks = Runner_Hooks();
    if (physics_world != nullptr && hooks.physics_world_destroy) hooks.physics_world_destroy(this);
    if (source->physics_world != nullptr && hooks.physics_world_copy)
        physics_world = hooks.physics_world_copy(source->physics_world);
    // The name is not part of the contents: each caller says which it takes.
    Layer_CopyRoomLayers(this, source);

    if (create_instances && source->has_record) {
        const int32_t count = source->stored_instances.count;
        // Sized for every stored record, while created_count counts only the instances made, as
        // empty slots are skipped.
        if (count > 0) created_ids = static_cast<int32_t*>(MM_ALLOC(sizeof(int32_t) * size_t(count)));
        created_count = 0;
        for (int32_t k = 0; k < count; ++k) {
            RoomInstanceRecord rec = source->StoredInstance(k);
            // A negative object index marks an empty slot.
            if (rec.object_index < 0) continue;
            const int32_t id = rec.id;
            CInstance* i = new CInstance(float(rec.x), float(rec.y), id, rec.object_index, true);
            // Both code fields hold code-table slots by now, put there by ReadCodeSlot during
            // Load.
            i->creation_code = Code_GetByIndex(rec.creation_code);
            i->precreation_code = Code_GetByIndex(rec.precreation_code);
            i->SetImageXScale(rec.xscale);
            i->SetImageYScale(rec.yscale);
            i->SetImageAngle(rec.angle);
            i->image_blend = rec.colour & 0xFFFFFF;
            i->image_alpha = float(double(rec.colour >> 24) / 255.0);
            i->CreatePhysicsFixture(this);
            // The layer that lists the instance's element takes it (and gives its depth).
            if (CLayerInstanceElement** element = layers.instance_elements.Find(rec.id))
                Layer_AddInstanceElement(this, (*element)->layer, i);
            // The list is sorted by depth, so the insert waits until the layer has given the
            // instance its depth.
            InstanceList_InsertByDepth(instances, i);
            Instance_MapInsert(i);
            if (Runner_Hooks().collision_add) Runner_Hooks().collision_add(i);
            // Ids are kept in stored order, which the depth-sorted instance list does not
            // preserve.
            created_ids[created_count++] = id;
        }
        if (source->stored_tiles.count > 0) {
            // Capacity equals the count, so the array is full from the start and the first AddTile
            // has to grow it.
            tile_capacity = tile_count = source->stored_tiles.count;
            tiles = static_cast<RoomTile*>(MM_ALLOC(sizeof(RoomTile) * size_t(tile_count)));
            for (int32_t k = 0; k < tile_count; ++k) {
                RoomTileRecord rec;
                std::memcpy(&rec, source->stored_tiles.records[k], sizeof rec);
                tiles[k] = RoomTile_FromRecord(rec);
            }
        }
    } else if (source->tile_count > 0) {
        // Here the source's live tiles are copied in their present state, including any that were
        // moved or hidden.
        tile_capacity = tile_count = source->tile_count;
        tiles = static_cast<RoomTile*>(MM_ALLOC(sizeof(RoomTile) * size_t(tile_count)));
        for (int32_t k = 0; k < tile_count; ++k) tiles[k] = source->tiles[k];
    }
    // Live instances of the source are copied in either mode and keep their ids. A template is
    // never run, so it normally has none.
    for (const CInstance* s = source->instances.head; s != nullptr; s = s->next) {
        CInstance* i = new CInstance(s->x, s->y, s->id, s->object_index, false);
        i->CopyState(s, true);
        InstanceList_InsertByDepth(instances, i);
        Instance_MapInsert(i);
    }
    // Deactivated instances are appended instead of sorted by depth, which keeps the source's
    // order.
    for (const CInstance* s = source->deactivated.head; s != nullptr; s = s->next) {
        CInstance* i = new CInstance(s->x, s->y, s->id, s->object_index, false);
        i->CopyState(s, false);
        InstanceList_Append(deactivated, i);
        Instance_MapInsert(i);
    }
}

void CRoom::MakeBlankRecord()
{
    has_record = true;
    // From now on CopyFrom into this room gives it its own copies of the source's stored records.
    runtime = true;
    speed = 30;
    own_instances.clear();
    own_tiles.clear();
    FreeStored(stored_instances);
    PointAt(stored_tiles, own_tiles);
}

int32_t CRoom::AddStoredInstance(float x, float y, int32_t object_index)
{
    // The current records are gathered first, as they may lie in the loaded data or in
    // own_instances. After the swap the old storage dies with `records` on return, so PointAt must
    // follow the swap. Each call copies the whole list, so adding many instances costs time that
    // grows with the square of their number.
    std::vector<RoomInstanceRecord> records = CopyStored<RoomInstanceRecord>(stored_instances);
    RoomInstanceRecord rec{};
    rec.x = TruncateToInt(x);
    rec.y = TruncateToInt(y);
    rec.object_index = object_index;
    rec.id = Room_NextInstanceId();
    rec.xscale = rec.yscale = 1.0f;
    // White blend in the low 24 bits and full alpha in the top 8.
    rec.colour = 0xFFFFFFFFu;
    records.push_back(rec);
    own_instances.swap(records);
    PointAt(stored_instances, own_instances);
    has_record = true;
    return rec.id;
}

int32_t CRoom::AddStoredTile(int32_t background, int32_t left, int32_t top, int32_t w, int32_t h, float x, float y,
                             float depth, float xscale, float yscale, uint32_t colour)
{
    // Same copy, swap and repoint order as AddStoredInstance, for the same reason.
    std::vector<RoomTileRecord> records = CopyStored<RoomTileRecord>(stored_tiles);
    RoomTileRecord rec{};
    rec.x = TruncateToInt(x);
    rec.y = TruncateToInt(y);
    rec.background_index = background;
    rec.left = left;
    rec.top = top;
    rec.width = w;
    rec.height = h;
    // Stored depths are whole numbers, so -0.5 becomes 0.
    rec.depth = TruncateToInt(depth);
    // The counter is raised before use: at 100, this tile gets 101 and the counter stays there.
    rec.id = int32_t(++Header_Settings().tile_id_counter);
    rec.xscale = xscale;
    rec.yscale = yscale;
    rec.colour = colour;
    records.push_back(rec);
    own_tiles.swap(records);
    PointAt(stored_tiles, own_tiles);
    has_record = true;
    return rec.id;
}

void CRoom::ClearStoredTiles()
{
    // Emptying the vector leaves the list's pointers stale, so the list is rebuilt at once with
    // count 0. Live tiles already made are not touched.
    own_tiles.clear();
    PointAt(stored_tiles, own_tiles);
}

void CRoom::ClearStoredInstances()
{
    // Instances already made from these records live on; only later copies of this room are
    // affected.
    own_instances.clear();
    PointAt(stored_instances, own_instances);
}

CInstance* CRoom::AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t object_index)
{
    if (layer == nullptr) return nullptr;
    CInstance* i = new CInstance(x, y, Room_NextInstanceId(), object_index, true);
    // The depth is set by hand before the sorted insert, because the layer element is added only
    // afterwards.
    i->depth = float(layer->depth);
    i->CreatePhysicsFixture(this);
    InstanceList_InsertByDepth(instances, i);
    Instance_MapInsert(i);
    // Unlike instances made by CopyFrom, this one is not entered in created_ids.
    Layer_AddInstanceElement(this, layer, i);
    if (Runner_Hooks().collision_add) Runner_Hooks().collision_add(i);
    return i;
}
