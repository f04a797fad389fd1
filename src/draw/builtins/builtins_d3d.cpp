// The legacy 3D built-ins of first-generation games (primitives, shapes,
// projections, the world transform and its stack, lights) and the light
// built-ins second-generation games keep under draw_ names.
#include "draw/builtins/builtins_3d.h"

#include <algorithm>
#include <string>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/small_containers.h"
#include "core/memory/memory.h"
#include "data/buffer_table.h"
#include "data/save_area.h"
#include "draw/builtins/builtins_family.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/pipeline/light.h"
#include "gfx/shapes/model3d.h"
#include "gfx/shapes/primitive3d.h"
#include "gfx/pipeline/transform.h"

namespace {

// Also registered as draw_set_lighting, so a change here affects both names.
GRAPHICS_BUILTIN(f_d3d_set_lighting) { GR_Light_SetLighting(KXGetBool(args, 0)); }

// The untextured form is the textured one with -1 as its texture.
GRAPHICS_BUILTIN(f_d3d_primitive_begin) { GR_3D_PrimitiveBegin(KXGetInt32(args, 0), -1); }
// The texture may arrive as a pointer or as a number, so it is fetched with KXGetPtrOrInt and not
// cut to 32 bits.
GRAPHICS_BUILTIN(f_d3d_primitive_begin_texture) { GR_3D_PrimitiveBegin(KXGetInt32(args, 0), KXGetPtrOrInt(args, 1)); }
GRAPHICS_BUILTIN(f_d3d_primitive_end) { GR_3D_PrimitiveEnd(); }

// FloatArgs gets no count, so the size of the array decides how many arguments are read, starting
// from the index given. Resizing v in one of these built-ins means changing the argument count in
// its table row too.
GRAPHICS_BUILTIN(f_d3d_vertex)
{
    float v[3];
    FloatArgs(args, 0, v);
    GR_3D_Vertex(v[0], v[1], v[2]);
}

GRAPHICS_BUILTIN(f_d3d_vertex_colour)
{
    float v[3];
    FloatArgs(args, 0, v);
    // The colour is fetched as an unsigned integer, apart from the floats. A float holds whole
    // numbers exactly up to 16777216, so a value with bits above the low 24 could be rounded.
    GR_3D_VertexColour(v[0], v[1], v[2], KXGetUint32(args, 3), KXGetFloat(args, 4));
}

GRAPHICS_BUILTIN(f_d3d_vertex_texture)
{
    float v[5];
    FloatArgs(args, 0, v);
    GR_3D_VertexTexture(v[0], v[1], v[2], v[3], v[4]);
}

// The position and texture coordinates fill arguments 0 to 4, which leaves the colour at 5 and the
// alpha at 6.
GRAPHICS_BUILTIN(f_d3d_vertex_texture_colour)
{
    float v[5];
    FloatArgs(args, 0, v);
    GR_3D_VertexTextureColour(v[0], v[1], v[2], v[3], v[4], KXGetUint32(args, 5), KXGetFloat(args, 6));
}

GRAPHICS_BUILTIN(f_d3d_vertex_normal)
{
    float v[6];
    FloatArgs(args, 0, v);
    GR_3D_VertexNormal(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// The six floats push the colour to argument 6 and the alpha to 7. In the coloured variants these
// two follow directly after the floats.
GRAPHICS_BUILTIN(f_d3d_vertex_normal_colour)
{
    float v[6];
    FloatArgs(args, 0, v);
    GR_3D_VertexNormalColour(v[0], v[1], v[2], v[3], v[4], v[5], KXGetUint32(args, 6), KXGetFloat(args, 7));
}

GRAPHICS_BUILTIN(f_d3d_vertex_normal_texture)
{
    float v[8];
    FloatArgs(args, 0, v);
    GR_3D_VertexNormalTexture(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// The longest vertex form: eight floats in arguments 0 to 7, then colour and alpha, ten in all.
GRAPHICS_BUILTIN(f_d3d_vertex_normal_texture_colour)
{
    float v[8];
    FloatArgs(args, 0, v);
    GR_3D_VertexNormalTextureColour(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], KXGetUint32(args, 8),
                                    KXGetFloat(args, 9));
}

// Shapes: six coordinates, the texture, the two repeats, then their own extras.
struct ShapeArgs {
    // Handed to the draw call in the order the script gave them, with no sorting of the corners
    // here.
    float c[6];
    // 64 bits wide, because KXGetPtrOrInt may return a pointer.
    int64_t texture;
    float hrepeat, vrepeat;
};

// Reads arguments 0 to 8, which the six shapes have in common. A shape's own extras therefore
// start at argument 9.
ShapeArgs ShapeArgsOf(RValue* args)
{
    ShapeArgs s;
    FloatArgs(args, 0, s.c);
    s.texture = KXGetPtrOrInt(args, 6);
    s.hrepeat = KXGetFloat(args, 7);
    s.vrepeat = KXGetFloat(args, 8);
    return s;
}

GRAPHICS_BUILTIN(f_d3d_draw_block)
{
    const ShapeArgs s = ShapeArgsOf(args);
    GR_3D_DrawBlock(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrepeat, s.vrepeat);
}

GRAPHICS_BUILTIN(f_d3d_draw_cylinder)
{
    const ShapeArgs s = ShapeArgsOf(args);
    // The extras are the closed flag in argument 9 and a whole number in argument 10. The cone
    // takes the same two.
    GR_3D_DrawCylinder(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrepeat, s.vrepeat,
                       KXGetBool(args, 9), KXGetInt32(args, 10));
}

GRAPHICS_BUILTIN(f_d3d_draw_cone)
{
    const ShapeArgs s = ShapeArgsOf(args);
    GR_3D_DrawCone(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrepeat, s.vrepeat, KXGetBool(args, 9),
                   KXGetInt32(args, 10));
}

GRAPHICS_BUILTIN(f_d3d_draw_ellipsoid)
{
    const ShapeArgs s = ShapeArgsOf(args);
    // An ellipsoid has no closed flag, so its whole number sits in argument 9 and not in 10 as for
    // the cylinder.
    GR_3D_DrawEllipsoid(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrepeat, s.vrepeat,
                        KXGetInt32(args, 9));
}

GRAPHICS_BUILTIN(f_d3d_draw_wall)
{
    const ShapeArgs s = ShapeArgsOf(args);
    GR_3D_DrawWall(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrepeat, s.vrepeat);
}

GRAPHICS_BUILTIN(f_d3d_draw_floor)
{
    const ShapeArgs s = ShapeArgsOf(args);
    GR_3D_DrawFloor(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrepeat, s.vrepeat);
}

GRAPHICS_BUILTIN(f_d3d_set_projection)
{
    // Nine values that set the view alone. The _ext form below takes the same nine and four more
    // for the projection.
    float v[9];
    FloatArgs(args, 0, v);
    GR_3D_SetView(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

GRAPHICS_BUILTIN(f_d3d_set_projection_ext)
{
    float v[13];
    FloatArgs(args, 0, v);
    GR_3D_SetProjectionExt(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
}

GRAPHICS_BUILTIN(f_d3d_set_projection_ortho)
{
    float v[5];
    FloatArgs(args, 0, v);
    GR_3D_SetProjectionOrtho(v[0], v[1], v[2], v[3], v[4]);
}

GRAPHICS_BUILTIN(f_d3d_set_projection_perspective)
{
    float v[5];
    FloatArgs(args, 0, v);
    GR_3D_SetProjectionPerspective(v[0], v[1], v[2], v[3], v[4]);
}

GRAPHICS_BUILTIN(f_d3d_transform_set_identity) { GR_Transform_SetIdentity(); }

// Wraps a setter of three floats as a built-in. The setter is a template argument, so each
// instance has the plain built-in signature the table needs and one body serves both the set and
// the add forms.
template <void (*kSet)(float, float, float)>
GRAPHICS_BUILTIN(f_transform3)
{
    float v[3];
    FloatArgs(args, 0, v);
    kSet(v[0], v[1], v[2]);
}

// The one-float version, used for rotation about x, y or z.
template <void (*kSet)(float)>
GRAPHICS_BUILTIN(f_transform1)
{
    kSet(KXGetFloat(args, 0));
}

// The four-float version, used for rotation about a given axis.
template <void (*kSet)(float, float, float, float)>
GRAPHICS_BUILTIN(f_transform4)
{
    float v[4];
    FloatArgs(args, 0, v);
    kSet(v[0], v[1], v[2], v[3]);
}

GRAPHICS_BUILTIN(f_d3d_transform_stack_clear) { GR_Transform_StackClear(); }

// Turns the bool of a stack operation into 1 or 0 for the script. No runtime error is raised here
// on false, so the script has to look at the result. Clearing the stack has no result and stays a
// routine of its own.
template <bool (*kOp)()>
GRAPHICS_BUILTIN(f_transform_stack)
{
    SetReal(result, kOp() ? 1 : 0);
}

GRAPHICS_BUILTIN(f_d3d_transform_vertex)
{
    // GR_Transform_Vertex works in place through the pointers, so the array below holds the
    // transformed point and not the arguments.
    float x = KXGetFloat(args, 0), y = KXGetFloat(args, 1), z = KXGetFloat(args, 2);
    GR_Transform_Vertex(&x, &y, &z);
    Array_CreateResult(result, 3, double(x), double(y), double(z));
}

// Lights.

constexpr const char* kLightIndexError = "Light index out of range - must be between 0 and 7 (inclusive)";

GRAPHICS_BUILTIN(f_light_define_ambient) { GR_Light_SetAmbient(KXGetUint32(args, 0)); }

// The light index comes first, so the floats are read from argument 1 and the colour sits after
// them in argument 4. The setter's false is reported as an index error.
GRAPHICS_BUILTIN(f_light_define_direction)
{
    float v[3];
    FloatArgs(args, 1, v);
    if (!GR_Light_SetDirectional(KXGetInt32(args, 0), v[0], v[1], v[2], KXGetUint32(args, 4)))
        Error_ReportRuntime(kLightIndexError, false);
}

// One float more than the directional light, which moves the colour to argument 5.
GRAPHICS_BUILTIN(f_light_define_point)
{
    float v[4];
    FloatArgs(args, 1, v);
    if (!GR_Light_SetPoint(KXGetInt32(args, 0), v[0], v[1], v[2], v[3], KXGetUint32(args, 5)))
        Error_ReportRuntime(kLightIndexError, false);
}

GRAPHICS_BUILTIN(f_light_enable)
{
    // Enabling and disabling share this path, and a refused index is reported in both cases.
    if (!GR_Light_Enable(KXGetInt32(args, 0), KXGetBool(args, 1))) Error_ReportRuntime(kLightIndexError, false);
}

GRAPHICS_BUILTIN(f_draw_light_get_ambient) { SetReal(result, Light_Tables().ambient); }

GRAPHICS_BUILTIN(f_draw_light_get)
{
    // Checked here as well as in the table's argument count, before args is read.
    if (argc != 1) {
        Error_ReportRuntime("draw_light_get() - wrong number of arguments - should take light index", false);
        return;
    }
    const int32_t index = KXGetInt32(args, 0);
    // Must come before the table lookups below, which index fixed arrays with the script's number.
    if (index < 0 || index >= kLightCount) {
        Error_ReportRuntime("draw_light_get() - light index out of range", false);
        return;
    }
    const LightTables& t = Light_Tables();
    // Kind 1 reads the light's position, other kinds read its direction. Both are used as four
    // floats.
    const float* p = t.kind[index] == 1 ? t.position[index] : t.direction[index];
    // The script gets seven elements: enabled at 0, kind at 1, the four floats at 2 to 5 and the
    // colour at 6. Changing this order changes what existing scripts read.
    Array_CreateResult(result, 7, double(t.enabled[index]), double(t.kind[index]), double(p[0]), double(p[1]),
                       double(p[2]), double(p[3]), double(Light_ColourWord(index)));
}

GRAPHICS_BUILTIN(f_draw_get_lighting) { SetReal(result, Light_Tables().lighting ? 1 : 0); }

// 3D models: an unknown model index does nothing.

Model3D* ModelArg(RValue* args) { return Model3D_Get(KXGetInt32(args, 0)); }

GRAPHICS_BUILTIN(f_d3d_model_create) { SetReal(result, Model3D_Create()); }
GRAPHICS_BUILTIN(f_d3d_model_destroy) { Model3D_Destroy(KXGetInt32(args, 0)); }

GRAPHICS_BUILTIN(f_d3d_model_clear)
{
    if (Model3D* m = ModelArg(args)) Model3D_Clear(m);
}

// Joins the model's text lines and writes them as one save file. Nothing is put between the lines
// here, so their endings must already be part of the text. An unknown model or a missing name
// writes no file.
GRAPHICS_BUILTIN(f_d3d_model_save)
{
    Model3D* m = ModelArg(args);
    const char* name = KXGetStringOrNull(args, 1);
    if (m == nullptr || name == nullptr) return;
    std::string text;
    for (const std::string& line : Model3D_TextLines(m, true)) text += line;
    LoadSave_WriteSaveFile(name, text.data(), text.size());
}

GRAPHICS_BUILTIN(f_d3d_model_save_buffer)
{
    Model3D* m = ModelArg(args);
    Buffer_Base* b = Buffer_Get(KXGetInt32(args, 1));
    if (m == nullptr || b == nullptr) return;
    // Each line becomes a separate string in the buffer, and the text is asked for with false
    // where the file version passes true.
    for (const std::string& line : Model3D_TextLines(m, false)) b->WriteString(line.c_str());
    // Rewinds the buffer, so that a script reading it next starts at the beginning and not after
    // the last line written.
    b->Seek(0, 0);
}

// Returns 0 when the model is unknown, the name is missing or the file cannot be opened, and 1
// otherwise.
GRAPHICS_BUILTIN(f_d3d_model_load)
{
    Model3D* m = ModelArg(args);
    const char* name = KXGetStringOrNull(args, 1);
    if (m == nullptr || name == nullptr) {
        SetReal(result, 0);
        return;
    }
    OS_InputFile file;
    if (!LoadSave_OpenNamed(name, &file)) {
        SetReal(result, 0);
        ErrorConsole->Output("d3d_model_load - unable to find file %s\n", name);
        return;
    }
    // Set once the file is open and before its text is read, so 1 means the file was found, not
    // that its contents made a full model.
    SetReal(result, 1);
    // A piece at a time, as far as the model goes: the file costs its commands.
    Model3DText reader(m);
    // One buffer of 1 MiB, reused for every piece. A file of 2.5 MiB is read as 1, 1 and 0.5 MiB.
    std::string piece(size_t(1) << 20, '\0');
    for (uint64_t at = 0; at < file.size;) {
        // The minimum is taken in 64 bits before the cast, so the remaining length of a huge file
        // is not cut short where size_t is 32 bits.
        const size_t got = OS_ReadInput(file, at, piece.data(), size_t(std::min<uint64_t>(piece.size(), file.size - at)));
        // A read of nothing has to end the loop, since the position would no longer advance. A
        // false from Feed ends it early and skips the rest of the file.
        if (got == 0 || !reader.Feed(piece.data(), got)) break;
        at += got;
    }
    // Runs after an early stop too, and for an empty file, where the loop body is not entered.
    reader.Finish();
    // The returns above happen before the file is open, so this one close covers the paths that
    // reach it.
    OS_CloseInput(&file);
}

GRAPHICS_BUILTIN(f_d3d_model_load_buffer)
{
    ErrorConsole->Output("Calling d3d_model_load_buffer");
    Model3D* m = ModelArg(args);
    if (m == nullptr) return;
    const Buffer_Base* b = Buffer_Get(KXGetInt32(args, 1));
    // A missing buffer empties the model, while an unknown model leaves everything as it was.
    if (b == nullptr) {
        Model3D_Clear(m);
        return;
    }
    // Loads from the start of the buffer's data, whatever its current position, up to the used
    // size. A negative used size counts as 0, because the cast to size_t would otherwise make it
    // enormous.
    Model3D_LoadText(m, b->data, size_t(b->used_size > 0 ? b->used_size : 0));
}

GRAPHICS_BUILTIN(f_d3d_model_draw)
{
    // The model index is argument 0, so the offset is read from arguments 1 to 3 and the texture
    // from 4. The texture is chosen at draw time and is not among the values recorded for shapes.
    Model3D* m = ModelArg(args);
    if (m == nullptr) return;
    float v[3];
    FloatArgs(args, 1, v);
    Model3D_Draw(m, v[0], v[1], v[2], KXGetPtrOrInt(args, 4));
}

// Recording commands: the model, then the values; the integer fields (given
// by slot) as whole numbers, the closed flag of cylinders and cones as 0 or 1.
double IntegerField(int32_t kind, int slot, RValue* args)
{
    // Slots leave out the model, so slot k is argument k + 1: the closed flag in slot 8 is
    // argument 9, and slot 9 beside it is argument 10.
    if ((kind == kModelCylinder || kind == kModelCone) && slot == 8) return KXGetBool(args, 1 + slot) ? 1 : 0;
    return KXGetInt32(args, 1 + slot);
}

// Records one command with kValues values. kIntA and kIntB name the slots to read as whole
// numbers, and their default of -1 matches no slot. With <kModelVertexColour, 5, 3>, slots 0 to 2
// and 4 are floats and slot 3, the colour, is an integer.
template <int32_t kKind, int kValues, int kIntA = -1, int kIntB = -1>
GRAPHICS_BUILTIN(f_d3d_model_command)
{
    Model3D* m = ModelArg(args);
    if (m == nullptr) return;
    // Ten is the largest kValues in the table, so a longer command needs a bigger array. Slots
    // beyond kValues stay 0.
    double values[10] = {};
    // Ordinary values pass through single precision before being widened, so 0.1 is recorded as
    // about 0.1000000015.
    for (int k = 0; k < kValues; ++k)
        values[k] = k == kIntA || k == kIntB ? IntegerField(kKind, k, args) : double(KXGetFloat(args, 1 + k));
    Model3D_AddCommand(m, kKind, values);
}

// For the recording rows the argument count is kValues + 1, the extra one being the model. The
// cylinder, for example, records 10 values and takes 11 arguments.
const GraphicsBuiltin kModels[] = {
    {"d3d_model_create", f_d3d_model_create, 0, 0},
    {"d3d_model_destroy", f_d3d_model_destroy, 1, 0},
    {"d3d_model_clear", f_d3d_model_clear, 1, 0},
    {"d3d_model_load", f_d3d_model_load, 2, 0},
    {"d3d_model_load_buffer", f_d3d_model_load_buffer, 2, 0},
    {"d3d_model_save", f_d3d_model_save, 2, 0},
    {"d3d_model_save_buffer", f_d3d_model_save_buffer, 2, 0},
    {"d3d_model_draw", f_d3d_model_draw, 5, 0},
    {"d3d_model_primitive_begin", f_d3d_model_command<kModelPrimitiveBegin, 1>, 2, 0},
    {"d3d_model_primitive_end", f_d3d_model_command<kModelPrimitiveEnd, 0>, 1, 0},
    {"d3d_model_vertex", f_d3d_model_command<kModelVertex, 3>, 4, 0},
    {"d3d_model_vertex_colour", f_d3d_model_command<kModelVertexColour, 5, 3>, 6, 0},
    {"d3d_model_vertex_color", f_d3d_model_command<kModelVertexColour, 5, 3>, 6, 0},
    {"d3d_model_vertex_texture", f_d3d_model_command<kModelVertexTexture, 5>, 6, 0},
    {"d3d_model_vertex_texture_colour", f_d3d_model_command<kModelVertexTextureColour, 7, 5>, 8, 0},
    {"d3d_model_vertex_texture_color", f_d3d_model_command<kModelVertexTextureColour, 7, 5>, 8, 0},
    {"d3d_model_vertex_normal", f_d3d_model_command<kModelVertexNormal, 6>, 7, 0},
    {"d3d_model_vertex_normal_colour", f_d3d_model_command<kModelVertexNormalColour, 8, 6>, 9, 0},
    {"d3d_model_vertex_normal_color", f_d3d_model_command<kModelVertexNormalColour, 8, 6>, 9, 0},
    {"d3d_model_vertex_normal_texture", f_d3d_model_command<kModelVertexNormalTexture, 8>, 9, 0},
    {"d3d_model_vertex_normal_texture_colour", f_d3d_model_command<kModelVertexNormalTextureColour, 10, 8>, 11, 0},
    {"d3d_model_vertex_normal_texture_color", f_d3d_model_command<kModelVertexNormalTextureColour, 10, 8>, 11, 0},
    {"d3d_model_block", f_d3d_model_command<kModelBlock, 8>, 9, 0},
    {"d3d_model_cylinder", f_d3d_model_command<kModelCylinder, 10, 8, 9>, 11, 0},
    {"d3d_model_cone", f_d3d_model_command<kModelCone, 10, 8, 9>, 11, 0},
    {"d3d_model_ellipsoid", f_d3d_model_command<kModelEllipsoid, 9, 8>, 10, 0},
    {"d3d_model_wall", f_d3d_model_command<kModelWall, 8>, 9, 0},
    {"d3d_model_floor", f_d3d_model_command<kModelFloor, 8>, 9, 0},
};

// The template rows bind a script name to a transform function directly, so a further transform
// with the same parameters needs a row and no new routine.
const GraphicsBuiltin kLegacy3D[] = {
    {"d3d_set_lighting", f_d3d_set_lighting, 1, 0},
    {"d3d_primitive_begin", f_d3d_primitive_begin, 1, 0},
    {"d3d_primitive_begin_texture", f_d3d_primitive_begin_texture, 2, 0},
    {"d3d_primitive_end", f_d3d_primitive_end, 0, 0},
    {"d3d_vertex", f_d3d_vertex, 3, 0},
    {"d3d_vertex_colour", f_d3d_vertex_colour, 5, 0},
    {"d3d_vertex_color", f_d3d_vertex_colour, 5, 0},
    {"d3d_vertex_texture", f_d3d_vertex_texture, 5, 0},
    {"d3d_vertex_texture_colour", f_d3d_vertex_texture_colour, 7, 0},
    {"d3d_vertex_texture_color", f_d3d_vertex_texture_colour, 7, 0},
    {"d3d_vertex_normal", f_d3d_vertex_normal, 6, 0},
    {"d3d_vertex_normal_colour", f_d3d_vertex_normal_colour, 8, 0},
    {"d3d_vertex_normal_color", f_d3d_vertex_normal_colour, 8, 0},
    {"d3d_vertex_normal_texture", f_d3d_vertex_normal_texture, 8, 0},
    {"d3d_vertex_normal_texture_colour", f_d3d_vertex_normal_texture_colour, 10, 0},
    {"d3d_vertex_normal_texture_color", f_d3d_vertex_normal_texture_colour, 10, 0},
    {"d3d_draw_block", f_d3d_draw_block, 9, 0},
    {"d3d_draw_cylinder", f_d3d_draw_cylinder, 11, 0},
    {"d3d_draw_cone", f_d3d_draw_cone, 11, 0},
    {"d3d_draw_ellipsoid", f_d3d_draw_ellipsoid, 10, 0},
    {"d3d_draw_wall", f_d3d_draw_wall, 9, 0},
    {"d3d_draw_floor", f_d3d_draw_floor, 9, 0},
    {"d3d_set_projection", f_d3d_set_projection, 9, 0},
    {"d3d_set_projection_ext", f_d3d_set_projection_ext, 13, 0},
    {"d3d_set_projection_ortho", f_d3d_set_projection_ortho, 5, 0},
    {"d3d_set_projection_perspective", f_d3d_set_projection_perspective, 5, 0},
    {"d3d_transform_set_identity", f_d3d_transform_set_identity, 0, 0},
    {"d3d_transform_set_translation", f_transform3<GR_Transform_SetTranslation>, 3, 0},
    {"d3d_transform_set_scaling", f_transform3<GR_Transform_SetScaling>, 3, 0},
    {"d3d_transform_set_rotation_x", f_transform1<GR_Transform_SetRotationX>, 1, 0},
    {"d3d_transform_set_rotation_y", f_transform1<GR_Transform_SetRotationY>, 1, 0},
    {"d3d_transform_set_rotation_z", f_transform1<GR_Transform_SetRotationZ>, 1, 0},
    {"d3d_transform_set_rotation_axis", f_transform4<GR_Transform_SetRotationAxis>, 4, 0},
    {"d3d_transform_add_translation", f_transform3<GR_Transform_AddTranslation>, 3, 0},
    {"d3d_transform_add_scaling", f_transform3<GR_Transform_AddScaling>, 3, 0},
    {"d3d_transform_add_rotation_x", f_transform1<GR_Transform_AddRotationX>, 1, 0},
    {"d3d_transform_add_rotation_y", f_transform1<GR_Transform_AddRotationY>, 1, 0},
    {"d3d_transform_add_rotation_z", f_transform1<GR_Transform_AddRotationZ>, 1, 0},
    {"d3d_transform_add_rotation_axis", f_transform4<GR_Transform_AddRotationAxis>, 4, 0},
    {"d3d_transform_stack_clear", f_d3d_transform_stack_clear, 0, 0},
    {"d3d_transform_stack_empty", f_transform_stack<GR_Transform_StackEmpty>, 0, 0},
    {"d3d_transform_stack_push", f_transform_stack<GR_Transform_StackPush>, 0, 0},
    {"d3d_transform_stack_pop", f_transform_stack<GR_Transform_StackPop>, 0, 0},
    {"d3d_transform_stack_top", f_transform_stack<GR_Transform_StackTop>, 0, 0},
    {"d3d_transform_stack_discard", f_transform_stack<GR_Transform_StackDiscard>, 0, 0},
    {"d3d_transform_vertex", f_d3d_transform_vertex, 3, 0},
    {"d3d_light_define_ambient", f_light_define_ambient, 1, 0},
    {"d3d_light_define_direction", f_light_define_direction, 5, 0},
    {"d3d_light_define_point", f_light_define_point, 6, 0},
    {"d3d_light_enable", f_light_enable, 2, 0},
};

// The first five rows reuse routines from the table above, so both sets of names act on the same
// lights. The three getters exist under draw_ names alone.
const GraphicsBuiltin kDrawLights[] = {
    {"draw_light_define_ambient", f_light_define_ambient, 1, 0},
    {"draw_light_define_direction", f_light_define_direction, 5, 0},
    {"draw_light_define_point", f_light_define_point, 6, 0},
    {"draw_light_enable", f_light_enable, 2, 0},
    {"draw_set_lighting", f_d3d_set_lighting, 1, 0},
    {"draw_light_get_ambient", f_draw_light_get_ambient, 0, 0},
    {"draw_light_get", f_draw_light_get, 1, 0},
    {"draw_get_lighting", f_draw_get_lighting, 0, 0},
};

}  // namespace

// The three groups are registered separately, so a caller can add the draw_ light names without
// the d3d_ ones.
void Legacy3D_RegisterFunctions() { GraphicsFamily_Register(kLegacy3D, GraphicsTableSize(kLegacy3D)); }
void Model3D_RegisterFunctions() { GraphicsFamily_Register(kModels, GraphicsTableSize(kModels)); }
void Light_RegisterFunctions() { GraphicsFamily_Register(kDrawLights, GraphicsTableSize(kDrawLights)); }
