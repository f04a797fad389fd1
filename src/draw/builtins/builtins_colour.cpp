// Colour arithmetic, the draw colour and alpha, blend factors, colour mask,
// alpha test, clears, pixel reads and screen saves; and the group registrar.
#include <algorithm>
#include <cstring>

#include "core/values/fetch.h"
#include "core/maths/pixel_rect.h"
#include "core/memory/memory.h"
#include "draw/builtins/builtins_family.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/gui/gui_space.h"
#include "draw/sprites/image_save.h"
#include "gfx/images/colour_mix.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/surface.h"
#include "gfx/frame/window_map.h"
#include "runner/variables/variables_runner.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Going through unsigned makes negative input well defined: 256 gives 0 and -1 gives 255.
uint8_t low_byte(int32_t v) { return uint8_t(uint32_t(v) & 0xFF); }

GRAPHICS_BUILTIN(f_make_colour_rgb)
{
    SetReal(result, Graphics_MakeColourRGB(KXGetInt32(args, 0), KXGetInt32(args, 1), KXGetInt32(args, 2)));
}

// Unlike make_colour_rgb, the channels are cut to their low bytes first, so a value over 255 wraps
// within its own channel and cannot reach the next.
GRAPHICS_BUILTIN(f_make_colour_hsv)
{
    ColourTriple hsv;
    Colour_SetBytes(&hsv, low_byte(KXGetInt32(args, 0)), low_byte(KXGetInt32(args, 1)), low_byte(KXGetInt32(args, 2)));
    SetReal(result, Colour_HSVToRGB(hsv));
}

// Red is the lowest byte, then green, then blue. For 16744512 (0xFF8040) these three give 64, 128
// and 255. The arithmetic is signed, so -1 gives red -1 and green 0.
GRAPHICS_BUILTIN(f_colour_get_red) { SetReal(result, KXGetInt32(args, 0) % 256); }
GRAPHICS_BUILTIN(f_colour_get_green) { SetReal(result, (KXGetInt32(args, 0) / 256) % 256); }
GRAPHICS_BUILTIN(f_colour_get_blue) { SetReal(result, (KXGetInt32(args, 0) / 65536) % 256); }

// Byte picks the component of the converted triple: the table uses 0 for hue, 1 for saturation and
// 2 for value.
template <int Byte>
GRAPHICS_BUILTIN(f_colour_get_hsv)
{
    ColourTriple hsv;
    Colour_RGBToHSV(&hsv, uint32_t(KXGetInt32(args, 0)));
    SetReal(result, hsv.b[Byte]);
}

GRAPHICS_BUILTIN(f_merge_colour)
{
    // Both colours are read into locals first because C++ leaves the order of evaluating call
    // arguments open. This way the script's arguments are converted from left to right, as in the
    // other built-ins here that use locals.
    const uint32_t a = uint32_t(KXGetInt32(args, 0));
    const uint32_t b = uint32_t(KXGetInt32(args, 1));
    SetReal(result, Colour_Merge(a, b, KXGetFloat(args, 2)));
}

GRAPHICS_BUILTIN(f_draw_set_colour) { GR_Draw_SetColour(uint32_t(KXGetInt32(args, 0))); }
// Drops the top byte, so a script gets back a plain 24-bit colour even if more was stored.
GRAPHICS_BUILTIN(f_draw_get_colour) { SetReal(result, GR_Draw_GetColour() & 0xFFFFFFu); }
GRAPHICS_BUILTIN(f_draw_set_alpha) { GR_Draw_SetAlpha(KXGetFloat(args, 0)); }
GRAPHICS_BUILTIN(f_draw_get_alpha) { SetReal(result, GR_Draw_GetAlpha()); }
GRAPHICS_BUILTIN(f_draw_set_blend_mode) { GR_Draw_SetBlendMode(KXGetInt32(args, 0)); }

GRAPHICS_BUILTIN(f_draw_set_blend_mode_ext)
{
    const int source = KXGetInt32(args, 0);
    GR_Draw_SetBlendModeExt(source, KXGetInt32(args, 1));
}

GRAPHICS_BUILTIN(f_draw_set_colour_write_enable)
{
    // The declarators run in order, so red, green and blue are converted before the alpha flag in
    // the call below.
    const bool r = KXGetBool(args, 0), g = KXGetBool(args, 1), b = KXGetBool(args, 2);
    GR_Draw_SetColourWriteEnable(r, g, b, KXGetBool(args, 3));
}

