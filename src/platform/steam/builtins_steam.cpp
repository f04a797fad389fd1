// Each live routine fetches its arguments, calls the glue and sets the result.
#include "platform/steam/builtins_steam.h"

#include <array>
#include <vector>
#include <utility>

#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "platform/steam/steam_cloud.h"
#include "platform/steam/steam_friends.h"
#include "platform/steam/steam_glue.h"
#include "platform/steam/steam_leaderboards.h"
#include "platform/steam/steam_stats.h"
#include "platform/steam/steam_workshop.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Stores a 64-bit integer without going through a double, which holds whole numbers exactly only
// up to 2^53. Steam IDs and Workshop handles lie above that: an ID near 76561197960265729 would be
// rounded to a multiple of 16. The routines that answer with such a value use this, and so does
// the kInt64 default.
void SetInt64(RValue* result, int64_t value)
{
    // The old value has to be released while kind and payload still describe it. Writing v64 first
    // would overwrite the payload that the release depends on.
    RValue_Free(result);
    result->v64 = value;
    result->flags = 0;
    result->kind = VALUE_INT64;
}

// Gives the glue a text that is never null. The price is that a null from the fetch and an empty
// argument look the same to whoever receives it.
const char* Text(RValue* args, int index)
{
    const char* text = KXGetString(args, index);
    return text != nullptr ? text : "";
}

// Overlay, user, application and screenshots.

void F_Initialised(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_ReplaceReal(result, 1); }

// A missing user interface counts as not logged on and gives 0. A script can tell this from an
// unstarted glue, because the table's default for this built-in is -1.
void F_IsUserLoggedOn(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    ISteamUser* user = Steam_Interfaces().user;
    RValue_ReplaceReal(result, user != nullptr && user->BLoggedOn() ? 1 : 0);
}

// Shared by the two ID built-ins below. It gives 0 when the user interface is absent, so both of
// them then answer 0 as well.
uint64_t UserSteamId()
{
    ISteamUser* user = Steam_Interfaces().user;
    return user != nullptr ? user->GetSteamID() : 0;
}

// The unsigned ID is reinterpreted as signed with its bits unchanged. It goes out as an int64
// because a real would lose its low digits.
void F_GetUserSteamId(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    SetInt64(result, int64_t(UserSteamId()));
}

// The account number is the low 32 bits of the 64-bit Steam ID, so the cast to uint32_t cuts it
// out: 76561197960265729 is 0x0110000100000001 and gives 1. A 32-bit value fits a double exactly,
// so a real is enough here.
void F_GetUserAccountId(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_ReplaceReal(result, double(uint32_t(UserSteamId())));
}

void F_GetAppId(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_ReplaceReal(result, double(Steam_AppId())); }

// Without the application interface the answer is an empty text, the same as the row's default, so
// a script sees one kind of result in both cases.
void F_CurrentGameLanguage(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    ISteamApps* apps = Steam_Interfaces().apps;
    RValue_SetString(result, apps != nullptr ? apps->GetCurrentGameLanguage() : "");
}

void F_AvailableLanguages(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    ISteamApps* apps = Steam_Interfaces().apps;
    RValue_SetString(result, apps != nullptr ? apps->GetAvailableGameLanguages() : "");
}

void F_GetPersonaName(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, Steam_GetPersonaName().c_str());
}

// Answers with a number, not with the name itself, unlike F_GetPersonaName. The user ID is fetched
// as 64 bits, since a 32-bit fetch would drop its upper half.
void F_GetUserPersonaName(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Steam_GetUserPersonaName(uint64_t(KXGetInt64(args, 0))));
}

void F_IsOverlayEnabled(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_ReplaceReal(result, Steam_IsOverlayEnabled());
}

void F_IsOverlayActivated(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_ReplaceReal(result, Steam_IsOverlayActivated());
}

void F_ActivateOverlay(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Steam_ActivateOverlay(KXGetInt32(args, 0)));
}

void F_ActivateOverlayBrowser(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Steam_ActivateOverlayBrowser(Text(args, 0)));
}

