// A joint's values by kind: each kind answers 0, and ignores a write, for
// the joint types it does not name.
#include <cfloat>
#include <cmath>

#include "physics/input_checks.h"
#include "physics/joints.h"
#include "physics/world.h"

namespace {

// Lengths read in the current room's world's pixels; a joint of a kept
// world read from a room without one uses its own world's scale.
float JointScale(const CPhysicsJoint& h)
{
    // The scale is Box2D units per pixel, so callers divide by it: at a scale of 0.1 a Box2D
    // length of 5 reads as 50 pixels.
    const CPhysicsWorld* current = Physics_CurrentWorld();
    return (current != nullptr ? current : h.world)->scale;
}

// Reaction and motor values are taken with 1 / update speed as Box2D's
// inverse step.
float InverseStep(const CPhysicsJoint& h)
{
    // An update speed of 0 or less gives 0, which avoids the division and makes the reaction and
    // motor readings come out as 0.
    return h.world->update_speed > 0 ? 1.0f / float(h.world->update_speed) : 0.0f;
}

float Degrees(float radians) { return radians * 180.0f / kPhysicsPi; }
float Radians(float degrees) { return degrees * kPhysicsPi / 180.0f; }

// Box2D leaves sleeping bodies out of its step, so a motor can move them only once they are awake.
// This wakes both even when the new setting equals the old one.
void WakeBodies(b2Joint* j)
{
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
}

// The bound of each written kind, in Box2D's units (limits are written in
// degrees and checked as radians); a spring's with its bodies, as it is set.
bool CheckBound(int32_t kind, float value)
{
    // Kinds without a case pass: the limit switch has no range, and the two spring kinds are
    // checked by PhysicsJoint_CheckSpring once SetValue has both spring values. The sign of the
    // friction maximums is tested later, in SetValue.
    switch (kind) {
    case kJointMotorSpeed: return Physics_CheckMagnitude({value}, kPhysicsMaxSpeed, "joint motor speed");
    case kJointMaxMotorTorque:
    case kJointMaxMotorForce: return Physics_CheckMagnitude({value}, kPhysicsMaxForce, "joint motor maximum");
    case kJointLength1:
    case kJointRopeMaxLength: return Physics_CheckMagnitude({value}, kPhysicsMaxLength, "joint length");
    case kJointLowerAngleLimit:
    case kJointUpperAngleLimit: return Physics_CheckMagnitude({Radians(value)}, kPhysicsMaxAngle, "joint limits");
    case kJointMaxTorque:
    case kJointMaxForce: return Physics_CheckMagnitude({value}, kPhysicsMaxForce, "joint friction");
    default: return true;
    }
}

// EnableMotor and the motor speed write have one branch for each of these types; a type added here
// needs a branch in both, or the call would wake the bodies and change nothing.
bool HasMotor(int32_t type) { return type == kJointRevolute || type == kJointPrismatic || type == kJointWheel; }
// A rope is a distance joint to Box2D but has its own type here, so it does not count as a spring.
bool HasSpring(int32_t type) { return type == kJointDistance || type == kJointWheel || type == kJointWeld; }

// Whether the kind writes anything on this joint type.
bool Writes(int32_t kind, int32_t type)
{
    // SetValue casts the joint by kind on the strength of this table, so a wrong yes would treat a
    // joint as another class. Kinds that can only be read, such as anchors and reactions, fall to
    // the default. A pulley's first length is readable but not writable.
    switch (kind) {
    case kJointMotorSpeed: return HasMotor(type);
    case kJointMaxMotorTorque: return type == kJointRevolute || type == kJointWheel;
    case kJointMaxMotorForce: return type == kJointPrismatic;
    case kJointLength1: return type == kJointDistance;
    case kJointDampingRatio:
    case kJointFrequency: return HasSpring(type);
    case kJointLowerAngleLimit:
    case kJointUpperAngleLimit:
    case kJointLimitEnabled: return type == kJointRevolute;
    case kJointRopeMaxLength: return type == kJointRope;
    case kJointMaxTorque:
    case kJointMaxForce: return type == kJointFriction;
    default: return false;
    }
}

// Box2D's stiffness and damping of a spring, as its helpers make them but in
// double: they multiply the two bodies' masses (a weld's inertias) in single
// precision, which passes a float for large bodies and left the weld at NaN.
void SpringValues(int32_t type, const b2Body* a, const b2Body* b, double frequency, double damping_ratio,
                  double* stiffness, double* damping)
{
    // A weld's spring works against rotation, so it takes the bodies' inertias where the others
    // take masses.
    const bool turning = type == kJointWeld;
    const double ma = turning ? a->GetInertia() : a->GetMass(), mb = turning ? b->GetInertia() : b->GetMass();
    // Two moving bodies act as one reduced mass: 2 and 6 give 12 / 8 = 1.5. Static bodies have
    // mass 0 in Box2D, so the other body's mass then counts alone; with both at 0 the result is 0
    // and so are stiffness and damping.
    const double m = ma > 0.0 && mb > 0.0 ? ma * mb / (ma + mb) : ma > 0.0 ? ma : mb;
    // Cycles per second become radians per second. With m = 1.5, frequency 1 and ratio 0.5, omega
    // is about 6.283, stiffness about 59.2 and damping about 9.42.
    const double omega = 2.0 * double(b2_pi) * frequency;
    *stiffness = m * omega * omega;
    *damping = 2.0 * m * damping_ratio * omega;
}

}  // namespace

