#include "os/desktop/message_box.h"

#include "os/desktop/sdl_library.h"
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "os/system/termination.h"

namespace {

enum ButtonId { kAbort = 1, kIgnore = 2, kCopy = 3 };

// Message boxes break lines at LF; the report's CR LF pairs would show the CR.
std::string display_text(const char* text)
{
    std::string out;
    for (const char* p = text; *p != 0; ++p)
        if (*p != '\r') out += *p;
    return out;
}

}  // namespace

MessageBoxChoice OS_ShowErrorBox(const char* caption, const char* text, bool canIgnore)
{
    if (!Sdl_Load() || (sdl::WasInit(SDL_INIT_VIDEO) == 0 && sdl::InitSubSystem(SDL_INIT_VIDEO) != 0)) return MessageBoxChoice::NotShown;
    const std::string shown = display_text(text);
    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    // Escape (and closing the box) answers Ignore when allowed, else Abort.
    buttons[count++] = {canIgnore ? 0u : static_cast<Uint32>(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT), kAbort, "Abort"};
    if (canIgnore) buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIgnore, "Ignore"};
    buttons[count++] = {0, kCopy, "Copy"};
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_ERROR, nullptr, caption, shown.c_str(), count, buttons, nullptr};
    int chosen = -1;
    if (sdl::ShowMessageBox(&data, &chosen) != 0) return MessageBoxChoice::NotShown;
    if (chosen == kCopy) return MessageBoxChoice::Copy;
    if (chosen == kAbort) return MessageBoxChoice::Abort;
    if (chosen == kIgnore) return MessageBoxChoice::Ignore;
    return canIgnore ? MessageBoxChoice::Ignore : MessageBoxChoice::Abort;
}

bool OS_ShowMessage(const char* caption, const char* text, bool information)
{
    if (!Sdl_Load() || (sdl::WasInit(SDL_INIT_VIDEO) == 0 && sdl::InitSubSystem(SDL_INIT_VIDEO) != 0)) return false;
    const std::string shown = display_text(text);
    const Uint32 kind = information ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING;
    return sdl::ShowSimpleMessageBox(kind, caption, shown.c_str(), nullptr) == 0;
}

QuestionAnswer OS_ShowQuestion(const char* caption, const char* text)
{
    if (!Sdl_Load() || (sdl::WasInit(SDL_INIT_VIDEO) == 0 && sdl::InitSubSystem(SDL_INIT_VIDEO) != 0)) return QuestionAnswer::NotShown;
    enum { kNo = 0, kYes = 1 };
    const std::string shown = display_text(text);
    // No button takes Escape: the box closes by Yes or No only.
    const SDL_MessageBoxButtonData buttons[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"}, {0, kNo, "No"}};
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, nullptr, caption, shown.c_str(), 2, buttons, nullptr};
    for (int shown_times = 0; shown_times < kQuestionShowsMax; ++shown_times) {
        int chosen = -1;
        if (sdl::ShowMessageBox(&data, &chosen) != 0) return QuestionAnswer::NotShown;
        if (chosen == kYes) return QuestionAnswer::Yes;
        if (chosen == kNo) return QuestionAnswer::No;
        if (OS_TerminationRequested()) return QuestionAnswer::NotShown;
        // Closed by its close box: shown again.
    }
    return QuestionAnswer::NotShown;
}

namespace {

pid_t g_box_process = 0;

// The copy of the box process the window system's library forks to show a
// box: killed by the system when the box process ends, however it ends.
void InBoxCopy()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != g_box_process) _exit(1);  // it already ended
}

}  // namespace

void OS_BoxesEndOnSignal()
{
    if (Sdl_Load()) sdl::SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_box_process = getpid();
    pthread_atfork(nullptr, nullptr, InBoxCopy);
}
