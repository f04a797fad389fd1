// The desktop dialogs against a stand-in "zenity" put first on PATH: it
// records the words it was started with and prints a canned answer with a
// canned exit code. The arguments, the answers, Cancel and a missing program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "input/desktop_dialogs.h"
#include "input/dialogs.h"
#include "runner/loop/async_requests.h"

namespace fs = std::filesystem;

namespace {

class DesktopDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("desktop_dialogs_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "bin");
        const fs::path program = folder_ / "bin" / "zenity";
        std::ofstream(program) << "#!/bin/sh\n"
                                  "d=$(dirname \"$0\")\n"
                                  "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/argv\"\n"
                                  "cat \"$d/answer\" 2>/dev/null\n"
                                  "[ -f \"$d/hang\" ] && exec sleep 30\n"
                                  "exit $(cat \"$d/code\" 2>/dev/null || echo 0)\n";
        fs::permissions(program, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        UseFakeProgram(true);
        saved_log_ = LogConsole;
        LogConsole = &log_;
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
        LogConsole = saved_log_;
        setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(folder_);
    }

    // With the stand-in first on PATH, or with a PATH holding no such program.
    void UseFakeProgram(bool present)
    {
        const std::string bin = (folder_ / (present ? "bin" : "empty")).string();
        setenv("PATH", (bin + (present ? ":" + saved_path_ : "")).c_str(), 1);
    }
    void Answer(const std::string& text, int code)
    {
        std::ofstream(folder_ / "bin" / "answer", std::ios::binary) << text;
        std::ofstream(folder_ / "bin" / "code") << code;
    }
    std::vector<std::string> Argv() const
    {
        std::ifstream in(folder_ / "bin" / "argv", std::ios::binary);
        std::vector<std::string> words;
        std::string word;
        while (std::getline(in, word, '\0')) words.push_back(word);
        return words;
    }
    std::string Log() const { return log_.text != nullptr ? log_.text : ""; }

    // Polls the open asynchronous dialog until its request is answered.
    static const DIALOG_REQ_CONTEXT* Await(int32_t id)
    {
        for (int i = 0; i < 500; ++i) {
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
        {"question yes", [] { return InputQuery_RequestQuestion("-rf ok?"); }, "", 0,
         {"--question", "--no-markup", "--title=Cap", "--text=-rf ok?", "--ok-label=Yes", "--cancel-label=No"}, 1, "1",
         ""},
        {"question no", [] { return InputQuery_RequestQuestion("q"); }, "", 1,
         {"--question", "--no-markup", "--title=Cap", "--text=q", "--ok-label=Yes", "--cancel-label=No"}, 0, "", ""},
        {"message", [] { return InputQuery_RequestMessage("<b>hi</b>"); }, "", 0,
         {"--info", "--no-markup", "--title=Cap", "--text=<b>hi</b>"}, 1, "OK", ""},
        {"login", [] { return InputQuery_RequestLogin("default user", "secret"); }, "abc\nx\n", 0,
         {"--forms", "--title=Login", "--text=Login", "--add-entry=Username", "--add-password=Password", "--separator=\n"},
         4, "abc", "x"},
        {"login cancelled", [] { return InputQuery_RequestLogin("", ""); }, "abc\nx\n", 1,
         {"--forms", "--title=Login", "--text=Login", "--add-entry=Username", "--add-password=Password", "--separator=\n"},
         0, "", ""},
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
    const std::string line = "Dialogs need the program \"zenity\", which was not found\n";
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
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(Dialog_Shown(), nullptr);
}

}  // namespace
