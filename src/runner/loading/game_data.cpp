// The file is copied into writable memory from the memory manager, its
// container is checked once (FORM length, every chunk inside the file, the
// chunk order, where STRG lies), and from then on the pre-pass and the
// dispatcher walk the checked chunk list with one reader per chunk.
#include "runner/loading/game_data.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/system/code_frame.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "lang/library/builtin_objects.h"
#include "lang/runtime/object_runtime.h"
#include "lang/objects/script_object.h"
#include "os/files/files.h"
#include "os/files/input_file.h"
#include "os/system/prefault.h"
#include "runner/loading/code_chunks.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/debug_info.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/language.h"
#include "runner/instances/object.h"
#include "runner/paths/path.h"
#include "runner/instances/run_room.h"
#include "runner/events/timeline.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/variables/variables.h"

namespace {

GameDataState& g_state = GameData_WritableState();
GameDataHooks g_hooks;

struct ChunkDispatch {
    uint32_t tag;
    ChunkReaderFn reader;  // null: accepted unread (skipped, or its reader is not plugged in)
};

bool ReadGlobalInitList(DataReader& r);
bool ReadScriptList(DataReader& r);
bool ReadTexturePageList(DataReader& r);

// The table every load starts from. Tags whose owners come later have no
// reader until they plug one in.
const ChunkDispatch kDefaultDispatch[] = {
    {tags::GEN8, GameData_LoadGeneral}, {tags::GEN7, GameData_LoadGeneralOld},
    {tags::GENL, GameData_LoadGeneralOld}, {tags::OPTN, Option_Load}, {tags::LANG, Language_Load},
    {tags::EXTN, nullptr}, {tags::SOND, nullptr}, {tags::AGRP, nullptr}, {tags::AUDO, nullptr},
    {tags::SPRT, nullptr}, {tags::BGND, nullptr}, {tags::FONT, nullptr}, {tags::PATH, Path_Load},
    {tags::SCPT, ReadScriptList}, {tags::GLOB, ReadGlobalInitList}, {tags::SHDR, nullptr},
    {tags::TMLN, TimeLine_Load}, {tags::OBJT, Object_Load}, {tags::ROOM, nullptr},
    {tags::TPAG, ReadTexturePageList}, {tags::TXTR, nullptr}, {tags::EMBI, nullptr},
    {tags::CODE, nullptr}, {tags::FUNC, FUNC_Load},
    // Read by the header pre-pass (CODE too), or carried but never read.
    {tags::STRG, nullptr}, {tags::VARI, nullptr}, {tags::DAFL, nullptr}, {tags::HELP, nullptr},
    {tags::RASP, nullptr}, {tags::PSPS, nullptr}, {tags::STAT, nullptr},
};

std::vector<ChunkDispatch> g_dispatch(std::begin(kDefaultDispatch), std::end(kDefaultDispatch));

const ChunkDispatch* FindDispatch(uint32_t tag)
{
    for (const ChunkDispatch& d : g_dispatch)
        if (d.tag == tag) return &d;
    return nullptr;
}

// The kind a tag names: the three header tags are one kind.
uint32_t ChunkKind(uint32_t tag) { return IsHeaderTag(tag) ? tags::GEN8 : tag; }

// The kept chunk of a kind (any length), or null.
const ChunkEntry* KeptChunk(uint32_t kind)
{
    for (const ChunkEntry& c : g_state.chunks)
        if (ChunkKind(c.tag) == kind) return &c;
    return nullptr;
}

DataReader ChunkReader(const ChunkEntry& chunk, LoadError& error)
{
    uint64_t data = chunk.offset + kChunkHeaderSize;
    return DataReader(g_state.file, error, chunk.tag, data, data + chunk.length);
}

// Keeps the first fault of a load step.
void Keep(const LoadError& error)
{
    if (error.failed && !g_state.error.failed) g_state.error = error;
}

bool ReadGlobalInitList(DataReader& r)
{
    RecordList list = r.List(r.begin());
    int64_t code_count = GameData_CodeCount();
    for (uint32_t i = 0; i < list.count && r.ok(); ++i)
        r.Index(list.entries + uint64_t(i) * 4, code_count, "global initialisation code id");
    if (!r.ok()) return false;
    g_state.global_init_code = list;
    // The entries run in this order when the game is prepared.
    const uint8_t* chunk = r.Bytes(r.begin(), r.length());
    if (chunk == nullptr || !Script_LoadGlobalInit(chunk, size_t(r.length())))
        return r.Fail(r.begin(), "the global initialisation list cannot be read");
    return true;
}

// The script table: every record's name and, in a game with code, its code
// id are checked here; the table itself is built by Script_Load, and
// Script_Prepare binds each script to its code.
bool ReadScriptList(DataReader& r)
{
    RecordList list = r.List(r.begin());
    const int64_t code_count = GameData_CodeCount();
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        uint32_t record = r.Entry(list, i);
        if (record == 0) continue;
        if (r.StringAt(record) == nullptr && r.ok()) return r.Fail(record, "script %u has no name", i);
        if (code_count > 0 && r.Index(record + 4, code_count, "script code id") < 0 && r.ok())
            return r.Fail(record + 4, "script %u has no code", i);
    }
    if (!r.ok()) return false;
    const uint8_t* chunk = r.Bytes(r.begin(), r.length());
    if (chunk == nullptr || !Script_Load(chunk, size_t(r.length()), r.file().bytes, size_t(r.file().size)))
        return r.Fail(r.begin(), "the script table cannot be read");
    return true;
}

