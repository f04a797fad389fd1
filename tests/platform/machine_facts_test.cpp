// The machine queries over faked Linux facts: version, language and
// country, DPI, network, machine identifier, processors, memory and the
// display adapters, as the built-ins and the system text report them.
#include <cstdlib>
#include <cstring>

#include "core/memory/memory.h"
#include "data/ds/ds_map.h"
#include "platform/machine_info.h"
#include "platform_test_support.h"

namespace platform_test {
namespace {

// Plants faked facts in the object Machine() answers (uname, files, environment, DPI, network,
// processors online) and checks what the Win32 queries and the built-ins make of them. A planted
// fact stays until the test changes it, so the loops over case tables clear the files or the
// environment before each row. The display adapters are not part of those facts: they are appended
// to the list in GR_Graphics(). The last test removes the fakes and asks the real system, so it
// checks only loose bounds.
class MachineFacts : public PlatformTest {};

// The version is major * 65536 + minor, so "5.15.0" gives 5 * 65536 + 15 = 327695. A kernel
// release that starts with a number wins over VERSION_ID; the file counts when uname fails or the
// release is no number, as "weird" with '22.04' gives 22 * 65536 + 4. With neither the answer is
// -1.
TEST_F(MachineFacts, OsVersionFromKernelThenDistribution)
{
    struct Case {
        bool has_uname;
        const char* release;
        const char* os_release;  // null: no file
        double expected;
    } cases[] = {
        {true, "6.1.0-18-amd64", nullptr, 6 * 65536 + 1},
        {true, "5.15.0", "VERSION_ID=\"22.04\"\n", 5 * 65536 + 15},
        {true, "4", nullptr, 4 * 65536},
        {false, "", "NAME=\"Debian\"\nVERSION_ID=\"12\"\n", 12 * 65536},
        {true, "weird", "VERSION_ID='22.04'\n", 22 * 65536 + 4},
        {false, "", "NAME=Arch\n", -1},
        {true, "", nullptr, -1},
    };
    for (const Case& c : cases) {
        Machine().has_uname = c.has_uname;
        Machine().release = c.release;
        // A row without an os-release must not find the one of the row before.
        Machine().files.clear();
        if (c.os_release) Machine().files["/etc/os-release"] = c.os_release;
        EXPECT_EQ(Win32_GetOSVersion(), c.expected) << c.release << " / " << (c.os_release ? c.os_release : "-");
        // The variables are built anew after this row's facts are planted, so os_version can't
        // show a value kept from an earlier row.
        Variable_BuiltIn_Free();
        Variable_BuiltIn_Init();
        RValue value = RValue_MakeUndefined();
        ASSERT_TRUE(Variable_GetValue(nullptr, Variable_FindBuiltin("os_version"), int32_t(0x80000000), &value));
        EXPECT_EQ(value.val, c.expected);
    }
    Variable_BuiltIn_Free();
}

// LC_ALL goes before LC_MESSAGES and that before LANG; one that is set but empty is passed over,
// while "C" is an answer and hides the LANG behind it. The region is read apart from the language,
// so "fa_IR" still gives "IR" although its language is unknown.
TEST_F(MachineFacts, LanguageAndRegionFromTheLocale)
{
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* language;
        const char* region;
    } cases[] = {
        {nullptr, nullptr, "da_DK.UTF-8", "da", "DK"},
        {nullptr, nullptr, "en_US.UTF-8", "en", "US"},
        {nullptr, nullptr, "de_AT@euro", "de", "AT"},
        {"fr_CA.UTF-8", "es_ES.UTF-8", "en_GB.UTF-8", "fr", "CA"},
        {"", "es_ES.UTF-8", "en_GB.UTF-8", "es", "ES"},
        // Names the table knows under another code.
        {nullptr, nullptr, "nb_NO.UTF-8", "no", "NO"},
        {nullptr, nullptr, "sr_RS@latin", "hr", "RS"},
        {nullptr, nullptr, "km_KH", "kh", "KH"},
        // Not in the table, or no language at all.
        {nullptr, nullptr, "fa_IR.UTF-8", "--", "IR"},
        {"C", nullptr, "da_DK.UTF-8", "--", ""},
        {nullptr, nullptr, "POSIX", "--", ""},
        {nullptr, nullptr, nullptr, "--", ""},
    };
    for (const Case& c : cases) {
        // A null in the table leaves the variable unset, which is a different case from the empty
        // text.
        Machine().env.clear();
        if (c.lc_all) Machine().env["LC_ALL"] = c.lc_all;
        if (c.lc_messages) Machine().env["LC_MESSAGES"] = c.lc_messages;
        if (c.lang) Machine().env["LANG"] = c.lang;
        const std::string label = std::string(c.lc_all ? c.lc_all : "-") + "|" + (c.lang ? c.lang : "-");
        EXPECT_EQ(CallText("os_get_language"), c.language) << label;
        EXPECT_EQ(CallText("os_get_region"), c.region) << label;
    }
}

// 143.7 must become 144 and 95.2 must become 95: rounding to the nearest, where cutting off the
// fraction would give 143.
TEST_F(MachineFacts, DpiIsWholeAndDefaultsTo96WithoutAScreen)
{
    EXPECT_EQ(Win32_GetDPIX(), 96);
    EXPECT_EQ(Win32_GetDPIY(), 96);
    Machine().has_dpi = true;
    Machine().dpi_h = 143.7f;
    Machine().dpi_v = 95.2f;
    EXPECT_EQ(Win32_GetDPIX(), 144);
    EXPECT_EQ(Win32_GetDPIY(), 95);
}

TEST_F(MachineFacts, NetworkStateAsZeroOrOne)
{
    EXPECT_EQ(CallReal("os_is_network_connected"), 0);
    // The second call has to see the change, so the answer may not be kept from the first.
    Machine().network = true;
    EXPECT_EQ(CallReal("os_is_network_connected"), 1);
}

// The file in /etc is asked first, and the D-Bus one when it is absent or empty. Only the first
// line counts, without the blanks before it, and a longer identifier is cut to 1023 characters.
TEST_F(MachineFacts, MachineIdentifierOrNotSupported)
{
    // The table below holds c_str() pointers into these two, so they have to be named objects that
    // outlive it.
    const std::string long_id(2000, 'a'), cut_id(1023, 'a');
    struct Case {
        const char* etc;   // null: no file
        const char* dbus;  // null: no file
        const char* expected;
    } cases[] = {
        {"4c4c4544004d3510804cb4c04f4b4d32\n", nullptr, "4c4c4544004d3510804cb4c04f4b4d32"},
        {"", "0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
        {nullptr, "  feed\nsecond line", "feed"},
        {"\n", nullptr, "NOT SUPPORTED"},
        {nullptr, nullptr, "NOT SUPPORTED"},
        {long_id.c_str(), nullptr, cut_id.c_str()},
    };
    for (const Case& c : cases) {
        Machine().files.clear();
        if (c.etc) Machine().files["/etc/machine-id"] = c.etc;
        if (c.dbus) Machine().files["/var/lib/dbus/machine-id"] = c.dbus;
        char* id = nullptr;
        // The query allocates the text, "NOT SUPPORTED" included, and the caller releases it with
        // MM_FREE.
        Win32_GetMachineGuid(&id);
        ASSERT_NE(id, nullptr);
        EXPECT_STREQ(id, c.expected);
        MM_FREE(id);
    }
}

// Two packages of two cores with two threads each. The core ids repeat in both packages, so only
// the pair of physical id and core id names a core: (0,0), (0,1), (1,0) and (1,1) make 4, while
// the ids alone would make 2. Processors 4 to 7 repeat those pairs as second threads.
const char* const kTwoPackagesWithThreads =
    "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 1\nmodel name\t: Test CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 2\nmodel name\t: Test CPU @ 3.00GHz\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 3\nmodel name\t: Test CPU @ 3.00GHz\nphysical id\t: 1\ncore id\t\t: 1\n\n"
    "processor\t: 4\nmodel name\t: Test CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 5\nmodel name\t: Test CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 6\nmodel name\t: Test CPU @ 3.00GHz\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 7\nmodel name\t: Test CPU @ 3.00GHz\nphysical id\t: 1\ncore id\t\t: 1\n";

// Without core ids the number of processors online beats the entries listed (6 against 2), and the
// entries count only when that number is 0.
TEST_F(MachineFacts, ProcessorCounts)
{
    struct Case {
        const char* cpuinfo;  // null: no file
        long online;
        int cores, logical;
    } cases[] = {
        {kTwoPackagesWithThreads, 8, 4, 8},
        // No core ids (many ARM kernels): both are the processors online.
        {"processor\t: 0\nBogoMIPS\t: 48.00\n\nprocessor\t: 1\nBogoMIPS\t: 48.00\n", 6, 6, 6},
        {"processor\t: 0\n\nprocessor\t: 1\n", 0, 2, 2},
        {nullptr, 3, 3, 3},
        // Nothing known: the outputs stay.
        {nullptr, 0, -7, -7},
    };
    for (const Case& c : cases) {
        Machine().files.clear();
        if (c.cpuinfo) Machine().files["/proc/cpuinfo"] = c.cpuinfo;
        Machine().online = c.online;
        // No real count is negative, so -7 afterwards proves that the query did not write its
        // outputs.
        int cores = -7, logical = -7;
        Win32_GetProcessorCounts(&cores, &logical);
        EXPECT_EQ(cores, c.cores) << (c.cpuinfo ? c.cpuinfo : "-");
        EXPECT_EQ(logical, c.logical) << (c.cpuinfo ? c.cpuinfo : "-");
    }
}

// The position in the list matters: it is the number in the video_adapter_N keys, and the system
// text walks the list from its end.
void AddAdapter(const char* description, const char* device, int width, int height, int refresh, int bits)
{
    AdapterInfo a;
    a.description = description;
    a.device_name = device;
    a.desktop_width = width;
    a.desktop_height = height;
    a.refresh = refresh;
    a.bits_per_pixel = bits;
    GR_Graphics().adapters.push_back(a);
}

// The memory figures come from MemAvailable: 4000000 kB * 1024 = 4096000000 bytes = 0xf4240000,
// and the load is (16000000 - 4000000) / 16000000 = 75 percent. The quotes inside an adapter's
// description are dropped, since they would end the quoted text around it.
TEST_F(MachineFacts, SystemTextListsTheLastAdapterFirst)
{
    Machine().files["/proc/cpuinfo"] = kTwoPackagesWithThreads;
    Machine().files["/proc/meminfo"] = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
                                       "MemAvailable:    4000000 kB\n";
    AddAdapter("Left \"GPU\"", "DP-1", 1920, 1080, 60, 32);
    AddAdapter("Right", "HDMI-1", 1280, 1024, 75, 32);
    char* text = Win32_GetSystemInfoText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "\"cpu\" : \"Test CPU @ 3.00GHz\","
                       "\"cpuN\" : \"4,8\","
                       "\"w64\" : \"64\","
                       "\"phyM\" : \"0x00000000f4240000\","
                       "\"ldM\" : \"75\","
                       "\"mon\" : \"2,(1280,1024,75,32,'Right',0x00000000,)(1920,1080,60,32,'Left GPU',0x00000000,)\",");
    // This text is released with std::free, unlike the machine identifier, which needs MM_FREE.
    std::free(text);
}

TEST_F(MachineFacts, SystemTextWithoutFacts)
{
    Machine().has_uname = false;
    char* text = Win32_GetSystemInfoText();
    EXPECT_STREQ(text, "\"cpu\" : \"\",\"cpuN\" : \"0,0\",\"w64\" : \"32\",\"phyM\" : \"0x0000000000000000\","
                       "\"ldM\" : \"0\",\"mon\" : \"0,\",");
    std::free(text);
    // No MemAvailable: the free memory stands in.
    Machine().files["/proc/meminfo"] = "MemTotal: 1000 kB\nMemFree: 250 kB\n";
    text = Win32_GetSystemInfoText();
    // 250 kB * 1024 = 256000 = 0x3e800 bytes free, and 750 of 1000 kB in use make 75 percent.
    EXPECT_NE(std::string(text).find("\"phyM\" : \"0x000000000003e800\",\"ldM\" : \"75\","), std::string::npos) << text;
    std::free(text);
}

// Reads one map entry as text. A missing map or key gives a marker instead of a crash, so the
// comparison shows what was wrong. Reals are cut to whole numbers, so a real 0 and the text "0"
// look the same here.
std::string MapText(int32_t map, const char* key)
{
    CDS_Map* m = DS_Map_Get(map);
    if (m == nullptr) return "<no map>";
    RValue k = RValue_MakeUndefined();
    RValue_CreateString(&k, key);
    MapEntry* e = m->Find(&k);
    // The key was needed for the search only; the entry found belongs to the map and stays valid
    // after this.
    RValue_Free(&k);
    if (e == nullptr) return "<no key>";
    if (e->value.Kind() == VALUE_REAL) return std::to_string(int64_t(e->value.val));
    const char* t = RValue_GetStringText(&e->value);
    return t ? t : "";
}

TEST_F(MachineFacts, OsGetInfoDescribesAdaptersAndTheMachine)
{
    Machine().files["/etc/machine-id"] = "abc123\n";
    AddAdapter("Mesa Intel", "eDP-1", 2560, 1440, 60, 32);
    AddAdapter("", "HDMI-1", 1920, 1080, 60, 32);
    const int32_t map = int32_t(CallReal("os_get_info"));
    ASSERT_NE(DS_Map_Get(map), nullptr);
    // Five entries for each of the two adapters, and "udid": 2 * 5 + 1 = 11.
    EXPECT_EQ(DS_Map_Get(map)->Size(), 11);
    EXPECT_EQ(MapText(map, "udid"), "abc123");
    EXPECT_EQ(MapText(map, "video_adapter_0_name"), "Mesa Intel");
    EXPECT_EQ(MapText(map, "video_adapter_0_device_name"), "eDP-1");
    EXPECT_EQ(MapText(map, "video_adapter_1_device_name"), "HDMI-1");
    EXPECT_EQ(MapText(map, "video_adapter_1_driver_version_high"), "0");
    EXPECT_EQ(MapText(map, "video_adapter_1_driver_version_low"), "0");
    EXPECT_EQ(MapText(map, "video_adapter_1_device_identifier"), "{00000000-0000-0000-0000-000000000000}");

    // Without adapters and identifier: only "udid".
    GR_Graphics().adapters.clear();
    Machine().files.clear();
    const int32_t bare = int32_t(CallReal("os_get_info"));
    // Each call makes a map of its own; the first one is not filled again.
    EXPECT_NE(bare, map);
    EXPECT_EQ(DS_Map_Get(bare)->Size(), 1);
    EXPECT_EQ(MapText(bare, "udid"), "NOT SUPPORTED");
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

// The system's own readers on the machine running the tests: only answers
// every Linux gives.
TEST_F(MachineFacts, RealMachineAnswers)
{
    // From here on nothing planted in Machine() has an effect.
    OS_ResetSystemInfoProvider();
    // 65536 is version 1.0, so the -1 for an unknown version fails here.
    EXPECT_GE(Win32_GetOSVersion(), 65536.0);
    int cores = 0, logical = 0;
    Win32_GetProcessorCounts(&cores, &logical);
    EXPECT_GE(cores, 1);
    EXPECT_GE(logical, cores);
    char* text = Win32_GetSystemInfoText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).rfind("\"cpu\" : \"", 0), 0u) << text;
    EXPECT_NE(std::string(text).find("\"w64\" : \"64\","), std::string::npos) << text;
    std::free(text);
    EXPECT_EQ(std::string(Win32_GetLanguageCode()).empty(), false);
    char* id = nullptr;
    Win32_GetMachineGuid(&id);
    // A machine without an identifier passes as well, since "NOT SUPPORTED" is text too.
    EXPECT_GT(std::strlen(id), 0u);
    MM_FREE(id);
}

}  // namespace
}  // namespace platform_test
