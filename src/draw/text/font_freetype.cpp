// Fonts rendered at run time: glyph records for the face's whole Unicode map,
// rendered through FreeType one at a time into the cells of a cache texture.
// FreeType is loaded and started by the first font made from a file.

#include <algorithm>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "data/save_area.h"
#include "draw/text/font.h"
#include "draw/text/freetype_library.h"
#include "gfx/pipeline/batch.h"
#include "gfx/textures/texture.h"

namespace {

// Made by the first font loaded after Font_Init.
FT_Library g_library = nullptr;

// Rounds a 26.6 fixed-point length, 64 units to the pixel, up to whole pixels: 64 gives 1 and 65
// gives 2.
int Ceil26(FT_Pos v) { return (int)((v + 63) >> 6); }

CTexture* CacheTexture(const GlyphCache& cache) { return cache.texture_id >= 0 ? GR_Texture_Get(cache.texture_id) : nullptr; }

// Clears to white with alpha 0, so just the alpha tells a glyph from its background. The rectangle
// is clipped to the texture.
void ClearRect(CTexture* t, int x, int y, int w, int h)
{
    if (!t || !t->pixels) return;
    for (int row = std::max(y, 0); row < std::min(y + h, t->height); ++row)
        for (int col = std::max(x, 0); col < std::min(x + w, t->width); ++col) t->pixels[(size_t)row * t->width + col] = 0x00FFFFFFu;
}

// k counts pixels, not bytes: in a mono row, pixel 10 is bit 0x20 of byte 1.
uint8_t CoverageAt(const FT_Bitmap& b, const uint8_t* row, int k)
{
    switch (b.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (row[k >> 3] & (0x80 >> (k & 7))) ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2: return (uint8_t)(((row[k >> 2] >> (6 - 2 * (k & 3))) & 3) * 63);
    case FT_PIXEL_MODE_GRAY4: return (uint8_t)(((row[k >> 1] >> ((k & 1) ? 0 : 4)) & 15) * 7);
    default: return row[k];
    }
}

// The started library, or null with the reason on the console: the library
// cannot be loaded, or does not start.
const FreeTypeLibrary* StartFreeType()
{
    std::string why;
    const FreeTypeLibrary* ft = FreeTypeLibrary_Load(&why);
    if (ft == nullptr) {
        ErrorConsole->Output("FreeType :: %s\n", why.c_str());
        return nullptr;
    }
    // One library serves the run-time fonts and is started once; later fonts reuse it.
    if (g_library) return ft;
    const FT_Error error = ft->init_freetype(&g_library);
    if (error) {
        ErrorConsole->Output("Error while initialising FreeType %d\n", error);
        // Left null, so the next font file tries to start FreeType again.
        g_library = nullptr;
        return nullptr;
    }
    return ft;
}

}  // namespace

// Closes the library without starting a new one; StartFreeType does that when the next font file
// is loaded.
void FontFreeType_Init()
{
    if (g_library) FreeTypeLibrary_Load()->done_freetype(g_library);
    g_library = nullptr;
}

// Does nothing without a face, which lets CFontZK::Clear call it for fonts of other kinds and
// before FreeType is loaded. The face must go before its library is closed.
void FontFreeType_ReleaseFace(CFontZK* font)
{
    if (font->cache.face) FreeTypeLibrary_Load()->done_face(font->cache.face);  // a face: the library is loaded
    font->cache.face = nullptr;
}

// The face must already have its size set, since the cells are measured from its metrics. Clear
// leaves the face field alone, so an earlier face has to be released by the caller.
void GlyphCache::Init(int width, int height, FT_FaceRec_* face_, size_t glyph_count)
{
    Clear();
    face = face_;
    // No larger than the largest texture, which is what is made of a larger
    // size: cells laid out past it were millions of records for nothing.
    const int largest = GR_GetMaxTextureSize();
    width = std::clamp(width, 1, largest);
    height = std::clamp(height, 1, largest);
    texture_width = width;
    texture_height = height;
    gap_x = gap_y = 2;
    texture_id = GR_Texture_Create(width, height, false, false, 0);
    CTexture* t = CacheTexture(*this);
    if (t && t->pixels) {
        std::fill(t->pixels, t->pixels + (size_t)t->width * t->height, 0x00FFFFFFu);
        Texture_UploadRect(t, 0, 0, t->width, t->height);
    }
    cell_width = Ceil26(face->size->metrics.max_advance);
    cell_height = Ceil26(face->size->metrics.height);
    // Without a usable cell size the list stays empty, and RenderGlyph then returns null.
    if (cell_width <= 0 || cell_height <= 0) return;
    // The 4 leaves a margin of 2 on both sides: cells 20 wide on a 1024 texture give 1020 / 22 =
    // 46 across.
    const int across = (width - 4) / (cell_width + gap_x), down = (height - 4) / (cell_height + gap_y);
    // A glyph takes one cell at a time: more cells than glyphs stay empty.
    cell_count = across > 0 && down > 0 ? (int)std::min<int64_t>(int64_t{across} * down, (int64_t)glyph_count) : 0;
    int x = 2, y = 2;
    for (int i = 0; i < cell_count; ++i) {
        auto* cell = new GlyphCacheCell;
        cell->x = x;
        cell->y = y;
        // Cells are linked at the tail, and RenderGlyph takes from the tail, so the last cell laid
        // out is used first.
        cell->prev = tail;
        if (tail) tail->next = cell;
        else head = cell;
        tail = cell;
        x += cell_width + gap_x;
        if (x > width - cell_width) {
            x = 2;
            y += cell_height + gap_y;
        }
    }
}

