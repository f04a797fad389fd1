/*
 * Puts a device interface of fixed-function states, lights, fog and user shader programs on top of
 * OpenGL 3.3 or later. Most setters only record values; a draw then brings GL up to date in
 * sync_state, picks a shader variant or the user's program, sends uniforms, sets up the attributes
 * and issues the call. A shadow of GL's state filters out repeated calls, so code that calls GL
 * directly has to keep that shadow in step. Render targets are reference counted, and multisampled
 * ones are resolved before their pixels are read. Row 0 of a target is its top, and Present turns
 * the picture over for the window.
 */
#include "gfx/gl/gl_device.h"

#include "gfx/gl/gl_library.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "gfx/gl/gl_programs.h"
#include "os/desktop/window.h"

namespace {

// Declared ahead because the two types refer to each other: a texture points at its target, and
// the target holds its texture by value.
struct GLTarget;

// Either a texture of its own from make_texture, with owner null, or the colour picture embedded
// in a GLTarget, with owner set by make_target. The embedded kind is freed with its target through
// free_target, so it must not go to ReleaseTexture, which deletes the object.
struct GLTexture final : DeviceTexture {
    GLuint id = 0;
    int width = 0, height = 0;
    GLTarget* owner = nullptr;  // the target whose picture this is
    // True while the storage has the compressed format. UpdateTexture turns such a texture into
    // plain RGBA8 on its first partial write and clears this, so later updates take the short way.
    bool compressed = false;
};

// The depth/stencil buffer is attached on first use: a software rasteriser
// takes its fast paths only for targets without one. Until then, clears of
// the whole target just set the values it starts with. A multisampled target
// draws into its own sample buffers and is resolved into its texture before
// that is sampled, read or shown.
// Never copied: its colour texture names the target it lies in.
struct GLTarget final : DeviceRenderTarget {
    GLTarget() = default;
    GLTarget(const GLTarget&) = delete;
    GLTarget& operator=(const GLTarget&) = delete;

    // Without multisampling the texture itself is attached here, so drawing lands in it at once.
    // With multisampling the sample renderbuffer is attached, and the texture is reached through
    // resolve_fbo.
    GLuint fbo = 0;  // drawn into
    GLuint depth_stencil = 0;
    // What attach_depth_stencil fills the new buffer with, in both fields. Clear changes them
    // while no buffer exists, so a clear to 0.5 followed by the first depth-tested draw finds 0.5
    // everywhere.
    float depth_start = 1.0f;
    GLint stencil_start = 0;
    GLTexture colour;
    int samples = 0;
    GLuint samples_colour = 0;  // the colour samples (multisampled only)
    GLuint resolve_fbo = 0;     // over the texture (multisampled only)
    bool unresolved = false;    // drawn since the last resolve
    // The creator's reference. SetRenderTarget adds one for the slot it fills, and Release frees
    // the target at zero, except for the back buffer, which lives inside the device.
    int refs = 1;
};

// Upper bound for the arrays here. The number callers may use is caps_.max_simultaneous_targets,
// which Init lowers to what the driver allows.
constexpr int kMaxTargets = 4;

// While mapped is set, Lock refuses a second mapping and DrawPrimitive draws nothing, as GL does
// not allow drawing from a buffer mapped this way.
struct GLBuffer final : DeviceVertexBuffer {
    GLuint id = 0;
    uint32_t size = 0;
    bool mapped = false;
};

// Holds the elements without their end marker. Attribute set-ups are cached by this object's
// address, so ReleaseVertexDeclaration has to drop the cached layout as well.
struct GLDeclaration final : DeviceVertexDeclaration {
    std::vector<DeviceVertexElement> elements;
};

struct GLProgram final : DeviceProgram {
    UserProgram user;
};

// Uniform values of the fixed programs; each program remembers what it got.
struct FixedUniforms {
    float world_view[16];
    float projection[16];
    float pixel[2];
    float clip_scale;
    int vertex_fog;
    int modulate;
    int alpha_func;
    float alpha_ref;
    int fog_mode;
    int fog_source;
    float fog_start;
    float fog_end;
    float fog_colour[3];
    // light_uniforms zeroes everything from this field to the end of the struct in one go. Only
    // lighting values may follow it; a field for something else placed below would be wiped after
    // fixed_uniforms had set it.
    int lighting;
    int light_normals;
    float ambient[3];
    int light_kind[kDeviceLights];  // 0 off, 1 directional, 2 point
    float light_colour[kDeviceLights][3];
    float light_position[kDeviceLights][4];  // eye space, range
    float light_direction[kDeviceLights][3];  // eye space, towards the light
    float light_attenuation[kDeviceLights][3];
};

// What GL holds now, so that unchanged state is never sent again.
struct GLShadow {
    // The switches, functions and masks start with GL's own defaults, so the shadow agrees with a
    // fresh context before anything has been sent.
    bool blend = false;
    GLenum blend_src = GL_ONE, blend_dst = GL_ZERO;
    bool depth_test = false;
    bool depth_mask = true;
    GLenum depth_func = GL_LESS;
    bool cull = false;
    GLenum cull_face = GL_BACK;
    GLenum polygon_mode = GL_FILL;
    uint32_t colour_mask = 15;
    bool stencil = false;
    GLenum stencil_func = GL_ALWAYS;
    GLint stencil_ref = 0;
    GLuint stencil_read_mask = ~0u, stencil_write_mask = ~0u;
    GLenum stencil_fail = GL_KEEP, stencil_zfail = GL_KEEP, stencil_pass = GL_KEEP;
    bool scissor = false;
    GLint scissor_box[4] = {0, 0, 0, 0};
    float viewport[4] = {0, 0, 0, 0};
    GLuint program = 0;
    GLuint array_buffer = 0;
    // Between draws this can be any framebuffer: resolve, attach_depth_stencil and UpdateTexture
    // leave theirs bound. Code that draws or clears therefore binds its own again through
    // draw_fbo.
    GLuint draw_fbo = 0, read_fbo = 0;
    // By texture unit. Unit 0 is also the one used for uploads, so creating or updating a texture
    // displaces what a stage had there until the next sync_state.
    GLuint textures[8] = {};
};

// Translates one blend factor; values not listed become GL_ZERO. The two "both" values set a pair
// of factors, of which only the source half can be returned here. sync_state overrides the
// destination for them.
GLenum gl_blend(uint32_t v)
{
    switch (v) {
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case BLEND_BOTHSRCALPHA: return GL_SRC_ALPHA;
    case BLEND_BOTHINVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case BLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    // These read the fragment shader's second colour output. draw looks for them in the shadow and
    // then asks for a variant with that output.
    case BLEND_SRCCOLOR2: return GL_SRC1_COLOR;
    case BLEND_INVSRCCOLOR2: return GL_ONE_MINUS_SRC1_COLOR;
    default: return GL_ZERO;
    }
}

// Indexed by the device's comparison value, so 4 gives GL_LEQUAL. Both 0 and anything above 8 let
// every fragment pass.
GLenum gl_compare(uint32_t v)
{
    static const GLenum kFuncs[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return v <= 8 ? kFuncs[v] : GL_ALWAYS;
}

// The plain increment and decrement stop at the ends of the stencil range, the wrap forms run over
// it. Index 0 and values above 8 leave the stencil unchanged.
GLenum gl_stencil_op(uint32_t v)
{
    static const GLenum kOps[9] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return v <= 8 ? kOps[v] : GL_KEEP;
}

GLenum gl_primitive(DevicePrimitive type)
{
    switch (type) {
    case PT_POINTLIST: return GL_POINTS;
    case PT_LINELIST: return GL_LINES;
    case PT_LINESTRIP: return GL_LINE_STRIP;
    case PT_TRIANGLELIST: return GL_TRIANGLES;
    case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    }
    // Reached only by a value outside the enumerators above.
    return GL_TRIANGLES;
}

// The most vertices flush_now_and_then lets gather before it flushes even though the previous
// batch is still being worked on.
constexpr uint32_t kFlushVertices = 24000;

// Bit n for each count n of 2, 4, 8 and 16 samples a colour buffer can have.
uint32_t multisample_counts()
{
    uint32_t mask = 0;
    if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
        GLint n = 0;
        glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &n);
        // The number of counts comes first, so that the second query has an array of the right
        // length. A driver that reports none leaves the mask at zero.
        std::vector<GLint> counts((size_t)std::max(n, 0));
        if (n > 0) glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, n, counts.data());
        for (GLint c : counts)
            if (c == 2 || c == 4 || c == 8 || c == 16) mask |= 1u << c;
        return mask;
    }
    // Older drivers tell only the maximum, so every power of two up to it is taken as available.
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    for (int c : {2, 4, 8, 16})
        if (c <= most) mask |= 1u << c;
    return mask;
}

