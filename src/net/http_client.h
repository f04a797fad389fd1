// The HTTP client: each request runs on a worker thread of its own (at most 8
// at a time, the rest wait for a slot) and leaves its response in its record
// of the asynchronous request list: HTTP status, the final response's headers
// in the record's map, the body in its data buffer (or in a file for a
// download). Http_Poll, once a frame on the main thread, marks records of
// ended workers finished (status 7) so the asynchronous pass completes them.
// Every transfer ends within a bound: one that cannot connect, moves no byte
// for a while, falls below a minimum rate or passes its deadline fails, and
// so do headers or a body past their limits, as a failed read does.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text/rvalue_string.h"
#include "runner/base/async_requests.h"

constexpr int32_t HTTP_OPENED = 5;
constexpr int32_t HTTP_OPENED_POST = 6;
constexpr int32_t HTTP_WAITING_POST = 8;
constexpr int32_t HTTP_WAITING_GET = 9;
constexpr int32_t HTTP_WAITING_REQUEST = 10;
constexpr int32_t HTTP_MAX_THREADS = 8;
// The first buffer a body without an announced length takes.
constexpr int32_t HTTP_BUFFER_START = 131072;
// A Content-Length never sizes the buffer beyond this; the body grows by half
// as data arrives.
constexpr int64_t HTTP_PRESIZE_CAP = 16 * 1024 * 1024;

enum class HttpKind { Get, Post, Request };

// Time-outs and body limits; a request takes them when it is made. The
// peer's side decides how long and how much, so each has a bound far below
// what would stall the queue or the machine's memory.
struct HttpSettings {
    // Name lookup, connection and TLS handshake.
    int32_t connect_timeout_ms = 30000;
    // No byte sent or received for this long, counted from the start.
    int32_t idle_timeout_ms = 60000;
    // Body bytes one request may hold in memory (at most 2 GiB - 1: the data
    // buffer's size is 32-bit).
    int64_t request_body_limit = int64_t(128) << 20;
    // Body memory of all requests together.
    int64_t total_body_limit = int64_t(256) << 20;
    // Bytes a download may write to its file.
    int64_t file_body_limit = int64_t(1) << 30;
    // Header and trailer bytes of one transfer, line ends included: every
    // response it reads (interim answers and redirects too) counts.
    int64_t header_limit = int64_t(256) << 10;
    // Once the response has begun, each window of rate_window_ms must move
    // at least min_rate_bytes (header, body and request bytes; 0 checks
    // nothing): a server that drips is cut off at the end of the first
    // window it falls short in.
    int32_t rate_window_ms = 30000;
    int64_t min_rate_bytes = 1024;
    // The whole transfer from its start, however its bytes move.
    int32_t deadline_ms = 600000;
};
// Http_Reset restores the defaults.
HttpSettings& Http_Settings();  // [for tests]

struct HttpRequest : HTTP_REQ_CONTEXT {
    // A record at the head of the request list, without a data buffer until
    // its body begins (a request waiting for a slot holds no body memory);
    // body_length < 0 takes the body as a text.
    HttpRequest(HttpKind kind, const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user,
                const char* body, int32_t body_length, const char* verb = nullptr, const char* headers = nullptr);
    ~HttpRequest() override;
    // Aborts the transfer and joins the worker (main thread).
    void StopWorker() override;
    bool IsTransfer() const override { return true; }

    HttpKind kind;
    std::string body;
    std::string verb;
    std::string headers;  // "Name: value\r\n" lines
    // Written by the worker, read by the main thread after the join.
    std::string error;

    std::thread worker;
    std::atomic<bool> ended {false};
    std::atomic<bool> abort {false};
    // The worker's transfer driver while it runs, for waking it; the lock
    // keeps the main thread's wake-up from reaching a driver being freed.
    std::mutex multi_lock;
    void* multi = nullptr;

    HttpSettings limits;
    // Body memory counted against the total limit (worker; freed with the record).
    int64_t reserved = 0;
    // Where the body held in memory has its first zero byte (-1: none), so
    // the text it makes is cut there without a search on the main thread.
    int64_t first_zero = -1;
    // A download: the body goes to this file as it arrives; empty keeps it in
    // memory. Removed unless Http_KeepFile moved it into place.
    std::string file;
    FILE* file_out = nullptr;  // open while the worker runs
    int scratch_slot = -1;     // the file's entry among those any end removes
};

// A response as the transfer reads it: each header line as libcurl hands it
// over (its line end included), with the response code and the announced
// body length (-1 none) the transfer knows by then, then the body in
// pieces. Each answers the bytes taken; fewer stops the transfer.
enum class HttpStop { None, OutOfMemory, TooLarge, WriteFailed };
struct HttpResponse {
    HttpRequest* request = nullptr;
    std::vector<std::string> lines;  // header lines of the response being read
    int64_t header_bytes = 0;        // of every response and the trailers, against the limit
    bool headers_done = false;
    HttpStop stop = HttpStop::None;  // why a callback took fewer bytes
};
size_t HttpResponse_Header(HttpResponse& response, const char* text, size_t size, long code, int64_t length);
size_t HttpResponse_Body(HttpResponse& response, const char* bytes, size_t size);

// What a request's worker runs: the libcurl transfer, unless another
// transport is set (null restores libcurl). It fills the request through
// HttpResponse_* and leaves a failure in its error text.
using HttpTransport = void (*)(HttpRequest* request);
void Http_SetTransport(HttpTransport transport);  // [for tests]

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
// A GET whose body is written to `file` as it arrives (made or truncated
// when the transfer starts), at most the file limit.
void Http_GetToFile(const char* url, const char* file, AsyncCompletion completion, AsyncCleanup cleanup,
                    void* user);
// A finished download's file, renamed onto `path` when the transfer
// succeeded; otherwise (or when the rename fails, or path is empty) the file
// is removed, whatever stood at `path` is left alone, and the answer is false.
bool Http_KeepFile(HTTP_REQ_CONTEXT* request, const std::string& path);
// True when the request's transfer failed (its error text is set).
bool Http_Failed(const HTTP_REQ_CONTEXT* request);
// A finished request's body as a text (cut at its first zero byte) in a
// string record of one reference that takes over the data buffer: however
// large the body, nothing is copied. The record holds no buffer after.
RValueString* Http_TakeBodyText(HTTP_REQ_CONTEXT* request);
// A GET started for a script by a built-in that loads an image from a web
// address: the script flag set, then Http_Get. The start-up makes it the
// drawing library's web-image fetcher.
void Http_ScriptGet(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user);
// Finishes requests whose workers have ended and starts waiting ones.
void Http_Poll();

// Set by the script's HTTP built-ins: errors of finished requests are logged
// only then.
bool& Http_ScriptFlag();
int32_t Http_RunningCount();  // [for tests]
// Body memory the requests hold against the total limit.
int64_t Http_BodyBytesHeld();  // [for tests]
// Registers http_get, http_post_string, http_get_file and http_request.
void InitHttpFunctions();

// Tests and the end of a run: the thread table emptied (the records stop
// their workers when the request list is freed), the flag cleared and the
// settings back to their defaults.
void Http_Reset();