// Called by FindGlyph for a glyph without a cell. Later lookups do not move a cell in the list, so
// the order is that of assignment and not of use.
GlyphCacheCell* GlyphCache::RenderGlyph(FontGlyph* glyph, int frame, int antialias)
{
    if (!tail || !face) return nullptr;  // no cells: such glyphs are never drawn
    GlyphCacheCell* cell = tail;
    // A single cell is head and tail at once and needs no relinking.
    if (cell != head) {
        tail = cell->prev;
        tail->next = nullptr;
        cell->prev = nullptr;
        cell->next = head;
        head->prev = cell;
        head = cell;
    }
    if (cell->glyph) {
        if (cell->last_used == frame) GraphicsFlush();  // queued quads still sample this cell
        // Tells FindGlyph that the old glyph must be rendered again; otherwise it would be drawn
        // with the new glyph's picture.
        cell->glyph->x = cell->glyph->y = -1;
    }
    cell->glyph = glyph;
    glyph->x = (int16_t)cell->x;
    glyph->y = (int16_t)cell->y;
    CTexture* t = CacheTexture(*this);
    // The whole cell is wiped because the new glyph may be smaller than the old one, and so that a
    // failed render leaves a blank.
    ClearRect(t, cell->x, cell->y, cell_width, cell_height);
    const FreeTypeLibrary* ft = FreeTypeLibrary_Load();  // loaded: there is a face
    const FT_UInt index = ft->get_char_index(face, glyph->character);
    // FreeType returns 0 for success, and the glyph must be loaded into the face before it can be
    // rendered.
    if (t && t->pixels && !ft->load_glyph(face, index, 0) &&
        !ft->render_glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) {
        const FT_Bitmap& b = face->glyph->bitmap;
        // A bitmap in another pixel format is not copied, which leaves the cell blank.
        const bool known = b.pixel_mode == FT_PIXEL_MODE_MONO || b.pixel_mode == FT_PIXEL_MODE_GRAY ||
                           b.pixel_mode == FT_PIXEL_MODE_GRAY2 || b.pixel_mode == FT_PIXEL_MODE_GRAY4 ||
                           b.pixel_mode == FT_PIXEL_MODE_LCD || b.pixel_mode == FT_PIXEL_MODE_LCD_V;
        // Places glyphs on a common baseline: with an ascender of 20 pixels and a top bearing of
        // 14, the bitmap starts 6 rows below the top of the cell.
        const int top = cell->y + Ceil26(face->size->metrics.ascender - face->glyph->metrics.horiBearingY);
        for (int r = 0; known && r < (int)b.rows; ++r) {
            const int ty = top + r;
            // Rows outside the cell are skipped, as they would overwrite the neighbouring glyphs.
            if (ty < cell->y || ty >= cell->y + cell_height || ty >= t->height) continue;
            // Rows are pitch bytes apart, which can differ from the width; the signed offset also
            // allows a negative pitch.
            const uint8_t* src = b.buffer + (ptrdiff_t)r * b.pitch;
            for (int k = 0; k < (int)b.width; ++k) {
                const int tx = cell->x + k;
                if (tx >= cell->x + cell_width || tx >= t->width) break;
                // Coverage goes into the top byte as alpha over white: 0x80 gives 0x80FFFFFF.
                t->pixels[(size_t)ty * t->width + tx] = 0x00FFFFFFu | (uint32_t)CoverageAt(b, src, k) << 24;
            }
        }
    }
    // Uploaded even when rendering failed, so the old picture also leaves the graphics texture.
    if (t) Texture_UploadRect(t, cell->x, cell->y, cell_width, cell_height);
    return cell;
}

// Frees the cells and the texture but not the face, which FontFreeType_ReleaseFace handles.
// Pointers in CFontZK::cells are dead afterwards.
void GlyphCache::Clear()
{
    for (GlyphCacheCell* c = head; c;) {
        GlyphCacheCell* next = c->next;
        delete c;
        c = next;
    }
    head = tail = nullptr;
    cell_count = 0;
    GR_Texture_Release(&texture_id);
}

