/*
 * Answers questions about the machine from environment variables, system text files and the
 * graphics device's adapter table. Small parsers in the anonymous namespace turn a locale name
 * into language and country, a version text into one packed number, and a "key: value" file into
 * calls on a visitor; the functions after them combine these and keep no state between calls.
 * Ownership of returned text differs: some pointers lead to constant text, some to memory-manager
 * blocks and one to a C-heap block, so a caller must release each in its own way.
 */
#include "platform/services/machine_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "core/memory/memory.h"
#include "data/ds/ds_engine.h"
#include "gfx/frame/display.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/window_map.h"
#include "os/system/system_info.h"
#include "os/desktop/window_focus.h"

namespace {


// One shape serves two tables: kLanguages is searched both by code and by id, kLocaleAliases only
// by code.
struct LanguageRow {
    int id;  // primary language identifier
    const char* code;
};

// Searched from the start, first match winning.
const LanguageRow kLanguages[] = {
    {0x36, "af"},  {0x1C, "sq"},  {0x84, "gsw"}, {0x5E, "am"},  {0x01, "ar"},  {0x2B, "hy"},  {0x4D, "as"},
    {0x2C, "az"},  {0x6D, "ba"},  {0x2D, "eu"},  {0x23, "be"},  {0x45, "bn"},  {0x7E, "br"},  {0x02, "bg"},
    {0x92, "ku"},  {0x5C, "chr"}, {0x03, "ca"},  {0x04, "zh"},  {0x83, "co"},  {0x1A, "hr"},  {0x05, "cs"},
    {0x06, "da"},  {0x8C, "prs"}, {0x65, "dv"},  {0x13, "nl"},  {0x09, "en"},  {0x25, "et"},  {0x38, "fo"},
    {0x64, "fil"}, {0x0B, "fi"},  {0x0C, "fr"},  {0x62, "fy"},  {0x56, "gl"},  {0x37, "ka"},  {0x07, "de"},
    {0x08, "el"},  {0x6F, "kl"},  {0x47, "gu"},  {0x68, "ha"},  {0x75, "haw"}, {0x0D, "he"},  {0x39, "hi"},
    {0x0E, "hu"},  {0x0F, "is"},  {0x70, "ig"},  {0x21, "id"},  {0x5D, "iu"},  {0x3C, "ga"},  {0x34, "xh"},
    {0x35, "zu"},  {0x10, "it"},  {0x11, "ja"},  {0x4B, "kn"},  {0x3F, "kk"},  {0x53, "kh"},  {0x86, "qut"},
    {0x87, "rw"},  {0x57, "kok"}, {0x12, "ko"},  {0x40, "ky"},  {0x54, "lo"},  {0x26, "lv"},  {0x27, "lt"},
    {0x2E, "dsb"}, {0x6E, "lb"},  {0x2F, "mk"},  {0x3E, "ms"},  {0x4C, "ml"},  {0x3A, "mt"},  {0x81, "mi"},
    {0x7A, "arn"}, {0x4E, "mr"},  {0x7C, "moh"}, {0x50, "mn"},  {0x61, "ne"},  {0x14, "no"},  {0x82, "oc"},
    {0x48, "or"},  {0x63, "ps"},  {0x15, "pl"},  {0x16, "pt"},  {0x67, "ff"},  {0x46, "pa"},  {0x6B, "quz"},
    {0x18, "ro"},  {0x17, "rm"},  {0x19, "ru"},  {0x85, "sah"}, {0x3B, "smn"}, {0x4F, "sa"},  {0x6C, "nso"},
    {0x32, "tn"},  {0x5B, "si"},  {0x1B, "sk"},  {0x24, "sl"},  {0x0A, "es"},  {0x41, "sw"},  {0x1D, "sv"},
    {0x5A, "syr"}, {0x28, "tg"},  {0x5F, "tzm"}, {0x49, "ta"},  {0x44, "tt"},  {0x4A, "te"},  {0x1E, "th"},
    {0x51, "bo"},  {0x73, "ti"},  {0x1F, "tr"},  {0x42, "tk"},  {0x22, "uk"},  {0x20, "ur"},  {0x80, "ug"},
    {0x43, "uz"},  {0x2A, "vi"},  {0x52, "cy"},  {0x88, "wo"},  {0x78, "ii"},  {0x6A, "yo"},
};
// Pins the number of rows, so a row lost or added by accident stops the build.
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 118);

