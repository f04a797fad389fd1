// What the interaction built-ins ask of the dialogs and the highscore table,
// which are installed by the program. Null entries answer as the player
// cancelling and an empty table.
#pragma once

#include <cstdint>
#include <string>

struct InteractionServices {
    // Modal dialogs (texts with '#' already turned into line breaks).
    void (*show_message)(const char* text) = nullptr;
    bool (*show_question)(const char* text) = nullptr;
    // False on Cancel.
    bool (*get_string)(const char* prompt, const char* default_text, std::string* out) = nullptr;
    // Asynchronous requests; the request id, -1 when none was made.
    int32_t (*request_message)(const char* text) = nullptr;
    int32_t (*request_question)(const char* text) = nullptr;
    int32_t (*request_input)(const char* prompt, const char* default_text, bool number) = nullptr;
    int32_t (*request_login)(const char* user, const char* password) = nullptr;
    // File choosers (filter, name, directory, title); false when none chosen.
    bool (*open_file)(const char* filter, const char* name, const char* dir, const char* title, std::string* out) = nullptr;
    bool (*save_file)(const char* filter, const char* name, const char* dir, const char* title, std::string* out) = nullptr;
    // Highscores.
    void (*score_reset)() = nullptr;
    void (*score_add)(const char* name, int32_t score) = nullptr;
    int32_t (*score_value)(int32_t position) = nullptr;
    const char* (*score_name)(int32_t position) = nullptr;
    void (*score_draw)(double x1, double y1, double x2, double y2) = nullptr;
    int32_t (*current_score)() = nullptr;
};
InteractionServices& Interaction_Services();
void Interaction_ResetServices();

// The default dialog caption.
const char* Interaction_Caption();
// Names chosen in open and save dialogs, newest first.
const std::string* Interaction_ChosenFiles(bool save, int32_t* count);  // [for tests]
void Interaction_ResetState();

// The mouse tests for any device.
bool IO_MouseCheck(int32_t kind, int32_t button, int32_t device);  // kind 0 held, 1 pressed, 2 released

// Registers the "Interaction.." family (the joystick built-ins only for
// first-generation data).
void Interaction_RegisterFunctions(bool first_generation);
