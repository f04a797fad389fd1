// Outside View and the cameras of second-generation views: the camera's
// rectangle decides, turned with the camera.
#include "game_harness.h"

#include "room/camera.h"
#include "runner/events/event_type.h"
#include "runner/loop/run_room.h"
#include "runner/loop/run_state.h"

using namespace harness;

namespace {

using CameraViewEventsTest = GameTest;

TEST_F(CameraViewEventsTest, OutsideViewFollowsARotatedCamera)
{
    Game game;
    game.header.major = 2;
    game.frame_limit = 1;
    static std::vector<std::string> outside;
    outside.clear();
    int controller = game.AddObject("controller");
    int watcher = game.AddObject("watcher");
    // The view's camera turns 45 degrees about the view's centre (50, 50):
    // its rectangle becomes a diamond reaching 70.7 from the centre.
    game.On(controller, EVENT_CREATE, 0, game.Code([](CInstance*, CInstance*) {
        const RunRoom* room = Run_State().room;
        CCamera* camera = Camera_Manager().GetCamera(room->views[0].camera_id);
        ASSERT_NE(camera, nullptr) << "second-generation views have cameras";
        camera->angle = 45.0f;
        camera->changed = true;
    }));
    game.On(watcher, EVENT_OTHER, OTHER_OUTSIDE_VIEW0, game.Code([](CInstance* self, CInstance*) {
        outside.push_back(std::to_string(int(self->x)) + "," + std::to_string(int(self->y)));
    }));
    int room = game.AddRoom("room");
    RoomSpec& r = game.Room(room);
    r.width = r.height = 1000;
    r.views_enabled = true;
    RoomSpec::View view;
    view.visible = true;
    view.width = view.height = 100;
    view.port_width = view.port_height = 100;
    r.views.push_back(view);
    game.Place(room, controller, 500, 500);
    game.Place(room, watcher, 5, 5);     // in the unturned view, outside the diamond
    game.Place(room, watcher, 50, 110);  // outside the unturned view, inside the diamond
    game.Place(room, watcher, 50, 125);  // just outside the diamond's lowest corner
    game.Place(room, watcher, 50, 115);  // just inside it
    EXPECT_EQ(game.Run(), 0);
    EXPECT_EQ(outside, (std::vector<std::string>{"5,5", "50,125"}));
}

}  // namespace
