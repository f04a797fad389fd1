/*
 * Keeps the process-wide table that turns small ids into endpoints and servers, walks it each
 * update, and raises the networking event for scripts. The walk polls connects, lets servers
 * process, passes held sends on and reads plain sockets within the frame's read time. Each event
 * fills one shared map first and then runs with the async map id pointing at it. Scripts may
 * destroy sockets during that event, so objects leaving the table are retired and deleted when the
 * outermost NetworkWork scope ends. Code that calls into events therefore opens such a scope and
 * looks its slot up again afterwards.
 */
#include "net/socket_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/errors/error.h"
#include "core/system/notice_limit.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "data/ds/ds_value.h"
#include "net/reliable.h"
#include "net/server.h"
#include "net/socket.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"

namespace {

// A server's slot is reached through its server pointer, a plain or client slot through its
// endpoint. The update's own walk does not read a slot marked owned.
NetworkSocketSlot g_table[kSocketTableSize];
// Counts the open NetworkWork scopes. While it is above zero some caller may still hold a pointer
// to a retired object.
int32_t g_work_depth = 0;
// The slot the next update's reads begin at: the first one a spent frame
// share left unread.
int32_t g_next_read = 0;
std::vector<kxSocket*> g_retired_sockets;
std::vector<kxServer*> g_retired_servers;

void FreeRetired()
{
    // Deleting a server retires its server socket: servers first.
    while (!g_retired_servers.empty() || !g_retired_sockets.empty()) {
        // The list is swapped out before the deletes because a destructor may retire more, which
        // at depth zero re-enters this function; the nested call then finds only the new entries
        // and deletes nothing twice.
        std::vector<kxServer*> servers;
        servers.swap(g_retired_servers);
        for (kxServer* s : servers) delete s;
        std::vector<kxSocket*> sockets;
        sockets.swap(g_retired_sockets);
        for (kxSocket* s : sockets) delete s;
    }
}

// Resets the entry but deletes nothing, so a caller that still needs the server or endpoint copies
// the pointers out first.
void ClearSlot(NetworkSocketSlot& slot) { slot = NetworkSocketSlot(); }

// The event (Other, 68) on every instance of every object listed for it.
void RunNetworkingEvent()
{
    const uint64_t stamp = Instance_TakePassStamp();
    const ObjectEventList& list = Object_EventList(EVENT_OTHER, OTHER_NETWORKING);
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* object = Object_Get(list.items[k]);
        if (object == nullptr) continue;
        for (auto* node = object->instances.head; node != nullptr;) {
            CInstance* instance = node->item;
            // The next node is read before the event runs, because a script that destroys this
            // instance may take its node off the list.
            node = node->next;
            if (Event_Eligible(instance, stamp))
                PerformEvent(instance, instance, instance->object_index, EVENT_OTHER, OTHER_NETWORKING);
        }
    }
}

// Points the async map id at the event map while the scripts run, then puts the former id back, so
// an event raised inside another event's script leaves the outer id as it was.
void RunWithMap()
{
    int32_t& async_load = Async_Load();
    const int32_t before = async_load;
    async_load = DsNetworkEventMap;
    {
        // Holds deletion back until every instance has had the event, even if the first one
        // destroys the socket concerned.
        NetworkWork work;
        RunNetworkingEvent();
    }
    async_load = before;
}

// One key of an event; text null: a real.
struct EventField {
    // The key cache stores this pointer and not a copy of the text, so it must outlive the cache;
    // string literals do.
    const char* key;
    double real;
    const char* text;
};

// The event keys as values, made once: looking them up makes nothing.
std::vector<std::pair<const char*, RValue>> g_key_values;

// The result points into a vector that may move when a new key is added, so use it before asking
// for another key.
const RValue* KeyValue(const char* key)
{
    for (auto& [name, value] : g_key_values)
        if (std::strcmp(name, key) == 0) return &value;
    RValue value = RValue_MakeUndefined();
    RValue_CreateString(&value, key);
    g_key_values.emplace_back(key, value);
    return &g_key_values.back().second;
}

