/*
 * Loads sprites from a game's data file into a table indexed by number and by name, works out
 * their collision boxes and masks, tests them against points, shapes and each other, and draws
 * their frames. Frame pixels come from texture-page entries inside the data file or from bitmaps,
 * which are turned into textures and then into entries the sprite owns. Masks in the file stay as
 * packed bits until a collision test needs them, and are then held as one byte a pixel. The tests
 * map world places back to mask cells and skip along runs of places that share a cell. Collision
 * tests on skeleton sprites go to the skeleton functions instead.
 */
#include "draw/sprites/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/profiling/profiler.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/memory/robin_hood_map.h"
#include "core/memory/size_limits.h"
#include "core/text/text_utils.h"
#include "core/values/number_convert.h"
#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/instance_skeleton_collision.h"
#include "draw/sprites/sprite_skeleton.h"
#include "gfx/images/bitmap.h"
#include "gfx/frame/frame.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_header.h"

namespace {

// Squares taken exactly in doubles (a data file's sprite may be 2^30 wide and
// its origin far outside); a radius past the int range gives the 32-bit
// conversion's INT32_MIN.
int32_t CeilRadius(int64_t dx, int64_t dy)
{
    const float sum = (float)(double(dx) * double(dx)) + (float)(double(dy) * double(dy));
    // Rounded up, so a corner at a fractional distance still counts in full: 10 and 10 give 14.14
    // and so 15.
    return Number_TruncInt32(std::ceil(std::sqrt(sum)));
}

// Inside-test term of an ellipse axis; a zero radius lets only its centre in.
double EllipseTerm(float q, float c, float r)
{
    const float d = q - c;
    // Avoids dividing by zero. The answer 2.0 is above the limit of 1 that the sum of two terms is
    // held to, so one axis alone rejects the place.
    if (r == 0.0f) return d == 0.0f ? 0.0 : 2.0;
    const double t = (double)d / (double)r;
    return t * t;
}

// Pi as a float holds it, written out as a double. A more exact pi would shift the angles slightly
// and could move a place at a cell's edge to another cell.
constexpr double kSpritePi = 3.1415927410125732;

}  // namespace

// ---- CSprite: the asset -----------------------------------------------------

CSprite::CSprite() { Clear(); }

// Clear is also how a sprite is emptied, so whatever it owns has to be released there and not
// here.
CSprite::~CSprite() { Clear(); }

void CSprite::Clear()
{
    // Entries are deleted just when BuildOwnEntries made them. Those read by Load point into the
    // data file's bytes and are not the sprite's to free.
    if (own_entries)
        for (TexturePageEntry* e : entries) {
            TexturePage_Forget(e);
            delete e;
        }
    entries.clear();
    own_entries = false;
    for (CBitmap32* b : bitmaps) delete b;
    bitmaps.clear();
    // Runs before the list is cleared, since the list holds the ids to release.
    FreeTextures();
    textures.clear();
    FreeMasks();
    delete skeleton;
    skeleton = nullptr;
    FreeVectorData();
    frame_count = 0;
    width = height = 1;
    box_left = box_top = box_right = box_bottom = 0;
    origin_x = origin_y = 0;
    bbox_mode = kBBoxAutomatic;
    transparent = true;
    smooth = false;
    preload = true;
    precise = true;
    name = nullptr;
    index = 0;
    kind = kSpriteBitmap;
    rotation_radius = 0;
}

bool CSprite::Load(DataReader& r, uint64_t at, bool second)
{
    width = r.I32(at + 4);
    height = r.I32(at + 8);
    // The record stores the box as left, right, bottom, top, so the offsets do not follow the
    // order left, top, right, bottom used elsewhere.
    box_left = r.I32(at + 12);
    box_right = r.I32(at + 16);
    box_bottom = r.I32(at + 20);
    box_top = r.I32(at + 24);
    transparent = r.U32(at + 28) != 0;
    smooth = r.U32(at + 32) != 0;
    preload = r.U32(at + 36) != 0;
    bbox_mode = r.I32(at + 40);
    precise = r.U32(at + 44) != 0;
    origin_x = r.I32(at + 48);
    origin_y = r.I32(at + 52);
    // This word is either the frame count or -1, which marks the longer layout where the sprite's
    // kind follows at offset 64.
    const int32_t word = r.I32(at + 56);
    uint64_t body = at + 60;
    if (word == -1) {
        kind = r.I32(at + 64);
        if (second) {
            // Second-generation records carry these two extra words, which is why the body starts
            // at 76 for them and at 68 otherwise.
            playback_speed = r.F32(at + 68);
            speed_type = r.I32(at + 72);
        }
        frame_count = 0;
        body = at + (second ? 76 : 68);
    } else if (word < 0) {
        return r.Fail(at + 56, "sprite frame count %d", word);
    } else {
        frame_count = word;
        kind = kSpriteBitmap;
    }
    if (!r.ok()) return false;

    auto read_entries = [&](uint64_t pos, uint32_t count) {
        // The whole offset table is checked against the data before the vector is sized by a count
        // that came from the file.
        if (!r.Bytes(pos, (uint64_t)count * 4)) return false;
        entries.assign(count, nullptr);
        for (uint32_t i = 0; i < count && r.ok(); ++i) {
            const uint32_t offset = r.U32(pos + (uint64_t)i * 4);
            // The entry is used in place, not copied, so the file's bytes must outlive the sprite.
            // An offset of 0 leaves the frame's entry null.
            if (offset != 0) entries[i] = reinterpret_cast<TexturePageEntry*>(r.MutableBytes(offset, sizeof(TexturePageEntry)));
        }
        return r.ok();
    };

    if (kind == kSpriteBitmap) {
        uint64_t pos = body;
        // The longer layout left the count at 0; it stands at the start of the body, before the
        // entry offsets.
        if (second && frame_count == 0) {
            frame_count = r.I32(pos);
            pos += 4;
            if (frame_count < 0) return r.Fail(pos - 4, "sprite frame count %d", frame_count);
        }
        if (!read_entries(pos, (uint32_t)frame_count)) return false;
        pos += (uint64_t)frame_count * 4;
        file_mask_count = r.I32(pos);
        pos += 4;
        if (file_mask_count > 0) {
            if (width < 1 || height < 1) return r.Fail(at + 4, "sprite with masks has size %d x %d", width, height);
            // Mask rows are padded to whole bytes: 3 masks of a sprite 10 wide and 4 high take 3 x
            // 4 x 2 = 24 bytes.
            const uint64_t bytes = (uint64_t)file_mask_count * (uint64_t)height * (uint64_t)((width + 7) / 8);
            // Just a pointer into the file's data is kept; UnpackMasks expands the bits on first
            // use.
            file_masks = r.Bytes(pos, bytes);
            if (!file_masks) return false;
        } else {
            file_mask_count = 0;
            file_masks = nullptr;
        }
        ComputeRotationRadius();
    } else if (kind == kSpriteVector) {
        const uint32_t version = r.U32(body);
        uint64_t block = body + 4;
        // From version 8 on, a list of texture entries stands before the vector block: with n 2
        // the block starts at body + 16.
        if (version >= 8) {
            const uint32_t n = r.U32(body + 4);
            if (!read_entries(body + 8, n)) return false;
            block = body + 8 + (uint64_t)n * 4;
        }
        vector_from_file = true;
        // The block runs to the end of the chunk at most.
        const uint64_t size = block < r.end() ? r.end() - block : 0;
        const uint8_t* bytes = size > 0 ? r.Bytes(block, size) : nullptr;
        if (!r.ok()) return false;
        if (!LoadVector(bytes, size, origin_x, origin_y))
            return r.Fail(block, "vector sprite data is malformed");
    } else if (kind == kSpriteSkeleton) {
        frame_count = kSkeletonFrameCount;
        // Owned by the sprite from here on. When the read below fails it is freed with the sprite,
        // as Sprite_Load deletes one that did not load.
        skeleton = new CSpriteSkeleton;
        if (!SpriteSkeleton_Read(r, body, skeleton)) return false;
    }
    return r.ok();
}

