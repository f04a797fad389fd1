// The game data file: finding it (embedded by the game layer, -game, or
// "data.win" beside the executable), reading it whole into writable memory,
// checking its container (FORM length, chunk bounds, chunk order), the
// header pre-pass, and the chunk walk that hands every chunk to its reader
// by tag. Readers of chunks owned by later subsystems plug into the dispatch
// table; the loading steps that need subsystems not built here go through
// the seams of GameDataHooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_data_state.h"

struct OptionsIniSource;

// A chunk reader gets a reader over the chunk's data; false refuses the
// chunk. A fault recorded in the reader fails the whole load.
using ChunkReaderFn = bool (*)(DataReader& chunk);

bool VARI_Load(DataReader& chunk);  // runner/loading/code_chunks.h

// Seams for the loading steps of subsystems built later; null does nothing.
struct GameDataHooks {
    GameDataDescriptor* (*get_game_data)(GameDataDescriptor*) = nullptr;  // the game layer
    void (*init_builtins)() = nullptr;                // registers every built-in (header pre-pass)
    bool (*vari_load)(DataReader& chunk) = VARI_Load; // VARI, read by the header pre-pass
    void (*before_chunks)(const GameDataDescriptor*) = nullptr;  // asset tables, compiled variables, global object
    void (*after_chunks)(const GameDataDescriptor*) = nullptr;   // resource object, compiled name resolution
    void (*read_options)(const OptionsIniSource& ini) = nullptr; // input's sections of "options.ini"
    // Asks the person for a game file when none is known (not headless);
    // false when nothing was chosen.
    bool (*choose_game_file)(std::string* path) = nullptr;
    // Ends every thread that reads the loaded file's bytes (the sound
    // streams) before the bytes are freed, on every way a run ends.
    void (*end_readers)() = nullptr;
    // The save area's step before the game file is looked for.
    void (*platform_hook)() = nullptr;
};
GameDataHooks& GameData_Hooks();

// Back to nothing loaded, default chunk readers and no hooks.
void GameData_Reset();

// Takes a copy of `size` bytes as the loaded file (writable) and checks its
// container; false (see GameData_Error) when it is refused.
bool GameData_LoadMemory(const uint8_t* bytes, size_t size);
// Reads a file and checks its container: its size (at most kFormFileBound)
// and FORM head are looked at first, so a file that is no game is refused
// unread; a name the system refuses is a refusal with its reason.
bool GameData_LoadFile(const char* path);

// Finds and reads the data file for a run: the game layer's embedded file,
// else the settings' game file (-game or "data.win" beside the executable).
// False with GameData_Error set when there is none or it is refused.
bool RunnerLoadGame();
// The game to return to (-exit), read and its container checked before the
// game itself is loaded; false with GameData_Error set when it is refused.
bool RunnerCheckExitGame();

// The header pre-pass: header, CODE and STRG lists, VARI; registers the
// built-ins through the seam.
bool GameData_ReadHeader();

// Hands every chunk to its reader in file order. False when a chunk tag is
// unknown or a reader found a fault; GameData_Error says which.
bool GameData_ProcessChunks();
bool LoadGameData();

const LoadError& GameData_Error();

// True when the address lies in the loaded file (both ends included).
bool WAD_Contains(const void* address);  // [for tests]

// Frees the file (unless embedded and not ours) and the descriptor.
void GameData_Unload();

// Dispatch table: replaces the reader of a tag (null: the tag is known and
// its chunks are accepted unread). Reset restores the built-in table.
void GameData_SetChunkReader(uint32_t tag, ChunkReaderFn reader);
void GameData_ResetChunkReaders();
