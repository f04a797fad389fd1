// Surface built-ins: creation and freeing, targets, draws, saves, pixel reads
// and copies. Surfaces are script handles into the surface map; textures
// reach scripts as pointer-kind values holding a texture id.
#include "core/errors/error.h"
#include "runner/datafile/game_header.h"
#include "core/system/debug_capture.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "draw/builtins/builtins_family.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/gui/gui_space.h"
#include "draw/sprites/image_save.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/images/image_codecs.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "gfx/frame/window_map.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

namespace {

// Gives scripts their surface calls, most of them thin: arguments are converted, the work goes to
// the Surface_ and GR_ layers, and the answer is put in result. Draws, saves, pixel reads and
// copies first pass their id through surface_arg and stop if it is refused, while creation, saving
// and copying each share one helper. The surfaces themselves live elsewhere; the only state kept
// here is the depth flag. Scripts reach the routines by name through the table at the end, which
// GraphicsFamily_RegisterSurface hands over.
constexpr uint32_t kSurfaceWhite = 0xFFFFFF;
const char* const kNoSurface = "Trying to use non-existing surface.";
// Holds the enabled sense, while both built-ins speak of disabling, so each of them inverts it. It
// outlives a single script call and goes back to true only by a script call or
// GraphicsSurface_Reset.
bool g_depth_enabled = true;

// Returns an id of zero or more, or -1 on failure. An id that comes back has been seen to own a
// texture, so callers need no second test.
int create_surface(int width, int height, int kind)
{
    // Zero has its own message and is caught first. A negative side passes this test and is left
    // to Size_ImageFits.
    if (width == 0 || height == 0) {
        Error_ReportRuntime("Can't create a surface with either a width or height of 0", true);
        return -1;
    }
    if (!Size_ImageFits(width, height)) {
        Error_ReportRuntime("surface_create: Illegal size", false);
        return -1;
    }
    const int id = Surface_CreateSpecial(width, height, -1, kind);
    // A surface without a render target is no surface: give the id back.
    if (id >= 0 && Surface_GetTexture(id) < 0) {
        Surface_Free(id, true);
        return -1;
    }
    // The half-made case has already returned, so a tag is written only for a surface the script
    // really receives.
    if (id >= 0 && Header_DebugTagsWanted())
        Debug_AddTag(DEBUG_TAG_GRAPHICS, "Create %ix%i surface (id %i)", width, height, id);
    return id;
}

GRAPHICS_BUILTIN(f_surface_create)
{
    // Width is taken into a local because C++ leaves the order of evaluation between call
    // arguments open; this way it is always converted before height. The fixed kind 4 is what
    // surface_create_special lets the script choose instead.
    const int w = KXGetInt32(args, 0);
    SetReal(result, create_surface(w, KXGetInt32(args, 1), 4));
}

GRAPHICS_BUILTIN(f_surface_create_special)
{
    const int w = KXGetInt32(args, 0), h = KXGetInt32(args, 1);
    SetReal(result, create_surface(w, h, KXGetInt32(args, 2)));
}

GRAPHICS_BUILTIN(f_surface_create_ext)
{
    // Answers -1, the same value a failed surface_create gives, so a script that tests for a
    // negative id handles both.
    Error_ReportRuntime("surface_create_ext() not supported", false);
    SetReal(result, -1);
}

GRAPHICS_BUILTIN(f_surface_resize)
{
    const int id = KXGetInt32(args, 0), w = KXGetInt32(args, 1), h = KXGetInt32(args, 2);
    // Each side must lie in 1 to 8192, ends included: 8192 by 1 goes on, 8193 by 1 is reported and
    // result is left as it came. The test stands before both branches, so it bounds the
    // application surface too.
    if (w < 1 || h < 1 || w > 8192 || h > 8192) {
        Error_ReportRuntime("Invalid surface dimensions", false);
        return;
    }
    // The application surface does not go through Surface_Resize: its new size is recorded and
    // resize_requested raised for other code to act on. This branch comes before the existence
    // test, so that test does not apply to it.
    if (id == Surface_GetApplicationSurface()) {
        GR_AppSurface_SetSize(w, h);
        AppSurfaceSettings& app = AppSurface_Settings();
        app.resize_width = w;
        app.resize_height = h;
        app.resize_requested = true;
        SetReal(result, 1);
        return;
    }
    if (!Surface_Exists(id)) {
        Error_ReportRuntime("Surface does not exist", false);
        return;
    }
    // When the resize fails, result is not set and no tag is written.
    if (Surface_Resize(id, w, h)) {
        SetReal(result, 1);
        if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_GRAPHICS, "Resize surface to %ix%i (id %i)", w, h, id);
    }
}

