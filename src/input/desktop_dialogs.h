// The dialogs of a desktop session: text entry, login, the file choosers and
// the asynchronous message and question run by the "zenity" program as a
// child process (started with its arguments as separate words, never through
// a shell); the modal message, question and error box are boxes of the window
// system, shown by the box program, a second copy of this program started
// with kDialogBoxSwitch. Every dialog runs in a child the runner owns, which
// ends with it. Modal forms wait for their child while the window's messages
// are pumped, so the window's close or a request to end the process closes
// the dialog; asynchronous forms are polled by the asynchronous pass, so the
// game keeps running. Without zenity, entries, logins and choosers answer
// Cancel (said once on the error console), and asynchronous messages and
// questions are shown by the box program too. A question closes by Yes or No
// only (Escape and its close box show it again); its answer is logged as
// "Finished dialog - IDOK" or "Finished dialog - IDCANCEL".
#pragma once

#include <string>

#include "input/dialogs.h"
#include "os/desktop/message_box.h"

DialogProvider DesktopDialogs_Provider();
// The open child ended, the missing-program note and the box program
// forgotten (tests).
void DesktopDialogs_Reset();

// The modal boxes, as the message_box.h ones answer; the error box's Copy
// puts the text on the clipboard and shows it again. This process shows them
// itself when there is no box program or it cannot be started.
void DesktopDialogs_Message(const char* caption, const char* text, bool information);
QuestionAnswer DesktopDialogs_Question(const char* caption, const char* text);
MessageBoxChoice DesktopDialogs_ErrorBox(const char* caption, const char* text, bool canIgnore);

// The program that shows the boxes: the running program itself in the
// products. Empty: the modal boxes are shown by this process, and an
// asynchronous message without zenity is taken as read and such a question
// as answered No at once.
void DesktopDialogs_SetBoxProgram(const std::string& program);
const std::string& DesktopDialogs_BoxProgram();  // [for tests]

// The box program's command line: program kDialogBoxSwitch KIND caption text,
// KIND one of "message", "warning", "question", "error", "error-ignorable".
constexpr const char* kDialogBoxSwitch = "--dialog-box";
// When argv is such a command line: shows the box once and answers true with
// the exit code (0 OK, Yes or Abort; 1 No or Ignore; 2 not shown; 3 Copy).
// Otherwise false.
bool DesktopDialogs_BoxProcess(int argc, const char* const* argv, int* exit_code);
