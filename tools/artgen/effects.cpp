// Effect, weather, scenery-prop and menu sprites, drawn to each sprite's own
// size from its name. Frames of one sprite share a seed, so an animation
// changes only where it should.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "art.h"
#include "paint.h"

namespace {

using std::string;

// Paints one frame of a named sprite straight into the caller's canvas. Art_DrawEffectFrame strips
// a leading "spr_" and tests the rest of the name in a fixed order; the first match runs one
// drawing and returns true, and no match returns false with the canvas untouched. The painters
// work from the job's size, origin and frame number and keep no state between calls; random detail
// comes from an ArtRandom built afresh inside the call. Canvas shapes replace pixels rather than
// blend them, so later shapes cover earlier ones and the drawing order matters.
bool Starts(const string& s, const char* p) { return s.rfind(p, 0) == 0; }
bool Has(const string& s, const char* w) { return s.find(w) != string::npos; }

struct GrassColours {
    Rgba dark, mid, light, tip;
};
// The first letter of the stripped name picks the palette: d, n or s, with plain green for the
// rest. Only the s set has a tip colour that differs from its light colour.
GrassColours GrassFor(const string& base)
{
    if (base[0] == 'd') return {pal::kDarkGrassDark, pal::kDarkGrass, pal::kDarkGrassLight, pal::kDarkGrassLight};
    if (base[0] == 'n') return {pal::kNightGrassDark, pal::kNightGrass, pal::kNightGrassLight, pal::kNightGrassLight};
    if (base[0] == 's') return {pal::kGrassDark, pal::kGrass, pal::kSnowShade, pal::kSnow};
    return {pal::kGrassDark, pal::kGrass, pal::kGrassLight, pal::kGrassLight};
}

// A droplet that stretches and then flattens into a splat over the frames.
void Droplet(const SpriteJob& j, int f, Canvas& c, Rgba body, bool shine)
{
    // At least 1, so a one-frame sprite divides by 1 and stays at t = 0.
    const int n = std::max(1, j.frame_count - 1);
    const float t = float(f) / float(n);
    // For a 9 by 10 sprite with 4 frames, frame 0 is 1.5 wide and 10 tall and frame 3 is 9 wide
    // and 4 tall. The bottom edge stays on the last row throughout, so the drop seems to sink into
    // the floor.
    const float len = 1.5f + t * float(j.width - 1.5f);
    const float tall = std::max(1.0f, float(j.height) * (1.0f - 0.6f * t));
    const float cx = float(j.origin_x) + 0.5f, bottom = float(j.height);
    c.FillEllipse(cx, bottom - tall / 2, len / 2, tall / 2, body);
    c.FillRect(int(cx - len / 2 + 0.5f), j.height - 1, int(len), 1, pal::kBloodDark);
    // The first frame is very thin, so the origin pixel is set outright and shows whatever the
    // ellipse covers.
    if (f == 0) c.Set(j.origin_x, j.origin_y, body);
    if (shine) c.Set(int(cx - len / 4), int(bottom - tall), pal::kCream);
    // The last two frames get specks, so a sprite with one or two frames has them throughout.
    // Widths up to 4 leave no room beside the drop.
    if (f >= j.frame_count - 2 && j.width > 4) {  // specks thrown off on landing
        c.Set(0, j.height - 1, body);
        c.Set(j.width - 1, j.height - 1, body);
    }
}

void Stain(const SpriteJob& j, int f, Canvas& c)
{
    // The frame number goes into the generator along with the name, unlike in Tuft, where both
    // frames must share one shape.
    ArtRandom r(j.name, uint32_t(f));
    const float cx = float(j.width) / 2, cy = float(j.height) / 2;
    c.FillEllipse(cx, cy, float(j.width) / 2 - 0.5f, float(j.height) / 2, pal::kBloodDark);
    for (int k = 0; k < 3; ++k)
        c.FillEllipse(cx + float(r.Range(-2, 2)), cy + float(r.Range(-1, 0)), float(r.Range(1, 3)), 1.0f, pal::kBlood);
    c.Set(r.Range(1, j.width - 2), r.Range(0, j.height / 2), pal::kBloodLight);
}

// Sprays out from the sprite's origin rather than the middle of its box; the reach is half the
// shorter side less 2 pixels, which leaves some room for the outermost drops.
void Splash(const SpriteJob& j, int f, Canvas& c)
{
    ArtRandom r(j.name, uint32_t(f));
    const float cx = float(j.origin_x), cy = float(j.origin_y);
    const float rad = float(std::min(j.width, j.height)) / 2 - 2;
    c.FillEllipse(cx, cy, rad * 0.28f, rad * 0.24f, pal::kBloodDark);
    c.FillEllipse(cx - 1, cy - 1, rad * 0.22f, rad * 0.18f, pal::kBlood);
    for (int k = 0; k < 46; ++k) {
        const float a = r.Unit() * 6.2831853f, d = rad * (0.25f + 0.75f * r.Unit());
        const float x = cx + std::cos(a) * d, y = cy + std::sin(a) * d;
        // Drops shrink with distance: at a quarter of the radius the size can approach 2.55, while
        // at the full radius it is 0.6.
        const float size = 0.6f + 2.6f * (1.0f - d / rad) * r.Unit();
        // The streak covers the last 30 percent of the way out to the drop and goes down first, so
        // the drop sits on top of its end.
        c.ThickLine(cx + std::cos(a) * d * 0.7f, cy + std::sin(a) * d * 0.7f, x, y, std::max(1.0f, size * 0.6f), pal::kBloodDark);
        c.FillEllipse(x, y, size, size, k % 3 ? pal::kBlood : pal::kBloodLight);
    }
}

void Tuft(const SpriteJob& j, int f, Canvas& c, const string& base)
{
    const GrassColours g = GrassFor(base);
    // Seeded by variant alone, not by the sprite's name, so the colour sets of one variant draw
    // from the same sequence and frames 0 and 1 have the same blades.
    ArtRandom r(base.back() == '2' ? "tuft2" : "tuft1");
    // Three blades at least, which also keeps the divisor blades - 1 above zero. A width of 9
    // gives 5 blades, at x = 0.5, 2.5, 4.5, 6.5 and 8.5.
    const int blades = std::max(3, j.width / 2 + 1);
    for (int k = 0; k < blades; ++k) {
        const float x0 = float(k) * float(j.width - 1) / float(blades - 1) + 0.5f;
        const int top = r.Range(0, j.height / 2);
        const float lean = float(r.Range(-2, 2));
        const Rgba col = k % 3 == 0 ? g.dark : k % 3 == 1 ? g.mid : g.light;
        c.Line(int(x0), j.height - 1, int(x0 + lean), top, col);
        c.Set(int(x0 + lean), top, g.tip);
        // Blades reaching into the top third carry a second snow pixel under the tip.
        if (base[0] == 's' && top < j.height / 3) c.Set(int(x0 + lean), top + 1, pal::kSnow);
    }
    c.FillRect(0, j.height - 1, j.width, 1, g.dark);
    if (f == 1) {  // blood-stained
        // A separate generator, keyed by the sprite's own name, so the stains differ between
        // sprites that share a blade layout.
        ArtRandom b(j.name, 7);
        for (int k = 0; k < j.width; ++k) {
            const int x = b.Range(0, j.width - 1), y = b.Range(j.height / 3, j.height - 1);
            // Only pixels already painted are stained, so the outline stays the same as in frame
            // 0.
            if (c.Get(x, y).a) c.Set(x, y, k % 2 ? pal::kBlood : pal::kBloodDark);
        }
    }
}

// Upright stalks on every second column, all rooted in the bottom row. As in Tuft, the seed
// depends on the variant and not on the colour set.
void Stub(const SpriteJob& j, Canvas& c, const string& base)
{
    const GrassColours g = GrassFor(base);
    ArtRandom r(base.back() == '2' ? "stub2" : "stub1");
    for (int x = 0; x < j.width; x += 2) {
        const int top = r.Range(0, j.height - 2);
        // The stalks alternate: columns divisible by 4 are dark and the ones between are mid.
        c.Line(x, j.height - 1, x, top, x % 4 ? g.mid : g.dark);
        c.Set(x, top, g.tip);  // the cut end
    }
    c.FillRect(0, j.height - 1, j.width, 1, g.dark);
}

void ForegroundGrass(const SpriteJob& j, Canvas& c)
{
    ArtRandom r(j.name);
    for (int k = 0; k < j.width; ++k) {
        const float x0 = float(r.Range(0, j.width - 1)) + 0.5f;
        const float top = float(r.Range(0, j.height * 2 / 3));
        // The midpoint takes only 0.3 of the bend, so the upper half leans more. With x0 = 10.5
        // and a bend of 5, the blade passes x = 12 halfway up and ends at 15.5.
        const float bend = float(r.Range(-5, 5));
        const Rgba col = k % 2 ? pal::kDarkGrassDark : pal::kDarkGrass;
        // A blade as two segments, bending near its tip.
        const float mx = x0 + bend * 0.3f, my = (top + float(j.height)) / 2;
        // The lower half is thick and the upper half one pixel wide, which makes the blade taper.
        c.ThickLine(x0, float(j.height), mx, my, 1.6f, col);
        c.Line(int(mx), int(my), int(x0 + bend), int(top), col);
    }
}

// Frame 0 is the falling streak, with its lowest pixel on the origin; later frames are the splash
// around that same point, so the origin has to mark where the drop lands.
void RainDrop(const SpriteJob& j, int f, Canvas& c, Rgba col)
{
    const int ox = j.origin_x, oy = j.origin_y;
    if (f == 0) {
        // At least 3 pixels long, which keeps the divisor len - 1 above zero.
        const int len = std::max(3, j.height - 2);
        for (int k = 0; k < len; ++k) {
            const float t = float(k) / float(len - 1);  // 0 at the top
            // The streak slants: its top is shifted right by half the space between the origin and
            // the right edge, and the shift shrinks to nothing at the origin.
            c.Set(ox + int((1.0f - t) * float(j.width - ox - 1) * 0.5f + 0.5f), oy - len + 1 + k,
                  WithAlpha(col, int(40 + t * float(col.a))));
        }
        return;
    }
    // The splash: a crown that widens and thins.
    const int spread = f * 2;
    const int a = f == 1 ? col.a : col.a / 2;
    c.Set(ox - spread, oy - f, WithAlpha(col, a));
    c.Set(ox + spread, oy - f, WithAlpha(col, a));
    c.Set(ox - spread / 2, oy - f - 1, WithAlpha(col, a));
    c.Set(ox + spread / 2, oy - f - 1, WithAlpha(col, a));
    c.FillRect(ox - 1, oy, 3, 1, WithAlpha(col, a));
}

void RainWall(const SpriteJob& j, Canvas& c)
{
    ArtRandom r(j.name);
    const int period = std::max(1, j.height - 1);  // copies are stacked this far apart
    for (int k = 0; k < j.width / 2; ++k) {
        const int x = r.Range(0, j.width - 1), y = r.Range(0, period - 1), len = r.Range(6, 16);
        const Rgba col = WithAlpha(pal::kRain, r.Range(50, 120));
        for (int s = 0; s < len; ++s)
            for (int wrap : {-period, 0, period}) c.Set((x + s / 6) % j.width, y + s + wrap, col);
    }
}

void Flake(const SpriteJob& j, int f, Canvas& c)
{
    const float cx = float(j.width) / 2, cy = float(j.height) / 2;
    // The size repeats every three frames. For a shorter side of 16 the radius is 2.88, 4.16 and
    // then 5.44, and the third size also gets the cross below.
    const float rad = std::max(1.0f, float(std::min(j.width, j.height)) * (0.18f + 0.08f * float(f % 3)));
    SoftDisc(c, cx, cy, rad + 1.0f, WithAlpha(pal::kSnow, 120));
    c.FillEllipse(cx, cy, rad * 0.6f + 0.3f, rad * 0.6f + 0.3f, pal::kSnow);
    if (f % 3 == 2) {
        c.Line(int(cx - rad), int(cy), int(cx + rad), int(cy), pal::kSnow);
        c.Line(int(cx), int(cy - rad), int(cx), int(cy + rad), pal::kSnow);
    }
}

void Puff(const SpriteJob& j, Canvas& c)
{
    const float cx = float(j.width) / 2, cy = float(j.height) / 2, rad = float(std::min(j.width, j.height)) / 2;
    SoftDisc(c, cx, cy, rad, WithAlpha(pal::kSnow, 200));
    // The solid core sits up and to the left of the middle but still inside the soft disc, so the
    // puff looks lit from that side.
    c.FillEllipse(cx - rad * 0.15f, cy - rad * 0.15f, rad * 0.45f, rad * 0.45f, pal::kSnow);
}

void Wisp(const SpriteJob& j, Canvas& c)
{
    ArtRandom r(j.name);
    // The width alone decides between a large gust and three short wisps.
    if (j.width > 64) {
        // A large drifting gust: long faint swirls of dust.
        const float w = float(j.width), h = float(j.height);
        for (int k = 0; k < 7; ++k) {
            const float y0 = h * (0.2f + 0.6f * r.Unit()), amp = h * 0.08f * (0.5f + r.Unit()), phase = r.Unit() * 6.28f;
            for (int x = 0; x < j.width; ++x) {
                const float t = float(x) / w;
                const float y = y0 + std::sin(t * 6.28f + phase) * amp;
                // Half a sine wave across the width: clear at both ends and 60 at the middle, so
                // the gust has no hard edge. The rows above and below get half of that.
                const int a = int(60 * std::sin(t * 3.14159f));
                // Blend rather than Set, so crossing swirls build on each other instead of cutting
                // holes.
                for (int d = -1; d <= 1; ++d) c.Blend(x, int(y) + d, WithAlpha(pal::kCream, d ? a / 2 : a));
            }
        }
        return;
    }
    for (int k = 0; k < 3; ++k) {
        // The inner max keeps the upper bound from dropping below 1 on sprites only one or two
        // rows high.
        const float y = float(r.Range(1, std::max(1, j.height - 2)));
        for (int x = 0; x < j.width; ++x) {
            const float t = float(x) / float(std::max(1, j.width - 1));
            c.Blend(x, int(y + std::sin(t * 6.28f + float(k)) * 1.5f), WithAlpha(pal::kCream, int(110 * std::sin(t * 3.14159f))));
        }
    }
}

void Cloud(const SpriteJob& j, int f, Canvas& c)
{
    ArtRandom r(j.name, uint32_t(f));
    const float w = float(j.width), h = float(j.height);
    const Rgba shade{196, 200, 214, 255}, lit{244, 244, 248, 255};
    c.FillEllipse(w / 2, h - h * 0.22f, w * 0.4f, h * 0.16f, shade);  // the flat underside
    for (int pass = 0; pass < 2; ++pass) {
        // Both passes start from a copy of the same generator, so they repeat the same nine lobes.
        // Drawing from r directly would put the lit lobes somewhere else.
        ArtRandom p = r;
        for (int k = 0; k < 9; ++k) {
            const float cx = w * (0.12f + 0.76f * p.Unit()), rx = w * (0.1f + 0.08f * p.Unit());
            const float ry = h * (0.22f + 0.2f * p.Unit()), cy = h - 2 - ry - h * 0.1f * p.Unit();
            // The lit pass is raised by 2 pixels, which leaves a thin shaded rim showing under
            // each lobe.
            c.FillEllipse(cx, pass ? cy - 2 : cy, rx, ry, pass ? lit : shade);
        }
    }
}

void Shine(const SpriteJob& j, int f, Canvas& c)
{
    const float cx = float(j.origin_x), cy = float(j.origin_y);
    const float rad = float(std::min(j.width, j.height)) / 2;
    // With 4 frames the strength is 1, 0.75, 0.5 and 0.25; the last frame is still visible because
    // the divisor is the frame count and not the last index.
    const float fade = 1.0f - float(f) / float(std::max(1, j.frame_count));
    for (int y = 0; y < j.height; ++y)
        for (int x = 0; x < j.width; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            // Distance in units of the radius: the glow falls off with the square of 1 - d and
            // ends at d = 1.
            const float d = std::sqrt(dx * dx + dy * dy) / rad;
            float a = d < 1 ? (1 - d) * (1 - d) : 0;
            // Four thin rays.
            const float ray = std::max(std::exp(-std::fabs(dx) * 0.5f), std::exp(-std::fabs(dy) * 0.5f)) * std::max(0.0f, 1 - d);
            a = std::min(1.0f, a + ray * 0.6f) * fade;
            // Quantised to a few steps: pixel art, not an airbrush.
            const int steps = int(a * 6.0f);
            if (steps > 0) c.Set(x, y, WithAlpha(Mix(Rgba{255, 200, 120, 255}, Rgba{255, 255, 240, 255}, a), steps * 40));
        }
}

void River(const SpriteJob& j, int f, Canvas& c, bool blood)
{
    const Rgba deep = blood ? pal::kBloodDark : Rgba{34, 62, 104, 255};
    const Rgba body = blood ? pal::kBlood : pal::kWater, light = blood ? pal::kBloodLight : pal::kWaterLight;
    // See-through, so the reflection drawn under it shows.
    VerticalBands(c, 0, j.height, WithAlpha(body, 190), WithAlpha(deep, 220), 5);
    c.FillRect(0, 0, j.width, 2, light);
    c.FillRect(0, 2, j.width, 1, pal::kFoam);
    ArtRandom r(j.name);
    const int shift = j.width * f / std::max(1, j.frame_count) / 8;  // a slow drift that loops
    for (int k = 0; k < j.width / 3; ++k) {
        // Glints start at row 4, which keeps them off the light rows and the foam line at the
        // surface.
        const int y = 4 + r.Range(0, std::max(0, j.height - 6)), x = r.Range(0, j.width - 1);
        // Glints get shorter with depth. In a river 40 rows high, a drawn length of 8 becomes 8 at
        // row 10 and 4 at row 30.
        const int len = r.Range(3, 9) * (j.height - y) / std::max(1, j.height) + 2;
        // Deeper glints drift further per frame, up to three times the shift, and wrap around at
        // the right edge.
        for (int s = 0; s < len; ++s) c.Set((x + s + shift * (1 + y * 3 / std::max(1, j.height))) % j.width, y, light);
    }
}

void Waterfall(const SpriteJob& j, int f, Canvas& c, bool blood, bool dusk)
{
    const float dim = dusk ? 0.35f : 0.0f;  // the evening stage's fall
    const Rgba body = Mix(blood ? pal::kBlood : pal::kWater, pal::kInk, dim);
    const Rgba light = Mix(blood ? pal::kBloodLight : pal::kWaterLight, pal::kInk, dim);
    ArtRandom r(j.name);
    // A room-sized prop holds the fall in the middle, down to the floor line,
    // over the still one the stage's background paints; a narrow one is all water.
    const bool room = j.width >= 160;
    // For a 320 by 240 prop the water fills columns 124 to 194 and rows 0 to 176; the rest stays
    // clear.
    const int x0 = room ? j.width * 39 / 100 : 0, x1 = room ? j.width * 61 / 100 : j.width;
    const int bottom = room ? j.height * 74 / 100 : j.height;
    // With 4 frames the stripes move 4 rows per frame, so the step after the last frame completes
    // the 16-row pattern.
    const int fall = 16 / std::max(1, j.frame_count);  // one stripe period per cycle, so the frames loop
    for (int x = x0; x < x1; ++x) {
        // A phase for each column breaks the stripes up so they don't form level bars. It is drawn
        // once per column, edges included, so a column keeps its phase from frame to frame.
        const int phase = r.Range(0, 15);
        const bool edge = x == x0 || x == x1 - 1;
        for (int y = 0; y < bottom; ++y) {
            // Subtracting the frame's travel moves the stripes down. The added 1024, a multiple of
            // 16, leaves the pattern alone but keeps the left side positive, since % of a negative
            // number is negative or zero in C++.
            const int v = (y - f * std::max(1, fall) - phase + 16 * 64) % 16;
            c.Set(x, y, edge ? Mix(body, pal::kInk, 0.3f) : v < 2 ? light : (v < 3 && x % 3 == 0) ? pal::kFoam : body);
        }
    }
    // Neighbouring columns start their foam 0, 1 or 2 rows higher, which gives a ragged line.
    for (int x = x0; x < x1; ++x)  // foam where it lands
        c.FillRect(x, bottom - 3 - (x * 7 + f * 3) % 3, 1, 3, pal::kFoam);
    // Three soft discs of mist, at the middle and a third of the fall's width to either side.
    // Their alpha swaps between 90 and 120 with the frame, so the mist flickers.
    if (room)
        for (int k = 0; k < 3; ++k)
            SoftDisc(c, float((x0 + x1) / 2 + (k - 1) * (x1 - x0) / 3), float(bottom - 2), float(x1 - x0) / 3,
                     WithAlpha(pal::kFoam, 90 + 30 * ((k + f) % 2)));
}

void Rocks(const SpriteJob& j, Canvas& c)
{
    ArtRandom r(j.name);
    const float w = float(j.width), h = float(j.height);
    // The two sides are mirror images: on a width of 100 the left rock narrows from 36 at the base
    // to 28 at mid-height, and the right one runs from 64 to 72. The middle stays clear.
    for (int side = 0; side < 2; ++side) {
        std::vector<float> poly;
        const float edge = side ? w : 0, inner = side ? w * 0.72f : w * 0.28f;
        poly = {edge, h, edge, h * 0.05f, (edge + inner) / 2, h * 0.18f, inner, h * 0.55f, inner + (side ? -8.0f : 8.0f), h};
        c.FillPolygon(poly, pal::kStoneDark);
        for (int k = 0; k < 14; ++k) {  // ledges and moss
            const float x = side ? w - w * 0.26f * r.Unit() : w * 0.26f * r.Unit(), y = h * (0.1f + 0.85f * r.Unit());
            // Ledges are kept only where their centre falls on rock. Get returns a clear pixel
            // outside the canvas, so a point right at the border is skipped too.
            if (c.Get(int(x), int(y)).a == 0) continue;
            c.FillRect(int(x) - 4, int(y), 9, 1, pal::kStone);
            c.FillRect(int(x) - 3, int(y) - 1, 6, 1, k % 2 ? pal::kDarkGrass : pal::kDarkGrassLight);
        }
    }
}

void Ground(const SpriteJob& j, Canvas& c, const string& base)
{
    // wall4 earth under grass, wall5 blood-soaked, wall6 snow; others stone blocks.
    const bool earth = Has(base, "4") || Has(base, "5") || Has(base, "6");
    if (earth) {
        // A digit anywhere in the name counts, and 6 is tested before 5. The rim below must use
        // the same order or the two colours won't match.
        const Rgba top = Has(base, "6") ? pal::kSnow : Has(base, "5") ? pal::kBlood : pal::kDarkGrass;
        const Rgba rim = Has(base, "6") ? pal::kSnowShade : Has(base, "5") ? pal::kBloodDark : pal::kDarkGrassDark;
        VerticalBands(c, 0, j.height, pal::kEarth, pal::kEarthDark, 3);
        c.FillRect(0, 0, j.width, std::max(1, j.height / 8), top);
        c.FillRect(0, std::max(1, j.height / 8), j.width, 1, rim);
        ArtRandom r(j.name);
        // One speck for every 40 pixels of area: a 64 by 40 block gets 64.
        for (int k = 0; k < j.width * j.height / 40; ++k)
            c.Set(r.Range(0, j.width - 1), r.Range(j.height / 6, j.height - 1), k % 2 ? pal::kEarthDark : Rgba{104, 80, 58, 255});
        return;
    }
    const Rgba face = Has(base, "3") ? pal::kStoneDark : pal::kStone;
    c.FillRect(0, 0, j.width, j.height, face);
    // Blocks are between 3 and 8 rows high and twice as wide. A 32-row wall gets blocks of 8 by
    // 16.
    const int bh = std::max(3, std::min(8, j.height / 2)), bw = bh * 2;
    for (int y = 0; y < j.height; y += bh) {
        c.FillRect(0, y, j.width, 1, pal::kStoneLight);
        c.FillRect(0, y + bh - 1, j.width, 1, pal::kStoneDark);
        // Odd rows begin half a block in, so the upright joints alternate as in laid brick.
        for (int x = ((y / bh) % 2) * bw / 2; x < j.width; x += bw) c.FillRect(x, y, 1, bh, pal::kStoneDark);
    }
}

void Floorboards(const SpriteJob& j, Canvas& c, const string& base)
{
    const float dim = Has(base, "3") ? 0.45f : Has(base, "2") ? 0.25f : 0.0f;
    const Rgba wood = Mix(pal::kWood, pal::kInk, dim), dark = Mix(pal::kWoodDark, pal::kInk, dim),
               light = Mix(pal::kWoodLight, pal::kInk, dim);
    c.FillRect(0, 0, j.width, j.height, wood);
    c.FillRect(0, 0, j.width, 1, light);
    const int plank = std::max(2, j.height / 4);
    for (int y = plank; y < j.height; y += plank) c.FillRect(0, y, j.width, 1, dark);
    for (int y = 0, row = 0; y < j.height; y += plank, ++row)
        for (int x = (row * 13) % 24; x < j.width; x += 24) c.FillRect(x, y, 1, plank, dark);
    if (Has(base, "3")) {  // wet shine from the rain outside
        ArtRandom r(j.name);
        for (int k = 0; k < j.width / 8; ++k) c.FillRect(r.Range(0, j.width - 1), r.Range(1, j.height - 1), r.Range(2, 6), 1, light);
    }
}

// Turns a position from 0 up to 1 into a fully saturated colour by walking the six edges of the
// colour wheel. In each segment one channel is full, one is zero and one ramps: h = 0.25 gives s =
// 1.5, segment 1, and so 128, 255, 0.
Rgba Hue(float h)
{
    const float s = std::fmod(h, 1.0f) * 6.0f;
    const int seg = int(s);
    const float t = s - float(seg);
    const uint8_t up = uint8_t(255 * t + 0.5f), down = uint8_t(255 * (1 - t) + 0.5f);
    switch (seg % 6) {
    case 0: return {255, up, 0, 255};
    case 1: return {down, 255, 0, 255};
    case 2: return {0, 255, up, 255};
    case 3: return {0, down, 255, 255};
    case 4: return {up, 0, 255, 255};
    default: return {255, 0, down, 255};
    }
}

void Outline(Canvas& c, Rgba col)
{
    // Dark pixels around every solid pixel, so light shapes read on any stage.
    Canvas copy = c;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            if (copy.Get(x, y).a) continue;
            // Only the four direct neighbours count, so corners stay thin. Get is clear beyond the
            // edge, so the border needs no separate check.
            if (copy.Get(x - 1, y).a || copy.Get(x + 1, y).a || copy.Get(x, y - 1).a || copy.Get(x, y + 1).a) c.Set(x, y, col);
        }
}

