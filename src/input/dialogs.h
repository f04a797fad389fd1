// Dialogs that ask the player things. Modal forms block and answer at once;
// asynchronous forms answer a request id, show their dialogs one at a time,
// oldest first, while the game runs, and deliver each answer as the
// asynchronous dialog event (63) with a map of the answer. What shows the
// dialogs is a provider chosen at start-up (a system box, a helper program,
// or nothing when headless); null provider entries answer as the player
// cancelling, and an asynchronous request is then answered at the next pass.
#pragma once

#include <cstdint>
#include <string>

#include "runner/base/async_requests.h"

constexpr int32_t DIALOG_EVENT = 63;
// Entered texts are cut to this many bytes, on a character boundary.
constexpr size_t DIALOG_TEXT_MAX = 8193;

enum DialogKind : int32_t { DIALOG_INPUT = 0, DIALOG_QUESTION = 1, DIALOG_MESSAGE = 2, DIALOG_LOGIN = 3 };

// An asynchronous dialog request, on the shared request list while it waits.
struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    DIALOG_REQ_CONTEXT* next_pending = nullptr;  // towards older requests
    std::string text1;  // the caption, or the default user name (login)
    std::string text2;  // the prompt or text, or the default password (login)
    std::string text3;  // the default text (text entry)
    int32_t kind = DIALOG_INPUT;
    // The answer, set when the dialog is closed.
    int32_t answer_status = 0;
    std::string answer;         // the text, or the user name (login)
    std::string answer_second;  // the password (login)
};

// The file choosers' request: the filter is "desc|pattern;pattern|...".
struct FileChooserRequest {
    bool save = false;
    std::string filter, name, directory, title;
};

struct DialogProvider {
    void (*message)(const char* caption, const char* text) = nullptr;
    bool (*question)(const char* caption, const char* text) = nullptr;
    // False on Cancel.
    bool (*get_string)(const char* caption, const char* prompt, const char* default_text, std::string* out) = nullptr;
    // False when nothing was chosen.
    bool (*choose_file)(const FileChooserRequest& request, std::string* out) = nullptr;
    // Shows the dialog of an asynchronous request; its answer comes through
    // Dialog_CompleteRequest or Dialog_CompleteLogin, now or later.
    void (*open)(const DIALOG_REQ_CONTEXT& request) = nullptr;
    // Every asynchronous pass while a dialog is open.
    void (*poll)() = nullptr;
    // The open dialog's request went away unanswered (shutdown).
    void (*close)() = nullptr;
};
void Dialog_SetProvider(const DialogProvider& provider);
const DialogProvider& Dialog_Provider();  // [for tests]

// A field of a result map: a text, or a number when text is null.
struct DialogMapField {
    const char* key;
    const char* text;
    double number;
};
struct DialogServices {
    // The window caption, which the dialogs take as theirs.
    const char* (*caption)() = nullptr;
    void (*leave_fullscreen)() = nullptr;
    // A new map of the fields; -1 when none can be made.
    int32_t (*make_map)(const DialogMapField* fields, int32_t count) = nullptr;
};
DialogServices& Dialog_Services();

// Modal forms; texts already have '#' turned into line breaks.
void InputQuery_ShowMessage(const char* text);  // [for tests]
bool InputQuery_ShowQuestion(const char* text);
// True on OK with the entered text in *out; false on Cancel, *out untouched.
bool InputQuery_GetString(const char* prompt, const char* default_text, std::string* out);
// The chosen file; false when cancelled.
bool IO_ChooseFile(const FileChooserRequest& request, std::string* out);

// Asynchronous forms; each answers the request id.
int32_t InputQuery_RequestInput(const char* prompt, const char* default_text);
int32_t InputQuery_RequestQuestion(const char* text);
int32_t InputQuery_RequestMessage(const char* text);
int32_t InputQuery_RequestLogin(const char* user, const char* password);

// A shown dialog's answer; an id no longer waiting is ignored. Status 1 for
// OK or Yes, 0 for Cancel or No.
void Dialog_CompleteRequest(int32_t id, int32_t status, const std::string& text);
// The login answer: status user-name bytes + 1, or 0 for an empty name.
void Dialog_CompleteLogin(int32_t id, bool ok, const std::string& user, const std::string& password);

// The request whose dialog is shown (the oldest pending), null when none.
const DIALOG_REQ_CONTEXT* Dialog_Shown();  // [for tests]
int32_t Dialog_PendingCount();  // [for tests]
// The game ends: the dialog shown goes (its program ended), unanswered, and
// no other opens; the requests stay on the request list until it is freed.
void Dialog_CloseShown();

// Cuts a text to `limit` bytes without splitting a character.
void Dialog_CutText(std::string* text, size_t limit);

// Provider and services back to none (the requests belong to the request list).
void Dialog_Reset();
