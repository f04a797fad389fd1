// Every value is checked before it reaches Box2D, whose failed internal
// checks end the process, against what Box2D's floats hold (bounds.h): a
// refused value is reported as a non-fatal runtime error (the check's text
// and a blank) and the caller does nothing.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "physics/bounds.h"

// False (after the report naming the check) when any value is not finite.
bool Physics_CheckFinite(std::initializer_list<float> values, const char* check);
// False (after the report "|what| <= bound") when any value's magnitude
// passes the bound; finite values only.
bool Physics_CheckMagnitude(std::initializer_list<float> values, double bound, const char* what);
// False after reporting a fault text; true for an empty one.
bool Physics_CheckFault(const std::string& fault);
// The report itself.
void Physics_Refuse(const char* check);
// Points Box2D's polygon set-up keeps (welded, convex hull) number at least
// 3 and enclose an area, within the length bound; else reported. The fault
// alone, without the report: empty when they hold.
bool Physics_CheckPolygon(const b2Vec2* points, int32_t count);
std::string Physics_PolygonFault(const b2Vec2* points, int32_t count);
// Each segment longer than Box2D's linear slop; else reported.
bool Physics_CheckSegments(const b2Vec2* points, int32_t count, bool loop);

// A change of a dynamic body's fixtures, checked before Box2D sums their
// mass: a fixture added (Box2D lists it first), one whose density changes,
// one removed. Box2D's check that the inertia about the centre of mass is
// positive ends the process, so the sum is made here in double first.
struct BodyMassChange {
    const b2Shape* added = nullptr;
    float added_density = 0.0f;
    const b2Fixture* changed = nullptr;
    float density = 0.0f;
    const b2Fixture* removed = nullptr;
};
// False after the report when the body's mass or its inertia about the
// centre of mass (fixed rotation or not: clearing it sums again) passes its
// bounds, or that inertia is lost in the rounding of Box2D's float sum.
// A null body is a new one. The fault alone: empty when it holds.
bool Physics_CheckBodyMass(const b2Body* body, const BodyMassChange& change);
std::string Physics_BodyMassFault(const b2Body* body, const BodyMassChange& change);
// The same for mass data set directly, as Box2D takes it (a mass not above
// 0 is 1; an inertia not above 0, or a body of fixed rotation, turns not).
bool Physics_CheckMassData(float mass, b2Vec2 centre, float inertia, bool fixed_rotation);
