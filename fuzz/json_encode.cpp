// The JSON writer (json_encode) over structures a game builds with the
// built-ins: maps and lists nested in each other, one shared many times
// over, structures inside themselves, chains near the writer's depth bound,
// texts past the writer's 64 KB pieces and near the text bound, arrays
// nested and shared, keys that are no text (numbers naming members, two of
// them one member, keys naming none). The input is a program of steps that
// build them (see Build). The text must be json-c's print of the value
// under the writer's rules, to the byte (a structure inside itself or past
// the depth bound is null, such an array an empty one); a text past the
// bound (a key left out counting as a byte) must be one whose print passes
// it; and json_decode must read the text back into maps and lists holding
// what it says, when it makes at most kReadBackStructures of them and the
// text holds at most kReadBackValues values. Two kinds of value are built but not
// written, as their writing takes seconds under the sanitizers and shows
// nothing new: one whose text passes the bound by more than 32 MB, and one
// inside itself or past the depth bound whose text has more nodes than the
// expected tree's budget.
#include <json-c/json.h>
#include <pthread.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/memory/size_limits.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "data/ds/ds_value.h"
#include "data/json.h"
#include "fuzz_support.h"
#include "lang/library/json_writer.h"

namespace {

// Texts whose print is compared and read back; longer ones are only
// measured (a print and a parse of a text near the bound pass the memory
// a run may use).
constexpr uint64_t kReadBackBytes = uint64_t(32) << 20;
// Objects and arrays of a text read back: json_decode makes a map or a list
// of each, about 10 microseconds apiece under the sanitizers on a busy
// machine (a text of 1.3 million, shared lists written out, took 16 s).
constexpr uint64_t kReadBackStructures = 200000;
// Values of a text read back, of every kind: json-c's tree (some 72 bytes a
// value), the maps and lists json_decode fills and the walk that compares
// them all grow with them. A 640-byte input of arrays of arrays of shared
// scalars made a 24.7 MB text of a few million values whose read-back took
// 12 s and 1.5 GB, past the 10 s and 1,024 MB an input is held to; a
// quarter of a million stays far within both.
constexpr uint64_t kReadBackValues = 250000;
// Structures the chains of one input make: a few chains past the depth
// bound, not hundreds (each structure costs its table slot and records).
constexpr uint32_t kStructures = 40000;
// Bytes of the texts one input makes (with sharing, texts near the bound
// need far less), so the texts and the text written stay within the
// memory a run may use.
constexpr uint64_t kTextBytes = uint64_t(48) << 20;
// Nodes of the expected tree written out for structures inside themselves
// or past the depth bound, where shared ones cannot be written once. A value
// with more is not written: the writer walks all of it too (it copies only
// what it wrote with nothing refused inside), about 0.5 s for a text at the
// bound in an optimised build, many times that under the sanitizers.
constexpr int64_t kUnsharedNodes = 200000;
// A text's bytes that count as one node there.
constexpr int64_t kTextBytesANode = 256;

[[noreturn]] void Fault(const char* what, const std::string& detail = "")
{
    std::fprintf(stderr, "json_encode: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.substr(0, 300).c_str());
    std::abort();
}

// The input, read a field at a time; 0 once it is used up.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t U8() { return at < size ? data[at++] : 0; }
    uint32_t U16() { return U8() | uint32_t(U8()) << 8; }
    uint32_t U24() { return U16() | uint32_t(U8()) << 16; }
    uint64_t U64() { return U24() | uint64_t(U24()) << 24 | uint64_t(U16()) << 48; }
    std::string Text(size_t most)
    {
        const size_t length = std::min<size_t>(U8() % (most + 1), size - std::min(at, size));
        std::string text(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return text;
    }
};

RValue Real(double d) { return RValue_MakeReal(d); }

struct Structure {
    double handle;
    bool map;
};

// Every real a game meets at the edges of what JSON writes.
constexpr double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               -0.0,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(),
                               1e308,
                               0.1,
                               -1.0 / 3.0,
                               9007199254740993.0};

// A scalar of the input: a real, an integer of either width, a bool,
// undefined, a text.
RValue Scalar(Input& in)
{
    RValue v = RValue_MakeUndefined();
    switch (in.U8() % 8) {
    case 0: {
        const uint64_t bits = in.U64();
        std::memcpy(&v.val, &bits, sizeof bits);
        v.kind = VALUE_REAL;
        break;
    }
    case 1: v = Real(kSpecial[in.U8() % std::size(kSpecial)]); break;
    case 2:
        v.kind = VALUE_INT32;
        v.v32 = int32_t(in.U16() | in.U16() << 16);
        break;
    case 3:
        v.kind = VALUE_INT64;
        v.v64 = int64_t(in.U64());
        break;
    case 4:
        v = Real(in.U8() & 1);
        v.kind = VALUE_BOOL;
        break;
    case 5: break;
    default: v = Fuzz_Text(in.Text(40)); break;
    }
    return v;
}

// The structures the program made, the root (a map) first.
std::vector<Structure> g_made;
// The last array made, for arrays of arrays.
RValue g_array = RValue_MakeUndefined();

const Structure& Pick(Input& in) { return g_made[in.U16() % g_made.size()]; }

// A key that is no text: a number names its member by its whole digits
// (two may name one member, the later value kept where the first stood),
// NaN, the infinities and undefined name none.
RValue NumberKey(Input& in)
{
    const uint8_t form = in.U8();
    if (form < 128) return Real(double(int8_t(in.U8())) + (form & 3) / 4.0);
    if (form < 192) return Real(kSpecial[in.U8() % std::size(kSpecial)] * ((form & 1) != 0 ? -1 : 1));
    return Scalar(in);
}

// Adds a value to a structure: under the key in a map, at the end of a
// list; a marked one as the nested structure it names.
void Add(const Structure& to, RValue key, RValue value, const Structure* nested = nullptr)
{
    if (to.map) {
        const char* adder = nested == nullptr ? "ds_map_add" : nested->map ? "ds_map_add_map" : "ds_map_add_list";
        Fuzz_Call(adder, {Real(to.handle), key, value});
        return;
    }
    RValue_Free(&key);
    Fuzz_Call("ds_list_add", {Real(to.handle), value});
    if (nested == nullptr) return;
    const double last = Fuzz_CallReal("ds_list_size", {Real(to.handle)}) - 1;
    Fuzz_Call(nested->map ? "ds_list_mark_as_map" : "ds_list_mark_as_list", {Real(to.handle), Real(last)});
}

Structure Create(bool map) { return {Fuzz_CallReal(map ? "ds_map_create" : "ds_list_create", {}), map}; }

// The program: steps until the input ends, each a byte and its fields.
//   0, 1  a new map, a new list
//   2     a scalar into a structure
//   3     a structure into a structure (shared when done again; inside
//         itself when it is one of its own holders)
//   4     a chain of up to 12,000 new lists and maps around a structure,
//         40,000 in all
//   5     a text of up to 16 MB (string_repeat of a pattern) into a
//         structure, 48 MB in all
//   6     an array of up to 64 copies of a scalar, or of the last array,
//         into a structure
//   7     a structure into a structure up to 255 times
//   8     a structure destroyed (what holds it keeps its handle, which a
//         later structure may take)
// (the byte's rest by 9), and the bytes 252 to 255:
//         a scalar, or a structure, into a map under a key that is no text
void Build(Input& in)
{
    g_made.assign(1, Create(true));
    uint64_t made_text = 0;
    uint32_t made_structures = 0;
    for (int steps = 0; in.More() && steps < 4096; ++steps) {
        const uint8_t step = in.U8();
        if (step >= 252) {
            const Structure to = Pick(in);
            RValue key = NumberKey(in);
            if (!to.map) {
                RValue_Free(&key);
            } else if (step & 1) {
                const Structure nested = Pick(in);
                Add(to, key, Real(nested.handle), &nested);
            } else {
                Add(to, key, Scalar(in));
            }
            continue;
        }
        switch (step % 9) {
        case 0: g_made.push_back(Create(true)); break;
        case 1: g_made.push_back(Create(false)); break;
        case 2: {
            const Structure to = Pick(in);
            RValue key = Fuzz_Text(in.Text(12));
            Add(to, key, Scalar(in));
            break;
        }
        case 3: {
            const Structure to = Pick(in), nested = Pick(in);
            Add(to, Fuzz_Text(in.Text(12)), Real(nested.handle), &nested);
            break;
        }
        case 4: {
            Structure inner = Pick(in);
            const uint32_t levels = in.U16() % 12001;
            const uint8_t pattern = in.U8();
            for (uint32_t level = 0; level < levels && made_structures < kStructures; ++level, ++made_structures) {
                const Structure outer = Create((pattern >> (level % 8)) & 1);
                Add(outer, Fuzz_Text("k"), Real(inner.handle), &inner);
                inner = outer;
            }
            g_made.push_back(inner);
            break;
        }
        case 5: {
            const Structure to = Pick(in);
            const uint32_t length = uint32_t(std::min<uint64_t>(in.U24(), kTextBytes - made_text));
            made_text += length;
            std::string pattern = in.Text(4);
            if (pattern.empty()) pattern = "\"";
            const double count = double(length / pattern.size());
            RValue text = Fuzz_Call("string_repeat", {Fuzz_Text(pattern), Real(count)});
            Add(to, Fuzz_Text(in.Text(12)), text);
            break;
        }
        case 6: {
            const Structure to = Pick(in);
            const double count = in.U8() % 65;
            RValue element = RValue_MakeUndefined();
            if (in.U8() & 1) element.CopyFrom(g_array);
            else element = Scalar(in);
            RValue array = Fuzz_Call("array_create", {Real(count), element});
            RValue_Free(&g_array);
            g_array = RValue_MakeUndefined();
            g_array.CopyFrom(array);
            Add(to, Fuzz_Text(in.Text(12)), array);
            break;
        }
        case 7: {
            const Structure to = Pick(in), nested = Pick(in);
            const int times = in.U8();
            for (int t = 0; t < times; ++t) Add(to, Fuzz_Text("k" + std::to_string(t)), Real(nested.handle), &nested);
            break;
        }
        case 8: {
            const size_t at = in.U16() % g_made.size();
            if (at == 0) break;
            const Structure gone = g_made[at];
            Fuzz_Call(gone.map ? "ds_map_destroy" : "ds_list_destroy", {Real(gone.handle)});
            break;
        }
        }
    }
}

// ---------------------------------------------------------------- the expected text

// The cells of a structure: a map's keys and values in its order (the
// writer's), a list's elements.
std::vector<RValue*> Cells(const RValue& value)
{
    std::vector<RValue*> cells;
    if (Ds_IsMapMarked(value)) {
        if (CDS_Map* map = DS_Map_Get(DsIndex(value.val)))
            map->Mark([](RValue* v, void* c) { static_cast<std::vector<RValue*>*>(c)->push_back(v); }, &cells);
    } else if (Ds_IsListMarked(value)) {
        if (CDS_List* list = DS_List_Get(DsIndex(value.val)))
            for (int32_t i = 0; i < list->Size(); ++i) cells.push_back(list->GetElement(i));
    } else if (value.Kind() == VALUE_ARRAY && value.pArray != nullptr) {
        for (int32_t r = 0; r < value.pArray->rowCount; ++r)
            for (int32_t c = 0; c < value.pArray->rows[r].count; ++c) cells.push_back(&value.pArray->rows[r].elements[c]);
    }
    return cells;
}

// The structure a value names (a map, a list or an array record), or null.
const void* StructureOf(const RValue& value)
{
    if (Ds_IsMapMarked(value)) return DS_Map_Get(DsIndex(value.val));
    if (Ds_IsListMarked(value)) return DS_List_Get(DsIndex(value.val));
    if (value.Kind() == VALUE_ARRAY) return value.pArray;
    return nullptr;
}

// Whether any structure holds itself, and the most structures on a path.
struct Shape {
    std::unordered_map<const void*, int> height;  // below it; -1 while on the path
    bool cycle = false;
    int Walk(const RValue& value)
    {
        const void* s = StructureOf(value);
        if (s == nullptr) return -1;
        const auto [at, added] = height.emplace(s, -1);
        if (!added) {
            if (at->second < 0) cycle = true;
            return at->second;
        }
        int below = -1;
        for (RValue* cell : Cells(value)) below = std::max(below, Walk(*cell));
        height[s] = below + 1;
        return below + 1;
    }
};

// The tree json-c prints as the writer's text: scalars as the writer gives
// them to json-c, a structure inside itself or past the depth bound as
// null (an array as an empty array). Shared structures share their node
// when no refusal can happen; else each is written out, up to a budget of
// nodes (a text counting its bytes too).
struct Expected {
    bool share = false;
    int64_t budget = kUnsharedNodes;
    std::unordered_map<const void*, json_object*> made;
    std::unordered_set<const void*> path;
    // The keys of a map's node that name no member: each counts as a byte
    // of the writer's bound.
    std::unordered_map<json_object*, int64_t> skipped;

