// Where files go. Every name that a script, a built-in or the game hands over
// is resolved here into a real path. Writes land in the save area, a folder
// named after the game in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share); reads look there first and then in the bundle, the game's
// own folder. Names elsewhere are refused unless the user picked them in a
// file dialog or another subsystem registered their folder (the whitelists).
// Also the whole-file operations and the folder-chain creation that writing
// needs. Names are UTF-8.
#pragma once

#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "os/files/input_file.h"

// The game the folders are made from. Until this is called they come from the
// loaded game: the data file's path and the header's game name. Forgets the
// folders computed so far.
void LoadSave_SetGame(const char* game_file, const char* game_name);  // [for tests]
// The game-data loader's platform step: nothing to do on this platform.
void LoadSave_PlatformHook();
// The save area used as given (a folder with or without its trailing '/'),
// whatever the game's name: a launched game's own save folder. Kept until
// LoadSave_Reset.
void LoadSave_SetSaveArea(const char* folder);
// Forgets the folders, the game override and both whitelists.
void LoadSave_Reset();

// The save area with a trailing '/'; "" when the game has no usable name or
// no data folder is known (every save is then refused).
const std::string& LoadSave_GetSaveArea();
// The folder of the game data file with a trailing '/'; "" when unknown.
const std::string& LoadSave_GetGameDirectory();
// What `working_directory` reads: the data file's folder with its separator.
const std::string& LoadSave_GetWorkingDirectory();

// A name as a path in the save area; "" when refused (reported on the error
// console, except for an empty name).
std::string LoadSave_ResolveSavePath(const char* name);
// A name as a path in the bundle; "" when unreadable (silently).
std::string LoadSave_ResolveBundlePath(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// The same question asked quietly: a name no save may use is no file of the
// save area, and no refused save is reported for it.
bool LoadSave_SaveAreaHolds(const char* name);
// True when the file that opening `path` reaches (relative to the current
// directory, every link and ".." taken on the disk) lies in the save area,
// whatever the path's spelling.
bool LoadSave_LeadsIntoSaveArea(const std::string& path);
bool LoadSave_BundleFileExists(const char* name);
// True when the path names a file that opens for reading (folders never do).
bool LoadSave_CanOpen(const char* path);

// The whole file in a new block of the memory manager (at least one byte,
// zero-filled past the data; the caller frees it) and its size; null when the
// file cannot be read, is not a regular file, or holds more than `limit`
// bytes (said on the error console).
constexpr size_t LOADSAVE_NO_LIMIT = size_t(INT32_MAX) - 1;  // buffers and handles count in 32 bits
uint8_t* LoadSave_ReadWholeFile(const char* path, size_t* size, size_t limit = LOADSAVE_NO_LIMIT);
// The file opened to be read a piece at a time, held to the same bound with
// the same notices; false when the whole-file read would answer null.
bool LoadSave_OpenRead(const char* path, OS_InputFile* file, size_t limit = LOADSAVE_NO_LIMIT);
// The same for the file a name reads from: the save area's, else the game
// folder's; false when neither holds it.
bool LoadSave_OpenNamed(const char* name, OS_InputFile* file, size_t limit = LOADSAVE_NO_LIMIT);
uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* size, size_t limit = LOADSAVE_NO_LIMIT);
uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* size, size_t limit = LOADSAVE_NO_LIMIT);
// Resolves into the save area, makes the folders, writes the whole file.
// The file is replaced whole (OS_ReplaceFile): a failure or a kill leaves the
// old one. A failed write is reported once on the debug console with the
// file's name and the reason.
bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size);
// The same for a path already resolved.
bool LoadSave_ReplaceFile(const char* path, const void* data, size_t size);
// The same with the bytes written by fill into the new file's descriptor
// (false from it, with *why, leaves the old file).
bool LoadSave_ReplaceFileWith(const char* path, const std::function<bool(int fd, std::string* why)>& fill);
bool LoadSave_DeleteSaveFile(const char* name);

// fopen for regular files only: a FIFO, device or socket is refused, without
// blocking, with a notice on the error console.
FILE* File_OpenUTF8(const char* path, const char* mode);
// Makes the folders above the last separator of path.
void File_CreateDirectoriesFor(const char* path);
// Makes a folder and every missing folder above it.
bool File_CreateDirectoryChain(const char* folder);
bool File_DirectoryExists(const char* path);

// Paths outside the save area and the bundle that may be read or written.
// Entries are pushed at the head and never removed during a run.
struct WhitelistEntry {
    WhitelistEntry* next;
    char* path;      // owned
    uint8_t prefix;  // 1: the path and everything below it
};
struct Whitelist {
    WhitelistEntry* head = nullptr;
};
extern Whitelist ReadWhitelist;
extern Whitelist WriteWhitelist;

// An exact entry matches its path ignoring letter case; a prefix entry matches
// its folder and what lies below it.
bool Whitelist_Matches(const Whitelist& list, const char* path);
bool Whitelist_HasPrefixEntry(const Whitelist& list, const char* path);
void Whitelist_AddPrefix(Whitelist& list, const char* path);
void Whitelist_AddExact(Whitelist& list, const char* path);
void Whitelist_Clear(Whitelist& list);
