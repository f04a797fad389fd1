// The fighter painter: a frame's skeleton (fighter_poses.cpp) in the
// costume of the sprite's family, as outlined pixel art. Cloth is painted in
// shades of the shader's cloth colour and the blade in its two exact greys,
// so the draw event's colour replacement restyles and bloodies them; every
// other colour stays clear of the cloth colour's hue.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fighter_model.h"

namespace {

// The float-to-byte casts truncate, so each channel times k must stay within 255, even for factors
// above 1 such as the 1.25 of the light cloth. The result is opaque whatever alpha came in.
// Shade(kTabi, 0.8f) turns 226, 218, 204 into 180, 174, 163.
constexpr Rgba Shade(Rgba c, float k) { return Rgba{uint8_t(float(c.r) * k), uint8_t(float(c.g) * k), uint8_t(float(c.b) * k), 255}; }

constexpr Rgba kCloth = kFighterCloth, kClothDark = Shade(kFighterCloth, 0.72f), kClothLight = Shade(kFighterCloth, 1.25f);
constexpr Rgba kSkin{232, 188, 150, 255}, kSkinDark{196, 146, 112, 255};
constexpr Rgba kHair{40, 28, 22, 255}, kHairLight{72, 50, 36, 255};
constexpr Rgba kHakama{62, 54, 50, 255}, kHakamaDark{42, 37, 35, 255};
constexpr Rgba kTrousers{156, 132, 100, 255}, kTrousersDark{118, 98, 72, 255}, kWrap{206, 196, 176, 255};
constexpr Rgba kBelt{150, 44, 34, 255}, kTabi{226, 218, 204, 255};
constexpr Rgba kScabbard{48, 32, 26, 255}, kHilt{70, 46, 36, 255}, kGuard{206, 164, 72, 255};
constexpr Rgba kStraw{204, 170, 96, 255}, kStrawDark{150, 116, 58, 255};
constexpr Rgba kWound{164, 22, 30, 255}, kOutline{28, 20, 18, 255};

// Bone lengths in pose units, which are canvas pixels vertically. A leg reaches 13.2 and an arm
// 9.2 before Joint has to stretch them.
constexpr float kTorso = 9.0f, kThigh = 6.6f, kShin = 6.6f, kUpperArm = 4.6f, kForearm = 4.6f, kBlade = 11.5f;

// Serves as both point and direction in pose space, where y grows downwards and 0 is the floor
// line, so a standing body has negative y.
struct V {
    float x = 0, y = 0;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator*(V a, float k) { return {a.x * k, a.y * k}; }
float Len(V a) { return std::hypot(a.x, a.y); }
// Because y grows downwards, 0 points right, -90 points up and positive angles turn clockwise.
V Dir(float degrees)
{
    const float r = degrees * 3.14159265f / 180.0f;
    return {std::cos(r), std::sin(r)};
}

// The middle joint of a two-bone limb from a to b, bent towards `side`.
V Joint(V a, V b, float l1, float l2, V side)
{
    const V d = b - a;
    const float len = Len(d);
    // Coincident ends give no direction to divide by, so the joint goes one bone length out
    // towards side.
    if (len < 1e-3f) return a + side * l1;
    // A target out of reach gives a straight limb, stretched with the joint at the bones' length
    // ratio, so the hand or foot still lands where the pose puts it.
    if (len >= l1 + l2) return a + d * (l1 / (l1 + l2));
    // Law of cosines: along is the joint's distance down the line a-b and h its offset from that
    // line. With two 6.6 bones and ends 10 apart, along is 5 and h about 4.3.
    const float along = (l1 * l1 - l2 * l2 + len * len) / (2 * len);
    const float h = std::sqrt(std::max(0.0f, l1 * l1 - along * along));
    V n{-d.y / len, d.x / len};
    // The perpendicular can point either way, so it is flipped when it faces away from side. When
    // side runs parallel to the limb the product is 0 and the first choice stays: a vertical leg
    // with an upward side bends towards -x.
    if (n.x * side.x + n.y * side.y < 0) n = n * -1.0f;
    return a + d * (along / len) + n * h;
}

// Carries pose space to the canvas: ox and floor place the origin, and sx scales x only, with a
// negative value mirroring the figure. The rectangle limits Outline alone; the shape methods hand
// their coordinates on without testing against it.
struct Painter {
    Canvas& c;
    float ox, floor, sx;
    int x0, y0, x1, y1;  // the sprite's rectangle on the canvas, end exclusive

