// Steam leaderboards through the stand-in library: boards found once by
// name, requests made before then queued and sent when the find answers,
// upload results and downloads as the asynchronous Steam event, and the
// entries text scripts decode.
#include <json-c/json.h>

#include <cstring>

#include "data/buffer_table.h"
#include "data/json.h"
#include "platform/steam/steam_leaderboards.h"
#include "steam_test_support.h"

namespace {

using namespace steam_test;

// In decimal this is 20817, the number that opens the arguments of the journalled download calls
// below.
constexpr SteamLeaderboard_t kBoard = 0x5151;

class SteamLeaderboards : public SteamTest {
protected:
    void SetUp() override
    {
        SteamTest::SetUp();
        FakeSteam().board_names[kBoard] = "duel";
    }
    void TearDown() override
    {
        // Frees the buffers here and not in the test that makes them, so they also go when an
        // assertion ends that test early.
        Buffer_FreeAll();
        SteamTest::TearDown();
    }

    // The library answers the latest find of that kind for the name.
    void AnswerFind(const std::string& request, bool found, bool io_failure = false)
    {
        // Takes the latest call with that line, so after a retry it answers the new handle and not
        // the old one. The answer only waits in the queue; the caller must run a step before the
        // glue sees it. A failed assertion leaves this helper, not the test.
        const SteamAPICall_t call = FakeSteam_Call(request);
        ASSERT_NE(call, 0u) << request;
        FakeSteam_Answer(call, LeaderboardFindResult_t {kBoard, uint8_t(found ? 1 : 0)}, io_failure);
    }
    void FindBoard()
    {
        const Value name("duel"), zero(0.0), one(1.0);
        // A download is used to start the find because it takes no post id, so the uploads in the
        // tests that follow still count from 1.
        ASSERT_EQ(CallReal("steam_download_scores", {&name, &one, &one}), 0);  // id 0 starts the find
        AnswerFind("FindLeaderboard duel", true);
        Step();
        // Clears the traces of the find so that later counts begin at zero. The list of call
        // handles is kept, and the lookup by line picks the newest match there.
        FakeSteam().uploads.clear();
        FakeSteam().journal.clear();
        log.lines.clear();
    }
    // A download's answer with these entries.
    void AnswerDownload(const std::string& request, std::vector<FakeSteamState::Entry> entries, int32_t reported)
    {
        const SteamAPICall_t call = FakeSteam_Call(request);
        ASSERT_NE(call, 0u) << request;
        // The entries must be in place before the step that delivers the answer, because the glue
        // fetches them through handle 77 at that point. Each download uses the same handle, so a
        // later answer replaces the earlier entries. The reported count is passed separately and
        // is what the record claims.
        FakeSteam().downloaded[77] = std::move(entries);
        FakeSteam_Answer(call, LeaderboardScoresDownloaded_t {kBoard, 77, reported});
    }
    // The single event of the step.
    SteamEvent OnlyEvent()
    {
        const std::vector<SteamEvent> events = Step();
        EXPECT_EQ(events.size(), 1u);
        // The expectation above does not stop the test, so an empty list must not be indexed.
        return events.empty() ? SteamEvent() : events[0];
    }
};

TEST_F(SteamLeaderboards, UploadsBeforeTheBoardIsFoundAreQueuedWithTheirPostIdsAndSentKeepingTheBest)
{
    Start();
    const Value name("duel"), ten(10.0), twenty(20.0), thirty(30.0), force(1.0);
    EXPECT_EQ(CallReal("steam_upload_score", {&name, &ten}), 1);
    EXPECT_EQ(CallReal("steam_upload_score", {&name, &twenty}), 2);
    EXPECT_EQ(CallReal("steam_upload_score_ext", {&name, &thirty, &force}), 3);
    // Three uploads wait for the same board, and they share one find.
    EXPECT_EQ(FakeSteam_Count("FindLeaderboard duel"), 1);
    EXPECT_TRUE(FakeSteam().uploads.empty());

    AnswerFind("FindLeaderboard duel", true);
    Step();
    EXPECT_TRUE(log.Has("found leaderboard: duel\n"));
    EXPECT_TRUE(log.Has("Sending queued LB post: duel, 30 \n"));
    ASSERT_EQ(FakeSteam().uploads.size(), 3u);
    // Calls are kept by score, so the answers below reach the right upload in whatever order the
    // queue was sent.
    std::map<int32_t, SteamAPICall_t> calls;
    for (const FakeSteamState::Upload& u : FakeSteam().uploads) {
        EXPECT_EQ(u.board, kBoard);
        // Score 30 was requested with force, but from the queue it leaves with the keep-best
        // method like the others. Force takes effect for an upload sent directly, as the last
        // lines of this test show.
        EXPECT_EQ(u.method, k_ELeaderboardUploadScoreMethodKeepBest) << "score " << u.score;
        EXPECT_TRUE(u.details.empty());
        calls[u.score] = u.call;
    }
    for (int32_t score : {10, 20, 30})
        FakeSteam_Answer(calls[score], LeaderboardScoreUploaded_t {1, kBoard, score, 1, 1, 2});
    const std::vector<SteamEvent> events = Step();
    ASSERT_EQ(events.size(), 3u);
    for (const SteamEvent& e : events) {
        EXPECT_EQ(e.Text("event_type"), "leaderboard_upload");
        EXPECT_EQ(e.Text("lb_name"), "duel");
        // Scores 10, 20 and 30 were given post ids 1, 2 and 3, so score / 10 proves that each id
        // stayed with its own score through the queue.
        EXPECT_EQ(e.Real("post_id"), e.Real("score") / 10);
        EXPECT_EQ(e.Real("success"), 1);
        EXPECT_EQ(e.Real("updated"), 1);
    }
    // Later uploads go straight out, a forced one forcing.
    EXPECT_EQ(CallReal("steam_upload_score_ext", {&name, &ten, &force}), 4);
    ASSERT_EQ(FakeSteam().uploads.size(), 4u);
    EXPECT_EQ(FakeSteam().uploads[3].method, k_ELeaderboardUploadScoreMethodForceUpdate);
}

TEST_F(SteamLeaderboards, UploadResultsAreLoggedAndReportedByOutcome)
{
    Start();
    FindBoard();
    const Value name("duel"), score(42.0);
    const struct {
        uint8_t success;
        uint8_t changed;
        bool io_failure;
        const char* line;
        // The last two rows set flags that must not count. A refused upload reports updated 0
        // although the record says changed, and an I/O failure reports 0 and 0 although the record
        // says success and changed.
        double reported_success, reported_updated;
    } cases[] = {
        {1, 1, false, "uploaded score 42 to lb duel - score was updated\n", 1, 1},
        {1, 0, false, "uploaded score 42 to lb duel - score was not updated\n", 1, 0},
        {0, 1, false, "Failed to upload score 42 to \"duel\"\n", 0, 0},
        {1, 1, true, "IO Error uploading score 42 to \"duel\"\n", 0, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so a line from an earlier row cannot satisfy the check.
        log.lines.clear();
        const double post_id = CallReal("steam_upload_score", {&name, &score});
        // The board is already found, so the upload goes out inside the call above and is the last
        // one in the list.
        FakeSteam_Answer(FakeSteam().uploads.back().call,
                         LeaderboardScoreUploaded_t {c.success, kBoard, 42, c.changed, 1, 1}, c.io_failure);
        const SteamEvent e = OnlyEvent();
        EXPECT_TRUE(log.Has(c.line)) << c.line;
        EXPECT_EQ(e.Real("success"), c.reported_success) << c.line;
        EXPECT_EQ(e.Real("updated"), c.reported_updated) << c.line;
        EXPECT_EQ(e.Real("post_id"), post_id);
    }
}

TEST_F(SteamLeaderboards, BufferDetailsAreTheBytesUpToThePositionAsWholeWordsAtMost256Bytes)
{
    Start();
    FindBoard();
    const int buffer = Buffer_Create(512, BUFFER_FIXED, 1);
    Buffer_Base* b = Buffer_Get(buffer);
    ASSERT_NE(b, nullptr);
    // Bytes start at 1, so the data near the beginning cannot be mistaken for zero padding.
    for (int i = 0; i < 512; ++i) b->data[i] = uint8_t(i + 1);
    const Value name("duel"), score(5.0), slot {double(buffer)}, missing(99.0);

    b->position = 300;
    CallReal("steam_upload_score_buffer", {&name, &score, &slot});
    EXPECT_TRUE(log.Has("steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 bytes\n"));
    // 300 bytes are cut to 256, which makes 64 words of four bytes. Word 63 is therefore made of
    // bytes 252 to 255, and copying it from the buffer gives the expected value in the machine's
    // own byte order.
    ASSERT_EQ(FakeSteam().uploads.back().details.size(), 64u);
    int32_t last = 0;
    std::memcpy(&last, b->data + 252, 4);
    EXPECT_EQ(FakeSteam().uploads.back().details[63], last);

    b->position = 5;
    CallReal("steam_upload_score_buffer", {&name, &score, &slot});
    const std::vector<int32_t> words = FakeSteam().uploads.back().details;
    // Five bytes round up to two words, eight bytes in all. The buffer holds 6, 7 and 8 after the
    // position, yet the last three bytes must be zero: content past the position must not leak
    // into the upload.
    ASSERT_EQ(words.size(), 2u);
    uint8_t bytes[8];
    std::memcpy(bytes, words.data(), 8);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t> {1, 2, 3, 4, 5, 0, 0, 0}));

