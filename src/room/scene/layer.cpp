// Layers and elements are intrusive doubly linked lists; the room's three
// tables find them by id. An element belongs to the layer whose list holds
// it, and is freed when it leaves the list for good. Instance elements point
// at their instance only while bound; every path that deletes an instance
// from a room unbinds it first (RoomServices::instance_removed), so no
// element keeps a pointer to a deleted instance.
#include "room/scene/layer.h"

#include <strings.h>

#include <algorithm>
#include <new>

#include "core/system/console.h"
#include "core/system/timing.h"
#include "core/values/number_convert.h"
#include "draw/particles/particle_system.h"
#include "draw/sprites/sprite.h"
#include "room/scene/camera.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room_table.h"
#include "room/scene/tilemap.h"
#include "runner/events/commands.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/variables/variables_runner.h"

namespace {

// Counters behind the ids of layers and elements, shared by every room, plus the room that scripts
// have targeted. Layer_ResetState sets them back to these values together.
struct LayerState {
    int32_t largest_read = 0;  // over every ROOM record read
    // The id last given to a layer made while running. NewLayer counts on from the larger of this
    // and largest_read, so a layer made by the game does not take the id of one read from the data
    // file.
    int32_t last_runtime = 0;
    // The next element id. Elements read from the data file and elements made while running draw
    // from this one counter; copies made for another room keep the id of their source.
    int32_t next_element = 0;
    int32_t target_room = -1;  // -1: the current room
};

LayerState g_state;

// The instance id whose element never destroys its instance.
constexpr int32_t kKeptInstanceId = -14;

// Gate for placing instances, tracking their activation, preparing a room and updating it each
// step: when this is false those functions return at once and no instance gets an element through
// them.
bool SecondGeneration() { return Header_Settings().second_generation; }

// Free-list pools: records are made in batches (each twice the last), reset
// to their defaults when returned and reused, never given back, so making
// and removing layers and elements allocates nothing after warm-up.
template <typename T>
struct LayerPool {
    // The first batch must hold at least one record: with zero, Grow would add nothing and Take
    // would read through a null free list.
    explicit LayerPool(int32_t first_batch) : growth(first_batch) {}
    T* free = nullptr;
    int32_t growth;
    int64_t made = 0;
    std::vector<T*> batches;  // keeps every batch reachable