    // Half a pixel centres x on its column, and the added 1 puts y = 0 on the bottom edge of the
    // floor row. With ox 20, floor 47 and sx 1, the point (3, -10) lands at (23.5, 38).
    V Map(V p) const { return {ox + 0.5f + p.x * sx, floor + 1.0f + p.y}; }
    // Nothing sinks below the floor line: shapes resting on it sit on top.
    static V Above(V p, float r) { return {p.x, std::min(p.y, -r)}; }
    void Stroke(V a, V b, float w, Rgba col) const
    {
        // Lifting each end by half the width rests the stroke's lower edge on the floor line. The
        // width does not shrink with sx, so limbs keep their thickness while the figure turns.
        const V pa = Map(Above(a, w * 0.5f)), pb = Map(Above(b, w * 0.5f));
        c.ThickLine(pa.x, pa.y, pb.x, pb.y, w, col);
    }
    void Disc(V p, float r, Rgba col) const
    {
        const V q = Map(Above(p, r));
        // The horizontal radius follows sx but stops at 0.6 of r, so a head seen at a narrow sx
        // keeps some width: r = 3 at sx = 0.1 gives 1.8, not 0.3.
        c.FillEllipse(q.x, q.y, r * std::max(std::fabs(sx), 0.6f), r, col);
    }
    void Pixels(V a, V b, Rgba col) const
    {
        // The half-pixel lift makes a point at y = 0 round down to the floor row rather than the
        // row beneath it.
        const V pa = Map(Above(a, 0.5f)), pb = Map(Above(b, 0.5f));
        c.Line(int(std::floor(pa.x)), int(std::floor(pa.y)), int(std::floor(pb.x)), int(std::floor(pb.y)), col);
    }
    void Polygon(std::initializer_list<V> pts, Rgba col) const
    {
        std::vector<float> xy;
        for (V p : pts) {
            const V q = Map(Above(p, 0));
            xy.push_back(q.x), xy.push_back(q.y);
        }
        c.FillPolygon(xy, col);
    }
    // A one-pixel dark rim around what was painted, inside the sprite.
    void Outline() const
    {
        // Coverage is copied before any rim pixel is set; testing the live canvas would let fresh
        // rim pixels count as figure and the rim would spread. Whatever was already opaque in the
        // rectangle counts as figure too.
        std::vector<uint8_t> solid(size_t(x1 - x0) * size_t(y1 - y0));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) solid[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)] = c.Get(x, y).a > 0;
        // Neighbours outside the rectangle count as empty, and only the four direct ones are asked
        // for, so the rim does not fill diagonal corners.
        auto at = [&](int x, int y) { return x >= x0 && y >= y0 && x < x1 && y < y1 && solid[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)]; };
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (!at(x, y) && (at(x - 1, y) || at(x + 1, y) || at(x, y - 1) || at(x, y + 1))) c.Set(x, y, kOutline);
    }
};

// Joints in pose space, before Painter applies sx, so fwd means the pose's own front even in a
// mirrored frame.
struct Body {
    V hip, neck, shoulder, head, up, fwd;  // fwd: across the torso, towards the front
    V hand, back_hand, front_foot, back_foot;
};

Body Skeleton(const FighterPose& p)
{
    Body b;
    // Lean 0 gives up = (0, -1) and fwd = (1, 0); a positive lean tips the neck towards the front.
    b.up = Dir(p.lean - 90.0f);
    b.fwd = {-b.up.y, b.up.x};
    b.hip = {p.hx, p.hy};
    b.neck = b.hip + b.up * kTorso;
    b.shoulder = b.neck - b.up * 1.0f;
    b.head = b.neck + b.up * 3.2f;
    b.hand = {p.ax, p.ay};
    // The second hand's place on the hilt, 2 units behind the sword hand and inside the stroke
    // DrawSword paints from -3 to +0.5. twohand then slides the back hand from its free position
    // at 0 to this grip at 1.
    const V grip = b.hand - Dir(p.sword) * 2.0f;
    const V free{p.bx, p.by};
    b.back_hand = free + (grip - free) * std::clamp(p.twohand, 0.0f, 1.0f);
    b.front_foot = {p.fx, p.fy};
    b.back_foot = {p.gx, p.gy};
    return b;
}

