/*
 * Keeps one shared matrix and maps window points through it in two dimensions, ignoring z and the
 * perspective terms.
 */
#include "input/gui_transform.h"

#include <cstring>

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float g_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void Gui_SetWindowTransform(const float matrix[16]) { std::memcpy(g_matrix, matrix, sizeof g_matrix); }
const float* Gui_WindowTransform() { return g_matrix; }

void Gui_TransformPoint(float x, float y, float* out_x, float* out_y)
{
    // Elements 12 and 13 are the translation: with m[0] = 2, m[4] = 0 and m[12] = 10, x 5 becomes
    // 20.
    const float* m = g_matrix;
    *out_x = float(double(m[0]) * x + double(m[4]) * y + double(m[12]));
    *out_y = float(double(m[1]) * x + double(m[5]) * y + double(m[13]));
}

void Gui_ResetWindowTransform() { std::memcpy(g_matrix, kIdentity, sizeof g_matrix); }
