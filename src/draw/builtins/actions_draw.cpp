// The drawing actions: texts, numbers with captions, sprites, backgrounds,
// shapes, the health bar, the draw colour and font. Positions honour the
// actions' relative flag (every corner of a shape is offset).
#include "draw/builtins/actions_draw.h"

#include <string>
#include <vector>

#include "core/values/number_convert.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "core/text/text_utils.h"
#include "core/values/value_text.h"
#include "draw/sprites/background.h"
#include "draw/builtins/builtins_family.h"
#include "draw/sprites/sprite.h"
#include "draw/text/text.h"
#include "gfx/shapes/primitive.h"
#include "runner/builtins/actions.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

using namespace builtin_args;

// The point (args[at], args[at + 1]), offset by the caller with the relative flag.
void Point(CInstance* self, RValue* args, int at, float* x, float* y)
{
    *x = F(args, at);
    *y = F(args, at + 1);
    // With the flag set, arguments (10, 20) for an instance at (100, 50) give (110, 70). Without
    // an instance the arguments are taken as room positions even when the flag is set.
    if (Run_State().argument_relative && self != nullptr) {
        *x += self->x;
        *y += self->y;
    }
}

std::string PlainText(const RValue* value)
{
    // The returned text belongs to this function, which frees it once copied; a null result
    // becomes an empty string.
    char* text = Text_ValueToString(value, 64, nullptr);
    std::string out = text != nullptr ? text : "";
    MM_FREE(text);
    return out;
}

// '#' as line breaks, "\#" as a plain '#'.
std::string HashText(const std::string& text)
{
    // Text_HashToNewline edits its buffer in place, so it gets a writable copy with its own
    // closing zero. The result is read back up to the first zero.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    Text_HashToNewline(buffer.data());
    return buffer.data();
}

// Draws the value's text as it is, without the HashText step that action_draw_text applies.
GRAPHICS_BUILTIN(f_draw_variable)
{
    float x, y;
    Point(self, args, 1, &x, &y);
    Text_Draw(x, y, PlainText(&args[0]).c_str(), -1, -1);
}

GRAPHICS_BUILTIN(f_action_draw_text)
{
    float x, y;
    Point(self, args, 1, &x, &y);
    Text_Draw(x, y, HashText(PlainText(&args[0])).c_str(), -1, -1);
}

GRAPHICS_BUILTIN(f_action_draw_text_transformed)
{
    float x, y;
    Point(self, args, 1, &x, &y);
    // Arguments 3 to 5 are handed on in their order; the relative flag touches only the position.
    Text_DrawTransformed(x, y, HashText(PlainText(&args[0])).c_str(), -1, -1, F(args, 3), F(args, 4), F(args, 5));
}

// action_draw_score and action_draw_life: the caption then the number.
template <bool kLives>
GRAPHICS_BUILTIN(f_draw_number)
{
    float x, y;
    Point(self, args, 0, &x, &y);
    const RunState& run = Run_State();
    // Only the caption goes through HashText; the number is joined on afterwards, so a caption
    // ending in '#' puts the number on a line of its own.
    const std::string text = HashText(PlainText(&args[2])) + std::to_string(kLives ? run.lives : run.score);
    Text_Draw(x, y, text.c_str(), -1, -1);
}

GRAPHICS_BUILTIN(f_draw_life_images)
{
    CSprite* s = Sprite_Get(I(args, 2));
    // A missing sprite draws nothing and reports nothing, unlike action_draw_sprite.
    if (s == nullptr) return;
    float x, y;
    Point(self, args, 0, &x, &y);
    // Copies stand one sprite width apart: three lives with a sprite 16 wide at x = 100 are drawn
    // at 100, 116 and 132. Zero or fewer lives draw none.
    for (int32_t i = 0; i < Run_State().lives; ++i) s->Draw(0, x + float(i * s->width), y, 1, 1, 0, 0xFFFFFF, 1);
}

GRAPHICS_BUILTIN(f_draw_health)
{
    float x1, y1, x2, y2;
    Point(self, args, 0, &x1, &y1);
    // Both corners pass through Point, so the relative flag moves the bar without changing its
    // size.
    Point(self, args, 2, &x2, &y2);
    // The back colour starts at 0 because it is passed on even when show_back is false.
    uint32_t back = 0, minimum, middle, maximum;
    const bool show_back = Action_HealthBackColour(I(args, 4), &back);
    Action_HealthBarColours(I(args, 5), &minimum, &middle, &maximum);
    GR_Draw_Healthbar(x1, y1, x2, y2, float(Run_State().health), back, minimum, middle, maximum, 0, show_back, true);
}

GRAPHICS_BUILTIN(f_action_draw_sprite)
{
    CSprite* s = Sprite_Get(I(args, 0));
    if (s == nullptr) {
        Error_ReportRuntime("Trying to draw a non-existing sprite.", false);
        return;
    }
    float x, y;
    Point(self, args, 1, &x, &y);
    int frame = I(args, 3);
    // A negative frame stands for the instance's own current image, or frame 0 when there is no
    // instance.
    if (frame < 0) frame = self != nullptr ? Number_TruncInt32(self->image_index) : 0;
    s->Draw(frame, x, y, 1, 1, 0, 0xFFFFFF, 1);
}

