/*
 * Runs a server's passes over its sockets and both ends of the connection handshake. A stream pass
 * ends overdue handshakes, retries held sends, polls the listening socket together with the
 * clients, accepts at most one client and then reads the readable ones in a fair order until the
 * frame's share is spent; a datagram pass drains one socket instead. What is read goes to OnData,
 * which completes a handshake or delivers the bytes. An event may destroy a client or the server,
 * so the loops retest closing and match clients by slot, pointer and serial.
 */
#include "net/server.h"

#include <algorithm>
#include <cstring>

#include "core/system/console.h"
#include "core/system/notice_limit.h"
#include "core/system/timing.h"
#include "data/buffer.h"
#include "net/socket_table.h"

namespace {

NetDebuggerHooks g_debugger;

// Copies the word out in the machine's byte order; memcpy is used because a received block need
// not be aligned. Callers must test the count first: index 2 needs 12 bytes.
uint32_t ServerWord(const uint8_t* data, int index)
{
    uint32_t w;
    std::memcpy(&w, data + 4 * index, 4);
    return w;
}

// The length test must stay first, since && stops there before ServerWord reads past a short
// block. Twelve bytes cover the three words compared; the reply's fourth word is not looked at.
bool IsClientReply(const uint8_t* data, int64_t count)
{
    return count >= 12 && ServerWord(data, 0) == kClientProof1 && ServerWord(data, 1) == kClientProof2 &&
           ServerWord(data, 2) == uint32_t(kClientReplySize);
}

bool IsAcknowledgement(const uint8_t* data, int64_t count)
{
    return count >= kAcknowledgementSize && ServerWord(data, 0) == kServerProof1 && ServerWord(data, 1) == kServerProof2 &&
           ServerWord(data, 2) == uint32_t(kAcknowledgementSize);
}

bool IsGreeting(const uint8_t* data, int64_t count)
{
    return count >= kGreetingSize && std::memcmp(data, kHandshakeGreeting, kGreetingSize) == 0;
}

void SendWords(kxSocket* endpoint, std::initializer_list<uint32_t> words)
{
    uint8_t bytes[16];
    int n = 0;
    for (uint32_t w : words) std::memcpy(bytes + 4 * n++, &w, 4);
    endpoint->Send(bytes, 4 * n);
}

// The elapsed time must exceed the time-out, so an exact match is still in time. The product is
// computed in 64 bits: 3000 ms becomes 3000000 microseconds.
bool Expired(int64_t since)
{
    return Timing_GetMicroseconds() - since > int64_t(Net_Settings().connect_timeout_ms) * 1000;
}

}  // namespace

NetDebuggerHooks& Net_DebuggerHooks() { return g_debugger; }
void Net_ResetDebuggerHooks() { g_debugger = NetDebuggerHooks(); }

int SocketSet::Add(kxSocket* endpoint)
{
    for (kxSocket*& slot : slots) {
        if (slot == nullptr) {
            slot = endpoint;
            ++count;
            break;
        }
    }
    return 0;
}

// The null test matters: without it a null endpoint would match the first empty slot and take one
// off count.
bool SocketSet::Remove(kxSocket* endpoint)
{
    for (kxSocket*& slot : slots) {
        if (slot == endpoint && endpoint != nullptr) {
            slot = nullptr;
            --count;
            return true;
        }
    }
    return false;
}

void SocketSet::Clear()
{
    slots.fill(nullptr);
    count = 0;
}

kxServer::kxServer(bool is_raw) : receive_buffer(65536), raw(is_raw) { Net_EnsureStarted(); }

kxServer::~kxServer() { Destroy(); }