bool ReadTexturePageList(DataReader& r)
{
    constexpr uint32_t kEntrySize = 22;  // eleven s16 fields
    RecordList list = r.List(r.begin());
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        uint32_t entry = r.Entry(list, i);
        if (entry != 0) r.Bytes(entry, kEntrySize);
    }
    if (!r.ok()) return false;
    g_state.texture_pages = list;
    return true;
}

// Checks every string record of STRG: the list, and each record's length
// and NUL inside the chunk.
bool ReadStringList(DataReader& r)
{
    RecordList list = r.List(r.begin());
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        uint32_t record = r.Entry(list, i);
        if (record == 0) continue;
        if (record < r.begin() || record >= r.end())
            return r.Fail(list.entries + uint64_t(i) * 4, "string %u at offset %u lies outside STRG", i, record);
        r.Text(record + uint32_t(kStringLengthSize), list.entries + uint64_t(i) * 4);
    }
    if (!r.ok()) return false;
    g_state.strings = list;
    return true;
}

bool Refuse(uint64_t offset, uint32_t tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Refuse(uint64_t offset, uint32_t tag, const char* format, ...)
{
    if (g_state.error.failed) return false;
    g_state.error.failed = true;
    g_state.error.tag = tag;
    g_state.error.offset = offset;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_state.error.what, sizeof g_state.error.what, format, args);
    va_end(args);
    return false;
}

bool RefuseUnknown(const ChunkEntry& chunk)
{
    char tag[5];
    ChunkTag_Text(chunk.tag, tag);
    return Refuse(chunk.offset, chunk.tag, "unknown chunk tag %s (%u) of length %u", tag, chunk.tag, chunk.length);
}

// Which chunk of the list first carries a tag, or -1.
long FirstIndexOf(uint32_t tag)
{
    for (size_t i = 0; i < g_state.chunks.size(); ++i)
        if (g_state.chunks[i].tag == tag && g_state.chunks[i].length != 0) return long(i);
    return -1;
}

