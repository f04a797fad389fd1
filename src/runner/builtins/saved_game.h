// Saved games, the runner's share: the state record that leads every saved
// game (the game id, the current room, the pending room command, score,
// lives, health and their captions, the cursor sprite, the step counter and
// the drawing flag), the four script built-ins, and the seam through which
// they reach the rest of the saved-game code, which lives with the rooms
// because it needs the buffers, the save area, the rooms and the cameras.
#pragma once

#include <cstdint>
#include <string>

struct CInstance;
struct IBuffer;
struct RValue;

// First value of a saved game (and of its virtual-button piece).
constexpr int32_t SAVED_GAME_MARK = 851;

// The state record as read, before it is applied.
struct SavedGameState {
    int32_t game_id = 0;
    int32_t room = -1;
    int32_t room_command = -1;
    int32_t transition_kind = 0;
    int32_t score = 0;
    bool show_score = false;
    bool captions_set = false;
    std::string score_caption;
    int32_t lives = 0;
    bool show_lives = false;
    std::string lives_caption;
    double health = 0.0;
    bool show_health = false;
    std::string health_caption;
    int32_t cursor_sprite = -1;
    int32_t step_count = 0;
    bool drawing_enabled = true;
};

void Game_WriteState(IBuffer* buffer);
// The record into `out`; false (out untouched) unless it starts with 851 and
// is whole.
bool Game_ParseState(IBuffer* buffer, SavedGameState* out);
void Game_ApplyState(const SavedGameState& state);

// What the built-ins call; the room layer installs it (null entries do
// nothing and answer false).
struct SavedGameServices {
    bool (*save_to_file)(const char* name) = nullptr;
    bool (*save_to_buffer)(int32_t buffer) = nullptr;
    bool (*load_from_file)(const char* name) = nullptr;
    bool (*load_from_buffer)(int32_t buffer) = nullptr;
};
void SavedGame_SetServices(const SavedGameServices& services);
const SavedGameServices& SavedGame_Services();  // [for tests]

// game_save (name), game_load (name), game_save_buffer (buffer),
// game_load_buffer (buffer); none sets a result.
void F_GameSave(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameLoad(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameSaveBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameLoadBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
