// The device a headless run starts with: the recording fake answers and
// every call is kept, until the real device is started; the kept calls are
// then played on it in order, so it holds what it would have held had it
// been there from the start (textures, buffers, states, the back buffer's
// clears and draws), and every handle the engine holds stays valid. A run
// that never needs pixels never starts the real device, nor loads its driver.
//
// The calls whose answers only the real device knows start it first:
// programs, render targets other than the back buffer, a target's texture
// and pixel reads. A real device that cannot be made leaves the fake in
// place for good (a headless run's fallback).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gfx/device/device.h"
#include "gfx/fake/fake_device.h"

class DeferredDevice final : public GfxDevice {
public:
    // Makes the real device for the present parameters the run began with
    // (later resets are among the kept calls); null when it cannot.
    using Starter = std::function<GfxDevice*(const DevicePresentParams& initial)>;

    // Past this many kept bytes the real device starts: a run that draws
    // that much would keep every draw until its end.
    static constexpr size_t kKeptBytes = size_t{32} << 20;

    explicit DeferredDevice(const DevicePresentParams& initial);
    ~DeferredDevice() override;

    void SetStarter(Starter starter) { starter_ = std::move(starter); }
    // Starts the real device once (later calls answer at once); true when
    // the calls now go to it.
    bool Start();
    bool Started() const { return mode_ == Mode::kReal; }  // [for tests]
    // True while calls are answered by the fake and kept.
    bool Recording() const { return mode_ == Mode::kRecording; }
    size_t kept_bytes() const { return kept_bytes_; }  // [for tests]

    const char* Description() const override;
    DeviceCaps Caps() const override;
    DeviceStatus TestCooperativeLevel() override;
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
    DeviceViewport GetViewport() override;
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
    void HintWhiteVertices() override;

    DeviceProgram* CreateProgram(const char* vertex, const char* fragment, std::string* error, int* error_side) override;
    void ReleaseProgram(DeviceProgram* program) override;
    std::vector<DeviceUniform> ProgramUniforms(DeviceProgram* program) override;
    void SetProgram(DeviceProgram* program) override;
    void SetProgramUniform(DeviceProgram* program, int index, const double* values, int count) override;

    bool ReadPixels(DeviceRenderTarget* target, int x, int y, int width, int height, uint32_t* out) override;

    struct Texture;
    struct Target;
    struct Buffer;
    struct Declaration;
    struct Program;

private:
    enum class Mode { kRecording, kReal, kFakeOnly };
    using Call = std::function<void(GfxDevice&)>;
    // What a kept call is to a whole clear after it.
    enum class Kind : uint8_t {
        kOther,    // kept
        kDraw,     // moot
        kClear,    // moot
        kHint,     // moot once a draw after it took it
        kScene,    // BeginScene or EndScene: the last one stays
        kPresent,  // moot
        kState,    // moot when the same state is set after it
        kWrite,    // cut to what later writes to the same buffer leave of it
    };
    struct Kept {
        Call call;  // all but writes
        size_t bytes = 0;
        Kind kind = Kind::kOther;
        uint64_t key = 0;  // kState: which state
        // kWrite: the bytes written to the buffer's [first, end) under a lock of `flags`.
        Buffer* buffer = nullptr;
        uint32_t first = 0, end = 0, flags = 0;
        std::vector<uint8_t> data;
    };
    struct Span {
        uint32_t first, end;
    };

    GfxDevice& now() { return mode_ == Mode::kReal ? *real_ : fake_; }
    void keep(Call call, size_t bytes = 0, Kind kind = Kind::kOther, uint64_t key = 0);
    void keep_state(uint64_t key, Call call, size_t bytes = 0) { keep(std::move(call), bytes, Kind::kState, key); }
    bool clears_whole_back_buffer(uint32_t flags);
    void drop_moot_calls();
    static bool trim_write(Kept& write, std::vector<Span>& later);
    static void play_write(GfxDevice& d, const Kept& write);
    void start_when_full();
    DeviceTexture* inner(DeviceTexture* texture) const;
    DeviceRenderTarget* inner(DeviceRenderTarget* target) const;
    DeviceVertexBuffer* inner(DeviceVertexBuffer* buffer) const;
    DeviceVertexDeclaration* inner(DeviceVertexDeclaration* declaration) const;
    DeviceProgram* inner(DeviceProgram* program) const;
    DeviceRenderTarget* outer(DeviceRenderTarget* target);
    Target* make_target(DeviceRenderTarget* made);
    DeviceTexture* make_texture(DeviceTexture* made);
    DeviceTexture* create_texture(int width, int height, const uint32_t* argb, bool compressed);
    void keep_made_pixels(DeviceTexture* texture);
    void forget_made_pixels();
    void free_fake_objects();

    FakeDevice fake_;
    GfxDevice* real_ = nullptr;
    Mode mode_ = Mode::kRecording;
    DevicePresentParams initial_;
    Starter starter_;
    std::vector<Kept> kept_;
    size_t kept_bytes_ = 0;
    int open_locks_ = 0;  // buffers locked on the fake: no start by size between Lock and Unlock

    std::unique_ptr<Target> back_buffer_;
    std::unordered_map<const DeviceRenderTarget*, Target*> targets_;  // by the handle of the device in use
    std::unordered_set<Texture*> textures_;
    std::unordered_set<Buffer*> buffers_;
    std::unordered_set<Declaration*> declarations_;
    std::unordered_set<Program*> programs_;
    // Released while recording: the kept calls still name them.
    std::vector<std::unique_ptr<DeviceTexture>> released_textures_;
    std::vector<std::unique_ptr<DeviceVertexBuffer>> released_buffers_;
    std::vector<std::unique_ptr<DeviceVertexDeclaration>> released_declarations_;
};