// Values beyond 0.5 either way bend the knees forwards or backwards; anything between asks for an
// upward bend, as in a crouch.
V KneeSide(const FighterPose& p) { return p.knee > 0.5f ? V{1, 0} : p.knee < -0.5f ? V{-1, 0} : V{0, -1}; }

void Leg(const Painter& pt, const FighterCostume& k, const FighterPose& p, V hip, V foot, bool back)
{
    // Solved from the offset hip passed in, so it differs slightly from the knees FighterPaint
    // works out from the body's centre for the robe.
    const V knee = Joint(hip, foot, kThigh, kShin, KneeSide(p));
    const V ankle = foot + V{0, -1.0f};
    if (k.hak) {
        const Rgba col = back ? kHakamaDark : kHakama;
        pt.Stroke(hip, knee, 4.2f, col);
        pt.Stroke(knee, ankle, 4.6f, col);
    } else {
        const Rgba col = back ? kTrousersDark : kTrousers;
        pt.Stroke(hip, knee, 2.8f, col);
        pt.Stroke(knee, ankle, 2.4f, col);
        // Painted over the trouser leg, covering the lower 55 percent of the shin.
        pt.Stroke(knee + (ankle - knee) * 0.45f, ankle, 2.4f, kWrap);
    }
    // The foot reaches 1 unit behind its point and 2.4 ahead, so toes point to +x and mirroring
    // comes from sx alone.
    pt.Polygon({foot + V{-1.0f, -1.4f}, foot + V{2.2f, -1.2f}, foot + V{2.4f, 0}, foot + V{-1.0f, 0}}, back ? Shade(kTabi, 0.8f) : kTabi);
}

void DrawArm(const Painter& pt, V shoulder, V hand, bool back)
{
    // The side vector (0, 1) is down on the canvas, so elbows hang.
    const V elbow = Joint(shoulder, hand, kUpperArm, kForearm, V{0, 1});
    const Rgba sleeve = back ? kClothDark : kCloth;
    pt.Stroke(shoulder, elbow, 2.8f, sleeve);
    pt.Stroke(elbow, hand, 2.0f, back ? kClothDark : kClothLight);
    pt.Disc(hand, 1.0f, back ? kSkinDark : kSkin);
}

void DrawSword(const Painter& pt, const FighterPose& p, V hand)
{
    const V d = Dir(p.sword);
    const V n{-d.y, d.x};
    pt.Stroke(hand - d * 3.0f, hand + d * 0.5f, 1.4f, kHilt);
    pt.Pixels(hand + d * 0.9f + n * 1.0f, hand + d * 0.9f - n * 1.0f, kGuard);
    // Half drawn gives 5.75 units of blade. Under one unit only hilt and guard are painted.
    const float len = kBlade * std::clamp(p.drawn, 0.0f, 1.0f);
    if (len < 1) return;
    const V a = hand + d * 1.8f, b = hand + d * (1.8f + len);
    // The back of the blade one whole pixel beside the edge, across its run.
    const V side = std::fabs(d.x) >= std::fabs(d.y) ? V{0, n.y >= 0 ? 1.0f : -1.0f} : V{n.x >= 0 ? 1.0f : -1.0f, 0};
    // The back stops 1.5 units short so the point tapers to a single line, and the edge comes
    // second to win any pixel both touch.
    pt.Pixels(a + side, b - d * 1.5f + side, kFighterBladeBack);
    pt.Pixels(a, b, kFighterBladeEdge);
}

void DrawSheath(const Painter& pt, const Body& b, bool hilt)
{
    const V mouth = b.hip + b.up * 1.5f + b.fwd * 1.5f;
    // The sheath points backwards and a little down, and swings with the torso by roughly half its
    // lean: 20 degrees of lean is 0.349 radians, times 28 gives 9.8, so 174.8 degrees. The clamp
    // is reached near 31 degrees.
    const V d = Dir(165.0f + std::clamp(std::atan2(b.up.x, -b.up.y) * 28.0f, -15.0f, 15.0f));
    pt.Stroke(mouth, mouth + d * 9.0f, 1.5f, kScabbard);
    if (hilt) {
        pt.Stroke(mouth, mouth + Dir(-20.0f) * 3.5f, 1.5f, kHilt);
        pt.Pixels(mouth, mouth, kGuard);
    }
}

