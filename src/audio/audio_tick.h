// The sound system's once-a-frame update (also while the game is paused):
// group loads and unloads, the listener, finished streams, fades, deferred
// stops, emitter positions, recordings and play-queue buffers. Everything
// time-based in the engine advances here, one step per frame.
#pragma once

void Audio_Tick();