// Builds the endpoint in a local and stores it in server_socket only when every step has worked,
// so a failing step can destroy and delete it here. Kinds 0 and 3 listen, 1 and 4 take datagrams,
// and others answer -1.
int kxServer::Start(int32_t server_kind, int port, int32_t maximum, bool debugger, uint32_t bind_ip)
{
    max_clients = maximum;
    kind = server_kind;
    if (kind != 0 && kind != 1 && kind != 3 && kind != 4) return -1;
    auto* endpoint = new kxSocket(kind);
    // Set before CreateSocket, which reads the flag when it chooses the linger option.
    endpoint->debugger = debugger;
    endpoint->CreateSocket();
    if (endpoint->socket == kNoSocket) {
        ErrorConsole->Output("Error: Can't open main server socket\n");
        endpoint->Destroy();
        delete endpoint;
        return -1;
    }
    int r = endpoint->Bind(bind_ip, port);
    if (r != 0) {
        ErrorConsole->Output("cannot bind port ");
        endpoint->Destroy();
        delete endpoint;
        return r;
    }
    if (kind == 0 || kind == 3) {
        r = endpoint->Listen(kListenBacklog);
        if (r != 0) {
            ErrorConsole->Output("cannot listen on selected port");
            endpoint->Destroy();
            delete endpoint;
            return r;
        }
    } else {
        endpoint->reply_buffer = std::make_unique<Buffer_Base>(reply_buffer_size, BUFFER_GROW, 1);
    }
    endpoint->port = port;
    server_socket = endpoint;
    clients.Clear();
    // The listening socket takes slot 0 of the emptied set, so one poll covers it and the clients.
    // Walks over the clients have to skip it, and client_count leaves it out.
    clients.Add(server_socket);
    return 0;
}

void kxServer::SetId(int32_t new_id)
{
    id = new_id;
    if (server_socket) server_socket->id = new_id;
}

int kxServer::Process()
{
    if (server_socket == nullptr || closing) return 0;
    NetworkWork work;
    if (kind == 0 || kind == 3) ProcessStream();
    else ProcessDatagrams();
    return 0;
}

void kxServer::EndSilentHandshakes()
{
    const int64_t now = Timing_GetMicroseconds();
    const int64_t timeout = int64_t(Net_Settings().handshake_timeout_ms) * 1000;
    for (kxSocket* e : clients.slots) {
        if (closing) return;
        if (e == nullptr || e == server_socket || e->state != SOCKET_STATE_GREETED || e->closing) continue;
        if (now - e->handshake_start <= timeout) continue;
        Notice_Limited(ErrorConsole, "Client did not answer the greeting",
                       "Client(%d) did not answer the greeting: %s\n", e->id, e->ip);
        Disconnect(e);  // not yet connected: no event
    }
}

void kxServer::AgeHeaderStarts()
{
    if (!raw) return;
    for (kxSocket* e : clients.slots) {
        if (closing) return;
        if (e == nullptr || e == server_socket || e->closing || e->reading > 0) continue;
        // One whose rest has come is read below.
        if (e->expected == 0 && e->gathered > 0 && e->Available() <= 0) e->AgeHeaderStart(this);
    }
}

