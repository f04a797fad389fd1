// The game's drawing calls: record when asked, then hand to the runner.
#include "game/common/game_draw.h"

#include <initializer_list>

#include "core/system/error.h"
#include "core/values/rvalue.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/builtins/builtins_text.h"
#include "draw/text/text.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "gfx/device/gpu_state.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/surface.h"

namespace {

// Null means recording is off. The list belongs to whoever set it and must stay alive until the
// recorder is changed or set back to null.
std::vector<DrawCall>* g_recorder = nullptr;

// Arguments are stored as doubles in the order each call lists them, so code that reads a record
// depends on that order. A null text is stored as an empty string, the same as for calls that have
// no text.
void Record(DrawOp op, std::initializer_list<double> args, const char* text = nullptr)
{
    if (g_recorder == nullptr) return;
    g_recorder->push_back(DrawCall{op, std::vector<double>(args), text != nullptr ? text : ""});
}

// Callers record first and check afterwards, so a draw from a missing surface still appears in the
// recording, then reports the error and is skipped.
bool SurfaceUsable(int32_t surface)
{
    if (Surface_Exists(surface)) return true;
    Error_ReportRuntime("Trying to use non-existing surface.", false);
    return false;
}

}  // namespace

void GameDraw_SetRecorder(std::vector<DrawCall>* calls) { g_recorder = calls; }

void GameDraw_SetColour(uint32_t colour)
{
    Record(DrawOp::Colour, {double(colour)});
    GR_Draw_SetColour(colour);
}

// Drops the top byte so that only the 24 colour bits come back: 0xFF112233 is returned as
// 0x112233.
uint32_t GameDraw_GetColour() { return GR_Draw_GetColour() & 0xFFFFFFu; }

void GameDraw_SetAlpha(float alpha)
{
    Record(DrawOp::Alpha, {alpha});
    GR_Draw_SetAlpha(alpha);
}

void GameDraw_SetFont(int32_t font)
{
    Record(DrawOp::Font, {double(font)});
    Graphics_DrawSetFont(font);
}

void GameDraw_SetHAlign(int32_t align)
{
    Record(DrawOp::HAlign, {double(align)});
    Graphics_DrawSetHAlign(align);
}

void GameDraw_SetBlendMode(int32_t mode)
{
    Record(DrawOp::BlendMode, {double(mode)});
    Graphics_DrawSetBlendMode(mode);
}

void GameDraw_EnableAlphaBlend(bool on)
{
    Record(DrawOp::AlphaBlend, {on ? 1.0 : 0.0});
    GPUState::SetRenderState(GPU_ALPHABLENDENABLE, on ? 1u : 0u);
}

void GameDraw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    Record(DrawOp::Rectangle, {x1, y1, x2, y2, outline ? 1.0 : 0.0});
    GR_Draw_Rectangle(x1, y1, x2, y2, outline);
}

void GameDraw_Text(float x, float y, const char* text)
{
    Record(DrawOp::Text, {x, y}, text);
    Text_Draw(x, y, text, -1, -1);
}

// Runs the draw_text_outlined script through the code table, so it shares that script's effect of
// leaving the draw colour white. The argument order must match what the script reads: x, y, text,
// text colour, outline colour.
void GameDraw_TextOutlined(CInstance* self, float x, float y, const char* text, uint32_t colour, uint32_t outline)
{
    Record(DrawOp::TextOutlined, {x, y, double(colour), double(outline)}, text);
    RValue ax = RValue_MakeReal(x), ay = RValue_MakeReal(y), at = RValue_MakeUndefined();
    RValue_CreateString(&at, text);
    RValue ac = RValue_MakeReal(colour), ao = RValue_MakeReal(outline);
    RValue result = RValue_MakeUndefined();
    Game_CallScript(script_id::draw_text_outlined, self, self, &result, {&ax, &ay, &at, &ac, &ao});
    RValue_Free(&result);
    // The string made for the call is owned here and has to be freed after the script returns, not
    // before; the real arguments hold no payload to free.
    RValue_Free(&at);
}

void GameDraw_Sprite(CInstance* self, int32_t sprite, int32_t frame, float x, float y)
{
    Record(DrawOp::Sprite, {double(sprite), double(frame), x, y});
    Graphics_DrawSprite(self, sprite, frame, x, y);
}

void GameDraw_SpriteExt(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha)
{
    Record(DrawOp::SpriteExt, {double(sprite), double(frame), x, y, xscale, yscale, angle, double(colour), alpha});
    Graphics_DrawSpriteExt(self, sprite, frame, x, y, xscale, yscale, angle, colour, alpha);
}

void GameDraw_ClearAlpha(uint32_t colour, float alpha)
{
    Record(DrawOp::ClearAlpha, {double(colour), alpha});
    GR_Draw_ClearAlpha(colour, alpha);
}

// The request is recorded before it is tried, so an entry doesn't prove that the target changed;
// the returned value tells that.
bool GameDraw_SurfaceSetTarget(int32_t surface)
{
    Record(DrawOp::SurfaceTarget, {double(surface)});
    return Graphics_SurfaceSetTarget(surface);
}

bool GameDraw_SurfaceResetTarget()
{
    Record(DrawOp::SurfaceReset, {});
    return Surface_ResetTarget();
}

void GameDraw_Surface(int32_t surface, float x, float y)
{
    Record(DrawOp::Surface, {double(surface), x, y});
    if (SurfaceUsable(surface)) Surface_Draw(surface, x, y);
}

void GameDraw_SurfaceStretched(int32_t surface, float x, float y, float width, float height)
{
    Record(DrawOp::SurfaceStretched, {double(surface), x, y, width, height});
    // The surface is checked first, so a missing one is reported even when the size is zero. An
    // empty or negative size on an existing surface draws nothing and reports nothing.
    if (!SurfaceUsable(surface) || width <= 0.0f || height <= 0.0f) return;
    // Uses white as the blend colour and the current draw alpha, so an earlier GameDraw_SetAlpha
    // affects this call. GameDraw_SurfacePartExt takes both from its caller instead.
    Surface_DrawStretched(surface, x, y, width, height, 0xFFFFFFu, GR_Draw_GetAlpha());
}

void GameDraw_SurfacePartExt(int32_t surface, float left, float top, float width, float height, float x, float y,
                             float xscale, float yscale, uint32_t colour, float alpha)
{
    Record(DrawOp::SurfacePartExt,
           {double(surface), left, top, width, height, x, y, xscale, yscale, double(colour), alpha});
    if (SurfaceUsable(surface))
        Surface_DrawPart(surface, left, top, width, height, x, y, xscale, yscale, colour, alpha);
}