void Arrow(const SpriteJob& j, Canvas& c)
{
    const float w = float(j.width), h = float(j.height);
    // Inset by one pixel so that Outline has room to draw inside the canvas.
    c.FillPolygon({1, 1, w - 1, h / 2, 1, h - 1}, pal::kCream);
    Outline(c, pal::kInk);
}

void Pointer(const SpriteJob& j, int f, Canvas& c)
{
    const float w = float(j.width), h = float(j.height);
    const Rgba fill = f == 0 ? pal::kCream : f == 1 ? pal::kGold : pal::kBloodLight;
    c.FillPolygon({1, 1, w - 1, h * 0.62f, w * 0.55f, h * 0.62f, w * 0.62f, h - 1, w * 0.4f, h - 1, w * 0.35f, h * 0.7f, 1, h * 0.8f},
                  fill);
    Outline(c, pal::kInk);
}

// Menu marks too small for an outline: a light body with a dark lower-right edge.
void SmallMark(const SpriteJob& j, Canvas& c)
{
    c.FillRect(0, 0, j.width, j.height, pal::kCream);
    c.FillRect(j.width - 1, 0, 1, j.height, pal::kInk);
    c.FillRect(0, j.height - 1, j.width, 1, pal::kInk);
}

void Cursor(const SpriteJob& j, Canvas& c)
{
    const int w = j.width, h = j.height, arm = std::max(2, std::min(w, h) / 3);
    c.FillRect(0, 0, w, h, WithAlpha(pal::kCream, 40));
    // Each entry is a corner and the signs that point inward from it. With a shorter side of 24
    // the arms reach 8 pixels, so 9 are drawn because Line includes both ends.
    for (auto [x, y, dx, dy] : {std::array<int, 4>{0, 0, 1, 1}, {w - 1, 0, -1, 1}, {0, h - 1, 1, -1}, {w - 1, h - 1, -1, -1}}) {
        c.Line(x, y, x + dx * arm, y, pal::kGold);
        c.Line(x, y, x, y + dy * arm, pal::kGold);
    }
}

