// One frame: the pre-draw pass may clear the window once (when the room asks
// for a display clear while the application surface is in use); the room is
// drawn into the application surface through each view's port scaled by the
// view-port scale, then the surface is stretched over the back buffer.
#include "room/scene/room_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "draw/sprites/instance_skeleton.h"
#include "core/values/number_convert.h"
#include "core/profiling/profiler.h"
#include "core/errors/error.h"
#include "draw/sprites/background.h"
#include "draw/gui/gui_space.h"
#include "draw/particles/particle_system.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/matrix.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/surface.h"
#include "gfx/pipeline/transform.h"
#include "gfx/frame/window_map.h"
#include "input/gui_transform.h"
#include "gfx/pipeline/shader.h"
#include "room/scene/camera.h"
#include "room/scene/layer.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room.h"
#include "room/scene/room_views.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/variables/variables_convert.h"
#include "runner/instances/walk_trail.h"

namespace {

RoomDrawState g_draw_state;

constexpr int32_t kDrawNormal = 0, kDrawGui = 64, kDrawBegin = 72, kDrawEnd = 73, kDrawGuiBegin = 74,
                  kDrawGuiEnd = 75, kDrawPre = 76, kDrawPost = 77;

bool LiveVisible(const CInstance* i)
{
    return !i->destroyed && !i->deactivated && i->visible && i->object != nullptr;
}

// The window clear still owed this frame (the display clear of the room).
bool g_clear_pending = false;

// The order the last draw walk met the room's instances (tail to head), so
// the next frame's walk fetches instances ahead of the one it draws.
WalkTrail g_draw_trail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The draw walk reads two lines of an instance: the liveness flags and
// position, then the link and image fields.
constexpr size_t kDrawLinkAt = offsetof(CInstance, prev);
static_assert(offsetof(CInstance, sprite_index) < WALK_FIELDS_AT + 64 && kDrawLinkAt >= WALK_FIELDS_AT + 64 &&
                  offsetof(CInstance, image_index) >= WALK_FIELDS_AT + 64 &&
                  offsetof(CInstance, depth) + 4 <= WALK_FIELDS_AT + 128,
              "the draw walk reads the first two lines");
#pragma GCC diagnostic pop

// How many instances ahead the draw walk fetches: a sprite's draw takes
// longer than a step, so further than the trail's own distance.
constexpr size_t kDrawAhead = 40;

void PerformOn(CInstance* i, int32_t type, int32_t number, bool clear_first)
{
    if (!LiveVisible(i) || !i->object->HasEvent(type, number)) return;
    if (clear_first && g_clear_pending) {
        GR_Draw_Clear(GR_Window_GetColour());
        g_clear_pending = false;
    }
    PerformEventOnInstance(i, i, type, number);
}

void SetLayerShader(int32_t shader)
{
    Shader_SetPending(shader >= 0 ? Shader_Get(shader) : nullptr);
    if (Shader_Dirty()) Shader_Apply();
}

// One layer's part of an event pass: its shader and begin/end scripts
// around the events of its instances.
// The instances of a layer a pass visits, as the pass begins.
struct LayerVisit {
    int32_t layer_id;
    std::vector<std::pair<CInstance*, int32_t>> instances;
};

void PerformLayerPass(CLayer* layer, const LayerVisit& visit, int32_t type, int32_t number, bool clear_first)
{
    const int32_t id = layer->id, begin = layer->begin_script, end = layer->end_script;
    const bool shaded = layer->shader >= 0 && Shader_Exists(layer->shader);
    if (shaded) SetLayerShader(layer->shader);
    Layer_RunScript(id, begin, type, number);
    for (const auto& [i, instance_id] : visit.instances)
        if (Instance_Find(instance_id) == i) PerformOn(i, type, number, clear_first);
    Layer_RunScript(id, end, type, number);
    if (shaded) {
        GraphicsFlush();
        SetLayerShader(-1);
    }
}

// Whether any object has or inherits the event. Every instance's object is
// one of them, so without one the pass has nothing to run; asked only when
// the room holds at least as many instances as there are objects.
bool AnyObjectHas(int32_t type, int32_t number)
{
    const int32_t count = Object_Count();
    for (int32_t k = 0; k < count; ++k)
        if (CObject* o = Object_Get(k); o != nullptr && o->HasEvent(type, number)) return true;
    return false;
}

void PerformPass(CRoom* room, int32_t type, int32_t number, bool clear_first)
{
    if (room->layers.count > 0) {
        // Every layer's instances taken first: events may create instances,
        // move them between layers or destroy layers; each instance runs
        // once, on the layer it was on as the pass began.
        std::vector<LayerVisit> visits;
        for (CLayer* layer = room->layers.last; layer != nullptr; layer = layer->prev) {
            if (!layer->visible) continue;
            LayerVisit& visit = visits.emplace_back();
            visit.layer_id = layer->id;
            for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
                if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
                CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
                if (i == nullptr) continue;
                if (i->deactivated) break;
                visit.instances.emplace_back(i, i->id);
            }
        }
        for (const LayerVisit& visit : visits)
            if (CLayer* layer = Layer_GetByID(room, visit.layer_id)) PerformLayerPass(layer, visit, type, number, clear_first);
        return;
    }
    if (room->instances.count >= Object_Count() && !AnyObjectHas(type, number)) return;
    // Taken first: events may create, destroy or re-sort instances.
    std::vector<std::pair<CInstance*, int32_t>> visit;
    visit.reserve(size_t(room->instances.count));
    for (CInstance* i = room->instances.tail; i != nullptr; i = i->prev) visit.emplace_back(i, i->id);
    for (const auto& [i, id] : visit)
        if (Instance_Find(id) == i) PerformOn(i, type, number, clear_first);
}

}  // namespace

