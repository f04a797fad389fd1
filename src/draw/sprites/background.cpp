/*
 * Holds background images and tile sets, draws them, and keeps them in an indexed table. A
 * background gets its picture from a page entry inside the loaded data or from a bitmap it owns.
 * In the second case RebuildTexture uploads the bitmap, and CreatePageEntry must follow because
 * the entry stores a copy of the texture id. The draw methods go through the entry when there is
 * one and fall back to the bare texture. The Background_ functions at the end address backgrounds
 * by table index, which stays fixed until the whole table is freed.
 */
#include "draw/sprites/background.h"

#include <cstdio>
#include <cstring>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "gfx/images/bitmap.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/textures/texture_page.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_header.h"

namespace {

constexpr double kPiF = 3.1415927;

float ToRadians(float degrees) { return (float)(degrees * kPiF / 180.0); }

// Deletes an entry made by CreatePageEntry and leaves a borrowed one alone, pointer included.
// TexturePage_Forget takes the pointer, so it has to run before the delete.
void FreeOwnEntry(CBackground* b)
{
    if (b->owns_entry && b->entry) {
        TexturePage_Forget(b->entry);
        delete b->entry;
    }
    if (b->owns_entry) b->entry = nullptr;
    b->owns_entry = false;
}

}  // namespace

// Clear deletes bitmap and tests owns_entry, so both need their initial values before this body
// runs.
CBackground::CBackground() { Clear(); }

CBackground::~CBackground() { Clear(); }

void CBackground::Clear()
{
    delete bitmap;
    bitmap = nullptr;
    width = height = 0;
    transparent = smooth = preload = false;
    FreeOwnEntry(this);
    // A borrowed entry survives FreeOwnEntry. It lies in the data file's memory, so the pointer is
    // dropped, not deleted; frame_table below is treated the same way.
    entry = nullptr;
    GR_Texture_Release(&texture);
    tile_width = tile_height = border_x = border_y = columns = frames_per_tile = tile_count = 0;
    frame_time = 0;
    frame_table = nullptr;
}

// Reads one record starting at offset at. A failure can leave the object partly filled, so the
// caller has to discard it.
bool CBackground::Load(DataReader& r, uint64_t at, bool second)
{
    Clear();
    const uint32_t entry_offset = r.U32(at + 16);
    if (entry_offset != 0) {
        // The entry is used in place within the reader's data and owns_entry stays false, so that
        // data must outlive this background.
        entry = reinterpret_cast<TexturePageEntry*>(r.MutableBytes(entry_offset, sizeof(TexturePageEntry)));
        if (entry) {
            width = entry->bounding_width;
            height = entry->bounding_height;
        }
    }
    transparent = r.U32(at + 4) != 0;
    smooth = r.U32(at + 8) != 0;
    preload = r.U32(at + 12) != 0;
    // The tile set fields are read only for second-generation data whose value at +20 is above 1;
    // otherwise they keep the zeros from Clear.
    if (second && r.U32(at + 20) > 1) {
        tile_width = r.I32(at + 24);
        tile_height = r.I32(at + 28);
        border_x = r.I32(at + 32);
        border_y = r.I32(at + 36);
        columns = r.I32(at + 40);
        frames_per_tile = r.I32(at + 44);
        tile_count = r.I32(at + 48);
        frame_time = (int64_t)r.U64(at + 56);
        // Checked before the casts below, since a negative count would turn into a huge unsigned
        // one.
        if (tile_count < 0 || frames_per_tile < 0)
            return r.Fail(at + 44, "tile set with %d tiles of %d frames", tile_count, frames_per_tile);
        // The product is taken in 64 bits so two large counts can't overflow an int. With 3 tiles
        // of 2 frames there are 6 cells, so 24 bytes are requested from +64.
        const uint64_t cells = (uint64_t)tile_count * (uint64_t)frames_per_tile;
        frame_table = reinterpret_cast<const uint32_t*>(r.Bytes(at + 64, cells * 4));
    }
    return r.ok();
}

TextureRef CBackground::GetTexturePageEntry() const { return entry ? TextureRef_Entry(entry) : TextureRef_Id(texture); }

void CBackground::RebuildTexture()
{
    // The old texture goes even when there is no valid bitmap to replace it, so a background
    // without one ends up with no texture of its own.
    GR_Texture_Release(&texture);
    if (!bitmap || !bitmap->IsValid()) return;
    texture = GR_Texture_CreateFromBitmap(bitmap);
    if (preload) GR_Texture_Preload(texture);
}

