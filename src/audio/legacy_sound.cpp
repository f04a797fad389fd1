// The legacy sound table, its chunk readers and the records' registration
// with the back end.
#include "audio/legacy_sound.h"

#include <cstring>

#include "audio/audio_services.h"
#include "audio/audio_tick.h"
#include "audio/mixer/sound_hardware.h"
#include "audio/sound.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "data/save_area.h"
#include "runner/datafile/data_reader.h"

namespace {

// The last field read is the 4-byte one at offset 32, so a record needs 36 bytes from its start to
// the end of the file.
constexpr uint64_t kRecordSize = 36;

// Three parallel arrays indexed by sound number, which resize_tables keeps at equal length. A null
// in g_sounds marks an unused number. The table owns the records.
std::vector<CSoundLegacy*> g_sounds;
std::vector<std::string> g_names;
std::vector<bool> g_named;

void resize_tables(size_t count)
{
    // Records beyond the new count are freed first, because shrinking a vector of raw pointers
    // would only drop them.
    for (size_t i = count; i < g_sounds.size(); ++i) delete g_sounds[i];
    g_sounds.resize(count, nullptr);
    g_names.resize(count);
    g_named.resize(count, false);
}

// The file's block from the save area, else the bundle, kept as it was
// read; false when neither has it.
bool read_sound_file(const std::string& name, CSoundLegacy* sound)
{
    const AudioServices& s = Audio_Services();
    size_t size = 0;
    uint8_t* data = nullptr;
    // A service that is not installed counts as the file being absent. If the save area lists the
    // file but the read yields nothing, data stays null and the bundle is tried next.
    if (s.save_file_exists && s.save_file_exists(name.c_str()) && s.resolve_save_path) {
        const std::string path = s.resolve_save_path(name.c_str());
        if (!path.empty()) data = LoadSave_ReadWholeFile(path.c_str(), &size);
    }
    if (data == nullptr && s.bundle_file_exists && s.bundle_file_exists(name.c_str()) && s.read_bundle_file)
        data = s.read_bundle_file(name.c_str(), &size);
    if (data == nullptr) {
        ErrorConsole->Output("sound file %s is neither in the save area nor in the game's folder\n", name.c_str());
        return false;
    }
    // Ownership of the block passes to the record here, and its unique_ptr frees it with
    // MemoryManager_Free.
    sound->stream.reset(data);
    sound->stream_size = size;
    return true;
}

}  // namespace

void CSoundLegacy::Clear()
{
    kind = -1;
    extension.clear();
    file_name.clear();
    volume = 1.0;
    effects = 0;
    pan = 0.0;
    preload = true;
    stream.reset();
    stream_size = 0;
    has_stream = false;
    slot = -1;
}

// Picks the data source from kind and extension, stores the back end's answer in slot and applies
// the volume to a valid slot. With audio off it returns before touching slot, so a later call can
// still register the sound.
int32_t CSoundLegacy::Prepare()
{
    if (Audio_IsOff()) return -1;
    SoundHardware_SetLoadLabel(file_name.c_str());
    // Searching backwards from position 0 can only match at the start, so this is a case-sensitive
    // "begins with .mp3" test.
    const bool mp3 = extension.rfind(".mp3", 0) == 0;
    if (kind != 0 && mp3) {
        slot = SoundHardware_LoadFromMemory(nullptr, 0, uint32_t(kind));
    } else if (kind >= 0 && kind != 3) {
        // Nothing to play: no slot (the slot index must not take the kind's value).
        if (!has_stream && audio_entry == nullptr) return -1;
        // A built-in AUDO image takes precedence over a stream loaded at run time.
        slot = audio_entry != nullptr ? SoundHardware_LoadFromMemory(audio_entry, audio_length, uint32_t(kind))
                                      : SoundHardware_LoadFromStream(stream.get(), stream_size, uint32_t(kind));
    } else if (kind == 3) {
        slot = SoundHardware_LoadFromMemory(nullptr, 0, uint32_t(kind));
    }
    if (slot >= 0) SoundHardware_SetVolume(slot, float(volume), 0);
    return slot;
}

// Registers lazily. A failed registration leaves slot negative, so the next call tries again.
int32_t CSoundLegacy::GetSoundId()
{
    if (slot < 0) Prepare();
    return slot;
}

void CSoundLegacy::PrepareIfPreload()
{
    if (preload) Prepare();
}