void CSprite::ComputeRotationRadius()
{
    // Widened to 64 bits because w - ox can pass the int range when the origin lies far outside
    // the frame.
    const int64_t w = width, h = height, ox = origin_x, oy = origin_y;
    // The distance from the origin to the furthest corner, which bounds the frame at any angle: 64
    // x 32 with its origin at 0, 0 gives the root of 5120, 71.55, and so 72.
    rotation_radius = std::max(std::max(CeilRadius(ox, oy), CeilRadius(w - ox, oy)),
                               std::max(CeilRadius(ox, h - oy), CeilRadius(w - ox, h - oy)));
}

void CSprite::FreeTextures()
{
    // An id below 0 marks a frame that has no texture.
    for (int32_t& id : textures)
        if (id >= 0) GR_Texture_Release(&id);
}

void CSprite::CreateTextures(int kept)
{
    // Only bitmap frames have textures of their own (a skeleton sprite's
    // frame count is the largest int).
    const bool own = !HasFileEntries() && kind == kSpriteBitmap;
    // Frames below kept hold on to their textures, as far as the list reaches. With kept 3, five
    // textures and six frames, textures 3 and 4 are released and 3 to 5 are made.
    const size_t first = own && kept > 0 ? std::min((size_t)kept, textures.size()) : 0;
    for (size_t i = first; i < textures.size(); ++i)
        if (textures[i] >= 0) GR_Texture_Release(&textures[i]);
    // The release above has already run with first at 0, so a sprite that may not own textures
    // ends up holding none.
    if (!own) return;
    // Cut back before it grows, so that the slots from first on all start at -1. Growing alone
    // would leave the released ids in the list.
    textures.resize(first);
    textures.resize((size_t)(frame_count > 0 ? frame_count : 0), -1);
    for (size_t i = first; i < textures.size(); ++i) {
        CBitmap32* b = i < bitmaps.size() ? bitmaps[i] : nullptr;
        // A frame without a valid bitmap keeps its place in the list with -1, so the later frames
        // keep their numbers.
        if (!b || !b->IsValid()) continue;
        textures[i] = GR_Texture_CreateFromBitmap(b);
        if (preload) GR_Texture_Preload(textures[i]);
    }
}

void CSprite::BuildOwnEntries()
{
    // File entries are never replaced; they already say where the frames lie on their pages.
    if (HasFileEntries()) return;
    if (own_entries)
        for (TexturePageEntry* e : entries) {
            TexturePage_Forget(e);
            delete e;
        }
    entries.clear();
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        const CBitmap32* b = bitmaps[i];
        const int16_t w = (int16_t)(b ? b->GetWidth() : 0), h = (int16_t)(b ? b->GetHeight() : 0);
        // The entry covers the whole bitmap without offsets. Its texture id is copied from
        // textures, so CreateTextures has to run first, and the entries need building again after
        // it makes new ids.
        auto* e = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, (int16_t)(i < textures.size() ? textures[i] : -1)};
        entries.push_back(e);
    }
    own_entries = true;
}

int CSprite::WrapFrame(int frame) const
{
    // Also keeps the remainder below from dividing by zero.
    if (frame_count < 1) return 0;
    int f = frame % frame_count;
    // The remainder takes the sign of frame, so -1 of 4 frames is -1 and becomes 3.
    return f < 0 ? f + frame_count : f;
}

TextureRef CSprite::GetTexture(int frame) const
{
    if (kind != kSpriteBitmap || frame_count < 1) return TextureRef_Id(-1);
    const int f = WrapFrame(frame);
    // File frames are given as their entry and run-time frames as a plain texture id, even when
    // the sprite has built entries of its own.
    if (HasFileEntries()) return TextureRef_Entry((size_t)f < entries.size() ? entries[(size_t)f] : nullptr);
    return TextureRef_Id((size_t)f < textures.size() ? textures[(size_t)f] : -1);
}

void CSprite::GetFrameBounds(int frame, int out[4]) const
{
    out[0] = out[1] = out[2] = out[3] = 0;
    // The frame is not wrapped here: one out of range, or a skeleton's, leaves the four zeros set
    // above.
    if (frame < 0 || frame >= frame_count || kind == kSpriteSkeleton) return;
    if ((size_t)frame < entries.size() && entries[(size_t)frame]) {
        const TexturePageEntry* e = entries[(size_t)frame];
        out[0] = e->target_x;
        out[1] = e->target_y;
        // Offset plus size: a target_x of 4 with a source_width of 10 gives 14.
        out[2] = e->target_x + e->source_width;
        out[3] = e->target_y + e->source_height;
    } else if (kind == kSpriteBitmap && (size_t)frame < bitmaps.size() && bitmaps[(size_t)frame]) {
        bitmaps[(size_t)frame]->GetOpaqueBounds(out);
    }
}

// ---- Collision boxes and masks ------------------------------------------------

void CSprite::UnpackMasks()
{
    // Makes repeated calls cheap, so each test can call this before it looks at the masks. A
    // sprite without file masks is left as it is.
    if (masks_unpacked || file_mask_count <= 0 || !file_masks) return;
    const size_t row_bytes = (size_t)(width + 7) / 8, pixels = (size_t)width * height;
    masks.assign((size_t)file_mask_count, SpriteMask{});
    for (int m = 0; m < file_mask_count; ++m) {
        SpriteMask& mask = masks[(size_t)m];
        mask.size = (int32_t)pixels;
        mask.bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(pixels + 1));
        // Bits run from the high end of each byte: column 10 is in byte 1 of its row, shifted down
        // by 7 - 2 = 5.
        const uint8_t* packed = file_masks + (size_t)m * height * row_bytes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask.bytes[(size_t)y * width + x] = (packed[(size_t)y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
    }
    masks_unpacked = true;
}

void CSprite::FreeMasks()
{
    for (SpriteMask& m : masks)
        if (m.bytes) MM_FREE(m.bytes);
    masks.clear();
    masks_unpacked = false;
    // Cleared with the masks so that ComputeMasks cannot take a later set from elsewhere for its
    // own.
    masks_from_frames = false;
}

void CSprite::ComputeMasks(int kept)
{
    const bool wanted =
        precise && transparent && frame_count >= 1 && kind == kSpriteBitmap && !HasFileEntries() && !bitmaps.empty();
    // Masks made here for the frames below kept are kept when the frames are.
    const size_t pixels = (size_t)width * height;
    // Old masks can be extended just when they were made here from frames, number exactly kept and
    // have the present pixel count. Otherwise all the frames are worked out again.
    const bool extend = wanted && kept > 0 && kept <= frame_count && masks_unpacked && masks_from_frames &&
                        masks.size() == (size_t)kept && (size_t)masks[0].size == pixels;
    // Runs before the check of wanted, so a sprite that no longer qualifies also gives up the
    // masks it has.
    if (!extend && masks_unpacked) FreeMasks();
    if (!wanted) return;
    const int first = extend ? kept : 0;
    // resize keeps the masks below kept along with their buffers, while assign starts from an
    // empty set whose old buffers were freed above.
    if (extend) masks.resize((size_t)frame_count, SpriteMask{});
    else masks.assign((size_t)frame_count, SpriteMask{});
    for (int f = first; f < frame_count; ++f) {
        SpriteMask& m = masks[(size_t)f];
        m.size = (int32_t)pixels;
        m.bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(pixels + 1));
        const CBitmap32* b = (size_t)f < bitmaps.size() ? bitmaps[(size_t)f] : nullptr;
        // The buffer was allocated cleared, so a frame without a valid bitmap gets a mask with
        // nothing solid.
        if (!b || !b->IsValid()) continue;
        // A pixel is solid when its alpha, the top byte, is not zero: 0x01000000 passes and
        // 0x00FFFFFF does not. Where the bitmap is smaller than the sprite, the rest stays clear.
        for (int y = 0; y < height && y < b->GetHeight(); ++y)
            for (int x = 0; x < width && x < b->GetWidth(); ++x)
                m.bytes[(size_t)y * width + x] = b->GetPixels()[(size_t)y * b->GetWidth() + x] > 0x00FFFFFFu;
    }
    masks_unpacked = true;
    masks_from_frames = true;
}