void kxServer::ProcessStream()
{
    EndSilentHandshakes();
    AgeHeaderStarts();
    struct Entry {
        int32_t slot;
        kxSocket* endpoint;
        uint64_t serial;
    };
    Entry entries[kSocketSetCapacity];
    OsPollEntry polls[kSocketSetCapacity];
    int n = 0;
    for (int32_t k = 0; k < kSocketSetCapacity && !closing; ++k) {
        kxSocket* e = clients.slots[size_t(k)];
        if (e == nullptr || e->socket == kNoSocket) continue;
        // Bytes a peer would not take earlier are tried again here on each pass, even if nobody
        // calls Send again.
        if (e != server_socket) e->FlushSends();
        entries[n] = {k, e, e->serial};
        polls[n] = OsPollEntry();
        polls[n].socket = e->socket;
        polls[n].want_read = true;
        ++n;
    }
    if (closing) return;
    const int ready = OS_SocketPoll(polls, n, 0);
    if (ready == 0) return;
    if (ready < 0) Winsock_ReportError();
    // An earlier event may have removed an entry (and a new endpoint taken its place).
    const auto current = [this](const Entry& entry) {
        // The slot is compared before the serial is read, so an endpoint is looked into only while
        // the set still holds that pointer. The serial then tells apart a new endpoint allocated
        // at the same address.
        return clients.slots[size_t(entry.slot)] == entry.endpoint && entry.endpoint->serial == entry.serial;
    };
    // The listening socket has one entry, so at most one client is accepted per pass. The new
    // client is not among the entries and is first read in a later pass.
    for (int k = 0; k < n && !closing; ++k)
        if (polls[k].readable && entries[k].endpoint == server_socket && current(entries[k])) AcceptOne();
    // A client found with nothing to read leaves the round: when it sends
    // again it comes first, the longest quiet of those first, so one that
    // sends now and then is read in the frame its message came, however many
    // busy ones were found empty for a moment. The ones in the round (read,
    // or passed over by a spent frame, since they last had nothing) follow
    // from where the last spent frame stopped, so one just read waits for
    // every other's turn.
    ++passes;
    for (int k = 0; k < n; ++k) {
        kxSocket* e = entries[k].endpoint;
        // Leaving the round stamps the client with this pass's number, so a smaller quiet_since
        // means a longer silence.
        if (polls[k].readable || e == server_socket || !e->read_backlog) continue;
        e->read_backlog = false;
        e->quiet_since = passes;
    }
    // Finds the first entry at or after the saved slot. With slots 0, 2, 5 and 9 and next_client
    // 5, first is 2 and the walk goes 5, 9, 0, 2. When every slot is lower, first equals n and the
    // modulo brings the walk back to the start.
    int first = 0;
    while (first < n && entries[first].slot < next_client) ++first;
    next_client = 0;
    int order[kSocketSetCapacity];
    int quiet = 0;
    for (int m = 0; m < n; ++m) {
        const int k = (first + m) % n;
        if (polls[k].readable && entries[k].endpoint != server_socket && !entries[k].endpoint->read_backlog)
            order[quiet++] = k;
    }
    // Stable, so clients that fell quiet in the same pass keep the walk's order: stamps 7, 3, 7
    // come out as 3, then both sevens as they stood.
    std::stable_sort(order, order + quiet,
                     [&](int a, int b) { return entries[a].endpoint->quiet_since < entries[b].endpoint->quiet_since; });
    int count = quiet;
    for (int m = 0; m < n; ++m) {
        const int k = (first + m) % n;
        if (polls[k].readable && entries[k].endpoint != server_socket && entries[k].endpoint->read_backlog)
            order[count++] = k;
    }
    for (int m = 0; m < count && !closing; ++m) {
        const Entry& entry = entries[order[m]];
        if (!current(entry)) continue;
        if (Net_FrameShareSpent()) {
            // Only the first client passed over is saved. Zero can mean that none is saved because
            // slot 0 belongs to the listening socket.
            if (next_client == 0) next_client = entry.slot;
            entry.endpoint->read_backlog = true;
            Net_FrameShareLeftWaiting(1);
            continue;
        }
        ReadClient(entry.endpoint);
        if (current(entry)) entry.endpoint->read_backlog = true;
    }
}

void kxServer::RefuseWithoutDescriptor()
{
    if (!out_of_descriptors) {
        // Once a time out, and limited as well: at the limit, clients that
        // come and go make every other accept fail again.
        out_of_descriptors = true;
        Notice_Limited(ErrorConsole, "too many open files", "%s", Winsock_ErrorText(kSockErrTooManyFiles));
        Notice_Limited(ErrorConsole, "Server refuses its clients",
                       "Server %d refuses its clients until descriptors are free again\n", id);
    }
    // A raw server's peer is sent nothing, as the refusal text belongs to the framed protocol.
    // Otherwise six bytes go out: sizeof counts seven with the NUL.
    OS_SocketRefuseWaiting(server_socket->socket, raw ? nullptr : kRefusal, raw ? 0 : int64_t(sizeof kRefusal - 1));
}

