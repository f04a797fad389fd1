// The text and binary families never touch the disk while a handle is open:
// opening reads the whole file into a grow buffer, closing writes it back.
// The legacy file reads and writes through the C runtime; on this platform
// the C runtime has no text mode, so CR LF is made on the way out and read
// back as one line end, as the files have always been.
#include "data/file_handles.h"
#include "data/file_system.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/values/number_convert.h"
#include "data/buffer.h"
#include "data/save_area.h"
#include "os/files/files.h"

namespace {

// Serves text and binary files through numbered handles in two slot tables, plus one separate file
// at a time in g_legacy. An open routine finds a free slot, resolves the name to a path and has
// LoadSave_FOpen build a LoadSaveFile around a grow buffer; later calls check the handle through
// TextSlot or BinarySlot and work on that buffer. LoadSave_FClose saves a writable buffer and
// frees it, so written data reaches its file only once the handle is closed. The separate file is
// read through LegacyGet, while its writes collect in pending until LegacyClose. The tables and
// g_legacy are shared globals, used here without locking.
constexpr int kReadMode = 1, kWriteMode = 2;

// One entry of the text table. The slot owns its file from the open until File_TextClose or
// File_InitTables hands it to LoadSave_FClose; a default-constructed slot is a free one.
struct TextFileSlot {
    std::string name;
    LoadSaveFile* file = nullptr;
    int mode = 0;  // 0 free, 1 read, 2 write
};

// One entry of the binary table. Here in_use marks a taken slot, because mode 0 is a valid open
// mode (read) and cannot stand for free as it does in the text table.
struct BinaryFileSlot {
    std::string path;
    // Checked again at each byte access: 1 refuses reads and 0 ignores writes.
    int32_t mode = 0;  // as the script passed it
    LoadSaveFile* file = nullptr;
    bool in_use = false;
};

// State of the single open file. Reading uses the C stream in file and leaves path and pending
// empty; writing leaves file null and fills those two instead. Mode 0 means nothing is open.
struct LegacyFile {
    std::string name;
    FILE* file = nullptr;  // reading
    int mode = 0;
    std::string path;     // writing: the text is kept and replaces the file at close
    // On an append this starts out with the file's present contents, since the close replaces the
    // whole file rather than adding to it.
    std::string pending;
};

TextFileSlot g_text[FILE_HANDLE_SLOTS];
BinaryFileSlot g_binary[FILE_HANDLE_SLOTS];
LegacyFile g_legacy;

void Runtime(const char* message) { Error_ReportRuntime(message, false); }

// Looks for the letter anywhere in the mode, so the order of letters does not matter.
bool HasLetter(const char* mode, char c) { return std::strchr(mode, c) != nullptr; }

// An open file grows to what a file may hold (it may be read in that large):
// under the buffer bound, a write past 512 MiB was dropped without a word.
Buffer_Base* NewGrowBuffer(const uint8_t* bytes, size_t size)
{
    auto* b = new Buffer_Standard(int32_t(size), BUFFER_GROW, 1);
    b->size_bound = int64_t(LOADSAVE_NO_LIMIT);
    // With null bytes the buffer is only sized, and the caller fills it, as ReadGrowBuffer does.
    if (size > 0 && bytes != nullptr) std::memcpy(b->data, bytes, size);
    return b;
}

// The file read straight into a grow buffer of its size, the one copy of
// its bytes held; null when it cannot be read.
Buffer_Base* ReadGrowBuffer(const std::string& path)
{
    OS_InputFile file;
    if (path.empty() || !LoadSave_OpenRead(path.c_str(), &file)) return nullptr;
    Buffer_Base* b = NewGrowBuffer(nullptr, size_t(file.size));
    // A file that shrank while read is taken as far as it went.
    const size_t got = OS_ReadInput(file, 0, b->data, size_t(file.size));
    OS_CloseInput(&file);
    // Both counts drop to the bytes really read. If 100 were expected and 90 came, end-of-file
    // tests stop at 90 and a write-back saves 90, not ten bytes of filler.
    b->size = b->used_size = int32_t(got);
    return b;
}

// Finds the lowest free handle, starting at 1, or reports that the table is full and answers -1.
// The slot is not reserved: it stays free until the caller fills it, so an open that fails later
// has nothing to undo.
int FreeTextSlot()
{
    for (int h = 1; h < FILE_HANDLE_SLOTS; ++h)
        if (g_text[h].mode == 0) return h;
    Runtime("Cannot open another file (maximum exceeded).");
    return -1;
}

// The same search as FreeTextSlot over the binary table, with in_use as the test; the two families
// count their handles separately.
int FreeBinarySlot()
{
    for (int h = 1; h < FILE_HANDLE_SLOTS; ++h)
        if (!g_binary[h].in_use) return h;
    Runtime("Cannot open another file (maximum exceeded).");
    return -1;
}

// The gate for text handles: a slot is returned only when the handle is in range and open in the
// wanted mode, so reading from a write handle is reported just like an unopened one. Callers must
// stop on null, as the error has already been raised.
TextFileSlot* TextSlot(int32_t handle, int mode, const char* message)
{
    // The range tests come first because the later ones index the table with the handle.
    if (handle < 1 || handle >= FILE_HANDLE_SLOTS || g_text[handle].mode != mode || g_text[handle].file == nullptr) {
        Runtime(message);
        return nullptr;
    }
    return &g_text[handle];
}

TextFileSlot* ReadSlot(int32_t handle) { return TextSlot(handle, kReadMode, "File is not opened for reading."); }
TextFileSlot* WriteSlot(int32_t handle) { return TextSlot(handle, kWriteMode, "File not opened for writing."); }

// The gate for binary handles. It does not look at the mode; the byte read and write routines do
// that themselves.
BinaryFileSlot* BinarySlot(int32_t handle, const char* message)
{
    if (handle < 1 || handle >= FILE_HANDLE_SLOTS || !g_binary[handle].in_use || g_binary[handle].file == nullptr) {
        Runtime(message);
        return nullptr;
    }
    return &g_binary[handle];
}

// The path a name is read from: the save area when the file is there, else
// the bundle when it is there; "" when neither has it.
std::string ReadPath(const char* name)
{
    if (LoadSave_SaveFileExists(name)) return LoadSave_ResolveSavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ResolveBundlePath(name);
    return std::string();
}

// A file only the bundle has is copied into the save area before appending,
// so the bundle copy stays untouched. False when it could not be copied (past
// what a buffer counts, unreadable): appended to as empty, the save area's
// copy would hold only the new text and hide the file from every later read.
bool CopyBundleFileForAppend(const char* name, const std::string& save_path)
{
    // Having nothing to copy counts as success: there is no save path, the save area already has
    // its own copy, or the bundle has no such file and the append starts a new one.
    if (save_path.empty() || LoadSave_SaveFileExists(name) || !LoadSave_BundleFileExists(name)) return true;
    OS_InputFile file;
    if (!LoadSave_OpenRead(LoadSave_ResolveBundlePath(name).c_str(), &file)) return false;
    // A block at a time: the copy holds none of the file.
    const bool copied = LoadSave_ReplaceFileWith(save_path.c_str(), [&file](int fd, std::string* why) {
        if (OS_CopyInput(file, file.size, fd)) return true;
        *why = std::string("write failed: ") + std::strerror(errno);
        return false;
    });
    // The input is closed only now because the callback above reads from it while the replacement
    // is being written.
    OS_CloseInput(&file);
    return copied;
}

// The legacy file's reads, with CR LF read as one LF.
int LegacyGet()
{
    const int c = std::fgetc(g_legacy.file);
    if (c != '\r') return c;
    const int next = std::fgetc(g_legacy.file);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, g_legacy.file);
    return '\r';
}

