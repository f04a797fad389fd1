// libzip, loaded by the first archive unpacked: a run that unpacks none maps
// neither it nor the crypto library it links. The entries are resolved once,
// together; a missing library or entry is reported by ZipLibrary_Load.
#pragma once

#include <zip.h>

#include <string>

struct ZipLibrary {
    zip_t* (*open)(const char* path, int flags, int* error);
    zip_int64_t (*get_num_entries)(zip_t* archive, zip_flags_t flags);
    const char* (*get_name)(zip_t* archive, zip_uint64_t index, zip_flags_t flags);
    void (*stat_init)(zip_stat_t* stat);
    int (*stat_index)(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat);
    zip_file_t* (*fopen_index)(zip_t* archive, zip_uint64_t index, zip_flags_t flags);
    zip_int64_t (*fread)(zip_file_t* file, void* buffer, zip_uint64_t bytes);
    int (*fclose)(zip_file_t* file);
    void (*discard)(zip_t* archive);
};

// The library, loaded on the first call; null when it cannot be, with the
// reason in *error when error is given.
const ZipLibrary* ZipLibrary_Load(std::string* error = nullptr);
// The file name ZipLibrary_Load opens; a test points it elsewhere before the first load.
void ZipLibrary_SetName(const char* name);  // [for tests]
