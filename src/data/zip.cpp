#include "data/zip.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "data/save_area.h"

namespace {

constexpr size_t kMaxPath = 1023;

void CopyToSlot(char* slot, int32_t slot_size, const std::string& text)
{
    if (slot == nullptr || slot_size <= 0) return;
    const size_t n = std::min(text.size(), size_t(slot_size - 1));
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
}

// Reads the whole entry; answers the bytes read (never more than size).
int64_t ReadEntry(zip_file_t* file, uint8_t* data, int64_t size)
{
    int64_t done = 0;
    while (done < size) {
        const zip_int64_t got = zip_fread(file, data + done, zip_uint64_t(size - done));
        if (got <= 0) break;
        if (got < size - done) std::printf("read underflow detected\n");
        done += got;
    }
    return done;
}

}  // namespace

bool Zip_EntryNameIsSafe(const char* name)
{
    if (name == nullptr || name[0] == '\0') return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (std::strchr(name, ':') != nullptr) return false;  // drive letters and streams
    const char* segment = name;
    for (const char* c = name;; ++c) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (c - segment == 2 && segment[0] == '.' && segment[1] == '.') return false;
            if (*c == '\0') break;
            segment = c + 1;
        }
    }
    return true;
}

int32_t Command_Unzip(const char* archive_path, const char* folder, int32_t slot_count, int32_t slot_size, char** slots)
{
    int error = 0;
    zip_t* archive = zip_open(archive_path, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        ErrorConsole->Output("Unable to open %s for decompression\n", archive_path);
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* name = zip_get_name(archive, zip_uint64_t(index), 0);
        if (name == nullptr) continue;
        const std::string path = std::string(folder) + "/" + name;
        if (slots != nullptr && index < slot_count) CopyToSlot(slots[index], slot_size, path);
        if (!Zip_EntryNameIsSafe(name) || path.size() > kMaxPath) {
            ErrorConsole->Output("UNZIP: Refused entry %s\n", name);
            continue;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) continue;
        if (stat.size == 0) continue;  // folders and empty files
        if (stat.size > zip_uint64_t(ZIP_MAX_ENTRY_BYTES)) {
            ErrorConsole->Output("UNZIP: Refused entry %s: too large\n", name);
            continue;
        }
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
        if (file == nullptr) continue;
        const int64_t size = int64_t(stat.size);
        auto* data = static_cast<uint8_t*>(MM_ALLOC(size_t(size)));
        const int64_t read = ReadEntry(file, data, size);
        zip_fclose(file);
        if (!LoadSave_WriteSaveFile(path.c_str(), data, size_t(read)))
            ErrorConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
        MM_FREE(data);
    }
    zip_discard(archive);
    return int32_t(count);
}

int32_t Zip_Unzip(const char* archive, const char* folder)
{
    if (archive == nullptr) archive = "";
    std::string path;
    if (LoadSave_SaveFileExists(archive)) path = LoadSave_ResolveSavePath(archive);
    else if (LoadSave_BundleFileExists(archive)) path = LoadSave_ResolveBundlePath(archive);
    else path = LoadSave_ResolveSavePath(archive);
    // No folder: the save area itself.
    std::string destination;
    if (folder == nullptr || folder[0] == '\0') {
        destination = LoadSave_GetSaveArea();
        if (!destination.empty()) destination.pop_back();
    } else {
        destination = LoadSave_ResolveSavePath(folder);
    }
    if (destination.empty()) return 0;
    return Command_Unzip(path.c_str(), destination.c_str());
}
