// The body of a skeleton sprite record, shared by the data file reader and
// the writer: six u32 words (version, JSON length, atlas length, page image
// length, page width, page height), then the JSON text and the atlas text,
// both scrambled, and the page image. Each text is scrambled on its own with
// a running key from one fixed seed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSkeletonHeaderBytes = 24;
constexpr uint8_t kSkeletonScrambleSeed = 0x5B;

inline void Skeleton_Scramble(uint8_t* bytes, size_t count)
{
    uint8_t key = kSkeletonScrambleSeed;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = uint8_t(bytes[i] + key);
        key = uint8_t(key * (key + 1));
    }
}

inline void Skeleton_Unscramble(uint8_t* bytes, size_t count)
{
    uint8_t key = kSkeletonScrambleSeed;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = uint8_t(bytes[i] - key);
        key = uint8_t(key * (key + 1));
    }
}