// Takes one waiting client through the limit, a table slot and the greeting. A refusal before
// clients.Add deletes the endpoint directly, since the table does not refer to it yet; after that
// it must leave through RemoveClient to keep client_count right.
void kxServer::AcceptOne()
{
    const OsSocket s = server_socket->Accept();
    if (s == kNoSocket) {
        if (OS_SocketLastError() == kSockErrTooManyFiles) RefuseWithoutDescriptor();
        return;
    }
    out_of_descriptors = false;
    auto* endpoint = new kxSocket(s, kind, true);
    endpoint->raw_connection = raw;
    if (client_count >= max_clients) {
        Refuse(endpoint);
        endpoint->Close();
        endpoint->Destroy();
        delete endpoint;
        return;
    }
    int32_t slot = -1;
    // A debugger connection takes no table slot and keeps the id -1. Its release differs for that
    // reason: Destroy and Network_Retire instead of Network_FreeSlot.
    if (server_socket->debugger) {
        endpoint->debugger = true;
    } else {
        slot = Network_AllocClientSlot();
        if (slot < 0) {
            Refuse(endpoint);
            endpoint->Close();
            endpoint->Destroy();
            delete endpoint;
            return;
        }
        NetworkSocketSlot* s_slot = Network_Slot(slot);
        s_slot->endpoint = endpoint;
        s_slot->owned = true;
        s_slot->server = nullptr;
    }
    ++client_count;
    clients.Add(endpoint);
    endpoint->GetPeerAddress();
    Notice_Limited(ErrorConsole, "Client Connected", "Client(%d) Connected: %s\n", slot, endpoint->ip);
    endpoint->port = server_socket->port;
    endpoint->id = slot;
    if (!raw) {
        endpoint->state = SOCKET_STATE_GREETED;
        endpoint->handshake_start = Timing_GetMicroseconds();
        // Send answers the full size even when some bytes are only held for later, so a smaller
        // answer means that the greeting was refused or failed outright.
        if (endpoint->Send(kHandshakeGreeting, kGreetingSize) < kGreetingSize) {
            // Nobody could learn this client's id: it leaves the table too.
            RemoveClient(endpoint);
            Notice_Limited(ErrorConsole, "send error", "send error");
            if (slot >= 0) {
                Network_FreeSlot(endpoint);
            } else {
                endpoint->Destroy();
                Network_Retire(endpoint);
            }
            return;
        }
    }
    if (endpoint->debugger) endpoint->reply_buffer = std::make_unique<Buffer_Base>(reply_buffer_size, BUFFER_GROW, 1);
    if (raw) {
        endpoint->state = SOCKET_STATE_CONNECTED;
        Network_PostConnectEvent(id, endpoint->id, endpoint->port, endpoint->other_port, endpoint->ip, true);
    }
}

// A false answer from ReadStream ends the connection. With closing set the endpoint has been
// released already, as after a failed login in OnData, and must not be released twice.
void kxServer::ReadClient(kxSocket* endpoint)
{
    if (endpoint->ReadStream(this) || endpoint->closing) return;
    Disconnect(endpoint);
}

// What the closing event needs is copied before the endpoint is released, and the event is posted
// last, when the client is already out of the set and the table.
void kxServer::Disconnect(kxSocket* endpoint)
{
    Notice_Limited(ErrorConsole, "Client Disconnected", "Client(%d) Disconnected: %s\n", endpoint->id, endpoint->ip);
    const int32_t was_state = endpoint->state;
    const int32_t was_port = endpoint->port;
    const int32_t was_other_port = endpoint->other_port;
    char was_ip[64];
    std::memcpy(was_ip, endpoint->ip, sizeof was_ip);
    if (endpoint->debugger) {
        if (g_debugger.clear_breakpoints) g_debugger.clear_breakpoints();
        if (g_debugger.set_paused) g_debugger.set_paused(false);
        if (g_debugger.set_connected) g_debugger.set_connected(false);
    }
    RemoveClient(endpoint);
    endpoint->Close();
    endpoint->state = SOCKET_STATE_CLOSED;
    if (endpoint->debugger) {
        endpoint->Destroy();
        Network_Retire(endpoint);
        return;
    }
    const int32_t slot = Network_FreeSlot(endpoint);
    // Pairs with the connect event: a client that never got past the greeting was never announced,
    // so its end is silent.
    if (was_state == SOCKET_STATE_CONNECTED)
        Network_PostConnectEvent(id, slot, was_port, was_other_port, was_ip, false);
}

