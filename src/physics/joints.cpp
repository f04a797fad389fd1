/*
 * Makes, finds and destroys joints, pairing each Box2D joint with a handle known by an id. The
 * world's Create methods turn pixels into metres, check every input, wake both bodies and fill a
 * definition; Made then creates the joint and answers its id, while a refusal answers -1 and
 * changes nothing. The handle is reachable two ways, from the id through a table shared by all
 * worlds and from the Box2D joint through its user data, and both must be undone together. Removal
 * of a joint therefore runs through DestroyJoint, which also takes away the gears that depend on
 * it.
 */
#include "physics/joints.h"

#include <cfloat>
#include <initializer_list>
#include <vector>

#include "core/memory/hash_map.h"
#include "physics/body.h"
#include "physics/input_checks.h"
#include "physics/world.h"

namespace {

// Stays null until the first joint is made, which is why lookups and the count test it rather than
// create it.
CHashMap<int32_t, CPhysicsJoint*>* g_joints = nullptr;
// The last id given out; it is raised before use, so the first joint gets 1 and 0 is never an id.
int32_t g_last_joint_id = 0;

CHashMap<int32_t, CPhysicsJoint*>& Joints()
{
    if (g_joints == nullptr) g_joints = new CHashMap<int32_t, CPhysicsJoint*>(512);
    return *g_joints;
}

// Null for a joint whose handle a reset has taken away. The const is cast off only because
// GetUserData is not a const method.
CPhysicsJoint* HandleOf(const b2Joint* joint)
{
    return reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

// Box2D gears couple just these two kinds, so only their removal needs a search for gears.
bool IsGearable(const b2Joint* joint)
{
    return joint->GetType() == e_revoluteJoint || joint->GetType() == e_prismaticJoint;
}

// The joint, its handle and, before it, every gear joint coupling it (Box2D
// would keep a gear's pointer to a destroyed joint).
void DestroyJoint(b2World* world, b2Joint* joint)
{
    if (IsGearable(joint)) {
        // Gears are gathered first and destroyed afterwards: destroying one during the walk would
        // free the node whose next pointer the loop reads.
        std::vector<b2Joint*> gears;
        for (b2Joint* j = world->GetJointList(); j != nullptr; j = j->GetNext()) {
            if (j->GetType() != e_gearJoint) continue;
            auto* gear = static_cast<b2GearJoint*>(j);
            if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) gears.push_back(j);
        }
        // Goes one level deep, as a gear is not itself gearable.
        for (b2Joint* gear : gears) DestroyJoint(world, gear);
    }
    // After a reset a living joint has no handle, and then only the Box2D joint is left to
    // destroy.
    if (CPhysicsJoint* handle = HandleOf(joint)) {
        // The table entry goes before the handle because the id is read from the handle.
        Joints().Remove(handle->id);
        delete handle;
    }
    // Last, because the handle is found through the joint's user data.
    world->DestroyJoint(joint);
}

// Box2D does not simulate sleeping bodies, so without this a new joint could have no effect until
// something else woke them. Both pointers are used untested: call it after CheckBodies.
void Wake(CPhysicsObject* a, CPhysicsObject* b)
{
    a->body->SetAwake(true);
    b->body->SetAwake(true);
}

// Both bodies live in this world and differ (Box2D stops on a joint of a
// body with itself; one across worlds would corrupt both).
bool CheckBodies(const CPhysicsWorld* world, const CPhysicsObject* a, const CPhysicsObject* b)
{
    // The null tests stand before the world comparison, which reads through both pointers. Later
    // checks in the Create methods rely on this having passed.
    if (a == nullptr || b == nullptr || a->body == nullptr || b->body == nullptr || a->world != world ||
        b->world != world) {
        Physics_Refuse("joint bodies belong to this world");
        return false;
    }
    if (a->body == b->body) {
        Physics_Refuse("joint bodies differ");
        return false;
    }
    return true;
}

bool CheckAnchors(std::initializer_list<float> values)
{
    // Finite first: the magnitude check is only meant for finite values, and stopping at the first
    // failure gives one report, not two.
    return Physics_CheckFinite(values, "joint anchors are finite") &&
           Physics_CheckMagnitude(values, kPhysicsMaxLength, "joint anchors");
}

bool CheckAxis(float x, float y)
{
    // An axis is a direction without a unit, so it is held to the ratio bound and not to the
    // length bound.
    return Physics_CheckFinite({x, y}, "joint axis is finite") && Physics_CheckMagnitude({x, y}, kPhysicsMaxRatio, "joint axis");
}

// Motor maxima are forces or torques; speeds metres or radians a second.
bool CheckMotor(float maximum, float speed)
{
    return Physics_CheckFinite({maximum, speed}, "joint motor is finite") &&
           Physics_CheckMagnitude({maximum}, kPhysicsMaxForce, "joint motor maximum") &&
           Physics_CheckMagnitude({speed}, kPhysicsMaxSpeed, "joint motor speed");
}

// Joints without a spring leave frequency and damping ratio at 0.
int32_t Made(CPhysicsWorld* world, const b2JointDef& def, int32_t type, float frequency = 0.0f, float ratio = 0.0f)
{
    return PhysicsJoint_Create(world, &def, type, frequency, ratio)->id;
}

}  // namespace