// The dialog is read into a local before the ID. C++ leaves the order in which call arguments are
// evaluated open, so two fetches inside one call could run in either order. The other routines
// with several arguments follow the same pattern: all but the last fetch go into locals.
void F_ActivateOverlayUser(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* dialog = Text(args, 0);
    RValue_ReplaceReal(result, Steam_ActivateOverlayUser(dialog, uint64_t(KXGetInt64(args, 1))));
}

void F_ActivateOverlayStore(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Steam_ActivateOverlayStore(KXGetInt32(args, 0)));
}

void F_IsScreenshotRequested(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_ReplaceReal(result, Steam_IsScreenshotRequested());
}

// Each argument gets its own local, so the fetches run strictly as name, width, height.
void F_SendScreenshot(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Text(args, 0);
    const int32_t width = KXGetInt32(args, 1);
    const int32_t height = KXGetInt32(args, 2);
    RValue_ReplaceReal(result, Steam_SendScreenshot(name, width, height));
}

// Statistics and achievements.

void F_StatsReady(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_ReplaceReal(result, Steam_StatsReady()); }

// One wrapper for the glue calls that take a single text and answer a double. The call is a
// template argument, so each table row gets its own plain function with the built-in signature.
// Achievement, statistic and cloud file rows all use it; a new call of that shape needs only a
// row.
template <double (*Operation)(const char*)>
void F_ByName(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Operation(Text(args, 0)));
}

void F_SetStatInt(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Text(args, 0);
    RValue_ReplaceReal(result, Steam_SetStatInt(name, KXGetInt32(args, 1)));
}

// The value is fetched as a double and passed on as one, while the library's float statistic is 32
// bits wide, so precision beyond a float does not reach Steam.
void F_SetStatFloat(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Text(args, 0);
    RValue_ReplaceReal(result, Steam_SetStatFloat(name, KXGetReal(args, 1)));
}

// Count and session length are fetched separately and handed over unchanged. No division happens
// here, so a script passes the raw pair and not a finished rate.
void F_SetStatAvgRate(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Text(args, 0);
    const double count = KXGetReal(args, 1);
    RValue_ReplaceReal(result, Steam_SetStatAvgRate(name, count, KXGetReal(args, 2)));
}

// The reset answers nothing to the script.
void F_ResetAllStats(RValue*, CInstance*, CInstance*, int, RValue*) { (void)Steam_ResetAllStats(false); }
// Passing true extends the reset to achievements, where the routine above passes false. The glue's
// answer is dropped and result stays as the caller prepared it, which matches the kNone default of
// both rows.
void F_ResetAllStatsAchievements(RValue*, CInstance*, CInstance*, int, RValue*) { (void)Steam_ResetAllStats(true); }

// Workshop items.

uint64_t U64(RValue* args, int index) { return uint64_t(KXGetInt64(args, index)); }

void F_UgcNumSubscribedItems(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_ReplaceReal(result, Steam_UGC_NumSubscribedItems());
}

// The argument is a number that the glue interprets; the IDs do not come back through result,
// which carries only the glue's double.
void F_UgcGetSubscribedItems(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Steam_UGC_GetSubscribedItems(KXGetInt32(args, 0)));
}

// The counterpart of F_ByName for glue calls that take only a published file ID. The ID passes
// through U64, so all 64 bits survive.
template <double (*Operation)(PublishedFileId_t)>
void F_UgcById(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Operation(U64(args, 0)));
}

// For glue calls that take an item ID and one 32-bit number; the ID is fetched first. The install
// and the update information rows share it.
template <double (*Operation)(PublishedFileId_t, int32_t)>
void F_UgcInfo(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const uint64_t id = U64(args, 0);
    RValue_ReplaceReal(result, Operation(id, KXGetInt32(args, 1)));
}

// The first argument is a content handle, not an item ID. Both are 64-bit integers, so the
// compiler would not notice if they were mixed up.
void F_UgcDownload(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const uint64_t content = U64(args, 0);
    RValue_ReplaceReal(result, Steam_UGC_Download(content, Text(args, 1)));
}

void F_UgcCreateItem(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const AppId_t consumer = AppId_t(KXGetInt32(args, 0));
    RValue_ReplaceReal(result, Steam_UGC_CreateItem(consumer, KXGetInt32(args, 1)));
}

