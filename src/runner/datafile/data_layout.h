// Layout of the game data file, shared by the runner's reader and the
// datafile tool: the FORM container, chunk tags, the chunk order every file
// keeps, the string record, and the word positions of the header (GEN8) and
// options (OPTN) records. All integers are little endian.
#pragma once

#include <cstddef>
#include <cstdint>

// A tag is four ASCII letters in file order read as one little-endian word,
// so "GEN8" is the bytes G, E, N, 8.
constexpr uint32_t ChunkTag(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// The tag as four printable characters and a NUL ('?' for other bytes).
void ChunkTag_Text(uint32_t tag, char out[5]);

namespace tags {
constexpr uint32_t FORM = ChunkTag("FORM");
constexpr uint32_t GEN8 = ChunkTag("GEN8"), GEN7 = ChunkTag("GEN7"), GENL = ChunkTag("GENL");
constexpr uint32_t OPTN = ChunkTag("OPTN"), LANG = ChunkTag("LANG"), EXTN = ChunkTag("EXTN");
constexpr uint32_t SOND = ChunkTag("SOND"), AGRP = ChunkTag("AGRP"), AUDO = ChunkTag("AUDO");
constexpr uint32_t SPRT = ChunkTag("SPRT"), BGND = ChunkTag("BGND"), FONT = ChunkTag("FONT");
constexpr uint32_t PATH = ChunkTag("PATH"), SCPT = ChunkTag("SCPT"), GLOB = ChunkTag("GLOB");
constexpr uint32_t SHDR = ChunkTag("SHDR"), TMLN = ChunkTag("TMLN"), OBJT = ChunkTag("OBJT");
constexpr uint32_t ROOM = ChunkTag("ROOM"), TPAG = ChunkTag("TPAG"), TXTR = ChunkTag("TXTR");
constexpr uint32_t EMBI = ChunkTag("EMBI"), CODE = ChunkTag("CODE"), VARI = ChunkTag("VARI");
constexpr uint32_t FUNC = ChunkTag("FUNC"), STRG = ChunkTag("STRG"), DAFL = ChunkTag("DAFL");
constexpr uint32_t HELP = ChunkTag("HELP"), RASP = ChunkTag("RASP"), PSPS = ChunkTag("PSPS");
constexpr uint32_t STAT = ChunkTag("STAT");
}  // namespace tags

inline bool IsHeaderTag(uint32_t tag) { return tag == tags::GEN8 || tag == tags::GEN7 || tag == tags::GENL; }

constexpr size_t kFormHeaderSize = 8;   // "FORM", u32 length of the rest
constexpr size_t kChunkHeaderSize = 8;  // tag, u32 length of the data
// The largest FORM file there can be: its length word has 32 bits.
constexpr uint64_t kFormFileBound = kFormHeaderSize + uint64_t(UINT32_MAX);

// Chunk order: the header chunk comes first; in each pair the first chunk,
// when present, lies before the second (the sound readers depend on the
// options, TXTR rewrites TPAG entries, FUNC resolves script and extension
// names).
struct ChunkOrderRule {
    uint32_t first;
    uint32_t then;
};
inline constexpr ChunkOrderRule kChunkOrderRules[] = {
    {tags::OPTN, tags::SOND}, {tags::OPTN, tags::AUDO}, {tags::OPTN, tags::AGRP},
    {tags::TPAG, tags::TXTR}, {tags::SCPT, tags::FUNC}, {tags::EXTN, tags::FUNC},
};

// Asset chunks that are a record list (u32 count, count u32 record offsets,
// 0 for an empty slot) whose records begin with the asset's name reference.
struct AssetChunk {
    uint32_t tag;
    const char* kind;  // plural, as the tool prints it
};
inline constexpr AssetChunk kAssetChunks[] = {
    {tags::EXTN, "extensions"}, {tags::SOND, "sounds"},  {tags::AGRP, "audio groups"}, {tags::SPRT, "sprites"},
    {tags::BGND, "backgrounds"}, {tags::PATH, "paths"},    {tags::SCPT, "scripts"},
    {tags::SHDR, "shaders"}, {tags::FONT, "fonts"},        {tags::TMLN, "timelines"},
    {tags::OBJT, "objects"}, {tags::ROOM, "rooms"},
};

// STRG: u32 count, count u32 offsets of string records; a record is a u32
// length, the text and a NUL. A string reference elsewhere is the file
// offset of the first character (record + 4); 0 means none.
constexpr size_t kStringLengthSize = 4;

// FONT ends in the table of 256 u16 character codes.
constexpr size_t kFontCodeTableSize = 512;

// GEN8 words (u32, "str" words are string references).
namespace header_word {
constexpr int kFlagsAndVersion = 0;  // byte 0 debugging disabled, byte 1 byte-code version
constexpr int kFileName = 1, kConfigName = 2, kInstanceIdStart = 3, kTileIdStart = 4;
constexpr int kGameId = 5, kIdentifier = 6 /* 6-9 */, kGameName = 10;
constexpr int kMajor = 11, kMinor = 12, kRelease = 13, kBuild = 14;
constexpr int kWindowWidth = 15, kWindowHeight = 16, kInfoFlags = 17;  // V > 7
constexpr int kUsageIdentifier = 19 /* 19-22 */;
constexpr int kDisplayName = 25;     // V >= 10
constexpr int kValue64 = 26;         // V >= 11, two words
constexpr int kFeatureMask = 28;     // V >= 12, two words, low first
constexpr int kSteamAppId = 30;      // V >= 13
constexpr int kDebuggerPort = 31;    // V >= 14
// Words after the room order (V >= 14, major >= 2): ten unread, f32 frame
// rate, usage-report switch, 16-byte identifier.
constexpr int kTrailerSkipped = 10, kTrailerWords = 16;
}  // namespace header_word

// Word at which the room order (u32 count, count u32 room indices) starts.
constexpr int HeaderRoomOrderWord(int bytecode_version)
{
    if (bytecode_version < 8) return 9;
    if (bytecode_version <= 9) return 25;
    if (bytecode_version == 10) return 26;
    if (bytecode_version == 11) return 28;
    if (bytecode_version == 12) return 30;
    if (bytecode_version == 13) return 31;
    return 32;
}

// Header info flags used by the runner.
namespace info_flag {
constexpr uint32_t kFullscreen = 0x0001, kInterpolate = 0x0008, kScale = 0x0010;
constexpr uint32_t kShowCursor = 0x0020, kResizable = 0x0040, kNoExternalBuiltins = 0x1000;
constexpr uint32_t kRoamingSaveArea = 0x2000, kBorderless = 0x4000, kObjectRuntime = 0x8000;
constexpr uint32_t kBuiltinSplash = 0x10000;
}  // namespace info_flag

// OPTN, new layout (word 0 negative).
namespace options_word {
constexpr int kMarker = 0, kVersion = 1, kFlags = 2, kInt4 = 4, kWindowColour = 5;
constexpr int kColourDepth = 6, kResolution = 7, kRefreshRate = 8, kInt9 = 9, kInt10 = 10;
constexpr int kText = 13, kFlag14 = 14, kConstantCount = 15, kConstants = 16;
constexpr int kOldConstantCount = 35, kOldConstants = 36;  // old layout
constexpr uint32_t kNewLayoutMarker = 0x80000000u;
constexpr uint32_t kNewLayoutVersion = 2;
}  // namespace options_word

// OPTN, old layout (word 0 zero or positive): words 0 to 34 each hold one
// setting, then the constant count at word 35.
enum class OldOptionWord : uint8_t { Skip, Bit, Int4, Int9, Int10, WindowColour, Depth, Resolution, Rate, Text, Flag14 };
struct OldOptionsWord {
    OldOptionWord kind;
    uint8_t bit;  // the option flag bit of a Bit word
};
inline constexpr OldOptionsWord kOldOptionsLayout[] = {
    {OldOptionWord::Bit, 0},     {OldOptionWord::Bit, 1},     {OldOptionWord::Bit, 2},
    {OldOptionWord::Bit, 3},     {OldOptionWord::Bit, 4},     {OldOptionWord::Int4, 0},
    {OldOptionWord::Bit, 5},     {OldOptionWord::Bit, 6},     {OldOptionWord::WindowColour, 0},
    {OldOptionWord::Bit, 7},     {OldOptionWord::Depth, 0},   {OldOptionWord::Resolution, 0},
    {OldOptionWord::Rate, 0},    {OldOptionWord::Bit, 8},     {OldOptionWord::Int9, 0},
    {OldOptionWord::Bit, 9},     {OldOptionWord::Bit, 10},    {OldOptionWord::Bit, 11},
    {OldOptionWord::Bit, 12},    {OldOptionWord::Bit, 13},    {OldOptionWord::Bit, 14},
    {OldOptionWord::Int10, 0},   {OldOptionWord::Bit, 15},    {OldOptionWord::Bit, 16},
    {OldOptionWord::Skip, 0},    {OldOptionWord::Skip, 0},    {OldOptionWord::Text, 0},
    {OldOptionWord::Bit, 17},    {OldOptionWord::Flag14, 0},  {OldOptionWord::Bit, 18},
    {OldOptionWord::Skip, 0},    {OldOptionWord::Bit, 20},    {OldOptionWord::Bit, 21},
    {OldOptionWord::Bit, 22},    {OldOptionWord::Bit, 23},
};
static_assert(sizeof kOldOptionsLayout / sizeof kOldOptionsLayout[0] == options_word::kOldConstantCount);
