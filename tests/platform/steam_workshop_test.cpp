// The Steam workshop through the stand-in library: install folders joining
// the read whitelist, the item notices, subscriptions, the item lists and
// info maps, downloads kept inside the save area, item updates with their
// paths and progress, and query answers with their result lists.
#include <cstring>

#include "core/values/rvalue_array.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_list.h"
#include "data/file_system.h"
#include "data/save_area.h"
#include "platform/steam/steam_workshop.h"
#include "steam_test_support.h"

namespace {

using namespace steam_test;
namespace fs = std::filesystem;

// The ids need more than the 53 bits a double holds exactly. This one is 2^56 + 17, and doubles of
// that size lie 16 apart, so a detour through a real would turn the 17 into 16 and fail the
// comparisons.
constexpr uint64_t kItemA = 0x0100000000000011ull;
constexpr uint64_t kItemB = 0x0100000000000022ull;
constexpr uint64_t kLegacy = 0x0100000000000033ull;
constexpr uint32_t kInstalled = k_EItemStateSubscribed | k_EItemStateInstalled;

// A 64-bit script value.
struct Id64 : Value {
    explicit Id64(uint64_t value)
    {
        // The script's 64-bit kind is signed, so the id is stored as int64_t; the tests apply the
        // same cast to the ids they expect.
        v.v64 = int64_t(value);
        v.kind = VALUE_INT64;
    }
};

// One result of a query's list: its id and title.
struct ListedItem {
    int64_t id;
    std::string title;
    // Compares both id and title, which lets a whole list be checked with one EXPECT_EQ.
    bool operator==(const ListedItem&) const = default;
};

// Reached through a function because the recorder is a plain callback without access to the
// fixture. It outlives a test, so SetUp() clears it, and the query test clears it again before
// each case.
std::vector<std::vector<ListedItem>>& Lists()
{
    static std::vector<std::vector<ListedItem>> lists;
    return lists;
}

// Records the event, and a "results_list" while the event's map still holds it.
RValue* RecordWorkshopEvent(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    CDS_Map* map = DS_Map_Get(Async_Load());
    if (CurrentEvent.number == kSteamAsyncEvent && map != nullptr) {
        RValue key = RValue_MakeUndefined();
        RValue_CreateString(&key, "results_list");
        if (MapEntry* e = map->Find(&key)) {
            std::vector<ListedItem> items;
            // Two levels of indices are followed: the event's value is the number of a list, and
            // each element of that list is the number of a map describing one item.
            CDS_List* list = DS_List_Get(int32_t(e->value.val));
            // A missing list ends the loop at once and is still recorded below, as an empty list.
            for (int32_t i = 0; list != nullptr && i < list->Size(); ++i) {
                CDS_Map* item = DS_Map_Get(int32_t(list->GetElement(i)->val));
                if (item == nullptr) continue;
                RValue id_key = RValue_MakeUndefined(), title_key = RValue_MakeUndefined();
                RValue_CreateString(&id_key, "published_file_id");
                RValue_CreateString(&title_key, "title");
                const char* title = RValue_GetStringText(&item->Find(&title_key)->value);
                items.push_back({item->Find(&id_key)->value.v64, title != nullptr ? title : ""});
                // The title and id have been copied into the item by now, so the lookup keys can
                // go.
                RValue_Free(&id_key);
                RValue_Free(&title_key);
            }
            Lists().push_back(items);
        }
        RValue_Free(&key);
    }
    // Passing on to the shared recorder adds the event to Events() as well, whether or not it
    // carried a list; Step() returns what is gathered there.
    return RecordSteamEvent(self, other, result, argc, args);
}

class WorkshopTest : public SteamTest {
protected:
    fs::path workshop;

    void SetUp() override
    {
        SteamTest::SetUp();
        // The listener's code bound to this recorder instead.
        static const NativeCodeRow rows[] = {{"steam_listener", RecordWorkshopEvent}};
        // The table is replaced before the new CCode is made, and the row keeps the listener's
        // name, so entry 0 now leads to RecordWorkshopEvent.
        Code_SetNativeTable(rows, 1);
        CEvent* event = Object_Get(listener->object_index)->EventSlot(EVENT_OTHER, kSteamAsyncEvent);
        // The base fixture allocated this code object; it is released before its pointer is
        // overwritten.
        delete event->code;
        event->code = new CCode(0, 0);
        Function_File_Init();
        Lists().clear();
        workshop = root / "workshop";
        fs::create_directories(workshop);
    }

    // An item the library reports as installed in a folder under workshop/.
    void Install(uint64_t id, const std::string& folder, uint32_t state = kInstalled)
    {
        // Creates the entry on first use, while a repeated call for the same id overwrites it.
        FakeWorkshopItem& item = FakeSteam().workshop.items[id];
        item.state = state;
        item.install_info = true;
        item.size_on_disk = 4096;
        // The folder is just a name told to the library. A test that wants to find files there has
        // to create the directory itself.
        item.folder = (workshop / folder).string();
    }

