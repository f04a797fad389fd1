// Stage pictures in layers: sky, far range, near hills or buildings, then the
// ground from the fighters' floor line down. Variants of a stage share the
// layout and change light, weather and colour.
#include <cmath>
#include <string>
#include <vector>

#include "art.h"
#include "paint.h"

namespace {

using std::string;

// Paints stage backgrounds chosen by name. Art_DrawBackground strips an optional "bg_", derives a
// Light from words in the rest, tries exact names and then prefixes, and returns false for a name
// it does not know so that the caller can draw something else. The outdoor scene painters take a
// Sky palette for that light and paint back to front, each layer covering the one before, with
// Weather last. Randomness comes from an ArtRandom seeded with the name, so adding, dropping or
// reordering a draw changes everything drawn after it. Many positions are fixed pixels for a
// picture about 288 by 216.
bool SceneHas(const string& s, const char* w) { return s.find(w) != string::npos; }

enum class Light { kDay, kMorning, kEvening, kSunset, kNight, kRain, kFog, kSnow, kBlood };

// SkyFor fills this by position, so reordering the fields would silently swap colours in all its
// rows.
struct Sky {
    Rgba top, bottom, far, near, ground, ground_dark;
};

Sky SkyFor(Light l)
{
    switch (l) {
    case Light::kMorning: return {{120, 156, 210, 255}, {236, 208, 170, 255}, {128, 140, 172, 255}, {76, 104, 84, 255}, {70, 104, 56, 255}, {44, 70, 40, 255}};
    case Light::kEvening: return {{64, 58, 112, 255}, {226, 140, 96, 255}, {96, 72, 110, 255}, {58, 50, 70, 255}, {52, 60, 46, 255}, {32, 36, 30, 255}};
    case Light::kSunset: return {{120, 60, 80, 255}, {250, 170, 90, 255}, {150, 84, 80, 255}, {90, 50, 56, 255}, {96, 70, 56, 255}, {60, 40, 34, 255}};
    case Light::kNight: return {{10, 14, 34, 255}, {38, 50, 86, 255}, {30, 38, 66, 255}, {20, 28, 46, 255}, {22, 34, 42, 255}, {12, 18, 26, 255}};
    case Light::kRain: return {{70, 78, 92, 255}, {128, 136, 146, 255}, {88, 96, 108, 255}, {56, 66, 66, 255}, {48, 64, 48, 255}, {30, 40, 32, 255}};
    case Light::kFog: return {{176, 184, 192, 255}, {214, 218, 222, 255}, {170, 176, 184, 255}, {136, 146, 148, 255}, {100, 116, 98, 255}, {70, 84, 70, 255}};
    case Light::kSnow: return {{150, 168, 196, 255}, {220, 228, 238, 255}, {186, 196, 214, 255}, {140, 152, 170, 255}, {226, 234, 244, 255}, {180, 192, 210, 255}};
    case Light::kBlood: return {{40, 6, 10, 255}, {150, 30, 30, 255}, {90, 20, 26, 255}, {54, 12, 18, 255}, {70, 18, 20, 255}, {40, 8, 12, 255}};
    case Light::kDay:
    default: return {{88, 140, 214, 255}, {190, 220, 240, 255}, {126, 150, 186, 255}, {70, 110, 78, 255}, {78, 120, 58, 255}, {48, 80, 40, 255}};
    }
}

// The first match wins, so the order matters: "nightrain" also contains "rain" and would be lit as
// rain if that were tested before night. Words match anywhere in the name, and a name with none of
// them is day.
Light LightFor(const string& n)
{
    if (SceneHas(n, "blood")) return Light::kBlood;
    if (SceneHas(n, "snow")) return Light::kSnow;
    if (SceneHas(n, "nightrain") || SceneHas(n, "night")) return Light::kNight;
    if (SceneHas(n, "rain")) return Light::kRain;
    if (SceneHas(n, "fog")) return Light::kFog;
    if (SceneHas(n, "sunset") || SceneHas(n, "orange")) return Light::kSunset;
    if (SceneHas(n, "dawn")) return Light::kEvening;
    return Light::kDay;
}

constexpr int kFloor = 160;  // where the fighters stand on most stages

// A ridge line across the picture, filled below with `col`.
void Ridge(Canvas& c, ArtRandom& r, int base, int amplitude, int roughness, Rgba col)
{
    float y = float(base), slope = 0;
    for (int x = 0; x < c.width; ++x) {
        // A new slope is picked every `roughness` columns, starting with column 0. With amplitude
        // 26 and roughness 24 it lies within about 1.08 pixels per column either way.
        if (x % std::max(1, roughness) == 0) slope = (r.Unit() - 0.5f) * float(amplitude) / float(roughness) * 2.0f;
        // Limits the drift, with twice as much room above the base as below. For base 104 and
        // amplitude 26 the line stays between rows 78 and 117.
        y = std::clamp(y + slope, float(base - amplitude), float(base + amplitude / 2));
        // Fills down to the bottom of the canvas, so ridges must be drawn from far to near and the
        // ground after them.
        c.FillRect(x, int(y), 1, c.height - int(y), col);
    }
}

void SunOrMoon(Canvas& c, Light l, ArtRandom& r)
{
    if (l == Light::kNight) {
        for (int k = 0; k < 60; ++k) c.Blend(r.Range(0, c.width - 1), r.Range(0, kFloor - 60), Rgba{220, 224, 240, uint8_t(r.Range(90, 230))});
        c.FillEllipse(228, 36, 11, 11, Rgba{236, 232, 206, 255});
        // A smaller disc in roughly the sky's colour, shifted right and up, cuts the moon to a
        // crescent.
        c.FillEllipse(233, 32, 9, 9, Mix(SkyFor(l).top, SkyFor(l).bottom, 0.2f));
    } else if (l == Light::kSunset || l == Light::kEvening || l == Light::kMorning) {
        // The glow goes first so that the solid disc sits on top of it. The ridges that follow may
        // hide part of both.
        SoftDisc(c, 70, 104, 34, Rgba{255, 220, 150, 110});
        c.FillEllipse(70, 104, 14, 14, Rgba{255, 236, 190, 255});
    } else if (l == Light::kBlood) {
        c.FillEllipse(210, 50, 18, 18, Rgba{230, 60, 50, 255});
    } else if (l == Light::kDay) {
        c.FillEllipse(236, 30, 10, 10, Rgba{255, 248, 220, 255});
    }
}

void Weather(Canvas& c, Light l, ArtRandom& r)
{
    if (l == Light::kRain || l == Light::kBlood) {
        const Rgba streak = l == Light::kBlood ? WithAlpha(pal::kBlood, 90) : WithAlpha(pal::kRain, 70);
        for (int k = 0; k < 140; ++k) {
            const int x = r.Range(0, c.width - 1), y = r.Range(0, c.height - 1);
            // The integer division shifts the last three of the seven pixels one column right,
            // which gives the streak its slant.
            for (int s = 0; s < 7; ++s) c.Blend(x + s / 4, y + s, streak);
        }
    }
    if (l == Light::kFog || l == Light::kRain)
        for (int y = kFloor - 50; y < kFloor + 10; ++y)
            for (int x = 0; x < c.width; ++x) c.Blend(x, y, Rgba{210, 216, 222, uint8_t(40 - std::abs(y - kFloor + 20))});
    if (l == Light::kSnow)
        for (int k = 0; k < 110; ++k) c.Set(r.Range(0, c.width - 1), r.Range(0, c.height - 1), pal::kSnow);
}

// Covers everything below the floor line, including the fill that the ridges and cliffs leave
// there, so it has to come after them.
void DrawGround(Canvas& c, const Sky& s, int floor)
{
    VerticalBands(c, floor, c.height, s.ground, s.ground_dark, 4);
    c.FillRect(0, floor, c.width, 1, Mix(s.ground, pal::kCream, 0.2f));
}

void Trees(Canvas& c, ArtRandom& r, int base, Rgba col, int count)
{
    for (int k = 0; k < count; ++k) {
        const float x = float(r.Range(0, c.width)), h = float(r.Range(18, 40));
        // The trunk reaches slightly into the crown, which is painted over its top. For a height
        // of 40 the trunk starts 12 rows above the base and the crown spans 10 to 40 rows above
        // it.
        c.FillRect(int(x), base - int(h * 0.3f), 2, int(h * 0.3f) + 2, Mix(col, pal::kInk, 0.4f));
        c.FillPolygon({x - h * 0.28f, float(base) - h * 0.25f, x + 1, float(base) - h, x + 2 + h * 0.28f, float(base) - h * 0.25f}, col);
    }
}

// Plains and fields: rolling hills and a line of trees.
void Plains(Canvas& c, const string& n, Light l)
{
    const Sky s = SkyFor(l);
    ArtRandom r(n);
    VerticalBands(c, 0, kFloor, s.top, s.bottom, 8);
    SunOrMoon(c, l, r);
    Ridge(c, r, 104, 26, 24, s.far);
    Ridge(c, r, 132, 14, 16, Mix(s.near, s.far, 0.3f));
    // Trees stand at row 150 and the near ridge, in the same colour, is drawn afterwards, so their
    // feet merge into the hill.
    Trees(c, r, 150, s.near, 9);
    Ridge(c, r, 150, 6, 12, s.near);
    DrawGround(c, s, kFloor);
    Weather(c, l, r);
}

// Waterfall: cliffs either side of a falling sheet of water.
void WaterfallScene(Canvas& c, const string& n, Light l)
{
    const Sky s = SkyFor(l);
    ArtRandom r(n);
    VerticalBands(c, 0, kFloor, s.top, s.bottom, 8);
    Ridge(c, r, 90, 20, 20, s.far);
    const bool blood = l == Light::kBlood;
    const Rgba water = blood ? pal::kBlood : pal::kWater, light = blood ? pal::kBloodLight : pal::kWaterLight;
    c.FillRect(112, 20, 64, kFloor - 20, water);
    // The multiplication scatters the start rows without using the random source: x = 112 starts
    // at row 24 and x = 115 at row 45. Streaks that run past the floor are covered by the ground
    // later.
    for (int x = 112; x < 176; x += 3) c.FillRect(x, 20 + (x * 7) % 30, 1, kFloor - 40, light);
    // Both cliffs are painted after the water and meet its edges at columns 112 and 176.
    c.FillPolygon({0, 216, 0, 10, 60, 20, 112, 40, 112, 216}, s.near);
    c.FillPolygon({288, 216, 288, 0, 230, 24, 176, 40, 176, 216}, s.near);
    for (int k = 0; k < 30; ++k) c.FillRect(r.Range(0, 100), r.Range(30, 150), r.Range(4, 12), 1, Mix(s.near, pal::kCream, 0.15f));
    for (int k = 0; k < 30; ++k) c.FillRect(r.Range(186, 280), r.Range(30, 150), r.Range(4, 12), 1, Mix(s.near, pal::kCream, 0.15f));
    // Centred on the floor line and drawn before the ground, so only the upper half of the foam
    // remains visible.
    SoftDisc(c, 144, kFloor, 40, WithAlpha(pal::kFoam, 140));
    DrawGround(c, s, kFloor);
    Weather(c, l, r);
}

// Temple: a hall with a curved roof on a stone platform, lanterns at night.
void Temple(Canvas& c, const string& n, Light l)
{
    const Sky s = SkyFor(l);
    ArtRandom r(n);
    // The floor line here is row 176, not kFloor, and the sky bands run down to it.
    VerticalBands(c, 0, 176, s.top, s.bottom, 8);
    SunOrMoon(c, l, r);
    Ridge(c, r, 110, 24, 28, s.far);
    // Mixing in the near colour tints the building with the current light, so one set of base
    // colours serves all variants.
    const Rgba wood = Mix(Rgba{130, 40, 34, 255}, s.near, 0.35f), roof = Mix(Rgba{46, 50, 60, 255}, s.near, 0.3f);
    c.FillRect(64, 176 - 20, 160, 20, Mix(pal::kStone, s.near, 0.4f));
    c.FillRect(84, 86, 120, 70, wood);
    for (int x = 92; x < 200; x += 18) c.FillRect(x, 90, 4, 66, Mix(wood, pal::kInk, 0.4f));
    c.FillPolygon({52, 92, 236, 92, 214, 70, 74, 70}, roof);
    c.FillPolygon({80, 70, 208, 70, 184, 50, 104, 50}, roof);
    c.FillRect(48, 90, 192, 3, Mix(roof, pal::kInk, 0.4f));
    if (l == Light::kNight)
        for (int x : {100, 188}) {
            SoftDisc(c, float(x), 120, 10, Rgba{255, 190, 110, 120});
            c.FillRect(x - 2, 116, 5, 7, Rgba{255, 210, 140, 255});
        }
    // A reflecting stone floor.
    VerticalBands(c, 176, c.height, Mix(pal::kStone, s.bottom, 0.4f), Mix(pal::kStoneDark, s.top, 0.3f), 4);
    c.FillRect(0, 176, c.width, 1, Mix(pal::kStoneLight, s.bottom, 0.3f));
    Weather(c, l, r);
}

// Arena: a walled training ground with banners.
void Arena(Canvas& c, const string& n, Light l)
{
    const Sky s = SkyFor(l);
    ArtRandom r(n);
    VerticalBands(c, 0, 176, s.top, s.bottom, 8);
    SunOrMoon(c, l, r);
    Ridge(c, r, 100, 18, 30, s.far);
    const Rgba wall = Mix(Rgba{196, 176, 140, 255}, s.near, 0.35f);
    // The wall covers rows 110 to 175 and hides the lower part of the ridge; the floor begins
    // right below it at row 176.
    c.FillRect(0, 110, c.width, 66, wall);
    c.FillRect(0, 106, c.width, 4, Mix(Rgba{60, 56, 60, 255}, s.near, 0.3f));
    for (int x = 0; x < c.width; x += 24) c.FillRect(x, 110, 1, 66, Mix(wall, pal::kInk, 0.25f));
    for (int x : {44, 144, 244}) {
        c.FillRect(x - 1, 84, 2, 40, pal::kWoodDark);
        c.FillRect(x + 1, 86, 14, 24, Mix(pal::kBlood, s.near, 0.25f));
    }
    if (l == Light::kSnow) {
        VerticalBands(c, 176, c.height, pal::kSnow, pal::kSnowShade, 4);
        c.FillRect(0, 104, c.width, 3, pal::kSnow);  // on the wall's coping
    } else {
        VerticalBands(c, 176, c.height, Mix(Rgba{190, 160, 120, 255}, s.bottom, 0.3f), Mix(Rgba{120, 96, 70, 255}, s.top, 0.3f), 4);
    }
    Weather(c, l, r);
}

// Indoors: a wooden hall with paper screens, the light through them changes.
void Indoors(Canvas& c, const string& n, Light l)
{
    ArtRandom r(n);
    // Only evening and rain have their own paper colour; any other light gives the cream one.
    const Rgba paper = l == Light::kEvening ? Rgba{232, 170, 120, 255} : l == Light::kRain ? Rgba{150, 160, 170, 255} : Rgba{236, 226, 196, 255};
    c.FillRect(0, 0, c.width, c.height, pal::kWoodDark);
    c.FillRect(0, 0, c.width, 20, Mix(pal::kWoodDark, pal::kInk, 0.4f));
    for (int x = 16; x < c.width; x += 64) {
        c.FillRect(x, 40, 56, 110, paper);
        for (int gx = x; gx <= x + 56; gx += 14) c.FillRect(gx, 40, 1, 110, pal::kWood);
        // The last horizontal bar falls on row 150 and is covered by the wooden beam drawn after
        // the loop.
        for (int gy = 40; gy <= 150; gy += 22) c.FillRect(x, gy, 56, 1, pal::kWood);
        if (l == Light::kRain)
            for (int k = 0; k < 20; ++k) c.Set(x + r.Range(1, 55), 40 + r.Range(1, 108), Rgba{110, 120, 134, 255});
    }
    c.FillRect(0, 150, c.width, 10, pal::kWood);
    // DrawGround reads only the two ground colours, so the other four are left zeroed.
    DrawGround(c, {{}, {}, {}, {}, pal::kWood, pal::kWoodDark}, kFloor);
}

// A flat frame over everything: a soft vignette at the edges.
void Vignette(Canvas& c)
{
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const float u = (float(x) + 0.5f) / float(c.width) * 2 - 1, v = (float(y) + 0.5f) / float(c.height) * 2 - 1;
            const float d = std::max(0.0f, std::sqrt(u * u * 0.6f + v * v * 0.6f) - 0.55f);
            // Dividing and multiplying by 12 turns the falloff into visible steps. The middle of a
            // side gives about 66, stepped down to 60, and a corner would give over 160 but is
            // held at 120.
            const int a = std::min(120, int(d * 300)) / 12 * 12;
            // Uses Set, not Blend: the black and its alpha are stored as the picture itself, to be
            // laid over something else. Pixels with alpha 0 are left as they were.
            if (a > 0) c.Set(x, y, Rgba{0, 0, 0, uint8_t(a)});
        }
}