// Locale languages whose name differs from the table's code for the same
// primary language.
const LanguageRow kLocaleAliases[] = {
    {0x14, "nb"}, {0x14, "nn"}, {0x53, "km"}, {0x1A, "sr"}, {0x1A, "bs"}, {0x92, "ckb"},
    {0x3B, "se"}, {0x3B, "sma"}, {0x3B, "smj"}, {0x3B, "sms"}, {0x86, "quc"},
};

// The user's locale: the first of LC_ALL, LC_MESSAGES and LANG that is set.
std::string UserLocale()
{
    // A variable set to an empty text counts as unset, and the next one is asked.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = OS_SystemEnv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    // An empty locale later yields the language "--" and an empty country.
    return "";
}

// "ll_CC.codeset@modifier" split into language and country.
void SplitLocale(const std::string& locale, std::string* language, std::string* country)
{
    // "da_DK.UTF-8" is cut to "da_DK", then gives "da" and "DK". Without a '.' or '@' the position
    // is npos and substr keeps the whole text.
    const size_t end = locale.find_first_of(".@");
    const std::string head = locale.substr(0, end);
    const size_t underscore = head.find('_');
    // Either output may be null when the caller wants only the other. Without an underscore the
    // whole head is the language, so "C" gives "C" and an empty country.
    if (language) *language = head.substr(0, underscore);
    if (country) *country = underscore == std::string::npos ? "" : head.substr(underscore + 1);
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    // A text of blanks only must leave here, because substr would throw on a start of npos.
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// "major.minor..." at the start of a text; false when it has no leading number.
bool ParseVersion(const std::string& text, double* out)
{
    // Packs the first two numbers as major * 65536 + minor: "6.8.0-45" gives 6 * 65536 + 8 =
    // 393224. What follows the minor number is ignored.
    const char* p = text.c_str();
    // strtol alone would also accept leading blanks or a sign, so the first character must be a
    // digit.
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    const long major = std::strtol(p, &end, 10);
    long minor = 0;
    // The minor number stays 0 unless a digit follows the dot, so "12" and "12.x" both give
    // 786432.
    if (*end == '.' && end[1] >= '0' && end[1] <= '9') minor = std::strtol(end + 1, nullptr, 10);
    // The limits keep the minor number inside the low 16 bits, where it cannot carry into the
    // major one, and the sum within a signed 32-bit value. On refusal *out is left untouched.
    if (major < 0 || major > 0x7FFF || minor < 0 || minor > 0xFFFF) return false;
    *out = double(major) * 65536.0 + double(minor);
    return true;
}

// The value of KEY=value (quotes removed) in an os-release text.
std::string OsReleaseValue(const std::string& text, const char* key)
{
    // The '=' belongs to the prefix, so a longer key that merely begins with this one does not
    // match.
    const std::string prefix = std::string(key) + "=";
    size_t line = 0;
    while (line < text.size()) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        // Compared only at the start of a line, so the key is not found inside another key or
        // value. The prefix holds no newline, so a match ends at or before the line's end and the
        // length below cannot wrap.
        if (text.compare(line, prefix.size(), prefix) == 0) {
            std::string value = Trim(text.substr(line + prefix.size(), end - line - prefix.size()));
            // At least two characters are required, otherwise a lone quote would count as both the
            // opening and the closing one.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        line = end + 1;
    }
    return "";
}

// "key : value" lines of /proc/cpuinfo and "Key: value kB" of /proc/meminfo.
template <typename Visit>
void ForEachField(const std::string& text, Visit visit)
{
    size_t line = 0;
    // The test is <= so that a text ending in a newline gives one more, empty row, reported like a
    // blank line. A text without a final newline gets no such row, so a visitor that gathers
    // blocks must close the last one itself.
    while (line <= text.size()) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        const std::string row = text.substr(line, end - line);
        // The first colon splits the row, so a value may contain further colons.
        const size_t colon = row.find(':');
        if (colon == std::string::npos) visit(std::string(), std::string());  // a blank line ends a block
        else visit(Trim(row.substr(0, colon)), Trim(row.substr(colon + 1)));
        line = end + 1;
    }
}

