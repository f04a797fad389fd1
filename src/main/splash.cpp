/*
 * Picks a splash image, loads it as a texture and plays it for a few frames, with the frame steps
 * passed in as a table of function pointers so the loop itself touches no device. Runner_Splash
 * fills g_image first, then hands its table to Splash_Show, whose closing draw call with frame -1
 * releases the image. The file's bytes, the texture and their source travel together in g_image,
 * and a process-wide frame count decides which frames wait.
 */
#include "main/splash.h"

#include <string>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/system/timing.h"
#include "data/save_area.h"
#include "gfx/device/device.h"
#include "gfx/textures/embedded_image.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "os/system/termination.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/game_header.h"
#include "runner/base/runner_hooks.h"

namespace {

constexpr int kSplashFrames = 5;
constexpr int kSplashWaitMs = 500;
constexpr int kBuiltInSplashImage = 17;
// No splash the image bound takes is larger than its pixels at 4 bytes each.
constexpr size_t kSplashFileBound = size_t(SIZE_MAX_IMAGE_PIXELS) * 4;

int g_frames_drawn = 0;

// The splash being shown: its texture, and whether it is the built-in
// image's (kept for later use) or the file's (freed after).
struct SplashImage {
    SplashSource source = SplashSource::None;
    int texture = -1;
    uint8_t* bytes = nullptr;  // the file's, kept while its texture lives
};
SplashImage g_image;

std::string SplashFilePath() { return LoadSave_GetGameDirectory() + "splash.png"; }

// Returns a negative index on failure. For the file it also leaves the bytes in g_image.bytes,
// even when no texture could be made from them, so a failing caller still has to run FreeImage.
int LoadTexture(SplashSource source)
{
    if (source == SplashSource::BuiltIn) return EmbeddedImage_CreateTexture(kBuiltInSplashImage);
    size_t size = 0;
    g_image.bytes = LoadSave_ReadWholeFile(SplashFilePath().c_str(), &size, kSplashFileBound);
    if (g_image.bytes == nullptr) return -1;
    return GR_Texture_CreateFromPage(g_image.bytes, uint32_t(size));
}

void FreeImage()
{
    // The texture goes before the bytes it was created from, since those must outlive it. The
    // built-in image's texture is left alone, and the reset makes a second call harmless.
    if (g_image.source == SplashSource::File && g_image.texture >= 0) GR_Texture_Free(g_image.texture);
    if (g_image.bytes != nullptr) MM_FREE(g_image.bytes);
    g_image = SplashImage();
}

void BeginFrame()
{
    Start_Frame();
    GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
}

void DrawFrame(int frame)
{
    if (frame < 0) {
        FreeImage();
        return;
    }
    const TextureEntry* image = GR_Texture_Entry(g_image.texture);
    // With no texture entry the frame stays at the black that BeginFrame cleared to.
    if (image == nullptr) return;
    // The bars follow the window's shape; the picture is drawn over the back
    // buffer, which the window shows stretched to its client area.
    const GraphicsDevice& gd = GR_Graphics();
    const float bw = float(gd.backbuffer_width), bh = float(gd.backbuffer_height);
    const float w = gd.client_width > 0 ? float(gd.client_width) : bw;
    const float h = gd.client_height > 0 ? float(gd.client_height) : bh;
    const float iw = float(image->width), ih = float(image->height);
    if (bw <= 0 || bh <= 0 || w <= 0 || h <= 0 || iw <= 0 || ih <= 0) return;
    // Margins come from the client area but are applied to the back buffer, so the later stretch
    // cancels out. An 800x800 image, an 800x600 back buffer and a 1600x900 client give left = 175
    // and scales 0.5625 and 0.75; stretched by 2 and 1.5, both become 1.125.
    const SplashMargins m = Splash_Margins(w, h, iw, ih);
    GR_Viewport_Set(0, 0, int(bw), int(bh));
    GR_View_SetProjection(0, 0, bw, bh, 0);
    const float left = m.horizontal * bw, top = m.vertical * bh;
    GR_Texture_DrawExt(g_image.texture, 0, 0, left, top, (bw - 2 * left) / iw, (bh - 2 * top) / ih, 0, 0xFFFFFF,
                       1.0f);
}

void EndSplashFrame() { End_Frame(true); }

void Pump()
{
    if (Runner_Hooks().process_messages) Runner_Hooks().process_messages();
}

// In short slices: a request to end the process does not wait for the splash.
void Wait(int milliseconds)
{
    constexpr int kSlice = 50;
    // 120 ms sleeps as 50, 50 and 20; zero or less returns at once. The factor 1000 turns
    // milliseconds into microseconds.
    for (int left = milliseconds; left > 0 && !OS_TerminationRequested(); left -= kSlice)
        Timing_Sleep(int64_t(left < kSlice ? left : kSlice) * 1000);
}

}  // namespace

