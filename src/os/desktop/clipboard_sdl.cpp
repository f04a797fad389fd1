#include "os/desktop/clipboard.h"

#include <SDL2/SDL.h>

bool OS_ClipboardHasText()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    return SDL_HasClipboardText() == SDL_TRUE;
}

bool OS_ClipboardGetText(std::string* utf8)
{
    utf8->clear();
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    // SDL answers an empty text (never null) when there is nothing or on failure.
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return false;
    utf8->assign(text);
    SDL_free(text);
    return !utf8->empty();
}

void OS_ClipboardSetText(const char* utf8)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_SetClipboardText(utf8 != nullptr ? utf8 : "");
}
