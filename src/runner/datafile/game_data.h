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

struct VariableRef;
struct BuiltinRef;
struct NativeCodeRow;
struct CodeFrame;
struct OptionsIniSource;

// What the game layer hands over (Game_GetGameData): its embedded data file,
// the slot counts of the compiled code, the variable and built-in reference
// tables (null-terminated arrays of pointers), the name/function table of
// its code entries and the head of its stack-trace frame chain.
struct GameDataDescriptor {
    const uint8_t* data;                 // embedded data file, null when none
    uint64_t data_size;                  // its size in bytes
    int32_t global_slot_count;
    int32_t instance_slot_count;
    int32_t code_entry_count;
    VariableRef** variable_refs;
    BuiltinRef** builtin_refs;
    const NativeCodeRow* code_table;     // code_entry_count rows, no terminator
    CodeFrame** frame_chain_head;
};

// A chunk reader gets a reader over the chunk's data; false refuses the
// chunk. A fault recorded in the reader fails the whole load.
using ChunkReaderFn = bool (*)(DataReader& chunk);

bool VARI_Load(DataReader& chunk);  // runner/code_chunks.h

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
};
GameDataHooks& GameData_Hooks();

// One chunk of the loaded file, as the container check found it.
struct ChunkEntry {
    uint32_t tag;
    uint64_t offset;  // of the chunk header; the data follows 8 bytes later
    uint32_t length;
};

// Loader state: the file, its chunks and what the pre-pass keeps.
struct GameDataState {
    GameDataDescriptor* descriptor = nullptr;  // allocated per load, filled by the game layer
    DataFile file;
    bool owned = false;                        // false: the bytes are not ours to free
    std::string path;                          // game file path
    std::vector<ChunkEntry> chunks;
    LoadError error;                           // first fault of the last load step
    bool code_present = false;                 // a non-empty CODE chunk
    RecordList code_entries;                   // CODE entry list
    RecordList strings;                        // STRG string list
    uint64_t vari_offset = 0, vari_words = 0;  // VARI data
    RecordList global_init_code;               // GLOB code ids (count, entries)
    RecordList texture_pages;                  // TPAG entry list
};
const GameDataState& GameData_State();

// Back to nothing loaded, default chunk readers and no hooks.
void GameData_Reset();

// Takes a copy of `size` bytes as the loaded file (writable) and checks its
// container; false (see GameData_Error) when it is refused.
bool GameData_LoadMemory(const uint8_t* bytes, size_t size);
// Reads a file whole and checks its container.
bool GameData_LoadFile(const char* path);

// Finds and reads the data file for a run: the game layer's embedded file,
// else the settings' game file (-game or "data.win" beside the executable).
// False with GameData_Error set when there is none or it is refused.
bool RunnerLoadGame();

// The header pre-pass: header, CODE and STRG lists, VARI; registers the
// built-ins through the seam.
bool GameData_ReadHeader();

// Hands every chunk to its reader in file order. False when a chunk tag is
// unknown or a reader found a fault; GameData_Error says which.
bool GameData_ProcessChunks();
bool LoadGameData();

const LoadError& GameData_Error();

// The code count that bounds code ids: the game layer's, else the CODE
// chunk's entry count.
int64_t GameData_CodeCount();

// True when the address lies in the loaded file (both ends included).
bool WAD_Contains(const void* address);

// Frees the file (unless embedded and not ours) and the descriptor.
void GameData_Unload();

// Dispatch table: replaces the reader of a tag (null: the tag is known and
// its chunks are accepted unread). Reset restores the built-in table.
void GameData_SetChunkReader(uint32_t tag, ChunkReaderFn reader);
void GameData_ResetChunkReaders();
