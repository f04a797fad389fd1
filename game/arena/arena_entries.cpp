// The code entries this area writes.
#include "game/arena/arena_events.h"
#include "game/entry_binding.h"

namespace {

using namespace arena;

// Pairs numeric code ids with the native functions that run for them, in one constant table that
// Game_ArenaEntries hands out through MakeEntryList. The back wall, fog, grass and level functions
// index kEntryNames with the same id for their FrameGuard: 62 stands here beside BackWall_Create
// and again inside it, so a changed id has to change in both places. Rows are grouped by subject
// rather than sorted, and no id occurs twice.
const EntryBinding kArenaRows[] = {
    // Rain, snow and blood rain.
    {71, &BloodRain_Create},
    {72, &BloodRain_Alarm0},
    {73, &BloodRain_Alarm1},
    {155, &Rain_Create},
    {156, &Rain_Step},
    {157, &Rain_AnimationEnd},
    {158, &RainController_Create},
    {159, &RainController_Alarm0},
    {160, &RainController_Alarm1},
    {170, &Snow_Create},
    {171, &Snow_Step},
    {172, &SnowController_Create},
    {173, &SnowController_Alarm0},
    {181, &MenuBloodRain_CreationCode},
    // Grass.
    {105, &ForegroundGrass_Create},
    {106, &ForegroundGrass_EndStep},
    {107, &ForegroundGrass_CollisionWind},
    {108, &ForegroundGrass_RoomStart},
    {109, &ForegroundGrass_Draw},
    {110, &Grass_Create},
    {111, &Grass_EndStep},
    {112, &Grass_CollisionFighter},
    {113, &Grass_CollisionStroke},
    {114, &Grass_CollisionWind},
    {115, &Grass_Draw},
    // Wind and drifting puffs.
    {97, &Fade_Create},
    {98, &Fade_Step},
    {99, &Fade_CollisionWind},
    {175, &Wind_Create},
    {176, &Wind_Step},
    {177, &WindController_Create},
    {178, &WindController_Alarm0},
    // Fog and clouds.
    {77, &Cloud_Create},
    {78, &Cloud_Step},
    {79, &CloudController_Create},
    {80, &CloudController_Alarm0},
    {100, &Fog_Create},
    {101, &Fog_Step},
    {102, &FogController_Create},
    {103, &FogController_Alarm0},
    {104, &FogController_Alarm1},
    // Back wall.
    {62, &BackWall_Create},
    {63, &BackWall_RoomEnd},
    {64, &BackWall_Draw},
    // Scrolling level.
    {48, &AmbushTrigger_Create},
    {49, &AmbushTrigger_Alarm0},
    {50, &AmbushTrigger_Step},
    {56, &Arcade_Create},
    {57, &Arcade_Alarm0},
    {58, &Arcade_Alarm1},
    {59, &Arcade_Step},
    {60, &Arcade_RoomStart},
    {61, &Arcade_DrawEnd},
    {94, &EnemySpawn_Create},
    {95, &EnemySpawn_Alarm0},
    {96, &EnemySpawn_Step},
    {174, &Spawn_Create},
    {182, &Level_FirstTriggerCode},
    {183, &Level_FighterCode},
    {184, &Level_SecondTriggerCode},
};

}  // namespace

// The table sits in an unnamed namespace, so other files reach it through this function. The array
// is passed whole, with no row count written out that a new row would have to update.
EntryList Game_ArenaEntries() { return MakeEntryList(kArenaRows); }
