// The deferred device: calls answered by the fake and kept, then played on
// the real device when it starts, so the real device ends as one that had
// every call from the start; handles made before the start stay valid; the
// calls only a real device answers start it; no real device leaves the fake.
// A second fake stands in for the real device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gfx/fake/deferred_device.h"
#include "gfx/fake/fake_device.h"

namespace {

// Sends calls to a DeferredDevice and checks what reaches the device its starter hands over, a
// FakeDevice the test can look into. DrawSome makes a broad set of calls that are only recorded;
// Screen reads pixels, which starts the real device and replays them. States, draws and textures
// are then compared with a FakeDevice driven directly or with values worked out by hand. Other
// tests start the device by size or with a lock open, or give it no real device at all.
DevicePresentParams Params()
{
    DevicePresentParams p;
    p.width = 32;
    p.height = 24;
    return p;
}

// The handles DrawSome leaves alive. They belong to the device it was called with, so the caller
// releases them through that same device.
struct Made {
    DeviceTexture* texture = nullptr;
    DeviceVertexBuffer* buffer = nullptr;
};

// A little of everything a start-up and a game's first draws send.
Made DrawSome(GfxDevice& d)
{
    Made m;
    d.SetRenderState(RS_ALPHABLENDENABLE, 1);
    d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d.SetSamplerState(1, SAMP_MAGFILTER, TEXF_LINEAR);
    float matrix[16] = {};
    for (int i = 0; i < 16; ++i) matrix[i] = float(i) * 0.5f;
    d.SetTransform(TS_VIEW, matrix);
    DeviceLight light;
    light.type = LIGHT_POINT;
    light.range = 9;
    d.SetLight(2, light);
    d.LightEnable(2, true);
    DeviceMaterial material;
    material.power = 3;
    d.SetMaterial(material);
    d.BeginScene();
    // Both clears are colour only, and the second is held to the 8 by 8 viewport at (4, 4): the
    // pixel at (5, 5) ends as 0xFF445566 while the corners keep 0xFF112233. Neither counts as a
    // whole clear, so no earlier call is dropped and the full call lists can be compared.
    d.Clear(CLEAR_TARGET, 0xFF112233u, 1.0f, 0);
    d.SetViewport({4, 4, 8, 8, 0.0f, 1.0f});
    d.Clear(CLEAR_TARGET, 0xFF445566u, 1.0f, 0);
    const uint32_t pixels[4] = {1, 2, 3, 4};
    m.texture = d.CreateTexture(2, 2, pixels);
    const uint32_t row = 9;
    // Position (1, 1) in a texture 2 wide is index 1 * 2 + 1 = 3, so the pixels become 1, 2, 3, 9.
    d.UpdateTexture(m.texture, 1, 1, 1, 1, &row);
    // On a recording device this handle is gone before the start, so the replay must not depend on
    // it.
    DeviceTexture* gone = d.CreateTexture(1, 1, pixels);
    d.ReleaseTexture(gone);
    d.SetTexture(0, m.texture);
    m.buffer = d.CreateVertexBuffer(64, true);
    // The line drawn below has two 12-byte vertices from offset 16, so it reads bytes 16 to 39,
    // just the 24 written here. After a discard the rest of the buffer has no defined content, and
    // a draw must not reach it.
    auto* memory = static_cast<uint8_t*>(d.Lock(m.buffer, 16, 24, LOCK_DISCARD));
    for (int i = 0; i < 24; ++i) memory[i] = uint8_t(100 + i);
    d.Unlock(m.buffer);
    d.SetFVF(FVF_XYZ);
    d.SetStreamSource(m.buffer, 16, 12);
    d.DrawPrimitive(PT_LINELIST, 0, 1);
    const float strip[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Meant for the draw that comes next, so the replay has to keep it between the two draws.
    d.HintWhiteVertices();
    d.DrawPrimitiveUP(PT_TRIANGLELIST, 1, strip, 12);
    d.EndScene();
    d.Present();
    return m;
}

// Names only, in call order. Arguments are left out, so the caller checks states, vertices and
// pixels separately.
std::vector<std::string> Ops(const FakeDevice& d)
{
    std::vector<std::string> ops;
    for (const FakeCall& c : d.calls) ops.push_back(c.op);
    return ops;
}

// Several tests call this just to start a recording device and ignore the result. The 32 by 24
// here must match Params, and the reference GetBackBuffer gives is released again.
std::vector<uint32_t> Screen(GfxDevice& d)
{
    std::vector<uint32_t> pixels(32 * 24);
    DeviceRenderTarget* back = d.GetBackBuffer();
    EXPECT_TRUE(d.ReadPixels(back, 0, 0, 32, 24, pixels.data()));
    d.Release(back);
    return pixels;
}

struct DeferredDeviceTest : ::testing::Test {
    DeferredDevice deferred{Params()};
    // Null until the starter runs, so a test asserts the start before it looks in here. The
    // starter hands the object over, and the fixture does not delete it.
    FakeDevice* real = nullptr;
    int starts = 0;

    void SetUp() override
    {
        deferred.SetStarter([this](const DevicePresentParams& initial) -> GfxDevice* {
            ++starts;
            real = new FakeDevice(initial.width, initial.height);
            return real;
        });
    }
};

TEST_F(DeferredDeviceTest, TheRealDeviceEndsAsOneThatHadEveryCallFromTheStart)
{
    FakeDevice direct(32, 24);
    const Made plain = DrawSome(direct);
    const Made made = DrawSome(deferred);
    // DrawSome creates, draws and presents, yet none of that may start the real device.
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(deferred.Recording());
    // The read starts the real device first: it answers with its own pixels.
    const std::vector<uint32_t> screen = Screen(deferred);
    // Asserted and not just expected: without a start, real is null and the checks below would go
    // through it.
    ASSERT_EQ(starts, 1);
    ASSERT_TRUE(deferred.Started());
    EXPECT_EQ(screen, Screen(direct));
    EXPECT_EQ(screen[size_t(5 * 32 + 5)], 0xFF445566u);
    // The same names in the same order mean that the replay dropped, doubled or moved none of the
    // logged calls.
    EXPECT_EQ(Ops(*real), Ops(direct));
    EXPECT_EQ(std::memcmp(real->render_state, direct.render_state, sizeof direct.render_state), 0);
    EXPECT_EQ(std::memcmp(real->sampler_state, direct.sampler_state, sizeof direct.sampler_state), 0);
    EXPECT_EQ(std::memcmp(real->transform, direct.transform, sizeof direct.transform), 0);
    EXPECT_EQ(real->lights[2].range, 9.0f);
    EXPECT_TRUE(real->light_enabled[2]);
    EXPECT_EQ(real->material.power, 3.0f);
    EXPECT_EQ(real->live_vertex_buffers, direct.live_vertex_buffers);
    ASSERT_EQ(real->draws.size(), 2u);
    EXPECT_EQ(real->draws[0].vertices, direct.draws[0].vertices);
    EXPECT_EQ(real->draws[1].vertices, direct.draws[1].vertices);
    EXPECT_TRUE(real->draws[1].white);
    // The 9 in last place shows that the change made after creation arrived too, and before this
    // draw.
    EXPECT_EQ(FakeDevice::TexturePixels(real->draws[0].texture, nullptr, nullptr),
              (std::vector<uint32_t>{1, 2, 3, 9}));
    EXPECT_EQ(deferred.kept_bytes(), 0u);

    // Handles made before the start reach the real objects.
    real->ClearLog();
    // With the log emptied this draw is number 0, and it must read the same 24 bytes as the first
    // recorded draw did.
    deferred.SetTexture(0, made.texture);
    deferred.SetStreamSource(made.buffer, 16, 12);
    deferred.DrawPrimitive(PT_LINELIST, 0, 1);
    ASSERT_EQ(real->draws.size(), 1u);
    EXPECT_EQ(real->draws[0].vertices, direct.draws[0].vertices);
    EXPECT_EQ(FakeDevice::TexturePixels(real->draws[0].texture, nullptr, nullptr),
              (std::vector<uint32_t>{1, 2, 3, 9}));
    deferred.ReleaseVertexBuffer(made.buffer);
    deferred.ReleaseTexture(made.texture);
    // Zero shows that the release went through to the real buffer behind the old handle.
    EXPECT_EQ(real->live_vertex_buffers, 0);
    direct.ReleaseVertexBuffer(plain.buffer);
    direct.ReleaseTexture(plain.texture);
}

TEST_F(DeferredDeviceTest, OnlyTheCallsARealDeviceAnswersStartIt)
{
    struct Case {
        const char* what;
        void (*call)(GfxDevice& d);
    };
    const Case cases[] = {
        {"a render target", [](GfxDevice& d) { d.Release(d.CreateRenderTarget(8, 8)); }},
        {"a program", [](GfxDevice& d) {
             std::string error;
             int side = 0;
             if (DeviceProgram* p = d.CreateProgram("void main() {}", "void main() {}", &error, &side)) d.ReleaseProgram(p);
         }},
        {"a pixel read", [](GfxDevice& d) { Screen(d); }},
        {"a target's texture", [](GfxDevice& d) {
             DeviceRenderTarget* back = d.GetBackBuffer();
             d.GetRenderTargetTexture(back);
             d.Release(back);
         }},
        {"a texture larger than the fake holds", [](GfxDevice& d) { d.ReleaseTexture(d.CreateTexture(20000, 1, nullptr)); }},
    };
    for (const Case& c : cases) {
        // A device starts once at most, so each case needs a new one with its own counter, not the
        // fixture's.
        DeferredDevice d(Params());
        int made = 0;
        d.SetStarter([&made](const DevicePresentParams& p) -> GfxDevice* {
            ++made;
            return new FakeDevice(p.width, p.height);
        });
        const Made drawn = DrawSome(d);
        // Checked on both sides of the call, so that the start is due to this case and not to
        // DrawSome.
        EXPECT_EQ(made, 0) << c.what;
        c.call(d);
        EXPECT_EQ(made, 1) << c.what;
        EXPECT_TRUE(d.Started()) << c.what;
        Screen(d);
        EXPECT_EQ(made, 1) << c.what << ": started twice";
        d.ReleaseTexture(drawn.texture);
        d.ReleaseVertexBuffer(drawn.buffer);
    }
}

// Textures made while recording reach the real device with the pixels they
// were made with, then their changes: kept by the fake until a texture first
// changes or goes, whatever the caller does with its own pixels meanwhile.
TEST_F(DeferredDeviceTest, TexturesMadeWhileRecordingReachTheRealDeviceWithTheirPixels)
{
    std::vector<uint32_t> pixels = {1, 2, 3, 4};
    DeviceTexture* unchanged = deferred.CreateTexture(2, 2, pixels.data());
    DeviceTexture* compressed = deferred.CreateCompressedTexture(2, 2, pixels.data());
    DeviceTexture* empty = deferred.CreateTexture(2, 2, nullptr);
    DeviceTexture* twice = deferred.CreateTexture(2, 2, pixels.data());
    const uint32_t five = 5, six = 6;
    // Index 0 becomes 5 and index 3 becomes 6, so 1, 2, 3, 4 ends as 5, 2, 3, 6. With two changes
    // in a row, the second must lose neither the first nor the creation pixels.
    deferred.UpdateTexture(twice, 0, 0, 1, 1, &five);
    deferred.UpdateTexture(twice, 1, 1, 1, 1, &six);
    // Changed and then released while recording: its calls must not disturb the textures that
    // stay.
    DeviceTexture* gone = deferred.CreateTexture(2, 2, pixels.data());
    deferred.UpdateTexture(gone, 0, 0, 1, 1, &five);
    deferred.ReleaseTexture(gone);
    std::fill(pixels.begin(), pixels.end(), 0xEEu);  // the caller's own buffer, reused
    Screen(deferred);
    ASSERT_TRUE(deferred.Started());

    const float triangle[9] = {};
    const std::vector<std::pair<DeviceTexture*, std::vector<uint32_t>>> expected = {
        {unchanged, {1, 2, 3, 4}}, {compressed, {1, 2, 3, 4}}, {empty, {0, 0, 0, 0}}, {twice, {5, 2, 3, 6}}};
    for (const auto& [texture, seen] : expected) {
        // A draw is how the test sees a texture on the real side, as its log entry names the real
        // object bound at the time. The pixels are read before the release below, while that
        // object still exists.
        real->draws.clear();
        deferred.SetTexture(0, texture);
        deferred.DrawPrimitiveUP(PT_TRIANGLELIST, 1, triangle, 12);
        ASSERT_EQ(real->draws.size(), 1u);
        EXPECT_EQ(FakeDevice::TexturePixels(real->draws[0].texture, nullptr, nullptr), seen);
        deferred.ReleaseTexture(texture);
    }
}

// Started by the kept calls outgrowing their limit between two texture
// calls, or by a texture too large for the fake, the real device gets every
// texture as made and changed so far; one made from null stays empty.
TEST_F(DeferredDeviceTest, TexturesReachTheRealDeviceWhicheverCallStartsIt)
{
    for (const bool by_limit : {true, false}) {
        SCOPED_TRACE(by_limit ? "started by the kept bytes" : "started by a texture too large for the fake");
        DeferredDevice device{Params()};
        FakeDevice* started = nullptr;
        device.SetStarter([&started](const DevicePresentParams& initial) -> GfxDevice* {
            started = new FakeDevice(initial.width, initial.height);
            return started;
        });
        const std::vector<uint32_t> small = {1, 2, 3, 4};
        DeviceTexture* before = device.CreateTexture(2, 2, small.data());
        DeviceTexture* empty = device.CreateTexture(2, 2, nullptr);
        const uint32_t seven = 7;
        // Position (1, 0) is index 1, so the texture made from null becomes 0, 7, 0, 0. The change
        // must not be lost for want of creation pixels.
        device.UpdateTexture(empty, 1, 0, 1, 1, &seven);
        // Each big texture is counted as half the kept calls' limit.
        const int side = by_limit ? 2048 : 1;
        const std::vector<uint32_t> big(size_t(side) * size_t(side), 0xAB);
        DeviceTexture* first_big = device.CreateTexture(side, side, big.data());
        DeviceTexture* second_big = device.CreateTexture(side, side, big.data());
        // Even with both big textures kept the device is still recording; the start is left to the
        // next call.
        ASSERT_EQ(started, nullptr) << "started before the limit was passed";
        const uint32_t nine = 9;
        if (by_limit) {
            device.UpdateTexture(before, 0, 0, 1, 1, &nine);  // over the limit: starts first
        } else {
            // Here the device still records, so this change is kept and replayed when the next
            // call starts it. In the other branch the start comes first and the change lands after
            // it.
            device.UpdateTexture(before, 0, 0, 1, 1, &nine);
            // Too wide for the fake (and for the stand-in real device, which answers null).
            device.ReleaseTexture(device.CreateTexture(20000, 1, nullptr));
        }
        ASSERT_NE(started, nullptr);
        EXPECT_TRUE(device.Started());
        const float triangle[9] = {};
        const std::vector<std::pair<DeviceTexture*, std::vector<uint32_t>>> expected = {
            {before, {9, 2, 3, 4}}, {empty, {0, 7, 0, 0}}, {first_big, big}, {second_big, big}};
        for (const auto& [texture, seen] : expected) {
            started->draws.clear();
            device.SetTexture(0, texture);
            device.DrawPrimitiveUP(PT_TRIANGLELIST, 1, triangle, 12);
            ASSERT_EQ(started->draws.size(), 1u);
            ASSERT_EQ(FakeDevice::TexturePixels(started->draws[0].texture, nullptr, nullptr), seen);
            device.ReleaseTexture(texture);
        }
    }
}

TEST_F(DeferredDeviceTest, ALockOpenWhenTheDeviceStartsReachesTheRealBuffer)
{
    DeviceVertexBuffer* buffer = deferred.CreateVertexBuffer(12, false);
    // Offset 0 and size 0 stand for the whole buffer: all 12 bytes are written through this
    // pointer below.
    auto* memory = static_cast<uint8_t*>(deferred.Lock(buffer, 0, 0, 0));
    ASSERT_NE(memory, nullptr);
    Screen(deferred);  // starts the device with the lock open
    ASSERT_TRUE(deferred.Started());
    // The pointer was handed out while recording and is written only after the start. It must stay
    // valid across it, and Unlock must bring these bytes to the real buffer.
    for (int i = 0; i < 12; ++i) memory[i] = uint8_t(i + 1);
    EXPECT_TRUE(deferred.Unlock(buffer));
    deferred.SetFVF(FVF_XYZ);
    deferred.SetStreamSource(buffer, 0, 12);
    deferred.DrawPrimitive(PT_POINTLIST, 0, 1);
    ASSERT_EQ(real->draws.size(), 1u);
    EXPECT_EQ(real->draws[0].vertices, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    deferred.ReleaseVertexBuffer(buffer);
}

TEST_F(DeferredDeviceTest, KeptCallsPastTheLimitStartTheRealDevice)
{
    // Large textures kept for the start: past the limit the next call starts it.
    const int side = 1024;
    std::vector<uint32_t> pixels(size_t(side) * side, 7);
    std::vector<DeviceTexture*> textures;
    // If n textures of 1024 * 1024 * 4 bytes fit in the limit, the loop makes n + 2: number n + 1
    // passes the limit and number n + 2 is the call that finds it passed and starts the device.
    for (size_t kept = 0; kept <= DeferredDevice::kKeptBytes / (pixels.size() * 4) + 1; ++kept)
        textures.push_back(deferred.CreateTexture(side, side, pixels.data()));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(deferred.Started());
    for (DeviceTexture* t : textures) deferred.ReleaseTexture(t);
}

TEST(DeferredDevice, WithoutARealDeviceTheFakeGoesOnAndKeepsNothing)
{
    DeferredDevice d(Params());
    // Null means there is no real device. The failed start must still end the recording, or calls
    // would pile up for a replay that never comes.
    d.SetStarter([](const DevicePresentParams&) -> GfxDevice* { return nullptr; });
    const Made drawn = DrawSome(d);
    EXPECT_GT(d.kept_bytes(), 0u);
    const std::vector<uint32_t> screen = Screen(d);
    EXPECT_FALSE(d.Started());
    EXPECT_FALSE(d.Recording());
    EXPECT_EQ(d.kept_bytes(), 0u);
    EXPECT_EQ(screen[size_t(5 * 32 + 5)], 0xFF445566u);  // the fake's clears
    // With a starter that delivers, this call would start the real device; here the fake has to
    // make, clear and read the target itself.
    DeviceRenderTarget* target = d.CreateRenderTarget(4, 4);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(d.SetRenderTarget(0, target));
    EXPECT_TRUE(d.Clear(CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0));
    uint32_t pixel = 0;
    EXPECT_TRUE(d.ReadPixels(target, 1, 1, 1, 1, &pixel));
    EXPECT_EQ(pixel, 0xFF00FF00u);
    DeviceRenderTarget* back = d.GetBackBuffer();
    // Takes the target's place first, so that the target is no longer bound when the test gives up
    // its reference and Release can return 0.
    d.SetRenderTarget(0, back);
    d.Release(back);
    EXPECT_EQ(d.Release(target), 0);
    d.ReleaseTexture(drawn.texture);
    d.ReleaseVertexBuffer(drawn.buffer);
}

}  // namespace
