/*
 * Builds fonts from data file records, sprites, font files and a built-in image, and keeps them in
 * one table whose index is the font's number. The Font_ functions work on that table, while the
 * loaders start from Clear and then set who owns the glyphs and the texture entry. Glyphs must
 * stand in ascending character order because FindGlyph searches them by halves, and measuring text
 * goes through that search. Fonts made from files share one FreeType library, so Font_Init deletes
 * the fonts before it resets the library.
 */
#include "draw/text/font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "core/text/utf8.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"

// FreeType start-up and shutdown live with the run-time fonts.
void FontFreeType_Init();
void FontFreeType_ReleaseFace(CFontZK* font);

namespace {

struct FontTable {
    // Owned by the table; a null slot is a deleted font or an empty record.
    std::vector<CFontZK*> fonts;
    // Kept the same length as fonts; the strings come from Text_Copy and are freed with MM_FREE.
    std::vector<char*> names;
    uint16_t codes[256] = {};
    bool add_antialias = true;
    int dynamic_texture_size = 1024;
    // Held outside the slots, so Font_Init leaves it alone and Font_DeleteBuiltIn frees it.
    CFontZK* builtin = nullptr;
};

// The table is made on the first call, so settings can be stored before Font_Init has run.
FontTable& Fonts()
{
    static FontTable table;
    return table;
}

// Code i stands for itself until Font_Load copies the chunk's own table over these.
void DefaultCodes(uint16_t* codes)
{
    for (int i = 0; i < 256; ++i) codes[i] = (uint16_t)i;
}

// The characters of a UTF-8 text.
std::vector<uint16_t> DecodeText(const char* text)
{
    std::vector<uint16_t> out;
    if (!text) return out;
    // The decoder moves p past the bytes it reads, which brings the loop to the closing 0.
    const char* p = text;
    while (*p) out.push_back(UTF8_Narrow(UTF8_DecodeChar(p)));
    return out;
}

// Takes ownership of the font. Deleted slots are not reused: with 3 slots, one of them empty, the
// new font gets index 3 and the name __newfont3.
int Append(CFontZK* font)
{
    FontTable& t = Fonts();
    const int index = (int)t.fonts.size();
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    t.fonts.push_back(font);
    t.names.push_back(Text_Copy(name));
    return index;
}

// Character j of the list is drawn with frame j of the sprite. A sprite that does not exist leaves
// the font cleared, with no glyphs and sprite at -1.
void BuildSpriteFont(CFontZK* font, int sprite, const std::vector<uint16_t>& characters, bool proportional,
                     int separation)
{
    font->Clear();
    CSprite* s = Sprite_Get(sprite);
    if (!s) return;
    font->sprite = sprite;
    std::vector<uint16_t> chars = characters;
    // Characters beyond the last frame have no picture and are dropped.
    if ((int)chars.size() > s->frame_count) chars.resize((size_t)std::max(0, s->frame_count));
    const bool has_space = std::find(chars.begin(), chars.end(), (uint16_t)32) != chars.end();
    const size_t frames = chars.size();
    // A space is added when the list has none, so that text with spaces can advance. It must stay
    // last until its shift is set after the loop.
    if (!has_space) chars.push_back(32);
    font->owns_glyphs = true;
    int widest = -999;
    for (size_t j = 0; j < chars.size(); ++j) {
        int left = 0, right = s->width;
        if (proportional && j < frames) {
            // The page entry already holds the trimmed rectangle of the frame; without an entry
            // the sprite is asked for the bounds.
            if (j < s->entries.size() && s->entries[j]) {
                left = s->entries[j]->target_x;
                right = left + s->entries[j]->target_width;
            } else {
                int box[4];
                s->GetFrameBounds((int)j, box);
                left = box[0];
                right = box[2];
            }
        }
        auto* g = new FontGlyph{};
        g->character = chars[j];
        // Holds the frame index, not a width, so the glyph still finds its frame after the sort.
        g->width = (int16_t)j;
        g->height = (int16_t)s->height;
        // A picture from 3 to 11 with separation 2 gives shift 2 + 11 - 3 = 10 and offset -3,
        // which puts its left edge on the pen.
        g->shift = (int16_t)(separation + right - left);
        g->offset = (int16_t)-left;
        font->glyphs.push_back(g);
        font->line_height = s->height;
        if (chars[j] != 32) widest = std::max(widest, (int)g->shift);
    }
    // The added space had the full sprite width as its advance; it now takes the widest advance
    // among the other characters. This has to happen before the sort, while back() is still the
    // space.
    if (!has_space) font->glyphs.back()->shift = (int16_t)widest;
    std::stable_sort(font->glyphs.begin(), font->glyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
    font->first = font->glyphs.front()->character;
    font->last = font->first + (int)font->glyphs.size();
}

// Fills an empty slot as well as a used one, and refuses an index outside the table. Pointers
// taken earlier from Font_Get for this slot die with the old font.
bool ReplaceSprite(int index, int sprite, const std::vector<uint16_t>& chars, bool proportional, int separation)
{
    FontTable& t = Fonts();
    if (index < 0 || index >= (int)t.fonts.size()) return false;
    auto* font = new CFontZK;
    BuildSpriteFont(font, sprite, chars, proportional, separation);
    delete t.fonts[(size_t)index];
    t.fonts[(size_t)index] = font;
    // An existing name is kept, so Font_Find still leads to the slot; a deleted slot has none and
    // gets a new one.
    if (!t.names[(size_t)index]) {
        char name[256];
        std::snprintf(name, sizeof name, "__newfont%d", index);
        t.names[(size_t)index] = Text_Copy(name);
    }
    return true;
}

}  // namespace

CFontZK::CFontZK() { Clear(); }

CFontZK::~CFontZK()
{
    Clear();
    cache.Clear();
}

// Gives back what the font owns and restores the defaults, so that a loader can fill the object
// again. It also runs in the constructor, where the member initialisers have already made the
// pointers null.
void CFontZK::Clear()
{
    if (name) MM_FREE(name);
    name = nullptr;
    // The face reads from file_bytes, so it has to go before they are freed.
    FontFreeType_ReleaseFace(this);
    if (file_bytes) MM_FREE(file_bytes);
    file_bytes = nullptr;
    file_length = 0;
    // Glyphs from the data file lie inside the file's memory and must not be deleted.
    if (owns_glyphs)
        for (FontGlyph* g : glyphs) delete g;
    glyphs.clear();
    owns_glyphs = false;
    cells.clear();
    // Compared before the cache clears its id: otherwise the same texture would be released twice,
    // once by the cache and once by the line below.
    if (texture == cache.texture_id) texture = -1;  // the cache's texture, freed by the cache
    cache.Clear();
    GR_Texture_Release(&texture);
    if (owns_entry && entry) {
        // The texture page code must drop the entry while the pointer is still valid.
        TexturePage_Forget(entry);
        delete entry;
    }
    entry = nullptr;
    owns_entry = false;
    coverage.clear();
    size = 12;
    bold = italic = false;
    charset = 0;
    antialias = 0;
    first = 32;
    last = 128;
    scale_x = scale_y = 1.0f;
    edge = 0.0f;
    sprite = -1;
    region_width = region_height = 0;
    line_height = 0;
}

// Glyphs and the texture entry are used where they lie in the reader's memory, so that memory must
// outlive the font. owns_glyphs and owns_entry therefore stay false, as Clear left them.
bool CFontZK::Load(DataReader& r, uint64_t at)
{
    Clear();
    const uint32_t entry_offset = r.U32(at + 28);
    if (entry_offset != 0) {
        entry = reinterpret_cast<TexturePageEntry*>(r.MutableBytes(entry_offset, sizeof(TexturePageEntry)));
        if (entry) {
            region_width = entry->source_width;
            region_height = entry->source_height;
        }
    }
    size = r.I32(at + 8);
    bold = r.U32(at + 12) != 0;
    italic = r.U32(at + 16) != 0;
    // Three values are packed here: 0x02010020 gives first 32, charset 1 and antialias 2 - 1 = 1.
    // A zero byte for either of the last two keeps the default from Clear.
    const uint32_t range = r.U32(at + 20);
    first = (int32_t)(range & 0xFFFF);
    if ((range >> 16 & 0xFF) != 0) charset = (int32_t)(range >> 16 & 0xFF);
    if ((range >> 24) != 0) antialias = (int32_t)(range >> 24) - 1;
    last = (int32_t)r.U32(at + 24);
    scale_x = r.F32(at + 32);
    scale_y = r.F32(at + 36);
    const uint32_t count = r.U32(at + 40);
    if (!r.ok()) return false;
    // The whole offset list must fit the file before memory is reserved for it, so a damaged count
    // cannot ask for a huge block.
    if (!r.Bytes(at + 44, (uint64_t)count * 4)) return r.Fail(at + 40, "font with %u glyphs runs past the file", count);
    glyphs.reserve(count);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t offset = r.U32(at + 44 + (uint64_t)i * 4);
        auto* g = reinterpret_cast<FontGlyph*>(r.MutableBytes(offset, sizeof(FontGlyph)));
        if (!g) break;
        // The kerning pairs, 4 bytes each, follow the glyph record and must fit too, since they
        // are used in place.
        if (!r.Bytes(offset + sizeof(FontGlyph), (uint64_t)g->kerning_count * 4)) break;
        glyphs.push_back(g);
        line_height = std::max(line_height, (int32_t)g->height);
    }
    const char* display = r.StringAt(at + 4);
    name = Text_Copy(display ? display : "");
    return r.ok();
}

