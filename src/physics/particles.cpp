/*
 * Keeps particles in parallel arrays and moves them as an approximate fluid or as rigid groups
 * against a Box2D world. CreateGroup fills a shape through Create; deletion only sets a flag, and
 * Compact later closes the gaps and remaps the group ranges, so indices hold until then or until
 * Join reorders them. Step rebuilds group_of_, adds gravity, finds contacts, turns them into
 * velocity changes, moves rigid groups, then loose particles, and last pushes both out of
 * fixtures. That order matters, since each stage reads the velocities, positions or group_of_ left
 * by the ones before.
 */
#include "physics/particles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "physics/input_checks.h"

namespace {

// A group's fill grid above this many points would not fit in memory in
// any useful time; refused instead.
constexpr double kMaxGridPoints = double(1 << 24);

// Pressure as a linear function of the neighbour weight, as a fraction of
// the critical pressure, and its cap; weights below the minimum push nothing.
constexpr float kPressureStrength = 0.05f;
constexpr float kMaxPressure = 0.25f;
constexpr float kMinWeight = 1.0f;
constexpr float kMaxWeight = 5.0f;
// The share of neighbours' relative velocity the damping takes per sub-step.
constexpr float kViscosity = 0.5f;

bool IsRigid(const ParticleGroup& g) { return (g.group_flags & kParticleGroupRigid) != 0; }

// Projects p on the line and clamps the parameter, so points past an end give that end. For a =
// (0,0), b = (4,0), p = (6,3), t is 24 / 16 = 1.5, clamped to 1, and the result is b.
b2Vec2 ClosestOnSegment(b2Vec2 p, b2Vec2 a, b2Vec2 b)
{
    const b2Vec2 e = b - a;
    const float len2 = b2Dot(e, e);
    // A segment of no length would divide by zero below; its one point is the answer.
    if (len2 <= 0.0f) return a;
    const float t = std::clamp(b2Dot(p - a, e) / len2, 0.0f, 1.0f);
    return a + t * e;
}

// Signed distance of a local point from a segment with a skin radius, and
// the direction pointing away from it.
void SegmentDistance(b2Vec2 p, b2Vec2 a, b2Vec2 b, float skin, float* distance, b2Vec2* normal)
{
    const b2Vec2 q = ClosestOnSegment(p, a, b);
    b2Vec2 d = p - q;
    const float len = d.Length();
    if (len > FLT_EPSILON) {
        *normal = (1.0f / len) * d;
    } else {
        // A point on the segment has no direction of its own, so the edge's right-hand
        // perpendicular is used. Box2D polygons run counter-clockwise, which makes that side the
        // outer one.
        const b2Vec2 e = b - a;
        *normal = b2Vec2(e.y, -e.x);
        normal->Normalize();
    }
    *distance = len - skin;
}

// Signed distance of a world point from a fixture child's surface
// (negative inside) and the outward direction, in world space.
void ShapeDistance(const b2Fixture& fixture, int32 child, b2Vec2 world_point, float* distance, b2Vec2* normal)
{
    // Vertices are stored in the body's space, so the point is brought there. A rigid transform
    // keeps distances, so at the end only the normal has to be turned back.
    const b2Transform& xf = fixture.GetBody()->GetTransform();
    const b2Vec2 p = b2MulT(xf, world_point);
    // The values for an unhandled shape type: FLT_MAX is above any particle radius, so the callers
    // see no touch.
    b2Vec2 n(0.0f, -1.0f);
    float d = FLT_MAX;
    switch (fixture.GetType()) {
    case b2Shape::e_circle: {
        const auto* c = static_cast<const b2CircleShape*>(fixture.GetShape());
        const b2Vec2 r = p - c->m_p;
        const float len = r.Length();
        // At the exact centre no direction exists and the default normal stays, still of unit
        // length.
        if (len > FLT_EPSILON) n = (1.0f / len) * r;
        d = len - c->m_radius;
        break;
    }
    case b2Shape::e_polygon: {
        const auto* poly = static_cast<const b2PolygonShape*>(fixture.GetShape());
        // Finds the face plane the point is furthest in front of. If even that value is not
        // positive, the point is behind all faces and this face is the nearest way out.
        float separation = -FLT_MAX;
        int32 best = 0;
        for (int32 i = 0; i < poly->m_count; ++i) {
            const float s = b2Dot(poly->m_normals[i], p - poly->m_vertices[i]);
            if (s > separation) {
                separation = s;
                best = i;
            }
        }
        // In a box from -1 to 1, the point (0.9, 0) has separations -0.1, -1, -1.9 and -1, so it
        // leaves through the right face.
        if (separation <= 0.0f) {
            d = separation - poly->m_radius;
            n = poly->m_normals[best];
            break;
        }
        // Outside, plane separation is too short near corners: for the same box and the point (2,
        // 2) it gives 1, while the corner is 1.414 away. The nearest edge segment gives the true
        // distance.
        for (int32 i = 0; i < poly->m_count; ++i) {
            float di = 0.0f;
            b2Vec2 ni;
            SegmentDistance(p, poly->m_vertices[i], poly->m_vertices[(i + 1) % poly->m_count], poly->m_radius, &di,
                            &ni);
            if (di < d) {
                d = di;
                n = ni;
            }
        }
        break;
    }
    case b2Shape::e_edge: {
        const auto* e = static_cast<const b2EdgeShape*>(fixture.GetShape());
        // An edge has no inside, so the normal points to whichever side the point lies on.
        SegmentDistance(p, e->m_vertex1, e->m_vertex2, e->m_radius, &d, &n);
        break;
    }
    case b2Shape::e_chain: {
        // A chain keeps no edge objects; GetChildEdge fills this temporary with the link numbered
        // child.
        b2EdgeShape e;
        static_cast<const b2ChainShape*>(fixture.GetShape())->GetChildEdge(&e, child);
        SegmentDistance(p, e.m_vertex1, e.m_vertex2, e.m_radius, &d, &n);
        break;
    }
    default:
        break;
    }
    *distance = d;
    *normal = b2Mul(xf.q, n);
}

// Appends a query's solid fixtures to a vector the caller owns and must clear between queries.
// Box2D matches bounding boxes here, so a gathered fixture may not touch at all; ShapeDistance
// decides that. Returning true keeps the query going.
struct FixtureGather : b2QueryCallback {
    std::vector<b2Fixture*>* out;
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (!fixture->IsSensor()) out->push_back(fixture);
        return true;
    }
};

