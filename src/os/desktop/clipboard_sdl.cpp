#include "os/desktop/clipboard.h"

#include "os/desktop/headless.h"
#include "os/desktop/sdl_library.h"
#include "os/desktop/window.h"

namespace {

// A headless run's clipboard: the text SDL's offscreen driver keeps in the
// process, from the moment the displays answer.
std::string g_headless_text;

bool HeadlessVideo() { return OS_Headless() && OS_DisplayCount() > 0; }

bool SdlVideo() { return !OS_Headless() && Sdl_Loaded() && sdl::WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

bool OS_ClipboardHasText()
{
    if (HeadlessVideo()) return !g_headless_text.empty();
    if (!SdlVideo()) return false;
    return sdl::HasClipboardText() == SDL_TRUE;
}

bool OS_ClipboardGetText(std::string* utf8)
{
    utf8->clear();
    if (HeadlessVideo()) {
        *utf8 = g_headless_text;
        return !utf8->empty();
    }
    if (!SdlVideo()) return false;
    // SDL answers an empty text (never null) when there is nothing or on failure.
    char* text = sdl::GetClipboardText();
    if (text == nullptr) return false;
    utf8->assign(text);
    sdl::free(text);
    return !utf8->empty();
}

void OS_ClipboardSetText(const char* utf8)
{
    if (HeadlessVideo()) {
        g_headless_text = utf8 != nullptr ? utf8 : "";
        return;
    }
    if (!SdlVideo()) return;
    sdl::SetClipboardText(utf8 != nullptr ? utf8 : "");
}
