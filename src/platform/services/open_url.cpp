/*
 * Decides whether an address may be opened and hands it to a spawner. Win32_OpenURL normalises the
 * text, checks the result against the policy and passes on that same normalised text, so what was
 * checked is what is opened. The spawner is the one shared state.
 */
#include "platform/services/open_url.h"

#include <cstring>
#include <strings.h>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "data/save_area.h"
#include "os/files/files.h"
#include "os/system/process.h"

namespace {

// Null selects DesktopSpawner.
UrlSpawner g_spawner = nullptr;

bool DesktopSpawner(const std::string& url) { return OS_OpenDocument(url, OS_GetCurrentDirectory()); }

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A file URL names a file inside the game's folder, links resolved, so a
// "../" or a symbolic link cannot lead out of it.
bool FileInsideGame(const std::string& url)
{
    // The caller has already matched "file:" in either case, so its five characters can be cut.
    std::string path = url.substr(std::strlen("file:"));
    if (StartsWithNoCase(path, "//localhost/")) path = path.substr(std::strlen("//localhost"));
    else if (path.compare(0, 3, "///") == 0) path = path.substr(2);
    else if (path.compare(0, 2, "//") == 0) return false;  // a host other than this machine
    // Nothing here decodes percent escapes, so an escaped "../" would escape the folder
    // comparison; such paths are refused.
    if (path.empty() || path[0] != '/' || path.find('%') != std::string::npos) return false;
    const std::string& game = LoadSave_GetGameDirectory();
    if (game.empty()) return false;
    const std::string folder = OS_ResolveLinks(OS_FullPath(game.c_str()));
    const std::string full = OS_ResolveLinks(OS_FullPath(path.c_str()));
    if (folder.empty() || full.empty()) return false;
    // The closing slash keeps "/games/foo2/a" from passing for the folder "/games/foo".
    const std::string prefix = folder == "/" ? folder : folder + "/";
    // The path must be longer than the prefix, so the folder itself is refused.
    return full.size() > prefix.size() && full.compare(0, prefix.size(), prefix) == 0;
}

double Fail(const char* log_line)
{
    ErrorConsole->Output("%s\n", log_line);
    Error_ReportRuntime("Could not launch openUrl", false);
    return 1;
}

}  // namespace

std::string Platform_NormaliseUrl(const char* text)
{
    std::string url = text ? text : "";
    for (char& c : url)
        if (c == '\\') c = '/';
    size_t i = 0;
    while (i + 1 < url.size()) {
        if (url[i] == '/' && url[i + 1] == '/') {
            if (i > 0 && url[i - 1] == ':') {
                i += 2;
                continue;
            }
            url.erase(i, 1);
            continue;
        }
        ++i;
    }
    return url;
}

bool Platform_UrlAllowed(const std::string& url)
{
    // A leading '-' could be taken by the handler for an option.
    if (url.empty() || url[0] == '-') return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) return url.find("://") + 3 < url.size();
    if (StartsWithNoCase(url, "file:")) return FileInsideGame(url);
    return false;
}

void Platform_SetUrlSpawner(UrlSpawner spawner) { g_spawner = spawner; }

double Win32_OpenURL(const char* utf8)
{
    // Null and a leading '-' are refused before any text is built.
    if (utf8 == nullptr || utf8[0] == '-') return Fail("OpenURL: Refused to open the address.");
    const std::string url = Platform_NormaliseUrl(utf8);
    if (!Platform_UrlAllowed(url)) return Fail("OpenURL: Refused to open the address.");
    const UrlSpawner spawn = g_spawner ? g_spawner : DesktopSpawner;
    if (!spawn(url)) return Fail("OpenURL: Failed to start xdg-open.");
    return 0;
}
