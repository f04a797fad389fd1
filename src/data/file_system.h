// Whole files and folders as the scripts see them: existence, delete, rename,
// copy, folders, the file search, attributes, the path-part functions,
// starting programs, the environment and the command-line parameters. Queries
// look in the save area and then the bundle; changes happen only in the save
// area. The path-part functions take '/' and '\' alike as separators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Everything before the last separator; "" when there is none or it is the
// first character.
std::string File_ExtractPath(const char* path);
std::string File_GetName(const char* path);       // after the last separator
std::string File_GetExtension(const char* path);  // from the last dot, dot included
std::string File_GetDrive(const char* path);      // "C:" style, else ""
std::string File_GetCurrentDirectory();
// An existing file (not a folder or device).
bool File_Exists(const char* path);
// Attribute bits (read-only 1, hidden 2, system 4, folder 16, archive 32)
// of what the path names; 0 when nothing.
uint32_t File_GetAttributes(const char* path);
// Deletes a folder tree without following symbolic links.
bool File_DeleteTree(const char* folder);
// Starts a program with its arguments split into words (no shell).
bool File_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait);
// Opens a file or address with the desktop's handler.
bool File_ShellExecute(const char* file, const char* parameters, const char* folder);

// The temporary folder: $TMPDIR or "/tmp", computed at start-up and kept.
void File_InitTempDirectory();
const std::string& File_GetTempDirectory();

// What execute_program calls between its polls while it waits (the window
// message pump); unset by default.
void File_SetMessagePump(void (*pump)());
bool File_HasMessagePump();  // [for tests]

// Engine routines of the built-ins. An empty optional leaves the built-in's
// result undefined.
bool File_NameExists(const char* name);
std::optional<bool> File_Delete(const char* name);
std::optional<bool> File_Rename(const char* old_name, const char* new_name);
int File_Copy(const char* source, const char* destination);
bool File_DirectoryExistsByName(const char* name);
bool File_DirectoryCreate(const char* name);
void File_DirectoryDestroy(const char* name);
std::string File_FindFirst(const char* mask, int32_t attributes);
std::string File_FindNext();
void File_FindClose();
uint32_t File_AttributesByName(const char* name);
// A null path is the fatal "null string passed to filename_path" (or _dir).
std::string Filename_Path(const char* path);
std::string Filename_Dir(const char* path);
std::string Filename_ChangeExt(const char* path, const char* extension);
int File_ExecuteProgramInCurrentDirectory(const char* program, const char* arguments, bool wait);
int File_ShellExecuteInCurrentDirectory(const char* file, const char* parameters);
// Token 0 is the program, then the command-line tokens.
int File_ParameterCount();
std::string File_ParameterString(int index);

// Ends the file search.
void File_ResetSearch();
// Nothing to release at the end of a run on this platform but finished
// programs.
void File_PlatformShutdown();

// Hands the variable registry the readers of game_save_id,
// working_directory and temp_directory.
void File_AddVariableFamily();

// Clears both file-handle tables and registers the ini, file-handle and
// file-system built-ins.
void Function_File_Init();
