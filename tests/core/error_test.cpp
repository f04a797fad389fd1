/*
 * Drives the error module with its surroundings replaced by fakes and compares the whole text of
 * its reports. A test sets the current event, the code frames or the interpreter position, raises
 * an error, and then reads the last text, the error state and the counts in g_fakes. Fatal errors
 * have to be claimed with ExpectFatal before they are raised, or the shared sink fails the test.
 * Those that end the process run in a child through EXPECT_EXIT. The module's state is global, so
 * the tests reset it around their work.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/system/code_frame.h"
#include "core/system/console.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "../support/error_sink.h"

namespace {

using error_sink::ExpectFatal;

// What the sink below received last. Nothing clears it between tests, so a test that expects
// silence has to empty it first.
std::string g_last;
bool g_fatal = false;

void record(const char* text, bool fatal)
{
    g_last = text;
    g_fatal = fatal;
}

// The rules around a report, each with its line break, so that expected texts can be put together
// by plain addition.
const std::string kHashes = std::string(92, '#') + "\n";
const std::string kDashes = std::string(92, '-') + "\n";

// Fakes of the neighbouring services, counting what the error module asks.
struct Fakes {
    int dialogs = 0;
    bool lastCanContinue = false;
    // With Ignore as the default a report that is not fatal lets the game go on; a test that wants
    // it stopped sets Abort.
    DialogAnswer answer = DialogAnswer::Ignore;
    int stops = 0;
    int ends = 0;
    int inputClears = 0;
    bool debugger = false;
    std::string held;
    bool interpreter = false;
    InterpreterPosition position;
};
// Global because the services are plain functions without captures. The fixture replaces it as a
// whole, so all counts start at 0, but Error_Reset does not touch it.
Fakes g_fakes;

ErrorServices fake_services()
{
    ErrorServices s;
    s.eventName = [](int type, int number) -> const char* { return type == 3 && number == 0 ? "Step Event" : nullptr; };
    s.objectName = [](int index) -> const char* { return index == 2 ? "obj_player" : nullptr; };
    s.timeLineName = [](int index) -> const char* { return index == 1 ? "tl_intro" : nullptr; };
    s.clearInput = [] { ++g_fakes.inputClears; };
    s.stopGame = [] { ++g_fakes.stops; };
    s.endGame = [] { ++g_fakes.ends; };
    s.debuggerConnected = [] { return g_fakes.debugger; };
    s.debuggerHold = [](const char* text) { g_fakes.held = text; };
    s.showDialog = [](const char*, bool canContinue) {
        ++g_fakes.dialogs;
        g_fakes.lastCanContinue = canContinue;
        return g_fakes.answer;
    };
    // Returning false means that no interpreter position is known; the output is then left
    // untouched and the report has no "at" line.
    s.interpreterPosition = [](InterpreterPosition* out) {
        if (g_fakes.interpreter) *out = g_fakes.position;
        return g_fakes.interpreter;
    };
    return s;
}

class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module is reset before the fakes are installed. Tests that reset it again halfway
        // install them again as well.
        Error_Reset();
        CodeFrame_Reset();
        CurrentEvent_Reset();
        g_fakes = Fakes{};
        Error_SetServices(fake_services());
        // No real dialog: the fake answers at once. Pumping is skipped by
        // leaving pumpMessages unset; the short settle sleep stays.
        CurrentEvent.type = 3;
        CurrentEvent.number = 0;
        CurrentEvent.objectIndex = 2;
    }
    void TearDown() override
    {
        Error_Reset();
        CodeFrame_Reset();
        CurrentEvent_Reset();
    }
};

TEST(ErrorFatal, FormatsAndReachesTheSink)
{
    Error_Reset();
    Error_SetSink(record);
    // The claim has to exist before the error is raised, and it checks at the end of its scope
    // that the report really came.
    ExpectFatal expect("first index out of bounds request 3 maximum size is 2");
    Error_Fatal("first index out of bounds request %d maximum size is %d", 3, 2);
    EXPECT_EQ(g_last, "first index out of bounds request 3 maximum size is 2");
    EXPECT_TRUE(g_fatal);
    EXPECT_TRUE(Error_State().raised);
    Error_Reset();
}

TEST(ErrorFatalDeath, DefaultEndsWithTheRuntimeStatus)
{
    Error_Reset();
    // EXPECT_EXIT runs the call in a child process and looks for the text on its standard error,
    // so the exit does not end the test program.
    EXPECT_EXIT(Error_Fatal("boom"), ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "boom");
    // A fatal error ends the process with the status of a game that did not
    // start: the report, not the status, says which it was.
    EXPECT_EQ(ERROR_STATUS_RUNTIME, ERROR_STATUS_NOT_STARTED);
}

TEST(ErrorFatalDeath, WhileTheGameLoadsTheStatusSaysItDidNotStart)
{
    Error_Reset();
    // Set before the child is started, so that the child sees it too.
    Error_Settings().loading = true;
    EXPECT_EXIT(Error_Fatal("Error on load"), ::testing::ExitedWithCode(ERROR_STATUS_NOT_STARTED), "Error on load");
    Error_Reset();
}

TEST(ErrorFatalDeath, HeadlessEndsWithTheRuntimeStatusWithoutADialog)
{
    Error_Reset();
    Console_Settings().headless = true;
    ErrorServices services;
    // Aborting kills the child by a signal, which ExitedWithCode does not accept, so showing a
    // dialog would fail the test.
    services.showDialog = [](const char*, bool) -> DialogAnswer { std::abort(); };
    Error_SetServices(services);
    EXPECT_EXIT(Error_Fatal("headless %d", 7), ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "FATAL ERROR in");
    // This test has no fixture to undo the setting; left on, headless mode would reach the tests
    // that follow.
    Console_ResetSettings();
    Error_Reset();
}

TEST_F(ErrorReportTest, ReportNamesEventObjectAndFramesInnermostFirst)
{
    // The chain hangs on a local variable. The scopes are declared after it and therefore
    // destroyed first, while the pointer is still valid.
    CodeFrame* head = nullptr;
    CodeFrame_SetChainHead(&head);
    CodeFrameScope event("zkl_Object_obj_player_Step_0");
    event.SetLine(9);
    CodeFrameScope script("zkl_Script_scr_ai");
    script.SetLine(4);
    // The line -1 gives a frame without a line number, so its entry below ends after the name.
    CodeFrameScope builtin("show_error", -1);

    Error_ReportRuntime("boom", false);
    const std::string expected = kHashes + "ERROR in\naction number 1\nof Step Event\nfor object obj_player:\n\n\nboom\n" +
                                 kHashes + kDashes + "called from - show_error\n" +
                                 "called from - zkl_Script_scr_ai (line 4)\n" +
                                 "called from - zkl_Object_obj_player_Step_0 (line 9)\n";
    EXPECT_EQ(std::string(Error_LastText()), expected);
    EXPECT_TRUE(Error_State().occurred);
    EXPECT_EQ(g_fakes.dialogs, 1);
    EXPECT_TRUE(g_fakes.lastCanContinue);
    EXPECT_EQ(g_fakes.stops, 0);  // Ignore: the game goes on
    EXPECT_EQ(g_fakes.inputClears, 1);
}

TEST_F(ErrorReportTest, HeadingForms)
{
    struct Case {
        int type, number, object;
        const char* shader;
        bool fragment;
        bool fatal;
        const char* message;
        std::string heading;
    };
    // For a time line event the number is the time step and the object index picks the time line.
    // A null message leaves the text after the heading empty. Shader reports are headed as fatal
    // even in the row whose flag says otherwise.
    const Case cases[] = {
        {3, 0, 7, nullptr, false, true, "m", "FATAL ERROR in\naction number 1\nof Step Event\nfor object <undefined>:\n\n\nm"},
        {9, 9, 2, nullptr, false, false, nullptr, "ERROR in\naction number 1\nof <undefined>\nfor object obj_player:\n\n\n"},
        {EVENT_TYPE_TIMELINE, 30, 1, nullptr, false, false, "t",
         "ERROR in\naction number 1\nat time step30\nof time line tl_intro:\n\n\nt"},
        {EVENT_TYPE_TIMELINE, 30, 5, nullptr, false, true, "t",
         "FATAL ERROR in\naction number 1\nat time step30\nof time line <undefined>:\n\n\nt"},
        {EVENT_TYPE_SHADER, 0, 0, "sh_glow", false, true, "bad",
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nbad\n"},
        {EVENT_TYPE_SHADER, 0, 0, "sh_glow", true, false, "bad",
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nbad\n"},
    };
    for (const Case& c : cases) {
        // Once a report has aborted the game, later ones are suppressed, so every row needs a
        // fresh state.
        Error_Reset();
        Error_SetServices(fake_services());
        CurrentEvent.type = c.type;
        CurrentEvent.number = c.number;
        CurrentEvent.objectIndex = c.object;
        CurrentEvent.shaderName = c.shader;
        CurrentEvent.fragmentStage = c.fragment;
        // Only the rows raised as fatal make a claim. It ends with the pass through the loop, so
        // it cannot cover the next row's report.
        std::optional<ExpectFatal> expect;
        if (c.fatal) expect.emplace(c.message);
        Error_ReportRuntime(c.message, c.fatal);
        EXPECT_EQ(std::string(Error_LastText()), kHashes + c.heading + "\n" + kHashes + kDashes) << c.heading;
    }
}

TEST_F(ErrorReportTest, InterpreterPositionLine)
{
    g_fakes.interpreter = true;
    g_fakes.position.frameName = "zkl_Object_x";
    g_fakes.position.hasLineTable = true;
    // The number at the end of the code name becomes the action number, here 12.
    g_fakes.position.codeName = "zkl_Object_obj_player_Step_12";
    g_fakes.position.line = 5;
    g_fakes.position.lineText = "x = y / 0;";
    Error_ReportRuntime("m", false);
    EXPECT_EQ(std::string(Error_LastText()),
              kHashes + "ERROR in\naction number 12\nof Step Event\nfor object obj_player:\n\n\nm\n" +
                  " at zkl_Object_obj_player_Step_12 (line 5) - x = y / 0;\n" + kHashes + kDashes);

    Error_Reset();
    Error_SetServices(fake_services());
    // Without a line table the report falls back to the frame's name, and the action number to 1.
    g_fakes.position.hasLineTable = false;
    Error_ReportRuntime("m", false);
    EXPECT_EQ(std::string(Error_LastText()),
              kHashes + "ERROR in\naction number 1\nof Step Event\nfor object obj_player:\n\n\nm\n" +
                  "at zkl_Object_x\n" + kHashes + kDashes);
}

TEST_F(ErrorReportTest, NoErrorsPrintsAndGoesOn)
{
    Error_Settings().dialogEnabled = false;
    ::testing::internal::CaptureStdout();
    Error_ReportRuntime("soft", false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // rfind from position 0 finds the text only at the very start, so this checks how the output
    // begins.
    EXPECT_EQ(out.rfind("ERROR!!! :: " + kHashes, 0), 0u) << out;
    EXPECT_NE(out.find("soft"), std::string::npos);
    EXPECT_TRUE(Error_State().occurred);
    EXPECT_EQ(g_fakes.dialogs, 0);
    EXPECT_EQ(g_fakes.stops, 0);
    EXPECT_FALSE(Error_State().suppressed);
}

TEST_F(ErrorReportTest, AbortSuppressesLaterReports)
{
    g_fakes.answer = DialogAnswer::Abort;
    EXPECT_EQ(Error_EndStatus(), 0);
    Error_ReportRuntime("first", false);
    EXPECT_EQ(g_fakes.stops, 1);
    EXPECT_TRUE(Error_State().suppressed);
    EXPECT_EQ(Error_EndStatus(), ERROR_STATUS_RUNTIME) << "a game the error stopped ends with the runtime status";
    // Copied into a string, so that the later comparison is between two texts and not between a
    // buffer and itself.
    const std::string first = Error_LastText();

    ::testing::internal::CaptureStdout();
    Error_ReportRuntime("second", false);
    Error_ShowMessage("third", false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_fakes.dialogs, 1);
    EXPECT_EQ(std::string(Error_LastText()), first);
}

TEST_F(ErrorReportTest, FatalTextsAlwaysAbortAndOfferNoIgnore)
{
    // The dialog answers Ignore and the game is stopped all the same: for a fatal error the answer
    // does not count.
    g_fakes.answer = DialogAnswer::Ignore;
    ExpectFatal hard("hard");
    Error_ReportRuntime("hard", true);
    EXPECT_FALSE(g_fakes.lastCanContinue);
    EXPECT_EQ(g_fakes.stops, 1);
    EXPECT_EQ(Error_EndStatus(), ERROR_STATUS_RUNTIME);

    Error_Reset();
    Error_SetServices(fake_services());
    Error_Settings().errorsFatal = true;  // the game option makes every error fatal
    ExpectFatal soft("soft");
    Error_ShowMessage("soft", false);
    EXPECT_FALSE(g_fakes.lastCanContinue);
    // 2 because g_fakes still holds the stop from the first half.
    EXPECT_EQ(g_fakes.stops, 2);
}

TEST_F(ErrorReportTest, DialogTextConversion)
{
    // Two neighbouring line break characters in any combination become one "\r\n". The four after
    // "e" are therefore two breaks, and the "\n\n" after "d" is only one. The tab turns into seven
    // spaces here.
    Error_ShowDialog("a\tb\r\nc\n\rd\n\ne\r\r\r\nf", true);
    const std::string expected = "\r\n" + std::string(43, '_') + "\r\n" + "a       b\r\nc\r\nd\r\ne\r\n\r\nf";
    EXPECT_EQ(Error_DialogRecord().text, expected);
    EXPECT_TRUE(Error_DialogRecord().canContinue);
}

TEST_F(ErrorReportTest, ConnectedDebuggerHoldsInsteadOfTheDialog)
{
    g_fakes.debugger = true;
    EXPECT_FALSE(Error_ShowDialog("x", false));
    EXPECT_EQ(g_fakes.dialogs, 0);
    EXPECT_EQ(g_fakes.held, Error_DialogRecord().text);
}

TEST_F(ErrorReportTest, WatchEvaluationOnlyMarksTheEvaluationFailed)
{
    Error_SetSink(record);
    // Emptied first, since a text left by an earlier test would hide whether the sink was called.
    g_last.clear();
    Error_State().watchEvaluating = true;
    // No claim is needed, because during a watch evaluation the error only sets watchFailed and
    // never reaches the sink.
    Error_Fatal("inside watch");
    EXPECT_TRUE(Error_State().watchFailed);
    EXPECT_EQ(g_last, "");
    EXPECT_EQ(g_fakes.dialogs, 0);
}

TEST_F(ErrorReportTest, FatalWithAGameToReturnToEndsTheGameAndReturns)
{
    Error_Settings().gameToReturnTo = true;
    ExpectFatal expect("back to the menu");
    Error_Fatal("back to the menu");  // no sink: returning proves the process goes on
    EXPECT_EQ(g_fakes.ends, 1);
    EXPECT_EQ(g_fakes.stops, 1);
    EXPECT_NE(std::string(Error_LastText()).find("FATAL ERROR in"), std::string::npos);
}

TEST(ErrorMessageLimit, FatalMessagesAreCutAt1023Characters)
{
    Error_Reset();
    Error_SetSink(record);
    const std::string big(3000, 'x');
    // The claim looks for its text inside the report, so it has to be cut as well; 3000 characters
    // could not be found in 1023.
    ExpectFatal expect(big.substr(0, 1023));
    Error_Fatal("%s", big.c_str());
    EXPECT_EQ(g_last.size(), 1023u);
    Error_Reset();
}

}  // namespace
