// Source calls: generation and reuse, play states, parameters, queries and
// the buffer queue.
#include <climits>
#include <cmath>

#include "audio/mixer/al_records.h"

namespace {

// Float to integer for the queries: truncated, saturated, NaN as 0.
ALint trunc_to_int(double value)
{
    // NaN is the one value that differs from itself. It has to be caught first, since both range
    // tests below are false for it.
    if (!(value == value)) return 0;
    // Converting an out-of-range double to an integer is undefined, so the limits are applied
    // before the cast. The default max_distance, FLT_MAX, therefore reads as 2147483647, while 2.9
    // gives 2 and -2.9 gives -2.
    if (value >= double(INT32_MAX)) return INT32_MAX;
    if (value <= double(INT32_MIN)) return INT32_MIN;
    return ALint(value);
}

void append_source(ALCcontext_struct* context, ALsource* source)
{
    // A reused source still carries its link from the free list, so both links are overwritten.
    // With an empty list the tail is null and the source becomes head and tail at once.
    source->next = nullptr;
    source->previous = context->sources_tail;
    if (context->sources_tail) context->sources_tail->next = source;
    else context->sources_head = source;
    context->sources_tail = source;
}

void unlink_source(ALCcontext_struct* context, ALsource* source)
{
    // A null previous link means the source is the head, and a null next link that it is the tail;
    // the list's own pointer is then moved instead of a neighbour's. The source must be on the
    // active list.
    if (source->previous) source->previous->next = source->next;
    else context->sources_head = source->next;
    if (source->next) source->next->previous = source->previous;
    else context->sources_tail = source->previous;
    source->next = source->previous = nullptr;
}

// Empties the queue and forgets the current buffer, so a deleted source
// holds no buffer that could be freed under it.
void drop_buffer_links(ALsource* source)
{
    for (ALbuffer* b = source->queue_head; b;) {
        ALbuffer* next = b->queue_next;
        b->queue_next = b->queue_previous = nullptr;
        // Clearing the owner lets the buffer be queued again, because alSourceQueueBuffers refuses
        // a buffer that still has one.
        b->queued_on = nullptr;
        b = next;
    }
    source->queue_head = source->queue_tail = nullptr;
    source->buffers_queued = 0;
    source->buffers_processed = 0;
    source->current_buffer = nullptr;
}

// Answers 0 without a buffer. The queries test for that before dividing, and alSourcef turns a
// seconds offset into 0 frames.
double buffer_frequency(const ALsource* source)
{
    return source->current_buffer ? double(source->current_buffer->frequency) : 0.0;
}

// The offset queries report a position only in these two states and 0 in the others.
bool is_running(const ALsource* source) { return source->state == AL_PLAYING || source->state == AL_PAUSED; }

// Source operations that answer nothing share the lookup and the lock.
template <typename Body>
void with_source(ALuint id, Body body)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    if (ALsource* source = ALu_FindSource(context, id)) body(context, source);
    ALu_ReleaseContext(context);
}

// Source queries share the lookup and the lock, and refuse a null answer
// (AL_INVALID_VALUE) before an unknown source (AL_INVALID_NAME).
template <typename T, typename Body>
void get_from_source(ALuint id, const T* out, Body body)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    ALsource* source = ALu_FindSource(context, id);
    if (!out) context->error = AL_INVALID_VALUE;
    else if (!source) context->error = AL_INVALID_NAME;
    else body(context, source);
    ALu_ReleaseContext(context);
}

// Sets the play position from an offset in frames; a position outside the
// current buffer would be read past its end, so it is refused.
void set_offset(ALCcontext_struct* context, ALsource* source, double frames)
{
    const ALbuffer* buffer = source->current_buffer;
    const double length = buffer ? double(buffer->length) : 0.0;
    // Without a buffer the length is 0 and the test below would refuse even 0, so rewinding to the
    // start is let through here.
    if (frames == 0.0 && !buffer) {
        source->play_position = 0;
        return;
    }
    // Written as a negation so that NaN is refused too. With a length of 1000, frame 999 is
    // accepted and 1000 is not. Passing the test also means the value fits the 32-bit position;
    // alSourcef has already turned negative values away.
    if (!(frames < length)) {
        context->error = AL_INVALID_VALUE;
        return;
    }
    source->play_position = uint32_t(frames);
}

}  // namespace

ALsource* ALu_FindSource(ALCcontext_struct* context, ALuint id)
{
    // Only the active list is searched, so the id of a deleted source is unknown until
    // alGenSources hands it out again.
    for (ALsource* s = context->sources_head; s; s = s->next)
        if (s->id == id) return s;
    return nullptr;
}