    // False when the budget ran out (the tree is then incomplete).
    bool Make(const RValue& value, int depth, json_object** out)
    {
        if (--budget < 0) return false;
        const void* s = StructureOf(value);
        const bool marked = Ds_IsMapMarked(value) || Ds_IsListMarked(value);
        const bool array = value.Kind() == VALUE_ARRAY && !marked;
        if (s == nullptr && !array) {
            // A text written out again is a copy: its bytes count too.
            if (!share && value.Kind() == VALUE_STRING && value.pString != nullptr)
                budget -= value.pString->length / kTextBytesANode;
            *out = marked ? nullptr : ScalarNode(value);
            return budget >= 0;
        }
        if (s == nullptr || path.count(s) != 0 || depth >= JSON_DEPTH_LIMIT) {
            *out = array ? json_object_new_array() : nullptr;
            return true;
        }
        if (share) {
            const auto found = made.find(s);
            if (found != made.end()) {
                *out = json_object_get(found->second);
                return true;
            }
        }
        path.insert(s);
        const std::vector<RValue*> cells = Cells(value);
        json_object* node = nullptr;
        bool whole = true;
        if (Ds_IsMapMarked(value)) {
            node = json_object_new_object();
            int64_t unnamed = 0;
            std::string name;
            for (size_t k = 0; k + 1 < cells.size() && whole; k += 2) {
                if (!MemberName(*cells[k], &name)) {
                    ++unnamed;
                    continue;
                }
                json_object* member = nullptr;
                whole = Make(*cells[k + 1], depth + 1, &member);
                // A name met again keeps its place and takes the later value.
                json_object_object_add(node, name.c_str(), member);
            }
            if (unnamed > 0) skipped[node] = unnamed;
        } else {
            node = json_object_new_array();
            for (size_t i = 0; i < cells.size() && whole; ++i) {
                json_object* element = nullptr;
                whole = Make(*cells[i], depth + 1, &element);
                json_object_array_add(node, element);
            }
        }
        path.erase(s);
        if (share) made[s] = node;
        *out = share ? json_object_get(node) : node;
        return whole;
    }

