// The resource rows that change sprites or make them at run time (and the
// background grabbed from the screen): they read their arguments, refuse
// vector and skeleton sprites where those cannot take part, and call the
// sprite table. Flags marked "> 0" are read as ints and tested for being
// positive.
#include <cstdio>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "draw/sprites/background.h"
#include "draw/builtins/builtins_family.h"
#include "draw/builtins/builtins_text.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_runtime.h"
#include "gfx/images/bitmap.h"
#include "gfx/frame/frame.h"
#include "gfx/textures/surface.h"
#include "script/builtins/builtin_registry.h"

namespace {

using namespace builtin_args;
// Carries out script calls that edit, build, copy or replace sprites, plus one that makes a
// background from the screen. A routine reads its arguments by position, checks that the sprite
// exists and is of a usable kind, and passes the work to the sprite or to the sprite table; edits
// to origin, box, precision or frames then mark the instances through Changed. Data of generation
// 800 and 700 lays out some arguments differently, so those routines are templates with one
// registered version per layout. Resource_RegisterSpriteChanges picks the rows that fit the loaded
// data.
bool Positive(RValue* args, int i) { return KXGetInt32(args, i) > 0; }
// An argument the routine may be called without (absent: false).
bool PositiveIfGiven(RValue* args, int argc, int i) { return i < argc && Positive(args, i); }
// The routine goes on after the report, so callers need their own return where the work must not
// be done.
void ReportSpriteChange(const char* message) { Error_ReportRuntime(message, false); }

// After a change of origin, box or precision the instances showing the sprite refresh.
void Changed(int index) { Sprite_MarkInstancesDirty(index); }

GRAPHICS_BUILTIN(f_sprite_collision_mask)
{
    const int index = I(args, 0);
    CSprite* s = Sprite_Get(index);
    // A missing sprite or one without frames is skipped quietly; only the vector kind below earns
    // a message.
    if (s == nullptr || s->frame_count < 1) return;
    if (s->kind == kSpriteVector) {
        ReportSpriteChange("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    // The four box values keep their argument order, 3 to 6. They are copied into an array because
    // SetCollisionMask takes the box as one argument.
    const int32_t box[4] = {I(args, 3), I(args, 4), I(args, 5), I(args, 6)};
    // Set whatever the mode arguments say, and before the mask call, so that call finds the sprite
    // already marked precise.
    s->precise = true;
    // Argument 8 is read signed and cast, so -1 arrives as 0xFFFFFFFF.
    s->SetCollisionMask(Positive(args, 1), I(args, 2), box, I(args, 7), (uint32_t)I(args, 8));
    Changed(index);
}

GRAPHICS_BUILTIN(f_sprite_set_offset)
{
    const int index = I(args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    s->origin_x = I(args, 1);
    s->origin_y = I(args, 2);
    // Must follow both origin writes, so that the radius is worked out from the new origin and not
    // from a half-changed one.
    s->ComputeRotationRadius();
    Changed(index);
}

GRAPHICS_BUILTIN(f_sprite_set_bbox_mode)
{
    const int index = I(args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    s->SetBBoxMode((uint32_t)I(args, 1));
    // Instances are marked after the sprite has its new mode; marking them earlier could let them
    // refresh from the old box.
    Changed(index);
}

GRAPHICS_BUILTIN(f_sprite_set_bbox)
{
    const int index = I(args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    // The four values go on in argument order with no sorting or range check here.
    s->SetBBox(I(args, 1), I(args, 2), I(args, 3), I(args, 4));
    Changed(index);
}

GRAPHICS_BUILTIN(f_sprite_set_precise)
{
    const int index = I(args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    const bool precise = Positive(args, 1);
    // Turning precision on needs masks, and a vector sprite may have none. Turning it off is
    // allowed for any kind, and so is turning it on for a vector sprite whose masks exist. The
    // refusal returns before Changed, so nothing is touched.
    if (precise && s->kind == kSpriteVector && s->masks.empty()) {
        ReportSpriteChange("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated");
        return;
    }
    s->SetPrecise(precise);
    Changed(index);
}

GRAPHICS_BUILTIN(f_sprite_set_alpha_from_sprite)
{
    CSprite* s = Sprite_Get(I(args, 0));
    const CSprite* source = Sprite_Get(I(args, 1));
    // If either sprite is missing the call does nothing and gives no message.
    if (s == nullptr || source == nullptr) return;
    // The sprite to change is tested first, so when both are vector sprites the message names that
    // one. Skeleton sprites are not refused here.
    if (s->kind == kSpriteVector) {
        ReportSpriteChange("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
        return;
    }
    if (source->kind == kSpriteVector) {
        ReportSpriteChange("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from "
               "is a vector sprite");
        return;
    }
    s->SetAlphaFromSprite(*source);
}

// kGen800 chooses the argument layout at compile time; both versions are registered under the same
// name, for different generations.
template <bool kGen800>
GRAPHICS_BUILTIN(f_sprite_add)
{
    const char* name = KXGetString(args, 0);
    const int frames = I(args, 1);
    if (kGen800) {
        // The six-argument layout has two flags, at 2 and 3, and the closing ints at 4 and 5. The
        // flag that the older layout reads from argument 2 is fixed to false.
        SetReal(result, Sprite_Add(name, frames, false, Positive(args, 2), Positive(args, 3), I(args, 4), I(args, 5)));
        return;
    }
    // The eight-argument layout has three flags, at 2 to 4. Argument 5 is accepted but not read,
    // so the closing ints are at 6 and 7.
    SetReal(result, Sprite_Add(name, frames, Positive(args, 2), Positive(args, 3), Positive(args, 4), I(args, 6),
                               I(args, 7)));
}

template <bool kGen800>
GRAPHICS_BUILTIN(f_sprite_replace)
{
    const int index = I(args, 0);
    const char* name = KXGetString(args, 1);
    const int frames = I(args, 2);
    // Three results are possible: -1 when the index names no sprite, 1 when the replacement worked
    // and 0 when it failed.
    if (!Sprite_Exists(index)) {
        SetReal(result, -1);
        return;
    }
    // Positions are one higher than in sprite_add because the index comes first: flags 3 and 4
    // with ints 5 and 6, or flags 3 to 5 with ints 7 and 8, argument 6 being unread.
    const bool done = kGen800 ? Sprite_Replace(index, name, frames, true, Positive(args, 3), Positive(args, 4),
                                               I(args, 5), I(args, 6))
                              : Sprite_Replace(index, name, frames, Positive(args, 3), Positive(args, 4),
                                               Positive(args, 5), I(args, 7), I(args, 8));
    SetReal(result, done ? 1 : 0);
}

GRAPHICS_BUILTIN(f_sprite_add_alpha)
{
    // Argument 3 is taken by the row but not read, which is why the ints jump to 4 and 5.
    SetReal(result, Sprite_AddAlpha(KXGetString(args, 0), I(args, 1), Positive(args, 2), I(args, 4), I(args, 5)));
}

GRAPHICS_BUILTIN(f_sprite_replace_alpha)
{
    const int index = I(args, 0);
    // Nothing is loaded for an index without a sprite. Argument 4 is not read.
    if (Sprite_Exists(index))
        Sprite_ReplaceAlpha(index, KXGetString(args, 1), I(args, 2), Positive(args, 3), I(args, 5), I(args, 6));
    SetReal(result, -1);
}

// The pixels of the screen or of a surface, as the creation rows grab them.
CBitmap32* Grab(bool surface, RValue* args, int first)
{
    // The screen form uses four arguments from first on, the surface form five. Callers place
    // their flags by that: with first at 1, flags start at 5 for the screen and at 6 for a
    // surface. Null means nothing was grabbed.
    if (!surface) return GR_Screen_GrabPixels(I(args, first), I(args, first + 1), I(args, first + 2), I(args, first + 3));
    return Surface_GrabPixels(I(args, first), I(args, first + 1), I(args, first + 2), I(args, first + 3),
                              I(args, first + 4));
}

// sprite_create_from_screen / _surface: the new sprite's index, even when
// nothing could be grabbed.
template <bool kSurface, bool kGen800>
GRAPHICS_BUILTIN(f_sprite_create_from)
{
    // The sprite is added and its index returned before the grab, so a failed grab leaves an empty
    // sprite behind that the script still holds the index of.
    const int index = Sprite_AddEmpty();
    SetReal(result, index);
    const int at = kSurface ? 5 : 4;  // the first flag
    CBitmap32* pixels = Grab(kSurface, args, 0);
    if (pixels == nullptr) return;
    // Not tested for null, because the index was handed out just above.
    CSprite* s = Sprite_Get(index);
    if (kGen800) {
        // The last parameter is the opposite of this flag in the 800 layout, so exactly one of the
        // two is true.
        const bool removeback = Positive(args, at);
        s->CreateFromBitmap(pixels, true, removeback, Positive(args, at + 1), !kSurface, I(args, at + 2),
                            I(args, at + 3), !removeback);
    } else {
        // Four flags and two ints follow the grab arguments: 4 to 9 for the screen and 5 to 10 for
        // a surface, matching the 10 and 11 arguments of the rows.
        s->CreateFromBitmap(pixels, Positive(args, at), Positive(args, at + 1), Positive(args, at + 2),
                            Positive(args, at + 3), I(args, at + 4), I(args, at + 5), kSurface);
    }
}

// sprite_add_from_screen / _surface: generation-700 data registers them with
// fewer arguments, so the flags are read only when given.
template <bool kSurface>
GRAPHICS_BUILTIN(f_sprite_add_from)
{
    // Argument 0 is the sprite that gets the new frame, so the grab arguments start at 1 here, not
    // at 0 as when creating a sprite.
    CSprite* s = Sprite_Get(I(args, 0));
    if (s == nullptr) return;
    const char* routine = kSurface ? "sprite_add_from_surface" : "sprite_add_from_screen";
    // Checked before the grab, so a refused sprite costs no pixel read and leaves no bitmap to
    // deal with.
    if (s->kind == kSpriteVector) {
        char message[96];
        std::snprintf(message, sizeof message, "%s: not supported with vector sprites", routine);
        ReportSpriteChange(message);
        return;
    }
    const int at = kSurface ? 6 : 5;
    CBitmap32* pixels = Grab(kSurface, args, 1);
    if (pixels == nullptr) return;
    // With 700 data the rows have 5 and 6 arguments, equal to the position of the first flag, so
    // both flags count as absent. removeback is then false and its opposite, passed further on, is
    // true.
    const bool removeback = PositiveIfGiven(args, argc, at);
    s->AddFrameFromBitmap(pixels, removeback, PositiveIfGiven(args, argc, at + 1), !removeback, routine);
    // Reached only after a successful grab; the early returns leave the sprite as it was and mark
    // no instances.
    Changed(I(args, 0));
}

// The kind checks of sprite_assign and sprite_merge, in their order; false
// after reporting one.
bool KindsAllowed(const char* prefix, const CSprite& destination, const CSprite& source)
{
    // The first match wins, and vector is tested for both sprites before skeleton is tested for
    // either. A skeleton destination with a vector source is therefore reported as a vector
    // source.
    const char* problem = nullptr;
    if (destination.kind == kSpriteVector)
        problem = "not supported for vector sprites - destination sprite is a vector sprite";
    else if (source.kind == kSpriteVector)
        problem = "not supported for vector sprites - source sprite is a vector sprite";
    else if (destination.kind == kSpriteSkeleton)
        problem = "not supported for skeleton based sprites - destination sprite is a skeleton sprite";
    else if (source.kind == kSpriteSkeleton)
        problem = "not supported for skeleton based sprites - source sprite is a skeleton sprite";
    if (problem == nullptr) return true;
    // The longest text from sprite_assign or sprite_merge is just under 100 characters, so it
    // fits; a much longer prefix would be cut off.
    char message[160];
    std::snprintf(message, sizeof message, "%s: %s", prefix, problem);
    ReportSpriteChange(message);
    return false;
}

GRAPHICS_BUILTIN(f_sprite_duplicate)
{
    const int index = I(args, 0);
    const CSprite* s = Sprite_Get(index);
    // Only a missing sprite gives -1. The two refusals below report an error and return without
    // writing a result.
    if (s == nullptr) {
        SetReal(result, -1);
        return;
    }
    if (s->kind == kSpriteVector) {
        ReportSpriteChange("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (s->kind == kSpriteSkeleton) {
        ReportSpriteChange("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    SetReal(result, Sprite_Duplicate(index));
}

GRAPHICS_BUILTIN(f_sprite_assign)
{
    const int index = I(args, 0), source = I(args, 1);
    // These pointers serve the checks; the copy itself works on the two indexes.
    const CSprite* d = Sprite_Get(index);
    const CSprite* s = Sprite_Get(source);
    if (d == nullptr || s == nullptr) {
        ReportSpriteChange("Cannot assign to or from non-existing sprite");
        return;
    }
    if (!KindsAllowed("sprite_assign", *d, *s)) return;
    // A failed assignment is reported, yet the instances are still marked afterwards, since there
    // is no return here.
    if (!Sprite_Assign(index, source)) ReportSpriteChange("Error assigning a sprite.");
    Changed(index);
}

GRAPHICS_BUILTIN(f_sprite_merge)
{
    CSprite* d = Sprite_Get(I(args, 0));
    const CSprite* s = Sprite_Get(I(args, 1));
    if (d == nullptr || s == nullptr) {
        ReportSpriteChange("Cannot merge to or from non-existing sprite");
        return;
    }
    // Both pointers are known to be set by now, which KindsAllowed needs as it takes references.
    if (!KindsAllowed("sprite_merge", *d, *s)) return;
    // Argument 0 is the sprite that changes; the source is passed as const and stays as it is.
    d->Merge(*s);
}

GRAPHICS_BUILTIN(f_sprite_set_speed)
{
    const int index = I(args, 0);
    CSprite* s = Sprite_Get(index);
    // A missing sprite is noted on the console and does not raise a runtime error, unlike in
    // sprite_assign and sprite_merge.
    if (s == nullptr) {
        ErrorConsole->Output("Sprite id %d not found\n", index);
        return;
    }
    // Speed and its type are stored together, as the number can only be read by its type. Neither
    // is checked for range here.
    s->playback_speed = KXGetFloat(args, 1);
    s->speed_type = I(args, 2);
}

template <bool kGen800>
GRAPHICS_BUILTIN(f_background_create_from_screen)
{
    // As with sprites, the index is returned before the grab, so it stays valid for the script
    // even if no pixels come back.
    const int index = Background_AddEmpty();
    SetReal(result, index);
    CBitmap32* pixels = Grab(false, args, 0);
    if (pixels == nullptr) return;
    // The grab takes arguments 0 to 3, so the flags start at 4. The 800 layout has two and passes
    // the opposite of this one last; the 700 layout has a third at 6 and passes false last.
    const bool removeback = Positive(args, 4);
    if (kGen800) Background_Get(index)->CreateFromImage(pixels, removeback, Positive(args, 5), false, !removeback);
    else Background_Get(index)->CreateFromImage(pixels, removeback, Positive(args, 5), Positive(args, 6), false);
}

// Pairs a built-in's table entry with the data it applies to, so that one table can hold several
// versions of a name.
struct Row {
    GraphicsBuiltin row;
    int generation;  // 0 always; 800 or 700 for that generation only; 2 second-generation data only
};

// A name listed twice has one row for 800 and one for 700, so a single version passes the filter
// below. When a routine reads a new argument, the count in its own row must grow with it, as most
// routines do not check argc.
const Row kSpriteChangeRows[] = {
    {{"sprite_collision_mask", f_sprite_collision_mask, 9, 0}, 0},
    {{"sprite_set_offset", f_sprite_set_offset, 3, 0}, 0},
    {{"sprite_set_bbox_mode", f_sprite_set_bbox_mode, 2, 0}, 0},
    {{"sprite_set_bbox", f_sprite_set_bbox, 5, 0}, 0},
    {{"sprite_set_precise", f_sprite_set_precise, 2, 0}, 0},
    {{"sprite_set_alpha_from_sprite", f_sprite_set_alpha_from_sprite, 2, 0}, 0},
    {{"sprite_add", f_sprite_add<true>, 6, 0}, 800},
    {{"sprite_add", f_sprite_add<false>, 8, 0}, 700},
    {{"sprite_replace", f_sprite_replace<true>, 7, 0}, 800},
    {{"sprite_replace", f_sprite_replace<false>, 9, 0}, 700},
    {{"sprite_add_alpha", f_sprite_add_alpha, 6, 0}, 700},
    {{"sprite_replace_alpha", f_sprite_replace_alpha, 7, 0}, 700},
    {{"sprite_create_from_screen", f_sprite_create_from<false, true>, 8, 0}, 800},
    {{"sprite_create_from_screen", f_sprite_create_from<false, false>, 10, 0}, 700},
    {{"sprite_create_from_surface", f_sprite_create_from<true, true>, 9, 0}, 800},
    {{"sprite_create_from_surface", f_sprite_create_from<true, false>, 11, 0}, 700},
    {{"sprite_add_from_screen", f_sprite_add_from<false>, 7, 0}, 800},
    {{"sprite_add_from_screen", f_sprite_add_from<false>, 5, 0}, 700},
    {{"sprite_add_from_surface", f_sprite_add_from<true>, 8, 0}, 800},
    {{"sprite_add_from_surface", f_sprite_add_from<true>, 6, 0}, 700},
    {{"sprite_duplicate", f_sprite_duplicate, 1, 0}, 0},
    {{"sprite_assign", f_sprite_assign, 2, 0}, 0},
    {{"sprite_merge", f_sprite_merge, 2, 0}, 0},
    {{"sprite_set_speed", f_sprite_set_speed, 3, 0}, 2},
    {{"background_create_from_screen", f_background_create_from_screen<true>, 6, 0}, 800},
    {{"background_create_from_screen", f_background_create_from_screen<false>, 7, 0}, 700},
};

}  // namespace

void Resource_RegisterSpriteChanges(int generation, bool second_generation)
{
    // Any generation other than 800 is treated as 700, so the 700 rows also serve as the default.
    // Rows marked 2 depend on second_generation alone and are added whichever of the two was
    // chosen.
    const int gen = generation == 800 ? 800 : 700;
    for (const Row& r : kSpriteChangeRows)
        if (r.generation == 0 || r.generation == gen || (r.generation == 2 && second_generation))
            Builtin_Register(r.row.name, r.row.routine, r.row.argc, r.row.flag);
}
