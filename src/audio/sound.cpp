// Sound records, the SOND/AGRP/AUDO readers, preparation of samples and the
// decoding of ids. Every index and offset a file holds is checked before a
// sound points into it: a bad entry leaves the sound silent, never reading
// outside the file.
#include "audio/sound.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_group.h"
#include "audio/mixer/ogg_audio.h"
#include "audio/mixer/sound_image.h"
#include "audio/voice.h"
#include "core/system/console.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_options.h"

namespace {

AudioState g_state;

// The last field read starts at offset 32 and takes 4 bytes.
constexpr uint64_t SOND_RECORD_SIZE = 36;

void free_table(std::vector<CSound*>& table)
{
    for (CSound*& sound : table) {
        Sound_Free(sound);
        sound = nullptr;
    }
    table.clear();
}

}  // namespace

AudioState& Audio_State() { return g_state; }

bool Audio_IsOff() { return Runner_Settings().no_audio; }
bool Audio_NewSystem() { return Options().Flag(option_bit::kNewAudio); }
bool Audio_InUse() { return Audio_NewSystem() && !Audio_IsOff(); }
// With audio off the answer comes from the value kept in the state, not from the option flag.
bool Audio_GameNewSystem() { return Audio_IsOff() ? g_state.game_new_audio : Audio_NewSystem(); }

void Audio_NoteOtherSystem()
{
    // Set before printing and not cleared here, so a script calling the wrong built-ins every step
    // gets the note once.
    if (g_state.other_system_noted) return;
    g_state.other_system_noted = true;
    if (Audio_GameNewSystem())
        DebugConsole->Output("Sound: a sound_* built-in was called, but this game's new_audio option flag is set: the "
                             "sound_* built-ins play nothing; play its sounds with audio_play_sound and the other audio_* "
                             "built-ins\n");
    else
        DebugConsole->Output("Sound: an audio_* built-in was called, but this game's new_audio option flag is off: the "
                             "audio_* built-ins play nothing (audio_play_sound answers -1); set the flag, or play its "
                             "sounds with sound_play and the other sound_* built-ins\n");
}

// Kinds 1 to 100 are streamed, 102 stays compressed in memory and 103 is decoded at load. Any
// other value, such as 0 or 101, leaves the three flags false, which Audio_PrepareSound takes as a
// plain image. The flags are cleared first so a record can be given a new kind.
void Sound_SetKind(CSound* sound, int32_t kind)
{
    sound->streamed = false;
    sound->compressed = false;
    sound->decode_at_load = false;
    if ((kind > 0 && kind < 100) || kind == 100) {
        sound->streamed = true;
        sound->compressed = true;
    } else if (kind == 102) {
        sound->compressed = true;
    } else if (kind == 103) {
        sound->decode_at_load = true;
    }
}

// Says in words why an embedded sound would not play as intended. An empty string means either no
// fault or a kind that is not checked here, such as a streamed one.
std::string Sound_ImageFault(bool new_audio, int32_t kind, const std::string& type, const uint8_t* image, size_t size)
{
    // The kinds as Sound_SetKind and the legacy table's Prepare take them.
    bool ogg = false, whole = false;
    if (new_audio) {
        if (kind > 0 && kind <= 100) return std::string();
        ogg = kind == 102 || kind == 103;
        whole = kind == 103;
    } else if (kind < 0 || kind == 1 || kind == 3 || (kind != 0 && type.rfind(".mp3", 0) == 0)) {
        return std::string();
    }
    if (ogg) return OggAudio_CheckImage(image, size, whole);
    SoundImageForm form = SoundImageForm::kRaw;
    std::string why;
    const int error = SoundImage_Check(image, size, &form, &why);
    // An image with a known header is settled here, by its error alone. Only bytes taken as raw
    // samples go on; the decoder would accept them, but they are reported as a fault all the same.
    if (form != SoundImageForm::kRaw || error != SOUND_IMAGE_NO_ERROR)
        return error == SOUND_IMAGE_NO_ERROR ? std::string() : std::string(form == SoundImageForm::kAu ? "an AU file: " : "a WAV file: ") + why;
    // The size is tested first so that an image shorter than four bytes is not read past its end.
    if (size >= 4 && std::memcmp(image, "OggS", 4) == 0)
        return "an Ogg Vorbis stream, which kind " + std::to_string(kind) +
               (new_audio ? " does not decode (kinds 102 and 103 do)" : " does not decode: Oggs play under the new audio system");
    return "neither a WAV nor an AU file (its bytes would play as raw samples)";
}

