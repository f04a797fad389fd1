// The recording fake: plain memory for targets, textures and vertex buffers.
#include "gfx/fake/fake_device.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "os/system/prefault.h"

namespace {

// Stands in for a graphics device by keeping its state and objects in plain memory and logging the
// calls made on it. Handles given to callers are base pointers to the structs here, and methods
// cast them back unchecked, so a handle must come from this device and still be alive. Setters
// store current state, and each draw copies that state into a record instead of touching pixels;
// target pixels change through Clear and are zeroed by Reset. Call and draw logs are bounded, so
// old entries drop out in long runs. Objects must be released through the device, which unbinds
// them before they are deleted.
struct FakeTexture final : DeviceTexture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Reference counted: `refs` starts at 1 for the creator, and each slot the target is bound to
// through SetRenderTarget adds one more.
struct FakeTarget final : DeviceRenderTarget {
    int width = 0, height = 0;
    int refs = 1;
    std::vector<uint32_t> pixels;
    // Lives inside the target and dies with it. It must not be passed to ReleaseTexture, which
    // would delete memory that was never allocated on its own.
    FakeTexture texture;
};

// `memory` keeps the size it was created with, so a pointer handed out by Lock stays good until
// the buffer is released. `locked` allows one lock at a time.
struct FakeBuffer final : DeviceVertexBuffer {
    std::vector<uint8_t> memory;
    bool dynamic = false;
    bool locked = false;
};

struct FakeDeclaration final : DeviceVertexDeclaration {
    std::vector<DeviceVertexElement> elements;
    uint32_t stride = 0;
};

FakeTarget* as_target(DeviceRenderTarget* t) { return static_cast<FakeTarget*>(t); }

}  // namespace

FakeDevice::FakeDevice(int width, int height)
{
    present_params.width = width;
    present_params.height = height;
    auto* bb = new FakeTarget;
    bb->width = width;
    bb->height = height;
    bb->pixels.assign((size_t)width * height, 0);
    back_buffer_ = bb;
    // Bound without AddRef, unlike SetRenderTarget. The back buffer's count may therefore fall to
    // zero when another target replaces it, which is why Release never deletes it.
    targets_[0] = bb;
    viewport_ = {0, 0, (uint32_t)width, (uint32_t)height, 0.0f, 1.0f};
}

FakeDevice::~FakeDevice()
{
    // A bound target holds a reference of the device's, as on a real one.
    for (DeviceRenderTarget*& target : targets_) {
        // Gives up the device's reference only; a target the caller still holds survives this. The
        // back buffer is skipped here because it is deleted once, after the loop.
        if (target != nullptr && target != back_buffer_) Release(target);
        target = nullptr;
    }
    delete as_target(back_buffer_);
}

// Appends one call with up to three numbers. At the limit the older half goes in one step, so the
// cost of shifting the vector is spread over many calls instead of being paid on each.
void FakeDevice::log(const char* op, uint64_t a, uint64_t b, uint64_t c)
{
    if (calls.size() >= kLoggedCalls) calls.erase(calls.begin(), calls.begin() + std::ptrdiff_t(calls.size() / 2));
    calls.push_back({op, a, b, c});
}

// Appends a draw and keeps the log under two limits, one on the number of draws and one on their
// total vertex bytes. The running sum makes the usual case cheap; the full recount happens only
// when a limit seems to be reached.
void FakeDevice::keep_draw(FakeDraw&& draw)
{
    vertex_bytes_ += draw.vertices.size();
    draws.push_back(std::move(draw));
    if (draws.size() < kLoggedDraws && vertex_bytes_ <= kLoggedVertexBytes) return;
    // Counted again: tests may have emptied the log by hand.
    vertex_bytes_ = 0;
    for (const FakeDraw& d : draws) vertex_bytes_ += d.vertices.size();
    if (draws.size() < kLoggedDraws && vertex_bytes_ <= kLoggedVertexBytes) return;
    // The older draws go until the rest fit in half of each limit.
    size_t dropped = 0, bytes = vertex_bytes_;
    // With a limit of 8 draws, the eighth one drops the oldest 4 and leaves 4. The `dropped + 1`
    // test always spares the newest draw, even when its vertices alone exceed half the byte limit.
    while (dropped + 1 < draws.size() && (draws.size() - dropped > kLoggedDraws / 2 || bytes > kLoggedVertexBytes / 2))
        bytes -= draws[dropped++].vertices.size();
    draws.erase(draws.begin(), draws.begin() + std::ptrdiff_t(dropped));
    vertex_bytes_ = bytes;
}

