// Texture built-ins: texture references of sprites, backgrounds and fonts (handles,
// never addresses), their UV rectangles, and the sampler settings.
#include <cmath>

#include "core/errors/error.h"
#include "core/values/number_convert.h"
#include "core/values/fetch.h"
#include "core/memory/small_containers.h"
#include "draw/sprites/background.h"
#include "draw/builtins/builtins_family.h"
#include "draw/text/font.h"
#include "draw/sprites/sprite.h"
#include "gfx/images/image_codecs.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/textures/texture_page.h"
#include "runner/instances/instance.h"

namespace {

// Turns sprites, backgrounds and fonts into texture values or UV arrays, and passes texture
// queries and sampler settings to the GR_ layer. An asset call finds its object, takes its
// TextureRef and either packs it as a pointer value or gives it to uvs_of; TextureRef_FromValue
// unpacks such a value when a script hands it back. For sprite calls the lookup here also settles
// the frame: a negative one means the instance's floored image_index, so 2.7 gives 2, or 0 without
// an instance. A missing sprite is reported and returned as null.
CSprite* texture_sprite(CInstance* self, RValue* args, int* frame)
{
    const int index = KXGetInt32(args, 0);
    int sub = KXGetInt32(args, 1);
    if (sub < 0) sub = self ? Number_TruncInt32(std::floor(self->image_index)) : 0;
    *frame = sub;
    CSprite* s = Sprite_Get(index);
    if (!s) Error_ReportRuntime("Trying to get texture from non-existing sprite.", false);
    return s;
}

// Writes the edges as fractions of the texture page. A count of 4 gives left, top, right and
// bottom; any other count adds the target offset and the two size fractions, eight values in all.
void uvs_of(RValue* result, const TextureRef& ref, int count)
{
    const TexturePageEntry* e = ref.entry;
    TextureEntry* te = e ? GR_Texture_Entry(e->texture) : nullptr;
    // A reference with no page entry, or whose page has no texture entry, answers with the full 0
    // to 1 rectangle, so the script still gets an array of the length it expects.
    if (!e || !te) {
        if (count == 4) Array_CreateResult(result, 4, 0.0, 0.0, 1.0, 1.0);
        else Array_CreateResult(result, 8, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
        return;
    }
    // Multiplying by the inverse size turns texels into fractions. With an inverse width of
    // 1/1024, a source_x of 256 and a target_width of 128, left is 0.25 and right is 384/1024, or
    // 0.375.
    const float iw = te->inverse_width, ih = te->inverse_height;
    const double left = float(e->source_x) * iw, top = float(e->source_y) * ih;
    const double right = float(e->source_x + e->target_width) * iw;
    const double bottom = float(e->source_y + e->target_height) * ih;
    if (count == 4) {
        Array_CreateResult(result, 4, left, top, right, bottom);
        return;
    }
    // The share of the bounding size that the source covers: 48 of 64 gives 0.75. A bounding size
    // of zero would divide by zero, so it answers 1.
    const double fw = e->bounding_width ? double(e->source_width) / e->bounding_width : 1.0;
    const double fh = e->bounding_height ? double(e->source_height) / e->bounding_height : 1.0;
    Array_CreateResult(result, 8, left, top, right, bottom, double(e->target_x), double(e->target_y), fw, fh);
}

GRAPHICS_BUILTIN(f_sprite_get_texture)
{
    int frame;
    CSprite* s = texture_sprite(self, args, &frame);
    if (!s) return;
    // Only bitmap sprites go on to GetTexture. Vector sprites have their own message, and every
    // other kind gets the skeleton one. Result is -1 here, but is not set when the sprite is
    // missing.
    if (s->kind != kSpriteBitmap) {
        Error_ReportRuntime(s->kind == kSpriteVector ? "sprite_get_texture: not supported for vector sprites"
                                                     : "sprite_get_texture: not supported for skeleton based sprites",
                            false);
        SetReal(result, -1);
        return;
    }
    SetPointer(result, TextureRef_ToValue(s->GetTexture(frame)));
}

GRAPHICS_BUILTIN(f_sprite_get_uvs)
{
    int frame;
    CSprite* s = texture_sprite(self, args, &frame);
    if (!s) return;
    // One message covers every kind that isn't a bitmap, and result is not set.
    if (s->kind != kSpriteBitmap) {
        Error_ReportRuntime("sprite_get_uvs: not supported for vector sprites", false);
        return;
    }
    uvs_of(result, s->GetTexture(frame), 8);
}

// Reports a missing background and returns null; both callers then leave result alone.
CBackground* texture_background(RValue* args)
{
    CBackground* b = Background_Get(KXGetInt32(args, 0));
    if (!b) Error_ReportRuntime("Trying to get texture from non-existing background.", false);
    return b;
}

GRAPHICS_BUILTIN(f_background_get_texture)
{
    if (CBackground* b = texture_background(args)) SetPointer(result, TextureRef_ToValue(b->GetTexturePageEntry()));
}

GRAPHICS_BUILTIN(f_background_get_uvs)
{
    if (CBackground* b = texture_background(args)) uvs_of(result, b->GetTexturePageEntry(), 8);
}

// A missing font leaves the result undefined.
GRAPHICS_BUILTIN(f_font_get_texture)
{
    if (const CFontZK* f = Font_Get(KXGetInt32(args, 0))) SetPointer(result, TextureRef_ToValue(f->GetTextureRef()));
}
GRAPHICS_BUILTIN(f_font_get_uvs)
{
    // Fonts ask for the four edges only, where sprites and backgrounds get eight values.
    if (const CFontZK* f = Font_Get(KXGetInt32(args, 0))) uvs_of(result, f->GetTextureRef(), 4);
}

// A value that holds a plain texture id has no page entry, so it gets the full rectangle.
GRAPHICS_BUILTIN(f_texture_get_uvs) { uvs_of(result, TextureRef_FromValue(KXGetPtrOrInt(args, 0)), 8); }

// Texture ids of the texture table; entry handles answer through their page.
int texture_id_arg(RValue* args, int i)
{
    const TextureRef ref = TextureRef_FromValue(KXGetPtrOrInt(args, i));
    return ref.entry ? ref.entry->texture : ref.id;
}

GRAPHICS_BUILTIN(f_texture_exists) { SetReal(result, GR_Texture_Exists(texture_id_arg(args, 0)) ? 1 : 0); }
GRAPHICS_BUILTIN(f_texture_get_width) { SetReal(result, GR_Texture_GetWidth(texture_id_arg(args, 0))); }
GRAPHICS_BUILTIN(f_texture_get_height) { SetReal(result, GR_Texture_GetHeight(texture_id_arg(args, 0))); }
GRAPHICS_BUILTIN(f_texture_set_interpolation) { GR_Texture_SetInterpolation(KXGetBool(args, 0)); }

GRAPHICS_BUILTIN(f_texture_set_interpolation_ext)
{
    // Read into a local so that the stage is converted before the flag; C++ does not fix the order
    // between call arguments.
    const int stage = KXGetInt32(args, 0);
    GR_Texture_SetInterpolationExt(stage, KXGetBool(args, 1));
}

GRAPHICS_BUILTIN(f_texture_set_repeat) { GR_Texture_SetRepeat(KXGetBool(args, 0)); }

GRAPHICS_BUILTIN(f_texture_set_repeat_ext)
{
    const int stage = KXGetInt32(args, 0);
    GR_Texture_SetRepeatExt(stage, KXGetBool(args, 1));
}

GRAPHICS_BUILTIN(f_texture_set_blending) { GR_Texture_SetBlending(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_texture_preload) { GR_Texture_Preload(texture_id_arg(args, 0)); }

GRAPHICS_BUILTIN(f_texture_set_priority)
{
    const int id = texture_id_arg(args, 0);
    GR_Texture_SetPriority(id, KXGetInt32(args, 1));
}

GRAPHICS_BUILTIN(f_texture_global_scale)
{
    const int scale = KXGetInt32(args, 0);
    // A power of two has a single bit set, so clearing its lowest bit leaves zero: 8 & 7 is 0 and
    // passes, 6 & 5 is 4 and is refused. The sign test has to come first, since 0 would pass the
    // bit test.
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        Error_ReportRuntime("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)",
                            true);
        return;
    }
    Texture_SetScale(scale);
}

GRAPHICS_BUILTIN(f_shader_enable_corner_id) { GR_Texture_SetCornerIds(KXGetBool(args, 0)); }

// The routines read fixed indexes without looking at argc, so a row's count must not fall below
// the highest index read plus one.
const GraphicsBuiltin kTextureBuiltins[] = {
    {"sprite_get_texture", f_sprite_get_texture, 2, 0},
    {"background_get_texture", f_background_get_texture, 1, 0},
    {"font_get_texture", f_font_get_texture, 1, 0},
    {"sprite_get_uvs", f_sprite_get_uvs, 2, 0},
    {"background_get_uvs", f_background_get_uvs, 2, 0},
    {"font_get_uvs", f_font_get_uvs, 2, 0},
    {"texture_get_uvs", f_texture_get_uvs, 1, 0},
    {"texture_exists", f_texture_exists, 1, 0},
    {"texture_get_width", f_texture_get_width, 1, 0},
    {"texture_get_height", f_texture_get_height, 1, 0},
    {"texture_set_interpolation", f_texture_set_interpolation, 1, 0},
    {"texture_set_interpolation_ext", f_texture_set_interpolation_ext, 2, 0},
    {"texture_set_repeat", f_texture_set_repeat, 1, 0},
    {"texture_set_repeat_ext", f_texture_set_repeat_ext, 2, 0},
    {"texture_set_blending", f_texture_set_blending, 1, 0},
    {"texture_preload", f_texture_preload, 1, 0},
    {"texture_set_priority", f_texture_set_priority, 2, 0},
    {"texture_global_scale", f_texture_global_scale, 1, 0},
    {"shader_enable_corner_id", f_shader_enable_corner_id, 1, 0},
};

}  // namespace

void GraphicsFamily_RegisterTexture()
{
    GraphicsFamily_Register(kTextureBuiltins, GraphicsTableSize(kTextureBuiltins));
}
