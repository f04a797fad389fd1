// Entries of the loaded game that do not do what they say: indices that
// name nothing (an instance of no object, an object's sprite or mask that is
// no sprite) and events an object gives twice (the load keeps the last); and
// rooms whose speed the run raises. The runner keeps what it does with such
// an entry and says so once on the debug console; `datafile check` refuses
// the first kind and warns about the second.
#pragma once

#include <string>
#include <vector>

struct IndexAudit {
    std::vector<std::string> dangling;  // one line an entry, naming it and its field
    std::vector<std::string> warnings;
};

// Walks the rooms and objects of the loaded game.
IndexAudit Index_Audit();
