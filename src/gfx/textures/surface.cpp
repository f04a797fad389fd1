/*
 * Keeps the surfaces, each a record that names a texture, and the stacks that let drawing move to
 * a surface and back. Setting slot 0 saves the viewport, view and target ids on one stack and the
 * device's targets on another; resetting pops both and puts them back. Reading back and drawing
 * look the surface up by id and pass its texture to the texture functions. All state lives in one
 * struct, and freeing or resizing a surface that is a current target resets the target first.
 */
#include "gfx/textures/surface.h"

#include <climits>
#include <cstring>
#include <map>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/maths/pixel_rect.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/bitmap.h"
#include "gfx/pipeline/view.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "gfx/textures/texture_draw.h"

namespace {

// Pi / 180: Surface_DrawExt and Surface_DrawGeneral multiply their angle by it before the texture
// call, so 90 becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;

// What Surface_SetTarget saves for slot 0 and Surface_ResetTarget restores: viewport as x, y,
// width, height, and view as the same four followed by the angle.
struct SurfaceTargetEntry {
    int viewport[4];
    float view[5];
    int orthographic;
    int targets[4];
};

// One level of device targets. Each colour pointer comes from GetRenderTarget and is released by
// RenderTarget_Pop; the matching record is the texture that was bound there, or null.
struct RenderTargetStackEntry {
    DeviceRenderTarget* colour[4];
    CTexture* records[4];
};

// The map owns its CSurface records. Surface_SetTarget pushes on both stacks, while
// RenderTarget_Push called by itself raises only device_depth, so the two depths may differ.
struct SurfaceState {
    std::map<int, CSurface*> map;
    int next_id = 0;
    int application = kApplicationSurfaceNone;
    int app_width = 0, app_height = 0;
    int targets[4] = {-1, -1, -1, -1};
    SurfaceTargetEntry stack[kSurfaceStackSize] = {};
    int depth = 0;
    RenderTargetStackEntry device_stack[kRenderTargetStackSize] = {};
    int device_depth = 0;
    CTexture* current[4] = {};
    SurfaceRoomHooks hooks;
};

SurfaceState g_surf;

// Held to 1..4 because the slot arrays here have four entries: a device that reports 8 gives 4,
// and one that reports 0 gives 1.
int TargetCount()
{
    const int n = GR_Graphics().caps.max_simultaneous_targets;
    return n < 1 ? 1 : n > 4 ? 4 : n;
}

void SetView(float x, float y, float w, float h, float angle)
{
    if (GR_Graphics().second_generation && g_surf.hooks.set_default_view) g_surf.hooks.set_default_view(x, y, w, h, angle);
    else GR_View_SetProjection(x, y, w, h, angle);
}

int SurfaceTexture(int id)
{
    const CSurface* s = Surface_Find(id);
    return s ? s->texture : -1;
}

}  // namespace

SurfaceRoomHooks& Surface_Hooks() { return g_surf.hooks; }
void Surface_SetApplicationSurface(int id) { g_surf.application = id; }
int Surface_GetApplicationSurface() { return g_surf.application; }

int Surface_CreateSpecial(int width, int height, int id, int kind)
{
    // Refused before anything changes, so a size that does not fit leaves no new record behind.
    if (!Size_ImageFits(width, height)) return -1;
    CSurface* s = nullptr;
    if (id == -1) {
        // next_id only moves up until Surface_Reset, so a freed id is not handed out again: with
        // next_id at 3, freeing surface 2 still makes the next one 3.
        id = g_surf.next_id;
        while (g_surf.map.count(id)) ++id;
        g_surf.next_id = id + 1;
        s = new CSurface;
        s->id = id;
        g_surf.map[id] = s;
    } else {
        s = Surface_Find(id);
        if (!s) return -1;
    }
    // For an existing id the old texture must already be freed, since its number is overwritten
    // here; Surface_Resize does that through Surface_Detach.
    s->texture = GR_Texture_Create(width, height, true, false, kind);
    s->width = width;
    s->height = height;
    if (id == g_surf.application) {
        g_surf.app_width = width;
        g_surf.app_height = height;
    }
    return id;
}

int Surface_Create(int width, int height, int id) { return Surface_CreateSpecial(width, height, id, 4); }

// A copy in ascending order, so a caller can free surfaces while walking it.
std::vector<int> Surface_Ids()
{
    std::vector<int> ids;
    ids.reserve(g_surf.map.size());
    for (const auto& entry : g_surf.map) ids.push_back(entry.first);
    return ids;
}

