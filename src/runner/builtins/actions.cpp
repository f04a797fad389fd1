// Each row fetches its arguments, applies the relative flag where the action
// honours it and calls the engine. Rows whose engines live above the runner
// call ActionServices or are placeholders filled by those layers.
#include "runner/builtins/actions.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/values/builtin_function.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/maths/math_epsilon.h"
#include "core/memory/memory.h"
#include "core/maths/random.h"
#include "core/values/rvalue.h"
#include "core/text/text_utils.h"
#include "core/system/timing.h"
#include "core/values/value_compare.h"
#include "core/values/value_text.h"
#include "runner/collision/collision_queries.h"
#include "runner/events/commands.h"
#include "runner/events/commands_change.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/instances/instance.h"
#include "runner/motion/motion.h"
#include "runner/motion/motion_planning.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/builtins/saved_game.h"
#include "runner/variables/variables_runner.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/script.h"

namespace {

// Filled from outside through Action_Services. An entry may be null, so the rows test it before
// they call.
ActionServices g_services;

// Gives a row the signature the builtin table expects, and may follow a template header. Rows
// index args without looking at argc, so the count in kActionRows has to cover the highest index a
// row reads. self can be null, which many rows test first.
#define ACTION(name)                                                                                            \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

using namespace builtin_args;
// Questions answer with the real numbers 1 and 0.
void SetActionBool(RValue* result, bool b) { *result = RValue_MakeReal(b ? 1.0 : 0.0); }
void ReportAction(const char* message) { Error_ReportRuntime(message, false); }

// The text form of a value.
std::string Value_ToText(const RValue* value)
{
    // The returned text belongs to this function, so it is copied into the string before it is
    // freed. A null text becomes an empty string.
    char* text = Text_ValueToString(value, 64, nullptr);
    std::string out = text != nullptr ? text : "";
    MM_FREE(text);
    return out;
}

// One flag for the whole run, set by f_set_relative. The rows here do not clear it after use, so
// it holds until it is set again.
bool Relative() { return Run_State().argument_relative; }
// A value or, with the relative flag, the current value plus it.
float Rel(float current, float value) { return Relative() ? current + value : value; }
// A position argument pair, offset by the caller's position with the relative flag.
void RelPos(const CInstance* self, float* x, float* y)
{
    // Without an instance the coordinates are taken as absolute, which lets the create and
    // kill-position rows work with a null self.
    if (Relative() && self != nullptr) {
        *x += self->x;
        *y += self->y;
    }
}

// Comparison codes: 1 smaller than, 2 larger than, any other equal.
bool Compare(double value, double with, int32_t code)
{
    // The match for the remaining codes is exact, with no tolerance. Codes 3 and 4 also mean equal
    // here, unlike in f_if_variable.
    if (code == 1) return value < with;
    if (code == 2) return value > with;
    return value == with;
}

ACTION(f_nothing) {}

// Rows filled by the layers that own their engines.
ACTION(f_placeholder) {}

ACTION(f_set_sprite)
{
    if (self == nullptr) return;
    Command_SetSprite(self, I(args, 0));
    const float scale = F(args, 1);
    // A scale of zero or less leaves both scales as they are; the sprite has already been changed.
    if (scale > 0) {
        self->SetImageXScale(scale);
        self->SetImageYScale(scale);
    }
}

ACTION(f_set_relative) { Run_State().argument_relative = B(args, 0); }

ACTION(f_move)
{
    // The kind is checked first, so a number is refused like a string of the wrong length. The
    // text needs nine characters, one for each direction key.
    const char* keys = args[0].Kind() == VALUE_STRING ? KXGetStringOrNull(args, 0) : nullptr;
    if (keys == nullptr || std::strlen(keys) != 9) {
        ReportAction("Wrong argument to action_move().");
        return;
    }
    // The search for a '1' also protects the draw below, which would never end on a text without
    // one.
    if (self == nullptr || std::strchr(keys, '1') == nullptr) return;
    // Relative speed is added to the present speed before a direction is chosen; the centre key
    // then overrides it.
    self->SetSpeed(Rel(self->speed, F(args, 1)));
    // The keypad read from its bottom row up; 4 is the centre: stop.
    static const float kDirections[9] = {225, 270, 315, 180, -1, 0, 135, 90, 45};
    // Draws again until a marked key comes up, so marked keys share the chance evenly. With
    // "100000001" the result is key 0, direction 225, or key 8, direction 45.
    uint32_t k;
    do k = Random_Int(9);
    while (keys[k] != '1');
    // Handled apart from the table, so the -1 stored for the centre is not used as a direction.
    if (k == 4) {
        self->SetDirection(0);
        self->SetSpeed(0);
    } else {
        self->SetDirection(kDirections[k]);
    }
}

ACTION(f_set_motion)
{
    if (self == nullptr) return;
    if (Relative()) {
        // The relative form passes direction and speed together to AddMotion; the two numbers are
        // not added one by one as Rel would do.
        self->AddMotion(F(args, 0), F(args, 1));
        return;
    }
    self->SetDirection(F(args, 0));
    self->SetSpeed(F(args, 1));
}

ACTION(f_set_hspeed)
{
    // With the relative flag a present hspeed of 3 and an argument of -1 give 2; without it they
    // give -1.
    if (self) self->SetHSpeed(Rel(self->hspeed, F(args, 0)));
}
ACTION(f_set_vspeed)
{
    if (self) self->SetVSpeed(Rel(self->vspeed, F(args, 0)));
}
ACTION(f_set_gravity)
{
    if (self == nullptr) return;
    // The flag offsets both the angle and the strength. The angle is not wrapped here: 270 plus 90
    // is stored as 360.
    self->gravity_direction = Rel(self->gravity_direction, F(args, 0));
    self->gravity = Rel(self->gravity, F(args, 1));
}
ACTION(f_set_friction)
{
    if (self) self->friction = Rel(self->friction, F(args, 0));
}
ACTION(f_move_point)
{
    if (self == nullptr) return;
    float x = F(args, 0), y = F(args, 1);
    // The flag moves the target point; the speed in the third argument is used as given.
    RelPos(self, &x, &y);
    Command_MoveTowards(self, x, y, F(args, 2));
}
ACTION(f_move_to)
{
    if (self == nullptr) return;
    float x = F(args, 0), y = F(args, 1);
    RelPos(self, &x, &y);
    self->SetPosition(x, y);
}
ACTION(f_move_start)
{
    if (self) self->SetPosition(self->xstart, self->ystart);
}
ACTION(f_action_move_random)
{
    if (self) Motion_MoveRandom(self, I(args, 0), I(args, 1));
}
ACTION(f_snap)
{
    if (self) Command_Snap(self, F(args, 0), F(args, 1));
}
ACTION(f_wrap)
{
    const int32_t mode = I(args, 0);
    // Mode 0 sets the first switch, 1 the second and 2 both. Other modes set neither.
    if (self) Command_Wrap(self, mode == 0 || mode == 2, mode == 1 || mode == 2);
}
ACTION(f_reverse_xdir)
{
    if (self) self->SetHSpeed(-self->hspeed);
}
ACTION(f_reverse_ydir)
{
    if (self) self->SetVSpeed(-self->vspeed);
}
ACTION(f_action_move_contact)
{
    if (self) Command_MoveContact(self, F(args, 0), F(args, 1), B(args, 2) ? 1 : 0);
}
ACTION(f_bounce)
{
    if (self) Command_MoveBounce(self, B(args, 0), B(args, 1) ? 1 : 0);
}
ACTION(f_path)
{
    // The arguments are not in StartPath's order: the fourth is inverted and goes in before the
    // third, which comes last.
    if (self) self->StartPath(I(args, 0), F(args, 1), 1.0f, 0.0f, !B(args, 3), I(args, 2));
}
ACTION(f_action_path_end)
{
    // Ends path following by starting path -1 at speed 0.
    if (self) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}
ACTION(f_path_position)
{
    if (self) self->SetPathPosition(Rel(self->path_position, F(args, 0)));
}
ACTION(f_path_speed)
{
    if (self) self->SetPathSpeed(Rel(self->path_speed, F(args, 0)));
}

// One body serves both the linear and the potential step. The template argument picks the engine
// call and how the fourth argument is read.
template <bool kPotential>
ACTION(f_step)
{
    // Leaves the result untouched when there is no instance.
    if (self == nullptr) return;
    float x = F(args, 0), y = F(args, 1);
    RelPos(self, &x, &y);
    // The potential form reads a whole number and takes values above 0 as set; the linear form
    // reads a truth value.
    const int32_t all = kPotential ? (I(args, 3) > 0 ? 1 : 0) : (B(args, 3) ? 1 : 0);
    const bool reached = kPotential ? Motion_PotentialStep(self, x, y, F(args, 2), -3, all)
                                    : Motion_LinearStep(self, x, y, F(args, 2), -3, all);
    SetActionBool(result, reached);
}

ACTION(f_kill_object)
{
    if (self) Command_DestroyInstance(self);
}

// Creates object `index` at (x, y) in the current room; the motion form sets
// speed and direction before the instance's events run.
CInstance* Create(int32_t index, float x, float y, bool motion, float speed, float direction)
{
    // An unknown object is reported, while a missing room below is passed over in silence. Both
    // answer null.
    if (!Object_Exists(index)) {
        ReportAction(Run_MessageWithNumber("Creating instance for non-existing object: ", index));
        return nullptr;
    }
    RunRoom* room = Run_State().room;
    if (room == nullptr) return nullptr;
    CInstance* i = room->AddInstance(x, y, index);
    // Done before the two events so that code in them can read the speed and direction, or replace
    // them.
    if (motion) {
        i->SetSpeed(speed);
        i->SetDirection(direction);
    }
    // The order is fixed: pre-create comes before create, and the new instance is both self and
    // other in both.
    PerformEventOnInstance(i, i, EVENT_PRECREATE, 0);
    PerformEventOnInstance(i, i, EVENT_CREATE, 0);
    // Marked last, once both events have run.
    i->created = 1;
    return i;
}

ACTION(f_create_object)
{
    float x = F(args, 1), y = F(args, 2);
    // With the relative flag and a creator at (100, 50), an offset of (8, 0) places the new
    // instance at (108, 50).
    RelPos(self, &x, &y);
    Create(I(args, 0), x, y, false, 0, 0);
}
ACTION(f_create_object_motion)
{
    float x = F(args, 1), y = F(args, 2);
    RelPos(self, &x, &y);
    Create(I(args, 0), x, y, true, F(args, 3), F(args, 4));
}
ACTION(f_create_object_random)
{
    int32_t objects[4];
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        objects[k] = I(args, k);
        // Notes whether at least one of the four exists; the draw below depends on it.
        any = any || Object_Exists(objects[k]);
    }
    // Without a valid object the loop below would never end. This case is not reported.
    if (!any) return;
    float x = F(args, 4), y = F(args, 5);
    RelPos(self, &x, &y);
    uint32_t k;
    // Objects that do not exist are drawn again, so they take no share of the chance. An object
    // listed twice comes up twice as often as one listed once.
    do k = Random_Int(4);
    while (!Object_Exists(objects[k]));
    Create(objects[k], x, y, false, 0, 0);
}
ACTION(f_change_object)
{
    if (self) Command_ChangeInstance(self, I(args, 0), B(args, 1));
}
ACTION(f_kill_position)
{
    float x = F(args, 0), y = F(args, 1);
    // Only the point depends on the caller; the instances removed are chosen by
    // Command_PositionDestroy.
    RelPos(self, &x, &y);
    Command_PositionDestroy(x, y);
}
ACTION(f_sprite_set)
{
    if (self == nullptr) return;
    Command_SetSprite(self, I(args, 0));
    const float frame = F(args, 1);
    // A negative frame keeps the present image_index; 0 goes back to the first frame. The speed
    // below is set in both cases.
    if (frame >= 0) self->image_index = frame;
    self->image_speed = F(args, 2);
}
ACTION(f_sprite_transform)
{
    if (self == nullptr) return;
    float xscale = F(args, 0), yscale = F(args, 1);
    const int32_t mirror = I(args, 3);
    // Mirror 1 flips x, 2 flips y and 3 flips both: scales 2 and 1 with mirror 1 become -2 and 1.
    if (mirror == 1 || mirror == 3) xscale = -xscale;
    if (mirror == 2 || mirror == 3) yscale = -yscale;
    self->SetImageXScale(xscale);
    self->SetImageYScale(yscale);
    self->SetImageAngle(F(args, 2));
}
ACTION(f_sprite_colour)
{
    if (self == nullptr) return;
    self->image_blend = (uint32_t)I(args, 0);
    self->image_alpha = F(args, 1);
}

