// The loaded file's byte code in the assembler's syntax (assembler.h), with
// variable and function names taken from the file's own VARI and FUNC
// chains, so that the text assembles back to the same words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DisassembledEntry {
    std::string name;
    uint32_t length = 0;                   // bytes of code (of the shared block)
    int32_t locals = 0, arguments = 0, flags = 0;
    std::vector<std::string> local_names;  // by slot, as the entry's local references name them
    std::string text;                      // empty for an entry that shares a block
    std::vector<uint32_t> line_offsets;    // per line of text: its instruction's offset, or UINT32_MAX (labels)
    std::string shares, at;                // the entry whose block it starts in, and the label
};

// Reads CODE, VARI and FUNC of the file loaded by the runner's reader (the
// header pre-pass must have run; names are not resolved). False with the
// reason in `error`.
bool DisassembleLoadedCode(std::vector<DisassembledEntry>* out, bool* new_format, std::string* error);