void SliderMark(const SpriteJob& j, Canvas& c)
{
    const float w = float(j.width), h = float(j.height);
    c.FillRect(j.width / 2 - std::max(1, j.width / 6), 0, std::max(1, j.width / 3), j.height, pal::kCream);
    // A triangle pointing down over the top of the stem, 0.6 of the width deep but no deeper than
    // the sprite.
    c.FillPolygon({0, 0, w, 0, w / 2, std::min(h, w * 0.6f)}, pal::kCream);
    Outline(c, pal::kInk);
}

// 5x7 letters for the pause picture.
const char* Letter(char ch)
{
    switch (ch) {
    case 'P': return "11110100011000111110100001000010000";
    case 'A': return "01110100011000111111100011000110001";
    case 'U': return "10001100011000110001100011000101110";
    case 'S': return "01111100001000001110000010000111110";
    case 'E': return "11111100001000011110100001000011111";
    case 'D': return "11110100011000110001100011000111110";
    default: return "00000000000000000000000000000000000";
    }
}

void PausedPicture(const SpriteJob& j, Canvas& c)
{
    const char* word = "PAUSED";
    const int letters = int(std::strlen(word));
    // A letter takes 6 cells across, the sixth being the gap. At 320 by 240 the scale is min(316 /
    // 36, 236 / 8) = 8, which makes the word 280 by 56 with its corner at (20, 92).
    const int scale = std::max(1, std::min((j.width - 4) / (letters * 6), (j.height - 4) / 8));
    const int tw = (letters * 6 - 1) * scale, th = 7 * scale;
    const int x0 = (j.width - tw) / 2, y0 = (j.height - th) / 2;
    c.FillRect(0, y0 - scale * 2, j.width, th + scale * 4, WithAlpha(pal::kInk, 150));
    for (int l = 0; l < letters; ++l) {
        const char* bits = Letter(word[l]);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (bits[y * 5 + x] == '1') {
                    // The shadow goes one pixel right and down, onto cells that are drawn later.
                    // Going left to right and top to bottom lets those cells cover it, so the ink
                    // shows only beside the strokes.
                    c.FillRect(x0 + (l * 6 + x) * scale + 1, y0 + y * scale + 1, scale, scale, pal::kInk);
                    c.FillRect(x0 + (l * 6 + x) * scale, y0 + y * scale, scale, scale, pal::kCream);
                }
    }
}

