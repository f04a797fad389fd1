// Notices an outside peer can cause at will (a line per datagram, per
// connection, per refusal): each kind passes at most a few lines in any
// second of the clock, and the lines left out are counted and told once
// that second is over ("... 812 more left out"), so a flood of them costs
// the log a few lines a second instead of one line per packet. Safe from
// any thread.
#pragma once

#include <cstdint>

struct tagIConsole;

constexpr int32_t kNoticesPerSecond = 10;

// Writes the line to the console unless `kind` (a short fixed text naming
// the notice) already had its share of the current second.
void Notice_Limited(tagIConsole* console, const char* kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Tells the counts of the kinds whose second is over; the frame's network
// update calls it, so a flood that stopped is still accounted for.
void Notice_FlushLeftOut();
// Tells every count at once, its second over or not: the sockets are closing
// and no later line would tell it.
void Notice_TellAllLeftOut();
// Forgets every kind and count.
void Notice_Reset();