// The update handle goes back as an int64, so a script can keep it and pass it to the title, tag,
// content and submit built-ins. Those read it with U64, which restores the same bits even when the
// top bit is set and the script sees a negative number.
void F_UgcStartItemUpdate(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const AppId_t consumer = AppId_t(KXGetInt32(args, 0));
    SetInt64(result, Steam_UGC_StartItemUpdate(consumer, U64(args, 1)));
}

// For glue calls that take a 64-bit handle and one text. The item setters for title, description,
// content and preview use it, and so does the submit row, where the text is the change note.
template <double (*Operation)(uint64_t, const char*)>
void F_UgcText(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const uint64_t handle = U64(args, 0);
    RValue_ReplaceReal(result, Operation(handle, Text(args, 1)));
}

void F_UgcSetItemVisibility(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const uint64_t update = U64(args, 0);
    RValue_ReplaceReal(result, Steam_UGC_SetItemVisibility(update, KXGetInt32(args, 1)));
}

// The string elements of the array's first row, in order.
void F_UgcSetItemTags(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const uint64_t update = U64(args, 0);
    // Holds pointers, not copies, so the script's array and its strings must stay untouched until
    // the glue call below has returned.
    std::vector<const char*> tags;
    // Looks at the argument directly, without a fetch function, because the array is walked in
    // place.
    const RValue& array = args[1];
    // Anything that is not an array, or an array without rows, leaves the list empty. The glue is
    // still called then, with no tags.
    if (array.Kind() == VALUE_ARRAY && array.pArray != nullptr && array.pArray->rowCount > 0) {
        const RValueArrayRow& row = array.pArray->rows[0];
        // Elements that are not strings, or whose text is null, are skipped without an error. The
        // list can therefore be shorter than the row: "a", 5, "b" gives two tags.
        for (int32_t i = 0; i < row.count; ++i)
            if (row.elements[i].Kind() == VALUE_STRING)
                if (const char* text = RValue_GetStringText(&row.elements[i])) tags.push_back(text);
    }
    RValue_ReplaceReal(result, Steam_UGC_SetItemTags(update, tags));
}

void F_UgcGetItemUpdateProgress(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const uint64_t update = U64(args, 0);
    RValue_ReplaceReal(result, Steam_UGC_GetItemUpdateProgress(update, KXGetInt32(args, 1)));
}

// The second argument is turned into an unsigned number, so a negative value becomes a very large
// one: -1 arrives as 4294967295.
void F_UgcRequestItemDetails(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const uint64_t id = U64(args, 0);
    RValue_ReplaceReal(result, Steam_UGC_RequestItemDetails(id, uint32_t(KXGetInt32(args, 1))));
}

// The short form fills in what the extended one asks for: the player's own account, 0 as creator
// and this game as consumer. The query handle returns as an int64, and an uninitialised glue
// answers -1 of the same kind.
void F_UgcCreateQueryUser(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t list_type = KXGetInt32(args, 0);
    const int32_t matching_type = KXGetInt32(args, 1);
    const int32_t sort_order = KXGetInt32(args, 2);
    const uint32_t page = uint32_t(KXGetInt32(args, 3));
    SetInt64(result, Steam_UGC_CreateQueryUser(Steam_UGC_OwnAccountId(), list_type, matching_type, sort_order, 0,
                                               Steam_AppId(), page));
}

// Script order and glue order differ. The script gives the page fourth and account, creator and
// consumer after it, while the glue takes the account first and the page last. The named locals
// keep this visible; several parameters share a type, so a swap would compile unnoticed.
void F_UgcCreateQueryUserEx(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t list_type = KXGetInt32(args, 0);
    const int32_t matching_type = KXGetInt32(args, 1);
    const int32_t sort_order = KXGetInt32(args, 2);
    const uint32_t page = uint32_t(KXGetInt32(args, 3));
    const AccountID_t account = AccountID_t(KXGetInt32(args, 4));
    const AppId_t creator = AppId_t(KXGetInt32(args, 5));
    const AppId_t consumer = AppId_t(KXGetInt32(args, 6));
    SetInt64(result,
             Steam_UGC_CreateQueryUser(account, list_type, matching_type, sort_order, creator, consumer, page));
}

