// The byte-code chunks of a game data file. CODE lists the code entries;
// VARI and FUNC name every variable and function the code uses together
// with a chain of the words that refer to them. Everything the three chunks
// say is checked before a word is written (entry names, lengths, code ranges
// inside CODE, ids inside VARI's counts, every chain reference inside some
// entry's code, word-aligned and met once); then names are resolved to ids,
// written into the chains, and old-format code is renumbered. Code entries
// are built from CODE with their debug line tables and source texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/datafile/data_reader.h"

struct CodeChunkSettings {
    // Cleared by tools that check a file without the runner's registries:
    // the chunks are checked but no name is looked up and no word changes.
    bool resolve_names = true;
};
CodeChunkSettings& CodeChunks_Settings();

// One CODE entry as checked. Offsets are file offsets.
struct CodeEntryLayout {
    uint64_t record = 0;
    const char* name = nullptr;
    uint64_t code = 0;      // first byte of the instructions (of the shared block)
    uint32_t length = 0;    // bytes
    uint16_t locals = 0;    // new format
    uint16_t arguments = 0; // new format: count in the low 13 bits, flags in the top 3
    uint32_t start = 0;     // new format: offset of the entry inside its block
};

// A VARI or FUNC record with the words its chain refers to (the operand
// words that receive the id), in chain order.
struct NameRecord {
    uint64_t record = 0;
    const char* name = nullptr;
    int32_t scope = 0;  // VARI new format
    int32_t id = 0;     // VARI new format; -6: to be looked up
    std::vector<uint64_t> words;
};

struct VariableHead {
    uint32_t globals = 0, instances = 0, locals = 0;  // instances: 0 read as 2
};

// The checked view of a loaded file's byte code: entry layouts and the words
// chains have claimed so far (a word is claimed once).
struct CodeReferences {
    bool new_format = false;
    uint64_t chunk_begin = 0, chunk_end = 0;
    std::vector<CodeEntryLayout> entries;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // merged code ranges, sorted
    std::vector<uint8_t> claimed;                       // per word of CODE
};
// Checks the CODE entries of the loaded file (GameData_State); false with the
// fault in `error`.
bool CodeReferences_Build(CodeReferences& refs, LoadError& error);
// Reads VARI (head and records) or FUNC (records; `locals` receives the file
// offset of the local-name section, new format) and walks every chain.
bool CodeReferences_ReadVariables(CodeReferences& refs, DataReader& chunk, VariableHead* head,
                                  std::vector<NameRecord>* records);
bool CodeReferences_ReadFunctions(CodeReferences& refs, DataReader& chunk, std::vector<NameRecord>* records,
                                  uint64_t* locals);

// The chunk readers: CODE and VARI (GameDataHooks::vari_load) in the header
// pre-pass, so objects and rooms read later can make code entries; FUNC from
// the dispatch, after the scripts it names. CODE installs the byte-code
// services.
bool VARI_Load(DataReader& chunk);
bool CODE_Load(DataReader& chunk);
bool FUNC_Load(DataReader& chunk);

// A place in the loaded code: an entry of CODE and the offset of one of its
// instructions in the entry's code block.
struct CodePlace {
    int entry = -1;
    int32_t offset = -1;
};
// A refusal of the runner in its own words, with the places of the code it
// concerns (none when it concerns the file as a whole).
struct RunnerRefusal {
    std::string text;
    std::vector<CodePlace> places;
};
// The names the last load could not resolve ("Error on load\nUnable to find
// function NAME\n"), each at the instructions that use it.
const std::vector<RunnerRefusal>& CodeChunks_RefusedNames();
// Every entry of the loaded CODE chunk made as the runner makes entries and
// put through the interpreter's check of a first run (nothing runs): each
// entry it would refuse, at the refused instruction.
std::vector<RunnerRefusal> CodeChunks_CheckEntries();

// Forgets the loaded entries and uninstalls the services it installed.
void CodeChunks_Reset();
