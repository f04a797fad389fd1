// The render-state built-ins: the first-generation 3D switches and fog, the old
// alpha-blend switch, the two batch flushes, and the second-generation gpu_
// setters, getters, state stack and map snapshot. Setters only store wanted
// values in GPUState; they reach the device at the next flush.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/system/console.h"
#include "runner/datafile/game_header.h"
#include "core/system/debug_capture.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue_array.h"
#include "core/memory/small_containers.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "draw/builtins/builtins_3d.h"
#include "draw/builtins/builtins_family.h"
#include "draw/builtins/builtins_graphics.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/colour.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/texture.h"
#include "gfx/pipeline/transform.h"
#include "runner/base/async_requests.h"

namespace {

// Turns script values into the 32-bit words that GPUState holds, and back again. Most gpu_ setters
// and getters are templates that pick a table row by index, check the argument count and convert
// as the row says; setter and getter must agree on the encoding, since floats are kept as raw bits
// and repeat is stored inverted. The state snapshot walks its own key tables under the
// data-structure lock, and the restore matches map keys against those same tables.
// Graphics3D_RegisterFunctions decides by generation which names a game gets.
constexpr int kSepAlphaEnable = 33;

// Sampler ids used beside the GPU_SAMP_ ones. The enum is unscoped so that they convert to the
// plain int id fields of the tables below. The setter, getter and snapshot tables all go through
// these names, so a changed number reaches all three together.
enum SamplerIdExt : int {
    kMipFilter = 4,
    kMinMip = 5,
    kMaxMip = 6,
    kMipBias = 7,
    kMaxAniso = 8,
    kMipEnable = 9,
};

uint32_t FloatBits(float f)
{
    // Copies the bytes instead of converting the number: 1.0f becomes 0x3F800000, where a cast
    // would give 1. memcpy is the well-defined way to do this, as reading through a cast pointer
    // would break the aliasing rules. BitsFloat is the exact inverse.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Reporting does not by itself end a routine here: callers return right after it and leave the
// result they had already set.
void Report(const std::string& text) { Error_ReportRuntime(text.c_str(), false); }

// Row 0 of an array argument, or null when the value is no array.
const RValueArrayRow* ArrayRow(const RValue& v)
{
    // Each link is tested before it is followed, so a null array, one without rows and a value of
    // another kind all come back as null, and SpreadArgs then reports the count error.
    if (v.Kind() != VALUE_ARRAY || v.pArray == nullptr || v.pArray->rowCount < 1 || v.pArray->rows == nullptr)
        return nullptr;
    return &v.pArray->rows[0];
}

// The values of a setter that takes n arguments or one array of them: args
// itself, or the array's elements. Null (after the report) when neither fits.
const RValue* SpreadArgs(int argc, RValue* args, int n, bool at_least, const char* count_error, const char* array_error)
{
    // The plain form is tried first. With n = 4, four arguments are returned as they are, without
    // looking at their kinds.
    if (argc == n) return args;
    if (argc == 1) {
        if (const RValueArrayRow* row = ArrayRow(args[0])) {
            // at_least allows a longer array, whose extra elements are ignored:
            // gpu_set_blendmode_ext takes [5, 6, 7] and uses 5 and 6. The returned pointer refers
            // to the array's own storage, so callers read it at once and do not keep or free it.
            if (row->elements != nullptr && (row->count == n || (at_least && row->count > n))) return row->elements;
            Report(array_error);
            return nullptr;
        }
    }
    // Reached with a wrong count, and also with a single argument that is no usable array.
    Report(count_error);
    return nullptr;
}

// First-generation 3D switches.

GRAPHICS_BUILTIN(f_d3d_start)
{
    GR_3D_SetMode(true);
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_d3d_end)
{
    GR_3D_SetMode(false);
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_d3d_set_perspective) { GR_3D_SetPerspective(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_d3d_set_hidden) { GR_3D_SetHidden(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_d3d_set_depth) { GR_Draw_SetDepth(KXGetFloat(args, 0)); }
GRAPHICS_BUILTIN(f_d3d_set_shading) { GR_3D_SetShading(KXGetBool(args, 0)); }

GRAPHICS_BUILTIN(f_d3d_set_fog)
{
    const bool enable = KXGetBool(args, 0);
    // The colour is rounded to the nearest whole number, then cut to its low 32 bits, so -1
    // becomes 0xFFFFFFFF.
    const uint32_t colour = uint32_t(int64_t(std::lrint(KXGetReal(args, 1))));
    const int32_t start = KXGetInt32(args, 2);
    const int32_t end = KXGetInt32(args, 3);
    // The distances are narrowed to 16 bits, so only -32768 to 32767 pass through unchanged.
    GR_3D_SetFog(enable, colour, int16_t(start), int16_t(end));
}

GRAPHICS_BUILTIN(f_d3d_set_culling) { GR_3D_SetCulling(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_d3d_set_zwriteenable) { GR_3D_SetZWriteEnable(KXGetBool(args, 0)); }

GRAPHICS_BUILTIN(f_draw_enable_alphablend)
{
    // Writes the same state as gpu_set_blendenable, and stores the number as given rather than as
    // 0 or 1.
    GPUState::SetRenderState(GPU_ALPHABLENDENABLE, uint32_t(KXGetInt32(args, 0)));
}

GRAPHICS_BUILTIN(f_draw_flush)
{
    SetReal(result, 0);
    GraphicsFlush();
}

GRAPHICS_BUILTIN(f_draw_texture_flush)
{
    SetReal(result, 0);
    // Draws still waiting in the batch may use the textures, so they are sent before the textures
    // are flushed. Swapping the two calls would flush textures that queued draws still need.
    GraphicsFlush();
    Texture_FlushAll();
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_GRAPHICS, "Flushed all textures");
}

// Single-value render-state setters.

enum class ValueKind { kInt, kBool };

// One row per single-value setter. kind picks the conversion: kBool stores exactly 0 or 1, while
// kInt stores the number as passed, so gpu_set_blendenable(5) stores 5 and its getter folds that
// to 1.
struct RenderSetter {
    const char* name;
    int id;
    ValueKind kind;
    bool true_false_message;  // the "true/false" wording, else "a single parameter"
};

// The row order is part of the binding: kGpuBuiltins refers to rows by number, as in
// f_render_setter<4> for the cull mode. Add new rows at the end, or renumber the uses.
const RenderSetter kRenderSetters[] = {
    {"gpu_set_blendenable", GPU_ALPHABLENDENABLE, ValueKind::kInt, true},
    {"gpu_set_ztestenable", GPU_ZENABLE, ValueKind::kInt, true},
    {"gpu_set_zfunc", GPU_ZFUNC, ValueKind::kInt, false},
    {"gpu_set_zwriteenable", GPU_ZWRITEENABLE, ValueKind::kBool, true},
    {"gpu_set_cullmode", GPU_CULLMODE, ValueKind::kInt, false},
    {"gpu_set_alphatestenable", GPU_ALPHATESTENABLE, ValueKind::kBool, true},
    {"gpu_set_alphatestref", GPU_ALPHAREF, ValueKind::kInt, false},
    {"gpu_set_alphatestfunc", GPU_ALPHAFUNC, ValueKind::kInt, false},
};

template <int kIndex>
GRAPHICS_BUILTIN(f_render_setter)
{
    const RenderSetter& s = kRenderSetters[kIndex];
    // Set before the checks and not changed afterwards, so the script sees -1 after a stored value
    // as well as after a refused call.
    SetReal(result, -1);
    if (argc != 1) {
        // The form feed inside "true\false" is part of the message.
        Report(std::string(s.name) + (s.true_false_message
                                          ? "() - wrong number of parameters (takes a single true\false parameter)"
                                          : "() - should be passed a single parameter"));
        return;
    }
    const uint32_t value = s.kind == ValueKind::kBool ? uint32_t(KXGetBool(args, 0)) : uint32_t(KXGetInt32(args, 0));
    GPUState::SetRenderState(s.id, value);
}

GRAPHICS_BUILTIN(f_gpu_set_fog)
{
    SetReal(result, -1);
    // All four values are required even to switch fog off, either as arguments or as an array of
    // exactly four.
    const RValue* v = SpreadArgs(argc, args, 4, false,
                                 "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                                 "gpu_set_fog() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    const int32_t enable = KXGetInt32(v, 0);
    const int32_t colour = KXGetInt32(v, 1);
    const float start = KXGetFloat(v, 2);
    const float end = KXGetFloat(v, 3);
    GPUState::SetRenderState(GPU_FOGENABLE, uint32_t(enable));
    // Switching off leaves the colour and distances as they were. The enable state is already
    // written by now, so this return does not skip it.
    if (enable == 0) return;
    GPUState::SetRenderState(GPU_FOGCOLOR, Colour_PackARGB(uint32_t(colour), 255));
    // The state slots hold 32-bit words, so the distances go in as float bits; gpu_get_fog and the
    // snapshot decode them the same way.
    GPUState::SetRenderState(GPU_FOGSTART, FloatBits(start));
    GPUState::SetRenderState(GPU_FOGEND, FloatBits(end));
}

// Writes all five blend states every time. Callers without separate alpha pass the colour factors
// twice and false, which clears whatever an earlier separate-alpha call had left.
void SetBlendFactors(uint32_t source, uint32_t destination, uint32_t source_alpha, uint32_t destination_alpha,
                     bool separate)
{
    GPUState::SetRenderState(GPU_SRCBLEND, source);
    GPUState::SetRenderState(GPU_DESTBLEND, destination);
    GPUState::SetRenderState(GPU_SRCBLENDALPHA, source_alpha);
    GPUState::SetRenderState(GPU_DESTBLENDALPHA, destination_alpha);
    GPUState::SetRenderState(kSepAlphaEnable, separate ? 1u : 0u);
}

GRAPHICS_BUILTIN(f_gpu_set_blendmode)
{
    SetReal(result, -1);
    if (argc != 1) {
        Report("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    // The starting pair is mode 0 and also the answer for unknown numbers. Mode 1 adds (source
    // alpha, one), mode 2 keeps source alpha but uses inverse source colour as destination, and
    // mode 3 uses zero with inverse source colour. BlendMode() recognises these same pairs, so a
    // new mode needs a line in both places.
    uint32_t source = BLEND_SRCALPHA, destination = BLEND_INVSRCALPHA;
    switch (KXGetInt32(args, 0)) {
    case 1: destination = BLEND_ONE; break;
    case 2: destination = BLEND_INVSRCCOLOR; break;
    case 3:
        source = BLEND_ZERO;
        destination = BLEND_INVSRCCOLOR;
        break;
    default: break;
    }
    SetBlendFactors(source, destination, source, destination, false);
}

GRAPHICS_BUILTIN(f_gpu_set_blendmode_ext)
{
    SetReal(result, -1);
    // Passing true here accepts an array longer than two, unlike the other callers of SpreadArgs,
    // which want the exact length.
    const RValue* v = SpreadArgs(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                                 "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    if (v == nullptr) return;
    const uint32_t source = uint32_t(KXGetInt32(v, 0)), destination = uint32_t(KXGetInt32(v, 1));
    SetBlendFactors(source, destination, source, destination, false);
}

GRAPHICS_BUILTIN(f_gpu_set_blendmode_ext_sepalpha)
{
    SetReal(result, -1);
    const RValue* v = SpreadArgs(argc, args, 4, false,
                                 "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                                 "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    // The order is source, destination, source alpha, destination alpha, the same order
    // gpu_get_blendmode_ext_sepalpha answers in.
    SetBlendFactors(uint32_t(KXGetInt32(v, 0)), uint32_t(KXGetInt32(v, 1)), uint32_t(KXGetInt32(v, 2)),
                    uint32_t(KXGetInt32(v, 3)), true);
}

GRAPHICS_BUILTIN(f_gpu_set_colourwriteenable)
{
    SetReal(result, -1);
    const RValue* v = SpreadArgs(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                                 "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    // Value k sets bit k, so 1, 0, 1, 0 gives 1 + 4 = 5. Anything unequal to 0 counts as on, NaN
    // and negative numbers included.
    uint32_t mask = 0;
    for (int k = 0; k < 4; ++k)
        if (KXGetReal(v, k) != 0) mask |= 1u << k;
    GPUState::SetRenderState(GPU_COLORWRITEENABLE, mask);
}

// Sampler setters: all stages (one argument) or one stage (stage, value).

enum class SamplerValue { kLinear, kRepeat, kInt, kFloat, kAniso };

// One row serves both forms of a setter. The _ext form adds "_ext" and ext_params to message_name
// for its error text, so the row must hold the name without that ending.
struct SamplerSetter {
    const char* message_name;  // without the inner underscores
    const char* ext_params;    // "(stage,linear)"
    int id;
    SamplerValue kind;
};

// Rows are picked by number through f_sampler_setter_all and f_sampler_setter_stage, so both uses
// of an index must move with a row. The getter table keeps the same order of settings.
const SamplerSetter kSamplerSetters[] = {
    {"gpu_set_texfilter", "(stage,linear)", GPU_SAMP_MAGFILTER, SamplerValue::kLinear},
    {"gpu_set_texrepeat", "(stage,repeat)", GPU_SAMP_ADDRESSU, SamplerValue::kRepeat},
    {"gpu_set_texmipfilter", "(stage,filter)", kMipFilter, SamplerValue::kInt},
    {"gpu_set_texmipbias", "(stage,bias)", kMipBias, SamplerValue::kFloat},
    {"gpu_set_texminmip", "(stage,minmip)", kMinMip, SamplerValue::kFloat},
    {"gpu_set_texmaxmip", "(stage,maxmip)", kMaxMip, SamplerValue::kFloat},
    {"gpu_set_texmaxaniso", "(stage,maxaniso)", kMaxAniso, SamplerValue::kAniso},
    {"gpu_set_texmipenable", "(stage,enable)", kMipEnable, SamplerValue::kInt},
};

// Sets one stage from the value argument; false when an anisotropy is refused.
bool SetSamplerValue(const SamplerSetter& s, int stage, const RValue* value)
{
    switch (s.kind) {
    // One script switch covers both filters. Only the magnifying one is read back by
    // gpu_get_texfilter, so the two are written together to keep that answer true of both. The id
    // in the row is not used by this case or the next.
    case SamplerValue::kLinear: {
        const uint32_t v = KXGetBool(value, 0) ? 1u : 0u;
        GPUState::SetSamplerState(stage, GPU_SAMP_MAGFILTER, v);
        GPUState::SetSamplerState(stage, GPU_SAMP_MINFILTER, v);
        return true;
    }
    case SamplerValue::kRepeat: {
        // Stored the other way round: repeat on is 0, repeat off is 1. SamplerAnswerOf undoes
        // this, and both axes get the same word.
        const uint32_t v = KXGetBool(value, 0) ? 0u : 1u;
        GPUState::SetSamplerState(stage, GPU_SAMP_ADDRESSU, v);
        GPUState::SetSamplerState(stage, GPU_SAMP_ADDRESSV, v);
        return true;
    }
    // The number is stored without being folded to 0 or 1, also for the mip enable setting.
    case SamplerValue::kInt: GPUState::SetSamplerState(stage, s.id, uint32_t(KXGetInt32(value, 0))); return true;
    case SamplerValue::kFloat: GPUState::SetSamplerState(stage, s.id, FloatBits(KXGetFloat(value, 0))); return true;
    case SamplerValue::kAniso: {
        const int32_t v = KXGetInt32(value, 0);
        // The limits are included: 1 and 16 are stored, 0 and 17 are refused. A refusal goes to
        // the console rather than through Report, so it is not raised as a runtime error, and the
        // stage keeps its earlier value.
        if (v < 1 || v > 16) {
            ErrorConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
            return false;
        }
        GPUState::SetSamplerState(stage, s.id, uint32_t(v));
        return true;
    }
    }
    return true;
}

template <int kIndex>
GRAPHICS_BUILTIN(f_sampler_setter_all)
{
    const SamplerSetter& s = kSamplerSetters[kIndex];
    SetReal(result, -1);
    if (argc != 1) {
        Report(std::string(s.message_name) + "() - should be passed a single parameter");
        return;
    }
    // Every stage gets the same value, so a refused anisotropy already fails at stage 0 and no
    // stage is changed.
    for (int stage = 0; stage < kGPUSamplerStages; ++stage)
        if (!SetSamplerValue(s, stage, args)) return;
}

template <int kIndex>
GRAPHICS_BUILTIN(f_sampler_setter_stage)
{
    const SamplerSetter& s = kSamplerSetters[kIndex];
    SetReal(result, -1);
    if (argc != 2) {
        Report(std::string(s.message_name) + "_ext() - incorrect number of parameters, should be " + s.ext_params);
        return;
    }
    const uint32_t stage = KXGetUint32(args, 0);
    // An out-of-range stage is ignored without a report. Working in unsigned numbers lets one
    // comparison guard the conversion to int below.
    if (stage >= uint32_t(kGPUSamplerStages)) return;
    // args + 1 makes the second argument index 0 for SetSamplerValue, which is why the same helper
    // serves both forms.
    SetSamplerValue(s, int(stage), args + 1);
}

// Getters.

enum class GetKind { kNonZero, kValue, kBlendMode };

// The id is ignored for kBlendMode, which is worked out from several states at once; its row
// simply holds 0.
struct RenderGetter {
    const char* name;
    int id;
    GetKind kind;
};

// Picked by row number like the setters, but the numbering differs: row 5 is the blend mode here
// and the alpha-test switch in kRenderSetters.
const RenderGetter kRenderGetters[] = {
    {"gpu_get_blendenable", GPU_ALPHABLENDENABLE, GetKind::kNonZero},
    {"gpu_get_ztestenable", GPU_ZENABLE, GetKind::kNonZero},
    {"gpu_get_zfunc", GPU_ZFUNC, GetKind::kValue},
    {"gpu_get_zwriteenable", GPU_ZWRITEENABLE, GetKind::kNonZero},
    {"gpu_get_cullmode", GPU_CULLMODE, GetKind::kValue},
    {"gpu_get_blendmode", 0, GetKind::kBlendMode},
    {"gpu_get_blendmode_src", GPU_SRCBLEND, GetKind::kValue},
    {"gpu_get_blendmode_dest", GPU_DESTBLEND, GetKind::kValue},
    {"gpu_get_blendmode_srcalpha", GPU_SRCBLENDALPHA, GetKind::kValue},
    {"gpu_get_blendmode_destalpha", GPU_DESTBLENDALPHA, GetKind::kValue},
    {"gpu_get_alphatestenable", GPU_ALPHATESTENABLE, GetKind::kNonZero},
    {"gpu_get_alphatestref", GPU_ALPHAREF, GetKind::kValue},
    {"gpu_get_alphatestfunc", GPU_ALPHAFUNC, GetKind::kValue},
};

int BlendMode()
{
    const uint32_t source = GPUState::GetRenderState(GPU_SRCBLEND);
    const uint32_t destination = GPUState::GetRenderState(GPU_DESTBLEND);
    // A blend mode has the same factors for colour and alpha, so a differing alpha pair answers
    // -1. The separate-alpha switch itself is not looked at: gpu_set_blendmode_ext_sepalpha with
    // the mode 1 pair given twice still answers 1.
    if (GPUState::GetRenderState(GPU_SRCBLENDALPHA) != source ||
        GPUState::GetRenderState(GPU_DESTBLENDALPHA) != destination)
        return -1;
    if (source == BLEND_SRCALPHA && destination == BLEND_ONE) return 1;
    if (source == BLEND_SRCALPHA && destination == BLEND_INVSRCCOLOR) return 2;
    if (source == BLEND_ZERO && destination == BLEND_INVSRCCOLOR) return 3;
    if (source == BLEND_SRCALPHA && destination == BLEND_INVSRCALPHA) return 0;
    return -1;
}

// Returns true when the getter may go on. The tail can be replaced because some sampler getters
// say "parameters" where others say "arguments".
bool NoArguments(int argc, const char* name, const char* tail = "() - shouldn't take any arguments")
{
    if (argc == 0) return true;
    Report(std::string(name) + tail);
    return false;
}

template <int kIndex>
GRAPHICS_BUILTIN(f_render_getter)
{
    const RenderGetter& g = kRenderGetters[kIndex];
    // What a refused call answers: -1 for the blend mode, where 0 would read as the normal mode,
    // and 0 for the others.
    SetReal(result, g.kind == GetKind::kBlendMode ? -1 : 0);
    if (!NoArguments(argc, g.name)) return;
    switch (g.kind) {
    case GetKind::kNonZero: SetReal(result, GPUState::GetRenderState(g.id) != 0 ? 1 : 0); break;
    case GetKind::kValue: SetReal(result, GPUState::GetRenderState(g.id)); break;
    case GetKind::kBlendMode: SetReal(result, BlendMode()); break;
    }
}

GRAPHICS_BUILTIN(f_gpu_get_fog)
{
    // The switch is folded to 0 or 1, the colour is given as the stored word, and the two
    // distances are turned back from float bits. Reading those two as plain numbers would answer
    // 1065353216 for a distance of 1.
    Array_CreateResult(result, 4, double(GPUState::GetRenderState(GPU_FOGENABLE) != 0 ? 1 : 0),
                       double(GPUState::GetRenderState(GPU_FOGCOLOR)),
                       double(BitsFloat(GPUState::GetRenderState(GPU_FOGSTART))),
                       double(BitsFloat(GPUState::GetRenderState(GPU_FOGEND))));
}

GRAPHICS_BUILTIN(f_gpu_get_blendmode_ext)
{
    SetReal(result, 0);
    if (!NoArguments(argc, "gpu_get_blendmode_ext")) return;
    Array_CreateResult(result, 2, double(GPUState::GetRenderState(GPU_SRCBLEND)),
                       double(GPUState::GetRenderState(GPU_DESTBLEND)));
}

GRAPHICS_BUILTIN(f_gpu_get_blendmode_ext_sepalpha)
{
    SetReal(result, 0);
    if (!NoArguments(argc, "gpu_get_blendmode_ext_sepalpha")) return;
    Array_CreateResult(result, 4, double(GPUState::GetRenderState(GPU_SRCBLEND)),
                       double(GPUState::GetRenderState(GPU_DESTBLEND)),
                       double(GPUState::GetRenderState(GPU_SRCBLENDALPHA)),
                       double(GPUState::GetRenderState(GPU_DESTBLENDALPHA)));
}

GRAPHICS_BUILTIN(f_gpu_get_colourwriteenable)
{
    SetReal(result, 0);
    if (!NoArguments(argc, "gpu_get_colorwriteenable_r")) return;
    const uint32_t mask = GPUState::GetRenderState(GPU_COLORWRITEENABLE);
    // Unpacks the bits in the order the setter packed them: a mask of 5 answers 1, 0, 1, 0.
    Array_CreateResult(result, 4, double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1),
                       double((mask >> 3) & 1));
}

enum class SamplerAnswer { kFilter, kRepeat, kInt, kFloat };

struct SamplerGetter {
    const char* message_name;
    const char* count_tail;      // after the name when not given no argument
    const char* ext_count_tail;  // after the name and "_ext" when not given one argument
    int id;
    SamplerAnswer kind;
    // Also the final answer when the argument count is wrong or the stage is out of range, so it
    // differs by row to suit the name.
    double start;  // the result before anything is read
};

// Row numbers are used by both the plain and the _ext getter. A row's kind must undo what its
// setter row stores: a kFloat setter needs a kFloat answer, or the script would see raw float
// bits.
const SamplerGetter kSamplerGetters[] = {
    {"gpu_get_texfilter", "() - shouldn't take any arguments", "() - wrong number of arguments - should take stage index",
     GPU_SAMP_MAGFILTER, SamplerAnswer::kFilter, 0},
    {"gpu_get_texrepeat", "() - shouldn't take any arguments", "() - wrong number of arguments - should take stage index",
     GPU_SAMP_ADDRESSU, SamplerAnswer::kRepeat, 0},
    {"gpu_get_texmipfilter", "() - shouldn't take any arguments",
     "() - incorrect number of parameters, should take stage index", kMipFilter, SamplerAnswer::kInt, -1},
    {"gpu_get_texmipbias", "() - shouldn't take any parameters",
     "() - incorrect number of parameters, should take stage index", kMipBias, SamplerAnswer::kFloat, -1},
    {"gpu_get_texminmip", "() - shouldn't take any parameters",
     "() - incorrect number of parameters, should take stage index", kMinMip, SamplerAnswer::kFloat, -1},
    {"gpu_get_texmaxmip", "() - shouldn't take any parameters", "() - should take stage index", kMaxMip,
     SamplerAnswer::kFloat, -1},
    {"gpu_get_texmaxaniso", "() - shouldn't take any parameters", "() - should take stage index", kMaxAniso,
     SamplerAnswer::kInt, -1},
    {"gpu_get_texmipenable", "() - shouldn't take any parameters", "() - should take stage index", kMipEnable,
     SamplerAnswer::kInt, -1},
};

double SamplerAnswerOf(const SamplerGetter& g, int stage)
{
    const uint32_t v = GPUState::GetSamplerState(stage, g.id);
    switch (g.kind) {
    // Only the word 1 counts as filtering, matching what the setter writes. A different non-zero
    // word placed there through gpu_set_state answers 0.
    case SamplerAnswer::kFilter: return v == 1 ? 1 : 0;
    case SamplerAnswer::kRepeat: return v == 0 ? 1 : 0;
    case SamplerAnswer::kInt: return v;
    case SamplerAnswer::kFloat: return BitsFloat(v);
    }
    return 0;
}

template <int kIndex>
GRAPHICS_BUILTIN(f_sampler_getter_all)
{
    const SamplerGetter& g = kSamplerGetters[kIndex];
    SetReal(result, g.start);
    if (!NoArguments(argc, g.message_name, g.count_tail)) return;
    // Stage 0 speaks for all stages. That holds after the all-stage setter, but once a single
    // stage is set differently, the _ext form is needed to see it.
    SetReal(result, SamplerAnswerOf(g, 0));
}

template <int kIndex>
GRAPHICS_BUILTIN(f_sampler_getter_stage)
{
    const SamplerGetter& g = kSamplerGetters[kIndex];
    SetReal(result, g.start);
    if (argc != 1) {
        Report(std::string(g.message_name) + "_ext" + g.ext_count_tail);
        return;
    }
    // A negative stage wraps to a huge unsigned number, -1 to 4294967295, so the one test below
    // refuses it along with stages that are too high.
    const uint32_t stage = uint32_t(KXGetInt32(args, 0));
    if (stage >= uint32_t(kGPUSamplerStages)) return;
    SetReal(result, SamplerAnswerOf(g, int(stage)));
}

// The script is expected to pair these calls; nothing here counts them, and neither routine writes
// a result.
GRAPHICS_BUILTIN(f_gpu_push_state) { GPUState::Push(); }
GRAPHICS_BUILTIN(f_gpu_pop_state) { GPUState::Pop(); }

// The state as map keys: render states, then sampler names with a stage digit.
struct StateKey {
    const char* name;
    int id;
    bool is_float;
};

// Used in both directions: gpu_get_state writes these names and gpu_set_state looks them up, so a
// name changed here changes both, while maps filled by scripts with the old name would no longer
// match. is_float must agree with how the setters store the value.
const StateKey kRenderKeys[] = {
    {"blendenable", GPU_ALPHABLENDENABLE, false}, {"ztestenable", GPU_ZENABLE, false},
    {"zfunc", GPU_ZFUNC, false},                  {"zwriteenable", GPU_ZWRITEENABLE, false},
    {"fogenable", GPU_FOGENABLE, false},          {"fogcolor", GPU_FOGCOLOR, false},
    {"fogstart", GPU_FOGSTART, true},             {"fogend", GPU_FOGEND, true},
    {"cullmode", GPU_CULLMODE, false},            {"srcblend", GPU_SRCBLEND, false},
    {"destblend", GPU_DESTBLEND, false},          {"srcblendalpha", GPU_SRCBLENDALPHA, false},
    {"destblendalpha", GPU_DESTBLENDALPHA, false}, {"sepalphaenable", kSepAlphaEnable, false},
    {"colorwriteenable", GPU_COLORWRITEENABLE, false}, {"alphatestenable", GPU_ALPHATESTENABLE, false},
    {"alphatestref", GPU_ALPHAREF, false},        {"alphatestfunc", GPU_ALPHAFUNC, false},
};

// Each name is followed by a stage number in the map, as in "magfilter0". The restore matches by
// prefix and stops at the first hit, so no name may be the beginning of another one.
const StateKey kSamplerKeys[] = {
    {"magfilter", GPU_SAMP_MAGFILTER, false}, {"minfilter", GPU_SAMP_MINFILTER, false},
    {"mipfilter", kMipFilter, false},         {"addressu", GPU_SAMP_ADDRESSU, false},
    {"addressv", GPU_SAMP_ADDRESSV, false},   {"mipmip", kMinMip, true},
    {"maxmip", kMaxMip, true},                {"mipbias", kMipBias, true},
    {"maxaniso", kMaxAniso, false},           {"mipenable", kMipEnable, false},
};

// A double holds any 32-bit word and any float exactly, so nothing is lost between the state and
// the map.
double StateValue(uint32_t bits, bool is_float) { return is_float ? double(BitsFloat(bits)) : double(bits); }

// Holds the data-structure lock for a scope, so early returns, such as the one for a bad map
// index, release it as well.
struct DsLock {
    DsLock() { DsMutex_Lock(); }
    ~DsLock() { DsMutex_Unlock(); }
};

GRAPHICS_BUILTIN(f_gpu_get_state)
{
    SetReal(result, -1);
    DsLock lock;
    // A new map is made on each call and its index handed to the script. Nothing here destroys it,
    // so that is left to the script.
    const DsIndex map = DS_Map_CreateFromPairs(0, nullptr);
    for (const StateKey& k : kRenderKeys)
        DS_Map_AddRealLocked(map, k.name, StateValue(GPUState::GetRenderState(k.id), k.is_float));
    // The longest name has 9 characters; with a stage number of up to 10 digits and the ending
    // zero that is 20, so 32 is enough. Each name is written once per stage, which gives 18 + 10 *
    // kGPUSamplerStages entries in the map.
    char key[32];
    for (const StateKey& k : kSamplerKeys)
        for (int stage = 0; stage < kGPUSamplerStages; ++stage) {
            std::snprintf(key, sizeof key, "%s%d", k.name, stage);
            DS_Map_AddRealLocked(map, key, StateValue(GPUState::GetSamplerState(stage, k.id), k.is_float));
        }
    SetReal(result, map);
}

uint32_t EntryBits(RValue* value, bool is_float)
{
    // Colours above 2^31 come back as large reals: wrap, do not saturate.
    return is_float ? FloatBits(KXGetFloat(value, 0)) : uint32_t(KXGetInt64(value, 0));
}

// Stores one map entry in the state it names. Render names must match in full and are tried first;
// after that a sampler name with a stage number is looked for. An unknown key matches nothing and
// is dropped without a report.
void ApplyStateEntry(const char* key, RValue* value)
{
    for (const StateKey& k : kRenderKeys)
        if (std::strcmp(key, k.name) == 0) {
            GPUState::SetRenderState(k.id, EntryBits(value, k.is_float));
            return;
        }
    for (const StateKey& k : kSamplerKeys) {
        const size_t length = std::strlen(k.name);
        if (std::strncmp(key, k.name, length) != 0) continue;
        // Digits are read from left to right, so "magfilter12" goes through 1 to 12. A name
        // without digits means stage 0, and reading stops at the first character that is not a
        // digit.
        uint64_t stage = 0;
        for (const char* p = key + length; *p >= '0' && *p <= '9'; ++p) {
            stage = stage * 10 + uint64_t(*p - '0');
            // Checked after each digit, so a stage that is too high drops the entry without
            // writing anything.
            if (stage >= uint64_t(kGPUSamplerStages)) return;  // also keeps long digit runs from overflowing
        }
        GPUState::SetSamplerState(int(stage), k.id, EntryBits(value, k.is_float));
        return;
    }
}

GRAPHICS_BUILTIN(f_gpu_set_state)
{
    SetReal(result, -1);
    if (argc != 1) {
        Report("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    // Taken before the lookup, so code that respects the lock cannot remove the map between
    // finding it and walking it.
    DsLock lock;
    CDS_Map* map = DS_Map_Get(KXGetInt32(args, 0));
    if (map == nullptr) {
        Report("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Entries are merged into the current state: settings the map does not mention keep their
    // values, so a script may pass a map with only a few keys. The walk finds each next entry from
    // the current key, so the loop body must not remove entries; ApplyStateEntry only writes to
    // GPUState.
    for (MapEntry* e = map->FindFirstKey(); e != nullptr; e = map->FindNextKey(&e->key)) {
        // The state names are strings, so entries under number keys cannot match and are passed
        // over without a report.
        if (e->key.Kind() != VALUE_STRING) continue;
        const char* key = KXGetStringOrNull(&e->key, 0);
        if (key == nullptr) continue;
        ApplyStateEntry(key, &e->value);
    }
}

// Registered for first-generation games only. These routines read args without checking argc, so
// the counts in the rows must cover what they index.
const GraphicsBuiltin kFirstGeneration[] = {
    {"d3d_start", f_d3d_start, 0, 0},
    {"d3d_end", f_d3d_end, 0, 0},
    {"d3d_set_perspective", f_d3d_set_perspective, 1, 0},
    {"d3d_set_hidden", f_d3d_set_hidden, 1, 0},
    {"d3d_set_depth", f_d3d_set_depth, 1, 0},
    {"d3d_set_shading", f_d3d_set_shading, 1, 0},
    {"d3d_set_fog", f_d3d_set_fog, 4, 0},
    {"d3d_set_culling", f_d3d_set_culling, 1, 0},
    {"d3d_set_zwriteenable", f_d3d_set_zwriteenable, 1, 0},
};

// Two script names for one routine, kept apart from the table above so they can be registered
// after the legacy and model functions.
const GraphicsBuiltin kAlphaBlend[] = {
    {"Vandu_EnableAlphaBlend", f_draw_enable_alphablend, 1, 0},
    {"draw_enable_alphablend", f_draw_enable_alphablend, 1, 0},
};

// The two flushes are in their own table because both generations register them.
const GraphicsBuiltin kFlushes[] = {
    {"draw_texture_flush", f_draw_texture_flush, 0, 0},
    {"draw_flush", f_draw_flush, 0, 0},
};

// The number in angle brackets is the row in the matching setter or getter table; a wrong one
// compiles but reads or writes another setting. Rows with BuiltinArgs(0) belong to routines that
// accept either separate values or one array and sort that out through SpreadArgs. Alternative
// spellings, such as texfilter and tex_filter, share one routine and therefore the same error
// text.
const GraphicsBuiltin kGpuBuiltins[] = {
    {"gpu_set_blendenable", f_render_setter<0>, 1, 0},
    {"gpu_set_ztestenable", f_render_setter<1>, 1, 0},
    {"gpu_set_zfunc", f_render_setter<2>, 1, 0},
    {"gpu_set_zwriteenable", f_render_setter<3>, 1, 0},
    {"gpu_set_fog", f_gpu_set_fog, BuiltinArgs(0), 0},
    {"gpu_set_cullmode", f_render_setter<4>, 1, 0},
    {"gpu_set_blendmode", f_gpu_set_blendmode, 1, 0},
    {"gpu_set_blendmode_ext", f_gpu_set_blendmode_ext, BuiltinArgs(0), 0},
    {"gpu_set_blendmode_ext_sepalpha", f_gpu_set_blendmode_ext_sepalpha, BuiltinArgs(0), 0},
    {"gpu_set_colourwriteenable", f_gpu_set_colourwriteenable, BuiltinArgs(0), 0},
    {"gpu_set_colorwriteenable", f_gpu_set_colourwriteenable, BuiltinArgs(0), 0},
    {"gpu_set_alphatestenable", f_render_setter<5>, 1, 0},
    {"gpu_set_alphatestref", f_render_setter<6>, 1, 0},
    {"gpu_set_alphatestfunc", f_render_setter<7>, 1, 0},
    {"gpu_set_texfilter", f_sampler_setter_all<0>, 1, 0},
    {"gpu_set_tex_filter", f_sampler_setter_all<0>, 1, 0},
    {"gpu_set_texfilter_ext", f_sampler_setter_stage<0>, 2, 0},
    {"gpu_set_tex_filter_ext", f_sampler_setter_stage<0>, 2, 0},
    {"gpu_set_texrepeat", f_sampler_setter_all<1>, 1, 0},
    {"gpu_set_tex_repeat", f_sampler_setter_all<1>, 1, 0},
    {"gpu_set_texrepeat_ext", f_sampler_setter_stage<1>, 2, 0},
    {"gpu_set_tex_repeat_ext", f_sampler_setter_stage<1>, 2, 0},
    {"gpu_set_tex_mip_filter", f_sampler_setter_all<2>, 1, 0},
    {"gpu_set_tex_mip_filter_ext", f_sampler_setter_stage<2>, 2, 0},
    {"gpu_set_tex_mip_bias", f_sampler_setter_all<3>, 1, 0},
    {"gpu_set_tex_mip_bias_ext", f_sampler_setter_stage<3>, 2, 0},
    {"gpu_set_tex_min_mip", f_sampler_setter_all<4>, 1, 0},
    {"gpu_set_tex_min_mip_ext", f_sampler_setter_stage<4>, 2, 0},
    {"gpu_set_tex_max_mip", f_sampler_setter_all<5>, 1, 0},
    {"gpu_set_tex_max_mip_ext", f_sampler_setter_stage<5>, 2, 0},
    {"gpu_set_tex_max_aniso", f_sampler_setter_all<6>, 1, 0},
    {"gpu_set_tex_max_aniso_ext", f_sampler_setter_stage<6>, 2, 0},
    {"gpu_set_tex_mip_enable", f_sampler_setter_all<7>, 1, 0},
    {"gpu_set_tex_mip_enable_ext", f_sampler_setter_stage<7>, 2, 0},
    {"gpu_get_blendenable", f_render_getter<0>, 0, 0},
    {"gpu_get_ztestenable", f_render_getter<1>, 0, 0},
    {"gpu_get_zfunc", f_render_getter<2>, 0, 0},
    {"gpu_get_zwriteenable", f_render_getter<3>, 0, 0},
    {"gpu_get_fog", f_gpu_get_fog, 0, 0},
    {"gpu_get_cullmode", f_render_getter<4>, 0, 0},
    {"gpu_get_blendmode", f_render_getter<5>, 0, 0},
    {"gpu_get_blendmode_ext", f_gpu_get_blendmode_ext, 0, 0},
    {"gpu_get_blendmode_ext_sepalpha", f_gpu_get_blendmode_ext_sepalpha, 0, 0},
    {"gpu_get_blendmode_src", f_render_getter<6>, 0, 0},
    {"gpu_get_blendmode_dest", f_render_getter<7>, 0, 0},
    {"gpu_get_blendmode_srcalpha", f_render_getter<8>, 0, 0},
    {"gpu_get_blendmode_destalpha", f_render_getter<9>, 0, 0},
    {"gpu_get_colourwriteenable", f_gpu_get_colourwriteenable, 0, 0},
    {"gpu_get_colorwriteenable", f_gpu_get_colourwriteenable, 0, 0},
    {"gpu_get_alphatestenable", f_render_getter<10>, 0, 0},
    {"gpu_get_alphatestref", f_render_getter<11>, 0, 0},
    {"gpu_get_alphatestfunc", f_render_getter<12>, 0, 0},
    {"gpu_get_texfilter", f_sampler_getter_all<0>, 0, 0},
    {"gpu_get_tex_filter", f_sampler_getter_all<0>, 0, 0},
    {"gpu_get_texfilter_ext", f_sampler_getter_stage<0>, 1, 0},
    {"gpu_get_tex_filter_ext", f_sampler_getter_stage<0>, 1, 0},
    {"gpu_get_texrepeat", f_sampler_getter_all<1>, 0, 0},
    {"gpu_get_tex_repeat", f_sampler_getter_all<1>, 0, 0},
    {"gpu_get_texrepeat_ext", f_sampler_getter_stage<1>, 1, 0},
    {"gpu_get_tex_repeat_ext", f_sampler_getter_stage<1>, 1, 0},
    {"gpu_get_tex_mip_filter", f_sampler_getter_all<2>, 0, 0},
    {"gpu_get_tex_mip_filter_ext", f_sampler_getter_stage<2>, 1, 0},
    {"gpu_get_tex_mip_bias", f_sampler_getter_all<3>, 0, 0},
    {"gpu_get_tex_mip_bias_ext", f_sampler_getter_stage<3>, 1, 0},
    {"gpu_get_tex_min_mip", f_sampler_getter_all<4>, 0, 0},
    {"gpu_get_tex_min_mip_ext", f_sampler_getter_stage<4>, 1, 0},
    {"gpu_get_tex_max_mip", f_sampler_getter_all<5>, 0, 0},
    {"gpu_get_tex_max_mip_ext", f_sampler_getter_stage<5>, 1, 0},
    {"gpu_get_tex_max_aniso", f_sampler_getter_all<6>, 0, 0},
    {"gpu_get_tex_max_aniso_ext", f_sampler_getter_stage<6>, 1, 0},
    {"gpu_get_tex_mip_enable", f_sampler_getter_all<7>, 0, 0},
    {"gpu_get_tex_mip_enable_ext", f_sampler_getter_stage<7>, 1, 0},
    {"gpu_push_state", f_gpu_push_state, 0, 0},
    {"gpu_pop_state", f_gpu_pop_state, 0, 0},
    {"gpu_get_state", f_gpu_get_state, 0, 0},
    {"gpu_set_state", f_gpu_set_state, 1, 0},
};

}  // namespace

// Sets up the 3D and render-state names for one run. The matrix functions and flushes are
// registered for both generations; the d3d_ and legacy names go only to the first, and the gpu_,
// matrix stack and light names only to the second.
void Graphics3D_RegisterFunctions(bool second_generation)
{
    Matrix_ResetBuiltins();  // a new run starts with no frustum and an empty stack
    if (!second_generation) {
        GraphicsFamily_Register(kFirstGeneration, GraphicsTableSize(kFirstGeneration));
        Legacy3D_RegisterFunctions();
        Model3D_RegisterFunctions();
        GraphicsFamily_Register(kAlphaBlend, GraphicsTableSize(kAlphaBlend));
    }
    Matrix_RegisterFunctions();
    GraphicsFamily_Register(kFlushes, GraphicsTableSize(kFlushes));
    if (second_generation) {
        // Second-generation games start drawing in opaque white.
        GR_Draw_SetColour(0xFFFFFF);
        MatrixStack_RegisterFunctions();
        GraphicsFamily_Register(kGpuBuiltins, GraphicsTableSize(kGpuBuiltins));
        Light_RegisterFunctions();
        // Unlike the builtin reset at the top, this runs for the second generation only, where the
        // matrix stack names are registered, so such a game begins with a cleared stack.
        MatrixStack_Clear();
    }
}
