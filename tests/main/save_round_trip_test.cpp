// What a game saves it loads back: every kind of value a game holds, through
// every way the runner gives a game to save one, comes back as it went, or as
// the README's table of save forms says that form keeps it. The built-ins are
// called as byte code calls them, inside a started object-runtime game, so a
// load that waits for the next step, the asynchronous saves and the object
// runtime's JSON are the product's own.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "data/async_results.h"
#include "data/buffer.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_value.h"
#include "data/save_area.h"
#include "../support/builtin_call.h"
#include "game_harness.h"
#include "installed_game.h"
#include "lang/library/library_support.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/function_call.h"
#include "lang/objects/global_object.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_iterator.h"
#include "lang/objects/standard_object.h"
#include "runner/base/async_requests.h"
#include "runner/datafile/data_layout.h"
#include "runner/instances/event_type.h"
#include "script/variables/variables.h"

// Named: the unity build joins this file with others holding helpers of
// the same names.
namespace save_round_trip {

using namespace harness;

// ---------------------------------------------------------------- values

std::string Number(double d)
{
    if (std::isnan(d)) return "nan";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

std::string Bytes(const RValue& v)
{
    const RValueString* record = v.pString;
    const char* text = record != nullptr ? record->text : nullptr;
    const int32_t length = text != nullptr ? record->length : 0;
    std::string out = "\"";
    for (int32_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char hex[8];
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') out += char(c);
        else std::snprintf(hex, sizeof hex, "\\x%02x", c), out += hex;
    }
    return out + "\"";
}

std::string Describe(const RValue& v);

std::string DescribeMap(DsIndex handle)
{
    CDS_Map* map = DS_Map_Get(handle);
    if (map == nullptr) return "map(none)";
    std::vector<RValue*> cells;
    map->Mark([](RValue* value, void* context) { static_cast<std::vector<RValue*>*>(context)->push_back(value); },
              &cells);
    std::map<std::string, std::string> members;
    for (size_t k = 0; k + 1 < cells.size(); k += 2) members[Describe(*cells[k])] = Describe(*cells[k + 1]);
    std::string out = "map{";
    for (const auto& [key, value] : members) out += key + ": " + value + "; ";
    return out + "}";
}

std::string DescribeList(DsIndex handle)
{
    CDS_List* list = DS_List_Get(handle);
    if (list == nullptr) return "list(none)";
    std::string out = "list[";
    for (int32_t i = 0; i < list->Size(); ++i) out += Describe(*list->GetElement(i)) + "; ";
    return out + "]";
}

std::string DescribeObject(KXObjectBase* object)
{
    if (object == nullptr) return "null";
    std::map<std::string, std::string> members;
    PropertyIterator walk;
    walk.InitEnumerable(object);
    walk.everyElement = 1;
    RValue name = RValue_MakeUndefined();
    while (walk.Next(&name)) {
        const char* text = RValue_GetStringText(&name);
        const std::string member = text != nullptr ? text : "";
        RValue_Free(&name);
        RValue value = RValue_MakeUndefined();
        JS_Get(object, &value, member.c_str());
        members[member] = Describe(value);
        RValue_Free(&value);
    }
    std::string out = std::string(object->className != nullptr ? object->className : "?") + "{";
    for (const auto& [key, value] : members) out += key + ": " + value + "; ";
    return out + "}";
}

// A value to the bit: its kind, a number's every digit (NaN and -0 told
// apart), a text's every byte, and what arrays, objects and the structures
// a stored value's mark names hold.
std::string Describe(const RValue& v)
{
    if (Ds_IsMapMarked(v)) return DescribeMap(DsIndex(v.val));
    if (Ds_IsListMarked(v)) return DescribeList(DsIndex(v.val));
    switch (v.Kind()) {
    case VALUE_REAL: return "real " + Number(v.val);
    case VALUE_BOOL: return "bool " + Number(v.val);
    case VALUE_INT32: return "int32 " + std::to_string(v.v32);
    case VALUE_INT64: return "int64 " + std::to_string(v.v64);
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_STRING: return "text " + Bytes(v);
    case VALUE_ARRAY: {
        if (v.pArray == nullptr) return "array(none)";
        std::string out = "array[";
        for (int32_t r = 0; r < v.pArray->rowCount; ++r) {
            out += "[";
            for (int32_t c = 0; c < v.pArray->rows[r].count; ++c) out += Describe(v.pArray->rows[r].elements[c]) + "; ";
            out += "]";
        }
        return out + "]";
    }
    case VALUE_OBJECT: return DescribeObject(v.pObj);
    default: return "kind " + std::to_string(v.kind);
    }
}

RValue Real(double d) { return RValue_MakeReal(d); }
RValue Text(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_CreateString(&v, text);
    return v;
}
RValue Int32(int32_t n)
{
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_INT32;
    v.v32 = n;
    return v;
}
RValue Int64(int64_t n)
{
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_INT64;
    v.v64 = n;
    return v;
}
RValue Bool(bool b)
{
    RValue v = RValue_MakeReal(b ? 1 : 0);
    v.kind = VALUE_BOOL;
    return v;
}
// A text holding the bytes, NUL bytes included.
RValue TextBytes(const std::string& bytes)
{
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_STRING;
    v.pString = new RValueString(bytes.data(), int32_t(bytes.size()));
    return v;
}

CInstance* g_self = nullptr;

// A built-in called as byte code calls it; the arguments are released.
RValue Call(const char* name, std::vector<RValue> args = {})
{
    RValue result = CallBuiltinByCode(name, args, g_self, g_self);
    for (RValue& a : args) RValue_Free(&a);
    return result;
}
// What a built-in answers, described.
std::string Described(const char* name, std::vector<RValue> args)
{
    RValue v = Call(name, std::move(args));
    const std::string d = Describe(v);
    RValue_Free(&v);
    return d;
}
// The same, the result dropped.
void Do(const char* name, std::vector<RValue> args = {})
{
    RValue r = Call(name, std::move(args));
    RValue_Free(&r);
}
double CallReal(const char* name, std::vector<RValue> args = {})
{
    RValue r = Call(name, std::move(args));
    const double d = r.Kind() == VALUE_INT32 ? r.v32 : r.Kind() == VALUE_INT64 ? double(r.v64) : r.val;
    RValue_Free(&r);
    return d;
}

// ---------------------------------------------------------------- kinds

// A kind of value, made afresh for each form. A nested one is a map holding
// a list holding a map, stored as the structures nest (ds_map_add_map,
// ds_list_mark_as_map); in the object runtime's JSON the nesting is objects'.
struct Kind {
    const char* name;
    std::function<RValue()> make;
    bool nested = false;
    bool number = false;  // one the number-only forms (ini, text files) take
};

KXObjectBase* NewStruct() { return JS_NewPlainObject(JS_Prototypes().object, "Object"); }
RValue ObjectValue(KXObjectBase* object)
{
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_OBJECT;
    v.pObj = object;
    return v;
}

RValue MakeStruct()
{
    KXObjectBase* s = NewStruct();
    RValue a = Real(1.5), t = Text("x");
    s->AddValue("a", &a, ATTRIBUTE_MASK);
    s->AddValue("t", &t, ATTRIBUTE_MASK);
    RValue_Free(&t);
    return ObjectValue(s);
}

// Two rows: [1, "x"] and [2.5].
RValue MakeArray()
{
    RValue array = RValue_MakeUndefined();
    RValue one = Real(1), x = Text("x"), half = Real(2.5);
    RValue_ArraySet(&array, &one, 0);
    RValue_ArraySet(&array, &x, 1);
    RValue_ArraySet(&array, &half, ARRAY_ROW_STRIDE);
    RValue_Free(&x);
    return array;
}

// [[[1.5], "y"], 7]: arrays held in arrays.
RValue MakeArrayOfArrays()
{
    RValue deepest = RValue_MakeUndefined(), inner = RValue_MakeUndefined(), outer = RValue_MakeUndefined();
    RValue half = Real(1.5), y = Text("y"), seven = Real(7);
    RValue_ArraySet(&deepest, &half, 0);
    RValue_ArraySet(&inner, &deepest, 0);
    RValue_ArraySet(&inner, &y, 1);
    RValue_ArraySet(&outer, &inner, 0);
    RValue_ArraySet(&outer, &seven, 1);
    for (RValue* v : {&deepest, &inner, &y}) RValue_Free(v);
    return outer;
}

// [{a: 1.5, t: "x"}, 2]: a struct held in an array, the array's next
// element after it.
RValue MakeArrayHoldingAStruct()
{
    RValue array = RValue_MakeUndefined();
    RValue s = MakeStruct(), two = Real(2);
    RValue_ArraySet(&array, &s, 0);
    RValue_ArraySet(&array, &two, 1);
    RValue_Free(&s);
    return array;
}

// {"l": [1, "x", {"m": 2}]} as maps and lists.
RValue MakeNestedMap()
{
    const double inner = CallReal("ds_map_create");
    Do("ds_map_add", {Real(inner), Text("m"), Real(2)});
    const double list = CallReal("ds_list_create");
    Do("ds_list_add", {Real(list), Real(1)});
    Do("ds_list_add", {Real(list), Text("x")});
    Do("ds_list_add", {Real(list), Real(inner)});
    Do("ds_list_mark_as_map", {Real(list), Real(2)});
    const double map = CallReal("ds_map_create");
    Do("ds_map_add_list", {Real(map), Text("l"), Real(list)});
    return Real(map);
}

// {"a": [{"b": 1}, "x"]} as objects of the object runtime.
RValue MakeNestedObjects()
{
    KXObjectBase* inner = NewStruct();
    RValue one = Real(1);
    inner->AddValue("b", &one, ATTRIBUTE_MASK);
    RValue array = RValue_MakeUndefined();
    RValue items[2] = {ObjectValue(inner), Text("x")};
    F_JS_NewArray(&array, nullptr, nullptr, 2, items);
    RValue_Free(&items[1]);
    KXObjectBase* outer = NewStruct();
    outer->AddValue("a", &array, ATTRIBUTE_MASK);
    return ObjectValue(outer);
}

const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"NaN", [] { return Real(std::nan("")); }, false, true},
        {"inf", [] { return Real(HUGE_VAL); }, false, true},
        {"-inf", [] { return Real(-HUGE_VAL); }, false, true},
        {"-0", [] { return Real(-0.0); }, false, true},
        {"1e308", [] { return Real(1e308); }, false, true},
        {"denormal", [] { return Real(std::numeric_limits<double>::denorm_min()); }, false, true},
        {"1/3", [] { return Real(1.0 / 3.0); }, false, true},
        {"int32 min", [] { return Int32(INT32_MIN); }, false, true},
        {"int32 max", [] { return Int32(INT32_MAX); }, false, true},
        {"int64 min", [] { return Int64(INT64_MIN); }, false, true},
        {"int64 max", [] { return Int64(INT64_MAX); }, false, true},
        {"bool", [] { return Bool(true); }, false, true},
        {"undefined", [] { return RValue_MakeUndefined(); }},
        {"text with NUL", [] { return TextBytes(std::string("a\0b", 3)); }},
        {"text not UTF-8", [] { return TextBytes("\xff\xfe\xc3(\x80 end"); }},
        {"text of a number JSON writes bare", [] { return Text("-Infinity"); }},
        {"empty text", [] { return Text(""); }},
        {"empty array", [] { return Call("array_create", {Real(0)}); }},
        {"text with line ends", [] { return Text("[s]\r\nk=v\n"); }},
        {"text with quotes and marks", [] { return Text(" \"v\" ; #x = [y]\\ "); }},
        {"nested", MakeNestedMap, true},
        {"nested objects", MakeNestedObjects},
        {"array", MakeArray},
        {"array of arrays", MakeArrayOfArrays},
        {"struct", MakeStruct},
        {"array holding a struct", MakeArrayHoldingAStruct},
    };
    return kinds;
}

