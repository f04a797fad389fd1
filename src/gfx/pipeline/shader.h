// The game's shaders: a table of records made from the data file, each
// compiled from its GLSL pair (GLSL, else GLSL ES) into a device program; the
// pending and current shader; uniform look-up and the uniform setters with
// their register packing. Uniform values are kept per shader and persist
// between uses. With no current shader drawing uses the fixed pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/device/device.h"

struct ShaderUniform {
    std::string name;
    DeviceUniformKind kind = DeviceUniformKind::kFloat;
    int columns = 1;         // values used in each register
    int rows = 1;            // registers per element
    int elements = 1;
    int register_count = 1;  // elements x rows
    int sampler_stage = -1;
    std::vector<double> registers;  // register_count x 4, as last set
};

enum ShaderHandle {
    SHADER_MATRICES,
    SHADER_LIGHTS_DIRECTION,
    SHADER_LIGHTS_POSRANGE,
    SHADER_LIGHTS_COLOUR,
    SHADER_AMBIENT_COLOUR,
    SHADER_LIGHTING_ENABLED,
    SHADER_HANDLE_COUNT,
};

struct CShader {
    int index = 0;
    const char* name = "";
    uint32_t kind = 0;
    const char* sources[8] = {};  // GLSL ES v/f, GLSL v/f, HLSL9 v/f, two more
    const uint8_t* blobs[4] = {};
    uint32_t blob_sizes[4] = {};
    const uint8_t* extra[2] = {};
    bool has_error = false;
    std::string error_text;
    int error_side = 0;  // 0 vertex, 1 fragment
    std::vector<const char*> attribute_names;
    DeviceProgram* native = nullptr;
    std::vector<ShaderUniform> uniforms;
    int base_sampler = -1;
    int handles[SHADER_HANDLE_COUNT] = {-1, -1, -1, -1, -1, -1};
};

// Releases every record and program; no pending or current shader.
void Shader_Reset();
// Empties the table (as Shader_Reset) before a new one is read.
void Shader_ClearTable();
CShader* Shader_Create(const char* name, uint32_t kind, const char* const sources[8], const uint8_t* const blobs[4],
                       const uint32_t blob_sizes[4], const uint8_t* const extra[2], int attribute_count,
                       const char* const* attribute_names);
int Shader_Count();
CShader* Shader_Get(int index);
bool Shader_Exists(int index);
int Shader_FindByName(const char* name);

// True when both stages compiled on the current device. A record with no
// usable GLSL pair answers false and keeps no error text.
bool Shader_Compile(CShader* shader);
// Compiles one record as the data file's loader does: a failure without a
// compiler log is logged and marked "Invalid shader".
void Shader_CompileLoaded(CShader* shader);

void Shader_SetPending(CShader* shader);
CShader* Shader_Pending();
CShader* Shader_Current();
bool Shader_Dirty();
void Shader_Apply();
// zk_Matrices of the current shader follow the transforms: a change marks
// them dirty and the next flush uploads them once.
void Shader_MarkMatricesDirty();
bool Shader_MatricesDirty();
void Shader_UploadMatrices();
// On by default; off, the matrices are sent only when a shader is applied
// (the benchmark's baseline). Shader_Reset turns it on again.
void Shader_SetMatricesFollow(bool on);  // [for tests]
void Shader_Bind(CShader* shader);

int Shader_GetUniform(const CShader* shader, const char* name);
int Shader_GetSamplerIndex(const CShader* shader, const char* name);
bool Shader_SetUniformF(int index, int count, const float values[4]);
bool Shader_SetUniformI(int index, int count, const float values[4]);
bool Shader_SetUniformB(int index, int count, const float values[4]);
bool Shader_SetUniformFArray(int index, int count, const float* values);
bool Shader_SetUniformIArray(int index, int count, const int32_t* values);
bool Shader_SetUniformMatrix(int index, int matrices, const float* values);
