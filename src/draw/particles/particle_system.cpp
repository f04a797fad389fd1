/*
 * Keeps the table of particle systems, fills them with particles directly or through emitters, and
 * gives each system its place in the drawing order. Calls look their system up with
 * Particle_SystemGet, which answers null for a missing index. New particles pass through one
 * private routine that counts them against a total shared by all systems, so a system's count must
 * not be changed behind that total's back. A set ordered by depth serves the legacy merge and has
 * to be refiled when depth or automatic drawing changes; second-generation rooms draw through
 * layer elements, reached by installed function pointers.
 */
#include "draw/particles/particle_system.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "core/memory/free_slots.h"
#include "core/system/console.h"
#include "core/maths/random.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_type.h"
#include "runner/datafile/game_header.h"

namespace {

std::vector<std::unique_ptr<CParticleSystem>> g_systems;
FreeSlots g_free_systems;
// Must equal the sum of the systems' counts, because the spawn cap is tested against it alone.
int64_t g_total = 0;  // particles of all systems
// The systems drawn automatically, by depth, for the legacy depth merge:
// each step of the merge finds the next depth and its systems in
// logarithmic time, however many systems there are.
std::set<std::pair<float, int32_t>> g_by_depth;

// Erases by filed_depth, not depth, because depth may already hold the new value. When a system
// goes from 0 to 5, the entry to remove is still the one under 0.
void Unfile(int32_t ps, CParticleSystem& s)
{
    if (s.filed) g_by_depth.erase({s.filed_depth, ps});
    s.filed = false;
}

// Files a system again after its depth, its automatic drawing or its
// existence changed. A NaN depth is never drawn by the merge.
void Refile(int32_t ps, CParticleSystem& s)
{
    Unfile(ps, s);
    // NaN has no place in the set's ordering, so such a key would break its searches.
    if (!s.auto_draw || std::isnan(s.depth)) return;
    g_by_depth.insert({s.depth, ps});
    s.filed = true;
    s.filed_depth = s.depth;
}

// The answer when no filed system lies deeper down; it also means the merge cannot report a system
// at or below this depth.
constexpr float kNoDepth = -1e9f;

bool LayerRooms() { return Header_Settings().second_generation; }

ParticleLayerServices g_layers;

int32_t AddToLayer(int32_t ps, int32_t layer_id)
{
    return g_layers.add_to_layer != nullptr ? g_layers.add_to_layer(ps, layer_id) : -1;
}

// Placements by depth take the depth truncated toward zero.
int32_t AddAtDepth(int32_t ps, float depth)
{
    if (g_layers.add_at_depth == nullptr || std::isnan(depth)) return -1;
    // The upper limit is the largest float below 2^31. INT32_MAX itself rounds up to 2^31 as a
    // float, and converting that to int32_t is undefined.
    const float limited = std::clamp(depth, float(INT32_MIN), 2147483520.0f);
    return g_layers.add_at_depth(ps, int32_t(limited));
}

// The id is forgotten even with no service installed, so a second call does nothing.
void RemoveElement(CParticleSystem& s)
{
    if (s.element_id != -1 && g_layers.remove_element != nullptr) g_layers.remove_element(s.element_id);
    s.element_id = -1;
}

// A destroyed emitter keeps its place in the vector, so a valid index does not prove that it
// exists. The pointer goes stale when the emitter vector grows.
ParticleEmitter* Emitter(int32_t ps, int32_t em, bool in_use_only)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr || em < 0 || size_t(em) >= s->emitters.size()) return nullptr;
    ParticleEmitter* e = &s->emitters[size_t(em)];
    return (in_use_only && !e->in_use) ? nullptr : e;
}