void kxServer::ProcessDatagrams()
{
    OsPollEntry poll;
    poll.socket = server_socket->socket;
    poll.want_read = true;
    if (OS_SocketPoll(&poll, 1, 0) <= 0 || !poll.readable) return;
    kxSocket* endpoint = server_socket;
    if (endpoint->reading > 0) return;  // an outer pass is delivering from the receive buffer
    if (Net_FrameShareSpent()) {
        Net_FrameShareLeftWaiting(1);
        return;
    }
    ++endpoint->reading;
    std::string from_ip;
    int from_port = 0;
    NetReadBudget budget;
    while (!closing && endpoint->socket != kNoSocket) {
        const int64_t n = Net_ReadDatagram(*endpoint, receive_buffer, &from_ip, &from_port);
        if (n < 0) break;
        // The one endpoint stands for each sender in turn, so the sender's address must be written
        // before OnData hands the datagram on.
        endpoint->SetIpText(from_ip);
        endpoint->port = from_port;
        endpoint->other_port = from_port;
        OnData(endpoint, receive_buffer.data(), n);
        if (budget.Take()) break;
    }
    --endpoint->reading;
}

// A greeted client's first block must be its proof; anything else ends it. Later blocks go to the
// debugger hook or to Deliver. Datagram kinds have no handshake, so they need no connected state.
void kxServer::OnData(kxSocket* endpoint, const uint8_t* data, int64_t count)
{
    if (endpoint->state == SOCKET_STATE_GREETED) {
        if (IsClientReply(data, count)) {
            // Sent before the connect event is posted, so the acknowledgement goes ahead of
            // anything a script sends in answer to that event.
            SendWords(endpoint, {kServerProof1, kServerProof2, uint32_t(kAcknowledgementSize)});
            endpoint->state = SOCKET_STATE_CONNECTED;
            if (endpoint->debugger) {
                if (g_debugger.destroy_ping_socket) g_debugger.destroy_ping_socket();
                if (g_debugger.set_connected) g_debugger.set_connected(true);
            } else {
                Network_PostConnectEvent(id, endpoint->id, endpoint->port, endpoint->other_port, endpoint->ip, true);
            }
            return;
        }
        Notice_Limited(ErrorConsole, "ERROR: login failed", "ERROR: login failed\n");
        RemoveClient(endpoint);
        endpoint->closing = true;
        if (endpoint->id >= 0) {
            Network_FreeSlot(endpoint);
        } else {
            endpoint->Destroy();
            Network_Retire(endpoint);
        }
        return;
    }
    if (endpoint->state == SOCKET_STATE_CONNECTED || kind == 1 || kind == 4) {
        if (endpoint->debugger) {
            // Only the debugger's packets mean anything on its sockets.
            if (count >= 8 && ServerWord(data, 0) == kDebugPacketMagic && ServerWord(data, 1) == kDebugPacketHeaderSize) {
                if (endpoint->reply_buffer) endpoint->reply_buffer->position = 0;
                if (g_debugger.process_packet) g_debugger.process_packet(endpoint, data, count);
            }
            return;
        }
        endpoint->Deliver(count, data);
    }
}

// Counts down only when the endpoint was really in the set, so a second call for the same client
// changes nothing.
bool kxServer::RemoveClient(kxSocket* endpoint)
{
    if (!clients.Remove(endpoint)) return false;
    --client_count;
    return true;
}

void kxServer::Refuse(kxSocket* endpoint)
{
    endpoint->GetPeerAddress();
    Notice_Limited(ErrorConsole, "Client Refused", "Client Refused: %s\n", endpoint->ip);
    if (endpoint->Send(kRefusal, 6) < 6) Notice_Limited(ErrorConsole, "send error", "send error");
}

