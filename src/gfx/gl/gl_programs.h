// The device's own shader programs: the fixed-function pipeline the engine
// expects, in GLSL 3.30. One program per shade mode (flat shading takes the
// first vertex's colour).
#pragma once

#include <epoxy/gl.h>

#include <string>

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
};

// False with the compiler's log in *error.
bool FixedProgram_Build(bool flat, FixedProgram* out, std::string* error);
void FixedProgram_Release(FixedProgram* program);
