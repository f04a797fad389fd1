// Golden tests that draw through the drawing and 3D built-ins on one GL
// device of kSize square; errors go to a sink that drops them.
#pragma once

#include "../../support/gl_fixture.h"
#include "draw/builtins/builtins_graphics.h"
#include "script/builtins/builtin_registry.h"

constexpr int kSize = 64;

inline void DropError(const char*, bool) {}

class BuiltinGoldenTest : public GLTest {
protected:
    // From the suite's SetUpTestSuite: the device, and the built-ins afresh.
    static void StartDrawing()
    {
        StartGL(kSize, kSize);
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
        Graphics3D_RegisterFunctions(false);
    }
    static void TearDownTestSuite()
    {
        Builtin_FreeAll();
        Graphics_Stop();
    }
};
