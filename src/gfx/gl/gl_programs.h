// The device's own shader programs: the fixed-function pipeline the engine
// expects, in GLSL 3.30. One program per variant: the shade mode (flat
// shading takes the first vertex's colour) and the features the state turns
// on. A software rasteriser pays for every instruction of a shader, switched
// off by a uniform or not, so a variant carries only the features in use.
#pragma once

#include "gfx/gl/gl_library.h"

#include <string>
#include <vector>

#include "gfx/device/device.h"

// Attribute locations shared by every layout.
enum : GLuint {
    kAttribPosition = 0,
    kAttribColour = 1,
    kAttribNormal = 2,
    kAttribTexcoord = 3,
};

struct FixedProgram {
    GLuint program = 0;
    GLint world_view = -1;
    GLint projection = -1;
    GLint pixel = -1;
    GLint clip_scale = -1;
    GLint vertex_fog = -1;
    GLint texture = -1;
    GLint modulate = -1;
    GLint alpha_func = -1;
    GLint alpha_ref = -1;
    GLint fog_mode = -1;
    GLint fog_source = -1;
    GLint fog_start = -1;
    GLint fog_end = -1;
    GLint fog_colour = -1;
    GLint lighting = -1;
    GLint light_normals = -1;
    GLint ambient = -1;
    GLint light_kind = -1;
    GLint light_colour = -1;
    GLint light_position = -1;
    GLint light_direction = -1;
    GLint light_attenuation = -1;
};

// Variant bits. kFixedAllFeatures is the program that does all by uniforms;
// kFixedAffine says the world, view and projection matrices all keep w at 1;
// kFixedModulate and kFixedUnmodulated fix the texture stage's blending
// (neither: a uniform chooses), so the simplest programs are a plain texture
// read, or one product, that a software rasteriser can run on its fast path.
enum : uint32_t {
    kFixedFlat = 1,
    kFixedLighting = 2,
    kFixedVertexFog = 4,
    kFixedFog = 8,
    kFixedAlphaTest = 16,
    kFixedDualSource = 32,
    kFixedAllFeatures = 63,
    kFixedAffine = 64,
    kFixedModulate = 128,
    kFixedUnmodulated = 256,
    kFixedVariants = 512,
};

// False with the compiler's log in *error.
bool FixedProgram_Build(uint32_t variant, FixedProgram* out, std::string* error);
void FixedProgram_Release(FixedProgram* program);

// Location of a declaration element (usage, index) in every program; -1 for
// elements no program reads.
GLint Program_AttribLocation(uint8_t usage, uint8_t usage_index);

// A program built from data-file GLSL: translated to GLSL 3.30 and wrapped
// so that the fixed pipeline's clip-space fix-ups and alpha test still apply.
struct UserProgram {
    GLuint program = 0;
    int outputs = 1;  // colour targets it writes: 1 (gl_FragColor) or all of them
    GLint pixel = -1;
    GLint alpha_func = -1;
    GLint alpha_ref = -1;
    std::vector<DeviceUniform> uniforms;
    std::vector<GLint> locations;
};

// False with the log in *error and the failing side (0 vertex, 1 fragment/link).
bool UserProgram_Build(const char* vertex, const char* fragment, UserProgram* out, std::string* error, int* side);
void UserProgram_Release(UserProgram* program);
// Sends one uniform's values (register layout of DeviceUniform) to the bound program.
void UserProgram_Upload(const UserProgram& program, int index, const double* values, int count);
