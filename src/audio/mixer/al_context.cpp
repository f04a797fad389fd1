// Context, listener and error calls, and the process-wide mixer words.
#include <atomic>
#include <cmath>
#include <new>

#include "audio/mixer/al_records.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mix.h"
#include "core/system/console.h"
#include "os/system/clock.h"

namespace {

// The pointer alone does not keep a context alive; code that works on the records goes through
// ALu_LockCurrentContext.
std::atomic<ALCcontext_struct*> g_current {nullptr};
// Callers between reading the current pointer and releasing its lock; a
// context is freed only once none is left, so a mixing thread that already
// picked it up finishes its pass first.
std::atomic<int> g_in_flight {0};
std::atomic<uint32_t> g_pending_error {0};
// In microseconds; alSourcePlay copies it into the source's start_stamp.
std::atomic<uint64_t> g_play_stamp {0};
std::atomic<uint64_t> g_last_mix_time {0};

// Takes no lock, so it may run only once no caller can reach the context; alcDestroyContext waits
// for that first. The loops read next before freeing, because the link lies inside the record.
void free_context_records(ALCcontext_struct* context)
{
    for (ALsource* s = context->sources_head; s;) {
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    // Deleted sources are parked here, linked by the same next field. A source is on one list or
    // the other, so none is freed twice.
    for (ALsource* s = context->free_sources; s;) {
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    for (ALbuffer* b = context->buffers_head; b;) {
        ALbuffer* next = b->next;
        ALu_FreeBufferRecord(b);
        b = next;
    }
}

}  // namespace

ALCcontext_struct* ALu_LockCurrentContext()
{
    // The count must rise before the pointer is read. The other way round, alcDestroyContext could
    // see zero and free the context between the read and the increment.
    g_in_flight.fetch_add(1);
    ALCcontext_struct* context = g_current.load();
    if (!context) {
        g_in_flight.fetch_sub(1);
        return nullptr;
    }
    context->lock.Lock();
    return context;
}

void ALu_ReleaseContext(ALCcontext_struct* context)
{
    // Null is accepted so that a caller who got no context can still release, as alListenerfv
    // does.
    if (!context) return;
    // The lock is a member of the context, which may be deleted as soon as the count reaches zero,
    // so the unlock comes first.
    context->lock.Unlock();
    g_in_flight.fetch_sub(1);
}

// Multiplied by ALu_BytesFromFormat this gives the bytes in a frame: AL_FORMAT_51CHN16 is 6 * 2 =
// 12. Both functions list the same formats and answer 0 for others.
ALuint ALu_ChannelsFromFormat(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_MONO_DOUBLE_EXT:
        return 1;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 2;
    case AL_FORMAT_QUAD8_LOKI: case AL_FORMAT_QUAD16_LOKI:
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32:
        return 4;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32:
        return 6;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32:
        return 7;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32:
        return 8;
    default:
        return 0;
    }
}

ALuint ALu_BytesFromFormat(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD8: case AL_FORMAT_51CHN8: case AL_FORMAT_61CHN8: case AL_FORMAT_71CHN8:
        return 1;
    case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case AL_FORMAT_QUAD16_LOKI:
    case AL_FORMAT_QUAD16: case AL_FORMAT_51CHN16: case AL_FORMAT_61CHN16: case AL_FORMAT_71CHN16:
        return 2;
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_QUAD32: case AL_FORMAT_51CHN32: case AL_FORMAT_61CHN32: case AL_FORMAT_71CHN32:
        return 4;
    case AL_FORMAT_MONO_DOUBLE_EXT: case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 8;
    default:
        return 0;
    }
}

ALCcontext* alcCreateContext(ALCdevice* device, const ALCint*)
{
    ALCcontext_struct* context = new (std::nothrow) ALCcontext_struct;
    if (!context) return nullptr;
    // The device is only referenced: alcDestroyContext frees the context and its records but
    // leaves the device alone.
    context->device = device;
    return context;
}

// Null leaves no current context. A thread that already locked the previous context keeps working
// on it until it releases it.
ALCboolean alcMakeContextCurrent(ALCcontext* context)
{
    g_current.store(context);
    return AL_TRUE;
}

ALCcontext* alcGetCurrentContext() { return g_current.load(); }

ALCdevice* alcGetContextsDevice(ALCcontext* context) { return context ? context->device : nullptr; }

// The calling thread must not hold a context from ALu_LockCurrentContext, since its own count
// would keep the wait from ending.
void alcDestroyContext(ALCcontext* context)
{
    if (!context) return;
    ALCcontext_struct* expected = context;
    // Clears the pointer only if this context is the current one; another stays current. It must
    // precede the wait, or new callers could still pick this context up.
    g_current.compare_exchange_strong(expected, nullptr);
    while (g_in_flight.load() != 0) OS_SleepMilliseconds(1);
    free_context_records(context);
    delete context;
}

