// Named constants: the built-in table, case-insensitive find against the
// case-sensitive resolve, assets before constants, and extension names.
#include <cmath>
#include <cstring>

#include "variables_test_support.h"

namespace {

// Fills the constant table after the base setup, so each test begins with the built-in names
// registered. Tests that need a different table call Code_Constant_Free and register again.
class ConstantsTest : public VariablesTest {
protected:
    void SetUp() override
    {
        VariablesTest::SetUp();
        Code_Constant_RegisterAll();
    }
    static double find(const char* name)
    {
        // A missing name gives NAN, which compares unequal to everything, so an EXPECT_EQ on a
        // misspelt name fails instead of matching by chance.
        const RValue* value = Code_Constant_Find(name);
        return value != nullptr ? value->val : NAN;
    }
};

TEST_F(ConstantsTest, SampleValues)
{
    // Colours keep red in the lowest byte and blue in the highest: c_red is 255, c_aqua is
    // 0xFFFF00 and c_orange is 0x40A0FF, which is red 255, green 160, blue 64.
    const struct {
        const char* name;
        double value;
    } samples[] = {
        {"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5}, {"local", -7},
        {"true", 1}, {"false", 0},
        {"pi", static_cast<double>(3.14159265358979f)},
        {"pr_trianglefan", 6},
        {"c_aqua", 16776960}, {"c_black", 0}, {"c_red", 255}, {"c_white", 16777215}, {"c_orange", 4235519},
        {"c_silver", 12632256}, {"c_ltgray", 12632256},
        {"bm_src_colour", 3}, {"bm_inv_src_colour", 4}, {"bm_src_alpha_sat", 11},
        {"mb_any", -1}, {"mb_middle", 3},
        {"vk_nokey", 0}, {"vk_enter", 13}, {"vk_return", 13}, {"vk_alt", 18}, {"vk_left", 37}, {"vk_up", 38},
        {"vk_f12", 123}, {"vk_numpad9", 105}, {"vk_multiply", 106}, {"vk_lshift", 160}, {"vk_ralt", 165},
        {"gp_face1", 32769}, {"gp_start", 32778}, {"gp_padr", 32784}, {"gp_axisrv", 32788},
        {"ev_create", 0}, {"ev_clean_up", 12}, {"ev_step", 3}, {"ev_collision", 4}, {"ev_draw", 8},
        {"ev_pre_create", 14}, {"ev_global_release", 13}, {"ev_joystick1_button8", 28},
        {"ev_joystick2_button1", 36}, {"ev_global_middle_release", 58}, {"ev_mouse_wheel_down", 61},
        {"ev_user15", 25}, {"ev_close_button", 30}, {"ev_step_end", 2}, {"ev_gesture_rotate_end", 12},
        {"ev_global_gesture_tap", 64}, {"ev_async", 62}, {"ev_gui", 64}, {"ev_system_event", 75},
        {"fa_readonly", 1}, {"fa_archive", 32}, {"cr_size_all", -22}, {"cr_size_nesw", -6},
        {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7}, {"phy_joint_frequency", 18},
        {"phy_debug_render_collision_pairs", 64},
        {"audio_3d", 2}, {"ugc_match_ControllerBindings", 11}, {"buffer_text", 13}, {"buffer_seek_end", 2},
    };
    for (const auto& s : samples) EXPECT_EQ(find(s.name), s.value) << s.name;
    // The constant is rounded to float before it is widened to double, so it differs from the
    // double value of pi from the eighth significant digit. Storing a more exact value would
    // change what scripts see.
    EXPECT_NE(find("pi"), 3.141592653589793);
    EXPECT_EQ(find("pi"), 3.1415927410125732);
}

TEST_F(ConstantsTest, TheTableInOrder)
{
    // 480 names, the twelve audio names twice; the operating-system names
    // come only from the platform.
    ASSERT_EQ(Code_Constant_Count(), 492);
    for (int32_t i = 0; i < Code_Constant_Count(); ++i)
        EXPECT_NE(std::strncmp(Code_Constant_NameAt(i), "os_", 3), 0) << Code_Constant_NameAt(i);
    EXPECT_STREQ(Code_Constant_NameAt(0), "self");
    EXPECT_STREQ(Code_Constant_NameAt(8), "pi");
    EXPECT_STREQ(Code_Constant_NameAt(9), "pr_pointlist");
    EXPECT_STREQ(Code_Constant_NameAt(Code_Constant_Count() - 1), "buffer_seek_end");
    int audio = 0;
    // Repeated registration keeps both rows instead of merging them, so a name from the audio
    // group is met twice when walking by index.
    for (int32_t i = 0; i < Code_Constant_Count(); ++i)
        if (std::strcmp(Code_Constant_NameAt(i), "audio_falloff_none") == 0) ++audio;
    EXPECT_EQ(audio, 2);
    for (int32_t i = 0; i < Code_Constant_Count(); ++i) EXPECT_EQ(Code_Constant_ValueAt(i)->Kind(), VALUE_REAL);
}

TEST_F(ConstantsTest, FindIgnoresCaseResolveDoesNot)
{
    // Find ignores case in the whole name but still needs the full length, so one extra letter
    // gives null.
    EXPECT_EQ(find("VK_LEFT"), 37.0);
    EXPECT_EQ(find("Vk_Left"), 37.0);
    EXPECT_EQ(Code_Constant_Find("vk_leftt"), nullptr);

    RValue out = RValue_MakeUndefined();
    // A failed resolve does not leave the output as it was: the undefined value becomes the real
    // number -1. Callers must test the return value, since -1 is also the value of "self".
    EXPECT_FALSE(Code_Constant_Resolve("VK_LEFT", &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, -1.0);
    EXPECT_TRUE(Code_Constant_Resolve("vk_left", &out));
    EXPECT_EQ(out.val, 37.0);
}

TEST_F(ConstantsTest, NewestWinsAndStringsAreShared)
{
    // Adding an existing name appends a second row, raising the count from 492 to 493, and lookup
    // then prefers the later row. The built-in value is hidden, not overwritten.
    Code_Constant_AddReal("c_red", 1);
    EXPECT_EQ(find("c_red"), 1.0);
    EXPECT_EQ(Code_Constant_Count(), 493);

    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "lobby");
    Code_Constant_Add("title", &text);
    // The table takes its own reference to the string, so the count goes from 1 to 2. Resolving
    // into out makes it 3, and freeing out and then the table brings it back to 1, which shows
    // that Code_Constant_Free releases the values it holds.
    EXPECT_EQ(text.pString->refCount, 2);
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Code_Constant_Resolve("title", &out));
    EXPECT_STREQ(RValue_GetStringText(&out), "lobby");
    EXPECT_EQ(text.pString->refCount, 3);
    RValue_Free(&out);
    Code_Constant_Free();
    EXPECT_EQ(text.pString->refCount, 1);
    EXPECT_EQ(Code_Constant_Count(), 0);
    RValue_Free(&text);
}

TEST_F(ConstantsTest, AssetsComeBeforeConstants)
{
    // Works on a copy of the current host so that its other callbacks are kept. The changes take
    // effect with Script_SetHost, which must follow the edits.
    ScriptHost host = Script_Host();
    // An asset lookup answers with the asset's index, or -1 when the name is not found. This
    // sprite deliberately shares its name with a built-in colour.
    host.findAsset[static_cast<int>(AssetKind::Sprite)] = [](const char* name) { return std::strcmp(name, "c_red") == 0 ? 4 : -1; };
    host.findAsset[static_cast<int>(AssetKind::Room)] = [](const char* name) { return std::strcmp(name, "rm_arena") == 0 ? 2 : -1; };
    Script_SetHost(host);
    RValue out = RValue_MakeUndefined();
    // The sprite index 4 is found first and hides the colour value 255.
    EXPECT_TRUE(Code_Constant_Resolve("c_red", &out));
    EXPECT_EQ(out.val, 4.0);
    EXPECT_TRUE(Code_Constant_Resolve("rm_arena", &out));
    EXPECT_EQ(out.val, 2.0);
    // No asset has this name, so the search falls through to the table and gives 0xFF0000, blue in
    // the highest byte.
    EXPECT_TRUE(Code_Constant_Resolve("c_blue", &out));
    EXPECT_EQ(out.val, 16711680.0);
    EXPECT_FALSE(Code_Constant_Resolve("spr_nothing", &out));
    EXPECT_EQ(out.val, -1.0);
}

TEST_F(ConstantsTest, ValidNames)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"abc", true}, {"_x", true}, {"A1_b2", true}, {"_", true},
        {"", false}, {"1abc", false}, {"a-b", false}, {"a b", false}, {"é", false}, {"a.", false},
    };
    // A name consists of ASCII letters, digits and underscores and may not begin with a digit.
    // Empty text, an accented letter and, below, a null pointer are refused.
    for (const auto& c : cases) EXPECT_EQ(Code_Constant_IsValidName(c.text), c.valid) << c.text;
    EXPECT_FALSE(Code_Constant_IsValidName(nullptr));
}