// Counts what the log still holds, so in a long run the result can be lower than the number of
// calls made. Counters such as `presents` are not affected by trimming.
int FakeDevice::Count(const std::string& op) const
{
    return (int)std::count_if(calls.begin(), calls.end(), [&](const FakeCall& c) { return c.op == op; });
}

// Empties the logs only; bound state, live objects and the scene and present counters stay as they
// are.
void FakeDevice::ClearLog()
{
    calls.clear();
    draws.clear();
    vertex_bytes_ = 0;
}

bool FakeDevice::Reset(const DevicePresentParams& params)
{
    log("Reset", params.width, params.height);
    // Refused before anything is changed, so the old size, pixels and viewport remain. The attempt
    // is in the log all the same.
    if (!Holds(params.width, params.height)) return false;
    present_params = params;
    // The same object is resized in place, so back buffer handles held by callers stay valid
    // across a reset, while its pixels go back to zero.
    FakeTarget* bb = as_target(back_buffer_);
    bb->width = params.width;
    bb->height = params.height;
    bb->pixels.assign((size_t)params.width * params.height, 0);
    targets_[0] = bb;
    viewport_ = {0, 0, (uint32_t)params.width, (uint32_t)params.height, 0.0f, 1.0f};
    return true;
}

bool FakeDevice::BeginScene()
{
    log("BeginScene");
    // Scenes do not nest: a second BeginScene before EndScene fails and is not counted in
    // `scenes_begun`, though it is logged.
    if (in_scene_) return false;
    in_scene_ = true;
    ++scenes_begun;
    return true;
}

bool FakeDevice::EndScene()
{
    log("EndScene");
    if (!in_scene_) return false;
    in_scene_ = false;
    ++scenes_ended;
    return true;
}

bool FakeDevice::Present()
{
    log("Present");
    ++presents;
    return true;
}

DeviceRenderTarget* FakeDevice::CreateRenderTarget(int width, int height)
{
    if (width < 1 || height < 1 || !Holds(width, height)) return nullptr;
    auto* t = new FakeTarget;
    t->width = width;
    t->height = height;
    t->pixels.assign((size_t)width * height, 0);
    t->texture.width = width;
    t->texture.height = height;
    log("CreateRenderTarget", width, height);
    return t;
}

// Adds a reference that the caller must give back with Release, as does GetRenderTarget.
DeviceRenderTarget* FakeDevice::GetBackBuffer()
{
    AddRef(back_buffer_);
    return back_buffer_;
}

DeviceRenderTarget* FakeDevice::GetRenderTarget(int slot)
{
    if (slot < 0 || slot > 3 || !targets_[slot]) return nullptr;
    AddRef(targets_[slot]);
    return targets_[slot];
}

bool FakeDevice::SetRenderTarget(int slot, DeviceRenderTarget* target)
{
    log("SetRenderTarget", slot, (uint64_t)(uintptr_t)target);
    if (slot < 0 || slot >= caps.max_simultaneous_targets) return false;
    // Slot 0 can never be emptied; Clear and SetViewport use it without a null check. Other slots
    // accept null to unbind.
    if (slot == 0 && !target) return false;
    // The new target gains its reference before the old one loses its own. If the same target is
    // bound again and the slot holds the last reference, the reverse order would delete it while
    // it is being set.
    if (target) AddRef(target);
    if (targets_[slot]) Release(targets_[slot]);
    targets_[slot] = target;
    if (slot == 0) {
        FakeTarget* t = as_target(target);
        // Binding slot 0 resets the viewport to the whole target. Without this a viewport from a
        // larger target could reach past the new one's pixels in Clear.
        viewport_ = {0, 0, (uint32_t)t->width, (uint32_t)t->height, 0.0f, 1.0f};
    }
    return true;
}

int FakeDevice::AddRef(DeviceRenderTarget* target)
{
    return target ? ++as_target(target)->refs : 0;
}

