// The audio overlays against a recording debug font: 6 pixels a character,
// lines 10 high.
#include <cstring>

#include "audio/mixer/audio_debug.h"
#include "audio/mixer/ogg_audio.h"
#include "mixer_fixture.h"

namespace {

// One call to the font's text callback, kept in call order so that the tests can index the output.
struct Printed {
    float x, y;
    uint32_t outline, colour;
    std::string text;
};
struct Rect {
    float x, y, w, h;
    uint32_t colour;
};
// The callbacks installed in SetUp capture nothing, so what they record has to go through globals.
// These outlive a test, hence the clearing there.
std::vector<Printed> g_prints;
std::vector<Rect> g_rects;

class AudioDebugTest : public MixerTest {
public:
    void SetUp() override
    {
        MixerTest::SetUp();
        g_prints.clear();
        g_rects.clear();
        AudioDebugFont font;
        // Fixed widths make each column position a plain sum: three characters take 18 pixels.
        font.text_width = [](const char* text) { return int(std::strlen(text)) * 6; };
        font.line_height = [] { return 10; };
        font.print_outlined = [](float x, float y, uint32_t outline, uint32_t colour, const char* text) {
            g_prints.push_back({x, y, outline, colour, text});
        };
        font.draw_rect = [](float x, float y, float w, float h, uint32_t colour) {
            g_rects.push_back({x, y, w, h, colour});
        };
        AudioDebug_SetFont(font);
    }
    // Undoes SetUp in reverse. The sync groups hold mixer sources, so they are reset before the
    // base class takes the mixer down.
    void TearDown() override
    {
        AudioDebug_SetFont(AudioDebugFont {});
        OggAudio_Reset();
        MixerTest::TearDown();
    }
    // Finds the first exact match, or null. The pointer is into g_prints and is good only until
    // that list next changes.
    const Printed* Find(const std::string& text) const
    {
        for (const Printed& p : g_prints)
            if (p.text == text) return &p;
        return nullptr;
    }
};

TEST_F(AudioDebugTest, WithNoSourcePlayingOnlyTheTitlesShow)
{
    // This source exists but was never played, so it must not get a row.
    const ALuint idle = MakeSource();
    (void)idle;
    // The argument selects the overlay: 16 draws the source list here and 32 the sync groups in
    // the last test.
    AudioDebug_Draw(16);
    ASSERT_EQ(g_prints.size(), 2u);
    EXPECT_EQ(g_prints[0].text, "Audio Debug!");
    EXPECT_EQ(g_prints[0].y, 100.0f);
    EXPECT_EQ(g_prints[1].text, "Active Sources");
    EXPECT_EQ(g_prints[1].y, 110.0f);
    EXPECT_EQ(g_prints[0].outline, 0x0FF00000u);
    EXPECT_TRUE(g_rects.empty());
}

TEST_F(AudioDebugTest, AQueueOfThreeBuffersShowsThreeBoxesAndThePositionBar)
{
    // Static because the buffers refer to these samples without copying them. Each holds 4800
    // frames, a tenth of a second at 48000 Hz.
    static int16_t samples[3][4800];
    for (auto& buffer : samples)
        for (int16_t& s : buffer) s = 1000;
    const ALuint source = MakeSource();
    ALuint buffers[3];
    for (int i = 0; i < 3; ++i) buffers[i] = MakeBuffer(AL_FORMAT_MONO16, samples[i], sizeof samples[i], 48000);
    alBufferSetName(buffers[0], "drums");
    alSourceQueueBuffers(source, 3, buffers);
    alSourcef(source, AL_GAIN, 0.5f);
    alSourcePlay(source);
    device->Step(1200);  // a quarter into the first buffer

    AudioDebug_Draw(16);
    const float line_y = 120.0f;
    // Column widths for 3, 5 and 8 characters at 6 pixels each.
    const float w3 = 18, w5 = 30, w8 = 48;
    // The columns start at 10, 28, 46, 64, 82, 112 and 160. Gain is shown scaled by 65536, so 0.5
    // reads 32768, the label is padded to 10 characters, and the position is in hexadecimal: 1200
    // is 4b0.
    const struct {
        float x;
        std::string text;
    } columns[] = {{10, std::to_string(source)},
                   {10 + w3, std::to_string(buffers[0])},
                   {10 + 2 * w3, "0"},
                   {10 + 3 * w3, "3"},
                   {10 + 4 * w3, "32768"},
                   {10 + 4 * w3 + w5, "drums     "},
                   {10 + 4 * w3 + w5 + w8, "000004b0"}};
    // Two titles, seven columns and three buffer ids. It is an ASSERT because the loop below
    // indexes into the list.
    ASSERT_GE(g_prints.size(), 2u + 7u + 3u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(g_prints[2 + i].x, columns[i].x) << i;
        EXPECT_EQ(g_prints[2 + i].y, line_y) << i;
        EXPECT_EQ(g_prints[2 + i].text, columns[i].text) << i;
    }
    // 10 + 72 + 30 + 96 = 208, so the boxes start at 208, 313 and 418, each 100 wide with a gap of
    // 5.
    const float first_box = 10 + 4 * w3 + w5 + 2 * w8;
    std::vector<Rect> boxes, bars;
    // Boxes and position bars arrive in one list and are told apart by width.
    for (const Rect& r : g_rects) (r.w == 100 ? boxes : bars).push_back(r);
    ASSERT_EQ(boxes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes[i].x, first_box + 105.0f * float(i));
        EXPECT_EQ(boxes[i].h, 10.0f);
        EXPECT_EQ(boxes[i].colour, 0xFFFFFFFFu);
        const Printed* id = Find(std::to_string(buffers[i]));
        ASSERT_NE(id, nullptr);
    }
    EXPECT_EQ(g_prints.back().x, boxes[2].x + 40);
    EXPECT_EQ(g_prints.back().colour, 0xFF0000FFu);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].w, 1.0f);
    // 1200 / 4800 x 100 = 25 pixels into the first box, at 233.
    EXPECT_EQ(bars[0].x, first_box + 25.0f) << "1200 of 4800 frames";
    EXPECT_EQ(bars[0].colour, 0xFF0000FFu);
}

