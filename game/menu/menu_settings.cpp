/*
 * Moves the menu's options and costume choices between the ini file and the game's variables. Each
 * public function walks a fixed table that pairs an ini key with either a global (options) or a
 * slot of the menu instance (costumes). The helpers that read or write one key do not open
 * anything themselves, so they must run between Open and Close. Reads replace values that are not
 * finite, while writes store the current value as it stands.
 */
#include "game/menu/menu_settings.h"

#include <cmath>

#include "game/menu/menu_calls.h"
#include "game/vars.h"

namespace menu {

namespace {

constexpr const char* kFile = "savedata.ini";
constexpr const char* kSection = "save1";

// A stored number as the menu uses it; a value that is not finite (a text
// such as "1e999") would reach every gain and colour, so it takes the default.
double ReadKey(CInstance* self, const char* key, double fallback)
{
    const Arg section(kSection), name(key), def(fallback);
    const double value = CallReal(self, "ini_read_real", {&section, &name, &def});
    return std::isfinite(value) ? value : fallback;
}

void WriteKey(CInstance* self, const char* key, double value)
{
    const Arg section(kSection), name(key), real(value);
    CallVoid(self, "ini_write_real", {&section, &name, &real});
}

void Open(CInstance* self)
{
    const Arg file(kFile);
    CallVoid(self, "ini_open", {&file});
}

void Close(CInstance* self)
{
    // ini_close answers with a value of its own, which has to be released here because no caller
    // uses it.
    RValue text = Call(self, "ini_close");
    RValue_Free(&text);
}

struct GlobalKey {
    const char* key;
    int32_t global;
    double fallback;
};

struct CostumeKey {
    const char* key;
    int32_t slot;
};

// The costume keys in the order the reads take them.
const CostumeKey kCostumeReadOrder[] = {
    {"hair1", var::hair1}, {"robe1", var::robe1}, {"hak1", var::hak1}, {"hat1", var::hat1},
    {"hair2", var::hair2}, {"robe2", var::robe2}, {"hak2", var::hak2}, {"hat2", var::hat2},
};
const CostumeKey kColourKeys[] = {
    {"hval", var::hval},   {"sval", var::sval},   {"vval", var::vval},
    {"hval2", var::hval2}, {"sval2", var::sval2}, {"vval2", var::vval2},
};
// The order the writes take.
const CostumeKey kCostumeWriteOrder[] = {
    {"hair1", var::hair1}, {"hair2", var::hair2}, {"robe1", var::robe1}, {"robe2", var::robe2},
    {"hak1", var::hak1},   {"hak2", var::hak2},   {"hat1", var::hat1},   {"hat2", var::hat2},
    {"hval", var::hval},   {"sval", var::sval},   {"vval", var::vval},   {"hval2", var::hval2},
    {"sval2", var::sval2}, {"vval2", var::vval2},
};

void ReadCostumeKeys(CInstance* self)
{
    for (const CostumeKey& k : kCostumeReadOrder) SetReal(self, k.slot, ReadKey(self, k.key, 0));
    // The default is the slot's present value, so a file without hval leaves a hue of 120 at 120,
    // while a missing hair1 in the loop above goes back to 0. The colour slots should therefore be
    // filled before the first read.
    for (const CostumeKey& k : kColourKeys) SetReal(self, k.slot, ReadKey(self, k.key, Real(self, k.slot)));
}

}  // namespace

void Settings_ReadAll(CInstance* self)
{
    static const GlobalKey keys[] = {
        {"music", global_var::musicvolume, 1},   {"sound", global_var::soundvolume, 1},
        {"fullscreen", global_var::fullscreen, 0}, {"water", global_var::water, 1},
        {"subpixels", global_var::subpixels, 0}, {"cropped", global_var::cropped, 0},
        {"scoredisplay", global_var::scoredisplay, 1},
    };
    Open(self);
    for (const GlobalKey& k : keys) SetGlobal(k.global, ReadKey(self, k.key, k.fallback));
    ReadCostumeKeys(self);
    Close(self);
}

void Settings_ReadCostumes(CInstance* self)
{
    Open(self);
    ReadCostumeKeys(self);
    Close(self);
}

void Settings_WriteCostumes(CInstance* self)
{
    Open(self);
    for (const CostumeKey& k : kCostumeWriteOrder) WriteKey(self, k.key, Real(self, k.slot));
    Close(self);
}

void Settings_WriteOptions(CInstance* self)
{
    // Writing uses just the key and the global of each row; the fallback column is not looked at,
    // so its zeros never reach the file.
    static const GlobalKey keys[] = {
        {"sound", global_var::soundvolume, 0}, {"music", global_var::musicvolume, 0},
        {"fullscreen", global_var::fullscreen, 0}, {"water", global_var::water, 0},
        {"scoredisplay", global_var::scoredisplay, 0}, {"subpixels", global_var::subpixels, 0},
        {"cropped", global_var::cropped, 0},
    };
    Open(self);
    for (const GlobalKey& k : keys) WriteKey(self, k.key, Global(k.global));
    Close(self);
}

}  // namespace menu
