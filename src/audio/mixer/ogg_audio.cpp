// Ogg streaming: the stream threads and their channels, the commands the game
// thread posts, the per-frame pass and whole-sound decoding.
#include "audio/mixer/ogg_audio.h"

#include <cmath>
#include <system_error>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/mixer/al_records.h"
#include "audio/mixer/ogg_decoder.h"
#include "audio/mixer/vorbis_library.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/system/timing.h"
#include "os/system/clock.h"

// Allocated and never deleted, so no destructor runs at process exit while stream threads may
// still be using the object.
COggAudio& g_OggAudio = *new COggAudio;

namespace {

// Hooks may be left null: the code here tests each one before calling it and falls back to a count
// of 0, a refusal or a skipped step.
OggEngineHooks g_ogg_hooks;

constexpr size_t MESSAGE_ROOM = 2048;
// Decoded sounds larger than this are refused: a buffer's size is a 32-bit
// signed count of bytes.
constexpr int64_t LARGEST_DECODED_BYTES = INT32_MAX;

ALint source_int(ALuint source, ALenum param)
{
    ALint value = 0;
    alGetSourcei(source, param, &value);
    return value;
}

// Refills one buffer from the channel's decoder into its fill half; answers
// the bytes given to the buffer.
long refill(SOggChannel* channel, ALuint buffer, bool loop, OggWorker* worker)
{
    char* half = reinterpret_cast<char*>(channel->pcm) + size_t(channel->fill_half) * OGG_HALF_BYTES;
    const long got = OggDecoder_Fill(channel->decoder, half, OGG_HALF_BYTES, loop, worker);
    // The halves of pcm take turns: with fill_half 0 this call writes at offset 0 and the next one
    // at OGG_HALF_BYTES.
    channel->fill_half ^= 1;
    if (got <= 0) return 0;
    alBufferData(buffer, channel->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, half, ALsizei(got),
                 channel->sample_rate);
    return got;
}

// The source must be stopped first: AL gives back only processed buffers, and stopping is what
// marks the whole queue as processed.
void unqueue_all(ALuint source)
{
    for (ALint queued = source_int(source, AL_BUFFERS_QUEUED); queued > 0; --queued) {
        ALuint id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
    }
}

// Returns the channel to state 0. The states are 0 idle, 1 playing once, 2 looping, and 3 when the
// decoder has nothing more and the queue is playing out. The busy flag is left alone: callers
// clear it themselves when the sound is over, but not when a new play is about to replace it.
void stop_stream(SOggChannel* channel)
{
    if (channel->stream_state == 0) return;
    alSourceStop(channel->source);
    unqueue_all(channel->source);
    OggDecoder_Clear(channel->decoder);
    channel->stream_state = 0;
    channel->buffers_played = 0;
}

// Plays the source with the channel's mask; the mask and the play are one
// step so another thread's mask cannot slip in between.
void play_with_mask(SOggChannel* channel)
{
    ALCcontext_struct* context = ALu_LockCurrentContext();
    alSetPlayMask(channel->play_mask);
    alSourcePlay(channel->source);
    ALu_ReleaseContext(context);
}

// Runs on the worker with the channel already in state 0, since Pass stops the old stream first.
// It opens the decoder, readies the source for queueing, seeks if asked, fills up to two buffers
// and plays. The rate and channel count must be copied from the decoder before the first refill,
// which passes them to AL.
void start_stream(COggThread* thread, SOggChannel* channel, bool loop, int64_t from_ms)
{
    if (!channel->sound || !OggDecoder_Open(channel->decoder, channel->sound, thread)) return;
    channel->stream_state = loop ? 2 : 1;
    channel->channels = channel->decoder->channels;
    channel->sample_rate = channel->decoder->sample_rate;
    channel->buffers_played = 0;

    // Drops any error left by earlier calls, so that the two checks below report only their own.
    alGetError();
    // A source that still holds a single attached buffer does not accept queued ones.
    alSourcei(channel->source, AL_BUFFER, 0);
    if (ALenum e = alGetError()) thread->Message("AL Error %x detaching buffer", e);
    // A looping source never reports its buffers as processed, so service_stream would get none
    // back to refill.
    alSourcei(channel->source, AL_LOOPING, 0);
    if (ALenum e = alGetError()) thread->Message("AL Error %x set looping to false", e);

    if (from_ms > 0) Vorbis().time_seek(&channel->decoder->file, from_ms);

    channel->fill_half = 0;
    // Not even one buffer of sound: the stream ends here, and clearing busy lets Tick release the
    // voice.
    if (refill(channel, channel->buffers[0], loop, thread) == 0) {
        stop_stream(channel);
        OggChannel_ClearBusy(thread, channel);
        return;
    }
    // A sound that fits into one half gives nothing for the second buffer, so only the first is
    // queued. The next refill then finds the end and service_stream moves the channel to state 3.
    const bool second = refill(channel, channel->buffers[1], loop, thread) > 0;
    alSourceQueueBuffers(channel->source, second ? 2 : 1, channel->buffers);
    play_with_mask(channel);
}

// Keeps a started stream fed. Each processed buffer is taken off the queue, refilled and queued
// again at the back. Once a refill yields nothing the state becomes 3, but the buffers still
// queued are heard to their end, because the stream is closed only when the source itself reports
// AL_STOPPED. A paused source is not AL_STOPPED, so it is left as it is.
void service_stream(COggThread* thread, SOggChannel* channel, bool loop)
{
    for (ALint processed = source_int(channel->source, AL_BUFFERS_PROCESSED); processed > 0; --processed) {
        ALuint id = 0;
        alSourceUnqueueBuffers(channel->source, 1, &id);
        channel->buffers_played += 1;
        if (refill(channel, id, loop, thread) > 0) alSourceQueueBuffers(channel->source, 1, &id);
        else channel->stream_state = 3;
    }
    if (source_int(channel->source, AL_SOURCE_STATE) != AL_STOPPED) return;
    if (channel->stream_state == 3) {
        stop_stream(channel);
        OggChannel_ClearBusy(thread, channel);
    } else {
        alSourcePlay(channel->source);  // ran dry before a refill
    }
}

// Moves a running stream to `ms` by throwing away what is queued and filling again from the new
// position, so no sound from before the seek is left to play. An idle channel has no open decoder
// to seek and is passed over.
void seek_stream(COggThread* thread, SOggChannel* channel, int64_t ms)
{
    if (channel->stream_state == 0) return;
    // Read before the stop below, which would replace AL_PAUSED with AL_STOPPED.
    const bool paused = source_int(channel->source, AL_SOURCE_STATE) == AL_PAUSED;
    alSourceStop(channel->source);
    unqueue_all(channel->source);
    channel->buffers_played = 0;
    Vorbis().time_seek(&channel->decoder->file, ms);
    const bool loop = channel->stream_state == 2;
    // The queue is empty now, so both halves are free and filling starts over with the first.
    channel->fill_half = 0;
    if (refill(channel, channel->buffers[0], loop, thread) == 0) {
        stop_stream(channel);
        OggChannel_ClearBusy(thread, channel);
        return;
    }
    const bool second = refill(channel, channel->buffers[1], loop, thread) > 0;
    alSourceQueueBuffers(channel->source, second ? 2 : 1, channel->buffers);
    // Held across play and pause so no block is mixed from a paused stream.
    ALCcontext_struct* context = ALu_LockCurrentContext();
    alSourcePlay(channel->source);
    alSourcef(channel->source, AL_SAMPLE_OFFSET, 0.0f);
    if (paused) alSourcePause(channel->source);
    ALu_ReleaseContext(context);
}

// Runs a pass about every 16 ms: one that took 5 ms is followed by a sleep of 11, and one that
// took 20 by none. The queued buffers have to last longer than this interval, or the source runs
// dry between passes.
void stream_thread_main(COggThread* thread)
{
    for (;;) {
        const int64_t t0 = Timing_GetMicroseconds();
        if (!thread->Pass()) break;
        const int64_t elapsed_ms = (Timing_GetMicroseconds() - t0) / 1000;
        if (16 - elapsed_ms > 0) OS_SleepMilliseconds(16 - elapsed_ms);
    }
    // The thread closes its own streams before it ends, so once destroy_thread has joined it no
    // decoder is still being read.
    for (SOggChannel* channel : thread->channels) {
        if (channel->stream_state == 0) continue;
        stop_stream(channel);
        OggChannel_ClearBusy(thread, channel);
    }
}

// Ends the worker but keeps the COggThread itself, which StartChannelThread can start again. The
// join has to come before the channels are freed, because the worker uses them without the lock
// during a pass. In manual mode there is no thread to join.
void destroy_thread(COggThread* thread)
{
    {
        MutexHold hold(thread->lock);
        thread->quit.store(true);
    }
    if (thread->thread.joinable()) thread->thread.join();
    // What it said since the last tick: no tick follows.
    thread->PrintMessages(thread->thread_index);
    for (SOggChannel* channel : thread->channels) OggChannel_Free(channel);
    thread->channels.clear();
    thread->created = false;
}

}  // namespace