// Does no checking of its own, so the definition must already be valid. Box2D copies what it needs
// from it, which lets callers build it on the stack.
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef* def, int32_t type, float frequency,
                                   float damping_ratio)
{
    auto* handle = new CPhysicsJoint{world, world->world->CreateJoint(def), ++g_last_joint_id, type, frequency, damping_ratio};
    // The way back from Box2D's joint to the handle; DestroyJoint depends on it to find the table
    // entry.
    handle->joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(handle);
    Joints().Insert(handle->id, handle);
    // Runs once the handle is complete, since the joint, type, frequency and damping ratio are all
    // read from there.
    PhysicsJoint_ApplySpring(handle);
    return handle;
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id) { return g_joints != nullptr ? g_joints->Find(id) : nullptr; }

// False for an unknown id. The world passed in is not used.
bool PhysicsJoint_Delete(CPhysicsWorld*, int32_t id)
{
    CPhysicsJoint* handle = PhysicsJoint_Find(id);
    if (handle == nullptr) return false;
    // The joint's own world: an id may outlive the room it was made in
    // while its world is kept (a persistent room).
    DestroyJoint(handle->world->world.get(), handle->joint);
    return true;
}

CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint) { return joint != nullptr ? HandleOf(joint) : nullptr; }

// Takes the head of the list afresh each time, as destroying one joint may also remove gears from
// the same list and a saved next pointer would then dangle.
void PhysicsJoint_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body)
{
    while (b2JointEdge* edge = body->GetJointList()) DestroyJoint(world->world.get(), edge->joint);
}

void PhysicsJoint_DeleteWorldJoints(CPhysicsWorld* world) { world->DeleteAllJoints(); }

int32_t PhysicsJoint_Count() { return g_joints != nullptr ? g_joints->count : 0; }

void PhysicsJoint_Reset()
{
    if (g_joints != nullptr) {
        // Joints of a world still alive lose their handles.
        CHashMapIterator<int32_t, CPhysicsJoint*> it(g_joints);
        // Cleared while the handles still exist: the next call frees them, and a joint destroyed
        // later would otherwise follow a dead pointer.
        for (CPhysicsJoint* h = it.Next(); h != nullptr; h = it.Advance()) h->joint->GetUserData().pointer = 0;
        g_joints->Clear(HASHMAP_DELETE_VALUE);
    }
    // Numbering restarts only once the table is empty, so an id cannot name two joints at once.
    g_last_joint_id = 0;
}

void CPhysicsWorld::DeleteJoint(int32_t id) { PhysicsJoint_Delete(this, id); }

// Restarts from the head for the same reason as with a body's joints: gears may vanish along with
// the joint they couple.
void CPhysicsWorld::DeleteAllJoints()
{
    while (b2Joint* joint = world->GetJointList()) DestroyJoint(world.get(), joint);
}

// Initialize takes the distance between the anchors as the rest length, so the bodies are held as
// far apart as they are now.
int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx, float by,
                                           bool collide)
{
    // Scaled before checking, so a product too large for a float is caught as not finite. An
    // anchor at 100 pixels and scale 0.1 is tested as 10 metres.
    const b2Vec2 pa(ax * scale, ay * scale), pb(bx * scale, by * scale);
    if (!CheckBodies(this, a, b) || !CheckAnchors({pa.x, pa.y, pb.x, pb.y})) return -1;
    Wake(a, b);
    b2DistanceJointDef def;
    def.Initialize(a->body, b->body, pa, pb);
    def.collideConnected = collide;
    return Made(this, def, kJointDistance);
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx, float by,
                                       float max_length, bool collide)
{
    const b2Vec2 pa(ax * scale, ay * scale), pb(bx * scale, by * scale);
    const float length = max_length * scale;
    if (!CheckBodies(this, a, b) || !CheckAnchors({pa.x, pa.y, pb.x, pb.y}) ||
        !Physics_CheckFinite({length}, "joint length is finite") ||
        !Physics_CheckMagnitude({length}, kPhysicsMaxLength, "joint length"))
        return -1;
    Wake(a, b);
    // A rope is a distance joint that only holds its maximum.
    b2DistanceJointDef def;
    // Anchors are fixed to the bodies where they stand at this moment, which Initialize would
    // otherwise do.
    def.localAnchorA = a->body->GetLocalPoint(pa);
    def.localAnchorB = b->body->GetLocalPoint(pb);
    def.length = length;
    // With no least length and no stiffness the bodies may come as close as they like; the joint
    // pulls only once they are farther apart than the maximum. A rope of 50 pixels at scale 0.1
    // holds at 5 metres.
    def.minLength = 0.0f;
    def.maxLength = length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.bodyA = a->body;
    def.bodyB = b->body;
    def.collideConnected = collide;
    return Made(this, def, kJointRope);
}

