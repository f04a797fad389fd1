// The saved form of a layer: the layer's fields, then its backgrounds,
// tilemaps, sprites and tiles, each group counted first. Instances are
// saved with the room and find their layers again; element ids are not
// kept. Every count is checked against the bytes left before anything is
// made, so a damaged record is refused rather than read into a huge list.
#include <cstdint>
#include <string>

#include "core/streams/ibuffer.h"
#include "room/scene/layer.h"
#include "room/scene/room.h"
#include "runner/base/saved_game_io.h"
#include "runner/instances/run_state.h"

namespace {

// The fewest bytes one saved item of each kind takes (four per value).
constexpr int64_t kBackgroundBytes = 13 * 4, kTilemapBytes = 9 * 4, kSpriteBytes = 10 * 4, kLayerTileBytes = 13 * 4;

// Dividing the bytes left, rather than multiplying the count, cannot overflow. With 100 bytes left
// and 52 per item, one item fits and two are refused.
bool Fits(IBuffer* buffer, int64_t count, int64_t bytes)
{
    return count >= 0 && count <= buffer->BytesLeft() / bytes;
}

int32_t CountKind(const CLayer* layer, int32_t kind)
{
    int32_t n = 0;
    for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) n += e->kind == kind;
    return n;
}

}  // namespace

// The values carry no tags, so their order and types must match Layer_ReadSaved exactly. Grouping
// by kind keeps the order within a kind but loses how different kinds were interleaved in the
// list. Kinds without a group here, such as legacy tile groups, are not written.
void Layer_WriteSaved(const CLayer* layer, IBuffer* buffer)
{
    SavedWriter w{buffer};
    w.S32(layer->id);
    w.Text(layer->name.c_str());
    w.S32(layer->depth);
    w.F32(layer->x);
    w.F32(layer->y);
    w.F32(layer->hspeed);
    w.F32(layer->vspeed);
    w.Flag(layer->visible);
    w.Flag(layer->dynamic);
    w.S32(layer->begin_script);
    w.S32(layer->end_script);
    w.S32(layer->shader);

    w.S32(CountKind(layer, LAYER_ELEMENT_BACKGROUND));
    for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_BACKGROUND) continue;
        const LayerBackground& b = static_cast<const CLayerBackgroundElement*>(e)->data;
        // A value added or removed here needs the same change in the reader and in
        // kBackgroundBytes, which counts these thirteen values.
        w.Flag(b.visible);
        w.Flag(b.foreground);
        w.S32(b.sprite);
        w.Flag(b.htiled);
        w.Flag(b.vtiled);
        w.F32(b.xscale);
        w.F32(b.yscale);
        w.Flag(b.stretch);
        // The cast keeps the bits: 0xFFFFFFFF is written as -1 and the reader's cast turns it
        // back.
        w.S32(int32_t(b.blend));
        w.F32(b.alpha);
        w.F32(b.image_index);
        w.F32(b.image_speed);
        w.S32(b.speed_type);
    }
    w.S32(CountKind(layer, LAYER_ELEMENT_TILEMAP));
    for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_TILEMAP) continue;
        const auto* t = static_cast<const CLayerTilemapElement*>(e);
        w.S32(t->tile_set);
        w.Text(t->name.c_str());
        w.F32(t->x);
        w.F32(t->y);
        // A tilemap whose cells do not cover its size is saved as empty.
        const bool whole = t->width > 0 && t->height > 0 &&
                           int64_t(t->cells.size()) >= int64_t(t->width) * t->height;
        // A 20 x 10 tilemap holding only 150 cells is written as 0 x 0, so the reader expects no
        // cells and stays in step.
        w.S32(whole ? t->width : 0);
        w.S32(whole ? t->height : 0);
        w.F32(t->animation_frame);
        if (whole)
            for (int64_t k = 0; k < int64_t(t->width) * t->height; ++k) w.U32(t->cells[size_t(k)]);
        // The mask follows the cells, so the reader finds it only after consuming exactly width x
        // height values.
        w.U32(t->mask);
    }
    w.S32(CountKind(layer, LAYER_ELEMENT_SPRITE));
    for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_SPRITE) continue;
        const auto* s = static_cast<const CLayerSpriteElement*>(e);
        w.S32(s->sprite);
        w.F32(s->image_speed);
        w.S32(s->speed_type);
        w.F32(s->xscale);
        w.F32(s->yscale);
        w.F32(s->angle);
        w.U32(s->blend);
        w.F32(s->alpha);
        w.F32(s->x);
        w.F32(s->y);
    }
    w.S32(CountKind(layer, LAYER_ELEMENT_TILE));
    for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_TILE) continue;
        const auto* t = static_cast<const CLayerTileElement*>(e);
        w.Flag(t->visible);
        w.S32(t->sprite);
        w.F32(t->x);
        w.F32(t->y);
        w.S32(t->width);
        w.S32(t->height);
        w.F32(t->xscale);
        w.F32(t->yscale);
        w.F32(t->frame);
        w.U32(t->blend);
        w.F32(t->alpha);
        w.S32(t->left);
        w.S32(t->top);
    }
}

