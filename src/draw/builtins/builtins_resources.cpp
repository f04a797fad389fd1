// Resource built-ins for sprites, backgrounds, fonts and sounds: they read
// their arguments, call the asset tables and set the result.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/legacy_sound.h"
#include "audio/sound.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "data/save_area.h"
#include "draw/sprites/background.h"
#include "draw/sprites/background_file.h"
#include "draw/builtins/builtins_family.h"
#include "draw/builtins/builtins_text.h"
#include "draw/text/font.h"
#include "draw/sprites/image_save.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/bitmap.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "script/builtins/builtin_registry.h"

namespace {

using namespace builtin_args;

// Answers script calls about sprites, backgrounds, fonts and sounds by looking up an index,
// reading or changing the asset and writing a real or string result. Missing resources are handled
// in differing ways: some calls raise a runtime report, some write to the console, and some only
// give a fallback answer. Small template routines let one body serve many names, with a field
// getter, a data generation or an action as the parameter. The table near the end tags each name
// with the generation it belongs to, and the registration routine picks the matching rows.
void ReportResource(const char* message) { Error_ReportRuntime(message, false); }

// A built-in on a resource that may not exist: the answer a missing one
// gets is set first, and a missing one is reported. True when it exists.
bool Present(bool exists, RValue* result, double missing, const char* report)
{
    // For a resource that exists this value is provisional: the callers here all set the result
    // again once their operation has run.
    SetReal(result, missing);
    if (!exists) ReportResource(report);
    return exists;
}

// A run-time frame's pixels; null for data-file frames and frames out of range.
const CBitmap32* FrameBitmap(const CSprite& s, int frame)
{
    // The frame is checked against both the frame count and the length of the bitmap list, since
    // the two are separate and either could be the shorter one.
    if (s.kind != kSpriteBitmap || frame < 0 || frame >= s.frame_count || (size_t)frame >= s.bitmaps.size()) return nullptr;
    const CBitmap32* b = s.bitmaps[(size_t)frame];
    return b && b->IsValid() ? b : nullptr;
}

// Copies up to w x h pixels of an image to (x, 0) of a row-major block `stride` wide;
// an image smaller than that leaves the rest as it was.
void CopyInto(uint32_t* out, int stride, int x, const CBitmap32& image, int w, int h)
{
    // Clamping both sizes keeps the copy inside the source image. The source rows are as wide as
    // the image and the target rows as wide as the stride: with a stride of 64 and x of 32, row 1
    // is written from pixel 96. The caller must make the block large enough for x + w columns and
    // h rows.
    const int cols = std::min(w, image.GetWidth()), rows = std::min(h, image.GetHeight());
    for (int row = 0; row < rows; ++row)
        std::memcpy(out + (size_t)row * stride + x, image.GetPixels() + (size_t)row * image.GetWidth(), (size_t)cols * 4);
}

// Writes w x h pixels of an image (transparent where it is smaller) as a PNG in the save area.
void SavePNG(const char* name, const CBitmap32& image, int w, int h)
{
    // An absent or empty name or an empty size ends the save quietly, with no file and no message.
    if (!name || !*name || w <= 0 || h <= 0) return;
    // The zero fill is what makes the uncovered area transparent when the image is smaller than w
    // x h.
    std::vector<uint32_t> pixels((size_t)w * h, 0);
    CopyInto(pixels.data(), w, 0, image, w, h);
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Pixels hold alpha in the top byte, then red, green and blue, while the PNG writer is
        // given red, green, blue, alpha in byte order. For example 0xFF102030 becomes 10 20 30 FF.
        rgba[i * 4 + 0] = (uint8_t)(pixels[i] >> 16);
        rgba[i * 4 + 1] = (uint8_t)(pixels[i] >> 8);
        rgba[i * 4 + 2] = (uint8_t)pixels[i];
        rgba[i * 4 + 3] = (uint8_t)(pixels[i] >> 24);
    }
    write_png_file(name, rgba.data(), w, h);
}

// ---- Sprite inquiries -------------------------------------------------------------

template <int (*Get)(const CSprite&)>
GRAPHICS_BUILTIN(sprite_int)
{
    // The getter is a template argument, so each instance is a plain routine that fits a table
    // row. The lookup happens once and a missing sprite answers -1 without a report.
    const CSprite* s = Sprite_Get(I(args, 0));
    SetReal(result, s ? Get(*s) : -1);
}

