// The eight fixed-function lights of legacy 3D drawing: the tables scripts
// read back and shaders receive, and the device lights they drive. Lights are
// defined in world space; a directional light keeps its negated unit
// direction in the table.
#pragma once

#include <cstdint>

constexpr int kLightCount = 8;

struct LightTables {
    float enabled[kLightCount] = {};
    int32_t kind[kLightCount] = {};           // 0 directional, 1 point
    float position[kLightCount][4] = {};      // point: x, y, z, range
    float colour[kLightCount][4] = {};        // r, g, b, a in 0..1
    float direction[kLightCount][4] = {};     // directional: -unit direction, 1
    uint32_t ambient = 0xFFFFFFFFu;           // script colour
    bool lighting = false;
};

const LightTables& Light_Tables();

// Stores the ambient colour; the device material becomes white and the
// device ambient the colour.
void GR_Light_SetAmbient(uint32_t colour);
// False for an index outside 0..7 (nothing changes).
bool GR_Light_SetDirectional(int index, float dx, float dy, float dz, uint32_t colour);
bool GR_Light_SetPoint(int index, float x, float y, float z, float range, uint32_t colour);
bool GR_Light_Enable(int index, bool on);
// The lighting switch scripts read back, and the render state behind it.
void GR_Light_SetLighting(bool on);
// The table colour of a light as red + green x 256 + blue x 65536 + alpha x 2^24.
uint32_t Light_ColourWord(int index);

// Tables back to start-up (no device call).
void Light_Reset();
