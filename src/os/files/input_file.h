// The one way in for a file a program is handed (the game, the game to
// return to, its debug information, options.ini, ini files, mapping files):
// opened without blocking on a FIFO or a device, refused unless it is a
// regular file, and held to a bound on its size before a byte is read, so
// the reader looks at the first bytes before it reads the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct OS_InputFile {
    int fd = -1;
    uint64_t size = 0;  // when it was opened
};

// Opens path to be read. False, with errno and *reason set, when it cannot
// be opened (the system's reason), is not a regular file (EINVAL, "not a
// regular file") or holds more than `bound` bytes (EFBIG, "too large: N
// bytes, the bound is M").
bool OS_OpenInput(const char* path, uint64_t bound, OS_InputFile* file, std::string* reason);
// Reads up to count bytes from offset; answers how many came (fewer when
// the file shrank or a read failed).
size_t OS_ReadInput(const OS_InputFile& file, uint64_t offset, void* into, size_t count);
void OS_CloseInput(OS_InputFile* file);
// Writes the file's first size bytes into fd at the same places, a block at
// a time: a file of any size costs a block of memory. Stretches the system
// reports as holes stay holes. A file that shrank meanwhile is copied as far
// as it goes. False with errno set when a read or a write fails.
bool OS_CopyInput(const OS_InputFile& file, uint64_t size, int fd);

// The reason given for a size past its bound.
std::string OS_TooLargeReason(uint64_t size, uint64_t bound);
