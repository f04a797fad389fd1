// Reads and writes of a plain value at any byte address.
#pragma once

#include <cstdint>
#include <cstring>

template <typename T>
inline T Unaligned_Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline void Unaligned_Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}
