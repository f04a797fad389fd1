// DDS images, the form a texture page may take besides PNG. The reader
// gives the top mip level of the first surface as device colour words
// (bytes B, G, R, A in memory): DXT1 to DXT5 blocks (DXT2 and DXT4, the
// premultiplied forms, read as DXT3 and DXT5, as the device samples them)
// and the uncompressed layouts that bit masks describe (RGB with or
// without alpha, luminance, alpha alone; 8 to 32 bits a pixel). The file
// must hold every mip level it declares; later levels, cube faces and
// volume slices are not read. Anything else is refused with a message on
// the error console, before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The size from the header, checked as the decoder checks it (the data holds
// every level); false when the decoder would refuse the image.
bool DDS_GetSize(const uint8_t* data, size_t size, int* width, int* height);
// A width x height block from the memory manager (MM_FREE), or null.
uint32_t* DDS_Decode(const uint8_t* data, size_t size, int* width, int* height);

// The layouts the writer makes: DXT blocks (compressed with libsquish) or
// uncompressed 32-bit A8R8G8B8.
enum class DDSFormat { kDXT1, kDXT3, kDXT5, kARGB };

// width x height device colour words as a DDS file; with mipmaps the whole
// chain follows, each level the 2 x 2 average of the one above. Empty (and
// the reason on the error console) when the block coder cannot be loaded.
std::vector<uint8_t> DDS_Encode(const uint32_t* pixels, int width, int height, DDSFormat format, bool mipmaps);
