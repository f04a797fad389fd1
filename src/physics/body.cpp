/*
 * Ties game instances to Box2D bodies. A bind turns a fixture record into shapes, checks its
 * values, then adds fixtures to the instance's present body or makes a body and a CPhysicsObject
 * for it. Later calls go through that object, which checks incoming values before Box2D sees them.
 * Fixtures are raw pointers kept under per-instance ids while Box2D owns their memory, so the
 * world forgets a pointer before Box2D frees it. Instances are placed in pixels and degrees,
 * bodies in metres and radians, with the world's scale between them.
 */
#include "physics/body.h"

#include <cmath>
#include <cstdio>

#include "core/errors/error.h"
#include "physics/fixture.h"
#include "physics/input_checks.h"
#include "physics/joints.h"
#include "physics/world.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"

namespace {

// Friction and restitution go in as zeros, which pass their bounds, so a fault here can only be
// about the density. A density of 0 is accepted.
bool CheckDensity(float density) { return Physics_CheckFault(Physics_MaterialFault(density, 0.0, 0.0)); }

}  // namespace

// Returns the new fixture id, or -1 when refused. The checks on either path come before the first
// Box2D object is made, so a refusal leaves the world and the instance as they were.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* record, CInstance* instance, float offset_x, float offset_y)
{
    BuiltShapes shapes;
    if (record->shape == FixtureShape::None) {
        char text[1024];
        std::snprintf(text, sizeof text, "No fixture shape data present for %s\n", Object_GetName(instance->object_index));
        Error_ShowMessage(text, true);
        return -1;
    }
    if (!PhysicsFixture_BuildShape(*record, instance, &shapes)) return -1;
    if (!Physics_CheckFault(Physics_MaterialFault(record->density, record->friction, record->restitution))) return -1;
    // A chain's edges have no mass.
    BodyMassChange added;
    added.added = shapes.single;
    added.added_density = record->density;

    const int32_t c = CategoryForObject(instance->object_index);
    const uint32_t bits = c >= 0 ? categories[c].bits : 0u, mask = c >= 0 ? categories[c].mask : 0u;
    b2FixtureDef def;
    def.friction = record->friction;
    def.restitution = record->restitution;
    def.density = record->density;
    def.isSensor = record->sensor;
    // Box2D's own category and mask are left wide open, so they reject no pair among these
    // fixtures. The object's real category bits and mask are 32 bits wide, too wide for those
    // 16-bit fields, and travel packed in the user data instead. An object without a category
    // packs zeros.
    def.filter.categoryBits = 0xFFFF;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = record->group;
    def.userData.pointer = Physics_PackFilter(bits, mask);

    // Makes one fixture for a single shape, or one for each edge of a chain, reusing the same
    // definition with only the shape changed. Box2D clones the shape in CreateFixture, so the
    // local shapes may go when the bind returns.
    auto create_fixtures = [&](b2Body* body) {
        std::vector<b2Fixture*> made;
        if (shapes.single != nullptr) {
            def.shape = shapes.single;
            made.push_back(body->CreateFixture(&def));
        } else {
            for (const b2EdgeShape& edge : shapes.edges) {
                def.shape = &edge;
                made.push_back(body->CreateFixture(&def));
            }
        }
        return made;
    };

    // An instance that already has a body only gains fixtures. The body keeps its type, damping,
    // offset and place, whatever this record says about them.
    if (CPhysicsObject* object = instance->physics_object) {
        if (object->world != this) {
            Physics_Refuse("instance body belongs to this world");
            return -1;
        }
        if (object->body->GetType() == b2_dynamicBody && !Physics_CheckBodyMass(object->body, added)) return -1;
        return object->AddFixture(create_fixtures(object->body));
    }

    // The angle changes sign as well as unit: an image_angle of 90 gives about -1.571 radians.
    const float a = -instance->image_angle * kPhysicsPi / 180.0f;
    const b2Vec2 r = Physics_RotateVector(a, b2Vec2(offset_x, offset_y));
    b2BodyDef body_def;
    // Density decides first: above 0 the body is dynamic even when the record says kinematic. The
    // kinematic flag counts only at density 0, and without it the body is static.
    body_def.type = record->density > 0.0f ? b2_dynamicBody : record->kinematic ? b2_kinematicBody : b2_staticBody;
    body_def.angle = a;
    // The turned offset is taken off in pixels before scaling. With angle 0, instance x 100,
    // offset 10 and scale 0.1, the body lands at (100 - 10) * 0.1 = 9 metres.
    body_def.position.Set((instance->x - r.x) * scale, (instance->y - r.y) * scale);
    // The instance is placed at the body plus its offset turned with it
    // after every step: a huge offset on a huge place cancels in the body
    // and turns the instance to infinity.
    if (!Physics_CheckFinite({body_def.angle, body_def.position.x, body_def.position.y}, "body position and angle are finite") ||
        !Physics_CheckMagnitude({body_def.position.x, body_def.position.y}, kPhysicsMaxLength, "body position") ||
        !Physics_CheckMagnitude({offset_x * scale, offset_y * scale}, kPhysicsMaxLength, "body offset") ||
        !Physics_CheckMagnitude({body_def.angle}, kPhysicsMaxAngle, "body angle") ||
        !Physics_CheckFault(Physics_DampingFault(record->linear_damping, record->angular_damping)) ||
        (body_def.type == b2_dynamicBody && !Physics_CheckBodyMass(nullptr, added)))
        return -1;
    body_def.linearDamping = record->linear_damping;
    body_def.angularDamping = record->angular_damping;
    body_def.allowSleep = true;
    body_def.awake = record->awake;
    body_def.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Body* body = world->CreateBody(&body_def);
    std::vector<b2Fixture*> made = create_fixtures(body);
    auto* object = new CPhysicsObject(this, body, c, offset_x, offset_y);
    instance->physics_object = object;
    const int32_t id = object->AddFixture(std::move(made));
    RefreshFilters();
    return id;
}

