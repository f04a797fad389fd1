// The code entries this area writes.
#include "game/effects/blood.h"
#include "game/entry_binding.h"
#include "game/script_ids.h"

namespace {
// Binds this area's functions to their code ids, which the code table's builder reads to replace
// its default entries. An id outside the table, bound twice or paired with a null function aborts
// the program. Event numbers must match the frame name constants beside each function.
const EntryBinding kEffectRows[] = {
    {script_id::scr_blood, &Blood_Burst},
    {script_id::scr_bloodarc, &Blood_Arc},
    {script_id::scr_bloodline, &Blood_Line},
    {script_id::scr_bloodsurface, &Blood_OnBody},
    {script_id::scr_bloodsurfacelite, &Blood_OnPiece},
    {script_id::script36, &Blood_ArcWide},
    {51, &Anim_AnimationEnd},
    {52, &Piece_Create},
    {53, &Piece_Step},
    {54, &Piece_AnimationEnd},
    {55, &Piece_Draw},
    {65, &Droplet_Create},
    {66, &Droplet_Alarm0},
    {67, &Droplet_Step},
    {68, &Droplet_MeetsGrass},
    {69, &Droplet_AnimationEnd},
    {70, &Droplet_Draw},
    {74, &StainSurface_Create},
    {75, &StainSurface_RoomEnd},
    {76, &StainSurface_Draw},
    {136, &Thrown_Create},
    {137, &Thrown_Step},
    {161, &Shine_Create},
    {162, &Shine_AnimationEnd},
    {163, &Shine_DrawEnd},
};
}  // namespace

// The count comes from the array itself.
EntryList Game_EffectsEntries() { return MakeEntryList(kEffectRows); }
