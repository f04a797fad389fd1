/*
 * Gathers one 3D primitive at a time in a single shared builder and hands it to the recorder or
 * the vertex batch. GR_3D_PrimitiveBegin picks type, texture and vertex limit, GR_3D_AddVertex
 * appends, and GR_3D_PrimitiveEnd sends the array out; an array that fills up is sent early and
 * restarted by flush_full. The shapes are built from these same calls, so they also reach a set
 * recorder, and they replace a primitive that the caller left open.
 */
#include "gfx/shapes/primitive3d.h"

#include <cmath>
#include <cstring>

#include "gfx/images/colour.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "gfx/shapes/vertex_buffer.h"

namespace {

constexpr float kPiF = 3.1415927f;
// Indexed by primitive type; slot 0 is never read. 999 divides by 3 and 1000 by 2, so a split list
// breaks between whole triangles or lines.
constexpr int kLimits[7] = {1000, 1000, 1000, 1000, 999, 1000, 1000};

// The texture sizes are set and read only while entry is non-null, and are those of the whole
// texture, not of the entry.
struct PrimitiveBuilder {
    int type = 0;
    int count = 0;
    LegacyVertex vertices[kPrimitive3DCapacity] = {};
    int texture_id = -1;
    TexturePageEntry* entry = nullptr;
    float texture_width = 0, texture_height = 0;
    int limit = 1000;
    PrimitiveRecorder recorder = nullptr;
    void* recorder_context = nullptr;
};

PrimitiveBuilder g_builder;

// Sends the full array as one piece, then seeds the next piece with the vertices needed to join
// on. They are copied out first because they go back to the front of the same array. At the limit
// of 1000, a line strip restarts from vertex 999, a fan from 0 and 999, a triangle strip from 998
// and 999. Other types keep nothing and restart at count 0.
void flush_full()
{
    PrimitiveBuilder& b = g_builder;
    const int n = b.count;
    LegacyVertex keep[3];
    int kept = 0;
    switch (b.type) {
    case PT_LINESTRIP: keep[kept++] = b.vertices[n - 1]; break;
    case PT_TRIANGLEFAN:
        keep[kept++] = b.vertices[0];
        keep[kept++] = b.vertices[n - 1];
        break;
    case PT_TRIANGLESTRIP:
        // An odd count repeats a vertex so the next triangles keep their winding.
        keep[kept++] = b.vertices[n - 2];
        if (n % 2 == 1) keep[kept++] = b.vertices[n - 2];
        keep[kept++] = b.vertices[n - 1];
        break;
    default: break;
    }
    GR_3D_PrimitiveEnd();
    std::memcpy(b.vertices, keep, sizeof(LegacyVertex) * size_t(kept));
    b.count = kept;
}

// Shapes: batch flushed around them, texture repeat on while they are built.
struct ShapeFrame {
    bool repeat;
    ShapeFrame() : repeat(GR_Texture_GetRepeat())
    {
        // Flush before the switch, so vertices already in the batch are drawn with the caller's
        // repeat setting. Repeat must be on because repeat counts above 1 give coordinates beyond
        // 1.
        GraphicsFlush();
        GR_Texture_SetRepeat(true);
    }
    ~ShapeFrame()
    {
        // Flush while repeat is still on, then restore it. As a destructor this also covers the
        // early returns in the wall and floor.
        GraphicsFlush();
        GR_Texture_SetRepeat(repeat);
    }
};

// Unit circle table with both ends included: 4 steps fill c[0] to c[4] with the cosines of 0, 90,
// 180, 270 and 360 degrees. The extra entry closes the outline and is why 128 steps need 129
// places.
struct Angles {
    int steps;
    float c[129], s[129];
    explicit Angles(int wanted)
    {
        steps = wanted < 3 ? 3 : wanted > 128 ? 128 : wanted;
        for (int i = 0; i <= steps; ++i) {
            const float a = float(i) * 2.0f * kPiF / float(steps);
            c[i] = std::cos(a);
            s[i] = std::sin(a);
        }
    }
};

// Walks the circle backwards, opposite to the cylinder's top fan, so that the winding faces down
// like the normal.
void bottom_fan(const Angles& a, float cx, float cy, float rx, float ry, float z1, int64_t texture)
{
    GR_3D_PrimitiveBegin(PT_TRIANGLEFAN, texture);
    GR_3D_VertexNormalTexture(cx, cy, z1, 0, 0, -1, 0, 0);
    for (int i = a.steps; i >= 0; --i) GR_3D_VertexNormalTexture(a.c[i] * rx + cx, a.s[i] * ry + cy, z1, 0, 0, -1, 0, 0);
    GR_3D_PrimitiveEnd();
}

}  // namespace

