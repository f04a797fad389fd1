// The deferred device: handles of its own over the fake's (then the real
// device's) objects, and the kept calls, each a closure that names those
// handles, so it reaches the real objects once they exist.
#include "gfx/fake/deferred_device.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

struct DeferredDevice::Texture final : DeviceTexture {
    DeviceTexture* fake = nullptr;
    DeviceTexture* real = nullptr;
    // While recording, the pixels the texture was made with for the real
    // device: the fake texture holds them until its first change or release,
    // and only then are they copied here, so a texture never changed is held
    // once, not twice, until the real device starts.
    std::shared_ptr<std::vector<uint32_t>> made;
    bool made_in_fake = false;
};

struct DeferredDevice::Target final : DeviceRenderTarget {
    DeviceRenderTarget* fake = nullptr;
    DeviceRenderTarget* real = nullptr;
    Texture texture;  // the target's own, never released alone
};

struct DeferredDevice::Buffer final : DeviceVertexBuffer {
    DeviceVertexBuffer* fake = nullptr;
    DeviceVertexBuffer* real = nullptr;
    uint32_t bytes = 0;
    // The lock open on the fake, and where its memory is.
    bool fake_locked = false;
    uint32_t lock_offset = 0, lock_bytes = 0, lock_flags = 0;
    uint8_t* lock_memory = nullptr;
};

struct DeferredDevice::Declaration final : DeviceVertexDeclaration {
    DeviceVertexDeclaration* fake = nullptr;
    DeviceVertexDeclaration* real = nullptr;
};

struct DeferredDevice::Program final : DeviceProgram {
    DeviceProgram* made = nullptr;  // by the device in use when it was made
};

namespace {

template <typename T>
std::vector<T> copy_of(const T* data, size_t count)
{
    return data ? std::vector<T>(data, data + count) : std::vector<T>();
}

}  // namespace

DeferredDevice::DeferredDevice(const DevicePresentParams& initial)
    : fake_(initial.width, initial.height), initial_(initial), back_buffer_(std::make_unique<Target>())
{
    fake_.present_params = initial;
    fake_.keep_vertices = false;  // the kept calls hold them
    back_buffer_->fake = fake_.GetBackBuffer();
    fake_.Release(back_buffer_->fake);
    targets_[back_buffer_->fake] = back_buffer_.get();
}

DeferredDevice::~DeferredDevice()
{
    kept_.clear();
    for (Target* t : [&] {
             std::vector<Target*> all;
             for (auto& [handle, target] : targets_)
                 if (target != back_buffer_.get()) all.push_back(target);
             return all;
         }())
        delete t;
    for (Texture* t : textures_) delete t;
    for (Buffer* b : buffers_) delete b;
    for (Declaration* d : declarations_) delete d;
    for (Program* p : programs_) delete p;
    delete real_;
}

void DeferredDevice::keep(Call call, size_t bytes, Kind kind, uint64_t key)
{
    Kept k;
    k.call = std::move(call);
    k.bytes = bytes + sizeof(Kept);
    k.kind = kind;
    k.key = key;
    kept_bytes_ += k.bytes;
    kept_.push_back(std::move(k));
}

namespace {

// Keys of the state a kept call sets: the kind of call, then its slot.
constexpr uint64_t StateKey(uint64_t call, uint64_t slot = 0, uint64_t sub = 0)
{
    return call << 56 | (slot & 0xFFFFFF) << 32 | (sub & 0xFFFFFFFF);
}

}  // namespace

// Colour, depth and stencil of the whole back buffer: the real device clears
// the viewport of target 0, and while recording the back buffer is the only
// target there is.
bool DeferredDevice::clears_whole_back_buffer(uint32_t flags)
{
    constexpr uint32_t kAll = CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL;
    if ((flags & kAll) != kAll) return false;
    const DeviceViewport v = fake_.GetViewport();
    int width = 0, height = 0;
    fake_.GetRenderTargetSize(back_buffer_->fake, &width, &height);
    return v.x == 0 && v.y == 0 && int64_t{v.width} == width && int64_t{v.height} == height;
}