    int64_t CallInt64(const char* name, std::vector<const Value*> args = {})
    {
        Value result;
        Call(name, &result, std::move(args));
        // The kind is checked with EXPECT rather than ASSERT, since ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_EQ(result.v.Kind(), VALUE_INT64) << name;
        return result.v.v64;
    }

    // The last library call, past the bindings of its answer.
    static std::string LastCall()
    {
        // Walks the journal from its end. An asynchronous call is followed by a "CallResult "
        // entry for its binding, which would otherwise hide the call the test asks about.
        const std::vector<std::string>& j = FakeSteam().journal;
        for (auto it = j.rbegin(); it != j.rend(); ++it)
            if (it->find("CallResult ") == std::string::npos) return *it;
        return "";
    }

    // A map's value under a key; null when it has none.
    static const RValue* MapValue(int32_t map, const char* key)
    {
        RValue k = RValue_MakeUndefined();
        RValue_CreateString(&k, key);
        MapEntry* e = DS_Map_Get(map)->Find(&k);
        // The key served the lookup only. The returned pointer leads into the map's own entry, so
        // it is to be read before the map is cleared or filled again.
        RValue_Free(&k);
        return e != nullptr ? &e->value : nullptr;
    }

    int WhitelistLines() const
    {
        int n = 0;
        // Searching backwards from position 0 can match at the start of the line only, so this is
        // a prefix test; the folder named after it does not matter.
        for (const std::string& l : log.lines) n += l.rfind("Adding Workshop Item to whitelist: ", 0) == 0 ? 1 : 0;
        return n;
    }

    double FileExists(const fs::path& path)
    {
        // Asks through the script's built-in, so the answer depends on the read whitelist as well
        // as on the disk.
        const Value name(path.c_str());
        return CallReal("file_exists", {&name});
    }

    // Completes the last asynchronous call the fake handed out.
    template <class Record>
    std::vector<SteamEvent> Answer(const Record& record, bool io_failure = false)
    {
        // The newest call's number is one below the next to be given out. Answer() therefore has
        // to follow its built-in before another asynchronous call is made, and the record's type
        // must fit that call.
        FakeSteam_CompleteCall(FakeSteam().workshop.next_call - 1, &record, sizeof record, io_failure);
        // Step() empties the event list first, so the result holds just the events this answer
        // brought.
        return Step();
    }

    static SteamUGCDetails_t Details(uint64_t id, const char* title)
    {
        // Zeroed first, so a field not set here reads as 0 in the event, as "accepted_for_use"
        // does in the details test.
        SteamUGCDetails_t d {};
        d.m_nPublishedFileId = id;
        d.m_eResult = k_EResultOK;
        // The title has to fit its field together with the terminator; the ones used here have at
        // most five letters.
        std::strcpy(d.m_rgchTitle, title);
        std::memset(d.m_rgchTags, 'x', sizeof d.m_rgchTags);  // unterminated
        // The low half, 0xF0000005, is above the largest signed 32-bit number, so an account id
        // read as signed would come out negative.
        d.m_ulSteamIDOwner = 0x01100001F0000005ull;
        d.m_flScore = 0.5f;
        d.m_bBanned = true;
        return d;
    }
};

TEST_F(WorkshopTest, InstalledItemFoldersBecomeReadableOnceEach)
{
    // Subscriptions and install data are in place before Start(), because the scan for subscribed
    // items runs at start-up.
    FakeSteam().workshop.subscribed = {kItemA, kItemB};
    Install(kItemA, "a");
    Install(kItemB, "b");
    fs::create_directories(workshop / "a");
    // "ab" begins with the listed folder's name "a", so a plain prefix comparison would wrongly
    // let its file through.
    fs::create_directories(workshop / "ab");
    WriteFile(workshop / "a" / "level.txt", "1");
    WriteFile(workshop / "ab" / "level.txt", "1");
    WriteFile(workshop / "beside.txt", "1");
    // The file is already on disk, so this 0 comes from the whitelist and not from a missing file.
    EXPECT_EQ(FileExists(workshop / "a" / "level.txt"), 0);

    Start();
    EXPECT_EQ(LogCount("Logged in steam user id " + std::to_string(FakeSteam().steam_id) + "\n"), 1);
    EXPECT_EQ(LogCount("Found 2 subscribed items\n"), 1);
    EXPECT_EQ(LogCount("Adding Workshop Item to whitelist: " + (workshop / "a").string() + "\n"), 1);
    EXPECT_EQ(LogCount("Adding Workshop Item to whitelist: " + (workshop / "b").string() + "\n"), 1);
    EXPECT_EQ(WhitelistLines(), 2);
    EXPECT_EQ(FileExists(workshop / "a" / "level.txt"), 1);
    EXPECT_EQ(FileExists(workshop / "ab" / "level.txt"), 0) << "a folder entry stops at a separator";
    EXPECT_EQ(FileExists(workshop / "beside.txt"), 0);
    // The folder is opened for reading only; the write whitelist must not match it.
    EXPECT_FALSE(Whitelist_Matches(WriteWhitelist, (workshop / "a" / "level.txt").c_str()));

    // Installed again: announced, not listed twice.
    FakeSteam_Notice(ItemInstalled_t {kAppId, kItemA});
    std::vector<SteamEvent> events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Text("event_type"), "ugc_item_installed");
    EXPECT_EQ(events[0].int64s.at("published_file_id"), int64_t(kItemA));
    EXPECT_EQ(WhitelistLines(), 2);

