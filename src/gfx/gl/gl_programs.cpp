/*
 * Builds the GL programs that the device draws with, from two sources: built-in GLSL specialised
 * by variant bits, and GLSL text supplied by the caller. Both go through compile_text and link,
 * which own the shader objects and clean up after a failure, and both end by recording uniform
 * locations for later use. Caller text is first translated, has its main renamed and gains a
 * device main that calls it; its attributes are bound before linking and its uniforms are listed
 * afterwards. UserProgram_Upload then addresses those uniforms by their index in that list. A GL
 * context must be current throughout, and a successful build leaves no program bound.
 */
#include "gfx/gl/gl_programs.h"

#include <cctype>
#include <cstring>

#include "gfx/pipeline/shader_source.h"

namespace {

// Matrices arrive row-major for row vectors; read as column-major they are
// transposed, so M x v here is v x M there. The engine's clip space has y up,
// z in 0..w and pixel centres on integers; GL's target rows grow downwards
// here (row 0 is the top), z spans -w..w and pixel centres sit on halves.
const char* kVertexSource = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec3 aNormal;
layout(location = 3) in vec2 aTexcoord;
uniform mat4 uWorldView;
uniform mat4 uProjection;
uniform vec2 uPixel;
uniform float uClipScale;
uniform int uVertexFog;
uniform int uLighting;
uniform int uLightNormals;
uniform vec3 uAmbient;
uniform int uLightKind[8];
uniform vec3 uLightColour[8];
uniform vec4 uLightPosition[8];
uniform vec3 uLightDirection[8];
uniform vec3 uLightAttenuation[8];
SHADE out vec4 vColour;
LINEAR out vec2 vTexcoord;
LINEAR out float vFogDepth;
void main()
{
    vec4 eye = uWorldView * vec4(aPosition, 1.0);
    vec4 clip = uProjection * eye;
#ifdef VERTEX_FOG
    vFogDepth = uVertexFog == 2 ? length(eye.xyz) : eye.z;
#else
    vFogDepth = 0.0;
#endif
    vColour = aColour;
#ifdef LIGHTING
    if (uLighting != 0) {
        // Normals through the inverse transpose of world-view, renormalised;
        // a layout without normals lights with a zero normal.
        vec3 n = vec3(0.0);
        if (uLightNormals != 0) {
            n = transpose(inverse(mat3(uWorldView))) * aNormal;
            float len = length(n);
            n = len > 0.0 ? n / len : vec3(0.0);
        }
        vec3 sum = vec3(0.0);
        for (int i = 0; i < 8; ++i) {
            if (uLightKind[i] == 1) {
                sum += uLightColour[i] * max(dot(n, uLightDirection[i]), 0.0);
            } else if (uLightKind[i] == 2) {
                vec3 to = uLightPosition[i].xyz - eye.xyz;
                float d = length(to);
                if (d > uLightPosition[i].w) continue;
                vec3 l = d > 0.0 ? to / d : vec3(0.0);
                vec3 a = uLightAttenuation[i];
                float att = a.x + a.y * d + a.z * d * d;
                att = att > 0.0 ? 1.0 / att : 1.0;
                sum += uLightColour[i] * max(dot(n, l), 0.0) * att;
            }
        }
        vColour.rgb = clamp(aColour.rgb * sum + uAmbient, 0.0, 1.0);
    }
#endif
    vTexcoord = aTexcoord;
    clip.x += clip.w * uPixel.x;
    clip.y = -clip.y + clip.w * uPixel.y;
    clip.z = 2.0 * clip.z - clip.w;
    // Under a viewport twice the size a half keeps every pixel where it was,
    // exactly, and leaves shapes that cross the edge unclipped.
    clip.xy *= uClipScale;
    gl_Position = clip;
}
)";

