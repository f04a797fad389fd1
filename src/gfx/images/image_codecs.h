// Image decoders and the PNG writer. Decoders read from memory and give
// 32-bit device colour words (bytes B, G, R, A in memory), rows top to
// bottom. Sizes and lengths are checked before anything is allocated: a
// truncated or corrupt image is refused with a message on the error console,
// never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/memory/size_limits.h"

// Largest side of an image made at run time (a texture page, a bitmap).
constexpr int kImageMaxSide = int(SIZE_MAX_IMAGE_SIDE);

// Whether an image of width x height may be decoded: at most the pixels of
// an image made at run time, of any side (Size_PixelsFit). Every decoder of
// PNG, JPEG and GIF asks before it allocates or decodes anything; a refusal
// is said on the error console, naming the reader.
bool Image_SizeAllowed(int64_t width, int64_t height, const char* reader);

// What an image's header declares, read without decoding anything: the size
// of a PNG, JPEG or DDS image, of a GIF's screen and of each of its frames.
// kUnknown: none of those forms, or a header that cannot be read (the decoder
// refuses such an image itself); kTooLarge: a size past the bound, which the
// decoders refuse. A texture page whose image declares too much is refused
// with its data file, by the runner and by `datafile check` alike.
enum class ImageDeclared { kUnknown, kAllowed, kTooLarge };
ImageDeclared Image_CheckDeclared(const uint8_t* data, size_t size, int64_t* width, int64_t* height);
// The same for a JPEG file read a piece at a time (`read` answers how many
// bytes it put at `into` from `offset`, none past the end): the segments
// before its frame header are passed over, not read, so one after
// megabytes of them costs a few pieces.
using ImageRead = std::function<size_t(uint64_t offset, uint8_t* into, size_t count)>;
ImageDeclared Image_CheckDeclaredJPEG(const ImageRead& read, int64_t* width, int64_t* height);
// Frames of one GIF read past the first (which alone is decoded).
constexpr int kImageMaxGifFrames = 4096;

// The texture scale (1 = full size) that `scaled` PNG reads halve by; below 1 counts as 1.
void Texture_SetScale(int scale);
int Texture_GetScale();

// The PNG reader holds one decoded image at a time (PNG_FreeImage releases it).
// scaled: halve the image while the global texture scale allows.
const uint32_t* PNG_LoadImage(const uint8_t* data, size_t size, int* width, int* height, bool scaled);
void PNG_FreeImage();
// The size from the header alone; false and -1, -1 when it is no readable PNG.
bool PNG_GetSize(const uint8_t* data, size_t size, int* width, int* height, bool scaled);
// In place allowed: destination (x, y) is the truncated average of the 2 x 2 block.
void PNG_Downscale2x(int new_width, int new_height, uint32_t* destination, int old_width, int old_height,
                     const uint32_t* source);

// New width x height pixel blocks from the memory manager (MM_FREE), or null.
uint32_t* JPEG_Decode(const uint8_t* data, size_t size, int* width, int* height);
uint32_t* GIF_Decode(const uint8_t* data, size_t size, int* width, int* height);

bool Image_IsPNG(const uint8_t* data, size_t size);
bool Image_IsJPEG(const uint8_t* data, size_t size);
bool Image_IsGIF(const uint8_t* data, size_t size);
bool Image_IsDDS(const uint8_t* data, size_t size);  // the reader is image_dds.h
// Any of the four, by its first bytes; a block from the memory manager or null.
uint32_t* Image_Decode(const uint8_t* data, size_t size, int* width, int* height);

// Writes width x height pixels given as bytes R, G, B, A to a PNG file.
// The same into memory (tests and tools).
bool PNG_Encode(const uint8_t* rgba, int width, int height, uint8_t** out, size_t* out_size);
