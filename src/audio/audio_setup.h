// Plugging the sound engine into the runner: the SOND, AGRP and AUDO chunk
// readers (of the legacy table when the options do not select the new audio
// system), the engine's start and shutdown behind the mixer's start-up, the
// stream front end's view of the voices, the audio tick and game-end stop
// in the frame loop, and the services of the data subsystem. Audio_Reset
// puts the whole engine back to its process-start state (tests).
#pragma once

void Audio_Install();
void Audio_Reset();

// The sound step of the game's preparation: opens the mixer (which starts
// the engine) and prepares the sounds.
void Audio_Start();
// Frees the sounds the data file's chunk made when the game ended before its
// sound hardware started (whose end frees them otherwise).
void Audio_FreeUnstartedSounds();
