/*
 * Computes the runner's built-in images in code: particle shapes from distance formulas and noise,
 * a font page from a packed table, and two splash cards. RunnerImage_Pixels turns an image number
 * into pixels, and RunnerImage_BuildTable encodes each number in turn as PNG into one block led by
 * a directory of sizes and offsets. RunnerImage_ContactSheet lays the shapes side by side on grey.
 * Nothing is kept between calls, so the same number gives the same pixels.
 */
#include "draw/assets/runner_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory/memory.h"
#include "draw/text/font.h"
#include "draw/particles/particle_type.h"
#include "gfx/images/image_codecs.h"

namespace {

constexpr float kPi = 3.14159265f;

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
float SmoothStep(float edge0, float edge1, float v)
{
    // Gives 0 up to edge0, 1 from edge1 on, and a smooth curve between: for edges 28 and 31, v =
    // 29.5 gives t = 0.5 and the result 0.5. The edges must differ, as their distance is the
    // divisor. The shapes use 1 minus this for a soft outer edge.
    const float t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// Repeatable value noise in [0, 1) so cloudy shapes look the same every build.
float Hash(int x, int y)
{
    // Unsigned arithmetic wraps by definition, so negative coordinates are fine here. The low 16
    // bits over 65536 stay below 1.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}
float Noise(float x, float y)
{
    // Floor, not a cast, keeps fx and fy in 0..1 for negative input too, which the shapes reach: x
    // = -31.5 in the explosion samples at -0.5, cell -1 with fx = 0.5.
    const int xi = int(std::floor(x)), yi = int(std::floor(y));
    const float fx = x - float(xi), fy = y - float(yi);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = Hash(xi, yi), b = Hash(xi + 1, yi), c = Hash(xi, yi + 1), d = Hash(xi + 1, yi + 1);
    // Blends along x on the upper and the lower row of the cell, then between the two rows by sy.
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}
float Fractal(float x, float y)
{
    // The weights add up to 1, so the sum keeps the range of a single Noise; each further layer is
    // twice as fine and counts for less.
    return (Noise(x, y) * 0.5f + Noise(x * 2, y * 2) * 0.3f + Noise(x * 4, y * 4) * 0.2f);
}

// Coverage 0..1 of shape at (x, y) measured from the image centre in pixels.
float Coverage(int shape, float x, float y)
{
    const float r = std::sqrt(x * x + y * y);
    const float a = std::atan2(y, x);
    switch (shape) {
    case kShapePixel: return 1 - SmoothStep(1.0f, 3.0f, std::max(std::fabs(x), std::fabs(y)));
    case kShapeDisk: return 1 - SmoothStep(28.0f, 31.0f, r);
    case kShapeSquare: return 1 - SmoothStep(26.0f, 30.0f, std::max(std::fabs(x), std::fabs(y)));
    case kShapeLine: return (1 - SmoothStep(1.5f, 3.5f, std::fabs(y))) * (1 - SmoothStep(26.0f, 31.0f, std::fabs(x)));
    case kShapeStar: {
        // Five points: the radius swings between the inner and the outer one.
        const float swing = std::fabs(std::fmod(a * 5 / (2 * kPi) + 10.25f, 1.0f) - 0.5f) * 2;
        const float edge = 12 + 18 * swing * swing;
        return 1 - SmoothStep(edge - 2, edge + 1, r);
    }
    case kShapeCircle: return 1 - SmoothStep(1.0f, 2.5f, std::fabs(r - 28));
    // A bell curve around radius 22; the second factor brings it to zero by radius 31, before the
    // image ends.
    case kShapeRing: return std::exp(-(r - 22) * (r - 22) / 32) * (1 - SmoothStep(29.0f, 31.0f, r));
    case kShapeSphere: return Clamp01(1 - r / 31) * Clamp01(1 - r / 31) * 0.6f + (1 - SmoothStep(20.0f, 31.0f, r)) * 0.4f;
    case kShapeFlare: {
        const float core = std::exp(-r * r / 40);
        // The product of x and y is 0 on both axes, so the rays lie there: (10, 0) gives 1 before
        // the fade, (10, 10) almost 0.
        const float rays = std::exp(-std::fabs(x) * std::fabs(y) / 6) * Clamp01(1 - r / 31);
        return Clamp01(core + rays * 0.8f + Clamp01(1 - r / 31) * 0.15f);
    }
    case kShapeSpark: {
        // Distance to the nearer of the two diagonals; 1.4142 is the square root of 2.
        const float d = std::min(std::fabs(x - y), std::fabs(x + y)) / 1.4142f;
        const float cross = std::exp(-std::min(std::fabs(x), std::fabs(y)) * 1.2f) * Clamp01(1 - r / 31);
        const float diagonal = std::exp(-d * 1.5f) * Clamp01(1 - r / 20) * 0.6f;
        return Clamp01(cross + diagonal + std::exp(-r * r / 8));
    }
    case kShapeExplosion: {
        const float n = Fractal(x / 9 + 3, y / 9 + 7);
        // The noise factor reaches up to 1.2, hence the clamp. The offsets added to x and y sample
        // a different part of the noise for each cloudy shape.
        return Clamp01((1 - SmoothStep(14.0f, 31.0f, r)) * (0.45f + 0.75f * n));
    }
    case kShapeCloud: {
        const float n = Fractal(x / 14 + 11, y / 14 + 5);
        return Clamp01((1 - SmoothStep(8.0f, 31.0f, r)) * (0.3f + 0.9f * n));
    }
    case kShapeSmoke: {
        const float n = Fractal(x / 7 + 19, y / 7 + 2);
        return Clamp01((1 - SmoothStep(4.0f, 30.0f, r)) * (0.2f + 0.8f * n));
    }
    case kShapeSnow: {
        // Six arms with short side twigs.
        float best = 0;
        for (int k = 0; k < 6; ++k) {
            const float t = float(k) * kPi / 3;
            // Turns the point into the arm's own axes: distance along the arm and sideways from
            // it. Taking the maximum over the arms keeps their overlap at the centre from adding
            // up past 1.
            const float along = x * std::cos(t) + y * std::sin(t), across = -x * std::sin(t) + y * std::cos(t);
            if (along < 0 || along > 28) continue;
            best = std::max(best, 1 - SmoothStep(1.0f, 2.5f, std::fabs(across)));
            // Twigs leave the arm at 16 and spread to both sides: at along = 21 they lie 4 pixels
            // from its middle.
            const float twig = std::fabs(std::fabs(across) - (along - 16) * 0.8f);
            if (along > 16 && along < 26) best = std::max(best, 1 - SmoothStep(0.8f, 2.0f, twig));
        }
        return best;
    }
    default: return 0;
    }
}

RgbaImage Blank(int w, int h)
{
    RgbaImage image;
    image.width = w, image.height = h;
    image.rgba.assign(size_t(w) * size_t(h) * 4, 0);
    return image;
}

void Put(RgbaImage& image, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // No bounds are checked: the caller keeps x and y inside the image.
    uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

RgbaImage FontPage()
{
    RgbaImage image = Blank(kBuiltinFontWidth, kBuiltinFontHeight);
    for (int i = 0; i < kBuiltinFontWidth * kBuiltinFontHeight; ++i) {
        const uint8_t pair = kBuiltinFontImage[i / 2];
        // Two pixels share a byte, the high half first. Times 17 spreads 0..15 over 0..255, so a
        // byte 0x8F gives alpha 136, then 255.
        const uint8_t alpha = uint8_t(((i & 1) ? pair & 0xF : pair >> 4) * 17);
        Put(image, i % kBuiltinFontWidth, i / kBuiltinFontWidth, 255, 255, 255, alpha);
    }
    return image;
}

// Two plain splash cards: crossed blades over a dark ground, one per tone.
RgbaImage Splash(int variant)
{
    RgbaImage image = Blank(256, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const float fx = float(x) - 128, fy = float(y) - 64;
            // Vertical distance to the nearer of two lines crossing at the centre of the card.
            const float blade = std::min(std::fabs(fx * 0.45f - fy), std::fabs(fx * 0.45f + fy));
            const float on = (1 - SmoothStep(1.0f, 3.0f, blade)) * (1 - SmoothStep(48.0f, 56.0f, std::fabs(fx)));
            const uint8_t ground = uint8_t(24 + variant * 16 + y / 8);
            const uint8_t v = uint8_t(float(ground) + (235 - float(ground)) * on);
            // Variant 1 gets a bluish tone; at full blade brightness its blue is 235 + 20 = 255,
            // just within a byte.
            Put(image, x, y, v, v, uint8_t(std::min(255, int(v) + 20 * variant)), 255);
        }
    return image;
}

// Writes in the machine's byte order; the four bytes must already exist in the vector.
void U32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); }

}  // namespace

RgbaImage RunnerImage_Shape(int shape)
{
    RgbaImage image = Blank(kShapeImageSide, kShapeImageSide);
    for (int y = 0; y < kShapeImageSide; ++y)
        for (int x = 0; x < kShapeImageSide; ++x) {
            // 31.5 falls between pixels 31 and 32, so pixels 0 and 63 lie equally far from the
            // centre.
            const float c = Coverage(shape, float(x) - 31.5f, float(y) - 31.5f);
            Put(image, x, y, 255, 255, 255, uint8_t(std::lround(Clamp01(c) * 255)));
        }
    return image;
}

RgbaImage RunnerImage_Pixels(int index)
{
    // Tested before the fixed numbers, so a kShapeCount of 15 or more would hide the font page.
    // Numbers matched by no test, 0 among them, give a fully transparent image.
    if (index >= 1 && index <= kShapeCount) return RunnerImage_Shape(index - 1);
    if (index == 15) return FontPage();
    if (index == 16 || index == 17) return Splash(index - 16);
    return Blank(kShapeImageSide, kShapeImageSide);
}

std::vector<uint8_t> RunnerImage_BuildTable()
{
    // The directory takes 4 bytes for the count and 8 for each image, so 256 bytes hold at most 31
    // images. More would write over image data or past the end.
    constexpr size_t kFirstImage = 256;
    std::vector<uint8_t> table(kFirstImage, 0);
    U32(table, 0, kRunnerImageCount);
    for (int i = 0; i < kRunnerImageCount; ++i) {
        const RgbaImage image = RunnerImage_Pixels(i);
        uint8_t* png = nullptr;
        size_t size = 0;
        // One image that fails to encode drops the whole table, so the caller sees an empty vector
        // rather than a partial one.
        if (!PNG_Encode(image.rgba.data(), image.width, image.height, &png, &size)) return {};
        U32(table, 4 + size_t(i) * 8, uint32_t(size));
        // Must come before the insert: the table's present size is where this image will start,
        // 256 for the first. Image 2 has its size at byte 20 and its offset at 24.
        U32(table, 8 + size_t(i) * 8, uint32_t(table.size()));
        table.insert(table.end(), png, png + size);
        MM_FREE(png);
    }
    return table;
}

RgbaImage RunnerImage_ContactSheet()
{
    constexpr int kGap = 4, kSide = kShapeImageSide;
    RgbaImage sheet = Blank(kShapeCount * (kSide + kGap) + kGap, kSide + 2 * kGap);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) Put(sheet, x, y, 64, 64, 64, 255);
    for (int s = 0; s < kShapeCount; ++s) {
        const RgbaImage shape = RunnerImage_Shape(s);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const uint8_t a = shape.rgba[(size_t(y) * kSide + size_t(x)) * 4 + 3];
                // White laid over the grey 64 by alpha: 0 stays 64, 128 gives 159, 255 gives 255.
                const uint8_t v = uint8_t(64 + (255 - 64) * a / 255);
                Put(sheet, kGap + s * (kSide + kGap) + x, kGap + y, v, v, v, 255);
            }
    }
    return sheet;
}
