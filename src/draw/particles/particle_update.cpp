// Particles live here: started from their type, aged, moved, recoloured and
// drawn. Shape particles go straight into the vertex batch, six vertices
// each, so a frame's shape particles share draw calls.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/errors/error.h"
#include "core/profiling/profiler.h"
#include "core/maths/random.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/colour_mix.h"
#include "gfx/textures/embedded_image.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"

namespace {

// Each update ages the particles and lets the dying and the stepping start others, then packs the
// survivors to the front while moving and restyling them, and lets streaming emitters burst last.
// Drawing walks the same array and picks for each particle a sprite, a found page entry or a
// built-in texture, in that order. Types are looked up by index each time, so particles whose type
// is gone still age and die but neither move nor show. The two shape tables are shared state, to
// be filled by Particle_FindShapeImages and Particle_CreateTextures before shapes are drawn.
constexpr double kMotionRadians = 3.141592653589793 / 180.0;
constexpr float kDrawRadians = 0.017453292f;

// Indexed by ParticleShape, so the order must follow the enum.
const char* const kShapeNames[kShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

// Null where no image of the shape's name was found; DrawParticle then turns to g_shape_textures.
TexturePageEntry* g_game_shapes[kShapeCount] = {};
int g_shape_textures[kShapeCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

float R1() { return float(Random_Real(1)); }

// A triangle wave for v from 0 to 4: -1 at 0, 0 at 1, 1 at 2, 0 at 3 and back towards -1 at 4. The
// wiggles multiply their amount by it.
float Tri(float v) { return (v > 2 ? 4 - v : v) - 1; }

// One particle, or none, with chance one in |n| for a negative count.
int32_t SpawnCount(int32_t n)
{
    if (n >= 0) return n;
    // Widened before the sign is turned, since the lowest int32_t has no positive twin. For n = -4
    // the draw is scaled by 4 and cut to a whole number, which is 0 for draws below 0.25.
    return int32_t(R1() * float(-int64_t(n))) == 0 ? 1 : 0;
}

// The first argument lands in the lowest byte: Pack(0x11, 0x22, 0x33) gives 0x332211.
uint32_t Pack(uint32_t a, uint32_t b, uint32_t c) { return (a & 0xFF) | (b & 0xFF) << 8 | (c & 0xFF) << 16; }

// A life drawn in single precision as whole steps: one at the top of int's
// range rounds past it and keeps int's largest.
int32_t WholeSteps(float steps)
{
    // As a float the literal is 2147483648, already one past the range, hence >= and not >. The
    // next float below it, 2147483520, still converts.
    if (steps >= 2147483647.0f) return INT32_MAX;
    return steps <= -2147483648.0f ? INT32_MIN : int32_t(steps);
}

uint32_t RangedByte(uint32_t lo, uint32_t hi) { return uint32_t(int64_t(Particle_Random(float(lo), float(hi), 0))); }

void Age(int32_t ps, CParticleSystem* s)
{
    // The count is read again on every turn, so particles that a spawn appends to this system are
    // aged in the same walk.
    for (int32_t i = 0; i < s->count; ++i) {
        // Spawning may grow the array: keep no reference across it.
        Particle& p = s->particles[size_t(i)];
        ++p.age;
        const ParticleType* t = Particle_TypeGet(p.type);
        const float x = p.x, y = p.y;
        const int32_t own = p.type;
        // The age has already gone up, so a life of 3 ends on the third update, and a life of 0 or
        // less on the first.
        if (p.age >= p.life) {
            // Written before Particle_Create, after which p may refer to storage that has moved.
            // The particle is only marked here; ParticleSystem_Update drops it when it packs the
            // array.
            p.alive = false;
            if (t != nullptr && t->death_count != 0) {
                const int32_t n = SpawnCount(t->death_count);
                if (n > 0) Particle_Create(ps, x, y, t->death_type, n);
            }
            continue;
        }
        if (t == nullptr) continue;
        const int32_t n = SpawnCount(t->step_count);
        if (n < 1) continue;
        // Only steps are barred from spawning their own type; a death may do it. The test comes
        // after the chance is drawn, so a negative count reports only on steps that would have
        // spawned.
        if (t->step_type == own) {
            Error_ReportRuntime("Error: a particle cannot spawn another of the same type", false);
            continue;
        }
        Particle_Create(ps, x, y, t->step_type, n);
    }
}

// A type with what the motion pass needs of it every particle: the gravity's
// components depend on the type alone, so they are worked out once per run.
struct StepType {
    // Goes with the null type, so asking for -1 first answers "missing" without a lookup.
    int32_t index = -1;
    const ParticleType* type = nullptr;
    double gravity_x = 0, gravity_y = 0;

    // Remembers the last type asked for, so a run of particles of one type costs one lookup. The
    // pointer is held for a single walk, during which nothing creates or destroys types.
    void Select(int32_t wanted)
    {
        if (wanted == index) return;
        index = wanted;
        type = Particle_TypeGet(wanted);
        // The gravity of the type before stays behind here, so callers must test type before using
        // it.
        if (type == nullptr) return;
        gravity_x = double(type->gravity) * std::cos(double(type->gravity_direction) * kMotionRadians);
        // At the default direction of 270 the sine is -1, which makes gravity_y the negated
        // amount. Move subtracts it, so the particle gains speed towards larger y.
        gravity_y = double(type->gravity) * std::sin(double(type->gravity_direction) * kMotionRadians);
    }
};

// Increments and gravity change the stored speed and direction for good, while the wiggles at the
// end bend only this step's displacement and so never build up.
void Move(Particle& p, const ParticleType& t, const StepType& cached)
{
    p.xprevious = p.x, p.yprevious = p.y;
    p.speed += t.speed_increment;
    // A negative increment brings the particle to rest instead of sending it backwards.
    if (p.speed < 0) p.speed = 0;
    p.direction += t.direction_increment;
    p.orientation += t.orientation_increment;
    if (t.gravity != 0) {
        const double vx = double(p.speed) * std::cos(double(p.direction) * kMotionRadians) + cached.gravity_x;
        // Directions turn counter-clockwise from the right while y grows downwards, so the
        // vertical part is negated.
        const double vy = -double(p.speed) * std::sin(double(p.direction) * kMotionRadians) - cached.gravity_y;
        double direction = p.direction;
        if (vx != 0) {
            const double c = std::atan2(vy, vx) / kMotionRadians;
            // Turns atan2's -180 to 180 back into a counter-clockwise angle: vx = 1, vy = -1 gives
            // -45 and so direction 45; vx = 1, vy = 1 gives 45 and so 315.
            direction = c <= 0 ? -c : 360 - c;
        } else if (vy > 0) {
            direction = 270;
        } else if (vy < 0) {
            direction = 90;
        }  // a standstill keeps its direction
        // Brings the angle into 0 to 360, also for a kept one that had run past it: 450 becomes 90
        // and -90 becomes 270.
        direction -= std::floor(direction / 360) * 360;
        p.direction = float(direction);
        p.speed = float(std::sqrt(vx * vx + vy * vy));
    }
    // One swing takes 24 steps here and 20 for the speed below, each with its own multiple of the
    // phase, so particles of one type don't sway together.
    const float a = Tri(float((p.age + 3 * p.phase) % 24) / 6);
    const float b = Tri(float((p.age + 4 * p.phase) % 20) / 5);
    const double md = double(p.direction + t.direction_wiggle * a) * kMotionRadians;
    const double ms = double(p.speed + t.speed_wiggle * b);
    p.x = float(double(p.x) + std::cos(md) * ms);
    p.y = float(double(p.y) - std::sin(md) * ms);
}

void Look(Particle& p, const ParticleType& t)
{
    p.size += t.size_increment;
    if (p.size < 0) p.size = 0;
    Particle_UpdateColour(&p);
    // f runs from 0 at birth to 2 at the end of life, with the middle alpha at 1. With a life of
    // 100, age 25 gives 0.5, halfway from the first alpha to the second, and age 75 gives 1.5,
    // halfway from the second to the third.
    const float f = p.life >= 1 ? 2 * float(p.age) / float(p.life) : 1;
    p.alpha = f < 1 ? (1 - f) * t.alpha[0] + f * t.alpha[1] : (2 - f) * t.alpha[1] + (f - 1) * t.alpha[2];
}

uint32_t DeviceColour(uint32_t colour, float alpha)
{
    // Clamped as a float: an alpha far out (or NaN) has no int.
    const float scaled = alpha * 255;
    const int a = !(scaled > 0) ? 0 : scaled >= 255 ? 255 : int(scaled);
    // Red moves from the lowest byte to the third and blue the other way, under the alpha:
    // 0x0000FF at alpha 0.5 becomes 0x7FFF0000.
    return uint32_t(a) << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

void DrawShape(DeviceTexture* texture, float x, float y, float sx, float sy, float angle, uint32_t colour)
{
    auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, texture, kLayoutColourTex, 6));
    if (v == nullptr) return;
    const float px = std::trunc(x), py = std::trunc(y);  // whole pixels, at any distance
    // The quad is 64 units across and centred on the position: a scale of 0.5 reaches from -16 to
    // 16.
    const float left = -32 * sx, right = 64 * sx + left, top = -32 * sy, bottom = 64 * sy + top;
    const float corners[6][4] = {{left, top, 0, 0},     {right, top, 1, 0},  {right, bottom, 1, 1},
                                 {right, bottom, 1, 1}, {left, bottom, 0, 1}, {left, top, 0, 0}};
    const float z = GR_Draw_GetDepth();
    const bool turned = std::fabs(angle) >= 0.0001f;
    const float r = angle * kDrawRadians, c = std::cos(r), sn = std::sin(r);
    for (int k = 0; k < 6; ++k) {
        const float dx = corners[k][0], dy = corners[k][1];
        // With y downwards this turns counter-clockwise: at 90 degrees the corner offset (32, 0)
        // goes to (0, -32), straight up.
        v[k].x = turned ? px + dx * c + dy * sn : px + dx;
        v[k].y = turned ? py - dx * sn + dy * c : py + dy;
        v[k].z = z;
        v[k].colour = colour;
        v[k].u = corners[k][2];
        v[k].v = corners[k][3];
    }
}

// Draws one particle; false stops the system's drawing.
bool DrawParticle(const CParticleSystem& s, const Particle& p, bool* additive)
{
    const ParticleType* t = Particle_TypeGet(p.type);
    if (t == nullptr) return true;
    // Keeps the division by life below from meeting zero. Unlike a missing type, which is merely
    // skipped, this ends the drawing of the whole system.
    if (p.life <= 0) return false;
    CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Get(t->sprite) : nullptr;
    int frame = 0;
    TexturePageEntry* game_shape = nullptr;
    DeviceTexture* texture = nullptr;
    if (sprite != nullptr) {
        if (sprite->frame_count <= 0) return false;
        // A stretched animation spreads the frames over the life: age 50 of 100 with 8 frames
        // gives frame 4. Otherwise one frame passes per step, and the number may run past
        // frame_count.
        frame = !t->animate ? p.subimage
                : t->stretch ? int(int64_t(p.age) * sprite->frame_count / p.life) + p.subimage
                             : p.subimage + p.age;
    } else {
        if (t->shape < 0 || t->shape >= kShapeCount) return false;
        game_shape = g_game_shapes[t->shape];
        if (game_shape == nullptr) {
            CTexture* built_in = GR_Texture_Get(g_shape_textures[t->shape]);
            if (built_in == nullptr) return true;
            texture = Texture_ForSampling(built_in);
        }
    }
    float angle = p.orientation + (t->orientation_relative ? p.direction : 0.0f);
    angle += t->orientation_wiggle * Tri(float((p.age + 2 * p.phase) % 16) * 0.25f);
    const float size = p.size + t->size_wiggle * Tri(float((p.age + p.phase) % 16) * 0.25f);
    const float sx = t->xscale * size, sy = t->yscale * size;
    // The mode is touched only when it changes from one particle to the next; the caller keeps the
    // flag for the length of one system's drawing.
    if (t->additive != *additive) {
        GR_Draw_SetBlendMode(t->additive ? 1 : 0);
        *additive = t->additive;
    }
    const float x = p.x + s.x, y = p.y + s.y;
    if (sprite != nullptr)
        sprite->Draw(frame, x, y, sx, sy, angle, p.colour, p.alpha);
    else if (game_shape != nullptr)
        GR_Texture_DrawPageEntryExt(game_shape, 32, 32, x, y, sx, sy, angle * kDrawRadians, p.colour, p.alpha);
    else
        DrawShape(texture, x, y, sx, sy, angle, DeviceColour(p.colour, p.alpha));
    return true;
}

}  // namespace

float Particle_Random(float min, float max, int32_t distribution)
{
    const float d = max - min;
    // An empty or reversed range gives min and draws no random number.
    if (d <= 0) return min;
    constexpr float k = 0.16666667f;
    if (distribution == kDistrGaussian || distribution == kDistrInvGaussian) {
        float e;
        // Rejection sampling: e is drawn evenly from -3 to 3 and kept with chance exp(-e²/2),
        // which leaves a bell curve around 0.
        do {
            e = float((Random_Real(1) - 0.5) * 6);
        } while (!(std::exp(-e * e / 2) > R1()));
        if (distribution == kDistrGaussian) return min + (e + 3) * k * d;
        // Swaps the halves of the bell: e near 0 lands at min, or near max when just below 0, and
        // e near 3 or -3 lands in the middle.
        if (e < 0) e += 6;
        return min + e * k * d;
    }
    return float(double(min) + Random_Real(1) * double(d));
}

void Particle_Init(float x, float y, int32_t type, Particle* p)
{
    const ParticleType* t = Particle_TypeGet(type);
    if (t == nullptr) return;
    p->alive = true;
    p->type = type;
    p->x = p->xprevious = x;
    p->y = p->yprevious = y;
    p->speed = Particle_Random(t->speed_min, t->speed_max, 0);
    p->direction = Particle_Random(t->direction_min, t->direction_max, 0);
    p->orientation = Particle_Random(t->orientation_min, t->orientation_max, 0);
    p->life = WholeSteps(Particle_Random(float(t->life_min), float(t->life_max), 0));
    p->age = 0;
    // Needs type and age set first, because an age of 0 is what selects the starting colour.
    Particle_UpdateColour(p);
    p->alpha = t->alpha[0];
    p->size = Particle_Random(t->size_min, t->size_max, 0);
    p->subimage = t->random_subimage ? int32_t(Random_Int(10000)) : 0;
    p->phase = int32_t(Random_Int(100000));
}

void Particle_UpdateColour(Particle* p)
{
    const ParticleType* t = Particle_TypeGet(p->type);
    if (t == nullptr) return;
    const uint32_t* w = t->colour;
    if (p->age > 0 && p->life > 0) {
        const float f = float(p->age) / float(p->life);
        if (t->colour_mode == kColourTwo) {
            p->colour = Colour_Merge(w[0], w[1], f > 1 ? 1 : f);
        } else if (t->colour_mode == kColourThree) {
            const float f2 = 2 * f;
            p->colour = f2 > 2 ? Colour_Merge(w[1], w[2], 1)
                        : f2 >= 1 ? Colour_Merge(w[1], w[2], f2 - 1)
                                  : Colour_Merge(w[0], w[1], f2);
        }
        // One colour, RGB, HSV and mix keep what they got at birth; falling through would draw a
        // new random colour every step.
        return;
    }
    switch (t->colour_mode) {
    case kColourRGB: {
        // Drawn in separate initialisers to fix the order red, green, blue; as arguments of one
        // call their order would be unspecified.
        const uint32_t r = RangedByte(w[0], w[1]), g = RangedByte(w[2], w[3]), b = RangedByte(w[4], w[5]);
        p->colour = Pack(r, g, b);
        break;
    }
    case kColourHSV: {
        const uint32_t h = RangedByte(w[0], w[1]), s = RangedByte(w[2], w[3]), v = RangedByte(w[4], w[5]);
        ColourTriple hsv;
        Colour_SetBytes(&hsv, uint8_t(h), uint8_t(s), uint8_t(v));
        p->colour = Colour_HSVToRGB(hsv);
        break;
    }
    case kColourMix: p->colour = Colour_Merge(w[0], w[1], R1()); break;
    default: p->colour = w[0]; break;
    }
}

void ParticleSystem_Update(int32_t ps)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr) return;
    Age(ps, s);
    // One walk compacts the living to the front, in order, and moves and
    // restyles each: a particle's motion and look read only itself and its
    // type, so this matches separate passes value for value.
    StepType cached;
    int32_t kept = 0;
    // Taken only after Age, whose spawning may move the array. The walk itself adds nothing, so
    // the pointer holds.
    Particle* particles = s->particles.data();
    for (int32_t i = 0; i < s->count; ++i) {
        if (!particles[i].alive) continue;
        // kept never passes i, so a copy overwrites only places already read.
        if (kept != i) particles[kept] = particles[i];
        Particle& p = particles[kept++];
        cached.Select(p.type);
        if (cached.type == nullptr) continue;
        Move(p, *cached.type, cached);
        Look(p, *cached.type);
    }
    Particle_SetCount(s, kept);
    // Comes after the new count is set, so the particles started here follow the survivors and are
    // first aged and moved in the next update.
    for (size_t e = 0; e < s->emitters.size(); ++e) {
        const ParticleEmitter& em = s->emitters[e];
        if (em.in_use && em.stream_count != 0) Particle_EmitterBurst(ps, int32_t(e), em.type, em.stream_count);
    }
}

