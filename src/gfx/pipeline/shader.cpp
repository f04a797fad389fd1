/*
 * Keeps the table of shaders, compiles them into device programs and feeds their uniforms. A
 * shader is created, compiled, then requested with Shader_SetPending; Shader_Apply later makes it
 * current, binds it and sends matrices, lights and ambient colour. The uniform setters act on the
 * current shader only, storing values in registers of four doubles before sending them in compact
 * form. All of this shares one state object, whose flags tell when a switch or a matrix upload is
 * due.
 */
#include "gfx/pipeline/shader.h"

#include <cmath>
#include <cstring>

#include "core/system/console.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "gfx/pipeline/batch.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/pipeline/light.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/matrix.h"
#include "gfx/pipeline/transform.h"

namespace {

// The table owns its shaders, while current and pending merely point into it. Pending is the one
// requested, current the one last applied, and dirty records that they differ.
struct ShaderState {
    std::vector<CShader*> table;
    CShader* current = nullptr;
    CShader* pending = nullptr;
    bool dirty = false;
    bool matrices_dirty = false;  // a transform changed under the current shader
    bool matrices_follow = true;
    int base_sampler = 0;
};

ShaderState g_shader_state;

bool has_text(const char* text) { return text && *text; }

// Unbinds the program first if it belongs to the current shader, so the device is not left using a
// released one. The uniform list goes too, which makes old uniform indices fail the range check in
// settable.
void release_native(CShader* s)
{
    if (s->native) {
        if (GfxDevice* d = GR_Device()) {
            if (g_shader_state.current == s) d->SetProgram(nullptr);
            d->ReleaseProgram(s->native);
        }
        s->native = nullptr;
    }
    s->uniforms.clear();
}

// The current shader when it compiled and `index` names one of its uniforms.
ShaderUniform* settable(int index)
{
    CShader* s = g_shader_state.current;
    if (!s || !s->native || index < 0 || index >= (int)s->uniforms.size()) return nullptr;
    return &s->uniforms[(size_t)index];
}

// Sends a uniform's registers in the device's compact layout.
void upload(int index)
{
    CShader* s = g_shader_state.current;
    GfxDevice* d = GR_Device();
    if (!s || !s->native || !d) return;
    const ShaderUniform& u = s->uniforms[(size_t)index];
    std::vector<double> out((size_t)(u.register_count * u.columns));
    for (int r = 0; r < u.register_count; ++r)
        for (int c = 0; c < u.columns; ++c) out[(size_t)(r * u.columns + c)] = u.registers[(size_t)(r * 4 + c)];
    d->SetProgramUniform(s->native, index, out.data(), (int)out.size());
}

// Rewrites all four values of the first register, with zeros past count or for null values; later
// registers stay as they were. Truncation goes towards zero, so 2.9 becomes 2 and -2.9 becomes -2.
bool set_first_register(int index, int count, const float values[4], bool truncate)
{
    ShaderUniform* u = settable(index);
    if (!u) return false;
    for (int i = 0; i < 4; ++i) {
        const double v = i < count && values ? values[i] : 0.0;
        u->registers[(size_t)i] = truncate ? std::trunc(v) : v;
    }
    upload(index);
    return true;
}

// Values in groups of `columns`, each group starting a register; the rest of
// each register stays 0.
template <typename T>
bool set_array(int index, int count, const T* values)
{
    ShaderUniform* u = settable(index);
    if (!u || count <= 0 || !values) return false;
    // Rounds the input up to whole elements. Four values for a three-column, one-row uniform make
    // two elements: the first three fill slots 0 to 2, the fourth goes to slot 4, and the rest are
    // 0.
    const int element_size = u->columns * u->rows;
    const int elements = (count + element_size - 1) / element_size;
    const int registers = elements * u->rows;
    // The buffer covers the whole input, but only as many registers as the uniform has are copied.
    // When the input is shorter, the registers after it keep their values.
    const int n = registers < u->register_count ? registers : u->register_count;
    std::vector<double> buffer((size_t)registers * 4, 0.0);
    for (int i = 0; i < count; ++i) buffer[(size_t)((i / u->columns) * 4 + i % u->columns)] = (double)values[i];
    std::memcpy(u->registers.data(), buffer.data(), (size_t)n * 4 * sizeof(double));
    upload(index);
    return true;
}

}  // namespace

