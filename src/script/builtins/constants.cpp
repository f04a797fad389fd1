/*
 * Keeps named values in a growing table of two parallel arrays and answers lookups by name.
 * Entries are appended and searched from the end, so a later one hides an earlier one of the same
 * name without replacing it. Exact resolution asks the asset finders before it looks in the table.
 * Extension and option names are trimmed and checked before they are appended with the value 0.
 * Freeing empties the table so that it can be filled again.
 */
#include "script/builtins/constants.h"

#include <cstdio>
#include <cstring>

#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "script/builtins/builtin_constants.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"

namespace {

// Entry i is g_names[i] with g_values[i]; both arrays have g_constant_count entries. The name
// strings are heap copies that belong to the table.
char** g_names = nullptr;
RValue* g_values = nullptr;
int32_t g_constant_count = 0;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Folds ASCII letters only, so the result does not depend on the locale.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char* a, const char* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // One string has ended here, so they are equal only if both have: "ab" against "abc" compares
    // 0 with 'c' and fails.
    return *a == *b;
}

int32_t newest(const char* name, bool ignoreCase)
{
    for (int32_t i = g_constant_count - 1; i >= 0; --i) {
        if (ignoreCase ? equal_ignoring_case(g_names[i], name) : std::strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

int32_t find_asset(AssetKind kind, const char* name)
{
    // An installed finder decides alone, even for scripts. Without one, scripts fall back to
    // Script_Find and other kinds count as not found.
    const auto finder = Script_Host().findAsset[static_cast<int>(kind)];
    if (finder != nullptr) return finder(name);
    return kind == AssetKind::Script ? Script_Find(name) : -1;
}

}  // namespace

void Code_Constant_Add(const char* name, const RValue* value)
{
    if (name == nullptr || value == nullptr) return;
    const size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(MM_ALLOC(length + 1));
    std::memcpy(copy, name, length + 1);
    // Growing may move both arrays, so a pointer from Code_Constant_Find or Code_Constant_ValueAt
    // holds only until the next add.
    g_names = static_cast<char**>(MM_REALLOC(g_names, sizeof(char*) * static_cast<size_t>(g_constant_count + 1)));
    g_values = static_cast<RValue*>(MM_REALLOC(g_values, sizeof(RValue) * static_cast<size_t>(g_constant_count + 1)));
    g_names[g_constant_count] = copy;
    RValue& slot = g_values[g_constant_count];
    // The new slot is raw memory and must become a well-formed value before CopyFrom works on it.
    RValue_SetUndefined(slot);
    {
        ContainerScope scope(nullptr);
        slot.CopyFrom(*value);
    }
    ++g_constant_count;
}

void Code_Constant_AddReal(const char* name, double number)
{
    const RValue value = RValue_MakeReal(number);
    Code_Constant_Add(name, &value);
}

RValue* Code_Constant_Find(const char* name)
{
    if (name == nullptr) return nullptr;
    const int32_t index = newest(name, true);
    return index >= 0 ? &g_values[index] : nullptr;
}

bool Code_Constant_Resolve(const char* name, RValue* out)
{
    // Serves as the answer on failure and also makes out a real, so an asset hit only has to
    // replace the number.
    RValue_ReplaceReal(out, -1.0);
    if (name == nullptr) return false;
    for (int kind = 0; kind < static_cast<int>(AssetKind::Count); ++kind) {
        const int32_t index = find_asset(static_cast<AssetKind>(kind), name);
        if (index >= 0) {
            out->val = index;
            return true;
        }
    }
    const int32_t index = newest(name, false);
    if (index < 0) return false;
    RValue_SetUndefined(*out);
    out->CopyFrom(g_values[index]);
    return true;
}

bool Code_Constant_IsValidName(const char* text)
{
    if (text == nullptr || *text == 0) return false;
    if (!is_letter(*text) && *text != '_') return false;
    for (const char* c = text + 1; *c != 0; ++c)
        if (!is_letter(*c) && !is_digit(*c) && *c != '_') return false;
    return true;
}

bool Code_Constant_AddExtension(const char* text)
{
    char* name = nullptr;
    // Null is treated as empty text, which the name check rejects. The trimmed copy is released
    // below on both paths.
    String_TrimCopy(&name, text != nullptr ? text : "");
    const bool valid = Code_Constant_IsValidName(name);
    if (valid) {
        Code_Constant_AddReal(name, 0.0);
    } else {
        char message[512];
        // A long name is cut to fit the buffer, terminator included.
        std::snprintf(message, sizeof message, "Constant name %s  is not valid.", name);
        const ScriptHost& host = Script_Host();
        if (host.messageBox) host.messageBox(message);
    }
    MM_FREE(name);
    return valid;
}

bool Code_Constant_Prepare()
{
    const ScriptHost& host = Script_Host();
    // A host without option constants counts as success.
    if (host.optionConstantCount == nullptr || host.optionConstantName == nullptr) return true;
    const int32_t count = host.optionConstantCount();
    // Names added before an invalid one stay in the table.
    for (int32_t i = 0; i < count; ++i)
        if (!Code_Constant_AddExtension(host.optionConstantName(i))) return false;
    return true;
}

void Code_Constant_RegisterAll(bool external_calls)
{
    int spans = 0;
    const BuiltinConstantSpan* span = BuiltinConstant_Spans(&spans);
    for (int s = 0; s < spans; ++s)
        if (external_calls || !span[s].external_calls)
            for (int i = 0; i < span[s].count; ++i) Code_Constant_AddReal(span[s].rows[i].name, span[s].rows[i].value);
    const ScriptHost& host = Script_Host();
    if (host.registerPlatformConstants) host.registerPlatformConstants();
}

void Code_Constant_Free()
{
    // Names and values are released one by one first, since freeing the arrays would lose what the
    // entries hold.
    for (int32_t i = 0; i < g_constant_count; ++i) {
        MM_FREE(g_names[i]);
        RValue_Free(&g_values[i]);
    }
    MM_FREE(g_names);
    MM_FREE(g_values);
    // Null arrays and a zero count let the next add start from scratch, as at program start.
    g_names = nullptr;
    g_values = nullptr;
    g_constant_count = 0;
}

int32_t Code_Constant_Count() { return g_constant_count; }

const char* Code_Constant_NameAt(int32_t index) { return index >= 0 && index < g_constant_count ? g_names[index] : nullptr; }

const RValue* Code_Constant_ValueAt(int32_t index) { return index >= 0 && index < g_constant_count ? &g_values[index] : nullptr; }
