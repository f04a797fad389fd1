// Sprite and background drawing built-ins, and the sprite routines the
// compiled game code calls directly. The text rows are registered with the
// placeholder; the font and text code replaces them with its own routines.
#include <cmath>
#include <cstdio>

#include "draw/sprites/instance_skeleton.h"
#include "core/errors/error.h"
#include "core/values/number_convert.h"
#include "core/values/fetch.h"
#include "draw/sprites/background.h"
#include "draw/builtins/builtins_family.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/sprites/sprite.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/texture_draw.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

namespace {

// Turns the arguments of script calls such as draw_sprite and draw_background_ext into calls on
// sprite and background objects. A routine reads its RValue array by position, finds its target
// through drawn_sprite, sprite_args or background_arg, which report a missing one, and returns
// without drawing if there is none. The plain part, stretched and tiled forms fill in white and
// the current draw alpha where their longer forms read arguments. GraphicsFamily_RegisterSprite
// hands over the name table, while Graphics_DrawSelf, Graphics_DrawSprite and
// Graphics_DrawSpriteExt take ready values and skip the argument reading.
CInstance* g_being_drawn = nullptr;

// Blend colour for forms that take no colour argument; it goes together with draw_alpha() as the
// alpha.
constexpr uint32_t kWhite = 0xFFFFFF;
const char* const kNoSprite = "Trying to draw non-existing sprite.";
const char* const kNoBackground = "Trying to draw non-existing background.";

// Read afresh at each call, so a plain form follows whatever draw alpha is set at that moment.
float draw_alpha() { return GR_Draw_GetAlpha(); }

void room_size(float* w, float* h)
{
    // With no current room both sizes become 0, so the tiled draws pass a 0 by 0 area instead of
    // reading through a null pointer.
    const RunRoom* room = Run_State().room;
    *w = room ? float(room->width) : 0.0f;
    *h = room ? float(room->height) : 0.0f;
}

// The sprite a draw names; a missing one is reported.
CSprite* drawn_sprite(int index)
{
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) Error_ReportRuntime(kNoSprite, false);
    // Null still comes back after the report, so a caller must test the result before it draws.
    return s;
}

// The sub-image rule: a negative sub-image takes the instance's image_index.
CSprite* sprite_args(CInstance* self, RValue* args, int* frame)
{
    // Expects the sprite index in argument 0 and the sub-image in argument 1, the layout shared by
    // the draw_sprite rows that call it.
    const int index = KXGetInt32(args, 0);
    int sub = KXGetInt32(args, 1);
    // floor comes before the conversion, so an image_index of 2.7 gives 2 and one of -0.5 gives
    // -1, not 0. With no instance the sub-image is 0. A sub-image of 0 or more passes through
    // unchanged, with no check here against the frame count.
    if (sub < 0) sub = self ? Number_TruncInt32(std::floor(self->image_index)) : 0;
    *frame = sub;
    // The frame is stored before the lookup, so it is set even when null is returned.
    return drawn_sprite(index);
}

// Part, general and four-corner draws only work on bitmap sprites.
bool bitmap_only(const CSprite* s, const char* what)
{
    // Allows bitmap sprites quietly; another kind is reported under the built-in's name and
    // refused, so the caller has to return on false.
    if (s->kind == kSpriteBitmap) return true;
    char text[96];
    // draw_sprite_part on a vector sprite gives "draw_sprite_part: not supported for vector
    // sprites". A kind that is neither bitmap nor vector is worded as skeleton. The longest text
    // built by the callers here is 62 characters, which fits the buffer; a longer name would be
    // cut off, not overrun it.
    std::snprintf(text, sizeof text, "%s: not supported for %s", what,
                  s->kind == kSpriteVector ? "vector sprites" : "skeleton based sprites");
    Error_ReportRuntime(text, false);
    return false;
}

GRAPHICS_BUILTIN(f_draw_self) { Graphics_DrawSelf(self); }

