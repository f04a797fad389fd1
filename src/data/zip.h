// Zip archives unpacked into the save area (libzip). Entries are written
// only under the destination: absolute names and ".." segments are refused,
// and an entry may hold at most ZIP_MAX_ENTRY_BYTES. A whole archive is
// refused, before anything is written, when it has more than
// ZIP_MAX_ENTRIES entries, when its entries hold more than
// ZIP_MAX_TOTAL_BYTES in all, or when two entries share bytes of the
// archive (one stream unpacked many times), or when its entries' names
// make more than ZIP_MAX_DIRECTORIES folders; and before the library lists
// it, when a directory an end record names passes the bounds below (by its
// claimed count and size too, whether its bytes hold entries or not), when
// its end records name two directories, or name one twice, or make the
// library read more entries than ZIP_MAX_ENTRY_READS. Each entry is written to a temporary name beside
// its destination and renamed there once whole, so an entry that fails
// leaves nothing behind.
#pragma once

#include <cstdint>

constexpr int64_t ZIP_MAX_ENTRY_BYTES = int64_t(256) << 20;
constexpr int64_t ZIP_MAX_TOTAL_BYTES = int64_t(512) << 20;
constexpr int64_t ZIP_MAX_ENTRIES = 16384;
constexpr int64_t ZIP_MAX_DIRECTORIES = 16384;
// A central directory larger than this is not read (16384 entries with
// names of a few hundred bytes take a few megabytes).
constexpr int64_t ZIP_MAX_DIRECTORY_BYTES = int64_t(64) << 20;
// What the library's listing of a directory may cost: its bytes and a few
// hundred more an entry. Each field of an entry's extra block is a record of
// its own (four bytes of zeros list as 48), and a name is kept converted too.
constexpr int64_t ZIP_MAX_LISTING_BYTES = ZIP_MAX_DIRECTORY_BYTES + ZIP_MAX_ENTRIES * 1024;
// The library reads the directory of every end record it finds, from
// scratch: the entries it reads over all of them (each record counted at
// least one, and at its claimed count) are held to this, a directory at its
// bound read twice (a second record of the same directory is refused: each
// whole listing past the first is compared with every local header).
constexpr int64_t ZIP_MAX_ENTRY_READS = 2 * ZIP_MAX_ENTRIES;

// Unpacks the archive at archive_path into the folder; answers the number
// of entries in the archive, 0 when it cannot be opened or is refused. When
// slots are given, slot n (n below slot_count) receives "folder/name" of
// entry n, cut to slot_size - 1 characters.
int32_t Command_Unzip(const char* archive_path, const char* folder, int32_t slot_count = 0, int32_t slot_size = 0,
                      char** slots = nullptr);

// zip_unzip: the archive from the save area, else the bundle; the folder in
// the save area.
int32_t Zip_Unzip(const char* archive, const char* folder);

// True when an entry name stays below the destination folder.
bool Zip_EntryNameIsSafe(const char* name);
