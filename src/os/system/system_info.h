// Facts about the machine as Linux gives them: the kernel's release and
// machine name (uname), small system text files (/etc/os-release,
// /proc/cpuinfo, /proc/meminfo, /etc/machine-id), the environment (the
// locale), the processors online, whether a network interface is up, and
// the screen's dots per inch. The platform queries read everything through
// here; tests install a provider with faked facts. A null entry of the
// provider falls back to the system's own answer. Also the operating-system
// type code that every layer reports (profile dump, gamepad mappings).
#pragma once

#include <cstdint>
#include <string>

struct OSSystemInfoProvider {
    // Release ("6.1.0-18-amd64") and machine ("x86_64"); false when unknown.
    bool (*uname)(std::string* release, std::string* machine) = nullptr;
    // The whole text of a small system file; false when it cannot be read.
    bool (*read_file)(const char* path, std::string* text) = nullptr;
    // An environment variable; null when unset.
    const char* (*get_env)(const char* name) = nullptr;
    // Processors online; 0 or less when unknown.
    long (*online_processors)() = nullptr;
    // True when an interface other than loopback is up and running.
    bool (*network_up)() = nullptr;
    // Dots per inch of the first display; false when no screen can be asked.
    bool (*display_dpi)(float* horizontal, float* vertical) = nullptr;
};

void OS_SetSystemInfoProvider(const OSSystemInfoProvider& provider);  // [for tests]
void OS_ResetSystemInfoProvider();  // [for tests]
// Where the display's DPI comes from while a video driver is up: set by the
// window layer when it starts one, cleared when it stops (none: the default).
void OS_SetDisplayDpiSource(bool (*source)(float* horizontal, float* vertical));

bool OS_Uname(std::string* release, std::string* machine);
// Files are read up to 4 MiB; a longer one is cut there.
bool OS_ReadSystemFile(const char* path, std::string* text);
const char* OS_SystemEnv(const char* name);
long OS_OnlineProcessors();
bool OS_NetworkUp();
bool OS_DisplayDPI(float* horizontal, float* vertical);

// The operating-system type code of this platform: os_linux (6).
double OS_GetType();
// Bytes of the C heap in use (the allocator's own count).
uint64_t OS_HeapInUse();
// The first line of /etc/machine-id (else /var/lib/dbus/machine-id), at
// most 1023 bytes; "NOT SUPPORTED" when neither names one.
std::string OS_MachineIdentifier();
// Whole dots per inch of the first screen; 96 when no screen can be asked.
int OS_ScreenDpiX();
int OS_ScreenDpiY();
