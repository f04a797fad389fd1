// The desktop dialogs against a stand-in "zenity" put first on PATH: it
// records the words it was started with and prints a canned answer with a
// canned exit code (the n-th start takes "answer.n" and "code.n" when they
// exist). The arguments, the answers, Cancel, a missing program, and the box
// program that shows asynchronous messages and questions without it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/text/stream_console.h"
#include "input/desktop_dialogs.h"
#include "input/dialogs.h"
#include "input/input_state.h"
#include "os/system/termination.h"
#include "runner/base/async_requests.h"

namespace fs = std::filesystem;

namespace {

// How long a stand-in told to hang stays up ("sleep 30" below): a test tells
// a program ended by the runner from one left to end by itself.
constexpr std::chrono::seconds kStandInLife(30);

class DesktopDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("desktop_dialogs_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "bin");
        fs::create_directories(folder_ / "box");
        for (const fs::path& program : {folder_ / "bin" / "zenity", folder_ / "box" / "runner"}) {
            // Commands by full path: the tests without the program leave PATH empty.
            std::ofstream(program) << "#!/bin/sh\n"
                                      "d=${0%/*}\n"
                                      "n=$(($(/bin/cat \"$d/calls\" 2>/dev/null || echo 0) + 1))\n"
                                      "echo $n > \"$d/calls\"\n"
                                      "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/argv.$n\"\n"
                                      "/bin/cp \"$d/argv.$n\" \"$d/argv\"\n"
                                      "if [ -f \"$d/answer.$n\" ]; then /bin/cat \"$d/answer.$n\"; "
                                      "else /bin/cat \"$d/answer\" 2>/dev/null; fi\n"
                                      "[ -f \"$d/deaf\" ] && trap '' TERM\n"
                                      "[ -f \"$d/hang\" ] && exec /bin/sleep 30\n"
                                      "exit $(/bin/cat \"$d/code.$n\" 2>/dev/null || /bin/cat \"$d/code\" 2>/dev/null || echo 0)\n";
            fs::permissions(program, fs::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        UseFakeProgram(true);
        saved_log_ = ErrorConsole;
        ErrorConsole = &log_;
        AsyncRequest_Reset();
        DesktopDialogs_Reset();
        Dialog_Reset();
        Dialog_SetProvider(DesktopDialogs_Provider());
    }
    void TearDown() override
    {
        AsyncRequest_Reset();
        DesktopDialogs_Reset();
        Dialog_Reset();
        ErrorConsole = saved_log_;
        setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(folder_);
    }

    // With the stand-in first on PATH, or with a PATH holding no such program.
    void UseFakeProgram(bool present)
    {
        const std::string bin = (folder_ / (present ? "bin" : "empty")).string();
        setenv("PATH", (bin + (present ? ":" + saved_path_ : "")).c_str(), 1);
    }
    // The answer of every start, or of the n-th start only (counting from 1).
    void Answer(const std::string& text, int code, int nth = 0, const char* program = "bin")
    {
        const std::string suffix = nth > 0 ? "." + std::to_string(nth) : "";
        std::ofstream(folder_ / program / ("answer" + suffix), std::ios::binary) << text;
        std::ofstream(folder_ / program / ("code" + suffix)) << code;
    }
    // The words of the last start, or of the n-th.
    std::vector<std::string> Argv(int nth = 0, const char* program = "bin") const
    {
        std::ifstream in(folder_ / program / (nth > 0 ? "argv." + std::to_string(nth) : "argv"), std::ios::binary);
        std::vector<std::string> words;
        std::string word;
        while (std::getline(in, word, '\0')) words.push_back(word);
        return words;
    }
    int Starts(const char* program = "bin") const
    {
        std::ifstream in(folder_ / program / "calls");
        int n = 0;
        in >> n;
        return n;
    }
    // Starts counted afresh, canned answers forgotten.
    void ForgetStarts()
    {
        for (const char* program : {"bin", "box"})
            for (const auto& entry : fs::directory_iterator(folder_ / program))
                if (entry.path().filename() != "zenity" && entry.path().filename() != "runner") fs::remove(entry.path());
    }
    fs::path BoxProgram() const { return folder_ / "box" / "runner"; }
    // No request left, the dialogs shown by the desktop with the caption "Cap".
    static void Fresh()
    {
        AsyncRequest_Reset();
        Dialog_Reset();
        Dialog_SetProvider(DesktopDialogs_Provider());
        Dialog_Services().caption = [] { return "Cap"; };
    }
    std::string Log() const { return log_.text != nullptr ? log_.text : ""; }

    // Polls the open asynchronous dialog until its request is answered.
    // A deadline, not a measure: the dialog is a program of its own, which a
    // loaded machine (or one under the sanitizers) may start slowly.
    static const DIALOG_REQ_CONTEXT* Await(int32_t id)
    {
        for (int i = 0; i < 6000; ++i) {
            for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
                if (r->id == id && r->status == REQUEST_FINISHED) return static_cast<const DIALOG_REQ_CONTEXT*>(r);
            }
            if (Dialog_Provider().poll) Dialog_Provider().poll();
            usleep(10000);
        }
        return nullptr;
    }

    fs::path folder_;
    std::string saved_path_;
    TErrStreamConsole log_;
    tagIConsole* saved_log_ = nullptr;
};

TEST_F(DesktopDialogs, ModalEntryPassesItsTextsAsSingleWordsAndReadsTheAnswer)
{
    const std::string hostile = "say \"hi\" $(touch pwned); rm -rf x `id`\nsecond line";
    Answer("typed text\n", 0);
    std::string out;
    ASSERT_TRUE(Dialog_Provider().get_string("Cap", hostile.c_str(), "-d", &out));
    EXPECT_EQ(out, "typed text");
    EXPECT_EQ(Argv(), (std::vector<std::string> {"--entry", "--title=Cap", "--text=" + hostile, "--entry-text=-d"}));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(folder_ / "bin" / "pwned"));

