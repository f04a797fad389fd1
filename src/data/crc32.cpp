// zlib's crc32 inverts the register on the way in and out; undoing both gives
// the raw register this family keeps.
#include "data/crc32.h"

#include <climits>
#include <mutex>
#include <string>

#include "core/streams/zlib_library.h"
#include "core/system/console.h"

namespace {

// Without zlib a checksum still answers (peers would otherwise refuse every
// datagram as damaged): a bit at a time, said once, naming the library.
uint32_t CRC32_Bitwise(const uint8_t* p, size_t length, uint32_t crc, const std::string& why)
{
    static std::once_flag said;
    std::call_once(said, [&] { ErrorConsole->Output("CRC32: %s (checksums done without it)\n", why.c_str()); });
    for (size_t i = 0; i < length; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

}  // namespace

uint32_t CRC32_Update(const void* bytes, size_t length, uint32_t crc)
{
    const auto* p = static_cast<const Bytef*>(bytes);
    const ZlibLibrary* z = ZlibLibrary_Load();
    if (z == nullptr) {
        std::string why;
        ZlibLibrary_Load(&why);
        return CRC32_Bitwise(p, length, crc, why);
    }
    uLong c = ~crc & 0xFFFFFFFFu;
    while (length > 0) {
        const uInt chunk = length > UINT_MAX ? UINT_MAX : uInt(length);
        c = z->crc32_run(c, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return ~uint32_t(c);
}

uint32_t CRC32_Calc(const void* bytes, size_t length) { return CRC32_Update(bytes, length, 0xFFFFFFFFu); }
