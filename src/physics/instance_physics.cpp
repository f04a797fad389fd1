// The runner's side of physics: room worlds made, copied and destroyed, an
// instance's body built from its object's physics settings, and the phy_
// variables read and written on a body.
#include <cmath>
#include <cstdio>

#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "physics/body.h"
#include "physics/fixture.h"
#include "physics/input_checks.h"
#include "physics/joints.h"
#include "physics/physics.h"
#include "physics/world.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"

// Null means either a refused scale, already reported, or that no world was made; gravity is set
// only on a world that exists.
CPhysicsWorld* Physics_MakeWorld(float scale, int32_t update_speed, float gravity_x, float gravity_y)
{
    // Pixels past a float when the scale is near 0, or past Box2D's lengths
    // when it is large: the room runs without a world.
    if (!Physics_CheckFault(Physics_ScaleFault(scale))) return nullptr;
    auto* world = CPhysicsWorld::Create(scale, update_speed);
    if (world != nullptr) world->SetGravity(gravity_x, gravity_y);
    return world;
}

CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* source)
{
    return source != nullptr ? CPhysicsWorld::CreateCopy(*source) : nullptr;
}

void Physics_DestroyRoomWorld(RunRoom* room)
{
    if (room == nullptr || room->physics_world == nullptr) return;
    CPhysicsWorld* world = room->physics_world;
    // Cleared before the delete, so nothing that runs during the world's destruction finds it
    // through the room. A second call then does nothing.
    room->physics_world = nullptr;
    delete world;
}

// Joint ids start from 1 again afterwards, so an id kept from before the reset may later name a
// different joint.
void Physics_Reset()
{
    PhysicsFixture_FreeAll();
    PhysicsJoint_Reset();
}

// Turns the object's settings into a temporary fixture record, binds it to the instance and drops
// it. Without a physics object or a room with a world it returns quietly.
void Physics_CreateInstanceFixture(CInstance* instance, RunRoom* room)
{
    const CObject* o = instance->object;
    if (o == nullptr || !o->physics || room == nullptr || room->physics_world == nullptr) return;
    CPhysicsWorld* world = room->physics_world;
    const float s = world->scale;
    // The record enters the program-wide table at once, so no path below may return before the
    // delete at the end.
    CPhysicsFixture* record = PhysicsFixture_Create();
    float offset_x = 0.0f, offset_y = 0.0f;
    if (o->shape == 0) {
        char text[1024];
        // A circle is stored as two pairs: its centre in points 0 and 1 and its radius in point 2,
        // hence at least two points.
        if (o->point_count < 2 || o->points == nullptr) {
            std::snprintf(text, sizeof text, "Corrupt shape data for %s\n", Object_GetName(instance->object_index));
            // The record keeps its shape None here, which is what skips the bind further down.
            Error_ShowMessage(text, false);
        } else {
            float scale = instance->image_xscale;
            // A circle cannot stretch into an ellipse, so scales of 2 and 2.5 are reported and the
            // circle is built at scale 1.
            if (std::fabs(instance->image_xscale - instance->image_yscale) >= 0.0001f) {
                std::snprintf(text, sizeof text,
                              "Image scale for physics object using circle collision should not vary across axes: %s\n",
                              Object_GetName(instance->object_index));
                Error_ShowMessage(text, false);
                scale = 1.0f;
            }
            // Only the radius is turned into metres: 16 pixels at 0.1 metres a pixel and image
            // scale 2 give 3.2. The offsets below are passed on in pixels.
            record->SetCircleShape(o->points[2] * s * scale);
            offset_x = -o->points[0] * scale;
            offset_y = -o->points[1] * scale;
        }
    } else {
        record->SetPolygonShape();
        // Mirroring on one axis reverses the winding, and AddPoint wants clockwise points, so the
        // list is then read backwards: 4 points go in as 3, 2, 1, 0. Mirroring on both axes is a
        // half turn and keeps the order.
        const bool reversed = instance->image_xscale * instance->image_yscale < 0.0f;
        for (int32_t k = 0; k < o->point_count; ++k) {
            const int32_t p = reversed ? o->point_count - 1 - k : k;
            record->AddPoint(o->points[2 * p] * s * instance->image_xscale, o->points[2 * p + 1] * s * instance->image_yscale);
        }
    }
    record->linear_damping = o->linear_damping;
    record->angular_damping = o->angular_damping;
    record->sensor = o->sensor;
    record->group = int16_t(o->group);
    record->density = o->density;
    record->restitution = o->restitution;
    record->friction = o->physics_friction;
    record->awake = o->awake;
    record->kinematic = o->kinematic;
    if (record->shape != FixtureShape::None) world->BindFixture(record, instance, offset_x, offset_y);
    // The record served this one bind; left in the table, one would pile up for every instance
    // made.
    PhysicsFixture_Delete(record->id);
}