// ---- Sounds ---------------------------------------------------------------------------

bool NewAudio() { return g_services.new_audio != nullptr && g_services.new_audio(); }

ACTION(f_sound)
{
    const int32_t sound = I(args, 0);
    const bool loop = B(args, 1);
    // The audio system is asked for at the time of the call. The new one is used without a report
    // when its entry is null.
    if (NewAudio()) {
        if (g_services.audio_play) g_services.audio_play(sound, loop);
        return;
    }
    // In the legacy system a missing player and a refused sound give the same message.
    if (g_services.legacy_play == nullptr || !g_services.legacy_play(sound, loop))
        ReportAction("Trying to play non-existing sound.");
}
ACTION(f_end_sound)
{
    const int32_t sound = I(args, 0);
    // The same split as in f_sound: the new system is silent on failure, the legacy one reports
    // it.
    if (NewAudio()) {
        if (g_services.audio_stop) g_services.audio_stop(sound);
        return;
    }
    if (g_services.legacy_stop == nullptr || !g_services.legacy_stop(sound))
        ReportAction("Trying to stop non-existing sound.");
}
ACTION(f_if_sound)
{
    const int32_t sound = I(args, 0);
    // A null query in either system answers 0, as if the sound were not playing.
    if (NewAudio()) SetActionBool(result, g_services.audio_playing && g_services.audio_playing(sound));
    else SetActionBool(result, g_services.legacy_playing && g_services.legacy_playing(sound));
}