// Adds text to pending with a CR before each LF, so "a", LF, "b" is stored as four bytes. Nothing
// is written to disk here.
void LegacyPut(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') g_legacy.pending += '\r';
        g_legacy.pending += *p;
    }
}

// Ends whichever mode is active: a reading stream is closed, a writing one has its pending text
// replace the file. The state is then reset, so a second call with nothing open does nothing.
void LegacyClose()
{
    if (g_legacy.file != nullptr) std::fclose(g_legacy.file);
    if (g_legacy.mode == kWriteMode) LoadSave_ReplaceFile(g_legacy.path.c_str(), g_legacy.pending.data(), g_legacy.pending.size());
    g_legacy = LegacyFile();
}

// The legacy file opened for writing: checked as writable now, written whole
// at its close.
void LegacyOpenWrite(const char* name, bool append)
{
    const std::string path = LoadSave_ResolveSavePath(name);
    if (path.empty()) return;
    File_CreateDirectoriesFor(path.c_str());
    // The copy must come before the test open below. That open creates a missing file, and
    // CopyBundleFileForAppend would then see a save-area copy and leave the bundle's text out.
    if (append && !CopyBundleFileForAppend(name, path)) return;
    // Append mode proves the file can be written, and creates it if missing, without cutting off
    // what is already there.
    FILE* f = File_OpenUTF8(path.c_str(), "ab");
    if (f == nullptr) return;
    std::fclose(f);
    std::string kept;
    if (append) {
        OS_InputFile file;
        // A file that cannot be held is not opened: its close would write over it.
        if (!LoadSave_OpenRead(path.c_str(), &file)) {
            if (OS_IsRegularFile(path.c_str())) return;
        } else {
            kept.resize(size_t(file.size));
            // Shrinks the string to the bytes actually read, so a short read leaves no zero bytes
            // before the appended text.
            kept.resize(OS_ReadInput(file, 0, kept.data(), kept.size()));
            OS_CloseInput(&file);
        }
    }
    // Only now does the mode become writing. Each early return above leaves g_legacy closed, and
    // later writes then report that no file is open.
    g_legacy = {name, nullptr, kWriteMode, path, std::move(kept)};
}

