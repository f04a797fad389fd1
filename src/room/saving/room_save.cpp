// A room record is read into a new CRoom that nothing else can see yet;
// when any record turns out short, every room built so far is deleted
// without events and the running game is untouched. A room's layers are
// read before its instances, which find their layers again when the room
// becomes current.
#include "room/saving/room_save.h"

#include <algorithm>
#include <string>

#include "core/errors/error.h"
#include "core/streams/ibuffer.h"
#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "room/scene/layer.h"
#include "room/scene/room.h"
#include "room/scene/room_switch.h"
#include "room/scene/room_table.h"
#include "room/scene/room_views.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/base/saved_game_io.h"

namespace {

constexpr int32_t kTileBytes = 14 * 4;
constexpr int32_t kInstanceBytes = 64 * 4;  // the shortest instance record
constexpr int32_t kLayerBytes = 16 * 4;     // the shortest saved layer

// A count of items of at least `bytes` bytes each that the buffer can hold.
bool Plausible(IBuffer* buffer, int32_t count, int32_t bytes)
{
    return count >= 0 && int64_t(count) <= buffer->BytesLeft() / bytes;
}

void WriteMatrix(SavedWriter& w, const Matrix& m)
{
    for (float f : m.m) w.F32(f);
}

void ReadMatrix(SavedReader& r, Matrix* m)
{
    for (float& f : m->m) f = r.F32();
}

void WriteBackground(SavedWriter& w, const RoomBackground& b)
{
    w.Flag(b.visible);
    w.Flag(b.foreground);
    w.S32(b.background_index);
    w.F32(b.x);
    w.F32(b.y);
    w.Flag(b.tile_horizontally);
    w.Flag(b.tile_vertically);
    w.F32(b.hspeed);
    w.F32(b.vspeed);
    w.F32(b.xscale);
    w.F32(b.yscale);
    w.S32(b.blend);
    w.F32(b.alpha);
}

void ReadBackground(SavedReader& r, RoomBackground* b)
{
    b->visible = r.Flag();
    b->foreground = r.Flag();
    b->background_index = r.S32();
    b->x = r.F32();
    b->y = r.F32();
    b->tile_horizontally = r.Flag();
    b->tile_vertically = r.Flag();
    b->hspeed = r.F32();
    b->vspeed = r.F32();
    b->xscale = r.F32();
    b->yscale = r.F32();
    b->blend = r.S32();
    b->alpha = r.F32();
}

void WriteView(SavedWriter& w, const RoomView& v)
{
    w.Flag(v.visible);
    for (float f : {v.view_x, v.view_y, v.view_width, v.view_height}) w.S32Real(f);
    for (int32_t n : {v.port_x, v.port_y, v.port_width, v.port_height}) w.S32(n);
    w.F32(v.angle);
    for (int32_t n : {v.border_x, v.border_y, v.speed_x, v.speed_y, v.followed, v.surface, v.camera_id}) w.S32(n);
}

void ReadView(SavedReader& r, RoomView* v)
{
    v->visible = r.Flag();
    for (float* f : {&v->view_x, &v->view_y, &v->view_width, &v->view_height}) *f = float(r.S32());
    for (int32_t* n : {&v->port_x, &v->port_y, &v->port_width, &v->port_height}) *n = r.S32();
    v->angle = r.F32();
    for (int32_t* n : {&v->border_x, &v->border_y, &v->speed_x, &v->speed_y, &v->followed, &v->surface, &v->camera_id})
        *n = r.S32();
}

void WriteTile(SavedWriter& w, const RoomTile& t)
{
    w.F32(t.x);
    w.F32(t.y);
    w.S32(t.background_index);
    for (int32_t n : {t.left, t.top, t.width, t.height}) w.S32(n);
    w.F32(t.depth);
    w.S32(t.id);
    w.F32(t.xscale);
    w.F32(t.yscale);
    w.S32(t.blend);
    w.F32(t.alpha);
    w.Flag(t.visible);
}

void ReadRoomTile(SavedReader& r, RoomTile* t)
{
    t->x = r.F32();
    t->y = r.F32();
    t->background_index = r.S32();
    for (int32_t* n : {&t->left, &t->top, &t->width, &t->height}) *n = r.S32();
    t->depth = r.F32();
    t->id = r.S32();
    t->xscale = r.F32();
    t->yscale = r.F32();
    t->blend = r.S32();
    t->alpha = r.F32();
    t->visible = r.Flag();
}

// The lists as the next list update leaves them: a change of the saving
// step still queued (a deactivation, an activation, a destroy) is written as
// done, so the load does not bring back an instance on a list its flag
// denies, where no later update moves it. One whose destroy or clean-up
// event is running (the save is made inside it) is gone by the event's end.
void WriteInstances(SavedWriter& w, const RoomInstanceList& first, const RoomInstanceList& second, bool live)
{
    const auto kept = [live](const CInstance* i) {
        return !i->destroyed && !i->destroy_done && (i->deactivated != 0) != live;
    };
    int32_t count = 0;
    for (const RoomInstanceList* list : {&first, &second})
        for (const CInstance* i = list->head; i != nullptr; i = i->next) count += kept(i) ? 1 : 0;
    w.S32(count);
    for (const RoomInstanceList* list : {&first, &second})
        for (CInstance* i = list->head; i != nullptr; i = i->next)
            if (kept(i)) i->Save(w.buffer);
}

// A blank instance reads its record; it stays out of every structure but
// the room's list (the load marks its box dirty, which would otherwise queue
// it for the collision tree of the running room). The record's own flags
// choose the list, whichever list the file wrote it in: a file written with
// a change still queued (by an older runner, or elsewhere) would otherwise
// bring back an instance on a list its flag denies, which no update moves it
// off; a destroyed one is dropped, as the update would remove it.
bool ReadInstances(IBuffer* buffer, CRoom* room)
{
    SavedReader r{buffer};
    const int32_t count = r.S32();
    if (!r.ok || !Plausible(buffer, count, kInstanceBytes)) return false;
    RunnerHooks& hooks = Runner_Hooks();
    for (int32_t k = 0; k < count; ++k) {
        CInstance* i = new CInstance(0.0f, 0.0f, 0, 0, false);
        const bool read = i->Load(buffer, false);
        if (hooks.collision_remove) hooks.collision_remove(i);
        if (!read) {
            delete i;
            return false;
        }
        if (i->destroyed) delete i;
        else if (!i->deactivated) InstanceList_InsertByDepth(room->instances, i);
        else InstanceList_Append(room->deactivated, i);
    }
    return true;
}

// Deletes a room that never ran in the game: no Clean Up events.
void DeleteQuietly(CRoom* room)
{
    if (room == nullptr) return;
    room->RemoveAllInstances();
    room->RemoveDeactivatedInstances();
    delete room;
}

}  // namespace

