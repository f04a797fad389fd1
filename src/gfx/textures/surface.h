// Surfaces: script-visible render targets kept in a map by id, the two stacks
// that make targeting nestable (the script-level stack of 36 saved viewports,
// views and target ids, and the device stack of 8 saved render targets), the
// surface draws, and grabbing a surface's pixels. A display reset frees every
// surface; games make them again when Surface_Exists answers false.
#pragma once

#include <cstdint>
#include <vector>

struct CTexture;
class CBitmap32;

struct CSurface {
    int id = 0;
    int texture = -1;  // texture id of its render target
    int width = 0, height = 0;
};

constexpr int kApplicationSurfaceNone = (int)0xFEEEDEAD;
constexpr int kSurfaceStackSize = 36;
constexpr int kRenderTargetStackSize = 8;

// What the room layer provides; null members do the first-generation thing.
struct SurfaceRoomHooks {
    bool (*drawing_gui)() = nullptr;                                           // the GUI layer is being drawn
    void (*set_gui_projection)() = nullptr;
    void (*set_default_view)(float x, float y, float w, float h, float angle) = nullptr;  // second generation
};
SurfaceRoomHooks& Surface_Hooks();

void Surface_SetApplicationSurface(int id);
int Surface_GetApplicationSurface();

int Surface_Create(int width, int height, int id);
int Surface_CreateSpecial(int width, int height, int id, int kind);
CSurface* Surface_Find(int id);
// The ids of every surface, in the surface map's order.
std::vector<int> Surface_Ids();
bool Surface_Exists(int id);
int Surface_GetWidth(int id);
int Surface_GetHeight(int id);
int Surface_GetTexture(int id);
CSurface* Surface_Detach(int id);
void Surface_Free(int id, bool forced);
bool Surface_Resize(int id, int width, int height);
void Surface_FreeAll();
bool Surface_SetTarget(int slot, int id);
bool Surface_ResetTarget();
// Surface id bound to a target slot (-1 for the back buffer / none).
int Surface_GetTarget(int slot);  // [for tests]
int Surface_StackDepth();
// A rectangle of a surface as a new image (parts outside it transparent
// black); null when none can be read.
CBitmap32* Surface_GrabPixels(int id, int x, int y, int width, int height);

bool Surface_Draw(int id, float x, float y);
bool Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);
bool Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, bool tile_x, bool tile_y, float left,
                       float top, float width, float height, uint32_t colour, float alpha);

// Device render-target stack.
bool RenderTarget_Push();
bool RenderTarget_Pop();
void RenderTarget_PopAll();
bool RenderTarget_Set(int slot, CTexture* texture);
int RenderTarget_Depth();  // [for tests]
// Whether a saved level holds the record as a target.
bool RenderTarget_StackHolds(const CTexture* texture);
// Drops the record from the current target slots (it is being freed).
void RenderTarget_ForgetCurrent(const CTexture* texture);

// Deletes every surface record without touching textures (texture shutdown).
void Surface_DeleteRecords();
// Everything back to start-up: stacks popped, surfaces freed, ids from 0.
void Surface_Reset();