void Head(const Painter& pt, const FighterCostume& k, V head, V up, bool face_right)
{
    const V fwd{-up.y, up.x};
    const float f = face_right ? 1.0f : -1.0f;  // eyes on the facing side
    const V front = fwd * f;
    // Loose hair goes down before the head discs so they cover its roots; a hat suppresses it, as
    // it does the topknot.
    if (k.hair == FighterCostume::kLong && !k.hat) {
        pt.Stroke(head - front * 1.6f + up * 1.0f, head - front * 3.4f - up * 9.0f, 2.6f, kHair);
        pt.Stroke(head - front * 3.0f - up * 2.0f, head - front * 3.4f - up * 8.5f, 1.0f, kHairLight);
    }
    if (k.hair == FighterCostume::kTopknot && !k.hat) {
        pt.Disc(head + up * 3.3f - front * 0.6f, 1.3f, kHair);
        pt.Pixels(head + up * 2.4f - front * 0.6f, head + up * 2.4f - front * 0.6f, kBelt);
    }
    // Short hair is a cap over the crown; long hair and the topknot are
    // gathered from the whole back of the head.
    if (k.hair == FighterCostume::kShort) pt.Disc(head + up * 0.8f - front * 0.3f, 2.6f, kHair);
    else pt.Disc(head, 3.0f, kHair);
    // The face disc is smaller than the hair and shifted forwards and down, which leaves hair
    // showing at the crown and back.
    pt.Disc(head + front * 0.8f - up * 0.7f, 2.4f, kSkin);
    if (k.hair == FighterCostume::kShort) pt.Disc(head - front * 0.9f - up * 0.6f, 1.6f, kSkin);
    pt.Pixels(head + front * 1.7f - up * 0.1f, head + front * 1.7f - up * 0.1f, kOutline);
    if (k.hair == FighterCostume::kShort && !k.hat) pt.Pixels(head + up * 2.3f - front * 1.2f, head + up * 2.3f + front * 0.5f, kHairLight);
    if (k.hat) {
        pt.Polygon({head + up * 5.2f, head + up * 1.4f + front * 5.6f, head + up * 1.4f - front * 5.6f}, kStraw);
        pt.Pixels(head + up * 1.6f + front * 4.5f, head + up * 1.6f - front * 4.5f, kStrawDark);
        pt.Pixels(head + up * 3.6f + front * 1.5f, head + up * 3.6f - front * 1.5f, kStrawDark);
    }
}

void Torso(const Painter& pt, const FighterCostume& k, const Body& b, V knee_front, V knee_back, bool lower_cut, bool upper_cut)
{
    // A missing upper body ends the trunk 3 units above the hip, and missing legs start it 1 unit
    // above, so the two halves of a cut figure are trimmed separately.
    const V top = lower_cut ? b.hip + b.up * 3.0f : b.neck;
    const V bottom = upper_cut ? b.hip + b.up * 1.0f : b.hip;
    // Robe skirt over the thighs, or a short jacket hem.
    if (!upper_cut) {
        if (k.robe) {
            // The hem lies 30 percent beyond each knee, so the skirt follows the stride. Without
            // legs the caller passes the hip as both knees, but this branch is then skipped.
            const V kf = b.hip + (knee_front - b.hip) * 1.3f, kb = b.hip + (knee_back - b.hip) * 1.3f;
            pt.Polygon({b.hip + b.fwd * 2.8f, b.hip - b.fwd * 2.8f, kb - b.fwd * 2.0f, kf + b.fwd * 2.2f}, kCloth);
            pt.Pixels(kb - b.fwd * 1.6f, kf + b.fwd * 1.8f, kClothLight);
            // A fold down the middle: the two knee offsets summed and scaled by 0.45 reach 90
            // percent of the way to the hem's midpoint.
            pt.Pixels(b.hip, b.hip + (kf + kb - b.hip * 2.0f) * 0.45f, kClothDark);
        } else {
            pt.Polygon({b.hip + b.fwd * 2.5f, b.hip - b.fwd * 2.5f, b.hip - b.fwd * 2.4f - b.up * 2.2f, b.hip + b.fwd * 2.6f - b.up * 1.8f}, kCloth);
        }
    }
    pt.Stroke(bottom, top, 5.2f, kCloth);
    pt.Stroke(bottom - b.fwd * 1.8f, top - b.fwd * 1.8f, 1.3f, kClothDark);
    if (!lower_cut) pt.Pixels(top + b.fwd * 1.5f, top + b.fwd * 0.2f - b.up * 3.0f, kClothLight);  // collar
    if (!upper_cut) pt.Stroke(b.hip + b.up * 1.2f - b.fwd * 2.4f, b.hip + b.up * 1.2f + b.fwd * 2.4f, 1.6f, kBelt);
    // Wound bands go on last, or the trunk's cloth would cover the cut.
    if (lower_cut) pt.Stroke(top - b.fwd * 2.4f, top + b.fwd * 2.4f, 1.4f, kWound);
    if (upper_cut) pt.Stroke(bottom - b.fwd * 2.4f, bottom + b.fwd * 2.4f, 1.4f, kWound);
}

}  // namespace