    // A legacy item's path names its file: the folder holding it is listed.
    Install(kLegacy, "legacy/item.bin", kInstalled | k_EItemStateLegacyItem);
    // The library reports workshop/legacy/item.bin for this item, and the entry logged is
    // workshop/legacy, with the file name cut off.
    FakeSteam_Notice(ItemInstalled_t {kAppId, kLegacy});
    EXPECT_EQ(Step().size(), 1u);
    EXPECT_EQ(log.lines.back(), "Adding Workshop Item to whitelist: " + (workshop / "legacy").string() + "\n");

    // Another application's notices are not ours.
    Install(kItemB + 1, "other");
    // The item does have install data, so its folder would be logged if the notice for application
    // 481 were taken as ours.
    const size_t lines = log.lines.size();
    FakeSteam_Notice(ItemInstalled_t {kAppId + 1, kItemB + 1});
    FakeSteam_Notice(RemoteStoragePublishedFileSubscribed_t {kItemB + 1, kAppId + 1});
    FakeSteam_Notice(RemoteStoragePublishedFileUnsubscribed_t {kItemB + 1, kAppId + 1});
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(log.lines.size(), lines);
}

TEST_F(WorkshopTest, WithoutTheWorkshopInterfaceNothingIsWhitelistedOrRequested)
{
    FakeSteam().workshop.interface_missing = true;
    FakeSteam().workshop.subscribed = {kItemA};
    Install(kItemA, "a");
    Start();
    EXPECT_EQ(LogCount("SteamUGC is NULL, stopping init\n"), 1);
    EXPECT_EQ(WhitelistLines(), 0);
    const Id64 item(kItemA);
    // No request was made, so the answer is -1 instead of a request id, and the journal shows no
    // SubscribeItem entry.
    EXPECT_EQ(CallReal("steam_ugc_subscribe_item", {&item}), -1);
    EXPECT_EQ(FakeSteam_Count("SubscribeItem " + std::to_string(kItemA)), 0);
    // The notices are still heard; the folder cannot be asked for.
    FakeSteam_Notice(ItemInstalled_t {kAppId, kItemA});
    EXPECT_EQ(Step().size(), 1u);
    EXPECT_EQ(WhitelistLines(), 0);
}

TEST_F(WorkshopTest, SubscriptionNoticesAndRequestsCarryTheFullItemId)
{
    Start();
    // The subscription records take the item id first and the application second, the reverse of
    // ItemInstalled_t.
    FakeSteam_Notice(RemoteStoragePublishedFileSubscribed_t {kItemA, kAppId});
    FakeSteam_Notice(RemoteStoragePublishedFileUnsubscribed_t {kItemB, kAppId});
    std::vector<SteamEvent> events = Step();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Text("event_type"), "ugc_item_subscribed");
    EXPECT_EQ(events[0].int64s.at("published_file_id"), int64_t(kItemA));
    EXPECT_EQ(events[1].Text("event_type"), "ugc_item_unsubscribed");
    EXPECT_EQ(events[1].int64s.at("published_file_id"), int64_t(kItemB));
    EXPECT_EQ(LogCount("Steam UGC - an item was subscribed (" + std::to_string(kItemA) + ")\n"), 1);

    struct Case {
        const char* builtin;
        const char* call;
        const char* event_type;
        bool io_failure;
        double result;
    };
    const Case cases[] = {
        {"steam_ugc_subscribe_item", "SubscribeItem", "ugc_subscribe_item", false, 1},
        {"steam_ugc_subscribe_item", "SubscribeItem", "ugc_subscribe_item", true, 0},
        {"steam_ugc_unsubscribe_item", "UnsubscribeItem", "ugc_unsubscribe_item", false, 1},
        {"steam_ugc_unsubscribe_item", "UnsubscribeItem", "ugc_unsubscribe_item", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + (c.io_failure ? " failing" : ""));
        const Id64 item(kItemB);
        // Read before the call, this is the id the call is about to take; the event must later
        // carry the same one.
        const double expected_id = AsyncRequest_NextId();
        const double id = CallReal(c.builtin, {&item});
        EXPECT_EQ(id, expected_id);
        EXPECT_EQ(LastCall(), std::string(c.call) + " " + std::to_string(kItemB));
        // Each call has its own answer type. The record says k_EResultOK in the failing cases too,
        // so a "result" of 0 there shows that the I/O failure overrides the record.
        events = std::strcmp(c.call, "SubscribeItem") == 0 ? Answer(RemoteStorageSubscribePublishedFileResult_t {k_EResultOK, kItemB},
                                               c.io_failure)
                                      : Answer(RemoteStorageUnsubscribePublishedFileResult_t {k_EResultOK, kItemB},
                                               c.io_failure);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Real("id"), id);
        EXPECT_EQ(events[0].Text("event_type"), c.event_type);
        EXPECT_EQ(events[0].Real("result"), c.result);
        if (!c.io_failure) {
            EXPECT_EQ(events[0].int64s.at("published_file_id"), int64_t(kItemB));
        }
    }
}

