// The runner's command-string device. It understands the music subset:
//   open "PATH" type mpegvideo alias NAME   set NAME time format milliseconds
//   set NAME seek exactly on                play NAME [repeat]
//   status NAME mode                        seek NAME to start
//   stop NAME                               close NAME
//   setaudio NAME volume to N (0..1000)
// and plays MP3 files: each open alias decodes on its own thread into four
// buffers queued on a mixer source of its own, at the alias's volume. A song
// that ends by itself frees its thread, source and buffers; its alias stays
// open (stopped) until closed, and playing it again takes them anew. Of the
// "cdaudio" device it knows only that there is no disc: "status cdaudio
// media present" answers "false", every other cdaudio command "". Anything
// else is refused with an error code.
#pragma once

#include <cstdint>

#include "audio/mixer/command_device.h"

enum MediaError : int {
    MEDIA_OK = 0,
    MEDIA_UNKNOWN_COMMAND = 1,
    MEDIA_NOT_OPEN = 2,
    MEDIA_ALIAS_IN_USE = 3,
    MEDIA_FILE_NOT_FOUND = 4,
    MEDIA_CANNOT_DECODE = 5,
    MEDIA_NO_MIXER = 6,
    MEDIA_BAD_PARAMETER = 7,
};

// The process's media device.
CommandDevice& MediaDevice_Get();  // [for tests]
// Tests: no decoding threads; MediaDevice_Pump runs one pass of every open
// alias by hand.
void MediaDevice_SetManual(bool manual);  // [for tests]
void MediaDevice_Pump();  // [for tests]
// The mixer source of an open alias, 0 when none (tests).
uint32_t MediaDevice_Source(const char* alias);  // [for tests]
// Closes every alias (before the mixer closes, and in tests).
void MediaDevice_CloseAll();