// Angles, torque and motor speed pass unscaled, in Box2D's radians and units. They are checked
// even with the limit or motor off, since the joint stores them either way.
int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower, float upper,
                                           bool limit, float max_motor_torque, float motor_speed, bool motor, bool collide)
{
    const b2Vec2 p(x * scale, y * scale);
    if (!CheckBodies(this, a, b) || !CheckAnchors({p.x, p.y}) ||
        !Physics_CheckFinite({lower, upper}, "joint limits are finite") ||
        !Physics_CheckMagnitude({lower, upper}, kPhysicsMaxAngle, "joint limits") || !CheckMotor(max_motor_torque, motor_speed))
        return -1;
    Wake(a, b);
    b2RevoluteJointDef def;
    // Also takes the bodies' present angles as the joint's zero, so the limits count from the pose
    // at creation.
    def.Initialize(a->body, b->body, p);
    def.enableLimit = limit;
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableMotor = motor;
    def.maxMotorTorque = max_motor_torque;
    def.motorSpeed = motor_speed;
    def.collideConnected = collide;
    return Made(this, def, kJointRevolute);
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axis_x,
                                            float axis_y, float lower, float upper, bool limit, float max_motor_force,
                                            float motor_speed, bool motor, bool collide)
{
    const b2Vec2 p(x * scale, y * scale);
    // Limits here are distances along the axis, so unlike angles they are scaled: -20 to 40 pixels
    // at 0.1 become -2 to 4 metres.
    const float low = lower * scale, high = upper * scale;
    if (!CheckBodies(this, a, b) || !CheckAnchors({p.x, p.y}) || !CheckAxis(axis_x, axis_y) ||
        !Physics_CheckFinite({low, high}, "joint limits are finite") ||
        !Physics_CheckMagnitude({low, high}, kPhysicsMaxLength, "joint limits") || !CheckMotor(max_motor_force, motor_speed))
        return -1;
    // Box2D's prismatic joint stops the process on crossed limits.
    if (low > high) {
        Physics_Refuse("joint lower limit <= upper limit");
        return -1;
    }
    Wake(a, b);
    b2PrismaticJointDef def;
    def.Initialize(a->body, b->body, p, b2Vec2(axis_x, axis_y));
    def.lowerTranslation = low;
    def.upperTranslation = high;
    def.enableLimit = limit;
    def.maxMotorForce = max_motor_force;
    def.motorSpeed = motor_speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Made(this, def, kJointPrismatic);
}