void CSprite::SetPrecise(bool on)
{
    if (on == precise) return;
    precise = on;
    // ComputeMasks reads precise, so the flag has to be set before this call.
    if (kind == kSpriteBitmap) ComputeMasks();
}

// Fills one frame's mask by shape: 0 takes it from the pixels' alpha, 1 fills the box, 2 fills the
// ellipse in the box and 3 the diamond. Any other value leaves it empty. The buffer must already
// be allocated at the sprite's size.
void CSprite::BuildFrameMask(int f, SpriteMask& m, int shape, uint32_t tolerance, const int32_t box[4])
{
    std::memset(m.bytes, 0, (size_t)m.size);
    const CBitmap32* b = (size_t)f < bitmaps.size() ? bitmaps[(size_t)f] : nullptr;
    if (shape == 0) {
        if (!b || !b->IsValid()) return;
        // The alpha is compared where it lies, in the top byte, so tolerance has to be on that
        // scale: 0x10000000 lets through an alpha above 16.
        for (int y = 0; y < height && y < b->GetHeight(); ++y)
            for (int x = 0; x < width && x < b->GetWidth(); ++x)
                m.bytes[(size_t)y * width + x] = (b->GetPixels()[(size_t)y * b->GetWidth() + x] & 0xFF000000u) > tolerance;
        return;
    }
    const int cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
    // The extra half pixel keeps the outermost cells inside: a box from 0 to 10 has centre 5 and
    // radius 5.5, so column 0 on the middle row gives 0.91, squared 0.83, which is below 1.
    const double rx = cx - box[0] + 0.5, ry = cy - box[1] + 0.5;
    // The loops are held to the frame as well as to the box, so a box that reaches outside writes
    // nothing past the buffer.
    for (int y = std::max(0, box[1]); y <= box[3] && y < height; ++y)
        for (int x = std::max(0, box[0]); x <= box[2] && x < width; ++x) {
            bool solid = false;
            if (shape == 1) solid = true;
            else if (rx > 0 && ry > 0) {
                const double dx = (x - cx) / rx, dy = (y - cy) / ry;
                if (shape == 2) solid = dx * dx + dy * dy < 1.0;
                else if (shape == 3) solid = std::fabs(dx) + std::fabs(dy) < 1.0;
            }
            m.bytes[(size_t)y * width + x] = solid;
        }
}

void CSprite::SetCollisionMask(bool separate, int mode, const int32_t rect[4], int shape, uint32_t tolerance)
{
    if (kind != kSpriteBitmap) return;
    // Assigning new masks would drop the old buffers' pointers, so the buffers are freed first.
    if (masks_unpacked) FreeMasks();
    if (HasFileEntries() || frame_count < 1) return;
    const size_t pixels = (size_t)width * height;
    masks.assign((size_t)frame_count, SpriteMask{});
    // All the buffers are made before any frame is filled, since BuildFrameMask writes to them
    // without a check.
    for (SpriteMask& m : masks) {
        m.size = (int32_t)pixels;
        m.bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(pixels + 1));
    }
    // The full frame, kept when mode is neither 0 nor 2.
    int32_t box[4] = {0, 0, width - 1, height - 1};
    if (mode == 0) {
        // The limits start reversed, so a right edge still below the left one after the scan means
        // that no pixel of any frame passed the tolerance.
        int32_t l = 2147483647, t = 2147483647, rr = -2147483647 - 1, bb = -2147483647 - 1;
        for (int f = 0; f < frame_count; ++f) {
            const CBitmap32* b = (size_t)f < bitmaps.size() ? bitmaps[(size_t)f] : nullptr;
            int x0 = 2147483647, y0 = 2147483647, x1 = -1, y1 = -1;
            if (b && b->IsValid())
                for (int y = 0; y < b->GetHeight(); ++y)
                    for (int x = 0; x < b->GetWidth(); ++x) {
                        const uint32_t p = b->GetPixels()[(size_t)y * b->GetWidth() + x];
                        if ((p & 0xFF000000u) > tolerance) {
                            l = std::min(l, x), t = std::min(t, y), rr = std::max(rr, x), bb = std::max(bb, y);
                        }
                        if (p >> 24) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                    }
            if (own_entries && (size_t)f < entries.size() && entries[(size_t)f]) {
                TexturePageEntry* e = entries[(size_t)f];
                if (x1 >= 0) {
                    e->source_x = (int16_t)(e->source_x + x0);
                    e->source_y = (int16_t)(e->source_y + y0);
                    e->target_x = (int16_t)x0;
                    e->target_y = (int16_t)y0;
                    e->source_width = e->target_width = (int16_t)(x1 - x0 + 1);
                    e->source_height = e->target_height = (int16_t)(y1 - y0 + 1);
                } else {
                    e->target_x = e->target_y = 0;
                    e->target_width = e->target_height = 1;
                }
            }
        }
        if (rr < l) box[0] = box[1] = box[2] = box[3] = 0;
        else box[0] = l, box[1] = t, box[2] = rr, box[3] = bb;
    } else if (mode == 2) {
        // The upper limit is held to at least 0 because std::clamp needs its low bound not to
        // exceed its high one, which a width of 0 would break.
        box[0] = std::clamp(rect[0], 0, std::max(0, width - 1));
        box[1] = std::clamp(rect[1], 0, std::max(0, height - 1));
        box[2] = std::clamp(rect[2], 0, std::max(0, width - 1));
        box[3] = std::clamp(rect[3], 0, std::max(0, height - 1));
    }
    box_left = box[0];
    box_top = box[1];
    box_right = box[2];
    box_bottom = box[3];
    if (separate) {
        for (int f = 0; f < frame_count; ++f) BuildFrameMask(f, masks[(size_t)f], shape, tolerance, box);
    } else {
        BuildFrameMask(0, masks[0], shape, tolerance, box);
        for (int f = 1; f < frame_count; ++f) {
            BuildFrameMask(f, masks[(size_t)f], shape, tolerance, box);
            for (size_t i = 0; i < pixels; ++i) masks[(size_t)f].bytes[i] |= masks[0].bytes[i];
        }
    }
    // masks_from_frames stays false, so ComputeMasks will not extend these masks as though it had
    // made them.
    masks_unpacked = true;
}

void CSprite::SetBBoxMode(uint32_t mode)
{
    // mode is unsigned, so a negative number passed in arrives as a large one and is refused too.
    if (mode > 2 || (int32_t)mode == bbox_mode) return;
    bbox_mode = (int32_t)mode;
    // The change to manual keeps the present box, which SetBBox can then replace.
    ComputeBoundingBox();
}

void CSprite::SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // In the other modes the box follows from the frames or the size, so a box given by hand is
    // ignored.
    if (bbox_mode != kBBoxManual) return;
    box_left = left;
    box_top = top;
    box_right = right;
    box_bottom = bottom;
}

