/*
 * Builds RegExp objects and runs the searches behind their methods and behind the String methods
 * that search and replace. Construction compiles the pattern and hangs it on the object, which
 * then owns it. Searches go through one helper that prints an engine error and turns it into no
 * match; one exported wrapper around it also keeps "lastIndex" up to date, the other leaves it
 * alone. Each built-in call makes one budget and charges all of its searches to it. Conversions,
 * stores and callbacks can leave an exception pending, so callers test for that before they set a
 * result.
 */
#include "lang/library/regexp_objects.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/size_limits.h"
#include "core/system/console.h"
#include "core/values/fetch.h"
#include "core/values/number_convert.h"
#include "lang/library/library_support.h"
#include "lang/objects/conversions.h"
#include "lang/objects/converted_text.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/objects/global_object.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"

namespace {

bool is_undefined(const RValue* value) { return value->Kind() == VALUE_UNDEFINED; }

// The test is by class name only and says nothing about whether regex is set; regexp_of checks
// that itself.
bool has_class(const KXObjectBase* object, const char* name)
{
    return object != nullptr && object->className != nullptr && std::strcmp(object->className, name) == 0;
}

KXObjectBase* self_object(CInstance* self) { return self != nullptr ? JS_SelfObject(self) : nullptr; }

// A failed conversion gives an empty text.
std::string member_text(KXObjectBase* object, const char* name)
{
    RValue value = RValue_MakeUndefined();
    JS_Get(object, &value, name);
    ConvertedText text;
    std::string out = JS_ToString(&text.value, &value) == CONVERT_OK ? text.c_str() : "";
    RValue_Free(&value);
    return out;
}

// The letters come in the fixed order g, i, m and at most once each, so JS_RegExp_construct can
// read the text back as flags.
std::string flags_text(KXObjectBase* regexp)
{
    std::string flags;
    if (JS_RegExpFlag(regexp, "global")) flags += 'g';
    if (JS_RegExpFlag(regexp, "ignoreCase")) flags += 'i';
    if (JS_RegExpFlag(regexp, "multiline")) flags += 'm';
    return flags;
}

void put_last_index(KXObjectBase* regexp, double value, bool throwFlag)
{
    const RValue number = RValue_MakeReal(value);
    JS_Put(regexp, &number, "lastIndex", throwFlag);
}

// One search with the errors reported; the group answer, 0 for none. A
// search that failed, also one that ran past a limit on its work, ends as no
// match after its line: the game goes on, and the spent budget ends the call.
int search(KXObjectBase* regexp, const char* subject, size_t length, size_t start, RegexMatch* match, bool searchMethod,
           RegexBudget* budget)
{
    // An object without a compiled pattern passes null here, which Regex_Search answers with 0: no
    // match and no console line.
    const int answer = Regex_Search(static_cast<RegexCode*>(regexp->regex), subject, length, start, match, budget);
    if (answer < 0) {
        ErrorConsole->Output("%s", Regex_ErrorLine(answer, searchMethod));
        return 0;
    }
    return answer;
}

// The RegExp of an argument: itself, or a new one built from it alone.
KXObjectBase* regexp_of(const RValue* value, RValue* holder)
{
    // A RegExp is returned as it is and holder stays untouched; a new one lives in holder, which
    // must therefore outlast the pointer. Null means that construction failed, usually with an
    // exception pending.
    if (JS_IsRegExp(value)) return value->pObj;
    RValue JS_Argument = *value;
    JS_RegExp_construct(holder, nullptr, nullptr, 1, &JS_Argument);
    if (JS_Exception().pending || holder->Kind() != VALUE_OBJECT || holder->pObj == nullptr ||
        holder->pObj->regex == nullptr)
        return nullptr;
    return holder->pObj;
}

// Only function objects count; any other object given as a replacement is converted to text.
bool is_callable_value(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT && value->pObj != nullptr && value->pObj->kind == OBJECT_KIND_FUNCTION;
}

// One recorded match: the offsets of each group that took part.
struct Record {
    int32_t groups = 0;  // 1 + the highest group that took part
    RegexMatch match;
};

// The text of a group of a record; empty for one that did not take part.
std::string group_text(const char* subject, const Record& record, int group)
{
    // Groups from record.groups upward have no offsets in the vector, so this test has to come
    // before Start and End are read.
    if (group >= record.groups) return "";
    const size_t start = record.match.Start(group), end = record.match.End(group);
    if (start == REGEX_UNSET || end == REGEX_UNSET || end < start) return "";
    return std::string(subject + start, end - start);
}

// Replacement text for one match with its "$" patterns expanded; false,
// after throwing the RangeError of the text bound, once the text passes it.
bool expand(std::string* out, const char* pattern, const char* subject, size_t length, const Record& record)
{
    const size_t m0 = record.match.Start(0), m1 = record.match.End(0);
    for (const char* p = pattern; *p != 0; ++p) {
        // Checked before each pattern character, so the text can pass the bound by one insertion
        // at most before the loop notices; JS_String_replace checks again after each match.
        if (out->size() > size_t(SIZE_MAX_TEXT_BYTES)) {
            JS_ThrowRangeError(JS_TOO_LONG);
            return false;
        }
        // A "$" at the very end has nothing to select and is copied.
        if (*p != '$' || p[1] == 0) {
            *out += *p;
            continue;
        }
        const char next = p[1];
        if (next == '$') {
            *out += '$';
        } else if (next == '&') {
            *out += group_text(subject, record, 0);
        } else if (next == '\'') {
            out->append(subject + m1, length - m1);
        } else if (next == '`') {
            out->append(subject, m0);
        } else if (next >= '0' && next <= '9') {
            // A second digit is taken only if the record has 10 entries or more. With 13 entries
            // "$12" is group 12; with 3 it is group 1 followed by a plain "2". "$0" is the whole
            // match, and a number not below record.groups adds nothing.
            int group = next - '0';
            if (record.groups >= 10 && p[2] >= '0' && p[2] <= '9') {
                group = group * 10 + (p[2] - '0');
                ++p;
            }
            if (group < record.groups) *out += group_text(subject, record, group);
        } else {
            *out += '$';
            *out += next;
        }
        // Skips the character after the "$"; the loop's own step passes the "$", and a second
        // digit was skipped above.
        ++p;
    }
    return true;
}

// The function replacement's text for one match; false while an exception unwinds.
bool call_replacement(std::string* out, KXObjectBase* function, const char* subject, const Record& record)
{
    // The arguments are the group texts, beginning with the whole match, then the byte offset of
    // the match, then the subject. For /(\d)/ on "a1b" record.groups is 2, so four are passed:
    // "1", "1", 1, "a1b".
    std::vector<RValue> args(static_cast<size_t>(record.groups) + 2, RValue_MakeUndefined());
    for (int g = 0; g < record.groups; ++g) RValue_CreateString(&args[static_cast<size_t>(g)], group_text(subject, record, g).c_str());
    args[static_cast<size_t>(record.groups)] = RValue_MakeReal(static_cast<double>(record.match.Start(0)));
    RValue_CreateString(&args[static_cast<size_t>(record.groups) + 1], subject);
    RValue result = RValue_MakeUndefined();
    const int code = JS_CallFunction(GlobalObject_Get(), &result, function, static_cast<int>(args.size()), args.data());
    // The arguments are released before the code is looked at, so the unwinding path releases them
    // as well.
    for (RValue& a : args) RValue_Free(&a);
    if (code == CALL_UNWINDING) {
        RValue_Free(&result);
        return false;
    }
    ConvertedText text;
    if (JS_ToString(&text.value, &result) == CONVERT_OK) *out += text.c_str();
    RValue_Free(&result);
    return true;
}

}  // namespace