GRAPHICS_BUILTIN(f_surface_free)
{
    const int id = KXGetInt32(args, 0);
    // Passes false where the clean-up in create_surface passes true. The tag below names the id
    // asked for, whether or not a surface was there.
    Surface_Free(id, false);
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_GRAPHICS, "Free surface (id %i)", id);
}
GRAPHICS_BUILTIN(f_surface_exists) { SetReal(result, Surface_Exists(KXGetInt32(args, 0)) ? 1 : 0); }
GRAPHICS_BUILTIN(f_surface_get_width) { SetReal(result, Surface_GetWidth(KXGetInt32(args, 0))); }
GRAPHICS_BUILTIN(f_surface_get_height) { SetReal(result, Surface_GetHeight(KXGetInt32(args, 0))); }
GRAPHICS_BUILTIN(f_surface_get_texture) { SetPointer(result, Surface_GetTexture(KXGetInt32(args, 0))); }
// Uses the exported function at the end of the file, so scripts and C++ callers share one path
// that fixes slot 0.
GRAPHICS_BUILTIN(f_surface_set_target) { SetReal(result, Graphics_SurfaceSetTarget(KXGetInt32(args, 0)) ? 1 : 0); }

GRAPHICS_BUILTIN(f_surface_set_target_ext)
{
    const int slot = KXGetInt32(args, 0);
    SetReal(result, Surface_SetTarget(slot, KXGetInt32(args, 1)) ? 1 : 0);
}

GRAPHICS_BUILTIN(f_surface_reset_target) { SetReal(result, Surface_ResetTarget() ? 1 : 0); }
// The argument says disable and the flag says enabled: passing true stores false, and
// surface_get_depth_disable then answers 1.
GRAPHICS_BUILTIN(f_surface_depth_disable) { g_depth_enabled = !KXGetBool(args, 0); }
GRAPHICS_BUILTIN(f_surface_get_depth_disable) { SetReal(result, g_depth_enabled ? 0 : 1); }

// The id, checked; -1 after the report.
int surface_arg(RValue* args, int i)
{
    const int id = KXGetInt32(args, i);
    // Callers take a negative return as refusal, which relies on existing surfaces having ids of
    // zero or more.
    if (Surface_Exists(id)) return id;
    Error_ReportRuntime(kNoSurface, false);
    return -1;
}

// Supplies the extent of the tiled draws, whose area starts at 0,0. With no current room both
// sides are 0, and the draw is still called with that empty area.
void surface_room_size(float* w, float* h)
{
    const RunRoom* room = Run_State().room;
    *w = room ? float(room->width) : 0.0f;
    *h = room ? float(room->height) : 0.0f;
}

GRAPHICS_BUILTIN(f_draw_surface)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    float v[2];
    // FloatArgs is given no count, so the declared length of v decides how many arguments are
    // read. Here v[2] takes arguments 1 and 2.
    FloatArgs(args, 1, v);
    Surface_Draw(id, v[0], v[1]);
}

GRAPHICS_BUILTIN(f_draw_surface_ext)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    // Five floats take arguments 1 to 5, which puts the colour at 6 and alpha at 7. Changing the
    // length of v means moving those indexes and the count in the table.
    float v[5];
    FloatArgs(args, 1, v);
    const uint32_t colour = uint32_t(KXGetInt32(args, 6));
    Surface_DrawExt(id, v[0], v[1], v[2], v[3], v[4], colour, KXGetFloat(args, 7));
}

GRAPHICS_BUILTIN(f_draw_surface_stretched)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    float v[4];
    FloatArgs(args, 1, v);
    // A zero or negative size draws nothing and reports nothing.
    if (v[2] <= 0.0f || v[3] <= 0.0f) return;
    Surface_DrawStretched(id, v[0], v[1], v[2], v[3], kSurfaceWhite, GR_Draw_GetAlpha());
}

GRAPHICS_BUILTIN(f_draw_surface_stretched_ext)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    float v[4];
    FloatArgs(args, 1, v);
    const uint32_t colour = uint32_t(KXGetInt32(args, 5));
    // Colour and alpha are converted ahead of the size test, so a bad value there is met even when
    // nothing is drawn.
    const float alpha = KXGetFloat(args, 6);
    if (v[2] <= 0.0f || v[3] <= 0.0f) return;
    Surface_DrawStretched(id, v[0], v[1], v[2], v[3], colour, alpha);
}

