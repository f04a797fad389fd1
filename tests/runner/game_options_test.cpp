// The options chunk in both layouts, its defaults and constants, and the
// language table.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

struct OptionsTest : RunnerTest {};

// The literal is unsigned so that Bit(31) does not shift into a sign bit.
uint32_t Bit(int b) { return 1u << b; }

TEST_F(OptionsTest, TheNewLayoutIsReadWordByWord)
{
    OptionsSpec o;
    // Mixes bits that are kept with 19, 28 and 31, which must be dropped. What remains is 0x1 +
    // 0x4 + 0x200000 + 0x4000000 = 0x4200005.
    o.flags = Bit(0) | Bit(2) | Bit(19) | Bit(21) | Bit(26) | Bit(28) | Bit(31);
    o.int4 = 7;
    o.window_colour = 0x123456;
    o.colour_depth = 2;
    o.resolution = 4;
    o.refresh_rate = 5;
    o.int9 = 9;
    o.int10 = 10;
    o.text = "setting";
    o.flag14 = 1;
    ASSERT_TRUE(LoadAll(BuildFile({}, o))) << ErrorText();
    const GameOptions& g = Options();
    EXPECT_EQ(g.flags, Bit(0) | Bit(2) | Bit(21) | Bit(26));  // 19 and 28 to 31 are never read
    EXPECT_EQ(g.int4, 7);
    EXPECT_EQ(g.window_colour, 0x123456u);
    EXPECT_EQ(g.colour_depth, 2);
    EXPECT_EQ(g.resolution, 4);
    EXPECT_EQ(g.refresh_rate, 5);
    EXPECT_EQ(g.int9, 9);
    EXPECT_EQ(g.int10, 10);
    EXPECT_EQ(g.text, "setting");
    EXPECT_EQ(g.flag14, 1u);
}

TEST_F(OptionsTest, AVersionOtherThan2IsRefusedAndTheDefaultsStay)
{
    OptionsSpec o;
    o.version = 3;
    // The zeros here and in the colour differ from the defaults, so a refused chunk that was read
    // anyway would show up in the checks.
    o.flags = 0;
    o.window_colour = 0;
    ASSERT_TRUE(LoadAll(BuildFile({}, o))) << ErrorText();  // the rest of the file still loads
    EXPECT_EQ(Options().flags, kOptionDefaultFlags);
    EXPECT_EQ(Options().window_colour, 0xFFFFFFu);
    EXPECT_EQ(Options().int4, 100);
    EXPECT_EQ(Options().flag14, 255u);
}

TEST_F(OptionsTest, TheOldLayoutMapsEachWordToItsSetting)
{
    // One bit per load catches two words mapped to each other's settings, which a load with
    // several bits set could hide. Bit 23 also depends on the byte-code version, so the last pass
    // relies on the default header having one above 4.
    for (int bit = 0; bit <= 23; ++bit) {
        if (bit == 19) continue;  // no word carries it
        ResetRunnerState();
        OptionsSpec o;
        o.new_layout = false;
        o.flags = Bit(bit);
        ASSERT_TRUE(LoadAll(BuildFile({}, o))) << ErrorText();
        EXPECT_EQ(Options().flags, Bit(bit)) << "bit " << bit;
    }
    // Starts again from the defaults, so the bit 23 left by the last pass cannot mix with the
    // values below.
    ResetRunnerState();
    OptionsSpec o;
    o.new_layout = false;
    o.int4 = 4;
    o.int9 = 9;
    o.int10 = 10;
    o.window_colour = 0xABCDEF;
    o.colour_depth = 1;
    o.resolution = 6;
    o.refresh_rate = 3;
    o.text = "old";
    // Zero is a real value here: the default is 255, so reading 0 back proves that the word was
    // taken from the chunk.
    o.flag14 = 0;
    o.constants = {{"Name", "Value"}};
    ASSERT_TRUE(LoadAll(BuildFile({}, o))) << ErrorText();
    const GameOptions& g = Options();
    EXPECT_EQ(g.int4, 4);
    EXPECT_EQ(g.int9, 9);
    EXPECT_EQ(g.int10, 10);
    EXPECT_EQ(g.window_colour, 0xABCDEFu);
    EXPECT_EQ(g.colour_depth, 1);
    EXPECT_EQ(g.resolution, 6);
    EXPECT_EQ(g.refresh_rate, 3);
    EXPECT_EQ(g.text, "old");
    EXPECT_EQ(g.flag14, 0u);
    ASSERT_EQ(g.constants.size(), 1u);
    EXPECT_EQ(g.constants[0].name, "Name");
}

