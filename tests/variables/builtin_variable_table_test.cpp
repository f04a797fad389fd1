// Every built-in variable read and written by id on one instance in a
// running room: a table of (name, array index, value written, answer,
// value read back) walked in order, covering all 210 names, and the cases
// that need more than one row: events of lives and health, physics
// refusals, arguments, the last error, and global code with no room.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/system/current_event.h"
#include "core/streams/unaligned.h"
#include "core/system/timing.h"
#include "data/file_system.h"
#include "input/input_state.h"
#include "input/input_variables.h"
#include "object_fixture.h"
#include "platform/builtins/builtins_platform.h"
#include "room/builtins/room_variables.h"
#include "room/scene/room.h"
#include "runner/base/async_requests.h"
#include "runner/base/command_line.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "runner/variables/variables_runner.h"
#include "script/variables/builtin_variables.h"
#include "script/code/script.h"

using namespace objects_fixture;

namespace {

// Sprite 2: 4 frames, 32x8, origin (16, 4), box 2..29 x 1..6.
bool FakeSprites(int32_t index, SpriteInfo* out)
{
    // Any other index is refused before out is written.
    if (index != 2 && index != 1) return false;
    *out = SpriteInfo();
    out->frames = index == 2 ? 4 : 1;
    out->width = 32;
    out->height = 8;
    out->xorigin = 16;
    out->yorigin = 4;
    // The box is counted from the sprite's corner, so the origin is taken off first. With the
    // instance at (100, 20) and scale 1, left is 100 - 16 + 2 = 86, right 100 - 16 + 29 = 113, top
    // 20 - 4 + 1 = 17 and bottom 20 - 4 + 6 = 22, which are the numbers in the bbox rows.
    out->bbox_left = 2;
    out->bbox_right = 29;
    out->bbox_top = 1;
    out->bbox_bottom = 6;
    return true;
}

// SetUp fills both from the room and TearDown clears them. They are globals so that functions that
// capture nothing, such as the one in the id row, can reach the current instance.
CInstance* g_self = nullptr;
CInstance* g_other = nullptr;
// Set as soon as the fake physics_get is called. The table test needs it to stay false, which
// shows that the reads were refused before they reached the service.
bool g_physics_asked = false;

// The numbers differ from one service to the next, so a row that reads the wrong service gets a
// wrong answer. Change a number here and the row that expects it has to change too.
void InstallFakeServices()
{
    RunnerVariableServices& s = RunnerVariable_Services();
    s.mouse_x = [] { return int32_t(123); };
    s.mouse_y = [] { return int32_t(45); };
    s.application_surface = [] { return int32_t(7); };
    // The two bits give 6, which is what the display_aa row expects.
    s.display_aa = [] { return int32_t(2 | 4); };
    s.fps_real = [] { return 250.0; };
    s.view_current = [] { return int32_t(3); };
    // Only background 3 has a size. The table therefore sets slot 3 to background 3 before it
    // reads 64 and 48, and slot 0 reads a width of 0.
    s.background_width = [](int32_t index) { return index == 3 ? 64 : 0; };
    s.background_height = [](int32_t index) { return index == 3 ? 48 : 0; };
    s.current_date = [](VariableDate* d) {
        *d = {2026, 12, 12, 6, 15, 30, 45};
        return true;
    };
    // Answers true without writing a value, since no row should get this far.
    s.physics_get = [](CInstance*, PhysicsVariable, int32_t, double*) {
        g_physics_asked = true;
        return true;
    };
}

// Three rooms, 0 to 2, while SetUp makes room 1 the current one. First, current and last thus
// differ, and room 2 is there for the test that switches rooms.
RoomServices FakeRooms()
{
    RoomServices rooms;
    rooms.exists = [](int32_t index) { return index >= 0 && index <= 2; };
    rooms.first = [] { return int32_t(0); };
    rooms.last = [] { return int32_t(2); };
    return rooms;
}

// What a row writes and what it expects to read back.
struct Input {
    char type;  // '-' nothing, 'n' number, 's' string
    double number;
    const char* text;
};
constexpr Input kNoWrite {'-', 0, nullptr};
constexpr Input W(double d) { return {'n', d, nullptr}; }
constexpr Input WS(const char* s) { return {'s', 0, s}; }

// One struct for every kind of check: number serves 'n', '~' and 'i', text serves 's', kind serves
// 'k' and make serves 'd'. A new letter needs a case in the switch of the table test, because the
// default there checks nothing more than that the read answered.
struct Expect {
    char type;  // 'n' number, '~' number within 1e-4, 's' string, 'S' any string, 'k' kind only,
                // 'i' Int64, 'f' the read answers false, 'd' number from a function, 'a' any answer
    double number;
    const char* text;
    uint32_t kind;
    double (*make)();
};
// The comparison is exact, so a value that is stored as a float must be given as that float
// widened to double, as in N(double(3.9f)).
constexpr Expect N(double d) { return {'n', d, nullptr, 0, nullptr}; }
// For a direction worked out from the speeds, where the last digits depend on the precision of the
// calculation.
constexpr Expect Near(double d) { return {'~', d, nullptr, 0, nullptr}; }
constexpr Expect S(const char* s) { return {'s', 0, s, 0, nullptr}; }
constexpr Expect kAnyString {'S', 0, nullptr, 0, nullptr};
constexpr Expect K(uint32_t kind) { return {'k', 0, nullptr, kind, nullptr}; }
constexpr Expect I64(double d) { return {'i', d, nullptr, 0, nullptr}; }
// The read itself must answer false; no value is looked at.
constexpr Expect kFails {'f', 0, nullptr, 0, nullptr};
// The read must answer true, but the value is left open.
constexpr Expect kAnswers {'a', 0, nullptr, 0, nullptr};
// Takes a function because the table is built before any fixture has run, when the instances and
// their ids do not exist yet. The test calls it while the instance is alive.
constexpr Expect D(double (*make)()) { return {'d', 0, nullptr, 0, make}; }

// Used by rows that give the bare name. On an array variable it can still reach an element: the
// view_xview row with NI reads 0, the value of element 0.
constexpr int32_t NI = ARRAY_INDEX_NO_INDEX;

// The write comes first and the read follows on the same variable and index. With kNoWrite the
// answer member is ignored, and the row checks what earlier rows left behind.
struct Row {
    const char* name;
    int32_t index;
    Input write;
    bool answer;  // of the write
    Expect read;
};

// x is kept as a float, so writing 10.3 reads back as about 10.30000019 and not as the double
// 10.3.
const float kF103 = 10.3f;
// The direction for hspeed 3 and vspeed -4, about 53.13 degrees. The sign is turned because y
// grows downwards, so a negative vspeed points up and gives a positive angle. The speed for the
// same pair is 5.
const double kDirection34 = std::atan2(4.0, 3.0) * 180.0 / 3.14159265358979323846;

// The rows share one instance and one room, so their order matters: moving a row can break those
// after it. An array index out of range falls on element 0, so writing alarm[12] is read back from
// alarm[0]. Many setters round halves to even: score 2.5 gives 2 and 3.5 gives 4. Others cut the
// fraction off: room_speed 30.7 gives 30. Flags differ as well: solid takes -1 as 1, but
// room_persistent takes it as 0. With scales 2 and 0.5, the 32x8 sprite measures 64x4 and its
// origin is (32, 2).
const Row kTable[] = {
    // Position, motion, state.
    {"x", NI, W(10.3), true, N(double(kF103))},
    {"y", NI, W(20), true, N(20)},
    {"xprevious", NI, W(1.5), true, N(1.5)},
    {"yprevious", NI, W(2.5), true, N(2.5)},
    {"xstart", NI, W(3.5), true, N(3.5)},
    {"ystart", NI, W(4.5), true, N(4.5)},
    {"hspeed", NI, W(3), true, N(3)},
    {"vspeed", NI, W(-4), true, N(-4)},
    {"speed", NI, kNoWrite, true, N(5)},
    {"direction", NI, kNoWrite, true, Near(kDirection34)},
    {"direction", NI, W(-90), true, N(270)},
    {"direction", NI, W(720), true, N(0)},
    {"direction", NI, W(360), true, N(0)},
    {"direction", NI, W(90), true, N(90)},
    {"speed", NI, W(2), true, N(2)},
    {"vspeed", NI, kNoWrite, true, N(-2)},
    {"speed", NI, W(0), true, N(0)},
    {"hspeed", NI, kNoWrite, true, N(0)},
    {"direction", NI, kNoWrite, true, N(90)},
    {"hspeed", NI, W(0), true, N(0)},  // unchanged: the stale direction stays
    {"direction", NI, kNoWrite, true, N(90)},
    {"friction", NI, W(0.25), true, N(0.25)},
    {"gravity", NI, W(0.5), true, N(0.5)},
    {"gravity_direction", NI, W(180), true, N(180)},
    {"object_index", NI, W(1), false, N(0)},
    {"id", NI, W(5), false, D([] { return double(g_self->id); })},
    {"alarm", 3, W(5.5), true, N(6)},
    {"alarm", 12, W(7), true, N(7)},
    {"alarm", 0, kNoWrite, true, N(7)},
    {"alarm", -1, kNoWrite, true, N(7)},
    {"alarm", 3, kNoWrite, true, N(6)},
    {"solid", NI, W(0.5), true, N(0)},
    {"solid", NI, W(-1), true, N(1)},
    {"visible", NI, W(0.6), true, N(1)},
    {"visible", NI, W(0.4), true, N(0)},
    {"persistent", NI, W(2), true, N(1)},
    {"depth", NI, W(-3), true, N(-3)},
    {"x", NI, W(100), true, N(100)},
    {"bbox_left", NI, W(0), false, N(86)},
    {"bbox_right", NI, W(0), false, N(113)},
    {"bbox_top", NI, W(0), false, N(17)},
    {"bbox_bottom", NI, W(0), false, N(22)},
    {"layer", NI, W(12.9), true, N(-1)},
    // Image, path, time line.
    {"image_index", NI, W(5.5), true, N(5.5)},
    {"sprite_index", NI, W(2), true, N(2)},
    {"image_index", NI, W(3.9), true, N(double(3.9f))},
    {"sprite_index", NI, W(2), true, N(2)},
    {"image_index", NI, kNoWrite, true, N(double(3.9f))},
    {"image_index", NI, W(100), true, N(100)},
    {"image_single", NI, W(-1), true, N(-1)},
    {"image_speed", NI, kNoWrite, true, N(1)},
    {"image_single", NI, W(2), true, N(2)},
    {"image_speed", NI, kNoWrite, true, N(0)},
    {"image_index", NI, kNoWrite, true, N(2)},
    {"image_number", NI, W(9), false, N(4)},
    {"image_xscale", NI, W(2), true, N(2)},
    {"image_yscale", NI, W(0.5), true, N(0.5)},
    {"sprite_width", NI, W(9), false, N(64)},
    {"sprite_height", NI, kNoWrite, true, N(4)},
    {"sprite_xoffset", NI, kNoWrite, true, N(32)},
    {"sprite_yoffset", NI, kNoWrite, true, N(2)},
    {"image_angle", NI, W(45), true, N(45)},
    {"image_alpha", NI, W(0.5), true, N(0.5)},
    {"image_blend", NI, W(255.5), true, N(256)},
    {"image_blend", NI, W(-1), true, N(4294967295.0)},
    {"image_speed", NI, W(0.25), true, N(0.25)},
    {"mask_index", NI, W(1.5), true, N(2)},
    {"path_index", NI, W(1), false, N(-1)},
    {"path_position", NI, W(1.5), true, N(1)},
    {"path_position", NI, W(-0.2), true, N(0)},
    {"path_positionprevious", NI, W(2), true, N(1)},
    {"path_speed", NI, W(2), true, N(2)},
    {"path_scale", NI, W(3), true, N(3)},
    {"path_orientation", NI, W(90), true, N(90)},
    {"path_endaction", NI, W(2.5), true, N(2)},
    {"timeline_index", NI, W(3.5), true, N(4)},
    {"timeline_position", NI, W(10), true, N(10)},
    {"timeline_speed", NI, W(2), true, N(2)},
    {"timeline_running", NI, W(0.5), true, N(0)},
    {"timeline_running", NI, W(0.51), true, N(1)},
    {"timeline_loop", NI, W(1), true, N(1)},
    {"async_load", NI, W(3), false, N(-1)},
    {"event_data", NI, W(3), false, N(-1)},
    {"iap_data", NI, W(3), false, N(-1)},
    {"display_aa", NI, W(0), false, N(6)},
    {"delta_time", NI, W(0), false, N(16667)},
    {"webgl_enabled", NI, W(0), false, N(1)},
    // Physics: no body and no world here (the messages are checked below).
    {"phy_rotation", NI, W(1), false, kFails},
    {"phy_position_x", NI, W(1), false, kFails},
    {"phy_position_y", NI, W(1), false, kFails},
    {"phy_angular_velocity", NI, W(1), false, kFails},
    {"phy_linear_velocity_x", NI, W(1), false, kFails},
    {"phy_linear_velocity_y", NI, W(1), false, kFails},
    {"phy_speed_x", NI, W(1), false, kFails},
    {"phy_speed_y", NI, W(1), false, kFails},
    {"phy_angular_damping", NI, W(1), false, kFails},
    {"phy_linear_damping", NI, W(1), false, kFails},
    {"phy_bullet", NI, W(1), false, kFails},
    {"phy_fixed_rotation", NI, W(1), false, kFails},
    {"phy_active", NI, W(1), false, kFails},
    {"phy_mass", NI, W(1), false, kFails},
    {"phy_inertia", NI, W(1), false, kFails},
    {"phy_com_x", NI, W(1), false, kFails},
    {"phy_com_y", NI, W(1), false, kFails},
    {"phy_speed", NI, W(1), false, kFails},
    {"phy_dynamic", NI, W(1), false, kFails},
    {"phy_kinematic", NI, W(1), false, kFails},
    {"phy_sleeping", NI, W(1), false, kFails},
    {"phy_position_xprevious", NI, W(1), false, kFails},
    {"phy_position_yprevious", NI, W(1), false, kFails},
    {"phy_collision_points", NI, W(1), false, kFails},
    {"phy_collision_x", 0, W(1), false, kFails},
    {"phy_collision_y", 0, W(1), false, kFails},
    {"phy_col_normal_x", 0, W(1), false, kFails},
    {"phy_col_normal_y", 0, W(1), false, kFails},

    // Arguments: argument0 is the array [10, 20], argument1 "b", count 2.
    {"argument_relative", NI, W(1), false, N(0)},
    {"argument0", 1, kNoWrite, true, N(20)},
    {"argument0", 1, W(25), true, N(25)},
    {"argument1", NI, kNoWrite, true, S("b")},
    {"argument", 1, kNoWrite, true, S("b")},
    {"argument2", NI, W(9), true, K(VALUE_UNDEFINED)},
    {"argument_count", NI, W(5), false, N(2)},
    {"argument", 20, W(5), true, K(VALUE_UNDEFINED)},  // reported: no argument 20
    {"argument0", NI, kNoWrite, true, N(5)},
    {"argument1", NI, W(6), true, N(6)},
    {"argument3", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument4", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument5", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument6", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument7", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument8", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument9", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument10", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument11", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument12", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument13", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument14", NI, kNoWrite, true, K(VALUE_UNDEFINED)},
    {"argument15", NI, W(1), true, K(VALUE_UNDEFINED)},
    // Room, game, score.
    {"debug_mode", NI, W(0), false, N(1)},
    {"pointer_invalid", NI, W(0), false, K(VALUE_PTR)},
    {"pointer_null", NI, W(0), false, K(VALUE_PTR)},
    {"undefined", NI, W(0), false, K(VALUE_UNDEFINED)},
    {"room", NI, kNoWrite, true, N(1)},
    {"room_first", NI, W(1), false, N(0)},
    {"room_last", NI, W(1), false, N(2)},
    {"transition_kind", NI, W(3), true, N(0)},
    {"transition_steps", NI, W(5), true, N(0)},
    {"score", NI, W(2.5), true, N(2)},
    {"score", NI, W(3.5), true, N(4)},
    {"lives", NI, W(2.6), true, N(3)},
    {"health", NI, W(10.5), true, N(10.5)},
    {"game_id", NI, W(1), false, N(4242)},
    {"game_guid", NI, W(1), false, S("")},
    {"game_display_name", NI, W(1), false, S("Duel Deluxe")},
    {"game_project_name", NI, W(1), false, S("duel")},
    {"game_save_id", NI, W(1), false, kAnyString},
    {"working_directory", NI, W(1), false, kAnyString},
    {"temp_directory", NI, W(1), false, kAnyString},
    {"program_directory", NI, W(1), false, S("/opt/duel")},
    {"instance_count", NI, W(1), false, N(2)},
    {"instance_id", 0, W(1), false, D([] { return double(Run_State().room->instances.head->id); })},
    {"instance_id", 1, kNoWrite, true, D([] { return double(Run_State().room->instances.tail->id); })},
    {"instance_id", 2, kNoWrite, true, N(-4)},
    {"instance_id", NI, kNoWrite, true, N(-4)},
    {"room_width", NI, W(320.5), true, N(320)},
    {"room_height", NI, W(241.5), true, N(242)},
    {"room_caption", NI, WS("Duel"), true, S("Duel")},
    {"room_caption", NI, W(5), true, S("")},
    {"room_speed", NI, W(0.4), false, N(30)},
    {"room_speed", NI, W(30.7), true, N(30)},
    {"room_persistent", NI, W(-1), true, N(0)},
    {"room_persistent", NI, W(1), true, N(1)},
    // Backgrounds (slot 3 names background 3, 64x48).
    {"background_color", NI, W(16711935), true, N(16711935)},
    {"background_colour", NI, kNoWrite, true, N(16711935)},
    {"background_colour", NI, W(-1), true, N(4294967295.0)},
    {"background_color", NI, kNoWrite, true, N(4294967295.0)},
    {"background_showcolor", NI, W(0.4), true, N(0)},
    {"background_showcolour", NI, W(1), true, N(1)},
    {"background_showcolor", NI, kNoWrite, true, N(1)},
    {"background_visible", 2, W(-1), true, N(0)},
    {"background_visible", 2, W(1), true, N(1)},
    {"background_visible", 8, kNoWrite, true, N(0)},
    {"background_foreground", 1, W(0.6), true, N(1)},
    {"background_index", 3, W(3), true, N(3)},
    {"background_width", 3, W(1), false, N(64)},
    {"background_height", 3, W(1), false, N(48)},
    {"background_width", 0, kNoWrite, true, N(0)},
    {"background_x", 3, W(1.5), true, N(1.5)},
    {"background_y", 3, W(2.5), true, N(2.5)},
    {"background_htiled", 3, W(0), true, N(0)},
    {"background_vtiled", 3, W(0.4), true, N(0)},
    {"background_xscale", 3, W(2), true, N(2)},
    {"background_yscale", 3, W(3), true, N(3)},
    {"background_hspeed", 3, W(-1), true, N(-1)},
    {"background_vspeed", 3, W(1), true, N(1)},
    {"background_blend", 3, W(255.5), true, N(256)},
    {"background_alpha", 3, W(0.5), true, N(0.5)},
    {"background_x", -1, kNoWrite, true, N(0)},
    // Views.
    {"view_enabled", NI, W(1), true, N(1)},
    {"view_current", NI, W(1), false, N(3)},
    {"view_visible", 1, W(1), true, N(1)},
    {"view_xview", 1, W(100.5), true, N(100.5)},
    {"view_xview", NI, kNoWrite, true, N(0)},
    {"view_xview", 8, W(7), true, N(7)},
    {"view_xview", -1, kNoWrite, true, N(7)},
    {"view_xview", 0, kNoWrite, true, N(7)},
    {"view_yview", 1, W(2.5), true, N(2.5)},
    {"view_wview", 1, W(320), true, N(320)},
    {"view_hview", 1, W(240), true, N(240)},
    {"view_xport", 1, W(10.5), true, N(10)},
    {"view_yport", 1, W(11.5), true, N(12)},
    {"view_wport", 1, W(320.5), true, N(320)},
    {"view_wport", 1, W(321.5), true, N(322)},
    {"view_hport", 1, W(240), true, N(240)},
    {"view_angle", 1, W(30), true, N(30)},
    {"view_hborder", 1, W(16), true, N(16)},
    {"view_vborder", 1, W(17), true, N(17)},
    {"view_hspeed", 1, W(4), true, N(4)},
    {"view_vspeed", 1, W(5), true, N(5)},
    {"view_object", 1, W(1), true, N(1)},
    {"view_surface_id", 1, W(9), true, N(9)},
    {"view_camera", 1, W(2), true, N(2)},
    // Input.
    {"mouse_x", NI, W(1), false, N(123)},
    {"mouse_y", NI, W(1), false, N(45)},
    // The input setters round to the nearest, halves to even.
    {"mouse_button", NI, W(2), true, N(2)},
    {"mouse_button", NI, W(0), true, N(2)},
    {"mouse_button", NI, W(0.6), true, N(1)},
    {"mouse_button", NI, W(1.5), true, N(2)},
    {"mouse_lastbutton", NI, W(3), true, N(3)},
    {"mouse_lastbutton", NI, W(4), true, N(3)},
    {"mouse_lastbutton", NI, W(0.7), true, N(1)},
    {"keyboard_key", NI, W(65), true, N(65)},
    {"keyboard_key", NI, W(300), true, N(65)},
    {"keyboard_key", NI, W(65.5), true, N(66)},
    {"keyboard_key", NI, W(255.4), true, N(255)},
    {"keyboard_lastkey", NI, W(66), true, N(66)},
    {"keyboard_lastkey", NI, W(300), true, N(300)},  // any code a game writes is kept
    {"keyboard_lastkey", NI, W(-7), true, N(-7)},
    {"keyboard_lastkey", NI, W(0.8), true, N(1)},
    {"keyboard_lastkey", NI, W(2.5), true, N(2)},
    {"keyboard_lastkey", NI, W(1e308), true, N(2147483647)},  // held at the ends of its 32 bits
    {"keyboard_lastkey", NI, W(-HUGE_VAL), true, N(-2147483648.0)},
    {"keyboard_lastkey", NI, W(std::nan("")), true, N(0)},
    {"keyboard_lastchar", NI, WS("xy"), true, S("x")},
    {"keyboard_lastchar", NI, W(5), true, S("x")},
    {"keyboard_lastchar", NI, WS(""), true, S("x")},  // an empty text has no character to give
    // The first character whole, not its first byte; one outside the basic
    // plane does not fit the 16 bits the last character has.
    {"keyboard_lastchar", NI, WS("\xC3\xA9t\xC3\xA9"), true, S("\xC3\xA9")},
    {"keyboard_lastchar", NI, WS("\xE2\x82\xAC"), true, S("\xE2\x82\xAC")},
    {"keyboard_lastchar", NI, WS("\xF0\x9F\x98\x80x"), true, S("\xEF\xBF\xBD")},
    {"keyboard_string", NI, WS("hello"), true, S("hello")},
    // Captions, time, events, errors.
    {"cursor_sprite", NI, W(2.5), true, N(2)},
    {"show_score", NI, W(0), true, N(0)},
    {"show_lives", NI, W(1), true, N(1)},
    {"show_health", NI, W(0.6), true, N(1)},
    {"caption_score", NI, WS("Score: "), true, S("Score: ")},
    {"caption_lives", NI, W(5), true, S("")},
    {"caption_health", NI, WS("HP "), true, S("HP ")},
    {"fps", NI, W(1), false, N(58)},
    {"fps_real", NI, W(1), false, N(250)},
    {"current_time", NI, W(1), false, N(5123)},
    {"current_year", NI, W(1), false, N(2026)},
    {"current_month", NI, kNoWrite, true, N(12)},
    {"current_day", NI, kNoWrite, true, N(12)},
    {"current_weekday", NI, kNoWrite, true, N(6)},
    {"current_hour", NI, kNoWrite, true, N(15)},
    {"current_minute", NI, kNoWrite, true, N(30)},
    {"current_second", NI, kNoWrite, true, N(45)},
    {"event_type", NI, W(1), false, N(EVENT_STEP)},
    {"event_number", NI, kNoWrite, true, N(2)},
    {"event_object", NI, kNoWrite, true, N(0)},
    {"event_action", NI, kNoWrite, true, N(0)},
    {"secure_mode", NI, W(1), false, N(0)},
    {"error_occurred", NI, W(0.5), true, N(1)},
    {"error_occurred", NI, W(0.4), true, N(0)},
    {"error_last", NI, kNoWrite, true, kAnyString},
    {"error_last", NI, WS("oops"), true, S("oops")},
    {"error_last", NI, W(3), true, S("")},
    {"application_surface", NI, W(1), false, N(7)},
    {"font_texture_page_size", NI, W(1024), true, I64(1024)},
    // Platform queries.
    {"os_type", NI, W(1), false, N(6)},
    {"os_device", NI, W(1), false, kAnswers},
    {"os_version", NI, W(1), false, kAnswers},
    {"os_browser", NI, W(1), false, kAnswers},
    {"browser_width", NI, W(1), false, kAnswers},
    {"browser_height", NI, W(1), false, kAnswers},
};

// Lets the event lists in SetUp be written in one line: type and number pick the event, and code
// is the index of the entry it runs.
ObjectSpec::Event Ev(int32_t type, int32_t number, int32_t code) { return {type, number, code}; }

}  // namespace

// Adds to the object fixture a current room with two instances, fake services, a fixed clock, a
// current event and a script call with two arguments. Most rows of kTable that read without
// writing depend on these values.
struct BuiltinVariableTable : ObjectTest {
    // Owned here: SetUp creates it and TearDown deletes it. The run state only points to it, and a
    // test may clear that pointer without losing the room.
    CRoom* current = nullptr;
    // Script_Arguments holds a pointer to this array, so the array must live as long as that entry
    // is set.
    RValue args[2];

