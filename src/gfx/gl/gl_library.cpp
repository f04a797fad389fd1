#include "gfx/gl/gl_library.h"

#include "os/files/dynamic_library.h"

const GLLibrary* g_gl_library = nullptr;

namespace {

OSLibraryOnce<GLLibrary> g_library {{"libepoxy.so.0", "", nullptr}};  // the run-time name of the package the build compiles against

bool ResolveGL(OSLibraryEntries& l, GLLibrary& gl)
{
    bool ok = true;
#define GL_LIBRARY_RESOLVE(name) ok = l.Resolve("epoxy_gl" #name, gl.name) && ok;
    GL_LIBRARY_FUNCTIONS(GL_LIBRARY_RESOLVE)
#undef GL_LIBRARY_RESOLVE
    ok = l.Resolve("epoxy_gl_version", gl.gl_version) && ok;
    ok = l.Resolve("epoxy_has_gl_extension", gl.has_gl_extension) && ok;
    // Kept loaded for the process: a device made again uses the same entries.
    if (ok) g_gl_library = &gl;
    return ok;
}

}  // namespace

const GLLibrary* GLLibrary_Load(std::string* error) { return g_library.Load(ResolveGL, error); }

void GLLibrary_SetName(const char* name) { g_library.entries.name = name; }
