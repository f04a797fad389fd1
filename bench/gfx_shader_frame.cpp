// A frame of 10,000 textured sprites drawn with a user shader bound and two
// view switches (two halves of the target, 5,000 sprites each), as the room
// draw does it: the GPU state re-sent whole at the start of the step and the
// shader's matrices following each view change. Beside it the same frame
// with the re-send left out and the matrices sent only when the shader is
// applied, on OpenGL (offscreen, Mesa unless a GPU driver is there) and on
// the recording fake.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gfx/pipeline/batch.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/shader.h"
#include "gfx/startup/startup.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"

namespace {

constexpr int kSprites = 10000;
constexpr int kGfxShaderFrameWidth = 1024, kGfxShaderFrameHeight = 768;

const char* kVertex = R"(#version 330
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 zk_Matrices[5];
out vec2 v_vTexcoord;
out vec4 v_vColour;
void main() {
    gl_Position = zk_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
    v_vTexcoord = in_TextureCoord;
}
)";

const char* kFragment = R"(#version 330
in vec2 v_vTexcoord;
in vec4 v_vColour;
uniform sampler2D zk_BaseTexture;
out vec4 colour;
void main() { colour = v_vColour * texture(zk_BaseTexture, v_vTexcoord); }
)";

bool StartDevice(benchmark::State& state, bool opengl)
{
    std::string error;
    if (!opengl) {
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        if (GR_D3D_Init(nullptr, kGfxShaderFrameWidth, kGfxShaderFrameHeight, 0, &error)) return true;
        state.SkipWithError(error.c_str());
        return false;
    }
    GraphicsStartOptions options;
    options.width = kGfxShaderFrameWidth;
    options.height = kGfxShaderFrameHeight;
    options.headless = true;
    if (Graphics_Start(options, &error) && Graphics_IsRendering()) return true;
    state.SkipWithError(("no OpenGL device: " + error).c_str());
    Graphics_Stop();
    return false;
}

void Run(benchmark::State& state, bool opengl, bool follow)
{
    if (!StartDevice(state, opengl)) return;
    const char* sources[8] = {nullptr, nullptr, kVertex, kFragment, nullptr, nullptr, nullptr, nullptr};
    const char* attributes[] = {"in_Position", "in_Colour", "in_TextureCoord"};
    CShader* shader = Shader_Create("sh_bench", 1, sources, nullptr, nullptr, nullptr, 3, attributes);
    if (!Shader_Compile(shader)) {
        state.SkipWithError(("shader: " + shader->error_text).c_str());
        Graphics_Stop();
        return;
    }
    std::vector<uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
    const int texture = GR_Texture_CreateFromPixels(16, 16, pixels.data(), uint32_t(pixels.size() * 4));
    GfxDevice* device = GR_Device();
    Shader_SetMatricesFollow(follow);
    DeviceRenderTarget* target = device->CreateRenderTarget(kGfxShaderFrameWidth, kGfxShaderFrameHeight);
    for (auto _ : state) {
        if (!opengl) static_cast<FakeDevice*>(device)->ClearLog();  // its log would grow with every frame
        Start_Frame();
        if (follow) GPUState::ApplyAll();  // the step's re-send
        device->SetRenderTarget(0, target);
        Shader_SetPending(shader);
        Shader_Apply();
        for (int view = 0; view < 2; ++view) {
            GR_Viewport_Set(view * kGfxShaderFrameWidth / 2, 0, kGfxShaderFrameWidth / 2, kGfxShaderFrameHeight);
            GR_View_SetProjection(float(view * 100), 0, kGfxShaderFrameWidth / 2, kGfxShaderFrameHeight, 0);
            for (int i = view * kSprites / 2; i < (view + 1) * kSprites / 2; ++i)
                GR_Texture_Draw(texture, float(i * 7 % (kGfxShaderFrameWidth / 2)), float(i * 13 % (kGfxShaderFrameHeight - 16)));
        }
        GraphicsFlush();
        Shader_SetPending(nullptr);
        Shader_Apply();
        uint32_t pixel;
        device->ReadPixels(target, 0, 0, 1, 1, &pixel);  // waits for the frame's drawing
        DeviceRenderTarget* bb = device->GetBackBuffer();
        device->SetRenderTarget(0, bb);
        device->Release(bb);
        End_Frame(false);
    }
    state.counters["sprites_per_second"] =
        benchmark::Counter(double(kSprites) * double(state.iterations()), benchmark::Counter::kIsRate);
    device->Release(target);
    Graphics_Stop();
}

void BM_ShaderFrameOpenGL_Following(benchmark::State& state) { Run(state, true, true); }
void BM_ShaderFrameOpenGL_Off(benchmark::State& state) { Run(state, true, false); }
void BM_ShaderFrameFake_Following(benchmark::State& state) { Run(state, false, true); }
void BM_ShaderFrameFake_Off(benchmark::State& state) { Run(state, false, false); }

BENCHMARK(BM_ShaderFrameOpenGL_Following)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ShaderFrameOpenGL_Off)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ShaderFrameFake_Following)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderFrameFake_Off)->Unit(benchmark::kMillisecond);

}  // namespace
