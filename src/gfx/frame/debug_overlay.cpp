/*
 * Draws a debug overlay over the frame: frame rate and timing bars, an information panel, and the
 * text and rectangles these are built from. DebugOverlay_SceneBegin notes the texture swap and
 * draw counters, and DebugOverlay_Draw later closes the frame's timing, lets a click change the
 * overlay flags, and draws what they ask for. Drawing happens between DebugOverlay_BeginDraw,
 * which saves the transforms, states and shader, and DebugOverlay_EndDraw, which puts them back.
 * The flags themselves live behind the hooks; the glyph table, font texture, gesture progress and
 * saved drawing state sit in one global.
 */
#include "gfx/frame/debug_overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/system/console.h"
#include "core/system/debug_timings.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/colour.h"
#include "gfx/textures/embedded_image.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/matrix.h"
#include "gfx/pipeline/shader.h"
#include "gfx/textures/texture.h"
#include "gfx/pipeline/transform.h"

namespace {

constexpr int kGlyphCodes = 137;  // codes 0..136
constexpr int kFontImage = 15;
constexpr float kFontWidth = 256.0f, kFontHeight = 128.0f;
// The span, in the timings' own units, that the window's width stands for. The tick marks at each
// quarter are thus 16666.666 apart.
constexpr double kTimeWindow = 66666.664;

// A gesture: grid cells clicked in order, each matched within one cell.
struct Gesture {
    // Column and row on a 10 by 10 grid, counted from the window's top left.
    const int (*cells)[2];
    int length;
};
// The corners clockwise from the top left, going on past the start to the bottom right.
constexpr int kOpenPanelCells[7][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}, {9, 0}, {9, 9}};
// The centre before each corner in turn.
constexpr int kOpenMenuCells[8][2] = {{5, 5}, {0, 0}, {5, 5}, {9, 0}, {5, 5}, {9, 9}, {5, 5}, {0, 9}};
constexpr Gesture kOpenPanel{kOpenPanelCells, 7};
constexpr Gesture kOpenMenu{kOpenMenuCells, 8};

struct OverlayState {
    DebugOverlayHooks hooks;
    // Per character code: left, top, width and height in the font image, in pixels.
    uint8_t glyphs[kGlyphCodes][4] = {};
    int line_height = 2;
    int font_texture = -1;
    int64_t swaps_at_begin = 0, draws_at_begin = 0;
    int gesture_step = 0;
    // The gesture that gesture_step counts for, told apart by address.
    const Gesture* gesture = nullptr;
    // Drawing state kept between BeginDraw and EndDraw.
    Matrix projection, view, world;
    CShader* shader = nullptr;
};

OverlayState g_overlay;

// Without the hook no flag is set, so the overlay stays hidden.
uint32_t Flags() { return g_overlay.hooks.get_flags != nullptr ? g_overlay.hooks.get_flags() : 0u; }
void SetFlags(uint32_t flags)
{
    if (g_overlay.hooks.set_flags != nullptr) g_overlay.hooks.set_flags(flags);
}

int WindowedWidth() { return GR_Graphics().windowed_width; }
int WindowedHeight() { return GR_Graphics().windowed_height; }

// Makes the font texture on first use, and again when the kept id no longer names a texture. Gives
// null if it can't be made.
DeviceTexture* FontTexture()
{
    OverlayState& o = g_overlay;
    if (o.font_texture < 0 || !GR_Texture_Exists(o.font_texture)) o.font_texture = EmbeddedImage_CreateTexture(kFontImage);
    return o.font_texture >= 0 ? Texture_ForSampling(GR_Texture_Get(o.font_texture)) : nullptr;
}

VertexColourTex Vertex(float x, float y, float z, uint32_t colour, float u = 0.0f, float v = 0.0f)
{
    return VertexColourTex{x, y, z, colour, u, v};
}

// Text past 2047 characters is cut off.
float VPrint(float x, float y, uint32_t colour, const char* format, va_list args)
{
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    return DebugOverlay_Print(x, y, 1.0f, 1.0f, colour, text, -1);
}

