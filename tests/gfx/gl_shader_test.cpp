// Shaders on OpenGL: a colour-replace shader (exact-colour and HSV-tolerance
// replacement) recolours a strip of texels exactly as a CPU reference does,
// and a pass-through shader draws the same pixels as the fixed pipeline.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/gl_fixture.h"
#include "../support/gl_screen.h"
#include "core/errors/error.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/shader.h"
#include "gfx/startup/startup.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/pipeline/transform.h"
#include "../support/error_sink.h"

namespace {

// Each test draws small quads into a 64 by 64 target and checks the pixels read back, or checks
// what a failed compile leaves in the shader object. The CPU helpers repeat the arithmetic of the
// colour-replace fragment source in floats, so that shader, its reference and the strip of texels
// have to change together. The fixture returns to default state with no shader applied around each
// test. A test then makes a shader pending, applies it, sets any uniforms, draws, and reads the
// screen, comparing pixels with no tolerance.
constexpr int kGlShaderSize = 64;

// Does nothing with its arguments; compile failures are checked through the fields of the shader
// object instead.
void SinkGlShader(const char*, bool) {}

// Shared by all the fragment sources here. The two varyings must keep the same names and types as
// in those sources, or the stages will not link.
const char* kVertex = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform mat4 zk_Matrices[5];
void main()
{
    gl_Position = zk_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
    v_vTexcoord = in_TextureCoord;
}
)";

// Multiplies the texel by the vertex colour, which carries the tint and alpha of the draw call.
const char* kPassThrough = R"(varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform sampler2D zk_BaseTexture;
void main() { gl_FragColor = v_vColour * texture2D(zk_BaseTexture, v_vTexcoord); }
)";

// Exact matches are tried first, colorIn1 before colorIn2, and bypass both the tolerance and
// blend. Any other texel is compared with colorIn as hue, saturation, value and alpha; if all four
// differences are within colorTolerance, the same differences are applied to colorOut. With blend
// at 0 the result is flat colorOut, and at 1 it keeps the texel's shading. reference() must follow
// any change made here.
const char* kColourReplace = R"(varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform sampler2D zk_BaseTexture;
uniform vec4 colorIn;
uniform vec4 colorOut;
uniform vec4 colorTolerance;
uniform float blend;
uniform vec4 colorIn1;
uniform vec4 colorOut1;
uniform vec4 colorIn2;
uniform vec4 colorOut2;

vec3 to_hsv(vec3 c)
{
    float M = max(c.r, max(c.g, c.b));
    float m = min(c.r, min(c.g, c.b));
    float C = M - m;
    float h = 0.0;
    float s = 0.0;
    if (C > 0.0) {
        if (M == c.r) h = mod((c.g - c.b) / C, 6.0);
        if (M == c.g) h = (c.b - c.r) / C + 2.0;
        if (M == c.b) h = (c.r - c.g) / C + 4.0;
        h /= 6.0;
        s = C / M;
    }
    return vec3(h, s, M);
}

vec3 to_rgb(vec3 c)
{
    float C = c.z * c.y;
    float h6 = 6.0 * c.x;
    float X = C * (1.0 - abs(mod(h6, 2.0) - 1.0));
    float m = c.z - C;
    C += m;
    X += m;
    if (h6 < 1.0) return vec3(C, X, m);
    if (h6 < 2.0) return vec3(X, C, m);
    if (h6 < 3.0) return vec3(m, C, X);
    if (h6 < 4.0) return vec3(m, X, C);
    if (h6 < 5.0) return vec3(X, m, C);
    return vec3(C, m, X);
}

void main()
{
    vec4 t = texture2D(zk_BaseTexture, v_vTexcoord);
    vec4 r = t;
    if (t == colorIn1) {
        r = colorOut1;
    } else if (t == colorIn2) {
        r = colorOut2;
    } else {
        vec4 d = vec4(to_hsv(t.rgb), t.a) - vec4(to_hsv(colorIn.rgb), colorIn.a);
        if (abs(d.x) > 0.5) d.x -= sign(d.x);
        if (all(lessThanEqual(abs(d), colorTolerance))) {
            vec3 o = to_hsv(colorOut.rgb);
            vec4 shaded = vec4(to_rgb(vec3(mod(o.x + d.x, 1.0), clamp(o.y + d.y, 0.0, 1.0), clamp(o.z + d.z, 0.0, 1.0))),
                               clamp(colorOut.a + d.w, 0.0, 1.0));
            r = colorOut * (1.0 - blend) + shaded * blend;
        }
    }
    gl_FragColor = v_vColour * r;
}
)";

// ---- The same algorithm on the CPU, in single precision.
struct V4 {
    // Red, green, blue, alpha, each from 0 to 1. This is the component order of a GLSL vec4, so
    // the array can be passed directly as a uniform.
    float v[4];
};

