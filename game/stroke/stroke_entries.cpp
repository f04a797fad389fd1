// The code entries this area writes.
#include "game/entry_binding.h"
#include "game/stroke/stroke.h"

namespace {
// Ties code entries 164 to 169 to the stroke's handlers; 167 and 168 also pick the collision
// handlers' frame names.
const EntryBinding kStrokeRows[] = {
    {164, &Stroke_Create},
    {165, &Stroke_Alarm0},
    {166, &Stroke_Step},
    {167, &Stroke_MeetsFighter},
    {168, &Stroke_MeetsStroke},
    {169, &Stroke_AnimationEnd},
};
}  // namespace

EntryList Game_StrokeEntries() { return MakeEntryList(kStrokeRows); }
