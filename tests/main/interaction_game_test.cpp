// The dialogs and the highscore table in whole headless games: the table
// survives runs in the save area, clearing does not rewrite it, and an
// asynchronous entry is answered as cancelled through event 63's map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/save_area.h"
#include "game_harness.h"
#include "input/dialogs.h"
#include "installed_game.h"
#include "runner/loop/async_requests.h"
#include "runner/events/event_type.h"

using namespace harness;

namespace {

namespace fs = std::filesystem;

// Builds an owned string argument. CallValues frees what it is given, so a value made here and
// passed straight in needs no release by the test.
RValue Text(const char* t)
{
    RValue v{};
    RValue_SetString(&v, t);
    return v;
}

// A built-in called with the given values; the caller frees the result.
RValue CallValues(CInstance* self, const char* name, std::vector<RValue> args)
{
    int id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    // The pointers lead into args, which is not resized after this loop, so they hold for the
    // whole call.
    std::vector<RValue*> pointers;
    for (RValue& v : args) pointers.push_back(&v);
    RValue result{};
    Code_CallBuiltin(self, self, &result, int(args.size()), id, pointers.data());
    // The arguments end here, whatever the built-in answered: a caller passes fresh values and
    // frees only the result.
    for (RValue& v : args) RValue_Free(&v);
    return result;
}

// Gives each test an empty data directory of its own, so a highscore table found there can only
// come from a run in that test.
struct InteractionGame : InstalledGameTest {
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // directories; remove_all then drops leftovers of an earlier process with the same id.
        root_ = fs::temp_directory_path() / ("interaction_game_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "xdg");
        setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    }
    void TearDown() override
    {
        // The installed parts are reset first, while the variable and the directory they were
        // started with still exist.
        InstalledGameTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(root_);
    }

    // A one-room game whose object runs create on its Create event.
    Game MakeGame(int* obj, Handler create)
    {
        Game game = InstalledGame(obj, 320, 240);
        game.Place(game.AddRoom("room_start"), *obj);
        // The installing step is copied before game.configure is replaced, and the new step runs
        // it first, so the save area is named on a runner already installed.
        const auto configure = game.configure;
        const fs::path root = root_;
        game.configure = [configure, root] {
            configure();
            LoadSave_SetGame((root / "data.win").c_str(), "interactiontest");
        };
        game.On(*obj, EVENT_CREATE, 0, game.Code(create));
        return game;
    }

