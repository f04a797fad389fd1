/*
 * Holds the ranked entries in one static table and moves them between memory, a small binary
 * format and a two-column drawing. Reading loads a file's bytes and passes them to the decoder;
 * writing encodes the table and replaces the file. A flag set by a successful insertion decides
 * whether saving touches the disk, and reading or writing clears it. Insertion relies on the table
 * already running from best to worst.
 */
#include "input/highscore.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/values/number_convert.h"
#include "os/files/files.h"
#include "os/files/input_file.h"

namespace {

HighscoreEntry g_table[HIGHSCORE_ENTRIES];
bool g_changed = false;
HighscoreSettings g_settings;

constexpr uint8_t kPadding = 0xF0;
constexpr size_t kHeaderSize = 8;
// Far above ten names of 256 bytes; anything bigger is not a table.
constexpr uint64_t kLargestFile = 64 * 1024;

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Positions count from 1: 1 gives g_table[0] and 10 gives g_table[9], while 0 and 11 give null,
// which the callers test for.
HighscoreEntry* At(int32_t position)
{
    return position >= 1 && position <= HIGHSCORE_ENTRIES ? &g_table[position - 1] : nullptr;
}

}  // namespace

HighscoreSettings& Highscore_Settings() { return g_settings; }

void Score_Clear()
{
    for (HighscoreEntry& e : g_table) e = HighscoreEntry{true, g_settings.default_name, 0};
}

void Score_Reset() { Score_Clear(); }

bool Score_Add(const char* name, int32_t score)
{
    // Equal scores stay ahead of the newcomer: adding 30 to 50, 30, 10 stops at index 2. On a
    // freshly cleared table a score of 0 or less finds no place.
    int32_t p = 0;
    while (p < HIGHSCORE_ENTRIES && g_table[p].score >= score) ++p;
    if (p == HIGHSCORE_ENTRIES) return false;
    // Runs from the bottom up so that an entry is moved on before its slot is overwritten; the
    // tenth drops out.
    for (int32_t i = HIGHSCORE_ENTRIES - 1; i > p; --i) g_table[i] = std::move(g_table[i - 1]);
    g_table[p] = HighscoreEntry{name != nullptr, name != nullptr ? name : "", score};
    g_changed = true;
    return true;
}

const char* Score_GetName(int32_t position)
{
    const HighscoreEntry* e = At(position);
    // The pointer refers to the entry's own string, so it is good only until that entry next
    // changes.
    return e != nullptr && e->has_name ? e->name.c_str() : nullptr;
}

int32_t Score_GetValue(int32_t position)
{
    const HighscoreEntry* e = At(position);
    return e != nullptr ? e->score : 0;
}

void Score_SetEntry(int32_t position, const char* name, int32_t score)
{
    if (HighscoreEntry* e = At(position)) *e = HighscoreEntry{name != nullptr, name != nullptr ? name : "", score};
}

bool Score_Changed() { return g_changed; }

std::vector<uint8_t> Score_Encode()
{
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
    for (const HighscoreEntry& e : g_table) {
        if (!e.has_name) {
            PutU32(out, 0);
            PutU32(out, 0);
            continue;
        }
        const size_t n = e.name.size();
        PutU32(out, uint32_t(n));
        out.insert(out.end(), e.name.begin(), e.name.end());
        // Pads the name to a multiple of four: 5 bytes gain 3, 8 gain none. The outer modulo turns
        // a would-be 4 into 0.
        out.insert(out.end(), (4 - n % 4) % 4, kPadding);
        PutU32(out, uint32_t(e.score));
    }
    // The total includes the header and is known only now: ten entries named "<nobody>" with
    // scores give 8 + 10 * (4 + 8 + 4) = 168.
    const uint32_t total = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(total >> (8 * i));
    return out;
}

// A foreign or truncated file changes nothing. Records are taken in order;
// one whose name is longer than 256 bytes, or that runs past the end of the
// bytes, ends the reading with it and the rest keeping their contents.
void Score_Decode(const uint8_t* data, size_t size)
{
    g_changed = false;
    if (data == nullptr || size < kHeaderSize || std::memcmp(data, "HISC", 4) != 0) return;
    if (GetU32(data + 4) > size) return;
    size_t at = kHeaderSize;
    for (HighscoreEntry& e : g_table) {
        if (size - at < 4) return;
        const uint32_t n = GetU32(data + at);
        if (n > HIGHSCORE_MAX_NAME) return;
        const size_t padded = (size_t(n) + 3) / 4 * 4;
        // Checked before the entry is touched, so a cut-off record leaves it whole. A 5-byte name
        // needs 8 padded bytes plus 4 for the score. The check above guarantees 4 bytes, so the
        // unsigned subtraction cannot wrap.
        if (size - at - 4 < padded + 4) return;
        at += 4;
        // A nameless record still carries its score field, written as 0.
        e.has_name = n > 0;
        e.name.assign(reinterpret_cast<const char*>(data + at), n);
        at += padded;
        e.score = int32_t(GetU32(data + at));
        at += 4;
    }
}

void Score_Read(const char* path)
{
    OS_InputFile file;
    std::vector<uint8_t> bytes;
    bool read = OS_OpenInput(path, kLargestFile, &file, nullptr);
    if (read) {
        bytes.resize(size_t(file.size));
        read = OS_ReadInput(file, 0, bytes.data(), bytes.size()) == bytes.size();
        OS_CloseInput(&file);
    }
    if (!read) {
        g_changed = false;
        return;
    }
    Score_Decode(bytes.data(), bytes.size());
}

bool Score_Write(const char* path)
{
    g_changed = false;
    const std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    const std::vector<uint8_t> bytes = Score_Encode();
    return OS_ReplaceFile(path, bytes.data(), bytes.size(), nullptr);
}

void Score_Save(const char* path)
{
    if (g_changed) Score_Write(path);
}

void Score_Draw(double x1, double y1, double x2, double y2, const HighscoreText& text)
{
    if (text.draw == nullptr || text.width == nullptr) return;
    // Whole pixels; 64-bit steps, so far-off corners cannot overflow.
    const int64_t left = Number_TruncInt32(x1), top = Number_TruncInt32(y1), right = Number_TruncInt32(x2),
                  bottom = Number_TruncInt32(y2);
    // Integer division drops the remainder: 0 to 105 gives steps of 10. With y2 less than y1 the
    // step is negative or zero, so the rows run upwards or coincide.
    const int64_t step = (bottom - top) / HIGHSCORE_ENTRIES;
    int64_t y = top;
    for (const HighscoreEntry& e : g_table) {
        const char* name = e.has_name ? e.name.c_str() : "";
        char score[16];
        std::snprintf(score, sizeof score, "%d", e.score);
        text.draw(float(left), float(y), name);
        text.draw(float(right - int64_t(text.width(score))), float(y), score);
        y += step;
    }
}

void Highscore_Reset()
{
    // The settings come first, because Score_Clear copies the default name from them.
    g_settings = HighscoreSettings{};
    g_changed = false;
    Score_Clear();
}