// Cell coordinates kept in a range where the key arithmetic cannot overflow;
// a position gone NaN (a gravity of 1e38 gets there) takes the lowest.
int32_t Cell(float v, float inverse)
{
    const double c = std::floor(double(v) * inverse);
    // Written as a negated test because comparisons with NaN are false. The limit of 1e9 also
    // leaves room for the cx - 1 and cx + 1 that FindContacts computes in int32_t.
    if (!(c > -1.0e9)) return -1000000000;
    return c < 1.0e9 ? int32_t(c) : 1000000000;
}

uint64_t CellKey(int32_t x, int32_t y)
{
    // Row in the high half, column in the low half. Flipping the sign bit makes unsigned order
    // match signed order: -1 becomes 0x7fffffff, just below 0 at 0x80000000. Sorted keys thus run
    // row by row, and cells side by side have consecutive keys.
    return (uint64_t(uint32_t(y) ^ 0x80000000u) << 32) | uint64_t(uint32_t(x) ^ 0x80000000u);
}

}  // namespace

// The pointer leads into this object and lives no longer than it does; kNone gives null, which
// CreateGroup turns into a null group.
const b2Shape* ParticleShape::Get() const
{
    switch (kind) {
    case kCircle: return &circle;
    case kPolygon: return &polygon;
    default: return nullptr;
    }
}