    // The table file wherever the save area put it; "" when none.
    std::string TableFile() const
    {
        // The iterator throws on a missing directory; SetUp has made xdg, so a run that wrote
        // nothing yields "".
        for (const auto& e : fs::recursive_directory_iterator(root_ / "xdg"))
            if (e.path().filename() == "hiscore.dat") return e.path().string();
        return "";
    }
    static std::vector<char> Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path root_;
};

TEST_F(InteractionGame, TheHighscoreTableSurvivesRunsAndClearingDoesNotRewriteIt)
{
    int obj = 0;
    Game first = MakeGame(&obj, [](CInstance* self, CInstance*) {
        RValue r = CallValues(self, "highscore_add", {Text("Ann"), RValue_MakeReal(120)});
        RValue_Free(&r);
        r = CallValues(self, "highscore_add", {Text("Bob"), RValue_MakeReal(80)});
        RValue_Free(&r);
    });
    ASSERT_EQ(first.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    const std::string file = TableFile();
    ASSERT_FALSE(file.empty()) << "written at shutdown";
    const std::vector<char> written = Bytes(file);
    // Resetting between the runs drops what the first one held in memory, while the directory
    // stays, so the second run has to get its names from the file.
    Runner_ResetInstalled();
    harness::ResetAll();

    // The handlers capture nothing, so statics carry their findings out to the checks.
    static std::string name1, name3;
    static double value1, value2;
    Game second = MakeGame(&obj, [](CInstance* self, CInstance*) {
        // Places count from 1: Ann's 120 is first, Bob's 80 second, and the third is empty, which
        // reads as "<nobody>".
        RValue n = CallValues(self, "highscore_name", {RValue_MakeReal(1)});
        name1 = RValue_GetStringText(&n);
        RValue_Free(&n);
        n = CallValues(self, "highscore_name", {RValue_MakeReal(3)});
        name3 = RValue_GetStringText(&n);
        RValue_Free(&n);
        value1 = Call(self, "highscore_value", {1});
        value2 = Call(self, "highscore_value", {2});
        // Clearing comes after the reads. The byte comparison is made after this run has ended, so
        // it covers the shutdown too.
        Call(self, "highscore_clear");
    });
    ASSERT_EQ(second.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(name1, "Ann");
    EXPECT_EQ(value1, 120.0);
    EXPECT_EQ(value2, 80.0);
    EXPECT_EQ(name3, "<nobody>");
    EXPECT_EQ(Bytes(file), written) << "clearing alone leaves the file";
}

TEST_F(InteractionGame, HeadlessAsynchronousEntryIsAnsweredAsCancelledThroughItsMap)
{
    int obj = 0;
    static double id, answered_id, status, modal_question;
    static std::string result;
    static int events;
    // No expected answer is -5, so a handler that never ran shows up in the checks; "(none)"
    // likewise differs from the empty result of a cancelled entry.
    id = answered_id = status = modal_question = -5;
    result = "(none)";
    events = 0;
    Game game = MakeGame(&obj, [](CInstance* self, CInstance*) {
        RValue r = CallValues(self, "get_string_async", {Text("Name?"), Text("Bob")});
        id = r.val;
        RValue_Free(&r);
        // Unlike the entry above, this question answers within the call itself, here with 0.
        RValue q = CallValues(self, "show_question", {Text("Sure?")});
        modal_question = q.val;
        RValue_Free(&q);
    });
    game.On(obj, EVENT_OTHER, 63, game.Code([](CInstance* self, CInstance*) {
        ++events;
        const double map = Async_Load();
        // Each lookup hands back a value that the handler must free before reusing v.
        auto find = [self, map](const char* key) {
            return CallValues(self, "ds_map_find_value", {RValue_MakeReal(map), Text(key)});
        };
        RValue v = find("id");
        answered_id = v.val;
        RValue_Free(&v);
        v = find("status");
        status = v.val;
        RValue_Free(&v);
        v = find("result");
        // A std::string cannot be assigned from a null pointer, so an answer without text gets a
        // marker that fails the check.
        result = RValue_GetStringText(&v) != nullptr ? RValue_GetStringText(&v) : "(not a string)";
        RValue_Free(&v);
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_GE(id, 0.0);
    EXPECT_EQ(modal_question, 0.0) << "nobody answers a headless question";
    EXPECT_EQ(events, 1);
    EXPECT_EQ(answered_id, id);
    EXPECT_EQ(status, 0.0);
    EXPECT_EQ(result, "");
}

TEST_F(InteractionGame, PickedFilesMayBeReadOrWrittenWhereThePlayerChose)
{
    int obj = 0;
    static std::string opened, saved;
    static bool read_allowed, write_allowed, other_allowed;
    Game game = MakeGame(&obj, [](CInstance* self, CInstance*) {
        DialogProvider picker;
        // Plays the player's part: the save flag selects the path, and true reports that a choice
        // was made.
        picker.choose_file = [](const FileChooserRequest& r, std::string* out) {
            *out = r.save ? "/elsewhere/picked.sav" : "/elsewhere/picked.txt";
            return true;
        };
        Dialog_SetProvider(picker);
        RValue r = CallValues(self, "get_open_filename", {Text("Text|*.txt"), Text("")});
        opened = RValue_GetStringText(&r);
        RValue_Free(&r);
        r = CallValues(self, "get_save_filename", {Text("Saves|*.sav"), Text("")});
        saved = RValue_GetStringText(&r);
        RValue_Free(&r);
        // Both paths lie outside the test's data directory; coming back unchanged means the pick
        // itself opened them up.
        read_allowed = LoadSave_ResolveBundlePath("/elsewhere/picked.txt") == "/elsewhere/picked.txt";
        write_allowed = LoadSave_ResolveSavePath("/elsewhere/picked.sav") == "/elsewhere/picked.sav";
        // This neighbour in the same folder was never picked, so it must resolve to an empty path:
        // a pick covers one file, not its directory.
        other_allowed = !LoadSave_ResolveSavePath("/elsewhere/other.sav").empty();
    });
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(opened, "/elsewhere/picked.txt");
    EXPECT_EQ(saved, "/elsewhere/picked.sav");
    EXPECT_TRUE(read_allowed);
    EXPECT_TRUE(write_allowed);
    EXPECT_FALSE(other_allowed);
}

}  // namespace
