// FreeType, loaded by the first font made from a file: a run that makes none
// maps neither it nor the compression libraries it links. The entries are
// resolved once, together; a missing library or entry is reported by
// FreeTypeLibrary_Load.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

struct FreeTypeLibrary {
    decltype(FT_Init_FreeType)* init_freetype;
    decltype(FT_Done_FreeType)* done_freetype;
    decltype(FT_Open_Face)* open_face;
    decltype(FT_New_Memory_Face)* new_memory_face;
    decltype(FT_Done_Face)* done_face;
    decltype(FT_Set_Char_Size)* set_char_size;
    decltype(FT_Select_Charmap)* select_charmap;
    decltype(FT_Get_First_Char)* get_first_char;
    decltype(FT_Get_Next_Char)* get_next_char;
    decltype(FT_Get_Char_Index)* get_char_index;
    decltype(FT_Load_Char)* load_char;
    decltype(FT_Load_Glyph)* load_glyph;
    decltype(FT_Render_Glyph)* render_glyph;
};

// The library, loaded on the first call; null when it cannot be, with the
// reason in *error when error is given.
const FreeTypeLibrary* FreeTypeLibrary_Load(std::string* error = nullptr);
// The file name FreeTypeLibrary_Load opens; a test points it elsewhere before the first load.
void FreeTypeLibrary_SetName(const char* name);  // [for tests]
