// Drawing a room through its layers: each visible layer from the deepest,
// with its shader and begin/end scripts around its elements in list order
// (backgrounds, instances by the instance draw rule, sprites, tilemaps,
// particle systems, tiles, legacy tile groups). Layer_EventInstances gives
// the instances a draw event pass visits, in the same order.
#pragma once

#include <cstdint>
#include <vector>

class CRoom;
struct CInstance;
struct GCMarker;
struct CLayer;
struct VisibleRect;

// Filled by the particle engine: draws one particle system.
struct LayerParticleHooks {
    void (*draw_system)(int32_t system) = nullptr;
};
LayerParticleHooks& Layer_ParticleHooks();

// layer_force_draw_depth: every layer drawn at one depth.
struct LayerDrawSettings {
    bool force_depth = false;
    float forced_depth = 0.0f;
};
LayerDrawSettings& Layer_DrawSettings();
// Settings back to start-up values and the placeholder instance freed (the
// particle hook stays).
void LayerDraw_Reset();

void Layer_DrawLayers(CRoom* room, const VisibleRect& visible);
// The bound instances of the visible layers, deepest layer first; a layer's
// walk ends at its first deactivated instance (those are kept last).
void Layer_EventInstances(CRoom* room, std::vector<CInstance*>& out);  // [for tests]
// Runs a layer's begin or end script with event_object = the layer id and
// the event type and number given (nothing for script -1).
void Layer_RunScript(int32_t layer_id, int32_t script, int32_t type, int32_t number);
// Runs a script without arguments with self and other = the global object
// when the object runtime is on, else `placeholder` (no run without one);
// the result is released.
void Room_RunScriptAs(int32_t script, CInstance* placeholder);
// The instance layer scripts run as (at 0, 0, id 0, no object), made on first
// use and freed at room end.
CInstance* Layer_Placeholder();
void Layer_FreePlaceholder();
// A root source of the collector (context unused): this placeholder and the
// camera scripts' one, so what scripts store in them lives on. The products'
// start-up registers it.
void Room_MarkPlaceholders(GCMarker* marker, void* context);