// boxes needs last_ - first_ + 1 entries, the first of them for character first_. The advance of a
// glyph is its box width.
void CFontZK::CreateBuiltIn(const uint8_t (*boxes)[4], int first_, int last_, int texture_id)
{
    Clear();
    name = Text_Copy("debug");
    size = 10;
    antialias = 3;
    edge = 0.5f;
    first = first_;
    last = last_;
    owns_glyphs = true;
    for (int c = first_; c <= last_; ++c) {
        const uint8_t* b = boxes[c - first_];
        glyphs.push_back(new FontGlyph{(uint16_t)c, b[0], b[1], b[2], b[3], b[2], 0, 0});
        line_height = std::max(line_height, (int32_t)b[3]);
    }
    // The entry spans the whole image and carries the texture id; the font's own texture field is
    // set by Font_CreateBuiltIn.
    entry = new TexturePageEntry{0, 0, kBuiltinFontWidth, kBuiltinFontHeight, 0, 0, kBuiltinFontWidth,
                                 kBuiltinFontHeight, kBuiltinFontWidth, kBuiltinFontHeight, (int16_t)texture_id};
    owns_entry = true;
    region_width = kBuiltinFontWidth;
    region_height = kBuiltinFontHeight;
}

void CFontZK::CreateFromSprite(int sprite_index, const char* text, bool proportional, int separation)
{
    BuildSpriteFont(this, sprite_index, DecodeText(text), proportional, separation);
}

