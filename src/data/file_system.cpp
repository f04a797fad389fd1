/*
 * Turns file names from scripts into calls on the OS_ layer. A name is first resolved by the
 * LoadSave_ functions to a path in the save area or the bundle, and an empty resolved path means
 * there is nothing to act on. The search keeps its state in g_find: File_FindFirst gathers the
 * names, File_FindNext steps through them, and a new search discards the old one. The path-part
 * functions work on the text, but Filename_Path and Filename_Dir look a bare name up through the
 * LoadSave_ functions.
 */
#include "data/file_system.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/text/utf8.h"
#include "data/save_area.h"
#include "os/files/files.h"
#include "os/files/input_file.h"
#include "os/system/process.h"
#include "runner/base/command_line.h"

namespace {

// Read-only 1, hidden 2, system 4, folder 16 and archive 32 add up to 0x37; other bits the system
// reports are dropped.
constexpr uint32_t kAttributeMask = 0x37;

// The names a search found; the save area's first, each name once.
struct FileFindList {
    std::vector<std::string> names;
    // Index of the name last returned, so File_FindNext advances it before reading.
    size_t read_index = 0;
    // Set only when a search found something; while it is false, File_FindNext returns "" without
    // looking at the names.
    bool active = false;
};
FileFindList g_find;
// Empty stands for "not computed yet" in File_GetTempDirectory.
std::string g_temp_directory;
void (*g_pump)() = nullptr;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Position of the last separator, or npos.
size_t LastSeparator(const std::string& path)
{
    // The result points into path's own buffer, so subtracting the start gives a byte index, not a
    // count of characters.
    const char* at = UTF8_FindLastOfEither(path.c_str(), '/', '\\');
    return at != nullptr ? size_t(at - path.c_str()) : std::string::npos;
}

// Adds the entries matching one resolved mask to g_find. The order of calls is the order of
// results, and a name already listed is skipped, so the save area has to be collected before the
// bundle. A failed listing adds nothing, and the other place can still yield names.
void CollectFound(const std::string& mask_path, uint32_t wanted)
{
    if (mask_path.empty()) return;
    const size_t slash = mask_path.find_last_of('/');
    const std::string folder = slash == 0 ? "/" : mask_path.substr(0, slash);
    const std::string mask = mask_path.substr(slash + 1);
    std::vector<OS_DirEntry> entries;
    if (!OS_FindFiles(folder.c_str(), mask.c_str(), &entries)) return;
    for (const OS_DirEntry& e : entries) {
        const uint32_t a = e.attributes & kAttributeMask;
        bool pass;
        // A folder passes only if folders were asked for. With wanted 0 or 16 no other bit is
        // asked for, so a plain file passes; with 17 it needs bit 1, so attributes 33 pass (33 &
        // 17 = 1) and 32 do not.
        if (a & OS_ATTR_DIRECTORY) pass = (wanted & OS_ATTR_DIRECTORY) != 0;
        else pass = (wanted & ~OS_ATTR_DIRECTORY) == 0 || (a & wanted) != 0;
        if (!pass) continue;
        bool known = false;
        // Names are compared byte for byte, so two that differ only in letter case both stay.
        for (const std::string& n : g_find.names)
            if (n == e.name) known = true;
        if (!known) g_find.names.push_back(e.name);
    }
}

// The folder of a resolved path ("" when it has none).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

bool File_Exists(const char* path) { return path != nullptr && OS_IsRegularFile(path); }

std::string File_ExtractPath(const char* path)
{
    if (path == nullptr) return std::string();
    const std::string p = path;
    const size_t i = LastSeparator(p);
    // "a/b.txt" gives "a"; "/b.txt" gives "" just like a bare name, so callers cannot tell those
    // two apart by the result.
    if (i == std::string::npos || i == 0) return std::string();
    return p.substr(0, i);
}

std::string File_GetName(const char* path)
{
    if (path == nullptr) return std::string();
    const std::string p = path;
    const size_t i = LastSeparator(p);
    // A path ending in a separator gives "", since substr at the very end is empty.
    return i == std::string::npos ? p : p.substr(i + 1);
}

std::string File_GetExtension(const char* path)
{
    if (path == nullptr) return std::string();
    // The search takes two characters; passing the dot twice makes it look for one.
    const char* dot = UTF8_FindLastOfEither(path, '.', '.');
    return dot != nullptr ? std::string(dot) : std::string();
}

std::string File_GetDrive(const char* path)
{
    if (path == nullptr) return std::string();
    const char c = path[0];
    // path[1] is read only once path[0] has proved to be a letter, so an empty string is not read
    // past its terminator.
    if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':') return std::string(path, 2);
    return std::string();
}

std::string File_GetCurrentDirectory() { return OS_GetCurrentDirectory(); }

uint32_t File_GetAttributes(const char* path)
{
    uint32_t a = 0;
    if (!OS_GetAttributes(path, &a)) return 0;
    return a & kAttributeMask;
}

bool File_DeleteTree(const char* folder) { return OS_DeleteTree(folder); }