// The alpha test runs before fog, which changes only rgb. Alpha is rounded to a whole number from
// 0 to 255 so that the equality tests are exact: 0.5 gives floor(128.0) = 128, and uAlphaRef must
// be on that same scale. Function 0 skips the test, and a value outside 1 to 7 passes. 1.0 /
// gl_FragCoord.w recovers the clip-space w. Linear fog from 10 to 20 at depth 15 gives f = 0.5, an
// even mix. With neither MODULATE nor UNMODULATED defined, the uniform chooses.
const char* kFragmentSource = R"(
SHADE in vec4 vColour;
LINEAR in vec2 vTexcoord;
LINEAR in float vFogDepth;
uniform sampler2D uTexture;
uniform bool uModulate;
uniform int uAlphaFunc;
uniform float uAlphaRef;
uniform int uFogMode;
uniform int uFogSource;
uniform float uFogStart;
uniform float uFogEnd;
uniform vec3 uFogColour;
layout(location = 0, index = 0) out vec4 oColour;
#ifdef DUAL_SOURCE
layout(location = 0, index = 1) out vec4 oColour1;
#endif

bool passes(int func, float a, float ref)
{
    if (func == 1) return false;
    if (func == 2) return a < ref;
    if (func == 3) return a == ref;
    if (func == 4) return a <= ref;
    if (func == 5) return a > ref;
    if (func == 6) return a != ref;
    if (func == 7) return a >= ref;
    return true;
}

void main()
{
    vec4 t = texture(uTexture, vTexcoord);
#if defined(MODULATE)
    vec4 c = vColour * t;
#elif defined(UNMODULATED)
    vec4 c = t;
#else
    vec4 c = uModulate ? vColour * t : t;
#endif
#ifdef ALPHA_TEST
    if (uAlphaFunc != 0 && !passes(uAlphaFunc, floor(c.a * 255.0 + 0.5), uAlphaRef)) discard;
#endif
#ifdef FOG
    if (uFogMode != 0) {
        float d = uFogSource == 0 ? gl_FragCoord.z : uFogSource == 1 ? 1.0 / gl_FragCoord.w : vFogDepth;
        float f;
        if (uFogMode == 3) {
            float span = uFogEnd - uFogStart;
            // Start equal to end: everything beyond the end is wholly fogged.
            f = span != 0.0 ? (uFogEnd - d) / span : (d < uFogEnd ? 1.0 : 0.0);
        } else if (uFogMode == 1) {
            f = exp(-d);
        } else {
            f = exp(-d * d);
        }
        c.rgb = mix(uFogColour, c.rgb, clamp(f, 0.0, 1.0));
    }
#endif
    oColour = c;
#ifdef DUAL_SOURCE
    oColour1 = c;
#endif
}
)";

// Returns 0 on failure with the shader object already deleted, so callers clean up only what they
// made earlier. `error` may be null.
GLuint compile_text(GLenum kind, const std::string& source, std::string* error)
{
    // glShaderSource takes an array of strings, hence the address of a named pointer. The null
    // length array means the text is read up to its terminating zero.
    const char* text = source.c_str();
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // A longer log is cut to fit. The zero fill leaves an empty string if the driver writes
        // nothing.
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        if (error) *error = log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The variant's features become #defines; a feature left out is one whose
// uniforms would switch it off anyway.
GLuint compile(GLenum kind, uint32_t variant, const char* body, std::string* error)
{
    // Where w is 1 everywhere, perspective-correct interpolation divides by
    // exactly 1: the plain kind gives the same values for less work.
    const char* linear = (variant & kFixedAffine) ? "noperspective" : "";
    // #version has to come before anything else in the source, so the header is built here and not
    // in the bodies. Only the colour uses SHADE, and there flat wins over affine: kFixedFlat |
    // kFixedAffine gives SHADE flat and LINEAR noperspective. Both stages are compiled with the
    // same variant, so their qualifiers agree.
    std::string source = std::string("#version 330 core\n#define SHADE ") + ((variant & kFixedFlat) ? "flat" : linear) +
                         "\n#define LINEAR " + linear + "\n";
    // kFixedFlat and kFixedAffine are absent because they became the qualifiers above. A new
    // feature bit needs a row here, or its #ifdef is never taken.
    static const struct {
        uint32_t bit;
        const char* define;
    } kFeatures[] = {
        {kFixedLighting, "LIGHTING"}, {kFixedVertexFog, "VERTEX_FOG"}, {kFixedFog, "FOG"},
        {kFixedAlphaTest, "ALPHA_TEST"}, {kFixedDualSource, "DUAL_SOURCE"},
        {kFixedModulate, "MODULATE"}, {kFixedUnmodulated, "UNMODULATED"},
    };
    // For example, variant 152 is 128 + 16 + 8 and defines FOG, ALPHA_TEST and MODULATE.
    for (const auto& f : kFeatures)
        if (variant & f.bit) source += std::string("#define ") + f.define + "\n";
    return compile_text(kind, source + body, error);
}

// Links a program whose shaders are attached and frees the shaders; on
// failure the program goes too and the log lands in `error`.
bool link(GLuint program, GLuint vs, GLuint fs, std::string* error)
{
    // Attribute bindings take effect here, so they must be made before this call.
    glLinkProgram(program);
    // The attached shaders are only marked for deletion and go when the program does, so one pair
    // of calls serves both success and failure.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return true;
    char log[4096] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    if (error) *error = log;
    glDeleteProgram(program);
    return false;
}

}  // namespace

