// The skeleton built-ins. Those on the calling instance work on its posed
// skeleton (draw/sprites/instance_skeleton.h) and answer their no-state
// default when it has none; those taking a sprite answer -1 whatever they do.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/small_containers.h"
#include "core/values/number_convert.h"
#include "data/ds/ds_tables.h"
#include "draw/builtins/builtins_family.h"
#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"
#include "runner/instances/instance.h"

namespace {

// Kept apart from SkeletonOf so that the list forms can tell a wrong kind of sprite, which is
// reported, from a skeleton sprite without data, which is not.
bool IsSkeletonSprite(const RValue* args)
{
    const CSprite* sprite = Sprite_Get(KXGetInt32(args, 0));
    return sprite != nullptr && sprite->kind == kSpriteSkeleton;
}

// The sprite-taking forms: the sprite's skeleton data, null when the sprite
// is missing or not a skeleton sprite.
const CSpriteSkeleton* SkeletonOf(const RValue* args)
{
    // Null has three causes here: no such sprite, another kind of sprite, or a skeleton sprite
    // whose data is null. Callers treat them alike.
    const CSprite* sprite = Sprite_Get(KXGetInt32(args, 0));
    return sprite != nullptr && sprite->kind == kSpriteSkeleton ? sprite->skeleton : nullptr;
}

// A name argument: null (none) unless it is a string.
const char* Name(const RValue* args, int index)
{
    // A number is not converted to text, so a script can pass 0, for example, to name no animation
    // or skin.
    return args[index].Kind() == VALUE_STRING ? KXGetStringOrNull(args, index) : nullptr;
}

// The list forms: a sprite that is not a skeleton is reported, then the
// list handle; a skeleton without data fills nothing.
template <const char* Caller, void (*Fill)(const CSpriteSkeleton&, int)>
GRAPHICS_BUILTIN(ListFromSkeleton)
{
    // Caller and Fill are template arguments, so one body serves each list function as a plain
    // handler. The result stays -1 even after the list has been filled; the output is the list's
    // contents.
    SetReal(result, -1);
    if (!IsSkeletonSprite(args)) {
        char message[128];
        std::snprintf(message, sizeof message, "%s: Sprite is not a Skeleton", Caller);
        Error_ReportRuntime(message, false);
        return;
    }
    // The handle must already name a list: it is looked up, not created, and a structure of
    // another type is refused as well.
    const int list = KXGetInt32(args, 1);
    if (!DS_Exists(list, DS_TYPE_LIST)) {
        Error_ReportRuntime("Data structure with index does not exist.", false);
        return;
    }
    if (const CSpriteSkeleton* skeleton = SkeletonOf(args)) Fill(*skeleton, list);
}

// Null means the instance has no posed skeleton. Handlers test for it before touching any state
// and answer their own default.
CInstanceSkeleton* Own(CInstance* self) { return InstanceSkeleton_Get(self); }

GRAPHICS_BUILTIN(f_skeleton_animation_set)
{
    // Without a skeleton this answers 0, while the _ext form answers -1; scripts can see the
    // difference.
    SetReal(result, 0);
    CInstanceSkeleton* s = Own(self);
    if (s == nullptr) return;
    InstanceSkeleton_SetAnimation(*s, KXGetString(args, 0), 0);
    // Track 0 has just been given a new animation, so the instance's frame counter restarts with
    // it.
    self->image_index = 0;
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_skeleton_animation_set_ext)
{
    SetReal(result, -1);
    CInstanceSkeleton* s = Own(self);
    if (s == nullptr) return;
    // Only track 0 is tied to image_index. Setting an animation on track 1 leaves the counter
    // alone, so what plays on track 0 is not rewound.
    const int track = KXGetInt32(args, 1);
    InstanceSkeleton_SetAnimation(*s, KXGetString(args, 0), track);
    if (track == 0) self->image_index = 0;
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_skeleton_animation_get)
{
    CInstanceSkeleton* s = Own(self);
    // Track 0 is the one skeleton_animation_set writes, so the two functions form a pair; the _ext
    // forms take the track from the script.
    RValue_SetString(result, s != nullptr ? InstanceSkeleton_AnimationName(*s, 0) : nullptr);
}

GRAPHICS_BUILTIN(f_skeleton_animation_get_ext)
{
    CInstanceSkeleton* s = Own(self);
    RValue_SetString(result, s != nullptr ? InstanceSkeleton_AnimationName(*s, KXGetInt32(args, 0)) : nullptr);
}

GRAPHICS_BUILTIN(f_skeleton_animation_get_duration)
{
    CInstanceSkeleton* s = Own(self);
    // Looks the animation up by name, so it need not be the one playing.
    SetReal(result, s != nullptr ? InstanceSkeleton_AnimationDuration(*s, KXGetString(args, 0)) : 0);
}

GRAPHICS_BUILTIN(f_skeleton_animation_get_frames)
{
    CInstanceSkeleton* s = Own(self);
    SetReal(result, s != nullptr ? InstanceSkeleton_AnimationFramesByName(*s, KXGetString(args, 0)) : 0);
}

GRAPHICS_BUILTIN(f_skeleton_animation_get_frame)
{
    CInstanceSkeleton* s = Own(self);
    // Takes a track number, unlike the duration and frame count functions above, which take an
    // animation name.
    SetReal(result, s != nullptr ? InstanceSkeleton_TrackFrame(*s, KXGetInt32(args, 0)) : 0);
}

GRAPHICS_BUILTIN(f_skeleton_animation_set_frame)
{
    // The result is 0 whether or not there was a skeleton to change, so a script cannot use it as
    // a success flag.
    SetReal(result, 0);
    if (CInstanceSkeleton* s = Own(self)) InstanceSkeleton_SetTrackFrame(*s, KXGetInt32(args, 0), float(KXGetReal(args, 1)));
}

GRAPHICS_BUILTIN(f_skeleton_skin_set)
{
    SetReal(result, -1);
    CInstanceSkeleton* s = Own(self);
    if (s == nullptr) return;
    // The answer 1 says that the instance had a skeleton. Nothing is read back from the call, so
    // it does not say that the skin name was found.
    InstanceSkeleton_SetSkin(*s, KXGetString(args, 0));
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_skeleton_skin_get)
{
    CInstanceSkeleton* s = Own(self);
    RValue_SetString(result, s != nullptr ? InstanceSkeleton_SkinName(*s) : nullptr);
}

GRAPHICS_BUILTIN(f_skeleton_animation_mix)
{
    SetReal(result, -1);
    CInstanceSkeleton* s = Own(self);
    if (s == nullptr) return;
    // Takes two animation names and a number, narrowed to float. As with the skin, 1 reports only
    // that a skeleton was there.
    InstanceSkeleton_SetMix(*s, KXGetString(args, 0), KXGetString(args, 1), float(KXGetReal(args, 2)));
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_skeleton_animation_clear)
{
    // Clearing a track answers 0 in either case, like setting a frame.
    SetReal(result, 0);
    if (CInstanceSkeleton* s = Own(self)) InstanceSkeleton_ClearTrack(*s, KXGetInt32(args, 0));
}

GRAPHICS_BUILTIN(f_skeleton_attachment_get)
{
    CInstanceSkeleton* s = Own(self);
    RValue_SetString(result, s != nullptr ? InstanceSkeleton_AttachmentName(*s, KXGetString(args, 0)) : nullptr);
}

GRAPHICS_BUILTIN(f_skeleton_attachment_set)
{
    SetReal(result, -1);
    CInstanceSkeleton* s = Own(self);
    if (s == nullptr) return;
    const char* slot = KXGetString(args, 0);
    // Owns a copy of the text, so the pointer handed on stays valid through the lookup, the
    // creation and the final set.
    std::string name;
    bool none = false;
    // The second argument has three forms, tried in order: a string names an attachment, a number
    // that finds a sprite uses that sprite's name, and a number without a sprite means no
    // attachment. Testing for a string first keeps a name such as "12" from being taken as a
    // sprite index.
    if (args[1].kind == VALUE_STRING) {
        const char* text = KXGetString(args, 1);
        name = text != nullptr ? text : "";
    } else if (const CSprite* sprite = Sprite_Get(KXGetInt32(args, 1))) {
        // A sprite's name; the attachment is made from it on first use.
        name = sprite->name != nullptr ? sprite->name : "";
        // The lookup lets a second call with the same sprite reuse the attachment instead of
        // making another. A new one uses subimage 0 and the sprite's own origin.
        if (InstanceSkeleton_FindAttachment(*s, slot, name.c_str()) == nullptr)
            InstanceSkeleton_CreateAttachmentFromSprite(*s, name.c_str(), sprite->index, 0, float(sprite->origin_x),
                                                        float(sprite->origin_y), 1, 1, 0);
    } else {
        none = true;
    }
    // Null and an empty name are kept distinct: null is passed only when the number found no
    // sprite, while an empty string goes through as a name.
    InstanceSkeleton_SetAttachment(*s, slot, none ? nullptr : name.c_str(), false);
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_skeleton_attachment_create)
{
    SetReal(result, -1);
    CInstanceSkeleton* s = Own(self);
    const int sprite = KXGetInt32(args, 1), subimg = KXGetInt32(args, 2);
    // All three conditions are settled before anything is created, so a refused call leaves the
    // skeleton unchanged and the answer at -1.
    if (s == nullptr || Sprite_Get(sprite) == nullptr || subimg < 0) return;
    // The sprite is passed by index, not by pointer, and the last five arguments go through in
    // script order as floats.
    InstanceSkeleton_CreateAttachmentFromSprite(*s, KXGetString(args, 0), sprite, subimg, float(KXGetReal(args, 3)),
                                                float(KXGetReal(args, 4)), float(KXGetReal(args, 5)),
                                                float(KXGetReal(args, 6)), float(KXGetReal(args, 7)));
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_skeleton_collision_draw_set)
{
    SetReal(result, -1);
    CInstanceSkeleton* s = Own(self);
    if (s == nullptr) return;
    // Truth is decided by a threshold, not by being nonzero: 1 turns drawing on, while 0.5 and
    // negative numbers turn it off.
    s->draw_collision = KXGetReal(args, 0) > 0.5;
    SetReal(result, 1);
}

// One body for the four bone functions, which differ only in the call made. The answer has three
// values: -1 without a skeleton, otherwise 1 or 0 as Bone returns true or false. The second
// argument is the map handle.
template <bool (*Bone)(CInstanceSkeleton&, const char*, int)>
GRAPHICS_BUILTIN(BoneMap)
{
    CInstanceSkeleton* s = Own(self);
    SetReal(result, s == nullptr ? -1 : Bone(*s, KXGetString(args, 0), KXGetInt32(args, 1)) ? 1 : 0);
}

// These wrappers give the getters the exact signature BoneMap's template parameter asks for, since
// a function pointer there must match it in each parameter type. The setters are passed directly.
bool GetBoneData(CInstanceSkeleton& s, const char* bone, int map) { return InstanceSkeleton_GetBoneData(s, bone, map); }
bool GetBoneState(CInstanceSkeleton& s, const char* bone, int map) { return InstanceSkeleton_GetBoneState(s, bone, map); }

GRAPHICS_BUILTIN(f_skeleton_get_minmax)
{
    float box[4] = {};
    CInstanceSkeleton* s = Own(self);
    // The zeros are written again because a failing call may already have changed part of the box.
    // The script gets four elements in any case.
    if (s == nullptr || !InstanceSkeleton_GetBounds(*s, &box[0], &box[1], &box[2], &box[3])) box[0] = box[1] = box[2] = box[3] = 0;
    Array_CreateResult(result, 4, double(box[0]), double(box[1]), double(box[2]), double(box[3]));
}

GRAPHICS_BUILTIN(f_skeleton_get_num_bounds)
{
    CInstanceSkeleton* s = Own(self);
    SetReal(result, s != nullptr ? InstanceSkeleton_BoundsCount(*s) : 0);
}

// n, the polygon's name, then its n points; 0, "" when there is none.
GRAPHICS_BUILTIN(f_skeleton_get_bounds)
{
    CInstanceSkeleton* s = Own(self);
    const char* name = "";
    // The name is filled in through the pointer, and starts as an empty string so that it is never
    // null before the call.
    const std::vector<float>* points = s != nullptr ? InstanceSkeleton_BoundsPolygon(*s, KXGetInt32(args, 0), &name) : nullptr;
    if (points == nullptr) {
        // Array_CreateResult is given numbers only, so element 1 starts as 0.0 and is then
        // overwritten with the string. The same two steps are used below.
        Array_CreateResult(result, 2, 0.0, 0.0);
        if (RValue* v = RValue_ArrayElementForWrite(result, 1)) RValue_SetString(v, "");
        return;
    }
    // The points are stored flat as x, y pairs: 8 floats make n = 4, and the result has 2 + 8 = 10
    // elements.
    const int n = int(points->size() / 2);
    Array_CreateResult(result, 2, double(n), 0.0);
    if (RValue* v = RValue_ArrayElementForWrite(result, 1)) RValue_SetString(v, name);
    // The array was created with two elements, so the coordinates are added from index 2 on; an
    // element that cannot be obtained is skipped.
    for (int i = 0; i < 2 * n; ++i)
        if (RValue* v = RValue_ArrayElementForWrite(result, 2 + i)) RValue_SetReal(v, (*points)[size_t(i)]);
}


// sprite, animation, skin, frame, x, y, xscale, yscale, angle, colour, alpha
GRAPHICS_BUILTIN(f_draw_skeleton)
{
    // The answer is -1 whether or not something was drawn, so a script cannot tell a missing
    // skeleton from a finished draw.
    SetReal(result, -1);
    const CSpriteSkeleton* skeleton = SkeletonOf(args);
    if (skeleton == nullptr) return;
    // The calling instance goes along as the last argument; the time and collision forms do not
    // pass it.
    InstanceSkeleton_DrawWithNames(*skeleton, Name(args, 1), Name(args, 2), KXGetInt32(args, 3), KXGetFloat(args, 4),
                                   KXGetFloat(args, 5), KXGetFloat(args, 6), KXGetFloat(args, 7),
                                   KXGetFloat(args, 8), KXGetUint32(args, 9), KXGetFloat(args, 10), self);
}

// The same with a time in seconds for the frame.
GRAPHICS_BUILTIN(f_draw_skeleton_time)
{
    SetReal(result, -1);
    const CSpriteSkeleton* skeleton = SkeletonOf(args);
    if (skeleton == nullptr) return;
    // Argument 3 is read as a float so that fractions of a second survive; the other positions
    // match draw_skeleton.
    InstanceSkeleton_DrawAtTime(*skeleton, Name(args, 1), Name(args, 2), KXGetFloat(args, 3), KXGetFloat(args, 4),
                                KXGetFloat(args, 5), KXGetFloat(args, 6), KXGetFloat(args, 7), KXGetFloat(args, 8),
                                KXGetUint32(args, 9), KXGetFloat(args, 10));
}

// sprite, animation, frame, x, y, xscale, yscale, angle, colour (the lines
// take the drawing colour).
GRAPHICS_BUILTIN(f_draw_skeleton_collision)
{
    SetReal(result, -1);
    const CSpriteSkeleton* skeleton = SkeletonOf(args);
    if (skeleton == nullptr) return;
    // There is no skin argument, so each position after the animation is one lower than in
    // draw_skeleton: x is argument 3, not 4. The colour at 8 is accepted but not read.
    InstanceSkeleton_DrawCollision(*skeleton, Name(args, 1), KXGetInt32(args, 2), KXGetFloat(args, 3),
                                   KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetFloat(args, 6),
                                   KXGetFloat(args, 7));
}

// instance, animation, skin, frame, x, y, xscale, yscale, angle, colour, alpha
GRAPHICS_BUILTIN(f_draw_skeleton_instance)
{
    SetReal(result, -1);
    const int32_t id = KXGetInt32(args, 0);
    // A missing instance goes to the console and not to the runtime error report, so the answer
    // stays -1 and the handler simply returns.
    CInstance* instance = Instance_Find(id);
    if (instance == nullptr) {
        ErrorConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    // Checks the sprite the target instance has now, not the caller's. Another kind of sprite ends
    // the call without a message, unlike a skeleton sprite whose instance has no posed skeleton.
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    if (sprite == nullptr || sprite->kind != kSpriteSkeleton) return;
    const CInstanceSkeleton* other = InstanceSkeleton_Get(instance);
    if (other == nullptr) {
        ErrorConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // Rounding down before the conversion matters below zero: 2.7 gives 2 either way, but -0.5
    // gives -1 where plain truncation would give 0.
    InstanceSkeleton_DrawInstanceCopy(*other, Name(args, 1), Name(args, 2),
                                      Number_TruncInt32(std::floor(KXGetReal(args, 3))), KXGetFloat(args, 4),
                                      KXGetFloat(args, 5), KXGetFloat(args, 6), KXGetFloat(args, 7),
                                      KXGetFloat(args, 8), KXGetUint32(args, 9), KXGetFloat(args, 10));
}

// Named arrays are needed because a string literal cannot be a template argument; a constant with
// static storage can.
constexpr char kAnimationList[] = "skeleton_animation_list";
constexpr char kSkinList[] = "skeleton_skin_list";
constexpr char kSlotMap[] = "skeleton_slot_map";

// The bone and list entries are instances of BoneMap and ListFromSkeleton, so another function of
// either sort needs a row here and a function to pass, not a new handler.
const GraphicsBuiltin kSkeletonBuiltins[] = {
    {"skeleton_animation_set", f_skeleton_animation_set, 1, 0},
    {"skeleton_animation_set_ext", f_skeleton_animation_set_ext, 2, 0},
    {"skeleton_animation_get", f_skeleton_animation_get, 0, 0},
    {"skeleton_animation_get_ext", f_skeleton_animation_get_ext, 1, 0},
    {"skeleton_animation_mix", f_skeleton_animation_mix, 3, 0},
    {"skeleton_animation_clear", f_skeleton_animation_clear, 1, 0},
    {"skeleton_animation_get_duration", f_skeleton_animation_get_duration, 1, 0},
    {"skeleton_animation_get_frames", f_skeleton_animation_get_frames, 1, 0},
    {"skeleton_animation_get_frame", f_skeleton_animation_get_frame, 1, 0},
    {"skeleton_animation_set_frame", f_skeleton_animation_set_frame, 2, 0},
    {"skeleton_skin_set", f_skeleton_skin_set, 2, 0},
    {"skeleton_skin_get", f_skeleton_skin_get, 2, 0},
    {"skeleton_attachment_set", f_skeleton_attachment_set, 2, 0},
    {"skeleton_attachment_get", f_skeleton_attachment_get, 2, 0},
    {"skeleton_attachment_create", f_skeleton_attachment_create, 8, 0},
    {"skeleton_collision_draw_set", f_skeleton_collision_draw_set, 1, 0},
    {"skeleton_bone_data_get", BoneMap<GetBoneData>, 2, 0},
    {"skeleton_bone_data_set", BoneMap<InstanceSkeleton_SetBoneData>, 2, 0},
    {"skeleton_bone_state_get", BoneMap<GetBoneState>, 2, 0},
    {"skeleton_bone_state_set", BoneMap<InstanceSkeleton_SetBoneState>, 2, 0},
    {"skeleton_get_minmax", f_skeleton_get_minmax, 0, 0},
    {"skeleton_get_num_bounds", f_skeleton_get_num_bounds, 0, 0},
    {"skeleton_get_bounds", f_skeleton_get_bounds, 1, 0},
    {"draw_skeleton", f_draw_skeleton, 11, 0},
    {"draw_skeleton_time", f_draw_skeleton_time, 11, 0},
    {"draw_skeleton_collision", f_draw_skeleton_collision, 9, 0},
    {"draw_skeleton_instance", f_draw_skeleton_instance, 11, 0},
    {"skeleton_animation_list", ListFromSkeleton<kAnimationList, InstanceSkeleton_ListAnimations>, 2, 0},
    {"skeleton_skin_list", ListFromSkeleton<kSkinList, InstanceSkeleton_ListSkins>, 2, 0},
    {"skeleton_slot_data", ListFromSkeleton<kSlotMap, InstanceSkeleton_ListSlots>, 2, 0},
};

}  // namespace

void GraphicsFamily_RegisterSkeleton()
{
    // The size is taken from the array itself, so a new row needs no count to be updated.
    GraphicsFamily_Register(kSkeletonBuiltins, GraphicsTableSize(kSkeletonBuiltins));
}
