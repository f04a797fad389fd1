// Output devices: opening with fallback, the SDL output's mixing thread, the
// silent device's clock-paced thread and the hand-stepped test device.
#include "audio/mixer/device.h"

#include <chrono>
#include <cstdio>

#include "audio/mixer/al_records.h"
#include "audio/mixer/mix.h"
#include "audio/mixer/source_params.h"
#include "core/system/console.h"
#include "core/system/timing.h"
#include "os/desktop/audio_out.h"

namespace {

// Opens an audio output and keeps it fed with mixed blocks. Opening tries the SDL output first
// and, if a step leaves an error, replaces it with a silent device that mixes at the clock's pace
// and discards the result. Both run a thread of their own, while the hand-stepped device mixes in
// the caller's thread. Each block is mixed and its sources advanced under one hold of the
// context's lock. Stopping wakes the thread and joins it, which has to happen before the stream or
// the device goes away.
std::vector<std::string> g_output_names;  // "%s via SDL" per output
// Runs parallel to g_output_names: the same index names the same output in both.
std::vector<std::string> g_output_ids;    // the names SDL opens them by

// One sample for every channel, so 4 bytes for 16-bit stereo.
uint32_t frame_bytes(const ALCdevice_struct* device)
{
    return ALu_BytesFromFormat(ALenum(device->format)) * ALu_ChannelsFromFormat(ALenum(device->format));
}

// Runs the opening steps in order and answers true at the first one that leaves an error. The
// steps return nothing themselves, so the pending error is their only report. Panning is set up
// before playback starts because the thread may mix at once.
bool open_steps_failed(ALCdevice_struct* device)
{
    // Entries in the output list end in " via SDL", so this name matches none of them and the SDL
    // device falls to its first output.
    device->OpenPlayback("null");
    if (alGetError() != AL_NO_ERROR) return true;
    ALu_InitPanning(device);
    if (alGetError() != AL_NO_ERROR) return true;
    device->ResetPlayback();
    if (alGetError() != AL_NO_ERROR) return true;
    device->StartPlayback();
    return alGetError() != AL_NO_ERROR;
}

// Microseconds of `frames` frames at the device's rate.
uint64_t frames_us(const ALCdevice_struct* device, uint64_t frames)
{
    // Multiplies before dividing to keep the fraction: 1600 frames at 48000 Hz give 33333. A rate
    // of 0 gives 1000 rather than a division by zero.
    return device->frequency != 0 ? frames * 1000000 / device->frequency : 1000;
}

}  // namespace

bool MixerWake::Wait(uint64_t microseconds)
{
    std::unique_lock<std::mutex> held(lock);
    const auto span = std::chrono::microseconds(microseconds < 1000 ? 1000 : microseconds);
    // The predicate covers a stop that came before the wait as well as spurious wakeups. It is
    // true after a stop, hence the negation.
    return !stopped.wait_for(held, span, [this] { return stopping; });
}

bool MixerWake::Stopping()
{
    std::lock_guard<std::mutex> held(lock);
    return stopping;
}

void MixerWake::Stop()
{
    {
        // The flag changes under the lock, so a waiter cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> held(lock);
        stopping = true;
    }
    stopped.notify_all();
}

// The stop flag stays set until this clears it, so it has to run before a new thread starts or
// that thread would leave at once.
void MixerWake::Restart()
{
    std::lock_guard<std::mutex> held(lock);
    stopping = false;
}

void ALu_MixBlock(ALCdevice_struct* device, void* output, uint32_t frames)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    // Without a current context the output is left as it was and no source advances.
    if (!context) return;
    ALu_MixData(device, output, frames);
    ALu_UpdateSources(device, frames);
    ALu_ReleaseContext(context);
}

const std::vector<std::string>& ALu_OutputNames() { return g_output_names; }

// --- silent device ---------------------------------------------------------

ALCdevice_null::~ALCdevice_null() { StopPlayback(); }

// Must run before Pace, which mixes into this scratch block. 1600 frames of 16-bit stereo take
// 6400 bytes.
void ALCdevice_null::BeginPacing(uint64_t now)
{
    mix_block.assign(size_t(frame_bytes(this)) * update_size, 0);
    base = now;
}