// `out` is written only after a successful link, so a failed build leaves it as it was. An earlier
// program held in `out` is not deleted here and has to be released first.
bool FixedProgram_Build(uint32_t variant, FixedProgram* out, std::string* error)
{
    GLuint vs = compile(GL_VERTEX_SHADER, variant, kVertexSource, error);
    if (!vs) return false;
    GLuint fs = compile(GL_FRAGMENT_SHADER, variant, kFragmentSource, error);
    if (!fs) {
        // link has not been reached yet, so the vertex shader is still this function's to free.
        glDeleteShader(vs);
        return false;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    if (!link(p, vs, fs, error)) return false;
    out->program = p;
    // Uniforms that the variant left out give -1, and GL ignores a glUniform call on -1. Callers
    // can therefore set the full list for any variant.
    out->world_view = glGetUniformLocation(p, "uWorldView");
    out->projection = glGetUniformLocation(p, "uProjection");
    out->pixel = glGetUniformLocation(p, "uPixel");
    out->clip_scale = glGetUniformLocation(p, "uClipScale");
    out->vertex_fog = glGetUniformLocation(p, "uVertexFog");
    out->texture = glGetUniformLocation(p, "uTexture");
    out->modulate = glGetUniformLocation(p, "uModulate");
    out->alpha_func = glGetUniformLocation(p, "uAlphaFunc");
    out->alpha_ref = glGetUniformLocation(p, "uAlphaRef");
    out->fog_mode = glGetUniformLocation(p, "uFogMode");
    out->fog_source = glGetUniformLocation(p, "uFogSource");
    out->fog_start = glGetUniformLocation(p, "uFogStart");
    out->fog_end = glGetUniformLocation(p, "uFogEnd");
    out->fog_colour = glGetUniformLocation(p, "uFogColour");
    out->lighting = glGetUniformLocation(p, "uLighting");
    out->light_normals = glGetUniformLocation(p, "uLightNormals");
    out->ambient = glGetUniformLocation(p, "uAmbient");
    // The light uniforms are arrays of 8. The bare name gives the location of element 0, from
    // which a single call with a count can fill the whole array.
    out->light_kind = glGetUniformLocation(p, "uLightKind");
    out->light_colour = glGetUniformLocation(p, "uLightColour");
    out->light_position = glGetUniformLocation(p, "uLightPosition");
    out->light_direction = glGetUniformLocation(p, "uLightDirection");
    out->light_attenuation = glGetUniformLocation(p, "uLightAttenuation");
    // glUniform1i acts on the bound program, so it is bound for this one call. The value stays
    // with the program and need not be set again. Whatever was bound before is not restored, so
    // the caller must bind again before drawing.
    glUseProgram(p);
    glUniform1i(out->texture, 0);
    glUseProgram(0);
    return true;
}

// Resetting the struct clears the handle, so a second release does nothing, and puts every
// location back to -1.
void FixedProgram_Release(FixedProgram* program)
{
    if (program->program) glDeleteProgram(program->program);
    *program = FixedProgram{};
}

// The slots do not overlap: 0 to 3 are the first position, colour, normal and texcoord, 4 the
// second colour, 5 to 11 texcoords 1 to 7, 12 the second normal and 13 the second position.
// Texcoord 3, for instance, gives 4 + 3 = 7. All 14 fit in the 16 attributes GL guarantees.
GLint Program_AttribLocation(uint8_t usage, uint8_t usage_index)
{
    switch (usage) {
    case DECLUSAGE_POSITION: return usage_index == 0 ? (GLint)kAttribPosition : usage_index == 1 ? 13 : -1;
    case DECLUSAGE_COLOR: return usage_index == 0 ? (GLint)kAttribColour : usage_index == 1 ? 4 : -1;
    case DECLUSAGE_NORMAL: return usage_index == 0 ? (GLint)kAttribNormal : usage_index == 1 ? 12 : -1;
    case DECLUSAGE_TEXCOORD: return usage_index == 0 ? (GLint)kAttribTexcoord : usage_index <= 7 ? 4 + usage_index : -1;
    default: return -1;
    }
}

namespace {

// The user's main becomes a function the device's own main calls first.
std::string rename_main(const std::string& text)
{
    // Only whole words are replaced, so "domain" and "main2" stay as they are. The scan knows no
    // GLSL syntax, so a "main" inside a comment is renamed too.
    std::string out;
    // Each rename adds 7 characters, so the spare 16 cover two before the string has to grow.
    out.reserve(text.size() + 16);
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t i = 0; i < text.size();) {
        if (ident(text[i])) {
            size_t j = i;
            while (j < text.size() && ident(text[j])) ++j;
            const std::string word = text.substr(i, j - i);
            out += word == "main" ? "zk_UserMain" : word;
            i = j;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Applies the same fix-ups as kVertexSource, but without the clip scale. The pixel offset is
// multiplied by w so that it survives the perspective divide, and y is flipped before the offset
// is added. With w = 1, z of 0, 0.5 and 1 becomes -1, 0 and 1.
const char* kVertexWrap = R"(
uniform vec2 zk_DevPixel;
void main()
{
    zk_UserMain();
    vec4 clip = gl_Position;
    clip.x += clip.w * zk_DevPixel.x;
    clip.y = -clip.y + clip.w * zk_DevPixel.y;
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
}
)";

// The alpha test reads the colour written for target 0 through OUTPUT.
const char* kFragmentWrap = R"(
uniform int zk_DevAlphaFunc;
uniform float zk_DevAlphaRef;
void main()
{
    zk_UserMain();
    float a = floor(OUTPUT.a * 255.0 + 0.5);
    int f = zk_DevAlphaFunc;
    bool pass = f == 0 || f == 8 || (f == 2 && a < zk_DevAlphaRef) || (f == 3 && a == zk_DevAlphaRef) ||
                (f == 4 && a <= zk_DevAlphaRef) || (f == 5 && a > zk_DevAlphaRef) ||
                (f == 6 && a != zk_DevAlphaRef) || (f == 7 && a >= zk_DevAlphaRef);
    if (!pass) discard;
}
)";

// Still needed without an alpha test, because the text's own main has been renamed and something
// must call it. The two uniforms are declared but never read, so their locations normally come
// back as -1 and setting them has no effect.
const char* kFragmentWrapPlain = R"(
uniform int zk_DevAlphaFunc;
uniform float zk_DevAlphaRef;
void main()
{
    zk_UserMain();
}
)";

// Returns false and leaves *u unchanged for a type outside the table, such as an unsigned integer
// or a non-square matrix. UserProgram_Build then leaves that uniform out of its list.
bool uniform_shape(GLenum type, DeviceUniform* u)
{
    using K = DeviceUniformKind;
    struct Shape {
        GLenum type;
        K kind;
        int columns, rows;
    };
    // The matrices are all square and only they have more than one row. UserProgram_Upload relies
    // on both facts when it picks a GL call from rows alone.
    static const Shape kShapes[] = {
        {GL_FLOAT, K::kFloat, 1, 1}, {GL_FLOAT_VEC2, K::kFloat, 2, 1}, {GL_FLOAT_VEC3, K::kFloat, 3, 1},
        {GL_FLOAT_VEC4, K::kFloat, 4, 1}, {GL_INT, K::kInt, 1, 1}, {GL_INT_VEC2, K::kInt, 2, 1},
        {GL_INT_VEC3, K::kInt, 3, 1}, {GL_INT_VEC4, K::kInt, 4, 1}, {GL_BOOL, K::kBool, 1, 1},
        {GL_BOOL_VEC2, K::kBool, 2, 1}, {GL_BOOL_VEC3, K::kBool, 3, 1}, {GL_BOOL_VEC4, K::kBool, 4, 1},
        {GL_FLOAT_MAT2, K::kFloat, 2, 2}, {GL_FLOAT_MAT3, K::kFloat, 3, 3}, {GL_FLOAT_MAT4, K::kFloat, 4, 4},
        {GL_SAMPLER_2D, K::kSampler, 1, 1}, {GL_SAMPLER_CUBE, K::kSampler, 1, 1}, {GL_SAMPLER_3D, K::kSampler, 1, 1},
    };
    for (const Shape& s : kShapes)
        if (s.type == type) {
            u->kind = s.kind;
            u->columns = s.columns;
            u->rows = s.rows;
            return true;
        }
    return false;
}

}  // namespace

