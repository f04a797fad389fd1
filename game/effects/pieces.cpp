// Effect pieces: a one-shot animation, an additive flash, a severed body part
// that falls, slides, thuds once and lies still in its costume colour with
// the blood of the fight on it, and a thrown object that spins and falls out
// of the room.
#include "draw/builtins/builtins_graphics.h"
#include "game/duel_assets.h"
#include "game/effects/blood.h"
#include "game/effects/calls.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"

using namespace fx;

namespace {
// Four kinds of effect object share this code but no state. The body part is the involved one:
// Piece_Create gives each variable a starting value, Piece_Step slows it and sounds the thud,
// Piece_AnimationEnd freezes it, and Piece_Draw chooses between plain and recoloured drawing.
// Until col, torso or head is changed after creation, a piece is drawn plain and without blood.
// The numbers below index the frame names.
constexpr int32_t kAnimEnd = 51;
constexpr int32_t kPieceCreate = 52, kPieceStep = 53, kPieceEnd = 54, kPieceDraw = 55;
constexpr int32_t kThrownCreate = 136, kThrownStep = 137;
constexpr int32_t kShineCreate = 161, kShineEnd = 162, kShineDrawEnd = 163;
constexpr int32_t kAdditive = 1, kPiecesNormal = 0;
}  // namespace

RValue* Anim_AnimationEnd(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kAnimEnd]);
    Destroy(self);
    return result;
}

RValue* Shine_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kShineCreate]);
    self->image_speed = 0.4f;
    return result;
}

RValue* Shine_AnimationEnd(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kShineEnd]);
    Destroy(self);
    return result;
}

RValue* Shine_DrawEnd(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kShineDrawEnd]);
    Graphics_DrawSetBlendMode(kAdditive);
    Graphics_DrawSelf(self);
    // The blend mode is global drawing state; left additive, it would brighten whatever is drawn
    // next.
    Graphics_DrawSetBlendMode(kPiecesNormal);
    return result;
}

RValue* Piece_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kPieceCreate]);
    // Piece_Draw takes kNoone as "no recolouring". An unset variable would read as NaN, fail that
    // comparison and send the piece through the shader.
    SetNum(self, var::col, kNoone);
    SetNum(self, var::torso, 0);
    SetNum(self, var::head, 0);
    // Looked up once here, not every frame.
    SetNum(self, var::hnd_colorIn, ShaderUniform(self, asset::shColorReplaceBlend, "colorIn"));
    SetNum(self, var::hnd_colorOut, ShaderUniform(self, asset::shColorReplaceBlend, "colorOut"));
    SetNum(self, var::hnd_colorTolerance, ShaderUniform(self, asset::shColorReplaceBlend, "colorTolerance"));
    SetNum(self, var::hnd_blend, ShaderUniform(self, asset::shColorReplaceBlend, "blend"));
    // The colour in the sprite that the shader replaces with col.
    SetNum(self, var::colorIn, MakeColour(79, 93, 125));
    SetNum(self, var::bloodsurf, kNoone);
    SetNum(self, var::stainsurf, kNoone);
    SetNum(self, var::stencil, kNoone);
    SetNum(self, var::state, kNoone);
    SetNum(self, var::hspd, 0);
    SetNum(self, var::splat, 1);
    SetNum(self, var::xoffs, 0);
    SetNum(self, var::c_blood, kWhite);
    SetNum(self, var::tag, kNoone);
    return result;
}

// The thud needs image_speed other than 0 because a piece at rest stays on its last frame, which
// also passes the frame test. With 8 frames the test holds once image_index is above 6. The check
// for a playing sound keeps the thud from restarting on each step, and also holds it back while
// another piece's thud is heard.
RValue* Piece_Step(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kPieceStep]);
    frame.Line(1);
    Builtin(self, bi::action_set_friction, {0.005});
    frame.Line(2);
    // The thud starts as the fall passes into its second-to-last frame.
    if (!Eq(self->image_speed, 0) && Gt(self->image_index, SpriteFrames(self, self->sprite_index) - 2) &&
        !SoundPlaying(self, asset::s_fall2))
        Builtin(self, bi::audio_play_sound, {double(asset::s_fall2), 2, 0});
    return result;
}

RValue* Piece_AnimationEnd(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kPieceEnd]);
    self->image_speed = 0;
    self->SetSpeed(0);
    // Frames count from 0, so a sprite of 8 frames rests on frame 7. With image_speed at 0,
    // Piece_Step stays silent from now on.
    self->image_index = float(SpriteFrames(self, self->sprite_index) - 1);
    SetDepth(self, -3);
    return result;
}

RValue* Piece_Draw(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kPieceDraw]);
    if (Eq(Num(self, var::col), kNoone)) {
        frame.Line(1);
        Graphics_DrawSelf(self);
    } else {
        frame.Line(2);
        // The shader must be set before its uniforms, which go to the current shader.
        Builtin(self, bi::shader_set, {double(asset::shColorReplaceBlend)});
        // The uniforms are sent again on every draw because pieces share one shader while col can
        // differ between them.
        Script(script_id::shader_set_uniform_color, self, other, {Num(self, var::hnd_colorIn), Num(self, var::colorIn), 1});
        Script(script_id::shader_set_uniform_color, self, other, {Num(self, var::hnd_colorOut), Num(self, var::col), 1});
        Builtin(self, bi::shader_set_uniform_f, {Num(self, var::hnd_colorTolerance), 0.1, 0.8, 0.8, 1});
        Builtin(self, bi::shader_set_uniform_f, {Num(self, var::hnd_blend), 1});
        Graphics_DrawSelf(self);
        // Without the reset, later drawing would still go through the recolouring shader.
        Builtin(self, bi::shader_reset, {});
    }
    frame.Line(3);
    // Runs after the shader is reset, so the recolouring does not touch the blood. Pieces that are
    // neither torso nor head skip it.
    if (Eq(Num(self, var::torso), 1) || Eq(Num(self, var::head), 1))
        Script(script_id::scr_bloodsurfacelite, self, other, {});
    return result;
}

RValue* Thrown_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kThrownCreate]);
    // Drawn once, so each object keeps its own turning speed and direction, up to 5 degrees a step
    // either way.
    SetNum(self, var::spin, RandomRange(-5, 5));
    return result;
}

RValue* Thrown_Step(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kThrownStep]);
    self->SetImageAngle(float(self->image_angle + Num(self, var::spin)));
    self->SetVSpeed(float(double(self->vspeed) + 0.2));
    // The margin of 40 lets the sprite drop out of sight before it goes: in a room 240 high, the
    // object is destroyed once y passes 280.
    if (Gt(self->y, RoomHeight(self) + 40)) Destroy(self);
    return result;
}
