// The close a window manager asks of a window (WM_DELETE_WINDOW), sent by a
// test to the windows of another process on the display.
#pragma once

#include <sys/types.h>

#include <string>

namespace window_close {

// The windows of the display whose owner gave its process id as pid (the
// game's window), or whose title is title (a box, which gives none).
int Count(pid_t pid, const std::string& title = "");
// Asks each of them to close; answers how many were asked.
int Close(pid_t pid, const std::string& title = "");
// The windows titled title that no process gave pid as its own: the boxes
// shown for a game, which take its title.
int Boxes(const std::string& title, pid_t pid);

}  // namespace window_close
