// Loads go into a fresh sprite that joins the table only once it loaded, so
// a failed load leaves neither a slot nor a name behind.
#include "draw/sprites/sprite_runtime.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "data/ds/ds_engine.h"
#include "data/save_area.h"
#include "draw/sprites/image_file.h"
#include "draw/sprites/sprite.h"
#include "draw/skeleton/skeleton_data.h"
#include "draw/sprites/sprite_skeleton.h"
#include "draw/sprites/web_image.h"
#include "gfx/images/bitmap.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "gfx/textures/texture_page.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"

namespace {

// Builds and changes sprites while the game runs, from image, vector and skeleton files,
// downloads, bitmaps and other sprites. The table functions at the end pack their arguments into
// SpriteLoadOptions and hand them to AddLoaded or ReplaceLoaded, which call the load methods of
// CSprite. Decoded pixels pass through CreateFromImage and LoadStrip into bitmaps, and Refresh
// then derives textures, entries, box and masks from them. A web name takes a longer way: the slot
// exists at once and a callback fills it when the request ends. Bitmaps handed to the CSprite
// methods belong to them from then on, even when they fail.
bool IsWebName(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

bool FileExists(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

uint8_t* ReadFile(const char* name, size_t* size)
{
    // The save area is asked first, so a saved file hides a bundled one of the same name. The
    // caller frees the returned buffer with MM_FREE; on null, size is left unset.
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
    return nullptr;
}

std::string NewName(int index)
{
    char name[256];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    return name;
}

// Vector files end in ".kxs" (any case).
bool IsVectorFile(const char* name)
{
    // Only the text after the last dot counts: "shape.KXS" matches, while "shape.kxs.png" and a
    // name without a dot do not.
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && strcasecmp(dot, ".kxs") == 0;
}

// A new sprite loaded from the options; null when the file is missing or
// does not decode.
CSprite* Loaded(const SpriteLoadOptions& options)
{
    // The null test must come first, since the two tests after it read the name. Web names are
    // turned away here because they go through StartWebSprite instead.
    if (options.name == nullptr || IsWebName(options.name) || !FileExists(options.name)) return nullptr;
    auto* sprite = new CSprite();
    const bool loaded = IsVectorFile(options.name) ? sprite->LoadVectorFile(options.name, options.origin_x, options.origin_y)
                                                   : sprite->LoadFile(options);
    if (!loaded) {
        delete sprite;
        return nullptr;
    }
    return sprite;
}

int AddLoaded(const SpriteLoadOptions& options)
{
    CSprite* sprite = Loaded(options);
    // Sprite_Count() is read before the append, so the number in the name is the index the new
    // slot gets: with 12 slots in the table the sprite becomes "__newsprite12". The result is -1
    // when nothing loaded, and the table is then unchanged.
    return sprite != nullptr ? Sprite_Append(sprite, NewName(Sprite_Count()).c_str()) : -1;
}

bool ReplaceLoaded(int index, const SpriteLoadOptions& options)
{
    // All of this is checked before Sprite_Slot, which would put a new sprite into an empty slot
    // even though there is nothing to load.
    if (index < 0 || index >= Sprite_Count() || options.name == nullptr || IsWebName(options.name) ||
        !FileExists(options.name))
        return false;
    CSprite* sprite = Sprite_Slot(index);
    const bool loaded = sprite->LoadFile(options);
    // Done whether or not the load succeeded; instances using this index then work out their boxes
    // again from whatever the sprite now holds.
    Sprite_MarkInstancesDirty(index);
    return loaded;
}

// What a download needs to fill its slot when it completes.
struct WebSprite {
    // An index and not a pointer, because the sprite may be deleted while the download runs; the
    // callback looks it up again. Whether to keep alpha is not stored, as the callback derives it
    // from remove_background.
    int index;
    int frames;
    int origin_x, origin_y;
    bool precise, remove_background, smooth;
};

int32_t Sprite_AddHttpCallback(HTTP_REQ_CONTEXT* r, void* user, int32_t* async_load)
{
    // Runs when the request ends, well or badly. The event map is made and the event type returned
    // in both cases, but the sprite changes only when the status is 200, data arrived, the slot
    // still has a sprite and the data decodes; otherwise it keeps what it had.
    auto* web = static_cast<WebSprite*>(user);
    *async_load = WebImage_EventMap(r, web->index);
    CSprite* sprite = Sprite_Get(web->index);
    int w = 0, h = 0;
    if (r->http_status == 200 && r->downloaded > 0 && sprite != nullptr) {
        if (uint32_t* pixels = WebImage_Decode(r, &w, &h)) {
            SpriteLoadOptions options {r->url.c_str(), web->frames,  web->precise, web->remove_background,
                                       web->smooth,     web->origin_x, web->origin_y, !web->remove_background};
            // Adopt takes over the decoded pixels and CreateFromImage takes over the bitmap, so
            // neither is freed here.
            sprite->CreateFromImage(CBitmap32::Adopt(pixels, w, h), options);
            Sprite_MarkInstancesDirty(web->index);
        }
    }
    delete web;
    // Cleared because Sprite_FreeHttpRequest deletes user_data as well; with null there, a later
    // call for the same request deletes nothing instead of freeing the record twice.
    r->user_data = nullptr;
    return OTHER_ASYNC_FIRST;
}

void Sprite_FreeHttpRequest(HTTP_REQ_CONTEXT* r)
{
    delete static_cast<WebSprite*>(r->user_data);
    r->user_data = nullptr;
}

void StartWebSprite(int index, const SpriteLoadOptions& o)
{
    auto* web = new WebSprite {index, o.frames, o.origin_x, o.origin_y, o.precise, o.remove_background, o.smooth};
    // Once the fetch has started, the request owns the record and one of the two callbacks frees
    // it. If it does not start, the record is still owned here.
    if (!WebImage_Fetch(o.name, Sprite_AddHttpCallback, Sprite_FreeHttpRequest, web)) delete web;
}

// Integer page scale of an entry, at least 1.
int EntryScale(const TexturePageEntry& e)
{
    // Whole-number division: an entry 64 wide on its page and 128 wide when shown gives 2. One
    // shown smaller than it is stored, say 48 from 64, gives 0, which the next line raises to 1 so
    // that callers can divide by it. A source width of 0 also gives 1.
    const int scale = e.source_width > 0 ? e.target_width / e.source_width : 1;
    return scale >= 1 ? scale : 1;
}

void MarkDirty(RoomInstanceList& list, int index)
{
    for (CInstance* i = list.head; i != nullptr; i = i->next) {
        // An instance can take its box from a mask sprite other than the one it draws, so a match
        // on either index counts.
        if (i->sprite_index != index && i->mask_index != index) continue;
        i->bbox_dirty = 1;
        // The hook is optional and is tested before each call; the dirty flag is set with or
        // without it.
        if (Runner_Hooks().collision_mark_dirty) Runner_Hooks().collision_mark_dirty(i);
    }
}

}  // namespace

// ---- CSprite --------------------------------------------------------------------------

void CSprite::Refresh(int kept)
{
    // The order matters: an own entry refers to its texture by id, so the textures have to exist
    // before the entries are built. A caller may pass `kept` above 0 only when it has appended
    // frames and left the earlier ones alone, as AddFrameFromBitmap and Merge do.
    CreateTextures(kept);
    BuildOwnEntries();
    ComputeBoundingBox();
    ComputeMasks(kept);
}

bool CSprite::LoadVectorFile(const char* file, int ox, int oy)
{
    size_t size = 0;
    uint8_t* bytes = file != nullptr ? ReadFile(file, &size) : nullptr;
    if (bytes == nullptr) return false;
    vector_from_file = false;
    const bool ok = LoadVector(bytes, size, ox, oy);
    // The file buffer is freed whether or not the block was well formed, so it lives no longer
    // than this call.
    MM_FREE(bytes);
    return ok;
}

bool CSprite::LoadFile(const SpriteLoadOptions& options)
{
    // Skeleton files are recognised by name and loaded before Clear, so a failed load leaves the
    // sprite as it was. Name and index are carried across Clear because they tie the sprite to its
    // slot in the table.
    if (SpriteSkeleton_IsFileName(options.name)) {
        CSpriteSkeleton* loaded = SpriteSkeleton_LoadFiles(options.name);
        if (loaded == nullptr) return false;
        const char* kept_name = name;
        const int kept_index = index;
        Clear();
        name = kept_name;
        index = kept_index;
        kind = kSpriteSkeleton;
        frame_count = kSkeletonFrameCount;
        skeleton = loaded;
        origin_x = options.origin_x;
        origin_y = options.origin_y;
        const skel::SkeletonData& data = *loaded->data;
        width = data.width > 0 ? int(data.width) : 1;
        height = data.height > 0 ? int(data.height) : 1;
        box_left = 0;
        box_top = 0;
        // The box is inclusive: a skeleton 100 wide gets 0 to 99. Without a positive size in the
        // data the sprite counts as 1 x 1 and the box is the single pixel 0, 0.
        box_right = width - 1;
        box_bottom = height - 1;
        return true;
    }
    size_t size = 0;
    uint8_t* bytes = options.name ? ImageFile_Read(options.name, &size) : nullptr;
    if (bytes == nullptr || size == 0) {
        if (bytes) MM_FREE(bytes);
        return false;
    }
    int w = 0, h = 0;
    uint32_t* pixels = Image_Decode(bytes, size, &w, &h);
    // Decoding yields a separate pixel buffer, so the file bytes can go before the result is even
    // checked. Up to this point the sprite itself has not been touched, and a missing or
    // undecodable file leaves its old frames in place.
    MM_FREE(bytes);
    if (pixels == nullptr || w <= 0 || h <= 0) {
        if (pixels) MM_FREE(pixels);
        return false;
    }
    return CreateFromImage(CBitmap32::Adopt(pixels, w, h), options);
}

bool CSprite::CreateFromImage(CBitmap32* image, const SpriteLoadOptions& options)
{
    // Each frame becomes a texture of its own: one past a texture's side
    // (a single frame of a long strip, any frame of a tall one) is refused,
    // as an image file past the bound is. A strip of such frames loads.
    const int frames = options.frames < 1 ? 1 : options.frames;
    // Both refusals come before LoadStrip, which clears the sprite, so a refused image costs the
    // sprite nothing. The image is deleted on each of these paths because the caller has already
    // given it up.
    if (frames > SIZE_MAX_COUNT) {
        // Each frame is a bitmap of its own: a count from a script is bounded,
        // and the call answers as a file that does not load.
        Error_ReportRuntime("sprite_add: Illegal number of frames", false);
        delete image;
        return false;
    }
    if (image != nullptr &&
        (image->GetWidth() / frames > SIZE_MAX_IMAGE_SIDE || image->GetHeight() > SIZE_MAX_IMAGE_SIDE)) {
        ErrorConsole->Output("Sprite: a frame of %d x %d is refused (at most %lld a side)\n", image->GetWidth() / frames,
                             image->GetHeight(), (long long)SIZE_MAX_IMAGE_SIDE);
        delete image;
        return false;
    }
    const char* kept_name = name;
    const int kept_index = index;
    // LoadStrip begins with Clear, hence the name and index saved before it and put back after.
    // The origin and mask settings are also set only afterwards, and Refresh comes last because
    // the masks depend on `precise` and the box mode.
    LoadStrip(image, options.remove_background, options.smooth, options.frames, options.keep_alpha);
    name = kept_name;
    index = kept_index;
    origin_x = options.origin_x;
    origin_y = options.origin_y;
    bbox_mode = kBBoxAutomatic;
    preload = true;
    precise = options.precise;
    Refresh();
    return true;
}

void CSprite::LoadStrip(CBitmap32* image, bool remove_background, bool smooth_edges, int frames, bool keep_alpha)
{
    Clear();
    transparent = remove_background;
    smooth = smooth_edges;
    frame_count = frames;
    if (frames > SIZE_MAX_COUNT) {
        // Each frame is a bitmap of its own: a count from a script is bounded.
        Error_ReportRuntime("sprite_add: Illegal number of frames", false);
        frame_count = 0;
        // Each early return frees the image and leaves frame_count at 0, so the sprite stays
        // cleared and no later step looks for frames that were not made.
        delete image;
        return;
    }
    if (image == nullptr || !image->IsValid()) {
        ErrorConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        frame_count = 0;
        delete image;
        return;
    }
    if (frame_count < 1) frame_count = 1;
    // Prepared where it lies: a single frame is the loaded image itself.
    if (keep_alpha) image->Prepare(false, false, true);
    else image->Prepare(remove_background, smooth_edges, false);
    // More frames than columns gives zero-width frames: no pixels, texture or mask.
    width = image->GetWidth() / frame_count;
    height = image->GetHeight();
    if (frame_count == 1) {
        // The image itself becomes the frame and is now owned by `bitmaps`, so this path must
        // return before the delete at the end, which is for a strip that has been cut up.
        bitmaps.push_back(image);
        return;
    }
    for (int i = 0; i < frame_count; ++i)
        bitmaps.push_back(width > 0 ? CBitmap32::CreateSubRect(*image, i * width, 0, width, height) : new CBitmap32());
    delete image;
}

void CSprite::Copy(const CSprite& source)
{
    // Returns before Clear, so a vector or skeleton source leaves this sprite as it was.
    if (source.kind != kSpriteBitmap) return;
    const char* kept_name = name;
    const int kept_index = index;
    // Besides name and index, the playback speed and the reference to the packed file masks stay
    // those of this sprite; what follows is taken from the source.
    const float kept_speed = playback_speed;
    const int32_t kept_speed_type = speed_type;
    const int32_t kept_mask_count = file_mask_count;
    const uint8_t* kept_masks = file_masks;
    Clear();
    name = kept_name;
    index = kept_index;
    playback_speed = kept_speed;
    speed_type = kept_speed_type;
    file_mask_count = kept_mask_count;
    file_masks = kept_masks;
    width = source.width;
    height = source.height;
    box_left = source.box_left;
    box_top = source.box_top;
    box_right = source.box_right;
    box_bottom = source.box_bottom;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    bbox_mode = source.bbox_mode;
    precise = source.precise;
    origin_x = source.origin_x;
    origin_y = source.origin_y;
    frame_count = source.frame_count;
    rotation_radius = source.rotation_radius;
    // Data-file entries are shared by pointer, and no own entries are built for them further down.
    // Run-time frames are copied in full instead, so the two sprites can be changed apart from
    // each other, and a null frame becomes an empty bitmap.
    if (source.HasFileEntries()) entries = source.entries;
    for (const CBitmap32* b : source.bitmaps) bitmaps.push_back(b ? new CBitmap32(*b) : new CBitmap32());
    CreateTextures();
    if (source.entries.empty() || source.own_entries) BuildOwnEntries();
    ComputeMasks();
}

bool CSprite::BitmapsFromEntries()
{
    if (kind != kSpriteBitmap) return false;
    for (CBitmap32* b : bitmaps) delete b;
    // Starts with one null per frame, so the list matches frame_count in length even if a page
    // cannot be read and the loop returns early.
    bitmaps.assign((size_t)(frame_count > 0 ? frame_count : 0), nullptr);
    for (int f = 0; f < frame_count; ++f) {
        const TexturePageEntry* e = (size_t)f < entries.size() ? entries[(size_t)f] : nullptr;
        const int scale = e ? EntryScale(*e) : 1;
        // The frame gets the size of the untrimmed picture at page scale. An entry with scale 2
        // and bounds of 64 x 32 gives a bitmap of 32 x 16, and a target_x of 8 puts the stored
        // pixels at column 4.
        const int w = e ? e->bounding_width / scale : 0, h = e ? e->bounding_height / scale : 0;
        if (e == nullptr || w < 1 || h < 1) {
            bitmaps[(size_t)f] = new CBitmap32();  // an empty entry leaves an empty frame
            continue;
        }
        auto* frame = new CBitmap32(w, h, 0);
        std::fill(frame->GetPixels(), frame->GetPixels() + (size_t)w * h, 0u);  // transparent outside the trim
        bitmaps[(size_t)f] = frame;
        // Nothing of this frame is stored on a page, so it stays fully transparent and no texture
        // is read.
        if (e->source_width < 1 || e->source_height < 1) continue;
        CTexture* texture = GR_Texture_Get(e->texture);
        uint32_t* block = texture ? GR_Texture_GetPixels(texture, e->source_x, e->source_y, e->source_width,
                                                         e->source_height)
                                  : nullptr;
        if (block == nullptr) return false;
        const int x0 = e->target_x / scale, y0 = e->target_y / scale;
        for (int row = 0; row < e->source_height && y0 + row < h; ++row) {
            if (y0 + row < 0) continue;
            // Clips the row to the frame: with a frame 32 wide, x0 at 20 and 16 stored columns,
            // only 12 are copied. Rows above or below the frame are skipped as well, so the copy
            // stays within the bitmap.
            const int cols = std::min<int>(e->source_width, w - x0);
            if (x0 < 0 || cols <= 0) continue;
            // The block is packed to the trimmed rectangle, so its rows are source_width pixels
            // apart while those of the frame are w apart; each pixel is 4 bytes.
            std::memcpy(frame->GetPixels() + (size_t)(y0 + row) * w + x0, block + (size_t)row * e->source_width,
                        (size_t)cols * 4);
        }
        MM_FREE(block);
    }
    return true;
}

void CSprite::CreateFromBitmap(CBitmap32* image, bool precise_mask, bool remove_background, bool smooth_edges,
                               bool preload_texture, int x_origin, int y_origin, bool keep_alpha)
{
    const char* kept_name = name;
    const int kept_index = index;
    Clear();
    name = kept_name;
    index = kept_index;
    frame_count = 1;
    width = image ? image->GetWidth() : 1;
    height = image ? image->GetHeight() : 1;
    transparent = remove_background;
    smooth = smooth_edges;
    preload = preload_texture;
    precise = precise_mask;
    origin_x = x_origin;
    origin_y = y_origin;
    bbox_mode = kBBoxAutomatic;
    // A null image still yields one frame, an empty bitmap in a sprite of size 1 x 1, so `bitmaps`
    // and frame_count agree.
    if (image == nullptr) image = new CBitmap32();
    image->Prepare(remove_background, smooth_edges, keep_alpha);
    bitmaps.push_back(image);
    Refresh();
}

bool CSprite::AddFrameFromBitmap(CBitmap32* image, bool remove_background, bool smooth_edges, bool keep_alpha,
                                 const char* caller)
{
    // Its frames have no bitmaps to keep beside the new one.
    if (HasFileEntries()) {
        char message[160];
        std::snprintf(message, sizeof message, "%s() requires the destination sprite to have been duplicated", caller);
        Error_ReportRuntime(message, false);
        delete image;
        return false;
    }
    if (image == nullptr) image = new CBitmap32();
    // The first frame sets the size of the sprite; later ones are resized to it. Adding a 64 x 48
    // image to a 32 x 32 sprite stores a frame of 32 x 32.
    if (frame_count < 1) {
        width = image->GetWidth();
        height = image->GetHeight();
    }
    const int kept = frame_count > 0 ? frame_count : 0;
    ++frame_count;
    image->Prepare(remove_background, smooth_edges, keep_alpha);
    image->Resize(width, height);
    // Brings the list to exactly the old number of frames, deleting any surplus and filling gaps
    // with null, so the new image lands at the index of the new frame. With 3 frames before, it
    // goes to index 3.
    for (size_t i = (size_t)frame_count - 1; i < bitmaps.size(); ++i) delete bitmaps[i];
    bitmaps.resize((size_t)frame_count - 1, nullptr);
    bitmaps.push_back(image);
    // The frames before it keep their textures and masks.
    Refresh(kept);
    return true;
}

void CSprite::Merge(const CSprite& source)
{
    // A destination without frames takes the size of the source; otherwise the copies are resized
    // to fit the destination.
    if (frame_count < 1) {
        width = source.width;
        height = source.height;
    }
    if (bitmaps.empty()) {
        Error_ReportRuntime("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (source.bitmaps.empty()) {
        Error_ReportRuntime("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    // Copied first: the source may be this sprite.
    std::vector<CBitmap32*> added;
    for (const CBitmap32* b : source.bitmaps) {
        auto* copy = b ? new CBitmap32(*b) : new CBitmap32();
        copy->Resize(width, height);
        added.push_back(copy);
    }
    const int kept = frame_count > 0 ? frame_count : 0;
    for (size_t i = (size_t)kept; i < bitmaps.size(); ++i) delete bitmaps[i];
    bitmaps.resize((size_t)kept, nullptr);
    bitmaps.insert(bitmaps.end(), added.begin(), added.end());
    // Merging 3 frames into 2 gives 5, and a sprite merged into itself doubles its count. The
    // lines below then trim or pad the list to this count, in case the source held more or fewer
    // bitmaps than its own frame_count.
    frame_count += source.frame_count;
    for (size_t i = (size_t)frame_count; i < bitmaps.size(); ++i) delete bitmaps[i];
    bitmaps.resize((size_t)frame_count, nullptr);
    // The frames before the merged ones keep their textures and masks.
    Refresh(kept);
}

void CSprite::SetAlphaFromSprite(const CSprite& source)
{
    if (source.frame_count < 1) return;
    if (HasFileEntries()) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated",
                            false);
        return;
    }
    if (source.HasFileEntries()) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
        return;
    }
    if (bitmaps.empty() || source.bitmaps.empty()) return;
    for (int i = 0; i < frame_count && (size_t)i < bitmaps.size(); ++i) {
        // Source frames repeat when there are fewer of them: with 4 source frames, frames 4 and 5
        // here take their alpha from 0 and 1. The check for at least one source frame at the top
        // keeps this from dividing by zero.
        const size_t from = (size_t)(i % source.frame_count);
        if (bitmaps[(size_t)i] && from < source.bitmaps.size() && source.bitmaps[from])
            bitmaps[(size_t)i]->SetAlphaFromBitmap(*source.bitmaps[from]);
    }
    // The masks no longer follow the frames' pixels: the next change makes all again.
    masks_from_frames = false;
    // Called without a kept count, because each frame's alpha may have changed and no texture can
    // be reused.
    CreateTextures();
    BuildOwnEntries();
}

// ---- The table --------------------------------------------------------------------------

int Sprite_Add(const char* name, int frames, bool precise, bool remove_background, bool smooth, int origin_x,
               int origin_y)
{
    if (name != nullptr && IsWebName(name)) {
        // A named slot without frames until the image-loaded event.
        const int index = Sprite_Append(new CSprite(), NewName(Sprite_Count()).c_str());
        StartWebSprite(index, {name, frames, precise, remove_background, smooth, origin_x, origin_y, !remove_background});
        // The index is returned at once, before any pixels arrive; if the download fails, the slot
        // remains with its empty sprite.
        return index;
    }
    return AddLoaded({name, frames, precise, remove_background, smooth, origin_x, origin_y, !remove_background});
}

bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool remove_background, bool smooth,
                    int origin_x, int origin_y)
{
    if (name != nullptr && IsWebName(name)) {
        if (Sprite_Slot(index) != nullptr) {
            StartWebSprite(index, {name, frames, precise, remove_background, smooth, origin_x, origin_y,
                                   !remove_background});
        }
        // The web path returns false even when the download has started, as nothing is replaced
        // yet. The old frames stay in use until the callback runs, and an index outside the table
        // starts no download.
        return false;
    }
    return ReplaceLoaded(index,
                         {name, frames, precise, remove_background, smooth, origin_x, origin_y, !remove_background});
}

int Sprite_AddAlpha(const char* name, int frames, bool precise, int origin_x, int origin_y)
{
    // Here remove_background and keep_alpha are both set. LoadStrip then takes the file's alpha as
    // it is, and remove_background does no more than mark the sprite as transparent.
    return AddLoaded({name, frames, precise, true, false, origin_x, origin_y, true});
}

bool Sprite_ReplaceAlpha(int index, const char* name, int frames, bool precise, int origin_x, int origin_y)
{
    return ReplaceLoaded(index, {name, frames, precise, true, false, origin_x, origin_y, true});
}

int Sprite_Duplicate(int index)
{
    const CSprite* source = Sprite_Get(index);
    if (source == nullptr) return -1;
    auto* copy = new CSprite();
    copy->Copy(*source);
    // No bitmaps but a positive frame count means that the frames are data-file entries. They are
    // read back into bitmaps so that the copy can be edited, which AddFrameFromBitmap, Merge and
    // SetAlphaFromSprite require.
    if (copy->bitmaps.empty() && copy->frame_count > 0 && copy->BitmapsFromEntries()) {
        const std::vector<TexturePageEntry*> kept = copy->entries;
        // Clearing the list drops only the pointers, not the entries, which the source still uses;
        // `kept` holds them for the scale lookup below.
        copy->entries.clear();
        copy->CreateTextures();
        copy->BuildOwnEntries();
        // A frame stored on its page at a reduced scale keeps its displayed size.
        for (size_t f = 0; f < copy->entries.size() && f < kept.size(); ++f) {
            TexturePageEntry* e = copy->entries[f];
            if (e == nullptr || kept[f] == nullptr) continue;
            const int scale = EntryScale(*kept[f]);
            // The bitmap was made at page size, so the size shown has to be scaled up again: at
            // scale 2 a 32 wide frame is shown 64 wide.
            e->target_width = int16_t(e->target_width * scale);
            e->target_height = int16_t(e->target_height * scale);
            e->bounding_width = e->target_width;
            e->bounding_height = e->target_height;
        }
        copy->ComputeMasks();
    }
    return Sprite_Append(copy, NewName(Sprite_Count()).c_str());
}

bool Sprite_Assign(int destination, int source)
{
    const CSprite* from = Sprite_Get(source);
    if (from == nullptr || destination < 0 || destination >= Sprite_Count()) return false;
    // Has to come before Copy, which clears the destination before it reads the source and would
    // wipe a sprite assigned to itself.
    if (destination == source) return true;
    Sprite_Slot(destination)->Copy(*from);
    return true;
}

int Sprite_AddEmpty() { return Sprite_Append(new CSprite(), NewName(Sprite_Count()).c_str()); }

void Sprite_MarkInstancesDirty(int index)
{
    RunRoom* room = Run_State().room;
    if (room == nullptr) return;
    MarkDirty(room->instances, index);
    // Deactivated instances are on a list of their own; left out, they would come back with a box
    // from the old sprite.
    MarkDirty(room->deactivated, index);
}
