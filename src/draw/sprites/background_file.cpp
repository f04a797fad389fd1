/*
 * Makes or replaces backgrounds from image files and web addresses. A file name goes through one
 * straight path: it must exist, its bytes are read and decoded, and the pixels are handed to the
 * background. A web address starts a download with a small record of the slot and its flags, and
 * the completion callback does the filling later. Pixels have one owner at a time: the decoder's
 * block passes to a bitmap, and the bitmap to the background.
 */
#include "draw/sprites/background_file.h"

#include <cstring>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "data/ds/ds_engine.h"
#include "data/save_area.h"
#include "draw/sprites/background.h"
#include "draw/sprites/image_file.h"
#include "draw/sprites/web_image.h"
#include "gfx/images/bitmap.h"
#include "gfx/images/image_codecs.h"
#include "runner/instances/event_type.h"

namespace {

bool IsURL(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

bool Exists(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

// Decoded pixels or null; the failure is logged.
uint32_t* Decode(const char* path, const uint8_t* bytes, size_t length, int* w, int* h)
{
    uint32_t* pixels = bytes ? Image_Decode(bytes, length, w, h) : nullptr;
    // A block that came back with a width or height below 1 is still ours, so it is freed before
    // the failure is reported.
    if (!pixels || *w <= 0 || *h <= 0) {
        if (pixels) MM_FREE(pixels);
        ErrorConsole->Output("Failed to decode background data in %s\n", path);
        return nullptr;
    }
    return pixels;
}

// Takes the pixels.
void Fill(CBackground* b, uint32_t* pixels, int w, int h, bool transparent, bool smooth, bool preload, bool plain32)
{
    b->CreateFromImage(CBitmap32::Adopt(pixels, w, h), transparent, smooth, preload, plain32);
}

// Reads and decodes a named file; null when it is missing (silently) or does not decode (logged).
uint32_t* LoadNamed(const char* name, int* w, int* h)
{
    size_t size = 0;
    uint8_t* bytes = ImageFile_Read(name, &size);
    if (!bytes) return nullptr;
    uint32_t* pixels = Decode(name, bytes, size, w, h);
    MM_FREE(bytes);
    return pixels;
}

int AddFile(const char* name, bool transparent, bool smooth, bool preload, bool plain32)
{
    if (!name || IsURL(name) || !Exists(name)) return -1;
    int w = 0, h = 0;
    // An image past the largest texture becomes a blue one of the clamped
    // size (CreateFromImage); the decoders' pixel bound keeps that small.
    uint32_t* pixels = LoadNamed(name, &w, &h);
    if (!pixels) return -1;
    // The slot is taken only once there are pixels, so a missing or broken file uses up no index.
    const int index = Background_AddEmpty();
    Fill(Background_Get(index), pixels, w, h, transparent, smooth, preload, plain32);
    return index;
}

bool ReplaceFile(int index, const char* name, bool transparent, bool smooth, bool preload, bool plain32)
{
    // Script callers refuse deleted backgrounds before getting here.
    CBackground* b = Background_Get(index);
    if (!b || !name || IsURL(name) || !Exists(name)) return false;
    int w = 0, h = 0;
    uint32_t* pixels = LoadNamed(name, &w, &h);
    if (!pixels) return false;  // the old image stays
    Fill(b, pixels, w, h, transparent, smooth, preload, plain32);
    return true;
}

// What a download needs to fill its slot when it completes.
struct WebBackground {
    int index;
    bool transparent, smooth, preload, plain32;
};

int32_t WebBackgroundComplete(HTTP_REQ_CONTEXT* r, void* user, int32_t* async_load)
{
    auto* web = static_cast<WebBackground*>(user);
    *async_load = WebImage_EventMap(r, web->index);
    // Looked up by index again because the background may have been deleted while the download
    // ran; the pixels are then not even decoded.
    CBackground* b = Background_Get(web->index);
    int w = 0, h = 0;
    if (r->http_status == 200 && r->downloaded > 0 && b != nullptr) {
        if (uint32_t* pixels = WebImage_Decode(r, &w, &h))
            Fill(b, pixels, w, h, web->transparent, web->smooth, web->preload, web->plain32);
    }
    delete web;
    // Cleared so that FreeWebBackground, if it runs on this request later, deletes null and not
    // the same record twice.
    r->user_data = nullptr;
    return OTHER_ASYNC_FIRST;
}

void FreeWebBackground(HTTP_REQ_CONTEXT* r)
{
    delete static_cast<WebBackground*>(r->user_data);
    r->user_data = nullptr;
}

void StartWebBackground(const char* url, int index, bool transparent, bool smooth, bool preload, bool plain32)
{
    auto* web = new WebBackground {index, transparent, smooth, preload, plain32};
    // When the fetch does not start, the record still belongs to this function.
    if (!WebImage_Fetch(url, WebBackgroundComplete, FreeWebBackground, web)) delete web;
}

}  // namespace

int Background_Add(const char* name, bool remove_background, bool smooth, bool preload)
{
    if (name != nullptr && IsURL(name)) {
        // The slot exists at once; the image arrives with the image-loaded event.
        const int index = Background_AddEmpty();
        // plain32 is the opposite of remove_background: the image's own alpha is kept just when no
        // background colour is to be removed.
        StartWebBackground(name, index, remove_background, smooth, preload, !remove_background);
        return index;
    }
    return AddFile(name, remove_background, smooth, preload, !remove_background);
}

bool Background_Replace(int index, const char* name, bool remove_background, bool smooth, bool preload)
{
    if (name != nullptr && IsURL(name)) {
        if (index >= 0 && index < Background_Count()) {
            StartWebBackground(name, index, remove_background, smooth, preload, !remove_background);
        }
        // False even when the download has started, since nothing has been replaced yet.
        return false;
    }
    return ReplaceFile(index, name, remove_background, smooth, preload, !remove_background);
}

// Transparent and plain32 together, a pair Background_Add cannot ask for.
int Background_AddAlpha(const char* name, bool preload) { return AddFile(name, true, false, preload, true); }

bool Background_ReplaceAlpha(int index, const char* name, bool preload)
{
    return ReplaceFile(index, name, true, false, preload, true);
}
