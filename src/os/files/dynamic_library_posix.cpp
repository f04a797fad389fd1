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

// The run-time name (DT_SONAME) an object was built with, or null. The
// loader relocates the dynamic section's addresses in place on most systems
// but not all, so an address below the object's base is taken as unrelocated.
const char* SonameOf(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    const auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    ElfW(Addr) strtab = 0;
    ElfW(Xword) soname = 0;
    bool has_soname = false;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
      if (d->d_tag == DT_STRTAB) strtab = d->d_un.d_ptr;
      if (d->d_tag == DT_SONAME) {
        soname = d->d_un.d_val;
        has_soname = true;
      }
    }
    if (!has_soname || strtab == 0) return nullptr;
    if (strtab < info->dlpi_addr) strtab += info->dlpi_addr;
    return reinterpret_cast<const char*>(strtab + soname);
  }
  return nullptr;
}

// True when a loaded object's file or run-time name is `name`: the loader
// finds an object by either (a library loaded from another file name, as an
// extension or LD_PRELOAD may, still answers to its run-time name).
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
        const char* soname = SonameOf(info);
        s->found = *s->name == (slash != nullptr ? slash + 1 : file) || (soname != nullptr && *s->name == soname);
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

size_t OS_SymbolSize(const void* address) {
  Dl_info info;
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr || info.dli_saddr != address) return 0;
  return static_cast<const ElfW(Sym)*>(entry)->st_size;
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