// Quotes, backslashes and control characters would break the JSON text.
std::string JsonSafe(const std::string& text)
{
    // Offending characters are dropped, not escaped. The single quote goes too, because the
    // adapter list wraps descriptions in single quotes. The cast to unsigned keeps UTF-8 bytes of
    // 0x80 and above, which a signed char would show as negative.
    std::string out;
    for (const char c : text)
        if (c != '"' && c != '\\' && c != '\'' && static_cast<unsigned char>(c) >= 0x20) out += c;
    return out;
}

// Empty when the file cannot be read or has no "model name" row.
std::string ProcessorBrand()
{
    std::string info;
    if (!OS_ReadSystemFile("/proc/cpuinfo", &info)) return "";
    std::string brand;
    ForEachField(info, [&](const std::string& key, const std::string& value) {
        // The row can repeat for each processor; the first value that is not empty is kept.
        if (brand.empty() && key == "model name") brand = value;
    });
    return brand;
}

// The table's code for a locale such as "da_DK.UTF-8", "--" when none.
const char* LanguageOfLocale(const char* locale)
{
    std::string language;
    SplitLocale(locale ? locale : "", &language, nullptr);
    // Works in two stages: the locale's language becomes an id, through the aliases first, and the
    // id becomes the table's code. "nb_NO" finds the alias id 0x14, which the main table names
    // "no". The result points into the static table or to a literal, so it outlives the locale
    // text.
    int id = -1;
    for (const LanguageRow& row : kLocaleAliases)
        if (language == row.code) id = row.id;
    // Runs only while no id is known, so an alias hit skips this search.
    for (size_t i = 0; id < 0 && i < sizeof kLanguages / sizeof kLanguages[0]; ++i)
        if (language == kLanguages[i].code) id = kLanguages[i].id;
    for (const LanguageRow& row : kLanguages)
        if (row.id == id) return row.code;
    return "--";
}

}  // namespace

// Tries the kernel release first and falls back to the distribution's version when uname fails or
// its text does not parse. A VERSION_ID of "22.04" gives 22 * 65536 + 4 = 1441796.
double Win32_GetOSVersion()
{
    std::string release;
    double version = -1;
    if (OS_Uname(&release, nullptr) && ParseVersion(release, &version)) return version;
    std::string text;
    if (OS_ReadSystemFile("/etc/os-release", &text) && ParseVersion(OsReleaseValue(text, "VERSION_ID"), &version))
        return version;
    return -1;
}

// The temporary locale string dies at the end of this statement; the returned pointer does not
// refer to it.
const char* Win32_GetLanguageCode() { return LanguageOfLocale(UserLocale().c_str()); }

// The caller owns the block and releases it with MM_FREE, even when the country is empty and the
// block holds only a terminator.
char* Win32_GetRegionCode()
{
    std::string country;
    SplitLocale(UserLocale(), nullptr, &country);
    // The extra cleared byte is the terminator; the copy below brings none.
    char* text = static_cast<char*>(MM_ALLOC_CLEAR(country.size() + 1));
    std::memcpy(text, country.c_str(), country.size());
    return text;
}

