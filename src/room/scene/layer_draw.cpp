// Elements draw in list order; a layer's walk ends at its first deactivated
// instance, because deactivated instances' elements are kept at the back.
#include "room/scene/layer_draw.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/values/number_convert.h"
#include "core/system/current_event.h"
#include "core/values/rvalue.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/colour.h"
#include "gfx/device/device.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/pipeline/shader.h"
#include "gfx/pipeline/transform.h"
#include "lang/gc/gc.h"
#include "lang/runtime/object_runtime.h"
#include "room/scene/camera.h"
#include "room/scene/layer.h"
#include "room/scene/room.h"
#include "room/scene/room_draw.h"
#include "room/scene/tilemap.h"
#include "runner/instances/instance.h"
#include "script/code/script.h"
#include "script/code/script_object.h"

namespace {

// Filled in through the reference from Layer_ParticleHooks. LayerDraw_Reset leaves these hooks as
// they are and resets only the settings and the placeholder.
LayerParticleHooks g_particles;
LayerDrawSettings g_settings;
// Self and other of layer scripts. The collector's root source does not
// exist yet; once it does, this instance must be one of its roots.
CInstance* g_placeholder = nullptr;

// A background element without a sprite fills the whole target with its
// colour: one quad over clip space with identity matrices.
void FillTarget(uint32_t blend, float alpha)
{
    // The quad needs identity matrices, so the three current ones are kept here and put back once
    // it has been flushed.
    Matrix world, view, projection;
    GR_Transform_Get(kTransformWorld, &world);
    GR_Transform_Get(kTransformView, &view);
    GR_Transform_Get(kTransformProjection, &projection);
    const Matrix identity = Matrix_Identity();
    GR_Transform_Set(kTransformWorld, identity);
    GR_Transform_Set(kTransformView, identity);
    const bool half_pixel = GR_Transform_GetHalfPixelOffset();
    // Switched off before the projection is set, so that the identity goes in without an offset
    // and the corners land exactly on -1 and 1.
    GR_Transform_SetHalfPixelOffset(false);
    GR_Transform_Set(kTransformProjection, identity);
    GPUState::Push();
    GPUState::SetRenderState(GPU_CULLMODE, 0);
    const uint32_t colour = Colour_ToDeviceARGB(blend, alpha);
    // With a shader current the quad takes the textured layout, so the shader gets texture
    // coordinates and a white texel to sample. Without a shader, or without a white texture, the
    // plain colour layout is used.
    DeviceTexture* texture = Shader_Current() != nullptr ? GR_WhiteTexture() : nullptr;
    if (texture != nullptr) {
        auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLESTRIP, texture, kLayoutColourTex, 4));
        if (v != nullptr) {
            // Strip order: the first three corners make one triangle and the last three the other,
            // together covering clip space from -1 to 1 on both axes.
            v[0] = {-1.0f, -1.0f, 1.0f, colour, 0.0f, 0.0f};
            v[1] = {1.0f, -1.0f, 1.0f, colour, 1.0f, 0.0f};
            v[2] = {-1.0f, 1.0f, 1.0f, colour, 0.0f, 1.0f};
            v[3] = {1.0f, 1.0f, 1.0f, colour, 1.0f, 1.0f};
        }
    } else {
        auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(PT_TRIANGLESTRIP, nullptr, kLayoutColour, 4));
        if (v != nullptr) {
            v[0] = {-1.0f, -1.0f, 1.0f, colour};
            v[1] = {1.0f, -1.0f, 1.0f, colour};
            v[2] = {-1.0f, 1.0f, 1.0f, colour};
            v[3] = {1.0f, 1.0f, 1.0f, colour};
        }
    }
    // The quad is only batched so far. It has to be drawn while the identity matrices and the
    // pushed state are still in force, so the flush comes before everything is restored.
    GraphicsFlush();
    GR_Transform_Set(kTransformWorld, world);
    GR_Transform_Set(kTransformView, view);
    // The saved projection already holds the half-pixel offset.
    GR_Transform_Set(kTransformProjection, projection);
    // Turned back on only after the projection is in place, otherwise the offset would be applied
    // to it a second time.
    GR_Transform_SetHalfPixelOffset(half_pixel);
    GPUState::Pop();
}