// ---------------------------------------------------------------- forms

// What a form gave back; "n/a" when it takes no value of the kind.
using Form = std::function<std::string(const Kind&)>;
constexpr const char* kNotTaken = "n/a";

// The value as a map stores it under "v", and what a map holds there.
void PutInMap(double map, const Kind& kind)
{
    RValue value = kind.make();
    if (kind.nested) Do("ds_map_add_map", {Real(map), Text("v"), value});
    else Do("ds_map_add", {Real(map), Text("v"), value});
}
std::string InMap(double map)
{
    CDS_Map* m = DS_Map_Get(DsIndex(map));
    if (m == nullptr) return "no map";
    RValue key = Text("v");
    const MapEntry* entry = m->Find(&key);
    RValue_Free(&key);
    return entry != nullptr ? Describe(entry->value) : "missing";
}

// What went in, as the form's container holds it.
std::string Sent(const Kind& kind)
{
    const double map = CallReal("ds_map_create");
    PutInMap(map, kind);
    return InMap(map);
}

std::string ThroughJson(const Kind& kind)
{
    const double map = CallReal("ds_map_create");
    PutInMap(map, kind);
    RValue text = Call("json_encode", {Real(map)});
    return InMap(CallReal("json_decode", {text}));
}

std::string ThroughSecureFile(const Kind& kind)
{
    const double map = CallReal("ds_map_create");
    PutInMap(map, kind);
    Do("ds_map_secure_save", {Real(map), Text("round.dat")});
    return InMap(CallReal("ds_map_secure_load", {Text("round.dat")}));
}