// Stays in force across primitives until replaced or reset; a null recorder sends primitives to
// the batch again.
void GR_3D_SetRecorder(PrimitiveRecorder recorder, void* context)
{
    g_builder.recorder = recorder;
    g_builder.recorder_context = context;
}

void GR_3D_PrimitiveBegin(int type, int64_t texture)
{
    PrimitiveBuilder& b = g_builder;
    b.count = 0;
    b.type = type;
    b.texture_id = -1;
    b.entry = nullptr;
    TexturePageEntry* entry = nullptr;
    CTexture* t = Texture_FromScriptValue(texture, &entry);
    // An entry is kept even when its texture no longer exists: the sizes become 0 and
    // GR_3D_AddVertex then writes 0 for u and v. A value that resolves to nothing leaves
    // texture_id at -1, and the primitive is drawn with a null texture.
    if (entry != nullptr) {
        b.entry = entry;
        b.texture_id = entry->texture;
        b.texture_width = t ? float(t->width) : 0.0f;
        b.texture_height = t ? float(t->height) : 0.0f;
    } else if (t != nullptr) {
        b.texture_id = int(texture);
    }
    b.limit = type >= 1 && type <= 6 ? kLimits[type] : 1000;
}

void GR_3D_PrimitiveEnd()
{
    PrimitiveBuilder& b = g_builder;
    if (b.type < 1 || b.type > 6 || b.count <= 0) return;
    // The recorder is not told the texture, though u and v are already remapped to the page. It
    // gets a pointer to the shared array, which the next primitive overwrites, so it has to copy
    // what it wants to keep.
    if (b.recorder) {
        b.recorder(b.recorder_context, b.type, b.count, b.vertices);
        return;
    }
    // The id is looked up again here, so a texture deleted since GR_3D_PrimitiveBegin gives null
    // and not a stale pointer.
    CTexture* t = b.texture_id >= 0 && GR_Texture_Exists(b.texture_id) ? GR_Texture_Get(b.texture_id) : nullptr;
    DeviceTexture* device_texture = t ? Texture_ForSampling(t) : nullptr;
    void* out = GR_Batch_AllocVertices(b.type, device_texture, kLayoutNormalColourTex, b.count);
    std::memcpy(out, b.vertices, sizeof(LegacyVertex) * size_t(b.count));
}

void GR_3D_AddVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v, bool own_colour,
                     uint32_t colour, float alpha)
{
    PrimitiveBuilder& b = g_builder;
    // Tested before writing, so a primitive that exactly fills its limit still goes out whole;
    // only one more vertex splits it.
    if (b.count >= b.limit) flush_full();
    if (b.count >= kPrimitive3DCapacity) return;  // a type outside 1..6 never flushes: keep within the array
    // Maps 0..1 across the entry to its place on the page. An entry 32 wide at source_x 64 on a
    // 256 wide texture turns u = 0.5 into (32 * 0.5 + 64) / 256 = 0.3125.
    if (b.entry != nullptr) {
        u = b.texture_width > 0 ? (float(b.entry->target_width) * u + float(b.entry->source_x)) / b.texture_width : 0.0f;
        v = b.texture_height > 0 ? (float(b.entry->target_height) * v + float(b.entry->source_y)) / b.texture_height
                                 : 0.0f;
    }
    LegacyVertex& out = b.vertices[b.count++];
    out.x = x;
    out.y = y;
    out.z = z;
    out.nx = nx;
    out.ny = ny;
    out.nz = nz;
    // The draw colour is read for each vertex, so a change between two vertices affects only the
    // later ones. 0xFFFFFFFF is stored as 0xFFFFFFFE.
    out.colour = own_colour ? Colour_PackARGB(colour, Colour_FloatToByte(alpha)) | 0x10000u
                            : GR_Draw_GetDeviceColour() & ~1u;
    out.u = u;
    out.v = v;
}

// The short forms pass zeros for what they lack. Without an own colour the last two arguments are
// ignored, and with a page entry a zero u and v still land on the entry's source corner.
void GR_3D_Vertex(float x, float y, float z) { GR_3D_AddVertex(x, y, z, 0, 0, 0, 0, 0, false, 0, 0); }
void GR_3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha)
{
    GR_3D_AddVertex(x, y, z, 0, 0, 0, 0, 0, true, colour, alpha);
}
void GR_3D_VertexTexture(float x, float y, float z, float u, float v)
{
    GR_3D_AddVertex(x, y, z, 0, 0, 0, u, v, false, 0, 0);
}
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha)
{
    GR_3D_AddVertex(x, y, z, 0, 0, 0, u, v, true, colour, alpha);
}
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz)
{
    GR_3D_AddVertex(x, y, z, nx, ny, nz, 0, 0, false, 0, 0);
}
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha)
{
    GR_3D_AddVertex(x, y, z, nx, ny, nz, 0, 0, true, colour, alpha);
}
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    GR_3D_AddVertex(x, y, z, nx, ny, nz, u, v, false, 0, 0);
}
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t colour, float alpha)
{
    GR_3D_AddVertex(x, y, z, nx, ny, nz, u, v, true, colour, alpha);
}

