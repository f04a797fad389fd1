// The built-in variables that read the file folders: game_save_id,
// working_directory and temp_directory (all read-only).
#include <iterator>

#include "data/file_system.h"
#include "data/save_area.h"
#include "script/variables/builtin_variables.h"

namespace {

bool GetGameSaveId(CInstance*, int32_t, RValue* out) { return RValue_SetString(out, LoadSave_GetSaveArea().c_str()); }

bool GetWorkingDirectory(CInstance*, int32_t, RValue* out)
{
    return RValue_SetString(out, LoadSave_GetWorkingDirectory().c_str());
}

// Goes through the getter, not the global, so the folder is computed even if nothing has asked for
// it before.
bool GetTempDirectory(CInstance*, int32_t, RValue* out) { return RValue_SetString(out, File_GetTempDirectory().c_str()); }

// Each row is a name, its reader and a null third entry, as these variables have no writer.
const BuiltinAccessor kFileVariableRows[] = {
    {"game_save_id", GetGameSaveId, nullptr},
    {"working_directory", GetWorkingDirectory, nullptr},
    {"temp_directory", GetTempDirectory, nullptr},
};

}  // namespace

// The count comes from the array, so a new row is registered without another change.
void File_AddVariableFamily() { Variable_AddAccessorFamily(kFileVariableRows, int(std::size(kFileVariableRows))); }