    // At position 0 there is nothing to attach, whatever the buffer holds, and the score is sent
    // without details.
    b->position = 0;
    CallReal("steam_upload_score_buffer", {&name, &score, &slot});
    EXPECT_TRUE(FakeSteam().uploads.back().details.empty());

    // A missing buffer costs the details, not the score. This is the fourth upload of the test,
    // hence id 4.
    EXPECT_EQ(CallReal("steam_upload_score_buffer", {&name, &score, &missing}), 4) << "the upload goes on";
    EXPECT_TRUE(log.Has("buffer index 99 does not exist - no data will be uploaded\n"));
    EXPECT_TRUE(FakeSteam().uploads.back().details.empty());
    EXPECT_EQ(FakeSteam().uploads.size(), 4u);
}

TEST_F(SteamLeaderboards, DownloadsReportAtMostAHundredEntriesAsOneText)
{
    Start();
    FindBoard();
    const Value name("duel"), one(1.0), many(250.0);
    const double id = CallReal("steam_download_scores_around_user", {&name, &one, &many});
    // After the board come the kind of request, 1 for around the user, and the range 1 to 250. The
    // range goes to the library unshortened; the limit of 100 applies to what is reported
    // afterwards.
    EXPECT_EQ(FakeSteam_Count("DownloadLeaderboardEntries 20817 1 1 250"), 1);
    std::vector<FakeSteamState::Entry> entries;
    for (int i = 0; i < 250; ++i) {
        FakeSteam().known_names[uint64_t(1000 + i)] = "p" + std::to_string(i);
        // Entry i has rank i + 1 and score 900 - i, so the last one reported, i = 99, must show
        // rank 100 and score 801.
        entries.push_back({{uint64_t(1000 + i), i + 1, 900 - i, 0, 0}, {}});
    }
    // The entry's own count tells how many detail words to fetch. Two words are eight bytes, which
    // base64 turns into twelve characters with one "=" at the end. Entries with count 0 get no
    // "data" member, as the line for p0 shows.
    entries[1].entry.m_cDetails = 2;
    entries[1].details = {0x64636261, 0x65};  // "abcde" and three zero bytes
    AnswerDownload("DownloadLeaderboardEntries 20817 1 1 250", entries, 250);
    const SteamEvent e = OnlyEvent();
    EXPECT_TRUE(log.Has("got scores for lb:duel 100 entries\n"));
    EXPECT_EQ(e.Text("event_type"), "leaderboard_download");
    EXPECT_EQ(e.Real("id"), id);
    EXPECT_EQ(e.Real("status"), 0);
    EXPECT_EQ(e.Text("lb_name"), "duel");
    EXPECT_EQ(e.Real("num_entries"), 100);
    const std::string text = e.Text("entries");
    EXPECT_EQ(text.rfind("{\n\"entries\": [\n"
                         "{ \"name\":\"p0\" , \"score\":900 , \"rank\":1 },\n"
                         "{ \"name\":\"p1\" , \"score\":899 , \"rank\":2, \"data\":\"YWJjZGUAAAA=\" },\n",
                         0),
              0u)
        << text;
    // The last reported entry has no comma after it. The separator must follow the shortened count
    // of 100; going by the library's 250 would leave a comma before the closing bracket.
    EXPECT_NE(text.find("{ \"name\":\"p99\" , \"score\":801 , \"rank\":100 }\n]}"), std::string::npos);
    EXPECT_EQ(text.find("p100"), std::string::npos);

    // No entries: the opening text directly followed by the end.
    CallReal("steam_download_friends_scores", {&name});
    AnswerDownload("DownloadLeaderboardEntries 20817 2 0 0", {}, 0);
    const SteamEvent empty = OnlyEvent();
    EXPECT_EQ(empty.Real("num_entries"), 0);
    EXPECT_EQ(empty.Text("entries"), "{\n\"entries\": [\n]}");
}