void Sound_ReleaseSamples(CSound* sound)
{
    if (!sound) return;
    // Both 0 (set at load) and -1 (set here) mean there is no buffer, so a second call does
    // nothing.
    if (sound->mixer_buffer > 0 && alIsBuffer(ALuint(sound->mixer_buffer))) {
        const ALuint name = ALuint(sound->mixer_buffer);
        alDeleteBuffers(1, &name);
    }
    sound->mixer_buffer = -1;
}

void Sound_Free(CSound* sound)
{
    if (!sound) return;
    Sound_ReleaseSamples(sound);
    // The voice is only let go of, not freed with the sound.
    sound->queue_voice = nullptr;
    delete sound;
}

void Audio_CheckError(const char* text)
{
    // Reading the error also clears it, so the next call reports only what happened since.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return;
    if (text) ErrorConsole->Output("OpenAL error: %d (%s)\n", error, text);
    else ErrorConsole->Output("OpenAL error: %d\n", error);
}

// Rebuilds the asset table from the chunk. A record outside the file costs only that sound, while
// an unreadable string or list fails the whole load.
bool Audio_Load(DataReader& chunk)
{
    if (!Audio_NewSystem()) return true;  // the legacy table reads its own chunks
    const RecordList list = chunk.List(chunk.begin());
    if (!chunk.ok()) return false;
    // A group loader of an earlier game may still be preparing these records.
    AudioGroup_FreeTable();
    free_table(g_state.assets);
    g_state.names.clear();
    // The two tables are sized together and share their index, which is the sound's id. An empty
    // or refused record keeps a null slot, so the ids after it do not shift.
    g_state.assets.assign(list.count, nullptr);
    g_state.names.assign(list.count, std::string());
    const DataFile& file = chunk.file();
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint64_t record = chunk.U32(list.entries + uint64_t(i) * 4);
        if (record == 0) continue;
        // The first test has to come before the subtraction, which would wrap for a record past
        // the end.
        if (record > file.size || file.size - record < SOND_RECORD_SIZE) {
            ErrorConsole->Output("Audio_Load: sound %u: record at %llu lies outside the file\n", i,
                                 (unsigned long long)record);
            continue;
        }
        const char* name = chunk.StringAt(record);
        const char* file_name = chunk.StringAt(record + 12);
        if (!chunk.ok()) return false;
        CSound* sound = new CSound;
        sound->file_name = file_name ? file_name : "";
        sound->SetGain(chunk.F32(record + 20));
        sound->pitch = 1.0f;
        sound->audo_index = chunk.I32(record + 32);
        sound->audio_group = chunk.I32(record + 28);
        // No samples yet; Audio_PrepareSound fills this in for the kinds that need a mixer buffer.
        sound->mixer_buffer = 0;
        sound->length = -1.0f;
        Sound_SetKind(sound, chunk.I32(record + 4));
        g_state.assets[i] = sound;
        g_state.names[i] = name ? name : "";
    }
    return chunk.ok();
}

bool AudioGroup_Load(DataReader& chunk)
{
    if (!Audio_NewSystem()) return true;
    const RecordList list = chunk.List(chunk.begin());
    if (!chunk.ok()) return false;
    // Must leave a group in each of the list's slots, because the loop below writes names straight
    // into them. A zero entry keeps its group as created.
    AudioGroup_CreateTable(int(list.count));
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t record = chunk.Entry(list, i);
        if (record == 0) continue;
        const char* name = chunk.StringAt(record);
        if (!chunk.ok()) return false;
        g_state.groups[i]->name = name ? name : "";
    }
    return true;
}