// Cuts from a kept write the bytes that later writes to its buffer (the
// spans in `later`, sorted and apart) cover, then adds its own span to them.
// False when nothing of it is left; a write whose rest is in more than one
// piece is kept whole.
bool DeferredDevice::trim_write(Kept& write, std::vector<Span>& later)
{
    const uint32_t first = write.first, end = write.end;
    std::vector<Span> left;  // the pieces no later write covers
    uint32_t at = first;
    for (const Span& s : later) {
        if (s.end <= at || s.first >= end) continue;
        if (s.first > at) left.push_back({at, s.first});
        at = std::max(at, s.end);
    }
    if (at < end) left.push_back({at, end});
    // The write's own span joins the later ones, merged with those it meets.
    Span own {first, end};
    std::vector<Span> merged;
    for (const Span& s : later) {
        if (s.end < own.first || s.first > own.end) merged.push_back(s);
        else own = {std::min(own.first, s.first), std::max(own.end, s.end)};
    }
    merged.push_back(own);
    std::sort(merged.begin(), merged.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    later = std::move(merged);
    if (left.empty()) return false;
    if (left.size() == 1 && (left[0].first != first || left[0].end != end)) {
        std::vector<uint8_t> rest(write.data.begin() + (left[0].first - first), write.data.begin() + (left[0].end - first));
        write.data = std::move(rest);
        write.first = left[0].first;
        write.end = left[0].end;
    }
    return true;
}

// Called before a whole clear is kept. Walks the kept calls from the last:
// every draw and clear goes, a hint a draw took, a state change a later one
// overrides, and of a buffer write what later ones cover, since no draw is
// left between them.
void DeferredDevice::drop_moot_calls()
{
    std::unordered_set<uint64_t> states_set_later;
    std::unordered_map<uintptr_t, std::vector<Span>> written_later;
    bool scene_seen = false, draw_seen = false;
    std::vector<bool> moot(kept_.size(), false);
    for (size_t i = kept_.size(); i-- > 0;) {
        Kept& k = kept_[i];
        switch (k.kind) {
        case Kind::kOther: break;
        case Kind::kDraw:
            moot[i] = true;
            draw_seen = true;
            break;
        case Kind::kClear: moot[i] = true; break;
        case Kind::kHint: moot[i] = draw_seen; break;  // else it is for a draw still to come
        case Kind::kPresent: moot[i] = true; break;
        case Kind::kScene:
            moot[i] = scene_seen;
            scene_seen = true;
            break;
        case Kind::kState: moot[i] = !states_set_later.insert(k.key).second; break;
        case Kind::kWrite: moot[i] = !trim_write(k, written_later[reinterpret_cast<uintptr_t>(k.buffer)]); break;
        }
    }
    size_t out = 0;
    kept_bytes_ = 0;
    for (size_t i = 0; i < kept_.size(); ++i) {
        if (moot[i]) continue;
        if (kept_[i].kind == Kind::kWrite) kept_[i].bytes = kept_[i].data.size() + sizeof(Kept);
        kept_bytes_ += kept_[i].bytes;
        if (out != i) kept_[out] = std::move(kept_[i]);
        ++out;
    }
    kept_.resize(out);
}

// At the top of a call, never inside one: a start replays what was kept,
// and the call then goes to the real device once. Every kept call checks,
// state changes too: a game may set states for ever and never draw.
void DeferredDevice::start_when_full()
{
    if (Recording() && kept_bytes_ > kKeptBytes && open_locks_ == 0) Start();
}

bool DeferredDevice::Start()
{
    if (mode_ != Mode::kRecording) return mode_ == Mode::kReal;
    GfxDevice* real = starter_ ? starter_(initial_) : nullptr;
    if (!real) {
        // The fake stays, as the device of a run with no real one.
        mode_ = Mode::kFakeOnly;
        forget_made_pixels();
        kept_.clear();
        kept_.shrink_to_fit();
        kept_bytes_ = 0;
        released_textures_.clear();
        released_buffers_.clear();
        released_declarations_.clear();
        return false;
    }
    real_ = real;
    back_buffer_->real = real_->GetBackBuffer();
    real_->Release(back_buffer_->real);
    // The handles name the real objects from here on, the kept calls' too.
    mode_ = Mode::kReal;
    std::vector<Kept> calls = std::move(kept_);
    kept_.clear();
    for (Kept& k : calls) {
        if (k.kind == Kind::kWrite) play_write(*real_, k);
        else k.call(*real_);
    }
    calls.clear();
    forget_made_pixels();
    kept_bytes_ = 0;
    targets_.clear();
    targets_[back_buffer_->real] = back_buffer_.get();
    released_textures_.clear();
    released_buffers_.clear();
    released_declarations_.clear();
    free_fake_objects();
    return true;
}

// The fake's copies are no longer read (a buffer locked now keeps its own
// until it is unlocked).
void DeferredDevice::free_fake_objects()
{
    for (Texture* t : textures_) {
        if (t->fake) fake_.ReleaseTexture(t->fake);
        t->fake = nullptr;
    }
    for (Declaration* d : declarations_) {
        if (d->fake) fake_.ReleaseVertexDeclaration(d->fake);
        d->fake = nullptr;
    }
    for (Buffer* b : buffers_) {
        if (b->fake && !b->fake_locked) {
            fake_.ReleaseVertexBuffer(b->fake);
            b->fake = nullptr;
        }
    }
}

DeviceTexture* DeferredDevice::inner(DeviceTexture* texture) const
{
    const auto* t = static_cast<Texture*>(texture);
    return t == nullptr ? nullptr : mode_ == Mode::kReal ? t->real : t->fake;
}

DeviceRenderTarget* DeferredDevice::inner(DeviceRenderTarget* target) const
{
    const auto* t = static_cast<Target*>(target);
    return t == nullptr ? nullptr : mode_ == Mode::kReal ? t->real : t->fake;
}

DeviceVertexBuffer* DeferredDevice::inner(DeviceVertexBuffer* buffer) const
{
    const auto* b = static_cast<Buffer*>(buffer);
    return b == nullptr ? nullptr : mode_ == Mode::kReal ? b->real : b->fake;
}

DeviceVertexDeclaration* DeferredDevice::inner(DeviceVertexDeclaration* declaration) const
{
    const auto* d = static_cast<Declaration*>(declaration);
    return d == nullptr ? nullptr : mode_ == Mode::kReal ? d->real : d->fake;
}

DeviceProgram* DeferredDevice::inner(DeviceProgram* program) const
{
    return program == nullptr ? nullptr : static_cast<Program*>(program)->made;
}

DeviceRenderTarget* DeferredDevice::outer(DeviceRenderTarget* target)
{
    if (target == nullptr) return nullptr;
    const auto found = targets_.find(target);
    return found != targets_.end() ? found->second : nullptr;
}

DeferredDevice::Target* DeferredDevice::make_target(DeviceRenderTarget* made)
{
    if (made == nullptr) return nullptr;
    auto* t = new Target;
    (mode_ == Mode::kReal ? t->real : t->fake) = made;
    targets_[made] = t;
    return t;
}

DeviceTexture* DeferredDevice::make_texture(DeviceTexture* made)
{
    if (made == nullptr) return nullptr;
    auto* t = new Texture;
    (mode_ == Mode::kReal ? t->real : t->fake) = made;
    textures_.insert(t);
    return t;
}

const char* DeferredDevice::Description() const { return mode_ == Mode::kReal ? real_->Description() : fake_.Description(); }

DeviceCaps DeferredDevice::Caps() const { return mode_ == Mode::kReal ? real_->Caps() : fake_.Caps(); }

DeviceStatus DeferredDevice::TestCooperativeLevel() { return now().TestCooperativeLevel(); }

bool DeferredDevice::Reset(const DevicePresentParams& params)
{
    // The fake holds less than a real device may: the real one answers.
    if (Recording() && !FakeDevice::Holds(params.width, params.height)) Start();
    if (Recording()) keep([params](GfxDevice& d) { d.Reset(params); });
    return now().Reset(params);
}

bool DeferredDevice::BeginScene()
{
    start_when_full();
    if (Recording()) keep([](GfxDevice& d) { d.BeginScene(); }, 0, Kind::kScene);
    return now().BeginScene();
}

bool DeferredDevice::EndScene()
{
    start_when_full();
    if (Recording()) keep([](GfxDevice& d) { d.EndScene(); }, 0, Kind::kScene);
    return now().EndScene();
}

bool DeferredDevice::Present()
{
    start_when_full();
    if (Recording()) keep([](GfxDevice& d) { d.Present(); }, 0, Kind::kPresent);
    return now().Present();
}

DeviceRenderTarget* DeferredDevice::CreateRenderTarget(int width, int height)
{
    Start();
    return make_target(now().CreateRenderTarget(width, height));
}

DeviceRenderTarget* DeferredDevice::GetBackBuffer()
{
    if (Recording()) keep([](GfxDevice& d) { d.GetBackBuffer(); });
    return outer(now().GetBackBuffer());
}

DeviceRenderTarget* DeferredDevice::GetRenderTarget(int slot)
{
    if (Recording()) keep([slot](GfxDevice& d) { d.GetRenderTarget(slot); });
    return outer(now().GetRenderTarget(slot));
}

bool DeferredDevice::SetRenderTarget(int slot, DeviceRenderTarget* target)
{
    if (Recording()) keep([this, slot, target](GfxDevice& d) { d.SetRenderTarget(slot, inner(target)); });
    return now().SetRenderTarget(slot, inner(target));
}

int DeferredDevice::AddRef(DeviceRenderTarget* target)
{
    if (Recording()) keep([this, target](GfxDevice& d) { d.AddRef(inner(target)); });
    return now().AddRef(inner(target));
}

int DeferredDevice::Release(DeviceRenderTarget* target)
{
    if (Recording()) keep([this, target](GfxDevice& d) { d.Release(inner(target)); });
    DeviceRenderTarget* handle = inner(target);
    const int left = now().Release(handle);
    // While recording only the back buffer is a target, and it stays.
    if (left <= 0 && target != nullptr && target != back_buffer_.get() && !Recording()) {
        targets_.erase(handle);
        delete static_cast<Target*>(target);
    }
    return left;
}

void DeferredDevice::GetRenderTargetSize(DeviceRenderTarget* target, int* width, int* height)
{
    now().GetRenderTargetSize(inner(target), width, height);
}

DeviceTexture* DeferredDevice::GetRenderTargetTexture(DeviceRenderTarget* target)
{
    Start();
    auto* t = static_cast<Target*>(target);
    if (t == nullptr) return nullptr;
    DeviceTexture* made = now().GetRenderTargetTexture(inner(target));
    if (made == nullptr) return nullptr;
    (mode_ == Mode::kReal ? t->texture.real : t->texture.fake) = made;
    return &t->texture;
}

bool DeferredDevice::SetViewport(const DeviceViewport& viewport)
{
    start_when_full();
    if (Recording()) keep_state(StateKey(1), [viewport](GfxDevice& d) { d.SetViewport(viewport); });
    return now().SetViewport(viewport);
}

DeviceViewport DeferredDevice::GetViewport() { return now().GetViewport(); }

bool DeferredDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    start_when_full();
    if (Recording() && clears_whole_back_buffer(flags)) drop_moot_calls();
    if (Recording()) keep([=](GfxDevice& d) { d.Clear(flags, argb, z, stencil); }, 0, Kind::kClear);
    return now().Clear(flags, argb, z, stencil);
}