TEST_F(AudioDebugTest, SyncOverlayColoursFollowTheGroupState)
{
    g_OggAudio.manual = true;
    g_OggAudio.Init(1, 4);
    const int g = g_OggAudio.CreateSyncGroup(false);
    OggSyncThread* group = g_OggAudio.sync_groups[size_t(g)];
    // These live on the stack while the group points at them, so they must be detached before the
    // test returns.
    OggSound loud, quiet;
    loud.file_name = "drums.ogg";
    loud.sample_rate = 48000;
    loud.channels = 2;
    loud.total_samples = 96000;
    quiet.file_name = "bass.ogg";
    quiet.gain.store(0.0f);
    quiet.sample_rate = 44100;
    quiet.total_samples = 1000;
    group->channels[0]->sound = &loud;
    group->channels[0]->total_frames = 12345;
    group->channels[1]->sound = &quiet;
    group->sounds_added = 2;
    group->underruns = 3;
    // Past the end of the 96000-sample sound on purpose: the overlay shows the position within the
    // loop, 100000 - 96000 = 4000.
    group->group_position = 100000;
    g_OggAudio.SetDebugSyncGroup(g);

    AudioDebug_Draw(32);
    ASSERT_EQ(g_prints.size(), 4u);
    EXPECT_EQ(g_prints[0].text, "Audio Sync Count " + std::to_string(g_OggAudio.sync_groups.size()) + " Debug " +
                                    std::to_string(g) + ", 2 channels, 3 fails");
    EXPECT_EQ(g_prints[1].text, "0 buffers queued");
    // Before anything is queued and played the line shows 0 bytes, although the channel's counter
    // was set to 12345 above.
    EXPECT_EQ(g_prints[2].text, "Channel 0 : drums.ogg : 0 bytes 2 channels 48000 hz synclen 96000 (4000)");
    EXPECT_EQ(g_prints[2].y, 140.0f);
    EXPECT_EQ(g_prints[2].colour, 0xFF00FFFFu) << "initial";
    EXPECT_EQ(g_prints[3].colour, 0xFF00FFFFu);

    // 8192 samples make 16384 bytes, or 4096 stereo frames, so the 1024 frames stepped below are a
    // quarter of the box.
    static int16_t block[8192];
    const ALuint buffer = MakeBuffer(AL_FORMAT_STEREO16, block, sizeof block, 48000);
    alSourceQueueBuffers(group->source, 1, &buffer);
    alSourcePlay(group->source);
    device->Step(1024);
    // While playing, the colour separates the audible channel from the one with gain 0. Paused and
    // stopped each give both channels one colour. The bar stays at 35 on pause and returns to the
    // box's left edge at 10 on stop, where the offset reads 0.
    const struct {
        void (*act)(ALuint);
        uint32_t loud, quiet;
        float bar_x;  // 1024 frames of stereo: 1024 x 100 x 2 x 2 / 16384 into the box
    } states[] = {{[](ALuint) {}, 0xFF00FF00u, 0xFF0000FFu, 35.0f},
                  {[](ALuint s) { alSourcePause(s); }, 0xFFFF0000u, 0xFFFF0000u, 35.0f},
                  {[](ALuint s) { alSourceStop(s); }, 0xFFFF00FFu, 0xFFFF00FFu, 10.0f}};
    // The states build on each other: the source is playing, then paused, then stopped, so their
    // order matters.
    for (const auto& state : states) {
        state.act(group->source);
        g_prints.clear();
        g_rects.clear();
        AudioDebug_Draw(32);
        ASSERT_EQ(g_prints.size(), 4u);
        EXPECT_EQ(g_prints[1].text, "1 buffers queued");
        EXPECT_EQ(g_prints[2].colour, state.loud);
        EXPECT_EQ(g_prints[3].colour, state.quiet);
        EXPECT_NE(g_prints[2].text.find(": 12345 bytes"), std::string::npos) << g_prints[2].text;
        ASSERT_EQ(g_rects.size(), 2u);
        EXPECT_EQ(g_rects[0].w, 100.0f);
        EXPECT_EQ(g_rects[1].w, 1.0f);
        EXPECT_EQ(g_rects[1].x, state.bar_x);
    }

    // TearDown resets the groups only after loud and quiet are gone, so the pointers are cleared
    // here.
    group->channels[0]->sound = nullptr;
    group->channels[1]->sound = nullptr;
    // Accepted because the last state left the source stopped; a playing source would refuse it.
    alSourcei(group->source, AL_BUFFER, 0);

    g_prints.clear();
    // No group has this index, so only the count is printed, without the debug part or channel
    // lines.
    g_OggAudio.SetDebugSyncGroup(40);
    AudioDebug_Draw(32);
    ASSERT_EQ(g_prints.size(), 1u);
    EXPECT_EQ(g_prints[0].text, "Audio Sync Count " + std::to_string(g_OggAudio.sync_groups.size()));
    g_prints.clear();
    // A negative index hides the overlay altogether, even the title.
    g_OggAudio.SetDebugSyncGroup(-1);
    AudioDebug_Draw(32);
    EXPECT_TRUE(g_prints.empty());
}

}  // namespace
