// Tremor, the integer Ogg Vorbis decoder, loaded by the first Ogg sound
// opened: a run that plays none maps neither it nor libogg. The entries are
// resolved once, together; a missing library or entry is reported by
// VorbisLibrary_Load.
#pragma once

#include <tremor/ivorbisfile.h>

#include <string>

struct VorbisLibrary {
    decltype(ov_open)* open;
    decltype(ov_open_callbacks)* open_callbacks;
    decltype(ov_clear)* clear;
    decltype(ov_info)* info;
    decltype(ov_read)* read;
    decltype(ov_raw_seek)* raw_seek;
    decltype(ov_time_seek)* time_seek;
    decltype(ov_pcm_seek)* pcm_seek;
    decltype(ov_pcm_tell)* pcm_tell;
    decltype(ov_pcm_total)* pcm_total;
};

// The library, loaded on the first call; null when it cannot be, with the
// reason in *error when error is given.
const VorbisLibrary* VorbisLibrary_Load(std::string* error = nullptr);
// The loaded library, for calls on a stream that one of its opens made.
const VorbisLibrary& Vorbis();
// The file name VorbisLibrary_Load opens; a test points it elsewhere before the first load.
void VorbisLibrary_SetName(const char* name);  // [for tests]
