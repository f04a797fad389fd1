// The world's particle operations: unit conversion at the border, the
// pending group definition, the group slot table, particle data written to
// buffers and particles drawn with a sprite frame.
#include <algorithm>
#include <cmath>
#include <vector>

#include "data/buffer.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"
#include "physics/input_checks.h"
#include "physics/world.h"

namespace {

// Script colour (red in the low byte) and alpha 0..1 as particle bytes; the
// alpha product is truncated and kept within a byte.
ParticleColour ColourBytes(int32_t colour, float alpha)
{
    // Alpha 0.5 gives 127.5 and is stored as 127. A negative or NaN alpha fails both comparisons
    // below and becomes 0.
    const float a = alpha * 255.0f;
    ParticleColour c;
    c.r = uint8_t(colour & 0xff);
    c.g = uint8_t((colour >> 8) & 0xff);
    c.b = uint8_t((colour >> 16) & 0xff);
    c.a = a >= 255.0f ? 255 : (a > 0.0f ? uint8_t(a) : 0);
    return c;
}

// New flags for a particle; one already deleted stays deleted.
void KeepDeletion(uint32_t* flags, uint32_t value) { *flags = value | (*flags & kParticleZombie); }

// Packs alpha in the top byte, then red, green and blue, so red and blue sit the other way round
// from a script colour. Opaque red 255, green 128, blue 0 becomes 0xffff8000.
uint32_t DeviceColour(const ParticleColour& c)
{
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

}  // namespace

// Takes pixels and pixels per second and multiplies them by scale to get metres; at scale 0.1 an x
// of 50 becomes 5. Returns -1 without creating anything when a coordinate or velocity is not
// finite.
int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float xv, float yv, int32_t colour, float alpha,
                                      int32_t category)
{
    if (!Physics_CheckFinite({x, y, xv, yv}, "particle position and velocity are finite")) return -1;
    return particles.Create(flags, b2Vec2(x * scale, y * scale), b2Vec2(xv * scale, yv * scale),
                            ColourBytes(colour, alpha), category);
}

void CPhysicsWorld::DestroyParticle(int32_t index) { particles.Destroy(index); }

// The circle shape keeps its centre at its own origin and the transform carries it to (x, y), so
// both the radius and the position have to be scaled.
void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float r)
{
    if (!Physics_CheckFinite({x, y, r}, "particle region is finite")) return;
    b2CircleShape circle;
    circle.m_radius = r * scale;
    particles.DestroyInShape(circle, b2Transform(b2Vec2(x * scale, y * scale), b2Rot(0.0f)));
}

// hw and hh are half sizes, as SetAsBox expects: 10 and 20 cover an area 20 pixels wide and 40
// high, centred on (x, y) and never rotated.
void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float hw, float hh)
{
    if (!Physics_CheckFinite({x, y, hw, hh}, "particle region is finite")) return;
    b2PolygonShape box;
    box.SetAsBox(hw * scale, hh * scale);
    particles.DestroyInShape(box, b2Transform(b2Vec2(x * scale, y * scale), b2Rot(0.0f)));
}

// Points are world pixels. Those beyond b2_maxPolygonVertices are left out, and a negative count
// is treated as none, which keeps the loop inside the fixed array. One non-finite point cancels
// the whole deletion.
void CPhysicsWorld::DeleteParticlesInPolygon(const b2Vec2* points, int32_t count)
{
    b2Vec2 scaled[b2_maxPolygonVertices];
    const int32_t n = std::clamp(count, 0, int32_t(b2_maxPolygonVertices));
    for (int32_t i = 0; i < n; ++i) {
        if (!Physics_CheckFinite({points[i].x, points[i].y}, "particle region is finite")) return;
        scaled[i] = scale * points[i];
    }
    // This has to come before Set, because Box2D asserts on vertex lists it cannot build a polygon
    // from.
    if (!Physics_CheckPolygon(scaled, n)) return;
    b2PolygonShape polygon;
    polygon.Set(scaled, n);
    // The identity transform is right here because the vertices are already in world coordinates,
    // unlike the circle and box, which are built around their own origin.
    particles.DestroyInShape(polygon, b2Transform(b2Vec2(0.0f, 0.0f), b2Rot(0.0f)));
}

