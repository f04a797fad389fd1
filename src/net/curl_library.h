// libcurl, loaded the first time a request or a URL needs it: a run that
// never uses HTTP maps none of libcurl's TLS, LDAP and Kerberos chain. The
// entries are resolved once, together; a missing library or entry is
// reported by Curl_Load and every caller sees the same reason.
#pragma once

#include <curl/curl.h>

#include <string>

struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    const char* (*easy_strerror)(CURLcode code);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* easy);
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
    CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
    CURLMcode (*multi_perform)(CURLM* multi, int* running);
    CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd* extra, unsigned count, int timeout_ms, int* ready);
    CURLMcode (*multi_wakeup)(CURLM* multi);
    CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
    CURLMcode (*multi_cleanup)(CURLM* multi);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    CURLU* (*url)();
    CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* text, unsigned flags);
    CURLUcode (*url_get)(const CURLU* url, CURLUPart part, char** text, unsigned flags);
    void (*url_cleanup)(CURLU* url);
    void (*free)(void* text);
};

// The library, loaded on the first call (any thread); null when it cannot be
// loaded, with the reason in *error when error is given.
const CurlLibrary* Curl_Load(std::string* error = nullptr);
// The loaded library; only after a successful Curl_Load.
const CurlLibrary& Curl();
// The file name Curl_Load opens; a test points it elsewhere before the first load.
void Curl_SetLibraryName(const char* name);  // [for tests]
