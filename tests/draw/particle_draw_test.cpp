// Drawing particles on the recording fake, and the particle group's names.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../support/builtin_call.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/maths/random.h"
#include "draw/builtins/actions_particle.h"
#include "draw/builtins/builtins_particle.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "draw/assets/runner_images.h"
#include "fixture.h"
#include "gfx/textures/embedded_image.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/textures/texture.h"
#include "gfx/pipeline/transform.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

namespace {

// Draws particles on the fake device and reads back its calls and vertices. SetUp clears particles
// and effects, seeds the random numbers, registers the runner's image table and then makes the
// particle textures; the log is emptied last, so that calls made while preparing stay out of the
// tests' counts. The table is a member, so its bytes stay alive until TearDown has reset the
// registration.
class ParticleDraw : public DrawTest {
protected:
    std::vector<uint8_t> table;

    void SetUp() override
    {
        DrawTest::SetUp();
        Particle_FreeAll();
        Effect_Reset();
        Random_Seed(5);
        table = RunnerImage_BuildTable();
        ASSERT_TRUE(EmbeddedImage_Register(table.data(), table.size()));
        Particle_CreateTextures();
        fake->ClearLog();
    }
    void TearDown() override
    {
        Particle_FreeAll();
        Particle_ForgetTextures();
        EmbeddedImage_Reset();
        DrawTest::TearDown();
    }

    // The destination blend factors set, in order.
    std::vector<uint64_t> DestBlends() const
    {
        // Collects only what reached the device: a is the state that was set and b its new value.
        std::vector<uint64_t> out;
        for (const FakeCall& c : fake->calls)
            if (c.op == "SetRenderState" && c.a == RS_DESTBLEND) out.push_back(c.b);
        return out;
    }
};

TEST_F(ParticleDraw, TheRunnerImageTableHoldsEighteenImagesFromOffset256)
{
    EXPECT_EQ(EmbeddedImage_Count(), kRunnerImageCount);
    uint32_t first_offset = 0;
    // The offset is a 32-bit field eight bytes into a plain byte table, so it is copied out rather
    // than read through a cast pointer.
    std::memcpy(&first_offset, table.data() + 8, 4);
    EXPECT_EQ(first_offset, 256u);
    for (int i = 0; i < kShapeCount; ++i) {
        // The images are numbered from 1 and the shapes from 0, so shape i is image i + 1.
        const int id = EmbeddedImage_CreateTexture(i + 1);
        ASSERT_GE(id, 0);
        EXPECT_EQ(GR_Texture_Get(id)->width, 64);
        GR_Texture_Free(id);
    }
    const int font = EmbeddedImage_CreateTexture(15);
    EXPECT_EQ(GR_Texture_Get(font)->width, 256);
    EXPECT_EQ(GR_Texture_Get(font)->height, 128);
    GR_Texture_Free(font);
}

TEST_F(ParticleDraw, ShapeParticlesGoOutAsOneBatchOfQuads)
{
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    Particle_TypeShape(t, kShapeDisk);
    // Half of the 64-pixel image is 32, which puts the corners 16 on either side of the centre.
    Particle_TypeSize(t, 0.5f, 0.5f, 0, 0);
    // 0.5 * 255 is 127.5 and is cut to 127, the 0x7F at the top of the expected vertex colour.
    Particle_TypeAlpha1(t, 0.5f);
    // Script colours keep red in the lowest byte, while the vertex has it in the third, hence
    // 0x7FFF0000.
    Particle_TypeColour1(t, 0x0000FF);  // red
    Particle_SystemPosition(ps, 100, 50);
    // The system's position is added before the fraction is dropped: 100 + 10.7 becomes 110 and 50
    // + 20.2 becomes 70.
    Particle_Create(ps, 10.7f, 20.2f, t, 40);
    GR_Graphics().second_generation = true;  // keeps the drawing depth
    GR_Draw_SetDepth(7);
    ParticleSystem_Draw(ps);
    // The batch has to be sent before the calls are counted. Both kinds of draw call are added up,
    // so the test does not depend on which one carries it.
    GraphicsFlush();
    EXPECT_EQ(fake->Count("DrawPrimitive") + fake->Count("DrawPrimitiveUP"), 1);
    const std::vector<VertexColourTex> v = Drawn();
    // Forty particles of two triangles each make 40 * 6 vertices.
    ASSERT_EQ(v.size(), 240u);
    // Truncated position 110, 70; corners +-16 at size 0.5.
    EXPECT_EQ(v[0].x, 94);
    EXPECT_EQ(v[0].y, 54);
    EXPECT_EQ(v[2].x, 126);
    EXPECT_EQ(v[2].y, 86);
    EXPECT_EQ(v[0].z, 7);
    EXPECT_EQ(v[0].colour, 0x7FFF0000u);
    // Vertex 0 is the top left corner and 2 the bottom right; the texture's right edge is met at
    // vertex 1 and its lower edge at vertex 4.
    EXPECT_EQ(v[1].u, 1);
    EXPECT_EQ(v[4].v, 1);
}

TEST_F(ParticleDraw, AdditiveTypesSwitchTheBlendAndLeaveItNormal)
{
    const int32_t ps = Particle_SystemCreate(-1, true);
    const int32_t normal = Particle_TypeCreate(), additive = Particle_TypeCreate();
    Particle_TypeBlend(additive, true);
    // The types alternate, so each particle needs another blend than the one before it and none
    // can share a batch: four changes and four draws.
    for (int i = 0; i < 2; ++i) {
        Particle_Create(ps, 0, 0, additive, 1);
        Particle_Create(ps, 0, 0, normal, 1);
    }
    ParticleSystem_Draw(ps);
    GraphicsFlush();
    const std::vector<uint64_t> blends = DestBlends();
    const std::vector<uint64_t> expected = {BLEND_ONE, BLEND_INVSRCALPHA, BLEND_ONE, BLEND_INVSRCALPHA};
    EXPECT_EQ(blends, expected);
    EXPECT_EQ(fake->Count("DrawPrimitive") + fake->Count("DrawPrimitiveUP"), 4);

    // An empty system still leaves the blend normal.
    Particle_SystemClear(ps);
    // An additive blend is left on beforehand, so the normal one found below must have been set by
    // the draw itself.
    GR_Draw_SetBlendMode(1);
    ParticleSystem_Draw(ps);
    EXPECT_EQ(GPUState::GetRenderState(GPU_DESTBLEND), uint32_t(BLEND_INVSRCALPHA));
}

TEST_F(ParticleDraw, DrawOrderAndMissingTypes)
{
    const int32_t ps = Particle_SystemCreate(-1, true);
    const int32_t gone = Particle_TypeCreate(), kept = Particle_TypeCreate();
    // The particles stand at x = 0, 200 and 100 in order of age, so the vertices tell which were
    // drawn and in what order.
    Particle_Create(ps, 0, 0, kept, 1);
    Particle_Create(ps, 200, 0, gone, 1);
    Particle_Create(ps, 100, 0, kept, 1);
    // Destroyed only after its particle was made, so the system still holds a particle whose type
    // is gone.
    Particle_TypeDestroy(gone);
    Particle_SystemDrawOrder(ps, false);
    ParticleSystem_Draw(ps);
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 12u);  // the particle of the destroyed type is skipped
    EXPECT_EQ(v[0].x, 100 - 32);  // newest first
    EXPECT_EQ(v[6].x, -32);
}

