// Display, window, GUI-space and application-surface built-ins. The window
// itself is reached through the window mapping and src/os; requests SDL
// cannot honour (desktop mode changes, some cursors) answer as failures.
#include <vector>

#include "core/values/fetch.h"
#include "core/memory/small_containers.h"
#include "core/values/rvalue_array.h"
#include "core/system/timing.h"
#include "draw/builtins/builtins_family.h"
#include "draw/gui/gui_space.h"
#include "draw/sprites/sprite_vector.h"
#include "gfx/frame/device_setup.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/display.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/window_map.h"
#include "os/system/system_info.h"
#include "os/desktop/window.h"
#include "runner/instances/run_state.h"

namespace {

// Adapts script calls to the engine. The routines read their arguments through the KXGet helpers,
// hand them to the display, window, GUI or vector code, and put a number, string or array in
// result where there is an answer. Little state lives here beyond the timing method; other
// switches go into shared records such as GR_Graphics(), Run_State() and Vector_Settings().
// Changes that need a display reset either run GR_Display_Reset at once or set pending_reset for
// later. Two tables bind script names to the routines, and GraphicsFamily_RegisterDisplay hands
// both to the shared registrar.
struct DisplaySettings {
    int timing_method = 0;
};
DisplaySettings g_display;

GRAPHICS_BUILTIN(f_display_get_width) { SetReal(result, Display_GetWidth()); }
GRAPHICS_BUILTIN(f_display_get_height) { SetReal(result, Display_GetHeight()); }
GRAPHICS_BUILTIN(f_display_get_colordepth) { SetReal(result, Display_GetColourDepth()); }
GRAPHICS_BUILTIN(f_display_get_frequency) { SetReal(result, Display_GetFrequency()); }
// A constant: the system is not asked, so scripts get 0 whichever way the screen is turned.
GRAPHICS_BUILTIN(f_display_get_orientation) { SetReal(result, 0); }

GRAPHICS_BUILTIN(f_display_set_size)
{
    const int w = KXGetInt32(args, 0), h = KXGetInt32(args, 1);
    const bool ok = Display_SetSize(w, h);
    // The reset runs whether or not the change was accepted. The outcome was saved in ok
    // beforehand, so the answer speaks of the mode change and not of the reset. The colour depth,
    // frequency and set_all routines keep the same order.
    GR_Display_Reset();
    SetReal(result, ok ? 1 : 0);
}

GRAPHICS_BUILTIN(f_display_set_colordepth)
{
    const bool ok = Display_SetColourDepth(KXGetInt32(args, 0));
    GR_Display_Reset();
    SetReal(result, ok ? 1 : 0);
}

GRAPHICS_BUILTIN(f_display_set_frequency)
{
    const bool ok = Display_SetFrequency(KXGetInt32(args, 0));
    GR_Display_Reset();
    SetReal(result, ok ? 1 : 0);
}

GRAPHICS_BUILTIN(f_display_set_all)
{
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = KXGetInt32(args, i);
    const bool ok = Display_SetAll(v[0], v[1], v[2], v[3]);
    GR_Display_Reset();
    SetReal(result, ok ? 1 : 0);
}

// Takes the same four values in the same order as display_set_all, but only asks: there is no
// display reset here, so a script can try a mode before requesting it.
GRAPHICS_BUILTIN(f_display_test_all)
{
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = KXGetInt32(args, i);
    SetReal(result, Display_TestAll(v[0], v[1], v[2], v[3]) ? 1 : 0);
}

GRAPHICS_BUILTIN(f_display_reset)
{
    // Only the low byte counts, and of that only 2, 4, 8 and 16 are accepted; the rest mean no
    // antialiasing. So 3 gives 0, 258 gives 258 & 0xFF = 2, and -1 becomes 255 and then 0.
    const int aa = KXGetInt32(args, 0) & 0xFF;
    const bool vsync = KXGetBool(args, 1);
    Display_SetAntialias(aa == 2 || aa == 4 || aa == 8 || aa == 16 ? aa : 0);
    Display_SetVSync(vsync);
    // Both settings are stored first and the reset is only marked here, unlike the display_set_
    // routines, which reset before they return.
    GR_Graphics().pending_reset = 1;
}

GRAPHICS_BUILTIN(f_display_mouse_get_x) { SetReal(result, Display_MouseGetX()); }
GRAPHICS_BUILTIN(f_display_mouse_get_y) { SetReal(result, Display_MouseGetY()); }

GRAPHICS_BUILTIN(f_display_mouse_set)
{
    // x is read into a local because C++ does not fix the order in which call arguments are
    // evaluated. This way argument 0 is converted before argument 1, which decides which one is
    // met first if both are bad. The two-value window setters and display_set_gui_size do the
    // same.
    const int x = KXGetInt32(args, 0);
    Display_MouseSet(x, KXGetInt32(args, 1));
}

GRAPHICS_BUILTIN(f_display_get_vb_method) { SetReal(result, GR_Batch_GetMethod()); }

GRAPHICS_BUILTIN(f_display_set_vb_method)
{
    GR_Batch_SetMethod(KXGetInt32(args, 0));
    SetReal(result, 0);
}

GRAPHICS_BUILTIN(f_display_get_alternate_sync) { SetReal(result, GR_Graphics().alternate_sync ? 1 : 0); }

GRAPHICS_BUILTIN(f_display_set_alternate_sync)
{
    GR_Graphics().alternate_sync = KXGetBool(args, 0);
    // The new sync choice is only a stored flag, so it is paired with a reset mark, as in
    // display_reset.
    GR_Graphics().pending_reset = 1;
    SetReal(result, 0);
}

// Shared constant answers. Several names in the table below point here, such as window_get_visible
// (1) and window_get_showborder (0); display_set_ui_visibility also uses f_zero, which ignores its
// argument.
GRAPHICS_BUILTIN(f_zero) { SetReal(result, 0); }
GRAPHICS_BUILTIN(f_one) { SetReal(result, 1); }

GRAPHICS_BUILTIN(f_display_set_timing_method)
{
    const int m = KXGetInt32(args, 0);
    // Other numbers are ignored rather than clamped: after 1, a call with 2 leaves the method at
    // 1. The getter can therefore only answer 0 or 1.
    if (m == 0 || m == 1) g_display.timing_method = m;
}

GRAPHICS_BUILTIN(f_display_get_timing_method) { SetReal(result, g_display.timing_method); }
GRAPHICS_BUILTIN(f_display_set_sleep_margin) { Timing_SetSleepMargin(KXGetInt32(args, 0)); }
// The margin is answered as an unsigned 32-bit number, so a stored -1 would read back as
// 4294967295.
GRAPHICS_BUILTIN(f_display_get_sleep_margin) { SetReal(result, double(uint32_t(Timing_GetSleepMargin()))); }
// The frame loop reads the run state's flag before the draw pass.
GRAPHICS_BUILTIN(f_draw_enable_drawevent) { Run_State().drawing_enabled = KXGetBool(args, 0); }
// The switch and the level are separate fields, so turning antialiasing off keeps the level for
// when it is turned on again.
GRAPHICS_BUILTIN(f_draw_enable_swf_aa) { Vector_Settings().antialias = KXGetBool(args, 0); }

GRAPHICS_BUILTIN(f_draw_set_swf_aa_level)
{
    float level = KXGetFloat(args, 0);
    // Written as a negated test so that NaN, which fails every ordered comparison, also lands on
    // 0. With the next line the stored level stays within 0 to 1: -0.5 gives 0, 1.5 gives 1 and
    // 0.25 is kept.
    if (!(level >= 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    Vector_Settings().level = level;
}

GRAPHICS_BUILTIN(f_draw_get_swf_aa_level) { SetReal(result, Vector_Settings().level); }

GRAPHICS_BUILTIN(f_window_set_fullscreen) { GR_Window_SetFullscreen(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_window_get_fullscreen) { SetReal(result, GR_Window_GetFullscreen() ? 1 : 0); }

GRAPHICS_BUILTIN(f_window_set_size)
{
    const int w = KXGetInt32(args, 0);
    GR_Window_SetSize(w, KXGetInt32(args, 1));
}

GRAPHICS_BUILTIN(f_window_set_position)
{
    const int x = KXGetInt32(args, 0);
    GR_Window_SetPosition(x, KXGetInt32(args, 1));
}

GRAPHICS_BUILTIN(f_window_set_rectangle)
{
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = KXGetInt32(args, i);
    GR_Window_SetRectangle(v[0], v[1], v[2], v[3]);
}

GRAPHICS_BUILTIN(f_window_center)
{
    // With no window there is nothing to centre and the call does nothing.
    if (OSWindow* w = GR_Graphics().window) OS_WindowCentre(w);
}

GRAPHICS_BUILTIN(f_window_get_x) { SetReal(result, GR_Window_GetX()); }
GRAPHICS_BUILTIN(f_window_get_y) { SetReal(result, GR_Window_GetY()); }
GRAPHICS_BUILTIN(f_window_get_width) { SetReal(result, GR_Window_GetWidth()); }
GRAPHICS_BUILTIN(f_window_get_height) { SetReal(result, GR_Window_GetHeight()); }
GRAPHICS_BUILTIN(f_window_set_caption) { GR_Window_SetCaption(KXGetString(args, 0)); }

GRAPHICS_BUILTIN(f_window_get_caption)
{
    const char* c = GR_Window_GetCaption();
    // The fallback keeps a null pointer away from RValue_CreateString, so the script gets a string
    // even when there is no caption.
    RValue_CreateString(result, c ? c : "");
}

GRAPHICS_BUILTIN(f_window_set_cursor) { GR_Window_SetCursor(KXGetInt32(args, 0)); }
GRAPHICS_BUILTIN(f_window_get_cursor) { SetReal(result, GR_Window_GetCursor()); }
// Scripts pass colours without alpha, so the top byte is forced to opaque: 255 is handed on as
// 0xFF0000FF. The getter below masks that byte off again and answers 255.
GRAPHICS_BUILTIN(f_window_set_colour) { GR_Window_SetColour(uint32_t(KXGetInt32(args, 0)) | 0xFF000000u); }
GRAPHICS_BUILTIN(f_window_get_colour) { SetReal(result, GR_Window_GetColour() & 0xFFFFFFu); }
GRAPHICS_BUILTIN(f_window_set_min_width) { GR_Window_SetMinWidth(KXGetInt32(args, 0)); }
GRAPHICS_BUILTIN(f_window_set_max_width) { GR_Window_SetMaxWidth(KXGetInt32(args, 0)); }
GRAPHICS_BUILTIN(f_window_set_min_height) { GR_Window_SetMinHeight(KXGetInt32(args, 0)); }
GRAPHICS_BUILTIN(f_window_set_max_height) { GR_Window_SetMaxHeight(KXGetInt32(args, 0)); }
GRAPHICS_BUILTIN(f_window_mouse_get_x) { SetReal(result, GR_Window_MouseGetX()); }
GRAPHICS_BUILTIN(f_window_mouse_get_y) { SetReal(result, GR_Window_MouseGetY()); }

GRAPHICS_BUILTIN(f_window_mouse_set)
{
    const int x = KXGetInt32(args, 0);
    GR_Window_MouseSet(x, KXGetInt32(args, 1));
}

GRAPHICS_BUILTIN(f_window_view_mouse_get_x) { SetReal(result, GR_Window_ViewMouseGetX(KXGetInt32(args, 0))); }
GRAPHICS_BUILTIN(f_window_view_mouse_get_y) { SetReal(result, GR_Window_ViewMouseGetY(KXGetInt32(args, 0))); }
// This pair takes no argument and passes a fixed 0, while the view pair above passes the script's
// own view number on without checking it here.
GRAPHICS_BUILTIN(f_window_views_mouse_get_x) { SetReal(result, GR_Window_ViewsMouseGetX(0)); }
GRAPHICS_BUILTIN(f_window_views_mouse_get_y) { SetReal(result, GR_Window_ViewsMouseGetY(0)); }

// Splits a rectangle, given as left, top, right and bottom, over the displays. Each readable
// display adds eight numbers: the part of the rectangle on it, then the display's own edges. For
// 100,100,2020,900 with displays 0,0,1920,1080 and 1920,0,3840,1080, the parts are
// 100,100,1920,900 and 1920,100,2020,900.
GRAPHICS_BUILTIN(f_window_get_visible_rects)
{
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = KXGetReal(args, i);
    std::vector<double> values;
    const int count = OS_DisplayCount();
    for (int m = 0; m < count; ++m) {
        OSDisplayInfo info;
        // A display that cannot be read adds nothing, so a group's place in the array counts
        // readable displays and need not equal m.
        if (!OS_DisplayGetInfo(m, &info)) continue;
        // The sums are done in double, so a position plus a size cannot overflow an int.
        const double ml = info.x, mt = info.y, mr = double(info.x) + info.width, mb = double(info.y) + info.height;
        // The comparisons are strict, so edges that only touch do not overlap: a rectangle ending
        // at 1920 has no part on a display that starts at 1920.
        const bool overlap = r[0] < mr && r[2] > ml && r[1] < mb && r[3] > mt;
        // Without overlap the part is four zeros rather than being left out, which keeps the
        // stride of eight that scripts step by.
        const double part[4] = {overlap ? (r[0] > ml ? r[0] : ml) : 0.0, overlap ? (r[1] > mt ? r[1] : mt) : 0.0,
                                overlap ? (r[2] < mr ? r[2] : mr) : 0.0, overlap ? (r[3] < mb ? r[3] : mb) : 0.0};
        values.insert(values.end(), part, part + 4);
        values.insert(values.end(), {ml, mt, mr, mb});
    }
    // The length depends on the displays found, so the array starts empty and grows by one element
    // per write. With no readable display it stays empty.
    Array_CreateResult(result, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        if (RValue* e = RValue_ArrayElementForWrite(result, int32_t(i))) *e = RValue_MakeReal(values[i]);
    }
}

GRAPHICS_BUILTIN(f_display_get_dpi_x) { SetReal(result, OS_ScreenDpiX()); }
GRAPHICS_BUILTIN(f_display_get_dpi_y) { SetReal(result, OS_ScreenDpiY()); }

GRAPHICS_BUILTIN(f_display_set_gui_size)
{
    const int w = KXGetInt32(args, 0);
    Gui_SetSize(w, KXGetInt32(args, 1));
    SetReal(result, 0);
}

GRAPHICS_BUILTIN(f_display_set_gui_maximise)
{
    float v[4] = {};
    // The call may have any number of arguments, but only the first four are used and missing ones
    // stay 0. The count n goes along too, so Gui_SetMaximise can tell a value left out from a 0
    // that was passed.
    const int n = argc < 4 ? argc : 4;
    for (int i = 0; i < n; ++i) v[i] = float(KXGetReal(args, i));
    Gui_SetMaximise(n, v);
}

GRAPHICS_BUILTIN(f_display_get_gui_width) { SetReal(result, Gui_GetWidth()); }
GRAPHICS_BUILTIN(f_display_get_gui_height) { SetReal(result, Gui_GetHeight()); }
// NaN compares false, so it turns the switch off.
GRAPHICS_BUILTIN(f_application_surface_enable) { AppSurface_Enable(KXGetReal(args, 0) > 0.5); }

// The same threshold as above: 0.5 itself is off, 1 is on.
GRAPHICS_BUILTIN(f_application_surface_draw_enable) { AppSurface_SetAutoDraw(KXGetReal(args, 0) > 0.5); }

GRAPHICS_BUILTIN(f_application_surface_is_enabled) { SetReal(result, AppSurface_Settings().enabled ? 1 : 0); }

GRAPHICS_BUILTIN(f_application_get_position)
{
    // Starting at zero means the script reads zeros, not stray memory, should the call leave a
    // value unset.
    int l = 0, t = 0, r = 0, b = 0;
    GR_AppSurface_GetPosition(&l, &t, &r, &b);
    Array_CreateResult(result, 4, double(l), double(t), double(r), double(b));
}

// Each row gives the script name, routine, argument count and flag. The routines here index args
// without looking at argc, display_set_gui_maximise aside, so a row's count must cover the highest
// index its routine reads: display_set_all reads 0 to 3 and is listed with 4. Both spellings of
// colour share one routine, and names bound to Graphics_Placeholder have no behaviour in this
// table's own routines.
const GraphicsBuiltin kDisplayBuiltins[] = {
    {"display_get_width", f_display_get_width, 0, 0},
    {"display_get_height", f_display_get_height, 0, 0},
    {"display_get_colordepth", f_display_get_colordepth, 0, 0},
    {"display_get_frequency", f_display_get_frequency, 0, 0},
    {"display_get_orientation", f_display_get_orientation, 0, 0},
    {"display_set_size", f_display_set_size, 2, 0},
    {"display_set_colordepth", f_display_set_colordepth, 1, 0},
    {"display_set_frequency", f_display_set_frequency, 1, 0},
    {"display_set_all", f_display_set_all, 4, 0},
    {"display_test_all", f_display_test_all, 4, 0},
    {"display_reset", f_display_reset, 2, 0},
    {"display_mouse_get_x", f_display_mouse_get_x, 0, 0},
    {"display_mouse_get_y", f_display_mouse_get_y, 0, 0},
    {"display_mouse_set", f_display_mouse_set, 2, 0},
    {"display_get_windows_vertex_buffer_method", f_display_get_vb_method, 0, 0},
    {"display_set_windows_vertex_buffer_method", f_display_set_vb_method, 1, 0},
    {"display_get_windows_alternate_sync", f_display_get_alternate_sync, 0, 0},
    {"display_set_windows_alternate_sync", f_display_set_alternate_sync, 1, 0},
    {"display_set_ui_visibility", f_zero, 1, 0},
    {"display_set_timing_method", f_display_set_timing_method, 1, 0},
    {"display_get_timing_method", f_display_get_timing_method, 0, 0},
    {"display_set_sleep_margin", f_display_set_sleep_margin, 1, 0},
    {"display_get_sleep_margin", f_display_get_sleep_margin, 0, 0},
    {"draw_enable_drawevent", f_draw_enable_drawevent, 1, 0},
    {"draw_enable_swf_aa", f_draw_enable_swf_aa, 1, 0},
    {"draw_set_swf_aa_level", f_draw_set_swf_aa_level, 1, 0},
    {"draw_get_swf_aa_level", f_draw_get_swf_aa_level, 0, 0},
    {"window_set_fullscreen", f_window_set_fullscreen, 1, 0},
    {"window_get_fullscreen", f_window_get_fullscreen, 0, 0},
    {"window_set_size", f_window_set_size, 2, 0},
    {"window_set_position", f_window_set_position, 2, 0},
    {"window_set_rectangle", f_window_set_rectangle, 4, 0},
    {"window_center", f_window_center, 0, 0},
    {"window_default", Graphics_Placeholder, 0, 0},
    {"window_get_x", f_window_get_x, 0, 0},
    {"window_get_y", f_window_get_y, 0, 0},
    {"window_get_width", f_window_get_width, 0, 0},
    {"window_get_height", f_window_get_height, 0, 0},
    {"window_set_caption", f_window_set_caption, 1, 0},
    {"window_get_caption", f_window_get_caption, 0, 0},
    {"window_set_cursor", f_window_set_cursor, 1, 0},
    {"window_get_cursor", f_window_get_cursor, 0, 0},
    {"window_set_colour", f_window_set_colour, 1, 0},
    {"window_set_color", f_window_set_colour, 1, 0},
    {"window_get_colour", f_window_get_colour, 0, 0},
    {"window_get_color", f_window_get_colour, 0, 0},
    {"window_set_min_width", f_window_set_min_width, 1, 0},
    {"window_set_max_width", f_window_set_max_width, 1, 0},
    {"window_set_min_height", f_window_set_min_height, 1, 0},
    {"window_set_max_height", f_window_set_max_height, 1, 0},
    {"window_set_visible", Graphics_Placeholder, 1, 0},
    {"window_set_showborder", Graphics_Placeholder, 1, 0},
    {"window_set_showicons", Graphics_Placeholder, 1, 0},
    {"window_set_stayontop", Graphics_Placeholder, 1, 0},
    {"window_set_sizeable", Graphics_Placeholder, 1, 0},
    {"window_get_visible", f_one, 0, 0},
    {"window_get_showborder", f_zero, 0, 0},
    {"window_get_showicons", f_zero, 0, 0},
    {"window_get_stayontop", f_zero, 0, 0},
    {"window_get_sizeable", f_zero, 0, 0},
    {"window_mouse_get_x", f_window_mouse_get_x, 0, 0},
    {"window_mouse_get_y", f_window_mouse_get_y, 0, 0},
    {"window_mouse_set", f_window_mouse_set, 2, 0},
    {"window_view_mouse_get_x", f_window_view_mouse_get_x, 1, 0},
    {"window_view_mouse_get_y", f_window_view_mouse_get_y, 1, 0},
    {"window_view_mouse_set", Graphics_Placeholder, 3, 0},
    {"window_views_mouse_get_x", f_window_views_mouse_get_x, 0, 0},
    {"window_views_mouse_get_y", f_window_views_mouse_get_y, 0, 0},
    {"window_views_mouse_set", Graphics_Placeholder, 2, 0},
    {"window_get_visible_rects", f_window_get_visible_rects, 4, 0},
};

// The GUI-space and application-surface names of the display family.
const GraphicsBuiltin kGuiBuiltins[] = {
    {"display_get_dpi_x", f_display_get_dpi_x, 0, 0},
    {"display_get_dpi_y", f_display_get_dpi_y, 0, 0},
    {"display_set_gui_size", f_display_set_gui_size, 2, 0},
    {"display_set_gui_maximise", f_display_set_gui_maximise, BuiltinArgs(0), 0},
    {"display_get_gui_width", f_display_get_gui_width, 0, 0},
    {"display_get_gui_height", f_display_get_gui_height, 0, 0},
    {"application_surface_enable", f_application_surface_enable, 1, 1},
    {"application_surface_draw_enable", f_application_surface_draw_enable, 1, 1},
    {"application_surface_is_enabled", f_application_surface_is_enabled, 0, 1},
    {"application_get_position", f_application_get_position, 0, 0},
};

}  // namespace

void GraphicsFamily_RegisterDisplay()
{
    // GraphicsTableSize takes the row count from the array type, so rows can be added without
    // updating a number, and passing a plain pointer would not compile.
    GraphicsFamily_Register(kDisplayBuiltins, GraphicsTableSize(kDisplayBuiltins));
    GraphicsFamily_Register(kGuiBuiltins, GraphicsTableSize(kGuiBuiltins));
}

void GraphicsDisplay_Reset()
{
    // Both records are replaced by freshly built ones, so a field added later is reset too. Flags
    // kept elsewhere, such as pending_reset and drawing_enabled, are not touched.
    g_display = DisplaySettings{};
    Vector_Settings() = VectorSettings{};
}
