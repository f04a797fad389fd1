// Reading a file the tools are named: the manifest and what it names, and
// the old output a header is compared with. Each file read is remembered by
// its identity, so an output can be held apart from every input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every file the tools read is a regular file of at most this size: a device
// or a FIFO named by mistake is refused, not read for ever or waited on.
constexpr uint64_t kMaxInputBytes = uint64_t{1} << 29;

// Empty when the file is read into `bytes`, else why not.
std::string ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes);

// The name by which a file read so far was named when `path` is that same
// file (one device and inode: a second name, a link or a hard link count),
// else empty. A path that names nothing is no input.
std::string InputFiles_NamedAs(const std::string& path);

// Forgets every file read so far (a process that builds more than once).
void InputFiles_Reset();