// Deletes the shaders, so CShader pointers held elsewhere are invalid afterwards. The final
// assignment also drops current and pending and turns matrix following back on.
void Shader_ClearTable()
{
    if (GfxDevice* d = GR_Device()) d->SetProgram(nullptr);
    for (CShader* s : g_shader_state.table) {
        if (!s) continue;
        release_native(s);
        delete s;
    }
    g_shader_state = ShaderState{};
}

void Shader_Reset() { Shader_ClearTable(); }

// Only registers the shader; compiling is a separate step. The name, sources and blobs are kept as
// pointers, not copied, so they must outlive the shader. Its index is its position in the table.
CShader* Shader_Create(const char* name, uint32_t kind, const char* const sources[8], const uint8_t* const blobs[4],
                       const uint32_t blob_sizes[4], const uint8_t* const extra[2], int attribute_count,
                       const char* const* attribute_names)
{
    auto* s = new CShader;
    s->index = (int)g_shader_state.table.size();
    s->name = name ? name : "";
    s->kind = kind & 0x7FFFFFFFu;
    for (int i = 0; i < 8; ++i) s->sources[i] = sources ? sources[i] : nullptr;
    for (int i = 0; i < 4; ++i) {
        s->blobs[i] = blobs ? blobs[i] : nullptr;
        s->blob_sizes[i] = blob_sizes ? blob_sizes[i] : 0;
    }
    for (int i = 0; i < 2; ++i) s->extra[i] = extra ? extra[i] : nullptr;
    for (int i = 0; i < attribute_count && attribute_names; ++i) s->attribute_names.push_back(attribute_names[i]);
    g_shader_state.table.push_back(s);
    return s;
}

int Shader_Count() { return (int)g_shader_state.table.size(); }

CShader* Shader_Get(int index) { return Shader_Exists(index) ? g_shader_state.table[(size_t)index] : nullptr; }

bool Shader_Exists(int index) { return index >= 0 && index < (int)g_shader_state.table.size() && g_shader_state.table[(size_t)index]; }

// Case-sensitive; with duplicate names the lowest index wins.
int Shader_FindByName(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < g_shader_state.table.size(); ++i)
        if (g_shader_state.table[i] && std::strcmp(g_shader_state.table[i]->name, name) == 0) return (int)i;
    return -1;
}

bool Shader_Compile(CShader* shader)
{
    if (!shader) return false;
    const char* vertex = nullptr;
    const char* fragment = nullptr;
    // Sources 2 and 3 are preferred over 0 and 1, but only as a complete pair; a vertex text from
    // one pair is never combined with a fragment text from the other.
    if (has_text(shader->sources[2]) && has_text(shader->sources[3])) {
        vertex = shader->sources[2];
        fragment = shader->sources[3];
    } else if (has_text(shader->sources[0]) && has_text(shader->sources[1])) {
        vertex = shader->sources[0];
        fragment = shader->sources[1];
    }
    GfxDevice* d = GR_Device();
    // Leaves before anything is changed: an earlier program survives and has_error keeps its
    // value, which Shader_CompileLoaded relies on to tell this case from a failed compile.
    if (!vertex || !d) return false;
    release_native(shader);
    std::string log;
    int side = 0;
    shader->native = d->CreateProgram(vertex, fragment, &log, &side);
    if (!shader->native) {
        shader->has_error = true;
        shader->error_text = log;
        shader->error_side = side;
        if (side == 0) ErrorConsole->Output("Error in vertex shader \"%s\":\n\n %s\n", shader->name, log.c_str());
        else ErrorConsole->Output("Error in fragment shader \"%s\"\n\n %s\n", shader->name, log.c_str());
        return false;
    }
    shader->has_error = false;
    shader->error_text.clear();
    for (const DeviceUniform& du : d->ProgramUniforms(shader->native)) {
        ShaderUniform u;
        u.name = du.name;
        u.kind = du.kind;
        u.columns = du.columns;
        u.rows = du.rows;
        u.elements = du.elements;
        // One register per row of each element: five elements of four rows need 20 registers, or
        // 80 stored values, all starting at zero.
        u.register_count = du.elements * du.rows;
        u.sampler_stage = du.sampler_stage;
        u.registers.assign((size_t)u.register_count * 4, 0.0);
        shader->uniforms.push_back(std::move(u));
    }
    // These lookups need the uniform list filled above. Names the program lacks give -1, which the
    // setters ignore.
    shader->base_sampler = Shader_GetSamplerIndex(shader, "zk_BaseTexture");
    static const char* const kHandles[SHADER_HANDLE_COUNT] = {"zk_Matrices", "zk_Lights_Direction", "zk_Lights_PosRange",
                                                              "zk_Lights_Colour", "zk_AmbientColour", "zk_LightingEnabled"};
    for (int i = 0; i < SHADER_HANDLE_COUNT; ++i) shader->handles[i] = Shader_GetUniform(shader, kHandles[i]);
    return true;
}

