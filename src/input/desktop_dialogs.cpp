#include "input/desktop_dialogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "input/input_state.h"
#include "os/desktop/clipboard.h"
#include "os/system/clock.h"
#include "os/system/process.h"
#include "os/system/termination.h"

namespace {

constexpr const char* kProgram = "zenity";
constexpr int kCancelled = 1;
constexpr const char* kYes = "Yes";
constexpr const char* kNo = "No";

// The asynchronous dialog open now, run by a child. A login asks for the
// name first and then for the password.
struct OpenDialog {
    int32_t id = -1;
    int32_t kind = DIALOG_INPUT;
    OSCapturedProgram* child = nullptr;
    bool own_box = false;  // the box program shows it, not zenity
    int unanswered = 0;
    bool asking_password = false;
    std::string user, default_password;
    std::string caption, text;  // a question's, to show it again
} g_open_dialog;
bool g_missing_noted = false;
std::string g_box_program;

OSCapturedProgram* Start(const std::vector<std::string>& argv)
{
    OSCapturedProgram* child = OS_StartCaptured(argv);
    if (child == nullptr && !g_missing_noted) {
        g_missing_noted = true;
        if (ErrorConsole)
            ErrorConsole->Output("Text entry, login and file dialogs need the program \"%s\", which was not found: "
                                 "they answer Cancel\n",
                                 kProgram);
    }
    return child;
}

// Waits for a modal dialog's child with the window kept alive; false when
// the request to end the process ended it first.
bool Await(OSCapturedProgram* child, int* code, std::string* output)
{
    while (!OS_PollCaptured(child, code, output)) {
        // The process is to end: the dialog goes, as if cancelled.
        if (OS_TerminationRequested()) {
            OS_EndCaptured(child);
            return false;
        }
        if (IO_Platform().pump_messages) IO_Platform().pump_messages();
        OS_SleepMilliseconds(20);
    }
    OS_EndCaptured(child);
    return true;
}

// Runs a dialog to its end; false when the program is missing.
bool RunModal(const std::vector<std::string>& argv, int* code, std::string* output)
{
    OSCapturedProgram* child = Start(argv);
    return child != nullptr && Await(child, code, output);
}

// The box program's answers.
enum BoxCode { kBoxYes = 0, kBoxNo = 1, kBoxNotShown = 2, kBoxCopy = 3, kBoxNotStarted = -1 };

// A modal box shown by the box program; kBoxNotStarted when there is none or
// it could not be started.
int RunBox(const char* kind, const char* caption, const char* text)
{
    if (g_box_program.empty()) return kBoxNotStarted;
    OSCapturedProgram* child = OS_StartCaptured({g_box_program, kDialogBoxSwitch, kind, caption, text});
    if (child == nullptr) return kBoxNotStarted;
    int code = kBoxNotShown;
    std::string output;
    return Await(child, &code, &output) ? code : kBoxNotShown;
}

QuestionAnswer QuestionAnswerOfBox(int code)
{
    return code == kBoxYes ? QuestionAnswer::Yes : code == kBoxNo ? QuestionAnswer::No : QuestionAnswer::NotShown;
}

int QuestionAnswerCode(QuestionAnswer answer)
{
    return answer == QuestionAnswer::Yes ? kBoxYes : answer == QuestionAnswer::No ? kBoxNo : kBoxNotShown;
}

// The first line of the answer (zenity ends it with a line break).
std::string FirstLine(const std::string& output)
{
    const size_t end = output.find('\n');
    return end == std::string::npos ? output : output.substr(0, end);
}

// The entry's prompt has no markup switch: zenity reads backslash escapes in
// it and an underscore as a mnemonic, so both are doubled to show as typed.
std::string EntryPrompt(const char* prompt)
{
    std::string out;
    for (const char* p = prompt; *p != 0; ++p) {
        if (*p == '_' || *p == '\\') out += *p;
        out += *p;
    }
    return out;
}

std::vector<std::string> EntryArgs(const char* caption, const char* prompt, const char* default_text)
{
    return {kProgram, "--entry", std::string("--title=") + caption, "--text=" + EntryPrompt(prompt),
            std::string("--entry-text=") + default_text};
}

// The question's buttons print their names: Escape and the close box,
// which answer as Cancel would, are told apart by printing nothing.
std::vector<std::string> BoxArgs(bool question, const std::string& caption, const std::string& text)
{
    std::vector<std::string> argv = {kProgram, question ? "--question" : "--info", "--no-markup", "--title=" + caption,
                                     "--text=" + text};
    if (question)
        argv.insert(argv.end(), {"--switch", std::string("--extra-button=") + kYes, std::string("--extra-button=") + kNo});
    return argv;
}

// The given name is shown in the entry. The given password never goes on the
// command line, where every user of the machine could read it: its entry
// starts empty and an empty answer keeps it.
std::vector<std::string> LoginNameArgs(const std::string& user)
{
    return {kProgram, "--entry", "--title=Login", "--text=Username", "--entry-text=" + user};
}

std::vector<std::string> LoginPasswordArgs(bool password_given)
{
    return {kProgram, "--entry", "--hide-text", "--title=Login",
            password_given ? "--text=Password (leave empty to keep the one given)" : "--text=Password"};
}

// Without zenity a message or question is a window-system box shown by a
// second copy of this program, so the game keeps running meanwhile.
std::vector<std::string> OwnBoxArgs(bool question, const std::string& caption, const std::string& text)
{
    return {g_box_program, kDialogBoxSwitch, question ? "question" : "message", caption, text};
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find(separator, start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return parts;
        start = bar + 1;
    }
}

// The save dialog's default extension: after the first full stop that
// follows the first bar, up to the next bar or pattern separator.
std::string DefaultExtension(const std::string& filter)
{
    const size_t bar = filter.find('|');
    if (bar == std::string::npos) return "";
    const size_t dot = filter.find('.', bar);
    if (dot == std::string::npos) return "";
    const size_t end = filter.find_first_of("|;", dot);
    std::string ext = filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    if (ext.find_first_of("*?") != std::string::npos) return "";
    return ext;
}

bool HasExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

std::vector<std::string> ChooserArgs(const FileChooserRequest& r)
{
    std::vector<std::string> argv = {kProgram, "--file-selection"};
    if (r.save) argv.insert(argv.end(), {"--save", "--confirm-overwrite"});
    if (!r.title.empty()) argv.push_back("--title=" + r.title);
    std::string start = r.name;
    if (!r.directory.empty() && (start.empty() || start[0] != '/'))
        start = r.directory + (r.directory.back() == '/' ? "" : "/") + start;
    if (!start.empty()) argv.push_back("--filename=" + start);
    const std::vector<std::string> parts = Split(r.filter, '|');
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        for (const std::string& p : Split(parts[i + 1], ';')) {
            if (p.empty()) continue;
            patterns += (patterns.empty() ? "" : " ") + p;
        }
        if (!patterns.empty()) argv.push_back("--file-filter=" + parts[i] + " | " + patterns);
    }
    return argv;
}

