// Blood: the spray scripts (blood_scripts.cpp), the blood kept on a body
// (body_blood.cpp), the droplet and the floor's stain surface
// (droplet.cpp), and the effect pieces (pieces.cpp).
#pragma once

#include "core/values/rvalue.h"

struct CInstance;

#define BLOOD_ENTRY(name) RValue* name(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)

BLOOD_ENTRY(Blood_Line);     // scr_bloodline
BLOOD_ENTRY(Blood_Arc);      // scr_bloodarc
BLOOD_ENTRY(Blood_ArcWide);  // script36
BLOOD_ENTRY(Blood_Burst);    // scr_blood
BLOOD_ENTRY(Blood_OnBody);   // scr_bloodsurface
BLOOD_ENTRY(Blood_OnPiece);  // scr_bloodsurfacelite

BLOOD_ENTRY(Droplet_Create);
BLOOD_ENTRY(Droplet_Alarm0);
BLOOD_ENTRY(Droplet_Step);
BLOOD_ENTRY(Droplet_MeetsGrass);
BLOOD_ENTRY(Droplet_AnimationEnd);
BLOOD_ENTRY(Droplet_Draw);
BLOOD_ENTRY(StainSurface_Create);
BLOOD_ENTRY(StainSurface_RoomEnd);
BLOOD_ENTRY(StainSurface_Draw);

BLOOD_ENTRY(Anim_AnimationEnd);
BLOOD_ENTRY(Shine_Create);
BLOOD_ENTRY(Shine_AnimationEnd);
BLOOD_ENTRY(Shine_DrawEnd);
BLOOD_ENTRY(Piece_Create);
BLOOD_ENTRY(Piece_Step);
BLOOD_ENTRY(Piece_AnimationEnd);
BLOOD_ENTRY(Piece_Draw);
BLOOD_ENTRY(Thrown_Create);
BLOOD_ENTRY(Thrown_Step);

#undef BLOOD_ENTRY

// Frees the body-blood surfaces (`bloodsurf`, `stencil`, `stainsurf`) of an
// instance that still exist and marks them absent (-4). Severed pieces and
// fighters hold three surfaces each and no event of theirs frees them: the
// match flow calls this at room end and when it destroys them.
void Game_FreeBloodSurfaces(CInstance* self);
