// The HTTP client: each request runs on a worker thread of its own (at most 8
// at a time, the rest wait for a slot) and leaves its response in its record
// of the asynchronous request list: HTTP status, the final response's headers
// in the record's map, the body in its data buffer. Http_Poll, once a frame
// on the main thread, marks records of ended workers finished (status 7) so
// the asynchronous pass completes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "runner/base/async_requests.h"

constexpr int32_t HTTP_OPENED = 5;
constexpr int32_t HTTP_OPENED_POST = 6;
constexpr int32_t HTTP_WAITING_POST = 8;
constexpr int32_t HTTP_WAITING_GET = 9;
constexpr int32_t HTTP_WAITING_REQUEST = 10;
constexpr int32_t HTTP_MAX_THREADS = 8;
constexpr int32_t HTTP_BUFFER_START = 131072;
// A Content-Length never sizes the buffer beyond this; the body grows by half
// as data arrives.
constexpr int64_t HTTP_PRESIZE_CAP = 16 * 1024 * 1024;

enum class HttpKind { Get, Post, Request };

struct HttpRequest : HTTP_REQ_CONTEXT {
    // A record at the head of the request list with a data buffer of
    // HTTP_BUFFER_START bytes; body_length < 0 takes the body as a text.
    HttpRequest(HttpKind kind, const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user,
                const char* body, int32_t body_length, const char* verb = nullptr, const char* headers = nullptr);
    ~HttpRequest() override;
    // Aborts the transfer and joins the worker (main thread).
    void StopWorker() override;

    HttpKind kind;
    std::string body;
    std::string verb;
    std::string headers;  // "Name: value\r\n" lines
    // Written by the worker, read by the main thread after the join.
    std::string error;

    std::thread worker;
    std::atomic<bool> ended {false};
    std::atomic<bool> abort {false};
    std::atomic<void*> multi {nullptr};  // the worker's transfer driver, for waking it
};

// A response as the transfer reads it: each header line as libcurl hands it
// over (its line end included), with the response code and the announced
// body length (-1 none) the transfer knows by then, then the body in
// pieces. Each answers the bytes taken; fewer stops the transfer.
struct HttpResponse {
    HttpRequest* request = nullptr;
    std::vector<std::string> lines;  // header lines of the response being read
    bool headers_done = false;
    bool out_of_memory = false;
};
size_t HttpResponse_Header(HttpResponse& response, const char* text, size_t size, long code, int64_t length);
size_t HttpResponse_Body(HttpResponse& response, const char* bytes, size_t size);

// What a request's worker runs: the libcurl transfer, unless another
// transport is set (null restores libcurl). It fills the request through
// HttpResponse_* and leaves a failure in its error text.
using HttpTransport = void (*)(HttpRequest* request);
void Http_SetTransport(HttpTransport transport);

// What a URL becomes for the transfer: TLS for https and for port 443, the
// credentials taken out of the address.
struct HttpTarget {
    std::string url;  // without credentials
    std::string user;
    std::string password;
    bool secure = false;
    bool loopback = false;
};
// False when the URL cannot be split.
bool Http_ParseUrl(const char* url, HttpTarget* target);

// Entry points (main thread). The request takes AsyncRequest_NextId().
void Http_Get(const char* url, int32_t kind, AsyncCompletion completion, AsyncCleanup cleanup, void* user);
void Http_Post(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup, void* user);
void Http_Request(const char* url, const char* verb, const char* headers, const char* body,
                  AsyncCompletion completion, AsyncCleanup cleanup, void* user, int32_t body_length);
// A GET started for a script by a built-in that loads an image from a web
// address: the script flag set, then Http_Get. The start-up makes it the
// drawing library's web-image fetcher.
void Http_ScriptGet(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user);
// Finishes requests whose workers have ended and starts waiting ones.
void Http_Poll();

// Set by the script's HTTP built-ins: errors of finished requests are logged
// only then.
bool& Http_ScriptFlag();
int32_t Http_RunningCount();
// Registers http_get, http_post_string, http_get_file and http_request.
void InitHttpFunctions();

// Tests and the end of a run: the thread table emptied (the records stop
// their workers when the request list is freed) and the flag cleared.
void Http_Reset();
