// The render-state cache: dirty bits, translation into device states, the
// state stack, and the setters around it.
#include <cstring>

#include "fake_fixture.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/gpu_state.h"

namespace {

using GPUStateCache = FakeGraphics;

// A state is dirty when its wanted value differs from the one last applied, not when it was merely
// touched. Mode 0 is what the cache starts with, so going back to it clears the mark.
TEST_F(GPUStateCache, ChangeAndReversalBeforeFlushSendNothing)
{
    GR_Draw_SetBlendMode(1);  // additive
    EXPECT_TRUE(GPUState::IsDirty());
    GR_Draw_SetBlendMode(0);  // back to normal
    EXPECT_FALSE(GPUState::IsDirty());
    GraphicsFlush();
    EXPECT_EQ(fake->Count("SetRenderState"), 0);
}

TEST_F(GPUStateCache, SettingTheWantedValueAgainCostsNothing)
{
    // The first flush makes 3 the applied value; the log is then cleared so that only the second,
    // equal request is counted.
    GPUState::SetRenderState(GPU_ZFUNC, 3);
    GraphicsFlush();
    fake->ClearLog();
    GPUState::SetRenderState(GPU_ZFUNC, 3);
    EXPECT_FALSE(GPUState::IsDirty());
    GraphicsFlush();
    EXPECT_EQ(fake->Count("SetRenderState"), 0);
}

TEST_F(GPUStateCache, OnlyDirtyValuesAreSentInAscendingOrder)
{
    // Set in the opposite order to the one expected, so the calls must follow the ids and not the
    // order of the requests.
    GPUState::SetRenderState(GPU_CULLMODE, 1);
    GPUState::SetRenderState(GPU_SRCBLEND, 2);
    GraphicsFlush();
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0].a, RS_SRCBLEND);
    EXPECT_EQ(fake->calls[0].b, (uint64_t)BLEND_ONE);
    EXPECT_EQ(fake->calls[1].a, RS_CULLMODE);
    EXPECT_EQ(fake->calls[1].b, (uint64_t)CULL_CW);
}

// One row of the table: after `engine` is set under `id` and flushed, the device must hold
// `device` under `state`.
struct Translation {
    int id;
    uint32_t engine;
    DeviceRenderState state;
    uint32_t device;
};

TEST_F(GPUStateCache, EngineValuesTranslateToDeviceValues)
{
    // Several rows use values past the known ones to pin the fallback: cull mode 7 gives no
    // culling, fill mode 9 gives solid, blend factor 18 gives zero. The colour write mask keeps
    // four bits, so 0x1F becomes 15.
    const Translation table[] = {
        {GPU_CULLMODE, 2, RS_CULLMODE, CULL_CCW},     {GPU_CULLMODE, 7, RS_CULLMODE, CULL_NONE},
        {GPU_FILLMODE, 1, RS_FILLMODE, FILL_POINT},   {GPU_FILLMODE, 9, RS_FILLMODE, FILL_SOLID},
        {GPU_SHADEMODE, 1, RS_SHADEMODE, SHADE_FLAT}, {GPU_SHADEMODE, 0, RS_SHADEMODE, SHADE_GOURAUD},
        {GPU_ZFUNC, 0, RS_ZFUNC, CMP_ALWAYS},         {GPU_ZFUNC, 7, RS_ZFUNC, CMP_GREATEREQUAL},
        {GPU_SRCBLEND, 18, RS_SRCBLEND, BLEND_ZERO},  {GPU_DESTBLEND, 17, RS_DESTBLEND, BLEND_INVSRCCOLOR2},
        {GPU_STENCILPASS, 9, RS_STENCILPASS, STENCILOP_KEEP},
        {GPU_STENCILFAIL, 3, RS_STENCILFAIL, STENCILOP_REPLACE},
        {GPU_FOGTABLEMODE, 7, RS_FOGTABLEMODE, FOG_LINEAR},
        {GPU_COLORWRITEENABLE, 0x1F, RS_COLORWRITEENABLE, 15},
    };
    for (const Translation& t : table) {
        GPUState::SetRenderState(t.id, t.engine);
        GraphicsFlush();
        // Checks what the device holds rather than that a call was made, so the order of the rows
        // does not matter.
        EXPECT_EQ(fake->render_state[t.state], t.device) << "engine id " << t.id << " value " << t.engine;
    }
}

