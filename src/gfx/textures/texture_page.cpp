/*
 * Gives texture-page entries stable numbers and converts texture references to script values and
 * back. A shared Registry pairs a vector, indexed by handle, with a map from entry to handle, and
 * the two must change together. The same object keeps the embedded-image table, which is searched
 * by name.
 */
#include "gfx/textures/texture_page.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Registry {
    std::vector<TexturePageEntry*> entries;  // handle - kTextureIdLimit - 1
    std::unordered_map<TexturePageEntry*, int64_t> handles;
    std::vector<EmbeddedImage> embedded;
};

Registry& R()
{
    static Registry registry;
    return registry;
}

}  // namespace

int64_t TexturePage_Handle(TexturePageEntry* entry)
{
    if (!entry) return -1;
    Registry& r = R();
    auto it = r.handles.find(entry);
    if (it != r.handles.end()) return it->second;
    // With the limit at 16384 the first entry gets 16385, the second 16386.
    const int64_t handle = kTextureIdLimit + 1 + (int64_t)r.entries.size();
    r.entries.push_back(entry);
    r.handles.emplace(entry, handle);
    return handle;
}

TexturePageEntry* TexturePage_FromHandle(int64_t handle)
{
    const Registry& r = R();
    if (handle <= kTextureIdLimit) return nullptr;
    const uint64_t index = (uint64_t)(handle - kTextureIdLimit - 1);
    return index < r.entries.size() ? r.entries[index] : nullptr;
}

void TexturePage_Forget(TexturePageEntry* entry)
{
    Registry& r = R();
    auto it = r.handles.find(entry);
    if (it == r.handles.end()) return;
    // The slot is emptied, not erased, because erasing would shift later entries and change what
    // their handles name.
    r.entries[(size_t)(it->second - kTextureIdLimit - 1)] = nullptr;
    r.handles.erase(it);
}

int64_t TextureRef_ToValue(const TextureRef& ref) { return ref.entry ? TexturePage_Handle(ref.entry) : ref.id; }

TextureRef TextureRef_FromValue(int64_t value)
{
    if (value <= kTextureIdLimit) return TextureRef_Id(value < -1 ? -1 : (int)value);
    // A dead handle yields a null entry with id -1, which converts back to -1.
    return TextureRef_Entry(TexturePage_FromHandle(value));
}

void EMBI_SetTable(const EmbeddedImage* pairs, int count)
{
    // Copies the pairs only, so the names and entries they point to must outlive the table.
    R().embedded.assign(pairs, pairs + (count > 0 ? count : 0));
}

const EmbeddedImage* EMBI_Find(const char* name, bool substring)
{
    if (!name) return nullptr;
    for (const EmbeddedImage& e : R().embedded) {
        if (!e.name) continue;
        if (substring ? std::strstr(e.name, name) != nullptr : std::strcmp(e.name, name) == 0) return &e;
    }
    return nullptr;
}

void TexturePage_Reset()
{
    Registry& r = R();
    r.entries.clear();
    r.handles.clear();
    r.embedded.clear();
}