void DeferredDevice::SetTransform(DeviceTransform kind, const float matrix[16])
{
    start_when_full();
    if (Recording()) {
        std::vector<float> m(matrix, matrix + 16);
        keep_state(StateKey(2, kind), [kind, m = std::move(m)](GfxDevice& d) { d.SetTransform(kind, m.data()); },
                   sizeof(float) * 16);
    }
    now().SetTransform(kind, matrix);
}

void DeferredDevice::SetRenderState(DeviceRenderState state, uint32_t value)
{
    start_when_full();
    if (Recording()) keep_state(StateKey(3, state), [state, value](GfxDevice& d) { d.SetRenderState(state, value); });
    now().SetRenderState(state, value);
}

uint32_t DeferredDevice::GetRenderState(DeviceRenderState state) { return now().GetRenderState(state); }

void DeferredDevice::SetSamplerState(int stage, DeviceSamplerState state, uint32_t value)
{
    start_when_full();
    if (Recording()) keep_state(StateKey(4, stage, state), [=](GfxDevice& d) { d.SetSamplerState(stage, state, value); });
    now().SetSamplerState(stage, state, value);
}

void DeferredDevice::SetTextureStageBlending(bool modulate)
{
    start_when_full();
    if (Recording()) keep_state(StateKey(5), [modulate](GfxDevice& d) { d.SetTextureStageBlending(modulate); });
    now().SetTextureStageBlending(modulate);
}

