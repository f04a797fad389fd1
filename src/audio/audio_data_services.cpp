// Bridges the engine's service table to the data subsystem.
#include "audio/audio_data_services.h"

#include "audio/audio_services.h"
#include "data/buffer_table.h"
#include "data/ds/ds_engine.h"
#include "data/save_area.h"

#include <vector>

void Audio_InstallDataServices()
{
    AudioServices& s = Audio_Services();
    s.read_bundle_file = [](const char* name, size_t* size) { return LoadSave_ReadBundleFile(name, size); };
    s.bundle_file_exists = LoadSave_BundleFileExists;
    s.resolve_bundle_path = LoadSave_ResolveBundlePath;
    s.save_file_exists = LoadSave_SaveFileExists;
    s.resolve_save_path = LoadSave_ResolveSavePath;
    s.buffer_data = [](int handle, uint8_t** data, int32_t* used, bool* lent) {
        Buffer_Base* buffer = Buffer_Get(handle);
        if (!buffer) return false;
        *data = buffer->data;
        *used = buffer->used_size;
        *lent = !buffer->owns_data;
        return true;
    };
    s.buffer_hold = [](int handle) -> uint64_t {
        Buffer_Base* buffer = Buffer_Get(handle);
        if (!buffer) return 0;
        buffer->lock_count += 1;
        return buffer->serial;
    };
    // A slot freed and filled again holds another buffer: its count is not ours.
    s.buffer_release = [](int handle, uint64_t token) {
        Buffer_Base* buffer = Buffer_Get(handle);
        if (buffer && buffer->serial == token && buffer->lock_count > 0) buffer->lock_count -= 1;
    };
    s.create_buffer = [](int32_t size, uint8_t** data) {
        const int handle = Buffer_Create(size, BUFFER_FAST, 0);
        Buffer_Base* buffer = Buffer_Get(handle);
        if (!buffer) return -1;
        *data = buffer->data;
        return handle;
    };
    s.set_buffer_used = [](int handle, int32_t used) {
        Buffer_Base* buffer = Buffer_Get(handle);
        if (buffer) buffer->used_size = used < buffer->size ? used : buffer->size;
    };
    s.create_map = [](const AudioMapField* fields, int count) {
        std::vector<DsMapPair> pairs;
        pairs.reserve(size_t(count));
        for (int i = 0; i < count; ++i) pairs.push_back({fields[i].key, fields[i].number, fields[i].text});
        return int(DS_Map_CreateFromPairs(count, pairs.data()));
    };
}
