// The custom stage's pictures beside the program: loaded when the menu is
// made, -1 for one that does not decode, and deleted only by the menu's
// destruction, never the placeholders.
#include "menu_run.h"

namespace menu_test {
namespace {

using namespace menu;

// A 1 x 1 picture.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
    0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D,
    0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};

bool BackgroundExists(CInstance* self, double index)
{
    const Arg i(index);
    return CallTrue(self, "background_exists", {&i});
}

TEST_F(MenuRun, CustomPicturesLoadAndABrokenOneGivesMinusOneWithoutFailing)
{
    const std::filesystem::path folder = data_home / "program";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "custom.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
    std::ofstream(folder / "customforeground.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), 20);
    double back = 0, front = 0;
    bool back_alive = false, back_after = true, placeholders_after = false;
    script.watch = [&](int frame) {
        if (frame == 1) {
            CInstance* m = Menu();
            back = Real(m, var::custombg);
            front = Real(m, var::custombgf);
            back_alive = BackgroundExists(m, back);
            CallVoid(m, "instance_destroy");
            back_after = BackgroundExists(m, back);
            placeholders_after = BackgroundExists(m, asset::bg_custom) && BackgroundExists(m, asset::bg_customf);
        }
    };
    ASSERT_EQ(RunWithSoundSpy(3, (folder / "duel").string()), 0) << Duel_FirstError();
    EXPECT_GT(back, 1);
    EXPECT_TRUE(back_alive);
    EXPECT_EQ(front, -1);
    EXPECT_FALSE(back_after);  // the menu's destruction deleted the loaded picture
    EXPECT_TRUE(placeholders_after);
    EXPECT_TRUE(g_errors.empty()) << Duel_FirstError();
}

}  // namespace
}  // namespace menu_test