void ParticleSystem_UpdateAll()
{
    ProfileScope marker(STAGE_PARTICLES_UPDATE_ALL);
    for (int32_t ps = 0; ps < Particle_SystemCount(); ++ps) {
        const CParticleSystem* s = Particle_SystemGet(ps);
        if (s != nullptr && s->auto_update) ParticleSystem_Update(ps);
    }
}

void ParticleSystem_Draw(int32_t ps)
{
    const CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr) return;
    bool additive = false;
    const int32_t n = s->count;
    for (int32_t k = 0; k < n; ++k) {
        // Packing keeps the order, so index 0 is the oldest. With three particles and old_to_new
        // off, the order is 2, 1, 0 and the oldest is drawn last, on top.
        const Particle& p = s->particles[size_t(s->old_to_new ? k : n - 1 - k)];
        if (!DrawParticle(*s, p, &additive)) break;
    }
    GR_Draw_SetBlendMode(0);
}

void Particle_FindShapeImages()
{
    for (int i = 0; i < kShapeCount; ++i) {
        const EmbeddedImage* e = EMBI_Find(kShapeNames[i], true);
        g_game_shapes[i] = e != nullptr ? e->entry : nullptr;
    }
}

void Particle_CreateTextures()
{
    for (int i = 0; i < kShapeCount; ++i) g_shape_textures[i] = EmbeddedImage_CreateTexture(i + 1);
}

// Drops the ids without freeing the textures. The found page entries go too, so
// Particle_FindShapeImages has to run again as well as Particle_CreateTextures.
void Particle_ForgetTextures()
{
    for (int i = 0; i < kShapeCount; ++i) g_shape_textures[i] = -1;
    for (auto& e : g_game_shapes) e = nullptr;
}

void Particle_FreeTextures()
{
    for (int id : g_shape_textures)
        if (id >= 0 && GR_Texture_Exists(id)) GR_Texture_Free(id);
    Particle_ForgetTextures();
}