TEST_F(WorkshopTest, SubscribedItemsFillAListInTheLibrarysOrder)
{
    Start();
    const int32_t list = DS_List_Create();
    // An entry put in beforehand makes the clearing visible: without it, an untouched list would
    // be empty as well.
    DS_List_AddInt64(list, 99);
    const Value index {double(list)};
    EXPECT_EQ(CallReal("steam_ugc_num_subscribed_items"), 0);
    EXPECT_EQ(CallReal("steam_ugc_get_subscribed_items", {&index}), 0);
    EXPECT_EQ(DS_List_Get(list)->Size(), 0) << "cleared even without items";

    // The ids are deliberately out of numeric order, so a sorted list would fail. The small id 5
    // must still arrive as a 64-bit value, not as a real.
    FakeSteam().workshop.subscribed = {kItemB, kItemA, 5};
    EXPECT_EQ(CallReal("steam_ugc_num_subscribed_items"), 3);
    EXPECT_EQ(CallReal("steam_ugc_get_subscribed_items", {&index}), 3);
    CDS_List* l = DS_List_Get(list);
    ASSERT_EQ(l->Size(), 3);
    const int64_t expected[] = {int64_t(kItemB), int64_t(kItemA), 5};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(l->GetElement(i)->Kind(), VALUE_INT64);
        EXPECT_EQ(l->GetElement(i)->v64, expected[i]);
    }
    // Index -1 names no list, so the answer is 0 although three items are subscribed.
    const Value negative(-1.0);
    EXPECT_EQ(CallReal("steam_ugc_get_subscribed_items", {&negative}), 0);
}

TEST_F(WorkshopTest, InstallAndUpdateInfoFillTheirMaps)
{
    Start();
    Install(kItemA, std::string(600, 'f'));  // longer than the info area
    const Id64 item(kItemA);
    const Value none(-1.0);
    EXPECT_EQ(CallReal("steam_ugc_get_item_install_info", {&item, &none}), 1);
    EXPECT_EQ(WhitelistLines(), 1) << "whitelisted without a map";

    const int32_t map = DS_Map_Create();
    const Value index {double(map)};
    EXPECT_EQ(CallReal("steam_ugc_get_item_install_info", {&item, &index}), 1);
    EXPECT_EQ(DS_Map_Get(map)->Size(), 3);
    const char* folder = RValue_GetStringText(MapValue(map, "folder"));
    // The folder name alone has 600 letters; 511 characters and the terminator fill an area of 512
    // bytes.
    EXPECT_EQ(std::strlen(folder), 511u) << "taken up to the area and terminated";
    EXPECT_EQ(MapValue(map, "size_on_disk")->val, 4096);
    EXPECT_EQ(MapValue(map, "legacy_item")->val, 0);

    // Refused: the map is left empty.
    const Id64 unknown(kItemB);
    // The map still holds three keys from the successful call, so a size of 0 proves that it is
    // emptied even when the library refuses.
    EXPECT_EQ(CallReal("steam_ugc_get_item_install_info", {&unknown, &index}), 0);
    EXPECT_EQ(DS_Map_Get(map)->Size(), 0);
    EXPECT_EQ(CallReal("steam_ugc_get_item_update_info", {&unknown, &index}), 0);
    EXPECT_EQ(DS_Map_Get(map)->Size(), 0);

    // Looking the id up here creates its entry, so the id held by "unknown" is known to the fake
    // from now on.
    FakeWorkshopItem& b = FakeSteam().workshop.items[kItemB];
    b.state = k_EItemStateNeedsUpdate | k_EItemStateDownloadPending | k_EItemStateInstalled;
    b.download_info = true;
    // 2^33 does not fit 32 bits, and the total is larger by one so that the two counts cannot be
    // swapped unnoticed. Both are exact as doubles.
    b.bytes_downloaded = 1ull << 33;
    b.bytes_total = (1ull << 33) + 1;
    EXPECT_EQ(CallReal("steam_ugc_get_item_update_info", {&unknown, &index}), 1);
    // The three state bits set above must read 1, and the two left out, downloading and legacy,
    // must read 0.
    const std::pair<const char*, double> keys[] = {
        {"needs_update", 1},           {"is_downloading", 0},    {"bytes_downloaded", double(1ull << 33)},
        {"bytes_total", double((1ull << 33) + 1)}, {"is_legacy", 0}, {"is_download_pending", 1},
        {"is_installed", 1},
    };
    EXPECT_EQ(DS_Map_Get(map)->Size(), 7);
    for (const auto& [name, value] : keys) {
        SCOPED_TRACE(name);
        ASSERT_NE(MapValue(map, name), nullptr);
        EXPECT_EQ(MapValue(map, name)->val, value);
    }
}