void DeferredDevice::SetLight(int index, const DeviceLight& light)
{
    start_when_full();
    if (Recording()) keep_state(StateKey(6, index), [index, light](GfxDevice& d) { d.SetLight(index, light); }, sizeof light);
    now().SetLight(index, light);
}

void DeferredDevice::LightEnable(int index, bool on)
{
    start_when_full();
    if (Recording()) keep_state(StateKey(7, index), [index, on](GfxDevice& d) { d.LightEnable(index, on); });
    now().LightEnable(index, on);
}

void DeferredDevice::SetMaterial(const DeviceMaterial& material)
{
    start_when_full();
    if (Recording()) keep_state(StateKey(8), [material](GfxDevice& d) { d.SetMaterial(material); }, sizeof material);
    now().SetMaterial(material);
}

DeviceTexture* DeferredDevice::CreateTexture(int width, int height, const uint32_t* argb)
{
    return create_texture(width, height, argb, false);
}

DeviceTexture* DeferredDevice::CreateCompressedTexture(int width, int height, const uint32_t* argb)
{
    return create_texture(width, height, argb, true);
}

DeviceTexture* DeferredDevice::create_texture(int width, int height, const uint32_t* argb, bool compressed)
{
    start_when_full();
    if (Recording() && width > 0 && height > 0 && !FakeDevice::Holds(width, height)) Start();
    DeviceTexture* made = compressed ? now().CreateCompressedTexture(width, height, argb) : now().CreateTexture(width, height, argb);
    auto* t = static_cast<Texture*>(make_texture(made));
    if (t != nullptr && Recording()) {
        t->made = std::make_shared<std::vector<uint32_t>>();
        t->made_in_fake = argb != nullptr;
        // Counted as a copy would be, so the real device starts when it did.
        keep([t, width, height, compressed, pixels = t->made](GfxDevice& d) {
            const uint32_t* from = !pixels->empty() ? pixels->data() : t->made_in_fake ? FakeDevice::HeldPixels(t->fake) : nullptr;
            t->real = compressed ? d.CreateCompressedTexture(width, height, from) : d.CreateTexture(width, height, from);
        }, size_t(width) * size_t(height) * 4);
    }
    return t;
}