// Like the short user query, this passes 0 as creator and the running game's own ID as consumer.
// It has no account or sort order argument.
void F_UgcCreateQueryAll(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t query_type = KXGetInt32(args, 0);
    const int32_t matching_type = KXGetInt32(args, 1);
    const uint32_t page = uint32_t(KXGetInt32(args, 2));
    SetInt64(result, Steam_UGC_CreateQueryAll(query_type, matching_type, 0, Steam_AppId(), page));
}

void F_UgcCreateQueryAllEx(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t query_type = KXGetInt32(args, 0);
    const int32_t matching_type = KXGetInt32(args, 1);
    const uint32_t page = uint32_t(KXGetInt32(args, 2));
    const AppId_t creator = AppId_t(KXGetInt32(args, 3));
    const AppId_t consumer = AppId_t(KXGetInt32(args, 4));
    SetInt64(result, Steam_UGC_CreateQueryAll(query_type, matching_type, creator, consumer, page));
}

// The option is fixed at compile time by the table row, so the script supplies only the query
// handle and the text. Filters that take a text differ in nothing but this template argument.
template <QueryOption Option>
void F_UgcQueryText(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const uint64_t query = U64(args, 0);
    RValue_ReplaceReal(result, Steam_UGC_SetQueryText(query, Option, Text(args, 1)));
}

// The same scheme for numeric options. On/off settings, day counts and ages all travel as one
// int32, and the glue gives the number its meaning from Option.
template <QueryOption Option>
void F_UgcQueryNumber(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const uint64_t query = U64(args, 0);
    RValue_ReplaceReal(result, Steam_UGC_SetQueryNumber(query, Option, KXGetInt32(args, 1)));
}

// Takes the handle that a create routine returned. Options belong before this call, since the
// query goes out with what has been set on it by then.
void F_UgcSendQuery(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Steam_UGC_SendQuery(U64(args, 0)));
}

// Leaderboards.

void F_CreateLeaderboard(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Text(args, 0);
    const int32_t sort = KXGetInt32(args, 1);
    RValue_ReplaceReal(result, Leaderboard_Create(name, sort, KXGetInt32(args, 2)));
}

// Arguments: name, score, then the buffer when Buffer, then force when Ext.
template <bool Buffer, bool Ext>
void F_UploadScore(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Text(args, 0);
    const int32_t score = KXGetInt32(args, 1);
    // The buffer argument exists only in the Buffer forms; the others pass -1 in its place and do
    // not read the argument.
    const int32_t buffer = Buffer ? KXGetInt32(args, 2) : -1;
    // The position of force depends on the form: argument 2 after name and score, argument 3 when
    // a buffer comes between. When Ext is false the short circuit keeps the fetch from running,
    // because those rows declare no such argument.
    const bool force = Ext && KXGetBool(args, Buffer ? 3 : 2);
    RValue_ReplaceReal(result, Leaderboard_Upload(name, score, buffer, force));
}

// Type is the request type handed to the glue. The table uses 0 for the plain download and 1 for
// the one around the user; the friends routine below passes 2. Start and end go on without a range
// check here.
template <int32_t Type>
void F_DownloadScores(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Text(args, 0);
    const int32_t start = KXGetInt32(args, 1);
    RValue_ReplaceReal(result, Leaderboard_Download(name, Type, start, KXGetInt32(args, 2)));
}

// The friends request has no range argument for the script, so both bounds are passed as 0.
void F_DownloadFriendsScores(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Leaderboard_Download(Text(args, 0), 2, 0, 0));
}

// Cloud files and publishing.

template <double (*Operation)()>
void F_Query(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // Reads no arguments, so the four cloud status rows can share this body, each with its own
    // Operation.
    RValue_ReplaceReal(result, Operation());
}

// The third argument is the size as the script states it; it is not compared with the length of
// the text here.
void F_FileWrite(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Text(args, 0);
    const char* content = Text(args, 1);
    RValue_ReplaceReal(result, Steam_FileWrite(name, content, KXGetInt32(args, 2)));
}