void Room_DrawInstance(CInstance* i)
{
    g_draw_state.draw_instance = i;
    if (i->object->HasEvent(EVENT_DRAW, kDrawNormal)) {
        PerformEventOnInstance(i, i, EVENT_DRAW, kDrawNormal);
    } else if (CSprite* s = Sprite_Get(i->sprite_index); s != nullptr && s->kind == kSpriteSkeleton) {
        InstanceSkeleton_DrawInstance(i);
    } else if (s != nullptr) {
        const int frame = Number_TruncInt32(std::floor(double(i->image_index)));
        if (i->image_xscale == 1.0f && i->image_yscale == 1.0f && i->image_angle == 0.0f &&
            i->image_blend == 0xFFFFFF && i->image_alpha == 1.0f)
            s->DrawSimple(frame, i->x, i->y);
        else
            s->Draw(frame, i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle, i->image_blend,
                    i->image_alpha);
    }
    g_draw_state.draw_instance = nullptr;
}

namespace {

void DrawRoomTile(const RoomTile& t, const VisibleRect& vis)
{
    CBackground* b = Background_Get(t.background_index);
    if (b == nullptr) return;
    float x1 = t.x, x2 = t.x + float(t.width) * t.xscale;
    float y1 = t.y, y2 = t.y + float(t.height) * t.yscale;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 > float(vis.right) || y1 > float(vis.bottom) || float(vis.left) > x2 || float(vis.top) > y2) return;
    b->DrawPart(float(t.left), float(t.top), float(t.width), float(t.height), t.x, t.y, t.xscale, t.yscale,
                uint32_t(t.blend), t.alpha);
}

