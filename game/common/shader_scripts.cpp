// The shader uniform helper scripts: a colour (red in the low byte) handed to
// a four-component uniform as channels from 0 to 1, the alpha passed as is.
#include "game/common/calls.h"
#include "game/common/common_scripts.h"
#include "game/script_ids.h"
#include "game/tables.h"

namespace {

// Scales the channels from 0-255 to 0-1 without clamping: 255 becomes 1 and 51 becomes 0.2. The
// uniform belongs to the shader currently set, so that shader must be active before either script
// below is called.
void SetUniform(CInstance* self, RValue* uniform, double red, double green, double blue, RValue* alpha)
{
    RValue r = RValue_MakeReal(red / 255.0), g = RValue_MakeReal(green / 255.0), b = RValue_MakeReal(blue / 255.0);
    OwnedValue out;
    Game_CallInto(builtin::shader_set_uniform_f, self, out.get(), {uniform, &r, &g, &b, alpha});
}

}  // namespace

// Takes the uniform, one packed colour and the alpha. The built-ins split the colour: 255 has only
// its low byte set, so it reaches the uniform as 1, 0, 0.
RValue* Common_ShaderSetUniformColor(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::shader_set_uniform_color]);
    Game_ScriptResultStart(result);
    const double colour = Game_ArgReal(argc, args, 1);
    frame.Line(1);
    const double red = Game_CallReal(builtin::color_get_red, self, {colour});
    const double green = Game_CallReal(builtin::color_get_green, self, {colour});
    const double blue = Game_CallReal(builtin::color_get_blue, self, {colour});
    frame.Line(2);
    SetUniform(self, Game_Arg(argc, args, 0), red, green, blue, Game_Arg(argc, args, 2));
    return result;
}

// Takes the channels as three separate numbers on the 0-255 scale, so the alpha is the fifth
// argument here, not the third.
RValue* Common_ShaderSetUniformRgba(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::shader_set_uniform_rgba]);
    Game_ScriptResultStart(result);
    frame.Line(1);
    SetUniform(self, Game_Arg(argc, args, 0), Game_ArgReal(argc, args, 1), Game_ArgReal(argc, args, 2),
               Game_ArgReal(argc, args, 3), Game_Arg(argc, args, 4));
    return result;
}

// Reads no arguments and has no effect beyond preparing its result.
RValue* Common_Script26(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::script26]);
    Game_ScriptResultStart(result);
    return result;
}

// Like the script above, it only prepares its result.
RValue* Common_Script27(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::script27]);
    Game_ScriptResultStart(result);
    return result;
}