void Sword(const SpriteJob& j, Canvas& c, bool bloody)
{
    // Lies along the longer side; the grip at the start.
    const bool across = j.width >= j.height;
    const int len = across ? j.width : j.height, thick = across ? j.height : j.width;
    // Maps a position along the sword to a pixel. Upright sprites count from the bottom row, so
    // the grip is at the bottom and the tip at the top.
    auto put = [&](int along, int side, Rgba col) { across ? c.Set(along, side, col) : c.Set(side, len - 1 - along, col); };
    // For a length of 40 the grip takes positions 0 to 9, the guard 10 and the blade 11 to 39,
    // with the tip at 39.
    const int mid = thick / 2, grip = std::max(2, len / 4);
    for (int a = 0; a < len; ++a) {
        if (a < grip) {
            put(a, mid, (a % 2) ? pal::kInk : pal::kNavy);
            if (thick > 2) put(a, mid - 1, pal::kInk);
        } else if (a == grip) {
            for (int s = std::max(0, mid - 2); s <= std::min(thick - 1, mid + 2); ++s) put(a, s, pal::kGold);
        } else {
            const bool tip = a == len - 1;
            put(a, mid, tip ? pal::kSteelDark : pal::kSteel);
            // The second row needs a thickness above 2; thinner sprites stay a single line. Blood
            // replaces the bright edge on the far half only.
            if (thick > 2 && !tip) put(a, mid - 1, bloody && a > len / 2 ? pal::kBlood : pal::kCream);
        }
    }
}