// `side` must not be null and has meaning only when the result is false. It becomes 1 once the
// vertex shader compiles, so link errors count as side 1. `out` changes only on success.
bool UserProgram_Build(const char* vertex, const char* fragment, UserProgram* out, std::string* error, int* side)
{
    *side = 0;
    if (!vertex || !*vertex) {
        if (error) *error = "no vertex shader text";
        return false;
    }
    const std::string vs_text = rename_main(Shader_TranslateGLSL(vertex, ShaderStage::kVertex)) + kVertexWrap;
    GLuint vs = compile_text(GL_VERTEX_SHADER, vs_text, error);
    if (!vs) return false;
    *side = 1;
    if (!fragment || !*fragment) {
        if (error) *error = "no fragment shader text";
        glDeleteShader(vs);
        return false;
    }
    const std::string fs_body = rename_main(Shader_TranslateGLSL(fragment, ShaderStage::kFragment));
    // A text that declares its own outputs has no colour of ours to
    // alpha-test, and may write any colour target.
    const bool one = fs_body.find(std::string("out vec4 ") + kShaderFragmentOutput + ";") != std::string::npos;
    // Both tests look for the exact spelling of the declaration, single space included, so they
    // depend on the form of the translated text. If both match, the single output wins.
    const bool several = fs_body.find(std::string("out vec4 ") + kShaderFragmentOutputs + "[") != std::string::npos;
    std::string wrap = kFragmentWrapPlain;
    if (one || several) {
        wrap = kFragmentWrap;
        // Replaces the one OUTPUT placeholder, 6 characters long, in a local copy of the wrapper.
        // With several outputs the test reads element [0].
        wrap.replace(wrap.find("OUTPUT"), 6, one ? std::string(kShaderFragmentOutput) : kShaderFragmentOutputs + std::string("[0]"));
    }
    GLuint fs = compile_text(GL_FRAGMENT_SHADER, fs_body + wrap, error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    static const char* const kBases[] = {"in_Position", "in_Colour", "in_Normal", "in_TextureCoord"};
    for (const char* base : kBases)
        for (int i = -1; i < 8; ++i) {
            const std::string name = i < 0 ? std::string(base) : base + std::to_string(i);
            uint8_t usage = 0, index = 0;
            if (!Device_AttributeUsage(name.c_str(), &usage, &index)) continue;
            const GLint loc = Program_AttribLocation(usage, index);
            if (loc >= 0) glBindAttribLocation(p, (GLuint)loc, name.c_str());
        }
    if (!link(p, vs, fs, error)) return false;
    // Filled locally and moved into *out at the end.
    UserProgram u;
    u.program = p;
    // A text that declares its own outputs is counted as writing every target, because which ones
    // it writes is not examined.
    u.outputs = one ? 1 : kShaderFragmentOutputCount;
    u.pixel = glGetUniformLocation(p, "zk_DevPixel");
    u.alpha_func = glGetUniformLocation(p, "zk_DevAlphaFunc");
    u.alpha_ref = glGetUniformLocation(p, "zk_DevAlphaRef");
    GLint count = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
    // The sampler assignments in the loop act on the bound program.
    glUseProgram(p);
    // The base texture reads stage 0, where the batch binds its texture;
    // other samplers take the stages after it in reflection order.
    int next_stage = 1;
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(p, (GLuint)i, sizeof name, nullptr, &size, &type, name);
        // The device's own uniforms and GLSL built-ins stay out of the list, so callers cannot
        // reach them by index.
        if (std::strncmp(name, "zk_Dev", 6) == 0 || std::strncmp(name, "gl_", 3) == 0) continue;
        DeviceUniform d;
        if (!uniform_shape(type, &d)) continue;
        d.name = name;
        // GL reports an array as "name[0]". The suffix is dropped so that callers see the plain
        // name, while the location lookup below still uses the name as reported.
        const size_t bracket = d.name.find('[');
        if (bracket != std::string::npos) d.name.resize(bracket);
        d.elements = size > 0 ? size : 1;
        const GLint loc = glGetUniformLocation(p, name);
        if (d.kind == DeviceUniformKind::kSampler) {
            // With samplers reported as a, zk_BaseTexture, b, the stages are 1, 0 and 2. Stages
            // stop at 7, which any further samplers share.
            d.sampler_stage = d.name == "zk_BaseTexture" ? 0 : next_stage < 8 ? next_stage++ : 7;
            glUniform1i(loc, d.sampler_stage);
        }
        // `uniforms` and `locations` grow together, so one index serves both. An entry added to
        // one alone would shift all later uploads.
        u.uniforms.push_back(d);
        u.locations.push_back(loc);
    }
    glUseProgram(0);
    *out = std::move(u);
    return true;
}