TEST_F(OptionsTest, FlagBits23To27OutliveTheDefaults)
{
    OptionsSpec first;
    // Sets all five bits that the defaults do not touch. There is deliberately no reset between
    // the loads in this test, because what carries over from one to the next is the thing being
    // checked.
    first.flags = Bit(23) | Bit(24) | Bit(25) | Bit(26) | Bit(27);
    ASSERT_TRUE(LoadAll(BuildFile({}, first)));

    // The next load's defaults keep them; an old-layout chunk clears 24 and
    // 25 and leaves 26 and 27.
    OptionsSpec old;
    old.new_layout = false;
    old.flags = 0;
    ASSERT_TRUE(LoadAll(BuildFile({}, old)));
    // 0x1F << 23 masks bits 23 to 27. Bit 23 is gone as well, since the old layout has a word for
    // it and that word is 0 here.
    EXPECT_EQ(Options().flags & (0x1Fu << 23), Bit(26) | Bit(27));

    // Setting the defaults merges them with the surviving bits 26 and 27, while Option_Reset below
    // drops those two as well. Only the reset gives a state that does not depend on earlier loads.
    Option_SetDefaults();
    EXPECT_EQ(Options().flags, kOptionDefaultFlags | Bit(26) | Bit(27));
    Option_Reset();
    EXPECT_EQ(Options().flags, kOptionDefaultFlags);
}

TEST_F(OptionsTest, Bit23IsReadAboveByteCodeVersion4)
{
    for (bool new_layout : {true, false}) {
        // 4 and 5 lie on either side of the limit. At version 4 the bit is set in the chunk but
        // must still come out clear, in both layouts.
        for (int version : {4, 5}) {
            ResetRunnerState();
            HeaderSpec h;
            h.bytecode_version = version;
            OptionsSpec o;
            o.new_layout = new_layout;
            o.flags = Bit(23);
            ASSERT_TRUE(LoadAll(BuildFile(h, o))) << ErrorText();
            EXPECT_EQ(Options().Flag(23), version > 4) << version << (new_layout ? " new" : " old");
        }
    }
}

TEST_F(OptionsTest, TwoConstantsActAtOnceAndTheOthersAreKept)
{
    OptionsSpec o;
    // The two names with @@ are applied during the load. The nullopt makes a constant that has no
    // value at all, which has_value keeps apart from one whose value is an empty string.
    o.constants = {{"@@SleepMargin", "1"},  {"@@DrawColour", "0xFF0000"}, {"VersionMajor", "3"},
                   {"VersionMinor", "1"},   {"Empty", std::nullopt},      {"Plain", "text"}};
    // The margin is 5 before the load, so the 1 seen afterwards can only have come from the chunk:
    // the later of the two writers wins.
    Runner_ParseCommandLine("-sleepmargin 5");
    EXPECT_EQ(Timing_GetSleepMargin(), 5);
    ASSERT_TRUE(LoadAll(BuildFile({}, o))) << ErrorText();
    const GameOptions& g = Options();
    EXPECT_EQ(Timing_GetSleepMargin(), 1);  // the chunk's constant still sets it
    EXPECT_TRUE(g.draw_colour_given);
    EXPECT_EQ(g.draw_colour, 0xFF0000u);
    // The version constants fill these fields and also stay in the list, unlike the two with @@.
    // The four that are kept hold their file order, so VersionMajor moves from index 2 to index 0.
    EXPECT_EQ(g.version_major, 3);
    EXPECT_EQ(g.version_minor, 1);
    ASSERT_EQ(g.constants.size(), 4u);  // the two applied ones are not kept
    EXPECT_EQ(g.constants[0].name, "VersionMajor");
    EXPECT_EQ(g.constants[2].name, "Empty");
    EXPECT_FALSE(g.constants[2].has_value);
    EXPECT_EQ(g.constants[3].value, "text");
}

