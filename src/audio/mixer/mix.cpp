// The mixing pass: one specialised loop per device channels x sample type x
// buffer channels, nearest-frame stepping in 18.14 fixed point, a float
// scratch of one plane per channel (so the adding loops need no shuffles)
// interleaved into the device format at the end.
#include "audio/mixer/mix.h"

#include <cstring>
#include <vector>

#include "audio/mixer/al_records.h"
#include "audio/mixer/device.h"
#include "audio/mixer/source_params.h"
#include "core/system/console.h"
#include "core/system/timing.h"

namespace {

constexpr uint32_t FRACTION_BITS = 14;
constexpr uint64_t FRACTION_MASK = (1u << FRACTION_BITS) - 1;
// Steps above this (a rate ratio of 65536) are saturated: the products of
// steps and block lengths then stay far inside 64 bits.
constexpr double MAX_STEP = double(1u << 30);

// Guarded by the context lock. Never destroyed: an output device's thread
// may still be mixing while the process exits.
std::vector<float>& g_scratch = *new std::vector<float>;
uint64_t g_pass = 0;           // serial of the latest mixing pass

bool playable(const ALbuffer* buffer) { return buffer && buffer->length > 0 && buffer->data; }

// Where playing goes on once `position` has run past the end of `buffer`:
// wrapped inside it for a looping source, else in the buffers that follow it
// in the source's own queue. `finished` counts the queued buffers left
// behind. False when nothing playable follows.
bool follow_position(const ALsource* source, const ALbuffer*& buffer, uint64_t& position, int& finished)
{
    while (position >= buffer->length) {
        if (source->looping) {
            const uint64_t start = buffer->loop_start < buffer->length ? buffer->loop_start : 0;
            position = start + (position - start) % (buffer->length - start);
            return true;
        }
        if (buffer->queued_on != source) return false;
        const ALbuffer* next = buffer->queue_next;
        position -= buffer->length;
        finished += 1;
        if (!playable(next)) return false;
        buffer = next;
        position += buffer->loop_start;
    }
    return true;
}

// A sample's value before its format's scale; SCALE<T> times it is the
// sample in [-1, 1). Both steps are exact, so the scale can go on the gains.
template <typename T>
inline float unscaled(T sample);
template <>
inline float unscaled<uint8_t>(uint8_t sample)
{
    return float(int(sample) - 128);
}
template <>
inline float unscaled<int16_t>(int16_t sample)
{
    return float(sample);
}
template <>
inline float unscaled<float>(float sample)
{
    return sample;
}

template <typename T>
constexpr float SCALE = 1.0f;
template <>
constexpr float SCALE<uint8_t> = 1.0f / 128.0f;
template <>
constexpr float SCALE<int16_t> = 1.0f / 32768.0f;

// Whether gain * scale loses no bits (it does once it falls below the
// normal range), so that sample * (gain * scale) rounds exactly as
// (sample * scale) * gain.
bool scales_exactly(float gain, float scale) { return (gain * scale) / scale == gain; }

// One frame into the channel planes at `out`, `stride` floats apart.
template <int DevCh, int BufCh>
inline void add_frame(float* out, size_t stride, const float* g, float a, float b)
{
    if constexpr (BufCh == 1) {
        for (int k = 0; k < DevCh; ++k) out[k * stride] += a * g[k];
    } else if constexpr (DevCh == 1) {
        out[0] += a * g[0] + b * g[0];
    } else if constexpr (DevCh == 2) {
        out[0] += a * g[0];
        out[1 * stride] += b * g[1];
    } else if constexpr (DevCh == 4) {
        out[0] += a * g[0];
        out[1 * stride] += b * g[1];
        out[2 * stride] += a * g[2];
        out[3 * stride] += b * g[3];
    } else {
        const float mid = (a + b) * 0.5f;
        out[0] += a * g[0];
        out[1 * stride] += b * g[1];
        out[2 * stride] += mid * g[2];
        out[3 * stride] += mid * g[3];
        out[4 * stride] += a * g[4];
        out[5 * stride] += b * g[5];
        if constexpr (DevCh == 8) {
            out[6 * stride] += a * g[6];
            out[7 * stride] += b * g[7];
        }
    }
}

// Adds `n` consecutive frames of `in` into `out`: one counted loop over
// unaliased arrays, which the compiler turns into vector code. With `Folded`
// the gains already carry the sample scale.
template <int DevCh, typename T, int BufCh, bool Folded>
void add_frames(float* __restrict out, size_t stride, const T* __restrict in, uint32_t n, const float* gains)
{
    float g[8];
    for (int k = 0; k < 8; ++k) g[k] = gains[k];
    for (uint32_t i = 0; i < n; ++i) {
        float a = unscaled<T>(in[i * BufCh]);
        float b = BufCh == 2 ? unscaled<T>(in[i * BufCh + BufCh - 1]) : 0.0f;
        if constexpr (!Folded) {
            a *= SCALE<T>;
            b *= SCALE<T>;
        }
        add_frame<DevCh, BufCh>(out + i, stride, g, a, b);
    }
}

// Frames gathered per pass: the stepped sample reads go to an array first so
// the adding loop is a plain vector loop. A default block (1600 frames) fits
// in one pass; the array is at most 16 KB of stack.
constexpr uint32_t GATHER_FRAMES = 2048;

// Adds the source into `frames` frames of `out` from its stored position
// without storing the position back. Each run reads only frames the buffer
// has: its length is worked out before the inner loop.
template <int DevCh, typename T, int BufCh, bool Folded>
void mix_loop(float* out, size_t stride, uint32_t frames, const ALbuffer* buffer, const ALsource* source,
              uint32_t step, const float* gains)
{
    const uint32_t format = buffer->format;
    uint64_t position = source->play_position;
    uint64_t fraction = source->position_fraction;
    uint32_t done = 0;
    T gathered[GATHER_FRAMES * BufCh];
    while (done < frames) {
        if (position >= buffer->length) {
            int finished = 0;
            const ALbuffer* before = buffer;
            if (!follow_position(source, buffer, position, finished)) return;
            // The loop is specialised for one format: a change ends the block.
            if (buffer != before && buffer->format != format) return;
        }
        const uint64_t units_left = ((uint64_t(buffer->length) - position) << FRACTION_BITS) - fraction;
        uint64_t run = frames - done;
        if (step != 0) {
            const uint64_t reachable = (units_left + step - 1) / step;
            if (reachable < run) run = reachable;
        }
        const T* base = static_cast<const T*>(buffer->data) + position * BufCh;
        uint64_t acc = fraction;
        if (step == 1u << FRACTION_BITS) {
            // The buffer's own rate: its frames in order, nothing to gather.
            add_frames<DevCh, T, BufCh, Folded>(out, stride, base, uint32_t(run), gains);
            out += run;
            acc += run << FRACTION_BITS;
        } else {
            for (uint64_t start = 0; start < run; start += GATHER_FRAMES) {
                const uint32_t n = uint32_t(run - start < GATHER_FRAMES ? run - start : GATHER_FRAMES);
#pragma GCC unroll 4
                for (uint32_t i = 0; i < n; ++i) {
                    const T* frame = base + (acc >> FRACTION_BITS) * BufCh;
                    gathered[i * BufCh] = frame[0];
                    if constexpr (BufCh == 2) gathered[i * BufCh + 1] = frame[1];
                    acc += step;
                }
                add_frames<DevCh, T, BufCh, Folded>(out, stride, gathered, n, gains);
                out += n;
            }
        }
        done += uint32_t(run);
        position += acc >> FRACTION_BITS;
        fraction = acc & FRACTION_MASK;
    }
}

using MixLoop = void (*)(float*, size_t, uint32_t, const ALbuffer*, const ALsource*, uint32_t, const float*);

// By sample type, buffer channels and whether the gains carry the scale.
template <int DevCh>
constexpr MixLoop loops_for[3][2][2] = {
    {{mix_loop<DevCh, uint8_t, 1, false>, mix_loop<DevCh, uint8_t, 1, true>},
     {mix_loop<DevCh, uint8_t, 2, false>, mix_loop<DevCh, uint8_t, 2, true>}},
    {{mix_loop<DevCh, int16_t, 1, false>, mix_loop<DevCh, int16_t, 1, true>},
     {mix_loop<DevCh, int16_t, 2, false>, mix_loop<DevCh, int16_t, 2, true>}},
    {{mix_loop<DevCh, float, 1, false>, mix_loop<DevCh, float, 1, true>},
     {mix_loop<DevCh, float, 2, false>, mix_loop<DevCh, float, 2, true>}},
};
constexpr float TYPE_SCALES[3] = {SCALE<uint8_t>, SCALE<int16_t>, SCALE<float>};

// The loops of a device channel count, or null when there are none.
const MixLoop (*loops_for_device(uint32_t channels))[2][2]
{
    switch (channels) {
    case 1: return loops_for<1>;
    case 2: return loops_for<2>;
    case 4: return loops_for<4>;
    case 6: return loops_for<6>;
    case 8: return loops_for<8>;
    default: return nullptr;
    }
}

int sample_type_index(uint32_t bytes)
{
    switch (bytes) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
    }
}

