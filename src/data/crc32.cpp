// libdeflate's crc32, which the runner links for its data file's chunks
// anyway, inverts the register on the way in and out; undoing both gives the
// raw register this family keeps. No checksum waits for zlib to be opened.
#include "data/crc32.h"

#include <libdeflate.h>

uint32_t CRC32_Update(const void* bytes, size_t length, uint32_t crc)
{
    return ~libdeflate_crc32(~crc, bytes, length);
}

uint32_t CRC32_Calc(const void* bytes, size_t length) { return CRC32_Update(bytes, length, 0xFFFFFFFFu); }
