// The legacy back end: mixer start and stop, sample slots, fades and music
// over the command device.
#include "audio/mixer/sound_hardware.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/mixer/command_device.h"
#include "audio/mixer/media_device.h"
#include "audio/mixer/sound_image.h"
#include "core/system/console.h"

namespace {

// Plays sounds over OpenAL sources and music over text commands sent to the command device. The
// free functions hold the shared state: they check that the object exists, look a slot up in
// g_back and pass its sample to SoundHardware, which makes the OpenAL calls. Music takes its own
// path, from PlayMP3 through music_play to CommandDevice_Send, and is recognised later by the name
// it was started with. SetVolume only records a fade, and Tick carries it out. Sources and buffers
// belong to the context, so slots are freed before the mixer closes.
SoundHardware* g_hardware = nullptr;
// Set by Init even when no device opened, and by Attach; Quit does nothing without it.
bool g_initialised = false;
ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
void (*g_audio_init)() = nullptr;
void (*g_audio_quit)() = nullptr;
SoundHardwareHooks g_hooks;

struct BackEnd {
    std::vector<SoundHardwareSlot> slots;
    // The file handed to music_play, so for MIDI it is the name ending in mp3. Not empty means
    // PlayMP3 has an earlier piece to stop.
    std::string music_file;
    std::string music_name;  // the name PlaySound last got for a music file
    float music_volume = 1.0f;
    float music_fade_step = 0.0f;
    int32_t music_fade_steps = 0;
    std::string load_label;
    int32_t number = 0;  // of the music's alias, 0 when none
};
BackEnd g_back;

// Reading either error also clears it, so each one is logged once and does not show up again at a
// later call.
void report_errors()
{
    const ALenum al = alGetError();
    if (al != AL_NO_ERROR) ErrorConsole->Output("AL Error : %08x(%d)\n", al, al);
    const int layer = SoundImage_GetError();
    if (layer != SOUND_IMAGE_NO_ERROR) ErrorConsole->Output("ALUT Error : %s\n", SoundImage_ErrorText(layer));
}

// Null both for an index out of range and for a slot without a sample, so callers need a single
// test.
SoundHardwareSample* sample_of(int32_t slot)
{
    if (slot < 0 || size_t(slot) >= g_back.slots.size()) return nullptr;
    return g_back.slots[size_t(slot)].sample;
}

bool valid(int32_t slot) { return slot >= 0 && size_t(slot) < g_back.slots.size(); }

// Endings compare exactly: "THEME.MP3" is not music.
bool ends_with(const std::string& text, const char* ending)
{
    const size_t n = std::strlen(ending);
    return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

// Sends a music command; a refusal is logged with `message` (path first when given).
bool music_command(const std::string& command, const char* message, const std::string* path, std::string* reply)
{
    const int code = CommandDevice_Send(command, reply);
    if (code == 0) return true;
    std::string text = CommandDevice_Get().ErrorText(code);
    if (text.size() > 1023) text.resize(1023);
    if (path) ErrorConsole->Output(message, path->c_str(), text.c_str());
    else ErrorConsole->Output(message, text.c_str());
    return false;
}

// The name follows the current number, so the number must change before a new file is opened and
// may return to 0 only after the last command to the old one.
std::string alias() { return "MediaFile" + std::to_string(g_back.number); }

void music_set_volume(float volume)
{
    if (g_back.number == 0) return;
    // The device takes whole thousandths and the fraction is cut off: 0.25 becomes 250, and 0.0625
    // gives 62.5 and is sent as 62.
    const int value = int(std::trunc(volume * 1000.0f));
    const std::string command = "setaudio " + alias() + " volume to " + std::to_string(value);
    const int code = CommandDevice_Send(command, nullptr);
    if (code != 0)
        ErrorConsole->Output("error setting mp3 volume to %g(%d) - %s\n", double(volume), value,
                             CommandDevice_Get().ErrorText(code).c_str());
}

std::string music_status()
{
    std::string reply;
    // With no alias there is nothing to ask; the empty reply matches no mode, so callers read it
    // as not playing.
    if (g_back.number == 0) return reply;
    music_command("status " + alias() + " mode", "error getting mp3 status - %s\n", nullptr, &reply);
    if (reply.size() > 1024) reply.resize(1024);
    // Callers compare with lower-case words. The cast matters because tolower is undefined for
    // negative char values.
    for (char& c : reply) c = char(std::tolower(static_cast<unsigned char>(c)));
    return reply;
}

// A paused piece counts as active, so music_stop closes it too.
bool music_active()
{
    const std::string mode = music_status();
    return mode == "playing" || mode == "paused";
}

void music_stop()
{
    if (g_back.number == 0 || !music_active()) return;
    music_command("seek " + alias() + " to start", "error stopping mp3 file seeking - %s\n", nullptr, nullptr);
    music_command("stop " + alias(), "error stopping mp3 - %s\n", nullptr, nullptr);
    // Closing comes last because the earlier commands still address the file by this alias.
    music_command("close " + alias(), "error closing mp3 - %s\n", nullptr, nullptr);
    g_back.number = 0;
}

void music_play(const std::string& file, bool loop)
{
    // The path hook and the log see forward slashes only: "music\a.mp3" becomes "music/a.mp3".
    std::string name = file;
    for (char& c : name)
        if (c == '\\') c = '/';
    const std::string path = g_hooks.music_path ? g_hooks.music_path(name.c_str()) : name;
    if (path.empty()) {
        ErrorConsole->Output("error opening mp3 file %s - %s\n", name.c_str(),
                             "the file is neither in the save area nor in the game's folder");
        return;
    }
    // Must come before alias() is read, so that this file gets a name of its own.
    g_back.number += 1;
    const std::string a = alias();
    // Only a refused open ends the start; refusals of the commands below are logged and the
    // sequence goes on.
    if (!music_command("open \"" + path + "\" type mpegvideo alias " + a, "error opening mp3 file %s - %s\n", &path,
                       nullptr))
        return;
    music_command("set " + a + " time format milliseconds", "error opening set file time format for %s - %s\n",
                  &path, nullptr);
    music_command("set " + a + " seek exactly on", "error opening set file seek exactly for %s - %s\n", &path,
                  nullptr);
    music_command(loop ? "play " + a + " repeat" : "play " + a, "error playing file for %s - %s\n", &path, nullptr);
    // A new alias knows nothing of earlier volumes, so the current one is sent again, including
    // the point a running fade has reached.
    music_set_volume(g_back.music_volume);
}

ALint source_state(ALuint source)
{
    // Stays in place when the query fails, so an invalid source counts as not playing.
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

void free_sample(SoundHardwareSample* sample)
{
    if (!sample) return;
    // OpenAL names can be deleted only through a current context; without one just the record
    // itself is freed.
    if (alcGetCurrentContext() != nullptr) {
        for (ALuint source : sample->sources) {
            alSourceStop(source);
            // OpenAL refuses to delete a buffer that is still attached to a source, so each source
            // lets go of it first.
            alSourcei(source, AL_BUFFER, 0);
        }
        alDeleteSources(4, sample->sources);
        alDeleteBuffers(1, &sample->buffer);
    }
    delete sample;
}

// Emptying the table also ends every slot index handed out so far; numbering starts again at 0.
void free_slots()
{
    for (SoundHardwareSlot& slot : g_back.slots) free_sample(slot.sample);
    g_back.slots.clear();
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
        // Left set, the closed device would make the next call report the mixer as already open.
        g_device = nullptr;
        SoundImage_SetError(SOUND_IMAGE_CREATE_CONTEXT);
        return false;
    }
    alcMakeContextCurrent(g_context);
    return true;
}

// Takes down in reverse order of opening: the context is released, then destroyed, and the device
// closes last. The null check lets a second call pass without effect, as happens when Reset runs
// after Quit.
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
    g_back.music_file.clear();
    // The result is not used here: a failure leaves an error code behind, which report_errors logs
    // on the next line.
    SoundHardware_OpenMixer();
    report_errors();
}

void SoundHardware::Quit()
{
    if (!g_initialised) return;
    // Runs first, before the mixer is closed, so the engine can still reach its OpenAL objects.
    if (g_audio_quit) g_audio_quit();
    // The music and the slots hold sources of the context that closes next.
    StopMusic();
    MediaDevice_CloseAll();
    free_slots();
    SoundHardware_CloseMixer();
    g_initialised = false;
}

SoundHardwareSample* SoundHardware::Load(const void* image, size_t size)
{
    if (image == nullptr || size == 0) return nullptr;
    // Drops any older error, so that the check after the buffer is made sees only errors from
    // making it.
    alGetError();
    const ALuint buffer = SoundImage_CreateBuffer(image, size);
    if (buffer == 0) {
        const int code = SoundImage_GetError();
        ErrorConsole->Output("ALUT error on load %08x(%d) : %s\n", code, code, SoundImage_ErrorText(code));
        return nullptr;
    }
    if (const ALenum code = alGetError(); code != AL_NO_ERROR) {
        ErrorConsole->Output("AL error on load %08x(%d)\n", code, code);
        alDeleteBuffers(1, &buffer);
        return nullptr;
    }
    // The caller owns the record; the load functions put it in a slot, and free_slots deletes it.
    auto* sample = new SoundHardwareSample;
    sample->buffer = buffer;
    alGenSources(4, sample->sources);
    for (ALuint source : sample->sources) {
        alSourcei(source, AL_BUFFER, ALint(buffer));
        report_errors();
        alBufferSetName(buffer, g_back.load_label.c_str());
        report_errors();
    }
    return sample;
}

// The sample must not be null. The gain is worked out here from sample and master volume, so a
// source started earlier keeps its own until a fade step touches it.
void SoundHardware::Play(SoundHardwareSample* sample, bool loop)
{
    const ALuint source = sample->sources[sample->next_source];
    // The mask wraps the index after the fourth source: 3 + 1 = 4, and 4 & 3 = 0. It works only
    // because the number of sources is a power of two.
    sample->next_source = (sample->next_source + 1) & 3;
    alSourcef(source, AL_GAIN, sample->volume * master_volume);
    alSourcei(source, AL_LOOPING, loop ? 1 : 0);
    alSourcePlay(source);
}

void SoundHardware::Stop(SoundHardwareSample* sample)
{
    for (ALuint source : sample->sources) alSourceStop(source);
}

bool SoundHardware::Playing(SoundHardwareSample* sample)
{
    for (ALuint source : sample->sources)
        if (source_state(source) == AL_PLAYING) return true;
    return false;
}

void SoundHardware::SetMasterVolume(float volume) { master_volume = volume; }

// Records the fade without changing any volume; the first change comes with the next Tick. A new
// fade replaces a running one and starts from the volume reached so far.
void SoundHardware::SetVolume(SoundHardwareSample* sample, float volume, int32_t milliseconds)
{
    int32_t steps = 0;
    if (g_hooks.fade_steps) {
        steps = g_hooks.fade_steps(milliseconds);
    } else {
        // About 30 frames a second: 1000 ms gives 30 steps, and 20 ms gives 0, which is raised to
        // 1 below.
        steps = milliseconds / 33;
    }
    // Prevents a division by zero and makes a fade of no length complete in the next Tick.
    if (steps < 1) steps = 1;
    if (sample == nullptr) {
        g_back.music_fade_step = (volume - g_back.music_volume) / float(steps);
        g_back.music_fade_steps = steps;
    } else {
        // From 1.0 to 0.4 in 100 ms without a hook: 100 / 33 = 3 steps of -0.2 each.
        sample->fade_step = (volume - sample->volume) / float(steps);
        sample->fade_steps = steps;
    }
}

void SoundHardware::PlayMP3(const char* file, bool loop)
{
    if (!g_back.music_file.empty()) music_stop();
    g_back.music_file = file;
    music_play(file, loop);
}

void SoundHardware::PlayMIDI(const char* file, bool loop)
{
    std::string name = file;
    // "song.mid" becomes "song.mp3"; a name shorter than three characters is passed on unchanged.
    if (name.size() >= 3) name.replace(name.size() - 3, 3, "mp3");
    PlayMP3(name.c_str(), loop);
}

void SoundHardware::StopMusic()
{
    g_back.music_file.clear();
    music_stop();
}

// Unlike music_active, a paused piece does not count.
bool SoundHardware::PlayingMP3() { return music_status() == "playing"; }

void SoundHardware::Tick()
{
    for (SoundHardwareSlot& slot : g_back.slots) {
        SoundHardwareSample* sample = slot.sample;
        if (!slot.used || !sample || sample->fade_steps <= 0) continue;
        sample->volume += sample->fade_step;
        // Keeps the volume between 0 and 1 whatever target was asked for.
        if (sample->volume < 0.0f) sample->volume = 0.0f;
        if (sample->volume > 1.0f) sample->volume = 1.0f;
        sample->fade_steps -= 1;
        // Only sounding sources need the new gain; the idle ones take the sample's volume when
        // Play next starts them.
        for (ALuint source : sample->sources)
            if (source_state(source) == AL_PLAYING) alSourcef(source, AL_GAIN, sample->volume * master_volume);
    }
    if (g_back.music_fade_steps > 0) {
        g_back.music_fade_steps -= 1;
        g_back.music_volume += g_back.music_fade_step;
        // Sends one command per step. With no music open nothing is sent, but the stored volume
        // still moves and applies to the next piece.
        music_set_volume(g_back.music_volume);
    }
}

void SoundHardware_Start()
{
    if (!g_hardware) g_hardware = new SoundHardware;
    g_hardware->Init();
    free_slots();
    // Runs after the table has been emptied, so slots that the hook adds are kept, while those
    // added before the start are dropped.
    if (g_audio_init) g_audio_init();
}

void SoundHardware_Attach()
{
    if (!g_hardware) g_hardware = new SoundHardware;
    // Lets Quit do its work later. The borrowed context survives that, since g_device stays null
    // and SoundHardware_CloseMixer returns at once.
    g_initialised = true;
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

void SoundHardware_SetHooks(const SoundHardwareHooks& hooks) { g_hooks = hooks; }
const SoundHardwareHooks& SoundHardware_GetHooks() { return g_hooks; }

// The ending of the name decides before the slot does: a music name ignores the slot, and any
// other name plays the slot's sample.
void SoundHardware_PlaySound(const char* name, int32_t slot, bool loop)
{
    if (!g_hardware) return;
    const std::string text = name ? name : "";
    if (ends_with(text, ".mp3")) {
        g_back.music_name = text;
        g_hardware->PlayMP3(text.c_str(), loop);
    } else if (ends_with(text, ".mid") || ends_with(text, ".midi")) {
        // Keeps the name as the caller gave it, because PlayMIDI passes on a changed one and the
        // stop and query calls compare with the original.
        g_back.music_name = text;
        g_hardware->PlayMIDI(text.c_str(), loop);
    } else if (SoundHardwareSample* sample = sample_of(slot)) {
        g_hardware->Play(sample, loop);
    }
}

void SoundHardware_StopSound(const char* name, int32_t slot)
{
    if (!g_hardware) return;
    // Only the name of the latest music reaches the music; any other name falls through to the
    // slot.
    if (name && !g_back.music_name.empty() && g_back.music_name == name) {
        g_hardware->StopMusic();
        g_back.music_name.clear();
    } else if (SoundHardwareSample* sample = sample_of(slot)) {
        g_hardware->Stop(sample);
    }
}

bool SoundHardware_IsPlaying(const char* name, int32_t slot)
{
    if (!g_hardware) return false;
    if (name && !g_back.music_name.empty() && g_back.music_name == name) return g_hardware->PlayingMP3();
    if (SoundHardwareSample* sample = sample_of(slot)) return g_hardware->Playing(sample);
    return false;
}

void SoundHardware_StopAll()
{
    if (!g_hardware) return;
    for (SoundHardwareSlot& slot : g_back.slots)
        if (slot.sample) g_hardware->Stop(slot.sample);
    g_hardware->StopMusic();
}

void SoundHardware_SetVolume(int32_t slot, float volume, int32_t milliseconds)
{
    if (!g_hardware || !valid(slot)) return;
    const SoundHardwareSlot& s = g_back.slots[size_t(slot)];
    // Slots of background music have no volume of their own: they all fade the one music volume,
    // which a null sample stands for.
    if (s.kind == 1) g_hardware->SetVolume(nullptr, volume, milliseconds);
    else if (s.sample) g_hardware->SetVolume(s.sample, volume, milliseconds);
}

void SoundHardware_SetGlobalVolume(float volume)
{
    if (g_hardware) g_hardware->SetMasterVolume(volume);
}

// Takes the first slot not in use and grows the table only when there is none, so indices stay
// small and existing ones do not move.
int32_t SoundHardware_AddSlot(uint32_t kind)
{
    size_t index = 0;
    while (index < g_back.slots.size() && g_back.slots[index].used) ++index;
    if (index == g_back.slots.size()) g_back.slots.emplace_back();
    SoundHardwareSlot& slot = g_back.slots[index];
    slot = SoundHardwareSlot {};
    slot.used = 1;
    slot.kind = kind == 3 ? 1 : kind;
    return int32_t(index);
}

int32_t SoundHardware_LoadFromMemory(const uint8_t* image, size_t size, uint32_t kind)
{
    const int32_t slot = SoundHardware_AddSlot(kind);
    // The slot is handed out even when nothing was loaded; its sample is then null and playing it
    // does nothing.
    if (g_back.slots[size_t(slot)].kind != 1 && g_hardware)
        g_back.slots[size_t(slot)].sample = g_hardware->Load(image, size);
    return slot;
}

int32_t SoundHardware_LoadFromStream(const uint8_t* bytes, size_t size, uint32_t kind)
{
    const int32_t slot = SoundHardware_AddSlot(kind);
    if (g_hardware) g_back.slots[size_t(slot)].sample = g_hardware->Load(bytes, size);
    return slot;
}

void SoundHardware_SetLoadLabel(const char* label) { g_back.load_label = label ? label : ""; }

// The pointer leads into the table, so adding a slot or freeing them all can make it invalid.
const SoundHardwareSlot* SoundHardware_Slot(int32_t slot) { return valid(slot) ? &g_back.slots[size_t(slot)] : nullptr; }
int32_t SoundHardware_SlotCount() { return int32_t(g_back.slots.size()); }
float SoundHardware_MusicVolume() { return g_back.music_volume; }
int32_t SoundHardware_MusicNumber() { return g_back.number; }

void SoundHardware_Reset()
{
    // Quit returns early when the back end was not initialised, so the steps below repeat its
    // teardown for that case.
    if (g_hardware) g_hardware->Quit();
    MediaDevice_CloseAll();
    free_slots();
    SoundHardware_CloseMixer();
    delete g_hardware;
    g_hardware = nullptr;
    g_initialised = false;
    g_audio_init = nullptr;
    g_audio_quit = nullptr;
    g_hooks = SoundHardwareHooks {};
    // Must follow free_slots: the slots hold plain pointers, and overwriting them would not free
    // the samples.
    g_back = BackEnd {};
    CommandDevice_Set(nullptr);
}
