// The Steam workshop: notices of subscribed, unsubscribed and installed
// items, the subscribed items and their install and download state,
// downloads into the save area, item creation and updates, and queries.
// Installed item folders join the read whitelist so the file built-ins can
// read them. Asynchronous answers arrive as the asynchronous Steam event.
// Reached only while the glue is initialised.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/steam/steam_api.h"

void Steam_UGC_Init();
void Steam_UGC_Shutdown();

// Subscriptions, installed items and downloads. Requests answer their
// SteamRequestId, or -1 without the workshop interface.
double Steam_UGC_Subscribe(PublishedFileId_t id);
double Steam_UGC_Unsubscribe(PublishedFileId_t id);
double Steam_UGC_NumSubscribedItems();
// Clears the list and fills the subscribed ids; the number put in it.
double Steam_UGC_GetSubscribedItems(int32_t list);
// A map index below 0 fills no map; 1 when the library gave the info.
double Steam_UGC_GetItemInstallInfo(PublishedFileId_t id, int32_t map);
double Steam_UGC_GetItemUpdateInfo(PublishedFileId_t id, int32_t map);
// The destination is a name inside the save area; -1 for any other.
double Steam_UGC_Download(UGCHandle_t content, const char* destination);
// The folder, or a legacy item's file, joins the read whitelist unless an
// entry already covers it.
void Workshop_AddToWhitelist(const char* path, uint32_t state);

// Item creation and updates.
double Steam_UGC_CreateItem(AppId_t consumer, int32_t file_type);
int64_t Steam_UGC_StartItemUpdate(AppId_t consumer, PublishedFileId_t id);
double Steam_UGC_SetItemTitle(UGCUpdateHandle_t update, const char* title);
double Steam_UGC_SetItemDescription(UGCUpdateHandle_t update, const char* description);
double Steam_UGC_SetItemVisibility(UGCUpdateHandle_t update, int32_t visibility);
// 0 without a library call when there are no tags.
double Steam_UGC_SetItemTags(UGCUpdateHandle_t update, const std::vector<const char*>& tags);
// The folder from the save area, else beside the game; 0 when neither.
double Steam_UGC_SetItemContent(UGCUpdateHandle_t update, const char* folder);
double Steam_UGC_SetItemPreview(UGCUpdateHandle_t update, const char* file);
double Steam_UGC_SubmitItemUpdate(UGCUpdateHandle_t update, const char* change_note);
// Always 1; a map index below 0 fills no map.
double Steam_UGC_GetItemUpdateProgress(UGCUpdateHandle_t update, int32_t map);
const char* Steam_UGC_UpdateStatusName(int32_t status);

// Queries: the makers answer the query handle (0 from the library when it
// refuses; -1 without the workshop interface).
int64_t Steam_UGC_CreateQueryUser(AccountID_t account, int32_t list_type, int32_t matching_type, int32_t sort_order,
                                  AppId_t creator, AppId_t consumer, uint32_t page);
int64_t Steam_UGC_CreateQueryAll(int32_t query_type, int32_t matching_type, AppId_t creator, AppId_t consumer,
                                 uint32_t page);
// The running user's account id: the low half of the user id.
AccountID_t Steam_UGC_OwnAccountId();

enum class QueryOption {
    kCloudFileNameFilter,
    kMatchAnyTag,
    kSearchText,
    kRankedByTrendDays,
    kRequiredTag,
    kExcludedTag,
    kReturnLongDescription,
    kReturnTotalOnly,
    kAllowCachedResponse,
};
// Texts for the text options, numbers for the others (flags: non-zero is
// true); 1 or 0 as the library answers.
double Steam_UGC_SetQueryText(UGCQueryHandle_t query, QueryOption option, const char* text);
double Steam_UGC_SetQueryNumber(UGCQueryHandle_t query, QueryOption option, int32_t value);
// The query is released when its answer arrives.
double Steam_UGC_SendQuery(UGCQueryHandle_t query);
double Steam_UGC_RequestItemDetails(PublishedFileId_t id, uint32_t max_age_seconds);
// Adds one item's details to a map in their fixed key order.
void Workshop_AddItemDetails(int32_t map, const SteamUGCDetails_t& details);