TEST_F(OptionsTest, DrawColourTextForms)
{
    // The prefix picks the base: 0x is hexadecimal, a leading 0 is octal, so 010 is 8, and the
    // rest is decimal. The first value is the largest 32-bit one and would not fit a signed int.
    const std::pair<const char*, uint32_t> cases[] = {
        {"4294967295", 0xFFFFFFFFu}, {"0xFF0000", 0xFF0000u}, {"255", 255u}, {"010", 8u}};
    for (auto [text, colour] : cases) {
        ResetRunnerState();
        OptionsSpec o;
        o.constants = {{"@@DrawColour", text}};
        ASSERT_TRUE(LoadAll(BuildFile({}, o)));
        EXPECT_EQ(Options().draw_colour, colour) << text;
    }
}

TEST_F(OptionsTest, NoErrorsOutlivesTheDefaultsAndInAWindowClearsFullscreen)
{
    // Without the switch the setting is on, so the false found later comes from -noerrors. That
    // switch is parsed before the second load, whose defaults must not turn the errors back on.
    ASSERT_TRUE(LoadAll(BuildFile()));
    EXPECT_TRUE(Options().show_errors);

    OptionsSpec o;
    o.flags = Bit(option_bit::kFullscreen) | Bit(option_bit::kShowCursor);
    Runner_ParseCommandLine("-noerrors -inawindow");
    ASSERT_TRUE(LoadAll(BuildFile({}, o)));
    EXPECT_FALSE(Options().show_errors);
    EXPECT_FALSE(Options().Flag(option_bit::kFullscreen));
    EXPECT_TRUE(Options().Flag(option_bit::kShowCursor));
}

TEST_F(OptionsTest, BrokenChunksAreRefused)
{
    // A constant without a name.
    OptionsSpec o;
    o.constants = {{"A", "1"}};
    std::vector<uint8_t> bytes = BuildFile({}, o);
    // The zero takes away the name of constant A and leaves the rest of the chunk whole, so the
    // load must fail on the name and not on a length.
    PutU32(bytes, WordAt(bytes, tags::OPTN, options_word::kConstants), 0);
    EXPECT_FALSE(LoadAll(bytes));
    EXPECT_NE(ErrorText().find("has no name"), std::string::npos) << ErrorText();

    // Chunks that end before their last setting.
    for (bool new_layout : {true, false}) {
        ResetRunnerState();
        OptionsSpec s;
        s.new_layout = new_layout;
        bytes = BuildFile({}, s);
        uint64_t optn = ChunkOffset(bytes, tags::OPTN);
        // A chunk is a 4-byte tag, a 4-byte length and then the data, so the length is at offset 4
        // and the data starts at 8.
        uint32_t length = GetU32(bytes, optn + 4);
        // Cut the chunk to 10 words; the lost bytes join an unread HELP gap.
        PutU32(bytes, optn + 4, 40);
        std::vector<uint8_t> gap = {'H', 'E', 'L', 'P', 0, 0, 0, 0};
        // The HELP header takes 8 of the bytes that were cut off, and its length covers the rest.
        // With a length of 100, 60 bytes are lost: 8 for the header and 52 for its data. The next
        // chunk therefore still starts where it did, and the walk over the chunks stays intact.
        PutU32(gap, 4, length - 40 - 8);
        std::copy(gap.begin(), gap.end(), bytes.begin() + long(optn + 8 + 40));
        EXPECT_FALSE(LoadAll(bytes)) << new_layout;
        // The tag shows that the load stopped inside the shortened options chunk, not at the HELP
        // gap or a later chunk.
        EXPECT_EQ(GameData_Error().tag, tags::OPTN) << ErrorText();
    }
}