void alGenSources(ALsizei count, ALuint* ids)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    // A null array or a count of zero or less generates nothing.
    for (ALsizei i = 0; ids && i < count; ++i) {
        ALsource* source = context->free_sources;
        if (source) {
            // The next free record must be taken before append_source overwrites the link.
            context->free_sources = source->next;
        } else {
            source = new ALsource;
            // A record keeps its id for life and only new records use up a number. Numbering
            // starts at 1. If sources 2 and 5 are deleted in that order, the next two generated
            // are 5 and then 2.
            source->id = context->next_source_id++;
        }
        append_source(context, source);
        ids[i] = source->id;
    }
    ALu_ReleaseContext(context);
}

void alDeleteSources(ALsizei count, const ALuint* ids)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    for (ALsizei i = 0; ids && i < count; ++i) {
        ALsource* source = ALu_FindSource(context, ids[i]);
        // An id listed twice lands here the second time, since its source has already left the
        // active list.
        if (!source) continue;
        // Unlinking has to come before the push below, because both lists use the next field. The
        // record is not freed here; it waits for reuse or for the context to be destroyed.
        unlink_source(context, source);
        drop_buffer_links(source);
        source->next = context->free_sources;
        context->free_sources = source;
    }
    ALu_ReleaseContext(context);
}

void alSourcePlay(ALuint id)
{
    with_source(id, [](ALCcontext_struct* context, ALsource* source) {
        // Must be read before the state is overwritten. Only a paused source continues from its
        // position; one that is already playing starts again from 0.
        const bool resume = source->state == AL_PAUSED;
        source->state = AL_PLAYING;
        // Replaces a mask set earlier with alSourceSetMask, so a mask for one source has to be set
        // after the play call.
        source->mask = context->play_mask;
        source->start_stamp = ALu_GetPlayStamp();
        source->late_start_frames = 0;
        if (!resume) {
            source->play_position = 0;
            source->position_fraction = 0;
        }
    });
}

void alSourcePause(ALuint id)
{
    with_source(id, [](ALCcontext_struct*, ALsource* source) { source->state = AL_PAUSED; });
}

void alSourceStop(ALuint id)
{
    with_source(id, [](ALCcontext_struct*, ALsource* source) {
        source->state = AL_STOPPED;
        // Marks the whole queue as processed, so that alSourceUnqueueBuffers can then take back
        // every buffer.
        source->buffers_processed = source->buffers_queued;
    });
}

void alSourceSetMask(ALuint id, ALuint mask)
{
    with_source(id, [mask](ALCcontext_struct*, ALsource* source) { source->mask = mask; });
}

void alSourcei(ALuint id, ALenum param, ALint value)
{
    with_source(id, [param, value](ALCcontext_struct* context, ALsource* source) {
        switch (param) {
        case AL_SOURCE_RELATIVE:
        case AL_LOOPING:
            // Flags accept exactly 0 or 1; other values are refused rather than treated as true.
            if (value != 0 && value != 1) {
                context->error = AL_INVALID_VALUE;
            } else if (param == AL_LOOPING) {
                source->looping = uint8_t(value);
            } else {
                source->relative = uint8_t(value);
            }
            return;
        case AL_BUFFER: {
            // The buffer can be changed only while the source is stopped or has not been started;
            // a playing or paused source keeps the one it is reading.
            if (source->state != AL_STOPPED && source->state != AL_INITIAL) {
                context->error = AL_INVALID_VALUE;
                return;
            }
            ALbuffer* buffer = value ? ALu_FindBuffer(context, ALuint(value)) : nullptr;
            source->current_buffer = buffer;
            if (buffer) {
                source->play_position = buffer->loop_start;
            } else {
                source->buffers_processed = 0;
                source->play_position = 0;
            }
            return;
        }
        default:
            context->error = AL_INVALID_ENUM;
            return;
        }
    });
}

void alSource3f(ALuint id, ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    with_source(id, [=](ALCcontext_struct* context, ALsource* source) {
        // Picks the vector to write; a parameter that names none of the three leaves the source
        // unchanged. The components are stored without a range check.
        float* target = param == AL_POSITION ? source->position
                      : param == AL_DIRECTION ? source->direction
                      : param == AL_VELOCITY ? source->velocity
                                              : nullptr;
        if (!target) {
            context->error = AL_INVALID_ENUM;
            return;
        }
        target[0] = x;
        target[1] = y;
        target[2] = z;
    });
}