    // The prompt's underscores and backslashes are doubled so zenity shows
    // them as typed; the default text is taken as it is.
    ASSERT_TRUE(Dialog_Provider().get_string("C_t", "a_b\\tc", "d_e\\t", &out));
    EXPECT_EQ(Argv(), (std::vector<std::string> {"--entry", "--title=C_t", "--text=a__b\\\\tc", "--entry-text=d_e\\t"}));
}

TEST_F(DesktopDialogs, CancelAnswersFalseOrNothing)
{
    for (int code : {1, 5, 255}) {
        SCOPED_TRACE(code);
        Answer("ignored\n", code);
        std::string out = "untouched";
        EXPECT_FALSE(Dialog_Provider().get_string("c", "p", "", &out));
        EXPECT_EQ(out, "untouched");
        EXPECT_FALSE(Dialog_Provider().choose_file({false, "", "", "", ""}, &out));
    }
}

TEST_F(DesktopDialogs, FileChoosersTakeFiltersStartNameAndDefaultExtension)
{
    const struct {
        const char* what;
        FileChooserRequest request;
        const char* answer;
        std::vector<std::string> argv;
        const char* chosen;
    } cases[] = {
        {"open with two filters",
         {false, "Images|*.png;*.bmp|All files|*.*", "a.png", "/home/p", "Pick one"},
         "/home/p/b.png\n",
         {"--file-selection", "--title=Pick one", "--filename=/home/p/a.png", "--file-filter=Images | *.png *.bmp",
          "--file-filter=All files | *.*"},
         "/home/p/b.png"},
        {"open without anything", {false, "", "", "", ""}, "/x\n", {"--file-selection"}, "/x"},
        {"save gets the filter's extension",
         {true, "Saves|*.sav", "slot", "", ""},
         "/games/slot1\n",
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=slot", "--file-filter=Saves | *.sav"},
         "/games/slot1.sav"},
        {"save keeps a given extension", {true, "Saves|*.sav", "", "", ""}, "/games/s.dat\n",
         {"--file-selection", "--save", "--confirm-overwrite", "--file-filter=Saves | *.sav"}, "/games/s.dat"},
        {"save with a wildcard extension adds none", {true, "All|*.*", "", "", ""}, "/games/s\n",
         {"--file-selection", "--save", "--confirm-overwrite", "--file-filter=All | *.*"}, "/games/s"},
        {"save into a folder whose name has a dot", {true, "Text|*.txt", "", "", ""}, "/my.dir/notes\n",
         {"--file-selection", "--save", "--confirm-overwrite", "--file-filter=Text | *.txt"}, "/my.dir/notes.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.answer, 0);
        std::string out;
        ASSERT_TRUE(Dialog_Provider().choose_file(c.request, &out));
        EXPECT_EQ(out, c.chosen);
        EXPECT_EQ(Argv(), c.argv);
    }
}

TEST_F(DesktopDialogs, AsynchronousFormsAreAnsweredWhenTheProgramEnds)
{
    const struct {
        const char* what;
        int32_t (*request)();
        const char* answer;
        int code;
        std::vector<std::string> argv;
        int32_t status;
        const char* text;
        const char* second;
    } cases[] = {
        {"entry", [] { return InputQuery_RequestInput("Name?", "Bob"); }, "Alice\n", 0,
         {"--entry", "--title=Cap", "--text=Name?", "--entry-text=Bob"}, 1, "Alice", ""},
        {"entry cancelled", [] { return InputQuery_RequestInput("Name?", ""); }, "", 1,
         {"--entry", "--title=Cap", "--text=Name?", "--entry-text="}, 0, "", ""},
        {"question yes", [] { return InputQuery_RequestQuestion("-rf ok?"); }, "Yes\n", 1,
         {"--question", "--no-markup", "--title=Cap", "--text=-rf ok?", "--switch", "--extra-button=Yes", "--extra-button=No"},
         1, "1", ""},
        {"question no", [] { return InputQuery_RequestQuestion("q"); }, "No\n", 1,
         {"--question", "--no-markup", "--title=Cap", "--text=q", "--switch", "--extra-button=Yes", "--extra-button=No"}, 0,
         "", ""},
        {"message", [] { return InputQuery_RequestMessage("<b>hi</b>"); }, "", 0,
         {"--info", "--no-markup", "--title=Cap", "--text=<b>hi</b>"}, 1, "OK", ""},
    };
    Dialog_Services().caption = [] { return "Cap"; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.answer, c.code);
        const int32_t id = c.request();
        const DIALOG_REQ_CONTEXT* done = Await(id);
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->answer_status, c.status);
        EXPECT_EQ(done->answer, c.text);
        EXPECT_EQ(done->answer_second, c.second);
        EXPECT_EQ(Argv(), c.argv);
        AsyncRequest_Reset();
        Dialog_Reset();
        Dialog_SetProvider(DesktopDialogs_Provider());
        Dialog_Services().caption = [] { return "Cap"; };
    }
}

