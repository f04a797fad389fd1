// Skeleton sprites are refused clearly: this runner has no skeletal-animation
// runtime. A skeleton sprite's record is read with every length checked and
// its texts unscrambled and kept, so a runtime can take them later; until
// then the sprite is not valid, instances get no skeleton state, its draws
// draw nothing and its collisions answer false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DataReader;

struct CSpriteSkeleton {
    std::string json, atlas;
    std::vector<uint8_t> page;  // the atlas page image
    int32_t page_width = 0, page_height = 0;

    // Whether the skeleton can pose and draw: never, without a runtime.
    bool IsValid() const { return false; }
};

// The payload at file offset `at`, bounded by the reader's chunk; false (with
// the reader's error set) when a length leaves it.
bool SpriteSkeleton_Read(DataReader& reader, uint64_t at, CSpriteSkeleton* out);
// The one line a skeleton sprite gets: it draws nothing.
void SpriteSkeleton_ReportUnsupported(const char* name);
// Whether a file name asks for a skeleton (ends in ".json", any case).
bool SpriteSkeleton_IsFileName(const char* name);
