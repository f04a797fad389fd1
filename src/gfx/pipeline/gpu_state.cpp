/*
 * Keeps a shadow copy of the device's render and sampler states so that only changes reach the
 * device. Setters store a wanted value and mark it dirty when it differs from the applied one;
 * GPUState::Apply, which GraphicsFlush calls after drawing, sends the marked values and records
 * them as applied. The batch reads IsDirty to decide whether a request may join the pending draw.
 * Push and Pop save and restore wanted values through the same setters. The GR_ drawing functions
 * translate their settings into state ids, and g_settings holds what must be read back or has no
 * state of its own.
 */
#include "gfx/pipeline/gpu_state.h"

#include <cstring>

#include "core/system/console.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/colour.h"
#include "gfx/pipeline/view.h"
#include "gfx/device/graphics_device.h"

namespace {

GPUStateRecord g_state;
RenderSettings g_settings;

// Copies the bits unchanged, because float states travel as 32-bit words: 1.0f becomes 0x3F800000.
uint32_t float_bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

constexpr uint32_t kRenderDefaults[kGPURenderStates] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /* 0.0f */, 0x3F800000u /* 1.0f */,
    0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6,
};

uint32_t sampler_default(int id)
{
    static const uint32_t kDefaults[kGPUSamplerIds] = {1, 1, 0, 0, 1, 0, 0x41800000u /* 16.0f */, 0, 16, 2};
    return kDefaults[id];
}

// The mask is two 64-bit words: index 70 is word 1, bit 6.
bool sampler_bit(const uint64_t mask[2], int index) { return (mask[index >> 6] >> (index & 63)) & 1; }
void set_sampler_bit(uint64_t mask[2], int index, bool on)
{
    const uint64_t bit = 1ull << (index & 63);
    if (on) mask[index >> 6] |= bit;
    else mask[index >> 6] &= ~bit;
}

// Folds the masks into the flag that IsDirty returns. The two setters below leave this to their
// callers, so a bulk restore does it once at the end.
void refresh_indication()
{
    g_state.any_dirty = g_state.render_dirty != 0 || g_state.sampler_dirty[0] != 0 || g_state.sampler_dirty[1] != 0;
}

// Keeps the dirty bit equal to "wanted differs from applied". With 1 applied, setting 0 marks the
// state and setting 1 again clears the mark, so a change that is undone before the next draw does
// not split the batch.
void set_render(int id, uint32_t value)
{
    if (g_state.wanted_render[id] == value) return;
    if (g_state.applied_render[id] == value) g_state.render_dirty &= ~(1ull << id);
    else g_state.render_dirty |= 1ull << id;
    g_state.wanted_render[id] = value;
}

void set_sampler(int index, uint32_t value)
{
    // An unchanged value returns before the mask is touched, so a mark set by SetDefaults survives
    // until Apply.
    if (g_state.wanted_sampler[index] == value) return;
    set_sampler_bit(g_state.sampler_dirty, index, g_state.applied_sampler[index] != value);
    g_state.wanted_sampler[index] = value;
}

// Goes through the setters instead of copying, so the dirty bits follow and only values that
// differ from the device's are sent.
void restore_entry(int entry)
{
    const uint32_t* saved = g_state.stack[entry];
    for (int id = 0; id < kGPURenderStates; ++id) set_render(id, saved[id]);
    // An entry holds the render states first and the sampler states right behind them, as Push
    // lays them out.
    for (int i = 0; i < kGPUSamplerStates; ++i) set_sampler(i, saved[kGPURenderStates + i]);
    refresh_indication();
}

// Engine values of the compare, blend and stencil families to device values.
uint32_t compare_value(uint32_t v) { return v >= 1 && v <= 7 ? v : CMP_ALWAYS; }
// Values outside 2 to 17, with 0 and 1 among them, are sent as BLEND_ZERO.
uint32_t blend_value(uint32_t v) { return v >= 2 && v <= 17 ? v : BLEND_ZERO; }
// Values outside 2 to 8 are sent as STENCILOP_KEEP.
uint32_t stencil_op_value(uint32_t v) { return v >= 2 && v <= 8 ? v : STENCILOP_KEEP; }
// Values 0 to 2 pass through and anything higher becomes FOG_LINEAR, which is how the 3 set by
// GR_3D_SetFog arrives.
uint32_t fog_mode_value(uint32_t v) { return v <= 2 ? v : FOG_LINEAR; }

}  // namespace