// Render states are 32-bit integers, and the float ones travel as raw bits: 0x3F800000 becomes
// 1.0. Copying the bytes avoids the undefined behaviour of reading through a cast pointer.
float bits_to_float(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The methods rely on the window's GL context being current. Init makes it so, and only Reset and
// the destructor do it again; the other methods take it for granted. The window is borrowed and is
// not destroyed here.
class GLDevice final : public GfxDevice {
public:
    explicit GLDevice(OSWindow* window) : window_(window) {}
    ~GLDevice() override;
    bool Init(const DevicePresentParams& params, std::string* error);

    const char* Description() const override { return description_.c_str(); }
    DeviceCaps Caps() const override { return caps_; }
    // This device is never reported as lost, so callers that poll for it always get the go-ahead.
    DeviceStatus TestCooperativeLevel() override { return DeviceStatus::kOk; }
    bool Reset(const DevicePresentParams& params) override;
    bool BeginScene() override;
    bool EndScene() override;
    bool Present() override;

    DeviceRenderTarget* CreateRenderTarget(int width, int height) override;
    DeviceRenderTarget* GetBackBuffer() override;
    DeviceRenderTarget* GetRenderTarget(int slot) override;
    bool SetRenderTarget(int slot, DeviceRenderTarget* target) override;
    int AddRef(DeviceRenderTarget* target) override;
    int Release(DeviceRenderTarget* target) override;
    void GetRenderTargetSize(DeviceRenderTarget* target, int* width, int* height) override;
    DeviceTexture* GetRenderTargetTexture(DeviceRenderTarget* target) override;

    bool SetViewport(const DeviceViewport& viewport) override;
    DeviceViewport GetViewport() override { return viewport_; }
    bool Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override;

    void SetTransform(DeviceTransform kind, const float matrix[16]) override;
    void SetRenderState(DeviceRenderState state, uint32_t value) override;
    uint32_t GetRenderState(DeviceRenderState state) override { return state < RS_COUNT ? rs_[state] : 0; }
    void SetSamplerState(int stage, DeviceSamplerState state, uint32_t value) override;
    // Recorded only; like the lights, the material and the program, it takes effect with the next
    // draw.
    void SetTextureStageBlending(bool modulate) override { modulate_ = modulate; }
    void SetLight(int index, const DeviceLight& light) override
    {
        if (index >= 0 && index < kDeviceLights) lights_[index] = light;
    }
    void LightEnable(int index, bool on) override
    {
        if (index >= 0 && index < kDeviceLights) light_on_[index] = on;
    }
    void SetMaterial(const DeviceMaterial& material) override { material_ = material; }

    DeviceTexture* CreateTexture(int width, int height, const uint32_t* argb) override;
    DeviceTexture* CreateCompressedTexture(int width, int height, const uint32_t* argb) override;
    void ReleaseTexture(DeviceTexture* texture) override;
    bool UpdateTexture(DeviceTexture* texture, int x, int y, int width, int height, const uint32_t* argb) override;
    void SetTexture(int stage, DeviceTexture* texture) override;

    DeviceVertexBuffer* CreateVertexBuffer(uint32_t bytes, bool dynamic) override;
    void ReleaseVertexBuffer(DeviceVertexBuffer* buffer) override;
    void* Lock(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags) override;
    bool Unlock(DeviceVertexBuffer* buffer) override;
    DeviceVertexDeclaration* CreateVertexDeclaration(const DeviceVertexElement* elements, int count) override;
    void ReleaseVertexDeclaration(DeviceVertexDeclaration* declaration) override;

    void SetFVF(uint32_t fvf) override;
    void SetVertexDeclaration(DeviceVertexDeclaration* declaration) override;
    void SetStreamSource(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    void DrawPrimitive(DevicePrimitive type, uint32_t start_vertex, uint32_t primitive_count) override;
    void DrawPrimitiveUP(DevicePrimitive type, uint32_t primitive_count, const void* data, uint32_t stride) override;
    // The promise covers one draw call. Both draw methods take it back before they check their
    // arguments, so a call that draws nothing still uses it up.
    void HintWhiteVertices() override { white_next_ = true; }

    DeviceProgram* CreateProgram(const char* vertex, const char* fragment, std::string* error, int* error_side) override;
    void ReleaseProgram(DeviceProgram* program) override;
    std::vector<DeviceUniform> ProgramUniforms(DeviceProgram* program) override;
    void SetProgram(DeviceProgram* program) override { program_ = static_cast<GLProgram*>(program); }
    void SetProgramUniform(DeviceProgram* program, int index, const double* values, int count) override;

    bool ReadPixels(DeviceRenderTarget* target, int x, int y, int width, int height, uint32_t* out) override;

private:
    bool make_target(GLTarget* t, int width, int height, int samples);
    DeviceTexture* make_texture(int width, int height, const uint32_t* argb, GLenum format);
    void free_target(GLTarget* t);
    GLuint draw_fbo();
    void set_draw_buffers(bool all);
    void targets_changed();
    void mark_drawn();
    void resolve(GLTarget* t);
    void bind_array_buffer(GLuint id);
    void bind_draw_fbo(GLuint id);
    void bind_read_fbo(GLuint id);
    void bind_texture(int unit, GLuint id);
    void set_viewport(const float box[4]);
    void set_scissor(bool on, const GLint box[4]);
    void set_colour_mask(uint32_t mask);
    void set_depth_mask(bool on);
    void attach_depth_stencil(GLTarget* t);
    void set_stencil_write_mask(GLuint mask);
    void sync_state(bool widened);
    void fixed_uniforms(FixedUniforms* u, bool widened);
    FixedProgram& fixed_program(uint32_t variant);
    void send_uniforms(FixedProgram& program, const FixedUniforms& u, FixedUniforms& sent, bool& valid);
    void light_uniforms(FixedUniforms* u);
    void setup_attributes(GLuint buffer, uint32_t offset, uint32_t stride);
    void flush_now_and_then(uint32_t vertices);
    void draw(DevicePrimitive type, GLuint buffer, uint32_t offset, uint32_t stride, uint32_t first, uint32_t count, bool white);

    OSWindow* window_;
    std::string description_;
    DeviceCaps caps_;
    GLShadow gl_;
    GLuint vao_ = 0;
    GLuint samplers_[8] = {};
    // What each sampler object was last given, so that SetSamplerState can drop repeats. Init
    // records the values it sets for the same reason.
    uint32_t sampler_values_[8][SAMP_COUNT] = {};
    GLuint white_ = 0;
    GLuint stream_ = 0;  // user-memory draws
    // Only grows: DrawPrimitiveUP allocates the largest size asked for so far, every time.
    uint32_t stream_size_ = 0;
    // By variant, built on first use; the all-features ones at start-up
    // stand in for any variant that fails to build.
    FixedProgram programs_[kFixedVariants];
    // Remembers a failed build, so that it is not tried again on every draw that wants the
    // variant.
    bool program_failed_[kFixedVariants] = {};
    // Indexed by the program that really runs, not by the variant asked for; see draw.
    FixedUniforms sent_[kFixedVariants] = {};
    bool sent_valid_[kFixedVariants] = {};

    GLTarget back_buffer_;
    // Slot 0 is filled from the end of Init onwards, because SetRenderTarget refuses null there
    // and Reset puts the back buffer in. Much of the code uses it without a check.
    GLTarget* targets_[kMaxTargets] = {};
    // More than slot 0 bound: draws go to one framebuffer holding every
    // bound slot's colour and slot 0's depth-stencil, rebuilt when marked.
    bool extra_targets_ = false;
    GLuint multi_fbo_ = 0;
    bool multi_fbo_stale_ = true;
    uint32_t multi_buffers_ = 0;  // the slots its draw buffers name
    int samples_ = 0;             // of targets made from now on
    // Lets sync_state skip its search for unresolved textures altogether while there is no
    // multisampled target.
    int multisampled_live_ = 0;   // multisampled targets in existence
    bool multisampled_bound_ = false;
    // Leaves the choice of format to the driver, unless Init finds the S3TC extension and names
    // one.
    GLenum compressed_format_ = GL_COMPRESSED_RGBA;
    DeviceViewport viewport_{};
    uint32_t rs_[RS_COUNT] = {};
    float world_[16] = {}, view_[16] = {}, projection_[16] = {};
    bool modulate_ = true;
    DeviceLight lights_[kDeviceLights];
    bool light_on_[kDeviceLights] = {};
    DeviceMaterial material_;
    GLTexture* textures_[8] = {};
    uint32_t fvf_ = FVF_XYZ | FVF_DIFFUSE;
    GLDeclaration* declaration_ = nullptr;
    GLProgram* program_ = nullptr;
    GLBuffer* stream_source_ = nullptr;
    uint32_t stream_offset_ = 0, stream_stride_ = 0;
    // The attribute layout last set up, to skip identical set-ups.
    GLuint layout_buffer_ = 0;
    // The starting offset and the buffer name 0 match no real set-up, so the first draw always
    // sets its attributes.
    uint32_t layout_offset_ = ~0u, layout_stride_ = 0, layout_fvf_ = 0;
    const GLDeclaration* layout_declaration_ = nullptr;
    bool in_scene_ = false;
    uint32_t unflushed_ = 0;
    GLsync flushed_ = nullptr;  // marks the end of the last flushed work
    bool white_next_ = false;  // the next draw's vertex colours are all opaque white
    GLint max_viewport_[2] = {0, 0};
    bool float_viewport_ = false;  // half-pixel viewport corners
};

// GL deletes objects of the current context, so the window's context is made current first.
// Objects handed out to callers are not tracked here: they have to be released while the device
// still exists, since releasing them goes through it.
GLDevice::~GLDevice()
{
    OS_WindowMakeCurrent(window_);
    free_target(&back_buffer_);
    if (multi_fbo_) glDeleteFramebuffers(1, &multi_fbo_);
    for (FixedProgram& p : programs_) FixedProgram_Release(&p);
    glDeleteSamplers(8, samplers_);
    if (white_) glDeleteTextures(1, &white_);
    if (stream_) glDeleteBuffers(1, &stream_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (flushed_) glDeleteSync(flushed_);
}

// Order matters: the context must be current before any GL query, capabilities are needed before
// states are chosen, and the back buffer comes last because make_target uses the shadow and unit
// 0. On failure the caller deletes the device.
bool GLDevice::Init(const DevicePresentParams& params, std::string* error)
{
    if (!OS_WindowMakeCurrent(window_)) {
        if (error) *error = "no GL context";
        return false;
    }
    if (epoxy_gl_version() < 33) {
        if (error) *error = "OpenGL 3.3 is not available";
        return false;
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    description_ = std::string(renderer ? renderer : "OpenGL") + " (" + (version ? version : "") + ")";
    GLint draw_buffers = 1, attachments = 1;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &draw_buffers);
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    // Slots are limited by both the draw buffers and the colour attachments, as one framebuffer
    // has to carry them all. At least one is always reported.
    caps_.max_simultaneous_targets = std::max(1, std::min({kMaxTargets, (int)draw_buffers, (int)attachments}));
    caps_.multisample_mask = multisample_counts();
    if (epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"))
        compressed_format_ = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_viewport_);
    float_viewport_ = epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_viewport_array");
    caps_.table_fog = caps_.vertex_fog = true;
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        GLint kb = 0;
        glGetIntegerv(0x9047 /* dedicated video memory, KB */, &kb);
        // Widened before the multiplication: 8388608 KB, which is 8 GiB, would not fit in 32 bits
        // as bytes.
        caps_.video_memory = (int64_t)kb * 1024;
    }

    for (uint32_t v : {kFixedAllFeatures & ~kFixedFlat, (uint32_t)kFixedAllFeatures})
        if (!FixedProgram_Build(v, &programs_[v], error)) return false;

    // A core profile draws nothing without a vertex array object. One is enough, since
    // setup_attributes rewrites its layout whenever that changes.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &stream_);
    glGenSamplers(8, samplers_);
    // A bound sampler object overrides the filter and wrap settings kept in the texture, so stage
    // settings stay with the unit whatever texture is bound. GL's default minifying filter expects
    // mipmaps, hence the explicit one.
    for (int i = 0; i < 8; ++i) {
        glSamplerParameteri(samplers_[i], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_T, GL_REPEAT);
        glBindSampler(i, samplers_[i]);
        sampler_values_[i][SAMP_MINFILTER] = sampler_values_[i][SAMP_MAGFILTER] = TEXF_POINT;
        sampler_values_[i][SAMP_ADDRESSU] = sampler_values_[i][SAMP_ADDRESSV] = TADDRESS_WRAP;
    }
    const uint32_t white = 0xFFFFFFFFu;
    // Stands in for stages without a texture: multiplying by white leaves a colour as it is, so
    // shaders need no special case for a missing texture.
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &white);
    // These binds bypass bind_texture, so the shadow is written by hand.
    for (int i = 0; i < 8; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, white_);
        gl_.textures[i] = white_;
    }
    glActiveTexture(GL_TEXTURE0);

    // GL starts with dithering on, which would let the driver alter exact colour values.
    glDisable(GL_DITHER);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL starts with zeros here. With ones, the constant-colour factor acts as one and its inverse
    // as zero; nothing in the device changes the colour later.
    glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
    glDepthRange(0.0, 1.0);
    glFrontFace(GL_CCW);  // clockwise on screen is counter-clockwise in row-down window coordinates
    // Constants for attributes whose array is switched off. A vertex without colour is thus opaque
    // white, one without a normal faces along +z, and one without texture coordinates reads the
    // origin.
    glVertexAttrib4f(kAttribColour, 1.0f, 1.0f, 1.0f, 1.0f);
    glVertexAttrib4f(kAttribNormal, 0.0f, 0.0f, 1.0f, 0.0f);
    glVertexAttrib4f(kAttribTexcoord, 0.0f, 0.0f, 0.0f, 1.0f);

    // Device defaults of the states the engine sends.
    rs_[RS_ZENABLE] = 0;
    rs_[RS_FILLMODE] = FILL_SOLID;
    rs_[RS_SHADEMODE] = SHADE_GOURAUD;
    rs_[RS_ZWRITEENABLE] = 1;
    rs_[RS_SRCBLEND] = BLEND_ONE;
    rs_[RS_DESTBLEND] = BLEND_ZERO;
    rs_[RS_CULLMODE] = CULL_CCW;
    rs_[RS_ZFUNC] = CMP_LESSEQUAL;
    rs_[RS_ALPHAFUNC] = CMP_ALWAYS;
    // The bits of 1.0, as fixed_uniforms reads this state through bits_to_float.
    rs_[RS_FOGEND] = 0x3F800000u;
    rs_[RS_STENCILFAIL] = rs_[RS_STENCILZFAIL] = rs_[RS_STENCILPASS] = STENCILOP_KEEP;
    rs_[RS_STENCILFUNC] = CMP_ALWAYS;
    rs_[RS_STENCILMASK] = rs_[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs_[RS_COLORWRITEENABLE] = 15;
    rs_[RS_LIGHTING] = 1;
    // Steps of 5 visit elements 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix.
    for (int i = 0; i < 16; i += 5) world_[i] = view_[i] = projection_[i] = 1.0f;

    if (!make_target(&back_buffer_, params.width, params.height, 0)) {
        if (error) *error = "cannot create the back-buffer framebuffer";
        return false;
    }
    back_buffer_.refs = 1;
    targets_[0] = &back_buffer_;
    bind_draw_fbo(back_buffer_.fbo);
    viewport_ = {0, 0, (uint32_t)params.width, (uint32_t)params.height, 0.0f, 1.0f};
    OS_WindowSetSwapInterval(window_, params.vsync ? 1 : 0);
    return true;
}

// Builds the GL objects of a target and clears them. If it returns false, whatever was made so far
// is still held in the target, and the caller must pass it to free_target, which also takes back
// the count of multisampled targets.
bool GLDevice::make_target(GLTarget* t, int width, int height, int samples)
{
    t->colour.width = width;
    t->colour.height = height;
    t->colour.owner = t;
    t->samples = samples;
    t->unresolved = false;
    glGenTextures(1, &t->colour.id);
    bind_texture(0, t->colour.id);
    // Tells GL that level 0 is all there is. With its default maximum level a single-level texture
    // counts as incomplete under a mipmapping filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    // A new target starts transparent black with depth 1.
    auto clear_new = [&]() {
        const GLint box[4] = {0, 0, width, height};
        // glClear obeys both the scissor and the colour mask, so leftovers from the last draw
        // would keep part of the new storage uninitialised.
        set_scissor(false, box);
        set_colour_mask(15);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    glGenFramebuffers(1, &t->fbo);
    bind_draw_fbo(t->fbo);
    if (samples > 0) {
        // Counted before the completeness check, because free_target counts down by the sample
        // number alone, also for a target that failed.
        ++multisampled_live_;
        glGenRenderbuffers(1, &t->samples_colour);
        glBindRenderbuffer(GL_RENDERBUFFER, t->samples_colour);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->samples_colour);
    } else {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->colour.id, 0);
    }
    bool ok = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) clear_new();
    // The texture is cleared too: the target is marked as resolved, so it can be sampled before
    // anything has been drawn, and no resolve would fill it then.
    if (ok && samples > 0) {
        glGenFramebuffers(1, &t->resolve_fbo);
        bind_draw_fbo(t->resolve_fbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->colour.id, 0);
        ok = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) clear_new();
    }
    t->depth_start = 1.0f;
    t->stencil_start = 0;
    // Goes back to slot 0's framebuffer. During Init no slot is filled yet, and binding falls back
    // to the window's framebuffer 0.
    GLTarget* current = targets_[0];
    bind_draw_fbo(current ? current->fbo : 0);
    return ok;
}

