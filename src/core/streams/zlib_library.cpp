/*
 * Binds the zlib functions at run time: the first load runs ResolveZlib over the opened library to
 * fill the table, and a name set later comes too late.
 */
#include "core/streams/zlib_library.h"

#include "os/files/dynamic_library.h"

namespace {

OSLibraryOnce<ZlibLibrary> g_zlib_library {{"libz.so.1", "", nullptr}};  // the run-time name of the package the build compiles against

bool ResolveZlib(OSLibraryEntries& l, ZlibLibrary& z)
{
    bool ok = l.Resolve("inflateInit_", z.inflate_init);
    // The lookup stands left of the && so it still runs after an earlier entry failed.
    ok = l.Resolve("inflate", z.inflate_run) && ok;
    ok = l.Resolve("inflateEnd", z.inflate_end) && ok;
    ok = l.Resolve("deflateInit_", z.deflate_init) && ok;
    ok = l.Resolve("deflate", z.deflate_run) && ok;
    ok = l.Resolve("deflateEnd", z.deflate_end) && ok;
    ok = l.Resolve("crc32", z.crc32_run) && ok;
    return ok;
}

}  // namespace

const ZlibLibrary* ZlibLibrary_Load(std::string* error) { return g_zlib_library.Load(ResolveZlib, error); }

void ZlibLibrary_SetName(const char* name) { g_zlib_library.entries.name = name; }