double Win32_GetDPIX() { return OS_ScreenDpiX(); }
double Win32_GetDPIY() { return OS_ScreenDpiY(); }

bool Win32_IsNetworkConnected() { return OS_NetworkUp(); }

// Hands over a block under the same ownership rule as Win32_GetRegionCode.
void Win32_GetMachineGuid(char** out)
{
    const std::string id = OS_MachineIdentifier();
    char* text = static_cast<char*>(MM_ALLOC_CLEAR(id.size() + 1));
    std::memcpy(text, id.c_str(), id.size());
    *out = text;
}

// Keys are numbered from 0 in the order of the adapter table, such as "video_adapter_0_name".
// Without adapters the new map is returned empty.
int32_t Win32_GetVideoAdapterInfo()
{
    // Held until the return, so the map is complete before another thread that takes the same lock
    // can reach it.
    MutexHold hold(DsMutex());
    const int32_t map = DS_Map_CreateFromPairs(0, nullptr);
    const std::vector<AdapterInfo>& adapters = GR_Graphics().adapters;
    for (size_t i = 0; i < adapters.size(); ++i) {
        char key[255];
        std::snprintf(key, sizeof key, "video_adapter_%d_name", int(i));
        DS_Map_AddString(map, key, adapters[i].description.c_str());
        std::snprintf(key, sizeof key, "video_adapter_%d_device_name", int(i));
        DS_Map_AddString(map, key, adapters[i].device_name.c_str());
        // Linux names no driver version or device identifier for an adapter:
        // the values of an empty identifier record.
        std::snprintf(key, sizeof key, "video_adapter_%d_driver_version_high", int(i));
        DS_Map_AddReal(map, key, 0);
        std::snprintf(key, sizeof key, "video_adapter_%d_driver_version_low", int(i));
        DS_Map_AddReal(map, key, 0);
        std::snprintf(key, sizeof key, "video_adapter_%d_device_identifier", int(i));
        DS_Map_AddString(map, key, "{00000000-0000-0000-0000-000000000000}");
    }
    return map;
}

// Counts "processor" rows as logical processors and distinct (package, core) pairs as physical
// cores. Eight rows sharing four pairs give 4 cores and 8 logical processors. Either pointer may
// be null.
void Win32_GetProcessorCounts(int* cores, int* logical)
{
    std::string info;
    int processors = 0;
    std::set<std::pair<std::string, std::string>> physical;  // (package, core)
    // One block without a core id clears this, and the pairs are then not used at all.
    bool has_core_ids = true;
    if (OS_ReadSystemFile("/proc/cpuinfo", &info)) {
        std::string package, core;
        bool in_block = false;
        auto close_block = [&] {
            // Blank rows can follow one another; without this guard the second would look like a
            // processor lacking a core id.
            if (!in_block) return;
            if (core.empty()) has_core_ids = false;
            else physical.insert({package, core});
            package.clear();
            core.clear();
            in_block = false;
        };
        ForEachField(info, [&](const std::string& key, const std::string& value) {
            if (key.empty()) close_block();
            else if (key == "processor") {
                // A new "processor" row also ends the previous block, in case no blank line stood
                // between them.
                close_block();
                in_block = true;
                ++processors;
            } else if (key == "physical id") package = value;
            else if (key == "core id") core = value;
        });
        // Closes the last block when the text does not end with an empty row; otherwise it does
        // nothing.
        close_block();
    }
    if (processors > 0 && has_core_ids && !physical.empty()) {
        if (cores) *cores = int(physical.size());
        if (logical) *logical = processors;
        return;
    }
    // Without core ids both counts are the processors online.
    long online = OS_OnlineProcessors();
    // If the system gives no online count, the rows counted above serve instead; if they are zero
    // too, the outputs stay as the caller set them.
    if (online <= 0) online = processors;
    if (online <= 0) return;
    if (cores) *cores = int(online);
    if (logical) *logical = int(online);
}