// Gives a target its depth-stencil buffer late and fills it with the values that earlier
// whole-target clears left behind. It changes the draw framebuffer, the scissor, both write masks
// and GL's clear values, so callers set what they need afterwards.
void GLDevice::attach_depth_stencil(GLTarget* t)
{
    const int width = t->colour.width, height = t->colour.height;
    glGenRenderbuffers(1, &t->depth_stencil);
    glBindRenderbuffer(GL_RENDERBUFFER, t->depth_stencil);
    // All attachments of a framebuffer must have the same number of samples, so the buffer follows
    // the colour samples.
    if (t->samples > 0) glRenderbufferStorageMultisample(GL_RENDERBUFFER, t->samples, GL_DEPTH24_STENCIL8, width, height);
    else glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    // The shared framebuffer borrows slot 0's depth-stencil buffer and was built without this one,
    // so it has to be put together again.
    if (t == targets_[0]) multi_fbo_stale_ = true;
    bind_draw_fbo(t->fbo);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depth_stencil);
    const GLint box[4] = {0, 0, width, height};
    set_scissor(false, box);
    // With a write mask closed, glClear would leave that part of the new buffer undefined.
    set_depth_mask(true);
    set_stencil_write_mask(~0u);
    glClearDepth(t->depth_start);
    glClearStencil(t->stencil_start);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Deletes the GL objects but not the GLTarget itself, and zeroes the names, so that Reset can
// build the same object anew and a second call does no harm.
void GLDevice::free_target(GLTarget* t)
{
    for (GLuint* fbo : {&t->fbo, &t->resolve_fbo}) {
        if (!*fbo) continue;
        // Deleting a bound framebuffer makes GL fall back to 0. The shadow must follow, or a new
        // framebuffer that is given the same name would seem to be bound already.
        if (gl_.draw_fbo == *fbo) gl_.draw_fbo = 0;
        if (gl_.read_fbo == *fbo) gl_.read_fbo = 0;
        glDeleteFramebuffers(1, fbo);
        *fbo = 0;
    }
    // Read before samples is set to zero below; with the two swapped, the count would never go
    // down.
    if (t->samples > 0) --multisampled_live_;
    if (t->samples_colour) glDeleteRenderbuffers(1, &t->samples_colour);
    t->samples_colour = 0;
    t->samples = 0;
    t->unresolved = false;
    if (t->depth_stencil) glDeleteRenderbuffers(1, &t->depth_stencil);
    if (t->colour.id) {
        for (GLuint& bound : gl_.textures)
            if (bound == t->colour.id) bound = 0;
        glDeleteTextures(1, &t->colour.id);
    }
    // The picture may still be set as a texture on some stage. The pointer would dangle once the
    // target is deleted, so those stages go back to white.
    for (GLTexture*& bound : textures_)
        if (bound == &t->colour) bound = nullptr;
    t->fbo = t->depth_stencil = t->colour.id = 0;
}

// This and the setters after it send only what differs from the shadow and then record it. A
// direct GL call next to them would make a later call be skipped wrongly.
void GLDevice::bind_array_buffer(GLuint id)
{
    if (gl_.array_buffer != id) glBindBuffer(GL_ARRAY_BUFFER, id);
    gl_.array_buffer = id;
}

void GLDevice::bind_draw_fbo(GLuint id)
{
    if (gl_.draw_fbo != id) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, id);
    gl_.draw_fbo = id;
}

void GLDevice::bind_read_fbo(GLuint id)
{
    if (gl_.read_fbo != id) glBindFramebuffer(GL_READ_FRAMEBUFFER, id);
    gl_.read_fbo = id;
}

// Leaves unit 0 active, so texture calls that follow act on that unit. Code that uploads therefore
// binds to unit 0.
void GLDevice::bind_texture(int unit, GLuint id)
{
    if (gl_.textures[unit] == id) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, id);
    glActiveTexture(GL_TEXTURE0);
    gl_.textures[unit] = id;
}

void GLDevice::set_viewport(const float box[4])
{
    if (std::memcmp(gl_.viewport, box, sizeof gl_.viewport) == 0) return;
    // The indexed call takes fractions: a widened viewport 101 pixels wide starts 50.5 pixels to
    // the left. glViewport takes whole numbers only, and draw widens just even sizes in that case.
    if (float_viewport_) glViewportIndexedf(0, box[0], box[1], box[2], box[3]);
    else glViewport((GLint)box[0], (GLint)box[1], (GLint)box[2], (GLint)box[3]);
    std::memcpy(gl_.viewport, box, sizeof gl_.viewport);
}

