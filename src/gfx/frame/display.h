// Display services: message boxes, the primary screen's size, refresh rate and
// colour depth, display-mode tests, the cursor's desktop position and the
// video-memory probe.
#pragma once

#include <cstdint>

// Shows a message to the user (leaving fullscreen first); the text also goes
// to standard error. The handler, when set, does the showing.
using DisplayMessageHandler = void (*)(const char* text, bool information);
void Display_SetMessageHandler(DisplayMessageHandler handler);
DisplayMessageHandler Display_GetMessageHandler();  // [for tests]
void Display_MessageBox(const char* text);
void Display_InfoBox(const char* text);

int Display_GetWidth();
int Display_GetHeight();
int Display_GetFrequency();
// Bits per pixel of the desktop; a 24-bit desktop counts as 32. -1 when unknown.
int Display_GetColourDepth();
// Whether the display offers the mode; each value is used only when above 0.
bool Display_TestAll(int width, int height, int frequency, int bits);
// A fullscreen game takes the matching listed mode as its exclusive mode (the
// desktop comes back on exit and focus loss); a size not given keeps the
// display's. A windowed game is refused (false, logged once): the desktop's
// mode is never changed for a window.
bool Display_SetAll(int width, int height, int frequency, int bits);
bool Display_SetSize(int width, int height);
bool Display_SetFrequency(int frequency);
bool Display_SetColourDepth(int bits);

int Display_MouseGetX();
int Display_MouseGetY();
// Only while the runner may move the cursor (the window has the focus).
void Display_MouseSet(int x, int y);
void Display_SetCursorMoveAllowed(bool allowed);

constexpr int32_t kDisplayFail = (int32_t)0x80004005;  // the failure result code
// 0 and the bytes of video memory, or kDisplayFail when unknown.
int32_t Display_GetVideoMemory(int adapter, int64_t* bytes);
