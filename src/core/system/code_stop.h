// Whether running code should stop at its next check: the process was asked
// to end (os/system/termination.h) and the game's end, whose events run
// whole, has not begun. The interpreter asks at its message pumps and long
// loops of built-ins every so many steps; the answer is two flag reads.
#pragma once

bool Code_StopRequested();
// The runner begins the game's end (true) or a new run (false).
void Code_SetGameEnding(bool ending);
