// Sprites made while the game runs: loaded from image files, copied from
// other sprites, or made empty. Files are looked up in the save area, then in
// the game's folder. A file slot is only added once its sprite loaded. Web
// addresses (http:// and https://) download in the background: Sprite_Add
// answers a named slot without frames at once, Sprite_Replace false, and the
// image-loaded event follows either way; the alpha forms refuse them.
#pragma once

int Sprite_Add(const char* name, int frames, bool precise, bool remove_background, bool smooth, int origin_x,
               int origin_y);
bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool remove_background, bool smooth,
                    int origin_x, int origin_y);
// Load with the background removed, no smoothing and the file's alpha kept.
int Sprite_AddAlpha(const char* name, int frames, bool precise, int origin_x, int origin_y);
bool Sprite_ReplaceAlpha(int index, const char* name, int frames, bool precise, int origin_x, int origin_y);
// A copy whose frames are its own bitmaps (data-file frames read back from
// their pages at their untrimmed size); -1 for a missing sprite.
int Sprite_Duplicate(int index);
// The destination slot (inside the table) becomes a copy of the source.
bool Sprite_Assign(int destination, int source);
// An empty sprite named "__newsprite<index>".
int Sprite_AddEmpty();
// Instances of the current room showing the sprite recompute their boxes.
void Sprite_MarkInstancesDirty(int index);