std::string ThroughSecureBuffer(const Kind& kind)
{
    const double map = CallReal("ds_map_create");
    PutInMap(map, kind);
    const double buffer = CallReal("buffer_create", {Real(16), Real(BUFFER_GROW), Real(1)});
    Do("ds_map_secure_save_buffer", {Real(map), Real(buffer)});
    Do("buffer_seek", {Real(buffer), Real(0), Real(0)});
    const std::string back = InMap(CallReal("ds_map_secure_load_buffer", {Real(buffer)}));
    Do("buffer_delete", {Real(buffer)});
    return back;
}

// One structure's text form: the value put in, the text written, read into
// a new structure, the value taken out as the structure holds it.
struct DsForm {
    const char* create;
    const char* write;
    const char* read;
    std::function<void(double, const Kind&)> put;
    std::function<std::string(double)> take;
    bool nests;  // a list or map: it holds a nested structure as such
    std::vector<double> size = {};
};

double Create(const DsForm& form)
{
    std::vector<RValue> args;
    for (double d : form.size) args.push_back(Real(d));
    return CallReal(form.create, args);
}

std::string Stored(const RValue* slot) { return slot != nullptr ? Describe(*slot) : "missing"; }

const std::vector<std::pair<std::string, DsForm>>& DsForms()
{
    static const std::vector<std::pair<std::string, DsForm>> forms = {
        {"ds_list",
         {"ds_list_create", "ds_list_write", "ds_list_read",
          [](double l, const Kind& k) {
              Do("ds_list_add", {Real(l), k.make()});
              if (k.nested) Do("ds_list_mark_as_map", {Real(l), Real(0)});
          },
          [](double l) {
              CDS_List* list = DS_List_Get(DsIndex(l));
              return Stored(list != nullptr ? list->GetElement(0) : nullptr);
          },
          true}},
        {"ds_map", {"ds_map_create", "ds_map_write", "ds_map_read", PutInMap, InMap, true}},
        {"ds_grid",
         {"ds_grid_create", "ds_grid_write", "ds_grid_read",
          [](double g, const Kind& k) { Do("ds_grid_set", {Real(g), Real(0), Real(0), k.make()}); },
          [](double g) { return Described("ds_grid_get", {Real(g), Real(0), Real(0)}); }, false, {1, 1}}},
        {"ds_stack",
         {"ds_stack_create", "ds_stack_write", "ds_stack_read",
          [](double s, const Kind& k) { Do("ds_stack_push", {Real(s), k.make()}); },
          [](double s) { return Described("ds_stack_top", {Real(s)}); }, false}},
        {"ds_queue",
         {"ds_queue_create", "ds_queue_write", "ds_queue_read",
          [](double q, const Kind& k) { Do("ds_queue_enqueue", {Real(q), k.make()}); },
          [](double q) { return Described("ds_queue_head", {Real(q)}); }, false}},
        {"ds_priority",
         {"ds_priority_create", "ds_priority_write", "ds_priority_read",
          [](double p, const Kind& k) { Do("ds_priority_add", {Real(p), k.make(), Real(1)}); },
          [](double p) { return Described("ds_priority_find_max", {Real(p)}); }, false}},
    };
    return forms;
}

std::string ThroughDs(const DsForm& form, const Kind& kind)
{
    if (kind.nested && !form.nests) return kNotTaken;
    const double made = Create(form);
    form.put(made, kind);
    RValue text = Call(form.write, {Real(made)});
    const double back = Create(form);
    Do(form.read, {Real(back), text});
    return form.take(back);
}

