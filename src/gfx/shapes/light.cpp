/*
 * Keeps one global table of lights, ambient colour and lighting switch, and passes what the
 * setters store on to the graphics device. The indexed setters refuse a bad index before touching
 * anything, write the table, then reach the device only if one exists, so the table can be read
 * without a device. Defining a light does not switch it on: GR_Light_Enable does that.
 */
#include "gfx/shapes/light.h"

#include <cmath>

#include "gfx/device/gpu_state.h"
#include "gfx/device/graphics_device.h"

namespace {

LightTables g_lights;

// Takes red from the low byte and fills both the table row and the first three floats of out, so
// that table and device light hold the same colour.
void set_colour(int index, uint32_t colour, float out[3])
{
    const float r = float(colour & 255) / 255.0f, g = float((colour >> 8) & 255) / 255.0f,
                b = float((colour >> 16) & 255) / 255.0f;
    float* c = g_lights.colour[index];
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = 1.0f;
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

}  // namespace

const LightTables& Light_Tables() { return g_lights; }

void GR_Light_SetAmbient(uint32_t colour)
{
    g_lights.ambient = colour;
    GfxDevice* device = GR_Device();
    if (!device) return;
    DeviceMaterial m;
    for (int k = 0; k < 4; ++k) m.diffuse[k] = m.ambient[k] = m.specular[k] = 1.0f;
    m.power = 1.0f;
    device->SetMaterial(m);
    // Swaps red and blue for the device and keeps alpha and green in place: 0xFF112233 becomes
    // 0xFF332211.
    const uint32_t argb = (colour & 0xFF00FF00u) | ((colour & 0xFF) << 16) | ((colour >> 16) & 0xFF);
    device->SetRenderState(RS_AMBIENT, argb);
}

bool GR_Light_SetDirectional(int index, float dx, float dy, float dz, uint32_t colour)
{
    if (index < 0 || index >= kLightCount) return false;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero vector stays zero rather than turning into NaN.
    if (length > 0) {
        dx /= length;
        dy /= length;
        dz /= length;
    }
    float* d = g_lights.direction[index];
    d[0] = -dx;
    d[1] = -dy;
    d[2] = -dz;
    d[3] = 1.0f;
    for (float& p : g_lights.position[index]) p = 0.0f;
    g_lights.kind[index] = 0;
    DeviceLight light;
    light.type = LIGHT_DIRECTIONAL;
    set_colour(index, colour, light.diffuse);
    light.diffuse[3] = 0.0f;
    light.direction[0] = dx;
    light.direction[1] = dy;
    light.direction[2] = dz;
    if (GfxDevice* device = GR_Device()) device->SetLight(index, light);
    return true;
}

bool GR_Light_SetPoint(int index, float x, float y, float z, float range, uint32_t colour)
{
    if (index < 0 || index >= kLightCount) return false;
    float* p = g_lights.position[index];
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = range;
    // Clears what an earlier directional light left in this slot.
    for (float& d : g_lights.direction[index]) d = 0.0f;
    g_lights.kind[index] = 1;
    DeviceLight light;
    light.type = LIGHT_POINT;
    set_colour(index, colour, light.diffuse);
    light.diffuse[3] = 0.0f;
    light.position[0] = x;
    light.position[1] = y;
    light.position[2] = z;
    light.range = range;
    light.attenuation[0] = 1.0f;
    // A range of 200 gives a linear term of 0.005; a zero or negative range gives 0 and avoids the
    // division.
    light.attenuation[1] = range > 0 ? 1.0f / range : 0.0f;
    if (GfxDevice* device = GR_Device()) device->SetLight(index, light);
    return true;
}

bool GR_Light_Enable(int index, bool on)
{
    if (index < 0 || index >= kLightCount) return false;
    g_lights.enabled[index] = on ? 1.0f : 0.0f;
    if (GfxDevice* device = GR_Device()) device->LightEnable(index, on);
    return true;
}

void GR_Light_SetLighting(bool on)
{
    g_lights.lighting = on;
    GR_3D_SetLighting(on);
}

uint32_t Light_ColourWord(int index)
{
    // A bad index and a light whose colour was never set both read 0.
    if (index < 0 || index >= kLightCount) return 0;
    const float* c = g_lights.colour[index];
    auto byte = [](float v) { return uint32_t(uint8_t(int(v * 255.0f))); };
    return byte(c[0]) | (byte(c[1]) << 8) | (byte(c[2]) << 16) | (byte(c[3]) << 24);
}

void Light_Reset() { g_lights = LightTables{}; }
