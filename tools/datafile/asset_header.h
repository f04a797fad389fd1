// The C++ header that names every asset of a manifest for native code:
// namespace asset { constexpr int32_t <name> = <index>; } for each named
// object, sprite, background, sound, font, shader and room, in index order
// per kind under a comment line naming the kind. The names keep the rules
// of asset_names.h, as the build's do.
#pragma once

#include <string>

struct json_object;

// From a merged manifest; `source` is named in the first line.
std::string AssetHeaderText(json_object* manifest, const std::string& source);
// From a manifest file and its includes.
std::string AssetHeaderFromManifest(const std::string& manifest_path);