void CBackground::CreatePageEntry()
{
    // A borrowed entry already describes the picture on its page and is kept. An owned one is
    // replaced, which also picks up a new texture id.
    if (entry && !owns_entry) return;
    FreeOwnEntry(this);
    const int16_t w = (int16_t)(bitmap ? bitmap->GetWidth() : 0), h = (int16_t)(bitmap ? bitmap->GetHeight() : 0);
    // Source, target and bounding sizes all equal the bitmap's, so the entry covers the whole
    // texture with no offset or scaling.
    entry = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, (int16_t)texture};
    owns_entry = true;
}

// Takes ownership of image: it is either kept as the bitmap or deleted when too large. With a null
// image the flags are set but the background stays empty.
void CBackground::CreateFromImage(CBitmap32* image, bool transparent_, bool smooth_, bool preload_, bool plain32)
{
    Clear();
    transparent = transparent_;
    smooth = smooth_;
    preload = preload_;
    if (!image) return;
    width = image->GetWidth();
    height = image->GetHeight();
    const int max = GR_GetMaxTextureSize();
    if (width > max || height > max) {
        ErrorConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n", max);
        // Each side is clamped separately. With a limit of 4096, a 5000x300 image gives a 4096x300
        // placeholder.
        if (width > max) width = max;
        if (height > max) height = max;
        delete image;
        bitmap = new CBitmap32(width, height, 0xFF0000);  // opaque blue
    } else {
        // Prepared where it lies: the image becomes the background's own.
        image->Prepare(transparent, smooth, plain32);
        bitmap = image;
    }
    RebuildTexture();
    CreatePageEntry();
}

void CBackground::CreateColour(int w, int h, uint32_t colour, bool preload_)
{
    Clear();
    preload = preload_;
    bitmap = new CBitmap32(w, h, colour);
    // Read back from the bitmap, so the recorded size matches what was really built.
    width = bitmap->GetWidth();
    height = bitmap->GetHeight();
    RebuildTexture();
    CreatePageEntry();
}

void CBackground::CreateGradient(int w, int h, uint32_t colour1, uint32_t colour2, int kind, bool preload_)
{
    Clear();
    preload = preload_;
    bitmap = CBitmap32::CreateGradient(w, h, colour1, colour2, kind);
    width = bitmap->GetWidth();
    height = bitmap->GetHeight();
    RebuildTexture();
    CreatePageEntry();
}

void CBackground::Assign(const CBackground& other)
{
    // Clear would otherwise destroy the very bitmap about to be copied.
    if (&other == this) return;
    Clear();
    width = other.width;
    height = other.height;
    transparent = other.transparent;
    smooth = other.smooth;
    preload = other.preload;
    // A borrowed entry can be shared because neither side frees it. An owned entry would be
    // deleted by both, so the copy builds its own from its copied bitmap.
    const bool shared = other.entry && !other.owns_entry;
    if (shared) entry = other.entry;
    if (other.bitmap) bitmap = new CBitmap32(*other.bitmap);
    RebuildTexture();
    if (!shared) CreatePageEntry();
}

// Turns a picture on a shared page into a bitmap of its own, with the margins around it restored.
// Returns false and changes nothing if a bitmap already exists, the entry is missing or empty, or
// the page can't be read.
bool CBackground::MakeBitmapFromPage()
{
    if (bitmap || !entry || entry->source_width <= 0 || entry->source_height <= 0) return false;
    uint32_t* rect = GR_Texture_ReadRect(GR_Texture_Get(entry->texture), entry->source_x, entry->source_y,
                                         entry->source_width, entry->source_height);
    if (!rect) return false;
    // g is how many times larger the picture is drawn than it is stored. Source width 200 and
    // target width 400 give g = 2, so a bounding width of 480 becomes a 240 pixel bitmap and
    // target_x 40 becomes column 20.
    int g = entry->target_width / entry->source_width;
    if (g < 1) g = 1;
    const int w = entry->bounding_width / g, h = entry->bounding_height / g;
    const int ox = entry->target_x / g, oy = entry->target_y / g;
    // Zeroed memory leaves the margins fully transparent. At least one pixel is allocated, even
    // for an empty bounding box.
    uint32_t* pixels = static_cast<uint32_t*>(MM_ALLOC_CLEAR((size_t)(w > 0 ? w : 1) * (h > 0 ? h : 1) * 4));
    for (int row = 0; row < entry->source_height && oy + row < h; ++row) {
        // Clips the row to the bitmap's right edge: with w 240 and ox 20 there is room for 220, so
        // all 200 source pixels are copied.
        const int cols = entry->source_width < w - ox ? entry->source_width : w - ox;
        if (cols > 0 && oy + row >= 0 && ox >= 0)
            std::memcpy(pixels + (size_t)(oy + row) * w + ox, rect + (size_t)row * entry->source_width, (size_t)cols * 4);
    }
    MM_FREE(rect);
    bitmap = CBitmap32::Adopt(pixels, w > 0 ? w : 1, h > 0 ? h : 1);
    const bool had_entry = entry != nullptr;
    // CreatePageEntry returns early on a borrowed entry, so it is let go first. An owned one must
    // stay set, or FreeOwnEntry couldn't delete it.
    if (!owns_entry) entry = nullptr;
    RebuildTexture();
    CreatePageEntry();
    if (had_entry && entry) {
        // The new entry has the stored size, so g is multiplied back in to keep the drawn size:
        // 240 becomes 480 again.
        entry->target_width = (int16_t)(entry->target_width * g);
        entry->target_height = (int16_t)(entry->target_height * g);
        entry->bounding_width = entry->target_width;
        entry->bounding_height = entry->target_height;
    }
    return true;
}