// Builds a fragment, not a whole JSON object: it has no braces and ends with a comma, so the
// caller must add a further member after it.
char* Win32_GetSystemInfoText()
{
    std::string text;
    char line[1024];
    std::snprintf(line, sizeof line, "\"cpu\" : \"%s\",", JsonSafe(ProcessorBrand()).c_str());
    text += line;

    // Zeroed first because Win32_GetProcessorCounts may leave both untouched; "0,0" is then
    // printed.
    int cores = 0, logical = 0;
    Win32_GetProcessorCounts(&cores, &logical);
    std::snprintf(line, sizeof line, "\"cpuN\" : \"%d,%d\",", cores, logical);
    text += line;

    std::string machine;
    // Looks for "64" anywhere in the machine name, as in "x86_64" or "aarch64". A failed uname
    // call reports "32".
    const bool wide = OS_Uname(nullptr, &machine) && machine.find("64") != std::string::npos;
    std::snprintf(line, sizeof line, "\"w64\" : \"%s\",", wide ? "64" : "32");
    text += line;

    unsigned long long total = 0, available = 0, free_kb = 0;
    bool has_available = false;
    std::string meminfo;
    if (OS_ReadSystemFile("/proc/meminfo", &meminfo)) {
        ForEachField(meminfo, [&](const std::string& key, const std::string& value) {
            // The conversion stops at the blank before "kB".
            const unsigned long long kb = std::strtoull(value.c_str(), nullptr, 10);
            if (key == "MemTotal") total = kb;
            else if (key == "MemAvailable") available = kb, has_available = true;
            else if (key == "MemFree") free_kb = kb;
        });
    }
    // Free memory stands in when there is no MemAvailable row.
    if (!has_available) available = free_kb;
    // Without this limit the unsigned subtraction below could wrap to a huge load.
    if (available > total) available = total;
    // Prints the available memory in bytes: 8388608 kB becomes 0x0000000200000000.
    std::snprintf(line, sizeof line, "\"phyM\" : \"0x%016llx\",", available * 1024ull);
    text += line;
    // Percentage in use, rounded down: 16000000 kB in total with 12000000 available gives 25. A
    // total of zero would divide by zero and reports 0 instead.
    const int load = total > 0 ? int((total - available) * 100ull / total) : 0;
    std::snprintf(line, sizeof line, "\"ldM\" : \"%d\",", load);
    text += line;

    const std::vector<AdapterInfo>& adapters = GR_Graphics().adapters;
    std::string list;
    // Walks from the last adapter to the first. The decrement sits in the test, so the body sees
    // size - 1 down to 0 and an empty table is skipped.
    for (size_t n = adapters.size(); n-- > 0;) {
        const AdapterInfo& a = adapters[n];
        int64_t bytes = 0;
        const uint32_t memory = Display_GetVideoMemory(int(n), &bytes) == 0 ? uint32_t(bytes) : 0u;
        // The description is cut to 512 bytes so that the numbers and the closing bracket still
        // fit in the line buffer.
        std::snprintf(line, sizeof line, "(%d,%d,%d,%d,'%s',0x%08x,)", int(a.desktop_width), int(a.desktop_height),
                      int(a.refresh), int(a.bits_per_pixel), JsonSafe(a.description).substr(0, 512).c_str(), memory);
        list += line;
    }
    // Appended directly, since the list of several adapters can outgrow the line buffer.
    text += "\"mon\" : \"" + std::to_string(adapters.size()) + "," + list + "\",";
    // This block comes from strdup, so it goes back through free and not MM_FREE.
    return strdup(text.c_str());
}

const char* Win32_GetPlayerName() { return "player"; }
int32_t Win32_NoDevice() { return -1; }

// The system is not asked when WindowMap_HasPlanned already answers yes.
bool Win32_WindowHasFocus() { return WindowMap_HasPlanned() || OS_GameWindowHasFocus(GR_Graphics().window); }