    void SetUp() override
    {
        ObjectTest::SetUp();
        SpriteSeam_SetLookup(FakeSprites);
        // Object a runs code 0 when the lives run out and code 1 when the health does, which the
        // lives and health test recognises by text. Object b has no events. Sprite 2 gives
        // instances of a the box and the four frames that the table expects.
        ObjectSpec a = Obj("a", -100, {Ev(EVENT_OTHER, OTHER_NO_MORE_LIVES, 0), Ev(EVENT_OTHER, OTHER_NO_MORE_HEALTH, 1)});
        a.sprite = 2;
        HeaderSpec header;
        header.game_id = 4242;
        header.display_name = "Duel Deluxe";
        header.game_name = "duel";
        ASSERT_TRUE(Load({a, Obj("b")}, header));

        // The list of families is emptied before the groups are added, so none left over is there
        // twice. All of them are in place when Variable_BuiltIn_Init runs.
        Variable_ClearAccessorFamilies();
        Room_AddVariableFamilies();
        File_AddVariableFamily();
        Input_AddVariableFamily();
        Vandu_RegisterVariables();
        Variable_BuiltIn_Init();
        // The reset has to come before the fakes, or it would take them out again.
        RunnerVariable_Reset();
        InstallFakeServices();
        IO_Reset();
        Run_SetRoomServices(FakeRooms());

        current = new CRoom();
        // The room is made current before the instances are added, and the run values below are
        // then set by hand because no game loop is running.
        Run_SetCurrentRoom(current);
        RunState& run = Run_State();
        run.room_index = 1;
        // These two are read back as they stand by the delta_time and fps rows.
        run.delta_time = 16667;
        run.fps = 58;
        // At x 10, y 20, of object 0. It is added first and so heads the room's list, which
        // instance_id[0] reads. The second instance makes the count 2, and instance_id[2] then has
        // nothing to name and gives -4.
        g_self = current->AddInstance(10, 20, 0);
        g_other = current->AddInstance(0, 0, 1);
        // program_directory is this path without its last part and without the slash: /opt/duel.
        Runner_Settings().exe_path = "/opt/duel/run";
        // The clock counts microseconds and current_time whole milliseconds, so 5123456 reads as
        // 5123.
        Timing_SetClock([] { return int64_t(5123456); });
        CurrentEvent.type = EVENT_STEP;
        CurrentEvent.number = 2;
        CurrentEvent.objectIndex = 0;

        // argument0 = [10, 20], argument1 = "b".
        for (RValue& v : args) RValue_SetUndefined(v);
        RValue e = RValue_MakeReal(10);
        // Setting an element turns the undefined value into an array. e is a plain number, so it
        // can be reused for the second element without being freed.
        RValue_ArraySet(&args[0], &e, 0);
        e = RValue_MakeReal(20);
        RValue_ArraySet(&args[0], &e, 1);
        RValue_CreateString(&args[1], "b");
        // The count of 2 is what argument_count reads, and argument2 and higher read as undefined.
        Script_Arguments() = {args, 2};
    }
    void TearDown() override
    {
        // The pointer to args is taken away before the values are freed, so nothing can reach
        // freed values through Script_Arguments.
        Script_Arguments() = {};
        for (RValue& v : args) RValue_Free(&v);
        // The current room is unset before it is deleted, so that the run state does not keep a
        // pointer to freed memory. The two instance pointers are cleared for the same reason.
        Run_SetCurrentRoom(nullptr);
        delete current;
        current = nullptr;
        g_self = g_other = nullptr;
        Variable_BuiltIn_Free();
        Variable_ClearAccessorFamilies();
        RunnerVariable_Reset();
        IO_Reset();
        Timing_Reset();
        CurrentEvent_Reset();
        // Last, in the reverse of SetUp: the base fixture was set up first, and what this fixture
        // added is taken down on top of it.
        ObjectTest::TearDown();
    }

