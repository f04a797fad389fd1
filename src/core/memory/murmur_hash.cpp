/*
 * Hashes a byte range in three stages: four-byte blocks are stirred into the state one by one,
 * then up to three leftover bytes, then the length and a final scramble. Hash_String feeds it a
 * text with seed 0.
 */
#include "core/memory/murmur_hash.h"

#include <cstring>

namespace {

constexpr uint32_t kC1 = 0xcc9e2d51u;
constexpr uint32_t kC2 = 0x1b873593u;

// r must lie in 1 to 31: a shift by 32 is undefined.
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t mix_block(uint32_t k)
{
    k *= kC1;
    k = rotl32(k, 15);
    return k * kC2;
}

}  // namespace

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    const size_t blocks = length / 4;
    uint32_t h = seed;

    for (size_t i = 0; i < blocks; ++i) {
        // Blocks are read little-endian whatever the text's alignment.
        uint32_t k;
        std::memcpy(&k, bytes + i * 4, 4);
        h ^= mix_block(k);
        h = rotl32(h, 13);
        h = h * 5 + 0xe6546b64u;
    }

    const unsigned char* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // A length of 7 gives one block and enters at case 3, so tail bytes 2, 1 and 0 land in bits
    // 16, 8 and 0.
    switch (length & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        h ^= mix_block(k);
        break;
    default: break;
    }

    // The length is folded in as 32 bits, as the published algorithm does.
    h ^= uint32_t(length);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

uint32_t Hash_String(const char* text)
{
    return MurmurHash3_x86_32(text, std::strlen(text), 0);
}
