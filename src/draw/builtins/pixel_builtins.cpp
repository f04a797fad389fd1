#include "draw/builtins/pixel_builtins.h"

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/values/builtin_function.h"
#include "gfx/startup/startup.h"
#include "script/builtins/builtin_registry.h"

namespace {

const char* const kNames[] = {
    // Surfaces: made, bound and read on the device.
    "surface_create", "surface_create_ext", "surface_create_special", "surface_resize", "surface_set_target",
    "surface_set_target_ext", "surface_getpixel", "surface_getpixel_ext", "surface_save", "surface_save_part",
    "surface_copy", "surface_copy_part", "surface_get_texture",
    // The screen's pixels.
    "screen_save", "screen_save_part", "draw_getpixel", "draw_getpixel_ext",
    // Images made from the screen, a surface or a texture's pixels.
    "sprite_create_from_screen", "sprite_add_from_screen", "sprite_create_from_surface", "sprite_add_from_surface",
    "background_create_from_screen", "background_create_from_surface", "sprite_save", "background_save",
    // Buffers from and to surfaces.
    "buffer_get_surface", "buffer_set_surface",
    // Shaders: only the real compiler answers.
    "shaders_are_supported", "shader_is_compiled", "shader_set", "shader_get_uniform", "shader_get_sampler_index",
    // Vertex buffers the game builds and submits.
    "vertex_create_buffer", "vertex_create_buffer_ext", "vertex_create_buffer_from_buffer",
    "vertex_create_buffer_from_buffer_ext", "vertex_submit", "vertex_freeze",
    // Texture queries.
    "texture_get_width", "texture_get_height", "texture_get_texel_width", "texture_get_texel_height",
    "texture_get_uvs", "sprite_get_texture", "background_get_texture", "font_get_texture",
    // The adapter's answers: its name and memory (the variable display_aa
    // starts the device itself), and a reset that may ask for antialiasing.
    "os_get_info", "display_reset",
    // The window's place and limits: the made window keeps them (its size
    // and place are answered before it is made); its handle is the made one.
    "window_handle", "window_set_position", "window_set_rectangle", "window_center", "window_set_min_width", "window_set_max_width",
    "window_set_min_height", "window_set_max_height",
};

// The listed records' own routines, by name: the registry may move its records.
std::map<std::string, BuiltinRoutine, std::less<>>& Routines()
{
    static std::map<std::string, BuiltinRoutine, std::less<>> routines;
    return routines;
}

void StartThenCall(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Graphics_StartDeferred();
    if (CurrentBuiltin == nullptr) return;
    const auto found = Routines().find(std::string_view(CurrentBuiltin->name));
    if (found != Routines().end()) found->second(result, self, other, argc, args);
}

}  // namespace

const char* const* PixelBuiltins_Names(size_t* count)
{
    *count = sizeof kNames / sizeof kNames[0];
    return kNames;
}

bool PixelBuiltins_Lists(const char* name)
{
    // Asked of every registered built-in at start-up.
    static const std::unordered_set<std::string_view> listed(std::begin(kNames), std::end(kNames));
    return name != nullptr && listed.count(std::string_view(name)) != 0;
}

void PixelBuiltins_Install()
{
    for (int id = 0; id < Builtin_Count(); ++id) {
        BuiltinFunction* record = Builtin_Record(id);
        if (record == nullptr || record->routine == StartThenCall || !PixelBuiltins_Lists(record->name)) continue;
        Routines()[record->name] = record->routine;
        record->routine = StartThenCall;
    }
}
