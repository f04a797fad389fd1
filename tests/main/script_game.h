// A one-room game made of named scripts, for tests that play a game's code
// through the runner's own start-up, and its saved game as text to compare.
#pragma once

#include <cstdio>
#include <string>

#include "data/buffer.h"
#include "room/saving/room_save_game.h"
#include "../support/manifest_text.h"

namespace script_game {

struct Script {
    const char* name;
    const char* text;  // assembly
};

// The manifest of game `game`: each script a code entry and a script of its
// name; `objects` and `instances` the items of the objects' and the room's
// instances' JSON lists (the room "field", 64 by 64).
template <size_t N>
std::string Manifest(const char* game, const Script (&scripts)[N], const std::string& objects, const std::string& instances)
{
    std::string code, names;
    for (const Script& s : scripts) {
        code += std::string(code.empty() ? "" : ",\n") + "{\"name\": \"" + s.name + "\", \"text\": \"" + ManifestText(s.text) + "\"}";
        names += std::string(names.empty() ? "" : ", ") + "{\"name\": \"" + s.name + "\", \"code\": \"" + s.name + "\"}";
    }
    return std::string("{\"header\": {\"name\": \"") + game + "\", \"room_order\": [0]},\n \"objects\": [" + objects +
           "],\n \"code\": [" + code + "],\n \"scripts\": [" + names +
           "],\n \"rooms\": [{\"name\": \"field\", \"width\": 64, \"height\": 64, \"instances\": [" + instances + "]}]}";
}

inline std::string Hex(const Buffer_Standard& buffer)
{
    std::string text;
    char byte[3];
    for (int32_t i = 0; i < buffer.position; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", buffer.data[i]);
        text += byte;
    }
    return text;
}

// The running game saved, as hex.
inline std::string SavedGame()
{
    Buffer_Standard saved{0, BUFFER_GROW, 1};
    SavedGame_Write(&saved);
    return Hex(saved);
}

}  // namespace script_game
