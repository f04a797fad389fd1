/*
 * Collects the contacts Box2D reports during a step and turns them into collision events. The
 * stack keeps one record per fixture pair, found through a hash index whose slots count as filled
 * only while they carry the current stamp. Dispatching pops records from newest to oldest and runs
 * the event on both instances, with current_contact set so that the point and normal queries can
 * answer. BeginStep has to come before a step's first push, because Pop lowers the count but
 * leaves the popped records' slots in the index.
 */
#include "physics/contacts.h"

#include "core/system/console.h"
#include "physics/world.h"
#include "runner/events/event_type.h"
#include "runner/events/events.h"
#include "runner/instances/instance.h"

namespace {

constexpr int32_t kGrowth = 10;

CInstance* InstanceOf(b2Fixture* f)
{
    if (f == nullptr || f->GetBody() == nullptr) return nullptr;
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(f->GetBody())->GetUserData().pointer);
}

}  // namespace

PhysicsContactStack::PhysicsContactStack()
{
    records_.resize(kGrowth);
    // The slot count has to stay a power of two, since SlotOf and the probing wrap with a mask of
    // size - 1.
    slots_.resize(32);
}

void PhysicsContactStack::BeginStep() { Reindex(); }

size_t PhysicsContactStack::SlotOf(const b2Fixture* a, const b2Fixture* b) const
{
    uintptr_t lo = uintptr_t(a), hi = uintptr_t(b);
    // Ordering the addresses makes (a, b) and (b, a) start at the same slot.
    if (lo > hi) std::swap(lo, hi);
    const uint64_t h = (uint64_t(lo) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(hi) * 0xC2B2AE3D27D4EB4Full);
    return size_t(h ^ (h >> 29)) & (slots_.size() - 1);
}

void PhysicsContactStack::Index(int32_t record)
{
    const PhysicsContactRecord& r = records_[size_t(record)];
    // Linear probing ends because Push keeps at least half the slots free.
    for (size_t s = SlotOf(r.fixture_a, r.fixture_b);; s = (s + 1) & (slots_.size() - 1))
        if (slots_[s].stamp != stamp_) {
            slots_[s] = {stamp_, record};
            return;
        }
}

void PhysicsContactStack::Reindex()
{
    // Raising the stamp empties every slot at once without touching them. When it wraps to 0, old
    // stamps could match again, so they are cleared and counting restarts at 1; 0 is left to mean
    // a slot never filled.
    if (++stamp_ == 0) {
        for (Slot& s : slots_) s.stamp = 0;
        stamp_ = 1;
    }
    for (int32_t i = 0; i < count_; ++i) Index(i);
}

void PhysicsContactStack::Push(b2Contact* contact)
{
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    const b2Manifold* manifold = contact->GetManifold();

    for (size_t s = SlotOf(a, b); slots_[s].stamp == stamp_; s = (s + 1) & (slots_.size() - 1)) {
        PhysicsContactRecord& r = records_[size_t(slots_[s].index)];
        if (!((r.fixture_a == a && r.fixture_b == b) || (r.fixture_a == b && r.fixture_b == a))) continue;
        if (r.count >= kContactManifolds) {
            ErrorConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        r.manifolds[r.count] = *manifold;
        r.world[r.count] = {wm.normal, {wm.points[0], wm.points[1]}};
        ++r.count;
        return;
    }
    if (count_ >= int32_t(records_.size())) records_.resize(records_.size() + kGrowth);
    PhysicsContactRecord& r = records_[size_t(count_)];
    // A reused record still has its old manifolds; setting the count to 1 hides them.
    r.count = 1;
    r.fixture_a = a;
    r.fixture_b = b;
    r.manifolds[0] = *manifold;
    r.world[0] = {wm.normal, {wm.points[0], wm.points[1]}};
    ++count_;
    // Keep the index at most half full.
    if (size_t(count_) * 2 > slots_.size()) {
        // The 17th record does this first: 34 > 32, so the table doubles to 64, and the held
        // records must be placed again under the new mask.
        slots_.assign(slots_.size() * 2, Slot());
        Reindex();
    } else {
        Index(count_ - 1);
    }
}

PhysicsContactRecord* PhysicsContactStack::Pop()
{
    if (count_ < 1) return nullptr;
    --count_;
    return &records_[size_t(count_)];
}

// Box2D does not solve a sensor's contact, so PostSolve would not report it; solid pairs are left
// to PostSolve.
void PhysicsContactListener::BeginContact(b2Contact* contact)
{
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world_->PushContact(contact);
}

void PhysicsContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { world_->PushContact(contact); }

void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture)
{
    PhysicsContactRecord* records = contacts.Records();
    // The record whose events are running lies just past the count.
    const int32_t end = current_contact != nullptr ? contacts.Count() + 1 : contacts.Count();
    // With two records left and one being dispatched, end is 3 and index 2 is the running record.
    // The nulls make DispatchCollisions skip the pair, or its second event.
    for (int32_t i = 0; i < end && i < contacts.Capacity(); ++i) {
        if (records[i].fixture_a == fixture) records[i].fixture_a = nullptr;
        if (records[i].fixture_b == fixture) records[i].fixture_b = nullptr;
    }
}