void Sheath(const SpriteJob& j, Canvas& c)
{
    c.FillRect(0, 0, j.width, j.height, Rgba{48, 16, 20, 255});
    c.FillRect(0, 0, j.width, 1, Rgba{92, 36, 40, 255});
    c.FillRect(0, 0, 2, j.height, pal::kGold);
    c.FillRect(j.width - 2, 0, 2, j.height, pal::kGold);
}

void Hat(const SpriteJob& j, Canvas& c, bool second)
{
    const float w = float(j.width), h = float(j.height);
    if (!second) {  // a wide straw hat
        c.FillPolygon({0, h - 1, w / 2, 0, w, h - 1}, pal::kStraw);
        c.FillRect(0, j.height - 1, j.width, 1, pal::kStrawDark);
        for (int x = 2; x < j.width; x += 3) c.Line(j.width / 2, 0, x, j.height - 1, pal::kStrawDark);
        // The straw lines all meet at the peak and darken it; a line with equal ends repaints just
        // that pixel.
        c.Line(j.width / 2, 0, j.width / 2, 0, pal::kStraw);
    } else {  // a dark cap with a red band
        c.FillEllipse(w / 2, h * 0.62f, w / 2, h * 0.4f, pal::kInk);
        c.FillRect(0, int(h * 0.6f), j.width, std::max(1, j.height / 5), pal::kBlood);
    }
}

