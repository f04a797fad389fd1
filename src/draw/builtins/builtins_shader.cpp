/*
 * Gives scripts their shader and texture functions and loads the shader table from the data file.
 * Choosing a shader records it as pending, and apply_if_dirty then applies it; the uniform setters
 * repeat that step so that their values reach the chosen shader. They also flush the batch first,
 * so geometry queued earlier is drawn with the old values. SHDR_Load reads all records in one pass
 * and compiles in a second, so a chunk that fails to read leaves an empty table.
 */
#include "draw/builtins/builtins_shader.h"

#include <vector>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue_array.h"
#include "draw/builtins/builtins_family.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/shader.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"
#include "runner/loading/game_data.h"

namespace {

void SetBool(RValue* result, bool value) { SetReal(result, value ? 1.0 : 0.0); }

// The first row of an array argument; null (with the report) when the
// argument is no array or the row is empty.
const RValueArrayRow* array_row(const RValue* args, int index)
{
    // The row returned still belongs to the argument's array, so callers copy the elements out and
    // never free it.
    const RValue& v = args[index];
    if (v.Kind() != VALUE_ARRAY || !v.pArray) {
        Error_ReportRuntime("Illegal argument type", false);
        return nullptr;
    }
    const RValueArray* a = v.pArray;
    if (a->rowCount < 1 || !a->rows || a->rows[0].count < 1 || !a->rows[0].elements) {
        Error_ReportRuntime("Illegal array count", false);
        return nullptr;
    }
    return &a->rows[0];
}

// Cheap to call before every uniform change: Shader_Apply runs only while the pending state has
// not been applied.
void apply_if_dirty()
{
    if (Shader_Dirty()) Shader_Apply();
}

GRAPHICS_BUILTIN(f_shader_set)
{
    // -1 is the accepted way to select no shader and becomes a null pending shader. Another index
    // without a shader, say -2, is reported and leaves the selection as it was.
    const int index = KXGetInt32(args, 0);
    if (index != -1 && !Shader_Exists(index)) {
        Error_ReportRuntime("Illegal shader handle", false);
        return;
    }
    Shader_SetPending(index == -1 ? nullptr : Shader_Get(index));
    apply_if_dirty();
}

GRAPHICS_BUILTIN(f_shader_reset)
{
    if (argc != 0) {
        Error_ReportRuntime("shader_set: Illegal argument count", false);
        return;
    }
    // The flush must come before the selection changes, or geometry already queued would be drawn
    // without the shader it was queued under.
    GraphicsFlush();
    Shader_SetPending(nullptr);
    apply_if_dirty();
}

GRAPHICS_BUILTIN(f_shader_current)
{
    // Answers from the pending shader; -1 for none mirrors what shader_set accepts.
    const CShader* s = Shader_Pending();
    SetReal(result, s ? s->index : -1);
}

// A shader argument; null with the report for a bad index.
CShader* shader_arg(RValue* args)
{
    CShader* s = Shader_Get(KXGetInt32(args, 0));
    if (!s) Error_ReportRuntime("Illegal shader handle", false);
    return s;
}

GRAPHICS_BUILTIN(f_shader_get_uniform)
{
    // The -1 is stored first, so a bad handle leaves it as the answer after the report.
    SetReal(result, -1);
    CShader* s = shader_arg(args);
    if (s) SetReal(result, Shader_GetUniform(s, KXGetString(args, 1)));
}

GRAPHICS_BUILTIN(f_shader_get_sampler_index)
{
    SetReal(result, -1);
    CShader* s = shader_arg(args);
    if (s) SetReal(result, Shader_GetSamplerIndex(s, KXGetString(args, 1)));
}

// Shared body of the int and float setters; Set is fixed at compile time. Both receive floats, so
// an integer uniform is exact up to 16777216 in magnitude.
template <bool (*Set)(int, int, const float*)>
void set_values(int argc, RValue* args)
{
    if (argc < 1) return;
    const int uniform = KXGetInt32(args, 0);
    float v[4] = {};
    // The first argument is the uniform, the rest are values. Six arguments give 5 values, cut to
    // the 4 that v can hold.
    int count = argc - 1;
    if (count > 4) count = 4;
    for (int i = 0; i < count; ++i) v[i] = (float)KXGetReal(args, 1 + i);
    GraphicsFlush();
    apply_if_dirty();
    Set(uniform, count, v);
}

GRAPHICS_BUILTIN(f_shader_set_uniform_i) { set_values<Shader_SetUniformI>(argc, args); }
GRAPHICS_BUILTIN(f_shader_set_uniform_f) { set_values<Shader_SetUniformF>(argc, args); }

GRAPHICS_BUILTIN(f_shader_set_uniform_i_array)
{
    const int uniform = KXGetInt32(args, 0);
    const RValueArrayRow* row = array_row(args, 1);
    if (!row) return;
    // array_row has ensured at least one element. The copy is needed because the setter takes
    // packed integers, while the row holds RValues.
    std::vector<int32_t> values((size_t)row->count);
    for (int i = 0; i < row->count; ++i) values[(size_t)i] = KXGetInt32(row->elements, i);
    GraphicsFlush();
    apply_if_dirty();
    Shader_SetUniformIArray(uniform, row->count, values.data());
}

GRAPHICS_BUILTIN(f_shader_set_uniform_f_array)
{
    const int uniform = KXGetInt32(args, 0);
    const RValueArrayRow* row = array_row(args, 1);
    if (!row) return;
    std::vector<float> values((size_t)row->count);
    for (int i = 0; i < row->count; ++i) values[(size_t)i] = KXGetFloat(row->elements, i);
    // Flushing and applying wait until the array has been accepted, so a rejected call leaves the
    // batch and the shader alone.
    GraphicsFlush();
    apply_if_dirty();
    Shader_SetUniformFArray(uniform, row->count, values.data());
}

GRAPHICS_BUILTIN(f_shader_set_uniform_matrix)
{
    const int uniform = KXGetInt32(args, 0);
    GraphicsFlush();
    apply_if_dirty();
    Matrix world;
    // Scripts pass no matrix here: the uniform gets the transform in slot 2 as it stands at this
    // call, and a later change needs another call.
    GR_Transform_Get(2, &world);
    Shader_SetUniformMatrix(uniform, 1, world.m);
}

GRAPHICS_BUILTIN(f_shader_set_uniform_matrix_array)
{
    const int uniform = KXGetInt32(args, 0);
    const RValue& v = args[1];
    if (v.Kind() != VALUE_ARRAY || !v.pArray) {
        Error_ReportRuntime("Illegal argument type", false);
        return;
    }
    const RValueArray* a = v.pArray;
    // A missing row or element block counts as length 0, so the single check below also covers an
    // empty array.
    const int length = a->rowCount > 0 && a->rows && a->rows[0].elements ? a->rows[0].count : 0;
    if (length < 16) {
        Error_ReportRuntime("Illegal array count", false);
        return;
    }
    // Only whole matrices are sent: 35 elements give 2 matrices, 32 values are copied and the last
    // 3 are ignored.
    const int matrices = length / 16;
    std::vector<float> values((size_t)matrices * 16);
    for (int i = 0; i < matrices * 16; ++i) values[(size_t)i] = KXGetFloat(a->rows[0].elements, i);
    GraphicsFlush();
    apply_if_dirty();
    Shader_SetUniformMatrix(uniform, matrices, values.data());
}

GRAPHICS_BUILTIN(f_shader_is_compiled)
{
    SetBool(result, false);
    CShader* s = shader_arg(args);
    if (s) SetBool(result, !s->has_error);
}

GRAPHICS_BUILTIN(f_shaders_are_supported)
{
    // The device is tested first, so the shader level is not asked for without one. Only its low
    // byte counts: 0x101 passes, 0x102 does not.
    SetBool(result, GR_Device() != nullptr && (GR_D3D_GetShaderLevel() & 0xFF) == 1);
}

// The texture of a texture value: an id in use, or a live texture-page
// entry whose texture id is in use; null otherwise (-1, free ids).
CTexture* texture_of(RValue* args, int index)
{
    // A page entry takes precedence over the plain id. Either can yield a negative id, which is
    // stopped before the lookup.
    const TextureRef ref = TextureRef_FromValue(KXGetPtrOrInt(args, index));
    const int id = ref.entry ? ref.entry->texture : ref.id;
    return id >= 0 ? GR_Texture_Get(id) : nullptr;
}

GRAPHICS_BUILTIN(f_texture_set_stage)
{
    const int stage = KXGetInt32(args, 0);
    // Queued geometry must be drawn with the texture still bound to the stage. A value without a
    // texture passes null to the bind call.
    GraphicsFlush();
    Texture_BindToStage(stage, texture_of(args, 1));
}

GRAPHICS_BUILTIN(f_texture_get_texel_width)
{
    const CTexture* t = texture_of(args, 0);
    // A width of 256 gives 0.00390625. Without a texture or with width 0 the answer is 1.0, which
    // also avoids dividing by zero.
    SetReal(result, t && t->width > 0 ? 1.0 / t->width : 1.0);
}

GRAPHICS_BUILTIN(f_texture_get_texel_height)
{
    const CTexture* t = texture_of(args, 0);
    SetReal(result, t && t->height > 0 ? 1.0 / t->height : 1.0);
}

// Handlers with a fixed count index args without checking argc, so the third field must cover what
// they read. The two scalar uniform setters count their arguments themselves.
const GraphicsBuiltin kShaderBuiltins[] = {
    {"shader_set", f_shader_set, 1, 0},
    {"shader_reset", f_shader_reset, 0, 0},
    {"shader_current", f_shader_current, 0, 0},
    {"shader_get_uniform", f_shader_get_uniform, 2, 0},
    {"shader_get_sampler_index", f_shader_get_sampler_index, 2, 0},
    {"shader_set_uniform_i", f_shader_set_uniform_i, BuiltinArgs(0), 0},
    {"shader_set_uniform_f", f_shader_set_uniform_f, BuiltinArgs(0), 0},
    {"shader_set_uniform_i_array", f_shader_set_uniform_i_array, 2, 0},
    {"shader_set_uniform_f_array", f_shader_set_uniform_f_array, 2, 0},
    {"shader_set_uniform_matrix", f_shader_set_uniform_matrix, 1, 0},
    {"shader_set_uniform_matrix_array", f_shader_set_uniform_matrix_array, 2, 0},
    {"shader_is_compiled", f_shader_is_compiled, 1, 0},
    {"shaders_are_supported", f_shaders_are_supported, 0, 0},
    {"texture_set_stage", f_texture_set_stage, 2, 0},
    {"texture_get_texel_width", f_texture_get_texel_width, 1, 0},
    {"texture_get_texel_height", f_texture_get_texel_height, 1, 0},
};

}  // namespace