std::string DsSent(const DsForm& form, const Kind& kind)
{
    if (kind.nested && !form.nests) return kNotTaken;
    const double made = Create(form);
    form.put(made, kind);
    return form.take(made);
}

// A value through a key of an ini file, written and read by the named
// built-ins.
std::string ThroughIniKey(RValue value, const char* write, const char* read, RValue fallback)
{
    Do("ini_open", {Text("round.ini")});
    Do(write, {Text("s"), Text("v"), value});
    Do("ini_close");
    Do("ini_open", {Text("round.ini")});
    const std::string back = Described(read, {Text("s"), Text("v"), fallback});
    Do("ini_close");
    return back;
}

// A value through a text file, written and read by the named built-ins.
std::string ThroughTextFileLine(RValue value, const char* write, const char* read)
{
    const double out = CallReal("file_text_open_write", {Text("round.txt")});
    Do(write, {Real(out), value});
    Do("file_text_close", {Real(out)});
    const double in = CallReal("file_text_open_read", {Text("round.txt")});
    const std::string back = Described(read, {Real(in)});
    Do("file_text_close", {Real(in)});
    return back;
}

bool IsText(const Kind& kind)
{
    RValue value = kind.make();
    const bool text = value.Kind() == VALUE_STRING;
    RValue_Free(&value);
    return text;
}

std::string ThroughIni(const Kind& kind)
{
    if (!kind.number) return kNotTaken;
    return ThroughIniKey(kind.make(), "ini_write_real", "ini_read_real", Real(-12345));
}

std::string ThroughTextFile(const Kind& kind)
{
    if (!kind.number) return kNotTaken;
    return ThroughTextFileLine(kind.make(), "file_text_write_real", "file_text_read_real");
}

// A text through the text forms of ini files and text files.
std::string ThroughIniString(const Kind& kind)
{
    if (!IsText(kind)) return kNotTaken;
    return ThroughIniKey(kind.make(), "ini_write_string", "ini_read_string", Text("default"));
}

std::string ThroughTextFileString(const Kind& kind)
{
    if (!IsText(kind)) return kNotTaken;
    return ThroughTextFileLine(kind.make(), "file_text_write_string", "file_text_read_string");
}

RValue Member(KXObjectBase* object, const char* name)
{
    RValue value = RValue_MakeUndefined();
    JS_Get(object, &value, name);
    return value;
}

RValue CallJson(const char* method, RValue argument)
{
    RValue json = Member(GlobalObject_Get(), "JSON");
    RValue routine = Member(json.pObj, method);
    RValue result = RValue_MakeUndefined();
    JS_CallFunction(json.pObj, &result, routine.pObj, 1, &argument);
    RValue_Free(&argument);
    return result;
}

// {v: value} through JSON.stringify and JSON.parse.
std::string ThroughObjectJson(const Kind& kind)
{
    if (kind.nested) return kNotTaken;
    KXObjectBase* holder = NewStruct();
    RValue value = kind.make();
    holder->AddValue("v", &value, ATTRIBUTE_MASK);
    RValue_Free(&value);
    RValue text = CallJson("stringify", ObjectValue(holder));
    if (text.Kind() != VALUE_STRING) return "stringify gave " + Describe(text);
    RValue back = CallJson("parse", text);
    if (back.Kind() != VALUE_OBJECT) return "parse gave " + Describe(back);
    if (!back.pObj->HasMember("v")) return "missing";
    RValue v = Member(back.pObj, "v");
    const std::string d = Describe(v);
    RValue_Free(&v);
    return d;
}

std::string Made(const std::function<RValue()>& make)
{
    RValue v = make();
    const std::string d = Describe(v);
    RValue_Free(&v);
    return d;
}

// ---------------------------------------------------------------- the table

// The forms, by the names the table uses.
constexpr const char* kJson = "json_encode/json_decode";
constexpr const char* kSecureFile = "ds_map_secure_save/load";
constexpr const char* kSecureBuffer = "ds_map_secure_save_buffer/load_buffer";
constexpr const char* kIni = "ini_write_real/ini_read_real";
constexpr const char* kTextFile = "file_text_write_real/read_real";
constexpr const char* kIniString = "ini_write_string/ini_read_string";
constexpr const char* kTextFileString = "file_text_write_string/read_string";
constexpr const char* kSecureKeys = "ds_map_secure_save/load as keys";
constexpr const char* kObjectJson = "JSON.stringify/parse";
constexpr const char* kGameSave = "game_save/game_load";
constexpr const char* kGameSaveInstance = "game_save/game_load of an instance";
const std::vector<const char*> kMapJson = {kJson, kSecureFile, kSecureBuffer};
const std::vector<const char*> kDsTexts = {"ds_list_write/read",  "ds_map_write/read",   "ds_grid_write/read",
                                           "ds_stack_write/read", "ds_queue_write/read", "ds_priority_write/read"};

// Where a form gives back something else than what went, and why: each row
// is a rule of those forms, which the README's table of save forms names.
struct Departure {
    std::vector<std::vector<const char*>> forms;
    const char* kind;
    const char* back;
};

std::vector<const char*> Joined(const std::vector<std::vector<const char*>>& groups)
{
    std::vector<const char*> all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return all;
}