void OggAudio_SetHooks(const OggEngineHooks& hooks) { g_ogg_hooks = hooks; }
const OggEngineHooks& OggAudio_GetHooks() { return g_ogg_hooks; }

// Lets a worker report without touching the console: the text is stored under the lock and
// PrintMessages puts it out later from Tick. One message is cut at 255 characters. A message that
// does not fit the remaining room is dropped whole: with 2000 characters waiting, 47 more are kept
// and 48 are not. It takes the worker's lock itself, so callers here do not hold it.
void OggWorker::Message(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    MutexHold hold(lock);
    if (message_text.size() + std::strlen(text) < MESSAGE_ROOM) {
        message_text += text;
        message_pending = true;
    }
}

void OggWorker::PrintMessages(int index)
{
    MutexHold hold(lock);
    if (!message_pending) return;
    ErrorConsole->Output("(%d): %s", index, message_text.c_str());
    message_text.clear();
    message_pending = false;
}

// One round of the worker, in two halves. Under the lock it takes over what the game thread has
// posted for every channel and resets each command to 0, so a command is carried out once. The
// slow work of opening, seeking and decoding then runs on these copies without the lock, so
// posting a command does not wait for a decode. Only the latest post before a pass counts. Returns
// false once quit is set, without carrying out the commands just taken.
bool COggThread::Pass()
{
    bool quitting;
    {
        MutexHold hold(lock);
        quitting = quit.load();
        for (size_t i = 0; i < channels.size(); ++i) {
            SOggChannel* channel = channels[i];
            command_copies[i] = channel->command;
            // The sound being decoded changes only here, so a PlaySound in the middle of a pass
            // writes next_sound and leaves the running stream's sound in place.
            channel->sound = channel->next_sound;
            // Whole milliseconds for the decoder's seek: 2.5 seconds becomes 2500.
            channel->start_milliseconds = int64_t(std::trunc(double(channel->start_position) * 1000.0));
            channel->command = 0;
        }
    }
    if (quitting) return false;

    for (size_t i = 0; i < channels.size(); ++i) {
        SOggChannel* channel = channels[i];
        const uint8_t command = command_copies[i];
        if (command == 0 && channel->stream_state == 0) continue;
        // A play also stops first, since start_stream expects an idle channel with its source
        // emptied.
        if ((command & OGG_PLAY) || command == OGG_STOP) {
            stop_stream(channel);
            // Done even when no stream was running: a stop that overtook a play before any pass
            // saw it would otherwise leave the voice busy for good.
            if (command == OGG_STOP) OggChannel_ClearBusy(this, channel);
        }
        if (command & OGG_PLAY) {
            // A position posted after a play but before the pass is merged into it: play with seek
            // at 12.5 seconds opens the sound and starts at 12500 ms.
            start_stream(this, channel, (command & OGG_LOOP) != 0,
                         (command & OGG_SEEK) ? channel->start_milliseconds : 0);
        } else if (command & OGG_SEEK) {
            seek_stream(this, channel, channel->start_milliseconds);
        }
        // Reached in the same pass as a start or seek too; state 2 is what tells refill to loop.
        if (channel->stream_state != 0) service_stream(this, channel, channel->stream_state == 2);
    }
    return true;
}