// Once nothing is kept for a real device, nor are the pixels textures were made with.
void DeferredDevice::forget_made_pixels()
{
    for (Texture* t : textures_) {
        t->made.reset();
        t->made_in_fake = false;
    }
}

// A texture about to change or go while recording gives the pixels it was
// made with to its kept creation.
void DeferredDevice::keep_made_pixels(DeviceTexture* texture)
{
    auto* t = static_cast<Texture*>(texture);
    if (t == nullptr || !t->made_in_fake || !Recording()) return;
    *t->made = FakeDevice::TexturePixels(t->fake, nullptr, nullptr);
    t->made_in_fake = false;
}

void DeferredDevice::ReleaseTexture(DeviceTexture* texture)
{
    auto* t = static_cast<Texture*>(texture);
    if (t == nullptr) return;
    keep_made_pixels(t);
    now().ReleaseTexture(inner(texture));
    textures_.erase(t);
    if (Recording()) {
        keep([t](GfxDevice& d) { d.ReleaseTexture(t->real); });
        t->fake = nullptr;
        released_textures_.emplace_back(t);
    } else {
        delete t;
    }
}

bool DeferredDevice::UpdateTexture(DeviceTexture* texture, int x, int y, int width, int height, const uint32_t* argb)
{
    start_when_full();
    if (Recording() && width > 0 && height > 0) {
        keep_made_pixels(texture);
        const size_t count = size_t(width) * size_t(height);
        keep([this, texture, x, y, width, height, pixels = copy_of(argb, count)](GfxDevice& d) {
            d.UpdateTexture(inner(texture), x, y, width, height, pixels.empty() ? nullptr : pixels.data());
        }, count * 4);
    }
    return now().UpdateTexture(inner(texture), x, y, width, height, argb);
}

void DeferredDevice::SetTexture(int stage, DeviceTexture* texture)
{
    start_when_full();
    if (Recording()) keep_state(StateKey(9, stage), [this, stage, texture](GfxDevice& d) { d.SetTexture(stage, inner(texture)); });
    now().SetTexture(stage, inner(texture));
}

