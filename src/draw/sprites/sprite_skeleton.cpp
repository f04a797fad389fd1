#include "draw/sprites/sprite_skeleton.h"

#include <cstring>
#include <map>
#include <strings.h>

#include "core/memory/memory.h"
#include "core/system/console.h"
#include "data/save_area.h"
#include "draw/skeleton/atlas.h"
#include "draw/skeleton/skeleton_data.h"
#include "gfx/images/bitmap.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/texture.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/skeleton_payload.h"

CSpriteSkeleton::CSpriteSkeleton() = default;
CSpriteSkeleton::~CSpriteSkeleton()
{
    data.reset();  // attachments point into the atlas
    atlas_data.reset();
}

bool SpriteSkeleton_Read(DataReader& r, uint64_t at, CSpriteSkeleton* out)
{
    if (at > r.end() || r.end() - at < kSkeletonHeaderBytes)
        return r.Fail(at, "skeleton sprite header leaves the chunk");
    const uint64_t json = r.U32(at + 4), atlas = r.U32(at + 8), page = r.U32(at + 12);
    const int32_t width = r.I32(at + 16), height = r.I32(at + 20);
    if (!r.ok()) return false;
    // Each length against the bytes left; the sums cannot wrap in 64 bits.
    const uint64_t left = r.end() - (at + kSkeletonHeaderBytes);
    if (json > left || atlas > left - json || page > left - json - atlas)
        return r.Fail(at + 4, "skeleton sprite data of %llu bytes leaves the chunk (%llu left)",
                      (unsigned long long)(json + atlas + page), (unsigned long long)left);
    const uint8_t* bytes = r.Bytes(at + kSkeletonHeaderBytes, json + atlas + page);
    if (bytes == nullptr) return false;
    out->json.assign(reinterpret_cast<const char*>(bytes), json);
    out->atlas.assign(reinterpret_cast<const char*>(bytes + json), atlas);
    out->page.assign(bytes + json + atlas, bytes + json + atlas + page);
    Skeleton_Unscramble(reinterpret_cast<uint8_t*>(out->json.data()), out->json.size());
    Skeleton_Unscramble(reinterpret_cast<uint8_t*>(out->atlas.data()), out->atlas.size());
    out->page_width = width;
    out->page_height = height;
    return true;
}

namespace {

uint8_t* ReadNamed(const std::string& name, size_t* size)
{
    if (LoadSave_SaveFileExists(name.c_str())) return LoadSave_ReadSaveFile(name.c_str(), size);
    if (LoadSave_BundleFileExists(name.c_str())) return LoadSave_ReadBundleFile(name.c_str(), size);
    return nullptr;
}

bool ReadText(const std::string& name, std::string* out)
{
    size_t size = 0;
    uint8_t* bytes = ReadNamed(name, &size);
    if (bytes == nullptr) return false;
    out->assign(reinterpret_cast<const char*>(bytes), size);
    MM_FREE(bytes);
    return true;
}

// A page name comes from the atlas, a file the game may not have written:
// it names a file in the sprite's folder or below it, never one above it
// or elsewhere on the disk.
bool StaysInFolder(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t at = 0;
    while (at <= name.size()) {
        size_t end = name.find_first_of("/\\", at);
        if (end == std::string::npos) end = name.size();
        if (name.compare(at, end - at, "..") == 0 && end - at == 2) return false;
        at = end + 1;
    }
    return true;
}

// The file a page name reads: its empty and "." parts dropped, so that
// every spelling of one file ("a/./b.png", "a//b.png") is one key and one
// texture, not as many as a hostile atlas can spell.
std::string PageFile(const std::string& name)
{
    std::string file;
    size_t at = 0;
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        if (end > at && name.compare(at, end - at, ".") != 0) {
            if (!file.empty()) file += '/';
            file.append(name, at, end - at);
        }
        at = end + 1;
    }
    return file;
}

// The pages being made for one atlas: a page named again (or any page of
// an embedded image, which holds one) takes the texture already made, so
// that an atlas naming one image a million times makes one texture.
struct PageLoading {
    struct Made {
        int id = 0;  // texture id + 1
        int width = 0, height = 0;
    };
    CSpriteSkeleton* sprite;
    std::map<std::string, Made> made;  // by the file a page reads ("" for the embedded image)
};

// A page name as a report shows it: cut short, so that the report's own
// words fit the console's line.
std::string Shown(const std::string& name)
{
    constexpr size_t kShown = 200;
    return name.size() <= kShown ? name : name.substr(0, kShown) + "...";
}

