// Output devices: the silent device's pacing, the SDL output under SDL's
// dummy driver, the fallback when there is no audio at all, and the start and
// stop path of the runner.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/sound_hardware.h"
#include "audio/mixer/source_params.h"
#include "core/system/timing.h"
#include "mixer_fixture.h"

namespace {

struct DeviceTest : ::testing::Test {
    void SetUp() override
    {
        saved_ = ErrorConsole;
        ErrorConsole = &console;
        ALu_Reset();
    }
    void TearDown() override
    {
        SoundHardware_Reset();
        ALu_Reset();
        ErrorConsole = saved_;
        unsetenv("SDL_AUDIODRIVER");
    }
    CapturedConsole console;
    tagIConsole* saved_ = nullptr;
};

// A source of the current context playing one second at 48000 Hz. The
// buffer plays the samples where they lie, so they outlive every test.
ALuint PlayOneSecond()
{
    static const std::vector<int16_t> second(48000, 100);
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, second.data(), ALsizei(second.size() * 2), 48000);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcePlay(source);
    return source;
}

TEST_F(DeviceTest, SilentDeviceFinishesASoundOnTime)
{
    ALCdevice_null device;
    ALu_InitPanning(&device);
    ALCcontext* context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    const ALuint source = PlayOneSecond();

    device.BeginPacing(5000000);
    EXPECT_EQ(device.Pace(5000000 + 33332), 0);  // not yet a whole block
    EXPECT_EQ(device.Pace(5000000 + 33334), 1);
    EXPECT_EQ(device.Pace(5000000 + 999999), 28);
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    EXPECT_EQ(device.Pace(5000000 + 1000100), 1);  // the 30th block ends the second
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);

    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
}

TEST_F(DeviceTest, SdlOutputOpensUnderTheDummyDriver)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->IsSilent());
    EXPECT_EQ(device->num_updates, 4u);
    ASSERT_FALSE(ALu_OutputNames().empty());
    EXPECT_NE(console.text.find("Unable to find output device \"null\" defaulting to \"" + ALu_OutputNames()[0] +
                                "\"\n"),
              std::string::npos);
    EXPECT_EQ(device->channel_count, 2u);
    ALCint samples = -1;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &samples);
    EXPECT_EQ(samples, 0);

    // A running mixing thread with a context, then an orderly close.
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    ALuint source = 0;
    alGenSources(1, &source);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    EXPECT_TRUE(alcCloseDevice(device));
}

TEST_F(DeviceTest, NoAudioAtAllFallsBackToTheSilentDevice)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsSilent());
    EXPECT_NE(console.text.find("No audio output devices found.  Will fallback to use dummy output.\n"),
              std::string::npos);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // read by the fallback
    EXPECT_EQ(device->channel_count, 2u);
    EXPECT_TRUE(alcCloseDevice(device));
}

// Each thread of ours (SDL's own threads, named "SDL...", left out) and the
// times it has given up its core.
std::map<int, long> ThreadWaits()
{
    std::map<int, long> waits;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            const int tid = std::atoi(entry->d_name);
            if (tid <= 0) continue;
            const std::string task = "/proc/self/task/" + std::to_string(tid);
            std::string name;
            std::getline(std::ifstream(task + "/comm"), name);
            if (name.rfind("SDL", 0) == 0) continue;
            std::ifstream status(task + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) waits[tid] = std::atol(line.c_str() + 24);
        }
        closedir(tasks);
    }
    return waits;
}

// A mixing thread sleeps until its next block is due: a block is 33 ms, so
// over a span it wakes a few times a block, not every millisecond (which took
// the game's core from it a thousand times a second).
TEST_F(DeviceTest, AMixingThreadWakesAboutOnceABlock)
{
    const struct {
        const char* what;
        const char* driver;
    } cases[] = {{"the silent device", "no-such-driver"}, {"the SDL output", "dummy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        const std::map<int, long> before = ThreadWaits();
        ALCdevice* device = alcOpenDevice(nullptr);
        ASSERT_NE(device, nullptr);
        ALCcontext* context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const std::map<int, long> after = ThreadWaits();
        const double blocks = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - from).count()) /
                              double(uint64_t{device->update_size} * 1000000 / device->frequency);
        // The thread the device started.
        long waits = 0;
        for (const auto& [tid, count] : after)
            if (tid != gettid() && before.count(tid) == 0) waits += count;
        EXPECT_LE(double(waits), 4 * blocks + 8) << "over " << blocks << " blocks";
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        EXPECT_TRUE(alcCloseDevice(device));
        unsetenv("SDL_AUDIODRIVER");
    }
}

std::atomic<int64_t> g_hand_us {0};
std::atomic<int> g_hand_reads {0};
int64_t HandClock()
{
    ++g_hand_reads;
    return g_hand_us.load();
}

// Polls `done` until it holds; the deadline is reached only by a thread that
// has gone to sleep for good.
template <class Done>
bool Eventually(Done done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(DeviceTest, SilentThreadFollowsAClockSetBackThenOn)
{
    Timing_Reset();
    Timing_SetClock(HandClock);
    g_hand_us = int64_t{3600} * 1000000;
    ALCdevice_null device;
    ALu_InitPanning(&device);
    ALCcontext* context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    const ALuint source = PlayOneSecond();

    // Stopped from another thread and started again, it runs a new thread.
    device.StartPlayback();
    std::thread([&] { device.StopPlayback(); }).join();
    device.StartPlayback();

    // An hour back: the thread keeps reading the clock, not sleeping the hour.
    g_hand_us = 0;
    const int reads = g_hand_reads.load();
    EXPECT_TRUE(Eventually([&] { return g_hand_reads.load() > reads + 2; }));
    // Then past where it stood: the second is mixed and the sound ends.
    g_hand_us = int64_t{3602} * 1000000;
    EXPECT_TRUE(Eventually([&] {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state == AL_STOPPED;
    }));

    device.StopPlayback();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    Timing_Reset();
}

int g_inits = 0;
int g_quits = 0;

TEST_F(DeviceTest, StartAndQuitOpenAndCloseTheMixer)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    g_inits = g_quits = 0;
    SoundHardware_SetEngineHooks([] { ++g_inits; }, [] { ++g_quits; });
    SoundHardware_Start();
    EXPECT_EQ(g_inits, 1);
    ALCcontext* context = alcGetCurrentContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(alcGetContextsDevice(context)->IsSilent());
    EXPECT_EQ(console.text.find("AL Error"), std::string::npos);

    ALuint source = 0;
    alGenSources(1, &source);
    EXPECT_EQ(source, 1u);

    SoundHardware_Get()->Quit();
    EXPECT_EQ(g_quits, 1);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    SoundHardware_Get()->Quit();  // only once
    EXPECT_EQ(g_quits, 1);
}

}  // namespace
