// What the skeleton games' tests share: a built-in called as a game calls it,
// the values they pass, and a skeleton sprite of one diamond-shaped box.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"
#include "gfx/images/image_codecs.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"

namespace skeleton_game {

// The built-in `name` called with self and other both `self`; the arguments
// are given back after the call.
inline RValue Invoke(CInstance* self, const char* name, std::vector<RValue> args)
{
    int id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (RValue& v : args) pointers.push_back(&v);
    RValue result{};
    Code_CallBuiltin(self, self, &result, int(args.size()), id, pointers.data());
    for (RValue& v : args) RValue_Free(&v);
    return result;
}

inline RValue Str(const char* t)
{
    RValue v{};
    RValue_SetString(&v, t);
    return v;
}

inline RValue Num(double d) { return RValue_MakeReal(d); }

// A diamond-shaped bounding box 10 from its root each way.
inline constexpr char kDiamondJson[] = R"({"bones":[{"name":"root"}],
"slots":[{"name":"hit","bone":"root","attachment":"hit"}],
"skins":{"default":{"hit":{"hit":{"type":"boundingbox","vertexCount":4,"vertices":[0,-10,10,0,0,10,-10,0]}}}}})";

// The diamond as a sprite of the game (its page a white 2×2 image).
inline int DiamondSprite()
{
    auto* s = new CSprite;
    s->kind = kSpriteSkeleton;
    s->frame_count = kSkeletonFrameCount;
    s->skeleton = new CSpriteSkeleton;
    s->skeleton->json = kDiamondJson;
    s->skeleton->atlas = "page.png\nsize: 2,2\n";
    const std::vector<uint8_t> white(2 * 2 * 4, 255);
    uint8_t* png = nullptr;
    size_t size = 0;
    EXPECT_TRUE(PNG_Encode(white.data(), 2, 2, &png, &size));
    s->skeleton->page.assign(png, png + size);
    MM_FREE(png);
    s->skeleton->page_width = s->skeleton->page_height = 2;
    EXPECT_TRUE(SpriteSkeleton_Build(s->skeleton, "spr_diamond")) << s->skeleton->error;
    return Sprite_Append(s, "spr_diamond");
}

}  // namespace skeleton_game