void FreeKeyValues()
{
    for (auto& entry : g_key_values) RValue_Free(&entry.second);
    g_key_values.clear();
}

// The same keys as the last event: new values in place. That leaves the map
// as emptying and refilling it would, without remaking every entry.
bool RewriteInPlace(CDS_Map* map, const EventField* fields, int count)
{
    // Equal size together with every distinct key found means the key sets match. All three event
    // kinds have six keys, so a data event after a connect event passes here and fails at
    // "buffer", which makes the caller rebuild the map.
    if (map->Size() != count) return false;
    // Room for eight fields; a longer event needs a larger array.
    MapEntry* entries[8] = {};
    // This first loop changes nothing, so a false answer leaves the map whole. An entry a script
    // has marked as a nested map or list also refuses, and goes through the full clear instead.
    for (int k = 0; k < count; ++k) {
        MapEntry* e = map->Find(KeyValue(fields[k].key));
        if (e == nullptr || Ds_IsMapMarked(e->value) || Ds_IsListMarked(e->value)) return false;
        entries[k] = e;
    }
    for (int k = 0; k < count; ++k) {
        RValue& value = entries[k]->value;
        if (fields[k].text == nullptr) {
            DsValue_Release(&value);
            value = RValue_MakeReal(fields[k].real);
            continue;
        }
        const char* now = value.Kind() == VALUE_STRING ? RValue_GetStringText(&value) : nullptr;
        // Unchanged text stays as it is, so a run of messages from one peer makes no new string
        // for its ip.
        if (now != nullptr && std::strcmp(now, fields[k].text) == 0) continue;
        RValue text = RValue_MakeUndefined();
        RValue_CreateString(&text, fields[k].text);
        DsValue_Assign(&value, &text);
        DsValue_Release(&text);
    }
    return true;
}

// Writes the event's keys under DsMutex into the emptied map.
void WriteEventMap(const EventField* fields, int count)
{
    // The lock ends with this function, before RunWithMap starts any script.
    MutexHold hold(DsMutex());
    CDS_Map* map = DsNetworkEventMap >= 0 ? DS_Map_Get(DsNetworkEventMap) : nullptr;
    if (map != nullptr && RewriteInPlace(map, fields, count)) return;
    Network_ResetEventMap();
    // Looked up again because the reset may have made a new map under another id.
    map = DS_Map_Get(DsNetworkEventMap);
    if (map == nullptr) return;
    for (int k = 0; k < count; ++k) map->AddKey(fields[k].key, fields[k].real, fields[k].text);
}

// Answers empty text for an id without an endpoint, never null, since a null text in an EventField
// would turn the key into a real.
const char* PeerIp(int32_t socket_id)
{
    const kxSocket* endpoint = Network_Endpoint(socket_id);
    return endpoint != nullptr ? endpoint->ip : "";
}
double PeerPort(int32_t socket_id)
{
    const kxSocket* endpoint = Network_Endpoint(socket_id);
    return endpoint != nullptr ? endpoint->port : 0;
}

}  // namespace

NetworkWork::NetworkWork() { ++g_work_depth; }

NetworkWork::~NetworkWork()
{
    if (--g_work_depth == 0) FreeRetired();
}

// Outside a NetworkWork scope the endpoint is deleted before this returns, so the caller must not
// touch it afterwards. Take it out of the table first and retire it once: a second entry would
// delete it twice.
void Network_Retire(kxSocket* endpoint)
{
    if (endpoint == nullptr) return;
    endpoint->closing = true;
    g_retired_sockets.push_back(endpoint);
    if (g_work_depth == 0) FreeRetired();
}

void Network_Retire(kxServer* server)
{
    if (server == nullptr) return;
    server->closing = true;
    g_retired_servers.push_back(server);
    if (g_work_depth == 0) FreeRetired();
}

// Checks the range and nothing more; the slot answered may be unused.
NetworkSocketSlot* Network_Slot(int32_t id)
{
    return id >= 0 && id < kSocketTableSize ? &g_table[id] : nullptr;
}

