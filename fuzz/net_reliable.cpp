// Datagrams arriving on a socket marked reliable: checked, acknowledged,
// taken as acknowledgements of datagrams the runner sent, delivered or
// dropped as duplicates; the clock moves on between them so acknowledgements
// and resends fall due. Each datagram is one length byte, a flags byte (bit
// 0: give it the right checksum, as a sender does; bits 1-2: which of four
// peers sent it; bits 3-7: seconds that pass after it) and its bytes from
// the type word on.
#include <vector>

#include "core/system/timing.h"
#include "data/crc32.h"
#include "fuzz_support.h"
#include "net/reliable.h"

namespace {

int Socket()
{
    static const int id = [] {
        const int made = int(Fuzz_CallReal("network_create_socket_ext", {RValue_MakeReal(1), RValue_MakeReal(0)}));
        Fuzz_Call("network_set_config", {RValue_MakeReal(2), RValue_MakeReal(made)});
        return made;
    }();
    return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    const int socket = Socket();
    Rely_Reset();
    // Three datagrams of ours wait for acknowledgement (ids 1 to 3).
    const double buffer = Fuzz_CallReal("buffer_create", {RValue_MakeReal(8), RValue_MakeReal(0), RValue_MakeReal(1)});
    for (int i = 0; i < 3; ++i) Rely_Send(socket, "127.0.0.1", 9, int32_t(buffer), 8);
    Fuzz_Call("buffer_delete", {RValue_MakeReal(buffer)});
    size_t at = 0;
    std::vector<uint8_t> datagram;
    while (at + 2 <= size) {
        const size_t length = data[at];
        const uint8_t flags = data[at + 1];
        at += 2;
        const size_t n = length < size - at ? length : size - at;
        datagram.assign(4, 0);
        datagram.insert(datagram.end(), data + at, data + at + n);
        at += n;
        uint32_t crc = (flags & 1) ? CRC32_Calc(datagram.data() + 4, datagram.size() - 4) : 0x12345678u;
        for (int k = 0; k < 4; ++k) datagram[size_t(k)] = uint8_t(crc >> (8 * k));
        Rely_Receive(socket, datagram.data(), int64_t(datagram.size()), "127.0.0.1", 40000 + (flags >> 1 & 3));
        Timing_SleepMicroseconds(int64_t(flags >> 3) * 1000000);
        Rely_Update();
    }
    Rely_Reset();
    return 0;
}