// Adds count particles; colour overrides the started colour when given.
void Create(const char* who, int32_t ps, float x, float y, int32_t type, int32_t count, const uint32_t* colour)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr) {
        ErrorConsole->Output("%s :: particle system does not exist!\n", who);
        return;
    }
    if (!Particle_TypeExists(type)) {
        ErrorConsole->Output("%s :: particle type does not exist!\n", who);
        return;
    }
    // A zero or negative count adds nothing, though a missing system or type has been logged by
    // then.
    for (int32_t k = 0; k < count; ++k) {
        if (g_total >= kParticlesMax) {
            // Types that spawn each other would otherwise keep one step
            // running forever, and many full systems every frame.
            if (!s->cap_reported)
                ErrorConsole->Output("particle system %d is full: new particles dropped (at most %d in all systems)\n",
                                     ps, kParticlesMax);
            // Stays set until Particle_SystemClear restores the defaults, so a loop of failing
            // spawns logs one line.
            s->cap_reported = true;
            return;
        }
        // The array grows 100 slots past the count: the first particle makes 100, the 101st makes
        // 200. Growth may move the array, so pointers to particles do not outlive a spawn.
        if (size_t(s->count) >= s->particles.size()) s->particles.resize(size_t(s->count) + 100);
        ++g_total;
        // The slot may hold an old particle, since lowering the count leaves the array untouched;
        // it is blanked before it is initialised.
        Particle* p = &s->particles[size_t(s->count++)];
        *p = Particle{};
        Particle_Init(x, y, type, p);
        if (colour != nullptr) p->colour = *colour;
    }
}

// Moves the total by the difference: with 1200 in all, taking a system from 500 to 0 leaves 700.
// The particle array keeps its size.
void SetCount(CParticleSystem& s, int32_t count)
{
    g_total += int64_t(count) - s.count;
    s.count = count;
}

// Reads the size and the slot afresh at each step, so f may destroy the system it is given.
void ForEachSystem(void (*f)(int32_t))
{
    for (size_t i = 0; i < g_systems.size(); ++i)
        if (g_systems[i]) f(int32_t(i));
}

}  // namespace

int32_t Particle_SystemCreate(int32_t layer_id, bool persistent)
{
    // The index is settled before the system exists, because the layer element is made first and
    // carries it. The lambda calls an index vacant when it is past the table's end or its slot is
    // empty.
    const size_t slot = size_t(g_free_systems.Take([](int64_t i) { return size_t(i) >= g_systems.size() || !g_systems[size_t(i)]; }));
    // A refusal below gives the slot back.
    auto refuse = [slot]() {
        g_free_systems.Add(int64_t(slot));
        return -1;
    };
    int32_t element = -1, layer_depth = 0;
    if (LayerRooms()) {
        bool in_current_room = false;
        if (layer_id == -1) {
            element = AddAtDepth(int32_t(slot), 0.0f);
        } else if (g_layers.target_layer == nullptr ||
                   !g_layers.target_layer(layer_id, &layer_depth, &in_current_room)) {
            return refuse();
        } else if (!in_current_room) {
            // The layer belongs to a room that is not current, so the system waits at depth 0
            // here. The layer id stored below lets Particle_AddLayerElements place it there once
            // Particle_RoomEnd has removed this element.
            element = AddAtDepth(int32_t(slot), 0.0f);
        } else if ((element = AddToLayer(int32_t(slot), layer_id)) == -1) {
            return refuse();
        }
    }
    // The table grows only after the refusals, so a refused call leaves it as it was.
    if (slot >= g_systems.size()) g_systems.resize(slot + 1);
    g_systems[slot] = std::make_unique<CParticleSystem>();
    CParticleSystem& s = *g_systems[slot];
    if (LayerRooms()) {
        s.element_id = element;
        s.destroy_at_room_end = !persistent;
        if (layer_id != -1) {
            s.layer_id = layer_id;
            s.depth = float(layer_depth);
        }
    } else {
        s.element_id = s.layer_id = 0;  // never written in legacy rooms
    }
    // Comes last because it files under the depth set above.
    Refile(int32_t(slot), s);
    return int32_t(slot);
}

void Particle_SystemDestroy(int32_t ps)
{
    if (!Particle_SystemExists(ps)) return;
    Particle_SystemClear(ps);
    // Needed after the clear, which files the emptied system again at depth 0. Without it the
    // merge would keep an index that has no system.
    Unfile(ps, *g_systems[size_t(ps)]);
    g_systems[size_t(ps)].reset();
    g_free_systems.Add(ps);
}

bool Particle_SystemExists(int32_t ps) { return Particle_SystemGet(ps) != nullptr; }

// The table owns the system. Growing the table does not move it, so the pointer holds until the
// system is destroyed.
CParticleSystem* Particle_SystemGet(int32_t ps)
{
    if (ps < 0 || size_t(ps) >= g_systems.size()) return nullptr;
    return g_systems[size_t(ps)].get();
}