int ALCdevice_null::Pace(uint64_t now)
{
    // A zero block size would loop forever below, and a time before the base would wrap round in
    // the unsigned subtraction.
    if (frequency == 0 || update_size == 0 || now < base) return 0;
    uint64_t due = ((now - base) * frequency) / 1000000;
    int mixed = 0;
    while (due >= update_size) {
        ALu_MixBlock(this, mix_block.data(), update_size);
        due -= update_size;
        // The base moves by whole blocks only, so leftover time counts towards the next poll.
        // After 50000 microseconds at 48000 Hz, 2400 frames are due: one block of 1600 is mixed,
        // the base moves by 33333 and the other 16667 remain.
        base += (uint64_t(update_size) * 1000000) / frequency;
        mixed += 1;
    }
    return mixed;
}

void ALCdevice_null::StartPlayback()
{
    // A second start while the thread exists changes nothing.
    if (thread.joinable()) return;
    BeginPacing(uint64_t(Timing_GetMicroseconds()));
    wake.Restart();
    thread = std::thread([this] {
        const uint64_t block_us = frames_us(this, update_size);
        for (;;) {
            const uint64_t now = uint64_t(Timing_GetMicroseconds());
            Pace(now);
            // The next block is due a block after the base; a clock set back
            // leaves the base far ahead, so it is read again a block on.
            const uint64_t due = base + block_us;
            const uint64_t until_due = due > now ? due - now : 0;
            if (!wake.Wait(until_due < block_us ? until_due : block_us)) break;
        }
    });
}

void ALCdevice_null::StopPlayback()
{
    wake.Stop();
    // The thread uses this object, and destroying a joinable std::thread ends the process, so the
    // destructor comes through here too. Repeated calls are harmless.
    if (thread.joinable()) thread.join();
}

// --- hand-stepped device ---------------------------------------------------

ALCdevice_manual::ALCdevice_manual() { ALu_InitPanning(this); }

void ALCdevice_manual::Step(uint32_t frames)
{
    const uint32_t channels = ALu_ChannelsFromFormat(ALenum(format));
    std::vector<int16_t> block(size_t(update_size) * channels);
    while (frames > 0) {
        // The last block may be shorter: 4000 frames go as 1600, 1600 and 800, and only the frames
        // mixed are appended.
        const uint32_t n = frames < update_size ? frames : update_size;
        ALu_MixBlock(this, block.data(), n);
        output.insert(output.end(), block.begin(), block.begin() + size_t(n) * channels);
        frames -= n;
    }
}

ALCdevice_manual* ALu_OpenManualDevice() { return new ALCdevice_manual; }

// --- SDL output ------------------------------------------------------------

ALCdevice_sdl::ALCdevice_sdl()
{
    // Four blocks of 1600 frames at 48000 Hz keep about 133 milliseconds queued.
    num_updates = 4;
    g_output_names.clear();
    g_output_ids.clear();
    started_audio = AudioOut_Start();
    // Leaves the lists empty, which OpenPlayback reports as an error, and so the silent device is
    // chosen.
    if (!started_audio) return;
    for (const std::string& name : AudioOut_DeviceNames()) {
        char text[1024];
        std::snprintf(text, sizeof text, "%s via SDL", name.c_str());
        g_output_names.emplace_back(text);
        g_output_ids.push_back(name);
    }
}

ALCdevice_sdl::~ALCdevice_sdl()
{
    StopPlayback();
    ClosePlayback();
}

void ALCdevice_sdl::OpenPlayback(const char* name)
{
    chosen = -1;
    for (size_t i = 0; i < g_output_names.size(); ++i) {
        if (g_output_names[i] == name) {
            chosen = int(i);
            break;
        }
    }
    if (chosen < 0) {
        if (g_output_names.empty()) {
            ErrorConsole->Output("No audio output devices found.  Will fallback to use dummy output.\n");
            ALu_SetPendingError(AL_INVALID_VALUE);
            return;
        }
        ErrorConsole->Output("Unable to find output device \"%s\" defaulting to \"%s\"\n", name,
                             g_output_names[0].c_str());
        chosen = 0;
    }
    // Opened by the platform's own name, not by the listed one with its suffix.
    stream = AudioOut_Open(g_output_ids[size_t(chosen)].c_str(), int(frequency),
                           int(ALu_ChannelsFromFormat(ALenum(format))));
    if (!stream) {
        ErrorConsole->Output("Unable to create SDL audio device for device \"%s\"\n",
                             g_output_names[size_t(chosen)].c_str());
        ALu_SetPendingError(AL_INVALID_VALUE);
    }
}