// Paints back to front straight onto the canvas without clearing it, so the order of calls below
// decides what hides what. origin_x and floor_row place the pose's zero point, and the clip
// rectangle bounds the outline.
void FighterPaint(const FighterFrame& frame, const FighterCostume& k, Canvas& canvas, int origin_x, int floor_row, int clip_x0, int clip_y0,
                  int clip_x1, int clip_y1)
{
    const FighterPose& p = frame.pose;
    Painter pt{canvas, float(origin_x), float(floor_row), p.sx, clip_x0, clip_y0, clip_x1, clip_y1};
    const uint32_t parts = frame.parts;
    // For a lone head the pose's hx, hy is the head's centre, not the hip, so no skeleton is
    // built.
    if (parts & kPartHeadOnly) {
        const V up = Dir(p.lean - 90.0f);
        Head(pt, k, V{p.hx, p.hy}, up, true);
        pt.Disc(V{p.hx, p.hy} - up * 2.6f, 1.2f, kWound);
        pt.Outline();
        return;
    }
    const Body b = Skeleton(p);
    const bool legs = !(parts & kPartUpperOnly), upper = !(parts & kPartLowerOnly);
    const bool front_arm = upper && !(parts & kPartNoFrontArm), back_arm = upper && !(parts & kPartNoBackArm);
    // FighterArt_HoldsSword repeats this threshold and these part tests; change both together or
    // its answer will disagree with the picture.
    const bool holds = p.drawn > 0.01f && front_arm;
    const V knee_f = Joint(b.hip, b.front_foot, kThigh, kShin, KneeSide(p));
    const V knee_b = Joint(b.hip, b.back_foot, kThigh, kShin, KneeSide(p));

    if (back_arm) DrawArm(pt, b.shoulder - b.fwd * 0.8f, b.back_hand, true);
    if (legs && !(parts & kPartNoBackLeg)) Leg(pt, k, p, b.hip - b.fwd * 0.6f, b.back_foot, true);
    if (legs) Leg(pt, k, p, b.hip + b.fwd * 0.6f, b.front_foot, false);
    // The stump sits 30 percent of the way from hip to knee and is painted before Torso, so a robe
    // or jacket hem can overlap it.
    if (legs && (parts & kPartNoBackLeg)) pt.Disc(b.hip - b.fwd * 0.6f + (knee_b - b.hip) * 0.3f, 1.2f, kWound);
    Torso(pt, k, b, legs ? knee_f : b.hip, legs ? knee_b : b.hip, !upper, !legs);
    if (upper && !(parts & kPartNoHead)) Head(pt, k, b.head, b.up, p.sx >= 0);
    if (upper && (parts & kPartNoHead)) pt.Disc(b.neck, 1.3f, kWound);
    // The sheath belongs to the half with the legs. Its hilt shows only while the sword is undrawn
    // and not gone, so it never appears together with the one in the hand.
    if (legs) DrawSheath(pt, b, p.drawn < 0.01f && !(parts & kPartSwordGone));
    // The sword precedes the front arm so that the fist closes over the hilt.
    if (holds) DrawSword(pt, p, b.hand);
    if (front_arm) DrawArm(pt, b.shoulder + b.fwd * 0.6f, b.hand, false);
    if (upper && (parts & kPartNoFrontArm)) pt.Disc(b.shoulder + b.fwd * 0.6f, 1.1f, kWound);
    if (upper && (parts & kPartNoBackArm)) pt.Disc(b.shoulder - b.fwd * 0.8f, 1.0f, kWound);
    // Must come last, since it rims whatever has been painted by then.
    pt.Outline();
}

