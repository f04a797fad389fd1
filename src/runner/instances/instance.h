// CInstance: one live copy of an object in the running room, a script object
// whose members are the instance's own variables and whose fields are the
// built-in instance variables (position, motion, image, alarms, path and
// time line state, bounding box). Also the instance id map. Setters compare
// before they store, so unchanged values neither dirty the bounding box nor
// queue the instance for the collision structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/memory/small_containers.h"
#include "lang/objects/script_object.h"

struct CObject;
class CCode;
struct CPhysicsObject;
struct CInstanceSkeleton;
struct IBuffer;
struct RunRoom;

struct CInstance : KXObjectBase {
    // Builds an instance of an object at (x, y) with an id; joins the
    // object's instance lists when asked. It is not put into a room.
    CInstance(float x, float y, int32_t id, int32_t object_index, bool add_to_object_lists);
    ~CInstance() override;
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;

    // Motion (angles in degrees).
    void SetPosition(float x, float y);
    void SetDirection(float direction);
    void SetSpeed(float speed);
    void SetHSpeed(float hspeed);
    void SetVSpeed(float vspeed);
    void AddMotion(float direction, float speed);
    // True when it marked the box dirty (friction or gravity changed the motion).
    bool ApplyFrictionGravity();
    // Following a path of the path table (runner/path.h).
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endaction);
    // True when the end was reached this step with a non-zero path speed.
    bool FollowPath();
    void SetPathPosition(float p);
    void SetPathPositionPrevious(float p);
    void SetPathSpeed(float s) { path_speed = s; }

    // Image, mask and object.
    void SetImageXScale(float s);
    void SetImageYScale(float s);
    void SetImageAngle(float a);
    void SetMaskIndex(int32_t m);
    void SetSpriteIndex(int32_t sprite);
    int32_t GetImageNumber() const;
    void SetObjectIndex(int32_t object_index, bool add_to_object_lists);
    // instance_change: the new object's settings at once, the list move
    // queued until ApplyObjectChange.
    void ChangeObject(int32_t object_index);
    void ApplyObjectChange();

    // Alarms 0 to 11; other indices read -1 and ignore writes.
    int32_t GetAlarm(int32_t i) const;
    void SetAlarm(int32_t i, int32_t value);

    // Takes another instance's state (persistent instances carried into the
    // next room); joins the object's lists when asked.
    void CopyState(const CInstance* source, bool add_to_object_lists);
    // Queued by a plain append, as every activation change is: a uniqueness
    // search made a layer of n instances cost n squared.
    void SetDeactivated(bool flag);
    void CreatePhysicsFixture(RunRoom* room);
    void RebuildPhysics(RunRoom* room);

    void MarkBoxDirty();

    // The saved-game record (runner/instance_save.cpp). Load fills a new
    // instance and joins its object's lists only when asked; false when the
    // record was cut short.
    void Save(IBuffer* buffer);
    bool Load(IBuffer* buffer, bool join_object_lists);

    // Instances start on a cache line, and the fields the walks over the
    // room read share the first two lines of the instance's own fields: the
    // event passes and the motion read the first line alone, the image and
    // position update both. The order is free otherwise.
    static void* operator new(size_t size, std::align_val_t alignment);
    static void operator delete(void* block, size_t size, std::align_val_t alignment);

    // Rarely read fields fill the space before the line start.
    int32_t mouse_state = 2;
    int32_t layer_id = -1;
    CPhysicsObject* physics_object = nullptr;
    CInstanceSkeleton* skeleton = nullptr;
    CCode* creation_code = nullptr;
    CCode* precreation_code = nullptr;

    alignas(64) uint8_t destroyed = 0;
    uint8_t deactivated = 0;
    uint8_t visible = 1;
    uint8_t bbox_dirty = 1;
    int32_t object_index = 0;
    CInstance* next = nullptr;  // room list links
    CObject* object = nullptr;
    uint64_t creation_stamp = 0;
    float x = 0.0f, y = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    float friction = 0.0f;
    float gravity = 0.0f;
    int32_t path_index = -1;
    int32_t sprite_index = -1;
    // The second line.
    float xprevious = 0.0f, yprevious = 0.0f;
    float image_index = 0.0f;
    float image_speed = 1.0f;
    int32_t timeline_index = -1;
    float path_position = 0.0f;
    float path_positionprevious = 0.0f;
    uint8_t timeline_running = 0;
    uint8_t timeline_loop = 0;
    uint8_t outside_room = 0;
    uint8_t solid = 0;
    CInstance* prev = nullptr;
    // The rest of the second line is what the room's draw walk reads.
    float image_xscale = 1.0f;
    float image_yscale = 1.0f;
    float image_angle = 0.0f;
    float image_alpha = 1.0f;
    uint32_t image_blend = 0xFFFFFF;
    float depth = 0.0f;
    int32_t id = 0;
    float direction = 0.0f;
    float speed = 0.0f;
    float gravity_direction = 270.0f;
    int32_t mask_index = -1;
    float sort_depth = 0.0f;
    uint8_t persistent = 0;
    uint8_t destroy_done = 0;
    uint8_t creation_skip = 0;
    uint8_t created = 0;
    uint8_t precise = 0;
    uint8_t on_layer = 0;
    // Going with a batch that has taken it off its objects' lists and the
    // object and activation queues already.
    uint8_t leaving_room = 0;
    // Taken into the collision pass by the room (added, not yet removed):
    // stand-ins and copies outside the room mark their boxes too, but must
    // never be searched from or found.
    uint8_t collision_member = 0;
    // Made for code that has no instance of its own (room creation code,
    // layer and camera scripts, extension and debugger calls): in no room, so
    // its depth, object and activation changes move nothing in one.
    uint8_t stand_in = 0;
    float xstart = 0.0f, ystart = 0.0f;
    int32_t bbox_left = 0, bbox_top = 0, bbox_right = 0, bbox_bottom = 0;
    int32_t alarm[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float path_speed = 0.0f;
    float path_scale = 1.0f;
    float path_orientation = 0.0f;
    int32_t path_endaction = 0;
    float path_xstart = 0.0f, path_ystart = 0.0f;
    float timeline_position_previous = 0.0f;
    float timeline_position = 0.0f;
    float timeline_speed = 1.0f;
    CObject* previous_object = nullptr;
    int32_t collision_stamp = -1;
    // Where the instance sits in the object and depth change queues, so that
    // joining once and leaving cost no search (-1, or stale, when not queued).
    int32_t object_queue_slot = -1;
    int32_t depth_queue_slot = -1;
    // The order of insertion among instances of equal sort_depth (the room
    // list's depth index).
    uint64_t sort_seq = 0;
    RingLink pending_link;  // collision tree's pending list
    RingLink dirty_link;    // dirty bounding boxes
    RingLink spare_link;    // the with-statement collection
};

// Recomputes the bounding box from the mask (or sprite), position, scale and
// angle; moves the collision-tree entry when `update_tree`.
void Compute_BoundingBox(CInstance* instance, bool update_tree);

// The instance id map.
CInstance* Instance_Find(int32_t id);
void Instance_MapInsert(CInstance* instance);
void Instance_MapRemove(CInstance* instance);
// A stand-in for code that runs without an instance of its own.
CInstance* Instance_NewStandIn(int32_t object_index);
// Frees an instance taken out of its room. One that a value may hold leaves
// every engine structure now and becomes a gone instance for the collector.
void Instance_Free(CInstance* instance);
// Deletes every instance in the map and empties it (shutdown).
void Instance_FreeAll();

// Takes the counter's value for a pass and advances it.
uint64_t Instance_TakePassStamp();
