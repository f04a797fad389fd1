// Walking the manifest: JSON values with the path where they sit, typed
// getters that throw std::runtime_error naming that path ("manifest
// header.window.width: expected a whole number"), the placing of asset
// lists by their "index" and the lookup of assets by name. Shared by the
// build and the asset header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct json_object;

// A JSON value and where it sits in the manifest; value is null when absent.
struct Node {
    json_object* value;
    std::string path;
};

[[noreturn]] void Bad(const std::string& path, const std::string& message);
std::string Join(const std::string& path, const std::string& key);

Node Member(const Node& object, const char* key);
bool Present(const Node& n);
bool IsText(const Node& n);
bool IsArray(const Node& n);
bool IsObject(const Node& n);
void ExpectObject(const Node& n);
void OnlyKeys(const Node& object, std::initializer_list<const char*> allowed);
std::vector<Node> Elements(const Node& n);
std::string Text(const Node& n);
std::string TextOr(const Node& object, const char* key, const std::string& fallback);

constexpr int64_t kWordLow = INT32_MIN, kWordHigh = UINT32_MAX;
// A whole number in [low, high]; a text holding a number (0x... allowed) too.
int64_t Integer(const Node& n, int64_t low, int64_t high);
int64_t IntegerOr(const Node& object, const char* key, int64_t fallback, int64_t low = kWordLow,
                  int64_t high = kWordHigh);
bool BoolOr(const Node& object, const char* key, bool fallback);
double NumberOr(const Node& object, const char* key, double fallback);
// Exactly `count` whole numbers in [low, high].
std::vector<int64_t> Integers(const Node& n, size_t count, int64_t low, int64_t high, const char* shape);

// The entries of the asset list `key` of the root by index: an entry with
// "index": n sits at n (all entries or none carry one; two at one index is
// an error naming both), otherwise its position is its index. Empty slots
// are Nodes with a null value.
std::vector<Node> PlacedAssets(const Node& root, const char* key);

// An asset given by index (-1: none) or by name: a number (or a text holding one) is
// taken as it is, any other text names an entry of `placed`.
int32_t AssetRef(const Node& n, const std::vector<Node>& placed, const char* kind);
