// The file-handle and file-system built-ins, and the family's registration.
#include <optional>
#include <string>

#include "core/memory/memory.h"
#include "core/system/console.h"
#include "core/text/text_utils.h"
#include "core/values/fetch.h"
#include "data/file_handles.h"
#include "data/file_system.h"
#include "data/ini_file.h"
#include "script/builtins/builtin_registry.h"

namespace {
// The text goes over as a bare C pointer with no length, so anything after an embedded zero byte
// cannot reach the result.
void SetText(RValue* result, const std::string& text) { RValue_SetString(result, text.c_str()); }

// The test asks whether the optional holds a value, not whether that value is nonzero: a held 0 or
// false is written as 0. An empty optional leaves result exactly as the caller passed it in. Going
// through double lets one template serve the bool, integer and real answers of the file layer.
template <typename T>
void SetRealIf(RValue* result, const std::optional<T>& value)
{
    if (value) RValue_SetReal(result, double(*value));
}

// Like SetRealIf for text: an empty string that is present is still written, and only a missing
// value leaves result alone.
void SetTextIf(RValue* result, const std::optional<std::string>& value)
{
    if (value) SetText(result, *value);
}

// Gives each routine the signature that the table's BuiltinRoutine column needs. The two instances
// and the argument count stay unnamed, so no body here can depend on them; a body that skips
// result or args casts it to void to keep the compiler quiet.
#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int, RValue* args)

BUILTIN(F_FileTextOpenRead) { RValue_SetReal(result, File_TextOpenRead(KXGetString(args, 0))); }
BUILTIN(F_FileTextOpenWrite) { RValue_SetReal(result, File_TextOpenWrite(KXGetString(args, 0))); }
BUILTIN(F_FileTextOpenAppend) { RValue_SetReal(result, File_TextOpenAppend(KXGetString(args, 0))); }
// Unlike the three opens above, this one tests the kind of the argument itself, so a number is
// turned away with -1 and not converted to text first.
BUILTIN(F_FileTextOpenFromString)
{
    if (args[0].Kind() != VALUE_STRING) {
        ErrorConsole->Output("ERROR!!! :: wrong type for filename\n");
        RValue_SetReal(result, -1);
        return;
    }
    // The kind was tested above, so the text can be taken straight from the value without the
    // conversion that KXGetString stands for.
    RValue_SetReal(result, File_TextOpenFromString(RValue_GetStringText(&args[0])));
}
BUILTIN(F_FileTextClose)
{
    (void)result;
    // Nothing is written to result here or in the other routines that cast it to void; the script
    // sees whatever the caller had put there.
    File_TextClose(KXGetInt32(args, 0));
}
BUILTIN(F_FileTextReadString) { SetTextIf(result, File_TextReadString(KXGetInt32(args, 0))); }
BUILTIN(F_FileTextReadLn) { SetTextIf(result, File_TextReadLn(KXGetInt32(args, 0))); }
BUILTIN(F_FileTextReadReal) { SetRealIf(result, File_TextReadReal(KXGetInt32(args, 0))); }
BUILTIN(F_FileTextEof) { SetRealIf(result, File_TextEof(KXGetInt32(args, 0))); }
BUILTIN(F_FileTextEoln) { SetRealIf(result, File_TextEoln(KXGetInt32(args, 0))); }
BUILTIN(F_FileTextWriteString)
{
    (void)result;
    File_TextWriteString(KXGetInt32(args, 0), KXGetString(args, 1));
}
BUILTIN(F_FileTextWriteReal)
{
    (void)result;
    File_TextWriteReal(KXGetInt32(args, 0), KXGetReal(args, 1));
}
BUILTIN(F_FileTextWriteLn)
{
    (void)result;
    File_TextWriteLn(KXGetInt32(args, 0));
}

// The second argument is cut to an integer and passed on as it is; no range is checked at this
// level.
BUILTIN(F_FileBinOpen) { RValue_SetReal(result, File_BinOpen(KXGetString(args, 0), KXGetInt32(args, 1))); }
BUILTIN(F_FileBinRewrite)
{
    (void)result;
    File_BinRewrite(KXGetInt32(args, 0));
}
BUILTIN(F_FileBinClose)
{
    (void)result;
    File_BinClose(KXGetInt32(args, 0));
}
BUILTIN(F_FileBinSeek)
{
    (void)result;
    File_BinSeek(KXGetInt32(args, 0), KXGetInt32(args, 1));
}
BUILTIN(F_FileBinPosition) { SetRealIf(result, File_BinPosition(KXGetInt32(args, 0))); }
BUILTIN(F_FileBinSize) { SetRealIf(result, File_BinSize(KXGetInt32(args, 0))); }
BUILTIN(F_FileBinReadByte) { SetRealIf(result, File_BinReadByte(KXGetInt32(args, 0))); }
BUILTIN(F_FileBinWriteByte)
{
    (void)result;
    File_BinWriteByte(KXGetInt32(args, 0), KXGetInt32(args, 1));
}

// The file_open_* group and the calls after it pass no handle: the file they work on is state kept
// behind the File_ routines. A script therefore has to open before it reads or writes, and
// file_close needs no argument.
BUILTIN(F_FileOpenRead)
{
    (void)result;
    File_OpenRead(KXGetString(args, 0));
}
BUILTIN(F_FileOpenWrite)
{
    (void)result;
    File_OpenWrite(KXGetString(args, 0));
}
BUILTIN(F_FileOpenAppend)
{
    (void)result;
    File_OpenAppend(KXGetString(args, 0));
}
BUILTIN(F_FileClose)
{
    (void)result;
    (void)args;
    File_Close();
}
BUILTIN(F_FileEof)
{
    (void)args;
    SetRealIf(result, File_Eof());
}
BUILTIN(F_FileReadString)
{
    (void)args;
    SetTextIf(result, File_ReadString());
}
BUILTIN(F_FileReadReal)
{
    (void)args;
    SetRealIf(result, File_ReadReal());
}
BUILTIN(F_FileReadLn)
{
    (void)args;
    SetTextIf(result, File_ReadLn());
}
BUILTIN(F_FileWriteString)
{
    (void)result;
    File_WriteString(KXGetString(args, 0));
}
BUILTIN(F_FileWriteReal)
{
    (void)result;
    File_WriteReal(KXGetReal(args, 0));
}
BUILTIN(F_FileWriteLn)
{
    (void)result;
    (void)args;
    File_WriteLn();
}

// Result is written on both outcomes, 1 or 0. F_FileDelete below differs: it leaves result alone
// when File_Delete answers an empty optional.
BUILTIN(F_FileExists) { RValue_SetReal(result, File_NameExists(KXGetString(args, 0)) ? 1 : 0); }
BUILTIN(F_FileDelete) { SetRealIf(result, File_Delete(KXGetString(args, 0))); }
BUILTIN(F_FileRename)
{
    // C++ does not fix the order in which the arguments of one call are evaluated. Fetching the
    // first name in its own statement makes sure argument 0 is converted before argument 1;
    // F_FileCopy and the routines below that use locals get the same order.
    const char* from = KXGetString(args, 0);
    SetRealIf(result, File_Rename(from, KXGetString(args, 1)));
}
BUILTIN(F_FileCopy)
{
    const char* from = KXGetString(args, 0);
    RValue_SetReal(result, File_Copy(from, KXGetString(args, 1)));
}
BUILTIN(F_DirectoryExists) { RValue_SetReal(result, File_DirectoryExistsByName(KXGetString(args, 0)) ? 1 : 0); }
BUILTIN(F_DirectoryCreate) { RValue_SetReal(result, File_DirectoryCreate(KXGetString(args, 0)) ? 1 : 0); }
BUILTIN(F_DirectoryDestroy)
{
    (void)result;
    File_DirectoryDestroy(KXGetString(args, 0));
}
BUILTIN(F_FileFindFirst)
{
    // Starts a search whose position is kept behind the File_Find routines. F_FileFindNext carries
    // on from it without any argument and F_FileFindClose ends it, so the three calls belong
    // together in that order.
    const char* mask = KXGetString(args, 0);
    SetText(result, File_FindFirst(mask, KXGetInt32(args, 1)));
}
BUILTIN(F_FileFindNext)
{
    (void)args;
    SetText(result, File_FindNext());
}
BUILTIN(F_FileFindClose)
{
    (void)result;
    (void)args;
    File_FindClose();
}
BUILTIN(F_FileAttributes) { RValue_SetReal(result, File_AttributesByName(KXGetString(args, 0))); }
BUILTIN(F_FilenameName) { SetText(result, File_GetName(KXGetString(args, 0))); }
// KXGetStringOrNull can answer null, which F_ListRead tests for; here the pointer goes on
// untested, so Filename_Path and Filename_Dir have to keep accepting null.
BUILTIN(F_FilenamePath) { SetText(result, Filename_Path(KXGetStringOrNull(args, 0))); }
BUILTIN(F_FilenameDir) { SetText(result, Filename_Dir(KXGetStringOrNull(args, 0))); }
BUILTIN(F_FilenameDrive) { SetText(result, File_GetDrive(KXGetString(args, 0))); }
BUILTIN(F_FilenameExt) { SetText(result, File_GetExtension(KXGetString(args, 0))); }
BUILTIN(F_FilenameChangeExt)
{
    const char* path = KXGetString(args, 0);
    SetText(result, Filename_ChangeExt(path, KXGetString(args, 1)));
}
BUILTIN(F_ExecuteProgram)
{
    // Three separate steps fix the order of the first two conversions; the flag in argument 2 is
    // converted last, inside the call.
    const char* program = KXGetString(args, 0);
    const char* arguments = KXGetString(args, 1);
    RValue_SetReal(result, File_ExecuteProgramInCurrentDirectory(program, arguments, KXGetBool(args, 2)));
}
BUILTIN(F_ExecuteShell)
{
    const char* file = KXGetString(args, 0);
    RValue_SetReal(result, File_ShellExecuteInCurrentDirectory(file, KXGetString(args, 1)));
}
// An unset variable reads as the empty text.
BUILTIN(F_EnvironmentGetVariable)
{
    // The text belongs to this routine once returned. It has to be freed after RValue_SetString
    // has read it, never before, and the unset case brings a null pointer to both lines below.
    char* value = Platform_GetEnvironmentVariable(KXGetString(args, 0));
    RValue_SetString(result, value != nullptr ? value : "");
    MM_FREE(value);
}
BUILTIN(F_ParameterCount)
{
    (void)args;
    RValue_SetReal(result, File_ParameterCount());
}
BUILTIN(F_ParameterString) { SetText(result, File_ParameterString(KXGetInt32(args, 0))); }

#undef BUILTIN

// One line of the registration table; the three fields go to Builtin_Register unchanged.
struct FileBuiltinRow {
    const char* name;
    BuiltinRoutine routine;
    int arguments;
};

// The count in a row has to cover the highest args index its routine reads, since the routines do
// not check it themselves: F_ExecuteProgram reads args[2], so its row says 3. Names are registered
// from top to bottom.
const FileBuiltinRow kFileBuiltins[] = {
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadLn, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteLn, 1},
    {"file_open_read", F_FileOpenRead, 1},
    {"file_open_write", F_FileOpenWrite, 1},
    {"file_open_append", F_FileOpenAppend, 1},
    {"file_close", F_FileClose, 0},
    {"file_read_string", F_FileReadString, 0},
    {"file_read_real", F_FileReadReal, 0},
    {"file_readln", F_FileReadLn, 0},
    {"file_write_string", F_FileWriteString, 1},
    {"file_write_real", F_FileWriteReal, 1},
    {"file_writeln", F_FileWriteLn, 0},
    {"file_eof", F_FileEof, 0},
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"execute_program", F_ExecuteProgram, 3},
    {"execute_shell", F_ExecuteShell, 2},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
};

}  // namespace

void Function_File_Init()
{
    // The handle tables are set up before a script name that could use them exists. Data_ResetAll
    // runs the same routine for a restart.
    File_InitTables();
    for (const FileBuiltinRow& row : kFileBuiltins) Builtin_Register(row.name, row.routine, row.arguments, 0);
    // The ini_* family has no start-up call of its own here; it is registered as part of this one.
    Ini_RegisterBuiltins();
}
