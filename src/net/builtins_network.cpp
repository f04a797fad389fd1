// The network_* built-ins: fetch the arguments, find the slot and the
// buffer, call the socket, set the result.
#include <algorithm>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "net/http_client.h"
#include "net/server.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "script/builtins/builtin_registry.h"

namespace {

// A send's bytes: the buffer's first size bytes, never more than it holds.
int64_t SendSize(const Buffer_Base* b, int32_t size) { return std::clamp<int64_t>(size, 0, b->size); }

// Shared by both create built-ins: takes a slot, hangs a new endpoint with its read buffer on it,
// and returns the slot's index, which scripts then use as the socket id. The slot's endpoint is
// filled in last, once the endpoint is set up.
int32_t CreateSocket(int32_t kind)
{
    Net_EnsureStarted();
    if (kind == SOCKET_BLUETOOTH) Error_ReportRuntime("Error: Bluetooth not yet implemented", false);
    const int32_t id = Network_AllocSlot();
    // A negative id must leave here, before Network_Slot is asked for a slot with it.
    if (id < 0) {
        Error_ReportRuntime("Cannot allocate any more sockets", false);
        return -1;
    }
    NetworkSocketSlot* slot = Network_Slot(id);
    // A script's own socket: the update reads it.
    slot->owned = false;
    auto* endpoint = new kxSocket(kind);
    endpoint->id = id;
    endpoint->AllocReadBuffer(kScriptReadBufferSize);
    // Other kinds leave here without this call; F_NetworkCreateSocketExt makes it for them when it
    // finds the endpoint still at kNoSocket.
    if (kind == 1 || kind == 4) endpoint->CreateClientSocket();
    slot->endpoint = endpoint;
    return id;
}

void F_NetworkCreateSocket(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, CreateSocket(KXGetInt32(args, 0)));
}

// Creates the socket as network_create_socket does, then binds it to a port. The id is stored as
// the result at once and is replaced by -1 only when the bind fails.
void F_NetworkCreateSocketExt(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t kind = KXGetInt32(args, 0);
    const int32_t port = KXGetInt32(args, 1);
    const int32_t id = CreateSocket(kind);
    RValue_SetReal(result, id);
    if (id < 0) return;
    kxSocket* endpoint = Network_Endpoint(id);
    if (endpoint->socket == kNoSocket) endpoint->CreateClientSocket();
    // Kind 3 is never bound here, so its port argument goes unused. For the others a nonzero Bind
    // is a failure: the slot is given up again, since the script gets -1 and would have no id to
    // destroy it by.
    if (kind != 3 && endpoint->Bind(Net_Settings().bind_ip, port) != 0) {
        Network_DestroySocket(id);
        RValue_SetReal(result, -1);
    }
}

void F_NetworkCreateServer(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, Network_CreateServer(KXGetInt32(args, 0), KXGetInt32(args, 1), KXGetInt32(args, 2), false,
                                         Net_Settings().bind_ip));
}

// Differs from network_create_server only in the true passed as the fourth argument.
void F_NetworkCreateServerRaw(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, Network_CreateServer(KXGetInt32(args, 0), KXGetInt32(args, 1), KXGetInt32(args, 2), true,
                                         Net_Settings().bind_ip));
}

// The endpoint of a connect's socket argument; null (result 0) for misuse.
kxSocket* ConnectTarget(RValue* result, RValue* args)
{
    // Set before the checks, so every null return leaves the caller a finished result and it can
    // simply return.
    RValue_SetReal(result, 0);
    const int32_t id = KXGetInt32(args, 0);
    if (id < 0) {
        Error_ReportRuntime("Illegal socket index", false);
        return nullptr;
    }
    Net_EnsureStarted();
    // May be null as well, for an id that names no endpoint. That case reports nothing here, so
    // callers have to test the pointer.
    return Network_Endpoint(id);
}

