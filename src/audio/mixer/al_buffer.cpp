// Buffer calls. A buffer references its sample memory; one that owns its
// block (decoded sounds) frees it with the buffer.
#include "audio/mixer/al_records.h"
#include "core/memory/memory.h"

namespace {

bool accepted_format(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT: case AL_FORMAT_STEREO_DOUBLE_EXT:
        return true;
    default:
        return false;
    }
}

// Closes the gap in the context's buffer list, moving the head or tail when the buffer stood at an
// end. The record itself is not freed.
void unlink_buffer(ALCcontext_struct* context, ALbuffer* buffer)
{
    if (buffer->previous) buffer->previous->next = buffer->next;
    else context->buffers_head = buffer->next;
    if (buffer->next) buffer->next->previous = buffer->previous;
    else context->buffers_tail = buffer->previous;
    buffer->next = buffer->previous = nullptr;
}

// Takes a buffer out of every source that holds it, so no source is left
// pointing at freed memory; such a source stops.
void detach_from_sources(ALCcontext_struct* context, ALbuffer* buffer)
{
    if (ALsource* owner = buffer->queued_on) {
        int index = 0;
        // The position in the queue tells whether the buffer was already processed. With three
        // queued and two processed, removing the first (index 0) leaves two queued and one
        // processed; removing the third (index 2) leaves both processed ones counted.
        for (ALbuffer* b = owner->queue_head; b && b != buffer; b = b->queue_next) ++index;
        if (index < owner->buffers_processed) owner->buffers_processed -= 1;
        owner->buffers_queued -= 1;
        if (buffer->queue_previous) buffer->queue_previous->queue_next = buffer->queue_next;
        else owner->queue_head = buffer->queue_next;
        if (buffer->queue_next) buffer->queue_next->queue_previous = buffer->queue_previous;
        else owner->queue_tail = buffer->queue_previous;
        buffer->queue_next = buffer->queue_previous = nullptr;
        buffer->queued_on = nullptr;
        if (owner->state == AL_PLAYING || owner->state == AL_PAUSED) owner->state = AL_STOPPED;
    }
    // Several sources can have the same current buffer, so the whole list is searched instead of
    // stopping at the first match.
    for (ALsource* s = context->sources_head; s; s = s->next) {
        if (s->current_buffer != buffer) continue;
        s->current_buffer = nullptr;
        s->play_position = 0;
        s->position_fraction = 0;
        if (s->state == AL_PLAYING || s->state == AL_PAUSED) s->state = AL_STOPPED;
    }
}

// Does nothing for a buffer that only references its caller's memory, since owned is null there.
void release_owned(ALbuffer* buffer)
{
    if (buffer->owned) MM_FREE(buffer->owned);
    buffer->owned = nullptr;
}

// The checks and field updates shared by the referencing and owning forms;
// false when refused (the error is recorded).
bool set_buffer_data(ALCcontext_struct* context, ALuint id, ALenum format, const void* data, ALsizei size,
                     ALsizei frequency, void* owned)
{
    ALbuffer* buffer = ALu_FindBuffer(context, id);
    if (!buffer) {
        context->error = AL_INVALID_NAME;
        return false;
    }
    // Each check comes before the first field is written, so a refused call leaves the buffer with
    // its earlier data.
    if (size < 1 || !data) {
        context->error = AL_INVALID_VALUE;
        return false;
    }
    if (!accepted_format(format)) {
        context->error = AL_INVALID_ENUM;
        return false;
    }
    // The format check must come first: an unknown format has zero channels and bytes, and the
    // remainder below would divide by zero. For 16-bit stereo a frame is 2 * 2 = 4 bytes, so 4408
    // bytes give a length of 1102 frames and 4410 are refused.
    const uint32_t frame_size = ALu_BytesFromFormat(format) * ALu_ChannelsFromFormat(format);
    if (uint32_t(size) % frame_size != 0) {
        context->error = AL_INVALID_VALUE;
        return false;
    }
    // The old block goes once the new data is accepted. The comparison keeps a block that is
    // handed in again from being freed while the buffer goes on using it.
    if (buffer->owned != owned) release_owned(buffer);
    buffer->owned = owned;
    buffer->format = uint32_t(format);
    buffer->frequency = uint32_t(frequency);
    buffer->size = uint32_t(size);
    buffer->frame_size = frame_size;
    buffer->length = uint32_t(size) / frame_size;
    buffer->loop_start = 0;
    buffer->data = data;
    return true;
}

}  // namespace

