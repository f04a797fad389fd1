// The decisions the stages of a stroke meeting a fighter hand on within one
// run of the event, and the chop stage (stroke_chop.cpp).
#pragma once

struct CInstance;

struct StrokeHit {
    bool deadhit = false;     // the victim was a dead opponent as the event began
    bool unguarded = false;   // no guard met the stroke: the hit may land
    bool victimdead = false;  // the victim is dead after the stages: the stroke closes
};

// A blow on a corpse: jolt, sound, a splat, and what its death type and the
// stroke's stance cut off, with the pieces thrown.
void Stroke_ChopStage(CInstance* stroke, CInstance* corpse, StrokeHit* hit);