TEST_F(SteamLeaderboards, PersonaNamesEscapeOnlyQuotesAndBackslashesAndDecodeBackUnchanged)
{
    Start();
    FindBoard();
    // One name for each case: a quote, a backslash, a raw line break and plain text. The first two
    // gain a backslash in the entries text, while the line break is passed through as it is.
    const std::string names[] = {"say \"hi\"", "back\\slash", "two\nlines", "plain"};
    std::vector<FakeSteamState::Entry> entries;
    for (int i = 0; i < 4; ++i) {
        FakeSteam().known_names[uint64_t(50 + i)] = names[i];
        entries.push_back({{uint64_t(50 + i), i + 1, 10, 0, 0}, {}});
    }
    const Value name("duel"), one(1.0), four(4.0);
    CallReal("steam_download_scores", {&name, &one, &four});
    AnswerDownload("DownloadLeaderboardEntries 20817 0 1 4", entries, 4);
    const std::string text = OnlyEvent().Text("entries");
    EXPECT_NE(text.find("\"name\":\"say \\\"hi\\\"\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"name\":\"back\\\\slash\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"name\":\"two\nlines\""), std::string::npos) << text;

    // Parses the text with the reader that scripts use, so the escaping is checked by its round
    // trip as well as by its spelling. The reader must accept a raw line break inside a string for
    // the third name to come back.
    json_object* tree = Json_Parse(text.c_str());
    ASSERT_NE(tree, nullptr) << text;
    json_object* list = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(tree, "entries", &list));
    ASSERT_EQ(json_object_array_length(list), 4u);
    for (size_t i = 0; i < 4; ++i) {
        json_object* decoded = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(json_object_array_get_idx(list, i), "name", &decoded));
        EXPECT_EQ(json_object_get_string(decoded), names[i]);
    }
    // The list and the decoded names are borrowed from the tree, because json_object_object_get_ex
    // and json_object_array_get_idx add no reference. This one release frees them all, so none may
    // be used after it.
    json_object_put(tree);
}