// The file name is stored as the font's name because LoadFreeType opens the file by it, so it has
// to be set after Clear and before that call.
void CFontZK::CreateFromFile(const char* file_name, int size_, bool bold_, bool italic_, int first_, int last_)
{
    Clear();
    name = Text_Copy(file_name ? file_name : "");
    size = size_;
    bold = bold_;
    italic = italic_;
    // These limits are stored on the font; LoadFreeType makes glyphs for the face's full character
    // map regardless.
    first = std::max(first_, 0);
    last = std::min(last_, 255);
    charset = 0;
    antialias = Fonts().add_antialias ? 3 : 0;
    LoadFreeType();
    if (cache.texture_id < 0) InitTexture();
}

// In a run-time font the lookup may render the glyph and take a cell from another one. The
// returned x and y hold until a later lookup reuses that cell.
FontGlyph* CFontZK::FindGlyph(uint32_t character)
{
    int low = 0, high = (int)glyphs.size() - 1, found = -1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const uint32_t c = glyphs[(size_t)middle]->character;
        if (c == character) {
            found = middle;
            break;
        }
        if (character < c)
            high = middle - 1;
        else
            low = middle + 1;
    }
    // The fallback is searched once; if it is missing as well, the result is null and the
    // recursion ends.
    if (found < 0) return character == kFallbackCharacter ? nullptr : FindGlyph(kFallbackCharacter);
    FontGlyph* g = glyphs[(size_t)found];
    if (!cells.empty()) {
        const int frame = (int)GR_Batch_FrameCounter();
        // A position of -1, -1 means the glyph has no cell, either because it was not drawn yet or
        // because RenderGlyph gave its cell away.
        if (g->x == -1 && g->y == -1) cells[(size_t)found] = cache.RenderGlyph(g, frame, antialias);
        // The frame number lets RenderGlyph see that queued quads may still use the cell. The
        // pointer is null for the space record and when the cache has no cells.
        if (cells[(size_t)found]) cells[(size_t)found]->last_used = frame;
    }
    return g;
}

