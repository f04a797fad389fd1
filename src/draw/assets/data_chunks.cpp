#include "draw/assets/data_chunks.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/memory/size_limits.h"
#include "core/system/console.h"
#include "draw/sprites/background.h"
#include "draw/text/font.h"
#include "draw/particles/particle_system.h"
#include "draw/sprites/sprite.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"

namespace {

std::vector<int> g_pages;
std::vector<std::string> g_refused_pages;

struct PageSize {
    int64_t width = -1, height = -1;  // -1: the page's header declares none
};

// An entry's rectangles, which the frame builders copy and allocate by:
// the source within its page, the target within the bounding size, which
// stays within the image bound.
bool CheckEntry(DataReader& r, const TexturePageEntry& e, uint64_t offset, uint32_t index,
                const std::vector<PageSize>& pages)
{
    const auto fail = [&](const char* field, int value, const char* why) {
        return r.Fail(offset, "texture page entry %u: %s %d %s", index, field, value, why);
    };
    const struct {
        const char* field;
        int16_t value;
    } sizes[] = {{"source_x", e.source_x},         {"source_y", e.source_y},           {"source_width", e.source_width},
                 {"source_height", e.source_height}, {"target_x", e.target_x},         {"target_y", e.target_y},
                 {"target_width", e.target_width},   {"target_height", e.target_height}, {"bounding_width", e.bounding_width},
                 {"bounding_height", e.bounding_height}};
    for (const auto& f : sizes)
        if (f.value < 0) return fail(f.field, f.value, "is below 0");
    if (e.bounding_width > SIZE_MAX_IMAGE_SIDE || e.bounding_height > SIZE_MAX_IMAGE_SIDE ||
        int64_t(e.bounding_width) * e.bounding_height > SIZE_MAX_IMAGE_PIXELS)
        return fail("bounding_width", e.bounding_width, "(by its bounding_height) lies past the image bound");
    if (e.target_x + e.target_width > e.bounding_width) return fail("target_width", e.target_width, "runs past bounding_width");
    if (e.target_y + e.target_height > e.bounding_height)
        return fail("target_height", e.target_height, "runs past bounding_height");
    // A page number outside the list is left as it is (drawn as nothing).
    if (e.texture < 0 || size_t(e.texture) >= pages.size()) return true;
    const PageSize& page = pages[size_t(e.texture)];
    if (page.width >= 0 && e.source_x + e.source_width > page.width)
        return fail("source_width", e.source_width, "runs past its page's width");
    if (page.height >= 0 && e.source_y + e.source_height > page.height)
        return fail("source_height", e.source_height, "runs past its page's height");
    return true;
}

// Why page `index`, whose image its reader refused though it declares a
// size within the bound, cannot be drawn.
std::string PageRefusal(uint32_t index, const uint8_t* data, uint32_t size)
{
    const char* kind = Image_IsPNG(data, size)    ? "a damaged PNG image"
                       : Image_IsDDS(data, size)  ? "a damaged or unread DDS image"
                       : Image_IsJPEG(data, size) ? "a damaged JPEG image"
                       : Image_IsGIF(data, size)  ? "a damaged GIF image"
                                                  : "no PNG, DDS, JPEG or GIF image";
    char text[240];
    std::snprintf(text, sizeof text, "texture page %u cannot be read (%s): what is drawn from it shows as a white rectangle",
                  index, kind);
    return text;
}

// Each page of the chunk with its number, its levels (second generation)
// and its bytes, which run at most to the end of the file. A page whose
// image declares more than the image bound fails the chunk before any page
// is handed on.
template <typename PageFn>
bool ReadPages(DataReader& r, std::vector<PageSize>* sizes, PageFn page)
{
    const RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    const bool second = Header_Settings().second_generation;
    DataFile& file = r.file();
    sizes->assign(list.count, PageSize());
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
            const uint32_t record = r.Entry(list, i);
            if (record == 0) continue;
            const uint32_t levels = second ? r.U32(record + 4) : 0;
            const uint32_t image = r.U32(record + (second ? 8 : 4));
            if (!r.ok()) break;
            if (image == 0 || image >= file.size) {
                r.Fail(record, "texture page %u image at %u lies outside the file", i, image);
                break;
            }
            // The image may run to the end of the chunk, never past the file.
            uint64_t size = r.length();
            if (size > file.size - image) size = file.size - image;
            int64_t w = 0, h = 0;
            const ImageDeclared declared = pass == 0 ? Texture_CheckPage(file.bytes + image, (uint32_t)size, &w, &h)
                                                     : ImageDeclared::kUnknown;
            if (declared == ImageDeclared::kAllowed) {
                (*sizes)[i] = PageSize {w, h};
                char what[48];
                std::snprintf(what, sizeof what, "texture page %u", i);
                if (!r.ChargeDecoded(record, uint64_t(w) * uint64_t(h) * 4, what)) break;
            }
            if (declared == ImageDeclared::kTooLarge) {
                r.Fail(record, "texture page %u declares an image of %lld x %lld, past the bound of %lld a side and %lld pixels",
                       i, (long long)w, (long long)h, (long long)SIZE_MAX_IMAGE_SIDE, (long long)SIZE_MAX_IMAGE_PIXELS);
                break;
            }
            if (pass == 1) page(i, levels, file.bytes + image, (uint32_t)size);
        }
        if (!r.ok()) return false;
    }
    return true;
}

}  // namespace

