// Elements draw in list order; a layer's walk ends at its first deactivated
// instance, because deactivated instances' elements are kept at the back.
#include "room/layer_draw.h"

#include <algorithm>

#include "draw/sprite.h"
#include "gfx/batch.h"
#include "gfx/frame.h"
#include "gfx/transform.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "runner/instance.h"

namespace {

// Paints a room's layers and, in a separate walk, gathers the instances that draw events visit.
// Both walks start at the tail of the ascending depth list and go backwards, so nearer layers
// paint over deeper ones. Layer_DrawLayers sets the depth for each visible layer, hands its
// elements to a helper chosen by kind and flushes once at the end. Backgrounds, sprites and tiles
// are shifted by the layer's offset, while instances go to Room_DrawInstance without it. Both
// kinds of tile are culled against the visible rectangle; sprites are not.
bool Deactivated(const CLayerElement* e)
{
    if (e->kind != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
    return i != nullptr && i->deactivated;
}

// The rectangle from (x, y) of w x h scaled reaches the visible rectangle.
bool Reaches(float x, float y, float w, float h, float xscale, float yscale, const VisibleRect& vis)
{
    float x1 = x, x2 = x + w * xscale, y1 = y, y2 = y + h * yscale;
    // A negative scale puts the far edge first: x 100, w 32 and xscale -1 give 100 and 68, swapped
    // to 68..100 so the overlap test holds.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The comparisons are inclusive, so a rectangle that only touches the edge still counts as
    // reaching.
    return x1 <= float(vis.right) && y1 <= float(vis.bottom) && float(vis.left) <= x2 && float(vis.top) <= y2;
}

void DrawBackground(CRoom* room, const CLayer* layer, const CLayerBackgroundElement* e, const VisibleRect& vis)
{
    const LayerBackground& b = e->data;
    if (!b.visible) return;
    CSprite* s = Sprite_Get(b.sprite);
    if (s == nullptr) return;
    float xscale = b.xscale, yscale = b.yscale;
    // Stretching replaces the element's own scale: a 256 wide sprite in a 1024 wide room gets
    // xscale 4. The size tests prevent a division by zero; an empty sprite keeps its own scale.
    if (b.stretch && s->width > 0 && s->height > 0) {
        xscale = float(room->width) / float(s->width);
        yscale = float(room->height) / float(s->height);
    }
    // Backgrounds tile from the sprite's corner, whatever its origin.
    const int32_t ox = s->origin_x, oy = s->origin_y;
    // This changes the sprite itself, not a copy, so the saved origin must be put back after the
    // draw. An early return in between would leave the sprite with a zero origin for its other
    // users.
    s->origin_x = s->origin_y = 0;
    s->DrawTiled(int(b.image_index), layer->x, layer->y, xscale, yscale, b.htiled, b.vtiled, float(vis.left),
                 float(vis.top), float(vis.right - vis.left), float(vis.bottom - vis.top), b.blend, b.alpha);
    s->origin_x = ox;
    s->origin_y = oy;
}

void DrawInstance(const CLayerInstanceElement* e)
{
    CInstance* i = e->instance;
    if (i == nullptr || i->destroyed || i->deactivated || !i->visible || i->object == nullptr) return;
    Room_DrawInstance(i);
}

void DrawSprite(const CLayer* layer, const CLayerSpriteElement* e)
{
    if (CSprite* s = Sprite_Get(e->sprite))
        s->Draw(int(e->image_index), e->x + layer->x, e->y + layer->y, e->xscale, e->yscale, e->angle, e->blend,
                e->alpha);
}

void DrawTile(const CLayer* layer, const CLayerTileElement* e, const VisibleRect& vis)
{
    if (!e->visible) return;
    CSprite* s = Sprite_Get(e->sprite);
    const float x = layer->x + e->x, y = layer->y + e->y;
    if (s == nullptr || !Reaches(x, y, float(e->width), float(e->height), e->xscale, e->yscale, vis)) return;
    s->DrawPart(0, float(e->left), float(e->top), float(e->width), float(e->height), x, y, e->xscale, e->yscale,
                e->blend, e->alpha);
}

void DrawLegacyTiles(const CLayer* layer, const CLayerLegacyTilesElement* e, const VisibleRect& vis)
{
    for (const RoomTile& t : e->tiles) {
        CSprite* s = Sprite_Get(t.background_index);
        const float x = layer->x + t.x, y = layer->y + t.y;
        // One element holds many tiles, so a hidden or culled tile is skipped alone and the rest
        // of the group still draws.
        if (!t.visible || s == nullptr || !Reaches(x, y, float(t.width), float(t.height), t.xscale, t.yscale, vis))
            continue;
        s->DrawPart(0, float(t.left), float(t.top), float(t.width), float(t.height), x, y, t.xscale, t.yscale,
                    uint32_t(t.blend), t.alpha);
    }
}

}  // namespace

void Layer_DrawLayers(CRoom* room, const VisibleRect& vis)
{
    for (CLayer* layer = room->layers.last; layer != nullptr; layer = layer->prev) {
        if (!layer->visible) continue;
        GR_Draw_SetDepth(float(layer->depth));
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
            // This ends the walk for elements of every kind, so anything linked behind a
            // deactivated instance goes undrawn.
            if (Deactivated(e)) break;
            switch (e->kind) {
            case LAYER_ELEMENT_BACKGROUND: DrawBackground(room, layer, static_cast<CLayerBackgroundElement*>(e), vis); break;
            case LAYER_ELEMENT_INSTANCE: DrawInstance(static_cast<CLayerInstanceElement*>(e)); break;
            case LAYER_ELEMENT_LEGACY_TILES: DrawLegacyTiles(layer, static_cast<CLayerLegacyTilesElement*>(e), vis); break;
            case LAYER_ELEMENT_SPRITE: DrawSprite(layer, static_cast<CLayerSpriteElement*>(e)); break;
            case LAYER_ELEMENT_TILE: DrawTile(layer, static_cast<CLayerTileElement*>(e), vis); break;
            default: break;  // tilemaps and particle systems are not drawn yet
            }
        }
    }
    GraphicsFlush();
}

void Layer_EventInstances(CRoom* room, std::vector<CInstance*>& out)
{
    out.clear();
    for (CLayer* layer = room->layers.last; layer != nullptr; layer = layer->prev) {
        if (!layer->visible) continue;
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
            CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
            if (i == nullptr) continue;
            // Only deactivation is tested here. Destroyed or invisible instances are still handed
            // out, unlike in DrawInstance, so the caller has to filter them.
            if (i->deactivated) break;
            out.push_back(i);
        }
    }
}