// Goes through FindGlyph, so measuring text in a run-time font also renders its glyphs into the
// cache.
int CFontZK::GetAdvance(uint32_t character)
{
    const FontGlyph* g = FindGlyph(character);
    return g ? g->shift : 0;
}

// Adds up the advances without the kerning pairs; null or empty text is 0 wide.
int CFontZK::GetStringWidth(const uint16_t* text)
{
    int width = 0;
    if (!text) return 0;
    for (; *text; ++text) width += GetAdvance(*text);
    return width;
}

TextureRef CFontZK::GetTextureRef() const { return entry ? TextureRef_Entry(entry) : TextureRef_Id(texture); }

// Releases the old texture first, so a repeated call does not leak one. Sprite fonts and fonts
// without coverage get no texture here.
void CFontZK::InitTexture()
{
    FreeTexture();
    if (sprite >= 0 || !name || !name[0] || coverage.empty()) return;
    // The upload reads width times height bytes, so shorter coverage is refused.
    if (coverage.size() < (size_t)region_width * (size_t)region_height) return;
    texture = GR_Texture_CreateFromAlpha(region_width, region_height, coverage.data());
}

void CFontZK::FreeTexture()
{
    // A run-time font's own texture is its glyph cache, which the cache frees.
    if (cache.texture_id >= 0 && texture == cache.texture_id) return;
    GR_Texture_Release(&texture);
}

// ---- Settings ------------------------------------------------------------------

void Font_SetAddAntialias(bool on) { Fonts().add_antialias = on; }
bool Font_GetAddAntialias() { return Fonts().add_antialias; }
void Font_SetDynamicTextureSize(int size) { Fonts().dynamic_texture_size = size; }
int Font_GetDynamicTextureSize() { return Fonts().dynamic_texture_size; }

// ---- The font table --------------------------------------------------------------

void Font_Init()
{
    FontTable& t = Fonts();
    for (CFontZK* f : t.fonts) delete f;
    for (char* n : t.names)
        if (n) MM_FREE(n);
    t.fonts.clear();
    t.names.clear();
    t.fonts.shrink_to_fit();
    t.names.shrink_to_fit();
    // Codes from an earlier FONT chunk must not carry over to the next game.
    DefaultCodes(t.codes);
    // After the fonts: a new library would otherwise free their faces under them.
    FontFreeType_Init();
}

// The chunk starts with the list of records and ends with the code table. A bad list or a short
// chunk returns before the current table is touched; a later failure leaves an empty one.
bool Font_Load(DataReader& r)
{
    const RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    // The list takes 4 bytes for its count and 4 for each record, so 3 fonts need 16 bytes besides
    // the code table.
    if (r.length() < kFontCodeTableSize + 4 + (uint64_t)list.count * 4)
        return r.Fail(r.begin(), "font chunk too short for its code table");
    Font_Init();
    FontTable& t = Fonts();
    const uint64_t codes = r.end() - kFontCodeTableSize;
    for (int i = 0; i < 256; ++i) t.codes[i] = r.U16(codes + (uint64_t)i * 2);
    t.fonts.assign(list.count, nullptr);
    t.names.assign(list.count, nullptr);
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        const uint32_t record = r.Entry(list, i);
        // The slot stays null, so the fonts after it keep their index.
        if (record == 0) continue;
        auto* f = new CFontZK;
        const char* name = r.StringAt(record);
        if (!f->Load(r, record)) {
            delete f;
            break;
        }
        t.fonts[i] = f;
        t.names[i] = Text_Copy(name ? name : "");
    }
    if (!r.ok()) {
        // Drops the fonts loaded so far and puts the default codes back.
        Font_Init();
        return false;
    }
    return true;
}

uint16_t Font_CodeTableAt(int index) { return index >= 0 && index < 256 ? Fonts().codes[index] : 0; }

int Font_Count() { return (int)Fonts().fonts.size(); }
bool Font_Exists(int i) { return i >= 0 && i < Font_Count() && Fonts().fonts[(size_t)i]; }
CFontZK* Font_Get(int i) { return i >= 0 && i < Font_Count() ? Fonts().fonts[(size_t)i] : nullptr; }
const char* Font_GetName(int i) { return Font_Exists(i) && Fonts().names[(size_t)i] ? Fonts().names[(size_t)i] : "<undefined>"; }

