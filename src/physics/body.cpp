#include "physics/body.h"

#include <cmath>
#include <cstdio>

#include "core/system/error.h"
#include "physics/fixture.h"
#include "physics/input_checks.h"
#include "physics/joints.h"
#include "physics/world.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"

namespace {

bool CheckDamping(float linear, float angular)
{
    if (!Physics_CheckFinite({linear, angular}, "damping is finite")) return false;
    if (linear < 0.0f || angular < 0.0f) {
        Physics_Refuse("damping >= 0");
        return false;
    }
    return true;
}

bool CheckDensity(float density)
{
    if (!Physics_CheckFinite({density}, "density is finite")) return false;
    if (density < 0.0f) {
        Physics_Refuse("density >= 0");
        return false;
    }
    return true;
}

}  // namespace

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
    if (!CheckDensity(record->density) ||
        !Physics_CheckFinite({record->friction, record->restitution}, "friction and restitution are finite"))
        return -1;

    const int32_t c = CategoryForObject(instance->object_index);
    const uint32_t bits = c >= 0 ? categories[c].bits : 0u, mask = c >= 0 ? categories[c].mask : 0u;
    b2FixtureDef def;
    def.friction = record->friction;
    def.restitution = record->restitution;
    def.density = record->density;
    def.isSensor = record->sensor;
    def.filter.categoryBits = 0xFFFF;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = record->group;
    def.userData.pointer = Physics_PackFilter(bits, mask);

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

    if (CPhysicsObject* object = instance->physics_object) {
        if (object->world != this) {
            Physics_Refuse("instance body belongs to this world");
            return -1;
        }
        return object->AddFixture(create_fixtures(object->body));
    }

    const float a = -instance->image_angle * kPhysicsPi / 180.0f;
    const b2Vec2 r = Physics_RotateVector(a, b2Vec2(offset_x, offset_y));
    b2BodyDef body_def;
    body_def.type = record->density > 0.0f ? b2_dynamicBody : record->kinematic ? b2_kinematicBody : b2_staticBody;
    body_def.angle = a;
    body_def.position.Set((instance->x - r.x) * scale, (instance->y - r.y) * scale);
    if (!Physics_CheckFinite({body_def.angle, body_def.position.x, body_def.position.y}, "body position and angle are finite") ||
        !CheckDamping(record->linear_damping, record->angular_damping))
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

void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (object == nullptr || object->body == nullptr) return;
    PhysicsJoint_DeleteBodyJoints(this, object->body);  // before the body goes
    ForgetBody(object->body);
    world->DestroyBody(object->body);
    object->body = nullptr;
    object->fixtures.clear();
}

bool CPhysicsWorld::TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle)
{
    if (instance == nullptr || other == nullptr || instance->physics_object == nullptr || other->physics_object == nullptr)
        return false;
    if (!Physics_CheckFinite({x, y, angle}, "overlap position and angle are finite")) return false;
    const b2Transform probe(b2Vec2(x, y), b2Rot(angle));
    const b2Body* second = other->physics_object->body;
    for (const b2Fixture* f = instance->physics_object->body->GetFixtureList(); f != nullptr; f = f->GetNext())
        for (const b2Fixture* g = second->GetFixtureList(); g != nullptr; g = g->GetNext())
            if (b2TestOverlap(f->GetShape(), 0, g->GetShape(), 0, probe, second->GetTransform())) return true;
    return false;
}

CPhysicsObject::CPhysicsObject(CPhysicsWorld* world_, b2Body* body_, int32_t category_, float ox, float oy)
    : world(world_), body(body_), offset_x(ox), offset_y(oy), previous_x(body_->GetPosition().x),
      previous_y(body_->GetPosition().y), category(category_)
{
}

int32_t CPhysicsObject::AddFixture(std::vector<b2Fixture*> list)
{
    const int32_t id = next_fixture_id++;
    fixtures[id] = std::move(list);
    return id;
}

b2Fixture* CPhysicsObject::Fixture(int32_t bound_id) const
{
    auto it = fixtures.find(bound_id);
    return it != fixtures.end() && !it->second.empty() ? it->second.front() : nullptr;
}

