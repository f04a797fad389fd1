// zlib, loaded by the first stream inflated, report packed or checksum run:
// a run that does none of these maps it not at all. The entries are resolved
// once, together; a missing library or entry is reported by ZlibLibrary_Load.
#pragma once

#include <zlib.h>

#include <string>

struct ZlibLibrary {
    decltype(inflateInit_)* inflate_init;  // what inflateInit stands for, with ZLIB_VERSION and sizeof(z_stream)
    decltype(inflate)* inflate_run;
    decltype(inflateEnd)* inflate_end;
    decltype(deflateInit_)* deflate_init;  // what deflateInit stands for, likewise
    decltype(deflate)* deflate_run;
    decltype(deflateEnd)* deflate_end;
    decltype(crc32)* crc32_run;
};

// The library, loaded on the first call; null when it cannot be, with the
// reason in *error when error is given. Once loaded, a call is one load.
const ZlibLibrary* ZlibLibrary_Load(std::string* error = nullptr);
// The file name ZlibLibrary_Load opens; a test points it elsewhere before the first load.
void ZlibLibrary_SetName(const char* name);  // [for tests]