bool CSoundLegacy::Replace(const char* file, int32_t new_kind, bool new_preload)
{
    // Dropping the old stream and slot first means a failed load leaves an empty record with kind
    // -1 instead of the previous sound.
    Clear();
    std::string name = file ? file : "";
    // Separators are unified so that the search for the last '/' below also works on paths written
    // with backslashes.
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty() || !read_sound_file(name, this)) return false;
    has_stream = true;
    const size_t slash = name.rfind('/');
    file_name = slash == std::string::npos ? name : name.substr(slash + 1);
    // The extension is looked for only after the folders are cut off, so a dot in a folder name is
    // not mistaken for one. For "music/v1.2/theme.ogg" file_name is "theme.ogg" and extension is
    // ".ogg"; a name without a dot gets an empty extension.
    const size_t dot = file_name.rfind('.');
    extension = dot == std::string::npos ? std::string() : file_name.substr(dot);
    kind = new_kind;
    preload = new_preload;
    if (preload) Prepare();
    return true;
}

bool Sound_Init(DataReader& chunk)
{
    LogConsole->Output("Sound_Init()\n");
    const RecordList list = chunk.List(chunk.begin());
    if (!chunk.ok()) return false;
    // The old table is dropped only once the new list has been read, so a bad list leaves it as it
    // was.
    Sound_Clear();
    resize_tables(list.count);
    const uint64_t file_size = chunk.file().size;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint64_t record = chunk.U32(list.entries + uint64_t(i) * 4);
        // A zero offset is a gap. Its table entry stays null, which keeps later sounds at their
        // own list positions.
        if (record == 0) continue;
        // The first test keeps the unsigned subtraction from wrapping. In a file of 1000 bytes, a
        // record at 980 leaves 20 bytes, fewer than 36, and is skipped.
        if (record > file_size || file_size - record < kRecordSize) {
            ErrorConsole->Output("Sound_Init: sound %u: record at %llu lies outside the file\n", i,
                                 (unsigned long long)record);
            continue;
        }
        const char* name = chunk.StringAt(record);
        const char* extension = chunk.StringAt(record + 8);
        const char* file_name = chunk.StringAt(record + 12);
        if (!chunk.ok()) return false;
        auto* sound = new CSoundLegacy;
        sound->kind = chunk.I32(record + 4);
        // A std::string must not be assigned a null pointer, so a missing string becomes an empty
        // one.
        sound->extension = extension ? extension : "";
        sound->file_name = file_name ? file_name : "";
        sound->effects = chunk.I32(record + 16);
        sound->volume = chunk.F32(record + 20);
        sound->pan = chunk.F32(record + 24);
        sound->preload = chunk.U32(record + 28) != 0;
        // Wave_Init uses this index to find the sample data.
        sound->audo_index = chunk.I32(record + 32);
        g_sounds[i] = sound;
        g_names[i] = name ? name : "";
        g_named[i] = true;
    }
    return chunk.ok();
}

// Attaches sample data to the records that Sound_Init made, so it has to run after it. A bad entry
// leaves its sound without data and the loop goes on.
bool Wave_Init(DataReader& chunk)
{
    LogConsole->Output("Wave_Init()\n");
    const RecordList list = chunk.List(chunk.begin());
    if (!chunk.ok()) return false;
    const uint8_t* file = chunk.file().bytes;
    const uint64_t file_size = chunk.file().size;
    for (size_t i = 0; i < g_sounds.size(); ++i) {
        CSoundLegacy* sound = g_sounds[i];
        if (!sound) continue;
        sound->audio_entry = nullptr;
        sound->audio_length = 0;
        if (sound->audo_index < 0 || uint32_t(sound->audo_index) >= list.count) {
            ErrorConsole->Output("Wave_Init: sound %s: AUDO index %d is not below the entry count %u\n",
                                 g_names[i].c_str(), sound->audo_index, list.count);
            continue;
        }
        const uint32_t offset = chunk.U32(list.entries + uint64_t(sound->audo_index) * 4);
        if (offset == 0) continue;
        // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap round and
        // pass.
        if (uint64_t(offset) + 4 > file_size) {
            ErrorConsole->Output("Wave_Init: sound %s: AUDO entry at %u lies outside the file\n", g_names[i].c_str(),
                                 offset);
            continue;
        }
        uint32_t length = 0;
        // The length is copied out bytewise because the offset need not be aligned for a 32-bit
        // read.
        std::memcpy(&length, file + offset, 4);
        // The check above guarantees that this subtraction does not go below zero. With a file of
        // 1000 bytes and an entry at 900, the length may be at most 96.
        if (uint64_t(length) > file_size - offset - 4) {
            ErrorConsole->Output("Wave_Init: sound %s: AUDO entry at %u (%u bytes) runs past the file\n",
                                 g_names[i].c_str(), offset, length);
            continue;
        }
        // The record borrows this pointer into the file's bytes and never frees it, so the file
        // must stay loaded while the record can still register.
        sound->audio_entry = file + offset + 4;
        sound->audio_length = length;
    }
    return chunk.ok();
}

