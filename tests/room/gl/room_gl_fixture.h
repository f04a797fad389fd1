// Whole rooms drawn on one GL device of kWindow square: the data, run and
// room-drawing state reset around each test, and the test's room freed.
#pragma once

#include "../../draw/fixture.h"
#include "../../support/gl_fixture.h"
#include "gfx/textures/surface.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "runner/loop/run_state.h"

constexpr int kWindow = 128;

class RoomGLTest : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kWindow, kWindow); }
    // A derived SetUp calls this once the device is up.
    static void ResetRoomState()
    {
        ResetData();
        Run_ResetAll();
        RoomDraw_Reset();
    }
    void TearDown() override
    {
        Run_SetCurrentRoom(nullptr);
        delete room_;
        room_ = nullptr;
        Surface_FreeAll();
        RoomDraw_Reset();
        Run_ResetAll();
        ResetData();
    }

    CRoom* room_ = nullptr;
};
