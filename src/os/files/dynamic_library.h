// Shared libraries loaded at run time (external functions, extensions and
// optional vendor glue). Handles are opaque; a failed call leaves its reason
// for OS_LibraryError.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

struct OSLibrary;

// Loads path as given: a name with a '/' is opened as that file, a bare name
// goes through the system's search. Null on failure.
OSLibrary* OS_LoadLibrary(const std::string& path);
// The library when the process has it mapped already (linked, or loaded by
// anyone), without loading it; null otherwise.
OSLibrary* OS_FindLoadedLibrary(const std::string& path);
// The address of an exported symbol, or null.
void* OS_FindSymbol(OSLibrary* library, const char* name);
// The size in bytes its library's symbol table gives the object exported at
// address (as OS_FindSymbol answers it); 0 when no symbol starts there.
size_t OS_SymbolSize(const void* address);
// Unloads; null is ignored.
void OS_FreeLibrary(OSLibrary* library);
// The reason the last load or look-up on this thread failed ("" when none).
std::string OS_LibraryError();

// A library whose entries a caller resolves together, once, and keeps for the
// process (threads may still be inside it). The first thing missing is the
// error: the library itself ("cannot load NAME (why)") or an entry
// ("NAME: no ENTRY").
struct OSLibraryEntries {
    std::string name;
    std::string error;
    OSLibrary* library = nullptr;

    // Loads the library by name; false (and error set) when it does not load.
    bool Open();
    template <typename F>
    bool Resolve(const char* symbol, F*& entry)
    {
        entry = reinterpret_cast<F*>(OS_FindSymbol(library, symbol));
        if (entry == nullptr && error.empty()) error = name + ": no " + symbol;
        return entry != nullptr;
    }
};

// A table T of a library's entries, filled once, on the first Load, by
// fill(entries, table) (false when an entry is missing) and then kept for the
// process. Every later Load answers the same table, or null with the same
// reason; once loaded, a Load is one load of the table's address, so a caller
// per character or per checksum may keep its table here.
template <typename T>
struct OSLibraryOnce {
    OSLibraryEntries entries;
    std::once_flag once {};
    T table {};
    std::atomic<const T*> loaded {nullptr};

    template <typename Fill>
    const T* Load(Fill fill, std::string* error)
    {
        if (const T* done = loaded.load(std::memory_order_acquire)) return done;
        std::call_once(once, [&] {
            if (entries.Open() && fill(entries, table)) loaded.store(&table, std::memory_order_release);
        });
        const T* done = loaded.load(std::memory_order_acquire);
        if (done == nullptr && error != nullptr) *error = entries.error;
        return done;
    }
};
