// Steam cloud files and the two-share workshop publish through the
// stand-in library: queries, writes that never read past the text, reads,
// plain shares and one publish at a time.
#include "data/save_area.h"
#include "steam_test_support.h"

namespace {

using namespace steam_test;

// Calls the steam_* functions by name against the fake library and checks both the answer and what
// the library was asked to do. A test fills FakeSteam().cloud_files, calls Start() and then makes
// its calls. A share or publish stays open until the test queues a result with AnswerShare or
// FakeSteam_Answer and calls Step(). Expectations compare whole lines of the fake's journal, its
// call list and the captured log, so the wording and order of those lines matter.
class SteamCloud : public SteamTest {
protected:
    // The library answers the latest share of that file.
    void AnswerShare(const std::string& name, int32_t result, bool io_failure = false)
    {
        // The lookup gives 0 when no such share was started. The assertion then leaves only this
        // helper; the calling test carries on with the failure recorded.
        const SteamAPICall_t call = FakeSteam_Call("FileShare " + name);
        ASSERT_NE(call, 0u) << name;
        RemoteStorageFileShareResult_t record {};
        record.m_eResult = result;
        // The IO failure travels beside the record, so a record saying k_EResultOK can still
        // arrive as a failure.
        FakeSteam_Answer(call, record, io_failure);
    }
    // Title and description are fixed, so the resulting publish lines differ only in the two file
    // names. An empty preview asks for a publish without one.
    double Publish(const char* file, const char* preview)
    {
        const Value f(file), p(preview), title("Arena"), description("A new arena");
        return CallReal("steam_publish_workshop_file", {&f, &p, &title, &description});
    }
    // Searching backwards from position 0 can match only at the start of a line, so publishes
    // count whatever their arguments, unlike with FakeSteam_Count, which needs the whole line.
    int Publishes() const
    {
        int n = 0;
        for (const auto& [line, call] : FakeSteam().calls) n += line.rfind("PublishWorkshopFile ", 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(SteamCloud, QueriesAnswerFromTheLibrary)
{
    FakeSteam().cloud_files = {{"save.txt", "12345"}};
    Start();
    const Value save("save.txt"), missing("missing.txt");
    EXPECT_EQ(CallReal("steam_is_cloud_enabled_for_app"), 1);
    EXPECT_EQ(CallReal("steam_is_cloud_enabled_for_account"), 1);
    // Changed after Start(), so the second pair of answers shows that the flags are asked for
    // again and not remembered.
    FakeSteam().cloud_app_enabled = false;
    FakeSteam().cloud_account_enabled = false;
    EXPECT_EQ(CallReal("steam_is_cloud_enabled_for_app"), 0);
    EXPECT_EQ(CallReal("steam_is_cloud_enabled_for_account"), 0);
    EXPECT_EQ(CallReal("steam_get_quota_total"), 1000000);
    EXPECT_EQ(CallReal("steam_get_quota_free"), 750000);

    EXPECT_EQ(CallReal("steam_file_exists", {&save}), 1);
    EXPECT_EQ(CallReal("steam_file_size", {&save}), 5);
    EXPECT_EQ(CallReal("steam_file_persisted", {&save}), 1);
    EXPECT_EQ(CallReal("steam_file_exists", {&missing}), 0);
    EXPECT_EQ(CallReal("steam_file_persisted", {&missing}), 0);
    EXPECT_EQ(CallReal("steam_file_delete", {&missing}), 0);
    EXPECT_EQ(CallReal("steam_file_delete", {&save}), 1);
    EXPECT_EQ(CallReal("steam_file_exists", {&save}), 0);
}

TEST_F(SteamCloud, WriteForgetsWritesAndSyncsEveryPlatformTakingAtMostTheTextsBytes)
{
    Start();
    // Starting up journals lines of its own, which would spoil the exact comparison below.
    FakeSteam().journal.clear();
    // Against the five bytes of "hello", 3 writes "hel", 100000 is cut to 5, and -4 becomes 0. The
    // fake refuses negative sizes, so the 1 answered for -4 shows the size was raised before the
    // library saw it.
    const Value name("save.txt"), text("hello"), three(3.0), large(100000.0), negative(-4.0);
    EXPECT_EQ(CallReal("steam_file_write", {&name, &text, &three}), 1);
    EXPECT_EQ(FakeSteam().journal,
              (std::vector<std::string> {"FileForget save.txt", "FileWrite save.txt 3", "SetSyncPlatforms save.txt"}));
    EXPECT_EQ(FakeSteam().cloud_files["save.txt"], "hel");
    EXPECT_EQ(FakeSteam().sync_platforms["save.txt"], 0xFFFFFFFFu);

    EXPECT_EQ(CallReal("steam_file_write", {&name, &text, &large}), 1);
    EXPECT_EQ(FakeSteam().cloud_files["save.txt"], "hello");
    EXPECT_EQ(CallReal("steam_file_write", {&name, &text, &negative}), 1);
    EXPECT_EQ(FakeSteam().cloud_files["save.txt"], "");

    // Cleared so that the SetSyncPlatforms lines of the successful writes are not counted; a
    // refused write must add none.
    FakeSteam().journal.clear();
    FakeSteam().file_write_succeeds = false;
    EXPECT_EQ(CallReal("steam_file_write", {&name, &text, &three}), 0);
    EXPECT_EQ(FakeSteam_Count("SetSyncPlatforms save.txt"), 0);
}

TEST_F(SteamCloud, ALocalFileIsWrittenFromTheSaveAreaElseFromBesideTheGame)
{
    Start();
    // The explicit length, 2 + 1 + 4 = 7, keeps the zero byte and what follows it, so the copy is
    // checked as binary data.
    WriteFile(game / "level.dat", std::string("be\0side", 7));
    const Value cloud("level"), local("level.dat"), missing("none.dat");
    EXPECT_EQ(CallReal("steam_file_write_file", {&cloud, &local}), 1);
    EXPECT_EQ(FakeSteam().cloud_files["level"], std::string("be\0side", 7));

    // Both places now hold level.dat, so this shows which one wins.
    WriteFile(LoadSave_GetSaveArea() + "level.dat", "saved");
    EXPECT_EQ(CallReal("steam_file_write_file", {&cloud, &local}), 1);
    EXPECT_EQ(FakeSteam().cloud_files["level"], "saved");

    FakeSteam().journal.clear();
    EXPECT_EQ(CallReal("steam_file_write_file", {&cloud, &missing}), 0);
    EXPECT_EQ(log.lines.back(), "Failed to find local file none.dat\n");
    // The local file is looked for before the library is touched: not even a FileForget may have
    // happened.
    EXPECT_TRUE(FakeSteam().journal.empty());
}

TEST_F(SteamCloud, ReadAnswersTheContentUpToAZeroByteOrAnEmptyText)
{
    FakeSteam().cloud_files = {{"save.txt", "hello"}, {"empty", ""}, {"binary", std::string("ab\0cd", 5)},
                               {"huge", "x"}};
    // The fake claims 100 * 1024 * 1024 = 104857600 bytes while holding one, so the size limit is
    // tested without a large file.
    FakeSteam().reported_sizes["huge"] = 100 * 1024 * 1024;
    Start();
    log.lines.clear();  // the start-up's own lines
    const Value save("save.txt"), empty("empty"), binary("binary"), missing("missing"), huge("huge");
    EXPECT_EQ(CallText("steam_file_read", {&save}), "hello");
    EXPECT_EQ(CallText("steam_file_read", {&binary}), "ab");
    EXPECT_EQ(CallText("steam_file_read", {&empty}), "");
    // An existing but empty file answers the same text as a failed read, and only the silent log
    // tells them apart.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(CallText("steam_file_read", {&missing}), "");
    EXPECT_EQ(log.lines.back(), "File read failed: file does not exist\n");
    EXPECT_EQ(CallText("steam_file_read", {&huge}), "");
    EXPECT_EQ(log.lines.back(), "File read failed: file of 104857600 bytes is too large\n");
    EXPECT_EQ(FakeSteam_Count("FileRead huge 104857600"), 0);
    // A short read is no content.
    FakeSteam().reported_sizes["save.txt"] = 9;
    // The library now claims 9 bytes but FileRead delivers 5, so the "hello" it did read is not
    // answered.
    EXPECT_EQ(CallText("steam_file_read", {&save}), "");
}

TEST_F(SteamCloud, PlainSharesStartOnlyForExistingFilesAndLogTheirOutcome)
{
    FakeSteam().cloud_files = {{"save.txt", "1"}};
    Start();
    const Value save("save.txt"), missing("missing");
    EXPECT_EQ(CallReal("steam_file_share", {&missing}), 0);
    EXPECT_EQ(log.lines.back(), "File share failed: \"missing\" does not exist, must write first\n");
    const struct {
        int32_t result;
        bool io_failure;
        const char* line;
    } cases[] = {
        {k_EResultOK, false, "File share success\n"},
        {2, false, "File share failed with error: 2\n"},
        {k_EResultOK, true, "File share failed : IO Failure\n"},
    };
    // The same file is shared in each round, so AnswerShare has to find the newest call. The last
    // case pairs k_EResultOK with an IO failure, and the failure decides the logged line.
    for (const auto& c : cases) {
        log.lines.clear();
        EXPECT_EQ(CallReal("steam_file_share", {&save}), 1);
        AnswerShare("save.txt", c.result, c.io_failure);
        Step();
        EXPECT_EQ(log.lines, (std::vector<std::string> {"Uploading save.txt to cloud...\n", c.line}));
    }
    // The file still exists, so being logged off is the only reason left to refuse.
    FakeSteam().logged_on = false;
    EXPECT_EQ(CallReal("steam_file_share", {&save}), 0);
    EXPECT_EQ(log.lines.back(), "File share failed: must be logged on\n");
}

TEST_F(SteamCloud, APublishWithoutPreviewSharesOneFileThenPublishesAndOnlyOneRunsAtATime)
{
    FakeSteam().cloud_files = {{"arena.map", "1"}, {"other.map", "2"}};
    Start();
    EXPECT_EQ(Publish("arena.map", ""), 1);
    EXPECT_EQ(FakeSteam_Count("FileShare arena.map"), 1);
    // Only the file's share is out: an empty preview starts no share, and the publish itself has
    // to wait.
    EXPECT_EQ(FakeSteam().calls.size(), 1u);
    EXPECT_EQ(Publish("other.map", ""), 0);
    EXPECT_EQ(log.lines.back(), "Workshop publish already in progress...\n");

    AnswerShare("arena.map", k_EResultOK);
    Step();
    // The line reads file, preview in brackets, app id, title, description, visibility and file
    // type. A publish with tags would have the word tags before the last number.
    EXPECT_EQ(FakeSteam_Count("PublishWorkshopFile arena.map [] 480 Arena A new arena 0 0"), 1);
    EXPECT_EQ(Publish("other.map", ""), 0) << "still publishing";

    RemoteStoragePublishFileResult_t published {};
    published.m_eResult = k_EResultOK;
    FakeSteam_Answer(FakeSteam_Call("PublishWorkshopFile arena.map [] 480 Arena A new arena 0 0"), published);
    Step();
    EXPECT_TRUE(log.Has("workshop publish success\n"));

    EXPECT_EQ(Publish("other.map", ""), 1);
    AnswerShare("other.map", k_EResultOK);
    Step();
    // A publish that ends in an error must also make room for the next one, as the last line of
    // the test checks.
    published.m_eResult = 15;
    FakeSteam_Answer(FakeSteam_Call("PublishWorkshopFile other.map [] 480 Arena A new arena 0 0"), published);
    Step();
    EXPECT_EQ(log.lines.back(), "Error publishing to workshop - error code 15\n");
    EXPECT_EQ(Publish("arena.map", ""), 1);
}

TEST_F(SteamCloud, AFailedPreviewShareEndsThePublishWithoutPublishing)
{
    FakeSteam().cloud_files = {{"arena.map", "1"}, {"arena.png", "2"}};
    Start();
    EXPECT_EQ(Publish("arena.map", "arena.png"), 1);
    AnswerShare("arena.map", k_EResultOK);
    Step();
    EXPECT_EQ(Publishes(), 0) << "the preview's share is still out";
    AnswerShare("arena.png", 2);
    Step();
    EXPECT_TRUE(log.Has("File share failed with error: 2\n"));
    EXPECT_EQ(Publishes(), 0);
    EXPECT_EQ(Publish("arena.map", "arena.png"), 1) << "a new publish is accepted";
}

TEST_F(SteamCloud, APlainShareDuringAPublishLeavesItsPendingShares)
{
    FakeSteam().cloud_files = {{"arena.map", "1"}, {"arena.png", "2"}, {"save.txt", "3"}};
    Start();
    const Value save("save.txt");
    EXPECT_EQ(Publish("arena.map", "arena.png"), 1);
    EXPECT_EQ(CallReal("steam_file_share", {&save}), 1);
    // Two successes arrive in one step, but one belongs to the plain share. If successes were
    // merely counted, the publish would go out here without waiting for arena.png.
    AnswerShare("arena.map", k_EResultOK);
    AnswerShare("save.txt", k_EResultOK);
    Step();
    EXPECT_EQ(Publishes(), 0);
    AnswerShare("arena.png", k_EResultOK, false);
    Step();
    EXPECT_EQ(FakeSteam_Count("PublishWorkshopFile arena.map [arena.png] 480 Arena A new arena 0 0"), 1);
}

TEST_F(SteamCloud, APublishIsRefusedForMissingFilesOrALoggedOffUser)
{
    FakeSteam().cloud_files = {{"arena.map", "1"}};
    Start();
    EXPECT_EQ(Publish("missing.map", ""), 0);
    EXPECT_EQ(log.lines.back(), "Write file \"missing.map\" to remote storage first\n");
    // arena.map exists, so this refusal comes from the preview alone.
    EXPECT_EQ(Publish("arena.map", "missing.png"), 0);
    EXPECT_EQ(log.lines.back(), "Write file \"missing.png\" to remote storage first\n");
    FakeSteam().logged_on = false;
    EXPECT_EQ(Publish("arena.map", ""), 0);
    EXPECT_EQ(log.lines.back(), "Workshop publish error - user must be logged on\n");
    // No FileShare was started either, so both files and the login are checked before the first
    // share goes out.
    EXPECT_TRUE(FakeSteam().calls.empty());
    FakeSteam().logged_on = true;
    EXPECT_EQ(Publish("arena.map", ""), 1) << "refusals leave no publish running";
}

}  // namespace
