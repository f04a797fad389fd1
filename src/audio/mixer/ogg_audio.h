// Ogg Vorbis sounds: decoded whole into a mixer buffer (DecompressOgg) or
// streamed while they play. Streaming runs on T stream threads of one global
// COggAudio: voice n streams on channel n div T of thread n mod T, which keeps
// two 16384-byte buffers queued on the voice's source. The game thread posts
// commands; a stream thread carries them out about every 16 ms and reports the
// end of a stream through the channel's busy flag. Sync groups play several
// streams in lock-step on a source of their own; one thread serves them all,
// and at most OGG_MAX_SYNC_GROUPS exist at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/al.h"
#include "core/system/mutex.h"

// What streaming reads of a sound record; the sound engine's records carry it.
struct OggSound {
    std::string file_name;
    std::atomic<float> gain {1.0f};       // written by the game thread, read by sync groups
    bool streamed = false;                // from a file (resolved_path)
    const uint8_t* compressed_data = nullptr;  // else from memory
    uint32_t compressed_length = 0;
    std::string resolved_path;
    // Stream facts, filled by COggAudio::ReadInfo.
    float length = -1.0f;
    int sample_rate = 0;
    int channels = 1;
    int64_t total_samples = 0;
};

// The sound engine's side, registered at start-up (tests register fakes).
struct OggEngineHooks {
    int (*source_count)() = nullptr;              // mixer sources the engine made
    ALuint (*voice_source)(int voice) = nullptr;  // the mixer source of a voice
    int (*voice_count)() = nullptr;
    bool (*voice_is_streamed)(int voice) = nullptr;  // active and Ogg-played
    void (*release_voice)(int voice) = nullptr;
    int (*stream_count)() = nullptr;                 // slots of the stream table
    OggSound* (*stream_to_destroy)(int slot) = nullptr;  // null unless destruction was asked
    void (*destroy_stream)(int slot) = nullptr;
    bool (*find_in_bundle)(const std::string& name, std::string* path) = nullptr;
};
void OggAudio_SetHooks(const OggEngineHooks& hooks);
const OggEngineHooks& OggAudio_GetHooks();  // [for tests]

struct OggDecoder;

// Command bits of a channel.
constexpr uint8_t OGG_PLAY = 0x01;
constexpr uint8_t OGG_LOOP = 0x02;
constexpr uint8_t OGG_START_PAUSED = 0x04;
constexpr uint8_t OGG_STOP = 0x08;
constexpr uint8_t OGG_SEEK = 0x10;

constexpr uint32_t OGG_HALF_BYTES = 16384;

// Sync groups alive at a time: each holds a source and a decoding area per
// layer, and their one thread decodes every playing layer.
constexpr int OGG_MAX_SYNC_GROUPS = 32;

struct SOggChannel {
    OggDecoder* decoder = nullptr;
    int channels = 0;       // of the open stream
    int sample_rate = 0;
    int16_t* pcm = nullptr;  // two halves of OGG_HALF_BYTES
    int fill_half = 0;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    int voice_index = -1;
    OggSound* sound = nullptr;
    int stream_state = 0;  // 0 idle, 1 playing, 2 looping, 3 draining
    bool buffers_made = false;
    uint8_t busy = 0;
    uint8_t command = 0;
    OggSound* next_sound = nullptr;
    // Read by the stream thread when it plays, set by the game thread.
    std::atomic<uint32_t> play_mask {1};
    // Counted by the stream thread; the game thread reads it for the
    // track position.
    std::atomic<int> buffers_played {0};
    int64_t start_milliseconds = 0;
    float start_position = 0.0f;
    // Sync groups: the gain of the previous block and the stream's length
    // (which the debug overlay reads).
    float previous_gain = 0.0f;
    std::atomic<int64_t> total_frames {0};
};

// Fields common to stream threads and sync groups.
struct OggWorker {
    std::string message_text;  // at most 2048 characters
    bool message_pending = false;
    std::atomic<bool> quit {false};
    bool created = false;
    std::vector<SOggChannel*> channels;
    int thread_index = -1;
    std::vector<uint8_t> command_copies;
    Mutex lock {"OggMutex"};
    std::thread thread;

    // Appends a formatted message (at most 255 characters) while room remains.
    void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Prints and clears the collected messages (game thread).
    void PrintMessages(int index);
};

struct COggThread : OggWorker {
    // One pass of the thread's loop; false once quit was asked.
    bool Pass();
};

