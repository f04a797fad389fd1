// What a peer sends on the runner's sockets, over the loopback: a client of
// a server with the connection handshake, a client of a raw server, the
// server a non-blocking network_connect reaches (the client's side of the
// handshake), or datagrams to a datagram server. The first byte chooses the
// role and how the bytes are cut into sends; between sends the runner's
// networking update runs, as once a frame. Each pass takes a share of a few
// messages, so a piece holds more than a frame's worth and the rest waits in
// the socket for later passes.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "net/server.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "os/system/net_socket.h"

namespace {

struct Listening {
    int handshake_server = -1, raw_server = -1, datagram_server = -1;
    int handshake_port = 0, raw_port = 0, datagram_port = 0;
    OsSocket peer_server = kNoSocket;  // ours, for the runner to connect to
    int peer_port = 0;
};

// A loopback port free a moment ago.
int FreePort(bool datagram)
{
    const OsSocket s = OS_SocketOpen(datagram);
    OS_SocketBind(s, kIpLoopback, 0);
    int port = 0;
    OS_SocketLocal(s, nullptr, &port);
    OS_SocketClose(s);
    return port;
}

int Server(int kind, bool raw, int* port)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        *port = FreePort(kind == 1);
        const int id = Network_CreateServer(kind, *port, 8, raw, kIpLoopback);
        if (id >= 0) return id;
    }
    std::abort();
}

const Listening& Listen()
{
    static const Listening listening = [] {
        // Low enough that an input can pass the process's limit on bytes of
        // unfinished messages.
        Net_Settings().incomplete_limit = 2048;
        Net_Settings().read_messages_per_pass = 8;
        Listening l;
        l.handshake_server = Server(0, false, &l.handshake_port);
        l.raw_server = Server(0, true, &l.raw_port);
        l.datagram_server = Server(1, false, &l.datagram_port);
        l.peer_server = OS_SocketOpen(false);
        OS_SocketSetReuseAddress(l.peer_server);
        OS_SocketBind(l.peer_server, kIpLoopback, 0);
        OS_SocketListen(l.peer_server, 4);
        OS_SocketLocal(l.peer_server, nullptr, &l.peer_port);
        return l;
    }();
    return listening;
}

void Update(int passes)
{
    for (int i = 0; i < passes; ++i) Network_Update();
}

int Clients(int server)
{
    const NetworkSocketSlot* slot = Network_Slot(server);
    return slot != nullptr && slot->server != nullptr ? slot->server->client_count : 0;
}

// Passes until what the peer left in its socket has been read and its
// leaving seen, at most enough for every message the bytes could hold.
void Drain(int server, size_t size)
{
    for (size_t pass = 0; pass < size / 8 + 8 && Clients(server) > 0; ++pass) Network_Update();
}

// Sends the bytes in pieces of `piece`, with an update after each.
void SendInPieces(OsSocket s, const uint8_t* data, size_t size, size_t piece, bool datagrams, int port)
{
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        if (datagrams) OS_SocketSendTo(s, data + at, int64_t(n), kIpLoopback, port);
        else OS_SocketSend(s, data + at, int64_t(n));
        Update(2);
    }
    Update(2);
}

// Closes at once with a reset: no connection lingers in TIME_WAIT.
void CloseNow(OsSocket s)
{
    OS_SocketSetLinger(s, true, 0);
    OS_SocketClose(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    const Listening& l = Listen();
    if (size < 1) return 0;
    const uint8_t role = data[0] & 3;
    const size_t piece = data[0] & 0x80 ? 1 + (data[0] >> 2 & 0x1F) : 4096;
    data += 1;
    size -= 1;
    if (role == 3) {
        const OsSocket s = OS_SocketOpen(true);
        SendInPieces(s, data, size, piece, true, l.datagram_port);
        OS_SocketClose(s);
        Update(int(size / 8) + 2);  // every datagram waiting is read
        return 0;
    }
    if (role == 2) {
        // The runner connects without blocking and reads our greeting.
        Fuzz_Call("network_set_config", {RValue_MakeReal(1), RValue_MakeReal(1)});
        const double id = Fuzz_CallReal("network_create_socket", {RValue_MakeReal(0)});
        Fuzz_Call("network_connect", {RValue_MakeReal(id), Fuzz_Text("127.0.0.1"), RValue_MakeReal(l.peer_port)});
        OsPollEntry wait;
        wait.socket = l.peer_server;
        wait.want_read = true;
        OS_SocketPoll(&wait, 1, 1000);
        const OsSocket accepted = OS_SocketAccept(l.peer_server, nullptr, nullptr);
        if (accepted != kNoSocket) {
            Update(2);
            SendInPieces(accepted, data, size, piece, false, 0);
            CloseNow(accepted);
            Update(int(size / 8) + 3);
        }
        Fuzz_Call("network_destroy", {RValue_MakeReal(id)});
        Fuzz_Call("network_set_config", {RValue_MakeReal(1), RValue_MakeReal(0)});
        return 0;
    }
    const OsSocket s = OS_SocketOpen(false);
    if (OS_SocketConnect(s, kIpLoopback, role == 0 ? l.handshake_port : l.raw_port) != 0) std::abort();
    Update(2);  // accepted, greeted
    SendInPieces(s, data, size, piece, false, 0);
    CloseNow(s);
    Update(3);
    Drain(role == 0 ? l.handshake_server : l.raw_server, size);  // the rest, and the disconnection
    return 0;
}