int FrameCount(const CSprite& s) { return s.frame_count; }
int Width(const CSprite& s) { return s.width; }
int Height(const CSprite& s) { return s.height; }
int OriginX(const CSprite& s) { return s.origin_x; }
int OriginY(const CSprite& s) { return s.origin_y; }
int BBoxMode(const CSprite& s) { return s.bbox_mode; }
int BoxLeft(const CSprite& s) { return s.box_left; }
int BoxRight(const CSprite& s) { return s.box_right; }
int BoxTop(const CSprite& s) { return s.box_top; }
int BoxBottom(const CSprite& s) { return s.box_bottom; }
// Flags are turned into 1 or 0, which leaves -1 free to mean a missing sprite.
int Transparent(const CSprite& s) { return s.transparent ? 1 : 0; }
int Smooth(const CSprite& s) { return s.smooth ? 1 : 0; }
int Preload(const CSprite& s) { return s.preload ? 1 : 0; }
int Precise(const CSprite& s) { return s.precise ? 1 : 0; }

GRAPHICS_BUILTIN(f_sprite_exists) { SetReal(result, Sprite_Exists(I(args, 0)) ? 1 : 0); }
GRAPHICS_BUILTIN(f_sprite_get_name) { RValue_SetString(result, Sprite_GetName(I(args, 0))); }
// Serves the cache-size names and sprite_get_tpe: their arguments are accepted and ignored, so
// scripts that call them keep running.
GRAPHICS_BUILTIN(f_answer_zero) { SetReal(result, 0); }
GRAPHICS_BUILTIN(f_unsupported)
{
    // The names bound to this routine still resolve, but a call only logs a line and answers -1.
    ErrorConsole->Output("unsupported function\n");
    SetReal(result, -1);
}

GRAPHICS_BUILTIN(f_sprite_delete)
{
    const int index = I(args, 0);
    // There are three answers: -1 for a sprite that does not exist, 0 for a failed delete and 1
    // for success. Unlike the background and font deletes, a missing sprite is not reported.
    SetReal(result, Sprite_Exists(index) ? (Sprite_Delete(index) ? 1 : 0) : -1);
}

// ---- Texture residency ---------------------------------------------------------------

enum class Residency { kPrefetch, kFlush };

void Touch(TextureRef ref, Residency what)
{
    // A reference either points to a texture page entry, whose texture is used, or carries a
    // texture id of its own. The entry wins when present, and a negative id means there is nothing
    // to load or unload.
    const int id = ref.entry ? ref.entry->texture : ref.id;
    CTexture* t = id >= 0 ? GR_Texture_Get(id) : nullptr;
    if (!t) return;
    if (what == Residency::kPrefetch)
        Texture_Prefetch(t);
    else
        Texture_Unload(t);
}

// 0 done, 1 missing (logged), -1 a vector sprite (logged).
int TouchSprite(const char* routine, int index, Residency what)
{
    CSprite* s = Sprite_Get(index);
    if (!s) {
        ErrorConsole->Output("%s: Sprite id %d not found\n", routine, index);
        return 1;
    }
    // Vector sprites are the one case that gives -1, which the callers below treat as a failure; a
    // missing sprite does not count as one.
    if (s->kind == kSpriteVector) {
        ErrorConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", routine, index);
        return -1;
    }
    if (s->kind != kSpriteBitmap) return 0;  // a skeleton sprite holds no textures
    // Frames can share a texture page, so the same texture may be touched more than once in this
    // loop.
    for (int f = 0; f < s->frame_count; ++f) Touch(s->GetTexture(f), what);
    return 0;
}

// Gives 1 for a missing background and 0 otherwise, never -1, so a list of backgrounds is always
// worked through to its end.
int TouchBackground(const char* routine, int index, Residency what)
{
    CBackground* b = Background_Get(index);
    if (!b) {
        ErrorConsole->Output("%s: Background id %d not found\n", routine, index);
        return 1;
    }
    Touch(b->GetTexturePageEntry(), what);
    return 0;
}

template <bool kSprite, Residency kWhat>
GRAPHICS_BUILTIN(f_residency)
{
    // The name is used only in log lines, so that one body can report under the script name that
    // was called.
    const char* routine = kSprite ? (kWhat == Residency::kPrefetch ? "sprite_prefetch" : "sprite_flush")
                                  : (kWhat == Residency::kPrefetch ? "background_prefetch" : "background_flush");
    SetReal(result, -1);
    // Drawing still waiting in the batch may use the texture about to be unloaded, so it is sent
    // out first. Prefetching removes nothing and needs no flush.
    if (kWhat == Residency::kFlush) GraphicsFlush();
    const int r = kSprite ? TouchSprite(routine, I(args, 0), kWhat) : TouchBackground(routine, I(args, 0), kWhat);
    // A missing resource also answers 0 here, since it returns 1 from the helper. Only a vector
    // sprite leaves the -1 set above.
    if (r >= 0) SetReal(result, 0);
}