bool PhysicsJoint_CheckSpring(int32_t type, const b2Body* a, const b2Body* b, float frequency, float damping_ratio)
{
    // The checks stop at the first failure, and the finite test comes first so that no NaN or
    // infinity reaches the comparisons or the products below.
    if (!Physics_CheckFinite({frequency, damping_ratio}, "joint spring is finite") ||
        !Physics_CheckMagnitude({frequency}, kPhysicsMaxFrequency, "joint frequency") ||
        !Physics_CheckMagnitude({damping_ratio}, kPhysicsMaxFrequency, "joint damping ratio"))
        return false;
    double stiffness = 0.0, damping = 0.0;
    SpringValues(type, a, b, frequency, damping_ratio, &stiffness, &damping);
    // Bounds on the inputs alone are not enough, because stiffness grows with the bodies' mass and
    // the square of the frequency: doubling the frequency makes it four times as large. The
    // comparison is made in double, before anything is narrowed to float.
    if (Physics_Past(std::fabs(stiffness), kPhysicsMaxStiffness) || Physics_Past(std::fabs(damping), kPhysicsMaxStiffness)) {
        Physics_Refuse(Physics_BoundText("|joint stiffness| and |joint damping|", "<=", kPhysicsMaxStiffness).c_str());
        return false;
    }
    return true;
}

// Works from the frequency and ratio stored in the handle, so a caller stores new values first,
// after PhysicsJoint_CheckSpring has passed them. The bodies' masses are read at the time of the
// call, and joint types without a spring are left as they are.
void PhysicsJoint_ApplySpring(CPhysicsJoint* h)
{
    b2Joint* j = h->joint;
    double stiffness_sum = 0.0, damping_sum = 0.0;
    SpringValues(h->type, j->GetBodyA(), j->GetBodyB(), h->frequency, h->damping_ratio, &stiffness_sum, &damping_sum);
    const float stiffness = float(stiffness_sum), damping = float(damping_sum);
    switch (h->type) {
    case kJointDistance: {
        auto* d = static_cast<b2DistanceJoint*>(j);
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
        // Without a spring the joint is rigid at its rest length; with one
        // the limits open so the spring can act.
        d->SetMaxLength(FLT_MAX);
        if (h->frequency > 0.0f) {
            d->SetMinLength(0.0f);
        } else {
            // The order matters, since Box2D keeps the minimum at or below the current maximum.
            // When the length grows from 2 to 5, a maximum still at 2 would hold the minimum at 2;
            // opening the maximum first lets the minimum reach 5, and the maximum then closes on
            // it.
            d->SetMinLength(d->GetLength());
            d->SetMaxLength(d->GetLength());
        }
        break;
    }
    case kJointWheel: {
        auto* w = static_cast<b2WheelJoint*>(j);
        w->SetStiffness(stiffness);
        w->SetDamping(damping);
        break;
    }
    case kJointWeld: {
        auto* w = static_cast<b2WeldJoint*>(j);
        w->SetStiffness(stiffness);
        w->SetDamping(damping);
        break;
    }
    default: break;
    }
}