void Shader_CompileLoaded(CShader* shader)
{
    // The order of the tests matters: has_error is read after the compile attempt, so a compiler
    // error keeps its own text and only a shader that could not be tried gets the general one.
    if (!shader || Shader_Compile(shader) || shader->has_error) return;
    // No GLSL pair this runner can use.
    ErrorConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", shader->name);
    shader->has_error = true;
    shader->error_text = "Invalid shader";
    shader->error_side = 0;
}

// Sends nothing to the device. Dirty is worked out afresh, so asking for another shader and then
// for the current one again leaves no switch to do.
void Shader_SetPending(CShader* shader)
{
    if (shader == g_shader_state.pending) return;
    g_shader_state.pending = shader;
    g_shader_state.dirty = g_shader_state.pending != g_shader_state.current;
}

CShader* Shader_Pending() { return g_shader_state.pending; }
CShader* Shader_Current() { return g_shader_state.current; }
bool Shader_Dirty() { return g_shader_state.dirty; }

// Touches the device only, not current or pending. A null shader unbinds the program.
void Shader_Bind(CShader* shader)
{
    GfxDevice* d = GR_Device();
    if (!shader) {
        if (d) d->SetProgram(nullptr);
        return;
    }
    if (shader->has_error) {
        if (d) d->SetProgram(nullptr);
        // The event context is replaced during the report so that the error is attributed to this
        // shader and its failing stage, then put back so that the interrupted event goes on under
        // its own context.
        const EventContext saved = CurrentEvent;
        CurrentEvent.type = EVENT_TYPE_SHADER;
        CurrentEvent.objectIndex = -1;
        CurrentEvent.shaderName = shader->name;
        CurrentEvent.fragmentStage = shader->error_side == 1;
        Error_ReportRuntime(shader->error_text.c_str(), true);
        CurrentEvent = saved;
        return;
    }
    if (d) d->SetProgram(shader->native);
}

// Without a compiled current shader there is nothing to mark, since Shader_Apply uploads the
// matrices whenever it binds one. Switching following off blocks new marks but does not clear one
// already set.
void Shader_MarkMatricesDirty()
{
    if (g_shader_state.matrices_follow && g_shader_state.current != nullptr && g_shader_state.current->native != nullptr)
        g_shader_state.matrices_dirty = true;
}

void Shader_SetMatricesFollow(bool on) { g_shader_state.matrices_follow = on; }

bool Shader_MatricesDirty() { return g_shader_state.matrices_dirty; }

void Shader_UploadMatrices()
{
    // Cleared before the early return, so that a shader without the matrix uniform does not stay
    // marked.
    g_shader_state.matrices_dirty = false;
    CShader* s = g_shader_state.current;
    if (!s || !s->native || s->handles[SHADER_MATRICES] < 0) return;
    Matrix view, projection, world;
    GR_Transform_Get(0, &view);
    GR_Transform_Get(1, &projection);
    GR_Transform_Get(2, &world);
    // World comes first because vectors are rows: the product applies world, then view, then
    // projection.
    const Matrix world_view = Matrix_Multiply(world, view);
    const Matrix wvp = Matrix_Multiply(world_view, projection);
    float matrices[5 * 16];
    // The order is fixed by position in the uniform: view, projection, world, world-view, and the
    // full product in the last 16 floats.
    const Matrix* kept[5] = {&view, &projection, &world, &world_view, &wvp};
    for (int i = 0; i < 5; ++i) std::memcpy(matrices + i * 16, kept[i]->m, sizeof kept[i]->m);
    Shader_SetUniformMatrix(s->handles[SHADER_MATRICES], 5, matrices);
}

