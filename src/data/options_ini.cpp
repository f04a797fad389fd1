#include "data/options_ini.h"

#include "core/memory/memory.h"
#include "data/ini_file.h"
#include "data/save_area.h"

namespace {

struct IniOptionsSource : OptionsIniSource {
    IniFile ini;
    const char* FindKey(const char* section, const char* key) const override
    {
        IniKey* k = const_cast<IniFile&>(ini).FindKeyNoCase(section, key);
        return k != nullptr ? k->value.c_str() : nullptr;
    }
};

}  // namespace

std::unique_ptr<OptionsIniSource> OptionsIni_Open(const char* path)
{
    auto source = std::make_unique<IniOptionsSource>();
    // The options are read before the header names the game, so there may be
    // no save area yet: the copy beside the game is read then.
    if (!LoadSave_GetSaveArea().empty() && LoadSave_SaveFileExists(path)) {
        source->ini = IniFile(path, OPTIONS_INI_MAX_BYTES);
        return source;
    }
    size_t size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile(path, &size, OPTIONS_INI_MAX_BYTES);
    if (bytes == nullptr) return nullptr;
    source->ini.ParseText(reinterpret_cast<const char*>(bytes));
    MM_FREE(bytes);
    return source;
}

void OptionsIni_Install() { OptionsIni_SetOpener(OptionsIni_Open); }
