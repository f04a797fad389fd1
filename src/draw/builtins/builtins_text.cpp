// Text state, measures and the draw_text family: argument conversion only.
#include "draw/builtins/builtins_text.h"

#include <cstring>

#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "core/values/value_text.h"
#include "draw/builtins/builtins_family.h"
#include "draw/text/text.h"
#include "script/builtins/builtin_registry.h"

namespace {

// The drawing forms take any value; the text lives for the draw.
struct ValueText {
    // Owned by this object and possibly null, which is why the destructor tests it.
    char* text;
    explicit ValueText(const RValue* value) : text(Text_ValueToString(value, 1024, nullptr)) {}
    ~ValueText()
    {
        if (text) MM_FREE(text);
    }
    // A copy would hold the same pointer and free the text twice, so copying is ruled out.
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;
};

using namespace builtin_args;

GRAPHICS_BUILTIN(f_draw_set_font) { Text_SetFont(I(args, 0)); }
GRAPHICS_BUILTIN(f_draw_set_halign) { Text_SetHAlign(I(args, 0)); }
GRAPHICS_BUILTIN(f_draw_set_valign) { Text_SetVAlign(I(args, 0)); }

// The plain measures pass -1 where the ext forms pass the script's own values.
GRAPHICS_BUILTIN(f_string_width) { SetReal(result, Text_Width(KXGetString(args, 0), -1)); }
GRAPHICS_BUILTIN(f_string_height) { SetReal(result, Text_Height(KXGetString(args, 0), -1, -1)); }
GRAPHICS_BUILTIN(f_string_width_ext)
{
    const char* text = KXGetString(args, 0);
    // The second argument is read and its value dropped; only the first and third reach
    // Text_Width. Scripts still pass all three, in the same order as for string_height_ext.
    I(args, 1);
    SetReal(result, Text_Width(text, I(args, 2)));
}
GRAPHICS_BUILTIN(f_string_height_ext)
{
    const char* text = KXGetString(args, 0);
    SetReal(result, Text_Height(text, I(args, 1), I(args, 2)));
}

GRAPHICS_BUILTIN(f_draw_text)
{
    // The value comes after the two coordinates but is converted first. The object lives to the
    // end of the routine, so the text outlasts the draw call and is freed on return.
    ValueText t(&args[2]);
    Text_Draw(F(args, 0), F(args, 1), t.text, -1, -1);
}
GRAPHICS_BUILTIN(f_draw_text_ext)
{
    ValueText t(&args[2]);
    Text_Draw(F(args, 0), F(args, 1), t.text, I(args, 3), I(args, 4));
}
GRAPHICS_BUILTIN(f_draw_text_transformed)
{
    ValueText t(&args[2]);
    // With no layout arguments, the transform values start right after the text, at index 3, and
    // -1 fills both layout places.
    Text_DrawTransformed(F(args, 0), F(args, 1), t.text, -1, -1, F(args, 3), F(args, 4), F(args, 5));
}
GRAPHICS_BUILTIN(f_draw_text_ext_transformed)
{
    ValueText t(&args[2]);
    // The two ext arguments take indexes 3 and 4 and push the transform values to 5, 6 and 7.
    Text_DrawTransformed(F(args, 0), F(args, 1), t.text, I(args, 3), I(args, 4), F(args, 5), F(args, 6), F(args, 7));
}
GRAPHICS_BUILTIN(f_draw_text_colour)
{
    ValueText t(&args[2]);
    // Four colours at 3 to 6, then alpha at 7, give the 8 arguments in the table.
    Text_DrawColour(F(args, 0), F(args, 1), t.text, -1, -1, C(args, 3), C(args, 4), C(args, 5), C(args, 6), F(args, 7));
}
GRAPHICS_BUILTIN(f_draw_text_transformed_colour)
{
    ValueText t(&args[2]);
    // Transform values at 3 to 5 come before the colours at 6 to 9 and alpha at 10.
    Text_DrawTransformedColour(F(args, 0), F(args, 1), t.text, -1, -1, F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                               C(args, 7), C(args, 8), C(args, 9), F(args, 10));
}
GRAPHICS_BUILTIN(f_draw_text_ext_colour)
{
    ValueText t(&args[2]);
    // The colours move up by two from draw_text_colour, to 5 to 8, with alpha at 9.
    Text_DrawColour(F(args, 0), F(args, 1), t.text, I(args, 3), I(args, 4), C(args, 5), C(args, 6), C(args, 7),
                    C(args, 8), F(args, 9));
}
GRAPHICS_BUILTIN(f_draw_text_ext_transformed_colour)
{
    ValueText t(&args[2]);
    // The longest form: layout at 3 and 4, transform at 5 to 7, colours at 8 to 11 and alpha at
    // 12, so 13 arguments.
    Text_DrawTransformedColour(F(args, 0), F(args, 1), t.text, I(args, 3), I(args, 4), F(args, 5), F(args, 6),
                               F(args, 7), C(args, 8), C(args, 9), C(args, 10), C(args, 11), F(args, 12));
}

// Both spellings of colour point at the same routine, so a change to one row of a pair belongs in
// the other as well.
const GraphicsBuiltin kTextBuiltins[] = {
    {"draw_set_font", f_draw_set_font, 1, 0},
    {"draw_set_halign", f_draw_set_halign, 1, 0},
    {"draw_set_valign", f_draw_set_valign, 1, 0},
    {"string_width", f_string_width, 1, 0},
    {"string_height", f_string_height, 1, 0},
    {"string_width_ext", f_string_width_ext, 3, 0},
    {"string_height_ext", f_string_height_ext, 3, 0},
    {"draw_text", f_draw_text, 3, 0},
    {"draw_text_ext", f_draw_text_ext, 5, 0},
    {"draw_text_transformed", f_draw_text_transformed, 6, 0},
    {"draw_text_ext_transformed", f_draw_text_ext_transformed, 8, 0},
    {"draw_text_colour", f_draw_text_colour, 8, 0},
    {"draw_text_color", f_draw_text_colour, 8, 0},
    {"draw_text_transformed_colour", f_draw_text_transformed_colour, 11, 0},
    {"draw_text_transformed_color", f_draw_text_transformed_colour, 11, 0},
    {"draw_text_ext_colour", f_draw_text_ext_colour, 10, 0},
    {"draw_text_ext_color", f_draw_text_ext_colour, 10, 0},
    {"draw_text_ext_transformed_colour", f_draw_text_ext_transformed_colour, 13, 0},
    {"draw_text_ext_transformed_color", f_draw_text_ext_transformed_colour, 13, 0},
};

}  // namespace

void Text_InstallBuiltins()
{
    // Only the name and routine are passed on. The argument counts in the table don't reach the
    // registry from here, so changing one alone changes nothing there.
    for (const GraphicsBuiltin& b : kTextBuiltins) Builtin_Replace(b.name, b.routine);
}

// Calls the same setter as the script routine, so both act on one font setting.
void Graphics_DrawSetFont(int32_t font) { Text_SetFont(font); }
void Graphics_DrawSetHAlign(int32_t align) { Text_SetHAlign(align); }
