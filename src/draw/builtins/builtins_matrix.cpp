// The matrix built-ins: the kept device matrices, matrix building and products,
// the view frustum with its sphere test, and the script matrix stack of
// second-generation games. Script matrices are arrays of 16 reals, row-major.
#include "draw/builtins/builtins_3d.h"

#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue_array.h"
#include "core/memory/small_containers.h"
#include "draw/builtins/builtins_family.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/matrix.h"
#include "gfx/pipeline/transform.h"

namespace {

// Entry 0 is the base, so 50 pushes fit above it: top runs from 0 to 50, the last valid index.
constexpr int kMatrixStackEntries = 51;

// top is the index of the current matrix, not a count. Entry 0 therefore stays readable even when
// the stack counts as empty.
struct MatrixStack {
    Matrix entries[kMatrixStackEntries] = {};
    int top = 0;
};

MatrixStack g_stack;
// Planes kept from the last frustum_build call. frustum_test_sphere reads this copy, so a later
// change of the view or projection has no effect on it until a script builds the frustum again.
FrustumPlanes g_frustum;

// The first row of an array value, or null when there is none. It does not look at the length or
// the element pointer, which lets callers report "not an array" and "not 16 elements" as different
// errors.
const RValueArrayRow* MatrixArrayRow(const RValue& v)
{
    if (v.Kind() != VALUE_ARRAY || v.pArray == nullptr || v.pArray->rowCount < 1 || v.pArray->rows == nullptr)
        return nullptr;
    return &v.pArray->rows[0];
}

// The 16 elements of an array value as floats; false for anything else.
bool ReadMatrix(const RValue& v, Matrix* out)
{
    const RValueArrayRow* row = MatrixArrayRow(v);
    // Exactly 16 elements are required. The test comes before any write, so a refused value leaves
    // *out as it was.
    if (row == nullptr || row->count != 16 || row->elements == nullptr) return false;
    // Script reals are doubles and are narrowed to float here, so a matrix that goes through a
    // built-in and back can lose precision.
    for (int k = 0; k < 16; ++k) out->m[k] = float(RValue_AsReal(&row->elements[k]));
    return true;
}

void SetMatrixResult(RValue* result, const Matrix& m)
{
    Array_CreateResult(result, 16, double(m.m[0]), double(m.m[1]), double(m.m[2]), double(m.m[3]), double(m.m[4]),
                       double(m.m[5]), double(m.m[6]), double(m.m[7]), double(m.m[8]), double(m.m[9]), double(m.m[10]),
                       double(m.m[11]), double(m.m[12]), double(m.m[13]), double(m.m[14]), double(m.m[15]));
}

GRAPHICS_BUILTIN(f_matrix_get)
{
    const uint32_t type = KXGetUint32(args, 0);
    // The value is unsigned, so this one comparison limits it to 0, 1 or 2 before it is used as a
    // transform index.
    if (type > 2) {
        Error_Fatal("Illegal matrix type");
        return;
    }
    Matrix m;
    GR_Transform_Get(int(type), &m);
    SetMatrixResult(result, m);
}

GRAPHICS_BUILTIN(f_matrix_set)
{
    const uint32_t type = KXGetUint32(args, 0);
    if (type > 2) {
        Error_Fatal("Illegal matrix type");
        return;
    }
    Matrix m;
    // argc is tested first so that args[1] is read only when it was passed.
    if (argc < 2 || !ReadMatrix(args[1], &m)) {
        Error_Fatal("Illegal matrix");
        return;
    }
    // Only the world matrix is marked dirty, and this happens before the new value is stored.
    if (type == kTransformWorld) GR_Transform_MarkDirty();
    GR_Transform_Set(int(type), m);
}

GRAPHICS_BUILTIN(f_matrix_build_identity) { SetMatrixResult(result, Matrix_Identity()); }

GRAPHICS_BUILTIN(f_matrix_build)
{
    if (argc != 9) {
        Error_Fatal("Illegal argument count or type");
        return;
    }
    float v[9];
    FloatArgs(args, 0, v);
    // The three rotation angles arrive in degrees and are negated as well as converted to radians.
    // Offsets (0 to 2) and the last three values pass through unchanged.
    SetMatrixResult(result, Matrix_BuildTransform(v[0], v[1], v[2], -v[3] * kDegreesToRadians, -v[4] * kDegreesToRadians,
                                                  -v[5] * kDegreesToRadians, v[6], v[7], v[8]));
}

GRAPHICS_BUILTIN(f_matrix_build_lookat)
{
    float v[9];
    FloatArgs(args, 0, v);
    // Nine consecutive arguments form three vectors, in script order: 0 to 2, 3 to 5 and 6 to 8.
    SetMatrixResult(result, Matrix_BuildLookAt({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}));
}

GRAPHICS_BUILTIN(f_matrix_build_projection_ortho)
{
    float v[4];
    FloatArgs(args, 0, v);
    SetMatrixResult(result, Matrix_BuildOrtho(v[0], v[1], v[2], v[3]));
}

GRAPHICS_BUILTIN(f_matrix_build_projection_perspective)
{
    float v[4];
    FloatArgs(args, 0, v);
    // A perspective matrix scales by the reciprocal of width and height, so zero must be stopped
    // before the build.
    if (v[0] == 0 || v[1] == 0) {
        Error_Fatal("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    SetMatrixResult(result, Matrix_BuildPerspective(v[0], v[1], v[2], v[3]));
}

GRAPHICS_BUILTIN(f_matrix_build_projection_perspective_fov)
{
    float v[4];
    FloatArgs(args, 0, v);
    if (v[0] == 0 || v[1] == 0) {
        Error_Fatal("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    // Only the field of view is converted from degrees; 90 becomes about 1.5708. The product is
    // computed in double and then narrowed to float. Unlike the angles in matrix_build, its sign
    // is kept.
    SetMatrixResult(result, Matrix_BuildPerspectiveFov(float(v[0] * 0.01745329238474369), v[1], v[2], v[3]));
}

GRAPHICS_BUILTIN(f_matrix_multiply)
{
    if (argc != 2) {
        Error_Fatal("Illegal argument count expected 2 got %d", argc);
        return;
    }
    Matrix m[2];
    for (int k = 0; k < 2; ++k) {
        const RValueArrayRow* row = MatrixArrayRow(args[k]);
        // Checked apart from ReadMatrix only to choose the message: a number gives "expected
        // array", an array of 9 elements gives "expected array with 16 elements".
        if (row == nullptr) {
            Error_Fatal("Illegal argument type expected array");
            return;
        }
        if (!ReadMatrix(args[k], &m[k])) {
            Error_Fatal("Illegal matrix expected array with 16 elements");
            return;
        }
    }
    SetMatrixResult(result, Matrix_Multiply(m[0], m[1]));
}

GRAPHICS_BUILTIN(f_matrix_transform_vertex)
{
    const RValueArrayRow* row = MatrixArrayRow(args[0]);
    // Longer arrays are accepted here and the extra elements ignored, whereas ReadMatrix insists
    // on exactly 16.
    if (row == nullptr || row->count < 16 || row->elements == nullptr) {
        Error_Fatal("Illegal argument type");
        return;
    }
    double m[16];
    for (int k = 0; k < 16; ++k) m[k] = RValue_AsReal(&row->elements[k]);
    const double x = KXGetFloat(args, 1), y = KXGetFloat(args, 2), z = KXGetFloat(args, 3);
    // The point is a row vector multiplied from the left, with the translation in elements 12 to
    // 14. With an identity matrix whose m[12] is 10, the point (1, 2, 3) becomes (11, 2, 3). No
    // fourth component is computed and nothing is divided by it, so a projection matrix does not
    // give screen positions. Sums run in double and are rounded to float at the end.
    Array_CreateResult(result, 3, double(float(x * m[0] + y * m[4] + z * m[8] + m[12])),
                       double(float(x * m[1] + y * m[5] + z * m[9] + m[13])),
                       double(float(x * m[2] + y * m[6] + z * m[10] + m[14])));
}

GRAPHICS_BUILTIN(f_frustum_build)
{
    Matrix view, projection;
    GR_Transform_Get(kTransformView, &view);
    GR_Transform_Get(kTransformProjection, &projection);
    // View comes before projection, as row vectors require; swapping the factors would give
    // different planes.
    g_frustum = Frustum_ExtractPlanes(Matrix_Multiply(view, projection));
    SetReal(result, 0);
}

GRAPHICS_BUILTIN(f_frustum_test_sphere)
{
    float v[4];
    FloatArgs(args, 0, v);
    SetReal(result, Frustum_TestSphere(g_frustum, v[0], v[1], v[2], v[3]) ? 1 : 0);
}

GRAPHICS_BUILTIN(f_matrix_stack_push)
{
    // Tested before the increment, so a push at top 50 changes nothing and cannot write past the
    // array.
    if (g_stack.top == kMatrixStackEntries - 1) {
        Error_Fatal("matrix_stack_push() - stack is full");
        return;
    }
    ++g_stack.top;
    const Matrix& below = g_stack.entries[g_stack.top - 1];
    // A push without an argument duplicates the current matrix, so a script can alter the copy and
    // pop back to the original.
    if (argc == 0) {
        g_stack.entries[g_stack.top] = below;
        return;
    }
    if (MatrixArrayRow(args[0]) == nullptr) {
        Error_ReportRuntime("matrix_stack_push() - argument must be matrix", false);
        return;
    }
    Matrix m;
    if (!ReadMatrix(args[0], &m)) {
        Error_Fatal("matrix_stack_multiply() - matrix not valid");
        return;
    }
    // The new matrix is the left factor, so with row vectors it acts first and the matrices
    // already on the stack act after it. A child transform can thus be pushed relative to its
    // parent.
    g_stack.entries[g_stack.top] = Matrix_Multiply(m, below);
}

GRAPHICS_BUILTIN(f_matrix_stack_pop)
{
    // Popping from top 1 uncovers entry 0 with its contents intact. Popping at top 0 would make
    // the index -1, so the stack is cleared instead, which also replaces entry 0 with the
    // identity.
    if (--g_stack.top < 0) MatrixStack_Clear();
}

GRAPHICS_BUILTIN(f_matrix_stack_set)
{
    if (argc != 1 || MatrixArrayRow(args[0]) == nullptr) {
        Error_ReportRuntime("matrix_stack_set() - expects matrix", false);
        return;
    }
    Matrix m;
    if (!ReadMatrix(args[0], &m)) {
        Error_Fatal("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Overwrites the current entry without multiplying by the one below and without changing the
    // depth. The matrix was read into a local first, so an illegal one never reaches the stack.
    g_stack.entries[g_stack.top] = m;
}

GRAPHICS_BUILTIN(f_matrix_stack_clear) { MatrixStack_Clear(); }
GRAPHICS_BUILTIN(f_matrix_stack_top) { SetMatrixResult(result, g_stack.entries[g_stack.top]); }
// Empty means that only the base entry is left; matrix_stack_top still returns that entry.
GRAPHICS_BUILTIN(f_matrix_stack_is_empty) { SetReal(result, g_stack.top == 0 ? 1 : 0); }

const GraphicsBuiltin kMatrixBuiltins[] = {
    {"matrix_get", f_matrix_get, 1, 0},
    {"matrix_set", f_matrix_set, 2, 0},
    {"matrix_build_identity", f_matrix_build_identity, 0, 0},
    {"matrix_build", f_matrix_build, 9, 0},
    {"matrix_build_lookat", f_matrix_build_lookat, 9, 0},
    {"matrix_build_projection_ortho", f_matrix_build_projection_ortho, 4, 0},
    {"matrix_build_projection_perspective", f_matrix_build_projection_perspective, 4, 0},
    {"matrix_build_projection_perspective_fov", f_matrix_build_projection_perspective_fov, 4, 0},
    {"matrix_multiply", f_matrix_multiply, 2, 0},
    {"matrix_transform_vertex", f_matrix_transform_vertex, 4, 0},
    {"frustum_build", f_frustum_build, 0, 0},
    {"frustum_test_sphere", f_frustum_test_sphere, 4, 0},
};

const GraphicsBuiltin kMatrixStackBuiltins[] = {
    {"matrix_stack_push", f_matrix_stack_push, 0, 0},
    {"matrix_stack_pop", f_matrix_stack_pop, 0, 0},
    {"matrix_stack_set", f_matrix_stack_set, 1, 0},
    {"matrix_stack_clear", f_matrix_stack_clear, 0, 0},
    {"matrix_stack_top", f_matrix_stack_top, 0, 0},
    {"matrix_stack_is_empty", f_matrix_stack_is_empty, 0, 0},
};

}  // namespace

// Only entry 0 is rewritten. Higher entries keep their old contents, but they are out of reach
// while top is 0.
void MatrixStack_Clear()
{
    g_stack.entries[0] = Matrix_Identity();
    g_stack.top = 0;
}

// Covers only the state held in this file; the view, projection and world matrices kept by the
// transform code are not touched.
void Matrix_ResetBuiltins()
{
    g_stack = MatrixStack{};
    g_frustum = FrustumPlanes{};
}

void Matrix_RegisterFunctions() { GraphicsFamily_Register(kMatrixBuiltins, GraphicsTableSize(kMatrixBuiltins)); }

void MatrixStack_RegisterFunctions()
{
    GraphicsFamily_Register(kMatrixStackBuiltins, GraphicsTableSize(kMatrixStackBuiltins));
}
