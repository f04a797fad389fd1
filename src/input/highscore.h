// The table of the ten best scores with names, best first, kept in
// "hiscore.dat" between runs, and the stored settings of the classic
// highscore window (which shows nothing; only the default name is used).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t HIGHSCORE_ENTRIES = 10;
constexpr uint32_t HIGHSCORE_MAX_NAME = 256;
constexpr const char* HIGHSCORE_FILE = "hiscore.dat";

struct HighscoreEntry {
    bool has_name = false;
    std::string name;
    int32_t score = 0;
};

struct HighscoreSettings {
    std::string default_name = "<nobody>";
    std::string caption = "Top Ten Players";
    std::string closing_text = "press <Escape> to close";
    std::string font_name = "Times New Roman";
    int32_t font_size = 12;
    int32_t background = -1;
    bool border = true;
    int32_t colours[3] = {15793151, 255, 0};
};
HighscoreSettings& Highscore_Settings();

// Every entry becomes (default name, 0); the changed flag is left alone.
void Score_Clear();
void Score_Reset();
// Inserts ahead of the first strictly lower score; false when none is lower.
bool Score_Add(const char* name, int32_t score);
// Positions 1 to 10; outside them null and 0. Null also for an entry
// without a name.
const char* Score_GetName(int32_t position);
int32_t Score_GetValue(int32_t position);
// A null name makes an entry without a name: tests set a table up entry by
// entry.
void Score_SetEntry(int32_t position, const char* name, int32_t score);  // [for tests]
bool Score_Changed();  // [for tests]

// The file's bytes for the current table.
std::vector<uint8_t> Score_Encode();
// Takes what the bytes hold (see the reading rules in the .cpp); the changed
// flag ends cleared.
void Score_Decode(const uint8_t* data, size_t size);
// A missing or unreadable file leaves the table as it is.
void Score_Read(const char* path);
// Written beside the path and renamed over it, so a failed write keeps the
// old file; the changed flag is cleared either way. False when not written.
bool Score_Write(const char* path);
// Writes only when something was added since loading or saving.
void Score_Save(const char* path);

// draw_highscore's layout: ten rows from y1 in steps of (y2 - y1) / 10,
// names at x1, scores right-aligned at x2.
struct HighscoreText {
    void (*draw)(float x, float y, const char* text) = nullptr;
    int (*width)(const char* text) = nullptr;
};
void Score_Draw(double x1, double y1, double x2, double y2, const HighscoreText& text);

// Table, flag and settings back to their start.
void Highscore_Reset();
