/*
 * Connects script calls to the Steam overlay, persona names and screenshots. Two listener objects,
 * made by the init functions and deleted by the shutdown ones, receive the library's notices and
 * keep what they say: the overlay flag, the names being fetched and the screenshot flag. The
 * script-facing functions read that state or call the library directly. A name request returns an
 * id, and PostPersonaName sends the matching event, either at once or from OnPersona.
 */
#include "platform/steam/steam_friends.h"

#include <map>

#include "core/system/console.h"
#include "data/ds/ds_engine.h"
#include "data/save_area.h"
#include "platform/steam/steam_glue.h"
#include "platform/steam/steam_handlers.h"

namespace {

const char* const kOverlayDialogs[kSteamOverlayDialogCount] = {"Friends",  "Community",         "Players",
                                                                "Settings", "OfficialGameGroup", "Achievements"};

void PostPersonaName(SteamRequestId id, uint64_t user, const char* name)
{
    const DsMapPair pairs[] = {
        {"id", double(id), nullptr},
        {"event_type", 0, "user_persona_name"},
        {"persona_name", 0, name != nullptr ? name : ""},
    };
    const int32_t map = DS_Map_CreateFromPairs(int(std::size(pairs)), pairs);
    // Added as a 64-bit integer because a double is exact just up to 2^53, about 9.0e15, while
    // user ids are around 7.6e16 and would lose their low digits.
    DS_Map_AddInt64(map, "steamid", int64_t(user));
    Steam_PostEvent(map);
}

// The callback members register themselves with this object's address when it is built and
// unregister when it is destroyed, so the object must stay in place while it lives.
struct CSteamFriendsCallbacks {
    CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t> overlay {this, &CSteamFriendsCallbacks::OnOverlay};
    CCallback<CSteamFriendsCallbacks, PersonaStateChange_t> persona {this, &CSteamFriendsCallbacks::OnPersona};
    bool overlay_showing = false;
    std::map<uint64_t, SteamRequestId> pending_names;  // users whose name is being fetched

    void OnOverlay(GameOverlayActivated_t* notice)
    {
        overlay_showing = notice->m_bActive != 0;
        ErrorConsole->Output(overlay_showing ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }
    void OnPersona(PersonaStateChange_t* notice)
    {
        // The flags are a bit set: a notice for a new avatar alone is skipped here, while one for
        // avatar and name together passes.
        if ((notice->m_nChangeFlags & k_EPersonaChangeName) == 0) return;
        auto it = pending_names.find(notice->m_ulSteamID);
        ISteamFriends* friends = Steam_Interfaces().friends;
        // Name changes of users nobody asked about end here. Without the friends interface the
        // entry stays pending, so a later notice can still answer it.
        if (it == pending_names.end() || friends == nullptr) return;
        // The id is copied before the erase, which invalidates the iterator. With the entry gone,
        // a later rename of the same user posts no second event for this id.
        const SteamRequestId id = it->second;
        pending_names.erase(it);
        PostPersonaName(id, notice->m_ulSteamID, friends->GetFriendPersonaName(notice->m_ulSteamID));
    }
};

struct ScreenshotCallbacks {
    CCallback<ScreenshotCallbacks, ScreenshotRequested_t> requested {this, &ScreenshotCallbacks::OnRequested};
    bool screenshot_requested = false;

