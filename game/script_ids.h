// Code ids of the game's 41 scripts. Game code calls a script through its
// entry in the code table (Game_CallScript), as compiled code does, so an
// area can call a script another area writes.
#pragma once

#include <cstdint>

namespace script_id {
// Names the scripts' code ids, so a caller passes Game_CallScript a constant in place of a bare
// number. The ids run from 0 to 40 without a gap or a repeat. Each number selects an entry in the
// code table, so the two must stay in step: swapping two values here still compiles, but calls
// then run the wrong script. Being inline constexpr, the constants can be included in many source
// files without clashing at link time.
inline constexpr int32_t scr_flaw = 0;
inline constexpr int32_t ai = 1;
inline constexpr int32_t angle_approach = 2;
inline constexpr int32_t approach = 3;
inline constexpr int32_t draw_sprite_outlined = 4;
inline constexpr int32_t draw_sprite_pos_color = 5;
inline constexpr int32_t draw_sprite_pos_transform_rotate = 6;
inline constexpr int32_t draw_sprite_scaled_rotated = 7;
inline constexpr int32_t draw_sprite_shadow = 8;
inline constexpr int32_t draw_text_outlined = 9;
inline constexpr int32_t draw_text_shadow = 10;
inline constexpr int32_t draw_text_shadow_ext = 11;
inline constexpr int32_t ds_list_delete_all = 12;
inline constexpr int32_t ds_list_random = 13;
inline constexpr int32_t ds_list_reverse = 14;
inline constexpr int32_t instance_list_random = 15;
inline constexpr int32_t instance_nearest_list = 16;
inline constexpr int32_t mouse_over = 17;
inline constexpr int32_t percent_chance = 18;
inline constexpr int32_t scr_ai = 19;
inline constexpr int32_t scr_aishove = 20;
inline constexpr int32_t scr_blood = 21;
inline constexpr int32_t scr_bloodarc = 22;
inline constexpr int32_t scr_bloodline = 23;
inline constexpr int32_t scr_bloodsurface = 24;
inline constexpr int32_t scr_bloodsurfacelite = 25;
inline constexpr int32_t scr_dodge = 26;
inline constexpr int32_t scr_mouse = 27;
inline constexpr int32_t scr_shove = 28;
// The digits in such a name are not its id: script25 is 29 and script36 is 32. Take the number
// from the constant, not from the name.
inline constexpr int32_t script25 = 29;
inline constexpr int32_t script26 = 30;
inline constexpr int32_t script27 = 31;
inline constexpr int32_t script36 = 32;
inline constexpr int32_t script37 = 33;
inline constexpr int32_t shader_set_uniform_color = 34;
inline constexpr int32_t shader_set_uniform_rgba = 35;
inline constexpr int32_t smooth_approach = 36;
inline constexpr int32_t stick_to = 37;
inline constexpr int32_t stick_to_angle = 38;
inline constexpr int32_t string_split = 39;
inline constexpr int32_t within = 40;
}  // namespace script_id