// Mixes two units: ground anchors are room pixels and get scaled, while local anchors are taken as
// metres in each body's own frame.
int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float ground_ax, float ground_ay,
                                         float ground_bx, float ground_by, float local_ax, float local_ay, float local_bx,
                                         float local_by, float ratio, bool collide)
{
    const b2Vec2 ga(ground_ax * scale, ground_ay * scale), gb(ground_bx * scale, ground_by * scale);
    if (!CheckBodies(this, a, b) || !CheckAnchors({ga.x, ga.y, gb.x, gb.y, local_ax, local_ay, local_bx, local_by}) ||
        !Physics_CheckFinite({ratio}, "joint ratio is finite"))
        return -1;
    // Box2D stops the process on a ratio not above its epsilon.
    if (!(ratio > b2_epsilon)) {
        Physics_Refuse("pulley ratio > 0");
        return -1;
    }
    if (!Physics_CheckMagnitude({ratio}, kPhysicsMaxRatio, "pulley ratio")) return -1;
    Wake(a, b);
    b2PulleyJointDef def;
    // Initialize expects world points, so the local anchors are carried there through each body's
    // current pose.
    def.Initialize(a->body, b->body, ga, gb, a->body->GetWorldPoint(b2Vec2(local_ax, local_ay)),
                   b->body->GetWorldPoint(b2Vec2(local_bx, local_by)), ratio);
    def.collideConnected = collide;
    return Made(this, def, kJointPulley);
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axis_x, float axis_y,
                                        bool motor, float max_motor_torque, float motor_speed, float frequency,
                                        float damping_ratio, bool collide)
{
    const b2Vec2 p(x * scale, y * scale);
    // The order matters: the spring check reads both bodies, so CheckBodies has to have passed
    // before it.
    if (!CheckBodies(this, a, b) || !CheckAnchors({p.x, p.y}) || !CheckAxis(axis_x, axis_y) ||
        !CheckMotor(max_motor_torque, motor_speed) ||
        !PhysicsJoint_CheckSpring(kJointWheel, a->body, b->body, frequency, damping_ratio))
        return -1;
    Wake(a, b);
    b2WheelJointDef def;
    def.Initialize(a->body, b->body, p, b2Vec2(axis_x, axis_y));
    def.enableMotor = motor;
    def.maxMotorTorque = max_motor_torque;
    def.motorSpeed = motor_speed;
    def.collideConnected = collide;
    // The definition holds no spring values; frequency and damping ratio travel in the handle and
    // are set right after creation.
    return Made(this, def, kJointWheel, frequency, damping_ratio);
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float reference_degrees,
                                       float frequency, float damping_ratio, bool collide)
{
    const b2Vec2 p(x * scale, y * scale);
    // Turns degrees into radians with the sign flipped: 90 becomes about -1.571.
    const float reference = -reference_degrees * kPhysicsPi / 180.0f;
    if (!CheckBodies(this, a, b) || !CheckAnchors({p.x, p.y}) || !Physics_CheckFinite({reference}, "joint angle is finite") ||
        !Physics_CheckMagnitude({reference}, kPhysicsMaxAngle, "joint angle") ||
        !PhysicsJoint_CheckSpring(kJointWeld, a->body, b->body, frequency, damping_ratio))
        return -1;
    Wake(a, b);
    b2WeldJointDef def;
    def.Initialize(a->body, b->body, p);
    // Must follow Initialize, which writes the bodies' present angle difference into this field.
    def.referenceAngle = reference;
    def.collideConnected = collide;
    return Made(this, def, kJointWeld, frequency, damping_ratio);
}

// Force and torque are upper limits for the friction and are not scaled; only the anchor is.
int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float max_force,
                                           float max_torque, bool collide)
{
    const b2Vec2 p(x * scale, y * scale);
    if (!CheckBodies(this, a, b) || !CheckAnchors({p.x, p.y}) ||
        !Physics_CheckFinite({max_force, max_torque}, "joint friction is finite") ||
        !Physics_CheckMagnitude({max_force, max_torque}, kPhysicsMaxForce, "joint friction"))
        return -1;
    Wake(a, b);
    b2FrictionJointDef def;
    def.Initialize(a->body, b->body, p);
    def.maxForce = max_force;
    def.maxTorque = max_torque;
    def.collideConnected = collide;
    return Made(this, def, kJointFriction);
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1, CPhysicsJoint* joint2,
                                       float ratio)
{
    // Both handles are read at once, so neither may be null.
    auto gearable = [](const CPhysicsJoint* j) { return j->type == kJointRevolute || j->type == kJointPrismatic; };
    // Other kinds answer -1 without a report, unlike the refusals below.
    if (!gearable(joint1) || !gearable(joint2)) return -1;
    if (!CheckBodies(this, a, b)) return -1;
    if (joint1->world != this || joint2->world != this) {
        Physics_Refuse("gear joints belong to this world");
        return -1;
    }
    // Box2D gears each joint's second body and stops the process when it
    // does not move.
    if (joint1->joint->GetBodyB()->GetType() != b2_dynamicBody || joint2->joint->GetBodyB()->GetType() != b2_dynamicBody) {
        Physics_Refuse("gear joints' second bodies are dynamic");
        return -1;
    }
    if (!Physics_CheckFinite({ratio}, "joint ratio is finite") || !Physics_CheckMagnitude({ratio}, kPhysicsMaxRatio, "gear ratio"))
        return -1;
    Wake(a, b);
    b2GearJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    // Box2D keeps these pointers for the gear's life, so neither joint may go before the gear;
    // DestroyJoint sees to that order.
    def.joint1 = joint1->joint;
    def.joint2 = joint2->joint;
    // Box2D keeps the first joint's position plus ratio times the second's constant: at ratio 2,
    // moving the second by 1 drives the first by -2.
    def.ratio = ratio;
    def.collideConnected = false;
    return Made(this, def, kJointGear);
}