void CSprite::ComputeBoundingBox()
{
    // Done ahead of the early returns, because the radius depends on size and origin in all the
    // box modes.
    ComputeRotationRadius();
    if (bbox_mode == kBBoxManual) return;
    if (bbox_mode == kBBoxFullImage || !transparent) {
        box_left = box_top = 0;
        box_right = width - 1;
        box_bottom = height - 1;
        return;
    }
    if (frame_count < 1) {
        box_left = box_top = box_right = box_bottom = 0;
        return;
    }
    // Without frame images (data-file or skeleton frames) the box stays as it is.
    if (kind != kSpriteBitmap || bitmaps.empty()) return;
    // Starts from the opposite corners so that the frames' bounds can pull the edges outward: in a
    // 32-wide sprite with opaque columns 4 to 20, left goes from 31 to 4 and right from 0 to 20.
    int32_t l = width - 1, t = height - 1, r = 0, b = 0;
    for (const CBitmap32* bitmap : bitmaps) {
        if (!bitmap) continue;
        int bounds[4];
        bitmap->GetOpaqueBounds(bounds);
        l = std::min(l, bounds[0]);
        t = std::min(t, bounds[1]);
        r = std::max(r, bounds[2]);
        b = std::max(b, bounds[3]);
    }
    box_left = l;
    box_top = t;
    box_right = r;
    box_bottom = b;
}

// Wraps by the number of masks rather than of frames, as the two may differ. It gives -1 without
// masks, so a caller must rule that out before using the result as an index.
int CSprite::MaskIndex(int frame) const
{
    const int n = (int)masks.size();
    if (n < 1) return -1;
    int f = frame % n;
    return f < 0 ? f + n : f;
}

namespace {

// The first q in (from, to] where f(q) differs from f(from), else to + 1. f is
// monotone, so its equal values form one run, found in steps logarithmic in
// its length: a mask scaled a billion times maps runs that long to one cell.
template <class F>
int64_t RunEnd(const F& f, int64_t from, int64_t to)
{
    const auto v = f(from);
    // hi is a place known to differ or one past the range; to + 1 is never passed to f.
    int64_t lo = from, hi = to + 1, step = 1;
    // Steps double until a probe differs or would leave the range. In a long range whose run is
    // 100 places, the probes land 1, 3, 7, 15, 31, 63 and 127 ahead.
    while (step < hi - lo) {
        const int64_t probe = lo + step;
        if (f(probe) != v) {
            hi = probe;
            break;
        }
        lo = probe;
        step *= 2;
    }
    // Halves the gap while f(lo) equals v and hi lies past the run, so hi ends as the first place
    // after it.
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (f(mid) == v)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

// A mask column or row, -1 before the mask and size after it (NaN before):
// every place off the mask is one value, and the mapping stays monotone.
int ClampCell(double c, int size)
{
    if (!(c >= 0)) return -1;
    // Compared as a double before the cast, so a value too large for an int never reaches the
    // conversion.
    if (c >= size) return size;
    return (int)c;
}

bool OnMask(int c, int size) { return c >= 0 && c < size; }

// One placed frame of PreciseCollision.
struct Placed {
    CSprite* s;
    // Points into the sprite's masks, so those must not be freed or rebuilt while this is in use.
    const uint8_t* mask;  // null: every pixel inside the frame is solid
    int px, py;
    double inv_x, inv_y;
    float sn, cs;
};

// How world places become cells: by whole numbers alone, by scale with columns and rows apart, or
// turned, where a column and a row each need both coordinates.
enum class Mapping { kUnit, kScaled, kRotated };

// The column of world x (kUnit, kScaled), or of (x, y) for kRotated.
int PlacedCol(const Placed& p, Mapping mode, int64_t x, int64_t y)
{
    // Taken in 64 bits, since a world place and a position at opposite ends of the int range
    // differ by more than an int holds.
    const int64_t dx = x - p.px, dy = y - p.py;
    if (mode == Mapping::kUnit) return ClampCell(double(p.s->origin_x + dx), p.s->width);
    // Cut toward zero before the clamp, so a place at -0.5 lands in column 0. The turned mapping
    // below has no such cut and treats -0.5 as off the mask.
    if (mode == Mapping::kScaled) return ClampCell(std::trunc((double)dx * p.inv_x + p.s->origin_x), p.s->width);
    return ClampCell((float)(((float)dx * p.cs + (float)dy * p.sn) * p.inv_x + p.s->origin_x), p.s->width);
}

int PlacedRow(const Placed& p, Mapping mode, int64_t x, int64_t y)
{
    const int64_t dx = x - p.px, dy = y - p.py;
    if (mode == Mapping::kUnit) return ClampCell(double(p.s->origin_y + dy), p.s->height);
    if (mode == Mapping::kScaled) return ClampCell(std::trunc((double)dy * p.inv_y + p.s->origin_y), p.s->height);
    return ClampCell((float)(((float)dy * p.cs - (float)dx * p.sn) * p.inv_y + p.s->origin_y), p.s->height);
}

bool CellSolid(const Placed& p, int col, int row)
{
    // Comes before the lookup because ClampCell answers -1 or the size for places off the mask,
    // and neither is a valid index.
    if (!OnMask(col, p.s->width) || !OnMask(row, p.s->height)) return false;
    return !p.mask || p.mask[(size_t)row * p.s->width + col] != 0;
}

// Gathers what the mapping needs for one sprite, so that it is worked out once and not at each
// place. It does not unpack masks: UnpackMasks has to run before it.
Placed Place(CSprite* s, int frame, int x, int y, float xscale, float yscale, float angle)
{
    Placed p{s, nullptr, x, y, 0, 0, 0, 0};
    if (s->masks_unpacked && !s->masks.empty()) {
        int n = (int)s->masks.size(), f = frame % n;
        if (f < 0) f += n;
        p.mask = s->masks[(size_t)f].bytes;
    }
    // The scale is inverted because places go from the world back to the frame. A scale of 0 gives
    // infinity, which sends places off the mask or to NaN, so such a sprite has no solid cell.
    p.inv_x = (float)(1.0 / (double)xscale);
    p.inv_y = (float)(1.0 / (double)yscale);
    const float a = (float)(-(double)angle * kSpritePi / 180.0);
    p.sn = std::sin(a);
    p.cs = std::cos(a);
    return p;
}

// The runs of [from, to] on which both cells keep their values, those on
// both masks only: at most the two sizes plus a few, whatever the range.
struct AxisRun {
    // Where the run starts. Its end is not kept, since a pair of masks needs just one test per
    // run.
    int64_t at;
    int a, b;
};

template <class FA, class FB>
std::vector<AxisRun> AxisRuns(const FA& fa, const FB& fb, int64_t from, int64_t to, int size_a, int size_b)
{
    std::vector<AxisRun> runs;
    for (int64_t q = from; q <= to;) {
        const int a = fa(q), b = fb(q);
        if (OnMask(a, size_a) && OnMask(b, size_b)) runs.push_back({q, a, b});
        // Moves to the nearer of the two changes. RunEnd answers at least q + 1, so the loop
        // always advances. Unturned masks at scales 4 and 8 change cell every 4 and 8 places, so
        // an aligned pair is visited every 4.
        q = std::min(RunEnd(fa, q, to), RunEnd(fb, q, to));
    }
    return runs;
}

}  // namespace

bool PreciseCollision(CSprite* a, int frame_a, const BBox& box_a, int xa, int ya, float xscale_a, float yscale_a,
                      float angle_a, CSprite* b, int frame_b, const BBox& box_b, int xb, int yb, float xscale_b,
                      float yscale_b, float angle_b)
{
    ProfileScope marker(STAGE_PRECISE_COLLISION);
    if (!a || !b || a->frame_count < 1 || b->frame_count < 1) return false;
    if (a->kind == kSpriteSkeleton || b->kind == kSpriteSkeleton) {
        // A skeleton mask's posed polygons stand for its pixels.
        SkeletonPlace at_a, at_b;
        at_a.frame = frame_a, at_a.x = float(xa), at_a.y = float(ya);
        at_a.xscale = xscale_a, at_a.yscale = yscale_a, at_a.angle = angle_a;
        at_b.frame = frame_b, at_b.x = float(xb), at_b.y = float(yb);
        at_b.xscale = xscale_b, at_b.yscale = yscale_b, at_b.angle = angle_b;
        return InstanceSkeleton_SpritesMeet(*a, at_a, *b, at_b, std::max(box_a.left, box_b.left),
                                            std::max(box_a.top, box_b.top), std::min(box_a.right, box_b.right),
                                            std::min(box_a.bottom, box_b.bottom));
    }
    // Place takes the mask pointers, so both sprites have to be unpacked before it is called.
    a->UnpackMasks();
    b->UnpackMasks();
    const Placed pa = Place(a, frame_a, xa, ya, xscale_a, yscale_a, angle_a);
    const Placed pb = Place(b, frame_b, xb, yb, xscale_b, yscale_b, angle_b);
    Mapping mode = Mapping::kRotated;
    // One mapping serves both sprites, so a single turned sprite puts both on the slower path, and
    // whole-number mapping needs all four scales at 1.
    if (angle_a == 0 && angle_b == 0)
        mode = (xscale_a == 1 && yscale_a == 1 && xscale_b == 1 && yscale_b == 1) ? Mapping::kUnit : Mapping::kScaled;
    // The boxes' overlap, inclusive at both ends. The 64-bit type lets the loops step past
    // INT32_MAX.
    const int64_t left = std::max(box_a.left, box_b.left), right = std::min(box_a.right, box_b.right);
    const int64_t top = std::max(box_a.top, box_b.top), bottom = std::min(box_a.bottom, box_b.bottom);
    if (left > right || top > bottom) return false;
    if (mode != Mapping::kRotated) {
        // Columns and rows map apart: one test per pair of runs.
        const std::vector<AxisRun> cols =
            AxisRuns([&](int64_t x) { return PlacedCol(pa, mode, x, 0); },
                     [&](int64_t x) { return PlacedCol(pb, mode, x, 0); }, left, right, a->width, b->width);
        // With no column on both masks there can be no hit, so the rows are not worked out.
        if (cols.empty()) return false;
        const std::vector<AxisRun> rows =
            AxisRuns([&](int64_t y) { return PlacedRow(pa, mode, 0, y); },
                     [&](int64_t y) { return PlacedRow(pb, mode, 0, y); }, top, bottom, a->height, b->height);
        // The work is the number of column runs times row runs, which the mask sizes bound, not
        // the area of the overlap.
        for (const AxisRun& c : cols)
            for (const AxisRun& r : rows)
                if (CellSolid(pa, c.a, r.a) && CellSolid(pb, c.b, r.b)) return true;
        return false;
    }
    // Rotated: along one row every cell index is monotone in x.
    for (int64_t y = top; y <= bottom; ++y)
        for (int64_t x = left; x <= right;) {
            // A turned sprite's column and row both change along x, so four indices are watched
            // within each row y.
            auto col_a = [&](int64_t q) { return PlacedCol(pa, mode, q, y); };
            auto row_a = [&](int64_t q) { return PlacedRow(pa, mode, q, y); };
            auto col_b = [&](int64_t q) { return PlacedCol(pb, mode, q, y); };
            auto row_b = [&](int64_t q) { return PlacedRow(pb, mode, q, y); };
            if (CellSolid(pa, col_a(x), row_a(x)) && CellSolid(pb, col_b(x), row_b(x))) return true;
            // Until the first of the four indices changes the answer would be the same, so the
            // places between are skipped.
            x = std::min(std::min(RunEnd(col_a, x, right), RunEnd(row_a, x, right)),
                         std::min(RunEnd(col_b, x, right), RunEnd(row_b, x, right)));
        }
    return false;
}

namespace {

// The point mapping of the single-sprite tests: floor after rounding to float.
struct PointMapper {
    const CSprite* s;
    const uint8_t* mask;
    // The sprite's position in the world, which the mapping takes off before it turns and scales.
    int x, y;
    float xscale, yscale;
    bool rotated;
    float sn, cs;
    bool unit;