// For a server's id this is its listening socket, which may be null.
kxSocket* Network_Endpoint(int32_t id)
{
    const NetworkSocketSlot* slot = Network_Slot(id);
    if (slot == nullptr || !slot->used) return nullptr;
    if (slot->server != nullptr) return slot->server->server_socket;
    return slot->endpoint;
}

// Takes the lowest free slot, so a freed id is soon given out again. The slot starts as owned,
// which keeps the update from reading it until someone clears the flag.
int32_t Network_AllocSlot()
{
    for (int32_t k = 0; k < kSocketTableSize; ++k) {
        if (g_table[k].used) continue;
        g_table[k] = NetworkSocketSlot();
        g_table[k].used = true;
        g_table[k].owned = true;
        return k;
    }
    return -1;
}

int32_t Network_AllocClientSlot()
{
    int32_t free_slots = 0;
    for (const NetworkSocketSlot& slot : g_table) free_slots += slot.used ? 0 : 1;
    // Refuses once no more than kSlotsKeptForGame slots are free, so accepted clients cannot use
    // up the slots that the game's own sockets and servers need.
    return free_slots > kSlotsKeptForGame ? Network_AllocSlot() : -1;
}

// Finds the slot by endpoint, which must not be null, and answers the freed id or -1. Unlike
// Network_DestroySocket it leaves the servers' client lists alone.
int32_t Network_FreeSlot(kxSocket* endpoint)
{
    for (int32_t k = 0; k < kSocketTableSize; ++k) {
        NetworkSocketSlot& slot = g_table[k];
        if (!slot.used || slot.endpoint != endpoint) continue;
        kxServer* server = slot.server;
        ClearSlot(slot);
        endpoint->Destroy();
        Network_Retire(endpoint);
        if (server != nullptr) {
            server->Destroy();
            Network_Retire(server);
        }
        return k;
    }
    return -1;
}

void Network_DestroySocket(int32_t id)
{
    NetworkSocketSlot* slot = Network_Slot(id);
    if (slot == nullptr || !slot->used) return;
    NetworkWork work;
    kxServer* server = slot->server;
    kxSocket* endpoint = slot->endpoint;
    // Cleared before any teardown, so the id already finds nothing and a second destroy of it
    // returns at once.
    ClearSlot(*slot);
    if (server != nullptr) {
        // Its clients stay, as plain sockets read by the update.
        for (NetworkSocketSlot& other : g_table) {
            if (other.owned && other.endpoint != nullptr && server->RemoveClient(other.endpoint)) other.owned = false;
        }
        server->Destroy();
        Network_Retire(server);
    }
    if (endpoint != nullptr) {
        // The endpoint may be some server's client; each server must drop its pointer before the
        // endpoint is deleted.
        for (NetworkSocketSlot& other : g_table)
            if (other.used && other.server != nullptr) other.server->RemoveClient(endpoint);
        endpoint->Close();
        endpoint->state = SOCKET_STATE_CLOSED;
        endpoint->Destroy();
        Network_Retire(endpoint);
    }
}

void Network_ProcessServers()
{
    NetworkWork work;
    NetFrameShareSuspended whole;  // a blocking wait reads what it waits for
    for (int32_t k = 0; k < kSocketTableSize; ++k) {
        NetworkSocketSlot& slot = g_table[k];
        if (slot.used && slot.server != nullptr) slot.server->Process();
    }
}

// Lets a stream server of this process that is bound to `port` accept the connections waiting on
// it, without blocking.
void Network_ServeOwnServer(int port)
{
    NetworkWork work;
    NetFrameShareSuspended whole;
    for (int32_t k = 0; k < kSocketTableSize; ++k) {
        // The queue holds at most the backlog and one more; each pass accepts one.
        for (int32_t pass = 0; pass <= kListenBacklog + 1; ++pass) {
            // Read afresh on each pass, since Process may run events that free or refill the slot.
            NetworkSocketSlot& slot = g_table[k];
            kxServer* server = slot.used ? slot.server : nullptr;
            if (server == nullptr || server->closing || server->server_socket == nullptr) break;
            if (server->kind != 0 && server->kind != 3) break;
            int bound = 0;
            OsPollEntry waiting;
            waiting.socket = server->server_socket->socket;
            waiting.want_read = true;
            // Compares the port the system reports for the listening socket, not a stored number.
            if (waiting.socket == kNoSocket || !OS_SocketLocal(waiting.socket, nullptr, &bound) || bound != port) break;
            // A zero timeout just looks: with nothing waiting, the passes for this slot end. Were
            // the backlog 5, up to six passes would accept and the seventh would stop here.
            if (OS_SocketPoll(&waiting, 1, 0) != 1 || !waiting.readable) break;
            server->Process();
        }
    }
}