CSurface* Surface_Find(int id)
{
    auto it = g_surf.map.find(id);
    return it == g_surf.map.end() ? nullptr : it->second;
}

bool Surface_Exists(int id) { return Surface_Find(id) != nullptr; }

int Surface_GetWidth(int id)
{
    // The application surface answers from its own size fields, not its record. The second test
    // keeps the "none" id from matching while no application surface is set.
    if (id == g_surf.application && id != kApplicationSurfaceNone) return g_surf.app_width;
    const CSurface* s = Surface_Find(id);
    return s ? s->width : -1;
}

int Surface_GetHeight(int id)
{
    if (id == g_surf.application && id != kApplicationSurfaceNone) return g_surf.app_height;
    const CSurface* s = Surface_Find(id);
    return s ? s->height : -1;
}

int Surface_GetTexture(int id) { return SurfaceTexture(id); }

// Frees the texture but leaves the record in the map with its old texture number. The caller must
// then delete the record, or give it a new texture as Surface_Resize does.
CSurface* Surface_Detach(int id)
{
    CSurface* s = Surface_Find(id);
    if (!s) return nullptr;
    for (int slot = 0; slot < 4; ++slot)
        if (g_surf.targets[slot] == id) {
            // The target is reset while the texture still exists; restoring the saved level also
            // replaces all four target ids, so one match ends the search.
            Surface_ResetTarget();
            break;
        }
    GR_Texture_Free(s->texture);
    return s;
}

void Surface_Free(int id, bool forced)
{
    // The application surface goes only when forced; an ordinary request to free it is ignored.
    if (id == g_surf.application && !forced) return;
    GraphicsFlush();
    CSurface* s = Surface_Detach(id);
    if (!s) return;
    g_surf.map.erase(id);
    delete s;
}

bool Surface_Resize(int id, int width, int height)
{
    GraphicsFlush();
    CSurface* s = Surface_Detach(id);
    if (!s) return false;
    // The record and id survive, but the pixels do not. If the new size is refused, the surface
    // still exists with texture -1 and size 0, which the draw functions that test for a texture
    // answer with false.
    s->texture = -1;
    s->width = s->height = 0;
    if (id == g_surf.application) g_surf.app_width = g_surf.app_height = 1;
    return Surface_Create(width, height, id) >= 0;
}

void Surface_FreeAll()
{
    // Surface_Detach does not erase from the map, so the loop's iterator stays valid; the records
    // go afterwards in one step.
    for (auto& [id, s] : g_surf.map) Surface_Detach(id);
    Surface_DeleteRecords();
    g_surf.application = kApplicationSurfaceNone;
}

// Deletes records only. Textures must be freed beforehand, as Surface_FreeAll does, or their ids
// are lost.
void Surface_DeleteRecords()
{
    for (auto& [id, s] : g_surf.map) delete s;
    g_surf.map.clear();
}

bool RenderTarget_Push()
{
    GfxDevice* device = GR_Device();
    // A full stack or a missing device changes nothing, so a failed push needs no pop.
    if (!device || g_surf.device_depth > kRenderTargetStackSize - 1) return false;
    RenderTargetStackEntry& e = g_surf.device_stack[g_surf.device_depth];
    for (int slot = 0; slot < 4; ++slot) {
        e.colour[slot] = slot < TargetCount() ? device->GetRenderTarget(slot) : nullptr;
        e.records[slot] = slot < TargetCount() ? g_surf.current[slot] : nullptr;
    }
    ++g_surf.device_depth;
    return true;
}

bool RenderTarget_Pop()
{
    GfxDevice* device = GR_Device();
    if (!device || g_surf.device_depth == 0) return false;
    // Pending drawing is flushed while the old targets are still bound, so it lands on them.
    GraphicsFlush();
    RenderTargetStackEntry& e = g_surf.device_stack[--g_surf.device_depth];
    bool ok = true;
    for (int slot = 0; slot < TargetCount(); ++slot) {
        // An extra slot that was empty when saved and is empty now is left alone. After one failed
        // bind no more are tried, but the loop goes on so that each saved pointer is still
        // released and the records restored.
        if (ok && !(slot > 0 && !e.colour[slot] && !g_surf.current[slot]))
            ok = device->SetRenderTarget(slot, e.colour[slot]);
        device->Release(e.colour[slot]);
        e.colour[slot] = nullptr;
        g_surf.current[slot] = e.records[slot];
        if (CTexture* t = e.records[slot]) {
            Texture_EnsureCreated(t);
            t->flags |= kTextureTargetNewer;
        }
        e.records[slot] = nullptr;
    }
    return ok;
}