// Counts slots, empty ones included, so it serves as a loop bound: after making three systems and
// destroying the second it is still 3.
int32_t Particle_SystemCount() { return int32_t(g_systems.size()); }

// Puts emitters, depth, position and switches back to their defaults as well as dropping the
// particles. The element, the count and the depth entry must be released first, because the
// assignment wipes the fields that lead to them. In layer rooms the system then has no element
// until a depth or layer call, or Particle_AddLayerElements, gives it one.
void Particle_SystemClear(int32_t ps)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr) return;
    if (LayerRooms()) RemoveElement(*s);
    const int32_t element = s->element_id, layer = s->layer_id;
    SetCount(*s, 0);
    Unfile(ps, *s);
    *s = CParticleSystem{};
    if (!LayerRooms()) s->element_id = element, s->layer_id = layer;
    Refile(ps, *s);
}

void Particle_SystemDrawOrder(int32_t ps, bool old_to_new)
{
    if (CParticleSystem* s = Particle_SystemGet(ps)) s->old_to_new = old_to_new;
}

// In layer rooms this takes the system off its named layer and onto the dynamic layer at that
// depth.
void Particle_SystemDepth(int32_t ps, float depth)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr) return;
    s->depth = depth;
    Refile(ps, *s);
    if (!LayerRooms()) return;
    RemoveElement(*s);
    s->layer_id = -1;
    s->element_id = AddAtDepth(ps, depth);
}

void Particle_SystemPosition(int32_t ps, float x, float y)
{
    if (CParticleSystem* s = Particle_SystemGet(ps)) s->x = x, s->y = y;
}

void Particle_SystemAutoUpdate(int32_t ps, bool on)
{
    if (CParticleSystem* s = Particle_SystemGet(ps)) s->auto_update = on;
}

void Particle_SystemAutoDraw(int32_t ps, bool on)
{
    if (CParticleSystem* s = Particle_SystemGet(ps)) {
        s->auto_draw = on;
        Refile(ps, *s);
    }
}

int32_t Particle_SystemGetLayer(int32_t ps)
{
    const CParticleSystem* s = Particle_SystemGet(ps);
    return s != nullptr ? s->layer_id : -1;
}

// If the layer is not in the current room, the system is left without an element and only the
// layer id is recorded.
void Particle_SystemSetLayer(int32_t ps, int32_t layer_id)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr || !LayerRooms()) return;
    RemoveElement(*s);
    s->layer_id = layer_id;
    // A layer of another room takes the system when that room starts.
    int32_t depth = 0;
    bool in_current_room = false;
    if (g_layers.target_layer != nullptr && g_layers.target_layer(layer_id, &depth, &in_current_room) &&
        in_current_room)
        s->element_id = AddToLayer(ps, layer_id);
}

ParticleLayerServices& Particle_LayerServices() { return g_layers; }

void Particle_SystemDestroyAll()
{
    // Elements go first, since their ids are lost with the systems.
    if (LayerRooms())
        for (auto& s : g_systems)
            if (s) RemoveElement(*s);
    Effect_Reset();  // their indices would name whatever system comes next
    g_systems.clear();
    g_systems.shrink_to_fit();
    g_free_systems.Clear();
    g_by_depth.clear();
    g_total = 0;
}

void Particle_Create(int32_t ps, float x, float y, int32_t type, int32_t count)
{
    Create("part_particles_create", ps, x, y, type, count, nullptr);
}

void Particle_CreateColour(int32_t ps, float x, float y, int32_t type, uint32_t colour, int32_t count)
{
    Create("part_particles_create", ps, x, y, type, count, &colour);
}

// Releases the array's memory too, while emitters and settings stay.
void Particle_ParticlesClear(int32_t ps)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr) return;
    s->particles.clear();
    s->particles.shrink_to_fit();
    SetCount(*s, 0);
}

int32_t Particle_ParticlesCount(int32_t ps)
{
    const CParticleSystem* s = Particle_SystemGet(ps);
    return s != nullptr ? s->count : 0;
}

int64_t Particle_TotalCount() { return g_total; }

void Particle_SetCount(CParticleSystem* s, int32_t count) { SetCount(*s, count); }