bool Deactivated(const CLayerElement* e)
{
    if (e->kind != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
    // An element with no bound instance does not count as deactivated, so it does not end a
    // layer's walk.
    return i != nullptr && i->deactivated;
}

// The rectangle from (x, y) of w x h scaled reaches the visible rectangle.
bool Reaches(float x, float y, float w, float h, float xscale, float yscale, const VisibleRect& vis)
{
    // A negative scale puts the far edge before the near one, hence the swaps: x = 100, w = 32,
    // xscale = -1 gives 100 and 68, tested as 68 to 100. Edges that merely touch count as
    // reaching.
    float x1 = x, x2 = x + w * xscale, y1 = y, y2 = y + h * yscale;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return x1 <= float(vis.right) && y1 <= float(vis.bottom) && float(vis.left) <= x2 && float(vis.top) <= y2;
}

void DrawBackground(CRoom* room, const CLayer* layer, const CLayerBackgroundElement* e, const VisibleRect& vis)
{
    const LayerBackground& b = e->data;
    if (!b.visible) return;
    CSprite* s = Sprite_Get(b.sprite);
    if (s == nullptr) {
        FillTarget(b.blend, b.alpha);
        return;
    }
    float xscale = b.xscale, yscale = b.yscale;
    // Stretching replaces the element's own scale: a 64 wide sprite in a 640 wide room gets xscale
    // 10. A sprite with a zero side keeps the element's scale, which avoids dividing by zero.
    if (b.stretch && s->width > 0 && s->height > 0) {
        xscale = float(room->width) / float(s->width);
        yscale = float(room->height) / float(s->height);
    }
    // Backgrounds tile from the sprite's corner, whatever its origin.
    const int32_t ox = s->origin_x, oy = s->origin_y;
    // The origin belongs to the sprite itself, which other elements may draw too, so it is zeroed
    // only around this one call. An early return added in between would leave the sprite changed.
    s->origin_x = s->origin_y = 0;
    // The visible size is subtracted in 64 bits: bounds of -2000000000 and 2000000000 are
    // 4000000000 apart, more than an int32_t holds.
    s->DrawTiled(Number_TruncInt32(b.image_index), layer->x, layer->y, xscale, yscale, b.htiled, b.vtiled,
                 float(vis.left), float(vis.top), float(int64_t(vis.right) - vis.left),
                 float(int64_t(vis.bottom) - vis.top), b.blend, b.alpha);
    s->origin_x = ox;
    s->origin_y = oy;
}

void DrawInstance(const CLayerInstanceElement* e)
{
    CInstance* i = e->instance;
    // Checked at draw time because the steps were gathered before any event ran; an earlier draw
    // event may since have destroyed, hidden or deactivated this instance.
    if (i == nullptr || i->destroyed || i->deactivated || !i->visible || i->object == nullptr) return;
    Room_DrawInstance(i);
}

void DrawSprite(const CLayer* layer, const CLayerSpriteElement* e)
{
    // Unlike a background, a sprite element whose sprite is missing draws nothing.
    if (CSprite* s = Sprite_Get(e->sprite))
        s->Draw(Number_TruncInt32(e->image_index), e->x + layer->x, e->y + layer->y, e->xscale, e->yscale, e->angle, e->blend,
                e->alpha);
}

void DrawTile(const CLayer* layer, const CLayerTileElement* e, const VisibleRect& vis)
{
    if (!e->visible) return;
    CSprite* s = Sprite_Get(e->sprite);
    const float x = layer->x + e->x, y = layer->y + e->y;
    // The test uses the position with the layer's offset added, so a scrolled layer is culled
    // where its tiles really appear.
    if (s == nullptr || !Reaches(x, y, float(e->width), float(e->height), e->xscale, e->yscale, vis)) return;
    s->DrawPart(0, float(e->left), float(e->top), float(e->width), float(e->height), x, y, e->xscale, e->yscale,
                e->blend, e->alpha);
}

void DrawLegacyTiles(const CLayer* layer, const CLayerLegacyTilesElement* e, const VisibleRect& vis)
{
    for (const RoomTile& t : e->tiles) {
        CSprite* s = Sprite_Get(t.background_index);
        const float x = layer->x + t.x, y = layer->y + t.y;
        if (!t.visible || s == nullptr || !Reaches(x, y, float(t.width), float(t.height), t.xscale, t.yscale, vis))
            continue;
        s->DrawPart(0, float(t.left), float(t.top), float(t.width), float(t.height), x, y, t.xscale, t.yscale,
                    uint32_t(t.blend), t.alpha);
    }
}

}  // namespace

