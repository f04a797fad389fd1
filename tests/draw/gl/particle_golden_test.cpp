// Particles on OpenGL, compared with PNGs in tests/draw/golden
// (RUNNER_UPDATE_GOLDEN=1 rewrites them): the fourteen built-in shapes tinted
// in a grid, and every ready-made effect a few steps in at a fixed seed.
#include "../../support/gl_fixture.h"
#include "../../support/golden.h"
#include "../fixture.h"
#include "core/maths/random.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "draw/assets/runner_images.h"
#include "gfx/textures/embedded_image.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

namespace {

// Draws particles onto a 256-pixel scene and compares them with stored images. The suite registers
// the runner's images and creates the particle textures once, while each test starts with no
// particles and the same random seed, so its picture does not depend on the tests before it. One
// test draws a single particle of each shape without stepping the system; the other creates one
// effect of each kind, advances them and draws both effect systems.
constexpr int kParticleGoldenSize = 256;

class ParticleGolden : public GLTest {
protected:
    static inline std::vector<uint8_t> images;

    static void SetUpTestSuite()
    {
        StartGL(kParticleGoldenSize, kParticleGoldenSize);
        if (!started_) return;
        images = RunnerImage_BuildTable();
        EmbeddedImage_Register(images.data(), images.size());
        Particle_CreateTextures();
    }
    static void TearDownTestSuite()
    {
        // Undoes the suite's set-up in reverse: particles, their textures, the image registration,
        // and the device last.
        Particle_FreeAll();
        Particle_FreeTextures();
        EmbeddedImage_Reset();
        Graphics_Stop();
    }

    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        Particle_FreeAll();
        Random_Seed(2024);
        GL_BeginScene(kParticleGoldenSize, 0xFF202030u);
    }
    void TearDown() override
    {
        if (!started_) return;
        End_Frame(false);
        Particle_FreeAll();
    }
};

TEST_F(ParticleGolden, TheFourteenShapesTinted)
{
    const uint32_t colours[] = {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00,
                                0x80C0FF, 0xFF8040, 0x40FF80, 0x4080FF, 0xC0C0C0, 0x8080FF, 0xFFFFFF};
    const int32_t ps = Particle_SystemCreate(-1, true);
    for (int s = 0; s < kShapeCount; ++s) {
        const int32_t t = Particle_TypeCreate();
        Particle_TypeShape(t, s);
        Particle_TypeSize(t, 0.875f, 0.875f, 0, 0);
        // The colours are indexed by shape, so the table needs at least kShapeCount entries; it
        // has fourteen.
        Particle_TypeColour1(t, colours[s]);
        Particle_TypeAlpha1(t, s == kShapeSnow ? 0.5f : 1.0f);
        // Cells are 64 pixels wide with the particle in the middle, four to a row: shape 13 is in
        // column 1, row 3, at (96, 224).
        Particle_Create(ps, float(32 + 64 * (s % 4)), float(32 + 64 * (s / 4)), t, 1);
    }
    ParticleSystem_Draw(ps);
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "particle_shapes", kParticleGoldenSize);
}

TEST_F(ParticleGolden, EveryEffectKindAFewStepsIn)
{
    RunRoom room;
    room.width = kParticleGoldenSize;
    room.height = kParticleGoldenSize;
    // Points the shared run state at a local variable, so it must be set back to null before this
    // test returns.
    Run_State().room = &room;
    Run_State().fps = 30;
    for (int kind = kEffectExplosion; kind <= kEffectSnow; ++kind) {
        // Four columns of 64 pixels and rows of 80: a kind numbered 5 lands at (96, 120).
        const float x = float(32 + 64 * (kind % 4)), y = float(40 + 80 * (kind / 4));
        // The first argument alternates between even and odd kinds, and both effect systems are
        // drawn afterwards.
        Effect_Create(kind % 2 == 0, kind, x, y, 0, kind == kEffectExplosion ? 0x40A0FF : 0xFFFFFF);
    }
    for (int step = 0; step < 4; ++step) ParticleSystem_UpdateAll();
    // Drawn first, so that the particles of the above system cover these where they overlap.
    ParticleSystem_Draw(Effect_BelowSystem());
    ParticleSystem_Draw(Effect_AboveSystem());
    GraphicsFlush();
    Run_State().room = nullptr;
    Run_State().fps = 0;
    Golden_Compare(GOLDEN_DIR, "particle_effects", kParticleGoldenSize);
}

}  // namespace
