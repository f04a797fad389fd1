// Skeleton-sprite blocks (the sprite records' skeleton payload): read with
// every length checked and the texts unscrambled.
#include "draw/sprites/sprite_skeleton.h"
#include "fuzz_support.h"
#include "runner/datafile/data_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    FuzzChunk chunk(data, size, tags::SPRT, false);
    CSpriteSkeleton skeleton;
    SpriteSkeleton_Read(chunk.reader, 0, &skeleton);
    return 0;
}