int16_t to_int16(float value)
{
    float x = value * 32768.0f;
    if (!(x == x)) return 0;  // NaN from bad float samples is silence
    if (x > 32767.0f) x = 32767.0f;
    if (x < -32768.0f) x = -32768.0f;
    return int16_t(x);
}

void stop_source(ALsource* source)
{
    source->play_position = 0;
    source->state = AL_STOPPED;
}

}  // namespace

uint32_t ALu_Step(uint32_t buffer_frequency, float pitch, uint32_t device_frequency)
{
    if (device_frequency == 0) return 0;
    const float ratio = float(double(buffer_frequency) * double(pitch) / double(device_frequency));
    const double step = double(ratio) * 16384.0;
    if (!(step > 0.0)) return 0;
    return step >= MAX_STEP ? uint32_t(MAX_STEP) : uint32_t(step);
}

void ALu_ResetMixScratch()
{
    std::vector<float>().swap(g_scratch);
    g_pass = 0;
}

void ALu_MixData(ALCdevice_struct* device, void* output, uint32_t frames)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;

    const uint32_t device_channels = ALu_ChannelsFromFormat(ALenum(device->format));
    const uint32_t device_bytes = ALu_BytesFromFormat(ALenum(device->format));
    const size_t samples = size_t(frames) * device_channels;
    if (g_scratch.size() < samples) g_scratch.resize(samples);
    std::memset(g_scratch.data(), 0, samples * sizeof(float));

    const auto loops = loops_for_device(device_channels);
    if (!loops) {
        ErrorConsole->Output("No mixing functions for %d destination channels\n", int(device_channels));
        ALu_ReleaseContext(context);
        return;
    }
    g_pass += 1;
    const uint64_t last_mix = ALu_GetLastMixTime();

    for (ALsource* source = context->sources_head; source; source = source->next) {
        if (source->state != AL_PLAYING || !(source->mask & device->mask)) continue;
        const ALbuffer* buffer = source->current_buffer;
        if (!playable(buffer)) continue;

        uint32_t offset = 0;
        source->late_start_frames = 0;
        if (source->play_position == 0 && last_mix > 0) {
            const __int128 late = (__int128(int64_t(source->start_stamp - last_mix)) * buffer->frequency) / 1000000;
            if (late > 0 && late < frames) {
                offset = uint32_t(late);
                source->late_start_frames = int32_t(frames - offset);
            }
        }

        const uint32_t buffer_channels = ALu_ChannelsFromFormat(ALenum(buffer->format));
        if (buffer_channels == 1) ALu_CalcSourceParams(source, context, device);
        else ALu_CalcPannedParams(source, context, device);

        const uint32_t bytes = ALu_BytesFromFormat(ALenum(buffer->format));
        const int type = sample_type_index(bytes);
        if (type < 0) {
            ErrorConsole->Output("no mixing function for %d source bytes\n", int(bytes));
            continue;
        }
        if (buffer_channels != 1 && buffer_channels != 2) {
            ErrorConsole->Output("no mixing function for %d source channels\n", int(buffer_channels));
            continue;
        }
        const float pitch = device_channels <= 2 ? source->effective_pitch : source->pitch;
        const uint32_t step = ALu_Step(buffer->frequency, pitch, device->frequency);
        source->mixed_pass = g_pass;
        source->mixed_step = step;
        // The sample scale goes on the gains unless that would round them.
        float gains[8];
        bool folded = true;
        for (int k = 0; k < 8; ++k) {
            gains[k] = source->channel_gains[k] * TYPE_SCALES[type];
            folded = folded && scales_exactly(source->channel_gains[k], TYPE_SCALES[type]);
        }
        if (!folded)
            for (int k = 0; k < 8; ++k) gains[k] = source->channel_gains[k];
        loops[type][buffer_channels - 1][folded](g_scratch.data() + offset, frames, frames - offset, buffer, source,
                                                 step, gains);
    }

    if (device_bytes == 2) {
        int16_t* out = static_cast<int16_t*>(output);
        for (uint32_t k = 0; k < device_channels; ++k) {
            const float* plane = g_scratch.data() + size_t(k) * frames;
            for (uint32_t i = 0; i < frames; ++i) out[size_t(i) * device_channels + k] = to_int16(plane[i]);
        }
    } else if (device_bytes == 4) {
        float* out = static_cast<float*>(output);
        for (uint32_t k = 0; k < device_channels; ++k) {
            const float* plane = g_scratch.data() + size_t(k) * frames;
            for (uint32_t i = 0; i < frames; ++i) out[size_t(i) * device_channels + k] = plane[i];
        }
    }
    ALu_SetLastMixTime(uint64_t(Timing_GetMicroseconds()));
    ALu_ReleaseContext(context);
}

