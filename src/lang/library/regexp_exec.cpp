// RegExp "exec" and the String methods that build arrays from a text:
// "match" and "split". Offsets are bytes of the UTF-8 text.
#include "lang/library/regexp_objects.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/text/unit_matcher.h"
#include "core/values/fetch.h"
#include "core/values/number_convert.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/conversions.h"
#include "lang/objects/converted_text.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"

namespace {

bool has_regexp_class(const KXObjectBase* object, const char* name)
{
    return object != nullptr && object->className != nullptr && std::strcmp(object->className, name) == 0;
}

// A null self leaves the value undefined and lets JS_ToText decide what becomes of it. Callers go
// on only with CONVERT_OK.
int receiver(ConvertedText* out, CInstance* self)
{
    RValue value = RValue_MakeUndefined();
    if (self != nullptr) {
        value.pObj = JS_SelfObject(self);
        value.kind = VALUE_OBJECT;
    }
    return JS_ToText(out, &value, "NoMessage");
}

// Reads a member as an integer; an undefined or unset one counts as 0 and never reaches
// KXGetInt32.
int32_t member_int32(KXObjectBase* object, const char* name)
{
    RValue value = RValue_MakeUndefined();
    JS_Get(object, &value, name);
    const int32_t n = value.Kind() == VALUE_UNDEFINED || value.Kind() == VALUE_UNSET ? 0 : KXGetInt32(&value, 0);
    RValue_Free(&value);
    return n;
}

void put_real(KXObjectBase* object, const char* name, double number, bool throwFlag)
{
    const RValue value = RValue_MakeReal(number);
    JS_Put(object, &value, name, throwFlag);
}

// The old value is released before it is overwritten, and the kind is written last so that the
// reset to undefined cannot replace it.
void set_null(RValue* result)
{
    RValue_Free(result);
    RValue_SetUndefined(*result);
    result->kind = VALUE_NULL;
}

// Appends bytes [from, to) of the text as a string element.
bool append_piece(KXObjectBase* store, const char* text, size_t from, size_t to)
{
    // An end at or before the start gives an empty string, which is how callers store a group that
    // took no part (they pass 0, 0).
    RValue piece = RValue_MakeUndefined();
    RValue_CreateString(&piece, std::string(text + from, to > from ? to - from : 0).c_str());
    piece.flags = 0;
    // The slot count is the next free index, so the piece goes to the end. False tells the caller
    // to stop.
    const bool stored = JS_ArrayStoreElement(store, static_cast<uint32_t>(store->slotCount), &piece);
    RValue_Free(&piece);
    return stored;
}

// The byte length of the UTF-8 sequence at text[at], never past length.
size_t character_length(const char* text, size_t at, size_t length)
{
    // The length comes from the lead byte alone; a stray continuation byte (below 0xC0) counts as
    // one. A sequence cut off by the end is shortened: lead 0xE2 at 5 in a text of 6 bytes gives
    // 1, not 3.
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return at + n <= length ? n : length - at;
}

// exec of the RegExp on a subject's text, its searches charged to the
// budget given, or to one of its own.
void exec_with(RValue* result, KXObjectBase* regexp, ConvertedText& subject, RegexBudget* shared)
{
    const char* text = subject.c_str();
    const size_t length = std::strlen(text);
    RegexBudget own(length);
    RegexBudget* budget = shared != nullptr ? shared : &own;
    // Only a global pattern starts from "lastIndex"; for others the value read here is not used.
    const int32_t last_index = member_int32(regexp, "lastIndex");
    const int64_t start = JS_RegExpFlag(regexp, "global") ? last_index : 0;

    // A start equal to the length is still searched, since an empty match can stand at the end. A
    // start beyond it resets "lastIndex" and gives null, which also ends the loop of
    // JS_String_match.
    if (regexp->regex == nullptr || start < 0 || static_cast<size_t>(start) > length) {
        if (regexp->regex == nullptr) ErrorConsole->Output("%s", Regex_ErrorLine(REGEX_ERROR_NULL, false));
        put_real(regexp, "lastIndex", 0.0, false);
        set_null(result);
        return;
    }
    RegexMatch match;
    int32_t answer = 0;
    // The search moves "lastIndex" to the match's end, or to 0 with none.
    if (JS_RegExpSearch(regexp, text, length, &match, &answer, static_cast<size_t>(start), budget) < 0) {
        // With an exception pending the result is left as it was; a plain miss gives null.
        if (!JS_Exception().pending) set_null(result);
        return;
    }
    // Needed even after a successful search: JS_RegExpSearch stores "lastIndex" with the throw
    // flag set, so a match can come back with an exception pending.
    if (JS_Exception().pending) return;
    // The pattern's own group count sizes the array, while answer reaches only to the highest
    // group that took part. For /(a)|(b)/ on "a", groups is 2 and answer is 2: the length is 3 and
    // element 2 stays undefined. On "b" answer is 3, and group 1, unset but below it, becomes "".
    const int32_t groups = Regex_GroupCount(static_cast<RegexCode*>(regexp->regex));

    RValue_Free(result);
    KXObjectBase* array = JS_ArrayCreate(result, groups + 1);
    const RValue index = RValue_MakeReal(static_cast<double>(match.Start(0)));
    array->AddValue("index", &index, LITERAL_ELEMENT_ATTRIBUTES);
    array->AddValue("input", &subject.value, LITERAL_ELEMENT_ATTRIBUTES);
    put_real(array, "length", groups + 1, false);
    for (int32_t j = 0; j <= groups; ++j) {
        RValue element = RValue_MakeUndefined();
        if (j < answer) {
            const size_t from = match.Start(j), to = match.End(j);
            // The last test keeps to - from from wrapping round to a huge length.
            const bool took_part = from != REGEX_UNSET && to != REGEX_UNSET && to >= from;
            RValue_CreateString(&element, took_part ? std::string(text + from, to - from).c_str() : "");
            element.flags = 0;
        }
        const RValue key = RValue_MakeReal(j);
        JS_ArraySetByKey(result, &key, &element, LITERAL_ELEMENT_ATTRIBUTES);
        RValue_Free(&element);
    }
}

}  // namespace

