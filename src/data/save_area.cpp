// Resolution order for saves: a path already in the save area stays as it is
// (so resolving twice never nests it); otherwise the part of the path below
// the current directory or the game's folder is placed in the save area. A
// relative name is taken from the current directory first and an absolute
// one from the game's folder first, so a bare name and a name built from
// working_directory each reach the same file from whatever folder the game
// was started. Reading from the bundle follows the same order. Every prefix
// test is on a folder boundary, and a result is refused when a symbolic link
// on its way leads out of the save area, whether the link's target exists or
// not: the links are followed one at a time from the save area itself, so a
// dangling link cannot make a write create its file elsewhere. The readers
// that look in the save area first resolve through the same routine.
#include "data/save_area.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/text/utf8.h"
#include "os/files/files.h"
#include "os/files/input_file.h"
#include "os/files/folder_walk.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"

Whitelist ReadWhitelist;
Whitelist WriteWhitelist;

namespace {


struct SaveAreaState {
    std::optional<std::string> game_file;  // overrides of the loaded game
    std::optional<std::string> game_name;
    std::string save_area;
    bool save_area_known = false;
    std::string game_directory;
    bool missing_said = false;  // why there is no save area, said once
};
SaveAreaState g_state;

const std::string& GameFile() { return g_state.game_file ? *g_state.game_file : GameData_State().path; }
const std::string& GameName() { return g_state.game_name ? *g_state.game_name : Header_Settings().game_name; }

// A name that stays one folder below the data folder.
bool UsableFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// True when path is the folder itself or lies below it; *rest is where the
// part below the folder starts. The folder may end in '/'.
bool InFolder(const std::string& path, const std::string& folder, size_t* rest)
{
    if (folder.empty() || path.empty()) return false;
    size_t n = folder.size();
    if (n > 1 && folder[n - 1] == '/') --n;
    if (n == 1 && folder[0] == '/') {
        if (path[0] != '/') return false;
        *rest = 1;
        return true;
    }
    if (path.compare(0, n, folder, 0, n) != 0) return false;
    if (path.size() == n) {
        *rest = n;
        return true;
    }
    if (path[n] != '/') return false;
    *rest = n + 1;
    return true;
}

std::string WithoutSlash(std::string folder)
{
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Why the save area is empty, for a game whose saves are all refused.
std::string MissingSaveAreaReason()
{
    const std::string& name = GameName();
    if (name.empty()) return "the game has no name";
    if (!UsableFolderName(name)) return "the game name '" + name + "' cannot name a folder";
    if (OS_UserDataFolder().empty()) return "neither XDG_DATA_HOME nor HOME is set to an absolute path";
    return "the folder's path would be too long";
}

void RefuseSave(const std::string& full)
{
    if (LoadSave_GetSaveArea().empty() && !g_state.missing_said) {
        g_state.missing_said = true;
        ErrorConsole->Output("No save area: %s, so every save is refused\n", MissingSaveAreaReason().c_str());
    }
    ErrorConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
}

WhitelistEntry* NewWhitelistEntry(const char* path, bool prefix)
{
    auto* e = static_cast<WhitelistEntry*>(MM_ALLOC_CLEAR(sizeof(WhitelistEntry)));
    const size_t n = std::strlen(path) + 1;
    e->path = static_cast<char*>(MM_ALLOC(n));
    std::memcpy(e->path, path, n);
    e->prefix = prefix ? 1 : 0;
    return e;
}

bool PrefixMatches(const char* entry, const char* path)
{
    const size_t n = std::strlen(entry);
    if (n == 0 || std::strncmp(entry, path, n) != 0) return false;
    return entry[n - 1] == '/' || path[n] == '\0' || path[n] == '/';
}

}  // namespace

void LoadSave_PlatformHook() {}

void LoadSave_SetGame(const char* game_file, const char* game_name)
{
    g_state.game_file = game_file != nullptr ? game_file : "";
    g_state.game_name = game_name != nullptr ? game_name : "";
    g_state.save_area.clear();
    g_state.save_area_known = false;
    g_state.game_directory.clear();
    g_state.missing_said = false;
}

void LoadSave_SetSaveArea(const char* folder)
{
    std::string area = folder != nullptr ? folder : "";
    if (!area.empty() && area.back() != '/') area += '/';
    g_state.save_area = area;
    g_state.save_area_known = true;
    LogConsole->Output("SavePrePend = %s\n", area.c_str());
}

void LoadSave_Reset()
{
    g_state = SaveAreaState();
    Whitelist_Clear(ReadWhitelist);
    Whitelist_Clear(WriteWhitelist);
}

const std::string& LoadSave_GetSaveArea()
{
    // Kept once the game's name is known; asked again until then, since the
    // options file is read before the header.
    if (g_state.save_area_known) return g_state.save_area;
    const std::string& name = GameName();
    if (name.empty()) return g_state.save_area;
    g_state.save_area_known = true;
    const std::string base = OS_UserDataFolder();
    if (!UsableFolderName(name) || base.empty()) return g_state.save_area;
    std::string folder = OS_FullPathFrom(name.c_str(), base);
    if (folder.empty()) return g_state.save_area;
    g_state.save_area = folder + "/";
    LogConsole->Output("SavePrePend = %s\n", g_state.save_area.c_str());
    return g_state.save_area;
}

const std::string& LoadSave_GetGameDirectory()
{
    if (!g_state.game_directory.empty()) return g_state.game_directory;
    const std::string& file = GameFile();
    if (file.empty()) return g_state.game_directory;
    std::string full = OS_FullPath(file.c_str());
    const size_t slash = full.find_last_of('/');
    if (slash == std::string::npos) return g_state.game_directory;
    g_state.game_directory = full.substr(0, slash + 1);
    return g_state.game_directory;
}

const std::string& LoadSave_GetWorkingDirectory() { return LoadSave_GetGameDirectory(); }

namespace {

// A refusal is reported only when `report`: an existence test that is no
// save says nothing of saves.
std::string ResolveSavePath(const char* name, bool report)
{
    if (name == nullptr || name[0] == '\0') return std::string();
    const std::string full = OS_FullPath(name);
    if (full.empty()) {
        if (report) RefuseSave(name);
        return std::string();
    }
    const bool picked = Whitelist_Matches(WriteWhitelist, full.c_str());
    const std::string& save = LoadSave_GetSaveArea();
    if (!save.empty()) {
        size_t rest = 0;
        const std::string cwd = OS_GetCurrentDirectory();
        const std::string& working = LoadSave_GetWorkingDirectory();
        const bool relative = name[0] != '/';
        const std::string& first = relative ? cwd : working;
        const std::string& second = relative ? working : cwd;
        if (InFolder(full, save, &rest) || InFolder(full, first, &rest) || InFolder(full, second, &rest)) {
            const std::string below = full.substr(rest);
            std::string result = save + below;
            if (result.size() < OS_PATH_MAX && OS_StaysInFolder(WithoutSlash(save), below)) {
                if (picked && report) ErrorConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
                return result;
            }
            if (!picked) {
                if (report) RefuseSave(full);
                return std::string();
            }
        }
    }
    // A file the user chose in a save dialog is written where the user chose.
    if (picked) return full;
    if (report) RefuseSave(full);
    return std::string();
}

}  // namespace

std::string LoadSave_ResolveSavePath(const char* name) { return ResolveSavePath(name, true); }

bool LoadSave_SaveAreaHolds(const char* name) { return LoadSave_CanOpen(ResolveSavePath(name, false).c_str()); }

std::string LoadSave_ResolveBundlePath(const char* name)
{
    if (name == nullptr || name[0] == '\0') return std::string();
    const std::string full = OS_FullPath(name);
    if (full.empty()) return std::string();
    size_t rest = 0;
    // A save-area path is never looked for in the bundle.
    if (InFolder(full, LoadSave_GetSaveArea(), &rest)) return std::string();
    const std::string& game = LoadSave_GetGameDirectory();
    const bool relative = name[0] != '/';
    if (!relative && InFolder(full, game, &rest)) return full;
    if (!game.empty() && InFolder(full, OS_GetCurrentDirectory(), &rest)) {
        std::string result = game + full.substr(rest);
        return result.size() < OS_PATH_MAX ? result : std::string();
    }
    if (relative && InFolder(full, game, &rest)) return full;
    if (Whitelist_Matches(ReadWhitelist, full.c_str())) return full;
    return std::string();
}

bool LoadSave_LeadsIntoSaveArea(const std::string& path)
{
    const std::string& save = LoadSave_GetSaveArea();
    if (save.empty() || path.empty()) return false;
    // Resolved as the system will open it: links and ".." taken on the disk,
    // in order, never folded as text first ("/proc/self/cwd/.." is a folder).
    std::string absolute = path;
    if (absolute[0] != '/') absolute = OS_GetCurrentDirectory() + "/" + absolute;
    size_t rest = 0;
    return InFolder(OS_ResolveLinks(absolute), OS_ResolveLinks(WithoutSlash(save)), &rest);
}

bool LoadSave_SaveFileExists(const char* name) { return LoadSave_CanOpen(LoadSave_ResolveSavePath(name).c_str()); }

bool LoadSave_BundleFileExists(const char* name) { return LoadSave_CanOpen(LoadSave_ResolveBundlePath(name).c_str()); }

bool LoadSave_CanOpen(const char* path)
{
    if (path == nullptr || path[0] == '\0' || OS_IsDirectory(path)) return false;
    // Quiet: an existence test; the reader that follows gives the notice.
    FILE* f = OS_FOpenRegular(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

bool LoadSave_OpenRead(const char* path, OS_InputFile* file, size_t limit)
{
    *file = OS_InputFile();
    if (path == nullptr || path[0] == '\0' || OS_IsDirectory(path)) return false;
    std::string reason;
    if (!OS_OpenInput(path, std::min(limit, LOADSAVE_NO_LIMIT), file, &reason)) {
        if (errno == EINVAL) ErrorConsole->Output("Not a regular file, not opened: %s\n", path);
        else if (errno == EFBIG) ErrorConsole->Output("File %s is %s\n", path, reason.c_str());
        return false;
    }
    return true;
}

bool LoadSave_OpenNamed(const char* name, OS_InputFile* file, size_t limit)
{
    *file = OS_InputFile();
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_ResolveSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_ResolveBundlePath(name);
    return !path.empty() && LoadSave_OpenRead(path.c_str(), file, limit);
}

uint8_t* LoadSave_ReadWholeFile(const char* path, size_t* size, size_t limit)
{
    *size = 0;
    OS_InputFile file;
    if (!LoadSave_OpenRead(path, &file, limit)) return nullptr;
    // One spare zero byte: readers of text may rely on a terminator.
    auto* block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size_t(file.size) + 1));
    // A file that shrank while read is taken as far as it went.
    *size = OS_ReadInput(file, 0, block, size_t(file.size));
    OS_CloseInput(&file);
    return block;
}

uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* size, size_t limit)
{
    return LoadSave_ReadWholeFile(LoadSave_ResolveSavePath(name).c_str(), size, limit);
}

uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* size, size_t limit)
{
    return LoadSave_ReadWholeFile(LoadSave_ResolveBundlePath(name).c_str(), size, limit);
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size)
{
    const std::string path = LoadSave_ResolveSavePath(name);
    if (path.empty()) return false;
    return LoadSave_ReplaceFile(path.c_str(), data, size);
}

bool LoadSave_ReplaceFile(const char* path, const void* data, size_t size)
{
    return LoadSave_ReplaceFileWith(path, [&](int fd, std::string* why) {
        if (OS_WriteAll(fd, data, size)) return true;
        *why = std::string("write failed: ") + std::strerror(errno);
        return false;
    });
}

bool LoadSave_ReplaceFileWith(const char* path, const std::function<bool(int fd, std::string* why)>& fill)
{
    File_CreateDirectoriesFor(path);
    std::string reason;
    if (OS_ReplaceFileWith(path, fill, &reason)) return true;
    // Once, where a game maker looks: the built-ins' answers do not change.
    DebugConsole->Output("Unable to save file %s: %s\n", path, reason.c_str());
    return false;
}

bool LoadSave_DeleteSaveFile(const char* name)
{
    const std::string path = LoadSave_ResolveSavePath(name);
    return !path.empty() && OS_DeleteFile(path.c_str());
}

