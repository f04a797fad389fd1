// The text built-ins (font and alignment state, measures, the draw_text
// family) and the resource built-ins for sprites, backgrounds, fonts and
// sounds. The text rows are registered by the graphics group with a
// placeholder; Text_InstallBuiltins puts the real routines in, so it runs
// after Graphics_RegisterFunctions.
#pragma once

#include <cstdint>

void Text_InstallBuiltins();
// The "Resource.." group's rows for sprites, backgrounds, fonts and sounds;
// `generation` is 800 (GEN8) or 700.
void Resource_RegisterDrawAssets(int generation, bool second_generation);
// The sprite rows that change sprites or make them at run time (called by
// Resource_RegisterDrawAssets).
void Resource_RegisterSpriteChanges(int generation, bool second_generation);

// For the compiled game code.
void Graphics_DrawSetFont(int32_t font);
void Graphics_DrawSetHAlign(int32_t align);
