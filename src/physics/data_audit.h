// The physics values of a loaded game's rooms and objects that the runner
// refuses as a room's world is made or an instance's body bound: a world's
// scale and gravity, a fixture's material, damping, lengths and the mass
// they make at the scale of each room with a world. `datafile check`
// refuses the game for them; the runner refuses each when it meets it.
#pragma once

#include <string>
#include <vector>

// One line a refusal, naming the room or object and its field.
std::vector<std::string> Physics_AuditData();