bool TXTR_Load(DataReader& r)
{
    const RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    const bool second = Header_Settings().second_generation;
    // The options file's and the command line's choices, read before the
    // chunks, decide how the pages are made.
    Texture_SetOnDemand(Runner_Settings().create_textures_on_demand);
    Texture_SetCompression(Runner_Settings().compress_textures);
    g_pages.assign(list.count, -1);
    g_refused_pages.clear();
    std::vector<PageSize> sizes;
    const bool read = ReadPages(r, &sizes, [second](uint32_t i, uint32_t levels, uint8_t* bytes, uint32_t size) {
        const int id = GR_Texture_CreateFromPage(bytes, size);
        g_pages[i] = id;
        if (GR_Texture_Get(id) == nullptr) g_refused_pages.push_back(PageRefusal(i, bytes, size));
        if (second && levels != 0)
            if (CTexture* t = GR_Texture_Get(id)) {
                t->levels = (int32_t)levels;
                t->flags |= kTextureLevelsFromFile;
            }
    });
    if (!read) return false;
    const RecordList entries = GameData_State().texture_pages;
    for (uint32_t i = 0; i < entries.count; ++i) {
        const uint32_t offset = r.Entry(entries, i);
        if (offset == 0) continue;
        auto* e = reinterpret_cast<TexturePageEntry*>(r.MutableBytes(offset, sizeof(TexturePageEntry)));
        if (!e || !CheckEntry(r, *e, offset, i, sizes)) break;
        if (e->texture >= 0 && e->texture < (int)g_pages.size()) e->texture = (int16_t)g_pages[(size_t)e->texture];
        else ErrorConsole->Output("what!!!!\n");
    }
    return r.ok();
}

bool EMBI_Load(DataReader& r)
{
    const uint32_t version = r.Word(0);
    if (!r.ok() || version != 1) return false;
    const uint32_t count = r.WordCount(1, 2);
    if (!r.ok()) return false;
    std::vector<EmbeddedImage> pairs(count);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        pairs[i].name = r.WordString(2 + (uint64_t)i * 2);
        const uint32_t offset = r.Word(3 + (uint64_t)i * 2);
        pairs[i].entry = offset ? reinterpret_cast<TexturePageEntry*>(r.MutableBytes(offset, sizeof(TexturePageEntry))) : nullptr;
    }
    if (!r.ok()) return false;
    EMBI_SetTable(pairs.data(), (int)pairs.size());
    Particle_FindShapeImages();  // the game may draw the particle shapes its own way
    return true;
}

void Draw_RegisterChunkReaders()
{
    GameData_SetChunkReader(tags::TXTR, TXTR_Load);
    GameData_SetChunkReader(tags::EMBI, EMBI_Load);
    GameData_SetChunkReader(tags::SPRT, Sprite_Load);
    GameData_SetChunkReader(tags::BGND, Background_Load);
    GameData_SetChunkReader(tags::FONT, Font_Load);
}

int TXTR_PageCount() { return (int)g_pages.size(); }
int TXTR_PageTexture(int page) { return page >= 0 && page < (int)g_pages.size() ? g_pages[(size_t)page] : -1; }
const std::vector<std::string>& TXTR_RefusedPages() { return g_refused_pages; }
void DataChunks_ForgetPages()
{
    g_pages.clear();
    g_refused_pages.clear();
    TexturePage_Reset();  // handles and embedded images named entries of the old file
    Particle_FindShapeImages();  // none now: no entry of the old file is kept
}

void DataChunks_Reset()
{
    // The sprite and background tables hold the old file's images.
    Sprite_Shutdown();
    Background_Shutdown();
    DataChunks_ForgetPages();
}
