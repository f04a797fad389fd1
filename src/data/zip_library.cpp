#include "data/zip_library.h"

#include <mutex>

#include "os/files/dynamic_library.h"

namespace {

std::once_flag g_once;
ZipLibrary g_zip {};
const ZipLibrary* g_loaded = nullptr;
std::string g_error;
std::string g_name = "libzip.so.4";  // the run-time name of the package the build links against

template <typename F>
bool Resolve(OSLibrary* library, const char* name, F*& entry)
{
    entry = reinterpret_cast<F*>(OS_FindSymbol(library, name));
    if (entry == nullptr && g_error.empty()) g_error = g_name + ": no " + name;
    return entry != nullptr;
}

void LoadOnce()
{
    OSLibrary* library = OS_LoadLibrary(g_name);
    if (library == nullptr) {
        g_error = "cannot load " + g_name + " (" + OS_LibraryError() + ")";
        return;
    }
    ZipLibrary& z = g_zip;
    bool ok = Resolve(library, "zip_open", z.open);
    ok = Resolve(library, "zip_get_num_entries", z.get_num_entries) && ok;
    ok = Resolve(library, "zip_get_name", z.get_name) && ok;
    ok = Resolve(library, "zip_stat_init", z.stat_init) && ok;
    ok = Resolve(library, "zip_stat_index", z.stat_index) && ok;
    ok = Resolve(library, "zip_fopen_index", z.fopen_index) && ok;
    ok = Resolve(library, "zip_fread", z.fread) && ok;
    ok = Resolve(library, "zip_fclose", z.fclose) && ok;
    ok = Resolve(library, "zip_discard", z.discard) && ok;
    if (ok) g_loaded = &g_zip;  // kept loaded for the process
}

}  // namespace

const ZipLibrary* ZipLibrary_Load(std::string* error)
{
    std::call_once(g_once, LoadOnce);
    if (g_loaded == nullptr && error != nullptr) *error = g_error;
    return g_loaded;
}

void ZipLibrary_SetName(const char* name) { g_name = name; }