// Only sets up the worker objects; each thread starts when one of its voices is first used. The
// channel count is rounded down to a multiple of the thread count, so every worker has equally
// many: 10 channels on 4 threads become 8, two for each.
void COggAudio::Init(int thread_total, int channels)
{
    Quit();
    thread_count = thread_total > 0 ? thread_total : 1;
    channel_total = channels > 0 ? channels - channels % thread_count : 0;
    threads.clear();
    for (int i = 0; i < thread_count; ++i) threads.push_back(new COggThread);
}

// Voice n belongs to thread n % thread_count, at slot n / thread_count. With 4 threads of 2
// channels, voice 6 is slot 1 of thread 2, while voice 9 would be slot 2 of thread 1, which does
// not exist, and gets null. `slot` is meaningful only when a thread is returned.
COggThread* COggAudio::GetChannelThread(int n, int* slot)
{
    COggThread* thread = StartChannelThread(n);
    *slot = n / (thread_count > 0 ? thread_count : 1);
    // Voices past the rounded-down channel count have no stream channel.
    return thread != nullptr && size_t(*slot) < thread->channels.size() ? thread : nullptr;
}

// Answers the worker of voice n, creating its channels and thread on first use. On failure
// `created` stays or becomes false again, so a later call makes a fresh attempt.
COggThread* COggAudio::StartChannelThread(int n)
{
    if (n < 0 || thread_count <= 0) return nullptr;
    COggThread* thread = threads[size_t(n % thread_count)];
    if (thread->created) return thread;

    const int first = n % thread_count;
    const int count = channel_total / thread_count;
    const int sources = g_ogg_hooks.source_count ? g_ogg_hooks.source_count() : 0;
    // The worker's highest voice must have a source: for thread 3 of 4 with two channels that is
    // voice 3 + 4 * 1 = 7, so at least 8 sources are needed.
    if (count <= 0 || first + thread_count * (count - 1) >= sources || !g_ogg_hooks.voice_source) return nullptr;
    for (int i = 0; i < count; ++i) {
        const int voice = first + i * thread_count;
        thread->channels.push_back(OggChannel_Make(voice, g_ogg_hooks.voice_source(voice)));
    }
    // Sized before the thread starts, because Pass writes into it by channel index without growing
    // it.
    thread->command_copies.assign(size_t(count), 0);
    thread->thread_index = first;
    thread->quit.store(false);
    thread->created = true;
    // In manual mode no thread is started and RunPasses does its work.
    if (!manual) {
        try {
            thread->thread = std::thread(stream_thread_main, thread);
        } catch (const std::system_error& error) {
            ErrorConsole->Output("Error %d creating ogg thread\n", error.code().value());
            for (SOggChannel* channel : thread->channels) OggChannel_Free(channel);
            thread->channels.clear();
            thread->created = false;
            return nullptr;
        }
    }
    return thread;
}