int32_t ParticleSystem::Create(uint32_t f, b2Vec2 p, b2Vec2 v, ParticleColour c, int32_t user)
{
    if (Full()) {
        if (Count() >= kParticleLimit) Physics_Refuse(("particle count is at most " + std::to_string(kParticleLimit)).c_str());
        return -1;
    }
    // The five arrays must keep equal length, since one index names one particle in all of them.
    // Appending puts the particle after every group's range, so it belongs to none until a caller
    // sets one.
    flags.push_back(f);
    position.push_back(p);
    velocity.push_back(v);
    colour.push_back(c);
    user_data.push_back(user);
    return Count() - 1;
}

ParticleGroup* ParticleSystem::CreateGroup(const ParticleGroupDef& def)
{
    const b2Shape* shape = def.shape.Get();
    if (shape == nullptr) return nullptr;
    const b2Transform identity(b2Vec2(0.0f, 0.0f), b2Rot(0.0f));
    b2AABB box;
    shape->ComputeAABB(&box, identity, 0);
    const float stride = Stride();
    // Grid lines are multiples of the stride in the shape's own space. With radius 1 the stride is
    // 1.5, and a box from -3 to 3 gives -2 to 2, or 25 points. Doubles keep a huge box from
    // overflowing before the check.
    const double x0 = std::floor(double(box.lowerBound.x) / stride), y0 = std::floor(double(box.lowerBound.y) / stride);
    const double x1 = std::ceil(double(box.upperBound.x) / stride), y1 = std::ceil(double(box.upperBound.y) / stride);
    // Negated so that a NaN or infinite extent is refused too, before the casts to int64_t below.
    if (!((x1 - x0 + 1.0) * (y1 - y0 + 1.0) <= kMaxGridPoints)) {
        Physics_Refuse("particle group fits in memory");
        return nullptr;
    }
    auto group = std::make_unique<ParticleGroup>();
    group->first = Count();
    const b2Transform xf(def.position, b2Rot(def.angle));
    bool full = false;
    // The upper bound is exclusive. The first refused Create ends both loops and the particles
    // made so far stay.
    for (int64_t iy = int64_t(y0); !full && float(iy) * stride < box.upperBound.y; ++iy) {
        for (int64_t ix = int64_t(x0); !full && float(ix) * stride < box.upperBound.x; ++ix) {
            const b2Vec2 local(float(ix) * stride, float(iy) * stride);
            if (!shape->TestPoint(identity, local)) continue;
            const b2Vec2 p = b2Mul(xf, local);
            // Adds the spin about the definition's position, so the particles start out moving as
            // one turning body.
            const b2Vec2 v = def.linear_velocity + b2Cross(def.angular_velocity, p - def.position);
            full = Create(def.flags, p, v, def.colour, def.user_data) < 0;
        }
    }
    // Everything appended since first belongs to the group. No grid point inside the shape, or a
    // full system, leaves an empty group that is still returned.
    group->end = Count();
    group->group_flags = def.group_flags;
    group->strength = def.strength;
    group->user_data = def.user_data;
    group->destroy_automatically = def.destroy_automatically;
    group->position = def.position;
    group->angle = def.angle;
    group->linear_velocity = def.linear_velocity;
    group->angular_velocity = def.angular_velocity;
    // The vector holds owning pointers, so the returned address survives its growth; Join,
    // FreeDeadGroups and Clear end it.
    groups.push_back(std::move(group));
    return groups.back().get();
}

void ParticleSystem::Destroy(int32_t index)
{
    // Indices out of range are ignored. A marked particle keeps its index, still counts and still
    // moves in Step until Compact runs.
    if (index >= 0 && index < Count()) flags[size_t(index)] |= kParticleZombie;
}

int32_t ParticleSystem::DestroyInShape(const b2Shape& shape, const b2Transform& xf)
{
    int32_t marked = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (shape.TestPoint(xf, position[size_t(i)])) {
            // Particles marked earlier are not skipped, so they count again in the result.
            Destroy(i);
            ++marked;
        }
    return marked;
}

