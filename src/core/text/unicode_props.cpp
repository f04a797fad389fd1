#include "core/text/unicode_props.h"

#include <utf8proc.h>

#include <mutex>
#include <string>

#include "core/system/console.h"
#include "os/files/dynamic_library.h"

namespace {

struct Utf8procLibrary {
    decltype(utf8proc_get_property)* get_property;
    decltype(utf8proc_tolower)* to_lower;
    decltype(utf8proc_toupper)* to_upper;
};

OSLibraryOnce<Utf8procLibrary> g_utf8proc {{"libutf8proc.so.2", "", nullptr}};  // the run-time name of the package the build compiles against

bool ResolveUtf8proc(OSLibraryEntries& l, Utf8procLibrary& u)
{
    bool ok = l.Resolve("utf8proc_get_property", u.get_property);
    ok = l.Resolve("utf8proc_tolower", u.to_lower) && ok;
    ok = l.Resolve("utf8proc_toupper", u.to_upper) && ok;
    return ok;
}

// Without the library a character past ASCII keeps its case and is no white
// space (past the listed ones): said once, naming the library.
[[gnu::noinline]] const Utf8procLibrary* LoadUtf8proc()
{
    std::string why;
    const Utf8procLibrary* u = g_utf8proc.Load(ResolveUtf8proc, &why);
    static std::once_flag said;
    if (u == nullptr)
        std::call_once(said, [&] { ErrorConsole->Output("Unicode: %s (characters past ASCII keep their case)\n", why.c_str()); });
    return u;
}

// Per character: once loaded, one load of the table's address.
inline const Utf8procLibrary* Utf8proc()
{
    const Utf8procLibrary* u = g_utf8proc.loaded.load(std::memory_order_acquire);
    return u != nullptr ? u : LoadUtf8proc();
}

}  // namespace

bool JS_IsWhiteSpace(uint32_t code)
{
    switch (code) {
    case 32: case 9: case 10: case 13: case 11: case 160: case 12: case 8232: return true;
    default: break;
    }
    if (code <= 160) return false;
    const Utf8procLibrary* u = Utf8proc();
    if (u == nullptr) return false;
    // utf8proc answers its first (unassigned) entry for code points past U+10FFFF.
    const int category = u->get_property(static_cast<utf8proc_int32_t>(code > 0x7FFFFFFF ? 0x110000 : code))->category;
    return category == UTF8PROC_CATEGORY_MC || (category >= UTF8PROC_CATEGORY_ZS && category <= UTF8PROC_CATEGORY_CO);
}

uint32_t JS_ToLowerCode(uint32_t code)
{
    if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + 32 : code;
    if (code > 0x10FFFF) return code;
    const Utf8procLibrary* u = Utf8proc();
    return u != nullptr ? static_cast<uint32_t>(u->to_lower(static_cast<utf8proc_int32_t>(code))) : code;
}

uint32_t JS_ToUpperCode(uint32_t code)
{
    if (code < 0x80) return code >= 'a' && code <= 'z' ? code - 32 : code;
    // utf8proc maps U+00DF to U+1E9E; Unicode's simple mapping has none.
    if (code > 0x10FFFF || code == 0xDF) return code;
    const Utf8procLibrary* u = Utf8proc();
    return u != nullptr ? static_cast<uint32_t>(u->to_upper(static_cast<utf8proc_int32_t>(code))) : code;
}

void Utf8procLibrary_SetName(const char* name) { g_utf8proc.entries.name = name; }
