// Start and stop of the mixer, and the error report after each step.
#include "audio/mixer/sound_hardware.h"

#include <string>

#include "audio/mixer/al.h"
#include "audio/mixer/sound_image.h"
#include "core/console.h"

namespace {

SoundHardware* g_hardware = nullptr;
bool g_initialised = false;
std::string g_music_file;
ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
void (*g_audio_init)() = nullptr;
void (*g_audio_quit)() = nullptr;

void report_errors()
{
    const ALenum al = alGetError();
    if (al != AL_NO_ERROR) ErrorConsole->Output("AL Error : %08x(%d)\n", al, al);
    const int layer = SoundImage_GetError();
    if (layer != SOUND_IMAGE_NO_ERROR) ErrorConsole->Output("ALUT Error : %s\n", SoundImage_ErrorText(layer));
}

}  // namespace

bool SoundHardware_OpenMixer()
{
    if (g_device) {
        SoundImage_SetError(SOUND_IMAGE_INVALID_OPERATION);
        return false;
    }
    g_device = alcOpenDevice(nullptr);
    if (!g_device) {
        SoundImage_SetError(SOUND_IMAGE_OPEN_DEVICE);
        return false;
    }
    g_context = alcCreateContext(g_device, nullptr);
    if (!g_context) {
        alcCloseDevice(g_device);
        g_device = nullptr;
        SoundImage_SetError(SOUND_IMAGE_CREATE_CONTEXT);
        return false;
    }
    alcMakeContextCurrent(g_context);
    return true;
}

void SoundHardware_CloseMixer()
{
    if (!g_device) return;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
}

void SoundHardware::Init()
{
    g_initialised = true;
    g_music_file.clear();
    SoundHardware_OpenMixer();
    report_errors();
}

void SoundHardware::Quit()
{
    if (!g_initialised) return;
    if (g_audio_quit) g_audio_quit();
    SoundHardware_CloseMixer();
    g_music_file.clear();
    g_initialised = false;
}

void SoundHardware_Start()
{
    if (!g_hardware) g_hardware = new SoundHardware;
    g_hardware->Init();
    if (g_audio_init) g_audio_init();
}

SoundHardware* SoundHardware_Get() { return g_hardware; }

void SoundHardware_SetEngineHooks(void (*audio_init)(), void (*audio_quit)())
{
    g_audio_init = audio_init;
    g_audio_quit = audio_quit;
}

void SoundHardware_EngineHooksSet(bool* audio_init, bool* audio_quit)
{
    *audio_init = g_audio_init != nullptr;
    *audio_quit = g_audio_quit != nullptr;
}

void SoundHardware_Reset()
{
    if (g_hardware) g_hardware->Quit();
    SoundHardware_CloseMixer();
    delete g_hardware;
    g_hardware = nullptr;
    g_initialised = false;
    g_audio_init = nullptr;
    g_audio_quit = nullptr;
}