    // An unknown name is recorded as a failure, but the negative id is still returned and the test
    // goes on with it.
    int32_t Id(const char* name)
    {
        const int32_t id = Variable_FindBuiltin(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // Reads a numeric variable of g_self. It gives -999 when the value is not a real or when
    // nothing was written, so a comparison with an expected number then fails instead of matching
    // by chance.
    double Read(const char* name, int32_t index = NI)
    {
        RValue out = RValue_MakeReal(-999);
        EXPECT_TRUE(Variable_GetValue(g_self, Id(name), index, &out)) << name;
        const double d = out.Kind() == VALUE_REAL ? out.val : -999;
        RValue_Free(&out);
        return d;
    }
    // Returns the setter's own answer, which is false for a refused write. Nothing needs freeing
    // because the value is a plain number.
    bool Write(const char* name, double d, int32_t index = NI)
    {
        RValue v = RValue_MakeReal(d);
        return Variable_SetValue(g_self, Id(name), index, &v);
    }
};

TEST_F(BuiltinVariableTable, EveryVariableReadsBackWhatItsRowsWrite)
{
    // The physics setters' rows and the argument read past the count meet
    // the fatal reports the tests below name: one for each of the 13 phy_
    // variables the rows write that have a setter.
    error_sink::ExpectFatal physics(error_sink::Pattern{"^Can not set (any physics properties|the physics property)"}, 13);
    error_sink::ExpectFatal argument("illegal access of argument, argument is not provided to script");
    // A failed EXPECT lets the loop go on to the next row, while a failed ASSERT ends the whole
    // test, so the rows after it are not checked.
    for (const Row& row : kTable) {
        // Every row fails at the same source lines, so the trace names the row, for example
        // alarm[3], or x[-] when there is no index.
        SCOPED_TRACE(std::string(row.name) + "[" + (row.index == NI ? "-" : std::to_string(row.index)) + "]");
        const int32_t id = Variable_FindBuiltin(row.name);
        ASSERT_GE(id, 0);
        if (row.write.type != '-') {
            // Made a real first and replaced by a string only for 's' rows, whose number is 0.
            RValue v = RValue_MakeReal(row.write.number);
            if (row.write.type == 's') RValue_CreateString(&v, row.write.text);
            // A false answer is as much a part of the row as the value: read-only names such as
            // bbox_left must refuse the write, and the read below then shows that the value did
            // not change.
            EXPECT_EQ(Variable_SetValue(g_self, id, row.index, &v), row.answer);
            RValue_Free(&v);
        }
        // No row expects -999, so a getter that answers true but leaves the value alone is caught
        // by the rows that compare a number.
        RValue out = RValue_MakeReal(-999);
        const bool read = Variable_GetValue(g_self, id, row.index, &out);
        const Expect& e = row.read;
        // Nothing is freed on this path, since a refused read leaves the plain number in out.
        if (e.type == 'f') {
            EXPECT_FALSE(read);
            continue;
        }
        EXPECT_TRUE(read);
        switch (e.type) {
        case 'n':
            // The kind comes first, because val is meaningful only when the value is a real.
            ASSERT_EQ(out.Kind(), VALUE_REAL);
            EXPECT_EQ(out.val, e.number);
            break;
        case '~':
            ASSERT_EQ(out.Kind(), VALUE_REAL);
            EXPECT_NEAR(out.val, e.number, 1e-4);
            break;
        case 'd':
            ASSERT_EQ(out.Kind(), VALUE_REAL);
            // The function is called now, after the read, and looks up the id in the instances of
            // this test.
            EXPECT_EQ(out.val, e.make());
            break;
        case 's':
            ASSERT_EQ(out.Kind(), VALUE_STRING);
            // A string value can have a null text, which is taken as empty. The rows that expect
            // S("") need this, because comparing null with "" would fail.
            EXPECT_STREQ(RValue_GetStringText(&out) ? RValue_GetStringText(&out) : "", e.text);
            break;
        case 'S': EXPECT_EQ(out.Kind(), VALUE_STRING); break;
        case 'k': EXPECT_EQ(out.Kind(), e.kind); break;
        case 'i':
            ASSERT_EQ(out.Kind(), VALUE_INT64);
            // The conversion to double is exact for the 1024 in the table; whole numbers beyond 2
            // to the 53rd could lose digits here.
            EXPECT_EQ(double(out.v64), e.number);
            break;
        default: break;
        }
        RValue_Free(&out);
    }
    // Without a body and a world, the phy_ reads must give up before they ask the service.
    EXPECT_FALSE(g_physics_asked);
}

TEST_F(BuiltinVariableTable, TheTableCoversAll210Variables)
{
    // A set, because many names have several rows: direction appears again and again but counts
    // once.
    std::set<std::string> covered;
    for (const Row& row : kTable) covered.insert(row.name);
    const int32_t total = INSTANCE_BUILTIN_COUNT + GLOBAL_BUILTIN_COUNT;
    // This loop finds a built-in that has no row. The size check after it finds the opposite, a
    // row whose name is not in the built-in list, so the two together mean that the sets are
    // equal.
    for (int32_t i = 0; i < total; ++i) EXPECT_EQ(covered.count(BuiltinVariableNames[i]), 1u) << BuiltinVariableNames[i];
    EXPECT_EQ(covered.size(), size_t(total));
}

TEST_F(BuiltinVariableTable, TheFolderVariablesFollowLinux)
{
    for (const char* name : {"game_save_id", "working_directory"}) {
        RValue out = RValue_MakeReal(0);
        ASSERT_TRUE(Variable_GetValue(g_self, Id(name), NI, &out));
        const std::string text = RValue_GetStringText(&out) ? RValue_GetStringText(&out) : "";
        RValue_Free(&out);
        // An empty folder is accepted, and back() must not be called on an empty string.
        if (!text.empty()) {
            EXPECT_EQ(text.back(), '/') << name << ": " << text;
        }
    }
}

// The event runs when the old value is above zero and the new one is not. Lives are rounded first,
// so 2 to 0.4 becomes 0 and runs it. Health keeps its fraction, so 0.5 is still above zero and
// -0.1 is not. A value that is already at zero and falls further stays quiet.
TEST_F(BuiltinVariableTable, LivesAndHealthRunTheirEventsOnlyWhenCrossingZero)
{
    struct Case {
        const char* name;
        double from, to;
        bool runs;
    };
    const Case cases[] = {
        {"lives", 1, 0, true}, {"lives", 0, -1, false}, {"lives", 3, 1, false}, {"lives", 2, 0.4, true},
        {"health", 10, 0, true}, {"health", 10, 0.5, false}, {"health", 0, -5, false}, {"health", 1, -0.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.from) + " -> " + std::to_string(c.to));
        ASSERT_TRUE(Write(c.name, c.from));
        // Setting the start value can run the event itself: the case of health from 0 begins at
        // the 0.5 the case before it left, so writing 0 crosses zero. Only what the second write
        // runs may count.
        g_ran.clear();
        ASSERT_TRUE(Write(c.name, c.to));
        // SetUp ties code 0 to the lives event and code 1 to the health event, so this also shows
        // that the right one of the two ran.
        const std::string expected = std::string(c.name) == "lives" ? "code 0 of a" : "code 1 of a";
        if (c.runs) EXPECT_EQ(g_ran, std::vector<std::string>({expected}));
        else EXPECT_TRUE(g_ran.empty());
    }
}

TEST_F(BuiltinVariableTable, RoomSpeedRefusesValuesThatRoundBelowOne)
{
    // A known start value, so the read of 30 below proves that both refused writes left the speed
    // alone.
    current->speed = 30;
    // 0.4 rounds to 0, which is below 1, and -5 is below it without rounding.
    EXPECT_FALSE(Write("room_speed", 0.4));
    EXPECT_FALSE(Write("room_speed", -5));
    ASSERT_EQ(g_errors.size(), 2u);
    EXPECT_NE(g_errors[0].find("Trying to set the room speed to a value <= 0."), std::string::npos) << g_errors[0];
    // rfind from position 0 looks only at the very start of the text, where the fixture's sink
    // puts FATAL for a fatal report.
    EXPECT_EQ(g_errors[0].rfind("FATAL", 0), std::string::npos);  // not fatal
    EXPECT_EQ(Read("room_speed"), 30);
    // 0.6 rounds to 1 and passes; the truncated speed is 0.
    EXPECT_TRUE(Write("room_speed", 0.6));
    EXPECT_EQ(current->speed, 0);
}

TEST_F(BuiltinVariableTable, InstanceSettersKeepTheirSideEffects)
{
    EXPECT_TRUE(Write("depth", 7));
    EXPECT_TRUE(Write("depth", 7));  // unchanged: queued once
    int queued = 0;
    const PointerList& depth_queue = Run_State().depth_changes;
    // Adds 1 for each place in the queue that holds this instance, so a second entry for the
    // unchanged depth would give 2.
    for (int32_t i = 0; i < depth_queue.count; ++i) queued += depth_queue.items[i] == g_self;
    EXPECT_EQ(queued, 1);

    // The field is checked directly because the variable does not show it: in the table, layer
    // reads -1 after the same write. The fraction is cut off towards zero, as rounding would give
    // 13 and -4.
    EXPECT_TRUE(Write("layer", 12.9));
    EXPECT_EQ(g_self->layer_id, 12);
    EXPECT_TRUE(Write("layer", -3.7));
    EXPECT_EQ(g_self->layer_id, -3);

    // 11 is the last alarm; 12 already falls on element 0 in the table, and so does -5 here.
    EXPECT_TRUE(Write("alarm", 4, 11));
    EXPECT_EQ(g_self->alarm[11], 4);
    EXPECT_TRUE(Write("alarm", 9, -5));
    EXPECT_EQ(g_self->alarm[0], 9);
}

TEST_F(BuiltinVariableTable, PhysicsSettersNameWhatIsMissing)
{
    struct Case {
        const char* name;
        const char* message;
    };
    // Neither a body nor a world exists in this test, so the message shows which check a setter
    // makes first: position and speed ask for the world, rotation and damping for the body. The
    // second message names the object, here a.
    const Case cases[] = {
        {"phy_position_x", "Can not set any physics properties as physics has not been in this room."},
        {"phy_speed_y", "Can not set any physics properties as physics has not been in this room."},
        {"phy_rotation", "Can not set the physics property for object \"a\", as physics have not been enabled for this object."},
        {"phy_linear_damping", "Can not set the physics property for object \"a\", as physics have not been enabled for this object."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_errors.clear();
        error_sink::ExpectFatal expect(c.message);
        EXPECT_FALSE(Write(c.name, 1));
        // Exactly one report for each refused write, checked before the first element is read.
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0], std::string("FATAL ") + c.message);
    }
    // Reading is different from writing: the getter answers false and leaves no report.
    g_errors.clear();
    RValue out = RValue_MakeReal(-999);
    EXPECT_FALSE(Variable_GetValue(g_self, Id("phy_mass"), NI, &out));
    EXPECT_EQ(out.val, -999);  // left untouched
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(BuiltinVariableTable, ReadingAnArgumentThatWasNotGivenIsReported)
{
    // 2 is the first index past the two arguments; a negative index and a missing one are reported
    // in the same way.
    for (int32_t index : {2, -1, NI}) {
        SCOPED_TRACE(index);
        g_errors.clear();
        error_sink::ExpectFatal expect("illegal access of argument, argument is not provided to script");
        RValue out = RValue_MakeReal(1);
        // The read still answers true and gives undefined, so only the report tells it from an
        // argument that holds undefined.
        EXPECT_TRUE(Variable_GetValue(g_self, Id("argument"), index, &out));
        EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_NE(g_errors[0].find("illegal access of argument, argument is not provided to script"), std::string::npos);
    }
    // Writes beyond the count are dropped; the call's array is not grown.
    EXPECT_TRUE(Write("argument", 3, 5));
    EXPECT_TRUE(Write("argument5", 3));
    EXPECT_EQ(Script_Arguments().count, 2);
}

TEST_F(BuiltinVariableTable, AWrittenErrorLastLastsUntilTheNextError)
{
    RValue text;
    RValue_CreateString(&text, "mine");
    ASSERT_TRUE(Variable_SetValue(g_self, Id("error_last"), NI, &text));
    RValue_Free(&text);
    RValue out = RValue_MakeReal(0);
    ASSERT_TRUE(Variable_GetValue(g_self, Id("error_last"), NI, &out));
    EXPECT_STREQ(RValue_GetStringText(&out), "mine");
    RValue_Free(&out);

    Error_ShowMessage("later failure", false);
    // The string was freed above, so out becomes a plain number again before the getter writes to
    // it.
    out = RValue_MakeReal(0);
    ASSERT_TRUE(Variable_GetValue(g_self, Id("error_last"), NI, &out));
    EXPECT_STREQ(RValue_GetStringText(&out), Error_LastText());
    // Checked separately, since the comparison above would also hold if Error_LastText itself
    // still gave the written text.
    EXPECT_STRNE(RValue_GetStringText(&out), "mine");
    RValue_Free(&out);
}

TEST_F(BuiltinVariableTable, RoomVariablesDoNothingWithoutARoom)
{
    // Only the run state's pointer is cleared. The room still exists in current, so g_self stays
    // valid for the rest of the test, and TearDown deletes the room as usual.
    Run_SetCurrentRoom(nullptr);
    const char* const names[] = {"room_width", "room_speed", "view_xview", "background_x",
                                 "background_color", "view_enabled", "room_persistent"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Index 1 is passed to plain and array names alike. The write answers true although there
        // is nowhere to store 50, and the read gives 0.
        EXPECT_TRUE(Write(name, 50, 1));
        EXPECT_EQ(Read(name, 1), 0);
    }
    RValue out = RValue_MakeReal(0);
    ASSERT_TRUE(Variable_GetValue(g_self, Id("room_caption"), NI, &out));
    EXPECT_STREQ(RValue_GetStringText(&out) ? RValue_GetStringText(&out) : "", "");
    RValue_Free(&out);
    EXPECT_EQ(Read("instance_count"), 0);
    // The same -4 as for a position past the end of the list.
    EXPECT_EQ(Read("instance_id", 0), -4);
    // The instance variables need a self, not a room.
    EXPECT_TRUE(Write("x", 4));
    EXPECT_EQ(Read("x"), 4);
    RValue v = RValue_MakeReal(1);
    // Here the instance is missing, and unlike the room variables the call answers false, for
    // reading and for writing.
    EXPECT_FALSE(Variable_GetValue(nullptr, Id("x"), NI, &v));
    EXPECT_FALSE(Variable_SetValue(nullptr, Id("x"), NI, &v));
}

TEST_F(BuiltinVariableTable, WritingRoomQueuesTheSwitch)
{
    // Any value but 0 would do; it lets the last check see that the write clears the transition.
    Run_State().transition_kind = 5;
    EXPECT_TRUE(Write("room", 1.6));
    // 1.6 rounds to 2, which FakeRooms says exists. The write leaves a command in the run state
    // instead of changing the room on the spot.
    EXPECT_EQ(Run_State().room_command, 2);
    EXPECT_EQ(Run_State().transition_kind, 0);
}

namespace {
// The fake physics_set notes its last call here. The start value is the count, which names no
// variable, so a call that never came cannot pass for one.
PhysicsVariable g_set_which = PHY_VARIABLE_COUNT;
double g_set_value = 0;
}  // namespace

TEST_F(BuiltinVariableTable, PhysicsGoesThroughTheSeamOnceBodyAndWorldExist)
{
    // Replaces only the two physics services; the other fakes from SetUp stay. The position
    // answers 30 and all else 1, so the reads below show that the right variable was asked for.
    RunnerVariable_Services().physics_get = [](CInstance*, PhysicsVariable which, int32_t, double* out) {
        *out = which == PHY_POSITION_X ? 30.0 : 1.0;
        return true;
    };
    RunnerVariable_Services().physics_set = [](CInstance*, PhysicsVariable which, double value) {
        g_set_which = which;
        g_set_value = value;
        return true;
    };
    // Stand-ins: the variables only test the binding and the world for null.
    int body = 0, world = 0;
    // The address is used only as something that is not null and must not be followed, as there is
    // no physics body behind it.
    g_self->physics_object = reinterpret_cast<CPhysicsObject*>(&body);

    // A body without a world: body-only variables work, world ones refuse.
    EXPECT_EQ(Read("phy_mass"), 1.0);
    RValue out = RValue_MakeReal(-999);
    // A position needs the world as well as the body, so it is still refused here, while mass and
    // angular damping already work.
    EXPECT_FALSE(Variable_GetValue(g_self, Id("phy_position_x"), NI, &out));
    EXPECT_TRUE(Write("phy_angular_damping", 0.5));
    EXPECT_EQ(g_set_which, PHY_ANGULAR_DAMPING);
    EXPECT_EQ(g_set_value, 0.5);

    current->physics_world = reinterpret_cast<CPhysicsWorld*>(&world);
    EXPECT_EQ(Read("phy_position_x"), 30.0);
    EXPECT_EQ(Read("phy_collision_points"), 1.0);
    EXPECT_TRUE(Write("phy_position_x", 50));
    EXPECT_EQ(g_set_which, PHY_POSITION_X);
    EXPECT_EQ(g_set_value, 50.0);
    EXPECT_TRUE(g_errors.empty());

    // Both point at locals of this test, so they must be cleared before it returns, or TearDown
    // would delete a room that holds pointers to variables that are gone. Keep the checks above as
    // EXPECT: a failed ASSERT would skip these two lines.
    current->physics_world = nullptr;
    g_self->physics_object = nullptr;
}

// Every built-in that says what its setter does with a Real (a plain store,
// or the setter's Real form, which the interpreter writes through) leaves an
// instance as the setter on that Real leaves a twin: every instance
// variable reads the same after, and the box is marked the same.
TEST_F(BuiltinVariableTable, EveryRealFormOfASetterDoesWhatTheSetterDoes)
{
    // 3.25 and -7.5 fit a float exactly, -0.0 shows whether the sign of zero survives, 1e40 is too
    // large for a float, and the last is not a number.
    const double values[] = {3.25, -0.0, 1e40, -7.5, std::nan("")};
    // Counts the built-ins that were compared, so the test cannot pass because the condition below
    // skipped them all.
    int32_t forms = 0;
    for (int32_t id = 0; id < INSTANCE_BUILTIN_COUNT; ++id) {
        const BuiltinField field = Variable_BuiltinField(id);
        if (!field.stores && field.setReal == nullptr) continue;
        ++forms;
        EXPECT_EQ(field.type, BuiltinFieldType::Float) << Variable_GetBuiltinName(id);
        for (double value : values) {
            SCOPED_TRACE(std::string(Variable_GetBuiltinName(id)) + " = " + std::to_string(value));
            // A new pair for each value, so no write builds on an earlier one. Both have the same
            // place and object and differ in their id. They stay in the room until TearDown
            // deletes it.
            CInstance* by_setter = current->AddInstance(10, 20, 0);
            CInstance* by_form = current->AddInstance(10, 20, 0);
            // Cleared on both, so that a mark found afterwards comes from the write under test.
            for (CInstance* twin : {by_setter, by_form}) twin->bbox_dirty = 0;
            RValue v = RValue_MakeReal(value);
            ASSERT_TRUE(Variable_SetValue(by_setter, id, NI, &v));
            // For a plain store, offset counts bytes from the start of the instance, hence the
            // cast to a byte pointer. The value is narrowed to float, as the type check above
            // requires. Otherwise the setter's own real form is called.
            if (field.stores) Unaligned_Store<float>(reinterpret_cast<uint8_t*>(by_form) + field.offset, float(value));
            else field.setReal(by_form, value);
            EXPECT_EQ(by_setter->bbox_dirty, by_form->bbox_dirty);
            // Compares every instance variable and not just the one written, because a setter can
            // change others: writing speed also changes hspeed and vspeed.
            for (int32_t read = 0; read < INSTANCE_BUILTIN_COUNT; ++read) {
                // The one variable in which the twins must differ.
                if (std::string(Variable_GetBuiltinName(read)) == "id") continue;
                RValue a = RValue_MakeReal(-999), b = RValue_MakeReal(-999);
                const bool read_a = Variable_GetValue(by_setter, read, NI, &a);
                EXPECT_EQ(read_a, Variable_GetValue(by_form, read, NI, &b)) << Variable_GetBuiltinName(read);
                EXPECT_EQ(a.Kind(), b.Kind()) << Variable_GetBuiltinName(read);
                if (a.Kind() == VALUE_REAL && b.Kind() == VALUE_REAL) {
                    // Compares the bytes because == takes -0.0 and 0.0 as equal. Two values that
                    // are not numbers pass whatever their bits are.
                    EXPECT_TRUE(std::memcmp(&a.val, &b.val, 8) == 0 || (std::isnan(a.val) && std::isnan(b.val)))
                        << Variable_GetBuiltinName(read) << ": " << a.val << " against " << b.val;
                }
                RValue_Free(&a);
                RValue_Free(&b);
            }
        }
    }
    // x, y and the motion, scale, angle and path operations at least.
    EXPECT_GE(forms, 20);
}