// Replaces the flags rather than adding to them, apart from the deletion bit, which KeepDeletion
// carries over. An index outside the current particles is ignored.
void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags)
{
    if (index >= 0 && index < particles.Count()) KeepDeletion(&particles.flags[size_t(index)], flags);
}

// Category 0 stands for every particle, so particles whose own category is 0 cannot be picked out
// alone.
void CPhysicsWorld::SetParticleCategoryFlags(int32_t category, uint32_t flags)
{
    for (int32_t i = 0; i < particles.Count(); ++i)
        if (category == 0 || particles.user_data[size_t(i)] == category) KeepDeletion(&particles.flags[size_t(i)], flags);
}

// Turns a script's group number into a pointer. The result is null for a negative number, one past
// the table or a slot that has been emptied, so callers must test it.
ParticleGroup* CPhysicsWorld::ParticleGroupAt(int32_t slot) const
{
    return slot >= 0 && size_t(slot) < group_table.size() ? group_table[size_t(slot)] : nullptr;
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t slot, uint32_t flags)
{
    if (ParticleGroup* g = ParticleGroupAt(slot)) g->group_flags = flags;
}

// A missing group and a group without flags both answer 0, so the result cannot be used to test
// whether a group exists.
uint32_t CPhysicsWorld::GetParticleGroupFlags(int32_t slot) const
{
    const ParticleGroup* g = ParticleGroupAt(slot);
    return g != nullptr ? g->group_flags : 0;
}

// Starts a definition that EndParticleGroup turns into a group. Everything is written to
// pending_group except its shape, which keeps whatever an earlier shape call left. When a
// placement value is not finite, the previous definition stays wholly unchanged.
void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t group_flags, float x, float y, float angle, float xv,
                                       float yv, float angular_velocity, int32_t colour, float alpha, float strength,
                                       int32_t category)
{
    if (!Physics_CheckFinite({x, y, angle, xv, yv, angular_velocity}, "particle group placement is finite")) return;
    ParticleGroupDef& d = pending_group;
    d.flags = flags;
    d.group_flags = group_flags;
    d.position = b2Vec2(x * scale, y * scale);
    // Script angles are degrees and turn the opposite way to the world's, hence the minus sign: 90
    // becomes about -1.571 radians.
    d.angle = -angle * kPhysicsPi / 180.0f;
    d.linear_velocity = b2Vec2(xv * scale, yv * scale);
    d.angular_velocity = angular_velocity * kPhysicsPi / 180.0f;
    d.colour = ColourBytes(colour, alpha);
    d.strength = strength;
    d.destroy_automatically = true;
    d.user_data = category;
}

// The circle is centred on the group's own position. The sign of the radius is dropped, so -8 at
// scale 0.1 gives 0.8 metres.
void CPhysicsWorld::SetParticleGroupCircle(float r)
{
    if (!Physics_CheckFinite({r}, "particle group shape is finite")) return;
    ParticleShape& s = pending_group.shape;
    s.kind = ParticleShape::kCircle;
    s.circle.m_p.SetZero();
    s.circle.m_radius = std::fabs(r * scale);
}

void CPhysicsWorld::SetParticleGroupBox(float hw, float hh)
{
    if (!Physics_CheckFinite({hw, hh}, "particle group shape is finite")) return;
    // A zero half size would give a flat box without area, so it counts as one pixel, before
    // scaling.
    const float w = hw == 0.0f ? 1.0f : hw, h = hh == 0.0f ? 1.0f : hh;
    ParticleShape& s = pending_group.shape;
    s.kind = ParticleShape::kPolygon;
    s.polygon.SetAsBox(w * scale, h * scale);
}