namespace GPUState {

const GPUStateRecord& Record() { return g_state; }

// Resets the settings and fills both the wanted and applied tables with defaults. Nothing is sent
// here; the full dirty masks make the next Apply send the values although both tables agree.
void SetDefaults()
{
    RenderSettings& s = g_settings;
    s.fog_enable = false;
    s.fog_script_colour = 0;
    s.fog_colour = 0;
    s.fog_start = 0.0f;
    s.fog_end = 1.0f;
    s.hidden_surface = true;
    s.perspective = true;
    for (int i = 0; i < kGPUSamplerStages; ++i) {
        s.interpolation[i] = 1;
        s.repeat[i] = 0;
    }
    for (int id = 1; id < kGPURenderStates; ++id) g_state.applied_render[id] = kRenderDefaults[id];
    // Sampler states lie stage after stage, so the remainder is the id within a stage and each
    // stage gets the same defaults.
    for (int i = 0; i < kGPUSamplerStates; ++i) g_state.applied_sampler[i] = sampler_default(i % kGPUSamplerIds);
    std::memcpy(g_state.wanted_render, g_state.applied_render, sizeof g_state.wanted_render);
    std::memcpy(g_state.wanted_sampler, g_state.applied_sampler, sizeof g_state.wanted_sampler);
    // Bits beyond the last id are set too, but Apply loops over real ids only and then clears the
    // whole word.
    g_state.render_dirty = ~0ull;
    g_state.sampler_dirty[0] = g_state.sampler_dirty[1] = ~0ull;
    g_state.any_dirty = true;
    // Entries saved before this point can no longer be popped.
    g_state.depth = 0;
}

void SetRenderState(int id, uint32_t value)
{
    if (id < 0 || id >= kGPURenderStates) return;
    set_render(id, value);
    refresh_indication();
}

// An out-of-range stage or id is ignored, which keeps the flat index inside the table.
void SetSamplerState(int stage, int id, uint32_t value)
{
    if (stage < 0 || stage >= kGPUSamplerStages || id < 0 || id >= kGPUSamplerIds) return;
    set_sampler(stage * kGPUSamplerIds + id, value);
    refresh_indication();
}

// Returns the wanted value, which the device may not have received yet, or 0 for an unknown id.
uint32_t GetRenderState(int id) { return id >= 0 && id < kGPURenderStates ? g_state.wanted_render[id] : 0; }

uint32_t GetSamplerState(int stage, int id)
{
    if (stage < 0 || stage >= kGPUSamplerStages || id < 0 || id >= kGPUSamplerIds) return 0;
    return g_state.wanted_sampler[stage * kGPUSamplerIds + id];
}

bool IsDirty() { return g_state.any_dirty; }

// Saves wanted values, including those not applied yet, and leaves the current state unchanged. A
// full stack prints a message and saves nothing.
void Push()
{
    if (g_state.depth == kGPUStackSize) {
        ErrorConsole->Output("GPU state stack has run out of space\n");
        return;
    }
    uint32_t* entry = g_state.stack[g_state.depth];
    std::memcpy(entry, g_state.wanted_render, sizeof g_state.wanted_render);
    std::memcpy(entry + kGPURenderStates, g_state.wanted_sampler, sizeof g_state.wanted_sampler);
    ++g_state.depth;
}

void Pop()
{
    // An extra Pop keeps the depth at 0 and restores whatever the bottom entry holds.
    if (g_state.depth == 0) {
        ErrorConsole->Output("Attempting to drop below bottom of GPU state stack\n");
        restore_entry(0);
        return;
    }
    --g_state.depth;
    restore_entry(g_state.depth);
}

// Sends the marked states in id order and records them as applied. GraphicsFlush calls this after
// its draw; calling it with vertices still pending would draw them under the new state.
void Apply()
{
    if (g_state.render_dirty) {
        for (int id = 0; id < kGPURenderStates; ++id) {
            if (!((g_state.render_dirty >> id) & 1)) continue;
            GR_D3D_ApplyRenderState(id, g_state.wanted_render[id]);
            g_state.applied_render[id] = g_state.wanted_render[id];
        }
        g_state.render_dirty = 0;
    }
    if (g_state.sampler_dirty[0] || g_state.sampler_dirty[1]) {
        for (int i = 0; i < kGPUSamplerStates; ++i) {
            if (!sampler_bit(g_state.sampler_dirty, i)) continue;
            GR_D3D_ApplySamplerState(i / kGPUSamplerIds, i % kGPUSamplerIds, g_state.wanted_sampler[i]);
            g_state.applied_sampler[i] = g_state.wanted_sampler[i];
        }
        g_state.sampler_dirty[0] = g_state.sampler_dirty[1] = 0;
    }
    g_state.any_dirty = false;
}

// Resends render states even when the record says the device has them. Setting them again would
// not do this, since set_render ignores a value equal to the wanted one.
void ApplyAll()
{
    // One low bit per id: 4 ids would give 16 - 1 = 15.
    g_state.render_dirty = (1ull << kGPURenderStates) - 1;
    for (int i = 0; i < kGPUSamplerIds; ++i) set_sampler_bit(g_state.sampler_dirty, i, true);
    g_state.any_dirty = true;
    Apply();
}

// Writes wanted render states as little-endian words and returns the number of words, not bytes.
// Id 0 is left out, so id 1 lies at offset 0 and id 3 at offset 8; the caller's buffer needs four
// bytes for each id after 0.
int SerialiseRenderStates(uint8_t* out)
{
    for (int id = 1; id < kGPURenderStates; ++id) {
        const uint32_t v = g_state.wanted_render[id];
        uint8_t* p = out + (id - 1) * 4;
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        p[2] = (uint8_t)(v >> 16);
        p[3] = (uint8_t)(v >> 24);
    }
    return kGPURenderStates - 1;
}

}  // namespace GPUState

