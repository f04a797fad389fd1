// Servers (kxServer): a listening stream socket that accepts, greets,
// proves and reads its clients, or a datagram socket that hands on each
// datagram; processed once per call with a zero-time readiness check. And
// the client's side of the connection handshake, blocking and stepwise.
//
// The greeting and the proof words identify a peer that speaks this
// protocol; they authenticate nobody.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "net/socket.h"

// The handshake: greeting (server to client, 17 characters and a NUL), the
// client's reply {proof 1, proof 2, 16, 0}, the server's acknowledgement
// {proof 1, proof 2, 12}, and the refusal of a client that finds no room.
constexpr char kHandshakeGreeting[18] = "ZKNET:HELLO:V1.00";
constexpr uint32_t kClientProof1 = 0x314E4B5A;
constexpr uint32_t kClientProof2 = 0x444E4148;
constexpr uint32_t kServerProof1 = 0x314B4341;
constexpr uint32_t kServerProof2 = 0x56524553;
constexpr char kRefusal[] = "ZK:BYE";  // sent without its NUL
constexpr int32_t kGreetingSize = 18;
constexpr int32_t kClientReplySize = 16;
constexpr int32_t kAcknowledgementSize = 12;

constexpr int32_t kSocketSetCapacity = 1024;
// The listening queue of a stream server; the system holds one more.
constexpr int32_t kListenBacklog = 5;
constexpr int32_t kServerMaxClients = 1014;

// The debugger link's part in its own server's clients; empty until the
// link exists.
struct NetDebuggerHooks {
    void (*clear_breakpoints)() = nullptr;
    void (*set_paused)(bool paused) = nullptr;
    void (*set_connected)(bool connected) = nullptr;
    void (*destroy_ping_socket)() = nullptr;
    void (*process_packet)(kxSocket* connection, const uint8_t* data, int64_t count) = nullptr;
};
NetDebuggerHooks& Net_DebuggerHooks();
void Net_ResetDebuggerHooks();

struct SocketSet {
    std::array<kxSocket*, kSocketSetCapacity> slots {};
    int32_t count = 0;

    // Into the first empty slot (nothing when all are taken); answers 0.
    int Add(kxSocket* endpoint);
    // False when the endpoint is in no slot.
    bool Remove(kxSocket* endpoint);
    void Clear();
};

struct kxServer {
    kxSocket* server_socket = nullptr;  // owned
    SocketSet clients;
    NetBytes receive_buffer;
    int32_t reply_buffer_size = 131072;
    int32_t id = -1;
    bool raw = false;
    int32_t kind = SOCKET_TCP;
    int32_t max_clients = kServerMaxClients;
    int32_t client_count = 0;
    // Destroyed by a script during one of its events: process no further.
    bool closing = false;
    // The client slot the next read walk begins at: the one a spent frame
    // share left unread, so every client gets its turn.
    int32_t next_client = 0;
    // Stream passes so far: when each client was last found with nothing to read.
    uint64_t passes = 0;
    // Accepting failed for lack of descriptors and that was reported; an
    // accept that succeeds again clears it.
    bool out_of_descriptors = false;

    explicit kxServer(bool raw);
    ~kxServer();
    kxServer(const kxServer&) = delete;
    kxServer& operator=(const kxServer&) = delete;

    // Binds the given address (scripts' servers every address, tests and the
    // debugger link loopback); answers 0 or negative.
    int Start(int32_t kind, int port, int32_t max_clients, bool debugger, uint32_t bind_ip);
    void SetId(int32_t id);
    int Process();
    void ProcessStream();
    void ProcessDatagrams();
    void OnData(kxSocket* endpoint, const uint8_t* data, int64_t count);
    bool RemoveClient(kxSocket* endpoint);
    void Refuse(kxSocket* endpoint);
    void Destroy();

private:
    void AcceptOne();
    // Takes the waiting client off the queue without a descriptor of its own
    // (there is none left) and closes it, with the refusal on a framed server.
    void RefuseWithoutDescriptor();
    void ReadClient(kxSocket* endpoint);
    void Disconnect(kxSocket* endpoint);
    // Disconnects the clients whose greeting went unanswered for the time-out.
    void EndSilentHandshakes();
    // On a raw server: clients whose first bytes of what could be a header
    // got no more this pass (see kxSocket::AgeHeaderStart).
    void AgeHeaderStarts();
};