DeviceVertexBuffer* DeferredDevice::CreateVertexBuffer(uint32_t bytes, bool dynamic)
{
    DeviceVertexBuffer* made = now().CreateVertexBuffer(bytes, dynamic);
    if (made == nullptr) return nullptr;
    auto* b = new Buffer;
    (mode_ == Mode::kReal ? b->real : b->fake) = made;
    b->bytes = bytes;
    buffers_.insert(b);
    if (Recording()) keep([b, bytes, dynamic](GfxDevice& d) { b->real = d.CreateVertexBuffer(bytes, dynamic); });
    return b;
}

void DeferredDevice::ReleaseVertexBuffer(DeviceVertexBuffer* buffer)
{
    auto* b = static_cast<Buffer*>(buffer);
    if (b == nullptr) return;
    if (b->fake_locked) --open_locks_;
    if (b->fake != nullptr && mode_ == Mode::kReal) fake_.ReleaseVertexBuffer(b->fake);
    now().ReleaseVertexBuffer(inner(buffer));
    buffers_.erase(b);
    if (Recording()) {
        keep([b](GfxDevice& d) { d.ReleaseVertexBuffer(b->real); });
        b->fake = nullptr;
        released_buffers_.emplace_back(b);
    } else {
        delete b;
    }
}

void* DeferredDevice::Lock(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags)
{
    auto* b = static_cast<Buffer*>(buffer);
    void* memory = now().Lock(inner(buffer), offset, bytes, flags);
    if (b != nullptr && memory != nullptr && Recording() && !b->fake_locked) {
        b->fake_locked = true;
        b->lock_offset = offset;
        b->lock_bytes = bytes != 0 ? bytes : (offset < b->bytes ? b->bytes - offset : 0);
        b->lock_flags = flags;
        b->lock_memory = static_cast<uint8_t*>(memory);
        ++open_locks_;
    }
    return memory;
}

bool DeferredDevice::Unlock(DeviceVertexBuffer* buffer)
{
    auto* b = static_cast<Buffer*>(buffer);
    if (b == nullptr || !b->fake_locked) return now().Unlock(inner(buffer));
    // A lock the fake answered: what was written goes to the real buffer,
    // now or when it exists.
    b->fake_locked = false;
    --open_locks_;
    Kept write;
    write.kind = Kind::kWrite;
    write.buffer = b;
    write.first = b->lock_offset;
    write.end = b->lock_offset + b->lock_bytes;
    write.flags = b->lock_flags;
    write.data.assign(b->lock_memory, b->lock_memory + b->lock_bytes);
    const bool unlocked = fake_.Unlock(b->fake);
    if (Recording()) {
        write.bytes = write.data.size() + sizeof(Kept);
        kept_bytes_ += write.bytes;
        kept_.push_back(std::move(write));
    } else if (mode_ == Mode::kReal) {
        // Started while the lock was open.
        play_write(*real_, write);
        fake_.ReleaseVertexBuffer(b->fake);
        b->fake = nullptr;
    }
    return unlocked;
}

void DeferredDevice::play_write(GfxDevice& d, const Kept& write)
{
    if (write.buffer->real == nullptr) return;
    if (void* memory = d.Lock(write.buffer->real, write.first, write.end - write.first, write.flags)) {
        std::memcpy(memory, write.data.data(), write.data.size());
        d.Unlock(write.buffer->real);
    }
}

DeviceVertexDeclaration* DeferredDevice::CreateVertexDeclaration(const DeviceVertexElement* elements, int count)
{
    DeviceVertexDeclaration* made = now().CreateVertexDeclaration(elements, count);
    if (made == nullptr) return nullptr;
    auto* decl = new Declaration;
    (mode_ == Mode::kReal ? decl->real : decl->fake) = made;
    declarations_.insert(decl);
    if (Recording())
        keep([decl, list = copy_of(elements, count > 0 ? size_t(count) : 0), count](GfxDevice& d) {
            decl->real = d.CreateVertexDeclaration(list.empty() ? nullptr : list.data(), count);
        }, sizeof(DeviceVertexElement) * size_t(count > 0 ? count : 0));
    return decl;
}