GRAPHICS_BUILTIN(f_draw_set_alpha_test) { GR_Draw_SetAlphaTest(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_draw_get_alpha_test) { SetReal(result, GR_Draw_GetAlphaTest() ? 1.0 : 0.0); }
GRAPHICS_BUILTIN(f_draw_set_alpha_test_ref_value) { GR_Draw_SetAlphaTestRef(uint32_t(KXGetInt32(args, 0))); }
GRAPHICS_BUILTIN(f_draw_get_alpha_test_ref_value) { SetReal(result, double(GR_Draw_GetAlphaTestRef())); }
// Forces the alpha byte to 255, so the clear is opaque whatever the script put in the top byte.
// draw_clear_alpha passes the colour unforced, with its alpha apart.
GRAPHICS_BUILTIN(f_draw_clear) { GR_Draw_Clear(uint32_t(KXGetInt32(args, 0)) | 0xFF000000u); }

GRAPHICS_BUILTIN(f_draw_clear_alpha)
{
    const uint32_t colour = uint32_t(KXGetInt32(args, 0));
    GR_Draw_ClearAlpha(colour, KXGetFloat(args, 1));
}

// Takes room coordinates from the first two arguments, maps them through the current view to
// window pixels and reads there. View 0 is used when the service has no view_current callback.
uint32_t read_pixel(RValue* args)
{
    const float x = KXGetFloat(args, 0), y = KXGetFloat(args, 1);
    int px = 0, py = 0;
    // The view being drawn (the room draw leaves view_current at 0 outside its view loop).
    const RunnerVariableServices& services = RunnerVariable_Services();
    const int view = services.view_current ? services.view_current() : 0;
    GR_View_RoomToWindow(view, x, y, &px, &py);
    return GR_Draw_GetPixel(px, py);
}

// Keeps the top byte as well. The value goes from unsigned to double, so 0xFFFFFFFF arrives as
// 4294967295 and not as -1.
GRAPHICS_BUILTIN(f_draw_getpixel_ext) { SetReal(result, double(read_pixel(args))); }
GRAPHICS_BUILTIN(f_draw_getpixel) { SetReal(result, double(read_pixel(args) & 0xFFFFFFu)); }

// Clips the rectangle to the window, reads it back, fixes the channel order and alpha, and writes
// a PNG. A missing name, an empty clip or a failed read ends it quietly with no file.
void save_screen(const char* name, int x, int y, int w, int h)
{
    const GraphicsDevice& gd = GR_Graphics();
    // The client size sets the limits when it is positive, otherwise the back buffer does. Width
    // and height are decided separately.
    const int bound_w = gd.client_width > 0 ? gd.client_width : gd.backbuffer_width;
    const int bound_h = gd.client_height > 0 ? gd.client_height : gd.backbuffer_height;
    // A far-off corner must not wrap round into the screen.
    PixelRect part;
    if (!name || !PixelRect_Clip(x, y, w, h, bound_w, bound_h, &part)) return;
    x = part.x, y = part.y, w = part.width, h = part.height;
    // The width and height go in by pointer and may come back changed, so the steps below must use
    // the values as they are after this call.
    uint32_t* block = GR_Screen_ReadRect(bound_w, bound_h, x, y, &w, &h);
    if (!block) return;
    // A second view of the same memory, edited in place. The block belongs to this function and is
    // freed once, after the file is written.
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    Graphics_SwapRedBlue(bytes, w, h);
    Graphics_SetOpaqueAlpha(bytes, w, h);
    write_png_file(name, bytes, w, h);
    MM_FREE(block);
}

GRAPHICS_BUILTIN(f_screen_save)
{
    // An oversized request that the clip cuts down to the whole window. 1 << 30 still fits a
    // 32-bit int.
    save_screen(KXGetString(args, 0), 0, 0, 1 << 30, 1 << 30);
}

GRAPHICS_BUILTIN(f_screen_save_part)
{
    const char* name = KXGetString(args, 0);
    const int x = KXGetInt32(args, 1), y = KXGetInt32(args, 2);
    const int w = KXGetInt32(args, 3), h = KXGetInt32(args, 4);
    save_screen(name, x, y, w, h);
}

// British and American spellings share one routine, so a change to a routine reaches both names.
// The third column is the argument count and has to cover the highest index the routine reads.
const GraphicsBuiltin kColourBuiltins[] = {
    {"make_colour_rgb", f_make_colour_rgb, 3, 0},
    {"make_color_rgb", f_make_colour_rgb, 3, 0},
    {"make_colour", f_make_colour_rgb, 3, 0},
    {"make_color", f_make_colour_rgb, 3, 0},
    {"make_colour_hsv", f_make_colour_hsv, 3, 0},
    {"make_color_hsv", f_make_colour_hsv, 3, 0},
    {"colour_get_red", f_colour_get_red, 1, 0},
    {"color_get_red", f_colour_get_red, 1, 0},
    {"colour_get_green", f_colour_get_green, 1, 0},
    {"color_get_green", f_colour_get_green, 1, 0},
    {"colour_get_blue", f_colour_get_blue, 1, 0},
    {"color_get_blue", f_colour_get_blue, 1, 0},
    {"colour_get_hue", f_colour_get_hsv<0>, 1, 0},
    {"color_get_hue", f_colour_get_hsv<0>, 1, 0},
    {"colour_get_saturation", f_colour_get_hsv<1>, 1, 0},
    {"color_get_saturation", f_colour_get_hsv<1>, 1, 0},
    {"colour_get_value", f_colour_get_hsv<2>, 1, 0},
    {"color_get_value", f_colour_get_hsv<2>, 1, 0},
    {"merge_colour", f_merge_colour, 3, 0},
    {"merge_color", f_merge_colour, 3, 0},
    {"draw_set_colour", f_draw_set_colour, 1, 0},
    {"draw_set_color", f_draw_set_colour, 1, 0},
    {"draw_get_colour", f_draw_get_colour, 0, 0},
    {"draw_get_color", f_draw_get_colour, 0, 0},
    {"draw_set_alpha", f_draw_set_alpha, 1, 0},
    {"draw_get_alpha", f_draw_get_alpha, 0, 0},
    {"draw_set_blend_mode", f_draw_set_blend_mode, 1, 0},
    {"draw_set_blend_mode_ext", f_draw_set_blend_mode_ext, 2, 0},
    {"draw_set_colour_write_enable", f_draw_set_colour_write_enable, 4, 0},
    {"draw_set_color_write_enable", f_draw_set_colour_write_enable, 4, 0},
    {"draw_set_alpha_test", f_draw_set_alpha_test, 1, 0},
    {"draw_get_alpha_test", f_draw_get_alpha_test, 0, 0},
    {"draw_set_alpha_test_ref_value", f_draw_set_alpha_test_ref_value, 1, 0},
    {"draw_get_alpha_test_ref_value", f_draw_get_alpha_test_ref_value, 0, 0},
    {"draw_clear", f_draw_clear, 1, 0},
    {"draw_clear_alpha", f_draw_clear_alpha, 2, 0},
    {"draw_getpixel_ext", f_draw_getpixel_ext, 2, 0},
    {"draw_getpixel", f_draw_getpixel, 2, 0},
    {"screen_save", f_screen_save, 1, 0},
    {"screen_save_part", f_screen_save_part, 5, 0},
};

}  // namespace

