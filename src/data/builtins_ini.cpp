// The ini_* built-ins over CurrentIni.
#include <string>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/value_text.h"
#include "data/ini_file.h"
#include "script/builtins/builtin_registry.h"

namespace {

// The current ini, or null with the read-side message.
IniFile* IniForUse()
{
    // The report does not end the call: null is still returned, so every caller needs its own null
    // test before it touches the ini.
    if (CurrentIni == nullptr) Error_ReportRuntime("Trying to read from undefined INI file", false);
    return CurrentIni;
}

// Same lookup with the change-side message. The two delete routines use it; the write routines go
// through IniForUse and so report its text instead.
IniFile* IniForChange()
{
    if (CurrentIni == nullptr) Error_ReportRuntime("Trying to change undefined INI file", false);
    return CurrentIni;
}

// Neither open routine names its result parameter, so a script learns nothing from the return
// value about whether the open worked.
void F_IniOpen(RValue*, CInstance*, CInstance*, int, RValue* args) { Ini_Open(KXGetString(args, 0)); }

void F_IniOpenFromString(RValue*, CInstance*, CInstance*, int, RValue* args) { Ini_OpenFromString(KXGetString(args, 0)); }

void F_IniClose(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // The local keeps the closed ini's text alive while its c_str() is read on the next line. No
    // test for an open ini is made, so Ini_Close also runs when CurrentIni is null.
    const std::string text = Ini_Close();
    RValue_SetString(result, text.c_str());
}

void F_IniReadString(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = IniForUse();
    // With no ini open, result stays unwritten and the default in args[2] is not used, in contrast
    // to F_IniReadReal.
    if (ini == nullptr) return;
    const char* section = KXGetString(args, 0);
    const char* key = KXGetString(args, 1);
    // Presence of the key decides, not its content: a key stored with an empty value answers the
    // empty text and not the default.
    if (IniKey* k = ini->FindKey(section, key)) {
        RValue_SetString(result, k->value.c_str());
        return;
    }
    // The default as values print: integral reals without decimals, others with two.
    char* text = Text_ValueToString(&args[2], 64, nullptr);
    RValue_SetString(result, text != nullptr ? text : "");
    // Text_ValueToString hands over a buffer that this routine owns, so it is freed once
    // RValue_SetString has read it.
    if (text != nullptr) MM_FREE(text);
}

void F_IniReadReal(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // All three arguments are converted before the ini is looked at, because the fallback is
    // needed on both paths: with no ini open the script gets the report and also its own default.
    const char* section = KXGetString(args, 0);
    const char* key = KXGetString(args, 1);
    const double fallback = KXGetReal(args, 2);
    if (IniForUse() == nullptr) {
        RValue_SetReal(result, fallback);
        return;
    }
    // Only the null test of IniForUse matters above; Ini_ReadReal takes no ini argument and finds
    // the current one itself.
    RValue_SetReal(result, Ini_ReadReal(section, key, fallback));
}

void F_IniWriteString(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = IniForUse();
    if (ini == nullptr) return;
    ini->SetValue(KXGetString(args, 0), KXGetString(args, 1), KXGetString(args, 2));
}

void F_IniWriteReal(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    if (IniForUse() == nullptr) return;
    Ini_WriteReal(KXGetString(args, 0), KXGetString(args, 1), KXGetReal(args, 2));
}

void F_IniKeyExists(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = IniForUse();
    if (ini == nullptr) return;
    // Only the pointer is tested, so a key with an empty value counts as existing.
    RValue_SetReal(result, ini->FindKey(KXGetString(args, 0), KXGetString(args, 1)) != nullptr ? 1 : 0);
}

void F_IniSectionExists(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = IniForUse();
    if (ini == nullptr) return;
    RValue_SetReal(result, ini->FindSection(KXGetString(args, 0)) != nullptr ? 1 : 0);
}

void F_IniKeyDelete(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = IniForChange();
    if (ini != nullptr) ini->DeleteKey(KXGetString(args, 0), KXGetString(args, 1));
}

void F_IniSectionDelete(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = IniForChange();
    if (ini != nullptr) ini->DeleteSection(KXGetString(args, 0));
}

struct IniBuiltinRow {
    const char* name;
    BuiltinRoutine routine;
    int arguments;
};

// The count includes the default of the two read routines: section, key and default make 3, and
// args[2] is read without a further check.
const IniBuiltinRow kIniBuiltins[] = {
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_open", F_IniOpen, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
};

}  // namespace

// Called from Function_File_Init, after the file built-ins are in the registry.
void Ini_RegisterBuiltins()
{
    for (const IniBuiltinRow& row : kIniBuiltins) Builtin_Register(row.name, row.routine, row.arguments, 0);
}