void Arm(const SpriteJob& j, Canvas& c)
{
    const bool across = j.width >= j.height;
    const float w = float(j.width), h = float(j.height), t = float(std::max(1, std::min(j.width, j.height)));
    const Rgba sleeve = pal::kNavy, skin{226, 182, 140, 255};
    if (across) {
        c.ThickLine(t / 2, h / 2, w * 0.7f, h / 2, t, sleeve);
        // The hand's centre lies half a thickness from the end, so the circle just touches the
        // edge, and it is drawn after the sleeve.
        c.FillEllipse(w - t / 2, h / 2, t / 2, t / 2, skin);
    } else {
        c.ThickLine(w / 2, t / 2, w / 2, h * 0.7f, t, sleeve);
        c.FillEllipse(w / 2, h - t / 2, t / 2, t / 2, skin);
    }
}

// A crescent sweep through the sprite's box: the stroke's trail.
void Swoosh(const SpriteJob& j, int f, Canvas& c, const string& base)
{
    const bool blocked = base.back() == 'b';
    const float w = float(j.width), h = float(j.height);
    const float fade = 1.0f - 0.7f * float(f) / float(std::max(1, j.frame_count));
    // Angles are in radians with y pointing down: 0 is right, negative is up and positive is down.
    // The high stroke starts at the upper left, and the low one ends at the lower left.
    float a0 = -1.4f, a1 = 1.2f;  // mid: across
    if (Starts(base, "high")) a0 = -2.6f, a1 = 0.3f;
    if (Starts(base, "low")) a0 = -0.3f, a1 = 2.4f;
    // A blocked stroke stops halfway: the high one runs from -2.6 to -1.15 instead of 0.3, and the
    // sparks fly from that end.
    if (blocked) a1 = a0 + (a1 - a0) * 0.5f;
    const float widest = std::max(1.0f, std::min(w, h) / 8.0f);
    // The radii leave room for the thickest disc, so outside very small sprites the trail ends
    // half a pixel short of the box.
    const float cx = w * 0.5f, cy = h * 0.5f, rx = std::max(1.0f, w * 0.5f - widest - 1), ry = std::max(1.0f, h * 0.5f - widest - 1);
    const int steps = 96;
    for (int s = 0; s < steps; ++s) {
        const float t = float(s) / float(steps - 1), a = a0 + (a1 - a0) * t;
        // The sine makes the trail thin at both ends and widest in the middle, while the alpha
        // below climbs from 30 percent at the start to full strength at the leading end.
        const float thick = 0.5f + widest * std::sin(t * 3.14159f);
        const int alpha = int(255 * fade * (0.3f + 0.7f * t));
        c.FillEllipse(cx + std::cos(a) * rx, cy + std::sin(a) * ry, thick, thick, WithAlpha(pal::kCream, alpha));
    }
    if (blocked) {  // sparks where the blades met
        const float a = a1;
        const float x = cx + std::cos(a) * rx, y = cy + std::sin(a) * ry;
        for (int k = 0; k < 6; ++k)
            c.Line(int(x), int(y), int(x + std::cos(float(k)) * 5), int(y + std::sin(float(k)) * 5), pal::kGold);
    }
}