int32_t Particle_ParticlesCapacity(int32_t ps)
{
    const CParticleSystem* s = Particle_SystemGet(ps);
    return s != nullptr ? int32_t(s->particles.size()) : 0;
}

int32_t Particle_EmitterCreate(int32_t ps)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr) return -1;
    const size_t slot = size_t(s->free_emitters.Take([s](int64_t i) { return size_t(i) >= s->emitters.size() || !s->emitters[size_t(i)].in_use; }));
    if (slot >= s->emitters.size()) s->emitters.resize(slot + 1);
    // A default emitter has in_use true, so this assignment also marks the slot as taken.
    s->emitters[slot] = ParticleEmitter{};
    return int32_t(slot);
}

void Particle_EmitterDestroy(int32_t ps, int32_t em)
{
    // Asking for emitters in use keeps an index from entering the free list twice.
    if (ParticleEmitter* e = Emitter(ps, em, true)) {
        e->in_use = false;
        Particle_SystemGet(ps)->free_emitters.Add(em);
    }
}

void Particle_EmitterDestroyAll(int32_t ps)
{
    if (CParticleSystem* s = Particle_SystemGet(ps)) {
        s->emitters.clear();
        s->free_emitters.Clear();
    }
}

bool Particle_EmitterExists(int32_t ps, int32_t em) { return Emitter(ps, em, true) != nullptr; }

// The emitter stays in use, but its stream count returns to 0.
void Particle_EmitterClear(int32_t ps, int32_t em)
{
    if (ParticleEmitter* e = Emitter(ps, em, true)) *e = ParticleEmitter{};
}

void Particle_EmitterRegion(int32_t ps, int32_t em, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                            int32_t distribution)
{
    ParticleEmitter* e = Emitter(ps, em, true);
    if (e == nullptr) return;
    // The bounds are not sorted; with xmin above xmax a burst still interpolates between the two.
    e->xmin = xmin, e->xmax = xmax, e->ymin = ymin, e->ymax = ymax;
    e->shape = shape, e->distribution = distribution;
}

void Particle_EmitterBurst(int32_t ps, int32_t em, int32_t type, int32_t count)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    const ParticleEmitter* found = Emitter(ps, em, true);
    if (found == nullptr) return;
    const ParticleEmitter e = *found;
    // A negative count gives one particle or none, depending on whether Random_Int draws 0.
    // INT32_MIN has no positive counterpart, so INT32_MAX stands in for it.
    if (count < 0) {
        if (Random_Int(count == INT32_MIN ? INT32_MAX : -count) != 0) return;
        count = 1;
    }
    if (count == 0) return;
    // Room made at once for what the bound lets in, no more.
    const int64_t wanted = int64_t(s->count) + std::min<int64_t>(count, kParticlesMax - g_total);
    // With 40 live, 100 slots and a count of 80, wanted is 120 and the array is resized once to
    // 120. With only 10 left under the cap, wanted would be 50 and nothing grows.
    if (wanted >= int64_t(s->particles.size())) s->particles.resize(size_t(wanted));
    for (int32_t k = 0; k < count; ++k) {
        if (g_total >= kParticlesMax) {
            Particle_Create(ps, 0, 0, type, 1);  // says the system is full, once
            return;
        }
        float xr, yr;
        // Draws points in the unit square until one lies inside the shape. For an ellipse, (0.9,
        // 0.9) gives 0.16 + 0.16 = 0.32, above 0.25, and is drawn again; (0.9, 0.5) gives 0.16 and
        // stays. Scaling to the region's box then turns the circle into an ellipse.
        for (;;) {
            xr = Particle_Random(0, 1, e.distribution);
            yr = Particle_Random(0, 1, e.distribution);
            // Only one coordinate keeps the inverse gaussian; the other becomes a plain draw. A
            // line is exempt because it uses xr alone.
            if (e.distribution == kDistrInvGaussian && e.shape != kRegionLine) {
                if (Random_Real(1) < 0.5)
                    xr = float(Random_Real(1));
                else
                    yr = float(Random_Real(1));
            }
            if (e.shape == kRegionEllipse && (xr - 0.5f) * (xr - 0.5f) + (yr - 0.5f) * (yr - 0.5f) > 0.25f) continue;
            if (e.shape == kRegionDiamond && std::fabs(xr - 0.5f) + std::fabs(yr - 0.5f) > 0.5f) continue;
            break;
        }
        // Equal fractions put the point on the diagonal: in a region of 0 to 100 by 0 to 50, xr =
        // 0.25 gives (25, 12.5).
        if (e.shape == kRegionLine) yr = xr;
        Particle_Create(ps, e.xmin + (e.xmax - e.xmin) * xr, e.ymin + (e.ymax - e.ymin) * yr, type, 1);
    }
}

