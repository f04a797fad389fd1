/*
 * Fills a table of FreeType function pointers from a shared library opened at run time.
 * FreeTypeLibrary_Load hands ResolveFreeType to the one global loader, whose stored file name
 * FreeTypeLibrary_SetName can replace.
 */
#include "draw/text/freetype_library.h"

#include "os/files/dynamic_library.h"

namespace {

// The run-time name of the package the build compiles against.
OSLibraryOnce<FreeTypeLibrary> g_freetype_library {{"libfreetype.so.6", "", nullptr}};

bool ResolveFreeType(OSLibraryEntries& l, FreeTypeLibrary& f)
{
    bool ok = l.Resolve("FT_Init_FreeType", f.init_freetype);
    // The call stands to the left of "&& ok" so that it still runs after an earlier entry has
    // failed. Swapping the operands would skip the remaining lookups and leave their pointers
    // unresolved.
    ok = l.Resolve("FT_Done_FreeType", f.done_freetype) && ok;
    ok = l.Resolve("FT_Open_Face", f.open_face) && ok;
    ok = l.Resolve("FT_New_Memory_Face", f.new_memory_face) && ok;
    ok = l.Resolve("FT_Done_Face", f.done_face) && ok;
    ok = l.Resolve("FT_Set_Char_Size", f.set_char_size) && ok;
    ok = l.Resolve("FT_Select_Charmap", f.select_charmap) && ok;
    ok = l.Resolve("FT_Get_First_Char", f.get_first_char) && ok;
    ok = l.Resolve("FT_Get_Next_Char", f.get_next_char) && ok;
    ok = l.Resolve("FT_Get_Char_Index", f.get_char_index) && ok;
    ok = l.Resolve("FT_Load_Char", f.load_char) && ok;
    ok = l.Resolve("FT_Load_Glyph", f.load_glyph) && ok;
    ok = l.Resolve("FT_Render_Glyph", f.render_glyph) && ok;
    return ok;
}

}  // namespace

const FreeTypeLibrary* FreeTypeLibrary_Load(std::string* error)
{
    return g_freetype_library.Load(ResolveFreeType, error);
}

void FreeTypeLibrary_SetName(const char* name) { g_freetype_library.entries.name = name; }