// The legacy depth merge: from the deepest depth down, each depth draws
// every automatically drawn system within 0.01 of it, by index (so two
// systems that close are drawn at both depths); a hidden system, one of a
// NaN depth and one moved or hidden since are drawn where they are now.
TEST_F(ParticleDraw, TheDepthMergeDrawsEachDepthsSystemsByIndex)
{
    const int32_t t = Particle_TypeCreate();
    // Systems 0 and 1 lie 0.005 apart and so count as one depth for drawing, yet remain two steps
    // of the walk.
    const float depths[] = {5, 5.005f, 3, 5, std::nanf(""), 4, 8};
    for (int i = 0; i < 7; ++i) {
        const int32_t ps = Particle_SystemCreate(-1, true);
        // The order check at the end depends on the ids being 0 to 6, since each id is encoded in
        // its system's position.
        ASSERT_EQ(ps, i);
        Particle_SystemDepth(ps, depths[i]);
        Particle_SystemPosition(ps, float(100 * i), 0);
        Particle_Create(ps, 0, 0, t, 1);
    }
    // These changes come after creation: system 3 is hidden, 5 moves from depth 4 to 2, and 6 is
    // hidden, shown again and moved from 8 to -1.
    Particle_SystemAutoDraw(3, false);
    Particle_SystemDepth(5, 2);
    Particle_SystemAutoDraw(6, false);
    Particle_SystemAutoDraw(6, true);
    Particle_SystemDepth(6, -1);
    std::vector<float> walked;
    // The walk starts at the deepest system and ends when Particle_NextDepth returns -1e8 or less.
    for (float d = Particle_MaxDepth(); d > -1e8f; d = Particle_NextDepth(d)) {
        walked.push_back(d);
        Particle_DrawAtDepth(d);
    }
    // The old depths 4 and 8 are absent, as is the NaN, so the walk follows the present depths.
    EXPECT_EQ(walked, (std::vector<float>{5.005f, 5, 3, 2, -1}));
    const std::vector<VertexColourTex> v = Drawn();
    std::vector<int> order;
    // Each particle has six vertices and the first lies 32 left of its centre. For system 2 that
    // is x = 168, and (168 + 32) / 100 gives 2 back.
    for (size_t k = 0; k < v.size(); k += 6) order.push_back(int(v[k].x + 32) / 100);
    // Systems 0 and 1 are drawn at 5.005 and again at 5; then come 2 at depth 3, 5 at depth 2 and
    // 6 at depth -1.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 0, 1, 2, 5, 6}));
}