void GLDevice::set_scissor(bool on, const GLint box[4])
{
    if (on != gl_.scissor) {
        if (on) glEnable(GL_SCISSOR_TEST);
        else glDisable(GL_SCISSOR_TEST);
        gl_.scissor = on;
    }
    // While the test is off the box is neither sent nor recorded, which is why callers that switch
    // it off can pass zeros.
    if (on && std::memcmp(gl_.scissor_box, box, sizeof gl_.scissor_box) != 0) {
        glScissor(box[0], box[1], box[2], box[3]);
        std::memcpy(gl_.scissor_box, box, sizeof gl_.scissor_box);
    }
}

// Bits 0 to 3 are red, green, blue and alpha; 15 writes all four, and 7 keeps the target's alpha.
void GLDevice::set_colour_mask(uint32_t mask)
{
    if (gl_.colour_mask == mask) return;
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    gl_.colour_mask = mask;
}

void GLDevice::set_depth_mask(bool on)
{
    if (gl_.depth_mask == on) return;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    gl_.depth_mask = on;
}

void GLDevice::set_stencil_write_mask(GLuint mask)
{
    if (gl_.stencil_write_mask == mask) return;
    glStencilMask(mask);
    gl_.stencil_write_mask = mask;
}

// Empties the extra slots, returns slot 0 to the back buffer, and rebuilds that buffer only if its
// size or sample count differs. Render states, lights and textures made by the caller stay as they
// are. False can also mean that samples were refused and a plain buffer is in use instead.
bool GLDevice::Reset(const DevicePresentParams& params)
{
    if (params.width < 1 || params.height < 1) return false;
    OS_WindowMakeCurrent(window_);
    // Each slot is set to null before its target is released, so no slot names a target that may
    // just have been deleted.
    for (int slot = 1; slot < kMaxTargets; ++slot)
        if (targets_[slot]) Release(std::exchange(targets_[slot], nullptr));
    if (targets_[0] && targets_[0] != &back_buffer_) Release(targets_[0]);
    targets_[0] = &back_buffer_;
    // Both 0 and 1 mean no multisampling and are stored as 0, the value the rest of the code tests
    // for.
    const int samples = params.multisample > 1 ? params.multisample : 0;
    bool ok = true;
    if (params.width != back_buffer_.colour.width || params.height != back_buffer_.colour.height ||
        samples != back_buffer_.samples) {
        const int refs = back_buffer_.refs;
        free_target(&back_buffer_);
        ok = make_target(&back_buffer_, params.width, params.height, samples);
        if (!ok && samples > 0) {
            // Refused samples: a plain back buffer, and the caller hears of it.
            free_target(&back_buffer_);
            if (!make_target(&back_buffer_, params.width, params.height, 0)) return false;
        }
        back_buffer_.refs = refs;
    }
    // Targets made later get the same count as the back buffer. This lets them share a framebuffer
    // in draw_fbo, where all attachments need equal sample counts.
    samples_ = ok ? samples : 0;
    targets_changed();
    bind_draw_fbo(draw_fbo());
    viewport_ = {0, 0, (uint32_t)params.width, (uint32_t)params.height, 0.0f, 1.0f};
    OS_WindowSetSwapInterval(window_, params.vsync ? 1 : 0);
    return ok;
}

// Only the pairing of begin and end is checked. No GL work hangs on it, and drawing does not ask
// for an open scene.
bool GLDevice::BeginScene()
{
    if (in_scene_) return false;
    in_scene_ = true;
    return true;
}

bool GLDevice::EndScene()
{
    if (!in_scene_) return false;
    in_scene_ = false;
    return true;
}

bool GLDevice::Present()
{
    int ww = 0, wh = 0;
    OS_WindowGetClientSize(window_, &ww, &wh);
    // A window without any area, such as a minimised one, has nothing to show; the caller hears
    // false and no buffers are swapped.
    if (ww < 1 || wh < 1) return false;
    const int bw = back_buffer_.colour.width, bh = back_buffer_.colour.height;
    resolve(&back_buffer_);
    // GL does not let a multisampled source be flipped or scaled in a blit, so the picture is
    // taken from the resolved texture.
    bind_read_fbo(back_buffer_.samples ? back_buffer_.resolve_fbo : back_buffer_.fbo);
    bind_draw_fbo(0);
    const GLint box[4] = {0, 0, 0, 0};
    // The scissor test also cuts blits, so a viewport box left from the last draw would show only
    // part of the frame.
    set_scissor(false, box);
    set_colour_mask(15);
    // Row 0 of the back buffer is the top; the window's row 0 is its bottom.
    glBlitFramebuffer(0, 0, bw, bh, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, (ww == bw && wh == bh) ? GL_NEAREST : GL_LINEAR);
    OS_WindowSwapBuffers(window_);
    // Leaves framebuffer 0 again, so that the next drawing work goes into the bound targets and
    // not into the window.
    bind_draw_fbo(draw_fbo());
    return true;
}

// The caller owns the one reference the target starts with. The sample count is the one the last
// Reset settled on, or none before any Reset.
DeviceRenderTarget* GLDevice::CreateRenderTarget(int width, int height)
{
    if (width < 1 || height < 1) return nullptr;
    auto* t = new GLTarget;
    if (!make_target(t, width, height, samples_)) {
        free_target(t);
        delete t;
        return nullptr;
    }
    return t;
}

// Adds a reference that the caller gives back with Release, even though the count never frees the
// back buffer.
DeviceRenderTarget* GLDevice::GetBackBuffer()
{
    AddRef(&back_buffer_);
    return &back_buffer_;
}

DeviceRenderTarget* GLDevice::GetRenderTarget(int slot)
{
    if (slot < 0 || slot >= caps_.max_simultaneous_targets || !targets_[slot]) return nullptr;
    AddRef(targets_[slot]);
    return targets_[slot];
}

// Slot 0 cannot be emptied, while null clears any other slot. Changing slot 0 also resets the
// viewport to the whole new target; the extra slots leave it alone.
bool GLDevice::SetRenderTarget(int slot, DeviceRenderTarget* target)
{
    if (slot < 0 || slot >= caps_.max_simultaneous_targets || (slot == 0 && !target)) return false;
    auto* t = static_cast<GLTarget*>(target);
    // Taken before the old target is released: setting the same target again could otherwise drop
    // its last reference and delete it in between.
    AddRef(t);
    if (targets_[slot]) Release(targets_[slot]);
    targets_[slot] = t;
    targets_changed();
    bind_draw_fbo(draw_fbo());
    if (slot == 0) viewport_ = {0, 0, (uint32_t)t->colour.width, (uint32_t)t->colour.height, 0.0f, 1.0f};
    return true;
}

// Works out afresh what the slots imply. It must run after every change to targets_, as draw_fbo,
// set_draw_buffers and mark_drawn rely on these flags.
void GLDevice::targets_changed()
{
    extra_targets_ = false;
    multisampled_bound_ = false;
    for (int slot = 0; slot < kMaxTargets; ++slot) {
        if (!targets_[slot]) continue;
        if (slot > 0) extra_targets_ = true;
        if (targets_[slot]->samples > 0) multisampled_bound_ = true;
    }
    multi_fbo_stale_ = true;
}

// Returns the framebuffer to draw into: slot 0's own when it stands alone, otherwise the shared
// one, rebuilt first if it is stale. A rebuild also binds it, but callers bind the result in
// either case.
GLuint GLDevice::draw_fbo()
{
    if (!extra_targets_) return targets_[0]->fbo;
    if (multi_fbo_stale_) {
        if (!multi_fbo_) glGenFramebuffers(1, &multi_fbo_);
        bind_draw_fbo(multi_fbo_);
        for (int slot = 0; slot < kMaxTargets; ++slot) {
            const GLTarget* t = targets_[slot];
            const GLenum at = GL_COLOR_ATTACHMENT0 + (GLenum)slot;
            // Empty slots are detached by attaching texture 0; otherwise a target bound earlier
            // would still be written, or hinder completeness.
            if (t && t->samples > 0) glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, at, GL_RENDERBUFFER, t->samples_colour);
            else glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, at, GL_TEXTURE_2D, t ? t->colour.id : 0, 0);
        }
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  targets_[0]->depth_stencil);
        multi_fbo_stale_ = false;
        // No real set of slots equals this value, so the next set_draw_buffers sends its list
        // whatever it is.
        multi_buffers_ = ~0u;  // sent anew
    }
    return multi_fbo_;
}

// Which bound slots the next draw writes: all of them, or slot 0 alone for a
// program with one output (what the others would get is undefined).
void GLDevice::set_draw_buffers(bool all)
{
    // A target's own framebuffer has a single colour attachment, and GL's default of drawing to
    // attachment 0 is right for it.
    if (!extra_targets_) return;
    uint32_t slots = 0;
    GLenum buffers[kMaxTargets];
    for (int slot = 0; slot < kMaxTargets; ++slot) {
        const bool on = targets_[slot] && (all || slot == 0);
        buffers[slot] = on ? GL_COLOR_ATTACHMENT0 + (GLenum)slot : GL_NONE;
        // With slots 0 and 2 bound, all gives 1 + 4 = 5 and one output gives 1. The mask is
        // compared instead of the list.
        if (on) slots |= 1u << slot;
    }
    if (slots == multi_buffers_) return;
    glDrawBuffers(kMaxTargets, buffers);
    multi_buffers_ = slots;
}

// Marks every bound multisampled target, even if a draw wrote only slot 0. An extra resolve costs
// time, a missing one would show an old picture.
void GLDevice::mark_drawn()
{
    for (GLTarget* t : targets_)
        if (t && t->samples > 0) t->unresolved = true;
}