// Translates one engine state into the device's. Out-of-range enumeration values are replaced
// here, at sending time, so the record keeps the raw value and GetRenderState returns what was
// set.
void GR_D3D_ApplyRenderState(int id, uint32_t value)
{
    GfxDevice* device = GR_Device();
    if (!device) return;
    switch (id) {
    case GPU_ZENABLE: device->SetRenderState(RS_ZENABLE, value); break;
    case GPU_FILLMODE:
        device->SetRenderState(RS_FILLMODE, value == 1 ? FILL_POINT : value == 2 ? FILL_WIREFRAME : FILL_SOLID);
        break;
    case GPU_SHADEMODE: device->SetRenderState(RS_SHADEMODE, value == 1 ? SHADE_FLAT : SHADE_GOURAUD); break;
    case GPU_ZWRITEENABLE: device->SetRenderState(RS_ZWRITEENABLE, value); break;
    case GPU_ALPHATESTENABLE: device->SetRenderState(RS_ALPHATESTENABLE, value); break;
    case GPU_SRCBLEND: device->SetRenderState(RS_SRCBLEND, blend_value(value)); break;
    case GPU_DESTBLEND: device->SetRenderState(RS_DESTBLEND, blend_value(value)); break;
    // Value 2, which GR_3D_SetCulling uses for "on", culls counter-clockwise faces; values other
    // than 1 and 2 turn culling off.
    case GPU_CULLMODE: device->SetRenderState(RS_CULLMODE, value == 1 ? CULL_CW : value == 2 ? CULL_CCW : CULL_NONE); break;
    case GPU_ZFUNC: device->SetRenderState(RS_ZFUNC, compare_value(value)); break;
    case GPU_ALPHAREF: device->SetRenderState(RS_ALPHAREF, value); break;
    case GPU_ALPHAFUNC: device->SetRenderState(RS_ALPHAFUNC, compare_value(value)); break;
    case GPU_ALPHABLENDENABLE: device->SetRenderState(RS_ALPHABLENDENABLE, value); break;
    case GPU_FOGENABLE: device->SetRenderState(RS_FOGENABLE, value); break;
    case GPU_FOGCOLOR: device->SetRenderState(RS_FOGCOLOR, value); break;
    case GPU_FOGTABLEMODE: device->SetRenderState(RS_FOGTABLEMODE, fog_mode_value(value)); break;
    // The value is already the bit pattern of a float, made by GR_3D_UpdateFogRange, and must not
    // be converted again.
    case GPU_FOGSTART: device->SetRenderState(RS_FOGSTART, value); break;
    case GPU_FOGEND: device->SetRenderState(RS_FOGEND, value); break;
    case GPU_RANGEFOGENABLE: device->SetRenderState(RS_RANGEFOGENABLE, value); break;
    case GPU_LIGHTING: device->SetRenderState(RS_LIGHTING, value); break;
    case GPU_FOGVERTEXMODE: device->SetRenderState(RS_FOGVERTEXMODE, fog_mode_value(value)); break;
    // Keeps the four channel bits that GR_Draw_SetColourWriteEnable builds.
    case GPU_COLORWRITEENABLE: device->SetRenderState(RS_COLORWRITEENABLE, value & 15); break;
    case GPU_STENCILENABLE: device->SetRenderState(RS_STENCILENABLE, value); break;
    case GPU_STENCILFAIL: device->SetRenderState(RS_STENCILFAIL, stencil_op_value(value)); break;
    case GPU_STENCILZFAIL: device->SetRenderState(RS_STENCILZFAIL, stencil_op_value(value)); break;
    case GPU_STENCILPASS: device->SetRenderState(RS_STENCILPASS, stencil_op_value(value)); break;
    case GPU_STENCILFUNC: device->SetRenderState(RS_STENCILFUNC, compare_value(value)); break;
    case GPU_STENCILREF: device->SetRenderState(RS_STENCILREF, value); break;
    case GPU_STENCILMASK: device->SetRenderState(RS_STENCILMASK, value); break;
    case GPU_STENCILWRITEMASK: device->SetRenderState(RS_STENCILWRITEMASK, value); break;
    default: break;  // ids 0, 14, 19, 22, 33, 34, 35 are kept only
    }
}

