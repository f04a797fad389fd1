// Drawing, masks and hit tests of vector sprites.
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_vector.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/colour.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/pipeline/matrix.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"

namespace {

// Scale from shape units to pixels: 200 units come out as 10 pixels at scale 1. DrawVector also
// divides by it, to bring a pixel origin into shape units.
constexpr float kTwip = 0.05f;
// These values go to different states: 8 as a stencil function lets pixels through, while 8 as a
// stencil pass operation counts down.
constexpr uint32_t kStencilAlways = 8, kStencilEqual = 3;
constexpr uint32_t kStencilKeep = 1, kStencilIncr = 7, kStencilDecr = 8;
// The order matters: DrawVector and DrawShape read render[4] as the colour write mask and
// render[5] as the depth write switch. SavedStates::render must have as many slots as this list.
constexpr int kSavedStates[] = {GPU_STENCILREF, GPU_STENCILENABLE, GPU_STENCILFUNC, GPU_STENCILPASS,
                                GPU_COLORWRITEENABLE, GPU_ZWRITEENABLE};

VectorSettings g_settings;

// Object matrix then `then`.
VectorMatrix Compose(const VectorMatrix& m, const VectorMatrix& then)
{
    // The order of the arguments matters. A move by 10 followed by a scale of 2 gives tx = 2 * 10
    // = 20; with the two swapped, tx stays 10.
    VectorMatrix r;
    r.a = then.a * m.a + then.c * m.b;
    r.c = then.a * m.c + then.c * m.d;
    r.tx = then.a * m.tx + then.c * m.ty + then.tx;
    r.b = then.b * m.a + then.d * m.b;
    r.d = then.b * m.c + then.d * m.d;
    r.ty = then.b * m.tx + then.d * m.ty + then.ty;
    return r;
}

// A row-vector 4 x 4 matrix as the 2D map it makes of the plane z = 0.
VectorMatrix FromMatrix(const Matrix& m)
{
    // The z and w columns are dropped, so the result matches the full transform only where w stays
    // 1, as it does for scales, rotations about z and translations.
    VectorMatrix r;
    r.a = m.m[0];
    r.c = m.m[4];
    r.tx = m.m[12];
    r.b = m.m[1];
    r.d = m.m[5];
    r.ty = m.m[13];
    return r;
}

// Scale, rotation by degrees, translation (the matrix of a placed shape).
VectorMatrix Placement(float xscale, float yscale, float angle, float x, float y)
{
    // The shape's own origin lands on (x, y), since the translation comes last; no sprite origin
    // is taken off here, unlike in DrawVector. With xscale 2 the factor is 0.1, so 200 units span
    // 20 pixels.
    const Matrix m = Matrix_Multiply(Matrix_Multiply(Matrix_BuildScaling(kTwip * xscale, kTwip * yscale, 1.0f),
                                                     Matrix_BuildRotationZ(angle)),
                                     Matrix_BuildTranslation(x, y, 0.0f));
    return FromMatrix(m);
}

// A multiplier of 256 means one, because the results are divided by 256; the additions are in
// channel steps of 0..255. The order is red first and alpha last, not that of a packed colour.
struct ColourTransform {
    int32_t mult[4] = {256, 256, 256, 256};  // red, green, blue, alpha
    int32_t add[4] = {};
};

struct VectorDrawColour {
    int32_t channel[4];  // red, green, blue, alpha of the draw colour
};

// Takes 64 bits so that a sum far out of range ends at 0 or 255 rather than wrapping before the
// test.
uint32_t Clamp(int64_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The channels are shifted in without masking, so each must already be within 0..255, as Clamp
// leaves it; a larger one would spill into its neighbour.
uint32_t PackColour(const uint32_t c[4]) { return (c[3] << 24) | (c[0] << 16) | (c[1] << 8) | c[2]; }

// A solid style colour through the draw colour and the transform.
uint32_t SolidColour(uint32_t style, const VectorDrawColour& draw, const ColourTransform& t)
{
    // Unpacks 0xAARRGGBB into the red, green, blue, alpha order that the draw colour and the
    // transform use, so one loop can serve the four channels.
    const int32_t s[4] = {int32_t((style >> 16) & 0xFF), int32_t((style >> 8) & 0xFF), int32_t(style & 0xFF),
                          int32_t(style >> 24)};
    // The style is first multiplied by the draw colour, then by the transform, and each division
    // by 256 drops the fraction. Style 255 with draw colour 255 gives 65025 / 256 = 254 even when
    // the multiplier is 256.
    uint32_t out[4];
    // In 64 bits: a block's transform words may be any int.
    for (int k = 0; k < 4; ++k)
        out[k] = Clamp(int64_t(t.add[k]) + int64_t(t.mult[k]) * ((s[k] * draw.channel[k]) / 256) / 256);
    return PackColour(out);
}

// The vertex colour for textured fills: there is no style colour to fold in, as the texels supply
// it. With multiplier 256 and no addition, a draw channel of 255 stays 255.
uint32_t TexturedColour(const VectorDrawColour& draw, const ColourTransform& t)
{
    uint32_t out[4];
    for (int k = 0; k < 4; ++k) out[k] = Clamp(int64_t(t.add[k]) + int64_t(t.mult[k]) * draw.channel[k] / 256);
    return PackColour(out);
}

// The fringe's outer colour: alpha 0 from the draw colour plus the alpha addition.
uint32_t OuterColour(uint32_t inner, const ColourTransform& t) { return (inner & 0x00FFFFFFu) | (Clamp(t.add[3]) << 24); }

// Scratch space for transformed vertices and their fringe points, two floats per vertex. The fixed
// size is what the vertex limits in EmitShape and CollisionShape protect: a higher index would
// write past the end.
struct Tables {
    std::vector<float> points, fringe;
    Tables() : points(size_t(kMaxVectorVertices) * 2), fringe(size_t(kMaxVectorVertices) * 2) {}
};

Tables& VectorTables()
{
    // Built once, on first use, and shared by EmitPart and CollisionShape. Each path overwrites
    // the last one's points, so nothing may be kept here between paths, and two threads must not
    // use it together.
    static Tables tables;
    return tables;
}

// What a path is painted with.
struct Paint {
    DeviceTexture* texture = nullptr;
    // FillPaint sets colour but not outer; EmitShape derives outer from the finished colour
    // afterwards.
    uint32_t colour = 0, outer = 0;
    // When false, Vertex leaves u and v at 0, which suits the plain white texture of solid fills
    // and lines.
    bool textured = false;
    VectorMatrix uv;  // from untransformed vertices
    float u_scale = 1, v_scale = 1, u_offset = 0, v_offset = 0;  // onto a page entry's rectangle
    bool repeat = false;
};

// Fills in the texture and the mapping of 0..1 onto the entry's rectangle; uv and colour are left
// to the caller. False means there is nothing to sample and the path is not drawn.
bool EntryPaint(const CSprite& sprite, int32_t entry, Paint* paint)
{
    if (entry < 0 || size_t(entry) >= sprite.entries.size() || sprite.entries[size_t(entry)] == nullptr) return false;
    const TexturePageEntry& e = *sprite.entries[size_t(entry)];
    if (!GR_Texture_Exists(e.texture)) return false;
    const float pw = GR_Texture_GetWidth(e.texture), ph = GR_Texture_GetHeight(e.texture);
    // Both sizes are divisors below.
    if (pw <= 0 || ph <= 0) return false;
    paint->texture = Texture_ForSampling(GR_Texture_Get(e.texture));
    // One less than the width, so u = 1 falls on the start of the last column. An entry at x 10,
    // 65 wide, on a page 256 wide gives scale 64/256 and offset 10/256, so u runs from 10/256 to
    // 74/256.
    paint->u_scale = float(e.source_width - 1) / pw;
    paint->v_scale = float(e.source_height - 1) / ph;
    paint->u_offset = float(e.source_x) / pw;
    paint->v_offset = float(e.source_y) / ph;
    return paint->texture != nullptr;
}

// Turns a fill style into texture, vertex colour and texture mapping. On false the caller moves on
// to the next path, so that path's line is not drawn either.
bool FillPaint(const CSprite& sprite, const VectorData& data, const VectorFillStyle& style, const VectorDrawColour& draw,
               const ColourTransform& t, Paint* paint)
{
    switch (style.type) {
    case 1:
        paint->texture = GR_WhiteTexture();
        paint->colour = SolidColour(style.colour, draw, t);
        return true;
    case 2: {
        const VectorGradient& g = style.gradient;
        // A gradient is either an entry on a texture page or a texture that LoadVector made from
        // its ratios and colours.
        if (g.entry >= 0) {
            if (!EntryPaint(sprite, g.entry, paint)) return false;
        } else {
            if (!GR_Texture_Exists(g.texture)) return false;
            paint->texture = Texture_ForSampling(GR_Texture_Get(g.texture));
        }
        // Gradient space: -16384..16384 onto 0..1.
        VectorMatrix space;
        space.a = space.d = 1.0f / 32768.0f;
        space.tx = space.ty = 0.5f;
        // The gradient's matrix takes shape vertices to gradient space, and the second matrix
        // takes that to texture coordinates: 0 goes to 0.5, and 16384 to 16384 / 32768 + 0.5 = 1.
        paint->uv = Compose(g.matrix, space);
        paint->textured = true;
        paint->repeat = true;
        paint->colour = TexturedColour(draw, t);
        return paint->texture != nullptr;
    }
    case 3: {
        // bitmap_item is an index into the items, not an id; the default of -1 is turned away
        // here.
        if (style.bitmap_item < 0 || size_t(style.bitmap_item) >= data.items.size()) return false;
        const VectorItem& item = data.items[size_t(style.bitmap_item)];
        float tw = 0, th = 0;
        if (item.entry >= 0) {
            if (!EntryPaint(sprite, item.entry, paint)) return false;
            tw = float(item.width);
            th = float(item.height);
            // Undoes the minus one in EntryPaint. With a source and item width of 64, (63 / pw) *
            // (64 / 63) = 64 / pw, so a bitmap pixel matches a page texel. A width of 1 keeps its
            // scale, as the divisor would be 0.
            paint->u_scale = paint->u_scale * (tw > 1 ? tw / (tw - 1) : 1.0f);
            paint->v_scale = paint->v_scale * (th > 1 ? th / (th - 1) : 1.0f);
        } else {
            if (!GR_Texture_Exists(item.texture)) return false;
            paint->texture = Texture_ForSampling(GR_Texture_Get(item.texture));
            tw = GR_Texture_GetWidth(item.texture);
            th = GR_Texture_GetHeight(item.texture);
        }
        if (tw <= 0 || th <= 0 || paint->texture == nullptr) return false;
        // The style's matrix leads from shape units to bitmap pixels, so dividing by the size
        // finishes the mapping: pixel 32 of a bitmap 64 wide becomes u = 0.5.
        VectorMatrix texel;
        texel.a = 1.0f / tw;
        texel.d = 1.0f / th;
        paint->uv = Compose(style.matrix, texel);
        paint->textured = true;
        // Kinds 1 and 3 tile the bitmap over the shape; the other kinds use the other address mode
        // in EmitPart.
        paint->repeat = style.bitmap_kind == 1 || style.bitmap_kind == 3;
        paint->colour = TexturedColour(draw, t);
        return true;
    }
    default: return false;
    }
}

// Position and texture come from different coordinates: x and y are already transformed, while sx
// and sy are the shape's own, so the picture stays fixed to the shape as it moves, turns or
// scales.
VertexColourTex Vertex(const Paint& p, float x, float y, float z, uint32_t colour, float sx, float sy)
{
    float u = 0, v = 0;
    if (p.textured) {
        u = (p.uv.a * sx + p.uv.c * sy + p.uv.tx) * p.u_scale + p.u_offset;
        v = (p.uv.b * sx + p.uv.d * sy + p.uv.ty) * p.v_scale + p.v_offset;
    }
    return VertexColourTex{x, y, z, colour, u, v};
}

// Transformed vertices (and fringe vertices) of one part of a path, then its
// triangles and fringe quads into the batch.
void EmitPart(const std::vector<float>& vertices, const std::vector<uint16_t>& triangles,
              const std::vector<uint16_t>& edges, const std::vector<float>& vectors, size_t count,
              const VectorMatrix& m, const Paint& paint, bool antialias, float width)
{
    // The caller must keep count within both the tables and the vertices passed in. Points are
    // transformed once here and then shared by the triangles and the fringe that name them.
    Tables& t = VectorTables();
    for (size_t i = 0; i < count; ++i) {
        const float x = vertices[i * 2], y = vertices[i * 2 + 1];
        t.points[i * 2] = m.a * x + m.c * y + m.tx;
        t.points[i * 2 + 1] = m.b * x + m.d * y + m.ty;
    }
    // Vertices without a fringe vector get no fringe point. Without anti-aliasing this is 0, which
    // ends the work after the triangles.
    const size_t fringe = antialias ? std::min(count, vectors.size() / 2) : 0;
    for (size_t i = 0; i < fringe; ++i) {
        // The vector is a displacement, so it takes the matrix without its translation. With a =
        // 0.05, a vector of (1, 0) and a width of 20 shift the point by 0.05 * 20 = 1 pixel.
        const float vx = vectors[i * 2] * width, vy = vectors[i * 2 + 1] * width;
        t.fringe[i * 2] = t.points[i * 2] + m.a * vx + m.c * vy;
        t.fringe[i * 2 + 1] = t.points[i * 2 + 1] + m.b * vx + m.d * vy;
    }
    const float z = GR_Draw_GetDepth();
    // Set for each part because neighbouring paths may differ in repeating; DrawVector and
    // DrawShape put the earlier modes back when they finish.
    GPUState::SetSamplerState(0, GPU_SAMP_ADDRESSU, paint.repeat ? 0 : 1);
    GPUState::SetSamplerState(0, GPU_SAMP_ADDRESSV, paint.repeat ? 0 : 1);
    // Rounded down to a multiple of 6 so that no triangle or fringe quad is split between two
    // allocations: a limit of 1000 gives 996.
    const size_t chunk = size_t(GR_Batch_GetMaxVertices() / 6) * 6;
    // Shares out the vertices over as many allocations as needed. The writer gets the place to
    // write, how many vertices came before and how many to write now; with none to draw, nothing
    // is allocated.
    auto emit = [&](size_t vertex_count, auto&& write) {
        for (size_t done = 0; done < vertex_count;) {
            const size_t n = std::min(chunk, vertex_count - done);
            auto* out = static_cast<VertexColourTex*>(
                GR_Batch_AllocVertices(PT_TRIANGLELIST, paint.texture, kLayoutColourTex, int(n)));
            // Without room the rest of this run of vertices is dropped.
            if (out == nullptr) return;
            write(out, done, n);
            done += n;
        }
    };
    emit(triangles.size(), [&](VertexColourTex* out, size_t from, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            // The index picks the transformed point for the position and the untransformed vertex
            // for the texture.
            const size_t i = triangles[from + k];
            out[k] = Vertex(paint, t.points[i * 2], t.points[i * 2 + 1], z, paint.colour, vertices[i * 2],
                            vertices[i * 2 + 1]);
        }
    });
    if (fringe == 0) return;
    const uint32_t outer = paint.outer;
    // Each pair of indices is an edge, widened into a quad of two triangles, hence six vertices.
    const size_t quads = edges.size() / 2;
    emit(quads * 6, [&](VertexColourTex* out, size_t from, size_t n) {
        for (size_t k = 0; k < n; k += 6) {
            // Exact division, since chunk and therefore from are multiples of 6: from 996 and k 6
            // give edge 167.
            const size_t e = (from + k) / 6;
            const size_t i = edges[e * 2], j = edges[e * 2 + 1];
            if (i >= fringe || j >= fringe) {  // no fringe vertex: a degenerate pair
                // The six places are already allocated, so they must be filled; six equal points
                // cover no pixels.
                for (size_t q = 0; q < 6; ++q) out[k + q] = Vertex(paint, 0, 0, z, 0, 0, 0);
                continue;
            }
            // The quad runs from the edge in the fill's colour to the fringe points in the outer
            // colour, and the blend between the two softens the edge.
            const VertexColourTex pi = Vertex(paint, t.points[i * 2], t.points[i * 2 + 1], z, paint.colour,
                                              vertices[i * 2], vertices[i * 2 + 1]);
            const VertexColourTex pj = Vertex(paint, t.points[j * 2], t.points[j * 2 + 1], z, paint.colour,
                                              vertices[j * 2], vertices[j * 2 + 1]);
            // Fringe points reuse the texture coordinates of their edge vertex, so the edge's
            // texels carry on outward instead of new ones coming in.
            const VertexColourTex fi = Vertex(paint, t.fringe[i * 2], t.fringe[i * 2 + 1], z, outer,
                                              vertices[i * 2], vertices[i * 2 + 1]);
            const VertexColourTex fj = Vertex(paint, t.fringe[j * 2], t.fringe[j * 2 + 1], z, outer,
                                              vertices[j * 2], vertices[j * 2 + 1]);
            // The two triangles share the diagonal from pi to fj.
            out[k] = pi, out[k + 1] = pj, out[k + 2] = fj;
            out[k + 3] = pi, out[k + 4] = fj, out[k + 5] = fi;
        }
    });
}

// What one item is drawn with. The pointers are borrowed for the call: sprite supplies the
// texture-page entries, data the bitmap items that fills refer to. fringe_width counts only when
// antialias is set.
struct ShapeDraw {
    const CSprite* sprite;
    const VectorData* data;
    VectorMatrix matrix;
    VectorDrawColour draw;
    ColourTransform transform;
    bool antialias;
    float fringe_width;
};

// Draws in stored order, each path's fill before its line, so a line lies over its own fill and
// later paths lie over earlier ones. The triangles may still be in the batch on return; the
// callers flush.
void EmitShape(const ShapeDraw& s, const VectorItem& item)
{
    for (const VectorSubshape& sub : item.subshapes)
        for (const VectorPath& path : sub.paths) {
            if (!path.valid) continue;
            // fill and line index the style lists of this subshape, so the same number means
            // another style in the next one; -1 stands for none.
            if (path.fill >= 0 && size_t(path.fill) < sub.fills.size() && !path.fill_triangles.empty()) {
                // EmitPart writes this many points into the fixed tables, so the limit has to be
                // tested before the call.
                if (path.fill_vertex_count > kMaxVectorVertices) {
                    ErrorConsole->Output("SWF subshape has too many verts!!\n");
                    continue;
                }
                if (s.antialias && path.fill_fringe_vectors.size() / 2 > kMaxVectorVertices) {
                    ErrorConsole->Output("SWF subshape has too many aa verts!!\n");
                    continue;
                }
                Paint paint;
                if (!FillPaint(*s.sprite, *s.data, sub.fills[size_t(path.fill)], s.draw, s.transform, &paint)) continue;
                // Must follow FillPaint, as the outer colour keeps the red, green and blue of the
                // colour set there.
                paint.outer = OuterColour(paint.colour, s.transform);
                EmitPart(path.fill_vertices, path.fill_triangles, path.fill_fringe_edges, path.fill_fringe_vectors,
                             path.fill_vertex_count, s.matrix, paint, s.antialias, s.fringe_width);
            }
            if (path.line >= 0 && size_t(path.line) < sub.lines.size() && !path.line_triangles.empty()) {
                Paint paint;
                paint.texture = GR_WhiteTexture();
                paint.colour = SolidColour(sub.lines[size_t(path.line)], s.draw, s.transform);
                paint.outer = OuterColour(paint.colour, s.transform);
                // Indices are 16-bit, so vertices past the table are never named.
                const size_t count = std::min<size_t>(path.line_vertices.size() / 2, kMaxVectorVertices);
                EmitPart(path.line_vertices, path.line_triangles, path.line_fringe_edges, path.line_fringe_vectors,
                         count, s.matrix, paint, s.antialias, s.fringe_width);
            }
        }
}

// Shape units per screen pixel, from the device's transforms and viewport.
float FringeWidth(const VectorMatrix& shape, float level)
{
    Matrix world, view, projection;
    GR_Transform_Get(kTransformWorld, &world);
    GR_Transform_Get(kTransformView, &view);
    GR_Transform_Get(kTransformProjection, &projection);
    // The whole way from the placed shape to clip space, so a scaled view changes the width too.
    const VectorMatrix device = FromMatrix(Matrix_Multiply(Matrix_Multiply(world, view), projection));
    const VectorMatrix m = Compose(shape, device);
    const DeviceViewport& vp = GR_Viewport_Get();
    const float hw = float(vp.width) * 0.5f, hh = float(vp.height) * 0.5f;
    // Clip space spans 2 across the viewport: half of it per viewport size.
    const float ax = std::hypot(m.a * hw, m.b * hh), ay = std::hypot(m.c * hw, m.d * hh);
    // The longer of the two decides, so a stretched shape gets a fringe of at most level pixels
    // along either axis. At 0.05 pixels per unit and level 1 the width is 1 / 0.05 = 20 units.
    const float measure = std::max(ax, ay);
    // A shape scaled to nothing measures 0 and would divide by it.
    return measure > 0.0f ? level / measure : level;
}

// The device states that drawing changes, held so the caller's can be put back. The fields have no
// initial values, so Save must come before Restore.
struct SavedStates {
    uint32_t render[6];
    uint32_t address_u, address_v;
    void Save()
    {
        for (int k = 0; k < 6; ++k) render[k] = GPUState::GetRenderState(kSavedStates[k]);
        address_u = GPUState::GetSamplerState(0, GPU_SAMP_ADDRESSU);
        address_v = GPUState::GetSamplerState(0, GPU_SAMP_ADDRESSV);
    }
    void Restore() const
    {
        for (int k = 0; k < 6; ++k) GPUState::SetRenderState(kSavedStates[k], render[k]);
        GPUState::SetSamplerState(0, GPU_SAMP_ADDRESSU, address_u);
        GPUState::SetSamplerState(0, GPU_SAMP_ADDRESSV, address_v);
    }
};

// A mask is drawn a second time to remove it, so it keeps everything needed to repeat the first
// drawing. The sprite and item are borrowed and must stay loaded until then.
struct ActiveMask {
    const CSprite* sprite;
    const VectorItem* item;
    VectorMatrix matrix;
    // The last depth the mask covers: with 5, an object at depth 5 is still clipped and one at
    // depth 6 ends the mask.
    int32_t clip_depth;
};

// The stencil masks in force, innermost last.
struct MaskStack {
    ActiveMask masks[kMaxPendingMasks];
    // Also the stencil reference value: counting from 0, a pixel inside all the masks in force has
    // been raised once by each.
    int count = 0;
    // Defaults; both drawing paths replace them with the caller's states, so that Normal gives
    // back what was set before.
    uint32_t colour_write = 15, depth_write = 1;