TEST_F(WorkshopTest, DownloadsLandInTheSaveAreaOnly)
{
    Start();
    const Id64 content(0x0200000000000077ull);
    const Value dest("mods/arena.bin");
    const double id = CallReal("steam_ugc_download", {&content, &dest});
    // The relative destination is joined to the save area before it reaches the library; the event
    // below gives the script its own relative name back.
    EXPECT_EQ(LastCall(), "UGCDownloadToLocation " + std::to_string(0x0200000000000077ull) + " " +
                                              LoadSave_GetSaveArea() + "mods/arena.bin 0");
    RemoteStorageDownloadUGCResult_t record {};
    record.m_eResult = k_EResultOK;
    record.m_hFile = 0x0200000000000077ull;
    // With no terminator in the field, the name has to be read by the field's size. The text
    // expected below is exactly that many letters.
    std::memset(record.m_pchFileName, 'n', sizeof record.m_pchFileName);  // unterminated
    const std::vector<SteamEvent> events = Answer(record);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Real("id"), id);
    EXPECT_EQ(events[0].Text("event_type"), "ugc_download");
    EXPECT_EQ(events[0].Real("result"), 1);
    EXPECT_EQ(events[0].Text("original_filename"), std::string(sizeof record.m_pchFileName, 'n'));
    EXPECT_EQ(events[0].Text("dest_filename"), "mods/arena.bin");
    EXPECT_EQ(events[0].int64s.at("ugc_handle"), int64_t(0x0200000000000077ull));

    const std::string absolute = (root / "elsewhere.bin").string();
    // "mods/../../x" goes down one folder and up two, ending above the save area although it
    // starts inside. The other names climb at once, are absolute, or are empty.
    for (const char* name : {"../x", "mods/../../x", absolute.c_str(), ""}) {
        SCOPED_TRACE(name);
        // The journal's length is compared after the call, so a refusal has to come before the
        // library is asked at all.
        const size_t calls = FakeSteam().journal.size();
        const Value bad(name);
        EXPECT_EQ(CallReal("steam_ugc_download", {&content, &bad}), -1);
        EXPECT_EQ(FakeSteam().journal.size(), calls);
        EXPECT_EQ(log.lines.back(), std::string("steam_ugc_download: refused destination ") + name + "\n");
    }
}

