// Wiring the engine into the runner, and the reset that frees everything.
#include "audio/audio_setup.h"

#include "audio/audio_data_services.h"
#include "audio/audio_group.h"
#include "audio/audio_services.h"
#include "audio/audio_tick.h"
#include "audio/buffer_sound.h"
#include "audio/emitter.h"
#include "audio/mixer/sound_hardware.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "runner/data_layout.h"
#include "runner/game_data.h"
#include "runner/runner_hooks.h"

void Audio_Install()
{
    GameData_SetChunkReader(tags::SOND, Audio_Load);
    GameData_SetChunkReader(tags::AGRP, AudioGroup_Load);
    GameData_SetChunkReader(tags::AUDO, Audio_LoadAudioChunk);
    SoundHardware_SetEngineHooks(Audio_Init, Audio_Quit);
    RunnerHooks& hooks = Runner_Hooks();
    hooks.sound_tick = Audio_Tick;
    hooks.stop_all_sounds = [] { Audio_StopAll(true); };
    Audio_InstallDataServices();
}

void Audio_Start()
{
    SoundHardware_Start();
    Audio_Prepare();
}

void Audio_Reset()
{
    AudioState& state = Audio_State();
    OggAudio_Reset();
    // Loader threads use the asset table: they end before anything is freed.
    AudioGroup_FreeTable();
    AudioGroup_SetProgressObserver(nullptr);
    const bool mixer = alcGetCurrentContext() != nullptr;
    if (mixer) {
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
        if (recorder->device) alcCaptureCloseDevice(recorder->device);
        delete recorder;
    }
    delete state.listener;
    state = AudioState {};
    Audio_ResetServices();
}