void F_NetworkConnect(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 3) {
        Error_ReportRuntime("Illegal argument count", false);
        RValue_SetReal(result, 0);
        return;
    }
    kxSocket* endpoint = ConnectTarget(result, args);
    if (endpoint == nullptr) return;
    NetworkWork work;  // the wait runs the servers' events
    // Written on each connect, so a socket last used by network_connect_raw goes back to the
    // non-raw form.
    endpoint->raw_connection = false;
    RValue_SetReal(result, endpoint->Connect(KXGetString(args, 1), KXGetInt32(args, 2)));
}

// The raw counterpart of network_connect: it sets the flag the other way and calls ConnectTo in
// place of Connect.
void F_NetworkConnectRaw(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    kxSocket* endpoint = ConnectTarget(result, args);
    if (endpoint == nullptr) return;
    NetworkWork work;  // the servers' events may run first
    endpoint->raw_connection = true;
    RValue_SetReal(result, endpoint->ConnectTo(KXGetString(args, 1), KXGetInt32(args, 2)));
}

void F_NetworkSendPacket(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Stands as the answer when the socket or the buffer is not found; nothing is sent then.
    RValue_SetReal(result, -1);
    kxSocket* endpoint = Network_Endpoint(KXGetInt32(args, 0));
    Buffer_Base* b = Buffer_Get(KXGetInt32(args, 1));
    if (endpoint == nullptr || b == nullptr) return;
    // The size is clamped to the buffer: asking for 500 bytes of a 200-byte buffer sends 200, and
    // asking for -5 sends 0.
    RValue_SetReal(result, double(endpoint->SendPacket(b->data, SendSize(b, KXGetInt32(args, 2)))));
}

void F_NetworkSendRaw(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, -1);
    kxSocket* endpoint = Network_Endpoint(KXGetInt32(args, 0));
    Buffer_Base* b = Buffer_Get(KXGetInt32(args, 1));
    if (endpoint == nullptr || b == nullptr) return;
    RValue_SetReal(result, double(endpoint->Send(b->data, SendSize(b, KXGetInt32(args, 2)))));
}

void F_NetworkSendBroadcast(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, -1);
    Net_EnsureStarted();
    kxSocket* endpoint = Network_Endpoint(KXGetInt32(args, 0));
    Buffer_Base* b = Buffer_Get(KXGetInt32(args, 2));
    // Tested before the endpoint, so a call with neither reports the buffer. A missing socket
    // alone gives -1 without a report.
    if (b == nullptr) {
        Error_ReportRuntime("Illegal Buffer ID", false);
        return;
    }
    if (endpoint == nullptr) return;
    const int64_t size = SendSize(b, KXGetInt32(args, 3));
    const int r = endpoint->SendBroadcast(KXGetInt32(args, 1), b->data, size);
    // SendBroadcast answers 0 for success, which is turned into the byte count here: a 64-byte
    // send gives 64. Any other code is passed on as it is.
    RValue_SetReal(result, r == 0 ? double(size) : double(r));
}

// Common body of the two UDP built-ins, which differ only in framed. The buffer is named by its id
// here, and looking it up is left to Network_SendUdp.
void SendUdp(RValue* result, RValue* args, bool framed)
{
    RValue_SetReal(result, double(Network_SendUdp(KXGetInt32(args, 0), KXGetString(args, 1), KXGetInt32(args, 2),
                                           KXGetInt32(args, 3), KXGetInt32(args, 4), framed)));
}

void F_NetworkSendUdp(RValue* result, CInstance*, CInstance*, int, RValue* args) { SendUdp(result, args, true); }
void F_NetworkSendUdpRaw(RValue* result, CInstance*, CInstance*, int, RValue* args) { SendUdp(result, args, false); }

void F_NetworkResolve(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Net_EnsureStarted();
    RValue_CreateString(result, Net_ResolveText(KXGetString(args, 0)).c_str());
}

void F_NetworkDestroy(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    Network_DestroySocket(KXGetInt32(args, 0));
}

