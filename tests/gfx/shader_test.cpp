// Shaders on the recording fake: which GLSL pair compiles, failures and the
// fatal report when a failed shader is bound, uniform look-up, the packing of
// the setters, the built-in uniforms sent on apply, and pending/current.
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "fake_fixture.h"
#include "gfx/pipeline/batch.h"
#include "gfx/pipeline/light.h"
#include "gfx/pipeline/matrix.h"
#include "gfx/pipeline/shader.h"
#include "gfx/pipeline/transform.h"
#include "../support/error_sink.h"

namespace {

// Receives each report's text with its fatal flag. It is file-wide and outlives a single test, so
// SetUp empties it; without that, the exact count checked after a failed bind would include
// reports from earlier tests.
std::vector<std::pair<std::string, bool>> g_reports;
void Sink(const char* text, bool fatal) { g_reports.emplace_back(text, fatal); }

// Declares five matrices but multiplies by slot 4 alone, the combined world, view and projection.
// The whole array still reads back as 5 * 16 = 80 values.
const char* kVertex = R"(attribute vec3 in_Position;
uniform mat4 zk_Matrices[5];
void main() { gl_Position = zk_Matrices[4] * vec4(in_Position, 1.0); }
)";

// Only tint is used in main, yet the tests look up the other uniforms too. A real GL linker may
// drop unused uniforms, so this text relies on the fake keeping every declared one. Both colorIn1
// and _colorIn1 are present to make the look-up choose between them.
const char* kFragment = R"(uniform sampler2D zk_BaseTexture;
uniform sampler2D lut;
uniform float colorIn1;
uniform float _colorIn1;
uniform vec4 tint;
uniform vec3 points[2];
uniform int count;
uniform mat4 extra;
void main() { gl_FragColor = tint; }
)";

class Shaders : public FakeGraphics {
protected:
    void SetUp() override
    {
        FakeGraphics::SetUp();
        Shader_Reset();
        g_reports.clear();
        error_sink::Install(Sink);
    }
    void TearDown() override
    {
        // Goes before the base teardown because resetting the shaders also releases their native
        // programs on the fake, which has to be still there.
        Shader_Reset();
        FakeGraphics::TearDown();
    }

    // Only creates the shader; the caller must compile it. The texts are passed with the ES pair
    // first and the GLSL pair second, which is not the order in which compiling tries them.
    static CShader* Make(const char* name, const char* es_v, const char* es_f, const char* v, const char* f,
                         uint32_t kind = 1)
    {
        const char* sources[8] = {es_v, es_f, v, f, nullptr, nullptr, nullptr, nullptr};
        return Shader_Create(name, kind, sources, nullptr, nullptr, nullptr, 0, nullptr);
    }

    // A compiled shader made current.
    CShader* Current()
    {
        // Setting the shader pending does not bind it; Shader_Apply does. The uniform setters act
        // on the current shader, so tests that set values start here.
        CShader* s = Make("sh_main", nullptr, nullptr, kVertex, kFragment);
        EXPECT_TRUE(Shader_Compile(s));
        Shader_SetPending(s);
        Shader_Apply();
        return s;
    }

    std::vector<double> Values(const CShader* s, const char* name)
    {
        // The index from the look-up serves both as the position in s->uniforms and as the
        // location the fake stores values under.
        return FakeDevice::ProgramValues(s->native, Shader_GetUniform(s, name));
    }
};

TEST_F(Shaders, CompilesTheGLSLPairFirstThenGLSLES)
{
    // The ES texts would fail: the GLSL pair must be the one compiled.
    CShader* a = Make("a", "#error es\n", "#error es\n", kVertex, kFragment);
    EXPECT_TRUE(Shader_Compile(a));
    EXPECT_FALSE(a->has_error);
    // With no GLSL vertex text the first pair is incomplete, so the ES pair is compiled instead.
    // Finding tint shows that the ES fragment text was used.
    CShader* b = Make("b", kVertex, kFragment, nullptr, "");
    EXPECT_TRUE(Shader_Compile(b));
    EXPECT_GE(Shader_GetUniform(b, "tint"), 0);

    // Neither pair: the loader marks it invalid without a compiler log.
    CShader* c = Make("c", kVertex, nullptr, "", kFragment);
    Shader_CompileLoaded(c);
    EXPECT_TRUE(c->has_error);
    EXPECT_EQ(c->error_text, "Invalid shader");
    EXPECT_EQ(c->native, nullptr);
    // The name does appear in the source text, but without a native program there are no uniforms
    // to find, so the look-up gives -1.
    EXPECT_EQ(Shader_GetUniform(c, "tint"), -1);
}

