// Cameras: ids without reuse, the active camera, 2D and perspective
// set-ups, the visible rectangle of an applied camera, and updates.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/startup/startup.h"
#include "room/saving/room_save.h"
#include "room/scene/camera.h"
#include "runner/instances/run_room.h"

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

// A look-up answers what a scan from the start, stopping at the first larger
// id, answers: ids made in order, ids past a wrapped count, ids a saved game
// restored out of order; and it stays as cheap with many cameras.
TEST_F(CameraTest, LookUpsAnswerAsTheScanFromTheStart)
{
    CCameraManager& m = Camera_Manager();
    auto scan = [&](int32_t id) {
        for (int32_t k = 0; k < m.count; ++k) {
            if (m.cameras[k]->id > id) break;
            if (m.cameras[k]->id == id) return k;
        }
        return -1;
    };
    struct Case {
        const char* name;
        std::vector<int32_t> saved;  // restored ids; empty: made in order from `first`
        int32_t first;
    } cases[] = {
        {"in order", {}, 0},
        {"past a wrapped count", {}, INT32_MAX - 2},
        {"restored out of order", {7, 3, 9, 3, -5, 12}, 0},
        {"restored in order", {-5, 3, 7, 9, 12}, 0},
    };
    for (const Case& c : cases) {
        m.Clear();
        if (c.saved.empty()) {
            m.next_id = c.first;
            for (int k = 0; k < 6; ++k) m.CreateCamera();
        } else {
            std::vector<CCamera> saved(c.saved.size());
            for (size_t k = 0; k < saved.size(); ++k) saved[k].id = c.saved[k];
            Camera_ApplyAll(saved);
        }
        for (int32_t id : {INT32_MIN, INT32_MIN + 1, -5, 0, 1, 3, 4, 5, 7, 9, 12, 99, INT32_MAX - 2, INT32_MAX}) {
            m.hint = -1;
            EXPECT_EQ(m.FindIndex(id), scan(id)) << c.name << ": id " << id;
        }
    }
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
