// A swing drawn on OpenGL under Xvfb, from the real round start: the frame
// in which the stroke appears shows its sprite ahead of the swinging fighter,
// where the frame before shows only the floor and the background.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../harness/duel_harness.h"
#include "gl_picture.h"
#include "game/duel_assets.h"
#include "runner/instances/instance.h"

namespace {

using namespace harness;
using namespace gltest;

// Pixels that differ by more than a little in any channel, over a rectangle
// in room pixels (the picture may be scaled from the 288 x 216 room).
double Changed(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1)
{
    const double sx = a.w / 288.0, sy = a.h / 216.0;
    int n = 0, changed = 0;
    for (int y = int(y0 * sy); y < int(y1 * sy); ++y)
        for (int x = int(x0 * sx); x < int(x1 * sx); ++x, ++n) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)) > 24) {
                    ++changed;
                    break;
                }
        }
    return n > 0 ? double(changed) / n : 0;
}

TEST(SwingGL, TheStrokeAppearsAheadOfTheSwingingFighter)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1, 1);
    s.fighters[1] = FighterSpec::Player("keyboardb", 220, -1, 1);
    s.steps = 110;
    s.input = [](int step, harness::Input& in) {
        if (step == 80) in.keys.insert('B');  // released on 81: a mid stroke
    };
    static Picture before, with;
    static int stroke_step = -1;
    static float fx = 0, fy = 0;
    stroke_step = -1;
    s.after_step = [](int step) {
        if (step < 85 || stroke_step >= 0) return;
        Picture now = ApplicationSurface();
        if (!Instances(asset::obj_slash).empty()) {
            stroke_step = step;
            with = now;
            fx = Fighter(0)->x;
            fy = Fighter(0)->y;
        } else {
            before = now;
        }
    };
    RunDuel(s);
    ASSERT_GT(stroke_step, 0) << "no stroke";
    ASSERT_GT(with.w, 0);
    ASSERT_EQ(with.w, before.w);
    const int x = int(fx), y = int(fy);
    // The body's sprites end 29 px ahead of the origin, the stroke's 46.
    EXPECT_GT(Changed(before, with, x + 31, y - 8, x + 46, y + 13), 0.05) << "the stroke ahead of the fighter";
    EXPECT_LT(Changed(before, with, x - 60, y - 8, x - 30, y + 13), 0.01) << "nothing changes behind it";
}

}  // namespace