void CCamera::Serialise(IBuffer* buffer) const
{
    SavedWriter w{buffer};
    w.S32(id);
    for (const Matrix* m : {&projection, &view, &view_projection, &inverse_projection, &inverse_view,
                            &inverse_view_projection})
        WriteMatrix(w, *m);
    for (float f : {view_x, view_y, view_width, view_height, speed_x, speed_y, border_x, border_y, angle}) w.F32(f);
    for (int32_t n : {target, begin_script, end_script, update_script}) w.S32(n);
    w.Flag(is_2d);
    w.Flag(changed);
}

bool CCamera::Deserialise(IBuffer* buffer)
{
    SavedReader r{buffer};
    id = r.S32();
    for (Matrix* m : {&projection, &view, &view_projection, &inverse_projection, &inverse_view, &inverse_view_projection})
        ReadMatrix(r, m);
    for (float* f : {&view_x, &view_y, &view_width, &view_height, &speed_x, &speed_y, &border_x, &border_y, &angle})
        *f = r.F32();
    for (int32_t* n : {&target, &begin_script, &end_script, &update_script}) *n = r.S32();
    is_2d = r.Flag();
    changed = r.Flag();
    return r.ok;
}

void Camera_WriteAll(IBuffer* buffer)
{
    const CCameraManager& manager = Camera_Manager();
    SavedWriter w{buffer};
    w.S32(manager.count);
    for (int32_t k = 0; k < manager.count; ++k) {
        const CCamera* camera = manager.cameras[k];
        w.Flag(camera != nullptr);
        if (camera != nullptr) camera->Serialise(buffer);
    }
}