// A click on the grid laid over the windowed area advances the gesture or restarts it.
bool GestureClick(const Gesture& gesture, float x, float y)
{
    OverlayState& o = g_overlay;
    const int w = WindowedWidth(), h = WindowedHeight();
    if (w <= 0 || h <= 0) return false;
    // In a 640 by 480 window a click at (600, 20) gives 9.375 and 0.42, so cell (9, 0).
    const int cx = int(10.0f * x / float(w)), cy = int(10.0f * y / float(h));
    // The signs are tested on the floats because int() cuts towards zero and would put x = -5 in
    // column 0. A click outside leaves the progress as it was.
    if (x < 0 || y < 0 || cx > 9 || cy > 9) return false;
    if (o.gesture != &gesture) {
        o.gesture = &gesture;
        o.gesture_step = 0;
    }
    auto matches = [&](int step) {
        return std::abs(cx - gesture.cells[step][0]) <= 1 && std::abs(cy - gesture.cells[step][1]) <= 1;
    };
    // A wrong click may itself be the first step: clicking the top left corner twice leaves the
    // step at 1, not 0.
    if (matches(o.gesture_step)) ++o.gesture_step;
    else o.gesture_step = matches(0) ? 1 : 0;
    if (o.gesture_step < gesture.length) return false;
    o.gesture_step = 0;
    return true;
}

// One click does at most one thing. CLOSE is tested first so that it works with the menu open too,
// and while the menu is open no gesture advances.
void HandlePointer()
{
    OverlayState& o = g_overlay;
    if (o.hooks.pointer == nullptr) return;
    float x = 0, y = 0;
    if (!o.hooks.pointer(&x, &y)) return;
    const uint32_t flags = Flags();
    const float w = float(WindowedWidth());
    // This box and the two below lie over the labels DrawPanel prints, so they must move together.
    if ((flags & kOverlayPanel) && x > w - 80 && x < w - 16 && y >= 81 && y <= 95) {
        SetFlags(flags & ~(kOverlayPanel | kOverlayMenu));
    } else if (flags & kOverlayMenu) {
        if (x >= 11 && x <= 73 && y >= 11 && y <= 25) SetFlags(flags ^ kOverlayTimings);
        else if (x > 10 && x < 74 && y > 30 && y < 46) SetFlags(flags ^ kOverlayAudio);
    } else if (!(flags & kOverlayPanel)) {
        if (GestureClick(kOpenPanel, x, y)) SetFlags(flags | kOverlayPanel);
    } else if (GestureClick(kOpenMenu, x, y)) {
        SetFlags(flags | kOverlayMenu);
    }
}

// Each timing becomes a bar of two triangles, placed by its distance from the frame's start. In a
// window 1200 wide, one starting 16666.666 after the frame does begins at x = 300.
void DrawTimingBars()
{
    const int count = DebugTimings_Count();
    const float w = float(WindowedWidth());
    const double start = double(DebugTimings_FrameStart());
    auto* v = static_cast<VertexColourTex*>(
        GR_Batch_AllocVertices(PT_TRIANGLELIST, GR_WhiteTexture(), kLayoutColourTex, count * 6));
    if (v != nullptr) {
        for (int i = 0; i < count; ++i) {
            const FrameTiming& t = DebugTimings_Get(i);
            const float x0 = float((double(t.start) - start) / kTimeWindow * w);
            const float x1 = float((double(t.end) - start) / kTimeWindow * w);
            const uint32_t c = Colour_SwapRedBlue(t.colour);
            *v++ = Vertex(x0, 10, 0.5f, c);
            *v++ = Vertex(x1, 10, 0.5f, c);
            *v++ = Vertex(x1, 20, 0.5f, c);
            *v++ = Vertex(x1, 20, 0.5f, c);
            *v++ = Vertex(x0, 20, 0.5f, c);
            *v++ = Vertex(x0, 10, 0.5f, c);
        }
    }
    const int q = WindowedWidth() / 4;
    auto* l = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_LINELIST, GR_WhiteTexture(), kLayoutColourTex, 10));
    if (l == nullptr) return;
    // Five ticks of two vertices each use up the ten allocated.
    for (int i = 0; i < 5; ++i) {
        *l++ = Vertex(float(i * q), 8, 0.4f, 0xFFFFFFFFu);
        *l++ = Vertex(float(i * q), 20, 0.4f, 0xFFFFFFFFu);
    }
}

