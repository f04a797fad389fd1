// Writers of a game's byte code: CODE (the entries, in the format the
// header's byte-code version asks for, with shared code blocks in the new
// format), VARI and FUNC (every name with the chain of words referring to
// it; the local-name tables), SCPT (script name -> code id), GLOB (global
// initialisation code ids) and the debug-information file (per entry a line
// table with one pair per instruction and its source text).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembler.h"

class DataFileWriter;

struct CodeEntrySpec {
    std::string name;
    std::string where;                    // manifest path for messages ("code.scr_move")
    std::vector<std::string> local_names; // declared slots
    int32_t locals = 0;                   // at least this many locals
    int32_t arguments = 0;                // 0 - 8191
    int32_t flags = 0;                    // 0 - 7
    std::string text;                     // assembly
    std::optional<std::string> source;    // source text; the assembly when not given
    std::string shares;                   // new format: the entry whose code block this one starts inside
    std::string at;                       // ... at this label of it
};

// Everything the byte-code chunks share while a file is written.
struct CodeBuild {
    bool new_format = true;
    // The object runtime's global object is a script object like any other:
    // global variables are numbered with the instance variables (every
    // object stores a name under one member id), after the two member ids
    // the runtime reserves.
    bool object_runtime = false;
    std::vector<CodeEntrySpec> specs;
    std::function<int32_t(const std::string&)> object_index;
    // Filled by WriteCodeChunk.
    std::vector<AssembledCode> code;   // per entry; a sharing entry's is empty
    std::vector<int32_t> owner;        // entry whose block an entry uses (itself when not shared)
    std::vector<uint32_t> block_at;    // file offset of each owner's block
    std::vector<uint32_t> start;       // offset of the entry inside its block
};

// Index of the entry named `name`, or -1.
int32_t CodeBuild_Find(const CodeBuild& build, const std::string& name);

// Throw std::runtime_error naming the entry and line on a fault.
void WriteCodeChunk(DataFileWriter& w, CodeBuild& build);
void WriteVariableChunk(DataFileWriter& w, const CodeBuild& build);
void WriteFunctionChunk(DataFileWriter& w, const CodeBuild& build);

struct ScriptSpec {
    std::string name;
    int32_t code = -1;
};
void WriteScriptChunk(DataFileWriter& w, const std::vector<std::optional<ScriptSpec>>& scripts);
void WriteGlobalInitChunk(DataFileWriter& w, const std::vector<int32_t>& code_ids);

// The ".kxdebug" file of the written entries; empty when there are none.
std::vector<uint8_t> BuildDebugInfoFile(const CodeBuild& build);
