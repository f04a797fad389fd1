// Shared libraries loaded at run time (external functions, extensions and
// optional vendor glue). Handles are opaque; a failed call leaves its reason
// for OS_LibraryError.
#pragma once

#include <string>

struct OSLibrary;

// Loads path as given: a name with a '/' is opened as that file, a bare name
// goes through the system's search. Null on failure.
OSLibrary* OS_LoadLibrary(const std::string& path);
// The address of an exported symbol, or null.
void* OS_FindSymbol(OSLibrary* library, const char* name);
// Unloads; null is ignored.
void OS_FreeLibrary(OSLibrary* library);
// The reason the last load or look-up on this thread failed ("" when none).
std::string OS_LibraryError();
