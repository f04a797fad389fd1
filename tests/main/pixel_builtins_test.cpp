// The built-ins that need pixels, listed once: every registered built-in
// whose name says it reads pixels, a texture or the adapter, or places the
// window, is in the list,
// the list names only registered ones, and in a headless game the first
// call of a listed one starts the real device before it runs (and answers),
// while drawing alone leaves the recording device in place.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "draw/builtins/pixel_builtins.h"
#include "gfx/fake/fake_device.h"
#include "gfx/startup/startup.h"
#include "installed_game.h"

namespace {

using namespace harness;

TEST_F(InstalledGameTest, EveryBuiltinReadingPixelsIsInTheList)
{
    Runner_InstallAll();
    Runner_RegisterAllBuiltins();
    std::set<std::string> registered;
    for (int id = 0; id < Builtin_Count(); ++id) {
        const char* name = nullptr;
        ASSERT_TRUE(Builtin_Get(id, &name, nullptr, nullptr, nullptr));
        registered.insert(name);
    }
    // Parts of names that read pixels or what only the real device knows.
    const char* const kReading[] = {"getpixel",     "screen_save",     "_from_screen",        "_from_surface",
                                    "surface_create", "surface_save",  "surface_copy",        "surface_resize",
                                    "surface_set_target", "_get_texture", "texture_get_",     "buffer_get_surface",
                                    "buffer_set_surface", "vertex_create_buffer", "sprite_save", "background_save",
                                    "shaders_are_supported", "shader_is_compiled", "os_get_info",
                                    "window_set_position", "window_set_rectangle", "window_center",
                                    "window_set_min_", "window_set_max_", "window_handle"};
    int reading = 0;
    for (const std::string& name : registered)
        for (const char* part : kReading)
            if (name.find(part) != std::string::npos) {
                ++reading;
                EXPECT_TRUE(PixelBuiltins_Lists(name.c_str())) << name << " reads pixels but is not in the list";
                break;
            }
    EXPECT_GT(reading, 30);
    size_t count = 0;
    const char* const* names = PixelBuiltins_Names(&count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(registered.count(names[i]), 1u) << names[i] << " is not registered";
}

GfxDevice* StandInDevice(OSWindow*, const DevicePresentParams& params, std::string*)
{
    return new FakeDevice(params.width, params.height);
}

TEST_F(InstalledGameTest, AListedBuiltinStartsTheRealDeviceBeforeItRuns)
{
    static bool deferred_at_create, deferred_after_drawing, deferred_after_listed;
    static double supported, surface, texture_width;
    deferred_at_create = deferred_after_drawing = deferred_after_listed = false;
    supported = surface = texture_width = -2;
    int obj = 0;
    Game game = InstalledGame(&obj, 64, 48);
    game.frame_limit = 1;
    game.Place(game.AddRoom("room_only"), obj);
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        deferred_at_create = Graphics_IsDeferred();
        Call(self, "draw_clear", {255});
        Call(self, "draw_rectangle", {1, 1, 5, 5, 0});
        deferred_after_drawing = Graphics_IsDeferred();
        // Asks the device nothing: only the list starts it.
        supported = Call(self, "shaders_are_supported");
        deferred_after_listed = Graphics_IsDeferred();
        surface = Call(self, "surface_create", {8, 8});
        texture_width = Call(self, "texture_get_width", {Call(self, "surface_get_texture", {surface})});
    }));
    Graphics_SetDeviceMaker(StandInDevice);
    EXPECT_EQ(game.Run(), 0);
    Graphics_SetDeviceMaker(nullptr);
    EXPECT_TRUE(deferred_at_create);
    EXPECT_TRUE(deferred_after_drawing);
    EXPECT_FALSE(deferred_after_listed);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(surface, 0);
    EXPECT_GT(texture_width, 0);
}

}  // namespace
