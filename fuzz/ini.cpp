// An ini file as ini_open reads it: every key read back as text and number,
// one value set and the file written and read again, where that value must
// be found.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/ini_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    Fuzz_WriteSaveFile("fuzz.ini", data, size);
    IniFile ini("fuzz.ini");
    for (const IniSection& section : ini.Sections()) {
        for (const IniKey& key : section.keys) {
            ini.FindKey(section.name.c_str(), key.name.c_str());
            ini.FindKeyNoCase(section.name.c_str(), key.name.c_str());
        }
    }
    if (!ini.Sections().empty() && !ini.Sections().front().keys.empty()) {
        const std::string section = ini.Sections().front().name;
        const std::string key = ini.Sections().front().keys.front().name;
        ini.DeleteKey(section.c_str(), key.c_str());
    }
    ini.SetValue("fuzz section", "fuzz key", "fuzz value");
    ini.ToText();  // writes fuzz.ini
    IniFile again("fuzz.ini");
    const IniKey* found = again.FindKey("fuzz section", "fuzz key");
    const char* value = found != nullptr ? found->value.c_str() : nullptr;
    if (value == nullptr || std::strcmp(value, "fuzz value") != 0) {
        std::fprintf(stderr, "a value written is not read back (%s)\n", value ? value : "missing");
        std::abort();
    }
    return 0;
}