bool Camera_ReadAll(IBuffer* buffer, std::vector<CCamera>* out)
{
    SavedReader r{buffer};
    const int32_t count = r.S32();
    if (!r.ok || !Plausible(buffer, count, 4)) return false;
    out->clear();
    for (int32_t k = 0; k < count; ++k) {
        const int32_t present = r.S32();
        if (!r.ok) return false;
        if (present != 1) continue;
        CCamera camera;
        if (!camera.Deserialise(buffer)) return false;
        out->push_back(camera);
    }
    return true;
}

void Camera_ApplyAll(const std::vector<CCamera>& cameras)
{
    CCameraManager& manager = Camera_Manager();
    int32_t next = manager.next_id;
    // The cameras are replaced; the placeholder and the default camera's id stay.
    CInstance* placeholder = manager.placeholder;
    const int32_t default_id = manager.default_id;
    manager.placeholder = nullptr;
    manager.Clear();
    manager.placeholder = placeholder;
    manager.default_id = default_id;
    manager.next_id = next;
    int32_t restored_next = 0;
    for (const CCamera& saved : cameras) {
        CCamera* camera = manager.CreateCamera();
        const int32_t fresh = camera->id;
        *camera = saved;
        if (camera->id == -1) camera->id = fresh;
        restored_next = std::max(restored_next, int32_t(uint32_t(camera->id) + 1u));  // wraps as CreateCamera's count
    }
    manager.NoteIds();  // the saved ids may come in any order
    // Later cameras are numbered after every restored one.
    manager.next_id = cameras.empty() ? next : restored_next;
}

void CRoom::Serialise(IBuffer* buffer)
{
    if (physics_enabled) Error_ShowMessage("ERROR: game_save unavailable for rooms using physics", true);
    SavedWriter w{buffer};
    w.Text(caption);
    w.S32(width);
    w.S32(height);
    w.S32(speed);
    w.Flag(persistent);
    w.U32(uint32_t(colour));
    w.Flag(show_colour);
    w.Text("");  // the creation code is the template's
    for (const RoomBackground& b : backgrounds) WriteBackground(w, b);
    w.Flag(views_enabled);
    for (const RoomView& v : views) WriteView(w, v);
    w.S32(tile_count);
    for (int32_t k = 0; k < tile_count; ++k) WriteTile(w, tiles[k]);
    w.S32(layers.count);
    for (const CLayer* layer = layers.first; layer != nullptr; layer = layer->next) Layer_WriteSaved(layer, buffer);
    WriteInstances(w, instances, deactivated, true);
    WriteInstances(w, deactivated, instances, false);
}