// Returns the references left and deletes the target at zero, after which the handle is dead. The
// back buffer is exempt, since the device owns it until its destructor.
int FakeDevice::Release(DeviceRenderTarget* target)
{
    if (!target) return 0;
    FakeTarget* t = as_target(target);
    const int left = --t->refs;
    if (left <= 0 && target != back_buffer_) delete t;
    return left;
}

void FakeDevice::GetRenderTargetSize(DeviceRenderTarget* target, int* width, int* height)
{
    FakeTarget* t = as_target(target);
    if (width) *width = t ? t->width : 0;
    if (height) *height = t ? t->height : 0;
}

DeviceTexture* FakeDevice::GetRenderTargetTexture(DeviceRenderTarget* target)
{
    return target ? &as_target(target)->texture : nullptr;
}

bool FakeDevice::SetViewport(const DeviceViewport& viewport)
{
    // Four 32-bit values are packed into two log numbers, x and width in the low halves, y and
    // height in the high ones.
    log("SetViewport", viewport.x | (uint64_t)viewport.y << 32, viewport.width | (uint64_t)viewport.height << 32);
    const FakeTarget* t = as_target(targets_[0]);
    // Sums are made in 64 bits: x = 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and pass. A
    // viewport that does not fit leaves the old one in force, so the stored one always lies within
    // the target in slot 0.
    if ((uint64_t)viewport.x + viewport.width > (uint64_t)t->width ||
        (uint64_t)viewport.y + viewport.height > (uint64_t)t->height)
        return false;
    viewport_ = viewport;
    return true;
}

bool FakeDevice::Clear(uint32_t flags, uint32_t argb, float, uint32_t)
{
    log("Clear", flags, argb);
    // Depth and stencil have no storage here, so a clear without CLEAR_TARGET succeeds and changes
    // nothing.
    if (!(flags & CLEAR_TARGET)) return true;
    FakeTarget* t = as_target(targets_[0]);
    if (viewport_.width == 0 || viewport_.height == 0) return true;
    // One row filled, then copied: whole games clear a large target twice a
    // frame, and a loop over every pixel was most of their time.
    uint32_t* first = t->pixels.data() + (size_t)viewport_.y * t->width + viewport_.x;
    std::fill_n(first, viewport_.width, argb);
    for (uint32_t y = 1; y < viewport_.height; ++y)
        std::memcpy(first + (size_t)y * t->width, first, (size_t)viewport_.width * sizeof(uint32_t));
    return true;
}

void FakeDevice::SetTransform(DeviceTransform kind, const float matrix[16])
{
    log("SetTransform", kind);
    std::memcpy(transform[kind], matrix, sizeof(transform[kind]));
}

void FakeDevice::SetRenderState(DeviceRenderState state, uint32_t value)
{
    log("SetRenderState", state, value);
    if (state < RS_COUNT) render_state[state] = value;
}

// A state outside the table reads as 0; setting one is logged but stored nowhere.
uint32_t FakeDevice::GetRenderState(DeviceRenderState state) { return state < RS_COUNT ? render_state[state] : 0; }

void FakeDevice::SetSamplerState(int stage, DeviceSamplerState state, uint32_t value)
{
    log("SetSamplerState", (uint64_t)stage, state, value);
    if (stage >= 0 && stage < 8 && state < SAMP_COUNT) sampler_state[stage][state] = value;
}

void FakeDevice::SetTextureStageBlending(bool modulate)
{
    log("SetTextureStageBlending", modulate);
    stage_blending = modulate;
}

void FakeDevice::SetLight(int index, const DeviceLight& light)
{
    log("SetLight", uint64_t(index), light.type);
    if (index >= 0 && index < kDeviceLights) lights[index] = light;
}

void FakeDevice::LightEnable(int index, bool on)
{
    log("LightEnable", uint64_t(index), on);
    if (index >= 0 && index < kDeviceLights) light_enabled[index] = on;
}

void FakeDevice::SetMaterial(const DeviceMaterial& m)
{
    log("SetMaterial");
    material = m;
}