bool CPhysicsObject::RemoveFixture(int32_t bound_id)
{
    auto it = fixtures.find(bound_id);
    if (it == fixtures.end() || it->second.empty() || body == nullptr) return false;
    for (b2Fixture* f : it->second) {
        world->ForgetFixture(f);
        body->DestroyFixture(f);
    }
    fixtures.erase(it);
    return true;
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (!Physics_CheckFinite({x, y}, "position is finite")) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees)
{
    const float a = degrees * kPhysicsPi / 180.0f;
    if (!Physics_CheckFinite({a}, "angle is finite")) return;
    body->SetTransform(body->GetPosition(), a);
    body->SetAwake(true);
}

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy)
{
    if (!Physics_CheckFinite({px, py, fx, fy}, "force and point are finite")) return;
    body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (!Physics_CheckFinite({px, py, ix, iy}, "impulse and point are finite")) return;
    body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float lx, float ly, float fx, float fy)
{
    if (!Physics_CheckFinite({lx, ly, fx, fy}, "force and point are finite")) return;
    const b2Vec2 point = body->GetWorldPoint(b2Vec2(lx, ly));
    const b2Vec2 force = body->GetWorldVector(b2Vec2(fx, fy));
    ApplyForce(point.x, point.y, force.x, force.y);
}

void CPhysicsObject::ApplyLocalImpulse(float lx, float ly, float ix, float iy)
{
    if (!Physics_CheckFinite({lx, ly, ix, iy}, "impulse and point are finite")) return;
    const b2Vec2 point = body->GetWorldPoint(b2Vec2(lx, ly));
    const b2Vec2 impulse = body->GetWorldVector(b2Vec2(ix, iy));
    ApplyImpulse(point.x, point.y, impulse.x, impulse.y);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (!Physics_CheckFinite({torque}, "torque is finite")) return;
    body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (!Physics_CheckFinite({impulse}, "angular impulse is finite")) return;
    body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetMassData(float mass, float cx, float cy, float inertia)
{
    if (!Physics_CheckFinite({mass, cx, cy, inertia}, "mass data is finite")) return;
    // Box2D keeps a mass of 1 for a mass not above 0 and needs the inertia
    // about the centre of mass to stay positive.
    const float m = mass > 0.0f ? mass : 1.0f;
    const b2Vec2 centre(cx, cy);
    if (inertia > 0.0f && !body->IsFixedRotation() && !(inertia - m * b2Dot(centre, centre) > 0.0f)) {
        Physics_Refuse("inertia > mass * |centre|^2");
        return;
    }
    b2MassData data;
    data.mass = mass;
    data.center = centre;
    data.I = inertia;
    body->SetMassData(&data);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if (!Physics_CheckFinite({vx, vy}, "velocity is finite")) return;
    const b2Vec2 v(vx, vy);
    if (b2Dot(v, v) > 0.0f && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) body->SetLinearVelocity(v);
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degrees_per_second)
{
    const float w = degrees_per_second * kPhysicsPi / 180.0f;
    if (!Physics_CheckFinite({w}, "angular velocity is finite")) return;
    if (body->GetType() != b2_staticBody) body->SetAngularVelocity(w);
    body->SetAwake(true);
}

float CPhysicsObject::GetFixtureFriction(int32_t id) const
{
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
    if (it == fixtures.end() || !Physics_CheckFinite({value}, "friction is finite")) return;
    for (b2Fixture* f : it->second) f->SetFriction(value);
}

void CPhysicsObject::SetFixtureRestitution(int32_t id, float value)
{
    auto it = fixtures.find(id);
    if (it == fixtures.end() || !Physics_CheckFinite({value}, "restitution is finite")) return;
    for (b2Fixture* f : it->second) f->SetRestitution(value);
}

void CPhysicsObject::SetFixtureDensity(int32_t id, float value)
{
    auto it = fixtures.find(id);
    if (it == fixtures.end() || !CheckDensity(value)) return;
    for (b2Fixture* f : it->second) f->SetDensity(value);
    body->ResetMassData();
}