// Lays down the dark strip first and the text after it, since nothing but drawing order decides
// what is on top.
void DrawPanel(uint32_t flags)
{
    const OverlayState& o = g_overlay;
    const int w = WindowedWidth();
    auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLESTRIP, GR_WhiteTexture(), kLayoutColourTex, 4));
    if (v != nullptr) {
        v[0] = Vertex(0, 100, 0.5f, 0xC0000000u);
        v[1] = Vertex(0, 0, 0.5f, 0xC0000000u);
        v[2] = Vertex(float(w), 100, 0.5f, 0xC0000000u);
        v[3] = Vertex(float(w), 0, 0.5f, 0xC0000000u);
    }
    const bool marker = o.hooks.object_marker != nullptr && o.hooks.object_marker();
    DebugOverlay_PrintCentred(40, w, 0xFFFFFFFFu, "Vandu Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                              marker ? '*' : ' ');
    const char* name = nullptr;
    int major = 0, minor = 0;
    if (o.hooks.game_info != nullptr && o.hooks.game_info(&name, &major, &minor))
        DebugOverlay_PrintCentred(54, w, 0xFFFFFFFFu, "Game : %s v%d.%d", name != nullptr ? name : "", major, minor);
    DebugOverlay_Printf(float(w - 80), 80, 0xFFFFFFFFu, "CLOSE");
    if (flags & kOverlayMenu) {
        DebugOverlay_Printf(10, 10, 0xFFFFFFFFu, (flags & kOverlayTimings) ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_Printf(10, 30, 0xFFFFFFFFu, (flags & kOverlayAudio) ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

}  // namespace

DebugOverlayHooks& DebugOverlay_Hooks() { return g_overlay.hooks; }

// boxes starts at the code first: with first = 32, '@' (64) takes boxes[32]. Codes outside the
// range are zeroed and so have no width.
void DebugOverlay_Init(const uint8_t (*boxes)[4], int first, int last)
{
    OverlayState& o = g_overlay;
    std::memset(o.glyphs, 0, sizeof o.glyphs);
    if (first < 0) first = 0;
    if (last >= kGlyphCodes) last = kGlyphCodes - 1;
    for (int c = first; c <= last; ++c) std::memcpy(o.glyphs[c], boxes[c - first], 4);
    // The height of '@' plus two pixels between lines.
    o.line_height = o.glyphs[64][3] + 2;
}

// Must run before DebugOverlay_Draw in each frame, which reports the counters' growth since this
// call.
void DebugOverlay_SceneBegin()
{
    DebugOverlay_BeginFrame();
    g_overlay.swaps_at_begin = Texture_SwapCount();
    g_overlay.draws_at_begin = GR_Batch_Stats().draw_calls;
}

void DebugOverlay_Draw()
{
    // Runs even when nothing is shown, so the frame rate statistics go on.
    const int32_t fps = DebugTimings_EndFrame(GR_FramePresentTime());
    // Comes before the flags are read, so a click shows its effect in the same frame.
    HandlePointer();
    const uint32_t flags = Flags();
    if (!(flags & (kOverlayPanel | kOverlayTimings | kOverlayAudio | kOverlayAudioSync))) return;
    // Both counts are taken before the overlay draws, which keeps its own work out of them.
    const int swaps = int(Texture_SwapCount() - g_overlay.swaps_at_begin);
    const int draws = int(GR_Batch_Stats().draw_calls - g_overlay.draws_at_begin);
    DebugOverlay_BeginDraw();
    if (flags & kOverlayTimings) {
        DrawTimingBars();
        DebugOverlay_PrintOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", fps, swaps, draws);
    }
    if (flags & kOverlayPanel) DrawPanel(flags);
    if (g_overlay.hooks.audio_display != nullptr) {
        if (flags & kOverlayAudio) g_overlay.hooks.audio_display(kOverlayAudio);
        if (flags & kOverlayAudioSync) g_overlay.hooks.audio_display(kOverlayAudioSync);
    }
    DebugOverlay_EndDraw();
}

// There is one place for the saved matrices and shader, so calls can't nest: a second one before
// DebugOverlay_EndDraw would overwrite them with the overlay's own.
void DebugOverlay_BeginDraw()
{
    OverlayState& o = g_overlay;
    // Sends out the batched vertices while the state they were meant for is still set.
    GraphicsFlush();
    GPUState::Push();
    GR_Transform_Get(kTransformProjection, &o.projection);
    GR_Transform_Get(kTransformView, &o.view);
    GR_Transform_Get(kTransformWorld, &o.world);
    o.shader = Shader_Current();
    Shader_SetPending(nullptr);
    Shader_Apply();
    const GraphicsDevice& gd = GR_Graphics();
    // Keeps the divisions below from dividing by zero.
    const int w = gd.backbuffer_width > 0 ? gd.backbuffer_width : 1;
    const int h = gd.backbuffer_height > 0 ? gd.backbuffer_height : 1;
    // Moves the top left corner to the origin of window pixels. The 16000 puts the overlay's small
    // depths, 0 to 0.7, well inside the projection's range of 1 to 32000.
    GR_Transform_Set(kTransformView, Matrix_BuildTranslation(-float(w / 2) - 1.0f / float(w),
                                                             -float(h / 2) + 1.0f / float(h), 16000.0f));
    // The negative height makes y grow downwards.
    GR_Transform_Set(kTransformProjection, Matrix_BuildOrtho(float(w), -float(h), 1.0f, 32000.0f));
    GR_Transform_Set(kTransformWorld, Matrix_Identity());
    GPUState::SetRenderState(GPU_ZENABLE, 0);
    GPUState::SetRenderState(GPU_CULLMODE, 0);  // none
    GPUState::SetRenderState(GPU_LIGHTING, 0);
    GPUState::SetRenderState(GPU_FOGENABLE, 0);
    GPUState::SetRenderState(GPU_ALPHABLENDENABLE, 1);
    GR_Draw_SetBlendMode(0);
}

void DebugOverlay_EndDraw()
{
    OverlayState& o = g_overlay;
    // The overlay's last batch must go out before its state is taken away.
    GraphicsFlush();
    // The kept projection already holds its half-pixel offset.
    const bool half_pixel = GR_Transform_GetHalfPixelOffset();
    GR_Transform_SetHalfPixelOffset(false);
    GR_Transform_Set(kTransformProjection, o.projection);
    GR_Transform_SetHalfPixelOffset(half_pixel);
    GR_Transform_Set(kTransformView, o.view);
    GR_Transform_Set(kTransformWorld, o.world);
    GPUState::Pop();
    Shader_SetPending(o.shader);
    Shader_Apply();
}

// Prints up to count bytes, or the whole text if count is negative or too large, and returns how
// far the pen moved. If no vertices can be had, it still returns the advance.
float DebugOverlay_Print(float x, float y, float scale_x, float scale_y, uint32_t colour, const char* text, int count)
{
    if (text == nullptr) return 0.0f;
    const int length = int(std::strlen(text));
    if (count < 0 || count > length) count = length;
    if (count == 0) return 0.0f;
    const OverlayState& o = g_overlay;
    // Takes six vertices for each byte; those of characters that draw nothing are given back at
    // the end.
    auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, FontTexture(), kLayoutColourTex, count * 6));
    const float start = std::trunc(x);
    float px = start;
    const float py = std::trunc(y);
    const uint32_t c = Colour_SwapRedBlue(colour);
    int unused = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned code = static_cast<unsigned char>(text[i]);
        if (code == '\t') {
            // Tab stops lie every 64 pixels from the window's left, not from the text's start.
            // From 70 the pen goes to 128; on 64 it stays, so a second tab in a row adds nothing.
            px = std::floor((px + 63.0f) / 64.0f) * 64.0f;
            unused += 6;
            continue;
        }
        const uint8_t* g = code < kGlyphCodes ? o.glyphs[code] : o.glyphs[unsigned(' ')];
        // Codes above the table advance by the space's width.
        const float gw = float(code < kGlyphCodes ? g[2] : o.glyphs[unsigned(' ')][2]);
        if (code == ' ' || code >= kGlyphCodes || code < 32 || v == nullptr) {
            px += gw * scale_x;
            unused += 6;
            continue;
        }
        const float x1 = px + gw * scale_x, y1 = py + float(g[3]) * scale_y;
        // A box of {64, 32, 8, 16} gives u from 0.25 to 0.28125 and v from 0.25 to 0.375.
        const float u0 = float(g[0]) / kFontWidth, u1 = float(g[0] + g[2]) / kFontWidth;
        const float v0 = float(g[1]) / kFontHeight, v1 = float(g[1] + g[3]) / kFontHeight;
        *v++ = Vertex(px, py, 0.7f, c, u0, v0);
        *v++ = Vertex(x1, py, 0.7f, c, u1, v0);
        *v++ = Vertex(x1, y1, 0.7f, c, u1, v1);
        *v++ = Vertex(x1, y1, 0.7f, c, u1, v1);
        *v++ = Vertex(px, y1, 0.7f, c, u0, v1);
        *v++ = Vertex(px, py, 0.7f, c, u0, v0);
        px = x1;
    }
    // v moves on only for drawn glyphs, so the spare vertices are all at the end. "ab c" takes 24,
    // writes 18 and returns 6.
    if (v != nullptr && unused > 0) GR_Batch_ReturnVertices(unused);
    return px - start;
}

