// The recording fake device: keeps every state it is given, logs each call,
// and keeps a copy of the vertices of every draw. Clears fill its targets'
// pixels inside the viewport; draws rasterise nothing. Logic tests and the
// headless fallback use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/device/device.h"

struct FakeCall {
    std::string op;
    uint64_t a = 0, b = 0, c = 0;
};

struct FakeDraw {
    uint32_t type = 0;
    uint32_t primitives = 0;
    uint32_t stride = 0;
    uint32_t fvf = 0;                         // 0 when a declaration was set
    const DeviceVertexDeclaration* declaration = nullptr;
    const DeviceTexture* texture = nullptr;   // stage 0
    const DeviceProgram* program = nullptr;   // null: fixed pipeline
    const DeviceVertexBuffer* buffer = nullptr;  // null for user-memory draws
    uint32_t stream_offset = 0;
    bool white = false;  // drawn under HintWhiteVertices
    std::vector<uint8_t> vertices;
};

class FakeDevice final : public GfxDevice {
public:
    // The largest picture the device holds, as a real device has a largest
    // texture: sizes come from data files and scripts, and every pixel here
    // is kept in memory.
    static bool Holds(int width, int height)
    {
        return width <= 16384 && height <= 16384 && int64_t{width} * height <= int64_t{8192} * 8192;
    }

    FakeDevice(int width, int height);
    ~FakeDevice() override;

    // The log. It keeps the newest entries only: past the limits the older
    // half goes, or a long run (the headless fallback) would keep every call
    // and every draw's vertices until memory ran out.
    static constexpr size_t kLoggedCalls = size_t{1} << 20;
    static constexpr size_t kLoggedDraws = size_t{1} << 16;
    static constexpr size_t kLoggedVertexBytes = size_t{64} << 20;
    std::vector<FakeCall> calls;
    std::vector<FakeDraw> draws;
    int Count(const std::string& op) const;  // [for tests]
    void ClearLog();  // [for tests]

    // Failure switches for tests.
    bool fail_vertex_buffers = false;
    bool fail_locks = false;
    // Off: draws are logged without a copy of their vertices (benchmarks).
    bool keep_vertices = true;
    DeviceCaps caps;
    std::string description = "Recording fake";

    // Kept state.
    uint32_t render_state[RS_COUNT] = {};
    uint32_t sampler_state[8][SAMP_COUNT] = {};
    float transform[3][16] = {};
    bool stage_blending = true;
    DeviceLight lights[kDeviceLights];
    bool light_enabled[kDeviceLights] = {};
    DeviceMaterial material;
    int scenes_begun = 0, scenes_ended = 0, presents = 0;
    DevicePresentParams present_params;
    int live_vertex_buffers = 0;

    const char* Description() const override { return description.c_str(); }
    DeviceCaps Caps() const override { return caps; }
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
    uint32_t GetRenderState(DeviceRenderState state) override;
    void SetSamplerState(int stage, DeviceSamplerState state, uint32_t value) override;
    void SetTextureStageBlending(bool modulate) override;
    void SetLight(int index, const DeviceLight& light) override;
    void LightEnable(int index, bool on) override;
    void SetMaterial(const DeviceMaterial& material) override;

    DeviceTexture* CreateTexture(int width, int height, const uint32_t* argb) override;
    // Kept as given; logged as "CreateCompressedTexture" after its "CreateTexture".
    DeviceTexture* CreateCompressedTexture(int width, int height, const uint32_t* argb) override;
    void ReleaseTexture(DeviceTexture* texture) override;
    bool UpdateTexture(DeviceTexture* texture, int x, int y, int width, int height, const uint32_t* argb) override;
    // The texels of a texture made here (a render target's texture: its pixels).
    static std::vector<uint32_t> TexturePixels(const DeviceTexture* texture, int* width, int* height);
    // The pixels a texture of this device holds, in place (null for none).
    static const uint32_t* HeldPixels(const DeviceTexture* texture);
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
    void HintWhiteVertices() override { white_next_ = true; }

    // Programs compile nothing: their uniforms are read from the texts'
    // "uniform <type> <name>[<n>];" lines (types as in GLSL 3.30), samplers
    // get stages as the GL device gives them. A text containing "#error"
    // fails on its side with the rest of that line as the log.
    DeviceProgram* CreateProgram(const char* vertex, const char* fragment, std::string* error, int* error_side) override;
    void ReleaseProgram(DeviceProgram* program) override;
    std::vector<DeviceUniform> ProgramUniforms(DeviceProgram* program) override;
    void SetProgram(DeviceProgram* program) override;
    void SetProgramUniform(DeviceProgram* program, int index, const double* values, int count) override;
    DeviceProgram* program() const { return program_; }
    // The values a program's uniform last got (empty before any).
    static std::vector<double> ProgramValues(const DeviceProgram* program, int index);  // [for tests]
    int live_programs = 0;

    bool ReadPixels(DeviceRenderTarget* target, int x, int y, int width, int height, uint32_t* out) override;

    // Elements of a declaration made here.
    static std::vector<DeviceVertexElement> Elements(const DeviceVertexDeclaration* declaration);  // [for tests]

private:
    void log(const char* op, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0);
    void keep_draw(FakeDraw&& draw);
    size_t vertex_bytes_ = 0;  // of the kept draws, as last counted
    DeviceRenderTarget* back_buffer_ = nullptr;
    DeviceRenderTarget* targets_[4] = {};
    DeviceViewport viewport_{};
    DeviceTexture* textures_[8] = {};
    uint32_t fvf_ = 0;
    DeviceVertexDeclaration* declaration_ = nullptr;
    DeviceProgram* program_ = nullptr;
    DeviceVertexBuffer* stream_ = nullptr;
    uint32_t stream_offset_ = 0, stream_stride_ = 0;
    bool white_next_ = false;
    bool in_scene_ = false;
};
