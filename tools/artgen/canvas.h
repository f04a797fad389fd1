// An RGBA picture to draw stand-in art into, with the few shapes the
// generators need. Pixels are 0xAABBGGRR words (R in the low byte), the
// order PNG rows are written in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
inline bool operator==(Rgba x, Rgba y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }

struct Canvas {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;  // row-major, top row first; transparent black to start

    Canvas() = default;
    Canvas(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), Rgba{0, 0, 0, 0}) {}

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Rgba Get(int x, int y) const { return Inside(x, y) ? pixels[size_t(y) * size_t(width) + size_t(x)] : Rgba{0, 0, 0, 0}; }
    void Set(int x, int y, Rgba c)
    {
        if (Inside(x, y)) pixels[size_t(y) * size_t(width) + size_t(x)] = c;
    }
    // Source-over blending of a colour with its alpha.
    void Blend(int x, int y, Rgba c)
    {
        if (!Inside(x, y) || c.a == 0) return;
        Rgba& d = pixels[size_t(y) * size_t(width) + size_t(x)];
        if (c.a == 255 || d.a == 0) {
            d = c;
            return;
        }
        const int sa = c.a, da = d.a * (255 - sa) / 255, oa = sa + da;
        d.r = uint8_t((c.r * sa + d.r * da) / oa);
        d.g = uint8_t((c.g * sa + d.g * da) / oa);
        d.b = uint8_t((c.b * sa + d.b * da) / oa);
        d.a = uint8_t(oa);
    }
    void FillRect(int x, int y, int w, int h, Rgba c)
    {
        for (int j = std::max(0, y); j < std::min(height, y + h); ++j)
            for (int i = std::max(0, x); i < std::min(width, x + w); ++i) Set(i, j, c);
    }
    // A one-pixel line from (x0, y0) to (x1, y1), both ends included.
    void Line(int x0, int y0, int x1, int y1, Rgba c)
    {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        for (int err = dx + dy;;) {
            Set(x0, y0, c);
            if (x0 == x1 && y0 == y1) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    }
    // A line `thickness` pixels wide, drawn as discs along the segment.
    void ThickLine(float x0, float y0, float x1, float y1, float thickness, Rgba c)
    {
        const float len = std::hypot(x1 - x0, y1 - y0);
        const int steps = std::max(1, int(std::ceil(len * 2)));
        for (int s = 0; s <= steps; ++s) {
            const float t = float(s) / float(steps);
            FillEllipse(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thickness * 0.5f, thickness * 0.5f, c);
        }
    }
    // Pixels whose centres lie inside the ellipse.
    void FillEllipse(float cx, float cy, float rx, float ry, Rgba c)
    {
        if (rx <= 0 || ry <= 0) return;
        for (int j = int(std::floor(cy - ry)); j <= int(std::ceil(cy + ry)); ++j)
            for (int i = int(std::floor(cx - rx)); i <= int(std::ceil(cx + rx)); ++i) {
                const float u = (float(i) + 0.5f - cx) / rx, v = (float(j) + 0.5f - cy) / ry;
                if (u * u + v * v <= 1.0f) Set(i, j, c);
            }
    }
    // Even-odd fill of a polygon given as x, y pairs.
    void FillPolygon(const std::vector<float>& xy, Rgba c)
    {
        const size_t n = xy.size() / 2;
        if (n < 3) return;
        float top = xy[1], bottom = xy[1];
        for (size_t k = 0; k < n; ++k) top = std::min(top, xy[2 * k + 1]), bottom = std::max(bottom, xy[2 * k + 1]);
        std::vector<float> xs;
        for (int j = std::max(0, int(std::floor(top))); j <= std::min(height - 1, int(std::ceil(bottom))); ++j) {
            const float sy = float(j) + 0.5f;
            xs.clear();
            for (size_t k = 0; k < n; ++k) {
                const float ax = xy[2 * k], ay = xy[2 * k + 1];
                const float bx = xy[2 * ((k + 1) % n)], by = xy[2 * ((k + 1) % n) + 1];
                if ((ay <= sy) != (by <= sy)) xs.push_back(ax + (sy - ay) / (by - ay) * (bx - ax));
            }
            std::sort(xs.begin(), xs.end());
            for (size_t k = 0; k + 1 < xs.size(); k += 2)
                for (int i = int(std::ceil(xs[k] - 0.5f)); i <= int(std::floor(xs[k + 1] - 0.5f)); ++i) Set(i, j, c);
        }
    }
    // Copies `src` with its top-left corner at (x, y), blending.
    void Draw(const Canvas& src, int x, int y)
    {
        for (int j = 0; j < src.height; ++j)
            for (int i = 0; i < src.width; ++i) Blend(x + i, y + j, src.Get(i, j));
    }
};