TEST_F(GPUStateCache, KeptOnlyIdsNeverReachTheDevice)
{
    // These ids are stored and can be read back, but a flush passes them over.
    for (int id : {0, 14, 19, 22, 33, 34, 35}) GPUState::SetRenderState(id, 77);
    GraphicsFlush();
    EXPECT_EQ(fake->Count("SetRenderState"), 0);
    EXPECT_EQ(GPUState::GetRenderState(34), 77u);
    // Reads outside the tables answer 0: render ids end at 35, and stage 8 and sampler id 10 are
    // each past their end.
    EXPECT_EQ(GPUState::GetRenderState(36), 0u);
    EXPECT_EQ(GPUState::GetSamplerState(8, 0), 0u);
    EXPECT_EQ(GPUState::GetSamplerState(0, 10), 0u);
}

TEST_F(GPUStateCache, SamplerStatesOfStageSevenReachTheDevice)
{
    // One setter writes a pair of states: interpolation sets both the magnifying and the minifying
    // filter, repeat sets both address directions. The checks below take U for clamping and V for
    // wrapping.
    GR_Texture_SetInterpolationExt(7, false);
    GR_Texture_SetRepeatExt(7, false);
    GraphicsFlush();
    EXPECT_EQ(fake->sampler_state[7][SAMP_MAGFILTER], (uint32_t)TEXF_POINT);
    EXPECT_EQ(fake->sampler_state[7][SAMP_MINFILTER], (uint32_t)TEXF_POINT);
    EXPECT_EQ(fake->sampler_state[7][SAMP_ADDRESSU], (uint32_t)TADDRESS_CLAMP);
    GR_Texture_SetRepeatExt(7, true);
    GraphicsFlush();
    EXPECT_EQ(fake->sampler_state[7][SAMP_ADDRESSV], (uint32_t)TADDRESS_WRAP);
    EXPECT_TRUE(GR_RenderSettings().repeat[7]);
}

TEST_F(GPUStateCache, PushAndPopRestoreTheWantedSet)
{
    GR_Draw_SetBlendMode(0);
    // The flush makes mode 0 the applied set. Nothing is flushed between Push and Pop, so once Pop
    // restores the wanted values they equal the applied ones, the sampler change on stage 3
    // included.
    GraphicsFlush();
    GPUState::Push();
    GR_Draw_SetBlendMode(1);
    GR_Texture_SetInterpolationExt(3, false);
    GPUState::Pop();
    // Back to what was applied: nothing left to send.
    EXPECT_FALSE(GPUState::IsDirty());
    EXPECT_EQ(GPUState::GetRenderState(GPU_DESTBLEND), 6u);
    EXPECT_EQ(GPUState::Record().depth, 0);
}

TEST_F(GPUStateCache, StackStopsAtThirtyTwoAndPopBelowBottomRestoresEntryZero)
{
    // Value 1 goes into entry 0 and the loop puts i into entry i - 1, so 32 fills entry 31 and the
    // stack is full. The push with 33 is ignored: depth stays 32 and entry 31 keeps 32.
    GPUState::SetRenderState(GPU_ALPHAREF, 1);
    GPUState::Push();
    for (int i = 2; i <= 33; ++i) {
        GPUState::SetRenderState(GPU_ALPHAREF, (uint32_t)i);
        GPUState::Push();
    }
    EXPECT_EQ(GPUState::Record().depth, 32);
    EXPECT_EQ(GPUState::Record().stack[31][GPU_ALPHAREF], 32u);  // the 33rd push changed nothing
    // The last of the 32 pops restores entry 0, which holds 1.
    for (int i = 0; i < 32; ++i) GPUState::Pop();
    EXPECT_EQ(GPUState::GetRenderState(GPU_ALPHAREF), 1u);
    // A value different from entry 0, so that the restore by the pop at depth 0 can be seen.
    GPUState::SetRenderState(GPU_ALPHAREF, 99);
    GPUState::Pop();  // at depth 0
    EXPECT_EQ(GPUState::Record().depth, 0);
    EXPECT_EQ(GPUState::GetRenderState(GPU_ALPHAREF), 1u);
}