// Posts the play and returns at once; decoding begins in the worker's next pass. Returns -1 when
// the sound cannot be posted, 0 for a plain voice, and the slot number for a sync group, where
// sounds take slots in the order they are added.
int COggAudio::PlaySound(int n, OggSound* sound, bool loop, float start, uint32_t mask, int group)
{
    if (!sound) return -1;
    if (sound->streamed && sound->resolved_path.empty()) {
        ErrorConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             sound->file_name.c_str());
        return -1;
    }
    if (group >= 0) {
        if (size_t(group) >= sync_groups.size() || !sync_groups[size_t(group)]) return -1;
        OggSyncThread* sync = sync_groups[size_t(group)];
        MutexHold hold(sync->lock);
        const int slot = sync->sounds_added++;
        if (slot >= sync->capacity) {
            ErrorConsole->Output("Too many sounds added to sync group, not adding this one.\n");
            return slot;
        }
        SOggChannel* channel = sync->channels[size_t(slot)];
        channel->command = OGG_PLAY | (loop ? OGG_LOOP : 0) | (start > 0.0f ? OGG_SEEK : 0);
        channel->start_position = start > 0.0f ? start : 0.0f;
        channel->next_sound = sound;
        channel->play_mask = mask;
        channel->busy = 1;
        channel->buffers_played = 0;
        return slot;
    }
    int slot = 0;
    COggThread* thread = GetChannelThread(n, &slot);
    if (!thread) return -1;
    SOggChannel* channel = thread->channels[size_t(slot)];
    MutexHold hold(thread->lock);
    // Assigned, not merged, so this play replaces any command the worker has not taken yet. A
    // start of 0 or below sets no seek and plays from the beginning.
    channel->command = OGG_PLAY | (loop ? OGG_LOOP : 0) | (start > 0.0f ? OGG_SEEK : 0);
    channel->start_position = start > 0.0f ? start : 0.0f;
    channel->next_sound = sound;
    channel->play_mask = mask;
    // Set together with the command, so Tick cannot take the voice for finished before the worker
    // has seen the play.
    channel->busy = 1;
    channel->buffers_played = 0;
    return 0;
}

