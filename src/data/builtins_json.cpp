// The JSON, CSV, zip and secure map built-ins: fetch the arguments, call the
// engine routine, set the result.
#include <iterator>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "data/ds_csv.h"
#include "data/json.h"
#include "data/secure_map.h"
#include "data/zip.h"
#include "script/builtins/builtin_registry.h"

namespace {

#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int, RValue* args)

// The string that Json_Encode answers lives until the end of the full statement, so its c_str() is
// still valid while RValue_SetString reads it.
BUILTIN(F_JsonEncode) { RValue_SetString(result, Json_Encode(KXGetInt32(args, 0)).c_str()); }
// The value itself is passed on, not fetched text, so dealing with an argument of another kind is
// left to Json_Decode.
BUILTIN(F_JsonDecode) { RValue_SetReal(result, Json_Decode(&args[0])); }

BUILTIN(F_LoadCsv)
{
    // A value that is not a string is refused here with a report and -1; a number is not converted
    // into a file name.
    if (args[0].Kind() != VALUE_STRING) {
        Error_ReportRuntime("load_csv - parameter should be a filename", false);
        RValue_SetReal(result, -1);
        return;
    }
    RValue_SetReal(result, Csv_LoadGrid(RValue_GetStringText(&args[0])));
}

BUILTIN(F_ZipUnzip) { RValue_SetReal(result, Zip_Unzip(KXGetString(args, 0), KXGetString(args, 1))); }

BUILTIN(F_SecureSave) { RValue_SetReal(result, SecureMap_Save(KXGetInt32(args, 0), KXGetString(args, 1))); }
BUILTIN(F_SecureLoad) { RValue_SetReal(result, SecureMap_Load(KXGetString(args, 0))); }
// The buffer forms take an integer where the file forms take text: the second argument when
// saving, the only one when loading.
BUILTIN(F_SecureSaveBuffer) { RValue_SetReal(result, SecureMap_SaveBuffer(KXGetInt32(args, 0), KXGetInt32(args, 1))); }
BUILTIN(F_SecureLoadBuffer) { RValue_SetReal(result, SecureMap_LoadBuffer(KXGetInt32(args, 0))); }

struct Row {
    const char* name;
    BuiltinRoutine routine;
    int arguments;
};

// Each count matches the highest args index that its routine reads plus one; F_ZipUnzip reads
// args[1], so its row says 2.
const Row kJsonRows[] = {
    {"json_encode", F_JsonEncode, 1},
    {"json_decode", F_JsonDecode, 1},
    {"load_csv", F_LoadCsv, 1},
    {"zip_unzip", F_ZipUnzip, 2},
    {"ds_map_secure_save", F_SecureSave, 2},
    {"ds_map_secure_load", F_SecureLoad, 1},
    {"ds_map_secure_save_buffer", F_SecureSaveBuffer, 2},
    {"ds_map_secure_load_buffer", F_SecureLoadBuffer, 1},
};

}  // namespace

void Json_RegisterBuiltins()
{
    for (const Row& row : kJsonRows) Builtin_Register(row.name, row.routine, row.arguments, 0);
}

#undef BUILTIN
