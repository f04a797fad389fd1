// Both layouts are read into a copy that replaces the options only when the
// whole chunk was sound; the old layout is a table of word meanings.
#include "runner/datafile/game_options.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/text/text_utils.h"
#include "core/system/console.h"
#include "core/system/timing.h"
#include "runner/loop/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_header.h"

namespace {

// Option_Load, Option_SetDefaults and Option_Reset assign this object as a whole, so a reference
// from Options() stays valid across them, while pointers into its texts or constants may not.
GameOptions g_options;

// Bits 23 to 27 survive the defaults.
constexpr uint32_t kKeptFlags = 0x1Fu << 23;
// Bits no layout reads.
constexpr uint32_t kUnreadFlags = (1u << 19) | 0xF0000000u;

void SetBit(uint32_t& flags, int bit, bool on)
{
    if (on) flags |= 1u << bit;
    else flags &= ~(1u << bit);
}

// The flags word is merged under a mask instead of being copied, so the bits left out of the mask
// keep the value that came in with o.
void ReadNewLayout(DataReader& r, GameOptions& o, int bytecode_version)
{
    using namespace options_word;
    // This starts as 0x0FF7FFFF, without bit 19 and the top four bits. For byte-code version 4 and
    // below, bit 23 goes too, which gives 0x0F77FFFF.
    uint32_t readable = ~kUnreadFlags;
    if (bytecode_version <= 4) readable &= ~(1u << 23);
    o.flags = (o.flags & ~readable) | (r.Word(kFlags) & readable);
    o.int4 = r.WordI32(kInt4);
    o.window_colour = r.Word(kWindowColour);
    o.colour_depth = r.WordI32(kColourDepth);
    o.resolution = r.WordI32(kResolution);
    o.refresh_rate = r.WordI32(kRefreshRate);
    o.int9 = r.WordI32(kInt9);
    o.int10 = r.WordI32(kInt10);
    // A std::string must not be assigned from a null pointer, so a missing text becomes the empty
    // one.
    const char* text = r.WordString(kText);
    o.text = text ? text : "";
    o.flag14 = r.Word(kFlag14);
}

// Row n of the table says what word n means, so Skip rows must stay in place to keep later rows
// aligned. A setting that no row names keeps the value o came in with.
void ReadOldLayout(DataReader& r, GameOptions& o, int bytecode_version)
{
    for (int word = 0; word < options_word::kOldConstantCount; ++word) {
        const OldOptionsWord& w = kOldOptionsLayout[word];
        switch (w.kind) {
        case OldOptionWord::Skip: break;
        case OldOptionWord::Bit:
            // This break leaves the switch, not the loop: bit 23 keeps its old value and the next
            // word is read.
            if (w.bit == 23 && bytecode_version <= 4) break;
            SetBit(o.flags, w.bit, r.Word(word) != 0);
            break;
        case OldOptionWord::Int4: o.int4 = r.WordI32(word); break;
        case OldOptionWord::Int9: o.int9 = r.WordI32(word); break;
        case OldOptionWord::Int10: o.int10 = r.WordI32(word); break;
        case OldOptionWord::WindowColour: o.window_colour = r.Word(word); break;
        case OldOptionWord::Depth: o.colour_depth = r.WordI32(word); break;
        case OldOptionWord::Resolution: o.resolution = r.WordI32(word); break;
        case OldOptionWord::Rate: o.refresh_rate = r.WordI32(word); break;
        case OldOptionWord::Text: {
            const char* text = r.WordString(word);
            o.text = text ? text : "";
            break;
        }
        case OldOptionWord::Flag14: o.flag14 = r.Word(word); break;
        }
    }
    // These two bits are among those that survive the defaults, so without this an earlier value
    // could carry over. They end up clear whatever the table's rows did.
    SetBit(o.flags, 24, false);
    SetBit(o.flags, 25, false);
}

// Reads the pairs; answers the sleep margin to apply, if one is given.
std::optional<int> ReadConstants(DataReader& r, GameOptions& o, int count_word)
{
    uint32_t count = r.WordCount(count_word, 2);
    std::optional<int> sleep_margin;
    // The copy came in with the constants of the current options, and without this a second load
    // would append to them.
    o.constants.clear();
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        // The pairs follow the count word directly: pair 3 has its name at count_word + 7 and its
        // value at count_word + 8. The sum is done in 64 bits so that a large index cannot wrap.
        uint64_t name_word = count_word + 1 + uint64_t(i) * 2;
        const char* name = r.WordString(name_word);
        const char* value = r.WordString(name_word + 1);
        if (!r.ok()) break;
        // The comparisons below need a real string, so a pair without a name ends the reading.
        if (name == nullptr) {
            r.Fail(r.WordOffset(name_word), "option constant %u has no name", i);
            break;
        }
        if (std::strcmp(name, "@@SleepMargin") == 0) {
            // The margin is only remembered here, because the chunk may still turn out faulty. If
            // the name comes twice, the last one with a value wins.
            if (value) sleep_margin = ParseIntLikeAtoi(value);
        } else if (std::strcmp(name, "@@DrawColour") == 0) {
            if (value) {
                // Base 0 lets the prefix choose the number base: "0xFF" gives 255, "010" gives 8
                // and "10" gives 10. Only the low 32 bits are kept.
                o.draw_colour = uint32_t(std::strtoull(value, nullptr, 0));
                o.draw_colour_given = true;
            }
        } else {
            // Repeated names are all kept, in file order. A missing value is stored as an empty
            // text, and has_value tells it from one that was really empty.
            o.constants.push_back({name, value ? value : "", value != nullptr});
            if (std::strcmp(name, "VersionMajor") == 0) o.version_major = ParseIntLikeAtoi(value);
            if (std::strcmp(name, "VersionMinor") == 0) o.version_minor = ParseIntLikeAtoi(value);
        }
    }
    return sleep_margin;
}

}  // namespace

