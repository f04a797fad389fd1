// Wires the input layer into the program: the window system's notifications
// into the window side, the step's input stages into the frame loop, the
// keyboard and mouse variables, the pad back end, recording and playback.
#pragma once

// Installs the seams (before the game starts); `pump` runs the window
// system's message pump (null: the input layer's own event pump).
void Input_Install(void (*pump)());
// The "IO Init" start-up step: recording or playback from the command line,
// the state cleared, the pads started (4 slots with -nodirectinput).
bool Input_Start();
// The end-of-run hook: pads shut down, recording closed, delivery stopped.
void Input_End();
// Both built-in families, announced as the start-up driver does.
void Input_RegisterFunctions(bool first_generation);  // [for tests]
// Every piece of input state back to its start (tests).
void Input_Reset();