// ---- Rooms, alarms, time lines --------------------------------------------------------

ACTION(f_another_room) { Command_GotoRoom(I(args, 0)); }
ACTION(f_current_room) { Command_RestartRoom(); }
ACTION(f_previous_room) { Command_GotoPreviousRoom(); }
ACTION(f_next_room) { Command_GotoNextRoom(); }
ACTION(f_if_previous_room)
{
    const RoomServices& rooms = Run_RoomServices();
    // True unless the current room is the first one. With no room service to ask, the answer is
    // also true.
    SetActionBool(result, rooms.first == nullptr || rooms.first() != Run_State().room_index);
}
ACTION(f_if_next_room)
{
    const RoomServices& rooms = Run_RoomServices();
    // The mirror of f_if_previous_room, tested against the last room.
    SetActionBool(result, rooms.last == nullptr || rooms.last() != Run_State().room_index);
}

ACTION(f_set_alarm)
{
    const int32_t alarm = I(args, 1);
    // An alarm number outside 0 to ALARM_COUNT - 1 is ignored, which keeps the array read below in
    // range.
    if (self == nullptr || alarm < 0 || alarm >= ALARM_COUNT) return;
    int32_t steps = I(args, 0);
    // Relative steps are added to an alarm that is still counting: 10 plus 5 gives 15. One at -1
    // takes the 5 as it is, where a plain sum would give 4.
    if (Relative() && self->alarm[alarm] >= 0) steps += self->alarm[alarm];
    self->SetAlarm(alarm, steps);
}

