// Texture-page entries (where one image lies on a texture page), the handle
// registry that gives scripts a number for an entry instead of its address,
// texture references (an id or an entry) and the embedded-image table.
//
// A script-visible texture value is -1 (none), a texture id (at most
// kTextureIdLimit) or an entry handle (above it). Entries of the data file
// are used in place; the registry keeps pointers to those canonical records,
// so the TXTR reader's rewrite of their texture field is seen everywhere.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct TexturePageEntry {
    int16_t source_x, source_y, source_width, source_height;
    int16_t target_x, target_y, target_width, target_height;
    int16_t bounding_width, bounding_height;
    int16_t texture;  // page number on disk; texture id once the pages are loaded
};
#pragma pack(pop)
static_assert(sizeof(TexturePageEntry) == 22, "entries are 22 bytes in the data file");

constexpr int64_t kTextureIdLimit = 16384;

// The handle of an entry (registered on first use; the same entry keeps its
// handle); -1 for null.
int64_t TexturePage_Handle(TexturePageEntry* entry);
// The entry of a handle; null for anything that is not a live handle.
TexturePageEntry* TexturePage_FromHandle(int64_t handle);
// Forgets an entry that is about to be freed (its handle then names nothing).
void TexturePage_Forget(TexturePageEntry* entry);

// A texture reference as the drawing code passes it around.
struct TextureRef {
    TexturePageEntry* entry = nullptr;
    int id = -1;
};
inline TextureRef TextureRef_Id(int id) { return TextureRef{nullptr, id}; }
inline TextureRef TextureRef_Entry(TexturePageEntry* entry) { return TextureRef{entry, -1}; }
// The script value of a reference, and back: at most kTextureIdLimit is an id.
int64_t TextureRef_ToValue(const TextureRef& ref);
TextureRef TextureRef_FromValue(int64_t value);

// Embedded images: (name, entry) pairs read from the EMBI chunk.
struct EmbeddedImage {
    const char* name;
    TexturePageEntry* entry;
};
void EMBI_SetTable(const EmbeddedImage* pairs, int count);
// Exact name, or with substring the first name that contains it; null when none.
const EmbeddedImage* EMBI_Find(const char* name, bool substring);

// Registry and table back to empty (tests and a new data file).
void TexturePage_Reset();
