// The dialogs of a desktop session: text entry, login, the file choosers and
// the asynchronous message and question run by the "zenity" program as a
// child process (started with its arguments as separate words, never through
// a shell); the modal message and question are boxes of the window system.
// Modal forms wait for their child while the window's messages are pumped;
// asynchronous forms are polled by the asynchronous pass, so the game keeps
// running. Without the program, entries, logins and choosers answer Cancel
// (said once on the error console), and asynchronous messages and questions
// are window-system boxes shown by the box program, a second copy of this
// program started with kDialogBoxSwitch. A question closes by Yes or No only
// (Escape and its close box show it again); its answer is logged as
// "Finished dialog - IDOK" or "Finished dialog - IDCANCEL".
#pragma once

#include <string>

#include "input/dialogs.h"

DialogProvider DesktopDialogs_Provider();
// The open child ended, the missing-program note and the box program
// forgotten (tests).
void DesktopDialogs_Reset();

// The program that shows a box when zenity is missing: the running program
// itself in the products. Empty: such a message is taken as read and such a
// question as answered No at once.
void DesktopDialogs_SetBoxProgram(const std::string& program);
const std::string& DesktopDialogs_BoxProgram();

// The box program's command line: program kDialogBoxSwitch "message" or
// "question", the caption, the text.
constexpr const char* kDialogBoxSwitch = "--dialog-box";
// When argv is such a command line: shows the box and answers true with the
// exit code (0 OK or Yes, 1 No, 2 not shown). Otherwise false.
bool DesktopDialogs_BoxProcess(int argc, const char* const* argv, int* exit_code);