// Has an empty body, so a row using it accepts the call and leaves the result untouched.
GRAPHICS_BUILTIN(Graphics_Placeholder) {}

// For example (255, 128, 0) gives 128 * 256 + 255 = 33023, and (256, 0, 0) gives 256, which reads
// back as red 0 and green 1.
int32_t Graphics_MakeColourRGB(int32_t red, int32_t green, int32_t blue)
{
    // Wrapping 32-bit arithmetic: out-of-range channels spill over, as scripts expect.
    return int32_t((((uint32_t(blue) << 8) + uint32_t(green)) << 8) + uint32_t(red));
}

void Graphics_DrawSetBlendMode(int32_t mode) { GR_Draw_SetBlendMode(mode); }

// Expects four bytes a pixel with no padding between rows. Running it twice restores the original
// pixels.
void Graphics_SwapRedBlue(uint8_t* pixels, int width, int rows)
{
    // Widened before multiplying, so a large image cannot overflow int. A zero size leaves the
    // loop with nothing to do.
    const int64_t n = int64_t(width) * rows;
    for (int64_t i = 0; i < n; ++i) {
        uint8_t* p = pixels + i * 4;
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

void Graphics_SetOpaqueAlpha(uint8_t* pixels, int width, int rows)
{
    const int64_t n = int64_t(width) * rows;
    for (int64_t i = 0; i < n; ++i) pixels[i * 4 + 3] = 255;
}

// Adds the rows in table order through Builtin_Register. The particle actions use
// Builtin_RegisterOrReplace instead, since their names may already hold placeholder rows.
void GraphicsFamily_Register(const GraphicsBuiltin* table, int count)
{
    for (int i = 0; i < count; ++i) Builtin_Register(table[i].name, table[i].routine, table[i].argc, table[i].flag);
}

void GraphicsFamily_RegisterColour() { GraphicsFamily_Register(kColourBuiltins, GraphicsTableSize(kColourBuiltins)); }

// Covers the 2D families. The 3D, matrix and light families have registrars of their own that are
// not called from here.
void Graphics_RegisterFunctions()
{
    GraphicsFamily_RegisterColour();
    GraphicsFamily_RegisterSprite();
    GraphicsFamily_RegisterPrimitive();
    GraphicsFamily_RegisterSurface();
    GraphicsFamily_RegisterTexture();
    GraphicsFamily_RegisterPending();
    GraphicsFamily_RegisterSkeleton();
    GraphicsFamily_RegisterDisplay();
    GraphicsFamily_RegisterPointer();
}

// Resets the surface, display and GUI state. The colour built-ins above keep no variables of their
// own between calls, so they have no reset here.
void GraphicsBuiltins_Reset()
{
    GraphicsSurface_Reset();
    GraphicsDisplay_Reset();
    GuiSpace_Reset();
}