const std::map<std::pair<std::string, std::string>, std::string>& Departures()
{
    static const std::map<std::pair<std::string, std::string>, std::string> cells = [] {
        const std::vector<Departure> rows = {
            // Numbers as text: "%lf" (JSON), "%f" (ini) and "%g" (text files).
            {{kMapJson, {kObjectJson, kIni}}, "denormal", "real 0"},
            {{kMapJson, {kObjectJson, kIni, kTextFile}}, "1/3", "real 0.33333299999999999"},
            {{{kTextFile}}, "int32 min", "real -2147480000"},
            {{{kTextFile}}, "int32 max", "real 2147480000"},
            {{{kTextFile}}, "int64 min", "real -9.22337e+18"},
            {{{kTextFile}}, "int64 max", "real 9.22337e+18"},
            // A real argument takes NaN and the infinities as 0.
            {{{kIni, kTextFile}}, "NaN", "real 0"},
            {{{kIni, kTextFile}}, "inf", "real 0"},
            {{{kIni, kTextFile}}, "-inf", "real 0"},
            // Read back as reals: JSON integers and booleans, and every
            // number of the number-only forms.
            {{kMapJson, {kObjectJson, kIni}}, "int32 min", "real -2147483648"},
            {{kMapJson, {kObjectJson, kIni}}, "int32 max", "real 2147483647"},
            {{kMapJson, {kObjectJson, kIni, kTextFile}}, "bool", "real 1"},
            {{{kIni}}, "int64 min", "real -9.2233720368547758e+18"},
            {{{kIni}}, "int64 max", "real 9.2233720368547758e+18"},
            // JSON keeps an int64's low 32 bits.
            {{kMapJson, {kObjectJson}}, "int64 min", "real 0"},
            {{kMapJson, {kObjectJson}}, "int64 max", "real -1"},
            // A map's null member is left out.
            {{kMapJson}, "undefined", "missing"},
            // A text ends at its first NUL but in the data structures' text.
            {{kMapJson, {kObjectJson, kGameSave, kGameSaveInstance, kIniString, kTextFileString}},
             "text with NUL",
             "text \"a\""},
            // A member of JSON is named by a text: a number key by the
            // digits of its integer part; NaN and the infinities have none.
            {{{kSecureKeys}}, "NaN", "missing"},
            {{{kSecureKeys}}, "inf", "missing"},
            {{{kSecureKeys}}, "-inf", "missing"},
            {{{kSecureKeys}}, "-0", "text \"0\""},
            {{{kSecureKeys}}, "denormal", "text \"0\""},
            {{{kSecureKeys}}, "1/3", "text \"0\""},
            {{{kSecureKeys}},
             "1e308",
             "text \""
             "100000000000000001097906362944045541740492309677311846336810682903157585404911491537163328"
             "978494688899061249669721172515611590283743140088328307009198146046031271664502933027185697"
             "489699588559043338384466165001178426897626212945177628091195786707458122783970171784415105"
             "291802893207873272974885715430223118336"
             "\""},
            {{{kSecureKeys}}, "int32 min", "text \"-2147483648\""},
            {{{kSecureKeys}}, "int32 max", "text \"2147483647\""},
            {{{kSecureKeys}}, "int64 min", "text \"-9223372036854775808\""},
            {{{kSecureKeys}}, "int64 max", "text \"9223372036854775807\""},
            {{{kSecureKeys}}, "bool", "text \"1\""},
            {{{kSecureKeys}}, "text with NUL", "text \"a\""},
            // The text forms of ini and text files hold a line: a text ends
            // at its first line end; an ini value, written in double quotes,
            // at its first double quote; a text file's byte 0xFF is left out.
            {{{kIniString, kTextFileString}}, "text with line ends", "text \"[s]\""},
            {{{kIniString}}, "text with quotes and marks", "text \" \""},
            {{{kTextFileString}}, "text not UTF-8", "text \"\\xfe\\xc3(\\x80 end\""},
            // json_decode makes maps and lists of every object and array.
            {{kMapJson}, "struct", "map{text \"a\": real 1.5; text \"t\": text \"x\"; }"},
            {{kMapJson},
             "nested objects",
             "map{text \"a\": map{text \"0\": map{text \"b\": real 1; }; text \"1\": text \"x\"; }; }"},
            {{kMapJson}, "array", "list[real 1; text \"x\"; real 2.5; ]"},
            {{kMapJson}, "empty array", "list[]"},
            {{kMapJson}, "array of arrays", "list[list[list[real 1.5; ]; text \"y\"; ]; real 7; ]"},
            // JSON.stringify writes an array of the object runtime as the
            // object of its indices, an array's rows as one JSON array.
            {{{kObjectJson}}, "nested objects", "Object{a: Object{0: Object{b: real 1; }; 1: text \"x\"; }; }"},
            {{{kObjectJson}}, "array", "Array{0: real 1; 1: text \"x\"; 2: real 2.5; }"},
            {{{kObjectJson}}, "empty array", "Array{}"},
            {{{kObjectJson}}, "array of arrays", "Array{0: Array{0: Array{0: real 1.5; }; 1: text \"y\"; }; 1: real 7; }"},
            // The data structures' text holds no nested structure and no
            // object: they read back as undefined.
            {{{"ds_list_write/read", "ds_map_write/read"}}, "nested", "undefined"},
            {{kDsTexts}, "nested objects", "undefined"},
            {{kDsTexts}, "struct", "undefined"},
            // A saved game holds no object: a struct comes back as null.
            {{{kGameSave, kGameSaveInstance}}, "nested objects", "null"},
            {{{kGameSave, kGameSaveInstance}}, "struct", "null"},
            // A struct in an array: each form takes it as it takes a struct,
            // and the elements after it come back.
            {{kMapJson}, "array holding a struct", "list[map{text \"a\": real 1.5; text \"t\": text \"x\"; }; real 2; ]"},
            {{{kObjectJson}}, "array holding a struct", "Array{0: Object{a: real 1.5; t: text \"x\"; }; 1: real 2; }"},
            {{kDsTexts}, "array holding a struct", "array[[undefined; real 2; ]]"},
            {{{kGameSave, kGameSaveInstance}}, "array holding a struct", "array[[null; real 2; ]]"},
        };
        std::map<std::pair<std::string, std::string>, std::string> made;
        for (const Departure& row : rows)
            for (const char* form : Joined(row.forms)) {
                const bool added = made.emplace(std::make_pair(form, row.kind), row.back).second;
                if (!added) ADD_FAILURE() << "two rows for " << form << " / " << row.kind;
            }
        return made;
    }();
    return cells;
}

