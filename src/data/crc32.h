// CRC-32 over the reflected polynomial 0xEDB88320 without the final
// inversion: each result is the bitwise complement of the standard CRC-32
// ("abc" gives 0xCADBBE3D). Map key hashing and packet checks use it.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs the register over the bytes and answers it.
uint32_t CRC32_Update(const void* bytes, size_t length, uint32_t crc);
// CRC32_Update from 0xFFFFFFFF.
uint32_t CRC32_Calc(const void* bytes, size_t length);