GRAPHICS_BUILTIN(f_draw_sprite)
{
    // Left unset on purpose of the call below: sprite_args writes it on every path before it
    // returns.
    int frame;
    CSprite* s = sprite_args(self, args, &frame);
    if (!s) return;
    s->DrawSimple(frame, KXGetFloat(args, 2), KXGetFloat(args, 3));
}

GRAPHICS_BUILTIN(f_draw_sprite_ext)
{
    int frame;
    CSprite* s = sprite_args(self, args, &frame);
    if (!s) return;
    float v[5];
    // v takes arguments 2 to 6, which is why the colour follows at 7 and the alpha at 8. Changing
    // the size of v shifts the positions that come after it.
    FloatArgs(args, 2, v);
    const uint32_t colour = uint32_t(KXGetInt32(args, 7));
    s->Draw(frame, v[0], v[1], v[2], v[3], v[4], colour, KXGetFloat(args, 8));
}

GRAPHICS_BUILTIN(f_draw_sprite_pos)
{
    const int index = KXGetInt32(args, 0);
    // The sub-image goes on as given: the image_index rule of sprite_args is not applied here, so
    // -1 reaches DrawPos as -1.
    const int frame = KXGetInt32(args, 1);
    CSprite* s = drawn_sprite(index);
    // The null test has to come first, because bitmap_only reads the sprite's kind.
    if (!s || !bitmap_only(s, "draw_sprite_pos")) return;
    float v[8];
    FloatArgs(args, 2, v);
    // The eight corner values come from arguments 2 to 9, so the alpha is argument 10. There is no
    // colour argument, and the constant passed has all 32 bits set, unlike kWhite.
    s->DrawPos(frame, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 0xFFFFFFFFu, KXGetFloat(args, 10));
}

GRAPHICS_BUILTIN(f_draw_sprite_part)
{
    int frame;
    CSprite* s = sprite_args(self, args, &frame);
    if (!s || !bitmap_only(s, "draw_sprite_part")) return;
    float v[6];
    FloatArgs(args, 2, v);
    // The six values are arguments 2 to 7; the two 1.0f stand where draw_sprite_part_ext passes
    // its scales from arguments 8 and 9.
    s->DrawPart(frame, v[0], v[1], v[2], v[3], v[4], v[5], 1.0f, 1.0f, kWhite, draw_alpha());
}

GRAPHICS_BUILTIN(f_draw_sprite_part_ext)
{
    int frame;
    CSprite* s = sprite_args(self, args, &frame);
    if (!s || !bitmap_only(s, "draw_sprite_part_ext")) return;
    float v[8];
    FloatArgs(args, 2, v);
    // Eight floats from argument 2 end at 9, so the colour is argument 10. It is read as a signed
    // int and cast, which keeps its bit pattern.
    const uint32_t colour = uint32_t(KXGetInt32(args, 10));
    s->DrawPart(frame, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, KXGetFloat(args, 11));
}

GRAPHICS_BUILTIN(f_draw_sprite_general)
{
    int frame;
    CSprite* s = sprite_args(self, args, &frame);
    if (!s || !bitmap_only(s, "draw_sprite_general")) return;
    float v[9];
    FloatArgs(args, 2, v);
    uint32_t c[4];
    // Nine floats fill arguments 2 to 10, so the four colours are 11 to 14 and the alpha is 15,
    // the last of the 16 registered arguments.
    for (int i = 0; i < 4; ++i) c[i] = uint32_t(KXGetInt32(args, 11 + i));
    s->DrawGeneral(frame, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c[0], c[1], c[2], c[3],
                   KXGetFloat(args, 15));
}

GRAPHICS_BUILTIN(f_draw_sprite_stretched)
{
    int frame;
    CSprite* s = sprite_args(self, args, &frame);
    if (!s) return;
    float v[4];
    FloatArgs(args, 2, v);
    // The four floats are arguments 2 to 5; the _ext form adds a colour at 6 and an alpha at 7.
    s->DrawStretched(frame, v[0], v[1], v[2], v[3], kWhite, draw_alpha());
}