// Searches without reading or writing "lastIndex"; JS_SplitByRegExp relies on this and keeps its
// own position.
int JS_RegExpRun(KXObjectBase* regexp, const char* subject, size_t length, size_t start, RegexMatch* match,
                 RegexBudget* budget)
{
    return search(regexp, subject, length, start, match, false, budget);
}

// A missing or unset member counts as false.
bool JS_RegExpFlag(KXObjectBase* regexp, const char* name)
{
    RValue value = RValue_MakeUndefined();
    JS_Get(regexp, &value, name);
    const bool absent = value.Kind() == VALUE_UNDEFINED || value.Kind() == VALUE_UNSET;
    const bool flag = !absent && KXGetBool(&value, 0);
    RValue_Free(&value);
    return flag;
}

bool JS_IsRegExp(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT && has_class(value->pObj, "RegExp");
}

// Accepts null, as left on an object whose pattern did not compile.
void JS_RegExpFree(void* regex, void*) { Regex_Free(static_cast<RegexCode*>(regex)); }

void JS_RegExp_construct(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Free(result);
    KXObjectBase* regexp = JS_NewStandardObject(result, JS_Prototypes().object, "RegExp");
    // As long as there is no RegExp prototype yet, the object keeps the Object prototype it was
    // created with.
    if (JS_Prototypes().regexp != nullptr) regexp->prototype = JS_Prototypes().regexp;
    const RValue* pattern = JS_Argument(argc, args, 0);
    const RValue* flags = JS_Argument(argc, args, 1);
    std::string source, flag_text;
    if (JS_IsRegExp(pattern)) {
        // Flags beside a RegExp argument are refused rather than merged with its own.
        if (!is_undefined(flags)) {
            JS_ThrowTypeError("flags is not undefined at RegExp construction");
            return;
        }
        // Source and flags are read back and compiled anew, so the two objects never share one
        // RegexCode and each can free its own.
        source = member_text(pattern->pObj, "source");
        flag_text = flags_text(pattern->pObj);
    } else {
        // An undefined pattern leaves the source empty, which matches the empty text at any
        // position.
        if (!is_undefined(pattern)) {
            ConvertedText text;
            if (JS_ToText(&text, pattern, "Could not convert pattern argument to a string in new RegExp") != CONVERT_OK)
                return;
            source = text.c_str();
        }
        if (!is_undefined(flags)) {
            ConvertedText text;
            if (JS_ToText(&text, flags, "Could not convert flags argument to a string in new RegExp") != CONVERT_OK) return;
            flag_text = text.c_str();
        }
    }
    bool global = false, ignore_case = false, multiline = false, malformed = false;
    for (char c : flag_text) {
        bool* flag = c == 'g' ? &global : c == 'i' ? &ignore_case : c == 'm' ? &multiline : nullptr;
        // A repeated letter is as malformed as an unknown one: "gig" sets global and ignore_case,
        // then stops at the second "g".
        if (flag == nullptr || *flag) {
            malformed = true;
            break;
        }
        *flag = true;
    }
    // The letters read so far stay; construction goes on.
    if (malformed) JS_ThrowSyntaxError("malformed flags in RegExp");
    std::string error;
    // Global is not passed on, since it does not change how the pattern matches, only where
    // searches start and how often they are repeated.
    RegexCode* code = Regex_Compile(source.c_str(), ignore_case, multiline, &error);
    // Also the path taken when the library cannot be loaded; error then holds that reason. The
    // object is left without a compiled pattern and without the members added below.
    if (code == nullptr) {
        JS_ThrowSyntaxError(error.c_str());
        return;
    }
    // From here on the object owns the code. Of the members added next only "lastIndex" is given
    // FLAG_WRITABLE, as searches store to it.
    regexp->regex = code;
    regexp->AddString("source", source.c_str(), 0);
    regexp->AddBool("global", global, 0);
    regexp->AddBool("ignoreCase", ignore_case, 0);
    regexp->AddBool("multiline", multiline, 0);
    regexp->AddReal("lastIndex", 0.0, FLAG_WRITABLE);
}