template <bool kSprite, Residency kWhat>
GRAPHICS_BUILTIN(f_residency_multi)
{
    const char* routine = kSprite ? (kWhat == Residency::kPrefetch ? "sprite_prefetch_multi" : "sprite_flush_multi")
                                  : (kWhat == Residency::kPrefetch ? "background_prefetch_multi"
                                                                   : "background_flush_multi");
    SetReal(result, -1);
    if (args[0].Kind() != VALUE_ARRAY) {
        ErrorConsole->Output("%s: parameter should be array of sprite indices\n", routine);
        return;
    }
    const RValueArray* a = args[0].pArray;
    // Only an array with exactly one row is accepted; a list of indices is expected, not a grid.
    if (!a || a->rowCount != 1 || !a->rows) {
        ErrorConsole->Output("%s: array parameter invalid\n", routine);
        return;
    }
    // One flush covers the whole list, and it comes after the checks so that a bad argument does
    // not break up the batch.
    if (kWhat == Residency::kFlush) GraphicsFlush();
    const RValueArrayRow& row = a->rows[0];
    for (int i = 0; i < row.count; ++i) {
        const RValue& e = row.elements[i];
        // An entry that is not a real is logged and skipped, and the rest of the list is still
        // handled.
        if (e.Kind() != VALUE_REAL) {
            ErrorConsole->Output("%s: array entry %d has wrong type\n", routine, i);
            continue;
        }
        // The cast drops the fraction, so an entry of 3.7 means index 3.
        const int index = (int)e.val;
        const int r = kSprite ? TouchSprite(routine, index, kWhat) : TouchBackground(routine, index, kWhat);
        // A vector sprite stops the run and leaves the answer at -1. With the list 3, 7, 9 and 7 a
        // vector sprite, 3 has been handled already and 9 is not reached.
        if (r < 0) return;
    }
    SetReal(result, 0);
}

// ---- Backgrounds ----------------------------------------------------------------------

template <int (*Get)(const CBackground&)>
GRAPHICS_BUILTIN(background_int)
{
    // This follows the same pattern as sprite_int: one lookup, a getter chosen at compile time,
    // and -1 for a missing background.
    const CBackground* b = Background_Get(I(args, 0));
    SetReal(result, b ? Get(*b) : -1);
}

int BgWidth(const CBackground& b) { return b.width; }
int BgHeight(const CBackground& b) { return b.height; }
int BgTransparent(const CBackground& b) { return b.transparent ? 1 : 0; }
int BgSmooth(const CBackground& b) { return b.smooth ? 1 : 0; }
int BgPreload(const CBackground& b) { return b.preload ? 1 : 0; }

GRAPHICS_BUILTIN(f_background_exists) { SetReal(result, Background_Exists(I(args, 0)) ? 1 : 0); }
GRAPHICS_BUILTIN(f_background_get_name) { RValue_SetString(result, Background_GetName(I(args, 0))); }

GRAPHICS_BUILTIN(f_background_set_alpha_from_background)
{
    CBackground* b = Background_Get(I(args, 0));
    CBackground* source = Background_Get(I(args, 1));
    // Both backgrounds must exist; otherwise nothing changes. No answer or report is given in
    // either case.
    if (b && source) b->SetAlphaFrom(*source);
}

// A new, empty background whose index is the answer, or null after the
// report `illegal` (the answer -1) when w x h is past the image bound.
CBackground* NewBackground(int w, int h, const char* illegal, RValue* result)
{
    // Sizes below 1 are tested as 1, so this check turns away only sizes that are too large: -5 x
    // 20 is tested as 1 x 20. It comes before the background is added, so a refused size uses up
    // no index.
    if (!Size_ImageFits(std::max(w, 1), std::max(h, 1))) {
        Error_ReportRuntime(illegal, false);
        SetReal(result, -1);
        return nullptr;
    }
    const int index = Background_AddEmpty();
    // The result is complete at this point, and callers only have to fill the background they get
    // back.
    SetReal(result, index);
    return Background_Get(index);
}

template <bool kGen800>
GRAPHICS_BUILTIN(f_background_create_colour)
{
    const int w = I(args, 0), h = I(args, 1);
    const uint32_t colour = (uint32_t)I(args, 2);
    // The 800 form has no preload argument and takes it as true. Its row declares three arguments,
    // so argument 3 may be read only in the other form.
    const bool preload = kGen800 ? true : B(args, 3);
    if (CBackground* b = NewBackground(w, h, "background_create_colour: Illegal size", result))
        b->CreateColour(w, h, colour, preload);
}

template <bool kGen800>
GRAPHICS_BUILTIN(f_background_create_gradient)
{
    const int w = I(args, 0), h = I(args, 1);
    const uint32_t c1 = (uint32_t)I(args, 2), c2 = (uint32_t)I(args, 3);
    const int kind = I(args, 4);
    // Preload is the last argument of the 700 form only, at position 5 after the gradient kind.
    const bool preload = kGen800 ? true : B(args, 5);
    if (CBackground* b = NewBackground(w, h, "background_create_gradient: Illegal size", result))
        b->CreateGradient(w, h, c1, c2, kind, preload);
}