// Calls the particle built-ins by name, without a graphics device. The registry is emptied before
// and after each test, so each test registers the names it needs itself and ids start from
// nothing. Particles and effects are cleared along with it, because they too outlive a single
// test.
class ParticleBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        Builtin_FreeAll();
        Particle_FreeAll();
        Effect_Reset();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Particle_FreeAll();
        Effect_Reset();
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        // Ids follow the order of registration, so an index in this list is also the built-in's
        // id.
        for (int id = 0; id < Builtin_Count(); ++id) {
            const char* name = nullptr;
            Builtin_Get(id, &name, nullptr, nullptr, nullptr);
            out.emplace_back(name);
        }
        return out;
    }
    // The result's number, -99 when the built-in sets none.
    static double Call(const char* name, std::initializer_list<double> reals = {}, CInstance* self = nullptr)
    {
        // The -99 keeps a missing result apart from -1, which some of these built-ins return as an
        // answer.
        const RValue result = CallBuiltinWith(name, self, RealArguments(reals));
        return result.Kind() == VALUE_UNDEFINED ? -99 : result.val;
    }
};

TEST_F(ParticleBuiltins, RegistrationOrderAndTheLayerNames)
{
    Particle_RegisterFunctions(false);
    const std::vector<std::string> legacy = Names();
    ASSERT_EQ(legacy.size(), 61u);
    EXPECT_EQ(legacy.front(), "part_type_create");
    EXPECT_EQ(legacy[44], "part_system_drawit");
    EXPECT_EQ(legacy[45], "part_particles_create");
    EXPECT_EQ(legacy.back(), "effect_clear");
    int id = -1;
    EXPECT_FALSE(Builtin_Find("part_system_create_layer", &id));

    // Emptied so that the second registration is listed from id 0 and its indexes can be compared
    // with the first.
    Builtin_FreeAll();
    Particle_RegisterFunctions(true);
    const std::vector<std::string> layered = Names();
    ASSERT_EQ(layered.size(), 64u);
    // The three layer names go in after part_system_drawit, which moves part_particles_create from
    // 45 to 48 and the total from 61 to 64.
    EXPECT_EQ(layered[45], "part_system_create_layer");
    EXPECT_EQ(layered[46], "part_system_get_layer");
    EXPECT_EQ(layered[47], "part_system_layer");
    EXPECT_EQ(layered[48], "part_particles_create");

    BuiltinRoutine colour = nullptr, colour3 = nullptr;
    int argc = 0;
    // The spelling without a number is the three-colour form: four arguments, and the same routine
    // as part_type_colour3.
    ASSERT_TRUE(Builtin_Find("part_type_color", &id));
    Builtin_Get(id, nullptr, &colour, &argc, nullptr);
    EXPECT_EQ(argc, 4);
    ASSERT_TRUE(Builtin_Find("part_type_colour3", &id));
    Builtin_Get(id, nullptr, &colour3, nullptr, nullptr);
    EXPECT_EQ(colour, colour3);
}

