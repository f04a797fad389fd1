// Hardware mappings in the SDL game controller mapping format: "GUID,name,
// key:value,...". Parsed lines go to the head of one global list (newest
// found first, never freed until Reset). The lookup by product GUID matches
// the platform code of this system ("linux", 6), so SDL's own database and
// SDL_GAMECONTROLLERCONFIG lines apply here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t GAMEPAD_MAPPING_SLOTS = 21;
constexpr int32_t GAMEPAD_PLATFORM_WINDOWS = 0, GAMEPAD_PLATFORM_MAC = 1, GAMEPAD_PLATFORM_LINUX = 6;
// The platform code lookups compare against.
constexpr int32_t GAMEPAD_PLATFORM_THIS = GAMEPAD_PLATFORM_LINUX;

enum GamepadMappingKind : int32_t { MAPPING_NONE = 0, MAPPING_AXIS = 1, MAPPING_BUTTON = 2, MAPPING_HAT = 3 };

struct GamepadMappingEntry {
    int32_t kind = MAPPING_NONE;
    int32_t index = -1;
    int32_t hat_mask = -1;
};

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;
    std::string name;
    int32_t platform = -1;
    GamepadMappingEntry entries[GAMEPAD_MAPPING_SLOTS];
};

// Slot names in slot order: a, b, x, y, leftshoulder ... righty, back.
extern const char* const GamepadMappingKeys[GAMEPAD_MAPPING_SLOTS];

GamepadMapping* GamepadMapping_ParseString(const char* text);
// Takes at most GAMEPAD_MAPPING_MAX_LINES lines that are not comments (a
// line on the error console says the rest is not read).
int32_t GamepadMapping_ParseText(const char* text, size_t length);
// Several times the lines of the largest public database.
constexpr size_t GAMEPAD_MAPPING_MAX_LINES = 8192;
// The largest mapping file read (4 MB, several times the largest public
// database); a larger one is refused with a line on the error console.
constexpr size_t GAMEPAD_MAPPING_MAX_FILE_BYTES = size_t(4) << 20;
int32_t GamepadMapping_LoadFile(const char* name);
// The newest mapping for the 32-digit GUID text (case ignored) on this platform.
GamepadMapping* GamepadMapping_Find(const char* guid_text);
// The 16 bytes of a GUID as 32 lowercase hexadecimal digits.
std::string GamepadMapping_GuidText(const uint8_t (&guid)[16]);
std::string GamepadMapping_List();
// The built-in rows (48 lines: a comment, 46 mappings, a final newline).
const char* GamepadMapping_BuiltinText();
// Frees every mapping.
void GamepadMapping_Reset();

// Whole-file reader for mapping files (save area first, then the bundle);
// null: the name is read as a path. Answers false when the file is missing.
using GamepadMappingFileReader = bool (*)(const char* name, std::string* contents);
void GamepadMapping_SetFileReader(GamepadMappingFileReader reader);
GamepadMappingFileReader GamepadMapping_GetFileReader();  // [for tests]
// Told of every mapping line parsed (the pad back end takes them too).
using GamepadMappingListener = void (*)(const char* line);
void GamepadMapping_SetListener(GamepadMappingListener listener);
GamepadMappingListener GamepadMapping_GetListener();  // [for tests]
