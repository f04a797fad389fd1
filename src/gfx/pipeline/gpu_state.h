// The render-state cache: every render and sampler state of the engine goes
// through GPUState by engine id. Each id keeps the wanted value and the value
// last sent to the device, with a dirty bit when they differ; nothing reaches
// the device until GPUState::Apply (called by GraphicsFlush), which translates
// the dirty ids into device states. A stack of 32 saved sets backs the
// script's push and pop. Around it sit the setters for blend modes, alpha test,
// depth, culling, fog, texture filtering and repeat.
#pragma once

#include <cstdint>

constexpr int kGPURenderStates = 36;
constexpr int kGPUSamplerStages = 8;
constexpr int kGPUSamplerIds = 10;
constexpr int kGPUSamplerStates = kGPUSamplerStages * kGPUSamplerIds;
constexpr int kGPUStackSize = 32;

// Engine render-state ids.
enum GPUStateId : int {
    GPU_NONE = 0,
    GPU_ZENABLE = 1,
    GPU_FILLMODE = 2,
    GPU_SHADEMODE = 3,
    GPU_ZWRITEENABLE = 4,
    GPU_ALPHATESTENABLE = 5,
    GPU_SRCBLEND = 6,
    GPU_DESTBLEND = 7,
    GPU_CULLMODE = 8,
    GPU_ZFUNC = 9,
    GPU_ALPHAREF = 10,
    GPU_ALPHAFUNC = 11,
    GPU_ALPHABLENDENABLE = 12,
    GPU_FOGENABLE = 13,
    GPU_FOGCOLOR = 15,
    GPU_FOGTABLEMODE = 16,
    GPU_FOGSTART = 17,
    GPU_FOGEND = 18,
    GPU_RANGEFOGENABLE = 20,
    GPU_LIGHTING = 21,
    GPU_FOGVERTEXMODE = 23,
    GPU_COLORWRITEENABLE = 24,
    GPU_STENCILENABLE = 25,
    GPU_STENCILFAIL = 26,
    GPU_STENCILZFAIL = 27,
    GPU_STENCILPASS = 28,
    GPU_STENCILFUNC = 29,
    GPU_STENCILREF = 30,
    GPU_STENCILMASK = 31,
    GPU_STENCILWRITEMASK = 32,
    GPU_SRCBLENDALPHA = 34,
    GPU_DESTBLENDALPHA = 35,
};

// Engine sampler ids of a stage (4..9 are kept and stacked, never sent).
enum GPUSamplerId : int {
    GPU_SAMP_MAGFILTER = 0,
    GPU_SAMP_MINFILTER = 1,
    GPU_SAMP_ADDRESSU = 2,
    GPU_SAMP_ADDRESSV = 3,
};

struct GPUStateRecord {
    uint64_t render_dirty = 0;
    uint64_t sampler_dirty[2] = {};  // bit i of the 80 sampler values
    uint32_t applied_render[kGPURenderStates] = {};
    uint32_t applied_sampler[kGPUSamplerStates] = {};
    uint32_t wanted_render[kGPURenderStates] = {};
    uint32_t wanted_sampler[kGPUSamplerStates] = {};
    bool any_dirty = false;
    uint32_t stack[kGPUStackSize][kGPURenderStates + kGPUSamplerStates] = {};
    int depth = 0;
};

namespace GPUState {

const GPUStateRecord& Record();  // [for tests]
void SetDefaults();
void SetRenderState(int id, uint32_t value);
void SetSamplerState(int stage, int id, uint32_t value);
uint32_t GetRenderState(int id);
uint32_t GetSamplerState(int stage, int id);
bool IsDirty();
void Push();
void Pop();
// Sends the dirty values (render ids, then sampler values, in ascending order).
void Apply();
// Marks every render state and the ten sampler values of stage 0 dirty, then Apply.
void ApplyAll();
// Wanted values of render ids 1..35 as 35 little-endian u32 into out (140 bytes); answers 35.
int SerialiseRenderStates(uint8_t* out);

}  // namespace GPUState

// The translations into device render and sampler states.
void GR_D3D_ApplyRenderState(int id, uint32_t value);
void GR_D3D_ApplySamplerState(int stage, int id, uint32_t value);
void GR_D3D_EnableNormalize();

// Related settings kept beside the record.
struct RenderSettings {
    bool mode_3d = false;
    bool perspective = true;
    bool hidden_surface = true;
    bool fog_enable = false;
    uint32_t fog_script_colour = 0;
    uint32_t fog_colour = 0;  // device ARGB
    float fog_start = 0.0f;
    float fog_end = 1.0f;
    uint8_t interpolation[kGPUSamplerStages] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t repeat[kGPUSamplerStages] = {};
};
RenderSettings& GR_RenderSettings();

// Record, stack and settings back to their start-up values (no device call).
void GPUState_Reset();

void GR_Draw_SetBlendMode(int kind);
void GR_Draw_SetBlendModeExt(int source, int destination);
void GR_Draw_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void GR_Draw_SetAlphaTest(bool on);
bool GR_Draw_GetAlphaTest();
void GR_Draw_SetAlphaTestRef(uint32_t value);
uint32_t GR_Draw_GetAlphaTestRef();
void GR_3D_SetZWriteEnable(bool on);
void GR_3D_SetCulling(bool on);
void GR_3D_SetShading(bool smooth);
void GR_3D_SetLighting(bool on);
void GR_3D_SetHidden(bool on);
void GR_3D_SetPerspective(bool on);
void GR_3D_SetFog(bool enable, uint32_t colour, int16_t start, int16_t end);
void GR_3D_UpdateFogRange();
int GR_3D_GetFogSupport();
void GR_Texture_SetInterpolation(bool on);
void GR_Texture_SetInterpolationExt(int stage, bool on);
bool GR_Texture_GetInterpolation();
void GR_Texture_SetRepeat(bool on);
void GR_Texture_SetRepeatExt(int stage, bool on);
bool GR_Texture_GetRepeat();