// Averages the samples into the texture, if anything was drawn since the last time. It leaves its
// own framebuffers bound and the scissor off, so whoever draws next has to set those again. Plain
// targets are never marked and return at once.
void GLDevice::resolve(GLTarget* t)
{
    if (!t->unresolved) return;
    t->unresolved = false;
    const GLint box[4] = {0, 0, 0, 0};
    set_scissor(false, box);
    set_colour_mask(15);
    bind_read_fbo(t->fbo);
    bind_draw_fbo(t->resolve_fbo);
    const int w = t->colour.width, h = t->colour.height;
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

int GLDevice::AddRef(DeviceRenderTarget* target) { return target ? ++static_cast<GLTarget*>(target)->refs : 0; }

// Returns the references left. The back buffer is a member of the device and must not be deleted,
// whatever its count.
int GLDevice::Release(DeviceRenderTarget* target)
{
    if (!target) return 0;
    auto* t = static_cast<GLTarget*>(target);
    const int left = --t->refs;
    if (left <= 0 && t != &back_buffer_) {
        free_target(t);
        delete t;
    }
    return left;
}

void GLDevice::GetRenderTargetSize(DeviceRenderTarget* target, int* width, int* height)
{
    auto* t = static_cast<GLTarget*>(target);
    if (width) *width = t ? t->colour.width : 0;
    if (height) *height = t ? t->colour.height : 0;
}

// No reference is added: the texture is part of the target and is gone when the target is.
DeviceTexture* GLDevice::GetRenderTargetTexture(DeviceRenderTarget* target)
{
    return target ? &static_cast<GLTarget*>(target)->colour : nullptr;
}

bool GLDevice::SetViewport(const DeviceViewport& vp)
{
    const GLTarget* t = targets_[0];
    // Added in 64 bits, as 32-bit sums could wrap: x 0xFFFFFFF0 with width 0x20 would come to 16
    // and pass. A box that does not fit is refused and the old viewport stays.
    if ((uint64_t)vp.x + vp.width > (uint64_t)t->colour.width || (uint64_t)vp.y + vp.height > (uint64_t)t->colour.height)
        return false;
    viewport_ = vp;
    return true;
}

// Clears the viewport's rectangle in every bound slot, regardless of the colour, depth and stencil
// write states. While slot 0 has no depth-stencil buffer, clearing all of it merely records the
// values; a partial clear needs real storage and attaches one.
bool GLDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    GLbitfield bits = 0;
    if (flags & CLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
    if (flags & CLEAR_ZBUFFER) bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & CLEAR_STENCIL) bits |= GL_STENCIL_BUFFER_BIT;
    GLTarget* t = targets_[0];
    const GLbitfield depth_stencil_bits = bits & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (depth_stencil_bits && !t->depth_stencil) {
        const bool whole = viewport_.x == 0 && viewport_.y == 0 && (int64_t)viewport_.width == t->colour.width &&
                           (int64_t)viewport_.height == t->colour.height;
        if (whole) {
            if (flags & CLEAR_ZBUFFER) t->depth_start = z;
            if (flags & CLEAR_STENCIL) t->stencil_start = (GLint)stencil;
            bits &= ~depth_stencil_bits;
        } else {
            // The new buffer first takes the recorded start values everywhere; the clear below
            // then changes only the rectangle.
            attach_depth_stencil(t);
        }
    }
    if (!bits) return true;
    // Every bound slot is cleared.
    bind_draw_fbo(draw_fbo());
    // glClear writes the buffers that are selected for drawing, and the last draw may have left
    // slot 0 alone selected.
    set_draw_buffers(true);
    if (multisampled_bound_) mark_drawn();
    const GLint box[4] = {(GLint)viewport_.x, (GLint)viewport_.y, (GLint)viewport_.width, (GLint)viewport_.height};
    // glClear takes no notice of the viewport, so the scissor box does the limiting.
    set_scissor(true, box);
    // The masks are opened because glClear obeys them. The shadow notes the change, and the next
    // sync_state puts the render states back.
    set_colour_mask(15);
    set_depth_mask(true);
    set_stencil_write_mask(~0u);
    // 0x80FF4000 gives red 1.0, green 64 / 255 = 0.251, blue 0 and alpha 128 / 255 = 0.502.
    glClearColor(((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f, (argb >> 24) / 255.0f);
    glClearDepth(z);
    glClearStencil((GLint)stencil);
    glClear(bits);
    return true;
}

void GLDevice::SetTransform(DeviceTransform kind, const float matrix[16])
{
    // Any kind other than view and projection sets the world matrix.
    float* dst = kind == TS_VIEW ? view_ : kind == TS_PROJECTION ? projection_ : world_;
    std::memcpy(dst, matrix, sizeof(float) * 16);
}

void GLDevice::SetRenderState(DeviceRenderState state, uint32_t value)
{
    if (state < RS_COUNT) rs_[state] = value;  // reaches GL at the next draw, only where it differs
}

// Goes to the sampler object at once instead of waiting for a draw. Every filter but linear
// becomes nearest, and every address mode but wrap clamps to the edge.
void GLDevice::SetSamplerState(int stage, DeviceSamplerState state, uint32_t value)
{
    if (stage < 0 || stage >= 8 || state >= SAMP_COUNT || sampler_values_[stage][state] == value) return;
    sampler_values_[stage][state] = value;
    const GLuint s = samplers_[stage];
    switch (state) {
    // Never a mipmap filter: textures carry one level.
    case SAMP_MAGFILTER: glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, value == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST); break;
    case SAMP_MINFILTER: glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, value == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST); break;
    case SAMP_ADDRESSU: glSamplerParameteri(s, GL_TEXTURE_WRAP_S, value == TADDRESS_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE); break;
    case SAMP_ADDRESSV: glSamplerParameteri(s, GL_TEXTURE_WRAP_T, value == TADDRESS_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE); break;
    default: break;
    }
}

DeviceTexture* GLDevice::CreateTexture(int width, int height, const uint32_t* argb)
{
    return make_texture(width, height, argb, GL_RGBA8);
}

// The driver compresses the texels as they arrive.
DeviceTexture* GLDevice::CreateCompressedTexture(int width, int height, const uint32_t* argb)
{
    return make_texture(width, height, argb, compressed_format_);
}