// A foreground strip of grass along the bottom; the rest clear.
void GrassOverlay(Canvas& c, const string& n, Rgba dark, Rgba mid, Rgba tip)
{
    ArtRandom r(n);
    const int base = c.height;
    for (int x = 0; x < c.width; ++x) {
        const int h = r.Range(10, 34);
        const int lean = r.Range(-3, 3);
        // Every third column gets the dark colour so that single blades stand out. The solid strip
        // at the end of the function covers their roots.
        c.Line(x, base - 1, x + lean, base - h, x % 3 ? mid : dark);
        c.Set(x + lean, base - h, tip);
    }
    c.FillRect(0, base - 8, c.width, 8, dark);
}

void Screen(Canvas& c)
{
    // Horizontal lines like a worn painting on the wall.
    for (int y = 0; y < c.height; ++y) c.FillRect(0, y, c.width, 1, y % 3 ? Rgba{200, 190, 170, 255} : Rgba{150, 140, 120, 255});
    c.FillEllipse(144, 90, 40, 40, Rgba{170, 60, 50, 255});
}

}  // namespace

bool Art_DrawBackground(const string& name, Canvas& c)
{
    if (c.width <= 0 || c.height <= 0) return false;
    // The shortened name also seeds the random source, so "bg_plains" and "plains" give the same
    // picture.
    const string n = name.rfind("bg_", 0) == 0 ? name.substr(3) : name;
    const Light l = LightFor(n);
    // The comma expression paints first and then yields true. Exact names have to be tested before
    // the prefixes further down, or "field1" would be taken for a "field" stage.
    if (n == "overlay") return Vignette(c), true;
    if (n == "grassoverlay") return GrassOverlay(c, n, pal::kGrassDark, pal::kGrass, pal::kGrassLight), true;
    if (n == "grassoverlaydark") return GrassOverlay(c, n, pal::kDarkGrassDark, pal::kDarkGrass, pal::kDarkGrassLight), true;
    if (n == "grassoverlaysnow") return GrassOverlay(c, n, pal::kSnowShade, pal::kGrassDark, pal::kSnow), true;
    if (n == "field1" || n == "field2" || n == "field5" || n == "fieldblood") {
        const Rgba tip = n == "field5" ? pal::kSnow : n == "fieldblood" ? pal::kBloodLight : pal::kGrassLight;
        const Rgba mid = n == "fieldblood" ? pal::kBlood : n == "field2" ? pal::kDarkGrass : pal::kGrass;
        return GrassOverlay(c, n, n == "fieldblood" ? pal::kBloodDark : pal::kDarkGrassDark, mid, tip), true;
    }
    if (n == "screen") return Screen(c), true;
    // Only the glow and the disc are painted; the rest of the canvas stays as it was passed in.
    if (n == "sun") {
        SoftDisc(c, 220, 60, 50, Rgba{255, 200, 120, 120});
        c.FillEllipse(220, 60, 20, 20, Rgba{255, 236, 180, 255});
        return true;
    }
    if (n == "cloudsorange") {
        VerticalBands(c, 0, c.height, Rgba{110, 60, 90, 255}, Rgba{250, 170, 90, 255}, 10);
        ArtRandom r(n);
        for (int k = 0; k < 14; ++k)
            c.FillEllipse(float(r.Range(0, c.width)), float(r.Range(20, 120)), float(r.Range(20, 50)), float(r.Range(5, 10)), Rgba{240, 140, 110, 255});
        return true;
    }
    if (n == "mountainorange") {
        ArtRandom r(n);
        // No sky is drawn, so the area above the ridges is left untouched.
        Ridge(c, r, 130, 50, 40, Rgba{110, 56, 62, 255});
        Ridge(c, r, 160, 20, 20, Rgba{70, 36, 46, 255});
        return true;
    }
    if (n == "custom" || n == "customf") {
        // Plain placeholders for a player's own picture: a neutral sky or a clear foreground.
        if (n == "custom") Plains(c, n, Light::kFog);
        else GrassOverlay(c, n, pal::kDarkGrassDark, pal::kDarkGrass, pal::kDarkGrassLight);
        return true;
    }
    if (n.rfind("waterfall", 0) == 0) return WaterfallScene(c, n, n == "waterfall2" ? Light::kEvening : l), true;
    if (n.rfind("temple", 0) == 0) return Temple(c, n, l), true;
    if (n.rfind("arena", 0) == 0) return Arena(c, n, n == "arena" ? Light::kSnow : l), true;  // the plain arena is the snowy one
    if (n == "indoors") return Indoors(c, n, Light::kDay), true;
    if (n.rfind("interior", 0) == 0) return Indoors(c, n, l == Light::kRain ? Light::kRain : Light::kEvening), true;
    // Two names have a fixed light, "field" being night and "fieldday" day; the others keep what
    // LightFor found in the name.
    if (n.rfind("field", 0) == 0) return Plains(c, n, n == "field" ? Light::kNight : n == "fieldday" ? Light::kDay : l), true;
    if (n.rfind("background", 0) == 0) {
        // Numbered stage skies: the plains and field stages' weather and times of day.
        static const Light kByNumber[] = {Light::kDay,  Light::kMorning, Light::kDay,     Light::kEvening, Light::kMorning, Light::kDay,
                                          Light::kFog,  Light::kRain,    Light::kRain,    Light::kBlood,   Light::kNight,   Light::kSnow,
                                          Light::kSnow};
        // Skips the ten letters of "background". "background7" gives 7 and so rain, while the bare
        // word gives 0 and so day.
        const int k = std::atoi(n.c_str() + 10);
        if (k == 2) return Vignette(c), true;  // drawn in front of the instances
        // The bound 13 must match the number of entries in the table; numbers outside it fall back
        // to day.
        return Plains(c, n, k >= 0 && k < 13 ? kByNumber[k] : Light::kDay), true;
    }
    return false;
}