// Works on bitmaps in memory, which a background loaded from a page lacks until MakeBitmapFromPage
// has run, as it does in Background_Duplicate.
void CBackground::SetAlphaFrom(const CBackground& other)
{
    if (!bitmap || !other.bitmap) {
        ErrorConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    bitmap->SetAlphaFromBitmap(*other.bitmap);
    RebuildTexture();
    CreatePageEntry();
}

bool CBackground::Draw(float x, float y)
{
    return entry ? GR_Texture_DrawPageEntry(entry, x, y) : GR_Texture_Draw(texture, x, y);
}

// Takes the angle in degrees and passes radians on, so 180 becomes about 3.14159.
bool CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const float a = ToRadians(angle);
    return entry ? GR_Texture_DrawPageEntryExt(entry, 0, 0, x, y, xscale, yscale, a, colour, alpha)
                 : GR_Texture_DrawExt(texture, 0, 0, x, y, xscale, yscale, a, colour, alpha);
}

bool CBackground::DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha)
{
    // Refuses empty or negative targets, and also guards the divisions below against a zero width
    // or height.
    if (w <= 0 || h <= 0 || width < 1 || height < 1) return false;
    // Stretching is done by scale: a 64 pixel wide background drawn 128 wide gets xs = 2.
    const float xs = w / (float)width, ys = h / (float)height;
    return entry ? GR_Texture_DrawPageEntryExt(entry, 0, 0, x, y, xs, ys, 0, colour, alpha)
                 : GR_Texture_DrawExt(texture, 0, 0, x, y, xs, ys, 0, colour, alpha);
}

bool CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                           uint32_t colour, float alpha)
{
    return entry ? GR_Texture_DrawPageEntryPart(entry, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha)
                 : GR_Texture_DrawPart(texture, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
}

bool CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const float a = ToRadians(angle);
    return entry ? GR_Texture_DrawPageEntryGeneral(entry, left, top, w, h, x, y, xscale, yscale, a, c1, c2, c3, c4, alpha)
                 : GR_Texture_DrawGeneral(texture, left, top, w, h, x, y, xscale, yscale, a, c1, c2, c3, c4, alpha);
}

bool CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool tile_x, bool tile_y, float left,
                            float top, float w, float h, uint32_t colour, float alpha)
{
    return entry ? GR_Texture_DrawPageEntryTiled(entry, 0, 0, x, y, xscale, yscale, tile_x, tile_y, left, top, w, h,
                                                 colour, alpha)
                 : GR_Texture_DrawTiled(texture, 0, 0, x, y, xscale, yscale, tile_x, tile_y, left, top, w, h, colour,
                                        alpha);
}

// ---- The background table ---------------------------------------------------

namespace {

// Two parallel vectors that must stay the same length. A null background marks an empty slot. The
// table owns both the objects and the name strings.
struct BackgroundTable {
    std::vector<CBackground*> backgrounds;
    std::vector<char*> names;
};

BackgroundTable& Backgrounds()
{
    static BackgroundTable table;
    return table;
}

}  // namespace