bool CheckChunkOrder()
{
    char a[5], b[5];
    for (size_t i = 0; i < g_state.chunks.size(); ++i) {
        const ChunkEntry& chunk = g_state.chunks[i];
        if (IsHeaderTag(chunk.tag) && chunk.length != 0) {
            for (size_t k = 0; k < i; ++k) {
                if (g_state.chunks[k].length == 0) continue;
                ChunkTag_Text(chunk.tag, a);
                ChunkTag_Text(g_state.chunks[k].tag, b);
                return Refuse(chunk.offset, chunk.tag, "the header chunk %s must come first, but %s comes before it", a,
                              b);
            }
        }
    }
    for (const ChunkOrderRule& rule : kChunkOrderRules) {
        long first = FirstIndexOf(rule.first), then = FirstIndexOf(rule.then);
        if (first < 0 || then < 0 || first < then) continue;
        ChunkTag_Text(rule.first, a);
        ChunkTag_Text(rule.then, b);
        return Refuse(g_state.chunks[then].offset, rule.then, "chunk %s comes before %s, which it needs", b, a);
    }
    return true;
}

// The container's head: "FORM" and its length against the file's size.
// Read before the rest, so a file that is no game is refused unread; said
// once a file, by the first look.
bool CheckFormHead(const uint8_t* head, uint64_t size, bool announce)
{
    if (size < kFormHeaderSize) return Refuse(0, 0, "the file is %llu bytes, too short for a FORM header", (unsigned long long)size);
    uint32_t form, length;
    std::memcpy(&form, head, 4);
    std::memcpy(&length, head + 4, 4);
    if (form != tags::FORM) return Refuse(0, 0, "the file does not begin with FORM");
    if (announce) LogConsole->Output("IFF wad found\n");
    if (uint64_t(length) != size - kFormHeaderSize)
        return Refuse(4, 0, "FORM length %u does not match the file size %llu (it must be the size less 8)", length,
                      (unsigned long long)size);
    return true;
}

// The bytes the container's checks read: the loaded copy, or a file not yet
// read whole, through a window that moves on with the walk. A file refused
// for its chunk heads then costs the reading of its heads, not its size in
// memory.
struct LoadedBytes {
    const uint8_t* bytes;
    bool Read(uint64_t offset, void* out, size_t count)
    {
        std::memcpy(out, bytes + offset, count);
        return true;
    }
};

struct FileBytes {
    static constexpr size_t kWindow = size_t(256) << 10;
    const OS_InputFile& file;
    // No larger than the file: a small game's walk touches no 256 KB.
    std::vector<uint8_t> window = std::vector<uint8_t>(size_t(std::min<uint64_t>(kWindow, file.size)));
    uint64_t begin = 0;
    size_t filled = 0;

    bool Read(uint64_t offset, void* out, size_t count)
    {
        if (offset < begin || offset - begin > filled || filled - (offset - begin) < count) {
            begin = offset;
            filled = OS_ReadInput(file, offset, window.data(), size_t(std::min<uint64_t>(kWindow, file.size - offset)));
            if (filled < count) return false;
        }
        std::memcpy(out, window.data() + (offset - begin), count);
        return true;
    }
};

