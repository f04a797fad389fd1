/*
 * Turns a runtime error into a framed text report and carries out what follows from it.
 * Error_Fatal either records the error, for a watch or an open catch, or sends it through
 * Error_ReportRuntime, where the observer and sink hear it before the report is built from the
 * current event, the interpreter position and the code frames. show_message then handles stderr,
 * the dialog, the debug console, the last error and the stop of the game. These steps share the
 * file's global state: while suppressed is set, later errors still reach observer and sink but are
 * not shown.
 */
#include "core/errors/error.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/system/code_frame.h"
#include "core/system/console.h"
#include "core/system/current_event.h"
#include "core/system/pending_posts.h"
#include "core/text/rvalue_string.h"
#include "core/text/string_builder.h"

EventContext CurrentEvent;
void CurrentEvent_Reset() { CurrentEvent = EventContext{}; }

namespace {

constexpr int kRuleWidth = 92;
constexpr size_t kHeadingLimit = 32767;
constexpr size_t kFatalMessageLimit = 1023;

ErrorSink g_sink = nullptr;
ErrorObserver g_observer = nullptr;
ErrorSettings g_settings;
ErrorState g_state;
std::string g_caught;  // the first error caught while a catch is open
ErrorServices g_services;
ErrorDialogRecord g_dialog;
// Holds one reference, given up when the next shown error replaces the record or on Error_Reset;
// null until an error has been shown.
RValueString* g_last_error = nullptr;

const char* or_undefined(const char* name) { return name != nullptr ? name : "<undefined>"; }

void append_rule(StringBuilder& out, char c)
{
    char line[kRuleWidth + 2];
    std::memset(line, c, kRuleWidth);
    line[kRuleWidth] = '\n';
    line[kRuleWidth + 1] = 0;
    out.Append(line);
}

void append_format(StringBuilder& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(StringBuilder& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs a copy taken before it.
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed > 0) {
        // Room is asked for the closing 0 as well, but length grows by the text alone: 7
        // characters reserve 8 and add 7, so the next append overwrites the 0.
        char* end = out.Reserve(needed + 1);
        std::vsnprintf(end, static_cast<size_t>(needed) + 1, format, again);
        out.length += needed;
    }
    va_end(again);
}

// The digits that end a code name ("zkl_Object_obj_a_Step_12" gives 12).
int trailing_number(const char* name)
{
    const char* end = name + std::strlen(name);
    const char* digits = end;
    while (digits > name && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    // Without digits at the end this points at the closing 0, and atoi gives 0.
    return std::atoi(digits);
}

void build_heading(StringBuilder& heading, const char* prefix, int action, const char* message)
{
    const EventContext& event = CurrentEvent;
    // This heading has its own FATAL ERROR wording, so prefix and action are not used in it.
    if (event.type == EVENT_TYPE_SHADER) {
        append_format(heading, "%s%s\n\n\n%s\n",
                      event.fragmentStage ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                          : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                      event.shaderName != nullptr ? event.shaderName : "", message);
    } else if (event.type == EVENT_TYPE_TIMELINE) {
        // For a time line event objectIndex is the time line's index. Without the service, or when
        // it answers null, the name prints as <undefined>.
        const char* timeline = g_services.timeLineName ? g_services.timeLineName(event.objectIndex) : nullptr;
        append_format(heading, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix, action,
                      event.number, or_undefined(timeline), message);
    } else {
        const char* event_name = g_services.eventName ? g_services.eventName(event.type, event.number) : nullptr;
        const char* object = g_services.objectName ? g_services.objectName(event.objectIndex) : nullptr;
        append_format(heading, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix, action,
                      or_undefined(event_name), or_undefined(object), message);
    }
    // Only the heading is cut; the rules, position and call stack are added afterwards, so the
    // whole report can be longer than the limit.
    if (static_cast<size_t>(heading.length) > kHeadingLimit) {
        heading.length = static_cast<int32_t>(kHeadingLimit);
        heading.data[kHeadingLimit] = 0;
    }
}

void append_call_stack(StringBuilder& out)
{
    append_rule(out, '-');
    for (const CodeLevel& level : CodeFrame_Levels()) {
        const char* name = level.name != nullptr ? level.name : "";
        // A negative line marks a level without a known line, which is listed by name alone.
        if (level.line < 0) append_format(out, "called from - %s\n", name);
        else append_format(out, "called from - %s (line %d)\n", name, level.line);
    }
}

// Shows, logs and remembers a text; the sink has already seen it.
void show_message(const char* text, bool fatal)
{
    if (g_state.suppressed) return;
    if (g_settings.errorsFatal) fatal = true;
    bool abort = fatal;
    bool dialog_attempted = false;
    // A connected debugger answers in the dialog's place, headless or not.
    const bool debugger = g_services.debuggerConnected && g_services.debuggerConnected();
    // Headless without a debugger, a non-fatal text skips this block and goes only to the debug
    // console and the last error.
    if (!Console_Settings().headless || debugger) {
        if (g_services.leaveFullscreen) g_services.leaveFullscreen();
        if (g_settings.dialogEnabled || debugger) {
            // Message boxes cut long texts: the whole report goes to stderr too.
            dialog_attempted = true;
            std::fprintf(stderr, "%s\n", text);
            // An Abort answer stops the game even for a non-fatal error; a fatal one stops it
            // whatever the answer.
            if (Error_ShowDialog(text, !fatal)) abort = true;
        }
    }
    // A fatal text without a dialog still leaves its report on stderr.
    if (fatal && !dialog_attempted) std::fprintf(stderr, "%s\n", text);
    if (g_services.clearInput) g_services.clearInput();
    RValueString_ReleaseRef(g_last_error);
    g_last_error = new RValueString(text);
    if (!g_state.watchEvaluating) DebugConsole->Output("ERROR!!! :: %s\n", text);
    g_state.occurred = true;
    if (abort) {
        // Set before stopGame is called, so an error raised while stopping is not shown on top of
        // this one.
        g_state.suppressed = true;
        g_state.stoppedGame = true;
        if (g_services.stopGame) g_services.stopGame();
    }
}

void report(const char* message, bool fatal)
{
    if (message == nullptr) message = "";
    // CurrentEvent counts actions from 0, the report from 1. A number taken from the code's name
    // below is used as it stands, with nothing added.
    int action = CurrentEvent.action + 1;
    InterpreterPosition position;
    // position is read only when the service exists and answered true; otherwise the report has no
    // "at" line.
    const bool in_interpreter = g_services.interpreterPosition && g_services.interpreterPosition(&position);
    if (in_interpreter && position.hasLineTable && position.codeName != nullptr &&
        std::strncmp(position.codeName, "zkl_Object_", 10) == 0)
        action = trailing_number(position.codeName);

    StringBuilder heading;
    build_heading(heading, fatal ? "FATAL " : "", action, message);

    StringBuilder text;
    append_rule(text, '#');
    text.Append(heading.Text());
    text.Append("\n");
    if (in_interpreter) {
        if (position.hasLineTable) {
            const char* name = position.codeName != nullptr ? position.codeName : position.frameName;
            append_format(text, " at %s (line %d) - %s\n", name != nullptr ? name : "", position.line,
                          position.lineText != nullptr ? position.lineText : "");
        } else {
            append_format(text, "at %s\n", position.frameName != nullptr ? position.frameName : "");
        }
    }
    append_rule(text, '#');
    append_call_stack(text);
    if (!g_state.suppressed) show_message(text.Text(), fatal);
}

// Dialog text: CR, LF and their pairs become one CR LF; a tab becomes 7 spaces.
std::string dialog_text(const char* text)
{
    std::string out = "\r\n";
    out.append(43, '_');
    out += "\r\n";
    // Each tab grows to 7 characters, so a text full of them can pass the limit: 100 tabs make 700
    // characters and are cut to 455. The leading rule is not counted.
    const size_t limit = 2 * std::strlen(text) + 255;
    std::string converted;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\r' || *p == '\n') {
            // Any two neighbours out of CR and LF are taken as one pair, so "\n\n" gives a single
            // break and the "\n\n\n" of a heading gives two.
            if ((p[1] == '\r' || p[1] == '\n')) ++p;
            converted += "\r\n";
        } else if (*p == '\t') {
            converted.append(7, ' ');
        } else {
            converted += *p;
        }
    }
    if (converted.size() > limit) converted.resize(limit);
    return out + converted;
}

}  // namespace

