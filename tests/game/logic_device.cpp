// The game's logic tests run headless on the recording fake: they read game
// state, not pixels (the pixel tests are the separate GL program).
#include <gtest/gtest.h>

#include "gfx/frame/startup.h"

namespace {

struct RecordingDevice : ::testing::Environment {
    void SetUp() override { Graphics_SetHeadlessRecording(true); }
};

const auto* const g_recording_device = ::testing::AddGlobalTestEnvironment(new RecordingDevice);

}  // namespace