// Replaces the whole table. The list is read before the old table is freed, so a bad list leaves
// the old backgrounds in place, while a later failure leaves the table empty.
bool Background_Load(DataReader& r)
{
    const RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    const bool second = Header_Settings().second_generation;
    Background_FreeAll();
    BackgroundTable& t = Backgrounds();
    t.backgrounds.assign(list.count, nullptr);
    t.names.assign(list.count, nullptr);
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        const uint32_t record = r.Entry(list, i);
        // A zero offset is an empty slot; it keeps its index so that later backgrounds keep
        // theirs.
        if (record == 0) continue;
        auto* b = new CBackground;
        const char* name = r.StringAt(record);
        if (!b->Load(r, record, second)) {
            // Not in the table yet, so Background_FreeAll below wouldn't reach it.
            delete b;
            break;
        }
        t.backgrounds[i] = b;
        t.names[i] = Text_Copy(name ? name : "");
    }
    if (!r.ok()) {
        Background_FreeAll();
        return false;
    }
    return true;
}

void Background_FreeAll()
{
    BackgroundTable& t = Backgrounds();
    for (CBackground* b : t.backgrounds) delete b;
    for (char* n : t.names)
        if (n) MM_FREE(n);
    t.backgrounds.clear();
    t.names.clear();
}

// Uploads textures for backgrounds that hold a bitmap. Those with a borrowed page entry keep that
// entry.
void Background_InitTextures()
{
    for (CBackground* b : Backgrounds().backgrounds)
        if (b) {
            b->RebuildTexture();
            b->CreatePageEntry();
        }
}

// Counts slots, including empty ones, so loops up to this number must expect null from
// Background_Get.
int Background_Count() { return (int)Backgrounds().backgrounds.size(); }
bool Background_Exists(int i) { return i >= 0 && i < Background_Count() && Backgrounds().backgrounds[(size_t)i]; }
CBackground* Background_Get(int i) { return i >= 0 && i < Background_Count() ? Backgrounds().backgrounds[(size_t)i] : nullptr; }
const char* Background_GetName(int i) { return Background_Exists(i) && Backgrounds().names[(size_t)i] ? Backgrounds().names[(size_t)i] : "<undefined>"; }

// Exact, case-sensitive search; with duplicate names the lowest index wins. Returns -1 if nothing
// matches.
int Background_Find(const char* name)
{
    if (!name) return -1;
    const BackgroundTable& t = Backgrounds();
    for (size_t i = 0; i < t.backgrounds.size(); ++i)
        if (t.backgrounds[i] && t.names[i] && std::strcmp(t.names[i], name) == 0) return (int)i;
    return -1;
}

// Appends instead of reusing empty slots. With 12 slots the new index is 12 and the name
// "__newbackground12".
int Background_AddEmpty()
{
    BackgroundTable& t = Backgrounds();
    const int index = (int)t.backgrounds.size();
    char name[40];
    std::snprintf(name, sizeof name, "__newbackground%d", index);
    t.backgrounds.push_back(new CBackground);
    t.names.push_back(Text_Copy(name));
    return index;
}

// Empties the slot without erasing it, since erasing would shift every later index.
bool Background_Delete(int i)
{
    if (!Background_Exists(i)) return false;
    BackgroundTable& t = Backgrounds();
    delete t.backgrounds[(size_t)i];
    t.backgrounds[(size_t)i] = nullptr;
    if (t.names[(size_t)i]) MM_FREE(t.names[(size_t)i]);
    t.names[(size_t)i] = nullptr;
    return true;
}

int Background_Duplicate(int i)
{
    if (!Background_Exists(i)) return -1;
    const int index = Background_AddEmpty();
    // Fetched after Background_AddEmpty, whose push_back may move the vector's storage.
    CBackground* b = Backgrounds().backgrounds[(size_t)index];
    b->Assign(*Backgrounds().backgrounds[(size_t)i]);
    // Gives the copy its own pixels if it still shares a page entry. A false result is harmless
    // here, for instance when Assign already copied a bitmap.
    b->MakeBitmapFromPage();
    return index;
}

bool Background_Assign(int destination, int source)
{
    if (destination < 0 || destination >= Background_Count() || !Background_Exists(source)) return false;
    BackgroundTable& t = Backgrounds();
    // An empty destination slot is allowed and gets a fresh object; the slot's name is not
    // touched.
    if (!t.backgrounds[(size_t)destination]) t.backgrounds[(size_t)destination] = new CBackground;
    t.backgrounds[(size_t)destination]->Assign(*t.backgrounds[(size_t)source]);
    return true;
}

// Needed before exit because the static table holds raw pointers, and its own destructor would
// free neither backgrounds nor names.
void Background_Shutdown()
{
    for (CBackground* b : Backgrounds().backgrounds)
        if (b) GR_Texture_Release(&b->texture);
    Background_FreeAll();
}
