/*
 * Starts image downloads through a fetcher that must be set beforehand, then turns a finished
 * request into an event map or decoded pixels.
 */
#include "draw/sprites/web_image.h"

#include <iterator>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "data/ds/ds_engine.h"
#include "gfx/images/image_codecs.h"

namespace {

WebImageFetcher g_fetcher = nullptr;

}  // namespace

void WebImage_SetFetcher(WebImageFetcher fetcher) { g_fetcher = fetcher; }
WebImageFetcher WebImage_GetFetcher() { return g_fetcher; }

bool WebImage_Fetch(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user)
{
    if (g_fetcher == nullptr) return false;
    g_fetcher(url, completion, cleanup, user);
    return true;
}

int32_t WebImage_EventMap(const HTTP_REQ_CONTEXT* r, int index)
{
    // Status depends on the byte count and not on http_status: 500 bytes give 0, no bytes give -1.
    const DsMapPair pairs[] = {
        {"filename", 0.0, r->url.c_str()},
        {"id", double(index), nullptr},
        {"http_status", double(r->http_status), nullptr},
        {"status", r->downloaded > 0 ? 0.0 : -1.0, nullptr},
    };
    return DS_Map_CreateFromPairs(int(std::size(pairs)), pairs);
}

uint32_t* WebImage_Decode(const HTTP_REQ_CONTEXT* r, int* width, int* height)
{
    *width = *height = 0;
    uint32_t* pixels = Image_Decode(r->data, size_t(r->downloaded), width, height);
    // Pixels with a width or height of 0 count as a failed decode and are freed below, so the
    // caller owns a non-null result only.
    if (pixels != nullptr && *width > 0 && *height > 0) return pixels;
    ErrorConsole->Output("Failed to decode data in Sprite_Add %s\n", r->url.c_str());
    if (pixels != nullptr) MM_FREE(pixels);
    return nullptr;
}
