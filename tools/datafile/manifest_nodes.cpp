/*
 * Turns JSON values into checked C++ values and reports a fault with the path where the value
 * sits. A walk steps down from the root with Member and Elements, which extend the path, and ends
 * in a getter that throws through Bad when type or range is wrong. A missing member and a null one
 * are treated alike, and the getters ending in Or answer their fallback for both. Nodes only
 * borrow their JSON pointers, so the tree has to outlive them.
 */
#include "manifest_nodes.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <json-c/json.h>
#include <stdexcept>

void Bad(const std::string& path, const std::string& message)
{
    throw std::runtime_error("manifest " + path + ": " + message);
}

std::string Join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// Asking an absent value or one that is no object gives an absent Node, not a fault, so lookups
// can be chained; the path still grows and names the full place in a later message.
Node Member(const Node& object, const char* key)
{
    json_object* value = nullptr;
    json_object_object_get_ex(object.value, key, &value);
    return {value, Join(object.path, key)};
}

// json-c hands out a JSON null as a null pointer, so an absent member and a null one cannot be
// told apart here.
bool Present(const Node& n) { return n.value != nullptr && !json_object_is_type(n.value, json_type_null); }
bool IsText(const Node& n) { return n.value != nullptr && json_object_is_type(n.value, json_type_string); }
bool IsArray(const Node& n) { return n.value != nullptr && json_object_is_type(n.value, json_type_array); }
bool IsObject(const Node& n) { return n.value != nullptr && json_object_is_type(n.value, json_type_object); }

void ExpectObject(const Node& n)
{
    if (!IsObject(n)) Bad(n.path, "expected an object");
}

// Keeps a misspelt optional key from passing unnoticed while its getter answers the fallback.
void OnlyKeys(const Node& object, std::initializer_list<const char*> allowed)
{
    ExpectObject(object);
    for (auto iter = json_object_iter_begin(object.value), end = json_object_iter_end(object.value);
         !json_object_iter_equal(&iter, &end); json_object_iter_next(&iter)) {
        const char* key = json_object_iter_peek_name(&iter);
        bool known = false;
        for (const char* k : allowed) known = known || std::strcmp(k, key) == 0;
        if (!known) Bad(Join(object.path, key), "unknown key");
    }
}

// Null entries stay in the result as Nodes with a null value, so positions match the JSON array;
// the third entry of "sprites" has the path "sprites[2]".
std::vector<Node> Elements(const Node& n)
{
    if (!IsArray(n)) Bad(n.path, "expected an array");
    std::vector<Node> out;
    size_t count = json_object_array_length(n.value);
    for (size_t i = 0; i < count; ++i)
        out.push_back({json_object_array_get_idx(n.value, i), n.path + "[" + std::to_string(i) + "]"});
    return out;
}

std::string Text(const Node& n)
{
    if (!IsText(n)) Bad(n.path, "expected a text");
    // The length is passed along because a JSON text may hold a zero byte, where a plain C string
    // would end.
    return std::string(json_object_get_string(n.value), size_t(json_object_get_string_len(n.value)));
}

std::string TextOr(const Node& object, const char* key, const std::string& fallback)
{
    Node n = Member(object, key);
    return Present(n) ? Text(n) : fallback;
}

