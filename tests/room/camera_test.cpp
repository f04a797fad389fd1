// Cameras: ids without reuse, the active camera, 2D and perspective
// set-ups, the visible rectangle of an applied camera, and updates.
#include <gtest/gtest.h>

#include <string>

#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "room/camera.h"
#include "runner/loop/run_room.h"

namespace {

struct CameraTest : ::testing::Test {
    void SetUp() override { Camera_Manager().Clear(); }
    void TearDown() override { Camera_Manager().Clear(); }
};

TEST_F(CameraTest, IdsAreNeverReused)
{
    CCameraManager& m = Camera_Manager();
    EXPECT_EQ(m.CreateCamera()->id, 0);
    EXPECT_EQ(m.CreateCamera()->id, 1);
    EXPECT_EQ(m.CreateCamera()->id, 2);
    m.SetActiveCamera(1);
    EXPECT_EQ(m.GetActiveCamera(), m.GetCamera(1));
    m.DestroyCamera(1);
    EXPECT_EQ(m.GetActiveCamera(), nullptr);
    EXPECT_EQ(m.CreateCamera()->id, 3);
    ASSERT_EQ(m.count, 3);
    EXPECT_EQ(m.cameras[0]->id, 0);
    EXPECT_EQ(m.cameras[1]->id, 2);
    EXPECT_EQ(m.cameras[2]->id, 3);
    EXPECT_EQ(m.FindIndex(1), -1);
    EXPECT_EQ(m.FindIndex(3), 2);
    m.SetActiveCamera(2);
    m.SetActiveCamera(77);  // unknown: unchanged
    EXPECT_EQ(m.GetActiveCamera()->id, 2);
    m.SetActiveCamera(-1);
    EXPECT_EQ(m.GetActiveCamera(), nullptr);
    EXPECT_EQ(m.CloneCamera(99), nullptr);
}

TEST_F(CameraTest, TwoAndThreeDimensionalSetUps)
{
    CCamera* c = Camera_Manager().CreateCamera();
    c->view_width = 640;
    c->view_height = 360;
    c->LookAt2D(320, 180);
    EXPECT_TRUE(c->Is2D());
    // The inverse view's translation row is the camera's position.
    EXPECT_FLOAT_EQ(c->inverse_view.at(3, 0), 320.0f);
    EXPECT_FLOAT_EQ(c->inverse_view.at(3, 1), 180.0f);
    CCamera* copy = Camera_Manager().CloneCamera(c->id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->view_width, 640.0f);
    EXPECT_TRUE(copy->Is2D());
    c->LookAt3D(320, 180);
    EXPECT_FALSE(c->Is2D());
    EXPECT_TRUE(c->HasPerspective());
}

TEST_F(CameraTest, ChangedCameraIsRepointedAtUpdate)
{
    CCamera* c = Camera_Manager().CreateCamera();
    c->view_width = 100;
    c->view_height = 50;
    c->LookAt2D(50, 25);
    c->view_x = 200;
    c->Update();  // not changed: nothing moves
    EXPECT_FLOAT_EQ(c->inverse_view.at(3, 0), 50.0f);
    c->changed = true;
    c->Update();
    EXPECT_FLOAT_EQ(c->inverse_view.at(3, 0), 250.0f);
    c->update_script = 4;
    c->view_x = 0;
    c->Update();  // moved only by its script
    EXPECT_FLOAT_EQ(c->inverse_view.at(3, 0), 250.0f);
}

TEST_F(CameraTest, AppliedCameraSetsTheVisibleRectangle)
{
    Graphics_ResetAll();
    GR_Graphics().backend = GraphicsBackend::kRecordingFake;
    std::string error;
    ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 360, 0, &error)) << error;
    CCamera* c = Camera_Manager().CreateCamera();
    c->view_width = 640;
    c->view_height = 360;
    c->LookAt2D(320, 180);
    c->Apply();
    const VisibleRect& r = GR_GetVisibleRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 360);
    GR_Shutdown();
    Graphics_ResetAll();
}

}  // namespace