template <bool kGen800>
GRAPHICS_BUILTIN(f_background_create_from_surface)
{
    const int id = I(args, 0), x = I(args, 1), y = I(args, 2), w = I(args, 3), h = I(args, 4);
    const bool removeback = B(args, 5), smooth = B(args, 6);
    const bool preload = kGen800 ? true : B(args, 7);
    // The background is added before the pixels are grabbed, so when the grab yields nothing the
    // answer is still the index of a new, empty background.
    const int index = Background_AddEmpty();
    if (CBitmap32* pixels = Surface_GrabPixels(id, x, y, w, h))
        Background_Get(index)->CreateFromImage(pixels, removeback, smooth, preload, !removeback);
    SetReal(result, index);
}

template <bool kGen800>
GRAPHICS_BUILTIN(f_background_add)
{
    const char* name = KXGetString(args, 0);
    const bool removeback = B(args, 1), smooth = B(args, 2);
    const bool preload = kGen800 ? true : B(args, 3);
    SetReal(result, Background_Add(name, removeback, smooth, preload));
}

GRAPHICS_BUILTIN(f_background_add_alpha)
{
    const char* name = KXGetString(args, 0);
    SetReal(result, Background_AddAlpha(name, B(args, 1)));
}

template <bool kGen800>
GRAPHICS_BUILTIN(f_background_replace)
{
    const int index = I(args, 0);
    // The check comes before the file name and flags are read, so a missing background costs
    // nothing but the report and the answer 0.
    if (!Present(Background_Exists(index), result, 0, "Trying to replace non-existing background.")) return;
    const char* name = KXGetString(args, 1);
    const bool removeback = B(args, 2), smooth = B(args, 3);
    const bool preload = kGen800 ? true : B(args, 4);
    SetReal(result, Background_Replace(index, name, removeback, smooth, preload) ? 1 : 0);
}

GRAPHICS_BUILTIN(f_background_replace_alpha)
{
    const int index = I(args, 0);
    if (!Present(Background_Exists(index), result, 0, "Trying to replace non-existing background.")) return;
    const char* name = KXGetString(args, 1);
    SetReal(result, Background_ReplaceAlpha(index, name, B(args, 2)) ? 1 : 0);
}

GRAPHICS_BUILTIN(f_background_delete)
{
    const int index = I(args, 0);
    if (!Present(Background_Exists(index), result, 0, "Trying to delete non-existing background.")) return;
    SetReal(result, Background_Delete(index) ? 1 : 0);
}

GRAPHICS_BUILTIN(f_background_duplicate)
{
    const int index = I(args, 0);
    // Where the answer is an index, as here and in the font_add_sprite calls, a missing resource
    // gives -1; where it is a yes or no, it gives 0.
    if (!Present(Background_Exists(index), result, -1, "Trying to duplicate non-existing background.")) return;
    SetReal(result, Background_Duplicate(index));
}

GRAPHICS_BUILTIN(f_background_assign)
{
    // Background_Assign itself decides whether the pair is usable; only its failure is reported
    // and no answer is set.
    if (!Background_Assign(I(args, 0), I(args, 1))) ReportResource("Error assigning a background.");
}

