// The 4 x 4 matrix library: 16 floats, row-major, used with row vectors
// (p' = p x M, so A x B applies A first). Angles in degrees are converted with
// 0.017453292. The projection builders answer the identity for a zero size,
// field of view or aspect, or near equal to far.
#pragma once

struct Matrix {
    float m[16];
    float& at(int row, int col) { return m[row * 4 + col]; }
    float at(int row, int col) const { return m[row * 4 + col]; }
};

struct Vec3 {
    float x, y, z;
};

constexpr float kDegreesToRadians = 0.017453292f;

Matrix Matrix_Identity();
Vec3 Vector3_Normalise(Vec3 v);
Matrix Matrix_Multiply(const Matrix& a, const Matrix& b);
// Cofactor inverse in place; false (and m unchanged) when singular.
bool Matrix_Inverse(Matrix* m);
Vec3 Matrix_TransformPoint(const Matrix& m, Vec3 p);

Matrix Matrix_BuildTranslation(float x, float y, float z);
Matrix Matrix_BuildScaling(float x, float y, float z);
Matrix Matrix_BuildLookAt(Vec3 eye, Vec3 at, Vec3 up);
Matrix Matrix_BuildRotationX(float degrees);
Matrix Matrix_BuildRotationY(float degrees);
Matrix Matrix_BuildRotationZ(float degrees);
// The axis is normalised first.
Matrix Matrix_BuildRotationAxis(Vec3 axis, float degrees);
Matrix Matrix_BuildPerspective(float width, float height, float near_z, float far_z);
Matrix Matrix_BuildPerspectiveFov(float fov_radians, float aspect, float near_z, float far_z);
Matrix Matrix_BuildOrtho(float width, float height, float near_z, float far_z);

// Translation, rotation (radians, already negated by the caller) and scale in
// one matrix, in single precision.
Matrix Matrix_BuildTransform(float x, float y, float z, float ax, float ay, float az, float xscale, float yscale,
                             float zscale);

// Six planes {a, b, c, d} of a view-projection matrix: left, right, top,
// bottom, near, far, each scaled so that (a, b, c) is of unit length.
struct FrustumPlanes {
    float planes[6][4] = {};
};
FrustumPlanes Frustum_ExtractPlanes(const Matrix& m);
// True when the sphere is not wholly outside any plane.
bool Frustum_TestSphere(const FrustumPlanes& f, float x, float y, float z, float radius);
