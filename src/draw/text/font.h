// Fonts: tables of glyph rectangles on a texture plus the metrics to place
// them. They come from the data file's FONT chunk (used in place), from
// sprites (one frame per character), from font files rendered through
// FreeType at run time (glyphs drawn lazily into a cache texture), and the
// built-in font used when none is selected. The font table keeps slots by
// index with names; deleted fonts leave empty slots.
#pragma once

#include <cstdint>
#include <vector>

class DataReader;
struct TexturePageEntry;
struct TextureRef;
struct FT_FaceRec_;

#pragma pack(push, 1)
// The same record in the data file and in memory; kerning pairs follow it.
struct FontGlyph {
    uint16_t character;
    int16_t x, y;      // on the texture (page-relative); -1, -1: not in the glyph cache yet
    int16_t width;     // sprite fonts: the frame index
    int16_t height;
    int16_t shift;     // advance to the next character
    int16_t offset;    // of the rectangle from the pen
    uint16_t kerning_count;
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16, "glyph records are 16 bytes in the data file");

// Looked up when a character has no glyph.
constexpr uint16_t kFallbackCharacter = 9647;

struct GlyphCacheCell {
    GlyphCacheCell* next = nullptr;
    GlyphCacheCell* prev = nullptr;
    FontGlyph* glyph = nullptr;
    int32_t x = 0, y = 0;
    int32_t last_used = -1;
};

// Equal cells on one square texture, reused first in, first out by assignment.
struct GlyphCache {
    GlyphCacheCell* head = nullptr;  // most recently assigned
    GlyphCacheCell* tail = nullptr;
    int32_t texture_id = -1;
    int32_t cell_count = 0;
    FT_FaceRec_* face = nullptr;
    int32_t cell_width = 0, cell_height = 0;
    int32_t texture_width = 0, texture_height = 0;
    int32_t gap_x = 2, gap_y = 2;

    // Makes the texture (white, alpha 0; a side no larger than the largest
    // texture) and lays out the cells, no more than there are glyphs.
    void Init(int texture_width, int texture_height, FT_FaceRec_* face, size_t glyph_count);
    // Moves the oldest cell to the head, renders the glyph into it and uploads it.
    GlyphCacheCell* RenderGlyph(FontGlyph* glyph, int frame, int antialias);
    void Clear();
};

class CFontZK {
public:
    CFontZK();
    virtual ~CFontZK();
    CFontZK(const CFontZK&) = delete;
    CFontZK& operator=(const CFontZK&) = delete;

    void Clear();
    // One FONT record at file offset `record`; false when it does not fit the file.
    bool Load(DataReader& reader, uint64_t record);
    void CreateBuiltIn(const uint8_t (*boxes)[4], int first, int last, int texture_id);
    void CreateFromSprite(int sprite, const char* text, bool proportional, int separation);
    void CreateFromFile(const char* file_name, int size, bool bold, bool italic, int first, int last);
    bool LoadFreeType();

    // The glyph of a character, else of the fallback character, else null.
    FontGlyph* FindGlyph(uint32_t character);
    int GetAdvance(uint32_t character);
    int GetStringWidth(const uint16_t* text);
    int GetHeight(const char* /*text*/) const { return line_height; }
    TextureRef GetTextureRef() const;

    // One line of UTF-16 text ending in 0 (text.cpp): angles in degrees,
    // script colours, alpha 0..1; colours c1..c4 are the left-to-right
    // gradient's top-left, top-right, bottom-right and bottom-left.
    void Draw(float x, float y, const uint16_t* line, uint32_t colour, float alpha);
    void DrawTransformed(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha);
    void DrawColour(float x, float y, const uint16_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float alpha);
    void DrawTransformedColour(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void InitTexture();
    void FreeTexture();
    bool IsSpriteFont() const { return sprite >= 0; }

    char* name = nullptr;  // owned
    int32_t size = 12;
    bool bold = false, italic = false;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32, last = 128;
    int32_t sprite = -1;
    int32_t region_width = 0, region_height = 0;
    int32_t line_height = 0;
    std::vector<uint8_t> coverage;  // none of our loaders fills it
    int32_t texture = -1;
    TexturePageEntry* entry = nullptr;
    bool owns_entry = false;
    std::vector<FontGlyph*> glyphs;  // ascending character codes
    bool owns_glyphs = false;
    float scale_x = 1.0f, scale_y = 1.0f;
    float edge = 0.0f;
    uint8_t* file_bytes = nullptr;  // run-time fonts: the face reads from them
    int32_t file_length = 0;
    GlyphCache cache;
    std::vector<GlyphCacheCell*> cells;  // run-time fonts: one per glyph
};

// Settings of fonts rendered at run time.
void Font_SetAddAntialias(bool on);
bool Font_GetAddAntialias();
void Font_SetDynamicTextureSize(int size);
int Font_GetDynamicTextureSize();

// The font table.
void Font_Init();
bool Font_Load(DataReader& chunk);
int Font_Count();
bool Font_Exists(int index);
CFontZK* Font_Get(int index);
const char* Font_GetName(int index);
int Font_Find(const char* name);
int Font_Add(const char* file_name, int size, bool bold, bool italic, int first, int last);
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* text, bool proportional, int separation);
bool Font_ReplaceSprite(int font, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int font, int sprite, const char* text, bool proportional, int separation);
bool Font_Delete(int index);
void Font_InitTextures();
void Font_FreeTextures();
// At the end of the run: the fonts' textures, then an empty table (a new
// FreeType library) and the start settings for a next game.
void Font_Shutdown();
// The character codes of the last FONT chunk read (indexed 0..255).
uint16_t Font_CodeTableAt(int index);

// The built-in font ("debug"), made on first need.
CFontZK* Font_CreateBuiltIn();
void Font_DeleteBuiltIn();
// Table, settings, built-in font and FreeType back to start-up (tests).
void Font_Reset();

// The built-in font's image (256 x 128, 4-bit coverage, two texels a byte,
// high nibble first) and its glyph boxes {x, y, width, height} for
// characters 32 to 136.
constexpr int kBuiltinFontWidth = 256, kBuiltinFontHeight = 128;
constexpr int kBuiltinFontFirst = 32, kBuiltinFontLast = 136;
extern const uint8_t kBuiltinFontImage[kBuiltinFontWidth * kBuiltinFontHeight / 2];
extern const uint8_t kBuiltinFontBoxes[kBuiltinFontLast - kBuiltinFontFirst + 1][4];