    // The record comes out with default fields and a null link, because fresh batches are
    // default-constructed and Return rebuilds a record before it goes back on the list. The list
    // is threaded through the record's own `next`, which therefore has to be cleared here.
    T* Take()
    {
        if (free == nullptr) Grow();
        T* record = free;
        free = static_cast<T*>(record->next);
        record->next = nullptr;
        return record;
    }
    // Destroying and rebuilding in place releases the strings and vectors the record held and
    // restores its defaults. The free-list link is written after that, since the constructor would
    // wipe it. An old pointer to the record still points at valid memory, but soon at somebody
    // else's data, so links, tables and hints must be dropped before the return.
    void Return(T* record)
    {
        record->~T();
        new (record) T();
        record->next = free;
        free = record;
    }
    void Grow()
    {
        // With a first batch of 32, this call makes 32 records and sets the next batch to 64,
        // after which `made` stands at 96. The loop pushes from the last record to the first, so
        // records are handed out in rising address order.
        T* batch = new T[size_t(growth)];
        batches.push_back(batch);
        for (int32_t k = growth; k-- > 0;) {
            batch[k].next = free;
            free = &batch[k];
        }
        made += growth;
        growth *= 2;
    }
};

// One pool per concrete type, because Return runs the destructor and constructor of its own T. A
// record returned to the wrong pool would be rebuilt as another type.
struct LayerPools {
    LayerPool<CLayer> layers{32};
    LayerPool<CLayerBackgroundElement> backgrounds{32};
    LayerPool<CLayerInstanceElement> instances{256};
    LayerPool<CLayerLegacyTilesElement> legacy_tiles{32};
    LayerPool<CLayerSpriteElement> sprites{64};
    LayerPool<CLayerTilemapElement> tilemaps{32};
    LayerPool<CLayerParticleSystemElement> particle_systems{32};
    LayerPool<CLayerTileElement> tiles{1024};
};

// Made on first use and kept to the end of the process: rooms freed by
// static destructors still return their records.
LayerPools& Pools()
{
    static LayerPools* pools = new LayerPools();
    return *pools;
}

// A pool record holding a copy of `source` (links cleared by the caller).
template <typename T>
T* TakeCopy(LayerPool<T>& pool, const CLayerElement* source)
{
    // The record from Take is already constructed, so it is destroyed before the copy is built in
    // its place. The copy takes over the source's links, layer and id as well. The static_cast
    // requires that the caller has matched the kind of `source` to T.
    T* record = pool.Take();
    record->~T();
    return new (record) T(*static_cast<const T*>(source));
}

// Leaves the map empty and ready for use: the slots are released and Init sets up new ones.
// Pointers from an earlier Find are dead afterwards.
template <typename K, typename V>
void ClearMap(CRobinHoodMap<K, V>& map)
{
    // An empty map's slots are all zero already: a fresh array would be the same.
    if (map.count == 0) return;
    MM_FREE(map.slots);
    map.Init();
}

// Every change of a layer or element link counts here, so a walk that runs
// game code between its steps knows whether the links it holds still stand.
uint64_t g_link_changes = 0;

// Layer list links; the index follows every link and unlink.
void UnlinkLayer(RoomLayers& list, CLayer* layer)
{
    // The index key is rebuilt from the layer's current depth and order, so neither may change
    // while the layer is linked. Layer_SetDepth therefore unlinks first and writes the new depth
    // afterwards; the other way round, the erase would miss and leave a stale entry. The by_id
    // table is left to the caller.
    ++g_link_changes;
    const RoomLayers::Position position{layer->depth, layer->order};
    list.index.erase(position);
    if (layer->dynamic) list.dynamic_index.erase(position);
    if (layer->prev != nullptr) layer->prev->next = layer->next;
    else list.first = layer->next;
    if (layer->next != nullptr) layer->next->prev = layer->prev;
    else list.last = layer->prev;
    layer->next = layer->prev = nullptr;
    --list.count;
}

// `before` must keep the list in depth order; the layer joins the front or
// the back of the layers of its depth.
void LinkLayerBefore(RoomLayers& list, CLayer* layer, CLayer* before, bool front_of_depth)
{
    // Order numbers grow outward from zero: layers joining the back get 1, 2, 3 and layers joining
    // the front get -1, -2. The counters are per room, not per depth, so no two linked layers
    // share a position, and sorting by depth and then order gives the same sequence as the list.
    ++g_link_changes;
    layer->order = front_of_depth ? --list.front_order : ++list.back_order;
    const RoomLayers::Position position{layer->depth, layer->order};
    list.index.emplace(position, layer);
    if (layer->dynamic) list.dynamic_index.emplace(position, layer);
    // A null `before` means that no deeper layer exists, so the layer becomes the new end of the
    // list.
    if (before == nullptr) {
        layer->prev = list.last;
        layer->next = nullptr;
        if (list.last != nullptr) list.last->next = layer;
        else list.first = layer;
        list.last = layer;
    } else {
        layer->next = before;
        layer->prev = before->prev;
        if (before->prev != nullptr) before->prev->next = layer;
        else list.first = layer;
        before->prev = layer;
    }
    ++list.count;
}

// The first layer in list order at `depth` or deeper (`past_depth`: deeper only).
CLayer* FirstFrom(const RoomLayers::Index& index, int32_t depth, bool past_depth)
{
    // The extreme order values bracket a whole depth. With layers at depths -10, 0, 0 and 100,
    // asking for 0 yields the first of the two zeros, and asking past 0 yields the layer at 100.
    // Past 100 the result is null, which LinkLayerBefore takes as "append".
    const auto found = past_depth ? index.upper_bound({depth, INT64_MAX}) : index.lower_bound({depth, INT64_MIN});
    return found != index.end() ? found->second : nullptr;
}

// FirstFrom may land on a deeper layer when the depth itself is vacant, hence the comparison
// before the layer is returned.
CLayer* FirstAt(const RoomLayers::Index& index, int32_t depth)
{
    CLayer* layer = FirstFrom(index, depth, false);
    return layer != nullptr && layer->depth == depth ? layer : nullptr;
}

// Element list links.
void UnlinkElement(CLayer* layer, CLayerElement* element)
{
    // Changes the list alone. The element keeps its `layer` pointer and its table entries, so the
    // caller must relink it, or forget and free it.
    ++g_link_changes;
    if (element->prev != nullptr) element->prev->next = element->next;
    else layer->first = element->next;
    if (element->next != nullptr) element->next->prev = element->prev;
    else layer->last = element->prev;
    element->next = element->prev = nullptr;
    --layer->element_count;
}

// The back is used for deactivated instances and the front for newly added elements, which keeps
// the deactivated ones together in a tail. Neither `element->layer` nor the id tables are set
// here; Layer_LinkElement does that for new elements.
void LinkElementAt(CLayer* layer, CLayerElement* element, bool at_back)
{
    ++g_link_changes;
    if (at_back) {
        element->prev = layer->last;
        element->next = nullptr;
        if (layer->last != nullptr) layer->last->next = element;
        else layer->first = element;
        layer->last = element;
    } else {
        element->next = layer->first;
        element->prev = nullptr;
        if (layer->first != nullptr) layer->first->prev = element;
        else layer->last = element;
        layer->first = element;
    }
    ++layer->element_count;
}

// Takes the element out of the id table and drops the look-up hint if it points there. Without
// that, the hint would go on pointing at a pooled record, which could come back as a different
// element.
void ForgetElement(RoomLayers& list, CLayerElement* element)
{
    ++g_link_changes;
    list.elements.Remove(element->id);
    if (list.hint == element) list.hint = nullptr;
}

// Accepts null, so callers can pass the first element of an empty layer directly.
CLayerInstanceElement* AsInstance(CLayerElement* element)
{
    return element != nullptr && element->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(element)
                                                                         : nullptr;
}

// Both fields change together: on_layer is what the add and remove functions test, and -1 makes
// the next Layer_AddInstance choose a layer by depth.
void Unbind(CInstance* instance)
{
    instance->on_layer = 0;
    instance->layer_id = -1;
}

// The layer is not linked yet; the caller sets the remaining fields and then inserts it. With 12
// as the largest id read and nothing made so far, the first layer gets 13 and the next one 14.
CLayer* NewLayer(int32_t depth)
{
    CLayer* layer = Layer_TakeLayer();
    layer->depth = depth;
    // A data file's layer id may be the largest int: the next one wraps, as a
    // counter of the machine does, never undefined.
    layer->id = int32_t(uint32_t(std::max(g_state.last_runtime, g_state.largest_read)) + 1u);
    g_state.last_runtime = layer->id;
    return layer;
}

// Walks back from the last element present at the start; deactivated instances
// go behind it. Up to `sorted_last` the layer already holds its deactivated
// instances in a tail (as activation changes keep it), so the walk ends at the
// first active element there instead of visiting the whole layer.
void SortDeactivatedLast(CLayer* layer, const CLayerElement* sorted_last)
{
    // Take a list A, D1, B, D2 where the D's are deactivated and no sorted part is given. D2 is
    // already last and stays, B is passed over, D1 moves behind D2, and A ends the walk: A, B, D2,
    // D1.
    if (layer == nullptr) return;
    CLayerElement* e = layer->last;
    bool in_sorted = false;
    // The count is fixed before anything moves. It bounds the walk to the elements present at the
    // start, so those moved to the back are not processed again.
    const int32_t count = layer->element_count;
    for (int32_t k = 0; k < count && e != nullptr; ++k) {
        in_sorted = in_sorted || e == sorted_last;
        // Read before the move, because relinking at the back overwrites the element's own links.
        CLayerElement* prev = e->prev;
        CLayerInstanceElement* i = AsInstance(e);
        const bool deactivated = i != nullptr && i->instance != nullptr && i->instance->deactivated;
        if (in_sorted && !deactivated) return;
        if (deactivated && e != layer->last) {
            UnlinkElement(layer, e);
            LinkElementAt(layer, e, true);
        }
        e = prev;
    }
}

// Binds an instance element to the live instance of its id (room start).
void BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element)
{
    // Negative ids are never looked up. When no live instance is found the element stays unbuilt,
    // so a later Layer_PrepareRoom tries it again.
    CInstance* instance = element->instance_id >= 0 ? Instance_Find(element->instance_id) : nullptr;
    if (instance == nullptr) return;
    RoomLayers& list = room->layers;
    // An element that already holds the instance on its layer gives way.
    CLayer* current = instance->on_layer && instance->layer_id != -1 ? Layer_GetByID(room, instance->layer_id) : nullptr;
    // At most one element of the layer can give way, as the loop stops after it. Its record is
    // freed inside the loop, so the break must come before the step to `e->next`. The instance is
    // not unbound, since its layer fields are rewritten just below.
    for (CLayerElement* e = current != nullptr ? current->first : nullptr; e != nullptr; e = e->next) {
        CLayerInstanceElement* old = AsInstance(e);
        if (old == nullptr || old == element || old->instance != instance) continue;
        UnlinkElement(current, old);
        ForgetElement(list, old);
        Layer_FreeElement(old);
        break;
    }
    // From here the instance id leads to this element, which is how later removal, moves and
    // activation changes find it.
    list.instance_elements.Insert(instance->id, element);
    element->instance = instance;
    instance->layer_id = layer->id;
    instance->on_layer = 1;
    element->built = true;
}

// Gives null both for a null room and for a room that is not a CRoom. The layer functions called
// with the result accept null and do nothing.
CRoom* AsRoom(RunRoom* room) { return dynamic_cast<CRoom*>(room); }
CRoom* CurrentRoom() { return AsRoom(Run_State().room); }

// Bounds of data-file records: `length` bytes at `at` inside the chunk.
bool Inside(DataReader& r, uint64_t at, uint64_t length, const char* what)
{
    // The start is checked first so that `end - at` cannot go below zero, and comparing the length
    // with that remainder avoids the overflow that `at + length` could have. In a chunk from 100
    // to 200, a record at 190 may be 10 bytes long but not 11.
    if (at < r.begin() || at > r.end() || length > r.end() - at)
        return r.Fail(at, "%s: outside ROOM", what);
    return true;
}