ACTION(f_action_sleep)
{
    if (B(args, 1)) {
        const RunnerHooks& hooks = Runner_Hooks();
        // Draws and presents the room before the wait, so the screen shows the present state
        // during it. The next frame is then opened again because end_frame closed the current one.
        if (hooks.draw_room) hooks.draw_room();
        if (hooks.end_frame) hooks.end_frame(true);
        if (hooks.start_frame) hooks.start_frame();
    }
    // The argument is multiplied by a thousand and rounded: 250 is passed on as 250000.
    Timing_Sleep((int64_t)std::llround(D(args, 0) * 1000.0));
}

ACTION(f_set_timeline)
{
    if (self == nullptr) return;
    self->timeline_index = I(args, 0);
    self->timeline_position = F(args, 1);
    // Setting a time line here also starts it; f_timeline_set below lets the caller choose.
    self->timeline_running = 1;
}
ACTION(f_set_timeline_position)
{
    if (self) self->timeline_position = Rel(self->timeline_position, F(args, 0));
}
ACTION(f_set_timeline_speed)
{
    if (self) self->timeline_speed = Rel(self->timeline_speed, F(args, 0));
}
ACTION(f_timeline_set)
{
    if (self == nullptr) return;
    self->timeline_index = I(args, 0);
    self->timeline_position = F(args, 1);
    // The third argument is inverted: 0 starts the time line, other values leave it stopped.
    self->timeline_running = I(args, 2) == 0 ? 1 : 0;
    // Looping needs exactly 1; other values switch it off.
    self->timeline_loop = I(args, 3) == 1 ? 1 : 0;
}
ACTION(f_timeline_start)
{
    if (self) self->timeline_running = 1;
}
ACTION(f_timeline_pause)
{
    // Keeps the position, so f_timeline_start goes on from the same place.
    if (self) self->timeline_running = 0;
}
ACTION(f_timeline_stop)
{
    if (self == nullptr) return;
    // Unlike a pause, a stop also rewinds, so the next start begins at 0.
    self->timeline_position = 0;
    self->timeline_running = 0;
}

// ---- Messages, game, files ---------------------------------------------------------------

// The argument's text with '#' as line breaks ("\#" a plain '#').
std::string HashText(RValue* args, int i)
{
    std::string text = Value_ToText(&args[i]);
    // Text_HashToNewline works in place, so it gets a writable copy with its own terminator. The
    // result is read up to the terminator, as "\#" becomes shorter.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    Text_HashToNewline(buffer.data());
    return buffer.data();
}

void ClearInput()
{
    // Called once a message or question has returned, so input gathered before that point is not
    // acted on afterwards. Without the hook nothing happens.
    if (Runner_Hooks().io_clear) Runner_Hooks().io_clear();
}

ACTION(f_message)
{
    const std::string text = HashText(args, 0);
    if (g_services.show_message) g_services.show_message(text.c_str());
    ClearInput();
}
// Shows nothing itself; what remains of the action is the clearing of input.
ACTION(f_show_info) { ClearInput(); }
ACTION(f_show_video) { ClearInput(); }
ACTION(f_end_game) { Command_EndGame(); }
ACTION(f_restart_game) { Command_RestartGame(); }
ACTION(f_save_game)
{
    // F_GameSave needs a place for its result. The action gives no answer, so the value is freed
    // here and the row's own result stays untouched.
    RValue ignored = RValue_MakeUndefined();
    F_GameSave(&ignored, self, other, 1, args);
    RValue_Free(&ignored);
}
ACTION(f_load_game)
{
    RValue ignored = RValue_MakeUndefined();
    F_GameLoad(&ignored, self, other, 1, args);
    RValue_Free(&ignored);
}

// The replace actions: an existing resource and an existing file, else reported.
bool ReplaceAllowed(bool (*exists)(int32_t), int32_t index, const char* file)
{
    // The resource is checked before the file, so at most one of the two messages is reported. The
    // caller passes the existence test for its own kind of resource.
    if (exists == nullptr || !exists(index)) {
        ReportAction("Trying to replace non-existing resource.");
        return false;
    }
    // A missing file service counts as a missing file, so nothing is replaced without a check.
    if (file == nullptr || g_services.file_exists == nullptr || !g_services.file_exists(file)) {
        ReportAction("File does not exist.");
        return false;
    }
    return true;
}
ACTION(f_replace_sprite)
{
    const int32_t index = I(args, 0);
    const char* file = KXGetString(args, 1);
    // When both checks pass but no replace function is installed, the action ends without a
    // message.
    if (ReplaceAllowed(g_services.sprite_exists, index, file) && g_services.replace_sprite)
        g_services.replace_sprite(index, file, I(args, 2));
}
ACTION(f_replace_sound)
{
    const int32_t index = I(args, 0);
    const char* file = KXGetString(args, 1);
    // Sounds are looked up and replaced through the legacy entries, whichever audio system is
    // active.
    if (ReplaceAllowed(g_services.legacy_exists, index, file) && g_services.legacy_replace)
        g_services.legacy_replace(index, file);
}
ACTION(f_replace_background)
{
    const int32_t index = I(args, 0);
    const char* file = KXGetString(args, 1);
    if (ReplaceAllowed(g_services.background_exists, index, file) && g_services.replace_background)
        g_services.replace_background(index, file);
}

// ---- Questions ---------------------------------------------------------------------------

