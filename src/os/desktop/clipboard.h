// The desktop clipboard's text, through the video driver (which must be up:
// a window exists). Without a driver the clipboard reads as empty and writes
// are dropped.
#pragma once

#include <string>

bool OS_ClipboardHasText();
// The clipboard's text in UTF-8; false (and an empty text) when it holds none.
bool OS_ClipboardGetText(std::string* utf8);
// An empty text empties the clipboard.
void OS_ClipboardSetText(const char* utf8);