// Instances (tail to head), particle systems and tiles (deepest first) by
// depth; a tie draws the instance, then the particles, then the tile.
void DrawMerged(CRoom* room, const VisibleRect& vis)
{
    std::vector<const RoomTile*> tiles;
    tiles.reserve(size_t(room->tile_count));
    for (int32_t k = 0; k < room->tile_count; ++k)
        if (room->tiles[k].visible) tiles.push_back(&room->tiles[k]);
    std::stable_sort(tiles.begin(), tiles.end(), [](const RoomTile* a, const RoomTile* b) { return a->depth > b->depth; });
    size_t next_tile = 0;
    // The instances to draw as the walk begins, at their depths then: draw
    // events may destroy, create or re-sort instances (a depth change moves
    // one in the list), and each is drawn once, in its place at the start.
    struct Drawn {
        CInstance* instance;
        int32_t id;
        float depth;
    };
    std::vector<Drawn> drawn;
    drawn.reserve(size_t(room->instances.count));
    TrailWalk walk(g_draw_trail, WALK_FIELDS_AT, kDrawLinkAt, kDrawAhead);
    for (CInstance* i = room->instances.tail; i != nullptr; i = i->prev) {
        walk.Visit(i, i);
        if (LiveVisible(i)) drawn.push_back({i, i->id, i->depth});
    }
    size_t next = 0;
    constexpr float kNoParticles = -1e8f;
    float particles = Particle_MaxDepth();
    while (next < drawn.size() || next_tile < tiles.size() || particles > kNoParticles) {
        const Drawn* d = next < drawn.size() ? &drawn[next] : nullptr;
        if (particles > kNoParticles && (d == nullptr || particles > d->depth) &&
            (next_tile >= tiles.size() || particles >= tiles[next_tile]->depth)) {
            GR_Draw_SetDepth(std::min(particles, 11000.0f));
            Particle_DrawAtDepth(particles);
            particles = Particle_NextDepth(particles);
        } else if (next_tile < tiles.size() && (d == nullptr || tiles[next_tile]->depth > d->depth)) {
            const RoomTile& t = *tiles[next_tile++];
            GR_Draw_SetDepth(std::min(t.depth, 11000.0f));
            DrawRoomTile(t, vis);
        } else {
            ++next;
            CInstance* i = d->instance;
            if (Instance_Find(d->id) != i || !LiveVisible(i)) continue;
            GR_Draw_SetDepth(std::min(i->depth, 11000.0f));
            Room_DrawInstance(i);
        }
    }
    walk.End();
    GraphicsFlush();
}

void DrawSlots(CRoom* room, const VisibleRect& vis, bool foreground)
{
    for (const RoomBackground& slot : room->backgrounds) {
        if (!slot.visible || slot.foreground != foreground) continue;
        CBackground* b = Background_Get(slot.background_index);
        if (b == nullptr) continue;
        b->DrawTiled(slot.x, slot.y, slot.xscale, slot.yscale, slot.tile_horizontally, slot.tile_vertically,
                     float(vis.left), float(vis.top), float(int64_t(vis.right) - vis.left),
                     float(int64_t(vis.bottom) - vis.top),
                     uint32_t(slot.blend), slot.alpha);
    }
}

// Creates, resizes or frees the application surface for this frame. Made
// anew without a size asked for, it takes the size the room's ports ask for
// (the display size); rooms drawn without it go to the whole back buffer.
void PrepareApplicationSurface(int bw, int bh)
{
    int dw = 0, dh = 0;
    GR_Display_GetSize(&dw, &dh);
    ApplicationSurfaceState& app = g_draw_state.app;
    AppSurfaceSettings& settings = AppSurface_Settings();
    if (settings.resize_requested) {
        settings.resize_requested = false;
        app.requested_width = settings.resize_width;
        app.requested_height = settings.resize_height;
        app.resize_pending = true;
    }
    if (settings.enabled) {
        if (!app.in_use) {
            settings.width = app.requested_width > 0 ? app.requested_width : dw > 0 ? dw : bw;
            settings.height = app.requested_height > 0 ? app.requested_height : dh > 0 ? dh : bh;
        }
        if (app.id < 0 || !Surface_Exists(app.id)) {
            app.id = Surface_Create(settings.width, settings.height, -1);
            // Marked as the application surface first, so the resize records its size.
            Surface_SetApplicationSurface(app.id);
            Surface_Resize(app.id, settings.width, settings.height);
            GR_AppSurface_SetSize(settings.width, settings.height);
        }
        if (app.resize_pending) {
            app.resize_pending = false;
            Surface_Resize(app.id, app.requested_width, app.requested_height);
            settings.width = app.requested_width;
            settings.height = app.requested_height;
            GR_AppSurface_SetSize(settings.width, settings.height);
        }
    } else {
        // Rooms go straight to the back buffer, which the window map then shows whole.
        settings.width = bw;
        settings.height = bh;
        GR_AppSurface_SetSize(bw, bh);
        if (app.id >= 0 && Surface_Exists(app.id)) Surface_Free(app.id, true);
        app.id = kApplicationSurfaceNone;
        Surface_SetApplicationSurface(app.id);
    }
    app.in_use = settings.enabled && app.id >= 0;
}

