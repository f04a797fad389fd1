/*
 * Supplies the rows and the few routines through which script names for absent services still
 * resolve and answer. Most names are pure data: a row gives the argument count, the arguments to
 * convert, an optional notice and the answer, and the shared fixed-builtin code does the rest. A
 * name gets a routine here only where its arguments need checking: an advertising slot, parameter
 * pairs or a list of file names. The rows sit in six constant tables, one per group, and
 * Unsupported_Register and Unsupported_Rows select a table by group. Nothing here keeps state
 * between calls.
 */
#include "platform/builtins/builtins_unsupported.h"

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"

namespace {

// One text for the three advertising routines below; each reports it once SlotValid has refused
// the slot.
constexpr const char* kSlotError = "Illegal advertising slot number";
// The notices end in their own line break, because F_TileCycleImages prints this one through a
// bare "%s" and adds none.
constexpr const char* kPhoneNotice = "Windows Phone functionality not supported on this platform\n";
constexpr const char* kWin8Notice = "Windows8 functionality not supported\n";
constexpr const char* kPushNotice = "Push notification functionality not supported on this platform\n";

// Five slots, 0 to 4 with both ends included: -1 and 5 are refused. The advertising routines test
// the slot here before doing anything else with their arguments.
bool SlotValid(int32_t slot) { return slot >= 0 && slot <= 4; }

// Serves two names, ads_disable with one argument and Vandu_DisableAds with none, so argc has to
// be tested before args[0] is touched. It leaves the result alone on every path.
void F_AdsDisable(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    // The older name is registered without arguments: no slot to read.
    if (argc < 1) return;
    // A valid slot needs no further work, as there is no advertisement to remove; the check
    // remains so that a wrong slot number is still reported to the game.
    if (!SlotValid(KXGetInt32(args, 0))) Error_ReportRuntime(kSlotError, false);
}

// The slot is the last argument here, index 2, while ads_disable and the size queries take it
// first. No position is stored: once the slot has passed, the other two arguments are converted
// and the values dropped.
void F_AdsMove(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // Arguments are converted from the last to the first, the same order the "i2i1i0" row of
    // ads_enable spells out. A refused slot ends the call before arguments 1 and 0 are converted.
    if (!SlotValid(KXGetInt32(args, 2))) {
        Error_ReportRuntime(kSlotError, false);
        return;
    }
    (void)KXGetInt32(args, 1);
    (void)KXGetInt32(args, 0);
}

// Answers for both ads_get_display_width and ads_get_display_height: a valid slot has size 0 in
// either direction, so one routine is enough.
void F_AdsDisplaySize(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // On a refused slot the routine leaves before writing, so the result keeps whatever the caller
    // put there; the 0 below is given for valid slots only.
    if (!SlotValid(KXGetInt32(args, 0))) {
        Error_ReportRuntime(kSlotError, false);
        return;
    }
    // The old content is released before the assignment replaces it. The two steps belong together
    // and in this order.
    RValue_Free(result);
    *result = RValue_MakeReal(0);
}

// Checks the shape of the parameters and sends nothing. Argument 0 is the event name, followed by
// string and number pairs; the check stops at the first bad pair, so one call shows at most one
// message.
void F_AnalyticsEventExt(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    // The name is converted only for the effect of the conversion; its text is not used.
    if (argc >= 1) (void)KXGetString(args, 0);
    // The test on i + 1 keeps both halves of a pair inside argc. With argc 5 the pairs (1,2) and
    // (3,4) are checked; with argc 4 only (1,2) is, and argument 3, having no partner, is passed
    // over.
    for (int i = 1; i + 1 < argc; i += 2) {
        // The kinds are compared directly with no conversion, so a number held as text does not
        // pass as the second half of a pair.
        if (args[i].Kind() != VALUE_STRING || args[i + 1].Kind() != VALUE_REAL) {
            Error_ShowMessage("malformed analytics parameter must be string, number pair", false);
            return;
        }
    }
}

// Takes one to nine file names. The row registers it with BuiltinArgs(0) instead of a plain count,
// and the range is tested here.
void F_TileCycleImages(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The answer 0 is set before the arguments are looked at, so the accepted and the refused call
    // both leave the same result.
    RValue_Free(result);
    *result = RValue_MakeReal(0);
    // Only the first argument has its kind tested; the names after it are merely counted. A call
    // with 3 arguments whose first is a string passes, one with 10 arguments does not.
    if (argc >= 1 && argc <= 9 && args[0].Kind() == VALUE_STRING) {
        // The notice is passed as data for "%s" and not as the format itself, so a percent sign in
        // its text would print as it stands.
        ErrorConsole->Output("%s", kPhoneNotice);
        return;
    }
    // Reached with no arguments, with more than nine, or with a first argument that is not a
    // string. The usage line goes to the console first, then the runtime error is reported.
    ErrorConsole->Output(
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    Error_ReportRuntime("Illegal argument count", false);
}

// Row of a phone tile setter: one argument, answer 0, the phone notice, and in the last field the
// word for that argument, such as "title" or "filename". No routine is attached, so the row alone
// decides what the name does.
constexpr FixedBuiltin Tile(const char* name, const char* usage)
{
    // The fields are positional: a new field in FixedBuiltin, or a changed order, has to be
    // followed here and in Console and MadeReal, which spell out the same ten values.
    return {name, 1, 0, nullptr, "", FixedAnswer::kReal, 0, nullptr, kPhoneNotice, usage};
}
// Row of a store-app name. All of them answer 0 and carry the same notice, so only the name and
// the argument count vary.
constexpr FixedBuiltin Win8(const char* name, int count) { return FixedReal(name, count, 0, "", kWin8Notice); }
// Console, matchmaking and video names: one answer, -1, whatever the arguments.
constexpr FixedBuiltin Console(const char* name, int count)
{
    // The third field is 1 here, while Tile and MadeReal set 0. Both text fields at the end are
    // null, so these rows carry no notice and no usage word.
    return {name, count, 1, nullptr, "", FixedAnswer::kReal, -1, nullptr, nullptr, nullptr};
}
// Row with the answer kind kMadeReal instead of kReal, and the value 0. The three facebook
// permission names in kSocial are its users; keep the kind when adding to them.
constexpr FixedBuiltin MadeReal(const char* name, int count)
{
    return {name, count, 0, nullptr, "", FixedAnswer::kMadeReal, 0, nullptr, nullptr, nullptr};
}

// The conversion text pairs a letter with an argument index, in the order the arguments are taken:
// "i2i1i0" starts at argument 2 and ends at 0. It need not cover the whole call: Vandu_EnableAds
// declares 5 arguments but names only 1 and 0, and the clickable rows name none. The rows with a
// routine are those that check a slot. Availability and activity queries answer 0, so a game sees
// no advertisement ready.
const FixedBuiltin kAds[] = {
    FixedNone("Vandu_EnableAds", 5, "i1i0"),
    FixedNone("ads_enable", 3, "i2i1i0"),
    FixedRoutine("ads_disable", 1, F_AdsDisable),
    FixedRoutine("Vandu_DisableAds", 0, F_AdsDisable),
    FixedRoutine("ads_move", 3, F_AdsMove),
    FixedRoutine("ads_get_display_width", 1, F_AdsDisplaySize),
    FixedRoutine("ads_get_display_height", 1, F_AdsDisplaySize),
    FixedNone("ads_event", 1, "s0"),
    FixedNone("ads_event_preload", 1, "s0"),
    FixedNone("ads_setup", 2, "s0"),
    FixedReal("ads_interstitial_available", 0, 0),
    FixedReal("ads_interstitial_display", 0, 0),
    FixedReal("ads_engagement_available", 1, 0),
    FixedReal("ads_engagement_active", 1, 0),
    FixedNone("ads_engagement_launch", 1),
    FixedNone("ads_set_reward_callback", 1),
    FixedNone("clickable_add", 6),
    FixedNone("clickable_add_ext", 8),
    FixedNone("clickable_change", 4),
    FixedNone("clickable_change_ext", 5),
    FixedNone("clickable_delete", 1),
    FixedNone("clickable_exists", 1),
    FixedNone("clickable_set_style", 2),
    FixedNone("shop_leave_rating", 4, "s0s1s2s3"),
    FixedNone("Vandu_LeaveRating", 4, "s0s1s2s3"),
};

// The answers describe a network that never gets going: facebook_status stays at "IDLE" whether or
// not facebook_login was called, since the rows are constant and a login changes nothing. Login
// and requests answer 0 after their arguments are converted; in facebook_graph_request, for
// example, arguments 3 and 2 are taken with "i" and arguments 1 and 0 with "s".
const FixedBuiltin kSocial[] = {
    FixedReal("facebook_init", 0, 0),
    FixedReal("facebook_login", 2, 0, "i1i0"),
    FixedReal("facebook_logout", 0, 0),
    FixedText("facebook_status", 0, "IDLE"),
    FixedReal("facebook_graph_request", 4, 0, "i3i2s1s0"),
    FixedReal("facebook_dialog", 3, 0, "i2i1s0"),
    FixedReal("facebook_launch_offerwall", 1, 0),
    FixedReal("facebook_post_message", 7, 0, "s0s1s2s3s4s5s6"),
    FixedReal("facebook_send_invite", 5, 0, "i4s3s2s1s0"),
    FixedText("facebook_user_id", 0, ""),
    FixedText("facebook_accesstoken", 0, ""),
    MadeReal("facebook_check_permission", 1),
    MadeReal("facebook_request_read_permissions", 1),
    MadeReal("facebook_request_publish_permissions", 1),
};

// Analytics rows give no notice, while the tile rows carry the phone notice. Setters taking one
// text use Tile; the count and colour setters are FixedNone rows, which are given no answer value,
// and winphone_tile_wide_content takes two arguments, which Tile cannot express. Both spellings of
// the background colour name have to stay, as scripts look built-ins up by name.
const FixedBuiltin kAnalyticsAndTiles[] = {
    FixedNone("analytics_event", 1, "s0"),
    FixedRoutine("analytics_event_ext", BuiltinArgs(1), F_AnalyticsEventExt),
    Tile("winphone_tile_title", "title"),
    Tile("winphone_tile_back_title", "title"),
    Tile("winphone_tile_back_content", "content"),
    Tile("winphone_tile_back_content_wide", "content"),
    Tile("winphone_tile_front_image", "filename"),
    Tile("winphone_tile_front_image_small", "filename"),
    Tile("winphone_tile_front_image_wide", "filename"),
    Tile("winphone_tile_back_image", "filename"),
    Tile("winphone_tile_back_image_wide", "filename"),
    Tile("winphone_tile_icon_image", "filename"),
    Tile("winphone_tile_small_icon_image", "filename"),
    Tile("winphone_tile_small_background_image", "filename"),
    FixedNone("winphone_tile_count", 1, "", kPhoneNotice),
    FixedNone("winphone_tile_background_color", 1, "", kPhoneNotice),
    FixedNone("winphone_tile_background_colour", 1, "", kPhoneNotice),
    FixedReal("winphone_tile_wide_content", 2, 0, "", kPhoneNotice),
    FixedRoutine("winphone_tile_cycle_images", BuiltinArgs(0), F_TileCycleImages),
};

// Each row answers -1, including names that read like yes or no questions, so a script that
// compares such an answer with 0 finds them different. Many names come twice, as xboxone_ and
// xboxlive_; six lifecycle and privilege names, such as was_terminated and check_privilege, have a
// uwp_ twin instead. A row with BuiltinArgs(0) stands where a call has no single fixed count, as
// in the two fire_event names.
const FixedBuiltin kConsole[] = {
    Console("ps4_share_screenshot_enable", 1), Console("ps4_share_video_enable", 1),
    Console("xboxone_get_user_count", 0), Console("xboxone_get_user", 1),
    Console("xboxone_get_activating_user", 1), Console("xboxone_user_is_active", 1),
    Console("xboxone_user_is_guest", 1), Console("xboxone_user_is_signed_in", 1),
    Console("xboxone_user_is_remote", 1), Console("xboxone_gamedisplayname_for_user", 1),
    Console("xboxone_appdisplayname_for_user", 1), Console("xboxone_user_id_for_user", 1),
    Console("xboxone_agegroup_for_user", 1), Console("xboxone_gamerscore_for_user", 1),
    Console("xboxone_reputation_for_user", 1), Console("xboxone_user_for_pad", 1),
    Console("xboxone_pad_count_for_user", 1), Console("xboxone_pad_for_user", 2),
    Console("xboxone_sponsor_for_user", 2), Console("xboxone_show_account_picker", 2),
    Console("xboxone_sprite_add_from_gamerpicture", 4), Console("xboxone_show_profile_card_for_user", 2),
    Console("xboxone_generate_player_session_id", 0), Console("xboxone_set_savedata_user", 1),
    Console("xboxone_get_savedata_user", 0), Console("xboxone_get_file_error", 0),
    Console("xboxone_was_terminated", 0), Console("xboxone_is_suspending", 0),
    Console("xboxone_is_constrained", 0), Console("xboxone_suspend", 0),
    Console("xboxone_show_help", 1), Console("xboxone_check_privilege", 3),
    Console("xboxone_fire_event", BuiltinArgs(0)), Console("xboxone_get_stats_for_user", BuiltinArgs(0)),
    Console("xboxone_stats_setup", 2), Console("xboxone_stats_set_stat_real", 3),
    Console("xboxone_stats_set_stat_int", 3), Console("xboxone_stats_set_stat_string", 3),
    Console("xboxone_stats_delete_stat", 2), Console("xboxone_stats_get_stat", 2),
    Console("xboxone_stats_get_stat_names", 1), Console("xboxone_stats_add_user", 1),
    Console("xboxone_stats_remove_user", 1), Console("xboxone_stats_flush_user", 2),
    Console("xboxone_stats_get_leaderboard", 6), Console("xboxone_stats_get_social_leaderboard", 7),
    Console("xboxone_achievements_set_progress", 3), Console("xboxone_set_rich_presence", 3),
    Console("xboxone_matchmaking_create", 4), Console("xboxone_matchmaking_find", 3),
    Console("xboxone_matchmaking_start", 1), Console("xboxone_matchmaking_stop", 1),
    Console("xboxone_matchmaking_session_get_users", 1), Console("xboxone_matchmaking_session_leave", 1),
    Console("xboxone_matchmaking_send_invites", 3), Console("xboxone_matchmaking_set_joinable_session", 2),
    Console("xboxone_matchmaking_join_invite", 4), Console("xboxone_matchmaking_join_session", 3),
    Console("xboxone_chat_add_user_to_channel", 2), Console("xboxone_chat_remove_user_from_channel", 2),
    Console("xboxone_chat_set_muted", 1), Console("xboxone_set_service_configuration_id", 1),
    Console("xboxone_read_player_leaderboard", 4),
    Console("xboxlive_get_user_count", 0), Console("xboxlive_get_user", 1),
    Console("xboxlive_get_activating_user", 1), Console("xboxlive_user_is_active", 1),
    Console("xboxlive_user_is_guest", 1), Console("xboxlive_user_is_signed_in", 1),
    Console("xboxlive_user_is_signing_in", 1), Console("xboxlive_user_is_remote", 1),
    Console("xboxlive_gamedisplayname_for_user", 1), Console("xboxlive_appdisplayname_for_user", 1),
    Console("xboxlive_gamertag_for_user", BuiltinArgs(0)), Console("xboxlive_user_id_for_user", 1),
    Console("xboxlive_agegroup_for_user", 1), Console("xboxlive_gamerscore_for_user", 1),
    Console("xboxlive_reputation_for_user", 1), Console("xboxlive_user_for_pad", 1),
    Console("xboxlive_pad_count_for_user", 1), Console("xboxlive_pad_for_user", 2),
    Console("xboxlive_sponsor_for_user", 2), Console("xboxlive_show_account_picker", 2),
    Console("xboxlive_sprite_add_from_gamerpicture", 4), Console("xboxlive_show_profile_card_for_user", 2),
    Console("xboxlive_generate_player_session_id", 0), Console("xboxlive_read_player_leaderboard", 4),
    Console("xboxlive_set_savedata_user", 1), Console("xboxlive_get_savedata_user", 0),
    Console("xboxlive_get_file_error", 0), Console("xboxlive_fire_event", BuiltinArgs(0)),
    Console("xboxlive_get_stats_for_user", BuiltinArgs(0)), Console("xboxlive_stats_setup", 2),
    Console("xboxlive_stats_set_stat_real", 3), Console("xboxlive_stats_set_stat_int", 3),
    Console("xboxlive_stats_set_stat_string", 3), Console("xboxlive_stats_delete_stat", 2),
    Console("xboxlive_stats_get_stat", 2), Console("xboxlive_stats_get_stat_names", 1),
    Console("xboxlive_stats_add_user", 1), Console("xboxlive_stats_remove_user", 1),
    Console("xboxlive_stats_flush_user", 2), Console("xboxlive_stats_get_leaderboard", 6),
    Console("xboxlive_stats_get_social_leaderboard", 7), Console("xboxlive_achievements_set_progress", 3),
    Console("xboxlive_set_rich_presence", 3), Console("xboxlive_matchmaking_create", 4),
    Console("xboxlive_matchmaking_find", 3), Console("xboxlive_matchmaking_start", 1),
    Console("xboxlive_matchmaking_stop", 1), Console("xboxlive_matchmaking_session_get_users", 1),
    Console("xboxlive_matchmaking_session_leave", 1), Console("xboxlive_matchmaking_send_invites", 3),
    Console("xboxlive_matchmaking_set_joinable_session", 2), Console("xboxlive_matchmaking_join_invite", 4),
    Console("xboxlive_matchmaking_join_session", 3), Console("xboxlive_chat_add_user_to_channel", 2),
    Console("xboxlive_chat_remove_user_from_channel", 2), Console("xboxlive_chat_set_muted", 2),
    Console("xboxlive_set_service_configuration_id", 1),
    Console("uwp_was_terminated", 0), Console("uwp_is_suspending", 0), Console("uwp_is_constrained", 0),
    Console("uwp_suspend", 0), Console("uwp_show_help", 1), Console("uwp_check_privilege", 3),
    Console("psn_get_leaderboard_score_range", 4), Console("psn_default_user_name", 0),
    Console("psn_name_for_pad", 1), Console("psn_unlock_trophy", 2), Console("psn_get_trophy_unlock_state", 1),
    Console("psn_init_np_libs", 3), Console("psn_exit_np_libs", 0), Console("psn_get_leaderboard_score", 2),
    Console("psn_post_leaderboard_score", 3), Console("psn_post_leaderboard_score_comment", 4),
    Console("psn_check_np_availability", 2), Console("psn_tick_error_dialog", 0),
    Console("psn_get_friends_scores", 4), Console("psn_name_for_user", 1), Console("psn_default_user", 0),
    Console("psn_user_for_pad", 1), Console("psn_np_commerce_dialog_open", 3),
    Console("psn_np_commerce_dialog_tick", 0), Console("psn_set_content_restriction", 1),
    Console("psn_load_modules", 0), Console("psn_get_avatar_url", 1), Console("psn_get_tus_data", 2),
    Console("psn_set_tus_data", 4), Console("psn_get_tus_variable", 2), Console("psn_set_tus_variable", 3),
    Console("psn_delete_tus_data", 2), Console("psn_content_restriction_add", 2), Console("psn_net_check", 1),
    Console("psn_setup_trophies", 0), Console("psn_tick", 0), Console("psn_init_trophy", 1),
    Console("psn_np_status", 1), Console("psn_show_error_dialog", 1), Console("psn_check_free_space", 2),
    Console("matchmaking_reset_create_params", 0), Console("matchmaking_add_create_param", 2),
    Console("matchmaking_session_create", 2), Console("matchmaking_session_get_users", 1),
    Console("matchmaking_session_get_owner", 1), Console("matchmaking_session_set_closed", 1),
    Console("matchmaking_session_set_open", 1), Console("matchmaking_session_set_hidden", 1),
    Console("matchmaking_reset_find_params", 0), Console("matchmaking_add_find_param", 3),
    Console("matchmaking_session_find", 0), Console("matchmaking_session_join", 1),
    Console("matchmaking_session_leave", 1), Console("matchmaking_session_update", 1),
    Console("matchmaking_start", 2), Console("matchmaking_stop", 0),
    Console("matchmaking_session_invite_start", 1), Console("matchmaking_send_invites_no_ui", 4),
    Console("matchmaking_send_invites", 3), Console("matchmaking_tick_invites", 0),
    Console("matchmaking_join_invite", 1),
    Console("video_open", 1), Console("video_close", 0), Console("video_draw", 0), Console("video_set_volume", 1),
};

// Scheduling answers 0 and carries the notice; the other three answer -1 without one. A game that
// walks the pending notifications therefore gets -1 from its very first query.
const FixedBuiltin kPush[] = {
    FixedReal("push_local_notification", 4, 0, "", kPushNotice),
    FixedReal("push_get_first_local_notification", 1, -1),
    FixedReal("push_get_next_local_notification", 1, -1),
    FixedReal("push_cancel_local_notification", 1, -1),
};

// Built through Win8 throughout, so the notice and the answer 0 can be changed for the whole group
// in one place. Only names and argument counts belong here.
const FixedBuiltin kWin8[] = {
    Win8("win8_livetile_tile_notification", 4), Win8("win8_livetile_tile_clear", 0),
    Win8("win8_livetile_badge_notification", 1), Win8("win8_livetile_badge_clear", 0),
    Win8("win8_livetile_queue_enable", 1), Win8("win8_appbar_enable", 1),
    Win8("win8_appbar_add_element", 6), Win8("win8_appbar_remove_element", 1),
    Win8("win8_share_image", 3), Win8("win8_share_screenshot", 2),
    Win8("win8_share_file", 3), Win8("win8_share_url", 3),
    Win8("win8_share_text", 3), Win8("win8_settingscharm_add_entry", 2),
    Win8("win8_settingscharm_add_html_entry", 3), Win8("win8_settingscharm_add_xaml_entry", 4),
    Win8("win8_settingscharm_set_xaml_property", 4), Win8("win8_settingscharm_get_xaml_property", 3),
    Win8("win8_settingscharm_remove_entry", 1), Win8("win8_search_enable", 1),
    Win8("win8_search_disable", 0), Win8("win8_search_add_suggestions", 1),
    Win8("win8_device_touchscreen_available", 0), Win8("win8_secondarytile_pin", 8),
    Win8("win8_secondarytile_delete", 1), Win8("win8_secondarytile_badge_notification", 2),
    Win8("win8_livetile_notification_begin", 1), Win8("win8_livetile_notification_secondary_begin", 2),
    Win8("win8_livetile_notification_expiry", 1), Win8("win8_livetile_notification_tag", 1),
    Win8("win8_livetile_notification_text_add", 1), Win8("win8_livetile_notification_image_add", 1),
    Win8("win8_livetile_notification_end", 0),
};

}  // namespace

// Registers the rows of one group and no other, which lets the caller decide where each group
// falls in the overall order.
void Unsupported_Register(UnsupportedGroup group)
{
    // The table itself is the template argument, which is possible because the arrays have static
    // storage. There is no default case, so a compiler that warns about unhandled enumerators will
    // point here when a group is added; Unsupported_Rows needs the same new case.
    switch (group) {
    case UnsupportedGroup::kAds: FixedBuiltin_RegisterTable<kAds>(); break;
    case UnsupportedGroup::kSocial: FixedBuiltin_RegisterTable<kSocial>(); break;
    case UnsupportedGroup::kAnalyticsAndTiles: FixedBuiltin_RegisterTable<kAnalyticsAndTiles>(); break;
    case UnsupportedGroup::kConsole: FixedBuiltin_RegisterTable<kConsole>(); break;
    case UnsupportedGroup::kPush: FixedBuiltin_RegisterTable<kPush>(); break;
    case UnsupportedGroup::kWin8: FixedBuiltin_RegisterTable<kWin8>(); break;
    }
}

// Gives a view of the same table that Unsupported_Register uses, without registering anything.
FixedBuiltinSpan Unsupported_Rows(UnsupportedGroup group)
{
    // Keep the pairing of group and table identical to the switch above, or the rows seen through
    // this function would differ from those registered.
    switch (group) {
    case UnsupportedGroup::kAds: return FixedBuiltin_Span<kAds>();
    case UnsupportedGroup::kSocial: return FixedBuiltin_Span<kSocial>();
    case UnsupportedGroup::kAnalyticsAndTiles: return FixedBuiltin_Span<kAnalyticsAndTiles>();
    case UnsupportedGroup::kConsole: return FixedBuiltin_Span<kConsole>();
    case UnsupportedGroup::kPush: return FixedBuiltin_Span<kPush>();
    case UnsupportedGroup::kWin8: return FixedBuiltin_Span<kWin8>();
    }
    // Reached only with a value that is not one of the six enumerators; the caller then gets an
    // empty span and a loop over it does nothing.
    return {nullptr, 0};
}

// Writes its progress line to the log before registering, so the line appears even if registration
// stops midway.
void InitPushFunctions()
{
    LogConsole->Output("InitPushFunctions...");
    Unsupported_Register(UnsupportedGroup::kPush);
}

// The store-app counterpart of InitPushFunctions; it registers its group without a log line.
void InitWin8Functions() { Unsupported_Register(UnsupportedGroup::kWin8); }

// The push rows are constant and queue nothing, so there is no state for a frame to advance.
void Push_Update() {}