// Needs the sounds from Audio_Load, since it points them at their data, and the groups from
// AudioGroup_Load: with an empty group table each sound is moved to group 0, the one resolved
// here.
bool Audio_LoadAudioChunk(DataReader& chunk)
{
    if (!Audio_NewSystem()) return true;
    chunk.List(chunk.begin());  // the list must fit the chunk
    if (!chunk.ok()) return false;
    Audio_WAVs(chunk.file().bytes, chunk.file().size, chunk.begin(), 0);
    // What the samples made at load come to counts against the file's budget.
    for (size_t i = 0; i < g_state.assets.size(); ++i) {
        const CSound* sound = g_state.assets[i];
        // Streamed sounds and those kept compressed make no samples at load, so they are not
        // charged.
        if (!sound || !sound->audio_entry || sound->streamed || (sound->compressed && !sound->decode_at_load)) continue;
        uint32_t length = 0;
        std::memcpy(&length, sound->audio_entry, 4);
        // A plain image is charged its length in the file, an Ogg decoded at load its decoded
        // size.
        const int64_t bytes = sound->decode_at_load ? OggAudio_DecodedBytes(sound->audio_entry + 4, length) : length;
        char what[300];
        std::snprintf(what, sizeof what, "sound %zu \"%s\"", i, g_state.names[i].c_str());
        if (!chunk.ChargeDecoded(uint64_t(sound->audio_entry - chunk.file().bytes), uint64_t(bytes), what)) return false;
    }
    return true;
}

// Points the sounds of one group at their data. The list is a count followed by offsets from the
// start of the file: for a list at 1000, index 2 is read at 1000 + 4 + 8 = 1012. The sounds keep
// pointers into these bytes, so the file must stay in memory as long as they are used.
void Audio_WAVs(const uint8_t* file, uint64_t file_size, uint64_t list_offset, int group)
{
    uint32_t count = 0;
    if (list_offset <= file_size && file_size - list_offset >= 4) std::memcpy(&count, file + list_offset, 4);
    // If the count itself did not fit, it is still 0 and this test is false even though the
    // subtraction may wrap. A list that is too long is treated as empty, so each sound of the
    // group is then reported as out of range.
    if (uint64_t(count) > (file_size - list_offset - 4) / 4) {
        ErrorConsole->Output("Audio_WAVs: the AUDO list of %u entries runs past the file\n", count);
        count = 0;
    }
    for (size_t i = 0; i < g_state.assets.size(); ++i) {
        CSound* sound = g_state.assets[i];
        if (!sound) continue;
        if (g_state.groups.empty()) sound->audio_group = 0;
        if (sound->audio_group != group) continue;
        // Cleared before the checks, so whichever one fails leaves the sound without data and
        // Audio_PrepareSound skips it.
        sound->audio_entry = nullptr;
        if (sound->audo_index < 0 || uint32_t(sound->audo_index) >= count) {
            ErrorConsole->Output("Audio_WAVs: sound %s: AUDO index %d is not below the entry count %u\n",
                                 g_state.names[i].c_str(), sound->audo_index, count);
            continue;
        }
        uint32_t offset = 0, length = 0;
        std::memcpy(&offset, file + list_offset + 4 + uint64_t(sound->audo_index) * 4, 4);
        // A zero offset marks an entry without data and is no error, hence no message.
        if (offset == 0) continue;
        // Widened to 64 bits, as an offset near the 32-bit limit would otherwise wrap and pass.
        if (uint64_t(offset) + 4 > file_size) {
            ErrorConsole->Output("Audio_WAVs: sound %s: AUDO entry at %u lies outside the file\n",
                                 g_state.names[i].c_str(), offset);
            continue;
        }
        std::memcpy(&length, file + offset, 4);
        // The test above has shown that offset + 4 fits, so this subtraction can't wrap.
        if (uint64_t(length) > file_size - offset - 4) {
            ErrorConsole->Output("Audio_WAVs: sound %s: AUDO entry at %u (%u bytes) runs past the file\n",
                                 g_state.names[i].c_str(), offset, length);
            continue;
        }
        // Points at the length word; the sound's own bytes start 4 further on.
        sound->audio_entry = file + offset;
    }
}

void Audio_Prepare()
{
    if (!Audio_InUse()) return;
    AudioGroup_RegisterSounds();
    // Only group 0 is prepared here; Audio_PrepareSound returns at once for sounds of other
    // groups.
    for (CSound* sound : g_state.assets)
        if (sound) Audio_PrepareSound(sound, 0);
}