// The normals are constants, so they point outwards only when x1 < x2, y1 < y2 and z1 < z2.
void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float g, float h)
{
    ShapeFrame frame;
    // Per face: the normal, which axis is fixed at which value, and six
    // corners as (first free coordinate, second free coordinate, u, v).
    struct Corner {
        float a, b, u, v;
    };
    // Corners 0 and 5, and 2 and 3, coincide: they are the diagonal shared by the face's two
    // triangles. The order follows the right-hand rule around the face's normal, so kZ1 and kZ2
    // run opposite ways; reversing one would turn that face for culling.
    const Corner kZ1[6] = {{x1, y1, 0, 0}, {x1, y2, 0, h}, {x2, y2, g, h}, {x2, y2, g, h}, {x2, y1, g, 0}, {x1, y1, 0, 0}};
    const Corner kZ2[6] = {{x1, y1, 0, 0}, {x2, y1, g, 0}, {x2, y2, g, h}, {x2, y2, g, h}, {x1, y2, 0, h}, {x1, y1, 0, 0}};
    const Corner kY2[6] = {{x1, z1, 0, 0}, {x1, z2, 0, h}, {x2, z2, g, h}, {x2, z2, g, h}, {x2, z1, g, 0}, {x1, z1, 0, 0}};
    const Corner kX2[6] = {{y2, z1, 0, 0}, {y2, z2, 0, h}, {y1, z2, g, h}, {y1, z2, g, h}, {y1, z1, g, 0}, {y2, z1, 0, 0}};
    const Corner kY1[6] = {{x2, z1, 0, 0}, {x2, z2, 0, h}, {x1, z2, g, h}, {x1, z2, g, h}, {x1, z1, g, 0}, {x2, z1, 0, 0}};
    const Corner kX1[6] = {{y1, z1, 0, 0}, {y1, z2, 0, h}, {y2, z2, g, h}, {y2, z2, g, h}, {y2, z1, g, 0}, {y1, z1, 0, 0}};
    GR_3D_PrimitiveBegin(PT_TRIANGLELIST, texture);
    for (const Corner& c : kZ1) GR_3D_VertexNormalTexture(c.a, c.b, z1, 0, 0, -1, c.u, c.v);
    for (const Corner& c : kZ2) GR_3D_VertexNormalTexture(c.a, c.b, z2, 0, 0, 1, c.u, c.v);
    for (const Corner& c : kY2) GR_3D_VertexNormalTexture(c.a, y2, c.b, 0, 1, 0, c.u, c.v);
    for (const Corner& c : kX2) GR_3D_VertexNormalTexture(x2, c.a, c.b, 1, 0, 0, c.u, c.v);
    for (const Corner& c : kY1) GR_3D_VertexNormalTexture(c.a, y1, c.b, 0, -1, 0, c.u, c.v);
    for (const Corner& c : kX1) GR_3D_VertexNormalTexture(x1, c.a, c.b, -1, 0, 0, c.u, c.v);
    GR_3D_PrimitiveEnd();
}

void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                        float vrepeat, bool closed, int steps)
{
    ShapeFrame frame;
    const Angles a(steps);
    const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    if (closed) {
        GR_3D_PrimitiveBegin(PT_TRIANGLEFAN, texture);
        GR_3D_VertexNormalTexture(cx, cy, z2, 0, 0, 1, 0, vrepeat);
        for (int i = 0; i <= a.steps; ++i)
            GR_3D_VertexNormalTexture(a.c[i] * rx + cx, a.s[i] * ry + cy, z2, 0, 0, 1, 0, vrepeat);
        GR_3D_PrimitiveEnd();
    }
    GR_3D_PrimitiveBegin(PT_TRIANGLESTRIP, texture);
    for (int i = 0; i <= a.steps; ++i) {
        // With 4 steps and hrepeat 2, u is 0, 0.5, 1, 1.5, 2. The last column stands where the
        // first does but carries u = hrepeat, so the texture does not run backwards across the
        // seam.
        const float u = float(i) * hrepeat / float(a.steps);
        const float x = a.c[i] * rx + cx, y = a.s[i] * ry + cy;
        // The z2 vertex comes before the z1 vertex in each pair, which makes the strip wind
        // outwards.
        GR_3D_VertexNormalTexture(x, y, z2, a.c[i], a.s[i], 0, u, vrepeat);
        GR_3D_VertexNormalTexture(x, y, z1, a.c[i], a.s[i], 0, u, 0);
    }
    GR_3D_PrimitiveEnd();
    if (closed) bottom_fan(a, cx, cy, rx, ry, z1, texture);
}