    // A key's member name: a text as it is, a number the digits of its
    // whole part (-0 as 0, int64 whole); false for NaN, the infinities and
    // every other kind.
    static bool MemberName(const RValue& key, std::string* name)
    {
        char text[400];
        switch (key.Kind()) {
        case VALUE_STRING: {
            const char* t = RValue_GetStringText(&key);
            *name = t != nullptr ? t : "";
            return true;
        }
        case VALUE_REAL:
        case VALUE_BOOL:
            if (!std::isfinite(key.val)) return false;
            std::snprintf(text, sizeof text, "%.0f", std::trunc(key.val) + 0.0);
            break;
        case VALUE_INT32: std::snprintf(text, sizeof text, "%d", key.v32); break;
        case VALUE_INT64: std::snprintf(text, sizeof text, "%" PRId64, key.v64); break;
        default: return false;
        }
        *name = text;
        return true;
    }

    static json_object* ScalarNode(const RValue& value)
    {
        char text[400];
        switch (value.Kind()) {
        case VALUE_REAL:
            if (!std::isfinite(value.val)) return json_object_new_double(value.val);
            std::snprintf(text, sizeof text, "%lf", value.val);
            return json_object_new_double_s(value.val, text);
        case VALUE_STRING: {
            const char* t = RValue_GetStringText(&value);
            return json_object_new_string(t != nullptr ? t : "");
        }
        case VALUE_INT32: return json_object_new_int64(value.v32);
        case VALUE_INT64: return json_object_new_int64(int32_t(uint32_t(value.v64)));
        case VALUE_BOOL: return json_object_new_boolean(value.val != 0.0);
        case VALUE_PTR:
            std::snprintf(text, sizeof text, "%p", value.ptr);
            return json_object_new_string(text);
        default: return nullptr;
        }
    }