void Shader_Apply()
{
    // The flush comes before the switch, so it runs with the previous program still bound.
    GraphicsFlush();
    g_shader_state.dirty = false;
    // Must precede the uniform calls below, because they look up their target through current.
    g_shader_state.current = g_shader_state.pending;
    Shader_Bind(g_shader_state.current);
    CShader* s = g_shader_state.current;
    if (!s || !s->native) {
        g_shader_state.base_sampler = 0;
        GR_Batch_SetTextureStage(0);
        return;
    }
    Shader_UploadMatrices();
    // A shader without the base texture uniform has -1 here and falls back to stage 0.
    g_shader_state.base_sampler = s->base_sampler >= 0 ? s->base_sampler : 0;
    GR_Batch_SetTextureStage(g_shader_state.base_sampler);
    const LightTables& lights = Light_Tables();
    float ambient[4];
    // Unpacks from the lowest byte up: 0xFF000080 gives about 0.5 in the first component and 1 in
    // the last.
    for (int k = 0; k < 4; ++k) ambient[k] = float((lights.ambient >> (8 * k)) & 255) / 255.0f;
    float colours[32];
    for (int i = 0; i < kLightCount; ++i)
        for (int k = 0; k < 4; ++k) colours[i * 4 + k] = lights.colour[i][k] * lights.enabled[i];
    Shader_SetUniformFArray(s->handles[SHADER_AMBIENT_COLOUR], 4, ambient);
    Shader_SetUniformFArray(s->handles[SHADER_LIGHTS_DIRECTION], 32, &lights.direction[0][0]);
    Shader_SetUniformFArray(s->handles[SHADER_LIGHTS_COLOUR], 32, colours);
    Shader_SetUniformFArray(s->handles[SHADER_LIGHTS_POSRANGE], 32, &lights.position[0][0]);
    const float lighting[4] = {GPUState::GetRenderState(GPU_LIGHTING) ? 1.0f : 0.0f, 0, 0, 0};
    Shader_SetUniformB(s->handles[SHADER_LIGHTING_ENABLED], 1, lighting);
}

// Searches the whole list for the name with a leading underscore before trying it plain, so
// "_zk_Matrices" wins over "zk_Matrices" whichever comes first. The answer is the index the
// uniform setters take, valid until the shader is recompiled.
int Shader_GetUniform(const CShader* shader, const char* name)
{
    if (!shader || !shader->native || !name) return -1;
    const std::string underscored = std::string("_") + name;
    for (size_t i = 0; i < shader->uniforms.size(); ++i)
        if (shader->uniforms[i].name == underscored) return (int)i;
    for (size_t i = 0; i < shader->uniforms.size(); ++i)
        if (shader->uniforms[i].name == name) return (int)i;
    return -1;
}

int Shader_GetSamplerIndex(const CShader* shader, const char* name)
{
    const int i = Shader_GetUniform(shader, name);
    return i < 0 ? -1 : shader->uniforms[(size_t)i].sampler_stage;
}

bool Shader_SetUniformF(int index, int count, const float values[4]) { return set_first_register(index, count, values, false); }
bool Shader_SetUniformI(int index, int count, const float values[4]) { return set_first_register(index, count, values, true); }
// Booleans are truncated like integers and not reduced to 0 or 1: 0.5 is stored as 0 and 2.7 as 2.
bool Shader_SetUniformB(int index, int count, const float values[4]) { return set_first_register(index, count, values, true); }
bool Shader_SetUniformFArray(int index, int count, const float* values) { return set_array(index, count, values); }
bool Shader_SetUniformIArray(int index, int count, const int32_t* values) { return set_array(index, count, values); }

bool Shader_SetUniformMatrix(int index, int matrices, const float* values)
{
    ShaderUniform* u = settable(index);
    if (!u || matrices <= 0 || !values) return false;
    // Matrices go as they are: read column by column in GLSL, M * v there is
    // the engine's row-vector product v x M.
    int registers = 4 * matrices;
    if (registers > u->register_count) registers = u->register_count;
    for (int i = 0; i < registers * 4; ++i) u->registers[(size_t)i] = values[i];
    upload(index);
    return true;
}