bool DrawSecondGeneration() { return GR_Graphics().second_generation; }

// The view over the whole back buffer; `camera` takes the default camera
// there with second-generation data.
void WholeBackBuffer(int bw, int bh, bool camera)
{
    GR_SetVisibleRect(0.0f, 0.0f, float(bw), float(bh), 0.0f);
    GR_Viewport_Set(0, 0, bw, bh);
    if (camera && DrawSecondGeneration()) Room_SetDefaultView(0.0f, 0.0f, float(bw), float(bh), 0.0f);
    else GR_View_SetProjection(0.0f, 0.0f, float(bw), float(bh), 0.0f);
}

void DrawViews(CRoom* room)
{
    if (room->clear_window) GR_Draw_Clear(GR_Window_GetColour());
    for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
        g_draw_state.view_current = v;
        const RoomView& view = room->views[v];
        if (!view.visible) continue;
        const float scale_x = g_draw_state.port_scale_x, scale_y = g_draw_state.port_scale_y;
        // A view whose surface does not exist is drawn through its port.
        const bool to_surface = view.surface >= 0 && Surface_Exists(view.surface);
        if (to_surface) {
            GraphicsFlush();
            Surface_SetTarget(0, view.surface);
            GR_Viewport_Set(0, 0, Surface_GetWidth(view.surface), Surface_GetHeight(view.surface));
        } else {
            // A port past int (a data file's, a saved game's) converts as the
            // machine does; the device refuses a viewport off its target.
            GR_Viewport_Set(Number_TruncInt32(float(view.port_x) * scale_x), Number_TruncInt32(float(view.port_y) * scale_y),
                            Number_TruncInt32(float(view.port_width) * scale_x),
                            Number_TruncInt32(float(view.port_height) * scale_y));
        }
        CCameraManager& cameras = Camera_Manager();
        if (DrawSecondGeneration()) {
            cameras.SetActiveCamera(view.camera_id);
            if (CCamera* camera = cameras.GetCamera(view.camera_id)) {
                camera->RunBeginScript();
                // The script may have destroyed it.
                if ((camera = cameras.GetCamera(view.camera_id)) != nullptr) camera->Apply();
            }
        } else {
            GR_View_SetProjection(view.view_x, view.view_y, view.view_width, view.view_height, view.angle);
        }
        DrawTheRoom(room);
        if (to_surface) Surface_ResetTarget();
        g_draw_state.port_scale_x = scale_x;
        g_draw_state.port_scale_y = scale_y;
        if (DrawSecondGeneration()) {
            if (CCamera* camera = cameras.GetActiveCamera()) camera->RunEndScript();
            cameras.SetActiveCamera(-1);
        }
    }
    GraphicsFlush();
}

