#include "net/http_client.h"

#include "net/curl_library.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "os/system/clock.h"
#include "os/system/scratch_files.h"

namespace {

// The thread table: main thread only.
std::vector<HttpRequest*> g_threads;
bool g_script_flag = false;
bool g_curl_ready = false;
HttpSettings g_settings;
// Body memory of every request against the total limit (workers add, records free).
std::atomic<int64_t> g_body_held {0};

constexpr int64_t kLargestBuffer = 0x7FFFFFFF;

void LogError(const char* operation, const char* message)
{
    ErrorConsole->Output("%s: %s\n", operation, message);
}

void SetError(HttpRequest* request, const char* operation, const char* message)
{
    request->error = std::string(operation) + ": " + message + "\n";
}

std::string g_curl_failure;  // why the library did not start, once it did not

bool EnsureCurl()
{
    if (g_curl_ready) return true;
    std::string missing;
    if (Curl_Load(&missing) == nullptr) {
        LogError("InternetOpen", missing.c_str());
        g_curl_failure = missing;
        return false;
    }
    CURLcode code = Curl().global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        LogError("InternetOpen", Curl().easy_strerror(code));
        g_curl_failure = Curl().easy_strerror(code);
        return false;
    }
    g_curl_ready = true;
    return true;
}

int64_t RequestLimit(const HttpRequest* r) { return std::min(r->limits.request_body_limit, kLargestBuffer); }

// Counts `bytes` more body memory against the total; false past it.
bool Reserve(HttpRequest* r, int64_t bytes)
{
    if (g_body_held.fetch_add(bytes) + bytes > r->limits.total_body_limit) {
        g_body_held.fetch_sub(bytes);
        return false;
    }
    r->reserved += bytes;
    return true;
}

void Unreserve(HttpRequest* r, int64_t bytes)
{
    g_body_held.fetch_sub(bytes);
    r->reserved -= bytes;
}

// Grows the data buffer to `size` bytes, keeping its first `used`. The grown
// block and the old one are both held until the old one is freed: the total
// counts both meanwhile. Only the body's bytes are ever read, so the new
// block is not zero-filled: the pages a body has not reached yet cost
// nothing, and the copy is the body's, not the buffer's.
HttpStop GrowBody(HttpRequest* r, int64_t size, int64_t used)
{
    if (size <= r->capacity) return HttpStop::None;
    if (!Reserve(r, size)) return HttpStop::TooLarge;
    auto* grown = static_cast<uint8_t*>(MM_ALLOC(size_t(size)));
    if (grown == nullptr) {
        Unreserve(r, size);
        return HttpStop::OutOfMemory;
    }
    if (used > 0) std::memcpy(grown, r->data, size_t(used));
    MM_FREE(r->data);
    Unreserve(r, r->capacity);
    r->data = grown;
    r->capacity = int32_t(size);
    return HttpStop::None;
}

// Room for `more` bytes behind the used ones (the caller kept them within the
// request's limit), growing by half each step but never past that limit. A
// body that keeps within the length it announced grows to that length at
// once (past the presize, the body itself has come that far): one copy, not
// one a step.
HttpStop GrowFor(HttpRequest* r, int64_t used, int64_t more)
{
    const int64_t limit = RequestLimit(r);
    const int64_t announced = r->content_length;
    int64_t size = std::max<int64_t>(r->capacity, HTTP_BUFFER_START);
    if (announced >= 0 && announced < limit && used + more <= announced + 1) size = announced + 1;
    while (size - used < more) size = size < 2 ? 2 : size * 3 / 2;
    return GrowBody(r, std::min(size, limit), used);
}

void ParseHeaders(HttpRequest* r, const std::vector<std::string>& lines)
{
    MutexHold hold(DsMutex());
    CDS_Map* map = r->header_map >= 0 ? DS_Map_Get(r->header_map) : nullptr;
    if (map == nullptr) return;
    for (const std::string& line : lines) {
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;  // the status line
        std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 2);
        map->AddKey(key.c_str(), 0.0, value.c_str());
    }
}

