// The families of the program's assembly, each in its install_<family>.cpp;
// Runner_InstallAll calls them in order.
#pragma once

// Window map, mouse mapping, display countdown, game start and end draw state.
void Install_Window();
// The drawing seams a graphics start clears (called once the device is up).
void Install_WindowAfterGraphics();
// What follows the header of every load.
void Install_WindowAfterHeader();

// The gesture recognisers' DPI, views and event maps.
void Install_Gestures();

// Message boxes, surface pixels for buffers, the audio overlay flags,
// display_aa and the ds teardown.
void Install_Services();
// Back to before Install_Services.
void Install_ResetServices();
// After the runner set its error services and script host (each pass): the
// error report's window and input services, message boxes, asset finders.
void Install_ServicesAtInit();
// The action group's dialogs, highscores, sounds, window and file services.
void Install_ActionServices();
// Once the options chunk is read: window and draw colour, error settings.
void Install_OptionsAfterChunks();
// The interaction built-ins' dialogs and highscore table.
void Install_InteractionServices();
// Start-up: the table cleared and read from the save area; shutdown: written
// back when something was added.
void Install_HighscoreLoad();
void Install_HighscoreSave();