LayerParticleHooks& Layer_ParticleHooks() { return g_particles; }
LayerDrawSettings& Layer_DrawSettings() { return g_settings; }

void LayerDraw_Reset()
{
    g_settings = LayerDrawSettings();
    Layer_FreePlaceholder();
}

void Layer_FreePlaceholder()
{
    // Scripts ran on it and may have kept self as a value.
    if (g_placeholder != nullptr) Instance_Free(g_placeholder);
    // Cleared so that the next Layer_Placeholder call makes a new instance.
    g_placeholder = nullptr;
}

CInstance* Layer_Placeholder()
{
    // Made on first use and then shared by the layer scripts, so what one script stores on self is
    // still there for the next until the placeholder is freed.
    if (g_placeholder == nullptr) g_placeholder = Instance_NewStandIn(-1);
    return g_placeholder;
}

void Room_MarkPlaceholders(GCMarker* marker, void*)
{
    // Values that scripts left on a placeholder must stay reachable. One that has not been made is
    // passed over, not created here.
    if (g_placeholder != nullptr) GC_MarkObject(marker, g_placeholder);
    if (CInstance* camera = Camera_Manager().placeholder) GC_MarkObject(marker, camera);
}

void Room_RunScriptAs(int32_t script, CInstance* placeholder)
{
    CInstance* self = placeholder;
    // With the object runtime on, the global object is both self and other and the argument is
    // ignored, which is why callers may pass null then.
    if (ObjectRuntime_IsOn()) self = Object_AsInstance(GlobalObject_Get());
    if (self == nullptr) return;
    RValue result = RValue_MakeUndefined();
    Script_Perform(script, self, self, 0, &result, nullptr);
    RValue_Free(&result);
}

void Layer_RunScript(int32_t layer_id, int32_t script, int32_t type, int32_t number)
{
    if (script == -1) return;
    // Layer scripts run in the middle of drawing, so the whole event context is put back
    // afterwards. While the script runs, objectIndex holds the layer's id.
    const EventContext saved = CurrentEvent;
    CurrentEvent.objectIndex = layer_id;
    CurrentEvent.type = type;
    CurrentEvent.number = number;
    Room_RunScriptAs(script, ObjectRuntime_IsOn() ? nullptr : Layer_Placeholder());
    CurrentEvent = saved;
}