void ShowMessage(const char* caption, const char* text) { DesktopDialogs_Message(caption, text, true); }

// The question's answer on the log, as its dialog closes by Yes or No.
void LogQuestion(QuestionAnswer answer)
{
    if (answer == QuestionAnswer::NotShown || ErrorConsole == nullptr) return;
    ErrorConsole->Output(answer == QuestionAnswer::Yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
}

bool AskQuestion(const char* caption, const char* text)
{
    const QuestionAnswer answer = DesktopDialogs_Question(caption, text);
    LogQuestion(answer);
    return answer == QuestionAnswer::Yes;
}

// The box program's exit code, or zenity's button.
QuestionAnswer QuestionAnswerOf(bool own_box, int code, const std::string& output)
{
    if (own_box) return QuestionAnswerOfBox(code);
    const std::string button = FirstLine(output);
    return button == kYes ? QuestionAnswer::Yes : button == kNo ? QuestionAnswer::No : QuestionAnswer::NotShown;
}

bool GetString(const char* caption, const char* prompt, const char* default_text, std::string* out)
{
    int code = 0;
    std::string output;
    if (!RunModal(EntryArgs(caption, prompt, default_text), &code, &output) || code != 0) return false;
    *out = FirstLine(output);
    return true;
}

bool ChooseFile(const FileChooserRequest& request, std::string* out)
{
    int code = 0;
    std::string output;
    if (!RunModal(ChooserArgs(request), &code, &output) || code != 0) return false;
    std::string chosen = FirstLine(output);
    if (chosen.empty()) return false;
    if (request.save && !HasExtension(chosen)) {
        const std::string ext = DefaultExtension(request.filter);
        if (!ext.empty()) chosen += "." + ext;
    }
    *out = std::move(chosen);
    return true;
}

// Delivers the finished child's answer for the open request.
void Answer(int code, const std::string& output)
{
    const bool ok = code == 0;
    switch (g_open_dialog.kind) {
    case DIALOG_LOGIN:
        if (!ok) {
            Dialog_CompleteLogin(g_open_dialog.id, false, "", "");
        } else if (!g_open_dialog.asking_password) {
            g_open_dialog.user = FirstLine(output);
            g_open_dialog.asking_password = true;
            g_open_dialog.child = Start(LoginPasswordArgs(!g_open_dialog.default_password.empty()));
            if (g_open_dialog.child == nullptr) Dialog_CompleteLogin(g_open_dialog.id, false, "", "");
        } else {
            const std::string typed = FirstLine(output);
            Dialog_CompleteLogin(g_open_dialog.id, true, g_open_dialog.user, typed.empty() ? g_open_dialog.default_password : typed);
        }
        break;
    case DIALOG_QUESTION: {
        const QuestionAnswer answer = QuestionAnswerOf(g_open_dialog.own_box, code, output);
        // Closed without an answer: zenity shows it again.
        if (answer == QuestionAnswer::NotShown && !g_open_dialog.own_box && ++g_open_dialog.unanswered < kQuestionShowsMax) {
            g_open_dialog.child = Start(BoxArgs(true, g_open_dialog.caption, g_open_dialog.text));
            if (g_open_dialog.child != nullptr) break;
        }
        LogQuestion(answer);
        const bool yes = answer == QuestionAnswer::Yes;
        Dialog_CompleteRequest(g_open_dialog.id, yes ? 1 : 0, yes ? "1" : "");
        break;
    }
    case DIALOG_MESSAGE: Dialog_CompleteRequest(g_open_dialog.id, 1, "OK"); break;
    default: Dialog_CompleteRequest(g_open_dialog.id, ok ? 1 : 0, ok ? FirstLine(output) : ""); break;
    }
}

void Open(const DIALOG_REQ_CONTEXT& request)
{
    g_open_dialog = OpenDialog{};
    g_open_dialog.id = request.id;
    g_open_dialog.kind = request.kind;
    switch (request.kind) {
    case DIALOG_LOGIN:
        g_open_dialog.default_password = request.text2;
        g_open_dialog.child = Start(LoginNameArgs(request.text1));
        break;
    case DIALOG_INPUT:
        g_open_dialog.child = Start(EntryArgs(request.text1.c_str(), request.text2.c_str(), request.text3.c_str()));
        break;
    default: {
        const bool question = request.kind == DIALOG_QUESTION;
        g_open_dialog.caption = request.text1;
        g_open_dialog.text = request.text2;
        g_open_dialog.child = Start(BoxArgs(question, request.text1, request.text2));
        if (g_open_dialog.child == nullptr && !g_box_program.empty()) {
            g_open_dialog.child = OS_StartCaptured(OwnBoxArgs(question, request.text1, request.text2));
            g_open_dialog.own_box = g_open_dialog.child != nullptr;
        }
        break;
    }
    }
    // Nothing can show it: a message is taken as read, the rest as cancelled
    // (a question is not tried again: no program ran).
    if (g_open_dialog.child == nullptr) {
        g_open_dialog.unanswered = kQuestionShowsMax;
        Answer(kCancelled, "");
    }
}

void Poll()
{
    if (g_open_dialog.child == nullptr) return;
    int code = 0;
    std::string output;
    if (!OS_PollCaptured(g_open_dialog.child, &code, &output)) return;
    OS_EndCaptured(g_open_dialog.child);
    g_open_dialog.child = nullptr;
    Answer(code, output);
}

void Close()
{
    OS_EndCaptured(g_open_dialog.child);
    g_open_dialog = OpenDialog{};
}

}  // namespace

