// Room layers. A room of second-generation data keeps its layers in
// ascending depth (the deepest is drawn first), each layer an ordered list of
// elements: backgrounds, instances, sprites, tilemaps, particle systems,
// single tiles and legacy tile groups. Layer ids come from the data file or
// from a run-time counter above every id read; element ids come from one
// counter for all rooms and are never reused. Every instance of a
// second-generation room sits on exactly one layer through its instance
// element; a depth change moves it to a dynamic layer at the new depth.
// The ROOM chunk's layer records and room copies are read here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "room/scene/layer_list.h"
#include "room/scene/room.h"

class DataReader;
struct IBuffer;
struct CInstance;
struct RoomServices;

enum LayerElementKind : int32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_LEGACY_TILES = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE_SYSTEM = 6,
    LAYER_ELEMENT_TILE = 7,
};

struct CLayer;

// The head every element kind shares. The layer owns its elements.
struct CLayerElement {
    explicit CLayerElement(int32_t element_kind) : kind(element_kind) {}
    virtual ~CLayerElement() = default;
    CLayerElement(const CLayerElement&) = default;
    CLayerElement& operator=(const CLayerElement&) = delete;

    int32_t kind;
    int32_t id = -1;
    bool built = false;  // its run-time part is made (an instance element is bound)
    std::string name;    // empty: none
    CLayer* layer = nullptr;
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;
};

struct LayerBackground {
    bool visible = true;
    bool foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false;
    float xscale = 1.0f, yscale = 1.0f;
    bool stretch = false;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float image_index = 0.0f;
    float image_speed = 1.0f;
    int32_t speed_type = 0;  // 1: frames per step, else frames per second
};

struct CLayerBackgroundElement : CLayerElement {
    CLayerBackgroundElement() : CLayerElement(LAYER_ELEMENT_BACKGROUND) {}
    LayerBackground data;
};

struct CLayerInstanceElement : CLayerElement {
    CLayerInstanceElement() : CLayerElement(LAYER_ELEMENT_INSTANCE) {}
    int32_t instance_id = -1;
    CInstance* instance = nullptr;  // null while not bound to a live instance
};

// Exists only as a copy of a room that holds one: no reader makes them.
struct CLayerLegacyTilesElement : CLayerElement {
    CLayerLegacyTilesElement() : CLayerElement(LAYER_ELEMENT_LEGACY_TILES) {}
    std::vector<RoomTileRecord> source;
    std::vector<RoomTile> tiles;  // made from source when built
};

struct CLayerSpriteElement : CLayerElement {
    CLayerSpriteElement() : CLayerElement(LAYER_ELEMENT_SPRITE) {}
    int32_t sprite = -1;
    float image_index = 0.0f, image_speed = 1.0f;
    int32_t speed_type = 0;
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f, y = 0.0f;
};

struct CLayerTilemapElement : CLayerElement {
    CLayerTilemapElement() : CLayerElement(LAYER_ELEMENT_TILEMAP) {}
    int32_t tile_set = -1;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;
    float animation_frame = 0.0f;
    std::vector<uint32_t> cells;  // width x height, row by row
    uint32_t mask = 0x7FFFFFFF;
};

struct CLayerParticleSystemElement : CLayerElement {
    CLayerParticleSystemElement() : CLayerElement(LAYER_ELEMENT_PARTICLE_SYSTEM) {}
    int32_t system = -1;
};

struct CLayerTileElement : CLayerElement {
    CLayerTileElement() : CLayerElement(LAYER_ELEMENT_TILE) {}
    bool visible = true;
    int32_t sprite = -1;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;
    float xscale = 1.0f, yscale = 1.0f;
    float frame = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    int32_t left = 0, top = 0;
};

struct CLayer {
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f;          // offset of backgrounds, sprites, tilemaps and tiles
    float hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    bool dynamic = false;              // made for things placed by depth; goes when empty
    std::string name;                  // empty: none
    int32_t begin_script = -1, end_script = -1, shader = -1;
    CLayerElement* first = nullptr;
    CLayerElement* last = nullptr;
    int32_t element_count = 0;
    int64_t order = 0;                 // list position among layers of its depth (RoomLayers)
    CLayer* next = nullptr;
    CLayer* prev = nullptr;
};

// Id counters back to a fresh game.
void Layer_ResetState();
int32_t Layer_LargestIdRead();  // [for tests]