// Has to run while the body still has its fixture list, so before Box2D destroys it.
void CPhysicsWorld::ForgetBody(b2Body* body)
{
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) ForgetFixture(f);
}

void CPhysicsWorld::DispatchCollisions()
{
    while (PhysicsContactRecord* r = contacts.Pop()) {
        if (r->fixture_a == nullptr || r->fixture_b == nullptr) continue;
        CInstance* a = InstanceOf(r->fixture_a);
        CInstance* b = InstanceOf(r->fixture_b);
        current_contact = r;
        if (a != nullptr && b != nullptr) {
            PerformEventOnInstance(a, b, EVENT_COLLISION, b->object_index);
            // The first event may have removed either body.
            if (r->fixture_a != nullptr && r->fixture_b != nullptr)
                PerformEventOnInstance(b, a, EVENT_COLLISION, a->object_index);
        }
        current_contact = nullptr;
    }
}

namespace {

// The manifold holding point k across the record's manifolds and the point's
// place in it; false when k is outside them.
bool FindPoint(const PhysicsContactRecord& r, int32_t k, int32_t* manifold, int32_t* point)
{
    if (k < 0) return false;
    int32_t before = 0;
    for (int32_t i = 0; i < r.count; ++i) {
        const int32_t n = r.manifolds[i].pointCount;
        // With point counts 2 and 1, k = 2 fails 2 < 2, then passes 2 < 3 in the second manifold
        // as point 0.
        if (k < before + n) {
            *manifold = i;
            *point = k - before;
            return true;
        }
        before += n;
    }
    return false;
}

bool IsParty(const PhysicsContactRecord* r, const CInstance* instance)
{
    if (r == nullptr || instance == nullptr) return false;
    return InstanceOf(r->fixture_a) == instance || InstanceOf(r->fixture_b) == instance;
}

}  // namespace

int32_t CPhysicsWorld::GetContactPointCount(const CInstance* instance) const
{
    if (!IsParty(current_contact, instance)) return 0;
    int32_t total = 0;
    for (int32_t i = 0; i < current_contact->count; ++i) total += current_contact->manifolds[i].pointCount;
    return total;
}

bool CPhysicsWorld::GetContactPoint(const CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, p = 0;
    if (!IsParty(current_contact, instance) || !FindPoint(*current_contact, index, &m, &p)) return false;
    // scale is metres per pixel: at 0.5, a point at 3 metres is at 6 pixels.
    const float inverse = 1.0f / scale;
    *x = current_contact->world[m].points[p].x * inverse;
    *y = current_contact->world[m].points[p].y * inverse;
    return true;
}

// The normal is a direction and so is not scaled; both points of a manifold share it.
bool CPhysicsWorld::GetContactNormal(const CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, p = 0;
    if (!IsParty(current_contact, instance) || !FindPoint(*current_contact, index, &m, &p)) return false;
    *x = current_contact->world[m].normal.x;
    *y = current_contact->world[m].normal.y;
    return true;
}
