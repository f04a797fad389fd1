#include "gfx/gl/gl_programs.h"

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
uniform int uVertexFog;
SHADE out vec4 vColour;
out vec2 vTexcoord;
out float vFogDepth;
void main()
{
    vec4 eye = uWorldView * vec4(aPosition, 1.0);
    vec4 clip = uProjection * eye;
    vFogDepth = uVertexFog == 2 ? length(eye.xyz) : eye.z;
    vColour = aColour;
    vTexcoord = aTexcoord;
    clip.x += clip.w * uPixel.x;
    clip.y = -clip.y + clip.w * uPixel.y;
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
}
)";

const char* kFragmentSource = R"(
SHADE in vec4 vColour;
in vec2 vTexcoord;
in float vFogDepth;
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
layout(location = 0, index = 1) out vec4 oColour1;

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
    vec4 c = uModulate ? vColour * t : t;
    if (uAlphaFunc != 0 && !passes(uAlphaFunc, floor(c.a * 255.0 + 0.5), uAlphaRef)) discard;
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
    oColour = c;
    oColour1 = c;
}
)";

GLuint compile(GLenum kind, bool flat, const char* body, std::string* error)
{
    const std::string source = std::string("#version 330 core\n#define SHADE ") + (flat ? "flat" : "") + "\n" + body;
    const char* text = source.c_str();
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        if (error) *error = log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

bool FixedProgram_Build(bool flat, FixedProgram* out, std::string* error)
{
    GLuint vs = compile(GL_VERTEX_SHADER, flat, kVertexSource, error);
    if (!vs) return false;
    GLuint fs = compile(GL_FRAGMENT_SHADER, flat, kFragmentSource, error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        if (error) *error = log;
        glDeleteProgram(p);
        return false;
    }
    out->program = p;
    out->world_view = glGetUniformLocation(p, "uWorldView");
    out->projection = glGetUniformLocation(p, "uProjection");
    out->pixel = glGetUniformLocation(p, "uPixel");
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
    glUseProgram(p);
    glUniform1i(out->texture, 0);
    glUseProgram(0);
    return true;
}

void FixedProgram_Release(FixedProgram* program)
{
    if (program->program) glDeleteProgram(program->program);
    *program = FixedProgram{};
}
