// Moving an instance against the others: snapping, wrapping, moving towards
// a point, into contact, out of overlap, bouncing, random placement; and the
// instance's distance to a point or to other instances. Directions are
// degrees counter-clockwise with y growing downwards. The all flag picks
// the empty test (every instance blocks) when 1, else the free test (only
// solid instances block).
#pragma once

#include <cstdint>

struct CInstance;

void Command_Snap(CInstance* instance, float hsnap, float vsnap);
// action_wrap: by the sprite's scaled size and the sign of the speed.
void Command_Wrap(CInstance* instance, bool horizontal, bool vertical);
void Command_MoveTowards(CInstance* instance, float x, float y, float speed);
// A maximum of 0 or less means 1000 unit steps.
void Command_MoveContact(CInstance* instance, float direction, float maximum, int32_t all);
// Answers whether the place is free at the end.
bool Command_MoveOutside(CInstance* instance, float direction, float maximum, int32_t all);
void Command_MoveBounce(CInstance* instance, bool advanced, int32_t all);

// move_contact with one argument: contact when free of solids, else outside.
void Motion_MoveContactOrOutside(CInstance* instance, float direction);
// Up to 100 random free places inside the room; an empty range keeps the
// position.
void Motion_MoveRandom(CInstance* instance, int32_t hsnap, int32_t vsnap);
bool Motion_PlaceSnapped(const CInstance* instance, double hsnap, double vsnap);
// move_wrap: by the room size and a margin.
void Motion_MoveWrap(CInstance* instance, bool horizontal, bool vertical, float margin);
double Motion_DistanceToPoint(CInstance* instance, double x, double y);
// 1000000 when the target has no other live instance.
double Motion_DistanceToObject(CInstance* self, CInstance* other, int32_t target);