// Formats without regard to the C locale, so the decimal point is always a dot.
std::string FormatReal(double value, std::chars_format format, int precision)
{
    // Room for the longest result used here: the largest negative double in fixed form with 4
    // decimals takes a sign, 309 digits, a point and 4 decimals, 315 characters.
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, format, precision);
    return std::string(text, r.ptr);
}

}  // namespace

// Builds the in-memory file. Reading modes load the old contents, "w" without "r" or "a" starts
// empty, and "rw" loads the contents and also writes them back at close. A mode that writes can
// still yield null, but only when it also reads and an existing file could not be loaded; plain
// writing modes always get a file.
LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode)
{
    if (path == nullptr) path = "";
    const bool text = HasLetter(mode, 't');
    const bool reads = HasLetter(mode, 'r') || HasLetter(mode, 'a');
    const bool writes = HasLetter(mode, 'w') || HasLetter(mode, 'a') || HasLetter(mode, '+');
    Buffer_Base* buffer = nullptr;
    if (reads) {
        buffer = ReadGrowBuffer(LoadSave_ResolveBundlePath(path));
        if (buffer == nullptr) buffer = ReadGrowBuffer(LoadSave_ResolveSavePath(path));
        if (buffer != nullptr) {
            // The size test keeps the three-byte compare inside the data. The mark is stepped
            // over, not removed, so positions still count from the true start of the file.
            if (text && buffer->size > 2 && std::memcmp(buffer->data, "\xEF\xBB\xBF", 3) == 0) buffer->position = 3;
        } else if (writes && (LoadSave_BundleFileExists(path) || LoadSave_SaveFileExists(path))) {
            // There but not read (past what a buffer counts, or unreadable):
            // opened as empty, its close would write over it.
            return nullptr;
        }
    }
    if (!writes && buffer == nullptr) return nullptr;
    if (writes) {
        // A file that does not exist yet starts as an empty buffer when the mode may write.
        if (buffer == nullptr) buffer = NewGrowBuffer(nullptr, 0);
        else if (HasLetter(mode, 'a')) buffer->position = buffer->size;
    }
    auto* file = new LoadSaveFile {buffer, text, writes ? path : "", writes};
    return file;
}

