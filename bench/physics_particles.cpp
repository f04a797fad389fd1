// Particles settling in a static box: the time of one world step (one
// sub-step and the particle pass) for 1,000 and 10,000 particles in a layer
// of the same depth (so the same pressure and neighbour count), the box
// growing in width. The neighbour search goes through a spatial hash, so ten
// times the particles should cost about ten times as much.
#include <benchmark/benchmark.h>

#include <cmath>

#include "physics/world.h"

namespace {

// A closed static box with inner corners (0, 0) and (width, height) metres.
void StaticBox(b2World& world, float width, float height)
{
    b2BodyDef def;
    b2Body* body = world.CreateBody(&def);
    const float hw = width / 2, hh = height / 2, t = 0.5f;
    const float walls[4][4] = {{hw, height + t, hw + 2 * t, t}, {hw, -t, hw + 2 * t, t},
                               {-t, hh, t, hh + 2 * t}, {width + t, hh, t, hh + 2 * t}};
    for (const auto& w : walls) {
        b2PolygonShape box;
        box.SetAsBox(w[2], w[3], b2Vec2(w[0], w[1]), 0.0f);
        b2FixtureDef f;
        f.shape = &box;
        f.userData.pointer = Physics_PackFilter(1, 0xffffffffu);
        body->CreateFixture(&f);
    }
}

void BM_ParticleStep(benchmark::State& state)
{
    const int32_t count = int32_t(state.range(0));
    CPhysicsWorld w(1.0f, 60);  // one pixel to the metre
    w.particles.radius = 0.05f;
    // A layer 1.5 m deep as wide as the count needs, dropped from its own depth.
    const float stride = w.particles.Stride(), depth = 1.5f;
    const float width = std::ceil(float(count) * stride * stride / depth) + 1.0f;
    StaticBox(*w.world, width, 3 * depth);
    w.particles.max_count = count;
    w.BeginParticleGroup(0, 0, width / 2, depth, 0, 0, 0, 0, 0xffffff, 1, 1, 0);
    w.SetParticleGroupBox(width / 2, depth / 2);
    w.EndParticleGroup();
    for (int k = 0; k < 120; ++k) w.Update(60, false);  // mostly settled
    for (auto _ : state) w.Update(60, false);
    state.counters["particles"] = double(w.particles.Count());
    state.SetItemsProcessed(int64_t(state.iterations()) * w.particles.Count());
}
BENCHMARK(BM_ParticleStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