namespace {

// Whether FreeType takes the file as a face when it reads only the bytes it
// asks for: a file of another kind is refused without being read whole.
FT_Error ProbeFace(const FreeTypeLibrary* ft, const OS_InputFile& file)
{
    // StartFreeType has failed; the error returned here stops LoadFreeType before it uses the null
    // library.
    if (ft == nullptr) return FT_Err_Invalid_Library_Handle;
    FT_StreamRec stream {};
    stream.size = (unsigned long)file.size;
    stream.descriptor.value = file.fd;
    // FreeType calls this with count 0 to seek, where a nonzero result means failure; otherwise
    // the result is the number of bytes read. The lambda captures nothing, so the file reaches it
    // through the stream's descriptor.
    stream.read = [](FT_Stream s, unsigned long offset, unsigned char* buffer, unsigned long count) -> unsigned long {
        if (count == 0) return offset <= s->size ? 0 : 1;  // a seek
        OS_InputFile f;
        f.fd = int(s->descriptor.value);
        f.size = s->size;
        return (unsigned long)OS_ReadInput(f, offset, buffer, count);
    };
    FT_Open_Args args {};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream;
    FT_Face face = nullptr;
    const FT_Error error = ft->open_face(g_library, &args, 0, &face);
    // The face must be closed here, while the stream on this stack frame still exists.
    if (error == 0) ft->done_face(face);
    return error;
}

}  // namespace

// Opens the file called name, checks that it is a font, then makes the glyph records and the
// cache. The steps that can fail come before the first glyph, so false means a font without
// glyphs; a face or bytes already stored wait for Clear.
bool CFontZK::LoadFreeType()
{
    const char* file = name ? name : "";
    OS_InputFile input;
    if (!LoadSave_OpenNamed(file, &input)) {
        ErrorConsole->Output("FreeType :: unable to find font file %s\n", file);
        return false;
    }
    const FreeTypeLibrary* ft = StartFreeType();
    FT_Error error = ProbeFace(ft, input);
    if (!error) {
        // The face reads from the whole file for as long as the font lives.
        file_bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size_t(input.size) + 1));
        // The length is what was really read, so a short read does not expose the zeroed rest as
        // font data.
        file_length = (int32_t)OS_ReadInput(input, 0, file_bytes, size_t(input.size));
    }
    OS_CloseInput(&input);
    FT_Face face = nullptr;
    if (!error) error = ft->new_memory_face(g_library, file_bytes, (FT_Long)file_length, 0, &face);
    if (error) {
        ErrorConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error, file);
        return false;
    }
    cache.face = face;  // released by Clear
    // The size is in points, 64 units each, at 96 dots per inch: size 12 becomes 12 * 96 / 72 = 16
    // pixels.
    if ((error = ft->set_char_size(face, 0, (FT_F26Dot6)size * 64, 96, 96))) {
        ErrorConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        return false;
    }
    if ((error = ft->select_charmap(face, FT_ENCODING_UNICODE))) {
        ErrorConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                             error);
        return false;
    }
    std::vector<FT_ULong> map;
    FT_UInt index = 0;
    // FreeType sets index to 0 after the last character, and at once if the map is empty.
    for (FT_ULong c = ft->get_first_char(face, &index); index != 0; c = ft->get_next_char(face, c, &index))
        map.push_back(c);
    owns_glyphs = true;
    glyphs.reserve(map.size() + 1);
    // Has position 0, 0 instead of -1, -1, so this record is not sent to the cache and takes no
    // cell.
    auto* space = new FontGlyph{32, 0, 0, 0, 0, 0, 0, 0};
    if (!ft->load_char(face, 32, 0)) space->shift = (int16_t)Ceil26(face->glyph->metrics.horiAdvance);
    glyphs.push_back(space);
    const FT_Pos ascender = face->size->metrics.ascender;
    for (FT_ULong c : map) {
        // The -1, -1 position puts off rendering until FindGlyph first meets the character.
        auto* g = new FontGlyph{(uint16_t)c, -1, -1, 0, 0, 0, 0, 0};
        if (!ft->load_glyph(face, ft->get_char_index(face, c), 0)) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g->width = (int16_t)Ceil26(m.width);
            // Measured from the top of the cell, not of the picture: ascender 20, bearing 14 and
            // picture height 10 give 16 pixels.
            g->height = (int16_t)Ceil26(ascender - m.horiBearingY + m.height);
            g->shift = (int16_t)Ceil26(m.horiAdvance);
            g->offset = (int16_t)Ceil26(m.horiBearingX);
        }
        glyphs.push_back(g);
    }
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
    line_height = Ceil26(face->size->metrics.height);
    cache.Init(Font_GetDynamicTextureSize(), Font_GetDynamicTextureSize(), face, glyphs.size());
    // Entry i belongs to glyph i, so the glyphs must not be reordered after this. A non-empty list
    // is also what makes FindGlyph use the cache.
    cells.assign(glyphs.size(), nullptr);
    // The cache remains the owner; Clear and FreeTexture compare the two ids to avoid releasing
    // the texture twice.
    texture = cache.texture_id;
    edge = 0;
    return true;
}
