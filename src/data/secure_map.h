// Secure map files: one map as its JSON text in Base64 behind an 80-digit
// header made from the machine identifier, so the file loads back only on
// the machine that wrote it. This keeps casual edits and copies out; it is
// not encryption (the Base64 part is plain).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/ds/ds_tables.h"

constexpr size_t SECURE_MAP_HEADER_LENGTH = 80;

// 80 lowercase hexadecimal digits from this machine's identifier.
std::string SecureMap_MakeHeader();
// True when the first 80 characters are this machine's header.
bool SecureMap_CheckHeader(const char* header);

// The whole secure text of a map; a handle naming no map writes "{ }". False
// (text untouched) when the map's JSON text passes the text bound: a save of
// "{ }" in its place would lose the map the file held.
bool SecureMap_Text(DsIndex map, std::string* text);
// A new map from secure text; -1 for a foreign header, a short text or text
// that is not a JSON object.
DsIndex SecureMap_FromText(const uint8_t* bytes, size_t size);

// ds_map_secure_save: always 0, written or not.
int32_t SecureMap_Save(DsIndex map, const char* name);
// ds_map_secure_load: the new map's handle or -1.
DsIndex SecureMap_Load(const char* name);
// ds_map_secure_save_buffer: the buffer write's answer; -1 and "Illegal
// Buffer Index" for a bad handle.
int32_t SecureMap_SaveBuffer(DsIndex map, int32_t buffer);
// ds_map_secure_load_buffer: from the buffer's position; -1 silently for a
// bad handle.
DsIndex SecureMap_LoadBuffer(int32_t buffer);
