// The header chunk: which words each byte-code version carries, where the
// room order starts, what the pre-pass and the dispatcher take from it.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/system/error.h"
#include "fixtures.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/run_state.h"
#include "runner/loop/runner_hooks.h"

namespace {

struct HeaderTest : RunnerTest {};

// Fills the optional words with values unlike their defaults, so a test can tell a word that was
// read from one that was left alone. Version 7 gets no room order, because its header is expected
// to load with an empty one.
HeaderSpec RichHeader(int version, uint32_t major)
{
    HeaderSpec h;
    h.bytecode_version = version;
    h.major = major;
    h.game_name = "duel";
    h.display_name = "The Duel";
    h.config_name = "Release";
    h.game_id = 77;
    h.instance_id_start = 100016;
    h.tile_id_start = 10000000;
    h.window_width = 800;
    h.window_height = 450;
    h.info_flags = info_flag::kShowCursor;
    h.feature_mask = 0x4;
    h.steam_app_id = 0x80000001u;
    h.debugger_port = 6502;
    h.frame_rate = 30.0f;
    if (version >= 8) h.room_order = {3, 1, 2};
    return h;
}

TEST_F(HeaderTest, EachByteCodeVersionReadsItsWords)
{
    // 14 and 16 stand on either side of the step to new_code_format at 15. A record that gains a
    // word at some version is checked both just below and at that version, as with 9 and 10 for
    // display_name.
    for (int version : {7, 8, 9, 10, 11, 12, 13, 14, 16}) {
        for (uint32_t major : {1u, 2u}) {
            // The settings are global, so without the reset a value from the previous pass could
            // pass for one read in this pass.
            ResetRunnerState();
            SCOPED_TRACE("version " + std::to_string(version) + ", major " + std::to_string(major));
            ASSERT_TRUE(LoadAll(BuildFile(RichHeader(version, major)))) << ErrorText();
            const HeaderSettings& s = Header_Settings();
            EXPECT_EQ(s.bytecode_version, version);
            EXPECT_EQ(s.game_name, "duel");
            EXPECT_EQ(s.config_name, "Release");
            EXPECT_EQ(s.game_id, 77);
            EXPECT_EQ(s.instance_id_counter, 100016u);
            EXPECT_EQ(s.tile_id_counter, 10000000u);
            EXPECT_EQ(s.second_generation, major > 1);
            EXPECT_EQ(Console_Settings().second_generation, major > 1);
            EXPECT_EQ(s.new_code_format, version >= 15);
            // A word the version lacks leaves its default. Version 9, for instance, gives a width
            // of 800, but an empty display name, an all-ones feature mask and a zero debugger
            // port.
            EXPECT_EQ(s.window_width, version > 7 ? 800 : 0);
            EXPECT_EQ(s.info_flags, version > 7 ? info_flag::kShowCursor : 0u);
            EXPECT_EQ(s.display_name, version >= 10 ? "The Duel" : "");
            // The default here is all ones, not zero: a file too old to carry the mask has no
            // feature bit cleared.
            EXPECT_EQ(s.feature_mask, version >= 12 ? 0x4u : ~uint64_t(0));
            EXPECT_EQ(s.steam_app_id, version >= 13 ? 0x80000001u : 0u);
            EXPECT_EQ(s.debugger_port, version >= 14 ? 6502u : 0u);
            EXPECT_EQ(s.room_order, (version >= 8 ? std::vector<int32_t>{3, 1, 2} : std::vector<int32_t>{}));
            // Both conditions must hold. Version 14 with major 1 has no frame record, so the rate
            // stays 0 in the header settings and in the timing source that takes it from them.
            bool frame_record = version >= 14 && major >= 2;
            EXPECT_EQ(s.frame_rate, frame_record ? 30.0f : 0.0f);
            EXPECT_EQ(GameTimingSource.target_fps, frame_record ? 30.0 : 0.0);
            EXPECT_EQ(s.usage_record_offset != 0, frame_record);
        }
    }
}

TEST_F(HeaderTest, RoomOrderOfVersion16StartsAtWord32)
{
    std::vector<uint8_t> bytes = BuildFile(RichHeader(16, 2));
    // Word 32 holds the count, 3, and the room ids follow it in file order in words 33 to 35.
    EXPECT_EQ(GetU32(bytes, WordAt(bytes, tags::GEN8, 32)), 3u);
    EXPECT_EQ(GetU32(bytes, WordAt(bytes, tags::GEN8, 33)), 3u);
    EXPECT_EQ(GetU32(bytes, WordAt(bytes, tags::GEN8, 34)), 1u);
    EXPECT_EQ(GetU32(bytes, WordAt(bytes, tags::GEN8, 35)), 2u);
    // Indexed by version minus 7, with older versions clamped to the first entry: version 4 gives
    // index 0 and word 9, version 10 gives index 3 and word 26, and 14 to 16 share word 32.
    const int expected[] = {9, 25, 25, 26, 28, 30, 31, 32, 32, 32};  // versions 7 to 16
    for (int v = 0; v <= 16; ++v) EXPECT_EQ(HeaderRoomOrderWord(v), expected[std::max(v - 7, 0)]) << v;
}

TEST_F(HeaderTest, HeaderGenerationFollowsTheTag)
{
    for (uint32_t tag : {tags::GEN8, tags::GEN7, tags::GENL}) {
        ResetRunnerState();
        HeaderSpec h;
        h.tag = tag;
        ASSERT_TRUE(LoadAll(BuildFile(h))) << ErrorText();
        // The two other tags, GEN7 and GENL, both count as generation 700.
        EXPECT_EQ(Header_Settings().generation, tag == tags::GEN8 ? 800 : 700);
    }
}

TEST_F(HeaderTest, InAWindowClearsTheFullscreenBit)
{
    HeaderSpec h;
    // The second bit shows that the switch removes the fullscreen bit alone and does not wipe the
    // whole flag word. The command line has to be parsed before the load, where the flags are
    // taken in.
    h.info_flags = info_flag::kFullscreen | info_flag::kBorderless;
    Runner_ParseCommandLine("-inawindow");
    ASSERT_TRUE(LoadAll(BuildFile(h)));
    EXPECT_EQ(Header_Settings().info_flags, info_flag::kBorderless);
}

TEST_F(HeaderTest, ExternalBuiltinsAreOffByFlagSteamOrALaunchedGame)
{
    struct Case {
        uint32_t flags;
        const char* line;
        bool launched;  // started by another game it returns to
        bool off;
    };
    // The first row is the baseline with no cause present. Each later row turns on a single cause,
    // which shows that any one of the three is enough by itself.
    const Case cases[] = {{0, "", false, false},
                          {info_flag::kNoExternalBuiltins, "", false, true},
                          {0, "-steam", false, true},
                          {0, "", true, true}};
    for (const Case& c : cases) {
        ResetRunnerState();
        Error_Settings().gameToReturnTo = c.launched;
        HeaderSpec h;
        h.info_flags = c.flags;
        Runner_ParseCommandLine(c.line);
        ASSERT_TRUE(LoadAll(BuildFile(h)));
        EXPECT_EQ(Header_Settings().no_external_builtins, c.off) << c.flags << " " << c.line << " " << c.launched;
    }
    // The last row leaves this global true, and a later test would otherwise begin as a launched
    // game.
    Error_Settings().gameToReturnTo = false;
}

int g_registrations = 0;
void CountRegistration() { ++g_registrations; }

TEST_F(HeaderTest, ThePrePassRegistersTheBuiltinsOnce)
{
    g_registrations = 0;
    // The hook has to be in place before the header is read, since the pre-pass is already
    // expected to call it.
    GameData_Hooks().init_builtins = CountRegistration;
    std::vector<uint8_t> bytes = BuildFile();
    ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()));
    ASSERT_TRUE(GameData_ReadHeader());
    EXPECT_EQ(g_registrations, 1);
    // The full load goes over the same header again after the pre-pass, so the count stays at 1
    // only if the first registration is remembered.
    ASSERT_TRUE(LoadGameData());
    EXPECT_EQ(g_registrations, 1);
}

