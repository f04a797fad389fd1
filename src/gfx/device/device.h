// The graphics device interface: the one door through which the engine
// reaches the GPU. Its semantics are those of a Direct3D 9 device: render and
// sampler states with their numbering, primitive types, lock flags, FVF codes,
// ARGB colour words, top-left origin with row 0 at the top of every render
// target, clears confined to the viewport. Two implementations: OpenGL 3.3
// (gfx/gl) and a recording fake for logic tests (gfx/fake).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Device render states (only those the engine sends).
enum DeviceRenderState : uint32_t {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_NORMALIZENORMALS = 143,
    RS_COLORWRITEENABLE = 168,
    RS_COUNT = 256,
};

enum DeviceSamplerState : uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_COUNT = 14,
};

// Values of the states above.
enum : uint32_t {
    FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3,
    SHADE_FLAT = 1, SHADE_GOURAUD = 2,
    CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3,
    CMP_NEVER = 1, CMP_LESS, CMP_EQUAL, CMP_LESSEQUAL, CMP_GREATER, CMP_NOTEQUAL, CMP_GREATEREQUAL, CMP_ALWAYS,
    BLEND_ZERO = 1, BLEND_ONE, BLEND_SRCCOLOR, BLEND_INVSRCCOLOR, BLEND_SRCALPHA, BLEND_INVSRCALPHA,
    BLEND_DESTALPHA, BLEND_INVDESTALPHA, BLEND_DESTCOLOR, BLEND_INVDESTCOLOR, BLEND_SRCALPHASAT,
    BLEND_BOTHSRCALPHA, BLEND_BOTHINVSRCALPHA, BLEND_BLENDFACTOR, BLEND_INVBLENDFACTOR,
    BLEND_SRCCOLOR2, BLEND_INVSRCCOLOR2,
    STENCILOP_KEEP = 1, STENCILOP_ZERO, STENCILOP_REPLACE, STENCILOP_INCRSAT, STENCILOP_DECRSAT,
    STENCILOP_INVERT, STENCILOP_INCR, STENCILOP_DECR,
    FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3,
    TEXF_POINT = 1, TEXF_LINEAR = 2,
    TADDRESS_WRAP = 1, TADDRESS_CLAMP = 3,
};

enum DevicePrimitive : uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};

// Fixed vertex layouts (FVF bits) the batch uses.
enum : uint32_t {
    FVF_XYZ = 0x002,
    FVF_NORMAL = 0x010,
    FVF_DIFFUSE = 0x040,
    FVF_TEX1 = 0x100,
};

enum : uint32_t {
    LOCK_NOOVERWRITE = 0x1000,
    LOCK_DISCARD = 0x2000,
};

enum : uint32_t {
    CLEAR_TARGET = 1,
    CLEAR_ZBUFFER = 2,
    CLEAR_STENCIL = 4,
};

enum DeviceTransform : int {
    TS_VIEW = 0,
    TS_PROJECTION = 1,
    TS_WORLD = 2,
};

// Declaration element types and usages (the vertex-declaration numbering).
enum : uint8_t {
    DECLTYPE_FLOAT1 = 0, DECLTYPE_FLOAT2 = 1, DECLTYPE_FLOAT3 = 2, DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4, DECLTYPE_UBYTE4 = 5, DECLTYPE_UNUSED = 17,
};
enum : uint8_t {
    DECLUSAGE_POSITION = 0, DECLUSAGE_BLENDWEIGHT = 1, DECLUSAGE_BLENDINDICES = 2, DECLUSAGE_NORMAL = 3,
    DECLUSAGE_PSIZE = 4, DECLUSAGE_TEXCOORD = 5, DECLUSAGE_TANGENT = 6, DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_TESSFACTOR = 8, DECLUSAGE_POSITIONT = 9, DECLUSAGE_COLOR = 10, DECLUSAGE_FOG = 11,
    DECLUSAGE_DEPTH = 12, DECLUSAGE_SAMPLE = 13,
};

struct DeviceVertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usage_index;
};

// Fixed-function lights (type 1 point, 3 directional) and the material.
enum : uint32_t { LIGHT_POINT = 1, LIGHT_DIRECTIONAL = 3 };
constexpr int kDeviceLights = 8;
struct DeviceLight {
    uint32_t type = LIGHT_DIRECTIONAL;
    float diffuse[4] = {1, 1, 1, 0};
    float position[3] = {};
    float direction[3] = {0, 0, 1};
    float range = 0;
    float attenuation[3] = {};  // constant, linear, quadratic
};
struct DeviceMaterial {
    float diffuse[4] = {};
    float ambient[4] = {};
    float specular[4] = {};
    float emissive[4] = {};
    float power = 0;
};