    void OnRequested(ScreenshotRequested_t*) { screenshot_requested = true; }
};

CSteamFriendsCallbacks* g_friends = nullptr;
ScreenshotCallbacks* g_screenshots = nullptr;

}  // namespace

void Steam_Friends_Init()
{
    delete g_friends;
    g_friends = new CSteamFriendsCallbacks();
}

void Steam_Friends_Shutdown()
{
    delete g_friends;
    g_friends = nullptr;
}

// The listener is built before the hook is set, so a screenshot notice finds it registered.
// Running init again replaces the listener and drops a flag not yet collected.
void Steam_Screenshots_Init()
{
    delete g_screenshots;
    g_screenshots = new ScreenshotCallbacks();
    if (ISteamScreenshots* screenshots = Steam_Interfaces().screenshots) screenshots->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown()
{
    delete g_screenshots;
    g_screenshots = nullptr;
}

double Steam_IsOverlayEnabled()
{
    ISteamUtils* utils = Steam_Interfaces().utils;
    return utils != nullptr && utils->IsOverlayEnabled() ? 1 : 0;
}

double Steam_IsOverlayActivated() { return g_friends != nullptr && g_friends->overlay_showing ? 1 : 0; }

double Steam_ActivateOverlay(int32_t dialog)
{
    ISteamFriends* friends = Steam_Interfaces().friends;
    // Taken as unsigned: negative indices are refused with the large ones.
    if (uint32_t(dialog) >= uint32_t(kSteamOverlayDialogCount) || friends == nullptr) return 0;
    // The index is 0 to 5 here: -1 was read above as 4294967295 and refused, as 6 is.
    friends->ActivateGameOverlay(kOverlayDialogs[dialog]);
    return 1;
}

double Steam_ActivateOverlayBrowser(const char* url)
{
    // The answer is 1 with or without the friends interface, so it does not tell whether a page
    // opened; the store and user variants do the same.
    if (ISteamFriends* friends = Steam_Interfaces().friends) friends->ActivateGameOverlayToWebPage(url);
    return 1;
}

double Steam_ActivateOverlayStore(int32_t app_id)
{
    if (ISteamFriends* friends = Steam_Interfaces().friends) friends->ActivateGameOverlayToStore(AppId_t(app_id), 0);
    return 1;
}

double Steam_ActivateOverlayUser(const char* dialog, uint64_t user)
{
    if (ISteamFriends* friends = Steam_Interfaces().friends) friends->ActivateGameOverlayToUser(dialog, user);
    return 1;
}

std::string Steam_GetPersonaName()
{
    ISteamFriends* friends = Steam_Interfaces().friends;
    const char* name = friends != nullptr ? friends->GetPersonaName() : nullptr;
    // A missing interface and a null name are kept apart: the first gives "Unknown", the second an
    // empty text, since a std::string must not be built from null.
    return friends == nullptr ? "Unknown" : name != nullptr ? name : "";
}

// Returns -1 without the interface or before init. Otherwise the id returned is that of the
// pending fetch, of a new fetch, or of an event posted before this function returns.
double Steam_GetUserPersonaName(uint64_t user)
{
    ISteamFriends* friends = Steam_Interfaces().friends;
    if (friends == nullptr || g_friends == nullptr) return -1;
    // Asked again while its name is on the way: the same id answers.
    auto it = g_friends->pending_names.find(user);
    if (it != g_friends->pending_names.end()) return it->second;
    // True means the library has to fetch the data and a persona notice will follow, so the id is
    // stored for OnPersona. False means the name is already known and can be posted now.
    if (friends->RequestUserInformation(user, true)) {
        const SteamRequestId id = Steam_TakeRequestId();
        g_friends->pending_names[user] = id;
        return id;
    }
    const char* name = friends->GetFriendPersonaName(user);
    const SteamRequestId id = Steam_TakeRequestId();
    PostPersonaName(id, user, name);
    return id;
}

double Steam_IsScreenshotRequested()
{
    if (g_screenshots == nullptr || !g_screenshots->screenshot_requested) return 0;
    // Reading the flag clears it, so several key presses between two calls count as one request.
    g_screenshots->screenshot_requested = false;
    return 1;
}

double Steam_SendScreenshot(const char* name, int32_t width, int32_t height)
{
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_ResolveSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_ResolveBundlePath(name);
    if (path.empty()) {
        ErrorConsole->Output("steam_send_screenshot: failed to find file %s\n", name != nullptr ? name : "");
        return -1;
    }
    ISteamScreenshots* screenshots = Steam_Interfaces().screenshots;
    // 0 here means there is no screenshots interface, as distinct from the -1 for a file that was
    // not found.
    if (screenshots == nullptr) return 0;
    // The null argument means no thumbnail is supplied; width and height go to the library as the
    // caller gave them, unchecked against the image.
    return double(screenshots->AddScreenshotToLibrary(path.c_str(), nullptr, width, height));
}
