// Sound assets and the single id space of sounds and voices. A CSound is any
// playable sound: an asset of the data file (SOND, samples from AUDO or an
// audio-group file), a buffer sound, a play queue or a stream. One integer
// reaches each: assets from 0, buffer sounds from 100000, play queues from
// 200000, streams from 300000, voices from 400000. Also the switches that
// decide whether the sound system runs, and the engine's whole state with
// its reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/ogg_audio.h"
#include "core/memory/free_slots.h"

class DataReader;
struct AudioVoice;
struct AudioEmitter;
struct AudioListener;
struct AudioGroup;
struct AudioRecorder;

constexpr int32_t AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int32_t AUDIO_QUEUE_BASE = 200000;
constexpr int32_t AUDIO_STREAM_BASE = 300000;
constexpr int32_t AUDIO_VOICE_BASE = 400000;

struct CSound : OggSound {
    float pitch = 1.0f;
    // The sound's AUDO entry ({u32 length, bytes}), already checked to lie
    // inside its file; null when none.
    const uint8_t* audio_entry = nullptr;
    int32_t buffer_index = -1;   // buffer sounds: the data buffer
    uint64_t buffer_token = 0;   // and the hold on it (0: none)
    int32_t audo_index = 0;
    int32_t mixer_buffer = -1;   // -1 none (made at run time), 0 none (loaded)
    float fade_delta = 0.0f;
    int32_t fade_steps = 0;
    bool compressed = false;     // Ogg bytes in memory, streamed while playing
    bool decode_at_load = false;
    bool destroyed = false;      // streams: destroy asked, freed later
    float start_offset = 0.0f;   // seconds
    int32_t audio_group = 0;
    int32_t queue_format = 0;    // play queues: 1 buffer_u8, 4 buffer_s16
    int32_t queue_channels = 0;  // 0 mono, 1 stereo, 2 3d
    AudioVoice* queue_voice = nullptr;
    bool is_play_queue = false;

    CSound() { length = 0.0f; }
    bool OggPlayed() const { return streamed || compressed; }
    float Gain() const { return gain.load(); }
    void SetGain(float value) { gain.store(value); }
};

// Sets the playing flags from a SOND kind.
void Sound_SetKind(CSound* sound, int32_t kind);
// Why the runner cannot play a sound from its file image (its AUDO entry)
// under the game's audio system (`new_audio`), from the headers alone; empty
// when it can, or when it never decodes the image (a sound streamed from a
// file beside the game; legacy music, media-player sounds and MP3s). An
// image with no WAV or AU header, which the reader would take as raw 8-bit
// samples, is no sound file and is refused too. `type` is the record's
// extension (".wav").
std::string Sound_ImageFault(bool new_audio, int32_t kind, const std::string& type, const uint8_t* image, size_t size);
// Frees the record (and its mixer buffer); releasing the samples only
// deletes the mixer buffer.
void Sound_Free(CSound* sound);
void Sound_ReleaseSamples(CSound* sound);

// The engine's tables and globals.
struct AudioState {
    std::vector<CSound*> assets;
    std::vector<std::string> names;  // same index; empty for empty slots
    std::vector<CSound*> buffer_sounds;
    std::vector<CSound*> queues;
    std::vector<CSound*> streams;
    // Their emptied slots, reused lowest first (cleared with the tables).
    FreeSlots free_buffer_sounds, free_queues, free_streams;
    std::vector<AudioVoice*> voices;
    std::vector<AudioEmitter*> emitters;
    FreeSlots free_emitters;  // inactive emitters, reused lowest first
    std::vector<AudioRecorder*> recorders;
    std::vector<std::string> recorder_names;
    std::vector<AudioGroup*> groups;  // empty: every sound is group 0

    std::vector<ALuint> sources;
    int source_count = 0;
    int voice_limit = 127;
    int32_t next_voice_id = AUDIO_VOICE_BASE + 1;
    float default_max_distance = 100000.0f;
    uint32_t listener_mask = 1;
    AudioListener* listener = nullptr;
    ALenum distance_model = AL_INVERSE_DISTANCE;
    bool other_system_noted = false;  // Audio_NoteOtherSystem said it
    // The game's own choice of system: -noaudio clears the options flag at
    // start-up, and the notice must still name the flag as the game set it.
    bool game_new_audio = false;
};
AudioState& Audio_State();

// Audio switched off by -noaudio.
bool Audio_IsOff();
// The game options select this sound system.
bool Audio_NewSystem();
// Both: the system selected and audio on.
bool Audio_InUse();
// The system the game's options chose, also under -noaudio.
bool Audio_GameNewSystem();
// The game called a built-in of the sound system its options do not select,
// which does nothing: said once a run on the debug console, since nothing
// else tells a game maker why no sound plays.
void Audio_NoteOtherSystem();

// Chunk readers: SOND, AGRP and AUDO (the data file's AUDO list, group 0).
bool Audio_Load(DataReader& chunk);
bool AudioGroup_Load(DataReader& chunk);
bool Audio_LoadAudioChunk(DataReader& chunk);
// Gives every sound of `group` its entry from an AUDO list at list_offset of
// a file image. Each index and entry is checked against the list and the
// file; a bad one leaves the sound without samples and logs why.
void Audio_WAVs(const uint8_t* file, uint64_t file_size, uint64_t list_offset, int group);
// The game's preparation step and the preparation of one sound.
void Audio_Prepare();
void Audio_PrepareSound(CSound* sound, int group);

CSound* Audio_GetSound(int32_t id);
bool Audio_Exists(int32_t id);
int32_t Audio_FindByName(const char* name);
// "<undefined>" for anything but an asset.
const char* Audio_GetName(int32_t id);
int Audio_GetType(int32_t id);
int32_t Audio_AssetCount();
const char* Audio_AssetName(int32_t index);

// Logs a pending mixer error with the text ("OpenAL error: %d (%s)\n").
void Audio_CheckError(const char* text);
