// File-system services of the data layer: the current directory, the user's data and temporary folders, lexical full paths,
// symbolic-link resolution, file attributes, folders, folder listings with
// wildcard masks and the tree delete. Paths are UTF-8 with '/' separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Longest path the system takes, terminator included.
constexpr size_t OS_PATH_MAX = 4096;

// The process's current directory; "" when it cannot be read.
std::string OS_GetCurrentDirectory();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; ""
// when neither is known. No trailing separator.
std::string OS_UserDataFolder();
// $TMPDIR when set, else "/tmp"; no trailing separator.
std::string OS_TempFolder();

// The absolute form of name, taken against base when relative: "." and ".."
// folded and repeated separators merged, without consulting the disk (".."
// never climbs above the root). No trailing separator except for the root.
// "" for an empty name, a relative name without an absolute base, or a result
// of OS_PATH_MAX bytes or more.
std::string OS_FullPathFrom(const char* name, const std::string& base);
// The same against the current directory.
std::string OS_FullPath(const char* name);
// An absolute path with every symbolic link of its existing part resolved;
// the part that does not exist yet is appended as written.
std::string OS_ResolveLinks(const std::string& path);

// Attribute bits as the file built-ins report them.
constexpr uint32_t OS_ATTR_READONLY = 1;
constexpr uint32_t OS_ATTR_HIDDEN = 2;  // a name starting with '.'
constexpr uint32_t OS_ATTR_SYSTEM = 4;
constexpr uint32_t OS_ATTR_DIRECTORY = 16;
constexpr uint32_t OS_ATTR_ARCHIVE = 32;
constexpr uint32_t OS_ATTR_DEVICE = 64;  // anything neither a file nor a folder

// Attributes of what the path names (links followed); false when nothing.
bool OS_GetAttributes(const char* path, uint32_t* attributes);
bool OS_IsDirectory(const char* path);
// An existing regular file (not a folder or device).
bool OS_IsRegularFile(const char* path);

// True when both paths lead to the same file or folder (links followed).
bool OS_SameFile(const char* a, const char* b);

bool OS_CreateDirectory(const char* path);
bool OS_DeleteFile(const char* path);
// Fails when the destination exists.
bool OS_RenameNoReplace(const char* from, const char* to);

// Replaces the file at path with data whole: a temporary file in the same
// folder is written, flushed to the disk, renamed over the target and the
// folder flushed, so a crash or a kill at any moment leaves the old file or
// the new one, never a mix. On failure the temporary file is removed, the old
// file stays and *reason (when given) says why. A target that exists and is
// not a regular file is refused. A symbolic link is replaced through: the
// file it leads to gets the new bytes. The new file keeps the old one's
// permissions (a new one gets 0666 less the umask); one this process may not
// write is refused, as writing it in place would be.
bool OS_ReplaceFile(const char* path, const void* data, size_t size, std::string* reason);
// Whether a replace goes through a symbolic link at the path (the save area's
// way) or refuses it (a tool's output, where a link is more likely a mistake
// than a wish to write elsewhere).
enum class OS_Links { kFollow, kRefuse };
// The same with the bytes written by fill into the temporary file's
// descriptor: false from it (with *why) leaves the old file as it was.
bool OS_ReplaceFileWith(const char* path, const std::function<bool(int fd, std::string* why)>& fill, std::string* reason,
                        OS_Links links = OS_Links::kFollow);
// write(2) until every byte is written; false with errno set.
bool OS_WriteAll(int fd, const void* data, size_t size);
// The same with the signal of a file size limit (ulimit -f) held back: a
// write past the limit fails with EFBIG instead of ending the process.
bool OS_WriteAllHeld(int fd, const void* data, size_t size);
// Opens a regular file without blocking on a FIFO or a device: open with
// O_NONBLOCK, check with fstat, then drop O_NONBLOCK. flags as for open(2).
// -1 with errno set (ENXIO-like faults read as EINVAL for "not a regular
// file") when it cannot be opened or is not a regular file.
int OS_OpenRegular(const char* path, int flags, int mode = 0666);
// The same as a stdio stream with an fopen mode ("rb", "wb", "ab", "w+b"...).
FILE* OS_FOpenRegular(const char* path, const char* mode);

struct OS_DirEntry {
    std::string name;
    uint32_t attributes;
};
// Entries of a folder whose names match a mask of '*' and '?' ("*.*" matches
// every name), "." and ".." left out, sorted by name. False when the folder
// cannot be read.
bool OS_FindFiles(const char* folder, const char* mask, std::vector<OS_DirEntry>* out);

// Deletes a folder and everything under it. Symbolic links are removed, never
// followed, so nothing outside the folder is touched; a folder or file without
// write permission gets it back first. The first failure ends the walk.
bool OS_DeleteTree(const char* folder);
