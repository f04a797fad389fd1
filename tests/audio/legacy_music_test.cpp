// Music files over the command device, the CD player's command sequences and
// MCI_command.
#include "audio/cd_audio.h"
#include "legacy_fixture.h"

namespace {

// Sends the music and CD built-ins through a recording command device and compares the exact
// command strings, so the order of commands is part of what is checked. LegacyMusicTest loads
// three sounds with music files in the game's bundle; CdTest answers as a disc through the reply
// table. A reply has to be in place before the call that asks for it. The number in the MediaFile
// alias goes up with an open and down when a track that still plays is stopped.
class LegacyMusicTest : public LegacySoundTest {
public:
    void SetUp() override
    {
        LegacySoundTest::SetUp();
        Audio_Services().resolve_bundle_path = [](const char* name) { return "/game/" + std::string(name); };
        // The resolver only prefixes the name and does not test for the file, so these entries are
        // what make the files exist; a test below removes one.
        g_world.bundle["theme.mp3"] = {1};
        g_world.bundle["other.mp3"] = {1};
        g_world.bundle["song.mmp3"] = {1};
        LoadLegacy(build_legacy_file({legacy_spec("theme", "theme.mid", 1, -1, false),
                                      legacy_spec("other", "other.mp3", 1, -1, false),
                                      legacy_spec("song", "song.midi", 1, -1, false)},
                                     {}));
        fake.commands.clear();
    }
    // The commands sent since the last call.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> out;
        out.swap(fake.commands);
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST_F(LegacyMusicTest, MidiPlaysTheMp3OfTheSameNameWithTheFourCommands)
{
    Call("sound_play", {N(0)});
    EXPECT_EQ(Sent(), (Lines {"open \"/game/theme.mp3\" type mpegvideo alias MediaFile1",
                              "set MediaFile1 time format milliseconds", "set MediaFile1 seek exactly on",
                              "play MediaFile1", "setaudio MediaFile1 volume to 1000"}));
    // No mode reply is set yet, so the device answers empty, the first file does not count as
    // playing and the new one opens as MediaFile2.
    Call("sound_loop", {N(1)});  // another file: the first is stopped while active
    fake.replies["status MediaFile1 mode"] = "Playing";
    EXPECT_EQ(Sent()[0], "status MediaFile1 mode");

    // "song.midi" becomes "song.mmp3", as the last three characters are replaced.
    fake.replies["status MediaFile2 mode"] = "playing";
    Call("sound_loop", {N(2)});
    // Four commands end MediaFile2 first (status, seek, stop, close), so the open is at index 4;
    // the number drops back and MediaFile1 is used again.
    const Lines sent = Sent();
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(sent[4], "open \"/game/song.mmp3\" type mpegvideo alias MediaFile1");
    EXPECT_EQ(sent[7], "play MediaFile1 repeat");
}

TEST_F(LegacyMusicTest, StoppingClosesTheAliasAndTheNextFileIsMediaFile1Again)
{
    Call("sound_play", {N(0)});
    Sent();
    fake.replies["status MediaFile1 mode"] = "playing";
    EXPECT_EQ(Num(Call("sound_isplaying", {N(0)})), 1.0);
    EXPECT_EQ(Num(Call("sound_isplaying", {N(1)})), 0.0) << "another name asks its own slot";
    Sent();
    Call("sound_stop", {N(0)});
    EXPECT_EQ(Sent(), (Lines {"status MediaFile1 mode", "seek MediaFile1 to start", "stop MediaFile1",
                              "close MediaFile1"}));
    EXPECT_EQ(SoundHardware_MusicNumber(), 0);
    Call("sound_play", {N(1)});
    EXPECT_EQ(Sent()[0], "open \"/game/other.mp3\" type mpegvideo alias MediaFile1");
}

TEST_F(LegacyMusicTest, ATrackThatEndedByItselfIsNotClosed)
{
    Call("sound_play", {N(0)});
    fake.replies["status MediaFile1 mode"] = "stopped";
    Sent();
    EXPECT_EQ(Num(Call("sound_isplaying", {N(0)})), 0.0);
    Call("sound_stop", {N(0)});
    // One query comes from sound_isplaying and one from sound_stop. With the mode "stopped" no
    // close follows, so MediaFile1 stays open and the next file must take MediaFile2.
    EXPECT_EQ(Sent(), (Lines {"status MediaFile1 mode", "status MediaFile1 mode"}));
    Call("sound_play", {N(1)});
    EXPECT_EQ(Sent()[0], "open \"/game/other.mp3\" type mpegvideo alias MediaFile2");
}

TEST_F(LegacyMusicTest, FadesSendTheVolumeEachFrame)
{
    Call("sound_play", {N(1)});  // an ".mp3" sound of kind 1 holds a music slot
    Sent();
    Call("sound_fade", {N(1), N(0.0), N(132)});  // four frames at 30 per second
    Frames(5);
    // The volume is sent in thousandths: from 1000 to 0 in four steps of 250. The fifth frame
    // sends nothing, since the fade is over.
    EXPECT_EQ(Sent(), (Lines {"setaudio MediaFile1 volume to 750", "setaudio MediaFile1 volume to 500",
                              "setaudio MediaFile1 volume to 250", "setaudio MediaFile1 volume to 0"}));
    EXPECT_EQ(SoundHardware_MusicVolume(), 0.0f);
}

TEST_F(LegacyMusicTest, RefusalsAreLoggedAndMissingFilesSendNothing)
{
    // The device records a command before it looks up its error, so the refused one still counts:
    // open, two sets, play and setaudio make five.
    fake.errors["set MediaFile1 seek exactly on"] = 7;
    Call("sound_play", {N(0)});
    EXPECT_TRUE(Logged("error opening set file seek exactly for /game/theme.mp3 - fake error 7\n"));
    EXPECT_EQ(Sent().size(), 5u) << "the sequence goes on after a refusal";

    fake.replies["status MediaFile1 mode"] = "stopped";
    g_world.bundle.erase("other.mp3");
    Call("sound_play", {N(1)});
    EXPECT_EQ(Sent(), (Lines {"status MediaFile1 mode"}));
    EXPECT_TRUE(Logged("error opening mp3 file other.mp3 - "));
}

TEST_F(LegacyMusicTest, EndingsCompareExactly)
{
    g_world.bundle["LOUD.MP3"] = {128, 128, 128, 128};
    const int32_t loud = Sound_Add("LOUD.MP3", 0, true);
    ASSERT_GE(loud, 0);
    Call("sound_play", {N(loud)});
    EXPECT_TRUE(Sent().empty()) << "an upper-case ending is an ordinary sound";
    EXPECT_EQ(Num(Call("sound_isplaying", {N(loud)})), 1.0);
}

// ---- CD ---------------------------------------------------------------------------------

class CdTest : public LegacySoundTest {
public:
    void InsertDisc(const char* mode)
    {
        fake.replies = {{"status cdaudio media present", "true"},
                        {"status cdaudio number of tracks", "8"},
                        {"status cdaudio position", "03:12:45:10"},
                        {"status cdaudio mode", mode}};
        fake.commands.clear();
    }
};

TEST_F(CdTest, PlaySendsTheRangeAgainstTheTrackCount)
{
    InsertDisc("playing");
    // The end track is included, so the command names the track after it: 5 gives "to 6". With 8
    // of 8 tracks there is no track 9, and "to" is left out. A first track of 0 is raised to 1.
    Call("cd_play", {N(2), N(5)});
    EXPECT_EQ(fake.commands.back(), "play cdaudio from 2 to 6");
    Call("cd_play", {N(2), N(8)});
    EXPECT_EQ(fake.commands.back(), "play cdaudio from 2");
    Call("cd_play", {N(0), N(3)});
    EXPECT_EQ(fake.commands.back(), "play cdaudio from 1 to 4");
    fake.commands.clear();
    // An end before the start sends no play, though the disc is checked and the time format set
    // first.
    Call("cd_play", {N(5), N(2)});
    EXPECT_EQ(fake.commands, (Lines {"open cdaudio", "status cdaudio media present", "set cdaudio time format tmsf wait"}));
}

TEST_F(CdTest, QueriesReadTheReplies)
{
    InsertDisc("stopped");
    // The position reply "03:12:45:10" gives track 3 and 12 x 60000 + 45 x 1000 = 765000 ms; the
    // last field is dropped. A stopped drive also answers 1 to cd_paused.
    const struct {
        const char* name;
        double expected;
    } rows[] = {{"cd_present", 1}, {"cd_number", 8},        {"cd_track", 3},  {"cd_track_position", 765000},
                {"cd_paused", 1},   {"cd_playing", 0},        {"cd_position", 3}};
    for (const auto& row : rows) EXPECT_EQ(Num(Call(row.name, {})), row.expected) << row.name;
    fake.replies["status cdaudio mode"] = "paused";
    EXPECT_EQ(Num(Call("cd_paused", {})), 1.0);
    fake.replies["status cdaudio length track 3"] = "215000";
    EXPECT_EQ(Num(Call("cd_track_length", {N(3)})), 215000.0);
    EXPECT_EQ(Num(Call("cd_track_length", {N(9)})), 0.0);
    // A field counts only when both its digits are there: "03:12:4" keeps the 12 minutes and loses
    // the seconds. A minute field of "0a" gives 0 while the seconds after it still count, and ten
    // digits without colons give 0.
    const struct {
        const char* reply;
        double position;
    } replies[] = {{"7", 0}, {"03:1", 0}, {"03:12", 720000}, {"03:12:4", 720000}, {"03:0a:45:10", 45000}, {"1234567890", 0}};
    for (const auto& r : replies) {
        fake.replies["status cdaudio position"] = r.reply;
        EXPECT_EQ(Num(Call("cd_track_position", {})), r.position) << r.reply;
    }
}

TEST_F(CdTest, SetTrackPositionSeeksOrPlaysInTmsf)
{
    InsertDisc("paused");
    // 125000 ms is 2 minutes 5 seconds, written without leading zeros after track 3 from the
    // position reply. The seek is last but one because a command setting the tmsf format follows
    // it.
    Call("cd_set_track_position", {N(125000)});
    ASSERT_GE(fake.commands.size(), 2u);
    EXPECT_EQ(fake.commands[fake.commands.size() - 2], "seek cdaudio to 3:2:5");
    EXPECT_EQ(fake.commands.back(), "set cdaudio time format tmsf");
    InsertDisc("playing");
    Call("cd_set_position", {N(4000)});
    EXPECT_EQ(fake.commands[fake.commands.size() - 2], "play cdaudio from 4000");
}

TEST_F(CdTest, TheRunnersDeviceHasNoDisc)
{
    // No replies are set, so every command falls through to the media device.
    fake.forward = &MediaDevice_Get();
    EXPECT_EQ(Num(Call("cd_present", {})), 0.0);
    EXPECT_EQ(Num(Call("cd_number", {})), 0.0);
    EXPECT_EQ(Num(Call("cd_track_position", {})), 0.0);
    fake.commands.clear();
    Call("cd_play", {N(1), N(3)});
    EXPECT_EQ(fake.commands, (Lines {"open cdaudio", "status cdaudio media present"}));
}

TEST_F(CdTest, MciCommandAnswersEmptyAndSendsNothing)
{
    RValue result = Call("MCI_command", {S("open x")});
    ASSERT_EQ(result.kind, VALUE_STRING);
    EXPECT_STREQ(RValue_GetStringText(&result), "");
    RValue_Free(&result);
    result = Call("MCI_command", {S("close all")});
    RValue_Free(&result);
    EXPECT_TRUE(fake.commands.empty());
    const size_t first = log.text.find("MCI_command");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.text.find("MCI_command", first + 1), std::string::npos) << "logged once";
}

}  // namespace