DeviceTexture* FakeDevice::CreateTexture(int width, int height, const uint32_t* argb)
{
    if (width < 1 || height < 1 || !Holds(width, height)) return nullptr;
    auto* t = new FakeTexture;
    t->width = width;
    t->height = height;
    const size_t n = (size_t)width * height;
    if (argb) {
        // The capacity is reserved first so that `data()` points at the storage `assign` will
        // fill. Since `assign` fits in it, no reallocation moves the pixels away from the memory
        // just prefaulted.
        t->pixels.reserve(n);
        OS_PrefaultForWrite(t->pixels.data(), n * 4);
        t->pixels.assign(argb, argb + n);
    } else {
        t->pixels.assign(n, 0);
    }
    log("CreateTexture", width, height);
    return t;
}

// Pixels are kept uncompressed. One success logs two entries, CreateTexture and then
// CreateCompressedTexture, so a count of the first includes these textures too.
DeviceTexture* FakeDevice::CreateCompressedTexture(int width, int height, const uint32_t* argb)
{
    DeviceTexture* t = CreateTexture(width, height, argb);
    if (t) log("CreateCompressedTexture", width, height);
    return t;
}

void FakeDevice::ReleaseTexture(DeviceTexture* texture)
{
    // The texture may be bound to several stages, and each must forget it, or a later draw would
    // record a dead handle.
    for (DeviceTexture*& bound : textures_)
        if (bound == texture) bound = nullptr;
    delete static_cast<FakeTexture*>(texture);
}

bool FakeDevice::UpdateTexture(DeviceTexture* texture, int x, int y, int width, int height, const uint32_t* argb)
{
    auto* t = static_cast<FakeTexture*>(texture);
    log("UpdateTexture", (uint64_t)(uintptr_t)texture, (uint64_t)width, (uint64_t)height);
    if (!t || !argb || x < 0 || y < 0 || width < 1 || height < 1 || int64_t{x} + width > t->width || int64_t{y} + height > t->height)
        return false;
    // A render target's texture has a size but no pixels until its first update, so the full area
    // is allocated here as zeros before rows are copied in.
    if (t->pixels.size() < (size_t)t->width * t->height) t->pixels.assign((size_t)t->width * t->height, 0);
    // The source rows are packed, `width` pixels each, while the texture has its own row length.
    // At x 3, y 2 in a texture 16 wide, the first row lands at pixel 35 and the next at 51.
    for (int row = 0; row < height; ++row)
        std::memcpy(t->pixels.data() + (size_t)(y + row) * t->width + x, argb + (size_t)row * width, (size_t)width * 4);
    return true;
}

std::vector<uint32_t> FakeDevice::TexturePixels(const DeviceTexture* texture, int* width, int* height)
{
    const auto* t = static_cast<const FakeTexture*>(texture);
    if (width) *width = t ? t->width : 0;
    if (height) *height = t ? t->height : 0;
    return t ? t->pixels : std::vector<uint32_t>();
}

// Lends the texture's own memory without a copy, so the pointer must not be used after the texture
// is released. Null for a null handle or a texture that holds no pixels; TexturePixels returns a
// copy instead.
const uint32_t* FakeDevice::HeldPixels(const DeviceTexture* texture)
{
    const auto* t = static_cast<const FakeTexture*>(texture);
    return t != nullptr && !t->pixels.empty() ? t->pixels.data() : nullptr;
}

void FakeDevice::SetTexture(int stage, DeviceTexture* texture)
{
    log("SetTexture", (uint64_t)stage, (uint64_t)(uintptr_t)texture);
    if (stage >= 0 && stage < 8) textures_[stage] = texture;
}

DeviceVertexBuffer* FakeDevice::CreateVertexBuffer(uint32_t bytes, bool dynamic)
{
    log("CreateVertexBuffer", bytes, dynamic);
    // The `fail_vertex_buffers` switch makes creation fail after the call is logged, so a caller's
    // failure path can be run. `fail_locks` does the same for Lock.
    if (fail_vertex_buffers) return nullptr;
    auto* b = new FakeBuffer;
    b->memory.assign(bytes, 0);
    b->dynamic = dynamic;
    ++live_vertex_buffers;
    return b;
}

void FakeDevice::ReleaseVertexBuffer(DeviceVertexBuffer* buffer)
{
    if (!buffer) return;
    log("ReleaseVertexBuffer");
    if (stream_ == buffer) stream_ = nullptr;
    delete static_cast<FakeBuffer*>(buffer);
    --live_vertex_buffers;
}