// Expects the thread to be stopped already, since it closes the stream the thread writes to.
// Clearing both members makes a second call do nothing.
void ALCdevice_sdl::ClosePlayback()
{
    if (stream) {
        AudioOut_Close(stream);
        stream = nullptr;
    }
    if (started_audio) {
        AudioOut_Stop();
        started_audio = false;
    }
}

void ALCdevice_sdl::ResetPlayback()
{
    // The stream is always opened as stereo 16-bit at 48000 Hz: the audio
    // system converts to whatever the speakers take.
    if (!stream) {
        ALu_SetPendingError(AL_INVALID_VALUE);
        return;
    }
    AudioOut_Play(stream);
}

void ALCdevice_sdl::StartPlayback()
{
    if (thread.joinable() || !stream) return;
    wake.Restart();
    thread = std::thread([this] {
        const uint32_t block_bytes = update_size * frame_bytes(this);
        // The target fill: 4 blocks of 6400 bytes are 25600.
        const uint32_t ring_bytes = num_updates * block_bytes;
        const uint64_t block_us = frames_us(this, update_size);
        std::vector<uint8_t> block(block_bytes);
        while (!wake.Stopping()) {
            const uint32_t queued = AudioOut_QueuedBytes(stream);
            const uint32_t free_bytes = queued < ring_bytes ? ring_bytes - queued : 0;
            if (free_bytes < block_bytes) {
                // Until the output has played what a block still lacks.
                if (!wake.Wait(uint64_t(block_bytes - free_bytes) * block_us / block_bytes)) break;
                continue;
            }
            // Fills whole blocks only: 10000 bytes queued leave 15600 free, which is two blocks.
            for (uint32_t n = free_bytes / block_bytes; n > 0; --n) {
                // Takes the lock anew for each block, so other threads can get in between. The
                // steps of ALu_MixBlock are repeated here because it does not tell whether it
                // mixed, and without a context nothing may be queued.
                ALCcontext_struct* context = ALu_LockCurrentContext();
                if (!context) break;
                ALu_MixData(this, block.data(), update_size);
                ALu_UpdateSources(this, update_size);
                ALu_ReleaseContext(context);
                AudioOut_Queue(stream, block.data(), block_bytes);
            }
            // With no context the queue stays short and the loop would spin, so it waits a block's
            // time.
            if (!alcGetCurrentContext() && !wake.Wait(block_us)) break;
        }
    });
}

void ALCdevice_sdl::StopPlayback()
{
    // The thread is joined before the stream goes, so no pass is left
    // writing into a closed output.
    wake.Stop();
    // Once the stream is closed below, StartPlayback does nothing until OpenPlayback has made a
    // new one.
    if (thread.joinable()) thread.join();
    if (stream) {
        AudioOut_Close(stream);
        stream = nullptr;
    }
}

// --- opening and closing ---------------------------------------------------

ALCdevice* alcOpenDevice(const ALCchar*)
{
    ALCdevice_struct* device = new ALCdevice_sdl;
    if (!open_steps_failed(device)) return device;
    // The destructor joins any thread and shuts the audio system down before the silent device
    // takes over.
    delete device;
    device = new ALCdevice_null;
    // The result is not used: the silent device is returned either way, so the caller gets a
    // device even when no output works.
    open_steps_failed(device);
    return device;
}

ALCboolean alcCloseDevice(ALCdevice* device)
{
    if (!device) return AL_TRUE;
    // Stopping comes first so that no thread is still mixing when the output closes.
    device->StopPlayback();
    device->ClosePlayback();
    delete device;
    return AL_TRUE;
}
