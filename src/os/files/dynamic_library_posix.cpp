#include "os/files/dynamic_library.h"

#include <dlfcn.h>

namespace {
thread_local std::string g_error;

void TakeError() {
  const char* text = dlerror();
  g_error = text ? text : "";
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
