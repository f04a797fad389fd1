// Transforms and the matrix library: world operations, the world stack, the
// stored half-pixel offset, 3D mode and depth, the projection builders.
#include <cmath>

#include "fake_fixture.h"
#include "gfx/device/gpu_state.h"
#include "gfx/pipeline/transform.h"

namespace {

using Transforms = FakeGraphics;

// The point is passed by value, so the transform rewrites these local copies and the caller's
// numbers stay as they were. The result depends on whatever world matrix is current at the call.
void expect_point(float x, float y, float z, float ex, float ey, float ez)
{
    GR_Transform_Vertex(&x, &y, &z);
    EXPECT_NEAR(x, ex, 1e-4f);
    EXPECT_NEAR(y, ey, 1e-4f);
    EXPECT_NEAR(z, ez, 1e-4f);
}

TEST_F(Transforms, WorldOperationsApplyInOrder)
{
    GR_Transform_SetTranslation(10, 20, 0);
    expect_point(0, 0, 0, 10, 20, 0);
    // Translation first, then the rotation: (1,0,0) -> (11,0,0) -> rotated by 90 degrees about z.
    GR_Transform_SetTranslation(10, 0, 0);
    GR_Transform_AddRotationZ(90);
    // A positive angle turns +x towards -y. In the opposite order the point would land on (10, -1,
    // 0), so this check tells the two orders apart.
    expect_point(1, 0, 0, 0, -11, 0);
    // A Set call replaces the world matrix, so the rotation above is gone; the Add then works on
    // the scaled point: 1*2+1, 1*3+1, 1*4+1.
    GR_Transform_SetScaling(2, 3, 4);
    GR_Transform_AddTranslation(1, 1, 1);
    expect_point(1, 1, 1, 3, 4, 5);
    GR_Transform_SetIdentity();
    expect_point(5, 6, 7, 5, 6, 7);
}

TEST_F(Transforms, StackHoldsFiftyOneWorldMatrices)
{
    GR_Transform_StackClear();
    EXPECT_TRUE(GR_Transform_StackEmpty());
    EXPECT_FALSE(GR_Transform_StackPop());
    EXPECT_FALSE(GR_Transform_StackTop());
    EXPECT_FALSE(GR_Transform_StackDiscard());
    for (int i = 0; i < 51; ++i) {
        GR_Transform_SetTranslation((float)i, 0, 0);
        EXPECT_TRUE(GR_Transform_StackPush()) << "push " << i + 1;
    }
    // The 52nd push is refused. Had it been stored, the discard and pop below would give 50
    // instead of 49.
    EXPECT_FALSE(GR_Transform_StackPush());
    GR_Transform_SetIdentity();
    // Top loads the newest entry, x = 50, over the identity but leaves it on the stack, so the
    // discard still has that entry to drop.
    EXPECT_TRUE(GR_Transform_StackTop());
    expect_point(0, 0, 0, 50, 0, 0);
    EXPECT_TRUE(GR_Transform_StackDiscard());
    EXPECT_TRUE(GR_Transform_StackPop());
    expect_point(0, 0, 0, 49, 0, 0);
}

TEST_F(Transforms, StoredProjectionKeepsTheHalfPixelOffset)
{
    Matrix p;
    GR_Transform_Get(kTransformProjection, &p);
    const Matrix plain = Matrix_BuildOrtho(320, -240, 1, 32000);
    // Clip space is 2 units wide, so half a pixel of a 320-wide view is 1/320; y moves the other
    // way by 1/240.
    EXPECT_FLOAT_EQ(p.m[12], plain.m[12] - 1.0f / 320.0f);
    EXPECT_FLOAT_EQ(p.m[13], plain.m[13] + 1.0f / 240.0f);
    // The device gets the same shifted matrix that Get returns, bit for bit.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fake->transform[TS_PROJECTION][i], p.m[i]);
    Matrix wvp;
    GR_Transform_Get(kTransformWorldViewProjection, &wvp);
    Matrix view;
    GR_Transform_Get(kTransformView, &view);
    // The order is world, view, projection, and the projection used is the stored one with its
    // offset included.
    const Matrix expected = Matrix_Multiply(Matrix_Multiply(Matrix_Identity(), view), p);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(wvp.m[i], expected.m[i]);

    // The offset is applied when a projection is set, so the switch has to change before the Set
    // call.
    GR_Transform_SetHalfPixelOffset(false);
    GR_Transform_Set(kTransformProjection, plain);
    GR_Transform_Get(kTransformProjection, &p);
    EXPECT_EQ(p.m[12], plain.m[12]);
    GR_Transform_SetHalfPixelOffset(true);
}

TEST_F(Transforms, SettingATransformFlushesThePendingBatch)
{
    auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, nullptr, kLayoutColour, 3));
    for (int i = 0; i < 3; ++i) v[i] = {0, 0, 0, 0};
    GR_Transform_SetTranslation(1, 2, 3);
    // Asserted, since back() on an empty list is undefined; the draw and the SetTransform make at
    // least two calls.
    ASSERT_GE(fake->calls.size(), 2u);
    EXPECT_EQ(fake->draws.size(), 1u);
    // The transform comes last, so the waiting triangle is drawn with the old world matrix.
    EXPECT_EQ(fake->calls.back().op, "SetTransform");
    EXPECT_EQ(fake->transform[TS_WORLD][12], 1.0f);
}