// The container after its head: every chunk header and body inside the
// file, the chunk order, and the data range of STRG. The list keeps each
// kind of chunk once and the first unknown one, whose refusal the walk
// gives: a second chunk of a kind is refused here, and an empty chunk of an
// unknown tag is skipped unkept, so the list never grows with the file.
template <typename Bytes>
bool WalkChunks(Bytes& bytes, uint64_t size)
{
    g_state.chunks.clear();
    bool unknown_kept = false;
    uint32_t skipped = 0;  // the tag of the last empty unknown chunk, looked up once for a run of them
    bool skipping = false;
    for (uint64_t offset = kFormHeaderSize; offset < size;) {
        if (size - offset < kChunkHeaderSize)
            return Refuse(offset, 0, "a chunk header at offset %llu runs past the end of the file",
                          (unsigned long long)offset);
        uint8_t head[kChunkHeaderSize];
        if (!bytes.Read(offset, head, kChunkHeaderSize))
            return Refuse(offset, 0, "the file could not be read at offset %llu", (unsigned long long)offset);
        ChunkEntry chunk;
        std::memcpy(&chunk.tag, head, 4);
        std::memcpy(&chunk.length, head + 4, 4);
        chunk.offset = offset;
        uint64_t left = size - offset - kChunkHeaderSize;
        if (uint64_t(chunk.length) > left)
            return Refuse(offset, chunk.tag, "chunk length %u runs past the end of the file (%llu bytes left)",
                          chunk.length, (unsigned long long)left);
        offset += kChunkHeaderSize + chunk.length;
        if (chunk.length == 0 && skipping && chunk.tag == skipped) continue;
        const bool known = FindDispatch(chunk.tag) != nullptr;
        if (!known && chunk.length == 0) {
            skipping = true;
            skipped = chunk.tag;
            continue;
        }
        if (!known) {
            if (unknown_kept) continue;  // the first one's refusal stands for every one
            unknown_kept = true;
        } else if (const ChunkEntry* first = KeptChunk(ChunkKind(chunk.tag))) {
            char a[5], b[5];
            ChunkTag_Text(chunk.tag, a);
            ChunkTag_Text(first->tag, b);
            return Refuse(chunk.offset, chunk.tag,
                          "a second %s chunk: a file holds one chunk of each kind, and %s is at offset %llu", a, b,
                          (unsigned long long)first->offset);
        }
        g_state.chunks.push_back(chunk);
        DataFile& f = g_state.file;
        if (chunk.tag == tags::STRG && chunk.length != 0 && f.strings_end == 0) {
            f.strings_begin = chunk.offset + kChunkHeaderSize;
            f.strings_end = f.strings_begin + chunk.length;
        }
    }
    return CheckChunkOrder();
}

// The container of the loaded copy: its head, then its chunks.
bool CheckContainer(bool announce)
{
    DataFile& f = g_state.file;
    if (!CheckFormHead(f.bytes, f.size, announce)) return false;
    LoadedBytes bytes{f.bytes};
    return WalkChunks(bytes, f.size);
}

// What a game cannot start without: its header (the window, the room
// order), a room to start in, and, for byte code of the new format, the
// names its code refers to (the variables of VARI, the functions of FUNC,
// without which every reference is left a link of its chain). Each must be
// there with data: an empty chunk is skipped as none.
struct NeededChunk {
    uint32_t kind;
    const char* without;  // what the runner cannot do without it
};
constexpr NeededChunk kNeededChunks[] = {
    {tags::GEN8, "start a game without its header (its window and its room order)"},
    {tags::ROOM, "start a game without a room to start in"},
};
constexpr NeededChunk kNeededByByteCode[] = {
    {tags::VARI, "run byte code without the variables it names"},
    {tags::FUNC, "run byte code without the functions it calls"},
};

bool RefuseMissing(const NeededChunk& needed, const char* beside)
{
    char tag[5];
    const ChunkEntry* chunk = KeptChunk(needed.kind);
    ChunkTag_Text(chunk != nullptr ? chunk->tag : needed.kind, tag);
    if (chunk != nullptr)
        return Refuse(chunk->offset, chunk->tag, "the %s chunk is empty: the runner cannot %s", tag, needed.without);
    return Refuse(0, 0, "the file has no %s chunk%s: the runner cannot %s", tag, beside, needed.without);
}

template <typename Bytes>
bool CheckStartable(Bytes& bytes)
{
    // A chunk no reader knows fails the reading of the chunks whatever the
    // rest holds: refused now, the file is not read whole for it (nor a
    // window opened).
    for (const ChunkEntry& chunk : g_state.chunks)
        if (chunk.length != 0 && FindDispatch(chunk.tag) == nullptr) return RefuseUnknown(chunk);
    for (const NeededChunk& needed : kNeededChunks) {
        const ChunkEntry* chunk = KeptChunk(needed.kind);
        if (chunk == nullptr || chunk->length == 0) return RefuseMissing(needed, "");
    }
    // The code format is byte 1 of the header's first word (the pre-pass
    // refuses a header too short to hold it).
    const ChunkEntry* header = KeptChunk(tags::GEN8);
    const ChunkEntry* code = KeptChunk(tags::CODE);
    if (code == nullptr || code->length == 0 || header->length < 4) return true;
    uint8_t version = 0;
    if (!bytes.Read(header->offset + kChunkHeaderSize + 1, &version, 1))
        return Refuse(header->offset, header->tag, "the file could not be read at offset %llu",
                      (unsigned long long)header->offset);
    if (version < 15) return true;
    for (const NeededChunk& needed : kNeededByByteCode) {
        const ChunkEntry* chunk = KeptChunk(needed.kind);
        if (chunk == nullptr || chunk->length == 0) return RefuseMissing(needed, " beside its byte code (CODE)");
    }
    return true;
}

