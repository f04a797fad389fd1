// What a whole clear drops is never what a later reader needs: a game's
// sequences around the clear (a refused viewport, a target set again, a
// reset, a texture filled between frames, parts of a buffer written across
// frames, a hint) then a start by a pixel read, and the real device draws
// and answers as one that had every call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gfx/fake/deferred_device.h"
#include "gfx/fake/fake_device.h"

namespace deferred_drop {

// Runs each sequence on two devices side by side, a DeferredDevice and a FakeDevice driven
// directly, and checks that they end alike. Each run fills the buffer, calls the sequence's first
// half, clears the whole target, then calls the second half. Up to there the deferred device must
// still be recording; the pixel read that follows makes the starter build another FakeDevice, the
// real one. Screen, viewport, render states and draws of that one are then compared with the
// direct device's.
constexpr int kWidth = 32, kHeight = 24;
constexpr uint32_t kAll = CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL;

struct Objects {
    DeviceTexture* texture;
    DeviceVertexBuffer* buffer;
};

// The bytes count up from value and wrap at 256, so a byte out of place or left from an older
// write shows in the vertex comparison. ASSERT_NE leaves only this helper: a failed lock marks the
// test failed, but the caller runs on.
void Write(GfxDevice& d, DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint8_t value, uint32_t flags = 0)
{
    auto* memory = static_cast<uint8_t*>(d.Lock(buffer, offset, bytes, flags));
    ASSERT_NE(memory, nullptr);
    for (uint32_t k = 0; k < bytes; ++k) memory[k] = uint8_t(value + k);
    d.Unlock(buffer);
}

// Four triangles of 12-byte vertices take 4 * 3 * 12 = 144 bytes, the whole buffer, so a stale
// byte anywhere in it reaches the draw.
void Draw(GfxDevice& d, Objects o)
{
    d.SetFVF(FVF_XYZ);
    d.SetTexture(0, o.texture);
    d.SetStreamSource(o.buffer, 0, 12);
    d.DrawPrimitive(PT_TRIANGLELIST, 0, 4);
}

struct Sequence {
    const char* what;
    std::function<void(GfxDevice&, Objects)> before;  // then a whole clear
    std::function<void(GfxDevice&, Objects)> after;   // then the pixel read
};

const Sequence kSequences[] = {
    {"a viewport refused after a part one",
     [](GfxDevice& d, Objects o) {
         d.SetViewport({0, 0, 8, 8, 0, 1});
         Draw(d, o);
         d.SetViewport({0, 0, kWidth, kHeight, 0, 1});
         // One wider than the target, so it is to be refused and the viewport above stays in
         // force. A recorder that took it as current would judge the clear by the wrong rectangle.
         d.SetViewport({0, 0, kWidth + 1, kHeight, 0, 1});
     },
     [](GfxDevice& d, Objects o) { Draw(d, o); }},
    {"the back buffer set again after a part viewport",
     [](GfxDevice& d, Objects o) {
         d.SetViewport({2, 2, 8, 8, 0, 1});
         Draw(d, o);
         DeviceRenderTarget* back = d.GetBackBuffer();
         // No SetViewport follows the 8 by 8 one, so the clear works with whatever viewport this
         // call leaves; the viewport comparison at the end shows a difference.
         d.SetRenderTarget(0, back);
         d.Release(back);
     },
     [](GfxDevice& d, Objects o) { Draw(d, o); }},
    {"a reset between frames",
     [](GfxDevice& d, Objects o) {
         d.SetRenderState(RS_ZENABLE, 1);
         Draw(d, o);
         DevicePresentParams p;
         p.width = kWidth;
         p.height = kHeight;
         d.Reset(p);
         // One state is set before the reset and one after it, so the comparison covers both what
         // the reset does to earlier states and what follows it.
         d.SetRenderState(RS_CULLMODE, CULL_NONE);
     },
     [](GfxDevice& d, Objects o) { Draw(d, o); }},
    {"a texture filled between frames, drawn after the clear",
     [](GfxDevice& d, Objects o) {
         Draw(d, o);
         d.Present();
         const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
         // Sent before the clear but read by the draw after it, so it must outlive the earlier
         // draw.
         d.UpdateTexture(o.texture, 0, 0, 2, 2, red);
     },
     [](GfxDevice& d, Objects o) { Draw(d, o); }},
    {"parts of a buffer written across frames, drawn after the clear",
     [](GfxDevice& d, Objects o) {
         Write(d, o.buffer, 0, 144, 1, LOCK_DISCARD);
         Draw(d, o);
         d.Present();
         Write(d, o.buffer, 24, 48, 50, LOCK_NOOVERWRITE);
         Draw(d, o);
         d.Present();
         Write(d, o.buffer, 12, 24, 90, LOCK_NOOVERWRITE);
         Write(d, o.buffer, 100, 8, 120, LOCK_NOOVERWRITE);
         Draw(d, o);
         d.Present();
         // This covers all 144 bytes, so the writes above matter only to draws before the clear.
         // The next write puts 200 to 229 over bytes 60 to 89, which held 67 to 96; the later
         // draws need both, in this order.
         Write(d, o.buffer, 0, 144, 7, LOCK_DISCARD);
         Write(d, o.buffer, 60, 30, 200, LOCK_NOOVERWRITE);
     },
     [](GfxDevice& d, Objects o) {
         Draw(d, o);
         // A write between two draws: byte 130 is 7 + 130 = 137 for the first and 33 for the
         // second, so moving or merging this write would change what one of them reads.
         Write(d, o.buffer, 130, 14, 33, LOCK_NOOVERWRITE);
         Draw(d, o);
     }},
    {"a hint given before the clear",
     [](GfxDevice& d, Objects o) {
         Draw(d, o);
         // No draw uses up the hint before the clear, so it is still pending for the first draw
         // after it.
         d.HintWhiteVertices();
     },
     [](GfxDevice& d, Objects o) { Draw(d, o); }},
};

TEST(DeferredDeviceDrop, CallsAroundAWholeClearReachTheRealDeviceAsGiven)
{
    for (const Sequence& s : kSequences) {
        SCOPED_TRACE(s.what);
        DevicePresentParams params;
        params.width = kWidth;
        params.height = kHeight;
        DeferredDevice deferred(params);
        FakeDevice* real = nullptr;
        deferred.SetStarter([&real](const DevicePresentParams& p) -> GfxDevice* {
            real = new FakeDevice(p.width, p.height);
            real->keep_vertices = true;
            return real;
        });
        FakeDevice direct(kWidth, kHeight);
        direct.keep_vertices = true;
        const uint32_t texels[4] = {1, 2, 3, 4};
        const Objects objects[2] = {{deferred.CreateTexture(2, 2, texels), deferred.CreateVertexBuffer(144, true)},
                                    {direct.CreateTexture(2, 2, texels), direct.CreateVertexBuffer(144, true)}};
        GfxDevice* devices[2] = {&deferred, &direct};
        for (int i = 0; i < 2; ++i) {
            GfxDevice& d = *devices[i];
            Write(d, objects[i].buffer, 0, 144, 0);
            s.before(d, objects[i]);
            d.Clear(kAll, 0xFF102030u, 1.0f, 0);
            s.after(d, objects[i]);
        }
        const size_t drawn_after = direct.draws.size();
        // An earlier start would send the later calls straight to the real device, and the replay
        // would go untested.
        ASSERT_TRUE(deferred.Recording());

        std::vector<uint32_t> mine(size_t(kWidth) * kHeight), theirs(mine.size());
        DeviceRenderTarget* back = deferred.GetBackBuffer();
        ASSERT_TRUE(deferred.ReadPixels(back, 0, 0, kWidth, kHeight, mine.data()));
        deferred.Release(back);
        ASSERT_NE(real, nullptr);
        back = direct.GetBackBuffer();
        ASSERT_TRUE(direct.ReadPixels(back, 0, 0, kWidth, kHeight, theirs.data()));
        direct.Release(back);
        EXPECT_EQ(mine, theirs);

        const DeviceViewport v = real->GetViewport(), w = direct.GetViewport();
        EXPECT_EQ(std::memcmp(&v, &w, sizeof v), 0) << v.x << "," << v.y << " " << v.width << "x" << v.height;
        EXPECT_EQ(std::memcmp(real->render_state, direct.render_state, sizeof direct.render_state), 0);
        // The draws after the clear, with what they read.
        ASSERT_GE(real->draws.size(), 1u);
        // Keeps drawn_after - 1 - k from wrapping below zero in the loop.
        ASSERT_GE(drawn_after, real->draws.size());
        for (size_t k = 0; k < real->draws.size(); ++k) {
            // The real device may lack draws from before the clear, so k counts back from the last
            // one. With 2 real and 5 direct draws, k = 0 pairs index 1 with 4, and k = 1 pairs 0
            // with 3.
            const FakeDraw& a = real->draws[real->draws.size() - 1 - k];
            const FakeDraw& b = direct.draws[drawn_after - 1 - k];
            EXPECT_EQ(a.vertices, b.vertices) << k;
            EXPECT_EQ(a.white, b.white) << k;
            int aw = 0, ah = 0, bw = 0, bh = 0;
            // Each device has its own texture objects, so their pixels are compared and not the
            // pointers.
            EXPECT_EQ(FakeDevice::TexturePixels(a.texture, &aw, &ah), FakeDevice::TexturePixels(b.texture, &bw, &bh)) << k;
        }
        for (int i = 0; i < 2; ++i) {
            devices[i]->ReleaseTexture(objects[i].texture);
            devices[i]->ReleaseVertexBuffer(objects[i].buffer);
        }
    }
}

}  // namespace deferred_drop
