#include "gfx/gl/gl_library.h"

#include <mutex>

#include "os/files/dynamic_library.h"

const GLLibrary* g_gl_library = nullptr;

namespace {

std::once_flag g_once;
GLLibrary g_entries {};
OSLibraryEntries g_library {"libepoxy.so.0", "", nullptr};  // the run-time name of the package the build compiles against

void LoadOnce()
{
    if (!g_library.Open()) return;
    GLLibrary& gl = g_entries;
    bool ok = true;
#define GL_LIBRARY_RESOLVE(name) ok = g_library.Resolve("epoxy_gl" #name, gl.name) && ok;
    GL_LIBRARY_FUNCTIONS(GL_LIBRARY_RESOLVE)
#undef GL_LIBRARY_RESOLVE
    ok = g_library.Resolve("epoxy_gl_version", gl.gl_version) && ok;
    ok = g_library.Resolve("epoxy_has_gl_extension", gl.has_gl_extension) && ok;
    // Kept loaded for the process: a device made again uses the same entries.
    if (ok) g_gl_library = &g_entries;
}

}  // namespace

const GLLibrary* GLLibrary_Load(std::string* error)
{
    std::call_once(g_once, LoadOnce);
    if (g_gl_library == nullptr && error != nullptr) *error = g_library.error;
    return g_gl_library;
}

void GLLibrary_SetName(const char* name) { g_library.name = name; }