TEST_F(DesktopDialogs, LoginShowsTheGivenNameAndKeepsTheGivenPasswordOffTheCommandLine)
{
    const std::vector<std::string> name = {"--entry", "--title=Login", "--text=Username", "--entry-text=bob"};
    const std::vector<std::string> keep = {"--entry", "--hide-text", "--title=Login",
                                           "--text=Password (leave empty to keep the one given)"};
    const std::vector<std::string> plain = {"--entry", "--hide-text", "--title=Login", "--text=Password"};
    const struct {
        const char* what;
        const char* password;  // the one given
        std::vector<std::pair<std::string, int>> answers;  // per start
        std::vector<std::vector<std::string>> argv;        // per start
        int32_t status;
        const char* user;
        const char* typed;
    } cases[] = {
        {"both typed", "s3cret", {{"alice\n", 0}, {"pw\n", 0}}, {name, keep}, 6, "alice", "pw"},
        {"the given password kept", "s3cret", {{"bob\n", 0}, {"\n", 0}}, {name, keep}, 4, "bob", "s3cret"},
        {"no password given", "", {{"bob\n", 0}, {"\n", 0}}, {name, plain}, 4, "bob", ""},
        {"cancelled at the name", "s3cret", {{"", 1}}, {name}, 0, "", ""},
        {"cancelled at the password", "s3cret", {{"bob\n", 0}, {"", 1}}, {name, keep}, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetStarts();
        for (size_t i = 0; i < c.answers.size(); ++i) Answer(c.answers[i].first, c.answers[i].second, int(i) + 1);
        const DIALOG_REQ_CONTEXT* done = Await(InputQuery_RequestLogin("bob", c.password));
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->answer_status, c.status);
        EXPECT_EQ(done->answer, c.user);
        EXPECT_EQ(done->answer_second, c.typed);
        ASSERT_EQ(Starts(), int(c.argv.size()));
        for (size_t i = 0; i < c.argv.size(); ++i) {
            EXPECT_EQ(Argv(int(i) + 1), c.argv[i]) << "start " << i + 1;
            for (const std::string& word : Argv(int(i) + 1)) EXPECT_EQ(word.find("s3cret"), std::string::npos);
        }
        Fresh();
    }
}