    void Normal() const
    {
        // Drawing passes only where the stencil equals the number of masks. With two in force, a
        // pixel inside just one holds 1 and fails against 2.
        GPUState::SetRenderState(GPU_STENCILFUNC, kStencilEqual);
        GPUState::SetRenderState(GPU_STENCILPASS, kStencilKeep);
        GPUState::SetRenderState(GPU_COLORWRITEENABLE, colour_write);
        GPUState::SetRenderState(GPU_ZWRITEENABLE, depth_write);
    }
    void DrawMask(const ActiveMask& mask, uint32_t pass) const
    {
        // Draws the mask's shape into the stencil alone: the test lets its pixels through and the
        // colour and depth writes are off.
        GPUState::SetRenderState(GPU_STENCILFUNC, kStencilAlways);
        GPUState::SetRenderState(GPU_STENCILPASS, pass);
        GPUState::SetRenderState(GPU_COLORWRITEENABLE, 0);
        GPUState::SetRenderState(GPU_ZWRITEENABLE, 0);
        // No anti-aliasing: the stencil counts covered pixels whatever their alpha, so a fringe
        // would widen the mask.
        ShapeDraw s{mask.sprite, mask.sprite->vector, mask.matrix, {{255, 255, 255, 255}}, {}, false, 0.0f};
        EmitShape(s, *mask.item);
        // The mask must be drawn while these states hold, before the caller goes back to normal
        // drawing.
        GraphicsFlush();
    }
    // Masks that end below `depth` are drawn again to take them out.
    void RemoveBelow(int32_t depth)
    {
        // Goes from the innermost outwards and stops at the first mask that still covers the
        // depth. With clip depths 5 and then 9 in force, depth 7 removes neither, and depth 10
        // removes both.
        while (count > 0 && masks[count - 1].clip_depth < depth) {
            // The same triangles with the opposite operation take away what Push added.
            DrawMask(masks[count - 1], kStencilDecr);
            --count;
            // The reference must drop along with the stencil values, or drawing would ask for one
            // mask more than there is.
            GPUState::SetRenderState(GPU_STENCILREF, uint32_t(count));
            Normal();
        }
        if (count == 0) GPUState::SetRenderState(GPU_STENCILENABLE, 0);
    }
    bool Push(const ActiveMask& mask)
    {
        // When full, nothing is drawn or changed and the caller is told.
        if (count >= kMaxPendingMasks) return false;
        // Sends out what was batched before the stencil comes on, so earlier drawing is not
        // clipped by the new mask.
        GraphicsFlush();
        GPUState::SetRenderState(GPU_STENCILENABLE, 1);
        DrawMask(mask, kStencilIncr);
        masks[count++] = mask;
        GPUState::SetRenderState(GPU_STENCILREF, uint32_t(count));
        Normal();
        return true;
    }
    void Clear() { RemoveBelow(INT32_MAX); }
};

// draw_shape's masks between a begin and an end.
struct PendingShapes {
    MaskStack masks;
    SavedStates saved;
    // Tells an end whether a begin has saved states; without one there is nothing valid to
    // restore.
    bool begun = false;
};
// One set for all sprites: a mask from one sprite may clip shapes drawn from another, which is why
// ActiveMask carries its own sprite.
PendingShapes g_pending;

// Converts the draw colour and alpha to the device's order once, then splits it into the channel
// order of ColourTransform.
VectorDrawColour Channels(uint32_t colour, float alpha)
{
    const uint32_t device = Colour_ToDeviceARGB(colour, alpha);
    return VectorDrawColour{{int32_t((device >> 16) & 0xFF), int32_t((device >> 8) & 0xFF), int32_t(device & 0xFF),
                       int32_t(device >> 24)}};
}

// Looks up by id, whereas a frame's objects refer to items by index. If two items share an id, the
// first is found.
const VectorItem* FindItem(const VectorData* data, int32_t id)
{
    if (data == nullptr) return nullptr;
    for (const VectorItem& item : data->items)
        if (item.id == id) return &item;
    return nullptr;
}

bool InTriangle(float px, float py, const float* a, const float* b, const float* c)
{
    // Each value tells on which side of an edge the point lies. For (0,0), (10,0), (0,10) the
    // point (2,2) gives 20, 60, 20 and is inside; (9,9) gives 90, -80, 90 and is outside.
    const float d1 = (px - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (py - b[1]);
    const float d2 = (px - c[0]) * (b[1] - c[1]) - (b[0] - c[0]) * (py - c[1]);
    const float d3 = (px - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (py - a[1]);
    // Only mixed signs reject, so both winding orders work and a point on an edge counts as
    // inside.
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

}  // namespace

// Returns a reference, so writing through it changes the settings that later draws use.
VectorSettings& Vector_Settings() { return g_settings; }

bool CSprite::LoadVector(const uint8_t* block, size_t size, int ox, int oy)
{
    VectorData* data = VectorData_Read(block, size);
    if (data == nullptr) return false;
    // The old data goes only after the new block has been read, so a block the reader refuses
    // leaves the sprite as it was.
    FreeVectorData();
    vector = data;
    // Gradients get their textures now.
    for (VectorItem& item : data->items)
        for (VectorSubshape& sub : item.subshapes)
            for (VectorFillStyle& f : sub.fills) {
                // Gradients with a page entry are already drawn on a texture page.
                if (f.type != 2 || f.gradient.entry >= 0) continue;
                int w = 0, h = 0;
                const std::vector<uint32_t> texels = VectorGradient_Texels(f.gradient, &w, &h);
                if (!texels.empty())
                    f.gradient.texture = GR_Texture_CreateFromPixels(w, h, texels.data(), uint32_t(texels.size() * 4));
            }
    // Bitmap items of blocks before version 8 carry their images, held
    // together to the records' budget: a compressed image of a few hundred
    // kilobytes decodes to the image bound, a block of several to gigabytes.
    // What their headers declare is counted before any is decoded; what they
    // decode to, as they are.
    uint64_t images = 0;
    for (const VectorItem& item : data->items)
        if (item.kind == kVectorBitmap && data->version < 8)
            images += VectorBitmap_DeclaredBytes(item, data->shared_tables);
    if (images > kVectorMaxRecordBytes) {
        // Also releases the gradient textures made above and leaves vector null, so the sprite has
        // no vector data after this refusal.
        FreeVectorData();
        return false;
    }
    // Starts again from zero: the first sum took the headers at their word, this one counts real
    // pixels.
    images = 0;
    for (VectorItem& item : data->items) {
        if (item.kind != kVectorBitmap || data->version >= 8) continue;
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = VectorBitmap_Pixels(item, data->shared_tables, &w, &h);
        // Four bytes per pixel: one image of 8192 x 8192 uses exactly the 256 MiB budget and is
        // still accepted.
        images += pixels.size() * 4;
        if (images > kVectorMaxRecordBytes) {
            FreeVectorData();
            return false;
        }
        if (!pixels.empty()) item.texture = GR_Texture_CreateFromPixels(w, h, pixels.data(), uint32_t(pixels.size() * 4));
        // Swapping with an empty vector gives the memory back at once; clear would keep the
        // capacity. The image can't be decoded again from this item afterwards.
        for (std::vector<uint8_t>& blob : item.blobs) std::vector<uint8_t>().swap(blob);
    }
    if (!data->masks.empty()) {
        width = data->mask_width;
        height = data->mask_height;
        // Data not loaded from a file decides the collision kind by whether it has masks;
        // otherwise the sprite's own setting stands.
        if (!vector_from_file) precise = true;
    } else {
        width = int32_t(data->right);
        height = int32_t(data->bottom);
        if (!vector_from_file) precise = false;
    }
    if (!vector_from_file) {
        bbox_mode = kBBoxAutomatic;
        preload = true;
    }
    // For a file sprite that isn't precise, the box and origin already on the sprite are kept.
    if (!vector_from_file || precise) {
        // Conversion cuts towards zero, so 10.7 becomes 10 and -10.7 becomes -10.
        box_left = int32_t(data->left);
        box_top = int32_t(data->top);
        box_right = int32_t(data->right);
        box_bottom = int32_t(data->bottom);
        origin_x = ox;
        origin_y = oy;
    }
    // Masks of earlier data must go before new ones are added to the list.
    FreeMasks();
    if (precise && !data->masks.empty()) {
        for (std::vector<uint8_t>& bytes : data->masks) {
            SpriteMask m;
            m.size = int32_t(bytes.size());
            // The extra byte keeps the requested size above zero for an empty mask; size still
            // gives the mask's own length.
            m.bytes = static_cast<uint8_t*>(MM_ALLOC(bytes.size() + 1));
            std::copy(bytes.begin(), bytes.end(), m.bytes);
            masks.push_back(m);
        }
        // The copied masks hold one byte per pixel already.
        masks_unpacked = true;
    }
    frame_count = int32_t(data->frames.size());
    transparent = true;
    // The distance from the origin to the farthest corner of the box, which bounds the sprite at
    // any angle. A box of 30 by 40 gives 50 with the origin in a corner and 25 with it in the
    // middle.
    float radius = 0;
    const float xs[2] = {float(box_left - origin_x), float(box_right - origin_x)};
    const float ys[2] = {float(box_top - origin_y), float(box_bottom - origin_y)};
    for (float dx : xs)
        for (float dy : ys) radius = std::max(radius, std::sqrt(dx * dx + dy * dy));
    rotation_radius = int32_t(radius);
    kind = kSpriteVector;
    return true;
}

void CSprite::FreeVectorData()
{
    VectorData_Free(vector);
    // The drawing and lookup functions test for null, so this makes them do nothing after a free.
    vector = nullptr;
}

void CSprite::DrawVector(int frame, float ox, float oy, float x, float y, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha)
{
    // Besides having nothing to draw, an empty frame list would make the modulo below divide by
    // zero.
    if (vector == nullptr || vector->items.empty() || vector->frames.empty()) return;
    SavedStates saved;
    saved.Save();
    const int count = int(vector->frames.size());
    // The remainder keeps the sign of frame: -1 with 10 frames gives -1, and adding 10 selects
    // frame 9.
    int f = frame % count;
    if (f < 0) f += count;
    // The origin is moved to zero first, so scaling and rotation turn about it, and it ends up on
    // (x, y). The move comes before the scaling by kTwip, so an origin of 10 pixels is 200 units.
    const Matrix world = Matrix_Multiply(
        Matrix_Multiply(Matrix_BuildTranslation(-ox / kTwip, -oy / kTwip, 0.0f),
                        Matrix_Multiply(Matrix_BuildScaling(kTwip * xscale, kTwip * yscale, 1.0f),
                                        Matrix_BuildRotationZ(angle))),
        Matrix_BuildTranslation(x, y, 0.0f));
    const VectorMatrix w = FromMatrix(world);
    const VectorDrawColour draw = Channels(colour, alpha);
    MaskStack stack;
    stack.colour_write = saved.render[4];
    stack.depth_write = saved.render[5];
    for (const VectorObject& o : vector->frames[size_t(f)].objects) {
        // Relies on objects coming in rising depth: a mask removed for a deeper object does not
        // return for a shallower one after it. It runs before the draw test, so a hidden object
        // ends masks too.
        stack.RemoveBelow(o.depth);
        if (!o.draw) continue;
        const VectorItem& item = vector->items[size_t(o.item)];
        // The object's placement within the sprite comes first, then the sprite's placement in the
        // room.
        const VectorMatrix shape = Compose(o.matrix, w);
        // A clip object goes into the stencil and is not itself visible; it clips the objects
        // after it up to its clip depth.
        if (o.clip_depth > 0) {
            stack.Push(ActiveMask{this, &item, shape, o.clip_depth});
            continue;
        }
        ShapeDraw s{this, vector, shape, draw, {}, g_settings.antialias, 0.0f};
        std::copy(std::begin(o.mult), std::end(o.mult), s.transform.mult);
        std::copy(std::begin(o.add), std::end(o.add), s.transform.add);
        // Worked out per object, since each object's matrix may scale it differently.
        if (s.antialias) s.fringe_width = FringeWidth(shape, g_settings.level);
        EmitShape(s, item);
    }
    // The remaining masks are drawn out while the stencil states are still this function's; only
    // then can the caller's states come back.
    stack.Clear();
    GraphicsFlush();
    saved.Restore();
}

// True when the point lies in a filled triangle of the shape placed as DrawShape would place it.
// Lines and fringes are not tested, and the point is in the same coordinates as x and y.
bool CSprite::CollisionShape(int32_t id, float x, float y, float angle, float xscale, float yscale, float px,
                             float py) const
{
    const VectorItem* item = FindItem(vector, id);
    if (item == nullptr || item->kind != kVectorShape) return false;
    const VectorMatrix m = Placement(xscale, yscale, angle, x, y);
    Tables& t = VectorTables();
    for (const VectorSubshape& sub : item->subshapes)
        for (const VectorPath& path : sub.paths) {
            if (!path.valid || path.fill < 0 || path.fill_triangles.empty()) continue;
            // Limits the points to the size of the shared table, which this overwrites.
            const size_t count = std::min<size_t>(path.fill_vertex_count, kMaxVectorVertices);
            for (size_t i = 0; i < count; ++i) {
                const float vx = path.fill_vertices[i * 2], vy = path.fill_vertices[i * 2 + 1];
                t.points[i * 2] = m.a * vx + m.c * vy + m.tx;
                t.points[i * 2 + 1] = m.b * vx + m.d * vy + m.ty;
            }
            for (size_t k = 0; k + 2 < path.fill_triangles.size(); k += 3) {
                const size_t i = path.fill_triangles[k], j = path.fill_triangles[k + 1], l = path.fill_triangles[k + 2];
                // Points beyond count were not transformed for this path, and the table may still
                // hold another path's there.
                if (i >= count || j >= count || l >= count) continue;
                if (InTriangle(px, py, &t.points[i * 2], &t.points[j * 2], &t.points[l * 2])) return true;
            }
        }
    return false;
}

// The ids -1 and -2 are commands that begin and end a group of masked shapes; other ids name a
// shape to draw or, with a clip depth of 1 or more, to use as a mask.
void CSprite::DrawShape(int32_t id, int32_t depth, int32_t clip_depth, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, uint32_t additive, float alpha)
{
    PendingShapes& p = g_pending;
    if (id == -1) {
        p.saved.Save();
        // A begin starts from an empty stack, then takes over the write states just saved.
        p.masks = MaskStack{};
        p.masks.colour_write = p.saved.render[4];
        p.masks.depth_write = p.saved.render[5];
        p.begun = true;
        return;
    }
    if (id == -2) {
        // Masks come out before the states are restored, as taking them out changes those same
        // states.
        p.masks.Clear();
        GraphicsFlush();
        if (p.begun) p.saved.Restore();
        p.begun = false;
        return;
    }
    const VectorItem* item = FindItem(vector, id);
    if (item == nullptr || item->kind != kVectorShape) return;
    // Saved on each call, because EmitPart sets the address modes and shapes may also be drawn
    // outside a begin and end.
    const uint32_t address_u = GPUState::GetSamplerState(0, GPU_SAMP_ADDRESSU);
    const uint32_t address_v = GPUState::GetSamplerState(0, GPU_SAMP_ADDRESSV);
    // Masks carry over between calls, so shapes should be drawn in rising depth; a deeper one ends
    // the masks that stop before it.
    p.masks.RemoveBelow(depth);
    const VectorMatrix m = Placement(xscale, yscale, angle, x, y);
    if (clip_depth >= 1) {
        if (!p.masks.Push(ActiveMask{this, item, m, clip_depth}))
            ErrorConsole->Output("draw_shape: no room for another mask (%d pending)\n", kMaxPendingMasks);
    } else {
        ShapeDraw s{this, vector, m, Channels(colour, alpha), {}, g_settings.antialias, 0.0f};
        const uint32_t add = Colour_ToDeviceARGB(additive, alpha);
        const int32_t adds[4] = {int32_t((add >> 16) & 0xFF), int32_t((add >> 8) & 0xFF), int32_t(add & 0xFF),
                                 int32_t(add >> 24)};
        for (int k = 0; k < 4; ++k) {
            // Multiplies by 255/256 rather than by one: a textured fill with draw channel 255
            // gives 65025 / 256 = 254 before the additive colour is added.
            s.transform.mult[k] = 255;
            s.transform.add[k] = adds[k];
        }
        if (s.antialias) s.fringe_width = FringeWidth(m, g_settings.level);
        EmitShape(s, *item);
    }
    // What was batched must be drawn before the address modes go back.
    GraphicsFlush();
    GPUState::SetSamplerState(0, GPU_SAMP_ADDRESSU, address_u);
    GPUState::SetSamplerState(0, GPU_SAMP_ADDRESSV, address_v);
}

namespace {

// a wrapped into [0, b) in single precision; a itself when b is not above 0.
float WrapFloat(float a, float b)
{
    // Written as a negation so that a NaN size is caught along with zero and below.
    if (!(b > 0.0f)) return a;
    const float q = a / b;
    // Floor, not truncation, keeps negative values in range: -3 with 10 gives -3 + 10 = 7.
    return float(a - std::floor(q) * b);
}

// The first position and the count of tiles along one axis: tiled, from the
// area's start so the tiles cover it; otherwise one at the position.
void TileAxis(bool tiled, float pos, float area_start, float area_size, float offset, float size, float* first,
              int* count)
{
    if (!tiled) {
        *first = pos;
        *count = 1;
        return;
    }
    // Tiles under a pixel draw nothing, as bitmap tiles do.
    if (!(size >= 1.0f)) {
        *first = pos;
        *count = 0;
        return;
    }
    // How far the tile grid is shifted from the area's start, where offset is the distance from a
    // tile's near edge to its origin. For position 25, start 0, offset 3 and size 10 this is 22
    // wrapped to 2.
    const float f = WrapFloat(pos - area_start - offset, size);
    // Steps back one tile unless the grid is aligned, so the first tile begins at or before the
    // area. Here 2 becomes -8 and the first position is 3 - 8 = -5, which is 25 less three tiles.
    const float g = f > 0.0f ? f - size : f;
    *first = offset + area_start + g;
    // The extra tile makes up for the first one starting early: an area of 100 with tiles of 30
    // gives 4 + 1 = 5. Doubles allow the comparison with INT_MAX before the conversion, which a
    // larger value would overflow.
    const double n = std::ceil(double(area_size) / double(size)) + 1.0;
    *count = n >= 1.0 ? (n < double(INT_MAX) ? int(n) : INT_MAX) : 0;
}

}  // namespace

void CSprite::DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, bool tile_x, bool tile_y,
                              float left, float top, float w, float h, uint32_t colour, float alpha)
{
    if (xscale == 0.0f || yscale == 0.0f) return;
    // The tile step is a size, so a mirrored sprite uses the absolute scale.
    const float tw = std::fabs(xscale) * float(width), th = std::fabs(yscale) * float(height);
    // The distance from a tile's left or top edge to its origin. Mirrored, the origin counts from
    // the other side: origin 10, width 64 and scale -1 give -10 + 64 = 54.
    float u = float(origin_x) * xscale, v = float(origin_y) * yscale;
    if (u < 0.0f) u += tw;
    if (v < 0.0f) v += th;
    // These defaults are overwritten by TileAxis, which returns the plain position and a count of
    // 1 for an axis that isn't tiled.
    float first_x = x, first_y = y;
    int columns = 1, rows = 1;
    TileAxis(tile_x, x, left, w, u, tw, &first_x, &columns);
    TileAxis(tile_y, y, top, h, v, th, &first_y, &rows);
    // Each tile is a full DrawVector call with its own masks and saved states, so the cost grows
    // with rows times columns.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            DrawVector(frame, float(origin_x), float(origin_y), first_x + float(j) * tw, first_y + float(i) * th,
                       xscale, yscale, 0.0f, colour, alpha);
}
