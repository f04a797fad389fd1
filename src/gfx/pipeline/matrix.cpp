/*
 * Builds, combines and inverts the transforms of the 3D pipeline and tests spheres against a view
 * frustum. Apart from the in-place inverse, results are returned by value, and no state is shared
 * between calls. A typical chain builds world, view and projection matrices, multiplies them in
 * that order, passes the product to Frustum_ExtractPlanes and tests spheres against the planes.
 * Translation sits in elements 12 to 14, view space looks along +z, and projected depth runs from
 * 0 at the near plane to 1 at the far one.
 */
#include "gfx/pipeline/matrix.h"

#include <cmath>

Matrix Matrix_Identity()
{
    Matrix r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// Multiplies by the reciprocal of the length. The vector must not be zero: the reciprocal is then
// infinite and 0 times infinity makes each component NaN, which spreads into a matrix built from
// it.
Vec3 Vector3_Normalise(Vec3 v)
{
    const float inv = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x * inv, v.y * inv, v.z * inv};
}

namespace {

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// Element (i, j) is row i of a times column j of b. The sums go into a separate matrix, so the
// result may be assigned back to either operand.
Matrix Matrix_Multiply(const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i * 4 + j] = a.m[i * 4 + 0] * b.m[0 * 4 + j] + a.m[i * 4 + 1] * b.m[1 * 4 + j] +
                             a.m[i * 4 + 2] * b.m[2 * 4 + j] + a.m[i * 4 + 3] * b.m[3 * 4 + j];
    return r;
}

bool Matrix_Inverse(Matrix* matrix)
{
    const float* m = matrix->m;
    // The signed 3 x 3 cofactors are stored already transposed, leaving only the division by the
    // determinant. They need their own array because later ones still read the original elements,
    // and because a singular matrix must be left untouched.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands the determinant along the first row with cofactors already at hand. Only an exact
    // zero counts as singular; a nearly singular matrix succeeds and yields very large elements.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    const float inv_det = 1.0f / det;
    for (int i = 0; i < 16; ++i) matrix->m[i] = inv[i] * inv_det;
    return true;
}

