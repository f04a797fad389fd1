/*
 * Binds PCRE2 at run time: a load hands ResolvePcre2 to the shared holder, which fills one table
 * of function pointers, and callers then reach the library through that table. The symbol names
 * come from the header's own macros, so they follow the code unit width set there. A changed file
 * name has to be in place before the first load.
 */
#include "lang/library/pcre2_library.h"

#include "os/files/dynamic_library.h"

// The header names each entry by a macro over the symbol of the code unit
// width: the symbol is the macro's expansion, as text.
#define PCRE2_SYMBOL(name) PCRE2_SYMBOL_TEXT(name)
// The second macro is needed because # does not expand its argument: going through PCRE2_SYMBOL
// first turns pcre2_compile into pcre2_compile_8 before it becomes text.
#define PCRE2_SYMBOL_TEXT(name) #name

namespace {

// The run-time name of the package the build compiles against.
OSLibraryOnce<Pcre2Library> g_pcre2_library {{"libpcre2-8.so.0", "", nullptr}};

// Resolve stands left of "&& ok", so every entry is still tried after one has failed, while a
// single failure makes the answer false.
bool ResolvePcre2(OSLibraryEntries& l, Pcre2Library& p)
{
    bool ok = l.Resolve(PCRE2_SYMBOL(pcre2_compile), p.compile);
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_code_free), p.code_free) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_get_error_message), p.get_error_message) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_pattern_info), p.pattern_info) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_compile_context_create), p.compile_context_create) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_set_max_pattern_length), p.set_max_pattern_length) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_match_context_create), p.match_context_create) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_set_match_limit), p.set_match_limit) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_set_depth_limit), p.set_depth_limit) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_set_heap_limit), p.set_heap_limit) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_set_callout), p.set_callout) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_match_data_create_from_pattern), p.match_data_create_from_pattern) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_match_data_free), p.match_data_free) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_match), p.match) && ok;
    ok = l.Resolve(PCRE2_SYMBOL(pcre2_get_ovector_pointer), p.get_ovector_pointer) && ok;
    return ok;
}

}  // namespace

const Pcre2Library* Pcre2Library_Load(std::string* error) { return g_pcre2_library.Load(ResolvePcre2, error); }

void Pcre2Library_SetName(const char* name) { g_pcre2_library.entries.name = name; }