struct DeviceViewport {
    uint32_t x, y, width, height;
    float min_z, max_z;
};

struct DeviceCaps {
    int max_simultaneous_targets = 1;
    int vertex_shader_major = 3, vertex_shader_minor = 0;
    int pixel_shader_major = 3, pixel_shader_minor = 0;
    bool table_fog = true;
    bool vertex_fog = true;
    uint32_t multisample_mask = 0;  // bit n: n samples possible
    int64_t video_memory = 0;       // bytes, 0 when unknown
};

struct DevicePresentParams {
    int width = 640;
    int height = 480;
    bool fullscreen = false;
    bool vsync = false;
    int multisample = 0;
};

// Handles owned by the device; each implementation derives its own records.
struct DeviceTexture { virtual ~DeviceTexture() = default; };
struct DeviceRenderTarget { virtual ~DeviceRenderTarget() = default; };
struct DeviceVertexBuffer { virtual ~DeviceVertexBuffer() = default; };
struct DeviceVertexDeclaration { virtual ~DeviceVertexDeclaration() = default; };
struct DeviceProgram { virtual ~DeviceProgram() = default; };

// A uniform of a program as reflection reports it (array names without
// "[0]"). Values are laid out in registers of four: a vector takes one
// register per element, a matrix one register per column.
enum class DeviceUniformKind : uint8_t { kFloat, kInt, kBool, kSampler };
struct DeviceUniform {
    std::string name;
    DeviceUniformKind kind = DeviceUniformKind::kFloat;
    int columns = 1;        // values used in each register
    int rows = 1;           // registers per element (matrix columns)
    int elements = 1;       // array length
    int sampler_stage = -1; // samplers: the texture stage they read
};

// Vertex attribute names of program texts and the declaration usage they
// read: "in_Position", "in_Colour", "in_Normal", "in_TextureCoord", and the
// same with a usage index appended ("in_TextureCoord1").
bool Device_AttributeUsage(const char* name, uint8_t* usage, uint8_t* usage_index);

enum class DeviceStatus { kOk, kLost, kNotReset };

struct GfxDevice {
    virtual ~GfxDevice() = default;

    virtual const char* Description() const = 0;
    virtual DeviceCaps Caps() const = 0;
    virtual DeviceStatus TestCooperativeLevel() = 0;
    virtual bool Reset(const DevicePresentParams& params) = 0;

    virtual bool BeginScene() = 0;
    virtual bool EndScene() = 0;
    // Shows the back buffer in the window.
    virtual bool Present() = 0;

    // Render targets: colour plus their own depth-stencil; the back buffer is
    // one of them. References: Get* adds one, Release drops one; a target
    // created here starts with one.
    virtual DeviceRenderTarget* CreateRenderTarget(int width, int height) = 0;
    virtual DeviceRenderTarget* GetBackBuffer() = 0;
    virtual DeviceRenderTarget* GetRenderTarget(int slot) = 0;
    // Slot 0 also resets the viewport to the whole target. Null unbinds (not slot 0).
    virtual bool SetRenderTarget(int slot, DeviceRenderTarget* target) = 0;
    virtual int AddRef(DeviceRenderTarget* target) = 0;
    virtual int Release(DeviceRenderTarget* target) = 0;
    virtual void GetRenderTargetSize(DeviceRenderTarget* target, int* width, int* height) = 0;
    // The texture through which a target's picture is drawn.
    virtual DeviceTexture* GetRenderTargetTexture(DeviceRenderTarget* target) = 0;

    // Refused (false) when it reaches past the current target.
    virtual bool SetViewport(const DeviceViewport& viewport) = 0;
    virtual DeviceViewport GetViewport() = 0;
    // Fills the current viewport, whatever the write masks say.
    virtual bool Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;

    virtual void SetTransform(DeviceTransform kind, const float matrix[16]) = 0;
    virtual void SetRenderState(DeviceRenderState state, uint32_t value) = 0;
    virtual uint32_t GetRenderState(DeviceRenderState state) = 0;
    virtual void SetSamplerState(int stage, DeviceSamplerState state, uint32_t value) = 0;
    // Stage 0 multiplies the texture by the vertex colour (on) or takes the texture alone.
    virtual void SetTextureStageBlending(bool modulate) = 0;