// Saves first and frees after, since the bytes exist only in the buffer. A file without the write
// flag or without a name is just freed, which File_InitTables uses to drop files unsaved. The
// pointer must not be used afterwards.
void LoadSave_FClose(LoadSaveFile* file)
{
    if (file == nullptr) return;
    if (file->write && !file->name.empty()) file->buffer->Save(file->name.c_str(), 0, file->buffer->used_size);
    delete file->buffer;
    delete file;
}

int32_t LoadSave_FPosition(const LoadSaveFile* file) { return file->buffer->position; }

int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int base)
{
    if (base < 0 || base > 2) return file->buffer->position;
    return file->buffer->Seek(base, offset);
}

// The test is "at or past", not equality, because LoadSave_FGetChar steps on even at the end.
bool LoadSave_FEof(const LoadSaveFile* file) { return file->buffer->position >= file->buffer->size; }

bool LoadSave_FEoln(const LoadSaveFile* file)
{
    // The end of the file counts as the end of a line; returning here also keeps the byte access
    // below from going past the data.
    if (LoadSave_FEof(file)) return true;
    const uint8_t c = file->buffer->data[file->buffer->position];
    return c == '\r' || c == '\n';
}

int LoadSave_FGetChar(LoadSaveFile* file)
{
    Buffer_Base* b = file->buffer;
    // A real 0xFF byte looks the same as the end, so loops over this routine test LoadSave_FEof
    // first.
    const int c = b->position >= 0 && b->position < b->size ? b->data[b->position] : 0xFF;
    ++b->position;
    return c;
}

int LoadSave_FReadReal(LoadSaveFile* file, double* value)
{
    Buffer_Base* b = file->buffer;
    while (b->position < b->size && std::isspace(b->data[b->position])) ++b->position;
    *value = 0;
    if (b->position >= b->size) return 0;
    // The scan stops at the zero byte every buffer keeps after its data.
    const size_t taken = Number_ScanDecimal(reinterpret_cast<const char*>(b->data + b->position), value);
    // Moves past only the characters that formed the number. With "12 abc" the position ends on
    // the space, ready for the next read.
    b->position += int32_t(taken);
    return int(taken);
}

int64_t LoadSave_FRead(LoadSaveFile* file, void* out, int64_t count) { return file->buffer->ReadBytes(out, 1, count); }

int64_t LoadSave_FWrite(LoadSaveFile* file, const void* bytes, int64_t count)
{
    return file->buffer->WriteBytes(bytes, 1, count);
}

// Converts line ends in a copy and writes it in one go: "a", LF becomes "a", CR, LF, while an
// existing CR LF is kept. An LF in first place always gets a CR, as there is no earlier character
// in this text to look at.
int64_t LoadSave_FWriteText(LoadSaveFile* file, const char* text)
{
    if (text == nullptr || text[0] == '\0') return 0;
    const size_t length = std::strlen(text);
    std::string out;
    out.reserve(length + 16);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return LoadSave_FWrite(file, out.data(), int64_t(out.size()));
}

int32_t File_TextOpenRead(const char* name)
{
    const int h = FreeTextSlot();
    if (h < 0) return -1;
    const std::string path = ReadPath(name);
    if (path.empty()) {
        ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", name != nullptr ? name : "");
        return -1;
    }
    LoadSaveFile* file = LoadSave_FOpen(path.c_str(), "rt");
    if (file == nullptr) {
        ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return -1;
    }
    // The slot is filled only after the open has succeeded, so the failures above leave the handle
    // free.
    g_text[h] = {path, file, kReadMode};
    return h;
}

