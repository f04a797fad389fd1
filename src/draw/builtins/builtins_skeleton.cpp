// The skeleton built-ins. Those on the calling instance work on its posed
// skeleton (draw/sprites/instance_skeleton.h) and answer their no-state
// default when it has none; the rest still answer their defaults.
#include <cstdio>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/small_containers.h"
#include "data/ds/ds_tables.h"
#include "draw/builtins/builtins_family.h"
#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/sprite.h"
#include "runner/instances/instance.h"

namespace {

template <int Value>
GRAPHICS_BUILTIN(AnswerReal)
{
    SetReal(result, Value);
}

// "A string without text".
GRAPHICS_BUILTIN(AnswerNoText) { RValue_SetString(result, nullptr); }

GRAPHICS_BUILTIN(AnswerNoBox) { Array_CreateResult(result, 4, 0.0, 0.0, 0.0, 0.0); }

// The failed polygon: 0 points and an empty name.
GRAPHICS_BUILTIN(AnswerNoPolygon)
{
    Array_CreateResult(result, 2, 0.0, 0.0);
    if (RValue* name = RValue_ArrayElementForWrite(result, 1)) RValue_SetString(name, "");
}

bool IsSkeletonSprite(const RValue* args)
{
    const CSprite* sprite = Sprite_Get(KXGetInt32(args, 0));
    return sprite != nullptr && sprite->kind == kSpriteSkeleton;
}

// The list forms: a sprite that is not a skeleton is reported, then the
// list handle; a skeleton without data fills nothing.
template <const char* Caller>
GRAPHICS_BUILTIN(ListFromSkeleton)
{
    SetReal(result, -1);
    if (!IsSkeletonSprite(args)) {
        char message[128];
        std::snprintf(message, sizeof message, "%s: Sprite is not a Skeleton", Caller);
        Error_ReportRuntime(message, false);
        return;
    }
    if (!DS_Exists(KXGetInt32(args, 1), DS_TYPE_LIST))
        Error_ReportRuntime("Data structure with index does not exist.", false);
}

CInstanceSkeleton* Own(CInstance* self) { return InstanceSkeleton_Get(self); }

GRAPHICS_BUILTIN(f_skeleton_animation_set)
{
    SetReal(result, 0);
    CInstanceSkeleton* s = Own(self);
    if (s == nullptr) return;
    InstanceSkeleton_SetAnimation(*s, KXGetString(args, 0), 0);
    self->image_index = 0;
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_skeleton_animation_set_ext)
{
    SetReal(result, -1);
    CInstanceSkeleton* s = Own(self);
    if (s == nullptr) return;
    const int track = KXGetInt32(args, 1);
    InstanceSkeleton_SetAnimation(*s, KXGetString(args, 0), track);
    if (track == 0) self->image_index = 0;
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_skeleton_animation_get)
{
    CInstanceSkeleton* s = Own(self);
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
    SetReal(result, s != nullptr ? InstanceSkeleton_TrackFrame(*s, KXGetInt32(args, 0)) : 0);
}

GRAPHICS_BUILTIN(f_skeleton_animation_set_frame)
{
    SetReal(result, 0);
    if (CInstanceSkeleton* s = Own(self)) InstanceSkeleton_SetTrackFrame(*s, KXGetInt32(args, 0), float(KXGetReal(args, 1)));
}

GRAPHICS_BUILTIN(f_skeleton_skin_set)
{
    SetReal(result, -1);
    CInstanceSkeleton* s = Own(self);
    if (s == nullptr) return;
    InstanceSkeleton_SetSkin(*s, KXGetString(args, 0));
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_skeleton_skin_get)
{
    CInstanceSkeleton* s = Own(self);
    RValue_SetString(result, s != nullptr ? InstanceSkeleton_SkinName(*s) : nullptr);
}

constexpr char kAnimationList[] = "skeleton_animation_list";
constexpr char kSkinList[] = "skeleton_skin_list";
constexpr char kSlotMap[] = "skeleton_slot_map";

GRAPHICS_BUILTIN(f_draw_skeleton_instance)
{
    SetReal(result, -1);
    const int32_t id = KXGetInt32(args, 0);
    const CInstance* instance = Instance_Find(id);
    if (instance == nullptr) ErrorConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
    else ErrorConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
}

const GraphicsBuiltin kSkeletonBuiltins[] = {
    {"skeleton_animation_set", f_skeleton_animation_set, 1, 0},
    {"skeleton_animation_set_ext", f_skeleton_animation_set_ext, 2, 0},
    {"skeleton_animation_get", f_skeleton_animation_get, 0, 0},
    {"skeleton_animation_get_ext", f_skeleton_animation_get_ext, 1, 0},
    {"skeleton_animation_mix", AnswerReal<-1>, 3, 0},
    {"skeleton_animation_clear", AnswerReal<0>, 1, 0},
    {"skeleton_animation_get_duration", f_skeleton_animation_get_duration, 1, 0},
    {"skeleton_animation_get_frames", f_skeleton_animation_get_frames, 1, 0},
    {"skeleton_animation_get_frame", f_skeleton_animation_get_frame, 1, 0},
    {"skeleton_animation_set_frame", f_skeleton_animation_set_frame, 2, 0},
    {"skeleton_skin_set", f_skeleton_skin_set, 2, 0},
    {"skeleton_skin_get", f_skeleton_skin_get, 2, 0},
    {"skeleton_attachment_set", AnswerReal<-1>, 2, 0},
    {"skeleton_attachment_get", AnswerNoText, 2, 0},
    {"skeleton_attachment_create", AnswerReal<-1>, 8, 0},
    {"skeleton_collision_draw_set", AnswerReal<-1>, 1, 0},
    {"skeleton_bone_data_get", AnswerReal<-1>, 2, 0},
    {"skeleton_bone_data_set", AnswerReal<-1>, 2, 0},
    {"skeleton_bone_state_get", AnswerReal<-1>, 2, 0},
    {"skeleton_bone_state_set", AnswerReal<-1>, 2, 0},
    {"skeleton_get_minmax", AnswerNoBox, 0, 0},
    {"skeleton_get_num_bounds", AnswerReal<0>, 0, 0},
    {"skeleton_get_bounds", AnswerNoPolygon, 1, 0},
    {"draw_skeleton", AnswerReal<-1>, 11, 0},
    {"draw_skeleton_time", AnswerReal<-1>, 11, 0},
    {"draw_skeleton_collision", AnswerReal<-1>, 9, 0},
    {"draw_skeleton_instance", f_draw_skeleton_instance, 11, 0},
    {"skeleton_animation_list", ListFromSkeleton<kAnimationList>, 2, 0},
    {"skeleton_skin_list", ListFromSkeleton<kSkinList>, 2, 0},
    {"skeleton_slot_data", ListFromSkeleton<kSlotMap>, 2, 0},
};

}  // namespace

void GraphicsFamily_RegisterSkeleton()
{
    GraphicsFamily_Register(kSkeletonBuiltins, GraphicsTableSize(kSkeletonBuiltins));
}