// Posts the stop, overwriting a play that is still waiting. Pass compares for exactly OGG_STOP, so
// no other flag may be left in the command. The voice stays busy until the worker has carried it
// out.
void COggAudio::StopSound(int n)
{
    int slot = 0;
    COggThread* thread = GetChannelThread(n, &slot);
    if (!thread) return;
    MutexHold hold(thread->lock);
    thread->channels[size_t(slot)]->command = OGG_STOP;
}

void COggAudio::SetSoundPosition(int n, float seconds)
{
    int slot = 0;
    COggThread* thread = GetChannelThread(n, &slot);
    if (!thread) return;
    MutexHold hold(thread->lock);
    SOggChannel* channel = thread->channels[size_t(slot)];
    channel->command |= OGG_SEEK;
    channel->start_position = seconds;
}

void COggAudio::PauseSound(int n)
{
    int slot = 0;
    COggThread* thread = GetChannelThread(n, &slot);
    if (!thread) return;
    SOggChannel* channel = thread->channels[size_t(slot)];
    const ALint state = source_int(channel->source, AL_SOURCE_STATE);
    // A running source is paused directly from the calling thread, with no command posted;
    // service_stream then finds it neither stopped nor with new buffers to refill.
    if (state == AL_PLAYING) {
        alSourcePause(channel->source);
    } else if (state != AL_PAUSED) {
        MutexHold hold(thread->lock);
        if (channel->command & OGG_PLAY) channel->command |= OGG_START_PAUSED;
    }
}

void COggAudio::ResumeSound(int n)
{
    int slot = 0;
    COggThread* thread = GetChannelThread(n, &slot);
    if (!thread) return;
    SOggChannel* channel = thread->channels[size_t(slot)];
    const ALint state = source_int(channel->source, AL_SOURCE_STATE);
    // Resuming likewise acts on the source itself, whose queue was kept during the pause.
    if (state == AL_PAUSED) {
        alSourcePlay(channel->source);
    } else if (state != AL_PLAYING) {
        MutexHold hold(thread->lock);
        channel->command &= uint8_t(~OGG_START_PAUSED);
    }
}

// A lookup that never starts a worker, unlike GetChannelThread: a voice whose thread has not been
// created gives null. With group -1, n is split into thread and slot; in a sync group the channels
// are searched for the one whose voice_index is n.
SOggChannel* COggAudio::GetChannel(int n, int group)
{
    if (group == -1) {
        if (n < 0 || thread_count <= 0) return nullptr;
        COggThread* thread = threads[size_t(n % thread_count)];
        const size_t slot = size_t(n / thread_count);
        return thread->created && slot < thread->channels.size() ? thread->channels[slot] : nullptr;
    }
    if (group < 0 || size_t(group) >= sync_groups.size() || !sync_groups[size_t(group)]) return nullptr;
    for (SOggChannel* channel : sync_groups[size_t(group)]->channels)
        if (channel->voice_index == n) return channel;
    return nullptr;
}

