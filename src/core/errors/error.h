// Runtime error reports. Error_ReportRuntime builds a report naming the
// running event and object, the message and the chain of code frames, and
// hands it to Error_ShowMessage, which shows it in the error dialog (unless
// headless or disabled), logs "ERROR!!! :: <text>" on the debug console and
// keeps it as the last error. A fatal text, or Abort in the dialog, stops the
// game. Error_Fatal is the printf-style fatal entry: after its report it ends
// the process with Error_FatalStatus() (or the game when there is one to
// return to).
//
// Tests install a sink: it receives the message of every report with its fatal
// flag, and Error_Fatal then returns instead of ending the process.
#pragma once

#include <cstdint>
#include <string>

struct RValueString;

// Exit statuses: every fatal runtime error ends the process with the first
// (Error_Fatal, the stack overflow, the interpreter's fatal errors, a game
// stopped by a fatal report or by Abort); a fatal error while the game still
// loads means it did not start, the second. Both are 1, as a headless crash
// is: what tells them apart is the report on standard error.
constexpr int ERROR_STATUS_RUNTIME = 1;
constexpr int ERROR_STATUS_NOT_STARTED = 1;
// The status of a fatal error now (ErrorSettings::loading decides).
int Error_FatalStatus();
// Ends the process with the fatal status from wherever the fatal error
// arose (standard output flushed, the exit handlers run). What the running
// code holds then is not given back: the sanitizers' leak check is off for
// such an end.
[[noreturn]] void Error_EndProcessNow();
// The status of a game that ended: ERROR_STATUS_RUNTIME when an error report
// stopped it, else 0.
int Error_EndStatus();
// While one lives, a fatal error reports data the game cannot start with
// (byte code the verifier refuses, met when it would first run): it ends
// the process with ERROR_STATUS_NOT_STARTED.
class ErrorRefusedData;

void Error_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error_ReportRuntime(const char* message, bool fatal);
void Error_ShowMessage(const char* text, bool fatal);
// Shows the dialog text; true when the player chose Abort.
bool Error_ShowDialog(const char* text, bool canContinue);

using ErrorSink = void (*)(const char* text, bool fatal);
void Error_SetSink(ErrorSink sink);  // null restores the real ending
bool Error_HasSink();

// Test observer, for the test harness only (the programs never set one): it
// sees every report as it is made, with its fatal flag (set too when every
// error is fatal), whatever sink is set and whether or not the report is then
// shown, so a report made while the state is suppressed is seen as well.
// Error_Reset keeps it. An error caught for a service beside the game
// (Error_BeginCatch) is not a report: the caller reports it as it sees fit.
using ErrorObserver = void (*)(const char* text, bool fatal);
void Error_SetTestObserver(ErrorObserver observer);  // [for tests]

// Code run for a service beside the game (a queued script call): while a
// catch is open a fatal error returns to the code that raised it and is
// neither shown nor ends anything; its text is kept for the caller, who
// reports it as it sees fit. The end answers the first such text ("" none).
void Error_BeginCatch();
std::string Error_EndCatch();

// Settings from the command line and the game options (headless is the
// consoles' setting, core/console.h).
struct ErrorSettings {
    bool dialogEnabled = true;   // cleared by -noerrors
    bool errorsFatal = false;    // game option: every error is fatal
    bool gameToReturnTo = false; // fatal errors end the game, not the process
    bool loading = false;        // the start-up loads the game: a fatal error means it did not start
};
ErrorSettings& Error_Settings();

class ErrorRefusedData {
public:
    ErrorRefusedData() : loading_(Error_Settings().loading) { Error_Settings().loading = true; }
    ~ErrorRefusedData() { Error_Settings().loading = loading_; }
    ErrorRefusedData(const ErrorRefusedData&) = delete;
    ErrorRefusedData& operator=(const ErrorRefusedData&) = delete;

private:
    bool loading_;
};

// Flags of the error machinery.
struct ErrorState {
    bool suppressed = false;     // after Abort: reports are neither shown nor logged
    bool occurred = false;       // the error_occurred variable
    bool stoppedGame = false;    // a fatal report or Abort stopped the game
    bool raised = false;         // set by Error_Fatal; cleared before code runs
    uint32_t fatalCalls = 0;     // Error_Fatal calls: a routine compares it
                                 // before and after to tell whether its own
                                 // call reported
    bool watchEvaluating = false;// the debugger evaluates a watch expression
    bool watchFailed = false;
    int catching = 0;            // open catches (Error_BeginCatch)
};
ErrorState& Error_State();

// What the error dialog was last given.
struct ErrorDialogRecord {
    std::string text;
    bool canContinue = false;
};
const ErrorDialogRecord& Error_DialogRecord();  // [for tests]

// The last shown text ("" when none) and its string record (null when none).
const char* Error_LastText();
const RValueString* Error_LastRecord();

enum class DialogAnswer { Abort, Ignore, NotShown };

// Where the interpreter stands, for the report's " at ..." line.
struct InterpreterPosition {
    const char* frameName = nullptr;  // the running code entry's name
    bool hasLineTable = false;
    const char* codeName = nullptr;   // from a "#line " directive; null when none
    int line = 0;
    const char* lineText = nullptr;   // text of that source line
};

// Services of the neighbouring subsystems; each may be left unset.
struct ErrorServices {
    const char* (*eventName)(int type, int number) = nullptr;
    const char* (*objectName)(int index) = nullptr;
    const char* (*timeLineName)(int index) = nullptr;
    void (*leaveFullscreen)() = nullptr;
    void (*clearInput)() = nullptr;       // keyboard and mouse state
    void (*pumpMessages)() = nullptr;     // window message queue
    void (*stopGame)() = nullptr;         // pending room command -400 and a quit message
    void (*endGame)() = nullptr;          // Game_End: pending room command -100
    bool (*debuggerConnected)() = nullptr;
    void (*debuggerHold)(const char* text) = nullptr;  // pending error, wait while paused
    DialogAnswer (*showDialog)(const char* text, bool canContinue) = nullptr;
    // The interpreter's current frame: false when there is none.
    bool (*interpreterPosition)(InterpreterPosition* out) = nullptr;
    // Writes what the game left open (files, the ini) before a fatal end.
    void (*writeOpenFiles)() = nullptr;
};
void Error_SetServices(const ErrorServices& services);
const ErrorServices& Error_GetServices();

// Clears flags, settings, services, the dialog record, the last error and the
// sink (not the test observer).
void Error_Reset();
