// Inspection of a data file through the runner's own checked reader: the
// chunk list with sizes, the header, and the assets of each kind with their
// indices and names ("info"); and the runner's whole load ("check").
#pragma once

#include <cstdio>

// Both answer the process exit status: 0 when the file loads, 1 otherwise
// (the reason, naming chunk and offset, goes to `err`).
int PrintDataFileInfo(const char* path, std::FILE* out, std::FILE* err);
int CheckDataFile(const char* path, std::FILE* out, std::FILE* err);
