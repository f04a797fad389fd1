// Input recording and playback: the game copy of the keyboard and mouse
// state written as one 3034-byte little-endian frame per step (no header),
// or read back one frame per step in place of the live devices. Playback
// wins when both are asked for. Past the end of a playback file the reads
// stop changing the game copy. The frame keeps its layout: the positions of
// further fingers (devices 1 to 9) are not in it, so a recording replays
// only what device 0 did reliably.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t IO_RECORD_FRAME_SIZE = 3034;

struct InputState;

// Chooses the mode and the file (IO_Start opens it): a null name is an
// option not given; playback, from its own file, wins over recording.
void IO_RecordConfigure(const char* record_file, const char* playback_file);
// Opens the file (regular files only). One that cannot be opened, or an
// empty name, is a line on standard error; false for -playback, which ends
// the start.
bool IO_RecordOpen();
void IO_RecordClose();
bool IO_IsRecording();
bool IO_IsPlayingBack();
// Back to off with no file (tests).
void IO_RecordReset();

void IO_WriteRecordFrame();
void IO_ReadRecordFrame();

// The frame form of a state's game copy, and back; a frame cut short is
// applied as far as it goes.
void IO_EncodeRecordFrame(const InputState& state, uint8_t (&frame)[IO_RECORD_FRAME_SIZE]);
void IO_DecodeRecordFrame(InputState& state, const uint8_t* frame, size_t length);