TEST_F(Transforms, ThreeDModeSwitchesDepthAndClampsTheTwoDDepth)
{
    GR_Draw_SetDepth(20000);
    // With 3D mode off, the depth reads back as 0 whatever was asked for.
    EXPECT_EQ(GR_Draw_GetDepth(), 0.0f);
    EXPECT_TRUE(GR_3D_SetMode(true));
    EXPECT_EQ(GPUState::GetRenderState(GPU_ZENABLE), 1u);
    GR_Draw_SetDepth(20000);
    EXPECT_EQ(GR_Draw_GetDepth(), 16000.0f);
    GR_Draw_SetDepth(-20000);
    EXPECT_EQ(GR_Draw_GetDepth(), -16000.0f);
    GR_3D_SetMode(false);
    EXPECT_EQ(GPUState::GetRenderState(GPU_ZENABLE), 0u);
    EXPECT_FALSE(GR_RenderSettings().perspective);
}

TEST_F(Transforms, ProjectionSettersKeepTheDepthRange)
{
    GR_3D_SetProjectionPerspective(0, 0, 320, 240, 0);
    EXPECT_FALSE(GR_Projection_Range().orthographic);
    GR_3D_SetProjectionOrtho(0, 0, 320, 240, 0);
    EXPECT_TRUE(GR_Projection_Range().orthographic);
    // The last two arguments come back as the near and far planes.
    GR_3D_SetProjectionExt(0, 0, -10, 0, 0, 0, 0, 1, 0, 60, 1.333f, 2, 500);
    EXPECT_EQ(GR_Projection_Range().near_z, 2.0f);
    EXPECT_EQ(GR_Projection_Range().far_z, 500.0f);
    EXPECT_FALSE(GR_Projection_Range().orthographic);
}

TEST(MatrixLibrary, BuildersAndInverse)
{
    const Matrix id = Matrix_Identity();
    // Zero width or height, near equal to far, and zero angle or aspect would each lead to a
    // division by zero; the builders return identity instead.
    const Matrix degenerate[] = {Matrix_BuildOrtho(0, 100, 1, 10), Matrix_BuildOrtho(10, 100, 5, 5),
                                 Matrix_BuildPerspective(10, 0, 1, 10), Matrix_BuildPerspectiveFov(0, 1, 1, 10),
                                 Matrix_BuildPerspectiveFov(1, 0, 1, 10)};
    for (const Matrix& m : degenerate)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], id.m[i]);

    const Matrix o = Matrix_BuildOrtho(200, 100, 1, 11);
    EXPECT_FLOAT_EQ(o.at(0, 0), 0.01f);
    EXPECT_FLOAT_EQ(o.at(2, 2), 0.1f);
    // Depth maps to 0..1: near gives 1*0.1-0.1 = 0, far gives 11*0.1-0.1 = 1.
    EXPECT_FLOAT_EQ(o.at(3, 2), -0.1f);

    Matrix m = Matrix_Multiply(Matrix_BuildRotationAxis({1, 2, 3}, 33), Matrix_BuildTranslation(4, 5, 6));
    // Matrix_Inverse works in place, so the original is kept for the product.
    Matrix inv = m;
    ASSERT_TRUE(Matrix_Inverse(&inv));
    const Matrix product = Matrix_Multiply(m, inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], id.m[i], 1e-5f);

    // A zero scale on y makes the determinant 0; the failed inverse must leave its argument
    // unchanged.
    Matrix singular = Matrix_BuildScaling(1, 0, 1);
    const Matrix before = singular;
    EXPECT_FALSE(Matrix_Inverse(&singular));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(singular.m[i], before.m[i]);

    // Look-at from the engine's 2D camera: x right, y down (with the ortho's negative height).
    const Matrix view = Matrix_BuildLookAt({160, 120, -16000}, {160, 120, 0}, {0, 1, 0});
    const Vec3 p = Matrix_TransformPoint(view, {170, 130, 0});
    EXPECT_NEAR(p.x, 10, 1e-3f);
    EXPECT_NEAR(p.y, 10, 1e-3f);
    // Looser than x and y because floats near 16000 are about 0.001 apart.
    EXPECT_NEAR(p.z, 16000, 1e-1f);
}

}  // namespace