TEST_F(Shaders, CompileErrorsKeepTheLogAndBindingReportsFatally)
{
    CShader* v = Make("bad_v", nullptr, nullptr, "#error missing semicolon\n", kFragment);
    Shader_CompileLoaded(v);
    EXPECT_TRUE(v->has_error);
    // Side 0 is the vertex text and side 1 the fragment text. The log keeps what follows #error,
    // including the leading space, without the line break.
    EXPECT_EQ(v->error_side, 0);
    EXPECT_EQ(v->error_text, " missing semicolon");
    CShader* f = Make("bad_f", nullptr, nullptr, kVertex, "#error no output\n");
    EXPECT_FALSE(Shader_Compile(f));
    EXPECT_EQ(f->error_side, 1);

    // A failed shader is accepted as pending without complaint; the fatal report comes only when
    // Shader_Apply tries to bind it. The expectation must therefore be alive around that call.
    Shader_SetPending(f);
    {
        error_sink::ExpectFatal expect("no output");
        Shader_Apply();
    }
    // Stops the test here when the count is wrong, since the next lines read g_reports[0].
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_TRUE(g_reports[0].second);
    EXPECT_NE(g_reports[0].first.find("no output"), std::string::npos);
    EXPECT_EQ(fake->program(), nullptr);
}

TEST_F(Shaders, UniformLookUpPrefersTheUnderscoredName)
{
    CShader* s = Current();
    const int under = Shader_GetUniform(s, "colorIn1");
    ASSERT_GE(under, 0);
    EXPECT_EQ(s->uniforms[(size_t)under].name, "_colorIn1");
    EXPECT_EQ(Shader_GetUniform(s, "missing"), -1);
    // Samplers are numbered on their own, in declaration order here, so these are not indices into
    // s->uniforms.
    EXPECT_EQ(Shader_GetSamplerIndex(s, "zk_BaseTexture"), 0);
    EXPECT_EQ(Shader_GetSamplerIndex(s, "lut"), 1);
    EXPECT_EQ(s->base_sampler, 0);
    EXPECT_GE(s->handles[SHADER_MATRICES], 0);
    // The shader does not declare the ambient colour, and a built-in it lacks has handle -1.
    EXPECT_EQ(s->handles[SHADER_AMBIENT_COLOUR], -1);
}