// The group object stays. Compact empties its range and marks it dead if destroy_automatically is
// set.
void ParticleSystem::DestroyGroupParticles(ParticleGroup* group)
{
    for (int32_t i = group->first; i < group->end; ++i) Destroy(i);
}

// Swaps the adjacent blocks first..middle and middle..last, keeping the order inside each, and
// shifts the groups in them. For 2, 5, 9 a group at 2..5 moves to 6..9 and one at 5..9 to 2..6.
// The block borders must not cut through a group.
void ParticleSystem::Rotate(int32_t first, int32_t middle, int32_t last)
{
    auto turn = [&](auto& v) { std::rotate(v.begin() + first, v.begin() + middle, v.begin() + last); };
    turn(flags);
    turn(position);
    turn(velocity);
    turn(colour);
    turn(user_data);
    for (auto& g : groups) {
        if (g->first >= first && g->first < middle && g->end <= middle) {
            g->first += last - middle;
            g->end += last - middle;
        } else if (g->first >= middle && g->first < last) {
            g->first -= middle - first;
            g->end -= middle - first;
        }
    }
}

void ParticleSystem::Join(ParticleGroup* to, ParticleGroup* from)
{
    if (to == from) return;
    if (from->Count() > 0) {
        if (to->Count() == 0) {
            to->first = from->first;
            to->end = from->end;
        } else if (from->first >= to->end) {
            // Brings from directly behind to. With to at 0..3, another group at 3..5 and from at
            // 5..9, from lands on 3..7, the other on 7..9, and to becomes 0..7. Rotate has already
            // updated from->end when it is read next.
            Rotate(to->end, from->first, from->end);
            to->end = from->end;
        } else {
            // The mirrored case: from moves up until it ends where to begins, so to only has to
            // start earlier.
            Rotate(from->first, from->end, to->first);
            to->first = from->first;
        }
    }
    // Flags are united, so joining a rigid group makes the whole result rigid; the other settings
    // of to stay.
    to->group_flags |= from->group_flags;
    // Frees from, which must be in groups, since erasing at end() is undefined. Later groups move
    // down one place, which makes group_of_ stale until Step rebuilds it.
    groups.erase(std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.get() == from; }));
}

void ParticleSystem::Compact()
{
    const int32_t n = Count();
    // Entry i is the number of kept particles before i, which is also the new index. With 1 and 3
    // of five marked it reads 0, 1, 1, 2, 2, 3, and a group at 1..4 becomes 1..2. The extra entry
    // serves an end equal to n.
    std::vector<int32_t> kept_before(size_t(n) + 1, 0);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        kept_before[size_t(i)] = kept;
        if ((flags[size_t(i)] & kParticleZombie) != 0) continue;
        const size_t to = size_t(kept++), from = size_t(i);
        // The target never lies beyond the source, so copying forward in place overwrites nothing
        // still to be read.
        flags[to] = flags[from];
        position[to] = position[from];
        velocity[to] = velocity[from];
        colour[to] = colour[from];
        user_data[to] = user_data[from];
    }
    kept_before[size_t(n)] = kept;
    if (kept != n) {
        flags.resize(size_t(kept));
        position.resize(size_t(kept));
        velocity.resize(size_t(kept));
        colour.resize(size_t(kept));
        user_data.resize(size_t(kept));
        for (auto& g : groups) {
            g->first = kept_before[size_t(g->first)];
            g->end = kept_before[size_t(g->end)];
        }
    }
    // Runs even when nothing was removed, so a group that was created empty also dies here.
    for (auto& g : groups)
        if (g->Count() == 0 && g->destroy_automatically) g->dead = true;
}

void ParticleSystem::FreeDeadGroups()
{
    std::erase_if(groups, [](const auto& g) { return g->dead; });
}

