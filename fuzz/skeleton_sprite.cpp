// Skeleton-sprite blocks (the sprite records' skeleton payload): read with
// every length checked and the texts unscrambled.
#include <vector>

#include "draw/sprites/sprite_skeleton.h"
#include "fuzz_support.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    std::vector<uint8_t> bytes(data, data + size);
    DataFile file;
    file.bytes = bytes.data();
    file.size = bytes.size();
    LoadError error;
    DataReader reader(file, error, tags::SPRT, 0, file.size);
    CSpriteSkeleton skeleton;
    SpriteSkeleton_Read(reader, 0, &skeleton);
    return 0;
}