TEST_F(ParticleBuiltins, ScriptsDriveTheEngine)
{
    Particle_RegisterFunctions(false);
    const double ps = Call("part_system_create"), t = Call("part_type_create");
    Call("part_system_automatic_update", {ps, 0});
    // Lowest and highest life are both 2, so the particles last exactly two updates whatever the
    // random numbers are.
    Call("part_type_life", {t, 2, 2});
    Call("part_particles_create", {ps, 1, 2, t, 3});
    EXPECT_EQ(Call("part_particles_count", {ps}), 3);
    ParticleSystem_UpdateAll();  // automatic update is off
    EXPECT_EQ(Call("part_particles_count", {ps}), 3);
    // With automatic updates off, only these direct calls age the particles; the second one ends
    // them.
    Call("part_system_update", {ps});
    Call("part_system_update", {ps});
    EXPECT_EQ(Call("part_particles_count", {ps}), 0);
    EXPECT_EQ(Call("part_type_exists", {t}), 1);
    EXPECT_EQ(Call("part_emitter_create", {ps + 5}), -1);
    EXPECT_EQ(Particle_SystemGetLayer(int32_t(ps)), 0);  // legacy rooms never write it
}

TEST_F(ParticleBuiltins, ParticleActionsUseTheirSlots)
{
    // The handler below captures nothing and can reach this list only because it is static. It
    // therefore lives on between runs and is cleared first.
    static std::vector<std::string> errors;
    errors.clear();
    error_sink::Install([](const char* text, bool) { errors.emplace_back(text); });
    ParticleActions_Install();
    EXPECT_EQ(ParticleActions_System(), -1);
    EXPECT_EQ(ParticleActions_TypeSlot(3), 0);  // zeroed at registration

    Call("action_partsyst_create", {-20});
    const int32_t ps = ParticleActions_System();
    ASSERT_TRUE(Particle_SystemExists(ps));
    EXPECT_EQ(Particle_SystemGet(ps)->depth, -20);
    // Creating the system also marks the type and emitter slots as empty with -1, in place of the
    // 0 they held before.
    EXPECT_EQ(ParticleActions_TypeSlot(3), -1);
    EXPECT_EQ(ParticleActions_EmitterSlot(0), -1);

    // An empty emitter slot is not filled by a burst: one error is reported and no particle is
    // made.
    Call("action_partemit_burst", {0, 3, 10});  // emitter slot 0 was never filled
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("The particle emitter must first be created."), std::string::npos);
    EXPECT_EQ(Particle_ParticlesCount(ps), 0);

    Call("action_parttype_life", {3, 5, 5});  // the type slot is filled on first use
    const int32_t t = ParticleActions_TypeSlot(3);
    ASSERT_TRUE(Particle_TypeExists(t));
    EXPECT_EQ(Particle_TypeGet(t)->life_min, 5);
    Call("action_parttype_speed", {3, 1, 2, 10, 20, 0.25});
    // The action takes the slowing as a positive number and the type stores it as a negative
    // increment.
    EXPECT_FLOAT_EQ(Particle_TypeGet(t)->speed_increment, -0.25f);
    Call("action_partemit_create", {0, kRegionRectangle, 10, 20, 30, 40});
    // The same call that failed above now works, since slot 0 has an emitter. The ten particles
    // have the type held in slot 3, and the error count stays at 1.
    Call("action_partemit_burst", {0, 3, 10});
    EXPECT_EQ(Particle_ParticlesCount(ps), 10);
    EXPECT_EQ(Particle_SystemGet(ps)->particles[0].type, t);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ParticleBuiltins, TheEffectActionTakesOffsetsWhenRelative)
{
    ParticleActions_Install();
    CInstance self(100, 200, 1, 0, false);
    // The flag is read while the action runs, so it is switched between the two calls.
    Run_State().argument_relative = true;
    // The last argument chooses the system, 1 below and 0 above, so the two results can be told
    // apart: 100 + 5 and 200 + 6 here, plain 5 and 6 in the other.
    Call("action_effect", {kEffectRing, 5, 6, 0, 0xFF, 1}, &self);
    Run_State().argument_relative = false;
    Call("action_effect", {kEffectRing, 5, 6, 0, 0xFF, 0}, &self);
    const CParticleSystem& below = *Particle_SystemGet(Effect_BelowSystem());
    const CParticleSystem& above = *Particle_SystemGet(Effect_AboveSystem());
    ASSERT_EQ(below.count, 1);
    ASSERT_EQ(above.count, 1);
    EXPECT_EQ(below.particles[0].x, 105);
    EXPECT_EQ(below.particles[0].y, 206);
    EXPECT_EQ(above.particles[0].x, 5);
    EXPECT_EQ(above.particles[0].y, 6);
}

}  // namespace