FILE* File_OpenUTF8(const char* path, const char* mode)
{
    if (path == nullptr || path[0] == '\0' || mode == nullptr) return nullptr;
    // Never a FIFO or a device: opening one could block the game for good.
    FILE* f = OS_FOpenRegular(path, mode);
    if (f == nullptr && errno == EINVAL) ErrorConsole->Output("Not a regular file, not opened: %s\n", path);
    return f;
}

void File_CreateDirectoriesFor(const char* path)
{
    if (path == nullptr) return;
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash == path) return;
    File_CreateDirectoryChain(std::string(path, size_t(slash - path)).c_str());
}

bool File_CreateDirectoryChain(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0') return false;
    std::string text = folder;
    if (text.size() >= 2 && text.back() == '/') text.pop_back();
    if (text == "/" || File_DirectoryExists(text.c_str())) return true;
    const size_t slash = text.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string parent = text.substr(0, slash);
        if (!File_CreateDirectoryChain(parent.c_str())) return false;
    }
    return OS_CreateDirectory(text.c_str()) || File_DirectoryExists(text.c_str());
}

bool File_DirectoryExists(const char* path) { return OS_IsDirectory(path); }

bool Whitelist_Matches(const Whitelist& list, const char* path)
{
    if (path == nullptr) return false;
    for (const WhitelistEntry* e = list.head; e != nullptr; e = e->next) {
        if (e->prefix ? PrefixMatches(e->path, path) : UTF8_CompareNoCase(e->path, path) == 0) return true;
    }
    return false;
}

bool Whitelist_HasPrefixEntry(const Whitelist& list, const char* path)
{
    if (path == nullptr) return false;
    for (const WhitelistEntry* e = list.head; e != nullptr; e = e->next)
        if (e->prefix && PrefixMatches(e->path, path)) return true;
    return false;
}

void Whitelist_AddPrefix(Whitelist& list, const char* path)
{
    if (path == nullptr) return;
    WhitelistEntry* e = NewWhitelistEntry(path, true);
    e->next = list.head;
    list.head = e;
}

void Whitelist_AddExact(Whitelist& list, const char* path)
{
    if (path == nullptr) return;
    WhitelistEntry* e = NewWhitelistEntry(path, false);
    e->next = list.head;
    list.head = e;
}

void Whitelist_Clear(Whitelist& list)
{
    while (WhitelistEntry* e = list.head) {
        list.head = e->next;
        MM_FREE(e->path);
        MM_FREE(e);
    }
}
