// Sync groups: every layer of a group is decoded into one pair of 16-bit
// blocks on the group's own source. Before each block every layer's decoder
// is moved to the group position modulo its length, so layers of different
// lengths never drift apart. One thread runs the passes of every group: a
// thread each made many groups contend for the mixer's lock and took the
// address space.
#include <cstring>
#include <system_error>

#include "audio/mixer/ogg_audio.h"
#include "audio/mixer/ogg_decoder.h"
#include "audio/mixer/vorbis_library.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/system/timing.h"
#include "os/system/clock.h"

namespace {

// Mixes the layers of each sync group into two blocks that take turns on the group's source. The
// game thread posts requests under a group's lock; the next Pass takes them, starts the group with
// start_group and refills played blocks through refill_processed. For each audible layer
// fill_block puts the decoder at the group position and decode_and_add mixes its samples in.
// RunSyncPasses holds sync_lock for a whole round, so creating or destroying a group waits for the
// round to end. Where both locks are needed, sync_lock is taken before the group's lock.
constexpr size_t GROUP_SLOTS_STEP = 8;
constexpr float AUDIBLE_GAIN = 0.01f;

ALint sync_source_int(ALuint source, ALenum param)
{
    ALint value = 0;
    alGetSourcei(source, param, &value);
    return value;
}

// OpenAL gives back only buffers that have been played or whose source is stopped, so callers stop
// the source first.
void sync_unqueue_all(ALuint source)
{
    for (ALint queued = sync_source_int(source, AL_BUFFERS_QUEUED); queued > 0; --queued) {
        ALuint id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
    }
}

// All layers are mixed into one block, so the first layer's channel count decides the format for
// the whole group.
ALenum group_format(const OggSyncThread* group)
{
    return group->channels.empty() || group->channels[0]->channels != 2 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

int group_rate(const OggSyncThread* group)
{
    return group->channels.empty() ? 0 : group->channels[0]->sample_rate;
}

// With stream_state at 0, fill_block passes over the layer until start_group opens it again.
void close_channel(OggSyncThread* group, SOggChannel* channel)
{
    OggDecoder_Clear(channel->decoder);
    channel->stream_state = 0;
    channel->buffers_played = 0;
    OggChannel_ClearBusy(group, channel);
}

// Decodes one block of the channel and adds it into `block`, ramping from the
// gain of its previous block to its current gain. Answers the bytes decoded.
long decode_and_add(OggSyncThread* group, SOggChannel* channel, int16_t* block)
{
    const long got = OggDecoder_Fill(channel->decoder, reinterpret_cast<char*>(channel->pcm), OGG_HALF_BYTES,
                                     group->looping, group);
    // A read error counts as no data here, so fill_block closes the layer in both cases.
    if (got <= 0) return 0;
    const float current = channel->sound ? channel->sound->gain.load() : 0.0f;
    const float previous = channel->previous_gain;
    const long samples = got / 2;
    for (long i = 0; i < samples; ++i) {
        // The gain moves in a straight line across the block, which avoids a click. From 0.2 to
        // 1.0 over 8192 samples, sample 4096 gets 0.5 * 0.8 + 0.2 = 0.6.
        const float g = (float(i) / float(samples)) * (current - previous) + previous;
        float sum = g * float(channel->pcm[i]) + float(block[i]);
        // Loud layers can add up beyond 16 bits; the sum is held at the limits, as converting a
        // float outside the range of int16_t is undefined.
        if (sum > 32767.0f) sum = 32767.0f;
        if (sum < -32767.0f) sum = -32767.0f;
        block[i] = int16_t(sum);
    }
    channel->previous_gain = current;
    return got;
}

// Adds to what `block` already holds, so the caller must have zeroed it.
void fill_block(OggSyncThread* group, int16_t* block)
{
    for (int i = 0; i < group->active_channels && size_t(i) < group->channels.size(); ++i) {
        SOggChannel* channel = group->channels[size_t(i)];
        bool busy;
        {
            MutexHold hold(group->lock);
            busy = channel->busy != 0;
        }
        if (!busy || channel->stream_state == 0 || !channel->sound) continue;
        const float current = channel->sound->gain.load();
        // Both gains are tested so that a fade-out is finished: going from 0.5 to 0 the layer is
        // still decoded for one block, and skipped from the next on. A skipped decoder stands
        // still, and the seek below brings it back in step.
        if (channel->previous_gain < AUDIBLE_GAIN && current < AUDIBLE_GAIN) continue;
        const int64_t total_frames = channel->total_frames.load();
        // A length of 0 means unknown; such a layer simply reads on. Otherwise a layer of 44100
        // frames at group position 45056 belongs at frame 956. The seek is left out when the
        // decoder is already there, as after an ordinary block.
        if (total_frames > 0) {
            const int64_t target = int64_t(group->group_position.load() % uint64_t(total_frames));
            if (Vorbis().pcm_tell(&channel->decoder->file) != target) Vorbis().pcm_seek(&channel->decoder->file, target);
        }
        if (decode_and_add(group, channel, block) == 0) close_channel(group, channel);
    }
}

void give_block(OggSyncThread* group, ALuint buffer, const int16_t* block)
{
    alBufferData(buffer, group_format(group), block, ALsizei(OGG_HALF_BYTES), group_rate(group));
}

// Opens every layer and queues the first two blocks.
void start_group(OggSyncThread* group)
{
    // The blocks lie next to each other, so one call clears both.
    std::memset(group->blocks[0], 0, 2 * OGG_HALF_BYTES);
    group->group_position = 0;
    group->active_channels = 0;
    // Ends as the highest slot with a sound plus one: sounds in slots 0 and 3 give 4, and the
    // loops pass over the empty slots between.
    for (size_t i = 0; i < group->channels.size(); ++i)
        if (group->channels[i]->sound) group->active_channels = int(i) + 1;
    group->current_block = 0;

    for (int i = 0; i < group->active_channels; ++i) {
        SOggChannel* channel = group->channels[size_t(i)];
        if (!channel->sound) continue;
        if (!OggDecoder_Open(channel->decoder, channel->sound, group)) {
            group->Message("failed to open stream file!");
            MutexHold hold(group->lock);
            // The next Pass sees this and answers false, upon which finish_group closes the layers
            // already opened.
            group->failed = true;
            return;
        }
        channel->stream_state = 2;
        channel->channels = channel->decoder->channels;
        channel->sample_rate = channel->decoder->sample_rate;
        // Starting from the current gain makes the first block play without a ramp.
        channel->previous_gain = channel->sound->gain.load();
        const ogg_int64_t total = Vorbis().pcm_total(&channel->decoder->file, -1);
        channel->total_frames = total > 0 ? total : 0;
        if (channel->previous_gain >= AUDIBLE_GAIN) decode_and_add(group, channel, group->blocks[0]);
    }
    if (group->channels.empty() || group->channels[0]->stream_state == 0) {
        // The block format comes from the first layer: without it there is nothing to play.
        group->active_channels = 0;
        return;
    }

    give_block(group, group->buffers[0], group->blocks[0]);
    group->current_block = 1;
    // Two bytes per sample: 8192 frames for a mono block, 4096 for stereo.
    group->block_frames = int(OGG_HALF_BYTES / (2 * uint32_t(group->channels[0]->channels)));
    group->group_position += uint64_t(group->block_frames);
    group->position_base = group->group_position.load();

    // The group position has already moved on by one block, so the layers continue where the first
    // block ended.
    fill_block(group, group->blocks[1]);
    give_block(group, group->buffers[1], group->blocks[1]);
    group->group_position += uint64_t(group->block_frames);
    group->position_base = group->group_position.load();
    alSourceQueueBuffers(group->source, 2, group->buffers);
    alSourcePlay(group->source);
    // CreateSyncGroup left the source at gain 0.
    alSourcef(group->source, AL_GAIN, 1.0f);
    // Block 0 was queued first, so it is played and refilled first.
    group->current_block = 0;
}

void refill_processed(OggSyncThread* group)
{
    for (ALint processed = sync_source_int(group->source, AL_BUFFERS_PROCESSED); processed > 0; --processed) {
        ALuint id = 0;
        alSourceUnqueueBuffers(group->source, 1, &id);
        // Unqueuing lowers the source's sample offset by one block, and the base rises by the same
        // amount to keep the reported position steady: 8192 + 4100 becomes 12288 + 4.
        // group_position must stay at the old value until fill_block has used it.
        group->position_base = group->group_position + uint64_t(group->block_frames);
        int16_t* block = group->blocks[group->current_block];
        std::memset(block, 0, OGG_HALF_BYTES);
        fill_block(group, block);
        give_block(group, id, block);
        group->current_block ^= 1;
        group->group_position = group->position_base.load();
        alSourceQueueBuffers(group->source, 1, &id);
    }
}

// What the thread does once its loop ends.
void finish_group(OggSyncThread* group)
{
    // Stopping marks the queued buffers as played, which lets them be unqueued.
    alSourceStop(group->source);
    sync_unqueue_all(group->source);
    for (SOggChannel* channel : group->channels)
        if (channel->stream_state != 0) close_channel(group, channel);
    // Guarded by sync_lock, which both callers hold.
    group->running = false;
}

void groups_thread_main(COggAudio* audio)
{
    while (!audio->sync_quit.load()) {
        const int64_t t0 = Timing_GetMicroseconds();
        audio->RunSyncPasses();
        const int64_t elapsed_ms = (Timing_GetMicroseconds() - t0) / 1000;
        // Rounds start about 16 ms apart: after 5 ms of work it sleeps 11, after 16 or more it
        // goes straight on.
        if (16 - elapsed_ms > 0) OS_SleepMilliseconds(16 - elapsed_ms);
    }
}

// Gives null for an index out of range and for an empty slot alike. The game thread may look
// without sync_lock, being the one that changes the table.
OggSyncThread* group_at(std::vector<OggSyncThread*>& groups, int g)
{
    return g >= 0 && size_t(g) < groups.size() ? groups[size_t(g)] : nullptr;
}

}  // namespace

// Answers false when the group is to end, and RunSyncPasses then calls finish_group. The requests
// are copied and cleared in one hold of the lock, so one posted during the pass waits for the
// next, and decoding runs without blocking the game thread for long.
bool OggSyncThread::Pass()
{
    bool stop, play, pause, resume;
    {
        MutexHold hold(lock);
        stop = stop_request;
        play = play_request;
        pause = pause_request;
        resume = resume_request;
        stop_request = play_request = pause_request = resume_request = false;
        for (SOggChannel* channel : channels) channel->sound = channel->next_sound;
        if (quit.load() || failed) return false;
    }

    if (play) {
        if (sync_source_int(source, AL_SOURCE_STATE) == AL_PLAYING) {
            Message("OggSyncThread already playing, ignoring new play request\n");
            return true;
        }
        start_group(this);
        if (failed) return true;
    }

    const ALint state = sync_source_int(source, AL_SOURCE_STATE);
    bool restart = false;
    if (stop) {
        alSourceStop(source);
        sync_unqueue_all(source);
        // Tells the next pass that the source was stopped on purpose; a stopped source with active
        // channels is taken for an underrun.
        active_channels = 0;
    } else if (active_channels > 0 && state == AL_STOPPED) {
        // Both blocks ran out before a pass could refill them.
        restart = true;
    }

    // After an underrun the refill must come before alSourcePlay, or the old blocks would be heard
    // again.
    if (sync_source_int(source, AL_SOURCE_STATE) == AL_PLAYING || restart) refill_processed(this);
    if (restart) {
        alSourcePlay(source);
        underruns += 1;
    }

    // Read afresh, since a stop or restart above may have changed it. Resume acts on a paused
    // source alone, because alSourcePlay would also start a stopped one.
    const ALint now = sync_source_int(source, AL_SOURCE_STATE);
    if (pause && now == AL_PLAYING) alSourcePause(source);
    if (resume && now == AL_PAUSED) alSourcePlay(source);
    return true;
}

int COggAudio::CreateSyncGroup(bool looping)
{
    size_t slot = 0;
    while (slot < sync_groups.size() && sync_groups[slot]) ++slot;
    if (slot >= size_t(OGG_MAX_SYNC_GROUPS)) {
        ErrorConsole->Output("audio_create_sync_group: no more than %d sync groups at a time\n", OGG_MAX_SYNC_GROUPS);
        return -1;
    }

    auto* group = new OggSyncThread;
    group->sync = true;
    group->looping = looping;
    group->group_index = int(slot);
    // A group gets as many layers as one stream thread has channels, for example 128 / 4 = 32.
    group->capacity = thread_count > 0 ? channel_total / thread_count : 0;
    for (int i = 0; i < group->capacity; ++i) group->channels.push_back(OggChannel_Make(-1, 0));
    group->block_memory = static_cast<uint8_t*>(MM_ALLOC_CLEAR(2 * OGG_HALF_BYTES + 127));
    // Rounds up to a multiple of 128, for which the 127 spare bytes leave room: an address ending
    // in 0x10 becomes one ending in 0x80. MM_FREE needs the unrounded block_memory.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(group->block_memory) + 127) & ~uintptr_t(127);
    group->blocks[0] = reinterpret_cast<int16_t*>(aligned);
    group->blocks[1] = group->blocks[0] + OGG_HALF_BYTES / 2;
    alGenSources(1, &group->source);
    alSourcef(group->source, AL_GAIN, 0.0f);
    alGenBuffers(2, group->buffers);
    group->current_block = 0;
    group->command_copies.assign(group->channels.size(), 0);
    group->created = true;
    {
        // The group enters the table fully built, and under the lock because the resize may move
        // the table while the groups' thread walks it.
        MutexHold hold(sync_lock);
        if (slot == sync_groups.size()) sync_groups.resize(sync_groups.size() + GROUP_SLOTS_STEP, nullptr);
        group->running = true;
        sync_groups[slot] = group;
    }
    // Also true after EndSyncThread, which leaves sync_quit set; it must be cleared or the new
    // thread would end at once.
    if (!manual && !sync_thread.joinable()) {
        sync_quit.store(false);
        try {
            sync_thread = std::thread(groups_thread_main, this);
        } catch (const std::system_error& error) {
            // The group stays; the next creation tries again.
            ErrorConsole->Output("Error %d creating ogg thread\n", error.code().value());
        }
    }
    return int(slot);
}

void COggAudio::RunSyncPasses()
{
    MutexHold hold(sync_lock);
    for (OggSyncThread* group : sync_groups) {
        if (!group || !group->running) continue;
        if (!group->Pass()) finish_group(group);
    }
}

// Must not be called with sync_lock held: the thread may be waiting for it, and the join would
// never return.
void COggAudio::EndSyncThread()
{
    sync_quit.store(true);
    if (sync_thread.joinable()) sync_thread.join();
}

void COggAudio::PlaySyncGroup(int g)
{
    OggSyncThread* group = group_at(sync_groups, g);
    if (!group) return;
    MutexHold hold(group->lock);
    // A group without sounds ignores the request. `playing` is set at once, before the groups'
    // thread has started the source.
    if (group->sounds_added > 0) {
        group->play_request = true;
        group->playing = true;
    }
}

void COggAudio::StopSyncGroup(int g)
{
    OggSyncThread* group = group_at(sync_groups, g);
    if (!group) return;
    MutexHold hold(group->lock);
    group->stop_request = true;
    group->playing = false;
}

void COggAudio::PauseSyncGroup(int g)
{
    OggSyncThread* group = group_at(sync_groups, g);
    if (!group) return;
    MutexHold hold(group->lock);
    // `playing` is left alone, so a paused group still counts as playing.
    group->pause_request = true;
}

void COggAudio::ResumeSyncGroup(int g)
{
    OggSyncThread* group = group_at(sync_groups, g);
    if (!group) return;
    MutexHold hold(group->lock);
    group->resume_request = true;
}

bool COggAudio::IsSyncGroupPlaying(int g)
{
    OggSyncThread* group = group_at(sync_groups, g);
    if (!group) return false;
    MutexHold hold(group->lock);
    // Tells what was last asked through play or stop, not the state of the source.
    return group->playing;
}

// Seconds, or -1 without a group. A base of 40960 and an offset of 3140 at 44100 Hz give 1.0; that
// rate also serves when the first layer's is unknown.
double COggAudio::GetSyncGroupPosition(int g)
{
    OggSyncThread* group = group_at(sync_groups, g);
    if (!group) return -1.0;
    int rate = 44100;
    OggSound* first = group->channels.empty() ? nullptr : group->channels[0]->next_sound;
    if (first) {
        if (first->sample_rate < 1) ReadInfo(first);
        if (first->sample_rate >= 1) rate = first->sample_rate;
    }
    ALfloat offset = 0.0f;
    alGetSourcef(group->source, AL_SAMPLE_OFFSET, &offset);
    return (double(group->position_base.load()) + double(offset)) / rate;
}

void COggAudio::DestroySyncGroup(int g)
{
    OggSyncThread* group = group_at(sync_groups, g);
    if (!group) return;
    {
        // Out of the table, the groups' thread no longer reaches it.
        MutexHold hold(sync_lock);
        sync_groups[size_t(g)] = nullptr;
        group->quit.store(true);
        // Skipped when a pass has already ended the group. Once the lock is released the groups'
        // thread holds no pointer to it, so the rest can be freed without the lock.
        if (group->running) finish_group(group);
    }
    group->PrintMessages(group->group_index);
    for (SOggChannel* channel : group->channels) OggChannel_Free(channel);
    // The source goes before the buffers that were queued on it.
    alDeleteSources(1, &group->source);
    alDeleteBuffers(2, group->buffers);
    MM_FREE(group->block_memory);
    delete group;
}
