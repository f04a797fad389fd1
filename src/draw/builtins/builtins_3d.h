// Registrars of the 3D, GPU, matrix and vertex families (the order and the
// generation rule live in Graphics3D_RegisterFunctions), and the state they
// keep between calls.
#pragma once

// Matrix built-ins of every generation, and the script matrix stack.
void Matrix_RegisterFunctions();
void MatrixStack_RegisterFunctions();
// Base entry the identity, nothing above it.
void MatrixStack_Clear();
// Stack and frustum planes back to zero (tests).
void Matrix_ResetBuiltins();

// The d3d_ primitive, shape, transform, projection and light built-ins.
void Legacy3D_RegisterFunctions();
// The d3d_model_ built-ins.
void Model3D_RegisterFunctions();
// draw_light_*, draw_set_lighting and draw_get_lighting.
void Light_RegisterFunctions();