void Network_Update()
{
    NetworkWork work;
    NetFrameShare frame;
    // From the slot a spent share left unread last frame, round the table.
    const uint32_t first = uint32_t(g_next_read);
    // Stays 0 unless the share runs out during this walk, so an uncut frame is followed by one
    // that starts at slot 0.
    g_next_read = 0;
    bool cut = false;
    for (uint32_t m = 0; m < uint32_t(kSocketTableSize); ++m) {
        // Starting from slot 5, for example, the walk runs to the table's end, wraps to 0 and
        // finishes at slot 4.
        const int32_t k = int32_t((first + m) % uint32_t(kSocketTableSize));
        NetworkSocketSlot& slot = g_table[k];
        if (!slot.used) continue;
        kxSocket* endpoint = Network_Endpoint(k);
        kxServer* server = slot.server;
        // Comes before the skips below, so a pending connect moves on even when no read time is
        // left.
        if (endpoint != nullptr) endpoint->PollConnect();
        // An event of the connect may have destroyed the slot.
        if (!slot.used || slot.server != server || Network_Endpoint(k) != endpoint) continue;
        if (server != nullptr) {
            // A spent share still lets it accept, time out and send; it reads
            // nothing more.
            if (Net_FrameShareSpent() && !cut) {
                g_next_read = k;
                cut = true;
            }
            server->Process();
            continue;
        }
        if (endpoint == nullptr || slot.owned || endpoint->closing) continue;
        // Held bytes are sent before the share is checked, so spent read time does not hold up
        // sending.
        endpoint->FlushSends();
        // A running handshake gathers its own bytes; a stream read here would take them from it.
        if (endpoint->read_buffer.empty() || endpoint->connect_pending || endpoint->handshake_running) continue;
        if (Net_FrameShareSpent()) {
            // Records just the first slot passed over; later ones come after it in the next
            // frame's walk anyway.
            if (!cut) g_next_read = k;
            cut = true;
            Net_FrameShareLeftWaiting(1);
            continue;
        }
        switch (endpoint->kind) {
        case 0:
        case 3: endpoint->ReadStream(nullptr); break;
        case 1:
        case 4: endpoint->ReadDatagrams(); break;
        default: break;
        }
    }
    Rely_Update();
    Notice_FlushLeftOut();
}

void Network_Shutdown()
{
    Notice_TellAllLeftOut();
    // Works in any slot order: a client destroyed first is removed from its server, and one whose
    // server went first is destroyed as a plain socket at its own slot.
    for (int32_t k = 0; k < kSocketTableSize; ++k) Network_DestroySocket(k);
    // The program's end calls only this: the cached keys go with the sockets.
    FreeKeyValues();
}

// An existing map is emptied and keeps its id; a new one is made for the first event or after a
// script destroyed the old one.
void Network_ResetEventMap()
{
    if (DsNetworkEventMap >= 0 && DS_Map_Get(DsNetworkEventMap) != nullptr) DS_Map_Clear(DsNetworkEventMap);
    else DsNetworkEventMap = DS_Map_CreateNew(32);  // a handful of keys: a short bucket walk per clear
}

void Network_PostConnectEvent(int32_t server_id, int32_t socket_id, int32_t port, int32_t other_port, const char* ip,
                              bool connect)
{
    // Here "id" is the server and "socket" the client, while a data event's "id" is the receiving
    // socket itself.
    const EventField fields[] = {
        {"type", double(connect ? NETWORK_EVENT_CONNECT : NETWORK_EVENT_DISCONNECT), nullptr},
        {"id", double(server_id), nullptr},
        {"socket", double(socket_id), nullptr},
        {"port", double(port), nullptr},
        {"other_port", double(other_port), nullptr},
        {"ip", 0, ip != nullptr ? ip : ""},
    };
    WriteEventMap(fields, 6);
    RunWithMap();
}

