// The dialog layer against a scripted provider: the pending order of the
// asynchronous dialogs, their result maps as event 63, the modal forms and
// the file choosers' lists.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "input/dialogs.h"
#include "input_test_support.h"
#include "input/interaction_services.h"
#include "runner/base/async_requests.h"
#include "script/builtins/builtin_registry.h"

namespace {

using MapValue = std::variant<double, std::string>;
using FakeMap = std::vector<std::pair<std::string, MapValue>>;

// What the scripted provider saw and what the events received.
struct Script {
    // Filled by the open callback. A request that is still waiting behind another is not in here
    // yet.
    std::vector<int32_t> opened;  // request ids, in the order shown
    std::vector<std::string> opened_prompts;
    // The handle the layer gets back is the index into this vector. Entries are not erased, so a
    // handle stays readable even after its destruction has been recorded.
    std::vector<FakeMap> maps;    // made by the layer, by handle
    // Copies of the maps, taken while the event runs.
    std::vector<FakeMap> delivered;  // async_load of each event 63, in order
    std::vector<int32_t> destroyed;
    int32_t closes = 0;
    // What get_string hands out as the user's entry. A test sets it before it opens a modal
    // dialog.
    std::string modal_answer = "modal";
    std::vector<FileChooserRequest> choosers;
};
Script& S()
{
    // The provider's callbacks capture nothing and reach their state through this one object. It
    // lives as long as the process, which is why SetUp assigns a fresh Script.
    static Script s;
    return s;
}

// Puts a scripted provider under the dialog layer and one instance on top that listens for the
// dialog event. Asynchronous dialogs stay open until the test completes them by id, then
// Event_HandleAsync delivers the result; modal ones are answered at once from the script.
class Dialogs : public InputWorld {
protected:
    void SetUp() override
    {
        InputWorld::SetUp();
        // The Script outlives a test, so the records of the previous one are dropped here.
        S() = Script{};
        AsyncRequest_Reset();
        DialogProvider p;
        // Showing a dialog only records it. No answer is given here, so the test decides when, and
        // in what order, the requests are completed.
        p.open = [](const DIALOG_REQ_CONTEXT& r) {
            S().opened.push_back(r.id);
            S().opened_prompts.push_back(r.text2);
        };
        p.close = [] { ++S().closes; };
        p.get_string = [](const char*, const char*, const char*, std::string* out) {
            *out = S().modal_answer;
            return true;
        };
        // An empty name plays the user who cancels: the path is written all the same, but the
        // false result must keep it from being used. With the name "a.txt" the answer is
        // "/chosen/a.txt".
        p.choose_file = [](const FileChooserRequest& r, std::string* out) {
            S().choosers.push_back(r);
            *out = "/chosen/" + r.name;
            return !r.name.empty();
        };
        Dialog_SetProvider(p);
        // A field with a text becomes a string entry and one without becomes a number, so an
        // expected map has to use the matching type: 1.0 for a status, not "1".
        Dialog_Services().make_map = [](const DialogMapField* fields, int32_t count) {
            FakeMap m;
            for (int32_t i = 0; i < count; ++i) {
                if (fields[i].text != nullptr) m.push_back({fields[i].key, std::string(fields[i].text)});
                else m.push_back({fields[i].key, fields[i].number});
            }
            S().maps.push_back(m);
            // The index of the map just added: the first map made has handle 0.
            return int32_t(S().maps.size() - 1);
        };
        AsyncMapServices maps;
        // The destruction is recorded but the map is kept, so tests can count destructions and
        // still compare contents.
        maps.destroy_map = [](int32_t map) { S().destroyed.push_back(map); };
        Async_SetMapServices(maps);
        // An instance of an object with this event has to exist, since the delivered results are
        // seen through the event it receives.
        object_ = MakeObject({{7, DIALOG_EVENT}});
        MakeInstance(object_);
        // Runs inside the event, while Async_Load still names the result map. The lookup uses
        // at(), so a handle that no make_map call returned throws instead of reading outside the
        // vector.
        EventSideEffect() = [](CInstance*) {
            if (CurrentEvent.number == DIALOG_EVENT) S().delivered.push_back(S().maps.at(size_t(Async_Load())));
        };
    }
    void TearDown() override
    {
        AsyncRequest_Reset();
        Dialog_Reset();
        // Default services replace the recording ones, so later code no longer reaches this
        // fixture's destroy callback.
        Async_SetMapServices(AsyncMapServices{});
        InputWorld::TearDown();
    }

