// Joints between two bodies of one world. Each gets a handle in one
// program-wide map keyed by an id that counts up from 1 and is never
// reused; scripts read and change a joint's values, drive its motor and
// delete it through the id. Deleting a revolute or prismatic joint first
// deletes the gear joints that couple it, so no gear outlives its joints.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

struct CPhysicsWorld;

// The joint types scripts see: Box2D's numbers, with the rope apart (Box2D
// builds it as a distance joint).
enum PhysicsJointType : int32_t {
    kJointRevolute = 1,
    kJointPrismatic = 2,
    kJointDistance = 3,
    kJointPulley = 4,
    kJointGear = 6,
    kJointWheel = 7,
    kJointWeld = 8,
    kJointFriction = 9,
    kJointRope = 10,
};

// The value kinds of physics_joint_get_value and physics_joint_set_value.
enum PhysicsJointValue : int32_t {
    kJointAnchor1X = 0,
    kJointAnchor1Y = 1,
    kJointAnchor2X = 2,
    kJointAnchor2Y = 3,
    kJointReactionForceX = 4,
    kJointReactionForceY = 5,
    kJointReactionTorque = 6,
    kJointMotorSpeed = 7,
    kJointAngle = 8,
    kJointMotorTorque = 9,
    kJointMaxMotorTorque = 10,
    kJointTranslation = 11,
    kJointSpeed = 12,
    kJointMotorForce = 13,
    kJointMaxMotorForce = 14,
    kJointLength1 = 15,
    kJointLength2 = 16,
    kJointDampingRatio = 17,
    kJointFrequency = 18,
    kJointLowerAngleLimit = 19,
    kJointUpperAngleLimit = 20,
    kJointLimitEnabled = 21,
    kJointRopeMaxLength = 22,
    kJointMaxTorque = 23,
    kJointMaxForce = 24,
};

struct CPhysicsJoint {
    CPhysicsWorld* world;
    b2Joint* joint;  // owned by the world's Box2D world
    int32_t id;
    int32_t type;  // a PhysicsJointType
    // Springs (distance, wheel, weld) as scripts give them; Box2D gets the
    // stiffness and damping made from them.
    float frequency = 0.0f;
    float damping_ratio = 0.0f;

    // Lengths in pixels of the current room's world; inputs checked, a
    // refused write reported and nothing changed.
    float GetValue(int32_t kind) const;
    void SetValue(int32_t kind, float value);
    void EnableMotor(bool flag);
};

// Makes the Box2D joint in the world, gives it the next id, enters it in the map.
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef* def, int32_t type, float frequency = 0.0f,
                                   float damping_ratio = 0.0f);
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
// False for an unknown id; else the joint goes (in the world it lives in).
bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id);
CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint);
// Every joint attached to the body, before the body goes.
void PhysicsJoint_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body);
// Every joint of the world, before the world goes.
void PhysicsJoint_DeleteWorldJoints(CPhysicsWorld* world);
int32_t PhysicsJoint_Count();  // [for tests]
// Frees every handle and restarts the ids (game end, tests).
void PhysicsJoint_Reset();

// A spring's frequency and damping ratio within their bounds, and the
// stiffness and damping they make of the joint type's bodies; false after
// the report.
bool PhysicsJoint_CheckSpring(int32_t type, const b2Body* a, const b2Body* b, float frequency, float damping_ratio);
// Box2D's stiffness and damping for a spring of the joint's type.
void PhysicsJoint_ApplySpring(CPhysicsJoint* handle);