// May run again from the destructor: with server_socket null, the second run only clears the set.
// Client endpoints are forgotten here, not destroyed.
void kxServer::Destroy()
{
    if (server_socket != nullptr) {
        server_socket->Destroy();
        Network_Retire(server_socket);
        server_socket = nullptr;
    }
    clients.Clear();
}

// In blocking mode it waits for the greeting, sends the proof and waits for the acknowledgement.
// In non-blocking mode 0 means only that the attempt has begun: PollConnect runs HandshakeStep
// later and posts the outcome.
int kxSocket::Connect(const char* host, int to_port)
{
    const int r = ConnectTo(host, to_port);
    // Leaves without touching a member, because ConnectTo also fails when events it let run have
    // destroyed this socket.
    if (r != 0) return r;
    if (Net_Settings().non_blocking_connect) {
        handshake_wanted = true;
        return 0;
    }
    if (ReadWithTimeout(5000, kGreetingSize) == kGreetingSize && IsGreeting(read_buffer.data(), kGreetingSize)) {
        SendWords(this, {kClientProof1, kClientProof2, uint32_t(kClientReplySize), 0});
        if (ReadWithTimeout(5000, kAcknowledgementSize) == kAcknowledgementSize &&
            IsAcknowledgement(read_buffer.data(), kAcknowledgementSize)) {
            ErrorConsole->Output("Socket Connected.\n");
            return 0;
        }
    }
    Close();
    return -1;
}

// Does one step per call. Answers 0 for failure with the socket closed, 1 to be called again and 2
// when connected. The steps run 0, 1, 3: start the clock, gather the greeting, gather the
// acknowledgement.
int kxSocket::HandshakeStep()
{
    switch (handshake_step) {
    case 0:
        handshake_start = Timing_GetMicroseconds();
        handshake_have = 0;
        Notice_Limited(ErrorConsole, "handshake start", "handshake start %lld\n",
                       static_cast<long long>(handshake_start));
        handshake_step = 1;
        return 1;
    case 1: {
        // The greeting may come in pieces: gathered until whole.
        const int got = GatherSome(handshake_bytes, &handshake_have, kGreetingSize);
        Notice_Limited(ErrorConsole, "handshake wait1 peek", "handshake wait1 peek %d\n", int(handshake_have));
        // Compares just the bytes gathered so far, so a wrong peer fails on its first wrong byte
        // and not at the time-out. The five bytes ZKNET pass and wait for more; with none gathered
        // the comparison is empty and passes.
        if (got < 0 || std::memcmp(handshake_bytes, kHandshakeGreeting, size_t(handshake_have)) != 0) {
            Close();
            return 0;
        }
        if (got == 0) {
            if (!Expired(handshake_start)) {
                Notice_Limited(ErrorConsole, "handshake wait1 <", "handshake wait1 %d < %d\n", int(handshake_have),
                               kGreetingSize);
                return 1;
            }
            ErrorConsole->Output("handshake wait1 time_expired %lld %lld\n", static_cast<long long>(handshake_start),
                                 static_cast<long long>(Timing_GetMicroseconds()));
            Close();
            return 0;
        }
        Notice_Limited(ErrorConsole, "handshake wait1 read", "handshake wait1 read %d\n", int(handshake_have));
        SendWords(this, {kClientProof1, kClientProof2, uint32_t(kClientReplySize), 0});
        // The acknowledgement gets a full time-out of its own, and its bytes reuse the greeting's
        // storage from the start.
        handshake_start = Timing_GetMicroseconds();
        handshake_have = 0;
        handshake_step = 3;
        return 1;
    }
    case 3: {
        // Only the acknowledgement's bytes: what follows it is the game's.
        const int got = GatherSome(handshake_bytes, &handshake_have, kAcknowledgementSize);
        Notice_Limited(ErrorConsole, "handshake wait2 peek", "handshake wait2 peek %d\n", int(handshake_have));
        if (got == 0 && !Expired(handshake_start)) return 1;
        if (got > 0 && IsAcknowledgement(handshake_bytes, handshake_have)) {
            ErrorConsole->Output("Socket Connected.\n");
            return 2;
        }
        Close();
        return 0;
    }
    default: return 1;
    }
}
