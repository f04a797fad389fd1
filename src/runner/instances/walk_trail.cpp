#include "runner/instances/walk_trail.h"

#include <deque>

namespace {

WalkTrail g_room;
// A deque: a walk holds its trail while the events it runs may walk (and so
// add) other objects' trails.
std::deque<WalkTrail> g_trails;

void Empty(WalkTrail& trail)
{
    std::vector<WalkTrail::Entry>().swap(trail.entries);
    trail.version = 0;
    ++trail.rewrites;
}

}  // namespace

WalkTrail& Walk_RoomTrail() { return g_room; }

void Walk_Append(WalkTrail& trail, const void* node, const void* item) { trail.entries.push_back({node, item}); }

WalkTrail& Walk_ObjectTrail(int32_t object_index)
{
    const size_t at = object_index < 0 ? 0 : size_t(object_index);
    if (at >= g_trails.size()) g_trails.resize(at + 1);
    return g_trails[at];
}

// The trails stay in place (emptied): a walk may hold one.
void Walk_ResetTrails()
{
    Empty(g_room);
    for (WalkTrail& trail : g_trails) Empty(trail);
}