// Leaves the CPhysicsObject itself alive with a null body, so a second call returns at once.
// ForgetBody needs the pointer while it is still valid, and the fixture lists are emptied because
// Box2D frees a body's fixtures along with it.
void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (object == nullptr || object->body == nullptr) return;
    PhysicsJoint_DeleteBodyJoints(this, object->body);  // before the body goes
    ForgetBody(object->body);
    world->DestroyBody(object->body);
    object->body = nullptr;
    object->fixtures.clear();
}

// Asks whether the instance's fixtures would touch the other's if its body stood at x, y (metres)
// and angle (radians). Neither body is moved: the probe transform stands in for the first, while
// the second is tested where it is. A refused input answers false, just like no overlap.
bool CPhysicsWorld::TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle)
{
    if (instance == nullptr || other == nullptr || instance->physics_object == nullptr || other->physics_object == nullptr)
        return false;
    if (!Physics_CheckFinite({x, y, angle}, "overlap position and angle are finite") ||
        !Physics_CheckMagnitude({x, y}, kPhysicsMaxLength, "overlap position") ||
        !Physics_CheckMagnitude({angle}, kPhysicsMaxAngle, "overlap angle"))
        return false;
    const b2Transform probe(b2Vec2(x, y), b2Rot(angle));
    const b2Body* second = other->physics_object->body;
    // Child index 0 is enough because a chain is bound as separate edge fixtures, each with a
    // single child.
    for (const b2Fixture* f = instance->physics_object->body->GetFixtureList(); f != nullptr; f = f->GetNext())
        for (const b2Fixture* g = second->GetFixtureList(); g != nullptr; g = g->GetNext())
            if (b2TestOverlap(f->GetShape(), 0, g->GetShape(), 0, probe, second->GetTransform())) return true;
    return false;
}

// The previous position starts at the body's current one, so the body must already be placed when
// this runs.
CPhysicsObject::CPhysicsObject(CPhysicsWorld* world_, b2Body* body_, int32_t category_, float ox, float oy)
    : world(world_), body(body_), offset_x(ox), offset_y(oy), previous_x(body_->GetPosition().x),
      previous_y(body_->GetPosition().y), category(category_)
{
}

