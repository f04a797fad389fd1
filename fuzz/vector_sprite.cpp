// Vector-sprite blocks (the sprite records' vector payload and ".kxs" files):
// read into a sprite with its textures, box and masks, then every frame
// drawn, tiled and hit-tested on the recording device.
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_vector.h"
#include "fuzz_support.h"
#include "gfx/device/graphics_device.h"
#include "gfx/fake/fake_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    CSprite sprite;
    sprite.precise = true;
    if (!sprite.LoadVector(data, size, 1, 2)) return 0;
    // A frame count past a few dozen only repeats the same work.
    const int frames = sprite.frame_count < 32 ? sprite.frame_count : 32;
    for (int frame = -1; frame <= frames; ++frame) {
        sprite.Draw(frame, 10, 20, 1.5f, -1.0f, 30.0f, 0xFFFFFF, 1.0f);
        sprite.DrawVectorTiled(frame, 0, 0, 1.0f, 1.0f, true, true, 0, 0, 64, 64, 0xFFFFFF, 0.5f);
        const BBox box {0, 0, sprite.width, sprite.height};
        sprite.CollisionPoint(frame, box, 0, 0, 1.0f, 1.0f, 0.0f, sprite.width / 2, sprite.height / 2);
        // The recording device logs every call: a frame of many masks would
        // otherwise hold gigabytes of log across the frames.
        static_cast<FakeDevice*>(GR_Device())->ClearLog();
    }
    if (!sprite.vector->items.empty()) {
        const int32_t id = sprite.vector->items.front().id;
        sprite.CollisionShape(id, 0, 0, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        sprite.DrawShape(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
        sprite.DrawShape(id, 1, 0, 5, 5, 1, 1, 45, 0xFFFFFF, 0, 1);
        sprite.DrawShape(-2, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    }
    return 0;
}