void Sound_Clear()
{
    for (CSoundLegacy* sound : g_sounds) delete sound;
    g_sounds.clear();
    g_names.clear();
    g_named.clear();
}

bool Sound_Prepare()
{
    for (CSoundLegacy* sound : g_sounds)
        if (sound) sound->PrepareIfPreload();
    return true;
}

int32_t Sound_Count() { return int32_t(g_sounds.size()); }

bool Sound_Exists(int32_t index) { return Sound_Get(index) != nullptr; }

// The table keeps ownership. The pointer dangles once the entry is replaced or deleted, or the
// table is cleared.
CSoundLegacy* Sound_Get(int32_t index)
{
    if (index < 0 || size_t(index) >= g_sounds.size()) return nullptr;
    return g_sounds[size_t(index)];
}

const char* Sound_GetName(int32_t index)
{
    if (!Sound_Exists(index) || !g_named[size_t(index)]) return "<undefined>";
    return g_names[size_t(index)].c_str();
}

int32_t Sound_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_sounds.size(); ++i)
        if (g_sounds[i] && g_named[i] && g_names[i] == name) return int32_t(i);
    return -1;
}

// Appends even when earlier entries are empty, so a deleted index is not reused. The path as
// passed in becomes the sound's name.
int32_t Sound_Add(const char* file, int32_t kind, bool preload)
{
    const size_t index = g_sounds.size();
    resize_tables(index + 1);
    g_names[index] = file ? file : "";
    g_named[index] = true;
    g_sounds[index] = new CSoundLegacy;
    return g_sounds[index]->Replace(file, kind, preload) ? int32_t(index) : -1;
}

bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload)
{
    if (index < 0 || size_t(index) >= g_sounds.size()) return false;
    delete g_sounds[size_t(index)];
    // A fresh record also drops the AUDO pointer, which Clear leaves alone and which Prepare would
    // prefer to the new file.
    g_sounds[size_t(index)] = new CSoundLegacy;
    return g_sounds[size_t(index)]->Replace(file, kind, preload);
}

bool Sound_Delete(int32_t index)
{
    if (!Sound_Exists(index)) return false;
    delete g_sounds[size_t(index)];
    // The entry is emptied, not erased, so the other sounds keep their indexes and Sound_Count
    // stays the same.
    g_sounds[size_t(index)] = nullptr;
    g_names[size_t(index)].clear();
    g_named[size_t(index)] = false;
    return true;
}

bool Sound_Play(int32_t index, bool loop)
{
    CSoundLegacy* sound = Sound_Get(index);
    if (!sound) return false;
    // False is reserved for a sound that does not exist, so with audio off the call still reports
    // success.
    if (Audio_IsOff()) return true;
    const int32_t slot = sound->GetSoundId();
    SoundHardware_PlaySound(sound->file_name.c_str(), slot, loop);
    SoundHardware_SetVolume(slot, float(sound->volume), 1);
    return true;
}

bool Sound_Stop(int32_t index)
{
    CSoundLegacy* sound = Sound_Get(index);
    if (!sound) return false;
    if (!Audio_IsOff()) SoundHardware_StopSound(sound->file_name.c_str(), sound->GetSoundId());
    return true;
}

bool Sound_IsPlaying(int32_t index)
{
    CSoundLegacy* sound = Sound_Get(index);
    if (!sound || Audio_IsOff()) return false;
    // The query goes through GetSoundId, so asking about an unregistered sound registers it.
    return SoundHardware_IsPlaying(sound->file_name.c_str(), sound->GetSoundId());
}

void SoundTick()
{
    if (!Audio_IsOff() && SoundHardware_Get()) {
        Audio_CheckError("SoundHardware::Tick");
        SoundHardware_Get()->Tick();
    }
    // Runs even when audio is off or there is no back end.
    Audio_Tick();
}