// A number written with a fraction is refused even when it is whole: 3.0 is a double to json-c,
// not an int.
int64_t Integer(const Node& n, int64_t low, int64_t high)
{
    int64_t value = 0;
    if (n.value != nullptr && json_object_is_type(n.value, json_type_int)) {
        errno = 0;
        value = json_object_get_int64(n.value);
        if (errno != 0) Bad(n.path, "number out of range");
    } else if (IsText(n)) {
        const char* text = json_object_get_string(n.value);
        char* end = nullptr;
        // strtoll leaves errno alone when it succeeds, so an old value has to be cleared first.
        errno = 0;
        // Base 0 takes the base from the prefix: "0x10" is 16, "10" is 10 and "010" is 8. The test
        // on `end` refuses an empty text and leftovers as in "12px".
        value = std::strtoll(text, &end, 0);
        if (errno != 0 || end == text || *end != '\0') Bad(n.path, "expected a whole number");
    } else {
        Bad(n.path, "expected a whole number");
    }
    if (value < low || value > high)
        Bad(n.path, "must be " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

int64_t IntegerOr(const Node& object, const char* key, int64_t fallback, int64_t low, int64_t high)
{
    Node n = Member(object, key);
    return Present(n) ? Integer(n, low, high) : fallback;
}

bool BoolOr(const Node& object, const char* key, bool fallback)
{
    Node n = Member(object, key);
    if (!Present(n)) return fallback;
    if (!json_object_is_type(n.value, json_type_boolean)) Bad(n.path, "expected true or false");
    return json_object_get_boolean(n.value);
}

// Unlike Integer, this does not take a text that holds a number.
double NumberOr(const Node& object, const char* key, double fallback)
{
    Node n = Member(object, key);
    if (!Present(n)) return fallback;
    if (!json_object_is_type(n.value, json_type_int) && !json_object_is_type(n.value, json_type_double))
        Bad(n.path, "expected a number");
    double value = json_object_get_double(n.value);
    // json-c reads NaN and Infinity as numbers, so the type test alone would let them through.
    if (!std::isfinite(value)) Bad(n.path, "expected a finite number");
    return value;
}

std::vector<int64_t> Integers(const Node& n, size_t count, int64_t low, int64_t high, const char* shape)
{
    if (!IsArray(n)) Bad(n.path, std::string("expected ") + shape);
    std::vector<Node> items = Elements(n);
    if (items.size() != count) Bad(n.path, std::string("expected ") + shape);
    std::vector<int64_t> out;
    for (const Node& item : items) out.push_back(Integer(item, low, high));
    return out;
}

namespace {

// Far more than any game holds; keeps a mistyped index from asking for gigabytes.
constexpr int64_t kMaxAssetIndex = 99999;

std::string Describe(const Node& entry)
{
    Node name = Member(entry, "name");
    return IsText(name) ? entry.path + " (\"" + Text(name) + "\")" : entry.path;
}

}  // namespace

// Works in two steps: see whether an entry carries an "index", then, if so, build a list by index.
// Entries with index 2 and 0 give three slots, the middle one empty.
std::vector<Node> PlacedAssets(const Node& root, const char* key)
{
    Node list = Member(root, key);
    if (!Present(list)) return {};
    std::vector<Node> entries = Elements(list);
    bool indexed = false;
    // One entry with an index is enough to require it of all the others that are not null.
    for (const Node& e : entries) indexed = indexed || (IsObject(e) && Present(Member(e, "index")));
    if (!indexed) return entries;

    std::vector<Node> placed;
    for (const Node& e : entries) {
        // With indices a null entry takes no slot; in a list without them it keeps its position.
        if (!Present(e)) continue;
        ExpectObject(e);
        Node index = Member(e, "index");
        if (!Present(index)) Bad(e.path, "needs an \"index\": the other entries of " + std::string(key) + " carry one");
        const size_t at = size_t(Integer(index, 0, kMaxAssetIndex));
        if (at >= placed.size()) placed.resize(at + 1, Node{nullptr, std::string(key) + "[index " + std::to_string(placed.size()) + "]"});
        // Only present entries are stored, so a value that is not null marks a slot as taken.
        if (placed[at].value != nullptr)
            Bad(index.path, "index " + std::to_string(at) + " is taken twice: by " + Describe(placed[at]) + " and " + Describe(e));
        placed[at] = e;
    }
    // One resize gives all its new slots the same path, so each slot still empty gets its own
    // index here.
    for (size_t i = 0; i < placed.size(); ++i)
        if (placed[i].value == nullptr) placed[i].path = std::string(key) + "[index " + std::to_string(i) + "]";
    return placed;
}

int32_t AssetRef(const Node& n, const std::vector<Node>& placed, const char* kind)
{
    if (!IsText(n)) return int32_t(Integer(n, -1, INT32_MAX));
    const char* text = json_object_get_string(n.value);
    // A text starting with a digit or '-' is read as a number, so "12" is index 12 even if an
    // asset has that name.
    if (std::isdigit(static_cast<unsigned char>(*text)) || *text == '-') return int32_t(Integer(n, -1, INT32_MAX));
    const std::string name = text;
    // The position in `placed` is the answer, so the list has to be in index order as PlacedAssets
    // gives it. Of several entries with one name, the first is taken.
    for (size_t i = 0; i < placed.size(); ++i)
        if (IsObject(placed[i]) && TextOr(placed[i], "name", "") == name) return int32_t(i);
    Bad(n.path, std::string("no ") + kind + " is named \"" + name + "\"");
}