bool PlaceEmptyOrFree(CInstance* self, RValue* args)
{
    if (self == nullptr) return false;
    float x = F(args, 0), y = F(args, 1);
    RelPos(self, &x, &y);
    // A non-zero third argument asks Command_PlaceEmpty, zero asks Command_PlaceFree.
    return I(args, 2) != 0 ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y);
}
ACTION(f_if_empty) { SetActionBool(result, PlaceEmptyOrFree(self, args)); }
// The null test is needed as well as the negation: without an instance the helper answers false,
// and negating that would report a collision.
ACTION(f_if_collision) { SetActionBool(result, self != nullptr && !PlaceEmptyOrFree(self, args)); }
ACTION(f_if)
{
    // Releases the old result and makes it undefined before the copy, so CopyFrom does not start
    // from a value already freed.
    RValue_Free(result);
    RValue_SetUndefined(*result);
    // Hands on the argument itself, of whatever kind, not reduced to 0 or 1.
    result->CopyFrom(args[0]);
}
// With arguments 3 and 2 after the object, the answer is 1 when more than three instances are
// counted.
ACTION(f_if_number) { SetActionBool(result, Compare(Command_InstanceNumber(I(args, 0)), D(args, 1), I(args, 2))); }
ACTION(f_if_object)
{
    if (self == nullptr) return;
    float x = F(args, 1), y = F(args, 2);
    RelPos(self, &x, &y);
    SetActionBool(result, Command_PlaceMeeting(self, I(args, 0), x, y));
}
ACTION(f_if_question)
{
    const std::string text = HashText(args, 0);
    // When no question can be shown, the answer is no.
    const bool yes = g_services.show_question != nullptr && g_services.show_question(text.c_str());
    ClearInput();
    SetActionBool(result, yes);
}
ACTION(f_if_dice)
{
    const double sides = D(args, 0);
    // For six sides the draw is from 6000 numbers and 0 to 1000 succeed, about one in six. The
    // factor of 1000 lets fractional sides count: 1.5 draws from 1500. With one side or fewer the
    // answer is yes and no random number is used up.
    SetActionBool(result, sides <= 1.0 || Random_Int((int32_t)std::llround(sides * 1000.0)) < 1001);
}
ACTION(f_if_mouse)
{
    const int32_t button = I(args, 0);
    auto check = g_services.mouse_check;
    if (check == nullptr) {
        // Without a mouse service no button is down: a question about buttons 1 to 3 gets 0, any
        // other code gets 1.
        SetActionBool(result, button < 1 || button > 3);
        return;
    }
    if (button >= 1 && button <= 3) {
        // Either of the two kinds of check is enough for a yes.
        SetActionBool(result, check(0, button, 0) || check(2, button, 0));
        return;
    }
    // Codes outside 1 to 3 ask whether no button is down, so the answer is negated.
    SetActionBool(result, !check(0, -1, 0));  // -1: any button
}
ACTION(f_if_aligned)
{
    if (self == nullptr) return;
    auto aligned = [](double position, double grid) {
        // A grid of zero or less counts as aligned, which also avoids a division by zero.
        if (grid <= 0) return true;
        const double off = position - grid * std::round(position / grid);
        return std::fabs(off) < 0.001;
    };
    SetActionBool(result, aligned(self->x, D(args, 0)) && aligned(self->y, D(args, 1)));
}
ACTION(f_execute_script)
{
    // The script gets copies of arguments 1 to 5, since argument 0 is the script's own number.
    RValue copies[5];
    for (int k = 0; k < 5; ++k) {
        // Storage on the stack must hold a valid value before CopyFrom writes over it.
        RValue_SetUndefined(copies[k]);
        copies[k].CopyFrom(args[k + 1]);
    }
    // Points at the copies and does not hold them, so they are freed only after the script has
    // run.
    ScriptArguments passed{5, copies};
    RValue local = RValue_MakeUndefined();
    ErrorState& errors = Error_State();
    // The old error flag is put aside and cleared, so that the test after the call sees errors
    // raised by this script alone.
    const bool raised_before = errors.raised;
    errors.raised = false;
    Script_Perform(I(args, 0), self, other, 5, &local, &passed);
    if (errors.raised && Error_LastText() != nullptr && *Error_LastText() != 0) ReportAction(Error_LastText());
    // An error from before the call is put back, so running a script cannot hide it.
    errors.raised = errors.raised || raised_before;
    // The script's return value is dropped; the action's own result is left as it was.
    RValue_Free(&local);
    for (RValue& v : copies) RValue_Free(&v);
}
ACTION(f_inherited)
{
    // The starting point is the object recorded for the running event, not the object of self. The
    // two can differ when the instance belongs to a descendant and is running code it inherited.
    const CObject* o = Object_Get(CurrentEvent.objectIndex);
    // An object without a valid parent has nothing to inherit, so the call does nothing.
    if (o == nullptr || !Object_Exists(o->parent_index)) return;
    // Repeats the same event type and number for the parent, with self and other unchanged.
    PerformEventGuarded(self, other, o->parent_index, CurrentEvent.type, CurrentEvent.number);
}
ACTION(f_if_variable)
{
    // The sign of c gives the order, and the epsilon lets close numbers count as equal.
    const int c = RValue_Compare(&args[0], &args[1], Math_GetEpsilon());
    bool answer;
    switch (I(args, 2)) {
    case 1: answer = c < 0; break;
    case 2: answer = c > 0; break;
    // c is a whole number, so below 1 means less than or equal.
    case 3: answer = c < 1; break;
    case 4: answer = c >= 0; break;
    // Code 0 and all unlisted codes ask for equality.
    default: answer = c == 0; break;
    }
    SetActionBool(result, answer);
}