// Opens an empty polygon for AddParticleGroupPoint to fill. It must be called before the points
// are added, and calling it again discards those collected so far.
void CPhysicsWorld::SetParticleGroupPolygon()
{
    ParticleShape& s = pending_group.shape;
    s.kind = ParticleShape::kPolygon;
    s.polygon.m_count = 0;
    s.polygon.m_centroid.SetZero();
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    ParticleShape& s = pending_group.shape;
    // Points are dropped silently when the pending shape is not a polygon or already holds
    // b2_maxPolygonVertices, the size of the m_vertices array.
    if (s.kind != ParticleShape::kPolygon || s.polygon.m_count >= b2_maxPolygonVertices) return;
    if (!Physics_CheckFinite({x, y}, "particle group shape is finite")) return;
    // Only the raw vertex is stored. Normals and centroid are not worked out until
    // EndParticleGroup calls Set, so the shape is not usable before then.
    s.polygon.m_vertices[s.polygon.m_count++] = b2Vec2(x * scale, y * scale);
}

// Finds a slot that is past the table's end or null, growing the table if needed. The slot is not
// reserved: its entry stays null until the caller stores a group there.
int32_t CPhysicsWorld::FreeParticleGroupSlot()
{
    const size_t slot = size_t(free_groups.Take([this](int64_t i) { return size_t(i) >= group_table.size() || group_table[size_t(i)] == nullptr; }));
    const size_t n = group_table.size();
    // Growth is by about half, but at least far enough to include the slot: 10 entries become (30
    // + 3) / 2 = 16, and an empty table asked for slot 0 becomes 1.
    if (slot >= n) group_table.resize(std::max(slot + 1, (n * 3 + 3) / 2), nullptr);
    return int32_t(slot);
}

// Builds the group from pending_group and returns its slot, or -1 when there is no shape, the
// polygon is refused or the group cannot be created. The pending definition is not cleared here,
// so its shape carries over to the next group unless a shape call replaces it.
int32_t CPhysicsWorld::EndParticleGroup()
{
    ParticleShape& s = pending_group.shape;
    if (s.kind == ParticleShape::kNone) {
        Physics_Refuse("particle group has a shape");
        return -1;
    }
    if (s.kind == ParticleShape::kPolygon) {
        // The vertices are copied out first because Set writes to m_vertices, the array they come
        // from.
        b2Vec2 points[b2_maxPolygonVertices];
        const int32_t n = s.polygon.m_count;
        std::copy(s.polygon.m_vertices, s.polygon.m_vertices + n, points);
        if (!Physics_CheckPolygon(points, n)) return -1;
        s.polygon.Set(points, n);
    }
    ParticleGroup* g = particles.CreateGroup(pending_group);
    if (g == nullptr) return -1;
    // The slot is looked for only once the group exists, so a failed creation uses up no number.
    const int32_t slot = FreeParticleGroupSlot();
    group_table[size_t(slot)] = g;
    return slot;
}

void CPhysicsWorld::JoinParticleGroups(int32_t to, int32_t from)
{
    ParticleGroup* a = ParticleGroupAt(to);
    ParticleGroup* b = ParticleGroupAt(from);
    // Joining a group to itself must stop here, or the surviving group would lose its slot below.
    if (a == nullptr || b == nullptr || a == b) return;
    particles.Join(a, b);
    // The entry is nulled as its number goes back to free_groups, because FreeParticleGroupSlot
    // accepts a slot inside the table only when it is null. The joined group is reached through
    // the slot in to.
    group_table[size_t(from)] = nullptr;
    free_groups.Add(from);
}

// Gives up the slot at once, so the number may be handed to the next group while a script still
// holds it.
void CPhysicsWorld::DeleteParticleGroup(int32_t slot)
{
    ParticleGroup* g = ParticleGroupAt(slot);
    if (g == nullptr) return;
    particles.DestroyGroupParticles(g);
    // The group is still written to after DestroyGroupParticles, so that call must leave the
    // object allocated.
    g->destroy_automatically = true;
    group_table[size_t(slot)] = nullptr;
    free_groups.Add(slot);
}

