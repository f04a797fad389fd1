// Wiring the engine into the runner, and the reset that frees everything.
#include "audio/audio_setup.h"

#include <utility>

#include "audio/audio_data_services.h"
#include "audio/audio_gain.h"
#include "audio/builtins_legacy.h"
#include "audio/legacy_sound.h"
#include "audio/audio_group.h"
#include "audio/audio_services.h"
#include "runner/datafile/data_reader.h"
#include "audio/audio_tick.h"
#include "audio/buffer_sound.h"
#include "audio/emitter.h"
#include "audio/mixer/sound_hardware.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "runner/datafile/data_layout.h"
#include "runner/loading/game_data.h"
#include "runner/base/runner_hooks.h"

namespace {

// The options choose which table SOND and AUDO fill.
bool ReadSounds(DataReader& chunk) { return Audio_NewSystem() ? Audio_Load(chunk) : Sound_Init(chunk); }
// Makes the same test as ReadSounds, so the waves go to the system whose sound table was filled;
// the two must keep choosing alike.
bool ReadWaves(DataReader& chunk) { return Audio_NewSystem() ? Audio_LoadAudioChunk(chunk) : Wave_Init(chunk); }

// A music file from the save area, else the game's folder; "" when neither has it.
std::string MusicPath(const char* name)
{
    const AudioServices& s = Audio_Services();
    // The resolver is tested too, since any service may be null; a save file without a resolver
    // falls through to the bundle.
    if (s.save_file_exists && s.save_file_exists(name) && s.resolve_save_path) return s.resolve_save_path(name);
    if (s.bundle_file_exists && s.bundle_file_exists(name) && s.resolve_bundle_path)
        return s.resolve_bundle_path(name);
    return std::string();
}

}  // namespace

void Audio_Install()
{
    GameData_SetChunkReader(tags::SOND, ReadSounds);
    GameData_SetChunkReader(tags::AGRP, AudioGroup_Load);
    GameData_SetChunkReader(tags::AUDO, ReadWaves);
    // Only registers the two functions; the engine itself starts later, when Audio_Start opens the
    // sound hardware.
    SoundHardware_SetEngineHooks(Audio_Init, Audio_Quit);
    SoundHardwareHooks legacy;
    legacy.fade_steps = Audio_FadeSteps;
    legacy.music_path = MusicPath;
    SoundHardware_SetHooks(legacy);
    RunnerHooks& hooks = Runner_Hooks();
    hooks.sound_tick = SoundTick;
    hooks.stop_all_sounds = [] { Audio_StopAll(true); };
    Audio_InstallDataServices();
}

void Audio_Start()
{
    // The hardware must come first, because its engine hook runs Audio_Init before the sounds are
    // prepared.
    SoundHardware_Start();
    Audio_Prepare();
    Sound_Prepare();
}

void Audio_FreeUnstartedSounds()
{
    // With a mixer context open, the hardware's own shutdown frees these sounds, so freeing them
    // here as well would delete them twice.
    if (alcGetCurrentContext() != nullptr) return;
    AudioState& state = Audio_State();
    AudioGroup_FreeTable();
    // The exchange empties the slot before the delete runs, so the table holds no dangling pointer
    // at any moment.
    for (CSound*& sound : state.assets) delete std::exchange(sound, nullptr);
    state.assets.clear();
    state.names.clear();
}

void Audio_Reset()
{
    AudioState& state = Audio_State();
    Sound_Clear();
    Legacy_ResetBuiltins();
    OggAudio_Reset();
    // Loader threads use the asset table: they end before anything is freed.
    AudioGroup_FreeTable();
    AudioGroup_SetProgressObserver(nullptr);
    const bool mixer = alcGetCurrentContext() != nullptr;
    if (mixer) {
        // Each source drops its buffer before the sounds are freed, because OpenAL refuses to
        // delete a buffer still attached to a source.
        for (ALuint source : state.sources) alSourcei(source, AL_BUFFER, 0);
        if (!state.sources.empty()) alDeleteSources(ALsizei(state.sources.size()), state.sources.data());
    }
    auto free_sounds = [mixer](std::vector<CSound*>& table) {
        for (CSound* sound : table) {
            if (!sound) continue;
            if (mixer) Sound_Free(sound);
            else delete sound;  // the mixer's buffers went with its context
        }
        table.clear();
    };
    free_sounds(state.assets);
    free_sounds(state.buffer_sounds);
    free_sounds(state.queues);
    free_sounds(state.streams);
    for (AudioVoice* voice : state.voices) delete voice;
    for (AudioEmitter* emitter : state.emitters) delete emitter;
    for (AudioRecorder* recorder : state.recorders) {
        if (!recorder) continue;
        // The record holds the only handle to its capture device, so the device is closed before
        // the record is deleted.
        if (recorder->device) alcCaptureCloseDevice(recorder->device);
        delete recorder;
    }
    delete state.listener;
    // Comes after every delete above: it drops the freed pointers, and with them the id counters
    // and free-slot lists.
    state = AudioState {};
    Audio_ResetServices();
}
