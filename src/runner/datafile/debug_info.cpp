// Every offset the file holds goes through DataReader, so a damaged or hostile
// file can only make lookups answer nothing.
#include "runner/datafile/debug_info.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/system/console.h"
#include "os/files/input_file.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"

namespace {

// Offsets are of the first table word (past the chunk's leading word); 0: absent.
struct DebugInfoState {
    std::vector<uint8_t> bytes;
    uint64_t lines = 0, lines_count = 0;
    uint64_t assembly = 0, assembly_count = 0;
    uint64_t scripts = 0, scripts_count = 0;
    uint64_t instances = 0;
    uint32_t instance_count = 0;
};
DebugInfoState g_debug;

// Table word `index` of a table of `count` words at `table`; 0 when outside.
uint32_t TableWord(DataReader& r, uint64_t table, uint64_t count, int index)
{
    if (table == 0 || index < 0 || uint64_t(index) >= count) return 0;
    return r.U32(table + uint64_t(index) * 4);
}

}  // namespace

std::string DebugInfo_PathFor(const std::string& game_path)
{
    return std::filesystem::path(game_path).replace_extension(".kxdebug").string();
}

namespace {

// The FORM head: "FORM" and its length against the file's size; looked at
// before the rest is read.
bool HeadHolds(const uint8_t* head, uint64_t size)
{
    if (size < 8 || std::memcmp(head, "FORM", 4) != 0) {
        DebugConsole->Output("Debug information ignored: not a FORM file\n");
        return false;
    }
    uint32_t length = 0;
    std::memcpy(&length, head + 4, 4);
    if (uint64_t(length) + 8 != size) {
        DebugConsole->Output("Debug information ignored: FORM length does not match the file size\n");
        return false;
    }
    return true;
}

}  // namespace

bool DebugInfo_Load(std::vector<uint8_t> bytes)
{
    DebugInfo_Reset();
    const uint64_t size = bytes.size();
    if (!HeadHolds(bytes.data(), size)) return false;
    DebugInfoState next;
    next.bytes = std::move(bytes);
    DataFile file;
    file.bytes = next.bytes.data();
    file.size = size;
    LoadError error;
    DataReader r(file, error);
    for (uint64_t at = 8; at < size && r.ok();) {
        const uint8_t* head = r.Bytes(at, 8);
        if (head == nullptr) break;
        uint32_t length = r.U32(at + 4);
        uint64_t data = at + 8;
        if (r.Bytes(data, length) == nullptr && length != 0) break;
        char tag[5] = {};
        std::memcpy(tag, head, 4);
        LogConsole->Output("Process Chunk: %s   %u\n", tag, length);
        if (length >= 4) {
            uint64_t words = (length - 4) / 4;
            if (std::memcmp(tag, "DBGI", 4) == 0) {
                next.lines = data + 4;
                next.lines_count = words;
            } else if (std::memcmp(tag, "ASML", 4) == 0) {
                next.assembly = data + 4;
                next.assembly_count = words;
            } else if (std::memcmp(tag, "SCPT", 4) == 0) {
                next.scripts = data + 4;
                next.scripts_count = words;
            } else if (std::memcmp(tag, "INST", 4) == 0) {
                next.instances = data + 4;
                // Held to the entries the chunk holds.
                next.instance_count = uint32_t(std::min<uint64_t>(r.U32(data), words));
            }
        }
        at = data + length;
    }
    if (!r.ok() || error.failed) {
        DebugConsole->Output("Debug information ignored: a chunk runs past the end of the file\n");
        return false;
    }
    g_debug = std::move(next);
    return true;
}

bool DebugInfo_LoadBeside(const std::string& game_path)
{
    DebugInfo_Reset();
    if (game_path.empty()) return false;
    const std::string path = DebugInfo_PathFor(game_path);
    // A game named as its debug information would be (NAME.kxdebug) has
    // none beside it: its own chunks are no debug tables.
    if (path == game_path) return false;
    OS_InputFile file;
    std::string reason;
    if (!OS_OpenInput(path.c_str(), kFormFileBound, &file, &reason)) {
        // No file beside the game is the usual case, and not worth a line.
        if (errno != ENOENT && errno != ENOTDIR)
            DebugConsole->Output("Debug information %s ignored: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    // The head first: a file that is no debug information is never read whole.
    uint8_t head[8] = {};
    const size_t head_size = size_t(std::min<uint64_t>(file.size, sizeof head));
    bool read = OS_ReadInput(file, 0, head, head_size) == head_size && HeadHolds(head, file.size);
    std::vector<uint8_t> bytes;
    if (read) {
        bytes.resize(size_t(file.size));
        read = OS_ReadInput(file, 0, bytes.data(), bytes.size()) == bytes.size();
        if (!read) DebugConsole->Output("Debug information %s could not be read\n", path.c_str());
    }
    OS_CloseInput(&file);
    return read && DebugInfo_Load(std::move(bytes));
}

bool DebugInfo_Loaded() { return !g_debug.bytes.empty(); }

const uint8_t* DebugInfo_Bytes(uint64_t* size)
{
    if (size) *size = g_debug.bytes.size();
    return g_debug.bytes.empty() ? nullptr : g_debug.bytes.data();
}

const char* DebugInfo_SourceText(int index)
{
    if (g_debug.bytes.empty()) return nullptr;
    DataFile file;
    file.bytes = g_debug.bytes.data();
    file.size = g_debug.bytes.size();
    LoadError error;
    DataReader r(file, error);
    uint32_t holder = TableWord(r, g_debug.scripts, g_debug.scripts_count, index);
    if (holder == 0) return nullptr;
    uint32_t text = r.U32(holder);
    if (text == 0 || !r.ok() || text >= file.size) return nullptr;
    // The text must end inside the file.
    const void* end = std::memchr(file.bytes + text, 0, file.size - text);
    return end != nullptr ? reinterpret_cast<const char*>(file.bytes + text) : nullptr;
}

namespace {

// Entry `index`'s table {u32 n, n words} of a chunk whose slots start at
// `slots` (0: no such chunk).
bool ReadTable(uint64_t slots, uint64_t count, int index, std::vector<uint32_t>* words)
{
    if (g_debug.bytes.empty()) return false;
    DataFile file;
    file.bytes = g_debug.bytes.data();
    file.size = g_debug.bytes.size();
    LoadError error;
    DataReader r(file, error);
    uint32_t table = TableWord(r, slots, count, index);
    if (table == 0) return false;
    uint32_t n = r.U32(table);
    const uint8_t* data = r.Bytes(uint64_t(table) + 4, uint64_t(n) * 4);
    if (!r.ok() || data == nullptr) return false;
    if (words) {
        words->resize(n);
        if (n != 0) std::memcpy(words->data(), data, uint64_t(n) * 4);  // table may be unaligned
    }
    return true;
}

}  // namespace

bool DebugInfo_LineTable(int index, std::vector<uint32_t>* words)
{
    return ReadTable(g_debug.lines, g_debug.lines_count, index, words);
}

bool DebugInfo_AssemblyLines(int index, std::vector<uint32_t>* words)
{
    return ReadTable(g_debug.assembly, g_debug.assembly_count, index, words);
}

uint32_t DebugInfo_InstanceCount() { return g_debug.instances != 0 ? g_debug.instance_count : 0; }

const uint8_t* DebugInfo_Instances()
{
    return g_debug.instances != 0 ? g_debug.bytes.data() + g_debug.instances : nullptr;
}

void DebugInfo_Reset() { g_debug = DebugInfoState(); }