// The order matters: table entries for dead groups have to be cleared before FreeDeadGroups, or
// the loop would read the dead mark through freed pointers and the table would keep them.
void CPhysicsWorld::RemoveDeletedParticles()
{
    particles.Compact();
    for (size_t i = 0; i < group_table.size(); ++i) {
        if (group_table[i] == nullptr || !group_table[i]->dead) continue;
        group_table[i] = nullptr;
        free_groups.Add(int64_t(i));
    }
    particles.FreeDeadGroups();
}

void CPhysicsWorld::DestroyParticleGroups()
{
    // The loop variable is a reference to the pointer, so setting it to null changes the table
    // itself.
    for (ParticleGroup*& slot : group_table) {
        if (slot == nullptr) continue;
        particles.DestroyGroupParticles(slot);
        slot = nullptr;
    }
    // The free numbers and the table are emptied together, so that no number from the old table
    // outlives it.
    free_groups.Clear();
    group_table.clear();
}

// Writes particles from first up to but not including end. A range that does not fit the current
// particles writes nothing at all, rather than being cut short. Each bit of data_flags adds fields
// in the fixed order below: 1 flags, 2 position, 4 velocity, 8 colour, 16 category. For example,
// 10 (2 + 8) gives two floats and one 32-bit colour, 12 bytes of data per particle.
void CPhysicsWorld::WriteParticleData(Buffer_Base* buffer, uint32_t data_flags, int32_t first, int32_t end) const
{
    const int32_t count = particles.Count();
    if (buffer == nullptr || first < 0 || first >= count || end < first || end > count) return;
    // Kept so that the buffer can be put back where writing began, leaving a reader at the first
    // particle's data.
    const int32_t start = buffer->position;
    // Positions and velocities are held in metres; multiplying by this returns them to pixels.
    const float inverse = 1.0f / scale;
    auto put = [&](int type, double value) { buffer->Write(type, RValue_MakeReal(value)); };
    for (int32_t i = first; i < end; ++i) {
        const size_t k = size_t(i);
        if (data_flags & 1) put(BUFFER_U32, particles.flags[k]);
        if (data_flags & 2) {
            put(BUFFER_F32, particles.position[k].x * inverse);
            put(BUFFER_F32, particles.position[k].y * inverse);
        }
        if (data_flags & 4) {
            put(BUFFER_F32, particles.velocity[k].x * inverse);
            put(BUFFER_F32, particles.velocity[k].y * inverse);
        }
        if (data_flags & 8) {
            const ParticleColour& c = particles.colour[k];
            put(BUFFER_U32, uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
        }
        if (data_flags & 16) put(BUFFER_S32, particles.user_data[k]);
    }
    buffer->Seek(0, start);
}

namespace {

// A sprite frame's page entry and the texture it samples; false when the
// sprite has no such frame or the texture does not exist.
struct FrameTexture {
    // Borrowed from the sprite, not a copy, so a change made through it is seen by everything else
    // using that frame.
    TexturePageEntry* entry = nullptr;
    DeviceTexture* texture = nullptr;
    // The size of one texture pixel in texture coordinates, used to turn page pixels into the 0 to
    // 1 range.
    float texel_w = 1.0f, texel_h = 1.0f;
    float origin_x = 0.0f, origin_y = 0.0f;
};

bool FindFrame(int32_t sprite, int32_t image, FrameTexture* out)
{
    CSprite* s = Sprite_Get(sprite);
    if (s == nullptr || s->frame_count <= 0) return false;
    // The image number wraps in both directions. With 4 frames, 5 gives 1, while -1 leaves a
    // remainder of -1 and the next line makes it 3.
    int32_t frame = image % s->frame_count;
    if (frame < 0) frame += s->frame_count;
    // The entry list is checked separately from frame_count, since it may be shorter or hold a
    // null for this frame.
    if (size_t(frame) >= s->entries.size() || s->entries[size_t(frame)] == nullptr) return false;
    TexturePageEntry* e = s->entries[size_t(frame)];
    if (!GR_Texture_Exists(e->texture)) return false;
    const TextureEntry* t = GR_Texture_Entry(e->texture);
    out->entry = e;
    out->texture = Texture_ForSampling(t->texture);
    out->texel_w = t->inverse_width;
    out->texel_h = t->inverse_height;
    out->origin_x = float(s->origin_x);
    out->origin_y = float(s->origin_y);
    return true;
}

// Returns matching indices in ascending order, which is also the order they are drawn in. A
// particle with no flags has no bit to match and so passes any mask: with mask 4, flags 0 and 6
// are selected and 2 is not. Category 0 accepts every category.
std::vector<int32_t> SelectParticles(const ParticleSystem& ps, uint32_t type_mask, int32_t category)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < ps.Count(); ++i) {
        const uint32_t f = ps.flags[size_t(i)];
        if ((f == 0 || (f & type_mask) != 0) && (category == 0 || ps.user_data[size_t(i)] == category)) out.push_back(i);
    }
    return out;
}

