/*
 * Writes data structures and script values as JSON text and builds data structures from JSON text.
 * Json_WriteValue hands each container to its own writer, which calls back for the elements; the
 * JsonWriter passed along collects the text and decides through Enter whether a container is
 * walked. Reading goes the other way in two steps: Json_Parse makes a json-c tree, then
 * Json_FillDsMap and Json_FillDsList recurse through it. A nested structure is held as a real
 * handle with a mark in its kind, which both directions rely on. DsMutex is locked again during
 * the recursion, so its holder must be able to re-enter it.
 */
#include "data/json.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_value.h"
#include "lang/library/json_object.h"
#include "lang/library/json_writer.h"
#include "lang/objects/script_object.h"

namespace {

// Accepts form feed and vertical tab as well, which JSON's own white space does not include.
// Json_Parse uses it for what follows the value and Json_Decode for finding the first and last
// real characters.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The member name of a map key; false when the key has none.
bool MemberName(const RValue* key, std::string* name)
{
    // Room for the longest 64-bit integer, 20 characters with its sign, and the terminator.
    char text[32];
    switch (key->Kind()) {
    case VALUE_STRING: {
        const char* t = RValue_GetStringText(key);
        *name = t != nullptr ? t : "";
        return true;
    }
    case VALUE_REAL:
    case VALUE_BOOL: {
        // NaN and the infinities truncate to no integer: no name. A whole
        // real prints its every digit ("%.0f"), -0 as 0.
        const double d = std::trunc(key->val);
        if (!std::isfinite(d)) return false;
        // The largest finite double has 309 digits before the point, so sign, digits and
        // terminator fit.
        char digits[400];
        // The comparison also catches a negative fraction: -0.4 truncates to -0, which would
        // otherwise print as "-0".
        std::snprintf(digits, sizeof digits, "%.0f", d == 0 ? 0.0 : d);
        *name = digits;
        return true;
    }
    case VALUE_INT32: std::snprintf(text, sizeof text, "%d", key->v32); break;
    case VALUE_INT64: std::snprintf(text, sizeof text, "%lld", static_cast<long long>(key->v64)); break;
    default: return false;
    }
    *name = text;
    return true;
}

// Collects the map's keys and values in iteration order (the marking walk
// visits each entry's key, then its value).
void CollectEntry(RValue* value, void* context)
{
    // The pointers lead to the map's own entries, so the caller must keep the map locked and
    // unchanged while it uses them.
    static_cast<std::vector<RValue*>*>(context)->push_back(value);
}

// Owns one reference to a json-c tree and gives it back on every way out of the scope. Copying is
// barred because two owners would release the same reference twice.
struct Tree {
    json_object* object;
    explicit Tree(json_object* o) : object(o) {}
    ~Tree() { json_object_put(object); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

// Stores a nested structure under a key; destroys it when the key was
// there already, so nothing is left without an owner.
void AddNested(CDS_Map* map, const char* name, DsIndex handle, uint32_t mark, bool isMap)
{
    // Filling a map that already has entries can meet a key that is taken. The key text made here
    // is freed whatever Add answers; the value is a plain number, so only the structure behind the
    // handle needs care.
    RValue key = RValue_MakeUndefined();
    RValue_CreateString(&key, name);
    RValue value = RValue_MakeReal(double(handle));
    value.kind |= mark;
    if (!map->Add(&key, &value)) {
        // Maps and lists are destroyed through different calls, so isMap has to agree with the
        // mark.
        if (isMap) DS_Map_DestroyIndex(handle);
        else DS_List_DestroyIndex(handle);
    }
    RValue_Free(&key);
}

}  // namespace

void Json_WriteValue(JsonWriter* out, const RValue* value)
{
    MutexHold hold(DsMutex());
    // The marks are tested before the kind because a nested structure is stored as a real: a map
    // with handle 5 would otherwise be written as the number 5.
    if (Ds_IsMapMarked(*value)) return Json_WriteDsMap(out, DsIndex(value->val));
    if (Ds_IsListMarked(*value)) return Json_WriteDsList(out, DsIndex(value->val));
    switch (value->Kind()) {
    case VALUE_REAL: return out->Number(value->val);
    case VALUE_STRING: {
        const char* t = RValue_GetStringText(value);
        if (t == nullptr) t = "";
        // The length is taken up to the first zero byte, so a text is written only that far.
        return out->String(t, std::strlen(t));
    }
    case VALUE_ARRAY: return Json_WriteArray(out, value);
    case VALUE_PTR: {
        char text[32];
        const int length = std::snprintf(text, sizeof text, "%p", value->ptr);
        return out->String(text, size_t(length));
    }
    case VALUE_INT32: return out->Int(value->v32);
    // Only the low 32 bits are written: 4294967297 comes out as 1. A 64-bit map key, by contrast,
    // is named with all its digits.
    case VALUE_INT64: return out->Int(static_cast<int32_t>(static_cast<uint32_t>(value->v64)));
    case VALUE_BOOL: return out->Bool(value->val != 0.0);
    case VALUE_OBJECT: {
        const KXObjectBase* object = value->pObj;
        if (object == nullptr) return out->Null();
        // Only Walk opens a level that must be closed with Leave. After Written there is nothing
        // more to output, and after Refused a null stands in for the object.
        switch (out->Enter(object)) {
        case JsonWriter::Entered::Refused: return out->Null();
        case JsonWriter::Entered::Written: return;
        case JsonWriter::Entered::Walk: break;
        }
        JS_JsonWriteObject(out, value);
        return out->Leave();
    }
    default: return out->Null();
    }
}

// One flat array of every element, row after row; a refused one is empty.
void Json_WriteArray(JsonWriter* out, const RValue* array)
{
    const RValueArray* record = array->pArray;
    // An array value without a record is treated like a refused one, so it falls through to the
    // brackets below and gives [] instead of null.
    const JsonWriter::Entered entered = record != nullptr ? out->Enter(record) : JsonWriter::Entered::Refused;
    if (entered == JsonWriter::Entered::Written) return;
    out->BeginArray();
    if (entered == JsonWriter::Entered::Walk) {
        // Rows may differ in length: rows of 1, 2 and of 3 give [1,2,3]. Both loops test Stopped
        // so that a writer that has given up ends the walk early, while the closing calls below
        // still run.
        for (int32_t r = 0; r < record->rowCount && !out->Stopped(); ++r) {
            const RValueArrayRow& row = record->rows[r];
            for (int32_t c = 0; c < row.count && !out->Stopped(); ++c) {
                out->Element();
                Json_WriteValue(out, &row.elements[c]);
            }
        }
    }
    out->EndArray();
    // A refused array was never entered, so leaving it would upset the pairing of Enter and Leave.
    if (entered == JsonWriter::Entered::Walk) out->Leave();
}

void Json_WriteDsMap(JsonWriter* out, DsIndex handle)
{
    // Held for the whole walk, since the cells gathered below point into the map.
    MutexHold hold(DsMutex());
    CDS_Map* map = DS_Map_Get(handle);
    if (map == nullptr) return out->Null();
    switch (out->Enter(map)) {
    case JsonWriter::Entered::Refused: return out->Null();
    case JsonWriter::Entered::Written: return;
    case JsonWriter::Entered::Walk: break;
    }
    // Keys sit at even places and their values right after them. Testing k + 1 against the size
    // also copes with an empty map, where size - 1 would wrap around.
    std::vector<RValue*> cells;
    map->Mark(CollectEntry, &cells);
    out->BeginObject();
    // Texts are keys of their own; only a number's name can be met again.
    bool numbers = false;
    // Stops at the first key that is not a string. Maps with string keys alone, which cannot
    // repeat a name, then skip the tables used further down.
    for (size_t k = 0; k + 1 < cells.size() && !numbers; k += 2) numbers = cells[k]->Kind() != VALUE_STRING;
    std::string name;
    if (!numbers) {
        for (size_t k = 0; k + 1 < cells.size() && !out->Stopped(); k += 2) {
            // Every key is a string here, so MemberName cannot fail and its answer is not needed.
            MemberName(cells[k], &name);
            out->Member(name.data(), name.size());
            Json_WriteValue(out, cells[k + 1]);
        }
    } else {
        // Members in the map's order; a name two keys give (3 and 3.7, or 3
        // and "3") once, where it first comes, holding the later key's value.
        std::vector<std::string> names;
        std::vector<const RValue*> values;
        // Maps a name to its place in names and values. Keys 3, "x" and 3.7 holding 1, 2 and 5
        // give the names "3", "x" and the values 5, 2, written as {"3":5,"x":2}.
        std::unordered_map<std::string, size_t> named;
        for (size_t k = 0; k + 1 < cells.size(); k += 2) {
            if (!MemberName(cells[k], &name)) {
                out->Skip();
                continue;
            }
            // When the name is already known, emplace changes nothing and returns the first entry,
            // whose place is then given the later value.
            const auto [at, added] = named.emplace(name, names.size());
            if (added) {
                names.push_back(name);
                values.push_back(cells[k + 1]);
            } else {
                values[at->second] = cells[k + 1];
            }
        }
        // Writing waits until all keys are seen, because a late key can still replace the value of
        // an early name.
        for (size_t i = 0; i < names.size() && !out->Stopped(); ++i) {
            out->Member(names[i].data(), names[i].size());
            Json_WriteValue(out, values[i]);
        }
    }
    out->EndObject();
    out->Leave();
}

void Json_WriteDsList(JsonWriter* out, DsIndex handle)
{
    MutexHold hold(DsMutex());
    CDS_List* list = DS_List_Get(handle);
    if (list == nullptr) return out->Null();
    // Follows the same pairing as the map: Refused and Written return before any bracket is
    // opened, and Walk ends in Leave.
    switch (out->Enter(list)) {
    case JsonWriter::Entered::Refused: return out->Null();
    case JsonWriter::Entered::Written: return;
    case JsonWriter::Entered::Walk: break;
    }
    out->BeginArray();
    for (int32_t i = 0; i < list->Size() && !out->Stopped(); ++i) {
        out->Element();
        Json_WriteValue(out, list->GetElement(i));
    }
    out->EndArray();
    out->Leave();
}

bool DsMap_ToJsonText(DsIndex handle, std::string* text, bool* tooLong)
{
    MutexHold hold(DsMutex());
    // Cleared before the first return, so a caller can tell an unknown map from a text that grew
    // too long.
    if (tooLong != nullptr) *tooLong = false;
    // Json_WriteDsMap would write null for an unknown handle, and the caller would take that for a
    // successful text.
    if (DS_Map_Get(handle) == nullptr) return false;
    JsonWriter out(true);
    Json_WriteDsMap(&out, handle);
    if (out.End() == JsonWalkEnd::TooLong) {
        if (tooLong != nullptr) *tooLong = true;
        return false;
    }
    *text = std::move(out.Text());
    return true;
}

void Json_ToValue(json_object* scalar, RValue* value)
{
    // Frees the old content first, so *value must already be initialised; Json_FillDsMap passes an
    // undefined one for this reason.
    RValue_Free(value);
    switch (json_object_get_type(scalar)) {
    // The boolean becomes an ordinary real, so true that is read and then written again appears as
    // 1.
    case json_type_boolean: *value = RValue_MakeReal(json_object_get_boolean(scalar) ? 1.0 : 0.0); break;
    case json_type_double: *value = RValue_MakeReal(json_object_get_double(scalar)); break;
    // Integers beyond 32 bits keep their value rather than saturating; json-c
    // holds one past 2^63 unsigned, which its double accessor reads whole.
    case json_type_int: *value = RValue_MakeReal(json_object_get_double(scalar)); break;
    case json_type_string:
        *value = RValue_MakeUndefined();
        RValue_CreateString(value, json_object_get_string(scalar));
        break;
    // A JSON null ends here, and so would an object or array, which the fill routines handle
    // before calling this.
    default: *value = RValue_MakeUndefined(); break;
    }
}

DsIndex Json_ToDsMap(json_object* object)
{
    MutexHold hold(DsMutex());
    const DsIndex handle = DS_Map_CreateNew(256);
    // A tree that is not an object leaves the new map empty, and its handle is still returned for
    // the caller to destroy.
    Json_FillDsMap(object, handle);
    return handle;
}

void Json_FillDsMap(json_object* object, DsIndex handle)
{
    MutexHold hold(DsMutex());
    if (!json_object_is_type(object, json_type_object)) return;
    json_object_object_foreach(object, name, member)
    {
        CDS_Map* map = DS_Map_Get(handle);
        if (map == nullptr) return;
        switch (json_object_get_type(member)) {
        case json_type_null: break;
        // The inner structure is complete before it is stored: {"a":{"b":1}} first builds the map
        // holding b, then puts its marked handle under "a".
        case json_type_object: AddNested(map, name, Json_ToDsMap(member), MapMark, true); break;
        case json_type_array: AddNested(map, name, Json_ToDsList(member, nullptr), ListMark, false); break;
        default: {
            RValue key = RValue_MakeUndefined();
            RValue_CreateString(&key, name);
            RValue value = RValue_MakeUndefined();
            Json_ToValue(member, &value);
            // A scalar has no structure behind it, so if Add declines a key that is taken, the two
            // frees below are all the cleanup needed.
            map->Add(&key, &value);
            RValue_Free(&key);
            RValue_Free(&value);
            break;
        }
        }
    }
}

DsIndex Json_ToDsList(json_object* value, const char* member)
{
    MutexHold hold(DsMutex());
    const DsIndex handle = DS_List_CreateNew();
    Json_FillDsList(value, member, handle);
    return handle;
}

void Json_FillDsList(json_object* value, const char* member, DsIndex handle)
{
    MutexHold hold(DsMutex());
    json_object* array = value;
    // A missing member leaves the list as it was; the array is looked for only one level down.
    if (member != nullptr && !json_object_object_get_ex(value, member, &array)) return;
    if (!json_object_is_type(array, json_type_array)) return;
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        // Borrowed from the array: json-c adds no reference here, so the element must not be
        // released.
        json_object* element = json_object_array_get_idx(array, i);
        // The starting 0 is what a null element keeps, so later elements hold their positions:
        // [1,null,3] becomes 1, 0, 3.
        RValue item = RValue_MakeReal(0.0);
        switch (json_object_get_type(element)) {
        case json_type_null: break;
        case json_type_object:
            item = RValue_MakeReal(double(Json_ToDsMap(element)));
            item.kind |= MapMark;
            break;
        case json_type_array:
            item = RValue_MakeReal(double(Json_ToDsList(element, nullptr)));
            item.kind |= ListMark;
            break;
        default: Json_ToValue(element, &item); break;
        }
        // Looked up after the nested builds: they may grow the list table.
        if (CDS_List* list = DS_List_Get(handle)) list->Add(&item);
        RValue_Free(&item);
    }
}

// The caller owns the returned tree and must release it with json_object_put, as Tree does. The
// text "null" also gives a null pointer, since json-c has no object for that value.
json_object* Json_Parse(const char* text, const char* reader, bool* refused)
{
    const size_t size = std::strlen(text);
    if (refused != nullptr) *refused = false;
    if (!Json_ParseAffordable(reader, text, size)) {
        if (refused != nullptr) *refused = true;
        return nullptr;
    }
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) return nullptr;
    const int length = int(size);
    json_object* tree = json_tokener_parse_ex(tokener, text, length);
    // A text that breaks off, such as {"a":, leaves the tokener waiting for more, which is not
    // success either.
    if (json_tokener_get_error(tokener) != json_tokener_success) {
        if (tree != nullptr) json_object_put(tree);
        tree = nullptr;
    } else {
        // Text after the value is not JSON either.
        for (size_t at = json_tokener_get_parse_end(tokener); at < size_t(length); ++at) {
            // For {"a":1} x the parse ends at 7; the blank there is passed over and the x at 8
            // discards the tree.
            if (IsSpace(text[at])) continue;
            json_object_put(tree);
            tree = nullptr;
            break;
        }
    }
    json_tokener_free(tokener);
    return tree;
}

