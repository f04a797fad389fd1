/*
 * Binds four image libraries at run time and hands them out as tables of function pointers. One
 * static OSLibraryOnce per library pairs its file name with its table; each _Load passes that
 * object the matching Resolve function, which looks up the exported names and stores what it finds
 * in the table. The SetName functions change the name in the same static object, so they have to
 * run before the first load.
 */
#include "gfx/images/image_libraries.h"

#include "os/files/dynamic_library.h"

namespace {

// The run-time names of the packages the build compiles against.
OSLibraryOnce<JpegLibrary> g_jpeg_library {{"libjpeg.so.62", "", nullptr}};
OSLibraryOnce<GifLibrary> g_gif_library {{"libgif.so.7", "", nullptr}};
OSLibraryOnce<SquishLibrary> g_squish_library {{"libsquish.so.0", "", nullptr}};
OSLibraryOnce<PngLibrary> g_png_library {{"libpng16.so.16", "", nullptr}};

bool ResolveJpeg(OSLibraryEntries& l, JpegLibrary& j)
{
    bool ok = l.Resolve("jpeg_std_error", j.std_error);
    // The lookup stands left of && so that it runs even after an earlier one failed; with the
    // operands swapped, the first miss would skip the remaining names.
    ok = l.Resolve("jpeg_CreateDecompress", j.create_decompress) && ok;
    ok = l.Resolve("jpeg_destroy_decompress", j.destroy_decompress) && ok;
    ok = l.Resolve("jpeg_mem_src", j.mem_src) && ok;
    ok = l.Resolve("jpeg_read_header", j.read_header) && ok;
    ok = l.Resolve("jpeg_start_decompress", j.start_decompress) && ok;
    ok = l.Resolve("jpeg_read_scanlines", j.read_scanlines) && ok;
    ok = l.Resolve("jpeg_finish_decompress", j.finish_decompress) && ok;
    ok = l.Resolve("jpeg_resync_to_restart", j.resync_to_restart) && ok;
    return ok;
}

bool ResolveGif(OSLibraryEntries& l, GifLibrary& g)
{
    bool ok = l.Resolve("DGifOpen", g.open);
    ok = l.Resolve("DGifCloseFile", g.close_file) && ok;
    ok = l.Resolve("DGifGetRecordType", g.get_record_type) && ok;
    ok = l.Resolve("DGifGetImageDesc", g.get_image_desc) && ok;
    ok = l.Resolve("DGifGetExtension", g.get_extension) && ok;
    ok = l.Resolve("DGifGetExtensionNext", g.get_extension_next) && ok;
    ok = l.Resolve("DGifGetCode", g.get_code) && ok;
    ok = l.Resolve("DGifGetCodeNext", g.get_code_next) && ok;
    ok = l.Resolve("DGifGetLine", g.get_line) && ok;
    return ok;
}

bool ResolveSquish(OSLibraryEntries& l, SquishLibrary& s)
{
    // squish::Decompress(u8*, void const*, int) and
    // squish::CompressMasked(u8 const*, int, void*, int, float*).
    bool ok = l.Resolve("_ZN6squish10DecompressEPhPKvi", s.decompress);
    // Mangled names encode the parameter types, so a library whose function takes other parameters
    // fails to resolve here.
    ok = l.Resolve("_ZN6squish14CompressMaskedEPKhiPviPf", s.compress_masked) && ok;
    return ok;
}

bool ResolvePng(OSLibraryEntries& l, PngLibrary& p)
{
    bool ok = true;
// For create_read_struct this looks up "png_create_read_struct" and stores it in
// p.create_read_struct. The list that expands it also declares the members of PngLibrary, so a
// name added there is both declared and resolved.
#define PNG_LIBRARY_RESOLVE(name) ok = l.Resolve("png_" #name, p.name) && ok;
    PNG_LIBRARY_FUNCTIONS(PNG_LIBRARY_RESOLVE)
#undef PNG_LIBRARY_RESOLVE
    return ok;
}

}  // namespace

const JpegLibrary* JpegLibrary_Load(std::string* error) { return g_jpeg_library.Load(ResolveJpeg, error); }
const GifLibrary* GifLibrary_Load(std::string* error) { return g_gif_library.Load(ResolveGif, error); }
const SquishLibrary* SquishLibrary_Load(std::string* error) { return g_squish_library.Load(ResolveSquish, error); }
const PngLibrary* PngLibrary_Load(std::string* error) { return g_png_library.Load(ResolvePng, error); }

void JpegLibrary_SetName(const char* name) { g_jpeg_library.entries.name = name; }
void GifLibrary_SetName(const char* name) { g_gif_library.entries.name = name; }
void SquishLibrary_SetName(const char* name) { g_squish_library.entries.name = name; }
void PngLibrary_SetName(const char* name) { g_png_library.entries.name = name; }