void UserProgram_Release(UserProgram* program)
{
    if (program->program) glDeleteProgram(program->program);
    *program = UserProgram{};
}

// The program must already be bound, since the glUniform calls act on the current one. `values`
// holds `count` numbers, with the components of each array element side by side.
void UserProgram_Upload(const UserProgram& p, int index, const double* values, int count)
{
    if (index < 0 || index >= (int)p.uniforms.size() || !values) return;
    const DeviceUniform& u = p.uniforms[(size_t)index];
    const GLint loc = p.locations[(size_t)index];
    // Samplers keep the stage they were given at build time.
    if (loc < 0 || u.kind == DeviceUniformKind::kSampler) return;
    const int per_element = u.columns * u.rows;
    // Counts whole elements only and never more than the array has. For a vec4 array of 3, a count
    // of 10 gives 10 / 4 = 2 elements and drops the last two numbers, while a count of 20 is cut
    // from 5 to 3. Fewer than 4 numbers send nothing, and elements not sent keep their old values.
    const int elements = count / per_element < u.elements ? count / per_element : u.elements;
    if (elements <= 0) return;
    const int n = elements * per_element;
    if (u.kind == DeviceUniformKind::kFloat) {
        std::vector<float> f((size_t)n);
        for (int i = 0; i < n; ++i) f[(size_t)i] = (float)values[i];
        if (u.rows == 1) {
            if (u.columns == 1) glUniform1fv(loc, elements, f.data());
            else if (u.columns == 2) glUniform2fv(loc, elements, f.data());
            else if (u.columns == 3) glUniform3fv(loc, elements, f.data());
            else glUniform4fv(loc, elements, f.data());
        } else if (u.rows == 2) {
            // GL_FALSE sends the numbers in the order given, so GL takes each run of `rows`
            // numbers as one column.
            glUniformMatrix2fv(loc, elements, GL_FALSE, f.data());
        } else if (u.rows == 3) {
            glUniformMatrix3fv(loc, elements, GL_FALSE, f.data());
        } else {
            glUniformMatrix4fv(loc, elements, GL_FALSE, f.data());
        }
        return;
    }
    // Integers and booleans share this path, as GL accepts the integer calls for bool uniforms and
    // takes any non-zero value as true.
    std::vector<GLint> v((size_t)n);
    for (int i = 0; i < n; ++i) {
        const double d = values[i];
        // Converting a double outside the int range is undefined in C++, so the ends are clamped
        // first: 3e9 becomes 2147483647. Other values lose their fraction, so 2.9 becomes 2 and a
        // bool given 0.5 becomes false.
        v[(size_t)i] = d >= 2147483647.0 ? 2147483647 : d <= -2147483648.0 ? (GLint)-2147483647 - 1 : (GLint)d;
    }
    // No integer or bool type in the shape table has more than one row, so the column count alone
    // picks the call.
    if (u.columns == 1) glUniform1iv(loc, elements, v.data());
    else if (u.columns == 2) glUniform2iv(loc, elements, v.data());
    else if (u.columns == 3) glUniform3iv(loc, elements, v.data());
    else glUniform4iv(loc, elements, v.data());
}