TEST_F(ConstantsTest, ExtensionAndOptionConstants)
{
    // Surrounding spaces, tabs and line breaks are stripped before the name is checked and stored.
    // The constant is registered with the value 0.
    EXPECT_TRUE(Code_Constant_AddExtension("  \tEXT_LIMIT \n"));
    EXPECT_EQ(find("EXT_LIMIT"), 0.0);
    EXPECT_TRUE(message_boxes().empty());

    EXPECT_FALSE(Code_Constant_AddExtension(" 9lives"));
    ASSERT_EQ(message_boxes().size(), 1u);
    // The message quotes the name after stripping, so the leading space of " 9lives" is gone. The
    // two spaces after the name are part of the expected text.
    EXPECT_EQ(message_boxes()[0], "Constant name 9lives  is not valid.");
    EXPECT_EQ(Code_Constant_Find("9lives"), nullptr);

    // Preparation stops at the first invalid option constant.
    ScriptHost host = Script_Host();
    host.optionConstantCount = [] { return 3; };
    host.optionConstantName = [](int32_t i) {
        static const char* const names[] = {"OPT_A", "bad name", "OPT_C"};
        return names[i];
    };
    Script_SetHost(host);
    // OPT_A is added before the invalid second name is reached and stays in the table after the
    // failure. OPT_C is valid but comes later, so it is not registered.
    EXPECT_FALSE(Code_Constant_Prepare());
    EXPECT_EQ(find("OPT_A"), 0.0);
    EXPECT_EQ(Code_Constant_Find("OPT_C"), nullptr);
    EXPECT_EQ(message_boxes().back(), "Constant name bad name  is not valid.");
}