// Gives 0 when the id has no endpoint, otherwise what SetTimeouts returns.
void F_NetworkSetTimeout(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 0);
    kxSocket* endpoint = Network_Endpoint(KXGetInt32(args, 0));
    if (endpoint == nullptr) return;
    RValue_SetReal(result, endpoint->SetTimeouts(KXGetInt32(args, 1), KXGetInt32(args, 2)));
}

// The endpoint of its own that a slot holds (not a server's socket).
kxSocket* OwnEndpoint(int32_t id)
{
    const NetworkSocketSlot* slot = Network_Slot(id);
    // A used slot may still hold a null endpoint, so callers test the result in either case.
    return slot != nullptr && slot->used ? slot->endpoint : nullptr;
}

// Argument 0 picks the setting and decides what argument 1 means: a value for 0 and 1, which
// change the shared NetSettings, or a socket id for 2 to 4, which touch that one endpoint.
void F_NetworkSetConfig(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 0);
    NetSettings& settings = Net_Settings();
    switch (KXGetInt32(args, 0)) {
    case 0: settings.connect_timeout_ms = KXGetInt32(args, 1); break;
    // Read as a real and compared with 0.5, so 1 turns it on while 0 and 0.5 turn it off.
    case 1: settings.non_blocking_connect = KXGetReal(args, 1) > 0.5; break;
    case 2:
    case 3:
        // Setting 2 turns the flag on and 3 turns it off. An id without an endpoint of its own
        // changes nothing, and the result stays 0.
        if (kxSocket* endpoint = OwnEndpoint(KXGetInt32(args, 1))) endpoint->reliable = KXGetInt32(args, 0) == 2;
        break;
    case 4:
        if (kxSocket* endpoint = OwnEndpoint(KXGetInt32(args, 1))) RValue_SetReal(result, endpoint->SetLinger());
        break;
    default:
        Error_ReportRuntime("network_set_config : unknown parameter", false);
        RValue_SetReal(result, -1);
        break;
    }
}

struct RoutineRow {
    const char* name;
    int arg_count;
    BuiltinRoutine routine;
};

// Apart from network_connect the routines index args without looking at argc, so a row's count
// must cover the highest index its routine reads: network_send_udp reads args 0 to 4 and is listed
// with 5.
const RoutineRow kRoutines[] = {
    {"network_create_socket", 1, F_NetworkCreateSocket},
    {"network_create_socket_ext", 2, F_NetworkCreateSocketExt},
    {"network_create_server", 3, F_NetworkCreateServer},
    {"network_create_server_raw", 3, F_NetworkCreateServerRaw},
    {"network_connect", 3, F_NetworkConnect},
    {"network_connect_raw", 3, F_NetworkConnectRaw},
    {"network_send_packet", 3, F_NetworkSendPacket},
    {"network_send_raw", 3, F_NetworkSendRaw},
    {"network_send_broadcast", 4, F_NetworkSendBroadcast},
    {"network_send_udp", 5, F_NetworkSendUdp},
    {"network_send_udp_raw", 5, F_NetworkSendUdpRaw},
    {"network_resolve", 1, F_NetworkResolve},
    {"network_destroy", 1, F_NetworkDestroy},
    {"network_set_timeout", 3, F_NetworkSetTimeout},
    {"network_set_config", 2, F_NetworkSetConfig},
};

}  // namespace

void InitNetworkingFunctions()
{
    // Has to come before the loop, which overwrites the slots: an endpoint pointer still held
    // there would be lost.
    Network_Shutdown();
    // The result is dereferenced untested, so Network_Slot must give a slot for each index below
    // kSocketTableSize.
    for (int32_t k = 0; k < kSocketTableSize; ++k) *Network_Slot(k) = NetworkSocketSlot();
    for (const RoutineRow& row : kRoutines) Builtin_Register(row.name, row.routine, row.arg_count, 0);
    InitHttpFunctions();
}