TEST_F(Shaders, SettersPackValuesIntoTheUniformsShape)
{
    CShader* s = Current();
    const float one[4] = {1.5f};
    EXPECT_TRUE(Shader_SetUniformF(Shader_GetUniform(s, "tint"), 1, one));
    EXPECT_EQ(Values(s, "tint"), (std::vector<double>{1.5, 0, 0, 0}));

    const float real[4] = {2.9f};
    // The value is truncated, not rounded: 2.9 is stored as 2.
    EXPECT_TRUE(Shader_SetUniformI(Shader_GetUniform(s, "count"), 1, real));
    EXPECT_EQ(Values(s, "count"), (std::vector<double>{2}));

    // Six floats into a vec3 array: two registers of (x, y, z, 0).
    const float six[6] = {1, 2, 3, 4, 5, 6};
    // The count is in floats, not in vec3 elements, so 6 fills both points. The padding fourth
    // component of each register does not show up when the values are read back.
    EXPECT_TRUE(Shader_SetUniformFArray(Shader_GetUniform(s, "points"), 6, six));
    EXPECT_EQ(Values(s, "points"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Fewer values rewrite only the registers they reach.
    const float two[2] = {7, 8};
    // Two floats reach only the first register, which is rewritten whole: 7 and 8 go in and the
    // old 3 becomes 0. The second register keeps 4, 5, 6.
    EXPECT_TRUE(Shader_SetUniformFArray(Shader_GetUniform(s, "points"), 2, two));
    EXPECT_EQ(Values(s, "points"), (std::vector<double>{7, 8, 0, 4, 5, 6}));

    // Matrices go through in the order given, for every shader kind.
    float m[16];
    // Sixteen different values make a transpose visible: elements 1 and 4, for example, would
    // change places.
    for (int i = 0; i < 16; ++i) m[i] = (float)i;
    EXPECT_TRUE(Shader_SetUniformMatrix(Shader_GetUniform(s, "extra"), 1, m));
    const std::vector<double> got = Values(s, "extra");
    ASSERT_EQ(got.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[(size_t)i], i);

    // Out of range, or no current shader: nothing set.
    EXPECT_FALSE(Shader_SetUniformF((int)s->uniforms.size(), 1, one));
    EXPECT_FALSE(Shader_SetUniformF(-1, 1, one));
    Shader_SetPending(nullptr);
    Shader_Apply();
    // The look-up still succeeds because it is given s, but the setter writes to the current
    // shader and there is none.
    EXPECT_FALSE(Shader_SetUniformF(Shader_GetUniform(s, "tint"), 1, one));
}

TEST_F(Shaders, ApplySendsTheKeptMatricesAndValuesPersist)
{
    // Set before the shader is even created, so the world matrix can only arrive because
    // Shader_Apply sends the transforms kept so far.
    GR_Transform_Set(2, Matrix_BuildTranslation(3, 4, 0));
    CShader* s = Current();
    EXPECT_EQ(fake->program(), s->native);
    const std::vector<double> m = Values(s, "zk_Matrices");
    ASSERT_EQ(m.size(), 80u);
    Matrix view, projection, world;
    GR_Transform_Get(0, &view);
    GR_Transform_Get(1, &projection);
    GR_Transform_Get(2, &world);
    const Matrix wvp = Matrix_Multiply(Matrix_Multiply(world, view), projection);
    for (int i = 0; i < 16; ++i) {
        // Each matrix takes 16 values, so slot 2 (world) starts at 32 and slot 4 (world * view *
        // projection) at 64.
        EXPECT_EQ(m[(size_t)(32 + i)], world.m[i]) << i;
        EXPECT_EQ(m[(size_t)(64 + i)], wvp.m[i]) << i;
    }

    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Shader_SetUniformF(Shader_GetUniform(s, "tint"), 4, tint);
    CShader* other = Make("other", nullptr, nullptr, kVertex, kFragment);
    ASSERT_TRUE(Shader_Compile(other));
    Shader_SetPending(other);
    Shader_Apply();
    // The other shader is current now, so choosing s again makes the state dirty. Both the
    // shader's own registers and the fake's program must still hold the tint set before the
    // switch.
    Shader_SetPending(s);
    EXPECT_TRUE(Shader_Dirty());
    Shader_Apply();
    EXPECT_EQ(s->uniforms[(size_t)Shader_GetUniform(s, "tint")].registers[2], 0.75);
    EXPECT_EQ(Values(s, "tint"), (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
}

// zk_Matrices follow the transforms set under a bound shader: any number of
// changes between two draws upload once, at the flush before the draw.
TEST_F(Shaders, MatricesFollowTransformChangesAndUploadOnceAtTheFlush)
{
    CShader* s = Current();
    const int zk = Shader_GetUniform(s, "zk_Matrices");
    // Counts by uniform index alone, without looking at the program, which is enough while s is
    // the only shader bound.
    auto uploads = [&] {
        int n = 0;
        for (const FakeCall& c : fake->calls) n += c.op == "SetProgramUniform" && c.a == uint64_t(zk) ? 1 : 0;
        return n;
    };
    // The vertices must be filled in before GraphicsFlush, which is what sends the batch, and any
    // pending matrix upload with it.
    auto draw = [] {
        auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, nullptr, kLayoutColour, 3));
        v[0] = {0, 0, 0, 0xFFFFFFFFu};
        v[1] = {1, 0, 0, 0xFFFFFFFFu};
        v[2] = {0, 1, 0, 0xFFFFFFFFu};
        GraphicsFlush();
    };
    // This first draw gets any upload left over from binding out of the way, so that the count
    // starts from zero after the log is cleared.
    draw();
    fake->ClearLog();
    GR_Transform_Set(0, Matrix_BuildTranslation(5, 6, 0));
    GR_Transform_Set(1, Matrix_BuildTranslation(7, 8, 0));
    EXPECT_EQ(uploads(), 0) << "nothing drawn yet";
    draw();
    EXPECT_EQ(uploads(), 1);
    Matrix view, projection;
    GR_Transform_Get(0, &view);
    GR_Transform_Get(1, &projection);
    const std::vector<double> m = Values(s, "zk_Matrices");
    ASSERT_EQ(m.size(), 80u);
    for (int i = 0; i < 16; ++i) {
        // View is slot 0 and projection slot 1. Both changes arrived in the one upload of the
        // whole array.
        EXPECT_EQ(m[size_t(i)], view.m[i]) << i;
        EXPECT_EQ(m[size_t(16 + i)], projection.m[i]) << i;
    }
    draw();
    EXPECT_EQ(uploads(), 1) << "no change, no upload";

    // Without a shader the transforms only reach the fixed pipeline.
    Shader_SetPending(nullptr);
    Shader_Apply();
    fake->ClearLog();
    GR_Transform_Set(0, Matrix_BuildTranslation(1, 1, 0));
    draw();
    EXPECT_EQ(uploads(), 0);
}

TEST_F(Shaders, PendingOnlyDirtiesWhenItDiffersFromCurrent)
{
    CShader* s = Current();
    EXPECT_FALSE(Shader_Dirty());
    Shader_SetPending(nullptr);
    EXPECT_TRUE(Shader_Dirty());
    // Going back to the current shader before any apply clears the dirty state: it depends on
    // comparing pending with current, not on whether a setter was called.
    Shader_SetPending(s);
    EXPECT_FALSE(Shader_Dirty());
    EXPECT_EQ(Shader_FindByName("sh_main"), s->index);
    EXPECT_EQ(Shader_FindByName("none"), -1);
    // Resetting works even with a shader still current, and it frees the native programs. The
    // pointer s is not used after this.
    Shader_Reset();
    EXPECT_EQ(Shader_Count(), 0);
    EXPECT_EQ(fake->live_programs, 0);
}

TEST(ShaderAttributes, NamesMapToDeclarationUsages)
{
    // An index is a single digit following the exact name: in_TextureCoord7 gives 7, while 8 is
    // past the last texture coordinate. Extra characters, as in in_Colours or in_Colour12, make
    // the name unknown.
    const struct {
        const char* name;
        bool known;
        uint8_t usage, index;
    } kCases[] = {
        {"in_Position", true, DECLUSAGE_POSITION, 0}, {"in_Colour", true, DECLUSAGE_COLOR, 0},
        {"in_Colour1", true, DECLUSAGE_COLOR, 1},     {"in_TextureCoord", true, DECLUSAGE_TEXCOORD, 0},
        {"in_TextureCoord7", true, DECLUSAGE_TEXCOORD, 7}, {"in_Normal", true, DECLUSAGE_NORMAL, 0},
        {"in_TextureCoord8", false, 0, 0},            {"in_Colours", false, 0, 0},
        {"in_Colour12", false, 0, 0},                 {"position", false, 0, 0},
    };
    for (const auto& c : kCases) {
        // No row expects 99, so a successful call that failed to write its outputs would be
        // caught.
        uint8_t usage = 99, index = 99;
        EXPECT_EQ(Device_AttributeUsage(c.name, &usage, &index), c.known) << c.name;
        if (!c.known) continue;
        EXPECT_EQ(usage, c.usage) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}

}  // namespace

namespace {

const char* kLitVertex = R"(attribute vec3 in_Position;
uniform vec4 zk_Lights_Direction[8];
uniform vec4 zk_Lights_PosRange[8];
uniform vec4 zk_Lights_Colour[8];
uniform vec4 zk_AmbientColour;
uniform bool zk_LightingEnabled;
void main() { gl_Position = vec4(in_Position, 1.0); }
)";

// Adds nothing to the fixture; it gives the lighting test its own suite name with the same set-up.
class LitShaders : public Shaders {};

TEST_F(LitShaders, ApplySendsTheLightTables)
{
    GR_Light_SetAmbient(0x80402010);
    // The direction (0, 0, 2) reaches the shader as z = -1, scaled to unit length and reversed,
    // with 1 in the fourth component. This light is never enabled, yet its direction is still
    // sent.
    GR_Light_SetDirectional(0, 0, 0, 2, 0xFFFFFF);
    GR_Light_SetPoint(2, 10, 20, 30, 40, 0x0000FF);
    GR_Light_Enable(2, true);
    GR_Light_SetLighting(true);
    GraphicsFlush();
    CShader* s = Make("lit", nullptr, nullptr, kLitVertex, kFragment);
    ASSERT_TRUE(Shader_Compile(s));
    Shader_SetPending(s);
    Shader_Apply();
    const std::vector<double> ambient = Values(s, "zk_AmbientColour");
    ASSERT_EQ(ambient.size(), 4u);
    EXPECT_FLOAT_EQ(float(ambient[0]), 0x10 / 255.0f);  // lowest byte first
    EXPECT_FLOAT_EQ(float(ambient[3]), 0x80 / 255.0f);
    const std::vector<double> direction = Values(s, "zk_Lights_Direction");
    ASSERT_EQ(direction.size(), 32u);
    EXPECT_EQ(direction[2], -1);
    EXPECT_EQ(direction[3], 1);
    const std::vector<double> position = Values(s, "zk_Lights_PosRange");
    // Each light takes one vec4, so light 2 starts at 2 * 4 = 8: x is 10 there, and the range of
    // 40 sits in the fourth component at 11.
    EXPECT_EQ(position[8], 10);
    EXPECT_EQ(position[11], 40);
    // Colours count only for enabled lights.
    const std::vector<double> colour = Values(s, "zk_Lights_Colour");
    EXPECT_EQ(colour[0], 0);
    // 0x0000FF has only its lowest byte set, which is red: 255 / 255 = 1, with green 0. Light 0
    // was given white but reads 0 because it is not enabled.
    EXPECT_EQ(colour[8], 1);
    EXPECT_EQ(colour[9], 0);
    EXPECT_EQ(Values(s, "zk_LightingEnabled")[0], 1);
    Light_Reset();
}

}  // namespace
