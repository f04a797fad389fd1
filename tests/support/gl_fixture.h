// An OpenGL device for pixel tests. A suite starts one device (a hidden window
// under Xvfb, SDL's offscreen driver without a display) and its tests skip
// when none comes up; scenes start from the default 2D render state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "window_required.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/textures/texture.h"
#include "gfx/startup/startup.h"
#include "gfx/pipeline/transform.h"

class GLTest : public ::testing::Test {
protected:
    // Call from the suite's SetUpTestSuite.
    static void StartGL(int width, int height)
    {
        GraphicsStartOptions options;
        options.width = width;
        options.height = height;
        options.headless = std::getenv("DISPLAY") == nullptr;
        std::string error;
        started_ = Graphics_Start(options, &error) && Graphics_IsRendering();
        if (!started_) reason_ = error.empty() ? "no OpenGL device" : error;
    }

    static void TearDownTestSuite() { Graphics_Stop(); }

    // A derived SetUp calls this first and returns when !started_.
    void SetUp() override
    {
        if (!started_) SKIP_OR_FAIL_WITHOUT_WINDOW() << "OpenGL unavailable: " << reason_;
    }

    static inline bool started_ = false;
    static inline std::string reason_;
};

// Default GPU state, point sampling, blending on, identity world transform.
inline void GL_DefaultState()
{
    GPUState::SetDefaults();
    GR_Texture_SetInterpolation(false);
    GR_Texture_SetBlending(true);
    GR_Transform_SetIdentity();
}

// Starts a frame on the back buffer with a size x size viewport and 2D view,
// cleared to argb along with the depth buffer.
inline void GL_BeginScene(int size, uint32_t argb)
{
    GL_DefaultState();
    Start_Frame();
    GR_Viewport_Set(0, 0, size, size);
    GR_View_SetProjection(0, 0, (float)size, (float)size, 0);
    GR_D3D_Clear(argb, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
}