DialogProvider DesktopDialogs_Provider()
{
    DialogProvider p;
    p.message = ShowMessage;
    p.question = AskQuestion;
    p.get_string = GetString;
    p.choose_file = ChooseFile;
    p.open = Open;
    p.poll = Poll;
    p.close = Close;
    return p;
}

void DesktopDialogs_Reset()
{
    Close();
    g_missing_noted = false;
    g_box_program.clear();
}

void DesktopDialogs_Message(const char* caption, const char* text, bool information)
{
    if (RunBox(information ? "message" : "warning", caption, text) == kBoxNotStarted) OS_ShowMessage(caption, text, information);
}

QuestionAnswer DesktopDialogs_Question(const char* caption, const char* text)
{
    const int code = RunBox("question", caption, text);
    return code == kBoxNotStarted ? OS_ShowQuestion(caption, text) : QuestionAnswerOfBox(code);
}

MessageBoxChoice DesktopDialogs_ErrorBox(const char* caption, const char* text, bool canIgnore)
{
    for (;;) {
        const int code = RunBox(canIgnore ? "error-ignorable" : "error", caption, text);
        const MessageBoxChoice choice = code == kBoxNotStarted ? OS_ShowErrorBox(caption, text, canIgnore)
                                        : code == kBoxYes      ? MessageBoxChoice::Abort
                                        : code == kBoxNo       ? MessageBoxChoice::Ignore
                                        : code == kBoxCopy     ? MessageBoxChoice::Copy
                                                               : MessageBoxChoice::NotShown;
        if (choice != MessageBoxChoice::Copy) return choice;
        OS_ClipboardSetText(text);
    }
}