// Texels are 32-bit words 0xAARRGGBB, which BGRA with the reversed packed type reads the same way
// on any byte order. With a null argb the storage is made but its contents are undefined.
DeviceTexture* GLDevice::make_texture(int width, int height, const uint32_t* argb, GLenum format)
{
    if (width < 1 || height < 1) return nullptr;
    auto* t = new GLTexture;
    t->width = width;
    t->height = height;
    glGenTextures(1, &t->id);
    bind_texture(0, t->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
    t->compressed = format != GL_RGBA8;
    return t;
}

// Stages still using the texture go back to white. The shadow is cleared as well, because GL may
// give the freed name to the next texture, whose bind would then be skipped.
void GLDevice::ReleaseTexture(DeviceTexture* texture)
{
    auto* t = static_cast<GLTexture*>(texture);
    if (!t) return;
    for (GLTexture*& bound : textures_)
        if (bound == t) bound = nullptr;
    for (GLuint& bound : gl_.textures)
        if (bound == t->id) bound = 0;
    glDeleteTextures(1, &t->id);
    delete t;
}

// The source is tightly packed, width texels to a row. The rectangle must lie wholly inside the
// texture, and nothing is clipped to fit; the 64-bit sums keep large values from wrapping past the
// check.
bool GLDevice::UpdateTexture(DeviceTexture* texture, int x, int y, int width, int height, const uint32_t* argb)
{
    auto* t = static_cast<GLTexture*>(texture);
    if (!t || !argb || x < 0 || y < 0 || width < 1 || height < 1 || int64_t{x} + width > t->width ||
        int64_t{y} + height > t->height)
        return false;
    // For a multisampled target the samples hold the true picture. They are resolved first, so the
    // texture is current around the rectangle, and the rectangle is copied back into them, or the
    // next resolve would undo the update.
    GLTarget* owner = t->owner && t->owner->samples > 0 ? t->owner : nullptr;
    if (owner) resolve(owner);
    bind_texture(0, t->id);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (t->compressed) {
        // Compressed blocks take no arbitrary rectangle: the texture goes
        // back to plain texels, the rectangle written into them.
        std::vector<uint32_t> texels((size_t)t->width * (size_t)t->height);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
        for (int row = 0; row < height; ++row)
            std::memcpy(&texels[(size_t)(y + row) * (size_t)t->width + (size_t)x], argb + (size_t)row * (size_t)width,
                        (size_t)width * 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     texels.data());
        t->compressed = false;
        return glGetError() == GL_NO_ERROR;
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
    bool ok = glGetError() == GL_NO_ERROR;
    if (owner) {
        // Back into the samples, every sample of a pixel taking its value.
        const GLint box[4] = {0, 0, 0, 0};
        set_scissor(false, box);
        set_colour_mask(15);
        bind_read_fbo(owner->resolve_fbo);
        bind_draw_fbo(owner->fbo);
        glBlitFramebuffer(x, y, x + width, y + height, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        ok = glGetError() == GL_NO_ERROR && ok;
    }
    return ok;
}

void GLDevice::SetTexture(int stage, DeviceTexture* texture)
{
    if (stage >= 0 && stage < 8) textures_[stage] = static_cast<GLTexture*>(texture);
}

// A size of zero is refused. The error check catches a failed allocation, the case in which the
// name exists but has no storage; the deleted name is then forgotten by the shadow too.
DeviceVertexBuffer* GLDevice::CreateVertexBuffer(uint32_t bytes, bool dynamic)
{
    if (bytes == 0) return nullptr;
    auto* b = new GLBuffer;
    b->size = bytes;
    glGenBuffers(1, &b->id);
    bind_array_buffer(b->id);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    if (glGetError() == GL_OUT_OF_MEMORY) {
        glDeleteBuffers(1, &b->id);
        gl_.array_buffer = 0;
        delete b;
        return nullptr;
    }
    return b;
}

void GLDevice::ReleaseVertexBuffer(DeviceVertexBuffer* buffer)
{
    auto* b = static_cast<GLBuffer*>(buffer);
    if (!b) return;
    // Unlock binds the buffer, so this comes before the shadow entry is cleared below.
    if (b->mapped) Unlock(b);
    if (stream_source_ == b) stream_source_ = nullptr;
    if (gl_.array_buffer == b->id) gl_.array_buffer = 0;
    // GL may hand the freed name to a new buffer. With the old layout still cached, its set-up
    // would be skipped although the attributes no longer point at any storage.
    if (layout_buffer_ == b->id) layout_buffer_ = 0;
    glDeleteBuffers(1, &b->id);
    delete b;
}

// Maps a range for writing only. It returns null for an empty range, one past the end, or a buffer
// that is already mapped. The pointer is good until Unlock, which must come before the buffer is
// drawn from.
void* GLDevice::Lock(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags)
{
    auto* b = static_cast<GLBuffer*>(buffer);
    if (!b || b->mapped || bytes == 0 || (uint64_t)offset + bytes > b->size) return nullptr;
    bind_array_buffer(b->id);
    GLbitfield access = GL_MAP_WRITE_BIT;
    if (flags & LOCK_DISCARD) {
        // Orphan the storage: draws still queued keep the old one.
        glBufferData(GL_ARRAY_BUFFER, b->size, nullptr, GL_STREAM_DRAW);
        access |= GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
    } else if (flags & LOCK_NOOVERWRITE) {
        // The caller promises to stay away from bytes that queued draws still read, so GL need not
        // wait. What the locked range held before is lost, so all of it has to be written.
        access |= GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
    }
    void* p = glMapBufferRange(GL_ARRAY_BUFFER, offset, bytes, access);
    b->mapped = p != nullptr;
    return p;
}

bool GLDevice::Unlock(DeviceVertexBuffer* buffer)
{
    auto* b = static_cast<GLBuffer*>(buffer);
    if (!b || !b->mapped) return false;
    bind_array_buffer(b->id);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    b->mapped = false;
    return true;
}

DeviceVertexDeclaration* GLDevice::CreateVertexDeclaration(const DeviceVertexElement* elements, int count)
{
    auto* d = new GLDeclaration;
    // An element with stream 0xFF ends the list early, so count may be larger than the real
    // number.
    for (int i = 0; i < count && elements[i].stream != 0xFF; ++i) d->elements.push_back(elements[i]);
    return d;
}

void GLDevice::ReleaseVertexDeclaration(DeviceVertexDeclaration* declaration)
{
    if (declaration_ == declaration) declaration_ = nullptr;
    // A later declaration could be allocated at the same address and pass for this one in
    // setup_attributes.
    if (layout_declaration_ == declaration) layout_declaration_ = nullptr, layout_buffer_ = 0;
    delete static_cast<GLDeclaration*>(declaration);
}

// The format code and the declaration exclude each other: setting one clears the other, and
// setup_attributes uses the declaration whenever there is one.
void GLDevice::SetFVF(uint32_t fvf)
{
    fvf_ = fvf;
    declaration_ = nullptr;
}

void GLDevice::SetVertexDeclaration(DeviceVertexDeclaration* declaration)
{
    declaration_ = static_cast<GLDeclaration*>(declaration);
    fvf_ = 0;
}

void GLDevice::SetStreamSource(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    stream_source_ = static_cast<GLBuffer*>(buffer);
    stream_offset_ = offset;
    stream_stride_ = stride;
}

// Widened: GL's viewport is twice the device's, centred on it, so that
// triangles crossing its edge are not clipped (a software rasteriser clips
// them on a slow path); the scissor box, or the target's own edge, keeps
// drawing inside the device's viewport. Its scale and offset come out as the
// same floats: 2w / 2 is w, and (x - w / 2) + w is x + w / 2 exactly.
void GLDevice::sync_state(bool widened)
{
    GLShadow& g = gl_;
    // Textures of multisampled targets are brought up to date before they are read.
    if (multisampled_live_ > 0)
        for (GLTexture* t : textures_)
            if (t && t->owner && t->owner->unresolved) resolve(t->owner);
    // A target drawn without depth and stencil tests never gets the buffer, which keeps it on the
    // fast path.
    if ((rs_[RS_ZENABLE] != 0 || rs_[RS_STENCILENABLE] != 0) && !targets_[0]->depth_stencil)
        attach_depth_stencil(targets_[0]);
    const bool blend = rs_[RS_ALPHABLENDENABLE] != 0;
    if (blend != g.blend) {
        if (blend) glEnable(GL_BLEND);
        else glDisable(GL_BLEND);
        g.blend = blend;
    }
    // Tracked even while blending is off, since draw reads the factors from the shadow to choose
    // the variant.
    GLenum src = gl_blend(rs_[RS_SRCBLEND]), dst = gl_blend(rs_[RS_DESTBLEND]);
    // The "both" factors set the destination too.
    if (rs_[RS_SRCBLEND] == BLEND_BOTHSRCALPHA) dst = GL_ONE_MINUS_SRC_ALPHA;
    if (rs_[RS_SRCBLEND] == BLEND_BOTHINVSRCALPHA) dst = GL_SRC_ALPHA;
    if (src != g.blend_src || dst != g.blend_dst) {
        glBlendFunc(src, dst);
        g.blend_src = src;
        g.blend_dst = dst;
    }
    const bool depth_test = rs_[RS_ZENABLE] != 0;
    if (depth_test != g.depth_test) {
        if (depth_test) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        g.depth_test = depth_test;
    }
    set_depth_mask(rs_[RS_ZWRITEENABLE] != 0);
    const GLenum depth_func = gl_compare(rs_[RS_ZFUNC]);
    if (depth_func != g.depth_func) {
        glDepthFunc(depth_func);
        g.depth_func = depth_func;
    }
    // Any other value, such as no culling, draws both faces.
    const bool cull = rs_[RS_CULLMODE] == CULL_CW || rs_[RS_CULLMODE] == CULL_CCW;
    if (cull != g.cull) {
        if (cull) glEnable(GL_CULL_FACE);
        else glDisable(GL_CULL_FACE);
        g.cull = cull;
    }
    // Counter-clockwise faces on screen are the back faces here.
    const GLenum face = rs_[RS_CULLMODE] == CULL_CW ? GL_FRONT : GL_BACK;
    // With culling off the face does not matter and is left alone, so the shadow still holds what
    // GL has.
    if (cull && face != g.cull_face) {
        glCullFace(face);
        g.cull_face = face;
    }
    const GLenum mode = rs_[RS_FILLMODE] == FILL_POINT ? GL_POINT : rs_[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE : GL_FILL;
    if (mode != g.polygon_mode) {
        glPolygonMode(GL_FRONT_AND_BACK, mode);
        g.polygon_mode = mode;
    }
    set_colour_mask(rs_[RS_COLORWRITEENABLE] & 15);
    const bool stencil = rs_[RS_STENCILENABLE] != 0;
    if (stencil != g.stencil) {
        if (stencil) glEnable(GL_STENCIL_TEST);
        else glDisable(GL_STENCIL_TEST);
        g.stencil = stencil;
    }
    const GLenum sfunc = gl_compare(rs_[RS_STENCILFUNC]);
    const GLint sref = (GLint)rs_[RS_STENCILREF];
    const GLuint smask = rs_[RS_STENCILMASK];
    if (sfunc != g.stencil_func || sref != g.stencil_ref || smask != g.stencil_read_mask) {
        glStencilFunc(sfunc, sref, smask);
        g.stencil_func = sfunc;
        g.stencil_ref = sref;
        g.stencil_read_mask = smask;
    }
    const GLenum sfail = gl_stencil_op(rs_[RS_STENCILFAIL]), szfail = gl_stencil_op(rs_[RS_STENCILZFAIL]),
                 spass = gl_stencil_op(rs_[RS_STENCILPASS]);
    if (sfail != g.stencil_fail || szfail != g.stencil_zfail || spass != g.stencil_pass) {
        glStencilOp(sfail, szfail, spass);
        g.stencil_fail = sfail;
        g.stencil_zfail = szfail;
        g.stencil_pass = spass;
    }
    set_stencil_write_mask(rs_[RS_STENCILWRITEMASK]);
    const GLint box[4] = {(GLint)viewport_.x, (GLint)viewport_.y, (GLint)viewport_.width, (GLint)viewport_.height};
    if (widened) {
        // A viewport at (100, 50) of 640 x 480 becomes (-220, -190) of 1280 x 960. The centre
        // stays at (420, 290), and clip coordinates scaled by half land on the same pixels.
        const float wide[4] = {(float)box[0] - 0.5f * (float)box[2], (float)box[1] - 0.5f * (float)box[3],
                               2.0f * (float)box[2], 2.0f * (float)box[3]};
        const GLTarget* t = targets_[0];
        // A viewport that covers the whole target needs no scissor, as the target's edge stops the
        // drawing.
        set_scissor(box[0] != 0 || box[1] != 0 || box[2] != t->colour.width || box[3] != t->colour.height, box);
        set_viewport(wide);
    } else {
        const float plain[4] = {(float)box[0], (float)box[1], (float)box[2], (float)box[3]};
        set_scissor(false, box);
        set_viewport(plain);
    }
    // Done late: a buffer attached or a texture resolved above has moved the binding, and the
    // shared framebuffer must pick up a new depth-stencil buffer.
    bind_draw_fbo(draw_fbo());
    for (int unit = 0; unit < 8; ++unit) bind_texture(unit, textures_[unit] ? textures_[unit]->id : white_);
}

// Derives every uniform value of the fixed programs from the recorded states. The struct arrives
// uninitialised, so each field must be given a value here or in light_uniforms.
void GLDevice::fixed_uniforms(FixedUniforms* out, bool widened)
{
    FixedUniforms& u = *out;
    float wv[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            wv[i * 4 + j] = world_[i * 4 + 0] * view_[0 * 4 + j] + world_[i * 4 + 1] * view_[1 * 4 + j] +
                            world_[i * 4 + 2] * view_[2 * 4 + j] + world_[i * 4 + 3] * view_[3 * 4 + j];
    std::memcpy(u.world_view, wv, sizeof wv);
    std::memcpy(u.projection, projection_, sizeof u.projection);
    // The size of a pixel relative to the viewport, taken from the device's own viewport even when
    // GL's is widened. An empty viewport gives 0 and no division by zero.
    u.pixel[0] = viewport_.width ? 1.0f / (float)viewport_.width : 0.0f;
    u.pixel[1] = viewport_.height ? 1.0f / (float)viewport_.height : 0.0f;
    u.clip_scale = widened ? 0.5f : 1.0f;
    u.modulate = modulate_ ? 1 : 0;
    // 0 means the test is off, 1 to 8 is the comparison, and a value outside that range counts as
    // 8, which always passes.
    u.alpha_func = rs_[RS_ALPHATESTENABLE] ? (int)(rs_[RS_ALPHAFUNC] >= 1 && rs_[RS_ALPHAFUNC] <= 8 ? rs_[RS_ALPHAFUNC] : 8) : 0;
    // Kept on the scale of 0 to 255.
    u.alpha_ref = (float)(rs_[RS_ALPHAREF] & 255);
    u.fog_mode = 0;
    u.fog_source = 0;
    u.vertex_fog = 0;
    if (rs_[RS_FOGENABLE]) {
        const uint32_t table = rs_[RS_FOGTABLEMODE], vertex = rs_[RS_FOGVERTEXMODE];
        // Table fog wins if both modes are set. The source is 0 for depth, 1 for eye distance and
        // 2 for a factor from the vertex stage.
        if (table != FOG_NONE) {
            u.fog_mode = (int)table;
            // Affine projections fog by depth, perspective ones by eye distance.
            const bool affine = projection_[3] == 0.0f && projection_[7] == 0.0f && projection_[11] == 0.0f && projection_[15] == 1.0f;
            u.fog_source = affine ? 0 : 1;
        } else if (vertex != FOG_NONE) {
            u.fog_mode = (int)vertex;
            u.fog_source = 2;
            u.vertex_fog = rs_[RS_RANGEFOGENABLE] ? 2 : 1;
        }
    }
    u.fog_start = bits_to_float(rs_[RS_FOGSTART]);
    u.fog_end = bits_to_float(rs_[RS_FOGEND]);
    const uint32_t fc = rs_[RS_FOGCOLOR];
    u.fog_colour[0] = ((fc >> 16) & 255) / 255.0f;
    u.fog_colour[1] = ((fc >> 8) & 255) / 255.0f;
    u.fog_colour[2] = (fc & 255) / 255.0f;

    light_uniforms(&u);
}

// Returns a program that can run for the variant, building it on first use. After a failure the
// matching all-features program serves instead, keeping only the choice of flat or smooth; its
// features are governed by the uniforms.
FixedProgram& GLDevice::fixed_program(uint32_t variant)
{
    FixedProgram& p = programs_[variant];
    if (!p.program && !program_failed_[variant]) {
        if (!FixedProgram_Build(variant, &p, nullptr)) program_failed_[variant] = true;
        gl_.program = 0;  // the build binds the program and then none
    }
    if (p.program) return p;
    return programs_[(kFixedAllFeatures & ~kFixedFlat) | (variant & kFixedFlat)];
}

// Sends what differs from the values this program got last; GL keeps uniforms per program. The
// program must be bound already, since glUniform acts on the bound one. valid is false until the
// first time, when everything is sent.
void GLDevice::send_uniforms(FixedProgram& p, const FixedUniforms& u, FixedUniforms& sent, bool& valid)
{
    const bool all = !valid;
    // Not transposed: the matrices are stored by rows for row vectors, which is the same memory as
    // GL's column order for column vectors.
    if (all || std::memcmp(u.world_view, sent.world_view, sizeof u.world_view)) glUniformMatrix4fv(p.world_view, 1, GL_FALSE, u.world_view);
    if (all || std::memcmp(u.projection, sent.projection, sizeof u.projection)) glUniformMatrix4fv(p.projection, 1, GL_FALSE, u.projection);
    if (all || std::memcmp(u.pixel, sent.pixel, sizeof u.pixel)) glUniform2fv(p.pixel, 1, u.pixel);
    if (all || u.clip_scale != sent.clip_scale) glUniform1f(p.clip_scale, u.clip_scale);
    if (all || u.vertex_fog != sent.vertex_fog) glUniform1i(p.vertex_fog, u.vertex_fog);
    if (all || u.modulate != sent.modulate) glUniform1i(p.modulate, u.modulate);
    if (all || u.alpha_func != sent.alpha_func) glUniform1i(p.alpha_func, u.alpha_func);
    if (all || u.alpha_ref != sent.alpha_ref) glUniform1f(p.alpha_ref, u.alpha_ref);
    if (all || u.fog_mode != sent.fog_mode) glUniform1i(p.fog_mode, u.fog_mode);
    if (all || u.fog_source != sent.fog_source) glUniform1i(p.fog_source, u.fog_source);
    // Compared as bits, because the state can hold any pattern and a NaN differs even from itself,
    // which would send it on every draw.
    if (all || std::memcmp(&u.fog_start, &sent.fog_start, 4)) glUniform1f(p.fog_start, u.fog_start);
    if (all || std::memcmp(&u.fog_end, &sent.fog_end, 4)) glUniform1f(p.fog_end, u.fog_end);
    if (all || std::memcmp(u.fog_colour, sent.fog_colour, sizeof u.fog_colour)) glUniform3fv(p.fog_colour, 1, u.fog_colour);
    if (all || u.lighting != sent.lighting) glUniform1i(p.lighting, u.lighting);
    if (u.lighting) {
        // With lighting off, the rest of the light fields are zero in the struct and are not sent,
        // yet sent takes them over below. After such a draw it no longer tells what the program
        // holds, so the return of lighting sends them all.
        if (all || !sent.lighting || u.light_normals != sent.light_normals) glUniform1i(p.light_normals, u.light_normals);
        if (all || !sent.lighting || std::memcmp(u.ambient, sent.ambient, sizeof u.ambient)) glUniform3fv(p.ambient, 1, u.ambient);
        const bool lights_changed =
            all || !sent.lighting || std::memcmp(u.light_kind, sent.light_kind, sizeof u.light_kind) ||
            std::memcmp(u.light_colour, sent.light_colour, sizeof u.light_colour) ||
            std::memcmp(u.light_position, sent.light_position, sizeof u.light_position) ||
            std::memcmp(u.light_direction, sent.light_direction, sizeof u.light_direction) ||
            std::memcmp(u.light_attenuation, sent.light_attenuation, sizeof u.light_attenuation);
        if (lights_changed) {
            glUniform1iv(p.light_kind, kDeviceLights, u.light_kind);
            glUniform3fv(p.light_colour, kDeviceLights, &u.light_colour[0][0]);
            glUniform4fv(p.light_position, kDeviceLights, &u.light_position[0][0]);
            glUniform3fv(p.light_direction, kDeviceLights, &u.light_direction[0][0]);
            glUniform3fv(p.light_attenuation, kDeviceLights, &u.light_attenuation[0][0]);
        }
    }
    sent = u;
    valid = true;
}

// Lights go to eye space through the view matrix (row vectors: p x V).
void GLDevice::light_uniforms(FixedUniforms* u)
{
    // Lights that are off and fields a light does not use stay zero, which makes the bytewise
    // comparison in send_uniforms meaningful. This relies on lighting being the first field of the
    // block at the struct's end.
    std::memset(&u->lighting, 0, sizeof *u - offsetof(FixedUniforms, lighting));
    u->lighting = rs_[RS_LIGHTING] != 0 ? 1 : 0;
    if (!u->lighting) return;
    // Normals can be announced by the format code or by the declaration; at most one of the two is
    // in force.
    bool normals = (fvf_ & FVF_NORMAL) != 0;
    if (declaration_)
        for (const DeviceVertexElement& e : declaration_->elements)
            if (e.usage == DECLUSAGE_NORMAL && e.usage_index == 0 && e.stream != 0xFF) normals = true;
    u->light_normals = normals ? 1 : 0;
    const uint32_t a = rs_[RS_AMBIENT];
    // Material times global ambient: 0.5 with a state byte of 128 gives 0.5 * 128 / 255 = 0.251.
    u->ambient[0] = material_.ambient[0] * (float)((a >> 16) & 255) / 255.0f;
    u->ambient[1] = material_.ambient[1] * (float)((a >> 8) & 255) / 255.0f;
    u->ambient[2] = material_.ambient[2] * (float)(a & 255) / 255.0f;
    for (int i = 0; i < kDeviceLights; ++i) {
        if (!light_on_[i]) continue;
        const DeviceLight& l = lights_[i];
        // Every type other than point is treated as directional.
        u->light_kind[i] = l.type == LIGHT_POINT ? 2 : 1;
        for (int k = 0; k < 3; ++k) u->light_colour[i][k] = l.diffuse[k];
        const float* v = view_;
        if (l.type == LIGHT_POINT) {
            // A position takes the view matrix's translation in its fourth row; the direction
            // below is turned only, as moving the eye does not change it.
            for (int k = 0; k < 3; ++k)
                u->light_position[i][k] = l.position[0] * v[0 * 4 + k] + l.position[1] * v[1 * 4 + k] +
                                          l.position[2] * v[2 * 4 + k] + v[3 * 4 + k];
            u->light_position[i][3] = l.range;
            for (int k = 0; k < 3; ++k) u->light_attenuation[i][k] = l.attenuation[k];
        } else {
            float d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = -(l.direction[0] * v[0 * 4 + k] + l.direction[1] * v[1 * 4 + k] + l.direction[2] * v[2 * 4 + k]);
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < 3; ++k) u->light_direction[i][k] = length > 0 ? d[k] / length : 0.0f;
        }
    }
}

// Points the shader inputs into the buffer, from the declaration or else the format code. Elements
// are all read from this one buffer, whatever stream they name. A repeated layout returns early,
// which is sound because the vertex array object remembers the buffer of each attribute by itself.
void GLDevice::setup_attributes(GLuint buffer, uint32_t offset, uint32_t stride)
{
    if (buffer == layout_buffer_ && offset == layout_offset_ && stride == layout_stride_ && fvf_ == layout_fvf_ &&
        declaration_ == layout_declaration_)
        return;
    bind_array_buffer(buffer);
    bool used[16] = {};
    auto attrib = [&](GLuint loc, GLint size, GLenum type, GLboolean normalised, uint32_t at) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, size, type, normalised, (GLsizei)stride, reinterpret_cast<const void*>((uintptr_t)(offset + at)));
        used[loc] = true;
    };
    if (declaration_) {
        for (const DeviceVertexElement& e : declaration_->elements) {
            const GLint at = Program_AttribLocation(e.usage, e.usage_index);
            if (at < 0 || at >= 16) continue;
            const GLuint loc = (GLuint)at;
            switch (e.type) {
            case DECLTYPE_FLOAT1: attrib(loc, 1, GL_FLOAT, GL_FALSE, e.offset); break;
            case DECLTYPE_FLOAT2: attrib(loc, 2, GL_FLOAT, GL_FALSE, e.offset); break;
            case DECLTYPE_FLOAT3: attrib(loc, 3, GL_FLOAT, GL_FALSE, e.offset); break;
            case DECLTYPE_FLOAT4: attrib(loc, 4, GL_FLOAT, GL_FALSE, e.offset); break;
            // The bytes of a 0xAARRGGBB colour lie in memory as B, G, R, A on a little-endian
            // machine; the BGRA size puts them in order, and normalising maps 255 to 1.0.
            case DECLTYPE_D3DCOLOR: attrib(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.offset); break;
            case DECLTYPE_UBYTE4: attrib(loc, 4, GL_UNSIGNED_BYTE, GL_FALSE, e.offset); break;
            default: break;
            }
        }
    } else {
        // The parts follow each other without gaps in this fixed order. With all four present the
        // offsets are 0, 12, 24 and 28, and a vertex takes 36 bytes.
        uint32_t at = 0;
        if (fvf_ & FVF_XYZ) attrib(kAttribPosition, 3, GL_FLOAT, GL_FALSE, at), at += 12;
        if (fvf_ & FVF_NORMAL) attrib(kAttribNormal, 3, GL_FLOAT, GL_FALSE, at), at += 12;
        if (fvf_ & FVF_DIFFUSE) attrib(kAttribColour, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, at), at += 4;
        if (fvf_ & FVF_TEX1) attrib(kAttribTexcoord, 2, GL_FLOAT, GL_FALSE, at), at += 8;
    }
    // An array left on from an earlier layout would read from a wrong or deleted buffer. Once off,
    // the input takes the constant set in Init.
    for (GLuint loc = 0; loc < 16; ++loc)
        if (!used[loc]) glDisableVertexAttribArray(loc);
    layout_buffer_ = buffer;
    layout_offset_ = offset;
    layout_stride_ = stride;
    layout_fvf_ = fvf_;
    layout_declaration_ = declaration_;
}

// The one place that issues draws. A user program runs with the plain viewport and ignores the
// white hint. Otherwise the states choose a fixed variant, and since its choice reads the shadow,
// sync_state has to run before it.
void GLDevice::draw(DevicePrimitive type, GLuint buffer, uint32_t offset, uint32_t stride, uint32_t first, uint32_t count,
                    bool white)
{
    if (program_) {
        UserProgram& u = program_->user;
        // Bound before the uniforms below are set, because these go to whichever program is bound.
        if (gl_.program != u.program) {
            glUseProgram(u.program);
            gl_.program = u.program;
        }
        sync_state(false);
        const float pixel[2] = {viewport_.width ? 1.0f / (float)viewport_.width : 0.0f,
                                viewport_.height ? 1.0f / (float)viewport_.height : 0.0f};
        glUniform2fv(u.pixel, 1, pixel);
        const int func = rs_[RS_ALPHATESTENABLE] ? (int)(rs_[RS_ALPHAFUNC] >= 1 && rs_[RS_ALPHAFUNC] <= 8 ? rs_[RS_ALPHAFUNC] : 8) : 0;
        glUniform1i(u.alpha_func, func);
        glUniform1f(u.alpha_ref, (float)(rs_[RS_ALPHAREF] & 255));
        set_draw_buffers(u.outputs > 1);
        setup_attributes(buffer, offset, stride);
        glDrawArrays(gl_primitive(type), (GLint)first, (GLsizei)count);
        if (multisampled_bound_) mark_drawn();
        flush_now_and_then(count);
        return;
    }
    // Only solid triangles widen: clipped points and lines may differ from
    // unclipped ones in their end pixels. Without half-pixel corners only
    // even sizes can be centred.
    const bool triangles = type == PT_TRIANGLELIST || type == PT_TRIANGLESTRIP || type == PT_TRIANGLEFAN;
    // Doubling must also stay within GL's largest viewport: with a limit of 16384, sizes up to
    // 8192 can widen.
    const bool widened = triangles && rs_[RS_FILLMODE] != FILL_POINT && rs_[RS_FILLMODE] != FILL_WIREFRAME &&
                         (float_viewport_ || (viewport_.width % 2 == 0 && viewport_.height % 2 == 0)) &&
                         (int64_t)viewport_.width * 2 <= max_viewport_[0] && (int64_t)viewport_.height * 2 <= max_viewport_[1];
    sync_state(widened);
    FixedUniforms u;
    fixed_uniforms(&u, widened);
    // Each feature in use adds its bit, so a variant carries code only for what this draw needs.
    uint32_t variant = rs_[RS_SHADEMODE] == SHADE_FLAT ? (uint32_t)kFixedFlat : 0u;
    if (u.lighting) variant |= kFixedLighting;
    if (u.vertex_fog) variant |= kFixedVertexFog;
    if (u.fog_mode) variant |= kFixedFog;
    if (u.alpha_func) variant |= kFixedAlphaTest;
    // White times the texture is the texture: unlit white vertices skip the
    // colour (one varying less to set up and interpolate).
    variant |= u.modulate && (u.lighting || !white) ? kFixedModulate : kFixedUnmodulated;
    auto second_source = [](GLenum f) { return f == GL_SRC1_COLOR || f == GL_ONE_MINUS_SRC1_COLOR; };
    if (second_source(gl_.blend_src) || second_source(gl_.blend_dst)) variant |= kFixedDualSource;
    auto affine = [](const float* m) { return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f; };
    // Only if all three matrices keep w at 1 is the product sure to do so as well.
    if (affine(world_) && affine(view_) && affine(projection_)) variant |= kFixedAffine;
    FixedProgram& p = fixed_program(variant);
    // Compared after fixed_program, since a build inside it unbinds the current program and clears
    // the shadow.
    if (gl_.program != p.program) {
        glUseProgram(p.program);
        gl_.program = p.program;
    }
    const size_t slot = (size_t)(&p - programs_);
    send_uniforms(p, u, sent_[slot], sent_valid_[slot]);
    // The fixed programs write slot 0 alone.
    set_draw_buffers(false);
    setup_attributes(buffer, offset, stride);
    glDrawArrays(gl_primitive(type), (GLint)first, (GLsizei)count);
    if (multisampled_bound_) mark_drawn();
    flush_now_and_then(count);
}

// A software rasteriser bins everything until a flush and only then shades:
// a flush as soon as it has finished the work flushed before keeps it busy,
// and otherwise one every few tens of thousands of vertices, as each flush
// costs it a pause of all its threads.
void GLDevice::flush_now_and_then(uint32_t vertices)
{
    unflushed_ += vertices;
    // Returns early only if few vertices are waiting and the last fence has not been reached; a
    // timeout of 0 merely asks. With the fence pending, draws of 10000 vertices flush at the
    // third, when 30000 passes the limit of 24000. The very first call has no fence and flushes.
    if (unflushed_ < kFlushVertices && flushed_ && glClientWaitSync(flushed_, 0, 0) == GL_TIMEOUT_EXPIRED) return;
    if (flushed_) glDeleteSync(flushed_);
    flushed_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    unflushed_ = 0;
}

void GLDevice::DrawPrimitive(DevicePrimitive type, uint32_t start_vertex, uint32_t primitive_count)
{
    const bool white = std::exchange(white_next_, false);
    if (!stream_source_ || stream_source_->mapped || primitive_count == 0 || stream_stride_ == 0) return;
    // The first vertex goes to the draw call and not into the offset, so draws from different
    // places in one buffer share a cached layout. With offset 64, stride 16 and start 10, reading
    // begins at byte 224.
    draw(type, stream_source_->id, stream_offset_, stream_stride_, start_vertex, Device_VertexCount(type, primitive_count),
         white);
}

void GLDevice::DrawPrimitiveUP(DevicePrimitive type, uint32_t primitive_count, const void* data, uint32_t stride)
{
    const bool white = std::exchange(white_next_, false);
    if (!data || primitive_count == 0 || stride == 0) return;
    const uint32_t count = Device_VertexCount(type, primitive_count);
    const uint32_t bytes = count * stride;
    bind_array_buffer(stream_);
    if (bytes > stream_size_) stream_size_ = bytes;
    // Fresh storage for each call, so draws still queued keep their data and the copy need not
    // wait. After a draw of 640 bytes, one of 64 bytes again allocates 640 and fills the first 64.
    glBufferData(GL_ARRAY_BUFFER, stream_size_, nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data);
    draw(type, stream_, 0, stride, 0, count, white);
}

// Returns null if the build fails. error_side is written in either case and is 0 unless the build
// sets it.
DeviceProgram* GLDevice::CreateProgram(const char* vertex, const char* fragment, std::string* error, int* error_side)
{
    int side = 0;
    auto* p = new GLProgram;
    const bool ok = UserProgram_Build(vertex, fragment, &p->user, error, &side);
    gl_.program = 0;  // the build binds programs of its own
    glUseProgram(0);
    if (error_side) *error_side = side;
    if (!ok) {
        delete p;
        return nullptr;
    }
    return p;
}

void GLDevice::ReleaseProgram(DeviceProgram* program)
{
    auto* p = static_cast<GLProgram*>(program);
    if (!p) return;
    // The device goes back to the fixed programs if the one released was current.
    if (program_ == p) program_ = nullptr;
    if (gl_.program == p->user.program) {
        glUseProgram(0);
        gl_.program = 0;
    }
    UserProgram_Release(&p->user);
    delete p;
}

std::vector<DeviceUniform> GLDevice::ProgramUniforms(DeviceProgram* program)
{
    auto* p = static_cast<GLProgram*>(program);
    return p ? p->user.uniforms : std::vector<DeviceUniform>{};
}

// The value goes to GL at once and stays with the program. Binding it here may displace the
// program of the last draw, which is harmless as draw compares with the shadow and binds its own.
void GLDevice::SetProgramUniform(DeviceProgram* program, int index, const double* values, int count)
{
    auto* p = static_cast<GLProgram*>(program);
    if (!p) return;
    if (gl_.program != p->user.program) {
        glUseProgram(p->user.program);
        gl_.program = p->user.program;
    }
    UserProgram_Upload(p->user, index, values, count);
}

// Fills out with width * height words 0xAARRGGBB, top row first and without padding. The rectangle
// must lie inside the target. Samples cannot be read directly, so a multisampled target is
// resolved and read through its texture.
bool GLDevice::ReadPixels(DeviceRenderTarget* target, int x, int y, int width, int height, uint32_t* out)
{
    auto* t = static_cast<GLTarget*>(target);
    if (!t || !out || x < 0 || y < 0 || width < 1 || height < 1 || int64_t{x} + width > t->colour.width ||
        int64_t{y} + height > t->colour.height)
        return false;
    resolve(t);
    bind_read_fbo(t->samples ? t->resolve_fbo : t->fbo);
    // Rows come back from y upwards, and row 0 is the top: no flip.
    glReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    return glGetError() == GL_NO_ERROR;
}

}  // namespace

// Lets a caller find out whether GL can be loaded before it has a window.
bool GLDevice_LoadLibrary(std::string* error) { return GLLibrary_Load(error) != nullptr; }

// The library is loaded first because the device's own code calls GL from Init onwards. The caller
// owns the device returned and must keep the window alive longer, as the destructor makes its
// context current.
GfxDevice* GLDevice_Create(OSWindow* window, const DevicePresentParams& params, std::string* error)
{
    if (!window) {
        if (error) *error = "no window";
        return nullptr;
    }
    if (GLLibrary_Load(error) == nullptr) return nullptr;
    auto* device = new GLDevice(window);
    if (!device->Init(params, error)) {
        delete device;
        return nullptr;
    }
    return device;
}
