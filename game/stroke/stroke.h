// The sword stroke (obj_slash): its own life (stroke_object.cpp) and what it
// does on meeting another stroke or a fighter (stroke_clash.cpp,
// stroke_hit.cpp).
#pragma once

#include "core/values/rvalue.h"

struct CInstance;

RValue* Stroke_Create(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Stroke_Alarm0(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Stroke_Step(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Stroke_AnimationEnd(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Stroke_MeetsFighter(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Stroke_MeetsStroke(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);

// A bloody blade's blood shed by the stroke's stance (a line ahead for "mid"
// and "low", a fan of 24 droplets over the top for "high"), with its sound;
// `blood` is 0 afterwards. `frame`, when given, takes the steps' lines.
class FrameGuard;
void Stroke_ShedBlood(CInstance* stroke, CInstance* other, FrameGuard* frame = nullptr);