int32_t CPhysicsObject::AddFixture(std::vector<b2Fixture*> list)
{
    // Ids start at 0 and are not reused after a removal: bind twice for 0 and 1, remove 1, and the
    // next is 2. An id therefore cannot be confused with the -1 of a refused bind.
    const int32_t id = next_fixture_id++;
    fixtures[id] = std::move(list);
    return id;
}

b2Fixture* CPhysicsObject::Fixture(int32_t bound_id) const
{
    auto it = fixtures.find(bound_id);
    return it != fixtures.end() && !it->second.empty() ? it->second.front() : nullptr;
}

// Removes the whole list under the id, so a chain loses its edges together. The mass check comes
// first, so a refusal leaves the list complete.
bool CPhysicsObject::RemoveFixture(int32_t bound_id)
{
    auto it = fixtures.find(bound_id);
    if (it == fixtures.end() || it->second.empty() || body == nullptr) return false;
    // What is left must still hold Box2D's mass sum (a chain's edges weigh nothing).
    BodyMassChange removed;
    removed.removed = it->second.front();
    if (body->GetType() == b2_dynamicBody && !Physics_CheckBodyMass(body, removed)) return false;
    for (b2Fixture* f : it->second) {
        world->ForgetFixture(f);
        body->DestroyFixture(f);
    }
    fixtures.erase(it);
    return true;
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (!Physics_CheckFinite({x, y}, "position is finite") || !Physics_CheckMagnitude({x, y}, kPhysicsMaxLength, "position"))
        return;
    // SetTransform moves the body directly and does not wake it, hence the explicit SetAwake.
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees)
{
    // The sign is kept here, unlike the image_angle taken at bind: 180 gives about 3.14159. The
    // bound applies to the radians, not to the degrees passed in.
    const float a = degrees * kPhysicsPi / 180.0f;
    if (!Physics_CheckFinite({a}, "angle is finite") || !Physics_CheckMagnitude({a}, kPhysicsMaxAngle, "angle")) return;
    body->SetTransform(body->GetPosition(), a);
    body->SetAwake(true);
}

namespace {

bool CheckPush(float px, float py, float x, float y, const char* check, const char* point, const char* push)
{
    return Physics_CheckFinite({px, py, x, y}, check) && Physics_CheckMagnitude({px, py}, kPhysicsMaxLength, point) &&
           Physics_CheckMagnitude({x, y}, kPhysicsMaxForce, push);
}

}  // namespace

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy)
{
    if (!CheckPush(px, py, fx, fy, "force and point are finite", "force point", "force")) return;
    // The point is in world metres, and a push off the centre of mass also turns the body. The
    // last argument wakes a sleeping body.
    body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (!CheckPush(px, py, ix, iy, "impulse and point are finite", "impulse point", "impulse")) return;
    // An impulse changes the velocity at once, while a force acts over the next step.
    body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

// The local point may land past the bound of a world point: it is the
// body's own, so it goes to Box2D without a second check.
void CPhysicsObject::ApplyLocalForce(float lx, float ly, float fx, float fy)
{
    if (!CheckPush(lx, ly, fx, fy, "force and point are finite", "force point", "force")) return;
    // The force is only turned by the body's angle, while the point is turned and then moved by
    // its position. For a body at (5, 0) turned by 90 degrees, force (1, 0) becomes (0, 1) and
    // point (1, 0) becomes (5, 1).
    body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(lx, ly)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float lx, float ly, float ix, float iy)
{
    if (!CheckPush(lx, ly, ix, iy, "impulse and point are finite", "impulse point", "impulse")) return;
    body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(lx, ly)), true);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (!Physics_CheckFinite({torque}, "torque is finite") || !Physics_CheckMagnitude({torque}, kPhysicsMaxForce, "torque"))
        return;
    body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (!Physics_CheckFinite({impulse}, "angular impulse is finite") ||
        !Physics_CheckMagnitude({impulse}, kPhysicsMaxForce, "angular impulse"))
        return;
    body->ApplyAngularImpulse(impulse, true);
}