// The top byte is the alpha and the lower three are the colour: 0x80FF0000 gives a blend of
// 0xFF0000 and an alpha of 128 / 255, about 0.502.
void SetColour(uint32_t colour, uint32_t& blend, float& alpha)
{
    blend = colour & 0xFFFFFF;
    alpha = float(double(colour >> 24) / 255.0);
}

// A list of record offsets at `at`: count words inside the chunk.
bool ReadList(DataReader& r, uint64_t at, const char* what, RecordList& out)
{
    // The count word has to be inside the chunk before it can be read, and the entries are checked
    // afterwards. The product is taken in 64 bits, so a huge count fails the check instead of
    // wrapping to a small size. A list at 1000 with 3 entries has them at 1004 to 1015.
    if (!Inside(r, at, 4, what)) return false;
    out.count = r.U32(at);
    out.entries = at + 4;
    return Inside(r, out.entries, uint64_t(out.count) * 4, what);
}

// Returns a record the caller owns, or null when it lies outside the chunk. The position is stored
// as whole numbers and becomes float here; the words at offsets 28 and 32 are not read.
CLayerElement* ReadTile(DataReader& r, uint64_t at)
{
    if (!Inside(r, at, 48, "a layer tile record")) return nullptr;
    auto* t = Layer_NewTileElement();
    t->x = float(r.I32(at));
    t->y = float(r.I32(at + 4));
    t->sprite = r.I32(at + 8);
    t->left = r.I32(at + 12);
    t->top = r.I32(at + 16);
    t->width = r.I32(at + 20);
    t->height = r.I32(at + 24);
    t->xscale = r.F32(at + 36);
    t->yscale = r.F32(at + 40);
    SetColour(r.U32(at + 44), t->blend, t->alpha);
    return t;
}

CLayerElement* ReadSprite(DataReader& r, uint64_t at)
{
    if (!Inside(r, at, 44, "a layer sprite record")) return nullptr;
    // The name is read and the reader checked before a record is taken from the pool, so the
    // failure paths have nothing to give back.
    const char* name = r.StringAt(at);
    if (!r.ok()) return nullptr;
    auto* s = Layer_NewSpriteElement();
    if (name != nullptr) s->name = name;
    s->sprite = r.I32(at + 4);
    s->x = float(r.I32(at + 8));
    s->y = float(r.I32(at + 12));
    s->xscale = r.F32(at + 16);
    s->yscale = r.F32(at + 20);
    SetColour(r.U32(at + 24), s->blend, s->alpha);
    s->image_speed = r.F32(at + 28);
    s->speed_type = r.I32(at + 32);
    s->image_index = r.F32(at + 36);
    s->angle = r.F32(at + 40);
    return s;
}

// The elements of one layer record, in file order.
bool ReadElements(DataReader& r, uint64_t at, int32_t type, CLayer* layer, std::vector<CLayerElement*>& out)
{
    // The type selects how the bytes after the 36-byte common head are read; the offsets still
    // count from the start of the layer record. Elements are pushed unlinked and without ids. On
    // failure those already in `out` remain the caller's to free.
    switch (type) {
    case 1: {
        if (!Inside(r, at, 76, "a background layer record")) return false;
        auto* b = Layer_NewBackgroundElement();
        b->name = layer->name;
        LayerBackground& d = b->data;
        d.visible = r.U32(at + 36) != 0;
        d.foreground = r.U32(at + 40) != 0;
        d.sprite = r.I32(at + 44);
        d.htiled = r.U32(at + 48) != 0;
        d.vtiled = r.U32(at + 52) != 0;
        d.stretch = r.U32(at + 56) != 0;
        SetColour(r.U32(at + 60), d.blend, d.alpha);
        d.image_index = r.F32(at + 64);
        d.image_speed = r.F32(at + 68);
        d.speed_type = r.I32(at + 72);
        out.push_back(b);
        return true;
    }
    case 2: {
        if (!Inside(r, at, 40, "an instance layer record")) return false;
        // A negative count is rejected before the cast, which would otherwise turn it into an
        // enormous unsigned number.
        const int32_t n = r.I32(at + 36);
        if (n < 0 || !Inside(r, at + 40, uint64_t(n) * 4, "an instance layer's ids")) return r.Fail(at + 36, "bad instance count on a layer");
        for (int32_t k = 0; k < n; ++k) {
            auto* e = Layer_NewInstanceElement();
            // Just the instance id is known at this point. The element is bound to a live instance
            // when the room is prepared, or when Layer_AddInstanceElement meets it.
            e->instance_id = r.I32(at + 40 + uint64_t(k) * 4);
            out.push_back(e);
        }
        return true;
    }
    case 3: {
        if (!Inside(r, at, 44, "an asset layer record")) return false;
        // These are offsets of two separate lists, and 0 stands for an absent list. Tiles are
        // pushed before sprites, which fixes their order within the layer.
        const uint32_t tiles = r.U32(at + 36), sprites = r.U32(at + 40);
        RecordList list;
        if (tiles != 0) {
            if (!ReadList(r, tiles, "a layer's tile list", list)) return false;
            for (uint32_t k = 0; k < list.count; ++k) {
                CLayerElement* e = ReadTile(r, r.U32(list.entries + uint64_t(k) * 4));
                if (e == nullptr) return false;
                out.push_back(e);
            }
        }
        if (sprites != 0) {
            if (!ReadList(r, sprites, "a layer's sprite list", list)) return false;
            for (uint32_t k = 0; k < list.count; ++k) {
                CLayerElement* e = ReadSprite(r, r.U32(list.entries + uint64_t(k) * 4));
                if (e == nullptr) return false;
                out.push_back(e);
            }
        }
        return true;
    }
    case 4: {
        if (!Inside(r, at, 48, "a tilemap layer record")) return false;
        // Two non-negative 32-bit sizes multiplied together and then by 4 still fit in 64 unsigned
        // bits, so the check cannot be fooled by wrapping. A 20 by 15 map needs 300 cells, or 1200
        // bytes. Passing the check first also limits the resize below to what the chunk really
        // holds.
        const int32_t w = r.I32(at + 40), h = r.I32(at + 44);
        if (w < 0 || h < 0 || !Inside(r, at + 48, uint64_t(w) * uint64_t(h) * 4, "a tilemap's cells"))
            return r.Fail(at + 40, "bad tilemap size on a layer");
        auto* t = Layer_NewTilemapElement();
        t->name = layer->name;
        t->tile_set = r.I32(at + 36);
        t->width = w;
        t->height = h;
        t->cells.resize(size_t(w) * size_t(h));
        for (size_t k = 0; k < t->cells.size(); ++k) t->cells[k] = r.U32(at + 48 + uint64_t(k) * 4);
        out.push_back(t);
        return true;
    }
    default:
        return true;  // a layer without elements
    }
}

