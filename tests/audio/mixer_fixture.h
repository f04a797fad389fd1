// A clean mixer for each test: a hand-stepped stereo 16-bit device at
// 48000 Hz, a current context, and the error console captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/al_records.h"
#include "audio/mixer/device.h"
#include "core/system/console.h"

struct CapturedConsole : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override
    {
        char line[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
};

// Threads of this process now.
inline int ProcessThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

class MixerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        saved_console_ = ErrorConsole;
        ErrorConsole = &console;
        ALu_Reset();
        device = ALu_OpenManualDevice();
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
    }

    void TearDown() override
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        delete device;
        ALu_Reset();
        ErrorConsole = saved_console_;
    }

    ALuint MakeSource()
    {
        ALuint id = 0;
        alGenSources(1, &id);
        return id;
    }

    // A buffer over `samples`, which the test keeps alive.
    ALuint MakeBuffer(ALenum format, const void* samples, size_t bytes, int frequency)
    {
        ALuint id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, format, samples, ALsizei(bytes), frequency);
        return id;
    }

    ALsource* Source(ALuint id) { return ALu_FindSource(context, id); }

    ALint GetInt(ALuint source, ALenum param)
    {
        ALint value = -12345;
        alGetSourcei(source, param, &value);
        return value;
    }

    float GetFloat(ALuint source, ALenum param)
    {
        ALfloat value = -12345.0f;
        alGetSourcef(source, param, &value);
        return value;
    }

    // Left and right samples of output frame i.
    int16_t Left(size_t i) const { return device->output[2 * i]; }
    int16_t Right(size_t i) const { return device->output[2 * i + 1]; }
    size_t Frames() const { return device->output.size() / 2; }

    CapturedConsole console;
    ALCdevice_manual* device = nullptr;
    ALCcontext* context = nullptr;

private:
    tagIConsole* saved_console_ = nullptr;
};

// What the mixer writes for a sample scaled by a gain: float scratch, then
// x 32768, clamped and truncated.
inline int16_t expected_output(float sample, float gain)
{
    float x = (sample * gain) * 32768.0f;
    if (x > 32767.0f) x = 32767.0f;
    if (x < -32768.0f) x = -32768.0f;
    return int16_t(x);
}

constexpr float CENTRE_GAIN = 0.70710677f;  // cos(pi/4): a source at the listener
