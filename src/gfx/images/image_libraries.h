// The decoders of JPEG, GIF and DXT-compressed DDS images, each loaded by the
// first image of its kind: a run that reads none maps none of them. Each
// library's entries are resolved once, together; a missing library or entry
// is reported by its _Load.
#pragma once

#include <gif_lib.h>
#include <squish.h>
// clang-format off
#include <cstdio>   // jpeglib.h needs FILE first
#include <jpeglib.h>
// clang-format on

#include <string>

struct JpegLibrary {
    decltype(jpeg_std_error)* std_error;
    decltype(jpeg_CreateDecompress)* create_decompress;  // what jpeg_create_decompress stands for
    decltype(jpeg_destroy_decompress)* destroy_decompress;
    decltype(jpeg_mem_src)* mem_src;
    decltype(jpeg_read_header)* read_header;
    decltype(jpeg_start_decompress)* start_decompress;
    decltype(jpeg_read_scanlines)* read_scanlines;
    decltype(jpeg_finish_decompress)* finish_decompress;
    decltype(jpeg_resync_to_restart)* resync_to_restart;
};

struct GifLibrary {
    decltype(DGifOpen)* open;
    decltype(DGifCloseFile)* close_file;
    decltype(DGifGetRecordType)* get_record_type;
    decltype(DGifGetImageDesc)* get_image_desc;
    decltype(DGifGetExtension)* get_extension;
    decltype(DGifGetExtensionNext)* get_extension_next;
    decltype(DGifGetCode)* get_code;
    decltype(DGifGetCodeNext)* get_code_next;
    decltype(DGifGetLine)* get_line;
};

// A C++ library: its entries are found by their exported (mangled) names.
struct SquishLibrary {
    decltype(squish::Decompress)* decompress;
    decltype(squish::CompressMasked)* compress_masked;
};

// Each library, loaded on the first call; null when it cannot be, with the
// reason in *error when error is given.
const JpegLibrary* JpegLibrary_Load(std::string* error = nullptr);
const GifLibrary* GifLibrary_Load(std::string* error = nullptr);
const SquishLibrary* SquishLibrary_Load(std::string* error = nullptr);
// The file names the loads open; a test points one elsewhere before its first load.
void JpegLibrary_SetName(const char* name);  // [for tests]
void GifLibrary_SetName(const char* name);  // [for tests]
void SquishLibrary_SetName(const char* name);  // [for tests]
