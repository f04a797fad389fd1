// The optional debug-information file beside the game (".kxdebug"): a FORM
// whose DBGI chunk gives each code entry's line table and whose SCPT chunk
// gives its source text; the datafile tool adds ASML, the line of each
// instruction in the entry's assembly text. The whole file is kept for the
// debugger. A file that does not hold together is logged and ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "dir/run.win" -> "dir/run.kxdebug".
std::string DebugInfo_PathFor(const std::string& game_path);
// Reads the file beside the game when there is one; false when none is used.
bool DebugInfo_LoadBeside(const std::string& game_path);
// Keeps the file's bytes and walks its chunks; false (and nothing kept) when
// the FORM length does not match the size or a chunk runs past the end.
bool DebugInfo_Load(std::vector<uint8_t> bytes);
bool DebugInfo_Loaded();
const uint8_t* DebugInfo_Bytes(uint64_t* size);

// Code entry `index`'s source text; null when the file gives none or the
// offsets leave the file.
const char* DebugInfo_SourceText(int index);
// Code entry `index`'s line table words; false when there is none.
bool DebugInfo_LineTable(int index, std::vector<uint32_t>* words);
// Code entry `index`'s assembly lines: pairs (code offset, line of its
// assembly text, from 1) in code order; false when there are none.
bool DebugInfo_AssemblyLines(int index, std::vector<uint32_t>* words);
// The INST records' count (held to the records the chunk holds) and the
// first record (null when absent).
uint32_t DebugInfo_InstanceCount();
const uint8_t* DebugInfo_Instances();

void DebugInfo_Reset();
