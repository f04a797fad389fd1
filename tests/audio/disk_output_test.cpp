// A sound of a data file played through the platform's output with SDL's
// disk driver: the bytes SDL writes are the mixer's blocks. SDL plays at its
// own pace, so the test waits (bounded) for the file and compares the
// non-silent samples, which do not depend on where the blocks fell.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/mixer/device.h"
#include "sound_fixture.h"

namespace {

int16_t never_zero(int i, int) { return int16_t((i % 200) * 100 - 9950); }

TEST(DiskOutputTest, SamplesWrittenBySdlMatchTheMixer)
{
    namespace fs = std::filesystem;
    const fs::path out = fs::temp_directory_path() / ("sound_disk_" + std::to_string(::getpid()) + ".raw");
    fs::remove(out);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);

    CapturedConsole log;
    tagIConsole* saved_log = LogConsole;
    tagIConsole* saved_error = ErrorConsole;
    LogConsole = &log;
    ErrorConsole = &log;
    GameData_Reset();
    Runner_ResetSettings();
    Option_Reset();
    ALu_Reset();
    Audio_Reset();
    Audio_Install();

    const int frames = 4800;
    const float volume = 0.75f;

    {
        const std::vector<uint8_t> bytes =
            build_sound_file({sound_spec("snd_tone", 101, 0, 0, volume)}, {}, {make_wav(frames, 48000, 1, never_zero)});
        ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());
    }
    Audio_Start();  // opens the output, starts the engine, prepares the sound
    ALCcontext* context = alcGetCurrentContext();
    ASSERT_NE(context, nullptr);
    if (alcGetContextsDevice(context)->IsSilent()) {
        SoundHardware_Reset();
        Audio_Reset();
        LogConsole = saved_log;
        ErrorConsole = saved_error;
        GTEST_SKIP() << "no SDL output here: " << log.text;
    }
    ASSERT_GE(Audio_PlaySimpleSound(0, 1.0f, 0), AUDIO_VOICE_BASE);
    Audio_Tick();

    // The sound is 0.1 s; SDL writes at playing pace.
    const uintmax_t wanted = uintmax_t(frames) * 4 + 48000 * 4 / 2;
    for (int i = 0; i < 400; ++i) {
        std::error_code ec;
        if (fs::file_size(out, ec) >= wanted && !Audio_IsPlaying(0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    SoundHardware_Reset();  // stops the engine and closes the output
    Audio_Reset();
    LogConsole = saved_log;
    ErrorConsole = saved_error;

    std::vector<uint8_t> raw = ReadAudioFile(out.string());
    fs::remove(out);
    std::vector<int16_t> left, right;
    for (size_t at = 0; at + 4 <= raw.size(); at += 4) {
        int16_t l, r;
        std::memcpy(&l, &raw[at], 2);
        std::memcpy(&r, &raw[at + 2], 2);
        if (l != 0 || r != 0) {
            left.push_back(l);
            right.push_back(r);
        }
    }
    ASSERT_EQ(left.size(), size_t(frames)) << log.text;
    for (int i = 0; i < frames; ++i) {
        const int16_t want = expected_output(float(never_zero(i, 0)) / 32768.0f, volume * CENTRE_GAIN);
        ASSERT_NEAR(left[size_t(i)], want, 1) << "frame " << i;
        ASSERT_NEAR(right[size_t(i)], want, 1) << "frame " << i;
    }
}

}  // namespace