GRAPHICS_BUILTIN(f_draw_sprite_stretched_ext)
{
    int frame;
    CSprite* s = sprite_args(self, args, &frame);
    if (!s) return;
    float v[4];
    FloatArgs(args, 2, v);
    const uint32_t colour = uint32_t(KXGetInt32(args, 6));
    s->DrawStretched(frame, v[0], v[1], v[2], v[3], colour, KXGetFloat(args, 7));
}

GRAPHICS_BUILTIN(f_draw_sprite_tiled)
{
    int frame;
    CSprite* s = sprite_args(self, args, &frame);
    if (!s) return;
    const float x = KXGetFloat(args, 2), y = KXGetFloat(args, 3);
    float w, h;
    room_size(&w, &h);
    // Scale is fixed at 1, and the area passed runs from 0, 0 to the room's size, not to that of a
    // view or window.
    s->DrawTiled(frame, x, y, 1.0f, 1.0f, true, true, 0.0f, 0.0f, w, h, kWhite, draw_alpha());
}

GRAPHICS_BUILTIN(f_draw_sprite_tiled_ext)
{
    int frame;
    CSprite* s = sprite_args(self, args, &frame);
    if (!s) return;
    float v[4];
    FloatArgs(args, 2, v);
    const uint32_t colour = uint32_t(KXGetInt32(args, 6));
    // Colour and alpha are read at 6 and 7, right after the four floats at 2 to 5.
    const float alpha = KXGetFloat(args, 7);
    float w, h;
    room_size(&w, &h);
    s->DrawTiled(frame, v[0], v[1], v[2], v[3], true, true, 0.0f, 0.0f, w, h, colour, alpha);
}

// For the shape rows, whose argument 1 is not a sub-image to be replaced by image_index; hence the
// bare lookup instead of sprite_args.
CSprite* shape_sprite(RValue* args) { return drawn_sprite(KXGetInt32(args, 0)); }

