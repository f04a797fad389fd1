// Script calls that a service running beside the game asks for: it puts the
// script index, the argument count and the arguments into a ds queue under
// the callback lock, and the asynchronous pass drains them on the main
// thread. No service of this platform produces calls; the handle stays -1.
#pragma once

#include <cstdint>

#include "core/system/mutex.h"

Mutex& Callback_Lock();  // [for tests]
// The ds queue the producer fills; -1 for none.
void Callback_SetQueue(int32_t queue);  // [for tests]
int32_t Callback_Queue();  // [for tests]
// Takes the lock and calls every whole queued run in order.
void Vandu_ProcessCallbackQueue();
// Handle back to -1.
void Callback_Reset();