void JS_RegExp_toString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* regexp = self_object(self);
    if (!has_class(regexp, "RegExp")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The flags appear in the order of flags_text, not as they were written: a pattern "a+" made
    // with "mg" reads "/a+/gm".
    const std::string text = "/" + member_text(regexp, "source") + "/" + flags_text(regexp);
    RValue_SetString(result, text.c_str());
}

void JS_RegExp_test(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* regexp = self_object(self);
    if (!has_class(regexp, "RegExp")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ConvertedText subject;
    if (JS_ToText(&subject, JS_Argument(argc, args, 0), "Could not convert pattern argument to a string in new RegExp") !=
        CONVERT_OK)
        return;
    int32_t start = 0;
    // Only a global pattern begins at "lastIndex"; any other begins at 0.
    if (JS_RegExpFlag(regexp, "global")) {
        RValue last = RValue_MakeUndefined();
        JS_Get(regexp, &last, "lastIndex");
        start = KXGetInt32(&last, 0);
        RValue_Free(&last);
    }
    RegexMatch match;
    const size_t length = std::strlen(subject.c_str());
    RegexBudget budget(length);
    // A negative start is answered with false before the cast, which would turn it into a huge
    // offset. A start past the length needs no test here, as Regex_Search finds nothing there.
    const bool found =
        start >= 0 && search(regexp, subject.c_str(), length, static_cast<size_t>(start), &match, false, &budget) > 0;
    if (JS_Exception().pending) return;
    JS_SetResultBool(result, found);
}

// Returns the end of the match, or -1 for a miss or a pending exception. Match and groups are
// meaningful only when the answer is not negative.
int64_t JS_RegExpSearch(KXObjectBase* regexp, const char* subject, size_t length, RegexMatch* match, int32_t* groups,
                        size_t start, RegexBudget* budget)
{
    const int answer = search(regexp, subject, length, start, match, false, budget);
    if (JS_Exception().pending) return -1;
    if (answer <= 0) {
        // A miss resets "lastIndex" without raising anything if the store is refused.
        put_last_index(regexp, 0.0, false);
        return -1;
    }
    *groups = answer;
    // Here the throw flag is set while the end is still returned, so a caller has to test for a
    // pending exception after a success too.
    put_last_index(regexp, static_cast<double>(match->End(0)), true);
    return static_cast<int64_t>(match->End(0));
}

void JS_String_search(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText subject;
    if (JS_ReceiverText(&subject, self) != CONVERT_OK) return;
    RValue holder = RValue_MakeUndefined();
    KXObjectBase* regexp = regexp_of(JS_Argument(argc, args, 0), &holder);
    if (JS_Exception().pending) return;
    // The answer when nothing matches; otherwise it is the byte offset of the match, not a count
    // of characters.
    double found = -1;
    RegexMatch match;
    const size_t length = std::strlen(subject.c_str());
    RegexBudget budget(length);
    // The search starts at 0 whatever the flags say, and "lastIndex" is neither read nor changed.
    if (regexp != nullptr && search(regexp, subject.c_str(), length, 0, &match, true, &budget) > 0)
        found = static_cast<double>(match.Start(0));
    if (JS_Exception().pending) return;
    JS_SetResultReal(result, found);
}

// Has two paths: a RegExp, whose matches are first collected and then replaced, and a plain text,
// of which only the first occurrence is replaced.
void JS_String_replace(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ConvertedText subject_text;
    if (JS_ReceiverText(&subject_text, self) != CONVERT_OK) return;
    const char* subject = subject_text.c_str();
    const size_t length = std::strlen(subject);
    const RValue* search_value = JS_Argument(argc, args, 0);
    const RValue* replace_value = JS_Argument(argc, args, 1);
    const bool function = is_callable_value(replace_value);
    ConvertedText replacement;
    std::string out;

    if (JS_IsRegExp(search_value)) {
        KXObjectBase* regexp = search_value->pObj;
        // Converted once, before any search, and used for every match.
        if (!function && JS_ToText(&replacement, replace_value, "NoMessage") != CONVERT_OK) return;
        std::vector<Record> records;
        Record record;
        RegexBudget budget(length);
        if (!JS_RegExpFlag(regexp, "global")) {
            if (JS_RegExpSearch(regexp, subject, length, &record.match, &record.groups, 0, &budget) >= 0)
                records.push_back(std::move(record));
        } else {
            put_last_index(regexp, 0.0, false);
            size_t start = 0;
            // The start may equal the length, so that an empty match at the end is found as well.
            while (start <= length &&
                   JS_RegExpSearch(regexp, subject, length, &record.match, &record.groups, start, &budget) >= 0) {
                const size_t begin = record.match.Start(0), end = record.match.End(0);
                start = end == begin ? end + 1 : end;
                records.push_back(std::move(record));
                record = Record();
            }
        }
        // The loop also ends on a pending exception, so this has to come before an empty list is
        // read as no match.
        if (JS_Exception().pending) return;
        if (records.empty()) {
            RValue_SetString(result, subject);
            return;
        }
        // From here on the records alone steer the work, so a replacement function that changes
        // "lastIndex" has no effect on which matches are replaced.
        out.append(subject, records[0].match.Start(0));
        for (size_t j = 0; j < records.size(); ++j) {
            const Record& r = records[j];
            if (function) {
                if (!call_replacement(&out, replace_value->pObj, subject, r)) return;
            } else {
                if (!expand(&out, replacement.c_str(), subject, length, r)) return;
            }
            // The subject between this match and the next, or up to its end, is copied unchanged.
            const size_t next = j + 1 < records.size() ? records[j + 1].match.Start(0) : length;
            const size_t end = r.match.End(0);
            if (next > end) out.append(subject + end, next - end);
            // Checked after every match, so the text is stopped soon after it passes the bound
            // rather than once all matches are done.
            if (out.size() > size_t(SIZE_MAX_TEXT_BYTES)) {
                JS_ThrowRangeError(JS_TOO_LONG);
                return;
            }
        }
        RValue_SetString(result, out.c_str());
        return;
    }

    ConvertedText search_text;
    if (JS_ToText(&search_text, search_value, "NoMessage") != CONVERT_OK) return;
    const char* needle = search_text.c_str();
    const char* found = length == 0 ? nullptr : std::strstr(subject, needle);
    if (found == nullptr) {
        RValue_SetString(result, subject);
        return;
    }
    const size_t at = static_cast<size_t>(found - subject), matched = std::strlen(needle);
    out.append(subject, at);
    // Presents the found text as a record with the whole match only, so call_replacement serves
    // both paths. For "-" in "a-b" the offsets are 1 and 2.
    Record record;
    record.groups = 1;
    record.match.offsets = {at, at + matched};
    if (function) {
        if (!call_replacement(&out, replace_value->pObj, subject, record)) return;
    } else {
        // Converted only now, so a replacement value is left unconverted when the text does not
        // occur.
        if (JS_ToText(&replacement, replace_value, "NoMessage") != CONVERT_OK) return;
        // No group numbers in a text replacement: digits after "$" stay as written.
        for (const char* p = replacement.c_str(); *p != 0; ++p) {
            // Leaving the loop is enough: out is already past the bound, and the check after the
            // tail throws.
            if (out.size() > size_t(SIZE_MAX_TEXT_BYTES)) break;
            // A "$" before anything but these four characters is copied as it is, and the next
            // character is read in its own turn.
            if (*p == '$' && p[1] != 0 && (p[1] == '$' || p[1] == '&' || p[1] == '\'' || p[1] == '`')) {
                if (p[1] == '$') out += '$';
                else if (p[1] == '&') out.append(needle, matched);
                else if (p[1] == '\'') out.append(subject + at + matched);
                else out.append(subject, at);
                ++p;
            } else {
                out += *p;
            }
        }
    }
    // Adds what follows the replaced occurrence; subject ends in a zero byte, so no length is
    // needed.
    out.append(subject + at + matched);
    if (out.size() > size_t(SIZE_MAX_TEXT_BYTES)) {
        JS_ThrowRangeError(JS_TOO_LONG);
        return;
    }
    RValue_SetString(result, out.c_str());
}
