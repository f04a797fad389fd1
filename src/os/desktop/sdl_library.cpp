#include "os/desktop/sdl_library.h"

#include "os/files/dynamic_library.h"

namespace sdl {
#define OS_SDL_DEFINE(name) decltype(&::SDL_##name) name = nullptr;
OS_SDL_ENTRIES(OS_SDL_DEFINE)
#undef OS_SDL_DEFINE
}  // namespace sdl

namespace {

// The run-time name of the package the build compiles against.
OSLibraryEntries g_library {"libSDL2-2.0.so.0", "", nullptr};
bool g_loaded = false;
bool g_tried = false;    // a failed load is not tried again: the reason stays
bool g_probed = false;   // looked once for a copy already in the process

bool ResolveAll()
{
    bool ok = true;
#define OS_SDL_RESOLVE(name) ok = g_library.Resolve("SDL_" #name, sdl::name) && ok;
    OS_SDL_ENTRIES(OS_SDL_RESOLVE)
#undef OS_SDL_RESOLVE
    return ok;
}

}  // namespace

bool Sdl_Load(std::string* error)
{
    if (Sdl_Loaded()) return true;
    if (!g_tried) {
        g_tried = true;
        g_loaded = g_library.Open() && ResolveAll();
    }
    if (!g_loaded && error != nullptr) *error = g_library.error;
    return g_loaded;
}

bool Sdl_Loaded()
{
    if (g_loaded || g_probed) return g_loaded;
    g_probed = true;
    if (OSLibrary* present = OS_FindLoadedLibrary(g_library.name)) {
        g_library.library = present;
        g_loaded = ResolveAll();
        if (!g_loaded) g_tried = true;
    }
    return g_loaded;
}

void Sdl_SetLibraryName(const char* name)
{
    if (g_loaded) return;
    g_library = OSLibraryEntries {name, "", nullptr};
    g_tried = g_probed = false;
}