ErrorSettings& Error_Settings() { return g_settings; }
ErrorState& Error_State() { return g_state; }
const ErrorDialogRecord& Error_DialogRecord() { return g_dialog; }
void Error_SetServices(const ErrorServices& services) { g_services = services; }
const ErrorServices& Error_GetServices() { return g_services; }
// Null means no sink at all. With one installed, Error_Fatal returns to its caller after the
// report instead of ending the process.
void Error_SetSink(ErrorSink sink) { g_sink = sink; }
void Error_SetTestObserver(ErrorObserver observer) { g_observer = observer; }
bool Error_HasSink() { return g_sink != nullptr; }

// The text belongs to the last record and may be gone once another error is shown or Error_Reset
// runs; copy it to keep it longer.
const char* Error_LastText()
{
    const char* text = g_last_error != nullptr ? g_last_error->text : nullptr;
    return text != nullptr ? text : "";
}

const RValueString* Error_LastRecord()
{
    return g_last_error;
}

// The test observer stays installed, and CurrentEvent has its own reset.
void Error_Reset()
{
    g_sink = nullptr;
    g_settings = ErrorSettings{};
    g_state = ErrorState{};
    g_caught.clear();
    g_services = ErrorServices{};
    g_dialog = ErrorDialogRecord{};
    g_last_error = RValueString_ReleaseRef(g_last_error);
}

