// The decoders of JPEG, GIF and DXT-compressed DDS images and the PNG reader
// and writer, each loaded by the first image of its kind that needs it: a run
// that reads none maps none of them (libpng brings zlib). Each library's
// entries are resolved once, together; a missing library or entry is
// reported by its _Load.
#pragma once

#include <gif_lib.h>
#include <png.h>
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

// libpng's entries by their names without the png_ prefix. png_jmpbuf is
// set_longjmp_fn(png, longjmp, sizeof(jmp_buf)).
#define PNG_LIBRARY_FUNCTIONS(X) \
    X(create_read_struct) \
    X(create_write_struct) \
    X(create_info_struct) \
    X(destroy_read_struct) \
    X(destroy_write_struct) \
    X(error) \
    X(longjmp) \
    X(set_longjmp_fn) \
    X(get_io_ptr) \
    X(set_read_fn) \
    X(set_write_fn) \
    X(set_sig_bytes) \
    X(set_user_limits) \
    X(set_keep_unknown_chunks) \
    X(read_info) \
    X(read_update_info) \
    X(read_image) \
    X(get_color_type) \
    X(get_bit_depth) \
    X(get_valid) \
    X(get_image_width) \
    X(get_image_height) \
    X(get_rowbytes) \
    X(set_strip_16) \
    X(set_expand_gray_1_2_4_to_8) \
    X(set_palette_to_rgb) \
    X(set_tRNS_to_alpha) \
    X(set_gray_to_rgb) \
    X(set_filler) \
    X(set_bgr) \
    X(set_interlace_handling) \
    X(set_IHDR) \
    X(write_info) \
    X(write_image) \
    X(write_end)

struct PngLibrary {
#define PNG_LIBRARY_ENTRY(name) decltype(png_##name)* name;
    PNG_LIBRARY_FUNCTIONS(PNG_LIBRARY_ENTRY)
#undef PNG_LIBRARY_ENTRY
};

// Each library, loaded on the first call; null when it cannot be, with the
// reason in *error when error is given.
const JpegLibrary* JpegLibrary_Load(std::string* error = nullptr);
const GifLibrary* GifLibrary_Load(std::string* error = nullptr);
const SquishLibrary* SquishLibrary_Load(std::string* error = nullptr);
const PngLibrary* PngLibrary_Load(std::string* error = nullptr);
// The file names the loads open; a test points one elsewhere before its first load.
void JpegLibrary_SetName(const char* name);  // [for tests]
void GifLibrary_SetName(const char* name);  // [for tests]
void SquishLibrary_SetName(const char* name);  // [for tests]
void PngLibrary_SetName(const char* name);  // [for tests]