// Compares exactly, case included, and returns the lowest matching index.
int Font_Find(const char* name)
{
    if (!name) return -1;
    const FontTable& t = Fonts();
    for (size_t i = 0; i < t.fonts.size(); ++i)
        if (t.fonts[i] && t.names[i] && std::strcmp(t.names[i], name) == 0) return (int)i;
    return -1;
}

// A file that cannot be loaded still gets a slot, holding a font without glyphs.
int Font_Add(const char* file_name, int size, bool bold, bool italic, int first, int last)
{
    auto* f = new CFontZK;
    f->CreateFromFile(file_name, size, bold, italic, first, last);
    return Append(f);
}

// Frame i takes code table entry first + i: with first 250 and 10 frames, six come from entries
// 250 to 255 and the rest get 256 to 259.
int Font_AddSprite(int sprite, int first, bool proportional, int separation)
{
    const CSprite* s = Sprite_Get(sprite);
    std::vector<uint16_t> chars;
    // Frames past the end of the 256-entry code table take the codes that follow on.
    for (int i = 0; s && i < s->frame_count; ++i)
        chars.push_back(first + i >= 0 && first + i < 256 ? Font_CodeTableAt(first + i) : (uint16_t)(first + i));
    auto* f = new CFontZK;
    BuildSpriteFont(f, sprite, chars, proportional, separation);
    return Append(f);
}

int Font_AddSpriteExt(int sprite, const char* text, bool proportional, int separation)
{
    auto* f = new CFontZK;
    f->CreateFromSprite(sprite, text, proportional, separation);
    return Append(f);
}

// Takes first + i itself as the character, without the code table that Font_AddSprite uses.
bool Font_ReplaceSprite(int font, int sprite, int first, bool proportional, int separation)
{
    const CSprite* s = Sprite_Get(sprite);
    std::vector<uint16_t> chars;
    for (int i = 0; s && i < s->frame_count; ++i) chars.push_back((uint16_t)(first + i));
    return ReplaceSprite(font, sprite, chars, proportional, separation);
}

bool Font_ReplaceSpriteExt(int font, int sprite, const char* text, bool proportional, int separation)
{
    return ReplaceSprite(font, sprite, DecodeText(text), proportional, separation);
}

// The slot is emptied and not removed, so the numbers of the other fonts stay valid.
bool Font_Delete(int i)
{
    if (!Font_Exists(i)) return false;
    FontTable& t = Fonts();
    delete t.fonts[(size_t)i];
    t.fonts[(size_t)i] = nullptr;
    if (t.names[(size_t)i]) MM_FREE(t.names[(size_t)i]);
    t.names[(size_t)i] = nullptr;
    return true;
}

void Font_InitTextures()
{
    for (CFontZK* f : Fonts().fonts)
        if (f) f->InitTexture();
}

CFontZK* Font_CreateBuiltIn()
{
    FontTable& t = Fonts();
    if (t.builtin) return t.builtin;
    std::vector<uint8_t> alpha((size_t)kBuiltinFontWidth * kBuiltinFontHeight);
    for (size_t i = 0; i < alpha.size(); ++i) {
        const uint8_t pair = kBuiltinFontImage[i / 2];
        // Spreads 4 bits over 8: the byte 0xA3 gives 10 * 17 = 170 and then 3 * 17 = 51, and 15
        // becomes 255.
        alpha[i] = (uint8_t)(((i & 1) ? pair & 0xF : pair >> 4) * 17);
    }
    const int id = GR_Texture_CreateFromAlpha(kBuiltinFontWidth, kBuiltinFontHeight, alpha.data());
    t.builtin = new CFontZK;
    t.builtin->CreateBuiltIn(kBuiltinFontBoxes, kBuiltinFontFirst, kBuiltinFontLast, id);
    t.builtin->texture = id;  // freed with the font
    return t.builtin;
}

void Font_DeleteBuiltIn()
{
    delete Fonts().builtin;
    // Null makes the next Font_CreateBuiltIn build the font again.
    Fonts().builtin = nullptr;
}

void Font_FreeTextures()
{
    for (CFontZK* f : Fonts().fonts)
        if (f) f->FreeTexture();
}

// The built-in font survives this call; Font_Reset deletes it as well.
void Font_Shutdown()
{
    Font_FreeTextures();
    Font_Init();  // a fresh FreeType library too
    FontTable& t = Fonts();
    t.add_antialias = true;
    t.dynamic_texture_size = 1024;
}

void Font_Reset()
{
    Font_Shutdown();
    Font_DeleteBuiltIn();
}
