// Shape and user-primitive built-ins: arguments in, the shape routine called.
#include "core/system/error.h"
#include "core/values/fetch.h"
#include "draw/builtins/builtins_family.h"
#include "draw/builtins/builtins_graphics.h"
#include "gfx/images/colour_mix.h"
#include "gfx/shapes/primitive.h"
#include "runner/builtins/builtins_path.h"

namespace {

// Unpacks script arguments for the shape routines: coordinates and sizes go into a float array
// from argument 0, and colours, flags and other settings follow at fixed positions after them. The
// length of that array decides how many arguments are taken as floats, so changing it shifts every
// index read afterwards. Apart from the healthbar's middle colour and the fixed corner values of
// the plain round rectangles, values pass through as given. The table at the end ties each routine
// to its script names and argument counts.
uint32_t colour_arg(RValue* args, int i) { return uint32_t(KXGetInt32(args, i)); }
// A few outline flags count as set for any real above 0 rather than above 0.5.
bool positive_arg(RValue* args, int i) { return KXGetReal(args, i) > 0.0; }

GRAPHICS_BUILTIN(f_draw_point)
{
    float v[2];
    FloatArgs(args, 0, v);
    GR_Draw_Point(v[0], v[1]);
}

GRAPHICS_BUILTIN(f_draw_point_colour)
{
    float v[2];
    FloatArgs(args, 0, v);
    GR_Draw_PointColour(v[0], v[1], colour_arg(args, 2));
}

GRAPHICS_BUILTIN(f_draw_line)
{
    float v[4];
    FloatArgs(args, 0, v);
    GR_Draw_Line(v[0], v[1], v[2], v[3]);
}

GRAPHICS_BUILTIN(f_draw_line_width)
{
    float v[5];
    FloatArgs(args, 0, v);
    GR_Draw_LineWidth(v[0], v[1], v[2], v[3], v[4]);
}

GRAPHICS_BUILTIN(f_draw_line_colour)
{
    float v[4];
    FloatArgs(args, 0, v);
    // The first colour is read in its own statement because C++ leaves the evaluation order of
    // call arguments open; this keeps the reads in script order.
    const uint32_t c1 = colour_arg(args, 4);
    GR_Draw_LineColour(v[0], v[1], v[2], v[3], c1, colour_arg(args, 5));
}

GRAPHICS_BUILTIN(f_draw_line_width_colour)
{
    float v[5];
    FloatArgs(args, 0, v);
    const uint32_t c1 = colour_arg(args, 5);
    GR_Draw_LineWidthColour(v[0], v[1], v[2], v[3], v[4], c1, colour_arg(args, 6));
}

GRAPHICS_BUILTIN(f_draw_rectangle)
{
    float v[4];
    FloatArgs(args, 0, v);
    GR_Draw_Rectangle(v[0], v[1], v[2], v[3], KXGetBool(args, 4));
}

GRAPHICS_BUILTIN(f_draw_rectangle_colour)
{
    float v[4];
    FloatArgs(args, 0, v);
    uint32_t c[4];
    // Corner colours are arguments 4 to 7, directly after the four coordinates, which puts the
    // outline flag at 8.
    for (int i = 0; i < 4; ++i) c[i] = colour_arg(args, 4 + i);
    GR_Draw_RectangleColour(v[0], v[1], v[2], v[3], c[0], c[1], c[2], c[3], KXGetBool(args, 8));
}

GRAPHICS_BUILTIN(f_draw_roundrect)
{
    float v[4];
    FloatArgs(args, 0, v);
    // The two fixed 10s fill the places that the _ext form takes from arguments 4 and 5. The flag
    // therefore sits at argument 4 here and at 6 there.
    GR_Draw_RoundRect(v[0], v[1], v[2], v[3], 10.0f, 10.0f, KXGetBool(args, 4));
}

GRAPHICS_BUILTIN(f_draw_roundrect_ext)
{
    float v[6];
    FloatArgs(args, 0, v);
    // This form uses the looser flag test: 0.3 counts as set here, but not in draw_roundrect,
    // which goes through KXGetBool.
    GR_Draw_RoundRect(v[0], v[1], v[2], v[3], v[4], v[5], positive_arg(args, 6));
}

GRAPHICS_BUILTIN(f_draw_roundrect_colour)
{
    float v[4];
    FloatArgs(args, 0, v);
    const uint32_t c1 = colour_arg(args, 4), c2 = colour_arg(args, 5);
    GR_Draw_RoundRectColour(v[0], v[1], v[2], v[3], 10.0f, 10.0f, c1, c2, KXGetBool(args, 6));
}

GRAPHICS_BUILTIN(f_draw_roundrect_colour_ext)
{
    float v[6];
    FloatArgs(args, 0, v);
    const uint32_t c1 = colour_arg(args, 6), c2 = colour_arg(args, 7);
    GR_Draw_RoundRectColour(v[0], v[1], v[2], v[3], v[4], v[5], c1, c2, KXGetBool(args, 8));
}

GRAPHICS_BUILTIN(f_draw_triangle)
{
    float v[6];
    FloatArgs(args, 0, v);
    // The plain triangle uses the looser flag test too, while the coloured one reads its flag with
    // KXGetBool. Merging the two would change what a value such as 0.3 draws.
    GR_Draw_Triangle(v[0], v[1], v[2], v[3], v[4], v[5], positive_arg(args, 6));
}

GRAPHICS_BUILTIN(f_draw_triangle_colour)
{
    float v[6];
    FloatArgs(args, 0, v);
    uint32_t c[3];
    // Six coordinates fill arguments 0 to 5, so the vertex colours are 6, 7 and 8 and the flag is
    // 9.
    for (int i = 0; i < 3; ++i) c[i] = colour_arg(args, 6 + i);
    GR_Draw_TriangleColour(v[0], v[1], v[2], v[3], v[4], v[5], c[0], c[1], c[2], KXGetBool(args, 9));
}

GRAPHICS_BUILTIN(f_draw_circle)
{
    float v[3];
    FloatArgs(args, 0, v);
    GR_Draw_Circle(v[0], v[1], v[2], KXGetBool(args, 3));
}

GRAPHICS_BUILTIN(f_draw_circle_colour)
{
    float v[3];
    FloatArgs(args, 0, v);
    const uint32_t c1 = colour_arg(args, 3), c2 = colour_arg(args, 4);
    GR_Draw_CircleColour(v[0], v[1], v[2], c1, c2, KXGetBool(args, 5));
}

GRAPHICS_BUILTIN(f_draw_ellipse)
{
    float v[4];
    FloatArgs(args, 0, v);
    GR_Draw_Ellipse(v[0], v[1], v[2], v[3], KXGetBool(args, 4));
}

GRAPHICS_BUILTIN(f_draw_ellipse_colour)
{
    float v[4];
    FloatArgs(args, 0, v);
    const uint32_t c1 = colour_arg(args, 4), c2 = colour_arg(args, 5);
    GR_Draw_EllipseColour(v[0], v[1], v[2], v[3], c1, c2, KXGetBool(args, 6));
}

GRAPHICS_BUILTIN(f_draw_arrow)
{
    float v[5];
    FloatArgs(args, 0, v);
    GR_Draw_Arrow(v[0], v[1], v[2], v[3], v[4]);
}

GRAPHICS_BUILTIN(f_draw_button)
{
    float v[4];
    FloatArgs(args, 0, v);
    GR_Draw_Button(v[0], v[1], v[2], v[3], KXGetBool(args, 4));
}

GRAPHICS_BUILTIN(f_draw_healthbar)
{
    float v[5];
    FloatArgs(args, 0, v);
    // The first five floats end with the bar's amount, so the colours start at 5, followed by the
    // direction at 8 and the two show flags at 9 and 10.
    const uint32_t back = colour_arg(args, 5), min = colour_arg(args, 6), max = colour_arg(args, 7);
    const int direction = KXGetInt32(args, 8);
    const bool show_back = KXGetBool(args, 9), show_border = KXGetBool(args, 10);
    // The script gives only the end colours, but the shape routine also wants one for the middle;
    // it is the half-way mix of min and max, placed between them.
    GR_Draw_Healthbar(v[0], v[1], v[2], v[3], v[4], back, min, Colour_Merge(min, max, 0.5f), max, direction, show_back,
                      show_border);
}

GRAPHICS_BUILTIN(f_draw_set_circle_precision) { GR_Draw_SetCirclePrecision(KXGetInt32(args, 0)); }
// The -1 stands where the textured form passes its texture, so this primitive starts without one.
GRAPHICS_BUILTIN(f_draw_primitive_begin) { GR_Draw_PrimitiveBegin(KXGetInt32(args, 0), -1); }

GRAPHICS_BUILTIN(f_draw_primitive_begin_texture)
{
    const int type = KXGetInt32(args, 0);
    // The texture may arrive as a pointer or as a number. The 64-bit type holds either without
    // cutting a pointer short.
    GR_Draw_PrimitiveBegin(type, int64_t(KXGetPtrOrInt(args, 1)));
}

GRAPHICS_BUILTIN(f_draw_vertex)
{
    float v[2];
    FloatArgs(args, 0, v);
    // Vertices are sent one call at a time between the begin and end built-ins. The primitive
    // being built is kept by the GR_Draw routines, not here.
    GR_Draw_Vertex(v[0], v[1]);
}

GRAPHICS_BUILTIN(f_draw_vertex_colour)
{
    float v[2];
    FloatArgs(args, 0, v);
    const uint32_t c = colour_arg(args, 2);
    // The colour is read before the alpha so that the arguments are taken in script order.
    GR_Draw_VertexColour(v[0], v[1], c, KXGetFloat(args, 3));
}

GRAPHICS_BUILTIN(f_draw_vertex_texture)
{
    float v[4];
    FloatArgs(args, 0, v);
    // The position comes first, then the two texture coordinates.
    GR_Draw_VertexTexture(v[0], v[1], v[2], v[3]);
}

GRAPHICS_BUILTIN(f_draw_vertex_texture_colour)
{
    float v[4];
    FloatArgs(args, 0, v);
    const uint32_t c = colour_arg(args, 4);
    GR_Draw_VertexTextureColour(v[0], v[1], v[2], v[3], c, KXGetFloat(args, 5));
}

GRAPHICS_BUILTIN(f_draw_primitive_end) { GR_Draw_PrimitiveEnd(); }

// Both spellings of colour point to the same routine. For the routines defined here the count is
// one more than the highest argument read: the healthbar reads 0 to 10, so its row says 11. A
// routine that starts reading another argument needs its count raised in each of its rows.
const GraphicsBuiltin kPrimitiveBuiltins[] = {
    {"draw_point", f_draw_point, 2, 0},
    {"draw_point_colour", f_draw_point_colour, 3, 0},
    {"draw_point_color", f_draw_point_colour, 3, 0},
    {"draw_line", f_draw_line, 4, 0},
    {"draw_line_width", f_draw_line_width, 5, 0},
    {"draw_line_colour", f_draw_line_colour, 6, 0},
    {"draw_line_color", f_draw_line_colour, 6, 0},
    {"draw_line_width_colour", f_draw_line_width_colour, 7, 0},
    {"draw_line_width_color", f_draw_line_width_colour, 7, 0},
    {"draw_rectangle", f_draw_rectangle, 5, 0},
    {"draw_rectangle_colour", f_draw_rectangle_colour, 9, 0},
    {"draw_rectangle_color", f_draw_rectangle_colour, 9, 0},
    {"draw_roundrect", f_draw_roundrect, 5, 0},
    {"draw_roundrect_ext", f_draw_roundrect_ext, 7, 0},
    {"draw_roundrect_colour", f_draw_roundrect_colour, 7, 0},
    {"draw_roundrect_color", f_draw_roundrect_colour, 7, 0},
    {"draw_roundrect_colour_ext", f_draw_roundrect_colour_ext, 9, 0},
    {"draw_roundrect_color_ext", f_draw_roundrect_colour_ext, 9, 0},
    {"draw_triangle", f_draw_triangle, 7, 0},
    {"draw_triangle_colour", f_draw_triangle_colour, 10, 0},
    {"draw_triangle_color", f_draw_triangle_colour, 10, 0},
    {"draw_circle", f_draw_circle, 4, 0},
    {"draw_circle_colour", f_draw_circle_colour, 6, 0},
    {"draw_circle_color", f_draw_circle_colour, 6, 0},
    {"draw_ellipse", f_draw_ellipse, 5, 0},
    {"draw_ellipse_colour", f_draw_ellipse_colour, 7, 0},
    {"draw_ellipse_color", f_draw_ellipse_colour, 7, 0},
    {"draw_arrow", f_draw_arrow, 5, 0},
    {"draw_button", f_draw_button, 5, 0},
    {"draw_healthbar", f_draw_healthbar, 11, 0},
    {"draw_path", F_DrawPath, 4, 0},
    {"draw_set_circle_precision", f_draw_set_circle_precision, 1, 0},
    {"draw_primitive_begin", f_draw_primitive_begin, 1, 0},
    {"draw_primitive_begin_texture", f_draw_primitive_begin_texture, 2, 0},
    {"draw_vertex", f_draw_vertex, 2, 0},
    {"draw_vertex_colour", f_draw_vertex_colour, 4, 0},
    {"draw_vertex_color", f_draw_vertex_colour, 4, 0},
    {"draw_vertex_texture", f_draw_vertex_texture, 4, 0},
    {"draw_vertex_texture_colour", f_draw_vertex_texture_colour, 6, 0},
    {"draw_vertex_texture_color", f_draw_vertex_texture_colour, 6, 0},
    {"draw_primitive_end", f_draw_primitive_end, 0, 0},
};

}  // namespace

void GraphicsFamily_RegisterPrimitive()
{
    // This runs once over the whole table; draw_path is registered with the rest, although its
    // routine comes from the path built-ins.
    GraphicsFamily_Register(kPrimitiveBuiltins, GraphicsTableSize(kPrimitiveBuiltins));
}