// Makes an unlinked copy for another room. The id and name are kept, since each room has its own
// element table, and the layer and links are cleared because a copied record still carries those
// of its source. An unknown kind gives null, which Layer_CopyRoomLayers skips.
CLayerElement* CopyElement(const CLayerElement* e)
{
    LayerPools& pools = Pools();
    CLayerElement* copy = nullptr;
    switch (e->kind) {
    case LAYER_ELEMENT_BACKGROUND: copy = TakeCopy(pools.backgrounds, e); break;
    case LAYER_ELEMENT_INSTANCE: {
        // Built from a fresh record instead of a copy, so the new element does not take over the
        // source's pointer to a live instance. The id alone is enough to bind it later.
        auto* i = Layer_NewInstanceElement();
        i->instance_id = static_cast<const CLayerInstanceElement*>(e)->instance_id;
        copy = i;
        break;
    }
    case LAYER_ELEMENT_LEGACY_TILES: {
        auto* t = TakeCopy(pools.legacy_tiles, e);
        // Tiles that came along with the copy count as built. Otherwise Layer_BuildElement would
        // clear them and make them again from the source records, losing whatever had changed
        // since.
        t->built = !t->tiles.empty();
        copy = t;
        break;
    }
    case LAYER_ELEMENT_SPRITE: copy = TakeCopy(pools.sprites, e); break;
    case LAYER_ELEMENT_TILEMAP: {
        auto* t = TakeCopy(pools.tilemaps, e);
        // The copy starts with all bits but the top one set, whatever mask the source had.
        t->mask = 0x7FFFFFFF;
        copy = t;
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: copy = TakeCopy(pools.particle_systems, e); break;
    case LAYER_ELEMENT_TILE: copy = TakeCopy(pools.tiles, e); break;
    default: return nullptr;
    }
    copy->id = e->id;
    copy->name = e->name;
    copy->layer = nullptr;
    copy->next = copy->prev = nullptr;
    // Marks the copy for building when its new room is prepared; legacy tiles are left out because
    // their flag was decided above.
    if (copy->kind != LAYER_ELEMENT_LEGACY_TILES) copy->built = false;
    return copy;
}

// Animation of backgrounds and sprites: n frames wrap once either way.
void Animate(float& index, float speed, int32_t speed_type, int32_t sprite, double fps)
{
    // Type 1 adds the speed as frames per step, other types treat it as frames per second. A speed
    // of 15 at 60 steps per second adds 0.25 a step, and a rate of zero adds nothing instead of
    // dividing by it.
    if (speed_type == 1) index += speed;
    else if (fps != 0.0) index += float(double(speed) / fps);
    CSprite* s = Sprite_Get(sprite);
    const float n = s == nullptr ? 0.0f : float(s->frame_count);
    // With 4 frames, 4.25 becomes 0.25 and -0.25 becomes 3.75. A missing sprite gives n = 0, and
    // both branches then leave the index as it was.
    if (index >= n) index -= n;
    else if (index < 0.0f) index += n;
}

// Room and variable services.
void InstanceAdded(RunRoom* room, CInstance* instance) { Layer_AddInstance(AsRoom(room), instance); }
void InstanceRemoved(RunRoom* room, CInstance* instance) { Layer_RemoveInstance(AsRoom(room), instance); }
void InstanceActivation(RunRoom* room, CInstance* instance) { Layer_UpdateInstanceActivation(AsRoom(room), instance); }
void UpdateLayers(RunRoom* room) { Layer_UpdateRoom(AsRoom(room)); }

// An id that is not in the current room gives false, the same answer as for a dynamic layer.
bool LayerIsStatic(int32_t id)
{
    const CLayer* layer = Layer_GetByID(CurrentRoom(), id);
    return layer != nullptr && !layer->dynamic;
}

void DepthChanged(CInstance* instance) { Layer_InstanceDepthChanged(CurrentRoom(), instance); }

void SetLayer(CInstance* instance, int32_t id)
{
    CRoom* room = CurrentRoom();
    // The instance has to leave its old layer first, because Layer_AddInstanceElement refuses one
    // that is still on a layer. This removal can also free an emptied dynamic layer, so the new
    // layer is looked up by id afterwards. If no such layer exists, the instance keeps the id but
    // sits on no layer.
    Layer_RemoveInstance(room, instance);
    instance->layer_id = id;
    instance->on_layer = 0;
    Layer_AddInstanceElement(room, Layer_GetByID(room, id), instance);
}

CLayer* CommandGetById(RunRoom* room, int32_t id) { return Layer_GetByID(AsRoom(room), id); }
CLayer* CommandGetByName(RunRoom* room, const char* name) { return Layer_GetByName(AsRoom(room), name); }
CInstance* CommandAddInstance(RunRoom* room, float x, float y, CLayer* layer, int32_t object_index)
{
    CRoom* r = AsRoom(room);
    return r != nullptr ? r->AddInstanceOnLayer(x, y, layer, object_index) : nullptr;
}

// Particle systems of layer rooms, placed by the particle engine.
int32_t ParticleFindLayer(const char* name, int32_t id)
{
    // A given name takes precedence over the id. The search covers the room scripts have targeted,
    // which need not be the one being played.
    CRoom* room = Layer_GetTargetRoom();
    const CLayer* layer = name != nullptr ? Layer_GetByName(room, name) : Layer_GetByID(room, id);
    return layer != nullptr ? layer->id : -1;
}

// Both outputs are written on success alone. The flag tells the caller whether the layer found in
// the targeted room is also in the running one.
bool ParticleTargetLayer(int32_t id, int32_t* depth, bool* in_current_room)
{
    CRoom* room = Layer_GetTargetRoom();
    const CLayer* layer = Layer_GetByID(room, id);
    if (layer == nullptr) return false;
    *depth = layer->depth;
    *in_current_room = room == CurrentRoom();
    return true;
}

CLayerParticleSystemElement* ParticleElement(int32_t ps)
{
    CLayerParticleSystemElement* e = Layer_NewParticleSystemElement();
    e->system = ps;
    return e;
}

int32_t ParticleAddToLayer(int32_t ps, int32_t id)
{
    CRoom* room = CurrentRoom();
    CLayer* layer = Layer_GetByID(room, id);
    // The element is made after the layer has been found, so a failed look-up takes nothing from
    // the pool. It goes to the front of the layer and is built at once.
    return layer != nullptr ? Layer_AddElement(room, layer, ParticleElement(ps), true) : -1;
}

int32_t ParticleAddAtDepth(int32_t ps, int32_t depth)
{
    CRoom* room = CurrentRoom();
    // Uses the first dynamic layer at that depth, or makes one. Testing the room beforehand keeps
    // an element from being taken and then left without an owner.
    return room != nullptr ? Layer_AddElementAtDepth(room, depth, ParticleElement(ps), true, true) : -1;
}

// An emptied dynamic layer goes with the system's element.
void ParticleRemoveElement(int32_t id) { Layer_DestroyElement(CurrentRoom(), id, true, false); }

}  // namespace

// Both next pointers are read before the free, since returning a record to its pool rewrites its
// link. Instances are not touched and the tables are not updated, as the whole structure is going
// away.
RoomLayers::~RoomLayers()
{
    for (CLayer* layer = first; layer != nullptr;) {
        CLayer* next_layer = layer->next;
        for (CLayerElement* e = layer->first; e != nullptr;) {
            CLayerElement* next_element = e->next;
            Layer_FreeElement(e);
            e = next_element;
        }
        Layer_FreeLayer(layer);
        layer = next_layer;
    }
}

// A walk notes this number, runs game code and compares: an equal value means no layer or element
// was linked, unlinked or forgotten meanwhile, so the pointers it holds are still good.
uint64_t Layer_LinkChanges() { return g_link_changes; }

// Restarts the id counters and clears the target room, along with the drawing and tilemap state.
// Existing layers and pooled records stay as they are, so calling this while rooms hold layers
// lets new ids repeat theirs.
void Layer_ResetState()
{
    g_state = LayerState();
    LayerDraw_Reset();
    Tilemap_ResetState();
}

