// Output devices. A device drives the mixing pass in blocks of `update_size`
// frames and delivers the samples. alcOpenDevice tries the SDL output first
// and falls back to the silent device, which only keeps time so sources still
// progress and finish. Tests open the manual device and step it by hand.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/al.h"

struct ALCdevice_struct {
    uint32_t error = 0;
    uint32_t format = AL_FORMAT_STEREO16;
    uint32_t frequency = 48000;
    uint32_t update_size = 1600;
    uint32_t num_updates = 1;
    uint32_t mask = 1;
    // Filled by ALu_InitPanning.
    uint32_t channel_count = 0;
    uint32_t speaker_map[9] = {};
    float panning[512][9] = {};

    ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;
    virtual ~ALCdevice_struct() = default;

    virtual void OpenPlayback(const char*) {}
    virtual void ClosePlayback() {}
    virtual void ResetPlayback() {}
    virtual void StartPlayback() {}
    virtual void StopPlayback() {}
    virtual void CloseCapture() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    virtual void CaptureSamples(void*, int) {}
    virtual int AvailableCaptureSamples() { return 0; }
    // True for the silent device (the fallback).
    virtual bool IsSilent() const { return false; }  // [for tests]
};

// A mixing thread's wait for its next block: it sleeps until the block is
// due (a poll every millisecond would take the game's core from it a
// thousand times a second), and a stop cuts the wait short.
struct MixerWake {
    // Waits `microseconds` (at least one millisecond) unless a stop comes;
    // false once stopping.
    bool Wait(uint64_t microseconds);
    bool Stopping();
    void Stop();
    void Restart();

    std::mutex lock;
    std::condition_variable stopped;
    bool stopping = false;
};

// Mixes one block of `frames` frames of the current context into `output`
// (device format) and advances the sources, as one step under the lock.
void ALu_MixBlock(ALCdevice_struct* device, void* output, uint32_t frames);

// The silent device: a thread that mixes into a scratch block at the pace of
// the clock. Pace is one poll of that thread: it mixes every whole block due
// at `now` (microseconds) and answers how many it mixed.
struct ALCdevice_null : ALCdevice_struct {
    ~ALCdevice_null() override;
    void StartPlayback() override;
    void StopPlayback() override;
    bool IsSilent() const override { return true; }

    void BeginPacing(uint64_t now);
    int Pace(uint64_t now);

    std::vector<uint8_t> mix_block;
    uint64_t base = 0;
    std::thread thread;
    MixerWake wake;
};

// A device without a thread: each Step mixes blocks by hand and keeps the
// 16-bit interleaved output for the test to read.
struct ALCdevice_manual : ALCdevice_struct {
    ALCdevice_manual();
    // Mixes `frames` frames in blocks of at most update_size and appends them.
    void Step(uint32_t frames);  // [for tests]
    std::vector<int16_t> output;
};
ALCdevice_manual* ALu_OpenManualDevice();  // [for tests]

// The SDL output: keeps `num_updates` (4) blocks queued on the platform's
// audio stream, mixing a block whenever one has been consumed.
struct AudioOutStream;
struct ALCdevice_sdl : ALCdevice_struct {
    ALCdevice_sdl();
    ~ALCdevice_sdl() override;
    void OpenPlayback(const char* name) override;
    void ClosePlayback() override;
    void ResetPlayback() override;
    void StartPlayback() override;
    void StopPlayback() override;

    bool started_audio = false;  // the platform's audio system came up
    int chosen = -1;             // index of the chosen output in the list
    AudioOutStream* stream = nullptr;
    std::thread thread;
    MixerWake wake;
};

// The list of outputs the SDL device chooses from, "%s via SDL" each.
const std::vector<std::string>& ALu_OutputNames();  // [for tests]
