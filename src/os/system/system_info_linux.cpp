/*
 * Answers questions about the machine, largely through a replaceable provider: a function pointer
 * that is set wins, and a null one falls back to the System function here. The machine identifier
 * and the screen DPI are built on those same public calls, so a faked provider reaches them too;
 * the type code and the heap count bypass it. The provider and the DPI source are plain globals
 * without a lock, so they must not be set while another thread queries.
 */
#include "os/system/system_info.h"

#include <cstdio>
#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "os/system/environment.h"

namespace {

constexpr size_t kMaxFileSize = 4u << 20;
constexpr size_t kMachineIdMax = 1023;
constexpr int kDefaultDpi = 96;

OSSystemInfoProvider g_provider;
bool (*g_dpi_source)(float* horizontal, float* vertical) = nullptr;

bool SystemUname(std::string* release, std::string* machine)
{
    utsname names;
    if (uname(&names) != 0) return false;
    if (release) *release = names.release;
    if (machine) *machine = names.machine;
    return true;
}

// /proc files report a size of 0, so read until the end.
bool SystemReadFile(const char* path, std::string* text)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    text->clear();
    char chunk[4096];
    size_t got;
    // The limit is tested only before a read, so a chunk could end past it; the resize below trims
    // that.
    while (text->size() < kMaxFileSize && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text->append(chunk, got);
    // fread gives 0 at the end and on an error alike; ferror tells them apart, and must be asked
    // before the close.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (text->size() > kMaxFileSize) text->resize(kMaxFileSize);
    return ok;
}

long SystemOnlineProcessors() { return sysconf(_SC_NPROCESSORS_ONLN); }

bool SystemNetworkUp()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (const ifaddrs* a = list; a != nullptr && !up; a = a->ifa_next) {
        const unsigned flags = a->ifa_flags;
        // IFF_UP only says the interface is enabled; IFF_RUNNING is needed too, so an unplugged
        // cable does not count.
        up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return up;
}

// Only asks while the video driver is up: the window layer owns its start.
bool SystemDisplayDPI(float* horizontal, float* vertical)
{
    float h = 0.0f, v = 0.0f;
    // Written as !(h > 0) so that a NaN is refused as well.
    if (g_dpi_source == nullptr || !g_dpi_source(&h, &v) || !(h > 0.0f) || !(v > 0.0f)) return false;
    *horizontal = h;
    *vertical = v;
    return true;
}

}  // namespace

// Replaces the whole table: an entry left null goes back to the system's answer, even if an
// earlier provider had set it.
void OS_SetSystemInfoProvider(const OSSystemInfoProvider& provider) { g_provider = provider; }
void OS_ResetSystemInfoProvider() { g_provider = OSSystemInfoProvider(); }
void OS_SetDisplayDpiSource(bool (*source)(float* horizontal, float* vertical)) { g_dpi_source = source; }

bool OS_Uname(std::string* release, std::string* machine)
{
    return g_provider.uname ? g_provider.uname(release, machine) : SystemUname(release, machine);
}

bool OS_ReadSystemFile(const char* path, std::string* text)
{
    if (path == nullptr || text == nullptr) return false;
    return g_provider.read_file ? g_provider.read_file(path, text) : SystemReadFile(path, text);
}

const char* OS_SystemEnv(const char* name)
{
    return g_provider.get_env ? g_provider.get_env(name) : OS_GetEnvironmentVariable(name);
}

long OS_OnlineProcessors() { return g_provider.online_processors ? g_provider.online_processors() : SystemOnlineProcessors(); }

bool OS_NetworkUp() { return g_provider.network_up ? g_provider.network_up() : SystemNetworkUp(); }

bool OS_DisplayDPI(float* horizontal, float* vertical)
{
    // Locals let callers pass null for either value, and leave their variables untouched on
    // failure.
    float h = 0.0f, v = 0.0f;
    const bool ok = g_provider.display_dpi ? g_provider.display_dpi(&h, &v) : SystemDisplayDPI(&h, &v);
    if (!ok) return false;
    if (horizontal) *horizontal = h;
    if (vertical) *vertical = v;
    return true;
}

double OS_GetType() { return 6; }

uint64_t OS_HeapInUse() { return uint64_t(mallinfo2().uordblks); }

std::string OS_MachineIdentifier()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string text;
        if (!OS_ReadSystemFile(path, &text)) continue;
        text = text.substr(0, text.find('\n'));
        const size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        // For " ab12 " first is 1 and the last non-blank is 4, so 4 characters remain.
        text = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
        if (text.size() > kMachineIdMax) text.resize(kMachineIdMax);
        return text;
    }
    return "NOT SUPPORTED";
}

int OS_ScreenDpiX()
{
    float h = 0.0f, v = 0.0f;
    // Adding 0.5 before the truncating cast rounds to nearest: 101.6 gives 102.
    return OS_DisplayDPI(&h, &v) ? static_cast<int>(h + 0.5f) : kDefaultDpi;
}

int OS_ScreenDpiY()
{
    float h = 0.0f, v = 0.0f;
    return OS_DisplayDPI(&h, &v) ? static_cast<int>(v + 0.5f) : kDefaultDpi;
}