// Only records what to stream; no particle is made here.
void Particle_EmitterStream(int32_t ps, int32_t em, int32_t type, int32_t count)
{
    CParticleSystem* s = Particle_SystemGet(ps);
    if (s == nullptr) {
        ErrorConsole->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    if (em < 0 || size_t(em) >= s->emitters.size()) {
        ErrorConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    s->emitters[size_t(em)].type = type;
    s->emitters[size_t(em)].stream_count = count;
}

// Feeding each answer back to Particle_NextDepth walks down the depths until -1e9 comes back.
float Particle_MaxDepth() { return Particle_NextDepth(INFINITY); }

float Particle_NextDepth(float depth)
{
    // The deepest filed depth below `depth`, as a scan of every system
    // keeping the first greater one would find.
    if (std::isnan(depth)) return kNoDepth;
    // INT32_MIN sorts before every index, so the entry just before this position is strictly below
    // depth. With systems at 10, 5, 5 and -3, asking for 10 gives 5, and asking for 5 gives -3.
    auto below = g_by_depth.lower_bound({depth, INT32_MIN});
    if (below == g_by_depth.begin()) return kNoDepth;
    --below;
    return below->first > kNoDepth ? below->first : kNoDepth;
}

void Particle_DrawAtDepth(float depth)
{
    // The systems within 0.01 of `depth` lie side by side in depth order
    // (the difference grows with the depth), drawn by index as a scan would.
    if (std::isnan(depth)) return;
    auto near = [depth](const std::pair<float, int32_t>& entry) { return std::fabs(entry.first - depth) < 0.01f; };
    // The search starts where depth would stand and widens both ways while entries are near. At
    // depth 5, systems at 4.995 and 5.005 are taken and one at 5.02 is not.
    const auto at = g_by_depth.lower_bound({depth, INT32_MIN});
    auto first = at;
    while (first != g_by_depth.begin() && near(*std::prev(first))) --first;
    auto last = at;
    while (last != g_by_depth.end() && near(*last)) ++last;
    std::vector<int32_t> drawn;
    for (auto it = first; it != last; ++it) drawn.push_back(it->second);
    // The set yields depth order, so system 7 at 4.995 would precede system 2 at 5; sorting draws
    // 2 first.
    std::sort(drawn.begin(), drawn.end());
    for (int32_t ps : drawn) ParticleSystem_Draw(ps);
}

void Particle_DrawSystem(int32_t ps)
{
    const CParticleSystem* s = Particle_SystemGet(ps);
    // The switch is tested at drawing time because turning it off leaves the layer element in
    // place.
    if (s != nullptr && s->auto_draw) ParticleSystem_Draw(ps);
}

void Particle_FreeAll()
{
    Particle_TypeDestroyAll();
    Particle_SystemDestroyAll();
}

void Particle_Shutdown()
{
    Particle_FreeAll();
    Particle_FreeTextures();
}

void Particle_AddLayerElements()
{
    if (!LayerRooms()) return;
    for (size_t i = 0; i < g_systems.size(); ++i) {
        CParticleSystem* s = g_systems[i].get();
        if (s == nullptr || s->element_id != -1) continue;
        // layer_id is kept even when the room lacks the layer, so a later room that has it can
        // still take the system.
        if (s->layer_id != -1) s->element_id = AddToLayer(int32_t(i), s->layer_id);
        if (s->element_id == -1) s->element_id = AddAtDepth(int32_t(i), s->depth);
    }
}

void Particle_RoomEnd()
{
    if (!LayerRooms()) return;
    for (auto& s : g_systems)
        if (s) RemoveElement(*s);
    // Runs after every element is gone. The survivors are left with element_id -1, which is what
    // Particle_AddLayerElements looks for.
    ForEachSystem([](int32_t ps) {
        if (Particle_SystemGet(ps)->destroy_at_room_end) Particle_SystemDestroy(ps);
    });
}