bool File_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait)
{
    if (program == nullptr || program[0] == '\0') return false;
    // The program goes in as one word, so spaces in its path do not split it; only the arguments
    // are split.
    std::vector<std::string> argv {program};
    for (std::string& word : OS_SplitArguments(arguments)) argv.push_back(std::move(word));
    return OS_RunProgram(argv, folder != nullptr ? folder : "", wait, g_pump);
}

bool File_ShellExecute(const char* file, const char* parameters, const char* folder)
{
    (void)parameters;  // the desktop's opener takes the file alone
    if (file == nullptr || file[0] == '\0') return false;
    return OS_OpenDocument(file, folder != nullptr ? folder : "");
}

void File_InitTempDirectory() { g_temp_directory = OS_TempFolder(); }

const std::string& File_GetTempDirectory()
{
    // Covers a call made before File_InitTempDirectory. The reference returned is to the global
    // itself, so a later init changes what its holders see.
    if (g_temp_directory.empty()) File_InitTempDirectory();
    return g_temp_directory;
}

void File_SetMessagePump(void (*pump)()) { g_pump = pump; }
bool File_HasMessagePump() { return g_pump != nullptr; }

bool File_NameExists(const char* name) { return LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name); }

std::optional<bool> File_Delete(const char* name)
{
    // A file found only in the bundle also ends here, which keeps the bundle unchanged.
    if (!LoadSave_SaveFileExists(name)) return std::nullopt;
    return LoadSave_DeleteSaveFile(name);
}

std::optional<bool> File_Rename(const char* old_name, const char* new_name)
{
    if (!LoadSave_SaveFileExists(old_name)) return std::nullopt;
    const std::string from = LoadSave_ResolveSavePath(old_name);
    const std::string to = LoadSave_ResolveSavePath(new_name);
    // A new name that does not resolve gives false rather than an empty optional: the old file was
    // there, but the rename failed.
    return !to.empty() && OS_RenameNoReplace(from.c_str(), to.c_str());
}

namespace {

// The source opened to be read, without waiting on a FIFO; a file that is
// not regular is said as a read would say it.
bool OpenSource(const std::string& path, OS_InputFile* file)
{
    if (path.empty() || OS_IsDirectory(path.c_str())) return false;
    std::string reason;
    if (OS_OpenInput(path.c_str(), UINT64_MAX, file, &reason)) return true;
    // errno is read straight after the failed open; a call placed in between could overwrite it.
    if (errno == EINVAL) ErrorConsole->Output("Not a regular file, not opened: %s\n", path.c_str());
    return false;
}

}  // namespace

int File_Copy(const char* source, const char* destination)
{
    std::string from;
    if (LoadSave_SaveFileExists(source)) from = LoadSave_ResolveSavePath(source);
    else if (LoadSave_BundleFileExists(source)) from = LoadSave_ResolveBundlePath(source);
    // Copied a block at a time into the new file, which replaces the old one
    // only once whole: a copy onto itself reads the file it replaces.
    OS_InputFile file;
    // The second attempt covers a save file that exists but does not open: the bundle's file of
    // that name is tried instead. When neither place has the source, from is empty and the first
    // attempt fails at once.
    if (!OpenSource(from, &file) && !OpenSource(LoadSave_ResolveBundlePath(source), &file)) {
        ErrorConsole->Output("Unable to open source file %s\n", source != nullptr ? source : "");
        return -1;
    }
    const std::string to = LoadSave_ResolveSavePath(destination);
    if (to.empty()) {
        ErrorConsole->Output("Unable to open destination file %s\n", destination != nullptr ? destination : "");
        // The source is open from here on, so each way out has to close it.
        OS_CloseInput(&file);
        return -1;
    }
    // Replaced whole: a failed copy leaves the destination as it was.
    const bool written = LoadSave_ReplaceFileWith(to.c_str(), [&](int fd, std::string* why) {
        if (OS_CopyInput(file, file.size, fd)) return true;
        *why = std::string("copy failed: ") + std::strerror(errno);
        return false;
    });
    // Closed only now, since the callback above reads through file by reference.
    OS_CloseInput(&file);
    return written ? 0 : -1;
}

bool File_DirectoryExistsByName(const char* name)
{
    const std::string save = LoadSave_ResolveSavePath(name);
    if (File_DirectoryExists(save.c_str())) return true;
    const std::string bundle = LoadSave_ResolveBundlePath(name);
    return File_DirectoryExists(bundle.c_str());
}

bool File_DirectoryCreate(const char* name)
{
    const std::string path = LoadSave_ResolveSavePath(name);
    if (path.empty()) return false;
    File_CreateDirectoryChain(path.c_str());
    // The answer comes from looking afterwards, so a folder that was already there also counts as
    // success.
    return File_DirectoryExists(path.c_str());
}

void File_DirectoryDestroy(const char* name)
{
    const std::string path = LoadSave_ResolveSavePath(name);
    // A name that does not resolve gives an empty path, which must not reach the tree deletion.
    if (!path.empty()) File_DeleteTree(path.c_str());
}