TEST_F(ConstantsTest, PlatformConstantsFollowTheTable)
{
    // The fixture has already filled the table, so it is emptied first; registering on top would
    // add a second set of rows and upset the count below.
    Code_Constant_Free();
    ScriptHost host = Script_Host();
    // The callback runs after the built-in rows are in place, so its constant lands at index 492,
    // directly behind the 492 built-in rows at 0 to 491.
    host.registerPlatformConstants = [] { Code_Constant_AddReal("os_browser_test", 9); };
    Script_SetHost(host);
    Code_Constant_RegisterAll();
    EXPECT_EQ(Code_Constant_Count(), 493);
    EXPECT_STREQ(Code_Constant_NameAt(492), "os_browser_test");
}

TEST_F(ConstantsTest, CallConventionsOnlyWhereExternalFunctionsAreAllowed)
{
    EXPECT_EQ(find("dll_stdcall"), 1.0);
    // Counted while the call conventions are present, to compare with the table built without
    // them.
    const int32_t with = Code_Constant_Count();
    Code_Constant_Free();
    // Passing false drops just the two call convention names. The neighbouring "ty_string" and the
    // file attributes must remain, so the flag cannot be used to skip a larger group.
    Code_Constant_RegisterAll(false);
    EXPECT_EQ(Code_Constant_Count(), with - 2);
    EXPECT_EQ(Code_Constant_Find("dll_cdecl"), nullptr);
    EXPECT_EQ(Code_Constant_Find("dll_stdcall"), nullptr);
    EXPECT_EQ(find("ty_string"), 1.0);
    EXPECT_EQ(find("fa_readonly"), 1.0);
}

}  // namespace
