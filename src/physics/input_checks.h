// Every value is checked before it reaches Box2D, whose failed internal
// checks end the process: a refused value is reported as a non-fatal
// runtime error (the check's text and a blank) and the caller does nothing.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <initializer_list>

// False (after the report naming the check) when any value is not finite.
bool Physics_CheckFinite(std::initializer_list<float> values, const char* check);
// The report itself.
void Physics_Refuse(const char* check);
// Points Box2D's polygon set-up keeps (welded, convex hull) number at least
// 3 and enclose an area; else reported.
bool Physics_CheckPolygon(const b2Vec2* points, int32_t count);
// Each segment longer than Box2D's linear slop; else reported.
bool Physics_CheckSegments(const b2Vec2* points, int32_t count, bool loop);