GRAPHICS_BUILTIN(f_background_save)
{
    CBackground* b = Background_Get(I(args, 0));
    const char* name = KXGetStringOrNull(args, 1);
    // A missing background and an absent or empty file name share one report.
    if (!b || !name || !*name) {
        ReportResource("Trying to save non-existing background bitmap.");
        return;
    }
    // A background that exists but has no pixels held here is only logged, not raised as a runtime
    // report.
    if (!b->bitmap || !b->bitmap->IsValid()) {
        ErrorConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    // The size comes from the background and not from the bitmap; SavePNG fills any part the
    // bitmap does not cover with transparency.
    SavePNG(name, *b->bitmap, b->width, b->height);
}

GRAPHICS_BUILTIN(f_sprite_save)
{
    CSprite* s = Sprite_Get(I(args, 0));
    const int frame = I(args, 1);
    const char* name = KXGetStringOrNull(args, 2);
    if (!s) return;
    if (s->kind == kSpriteVector) {
        ReportResource("sprite_save: not supported for vector sprites");
        return;
    }
    // This is null for frames from the data file as well as for numbers out of range, so both end
    // in the same console line.
    const CBitmap32* bitmap = FrameBitmap(*s, frame);
    if (!bitmap) {
        ErrorConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    SavePNG(name, *bitmap, s->width, s->height);
}

GRAPHICS_BUILTIN(f_sprite_save_strip)
{
    CSprite* s = Sprite_Get(I(args, 0));
    const char* name = KXGetStringOrNull(args, 1);
    if (!s || !name || !*name) return;
    if (s->kind == kSpriteVector) {
        ReportResource("sprite_save_strip: not supported for vector sprites");
        return;
    }
    // Vector sprites were reported above; any other kind without bitmaps, such as a skeleton
    // sprite, is only logged.
    if (s->kind != kSpriteBitmap) {
        ErrorConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
        return;
    }
    // The product is formed in 64 bits because the strip width must fit an int. A sprite 70000
    // wide with 40000 frames would need 2800000000 columns, above 2147483647, and is turned away
    // without a message.
    if (s->frame_count <= 0 || s->width <= 0 || s->height <= 0 || int64_t(s->width) * s->frame_count > INT32_MAX)
        return;
    CBitmap32 strip(s->width * s->frame_count, s->height, 0);
    uint32_t* out = strip.GetPixels();
    // The strip may have no pixels if its memory could not be had, and then nothing is saved.
    if (!out) return;
    // The strip starts as opaque black, so a frame smaller than the sprite leaves black around it,
    // whereas sprite_save leaves transparency.
    for (size_t i = 0; i < (size_t)strip.GetWidth() * strip.GetHeight(); ++i) out[i] = 0xFF000000u;
    for (int f = 0; f < s->frame_count; ++f) {
        const CBitmap32* bitmap = FrameBitmap(*s, f);
        // One frame without pixels cancels the whole strip. The file is written only after the
        // loop, so no partial strip is saved.
        if (!bitmap) {
            ErrorConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // Frames sit side by side from the left: with a width of 32, frame 2 starts at column 64.
        // The stride is the width of the whole strip, not of one frame.
        CopyInto(out, strip.GetWidth(), f * s->width, *bitmap, s->width, s->height);
    }
    SavePNG(name, strip, strip.GetWidth(), strip.GetHeight());
}

template <bool kType>
GRAPHICS_BUILTIN(f_sprite_get_speed)
{
    const int index = I(args, 0);
    const CSprite* s = Sprite_Get(index);
    if (!s) {
        ErrorConsole->Output("Sprite id %d not found\n", index);
        SetReal(result, -1);
        return;
    }
    // One body serves both names: the template flag picks the speed type or the playback speed,
    // and either is answered as a real.
    SetReal(result, kType ? (double)s->speed_type : (double)s->playback_speed);
}

// ---- Fonts ----------------------------------------------------------------------------------

GRAPHICS_BUILTIN(f_font_exists) { SetReal(result, Font_Exists(I(args, 0)) ? 1 : 0); }
GRAPHICS_BUILTIN(f_font_get_name) { RValue_SetString(result, Font_GetName(I(args, 0))); }
GRAPHICS_BUILTIN(f_font_get_fontname)
{
    const CFontZK* f = Font_Exists(I(args, 0)) ? Font_Get(I(args, 0)) : nullptr;
    // A missing font and a font without a name both answer an empty string, so the result is
    // always set to a string.
    RValue_SetString(result, f && f->name ? f->name : "");
}
template <int (*Get)(const CFontZK&), int kMissing>
GRAPHICS_BUILTIN(font_int)
{
    // The fallback is part of the template because it differs by name: size, bold and italic
    // answer 0 for a missing font, first and last answer -1.
    const CFontZK* f = Font_Get(I(args, 0));
    SetReal(result, f ? Get(*f) : kMissing);
}
int FontSize(const CFontZK& f) { return f.size; }
int FontBold(const CFontZK& f) { return f.bold ? 1 : 0; }
int FontItalic(const CFontZK& f) { return f.italic ? 1 : 0; }
int FontFirst(const CFontZK& f) { return f.first; }
int FontLast(const CFontZK& f) { return f.last; }
GRAPHICS_BUILTIN(f_font_add_enable_aa) { Font_SetAddAntialias(B(args, 0)); }
GRAPHICS_BUILTIN(f_font_add_get_enable_aa) { SetReal(result, Font_GetAddAntialias() ? 1 : 0); }
GRAPHICS_BUILTIN(f_font_add)
{
    const char* name = KXGetString(args, 0);
    SetReal(result, Font_Add(name, I(args, 1), B(args, 2), B(args, 3), I(args, 4), I(args, 5)));
}
GRAPHICS_BUILTIN(f_font_add_sprite)
{
    const int sprite = I(args, 0);
    if (!Present(Sprite_Exists(sprite), result, -1, "Trying to create font from non-existing sprite.")) return;
    SetReal(result, Font_AddSprite(sprite, I(args, 1), B(args, 2), I(args, 3)));
}
GRAPHICS_BUILTIN(f_font_add_sprite_ext)
{
    const int sprite = I(args, 0);
    if (!Present(Sprite_Exists(sprite), result, -1, "Trying to create font from non-existing sprite.")) return;
    // Argument 1 is a string here, where font_add_sprite takes a number in the same place.
    SetReal(result, Font_AddSpriteExt(sprite, KXGetString(args, 1), B(args, 2), I(args, 3)));
}
template <bool kExt>
GRAPHICS_BUILTIN(f_font_replace_sprite)
{
    const int font = I(args, 0), sprite = I(args, 1);
    SetReal(result, 0);
    if (!Font_Exists(font)) ReportResource("Trying to replace non-existing font.");
    if (!Sprite_Exists(sprite)) {
        ReportResource("Trying to replace font from non-existing sprite.");
        return;
    }
    // Both forms share argument positions 3 and 4; only argument 2 differs, a string for the _ext
    // form and a number for the plain one.
    const bool ok = kExt ? Font_ReplaceSpriteExt(font, sprite, KXGetString(args, 2), B(args, 3), I(args, 4))
                         : Font_ReplaceSprite(font, sprite, I(args, 2), B(args, 3), I(args, 4));
    SetReal(result, ok ? 1 : 0);
}
GRAPHICS_BUILTIN(f_font_delete)
{
    const int index = I(args, 0);
    if (!Present(Font_Exists(index), result, 0, "Trying to delete non-existing font.")) return;
    SetReal(result, Font_Delete(index) ? 1 : 0);
}
GRAPHICS_BUILTIN(f_font_set_dynamic_texture_size) { Font_SetDynamicTextureSize(I(args, 0)); }
GRAPHICS_BUILTIN(f_font_get_dynamic_texture_size) { SetReal(result, Font_GetDynamicTextureSize()); }

// ---- Sounds: the new audio system's assets, else the legacy sound table ----------------

bool NewAudio() { return Audio_NewSystem(); }

GRAPHICS_BUILTIN(f_sound_exists)
{
    const int id = I(args, 0);
    // The id is looked up in one table only, the one that belongs to the audio system in use.
    SetReal(result, (NewAudio() ? Audio_Exists(id) : Sound_Exists(id)) ? 1 : 0);
}
GRAPHICS_BUILTIN(f_sound_get_name)
{
    const int id = I(args, 0);
    const char* name = NewAudio() ? Audio_GetName(id) : Sound_GetName(id);
    // Either table may return no name, and scripts then receive this fixed text in place of a
    // null.
    RValue_SetString(result, name ? name : "<undefined>");
}
GRAPHICS_BUILTIN(f_sound_get_kind)
{
    // Kind and preload are read from the legacy table whichever audio system is running. A missing
    // sound gives -1 here and 0 for preload.
    const CSoundLegacy* sound = Sound_Get(I(args, 0));
    SetReal(result, sound ? sound->kind : -1);
}
GRAPHICS_BUILTIN(f_sound_get_preload)
{
    const CSoundLegacy* sound = Sound_Get(I(args, 0));
    SetReal(result, sound && sound->preload ? 1 : 0);
}
GRAPHICS_BUILTIN(f_sound_discard)
{
    // Discard, restore, add, replace and delete act on the legacy table alone; under the new audio
    // system they return at once and leave the result as it was.
    if (NewAudio()) return;
    if (CSoundLegacy* sound = Sound_Get(I(args, 0))) sound->Discard();
}
GRAPHICS_BUILTIN(f_sound_restore)
{
    if (NewAudio() || Audio_IsOff()) return;
    // The call is made for its effect, since the id it returns is dropped. Nothing is done when
    // audio is off.
    if (CSoundLegacy* sound = Sound_Get(I(args, 0))) sound->GetSoundId();
}
GRAPHICS_BUILTIN(f_sound_add)
{
    if (NewAudio()) return;
    SetReal(result, Sound_Add(KXGetString(args, 0), I(args, 1), KXGetBool(args, 2)));
}
GRAPHICS_BUILTIN(f_sound_replace)
{
    if (NewAudio()) return;
    const int index = I(args, 0);
    // A missing sound stops the expression before the name is read and answers 0 without a report;
    // otherwise the outcome of the replacement becomes 1 or 0.
    SetReal(result, Sound_Exists(index) && Sound_Replace(index, KXGetString(args, 1), I(args, 2), KXGetBool(args, 3)));
}
GRAPHICS_BUILTIN(f_sound_delete)
{
    if (NewAudio()) return;
    const int index = I(args, 0);
    // The name audio_delete is bound to this routine too, so it also has no effect under the new
    // audio system.
    if (!Present(Sound_Exists(index), result, 0, "Trying to delete non-existing sound.")) return;
    SetReal(result, Sound_Delete(index) ? 1 : 0);
}

// The value must differ from 0, 700 and 800, since it shares the generation field with them.
constexpr int kSecondGeneration = 2;

// Pairs a registration row with the data it applies to. The same script name can appear twice with
// different counts, as background_add does with 3 arguments for 800 and 4 for 700.
struct ResourceRow {
    GraphicsBuiltin row;
    int generation;  // 0 always; 800 or 700 for that generation only; kSecondGeneration for second-generation data
};

// A name listed twice must be tagged 800 in one row and 700 in the other, so that only one of them
// is registered. The template argument has to match the tag, because it decides whether a preload
// argument is read.
const ResourceRow kResourceRows[] = {
    {{"sprite_exists", f_sprite_exists, 1, 0}, 0},
    {{"sprite_get_name", f_sprite_get_name, 1, 0}, 0},
    {{"sprite_name", f_sprite_get_name, 1, 0}, 0},
    {{"sprite_get_number", sprite_int<FrameCount>, 1, 0}, 0},
    {{"sprite_get_width", sprite_int<Width>, 1, 0}, 0},
    {{"sprite_get_height", sprite_int<Height>, 1, 0}, 0},
    {{"sprite_get_xoffset", sprite_int<OriginX>, 1, 0}, 0},
    {{"sprite_get_yoffset", sprite_int<OriginY>, 1, 0}, 0},
    {{"sprite_get_bbox_mode", sprite_int<BBoxMode>, 1, 0}, 0},
    {{"sprite_get_bbox_left", sprite_int<BoxLeft>, 1, 0}, 0},
    {{"sprite_get_bbox_right", sprite_int<BoxRight>, 1, 0}, 0},
    {{"sprite_get_bbox_top", sprite_int<BoxTop>, 1, 0}, 0},
    {{"sprite_get_bbox_bottom", sprite_int<BoxBottom>, 1, 0}, 0},
    {{"sprite_get_transparent", sprite_int<Transparent>, 1, 0}, 0},
    {{"sprite_get_smooth", sprite_int<Smooth>, 1, 0}, 0},
    {{"sprite_get_preload", sprite_int<Preload>, 1, 0}, 0},
    {{"sprite_get_precise", sprite_int<Precise>, 1, 0}, 0},
    {{"sprite_set_cache_size", f_answer_zero, 2, 0}, 0},
    {{"sprite_set_cache_size_ext", f_answer_zero, 3, 0}, 0},
    {{"font_set_cache_size", f_answer_zero, 2, 0}, 0},
    {{"sprite_get_tpe", f_answer_zero, 2, 0}, 0},
    {{"sprite_add_sprite", f_unsupported, 1, 0}, 800},
    {{"sprite_replace_sprite", f_unsupported, 2, 0}, 800},
    {{"sprite_delete", f_sprite_delete, 1, 0}, 0},
    {{"sprite_save", f_sprite_save, 3, 0}, 0},
    {{"sprite_save_strip", f_sprite_save_strip, 2, 0}, 800},
    {{"sprite_get_speed_type", f_sprite_get_speed<true>, 1, 0}, kSecondGeneration},
    {{"sprite_get_speed", f_sprite_get_speed<false>, 1, 0}, kSecondGeneration},
    {{"sprite_prefetch", f_residency<true, Residency::kPrefetch>, 1, 0}, 0},
    {{"sprite_prefetch_multi", f_residency_multi<true, Residency::kPrefetch>, 1, 0}, 0},
    {{"sprite_flush", f_residency<true, Residency::kFlush>, 1, 0}, 0},
    {{"sprite_flush_multi", f_residency_multi<true, Residency::kFlush>, 1, 0}, 0},

    {{"background_exists", f_background_exists, 1, 0}, 0},
    {{"background_get_name", f_background_get_name, 1, 0}, 0},
    {{"background_name", f_background_get_name, 1, 0}, 0},
    {{"background_get_width", background_int<BgWidth>, 1, 0}, 0},
    {{"background_get_height", background_int<BgHeight>, 1, 0}, 0},
    {{"background_get_transparent", background_int<BgTransparent>, 1, 0}, 0},
    {{"background_get_smooth", background_int<BgSmooth>, 1, 0}, 0},
    {{"background_get_preload", background_int<BgPreload>, 1, 0}, 0},
    {{"background_set_alpha_from_background", f_background_set_alpha_from_background, 2, 0}, 0},
    {{"background_create_color", f_background_create_colour<true>, 3, 0}, 800},
    {{"background_create_colour", f_background_create_colour<true>, 3, 0}, 800},
    {{"background_create_color", f_background_create_colour<false>, 4, 0}, 700},
    {{"background_create_colour", f_background_create_colour<false>, 4, 0}, 700},
    {{"background_create_gradient", f_background_create_gradient<true>, 5, 0}, 800},
    {{"background_create_gradient", f_background_create_gradient<false>, 6, 0}, 700},
    {{"background_create_from_surface", f_background_create_from_surface<true>, 7, 0}, 800},
    {{"background_create_from_surface", f_background_create_from_surface<false>, 8, 0}, 700},
    {{"background_add", f_background_add<true>, 3, 0}, 800},
    {{"background_add", f_background_add<false>, 4, 0}, 700},
    {{"background_add_alpha", f_background_add_alpha, 2, 0}, 700},
    {{"background_add_background", f_unsupported, 1, 0}, 800},
    {{"background_replace", f_background_replace<true>, 4, 0}, 800},
    {{"background_replace", f_background_replace<false>, 5, 0}, 700},
    {{"background_replace_alpha", f_background_replace_alpha, 3, 0}, 700},
    {{"background_replace_background", f_unsupported, 2, 0}, 800},
    {{"background_delete", f_background_delete, 1, 0}, 0},
    {{"background_duplicate", f_background_duplicate, 1, 0}, 0},
    {{"background_assign", f_background_assign, 2, 0}, 0},
    {{"background_save", f_background_save, 2, 0}, 0},
    {{"background_prefetch", f_residency<false, Residency::kPrefetch>, 1, 0}, 0},
    {{"background_prefetch_multi", f_residency_multi<false, Residency::kPrefetch>, 1, 0}, 0},
    {{"background_flush", f_residency<false, Residency::kFlush>, 1, 0}, 0},
    {{"background_flush_multi", f_residency_multi<false, Residency::kFlush>, 1, 0}, 0},

    {{"font_exists", f_font_exists, 1, 0}, 0},
    {{"font_get_name", f_font_get_name, 1, 0}, 0},
    {{"font_name", f_font_get_name, 1, 0}, 0},
    {{"font_get_fontname", f_font_get_fontname, 1, 0}, 0},
    {{"font_get_size", font_int<FontSize, 0>, 1, 0}, 0},
    {{"font_get_bold", font_int<FontBold, 0>, 1, 0}, 0},
    {{"font_get_italic", font_int<FontItalic, 0>, 1, 0}, 0},
    {{"font_get_first", font_int<FontFirst, -1>, 1, 0}, 0},
    {{"font_get_last", font_int<FontLast, -1>, 1, 0}, 0},
    {{"font_add_enable_aa", f_font_add_enable_aa, 1, 0}, 0},
    {{"font_add_get_enable_aa", f_font_add_get_enable_aa, 0, 0}, 0},
    {{"font_add", f_font_add, 6, 0}, 0},
    {{"font_add_sprite", f_font_add_sprite, 4, 0}, 0},
    {{"font_add_sprite_ext", f_font_add_sprite_ext, 4, 0}, 0},
    {{"font_replace_sprite", f_font_replace_sprite<false>, 5, 0}, 0},
    {{"font_replace_sprite_ext", f_font_replace_sprite<true>, 5, 0}, 0},
    {{"font_delete", f_font_delete, 1, 0}, 0},
    {{"font_set_dynamic_texture_size", f_font_set_dynamic_texture_size, 1, 0}, 0},
    {{"font_get_dynamic_texture_size", f_font_get_dynamic_texture_size, 0, 0}, 0},

    {{"sound_exists", f_sound_exists, 1, 0}, 0},
    {{"sound_get_name", f_sound_get_name, 1, 0}, 0},
    {{"sound_name", f_sound_get_name, 1, 0}, 0},
    {{"sound_get_kind", f_sound_get_kind, 1, 0}, 0},
    {{"sound_get_preload", f_sound_get_preload, 1, 0}, 0},
    {{"sound_discard", f_sound_discard, 1, 0}, 0},
    {{"sound_restore", f_sound_restore, 1, 0}, 0},
    {{"sound_add", f_sound_add, 3, 0}, 0},
    {{"sound_replace", f_sound_replace, 4, 0}, 0},
    {{"sound_delete", f_sound_delete, 1, 0}, 0},
    {{"audio_delete", f_sound_delete, 1, 0}, 0},
};

}  // namespace

void Resource_RegisterDrawAssets(int generation, bool second_generation)
{
    // A row is taken when it is tagged 0, when its tag matches the generation, or when it is for
    // second-generation data and that flag is set. Any generation other than 800 counts as 700.
    // With 800 and the flag off, background_add is registered with 3 arguments and
    // sprite_get_speed is left out.
    for (const ResourceRow& r : kResourceRows)
        if (r.generation == 0 || r.generation == (generation == 800 ? 800 : 700) ||
            (r.generation == kSecondGeneration && second_generation))
            Builtin_Register(r.row.name, r.row.routine, r.row.argc, r.row.flag);
    // The built-ins that change sprites are registered by their own routine, which makes its own
    // choice from the same two values.
    Resource_RegisterSpriteChanges(generation, second_generation);
}