int32_t Layer_LargestIdRead() { return g_state.largest_read; }

void Layer_SetTargetRoom(int32_t index) { g_state.target_room = index; }
int32_t Layer_GetTargetRoomIndex() { return g_state.target_room; }

// Falls back to the current room when no target is set or when the targeted index has no room. The
// result can be null if no room is running.
CRoom* Layer_GetTargetRoom()
{
    if (g_state.target_room >= 0)
        if (CRoom* room = Room_Get(g_state.target_room)) return room;
    return static_cast<CRoom*>(Run_State().room);
}

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name)
{
    if (room == nullptr) return nullptr;
    CLayer* layer = NewLayer(depth);
    if (name != nullptr) layer->name = name;
    Layer_Insert(room, layer);
    return layer;
}

CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth)
{
    if (room == nullptr) return nullptr;
    CLayer* layer = NewLayer(depth);
    // Must be set before the insert, because linking reads the flag to decide whether the layer
    // also enters dynamic_index. Set later, the layer would not be found by searches for dynamic
    // layers.
    layer->dynamic = true;
    Layer_Insert(room, layer);
    return layer;
}

// The layer's id and depth must be final by now, as both serve as keys. Inserting before the first
// deeper layer puts it behind those of equal depth, so layers of one depth keep the order in which
// they were added.
void Layer_Insert(CRoom* room, CLayer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    RoomLayers& list = room->layers;
    LinkLayerBefore(list, layer, FirstFrom(list.index, layer->depth, true), false);
    list.by_id.Insert(layer->id, layer);
}

// May free `layer` when merging is allowed, so the caller must not use the pointer afterwards. A
// smaller depth means nearer the front of the list. An unchanged depth returns early and leaves
// the layer's place among its equals alone.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool allow_merge)
{
    if (room == nullptr || layer == nullptr || layer->depth == depth) return;
    RoomLayers& list = room->layers;
    const bool up = depth < layer->depth;
    UnlinkLayer(list, layer);
    layer->depth = depth;
    // Moved up it goes before the layers already at its depth, moved down after them.
    if (up) {
        LinkLayerBefore(list, layer, FirstFrom(list.index, depth, false), true);
        return;
    }
    // Merging is tried on moves down alone. The layer has already been unlinked, so the search
    // cannot return the layer itself.
    CLayer* q = allow_merge && layer->dynamic ? FirstAt(list.dynamic_index, depth) : nullptr;
    if (q == nullptr) {
        LinkLayerBefore(list, layer, FirstFrom(list.index, depth, true), false);
        return;
    }
    // The layer's elements, in order, go after those of the first dynamic layer there; the layer goes.
    const CLayerElement* kept_last = q->last;
    // Takes from the front and appends at the back, so the order holds: X, Y moved onto P, Q gives
    // P, Q, X, Y. The element table is keyed by element id and needs no change, but bound
    // instances must learn the id of their new layer.
    while (CLayerElement* e = layer->first) {
        UnlinkElement(layer, e);
        LinkElementAt(q, e, true);
        e->layer = q;
        if (CLayerInstanceElement* i = AsInstance(e); i != nullptr && i->instance != nullptr)
            i->instance->layer_id = q->id;
    }
    // Appended after q's deactivated tail they would never be reached.
    SortDeactivatedLast(q, kept_last);
    // Comes before the free, which resets the id used here as the key.
    list.by_id.Remove(layer->id);
    Layer_FreeLayer(layer);
}

void Layer_Destroy(CRoom* room, int32_t id)
{
    CLayer* layer = Layer_GetByID(room, id);
    // Destroy events run inside the loop and may remove the layer themselves.
    while (layer != nullptr && layer->first != nullptr) {
        // Removes the layer's elements one at a time from the front and destroys bound instances
        // with them. The layer is then fetched again by id, because the old pointer may already be
        // back in the pool.
        Layer_RemoveElement(room, layer, layer->first, true);
        layer = Layer_GetByID(room, id);
    }
    if (layer == nullptr) return;
    // The look-up gives null for a null room, so reaching this line means the room exists.
    UnlinkLayer(room->layers, layer);
    room->layers.by_id.Remove(id);
    Layer_FreeLayer(layer);
}

CLayer* Layer_GetByID(CRoom* room, int32_t id)
{
    if (room == nullptr) return nullptr;
    CLayer** found = room->layers.by_id.Find(id);
    return found != nullptr ? *found : nullptr;
}

// Ignores letter case and returns the first match in depth order. Layers without a name, such as
// those made by Layer_CreateDynamic, are never matched, not even by an empty name.
CLayer* Layer_GetByName(CRoom* room, const char* name)
{
    if (room == nullptr || name == nullptr) return nullptr;
    for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next)
        if (!layer->name.empty() && strcasecmp(layer->name.c_str(), name) == 0) return layer;
    return nullptr;
}

CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool dynamic_only)
{
    if (room == nullptr) return nullptr;
    return FirstAt(dynamic_only ? room->layers.dynamic_index : room->layers.index, depth);
}

// Empties the room's layers without destroying any instance: elements are removed with
// destroy_instance false, which still unbinds the instances they held. The room can be filled
// again afterwards.
void Layer_FreeAll(CRoom* room)
{
    if (room == nullptr) return;
    RoomLayers& list = room->layers;
    while (CLayer* layer = list.first) {
        while (layer->first != nullptr) Layer_RemoveElement(room, layer, layer->first, false);
        UnlinkLayer(list, layer);
        Layer_FreeLayer(layer);
    }
    // Restarting the order numbers is possible because every layer has been unlinked and both
    // indexes are empty. With layers still linked, new positions could collide with old ones.
    list.front_order = list.back_order = 0;
    ClearMap(list.by_id);
    ClearMap(list.elements);
    ClearMap(list.instance_elements);
    list.hint = nullptr;
}

// The room takes over the element on success; on -1 it still belongs to the caller. The id is
// assigned before linking because the element table uses it as the key. The element joins the
// front of the layer.
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool build_now)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    element->id = g_state.next_element++;
    Layer_LinkElement(room, layer, element, false);
    if (build_now) Layer_BuildElement(room, layer, element);
    return element->id;
}

// With `dynamic` false an existing layer of either sort is used and none is created, so a vacant
// depth returns -1. With it true, the search covers dynamic layers alone and makes one if needed.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool build_now, bool dynamic)
{
    if (room == nullptr || element == nullptr) return -1;
    CLayer* layer = Layer_FindAtDepth(room, depth, dynamic);
    if (layer == nullptr && dynamic) layer = Layer_CreateDynamic(room, depth);
    if (layer == nullptr) return -1;
    return Layer_AddElement(room, layer, element, build_now);
}

CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name)
{
    if (layer == nullptr || name == nullptr) return nullptr;
    for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (!e->name.empty() && strcasecmp(e->name.c_str(), name) == 0) return e;
    return nullptr;
}

// Elements from these functions belong to the caller until Layer_AddElement or Layer_LinkElement
// puts them on a layer; one that is never linked goes back through Layer_FreeElement.
CLayerBackgroundElement* Layer_NewBackgroundElement() { return Pools().backgrounds.Take(); }
CLayerInstanceElement* Layer_NewInstanceElement() { return Pools().instances.Take(); }
CLayerSpriteElement* Layer_NewSpriteElement() { return Pools().sprites.Take(); }
CLayerTilemapElement* Layer_NewTilemapElement() { return Pools().tilemaps.Take(); }
CLayerTileElement* Layer_NewTileElement() { return Pools().tiles.Take(); }
CLayerParticleSystemElement* Layer_NewParticleSystemElement() { return Pools().particle_systems.Take(); }

