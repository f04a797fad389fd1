// Pose tables: a few key poses per pose base, in-between frames by linear
// blending, walking by a gait cycle laid over a stance.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fighter_model.h"

namespace {

using P = FighterPose;

// Guard stances and the sheathed stances.
constexpr P kMid{.hy = -11.5f, .lean = 8, .ax = 5, .ay = -14, .sword = -32, .fx = 5, .gx = -5};
// The blade at -115 is past upright (-90), so it tips back over the head. Fields left out here and
// in the tables below take FighterPose's defaults: hx and fy are 0, both hands are on the hilt and
// the blade is out.
constexpr P kHigh{.hy = -12, .lean = -2, .ax = 2, .ay = -25, .sword = -115, .fx = 4, .gx = -5};
// A positive angle points below the horizontal, so 28 aims the blade forward and down.
constexpr P kLow{.hy = -10.5f, .lean = 14, .ax = 6, .ay = -9, .sword = 28, .fx = 6, .gx = -6};
// With twohand 0 the back hand is placed by bx and by, which a two-handed stance can leave unset.
// Walk also swings that hand only when twohand is below 1.
constexpr P kStand{.hy = -12.5f, .ax = 2.5f, .ay = -12, .sword = 160, .fx = 2, .gx = -2, .bx = -1.5f, .by = -7.5f, .twohand = 0, .drawn = 0};
// kDraw starts from this pose, so a change here also moves the first frame of drawing the sword.
constexpr P kReady{.hy = -11, .lean = 12, .ax = 3.5f, .ay = -12.5f, .sword = 160, .fx = 5, .gx = -4, .bx = 2, .by = -12.5f, .twohand = 0, .drawn = 0};

// Blocks (the guard shape) per height: the blade across the stroke's path.
constexpr P kHighB{.hy = -11.5f, .lean = -4, .ax = 1.5f, .ay = -25, .sword = -8, .fx = 4, .gx = -5};
// The block poses keep the default twohand of 1, so Block can push ax alone and the back hand
// follows the hilt.
constexpr P kMidB{.hy = -11.5f, .lean = 0, .ax = 4, .ay = -15, .sword = -82, .fx = 4, .gx = -5};
constexpr P kLowB{.hy = -10.5f, .lean = 6, .ax = 4, .ay = -14, .sword = 80, .fx = 5, .gx = -5};

// Blends field by field: t 0 gives a, 1 gives b, and t is not clamped here. Angles are blended as
// plain numbers with no wrap at 180, so the signs in the keys decide which way the blade sweeps:
// from -135 to -25 it passes over the top through -90, while from 135 to 12 it swings underneath
// through 90. Writing 225 for -135 would send it round the other way.
P Lerp(const P& a, const P& b, float t)
{
    auto m = [t](float x, float y) { return x + (y - x) * t; };
    P p;
    p.hx = m(a.hx, b.hx), p.hy = m(a.hy, b.hy), p.lean = m(a.lean, b.lean);
    p.ax = m(a.ax, b.ax), p.ay = m(a.ay, b.ay), p.sword = m(a.sword, b.sword);
    p.fx = m(a.fx, b.fx), p.fy = m(a.fy, b.fy), p.gx = m(a.gx, b.gx), p.gy = m(a.gy, b.gy);
    // A hand on the hilt blends from where the hilt is.
    const float abx = a.twohand >= 1 ? a.ax - 2 : a.bx, aby = a.twohand >= 1 ? a.ay : a.by;
    // The hilt hand sits two pixels behind the front hand. Without this substitution a two-handed
    // key would pull the back hand towards its unused bx and by. In the last part of kShove the
    // hand goes from (10, -17) to (3, -14), as the final ax is 5 and ay is -14; halfway it is at
    // (6.5, -15.5).
    const float bbx = b.twohand >= 1 ? b.ax - 2 : b.bx, bby = b.twohand >= 1 ? b.ay : b.by;
    p.bx = m(abx, bbx), p.by = m(aby, bby), p.twohand = m(a.twohand, b.twohand);
    p.drawn = m(a.drawn, b.drawn), p.sx = m(a.sx, b.sx), p.knee = m(a.knee, b.knee);
    return p;
}

// One key pose at time t, where 0 is the first frame of the animation and 1 the last.
struct Key {
    float t;
    P pose;
};

// The pose at t in [0, 1] along keys sorted by t.
P Along(const std::vector<Key>& keys, float t)
{
    // Needs at least one key. Times before the first key hold its pose, and times past the last
    // key hold the last pose, so a frame number beyond the count stays on the final pose.
    if (t <= keys.front().t) return keys.front().pose;
    // Reaching key k means t is greater than the time of key k - 1, so the divisor in the blend is
    // above zero even if two keys share a time. With four frames, frame 2 has t = 0.667 and lands
    // almost on a key at 0.67.
    for (size_t k = 1; k < keys.size(); ++k)
        if (t <= keys[k].t) return Lerp(keys[k - 1].pose, keys[k].pose, (t - keys[k - 1].t) / (keys[k].t - keys[k - 1].t));
    return keys.back().pose;
}

// Divides by count - 1 so that the last frame reaches exactly 1 and shows the final key: four
// frames give 0, 0.33, 0.67 and 1. A single frame gives 0, the first key, instead of dividing by
// zero.
float Progress(int32_t frame, int32_t count) { return count > 1 ? float(frame) / float(count - 1) : 0.0f; }

// One frame of a gait cycle over a stance: `dir` 1 walks forward, -1 back.
P Walk(P s, int32_t frame, int32_t count, float dir, float stride, float lean)
{
    // Divides by count, not count - 1 as Progress does, because the cycle loops: the frame after
    // the last one is frame 0, and reaching the full circle early would show the same pose twice.
    // A count of zero or less falls back to eight frames.
    const float a = 6.2831853f * float(frame) / float(count > 0 ? count : 8) * dir;
    // The sine places the feet and the cosine lifts them, a quarter cycle apart. With dir 1 and
    // eight frames, frame 0 has the front foot raised as it passes its stance position, frame 2
    // has it down a full stride ahead, frame 4 raises the back foot and frame 6 has the front foot
    // a full stride behind.
    const float swing = std::sin(a), lift = std::cos(a) * dir;
    s.fx += stride * swing, s.gx -= stride * swing;
    // Up is negative, so -1.8 raises a foot. The two maxima use opposite signs of lift, so at most
    // one foot is off the floor at a time. The heights are assigned, not added, so any foot height
    // in the stance is lost.
    s.fy = -1.8f * std::max(0.0f, lift), s.gy = -1.8f * std::max(0.0f, -lift);
    // Adding lowers the hip: by 0.3 as the feet pass and by 0.9 at full stride, when the legs are
    // spread widest and reach less high.
    s.hy += 0.6f * std::fabs(swing) + 0.3f;
    s.lean += lean;
    // A leaning walk also carries the hip forward; the charging sets lean by 10, which moves it
    // 0.8 pixels.
    s.hx += lean * 0.08f;
    s.ay += 0.5f * std::fabs(swing);
    if (s.twohand < 1) s.bx -= 1.5f * swing;  // the free arm swings
    return s;
}

// Squeezes a stance to less than half its width, facing the old way on frame 0 and mirrored on
// later frames. With a sword, the hand height is overwritten, so the callers for the high and low
// guards set their own ay after this returns; setting it before would have no effect.
P Turn(P s, int32_t frame, bool sword)
{
    if (sword) s.ax = 1, s.ay = -16, s.sword = -88, s.twohand = 1;
    s.fx = 2, s.gx = -2, s.lean = 0;
    s.sx = frame == 0 ? 0.45f : -0.45f;
    return s;
}

// Four-frame block recoil: struck, pushed back, recovering, settled.
P Block(const P& s, int32_t frame, float strength, float knock)
{
    // Share of the recoil left on each frame. It ends at 0.1, not 0, so the last frame still sits
    // slightly off the block pose. Frame numbers outside 0 to 3 use the nearest entry.
    static constexpr float kBack[] = {1.0f, 0.7f, 0.35f, 0.1f};
    const float k = kBack[frame < 0 ? 0 : frame > 3 ? 3 : frame] * strength;
    P p = s;
    // The hip, hand and back foot are pushed back while the front foot stays planted. For "highb2"
    // on frame 1, k is 0.7 * 1.4 = 0.98, so the hip moves back about 1.6 pixels and the blade
    // turns from -8 to -32.5.
    p.hx -= 1.6f * k, p.lean -= 7.0f * k, p.ax -= 2.0f * k, p.gx -= 1.5f * k;
    p.sword += knock * k;
    return p;
}

// Three-frame step back over a stance.
P Backstep(const P& s, int32_t frame)
{
    // The offsets of each frame are measured from the stance, not from the frame before, because p
    // starts as a fresh copy. A frame number above 2 returns the stance unchanged.
    P p = s;
    if (frame == 0) p.gx -= 3, p.gy = -2.5f, p.hx -= 1, p.lean -= 6;
    // The middle frame has both feet off the floor, so the step is a short hop.
    if (frame == 1) p.fx -= 4, p.gx -= 4, p.fy = -1.5f, p.gy = -1, p.hx -= 2.5f, p.hy -= 1, p.lean -= 10;
    // From the middle guard the back foot would land at -5 - 4.5 = -9.5; FighterPose_Of then holds
    // it at -9.
    if (frame == 2) p.fx -= 4, p.gx -= 4.5f, p.hx -= 3, p.lean -= 4;
    // Carries both hands along with the hip, so the arms do not stretch forward while the body
    // moves away. This has to follow the frame offsets, since it measures how far they moved the
    // hip.
    p.ax += p.hx - s.hx, p.bx += p.hx - s.hx;
    return p;
}

// Picks the strike keys by the first letter of the pose name: 'h' and 'l' have their own table and
// any other letter gets the middle one. The tables are built on the first call and live on, so the
// returned reference stays valid. They end in the lunge with the front foot still forward, not
// back in a guard.
const std::vector<Key>& Strike(char height)
{
    static const std::vector<Key> high = {
        {0.0f, P{.hy = -12, .lean = -6, .ax = 0, .ay = -27, .sword = -135, .fx = 4, .gx = -5}},
        {0.33f, P{.hx = 2, .hy = -10.5f, .lean = 16, .ax = 9, .ay = -21, .sword = -25, .fx = 10, .gx = -5}},
        {0.67f, P{.hx = 3, .hy = -10, .lean = 22, .ax = 11, .ay = -13, .sword = 30, .fx = 11, .gx = -5}},
        {1.0f, P{.hx = 3, .hy = -10.5f, .lean = 18, .ax = 10, .ay = -13, .sword = 15, .fx = 11, .gx = -5}},
    };
    // The hand stays almost level, from -17 to -16, while it travels from 1 to 13 forward, which
    // makes this a flat stroke. The furthest reach is at 0.67, and the last key already draws
    // back.
    static const std::vector<Key> mid = {
        {0.0f, P{.hx = -1, .hy = -11.5f, .lean = -4, .ax = 1, .ay = -17, .sword = -135, .fx = 4, .gx = -6}},
        {0.33f, P{.hx = 3, .hy = -10.5f, .lean = 18, .ax = 11, .ay = -17, .sword = -3, .fx = 11, .gx = -5}},
        {0.67f, P{.hx = 4, .hy = -10, .lean = 22, .ax = 13, .ay = -16, .sword = 3, .fx = 12, .gx = -5}},
        {1.0f, P{.hx = 3, .hy = -10.5f, .lean = 16, .ax = 10, .ay = -16, .sword = -18, .fx = 11, .gx = -5}},
    };
    // Starts with the blade at 135, behind and below, so the blend brings it through the
    // straight-down position and up to nearly level. The hip sinks to -8.5 to carry the stroke
    // low.
    static const std::vector<Key> low = {
        {0.0f, P{.hx = -1, .hy = -11, .lean = 4, .ax = 0, .ay = -12, .sword = 135, .fx = 5, .gx = -6}},
        {0.33f, P{.hx = 3, .hy = -9, .lean = 28, .ax = 10, .ay = -9, .sword = 12, .fx = 12, .gx = -6}},
        {0.67f, P{.hx = 4, .hy = -8.5f, .lean = 32, .ax = 12, .ay = -8, .sword = 2, .fx = 13, .gx = -6}},
        {1.0f, P{.hx = 3, .hy = -9.5f, .lean = 24, .ax = 10, .ay = -11, .sword = -15, .fx = 12, .gx = -6}},
    };
    return height == 'h' ? high : height == 'l' ? low : mid;
}

// Shove and grab: the sword held upright aside, the free hand thrust out.
const std::vector<Key> kShove = {
    {0.0f, P{.hy = -11.5f, .lean = 2, .ax = 2, .ay = -16, .sword = -75, .fx = 4, .gx = -5, .bx = 2, .by = -16, .twohand = 0}},
    {0.25f, P{.hx = 1, .hy = -11, .lean = 14, .ax = 3, .ay = -16, .sword = -75, .fx = 8, .gx = -5, .bx = 8, .by = -18, .twohand = 0}},
    {0.5f, P{.hx = 3, .hy = -10.5f, .lean = 24, .ax = 4, .ay = -15, .sword = -70, .fx = 10, .gx = -5, .bx = 13, .by = -18, .twohand = 0}},
    {0.75f, P{.hx = 2, .hy = -11, .lean = 16, .ax = 4, .ay = -15, .sword = -70, .fx = 9, .gx = -5, .bx = 10, .by = -17, .twohand = 0}},
    {1.0f, P{.hx = 1, .hy = -11.5f, .lean = 8, .ax = 5, .ay = -14, .sword = -40, .fx = 7, .gx = -5}},
};

// Drawing the sword from the sheath into the middle guard.
const std::vector<Key> kDraw = {
    {0.0f, kReady},
    {0.25f, P{.hy = -11, .lean = 10, .ax = 5, .ay = -13, .sword = 165, .fx = 5, .gx = -4, .bx = 1, .by = -11.5f, .twohand = 0, .drawn = 0.5f}},
    {0.5f, P{.hx = 1, .hy = -11, .lean = 12, .ax = 10, .ay = -17, .sword = -8, .fx = 7, .gx = -4, .bx = 0, .by = -12, .twohand = 0}},
    {0.75f, P{.hy = -12, .lean = 0, .ax = 3, .ay = -24, .sword = -100, .fx = 5, .gx = -5}},
    {1.0f, kMid},
};

// Dodges: sway back, duck under a high stroke, hop over a low one, slip aside.
P Dodge(const std::string& kind, int32_t frame)
{
    // Frame 1 is the full dodge, frame 0 is 60 percent of the way there and later frames are 35
    // percent, so the move ends near the guard but not in it.
    const float k = frame == 1 ? 1.0f : frame == 0 ? 0.6f : 0.35f;
    if (kind == "dodgehigh") {
        // The duck lowers the hip from -11.5 to -6.5; on frame 0 it is at -11.5 + 0.6 * 5 = -8.5.
        P full{.hx = 1, .hy = -6.5f, .lean = 40, .ax = 6, .ay = -7, .sword = 20, .fx = 7, .gx = -6};
        return Lerp(kMid, full, k);
    }
    if (kind == "dodgelow") {
        // The hop has to raise the feet as well as the hip, or the legs would only stretch.
        P full{.hy = -17, .lean = 4, .ax = 5, .ay = -21, .sword = -55, .fx = 3, .fy = -6, .gx = -4, .gy = -5};
        return Lerp(kMid, full, k);
    }
    if (kind == "dodge2") {
        // Slipping aside is shown by narrowing the figure: at full strength it is 0.55 of its
        // width, on frame 0 it is 0.73.
        P full{.hx = 2, .hy = -9, .lean = 25, .ax = 4, .ay = -13, .sword = -60, .fx = 3, .gx = -3, .sx = 0.55f};
        return Lerp(kMid, full, k);
    }
    // The plain "dodge" ends here, as does any name not matched above.
    P full{.hx = -2, .hy = -11, .lean = -18, .ax = 1, .ay = -17, .sword = -50, .fx = 5, .gx = -8};
    return Lerp(kMid, full, k);
}

// Deaths and severed pieces, keyed over the whole animation.
const std::vector<Key> kFallBack = {
    {0.0f, P{.hy = -12, .lean = -8, .ax = -3, .ay = -20, .fx = 4, .gx = -4, .bx = -5, .by = -18, .twohand = 0, .drawn = 0}},
    {0.3f, P{.hx = -2, .hy = -11, .lean = -20, .ax = -6, .ay = -19, .fx = 5, .gx = -5, .bx = -8, .by = -15, .twohand = 0, .drawn = 0}},
    {0.55f, P{.hx = -2, .hy = -7, .lean = -35, .ax = -7, .ay = -14, .fx = 4, .gx = -3, .bx = -9, .by = -11, .twohand = 0, .drawn = 0}},
    {0.8f, P{.hx = -1, .hy = -3.5f, .lean = -70, .ax = -8, .ay = -8, .fx = 7, .gx = 4, .bx = -9, .by = -3, .twohand = 0, .drawn = 0, .knee = 0}},
    {1.0f, P{.hx = 0, .hy = -1.8f, .lean = -90, .ax = -6, .ay = -4, .fx = 10, .fy = -0.3f, .gx = 8, .bx = -5, .by = -1, .twohand = 0, .drawn = 0, .knee = 0}},
};
// Used whole for "die2" and without arms for "armless". The knee value falls from 1 to -1 so that
// the legs trail behind the fallen body. FighterPose_Of limits gx after blending, so the back foot
// at -13 in the last key comes out at -9.
const std::vector<Key> kFallForward = {
    {0.0f, P{.hy = -12, .lean = 12, .ax = 5, .ay = -17, .fx = 4, .gx = -4, .bx = 3, .by = -15, .twohand = 0, .drawn = 0}},
    {0.35f, P{.hx = 1, .hy = -8.5f, .lean = 30, .ax = 6, .ay = -11, .fx = 5, .gx = -4, .bx = 4, .by = -10, .twohand = 0, .drawn = 0}},
    {0.65f, P{.hx = 1, .hy = -5, .lean = 65, .ax = 9, .ay = -4, .fx = 4, .gx = -6, .bx = 7, .by = -3, .twohand = 0, .drawn = 0, .knee = -0.5f}},
    {1.0f, P{.hx = -2, .hy = -2, .lean = 90, .ax = 6, .ay = -1, .fx = -12, .fy = -0.5f, .gx = -13, .gy = -1.5f, .bx = 3, .by = -1, .twohand = 0, .drawn = 0, .knee = -1}},
};
// Only the legs and hips of this are painted, so the hands are left at their defaults. It starts
// with the same hip point and lean as kUpperFalls, so the two halves meet at the cut on their
// first frame and then drift apart, one to -2 and the other to 6.
const std::vector<Key> kLegsFold = {
    {0.0f, P{.hy = -12, .fx = 4, .gx = -4, .twohand = 0, .drawn = 0}},
    {0.4f, P{.hx = -0.5f, .hy = -11.5f, .lean = -10, .fx = 4, .gx = -4, .twohand = 0, .drawn = 0}},
    {0.7f, P{.hx = -1, .hy = -7, .lean = -30, .fx = 4, .gx = -3, .twohand = 0, .drawn = 0}},
    {1.0f, P{.hx = -2, .hy = -2, .lean = -90, .fx = 9, .fy = -0.5f, .gx = 7, .twohand = 0, .drawn = 0, .knee = 0}},
};
// Shared by the severed upper bodies, with or without a head. The feet are left unset because the
// legs are not painted.
const std::vector<Key> kUpperFalls = {
    {0.0f, P{.hy = -12, .ax = 5, .ay = -18, .bx = -4, .by = -19, .twohand = 0, .drawn = 0}},
    {0.4f, P{.hx = 2, .hy = -9, .lean = -25, .ax = 4, .ay = -20, .bx = -6, .by = -18, .twohand = 0, .drawn = 0}},
    {0.7f, P{.hx = 4, .hy = -4, .lean = -60, .ax = 0, .ay = -13, .bx = -4, .by = -9, .twohand = 0, .drawn = 0}},
    {1.0f, P{.hx = 6, .hy = -2, .lean = -90, .ax = 0, .ay = -5, .bx = -2, .by = -1, .twohand = 0, .drawn = 0}},
};
// The hip drops first: by 0.6 the body sits on the floor with its legs forward, and only then does
// the torso tip over from -10 to 45.
const std::vector<Key> kSlump = {
    {0.0f, P{.hy = -12, .lean = -6, .ax = 2, .ay = -15, .fx = 4, .gx = -4, .bx = 0, .by = -14, .twohand = 0, .drawn = 0}},
    {0.3f, P{.hy = -7, .lean = 5, .ax = 3, .ay = -10, .fx = 5, .gx = -2, .bx = 1, .by = -9, .twohand = 0, .drawn = 0}},
    {0.6f, P{.hx = -2, .hy = -2.5f, .lean = -10, .ax = 2, .ay = -5, .fx = 7, .gx = 6, .gy = -0.5f, .bx = 0, .by = -4, .twohand = 0, .drawn = 0, .knee = 0}},
    {1.0f, P{.hx = -2, .hy = -2.2f, .lean = 45, .ax = 6, .ay = -2, .fx = 8, .gx = 7, .gy = -0.5f, .bx = 5, .by = -1, .twohand = 0, .drawn = 0, .knee = 0}},
};
// The hip stays at -12 until 0.3, so the body stands for a moment before it falls forward. The
// table says nothing of the missing head; FighterPose_Of sets that through the part flags.
const std::vector<Key> kHeadless = {
    {0.0f, P{.hy = -12, .lean = -4, .ax = 6, .ay = -18, .fx = 4, .gx = -4, .bx = -5, .by = -18, .twohand = 0, .drawn = 0}},
    {0.3f, P{.hy = -12, .lean = 4, .ax = 6, .ay = -16, .fx = 4, .gx = -4, .bx = -4, .by = -15, .twohand = 0, .drawn = 0}},
    {0.6f, P{.hx = 1, .hy = -7, .lean = 20, .ax = 6, .ay = -9, .fx = 5, .gx = -3, .bx = 2, .by = -8, .twohand = 0, .drawn = 0}},
    {1.0f, P{.hx = -1, .hy = -2, .lean = 90, .ax = 8, .ay = -1, .fx = -10, .fy = -0.5f, .gx = -11, .gy = -1.5f, .bx = 4, .by = -1, .twohand = 0, .drawn = 0, .knee = -1}},
};
// The feet do not move between 0.7 and 1, so the body stays on its knees while the torso folds
// from 25 to 95, just past level.
const std::vector<Key> kKneel = {
    {0.0f, P{.hy = -12, .lean = 6, .ax = 3, .ay = -19, .fx = 4, .gx = -4, .bx = 2, .by = -19.5f, .twohand = 0, .drawn = 0}},
    {0.35f, P{.hx = -1, .hy = -7, .lean = 12, .ax = 3, .ay = -15, .fx = 4, .gx = -7, .gy = -0.5f, .bx = 2, .by = -15, .twohand = 0, .drawn = 0}},
    {0.7f, P{.hx = -3, .hy = -5.5f, .lean = 25, .ax = 3, .ay = -13, .fx = 2, .gx = -8, .bx = 2, .by = -13, .twohand = 0, .drawn = 0, .knee = 1}},
    {1.0f, P{.hx = -3, .hy = -4.5f, .lean = 95, .ax = 6, .ay = -1.5f, .fx = 2, .gx = -8, .bx = 4, .by = -1, .twohand = 0, .drawn = 0, .knee = 1}},
};
// The severed head: (hx, hy) is its centre, lean how far it has rolled.
const std::vector<Key> kHeadRolls = {
    {0.0f, P{.hx = 0, .hy = -24, .lean = 0, .drawn = 0}},
    {0.3f, P{.hx = 3, .hy = -12, .lean = 70, .drawn = 0}},
    {0.5f, P{.hx = 5, .hy = -3, .lean = 150, .drawn = 0}},
    {0.75f, P{.hx = 8, .hy = -3, .lean = 250, .drawn = 0}},
    {1.0f, P{.hx = 10, .hy = -3, .lean = 280, .drawn = 0}},
};

// The length is checked first because the sizes are unsigned: a tail longer than s would make the
// subtraction wrap round to a huge offset.
bool Ends(const std::string& s, const std::string& tail) { return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0; }

}  // namespace

