// The joint built-ins: find the two instances and their bodies, read the
// arguments, call the world's creator or the joint's value routines.
#include "physics/joints_builtins.h"

#include <cstdio>
#include <string>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "physics/body.h"
#include "physics/joints.h"
#include "physics/world.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"

namespace {

// Turns script calls into calls on the world's joint creators and on existing joint handles. Apart
// from the gear, a creator passes through CreateJoint, which sets the result to -1, finds both
// bodies and the current world, and then runs a lambda that reads the arguments from index 2 on.
// The gear takes the same steps itself because it must also look up two joints. The motor and
// value calls find a handle by id and work on it, while deletion goes through the current world. A
// failed lookup is reported and ends the call.
constexpr const char* kNoJointWorld = "The current room does not have a physics world representation";
constexpr const char* kNoJoint = "A joint does not exist";

void ReportJoint(const char* text) { Error_ReportRuntime(text, false); }

// -1 self, -2 other, an object index (its first instance) or an instance id.
CInstance* FindInstance(int32_t which, CInstance* self, CInstance* other)
{
    if (which == -1) return self;
    if (which == -2) return other;
    // Below the limit the number is an object index, from the limit up an instance id. Negative
    // numbers other than -1 and -2 also land here and give null without asking Object_Get.
    if (which < OBJECT_INDEX_LIMIT) {
        const CObject* o = which >= 0 ? Object_Get(which) : nullptr;
        return o != nullptr && o->instances.head != nullptr ? o->instances.head->item : nullptr;
    }
    return Instance_Find(which);
}

// Folds two cases into null, an instance with no physics object and a physics object with no Box2D
// body, so callers test one pointer. The instance itself must not be null.
CPhysicsObject* BodyOf(const CInstance* i)
{
    CPhysicsObject* o = i->physics_object;
    return o != nullptr && o->body != nullptr ? o : nullptr;
}

// The two instances of arguments 0 and 1 and their bodies; false after the
// report.
bool FindBodies(const char* name, CInstance* self, CInstance* other, RValue* args, CPhysicsObject** a, CPhysicsObject** b)
{
    CInstance* found[2] = {};
    // Both instances must be found before either body is looked at, since BodyOf dereferences
    // them. The first one missing ends the call, so there is one report even when both are absent.
    for (int k = 0; k < 2; ++k) {
        const int32_t which = KXGetInt32(args, k);
        found[k] = FindInstance(which, self, other);
        if (found[k] == nullptr) {
            char text[256];
            std::snprintf(text, sizeof text, "Unable to find instance: %d", which);
            ReportJoint(text);
            return false;
        }
    }
    *a = BodyOf(found[0]);
    *b = BodyOf(found[1]);
    if (*a == nullptr || *b == nullptr) {
        // Without a world in the room the missing world is reported as the cause; the built-in's
        // name goes into the text only when a world exists.
        if (Physics_CurrentWorld() != nullptr)
            ReportJoint((std::string(name) + ": An instance does not have an associated physics representation").c_str());
        else
            ReportJoint(kNoJointWorld);
        return false;
    }
    return true;
}

// The caller must still test the answer: null comes back after the report, and the built-ins then
// leave their preset result in place.
CPhysicsWorld* JointWorldOrReport()
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) ReportJoint(kNoJointWorld);
    return w;
}

// The shared front part of the creators; the creator gets the world, both
// bodies and the arguments, and answers the joint id.
template <typename Create>
void CreateJoint(const char* name, RValue* result, CInstance* self, CInstance* other, RValue* args, Create create)
{
    *result = RValue_MakeReal(-1.0);
    CPhysicsObject *a = nullptr, *b = nullptr;
    if (!FindBodies(name, self, other, args, &a, &b)) return;
    // The creator runs only with two bodies and a world at hand. On an earlier exit the result
    // keeps the -1 set above, which cannot be mistaken for a joint id because ids start at 1.
    if (CPhysicsWorld* w = JointWorldOrReport()) *result = RValue_MakeReal(create(w, a, b));
}

float Float(RValue* args, int k) { return KXGetFloat(args, k); }
bool Flag(RValue* args, int k) { return KXGetBool(args, k); }

// Argument 0 is the joint id in each built-in that calls this. Null means the report has been made
// and the caller has nothing left to do.
CPhysicsJoint* JointOrReport(RValue* args)
{
    CPhysicsJoint* j = PhysicsJoint_Find(KXGetInt32(args, 0));
    if (j == nullptr) ReportJoint(kNoJoint);
    return j;
}

}  // namespace

void F_PhysicsJointDistanceCreate(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    // The lambda may capture by reference because CreateJoint runs it before returning. Arguments
    // 0 and 1 were used up by FindBodies, so the joint's own values start at 2.
    CreateJoint("physics_joint_distance_create", result, self, other, args, [&](CPhysicsWorld* w, auto* a, auto* b) {
        return w->CreateDistanceJoint(a, b, Float(args, 2), Float(args, 3), Float(args, 4), Float(args, 5), Flag(args, 6));
    });
}

void F_PhysicsJointRopeCreate(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint("physics_rope_distance_create", result, self, other, args, [&](CPhysicsWorld* w, auto* a, auto* b) {
        return w->CreateRopeJoint(a, b, Float(args, 2), Float(args, 3), Float(args, 4), Float(args, 5), Float(args, 6),
                                  Flag(args, 7));
    });
}

