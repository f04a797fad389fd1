/*
 * Shows blocking dialogs through a replaceable provider and queues asynchronous ones as records in
 * the shared request list. A queued request is also linked into a pending list, and the oldest
 * entry there is handed to the provider to open. The provider is polled through the request's
 * per-frame hook and answers by id through the completion functions, which store the result and
 * mark the request finished. The result handler then turns that answer into a map for the dialog
 * event, unlinks the request and opens the next one waiting.
 */
#include "input/dialogs.h"

#include <cstdlib>

#include "input/interaction_services.h"

namespace {

DialogProvider g_provider;
DialogServices g_services;
// Newest first; the dialog shown is the last one's.
DIALOG_REQ_CONTEXT* g_pending = nullptr;
// The request whose dialog the provider has open.
DIALOG_REQ_CONTEXT* g_open = nullptr;

// Limits, in bytes, the name a file chooser starts with; the path chosen is not cut.
constexpr size_t kFileNameMax = 259;

// Falls back to Interaction_Caption both when no caption service is set and when the service
// returns null.
const char* Caption()
{
    const char* c = g_services.caption ? g_services.caption() : nullptr;
    return c != nullptr ? c : Interaction_Caption();
}

void LeaveFullscreen()
{
    if (g_services.leave_fullscreen) g_services.leave_fullscreen();
}

DIALOG_REQ_CONTEXT* Oldest()
{
    DIALOG_REQ_CONTEXT* r = g_pending;
    while (r != nullptr && r->next_pending != nullptr) r = r->next_pending;
    return r;
}

// Walks the links rather than the nodes, so removing the head needs no special case. A request
// that is no longer in the list is left alone, which lets the result handler and the cleanup both
// call this.
void Unlink(DIALOG_REQ_CONTEXT* request)
{
    for (DIALOG_REQ_CONTEXT** link = &g_pending; *link != nullptr; link = &(*link)->next_pending) {
        if (*link != request) continue;
        *link = request->next_pending;
        request->next_pending = nullptr;
        return;
    }
}

// Shows the oldest pending dialog; without a provider it is answered as
// cancelled (a message as read) and delivered at the next pass.
void OpenOldest()
{
    DIALOG_REQ_CONTEXT* request = Oldest();
    // Assigned even when nothing is waiting, so that g_open does not go on pointing at the request
    // just delivered.
    g_open = request;
    if (request == nullptr) return;
    if (g_provider.open) {
        g_provider.open(*request);
    } else if (request->kind == DIALOG_LOGIN) {
        Dialog_CompleteLogin(request->id, false, "", "");
    } else {
        Dialog_CompleteRequest(request->id, request->kind == DIALOG_MESSAGE ? 1 : 0, "");
    }
}

// Every dialog request carries this hook, but only the open one passes the test, so waiting
// requests do not poll the provider on its behalf. Once answered, it is not polled again while its
// result awaits delivery.
void PollOpen(HTTP_REQ_CONTEXT* request)
{
    if (request == g_open && request->status != REQUEST_FINISHED && g_provider.poll) g_provider.poll();
}

int32_t MakeMap(const DialogMapField* fields, int32_t count)
{
    // Without a map service the event is still raised, with -1 in place of a map.
    return g_services.make_map ? g_services.make_map(fields, count) : -1;
}

int32_t OnDialogResult(HTTP_REQ_CONTEXT* base, void*, int32_t* async_load)
{
    auto* request = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const double id = request->id, status = request->answer_status;
    switch (request->kind) {
    case DIALOG_MESSAGE: {
        const DialogMapField fields[] = {{"id", nullptr, id}, {"status", nullptr, status}};
        *async_load = MakeMap(fields, 2);
        break;
    }
    case DIALOG_LOGIN: {
        const DialogMapField fields[] = {{"id", nullptr, id},
                                         {"username", request->answer.c_str(), 0},
                                         {"password", request->answer_second.c_str(), 0},
                                         {"status", nullptr, status}};
        *async_load = MakeMap(fields, 4);
        break;
    }
    default: {
        // The value is the leading number of the answer: "12abc" gives 12, and text with no number
        // gives 0.
        const DialogMapField fields[] = {{"id", nullptr, id},
                                         {"result", request->answer.c_str(), 0},
                                         {"value", nullptr, std::atof(request->answer.c_str())},
                                         {"status", nullptr, status}};
        *async_load = MakeMap(fields, 4);
        break;
    }
    }
    // Must come before OpenOldest, which would otherwise find this same request as the oldest and
    // open it again.
    Unlink(request);
    if (g_open == request) OpenOldest();
    return DIALOG_EVENT;
}

void OnDialogCleanup(HTTP_REQ_CONTEXT* base)
{
    auto* request = static_cast<DIALOG_REQ_CONTEXT*>(base);
    Unlink(request);
    // After a normal delivery g_open has already moved on, so the next dialog stays open. The two
    // match when the request is dropped before its result was handled, and then its dialog is
    // closed with it.
    if (g_open != request) return;
    g_open = nullptr;
    if (g_provider.close) g_provider.close();
}

int32_t Request(int32_t kind, const char* text1, const char* text2, const char* text3)
{
    LeaveFullscreen();
    auto* request = new DIALOG_REQ_CONTEXT();
    request->dialog = true;
    request->kind = kind;
    request->text1 = text1 != nullptr ? text1 : "";
    request->text2 = text2 != nullptr ? text2 : "";
    request->text3 = text3 != nullptr ? text3 : "";
    Dialog_CutText(&request->text3, DIALOG_TEXT_MAX);
    request->result_handler = OnDialogResult;
    request->cleanup = OnDialogCleanup;
    request->per_frame = PollOpen;
    const int32_t id = request->id;
    // The request has to be in the list before OpenOldest runs: a provider may answer at once, and
    // the completion functions find the request by id in that list.
    AsyncRequest_Add(request);
    request->next_pending = g_pending;
    g_pending = request;
    // Opens at once only if no other dialog was pending; otherwise OnDialogResult reaches it after
    // the older ones.
    if (request->next_pending == nullptr) OpenOldest();
    return id;
}

// Finished requests are skipped, so a second answer for the same id is ignored and the first one
// stands.
DIALOG_REQ_CONTEXT* FindWaiting(int32_t id)
{
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
        if (r->id == id && r->dialog && r->status != REQUEST_FINISHED) return static_cast<DIALOG_REQ_CONTEXT*>(r);
    }
    return nullptr;
}

}  // namespace