// Makes a sound ready according to the flags from Sound_SetKind. Streams get no samples,
// compressed sounds point into the file's bytes without a copy, and the rest are decoded into a
// mixer buffer. A sound of another group or without data is left untouched.
void Audio_PrepareSound(CSound* sound, int group)
{
    if (Audio_IsOff() || !sound || !sound->audio_entry) return;
    if (g_state.groups.empty()) sound->audio_group = 0;
    else if (sound->audio_group != group) return;
    uint32_t length = 0;
    // Copied rather than read through a pointer, since an entry may start at any offset.
    std::memcpy(&length, sound->audio_entry, 4);
    const uint8_t* bytes = sound->audio_entry + 4;
    if (sound->streamed) {
        sound->resolved_path.clear();
    } else if (sound->decode_at_load) {
        // Set before the call, because DecompressOgg is handed nothing but the sound.
        sound->compressed_data = bytes;
        sound->compressed_length = length;
        sound->mixer_buffer = int32_t(DecompressOgg(sound));
    } else if (sound->compressed) {
        sound->compressed_data = bytes;
        sound->compressed_length = length;
    } else {
        SoundImage_GetError();  // start from a clean error word
        const ALuint buffer = SoundImage_CreateBuffer(bytes, length);
        const bool clean = SoundImage_GetError() == SOUND_IMAGE_NO_ERROR && alGetError() == AL_NO_ERROR;
        if (clean && buffer != 0) {
            sound->mixer_buffer = int32_t(buffer);
        } else if (buffer != 0) {
            // A buffer that came with an error is deleted at once, as no sound would hold its name
            // and it would leak.
            alDeleteBuffers(1, &buffer);
        }
    }
}

CSound* Audio_GetSound(int32_t id)
{
    // In 64 bits, so that taking a base from a very negative id can't overflow.
    const int64_t n = id;
    if (n >= 0 && n < int64_t(g_state.assets.size())) return g_state.assets[size_t(n)];
    if (n - AUDIO_BUFFER_SOUND_BASE >= 0 && n - AUDIO_BUFFER_SOUND_BASE < int64_t(g_state.buffer_sounds.size()))
        return g_state.buffer_sounds[size_t(n - AUDIO_BUFFER_SOUND_BASE)];
    if (n - AUDIO_QUEUE_BASE >= 0 && n - AUDIO_QUEUE_BASE < int64_t(g_state.queues.size()))
        return g_state.queues[size_t(n - AUDIO_QUEUE_BASE)];
    if (n - AUDIO_STREAM_BASE >= 0 && n - AUDIO_STREAM_BASE < int64_t(g_state.streams.size())) {
        CSound* stream = g_state.streams[size_t(n - AUDIO_STREAM_BASE)];
        // A destroyed stream still in its slot counts as no sound.
        return stream && !stream->destroyed ? stream : nullptr;
    }
    return nullptr;
}

bool Audio_Exists(int32_t id)
{
    if (Audio_IsOff()) return false;
    // Ids from this base up are voices and exist only while they play. Lower ids are looked up
    // among the assets alone, not among buffer sounds, queues or streams.
    if (id >= AUDIO_VOICE_BASE) return Audio_IsVoicePlaying(Audio_FindVoice(id));
    return id >= 0 && size_t(id) < g_state.assets.size() && g_state.assets[size_t(id)] != nullptr;
}

int32_t Audio_FindByName(const char* name)
{
    if (!name) return -1;
    // Runs from the end, so of several sounds with the same name the highest id is found. An empty
    // table skips the loop.
    for (size_t i = g_state.assets.size(); i-- > 0;)
        if (g_state.assets[i] && g_state.names[i] == name) return int32_t(i);
    return -1;
}

const char* Audio_GetName(int32_t id)
{
    if (Audio_InUse() && id >= AUDIO_VOICE_BASE) {
        const AudioVoice* voice = Audio_FindVoice(id);
        // A voice is named after the sound it plays; one that is not found becomes -1 and so
        // "<undefined>".
        id = voice ? voice->sound_id : -1;
    }
    return Audio_AssetName(id);
}

int Audio_GetType(int32_t id)
{
    if (Audio_IsOff()) return -1;
    const CSound* sound = Audio_GetSound(id);
    if (!sound) return -1;
    // Sounds kept compressed in memory count as 0, like plain ones.
    return sound->streamed ? 1 : 0;
}

// Counts slots, including the null ones, so it is a bound for ids rather than a number of sounds.
int32_t Audio_AssetCount() { return int32_t(g_state.assets.size()); }

const char* Audio_AssetName(int32_t index)
{
    if (index < 0 || size_t(index) >= g_state.assets.size() || !g_state.assets[size_t(index)])
        return "<undefined>";
    // The pointer is into the table and holds only until Audio_Load rebuilds the names.
    return g_state.names[size_t(index)].c_str();
}