// A sync group. Its requests and sounds go under its lock; what the game
// thread reads of its progress (position, underruns) is atomic. The groups'
// thread runs its passes (OggWorker::thread is not used).
struct OggSyncThread : OggWorker {
    bool failed = false;
    int capacity = 0;
    int sounds_added = 0;
    int group_index = -1;
    std::atomic<uint64_t> position_base {0};
    std::atomic<uint64_t> group_position {0};
    std::atomic<int> underruns {0};
    bool running = false;  // under the table lock (COggAudio::sync_lock)
    bool sync = true;
    bool stop_request = false, play_request = false, pause_request = false, resume_request = false;
    bool looping = false;
    bool playing = false;
    uint8_t* block_memory = nullptr;
    int16_t* blocks[2] = {nullptr, nullptr};
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    int current_block = 0;
    int active_channels = 0;  // k: channels in use since the latest play
    int block_frames = 0;     // H

    bool Pass();
};

struct COggAudio {
    std::vector<COggThread*> threads;
    // Changed by the game thread under sync_lock, which the groups' thread
    // holds through each round of passes: a group is never freed under it.
    std::vector<OggSyncThread*> sync_groups;
    Mutex sync_lock {"OggSyncGroups"};
    std::thread sync_thread;  // started with the first group
    std::atomic<bool> sync_quit {false};
    int thread_count = 0;
    int channel_total = 0;
    int debug_group = 0;
    // Tests run the threads' passes by hand: no OS threads are started.
    bool manual = false;

    void Init(int threads, int channels);
    // The thread of voice n with its stream channel's slot; null when the
    // voice has no stream channel.
    COggThread* GetChannelThread(int n, int* slot);
    // The thread of voice n, started on first use.
    COggThread* StartChannelThread(int n);
    int PlaySound(int n, OggSound* sound, bool loop, float start, uint32_t mask, int group);
    void StopSound(int n);
    void SetSoundPosition(int n, float seconds);
    void PauseSound(int n);
    void ResumeSound(int n);
    SOggChannel* GetChannel(int n, int group);
    void ReadInfo(OggSound* sound);
    void Tick();
    void Quit();
    // Ends every stream thread and sync group (they read sounds' bytes) and
    // keeps the thread records, so a later play starts a thread again.
    void EndThreads();

    // The first free slot, or -1 past OGG_MAX_SYNC_GROUPS (with a notice).
    int CreateSyncGroup(bool looping);
    void PlaySyncGroup(int g);
    void StopSyncGroup(int g);
    void PauseSyncGroup(int g);
    void ResumeSyncGroup(int g);
    bool IsSyncGroupPlaying(int g);
    double GetSyncGroupPosition(int g);
    void DestroySyncGroup(int g);
    void SetDebugSyncGroup(int g) { debug_group = g; }
    // The chosen group's overlay (mixer/audio_debug.h); nothing for group -1.
    void DrawSyncDebug();

    // Manual mode: one pass of every created stream thread and sync group.
    void RunPasses();  // [for tests]
    // One pass of every running sync group (the groups' thread, or RunPasses).
    void RunSyncPasses();
    // Ends the groups' thread (after every group is gone).
    void EndSyncThread();
    // Whether a stream channel or sync group holds the sound (to play now or
    // at its next start): its bytes and record must stay.
    bool UsesSound(const OggSound* sound);
};

// Never destroyed: a process that ends without Quit (a fatal end) leaves the
// groups' thread running over it.
extern COggAudio& g_OggAudio;

// Decodes a whole sound into a new mixer buffer that owns the samples;
// 0 when it cannot.
ALuint DecompressOgg(OggSound* sound);

// The bytes an Ogg in memory decodes to, from its headers; 0 when they
// cannot be read.
int64_t OggAudio_DecodedBytes(const uint8_t* data, size_t length);

// Why an Ogg image in memory cannot be played, from its headers (empty when
// it can): streamed it needs one or two channels at a positive rate, decoded
// whole (`whole`) also a known length a mixer buffer holds.
std::string OggAudio_CheckImage(const uint8_t* data, size_t length, bool whole);

// The decoder's read callbacks over a sound's bytes in memory.
struct OggMemoryStream {
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t position = 0;
};
size_t OggMemory_Read(void* ptr, size_t size, size_t count, void* stream);
int OggMemory_Seek(void* stream, int64_t offset, int origin);
int OggMemory_Close(void* stream);
long OggMemory_Tell(void* stream);

// Ends every thread and group and forgets the hooks (tests).
void OggAudio_Reset();
