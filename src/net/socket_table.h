// The socket table behind scripts' socket and server ids, the per-frame
// update that drives every socket and server, and the networking events
// (Other 68), which run at once on the instances listed for them with one
// shared map in async_load, emptied before every event.
//
// Endpoints and servers that leave the table while network work is under
// way (an event destroying its own socket) are closed at once but freed
// only when that work returns, so no reader touches freed memory.
#pragma once

#include <cstdint>

#include "os/system/net_socket.h"

struct kxServer;
struct kxSocket;

constexpr int32_t kSocketTableSize = 1024;
constexpr int32_t OTHER_NETWORKING = 68;

// NetworkEventType.
constexpr int32_t NETWORK_EVENT_CONNECT = 1;
constexpr int32_t NETWORK_EVENT_DISCONNECT = 2;
constexpr int32_t NETWORK_EVENT_DATA = 3;
constexpr int32_t NETWORK_EVENT_NONBLOCKING_CONNECT = 4;

struct NetworkSocketSlot {
    bool used = false;
    bool owned = false;  // a server's client, read by its server
    kxSocket* endpoint = nullptr;
    kxServer* server = nullptr;
};

// The slot of an id; null outside the table.
NetworkSocketSlot* Network_Slot(int32_t id);
// The used slot's own endpoint (a server's: its server socket); null otherwise.
kxSocket* Network_Endpoint(int32_t id);

int32_t Network_AllocSlot();
// A slot for a client a server accepted: none when only the last few are
// free, which are kept for the game's own sockets and servers, so
// connecting peers can never take them all.
constexpr int32_t kSlotsKeptForGame = 8;
int32_t Network_AllocClientSlot();
int32_t Network_FreeSlot(kxSocket* endpoint);
void Network_DestroySocket(int32_t id);
void Network_ProcessServers();
// Before a blocking connect to `port`: a stream server of this process
// listening there is served until it has accepted every connection waiting
// on it, so the connect finds room in its queue (the game waits in the
// call; its server would otherwise accept only once a frame).
void Network_ServeOwnServer(int port);
void Network_Update();
void Network_Shutdown();
void Network_ResetEventMap();

void Network_PostConnectEvent(int32_t server_id, int32_t socket_id, int32_t port, int32_t other_port, const char* ip,
                              bool connect);
void Network_PostDataEvent(int32_t socket_id, int32_t buffer, int32_t size);
void Network_PostNonBlockingConnectEvent(int32_t socket_id, bool succeeded);

int64_t Network_SendUdp(int32_t id, const char* host, int port, int32_t buffer, int64_t size, bool framed);
// Answers the server's id or -1 (with the runtime errors of misuse).
int32_t Network_CreateServer(int32_t kind, int port, int32_t max_clients, bool raw, uint32_t bind_ip);

// Held while network work may run events; leaving the outermost frees what
// left the table meanwhile.
struct NetworkWork {
    NetworkWork();
    ~NetworkWork();
    NetworkWork(const NetworkWork&) = delete;
    NetworkWork& operator=(const NetworkWork&) = delete;
};
// Deletes now, or once the outermost NetworkWork ends.
void Network_Retire(kxSocket* endpoint);
void Network_Retire(kxServer* server);

// Registers the network_* built-ins; the table is emptied first.
void InitNetworkingFunctions();
// Every socket destroyed, settings, debugger hooks and the event map's handle back to the start.
void Network_Reset();
