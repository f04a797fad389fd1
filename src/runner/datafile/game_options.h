// The game's options from the options chunk (OPTN), in either of its two
// layouts: option flags, window colour, display-mode settings and the option
// constants. "@@SleepMargin" and "@@DrawColour" act at once; the other
// constants are kept for the named-constant table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DataReader;

namespace option_bit {
constexpr int kFullscreen = 0, kNewAudio = 2, kShowCursor = 4, kSwitchDisplayMode = 7;
constexpr int kAltEnterFullscreen = 9, kFreezeOnFocusLoss = 15, kErrorsFatal = 21;
constexpr int kFastCollision = 26, kCompatibleBoxes = 27;
}  // namespace option_bit

// Flags on after the defaults: show cursor, 9 to 14, 16 and 18.
constexpr uint32_t kOptionDefaultFlags = (1u << 4) | (0x3Fu << 9) | (1u << 16) | (1u << 18);

struct OptionConstant {
    std::string name;
    std::string value;
    bool has_value = false;
};

struct GameOptions {
    uint32_t flags = 0;          // option flag bits
    bool show_errors = true;     // the runner's error display; -noerrors keeps it off
    int32_t int4 = 100;          // stored settings of new-layout words 4, 9, 10
    int32_t int9 = 0, int10 = 0;
    uint32_t window_colour = 0xFFFFFF;
    int32_t colour_depth = 0, resolution = 0, refresh_rate = 0;  // display-mode switch
    std::string text;            // the text setting
    uint32_t flag14 = 255;
    std::vector<OptionConstant> constants;
    int version_major = 0, version_minor = 0;  // "VersionMajor", "VersionMinor"
    bool draw_colour_given = false;            // "@@DrawColour"
    uint32_t draw_colour = 0;
    bool chunk_read = false;  // the data file's options replaced the defaults

    bool Flag(int bit) const { return (flags >> bit) & 1u; }
};
GameOptions& Options();

// The display mode the options' switch asks for (bit 7): colour depth 16 or
// 32, resolution 320x240 up to 1600x1200, refresh 60 up to 120 by their
// settings; -1 for a value left as it is.
struct DisplayModeRequest {
    int width = -1, height = -1, frequency = -1, bits = -1;
};
DisplayModeRequest Option_DisplayMode(const GameOptions& options);

// The defaults set before the chunks are read. Flag bits 23 to 27 keep the
// last value read.
void Option_SetDefaults();
// Everything back to the start of the process (all flags clear, then the
// defaults).
void Option_Reset();

// The OPTN reader: false (defaults kept) for a new-layout version other than 2.
bool Option_Load(DataReader& chunk);