GameOptions& Options() { return g_options; }

void Option_SetDefaults()
{
    GameOptions defaults;
    // Bits 23 to 27 come from the current flags and the rest from the defaults, 0x57E10. Current
    // flags of 0x0C000001 therefore become 0x0C057E10.
    defaults.flags = (g_options.flags & kKeptFlags) | (kOptionDefaultFlags & ~kKeptFlags);
    defaults.show_errors = !Runner_Settings().no_errors;
    g_options = defaults;
}

void Option_Reset()
{
    // The flags have to be cleared first, since Option_SetDefaults would otherwise carry bits 23
    // to 27 over.
    g_options = GameOptions();
    Option_SetDefaults();
}

bool Option_Load(DataReader& r)
{
    int bytecode_version = Header_Settings().bytecode_version;
    // Starting from the current options gives the bits and fields that a layout doesn't read their
    // present value, and an early return leaves g_options untouched.
    GameOptions next = g_options;
    int32_t marker = r.WordI32(options_word::kMarker);
    int count_word = options_word::kOldConstantCount;
    // The sign of the marker word picks the layout: negative means the new one, zero or above the
    // old one.
    if (marker < 0) {
        uint32_t version = r.Word(options_word::kVersion);
        // This is tested before the version is compared, so that a failed read is not logged as an
        // unsupported version.
        if (!r.ok()) return false;
        if (version != options_word::kNewLayoutVersion) {
            DebugConsole->Output("Options chunk version %u is not supported; the defaults stay\n", version);
            return false;
        }
        ReadNewLayout(r, next, bytecode_version);
        count_word = options_word::kConstantCount;
    } else {
        ReadOldLayout(r, next, bytecode_version);
    }
    std::optional<int> sleep_margin = ReadConstants(r, next, count_word);
    if (!r.ok()) return false;

    // The run setting wins over the file, so this has to come after the flags were read.
    if (Runner_Settings().in_a_window) SetBit(next.flags, option_bit::kFullscreen, false);
    next.chunk_read = true;
    g_options = next;
    // The margin acts outside the options, so it is applied only once the whole chunk has been
    // accepted.
    if (sleep_margin) Timing_SetSleepMargin(*sleep_margin);
    return true;
}

// The settings count from 1, so resolution 4 gives 1024 by 768 and refresh rate 3 gives 85. Zero
// and values out of range leave -1. Bit 7 is not tested here, so the caller has to check it.
DisplayModeRequest Option_DisplayMode(const GameOptions& options)
{
    static const int kWidths[] = {320, 640, 800, 1024, 1280, 1600};
    static const int kHeights[] = {240, 480, 600, 768, 1024, 1200};
    static const int kRates[] = {60, 70, 85, 100, 120};
    DisplayModeRequest mode;
    if (options.colour_depth == 1) mode.bits = 16;
    if (options.colour_depth == 2) mode.bits = 32;
    if (options.resolution >= 1 && options.resolution <= 6) {
        mode.width = kWidths[options.resolution - 1];
        mode.height = kHeights[options.resolution - 1];
    }
    if (options.refresh_rate >= 1 && options.refresh_rate <= 5) mode.frequency = kRates[options.refresh_rate - 1];
    return mode;
}
