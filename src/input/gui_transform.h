// The window-to-GUI transform: window-client points into the coordinate
// space of the GUI draw events. The room draw writes it whenever it
// recomputes its GUI matrices; the pointer built-ins and the gesture
// recognisers read it. Row-major 4 x 4 floats, the identity until the
// first GUI stage.
#pragma once

void Gui_SetWindowTransform(const float matrix[16]);
const float* Gui_WindowTransform();
// Maps a window point; the products are taken in double precision from the
// float elements and only narrowed back to floats.
void Gui_TransformPoint(float x, float y, float* out_x, float* out_y);
// Back to the identity.
void Gui_ResetWindowTransform();
