// The joint family of the physics_* built-ins, registered by the physics
// built-in table.
#pragma once

#include "core/values/builtin_function.h"

// Entry points with one shared signature, so a table can hold them alike. The creators write the
// new joint's id to the result, or -1 when an instance, body, world or coupled joint is missing;
// reading a value writes that value, or 0 for an unknown id. Enabling the motor, setting a value
// and deleting leave the result untouched. The argument count is not looked at, so args must hold
// as many values as the function reads.
void F_PhysicsJointDistanceCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointRopeCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointRevoluteCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointPrismaticCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointPulleyCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointWheelCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointGearCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointWeldCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointFrictionCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointEnableMotor(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointGetValue(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointSetValue(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