// Fills in the sound's rate, channels and length by opening it briefly. For a streamed sound it
// also finds and stores the path, without which PlaySound refuses it; a path already stored is not
// looked up again.
void COggAudio::ReadInfo(OggSound* sound)
{
    if (!sound) return;
    if (sound->streamed && sound->resolved_path.empty()) {
        std::string path;
        if (!g_ogg_hooks.find_in_bundle || !g_ogg_hooks.find_in_bundle(sound->file_name, &path)) {
            ErrorConsole->Output("can't find file for %s at %s\n", sound->file_name.c_str(), path.c_str());
            return;
        }
        sound->resolved_path = path;
    }
    OggDecoder decoder;
    if (!OggDecoder_Open(&decoder, sound, nullptr)) return;
    sound->sample_rate = decoder.sample_rate;
    sound->channels = decoder.channels;
    const ogg_int64_t total = Vorbis().pcm_total(&decoder.file, -1);
    sound->total_samples = total;
    // The total is OV_EINVAL when the stream's length cannot be told, for example when it is not
    // seekable, and the length is then 0. Otherwise 441000 samples at 44100 Hz give 10 seconds.
    sound->length = total == OV_EINVAL ? 0.0f : float(double(total) / decoder.sample_rate);
    OggDecoder_Clear(&decoder);
}

// The game thread's per-frame half of the exchange: it prints what the workers said, releases the
// voices whose streams have ended, destroys streams that are waiting for it, and removes failed
// sync groups. Voices come first, so that a sound whose last voice has just ended can already be
// destroyed in the same tick.
void COggAudio::Tick()
{
    const int voices = g_ogg_hooks.voice_count ? g_ogg_hooks.voice_count() : 0;
    for (COggThread* thread : threads) {
        if (!thread->created) continue;
        thread->PrintMessages(thread->thread_index);
        for (SOggChannel* channel : thread->channels) {
            // Channels were added in rising voice order, so all after this one are out of range as
            // well.
            if (channel->voice_index >= voices) break;
            if (!g_ogg_hooks.voice_is_streamed || !g_ogg_hooks.voice_is_streamed(channel->voice_index)) continue;
            uint8_t busy;
            {
                MutexHold hold(thread->lock);
                busy = channel->busy;
            }
            if (!busy && g_ogg_hooks.release_voice) g_ogg_hooks.release_voice(channel->voice_index);
        }
    }

    const int streams = g_ogg_hooks.stream_count ? g_ogg_hooks.stream_count() : 0;
    for (int slot = streams - 1; slot >= 0; --slot) {
        OggSound* sound = g_ogg_hooks.stream_to_destroy ? g_ogg_hooks.stream_to_destroy(slot) : nullptr;
        // A stream marked for destruction waits, tick after tick, until no channel refers to its
        // sound.
        if (sound && !UsesSound(sound) && g_ogg_hooks.destroy_stream) g_ogg_hooks.destroy_stream(slot);
    }

    for (size_t g = 0; g < sync_groups.size(); ++g) {
        OggSyncThread* group = sync_groups[g];
        if (!group) continue;
        group->PrintMessages(group->group_index);
        bool failed;
        {
            MutexHold hold(group->lock);
            failed = group->failed;
        }
        // Called after the hold above has ended, so the group's lock is not held while the group
        // is destroyed.
        if (failed) DestroySyncGroup(int(g));
    }
}

// Both fields count: `sound` is what the worker may be decoding now, `next_sound` what a posted
// play will open in the next pass. Plain channels matter only while busy, as they keep their old
// pointers after a sound has ended.
bool COggAudio::UsesSound(const OggSound* sound)
{
    for (COggThread* thread : threads) {
        if (!thread->created) continue;
        MutexHold hold(thread->lock);
        for (SOggChannel* channel : thread->channels)
            if (channel->busy && (channel->sound == sound || channel->next_sound == sound)) return true;
    }
    // A group keeps its layers after they end or it stops: a start plays them again.
    for (OggSyncThread* group : sync_groups) {
        if (!group) continue;
        MutexHold hold(group->lock);
        for (SOggChannel* channel : group->channels)
            if (channel->sound == sound || channel->next_sound == sound) return true;
    }
    return false;
}