    // Whole places of an unscaled, unturned sprite map without rounding.
    int IntCol(int64_t qx) const { return ClampCell(double(s->origin_x - int64_t(x) + qx), s->width); }
    int IntRow(int64_t qy) const { return ClampCell(double(s->origin_y - int64_t(y) + qy), s->height); }
    int Col(double qx, double qy) const
    {
        // Kept in double through the turn and scale; the rounding to float comes once, just before
        // the floor.
        const double dx = qx - x, dy = qy - y;
        const double u = rotated ? (dy * sn + dx * cs) / xscale + s->origin_x : dx / xscale + s->origin_x;
        // Floor sends -0.5 to -1, off the mask. As the value is rounded to float first, 2.99999999
        // becomes 3 and falls in column 3.
        return ClampCell(std::floor((float)u), s->width);
    }
    int Row(double qx, double qy) const
    {
        const double dx = qx - x, dy = qy - y;
        const double v = rotated ? (dy * cs - dx * sn) / yscale + s->origin_y : dy / yscale + s->origin_y;
        return ClampCell(std::floor((float)v), s->height);
    }
    bool Cell(int col, int row) const
    {
        // The range checks come first, so an index from ClampCell that is off the mask never
        // reaches the lookup.
        return OnMask(col, s->width) && OnMask(row, s->height) && mask[(size_t)row * s->width + (size_t)col] != 0;
    }
    bool Solid(double qx, double qy) const { return Cell(Col(qx, qy), Row(qx, qy)); }
};

// The least of a term that falls then rises, over the whole numbers of
// [lo, hi]: at an end or beside the turning point c.
double LeastTerm(int64_t lo, int64_t hi, float c, float r)
{
    // Both ends are tried because the turning point may lie outside the range, where the term just
    // rises or falls.
    double best = std::min(EllipseTerm((float)lo, c, r), EllipseTerm((float)hi, c, r));
    // The whole numbers on either side of c matter when c lies within. For 0 to 10 with c 4 and r
    // 4 the ends give 1 and 2.25, while 4 itself gives 0.
    for (double q : {std::floor((double)c), std::ceil((double)c)})
        if (q > (double)lo && q < (double)hi) best = std::min(best, EllipseTerm((float)q, c, r));
    return best;
}

}  // namespace

// The shared start of the single-sprite tests. It returns from the calling method itself: false
// for a skeleton or a sprite without frames, and the given result when there are no masks.
// Otherwise it leaves a PointMapper called m in scope. It reads frame, x, y, xscale, yscale and
// angle by name, so the callers' parameters must keep those names. An angle within 0.0001 of 0
// counts as unturned.
#define SPRITE_MAPPER(result_without_masks)                                                       \
    if (kind == kSpriteSkeleton) return false;                                                    \
    UnpackMasks();                                                                                \
    if (!masks_unpacked || masks.empty()) return result_without_masks;                            \
    if (frame_count < 1) return false;                                                            \
    const float a_ = (float)(-(double)angle * kSpritePi / 180.0);                                 \
    const PointMapper m{this,                                                                     \
                        masks[(size_t)MaskIndex(frame)].bytes,                                    \
                        x,                                                                        \
                        y,                                                                        \
                        xscale,                                                                   \
                        yscale,                                                                   \
                        std::fabs(angle) >= 0.0001f,                                              \
                        std::sin(a_),                                                             \
                        std::cos(a_),                                                             \
                        xscale == 1 && yscale == 1 && std::fabs(angle) < 0.0001f}

bool CSprite::CollisionPoint(int frame, const BBox&, int x, int y, float xscale, float yscale, float angle, int px,
                             int py)
{
    if (kind == kSpriteSkeleton)
        return skeleton != nullptr &&
               InstanceSkeleton_SpriteHitsPoint(*skeleton, frame, float(x), float(y), xscale, yscale, angle, float(px),
                                                float(py));
    // Without masks the answer is a hit, and the box passed in is not read, so a caller must
    // already have found the point inside the box.
    SPRITE_MAPPER(true);
    return m.Solid(px, py);
}

// The region's test over its cells: accept(col, row, x0, x1, y0, y1) is asked
// once per run of world places that map to one cell.
template <class Accept>
bool MaskRegion(const PointMapper& m, int64_t l, int64_t r, int64_t t, int64_t b, const Accept& accept)
{
    if (l > r || t > b) return false;
    if (!m.rotated) {
        // Unturned, a column does not depend on y, so 0 stands in for the other coordinate.
        auto col = [&](int64_t q) { return m.unit ? m.IntCol(q) : m.Col((double)q, 0); };
        auto row = [&](int64_t q) { return m.unit ? m.IntRow(q) : m.Row(0, (double)q); };
        const int w = m.s->width, h = m.s->height;
        // AxisRuns takes two mappings; giving it the same one twice yields the runs of this single
        // mask.
        const std::vector<AxisRun> cols = AxisRuns(col, col, l, r, w, w);
        if (cols.empty()) return false;
        const std::vector<AxisRun> rows = AxisRuns(row, row, t, b, h, h);
        for (size_t i = 0; i < cols.size(); ++i) {
            // RunEnd is one past the run, and the step back makes x1 its last place, as accept
            // takes inclusive ends.
            const int64_t x1 = RunEnd(col, cols[i].at, r) - 1;
            for (size_t k = 0; k < rows.size(); ++k) {
                // Empty cells are skipped before the end of the row's run is searched for.
                if (!m.Cell(cols[i].a, rows[k].a)) continue;
                const int64_t y1 = RunEnd(row, rows[k].at, b) - 1;
                if (accept(cols[i].at, x1, rows[k].at, y1)) return true;
            }
        }
        return false;
    }
    for (int64_t qy = t; qy <= b; ++qy)
        for (int64_t qx = l; qx <= r;) {
            auto col = [&](int64_t q) { return m.Col((double)q, (double)qy); };
            auto row = [&](int64_t q) { return m.Row((double)q, (double)qy); };
            const int64_t end = std::min(RunEnd(col, qx, r), RunEnd(row, qx, r));
            // When turned, the run lies within one row of places, so both y ends are qy.
            if (m.Cell(col(qx), row(qx)) && accept(qx, end - 1, qy, qy)) return true;
            qx = end;
        }
    return false;
}

bool CSprite::CollisionRectangle(int frame, const BBox& box, int x, int y, float xscale, float yscale, float angle,
                                 const BBox& rect)
{
    if (kind == kSpriteSkeleton)
        return skeleton != nullptr &&
               InstanceSkeleton_SpriteHitsRectangle(*skeleton, frame, float(x), float(y), xscale, yscale, angle,
                                                    float(rect.left), float(rect.top), float(rect.right),
                                                    float(rect.bottom));
    SPRITE_MAPPER(true);
    // Only places in both the sprite's box and the rectangle are looked at; with no overlap the
    // ends come out reversed and MaskRegion answers false.
    const int64_t l = std::max(box.left, rect.left), r = std::min(box.right, rect.right);
    const int64_t t = std::max(box.top, rect.top), b = std::min(box.bottom, rect.bottom);
    // Any solid cell in the overlap is a hit, so accept has nothing left to decide.
    return MaskRegion(m, l, r, t, b, [](int64_t, int64_t, int64_t, int64_t) { return true; });
}

bool CSprite::CollisionEllipse(int frame, const BBox& box, int x, int y, float xscale, float yscale, float angle,
                               const BBox& rect)
{
    if (kind == kSpriteSkeleton) {
        SkeletonPlace at;
        at.frame = frame, at.x = float(x), at.y = float(y), at.xscale = xscale, at.yscale = yscale, at.angle = angle;
        return skeleton != nullptr && InstanceSkeleton_SpriteHitsEllipse(*skeleton, at, rect.left, rect.top,
                                                                         rect.right, rect.bottom);
    }
    SPRITE_MAPPER(true);
    // Centre and radii are halved as integers in 64 bits, so corners at far ends of the int range
    // do not overflow; 0 to 9 gives centre 4 and radius 4.
    const float cx = (float)((int64_t(rect.left) + rect.right) / 2), cy = (float)((int64_t(rect.top) + rect.bottom) / 2);
    const float rx = (float)((int64_t(rect.right) - rect.left) / 2), ry = (float)((int64_t(rect.bottom) - rect.top) / 2);
    const int64_t l = std::max(box.left, rect.left), r = std::min(box.right, rect.right);
    const int64_t t = std::max(box.top, rect.top), b = std::min(box.bottom, rect.bottom);
    // The sum of the two terms is least where each is least.
    return MaskRegion(m, l, r, t, b, [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
        // The run is a block of places on one solid cell. A least sum of at most 1 means one of
        // them lies in the ellipse, and a greater one means none does.
        return LeastTerm(x0, x1, cx, rx) + LeastTerm(y0, y1, cy, ry) <= 1.0;
    });
}

bool CSprite::CollisionLine(int frame, const BBox& box, int x, int y, float xscale, float yscale, float angle, int x1,
                            int y1, int x2, int y2)
{
    if (kind == kSpriteSkeleton)
        return skeleton != nullptr &&
               InstanceSkeleton_SpriteHitsSegment(*skeleton, frame, float(x), float(y), xscale, yscale, angle,
                                                  float(x1), float(y1), float(x2), float(y2));
    // Past this branch neither difference is zero, so both slope divisions below are defined.
    if (x1 == x2 || y1 == y2)
        return CollisionRectangle(frame, box, x, y, xscale, yscale, angle,
                                  BBox{x1, std::min(y1, y2), x2, std::max(y1, y2)});
    SPRITE_MAPPER(true);
    // Unrotated, both cell indices are monotone along the line: one test per run.
    const bool runs = !m.rotated;
    // Walks the longer axis, so the other coordinate moves by at most one place a step and no row
    // or column is jumped over.
    if (std::abs(int64_t(x2) - x1) >= std::abs(int64_t(y2) - y1)) {
        // The ends are swapped as pairs, which keeps the same line but lets the loop count upward.
        if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
        const float slope = (float)(int64_t(y2) - y1) / (float)(int64_t(x2) - x1);
        // The line's height at a whole column: from (0, 0) to (10, 4) the slope is 0.4, so column
        // 5 gives 2.
        auto qy = [&](int64_t qx) { return (double)(qx - x1) * slope + y1; };
        auto col = [&](int64_t qx) { return m.Col((double)qx, qy(qx)); };
        auto row = [&](int64_t qx) { return m.Row((double)qx, qy(qx)); };
        // Clipped to the box along the walked axis only; in the other direction places beyond the
        // frame map off the mask.
        const int64_t to = std::min<int64_t>(box.right, x2);
        for (int64_t qx = std::max<int64_t>(box.left, x1); qx <= to;) {
            if (m.Cell(col(qx), row(qx))) return true;
            qx = runs ? std::min(RunEnd(col, qx, to), RunEnd(row, qx, to)) : qx + 1;
        }
    } else {
        // The steep case, the same walk with the axes exchanged: one step a row, with the column
        // worked out from it.
        if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
        const float slope = (float)(int64_t(x2) - x1) / (float)(int64_t(y2) - y1);
        auto qx = [&](int64_t qy) { return (double)(qy - y1) * slope + x1; };
        auto col = [&](int64_t qy) { return m.Col(qx(qy), (double)qy); };
        auto row = [&](int64_t qy) { return m.Row(qx(qy), (double)qy); };
        const int64_t to = std::min<int64_t>(box.bottom, y2);
        for (int64_t qy = std::max<int64_t>(box.top, y1); qy <= to;) {
            if (m.Cell(col(qy), row(qy))) return true;
            qy = runs ? std::min(RunEnd(col, qy, to), RunEnd(row, qy, to)) : qy + 1;
        }
    }
    return false;
}

#undef SPRITE_MAPPER

// ---- Drawing ------------------------------------------------------------------

bool CSprite::FrameVisible(float x, float y, float radius, bool check_3d) const
{
    // This and the three checks after it answer true where a flat circle against the visible
    // rectangle cannot decide, so the sprite is drawn rather than dropped by mistake.
    if (check_3d && GR_3D_GetMode()) return true;
    if (!GR_Projection_Range().orthographic) return true;
    if (kind == kSpriteSkeleton) return true;
    if (GR_Texture_CameraIs3D()) return true;
    const VisibleRect& b = GR_GetVisibleBounds();
    const double R = radius;
    // Each term asks whether the circle reaches past one side of the view. With left 0, x -30 and
    // radius 20, 20 >= 30 fails and the sprite is culled.
    return R >= (double)b.top - y && R >= (double)y - b.bottom && R >= (double)b.left - x && R >= (double)x - b.right;
}

namespace {

void ReportDrawFailure(const CSprite* s) { ErrorConsole->Output("Error attempting to draw sprite %s\n", s->name ? s->name : ""); }

float SpriteRadians(float degrees) { return (float)(degrees * kSpritePi / 180.0); }

}  // namespace

void CSprite::Draw(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    if (frame_count < 1) return;
    ProfileScope marker(STAGE_SPRITE_DRAW);
    // A skeleton's extent is its pose's: no frame box to cull by.
    if (kind == kSpriteSkeleton) {
        if (skeleton != nullptr) InstanceSkeleton_DrawSprite(*skeleton, frame, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    const int f = WrapFrame(frame);
    // FrameVisible reads the visible bounds, so they are brought up to date before it is asked.
    GR_UpdateVisibleBounds();
    // The larger scaled radius covers the frame at any angle, and fabs allows for mirrored scales:
    // radius 72 with scales -2 and 1 gives 144.
    const float R = std::max(std::fabs((float)(rotation_radius * xscale)), std::fabs((float)(rotation_radius * yscale)));
    if (!FrameVisible(x, y, R, true)) return;
    if (kind == kSpriteVector) {
        DrawVector(f, (float)origin_x, (float)origin_y, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (kind != kSpriteBitmap) return;
    // The texture calls take radians, while DrawVector above is given the angle in degrees.
    const float a = SpriteRadians(angle);
    bool ok;
    if (!entries.empty())
        ok = GR_Texture_DrawPageEntryExt(entries[(size_t)f], (float)origin_x, (float)origin_y, x, y, xscale, yscale, a,
                                         colour, alpha);
    else
        ok = GR_Texture_DrawExt((size_t)f < textures.size() ? textures[(size_t)f] : -1, (float)origin_x,
                                (float)origin_y, x, y, xscale, yscale, a, colour, alpha);
    if (!ok) ReportDrawFailure(this);
}

void CSprite::DrawSimple(int frame, float x, float y)
{
    ProfileScope marker(STAGE_SPRITE_DRAW_SIMPLE);
    if (frame_count < 1) return;
    const int f = WrapFrame(frame);
    GR_UpdateVisibleBounds();
    // Unscaled, so the radius serves as it is. Passing false leaves out the GR_3D_GetMode check
    // that Draw makes.
    if (!FrameVisible(x, y, (float)rotation_radius, false)) return;
    if (kind == kSpriteVector) {
        DrawVector(f, (float)origin_x, (float)origin_y, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
        return;
    }
    if (kind != kSpriteBitmap) return;  // skeletons draw nothing
    // The plain calls below take no origin, so it is subtracted from the position first.
    bool ok;
    if (!entries.empty())
        ok = GR_Texture_DrawPageEntry(entries[(size_t)f], x - origin_x, y - origin_y);
    else
        ok = GR_Texture_Draw((size_t)f < textures.size() ? textures[(size_t)f] : -1, x - origin_x, y - origin_y);
    if (!ok) ReportDrawFailure(this);
}

void CSprite::DrawStretched(int frame, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    // Also keeps the divisions below from meeting a zero size.
    if (frame_count < 1 || w <= 0 || h <= 0 || width < 1 || height < 1) return;
    const int f = WrapFrame(frame);
    // Scales that bring the frame to w by h: a 64-wide frame drawn 96 wide gets 1.5. The origin is
    // passed as 0, so x, y is the top left corner.
    const float xs = (float)((double)w / width), ys = (float)((double)h / height);
    if (kind == kSpriteVector) {
        DrawVector(f, 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha);
        return;
    }
    if (kind != kSpriteBitmap) return;  // skeletons draw nothing
    bool ok;
    if (!entries.empty()) ok = GR_Texture_DrawPageEntryExt(entries[(size_t)f], 0, 0, x, y, xs, ys, 0, colour, alpha);
    else ok = GR_Texture_DrawExt((size_t)f < textures.size() ? textures[(size_t)f] : -1, 0, 0, x, y, xs, ys, 0, colour, alpha);
    if (!ok) ReportDrawFailure(this);
}

void CSprite::DrawPart(int frame, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                       uint32_t colour, float alpha)
{
    // A part can be cut from bitmap frames only; the other kinds draw nothing and report no
    // failure.
    if (frame_count < 1 || kind != kSpriteBitmap) return;
    const int f = WrapFrame(frame);
    bool ok;
    if (!entries.empty())
        ok = GR_Texture_DrawPageEntryPart(entries[(size_t)f], left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
    else
        ok = GR_Texture_DrawPart((size_t)f < textures.size() ? textures[(size_t)f] : -1, left, top, w, h, x, y, xscale,
                                 yscale, 0, colour, alpha);
    if (!ok) ReportDrawFailure(this);
}

void CSprite::DrawGeneral(int frame, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (frame_count < 1 || kind != kSpriteBitmap) return;
    const int f = WrapFrame(frame);
    GR_UpdateVisibleBounds();
    if (GR_Projection_Range().orthographic) {
        const double t = angle * kSpritePi / 180.0, s = std::sin(t), c = std::cos(t);
        const double S = std::max(xscale, yscale);
        // The centre of the turned part. For 30 x 40 at 0, 0 with scale 1 and no turn it is 15,
        // 20, and the radius below is half the diagonal, 25.
        const double cx = x + S * (0.5 * w * c + 0.5 * h * s), cy = y - S * (0.5 * w * s - 0.5 * h * c);
        const float R = std::sqrt((float)(w * w + h * h)) * std::fabs((float)S) * 0.5f;
        const VisibleRect& b = GR_GetVisibleBounds();
        const bool inside = R >= b.top - cy && R >= cy - b.bottom && R >= b.left - cx && R >= cx - b.right;
        // The flat test does not hold for a 3D camera, so the part is then drawn even when it
        // seems to be outside.
        if (!inside && !GR_Texture_CameraIs3D()) return;
    }
    const float a = SpriteRadians(angle);
    bool ok;
    if (!entries.empty())
        ok = GR_Texture_DrawPageEntryGeneral(entries[(size_t)f], left, top, w, h, x, y, xscale, yscale, a, c1, c2, c3,
                                             c4, alpha);
    else
        ok = GR_Texture_DrawGeneral((size_t)f < textures.size() ? textures[(size_t)f] : -1, left, top, w, h, x, y,
                                    xscale, yscale, a, c1, c2, c3, c4, alpha);
    if (!ok) ReportDrawFailure(this);
}

void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    // Works from entries alone, with no fallback to a texture id, so a sprite made from bitmaps
    // needs BuildOwnEntries before this draws it.
    if (frame_count < 1 || entries.empty()) return;
    const int f = WrapFrame(frame);
    if (!GR_Texture_DrawPageEntryPos(entries[(size_t)f], x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha))
        ReportDrawFailure(this);
}

void CSprite::DrawTiled(int frame, float x, float y, float xscale, float yscale, bool tile_x, bool tile_y, float left,
                        float top, float w, float h, uint32_t colour, float alpha)
{
    if (frame_count < 1) return;
    if (kind == kSpriteVector) {
        // The frame is passed on unwrapped here, while the bitmap path below wraps it first.
        DrawVectorTiled(frame, x, y, xscale, yscale, tile_x, tile_y, left, top, w, h, colour, alpha);
        return;
    }
    if (kind != kSpriteBitmap) return;
    const int f = WrapFrame(frame);
    bool ok;
    if (!entries.empty())
        ok = GR_Texture_DrawPageEntryTiled(entries[(size_t)f], (float)origin_x, (float)origin_y, x, y, xscale, yscale,
                                           tile_x, tile_y, left, top, w, h, colour, alpha);
    else
        ok = GR_Texture_DrawTiled((size_t)f < textures.size() ? textures[(size_t)f] : -1, (float)origin_x,
                                  (float)origin_y, x, y, xscale, yscale, tile_x, tile_y, left, top, w, h, colour, alpha);
    if (!ok) ReportDrawFailure(this);
}

// ---- The sprite table -----------------------------------------------------------

namespace {

struct SpriteTable {
    // Owns the sprites. A null slot is an index with no sprite, such as a deleted one.
    std::vector<CSprite*> sprites;
    // Runs parallel to sprites, and a sprite's own name points at the text held here.
    std::vector<char*> names;
    CRobinHoodMap<const char*, int32_t> map{16};
};

SpriteTable& Sprites()
{
    static SpriteTable table;
    return table;
}

void ResetNameMap()
{
    auto& map = Sprites().map;
    MM_FREE(map.slots);
    // Back to the starting capacity, so a table that grew large does not keep its size after being
    // emptied.
    map.capacity = 16;
    map.Init();
}

// The sizes and box a later step walks (collision loops over the box's
// columns, frames are allocated at the sprite's size) stay within the image
// bound. A manual box may reach past the frame, but no further than that.
bool CheckSpriteFields(DataReader& r, const CSprite& s, uint64_t record, uint32_t index, const char* name)
{
    if (s.kind == kSpriteSkeleton) return true;
    constexpr int64_t side = SIZE_MAX_IMAGE_SIDE;
    if (s.width < 0 || s.height < 0 || s.width > side || s.height > side)
        return r.Fail(record + 4, "sprite %u \"%s\": size %d x %d lies outside 0 to %lld a side", index, name, s.width,
                      s.height, (long long)side);
    // The offsets repeat those that Load reads the fields from, so that a failure points at the
    // word at fault; a change to one needs the other.
    const struct {
        const char* field;
        int32_t value;
        uint64_t offset;
    } box[] = {{"box_left", s.box_left, 12}, {"box_right", s.box_right, 16}, {"box_bottom", s.box_bottom, 20},
               {"box_top", s.box_top, 24}};
    for (const auto& b : box)
        if (b.value < -side || b.value > side)
            return r.Fail(record + b.offset, "sprite %u \"%s\": %s %d lies outside -%lld to %lld", index, name,
                          b.field, b.value, (long long)side, (long long)side);
    return true;
}

}  // namespace

bool Sprite_Load(DataReader& r)
{
    SpriteTable& t = Sprites();
    const RecordList list = r.List(r.begin());
    // Checked before the old table is freed, so a list that cannot be read leaves the present
    // sprites in place.
    if (!r.ok()) return false;
    const bool second = Header_Settings().second_generation;
    Sprite_FreeAll();
    // Sized to the whole list so that a sprite's index is its place in the file; an empty record
    // keeps its slot as null.
    t.sprites.assign(list.count, nullptr);
    t.names.assign(list.count, nullptr);
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        const uint32_t record = r.Entry(list, i);
        if (record == 0) continue;
        auto* s = new CSprite;
        const char* name = r.StringAt(record);
        // The sprite is not in the table yet, so it is deleted on the spot. Those loaded before it
        // are freed after the loop, once the reader is found to have failed.
        if (!s->Load(r, record, second) || !CheckSpriteFields(r, *s, record, i, name ? name : "")) {
            delete s;
            break;
        }
        // A copy is made so that the table can free all names alike, whether they came from the
        // file or were made later.
        t.names[i] = Text_Copy(name ? name : "");
        t.sprites[i] = s;
        s->index = (int32_t)i;
        s->name = t.names[i];
        t.map.Insert(t.names[i], (int32_t)i);
        // A skeleton that does not read is reported and kept, not valid.
        if (s->kind == kSpriteSkeleton) SpriteSkeleton_Build(s->skeleton, s->name);
    }
    if (!r.ok()) {
        Sprite_FreeAll();
        return false;
    }
    return true;
}

void Sprite_DeleteAll()
{
    SpriteTable& t = Sprites();
    for (CSprite* s : t.sprites) delete s;
    // Names and their map are left alone here; Sprite_FreeAll clears them afterwards.
    t.sprites.clear();
}

void Sprite_FreeAll()
{
    SpriteTable& t = Sprites();
    // Sprites go first because their name pointers refer to the texts freed below.
    Sprite_DeleteAll();
    for (char* n : t.names)
        if (n) MM_FREE(n);
    t.names.clear();
    ResetNameMap();
}

void Sprite_Shutdown()
{
    for (CSprite* s : Sprites().sprites)
        if (s) s->FreeTextures();
    Sprite_FreeAll();
}

int Sprite_Count() { return (int)Sprites().sprites.size(); }

bool Sprite_Exists(int index) { return index >= 0 && index < Sprite_Count() && Sprites().sprites[(size_t)index]; }

// Null both for an index outside the table and for a slot whose sprite was deleted.
CSprite* Sprite_Get(int index) { return index >= 0 && index < Sprite_Count() ? Sprites().sprites[(size_t)index] : nullptr; }

const char* Sprite_GetName(int index) { return Sprite_Exists(index) ? Sprites().names[(size_t)index] : "<undefined>"; }

int Sprite_Find(const char* name)
{
    if (!name) return -1;
    const int32_t* index = Sprites().map.Find(name);
    // -1 for an unknown name, the same as for a null one.
    return index ? *index : -1;
}

bool Sprite_Delete(int index)
{
    if (!Sprite_Exists(index)) return false;
    SpriteTable& t = Sprites();
    delete t.sprites[(size_t)index];
    // The slot is emptied rather than erased, so the sprites after it keep their indices.
    t.sprites[(size_t)index] = nullptr;
    if (char* n = t.names[(size_t)index]) {
        // Taken out of the map while the text still exists, as the lookup has to read it.
        t.map.Remove(n);
        MM_FREE(n);
    }
    t.names[(size_t)index] = nullptr;
    return true;
}

void Sprite_InitTextures()
{
    for (CSprite* s : Sprites().sprites)
        if (s) {
            // Textures come first, since BuildOwnEntries copies their ids into the entries.
            s->CreateTextures();
            s->BuildOwnEntries();
        }
}

CSprite* Sprite_Slot(int index)
{
    SpriteTable& t = Sprites();
    // Never grows the table: an index past the end gets null, and Sprite_Append is the way to add
    // one.
    if (index < 0 || (size_t)index >= t.sprites.size()) return nullptr;
    // An empty slot gets a fresh sprite with a name made from its index, such as __newsprite7 for
    // 7.
    if (t.sprites[(size_t)index] == nullptr) {
        char name[64];
        std::snprintf(name, sizeof name, "__newsprite%d", index);
        auto* s = new CSprite();
        t.sprites[(size_t)index] = s;
        MM_FREE(t.names[(size_t)index]);
        t.names[(size_t)index] = Text_Copy(name);
        t.map.Insert(t.names[(size_t)index], index);
    }
    CSprite* s = t.sprites[(size_t)index];
    // Set for existing sprites too, because Clear resets both the index and the name of a sprite
    // emptied in place.
    s->index = index;
    s->name = t.names[(size_t)index];
    return s;
}

int Sprite_Append(CSprite* sprite, const char* name)
{
    SpriteTable& t = Sprites();
    const int index = (int)t.sprites.size();
    // The table owns the sprite from here on and will delete it. It must not be null, as its
    // fields are written below.
    t.sprites.push_back(sprite);
    t.names.push_back(Text_Copy(name ? name : ""));
    sprite->index = index;
    // Points at the table's copy, so the text passed in need not outlive the call.
    sprite->name = t.names.back();
    t.map.Insert(t.names.back(), index);
    return index;
}