// ---- Score, lives, health --------------------------------------------------------------------

ACTION(f_set_score)
{
    RunState& run = Run_State();
    // A score of 100 with a relative 50 becomes 150. Unlike lives and health, no event follows.
    run.score = Relative() ? run.score + I(args, 0) : I(args, 0);
}
ACTION(f_if_score) { SetActionBool(result, Compare(Run_State().score, D(args, 0), I(args, 1))); }
ACTION(f_highscore_show)
{
    const RunRoom* room = Run_State().room;
    if (room == nullptr || g_services.highscore_draw == nullptr) return;
    // A box of 200 by 200 around the room's centre: a room of 640 by 480 has its centre at (320,
    // 240), and the box runs from (220, 140) to (420, 340). The action's eleven arguments are not
    // read.
    const int32_t cx = room->width >> 1, cy = room->height >> 1;
    g_services.highscore_draw(cx - 100, cy - 100, cx + 100, cy + 100);
}
ACTION(f_highscore_clear)
{
    if (g_services.highscore_clear) g_services.highscore_clear();
}
ACTION(f_set_life)
{
    RunState& run = Run_State();
    // Taken before the change, so the event runs on the step from at least 1 to 0 or below: 1 to 0
    // sends it, 0 to -1 does not. The new count is stored first, so event code sees it.
    const int32_t before = run.lives;
    run.lives = Relative() ? run.lives + I(args, 0) : I(args, 0);
    if (before >= 1 && run.lives <= 0) PerformEventAll(EVENT_OTHER, OTHER_NO_MORE_LIVES);
}
ACTION(f_if_life) { SetActionBool(result, Compare(Run_State().lives, D(args, 0), I(args, 1))); }
ACTION(f_set_health)
{
    RunState& run = Run_State();
    const double before = run.health;
    run.health = Relative() ? run.health + D(args, 0) : D(args, 0);
    // The same crossing rule as for lives, but on a real number: going from 0.5 to 0 counts.
    // Health is not limited to a range here.
    if (before > 0 && run.health <= 0) PerformEventAll(EVENT_OTHER, OTHER_NO_MORE_HEALTH);
}
ACTION(f_if_health) { SetActionBool(result, Compare(Run_State().health, D(args, 0), I(args, 1))); }
ACTION(f_set_caption)
{
    RunState& run = Run_State();
    // The arguments come in pairs, a switch and a caption, for score, lives and health in that
    // order. The captions may be values of other kinds, as they are turned into text.
    run.show_score = B(args, 0);
    run.score_caption = Value_ToText(&args[1]);
    run.show_lives = B(args, 2);
    run.lives_caption = Value_ToText(&args[3]);
    run.show_health = B(args, 4);
    run.health_caption = Value_ToText(&args[5]);
    // The function returns a reference, so this assignment sets the flag it refers to.
    RunnerVariable_CaptionsSet() = true;
}

// ---- CD, cursor, window, shell ------------------------------------------------------------------

ACTION(f_cd_play)
{
    if (g_services.cd_play) g_services.cd_play(I(args, 0), I(args, 1));
}
// The template argument names a member of ActionServices, so one body serves stop, pause and
// resume. The member is read at the call, so a service installed after registration is still
// found.
template <void (*ActionServices::*Op)()>
ACTION(f_cd_op)
{
    if (g_services.*Op) (g_services.*Op)();
}
// The same scheme for questions; a service that is not installed answers 0.
template <bool (*ActionServices::*Query)()>
ACTION(f_cd_query)
{
    SetActionBool(result, g_services.*Query != nullptr && (g_services.*Query)());
}
ACTION(f_set_cursor)
{
    // Stored even when no cursor service is installed. The second argument shows the window's own
    // cursor when above 0.
    Run_State().cursor_sprite = I(args, 0);
    if (g_services.set_cursor) g_services.set_cursor(I(args, 1) > 0);
}
ACTION(f_webpage)
{
    const char* text = args[0].Kind() == VALUE_STRING ? KXGetStringOrNull(args, 0) : nullptr;
    // The tests run from left to right, so the service is not called with a null text. A wrong
    // kind of argument, a missing service and a failed opening share one message.
    if (text == nullptr || g_services.open_webpage == nullptr || !g_services.open_webpage(text))
        ReportAction("Failed to open the webpage.");
}
ACTION(f_fullscreen)
{
    if (g_services.fullscreen) g_services.fullscreen(I(args, 0));
}
ACTION(f_snapshot)
{
    if (g_services.snapshot) g_services.snapshot(KXGetString(args, 0));
}

// One builtin: its script name, the function behind it and the argument count to register. Two
// rows may share a function, as the color and colour spellings do.
struct ActionRow {
    const char* name;
    BuiltinRoutine routine;
    int argc;
};