// Matches GLSL mod, whose result takes the sign of b. std::fmod would keep the sign of a: for a =
// -1 and b = 6 it gives -1, where this gives 5.
float fmod_floor(float a, float b) { return a - b * std::floor(a / b); }

// Reads three channels only, so a V4's array can be passed and its alpha is ignored. Hue is scaled
// to run from 0 up to 1 rather than in degrees. For 0xFFFF0010 the red branch gives -16/255, which
// wraps to about 5.937 and becomes a hue of about 0.99.
void to_hsv(const float c[3], float out[3])
{
    const float M = std::fmax(c[0], std::fmax(c[1], c[2])), m = std::fmin(c[0], std::fmin(c[1], c[2]));
    const float C = M - m;
    float h = 0, s = 0;
    // Greys and black have no spread between channels, so they keep hue and saturation 0 and both
    // divisions by zero are avoided.
    if (C > 0) {
        if (M == c[0]) h = fmod_floor((c[1] - c[2]) / C, 6.0f);
        if (M == c[1]) h = (c[2] - c[0]) / C + 2.0f;
        if (M == c[2]) h = (c[0] - c[1]) / C + 4.0f;
        h /= 6.0f;
        s = C / M;
    }
    out[0] = h, out[1] = s, out[2] = M;
}

// Inverse of to_hsv. For hue 0.625, saturation 0.8 and value 200/255, h6 is 3.75, so row 3 of the
// table gives m, X, C, which is 40, 80, 200 over 255.
void to_rgb(const float c[3], float out[3])
{
    float C = c[2] * c[1];
    const float h6 = 6.0f * c[0];
    float X = C * (1.0f - std::fabs(fmod_floor(h6, 2.0f) - 1.0f));
    const float m = c[2] - C;
    C += m;
    X += m;
    const float table[6][3] = {{C, X, m}, {X, C, m}, {m, C, X}, {m, X, C}, {X, m, C}, {C, m, X}};
    // A hue of exactly 1 gives h6 = 6 and falls into the last row, as the final return does in the
    // shader.
    const int k = h6 < 1 ? 0 : h6 < 2 ? 1 : h6 < 3 ? 2 : h6 < 4 ? 3 : h6 < 5 ? 4 : 5;
    for (int i = 0; i < 3; ++i) out[i] = table[k][i];
}

float clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

struct Replace {
    V4 in, out, tolerance, in1, out1, in2, out2;
    float blend;
};

// Returns t itself when it is outside the tolerance, so an unmatched colour comes back bit for bit
// and not through a lossy trip to HSV and back.
V4 reference(const V4& t, const Replace& p)
{
    auto same = [](const V4& a, const V4& b) {
        return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3];
    };
    if (same(t, p.in1)) return p.out1;
    if (same(t, p.in2)) return p.out2;
    float a[3], b[3];
    to_hsv(t.v, a);
    to_hsv(p.in.v, b);
    float d[4] = {a[0] - b[0], a[1] - b[1], a[2] - b[2], t.v[3] - p.in.v[3]};
    // Hue is a circle, so a gap over half a turn is taken the short way round. 0xFFFF0010 against
    // pure red starts at about 0.99 and becomes about -0.01, which is within the 0.1 tolerance.
    if (std::fabs(d[0]) > 0.5f) d[0] -= d[0] > 0 ? 1.0f : -1.0f;
    // The limit is inclusive, like lessThanEqual in the shader, and one channel out of range is
    // enough to reject the texel.
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(d[i]) <= p.tolerance.v[i])) return t;
    float o[3];
    to_hsv(p.out.v, o);
    // Hue wraps round, while saturation and value stop at their ends. The pale red 0xFFE0C0C0 has
    // a saturation difference of about -0.86, which takes 0.8 below zero, so it is clamped to 0
    // and comes out grey.
    const float hsv[3] = {fmod_floor(o[0] + d[0], 1.0f), clamp01(o[1] + d[1]), clamp01(o[2] + d[2])};
    float rgb[3];
    to_rgb(hsv, rgb);
    const float shaded[4] = {rgb[0], rgb[1], rgb[2], clamp01(p.out.v[3] + d[3])};
    V4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = p.out.v[i] * (1.0f - p.blend) + shaded[i] * p.blend;
    return r;
}

