/*
 * Clips textured triangles to a clipping attachment's polygon, which may be concave.
 * SkeletonClipping_Begin computes the polygon in world space and cuts it into counter-clockwise
 * triangles, the pieces. SkeletonClipping_ClipTriangles then cuts each source triangle against
 * each piece and collects new vertices, UVs and indexes. The clip stays active until
 * SkeletonClipping_EndAfter is given its end slot or SkeletonClipping_End is called. The scratch
 * vectors live in the SkeletonClipping, so their storage is reused between calls.
 */
#include "draw/skeleton/skeleton_clipping.h"

#include <algorithm>
#include <cmath>

namespace skel {

namespace {

// Twice the signed area of a, b, c: positive when c lies left of the line from a to b with y up.
// (0, 0), (1, 0), (0, 1) gives 1.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Ear clipping of a simple polygon (either winding) into triangles.
void Triangulate(const std::vector<float>& p, std::vector<int>& index, std::vector<float>& out) {
    out.clear();
    int n = int(p.size() / 2);
    if (n < 3) return;
    float area = 0;
    // Shoelace sum, whose sign tells the winding. Multiplying later cross products by `sense` lets
    // one set of tests serve both windings.
    for (int i = 0, j = n - 1; i < n; j = i++) area += p[size_t(j) * 2] * p[size_t(i) * 2 + 1] - p[size_t(i) * 2] * p[size_t(j) * 2 + 1];
    const float sense = area < 0 ? -1.0f : 1.0f;
    index.resize(size_t(n));
    for (int i = 0; i < n; ++i) index[size_t(i)] = i;
    int guard = 0;
    while (index.size() > 3 && guard < n) {
        ++guard;
        bool cut = false;
        const int m = int(index.size());
        for (int i = 0; i < m && !cut; ++i) {
            int a = index[size_t((i + m - 1) % m)], b = index[size_t(i)], c = index[size_t((i + 1) % m)];
            float ax = p[size_t(a) * 2], ay = p[size_t(a) * 2 + 1], bx = p[size_t(b) * 2], by = p[size_t(b) * 2 + 1];
            float cx = p[size_t(c) * 2], cy = p[size_t(c) * 2 + 1];
            if (Cross(ax, ay, bx, by, cx, cy) * sense <= 0) continue;  // reflex or flat
            bool inside = false;
            // An ear may be cut only if no other remaining corner lies in it; a corner on its edge
            // counts as inside.
            for (int k = 0; k < m && !inside; ++k) {
                int q = index[size_t(k)];
                if (q == a || q == b || q == c) continue;
                float qx = p[size_t(q) * 2], qy = p[size_t(q) * 2 + 1];
                inside = Cross(ax, ay, bx, by, qx, qy) * sense >= 0 && Cross(bx, by, cx, cy, qx, qy) * sense >= 0 &&
                         Cross(cx, cy, ax, ay, qx, qy) * sense >= 0;
            }
            if (inside) continue;
            const float tri[6] = {ax, ay, bx, by, cx, cy};
            out.insert(out.end(), tri, tri + 6);
            // The list is now shorter than m, so the loop must stop here; `cut` ends it and the
            // next pass starts afresh.
            index.erase(index.begin() + i);
            cut = true;
        }
        if (!cut) break;  // not simple: what is left is dropped
    }
    // The last three corners are a triangle already. A convex quad thus gives one ear plus this
    // one: 12 floats.
    if (index.size() == 3) {
        for (int k : index) {
            out.push_back(p[size_t(k) * 2]);
            out.push_back(p[size_t(k) * 2 + 1]);
        }
    }
    // Pieces turn counter-clockwise, as the clipper expects.
    for (size_t t = 0; t + 5 < out.size(); t += 6) {
        // ClipToPiece keeps what lies left of each edge, so a clockwise piece would throw away its
        // own inside. Swapping two corners reverses the turn.
        if (Cross(out[t], out[t + 1], out[t + 2], out[t + 3], out[t + 4], out[t + 5]) < 0) {
            std::swap(out[t + 2], out[t + 4]);
            std::swap(out[t + 3], out[t + 5]);
        }
    }
}

// Sutherland–Hodgman: `in` (x,y pairs) clipped to one convex,
// counter-clockwise triangle, into `out`.
void ClipToPiece(const float* piece, std::vector<float>& in, std::vector<float>& out) {
    // Each edge trims the result of the one before, with the two buffers trading roles, so the
    // contents of `in` are used up. Once nothing is left the remaining edges are skipped.
    for (int e = 0; e < 3 && !in.empty(); ++e) {
        float ex = piece[e * 2], ey = piece[e * 2 + 1];
        float fx = piece[((e + 1) % 3) * 2], fy = piece[((e + 1) % 3) * 2 + 1];
        out.clear();
        size_t n = in.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            float px = in[i * 2], py = in[i * 2 + 1];
            float qx = in[((i + 1) % n) * 2], qy = in[((i + 1) % n) * 2 + 1];
            float dp = Cross(ex, ey, fx, fy, px, py), dq = Cross(ex, ey, fx, fy, qx, qy);
            // Points exactly on the edge are kept.
            if (dp >= 0) {
                out.push_back(px);
                out.push_back(py);
            }
            if ((dp >= 0) != (dq >= 0)) {
                // The signs differ here, so the divisor cannot be zero. With dp = 3 and dq = -1, t
                // is 0.75, three quarters of the way to q.
                float t = dp / (dp - dq);
                out.push_back(px + (qx - px) * t);
                out.push_back(py + (qy - py) * t);
            }
        }
        in.swap(out);
    }
    // The swap after the last edge left the result in `in`; this hands it to the caller.
    out.swap(in);
}

}  // namespace