// The registration order. f_placeholder rows are filled by the drawing and
// particle layers.
const ActionRow kActionRows[] = {
    {"action_path_old", f_nothing, 3},
    {"action_set_sprite", f_set_sprite, 2},
    {"action_draw_font", f_nothing, 1},
    {"action_draw_font_old", f_nothing, 6},
    {"action_fill_color", f_nothing, 1},
    {"action_fill_colour", f_nothing, 1},
    {"action_line_color", f_nothing, 1},
    {"action_line_colour", f_nothing, 1},
    {"action_highscore", f_nothing, 0},
    {"action_set_relative", f_set_relative, 1},
    {"action_move", f_move, 2},
    {"action_set_motion", f_set_motion, 2},
    {"action_set_hspeed", f_set_hspeed, 1},
    {"action_set_vspeed", f_set_vspeed, 1},
    {"action_set_gravity", f_set_gravity, 2},
    {"action_set_friction", f_set_friction, 1},
    {"action_move_point", f_move_point, 3},
    {"action_move_to", f_move_to, 2},
    {"action_move_start", f_move_start, 0},
    {"action_move_random", f_action_move_random, 2},
    {"action_snap", f_snap, 2},
    {"action_wrap", f_wrap, 1},
    {"action_reverse_xdir", f_reverse_xdir, 0},
    {"action_reverse_ydir", f_reverse_ydir, 0},
    {"action_move_contact", f_action_move_contact, 3},
    {"action_bounce", f_bounce, 2},
    {"action_path", f_path, 4},
    {"action_path_end", f_action_path_end, 0},
    {"action_path_position", f_path_position, 1},
    {"action_path_speed", f_path_speed, 1},
    {"action_linear_step", f_step<false>, 4},
    {"action_potential_step", f_step<true>, 4},
    {"action_kill_object", f_kill_object, 0},
    {"action_create_object", f_create_object, 3},
    {"action_create_object_motion", f_create_object_motion, 5},
    {"action_create_object_random", f_create_object_random, 6},
    {"action_change_object", f_change_object, 2},
    {"action_kill_position", f_kill_position, 2},
    {"action_sprite_set", f_sprite_set, 3},
    {"action_sprite_transform", f_sprite_transform, 4},
    {"action_sprite_color", f_sprite_colour, 2},
    {"action_sprite_colour", f_sprite_colour, 2},
    {"action_sound", f_sound, 2},
    {"action_end_sound", f_end_sound, 1},
    {"action_if_sound", f_if_sound, 1},
    {"action_another_room", f_another_room, 1},
    {"action_current_room", f_current_room, 0},
    {"action_previous_room", f_previous_room, 0},
    {"action_next_room", f_next_room, 0},
    {"action_if_previous_room", f_if_previous_room, 0},
    {"action_if_next_room", f_if_next_room, 0},
    {"action_set_alarm", f_set_alarm, 2},
    {"action_sleep", f_action_sleep, 2},
    {"action_set_timeline", f_set_timeline, 2},
    {"action_set_timeline_position", f_set_timeline_position, 1},
    {"action_set_timeline_speed", f_set_timeline_speed, 1},
    {"action_timeline_set", f_timeline_set, 4},
    {"action_timeline_start", f_timeline_start, 0},
    {"action_timeline_pause", f_timeline_pause, 0},
    {"action_timeline_stop", f_timeline_stop, 0},
    {"action_message", f_message, 1},
    {"action_show_info", f_show_info, 0},
    {"action_show_video", f_show_video, 3},
    {"action_end_game", f_end_game, 0},
    {"action_restart_game", f_restart_game, 0},
    {"action_save_game", f_save_game, 1},
    {"action_load_game", f_load_game, 1},
    {"action_replace_sprite", f_replace_sprite, 3},
    {"action_replace_sound", f_replace_sound, 2},
    {"action_replace_background", f_replace_background, 2},
    {"action_if_empty", f_if_empty, 3},
    {"action_if_collision", f_if_collision, 3},
    {"action_if", f_if, 1},
    {"action_if_number", f_if_number, 3},
    {"action_if_object", f_if_object, 3},
    {"action_if_question", f_if_question, 1},
    {"action_if_dice", f_if_dice, 1},
    {"action_if_mouse", f_if_mouse, 1},
    {"action_if_aligned", f_if_aligned, 2},
    {"action_execute_script", f_execute_script, 6},
    {"action_inherited", f_inherited, 0},
    {"action_if_variable", f_if_variable, 3},
    {"action_draw_variable", f_placeholder, 3},
    {"action_set_score", f_set_score, 1},
    {"action_if_score", f_if_score, 2},
    {"action_draw_score", f_placeholder, 3},
    {"action_highscore_show", f_highscore_show, 11},
    {"action_highscore_clear", f_highscore_clear, 0},
    {"action_set_life", f_set_life, 1},
    {"action_if_life", f_if_life, 2},
    {"action_draw_life", f_placeholder, 3},
    {"action_draw_life_images", f_placeholder, 3},
    {"action_set_health", f_set_health, 1},
    {"action_if_health", f_if_health, 2},
    {"action_draw_health", f_placeholder, 6},
    {"action_set_caption", f_set_caption, 6},
    {"action_partsyst_create", f_placeholder, 1},
    {"action_partsyst_destroy", f_placeholder, 0},
    {"action_partsyst_clear", f_placeholder, 0},
    {"action_parttype_create_old", f_placeholder, 6},
    {"action_parttype_create", f_placeholder, 6},
    {"action_parttype_color", f_placeholder, 6},
    {"action_parttype_colour", f_placeholder, 6},
    {"action_parttype_life", f_placeholder, 3},
    {"action_parttype_speed", f_placeholder, 6},
    {"action_parttype_gravity", f_placeholder, 3},
    {"action_parttype_secondary", f_placeholder, 5},
    {"action_partemit_create", f_placeholder, 6},
    {"action_partemit_destroy", f_placeholder, 1},
    {"action_partemit_burst", f_placeholder, 3},
    {"action_partemit_stream", f_placeholder, 3},
    {"action_cd_play", f_cd_play, 2},
    {"action_cd_stop", f_cd_op<&ActionServices::cd_stop>, 0},
    {"action_cd_pause", f_cd_op<&ActionServices::cd_pause>, 0},
    {"action_cd_resume", f_cd_op<&ActionServices::cd_resume>, 0},
    {"action_cd_present", f_cd_query<&ActionServices::cd_present>, 0},
    {"action_cd_playing", f_cd_query<&ActionServices::cd_playing>, 0},
    {"action_set_cursor", f_set_cursor, 2},
    {"action_webpage", f_webpage, 1},
    {"action_draw_sprite", f_placeholder, 4},
    {"action_draw_background", f_placeholder, 4},
    {"action_draw_text", f_placeholder, 3},
    {"action_draw_text_transformed", f_placeholder, 6},
    {"action_draw_rectangle", f_placeholder, 5},
    {"action_draw_gradient_hor", f_placeholder, 6},
    {"action_draw_gradient_vert", f_placeholder, 6},
    {"action_draw_ellipse", f_placeholder, 5},
    {"action_draw_ellipse_gradient", f_placeholder, 6},
    {"action_draw_line", f_placeholder, 4},
    {"action_draw_arrow", f_placeholder, 5},
    {"action_color", f_placeholder, 1},
    {"action_colour", f_placeholder, 1},
    {"action_font", f_placeholder, 2},
    {"action_fullscreen", f_fullscreen, 1},
    {"action_snapshot", f_snapshot, 1},
    {"action_effect", f_placeholder, 6},
};

