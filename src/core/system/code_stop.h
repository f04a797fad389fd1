// Whether running code should stop at its next check: the process was asked
// to end (os/system/termination.h) and the game's end, whose events run
// whole, has not begun. The interpreter asks at its message pumps and long
// loops of built-ins every so many steps; the answer is two flag reads.
#pragma once

bool Code_StopRequested();
// The runner begins the game's end (true) or a new run (false).
void Code_SetGameEnding(bool ending);

// What long loops of built-ins ask: the same answer, and at most every 50 ms
// (a clock read) the window is looked at, since its messages, a close among
// them, are otherwise read only between steps of the game.
bool Code_StopInLongStep();
// The look at the window (the products: a close found there requests the
// end); null, the default, looks at nothing.
void Code_SetWindowLook(void (*look)());
bool Code_HasWindowLook();  // [for tests]