std::string File_FindFirst(const char* mask, int32_t attributes)
{
    g_find = FileFindList();
    const std::string save = LoadSave_ResolveSavePath(mask);
    const std::string bundle = LoadSave_ResolveBundlePath(mask);
    // Both masks are listed in full here, so files created or deleted between File_FindNext calls
    // do not change the sequence.
    CollectFound(save, uint32_t(attributes));
    CollectFound(bundle, uint32_t(attributes));
    if (g_find.names.empty()) return std::string();
    g_find.active = true;
    g_find.read_index = 0;
    return g_find.names[0];
}

std::string File_FindNext()
{
    if (!g_find.active) return std::string();
    // File_FindFirst gave out index 0, hence the increment first. With two names the index goes to
    // 1 and returns the second, then to 2 and returns "".
    if (++g_find.read_index < g_find.names.size()) return g_find.names[g_find.read_index];
    return std::string();
}

void File_FindClose() { g_find = FileFindList(); }

void File_ResetSearch() { g_find = FileFindList(); }

uint32_t File_AttributesByName(const char* name)
{
    // The save file hides a bundle file of the same name.
    if (LoadSave_SaveFileExists(name)) return File_GetAttributes(LoadSave_ResolveSavePath(name).c_str());
    if (LoadSave_BundleFileExists(name)) return File_GetAttributes(LoadSave_ResolveBundlePath(name).c_str());
    return 0;
}

// The folder part of a path, or of the file's resolved path when the path
// names none; with the separator that the text used.
static bool FolderForName(const char* path, std::string* dir, char* separator)
{
    *dir = File_ExtractPath(path);
    *separator = '/';
    // dir is the text up to the separator, so its length is the separator's index: "a\b.txt" gives
    // dir "a", and path[1] is the backslash.
    if (!dir->empty()) {
        *separator = path[dir->size()];
        return true;
    }
    // Reached by a bare name, or one such as "/b.txt"; it takes an existing file to give these a
    // folder.
    if (LoadSave_SaveFileExists(path)) *dir = FolderOf(LoadSave_ResolveSavePath(path));
    else if (LoadSave_BundleFileExists(path)) *dir = FolderOf(LoadSave_ResolveBundlePath(path));
    else return false;
    return !dir->empty();
}

std::string Filename_Path(const char* path)
{
    if (path == nullptr) {
        Error_Fatal("null string passed to filename_path");
        return std::string();
    }
    std::string dir;
    char separator = '/';
    if (!FolderForName(path, &dir, &separator)) return std::string();
    return dir + separator;
}

std::string Filename_Dir(const char* path)
{
    if (path == nullptr) {
        Error_Fatal("null string passed to filename_dir");
        return std::string();
    }
    std::string dir;
    char separator = '/';
    if (!FolderForName(path, &dir, &separator)) return std::string();
    // For "a//b" the extracted folder is "a/", so one trailing separator is dropped; the size test
    // keeps a lone "/".
    if (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
    return dir;
}

std::string Filename_ChangeExt(const char* path, const char* extension)
{
    if (path == nullptr || path[0] == '\0') return std::string();
    if (extension == nullptr) extension = "";
    const char* dot = std::strrchr(path, '.');
    if (dot != nullptr) return std::string(path, size_t(dot - path)) + extension;
    // Without a dot in the path one is supplied when needed: "save" with "ini" or ".ini" gives
    // "save.ini", and an empty extension leaves "save".
    if (extension[0] == '\0' || extension[0] == '.') return std::string(path) + extension;
    return std::string(path) + "." + extension;
}

int File_ExecuteProgramInCurrentDirectory(const char* program, const char* arguments, bool wait)
{
    if (!File_ExecuteProgram(program, arguments, File_GetCurrentDirectory().c_str(), wait)) {
        ErrorConsole->Output("Cannot execute %s\n", program != nullptr ? program : "");
        return -1;
    }
    return 0;
}

int File_ShellExecuteInCurrentDirectory(const char* file, const char* parameters)
{
    // A null file counts as success with no message, while an empty one fails below and is
    // reported.
    if (file == nullptr) return 0;
    if (!File_ShellExecute(file, parameters, File_GetCurrentDirectory().c_str())) {
        ErrorConsole->Output("Cannot execute %s\n", file);
        return -1;
    }
    return 0;
}

int File_ParameterCount() { return int(Runner_Settings().tokens.size()) + 1; }

std::string File_ParameterString(int index)
{
    if (index == 0) return Runner_Settings().exe_path;
    const std::vector<std::string>& tokens = Runner_Settings().tokens;
    // With two tokens the valid indexes are 0 to 2: index 1 reads tokens[0], and index 2 equals
    // the size and reads the last.
    if (index < 0 || size_t(index) > tokens.size()) return std::string();
    return tokens[size_t(index) - 1];
}

void File_PlatformShutdown() { OS_ReapPrograms(); }