// Returns the record to the pool chosen by its kind, so the kind must match the type it was made
// as. The element must already be off its list and out of the tables, because nothing is unlinked
// here.
void Layer_FreeElement(CLayerElement* element)
{
    if (element == nullptr) return;
    LayerPools& pools = Pools();
    switch (element->kind) {
    case LAYER_ELEMENT_BACKGROUND: pools.backgrounds.Return(static_cast<CLayerBackgroundElement*>(element)); break;
    case LAYER_ELEMENT_INSTANCE: pools.instances.Return(static_cast<CLayerInstanceElement*>(element)); break;
    case LAYER_ELEMENT_LEGACY_TILES: pools.legacy_tiles.Return(static_cast<CLayerLegacyTilesElement*>(element)); break;
    case LAYER_ELEMENT_SPRITE: pools.sprites.Return(static_cast<CLayerSpriteElement*>(element)); break;
    case LAYER_ELEMENT_TILEMAP: pools.tilemaps.Return(static_cast<CLayerTilemapElement*>(element)); break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        pools.particle_systems.Return(static_cast<CLayerParticleSystemElement*>(element));
        break;
    case LAYER_ELEMENT_TILE: pools.tiles.Return(static_cast<CLayerTileElement*>(element)); break;
    default: delete element;
    }
}

CLayer* Layer_TakeLayer() { return Pools().layers.Take(); }
void Layer_FreeLayer(CLayer* layer)
{
    if (layer != nullptr) Pools().layers.Return(layer);
}

// Counts records ever made, not those in use. The sum stays level while the pools can serve
// requests from returned records and rises by a whole batch when one has to grow.
int64_t Layer_PoolRecordsMade()
{
    const LayerPools& p = Pools();
    return p.layers.made + p.backgrounds.made + p.instances.made + p.legacy_tiles.made + p.sprites.made +
           p.tilemaps.made + p.particle_systems.made + p.tiles.made;
}

// Enters an element into the list and the tables, so its id must be set beforehand. Instance
// elements are also registered by instance id while still unbound, which lets an instance created
// later find the element waiting for it.
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* element, bool at_back)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    LinkElementAt(layer, element, at_back);
    element->layer = layer;
    room->layers.elements.Insert(element->id, element);
    if (CLayerInstanceElement* i = AsInstance(element)) room->layers.instance_elements.Insert(i->instance_id, i);
}

CLayerElement* Layer_GetElementByID(CRoom* room, int32_t id, CLayer** out_layer)
{
    if (room == nullptr) return nullptr;
    RoomLayers& list = room->layers;
    CLayerElement* found = nullptr;
    // Repeated look-ups of the same id skip the table. The hint is trusted on the id alone, which
    // works because ForgetElement and Layer_FreeAll clear it when its element goes.
    if (list.hint != nullptr && list.hint->id == id) {
        found = list.hint;
    } else if (CLayerElement** e = list.elements.Find(id)) {
        found = *e;
        list.hint = found;
    }
    // When nothing is found `out_layer` is left untouched, so a caller that tests it must
    // initialise it.
    if (found != nullptr && out_layer != nullptr) *out_layer = found->layer;
    return found;
}

// A linear walk that finds the element in the given layer alone, unlike Layer_GetElementByID,
// which searches the whole room.
CLayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t id)
{
    if (layer == nullptr) return nullptr;
    for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// The one removal that can also destroy the instance. The caller must treat both `layer` and
// `element` as gone afterwards, because a destroy event may change or remove layers.
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroy_instance)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    RoomLayers& list = room->layers;
    ForgetElement(list, element);
    CInstance* to_destroy = nullptr;
    if (CLayerInstanceElement* i = AsInstance(element)) {
        // Unbind first: the release would look the instance up by id.
        CLayerInstanceElement** entry = list.instance_elements.Find(i->instance_id);
        // Two elements can carry the same instance id, so the table entry is removed just when it
        // points to this element. Otherwise the other one could no longer be found.
        if (entry != nullptr && *entry == i) list.instance_elements.Remove(i->instance_id);
        if (i->instance != nullptr) Unbind(i->instance);
        if (destroy_instance && i->instance_id != kKeptInstanceId) to_destroy = Instance_Find(i->instance_id);
        i->instance = nullptr;
        i->built = false;
    } else {
        Layer_ReleaseElement(element);
    }
    UnlinkElement(layer, element);
    Layer_FreeElement(element);
    // Comes last because it can run game code. By now the element is out of the tables, off the
    // list and freed, so that code sees a consistent layer and cannot reach the element again.
    if (to_destroy != nullptr) Command_DestroyInstance(to_destroy);
}

void Layer_DestroyElement(CRoom* room, int32_t id, bool destroy_empty_dynamic, bool destroy_instance)
{
    CLayer* layer = nullptr;
    CLayerElement* element = Layer_GetElementByID(room, id, &layer);
    if (element == nullptr || layer == nullptr) return;
    // Saved because the removal may run a destroy event that frees the layer; the id is then
    // looked up again instead of trusting the old pointer.
    const int32_t layer_id = layer->id;
    Layer_RemoveElement(room, layer, element, destroy_instance);
    layer = Layer_GetByID(room, layer_id);
    if (destroy_empty_dynamic && layer != nullptr && layer->dynamic && layer->first == nullptr)
        Layer_Destroy(room, layer_id);
}

// Keeps the element, its id and its table entries and changes just the list it is on. A bound
// instance follows with its layer id, but its depth stays as it was, and a source layer that
// becomes empty is kept.
void Layer_MoveElement(CRoom* room, CLayerElement* element, CLayer* layer)
{
    if (room == nullptr || element == nullptr || layer == nullptr || element->layer == layer) return;
    if (element->layer != nullptr) UnlinkElement(element->layer, element);
    CLayerInstanceElement* i = AsInstance(element);
    if (i != nullptr && i->instance != nullptr) {
        i->instance->layer_id = layer->id;
        i->instance->on_layer = 1;
    }
    LinkElementAt(layer, element, false);
    element->layer = layer;
    // The element was linked at the front; this moves it to the back if its instance is
    // deactivated.
    if (i != nullptr && i->instance != nullptr) Layer_UpdateInstanceActivation(room, i->instance);
}

void Layer_AddInstance(CRoom* room, CInstance* instance)
{
    if (!SecondGeneration() || room == nullptr || instance == nullptr || instance->on_layer) return;
    // A layer id set beforehand wins over the depth. When that layer is not in the room, placement
    // falls through to the depth, using a dynamic layer that is found or made there.
    if (instance->layer_id != -1) {
        if (CLayer* layer = Layer_GetByID(room, instance->layer_id)) {
            Layer_AddInstanceElement(room, layer, instance);
            return;
        }
    }
    const int32_t depth = Number_TruncInt32(instance->depth);  // any depth converts defined
    CLayer* layer = Layer_FindAtDepth(room, depth, true);
    if (layer == nullptr) layer = Layer_CreateDynamic(room, depth);
    Layer_AddInstanceElement(room, layer, instance);
}