SplashSource Splash_Choose(uint32_t info_flags, bool built_in_available, bool file_exists)
{
    if ((info_flags & info_flag::kBuiltinSplash) != 0 && built_in_available) return SplashSource::BuiltIn;
    return file_exists ? SplashSource::File : SplashSource::None;
}

SplashMargins Splash_Margins(float window_width, float window_height, float image_width, float image_height)
{
    SplashMargins m;
    // Zero margins for an empty side, which also keeps the divisions below from a zero divisor.
    if (window_width <= 0 || window_height <= 0 || image_width <= 0 || image_height <= 0) return m;
    const float window = window_width / window_height, image = image_width / image_height;
    // A 1600x900 window with a square image gives 1.778 against 1, so each side bar takes (1 -
    // 0.5625) / 2 = 0.21875 of the width. Equal shapes leave both margins at zero.
    if (window > image) m.horizontal = (1.0f - image / window) / 2.0f;
    if (window < image) m.vertical = (1.0f - window / image) / 2.0f;
    return m;
}

void Splash_Show(const SplashFrames& frames)
{
    const bool interpolation = GR_Texture_GetInterpolation();
    GR_Texture_SetInterpolation(true);
    for (int frame = 0; frame < kSplashFrames && !OS_TerminationRequested(); ++frame) {
        if (frames.begin) frames.begin();
        if (frames.draw) frames.draw(frame);
        // The wait falls between drawing and presenting, so the previous frame stays visible
        // meanwhile. Five frames from a fresh count wait four times, 2000 ms in all; a later call
        // waits on its first frame too.
        if (g_frames_drawn++ > 0 && frames.wait_ms) frames.wait_ms(kSplashWaitMs);
        if (frames.end) frames.end();
        if (frames.pump) frames.pump();
    }
    GR_Texture_SetInterpolation(interpolation);
    // Runs even when termination ended the loop early, so the image is still released.
    if (frames.draw) frames.draw(-1);
}

int Splash_FramesDrawn() { return g_frames_drawn; }

void Runner_Splash()
{
    if (Runner_Settings().headless) return;
    const uint32_t flags = Header_Settings().info_flags;
    // Image numbers start at zero, so number 17 needs a count of at least 18.
    const bool built_in = EmbeddedImage_Count() > kBuiltInSplashImage;
    const SplashSource source = Splash_Choose(flags, built_in, LoadSave_CanOpen(SplashFilePath().c_str()));
    if ((flags & info_flag::kBuiltinSplash) != 0 && !built_in)
        DebugConsole->Output("The runner has no built-in splash image%s\n",
                             source == SplashSource::File ? ": splash.png shows instead" : ": no splash");
    if (source == SplashSource::None) return;
    g_image.source = source;
    g_image.texture = LoadTexture(source);
    if (g_image.texture < 0) {
        DebugConsole->Output("The splash image could not be read: no splash\n");
        FreeImage();
        return;
    }
    SplashFrames frames;
    frames.begin = BeginFrame;
    frames.draw = DrawFrame;
    frames.end = EndSplashFrame;
    frames.pump = Pump;
    frames.wait_ms = Wait;
    Splash_Show(frames);
}

void Splash_Reset()
{
    g_frames_drawn = 0;
    g_image = SplashImage();
}
