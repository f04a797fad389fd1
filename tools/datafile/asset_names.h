// The rules every asset name of a manifest keeps, one set for the build and
// the asset header alike: the runner looks objects, sprites, backgrounds,
// sounds, fonts, shaders, rooms, paths, time lines and scripts up by name in
// one space (asset_get_index), and native code names them by constants. So
// each name is a C++ identifier that is no keyword, and no two assets share
// one. An object, room, path or time line without a name takes the one the
// build gives it ("object3"); the other kinds need a name.
#pragma once

#include <string>
#include <vector>

#include "manifest_nodes.h"

struct AssetName {
    std::string name;
    std::string path;  // where the manifest gives it, or the entry's own path for a given default
    int32_t index;
    bool given;        // false: the build's default name
};

struct AssetKindNames {
    const char* kind;  // the manifest's list ("sprites")
    bool constants;    // the asset header names this kind
    std::vector<AssetName> names;
};

// Every asset's name by kind, in the asset header's order; throws (Bad)
// naming the first name that breaks a rule, and the other asset of a name
// used twice.
std::vector<AssetKindNames> AssetNames_Read(const Node& root);