float DebugOverlay_Printf(float x, float y, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0.0f;
    va_list args;
    va_start(args, format);
    const float advance = VPrint(x, y, colour, format, args);
    va_end(args);
    return advance;
}

// Prints the text four times, shifted one pixel diagonally, then once on top in its own colour.
// The 2 added to the advance allows for the outline on both sides.
float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0.0f;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& d : offsets) DebugOverlay_Print(x + d[0], y + d[1], 1.0f, 1.0f, outline, text, -1);
    return DebugOverlay_Print(x, y, 1.0f, 1.0f, colour, text, -1) + 2.0f;
}

float DebugOverlay_PrintCentred(float y, int width, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0.0f;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The added 1 rounds up: a text 31 wide in 100 starts at 35, not 34. A text wider than the
    // space starts left of it.
    const int x = (width + 1 - DebugOverlay_TextWidth(text, -1)) / 2;
    return DebugOverlay_Print(float(x), y, 1.0f, 1.0f, colour, text, -1);
}

// Measures at scale 1. A tab counts as its glyph's width here, not as a move to the next stop as
// in DebugOverlay_Print.
int DebugOverlay_TextWidth(const char* text, int count)
{
    if (text == nullptr) return 0;
    int width = 0;
    for (int i = 0; text[i] != '\0' && (count < 0 || i < count); ++i) {
        const unsigned code = static_cast<unsigned char>(text[i]);
        width += g_overlay.glyphs[code < kGlyphCodes ? code : ' '][2];
    }
    return width;
}