GRAPHICS_BUILTIN(f_action_draw_background)
{
    CBackground* b = Background_Get(I(args, 0));
    if (b == nullptr) {
        Error_ReportRuntime("Trying to draw a non-existing background.", false);
        return;
    }
    float x, y;
    Point(self, args, 1, &x, &y);
    // One argument switches tiling for both axes together; 0 and negative values mean a single
    // copy.
    const bool tiled = I(args, 3) > 0;
    const RunRoom* room = Run_State().room;
    // The room's size is the area handed to DrawTiled; with no current room it is 0 by 0.
    const float w = room ? float(room->width) : 0.0f, h = room ? float(room->height) : 0.0f;
    b->DrawTiled(x, y, 1, 1, tiled, tiled, 0, 0, w, h, 0xFFFFFF, 1);
}

// The corners (a0, a1) and (a2, a3) of a shape.
void Corners(CInstance* self, RValue* args, float* x1, float* y1, float* x2, float* y2)
{
    // Each corner is offset by itself, so a relative shape keeps its width and height. The shape
    // actions below read their further arguments from index 4 on.
    Point(self, args, 0, x1, y1);
    Point(self, args, 2, x2, y2);
}

GRAPHICS_BUILTIN(f_action_draw_rectangle)
{
    float x1, y1, x2, y2;
    Corners(self, args, &x1, &y1, &x2, &y2);
    // Only values above 0 count as true, so -1 gives false.
    GR_Draw_Rectangle(x1, y1, x2, y2, I(args, 4) > 0);
}

template <bool kHorizontal>
GRAPHICS_BUILTIN(f_draw_gradient)
{
    float x1, y1, x2, y2;
    Corners(self, args, &x1, &y1, &x2, &y2);
    const uint32_t a = (uint32_t)I(args, 4), b = (uint32_t)I(args, 5);
    // The four colours go round the rectangle from (x1, y1): top left, top right, bottom right,
    // bottom left. The order a, b, b, a therefore runs from left to right, and a, a, b, b from top
    // to bottom.
    if (kHorizontal) GR_Draw_RectangleColour(x1, y1, x2, y2, a, b, b, a, false);
    else GR_Draw_RectangleColour(x1, y1, x2, y2, a, a, b, b, false);
}

GRAPHICS_BUILTIN(f_action_draw_ellipse)
{
    float x1, y1, x2, y2;
    Corners(self, args, &x1, &y1, &x2, &y2);
    GR_Draw_Ellipse(x1, y1, x2, y2, KXGetBool(args, 4));
}

GRAPHICS_BUILTIN(f_draw_ellipse_gradient)
{
    float x1, y1, x2, y2;
    Corners(self, args, &x1, &y1, &x2, &y2);
    GR_Draw_EllipseColour(x1, y1, x2, y2, (uint32_t)I(args, 4), (uint32_t)I(args, 5), false);
}

GRAPHICS_BUILTIN(f_action_draw_line)
{
    float x1, y1, x2, y2;
    Corners(self, args, &x1, &y1, &x2, &y2);
    GR_Draw_Line(x1, y1, x2, y2);
}

GRAPHICS_BUILTIN(f_action_draw_arrow)
{
    float x1, y1, x2, y2;
    Corners(self, args, &x1, &y1, &x2, &y2);
    GR_Draw_Arrow(x1, y1, x2, y2, F(args, 4));
}

// Serves both spellings of the action's name in the table below.
GRAPHICS_BUILTIN(f_colour) { GR_Draw_SetColour((uint32_t)I(args, 0)); }

// Sets the font and the horizontal alignment together; the vertical alignment is left alone.
GRAPHICS_BUILTIN(f_font)
{
    Text_SetFont(I(args, 0));
    Text_SetHAlign(I(args, 1));
}

// Each row holds a name, its routine, the argument count and a flag. The routines index args
// without checking a count, so the count must cover the highest index read: f_draw_health reads
// args[5] and is listed with 6. Change both together.
const GraphicsBuiltin kActions[] = {
    {"action_draw_variable", f_draw_variable, 3, 0},
    {"action_draw_score", f_draw_number<false>, 3, 0},
    {"action_draw_life", f_draw_number<true>, 3, 0},
    {"action_draw_life_images", f_draw_life_images, 3, 0},
    {"action_draw_health", f_draw_health, 6, 0},
    {"action_draw_sprite", f_action_draw_sprite, 4, 0},
    {"action_draw_background", f_action_draw_background, 4, 0},
    {"action_draw_text", f_action_draw_text, 3, 0},
    {"action_draw_text_transformed", f_action_draw_text_transformed, 6, 0},
    {"action_draw_rectangle", f_action_draw_rectangle, 5, 0},
    {"action_draw_gradient_hor", f_draw_gradient<true>, 6, 0},
    {"action_draw_gradient_vert", f_draw_gradient<false>, 6, 0},
    {"action_draw_ellipse", f_action_draw_ellipse, 5, 0},
    {"action_draw_ellipse_gradient", f_draw_ellipse_gradient, 6, 0},
    {"action_draw_line", f_action_draw_line, 4, 0},
    {"action_draw_arrow", f_action_draw_arrow, 5, 0},
    {"action_color", f_colour, 1, 0},
    {"action_colour", f_colour, 1, 0},
    {"action_font", f_font, 2, 0},
};

}  // namespace

void DrawActions_Install()
{
    // The rows and their names have static storage, so the name pointers stay valid after this
    // returns.
    for (const GraphicsBuiltin& row : kActions) Builtin_RegisterOrReplace(row.name, row.routine, row.argc, row.flag);
}