TEST_F(OptionsTest, LanguageTables)
{
    ASSERT_TRUE(LoadAll(BuildFile()));
    EXPECT_EQ(Languages().current, -1);
    EXPECT_TRUE(Languages().languages.empty());

    LanguageSpec spec;
    spec.entry_ids = {"yes", "no", "maybe"};
    // Texts match the entry ids by position: index 2 is "maybe" in the ids and "Vielleicht" in the
    // German texts.
    spec.languages = {{"English", "en", {"Yes", "No", "Maybe"}}, {"Deutsch", "de", {"Ja", "Nein", "Vielleicht"}}};
    ASSERT_TRUE(LoadAll(BuildFile({}, {}, spec))) << ErrorText();
    const LanguageTable& t = Languages();
    // The first language in the file becomes the current one.
    EXPECT_EQ(t.current, 0);
    ASSERT_EQ(t.entry_ids.size(), 3u);
    EXPECT_STREQ(t.entry_ids[2], "maybe");
    ASSERT_EQ(t.languages.size(), 2u);
    EXPECT_STREQ(t.languages[1].name, "Deutsch");
    EXPECT_STREQ(t.languages[1].region, "de");
    EXPECT_STREQ(t.languages[1].texts[2], "Vielleicht");
    // The texts are pointers into the loaded file, so they must not be used once that file's data
    // is gone.
    EXPECT_TRUE(WAD_Contains(t.languages[1].texts[2]));  // used in place

    // Entries but no language: the table is empty.
    spec.languages.clear();
    // The three entry ids are still in the spec. The index falls from 0 back to -1, which also
    // shows that a new load replaces the previous table.
    ASSERT_TRUE(LoadAll(BuildFile({}, {}, spec)));
    EXPECT_EQ(Languages().current, -1);
}

}  // namespace

namespace {

TEST(OptionDisplayMode, SettingsMapToTheModeAndOthersLeaveTheValueAlone)
{
    struct Case {
        int depth, resolution, refresh;
        DisplayModeRequest want;
    };
    // -1 in the result means that the value is left alone. The three settings map independently:
    // in the row {3, 6, 6} the resolution gives 1600 by 1200, while the unknown refresh and depth
    // each stay at -1. Zero, negative and too large settings are treated alike.
    const Case cases[] = {
        {0, 0, 0, {-1, -1, -1, -1}},
        {1, 1, 1, {320, 240, 60, 16}},
        {2, 2, 2, {640, 480, 70, 32}},
        {0, 3, 3, {800, 600, 85, -1}},
        {0, 4, 4, {1024, 768, 100, -1}},
        {0, 5, 5, {1280, 1024, 120, -1}},
        {3, 6, 6, {1600, 1200, -1, -1}},  // refresh 6 and depth 3 are not settings
        {-1, 7, -1, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        // A fresh object per row needs no loaded file or reset, since the mapping is given its
        // options as an argument.
        GameOptions options;
        options.colour_depth = c.depth;
        options.resolution = c.resolution;
        options.refresh_rate = c.refresh;
        const DisplayModeRequest mode = Option_DisplayMode(options);
        EXPECT_EQ(mode.width, c.want.width) << c.resolution;
        EXPECT_EQ(mode.height, c.want.height) << c.resolution;
        EXPECT_EQ(mode.frequency, c.want.frequency) << c.refresh;
        EXPECT_EQ(mode.bits, c.want.bits) << c.depth;
    }
}

}  // namespace