void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                    float vrepeat, bool closed, int steps)
{
    ShapeFrame frame;
    const Angles a(steps);
    const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    GR_3D_PrimitiveBegin(PT_TRIANGLESTRIP, texture);
    for (int i = 0; i <= a.steps; ++i) {
        const float u = float(i) * hrepeat / float(a.steps);
        // The tip is repeated for each column to carry that column's u, so every second triangle
        // of the strip has two corners at the tip and no area.
        GR_3D_VertexNormalTexture(cx, cy, z2, 0, 0, 1, u, vrepeat);
        GR_3D_VertexNormalTexture(a.c[i] * rx + cx, a.s[i] * ry + cy, z1, a.c[i], a.s[i], 0, u, 0);
    }
    GR_3D_PrimitiveEnd();
    if (closed) bottom_fan(a, cx, cy, rx, ry, z1, texture);
}

void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                         float vrepeat, int steps)
{
    ShapeFrame frame;
    const Angles a(steps);
    const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
    // Half as many rings as steps, rounded up: 24 steps give 12 rings, 5 give 3.
    const int rings = (a.steps + 1) / 2;
    for (int k = 0; k < rings; ++k) {
        // Angle from the z2 pole (0) to the z1 pole (pi). A ring's second edge uses the same
        // expression as the next ring's first, so neighbouring strips meet without gaps.
        const float phi[2] = {float(k) * kPiF / float(rings), float(k + 1) * kPiF / float(rings)};
        const float vs[2] = {float(k) * vrepeat / float(rings), float(k + 1) * vrepeat / float(rings)};
        GR_3D_PrimitiveBegin(PT_TRIANGLESTRIP, texture);
        for (int i = 0; i <= a.steps; ++i) {
            const float u = float(i) * hrepeat / float(a.steps);
            for (int j = 0; j < 2; ++j) {
                const float sp = std::sin(phi[j]), cp = std::cos(phi[j]);
                GR_3D_VertexNormalTexture(a.c[i] * sp * rx + cx, a.s[i] * sp * ry + cy, cp * rz + cz, a.c[i] * sp,
                                          a.s[i] * sp, cp, u, vs[j]);
            }
        }
        GR_3D_PrimitiveEnd();
    }
}

void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                    float vrepeat)
{
    ShapeFrame frame;
    const float length = std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
    // Both ends share one x, y point: there is no direction to take a normal from, and the
    // division below would be by zero.
    if (length == 0) return;
    // The wall's direction turned a quarter clockwise: from (0, 0) to (3, 4) the length is 5 and
    // the normal (0.8, -0.6).
    const float nx = (y2 - y1) / length, ny = -(x2 - x1) / length;
    GR_3D_PrimitiveBegin(PT_TRIANGLEFAN, texture);
    GR_3D_VertexNormalTexture(x1, y1, z1, nx, ny, 0, 0, 0);
    GR_3D_VertexNormalTexture(x2, y2, z1, nx, ny, 0, hrepeat, 0);
    GR_3D_VertexNormalTexture(x2, y2, z2, nx, ny, 0, hrepeat, vrepeat);
    GR_3D_VertexNormalTexture(x1, y1, z2, nx, ny, 0, 0, vrepeat);
    GR_3D_PrimitiveEnd();
}

void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                     float vrepeat)
{
    ShapeFrame frame;
    // The floor slopes along x only, from z1 to z2, so y plays no part in the length or the
    // normal. A run of 4 with a rise of 3 gives length 5 and normal (-0.6, 0, 0.8).
    const float length = std::sqrt((z2 - z1) * (z2 - z1) + (x2 - x1) * (x2 - x1));
    if (length == 0) return;
    const float nx = -(z2 - z1) / length, nz = (x2 - x1) / length;
    GR_3D_PrimitiveBegin(PT_TRIANGLEFAN, texture);
    GR_3D_VertexNormalTexture(x1, y1, z1, nx, 0, nz, 0, 0);
    GR_3D_VertexNormalTexture(x1, y2, z1, nx, 0, nz, 0, vrepeat);
    GR_3D_VertexNormalTexture(x2, y2, z2, nx, 0, nz, hrepeat, vrepeat);
    GR_3D_VertexNormalTexture(x2, y1, z2, nx, 0, nz, hrepeat, 0);
    GR_3D_PrimitiveEnd();
}

// Old vertices and texture sizes may stay behind, since nothing reads them while count is 0 and
// entry is null.
void Primitive3D_Reset()
{
    PrimitiveRecorder recorder = nullptr;
    g_builder.recorder = recorder;
    g_builder.recorder_context = nullptr;
    g_builder.type = 0;
    g_builder.count = 0;
    g_builder.texture_id = -1;
    g_builder.entry = nullptr;
    g_builder.limit = 1000;
}