void Dialog_SetProvider(const DialogProvider& provider) { g_provider = provider; }
const DialogProvider& Dialog_Provider() { return g_provider; }
DialogServices& Dialog_Services() { return g_services; }

void Dialog_CutText(std::string* text, size_t limit)
{
    if (text->size() <= limit) return;
    // Steps back over UTF-8 continuation bytes so that no character is split. With a limit of 5,
    // "abcdé" has 6 bytes and byte 5 is the second half of "é", so the cut moves to 4 and leaves
    // "abcd".
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
    text->resize(cut);
}

void InputQuery_ShowMessage(const char* text)
{
    LeaveFullscreen();
    if (g_provider.message) g_provider.message(Caption(), text != nullptr ? text : "");
}

bool InputQuery_ShowQuestion(const char* text)
{
    LeaveFullscreen();
    return g_provider.question && g_provider.question(Caption(), text != nullptr ? text : "");
}

// Both the default and the typed text are cut to DIALOG_TEXT_MAX bytes. On cancel, or without a
// provider, the result is false and *out keeps its old value.
bool InputQuery_GetString(const char* prompt, const char* default_text, std::string* out)
{
    LeaveFullscreen();
    std::string initial = default_text != nullptr ? default_text : "";
    Dialog_CutText(&initial, DIALOG_TEXT_MAX);
    std::string entered;
    if (!g_provider.get_string || !g_provider.get_string(Caption(), prompt != nullptr ? prompt : "", initial.c_str(), &entered))
        return false;
    Dialog_CutText(&entered, DIALOG_TEXT_MAX);
    *out = std::move(entered);
    return true;
}

bool IO_ChooseFile(const FileChooserRequest& request, std::string* out)
{
    LeaveFullscreen();
    FileChooserRequest r = request;
    Dialog_CutText(&r.name, kFileNameMax);
    std::string chosen;
    if (!g_provider.choose_file || !g_provider.choose_file(r, &chosen) || chosen.empty()) return false;
    *out = std::move(chosen);
    return true;
}

int32_t InputQuery_RequestInput(const char* prompt, const char* default_text)
{
    return Request(DIALOG_INPUT, Caption(), prompt, default_text);
}
int32_t InputQuery_RequestQuestion(const char* text) { return Request(DIALOG_QUESTION, Caption(), text, nullptr); }
int32_t InputQuery_RequestMessage(const char* text) { return Request(DIALOG_MESSAGE, Caption(), text, nullptr); }
int32_t InputQuery_RequestLogin(const char* user, const char* password)
{
    return Request(DIALOG_LOGIN, user, password, nullptr);
}

void Dialog_CompleteRequest(int32_t id, int32_t status, const std::string& text)
{
    MutexHold hold(DsMutex());
    DIALOG_REQ_CONTEXT* request = FindWaiting(id);
    if (request == nullptr) return;
    request->answer_status = status;
    request->answer = text;
    Dialog_CutText(&request->answer, DIALOG_TEXT_MAX);
    request->answer_second.clear();
    request->status = REQUEST_FINISHED;
}

void Dialog_CompleteLogin(int32_t id, bool ok, const std::string& user, const std::string& password)
{
    MutexHold hold(DsMutex());
    DIALOG_REQ_CONTEXT* request = FindWaiting(id);
    if (request == nullptr) return;
    request->answer = ok ? user : "";
    request->answer_second = ok ? password : "";
    Dialog_CutText(&request->answer, DIALOG_TEXT_MAX);
    Dialog_CutText(&request->answer_second, DIALOG_TEXT_MAX);
    // The status is the name's length in bytes after cutting, plus one: "anna" gives 5. An empty
    // name gives 0, the same as a cancelled login, even when ok is true.
    request->answer_status = request->answer.empty() ? 0 : int32_t(request->answer.size()) + 1;
    request->status = REQUEST_FINISHED;
}

const DIALOG_REQ_CONTEXT* Dialog_Shown() { return g_open; }

// Closes the dialog but leaves its request pending and unanswered; with g_open cleared, PollOpen
// no longer polls for it.
void Dialog_CloseShown()
{
    if (g_open == nullptr) return;
    g_open = nullptr;
    if (g_provider.close) g_provider.close();
}

int32_t Dialog_PendingCount()
{
    int32_t n = 0;
    for (const DIALOG_REQ_CONTEXT* r = g_pending; r != nullptr; r = r->next_pending) ++n;
    return n;
}

void Dialog_Reset()
{
    g_provider = DialogProvider{};
    g_services = DialogServices{};
    // The records themselves are freed with the request list, whose cleanup
    // unlinks them; whatever is left is forgotten.
    g_pending = nullptr;
    g_open = nullptr;
}