ParticleGroupMass ParticleSystem::GroupMass(const ParticleGroup& g) const
{
    ParticleGroupMass out;
    const int32_t n = g.Count();
    // An empty group keeps the zero defaults and avoids dividing by n.
    if (n <= 0) return out;
    const float m = MassPerParticle();
    b2Vec2 c(0.0f, 0.0f), v(0.0f, 0.0f);
    for (int32_t i = g.first; i < g.end; ++i) {
        c += position[size_t(i)];
        v += velocity[size_t(i)];
    }
    c *= 1.0f / float(n);
    v *= 1.0f / float(n);
    // Second pass, about the centre found in the first. Two particles of mass m at (1,0) and
    // (-1,0) with velocities (0,1) and (0,-1) give inertia 2m and momentum 2m, hence 1 radian per
    // second.
    float inertia = 0.0f, momentum = 0.0f;
    for (int32_t i = g.first; i < g.end; ++i) {
        const b2Vec2 r = position[size_t(i)] - c;
        inertia += m * b2Dot(r, r);
        momentum += m * b2Cross(r, velocity[size_t(i)] - v);
    }
    out.mass = m * float(n);
    out.inertia = inertia;
    out.centre = c;
    out.velocity = v;
    // A single particle has no inertia about itself, so it gets no spin instead of a division by
    // zero.
    out.angular_velocity = inertia > 0.0f ? momentum / inertia : 0.0f;
    return out;
}

void ParticleSystem::Clear()
{
    flags.clear();
    position.clear();
    velocity.clear();
    colour.clear();
    user_data.clear();
    // Frees the groups, so pointers to them end here; the system's settings stay.
    groups.clear();
}

void ParticleSystem::FindContacts()
{
    const int32_t n = Count();
    // Cells are one diameter wide, so a touching pair lies in the same cell or in adjoining ones.
    // Looking only at later entries, the right cell and the next row meets each pair once.
    const float diameter = Diameter(), inverse = 1.0f / diameter, d2 = diameter * diameter;
    proxies_.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = position[size_t(i)];
        proxies_[size_t(i)] = {CellKey(Cell(p.x, inverse), Cell(p.y, inverse)), i};
    }
    // std::sort is not stable; comparing the index as well keeps the contact order, and so the
    // result, repeatable.
    std::sort(proxies_.begin(), proxies_.end(),
              [](const Proxy& a, const Proxy& b) { return a.cell < b.cell || (a.cell == b.cell && a.index < b.index); });
    contacts_.clear();
    auto consider = [&](int32_t a, int32_t b) {
        const int32_t ga = group_of_[size_t(a)];
        // SolveRigid holds these two in place relative to each other, so no contact is wanted
        // between them.
        if (ga >= 0 && ga == group_of_[size_t(b)] && IsRigid(*groups[size_t(ga)])) return;
        const b2Vec2 d = position[size_t(b)] - position[size_t(a)];
        const float dist2 = b2Dot(d, d);
        if (dist2 >= d2) return;
        const float dist = std::sqrt(dist2);
        // Particles on the same spot get a fixed direction so that pressure can still part them.
        const b2Vec2 normal = dist > FLT_EPSILON ? (1.0f / dist) * d : b2Vec2(0.0f, 1.0f);
        // The weight falls from 1 on the same spot to 0 at one diameter: with diameter 2, a
        // distance of 0.5 gives 0.75.
        contacts_.push_back({a, b, 1.0f - dist * inverse, normal});
    };
    // Each particle tests kParticleNeighbourScan candidates at most, so a
    // pile on one point costs as much as a spread fluid, not its square.
    for (size_t k = 0; k < size_t(n); ++k) {
        const int32_t a = proxies_[k].index;
        const b2Vec2 p = position[size_t(a)];
        const int32_t cx = Cell(p.x, inverse), cy = Cell(p.y, inverse);
        // One budget for both loops below; candidates that turn out too far away use it up as
        // well.
        int32_t scan = kParticleNeighbourScan;
        // This cell's later entries and the cell to the right.
        const uint64_t right = CellKey(cx + 1, cy);
        for (size_t j = k + 1; scan > 0 && j < size_t(n) && proxies_[j].cell <= right; ++j, --scan)
            consider(a, proxies_[j].index);
        // The three cells of the next row.
        const uint64_t lo = CellKey(cx - 1, cy + 1), hi = CellKey(cx + 1, cy + 1);
        // Keys of the next row are greater than this particle's own, so the search can begin at k.
        auto it = std::lower_bound(proxies_.begin() + ptrdiff_t(k), proxies_.end(), lo,
                                   [](const Proxy& proxy, uint64_t cell) { return proxy.cell < cell; });
        for (size_t j = size_t(it - proxies_.begin()); scan > 0 && j < size_t(n) && proxies_[j].cell <= hi; ++j, --scan)
            consider(a, proxies_[j].index);
    }
}