TEST_F(WorkshopTest, ItemUpdatesPassTagsContentAndPreviewFoundBesideTheGame)
{
    Start();
    const Value app(480.0);
    const Id64 item(kItemA);
    const int64_t update = CallInt64("steam_ugc_start_item_update", {&app, &item});
    EXPECT_EQ(uint64_t(update), 0x7000000000000001ull);
    // The update handle needs 63 bits, so it goes back to the built-ins as a 64-bit value and not
    // as a real.
    const Id64 handle {uint64_t(update)};
    const std::string h = std::to_string(update);

    // Only the texts of the array pass.
    Value tags;
    {
        // The inner scope ends these values before the call, so the array alone has to provide the
        // tags.
        Value a("duel"), n(3.0), b("arena");
        RValue_ArraySetElement(&tags.v, &a.v, 0);
        RValue_ArraySetElement(&tags.v, &n.v, 1);
        RValue_ArraySetElement(&tags.v, &b.v, 2);
    }
    EXPECT_EQ(CallReal("steam_ugc_set_item_tags", {&handle, &tags}), 1);
    EXPECT_EQ(FakeSteam().workshop.tags_passed, (std::vector<std::string> {"duel", "arena"}));
    // No text remains of an array holding just a number, so the built-in answers 0 without calling
    // the library.
    Value numbers;
    {
        Value n(3.0);
        RValue_ArraySetElement(&numbers.v, &n.v, 0);
    }
    size_t calls = FakeSteam().journal.size();
    EXPECT_EQ(CallReal("steam_ugc_set_item_tags", {&handle, &numbers}), 0);
    EXPECT_EQ(FakeSteam().journal.size(), calls);

    // The content folder exists only beside the game.
    fs::create_directories(game / "content");
    const Value content("content");
    EXPECT_EQ(CallReal("steam_ugc_set_item_content", {&handle, &content}), 1);
    EXPECT_EQ(LastCall(), "SetItemContent " + h + " " + (game / "content").string());
    EXPECT_EQ(LogCount("Found content directory: " + (game / "content").string() + "\n"), 1);
    EXPECT_EQ(log.lines.back(), "SetItemContent result=1\n");

    // A preview in the save area wins over one beside the game.
    WriteFile(game / "preview.png", "png");
    WriteFile(LoadSave_GetSaveArea() + "preview.png", "png");
    const Value preview("preview.png");
    // With the setter refusing, the call still reaches the library and its refusal becomes the
    // answer 0. A preview that is not found, tested below, also answers 0 but makes no call.
    FakeSteam().workshop.setters_accept = false;
    EXPECT_EQ(CallReal("steam_ugc_set_item_preview", {&handle, &preview}), 0);
    EXPECT_EQ(LastCall(), "SetItemPreview " + h + " " + LoadSave_GetSaveArea() + "preview.png");
    EXPECT_EQ(log.lines.back(), "SetItemPreview result=0\n");
    // Switched back so that the zeros for the missing paths below cannot come from a refusing
    // setter.
    FakeSteam().workshop.setters_accept = true;

    calls = FakeSteam().journal.size();
    const Value missing("missing");
    EXPECT_EQ(CallReal("steam_ugc_set_item_content", {&handle, &missing}), 0);
    EXPECT_EQ(log.lines.back(), "ERROR:failed to find content directory missing\n");
    EXPECT_EQ(CallReal("steam_ugc_set_item_preview", {&handle, &missing}), 0);
    EXPECT_EQ(log.lines.back(), "ERROR:failed to find preview file missing\n");
    EXPECT_EQ(FakeSteam().journal.size(), calls);

    const Value note("balance");
    const double id = CallReal("steam_ugc_submit_item_update", {&handle, &note});
    EXPECT_EQ(LastCall(), "SubmitItemUpdate " + h + " balance");
    const std::vector<SteamEvent> events = Answer(SubmitItemUpdateResult_t {k_EResultOK, true});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Real("id"), id);
    EXPECT_EQ(events[0].Text("event_type"), "ugc_update_item");
    EXPECT_EQ(events[0].Real("legal_agreement_required"), 1);

    const Value consumer(480.0), type(0.0);
    const double created = CallReal("steam_ugc_create_item", {&consumer, &type});
    EXPECT_EQ(LastCall(), "CreateItem 480 0");
    // The agreement flag is false here and true in the update's answer above, so both values of
    // "legal_agreement_required" are covered.
    const std::vector<SteamEvent> made = Answer(CreateItemResult_t {k_EResultOK, kItemB, false});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Real("id"), created);
    EXPECT_EQ(made[0].Text("event_type"), "ugc_create_item");
    EXPECT_EQ(made[0].Real("legal_agreement_required"), 0);
    EXPECT_EQ(made[0].int64s.at("published_file_id"), int64_t(kItemB));
}