void F_FileWriteFile(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Text(args, 0);
    RValue_ReplaceReal(result, Steam_FileWriteFile(name, Text(args, 1)));
}

// The content is handed over as a C string, so the script receives it only up to the first zero
// byte.
void F_FileRead(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(result, Steam_FileRead(Text(args, 0)).c_str());
}

void F_PublishWorkshopFile(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* file = Text(args, 0);
    const char* preview = Text(args, 1);
    const char* title = Text(args, 2);
    RValue_ReplaceReal(result, Steam_PublishWorkshopFile(file, preview, title, Text(args, 3)));
}

// Short aliases that keep each table row on one line; they fill the fallback column.
constexpr SteamDefault R = SteamDefault::kReal;
constexpr SteamDefault I64 = SteamDefault::kInt64;
constexpr SteamDefault T = SteamDefault::kText;
constexpr SteamDefault N = SteamDefault::kNone;

// Columns are script name, argument count, kind of default, the number for a real default, and the
// live routine. The number counts only in R rows; the others carry 0 there as a filler. For
// example, steam_initialised answers 1 from its routine and 0 from its default, which makes it a
// working yes/no test. A row's position picks its entry in kSteamRoutines, and both are built from
// this one table, so rows can be moved freely.
const SteamBuiltinRow kSteamRows[] = {
    // Overlay, user, application and screenshots.
    {"steam_initialised", 0, R, 0, F_Initialised},
    {"steam_is_user_logged_on", 0, R, -1, F_IsUserLoggedOn},
    {"steam_get_user_steam_id", 0, I64, 0, F_GetUserSteamId},
    {"steam_get_user_account_id", 0, R, -1, F_GetUserAccountId},
    {"steam_get_app_id", 0, R, -1, F_GetAppId},
    {"steam_current_game_language", 1, T, 0, F_CurrentGameLanguage},
    {"steam_available_languages", 1, T, 0, F_AvailableLanguages},
    {"steam_get_persona_name", 0, T, 0, F_GetPersonaName},
    {"steam_get_user_persona_name", 1, R, 0, F_GetUserPersonaName},
    {"steam_is_overlay_enabled", 0, R, -1, F_IsOverlayEnabled},
    {"steam_is_overlay_activated", 0, R, -1, F_IsOverlayActivated},
    {"steam_activate_overlay", 1, R, -1, F_ActivateOverlay},
    {"steam_activate_overlay_browser", 1, R, 0, F_ActivateOverlayBrowser},
    {"steam_activate_overlay_user", 2, R, 0, F_ActivateOverlayUser},
    {"steam_activate_overlay_store", 1, R, 0, F_ActivateOverlayStore},
    {"steam_is_screenshot_requested", 0, R, -1, F_IsScreenshotRequested},
    {"steam_send_screenshot", 3, R, -1, F_SendScreenshot},
    // Statistics and achievements.
    {"steam_stats_ready", 0, R, -1, F_StatsReady},
    {"steam_set_achievement", 1, R, -1, F_ByName<Steam_SetAchievement>},
    {"steam_get_achievement", 1, R, -1, F_ByName<Steam_GetAchievement>},
    {"steam_clear_achievement", 1, R, -1, F_ByName<Steam_ClearAchievement>},
    {"steam_set_stat_int", 2, R, -1, F_SetStatInt},
    {"steam_set_stat_float", 2, R, -1, F_SetStatFloat},
    {"steam_set_stat_avg_rate", 3, R, -1, F_SetStatAvgRate},
    {"steam_get_stat_int", 1, R, -1, F_ByName<Steam_GetStatInt>},
    {"steam_get_stat_float", 1, R, -1, F_ByName<Steam_GetStatFloat>},
    {"steam_get_stat_avg_rate", 1, R, -1, F_ByName<Steam_GetStatAvgRate>},
    {"steam_reset_all_stats", 0, N, 0, F_ResetAllStats},
    {"steam_reset_all_stats_achievements", 0, N, 0, F_ResetAllStatsAchievements},
    // Leaderboards.
    {"steam_create_leaderboard", 3, R, -1, F_CreateLeaderboard},
    {"steam_upload_score", 2, R, -1, F_UploadScore<false, false>},
    {"steam_upload_score_ext", 3, R, -1, F_UploadScore<false, true>},
    {"steam_upload_score_buffer", 3, R, -1, F_UploadScore<true, false>},
    {"steam_upload_score_buffer_ext", 4, R, -1, F_UploadScore<true, true>},
    {"steam_download_scores", 3, R, -1, F_DownloadScores<0>},
    {"steam_download_scores_around_user", 3, R, -1, F_DownloadScores<1>},
    {"steam_download_friends_scores", 1, R, -1, F_DownloadFriendsScores},
    // Cloud files and publishing.
    {"steam_is_cloud_enabled_for_app", 0, R, -1, F_Query<Steam_CloudEnabledForApp>},
    {"steam_is_cloud_enabled_for_account", 0, R, -1, F_Query<Steam_CloudEnabledForAccount>},
    {"steam_get_quota_total", 0, R, -1, F_Query<Steam_QuotaTotal>},
    {"steam_get_quota_free", 0, R, -1, F_Query<Steam_QuotaFree>},
    {"steam_file_write", 3, R, -1, F_FileWrite},
    {"steam_file_write_file", 2, R, -1, F_FileWriteFile},
    {"steam_file_read", 1, T, 0, F_FileRead},
    {"steam_file_exists", 1, R, -1, F_ByName<Steam_FileExists>},
    {"steam_file_size", 1, R, -1, F_ByName<Steam_FileSize>},
    {"steam_file_persisted", 1, R, -1, F_ByName<Steam_FilePersisted>},
    {"steam_file_delete", 1, R, -1, F_ByName<Steam_FileDelete>},
    {"steam_file_share", 1, R, -1, F_ByName<Steam_FileShare>},
    {"steam_publish_workshop_file", 4, R, -1, F_PublishWorkshopFile},
    // Workshop items.
    {"steam_ugc_num_subscribed_items", 0, R, -1, F_UgcNumSubscribedItems},
    {"steam_ugc_get_subscribed_items", 1, R, -1, F_UgcGetSubscribedItems},
    {"steam_ugc_subscribe_item", 1, R, -1, F_UgcById<Steam_UGC_Subscribe>},
    {"steam_ugc_unsubscribe_item", 1, R, -1, F_UgcById<Steam_UGC_Unsubscribe>},
    {"steam_ugc_get_item_install_info", 2, R, -1, F_UgcInfo<Steam_UGC_GetItemInstallInfo>},
    {"steam_ugc_get_item_update_info", 2, R, -1, F_UgcInfo<Steam_UGC_GetItemUpdateInfo>},
    {"steam_ugc_download", 2, R, -1, F_UgcDownload},
    {"steam_ugc_create_item", 2, R, -1, F_UgcCreateItem},
    {"steam_ugc_start_item_update", 2, N, 0, F_UgcStartItemUpdate},
    {"steam_ugc_set_item_title", 2, R, -1, F_UgcText<Steam_UGC_SetItemTitle>},
    {"steam_ugc_set_item_description", 2, R, -1, F_UgcText<Steam_UGC_SetItemDescription>},
    {"steam_ugc_set_item_visibility", 2, R, -1, F_UgcSetItemVisibility},
    {"steam_ugc_set_item_tags", 2, R, -1, F_UgcSetItemTags},
    {"steam_ugc_set_item_content", 2, R, -1, F_UgcText<Steam_UGC_SetItemContent>},
    {"steam_ugc_set_item_preview", 2, R, -1, F_UgcText<Steam_UGC_SetItemPreview>},
    {"steam_ugc_submit_item_update", 2, R, -1, F_UgcText<Steam_UGC_SubmitItemUpdate>},
    {"steam_ugc_get_item_update_progress", 2, R, -1, F_UgcGetItemUpdateProgress},
    {"steam_ugc_request_item_details", 2, R, -1, F_UgcRequestItemDetails},
    {"steam_ugc_create_query_user", 4, I64, 0, F_UgcCreateQueryUser},
    {"steam_ugc_create_query_user_ex", 7, I64, 0, F_UgcCreateQueryUserEx},
    {"steam_ugc_create_query_all", 3, I64, 0, F_UgcCreateQueryAll},
    {"steam_ugc_create_query_all_ex", 5, I64, 0, F_UgcCreateQueryAllEx},
    {"steam_ugc_query_set_cloud_filename_filter", 2, R, -1, F_UgcQueryText<QueryOption::kCloudFileNameFilter>},
    {"steam_ugc_query_set_match_any_tag", 2, R, -1, F_UgcQueryNumber<QueryOption::kMatchAnyTag>},
    {"steam_ugc_query_set_search_text", 2, R, -1, F_UgcQueryText<QueryOption::kSearchText>},
    {"steam_ugc_query_set_ranked_by_trend_days", 2, R, -1, F_UgcQueryNumber<QueryOption::kRankedByTrendDays>},
    {"steam_ugc_query_add_required_tag", 2, R, -1, F_UgcQueryText<QueryOption::kRequiredTag>},
    {"steam_ugc_query_add_excluded_tag", 2, R, -1, F_UgcQueryText<QueryOption::kExcludedTag>},
    {"steam_ugc_query_set_return_long_description", 2, R, -1, F_UgcQueryNumber<QueryOption::kReturnLongDescription>},
    {"steam_ugc_query_set_return_total_only", 2, R, -1, F_UgcQueryNumber<QueryOption::kReturnTotalOnly>},
    {"steam_ugc_query_set_allow_cached_response", 2, R, -1, F_UgcQueryNumber<QueryOption::kAllowCachedResponse>},
    {"steam_ugc_send_query", 1, R, -1, F_UgcSendQuery},
};
constexpr size_t kRowCount = sizeof kSteamRows / sizeof kSteamRows[0];
// Stops the build when a row is added or lost by accident. Whoever changes the set of built-ins on
// purpose has to change this number too.
static_assert(kRowCount == 82, "every steam_* built-in has its row");