struct Mismatch {
    std::string form, kind, sent, back;
};
std::vector<Mismatch> g_mismatches;
std::vector<std::string> g_checked;

void Check(const std::string& form, const Kind& kind, const std::string& sent, const std::string& back)
{
    if (back == kNotTaken) return;
    g_checked.push_back(form + " / " + kind.name);
    const auto departure = Departures().find({form, kind.name});
    const std::string expected = departure != Departures().end() ? departure->second : sent;
    if (back != expected) g_mismatches.push_back({form, kind.name, expected, back});
}

// One typed value of a buffer: what is written, and what a read gives back
// (the type's own conversion: each type holds what its width holds).
struct BufferCase {
    const char* type_name;
    int type;
    std::function<RValue()> make;
    const char* back;
};

const std::vector<BufferCase>& BufferCases()
{
    static const std::vector<BufferCase> cases = {
        {"u8", BUFFER_U8, [] { return Real(0); }, "int32 0"},
        {"u8", BUFFER_U8, [] { return Real(255); }, "int32 255"},
        {"s8", BUFFER_S8, [] { return Real(-128); }, "int32 -128"},
        {"s8", BUFFER_S8, [] { return Real(127); }, "int32 127"},
        {"u16", BUFFER_U16, [] { return Real(65535); }, "int32 65535"},
        {"s16", BUFFER_S16, [] { return Real(-32768); }, "int32 -32768"},
        {"s16", BUFFER_S16, [] { return Real(32767); }, "int32 32767"},
        {"u32", BUFFER_U32, [] { return Real(4294967295.0); }, "int64 4294967295"},
        {"s32", BUFFER_S32, [] { return Int32(INT32_MIN); }, "int32 -2147483648"},
        {"s32", BUFFER_S32, [] { return Int32(INT32_MAX); }, "int32 2147483647"},
        {"u64", BUFFER_U64, [] { return Int64(INT64_MIN); }, "int64 -9223372036854775808"},
        {"u64", BUFFER_U64, [] { return Int64(INT64_MAX); }, "int64 9223372036854775807"},
        // A real past the 64-bit integers has none to stand for it: the least.
        {"u64", BUFFER_U64, [] { return Real(1e19); }, "int64 -9223372036854775808"},
        {"u64", BUFFER_U64, [] { return Real(-1e19); }, "int64 -9223372036854775808"},
        // A real argument takes NaN and the infinities as 0.
        {"f32", BUFFER_F32, [] { return Real(std::nan("")); }, "real 0"},
        {"f32", BUFFER_F32, [] { return Real(HUGE_VAL); }, "real 0"},
        {"f32", BUFFER_F32, [] { return Real(-HUGE_VAL); }, "real 0"},
        {"f32", BUFFER_F32, [] { return Real(-0.0); }, "real -0"},
        {"f32", BUFFER_F32, [] { return Real(std::numeric_limits<float>::max()); }, "real 3.4028234663852886e+38"},
        {"f32", BUFFER_F32, [] { return Real(std::numeric_limits<float>::denorm_min()); },
         "real 1.4012984643248171e-45"},
        {"f32", BUFFER_F32, [] { return Real(1.0 / 3.0); }, "real 0.3333333432674408"},
        {"f32", BUFFER_F32, [] { return Real(std::numeric_limits<double>::denorm_min()); }, "real 0"},
        {"f32", BUFFER_F32, [] { return Real(1e308); }, "real inf"},
        // A real argument takes NaN and the infinities as 0.
        {"f64", BUFFER_F64, [] { return Real(std::nan("")); }, "real 0"},
        {"f64", BUFFER_F64, [] { return Real(HUGE_VAL); }, "real 0"},
        {"f64", BUFFER_F64, [] { return Real(-HUGE_VAL); }, "real 0"},
        {"f64", BUFFER_F64, [] { return Real(-0.0); }, "real -0"},
        {"f64", BUFFER_F64, [] { return Real(1e308); }, "real 1e+308"},
        {"f64", BUFFER_F64, [] { return Real(std::numeric_limits<double>::denorm_min()); },
         "real 4.9406564584124654e-324"},
        {"f64", BUFFER_F64, [] { return Real(1.0 / 3.0); }, "real 0.33333333333333331"},
        // A text argument's number is taken as it is.
        {"f64", BUFFER_F64, [] { return Text("NaN"); }, "real nan"},
        {"f64", BUFFER_F64, [] { return Text("-Infinity"); }, "real -inf"},
        // Not supported: nothing is written, and a read gives 0.
        {"f16", BUFFER_F16, [] { return Real(1.5); }, "real 0"},
        {"bool", BUFFER_BOOL, [] { return Bool(true); }, "int32 1"},
        {"bool", BUFFER_BOOL, [] { return Bool(false); }, "int32 0"},
        {"string", BUFFER_STRING, [] { return TextBytes("\xff\xfe\xc3(\x80 end"); }, "text \"\\xff\\xfe\\xc3(\\x80 end\""},
        {"string", BUFFER_STRING, [] { return Text(""); }, "text \"\""},
        {"text", BUFFER_TEXT, [] { return TextBytes("\xff\xfe\xc3(\x80 end"); }, "text \"\\xff\\xfe\\xc3(\\x80 end\""},
    };
    return cases;
}

// Writes every case into the buffer, in order.
void WriteCases(double buffer)
{
    for (const BufferCase& c : BufferCases()) Do("buffer_write", {Real(buffer), Real(c.type), c.make()});
}