// Needs current world transforms, since the polygon is computed once here and does not follow
// later bone changes.
void SkeletonClipping_Begin(SkeletonClipping& c, const Skeleton& s, int slot, const Attachment& clip) {
    if (c.active) return;  // one clip at a time
    int n = clip.world_vertices_length;
    // The length is in floats, so 6 is a triangle, the least that encloses an area.
    if (n < 6) return;
    c.polygon.resize(size_t(n));
    VertexAttachment_ComputeWorldVertices(s, slot, clip, 0, n, c.polygon.data(), 0, 2);
    Triangulate(c.polygon, c.scratch_index, c.pieces);
    c.end_slot = clip.end_slot;
    // A polygon that yields no triangle leaves the clip off.
    c.active = !c.pieces.empty();
}

void SkeletonClipping_EndAfter(SkeletonClipping& c, int slot) {
    if (c.active && c.end_slot == slot) SkeletonClipping_End(c);
}

// The pieces stay in place, and SkeletonClipping_ClipTriangles does not look at `active`, so
// callers must check it before clipping.
void SkeletonClipping_End(SkeletonClipping& c) {
    c.active = false;
    c.end_slot = -1;
}

// Each call replaces the output of the last, so use the result before calling again. Source
// triangles are cut one by one and share no output vertices.
void SkeletonClipping_ClipTriangles(SkeletonClipping& c, const float* vertices, const float* uvs,
                                    const uint16_t* triangles, int triangle_count) {
    c.vertices.clear();
    c.uvs.clear();
    c.triangles.clear();
    for (int t = 0; t < triangle_count; ++t) {
        const int i0 = triangles[t * 3], i1 = triangles[t * 3 + 1], i2 = triangles[t * 3 + 2];
        const float x0 = vertices[i0 * 2], y0 = vertices[i0 * 2 + 1], x1 = vertices[i1 * 2], y1 = vertices[i1 * 2 + 1];
        const float x2 = vertices[i2 * 2], y2 = vertices[i2 * 2 + 1];
        const float det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
        // det is twice the triangle's signed area and divides the weights below, so slivers with
        // almost none are dropped.
        if (std::fabs(det) < 1e-12f) continue;
        for (size_t p = 0; p + 5 < c.pieces.size(); p += 6) {
            c.scratch_a.assign({x0, y0, x1, y1, x2, y2});
            ClipToPiece(&c.pieces[p], c.scratch_a, c.scratch_b);
            const std::vector<float>& poly = c.scratch_b;
            size_t n = poly.size() / 2;
            // Indexes are 16 bits wide, so a polygon that would take the output past 65535
            // vertices is left out, while smaller ones may still fit.
            if (n < 3 || c.vertices.size() / 2 + n > 65535) continue;
            uint16_t first = uint16_t(c.vertices.size() / 2);
            for (size_t k = 0; k < n; ++k) {
                float x = poly[k * 2], y = poly[k * 2 + 1];
                // UVs by the point's barycentric weights in the source triangle.
                float a = ((y1 - y2) * (x - x2) + (x2 - x1) * (y - y2)) / det;
                float b = ((y2 - y0) * (x - x2) + (x0 - x2) * (y - y2)) / det;
                // The three weights add up to 1. At the first corner a is 1 and the others 0, so
                // its own UV comes back unchanged.
                float g = 1 - a - b;
                c.vertices.push_back(x);
                c.vertices.push_back(y);
                c.uvs.push_back(uvs[i0 * 2] * a + uvs[i1 * 2] * b + uvs[i2 * 2] * g);
                c.uvs.push_back(uvs[i0 * 2 + 1] * a + uvs[i1 * 2 + 1] * b + uvs[i2 * 2 + 1] * g);
            }
            // A triangle cut by a convex piece stays convex, so a fan from its first vertex fills
            // it: five corners give (0, 1, 2), (0, 2, 3) and (0, 3, 4), each offset by `first`.
            for (size_t k = 1; k + 1 < n; ++k) {
                c.triangles.push_back(first);
                c.triangles.push_back(uint16_t(first + k));
                c.triangles.push_back(uint16_t(first + k + 1));
            }
        }
    }
}

}  // namespace skel
