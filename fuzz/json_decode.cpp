// JSON text through json_decode into maps and lists; what it made is written
// with json_encode and read again, and must come back as it was: the same
// keys, lists as long, the same texts, and every number as its "%lf" text
// (the form the writer keeps) with NaN and the infinities as themselves.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "data/ds/ds_value.h"
#include "fuzz_support.h"

namespace {

// Aborting is how libFuzzer learns that an input failed. Since this never returns, callers can use
// a pointer right after the null test that leads here.
[[noreturn]] void Fault(const char* what, const std::string& where)
{
    std::fprintf(stderr, "json_decode: what it decoded does not read back: %s at %s\n", what, where.c_str());
    std::abort();
}

// Numbers count as equal when their six decimals agree: 0.1234567 and 0.123457 both give
// "0.123457". NaN is handled first because its printed sign may vary.
std::string NumberText(double d)
{
    if (std::isnan(d)) return "NaN";
    // The largest double prints 309 digits before the point; with sign, point, six decimals and
    // terminator that still fits.
    char text[400];
    std::snprintf(text, sizeof text, "%lf", d);
    return text;
}

void Compare(const RValue& first, const RValue& again, const std::string& where);

// The loop walks only the first map, so the count check is what catches extra keys in the second.
void CompareMaps(DsIndex first, DsIndex again, const std::string& where)
{
    CDS_Map* a = DS_Map_Get(first);
    CDS_Map* b = DS_Map_Get(again);
    if (a == nullptr || b == nullptr) Fault("a map is missing", where);
    if (a->Size() != b->Size()) Fault("a map holds another count", where);
    std::vector<RValue*> cells;
    // Mark hands over keys and values in turn. The cells are pointers, not copies, so the map must
    // stay unchanged while they are in use.
    a->Mark([](RValue* v, void* c) { static_cast<std::vector<RValue*>*>(c)->push_back(v); }, &cells);
    for (size_t k = 0; k + 1 < cells.size(); k += 2) {
        const char* name = RValue_GetStringText(cells[k]);
        const std::string member = where + "." + (name != nullptr ? name : "?");
        const MapEntry* entry = b->Find(cells[k]);
        if (entry == nullptr) Fault("a key is missing", member);
        Compare(*cells[k + 1], entry->value, member);
    }
}

// Marks are tested before kinds because a marked value's number is a table index, which may differ
// between the two decodings though the contents match.
void Compare(const RValue& first, const RValue& again, const std::string& where)
{
    if (Ds_IsMapMarked(first) || Ds_IsMapMarked(again)) {
        if (!Ds_IsMapMarked(first) || !Ds_IsMapMarked(again)) Fault("a map is not one", where);
        return CompareMaps(DsIndex(first.val), DsIndex(again.val), where);
    }
    if (Ds_IsListMarked(first) || Ds_IsListMarked(again)) {
        // A side that is no list becomes null, so one test covers a wrong kind and a missing list.
        CDS_List* a = Ds_IsListMarked(first) ? DS_List_Get(DsIndex(first.val)) : nullptr;
        CDS_List* b = Ds_IsListMarked(again) ? DS_List_Get(DsIndex(again.val)) : nullptr;
        if (a == nullptr || b == nullptr) Fault("a list is not one", where);
        if (a->Size() != b->Size()) Fault("a list holds another count", where);
        for (int32_t i = 0; i < a->Size(); ++i)
            Compare(*a->GetElement(i), *b->GetElement(i), where + "[" + std::to_string(i) + "]");
        return;
    }
    // Kinds other than real and string need only match in kind.
    if (first.Kind() != again.Kind()) Fault("a value of another kind", where);
    if (first.Kind() == VALUE_REAL) {
        if (NumberText(first.val) != NumberText(again.val)) Fault("another number", where);
    } else if (first.Kind() == VALUE_STRING) {
        const char* a = RValue_GetStringText(&first);
        const char* b = RValue_GetStringText(&again);
        if (std::string(a != nullptr ? a : "") != std::string(b != nullptr ? b : "")) Fault("another text", where);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    const double map = Fuzz_CallReal("json_decode", {Fuzz_Text(data, size)});
    // Written as a negation so that NaN stops here as well as a negative result. Text that does
    // not decode is no fault.
    if (!(map >= 0)) return 0;
    RValue text = Fuzz_Call("json_encode", {RValue_MakeReal(map)});
    const double again = Fuzz_CallReal("json_decode", {text});
    if (!(again >= 0)) Fault("its text does not decode", "the top");
    // These handles carry no map mark, so Compare would treat them as plain numbers.
    CompareMaps(DsIndex(map), DsIndex(again), "the top");
    Fuzz_Call("ds_map_destroy", {RValue_MakeReal(map)});
    Fuzz_Call("ds_map_destroy", {RValue_MakeReal(again)});
    return 0;
}
