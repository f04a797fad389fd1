// The splash shown between the window's creation and the game's start:
// "splash.png" beside the game, or the runner's built-in splash image when
// the header asks for it; five frames over about two seconds, scaled to the
// window with black bars. Nothing is shown headless.
#pragma once

#include <cstdint>

enum class SplashSource { None, File, BuiltIn };

// Which splash shows. The built-in image is asked for by the header flag
// 0x10000; while the runner has no such image, "splash.png" stands in when
// present.
SplashSource Splash_Choose(uint32_t info_flags, bool built_in_available, bool file_exists);

// The bars, each a fraction of the window's side: left and right margins
// each `horizontal` of the width, top and bottom each `vertical` of the
// height.
struct SplashMargins {
    float horizontal = 0.0f;
    float vertical = 0.0f;
};
SplashMargins Splash_Margins(float window_width, float window_height, float image_width, float image_height);

// What one splash frame does; tests record it.
struct SplashFrames {
    void (*begin)() = nullptr;           // begin the frame, clear to opaque black
    void (*draw)(int frame) = nullptr;   // the image (frame -1: free it)
    void (*end)() = nullptr;             // end and present the frame
    void (*pump)() = nullptr;            // the window's messages
    void (*wait_ms)(int milliseconds) = nullptr;
};
// The five frames with linear filtering, the interpolation setting restored
// after; every frame but the first of the process waits 500 ms after drawing.
// A request to end the process cuts the wait short and shows no more frames.
void Splash_Show(const SplashFrames& frames);
// Frames drawn in this process.
int Splash_FramesDrawn();  // [for tests]

// The start-up step: chooses the splash for the loaded game and shows it
// on the game window.
void Runner_Splash();

// Back to the start of the process (tests).
void Splash_Reset();  // [for tests]