bool CheckLoadedStartable()
{
    LoadedBytes bytes{g_state.file.bytes};
    return CheckStartable(bytes);
}

// Takes ownership of `bytes` as the loaded file and checks it.
bool Adopt(uint8_t* bytes, uint64_t size, bool owned, bool head_seen)
{
    g_state.file = DataFile();
    g_state.file.bytes = bytes;
    g_state.file.size = size;
    g_state.file.chain_steps_left = size / 4;
    g_state.owned = owned;
    g_state.chunks.clear();
    g_state.error = LoadError();
    return CheckContainer(!head_seen);
}

void FreeFile()
{
    if (g_state.file.bytes && g_hooks.end_readers) g_hooks.end_readers();
    if (g_state.owned && g_state.file.bytes) MM_FREE(g_state.file.bytes);
    g_state.file = DataFile();
    g_state.owned = false;
    g_state.chunks.clear();
    CodeChunks_Reset();
    g_state.code_present = false;
    g_state.code_entries = g_state.strings = g_state.global_init_code = g_state.texture_pages = RecordList();
    g_state.vari_offset = g_state.vari_words = 0;
}

// "options.ini" in the game file's folder; a path without a folder has none.
void ReadOptionsIni(const std::string& game_path)
{
    size_t slash = game_path.find_last_of('/');
    if (slash == std::string::npos) slash = game_path.find_last_of('\\');
    if (slash == std::string::npos) return;
    std::string ini_path = game_path.substr(0, slash) + "/options.ini";
    LogConsole->Output("Checking if INIFile exists at %s\n", ini_path.c_str());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ini_path, ec)) return;
    LogConsole->Output("INIFile %s Exists, loading....\n", ini_path.c_str());
    OptionsIniOpener open = OptionsIni_Opener();
    if (open == nullptr) return;
    std::unique_ptr<OptionsIniSource> ini = open(ini_path.c_str());
    if (!ini) return;
    OptionsIni_ReadDefault(*ini);
    if (g_hooks.read_options) g_hooks.read_options(*ini);
}

}  // namespace

GameDataHooks& GameData_Hooks() { return g_hooks; }
const LoadError& GameData_Error() { return g_state.error; }

void GameData_Unload()
{
    FreeFile();
    DebugInfo_Reset();
    if (g_state.descriptor) MM_FREE(g_state.descriptor);
    g_state.descriptor = nullptr;
}

void GameData_Reset()
{
    GameData_Unload();
    g_state = GameDataState();
    g_hooks = GameDataHooks();
    GameData_ResetChunkReaders();
}

void GameData_SetChunkReader(uint32_t tag, ChunkReaderFn reader)
{
    for (ChunkDispatch& d : g_dispatch)
        if (d.tag == tag) {
            d.reader = reader;
            return;
        }
    g_dispatch.push_back({tag, reader});
}

void GameData_ResetChunkReaders() { g_dispatch.assign(std::begin(kDefaultDispatch), std::end(kDefaultDispatch)); }

bool GameData_LoadMemory(const uint8_t* bytes, size_t size)
{
    FreeFile();
    uint8_t* copy = static_cast<uint8_t*>(MM_ALLOC(size == 0 ? 1 : size));
    OS_PrefaultForWrite(copy, size);
    if (size != 0) std::memcpy(copy, bytes, size);
    return Adopt(copy, size, true, false);
}