void DesktopDialogs_SetBoxProgram(const std::string& program) { g_box_program = program; }
const std::string& DesktopDialogs_BoxProgram() { return g_box_program; }

bool DesktopDialogs_BoxProcess(int argc, const char* const* argv, int* exit_code)
{
    if (argc < 2 || std::strcmp(argv[1], kDialogBoxSwitch) != 0) return false;
    *exit_code = kBoxNotShown;
    if (argc != 5) return true;
    OS_BoxesEndOnSignal();  // the game ends its box when it ends first
    const std::string kind = argv[2];
    if (kind == "question") {
        *exit_code = QuestionAnswerCode(OS_ShowQuestion(argv[3], argv[4]));
    } else if (kind == "message" || kind == "warning") {
        if (OS_ShowMessage(argv[3], argv[4], kind == "message")) *exit_code = kBoxYes;
    } else if (kind == "error" || kind == "error-ignorable") {
        switch (OS_ShowErrorBox(argv[3], argv[4], kind == "error-ignorable")) {
        case MessageBoxChoice::Abort: *exit_code = kBoxYes; break;
        case MessageBoxChoice::Ignore: *exit_code = kBoxNo; break;
        case MessageBoxChoice::Copy: *exit_code = kBoxCopy; break;
        case MessageBoxChoice::NotShown: break;
        }
    }
    return true;
}
