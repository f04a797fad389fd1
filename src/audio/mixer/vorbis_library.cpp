/*
 * Binds the Tremor decoder's functions at run time through one shared load-once holder.
 * VorbisLibrary_Load has ResolveVorbis fill the function table, and Vorbis hands that same table
 * out unchecked, so a load must have succeeded before its pointers are called.
 */
#include "audio/mixer/vorbis_library.h"

#include "os/files/dynamic_library.h"

namespace {

// The run-time name of the package the build compiles against.
OSLibraryOnce<VorbisLibrary> g_vorbis_library {{"libvorbisidec.so.1", "", nullptr}};

bool ResolveVorbis(OSLibraryEntries& l, VorbisLibrary& v)
{
    bool ok = l.Resolve("ov_open", v.open);
    // Resolve stands left of &&, so the remaining entries are still looked up after one fails.
    ok = l.Resolve("ov_open_callbacks", v.open_callbacks) && ok;
    ok = l.Resolve("ov_clear", v.clear) && ok;
    ok = l.Resolve("ov_info", v.info) && ok;
    ok = l.Resolve("ov_read", v.read) && ok;
    ok = l.Resolve("ov_raw_seek", v.raw_seek) && ok;
    ok = l.Resolve("ov_time_seek", v.time_seek) && ok;
    ok = l.Resolve("ov_pcm_seek", v.pcm_seek) && ok;
    ok = l.Resolve("ov_pcm_tell", v.pcm_tell) && ok;
    ok = l.Resolve("ov_pcm_total", v.pcm_total) && ok;
    return ok;
}

}  // namespace

const VorbisLibrary* VorbisLibrary_Load(std::string* error) { return g_vorbis_library.Load(ResolveVorbis, error); }

const VorbisLibrary& Vorbis() { return g_vorbis_library.table; }

void VorbisLibrary_SetName(const char* name) { g_vorbis_library.entries.name = name; }