// Only the filter and addressing ids reach the device; the others stay in the record. Filters
// other than 1 become point sampling, and addressing other than 0 becomes clamping.
void GR_D3D_ApplySamplerState(int stage, int id, uint32_t value)
{
    GfxDevice* device = GR_Device();
    if (!device || stage < 0 || stage >= kGPUSamplerStages) return;
    switch (id) {
    case GPU_SAMP_MAGFILTER: device->SetSamplerState(stage, SAMP_MAGFILTER, value == 1 ? TEXF_LINEAR : TEXF_POINT); break;
    case GPU_SAMP_MINFILTER: device->SetSamplerState(stage, SAMP_MINFILTER, value == 1 ? TEXF_LINEAR : TEXF_POINT); break;
    case GPU_SAMP_ADDRESSU: device->SetSamplerState(stage, SAMP_ADDRESSU, value == 0 ? TADDRESS_WRAP : TADDRESS_CLAMP); break;
    case GPU_SAMP_ADDRESSV: device->SetSamplerState(stage, SAMP_ADDRESSV, value == 0 ? TADDRESS_WRAP : TADDRESS_CLAMP); break;
    default: break;
    }
}

// Goes straight to the device and bypasses the record, so Push, Pop and ApplyAll know nothing of
// it.
void GR_D3D_EnableNormalize()
{
    if (GfxDevice* device = GR_Device()) device->SetRenderState(RS_NORMALIZENORMALS, 1);
}

