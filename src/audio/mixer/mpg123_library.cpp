/*
 * Binds libmpg123 at run time: the first Mpg123Library_Load has ResolveMpg123 fill one table of
 * entry points, which later callers share, so a changed library name counts only before that load.
 */
#include "audio/mixer/mpg123_library.h"

#include "os/files/dynamic_library.h"

namespace {

// The run-time name of the package the build compiles against.
OSLibraryOnce<Mpg123Library> g_mpg123_library {{"libmpg123.so.0", "", nullptr}};

bool ResolveMpg123(OSLibraryEntries& l, Mpg123Library& m)
{
    bool ok = l.Resolve("mpg123_init", m.init);
    // The lookup stands left of && so that it runs even after an earlier entry has failed;
    // swapped, one missing name would skip the rest.
    ok = l.Resolve("mpg123_new", m.make) && ok;
    ok = l.Resolve("mpg123_delete", m.destroy) && ok;
    ok = l.Resolve("mpg123_param", m.param) && ok;
    ok = l.Resolve("mpg123_open", m.open) && ok;
    ok = l.Resolve("mpg123_getformat", m.getformat) && ok;
    ok = l.Resolve("mpg123_format_none", m.format_none) && ok;
    ok = l.Resolve("mpg123_format", m.format) && ok;
    ok = l.Resolve("mpg123_read", m.read) && ok;
    ok = l.Resolve("mpg123_seek", m.seek) && ok;
    // Once, before any handle is made.
    if (ok) m.init();
    return ok;
}

}  // namespace

const Mpg123Library* Mpg123Library_Load(std::string* error) { return g_mpg123_library.Load(ResolveMpg123, error); }

void Mpg123Library_SetName(const char* name) { g_mpg123_library.entries.name = name; }