// The colour goes into the vertices as given, while DebugOverlay_Print swaps red and blue first,
// so the two take opposite channel orders.
void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour)
{
    auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLESTRIP, GR_WhiteTexture(), kLayoutColourTex, 4));
    if (v == nullptr) return;
    v[0] = Vertex(x, y + h, 0.0f, colour);
    v[1] = Vertex(x, y, 0.0f, colour);
    v[2] = Vertex(x + w, y + h, 0.0f, colour);
    v[3] = Vertex(x + w, y, 0.0f, colour);
}

int DebugOverlay_LineHeight() { return g_overlay.line_height; }

void Display_LogFPSSummary()
{
    const FrameRateStats& s = DebugTimings_Stats();
    ErrorConsole->Output("----------------------------------------------------------\n");
    ErrorConsole->Output("minFPS, maxFPS, avgFPS\n");
    // Before any rate was taken the statistics hold only their start values.
    if (s.min_fps <= s.max_fps)
        ErrorConsole->Output("%d, %d, %d\n", s.min_fps, s.max_fps, s.avg_fps);
    else
        ErrorConsole->Output("not measured: %lld frames ran, the rates are taken from the 102nd frame on\n",
                             static_cast<long long>(s.frames));
    ErrorConsole->Output("----------------------------------------------------------\n");
}

// Drops the id without releasing the texture; the next text drawn makes a new one.
void DebugOverlay_ForgetFont() { g_overlay.font_texture = -1; }

// Keeps the glyph table and line height, so text can still be measured afterwards.
void DebugOverlay_Reset()
{
    OverlayState& o = g_overlay;
    o.hooks = DebugOverlayHooks{};
    o.font_texture = -1;
    o.gesture = nullptr;
    o.gesture_step = 0;
    o.swaps_at_begin = o.draws_at_begin = 0;
}
