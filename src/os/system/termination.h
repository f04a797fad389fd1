// Requests to end the process: SIGTERM, SIGINT, SIGHUP (the terminal closed)
// and the window's close all set one flag, which start-up stages, the frame
// loop and long loops read, so the program ends the way a game's normal end
// does. Once installed, a watchdog bounds it: the process has ended (its exit
// begun; the system then takes it down) within the watchdog's time of the
// first request, whatever it was doing. When it still runs then, or a second
// request comes, the children it owns are killed, its scratch files removed,
// and the process ends at once with the status of a normal end. An exit() (a
// fatal report) also removes the scratch files. SIGQUIT, a crash's signals
// and the others whose default answer ends the process at once keep that
// answer, once the owned children are killed and the scratch files removed.
// A copy of the process made by fork answers the requests by
// default and dies with the process.
#pragma once

#include <cstdint>

// The status of a normal end, which a requested end keeps.
constexpr int kOSTerminationStatus = 0;

// Once per process, before anything slow: the signal handlers (which also
// keep the window system's library from turning the signals into events of
// its own) and the watchdog, which ends the process watchdog_ms after the
// first request. A signal ignored when the process starts stays ignored.
void OS_TerminationInstall(int64_t watchdog_ms);

// True once the end was requested. One relaxed load.
bool OS_TerminationRequested();
// The window's close (or a test): the same as a signal's request.
void OS_RequestTermination();

// Forgets a request (tests; the handlers and the watchdog stay).
void OS_TerminationReset();  // [for tests]