// Box2D takes the inertia about the body's origin and subtracts mass times the squared centre
// distance. Mass 2, centre (3, 0) and inertia 20 leave 20 - 18 = 2 about the centre, which must
// stay above 0. Fixed rotation is passed to the check because Box2D then ignores the inertia.
void CPhysicsObject::SetMassData(float mass, float cx, float cy, float inertia)
{
    if (!Physics_CheckFinite({mass, cx, cy, inertia}, "mass data is finite") ||
        !Physics_CheckMassData(mass, b2Vec2(cx, cy), inertia, body->IsFixedRotation()))
        return;
    b2MassData data;
    data.mass = mass;
    data.center = b2Vec2(cx, cy);
    data.I = inertia;
    body->SetMassData(&data);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if (!Physics_CheckFinite({vx, vy}, "velocity is finite") || !Physics_CheckMagnitude({vx, vy}, kPhysicsMaxSpeed, "velocity"))
        return;
    const b2Vec2 v(vx, vy);
    // Box2D does not move static bodies, so a non-zero velocity turns one kinematic first. A zero
    // velocity leaves it static.
    if (b2Dot(v, v) > 0.0f && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) body->SetLinearVelocity(v);
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degrees_per_second)
{
    const float w = degrees_per_second * kPhysicsPi / 180.0f;
    if (!Physics_CheckFinite({w}, "angular velocity is finite") ||
        !Physics_CheckMagnitude({w}, kPhysicsMaxSpeed, "angular velocity"))
        return;
    // Unlike a linear velocity, a spin does not change the body's type: on a static body it is
    // dropped.
    if (body->GetType() != b2_staticBody) body->SetAngularVelocity(w);
    body->SetAwake(true);
}

float CPhysicsObject::GetFixtureFriction(int32_t id) const
{
    // Reading the first fixture suffices, since the setters write the same value to the whole
    // list. An unknown id reads as 0.
    const b2Fixture* f = Fixture(id);
    return f != nullptr ? f->GetFriction() : 0.0f;
}
float CPhysicsObject::GetFixtureDensity(int32_t id) const
{
    const b2Fixture* f = Fixture(id);
    return f != nullptr ? f->GetDensity() : 0.0f;
}
float CPhysicsObject::GetFixtureRestitution(int32_t id) const
{
    const b2Fixture* f = Fixture(id);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFixtureFriction(int32_t id, float value)
{
    auto it = fixtures.find(id);
    if (it == fixtures.end() || !Physics_CheckFinite({value}, "friction is finite") ||
        !Physics_CheckMagnitude({value}, kPhysicsMaxCoefficient, "friction"))
        return;
    // Box2D contacts that already exist keep their mixed friction, so the new value shows in
    // contacts made later.
    for (b2Fixture* f : it->second) f->SetFriction(value);
}

void CPhysicsObject::SetFixtureRestitution(int32_t id, float value)
{
    auto it = fixtures.find(id);
    if (it == fixtures.end() || !Physics_CheckFinite({value}, "restitution is finite") ||
        !Physics_CheckMagnitude({value}, kPhysicsMaxCoefficient, "restitution"))
        return;
    for (b2Fixture* f : it->second) f->SetRestitution(value);
}

void CPhysicsObject::SetFixtureDensity(int32_t id, float value)
{
    auto it = fixtures.find(id);
    if (it == fixtures.end() || !CheckDensity(value)) return;
    // A chain's edges weigh nothing whatever their density.
    BodyMassChange changed;
    changed.changed = it->second.front();
    changed.density = value;
    if (body->GetType() == b2_dynamicBody && !Physics_CheckBodyMass(body, changed)) return;
    for (b2Fixture* f : it->second) f->SetDensity(value);
    // SetDensity alone does not touch the body's mass. This recomputes it from the fixtures, which
    // also replaces values given earlier through SetMassData.
    body->ResetMassData();
}