GRAPHICS_BUILTIN(f_collision_shape)
{
    const CSprite* s = shape_sprite(args);
    // The result is left as the caller set it when the sprite is missing; no false is written.
    if (s == nullptr) return;
    float v[7];
    FloatArgs(args, 2, v);
    // Argument 1 goes first as an int, followed by the seven floats from arguments 2 to 8.
    const bool hit = s->CollisionShape(KXGetInt32(args, 1), v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    // The answer is stored as 1.0 or 0.0 in the number field and then marked as a bool, so the
    // value and its kind must be kept in step.
    result->val = hit ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

GRAPHICS_BUILTIN(f_draw_shape)
{
    CSprite* s = shape_sprite(args);
    if (s == nullptr) return;
    float v[5];
    FloatArgs(args, 4, v);
    // Arguments 1 to 3 are ints, 4 to 8 the floats in v, 9 and 10 unsigned values and 11 a float.
    // The two unsigned ones use KXGetUint32, not the signed read and cast used for colours
    // elsewhere in these routines.
    s->DrawShape(KXGetInt32(args, 1), KXGetInt32(args, 2), KXGetInt32(args, 3), v[0], v[1], v[2], v[3], v[4],
                 KXGetUint32(args, 9), KXGetUint32(args, 10), KXGetFloat(args, 11));
}

// The text is only scanned: nothing is drawn.
GRAPHICS_BUILTIN(f_draw_shape_string) { shape_sprite(args); }

// What a background built-in draws: a background, or with second-generation
// data the sprite its first argument names, at sub-image 0 through the
// sprite's own draw of the same form.
struct BackgroundArg {
    // At most one of the two pointers is set, so testing sprite first is enough to choose the
    // branch once the whole has tested true.
    CBackground* background = nullptr;
    CSprite* sprite = nullptr;
    explicit operator bool() const { return background != nullptr || sprite != nullptr; }
};

BackgroundArg background_arg(RValue* args)
{
    const int index = KXGetInt32(args, 0);
    BackgroundArg a;
    // The generation setting picks the table, and there is no fallback to the other one: with
    // second-generation data, index 3 means sprite 3 even if a background 3 exists. A sprite that
    // fails Sprite_Exists stays null and is reported as a missing background.
    if (Header_Settings().second_generation) a.sprite = Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
    else a.background = Background_Get(index);
    if (!a) Error_ReportRuntime(kNoBackground, false);
    return a;
}

GRAPHICS_BUILTIN(f_draw_background)
{
    const BackgroundArg a = background_arg(args);
    if (!a) return;
    float v[2];
    // Background rows have no sub-image argument, so their floats start at 1 where the sprite rows
    // start at 2.
    FloatArgs(args, 1, v);
    if (a.sprite) a.sprite->DrawSimple(0, v[0], v[1]);
    else a.background->Draw(v[0], v[1]);
}

GRAPHICS_BUILTIN(f_draw_background_ext)
{
    const BackgroundArg a = background_arg(args);
    if (!a) return;
    float v[5];
    FloatArgs(args, 1, v);
    // Five floats from argument 1 end at 5, which puts the colour at 6 and the alpha at 7.
    const uint32_t colour = uint32_t(KXGetInt32(args, 6));
    const float alpha = KXGetFloat(args, 7);
    if (a.sprite) a.sprite->Draw(0, v[0], v[1], v[2], v[3], v[4], colour, alpha);
    else a.background->DrawExt(v[0], v[1], v[2], v[3], v[4], colour, alpha);
}

// Shared by the plain and _ext rows. It expects a to hold a target, since the else branch uses the
// background pointer untested; v[6] and v[7] are the two scales.
void draw_background_part(const BackgroundArg& a, const float v[8], uint32_t colour, float alpha)
{
    if (a.sprite) a.sprite->DrawPart(0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, alpha);
    else a.background->DrawPart(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, alpha);
}

GRAPHICS_BUILTIN(f_draw_background_part)
{
    const BackgroundArg a = background_arg(args);
    if (!a) return;
    // The row has seven arguments, so only 1 to 6 are read, by a loop, and the scales keep their
    // preset 1. Filling all eight slots from the arguments would read past the end.
    float v[8] = {0, 0, 0, 0, 0, 0, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) v[i] = KXGetFloat(args, 1 + i);
    draw_background_part(a, v, kWhite, draw_alpha());
}

GRAPHICS_BUILTIN(f_draw_background_part_ext)
{
    const BackgroundArg a = background_arg(args);
    if (!a) return;
    float v[8];
    FloatArgs(args, 1, v);
    // Here the scales are given as arguments 7 and 8, moving the colour to 9 and the alpha to 10.
    draw_background_part(a, v, uint32_t(KXGetInt32(args, 9)), KXGetFloat(args, 10));
}

GRAPHICS_BUILTIN(f_draw_background_general)
{
    const BackgroundArg a = background_arg(args);
    if (!a) return;
    float v[9];
    FloatArgs(args, 1, v);
    uint32_t c[4];
    // Each position is one lower than in draw_sprite_general, as there is no sub-image: floats 1
    // to 9, colours 10 to 13, alpha 14.
    for (int i = 0; i < 4; ++i) c[i] = uint32_t(KXGetInt32(args, 10 + i));
    const float alpha = KXGetFloat(args, 14);
    if (a.sprite)
        a.sprite->DrawGeneral(0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c[0], c[1], c[2], c[3], alpha);
    else
        a.background->DrawGeneral(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c[0], c[1], c[2], c[3], alpha);
}

// Both stretched rows end here, and both must have checked that a holds a target before calling.
void draw_background_stretched(const BackgroundArg& a, const float v[4], uint32_t colour, float alpha)
{
    if (a.sprite) a.sprite->DrawStretched(0, v[0], v[1], v[2], v[3], colour, alpha);
    else a.background->DrawStretched(v[0], v[1], v[2], v[3], colour, alpha);
}

GRAPHICS_BUILTIN(f_draw_background_stretched)
{
    const BackgroundArg a = background_arg(args);
    if (!a) return;
    float v[4];
    FloatArgs(args, 1, v);
    draw_background_stretched(a, v, kWhite, draw_alpha());
}

GRAPHICS_BUILTIN(f_draw_background_stretched_ext)
{
    const BackgroundArg a = background_arg(args);
    if (!a) return;
    float v[4];
    FloatArgs(args, 1, v);
    // The four floats end at argument 4, so the colour is 5 and the alpha 6.
    draw_background_stretched(a, v, uint32_t(KXGetInt32(args, 5)), KXGetFloat(args, 6));
}

// Tiled over the room: x, y, x scale, y scale.
void draw_background_tiled(const BackgroundArg& a, const float v[4], uint32_t colour, float alpha)
{
    // The room is measured at each draw, so a change of room or of its size shows in the next
    // call.
    float w, h;
    room_size(&w, &h);
    if (a.sprite) a.sprite->DrawTiled(0, v[0], v[1], v[2], v[3], true, true, 0.0f, 0.0f, w, h, colour, alpha);
    else a.background->DrawTiled(v[0], v[1], v[2], v[3], true, true, 0.0f, 0.0f, w, h, colour, alpha);
}

GRAPHICS_BUILTIN(f_draw_background_tiled)
{
    const BackgroundArg a = background_arg(args);
    if (!a) return;
    // Only x and y are arguments in this form; the scales stay at 1. Reading four floats would run
    // past the three registered arguments.
    float v[4] = {0, 0, 1.0f, 1.0f};
    for (int i = 0; i < 2; ++i) v[i] = KXGetFloat(args, 1 + i);
    draw_background_tiled(a, v, kWhite, draw_alpha());
}

GRAPHICS_BUILTIN(f_draw_background_tiled_ext)
{
    const BackgroundArg a = background_arg(args);
    if (!a) return;
    float v[4];
    FloatArgs(args, 1, v);
    draw_background_tiled(a, v, uint32_t(KXGetInt32(args, 5)), KXGetFloat(args, 6));
}

// A row holds the script name, the routine and the argument count. The routines index args without
// checking argc, so a count must exceed the highest position read: draw_sprite_general reads up to
// 15 and is registered with 16.
const GraphicsBuiltin kSpriteBuiltins[] = {
    {"draw_self", f_draw_self, 0, 0},
    {"draw_sprite", f_draw_sprite, 4, 0},
    {"draw_sprite_ext", f_draw_sprite_ext, 9, 0},
    {"draw_sprite_pos", f_draw_sprite_pos, 11, 0},
    {"draw_sprite_part", f_draw_sprite_part, 8, 0},
    {"draw_sprite_part_ext", f_draw_sprite_part_ext, 12, 0},
    {"draw_sprite_general", f_draw_sprite_general, 16, 0},
    {"draw_sprite_stretched", f_draw_sprite_stretched, 6, 0},
    {"draw_sprite_stretched_ext", f_draw_sprite_stretched_ext, 8, 0},
    {"draw_sprite_tiled", f_draw_sprite_tiled, 4, 0},
    {"draw_sprite_tiled_ext", f_draw_sprite_tiled_ext, 8, 0},
    {"collision_shape", f_collision_shape, 9, 0},
    {"draw_shape", f_draw_shape, 12, 0},
    {"draw_shape_string", f_draw_shape_string, 11, 0},
    {"draw_background", f_draw_background, 3, 0},
    {"draw_background_ext", f_draw_background_ext, 8, 0},
    {"draw_background_part", f_draw_background_part, 7, 0},
    {"draw_background_part_ext", f_draw_background_part_ext, 11, 0},
    {"draw_background_general", f_draw_background_general, 15, 0},
    {"draw_background_stretched", f_draw_background_stretched, 5, 0},
    {"draw_background_stretched_ext", f_draw_background_stretched_ext, 7, 0},
    {"draw_background_tiled", f_draw_background_tiled, 3, 0},
    {"draw_background_tiled_ext", f_draw_background_tiled_ext, 7, 0},
    // Text state, measures and drawing: routines come with the font code.
    {"draw_set_font", Graphics_Placeholder, 1, 0},
    {"draw_set_halign", Graphics_Placeholder, 1, 0},
    {"draw_set_valign", Graphics_Placeholder, 1, 0},
    {"string_width", Graphics_Placeholder, 1, 0},
    {"string_height", Graphics_Placeholder, 1, 0},
    {"string_width_ext", Graphics_Placeholder, 3, 0},
    {"string_height_ext", Graphics_Placeholder, 3, 0},
    {"draw_text", Graphics_Placeholder, 3, 0},
    {"draw_text_ext", Graphics_Placeholder, 5, 0},
    {"draw_text_transformed", Graphics_Placeholder, 6, 0},
    {"draw_text_ext_transformed", Graphics_Placeholder, 8, 0},
    {"draw_text_colour", Graphics_Placeholder, 8, 0},
    {"draw_text_color", Graphics_Placeholder, 8, 0},
    {"draw_text_transformed_colour", Graphics_Placeholder, 11, 0},
    {"draw_text_transformed_color", Graphics_Placeholder, 11, 0},
    {"draw_text_ext_colour", Graphics_Placeholder, 10, 0},
    {"draw_text_ext_color", Graphics_Placeholder, 10, 0},
    {"draw_text_ext_transformed_colour", Graphics_Placeholder, 13, 0},
    {"draw_text_ext_transformed_color", Graphics_Placeholder, 13, 0},
};

}  // namespace

// The size is taken from the array, so a new built-in needs just a row in the table.
void GraphicsFamily_RegisterSprite() { GraphicsFamily_Register(kSpriteBuiltins, GraphicsTableSize(kSpriteBuiltins)); }

void Graphics_DrawSelf(CInstance* instance)
{
    // No instance means a quiet return, whereas an instance whose sprite is missing gets an error
    // report.
    if (!instance) return;
    CSprite* s = drawn_sprite(instance->sprite_index);
    if (!s) return;
    g_being_drawn = instance;
    // A skeleton sprite is drawn from the whole instance. Other kinds, vector ones included, go
    // through Draw with the instance's position, scale, angle, blend and alpha, and with
    // image_index rounded down, so 3.9 draws frame 3.
    if (s->kind == kSpriteSkeleton) InstanceSkeleton_DrawInstance(instance);
    else
        s->Draw(Number_TruncInt32(std::floor(instance->image_index)), instance->x, instance->y,
                instance->image_xscale, instance->image_yscale, instance->image_angle, instance->image_blend,
                instance->image_alpha);
    g_being_drawn = nullptr;
}

// The counterpart of sprite_args for callers with ready values: subimg is both input and output,
// and the sprite is looked up and reported in the same way.
static CSprite* direct_sprite(CInstance* instance, int32_t sprite, int32_t* subimg)
{
    // Only a negative sub-image is replaced, by the instance's image_index cut to a whole number
    // (2.7 gives 2), or by 0 without an instance.
    if (*subimg < 0) *subimg = instance ? Number_TruncInt32(instance->image_index) : 0;
    return drawn_sprite(sprite);
}

void Graphics_DrawSprite(CInstance* instance, int32_t sprite, int32_t subimg, float x, float y)
{
    // subimg is this function's own copy. direct_sprite corrects it inside the condition, so
    // DrawSimple already gets the final value.
    if (CSprite* s = direct_sprite(instance, sprite, &subimg)) s->DrawSimple(subimg, x, y);
}

void Graphics_DrawSpriteExt(CInstance* instance, int32_t sprite, int32_t subimg, float x, float y, float xscale,
                            float yscale, float angle, uint32_t colour, float alpha)
{
    // The colour and alpha come from the caller as they are; neither kWhite nor the current draw
    // alpha plays a part.
    if (CSprite* s = direct_sprite(instance, sprite, &subimg)) s->Draw(subimg, x, y, xscale, yscale, angle, colour, alpha);
}
