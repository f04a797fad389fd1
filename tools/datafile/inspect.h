// Inspection of a data file through the runner's own checked reader: the
// chunk list with sizes, the header, and the assets of each kind with their
// indices and names ("info"), and the code entries disassembled.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "disassembler.h"

// Answers the process exit status: 0 when the file loads, 1 otherwise (the
// reason, naming chunk and offset, goes to `err`).
int PrintDataFileInfo(const char* path, std::FILE* out, std::FILE* err);

// The file's code entries as "info" lists them; false with the reason in
// `error` when the file or its code cannot be read.
bool DisassembleDataFile(const char* path, std::vector<DisassembledEntry>* entries, std::string* error);

// The runner's text on one line, as check prints it: its line breaks become
// ": ".
std::string OneLine(const std::string& text);