void Shader_RegisterFunctions() { GraphicsFamily_Register(kShaderBuiltins, GraphicsTableSize(kShaderBuiltins)); }

// SHDR: a record list; each record holds a name, a kind (bit 31: extended),
// eight source texts, the attribute names, and for extended records a
// version with blobs and two further data offsets.
bool SHDR_Load(DataReader& r)
{
    // Loading replaces the table, so shaders from an earlier load do not survive, even if this one
    // fails.
    Shader_ClearTable();
    const RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    DataFile& file = r.file();
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        const uint64_t rec = r.Entry(list, i);
        if (rec == 0) continue;
        const char* name = r.StringAt(rec);
        // Fixed part of a record: name at 0, kind at 4, eight source words at 8 to 39, attribute
        // count at 40, attribute names from 44.
        const uint32_t kind = r.U32(rec + 4);
        const char* sources[8];
        for (int k = 0; k < 8; ++k) sources[k] = r.StringAt(rec + 8 + 4 * (uint64_t)k);
        const uint32_t attributes = r.U32(rec + 40);
        if (!r.ok()) break;
        // Each name takes a word: the count cannot exceed what is left of the file.
        if ((uint64_t)attributes * 4 > file.size - (rec + 44 > file.size ? file.size : rec + 44)) {
            r.Fail(rec + 40, "shader %u has %u attributes past the end of the file", i, attributes);
            break;
        }
        std::vector<const char*> names(attributes);
        for (uint32_t a = 0; a < attributes; ++a) names[a] = r.StringAt(rec + 44 + 4 * (uint64_t)a);
        const uint8_t* blobs[4] = {};
        uint32_t sizes[4] = {};
        const uint8_t* extra[2] = {};
        if (kind & 0x80000000u) {
            // The extended part follows the names, so with 3 attributes it starts at rec + 56.
            // After the version come four offset and size pairs at 4 to 35, then the two further
            // offsets at 36 and 44.
            const uint64_t at = rec + 44 + 4 * (uint64_t)attributes;
            const uint32_t version = r.U32(at);
            if (version > 0)
                for (int b = 0; b < 4; ++b) {
                    const uint32_t offset = r.U32(at + 4 + 8 * (uint64_t)b);
                    sizes[b] = r.U32(at + 8 + 8 * (uint64_t)b);
                    // Offset 0 means no blob, and the pointer stays null although the size is
                    // still stored.
                    if (offset) blobs[b] = r.Bytes(offset, sizes[b]);
                }
            if (version >= 2)
                for (int e = 0; e < 2; ++e) {
                    const uint32_t offset = r.U32(at + 36 + 8 * (uint64_t)e);
                    if (offset) extra[e] = r.Bytes(offset, 1);
                }
        }
        // A record with a failed read is never created. The arrays passed below live for this
        // iteration only.
        if (!r.ok()) break;
        Shader_Create(name, kind, sources, blobs, sizes, extra, (int)attributes, names.data());
    }
    if (!r.ok()) {
        Shader_ClearTable();
        return false;
    }
    // Compiling does not affect the return value: the load succeeds once the chunk is read, and
    // shader_is_compiled answers from each shader's has_error.
    for (int i = 0; i < Shader_Count(); ++i) Shader_CompileLoaded(Shader_Get(i));
    return true;
}

void Shader_RegisterChunkReader() { GameData_SetChunkReader(tags::SHDR, SHDR_Load); }