TEST_F(GPUStateCache, ApplyAllResendsEveryRenderStateAndStageZero)
{
    // Nothing was changed beforehand, so a flush would have nothing to send; these calls come from
    // ApplyAll ignoring the dirty marks.
    GPUState::ApplyAll();
    int stage0 = 0, others = 0;
    // For a sampler call the field a is the stage, so this counts stage 0 apart from the others.
    for (const FakeCall& c : fake->calls)
        if (c.op == "SetSamplerState") (c.a == 0 ? stage0 : others)++;
    EXPECT_EQ(stage0, 4);  // the four sampler ids that are sent
    EXPECT_EQ(others, 0);
    EXPECT_EQ(Sent(RS_ZENABLE), 1);
    EXPECT_EQ(Sent(RS_STENCILWRITEMASK), 1);
}

TEST_F(GPUStateCache, SerialisesRenderIdsOneToThirtyFive)
{
    // 35 ids of 4 bytes each make 140. Id 0 is left out, so id n starts at byte (n - 1) * 4;
    // memcpy reads the words without relying on alignment.
    uint8_t out[140];
    EXPECT_EQ(GPUState::SerialiseRenderStates(out), 35);
    uint32_t v;
    std::memcpy(&v, out + (GPU_STENCILMASK - 1) * 4, 4);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    std::memcpy(&v, out + (GPU_SRCBLEND - 1) * 4, 4);
    EXPECT_EQ(v, 5u);
}

TEST_F(GPUStateCache, BlendModesAndSetters)
{
    // Source and destination factors for each blend kind, in engine values. The unknown kind 9
    // gets the same pair as kind 0, and the alpha factors always match the colour ones.
    struct Mode {
        int kind;
        uint32_t src, dst;
    } modes[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {9, 5, 6}};
    for (const Mode& m : modes) {
        GR_Draw_SetBlendMode(m.kind);
        EXPECT_EQ(GPUState::GetRenderState(GPU_SRCBLEND), m.src);
        EXPECT_EQ(GPUState::GetRenderState(GPU_DESTBLEND), m.dst);
        EXPECT_EQ(GPUState::GetRenderState(GPU_SRCBLENDALPHA), m.src);
        EXPECT_EQ(GPUState::GetRenderState(GPU_DESTBLENDALPHA), m.dst);
    }
    // The four flags fill bits 0 to 3 in argument order, so the first and third give 1 + 4 = 5.
    GR_Draw_SetColourWriteEnable(true, false, true, false);
    EXPECT_EQ(GPUState::GetRenderState(GPU_COLORWRITEENABLE), 5u);
    GR_3D_SetCulling(true);
    EXPECT_EQ(GPUState::GetRenderState(GPU_CULLMODE), 2u);
    GR_3D_SetHidden(true);  // not in 3D mode: depth test stays off
    EXPECT_EQ(GPUState::GetRenderState(GPU_ZENABLE), 0u);
}

TEST_F(GPUStateCache, FogRangeFollowsTheOrthographicProjection)
{
    // Under an orthographic projection the requested range 1 to 32000 is replaced by 0 to 1. The
    // cache holds both ends as the bits of a float, hence the memcpy, and the colour gets a full
    // alpha byte.
    GR_3D_SetFog(true, 0xFFFFFF, 1, 32000);
    float start, end;
    uint32_t u = GPUState::GetRenderState(GPU_FOGSTART);
    std::memcpy(&start, &u, 4);
    u = GPUState::GetRenderState(GPU_FOGEND);
    std::memcpy(&end, &u, 4);
    EXPECT_FLOAT_EQ(start, 0.0f);
    EXPECT_FLOAT_EQ(end, 1.0f);
    EXPECT_EQ(GPUState::GetRenderState(GPU_FOGENABLE), 1u);
    EXPECT_EQ(GPUState::GetRenderState(GPU_FOGTABLEMODE), 3u);
    EXPECT_EQ(GPUState::GetRenderState(GPU_FOGCOLOR), 0xFFFFFFFFu);

    // Without fog support the request is refused.
    fake->caps.table_fog = fake->caps.vertex_fog = false;
    // Fog was on from the first half, so the refused request must also switch it off, in the
    // settings and in the cached state alike.
    GR_3D_SetFog(true, 0xFF, 0, 10);
    EXPECT_FALSE(GR_RenderSettings().fog_enable);
    EXPECT_EQ(GPUState::GetRenderState(GPU_FOGENABLE), 0u);
}

}  // namespace