// Writes the answer for a call that does not reach a live routine. A kInt64 row always gives -1,
// whatever its value column says, and kNone leaves result exactly as the caller passed it. The
// switch has no default branch, so a new SteamDefault value needs its own case or it would act
// like kNone.
void SetDefault(const SteamBuiltinRow& row, RValue* result)
{
    switch (row.fallback) {
    case SteamDefault::kReal: RValue_ReplaceReal(result, row.value); break;
    case SteamDefault::kInt64: SetInt64(result, -1); break;
    case SteamDefault::kText: RValue_SetString(result, ""); break;
    case SteamDefault::kNone: break;
    }
}

// The function that is really registered for row I. A built-in routine is not told under which
// name it was called, so each row gets its own instance with the index baked in.
template <size_t I>
void F_Steam(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const SteamBuiltinRow& row = kSteamRows[I];
    // The state is checked on each call, not once at registration, so the answer follows the glue.
    // SetDefault gets no args, which is how the default path leaves the arguments unread.
    if (Steam_IsInitialised() && row.live != nullptr) row.live(result, self, other, argc, args);
    else SetDefault(row, result);
}

// Expands the indices 0 to count - 1 into an array of F_Steam instances. Entry i serves row i, and
// InitSteamFunctions relies on that pairing.
template <size_t... I>
constexpr auto Routines(std::index_sequence<I...>)
{
    return std::array<BuiltinRoutine, sizeof...(I)>{&F_Steam<I>...};
}
constexpr auto kSteamRoutines = Routines(std::make_index_sequence<kRowCount>());

}  // namespace

// Registration does not depend on the outcome of Steam_Init. A game that runs without Steam still
// finds all names and gets their defaults instead of an unknown function.
void InitSteamFunctions()
{
    Steam_Init();
    // What gets registered is the dispatching routine and not the row's live pointer; registering
    // live directly would skip the check for an initialised glue.
    for (size_t i = 0; i < kRowCount; ++i) Builtin_Register(kSteamRows[i].name, kSteamRoutines[i], kSteamRows[i].arg_count, 0);
}

// The count is written unconditionally, so count must not be null. The returned table has static
// storage and must not be freed.
const SteamBuiltinRow* Steam_BuiltinRows(size_t* count)
{
    *count = kRowCount;
    return kSteamRows;
}