// Stops everything and forgets the setup, so Init must run before voices can play again. Each
// worker is joined before its object is deleted.
void COggAudio::Quit()
{
    for (COggThread* thread : threads) {
        if (thread->created) destroy_thread(thread);
        delete thread;
    }
    threads.clear();
    for (size_t g = 0; g < sync_groups.size(); ++g)
        if (sync_groups[g]) DestroySyncGroup(int(g));
    EndSyncThread();
    MutexHold hold(sync_lock);
    sync_groups.clear();
}

// Unlike Quit, this keeps the worker objects and counts, so the next sound on a voice starts its
// thread anew.
void COggAudio::EndThreads()
{
    for (COggThread* thread : threads)
        if (thread->created) destroy_thread(thread);
    for (size_t g = 0; g < sync_groups.size(); ++g)
        if (sync_groups[g]) DestroySyncGroup(int(g));
    EndSyncThread();
}

// Stands in for the threads in manual mode; beside a running worker, two passes would work on the
// same channels at once.
void COggAudio::RunPasses()
{
    for (COggThread* thread : threads)
        if (thread->created) thread->Pass();
    RunSyncPasses();
}

// Decodes a whole in-memory sound into a new AL buffer and returns its id, or 0 on failure with
// nothing left allocated. The decoder reads straight from compressed_data, which must stay in
// place until the decoder is cleared.
ALuint DecompressOgg(OggSound* sound)
{
    if (!sound || !sound->compressed_data || sound->compressed_length == 0) return 0;
    ErrorConsole->Output("Decoding ogg %s ...\n", sound->file_name.c_str());
    std::string why;
    const VorbisLibrary* ov = VorbisLibrary_Load(&why);
    if (ov == nullptr) {
        ErrorConsole->Output("Error opening ogg stream for %s: %s\n", sound->file_name.c_str(), why.c_str());
        return 0;
    }
    OggDecoder decoder;
    decoder.memory = OggMemoryStream {sound->compressed_data, sound->compressed_length, 0};
    const ov_callbacks callbacks = {OggMemory_Read, OggMemory_Seek, OggMemory_Close, OggMemory_Tell};
    const int result = ov->open_callbacks(&decoder.memory, &decoder.file, nullptr, 0, callbacks);
    if (result != 0) {
        ErrorConsole->Output("Error %d opening ogg stream for %s\n", result, sound->file_name.c_str());
        return 0;
    }
    decoder.open = true;
    const vorbis_info* info = ov->info(&decoder.file, -1);
    const int channels = info ? info->channels : 0;
    const long rate = info ? info->rate : 0;
    // Bytes per frame of 16-bit output: 2 for mono, 4 for stereo. Dividing the limit by it keeps
    // the later product from overflowing; stereo may have at most 536870911 frames.
    const int64_t frame_bytes = channels == 1 ? 2 : 4;
    const int64_t total = ov->pcm_total(&decoder.file, -1);
    // The header's length decides the allocation: it must be sane first.
    if (channels < 1 || channels > 2 || rate <= 0 || rate > INT32_MAX || total <= 0 ||
        total > LARGEST_DECODED_BYTES / frame_bytes) {
        ErrorConsole->Output("Unsupported ogg stream for %s: %d channels, %ld Hz, %lld frames\n",
                             sound->file_name.c_str(), channels, rate, (long long)total);
        OggDecoder_Clear(&decoder);
        return 0;
    }
    const int64_t size = total * frame_bytes;
    char* block = static_cast<char*>(MM_ALLOC(size_t(size)));
    if (!block) {
        ErrorConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", int(size),
                             sound->file_name.c_str());
        OggDecoder_Clear(&decoder);
        return 0;
    }
    int64_t got = 0;
    // One read returns only a small piece, so it is repeated until the block is full. The end of
    // the stream or an error leaves early, and what was decoded up to then is still used.
    while (got < size) {
        int section = 0;
        const long n = ov->read(&decoder.file, block + got, int(size - got), &section);
        if (n < 0) {
            ErrorConsole->Output("ov_read error: %d\n", int(n));
            break;
        }
        if (n == 0) break;
        got += n;
    }
    if (got != size) ErrorConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", int(got), int(size));
    // Keeps whole frames only: 1002 bytes of stereo become 1000.
    got -= got % frame_bytes;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (buffer == 0 || got == 0) {
        MM_FREE(block);
        if (buffer) alDeleteBuffers(1, &buffer);
        OggDecoder_Clear(&decoder);
        return 0;
    }
    // The block is handed over with this call, so nothing below frees it, while the failure path
    // above still has to.
    ALu_BufferDataOwned(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, ALsizei(got),
                        ALsizei(rate));
    OggAudio_CheckError("DecompressOgg: alBufferData");
    OggDecoder_Clear(&decoder);
    return buffer;
}