// A page's image decoded into a texture: id + 1, 0 when it fails (reported).
int LoadPageImage(CSpriteSkeleton& s, skel::AtlasPage& page, int* width, int* height)
{
    size_t size = 0;
    uint8_t* file = nullptr;
    const uint8_t* bytes = s.page.data();
    if (s.page.empty()) {
        if (!StaysInFolder(page.name)) {
            const std::string shown = Shown(page.name);
            ErrorConsole->Output("Spine Error: atlas page %s is outside the sprite's folder\n", shown.c_str());
            if (s.page_error.empty()) s.page_error = "atlas page " + shown + " is outside the sprite's folder";
            return 0;
        }
        // No file name holds a NUL: the name would be read cut short.
        if (page.name.find('\0') == std::string::npos) file = ReadNamed(s.folder + PageFile(page.name), &size);
        bytes = file;
    } else {
        size = s.page.size();
    }
    int w = 0, h = 0;
    uint32_t* pixels = bytes != nullptr && size > 0 ? Image_Decode(bytes, size, &w, &h) : nullptr;
    if (file != nullptr) MM_FREE(file);
    if (pixels == nullptr || w <= 0 || h <= 0) {
        if (pixels != nullptr) MM_FREE(pixels);
        const std::string shown = Shown(page.name);
        ErrorConsole->Output("Spine Error: atlas page %s could not be loaded\n", shown.c_str());
        if (s.page_error.empty()) s.page_error = "atlas page " + shown + " could not be loaded";
        return 0;
    }
    if (page.width <= 0 || page.height <= 0) {
        page.width = w;
        page.height = h;
    }
    *width = w;
    *height = h;
    CBitmap32* bitmap = CBitmap32::Adopt(pixels, w, h);
    const int id = GR_Texture_CreateFromBitmap(bitmap);
    delete bitmap;
    return id >= 0 ? id + 1 : 0;
}

// The atlas keeps engine texture id + 1: its 0 means none.
int LoadPage(void* user, skel::AtlasPage& page)
{
    PageLoading& loading = *static_cast<PageLoading*>(user);
    CSpriteSkeleton& s = *loading.sprite;
    const std::string key = s.page.empty() ? PageFile(page.name) : std::string();
    if (auto it = loading.made.find(key); it != loading.made.end()) {
        if (it->second.id != 0 && (page.width <= 0 || page.height <= 0)) {
            page.width = it->second.width;
            page.height = it->second.height;
        }
        return it->second.id;
    }
    int width = 0, height = 0;
    const int id = LoadPageImage(s, page, &width, &height);
    loading.made.emplace(key, PageLoading::Made{id, width, height});
    return id;
}

void FreePage(void*, skel::AtlasPage& page)
{
    int id = page.texture - 1;
    if (id >= 0) GR_Texture_Release(&id);
    page.texture = 0;
}

}  // namespace

bool SpriteSkeleton_Build(CSpriteSkeleton* s, const char* name)
{
    const char* shown = name != nullptr ? name : "";
    s->data.reset();
    s->atlas_data.reset();
    s->page_error.clear();
    skel::AtlasHooks hooks;
    hooks.load_page = LoadPage;
    hooks.free_page = FreePage;
    PageLoading loading{s, {}};
    hooks.user = &loading;
    std::string error;
    s->atlas_data = skel::Atlas_Read(s->atlas.data(), s->atlas.size(), hooks, &error);
    if (s->atlas_data != nullptr) s->atlas_data->hooks.user = nullptr;  // the loading state ends here
    if (s->atlas_data == nullptr) {
        s->error = "atlas: " + error;
        ErrorConsole->Output("Spine Error: sprite %s: %s\n", shown, s->error.c_str());
        return false;
    }
    s->data = skel::SkeletonJson_Read(s->json.data(), s->json.size(), s->atlas_data.get(), &error);
    if (s->data == nullptr) {
        s->error = error;
        ErrorConsole->Output("Spine Error: sprite %s: %s\n", shown, error.c_str());
        return false;
    }
    s->error.clear();
    return true;
}

CSpriteSkeleton* SpriteSkeleton_LoadFiles(const char* json_name)
{
    const std::string json = json_name != nullptr ? json_name : "";
    const std::string base = json.substr(0, json.size() - 5);
    const size_t slash = json.find_last_of('/');
    auto* s = new CSpriteSkeleton;
    s->folder = slash == std::string::npos ? "" : json.substr(0, slash + 1);
    if (!ReadText(json, &s->json) || !ReadText(base + ".atlas", &s->atlas)) {
        ErrorConsole->Output("Spine Error: could not read %s or %s.atlas\n", json.c_str(), base.c_str());
        delete s;
        return nullptr;
    }
    if (!SpriteSkeleton_Build(s, json.c_str())) {
        delete s;
        return nullptr;
    }
    return s;
}

bool SpriteSkeleton_IsFileName(const char* name)
{
    const size_t n = name != nullptr ? std::strlen(name) : 0;
    return n >= 5 && strcasecmp(name + n - 5, ".json") == 0;
}