void Physics_DestroyInstanceBody(CInstance* instance)
{
    CPhysicsObject* object = instance->physics_object;
    if (object == nullptr) return;
    // Detached from the instance first, so a repeated call finds nothing. The wrapper is deleted
    // last because the world still needs it to destroy the body.
    instance->physics_object = nullptr;
    if (object->world != nullptr) object->world->DestroyBody(object);
    delete object;
}

namespace {

// Metres per pixel of the current world, so a world must be current. Multiply to go from pixels to
// metres, divide to come back.
float Scale() { return Physics_CurrentWorld()->scale; }

// A read as floats give it; in double where a speed or spin that impulses
// within their bounds give a body passes a float once scaled or squared.
double Whole(float single, double whole) { return std::isfinite(single) ? double(single) : whole; }

}  // namespace

// Contact variables are answered by the world and the rest by the instance's own body. False
// leaves the output untouched.
bool Physics_GetVariable(CInstance* self, PhysicsVariable which, int32_t array_index, double* out)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    // Relies on the enum keeping the contact variables last: a body variable placed after them
    // would be answered here as a contact normal.
    if (which >= PHY_COLLISION_POINTS) {
        if (world == nullptr) return false;
        // A read without an index means the first contact.
        const int32_t k = array_index == ARRAY_INDEX_NO_INDEX ? 0 : array_index;
        float x = 0.0f, y = 0.0f;
        switch (which) {
        case PHY_COLLISION_POINTS: *out = world->GetContactPointCount(self); return true;
        case PHY_COLLISION_X:
        case PHY_COLLISION_Y:
            if (!world->GetContactPoint(self, k, &x, &y)) return false;
            *out = which == PHY_COLLISION_X ? x : y;
            return true;
        default:
            if (!world->GetContactNormal(self, k, &x, &y)) return false;
            *out = which == PHY_COL_NORMAL_X ? x : y;
            return true;
        }
    }
    const CPhysicsObject* object = self->physics_object;
    if (object == nullptr || object->body == nullptr) return false;
    const b2Body* body = object->body;
    const float rate = float(Physics_StepRate()), scale = Scale();
    const b2Vec2 v = body->GetLinearVelocity();
    switch (which) {
    case PHY_ROTATION: *out = body->GetAngle() * 180.0f / kPhysicsPi; break;
    case PHY_POSITION_X: *out = body->GetPosition().x / scale; break;
    case PHY_POSITION_Y: *out = body->GetPosition().y / scale; break;
    case PHY_ANGULAR_VELOCITY:
        *out = Whole(body->GetAngularVelocity() * 180.0f / kPhysicsPi, body->GetAngularVelocity() * 180.0 / kPhysicsPi);
        break;
    case PHY_LINEAR_VELOCITY_X: *out = Whole(v.x / scale, v.x / double(scale)); break;
    case PHY_LINEAR_VELOCITY_Y: *out = Whole(v.y / scale, v.y / double(scale)); break;
    // Speed is in pixels a step, while linear velocity is in pixels a second: 6 metres a second at
    // scale 0.1 and 60 steps a second is 60 pixels a second, so a speed of 1.
    case PHY_SPEED_X: *out = Whole(v.x / scale / rate, v.x / double(scale) / rate); break;
    case PHY_SPEED_Y: *out = Whole(v.y / scale / rate, v.y / double(scale) / rate); break;
    case PHY_SPEED: {
        const float sx = v.x / scale / rate, sy = v.y / scale / rate;
        *out = Whole(std::sqrt(sx * sx + sy * sy), std::hypot(v.x / double(scale) / rate, v.y / double(scale) / rate));
        break;
    }
    case PHY_ANGULAR_DAMPING: *out = body->GetAngularDamping(); break;
    case PHY_LINEAR_DAMPING: *out = body->GetLinearDamping(); break;
    case PHY_BULLET: *out = body->IsBullet() ? 1.0 : 0.0; break;
    case PHY_FIXED_ROTATION: *out = body->IsFixedRotation() ? 1.0 : 0.0; break;
    case PHY_ACTIVE: *out = body->IsEnabled() ? 1.0 : 0.0; break;
    case PHY_MASS: *out = body->GetMass(); break;
    case PHY_INERTIA: *out = body->GetInertia(); break;
    case PHY_COM_X: *out = body->GetWorldCenter().x / scale; break;
    case PHY_COM_Y: *out = body->GetWorldCenter().y / scale; break;
    case PHY_DYNAMIC: *out = body->GetType() == b2_dynamicBody ? 1.0 : 0.0; break;
    case PHY_KINEMATIC: *out = body->GetType() == b2_kinematicBody ? 1.0 : 0.0; break;
    case PHY_SLEEPING: *out = body->IsAwake() ? 0.0 : 1.0; break;
    // The previous position is held in metres like the body's own, so it is scaled the same way.
    case PHY_POSITION_XPREVIOUS: *out = object->previous_x / scale; break;
    case PHY_POSITION_YPREVIOUS: *out = object->previous_y / scale; break;
    default: return false;
    }
    return true;
}