RenderSettings& GR_RenderSettings() { return g_settings; }

// Clears the record and settings without sending anything and without loading the default table,
// which SetDefaults does.
void GPUState_Reset()
{
    g_state = GPUStateRecord{};
    g_settings = RenderSettings{};
}

// Picks a factor pair by kind. In Direct3D's numbering 5 and 6 are source alpha and its inverse,
// the normal blend used for 0 and unknown kinds; kind 1 replaces the destination factor with 2,
// which is one, and so adds.
void GR_Draw_SetBlendMode(int kind)
{
    uint32_t src = 5, dst = 6;
    if (kind == 1) dst = 2;
    else if (kind == 2) dst = 4;
    else if (kind == 3) src = 1, dst = 4;
    GPUState::SetRenderState(GPU_SRCBLEND, src);
    GPUState::SetRenderState(GPU_DESTBLEND, dst);
    // GR_D3D_ApplyRenderState does not send the alpha pair, but it is kept in step with the colour
    // pair for Push, Pop and serialisation.
    GPUState::SetRenderState(GPU_SRCBLENDALPHA, src);
    GPUState::SetRenderState(GPU_DESTBLENDALPHA, dst);
}

// Stores the factors unchecked; blend_value replaces unusable ones when they are sent.
void GR_Draw_SetBlendModeExt(int source, int destination)
{
    GPUState::SetRenderState(GPU_SRCBLEND, (uint32_t)source);
    GPUState::SetRenderState(GPU_SRCBLENDALPHA, (uint32_t)source);
    GPUState::SetRenderState(GPU_DESTBLEND, (uint32_t)destination);
    GPUState::SetRenderState(GPU_DESTBLENDALPHA, (uint32_t)destination);
}

void GR_Draw_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha)
{
    // Red is bit 0, green bit 1, blue bit 2 and alpha bit 3, so red and alpha alone give 9 and all
    // four give 15.
    GPUState::SetRenderState(GPU_COLORWRITEENABLE, (red ? 1u : 0u) + (green ? 2u : 0u) + (blue ? 4u : 0u) + (alpha ? 8u : 0u));
}

void GR_Draw_SetAlphaTest(bool on)
{
    // Without a device the request is dropped, not stored for later.
    if (GR_Device()) GPUState::SetRenderState(GPU_ALPHATESTENABLE, on ? 1 : 0);
}

bool GR_Draw_GetAlphaTest() { return GPUState::GetRenderState(GPU_ALPHATESTENABLE) != 0; }
void GR_Draw_SetAlphaTestRef(uint32_t value) { GPUState::SetRenderState(GPU_ALPHAREF, value); }
uint32_t GR_Draw_GetAlphaTestRef() { return GPUState::GetRenderState(GPU_ALPHAREF); }
void GR_3D_SetZWriteEnable(bool on) { GPUState::SetRenderState(GPU_ZWRITEENABLE, on ? 1 : 0); }
void GR_3D_SetCulling(bool on) { GPUState::SetRenderState(GPU_CULLMODE, on ? 2 : 0); }
// Smooth is 2 and flat is 1, matching the test for 1 when the state is sent.
void GR_3D_SetShading(bool smooth) { GPUState::SetRenderState(GPU_SHADEMODE, smooth ? 2 : 1); }
void GR_3D_SetLighting(bool on) { GPUState::SetRenderState(GPU_LIGHTING, on ? 1 : 0); }

// Outside 3D mode the choice is remembered but depth testing stays off.
void GR_3D_SetHidden(bool on)
{
    g_settings.hidden_surface = on;
    GPUState::SetRenderState(GPU_ZENABLE, g_settings.mode_3d && on ? 1 : 0);
}

void GR_3D_SetPerspective(bool on) { g_settings.perspective = on; }

// Returns 1 for table fog, 2 for vertex fog and 0 for neither or no device. Table fog wins when
// both exist.
int GR_3D_GetFogSupport()
{
    const GfxDevice* device = GR_Device();
    if (!device) return 0;
    const DeviceCaps caps = device->Caps();
    return caps.table_fog ? 1 : caps.vertex_fog ? 2 : 0;
}