// Starts from an empty buffer, without loading earlier contents. The result of LoadSave_FOpen
// needs no null test because mode "w" always yields a file.
int32_t File_TextOpenWrite(const char* name)
{
    const int h = FreeTextSlot();
    if (h < 0) return -1;
    const std::string path = LoadSave_ResolveSavePath(name);
    File_CreateDirectoriesFor(path.c_str());
    g_text[h] = {path, LoadSave_FOpen(path.c_str(), "w"), kWriteMode};
    return h;
}

int32_t File_TextOpenAppend(const char* name)
{
    const int h = FreeTextSlot();
    if (h < 0) return -1;
    const std::string path = LoadSave_ResolveSavePath(name);
    File_CreateDirectoriesFor(path.c_str());
    // A bundle file has to be in the save area before the open, which then loads it and sets the
    // position to its end. Null means the copy failed or an existing file could not be loaded;
    // giving up here keeps that file from being overwritten at close.
    LoadSaveFile* file = CopyBundleFileForAppend(name, path) ? LoadSave_FOpen(path.c_str(), "a+") : nullptr;
    if (file == nullptr) {
        ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return -1;
    }
    g_text[h] = {path, file, kWriteMode};
    return h;
}

// Gives a string the same reading routines as a file. The text is copied up to its first zero
// byte, null reads as empty, and with no name and no write flag the close saves nothing.
int32_t File_TextOpenFromString(const char* text)
{
    const int h = FreeTextSlot();
    if (h < 0) return -1;
    if (text == nullptr) text = "";
    auto* file = new LoadSaveFile {NewGrowBuffer(reinterpret_cast<const uint8_t*>(text), std::strlen(text)), true, "", false};
    g_text[h] = {"FileFromString", file, kReadMode};
    return h;
}

// Reports only a handle out of range; a free slot passes quietly and is reset again.
void File_TextClose(int32_t handle)
{
    if (handle < 1 || handle >= FILE_HANDLE_SLOTS) {
        Runtime("Trying to close text file that has not been opened.");
        return;
    }
    TextFileSlot& slot = g_text[handle];
    if (slot.mode == kReadMode || slot.mode == kWriteMode) LoadSave_FClose(slot.file);
    slot = TextFileSlot();
}

// Reads up to the line end but not over it. With "ab", CR, LF, "cd" the first call gives "ab" and
// further calls give an empty string, until File_TextReadLn takes the CR LF.
std::optional<std::string> File_TextReadString(int32_t handle)
{
    TextFileSlot* slot = ReadSlot(handle);
    if (slot == nullptr) return std::nullopt;
    std::string text;
    text.reserve(1024);
    LoadSaveFile* f = slot->file;
    while (!LoadSave_FEof(f)) {
        const int c = LoadSave_FGetChar(f);
        if (c == '\r' || c == '\n') {
            // LoadSave_FGetChar has already stepped over the line end, so the position goes back
            // by one to leave it unread.
            --f->buffer->position;
            break;
        }
        // Bytes of value 0xFF are left out of the result.
        if (c != 0xFF) text += char(c);
    }
    return text;
}

// Reads the rest of the line with its ending included, so a CR LF comes back as both characters.
// Only LF ends the line; a lone CR is kept as text. At the end of the file the result is an empty
// string, not nullopt.
std::optional<std::string> File_TextReadLn(int32_t handle)
{
    TextFileSlot* slot = ReadSlot(handle);
    if (slot == nullptr) return std::nullopt;
    std::string text;
    LoadSaveFile* f = slot->file;
    while (!LoadSave_FEof(f)) {
        const int c = LoadSave_FGetChar(f);
        text += char(c);
        if (c == '\n') break;
    }
    return text;
}