void alSourcef(ALuint id, ALenum param, ALfloat value)
{
    with_source(id, [param, value](ALCcontext_struct* context, ALsource* source) {
        // Applies to every parameter before it is looked at, so a negative value or NaN gives
        // AL_INVALID_VALUE even when the parameter is unknown.
        if (!(value >= 0.0f)) {
            context->error = AL_INVALID_VALUE;
            return;
        }
        float* target = nullptr;
        float limit = -1.0f;  // below 0: no upper limit
        switch (param) {
        case AL_CONE_INNER_ANGLE: target = &source->cone_inner_angle; limit = 360.0f; break;
        case AL_CONE_OUTER_ANGLE: target = &source->cone_outer_angle; limit = 360.0f; break;
        case AL_GAIN: target = &source->gain; break;
        case AL_MIN_GAIN: target = &source->min_gain; limit = 1.0f; break;
        case AL_MAX_GAIN: target = &source->max_gain; limit = 1.0f; break;
        case AL_REFERENCE_DISTANCE: target = &source->reference_distance; break;
        case AL_ROLLOFF_FACTOR: target = &source->rolloff_factor; break;
        case AL_MAX_DISTANCE: target = &source->max_distance; break;
        case AL_CONE_OUTER_GAIN: target = &source->cone_outer_gain; limit = 1.0f; break;
        case AL_DOPPLER_FACTOR: target = &source->doppler_factor; limit = 1.0f; break;
        case AL_PITCH:
            // Pitch is raised to a floor instead of being refused: 0 is stored as 0.001. It
            // returns at once because the limit check and the shared write below need a target.
            source->pitch = value < 0.001f ? 0.001f : value;
            return;
        case AL_SEC_OFFSET:
            // Seconds become whole frames: 0.5 at 44100 Hz gives 22050. A partial frame is
            // dropped, and set_offset then checks the result against the buffer's length.
            set_offset(context, source, std::trunc(double(value) * buffer_frequency(source)));
            return;
        case AL_SAMPLE_OFFSET:
            set_offset(context, source, std::trunc(double(value)));
            return;
        case AL_BYTE_OFFSET:
            return;
        default:
            context->error = AL_INVALID_ENUM;
            return;
        }
        // Limits are inclusive: an angle of 360 passes and 361 is refused. A gain of 1.5 is
        // accepted for AL_GAIN, which has no limit, but not for AL_MAX_GAIN.
        if (limit >= 0.0f && value > limit) {
            context->error = AL_INVALID_VALUE;
            return;
        }
        *target = value;
    });
}

void alGetSourcei(ALuint id, ALenum param, ALint* out)
{
    get_from_source(id, out, [param, out](ALCcontext_struct* context, ALsource* source) {
        switch (param) {
        case AL_SOURCE_RELATIVE: *out = source->relative; break;
        case AL_LOOPING: *out = source->looping; break;
        case AL_CONE_INNER_ANGLE: *out = trunc_to_int(source->cone_inner_angle); break;
        case AL_CONE_OUTER_ANGLE: *out = trunc_to_int(source->cone_outer_angle); break;
        case AL_REFERENCE_DISTANCE: *out = trunc_to_int(source->reference_distance); break;
        case AL_ROLLOFF_FACTOR: *out = trunc_to_int(source->rolloff_factor); break;
        case AL_MAX_DISTANCE: *out = trunc_to_int(source->max_distance); break;
        case AL_BUFFER: *out = source->current_buffer ? 1 : 0; break;
        case AL_SOURCE_STATE: *out = ALint(source->state); break;
        case AL_BUFFERS_QUEUED: *out = source->buffers_queued; break;
        case AL_BUFFERS_PROCESSED: *out = source->buffers_processed; break;
        case AL_SEC_OFFSET: {
            // Frame 66150 at 44100 Hz is 1.5 seconds, so this query answers 1 where alGetSourcef
            // answers 1.5.
            const double frequency = buffer_frequency(source);
            *out = is_running(source) && frequency > 0 ? trunc_to_int(source->play_position / frequency) : 0;
            break;
        }
        case AL_SAMPLE_OFFSET:
            *out = is_running(source) ? trunc_to_int(source->play_position) : 0;
            break;
        case AL_BYTE_OFFSET: *out = 0; break;
        case AL_SOURCE_TYPE: *out = ALint(source->source_type); break;
        case AL_DOPPLER_FACTOR: *out = trunc_to_int(source->doppler_factor); break;
        case AL_DISTANCE_MODEL: *out = ALint(source->distance_model); break;
        // The caller's variable is left as it was.
        default: context->error = AL_INVALID_ENUM; break;
        }
    });
}

