// Files that stand only while something is being made, as a download's
// partial file: registered here, they are removed however the process ends
// (the watchdog's or a second signal's immediate end, exit() after a fatal
// report, a crash), not only by their owner. Slots are lock-free, so the
// removal may run in a signal handler.
#pragma once

// Registers path; answers the slot to release, or -1 when the table is full
// or the path too long (the owner's own removal is then the only one).
int OS_ScratchFileAdd(const char* path);
// The owner removed the file or kept it under another name: the end no
// longer removes it. -1 does nothing.
void OS_ScratchFileRelease(int slot);
// Async-signal-safe: removes every registered file.
void OS_RemoveScratchFiles();
