// The code entries this area writes.
#include "game/common/common_scripts.h"
#include "game/entry_binding.h"
#include "game/script_ids.h"

namespace {
// Each row ties a script id to the function that runs for it, so every function here must keep the
// signature that COMMON_SCRIPT declares. Native code depends on these rows as well: DrawTurnedQuad
// reaches Common_DrawSpritePosColor by its id, and GameDraw_TextOutlined does the same for the
// outlined text. A new script needs its declaration in common_scripts.h, an id and a row here;
// declaring it alone binds nothing.
const EntryBinding kCommonRows[] = {
    {script_id::angle_approach, &Common_AngleApproach},
    {script_id::approach, &Common_Approach},
    {script_id::draw_sprite_outlined, &Common_DrawSpriteOutlined},
    {script_id::draw_sprite_pos_color, &Common_DrawSpritePosColor},
    {script_id::draw_sprite_pos_transform_rotate, &Common_DrawSpritePosTransformRotate},
    {script_id::draw_sprite_scaled_rotated, &Common_DrawSpriteScaledRotated},
    {script_id::draw_sprite_shadow, &Common_DrawSpriteShadow},
    {script_id::draw_text_outlined, &Common_DrawTextOutlined},
    {script_id::draw_text_shadow, &Common_DrawTextShadow},
    {script_id::draw_text_shadow_ext, &Common_DrawTextShadowExt},
    {script_id::ds_list_delete_all, &Common_DsListDeleteAll},
    {script_id::ds_list_random, &Common_DsListRandom},
    {script_id::ds_list_reverse, &Common_DsListReverse},
    {script_id::instance_list_random, &Common_InstanceListRandom},
    {script_id::instance_nearest_list, &Common_InstanceNearestList},
    {script_id::mouse_over, &Common_MouseOver},
    {script_id::percent_chance, &Common_PercentChance},
    {script_id::script26, &Common_Script26},
    {script_id::script27, &Common_Script27},
    {script_id::shader_set_uniform_color, &Common_ShaderSetUniformColor},
    {script_id::shader_set_uniform_rgba, &Common_ShaderSetUniformRgba},
    {script_id::smooth_approach, &Common_SmoothApproach},
    {script_id::stick_to, &Common_StickTo},
    {script_id::stick_to_angle, &Common_StickToAngle},
    {script_id::string_split, &Common_StringSplit},
    {script_id::within, &Common_Within},
};
}  // namespace

// Hands over the array itself, so adding a row needs no count changed here.
EntryList Game_CommonEntries() { return MakeEntryList(kCommonRows); }