float CPhysicsJoint::GetValue(int32_t kind) const
{
    b2Joint* j = joint;
    const float scale = JointScale(*this);
    // Kinds that every Box2D joint can answer are served here through the base class; the rest go
    // on to the switch on the joint's type.
    switch (kind) {
    case kJointAnchor1X: return j->GetAnchorA().x / scale;
    case kJointAnchor1Y: return j->GetAnchorA().y / scale;
    case kJointAnchor2X: return j->GetAnchorB().x / scale;
    case kJointAnchor2Y: return j->GetAnchorB().y / scale;
    case kJointReactionForceX: return j->GetReactionForce(InverseStep(*this)).x;
    case kJointReactionForceY: return j->GetReactionForce(InverseStep(*this)).y;
    case kJointReactionTorque: return j->GetReactionTorque(InverseStep(*this));
    default: break;
    }
    // The stored type decides the cast, so it must match the class the Box2D joint was made with.
    switch (type) {
    case kJointRevolute: {
        auto* r = static_cast<b2RevoluteJoint*>(j);
        switch (kind) {
        case kJointMotorSpeed: return r->GetMotorSpeed();
        case kJointAngle: return r->GetJointAngle();
        case kJointMotorTorque: return r->GetMotorTorque(InverseStep(*this));
        case kJointMaxMotorTorque: return r->GetMaxMotorTorque();
        // Box2D holds the limits in radians; they are answered in degrees, the unit SetValue
        // takes.
        case kJointLowerAngleLimit: return Degrees(r->GetLowerLimit());
        case kJointUpperAngleLimit: return Degrees(r->GetUpperLimit());
        case kJointLimitEnabled: return r->IsLimitEnabled() ? 1.0f : 0.0f;
        default: return 0.0f;
        }
    }
    case kJointPrismatic: {
        auto* p = static_cast<b2PrismaticJoint*>(j);
        switch (kind) {
        case kJointMotorSpeed: return p->GetMotorSpeed();
        // Translation is a length and is turned into pixels, while the speed and force values
        // below stay in Box2D's units.
        case kJointTranslation: return p->GetJointTranslation() / scale;
        case kJointSpeed: return p->GetJointSpeed();
        case kJointMotorForce: return p->GetMotorForce(InverseStep(*this));
        case kJointMaxMotorForce: return p->GetMaxMotorForce();
        default: return 0.0f;
        }
    }
    case kJointWheel: {
        auto* w = static_cast<b2WheelJoint*>(j);
        switch (kind) {
        case kJointMotorSpeed: return w->GetMotorSpeed();
        case kJointMotorTorque: return w->GetMotorTorque(InverseStep(*this));
        case kJointMaxMotorTorque: return w->GetMaxMotorTorque();
        case kJointTranslation: return w->GetJointTranslation() / scale;
        // For a wheel this kind is the turning speed, where a prismatic joint answers its speed
        // along the axis.
        case kJointSpeed: return w->GetJointAngularSpeed();
        // Ratio and frequency come from the handle, since Box2D keeps just the stiffness and
        // damping made from them.
        case kJointDampingRatio: return damping_ratio;
        case kJointFrequency: return frequency;
        default: return 0.0f;
        }
    }
    case kJointDistance:
        switch (kind) {
        case kJointLength1: return static_cast<b2DistanceJoint*>(j)->GetLength() / scale;
        case kJointDampingRatio: return damping_ratio;
        case kJointFrequency: return frequency;
        default: return 0.0f;
        }
    case kJointPulley: {
        auto* p = static_cast<b2PulleyJoint*>(j);
        // The two kinds are the rope lengths on either side of the pulley, and Writes allows
        // neither to be set.
        if (kind == kJointLength1) return p->GetLengthA() / scale;
        if (kind == kJointLength2) return p->GetLengthB() / scale;
        return 0.0f;
    }
    case kJointWeld:
        switch (kind) {
        // This is the fixed angle the weld holds its bodies to, not their present relative angle.
        case kJointAngle: return static_cast<b2WeldJoint*>(j)->GetReferenceAngle();
        case kJointDampingRatio: return damping_ratio;
        case kJointFrequency: return frequency;
        default: return 0.0f;
        }
    case kJointRope:
        // The rope's limit is the distance joint's maximum length, so that is read and not the
        // rest length.
        return kind == kJointRopeMaxLength ? static_cast<b2DistanceJoint*>(j)->GetMaxLength() / scale : 0.0f;
    case kJointFriction: {
        auto* f = static_cast<b2FrictionJoint*>(j);
        if (kind == kJointMaxTorque) return f->GetMaxTorque();
        if (kind == kJointMaxForce) return f->GetMaxForce();
        return 0.0f;
    }
    default: return 0.0f;
    }
}

