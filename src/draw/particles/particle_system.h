// Particle systems: containers of live particles with a depth, an offset, a
// drawing order and automatic update/draw switches; emitters release
// particles of one type from a region once (burst) or every step (stream).
// Systems live in one table addressed by index; a missing system, type or
// emitter never stops the game (a log line at most).
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/free_slots.h"

// One live particle; systems keep them contiguously, live ones at the front.
struct Particle {
    bool alive;
    int32_t type;
    int32_t age, life;
    float x, y, xprevious, yprevious;
    float speed, direction, orientation;
    uint32_t colour;
    float alpha, size;
    int32_t subimage, phase;
};
static_assert(sizeof(Particle) == 64);

struct ParticleEmitter {
    bool in_use = true;
    int32_t stream_count = 0;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = 0, shape = 0;
    int32_t type = 0;
};

enum : int32_t { kDistrLinear, kDistrGaussian, kDistrInvGaussian };
enum : int32_t { kRegionRectangle, kRegionEllipse, kRegionDiamond, kRegionLine };

struct CParticleSystem {
    std::vector<Particle> particles;  // size() is the capacity
    int32_t count = 0;
    std::vector<ParticleEmitter> emitters;
    FreeSlots free_emitters;  // destroyed emitters, reused lowest first
    bool old_to_new = true;
    float depth = 0, x = 0, y = 0;
    bool auto_update = true, auto_draw = true;
    int32_t element_id = -1, layer_id = -1;
    bool destroy_at_room_end = false;
    bool cap_reported = false;  // the spawn cap's log line was written
    // Where the depth merge has it: drawn automatically at filed_depth.
    bool filed = false;
    float filed_depth = 0;
};

// All systems together never hold more particles than this (so neither does
// one); spawns beyond it are dropped, with a line on the error console once
// for each system that lost one.
constexpr int32_t kParticlesMax = 1000000;
// The particles of all systems together, dead ones not yet compacted included.
int64_t Particle_TotalCount();  // [for tests]
// A system's count set by the step's compaction, keeping the total.
void Particle_SetCount(CParticleSystem* s, int32_t count);

int32_t Particle_SystemCreate(int32_t layer_id, bool persistent);
void Particle_SystemDestroy(int32_t ps);
bool Particle_SystemExists(int32_t ps);
CParticleSystem* Particle_SystemGet(int32_t ps);
int32_t Particle_SystemCount();
void Particle_SystemClear(int32_t ps);
void Particle_SystemDrawOrder(int32_t ps, bool old_to_new);
void Particle_SystemDepth(int32_t ps, float depth);
void Particle_SystemPosition(int32_t ps, float x, float y);
void Particle_SystemAutoUpdate(int32_t ps, bool on);
void Particle_SystemAutoDraw(int32_t ps, bool on);
int32_t Particle_SystemGetLayer(int32_t ps);
// Layer rooms: the system moves to layer `layer_id` (nothing in legacy rooms).
void Particle_SystemSetLayer(int32_t ps, int32_t layer_id);
void Particle_SystemDestroyAll();

// How systems reach the layers of layer rooms; the room layer installs these
// (unset, systems stay off the layers and no layer is found).
struct ParticleLayerServices {
    // The id of a layer of the target room, by name (null: by id); -1 none.
    int32_t (*find_layer)(const char* name, int32_t id) = nullptr;
    // Whether the target room holds layer `id`: its depth, and whether that
    // room is the current one.
    bool (*target_layer)(int32_t id, int32_t* depth, bool* in_current_room) = nullptr;
    // A new element drawing system `ps` in the current room: on layer `id`
    // (-1 when the room lacks it), or on the dynamic layer at `depth` (made
    // when missing). Answers the element id.
    int32_t (*add_to_layer)(int32_t ps, int32_t id) = nullptr;
    int32_t (*add_at_depth)(int32_t ps, int32_t depth) = nullptr;
    // Removes an element from the current room (-1 does nothing).
    void (*remove_element)(int32_t element_id) = nullptr;
};
ParticleLayerServices& Particle_LayerServices();

void Particle_Create(int32_t ps, float x, float y, int32_t type, int32_t count);
void Particle_CreateColour(int32_t ps, float x, float y, int32_t type, uint32_t colour, int32_t count);
void Particle_ParticlesClear(int32_t ps);
int32_t Particle_ParticlesCount(int32_t ps);
// Slots in the particle array (0 when the system is missing).
int32_t Particle_ParticlesCapacity(int32_t ps);  // [for tests]

int32_t Particle_EmitterCreate(int32_t ps);
void Particle_EmitterDestroy(int32_t ps, int32_t em);
void Particle_EmitterDestroyAll(int32_t ps);
bool Particle_EmitterExists(int32_t ps, int32_t em);
void Particle_EmitterClear(int32_t ps, int32_t em);
void Particle_EmitterRegion(int32_t ps, int32_t em, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                            int32_t distribution);
void Particle_EmitterBurst(int32_t ps, int32_t em, int32_t type, int32_t count);
void Particle_EmitterStream(int32_t ps, int32_t em, int32_t type, int32_t count);

// Legacy rooms' depth merge: systems drawn automatically, by depth.
float Particle_MaxDepth();
float Particle_NextDepth(float depth);
void Particle_DrawAtDepth(float depth);
// Layer rooms: the layer renderer calls this for each particle-system element.
void Particle_DrawSystem(int32_t ps);

// Every type, then every system (start-up).
void Particle_FreeAll();
// Systems, types and the built-in shape textures (engine shutdown).
void Particle_Shutdown();
// What room_end_cleanup does for particles (layer rooms): every system leaves
// the room's layers, and systems made as not persistent go.
void Particle_RoomEnd();
// Room start (layer rooms): every system without an element gets one, on its
// layer when the room has it, else at its depth.
void Particle_AddLayerElements();

// ---- Simulation and drawing ----

// The ranged draw: 0 linear, 1 gaussian, 2 inverse gaussian.
float Particle_Random(float min, float max, int32_t distribution);
void Particle_Init(float x, float y, int32_t type, Particle* p);
void Particle_UpdateColour(Particle* p);
void ParticleSystem_Update(int32_t ps);
void ParticleSystem_UpdateAll();
void ParticleSystem_Draw(int32_t ps);
// The game's own shape images (after its embedded-image table is read).
void Particle_FindShapeImages();
// The built-in shape textures from the runner's image table (images 1-14).
void Particle_CreateTextures();
// Forgets the textures without freeing them (tests, device resets).
void Particle_ForgetTextures();
// Frees the built-in shape textures, then forgets them.
void Particle_FreeTextures();