// Hands out a pointer straight into the buffer, so writes take effect at once and not at Unlock.
// `flags` is only logged: whatever it asks, the old contents stay.
void* FakeDevice::Lock(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags)
{
    log("Lock", offset, bytes, flags);
    auto* b = static_cast<FakeBuffer*>(buffer);
    // The range check is in 64 bits and allows a range that ends exactly at the buffer's end: with
    // 100 bytes, offset 60 takes 40 bytes but not 41.
    if (fail_locks || !b || b->locked || (uint64_t)offset + bytes > b->memory.size()) return nullptr;
    b->locked = true;
    return b->memory.data() + offset;
}

bool FakeDevice::Unlock(DeviceVertexBuffer* buffer)
{
    log("Unlock");
    auto* b = static_cast<FakeBuffer*>(buffer);
    if (!b || !b->locked) return false;
    b->locked = false;
    return true;
}

DeviceVertexDeclaration* FakeDevice::CreateVertexDeclaration(const DeviceVertexElement* elements, int count)
{
    log("CreateVertexDeclaration", (uint64_t)count);
    auto* d = new FakeDeclaration;
    // An element with stream 0xFF ends the list and is not stored, so `count` may include the end
    // marker.
    for (int i = 0; i < count && elements[i].stream != 0xFF; ++i) d->elements.push_back(elements[i]);
    return d;
}

void FakeDevice::ReleaseVertexDeclaration(DeviceVertexDeclaration* declaration)
{
    if (declaration_ == declaration) declaration_ = nullptr;
    delete static_cast<FakeDeclaration*>(declaration);
}

std::vector<DeviceVertexElement> FakeDevice::Elements(const DeviceVertexDeclaration* declaration)
{
    return declaration ? static_cast<const FakeDeclaration*>(declaration)->elements : std::vector<DeviceVertexElement>{};
}

// The vertex format comes from either an FVF code or a declaration, whichever was set last; each
// setter clears the other, so a recorded draw never carries both.
void FakeDevice::SetFVF(uint32_t fvf)
{
    log("SetFVF", fvf);
    fvf_ = fvf;
    declaration_ = nullptr;
}

void FakeDevice::SetVertexDeclaration(DeviceVertexDeclaration* declaration)
{
    log("SetVertexDeclaration", (uint64_t)(uintptr_t)declaration);
    declaration_ = declaration;
    fvf_ = 0;
}

void FakeDevice::SetStreamSource(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    log("SetStreamSource", (uint64_t)(uintptr_t)buffer, offset, stride);
    stream_ = buffer;
    stream_offset_ = offset;
    stream_stride_ = stride;
}

// Records the draw with a snapshot of the state in force. The vertices are copied now because the
// buffer may be rewritten or released before the log is read.
void FakeDevice::DrawPrimitive(DevicePrimitive type, uint32_t start_vertex, uint32_t primitive_count)
{
    log("DrawPrimitive", type, start_vertex, primitive_count);
    FakeDraw d;
    d.type = type;
    d.primitives = primitive_count;
    d.stride = stream_stride_;
    d.fvf = fvf_;
    d.declaration = declaration_;
    d.texture = textures_[0];
    d.program = program_;
    // The white hint serves a single draw: the next draw of either kind takes it and clears it.
    d.white = std::exchange(white_next_, false);
    d.buffer = stream_;
    d.stream_offset = stream_offset_;
    if (auto* b = static_cast<FakeBuffer*>(stream_); b && keep_vertices) {
        // With stream offset 64, start vertex 10 and stride 24, the copy begins at byte 64 + 240 =
        // 304; six vertices then take 144 bytes, up to 448.
        const size_t from = stream_offset_ + (size_t)start_vertex * stream_stride_;
        const size_t bytes = (size_t)Device_VertexCount(type, primitive_count) * stream_stride_;
        // A range past the buffer's end is not read. The draw is still recorded, with its
        // primitive count but no vertices.
        if (from + bytes <= b->memory.size()) d.vertices.assign(b->memory.begin() + from, b->memory.begin() + from + bytes);
    }
    keep_draw(std::move(d));
}