// The frame and the particles a draw call draws; false when there is none
// of either. A frame trimmed to nothing is drawn one pixel wide and high.
bool PrepareDraw(const ParticleSystem& ps, uint32_t type_mask, int32_t category, int32_t sprite, int32_t image,
                 FrameTexture* f, std::vector<int32_t>* selected)
{
    if (!FindFrame(sprite, image, f)) return false;
    *selected = SelectParticles(ps, type_mask, category);
    if (selected->empty()) return false;
    // This writes to the sprite's own page entry, so the width of 1 remains after the draw.
    if (f->entry->target_width == 0) f->entry->target_width = 1;
    if (f->entry->target_height == 0) f->entry->target_height = 1;
    return true;
}

// Six vertices per selected particle, in requests of whole particles that
// the batch can hold; corner(i, xs, ys) gives a particle's four corners
// (top-left, top-right, bottom-right, bottom-left) and colour(i) its colour.
template <typename Corners, typename Colour>
void EmitQuads(const FrameTexture& f, const std::vector<int32_t>& selected, Corners corners, Colour colour)
{
    const TexturePageEntry& e = *f.entry;
    // Page pixels become texture coordinates: a source_x of 64 on a texture 256 wide gives 0.25.
    const float u0 = float(e.source_x) * f.texel_w, v0 = float(e.source_y) * f.texel_h;
    const float u1 = float(e.source_x + e.source_width) * f.texel_w;
    const float v1 = float(e.source_y + e.source_height) * f.texel_h;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    // Two triangles cover the quad and share its top-left to bottom-right diagonal, so corners 0
    // and 2 appear twice.
    constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    const float z = GR_Draw_GetDepth();
    // Integer division keeps each quad within one request: room for 100 vertices means 16
    // particles, or 96 vertices.
    const size_t per_request = size_t(GR_Batch_GetMaxVertices() / 6);
    for (size_t done = 0; done < selected.size();) {
        const size_t n = std::min(per_request, selected.size() - done);
        auto* v = static_cast<VertexColourTex*>(
            GR_Batch_AllocVertices(PT_TRIANGLELIST, f.texture, kLayoutColourTex, int(n * 6)));
        // When the batch gives no room, the remaining particles are skipped; those from earlier
        // requests have already been written.
        if (v == nullptr) return;
        for (size_t k = 0; k < n; ++k) {
            const int32_t i = selected[done + k];
            float xs[4], ys[4];
            corners(i, xs, ys);
            const uint32_t c = colour(i);
            for (int j = 0; j < 6; ++j) *v++ = VertexColourTex{xs[kOrder[j]], ys[kOrder[j]], z, c, us[kOrder[j]], vs[kOrder[j]]};
        }
        done += n;
    }
}

}  // namespace