bool CRoom::Deserialise(IBuffer* buffer)
{
    SavedReader r{buffer};
    const std::string caption_text = r.Text();
    width = r.S32();
    height = r.S32();
    speed = r.S32();
    persistent = r.Flag();
    colour = int32_t(r.U32());
    show_colour = r.Flag();
    r.Text();
    for (RoomBackground& b : backgrounds) ReadBackground(r, &b);
    views_enabled = r.Flag();
    for (RoomView& v : views) ReadView(r, &v);
    if (!r.ok) return false;
    MM_FREE(caption);
    caption = Text_Copy(caption_text.c_str());

    const int32_t count = r.S32();
    if (!r.ok || !Plausible(buffer, count, kTileBytes)) return false;
    if (count > 0) {
        tiles = static_cast<RoomTile*>(MM_ALLOC(sizeof(RoomTile) * size_t(count)));
        tile_capacity = count;
        for (tile_count = 0; tile_count < count; ++tile_count) {
            RoomTile& t = tiles[tile_count];
            t = RoomTile();
            ReadRoomTile(r, &t);
        }
        if (!r.ok) return false;
    }
    const int32_t layer_count = r.S32();
    if (!r.ok || !Plausible(buffer, layer_count, kLayerBytes)) return false;
    for (int32_t k = 0; k < layer_count; ++k)
        if (!Layer_ReadSaved(this, buffer)) return false;
    return ReadInstances(buffer, this) && ReadInstances(buffer, this);
}

SavedRooms::~SavedRooms()
{
    for (CRoom* room : rooms) DeleteQuietly(room);
}

void Room_WriteAll(IBuffer* buffer)
{
    const std::vector<CRoom*>& states = Room_States();
    const HeaderSettings& header = Header_Settings();
    SavedWriter w{buffer};
    w.S32(int32_t(states.size()));
    w.S32(int32_t(header.instance_id_counter));
    w.S32(int32_t(header.tile_id_counter));
    for (CRoom* room : states) {
        w.Flag(room != nullptr);
        if (room != nullptr) room->Serialise(buffer);
    }
}

bool Room_ReadAll(IBuffer* buffer, SavedRooms* out)
{
    SavedReader r{buffer};
    const int32_t count = r.S32();
    out->instance_counter = r.S32();
    out->tile_counter = r.S32();
    if (!r.ok || !Plausible(buffer, count, 4)) return false;
    out->rooms.assign(size_t(count), nullptr);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t present = r.S32();
        if (!r.ok) return false;
        if (present != 1) continue;
        CRoom* room = new CRoom();
        out->rooms[size_t(k)] = room;
        if (!room->Deserialise(buffer)) return false;
        // What the template knows and the record leaves out.
        if (const CRoom* source = Room_Get(k)) {
            room->SetName(source->name);
            room->format = source->format;
        }
    }
    return true;
}

void Room_ApplyAll(SavedRooms* saved, int32_t current_room)
{
    RunState& run = Run_State();
    if (run.room != nullptr) {
        run.room->RemoveAllInstances();
        run.room->RemoveDeactivatedInstances();
    }
    Run_SetCurrentRoom(nullptr);
    std::vector<CRoom*>& states = Room_States();
    for (CRoom*& state : states) {
        CRoom* old = state;
        state = nullptr;
        delete old;
    }
    HeaderSettings& header = Header_Settings();
    header.instance_id_counter = uint32_t(saved->instance_counter);
    header.tile_id_counter = uint32_t(saved->tile_counter);
    states = saved->rooms;
    saved->rooms.clear();

    CRoom* room = current_room >= 0 && size_t(current_room) < states.size() ? states[size_t(current_room)] : nullptr;
    Run_SetCurrentRoom(room);
    if (room == nullptr) return;
    // The saved layers' elements are built and the instances find their layers.
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) i->on_layer = 0;
    for (CInstance* i = room->deactivated.head; i != nullptr; i = i->next) i->on_layer = 0;
    Layer_PrepareRoom(room);
    Room_SetScreenSizeFromViews(room);
    room->started = true;
    RunnerHooks& hooks = Runner_Hooks();
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
        if (Instance_Find(i->id) != i) Instance_MapInsert(i);
        if (i->deactivated) continue;
        if (i->object != nullptr) i->object->AddInstance(i);
        if (hooks.collision_add) hooks.collision_add(i);
    }
    for (CInstance* i = room->deactivated.head; i != nullptr; i = i->next)
        if (Instance_Find(i->id) != i) Instance_MapInsert(i);
}