// Red sits in the lowest byte: Rgb(255, 0, 0) is 0x0000FF and Rgb(0, 0, 255) is 0xFF0000. Parts
// above 255 would spill into the next colour.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

}  // namespace

ActionServices& Action_Services() { return g_services; }
void Action_ResetServices() { g_services = ActionServices(); }

void Action_RegisterBuiltins()
{
    // Rows that do nothing are registered too, so their names and argument counts exist before a
    // layer supplies the real function.
    for (const ActionRow& r : kActionRows) Builtin_Register(r.name, r.routine, r.argc, 0);
}

// Taken from the size of the table, so an added row is counted without further change.
int32_t Action_RowCount() { return int32_t(sizeof kActionRows / sizeof kActionRows[0]); }

const char* Action_RowName(int32_t row, int32_t* argc)
{
    // A row number outside the table answers null and leaves argc unwritten, so a caller can count
    // up from 0 until null.
    if (row < 0 || row >= Action_RowCount()) return nullptr;
    // The count is optional; pass null when only the name is wanted.
    if (argc) *argc = kActionRows[row].argc;
    return kActionRows[row].name;
}

bool Action_HealthBackColour(int32_t code, uint32_t* colour)
{
    // Entry 0 only keeps codes and positions in step, since code 0 returns before the table is
    // read. Code 11, for example, gives red.
    static constexpr uint32_t kBack[17] = {
        0,                  Rgb(0, 0, 0),     Rgb(128, 128, 128), Rgb(192, 192, 192), Rgb(255, 255, 255),
        Rgb(128, 0, 0),     Rgb(0, 128, 0),   Rgb(128, 128, 0),   Rgb(0, 0, 128),     Rgb(128, 0, 128),
        Rgb(0, 128, 128),   Rgb(255, 0, 0),   Rgb(0, 255, 0),     Rgb(255, 255, 0),   Rgb(0, 0, 255),
        Rgb(255, 0, 255),   Rgb(0, 255, 255),
    };
    // Code 0 means no background colour: the answer is false and the caller's variable is not
    // written. Codes outside 0 to 16 give black and true.
    if (code == 0) return false;
    *colour = code > 0 && code < 17 ? kBack[code] : Rgb(0, 0, 0);
    return true;
}

void Action_HealthBarColours(int32_t code, uint32_t* minimum, uint32_t* middle, uint32_t* maximum)
{
    // Codes 3 to 17: one colour throughout.
    static constexpr uint32_t kPlain[18] = {
        0, 0, 0, Rgb(128, 128, 128), Rgb(192, 192, 192), Rgb(255, 255, 255), Rgb(128, 0, 0), Rgb(0, 128, 0),
        Rgb(128, 128, 0), Rgb(0, 0, 128), Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(255, 0, 0), Rgb(0, 255, 0),
        Rgb(255, 255, 0), Rgb(0, 0, 255), Rgb(255, 0, 255), Rgb(0, 255, 255),
    };
    // Code 0 runs from red through yellow to green, code 1 from black through grey to white.
    if (code == 0) {
        *minimum = Rgb(255, 0, 0);
        *middle = Rgb(255, 255, 0);
        *maximum = Rgb(0, 255, 0);
    } else if (code == 1) {
        *minimum = Rgb(0, 0, 0);
        *middle = Rgb(128, 128, 128);
        *maximum = Rgb(255, 255, 255);
    } else {
        // Code 2 and codes outside 0 to 17 give black, so the first three table entries are not
        // read. The codes sit one higher than in Action_HealthBackColour: red is 12 here and 11
        // there.
        const uint32_t c = code >= 3 && code <= 17 ? kPlain[code] : Rgb(0, 0, 0);
        *minimum = *middle = *maximum = c;
    }
}
