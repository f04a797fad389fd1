// The runner's media device playing MP3 files encoded at test time from a
// generated tone with the lame encoder.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <chrono>

#include "../support/child_process.h"
#include "audio/mixer/command_device.h"
#include "audio/mixer/media_device.h"
#include "audio/mixer/mpg123_library.h"
#include "audio/mixer/sound_hardware.h"
#include "mixer_fixture.h"

namespace {

std::vector<uint8_t> sine_wav(int frames, int rate, double frequency)
{
    std::vector<uint8_t> out;
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&out](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + uint32_t(frames) * 2);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(uint32_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        u16(uint16_t(int16_t(12000.0 * std::sin(2.0 * M_PI * frequency * i / rate))));
    return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Half a second of 440 Hz, encoded once per test program; the names carry the
// process id because test programs run side by side in one temporary folder.
const std::string& tone_mp3()
{
    static const std::string path = [] {
        const std::string base = ::testing::TempDir() + "media_tone_" + std::to_string(getpid());
        write_file(base + ".wav", sine_wav(22050, 44100, 440.0));
        const std::string command = "lame --quiet -b 128 '" + base + ".wav' '" + base + ".mp3'";
        EXPECT_EQ(child_process::Run(command, 60), 0) << "the lame encoder is needed (scripts/deps.sh)";
        return base + ".mp3";
    }();
    return path;
}

class MediaDeviceTest : public MixerTest {
public:
    void SetUp() override
    {
        MixerTest::SetUp();
        MediaDevice_SetManual(true);
    }
    void TearDown() override
    {
        MediaDevice_CloseAll();
        MediaDevice_SetManual(false);
        MixerTest::TearDown();
    }
    int Send(const std::string& command, std::string* reply = nullptr)
    {
        std::string ignored;
        return MediaDevice_Get().Send(command, reply ? reply : &ignored);
    }
    std::string Mode(const char* alias)
    {
        std::string reply;
        Send(std::string("status ") + alias + " mode", &reply);
        return reply;
    }
    // Runs the decoder and the mixer for about `frames` frames.
    void Run(uint32_t frames)
    {
        for (uint32_t done = 0; done < frames; done += 960) {
            MediaDevice_Pump();
            device->Step(960);
        }
    }
    // Zero crossings per second and peak of the left channel over [from, to).
    void Measure(size_t from, size_t to, double* crossings, int* peak)
    {
        int count = 0;
        *peak = 0;
        for (size_t i = from + 1; i < to; ++i) {
            if ((Left(i - 1) < 0) != (Left(i) < 0)) ++count;
            *peak = std::max(*peak, std::abs(int(Left(i))));
        }
        *crossings = count * 48000.0 / double(to - from);
    }
};

TEST_F(MediaDeviceTest, PlaysTheToneThenStops)
{
    ASSERT_EQ(Send("open \"" + tone_mp3() + "\" type mpegvideo alias MediaFile1"), MEDIA_OK);
    EXPECT_EQ(Send("set MediaFile1 time format milliseconds"), MEDIA_OK);
    EXPECT_EQ(Send("set MediaFile1 seek exactly on"), MEDIA_OK);
    EXPECT_EQ(Send("play MediaFile1"), MEDIA_OK);
    EXPECT_EQ(Mode("MediaFile1"), "playing");
    Run(14400);
    double crossings = 0;
    int peak = 0;
    Measure(4800, 14400, &crossings, &peak);
    EXPECT_NEAR(crossings, 880.0, 40.0) << "440 Hz crosses zero twice a cycle";
    EXPECT_GT(peak, 3000);
    EXPECT_EQ(Send("setaudio MediaFile1 volume to 250"), MEDIA_OK);
    EXPECT_FLOAT_EQ(GetFloat(MediaDevice_Source("MediaFile1"), AL_GAIN), 0.25f);
    EXPECT_EQ(Send("setaudio MediaFile1 volume to 1001"), MEDIA_BAD_PARAMETER);
    Run(24000);  // past the half second
    EXPECT_EQ(Mode("MediaFile1"), "stopped");
    size_t end = device->output.size() / 2;
    Measure(end - 4800, end, &crossings, &peak);
    EXPECT_EQ(peak, 0);
    // Ended by itself: the alias stays open, its source is given back.
    EXPECT_EQ(MediaDevice_Source("MediaFile1"), 0u);
    EXPECT_EQ(Send("setaudio MediaFile1 volume to 500"), MEDIA_OK);
    EXPECT_EQ(Send("seek MediaFile1 to start"), MEDIA_OK);

    // Played again, it takes a source anew at the volume last set.
    EXPECT_EQ(Send("play MediaFile1"), MEDIA_OK);
    EXPECT_EQ(Mode("MediaFile1"), "playing");
    ASSERT_NE(MediaDevice_Source("MediaFile1"), 0u);
    EXPECT_FLOAT_EQ(GetFloat(MediaDevice_Source("MediaFile1"), AL_GAIN), 0.5f);
    const size_t again = device->output.size() / 2;
    Run(14400);
    Measure(again + 4800, again + 14400, &crossings, &peak);
    EXPECT_NEAR(crossings, 880.0, 40.0);
    EXPECT_GT(peak, 1500);
    Run(24000);
    EXPECT_EQ(Mode("MediaFile1"), "stopped");
    EXPECT_EQ(MediaDevice_Source("MediaFile1"), 0u);
    EXPECT_EQ(Send("seek MediaFile1 to start"), MEDIA_OK);
    EXPECT_EQ(Send("stop MediaFile1"), MEDIA_OK);
    EXPECT_EQ(Send("close MediaFile1"), MEDIA_OK);
    EXPECT_EQ(Send("status MediaFile1 mode"), MEDIA_NOT_OPEN);
}

TEST_F(MediaDeviceTest, RepeatKeepsPlayingPastTheEnd)
{
    ASSERT_EQ(Send("open \"" + tone_mp3() + "\" type mpegvideo alias Loop"), MEDIA_OK);
    EXPECT_EQ(Send("play Loop repeat"), MEDIA_OK);
    Run(72000);  // three times the file
    EXPECT_EQ(Mode("Loop"), "playing");
    const size_t end = device->output.size() / 2;
    double crossings = 0;
    int peak = 0;
    Measure(end - 9600, end, &crossings, &peak);
    EXPECT_GT(peak, 3000);
    EXPECT_NEAR(crossings, 880.0, 80.0);
}

TEST_F(MediaDeviceTest, TheDecodingThreadFeedsTheSource)
{
    MediaDevice_SetManual(false);
    ASSERT_EQ(Send("open \"" + tone_mp3() + "\" type mpegvideo alias Threaded"), MEDIA_OK);
    EXPECT_EQ(Send("play Threaded"), MEDIA_OK);
    // The mixer runs at about ten times real speed; the thread refills every 10 ms.
    for (int i = 0; i < 400 && Mode("Threaded") == "playing"; ++i) {
        device->Step(480);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Mode("Threaded"), "stopped");
    double crossings = 0;
    int peak = 0;
    Measure(0, device->output.size() / 2, &crossings, &peak);
    EXPECT_GT(peak, 3000);
    EXPECT_EQ(Send("close Threaded"), MEDIA_OK);
}

// Songs of the legacy music played one after another, each ending by
// itself: their threads, sources and buffers go at each end, while the alias
// numbers go on counting, since a song that ended is not stopped.
TEST_F(MediaDeviceTest, EightSongsEndWithTheThreadCountTheyStartedWith)
{
    MediaDevice_SetManual(false);
    SoundHardware_Attach();
    SoundHardwareHooks hooks;
    hooks.music_path = [](const char*) { return tone_mp3(); };
    SoundHardware_SetHooks(hooks);
    const int threads = ProcessThreadCount();
    for (int song = 1; song <= 8; ++song) {
        SoundHardware_PlaySound("song.mp3", -1, false);
        EXPECT_EQ(SoundHardware_MusicNumber(), song);
        EXPECT_TRUE(SoundHardware_IsPlaying("song.mp3", -1));
        for (int i = 0; i < 400 && SoundHardware_IsPlaying("song.mp3", -1); ++i) {
            device->Step(480);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(SoundHardware_IsPlaying("song.mp3", -1)) << song;
    }
    // A thread returns right after it gave its parts back.
    for (int i = 0; i < 200 && ProcessThreadCount() != threads; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ProcessThreadCount(), threads);
    for (int song = 1; song <= 8; ++song) {
        const std::string alias = "MediaFile" + std::to_string(song);
        EXPECT_EQ(Mode(alias.c_str()), "stopped") << alias;
        EXPECT_EQ(MediaDevice_Source(alias.c_str()), 0u) << alias;
    }
    SoundHardware_Reset();
}

TEST_F(MediaDeviceTest, BadFilesAreRefusedAndPlayNothing)
{
    const std::string dir = ::testing::TempDir();
    const std::vector<uint8_t> whole = read_file(tone_mp3());
    ASSERT_GT(whole.size(), 1000u);
    write_file(dir + "media_truncated.mp3", std::vector<uint8_t>(whole.begin(), whole.begin() + 200));
    write_file(dir + "media_zeros.mp3", std::vector<uint8_t>(8000, 0));
    std::vector<uint8_t> noise(8000);
    uint32_t seed = 12345;
    for (uint8_t& b : noise) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    write_file(dir + "media_noise.mp3", noise);
    const struct {
        const char* file;
        int error;
    } rows[] = {{"media_truncated.mp3", MEDIA_CANNOT_DECODE},
                {"media_zeros.mp3", MEDIA_CANNOT_DECODE},
                {"media_missing.mp3", MEDIA_FILE_NOT_FOUND}};
    for (const auto& row : rows)
        EXPECT_EQ(Send("open \"" + dir + row.file + "\" type mpegvideo alias Bad"), row.error) << row.file;
    // Noise may hold chance frame headers: it either is refused or decodes to whatever it holds.
    if (Send("open \"" + dir + "media_noise.mp3\" type mpegvideo alias Noise") == MEDIA_OK) {
        Send("play Noise");
        Run(9600);
    }
    EXPECT_EQ(Send("play Bad"), MEDIA_NOT_OPEN);
    ASSERT_EQ(Send("open \"" + tone_mp3() + "\" type mpegvideo alias Good"), MEDIA_OK);
    EXPECT_EQ(Send("open \"" + tone_mp3() + "\" type mpegvideo alias Good"), MEDIA_ALIAS_IN_USE);
    EXPECT_EQ(Send("pause Good"), MEDIA_UNKNOWN_COMMAND);
    EXPECT_EQ(Send("open \"" + tone_mp3() + "\" type waveaudio alias Other"), MEDIA_BAD_PARAMETER);
}

TEST_F(MediaDeviceTest, TheBackEndLogsAFileThatDoesNotDecode)
{
    const std::string dir = ::testing::TempDir();
    write_file(dir + "media_broken.mp3", std::vector<uint8_t>(4000, 0));
    SoundHardware_Attach();
    SoundHardwareHooks hooks;
    hooks.music_path = [](const char* name) { return ::testing::TempDir() + name; };
    SoundHardware_SetHooks(hooks);
    SoundHardware_PlaySound("media_broken.mp3", -1, false);
    EXPECT_NE(console.text.find("error opening mp3 file " + dir + "media_broken.mp3 - "), std::string::npos)
        << console.text;
    EXPECT_FALSE(SoundHardware_IsPlaying("media_broken.mp3", -1));
    SoundHardware_Reset();
}

// libmpg123 is opened by the first song opened: without it (or an entry of
// it) a song fails as one that does not decode, the console saying why.
TEST_F(MediaDeviceTest, WithoutTheDecoderLibraryASongIsRefusedWithTheReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened libmpg123 yet
    EXPECT_EXIT(
        {
            Mpg123Library_SetName("libmpg123-absent.so.0");
            if (Send("open \"" + tone_mp3() + "\" type mpegvideo alias Song") != MEDIA_CANNOT_DECODE) std::exit(2);
            const std::string said = "MP3 " + tone_mp3() + ": cannot load libmpg123-absent.so.0 (";
            std::exit(console.text.find(said) != std::string::npos ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(MediaDeviceTest, TheCdDriveHasNoDisc)
{
    std::string reply = "x";
    EXPECT_EQ(Send("status cdaudio media present", &reply), MEDIA_OK);
    EXPECT_EQ(reply, "false");
    EXPECT_EQ(Send("play cdaudio from 1", &reply), MEDIA_OK);
    EXPECT_EQ(reply, "");
}

}  // namespace