void RenderTarget_PopAll()
{
    while (g_surf.device_depth > 0)
        if (!RenderTarget_Pop() && !GR_Device()) {
            // Without a device nothing can be restored: drop the levels.
            g_surf.device_depth = 0;
            break;
        }
}

bool RenderTarget_Set(int slot, CTexture* t)
{
    GfxDevice* device = GR_Device();
    if (!device || !t) return false;
    GraphicsFlush();
    // Done before t->target is tested, since the texture may not have had its device objects made
    // yet.
    Texture_EnsureCreated(t);
    if (slot < 0 || slot >= TargetCount() || !t->target) return false;
    const bool ok = device->SetRenderTarget(slot, t->target);
    g_surf.current[slot] = t;
    t->flags |= kTextureTargetNewer;
    return ok;
}

int RenderTarget_Depth() { return g_surf.device_depth; }

// Looks through the saved levels, not the current bindings. The texture must not be null, because
// empty slots are saved as null and would match.
bool RenderTarget_StackHolds(const CTexture* t)
{
    for (int i = 0; i < g_surf.device_depth; ++i)
        for (const CTexture* r : g_surf.device_stack[i].records)
            if (r == t) return true;
    return false;
}

// For a texture about to go away: a pointer left in a slot would be saved by the next push and
// used by its pop. Saved levels are not touched.
void RenderTarget_ForgetCurrent(const CTexture* t)
{
    for (CTexture*& c : g_surf.current)
        if (c == t) c = nullptr;
}

bool Surface_SetTarget(int slot, int id)
{
    if (slot < 0 || slot > 3 || !GR_Device()) return false;
    GraphicsFlush();
    CSurface* s = Surface_Find(id);
    CTexture* t = s ? GR_Texture_Get(s->texture) : nullptr;
    if (!t) return false;
    if (g_surf.depth >= kSurfaceStackSize) return false;
    // Extra slots push no level. They belong to the level that slot 0 opened, so a single
    // Surface_ResetTarget undoes them along with it.
    if (slot > 0) {
        g_surf.targets[slot] = id;
        return RenderTarget_Set(slot, t);
    }
    // Everything is read before the new target is bound, because the viewport and view are
    // overwritten below.
    SurfaceTargetEntry& e = g_surf.stack[g_surf.depth];
    const DeviceViewport& vp = GR_Viewport_Get();
    e.viewport[0] = (int)vp.x;
    e.viewport[1] = (int)vp.y;
    e.viewport[2] = (int)vp.width;
    e.viewport[3] = (int)vp.height;
    GR_View_GetArea(&e.view[0], &e.view[1], &e.view[2], &e.view[3], &e.view[4]);
    e.orthographic = GR_Projection_Range().orthographic ? 1 : 0;
    std::memcpy(e.targets, g_surf.targets, sizeof e.targets);
    if (!RenderTarget_Push()) {
        Error_ShowMessage("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
                          false);
        return false;
    }
    ++g_surf.depth;
    if (!RenderTarget_Set(0, t)) return false;
    GR_Viewport_Set(0, 0, s->width, s->height);
    SetView(0, 0, (float)s->width, (float)s->height, 0);
    g_surf.targets[0] = id;
    GR_Transform_MarkDirty();
    return true;
}