TEST_F(SteamLeaderboards, ABoardNotFoundEndsQueuedDownloadsDropsQueuedUploadsAndIsLookedForAgain)
{
    Start();
    const Value name("duel"), one(1.0), score(3.0);
    EXPECT_EQ(CallReal("steam_upload_score", {&name, &score}), 1);
    const double id = CallReal("steam_download_scores", {&name, &one, &one});
    AnswerFind("FindLeaderboard duel", false);
    // Two requests were waiting but one event is expected. The download promised an id and must be
    // ended with status -1, while the upload is dropped silently.
    const SteamEvent e = OnlyEvent();
    EXPECT_TRUE(log.Has("Failed to find leaderboard \"duel\"\n"));
    EXPECT_EQ(e.Text("event_type"), "leaderboard_download");
    EXPECT_EQ(e.Real("id"), id);
    EXPECT_EQ(e.Real("status"), -1);
    EXPECT_EQ(e.Real("num_entries"), 0);
    // The name is reported here as the number 0, not as text, so a script should check the status
    // before using it.
    EXPECT_EQ(e.Real("lb_name"), 0);
    EXPECT_TRUE(FakeSteam().uploads.empty());
    // The board's entry is removed from the cache. That is why the next upload starts a second
    // find instead of waiting on the failed one.
    EXPECT_EQ(Steam_Leaderboards_Cache().count, 0);

    CallReal("steam_upload_score", {&name, &score});
    EXPECT_EQ(FakeSteam_Count("FindLeaderboard duel"), 2);
}

