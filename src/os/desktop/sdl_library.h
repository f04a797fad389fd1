// libSDL2, opened the first time a run needs the desktop: a window or the
// offscreen GL device, a sound card, gamepads, a message box. A headless run
// that draws nothing never maps it, nor the fifty libraries it brings (X11,
// Wayland, PulseAudio, ALSA...). The entries are the installed headers'
// functions, resolved together once; calls go through sdl::Name.
#pragma once

#include <SDL2/SDL.h>

#include <string>

// Every SDL function the OS layer calls, without its SDL_ prefix.
#define OS_SDL_ENTRIES(X) \
    X(AddEventWatch) \
    X(CloseAudioDevice) \
    X(CreateSystemCursor) \
    X(CreateWindow) \
    X(DelEventWatch) \
    X(DestroyWindow) \
    X(FreeCursor) \
    X(GL_CreateContext) \
    X(GL_DeleteContext) \
    X(GL_GetDrawableSize) \
    X(GL_MakeCurrent) \
    X(GL_ResetAttributes) \
    X(GL_SetAttribute) \
    X(GL_SetSwapInterval) \
    X(GL_SwapWindow) \
    X(GameControllerAddMapping) \
    X(GameControllerClose) \
    X(GameControllerGetAttached) \
    X(GameControllerGetAxis) \
    X(GameControllerGetButton) \
    X(GameControllerGetJoystick) \
    X(GameControllerName) \
    X(GameControllerOpen) \
    X(GameControllerRumble) \
    X(GameControllerUpdate) \
    X(GetAudioDeviceName) \
    X(GetClipboardText) \
    X(GetCurrentVideoDriver) \
    X(GetDesktopDisplayMode) \
    X(GetDisplayBounds) \
    X(GetDisplayDPI) \
    X(GetDisplayMode) \
    X(GetDisplayName) \
    X(GetError) \
    X(GetGlobalMouseState) \
    X(GetKeyFromScancode) \
    X(GetKeyboardState) \
    X(GetModState) \
    X(GetMouseState) \
    X(GetNumAudioDevices) \
    X(GetNumDisplayModes) \
    X(GetNumVideoDisplays) \
    X(GetQueuedAudioSize) \
    X(GetScancodeFromKey) \
    X(GetWindowFlags) \
    X(GetWindowPosition) \
    X(HasClipboardText) \
    X(InitSubSystem) \
    X(IsGameController) \
    X(JoystickClose) \
    X(JoystickGetAttached) \
    X(JoystickGetAxis) \
    X(JoystickGetButton) \
    X(JoystickGetDeviceGUID) \
    X(JoystickGetDeviceInstanceID) \
    X(JoystickGetHat) \
    X(JoystickInstanceID) \
    X(JoystickName) \
    X(JoystickNumAxes) \
    X(JoystickNumButtons) \
    X(JoystickNumHats) \
    X(JoystickOpen) \
    X(JoystickRumble) \
    X(JoystickUpdate) \
    X(NumJoysticks) \
    X(OpenAudioDevice) \
    X(PauseAudioDevice) \
    X(PeepEvents) \
    X(PollEvent) \
    X(PumpEvents) \
    X(PushEvent) \
    X(QueueAudio) \
    X(QuitSubSystem) \
    X(RaiseWindow) \
    X(ResetHint) \
    X(SetClipboardText) \
    X(SetCursor) \
    X(SetHint) \
    X(SetHintWithPriority) \
    X(SetModState) \
    X(SetWindowDisplayMode) \
    X(SetWindowFullscreen) \
    X(SetWindowMaximumSize) \
    X(SetWindowMinimumSize) \
    X(SetWindowPosition) \
    X(SetWindowSize) \
    X(SetWindowTitle) \
    X(ShowCursor) \
    X(ShowMessageBox) \
    X(ShowSimpleMessageBox) \
    X(ShowWindow) \
    X(WarpMouseGlobal) \
    X(WasInit) \
    X(free)

namespace sdl {
#define OS_SDL_DECLARE(name) extern decltype(&::SDL_##name) name;
OS_SDL_ENTRIES(OS_SDL_DECLARE)
#undef OS_SDL_DECLARE
}  // namespace sdl

// Loads the library and resolves every entry, once; false (the reason in
// *error when given) when it is missing or lacks an entry. Call from the
// main thread before any sdl:: call of a unit.
bool Sdl_Load(std::string* error = nullptr);
// True once the entries are usable: loaded by Sdl_Load, or already in the
// process (a program that links SDL itself), without loading anything.
bool Sdl_Loaded();
// The file name Sdl_Load opens; a test points it elsewhere before the first
// load (ignored once loaded).
void Sdl_SetLibraryName(const char* name);  // [for tests]