// Reads a case back from the buffer's position.
void CheckCase(const std::string& form, const BufferCase& c, double buffer)
{
    const std::string got = Described("buffer_read", {Real(buffer), Real(c.type)});
    g_checked.push_back(form + " / " + c.type_name);
    if (got != c.back) g_mismatches.push_back({form, std::string(c.type_name) + " " + Made(c.make), c.back, got});
}

// Reads every case back from the buffer's position, in order.
void CheckCases(const std::string& form, double buffer)
{
    for (const BufferCase& c : BufferCases()) CheckCase(form, c, buffer);
}

// Each type alone in a buffer of its own, then all of them in one buffer
// through a file (buffer_save, buffer_load).
void RunBufferForms()
{
    for (const BufferCase& c : BufferCases()) {
        const double buffer = CallReal("buffer_create", {Real(1), Real(BUFFER_GROW), Real(1)});
        Do("buffer_write", {Real(buffer), Real(c.type), c.make()});
        Do("buffer_seek", {Real(buffer), Real(0), Real(0)});
        CheckCase("buffer_write/read", c, buffer);
        Do("buffer_delete", {Real(buffer)});
    }
    const double out = CallReal("buffer_create", {Real(1), Real(BUFFER_GROW), Real(1)});
    WriteCases(out);
    Do("buffer_save", {Real(out), Text("round.bin")});
    Do("buffer_delete", {Real(out)});
    const double in = CallReal("buffer_load", {Text("round.bin")});
    CheckCases("buffer_save/buffer_load", in);
    Do("buffer_delete", {Real(in)});
}

void RunSynchronousForms()
{
    struct Row {
        const char* name;
        Form form;
        bool inMap;  // the value travels in a map: what went is what the map held
    };
    const Row forms[] = {
        {kJson, ThroughJson, true},           {kSecureFile, ThroughSecureFile, true},
        {kSecureBuffer, ThroughSecureBuffer, true}, {kIni, ThroughIni, false},
        {kTextFile, ThroughTextFile, false},  {kObjectJson, ThroughObjectJson, false},
        {kIniString, ThroughIniString, false}, {kTextFileString, ThroughTextFileString, false},
    };
    for (const Kind& kind : Kinds()) {
        for (const Row& row : forms) Check(row.name, kind, row.inMap ? Sent(kind) : Made(kind.make), row.form(kind));
        for (const auto& [name, form] : DsForms())
            Check(name + "_write/read", kind, DsSent(form, kind), ThroughDs(form, kind));
    }
}

// The key of a map's only member, through a form of maps: each number and
// text kind as a key holding 1.
std::string KeyOf(double map)
{
    CDS_Map* m = DS_Map_Get(DsIndex(map));
    if (m == nullptr) return "no map";
    std::vector<RValue*> cells;
    m->Mark([](RValue* value, void* context) { static_cast<std::vector<RValue*>*>(context)->push_back(value); },
            &cells);
    std::string keys;
    for (size_t k = 0; k + 1 < cells.size(); k += 2) keys += (keys.empty() ? "" : ", ") + Describe(*cells[k]);
    return keys.empty() ? "missing" : keys;
}

double MapKeyedBy(const Kind& kind)
{
    const double map = CallReal("ds_map_create");
    Do("ds_map_add", {Real(map), kind.make(), Real(1)});
    return map;
}

void RunKeyForms()
{
    struct Row {
        const char* name;
        double (*through)(double map);
    };
    const Row forms[] = {
        {"ds_map_write/read as keys",
         [](double map) {
             RValue text = Call("ds_map_write", {Real(map)});
             const double back = CallReal("ds_map_create");
             Do("ds_map_read", {Real(back), text});
             return back;
         }},
        {kSecureKeys,
         [](double map) {
             Do("ds_map_secure_save", {Real(map), Text("keys.dat")});
             return CallReal("ds_map_secure_load", {Text("keys.dat")});
         }},
    };
    for (const Kind& kind : Kinds()) {
        if (kind.nested || !(kind.number || IsText(kind))) continue;
        for (const Row& row : forms) Check(row.name, kind, KeyOf(MapKeyedBy(kind)), KeyOf(row.through(MapKeyedBy(kind))));
    }
}

// ---------------------------------------------------------------- the game

// A global variable and an instance variable for each kind: game_save
// writes them, game_load brings them back at the start of the next step
// (the instance as a new one of the same id).
void DefineVariables()
{
    Variable_InitNameTables(int32_t(Kinds().size()), int32_t(Kinds().size()), 0);
    for (size_t k = 0; k < Kinds().size(); ++k) {
        Variable_Define(("kind_" + std::to_string(k)).c_str(), VARIABLE_SCOPE_GLOBAL, int32_t(k));
        Variable_Define(("own_kind_" + std::to_string(k)).c_str(), VARIABLE_SCOPE_SELF, int32_t(k));
    }
}
RValue* Global(size_t k) { return GlobalObject_Get()->GetSlot(int32_t(k)); }
RValue* Own(size_t k) { return g_self->GetSlot(int32_t(k)); }

// What each variable held at the save.
std::vector<std::string> g_saved_globals, g_saved_own;

void Put(RValue* slot, RValue value, std::vector<std::string>* saved)
{
    RValue_Free(slot);
    *slot = value;
    saved->push_back(Describe(*slot));
}

void SaveVariables()
{
    g_saved_globals.clear();
    g_saved_own.clear();
    for (size_t k = 0; k < Kinds().size(); ++k) {
        Put(Global(k), Kinds()[k].make(), &g_saved_globals);
        Put(Own(k), Kinds()[k].make(), &g_saved_own);
    }
    Do("game_save", {Text("round.sav")});
}