TEST_F(DesktopDialogs, WithoutTheProgramMessagesAndQuestionsAreBoxesOfASecondCopy)
{
    UseFakeProgram(false);
    DesktopDialogs_SetBoxProgram(BoxProgram().string());
    Fresh();
    const struct {
        const char* what;
        int32_t (*request)();
        int code;
        std::vector<std::string> argv;
        int32_t status;
        const char* text;
    } cases[] = {
        {"question yes", [] { return InputQuery_RequestQuestion("-q?"); }, 0, {"--dialog-box", "question", "Cap", "-q?"}, 1, "1"},
        {"question no", [] { return InputQuery_RequestQuestion("q"); }, 1, {"--dialog-box", "question", "Cap", "q"}, 0, ""},
        {"question not shown", [] { return InputQuery_RequestQuestion("q"); }, 2, {"--dialog-box", "question", "Cap", "q"}, 0, ""},
        {"message", [] { return InputQuery_RequestMessage("$(id) hi"); }, 0, {"--dialog-box", "message", "Cap", "$(id) hi"}, 1, "OK"},
        {"message not shown", [] { return InputQuery_RequestMessage("m"); }, 2, {"--dialog-box", "message", "Cap", "m"}, 1, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetStarts();
        Answer("", c.code, 0, "box");
        const DIALOG_REQ_CONTEXT* done = Await(c.request());
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->answer_status, c.status);
        EXPECT_EQ(done->answer, c.text);
        EXPECT_EQ(Argv(0, "box"), c.argv);
        Fresh();
    }

    // Entries, logins and choosers still answer Cancel at once.
    ForgetStarts();
    std::string out = "untouched";
    EXPECT_FALSE(Dialog_Provider().get_string("c", "p", "d", &out));
    const DIALOG_REQ_CONTEXT* login = Await(InputQuery_RequestLogin("bob", "pw"));
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->answer_status, 0);
    EXPECT_EQ(Starts("box"), 0) << "no box for them";
}

