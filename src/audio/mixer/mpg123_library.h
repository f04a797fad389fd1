// libmpg123, loaded by the first MP3 song opened: a run that plays none maps
// none of it. The entries are resolved once, together; a missing library or
// entry is reported by Mpg123Library_Load.
#pragma once

#include <mpg123.h>

#include <string>

struct Mpg123Library {
    decltype(mpg123_init)* init;
    decltype(mpg123_new)* make;
    decltype(mpg123_delete)* destroy;
    decltype(mpg123_param)* param;
    decltype(mpg123_open)* open;
    decltype(mpg123_getformat)* getformat;
    decltype(mpg123_format_none)* format_none;
    decltype(mpg123_format)* format;
    decltype(mpg123_read)* read;
    decltype(mpg123_seek)* seek;
};

// The library, loaded (and started) on the first call; null when it cannot
// be, with the reason in *error when error is given.
const Mpg123Library* Mpg123Library_Load(std::string* error = nullptr);
// The file name Mpg123Library_Load opens; a test points it elsewhere before the first load.
void Mpg123Library_SetName(const char* name);  // [for tests]
