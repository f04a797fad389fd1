// String built-ins. Texts are read with KXGetString (numbers as their text
// form; a failed read as empty), integers with KXGetInt32.
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/builtins/string_builtins.h"
#include "core/values/value_text.h"
#include "script/builtins/builtins_math.h"

namespace {

constexpr int32_t HASH_TEXT_START_CAPACITY = 1024;

// The byte length a text argument's record keeps; -1 for any other argument.
int32_t kept_length(const RValue* args, int index)
{
    const RValue& v = args[index];
    // -1 rather than 0 stands for no record, because an empty text has a real length of 0. Callers
    // therefore test for >= 0.
    return v.Kind() == VALUE_STRING && v.pString != nullptr && v.pString->text != nullptr ? v.pString->length : -1;
}

// A text argument's record whose text is plain ASCII (a character a byte),
// else null.
RValueString* ascii_record(const RValue* args, int index)
{
    const RValue& v = args[index];
    // Both pointers must be tested before the record is handed to String_RecordIsPlainAscii. A
    // null answer is no error: it sends the caller down its general path.
    if (v.Kind() != VALUE_STRING || v.pString == nullptr || v.pString->text == nullptr) return nullptr;
    return String_RecordIsPlainAscii(v.pString) ? v.pString : nullptr;
}

MATH_BUILTIN(f_string_format)
{
    // A String is answered unchanged, and the total and decimal arguments are not even read. Only
    // other values are formatted as numbers.
    if (args[0].Kind() == VALUE_STRING) {
        result->CopyFrom(args[0]);
        return;
    }
    const double value = KXGetReal(args, 0);
    const int32_t total = KXGetInt32(args, 1);
    String_Format(result, value, total, KXGetInt32(args, 2));
}

MATH_BUILTIN(f_chr) { String_Chr(result, KXGetInt32(args, 0)); }
MATH_BUILTIN(f_ansi_char) { String_AnsiChar(result, KXGetInt32(args, 0)); }
MATH_BUILTIN(f_ord) { RValue_SetReal(result, String_Ord(KXGetString(args, 0))); }
MATH_BUILTIN(f_string_length)
{
    // In plain ASCII the stored byte length is also the number of characters, so the text need not
    // be walked. Any other argument is counted by String_Length.
    if (const RValueString* record = ascii_record(args, 0)) return RValue_SetReal(result, record->length);
    RValue_SetReal(result, String_Length(KXGetString(args, 0)));
}
MATH_BUILTIN(f_string_byte_length) { RValue_SetReal(result, String_ByteLength(KXGetString(args, 0))); }

MATH_BUILTIN(f_string_pos)
{
    // The pointer may lead to scratch text made by the fetcher. It stays good for the whole
    // routine and must not be freed here: the caller releases the scratch after the routine
    // returns.
    const char* needle = KXGetString(args, 0);
    RValue_SetReal(result, String_Pos(needle, KXGetString(args, 1)));
}

MATH_BUILTIN(f_string_copy)
{
    // There are three ways, quickest first. An ASCII record is cut by byte position; another text
    // with a record goes to String_CopyKnown with its stored length; anything else, such as the
    // number 12345, has only its fetched text and goes to String_Copy.
    if (const RValueString* record = ascii_record(args, 0))
        return String_CopyAscii(result, record->text, record->length, KXGetInt32(args, 1), KXGetInt32(args, 2));
    const char* text = KXGetString(args, 0);
    const int32_t index = KXGetInt32(args, 1);
    const int32_t count = KXGetInt32(args, 2);
    // The length belongs to the argument's own record, so it may be paired with text only because
    // KXGetString reads that same argument. For a number it is -1, and the length is left to
    // String_Copy.
    const int32_t length = kept_length(args, 0);
    if (length >= 0) String_CopyKnown(result, text, length, index, count);
    else String_Copy(result, text, index, count);
}

MATH_BUILTIN(f_string_char_at)
{
    // A single character is a copy with a count of 1, so this follows the same three ways as
    // f_string_copy.
    if (const RValueString* record = ascii_record(args, 0))
        return String_CopyAscii(result, record->text, record->length, KXGetInt32(args, 1), 1);
    const char* text = KXGetString(args, 0);
    const int32_t index = KXGetInt32(args, 1);
    const int32_t length = kept_length(args, 0);
    if (length >= 0) String_CopyKnown(result, text, length, index, 1);
    else String_CharAt(result, text, index);
}

MATH_BUILTIN(f_string_ord_at)
{
    // Always takes the fetched text, with no short way for ASCII records.
    const char* text = KXGetString(args, 0);
    RValue_SetReal(result, String_OrdAt(text, KXGetInt32(args, 1)));
}

MATH_BUILTIN(f_string_byte_at)
{
    const char* text = KXGetString(args, 0);
    RValue_SetReal(result, String_ByteAt(text, KXGetInt32(args, 1)));
}

MATH_BUILTIN(f_string_set_byte_at)
{
    // The text is read through a const pointer and the changed string goes into result, so the
    // argument is not edited here.
    const char* text = KXGetString(args, 0);
    const int32_t index = KXGetInt32(args, 1);
    String_SetByteAt(result, text, index, KXGetInt32(args, 2));
}

MATH_BUILTIN(f_string_delete)
{
    const char* text = KXGetString(args, 0);
    const int32_t index = KXGetInt32(args, 1);
    String_Delete(result, text, index, KXGetInt32(args, 2));
}

MATH_BUILTIN(f_string_insert)
{
    // The piece to insert comes first and the text it goes into second, whereas string_delete and
    // the replace functions take the text first.
    const char* substring = KXGetString(args, 0);
    const char* text = KXGetString(args, 1);
    String_Insert(result, substring, text, KXGetInt32(args, 2));
}

MATH_BUILTIN(f_string_lower)
{
    const char* text = KXGetString(args, 0);
    // The argument itself is passed along only when it is a String with a text. For a number such
    // as 12 the text is just the fetcher's, there is no record behind it, and null says so.
    String_Lower(result, text, kept_length(args, 0) >= 0 ? &args[0] : nullptr);
}
MATH_BUILTIN(f_string_upper)
{
    const char* text = KXGetString(args, 0);
    String_Upper(result, text, kept_length(args, 0) >= 0 ? &args[0] : nullptr);
}

MATH_BUILTIN(f_string_repeat)
{
    const char* text = KXGetString(args, 0);
    String_Repeat(result, text, KXGetInt32(args, 1));
}

MATH_BUILTIN(f_string_letters) { String_Letters(result, KXGetString(args, 0)); }
MATH_BUILTIN(f_string_digits) { String_Digits(result, KXGetString(args, 0)); }
MATH_BUILTIN(f_string_lettersdigits) { String_LettersDigits(result, KXGetString(args, 0)); }

MATH_BUILTIN(f_string_replace)
{
    // Three fetched texts are in use at once here. That works because fetched texts are released
    // together after the routine, not by the next fetch.
    const char* text = KXGetString(args, 0);
    const char* substring = KXGetString(args, 1);
    String_Replace(result, text, substring, KXGetString(args, 2));
}

MATH_BUILTIN(f_string_replace_all)
{
    const char* text = KXGetString(args, 0);
    const char* substring = KXGetString(args, 1);
    String_ReplaceAll(result, text, substring, KXGetString(args, 2));
}

MATH_BUILTIN(f_string_count)
{
    // The text sought comes first and the text searched second, the same order as string_pos.
    const char* needle = KXGetString(args, 0);
    RValue_SetReal(result, String_Count(needle, KXGetString(args, 1)));
}

// Any value: a non-String is turned into its text form first.
MATH_BUILTIN(f_string_hash_to_newline)
{
    // A String's text is used directly, with no allocation, so this way has nothing to free.
    if (args[0].Kind() == VALUE_STRING) {
        String_HashToNewline(result, RValue_GetStringText(&args[0]));
        return;
    }
    // This text is allocated for the call and owned here; it is not fetcher scratch, so nobody
    // else frees it.
    char* text = Text_ValueToString(&args[0], HASH_TEXT_START_CAPACITY, nullptr);
    String_HashToNewline(result, text);
    // Freed only after String_HashToNewline has read it; a return added between the two would leak
    // the text.
    MM_FREE(text);
}

// Every count here is fixed, and none of the routines looks at argc. A routine that starts reading
// one more argument needs its count raised here too, or it could read past the slots that were
// filled.
const BuiltinTableEntry kStringBuiltins[] = {
    {"string_format", f_string_format, 3, 0},
    {"chr", f_chr, 1, 0},
    {"ansi_char", f_ansi_char, 1, 0},
    {"ord", f_ord, 1, 0},
    {"string_length", f_string_length, 1, 0},
    {"string_byte_length", f_string_byte_length, 1, 0},
    {"string_pos", f_string_pos, 2, 0},
    {"string_copy", f_string_copy, 3, 0},
    {"string_char_at", f_string_char_at, 2, 0},
    {"string_ord_at", f_string_ord_at, 2, 0},
    {"string_byte_at", f_string_byte_at, 2, 0},
    {"string_set_byte_at", f_string_set_byte_at, 3, 0},
    {"string_delete", f_string_delete, 3, 0},
    {"string_insert", f_string_insert, 3, 0},
    {"string_lower", f_string_lower, 1, 0},
    {"string_upper", f_string_upper, 1, 0},
    {"string_repeat", f_string_repeat, 2, 0},
    {"string_letters", f_string_letters, 1, 0},
    {"string_digits", f_string_digits, 1, 0},
    {"string_lettersdigits", f_string_lettersdigits, 1, 0},
    {"string_replace", f_string_replace, 3, 0},
    {"string_replace_all", f_string_replace_all, 3, 0},
    {"string_count", f_string_count, 2, 0},
    {"string_hash_to_newline", f_string_hash_to_newline, 1, 0},
};

}  // namespace

// The array overload takes the count from the table's type, 24 entries here, so a new row needs no
// other change.
void MathFamily_RegisterStrings() { MathFamily_RegisterTable(kStringBuiltins); }