// Every variable set to -1, then the saved game loaded (at the next step).
void LoadVariables()
{
    for (size_t k = 0; k < Kinds().size(); ++k) {
        RValue_ReplaceReal(Global(k), -1);
        RValue_ReplaceReal(Own(k), -1);
    }
    Do("game_load", {Text("round.sav")});
}

void CheckLoadedVariables()
{
    for (size_t k = 0; k < Kinds().size(); ++k) {
        Check(kGameSave, Kinds()[k], g_saved_globals[k], Describe(*Global(k)));
        Check(kGameSaveInstance, Kinds()[k], g_saved_own[k], Describe(*Own(k)));
    }
}

// The asynchronous save of every buffer case, then its load, each started
// when the event of the one before arrives.
double g_async_save = -100, g_async_load = -100, g_async_target = -1;
bool g_async_checked = false;

void StartAsyncSave()
{
    const double buffer = CallReal("buffer_create", {Real(1), Real(BUFFER_GROW), Real(1)});
    WriteCases(buffer);
    g_async_save = CallReal("buffer_save_async", {Real(buffer), Text("round_async.bin"), Real(0),
                                                  Real(CallReal("buffer_tell", {Real(buffer)}))});
    Do("buffer_delete", {Real(buffer)});
}

void OnSaveLoadEvent()
{
    const double id = CallReal("ds_map_find_value", {Real(Async_Load()), Text("id")});
    const double status = CallReal("ds_map_find_value", {Real(Async_Load()), Text("status")});
    EXPECT_EQ(status, 1) << "event of request " << id;
    if (id == g_async_save) {
        g_async_target = CallReal("buffer_create", {Real(1), Real(BUFFER_GROW), Real(1)});
        g_async_load = CallReal("buffer_load_async", {Real(g_async_target), Text("round_async.bin"), Real(0), Real(-1)});
    } else if (id == g_async_load) {
        CheckCases("buffer_save_async/buffer_load_async", g_async_target);
        g_async_checked = true;
    }
}

int g_steps = 0;

void Configure(std::function<void()> installed)
{
    installed();
    LoadSave_SetGame("/nonexistent/round.win", "saveroundtrip");
    static void (*installed_before_chunks)(const GameDataDescriptor*) = nullptr;
    installed_before_chunks = GameData_Hooks().before_chunks;
    GameData_Hooks().before_chunks = [](const GameDataDescriptor* descriptor) {
        if (installed_before_chunks != nullptr) installed_before_chunks(descriptor);
        DefineVariables();
    };
}

// A save area of the test's own, removed at its end.
struct SaveRoundTripTest : InstalledGameTest {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("save_round_trip_" + std::to_string(getpid()));
    void SetUp() override
    {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "xdg");
        setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        g_steps = 0;
        g_mismatches.clear();
        g_checked.clear();
    }
    void TearDown() override
    {
        InstalledGameTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }
};

// The object runtime's game of one instance, whose step runs `step` with the
// instance as self.
Game RoundTripGame(int* obj, void (*step)())
{
    Game game = InstalledGame(obj, 320, 240);
    game.header.info_flags = info_flag::kObjectRuntime;
    game.Place(game.AddRoom("room_start"), *obj);
    game.frame_limit = 10;
    const auto installed = game.configure;
    game.configure = [installed] { Configure(installed); };
    static void (*g_step)() = nullptr;
    g_step = step;
    game.On(*obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        g_self = self;
        ++g_steps;
        g_step();
        g_self = nullptr;
    }));
    return game;
}

void ExpectNoMismatch()
{
    for (const Mismatch& m : g_mismatches)
        ADD_FAILURE() << m.form << " / " << m.kind << ":\n  expected " << m.sent << "\n  back     " << m.back;
}

TEST_F(SaveRoundTripTest, EveryKindComesBackAsItWentOrAsTheTableSays)
{
    int obj = 0;
    g_async_save = g_async_load = -100;
    g_async_checked = false;
    Game game = RoundTripGame(&obj, [] {
        if (g_steps == 1) {
            RunSynchronousForms();
            RunKeyForms();
            RunBufferForms();
            SaveVariables();
            LoadVariables();
            StartAsyncSave();
        } else if (g_steps == 2) {
            CheckLoadedVariables();
        }
    });
    game.On(obj, EVENT_OTHER, ASYNC_EVENT_SAVE_LOAD, game.Code([](CInstance* self, CInstance*) {
        g_self = self;
        OnSaveLoadEvent();
        g_self = nullptr;
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // No report, fatal or not: every form takes every value it is given.
    for (const std::string& e : g_errors) ADD_FAILURE() << e;
    EXPECT_GE(g_steps, 2);
    EXPECT_TRUE(g_async_checked) << "the asynchronous load's event never came";
    EXPECT_GT(g_checked.size(), 100u);
    ExpectNoMismatch();
}

// A saved game loaded by a game started afresh after the saving one ended:
// what comes back is what the file holds, nothing the saving game left in
// memory.
TEST_F(SaveRoundTripTest, ASavedGameComesBackInAGameStartedAfresh)
{
    int obj = 0;
    {
        Game saving = RoundTripGame(&obj, [] {
            if (g_steps == 1) SaveVariables();
        });
        ASSERT_EQ(saving.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    }
    Runner_ResetInstalled();
    harness::ResetAll();
    g_steps = 0;
    Game loading = RoundTripGame(&obj, [] {
        if (g_steps == 1) LoadVariables();
        else if (g_steps == 2) CheckLoadedVariables();
    });
    ASSERT_EQ(loading.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    for (const std::string& e : g_errors) ADD_FAILURE() << e;
    EXPECT_GE(g_steps, 2);
    EXPECT_EQ(g_checked.size(), 2 * Kinds().size());
    ExpectNoMismatch();
}

}  // namespace save_round_trip
