// The matrix built-ins: building, products and transforms in the row-vector
// convention, the kept device matrices, the frustum test and the script stack.
#include <cmath>

#include "gfx/pipeline/transform.h"
#include "three_d_fixture.h"

namespace {

using error_sink::ExpectFatal;

using MatrixBuiltins = ThreeDTest;

// Row-major 4x4 with the offset in the last row, elements 12 to 14, where a row vector multiplied
// from the left picks it up. Translation(1, 0, 0) is the identity with element 12 set to 1.
std::vector<double> Translation(double x, double y, double z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want)
{
    // The size check has to stop the helper before the loop, which indexes want by the length of
    // got. It returns only from this helper; the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << "element " << k;
}

TEST_F(MatrixBuiltins, BuildPlacesScaleTranslationAndNegatedRotation)
{
    // The arguments run position, rotation, scale. The offset 1, 2, 3 arrives in the last row
    // unscaled, so the scale acts before the translation.
    ExpectNear(ArrayCall("matrix_build", {1, 2, 3, 0, 0, 0, 2, 3, 4}),
               {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1});
    // With 90 degrees about z, the point (1, 0, 0) comes out as row 0, which is (0, -1, 0): the
    // opposite turn to the usual row-vector matrix.
    const std::vector<double> z = ArrayCall("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1});
    EXPECT_NEAR(z[0], 0, 1e-6);
    EXPECT_NEAR(z[1], -1, 1e-6);
    EXPECT_NEAR(z[4], 1, 1e-6);
    EXPECT_NEAR(z[5], 0, 1e-6);
    {
        ExpectFatal expect("Illegal argument count or type");
        Call("matrix_build", {1, 2, 3});
    }
    EXPECT_EQ(LastError(), "Illegal argument count or type");
    EXPECT_TRUE(LastFatal());
}

TEST_F(MatrixBuiltins, MultiplyAppliesTheFirstMatrixFirst)
{
    const std::vector<double> scale = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // The origin is first moved to x = 1 and then doubled, which gives 2 in element 12. Multiplied
    // the other way round it would stay 1.
    const std::vector<double> m = Reals(CallValues("matrix_multiply", {Array(Translation(1, 0, 0)), Array(scale)}));
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m[12], 2);
    EXPECT_EQ(m[13], 0);

    // A lone number is wrong in both count and type but is reported for its count, so the count is
    // checked before the type.
    const struct {
        std::vector<RValue> args;
        const char* text;
    } kErrors[] = {
        {{RValue_MakeReal(1)}, "Illegal argument count expected 2 got 1"},
        {{RValue_MakeReal(1), RValue_MakeReal(2)}, "Illegal argument type expected array"},
        {{Array({1, 2, 3}), Array(scale)}, "Illegal matrix expected array with 16 elements"},
    };
    for (const auto& e : kErrors) {
        // Emptied for each case, so that nothing recorded by the case before is left when this one
        // is checked.
        g_3d_errors.clear();
        {
            ExpectFatal expect(e.text);
            CallValues("matrix_multiply", e.args);
        }
        EXPECT_EQ(LastError(), e.text);
        EXPECT_TRUE(LastFatal());
    }
}

TEST_F(MatrixBuiltins, TransformVertexAddsTheTranslation)
{
    // The result has three elements, 1+5, 1+6 and 1+7; comparing whole vectors also fails if a
    // fourth is returned.
    EXPECT_EQ(Reals(CallValues("matrix_transform_vertex", {Array(Translation(5, 6, 7)), RValue_MakeReal(1),
                                                           RValue_MakeReal(1), RValue_MakeReal(1)})),
              (std::vector<double>{6, 7, 8}));
    {
        ExpectFatal expect("Illegal argument type");
        // A two-element array is reported as a wrong type here, while matrix_multiply names the 16
        // elements it wants.
        CallValues("matrix_transform_vertex", {Array({1, 2}), RValue_MakeReal(1), RValue_MakeReal(1), RValue_MakeReal(1)});
    }
    EXPECT_EQ(LastError(), "Illegal argument type");
}

TEST_F(MatrixBuiltins, ProjectionsRefuseZeroSizesExceptOrtho)
{
    {
        ExpectFatal expect("matrix_build_projection_perspective() - can't have width or height of zero");
        // One zero is enough to be refused: the width is 0 and the height a valid 10.
        Call("matrix_build_projection_perspective", {0, 10, 1, 100});
    }
    EXPECT_EQ(LastError(), "matrix_build_projection_perspective() - can't have width or height of zero");
    {
        ExpectFatal expect("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        Call("matrix_build_projection_perspective_fov", {60, 0, 1, 100});
    }
    EXPECT_EQ(LastError(), "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    // The same zero width raises no error for ortho, which hands back the identity instead.
    ExpectNear(ArrayCall("matrix_build_projection_ortho", {0, 10, 1, 100}), ArrayCall("matrix_build_identity"));
}

TEST_F(MatrixBuiltins, KeptMatricesAreSetAndRead)
{
    CallValues("matrix_set", {RValue_MakeReal(2), Array(Translation(3, 4, 5))});
    ExpectNear(ArrayCall("matrix_get", {2}), Translation(3, 4, 5));
    {
        ExpectFatal expect("Illegal matrix type");
        // Slot 2 above is accepted and 3 is the first number past the kept matrices.
        Call("matrix_get", {3});
    }
    EXPECT_EQ(LastError(), "Illegal matrix type");
    EXPECT_TRUE(LastFatal());
    {
        ExpectFatal expect("Illegal matrix");
        CallValues("matrix_set", {RValue_MakeReal(0), Array({1, 2, 3})});
    }
    EXPECT_EQ(LastError(), "Illegal matrix");
}

TEST_F(MatrixBuiltins, FrustumRejectsSpheresOutsideThePlanes)
{
    // Before any build every sphere passes.
    EXPECT_EQ(Real("frustum_test_sphere", {1e6, 1e6, 1e6, 0}), 1);
    // The identity in slot 0 leaves the sphere positions as given, so the box in slot 1 alone
    // decides the results.
    CallValues("matrix_set", {RValue_MakeReal(0), Call("matrix_build_identity")});
    CallValues("matrix_set", {RValue_MakeReal(1), Call("matrix_build_projection_ortho", {100, 100, 1, 100})});
    GR_Transform_SetHalfPixelOffset(false);
    // Set once more after the switch, so that the projection held in slot 1 is one stored with the
    // offset off.
    CallValues("matrix_set", {RValue_MakeReal(1), Call("matrix_build_projection_ortho", {100, 100, 1, 100})});
    // The box is 100 wide and high around the origin and runs from z = 1 to 100, so x and y reach
    // from -50 to 50.
    EXPECT_EQ(Real("frustum_build"), 0);
    EXPECT_EQ(Real("frustum_test_sphere", {0, 0, 50, 1}), 1);
    EXPECT_EQ(Real("frustum_test_sphere", {200, 0, 50, 1}), 0);
    // The centre lies outside at 55, but the radius of 10 reaches back to 45, inside the limit of
    // 50.
    EXPECT_EQ(Real("frustum_test_sphere", {55, 0, 50, 10}), 1);  // touches the right plane
    EXPECT_EQ(Real("frustum_test_sphere", {0, 0, 500, 1}), 0);
}

TEST_F(MatrixBuiltins, StackHoldsFiftyEntriesAboveTheBase)
{
    EXPECT_EQ(Real("matrix_stack_is_empty"), 1);
    CallValues("matrix_stack_push", {Array(Translation(1, 0, 0))});
    CallValues("matrix_stack_push", {Array({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1})});
    // The new matrix is applied before the one below it.
    EXPECT_EQ(ArrayCall("matrix_stack_top")[12], 1);
    Call("matrix_stack_pop");
    Call("matrix_stack_pop");
    // The two pops took the stack back to its base, so all fifty places are free and the next push
    // is the first to fail.
    for (int i = 0; i < 50; ++i) Call("matrix_stack_push");
    EXPECT_TRUE(g_3d_errors.empty()) << LastError();
    {
        ExpectFatal expect("matrix_stack_push() - stack is full");
        Call("matrix_stack_push");
    }
    EXPECT_EQ(LastError(), "matrix_stack_push() - stack is full");
    EXPECT_TRUE(LastFatal());
    Call("matrix_stack_clear");
    // After the clear only the base is left, so this writes the base entry itself and the pop has
    // nothing above it to remove.
    CallValues("matrix_stack_set", {Array(Translation(9, 9, 9))});
    Call("matrix_stack_pop");  // below the base: the identity again
    ExpectNear(ArrayCall("matrix_stack_top"), ArrayCall("matrix_build_identity"));
    EXPECT_EQ(Real("matrix_stack_is_empty"), 1);

    g_3d_errors.clear();
    // A number in place of a matrix is a plain error that lets the script go on; an array of the
    // wrong size, tried last, is fatal.
    Call("matrix_stack_push", {3});
    EXPECT_EQ(LastError(), "matrix_stack_push() - argument must be matrix");
    EXPECT_FALSE(LastFatal());
    Call("matrix_stack_set", {3});
    EXPECT_EQ(LastError(), "matrix_stack_set() - expects matrix");
    {
        ExpectFatal expect("matrix_stack_set() - Illegal matrix");
        CallValues("matrix_stack_set", {Array({1})});
    }
    EXPECT_EQ(LastError(), "matrix_stack_set() - Illegal matrix");
    EXPECT_TRUE(LastFatal());
}

}  // namespace