void ParticleSystem::SolvePressureAndDamping(float h)
{
    const size_t n = size_t(Count());
    weights_.assign(n, 0.0f);
    for (const Contact& c : contacts_) {
        weights_[size_t(c.a)] += c.weight;
        weights_[size_t(c.b)] += c.weight;
    }
    // Pressure in velocity units per unit weight: a fraction of the speed
    // that crosses a diameter in one sub-step.
    const float critical = Diameter() / h;
    // The array changes meaning here from summed weight to pressure. With diameter 2, h 0.01 and
    // weight 3, critical is 200 and the pressure is 0.05 * 2 * 200 = 20.
    for (float& w : weights_) {
        const float over = std::max(0.0f, std::min(w, kMaxWeight) - kMinWeight);
        w = std::min(kPressureStrength * over, kMaxPressure) * critical;
    }
    for (const Contact& c : contacts_) {
        // Inverse masses in particle masses: 0 keeps a wall's velocity unchanged, and a pair of
        // walls is skipped since share would divide by zero.
        const float ia = (flags[size_t(c.a)] & kParticleWall) != 0 ? 0.0f : 1.0f;
        const float ib = (flags[size_t(c.b)] & kParticleWall) != 0 ? 0.0f : 1.0f;
        if (ia + ib == 0.0f) continue;
        const float share = 1.0f / (ia + ib);  // effective mass in particle masses
        const b2Vec2 push = (share * c.weight * (weights_[size_t(c.a)] + weights_[size_t(c.b)])) * c.normal;
        velocity[size_t(c.a)] -= ia * push;
        velocity[size_t(c.b)] += ib * push;
        // Damping: approaching neighbours lose their closing speed, and a
        // little of any relative motion goes so a pile comes to rest.
        const b2Vec2 relative = velocity[size_t(c.b)] - velocity[size_t(c.a)];
        const float vn = b2Dot(relative, c.normal);
        // Two free particles with weight 0.5 and damping 1, closing at 2, have d = 0.25. Then f is
        // 0.25 + 0.5 = 0.75 for each, and the closing speed drops to 0.5.
        const float d = std::clamp(damping, 0.0f, 1.0f) * share * c.weight;
        b2Vec2 f = (kViscosity * d) * relative;
        if (vn < 0.0f) f += (d * vn) * c.normal;
        velocity[size_t(c.a)] += ia * f;
        velocity[size_t(c.b)] -= ib * f;
    }
}

void ParticleSystem::SolveRigid(float h)
{
    for (auto& gp : groups) {
        ParticleGroup& g = *gp;
        if (!IsRigid(g) || g.Count() <= 0) continue;
        // Exact rotation, so the shape does not drift.
        const ParticleGroupMass mass = GroupMass(g);
        const b2Rot turn(mass.angular_velocity * h);
        const b2Vec2 shift = h * mass.velocity;
        for (int32_t i = g.first; i < g.end; ++i) {
            // The turned offset serves both lines below, so the stored velocities describe the
            // same rotation that GroupMass reads back later.
            const b2Vec2 r = b2Mul(turn, position[size_t(i)] - mass.centre);
            velocity[size_t(i)] = mass.velocity + b2Cross(mass.angular_velocity, r);
            position[size_t(i)] = mass.centre + shift + r;
        }
        // The group's position need not be its centre of mass, so it is carried around the centre
        // like a particle.
        g.position = mass.centre + shift + b2Mul(turn, g.position - mass.centre);
        g.angle += mass.angular_velocity * h;
        g.linear_velocity = mass.velocity;
        g.angular_velocity = mass.angular_velocity;
    }
}