void CPhysicsJoint::SetValue(int32_t kind, float value)
{
    // The order decides what is reported: a kind this joint type cannot write ends silently,
    // before the value checks get a chance to complain about the number.
    if (!Writes(kind, type) || !Physics_CheckFinite({value}, "joint value is finite") || !CheckBound(kind, value)) return;
    b2Joint* j = joint;
    switch (kind) {
    case kJointMotorSpeed:
        WakeBodies(j);
        // Writes has let through just these three types, so exactly one of the tests matches.
        if (type == kJointRevolute) static_cast<b2RevoluteJoint*>(j)->SetMotorSpeed(value);
        if (type == kJointPrismatic) static_cast<b2PrismaticJoint*>(j)->SetMotorSpeed(value);
        if (type == kJointWheel) static_cast<b2WheelJoint*>(j)->SetMotorSpeed(value);
        break;
    case kJointMaxMotorTorque:
        if (type == kJointRevolute) static_cast<b2RevoluteJoint*>(j)->SetMaxMotorTorque(value);
        if (type == kJointWheel) static_cast<b2WheelJoint*>(j)->SetMaxMotorTorque(value);
        break;
    case kJointMaxMotorForce: static_cast<b2PrismaticJoint*>(j)->SetMaxMotorForce(value); break;
    case kJointLength1:
        // The length must be set before the spring is applied, because PhysicsJoint_ApplySpring
        // reads it back from the joint to place the limits.
        static_cast<b2DistanceJoint*>(j)->SetLength(value);
        PhysicsJoint_ApplySpring(this);  // a rigid joint's limits follow its length
        break;
    case kJointDampingRatio:
        // The new ratio is tried with the stored frequency before it is kept, so a refused write
        // leaves the handle and the Box2D joint in agreement.
        if (!PhysicsJoint_CheckSpring(type, j->GetBodyA(), j->GetBodyB(), frequency, value)) return;
        damping_ratio = value;
        PhysicsJoint_ApplySpring(this);
        break;
    case kJointFrequency:
        if (!PhysicsJoint_CheckSpring(type, j->GetBodyA(), j->GetBodyB(), value, damping_ratio)) return;
        // On a distance joint this also changes its nature: 0 or less makes it rigid at its
        // length, above 0 opens the limits for the spring.
        frequency = value;
        PhysicsJoint_ApplySpring(this);
        break;
    case kJointLowerAngleLimit:
    case kJointUpperAngleLimit: {
        auto* r = static_cast<b2RevoluteJoint*>(j);
        // One limit is written at a time and the other is read back from the joint. To move a
        // range of -45 to 45 up to 90 to 120, a script must set the upper limit first; a lower
        // limit of 90 against an upper of 45 is refused.
        const float lower = kind == kJointLowerAngleLimit ? Radians(value) : r->GetLowerLimit();
        const float upper = kind == kJointUpperAngleLimit ? Radians(value) : r->GetUpperLimit();
        // Box2D stops the process on crossed limits.
        if (lower > upper) {
            Physics_Refuse("joint lower limit <= upper limit");
            return;
        }
        r->SetLimits(lower, upper);
        break;
    }
    // The switch arrives as a float, and above 0.5 counts as on: 1 enables the limit, 0 and 0.5
    // itself disable it.
    case kJointLimitEnabled: static_cast<b2RevoluteJoint*>(j)->EnableLimit(value > 0.5f); break;
    case kJointRopeMaxLength: {
        auto* d = static_cast<b2DistanceJoint*>(j);
        // The rest length moves together with the maximum; GetValue answers the maximum.
        d->SetLength(value);
        d->SetMaxLength(value);
        break;
    }
    case kJointMaxTorque:
    case kJointMaxForce: {
        // Box2D stops the process on a negative maximum.
        if (value < 0.0f) {
            Physics_Refuse("joint friction >= 0");
            return;
        }
        auto* f = static_cast<b2FrictionJoint*>(j);
        if (kind == kJointMaxTorque)
            f->SetMaxTorque(value);
        else
            f->SetMaxForce(value);
        break;
    }
    default: break;
    }
}

void CPhysicsJoint::EnableMotor(bool flag)
{
    // A joint type without a motor returns before the wake, so the call does not disturb its
    // sleeping bodies.
    if (!HasMotor(type)) return;
    WakeBodies(joint);
    if (type == kJointRevolute) static_cast<b2RevoluteJoint*>(joint)->EnableMotor(flag);
    if (type == kJointPrismatic) static_cast<b2PrismaticJoint*>(joint)->EnableMotor(flag);
    if (type == kJointWheel) static_cast<b2WheelJoint*>(joint)->EnableMotor(flag);
}
