/*
 * Answers script calls about achievements, leaderboards and cloud saves from a single table. Rows
 * with a fixed answer need no code, while the others lead to a routine. Posting routines share one
 * argument check and the two cloud saves another; both checks set the answer to 0 before anything
 * can fail, so a routine that gives up just returns. A cloud call that gets through replaces that
 * 0 with an asynchronous request id, though no request is started here.
 */
#include "platform/builtins/builtins_achievement.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "data/save_area.h"
#include "platform/services/achievement_queue.h"
#include "runner/base/async_requests.h"

namespace {

// The posting checks: the answer is 0 first; errors stop before any posting.
bool PostingArgumentsValid(RValue* result, int argc, RValue* args)
{
    // Set ahead of the checks so that a caller returning early leaves a defined answer.
    RValue_ReplaceReal(result, 0);
    if (argc != 2) {
        Error_ReportRuntime("Illegal argument count", false);
        return false;
    }
    // Both arguments must fit: a string name with a string value is refused just as a real name
    // is.
    if (args[0].Kind() != VALUE_STRING || args[1].Kind() != VALUE_REAL) {
        Error_ReportRuntime("Illegal argument type", false);
        return false;
    }
    // An unavailable service is not an error: the caller gets false without a report and leaves
    // the answer at 0.
    return Achievement_Available();
}

// The service would take these; nothing does here.
void F_AchievementPost(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Three names lead here: achievement_post, Vandu_PostAchievement and achievement_increment.
    // Past the check the arguments are fetched and dropped, so the answer remains 0.
    if (!PostingArgumentsValid(result, argc, args)) return;
    (void)KXGetString(args, 0);
    (void)KXGetFloat(args, 1);
}

void F_AchievementPostScore(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Differs from F_AchievementPost in fetching the second argument as a 32-bit integer rather
    // than a float.
    if (!PostingArgumentsValid(result, argc, args)) return;
    (void)KXGetString(args, 0);
    (void)KXGetInt32(args, 1);
}

void F_AchievementAvailable(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // Asked afresh on each call, and answered as a real 1 or 0.
    RValue_ReplaceReal(result, Achievement_Available() ? 1 : 0);
}

void F_AchievementEvent(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    (void)KXGetString(args, 0);
    // The console line and the 0 answer are the whole effect; the fetched name is not used.
    DebugConsole->Output("Calling F_Vandu_AchievementEvent\n");
    RValue_ReplaceReal(result, 0);
}

// The answer is not touched here, so it stays whatever the caller had put in it. A third argument
// is optional, and argc is tested before it is read because with two arguments there is no
// args[2].
void F_AchievementMapLeaderboard(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    (void)KXGetString(args, 0);
    (void)KXGetString(args, 1);
    if (argc == 3) (void)KXGetInt32(args, 2);
}

// Unlike PostingArgumentsValid, this does not ask whether the service is available, so cloud calls
// go on to answer an id without it.
bool CloudArgumentsValid(RValue* result, int argc, RValue* args)
{
    RValue_ReplaceReal(result, 0);
    if (argc != 2) {
        Error_ReportRuntime("Illegal argument count", false);
        return false;
    }
    if (args[0].Kind() != VALUE_STRING && args[1].Kind() != VALUE_STRING) {
        Error_ReportRuntime("Illegal argument type", false);
        return false;
    }
    return true;
}

void F_CloudFileSave(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!CloudArgumentsValid(result, argc, args)) return;
    const std::string name = KXGetString(args, 0);
    std::string path;
    // The save area wins: when both places hold the name, the saved copy is the one opened.
    if (LoadSave_SaveFileExists(name.c_str())) path = LoadSave_ResolveSavePath(name.c_str());
    else if (LoadSave_BundleFileExists(name.c_str())) path = LoadSave_ResolveBundlePath(name.c_str());
    else {
        // Prints the name as the script gave it, since no path was found; the later message prints
        // the resolved path. In both cases the answer stays 0.
        ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", name.c_str());
        return;
    }
    // No cloud store to hand the file and its description to: it is only
    // opened, as a store would read it, never read whole for nothing.
    OS_InputFile file;
    // Finding the file does not prove that it can be read, so the open decides whether the call
    // succeeds.
    if (!LoadSave_OpenRead(path.c_str(), &file)) {
        ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // Closed at once, as only the success of the open matters. The failure branch above has no
    // open file to close.
    OS_CloseInput(&file);
    (void)KXGetString(args, 1);
    // Reached only after a successful open, so a failed save never hands out an id.
    RValue_ReplaceReal(result, AsyncRequest_NextId());
}

// Neither text is fetched or kept: once the arguments pass, the call only answers an id.
void F_CloudStringSave(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!CloudArgumentsValid(result, argc, args)) return;
    RValue_ReplaceReal(result, AsyncRequest_NextId());
}

