// The mixer's records: context, source and buffer. The interface calls keep
// them; the mixing pass, the source-parameter calculation and the debug
// overlay read them under the context's lock.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>

#include "audio/mixer/al.h"
#include "core/system/mutex.h"

struct ALsource;

struct ALbuffer {
    ALbuffer* next = nullptr;
    ALbuffer* previous = nullptr;
    ALbuffer* queue_next = nullptr;
    ALbuffer* queue_previous = nullptr;
    ALsource* queued_on = nullptr;  // the source whose queue holds it
    const void* data = nullptr;
    void* owned = nullptr;          // memory-manager block freed with the buffer
    uint32_t size = 0;
    uint32_t format = 0;
    uint32_t frequency = 0;
    uint32_t frame_size = 0;
    uint32_t loop_start = 0;
    uint32_t length = 0;
    uint32_t id = 0;
    std::string label = "test";
};

struct ALsource {
    ALsource* next = nullptr;
    ALsource* previous = nullptr;
    ALbuffer* queue_head = nullptr;
    ALbuffer* queue_tail = nullptr;
    int32_t buffers_queued = 0;
    int32_t buffers_processed = 0;
    uint32_t mask = 1;
    uint32_t id = 0;
    uint32_t state = AL_INITIAL;
    float channel_gains[9] = {};
    float effective_pitch = 1.0f;
    uint64_t start_stamp = 0;
    int32_t late_start_frames = 0;
    float pitch = 1.0f;
    float gain = 1.0f;
    float cone_outer_gain = 0.0f;
    float min_gain = 0.0f;
    float max_gain = 1.0f;
    float cone_inner_angle = 360.0f;
    float cone_outer_angle = 360.0f;
    float reference_distance = 1.0f;
    float max_distance = FLT_MAX;
    float rolloff_factor = 1.0f;
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    uint8_t relative = 0;
    uint8_t looping = 0;
    uint32_t distance_model = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t play_position = 0;
    uint32_t position_fraction = 0;
    float doppler_factor = 1.0f;
    ALbuffer* current_buffer = nullptr;
    uint32_t source_type = AL_UNDETERMINED;
    // Step the latest mixing pass used, so the advance matches what was heard.
    uint64_t mixed_pass = 0;
    uint32_t mixed_step = 0;
};

struct ALCcontext_struct {
    uint32_t error = 0;
    uint32_t distance_model = AL_INVERSE_DISTANCE_CLAMPED;
    float listener_position[3] = {0, 0, 0};
    float listener_velocity[3] = {0, 0, 0};
    float listener_up[3] = {0, 1, 0};
    float listener_at[3] = {0, 0, -1};
    float listener_gain = 1.0f;
    float doppler_factor = 1.0f;
    float doppler_velocity = 1.0f;
    float speed_of_sound = 343.3f;
    uint32_t play_mask = 1;
    Mutex lock {"ALC"};
    ALsource* sources_head = nullptr;
    ALsource* sources_tail = nullptr;
    uint32_t next_source_id = 1;
    ALsource* free_sources = nullptr;
    ALbuffer* buffers_head = nullptr;
    ALbuffer* buffers_tail = nullptr;
    uint32_t next_buffer_id = 1;
    ALCdevice_struct* device = nullptr;
};

// Lookups by id: a walk from the head, first match wins. Caller holds the lock.
ALsource* ALu_FindSource(ALCcontext_struct* context, ALuint id);
ALbuffer* ALu_FindBuffer(ALCcontext_struct* context, ALuint id);

// Frees a buffer record and the block it owns (the buffer is unlinked).
void ALu_FreeBufferRecord(ALbuffer* buffer);

// The current context with its lock held, or null. A context being destroyed
// waits for a holder to release it. Pair with ALu_ReleaseContext.
ALCcontext_struct* ALu_LockCurrentContext();
void ALu_ReleaseContext(ALCcontext_struct* context);