TEST_F(SteamLeaderboards, CreateStartsOneFindOrCreateAndFindsRetryTheirOwnKindOnIoFailure)
{
    Start();
    const Value name("ranked"), other("duel"), sort(2.0), display(1.0), score(1.0);
    EXPECT_EQ(CallReal("steam_create_leaderboard", {&name, &sort, &display}), 1);
    // The board is already being looked for, so the second request succeeds with 1 but starts no
    // further call.
    EXPECT_EQ(CallReal("steam_create_leaderboard", {&name, &sort, &display}), 1);
    EXPECT_EQ(FakeSteam_Count("FindOrCreateLeaderboard ranked 2 1"), 1);

    // The record says found, but the failure flag is set too and must win: the glue retries and
    // does not take the handle from the record.
    AnswerFind("FindOrCreateLeaderboard ranked 2 1", true, true);
    CallReal("steam_upload_score", {&other, &score});
    AnswerFind("FindLeaderboard duel", true, true);
    Step();
    EXPECT_TRUE(log.Has("IO Error finding leaderboard \"ranked\" - retrying\n"));
    EXPECT_TRUE(log.Has("IO Error finding leaderboard \"duel\" - retrying\n"));
    EXPECT_EQ(FakeSteam_Count("FindOrCreateLeaderboard ranked 2 1"), 2);
    EXPECT_EQ(FakeSteam_Count("FindLeaderboard duel"), 2);
    // A retry as a plain find would not create the board, so "ranked" must repeat its
    // find-or-create with the same sort and display values, 2 and 1.
    EXPECT_EQ(FakeSteam_Count("FindLeaderboard ranked"), 0);

    // The retry's answer is heard and the queued upload goes out.
    AnswerFind("FindLeaderboard duel", true);
    Step();
    // Only "duel" had an upload waiting. "ranked" is still being looked for and contributes
    // nothing.
    EXPECT_EQ(FakeSteam().uploads.size(), 1u);
}

TEST_F(SteamLeaderboards, TheCacheGrowsPastItsFirstRoomKeepingEveryBoard)
{
    Start();
    const Value score(1.0);
    // Each new name adds a board with its own open find and one queued upload, and none is
    // answered while the cache grows.
    for (int i = 0; i < 130; ++i) {
        const Value name(("board" + std::to_string(i)).c_str());
        CallReal("steam_upload_score", {&name, &score});
    }
    EXPECT_EQ(Steam_Leaderboards_Cache().count, 130);
    EXPECT_GT(Steam_Leaderboards_Cache().capacity, 130);
    // One board from early in the growth and the very last one are answered. The library holds
    // pointers to the bindings made before the cache grew, so they must still reach the right
    // board afterwards. Both answers carry the same board handle, so the names in the log show
    // which entry was reached.
    AnswerFind("FindLeaderboard board3", true);
    AnswerFind("FindLeaderboard board129", true);
    Step();
    EXPECT_EQ(FakeSteam().uploads.size(), 2u);
    EXPECT_TRUE(log.Has("found leaderboard: board3\n"));
    EXPECT_TRUE(log.Has("found leaderboard: board129\n"));
    // Journal lines are compared whole, so "board30" and its like are not counted here.
    EXPECT_EQ(FakeSteam_Count("FindLeaderboard board3"), 1);
}

TEST_F(SteamLeaderboards, NotLoggedOnRefusesEveryRequestWithoutQueueing)
{
    Start();
    log.lines.clear();  // the start-up's own lines
    // Logged off only after the start, so the refusals come from the check in each request and not
    // from a glue that is off.
    FakeSteam().logged_on = false;
    const Value name("duel"), one(1.0);
    // The refusal values differ: creating gives 0, while uploads and downloads give -1, because 0
    // is a valid download id.
    EXPECT_EQ(CallReal("steam_create_leaderboard", {&name, &one, &one}), 0);
    EXPECT_EQ(CallReal("steam_upload_score", {&name, &one}), -1);
    EXPECT_EQ(CallReal("steam_download_scores", {&name, &one, &one}), -1);
    EXPECT_EQ(log.lines, (std::vector<std::string> {"Create leaderboard failed: must be logged on\n",
                                                    "Upload score failed: must be logged on\n",
                                                    "Download scores failed: must be logged on\n"}));
    // Nothing was sent to the library and no asynchronous record was opened, so a refused request
    // leaves nothing to clean up.
    EXPECT_TRUE(FakeSteam().calls.empty());
    EXPECT_EQ(AsyncRequest_Count(), 0);

    FakeSteam().logged_on = true;
    EXPECT_EQ(CallReal("steam_upload_score", {&name, &one}), 1) << "refusals use no post id";
}

TEST_F(SteamLeaderboards, RequestsStillQueuedAtShutdownEndWithoutEvents)
{
    Start();
    const Value name("duel"), one(1.0);
    CallReal("steam_download_scores", {&name, &one, &one});
    CallReal("steam_upload_score", {&name, &one});
    // The count is 1 and not 2: a download holds an asynchronous record, while a queued upload has
    // just its post id.
    EXPECT_EQ(AsyncRequest_Count(), 1);
    Steam_Shutdown();
    // Shutdown must release the waiting download's record itself, since the find that would have
    // ended it can no longer be answered.
    EXPECT_EQ(AsyncRequest_Count(), 0);
    EXPECT_TRUE(Step().empty());
}

}  // namespace
