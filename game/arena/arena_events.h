// The arena's object events and creation codes, one native code entry each;
// arena_entries.cpp binds them to their code ids.
#pragma once

#include "core/values/rvalue.h"

// Declares the functions that the entry table binds to code ids, one for each object event or
// creation code. They share one signature, so a single pointer type can hold them: the instance
// the code runs on, the other instance of a collision or with-statement, the result slot, and the
// arguments.
struct CInstance;

// Used for declarations and definitions alike, so the two cannot drift apart; a change here alters
// the type the binding table has to accept. Parameters other than result are marked maybe_unused
// because many bodies ignore them, while a body is expected to end with return result.
#define ARENA_ENTRY(name)                                                                        \
    RValue* name([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, RValue* result, \
                 [[maybe_unused]] int argc, [[maybe_unused]] RValue** args)

namespace arena {

// Rain, snow and blood rain.
ARENA_ENTRY(Rain_Create);
ARENA_ENTRY(Rain_Step);
ARENA_ENTRY(Rain_AnimationEnd);
ARENA_ENTRY(RainController_Create);
ARENA_ENTRY(RainController_Alarm0);
ARENA_ENTRY(RainController_Alarm1);
ARENA_ENTRY(Snow_Create);
ARENA_ENTRY(Snow_Step);
ARENA_ENTRY(SnowController_Create);
ARENA_ENTRY(SnowController_Alarm0);
ARENA_ENTRY(BloodRain_Create);
ARENA_ENTRY(BloodRain_Alarm0);
ARENA_ENTRY(BloodRain_Alarm1);
ARENA_ENTRY(MenuBloodRain_CreationCode);

// Grass.
ARENA_ENTRY(Grass_Create);
ARENA_ENTRY(Grass_EndStep);
ARENA_ENTRY(Grass_CollisionFighter);
ARENA_ENTRY(Grass_CollisionStroke);
ARENA_ENTRY(Grass_CollisionWind);
ARENA_ENTRY(Grass_Draw);
ARENA_ENTRY(ForegroundGrass_Create);
ARENA_ENTRY(ForegroundGrass_EndStep);
ARENA_ENTRY(ForegroundGrass_CollisionWind);
ARENA_ENTRY(ForegroundGrass_RoomStart);
ARENA_ENTRY(ForegroundGrass_Draw);

// Wind and drifting puffs.
ARENA_ENTRY(WindController_Create);
ARENA_ENTRY(WindController_Alarm0);
ARENA_ENTRY(Wind_Create);
ARENA_ENTRY(Wind_Step);
ARENA_ENTRY(Fade_Create);
ARENA_ENTRY(Fade_Step);
ARENA_ENTRY(Fade_CollisionWind);

// Fog and clouds.
ARENA_ENTRY(FogController_Create);
ARENA_ENTRY(FogController_Alarm0);
ARENA_ENTRY(FogController_Alarm1);
ARENA_ENTRY(Fog_Create);
ARENA_ENTRY(Fog_Step);
ARENA_ENTRY(CloudController_Create);
ARENA_ENTRY(CloudController_Alarm0);
ARENA_ENTRY(Cloud_Create);
ARENA_ENTRY(Cloud_Step);

// Back wall.
ARENA_ENTRY(BackWall_Create);
ARENA_ENTRY(BackWall_RoomEnd);
ARENA_ENTRY(BackWall_Draw);

// Scrolling level.
ARENA_ENTRY(AmbushTrigger_Create);
ARENA_ENTRY(AmbushTrigger_Alarm0);
ARENA_ENTRY(AmbushTrigger_Step);
ARENA_ENTRY(EnemySpawn_Create);
ARENA_ENTRY(EnemySpawn_Alarm0);
ARENA_ENTRY(EnemySpawn_Step);
ARENA_ENTRY(Spawn_Create);
ARENA_ENTRY(Arcade_Create);
ARENA_ENTRY(Arcade_Alarm0);
ARENA_ENTRY(Arcade_Alarm1);
ARENA_ENTRY(Arcade_Step);
ARENA_ENTRY(Arcade_RoomStart);
ARENA_ENTRY(Arcade_DrawEnd);
// Creation codes take the same signature as events, but they set up the one placed instance they
// run on and not its whole object.
ARENA_ENTRY(Level_FirstTriggerCode);
ARENA_ENTRY(Level_FighterCode);
ARENA_ENTRY(Level_SecondTriggerCode);

}  // namespace arena
