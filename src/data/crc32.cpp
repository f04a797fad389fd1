// zlib's crc32 inverts the register on the way in and out; undoing both gives
// the raw register this family keeps.
#include "data/crc32.h"

#include <climits>
#include <cstring>
#include <zlib.h>

uint32_t CRC32_Update(const void* bytes, size_t length, uint32_t crc)
{
    uLong c = ~crc & 0xFFFFFFFFu;
    const auto* p = static_cast<const Bytef*>(bytes);
    while (length > 0) {
        const uInt chunk = length > UINT_MAX ? UINT_MAX : uInt(length);
        c = crc32(c, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return ~uint32_t(c);
}

uint32_t CRC32_Calc(const void* bytes, size_t length) { return CRC32_Update(bytes, length, 0xFFFFFFFFu); }