void ALu_UpdateSources(ALCdevice_struct* device, uint32_t frames)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    for (ALsource* source = context->sources_head; source; source = source->next) {
        if (source->state != AL_PLAYING || !source->current_buffer) continue;
        const ALbuffer* buffer = source->current_buffer;
        // Nothing to advance through: a looping source would never leave it.
        if (!playable(buffer)) {
            stop_source(source);
            continue;
        }
        const uint64_t n = source->late_start_frames > 0 ? uint64_t(source->late_start_frames) : frames;
        // The step the mix used, so the position matches what was heard.
        const uint64_t step = source->mixed_pass == g_pass && g_pass != 0
                                  ? source->mixed_step
                                  : ALu_Step(buffer->frequency, source->pitch, device->frequency);
        const uint64_t acc = source->position_fraction + n * step;
        uint64_t position = source->play_position + (acc >> FRACTION_BITS);
        source->position_fraction = uint32_t(acc & FRACTION_MASK);

        int finished = 0;
        const ALbuffer* reached = buffer;
        const bool goes_on = follow_position(source, reached, position, finished);
        source->buffers_processed += finished;
        if (goes_on) {
            source->current_buffer = const_cast<ALbuffer*>(reached);
            source->play_position = uint32_t(position);
        } else {
            // A source whose queue ran out is left without a buffer; one
            // playing a single buffer keeps it.
            if (reached->queued_on == source) source->current_buffer = nullptr;
            stop_source(source);
        }
    }
    ALu_ReleaseContext(context);
}