void FogBand(const SpriteJob& j, Canvas& c)
{
    for (int y = 0; y < j.height; ++y) {
        const float v = std::sin(float(y) / float(std::max(1, j.height - 1)) * 3.14159f);
        for (int x = 0; x < j.width; ++x) {
            const float u = 0.75f + 0.25f * std::sin(float(x) * 0.05f + float(y) * 0.11f);
            // The alpha is cut down to whole tens, so the fog shows bands: at mid-height with u =
            // 0.75, 67 becomes 60. It falls to zero at the top and bottom rows.
            c.Set(x, y, WithAlpha(Rgba{220, 224, 232, 255}, int(90 * v * u) / 10 * 10));
        }
    }
}

}  // namespace

// Expects a canvas of the job's size. The painters return nothing, so each return uses the comma
// operator to run one and then give true.
bool Art_DrawEffectFrame(const SpriteJob& job, int32_t frame, Canvas& c)
{
    const string base = Starts(job.name, "spr_") ? job.name.substr(4) : job.name;
    if (base.empty()) return false;
    if (job.name == "sPaused") return PausedPicture(job, c), true;
    if (base == "bloodgeneric") return Splash(job, frame, c), true;
    if (base == "stain") return Stain(job, frame, c), true;
    if (base == "bloodrain") return RainDrop(job, frame, c, WithAlpha(pal::kBlood, 220)), true;
    if (base == "rain") return RainDrop(job, frame, c, pal::kRain), true;
    if (base == "rainwall") return RainWall(job, c), true;
    if (Starts(base, "waterfall")) return Waterfall(job, frame, c, Has(base, "blood"), base == "waterfall3"), true;
    if (Starts(base, "river")) return River(job, frame, c, Has(base, "blood")), true;
    if (base == "blood" || base == "blood2" || base == "blood3" || base == "shineblood")
        return Droplet(job, frame, c, base == "blood2" ? pal::kBloodDark : pal::kBlood, base == "shineblood"), true;
    // Must come before the tests for "grass" anywhere in the name, which would also match this
    // one; the same goes for "fgrass".
    if (base == "grassblade") {
        c.Line(job.width / 2, job.height - 1, job.width / 2, 0, pal::kGrass);
        c.Set(job.width / 2, 0, pal::kGrassLight);
        return true;
    }
    if (base == "fgrass") return ForegroundGrass(job, c), true;
    // Tested before "grass", because a cut name contains that word too and would otherwise be
    // drawn as a full tuft.
    if (Has(base, "grasscut")) return Stub(job, c, base), true;
    if (Has(base, "grass")) return Tuft(job, frame, c, base), true;
    if (base == "snow") return Flake(job, frame, c), true;
    if (base == "breath") return Puff(job, c), true;
    if (Starts(base, "wind")) return Wisp(job, c), true;
    if (Starts(base, "cloud")) return Cloud(job, frame, c), true;
    if (Starts(base, "fog")) return FogBand(job, c), true;
    if (base == "shine") return Shine(job, frame, c), true;
    if (base == "bg2") return Rocks(job, c), true;
    if (Starts(base, "wall")) return Ground(job, c, base), true;
    if (Starts(base, "bgfloor")) return Floorboards(job, c, base), true;
    if (base == "hsv1") {
        for (int x = 0; x < job.width; ++x) c.FillRect(x, 0, 1, job.height, Hue(float(x) / float(job.width)));
        return true;
    }
    if (base == "hsv3") {
        for (int x = 0; x < job.width; ++x) {
            // Runs from black in the first column to white in the last. The max avoids dividing by
            // zero for a width of 1, which gives black.
            const uint8_t v = uint8_t(255 * x / std::max(1, job.width - 1));
            c.FillRect(x, 0, 1, job.height, Rgba{v, v, v, 255});
        }
        return true;
    }
    if (base == "uiarrow") return Arrow(job, c), true;
    if (base == "mouse") return Pointer(job, frame, c), true;
    // Sprites under 8 pixels on their shorter side are caught here, before the larger drawings
    // that share these names.
    if ((base == "ui" || base == "ui2") && std::min(job.width, job.height) < 8) return SmallMark(job, c), true;
    if (base == "ui") return Cursor(job, c), true;
    if (base == "ui2") return SliderMark(job, c), true;
    // Answering true keeps the caller from falling back to a flat shape.
    if (base == "empty") return true;  // a deliberate blank
    if (base == "sword" || base == "swordb" || base == "swordblood") return Sword(job, c, base != "sword"), true;
    if (base == "sheath") return Sheath(job, c), true;
    if (base == "hat1" || base == "hat2") return Hat(job, c, base == "hat2"), true;
    if (base == "arm") return Arm(job, c), true;
    if (base == "highs" || base == "mids" || base == "lows" || base == "highsb" || base == "midsb" || base == "lowsb")
        return Swoosh(job, frame, c, base), true;
    return false;
}