TEST_F(HeaderTest, AHeaderShorterThanItsVersionNeedsIsRefused)
{
    // A version-8 record (room order at word 25) that claims version 16.
    HeaderSpec short_header = RichHeader(8, 1);
    // With no room ids the record ends soon after word 25, well short of word 32, where version 16
    // looks for its room count.
    short_header.room_order.clear();
    std::vector<uint8_t> bytes = BuildFile(short_header);
    uint64_t word0 = WordAt(bytes, tags::GEN8, 0);
    // The version sits in bits 8 to 15 of word 0. The mask clears just that byte and 16 << 8 puts
    // in 0x1000, so 0x0800 becomes 0x1000 and the other bits of the word survive.
    PutU32(bytes, word0, (GetU32(bytes, word0) & ~0xFF00u) | (16u << 8));
    EXPECT_FALSE(LoadAll(bytes));
    EXPECT_EQ(GameData_Error().tag, tags::GEN8);
    EXPECT_NE(ErrorText().find("word "), std::string::npos) << ErrorText();

    // A room count that runs past the chunk.
    bytes = BuildFile(RichHeader(16, 2));
    // The chunk still holds three ids, so the count has to be checked against the chunk's end
    // before the ids are read.
    PutU32(bytes, WordAt(bytes, tags::GEN8, 32), 1000);
    EXPECT_FALSE(LoadAll(bytes));
    EXPECT_NE(ErrorText().find("count 1000"), std::string::npos) << ErrorText();
}

}  // namespace