// Takes the units the reads give. Variables without a case, such as mass, inertia, overall speed
// and sleeping, can only be read and answer false.
bool Physics_SetVariable(CInstance* self, PhysicsVariable which, double value)
{
    CPhysicsObject* object = self->physics_object;
    if (object == nullptr || object->body == nullptr) return false;
    b2Body* body = object->body;
    const float v = float(value);
    const float rate = float(Physics_StepRate());
    switch (which) {
    case PHY_ROTATION: object->SetRotation(v); break;
    // Only the new coordinate is scaled; the other comes from the body and is already in metres.
    // The velocity cases below do the same.
    case PHY_POSITION_X: object->SetPosition(v * Scale(), body->GetPosition().y); break;
    case PHY_POSITION_Y: object->SetPosition(body->GetPosition().x, v * Scale()); break;
    case PHY_ANGULAR_VELOCITY: object->SetAngularVelocity(v); break;
    case PHY_LINEAR_VELOCITY_X: object->SetLinearVelocity(v * Scale(), body->GetLinearVelocity().y); break;
    case PHY_LINEAR_VELOCITY_Y: object->SetLinearVelocity(body->GetLinearVelocity().x, v * Scale()); break;
    // Undoes the division of the read: 1 pixel a step at scale 0.1 and 60 steps a second becomes 6
    // metres a second.
    case PHY_SPEED_X: object->SetLinearVelocity(v * Scale() * rate, body->GetLinearVelocity().y); break;
    case PHY_SPEED_Y: object->SetLinearVelocity(body->GetLinearVelocity().x, v * Scale() * rate); break;
    // Box2D divides by 1 + step x damping: a negative one can make that 0.
    case PHY_ANGULAR_DAMPING:
        // The 0 stands in for the damping that is not being changed, so only the new value is
        // judged.
        if (Physics_CheckFault(Physics_DampingFault(0.0, v))) body->SetAngularDamping(v);
        break;
    case PHY_LINEAR_DAMPING:
        if (Physics_CheckFault(Physics_DampingFault(v, 0.0))) body->SetLinearDamping(v);
        break;
    // Flags count as true above one half, so 0.5 itself is false.
    case PHY_BULLET: body->SetBullet(value > 0.5); break;
    case PHY_FIXED_ROTATION: body->SetFixedRotation(value > 0.5); break;
    case PHY_ACTIVE: body->SetEnabled(value > 0.5); break;
    default: return false;
    }
    return true;
}
