// A headless game that draws every frame: a clear of the whole back buffer
// makes the kept draws before it moot, and the vertex writes later writes
// cover, so the calls kept stay about one frame's and the real device does not start by size; when a pixel read
// starts it, it answers as a device that had every frame from the start.
// A clear that leaves part of the target (colour only, or a smaller
// viewport) drops nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/fake/deferred_device.h"
#include "gfx/fake/fake_device.h"

namespace deferred_frames {

constexpr int kWidth = 32, kHeight = 24;
constexpr uint32_t kAll = CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL;
// Vertices enough that frames kept whole pass the bound within the test.
constexpr uint32_t kFrameVertexBytes = 48 * 1024;
constexpr int kFrames = int(DeferredDevice::kKeptBytes / kFrameVertexBytes) + 40;
// A ring of vertices as the batcher keeps one: each frame locks from where
// the last ended to the buffer's end and writes its vertices at the start.
constexpr uint32_t kRingBytes = 256 * 1024, kRingVertexBytes = 24;

DevicePresentParams Params()
{
    DevicePresentParams p;
    p.width = kWidth;
    p.height = kHeight;
    return p;
}

struct Clearing {
    const char* what;
    uint32_t flags;
    DeviceViewport viewport;
    bool drops;
};

const Clearing kClearings[] = {
    {"colour, depth and stencil of the whole target", kAll, {0, 0, kWidth, kHeight, 0, 1}, true},
    {"colour only", CLEAR_TARGET, {0, 0, kWidth, kHeight, 0, 1}, false},
    {"a viewport short of the target", kAll, {0, 0, kWidth, kHeight - 1, 0, 1}, false},
};

struct Buffers {
    DeviceVertexBuffer* whole;
    DeviceVertexBuffer* ring;
};

// One frame: a write over the whole of one vertex buffer and a draw from
// it, a write into a ring and a draw from that, states, a hint, a draw from
// memory, a present, then a hint and a clear of a corner.
void Frame(GfxDevice& d, const Clearing& c, Buffers buffers, DeviceTexture* texture, int i)
{
    DeviceVertexBuffer* buffer = buffers.whole;
    d.BeginScene();
    d.SetViewport(c.viewport);
    d.Clear(c.flags, 0xFF000000u | uint32_t(i), 1.0f, 0);
    d.SetRenderState(RS_ZENABLE, uint32_t(i & 1));
    d.SetSamplerState(0, SAMP_MAGFILTER, (i & 1) ? TEXF_LINEAR : TEXF_POINT);
    float m[16] = {};
    m[0] = m[5] = m[10] = m[15] = 1;
    m[12] = float(i);
    d.SetTransform(TS_WORLD, m);
    d.SetTexture(0, (i % 3) ? texture : nullptr);
    auto* memory = static_cast<uint8_t*>(d.Lock(buffer, 0, 96, LOCK_DISCARD));
    for (int k = 0; k < 96; ++k) memory[k] = uint8_t(i + k);
    d.Unlock(buffer);
    if (i % 2) {  // a second write on part of the first
        memory = static_cast<uint8_t*>(d.Lock(buffer, 12, 12, LOCK_NOOVERWRITE));
        std::memset(memory, i & 0xFF, 12);
        d.Unlock(buffer);
    }
    d.SetFVF(FVF_XYZ);
    d.SetStreamSource(buffer, 0, 12);
    d.DrawPrimitive(PT_TRIANGLELIST, 0, 2);
    const uint32_t at = uint32_t(i) * kRingVertexBytes % kRingBytes;
    memory = static_cast<uint8_t*>(d.Lock(buffers.ring, at, kRingBytes - at, at ? LOCK_NOOVERWRITE : LOCK_DISCARD));
    for (uint32_t k = 0; k < kRingVertexBytes; ++k) memory[k] = uint8_t(i * 7 + k);
    d.Unlock(buffers.ring);
    d.SetStreamSource(buffers.ring, at, 12);
    d.DrawPrimitive(PT_POINTLIST, 0, 2);
    std::vector<float> vertices(kFrameVertexBytes / 4, float(i));
    d.HintWhiteVertices();
    d.DrawPrimitiveUP(PT_TRIANGLELIST, kFrameVertexBytes / 36, vertices.data(), 12);
    d.EndScene();
    d.Present();
    // A hint for the next frame's first draw, across a clear of a corner.
    d.HintWhiteVertices();
    d.SetViewport({0, 0, 4, 4, 0, 1});
    d.Clear(kAll, 0xFF0000FFu, 1.0f, 0);
}

std::vector<uint32_t> Screen(GfxDevice& d)
{
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    DeviceRenderTarget* back = d.GetBackBuffer();
    EXPECT_TRUE(d.ReadPixels(back, 0, 0, kWidth, kHeight, pixels.data()));
    d.Release(back);
    return pixels;
}

TEST(DeferredDeviceFrames, AWholeClearDropsTheFramesBeforeItAndTheAnswersStayTheSame)
{
    for (const Clearing& c : kClearings) {
        SCOPED_TRACE(c.what);
        DeferredDevice deferred(Params());
        FakeDevice* real = nullptr;
        deferred.SetStarter([&real](const DevicePresentParams& p) -> GfxDevice* {
            real = new FakeDevice(p.width, p.height);
            real->keep_vertices = true;
            return real;
        });
        FakeDevice direct(kWidth, kHeight);
        direct.keep_vertices = true;
        const uint32_t pixels[4] = {1, 2, 3, 4};
        DeviceTexture* textures[2] = {deferred.CreateTexture(2, 2, pixels), direct.CreateTexture(2, 2, pixels)};
        const Buffers buffers[2] = {{deferred.CreateVertexBuffer(96, true), deferred.CreateVertexBuffer(kRingBytes, true)},
                                    {direct.CreateVertexBuffer(96, true), direct.CreateVertexBuffer(kRingBytes, true)}};

        size_t kept_early = 0;
        int frame = 0;
        for (; frame < kFrames && deferred.Recording(); ++frame) {
            Frame(deferred, c, buffers[0], textures[0], frame);
            Frame(direct, c, buffers[1], textures[1], frame);
            if (frame == 3) kept_early = deferred.kept_bytes();
        }
        if (!c.drops) {
            EXPECT_TRUE(deferred.Started()) << "frames kept whole pass the bound";
            deferred.ReleaseTexture(textures[0]);
            deferred.ReleaseVertexBuffer(buffers[0].whole);
            deferred.ReleaseVertexBuffer(buffers[0].ring);
            direct.ReleaseTexture(textures[1]);
            direct.ReleaseVertexBuffer(buffers[1].whole);
            direct.ReleaseVertexBuffer(buffers[1].ring);
            continue;
        }
        ASSERT_TRUE(deferred.Recording()) << "started by size at frame " << frame;
        // One frame kept, and of the earlier ones only the ring's vertices
        // no later write covers (with their records), whatever the count.
        EXPECT_LE(deferred.kept_bytes(), kept_early + 2 * size_t(kRingBytes));

        const std::vector<uint32_t> screen = Screen(deferred);
        ASSERT_TRUE(deferred.Started());
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(screen, Screen(direct));
        EXPECT_EQ(screen[size_t(5 * kWidth + 5)], 0xFF000000u | uint32_t(kFrames - 1));
        EXPECT_EQ(screen[0], 0xFF0000FFu) << "the corner cleared after the last frame";
        EXPECT_EQ(std::memcmp(real->render_state, direct.render_state, sizeof direct.render_state), 0);
        EXPECT_EQ(std::memcmp(real->sampler_state, direct.sampler_state, sizeof direct.sampler_state), 0);
        EXPECT_EQ(std::memcmp(real->transform, direct.transform, sizeof direct.transform), 0);
        // The last frame's draws, as the direct device drew them.
        ASSERT_EQ(real->draws.size(), 3u);
        ASSERT_GE(direct.draws.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            const FakeDraw& mine = real->draws[k];
            const FakeDraw& theirs = direct.draws[direct.draws.size() - 3 + k];
            EXPECT_EQ(mine.vertices, theirs.vertices) << k;
            EXPECT_EQ(mine.white, theirs.white) << k;
            EXPECT_EQ(mine.texture != nullptr, theirs.texture != nullptr) << k;
        }

        EXPECT_TRUE(real->draws[0].white) << "the hint given before the frame's clear";

        // The handles made before the start name the real objects.
        real->ClearLog();
        deferred.SetStreamSource(buffers[0].whole, 0, 12);
        deferred.DrawPrimitive(PT_TRIANGLELIST, 0, 2);
        ASSERT_EQ(real->draws.size(), 1u);
        EXPECT_EQ(real->draws[0].vertices, direct.draws[direct.draws.size() - 3].vertices);
        deferred.ReleaseTexture(textures[0]);
        deferred.ReleaseVertexBuffer(buffers[0].whole);
        deferred.ReleaseVertexBuffer(buffers[0].ring);
        EXPECT_EQ(real->live_vertex_buffers, 0);
        direct.ReleaseTexture(textures[1]);
        direct.ReleaseVertexBuffer(buffers[1].whole);
        direct.ReleaseVertexBuffer(buffers[1].ring);
    }
}

}  // namespace deferred_frames
