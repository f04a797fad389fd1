/*
 * Fills one static table of libzip entry points under a once flag. Callers get either the complete
 * table or null, and a failed first load is not tried again.
 */
#include "data/zip_library.h"

#include <mutex>

#include "os/files/dynamic_library.h"

namespace {

std::once_flag g_once;
ZipLibrary g_zip {};
const ZipLibrary* g_loaded = nullptr;
OSLibraryEntries g_library {"libzip.so.4", "", nullptr};  // the run-time name of the package the build links against

void LoadOnce()
{
    if (!g_library.Open()) return;
    ZipLibrary& z = g_zip;
    bool ok = g_library.Resolve("zip_open", z.open);
    // The lookup stands left of the && so that it still runs after an earlier one has failed.
    ok = g_library.Resolve("zip_get_num_entries", z.get_num_entries) && ok;
    ok = g_library.Resolve("zip_get_name", z.get_name) && ok;
    ok = g_library.Resolve("zip_stat_init", z.stat_init) && ok;
    ok = g_library.Resolve("zip_stat_index", z.stat_index) && ok;
    ok = g_library.Resolve("zip_fopen_index", z.fopen_index) && ok;
    ok = g_library.Resolve("zip_fread", z.fread) && ok;
    ok = g_library.Resolve("zip_fclose", z.fclose) && ok;
    ok = g_library.Resolve("zip_discard", z.discard) && ok;
    if (ok) g_loaded = &g_zip;  // kept loaded for the process
}

}  // namespace

const ZipLibrary* ZipLibrary_Load(std::string* error)
{
    std::call_once(g_once, LoadOnce);
    // Set on each failing call, not just the first, since g_library keeps its error text.
    if (g_loaded == nullptr && error != nullptr) *error = g_library.error;
    return g_loaded;
}

void ZipLibrary_SetName(const char* name) { g_library.name = name; }
