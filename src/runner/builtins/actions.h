// The action built-ins: the script forms of the object editor's actions,
// registered as one group in a fixed order. Rows over engines above the
// runner reach them through ActionServices (null entries: the dialog
// answers no, sounds are missing, there is no CD drive, nothing is opened);
// the drawing and particle rows are placeholders that the drawing layer's
// installers fill.
#pragma once

#include <cstdint>

struct ActionServices {
    // Dialogs and the highscore table (texts with '#' already turned into line breaks).
    void (*show_message)(const char* text) = nullptr;
    bool (*show_question)(const char* text) = nullptr;
    void (*highscore_draw)(double x1, double y1, double x2, double y2) = nullptr;
    void (*highscore_clear)() = nullptr;
    // kind 0 held, 1 pressed, 2 released.
    bool (*mouse_check)(int32_t kind, int32_t button, int32_t device) = nullptr;
    // The audio system the options chose.
    bool (*new_audio)() = nullptr;
    void (*audio_play)(int32_t sound, bool loop) = nullptr;
    void (*audio_stop)(int32_t sound) = nullptr;
    bool (*audio_playing)(int32_t sound) = nullptr;
    // Legacy sounds: false for a sound that does not exist.
    bool (*legacy_play)(int32_t sound, bool loop) = nullptr;
    bool (*legacy_stop)(int32_t sound) = nullptr;
    bool (*legacy_playing)(int32_t sound) = nullptr;
    bool (*legacy_exists)(int32_t sound) = nullptr;
    bool (*legacy_replace)(int32_t sound, const char* file) = nullptr;
    // CD operations.
    void (*cd_play)(int32_t first, int32_t last) = nullptr;
    void (*cd_stop)() = nullptr;
    void (*cd_pause)() = nullptr;
    void (*cd_resume)() = nullptr;
    bool (*cd_present)() = nullptr;
    bool (*cd_playing)() = nullptr;
    // Window, screen and files.
    void (*set_cursor)(bool show) = nullptr;
    void (*fullscreen)(int32_t mode) = nullptr;  // 1 windowed, 2 full screen, else toggle
    void (*snapshot)(const char* file) = nullptr;
    bool (*open_webpage)(const char* text) = nullptr;
    bool (*file_exists)(const char* file) = nullptr;  // save area or bundle
    bool (*sprite_exists)(int32_t sprite) = nullptr;
    bool (*replace_sprite)(int32_t sprite, const char* file, int32_t frames) = nullptr;
    bool (*background_exists)(int32_t background) = nullptr;
    bool (*replace_background)(int32_t background, const char* file) = nullptr;
};
ActionServices& Action_Services();
void Action_ResetServices();  // [for tests]

// Registers the group: 136 rows in their order.
void Action_RegisterBuiltins();
// The names and argument counts in registration order, for tests.
int32_t Action_RowCount();  // [for tests]
const char* Action_RowName(int32_t row, int32_t* argc);  // [for tests]

// The health bar colours of action_draw_health (script colours, blue in
// the high byte): the background of a back code (false: none is drawn), and
// the bar's colours at 0, 50 and 100 of a bar code.
bool Action_HealthBackColour(int32_t code, uint32_t* colour);
void Action_HealthBarColours(int32_t code, uint32_t* minimum, uint32_t* middle, uint32_t* maximum);
