// Request packets of the debugger link, as a connected debugger sends them:
// the input is the command word and its body, behind the three header
// words the framing has already checked. Replies go back on the
// connection, where a thread of this program reads them away.
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "data/buffer.h"
#include "fuzz_support.h"
#include "net/debug/link.h"
#include "net/socket.h"
#include "os/system/net_socket.h"

namespace {

kxSocket* Connection()
{
    static kxSocket* connection = [] {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
        // The debugger's end: whatever the runner replies is read and dropped.
        std::thread([reader = ends[1]] {
            char scratch[65536];
            while (OS_SocketRecv(reader, scratch, sizeof scratch, 0) > 0) {
            }
        }).detach();
        // As the link's server accepts its debugger: with a reply buffer of
        // the server's size.
        auto* made = new kxSocket(ends[0], SOCKET_TCP, true);
        made->debugger = true;
        made->reply_buffer = std::make_unique<Buffer_Base>(131072, BUFFER_GROW, 1);
        return made;
    }();
    return connection;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (Fuzz_StartGame(), Fuzz_DisarmBuiltins(), true);
    (void)started;
    kxSocket* connection = Connection();
    const uint32_t words[3] = {kDebugPacketMagic, kDebugPacketHeaderSize, uint32_t(sizeof words + size)};
    std::vector<uint8_t> packet(sizeof words);
    std::memcpy(packet.data(), words, sizeof words);
    packet.insert(packet.end(), data, data + size);
    ProcessDebugPacket(connection, packet.data(), int64_t(packet.size()));
    return 0;
}
