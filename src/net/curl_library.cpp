/*
 * Loads libcurl at run time and hands out a table of its functions. Curl_Load runs LoadOnce
 * through a once flag, so threads that arrive together wait for one attempt, and its outcome, good
 * or bad, stands for the rest of the process. g_loaded is set only when every name was resolved,
 * so a partly filled table is never returned by Curl_Load.
 */
#include "net/curl_library.h"

#include <mutex>

#include "os/files/dynamic_library.h"

namespace {

std::once_flag g_once;
CurlLibrary g_curl {};
const CurlLibrary* g_loaded = nullptr;
OSLibraryEntries g_library {"libcurl.so.4", "", nullptr};  // the run-time name of the package the build links against

void LoadOnce()
{
    if (!g_library.Open()) return;
    CurlLibrary& c = g_curl;
    bool ok = g_library.Resolve("curl_global_init", c.global_init);
    // The call stands before "&& ok" on purpose: the other way round, one missing entry would skip
    // the lookups after it.
    ok = g_library.Resolve("curl_easy_strerror", c.easy_strerror) && ok;
    ok = g_library.Resolve("curl_easy_init", c.easy_init) && ok;
    ok = g_library.Resolve("curl_easy_setopt", c.easy_setopt) && ok;
    ok = g_library.Resolve("curl_easy_getinfo", c.easy_getinfo) && ok;
    ok = g_library.Resolve("curl_easy_cleanup", c.easy_cleanup) && ok;
    ok = g_library.Resolve("curl_multi_init", c.multi_init) && ok;
    ok = g_library.Resolve("curl_multi_add_handle", c.multi_add_handle) && ok;
    ok = g_library.Resolve("curl_multi_remove_handle", c.multi_remove_handle) && ok;
    ok = g_library.Resolve("curl_multi_perform", c.multi_perform) && ok;
    ok = g_library.Resolve("curl_multi_poll", c.multi_poll) && ok;
    ok = g_library.Resolve("curl_multi_wakeup", c.multi_wakeup) && ok;
    ok = g_library.Resolve("curl_multi_info_read", c.multi_info_read) && ok;
    ok = g_library.Resolve("curl_multi_cleanup", c.multi_cleanup) && ok;
    ok = g_library.Resolve("curl_slist_append", c.slist_append) && ok;
    ok = g_library.Resolve("curl_slist_free_all", c.slist_free_all) && ok;
    ok = g_library.Resolve("curl_url", c.url) && ok;
    ok = g_library.Resolve("curl_url_set", c.url_set) && ok;
    ok = g_library.Resolve("curl_url_get", c.url_get) && ok;
    ok = g_library.Resolve("curl_url_cleanup", c.url_cleanup) && ok;
    ok = g_library.Resolve("curl_free", c.free) && ok;
    // Kept loaded for the process: requests' threads may still be inside it.
    if (ok) g_loaded = &g_curl;
}

}  // namespace

const CurlLibrary* Curl_Load(std::string* error)
{
    std::call_once(g_once, LoadOnce);
    // A failed load is not tried again, so later callers are given the text kept in g_library.
    if (g_loaded == nullptr && error != nullptr) *error = g_library.error;
    return g_loaded;
}

// Returns the table without testing it; its pointers are null until LoadOnce has filled them.
const CurlLibrary& Curl() { return g_curl; }

void Curl_SetLibraryName(const char* name) { g_library.name = name; }