// On false the room may already hold the layer with some of its elements, so the caller must
// discard the room, as the room loader does.
bool Layer_ReadSaved(CRoom* room, IBuffer* buffer)
{
    if (room == nullptr) return false;
    SavedReader r{buffer};
    // Until Layer_Insert the layer belongs to this function, which is why the refusal below frees
    // it.
    auto* layer = Layer_TakeLayer();
    layer->id = r.S32();
    layer->name = r.Text();
    layer->depth = r.S32();
    layer->x = r.F32();
    layer->y = r.F32();
    layer->hspeed = r.F32();
    layer->vspeed = r.F32();
    layer->visible = r.Flag();
    layer->dynamic = r.Flag();
    layer->begin_script = r.S32();
    layer->end_script = r.S32();
    layer->shader = r.S32();
    if (!r.ok || Layer_GetByID(room, layer->id) != nullptr) {  // a repeated id would shadow a layer
        Layer_FreeLayer(layer);
        return false;
    }
    // From here the room owns the layer. Later failures return without freeing it, because the
    // room's layer list frees what is still linked.
    Layer_Insert(room, layer);
    // Elements are built at once only in the current room. A room still being loaded is not
    // current, so its elements wait for Layer_PrepareRoom.
    const bool build = room == static_cast<CRoom*>(Run_State().room);
    // Takes over the element either way: it is linked into the layer, or freed when the record ran
    // short. Callers must not touch it after a false return.
    auto add = [&](CLayerElement* e) {
        if (!r.ok) {
            Layer_FreeElement(e);
            return false;
        }
        Layer_AddElement(room, layer, e, build);
        return true;
    };

    int32_t count = r.S32();
    // The count is bounded before any element is made: with 500 bytes left at most nine
    // backgrounds are accepted, whatever the record claims.
    if (!r.ok || !Fits(buffer, count, kBackgroundBytes)) return false;
    for (int32_t k = 0; k < count; ++k) {
        auto* e = Layer_NewBackgroundElement();
        LayerBackground& b = e->data;
        b.visible = r.Flag();
        b.foreground = r.Flag();
        b.sprite = r.S32();
        b.htiled = r.Flag();
        b.vtiled = r.Flag();
        b.xscale = r.F32();
        b.yscale = r.F32();
        b.stretch = r.Flag();
        b.blend = uint32_t(r.S32());
        b.alpha = r.F32();
        b.image_index = r.F32();
        b.image_speed = r.F32();
        b.speed_type = r.S32();
        if (!add(e)) return false;
    }
    count = r.S32();
    if (!r.ok || !Fits(buffer, count, kTilemapBytes)) return false;
    for (int32_t k = 0; k < count; ++k) {
        auto* t = Layer_NewTilemapElement();
        t->tile_set = r.S32();
        t->name = r.Text();  // the element owns its name
        t->x = r.F32();
        t->y = r.F32();
        t->width = r.S32();
        t->height = r.S32();
        t->animation_frame = r.F32();
        // Widened before multiplying, since 70000 x 70000 is 4,900,000,000 and would overflow 32
        // bits.
        const int64_t cells = int64_t(t->width) * t->height;
        // The signs are tested separately because two negative sizes give a positive product: -4 x
        // -5 would pass as 20 cells. The element is not linked yet, so it is freed here.
        if (!r.ok || t->width < 0 || t->height < 0 || !Fits(buffer, cells, 4)) {
            Layer_FreeElement(t);
            return false;
        }
        // The check above limits this allocation to the cells the remaining bytes can hold, at
        // four bytes each.
        t->cells.resize(size_t(cells));
        for (uint32_t& c : t->cells) c = r.U32();
        t->mask = r.U32();
        // The cells and the mask are read without a test of their own; a short read among them is
        // caught here, through r.ok in add.
        if (!add(t)) return false;
    }
    count = r.S32();
    if (!r.ok || !Fits(buffer, count, kSpriteBytes)) return false;
    for (int32_t k = 0; k < count; ++k) {
        auto* s = Layer_NewSpriteElement();
        s->sprite = r.S32();
        s->image_speed = r.F32();
        s->speed_type = r.S32();
        s->xscale = r.F32();
        s->yscale = r.F32();
        s->angle = r.F32();
        s->blend = r.U32();
        s->alpha = r.F32();
        s->x = r.F32();
        s->y = r.F32();
        if (!add(s)) return false;
    }
    count = r.S32();
    if (!r.ok || !Fits(buffer, count, kLayerTileBytes)) return false;
    for (int32_t k = 0; k < count; ++k) {
        auto* t = Layer_NewTileElement();
        t->visible = r.Flag();
        t->sprite = r.S32();
        t->x = r.F32();
        t->y = r.F32();
        t->width = r.S32();
        t->height = r.S32();
        t->xscale = r.F32();
        t->yscale = r.F32();
        t->frame = r.F32();
        t->blend = r.U32();
        t->alpha = r.F32();
        t->left = r.S32();
        t->top = r.S32();
        if (!add(t)) return false;
    }
    return r.ok;
}
