// Shared by the builtins_*.cpp files of the graphics group: the registration
// record, the per-file registrars, and small result helpers.
#pragma once

#include <cstdint>

#include "core/values/builtin_function.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"

struct GraphicsBuiltin {
    const char* name;
    BuiltinRoutine routine;
    int argc;
    int flag;
};

#define GRAPHICS_BUILTIN(name)                                                                        \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self, CInstance*,        \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

template <int N>
constexpr int GraphicsTableSize(const GraphicsBuiltin (&)[N]) { return N; }

void GraphicsFamily_Register(const GraphicsBuiltin* table, int count);

void GraphicsFamily_RegisterColour();
void GraphicsFamily_RegisterSprite();
void GraphicsFamily_RegisterPrimitive();
void GraphicsFamily_RegisterSurface();
void GraphicsFamily_RegisterTexture();
void GraphicsFamily_RegisterDisplay();
void GraphicsFamily_RegisterPending();
// The skeleton names, answering without skeleton state.
void GraphicsFamily_RegisterSkeleton();
// device_mouse_* and their older names.
void GraphicsFamily_RegisterPointer();

// Arguments first .. first + N - 1 as floats.
template <int N>
void FloatArgs(RValue* args, int first, float (&out)[N])
{
    for (int i = 0; i < N; ++i) out[i] = KXGetFloat(args, first + i);
}

inline void SetReal(RValue* result, double value) { *result = RValue_MakeReal(value); }
inline void SetPointer(RValue* result, int64_t value)
{
    result->v64 = value;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

// A routine for names whose engine comes with a later part of the system.
GRAPHICS_BUILTIN(Graphics_Placeholder);

void GraphicsSurface_Reset();  // [for tests]
void GraphicsDisplay_Reset();  // [for tests]