void Network_PostDataEvent(int32_t socket_id, int32_t buffer, int32_t size)
{
    const EventField fields[] = {
        {"type", double(NETWORK_EVENT_DATA), nullptr},
        {"id", double(socket_id), nullptr},
        {"buffer", double(buffer), nullptr},
        {"size", double(size), nullptr},
        {"ip", 0, PeerIp(socket_id)},
        {"port", PeerPort(socket_id), nullptr},
    };
    WriteEventMap(fields, 6);
    RunWithMap();
}

void Network_PostNonBlockingConnectEvent(int32_t socket_id, bool succeeded)
{
    const EventField fields[] = {
        {"type", double(NETWORK_EVENT_NONBLOCKING_CONNECT), nullptr},
        {"socket", double(socket_id), nullptr},
        {"id", double(socket_id), nullptr},
        {"succeeded", succeeded ? 1.0 : 0.0, nullptr},
        {"ip", 0, PeerIp(socket_id)},
        {"port", PeerPort(socket_id), nullptr},
    };
    WriteEventMap(fields, 6);
    RunWithMap();
}

int64_t Network_SendUdp(int32_t id, const char* host, int port, int32_t buffer, int64_t size, bool framed)
{
    kxSocket* endpoint = Network_Endpoint(id);
    Buffer_Base* b = Buffer_Get(buffer);
    if (endpoint == nullptr || b == nullptr) return -1;
    // Keeps the size inside the buffer: asking for 500 bytes of a 100-byte buffer sends 100, and a
    // negative size sends none.
    size = std::clamp<int64_t>(size, 0, b->size);
    if (framed && endpoint->reliable) return Rely_Send(id, host, port, buffer, size);
    return endpoint->SendUdp(host, port, b->data, size, framed);
}

int32_t Network_CreateServer(int32_t kind, int port, int32_t max_clients, bool raw, uint32_t bind_ip)
{
    Net_EnsureStarted();
    if (max_clients >= kServerMaxClients + 1) {
        char text[128];
        std::snprintf(text, sizeof text, "Maximum number of clients for server must be less than %d on this platform",
                      kServerMaxClients);
        Error_ReportRuntime(text, false);
        return -1;
    }
    if (max_clients < 1) {
        Error_ReportRuntime("Maximum number of clients for server cannot be less than 1", false);
        return -1;
    }
    if (kind == SOCKET_BLUETOOTH) Error_ReportRuntime("Error: Bluetooth not yet implemented", false);
    const int32_t id = Network_AllocSlot();
    if (id < 0) {
        Error_ReportRuntime("Cannot allocate anymore sockets", false);
        return -1;
    }
    auto* server = new kxServer(raw);
    // Stored before Start, so a lookup by id during the start already finds the server.
    g_table[id].server = server;
    if (server->Start(kind, port, max_clients, false, bind_ip) < 0) {
        delete server;
        ClearSlot(g_table[id]);
        return -1;
    }
    server->SetId(id);
    return id;
}

// Returns networking to its starting state. Retired objects are freed here whatever the work
// depth, so do not call it from inside a NetworkWork scope or a networking event.
void Network_Reset()
{
    Network_Shutdown();
    FreeRetired();
    for (NetworkSocketSlot& slot : g_table) ClearSlot(slot);
    Rely_Reset();
    Net_ResetSettings();
    Notice_Reset();
    g_next_read = 0;
    Net_ResetDebuggerHooks();
    FreeKeyValues();
    if (DsNetworkEventMap >= 0 && DS_Map_Get(DsNetworkEventMap) != nullptr) DS_Map_Destroy(DsNetworkEventMap);
    // With -1 the next event makes a fresh map instead of looking up the destroyed one.
    DsNetworkEventMap = -1;
}