// Deepest overlap of a particle of radius r at p with any fixture near it.
bool ParticleSystem::DeepestTouch(b2World& world, b2Vec2 p, float r, Touch* out)
{
    FixtureGather gather;
    gather.out = &found_;
    found_.clear();
    b2AABB box;
    box.lowerBound = p - b2Vec2(r, r);
    box.upperBound = p + b2Vec2(r, r);
    world.QueryAABB(&gather, box);
    bool touched = false;
    for (b2Fixture* f : found_)
        for (int32 child = 0; child < f->GetShape()->GetChildCount(); ++child) {
            float d = 0.0f;
            b2Vec2 n;
            ShapeDistance(*f, child, p, &d, &n);
            // The first touch is taken at any depth, later ones only if deeper. With r = 1, d =
            // 0.25 gives depth 0.75, and d = -0.5 gives 1.5.
            if (d >= r || (touched && r - d <= out->depth)) continue;
            touched = true;
            out->depth = r - d;
            out->normal = n;
            out->surface = f->GetBody()->GetLinearVelocityFromWorldPoint(p);
        }
    return touched;
}

void ParticleSystem::CollideRigidGroups(b2World& world)
{
    struct Hit {
        int32_t index;
        Touch touch;
    };
    std::vector<Hit> hits;
    for (auto& gp : groups) {
        ParticleGroup& g = *gp;
        if (!IsRigid(g) || g.Count() <= 0) continue;
        // Positions: move the whole group out by its deepest overlap, a few
        // times for corners.
        hits.clear();
        for (int pass = 0; pass < 4; ++pass) {
            Touch deepest{0.0f, b2Vec2(0.0f, 0.0f), b2Vec2(0.0f, 0.0f)};
            bool any = false;
            for (int32_t i = g.first; i < g.end; ++i) {
                Touch t;
                if (!DeepestTouch(world, position[size_t(i)], radius, &t)) continue;
                // Only the first pass records hits: the shift afterwards parts the group from the
                // fixtures, but the velocity solve still needs these touches.
                if (pass == 0) hits.push_back({i, t});
                if (!any || t.depth > deepest.depth) deepest = t;
                any = true;
            }
            if (!any) break;
            // The extra quarter slop keeps rounding from reporting the same touch again in the
            // next pass.
            const b2Vec2 shift = (deepest.depth + 0.25f * b2_linearSlop) * deepest.normal;
            for (int32_t i = g.first; i < g.end; ++i) position[size_t(i)] += shift;
            g.position += shift;
        }
        if (hits.empty()) continue;
        // Velocities: inelastic impulses at the touching particles on the
        // group as one body.
        const ParticleGroupMass m = GroupMass(g);
        if (m.mass <= 0.0f) continue;
        b2Vec2 v = m.velocity;
        float omega = m.angular_velocity;
        const float inverse_mass = 1.0f / m.mass, inverse_inertia = m.inertia > 0.0f ? 1.0f / m.inertia : 0.0f;
        // Each impulse changes the speed at the other touching particles, so the hits are gone
        // through several times.
        for (int pass = 0; pass < 4; ++pass)
            for (const Hit& hit : hits) {
                const b2Vec2 r = position[size_t(hit.index)] - m.centre;
                const b2Vec2 n = hit.touch.normal;
                const float vn = b2Dot(v + b2Cross(omega, r) - hit.touch.surface, n);
                if (vn >= 0.0f) continue;
                const float rn = b2Cross(r, n);
                // Removes the approach speed at this point. With mass 2, a hit in line with the
                // centre and vn = -3, j is 3 / 0.5 = 6 and v changes by 3. The fixture's body
                // receives no impulse in return.
                const float j = -vn / (inverse_mass + rn * rn * inverse_inertia);
                v += (j * inverse_mass) * n;
                omega += j * rn * inverse_inertia;
            }
        for (int32_t i = g.first; i < g.end; ++i)
            velocity[size_t(i)] = v + b2Cross(omega, position[size_t(i)] - m.centre);
        g.linear_velocity = v;
        g.angular_velocity = omega;
    }
}

