// Skeletons of 30 bones and 20 slots, each playing an animation on track 0
// with a second layered on track 1 (and, mixing, a third that track 0 mixes
// into), Bézier keys on every bone's turn and position, at the same times on
// every bone, by one curve or (own_curves) by a curve per bone.
// BM_PoseSkeletons: N of them advanced, applied, posed and their region
// corners computed by the runtime alone.
// BM_InstanceSkeletons: the engine's path, N instance skeletons of one
// sprite posed by frame and drawn into the batch on the recording device.
// Counters: nanoseconds per bone, heap calls per frame (none are wanted once
// the skeletons have played a frame), draw calls per frame (one per page).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "draw/skeleton/animation_state.h"
#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/sprite_skeleton.h"
#include "gfx/device/graphics_device.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/images/image_codecs.h"
#include "gfx/pipeline/batch.h"
#include "gfx/startup/startup.h"
#include "core/memory/memory.h"

namespace {

constexpr int kBones = 30, kSlots = 20;

// `own_curves`: each bone's keys ease by a curve of its own (else all share one).
std::string BenchSkeleton(bool own_curves = false) {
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
                        R"(,"x":)" + std::to_string(k % 2) + R"(,"curve":[)" +
                        (own_curves ? std::to_string(0.1 + 0.02 * i) : "0.25") + R"(,0,0.75,1]})";
            j += std::string(i ? "," : "") + R"("b)" + std::to_string(i) + R"(":{"rotate":[)" + keys +
                 R"(],"translate":[)" + keys + "]}";
        }
        j += "}}";
    }
    j += "}}";
    return j;
}

// One page holding the region every slot shows.
const char kAtlas[] =
    "page.png\nsize: 16,16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "r\n  rotate: false\n  xy: 0, 0\n  size: 10, 4\n  orig: 10, 4\n  offset: 0, 0\n  index: -1\n";

// SKELETON_BENCH_FRAMES=n plays n frames once, untimed, and skips the
// timed loop: run under callgrind with two values of n, the difference of
// the instruction counts over the difference of n is the cost of a frame,
// whatever the machine's load.
template <typename Frame>
bool FixedFrames(benchmark::State& bench, Frame frame) {
    const char* n = std::getenv("SKELETON_BENCH_FRAMES");
    if (n == nullptr) return false;
    for (int i = std::atoi(n); i > 0; --i) frame();
    for (auto _ : bench) {
    }
    return true;
}

struct Actor {
    std::unique_ptr<skel::Skeleton> skeleton;
    std::unique_ptr<skel::AnimationState> state;
};

void BM_PoseSkeletons(benchmark::State& bench) {
    const std::string json = BenchSkeleton(bench.range(2) != 0);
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
    auto frame = [&] {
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
    };
    if (FixedFrames(bench, frame)) return;
    const long long before = Bench_Allocations();
    long long frames = 0;
    for (auto _ : bench) {
        frame();
        ++frames;
    }
    // Bones per nanosecond, inverted: nanoseconds per bone.
    bench.counters["ns_per_bone"] = benchmark::Counter(double(frames) * count * kBones / 1e9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (Bench_CountsAllocations())
        bench.counters["allocs_per_frame"] = double(Bench_Allocations() - before) / double(frames ? frames : 1);
}
BENCHMARK(BM_PoseSkeletons)
    ->ArgNames({"skeletons", "mixing", "own_curves"})
    ->Args({1, 0, 0})
    ->Args({1000, 0, 0})
    ->Args({1000, 0, 1})
    ->Args({1, 1, 0})
    ->Args({1000, 1, 0})
    ->Args({1000, 1, 1})
    ->Unit(benchmark::kMicrosecond);

// The page image: a white square.
std::vector<uint8_t> PagePng() {
    std::vector<uint8_t> rgba(16 * 16 * 4, 255);
    uint8_t* png = nullptr;
    size_t size = 0;
    PNG_Encode(rgba.data(), 16, 16, &png, &size);
    std::vector<uint8_t> out(png, png + size);
    MM_FREE(png);
    return out;
}

// Engine path: each frame every instance is posed at the next animation
// frame (track 0 mixing from walk into run when argument 1 is set, wave
// layered at half weight on track 1) and drawn; argument 2 off poses only.
void BM_InstanceSkeletons(benchmark::State& bench) {
    std::string error;
    Graphics_ResetAll();
    GR_Graphics().backend = GraphicsBackend::kRecordingFake;
    if (!GR_D3D_Init(nullptr, 1024, 768, 0, &error)) {
        bench.SkipWithError(error.c_str());
        return;
    }
    FakeDevice* fake = static_cast<FakeDevice*>(GR_Device());
    fake->keep_vertices = false;
    {
        CSpriteSkeleton sprite;
        sprite.json = BenchSkeleton();
        sprite.atlas = kAtlas;
        sprite.page = PagePng();
        sprite.page_width = sprite.page_height = 16;
        if (!SpriteSkeleton_Build(&sprite, "bench") || !sprite.IsValid()) {
            bench.SkipWithError("the skeleton sprite did not build");
            GR_Shutdown();
            return;
        }
        const int count = int(bench.range(0));
        const bool mixing = bench.range(1) != 0, draw = bench.range(2) != 0;
        std::vector<std::unique_ptr<CInstanceSkeleton>> actors;
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Create(sprite);
            InstanceSkeleton_SetAnimation(*s, "walk", 0);
            InstanceSkeleton_SetAnimation(*s, "wave", 1);
            skel::AnimationState_GetCurrent(*s->state, 1)->alpha = 0.5f;
            InstanceSkeleton_Pose(*s, i % 30, float(i % 32) * 32, float(i / 32 % 24) * 32, 1, 1, 0);
            if (mixing) {
                InstanceSkeleton_SetMix(*s, "walk", "run", 1e9f);
                InstanceSkeleton_SetAnimation(*s, "run", 0);
            }
            actors.push_back(std::move(s));
        }
        GraphicsFlush();
        const long long before = Bench_Allocations();
        int64_t calls = 0, frames = 0;
        int at = 1;
        auto frame = [&] {
            for (size_t i = 0; i < actors.size(); ++i) {
                CInstanceSkeleton& s = *actors[i];
                InstanceSkeleton_Pose(s, at, float(i % 32) * 32, float(i / 32 % 24) * 32, 1, 1, 0);
                if (draw) InstanceSkeleton_Draw(s, 0xFFFFFF, 1);
            }
            GraphicsFlush();
            fake->draws.clear();  // the log of draws would grow frame after frame
            ++at;
        };
        if (FixedFrames(bench, frame)) {
            GR_Shutdown();
            Graphics_ResetAll();
            return;
        }
        for (auto _ : bench) {
            const int64_t drawn = GR_Batch_Stats().draw_calls;
            frame();
            calls += GR_Batch_Stats().draw_calls - drawn;
            ++frames;
        }
        bench.counters["ns_per_bone"] = benchmark::Counter(
            double(frames) * count * kBones / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        bench.counters["draw_calls_per_frame"] = frames ? double(calls) / double(frames) : 0.0;
        if (Bench_CountsAllocations())
            bench.counters["allocs_per_frame"] =
                double(Bench_Allocations() - before) / double(frames ? frames : 1);
    }
    GR_Shutdown();
    Graphics_ResetAll();
}
BENCHMARK(BM_InstanceSkeletons)
    ->ArgNames({"skeletons", "mixing", "draw"})
    ->Args({1000, 0, 0})
    ->Args({1000, 0, 1})
    ->Args({1000, 1, 0})
    ->Args({1000, 1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