// Takes w as 1, so the translation applies, and ignores the fourth column: there is no divide by
// w, which a perspective matrix would need. With a translation of (5, 0, 0), the point (1, 2, 3)
// becomes (6, 2, 3).
Vec3 Matrix_TransformPoint(const Matrix& m, Vec3 p)
{
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
            p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

Matrix Matrix_BuildTranslation(float x, float y, float z)
{
    Matrix r = Matrix_Identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Matrix Matrix_BuildScaling(float x, float y, float z)
{
    Matrix r = Matrix_Identity();
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// Left-handed view matrix. With eye (0, 0, -10), target at the origin and up (0, 1, 0), the axes
// come out as x, y and z themselves and the last row as (0, 0, 10), so the target lands at depth
// 10. Eye and target must differ and up must not be parallel to the line between them, or a zero
// vector is normalised.
Matrix Matrix_BuildLookAt(Vec3 eye, Vec3 at, Vec3 up)
{
    const Vec3 z = Vector3_Normalise({at.x - eye.x, at.y - eye.y, at.z - eye.z});
    const Vec3 u = Vector3_Normalise(up);
    const Vec3 x = Vector3_Normalise(cross(u, z));
    const Vec3 y = Vector3_Normalise(cross(z, x));
    Matrix r = Matrix_Identity();
    // The camera axes fill the columns, not the rows: a row vector is then dotted with each axis
    // in turn.
    r.at(0, 0) = x.x; r.at(0, 1) = y.x; r.at(0, 2) = z.x;
    r.at(1, 0) = x.y; r.at(1, 1) = y.y; r.at(1, 2) = z.y;
    r.at(2, 0) = x.z; r.at(2, 1) = y.z; r.at(2, 2) = z.z;
    r.at(3, 0) = -dot(x, eye);
    r.at(3, 1) = -dot(y, eye);
    r.at(3, 2) = -dot(z, eye);
    return r;
}

namespace {

void sin_cos(float degrees, float* s, float* c)
{
    const float a = degrees * kDegreesToRadians;
    *s = std::sin(a);
    *c = std::cos(a);
}

}  // namespace

// With row vectors, 90 degrees takes (0, 1, 0) to (0, 0, -1). The Y and Z builders keep the same
// sense of turning about their own axes.
Matrix Matrix_BuildRotationX(float degrees)
{
    float s, c;
    sin_cos(degrees, &s, &c);
    Matrix r = Matrix_Identity();
    r.at(1, 1) = c; r.at(1, 2) = -s;
    r.at(2, 1) = s; r.at(2, 2) = c;
    return r;
}

Matrix Matrix_BuildRotationY(float degrees)
{
    float s, c;
    sin_cos(degrees, &s, &c);
    Matrix r = Matrix_Identity();
    r.at(0, 0) = c; r.at(0, 2) = s;
    r.at(2, 0) = -s; r.at(2, 2) = c;
    return r;
}

Matrix Matrix_BuildRotationZ(float degrees)
{
    float s, c;
    sin_cos(degrees, &s, &c);
    Matrix r = Matrix_Identity();
    r.at(0, 0) = c; r.at(0, 1) = -s;
    r.at(1, 0) = s; r.at(1, 1) = c;
    return r;
}

// The sine terms have the opposite sign to the three single-axis builders, so the same angle turns
// the other way: 90 degrees about (1, 0, 0) takes (0, 1, 0) to (0, 0, 1). A zero axis gives NaN.
Matrix Matrix_BuildRotationAxis(Vec3 axis, float degrees)
{
    const Vec3 n = Vector3_Normalise(axis);
    const float x = n.x, y = n.y, z = n.z;
    float s, c;
    sin_cos(degrees, &s, &c);
    const float t = 1.0f - c;
    Matrix r = Matrix_Identity();
    r.at(0, 0) = c + x * x * t; r.at(0, 1) = t * x * y + s * z; r.at(0, 2) = t * x * z - s * y;
    r.at(1, 0) = t * x * y - s * z; r.at(1, 1) = c + y * y * t; r.at(1, 2) = t * y * z + s * x;
    r.at(2, 0) = t * x * z + s * y; r.at(2, 1) = t * y * z - s * x; r.at(2, 2) = c + z * z * t;
    return r;
}

// Width and height are the size of the view at the near plane. The 1 at (2, 3) copies view depth
// into w for the later divide. With near 1 and far 100, depth 1 gives 0 / 1 = 0 and depth 100
// gives 100 / 100 = 1.
Matrix Matrix_BuildPerspective(float width, float height, float near_z, float far_z)
{
    if (width == 0.0f || height == 0.0f || near_z == far_z) return Matrix_Identity();
    Matrix r{};
    r.at(0, 0) = 2.0f * near_z / width;
    r.at(1, 1) = 2.0f * near_z / height;
    r.at(2, 2) = far_z / (far_z - near_z);
    r.at(2, 3) = 1.0f;
    r.at(3, 2) = -near_z * far_z / (far_z - near_z);
    return r;
}

Matrix Matrix_BuildPerspectiveFov(float fov_radians, float aspect, float near_z, float far_z)
{
    if (fov_radians == 0.0f || aspect == 0.0f || near_z == far_z) return Matrix_Identity();
    // The cotangent of half the vertical angle: a field of view of pi / 2 gives 1, and an aspect
    // of 2 then halves the x scale to 0.5.
    const float y = 1.0f / std::tan(fov_radians / 2.0f);
    Matrix r{};
    r.at(0, 0) = y / aspect;
    r.at(1, 1) = y;
    r.at(2, 2) = far_z / (far_z - near_z);
    r.at(2, 3) = 1.0f;
    r.at(3, 2) = -near_z * far_z / (far_z - near_z);
    return r;
}

// Depth is linear here and w stays 1, so no perspective divide is needed.
Matrix Matrix_BuildOrtho(float width, float height, float near_z, float far_z)
{
    if (width == 0.0f || height == 0.0f || near_z == far_z) return Matrix_Identity();
    Matrix r{};
    r.at(0, 0) = 2.0f / width;
    r.at(1, 1) = 2.0f / height;
    r.at(2, 2) = 1.0f / (far_z - near_z);
    r.at(3, 2) = near_z / (near_z - far_z);
    r.at(3, 3) = 1.0f;
    return r;
}

// Equals a turn about y, then x, then z, followed by the scale and the translation. The scale
// multiplies columns, so it acts along the axes after rotation and leaves the translation alone.
// The sines have the opposite sign to the single-axis builders, so negated angles turn the same
// way as those do.
Matrix Matrix_BuildTransform(float x, float y, float z, float ax, float ay, float az, float xscale, float yscale,
                             float zscale)
{
    const float sx = std::sin(ax), cx = std::cos(ax);
    const float sy = std::sin(ay), cy = std::cos(ay);
    const float sz = std::sin(az), cz = std::cos(az);
    Matrix m;
    m.m[0] = (cz * cy - sy * sx * sz) * xscale;
    m.m[1] = (sy * sx * cz + sz * cy) * yscale;
    m.m[2] = -sy * cx * zscale;
    m.m[3] = 0;
    m.m[4] = -sz * cx * xscale;
    m.m[5] = cz * cx * yscale;
    m.m[6] = sx * zscale;
    m.m[7] = 0;
    m.m[8] = (sx * sz * cy + cz * sy) * xscale;
    m.m[9] = (sz * sy - sx * cz * cy) * yscale;
    m.m[10] = cy * cx * zscale;
    m.m[11] = 0;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    m.m[15] = 1;
    return m;
}

// A row vector's clip coordinates are its dot products with the columns, so each clip test becomes
// a plane: -w <= x turns into column 3 plus column 0 >= 0. The near plane is column 2 alone
// because depth starts at 0, not -w. Normals point inwards.
FrustumPlanes Frustum_ExtractPlanes(const Matrix& m)
{
    // Column j of m is (m0j, m1j, m2j, m3j).
    auto column = [&](int j, float out[4]) {
        for (int r = 0; r < 4; ++r) out[r] = m.at(r, j);
    };
    float c0[4], c1[4], c2[4], c3[4];
    column(0, c0);
    column(1, c1);
    column(2, c2);
    column(3, c3);
    FrustumPlanes f;
    for (int r = 0; r < 4; ++r) {
        f.planes[0][r] = c3[r] + c0[r];
        f.planes[1][r] = c3[r] - c0[r];
        f.planes[2][r] = c3[r] - c1[r];
        f.planes[3][r] = c3[r] + c1[r];
        f.planes[4][r] = c2[r];
        f.planes[5][r] = c3[r] - c2[r];
    }
    for (auto& p : f.planes) {
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // d is scaled with the normal so that distances stay in world units;
        // a degenerate plane keeps its zeros rather than turning into NaN.
        if (length == 0) continue;
        for (float& v : p) v /= length;
    }
    return f;
}

// Plane distance plus radius below zero means wholly outside; a sphere just touching from outside,
// distance -5 with radius 5, still passes. Near the corners a sphere can pass without meeting the
// frustum, so true means possibly visible.
bool Frustum_TestSphere(const FrustumPlanes& f, float x, float y, float z, float radius)
{
    for (const auto& p : f.planes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + radius < 0) return false;
    return true;
}