    // Gives a braced list its type inside EXPECT_EQ. The macro would split the list at its commas,
    // and a bare braced list has no type to compare with; the parentheses of the call solve both.
    static FakeMap Map(FakeMap m) { return m; }

    int32_t object_ = -1;
};

// The requests are queued together but shown one after another. Each answer carries the id its own
// request returned, which is how a game tells the results apart.
TEST_F(Dialogs, ThreeTextRequestsShowOldestFirstAndAnswerWithTheirOwnIds)
{
    const int32_t a = InputQuery_RequestInput("first", "");
    const int32_t b = InputQuery_RequestInput("second", "");
    const int32_t c = InputQuery_RequestInput("third", "");
    // Only a has reached the provider, although the count on the next line already includes b and
    // c.
    EXPECT_EQ(S().opened, (std::vector<int32_t> {a})) << "one dialog at a time";
    EXPECT_EQ(Dialog_PendingCount(), 3);
    Event_HandleAsync();
    EXPECT_TRUE(S().delivered.empty()) << "nothing answered yet";

    // Completing does not by itself give the script its event; the delivery is expected from the
    // Event_HandleAsync call that follows. By the end of that pass b is on the screen as well.
    Dialog_CompleteRequest(a, 1, "one");
    Event_HandleAsync();
    EXPECT_EQ(S().opened, (std::vector<int32_t> {a, b}));
    Dialog_CompleteRequest(b, 1, "two");
    Event_HandleAsync();
    // A cancelled entry still produces an event, with an empty result and status 0.
    Dialog_CompleteRequest(c, 0, "");
    Event_HandleAsync();

    EXPECT_EQ(S().opened_prompts, (std::vector<std::string> {"first", "second", "third"}));
    ASSERT_EQ(S().delivered.size(), 3u);
    // Ids are compared as doubles because the map entries hold numbers only in that form. The
    // order of the entries counts too, as FakeMap is a vector.
    EXPECT_EQ(S().delivered[0], Map({{"id", double(a)}, {"result", "one"}, {"value", 0.0}, {"status", 1.0}}));
    EXPECT_EQ(S().delivered[1], Map({{"id", double(b)}, {"result", "two"}, {"value", 0.0}, {"status", 1.0}}));
    EXPECT_EQ(S().delivered[2], Map({{"id", double(c)}, {"result", ""}, {"value", 0.0}, {"status", 0.0}}));
    EXPECT_EQ(S().destroyed.size(), 3u) << "each map is destroyed after its event";
    EXPECT_EQ(Dialog_PendingCount(), 0);
    EXPECT_EQ(Dialog_Shown(), nullptr);
    EXPECT_EQ(AsyncRequest_Count(), 0);
}

// Runs one request of each kind through request, completion and delivery, and compares the whole
// map, so an additional or missing key fails as well.
TEST_F(Dialogs, ResultMapsOfEachKind)
{
    // The value of an entry is the number its text begins with: "12ab" gives 12. The status of an
    // accepted login is the length of the name plus one: "abc" gives 4 and "player1" gives 8. An
    // empty name gives 0, the same as a cancelled login, and cancelling also blanks the name and
    // password that were passed in.
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        int32_t (*request)();
        bool login;
        bool ok;
        const char* text;
        const char* password;
        // The id is known only once the request has been made, so the loop inserts it at the
        // front.
        FakeMap expected;  // without the id
    } cases[] = {
        {"number entered with letters", [] { return InputQuery_RequestInput("n", "0"); }, false, true, "12ab", "",
         {{"result", "12ab"}, {"value", 12.0}, {"status", 1.0}}},
        {"question answered No", [] { return InputQuery_RequestQuestion("q"); }, false, false, "", "",
         {{"result", ""}, {"value", 0.0}, {"status", 0.0}}},
        {"question answered Yes", [] { return InputQuery_RequestQuestion("q"); }, false, true, "1", "",
         {{"result", "1"}, {"value", 1.0}, {"status", 1.0}}},
        {"message", [] { return InputQuery_RequestMessage("m"); }, false, true, "OK", "", {{"status", 1.0}}},
        {"login", [] { return InputQuery_RequestLogin("u", "p"); }, true, true, "abc", "x",
         {{"username", "abc"}, {"password", "x"}, {"status", 4.0}}},
        {"login of a longer name", [] { return InputQuery_RequestLogin("u", "p"); }, true, true, "player1", "pw",
         {{"username", "player1"}, {"password", "pw"}, {"status", 8.0}}},
        {"login with an empty name", [] { return InputQuery_RequestLogin("u", "p"); }, true, true, "", "x",
         {{"username", ""}, {"password", "x"}, {"status", 0.0}}},
        {"login cancelled", [] { return InputQuery_RequestLogin("u", "p"); }, true, false, "abc", "x",
         {{"username", ""}, {"password", ""}, {"status", 0.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the size check below would also count the results of earlier cases.
        S().delivered.clear();
        const int32_t id = c.request();
        // Logins have a completion call of their own because they carry two texts instead of one.
        if (c.login) Dialog_CompleteLogin(id, c.ok, c.text, c.password);
        else Dialog_CompleteRequest(id, c.ok ? 1 : 0, c.text);
        Event_HandleAsync();
        FakeMap expected = c.expected;
        expected.insert(expected.begin(), {"id", double(id)});
        ASSERT_EQ(S().delivered.size(), 1u);
        EXPECT_EQ(S().delivered[0], expected);
    }
}

// The modal call is answered immediately by the provider while the asynchronous request is still
// on show. The answer "modal" must go to the caller and must not end up in the pending request.
TEST_F(Dialogs, AModalEntryOpenedWhileAnAsynchronousOneWaitsDoesNotAnswerIt)
{
    const int32_t id = InputQuery_RequestInput("async", "");
    std::string out;
    ASSERT_TRUE(InputQuery_GetString("modal", "", &out));
    EXPECT_EQ(out, "modal");
    Event_HandleAsync();
    EXPECT_TRUE(S().delivered.empty());
    // The request is still the shown one after the modal dialog and an event pass.
    EXPECT_EQ(Dialog_Shown()->id, id);
    Dialog_CompleteRequest(id, 1, "late");
    Event_HandleAsync();
    ASSERT_EQ(S().delivered.size(), 1u);
    // Entry 0 of the map is the id and entry 1 the result, here the text given to
    // Dialog_CompleteRequest.
    EXPECT_EQ(std::get<std::string>(S().delivered[0][1].second), "late");
}

// A completion is matched by id, so a late or repeated one has to be harmless: one request gives
// one event.
TEST_F(Dialogs, CompletionsForVanishedOrAnsweredIdsDoNothing)
{
    const int32_t id = InputQuery_RequestInput("p", "");
    // Neither id belongs to a request, as the test has made just one. The real request stays
    // unanswered.
    Dialog_CompleteRequest(id + 50, 1, "nobody");
    Dialog_CompleteLogin(id + 51, true, "a", "b");
    Event_HandleAsync();
    EXPECT_TRUE(S().delivered.empty());
    Dialog_CompleteRequest(id, 1, "first");
    // Comes before the delivery, when the request still exists but already has its answer. The
    // first answer is kept.
    Dialog_CompleteRequest(id, 1, "second answer ignored");
    Event_HandleAsync();
    // By now the request has been delivered, so the id refers to nothing and the next pass must
    // not raise a second event.
    Dialog_CompleteRequest(id, 1, "after delivery");
    Event_HandleAsync();
    ASSERT_EQ(S().delivered.size(), 1u);
    EXPECT_EQ(std::get<std::string>(S().delivered[0][1].second), "first");
}

// With nobody to show a dialog, a game waiting for the event would hang, so the requests still
// produce one. One pass delivers the three of them in the order they were made.
TEST_F(Dialogs, WithoutAProviderRequestsAnswerAtTheNextPassAsCancelled)
{
    Dialog_SetProvider(DialogProvider{});
    const int32_t a = InputQuery_RequestQuestion("q");
    const int32_t b = InputQuery_RequestMessage("m");
    const int32_t c = InputQuery_RequestLogin("u", "p");
    // A failed modal call must leave the caller's string as it was; it does not write the default
    // "d" there either.
    std::string out = "untouched";
    EXPECT_FALSE(InputQuery_GetString("p", "d", &out));
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(InputQuery_ShowQuestion("q"));
    Event_HandleAsync();
    ASSERT_EQ(S().delivered.size(), 3u);
    EXPECT_EQ(S().delivered[0], Map({{"id", double(a)}, {"result", ""}, {"value", 0.0}, {"status", 0.0}}));
    // A message has nothing to cancel, so its status is 1 even though it was never shown.
    EXPECT_EQ(S().delivered[1], Map({{"id", double(b)}, {"status", 1.0}}));
    EXPECT_EQ(S().delivered[2], Map({{"id", double(c)}, {"username", ""}, {"password", ""}, {"status", 0.0}}));
}

// The first request is open and the second is waiting when the requests are freed.
TEST_F(Dialogs, ShutdownClosesTheOpenDialogAndForgetsThePendingOnes)
{
    InputQuery_RequestInput("a", "");
    InputQuery_RequestInput("b", "");
    AsyncRequest_FreeAll();
    // One close, not two: the second request was never shown, so the provider has nothing of it to
    // close.
    EXPECT_EQ(S().closes, 1);
    EXPECT_EQ(Dialog_PendingCount(), 0);
    EXPECT_EQ(Dialog_Shown(), nullptr);
    // The freed requests are dropped without an answer; no cancelled result reaches the instance.
    EXPECT_TRUE(S().delivered.empty());
}

// The bound applies to modal and asynchronous entries alike. The two bytes C3 A9 form one UTF-8
// character that would end at byte 8194, so a plain cut at 8193 would leave half of it; the cut
// goes back to 8192.
TEST_F(Dialogs, EnteredTextsAreCutOnACharacterBoundary)
{
    // 8192 ASCII bytes, then a two-byte character that would end past 8193.
    S().modal_answer = std::string(8192, 'a') + "\xC3\xA9" + "tail";
    std::string out;
    ASSERT_TRUE(InputQuery_GetString("p", "", &out));
    EXPECT_EQ(out, std::string(8192, 'a'));
    const int32_t id = InputQuery_RequestInput("p", "");
    Dialog_CompleteRequest(id, 1, std::string(9000, 'b'));
    Event_HandleAsync();
    ASSERT_EQ(S().delivered.size(), 1u);
    // These are single-byte characters, so a cut at the bound splits nothing and the full length
    // is kept.
    EXPECT_EQ(std::get<std::string>(S().delivered[0][1].second).size(), DIALOG_TEXT_MAX);
}

// The built-ins on the dialog layer: every modal one clears the input after
// its dialog, the asynchronous ones do not, and the choosers' lists grow.
TEST_F(Dialogs, BuiltinsClearInputAfterModalDialogsAndKeepTheChosenFiles)
{
    Builtin_FreeAll();
    Interaction_RegisterFunctions(true);
    // The built-ins call the dialog layer through these services. Pointing them at the layer's own
    // functions makes the calls below end in the scripted provider.
    InteractionServices& s = Interaction_Services();
    s.show_message = InputQuery_ShowMessage;
    s.show_question = InputQuery_ShowQuestion;
    s.get_string = InputQuery_GetString;
    // The service has a third parameter that the layer's function does not take, so it is dropped
    // here.
    s.request_input = [](const char* p, const char* d, bool) { return InputQuery_RequestInput(p, d); };
    // A null directory or title is turned into an empty string, because the request stores them as
    // strings. The leading false marks a chooser for opening; the save service passes true.
    s.open_file = [](const char* filter, const char* name, const char* dir, const char* title, std::string* out) {
        return IO_ChooseFile({false, filter, name, dir ? dir : "", title ? title : ""}, out);
    };
    s.save_file = [](const char* filter, const char* name, const char* dir, const char* title, std::string* out) {
        return IO_ChooseFile({true, filter, name, dir ? dir : "", title ? title : ""}, out);
    };
    auto call = [](const char* name, std::vector<RValue> args) { return CallBuiltinWith(name, nullptr, std::move(args)); };
    auto text = [](const char* t) {
        RValue v;
        RValue_CreateString(&v, t);
        return v;
    };
    // The second column is the second argument; null means that the function is called with one
    // argument.
    const char* modal[][2] = {{"show_message", nullptr}, {"show_question", nullptr}, {"get_string", "d"},
                              {"get_integer", "d"}, {"get_open_filename", "a.txt"}, {"get_save_filename", "b.txt"}};
    for (const auto& m : modal) {
        SCOPED_TRACE(m[0]);
        // The key has to be held before the call, otherwise the check after it would pass without
        // any clearing. IO_Update takes the press into the state that IO_KeyHeld reads.
        IO_KeyDown(65, 0, false);
        IO_Update();
        std::vector<RValue> args = {text("x")};
        if (m[1] != nullptr) args.push_back(text(m[1]));
        RValue r = call(m[0], args);
        RValue_Free(&r);
        // The key was never released, so a 0 here can come only from the clearing after the
        // dialog.
        EXPECT_EQ(IO_KeyHeld(65), 0);
    }
    IO_KeyDown(66, 0, false);
    IO_Update();
    RValue r = call("get_string_async", {text("x"), text("")});
    EXPECT_EQ(IO_KeyHeld(66), 1) << "an asynchronous request leaves the input alone";
    RValue_Free(&r);

    r = call("get_open_filename_ext", {text("Text|*.txt"), text("c.txt"), text("/dir"), text("Pick")});
    EXPECT_STREQ(RValue_GetStringText(&r), "/chosen/c.txt");
    RValue_Free(&r);
    // The name is empty, so the scripted chooser reports a cancel.
    r = call("get_open_filename", {text(""), text("")});
    EXPECT_STREQ(RValue_GetStringText(&r), "") << "a cancelled chooser answers the empty string";
    RValue_Free(&r);
    int32_t count = 0;
    const std::string* open = Interaction_ChosenFiles(false, &count);
    // The two files are a.txt from the loop and c.txt from the extended call. The cancelled
    // chooser adds nothing.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(open[0], "/chosen/c.txt") << "newest first";
    EXPECT_EQ(open[1], "/chosen/a.txt");
    // Saved files have a list of their own, holding b.txt from the loop.
    Interaction_ChosenFiles(true, &count);
    EXPECT_EQ(count, 1);
    // In order: a.txt, b.txt, c.txt and the cancelled one, so index 2 is the extended call with
    // its directory and title.
    ASSERT_EQ(S().choosers.size(), 4u);
    EXPECT_EQ(S().choosers[2].directory, "/dir");
    EXPECT_EQ(S().choosers[2].title, "Pick");
    EXPECT_TRUE(S().choosers[2].filter == "Text|*.txt");
    Builtin_FreeAll();
}

}  // namespace