void FakeDevice::DrawPrimitiveUP(DevicePrimitive type, uint32_t primitive_count, const void* data, uint32_t stride)
{
    log("DrawPrimitiveUP", type, primitive_count, stride);
    FakeDraw d;
    d.type = type;
    d.primitives = primitive_count;
    d.stride = stride;
    d.fvf = fvf_;
    d.declaration = declaration_;
    d.texture = textures_[0];
    d.program = program_;
    d.white = std::exchange(white_next_, false);
    const auto* p = static_cast<const uint8_t*>(data);
    // The caller's memory is needed only during the call, as the bytes are copied into the record.
    // With `keep_vertices` off, `data` is not read.
    if (keep_vertices) d.vertices.assign(p, p + (size_t)Device_VertexCount(type, primitive_count) * stride);
    keep_draw(std::move(d));
}

// Copies a rectangle into packed rows of `width` pixels. As draws write no pixels, the result
// shows clears alone, over the initial zeros. `out` is untouched on failure.
bool FakeDevice::ReadPixels(DeviceRenderTarget* target, int x, int y, int width, int height, uint32_t* out)
{
    FakeTarget* t = as_target(target);
    if (!t || x < 0 || y < 0 || width < 1 || height < 1 || int64_t{x} + width > t->width || int64_t{y} + height > t->height) return false;
    for (int row = 0; row < height; ++row)
        std::memcpy(out + (size_t)row * width, t->pixels.data() + (size_t)(y + row) * t->width + x, (size_t)width * 4);
    return true;
}

namespace {

// `values` runs parallel to `uniforms`: an index into the list from ProgramUniforms selects the
// same entry in both.
struct FakeProgram final : DeviceProgram {
    std::vector<DeviceUniform> uniforms;
    std::vector<std::vector<double>> values;
};

// Looks up a shader type by its exact name; vec3, for example, gives 3 columns and 1 row. An
// unlisted type returns false and leaves `u` as it was.
bool fake_shape(const std::string& type, DeviceUniform* u)
{
    using K = DeviceUniformKind;
    static const struct {
        const char* name;
        K kind;
        int columns, rows;
    } kTypes[] = {
        {"float", K::kFloat, 1, 1}, {"vec2", K::kFloat, 2, 1}, {"vec3", K::kFloat, 3, 1}, {"vec4", K::kFloat, 4, 1},
        {"int", K::kInt, 1, 1},     {"ivec2", K::kInt, 2, 1},  {"ivec3", K::kInt, 3, 1},  {"ivec4", K::kInt, 4, 1},
        {"bool", K::kBool, 1, 1},   {"bvec2", K::kBool, 2, 1}, {"bvec3", K::kBool, 3, 1}, {"bvec4", K::kBool, 4, 1},
        {"mat2", K::kFloat, 2, 2},  {"mat3", K::kFloat, 3, 3}, {"mat4", K::kFloat, 4, 4}, {"sampler2D", K::kSampler, 1, 1},
    };
    for (const auto& t : kTypes)
        if (type == t.name) {
            u->kind = t.kind;
            u->columns = t.columns;
            u->rows = t.rows;
            return true;
        }
    return false;
}

// Collects uniforms by scanning the shader text. From "uniform highp vec4 tint[3];" the words are
// highp, vec4, tint and 3: the precision is skipped, and the entry is a 4 by 1 float named tint
// with 3 elements.
void fake_uniforms(const char* text, std::vector<DeviceUniform>* out, int* next_stage)
{
    std::string s = text ? text : "";
    size_t at = 0;
    while ((at = s.find("uniform ", at)) != std::string::npos) {
        at += 8;
        const size_t end = s.find(';', at);
        if (end == std::string::npos) break;
        std::string decl = s.substr(at, end - at);
        for (char& c : decl)
            if (c == '[' || c == ']') c = ' ';
        std::vector<std::string> words;
        size_t i = 0;
        while (i < decl.size()) {
            while (i < decl.size() && std::isspace(static_cast<unsigned char>(decl[i]))) ++i;
            size_t j = i;
            while (j < decl.size() && !std::isspace(static_cast<unsigned char>(decl[j]))) ++j;
            if (j > i) words.push_back(decl.substr(i, j - i));
            i = j;
        }
        size_t w = 0;
        if (w < words.size() && (words[w] == "lowp" || words[w] == "mediump" || words[w] == "highp")) ++w;
        DeviceUniform u;
        if (w + 1 >= words.size() || !fake_shape(words[w], &u)) continue;
        u.name = words[w + 1];
        // An array size that `atoi` cannot read, such as a named constant, comes back as 0 and is
        // raised to 1.
        if (w + 2 < words.size()) u.elements = std::max(1, std::atoi(words[w + 2].c_str()));
        // A uniform declared in both shaders keeps one entry and so one index. The test comes
        // before the stage is chosen, so a repeated sampler does not use up a second stage.
        bool seen = false;
        for (const DeviceUniform& o : *out) seen |= o.name == u.name;
        if (seen) continue;
        // Samplers named A, zk_BaseTexture and B get stages 1, 0 and 2. Stage numbers run on from
        // the vertex to the fragment shader through `next_stage`, and once 7 is taken, further
        // samplers share it.
        if (u.kind == DeviceUniformKind::kSampler)
            u.sampler_stage = u.name == "zk_BaseTexture" ? 0 : (*next_stage < 8 ? (*next_stage)++ : 7);
        out->push_back(u);
    }
}

// An #error line in the text acts as a failed compile, which lets a caller provoke one. The
// message is the rest of that line, including the space after the directive.
bool fake_error(const char* text, std::string* error)
{
    const char* e = text ? std::strstr(text, "#error") : nullptr;
    if (!e) return false;
    const char* line_end = std::strchr(e, '\n');
    if (error) *error = line_end ? std::string(e + 6, line_end) : std::string(e + 6);
    return true;
}

}  // namespace

