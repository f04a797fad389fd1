/*
 * Collects the name of each asset in a parsed manifest, kind by kind, and rejects any name that
 * breaks the shared rules. AssetNames_Read walks a fixed table of kinds; KindNames turns one
 * manifest list into name, path and index records, and IsIdentifier then judges the spelling. One
 * map spans all the kinds, so a sprite can clash with a room. A kind's records are gathered before
 * its spellings are checked, so a missing name is reported ahead of a badly spelled one in the
 * same list.
 */
#include "asset_names.h"

#include <cctype>
#include <json-c/json.h>
#include <map>

namespace {

// A keyword (or alternative token) cannot name a constant of the header.
constexpr const char* kKeywords[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
    "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr", "constinit",
    "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
    "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires", "return", "short", "signed",
    "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw",
    "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
    "wchar_t", "while", "xor", "xor_eq"};

bool IsIdentifier(const std::string& name)
{
    // The casts matter: a negative char passed to the ctype functions is undefined behaviour, and
    // bytes of non-ASCII text can be negative.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (const char* keyword : kKeywords)
        if (name == keyword) return false;
    // Names with two underscores, or one and a capital, first are the compiler's.
    if (name.find("__") != std::string::npos || (name[0] == '_' && name.size() > 1 && std::isupper(static_cast<unsigned char>(name[1]))))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

struct NamedKind {
    const char* key;
    bool placed;                // by "index" (else by position)
    const char* default_name;   // null: a name is needed
    bool constants;
};
// Row order sets the order of the result and decides which of two equal names counts as the first.
// Paths, timelines and scripts get no constants but still take part in the clash check.
constexpr NamedKind kNamedKinds[] = {
    {"objects", false, "object", true},  {"sprites", true, nullptr, true},   {"backgrounds", true, nullptr, true},
    {"sounds", true, nullptr, true},     {"fonts", true, nullptr, true},     {"shaders", true, nullptr, true},
    {"rooms", false, "room", true},      {"paths", false, "path", false},    {"timelines", false, "timeline", false},
    {"scripts", true, nullptr, false},
};

std::vector<AssetName> KindNames(const Node& root, const NamedKind& kind)
{
    std::vector<AssetName> names;
    const Node list = Member(root, kind.key);
    if (!Present(list)) return names;
    // Scripts may also be one object {"script name": "code entry", ...}.
    if (IsObject(list)) {
        // The index counts members in iteration order, which json-c keeps as insertion order:
        // {"a": ..., "b": ...} gives a 0 and b 1.
        int32_t index = 0;
        for (auto iter = json_object_iter_begin(list.value), end = json_object_iter_end(list.value);
             !json_object_iter_equal(&iter, &end); json_object_iter_next(&iter), ++index) {
            const std::string name = json_object_iter_peek_name(&iter);
            names.push_back({name, Join(list.path, name), index, true});
        }
        return names;
    }
    const std::vector<Node> entries = kind.placed ? PlacedAssets(root, kind.key) : Elements(list);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Node& e = entries[i];
        // A skipped entry still uses up its position, so the entries after it keep their indices.
        if (!IsObject(e)) continue;
        const Node name = Member(e, "name");
        if (Present(name)) names.push_back({Text(name), name.path, int32_t(i), true});
        else if (kind.default_name != nullptr) names.push_back({kind.default_name + std::to_string(i), e.path, int32_t(i), false});
        else Bad(name.path, std::string("an entry of ") + kind.key + " needs a name");
    }
    return names;
}

}  // namespace

std::vector<AssetKindNames> AssetNames_Read(const Node& root)
{
    ExpectObject(root);
    std::vector<AssetKindNames> kinds;
    std::map<std::string, std::string> taken;  // name -> where
    for (const NamedKind& kind : kNamedKinds) {
        kinds.push_back({kind.key, kind.constants, KindNames(root, kind)});
        for (const AssetName& n : kinds.back().names) {
            if (!IsIdentifier(n.name)) Bad(n.path, "\"" + n.name + "\" cannot name a constant");
            const std::string where = n.given ? n.path : n.path + " (its default name)";
            // emplace leaves an existing record untouched, so on a clash `at` still holds the
            // earlier owner. An unnamed object at position 3 claims "object3"; a sprite named
            // "object3" is then the one reported, with the object's path quoted.
            auto [at, fresh] = taken.emplace(n.name, where);
            if (!fresh)
                Bad(n.path, std::string(n.given ? "" : "its default name ") + "\"" + n.name + "\" is also the name of " +
                                at->second);
        }
    }
    return kinds;
}