// With no arguments to check, this has no failing path and does not set 0 first.
void F_CloudSynchronise(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_ReplaceReal(result, AsyncRequest_NextId());
}

// Several functions have an older and a newer name, each with its own row, as with
// achievement_available and Vandu_AchievementsAvailable. A change to one name usually has to be
// made to its partner too. The count in a posting row must agree with the argc test in its
// routine: achievement_post has 2, and PostingArgumentsValid refuses other counts.
const FixedBuiltin kAchievements[] = {
    FixedNone("achievement_login", 0),
    FixedNone("Vandu_LoginAchievements", 0),
    FixedNone("achievement_logout", 0),
    FixedNone("Vandu_LogoutAchievements", 0),
    FixedRoutine("achievement_available", 0, F_AchievementAvailable),
    FixedRoutine("Vandu_AchievementsAvailable", 0, F_AchievementAvailable),
    FixedReal("achievement_login_status", 0, 0),
    FixedReal("Vandu_OF_IsOnline", 0, 0),
    FixedRoutine("achievement_post", 2, F_AchievementPost),
    FixedRoutine("Vandu_PostAchievement", 2, F_AchievementPost),
    FixedRoutine("achievement_increment", 2, F_AchievementPost),
    FixedRoutine("achievement_post_score", 2, F_AchievementPostScore),
    FixedRoutine("Vandu_PostScore", 2, F_AchievementPostScore),
    FixedRoutine("achievement_event", 1, F_AchievementEvent),
    FixedNone("achievement_reset", 0),
    FixedNone("achievement_show_achievements", 0),
    FixedNone("achievement_show_leaderboards", 0),
    FixedNone("achievement_load_friends", 0),
    FixedNone("achievement_get_challenges", 0),
    FixedNone("achievement_show", 2, "i0s1"),
    FixedNone("achievement_get_pic", 1, "s0"),
    FixedReal("achievement_get_info", 1, 0, "s0"),
    FixedReal("achievement_load_leaderboard", 4, 0, "s0i1i2i3"),
    FixedReal("achievement_load_progress", 0, 0),
    FixedReal("achievement_send_challenge", 5, 0, "s0s1i2i3s4"),
    FixedNone("achievement_show_challenge_notifications", 3, "i0i1i2"),
    FixedNone("openfeint_start", 0),
    FixedNone("Vandu_OF_StartDashboard", 0),
    FixedNone("achievement_map_achievement", 2, "s0s1"),
    FixedNone("Vandu_OF_AddAchievement", 2, "s0s1"),
    FixedRoutine("achievement_map_leaderboard", BuiltinArgs(2), F_AchievementMapLeaderboard),
    FixedRoutine("Vandu_OF_AddLeaderboard", BuiltinArgs(2), F_AchievementMapLeaderboard),
    FixedNone("openfeint_send_challenge", 3, "s0s1s2"),
    FixedNone("Vandu_OF_SendChallenge", 3, "s0s1s2"),
    FixedNone("openfeint_send_invite", 1, "s0"),
    FixedNone("Vandu_OF_SendInvite", 1, "s0"),
    FixedNone("openfeint_send_social", 3, "s0s1s2"),
    FixedNone("Vandu_OF_SendSocial", 3, "s0s1s2"),
    FixedNone("openfeint_set_url", 1, "s0"),
    FixedNone("Vandu_OF_SetURL", 1, "s0"),
    FixedText("openfeint_accept_challenge", 0, ""),
    FixedText("Vandu_OF_AcceptChallenge", 0, ""),
    FixedNone("openfeint_send_result", 2, "i0s1"),
    FixedNone("Vandu_OF_SendChallengeResult", 2, "i0s1"),
    FixedRoutine("cloud_file_save", 2, F_CloudFileSave, 1),
    FixedRoutine("cloud_string_save", 2, F_CloudStringSave, 1),
    FixedRoutine("cloud_synchronise", 0, F_CloudSynchronise, 1),
};

}  // namespace

// The table is a template argument, so it must have static storage; a local array would not
// compile here.
void Achievement_RegisterBuiltins() { FixedBuiltin_RegisterTable<kAchievements>(); }

// Gives a view of the same table that is registered, so the two cannot differ.
FixedBuiltinSpan Achievement_Rows() { return FixedBuiltin_Span<kAchievements>(); }
