// CRoom: a room of the room table (a template read from a ROOM record, never
// run) or a running room made from a template by CopyFrom, which creates
// the template's stored instances and tiles. A running room owns its
// instances and tiles; it shares the template's record and creation code.
// The instance lists, size, speed, persistence and views are RunRoom's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "room/scene/layer_list.h"
#include "runner/instances/run_room.h"

class CCode;
struct CLayer;
class DataReader;
struct IBuffer;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t background_index = -1;
    float x = 0.0f, y = 0.0f;
    bool tile_horizontally = true, tile_vertically = true;
    float hspeed = 0.0f, vspeed = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct RoomTile {
    float x = 0.0f, y = 0.0f;
    int32_t background_index = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = true;
};

// Stored records as they lie in the data file (32-bit little-endian words).
struct RoomInstanceRecord {
    int32_t x, y;
    int32_t object_index;
    int32_t id;
    int32_t creation_code;  // a code-table slot once the room is read
    float xscale, yscale;
    uint32_t colour;        // low 24 bits blend, top 8 bits alpha
    float angle;
    int32_t precreation_code;
};
static_assert(sizeof(RoomInstanceRecord) == 40);

struct RoomTileRecord {
    int32_t x, y;
    int32_t background_index;
    int32_t left, top, width, height;
    int32_t depth;
    int32_t id;
    float xscale, yscale;
    uint32_t colour;
};
static_assert(sizeof(RoomTileRecord) == 48);

// A running tile made from its stored record (colour split into blend and alpha).
RoomTile RoomTile_FromRecord(const RoomTileRecord& rec);

// A list of records in the loaded data file.
struct StoredRecords {
    int32_t count = 0;
    const uint8_t** records = nullptr;  // owned array, records not owned
};

class CRoom : public RunRoom {
public:
    CRoom();
    ~CRoom() override;

    // Every field back to its default; instances, tiles and created ids freed.
    void Reset();
    // A template from its ROOM record at file offset `record`, into a room
    // just made (the room table makes one per record).
    bool Load(DataReader& chunk, uint64_t record);
    // Makes this room a copy of source; with createInstances the source's
    // stored instances and tiles become live ones.
    void CopyFrom(const CRoom* source, bool create_instances);
    // Frees everything the room holds.
    void Clear();
    void SetName(const char* name);
    // x += hspeed and y += vspeed of every background slot.
    void ScrollBackgrounds();
    // A live instance on a layer, at the layer's depth; null without a layer.
    CInstance* AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t object_index);

    // Rooms made at run time (room_add, room_duplicate) own their stored
    // records; these also work on loaded templates, whose lists then become
    // owned copies (the loaded data is left alone).
    void MakeBlankRecord();
    // Appends a stored instance (x, y truncated); its new instance id.
    int32_t AddStoredInstance(float x, float y, int32_t object_index);
    // Appends a stored tile; its new tile id.
    int32_t AddStoredTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, float x,
                          float y, float depth, float xscale, float yscale, uint32_t colour);
    void ClearStoredTiles();
    void ClearStoredInstances();

    // Legacy tiles (room/scene/room_tiles.cpp). Depths compare exactly; indices
    // are positions in the tile array.
    int32_t FindTile(int32_t id);
    // Appends a copy with the next tile id; grows by 10 when full. Its index.
    int32_t AddTile(const RoomTile& tile);
    void DeleteTile(int32_t index);
    // Deepest first, a stable order (nothing moves when already sorted).
    void SortTiles();
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    void ShiftTileLayer(float depth, float dx, float dy);
    void SetTileLayerDepth(float depth, float new_depth);
    void DeleteTileLayer(float depth);
    void DeleteTilesAt(float depth, float x, float y);
    // The tile at the depth containing the point whose centre is nearest; -1 none.
    int32_t FindTileAt(float depth, float x, float y);

    // The saved-game record of a running room with its instances
    // (room/saving/room_save.cpp). Deserialise fills a new room; its instances join
    // no object list, id map or collision structure; false when the record
    // was cut short or holds layers.
    void Serialise(IBuffer* buffer);
    bool Deserialise(IBuffer* buffer);

    // A stored instance record, read whole.
    RoomInstanceRecord StoredInstance(int32_t i) const;

    char* name = nullptr;     // owned
    char* caption = nullptr;  // owned
    std::string code_text;    // creation-code text given by room_set_code
    int32_t colour = 0xC0C0C0;
    bool show_colour = true;
    RoomBackground backgrounds[8];
    bool clear_window = false;
    bool clear_display = false;
    int32_t format = 0;       // room format from the record's flags
    bool has_code = false;    // the game has code (creation code text is "")
    CCode* creation_code = nullptr;
    bool owns_creation_code = false;
    bool physics_enabled = false;
    int32_t gravity_x = 0, gravity_y = 0;
    float pixels_to_metres = 0.1f;
    int32_t* created_ids = nullptr;  // ids made by CopyFrom, for the room start
    int32_t created_count = 0;
    bool has_record = false;
    RoomTile* tiles = nullptr;
    int32_t tile_count = 0, tile_capacity = 0;
    int32_t tile_hint = -1;
    StoredRecords stored_instances;
    StoredRecords stored_tiles;
    RoomLayers layers;  // second-generation rooms (format 2 or more)
    bool runtime = false;  // made at run time: its stored lists are its own copies
    std::vector<RoomInstanceRecord> own_instances;
    std::vector<RoomTileRecord> own_tiles;
};
