// The Steam overlay, persona names and screenshots: refused dialog indices,
// the overlay notices, names posted at once or when fetched, one answer per
// screenshot request, and the files handed to the user's library.
#include "steam_test_support.h"

namespace {

using namespace steam_test;

TEST_F(SteamTest, OverlayDialogsOutsideTheSixAreRefusedWithoutALibraryCall)
{
    // The overlay flag, callbacks and services exist only once start-up has run, and their journal
    // lines would spoil the exact comparison below, which is why each pass clears the journal
    // first.
    Start();
    const char* const names[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup", "Achievements"};
    // Runs one step past each end of the table. Indices -1 and 6 must return 0 and leave the
    // journal empty, while 0 to 5 return 1 and journal the name at that position. The names are
    // read only when the index is known, so the two outer passes stay clear of the array bounds.
    for (int index = -1; index <= 6; ++index) {
        SCOPED_TRACE(index);
        FakeSteam().journal.clear();
        const Value dialog {double(index)};
        const bool known = index >= 0 && index < 6;
        EXPECT_EQ(CallReal("steam_activate_overlay", {&dialog}), known ? 1 : 0);
        const std::vector<std::string> expected =
            known ? std::vector<std::string> {std::string("ActivateGameOverlay ") + names[index]}
                  : std::vector<std::string> {};
        EXPECT_EQ(FakeSteam().journal, expected);
    }
}

TEST_F(SteamTest, TheOverlayOpensOnPagesStoresAndUsers)
{
    Start();
    const Value url("https://example.org/duel"), store(480.0), dialog("steamid");
    Value user;
    // The id is set as a 64-bit integer because a double cannot hold it: near this size doubles
    // lie 16 apart, so 76561197960287930 would turn into 76561197960287936 and the journal line
    // would differ.
    user.v.v64 = 76561197960287930;
    user.v.kind = VALUE_INT64;
    EXPECT_EQ(CallReal("steam_activate_overlay_browser", {&url}), 1);
    EXPECT_EQ(CallReal("steam_activate_overlay_store", {&store}), 1);
    EXPECT_EQ(CallReal("steam_activate_overlay_user", {&dialog, &user}), 1);
    const std::vector<std::string> expected = {
        "ActivateGameOverlayToWebPage https://example.org/duel",
        "ActivateGameOverlayToStore 480 0",
        "ActivateGameOverlayToUser steamid 76561197960287930",
    };
    // Start-up has already journalled its registrations, so the comparison takes just the last
    // three lines. Those earlier lines also guarantee that stepping back three stays inside the
    // vector.
    EXPECT_EQ(std::vector<std::string>(FakeSteam().journal.end() - 3, FakeSteam().journal.end()), expected);
}

TEST_F(SteamTest, TheOverlayFlagFollowsItsNotices)
{
    FakeSteam().overlay_enabled = true;
    Start();
    EXPECT_EQ(CallReal("steam_is_overlay_enabled"), 1);
    // No Steam_Update runs between the change and the next call, so the enabled answer must come
    // from the library each time. The activated flag below is different: it is remembered from the
    // latest notice and changes when callbacks are run.
    FakeSteam().overlay_enabled = false;
    EXPECT_EQ(CallReal("steam_is_overlay_enabled"), 0);

    EXPECT_EQ(CallReal("steam_is_overlay_activated"), 0);
    FakeSteam_Notice(GameOverlayActivated_t {1});
    Steam_Update();
    EXPECT_EQ(CallReal("steam_is_overlay_activated"), 1);
    EXPECT_EQ(log.lines.back(), "Steam overlay now active\n");
    FakeSteam_Notice(GameOverlayActivated_t {0});
    Steam_Update();
    EXPECT_EQ(CallReal("steam_is_overlay_activated"), 0);
    EXPECT_EQ(log.lines.back(), "Steam overlay now inactive\n");
}

TEST_F(SteamTest, AKnownPersonaNameReachesScriptsInTheNextAsynchronousPass)
{
    constexpr uint64_t kFriend = 0x0110000180000002ull;
    FakeSteam().known_names[kFriend] = "Rival";
    Start();
    Value user;
    user.v.v64 = int64_t(kFriend);
    user.v.kind = VALUE_INT64;
    // Read before the call, since the call itself takes this id and moves the counter on.
    const double expected_id = AsyncRequest_NextId();
    const double id = CallReal("steam_get_user_persona_name", {&user});
    EXPECT_EQ(id, expected_id);
    EXPECT_EQ(FakeSteam_Count("RequestUserInformation " + std::to_string(kFriend) + " name"), 1);
    // Even a name the library already has is not posted from inside the call. The script first
    // receives the id, then finds the same id in the event of the next asynchronous pass.
    EXPECT_TRUE(Events().empty());

    Event_HandleAsync();
    ASSERT_EQ(Events().size(), 1u);
    const SteamEvent& e = Events()[0];
    EXPECT_EQ(e.Real("id"), id);
    EXPECT_EQ(e.Text("event_type"), "user_persona_name");
    EXPECT_EQ(e.Text("persona_name"), "Rival");
    EXPECT_EQ(e.int64s.at("steamid"), int64_t(kFriend));
    EXPECT_EQ(AsyncRequest_NextId(), expected_id + 2) << "the id, then the posted event's own record";
}

TEST_F(SteamTest, AFetchedPersonaNameArrivesWithItsNoticeUnderTheIdGivenOut)
{
    constexpr uint64_t kStranger = 0x0110000100000077ull;
    Start();
    Value user;
    user.v.v64 = int64_t(kStranger);
    user.v.kind = VALUE_INT64;
    const double id = CallReal("steam_get_user_persona_name", {&user});
    EXPECT_EQ(CallReal("steam_get_user_persona_name", {&user}), id) << "one pending id per user";
    EXPECT_TRUE(Step().empty());

    // Another user's notice, or one without the name, does not answer it.
    FakeSteam().known_names[kStranger] = "Stranger";
    // The name is put into the library first, so a wrong match here would have a name to post.
    // Silence therefore shows that both the user and the name-change flag are checked. The second
    // notice has the right user but carries flag 0x0002 alone.
    FakeSteam_Notice(PersonaStateChange_t {kStranger + 1, k_EPersonaChangeName});
    FakeSteam_Notice(PersonaStateChange_t {kStranger, 0x0002});
    EXPECT_TRUE(Step().empty());

    FakeSteam_Notice(PersonaStateChange_t {kStranger, k_EPersonaChangeName});
    const std::vector<SteamEvent> events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Real("id"), id);
    EXPECT_EQ(events[0].Text("event_type"), "user_persona_name");
    EXPECT_EQ(events[0].Text("persona_name"), "Stranger");
    EXPECT_EQ(events[0].int64s.at("steamid"), int64_t(kStranger));

    // Answered once: a later notice posts nothing.
    FakeSteam_Notice(PersonaStateChange_t {kStranger, k_EPersonaChangeName});
    EXPECT_TRUE(Step().empty());
}

TEST_F(SteamTest, ScreenshotRequestsAnswerOnceHoweverManyNoticesCame)
{
    Start();
    EXPECT_EQ(CallReal("steam_is_screenshot_requested"), 0);
    FakeSteam_Notice(ScreenshotRequested_t {});
    FakeSteam_Notice(ScreenshotRequested_t {});
    Steam_Update();
    // Two notices came before one update, yet they leave a single pending request. Reading it
    // clears it, so the answers are 1 and then 0, not 1 twice.
    EXPECT_EQ(CallReal("steam_is_screenshot_requested"), 1);
    EXPECT_EQ(CallReal("steam_is_screenshot_requested"), 0);
}

TEST_F(SteamTest, AScreenshotFileIsSentFromTheSaveAreaElseBesideTheGame)
{
    Start();
    WriteFile(game / "shot.png", "png");
    const Value shot("shot.png"), width(640.0), height(360.0);
    EXPECT_EQ(CallReal("steam_send_screenshot", {&shot, &width, &height}), 7);
    EXPECT_EQ(FakeSteam().journal.back(), "AddScreenshotToLibrary " + (game / "shot.png").string() + " - 640x360");

    // From here both folders hold a shot.png. The journalled path must now be the one in the save
    // area, which shows that it is tried before the game's folder.
    const std::string saved = LoadSave_GetSaveArea() + "shot.png";
    WriteFile(saved, "png");
    EXPECT_EQ(CallReal("steam_send_screenshot", {&shot, &width, &height}), 8);
    EXPECT_EQ(FakeSteam().journal.back(), "AddScreenshotToLibrary " + saved + " - 640x360");

    // A file found in neither place ends with -1 before the library is reached, so the journal
    // must keep its length.
    const size_t calls = FakeSteam().journal.size();
    const Value missing("missing.png");
    EXPECT_EQ(CallReal("steam_send_screenshot", {&missing, &width, &height}), -1);
    EXPECT_EQ(log.lines.back(), "steam_send_screenshot: failed to find file missing.png\n");
    EXPECT_EQ(FakeSteam().journal.size(), calls);
}

}  // namespace