// A whole number from a float edge; infinite or huge edges (a zero scale)
// are held at the int range, NaN gives 0.
int32_t Edge(double v)
{
    if (!(v == v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// The cursor sprite at the mouse's window position, over everything else.
void DrawCursor(int bw, int bh)
{
    CSprite* s = Sprite_Get(Run_State().cursor_sprite);
    if (s == nullptr) return;
    GR_Transform_Set(kTransformView, Matrix_BuildTranslation(-float(bw) / 2.0f, -float(bh) / 2.0f, 16000.0f));
    // The window may be larger than the last visible area: never cull the cursor.
    ProjectionRange& range = GR_Projection_Range();
    const bool orthographic = range.orthographic;
    range.orthographic = false;
    const int64_t frames = std::max<int64_t>(s->frame_count, 1);
    s->Draw(int(Run_State().step_count % frames), float(GR_Window_MouseGetX()), float(GR_Window_MouseGetY()), 1.0f,
            1.0f, 0.0f, 0xFFFFFF, 1.0f);
    range.orthographic = orthographic;
    GraphicsFlush();
}

}  // namespace

RoomDrawState& RoomDraw_State() { return g_draw_state; }

void RoomDraw_Reset()
{
    g_draw_state = RoomDrawState();
    g_clear_pending = false;
    g_draw_trail = WalkTrail();
    Gui_ResetWindowTransform();
}

GuiTransform Room_ComputeGUITransform(int bw, int bh)
{
    const GuiSpace& gui = Gui_Space();
    GuiTransform t;
    if (gui.maximise) {
        t.x_scale = gui.x_scale;
        t.y_scale = gui.y_scale;
        t.x_offset = -std::floor(float(bw) / 2.0f);
        t.y_offset = -std::floor(float(bh) / 2.0f);
        if (gui.x_offset != kGuiOffsetUnset) t.x_offset += gui.x_offset;
        if (gui.y_offset != kGuiOffsetUnset) t.y_offset += gui.y_offset;
    } else {
        // The GUI spans the rectangle the application surface is shown in.
        int left = 0, top = 0, right = 0, bottom = 0;
        GR_AppSurface_GetPosition(&left, &top, &right, &bottom);
        const float rw = float(right - left), rh = float(bottom - top);
        // A size of 0 or less counts as none: it would divide by zero.
        t.x_scale = gui.width > 0 ? rw / float(gui.width) : 1.0f;
        t.y_scale = gui.height > 0 ? rh / float(gui.height) : 1.0f;
        t.x_offset = -std::floor(rw / 2.0f);
        t.y_offset = -std::floor(rh / 2.0f);
    }
    t.view = Matrix_Multiply(Matrix_BuildScaling(t.x_scale, t.y_scale, 1.0f),
                             Matrix_BuildTranslation(t.x_offset, t.y_offset, 1.0f));
    const float half_w = float(bw) / 2.0f, half_h = float(bh) / 2.0f;
    t.window_to_gui = Matrix_Multiply(Matrix_BuildScaling(1.0f / t.x_scale, 1.0f / t.y_scale, 1.0f),
                                      Matrix_BuildTranslation(-((half_w + t.x_offset) / t.x_scale),
                                                              -((half_h + t.y_offset) / t.y_scale), -1.0f));
    t.visible.left = Edge(std::floor((-half_w - t.x_offset) / t.x_scale));
    t.visible.right = Edge(std::ceil((half_w - t.x_offset) / t.x_scale));
    t.visible.top = Edge(std::floor((-half_h - t.y_offset) / t.y_scale));
    t.visible.bottom = Edge(std::ceil((half_h - t.y_offset) / t.y_scale));
    return t;
}

void Room_UpdateGUIMatrices()
{
    const int bw = Display_GetBackBufferWidth(), bh = Display_GetBackBufferHeight();
    const GuiTransform t = Room_ComputeGUITransform(bw, bh);
    GR_Transform_Set(kTransformView, t.view);
    Gui_SetWindowTransform(t.window_to_gui.m);
    GR_SetVisibleRectEdges(t.visible);
    GR_Transform_MarkDirty();
}

void Room_SetGUIProjection()
{
    const int bw = Display_GetBackBufferWidth(), bh = Display_GetBackBufferHeight();
    GR_Viewport_Set(0, 0, bw, bh);
    GR_Transform_Set(kTransformProjection, Matrix_BuildOrtho(float(bw), -float(bh), 1.0f, 32000.0f));
    ProjectionRange& range = GR_Projection_Range();
    range.near_z = 1.0f;
    range.far_z = 32000.0f;
    range.orthographic = true;
    Room_UpdateGUIMatrices();
}

void Room_PerformDrawEvent(CRoom* room, int32_t type, int32_t number)
{
    GR_Transform_MarkDirty();
    PerformPass(room, type, number, false);
}

void DrawTheRoom(CRoom* room)
{
    ProfileScope marker(STAGE_DRAW_THE_ROOM);
    const VisibleRect vis = GR_GetVisibleRect();
    GR_Transform_MarkDirty();
    uint32_t flags = GR_3D_GetMode() || DrawSecondGeneration() ? uint32_t(CLEAR_ZBUFFER) : 0u;
    uint32_t colour = 0;
    if (room->show_colour) {
        flags |= CLEAR_TARGET;
        colour = uint32_t(room->colour) | 0xFF000000u;
    }
    if (flags != 0) GR_D3D_Clear(colour, 1.0f, flags | CLEAR_ZBUFFER | CLEAR_STENCIL);
    Room_PerformDrawEvent(room, EVENT_DRAW, kDrawBegin);
    if (room->layers.count > 0) {
        Layer_DrawLayers(room, vis);
    } else {
        GR_Draw_SetDepth(12000.0f);
        DrawSlots(room, vis, false);
        DrawMerged(room, vis);
        GR_Draw_SetDepth(-12000.0f);
        DrawSlots(room, vis, true);
        GR_Draw_SetDepth(-13000.0f);
    }
    Room_PerformDrawEvent(room, EVENT_DRAW, kDrawEnd);
}

void Room_FitSurface(float sw, float sh, float w, float h, float* ox, float* oy, float* dw, float* dh)
{
    *ox = *oy = 0.0f;
    *dw = w;
    *dh = h;
    if (sw <= 0.0f || sh <= 0.0f) return;
    const float aspect = sw / sh;
    if (w / aspect < h) {
        *dh = (sh / sw) * w;
        *oy = (h - *dh) / 2.0f;
    } else if (w / aspect > h) {
        *dw = h * aspect;
        *ox = (w - *dw) / 2.0f;
    }
}

void Room_DrawApplicationSurface(int32_t surface, float x, float y, float w, float h, bool keep_aspect,
                                 bool reset_states)
{
    GraphicsFlush();
    if (!Surface_Exists(surface)) return;
    if (reset_states) {
        // Straight on the device: the record keeps what the game set.
        static const int kOff[] = {GPU_CULLMODE,          GPU_ZENABLE,         GPU_LIGHTING,       GPU_FOGENABLE,
                                   GPU_ALPHABLENDENABLE, GPU_ALPHATESTENABLE, GPU_STENCILENABLE};
        for (int id : kOff) GR_D3D_ApplyRenderState(id, 0);
    }
    float ox = 0.0f, oy = 0.0f, dw = w, dh = h;
    if (keep_aspect)
        Room_FitSurface(float(Surface_GetWidth(surface)), float(Surface_GetHeight(surface)), w, h, &ox, &oy, &dw, &dh);
    Surface_DrawStretched(surface, x + ox, y + oy, dw, dh, 0xFFFFFF, 1.0f);
    GraphicsFlush();
    if (reset_states) GPUState::ApplyAll();
}

void DrawRoom()
{
    ProfileScope marker(STAGE_DRAW_ROOM);
    auto* room = static_cast<CRoom*>(Run_State().room);
    // Without a graphics device (no window yet) there is nothing to draw on.
    if (room == nullptr || GR_Device() == nullptr) return;
    // The whole back buffer, which the window shows: the ports' extent may be
    // smaller (a game that widens the window past its ports), and what the
    // frame leaves undrawn would keep an earlier frame's pixels.
    const int bw = Display_GetBackBufferWidth(), bh = Display_GetBackBufferHeight();
    PrepareApplicationSurface(bw, bh);
    const ApplicationSurfaceState& app = g_draw_state.app;
    const AppSurfaceSettings& settings = AppSurface_Settings();
    const int aw = app.in_use ? settings.width : bw, ah = app.in_use ? settings.height : bh;

    // Second-generation pre-draw events run in 2D.
    const bool pre_3d = GR_3D_GetMode();
    if (DrawSecondGeneration()) GR_3D_SetMode(false);
    WholeBackBuffer(bw, bh, true);
    g_draw_state.port_scale_x = g_draw_state.port_scale_y = 1.0f;
    g_clear_pending = room->clear_display && app.in_use;
    GR_Transform_MarkDirty();
    PerformPass(room, EVENT_DRAW, kDrawPre, true);
    if (DrawSecondGeneration()) GR_3D_SetMode(pre_3d);

    if (app.in_use) Surface_SetTarget(0, app.id);
    Room_UpdateViews(room, aw, ah);
    if (room->layers.count == 0) room->SortTiles();
    if (room->views_enabled) {
        DrawViews(room);
    } else {
        g_draw_state.view_current = 0;
        GraphicsFlush();
        GR_Viewport_Set(0, 0, aw, ah);
        if (DrawSecondGeneration())
            Room_SetDefaultView(0.0f, 0.0f, float(room->width), float(room->height), 0.0f);
        else
            GR_View_SetProjection(0.0f, 0.0f, float(room->width), float(room->height), 0.0f);
        DrawTheRoom(room);
    }
    if (app.in_use) Surface_ResetTarget();

    // Post-draw, over the whole back buffer.
    const bool mode_3d = GR_3D_GetMode();
    GR_3D_SetMode(false);
    WholeBackBuffer(bw, bh, false);
    const float scale_x = g_draw_state.port_scale_x, scale_y = g_draw_state.port_scale_y;
    g_draw_state.port_scale_x = g_draw_state.port_scale_y = 1.0f;
    if (g_clear_pending) {
        GR_Draw_Clear(GR_Window_GetColour());
        g_clear_pending = false;
    }
    Room_PerformDrawEvent(room, EVENT_DRAW, kDrawPost);

    if (Surface_StackDepth() != 0) {
        Error_ShowMessage("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        GR_3D_SetMode(mode_3d);
        g_draw_state.view_current = 0;
        return;
    }
    g_draw_state.port_scale_x = scale_x;
    g_draw_state.port_scale_y = scale_y;
    if (settings.auto_draw && app.in_use)
        Room_DrawApplicationSurface(app.id, 0.0f, 0.0f, float(bw), float(bh), GR_Graphics().keep_aspect, true);

    // GUI, in GUI space; a size change made by these events applies at once.
    GR_Draw_SetDepth(0.0f);
    GuiSpace& gui = Gui_Space();
    gui.drawing_gui = true;
    Room_SetGUIProjection();
    Room_PerformDrawEvent(room, EVENT_DRAW, kDrawGuiBegin);
    Room_PerformDrawEvent(room, EVENT_DRAW, kDrawGui);
    Room_PerformDrawEvent(room, EVENT_DRAW, kDrawGuiEnd);
    gui.drawing_gui = false;
    GraphicsFlush();
    DrawCursor(bw, bh);
    GR_3D_SetMode(mode_3d);
    g_draw_state.view_current = 0;
}

void Room_SetDefaultView(float x, float y, float w, float h, float angle)
{
    CCameraManager& cameras = Camera_Manager();
    CCamera* camera = Camera_GetDefault();
    if (camera == nullptr) return;
    if (camera->Is2D()) {
        camera->view_x = x;
        camera->view_y = y;
        camera->view_width = w;
        camera->view_height = h;
        camera->angle = angle;
        camera->LookAt2D(x + w / 2.0f, y + h / 2.0f);
        camera->Apply();
    } else {
        const double a = -double(angle) * 3.14159265358979323846 / 180.0;
        const float cx = x + w / 2.0f, cy = y + h / 2.0f;
        camera->SetViewMat(
            Matrix_BuildLookAt({cx, cy, -w}, {cx, cy, 0.0f}, {float(std::sin(a)), float(std::cos(a)), 0.0f}));
        camera->SetProjMat(Matrix_BuildPerspective(1.0f, -h / w, 1.0f, 32000.0f));
        camera->Apply();
        GR_SetVisibleRect(x, y, w, h, angle);
    }
    cameras.SetActiveCamera(camera->id);
    camera->Apply();
}

void RoomDraw_InstallHooks()
{
    Runner_Hooks().draw_room = DrawRoom;
    Surface_Hooks().drawing_gui = [] { return Gui_Space().drawing_gui; };
    Gui_SetMatrixUpdater(Room_UpdateGUIMatrices);
}
