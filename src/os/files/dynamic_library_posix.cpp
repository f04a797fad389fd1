#include "os/files/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {
thread_local std::string g_error;

void TakeError() {
  const char* text = dlerror();
  g_error = text ? text : "";
}

// True when a loaded object's file is called `name`; objects are loaded by
// the names programs and libraries ask for, which for a library is its
// run-time name.
bool NamedAmongLoaded(const std::string& name) {
  struct Search {
    const std::string* name;
    bool found;
  } search{&name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        const char* file = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const char* slash = std::strrchr(file, '/');
        s->found = *s->name == (slash != nullptr ? slash + 1 : file);
        return s->found ? 1 : 0;
      },
      &search);
  return search.found;
}
}  // namespace

OSLibrary* OS_LoadLibrary(const std::string& path) {
  dlerror();
  // RTLD_LOCAL keeps one library's symbols from resolving another's.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    TakeError();
    return nullptr;
  }
  g_error.clear();
  return static_cast<OSLibrary*>(handle);
}

OSLibrary* OS_FindLoadedLibrary(const std::string& path) {
  // A bare name not among the loaded objects' file names: asking the loader
  // would map and unmap its cache of the system's libraries, and an unmap in
  // a process with threads stops every CPU they ran on.
  if (path.find('/') == std::string::npos && !NamedAmongLoaded(path)) {
    g_error = path + ": not loaded";
    return nullptr;
  }
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle) {
    TakeError();
    return nullptr;
  }
  g_error.clear();
  return static_cast<OSLibrary*>(handle);
}

void* OS_FindSymbol(OSLibrary* library, const char* name) {
  if (!library || !name) {
    g_error = "no library";
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(library, name);
  if (!symbol) {
    TakeError();
    if (g_error.empty()) g_error = std::string("symbol ") + name + " is null";
    return nullptr;
  }
  g_error.clear();
  return symbol;
}

void OS_FreeLibrary(OSLibrary* library) {
  if (library) dlclose(library);
}

std::string OS_LibraryError() { return g_error; }

bool OSLibraryEntries::Open()
{
    library = OS_LoadLibrary(name);
    if (library == nullptr) error = "cannot load " + name + " (" + OS_LibraryError() + ")";
    return library != nullptr;
}