void JS_RegExp_exec(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* regexp = self != nullptr ? JS_SelfObject(self) : nullptr;
    // The class name is all that is checked, so a RegExp without a compiled pattern gets through;
    // exec_with handles it.
    if (!has_regexp_class(regexp, "RegExp")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const RValue undefined = RValue_MakeUndefined();
    ConvertedText subject;
    if (JS_ToText(&subject, argc > 0 ? &args[0] : &undefined, "Could not convert pattern argument to a string in new RegExp") !=
        CONVERT_OK)
        return;
    exec_with(result, regexp, subject, nullptr);
}

// Without the global flag this is exec. With it, exec is repeated and the whole match of each
// round is collected, "lastIndex" carrying the position from one round to the next.
void JS_String_match(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText subject;
    if (receiver(&subject, self) != CONVERT_OK) return;
    RValue holder = RValue_MakeUndefined();
    KXObjectBase* regexp = nullptr;
    // A RegExp argument is used itself, so its "lastIndex" changes. Anything else is compiled
    // without flags, hence not global, and takes the exec path below.
    if (argc > 0 && JS_IsRegExp(&args[0])) {
        regexp = args[0].pObj;
    } else {
        RValue pattern = argc > 0 ? args[0] : RValue_MakeUndefined();
        JS_RegExp_construct(&holder, nullptr, nullptr, 1, &pattern);
        if (JS_Exception().pending || holder.Kind() != VALUE_OBJECT || holder.pObj == nullptr) return;
        regexp = holder.pObj;
    }
    if (!JS_RegExpFlag(regexp, "global")) {
        exec_with(result, regexp, subject, nullptr);
        return;
    }
    put_real(regexp, "lastIndex", 0.0, false);
    RValue_Free(result);
    KXObjectBase* matches = JS_ArrayElementStore(JS_ArrayCreate(result, 0));
    int32_t previous = 0;
    // Every match's search is charged to the one call.
    RegexBudget budget(std::strlen(subject.c_str()));
    for (;;) {
        RValue found = RValue_MakeUndefined();
        exec_with(&found, regexp, subject, &budget);
        const bool ok = !JS_Exception().pending;
        // A null answer from exec has no element store, which marks the end of the matches.
        KXObjectBase* store = ok && found.Kind() == VALUE_OBJECT ? JS_ArrayElementStore(found.pObj) : nullptr;
        if (store == nullptr) {
            RValue_Free(&found);
            if (!ok) return;
            break;
        }
        int32_t last_index = member_int32(regexp, "lastIndex");
        // An empty match moves on by one.
        if (last_index == previous) put_real(regexp, "lastIndex", ++last_index, false);
        previous = last_index;
        // Slot 0 is the whole match. It is stored before found, whose array holds the slot, is
        // released.
        const bool stored = JS_ArrayStoreElement(matches, static_cast<uint32_t>(matches->slotCount), &store->slots[0],
                                                 LITERAL_ELEMENT_ATTRIBUTES);
        RValue_Free(&found);
        if (!stored) return;
    }
    // No match at all gives null rather than an empty array.
    if (matches->slotCount == 0) set_null(result);
}

// p is the end of the last separator and q the place to search from. The limit is compared after
// counting, so it must not be 0; JS_String_split returns before that.
void JS_SplitByRegExp(KXObjectBase* array, KXObjectBase* regexp, const char* subject, uint32_t limit, size_t length)
{
    KXObjectBase* store = JS_ArrayElementStore(array);
    RegexMatch match;
    RegexBudget budget(length);
    if (length == 0) {
        // An empty subject gives one empty piece only if the pattern does not match it; otherwise
        // the array stays empty.
        if (JS_RegExpRun(regexp, subject, 0, 0, &match, &budget) <= 0 && !JS_Exception().pending)
            append_piece(store, subject, 0, 0);
        return;
    }
    uint32_t count = 0;
    size_t p = 0, q = 0;
    while (q != length) {
        // One search finds the next match from q; none means none further on.
        const int answer = JS_RegExpRun(regexp, subject, length, q, &match, &budget);
        if (JS_Exception().pending) return;
        if (answer <= 0) break;
        const size_t end = match.End(0);
        if (end == p) {
            ++q;
            continue;
        }
        if (!append_piece(store, subject, p, match.Start(0)) || ++count == limit) return;
        p = end;
        // Groups go in after the piece before them: "a1b" split by /(\d)/ gives "a", "1", "b".
        // Each one counts towards the limit.
        for (int g = 1; g < answer; ++g) {
            const size_t from = match.Start(g), to = match.End(g);
            const bool took_part = from != REGEX_UNSET && to != REGEX_UNSET;
            if (!append_piece(store, subject, took_part ? from : 0, took_part ? to : 0) || ++count == limit) return;
        }
        q = end;
    }
    append_piece(store, subject, p, length);
}

void JS_String_split(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText subject;
    if (receiver(&subject, self) != CONVERT_OK) return;
    RValue_Free(result);
    KXObjectBase* array = JS_ArrayCreate(result, 0);
    KXObjectBase* store = JS_ArrayElementStore(array);
    uint32_t limit = 0xFFFFFFFFu;
    if (argc >= 2 && args[1].Kind() != VALUE_UNDEFINED) {
        RValue number = RValue_MakeReal(0.0);
        if (JS_ToUint32(&number, &args[1]) == CONVERT_PENDING) return;
        limit = static_cast<uint32_t>(number.val);
    }
    if (argc == 0 || args[0].Kind() == VALUE_UNDEFINED) {
        JS_ArrayStoreElement(store, 0, &subject.value);
        return;
    }
    const char* text = subject.c_str();
    const size_t length = std::strlen(text);
    const bool pattern = JS_IsRegExp(&args[0]);
    ConvertedText separator;
    // The separator is converted before the limit of 0 is looked at, so an exception from the
    // conversion is raised in that case too.
    if (!pattern && JS_ToText(&separator, &args[0], "NoMessage") != CONVERT_OK) return;
    if (limit == 0) return;
    if (pattern) {
        JS_SplitByRegExp(array, args[0].pObj, text, limit, length);
        return;
    }
    const char* sep = separator.c_str();
    const size_t sep_length = std::strlen(sep);
    if (length == 0) {
        // An empty subject holds no empty separator between characters, so that case leaves the
        // array empty; a longer separator leaves one empty piece.
        if (sep_length != 0) append_piece(store, text, 0, 0);
        return;
    }
    uint32_t count = 0;
    size_t p = 0;
    if (sep_length == 0) {
        // Between whole characters, so an empty separator never cuts one.
        for (size_t q = character_length(text, 0, length); q != length; q += character_length(text, q, length)) {
            if (!append_piece(store, text, p, q) || ++count == limit) return;
            p = q;
        }
        append_piece(store, text, p, length);
        return;
    }
    // The separator is looked for at the starts of whole characters, walking
    // on from each piece's end; the bytes go through a matcher once, so the
    // split takes time linear in both lengths.
    UnitMatcher<char> matcher(sep, sep_length);
    // A ring as long as the separator is enough: when a hit ends at at, its first byte q is the
    // oldest entry still held. For ", " in "a, b" the hit ends at 2, q is 1 and the piece is [0,
    // 1).
    std::vector<bool> starts(sep_length);  // whether each of the last bytes began a character
    size_t next_start = 0;
    for (size_t at = 0; at < length; ++at) {
        starts[at % sep_length] = at == next_start;
        if (at == next_start) next_start += character_length(text, at, length);
        if (!matcher.Feed(text[at])) continue;
        const size_t q = at + 1 - sep_length;
        // A hit that begins inside a character, or before the end of the last separator, is no
        // separator.
        if (q < p || !starts[q % sep_length]) continue;
        if (!append_piece(store, text, p, q) || ++count == limit) return;
        // The byte after a separator is taken as the start of a character. The reset keeps
        // separators from overlapping: "aaa" split by "aa" gives "" and "a".
        p = next_start = at + 1;
        matcher.Reset();
    }
    append_piece(store, text, p, length);
}