// The room layer built-ins work on: the room-table room chosen by index
// (layer_set_target_room) when it exists, else the current room.
void Layer_SetTargetRoom(int32_t index);
int32_t Layer_GetTargetRoomIndex();
CRoom* Layer_GetTargetRoom();

// Counts every link and unlink of layers and elements (and elements
// forgotten): a walk holding links checks it after running game code.
uint64_t Layer_LinkChanges();

// Layers.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth);
void Layer_Insert(CRoom* room, CLayer* layer);
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool allow_merge);
// Destroys the layer and its elements; its instances are destroyed (events run).
void Layer_Destroy(CRoom* room, int32_t id);
CLayer* Layer_GetByID(CRoom* room, int32_t id);
// Case-insensitive, first in list order; unnamed layers never match.
CLayer* Layer_GetByName(CRoom* room, const char* name);
CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool dynamic_only);
// Every element and layer freed; instances are left alone (unbound).
void Layer_FreeAll(CRoom* room);

// Elements. Adding takes ownership and answers the new id (-1 when any is null).
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool build_now);
// On a layer at `depth`: with `dynamic` a dynamic one (made when missing),
// else any; -1 (element not taken) when there is none.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool build_now, bool dynamic);
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* element, bool at_back);
// Case-insensitive, first in list order; unnamed elements never match.
CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name);
// New elements at their defaults, for Layer_AddElement. Layers and elements
// come from free-list pools that never shrink, so after warm-up making and
// removing them allocates nothing; Layer_FreeElement and Layer_FreeLayer
// return records that were never linked (or were unlinked) to their pool.
CLayerBackgroundElement* Layer_NewBackgroundElement();
CLayerInstanceElement* Layer_NewInstanceElement();
CLayerSpriteElement* Layer_NewSpriteElement();
CLayerTilemapElement* Layer_NewTilemapElement();
CLayerTileElement* Layer_NewTileElement();
CLayerParticleSystemElement* Layer_NewParticleSystemElement();
void Layer_FreeElement(CLayerElement* element);
CLayer* Layer_TakeLayer();
void Layer_FreeLayer(CLayer* layer);
// Records the pools have made so far (it only grows).
int64_t Layer_PoolRecordsMade();  // [for tests]
CLayerElement* Layer_GetElementByID(CRoom* room, int32_t id, CLayer** out_layer);
CLayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t id);
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroy_instance);
void Layer_DestroyElement(CRoom* room, int32_t id, bool destroy_empty_dynamic, bool destroy_instance);
void Layer_MoveElement(CRoom* room, CLayerElement* element, CLayer* layer);

// Instances (second-generation data only where it matters).
void Layer_AddInstance(CRoom* room, CInstance* instance);
void Layer_AddInstanceElement(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance);
// The element of an instance id (no instance touched; -1 does nothing).
void Layer_RemoveInstanceElementByID(CRoom* room, CLayer* layer, int32_t instance_id);
// An element for an instance id at the front of the layer, bound when the room starts.
int32_t Layer_AddUnboundInstanceElement(CRoom* room, CLayer* layer, int32_t instance_id);
void Layer_InstanceDepthChanged(CRoom* room, CInstance* instance);
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* instance);
int32_t Layer_GetInstanceLayerID(CRoom* room, int32_t instance_id);
void Layer_SortDeactivatedLast(CLayer* layer);

// Run-time parts: built when the room runs, released when it ends.
void Layer_BuildElement(CRoom* room, CLayer* layer, CLayerElement* element);
void Layer_ReleaseElement(CLayerElement* element);
void Layer_PrepareRoom(CRoom* room);
void Layer_ReleaseRoom(CRoom* room);
// Per step: layer scrolling and element animation.
void Layer_UpdateRoom(CRoom* room);

// The layer list at file offset `list` of a ROOM record; every record must
// lie inside the chunk. False (with the reader's fault) on bad records.
bool Layer_BuildFromRoomData(CRoom* room, DataReader& chunk, uint64_t list);
// Destination's layers become copies of the source's (element ids kept).
void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source);

// The saved form of one layer and its background, tilemap, sprite and tile
// elements (room/saving/layer_save.cpp). Reading inserts the layer into the room
// (ids as saved, counters untouched); false on a short or damaged record.
void Layer_WriteSaved(const CLayer* layer, IBuffer* buffer);
bool Layer_ReadSaved(CRoom* room, IBuffer* buffer);

// Hooks the room services (instances joining and leaving layers, layer
// updates), the layer variable services and the layer commands of the runner.
void Layer_InstallServices(RoomServices& services);
