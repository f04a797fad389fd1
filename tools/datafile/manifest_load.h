// Reads a manifest and the files its "include" list names into one JSON
// object: each included file's arrays are appended to the root's arrays of
// the same name. Shared by every tool that walks the manifest.
#pragma once

#include <string>

struct json_object;

// The merged manifest (the caller releases it with json_object_put); throws
// std::runtime_error naming the file on unreadable or malformed input.
json_object* Manifest_LoadMerged(const std::string& path);

// One JSON value from a whole text (nothing but white space may follow);
// throws "manifest: <label>: <why> at byte <n>" on malformed text.
json_object* Manifest_Parse(const std::string& text, const std::string& label);

// The folder that file names in the manifest are relative to.
std::string Manifest_BaseDir(const std::string& path);
