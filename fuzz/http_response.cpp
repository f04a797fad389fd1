// HTTP responses as libcurl hands them over, fed to the HTTP client's
// response reading without a network: header lines one at a time (with
// the response code and length curl would report), interim and redirect
// responses passed over as curl passes them, then the body in pieces. The
// request comes from http_get, http_get_file, http_request (into a buffer),
// http_post_string or a sprite or background loaded from a web address
// (the first byte chooses), and its completion runs as the step's
// asynchronous pass runs it. The body limits are low enough for inputs to
// pass them; every byte of body memory is given back once the requests are
// done.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/system/console.h"
#include "draw/sprites/background.h"
#include "draw/sprites/background_file.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_runtime.h"
#include "fuzz_support.h"
#include "net/http_client.h"
#include "runner/base/async_requests.h"
#include "runner/events/events.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

// The code of a status line "HTTP/x NNN ...", as curl reads it; -1 for
// another line.
long StatusCode(const std::string& line)
{
    if (line.rfind("HTTP/", 0) != 0) return -1;
    const size_t space = line.find(' ');
    if (space == std::string::npos) return -1;
    return std::strtol(line.c_str() + space + 1, nullptr, 10);
}

// "Content-Length: N" (any case), as curl takes it; -1 for another line.
int64_t ContentLength(const std::string& line)
{
    static const char kName[] = "content-length:";
    if (line.size() < sizeof kName - 1 || strncasecmp(line.c_str(), kName, sizeof kName - 1) != 0) return -1;
    char* end = nullptr;
    const long long value = std::strtoll(line.c_str() + sizeof kName - 1, &end, 10);
    return value >= 0 ? int64_t(value) : -1;
}

// The fuzz input as the transfer of every request.
void FeedInput(HttpRequest* request)
{
    HttpResponse response;
    response.request = request;
    size_t at = 0;
    long code = 0;
    int64_t length = -1;
    while (!response.headers_done) {
        if (at >= g_size) {
            request->error = "HttpSendRequest: the response ended in its headers\n";
            return;
        }
        const void* newline = std::memchr(g_data + at, '\n', g_size - at);
        const size_t end = newline ? size_t(static_cast<const uint8_t*>(newline) - g_data) + 1 : g_size;
        std::string line(reinterpret_cast<const char*>(g_data + at), end - at);
        std::string bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
        if (StatusCode(bare) >= 0) {
            code = StatusCode(bare);
            length = -1;
        }
        if (ContentLength(bare) >= 0) length = ContentLength(bare);
        at = end;
        if (HttpResponse_Header(response, line.data(), line.size(), code, length) != line.size()) {
            request->error = "HttpSendRequest: stopped by the header callback\n";
            return;
        }
    }
    // The body in pieces of a size the input's first byte sets.
    const size_t piece = 1 + (g_size > 0 ? g_data[0] : 0) * 64;
    while (at < g_size) {
        const size_t n = g_size - at < piece ? g_size - at : piece;
        if (HttpResponse_Body(response, reinterpret_cast<const char*>(g_data + at), n) != n) {
            request->error = "InternetReadFile: stopped by the body callback\n";
            return;
        }
        at += n;
    }
}

// Runs the asynchronous pass until every request completed.
void Complete()
{
    for (int pass = 0; pass < 100000 && AsyncRequest_Count() > 0; ++pass) {
        Event_HandleAsync();
        if (AsyncRequest_Count() > 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    if (AsyncRequest_Count() > 0) {
        std::fprintf(stderr, "a request never completed\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    static const bool installed = (Http_SetTransport(FeedInput), true);
    (void)installed;
    if (size < 1) return 0;
    g_data = data + 1;
    g_size = size - 1;
    // Limits within reach of small inputs: a body's own, or on the other half
    // of the choices the total, which an announced length's presize meets.
    const bool total = (data[0] / 7) % 2 != 0;
    HttpSettings& limits = Http_Settings();
    limits.request_body_limit = total ? 1 << 20 : 1024;
    limits.total_body_limit = total ? 150000 : 1 << 20;
    limits.file_body_limit = 1024;
    const char* url = "http://fuzz.invalid/image.png";
    switch (data[0] % 7) {
    case 0: Fuzz_Call("http_get", {Fuzz_Text(url)}); break;
    case 1: Fuzz_Call("http_get_file", {Fuzz_Text(url), Fuzz_Text("download.bin")}); break;
    case 2: Fuzz_Call("http_post_string", {Fuzz_Text(url), Fuzz_Text("a=1&b=2")}); break;
    case 3: {
        const double headers = Fuzz_CallReal("ds_map_create", {});
        const double buffer =
            Fuzz_CallReal("buffer_create", {RValue_MakeReal(16), RValue_MakeReal(1), RValue_MakeReal(1)});
        Fuzz_Call("http_request", {Fuzz_Text(url), Fuzz_Text("GET"), RValue_MakeReal(headers), RValue_MakeReal(buffer)});
        Complete();
        Fuzz_Call("buffer_delete", {RValue_MakeReal(buffer)});
        Fuzz_Call("ds_map_destroy", {RValue_MakeReal(headers)});
        break;
    }
    case 4: {
        const int sprite = Sprite_Add(url, 2, true, false, true, 0, 0);
        Complete();
        if (sprite >= 0) Sprite_Delete(sprite);
        break;
    }
    case 5: {
        const int background = Background_Add(url, false, true, false);
        Complete();
        if (background >= 0) Background_Delete(background);
        break;
    }
    default: {
        const double headers = Fuzz_CallReal("ds_map_create", {});
        Fuzz_Call("ds_map_add", {RValue_MakeReal(headers), Fuzz_Text("Content-Type"), Fuzz_Text("text/plain")});
        Fuzz_Call("http_request", {Fuzz_Text(url), Fuzz_Text("PUT"), RValue_MakeReal(headers), Fuzz_Text("body")});
        Complete();
        Fuzz_Call("ds_map_destroy", {RValue_MakeReal(headers)});
        break;
    }
    }
    Complete();
    if (Http_BodyBytesHeld() != 0) {
        std::fprintf(stderr, "body memory still counted after every request completed\n");
        std::abort();
    }
    return 0;
}
