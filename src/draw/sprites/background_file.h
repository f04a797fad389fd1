// Backgrounds loaded from image files at run time (PNG, JPEG or GIF, told
// apart by their first bytes). Names are looked up in the save area first,
// then in the game's folder. A file that is found but does not decode keeps
// no slot: the add forms answer -1 and the replace forms false. Web addresses
// (http:// and https://) download in the background: the add form answers its
// new slot at once, the replace form false, and the image-loaded event
// follows either way.
#pragma once

#include <cstddef>
#include <cstdint>

class CBackground;

int Background_Add(const char* name, bool remove_background, bool smooth, bool preload);
bool Background_Replace(int index, const char* name, bool remove_background, bool smooth, bool preload);
int Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int index, const char* name, bool preload);