// Where no number is found the answer is 0, the same as for a written 0; nullopt is kept for a bad
// handle.
std::optional<double> File_TextReadReal(int32_t handle)
{
    TextFileSlot* slot = ReadSlot(handle);
    if (slot == nullptr) return std::nullopt;
    double value = 0;
    LoadSave_FReadReal(slot->file, &value);
    return value;
}

std::optional<bool> File_TextEof(int32_t handle)
{
    TextFileSlot* slot = ReadSlot(handle);
    if (slot == nullptr) return std::nullopt;
    return LoadSave_FEof(slot->file);
}

std::optional<bool> File_TextEoln(int32_t handle)
{
    TextFileSlot* slot = ReadSlot(handle);
    if (slot == nullptr) return std::nullopt;
    return LoadSave_FEoln(slot->file);
}

bool File_TextWriteString(int32_t handle, const char* text)
{
    TextFileSlot* slot = WriteSlot(handle);
    if (slot == nullptr) return false;
    LoadSave_FWriteText(slot->file, text);
    return true;
}

bool File_TextWriteReal(int32_t handle, double value)
{
    TextFileSlot* slot = WriteSlot(handle);
    if (slot == nullptr) return false;
    // Six significant digits, so 0.1234567 is written as 0.123457. The space after it keeps two
    // reals written in a row apart for File_TextReadReal.
    const std::string text = FormatReal(value, std::chars_format::general, 6) + " ";
    LoadSave_FWriteText(slot->file, text.c_str());
    return true;
}

bool File_TextWriteLn(int32_t handle)
{
    TextFileSlot* slot = WriteSlot(handle);
    if (slot == nullptr) return false;
    LoadSave_FWriteText(slot->file, "\n");
    return true;
}

int32_t File_BinOpen(const char* name, int32_t mode)
{
    const int h = FreeBinarySlot();
    if (h < 0) return -1;
    std::string path = ReadPath(name);
    // A name found in neither place gets its save-area path, so a writing mode can create the file
    // there. In mode 0 the open below then fails and is reported.
    if (path.empty()) path = LoadSave_ResolveSavePath(name);
    LoadSaveFile* file = nullptr;
    if (mode == 0) {
        file = LoadSave_FOpen(path.c_str(), "rb");
    } else {
        File_CreateDirectoriesFor(path.c_str());
        // Mode 1 starts empty and ignores old contents; the remaining modes load them first and
        // may change them in place.
        file = LoadSave_FOpen(path.c_str(), mode == 1 ? "wb" : "rw");
    }
    if (file == nullptr) {
        ErrorConsole->Output("Error opening binary file %s\n", name != nullptr ? name : "");
        return -1;
    }
    g_binary[h] = {path, mode, file, true};
    return h;
}

// Empties the file and leaves the handle open for writing, whatever mode it was opened in. A
// writable file is first saved by the close, then reopened under the path kept in the slot. "wb+"
// loads nothing and cannot answer null, so the slot still has a file; with mode 1 set, byte reads
// are refused from here on.
void File_BinRewrite(int32_t handle)
{
    BinaryFileSlot* slot = BinarySlot(handle, "Trying to rewrite unopened file.");
    if (slot == nullptr) return;
    LoadSave_FClose(slot->file);
    slot->file = LoadSave_FOpen(slot->path.c_str(), "wb+");
    slot->mode = 1;
}

void File_BinClose(int32_t handle)
{
    BinaryFileSlot* slot = BinarySlot(handle, "Trying to close unopened file.");
    if (slot == nullptr) return;
    LoadSave_FClose(slot->file);
    *slot = BinaryFileSlot();
}

void File_BinSeek(int32_t handle, int32_t position)
{
    BinaryFileSlot* slot = BinarySlot(handle, "File is not opened.");
    if (slot != nullptr) LoadSave_FSeek(slot->file, position < 0 ? 0 : position, 0);
}