void Error_ReportRuntime(const char* message, bool fatal)
{
    // The observer is told the effective severity, with errorsFatal applied, while the sink gets
    // the caller's own flag.
    if (g_observer != nullptr) g_observer(message != nullptr ? message : "", fatal || g_settings.errorsFatal);
    if (g_sink != nullptr) g_sink(message != nullptr ? message : "", fatal);
    report(message, fatal);
}

// Shows the text as given, without heading, position or call stack.
void Error_ShowMessage(const char* text, bool fatal)
{
    if (g_observer != nullptr) g_observer(text != nullptr ? text : "", fatal || g_settings.errorsFatal);
    if (g_sink != nullptr) g_sink(text != nullptr ? text : "", fatal);
    show_message(text != nullptr ? text : "", fatal);
}

bool Error_ShowDialog(const char* text, bool canContinue)
{
    if (g_services.leaveFullscreen) g_services.leaveFullscreen();
    // Recorded before anything is displayed, so the dialog text can be read back even when no
    // dialog service is set.
    g_dialog.text = dialog_text(text);
    g_dialog.canContinue = canContinue;
    // The debugger's hold takes the place of the box, and returning false means it does not ask
    // for an abort.
    if (g_services.debuggerConnected && g_services.debuggerConnected()) {
        if (g_services.debuggerHold) g_services.debuggerHold(g_dialog.text.c_str());
        return false;
    }
    if (g_services.showDialog == nullptr) return false;
    // Let the window settle before the modal box takes over the thread.
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (g_services.pumpMessages) g_services.pumpMessages();
    }
    return g_services.showDialog(g_dialog.text.c_str(), canContinue) == DialogAnswer::Abort;
}

void Error_BeginCatch() { ++g_state.catching; }

// Only the end of the outermost catch hands out the text. With two catches open and errors "a"
// then "b", the inner end returns an empty string and the outer one "a". The swap leaves g_caught
// empty for the next catch.
std::string Error_EndCatch()
{
    if (g_state.catching > 0) --g_state.catching;
    if (g_state.catching > 0) return std::string();
    std::string text;
    text.swap(g_caught);
    return text;
}

// Returns to the caller during a watch, an open catch, a game to return to or with a sink
// installed, so code after a call must cope with going on. The raised flag and the call count are
// updated in all these cases.
void Error_Fatal(const char* format, ...)
{
    g_state.raised = true;
    ++g_state.fatalCalls;
    // Tested before the catch, so a failing watch leaves no text in g_caught.
    if (g_state.watchEvaluating) {
        g_state.watchFailed = true;
        return;
    }
    char message[kFatalMessageLimit + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (g_state.catching > 0) {
        // Later errors often follow from the first, so the first text is kept.
        if (g_caught.empty()) g_caught = message;
        return;
    }
    Error_ReportRuntime(message, true);
    if (g_settings.gameToReturnTo) {
        if (g_services.endGame) g_services.endGame();
        return;
    }
    if (g_sink != nullptr) return;
    Error_EndProcessNow();
}

int Error_FatalStatus() { return g_settings.loading ? ERROR_STATUS_NOT_STARTED : ERROR_STATUS_RUNTIME; }

namespace {
// Set as a fatal error ends the process in the middle of what it runs.
bool g_ended_now = false;
}  // namespace

#if RUNNER_SANITIZED
// Asked by the leak checker as the process ends.
extern "C" int __lsan_is_turned_off() { return g_ended_now ? 1 : 0; }
#endif

void Error_EndProcessNow()
{
    // A fatal error is an end of the run too: what the game left open is
    // written as at any other end (once: a fault while writing ends plainly).
    static bool writing = false;
    // The flag is set before the call: a fatal error raised while writing comes back here, skips
    // the writing and goes on to the exit.
    if (!writing && g_services.writeOpenFiles != nullptr) {
        writing = true;
        g_services.writeOpenFiles();
    }
    // Must be set before std::exit, since the leak checker asks for it during the exit.
    g_ended_now = true;
    // The libraries' destructors, run by the exit, may join a posting thread.
    PendingPosts_SetTaking(false);
    std::fflush(stdout);
    std::exit(Error_FatalStatus());
}

// The exit status for a run that ends normally: it still counts as a runtime failure if an error
// stopped the game.
int Error_EndStatus() { return g_state.stoppedGame ? ERROR_STATUS_RUNTIME : 0; }