DsIndex DS_MapFromJson(const char* text, DsIndex map)
{
    json_object* tree = Json_Parse(text != nullptr ? text : "", "ds_map_secure_load");
    if (tree == nullptr) return -1;
    // Takes ownership once the tree is known to exist, so the returns below need no release of
    // their own.
    Tree owner(tree);
    if (!json_object_is_type(tree, json_type_object)) return -1;
    MutexHold hold(DsMutex());
    if (map < 0) return Json_ToDsMap(tree);
    Json_FillDsMap(tree, map);
    return -1;
}

std::string Json_Encode(DsIndex map)
{
    std::string text;
    bool too_long = false;
    DsMap_ToJsonText(map, &text, &too_long);
    // Only the length is reported; a handle that names no map quietly yields the empty text.
    if (too_long) Error_ReportRuntime("json_encode :: result is too long", false);
    return text;
}

DsIndex Json_Decode(const RValue* argument)
{
    MutexHold hold(DsMutex());
    std::string text;
    if (argument->Kind() == VALUE_STRING) {
        const char* t = RValue_GetStringText(argument);
        text = t != nullptr ? t : "";
    } else {
        // A number is the map {"default": its text with two decimals}.
        double d = 0.0;
        // Kinds that are neither text nor number keep d at 0 and decode as "0.00".
        if (argument->Kind() == VALUE_REAL || argument->Kind() == VALUE_BOOL) d = argument->val;
        else if (argument->Kind() == VALUE_INT32) d = argument->v32;
        else if (argument->Kind() == VALUE_INT64) d = double(argument->v64);
        char number[400];
        std::snprintf(number, sizeof number, "%.2f", d);
        const DsIndex handle = DS_Map_CreateNew(256);
        // The number is stored as text, so decoding 3 gives a map whose "default" is the string
        // "3.00".
        DS_Map_AddStringLocked(handle, "default", number);
        return handle;
    }

    // Text that is not an object is pasted into one as it is: an array as
    // the member's value, anything else between quotes, its escapes read as
    // JSON's. Text that does not parse is pasted once more, as a string;
    // failing that too (an unbalanced quote), it is no JSON: -1.
    size_t first = 0, last = text.size();
    while (first < text.size() && IsSpace(text[first])) ++first;
    while (last > first && IsSpace(text[last - 1])) --last;
    // Only the outer characters are compared, so this is a guess that the parse must confirm.
    // [1,2] becomes { "default" : [1,2] }, while hello becomes { "default" : "hello" }; blank text
    // counts as neither object nor array.
    const bool object = last > first && text[first] == '{' && text[last - 1] == '}';
    const bool array = last > first && text[first] == '[' && text[last - 1] == ']';
    if (array) text = "{ \"default\" : " + text + " }";
    else if (!object) text = "{ \"default\" : \"" + text + "\" }";
    // A text too costly to parse is no JSON, wrapped or not.
    bool refused = false;
    json_object* tree = Json_Parse(text.c_str(), "json_decode", &refused);
    if (tree == nullptr && !refused) {
        // Helps text that merely looks like an object: {a} does not parse, but { "default" : "{a}"
        // } does and yields the string {a}.
        text = "{ \"default\" : \"" + text + "\" }";
        tree = Json_Parse(text.c_str(), "json_decode");
    }
    if (tree == nullptr) return -1;
    Tree owner(tree);
    if (!json_object_is_type(tree, json_type_object)) return -1;
    return Json_ToDsMap(tree);
}
