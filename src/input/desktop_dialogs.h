// The dialogs of a desktop session: message and question boxes of the
// window system, and text entry, login and the file choosers run by the
// "zenity" program as a child process (started with its arguments as
// separate words, never through a shell). Modal forms wait for it while
// the window's messages are pumped; asynchronous forms are polled by the
// asynchronous pass. Without the program, entries and logins answer Cancel,
// the choosers nothing, and asynchronous messages and questions fall back to
// the window system's box at the next step; one log line names the program.
// zenity cannot prefill the login form, so its defaults are not shown.
#pragma once

#include "input/dialogs.h"

DialogProvider DesktopDialogs_Provider();
// The open child ended and the missing-program note forgotten (tests).
void DesktopDialogs_Reset();