// Works out the size from the stream's length without decoding any audio; a stream that cannot be
// opened or has no known length gives 0.
int64_t OggAudio_DecodedBytes(const uint8_t* data, size_t length)
{
    const VorbisLibrary* ov = VorbisLibrary_Load();
    if (ov == nullptr) return 0;
    OggDecoder decoder;
    decoder.memory = OggMemoryStream {data, length, 0};
    const ov_callbacks callbacks = {OggMemory_Read, OggMemory_Seek, OggMemory_Close, OggMemory_Tell};
    if (ov->open_callbacks(&decoder.memory, &decoder.file, nullptr, 0, callbacks) != 0) return 0;
    decoder.open = true;
    const vorbis_info* info = ov->info(&decoder.file, -1);
    const int64_t total = ov->pcm_total(&decoder.file, -1);
    const int64_t bytes = info != nullptr && info->channels > 0 && total > 0 ? total * (info->channels == 1 ? 2 : 4) : 0;
    OggDecoder_Clear(&decoder);
    return bytes;
}

// An empty string means the stream is accepted; otherwise the text says why not. `whole` adds the
// size limit of DecompressOgg, which a stream played piece by piece does not have to meet.
std::string OggAudio_CheckImage(const uint8_t* data, size_t length, bool whole)
{
    std::string why;
    const VorbisLibrary* ov = VorbisLibrary_Load(&why);
    if (ov == nullptr) return "it cannot be decoded: " + why;
    OggDecoder decoder;
    decoder.memory = OggMemoryStream {data, length, 0};
    const ov_callbacks callbacks = {OggMemory_Read, OggMemory_Seek, OggMemory_Close, OggMemory_Tell};
    const int result = ov->open_callbacks(&decoder.memory, &decoder.file, nullptr, 0, callbacks);
    if (result != 0) return "it is no Ogg Vorbis stream (error " + std::to_string(result) + ")";
    decoder.open = true;
    const vorbis_info* info = ov->info(&decoder.file, -1);
    const int channels = info ? info->channels : 0;
    const long rate = info ? info->rate : 0;
    const int64_t total = ov->pcm_total(&decoder.file, -1);
    // The values were copied out above because `info` points into the decoder's file and is not
    // valid after this.
    OggDecoder_Clear(&decoder);
    // As OggDecoder_Open and DecompressOgg take a stream.
    if (channels < 1 || channels > 2 || rate <= 0 || rate > INT32_MAX)
        return "an Ogg stream of " + std::to_string(channels) + " channels at " + std::to_string(rate) +
               " Hz (one or two channels at a positive rate are played)";
    if (whole && (total <= 0 || total > LARGEST_DECODED_BYTES / (channels == 1 ? 2 : 4)))
        return "an Ogg stream of " + std::to_string(total) + " frames, which cannot be decoded whole";
    return std::string();
}

// Quit comes first: it joins the workers and prints their last messages before the counts and
// hooks are reset.
void OggAudio_Reset()
{
    g_OggAudio.Quit();
    g_OggAudio.thread_count = 0;
    g_OggAudio.channel_total = 0;
    g_OggAudio.debug_group = 0;
    g_OggAudio.manual = false;
    g_ogg_hooks = OggEngineHooks {};
}