void Layer_AddInstanceElement(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr || instance->on_layer) return;
    // A stand-in is in no room: its code may name a layer, as code does where
    // there are none, but no element may bind it (it is freed after its code).
    if (instance->stand_in) return;
    RoomLayers& list = room->layers;
    CLayerInstanceElement* element = nullptr;
    bool reused = false;
    // An element may already be waiting for this id, from the room data or from
    // Layer_AddUnboundInstanceElement. Taking it over keeps its element id and, on the same layer,
    // its place. An element that is already bound is reported and left alone.
    if (CLayerInstanceElement** found = list.instance_elements.Find(instance->id)) {
        if ((*found)->instance != nullptr) {
            DebugConsole->Output("Attempting to add instance %d multiple times to a layer", instance->id);
            return;
        }
        element = *found;
        reused = element->layer != nullptr;
    }
    if (element == nullptr) {
        element = Layer_NewInstanceElement();
        element->id = g_state.next_element++;
        element->instance_id = instance->id;
    }
    element->instance = instance;
    element->built = true;
    if (reused && element->layer != layer) {
        // The instance's layer must be the one whose list holds its element.
        UnlinkElement(element->layer, element);
        // Once off its old list the element counts as new, so the linking below puts it on the
        // requested layer and sets its layer pointer.
        reused = false;
    }
    instance->layer_id = layer->id;
    instance->on_layer = 1;
    // The instance takes the depth of its layer, replacing whatever it had.
    instance->depth = float(layer->depth);
    // New links put deactivated instances straight at the back. A reused element that stayed on
    // its layer moves just if its instance is deactivated.
    if (!reused) Layer_LinkElement(room, layer, element, instance->deactivated != 0);
    else if (instance->deactivated) Layer_UpdateInstanceActivation(room, instance);
}

// If the layer cannot be found there is no list to clean up, and clearing the instance's own
// fields is enough to let it be added elsewhere.
void Layer_RemoveInstance(CRoom* room, CInstance* instance)
{
    if (instance == nullptr || !instance->on_layer) return;
    if (CLayer* layer = Layer_GetByID(room, instance->layer_id)) Layer_RemoveInstanceElement(room, layer, instance);
    else Unbind(instance);
}

// Takes the instance off its layer without destroying it. `layer` may be freed on return, because
// a dynamic layer left without elements is destroyed here.
void Layer_RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr || !instance->on_layer) return;
    RoomLayers& list = room->layers;
    CLayerInstanceElement** found = list.instance_elements.Find(instance->id);
    if (found == nullptr || (*found)->layer == nullptr) return;
    CLayerInstanceElement* element = *found;
    if (element->layer != layer) {
        DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->id, layer->id);
        return;
    }
    ForgetElement(list, element);
    list.instance_elements.Remove(instance->id);
    UnlinkElement(layer, element);
    Layer_FreeElement(element);
    Unbind(instance);
    if (layer->dynamic && layer->first == nullptr) Layer_Destroy(room, layer->id);
}

// Does the same work from an id alone, so no live instance is needed. The layer fields of an
// instance, if there is one, are left as they are.
void Layer_RemoveInstanceElementByID(CRoom* room, CLayer* layer, int32_t instance_id)
{
    if (room == nullptr || layer == nullptr || instance_id == -1) return;
    RoomLayers& list = room->layers;
    CLayerInstanceElement** found = list.instance_elements.Find(instance_id);
    if (found == nullptr || (*found)->layer == nullptr) return;
    CLayerInstanceElement* element = *found;
    if (element->layer != layer) {
        DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instance_id, layer->id);
        return;
    }
    ForgetElement(list, element);
    list.instance_elements.Remove(instance_id);
    UnlinkElement(layer, element);
    Layer_FreeElement(element);
    if (layer->dynamic && layer->first == nullptr) Layer_Destroy(room, layer->id);
}

// Reserves a place on the layer for an instance that may not exist yet. It is bound when the room
// is prepared, or when an instance with this id is added.
int32_t Layer_AddUnboundInstanceElement(CRoom* room, CLayer* layer, int32_t instance_id)
{
    if (room == nullptr || layer == nullptr) return -1;
    auto* element = Layer_NewInstanceElement();
    element->id = g_state.next_element++;
    element->instance_id = instance_id;
    Layer_LinkElement(room, layer, element, false);
    return element->id;
}

void Layer_InstanceDepthChanged(CRoom* room, CInstance* instance)
{
    if (instance == nullptr || !instance->on_layer) return;
    CLayer* layer = Layer_GetByID(room, instance->layer_id);
    if (layer == nullptr) return;
    const int32_t depth = Number_TruncInt32(instance->depth);  // any depth converts defined
    if (depth == layer->depth) return;
    // An instance alone on a dynamic layer takes the layer with it, which saves making and freeing
    // one. For example, going from depth 100 to 200 moves the whole layer, or merges it into a
    // dynamic layer already at 200. With other elements present, the instance leaves and is placed
    // anew.
    CLayerInstanceElement* element = AsInstance(layer->first);
    if (layer->dynamic && layer->element_count == 1 && element != nullptr && element->instance == instance) {
        Layer_SetDepth(room, layer, depth, true);
        return;
    }
    Layer_RemoveInstance(room, instance);
    // Without -1 here, Layer_AddInstance would prefer a remembered layer over the new depth.
    instance->layer_id = -1;
    Layer_AddInstance(room, instance);
}

// Relinks the element at the back when its instance is deactivated and at the front when it is
// active. This upholds the tail of deactivated instances on which Layer_UpdateRoom and
// SortDeactivatedLast rely to stop early.
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* instance)
{
    if (!SecondGeneration() || room == nullptr || instance == nullptr || !instance->on_layer) return;
    CLayer* layer = Layer_GetByID(room, instance->layer_id);
    if (layer == nullptr) return;
    CLayerInstanceElement** found = room->layers.instance_elements.Find(instance->id);
    if (found == nullptr || (*found)->layer != layer) return;
    UnlinkElement(layer, *found);
    LinkElementAt(layer, *found, instance->deactivated != 0);
}

// Goes through the element, not the instance, so it also answers for ids whose element is still
// unbound. Gives -1 when there is none.
int32_t Layer_GetInstanceLayerID(CRoom* room, int32_t instance_id)
{
    if (room == nullptr) return -1;
    CLayerInstanceElement** found = room->layers.instance_elements.Find(instance_id);
    return found != nullptr && (*found)->layer != nullptr ? (*found)->layer->id : -1;
}

void Layer_SortDeactivatedLast(CLayer* layer) { SortDeactivatedLast(layer, nullptr); }

// Does nothing for an element already built. An instance element is marked built just when its
// instance was found; legacy tiles are made afresh from their source records, and other kinds need
// nothing but the flag.
void Layer_BuildElement(CRoom* room, CLayer* layer, CLayerElement* element)
{
    if (room == nullptr || layer == nullptr || element == nullptr || element->built) return;
    if (CLayerInstanceElement* i = AsInstance(element)) {
        BindInstanceElement(room, layer, i);
        return;
    }
    if (element->kind == LAYER_ELEMENT_LEGACY_TILES) {
        auto* group = static_cast<CLayerLegacyTilesElement*>(element);
        group->tiles.clear();
        for (const RoomTileRecord& rec : group->source) group->tiles.push_back(RoomTile_FromRecord(rec));
    }
    element->built = true;
}