GRAPHICS_BUILTIN(f_draw_surface_part)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    float v[6];
    FloatArgs(args, 1, v);
    // Scales of 1, white and the current draw alpha fill the places that the ext form takes from
    // the script.
    Surface_DrawPart(id, v[0], v[1], v[2], v[3], v[4], v[5], 1.0f, 1.0f, kSurfaceWhite, GR_Draw_GetAlpha());
}

GRAPHICS_BUILTIN(f_draw_surface_part_ext)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    float v[8];
    FloatArgs(args, 1, v);
    const uint32_t colour = uint32_t(KXGetInt32(args, 9));
    Surface_DrawPart(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, KXGetFloat(args, 10));
}

GRAPHICS_BUILTIN(f_draw_surface_general)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    float v[9];
    FloatArgs(args, 1, v);
    uint32_t c[4];
    // Nine floats end at argument 9, so the four colours are arguments 10 to 13 and alpha is 14,
    // which makes the 15 in the table.
    for (int i = 0; i < 4; ++i) c[i] = uint32_t(KXGetInt32(args, 10 + i));
    Surface_DrawGeneral(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c[0], c[1], c[2], c[3],
                        KXGetFloat(args, 14));
}

GRAPHICS_BUILTIN(f_draw_surface_tiled)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    float v[2];
    FloatArgs(args, 1, v);
    float w, h;
    surface_room_size(&w, &h);
    Surface_DrawTiled(id, v[0], v[1], 1.0f, 1.0f, true, true, 0.0f, 0.0f, w, h, kSurfaceWhite, GR_Draw_GetAlpha());
}

GRAPHICS_BUILTIN(f_draw_surface_tiled_ext)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    float v[4];
    FloatArgs(args, 1, v);
    const uint32_t colour = uint32_t(KXGetInt32(args, 5));
    const float alpha = KXGetFloat(args, 6);
    float w, h;
    surface_room_size(&w, &h);
    Surface_DrawTiled(id, v[0], v[1], v[2], v[3], true, true, 0.0f, 0.0f, w, h, colour, alpha);
}

// The image is the rectangle asked for, zeros where it leaves the surface;
// the read holds it to the image bound (past it nothing is saved).
void save_surface(int id, const char* name, int x, int y, int w, int h)
{
    CTexture* t = GR_Texture_Get(Surface_GetTexture(id));
    // A missing texture or name ends the save without a report.
    if (!t || !name) return;
    uint32_t* block = GR_Texture_ReadRect(t, x, y, w, h);
    if (!block) return;
    // The swap is done in place on the block that was read, which belongs to this function and is
    // freed below, so the surface keeps its own pixels.
    Graphics_SwapRedBlue(reinterpret_cast<uint8_t*>(block), w, h);
    write_png_file(name, reinterpret_cast<uint8_t*>(block), w, h);
    MM_FREE(block);
}

GRAPHICS_BUILTIN(f_surface_save)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    save_surface(id, KXGetString(args, 1), 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

GRAPHICS_BUILTIN(f_surface_save_part)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return;
    const char* name = KXGetString(args, 1);
    const int x = KXGetInt32(args, 2), y = KXGetInt32(args, 3);
    const int w = KXGetInt32(args, 4), h = KXGetInt32(args, 5);
    save_surface(id, name, x, y, w, h);
}

// Returns false only when the surface does not exist, and then leaves *pixel alone, so callers
// start it at 0. A failed read of an existing surface returns true with 0.
bool read_surface_pixel(RValue* args, uint32_t* pixel)
{
    const int id = surface_arg(args, 0);
    if (id < 0) return false;
    const int x = KXGetInt32(args, 1), y = KXGetInt32(args, 2);
    *pixel = 0;
    CTexture* t = GR_Texture_Get(Surface_GetTexture(id));
    uint32_t* block = t ? GR_Texture_ReadRect(t, x, y, 1, 1) : nullptr;
    if (block) {
        // Red and blue change places while the other two bytes stay: 0xFF112233 keeps 0xFF002200,
        // gains 0x11 at the bottom and 0x330000 above, and becomes 0xFF332211.
        const uint32_t p = block[0];
        *pixel = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        MM_FREE(block);
    }
    return true;
}

GRAPHICS_BUILTIN(f_surface_getpixel_ext)
{
    uint32_t p = 0;
    // The full 32-bit value is returned, top byte included; a double holds it exactly. For a
    // missing surface result is not set.
    if (read_surface_pixel(args, &p)) SetReal(result, double(p));
}

GRAPHICS_BUILTIN(f_surface_getpixel)
{
    uint32_t p = 0;
    // The return value is not needed: p stays 0 for a missing surface, so the script gets 0 after
    // the report. The mask drops the top byte, turning 0xFF332211 into 0x332211.
    read_surface_pixel(args, &p);
    SetReal(result, double(p & 0xFFFFFFu));
}

