// The drawing actions (texts, captions with numbers, sprites, backgrounds,
// shapes, the health bar, colour and font). Installing them fills the rows
// the action group registered as placeholders (or adds them when it has none).
#pragma once

void DrawActions_Install();