    // Per-vertex lighting while RS_LIGHTING is on: colour = saturate(vertex
    // colour x sum of enabled lights' diffuse x max(N.L, 0) x attenuation +
    // material ambient x RS_AMBIENT), alpha untouched, in eye space (light
    // positions and directions are world space, taken through the view
    // matrix at draw time). A light enabled before it was set is a white
    // directional light along +z. Material and ambient start zero.
    virtual void SetLight(int index, const DeviceLight& light) = 0;
    virtual void LightEnable(int index, bool on) = 0;
    virtual void SetMaterial(const DeviceMaterial& material) = 0;

    // Textures from ARGB words, row 0 at the top. Null binds nothing: the
    // stage then samples opaque white.
    virtual DeviceTexture* CreateTexture(int width, int height, const uint32_t* argb) = 0;
    // The same, kept compressed where the device can (lossy, less memory).
    virtual DeviceTexture* CreateCompressedTexture(int width, int height, const uint32_t* argb)
    {
        return CreateTexture(width, height, argb);
    }
    virtual void ReleaseTexture(DeviceTexture* texture) = 0;
    // Replaces a rectangle of a texture (a render target's texture too) with
    // ARGB words, rows `width` words apart; false when it leaves the texture.
    virtual bool UpdateTexture(DeviceTexture* texture, int x, int y, int width, int height, const uint32_t* argb) = 0;
    virtual void SetTexture(int stage, DeviceTexture* texture) = 0;

    virtual DeviceVertexBuffer* CreateVertexBuffer(uint32_t bytes, bool dynamic) = 0;
    virtual void ReleaseVertexBuffer(DeviceVertexBuffer* buffer) = 0;
    virtual void* Lock(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags) = 0;
    virtual bool Unlock(DeviceVertexBuffer* buffer) = 0;
    virtual DeviceVertexDeclaration* CreateVertexDeclaration(const DeviceVertexElement* elements, int count) = 0;
    virtual void ReleaseVertexDeclaration(DeviceVertexDeclaration* declaration) = 0;

    virtual void SetFVF(uint32_t fvf) = 0;
    virtual void SetVertexDeclaration(DeviceVertexDeclaration* declaration) = 0;
    virtual void SetStreamSource(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual void DrawPrimitive(DevicePrimitive type, uint32_t start_vertex, uint32_t primitive_count) = 0;
    virtual void DrawPrimitiveUP(DevicePrimitive type, uint32_t primitive_count, const void* data, uint32_t stride) = 0;
    // Says that every vertex colour of the next draw is opaque white, so a
    // device may leave the multiply by it out (the same values, less work).
    // It holds for that one draw only.
    virtual void HintWhiteVertices() {}

    // Programs from the data file's GLSL texts (GLSL or GLSL ES, any
    // version). The device keeps its coordinate fix-ups and alpha test around
    // them. Null on failure with the compiler's log in *error and the side in
    // *error_side (0 vertex, 1 fragment or link).
    virtual DeviceProgram* CreateProgram(const char* vertex, const char* fragment, std::string* error, int* error_side) = 0;
    virtual void ReleaseProgram(DeviceProgram* program) = 0;
    virtual std::vector<DeviceUniform> ProgramUniforms(DeviceProgram* program) = 0;
    // Draws use this program; null goes back to the fixed pipeline.
    virtual void SetProgram(DeviceProgram* program) = 0;
    // All values of uniform `index` (of ProgramUniforms): `count` =
    // elements x rows x columns values, element after element; matrices
    // column after column, as given (never transposed). Integer and boolean
    // uniforms take the values truncated toward zero. Values persist in the
    // program.
    virtual void SetProgramUniform(DeviceProgram* program, int index, const double* values, int count) = 0;

    // Pixels of a rectangle of a target as ARGB words, rows top to bottom.
    virtual bool ReadPixels(DeviceRenderTarget* target, int x, int y, int width, int height, uint32_t* out) = 0;
};

// Vertices used by a primitive count of a type, and the reverse.
uint32_t Device_VertexCount(DevicePrimitive type, uint32_t primitives);
int Device_PrimitiveCount(int type, int vertices);
// Bytes per vertex of an FVF code (position, normal, diffuse, one 2D texcoord).
uint32_t Device_FVFSize(uint32_t fvf);