void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* out)
{
    if (param == ALC_CAPTURE_SAMPLES) {
        if (out && size > 0) *out = device ? device->AvailableCaptureSamples() : 0;
        return;
    }
    ErrorConsole->Output("KXOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
}

const ALCchar* alcGetString(ALCdevice* device, ALCenum param)
{
    static const char empty_list[2] = {0, 0};
    switch (param) {
    case ALC_DEVICE_SPECIFIER:
        return device ? "KXOpenAL Device" : nullptr;
    case ALC_CAPTURE_DEVICE_SPECIFIER:
        if (!device) return empty_list;
        ErrorConsole->Output("KXOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    default:
        ErrorConsole->Output("KXOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
        return nullptr;
    }
}

ALCdevice* alcCaptureOpenDevice(const ALCchar*, ALCuint, ALCenum, ALCsizei) { return nullptr; }

ALCboolean alcCaptureCloseDevice(ALCdevice* device)
{
    if (device) {
        device->StopCapture();
        device->CloseCapture();
    }
    return AL_TRUE;
}

void alcCaptureStart(ALCdevice* device)
{
    if (device) device->StartCapture();
}

void alcCaptureStop(ALCdevice* device)
{
    if (device) device->StopCapture();
}

void alcCaptureSamples(ALCdevice* device, ALCvoid* buffer, ALCsizei count)
{
    if (device) device->CaptureSamples(buffer, count);
}

// The negated comparison also refuses NaN, for which every ordering test is false. Gains above 1
// are accepted.
void alListenerf(ALenum param, ALfloat value)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    if (param != AL_GAIN) {
        context->error = AL_INVALID_ENUM;
    } else if (!(value >= 0.0f)) {
        context->error = AL_INVALID_VALUE;
    } else {
        context->listener_gain = value;
    }
    ALu_ReleaseContext(context);
}

void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    float* target = param == AL_POSITION ? context->listener_position
                  : param == AL_VELOCITY ? context->listener_velocity
                                         : nullptr;
    if (target) {
        target[0] = x;
        target[1] = y;
        target[2] = z;
    } else {
        context->error = AL_INVALID_ENUM;
    }
    ALu_ReleaseContext(context);
}

void alListenerfv(ALenum param, const ALfloat* values)
{
    if (!values) {
        ALCcontext_struct* context = ALu_LockCurrentContext();
        if (context) context->error = AL_INVALID_VALUE;
        // The context may be null here, which ALu_ReleaseContext ignores.
        ALu_ReleaseContext(context);
        return;
    }
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY:
        // Forwarded before this function takes the lock, because alListener3f and alListenerf take
        // it themselves.
        alListener3f(param, values[0], values[1], values[2]);
        return;
    case AL_GAIN:
        alListenerf(param, values[0]);
        return;
    default:
        break;
    }
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    if (param == AL_ORIENTATION) {
        // Six floats are read: the "at" vector from values 0 to 2, then "up" from 3 to 5.
        for (int i = 0; i < 3; ++i) {
            context->listener_at[i] = values[i];
            context->listener_up[i] = values[3 + i];
        }
    } else {
        context->error = AL_INVALID_ENUM;
    }
    ALu_ReleaseContext(context);
}

void alDistanceModel(ALenum model)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    // The range test relies on the distance models having consecutive values; AL_NONE lies outside
    // the range and is tested separately.
    if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED)) {
        context->distance_model = uint32_t(model);
    } else {
        context->error = AL_INVALID_VALUE;
    }
    ALu_ReleaseContext(context);
}

void alSetPlayMask(ALuint mask)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    // Reaches a source only when alSourcePlay copies it; sources already playing keep their mask.
    context->play_mask = mask;
    ALu_ReleaseContext(context);
}

// Reading and clearing are one atomic step, so two threads cannot both collect the same error.
ALenum alGetError() { return ALenum(g_pending_error.exchange(0)); }

void ALu_SetPendingError(ALenum code) { g_pending_error.store(uint32_t(code)); }

void ALu_SetPlayStamp(uint64_t microseconds) { g_play_stamp.store(microseconds); }
uint64_t ALu_GetPlayStamp() { return g_play_stamp.load(); }
void ALu_SetLastMixTime(uint64_t microseconds) { g_last_mix_time.store(microseconds); }
uint64_t ALu_GetLastMixTime() { return g_last_mix_time.load(); }

// The in-flight count is not reset: a caller still holding a context will decrement it, and from
// zero that would go negative.
void ALu_Reset()
{
    g_current.store(nullptr);
    g_pending_error.store(0);
    g_play_stamp.store(0);
    g_last_mix_time.store(0);
    ALu_ResetMixScratch();
}