std::optional<int32_t> File_BinPosition(int32_t handle)
{
    BinaryFileSlot* slot = BinarySlot(handle, "File is not opened.");
    if (slot == nullptr) return std::nullopt;
    return LoadSave_FPosition(slot->file);
}

// Measures by seeking: the position at the end is the size, and the old position is put back. At
// position 10 of a 100-byte file it answers 100 and leaves the position at 10.
std::optional<int32_t> File_BinSize(int32_t handle)
{
    BinaryFileSlot* slot = BinarySlot(handle, "File is not opened.");
    if (slot == nullptr) return std::nullopt;
    const int32_t at = LoadSave_FPosition(slot->file);
    const int32_t size = LoadSave_FSeek(slot->file, 0, 2);
    LoadSave_FSeek(slot->file, at, 0);
    return size;
}

std::optional<int32_t> File_BinReadByte(int32_t handle)
{
    BinaryFileSlot* slot = BinarySlot(handle, "File is not opened.");
    if (slot == nullptr) return std::nullopt;
    uint8_t byte = 0;
    // Modes other than 0, 1 and 2 open read-write, so they read too.
    if (slot->mode == 1 || LoadSave_FRead(slot->file, &byte, 1) != 1) {
        // Reading at the end of the file and reading from a write-only handle both land here and
        // answer 0, whereas a bad handle answers nothing.
        Runtime("Error reading byte.");
        return 0;
    }
    return byte;
}

void File_BinWriteByte(int32_t handle, int32_t byte)
{
    BinaryFileSlot* slot = BinarySlot(handle, "File is not opened.");
    if (slot == nullptr || slot->mode == 0) return;
    // Only the low eight bits are kept: 256 is written as 0, 300 as 44 and -1 as 255.
    const uint8_t b = uint8_t(byte);
    LoadSave_FWrite(slot->file, &b, 1);
}

void File_OpenRead(const char* name)
{
    // The previous file is closed before the name is looked up, because its pending text reaches
    // the disk only then; a file just written can so be opened for reading at once.
    LegacyClose();
    const std::string path = ReadPath(name);
    if (path.empty() || !File_Exists(path.c_str())) return;
    FILE* f = File_OpenUTF8(path.c_str(), "rb");
    if (f == nullptr) return;
    g_legacy = {name, f, kReadMode, "", ""};
}

void File_OpenWrite(const char* name)
{
    // Tested before the close below, so a null name leaves the file that is open now untouched.
    if (name == nullptr) {
        Runtime("Error opening file for writing.");
        return;
    }
    LegacyClose();
    LegacyOpenWrite(name, false);
}

void File_OpenAppend(const char* name)
{
    if (name == nullptr) {
        Runtime("Error opening file for appending.");
        return;
    }
    LegacyClose();
    LegacyOpenWrite(name, true);
}

void File_Close() { LegacyClose(); }

std::optional<bool> File_Eof()
{
    if (g_legacy.mode != kReadMode) {
        Runtime("File is not opened for reading.");
        return std::nullopt;
    }
    // Turns true only after a read has run into the end; having read the last byte is not enough.
    return std::feof(g_legacy.file) != 0;
}

// Unlike File_TextReadString, this takes the line end out of the stream, though it is not part of
// the result, so the next call starts on the next line. After 1024 characters it stops early and
// the rest of the line is left for the next read.
std::optional<std::string> File_ReadString()
{
    if (g_legacy.mode != kReadMode) {
        Runtime("File not opened for reading.");
        return std::nullopt;
    }
    std::string text;
    while (text.size() < 1024) {
        const int c = LegacyGet();
        if (c == EOF || c == '\n' || c == '\r') break;
        text += char(c);
    }
    return text;
}