// Stores the settings first, so they can be read back even when fog is off. Switching off then
// changes a single state and leaves colour, mode and range as they were.
void GR_3D_SetFog(bool enable, uint32_t colour, int16_t start, int16_t end)
{
    g_settings.fog_enable = enable;
    g_settings.fog_script_colour = colour;
    g_settings.fog_colour = Colour_PackARGB(colour, 255);
    g_settings.fog_start = (float)start;
    g_settings.fog_end = (float)end;
    if (!enable) {
        GPUState::SetRenderState(GPU_FOGENABLE, 0);
        return;
    }
    GPUState::SetRenderState(GPU_FOGENABLE, 1);
    const int support = GR_3D_GetFogSupport();
    if (support == 1) {
        GPUState::SetRenderState(GPU_FOGTABLEMODE, 3);
    } else if (support == 2) {
        GPUState::SetRenderState(GPU_FOGVERTEXMODE, 3);
        GPUState::SetRenderState(GPU_RANGEFOGENABLE, 1);
    } else {
        // The device offers no fog, so the stored setting is turned off as well and does not
        // report fog that is not drawn.
        g_settings.fog_enable = false;
        GPUState::SetRenderState(GPU_FOGENABLE, 0);
    }
    GPUState::SetRenderState(GPU_FOGCOLOR, g_settings.fog_colour);
    GR_3D_UpdateFogRange();
}

// Derives the two fog distances from the stored settings and the current projection, so it has to
// run again when the projection changes.
void GR_3D_UpdateFogRange()
{
    const ProjectionRange& range = GR_Projection_Range();
    float start = g_settings.fog_start, end = g_settings.fog_end;
    if (range.orthographic) {
        // Under an orthographic projection the distances become fractions of the depth range: with
        // near 0 and far 1000, a start of 250 becomes 0.25 and an end of 750 becomes 0.75.
        // Otherwise they are sent as given.
        start = (start - range.near_z) / (range.far_z - range.near_z);
        end = (end - range.near_z) / (range.far_z - range.near_z);
    }
    GPUState::SetRenderState(GPU_FOGSTART, float_bits(start));
    GPUState::SetRenderState(GPU_FOGEND, float_bits(end));
}

void GR_Texture_SetInterpolation(bool on)
{
    for (int stage = 0; stage < kGPUSamplerStages; ++stage) GR_Texture_SetInterpolationExt(stage, on);
}

// One switch drives both the magnifying and the minifying filter; an unknown stage is ignored.
void GR_Texture_SetInterpolationExt(int stage, bool on)
{
    if (stage < 0 || stage >= kGPUSamplerStages) return;
    g_settings.interpolation[stage] = on ? 1 : 0;
    GPUState::SetSamplerState(stage, GPU_SAMP_MAGFILTER, on ? 1 : 0);
    GPUState::SetSamplerState(stage, GPU_SAMP_MINFILTER, on ? 1 : 0);
}

// Answers for stage 0 only; a stage changed through the Ext setter may differ.
bool GR_Texture_GetInterpolation() { return g_settings.interpolation[0] != 0; }

void GR_Texture_SetRepeat(bool on)
{
    for (int stage = 0; stage < kGPUSamplerStages; ++stage) GR_Texture_SetRepeatExt(stage, on);
}

void GR_Texture_SetRepeatExt(int stage, bool on)
{
    if (stage < 0 || stage >= kGPUSamplerStages) return;
    g_settings.repeat[stage] = on ? 1 : 0;
    // The value is inverted because address mode 0 means wrap: repeating sends 0 and clamping 1,
    // for both axes.
    GPUState::SetSamplerState(stage, GPU_SAMP_ADDRESSU, on ? 0 : 1);
    GPUState::SetSamplerState(stage, GPU_SAMP_ADDRESSV, on ? 0 : 1);
}

bool GR_Texture_GetRepeat() { return g_settings.repeat[0] != 0; }

