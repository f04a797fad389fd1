// Files reached through small integer handles. The text family (file_text_*)
// and the binary family (file_bin_*) hold the whole file in a growable buffer
// while a handle is open and write it back through the save area when a
// writable handle closes; handles 1 to 31 per family. The legacy family
// (file_open_*, file_read_*, file_write_*) works on one file at a time
// through the C runtime, with CR LF line ends as text mode had them. All
// names go through the save-area rules: reads look in the save area, then the
// bundle; writes land in the save area.
//
// The engine routines below are what the built-ins call: misuse is reported
// as a runtime error with the family's fixed text, and a routine whose check
// failed answers nothing (std::nullopt), so the built-in leaves its result
// undefined.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Buffer_Base;

// One open file.
struct LoadSaveFile {
    Buffer_Base* buffer;  // owned
    bool text;
    std::string name;     // where it is written back (writable files only)
    bool write;
};

// Mode letters: 't' text, 'r' read, 'w' write, 'a' read, write and append,
// '+' write. Null when a reading mode finds no file and the mode does not
// write. A text file skips a leading UTF-8 byte-order mark.
LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode);
// Writes a writable file back (its used bytes) and frees it.
void LoadSave_FClose(LoadSaveFile* file);
int32_t LoadSave_FPosition(const LoadSaveFile* file);
// base 0 start, 1 current, 2 end; another base only answers the position.
int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int base);
bool LoadSave_FEof(const LoadSaveFile* file);
bool LoadSave_FEoln(const LoadSaveFile* file);
// The byte at the position, 0xFF past the end; steps on either way.
int LoadSave_FGetChar(LoadSaveFile* file);
// Skips white space, then reads the longest C-locale number; answers the
// characters it took (0: no number, value 0).
int LoadSave_FReadReal(LoadSaveFile* file, double* value);
int64_t LoadSave_FRead(LoadSaveFile* file, void* out, int64_t count);
int64_t LoadSave_FWrite(LoadSaveFile* file, const void* bytes, int64_t count);
// Every LF not already after a CR goes out as CR LF.
int64_t LoadSave_FWriteText(LoadSaveFile* file, const char* text);

constexpr int FILE_HANDLE_SLOTS = 32;  // handle 0 is never handed out

// Text files.
int32_t File_TextOpenRead(const char* name);
int32_t File_TextOpenWrite(const char* name);
int32_t File_TextOpenAppend(const char* name);
int32_t File_TextOpenFromString(const char* text);
void File_TextClose(int32_t handle);
std::optional<std::string> File_TextReadString(int32_t handle);
std::optional<std::string> File_TextReadLn(int32_t handle);
std::optional<double> File_TextReadReal(int32_t handle);
std::optional<bool> File_TextEof(int32_t handle);
std::optional<bool> File_TextEoln(int32_t handle);
bool File_TextWriteString(int32_t handle, const char* text);
bool File_TextWriteReal(int32_t handle, double value);
bool File_TextWriteLn(int32_t handle);

// Binary files: mode 0 read, 1 write, anything else read and write.
int32_t File_BinOpen(const char* name, int32_t mode);
void File_BinRewrite(int32_t handle);
void File_BinClose(int32_t handle);
void File_BinSeek(int32_t handle, int32_t position);
std::optional<int32_t> File_BinPosition(int32_t handle);
std::optional<int32_t> File_BinSize(int32_t handle);
std::optional<int32_t> File_BinReadByte(int32_t handle);
void File_BinWriteByte(int32_t handle, int32_t byte);

// The legacy single file.
void File_OpenRead(const char* name);
void File_OpenWrite(const char* name);
void File_OpenAppend(const char* name);
void File_Close();
std::optional<bool> File_Eof();
std::optional<std::string> File_ReadString();
std::optional<double> File_ReadReal();
std::optional<std::string> File_ReadLn();
void File_WriteString(const char* text);
void File_WriteReal(double value);
void File_WriteLn();

// Both tables back to all free (open files are dropped unwritten).
void File_InitTables();
// End of run: every binary and text handle still open and the legacy file are
// closed as their close built-ins close them (written whole).
void File_Shutdown();
