// A stand-in for the Steam library, built from test sources as a shared
// library with the eleven entry points. Tests drive it through FakeSteam():
// what the library answers (logged-on user, application id, statistics,
// persona names, overlay) and what the glue did (a journal of calls in
// order). Notices and call results wait in queues until the glue's
// SteamAPI_RunCallbacks delivers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/steam/steam_api.h"

// Workshop: what the library knows of items, updates and queries.
struct FakeWorkshopItem {
    uint32_t state = 0;
    bool install_info = false;  // GetItemInstallInfo answers true
    uint64_t size_on_disk = 0;
    std::string folder;
    bool download_info = false;  // GetItemDownloadInfo answers true
    uint64_t bytes_downloaded = 0;
    uint64_t bytes_total = 0;
};
struct FakeWorkshop {
    bool interface_missing = false;  // the client hands out no workshop interface
    std::vector<uint64_t> subscribed;
    std::map<uint64_t, FakeWorkshopItem> items;
    SteamAPICall_t next_call = 9000;  // handed out by every asynchronous call
    uint64_t next_update = 0x7000000000000001ull;
    uint64_t next_query = 0x5000000000000001ull;
    bool setters_accept = true;
    std::vector<std::string> tags_passed;
    int32_t update_status = 0;
    uint64_t bytes_processed = 0;
    uint64_t bytes_total = 0;
    std::map<uint32_t, SteamUGCDetails_t> query_results;  // by index; absent ones are refused
};

struct FakeSteamState {
    // Answers.
    bool init_succeeds = true;
    bool logged_on = true;
    uint64_t steam_id = 0x0110000100000001ull;
    AppId_t app_id = 480;
    bool overlay_enabled = true;
    std::string language = "english";
    std::string available_languages = "english,german";
    std::string persona_name = "Fencer";
    std::map<uint64_t, std::string> known_names;  // names the library has; others it must fetch
    std::map<std::string, int32_t> int_stats;     // defined statistics
    std::map<std::string, float> float_stats;
    std::map<std::string, bool> achievements;     // defined achievements
    bool store_accepts = true;
    ScreenshotHandle next_screenshot = 7;
    // Workshop
    FakeWorkshop workshop;

    // Leaderboards: the names of the boards by handle, the downloaded
    // entries by entries handle, and each call made.
    std::map<SteamLeaderboard_t, std::string> board_names;
    struct Entry {
        LeaderboardEntry_t entry;
        std::vector<int32_t> details;
    };
    std::map<SteamLeaderboardEntries_t, std::vector<Entry>> downloaded;
    struct Upload {
        SteamLeaderboard_t board;
        int32_t method;
        int32_t score;
        std::vector<int32_t> details;
        SteamAPICall_t call;
    };
    std::vector<Upload> uploads;

    // Remote storage: the cloud files by name and what the library answers.
    std::map<std::string, std::string> cloud_files;
    std::map<std::string, uint32_t> sync_platforms;
    bool cloud_app_enabled = true;
    bool cloud_account_enabled = true;
    int32_t quota_total = 1000000;
    int32_t quota_available = 750000;
    bool file_write_succeeds = true;
    std::map<std::string, int32_t> reported_sizes;  // sizes claimed instead of the contents'

    // What the glue did.
    std::vector<std::string> journal;
    std::vector<std::string> versions_asked;
    SteamWarningHook_t warning_hook = nullptr;
    bool screenshots_hooked = false;

    // The library's side of the handler objects.
    std::multimap<int, CCallbackBase*> callbacks;
    std::map<SteamAPICall_t, CCallbackBase*> call_results;
    struct Delivery {
        int number;
        std::vector<uint8_t> record;
        SteamAPICall_t call;  // 0: a notice
        bool io_failure;
    };
    std::vector<Delivery> pending;

    // Every call handle handed out, with its journal line.
    SteamAPICall_t next_call = 100;
    std::vector<std::pair<std::string, SteamAPICall_t>> calls;
};

FakeSteamState& FakeSteam();
// Everything back to its start, registrations and queues too.
void FakeSteam_Reset();
// Notices and call results for the next SteamAPI_RunCallbacks, in order.
void FakeSteam_QueueNotice(int number, const void* record, size_t size);
void FakeSteam_CompleteCall(SteamAPICall_t call, const void* record, size_t size, bool io_failure);
// How many journal lines are exactly this.
int FakeSteam_Count(const std::string& line);

// The handle of the latest call journalled as this line; 0 when none.
SteamAPICall_t FakeSteam_Call(const std::string& line);

template <class Record>
void FakeSteam_Answer(SteamAPICall_t call, const Record& record, bool io_failure = false)
{
    FakeSteam_CompleteCall(call, &record, sizeof record, io_failure);
}

template <class Record>
void FakeSteam_Notice(const Record& record)
{
    FakeSteam_QueueNotice(Record::k_iCallback, &record, sizeof record);
}