struct Transfer {
    CURL* easy;
    HttpResponse response;
    int64_t last_moved_us = 0;  // when a byte last went either way
    curl_off_t sent = 0;        // request body bytes taken by the peer so far
    int64_t window_start_us = 0;  // of the rate's window; 0 until the response begins
    int64_t window_bytes = 0;     // moved in that window

    // Header, body and request bytes as they move.
    void Moved(int64_t bytes, bool response_byte)
    {
        last_moved_us = OS_ClockMicroseconds();
        if (window_start_us == 0 && response_byte) window_start_us = last_moved_us;
        window_bytes += bytes;
    }
};

size_t OnHeader(char* text, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    t->Moved(int64_t(size * count), true);
    long code = 0;
    Curl().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t length = -1;
    if (Curl().easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    return HttpResponse_Header(t->response, text, size * count, code, int64_t(length));
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    t->Moved(int64_t(size * count), true);
    return HttpResponse_Body(t->response, bytes, size * count);
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    auto* t = static_cast<Transfer*>(user);
    // A request body being taken by the peer counts as traffic too.
    if (sent != t->sent) {
        t->Moved(int64_t(sent - t->sent), false);
        t->sent = sent;
    }
    return t->response.request->abort.load() ? 1 : 0;
}

// Whether the transfer ran out of time at `now`: its deadline, its idle
// time-out, or a window of the rate that moved too little (the next window
// starts then). Otherwise *wait_us is how long until the next of these.
bool OutOfTime(Transfer& t, const HttpSettings& s, int64_t start_us, int64_t now, int64_t* wait_us)
{
    const int64_t deadline_us = int64_t(std::max(s.deadline_ms, 1)) * 1000;
    const int64_t idle_us = int64_t(std::max(s.idle_timeout_ms, 1)) * 1000;
    const int64_t quiet = now - t.last_moved_us;
    if (now - start_us >= deadline_us || quiet >= idle_us) return true;
    *wait_us = std::min(deadline_us - (now - start_us), idle_us - quiet);
    if (t.window_start_us == 0 || s.min_rate_bytes <= 0) return false;
    const int64_t window_us = int64_t(std::max(s.rate_window_ms, 1)) * 1000;
    if (now - t.window_start_us >= window_us) {
        if (t.window_bytes < s.min_rate_bytes) return true;
        t.window_start_us = now;
        t.window_bytes = 0;
    }
    *wait_us = std::min(*wait_us, window_us - (now - t.window_start_us));
    return false;
}

CURLcode StopCode(HttpStop stop)
{
    switch (stop) {
    case HttpStop::OutOfMemory: return CURLE_OUT_OF_MEMORY;
    case HttpStop::TooLarge: return CURLE_FILESIZE_EXCEEDED;
    case HttpStop::WriteFailed: return CURLE_WRITE_ERROR;
    case HttpStop::None: break;
    }
    return CURLE_OK;
}

void RunTransfer(HttpRequest* r)
{
    HttpTarget target;
    if (!Http_ParseUrl(r->url.c_str(), &target)) {
        SetError(r, "InternetCanonicalizeUrl", Curl().easy_strerror(CURLE_URL_MALFORMAT));
        return;
    }
    CURL* easy = Curl().easy_init();
    CURLM* multi = Curl().multi_init();
    if (easy == nullptr || multi == nullptr) {
        SetError(r, "InternetConnect", Curl().easy_strerror(CURLE_FAILED_INIT));
        if (easy) Curl().easy_cleanup(easy);
        if (multi) Curl().multi_cleanup(multi);
        return;
    }
    Transfer t;
    t.easy = easy;
    t.response.request = r;
    Curl().easy_setopt(easy, CURLOPT_URL, target.url.c_str());
    Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(easy, CURLOPT_USERAGENT, "Zarnik HTTP");
    if (!target.user.empty()) Curl().easy_setopt(easy, CURLOPT_USERNAME, target.user.c_str());
    if (!target.password.empty()) Curl().easy_setopt(easy, CURLOPT_PASSWORD, target.password.c_str());
    if (target.loopback) Curl().easy_setopt(easy, CURLOPT_NOPROXY, "*");
    Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, 32768L);
    Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    Curl().easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    Curl().easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    Curl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    Curl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    Curl().easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(r->limits.connect_timeout_ms, 1)));
    // A name lookup runs on a thread of libcurl's own, which a name server
    // that never answers holds for as long as the system's resolver waits.
    // A transfer that ends (its connect time-out, a restart, the game's end)
    // leaves that thread to finish by itself instead of waiting for it.
    Curl().easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);

    curl_slist* headers = nullptr;
    headers = Curl().slist_append(headers, "Expect:");
    const char* verb = r->kind == HttpKind::Post ? "POST" : r->kind == HttpKind::Get ? "GET" : r->verb.c_str();
    bool is_get = std::strcmp(verb, "GET") == 0;
    if (is_get) headers = Curl().slist_append(headers, "Accept:");
    if (r->kind == HttpKind::Post) {
        headers = Curl().slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    } else if (r->kind == HttpKind::Request) {
        bool has_type = false;
        size_t start = 0;
        const std::string& text = r->headers;
        while (start < text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty()) {
                if (strncasecmp(line.c_str(), "content-type:", 13) == 0) has_type = true;
                headers = Curl().slist_append(headers, line.c_str());
            }
            start = end + 1;
        }
        // A body otherwise gets curl's form content type, which the caller did not ask for.
        if (!has_type) headers = Curl().slist_append(headers, "Content-Type:");
    }
    Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (r->kind == HttpKind::Post || (r->kind == HttpKind::Request && !r->body.empty())) {
        Curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->body.size()));
        Curl().easy_setopt(easy, CURLOPT_POSTFIELDS, r->body.data());
    }
    if (r->kind == HttpKind::Request) Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
    // A HEAD answer announces a body that never comes: waiting for it would hang.
    if (r->kind == HttpKind::Request && r->verb == "HEAD") Curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);

    if (r->kind != HttpKind::Request || is_get) r->status = HTTP_OPENED;
    else if (r->verb == "POST") r->status = HTTP_OPENED_POST;

    Curl().multi_add_handle(multi, easy);
    {
        std::lock_guard<std::mutex> hold(r->multi_lock);
        r->multi = multi;
    }
    CURLcode result = CURLE_OK;
    int running = 1;
    // curl's own low-speed check counts whole seconds and body bytes only;
    // these count milliseconds, every byte the response brings (so bytes
    // that make nothing, as an endless chunk extension, do not count) and
    // also the wait for the first answer.
    const int64_t start_us = OS_ClockMicroseconds();
    t.last_moved_us = start_us;
    while (running > 0) {
        if (r->abort) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        CURLMcode mc = Curl().multi_perform(multi, &running);
        if (mc == CURLM_OK && running > 0) {
            int64_t wait_us = 0;
            if (OutOfTime(t, r->limits, start_us, OS_ClockMicroseconds(), &wait_us)) {
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            const int64_t wait_ms = std::clamp<int64_t>((wait_us + 999) / 1000, 1, 1000);
            mc = Curl().multi_poll(multi, nullptr, 0, int(wait_ms), nullptr);
        }
        if (mc != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    int left = 0;
    while (CURLMsg* msg = Curl().multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    {
        std::lock_guard<std::mutex> hold(r->multi_lock);
        r->multi = nullptr;
    }
    Curl().multi_remove_handle(multi, easy);
    if (t.response.stop != HttpStop::None) result = StopCode(t.response.stop);
    if (result != CURLE_OK) {
        SetError(r, t.response.headers_done ? "InternetReadFile" : "HttpSendRequest", Curl().easy_strerror(result));
    }
    Curl().slist_free_all(headers);
    Curl().easy_cleanup(easy);
    Curl().multi_cleanup(multi);
}

HttpTransport g_transport = nullptr;

// A download's file: a stale one of the same name is removed first and the
// new one made exclusively, so a link planted there is never followed. Any
// end of the process removes it until it is kept or removed.
bool OpenFile(HttpRequest* r)
{
    r->scratch_slot = OS_ScratchFileAdd(r->file.c_str());
    std::remove(r->file.c_str());
    r->file_out = std::fopen(r->file.c_str(), "wbx");
    if (r->file_out != nullptr) return true;
    SetError(r, "InternetReadFile", Curl().easy_strerror(CURLE_WRITE_ERROR));
    return false;
}

void CloseFile(HttpRequest* r)
{
    if (r->file_out == nullptr) return;
    const bool closed = std::fclose(r->file_out) == 0;
    r->file_out = nullptr;
    if (!closed && r->error.empty()) SetError(r, "InternetReadFile", Curl().easy_strerror(CURLE_WRITE_ERROR));
}

void WorkerMain(HttpRequest* r)
{
    if (r->file.empty() || OpenFile(r)) {
        if (g_transport != nullptr) g_transport(r);
        else RunTransfer(r);
    }
    CloseFile(r);
    r->ended = true;
}

// False when all slots are taken.
bool StartThread(HttpRequest* r)
{
    if (int32_t(g_threads.size()) >= HTTP_MAX_THREADS) return false;
    // The worker fills the request's header map.
    DsMutex_ShareTables();
    try {
        r->worker = std::thread(WorkerMain, r);
    } catch (const std::system_error& e) {
        LogError("Create Http Thread", e.what());
        AsyncRequest_Unlink(r);
        delete r;
        return true;
    }
    g_threads.push_back(r);
    return true;
}

void StartWaiting()
{
    HttpRequest* oldest = nullptr;
    {
        MutexHold hold(DsMutex());
        for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
            int32_t s = r->status;
            if (!r->active || s < HTTP_WAITING_POST || s > HTTP_WAITING_REQUEST) continue;
            if (auto* h = dynamic_cast<HttpRequest*>(r)) oldest = h;
        }
    }
    if (oldest == nullptr) return;
    oldest->status = REQUEST_PENDING;
    StartThread(oldest);
}

void Start(HttpRequest* r, int32_t waiting)
{
    if (!EnsureCurl()) {
        // Ended at once as a failed request: the game's id still gets its
        // event, and what the request holds is given back with it.
        SetError(r, "InternetOpen", g_curl_failure.c_str());
        r->status = REQUEST_FINISHED;
        return;
    }
    if (!StartThread(r)) r->status = waiting;
}

}  // namespace

size_t HttpResponse_Header(HttpResponse& t, const char* text, size_t n, long code, int64_t length)
{
    // Headers and trailers are the peer's to send without end: they count
    // against a limit of their own.
    t.header_bytes += int64_t(n);
    if (t.header_bytes > t.request->limits.header_limit) {
        t.stop = HttpStop::TooLarge;
        return 0;
    }
    std::string line(text, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (t.headers_done) return n;  // trailers
    if (line.rfind("HTTP/", 0) == 0) t.lines.clear();  // a new response begins
    if (!line.empty()) {
        t.lines.push_back(line);
        return n;
    }
    bool redirect = false;
    if (code >= 300 && code < 400) {
        for (const std::string& l : t.lines) {
            if (l.size() > 9 && strncasecmp(l.c_str(), "location:", 9) == 0) redirect = true;
        }
    }
    if (code < 200 || redirect) {
        t.lines.clear();
        return n;
    }
    HttpRequest* r = t.request;
    ParseHeaders(r, t.lines);
    t.lines.clear();
    t.headers_done = true;
    r->http_status = int32_t(code);
    if (length >= 0) {
        r->content_length = length;
        // The announced length is the peer's word: at most the cap and the
        // request's limit, with no overflow of the terminator's byte at
        // INT64_MAX. A presize the total refuses is left out (the body's own
        // growth decides); a download's body goes to its file.
        int64_t want = std::min<int64_t>(length, HTTP_PRESIZE_CAP - 1) + 1;
        want = std::min(want, RequestLimit(r));
        if (r->file.empty() && r->capacity < want) {
            HttpStop stop = GrowBody(r, want, r->downloaded);
            if (stop == HttpStop::OutOfMemory) {
                t.stop = stop;
                return 0;
            }
        }
    }
    r->status = REQUEST_IN_PROGRESS;
    return n;
}

size_t HttpResponse_Body(HttpResponse& t, const char* bytes, size_t n)
{
    HttpRequest* r = t.request;
    int64_t used = r->downloaded.load();
    if (r->file_out != nullptr) {
        if (int64_t(n) > r->limits.file_body_limit - used) t.stop = HttpStop::TooLarge;
        else if (std::fwrite(bytes, 1, n, r->file_out) != n) t.stop = HttpStop::WriteFailed;
        if (t.stop != HttpStop::None) return 0;
        r->downloaded = used + int64_t(n);
        return n;
    }
    // One byte past the body stays free for the terminator its text takes.
    if (int64_t(n) >= RequestLimit(r) - used) t.stop = HttpStop::TooLarge;
    else if (r->capacity - used <= int64_t(n)) t.stop = GrowFor(r, used, int64_t(n) + 1);
    if (t.stop != HttpStop::None) return 0;
    std::memcpy(r->data + used, bytes, n);
    if (r->first_zero < 0)
        if (const void* zero = std::memchr(bytes, 0, n)) r->first_zero = used + (static_cast<const char*>(zero) - bytes);
    r->downloaded = used + int64_t(n);
    return n;
}

void Http_SetTransport(HttpTransport transport) { g_transport = transport; }

HttpRequest::HttpRequest(HttpKind request_kind, const char* address, AsyncCompletion completion,
                         AsyncCleanup cleanup_routine, void* user, const char* body_bytes, int32_t body_length,
                         const char* verb_text, const char* header_text)
    : HTTP_REQ_CONTEXT(address, 0, completion, cleanup_routine, user, false), kind(request_kind),
      limits(g_settings)
{
    if (body_bytes != nullptr) {
        size_t n = body_length < 0 ? std::strlen(body_bytes) : size_t(body_length);
        body.assign(body_bytes, n);
    }
    if (verb_text != nullptr) verb = verb_text;
    if (header_text != nullptr) headers = header_text;
}

HttpRequest::~HttpRequest()
{
    StopWorker();
    g_body_held.fetch_sub(reserved);
    // A download dropped before it was kept leaves nothing behind.
    if (!file.empty()) std::remove(file.c_str());
    OS_ScratchFileRelease(scratch_slot);
}

void HttpRequest::StopWorker()
{
    abort = true;
    {
        std::lock_guard<std::mutex> hold(multi_lock);
        if (multi != nullptr) Curl().multi_wakeup(static_cast<CURLM*>(multi));
    }
    if (worker.joinable()) worker.join();
    auto it = std::find(g_threads.begin(), g_threads.end(), this);
    if (it != g_threads.end()) g_threads.erase(it);
}

bool Http_ParseUrl(const char* url, HttpTarget* target)
{
    if (Curl_Load() == nullptr) return false;
    CURLU* h = Curl().url();
    if (h == nullptr) return false;
    bool ok = Curl().url_set(h, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* user = nullptr;
    char* password = nullptr;
    if (ok) ok = Curl().url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    if (ok) ok = Curl().url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        bool is_https = strcasecmp(scheme, "https") == 0;
        ok = is_https || strcasecmp(scheme, "http") == 0;
        Curl().url_get(h, CURLUPART_PORT, &port, 0);
        target->secure = is_https || (port != nullptr && std::strcmp(port, "443") == 0);
        if (Curl().url_get(h, CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK) target->user = user;
        if (Curl().url_get(h, CURLUPART_PASSWORD, &password, CURLU_URLDECODE) == CURLUE_OK) target->password = password;
        std::string name = host;
        target->loopback = name == "localhost" || name == "[::1]" || name.rfind("127.", 0) == 0;
        Curl().url_set(h, CURLUPART_USER, nullptr, 0);
        Curl().url_set(h, CURLUPART_PASSWORD, nullptr, 0);
        Curl().url_set(h, CURLUPART_SCHEME, target->secure ? "https" : "http", 0);
        char* full = nullptr;
        if (ok && Curl().url_get(h, CURLUPART_URL, &full, 0) == CURLUE_OK) target->url = full;
        else ok = false;
        Curl().free(full);
    }
    Curl().free(scheme);
    Curl().free(host);
    Curl().free(port);
    Curl().free(user);
    Curl().free(password);
    Curl().url_cleanup(h);
    return ok;
}

void Http_Get(const char* url, int32_t, AsyncCompletion completion, AsyncCleanup cleanup, void* user)
{
    Start(new HttpRequest(HttpKind::Get, url, completion, cleanup, user, nullptr, 0), HTTP_WAITING_GET);
}

void Http_GetToFile(const char* url, const char* file, AsyncCompletion completion, AsyncCleanup cleanup, void* user)
{
    auto* r = new HttpRequest(HttpKind::Get, url, completion, cleanup, user, nullptr, 0);
    r->file = file != nullptr ? file : "";
    Start(r, HTTP_WAITING_GET);
}

bool Http_Failed(const HTTP_REQ_CONTEXT* request)
{
    const auto* r = dynamic_cast<const HttpRequest*>(request);
    return r != nullptr && !r->error.empty();
}

RValueString* Http_TakeBodyText(HTTP_REQ_CONTEXT* request)
{
    const int64_t downloaded = request->downloaded;
    const auto* r = dynamic_cast<const HttpRequest*>(request);
    if (r == nullptr || request->data == nullptr || downloaded >= request->capacity) {
        // Not a body the client filled, with room for the terminator: copied.
        const auto* data = reinterpret_cast<const char*>(request->data);
        const size_t held = data != nullptr ? size_t(std::clamp<int64_t>(downloaded, 0, request->capacity)) : 0;
        return new RValueString(data != nullptr ? data : "", int32_t(strnlen(data != nullptr ? data : "", held)));
    }
    request->data[downloaded] = 0;
    const int64_t length = r->first_zero >= 0 ? r->first_zero : downloaded;
    RValueString* text = RValueString::Adopt(reinterpret_cast<char*>(request->data), int32_t(length));
    if (text == nullptr) return nullptr;
    request->data = nullptr;
    request->capacity = 0;
    return text;
}

bool Http_KeepFile(HTTP_REQ_CONTEXT* request, const std::string& path)
{
    auto* r = dynamic_cast<HttpRequest*>(request);
    if (r == nullptr || r->file.empty()) return false;
    // The rename replaces the old file at once: it never stands half written.
    const bool kept = r->error.empty() && !path.empty() && std::rename(r->file.c_str(), path.c_str()) == 0;
    if (!kept) std::remove(r->file.c_str());
    OS_ScratchFileRelease(r->scratch_slot);
    r->scratch_slot = -1;
    r->file.clear();
    return kept;
}

void Http_ScriptGet(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user)
{
    g_script_flag = true;
    Http_Get(url, 0, completion, cleanup, user);
}

void Http_Post(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup, void* user)
{
    Start(new HttpRequest(HttpKind::Post, url, completion, cleanup, user, body ? body : "", -1), HTTP_WAITING_POST);
}

void Http_Request(const char* url, const char* verb, const char* headers, const char* body,
                  AsyncCompletion completion, AsyncCleanup cleanup, void* user, int32_t body_length)
{
    auto* r = new HttpRequest(HttpKind::Request, url, completion, cleanup, user, body, body_length,
                              verb ? verb : "GET", headers);
    Start(r, HTTP_WAITING_REQUEST);
}

void Http_Poll()
{
    for (size_t i = 0; i < g_threads.size();) {
        HttpRequest* r = g_threads[i];
        if (!r->ended) {
            ++i;
            continue;
        }
        r->worker.join();
        if (!r->error.empty() && g_script_flag) ErrorConsole->Output("HttpError:%s\n", r->error.c_str());
        r->status = REQUEST_FINISHED;
        bool was_full = int32_t(g_threads.size()) == HTTP_MAX_THREADS;
        g_threads[i] = g_threads.back();
        g_threads.pop_back();
        // The moved entry is looked at next frame, as the table walk always did.
        if (i < g_threads.size()) ++i;
        if (was_full) StartWaiting();
    }
}

bool& Http_ScriptFlag() { return g_script_flag; }
int32_t Http_RunningCount() { return int32_t(g_threads.size()); }
int64_t Http_BodyBytesHeld() { return g_body_held.load(); }
HttpSettings& Http_Settings() { return g_settings; }

void Http_Reset()
{
    g_transport = nullptr;
    g_settings = HttpSettings();
    g_threads.clear();
    g_script_flag = false;
}