// Draws the frame at its own size on each selected particle, unrotated and tinted with that
// particle's colour.
void CPhysicsWorld::DrawParticles(uint32_t type_mask, int32_t category, int32_t sprite, int32_t image) const
{
    FrameTexture f;
    std::vector<int32_t> selected;
    if (!PrepareDraw(particles, type_mask, category, sprite, image, &f, &selected)) return;
    const TexturePageEntry& e = *f.entry;
    const float inverse = 1.0f / scale;
    // The offset from a particle to the quad's top-left corner, which puts the sprite's origin on
    // the particle. With target_x 2 and origin 16 it is -14, so a particle at x 100 is drawn from
    // 86.
    const float left = float(e.target_x) - f.origin_x, top = float(e.target_y) - f.origin_y;
    const float w = float(e.target_width), h = float(e.target_height);
    EmitQuads(
        f, selected,
        [&](int32_t i, float* xs, float* ys) {
            const float x = particles.position[size_t(i)].x * inverse + left;
            const float y = particles.position[size_t(i)].y * inverse + top;
            xs[0] = xs[3] = x;
            xs[1] = xs[2] = x + w;
            ys[0] = ys[1] = y;
            ys[2] = ys[3] = y + h;
        },
        [&](int32_t i) { return DeviceColour(particles.colour[size_t(i)]); });
}

// Draws every selected particle with the same scale, rotation and colour; the particles' own
// colours are not used. The four corners are therefore worked out once, relative to the particle,
// and only moved for each one.
void CPhysicsWorld::DrawParticlesExt(uint32_t type_mask, int32_t category, int32_t sprite, int32_t image, float xscale,
                                     float yscale, float angle, int32_t colour, float alpha) const
{
    FrameTexture f;
    std::vector<int32_t> selected;
    if (!PrepareDraw(particles, type_mask, category, sprite, image, &f, &selected)) return;
    const TexturePageEntry& e = *f.entry;
    const float a = alpha * 255.0f;
    // Red moves up to bits 16 to 23, green stays where it is and blue moves down to the low byte:
    // script colour 0x0000ff at alpha 1 becomes 0xffff0000.
    const uint32_t c = (a >= 255.0f ? 255u : (a > 0.0f ? uint32_t(a) : 0u)) << 24 | uint32_t(colour & 0xff) << 16 | uint32_t(colour & 0xff00) |
                       uint32_t((colour >> 16) & 0xff);
    // Scaling is done after the origin is subtracted, so the origin stays on the particle at any
    // scale.
    const float d = (float(e.target_x) - f.origin_x) * xscale, ey = (float(e.target_y) - f.origin_y) * yscale;
    const float fx = float(e.target_width) * xscale + d, g = float(e.target_height) * yscale + ey;
    float cx[4] = {d, fx, fx, d}, cy[4] = {ey, ey, g, g};
    // The angle goes straight to cos and sin, so it is in radians. Rotation is about the particle:
    // a quarter turn takes corner (10, 0) to (0, -10), which is upwards when y points down.
    if (std::fabs(angle) >= 0.001f) {
        const float cs = std::cos(angle), sn = std::sin(angle);
        for (int k = 0; k < 4; ++k) {
            // Both old values are needed for both results, so they are saved before cx[k] is
            // overwritten.
            const float x = cx[k], y = cy[k];
            cx[k] = x * cs + y * sn;
            cy[k] = -x * sn + y * cs;
        }
    }
    const float inverse = 1.0f / scale;
    EmitQuads(
        f, selected,
        [&](int32_t i, float* xs, float* ys) {
            const float px = particles.position[size_t(i)].x * inverse, py = particles.position[size_t(i)].y * inverse;
            for (int k = 0; k < 4; ++k) {
                xs[k] = px + cx[k];
                ys[k] = py + cy[k];
            }
        },
        [&](int32_t) { return c; });
}