// The modal boxes (message, question, error box) are shown by the box
// program too, one start a showing; the error box's Copy shows it again.
TEST_F(DesktopDialogs, TheModalBoxesAreShownByTheBoxProgram)
{
    UseFakeProgram(false);
    DesktopDialogs_SetBoxProgram(BoxProgram().string());
    const struct {
        const char* what;
        std::vector<int> codes;  // the box program's answer, start by start
        std::function<int()> show;
        int answer;
        std::vector<std::string> argv;  // of the last start
    } cases[] = {
        {"message", {0}, [] { DesktopDialogs_Message("C", "t", true); return 0; }, 0, {"--dialog-box", "message", "C", "t"}},
        {"warning", {0}, [] { DesktopDialogs_Message("C", "t", false); return 0; }, 0, {"--dialog-box", "warning", "C", "t"}},
        {"question yes", {0}, [] { return int(DesktopDialogs_Question("C", "q")); }, int(QuestionAnswer::Yes),
         {"--dialog-box", "question", "C", "q"}},
        {"question no", {1}, [] { return int(DesktopDialogs_Question("C", "q")); }, int(QuestionAnswer::No),
         {"--dialog-box", "question", "C", "q"}},
        {"question not shown", {2}, [] { return int(DesktopDialogs_Question("C", "q")); }, int(QuestionAnswer::NotShown),
         {"--dialog-box", "question", "C", "q"}},
        {"error: abort", {0}, [] { return int(DesktopDialogs_ErrorBox("E", "r", false)); }, int(MessageBoxChoice::Abort),
         {"--dialog-box", "error", "E", "r"}},
        {"error: copy, then ignore", {3, 1}, [] { return int(DesktopDialogs_ErrorBox("E", "r", true)); },
         int(MessageBoxChoice::Ignore), {"--dialog-box", "error-ignorable", "E", "r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetStarts();
        for (size_t i = 0; i < c.codes.size(); ++i) Answer("", c.codes[i], int(i) + 1, "box");
        EXPECT_EQ(c.show(), c.answer);
        EXPECT_EQ(Starts("box"), int(c.codes.size()));
        EXPECT_EQ(Argv(0, "box"), c.argv);
    }
}

// A request to end the process (a signal, the window's close read by the
// pump the wait runs) closes a modal box that would hold the game for ever:
// the box program and what it started end with it.
TEST_F(DesktopDialogs, ARequestToEndClosesAModalBox)
{
    UseFakeProgram(false);
    DesktopDialogs_SetBoxProgram(BoxProgram().string());
    std::ofstream(folder_ / "box" / "hang") << "";
    std::ofstream(folder_ / "box" / "deaf") << "";
    InputPlatform saved = IO_Platform();
    static int pumps;
    pumps = 0;
    IO_Platform().pump_messages = [] {
        if (++pumps == 5) OS_RequestTermination();
    };
    const auto start = std::chrono::steady_clock::now();
    const QuestionAnswer answer = DesktopDialogs_Question("C", "q");
    const auto took = std::chrono::steady_clock::now() - start;
    IO_Platform() = saved;
    OS_TerminationReset();
    EXPECT_EQ(answer, QuestionAnswer::NotShown);
    EXPECT_GE(pumps, 5) << "the window was not pumped while the box was up";
    EXPECT_LT(took, kStandInLife / 2) << "the box was left to end by itself";
}

TEST_F(DesktopDialogs, AnOpenBoxNeverHoldsTheGame)
{
    UseFakeProgram(false);
    DesktopDialogs_SetBoxProgram(BoxProgram().string());
    std::ofstream(folder_ / "box" / "hang") << "";  // the box stays up
    std::ofstream(folder_ / "box" / "deaf") << "";  // and ignores the request to end
    const int32_t id = InputQuery_RequestQuestion("still there?");
    for (int i = 0; i < 100 && !fs::exists(folder_ / "box" / "argv"); ++i) usleep(10000);
    // The box ends by itself only after 30 s: a poll that waited for it
    // would come back with the answer, not with the box still up.
    for (int pass = 0; pass < 10; ++pass) Dialog_Provider().poll();
    ASSERT_NE(Dialog_Shown(), nullptr);
    EXPECT_EQ(Dialog_Shown()->id, id) << "still waiting for its answer";
    const auto end = std::chrono::steady_clock::now();
    AsyncRequest_FreeAll();  // ends the box
    EXPECT_LT(std::chrono::steady_clock::now() - end, kStandInLife / 2) << "the box was left to end by itself";
    EXPECT_EQ(Dialog_Shown(), nullptr);
}

TEST_F(DesktopDialogs, WithNothingToShowThemAMessageIsReadAndAQuestionAnsweredNo)
{
    UseFakeProgram(false);  // and no box program
    const DIALOG_REQ_CONTEXT* question = Await(InputQuery_RequestQuestion("q"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->answer_status, 0);
    Fresh();
    const DIALOG_REQ_CONTEXT* message = Await(InputQuery_RequestMessage("m"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->answer_status, 1);
}

TEST_F(DesktopDialogs, AMissingProgramCancelsAndIsNamedOnce)
{
    UseFakeProgram(false);
    std::string out = "untouched";
    EXPECT_FALSE(Dialog_Provider().get_string("c", "p", "d", &out));
    EXPECT_FALSE(Dialog_Provider().choose_file({true, "", "n", "", ""}, &out));
    EXPECT_EQ(out, "untouched");
    const int32_t entry = InputQuery_RequestInput("p", "");
    const DIALOG_REQ_CONTEXT* done = Await(entry);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->answer_status, 0);
    const std::string log = Log();
    const std::string line =
        "Text entry, login and file dialogs need the program \"zenity\", which was not found: they answer Cancel\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "named once";
}

TEST_F(DesktopDialogs, ShutdownEndsTheOpenProgram)
{
    std::ofstream(folder_ / "bin" / "hang") << "";  // the stand-in then waits
    const int32_t id = InputQuery_RequestInput("p", "");
    ASSERT_NE(Dialog_Shown(), nullptr);
    EXPECT_EQ(Dialog_Shown()->id, id);
    for (int i = 0; i < 100 && !fs::exists(folder_ / "bin" / "argv"); ++i) usleep(10000);
    const auto start = std::chrono::steady_clock::now();
    AsyncRequest_FreeAll();  // ends the child and waits for it
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStandInLife / 2) << "the program was left to end by itself";
    EXPECT_EQ(Dialog_Shown(), nullptr);
}

// Part of the question's contract: only Yes or No close it. Escape and the
// close box end zenity with no button printed, and the question is shown
// again; the answer is logged as the dialog closes. A program that never
// shows it ends the asking with No, unlogged.
TEST_F(DesktopDialogs, AQuestionClosesOnlyByYesOrNoAndLogsItsAnswer)
{
    tagIConsole* const saved = ErrorConsole;
    const std::vector<std::string> question = {"--question", "--no-markup", "--title=Cap", "--text=q", "--switch",
                                               "--extra-button=Yes", "--extra-button=No"};
    const struct {
        const char* what;
        bool own_box;                                      // the box program, not zenity
        std::vector<std::pair<std::string, int>> answers;  // per start
        int starts;
        int32_t status;
        const char* logged;
    } cases[] = {
        {"Escape, the close box, then No", false, {{"", 1}, {"", 1}, {"No\n", 1}}, 3, 0, "Finished dialog - IDCANCEL\n"},
        {"Escape, then Yes", false, {{"", 1}, {"Yes\n", 1}}, 2, 1, "Finished dialog - IDOK\n"},
        {"never shown", false, {{"", 1}}, 10, 0, ""},
        {"box: Yes", true, {{"", 0}}, 1, 1, "Finished dialog - IDOK\n"},
        {"box: No", true, {{"", 1}}, 1, 0, "Finished dialog - IDCANCEL\n"},
        {"box: not shown", true, {{"", 2}}, 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetStarts();
        UseFakeProgram(!c.own_box);
        DesktopDialogs_SetBoxProgram(c.own_box ? BoxProgram().string() : "");
        Fresh();
        const char* program = c.own_box ? "box" : "bin";
        // The last answer holds for the starts after it.
        for (size_t i = 0; i < c.answers.size(); ++i)
            Answer(c.answers[i].first, c.answers[i].second, i + 1 < c.answers.size() ? int(i) + 1 : 0, program);
        TErrStreamConsole log;
        ErrorConsole = &log;
        const DIALOG_REQ_CONTEXT* done = Await(InputQuery_RequestQuestion("q"));
        ErrorConsole = saved;
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->answer_status, c.status);
        EXPECT_EQ(Starts(program), c.starts);
        for (int n = 1; !c.own_box && n <= c.starts; ++n) EXPECT_EQ(Argv(n), question) << "start " << n;
        // The answer's line, once, among the runner's notices (a missing
        // zenity is one too).
        const std::string text = log.text != nullptr ? log.text : "";
        const size_t at = text.find("Finished dialog");
        if (*c.logged == '\0') EXPECT_EQ(at, std::string::npos) << text;
        else EXPECT_TRUE(at != std::string::npos && text.substr(at) == c.logged) << text;
    }
}

}  // namespace
