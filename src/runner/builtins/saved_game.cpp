// The state record is read whole into SavedGameState before anything is
// assigned, so a record cut short changes nothing.
#include "runner/builtins/saved_game.h"

#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/run_state.h"
#include "runner/base/saved_game_io.h"
#include "runner/variables/variables_runner.h"

namespace {

// The callbacks that the four script built-ins forward to; until SavedGame_SetServices installs a
// set, each entry is null and a save or load request does nothing. The state record travels
// separately: Game_WriteState puts it into a buffer, Game_ParseState reads it back into a
// SavedGameState, and Game_ApplyState copies that into the run state, so a loader parses first and
// applies only when parsing answered true.
SavedGameServices g_saved_game_services;

// Header flags are true above 0.5, as built-in arguments are.
bool HalfFlag(SavedReader& r) { return r.S32() > 0; }

}  // namespace

// The order of the writes is the format, as no field carries a name or tag. Game_ParseState reads
// the same sequence, so a field added, moved or retyped here must change there too, or the values
// after it are read from the wrong place.
void Game_WriteState(IBuffer* buffer)
{
    const RunState& run = Run_State();
    SavedWriter w{buffer};
    w.S32(SAVED_GAME_MARK);
    w.S32(Header_Settings().game_id);
    w.S32(run.room_index);
    // In Room End the command that ends the room is the one pending (a
    // room_goto made there is dropped when the events are done).
    w.S32(run.ending_command != ROOM_COMMAND_NONE ? run.ending_command : run.room_command);
    w.S32(run.transition_kind);
    w.S32(run.score);
    w.Flag(run.show_score);
    w.Flag(RunnerVariable_CaptionsSet());
    w.Text(run.score_caption.c_str());
    w.S32(run.lives);
    w.Flag(run.show_lives);
    w.Text(run.lives_caption.c_str());
    w.F64(run.health);
    w.Flag(run.show_health);
    w.Text(run.health_caption.c_str());
    w.S32(run.cursor_sprite);
    w.S32(int32_t(run.step_count));
    w.Flag(run.drawing_enabled);
}

bool Game_ParseState(IBuffer* buffer, SavedGameState* out)
{
    SavedReader r{buffer};
    if (r.S32() != SAVED_GAME_MARK || !r.ok) return false;
    SavedGameState s;
    s.game_id = r.S32();
    s.room = r.S32();
    s.room_command = r.S32();
    s.transition_kind = r.S32();
    s.score = r.S32();
    s.show_score = HalfFlag(r);
    s.captions_set = HalfFlag(r);
    s.score_caption = r.Text();
    s.lives = r.S32();
    s.show_lives = HalfFlag(r);
    s.lives_caption = r.Text();
    s.health = r.F64();
    s.show_health = HalfFlag(r);
    s.health_caption = r.Text();
    s.cursor_sprite = r.S32();
    s.step_count = r.S32();
    s.drawing_enabled = HalfFlag(r);
    // One test after the last read covers all the fields, which relies on the reader leaving ok
    // false once a read has failed.
    if (!r.ok) return false;
    *out = s;
    return true;
}

void Game_ApplyState(const SavedGameState& s)
{
    RunState& run = Run_State();
    // The running game's own id is overwritten as well, so a caller that wants to compare the two
    // ids must do it before this call.
    Header_Settings().game_id = s.game_id;
    run.room_index = s.room;
    // A command that was saved from ending_command also comes back here as the pending
    // room_command; ending_command itself is left as it is.
    run.room_command = s.room_command;
    run.transition_kind = s.transition_kind;
    run.score = s.score;
    run.show_score = s.show_score;
    RunnerVariable_CaptionsSet() = s.captions_set;
    run.score_caption = s.score_caption;
    run.lives = s.lives;
    run.show_lives = s.show_lives;
    run.lives_caption = s.lives_caption;
    run.health = s.health;
    run.show_health = s.show_health;
    run.health_caption = s.health_caption;
    run.cursor_sprite = s.cursor_sprite;
    run.step_count = s.step_count;
    run.drawing_enabled = s.drawing_enabled;
}

void SavedGame_SetServices(const SavedGameServices& services) { g_saved_game_services = services; }
const SavedGameServices& SavedGame_Services() { return g_saved_game_services; }

void F_GameSave(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KXGetString(args, 0);
    // The callback's bool answer is dropped, so the script cannot tell from this call whether the
    // save worked.
    if (g_saved_game_services.save_to_file) g_saved_game_services.save_to_file(name);
}

void F_GameLoad(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KXGetString(args, 0);
    if (g_saved_game_services.load_from_file) g_saved_game_services.load_from_file(name);
}

void F_GameSaveBuffer(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t buffer = KXGetInt32(args, 0);
    if (g_saved_game_services.save_to_buffer) g_saved_game_services.save_to_buffer(buffer);
}

void F_GameLoadBuffer(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t buffer = KXGetInt32(args, 0);
    if (g_saved_game_services.load_from_buffer) g_saved_game_services.load_from_buffer(buffer);
}
