// Box2D, opened by the first world (or the first shape a check builds): a
// run without physics never maps it. The code calls Box2D as if linked to
// it; box2d_library.cpp stands in for each function and object it uses
// (box2d_symbols.h), filled in when the library is opened. A Box2D function
// reached before that opens it too, as a safety net: the entry points below
// open it first, so that a missing library is a report, not the end of the
// process, and the copied objects are in place before any virtual call
// through a shape made here.
#pragma once

#include <string>

// Opens the library once for the process and fills in every function and
// object; later calls answer the same. False, with "Could not load NAME:
// why" in *error when given, when the library or one of its entries is
// missing (nothing is filled in then).
bool Box2DLibrary_Load(std::string* error = nullptr);
// Box2DLibrary_Load, its failure reported as a runtime error (not fatal):
// the caller then makes nothing.
bool Box2DLibrary_Require();
// The file name Box2DLibrary_Load opens; a test points it elsewhere before the first load.
void Box2DLibrary_SetName(const char* name);  // [for tests]