void DeferredDevice::ReleaseVertexDeclaration(DeviceVertexDeclaration* declaration)
{
    auto* decl = static_cast<Declaration*>(declaration);
    if (decl == nullptr) return;
    now().ReleaseVertexDeclaration(inner(declaration));
    declarations_.erase(decl);
    if (Recording()) {
        keep([decl](GfxDevice& d) { d.ReleaseVertexDeclaration(decl->real); });
        decl->fake = nullptr;
        released_declarations_.emplace_back(decl);
    } else {
        delete decl;
    }
}

void DeferredDevice::SetFVF(uint32_t fvf)
{
    start_when_full();
    if (Recording()) keep_state(StateKey(10), [fvf](GfxDevice& d) { d.SetFVF(fvf); });
    now().SetFVF(fvf);
}

void DeferredDevice::SetVertexDeclaration(DeviceVertexDeclaration* declaration)
{
    start_when_full();
    if (Recording())
        keep_state(StateKey(11), [this, declaration](GfxDevice& d) { d.SetVertexDeclaration(inner(declaration)); });
    now().SetVertexDeclaration(inner(declaration));
}

void DeferredDevice::SetStreamSource(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    start_when_full();
    if (Recording())
        keep_state(StateKey(12), [this, buffer, offset, stride](GfxDevice& d) { d.SetStreamSource(inner(buffer), offset, stride); });
    now().SetStreamSource(inner(buffer), offset, stride);
}

void DeferredDevice::DrawPrimitive(DevicePrimitive type, uint32_t start_vertex, uint32_t primitive_count)
{
    start_when_full();
    if (Recording()) keep([=](GfxDevice& d) { d.DrawPrimitive(type, start_vertex, primitive_count); }, 0, Kind::kDraw);
    now().DrawPrimitive(type, start_vertex, primitive_count);
}

void DeferredDevice::DrawPrimitiveUP(DevicePrimitive type, uint32_t primitive_count, const void* data, uint32_t stride)
{
    start_when_full();
    if (Recording()) {
        const size_t bytes = size_t(Device_VertexCount(type, primitive_count)) * stride;
        keep([type, primitive_count, stride, vertices = copy_of(static_cast<const uint8_t*>(data), bytes)](GfxDevice& d) {
            d.DrawPrimitiveUP(type, primitive_count, vertices.empty() ? nullptr : vertices.data(), stride);
        }, bytes, Kind::kDraw);
    }
    now().DrawPrimitiveUP(type, primitive_count, data, stride);
}

void DeferredDevice::HintWhiteVertices()
{
    start_when_full();
    if (Recording()) keep([](GfxDevice& d) { d.HintWhiteVertices(); }, 0, Kind::kHint);
    now().HintWhiteVertices();
}

DeviceProgram* DeferredDevice::CreateProgram(const char* vertex, const char* fragment, std::string* error, int* error_side)
{
    // Only the real device's compiler says whether a text compiles.
    Start();
    DeviceProgram* made = now().CreateProgram(vertex, fragment, error, error_side);
    if (made == nullptr) return nullptr;
    auto* p = new Program;
    p->made = made;
    programs_.insert(p);
    return p;
}

void DeferredDevice::ReleaseProgram(DeviceProgram* program)
{
    auto* p = static_cast<Program*>(program);
    if (p == nullptr) return;
    now().ReleaseProgram(p->made);
    programs_.erase(p);
    delete p;
}

std::vector<DeviceUniform> DeferredDevice::ProgramUniforms(DeviceProgram* program)
{
    return now().ProgramUniforms(inner(program));
}

void DeferredDevice::SetProgram(DeviceProgram* program)
{
    // While recording no program exists: only the fixed pipeline is chosen.
    if (Recording()) keep_state(StateKey(13), [](GfxDevice& d) { d.SetProgram(nullptr); });
    now().SetProgram(inner(program));
}

void DeferredDevice::SetProgramUniform(DeviceProgram* program, int index, const double* values, int count)
{
    now().SetProgramUniform(inner(program), index, values, count);
}

bool DeferredDevice::ReadPixels(DeviceRenderTarget* target, int x, int y, int width, int height, uint32_t* out)
{
    Start();
    return now().ReadPixels(inner(target), x, y, width, height, out);
}