namespace {

// What a failed load found at the name.
struct LoadMiss {
    bool missing = false;  // nothing is there by that name
    bool unread = false;   // not one byte was read: missing, unreadable or empty
};

// `startable`: a file no game can start from is refused too, before it is
// read whole.
bool LoadFile(const char* path, LoadMiss* miss, bool startable)
{
    FreeFile();
    g_state.error = LoadError();
    OS_InputFile file;
    std::string reason;
    if (!OS_OpenInput(path, kFormFileBound, &file, &reason)) {
        if (miss != nullptr) *miss = LoadMiss{errno == ENOENT || errno == ENOTDIR, true};
        DebugConsole->Output("FAILED to load File %s\n", path);
        return Refuse(0, 0, "%s is not a readable file: %s", path, reason.c_str());
    }
    if (miss != nullptr) miss->unread = file.size == 0;
    uint8_t head[kFormHeaderSize] = {};
    const size_t head_size = size_t(std::min<uint64_t>(file.size, kFormHeaderSize));
    // The container is announced once the file is read whole, after it.
    if (OS_ReadInput(file, 0, head, head_size) != head_size || !CheckFormHead(head, file.size, false)) {
        OS_CloseInput(&file);
        if (!g_state.error.failed) Refuse(0, 0, "%s could not be read", path);
        return false;
    }
    const uint64_t size = file.size;
    // The memory manager's largest block is a few bytes short of a FORM's bound.
    if (size > MemoryManager_LargestBlock()) {
        OS_CloseInput(&file);
        return Refuse(0, 0, "%s is not a readable file: too large: %llu bytes, more than one block of memory holds", path,
                      (unsigned long long)size);
    }
    // Its chunks are walked in the file before a block is taken for it: a
    // file of a million empty chunks is refused at the cost of reading them
    // through a window, and one refused for its chunks asks for no memory
    // (where the address space is short of its size, its refusal is still
    // the walk's, not the end of the process).
    FileBytes heads{file};
    if (!WalkChunks(heads, size) || (startable && !CheckStartable(heads))) {
        OS_CloseInput(&file);
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(MM_ALLOC(size_t(size)));
    const bool read = OS_ReadInput(file, 0, bytes, size_t(size)) == size;
    OS_CloseInput(&file);
    if (!read) {
        MM_FREE(bytes);
        DebugConsole->Output("FAILED to load File %s\n", path);
        return Refuse(0, 0, "%s could not be read", path);
    }
    LogConsole->Output("Loaded File %s(%llu)\n", path, (unsigned long long)size);
    LogConsole->Output("IFF wad found\n");
    return Adopt(bytes, size, true, true);
}

}  // namespace

bool GameData_LoadFile(const char* path) { return LoadFile(path, nullptr, false); }

bool RunnerCheckExitGame()
{
    const std::string path = Runner_Settings().exit_game;
    if (path.empty() && Runner_Settings().exit_given) {
        Runner_Settings().exit_given = false;
        return Refuse(0, 0, "-exit names no file: the name is empty");
    }
    if (path.empty()) return true;
    // Read and checked now, before this game runs: a wrong name would
    // otherwise show only once this game has ended. Nothing is loaded yet.
    if (LoadFile(path.c_str(), nullptr, true)) {
        FreeFile();
        return true;
    }
    const LoadError error = g_state.error;
    FreeFile();
    g_state.error = LoadError();
    // Nothing to return to: the refusal ends the run, no pass of that file follows.
    Runner_Settings().exit_game.clear();
    return Refuse(error.offset, error.tag, "-exit %s is not a game data file: %s", path.c_str(), error.what);
}

namespace {

// The folder `working_directory` reads, between two rows of '#', on the
// start-up log; nothing for a game file without a folder.
void AnnounceWorkingDirectory(const std::string& path)
{
    const std::string full = OS_FullPath(path.c_str());
    const size_t slash = full.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string row(73, '#');
    LogConsole->Output("%s\n", row.c_str());
    LogConsole->Output("####!!!!$$$$$$ pwd - %s\n", full.substr(0, slash + 1).c_str());
    LogConsole->Output("%s\n", row.c_str());
}

}  // namespace

bool RunnerLoadGame()
{
    RunnerSettings& settings = Runner_Settings();
    if (g_hooks.platform_hook) g_hooks.platform_hook();
    LogConsole->Output("RunnerLoadGame: %s\n", settings.game_file.empty() ? "(none)" : settings.game_file.c_str());
    g_state.error = LoadError();
    if (g_state.descriptor) MM_FREE(g_state.descriptor);
    g_state.descriptor = static_cast<GameDataDescriptor*>(MM_ALLOC_CLEAR(sizeof(GameDataDescriptor)));
    if (g_hooks.get_game_data) g_hooks.get_game_data(g_state.descriptor);
    const GameDataDescriptor& d = *g_state.descriptor;
    if (d.frame_chain_head != nullptr) CodeFrame_SetChainHead(d.frame_chain_head);

    const bool unnamed = d.data == nullptr && settings.game_file.empty() && settings.game_given;
    const bool can_choose = !settings.headless && g_hooks.choose_game_file != nullptr;
    // Said before the chooser opens, as the run goes on without the name.
    if (unnamed && can_choose) std::fprintf(stderr, "-game names no file: the name is empty\n");
    std::string path;
    if (d.data != nullptr) {
        path = settings.exe_path;
    } else if (!settings.game_file.empty()) {
        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(settings.game_file, ec);
        path = ec ? settings.game_file : full.string();
        LogConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    } else if (std::string chosen; can_choose && g_hooks.choose_game_file(&chosen) && !chosen.empty()) {
        path = chosen;
        settings.game_file = chosen;
        LogConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    } else if (unnamed) {
        return Refuse(0, 0, "no game data file: -game names no file: the name is empty");
    } else {
        std::string beside = std::filesystem::path(settings.exe_path).parent_path().append("data.win").string();
        return Refuse(0, 0, "no game data file: no -game option was given and %s does not exist", beside.c_str());
    }
    g_state.path = path;
    AnnounceWorkingDirectory(path);
    LogConsole->Output("KXG Game launching. Game file: %s\n", path.c_str());
    ReadOptionsIni(path);
    DebugInfo_LoadBeside(path);

    LogConsole->Output("Reading File %s\n", path.c_str());
    if (d.data != nullptr) return GameData_LoadMemory(d.data, d.data_size) && CheckLoadedStartable();
    LoadMiss miss;
    if (LoadFile(path.c_str(), &miss, true)) return true;
    // A launched game ends here and its launcher runs again (the restart).
    if (!miss.unread) {
        // Read and refused: the box gives the reason, and says it on
        // standard error, where it would stand otherwise.
        const std::string text = LoadError_Text(g_state.error);
        if (Script_Host().messageBox) {
            Script_Host().messageBox(text.c_str());
            g_state.error.shown = true;
        }
        return false;
    }
    // Nothing there: the box's words are the reason. A file that could not
    // be read keeps the load's own (a link loop, a name too long, no access).
    if (miss.missing) g_state.error = LoadError();
    char message[1024];
    std::snprintf(message, sizeof message, "Unable to find game!!: %s", path.c_str());
    if (Script_Host().messageBox) Script_Host().messageBox(message);
    Refuse(0, 0, "%s", message);
    g_state.error.shown = miss.missing && Script_Host().messageBox != nullptr;
    return false;
}

bool GameData_ReadHeader()
{
    g_state.error = LoadError();
    if (g_state.file.bytes == nullptr) return Refuse(0, 0, "no game data file is loaded");
    // A game's names are its own: the game read before in this process (a
    // launcher, a file checked) would hold ids this one gives, the object
    // runtime's own among them.
    Variable_ResetNames();
    bool names_read = false;
    for (const ChunkEntry& chunk : g_state.chunks) {
        if (chunk.length == 0) continue;
        LoadError error;
        DataReader r = ChunkReader(chunk, error);
        if (IsHeaderTag(chunk.tag)) {
            if (GameHeader_Prepass(r) && g_hooks.init_builtins) g_hooks.init_builtins();
        } else if (chunk.tag == tags::CODE) {
            RecordList list = r.List(r.begin());
            for (uint32_t i = 0; i < list.count && r.ok(); ++i) r.Entry(list, i);
            if (r.ok()) {
                g_state.code_present = true;
                g_state.code_entries = list;
            }
            // Objects, rooms and scripts, read before CODE's place in the
            // file, make code entries from it.
            if (r.ok()) CODE_Load(r);
        } else if (chunk.tag == tags::STRG) {
            LogConsole->Output("ID_STRG\n");
            ReadStringList(r);
        } else if (chunk.tag == tags::VARI) {
            LogConsole->Output("VARI_Load()\n");
            if (g_hooks.vari_load) g_hooks.vari_load(r);
            names_read = true;
            g_state.vari_offset = r.begin();
            g_state.vari_words = r.words();
        }
        Keep(error);
        if (g_state.error.failed) return false;
    }
    // Code of the old format that names nothing comes without VARI (or with
    // it empty): the layout and the runtime's own member ids are the game's
    // all the same, before its library makes names.
    if (!names_read) {
        Variable_SetOldLayout(!Header_Settings().new_code_format);
        if (Header_Settings().object_runtime) Variable_ReserveMembers();
    }
    return true;
}

bool GameData_ProcessChunks()
{
    LogConsole->Output("initialise everything!\n");
    g_state.error = LoadError();
    Option_SetDefaults();
    Language_Reset();
    Object_Init();
    TimeLine_Init();
    if (Run_RoomServices().init) Run_RoomServices().init();
    if (g_hooks.before_chunks) g_hooks.before_chunks(g_state.descriptor);
    // The compiled code's globals are the global object's slots: it is made
    // once, as large as the larger of the two name tables.
    if (GlobalObject_Get() == nullptr) {
        KXObjectBase* global = GlobalObject_Create(std::max(Variable_GlobalCount(), Variable_InstanceCount()));
        global->prototype = nullptr;
        // A game on the object runtime gets its standard library at once.
        if (ObjectRuntime_IsOn()) JS_InitBuiltinObjects();
    }
    if (g_state.file.bytes == nullptr) return Refuse(0, 0, "no game data file is loaded");

    char tag[5];
    for (const ChunkEntry& chunk : g_state.chunks) {
        ChunkTag_Text(chunk.tag, tag);
        LogConsole->Output("Process Chunk: %s   %u\n", tag, chunk.length);
        if (chunk.length == 0) continue;
        const ChunkDispatch* dispatch = FindDispatch(chunk.tag);
        if (dispatch == nullptr) {
            DebugConsole->Output("unknown Chunk %s:%u\n", tag, chunk.tag);
            RefuseUnknown(chunk);
            continue;  // the other chunks are still read
        }
        if (dispatch->reader == nullptr) continue;
        LoadError error;
        DataReader r = ChunkReader(chunk, error);
        if (!dispatch->reader(r) && !error.failed)
            DebugConsole->Output("Chunk %s was refused by its reader\n", tag);
        Keep(error);
        if (error.failed) return false;
    }
    if (g_hooks.after_chunks) g_hooks.after_chunks(g_state.descriptor);
    return !g_state.error.failed;
}

bool LoadGameData()
{
    LogConsole->Output("LoadGameData()\n");
    return GameData_ProcessChunks();
}

bool WAD_Contains(const void* address)
{
    if (g_state.file.bytes == nullptr) return false;
    uintptr_t p = reinterpret_cast<uintptr_t>(address);
    uintptr_t begin = reinterpret_cast<uintptr_t>(g_state.file.bytes);
    return p >= begin && p - begin <= g_state.file.size;
}
