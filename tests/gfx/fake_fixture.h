// A graphics layer started on the recording fake, 320 x 240, log cleared.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gfx/pipeline/batch.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"

// Tests built on this fixture share global graphics state, so both SetUp and TearDown reset it.
// The backend is chosen after the reset and before GR_D3D_Init, because the unchecked cast of
// GR_Device() to FakeDevice relies on it.
class FakeGraphics : public ::testing::Test {
protected:
    FakeDevice* fake = nullptr;

    void SetUp() override
    {
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0, &error)) << error;
        fake = static_cast<FakeDevice*>(GR_Device());
        GraphicsFlush();  // start-up leaves the fog range to send
        fake->ClearLog();
    }

    void TearDown() override
    {
        GR_Shutdown();
        Graphics_ResetAll();
    }

    // Reads the log, so it counts from the last ClearLog.
    int Sent(DeviceRenderState state) const
    {
        int n = 0;
        for (const FakeCall& c : fake->calls)
            if (c.op == "SetRenderState" && c.a == state) ++n;
        return n;
    }
};