namespace {

// The 54 pose bases of the costume sprites (some families lack a few).
const char* const kBases[] = {"stand", "wait", "walk", "draw", "high", "low", "highmid", "highmid2", "midlow", "midlow2",
                              "highmidwalk", "midlowwalk", "turnmid", "turnhigh", "turnlow", "mid", "highb", "midb", "lowb",
                              "highb2", "midb2", "lowb2", "turn", "shove", "highs", "mids", "lows", "walkm1", "walkm2", "walkh1",
                              "walkh2", "walkl1", "walkl2", "walkmid1", "walkmid2", "walkhigh1", "walkhigh2", "walklow1", "walklow2",
                              "dodge", "dodgehigh", "dodgelow", "dodge2", "backstep", "backstephigh", "backsteplow", "die", "die2",
                              "die3", "die4", "die5", "die6", "top", "head"};

struct Parsed {
    std::string base;
    FighterCostume costume;
};

// Splits a sprite name into pose base and costume, writing out only on success. "spr_pstand_3"
// gives base "stand" with family 3, hakama and hat; "spr_torsohak" gives "torso" with a hakama.
bool Parse(const std::string& name, Parsed& out)
{
    if (name.rfind("spr_", 0) != 0) return false;
    std::string rest = name.substr(4);
    // The severed pieces: plain costume, hakama when named so.
    for (const char* part : {"torso", "headlesstorso", "oneleg", "armless", "noheadnoarm"}) {
        const std::string s = part;
        if (rest == s || rest == s + "hak") {
            out.base = s;
            out.costume = FighterCostume{};
            out.costume.hak = rest != s;
            return true;
        }
    }
    if (rest.empty() || rest[0] != 'p') return false;
    rest = rest.substr(1);
    int family = 0;
    const size_t us = rest.rfind('_');
    if (us != std::string::npos) {
        const std::string num = rest.substr(us + 1);
        // At most two digits pass, which keeps atoi in range. Family 0 is reached only by leaving
        // the suffix off, as "_0" is refused below.
        if (num.empty() || num.size() > 2 || num.find_first_not_of("0123456789") != std::string::npos) return false;
        family = std::atoi(num.c_str());
        if (family < 1 || family > 15) return false;
        rest = rest.substr(0, us);
    }
    for (const char* b : kBases)
        if (rest == b) {
            out.base = rest;
            out.costume = FighterArt_FamilyCostume(family);
            return true;
        }
    return false;
}

}  // namespace

FighterCostume FighterArt_FamilyCostume(int family)
{
    FighterCostume k;
    if (family < 8) {
        // The low three bits are independent switches: family 5 wears hakama and robe but no hat.
        k.hak = family & 1, k.hat = family & 2, k.robe = family & 4;
    } else {
        // Families 8 to 11 have long hair and 12 to 15 a topknot, with bit 1 now meaning the robe.
        // Family 14 is a topknot with robe and no hakama.
        k.hair = family < 12 ? FighterCostume::kLong : FighterCostume::kTopknot;
        k.hak = family & 1, k.robe = family & 2;
    }
    return k;
}

// Judges the name alone; drawing can still fail when FighterPose_Of rejects the frame.
bool FighterArt_Draws(const std::string& name)
{
    Parsed p;
    return Parse(name, p);
}

bool FighterArt_HoldsSword(const SpriteJob& job, int32_t frame)
{
    Parsed p;
    FighterFrame f;
    if (!Parse(job.name, p) || !FighterPose_Of(p.base, frame, job.frame_count, f)) return false;
    return f.pose.drawn > 0.01f && !(f.parts & (kPartNoFrontArm | kPartLowerOnly | kPartHeadOnly));
}

// Returns false before touching the canvas when the name or frame is unknown.
bool FighterArt_DrawAt(const SpriteJob& job, int32_t frame, Canvas& canvas, int dx, int dy)
{
    Parsed p;
    FighterFrame f;
    if (!Parse(job.name, p) || !FighterPose_Of(p.base, frame, job.frame_count, f)) return false;
    // The sprite's bottom row is the floor: a height of 48 at dy 0 gives floor row 47.
    FighterPaint(f, p.costume, canvas, dx + job.origin_x, dy + job.height - 1, dx, dy, dx + job.width, dy + job.height);
    return true;
}

bool Art_DrawFighterFrame(const SpriteJob& job, int32_t frame, Canvas& canvas) { return FighterArt_DrawAt(job, frame, canvas, 0, 0); }
