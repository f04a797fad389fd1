// Skeletons of 30 bones and 20 slots, each playing an animation on track 0
// with a second layered on track 1 (and, mixing, a third that track 0 mixes
// into), Bézier keys on every bone's turn and position:
// N of them advanced, applied, posed and their region corners computed, as
// a frame of a game does. Counters: nanoseconds per bone, heap calls per
// frame (none are wanted once the skeletons have played a frame).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "allocation_count.h"
#include "draw/skeleton/animation_state.h"

namespace {

constexpr int kBones = 30, kSlots = 20;

std::string BenchSkeleton() {
    std::string j = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"b0"})";
    for (int i = 1; i < kBones; ++i)
        j += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b)" + std::to_string((i - 1) / 2) +
             R"(","x":10,"rotation":)" + std::to_string(i * 7 % 60) + R"(,"length":10})";
    j += R"(],"slots":[)";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? "," : "") + R"({"name":"s)" + std::to_string(i) + R"(","bone":"b)" +
             std::to_string(i + 5) + R"(","attachment":"r"})";
    j += R"(],"skins":{"default":{)";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? "," : "") + R"("s)" + std::to_string(i) + R"(":{"r":{"width":10,"height":4}})";
    j += R"(}},"animations":{)";
    const char* names[] = {"walk", "run", "wave"};
    for (int a = 0; a < 3; ++a) {
        j += std::string(a ? "," : "") + "\"" + names[a] + "\":{\"bones\":{";
        for (int i = 0; i < kBones; ++i) {
            std::string keys;
            for (int k = 0; k <= 4; ++k)
                keys += std::string(k ? "," : "") + R"({"time":)" + std::to_string(k * 0.25 * (a + 1)) +
                        R"(,"angle":)" + std::to_string((k * 13 + i * 3 + a * 5) % 40 - 20) +
                        R"(,"x":)" + std::to_string(k % 2) + R"(,"curve":[0.25,0,0.75,1]})";
            j += std::string(i ? "," : "") + R"("b)" + std::to_string(i) + R"(":{"rotate":[)" + keys +
                 R"(],"translate":[)" + keys + "]}";
        }
        j += "}}";
    }
    j += "}}";
    return j;
}

struct Actor {
    std::unique_ptr<skel::Skeleton> skeleton;
    std::unique_ptr<skel::AnimationState> state;
};

void BM_PoseSkeletons(benchmark::State& bench) {
    const std::string json = BenchSkeleton();
    std::string error;
    auto data = skel::SkeletonJson_Read(json.data(), json.size(), nullptr, &error);
    if (!data) {
        bench.SkipWithError(error.c_str());
        return;
    }
    skel::AnimationStateData mixes;
    mixes.skeleton = data.get();
    mixes.default_mix = 0.4f;
    const int count = int(bench.range(0));
    std::vector<Actor> actors(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        actors[size_t(i)].skeleton = skel::Skeleton_Create(*data);
        actors[size_t(i)].state = skel::AnimationState_Create(mixes);
        skel::AnimationState_SetAnimation(*actors[size_t(i)].state, 0, 0, true);
        skel::AnimationState_SetAnimation(*actors[size_t(i)].state, 1, 2, true)->alpha = 0.5f;
        skel::AnimationState_Update(*actors[size_t(i)].state, 0.01f * float(i % 50));
        skel::AnimationState_Apply(*actors[size_t(i)].state, *actors[size_t(i)].skeleton);
        // With argument 1 set, track 0 mixes from walk into run for the
        // whole run of the benchmark (three animations a frame, else two).
        if (bench.range(1)) {
            skel::TrackEntry* run = skel::AnimationState_SetAnimation(*actors[size_t(i)].state, 0, 1, true);
            run->mix_duration = 1e9f;
        }
    }
    std::vector<float> corners(size_t(kSlots) * 8);
    const long long before = Bench_Allocations();
    long long frames = 0;
    for (auto _ : bench) {
        for (Actor& a : actors) {
            skel::AnimationState_Update(*a.state, 1 / 60.0f);
            skel::AnimationState_Apply(*a.state, *a.skeleton);
            skel::Skeleton_UpdateWorldTransform(*a.skeleton);
            for (int s = 0; s < kSlots; ++s) {
                const skel::Slot& slot = a.skeleton->slots[size_t(s)];
                skel::RegionAttachment_ComputeWorldVertices(*a.skeleton, slot.bone, *slot.attachment,
                                                            corners.data(), s * 8, 2);
            }
        }
        benchmark::DoNotOptimize(corners.data());
        ++frames;
    }
    // Bones per nanosecond, inverted: nanoseconds per bone.
    bench.counters["ns_per_bone"] = benchmark::Counter(double(frames) * count * kBones / 1e9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (Bench_CountsAllocations())
        bench.counters["allocs_per_frame"] = double(Bench_Allocations() - before) / double(frames ? frames : 1);
}
BENCHMARK(BM_PoseSkeletons)
    ->ArgNames({"skeletons", "mixing"})
    ->Args({1, 0})
    ->Args({1000, 0})
    ->Args({1, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
