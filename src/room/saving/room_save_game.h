// Saved games: the whole running game (the state record, the globals, the
// cameras, every running room with its instances, the virtual buttons) into
// a buffer or a file of the save area, and back. A load is only queued; it
// takes effect at the start of the next step (Game_ProcessPendingLoad, the
// frame loop's pending-load hook), and only a saved game that reads whole
// replaces anything.
#pragma once

#include <cstdint>

struct Buffer_Base;
struct IBuffer;

// True when the file was written.
bool Game_SaveToFile(const char* name);
// False when the index names no buffer; else writes at the buffer's position.
bool Game_SaveToBuffer(int32_t buffer);
// True when the load was queued.
bool Game_LoadFromFile(const char* name);
bool Game_LoadFromBuffer(int32_t buffer);
// True when a queued load was applied whole; the file's buffer is freed.
bool Game_ProcessPendingLoad();

void SavedGame_Write(IBuffer* buffer);
// Reads from the buffer's position: every piece is read and checked before
// any is applied. False (nothing changed) for a buffer that does not start
// with 851 or is cut short; also false, after applying the rest, when only
// the virtual-button piece is missing.
bool SavedGame_Read(Buffer_Base* buffer);

// The built-ins' seam and the frame loop's hook; forgets any queued load.
void SavedGame_Install();
// Forgets the queued load and frees the buffer made for a file load.
void SavedGame_Reset();