// The vertex text is checked first, so when both are bad `error_side` is 0; 1 means the fragment
// text. Both out pointers may be null, and they are left untouched on success.
DeviceProgram* FakeDevice::CreateProgram(const char* vertex, const char* fragment, std::string* error, int* error_side)
{
    log("CreateProgram");
    int side = 0;
    if (!vertex || !*vertex || fake_error(vertex, error)) {
        if (error_side) *error_side = 0;
        if (error && (!vertex || !*vertex)) *error = "no vertex shader text";
        return nullptr;
    }
    side = 1;
    if (!fragment || !*fragment || fake_error(fragment, error)) {
        if (error_side) *error_side = side;
        if (error && (!fragment || !*fragment)) *error = "no fragment shader text";
        return nullptr;
    }
    auto* p = new FakeProgram;
    int next_stage = 1;
    fake_uniforms(vertex, &p->uniforms, &next_stage);
    fake_uniforms(fragment, &p->uniforms, &next_stage);
    // Every uniform starts with an empty value list, which ProgramValues returns until
    // SetProgramUniform fills it.
    p->values.resize(p->uniforms.size());
    ++live_programs;
    return p;
}

void FakeDevice::ReleaseProgram(DeviceProgram* program)
{
    if (!program) return;
    log("ReleaseProgram");
    // Unbound before the delete, so later draws do not record a dead program.
    if (program_ == program) program_ = nullptr;
    --live_programs;
    delete static_cast<FakeProgram*>(program);
}

std::vector<DeviceUniform> FakeDevice::ProgramUniforms(DeviceProgram* program)
{
    auto* p = static_cast<FakeProgram*>(program);
    return p ? p->uniforms : std::vector<DeviceUniform>{};
}

void FakeDevice::SetProgram(DeviceProgram* program)
{
    log("SetProgram", reinterpret_cast<uintptr_t>(program));
    program_ = program;
}

void FakeDevice::SetProgramUniform(DeviceProgram* program, int index, const double* values, int count)
{
    auto* p = static_cast<FakeProgram*>(program);
    log("SetProgramUniform", (uint64_t)index, (uint64_t)count);
    if (!p || index < 0 || index >= (int)p->uniforms.size() || !values || count < 0) return;
    const DeviceUniform& u = p->uniforms[(size_t)index];
    std::vector<double>& v = p->values[(size_t)index];
    // Replaces the whole list; `count` is stored as given and not compared with the uniform's
    // shape.
    v.assign(values, values + count);
    // Int, bool and sampler values lose their fraction toward zero, so 2.7 is kept as 2 and -2.7
    // as -2.
    if (u.kind != DeviceUniformKind::kFloat)
        for (double& d : v) d = std::trunc(d);
}

std::vector<double> FakeDevice::ProgramValues(const DeviceProgram* program, int index)
{
    auto* p = static_cast<const FakeProgram*>(program);
    if (!p || index < 0 || index >= (int)p->values.size()) return {};
    return p->values[(size_t)index];
}