void alGetSourcef(ALuint id, ALenum param, ALfloat* out)
{
    get_from_source(id, out, [param, out](ALCcontext_struct* context, ALsource* source) {
        switch (param) {
        case AL_CONE_INNER_ANGLE: *out = source->cone_inner_angle; break;
        case AL_CONE_OUTER_ANGLE: *out = source->cone_outer_angle; break;
        case AL_REFERENCE_DISTANCE: *out = source->reference_distance; break;
        case AL_ROLLOFF_FACTOR: *out = source->rolloff_factor; break;
        case AL_MAX_DISTANCE: *out = source->max_distance; break;
        case AL_PITCH: *out = source->pitch; break;
        case AL_GAIN: *out = source->gain; break;
        case AL_MIN_GAIN: *out = source->min_gain; break;
        case AL_MAX_GAIN: *out = source->max_gain; break;
        case AL_CONE_OUTER_GAIN: *out = source->cone_outer_gain; break;
        case AL_SEC_OFFSET: {
            const double frequency = buffer_frequency(source);
            *out = is_running(source) && frequency > 0 ? float(source->play_position / frequency) : 0.0f;
            break;
        }
        // A float holds whole numbers exactly only up to 16777216, so later frames may come back
        // rounded; alGetSourcei does not have that loss.
        case AL_SAMPLE_OFFSET: *out = is_running(source) ? float(source->play_position) : 0.0f; break;
        case AL_BYTE_OFFSET: *out = 0.0f; break;
        case AL_DOPPLER_FACTOR: *out = source->doppler_factor; break;
        default: context->error = AL_INVALID_ENUM; break;
        }
    });
}

void alSourceQueueBuffers(ALuint id, ALsizei count, const ALuint* buffers)
{
    with_source(id, [count, buffers](ALCcontext_struct* context, ALsource* source) {
        if (count <= 0 || !buffers) return;
        // A buffer has one pair of queue links: one already in a queue (or
        // listed twice) would corrupt both queues, so the call is refused.
        for (ALsizei i = 0; i < count; ++i) {
            // An id of 0 or one without a buffer is skipped in both passes and does not fail the
            // call.
            ALbuffer* buffer = buffers[i] ? ALu_FindBuffer(context, buffers[i]) : nullptr;
            if (!buffer) continue;
            bool twice = false;
            // Compares with the ids before this one: in 4, 7, 4 the third matches the first. This
            // pass changes no links, so a refused call leaves the queue as it was.
            for (ALsizei j = 0; j < i; ++j) twice = twice || buffers[j] == buffers[i];
            if (buffer->queued_on || twice) {
                context->error = AL_INVALID_VALUE;
                return;
            }
        }
        for (ALsizei i = 0; i < count; ++i) {
            ALbuffer* buffer = buffers[i] ? ALu_FindBuffer(context, buffers[i]) : nullptr;
            if (!buffer) continue;
            buffer->queued_on = source;
            buffer->queue_next = nullptr;
            // Buffers are added at the tail and removed from the head, so they leave in the order
            // they were queued.
            buffer->queue_previous = source->queue_tail;
            if (source->queue_tail) source->queue_tail->queue_next = buffer;
            else source->queue_head = buffer;
            source->queue_tail = buffer;
            source->buffers_queued += 1;
        }
        // Only a source without a current buffer is given the head of the queue; otherwise the
        // current one stays.
        if (!source->current_buffer) source->current_buffer = source->queue_head;
    });
}

void alSourceUnqueueBuffers(ALuint id, ALsizei count, ALuint* buffers)
{
    with_source(id, [count, buffers](ALCcontext_struct* context, ALsource* source) {
        if (count <= 0) return;
        // Only processed buffers can be taken back, and the call is all or nothing. With 3 queued
        // and 2 processed, a count of 3 is refused, while a count of 2 leaves 1 queued and 0
        // processed.
        if (count > source->buffers_processed || !buffers) {
            context->error = AL_INVALID_VALUE;
            return;
        }
        for (ALsizei i = 0; i < count; ++i) {
            ALbuffer* buffer = source->queue_head;
            // Guards against an empty queue; the remaining entries of the array are then not
            // written.
            if (!buffer) break;
            source->queue_head = buffer->queue_next;
            if (source->queue_head) source->queue_head->queue_previous = nullptr;
            else source->queue_tail = nullptr;
            buffer->queue_next = buffer->queue_previous = nullptr;
            buffer->queued_on = nullptr;
            // The source must not go on pointing at a buffer that has left its queue and may be
            // freed.
            if (source->current_buffer == buffer) source->current_buffer = nullptr;
            buffers[i] = buffer->id;
            source->buffers_queued -= 1;
            source->buffers_processed -= 1;
        }
    });
}