// Walks the list from the head, so the caller must hold the context's lock.
ALbuffer* ALu_FindBuffer(ALCcontext_struct* context, ALuint id)
{
    for (ALbuffer* b = context->buffers_head; b; b = b->next)
        if (b->id == id) return b;
    return nullptr;
}

// Frees an owned block and the record, but touches no links. The buffer must already be out of the
// context's list and out of its sources, as alDeleteBuffers arranges.
void ALu_FreeBufferRecord(ALbuffer* buffer)
{
    release_owned(buffer);
    delete buffer;
}

void alGenBuffers(ALsizei count, ALuint* ids)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    for (ALsizei i = 0; ids && i < count; ++i) {
        ALbuffer* buffer = new ALbuffer;
        buffer->id = context->next_buffer_id++;
        // New buffers join at the tail, so the list stays in order of creation.
        buffer->previous = context->buffers_tail;
        if (context->buffers_tail) context->buffers_tail->next = buffer;
        else context->buffers_head = buffer;
        context->buffers_tail = buffer;
        ids[i] = buffer->id;
    }
    ALu_ReleaseContext(context);
}

void alDeleteBuffers(ALsizei count, const ALuint* ids)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    for (ALsizei i = 0; ids && i < count; ++i) {
        ALbuffer* buffer = ALu_FindBuffer(context, ids[i]);
        // Unknown ids are skipped without recording an error. An id given twice is no longer found
        // the second time, so it is not freed twice.
        if (!buffer) continue;
        // The order matters: sources let go of the buffer and the list closes over it while the
        // record still exists, and only then is it freed.
        detach_from_sources(context, buffer);
        unlink_buffer(context, buffer);
        ALu_FreeBufferRecord(buffer);
    }
    ALu_ReleaseContext(context);
}

ALboolean alIsBuffer(ALuint id)
{
    // Id 0 is answered without taking the lock.
    if (id == 0) return AL_FALSE;
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return AL_FALSE;
    const bool found = ALu_FindBuffer(context, id) != nullptr;
    ALu_ReleaseContext(context);
    return found ? AL_TRUE : AL_FALSE;
}

void alBufferData(ALuint id, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    // The null owner marks the memory as the caller's, so it must stay valid while the buffer
    // refers to it.
    set_buffer_data(context, id, format, data, size, frequency, nullptr);
    ALu_ReleaseContext(context);
}

// The block is given up by the caller in either case: the buffer keeps it, or it is freed here.
// The caller must not free it or rely on it after a refusal.
void ALu_BufferDataOwned(ALuint id, ALenum format, void* block, ALsizei size, ALsizei frequency)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    // Without a context the data step is skipped and the block counts as refused.
    const bool taken = context && set_buffer_data(context, id, format, block, size, frequency, block);
    ALu_ReleaseContext(context);
    if (!taken) MM_FREE(block);
}

// On any refusal the error is recorded and the output is left unwritten. A null output is tested
// first, so it is reported even when the id is unknown too.
void alGetBufferi(ALuint id, ALenum param, ALint* out)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    ALbuffer* buffer = ALu_FindBuffer(context, id);
    if (!out) {
        context->error = AL_INVALID_VALUE;
    } else if (!buffer) {
        context->error = AL_INVALID_NAME;
    } else {
        switch (param) {
        case AL_FREQUENCY: *out = ALint(buffer->frequency); break;
        // Bits are per sample, not per frame: a 32-bit float format gives 4 * 8 = 32 for mono and
        // stereo alike.
        case AL_BITS: *out = ALint(ALu_BytesFromFormat(ALenum(buffer->format)) * 8); break;
        case AL_CHANNELS: *out = ALint(ALu_ChannelsFromFormat(ALenum(buffer->format))); break;
        case AL_SIZE: *out = ALint(buffer->size); break;
        default: context->error = AL_INVALID_ENUM; break;
        }
    }
    ALu_ReleaseContext(context);
}

void alBufferSetName(ALuint id, const char* label)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    if (!context) return;
    // A null label clears the name, and an unknown id is ignored without an error.
    if (ALbuffer* buffer = ALu_FindBuffer(context, id)) buffer->label = label ? label : "";
    ALu_ReleaseContext(context);
}
