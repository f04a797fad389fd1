// Collision categories: each object with collision events gets one of the
// world's 32 category bits, its mask holding its partners' bits. Partners
// come from the collision pairs (one per unordered pair of objects with a
// collision event between them, parents included), computed here in the
// pair list's order whichever collision mode the runner uses.
#include <cstdio>
#include <vector>

#include "core/system/error.h"
#include "physics/body.h"
#include "physics/world.h"
#include "runner/events/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"

namespace {

struct Pair {
    int32_t a, b;
};

std::vector<Pair> CollisionPairs()
{
    std::vector<Pair> pairs;
    const int32_t count = Object_Count();
    for (int32_t i = 0; i < count; ++i) {
        CObject* a = Object_Get(i);
        if (a == nullptr) continue;
        for (int32_t j = 0; j < count; ++j) {
            if (Object_Get(j) == nullptr || a->FindEvent(EVENT_COLLISION, j) == nullptr) continue;
            bool listed = false;
            for (const Pair& p : pairs) listed = listed || (p.a == i && p.b == j) || (p.a == j && p.b == i);
            if (!listed) pairs.push_back({i, j});
        }
    }
    return pairs;
}

// Partners of o in pair order (an entry (o, o) makes o its own partner).
std::vector<int32_t> Partners(const std::vector<Pair>& pairs, int32_t o)
{
    std::vector<int32_t> out;
    for (const Pair& p : pairs) {
        if (p.a == o && p.b != -1) out.push_back(p.b);
        else if (p.b == o && p.a != -1) out.push_back(p.a);
    }
    return out;
}

}  // namespace

int32_t CPhysicsWorld::CategoryForObject(int32_t o)
{
    const std::vector<Pair> pairs = CollisionPairs();
    const std::vector<int32_t> partners = Partners(pairs, o);
    if (partners.empty()) return -1;
    const int32_t owner = FindCategoryOwner(o, int32_t(partners.size()));
    const int32_t c = GetCollisionCategory(owner);
    if (c < 0) return -1;
    for (int32_t p : partners)
        for (int32_t k = 0; k < kCollisionCategoryCount; ++k)
            if (categories[k].owner == p) {
                categories[c].mask |= categories[k].bits;
                categories[k].mask |= categories[c].bits;
            }
    return c;
}

int32_t CPhysicsWorld::FindCategoryOwner(int32_t o, int32_t n)
{
    const std::vector<Pair> pairs = CollisionPairs();
    int32_t result = o;
    const CObject* current = Object_Get(o);
    // Parent chains are checked for loops when objects load; the bound is a guard.
    for (int32_t guard = 0; current != nullptr && guard < Object_Count(); ++guard) {
        const int32_t parent = current->parent_index;
        if (parent < 0 || Object_Get(parent) == nullptr) break;
        if (int32_t(Partners(pairs, parent).size()) != n) break;
        result = parent;
        current = Object_Get(parent);
    }
    return result;
}

int32_t CPhysicsWorld::GetCollisionCategory(int32_t object_index)
{
    for (int32_t k = 0; k < kCollisionCategoryCount; ++k)
        if (categories[k].owner == object_index) return k;
    for (int32_t k = 0; k < kCollisionCategoryCount; ++k)
        if (categories[k].owner == -1) {
            categories[k] = {object_index, 1u << k, 0u};
            return k;
        }
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
                  "overheads where possible.",
                  Object_GetName(object_index));
    Error_ReportRuntime(text, false);
    return -1;
}

void CPhysicsWorld::RefreshFilters()
{
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        auto* instance = reinterpret_cast<CInstance*>(b->GetUserData().pointer);
        if (instance == nullptr || instance->physics_object == nullptr || instance->physics_object->category < 0) continue;
        const PhysicsCollisionCategory& entry = categories[instance->physics_object->category];
        for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            const uintptr_t packed = Physics_PackFilter(entry.bits, entry.mask);
            if (f->GetUserData().pointer == packed) continue;  // unchanged: nothing to re-examine
            f->GetUserData().pointer = packed;
            f->Refilter();
        }
    }
}