TEST_F(WorkshopTest, UpdateProgressNamesEachStatus)
{
    Start();
    const char* const names[] = {"Invalid",          "PreparingConfig",      "PreparingContent",
                                 "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
    // Tries one number beyond each end of the table. The range check on the expected side keeps -1
    // and 6 from indexing names.
    for (int32_t status = -1; status <= 6; ++status)
        EXPECT_STREQ(Steam_UGC_UpdateStatusName(status), status >= 0 && status <= 5 ? names[status] : "unknown");

    const int32_t map = DS_Map_Create();
    DS_Map_AddReal(map, "kept", 1);
    FakeSteam().workshop.update_status = 3;
    FakeSteam().workshop.bytes_processed = 10;
    FakeSteam().workshop.bytes_total = 20;
    const Id64 handle(0x7000000000000001ull);
    const Value none(-1.0), index {double(map)};
    EXPECT_EQ(CallReal("steam_ugc_get_item_update_progress", {&handle, &none}), 1);
    // No map was given, so the existing one keeps its single key; the answer is 1 all the same.
    EXPECT_EQ(DS_Map_Get(map)->Size(), 1);
    FakeSteam().workshop.update_status = 0;
    EXPECT_EQ(CallReal("steam_ugc_get_item_update_progress", {&handle, &index}), 1);
    // Had "kept" stayed, there would be five keys. Status 0, "Invalid", still answers 1 and fills
    // the map.
    EXPECT_EQ(DS_Map_Get(map)->Size(), 4) << "cleared first";
    EXPECT_EQ(MapValue(map, "status_code")->val, 0);
    EXPECT_STREQ(RValue_GetStringText(MapValue(map, "status_string")), "Invalid");
    EXPECT_EQ(MapValue(map, "bytes_processed")->val, 10);
    EXPECT_EQ(MapValue(map, "bytes_total")->val, 20);
}

TEST_F(WorkshopTest, QueryMakersPassTheRunningUserAndApplication)
{
    FakeSteam().steam_id = 0x01100001F0000005ull;
    Start();
    // Each argument has its own number, so two swapped ones would show up in the journal line.
    const Value a(1.0), b(2.0), c(3.0), page(4.0), account(77.0), creator(5.0), consumer(6.0);
    EXPECT_EQ(uint64_t(CallInt64("steam_ugc_create_query_user", {&a, &b, &c, &page})), 0x5000000000000001ull);
    // 4026531845 is 0xF0000005, the low half of the user's 64-bit id. The short form fills in 0 as
    // creator and the running application, 480, as consumer.
    EXPECT_EQ(LastCall(), "CreateQueryUserUGCRequest 4026531845 1 2 3 0 480 4");
    CallInt64("steam_ugc_create_query_user_ex", {&a, &b, &c, &page, &account, &creator, &consumer});
    // The script gives the page fourth and the account fifth; the library receives the account
    // first and the page last.
    EXPECT_EQ(LastCall(), "CreateQueryUserUGCRequest 77 1 2 3 5 6 4");
    CallInt64("steam_ugc_create_query_all", {&a, &b, &page});
    EXPECT_EQ(LastCall(), "CreateQueryAllUGCRequest 1 2 0 480 4");
    CallInt64("steam_ugc_create_query_all_ex", {&a, &b, &page, &creator, &consumer});
    EXPECT_EQ(LastCall(), "CreateQueryAllUGCRequest 1 2 5 6 4");

    const Id64 query(9);
    // A flag of 2 separates the two kinds of option: on/off options pass it on as 1, while the
    // number of days and the cache setting pass 2.
    const Value text("sword"), flag(2.0);
    const std::string q = " 9 ";
    const std::pair<const char*, std::string> options[] = {
        {"steam_ugc_query_set_cloud_filename_filter", "SetCloudFileNameFilter" + q + "sword"},
        {"steam_ugc_query_set_search_text", "SetSearchText" + q + "sword"},
        {"steam_ugc_query_add_required_tag", "AddRequiredTag" + q + "sword"},
        {"steam_ugc_query_add_excluded_tag", "AddExcludedTag" + q + "sword"},
        {"steam_ugc_query_set_match_any_tag", "SetMatchAnyTag" + q + "1"},
        {"steam_ugc_query_set_ranked_by_trend_days", "SetRankedByTrendDays" + q + "2"},
        {"steam_ugc_query_set_return_long_description", "SetReturnLongDescription" + q + "1"},
        {"steam_ugc_query_set_return_total_only", "SetReturnTotalOnly" + q + "1"},
        {"steam_ugc_query_set_allow_cached_response", "SetAllowCachedResponse" + q + "2"},
    };
    // Every option is tried with the library accepting and refusing: the same line must reach the
    // journal both times, and only the answer changes from 1 to 0.
    for (bool accept : {true, false}) {
        FakeSteam().workshop.setters_accept = accept;
        for (const auto& [builtin, line] : options) {
            SCOPED_TRACE(builtin);
            const bool text_option = line.find("sword") != std::string::npos;
            EXPECT_EQ(CallReal(builtin, {&query, text_option ? &text : &flag}), accept ? 1 : 0);
            EXPECT_EQ(LastCall(), line);
        }
    }
}

TEST_F(WorkshopTest, QueryAnswersListTheGivenResultsAndAlwaysReleaseTheQuery)
{
    Start();
    FakeWorkshop& w = FakeSteam().workshop;
    w.query_results[0] = Details(kItemA, "Arena");
    w.query_results[2] = Details(kItemB, "Keep");  // index 1 is refused
    const Id64 query(0x5000000000000009ull);
    const std::string release = "ReleaseQueryUGCRequest " + std::to_string(0x5000000000000009ull);

    struct Case {
        const char* what;
        int32_t result;
        uint32_t returned;
        bool io_failure;
        bool listed;
    };
    // The last two cases also claim three returned results, so the count alone must not produce a
    // list; the result code and the I/O flag decide as well.
    const Case cases[] = {
        {"three returned, one refused", k_EResultOK, 3, false, true},
        {"none returned", k_EResultOK, 0, false, false},
        {"failed", 2, 3, false, false},
        {"I/O failure", k_EResultOK, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lists().clear();
        const double id = CallReal("steam_ugc_send_query", {&query});
        EXPECT_EQ(LastCall(), "SendQueryUGCRequest " + std::to_string(0x5000000000000009ull));
        const std::vector<SteamEvent> events =
            Answer(SteamUGCQueryCompleted_t {0x5000000000000009ull, c.result, c.returned, 12, true}, c.io_failure);
        // Checked in each case, failures included: the release has to be the last call made to the
        // library.
        EXPECT_EQ(LastCall(), release);
        ASSERT_EQ(events.size(), 1u);
        const SteamEvent& e = events[0];
        EXPECT_EQ(e.Real("id"), id);
        EXPECT_EQ(e.Text("event_type"), "ugc_query");
        EXPECT_EQ(e.Real("result"), c.io_failure ? 0 : c.result);
        EXPECT_EQ(e.int64s.at("ugc_query_handle"), int64_t(0x5000000000000009ull));
        // Looks for the key itself, so a list left out is told apart from a list that is present
        // but empty.
        EXPECT_EQ(e.reals.count("results_list"), c.listed ? 1u : 0u);
        // After an I/O failure the counts are not checked; the id, the type, the handle and a
        // result of 0 are.
        if (!c.io_failure) {
            EXPECT_EQ(e.Real("num_results"), c.returned);
            EXPECT_EQ(e.Real("total_matching"), 12);
            EXPECT_EQ(e.Real("cached_data"), 1);
        }
        if (c.listed) {
            ASSERT_EQ(Lists().size(), 1u);
            // The refused result at index 1 leaves no gap: indices 0 and 2 become the two entries,
            // in that order.
            EXPECT_EQ(Lists()[0], (std::vector<ListedItem> {{int64_t(kItemA), "Arena"}, {int64_t(kItemB), "Keep"}}));
        }
    }
}

TEST_F(WorkshopTest, ItemDetailsAddTheItemsKeysOnlyWhenFound)
{
    Start();
    const Id64 item(kItemA);
    const Value age(60.0);
    for (int32_t result : {k_EResultOK, 9}) {
        SCOPED_TRACE(result);
        const double id = CallReal("steam_ugc_request_item_details", {&item, &age});
        EXPECT_EQ(LastCall(), "RequestUGCDetails " + std::to_string(kItemA) + " 60");
        SteamUGCRequestUGCDetailsResult_t record {};
        // The record carries the title and tags in the failing round too, so their absence from
        // that event shows that they were held back, not that they were empty.
        record.m_details = Details(kItemA, "Arena");
        // The success code sits inside the details, and the call itself completes without an I/O
        // failure in both rounds.
        record.m_details.m_eResult = result;
        const std::vector<SteamEvent> events = Answer(record);
        ASSERT_EQ(events.size(), 1u);
        const SteamEvent& e = events[0];
        EXPECT_EQ(e.Real("id"), id);
        EXPECT_EQ(e.Text("event_type"), "ugc_item_details");
        EXPECT_EQ(e.Real("result"), result);
        EXPECT_EQ(e.Real("cached_data"), 0);
        if (result != k_EResultOK) {
            EXPECT_EQ(e.Text("title"), "<none>");
            EXPECT_EQ(e.int64s.count("published_file_id"), 0u);
            continue;
        }
        EXPECT_EQ(e.int64s.at("published_file_id"), int64_t(kItemA));
        EXPECT_EQ(e.Text("title"), "Arena");
        EXPECT_EQ(e.Text("tags"), std::string(sizeof record.m_details.m_rgchTags, 'x'));
        EXPECT_EQ(e.int64s.at("steam_id_owner"), int64_t(0x01100001F0000005ull));
        // The low half of the owner's id as a positive real, 4026531845; the full id is checked
        // above as a 64-bit value.
        EXPECT_EQ(e.Real("account_id_owner"), double(0xF0000005u));
        EXPECT_EQ(e.Real("score"), 0.5);
        EXPECT_EQ(e.Real("banned"), 1);
        EXPECT_EQ(e.Real("accepted_for_use"), 0);
        // Adding up the three maps gives 4 + 27 - 1 = 30 keys, so a key added to or dropped from
        // the event fails here even if no other line mentions it.
        EXPECT_EQ(e.reals.size() + e.texts.size() + e.int64s.size(), 4u + 27u - 1u)
            << "the event's four keys and the item's, whose \"result\" is already there";
    }
}

}  // namespace