void Layer_DrawLayers(CRoom* room, const VisibleRect& vis)
{
    // Draw events and layer scripts may add, remove, re-add or move elements
    // and layers: the walk takes what was there when it began, each layer
    // once and each element once, in its place then. While no link changed
    // the links are followed; after a change each step is found again by id
    // (gone: passed over).
    struct Step {
        CLayer* layer;
        CLayerElement* element;  // null: the layer's own step
        int32_t layer_id;
        int32_t element_id;
    };
    std::vector<Step> steps;
    // The list is in ascending depth, so walking from the back draws the deepest first: depths
    // -100, 0, 100 are drawn as 100, 0, -100.
    for (CLayer* layer = room->layers.last; layer != nullptr; layer = layer->prev) {
        // Hidden layers are recorded too. Visibility is read when the step is reached, so a script
        // or event run earlier in the walk can still show or hide a later layer.
        steps.push_back({layer, nullptr, layer->id, -1});
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (Deactivated(e)) break;
            steps.push_back({layer, e, layer->id, e->id});
        }
    }
    // Taken after the gathering and before any game code runs, as the baseline that each step
    // compares with.
    const uint64_t links = Layer_LinkChanges();
    CLayer* layer = nullptr;  // the layer being drawn, while it lives
    int32_t layer_id = -1;
    bool shaded = false;
    // Its end script (when the layer still stands) and the shader put back.
    auto end_layer = [&] {
        // Nothing is open before the first layer, after a hidden one, or when already closed.
        if (layer_id < 0) return;
        // Both id and address must match, because layer records are pooled and a freed one can
        // come back as a different layer. The old pointer is only compared until then.
        if (CLayer* still = Layer_GetByID(room, layer_id); still != nullptr && still == layer)
            Layer_RunScript(layer_id, still->end_script, 8, 0);
        if (shaded) {
            // What is still batched belongs to this layer and must be drawn with its shader before
            // that is removed. This happens even if the layer itself is gone.
            GraphicsFlush();
            Shader_SetPending(nullptr);
            if (Shader_Dirty()) Shader_Apply();
        }
        layer = nullptr;
        layer_id = -1;
        shaded = false;
    };
    bool skipping = false;  // the current layer is gone or hidden
    for (const Step& step : steps) {
        const bool held = Layer_LinkChanges() == links;
        if (step.element == nullptr) {
            end_layer();
            CLayer* next = held ? step.layer : Layer_GetByID(room, step.layer_id);
            skipping = next == nullptr || !next->visible;
            if (skipping) continue;
            layer = next;
            layer_id = next->id;
            GR_Draw_SetDepth(g_settings.force_depth ? g_settings.forced_depth : float(layer->depth));
            shaded = layer->shader >= 0 && Shader_Exists(layer->shader);
            if (shaded) {
                Shader_SetPending(Shader_Get(layer->shader));
                if (Shader_Dirty()) Shader_Apply();
            }
            // If this script destroys the layer, layer and layer_id stay set, so end_layer still
            // removes the shader but finds no layer whose end script could run.
            Layer_RunScript(layer_id, layer->begin_script, 8, 0);
            // The script destroyed its layer: its elements are passed over.
            skipping = Layer_GetByID(room, layer_id) != layer;
            continue;
        }
        if (skipping) continue;
        if (!held && Layer_GetByID(room, layer_id) != layer) {
            skipping = true;
            continue;
        }
        // The search covers the whole room, so an element moved to another layer is still drawn
        // here, with this layer's offset, and not again at its new place.
        CLayerElement* e = held ? step.element : Layer_GetElementByID(room, step.element_id, nullptr);
        if (e == nullptr) continue;
        switch (e->kind) {
        case LAYER_ELEMENT_BACKGROUND: DrawBackground(room, layer, static_cast<CLayerBackgroundElement*>(e), vis); break;
        case LAYER_ELEMENT_INSTANCE: DrawInstance(static_cast<CLayerInstanceElement*>(e)); break;
        case LAYER_ELEMENT_LEGACY_TILES: DrawLegacyTiles(layer, static_cast<CLayerLegacyTilesElement*>(e), vis); break;
        case LAYER_ELEMENT_SPRITE: DrawSprite(layer, static_cast<CLayerSpriteElement*>(e)); break;
        case LAYER_ELEMENT_TILE: DrawTile(layer, static_cast<CLayerTileElement*>(e), vis); break;
        case LAYER_ELEMENT_TILEMAP:
            Layer_DrawTilemapElement(vis, layer, static_cast<CLayerTilemapElement*>(e), 0.0f, 0.0f, 0.0f);
            break;
        case LAYER_ELEMENT_PARTICLE_SYSTEM:
            // With no hook installed, particle system elements draw nothing.
            if (g_particles.draw_system) g_particles.draw_system(static_cast<CLayerParticleSystemElement*>(e)->system);
            break;
        default: break;
        }
    }
    // Layers are closed by the step of the next one, so the last needs its own call.
    end_layer();
    GraphicsFlush();
}

void Layer_EventInstances(CRoom* room, std::vector<CInstance*>& out)
{
    // The list follows drawing order, deepest layer first. Instances that are destroyed or not
    // visible are included, so the caller has to check for them.
    out.clear();
    for (CLayer* layer = room->layers.last; layer != nullptr; layer = layer->prev) {
        if (!layer->visible) continue;
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
            CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
            // An unbound element is merely skipped, while a deactivated instance ends the layer,
            // since only others like it follow.
            if (i == nullptr) continue;
            if (i->deactivated) break;
            out.push_back(i);
        }
    }
}