// Dividing by 255 gives the values a sampler returns for 8-bit channels, so 0xFF becomes exactly
// 1.0 and the equality tests against in1 and in2 can succeed.
V4 from_argb(uint32_t c)
{
    return V4{{((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, (c >> 24) / 255.0f}};
}

// Rounds to the nearest byte, so 0.4 becomes 102. The clamp keeps an out-of-range channel from
// spilling into its neighbour's bits.
uint32_t to_argb(const V4& c)
{
    auto byte = [](float x) { return (uint32_t)std::floor(clamp01(x) * 255.0f + 0.5f); };
    return byte(c.v[3]) << 24 | byte(c.v[0]) << 16 | byte(c.v[1]) << 8 | byte(c.v[2]);
}

class GLShaders : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kGlShaderSize, kGlShaderSize); }
    static void TearDownTestSuite()
    {
        // Shaders are dropped before the base fixture shuts down its side.
        Shader_Reset();
        GLTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        error_sink::Install(SinkGlShader);
        Shader_Reset();
        GPUState::SetDefaults();
        // Exact pixel comparison needs each texel unmixed with its neighbours, which linear
        // filtering would not give.
        GR_Texture_SetInterpolation(false);
        GR_Texture_SetBlending(true);
        GR_3D_SetMode(false);
        GR_Transform_SetIdentity();
        Start_Frame();
        GR_Viewport_Set(0, 0, kGlShaderSize, kGlShaderSize);
        GR_View_SetProjection(0, 0, kGlShaderSize, kGlShaderSize, 0);
        GR_D3D_Clear(0xFF302010u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    }
    void TearDown() override
    {
        if (!started_) return;
        // The shader is unbound before the reset discards it. The next test also relies on this,
        // since the pass-through test draws its first scene without a shader.
        Shader_SetPending(nullptr);
        Shader_Apply();
        Shader_Reset();
    }

    static CShader* Compiled(const char* name, const char* fragment)
    {
        // The GLSL ES slots, as the shipped data fills them.
        const char* sources[8] = {kVertex, fragment, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        CShader* s = Shader_Create(name, 1, sources, nullptr, nullptr, nullptr, 0, nullptr);
        // ASSERT macros need a void function, so a failed compile is only recorded here and the
        // shader is still returned to the caller.
        EXPECT_TRUE(Shader_Compile(s)) << s->error_text;
        return s;
    }

    static std::vector<uint32_t> Screen(int w, int h) { return GL_ReadScreen(kGlShaderSize, w, h); }
};

// A missing uniform ends only this helper, not the calling test, which goes on and fails in its
// pixel checks too.
void set4(CShader* s, const char* name, const V4& v)
{
    const int u = Shader_GetUniform(s, name);
    ASSERT_GE(u, 0) << name;
    EXPECT_TRUE(Shader_SetUniformF(u, 4, v.v));
}

TEST_F(GLShaders, ColourReplaceMatchesTheCpuReference)
{
    const std::vector<uint32_t> texels = {
        0xFFFF0000u, 0xFFC00000u, 0xFFFF4040u, 0xFFFF1010u,  // colorIn and shades of it
        0xFFFF0010u, 0xFFFF3300u, 0xFFF80A30u, 0xFF804040u,  // hue wrap, hues close by, darker
        0xFFFFFF00u, 0xFF00FF00u, 0xFF808080u, 0xFF000000u,  // far hues, grey, black: unchanged
        0xFFFF00FFu, 0xFF00FFFFu, 0xFF2010E0u, 0xFFE0C0C0u,  // exact colorIn1, colorIn2; blue; pale red
    };
    const int tex = GR_Texture_CreateFromPixels(16, 1, texels.data(), 16 * 4);
    ASSERT_GE(tex, 0);
    Replace p;
    p.in = V4{{1, 0, 0, 1}};
    p.out = V4{{40 / 255.0f, 80 / 255.0f, 200 / 255.0f, 1}};
    // Yellow lies 1/6 of a turn from red and misses the 0.1 hue limit. Grey and black differ by 1
    // in saturation and miss the 0.9 limit, although their hue of 0 equals red's.
    p.tolerance = V4{{0.1f, 0.9f, 0.9f, 1}};
    p.in1 = V4{{1, 0, 1, 1}};
    p.out1 = V4{{0.2f, 0.4f, 0.6f, 1}};
    p.in2 = V4{{0, 1, 1, 1}};
    p.out2 = V4{{0.9f, 0.5f, 0.1f, 1}};
    p.blend = 1;

    CShader* s = Compiled("shColorReplaceBlend", kColourReplace);
    ASSERT_NE(s->native, nullptr);
    Shader_SetPending(s);
    Shader_Apply();
    set4(s, "colorIn", p.in);
    set4(s, "colorOut", p.out);
    set4(s, "colorTolerance", p.tolerance);
    set4(s, "colorIn1", p.in1);
    set4(s, "colorOut1", p.out1);
    set4(s, "colorIn2", p.in2);
    set4(s, "colorOut2", p.out2);
    const float blend[4] = {p.blend};
    EXPECT_TRUE(Shader_SetUniformF(Shader_GetUniform(s, "blend"), 1, blend));
    GR_Draw_SetBlendMode(0);
    // Drawn unscaled at the origin, so texel i lands on pixel i of the top row.
    ASSERT_TRUE(GR_Texture_Draw(tex, 0, 0));
    const std::vector<uint32_t> got = Screen(16, 1);
    ASSERT_EQ(got.size(), 16u);
    int replaced = 0;
    for (size_t i = 0; i < texels.size(); ++i) {
        const uint32_t want = to_argb(reference(from_argb(texels[i]), p));
        EXPECT_EQ(got[i], want) << "texel " << i << std::hex << " 0x" << texels[i];
        // Eleven of the sixteen change: the first eight, the two exact matches and the pale red.
        // The bounds below guard against a strip or parameters that no longer exercise both paths.
        replaced += want != texels[i];
    }
    // The strip covers both outcomes: recoloured and left alone.
    EXPECT_GE(replaced, 8);
    EXPECT_LE(replaced, 12);
    GR_Texture_Free(tex);
}

TEST_F(GLShaders, PassThroughMatchesTheFixedPipeline)
{
    std::vector<uint32_t> p(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            p[(size_t)y * 16 + x] = (uint32_t)(0x40 + y * 12) << 24 | (uint32_t)(x * 16) << 16 | (uint32_t)(y * 16) << 8 | 0x80u;
    const int tex = GR_Texture_CreateFromPixels(16, 16, p.data(), 1024);
    ASSERT_GE(tex, 0);
    // Run once per pipeline, and clears first so both runs blend over the same background. The
    // quads overlap, so their order and blend modes affect the result.
    auto scene = [&] {
        GR_D3D_Clear(0xFF302010u, 1.0f, CLEAR_TARGET);
        GR_Draw_SetBlendMode(0);
        EXPECT_TRUE(GR_Texture_DrawExt(tex, 0, 0, 4, 4, 2.0f, 2.0f, 0, 0x40C0FF, 0.75f));
        EXPECT_TRUE(GR_Texture_DrawExt(tex, 0, 0, 30, 20, 1.0f, 2.0f, 0, 0xFFFFFF, 1.0f));
        GR_Draw_SetBlendMode(1);
        EXPECT_TRUE(GR_Texture_DrawExt(tex, 0, 0, 36, 40, 1.5f, 1.0f, 0, 0x8080FF, 0.5f));
        GR_Draw_SetBlendMode(0);
        return Screen(kGlShaderSize, kGlShaderSize);
    };
    const std::vector<uint32_t> fixed = scene();
    CShader* s = Compiled("shPass", kPassThrough);
    Shader_SetPending(s);
    Shader_Apply();
    const std::vector<uint32_t> shaded = scene();
    ASSERT_EQ(fixed.size(), shaded.size());
    int differ = 0;
    // Counts mismatches so that a broken shader gives one failure, not up to 4096.
    for (size_t i = 0; i < fixed.size(); ++i) differ += fixed[i] != shaded[i];
    EXPECT_EQ(differ, 0);
    // The program really draws, where the fixed pipeline puts the quad: a
    // solid red stage fills exactly the second quad's 16 x 32 pixels.
    CShader* red = Compiled("shRed", "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }");
    Shader_SetPending(red);
    Shader_Apply();
    // Black leaves no red pixel behind from the earlier scenes, so any red found comes from this
    // draw.
    GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
    EXPECT_TRUE(GR_Texture_DrawExt(tex, 0, 0, 30, 20, 1.0f, 2.0f, 0, 0xFFFFFF, 1.0f));
    const std::vector<uint32_t> solid = Screen(kGlShaderSize, kGlShaderSize);
    int red_pixels = 0;
    for (int y = 0; y < kGlShaderSize; ++y)
        for (int x = 0; x < kGlShaderSize; ++x) {
            const bool inside = x >= 30 && x < 46 && y >= 20 && y < 52;
            red_pixels += solid[(size_t)y * kGlShaderSize + x] == 0xFFFF0000u;
            EXPECT_EQ(solid[(size_t)y * kGlShaderSize + x] == 0xFFFF0000u, inside) << x << "," << y;
        }
    EXPECT_EQ(red_pixels, 16 * 32);
    GR_Texture_Free(tex);
}

TEST_F(GLShaders, CompileErrorsComeBackWithTheirSide)
{
    // Built by hand because Compiled() would record the expected failure as a test failure. The
    // vertex source is the working one, so the error can only come from the fragment in slot 1,
    // and error_side is expected to be 1.
    const char* sources[8] = {kVertex, "void main() { gl_FragColor = undefined_thing; }", nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr};
    CShader* s = Shader_Create("bad", 1, sources, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(Shader_Compile(s));
    EXPECT_TRUE(s->has_error);
    EXPECT_EQ(s->error_side, 1);
    EXPECT_FALSE(s->error_text.empty());
}

}  // namespace
