// The deferred device's bound on kept calls holds for every kind of call:
// a game that only changes states (transforms, render states, lights) and
// never draws must not keep them without end.
#include <gtest/gtest.h>

#include "gfx/fake/deferred_device.h"
#include "gfx/fake/fake_device.h"

namespace {

struct StateCase {
    const char* name;
    void (*call)(GfxDevice& device, int i);
};

const StateCase kStateOnly[] = {
    {"transforms",
     [](GfxDevice& d, int i) {
         float m[16] = {};
         m[0] = m[5] = m[10] = m[15] = 1;
         m[12] = float(i);
         d.SetTransform(TS_WORLD, m);
     }},
    {"render states", [](GfxDevice& d, int i) { d.SetRenderState(RS_ZENABLE, uint32_t(i & 1)); }},
    {"sampler states", [](GfxDevice& d, int i) { d.SetSamplerState(0, SAMP_MAGFILTER, (i & 1) ? TEXF_LINEAR : TEXF_POINT); }},
    {"lights", [](GfxDevice& d, int i) { d.SetLight(i & 7, DeviceLight{}); }},
    {"viewports", [](GfxDevice& d, int i) { d.SetViewport(DeviceViewport{0, 0, uint32_t(16 + (i & 1)), 16, 0, 1}); }},
};

TEST(DeferredDeviceLimit, StateChangesAloneStartTheRealDevicePastTheBound)
{
    for (const StateCase& c : kStateOnly) {
        DevicePresentParams params;
        params.width = 64;
        params.height = 64;
        DeferredDevice device(params);
        int starts = 0;
        device.SetStarter([&](const DevicePresentParams& p) -> GfxDevice* {
            ++starts;
            return new FakeDevice(p.width, p.height);
        });
        // Far more calls than the bound holds: each keeps at least a call record.
        const int calls = int(DeferredDevice::kKeptBytes / 16);
        for (int i = 0; i < calls && device.Recording(); ++i) c.call(device, i);
        EXPECT_TRUE(device.Started()) << c.name;
        EXPECT_EQ(starts, 1) << c.name;
        EXPECT_LE(device.kept_bytes(), DeferredDevice::kKeptBytes) << c.name;
        // The device goes on answering once started.
        c.call(device, 1);
        EXPECT_FALSE(device.Recording()) << c.name;
    }
}

}  // namespace
