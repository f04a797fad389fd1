// The loaded game data file as its readers see it: what the game layer
// handed over, the file's bytes and chunk list, and what the header pre-pass
// kept. The loader (loading/game_data.h) fills it; chunk readers of every
// layer read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/datafile/data_reader.h"

struct VariableRef;
struct BuiltinRef;
struct NativeCodeRow;
struct CodeFrame;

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

// The loader's own access, to fill the state.
GameDataState& GameData_WritableState();

// The code count that bounds code ids: the game layer's, else the CODE
// chunk's entry count.
int64_t GameData_CodeCount();