void F_PhysicsJointRevoluteCreate(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint("physics_joint_revolute_create", result, self, other, args, [&](CPhysicsWorld* w, auto* a, auto* b) {
        const float x = Float(args, 2), y = Float(args, 3);
        // Scripts give the limits in degrees and the creator gets radians: 90 becomes 90 * pi /
        // 180, about 1.571.
        const float lower = Float(args, 4) * kPhysicsPi / 180.0f, upper = Float(args, 5) * kPhysicsPi / 180.0f;
        const bool limit = Flag(args, 6);
        const float torque = Float(args, 7), speed = Float(args, 8);
        const bool motor = Flag(args, 9), collide = Flag(args, 10);
        return w->CreateRevoluteJoint(a, b, x, y, lower, upper, limit, torque, speed, motor, collide);
    });
}

void F_PhysicsJointPrismaticCreate(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint("physics_joint_prismatic_create", result, self, other, args, [&](CPhysicsWorld* w, auto* a, auto* b) {
        const float x = Float(args, 2), y = Float(args, 3), ax = Float(args, 4), ay = Float(args, 5);
        // These limits are distances along the axis, not angles, so they get no conversion from
        // degrees as the revolute limits do.
        const float lower = Float(args, 6), upper = Float(args, 7);
        const bool limit = Flag(args, 8);
        const float force = Float(args, 9), speed = Float(args, 10);
        const bool motor = Flag(args, 11), collide = Flag(args, 12);
        return w->CreatePrismaticJoint(a, b, x, y, ax, ay, lower, upper, limit, force, speed, motor, collide);
    });
}

void F_PhysicsJointPulleyCreate(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint("physics_joint_pulley_create", result, self, other, args, [&](CPhysicsWorld* w, auto* a, auto* b) {
        float v[9];
        // Arguments 2 to 10 fill v[0] to v[8] in order, which leaves argument 11 for the last
        // flag.
        for (int k = 0; k < 9; ++k) v[k] = Float(args, 2 + k);
        return w->CreatePulleyJoint(a, b, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], Flag(args, 11));
    });
}

void F_PhysicsJointWheelCreate(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint("physics_joint_wheel_create", result, self, other, args, [&](CPhysicsWorld* w, auto* a, auto* b) {
        const float x = Float(args, 2), y = Float(args, 3), ax = Float(args, 4), ay = Float(args, 5);
        // The motor flag comes before torque and speed here, while the revolute and prismatic
        // built-ins read it after them.
        const bool motor = Flag(args, 6);
        const float torque = Float(args, 7), speed = Float(args, 8), frequency = Float(args, 9), ratio = Float(args, 10);
        return w->CreateWheelJoint(a, b, x, y, ax, ay, motor, torque, speed, frequency, ratio, Flag(args, 11));
    });
}

void F_PhysicsJointWeldCreate(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint("physics_joint_weld_create", result, self, other, args, [&](CPhysicsWorld* w, auto* a, auto* b) {
        // The angle is handed on as the script gave it; any conversion is left to the creator.
        const float x = Float(args, 2), y = Float(args, 3), angle = Float(args, 4);
        const float frequency = Float(args, 5), ratio = Float(args, 6);
        return w->CreateWeldJoint(a, b, x, y, angle, frequency, ratio, Flag(args, 7));
    });
}

void F_PhysicsJointFrictionCreate(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint("physics_joint_friction_create", result, self, other, args, [&](CPhysicsWorld* w, auto* a, auto* b) {
        const float x = Float(args, 2), y = Float(args, 3), force = Float(args, 4), torque = Float(args, 5);
        return w->CreateFrictionJoint(a, b, x, y, force, torque, Flag(args, 6));
    });
}

void F_PhysicsJointGearCreate(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    *result = RValue_MakeReal(-1.0);
    CPhysicsObject *a = nullptr, *b = nullptr;
    if (!FindBodies("physics_joint_gear_create", self, other, args, &a, &b)) return;
    // The gear couples two existing joints, named by id in arguments 2 and 3, yet the two
    // instances in arguments 0 and 1 must still have bodies. One unknown id or two give the same
    // single report and the result stays -1.
    CPhysicsJoint* joint1 = PhysicsJoint_Find(KXGetInt32(args, 2));
    CPhysicsJoint* joint2 = PhysicsJoint_Find(KXGetInt32(args, 3));
    if (joint1 == nullptr || joint2 == nullptr) {
        ReportJoint(kNoJoint);
        return;
    }
    if (CPhysicsWorld* w = JointWorldOrReport()) *result = RValue_MakeReal(w->CreateGearJoint(a, b, joint1, joint2, Float(args, 4)));
}

void F_PhysicsJointEnableMotor(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsJoint* j = JointOrReport(args)) j->EnableMotor(Flag(args, 1));
}

void F_PhysicsJointGetValue(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    *result = RValue_MakeReal(0.0);
    // An unknown id answers 0, as does a kind the joint type lacks; the report is what tells the
    // two apart.
    if (CPhysicsJoint* j = JointOrReport(args)) *result = RValue_MakeReal(j->GetValue(KXGetInt32(args, 1)));
}

void F_PhysicsJointSetValue(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsJoint* j = JointOrReport(args)) j->SetValue(KXGetInt32(args, 1), Float(args, 2));
}

void F_PhysicsJointDelete(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // Deletion asks for the current world before it reads the id, so in a room without one the
    // call reports that and deletes nothing.
    if (CPhysicsWorld* w = JointWorldOrReport()) w->DeleteJoint(KXGetInt32(args, 0));
}