// Makes dest the target of slot 0 for the length of the copy. The steps nest: state is pushed
// after the target is set and popped before the target is reset. If the target can't be set, the
// early return leaves nothing to undo.
void copy_surface(int dest, int x, int y, int source, int sx, int sy, int w, int h)
{
    if (!Surface_SetTarget(0, dest)) return;
    GPUState::Push();
    GR_Texture_CopyRect(GR_Texture_Get(Surface_GetTexture(dest)), x, y, GR_Texture_Get(Surface_GetTexture(source)), sx,
                        sy, w, h);
    GPUState::Pop();
    Surface_ResetTarget();
}

GRAPHICS_BUILTIN(f_surface_copy)
{
    const int dest = surface_arg(args, 0);
    if (dest < 0) return;
    const int x = KXGetInt32(args, 1), y = KXGetInt32(args, 2);
    // The source id follows the position, at index 3, and is checked after dest, so a call with
    // two bad ids reports only the first.
    const int source = surface_arg(args, 3);
    if (source < 0) return;
    copy_surface(dest, x, y, source, 0, 0, Surface_GetWidth(source), Surface_GetHeight(source));
}

GRAPHICS_BUILTIN(f_surface_copy_part)
{
    const int dest = surface_arg(args, 0);
    if (dest < 0) return;
    const int x = KXGetInt32(args, 1), y = KXGetInt32(args, 2);
    const int source = surface_arg(args, 3);
    if (source < 0) return;
    const int sx = KXGetInt32(args, 4), sy = KXGetInt32(args, 5);
    const int w = KXGetInt32(args, 6), h = KXGetInt32(args, 7);
    copy_surface(dest, x, y, source, sx, sy, w, h);
}

// The number after each routine is its argument count. The routines don't look at argc, so the
// count must cover the highest index they read.
const GraphicsBuiltin kSurfaceBuiltins[] = {
    {"surface_create", f_surface_create, 2, 0},
    {"surface_create_special", f_surface_create_special, 3, 0},
    {"surface_create_ext", f_surface_create_ext, 3, 0},
    {"surface_resize", f_surface_resize, 3, 0},
    {"surface_free", f_surface_free, 1, 0},
    {"surface_exists", f_surface_exists, 1, 0},
    {"surface_get_width", f_surface_get_width, 1, 0},
    {"surface_get_height", f_surface_get_height, 1, 0},
    {"surface_get_texture", f_surface_get_texture, 1, 0},
    {"surface_set_target", f_surface_set_target, 1, 0},
    {"surface_set_target_ext", f_surface_set_target_ext, 2, 0},
    {"surface_reset_target", f_surface_reset_target, 0, 0},
    {"surface_depth_disable", f_surface_depth_disable, 1, 0},
    {"surface_get_depth_disable", f_surface_get_depth_disable, 0, 0},
    {"draw_surface", f_draw_surface, 3, 0},
    {"draw_surface_ext", f_draw_surface_ext, 8, 0},
    {"draw_surface_stretched", f_draw_surface_stretched, 5, 0},
    {"draw_surface_stretched_ext", f_draw_surface_stretched_ext, 7, 0},
    {"draw_surface_part", f_draw_surface_part, 7, 0},
    {"draw_surface_part_ext", f_draw_surface_part_ext, 11, 0},
    {"draw_surface_general", f_draw_surface_general, 15, 0},
    {"draw_surface_tiled", f_draw_surface_tiled, 3, 0},
    {"draw_surface_tiled_ext", f_draw_surface_tiled_ext, 7, 0},
    {"surface_save", f_surface_save, 2, 0},
    {"surface_save_part", f_surface_save_part, 6, 0},
    {"surface_getpixel_ext", f_surface_getpixel_ext, 3, 0},
    {"surface_getpixel", f_surface_getpixel, 3, 0},
    {"surface_copy", f_surface_copy, 4, 0},
    {"surface_copy_part", f_surface_copy_part, 8, 0},
};

}  // namespace

void GraphicsFamily_RegisterSurface()
{
    // The row count comes from the array itself, so a new built-in needs only its row.
    GraphicsFamily_Register(kSurfaceBuiltins, GraphicsTableSize(kSurfaceBuiltins));
}

// Makes no report of its own; a refused target shows only as false.
bool Graphics_SurfaceSetTarget(int32_t id) { return Surface_SetTarget(0, id); }

// Puts back the depth flag alone; surfaces and the current target are not touched.
void GraphicsSurface_Reset() { g_depth_enabled = true; }