    ~Expected()
    {
        for (auto& [s, node] : made) json_object_put(node);
    }
};

// What json-c prints for each byte of a text: it escapes byte by byte, so
// a text's print is its quotes and these.
const std::vector<uint64_t>& EscapedBytes()
{
    static const std::vector<uint64_t> table = [] {
        std::vector<uint64_t> made(256, 0);
        for (int b = 1; b < 256; ++b) {
            const char text[2] = {char(b), 0};
            json_object* one = json_object_new_string(text);
            made[size_t(b)] = std::strlen(json_object_to_json_string_ext(one, JSON_C_TO_STRING_SPACED)) - 2;
            json_object_put(one);
        }
        return made;
    }();
    return table;
}

// The length of json-c's spaced print of a tree, each shared node measured
// once: "{ }" and "[ ]" empty, "{ " members ", " ... " }", a member its
// quoted name, ": " and its value.
uint64_t PrintedLength(json_object* node, std::unordered_map<json_object*, uint64_t>& measured)
{
    if (node == nullptr) return 4;
    const auto found = measured.find(node);
    if (found != measured.end()) return found->second;
    uint64_t length = 0;
    switch (json_object_get_type(node)) {
    case json_type_object: {
        const int count = json_object_object_length(node);
        length = count == 0 ? 3 : 4 + uint64_t(count - 1) * 2;
        json_object_object_foreach(node, name, member)
        {
            json_object* quoted = json_object_new_string(name);
            length += std::strlen(json_object_to_json_string_ext(quoted, JSON_C_TO_STRING_SPACED)) + 2 +
                      PrintedLength(member, measured);
            json_object_put(quoted);
        }
        break;
    }
    case json_type_array: {
        const size_t count = json_object_array_length(node);
        length = count == 0 ? 3 : 4 + uint64_t(count - 1) * 2;
        for (size_t i = 0; i < count; ++i) length += PrintedLength(json_object_array_get_idx(node, i), measured);
        break;
    }
    case json_type_string: {
        const auto* bytes = reinterpret_cast<const uint8_t*>(json_object_get_string(node));
        const size_t size = size_t(json_object_get_string_len(node));
        length = 2;
        for (size_t at = 0; at < size; ++at) length += EscapedBytes()[bytes[at]];
        break;
    }
    default: {
        size_t printed = 0;
        json_object_to_json_string_length(node, JSON_C_TO_STRING_SPACED, &printed);
        length = printed;
        break;
    }
    }
    measured[node] = length;
    return length;
}

// What a tree's text holds besides its bytes, a shared node counted at
// every place it stands: the keys its maps left out (the writer's bound
// counts each as a byte) and its objects and arrays (json_decode makes a
// map or a list of each).
struct Counts {
    uint64_t skipped = 0, structures = 0, values = 0;
};

Counts Count(json_object* node, const std::unordered_map<json_object*, int64_t>& skipped,
             std::unordered_map<json_object*, Counts>& counted)
{
    const json_type type = json_object_get_type(node);
    if (node == nullptr || (type != json_type_object && type != json_type_array)) return Counts{0, 0, 1};
    const auto found = counted.find(node);
    if (found != counted.end()) return found->second;
    Counts counts;
    counts.structures = 1;
    counts.values = 1;
    const auto own = skipped.find(node);
    if (own != skipped.end()) counts.skipped = uint64_t(own->second);
    auto add = [&](json_object* child) {
        const Counts c = Count(child, skipped, counted);
        counts.skipped += c.skipped;
        counts.structures += c.structures;
        counts.values += c.values;
    };
    if (type == json_type_object) {
        json_object_object_foreach(node, name, member)
        {
            (void)name;
            add(member);
        }
    } else {
        for (size_t i = 0; i < json_object_array_length(node); ++i) add(json_object_array_get_idx(node, i));
    }
    counted[node] = counts;
    return counts;
}

// ---------------------------------------------------------------- reading back

bool SameReal(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// What json_decode built against the tree the text holds: an object as a
// map of its members that are not null, an array as a list (null as 0),
// numbers and booleans as reals, texts as texts.
void CheckDecoded(const RValue& value, json_object* node, const std::string& where)
{
    switch (json_object_get_type(node)) {
    case json_type_null:
        if (!(value.Kind() == VALUE_REAL && value.val == 0 && !Ds_IsMapMarked(value) && !Ds_IsListMarked(value)))
            Fault("null in an array does not read back as 0", where);
        return;
    case json_type_boolean:
    case json_type_int:
    case json_type_double: {
        const double expected = json_object_get_type(node) == json_type_boolean ? json_object_get_boolean(node)
                              : json_object_get_type(node) == json_type_int    ? double(json_object_get_int64(node))
                                                                                : json_object_get_double(node);
        if (value.kind != VALUE_REAL || !SameReal(value.val, expected)) Fault("a number does not read back", where);
        return;
    }
    case json_type_string: {
        const char* text = RValue_GetStringText(&value);
        if (value.Kind() != VALUE_STRING || text == nullptr || std::strcmp(text, json_object_get_string(node)) != 0)
            Fault("a text does not read back", where);
        return;
    }
    case json_type_object: {
        CDS_Map* map = Ds_IsMapMarked(value) ? DS_Map_Get(DsIndex(value.val)) : nullptr;
        if (map == nullptr) Fault("an object does not read back as a map", where);
        int members = 0;
        json_object_object_foreach(node, name, member)
        {
            if (member == nullptr) continue;
            ++members;
            RValue key = Fuzz_Text(name);
            const MapEntry* entry = map->Find(&key);
            RValue_Free(&key);
            if (entry == nullptr) Fault("a member is missing", where + "." + name);
            CheckDecoded(entry->value, member, where + "." + name);
        }
        if (map->Size() != members) Fault("a map holds other members", where);
        return;
    }
    case json_type_array: {
        CDS_List* list = Ds_IsListMarked(value) ? DS_List_Get(DsIndex(value.val)) : nullptr;
        if (list == nullptr) Fault("an array does not read back as a list", where);
        const size_t count = json_object_array_length(node);
        if (size_t(list->Size()) != count) Fault("a list holds another count", where);
        for (size_t i = 0; i < count; ++i)
            CheckDecoded(*list->GetElement(int32_t(i)), json_object_array_get_idx(node, i), where + "[" + std::to_string(i) + "]");
        return;
    }
    }
}

// ---------------------------------------------------------------- one input

void DestroyAll()
{
    for (const Structure& s : g_made) {
        if (s.map ? DS_Map_Get(DsIndex(s.handle)) != nullptr : DS_List_Get(DsIndex(s.handle)) != nullptr)
            Fuzz_Call(s.map ? "ds_map_destroy" : "ds_list_destroy", {Real(s.handle)});
    }
    g_made.clear();
    RValue_Free(&g_array);
    g_array = RValue_MakeUndefined();
}

void RunOne(Input& in)
{
    Build(in);
    RValue root = Real(g_made[0].handle);
    root.kind |= MapMark;
    if (DS_Map_Get(DsIndex(g_made[0].handle)) == nullptr) {
        // Destroyed with a structure that held it: no map, no text.
        RValue encoded = Fuzz_Call("json_encode", {Real(g_made[0].handle)});
        const char* chars = RValue_GetStringText(&encoded);
        if (chars != nullptr && *chars != 0) Fault("a destroyed map has a text", chars);
        RValue_Free(&encoded);
        DestroyAll();
        return;
    }

    Shape shape;
    shape.Walk(root);
    const int most = shape.height[DS_Map_Get(DsIndex(g_made[0].handle))];
    Expected expected;
    expected.share = !shape.cycle && most < JSON_DEPTH_LIMIT;
    json_object* tree = nullptr;
    if (!expected.Make(root, 0, &tree)) {
        // A structure inside itself or past the depth bound, shared so often
        // that its text has more nodes than the budget: the writer walks it
        // all (it copies only what it wrote without a refusal inside), which
        // under the sanitizers outlasts the time an input may take.
        json_object_put(tree);
        DestroyAll();
        return;
    }

    std::unordered_map<json_object*, uint64_t> measured;
    const uint64_t length = PrintedLength(tree, measured);
    std::unordered_map<json_object*, Counts> counted;
    const Counts counts = Count(tree, expected.skipped, counted);
    if (length > uint64_t(SIZE_MAX_TEXT_BYTES) + kReadBackBytes) {
        // Far past the bound: the writer stops at the bound as it does just
        // past it, after the same seconds of writing under the sanitizers.
        json_object_put(tree);
        DestroyAll();
        return;
    }
    // A long text through the built-in's engine only: the built-in copies
    // its text into a string value, and a text near the bound is a quarter
    // of the memory a run may use.
    std::string text;
    if (length <= kReadBackBytes) {
        RValue encoded = Fuzz_Call("json_encode", {Real(g_made[0].handle)});
        const char* chars = RValue_GetStringText(&encoded);
        text = chars != nullptr ? chars : "";
        RValue_Free(&encoded);
    } else {
        text = Json_Encode(DsIndex(g_made[0].handle));
    }
    if (length + counts.skipped > uint64_t(SIZE_MAX_TEXT_BYTES)) {
        if (!text.empty()) Fault("a text past the bound is written", std::to_string(length));
    } else if (text.size() != length) {
        Fault("the text is not as long as json-c prints it",
              std::to_string(text.size()) + " against " + std::to_string(length));
    } else if (length <= kReadBackBytes) {
        const char* printed = json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED);
        if (text != printed) Fault("the text is not json-c's print", std::string(text));
    }

    if (!text.empty() && text.size() <= kReadBackBytes && counts.structures <= kReadBackStructures &&
        counts.values <= kReadBackValues) {
        // The text is JSON (read at the writer's depth), and json_decode
        // gives back what it holds when it reads it at all.
        json_tokener* tokener = json_tokener_new_ex(JSON_DEPTH_LIMIT + 2);
        json_object* read = json_tokener_parse_ex(tokener, text.data(), int(text.size()));
        const bool parsed = json_tokener_get_error(tokener) == json_tokener_success;
        json_tokener_free(tokener);
        if (!parsed) Fault("the text does not parse", text);
        const double decoded = Fuzz_CallReal("json_decode", {Fuzz_Text(text)});
        if (decoded >= 0) {
            RValue map = Real(decoded);
            map.kind |= MapMark;
            CheckDecoded(map, read, "");
            Fuzz_Call("ds_map_destroy", {Real(decoded)});
        }
        json_object_put(read);
    }
    json_object_put(tree);
    DestroyAll();
}

struct Job {
    const uint8_t* data;
    size_t size;
};

void* RunJob(void* job)
{
    const Job* j = static_cast<const Job*>(job);
    Input in{j->data, j->size};
    RunOne(in);
    return nullptr;
}

}  // namespace

// A text near the bound is freed after each input; the address checker's
// default quarantine (256 MB) would keep a second one in the memory a run
// may use. Options given in ASAN_OPTIONS still come after these.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    // Chains near the depth bound go that deep in the writer, the expected
    // tree, json-c's print and parse: a stack of their own, large enough
    // that the depth bound, not the stack, ends them.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t(512) << 20);
    Job job{data, size};
    pthread_t thread;
    if (pthread_create(&thread, &attributes, RunJob, &job) != 0) Fault("no thread");
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return 0;
}