bool Surface_ResetTarget()
{
    if (!GR_Device()) return false;
    GraphicsFlush();
    if (!RenderTarget_Pop()) return false;
    // There is no saved surface level to return to, so only the device targets have been restored.
    if (g_surf.depth == 0) {
        g_surf.targets[0] = -1;
        return false;
    }
    const SurfaceTargetEntry& e = g_surf.stack[--g_surf.depth];
    std::memcpy(g_surf.targets, e.targets, sizeof g_surf.targets);
    GR_Projection_Range().orthographic = e.orthographic != 0;
    // The depth has already gone down, so this tests the level being returned to. Back at the
    // outermost level during GUI drawing, the hook sets the projection and the saved viewport and
    // view are not used.
    if (g_surf.hooks.drawing_gui && g_surf.hooks.drawing_gui() && g_surf.depth == 0) {
        if (g_surf.hooks.set_gui_projection) g_surf.hooks.set_gui_projection();
        GR_Transform_MarkDirty();
        return true;
    }
    GR_Viewport_Set(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
    SetView(e.view[0], e.view[1], e.view[2], e.view[3], e.view[4]);
    GR_Transform_MarkDirty();
    return true;
}

int Surface_GetTarget(int slot) { return slot >= 0 && slot < 4 ? g_surf.targets[slot] : -1; }
int Surface_StackDepth() { return g_surf.depth; }

// Gives a bitmap of exactly the size asked for. A block wholly inside the texture is read
// directly; otherwise the part that overlaps is copied into a zero-filled block, and no overlap at
// all gives a blank bitmap, not null.
CBitmap32* Surface_GrabPixels(int id, int x, int y, int width, int height)
{
    // The block is width x height words: a size that cannot be held gives nothing.
    if (!GR_Device() || !Size_ImageFits(width, height)) return nullptr;
    GraphicsFlush();
    CSurface* s = Surface_Find(id);
    CTexture* t = s ? GR_Texture_Get(s->texture) : nullptr;
    if (!t) return nullptr;
    uint32_t* block = nullptr;
    PixelRect in;
    const bool any = PixelRect_Clip(x, y, width, height, t->width, t->height, &in);
    if (any && in.x == x && in.y == y && in.width == width && in.height == height) {
        block = GR_Texture_ReadRect(t, x, y, width, height);
    } else {
        ErrorConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                             width, height);
        block = static_cast<uint32_t*>(MM_ALLOC_CLEAR((size_t)width * height * 4));
        if (any) {
            uint32_t* part = GR_Texture_ReadRect(t, in.x, in.y, in.width, in.height);
            if (!part) {
                MM_FREE(block);
                return nullptr;
            }
            // The part's offset in the block: in 64 bits, x may be far below 0.
            const int64_t left = int64_t{in.x} - x, top = int64_t{in.y} - y;
            // For x = -2, width 4 and height 1 on a larger texture, the part starts at 0 and is 2
            // wide, so left is 2: words 2 and 3 are filled and words 0 and 1 stay zero.
            for (int row = 0; row < in.height; ++row)
                std::memcpy(block + (size_t)(top + row) * width + left, part + (size_t)row * in.width,
                            (size_t)in.width * 4);
            MM_FREE(part);
        }
    }
    if (!block) return nullptr;
    // The bitmap takes the block over, so it is not freed here.
    return CBitmap32::Adopt(block, width, height);
}

bool Surface_Draw(int id, float x, float y)
{
    const int tex = SurfaceTexture(id);
    // The texture is -1 for an unknown surface or one whose resize was refused.
    return tex >= 0 && GR_Texture_Draw(tex, x, y);
}

bool Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const int tex = SurfaceTexture(id);
    return tex >= 0 && GR_Texture_DrawExt(tex, 0, 0, x, y, xscale, yscale, angle * kDegToRad, colour, alpha);
}

bool Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    const CSurface* s = Surface_Find(id);
    // The size tests also guard the divisions below: a surface 320 wide drawn 640 wide gets a
    // scale of 2.
    if (!s || width <= 0 || height <= 0 || s->width <= 0 || s->height <= 0) return false;
    return GR_Texture_DrawExt(s->texture, 0, 0, x, y, width / (float)s->width, height / (float)s->height, 0, colour, alpha);
}

bool Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha)
{
    const CSurface* s = Surface_Find(id);
    // Unlike the other draw functions, this one reports a missing surface as a runtime error.
    if (!s) {
        Error_ReportRuntime("Trying to use non-existing surface.", false);
        return false;
    }
    return GR_Texture_DrawPart(s->texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

bool Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const int tex = SurfaceTexture(id);
    return tex >= 0 && GR_Texture_DrawGeneral(tex, left, top, width, height, x, y, xscale, yscale, angle * kDegToRad,
                                              c1, c2, c3, c4, alpha);
}

bool Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, bool tile_x, bool tile_y, float left,
                       float top, float width, float height, uint32_t colour, float alpha)
{
    const int tex = SurfaceTexture(id);
    return tex >= 0 && GR_Texture_DrawTiled(tex, 0, 0, x, y, xscale, yscale, tile_x, tile_y, left, top, width, height,
                                            colour, alpha);
}

void Surface_Reset()
{
    // Comes before the textures are freed, because each pop binds saved textures again.
    RenderTarget_PopAll();
    for (auto& [id, s] : g_surf.map) {
        // A record may hold -1 or a texture that is already gone, hence the test.
        if (GR_Texture_Exists(s->texture)) GR_Texture_Free(s->texture);
        delete s;
    }
    g_surf.map.clear();
    // Clears the hooks and next_id too: hooks must be set again, and ids start from 0.
    g_surf = SurfaceState{};
}