void ParticleSystem::CollideWithFixtures(b2World& world, float h)
{
    std::vector<b2Fixture*> found;
    FixtureGather gather;
    gather.out = &found;
    const float r = radius;
    for (size_t i = 0; i < flags.size(); ++i) {
        const int32_t k = group_of_[i];
        if ((flags[i] & kParticleWall) != 0 || (k >= 0 && IsRigid(*groups[size_t(k)]))) continue;
        b2Vec2 p = position[i];
        b2Vec2& v = velocity[i];
        // Undoes the move Step has just made, so h and v must be the ones used there.
        const b2Vec2 from = p - h * v;
        b2AABB box;
        box.lowerBound = b2Min(from, p) - b2Vec2(r, r);
        box.upperBound = b2Max(from, p) + b2Vec2(r, r);
        found.clear();
        world.QueryAABB(&gather, box);
        for (b2Fixture* f : found) {
            for (int32 child = 0; child < f->GetShape()->GetChildCount(); ++child) {
                // A fast particle must not pass through a thin shape.
                if (b2DistanceSquared(from, p) > r * r) {
                    b2RayCastInput ray{from, p, 1.0f};
                    b2RayCastOutput hit;
                    // Sets the particle just in front of the surface it would have crossed; the
                    // overlap test below then pushes it out to its full radius.
                    if (f->RayCast(&hit, ray, child)) p = from + hit.fraction * (p - from) + b2_linearSlop * hit.normal;
                }
                float d = 0.0f;
                b2Vec2 n;
                ShapeDistance(*f, child, p, &d, &n);
                if (d >= r) continue;
                p += (r - d) * n;
                const b2Vec2 surface = f->GetBody()->GetLinearVelocityFromWorldPoint(p);
                // Inelastic along the normal, Coulomb friction along the surface.
                const b2Vec2 relative = v - surface;
                const float vn = b2Dot(relative, n);
                if (vn >= 0.0f) continue;
                const b2Vec2 tangent = relative - vn * n;
                const float slide = tangent.Length();
                // Friction takes at most the sliding speed, so it never reverses it. With vn = -4,
                // friction 0.5 and slide 3, it takes 2 and leaves 1.
                const float stop = std::min(slide, -vn * f->GetFriction());
                v -= vn * n;
                if (slide > 0.0f) v -= (stop / slide) * tangent;
            }
        }
        position[i] = p;
    }
}

void ParticleSystem::Step(b2World& world, float h)
{
    const int32_t n = Count();
    // The negated test also turns away a NaN time step.
    if (n == 0 || !(h > 0.0f)) return;
    // Rebuilt in each sub-step because Join, Compact and FreeDeadGroups change ranges and places
    // in groups. FindContacts and CollideWithFixtures index it by particle.
    group_of_.assign(size_t(n), -1);
    for (size_t k = 0; k < groups.size(); ++k)
        for (int32_t i = groups[k]->first; i < groups[k]->end; ++i) group_of_[size_t(i)] = int32_t(k);
    const b2Vec2 g = gravity_scale * world.GetGravity();
    for (int32_t i = 0; i < n; ++i)
        if ((flags[size_t(i)] & kParticleWall) == 0) velocity[size_t(i)] += h * g;
    FindContacts();
    SolvePressureAndDamping(h);
    SolveRigid(h);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = group_of_[size_t(i)];
        // SolveRigid has already moved the rigid groups; moving them here would count the step
        // twice.
        if ((flags[size_t(i)] & kParticleWall) != 0 || (k >= 0 && IsRigid(*groups[size_t(k)]))) continue;
        position[size_t(i)] += h * velocity[size_t(i)];
    }
    CollideWithFixtures(world, h);
    CollideRigidGroups(world);
}