namespace {
// A global, because the lambda used as the hook captures nothing.
int g_report_calls = 0;
}

TEST_F(HeaderTest, UsageReportHookRunsOnceAndOnlyForAHeaderTail)
{
    struct Case {
        int version;
        uint32_t major;
        uint32_t usage;
        int calls;
    };
    // The second row has a usage word of 0 and still expects a call: what counts is that the tail
    // exists, not its value. The last two rows each miss one condition, the version in one and the
    // major number in the other.
    const Case cases[] = {{14, 2, 1, 1}, {16, 2, 0, 1}, {13, 2, 1, 0}, {16, 1, 1, 0}};
    for (const Case& c : cases) {
        ResetRunnerState();
        // A case ends with this flag set, so it is cleared to let the next one start with nothing
        // sent.
        Run_State().usage_report_sent = false;  // a new run
        SCOPED_TRACE("version " + std::to_string(c.version) + ", major " + std::to_string(c.major));
        HeaderSpec h = RichHeader(c.version, c.major);
        h.usage_report = c.usage;
        h.minor = 3;
        h.release = 4;
        h.build = 5;
        h.usage_identifier[0] = 0x11;
        h.trailer_identifier[3] = 0x22;
        ASSERT_TRUE(LoadAll(BuildFile(h))) << ErrorText();
        const HeaderSettings& s = Header_Settings();
        const bool tail = c.version >= 14 && c.major >= 2;
        EXPECT_EQ(s.usage_report, tail ? c.usage : 0u);
        EXPECT_EQ(s.tail_identifier[3], tail ? 0x22u : 0u);
        EXPECT_EQ(s.usage_identifier[0], 0x11u);
        // Packs the four parts into one number: major 2 with 3, 4 and 5 gives 2000 + 300 + 40 + 5
        // = 2345. Two swapped parts would change the sum.
        EXPECT_EQ(s.major * 1000 + s.minor * 100 + s.release * 10 + s.build, c.major * 1000 + 345);

        g_report_calls = 0;
        RunnerHooks saved = Runner_Hooks();
        // The frames run with an empty hook set plus the counter, so hooks installed elsewhere
        // take no part. The saved set goes back before the checks.
        Runner_Hooks() = RunnerHooks();
        Runner_Hooks().usage_report = [] { ++g_report_calls; };
        // The run is long enough to reach the report and then to go on, so a hook that fired again
        // on later frames would push the count above 1.
        for (int frame = 0; frame < 300; ++frame) DoAStep();
        Runner_Hooks() = saved;
        EXPECT_EQ(g_report_calls, c.calls);
        // The flag is set even when there is no tail and the hook was not called, so it means the
        // report is settled, not that one went out.
        EXPECT_TRUE(Run_State().usage_report_sent);
    }
    Run_State().usage_report_sent = false;
}
