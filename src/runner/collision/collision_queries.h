// Collision queries of the command layer: which live instances of a target
// meet a point, a rectangle, an ellipse, a segment or the caller placed
// somewhere; counting, nearest and furthest; destroying or changing the
// instances at a point. With the fast-collision option the rectangle,
// segment and place queries search the collision tree (objects with fewer
// instances than the tree is high are walked as lists); otherwise and for
// the other queries the target's list is walked and the first hit in list
// order wins. Results are instances or null.
#pragma once

#include <cstdint>

#include "runner/instances/instance_iterator.h"
#include "script/variables/builtin_variables.h"  // TARGET_ALL

struct CInstance;
class RTree;

enum class TargetSearch { Nothing, List, Tree };
// How a rectangle, segment or place query looks for a target.
TargetSearch Command_ClassifyTarget(int32_t target);

// True when the instance belongs to the target (-3, an object index with
// its descendants, or an instance id); liveness is not checked.
bool Target_Matches(const CInstance* instance, int32_t target);

CInstance* Command_CollisionPoint(CInstance* caller, float x, float y, int32_t target, bool precise, bool notme);
CInstance* Command_CollisionRectangle(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notme);
CInstance* Command_CollisionEllipse(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme);
CInstance* Command_CollisionLine(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notme);

CInstance* Command_InstancePosition(float x, float y, int32_t target);
bool Command_PositionMeeting(float x, float y, int32_t target);
// position_meeting: self and other resolved, the tree used when it is on.
bool Query_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t target);
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
int32_t Command_InstanceNumber(int32_t target);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(float x, float y, int32_t object_index, bool perform);

// The caller is moved to (x, y) for the test and put back.
CInstance* Command_InstancePlace(CInstance* caller, float x, float y, int32_t target);
bool Command_PlaceMeeting(CInstance* caller, int32_t target, float x, float y);
bool Command_PlaceEmpty(CInstance* caller, float x, float y);
bool Command_PlaceFree(CInstance* caller, float x, float y);
// Target -3: the empty test (all = 1) or the free test; else no meeting.
bool Command_PlaceFreeOrMeeting(CInstance* caller, float x, float y, int32_t target, int32_t all);
// True when no instance that the caller's empty test (all = 1) or free test
// counts has its box meeting the rectangle {left, top, right, bottom}: the
// caller's box may then lie anywhere in it and the place is free.
bool Command_PlaceClearWithin(CInstance* caller, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t all);

// Segment search of the tree: leaf entries whose boxes the segment crosses,
// handed to `visit` until it answers false; answers the number accepted.
using RTreeLineVisit = bool (*)(CInstance* found, void* context);
int RTree_SearchLine(const RTree& tree, int32_t x1, int32_t y1, int32_t x2, int32_t y2, RTreeLineVisit visit,
                     void* context);