// Undoes the building but leaves the element on its layer. Instance ids and tile source records
// survive, so Layer_PrepareRoom can build the element again.
void Layer_ReleaseElement(CLayerElement* element)
{
    if (element == nullptr) return;
    if (CLayerInstanceElement* i = AsInstance(element)) {
        if (i->instance != nullptr) Unbind(i->instance);
        i->instance = nullptr;
    } else if (element->kind == LAYER_ELEMENT_LEGACY_TILES) {
        static_cast<CLayerLegacyTilesElement*>(element)->tiles.clear();
    }
    element->built = false;
}

// The order matters: waiting elements claim their instances first, then the instances left over
// get places by layer id or depth, and last the deactivated ones are moved to the back. Adding the
// leftovers first would meet elements that had not yet been bound.
void Layer_PrepareRoom(CRoom* room)
{
    if (!SecondGeneration() || room == nullptr) return;
    for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next)
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
            if (!e->built) Layer_BuildElement(room, layer, e);
    // Instances of the room (live, then deactivated) that no element took.
    for (CInstance* i = room->instances.head; i != nullptr;) {
        // Read ahead, so the walk does not depend on what adding does to the instance. Those
        // already on a layer return at once from Layer_AddInstance.
        CInstance* next = i->next;
        Layer_AddInstance(room, i);
        i = next;
    }
    for (CInstance* i = room->deactivated.head; i != nullptr;) {
        CInstance* next = i->next;
        Layer_AddInstance(room, i);
        i = next;
    }
    for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) Layer_SortDeactivatedLast(layer);
}

// Releases the elements but keeps the layers and their lists, so the room can be prepared again
// later.
void Layer_ReleaseRoom(CRoom* room)
{
    if (room == nullptr) return;
    for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next)
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next) Layer_ReleaseElement(e);
    Layer_FreePlaceholder();
}

void Layer_UpdateRoom(CRoom* room)
{
    if (!SecondGeneration() || room == nullptr) return;
    const double fps = GameTimingSource.GetFPS();
    for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
        // Scrolling and animation do not look at the visible flag, so hidden layers keep moving
        // too.
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->kind == LAYER_ELEMENT_BACKGROUND) {
                LayerBackground& b = static_cast<CLayerBackgroundElement*>(e)->data;
                Animate(b.image_index, b.image_speed, b.speed_type, b.sprite, fps);
            } else if (e->kind == LAYER_ELEMENT_SPRITE) {
                auto* s = static_cast<CLayerSpriteElement*>(e);
                Animate(s->image_index, s->image_speed, s->speed_type, s->sprite, fps);
            } else if (CLayerInstanceElement* i = AsInstance(e); i != nullptr && i->instance != nullptr &&
                                                                 i->instance->deactivated) {
                break;  // only deactivated instances follow
            }
        }
    }
}

// An offset of 0 means the room has no layers and counts as success. On failure, layers inserted
// before the bad record stay in the room, while the one being read is given back to the pools.
bool Layer_BuildFromRoomData(CRoom* room, DataReader& r, uint64_t list_offset)
{
    if (room == nullptr || list_offset == 0) return true;
    RecordList list;
    if (!ReadList(r, list_offset, "the layer list", list)) return false;
    for (uint32_t k = 0; k < list.count; ++k) {
        const uint64_t at = r.U32(list.entries + uint64_t(k) * 4);
        // The common head is 36 bytes; ReadElements checks the larger size its type needs.
        if (!Inside(r, at, 36, "a layer record")) return false;
        const char* name = r.StringAt(at);
        if (!r.ok()) return false;
        CLayer* layer = Layer_TakeLayer();
        if (name != nullptr) layer->name = name;
        layer->id = r.I32(at + 4);
        const int32_t type = r.I32(at + 8);
        layer->depth = r.I32(at + 12);
        layer->x = r.F32(at + 16);
        layer->y = r.F32(at + 20);
        layer->hspeed = r.F32(at + 24);
        layer->vspeed = r.F32(at + 28);
        layer->visible = r.U32(at + 32) != 0;
        std::vector<CLayerElement*> elements;
        // The elements are collected first and linked after the whole record has been read. A
        // record that breaks off halfway therefore never reaches the room's lists or tables.
        if (!ReadElements(r, at, type, layer, elements)) {
            for (CLayerElement* e : elements) Layer_FreeElement(e);
            Layer_FreeLayer(layer);
            return false;
        }
        Layer_Insert(room, layer);
        // Each goes to the front: the layer lists them in reverse file order.
        for (CLayerElement* e : elements) Layer_AddElement(room, layer, e, false);
        // Taken over the rooms read so far, not just this one, so layers made while running get
        // ids beyond those in the data.
        g_state.largest_read = std::max(g_state.largest_read, layer->id);
    }
    return true;
}

void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source)
{
    // Copying a room onto itself must stop here, because the next step frees the destination's
    // layers and would destroy the source.
    if (destination == nullptr || source == nullptr || destination == source) return;
    Layer_FreeAll(destination);
    for (const CLayer* s = source->layers.first; s != nullptr; s = s->next) {
        CLayer* layer = Layer_TakeLayer();
        // Keeping the id means code that remembers a layer id finds the matching layer in the
        // copy. No counter is advanced.
        layer->id = s->id;
        layer->depth = s->depth;
        layer->x = s->x;
        layer->y = s->y;
        layer->hspeed = s->hspeed;
        layer->vspeed = s->vspeed;
        layer->visible = s->visible;
        layer->name = s->name;
        layer->begin_script = s->begin_script;
        layer->end_script = s->end_script;
        layer->shader = s->shader;
        // Each copy goes to the front, so a source list A, B, C arrives as C, B, A. Linking before
        // the layer itself is inserted works because the element tables do not depend on the layer
        // list.
        for (const CLayerElement* e = s->first; e != nullptr; e = e->next)
            if (CLayerElement* copy = CopyElement(e)) Layer_LinkElement(destination, layer, copy, false);
        Layer_Insert(destination, layer);  // source order: each joins the back
    }
}

// Hooks the layer functions into the room, variable, command and particle code, which call them
// through these tables. It ends by resetting the state, so it belongs before any room is read:
// later, it would lose largest_read and let new layers repeat ids from the data.
void Layer_InstallServices(RoomServices& services)
{
    services.update_layers = UpdateLayers;
    services.instance_added = InstanceAdded;
    services.instance_removed = InstanceRemoved;
    services.instance_activation = InstanceActivation;
    services.view_camera_corners = Camera_ViewCorners;
    RunnerVariableServices& variables = RunnerVariable_Services();
    variables.layer_is_static = LayerIsStatic;
    variables.depth_changed = DepthChanged;
    variables.set_layer = SetLayer;
    CommandLayerServices& commands = Command_LayerServices();
    commands.get_by_id = CommandGetById;
    commands.get_by_name = CommandGetByName;
    commands.add_instance = CommandAddInstance;
    ParticleLayerServices& particles = Particle_LayerServices();
    particles.find_layer = ParticleFindLayer;
    particles.target_layer = ParticleTargetLayer;
    particles.add_to_layer = ParticleAddToLayer;
    particles.add_at_depth = ParticleAddAtDepth;
    particles.remove_element = ParticleRemoveElement;
    Layer_ResetState();
}