// Resets `out` before looking at the name, so an unknown name returns false with `out` holding a
// default frame, not the caller's old one. The name picks pose and parts, then the lost sword is
// flagged, and the back foot limit comes last so that it also covers walking and stepping offsets.
bool FighterPose_Of(const std::string& base, int32_t frame, int32_t n, FighterFrame& out)
{
    const float t = Progress(frame, n);
    out = FighterFrame{};
    P& p = out.pose;
    // Stances and the transitions between them.
    const float breath = frame % 4 == 1 || frame % 4 == 2 ? 0.6f : 0.0f;  // the guard rises and sinks
    // A positive breath lowers the hip and hand together while the feet stay put. In the chain
    // below, guard transitions use (frame + 1) / (n + 1) so that neither end guard is repeated:
    // three frames give 0.25, 0.5 and 0.75.
    if (base == "mid") p = kMid, p.hy += breath, p.ay += breath;
    else if (base == "high") p = kHigh, p.hy += breath, p.ay += breath;
    else if (base == "low") p = kLow, p.hy += breath, p.ay += breath;
    else if (base == "stand") p = kStand, p.hy += frame % 2 ? 0.3f : 0.0f;
    else if (base == "wait") p = kReady, p.hy += frame % 4 >= 2 ? 0.4f : 0.0f;
    else if (base == "highmid") p = Lerp(kHigh, kMid, (float(frame) + 1) / float(n + 1));
    else if (base == "highmid2") p = Lerp(kMid, kHigh, (float(frame) + 1) / float(n + 1));
    else if (base == "midlow") p = Lerp(kMid, kLow, (float(frame) + 1) / float(n + 1));
    else if (base == "midlow2") p = Lerp(kLow, kMid, (float(frame) + 1) / float(n + 1));
    else if (base == "draw") p = Along(kDraw, t);
    // Walking: plain, by stance, forward (1) and back (2); the "a" sets charge.
    else if (base == "walk") p = Walk(kStand, frame, n, 1, 2.5f, 0);
    else if (base == "highmidwalk") p = Walk(Lerp(kHigh, kMid, 0.5f), frame, n, 1, 3, 0);
    else if (base == "midlowwalk") p = Walk(Lerp(kMid, kLow, 0.5f), frame, n, 1, 3, 0);
    else if (base == "walkm1" || base == "walkm2") p = Walk(kMid, frame, n, base.back() == '1' ? 1.0f : -1.0f, 3, 0);
    else if (base == "walkh1" || base == "walkh2") p = Walk(kHigh, frame, n, base.back() == '1' ? 1.0f : -1.0f, 3, 0);
    else if (base == "walkl1" || base == "walkl2") p = Walk(kLow, frame, n, base.back() == '1' ? 1.0f : -1.0f, 3, 0);
    else if (base == "walkmid1" || base == "walkmid2") p = Walk(kMid, frame, n, base.back() == '1' ? 1.0f : -1.0f, 4.5f, 10);
    else if (base == "walkhigh1" || base == "walkhigh2") p = Walk(kHigh, frame, n, base.back() == '1' ? 1.0f : -1.0f, 4.5f, 10);
    else if (base == "walklow1" || base == "walklow2") p = Walk(kLow, frame, n, base.back() == '1' ? 1.0f : -1.0f, 4.5f, 10);
    // Turning, blocking, striking, shoving, dodging, stepping back.
    else if (base == "turnmid") p = Turn(kMid, frame, true);
    else if (base == "turnhigh") p = Turn(kHigh, frame, true), p.ay = -22;
    else if (base == "turnlow") p = Turn(kLow, frame, true), p.ay = -12;
    else if (base == "turn") p = Turn(kStand, frame, false);
    else if (base == "highb" || base == "highb2") p = Block(kHighB, frame, Ends(base, "2") ? 1.4f : 1.0f, Ends(base, "2") ? -25.0f : -8.0f);
    else if (base == "midb" || base == "midb2") p = Block(kMidB, frame, Ends(base, "2") ? 1.4f : 1.0f, Ends(base, "2") ? -30.0f : -8.0f);
    else if (base == "lowb" || base == "lowb2") p = Block(kLowB, frame, Ends(base, "2") ? 1.4f : 1.0f, Ends(base, "2") ? 25.0f : 8.0f);
    else if (base == "highs" || base == "mids" || base == "lows") p = Along(Strike(base[0]), t);
    else if (base == "shove") p = Along(kShove, t);
    else if (base == "dodge" || base == "dodgehigh" || base == "dodgelow" || base == "dodge2") p = Dodge(base, frame);
    else if (base == "backstep") p = Backstep(kMid, frame);
    else if (base == "backstephigh") p = Backstep(kHigh, frame);
    else if (base == "backsteplow") p = Backstep(kLow, frame);
    // Deaths: back, forward, cut in two, slumped, beheaded, kneeling.
    else if (base == "die") p = Along(kFallBack, t);
    else if (base == "die2") p = Along(kFallForward, t);
    else if (base == "die3") p = Along(kLegsFold, t), out.parts = kPartLowerOnly;
    else if (base == "die4") p = Along(kSlump, t);
    else if (base == "die5") p = Along(kHeadless, t), out.parts = kPartNoHead;
    else if (base == "die6") p = Along(kKneel, t);
    else if (base == "top" || base == "torso") p = Along(kUpperFalls, t), out.parts = kPartUpperOnly;
    else if (base == "headlesstorso") p = Along(kUpperFalls, t), out.parts = kPartUpperOnly | kPartNoHead;
    else if (base == "head") p = Along(kHeadRolls, t), out.parts = kPartHeadOnly;
    else if (base == "oneleg") p = Along(kFallBack, t), out.parts = kPartNoBackLeg;
    else if (base == "armless") p = Along(kFallForward, t), out.parts = kPartNoFrontArm | kPartNoBackArm;
    else if (base == "noheadnoarm") p = Along(kHeadless, t), out.parts = kPartNoHead | kPartNoFrontArm | kPartNoBackArm;
    else return false;
    // A new death or severed piece must match one of these tests. A drawn value of 0 also
    // describes a sheathed sword, so this flag is what tells the painter that the scabbard is
    // empty. It is added with |= to keep the parts chosen above.
    if (base.rfind("die", 0) == 0 || base == "top" || base == "head" || base.find("torso") != std::string::npos || base == "oneleg" ||
        base == "armless" || base == "noheadnoarm")
        out.parts |= kPartSwordGone;
    // Keep the back foot inside the standing shapes, whose origin is 11 from the left.
    if (!(out.parts & kPartHeadOnly)) p.gx = std::max(p.gx, -9.0f);
    return true;
}