// Skips white space, gathers characters that can form a decimal number, then converts them. From
// "1.5e+3x" it collects "1.5e+3", leaves "x" unread and answers 1500. Without a number the answer
// is 0.
std::optional<double> File_ReadReal()
{
    if (g_legacy.mode != kReadMode) {
        Runtime("File not opened for reading.");
        return std::nullopt;
    }
    int c = LegacyGet();
    while (c != EOF && std::isspace(c)) c = LegacyGet();
    // The characters a decimal real may hold; the first that cannot belong
    // to one is put back.
    std::string number;
    bool exponent = false;
    while (c != EOF && number.size() < 512) {
        // A sign fits only at the start or right after the exponent letter, so "1e5-3" stops after
        // "1e5". The bit 0x20 turns "E" into "e" for the compare.
        const bool sign = (c == '+' || c == '-') && (number.empty() || (number.back() | 0x20) == 'e');
        const bool fits = std::isdigit(c) || c == '.' || sign || ((c == 'e' || c == 'E') && !exponent && !number.empty());
        if (!fits) break;
        if (c == 'e' || c == 'E') exponent = true;
        number += char(c);
        c = LegacyGet();
    }
    // The character that ended the number belongs to the next read. A CR LF goes back as a single
    // LF, which still reads as one line end.
    if (c != EOF) std::ungetc(c, g_legacy.file);
    double value = 0;
    Number_ScanDecimal(number.c_str(), &value);
    return value;
}

// Returns the line with its LF, where a CR LF has become one LF, in pieces of at most 1024
// characters. A result without an LF at its end means the end of the file or a longer line.
std::optional<std::string> File_ReadLn()
{
    if (g_legacy.mode != kReadMode) {
        Runtime("File not opened for reading.");
        return std::nullopt;
    }
    std::string text;
    while (text.size() < 1024) {
        const int c = LegacyGet();
        if (c == EOF) break;
        text += char(c);
        if (c == '\n') break;
    }
    return text;
}

void File_WriteString(const char* text)
{
    if (g_legacy.mode != kWriteMode) {
        Runtime("File not opened for writing.");
        return;
    }
    LegacyPut(text != nullptr ? text : "");
}

void File_WriteReal(double value)
{
    if (g_legacy.mode != kWriteMode) {
        Runtime("File not opened for writing.");
        return;
    }
    std::string text = FormatReal(value, std::chars_format::fixed, 4);
    // Pads with spaces on the left to at least 10 characters: 3.14159 becomes "3.1416" with four
    // spaces before it. Longer numbers are not cut.
    if (text.size() < 10) text.insert(0, 10 - text.size(), ' ');
    LegacyPut(text.c_str());
}

void File_WriteLn()
{
    if (g_legacy.mode != kWriteMode) {
        Runtime("File not opened for writing.");
        return;
    }
    LegacyPut("\n");
}

void File_InitTables()
{
    for (TextFileSlot& slot : g_text) {
        if (slot.file != nullptr) {
            // Clearing the flag makes LoadSave_FClose free the buffer without saving it.
            slot.file->write = false;
            LoadSave_FClose(slot.file);
        }
        slot = TextFileSlot();
    }
    for (BinaryFileSlot& slot : g_binary) {
        if (slot.file != nullptr) {
            slot.file->write = false;
            LoadSave_FClose(slot.file);
        }
        slot = BinaryFileSlot();
    }
    // The legacy file is not in either table and gets its ordinary close, so text pending there is
    // written.
    LegacyClose();
}

void File_Shutdown()
{
    // Goes through File_BinClose so that writable files are saved before the slots are reset
    // below.
    for (int h = 1; h < FILE_HANDLE_SLOTS; ++h)
        if (g_binary[h].in_use && g_binary[h].file != nullptr) File_BinClose(h);
    for (BinaryFileSlot& slot : g_binary) slot = BinaryFileSlot();
    // Text a game wrote and never closed is its data all the same.
    for (int h = 1; h < FILE_HANDLE_SLOTS; ++h)
        if (g_text[h].mode != 0) File_TextClose(h);
    LegacyClose();
}
