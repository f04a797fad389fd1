// Reliable datagrams: the pending list with its resends, the peers with
// their rings of received ids, and the acknowledgement batches.
#include "net/reliable.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <unordered_map>
#include <unordered_set>

#include "core/system/console.h"
#include "core/system/notice_limit.h"
#include "core/system/timing.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/crc32.h"
#include "net/socket.h"
#include "net/socket_table.h"

namespace {

struct RelyPeer {
    std::string ip;
    int32_t port = 0;
    int32_t socket_id = 0;
    uint32_t ring[kRelyRingSize] = {};  // the ids last received, to drop duplicates
    uint8_t written = 0;
    std::vector<uint32_t> unanswered;  // ids to acknowledge, duplicates too
    int64_t last_flush = 0;
    int64_t last_heard = 0;
    // Reliable datagrams wait in the ring for their acknowledgement, and
    // whether the peer sent anything since the last update.
    bool reliable_waiting = false;
    bool heard_this_update = false;
};

struct RelyPending {
    uint32_t id = 0;
    uint32_t type = RELY_RELIABLE;
    std::vector<uint8_t> datagram;
    std::string host;      // as the script gave it
    uint32_t address = 0;  // host resolved when queued; 0 when it did not resolve
    int32_t port = 0;
    int32_t socket_id = 0;
    uint64_t serial = 0;  // the endpoint it went out on: a new socket in the same slot never sends it
    int64_t sent = 0;
    int32_t resends = 0;
    std::string destination;  // DestinationKey
};

// What is held for one destination.
struct RelyHeld {
    size_t count = 0;
    int64_t bytes = 0;
};

using PeerList = std::list<RelyPeer>;
using PendingList = std::list<RelyPending>;

struct RelyState {
    uint32_t next_id = 1;
    PeerList peers;  // creation order
    std::unordered_map<std::string, PeerList::iterator> peer_index;
    PendingList pending;  // send order, oldest first
    std::unordered_map<uint32_t, PendingList::iterator> pending_index;
    int64_t pending_bytes = 0;
    std::unordered_map<std::string, RelyHeld> held;  // by destination
};

RelyState& State()
{
    static RelyState state;
    return state;
}

std::string PeerKey(const std::string& ip, int port, int32_t socket_id)
{
    return ip + ':' + std::to_string(port) + '/' + std::to_string(socket_id);
}

// The socket, address and port a pending datagram goes to, as its peer's
// key; a host that did not resolve stands by its text.
std::string DestinationKey(const RelyPending& p)
{
    return PeerKey(p.address != 0 ? Net_IpText(p.address) : p.host, p.port, p.socket_id);
}

uint32_t WordAt(const uint8_t* data, int64_t offset)
{
    uint32_t w;
    std::memcpy(&w, data + offset, 4);
    return w;
}

void PutWordAt(uint8_t* data, int64_t offset, uint32_t value) { std::memcpy(data + offset, &value, 4); }

uint64_t EndpointSerial(int32_t socket_id)
{
    const kxSocket* endpoint = Network_Endpoint(socket_id);
    return endpoint != nullptr ? endpoint->serial : 0;
}

// The unframed send of network_send_udp_raw, from bytes of our own.
int64_t SendBytes(int32_t socket_id, const char* host, int port, const std::vector<uint8_t>& bytes)
{
    kxSocket* endpoint = Network_Endpoint(socket_id);
    if (endpoint == nullptr) return -1;
    return endpoint->SendUdp(host, port, bytes.data(), int64_t(bytes.size()), false);
}

// A datagram of the type with the next packet id around the payload.
std::vector<uint8_t> MakeDatagram(uint32_t type, uint32_t id, const uint8_t* payload, int64_t size)
{
    std::vector<uint8_t> d(size_t(kRelyHeadSize + size));
    PutWordAt(d.data(), 4, type);
    PutWordAt(d.data(), 8, id);
    if (size > 0) std::memcpy(d.data() + kRelyHeadSize, payload, size_t(size));
    PutWordAt(d.data(), 0, CRC32_Calc(d.data() + 4, d.size() - 4));
    return d;
}

void FreePending(PendingList::iterator it)
{
    RelyState& s = State();
    auto found = s.pending_index.find(it->id);
    if (found != s.pending_index.end() && found->second == it) s.pending_index.erase(found);
    const int64_t bytes = int64_t(it->datagram.size());
    s.pending_bytes -= bytes;
    auto held = s.held.find(it->destination);
    if (held != s.held.end()) {
        held->second.bytes -= bytes;
        if (--held->second.count == 0) s.held.erase(held);
    }
    s.pending.erase(it);
}

// Gives up the oldest datagrams (the destination's own first) until what is
// held for the destination and over all is within the bounds.
void KeepWithinBounds(const std::string& destination)
{
    RelyState& s = State();
    for (;;) {
        auto held = s.held.find(destination);
        if (held == s.held.end() ||
            (held->second.count <= kRelyMaxPendingPerPeer && held->second.bytes <= kRelyMaxPendingBytesPerPeer))
            break;
        auto oldest = std::find_if(s.pending.begin(), s.pending.end(),
                                   [&](const RelyPending& p) { return p.destination == destination; });
        FreePending(oldest);
    }
    while (s.pending.size() > kRelyMaxPending || s.pending_bytes > kRelyMaxPendingBytes) FreePending(s.pending.begin());
}

void QueuePending(uint32_t type, int32_t socket_id, const char* host, int port, uint32_t id,
                  std::vector<uint8_t> datagram)
{
    RelyState& s = State();
    RelyPending p;
    p.id = id;
    p.type = type;
    p.datagram = std::move(datagram);
    p.host = host != nullptr ? host : "";
    if (!Net_ResolveAddress(p.host.c_str(), &p.address)) p.address = 0;
    p.port = port;
    p.socket_id = socket_id;
    p.serial = EndpointSerial(socket_id);
    p.sent = Timing_GetMicroseconds();
    p.destination = DestinationKey(p);
    const std::string destination = p.destination;
    const int64_t bytes = int64_t(p.datagram.size());
    s.pending.push_back(std::move(p));
    s.pending_index[id] = std::prev(s.pending.end());
    s.pending_bytes += bytes;
    RelyHeld& held = s.held[destination];
    ++held.count;
    held.bytes += bytes;
    KeepWithinBounds(destination);
}

// Frees the pending datagram with that id when it went to this peer.
bool Acknowledge(uint32_t id, int32_t socket_id, const char* ip, int port)
{
    RelyState& s = State();
    auto found = s.pending_index.find(id);
    if (found == s.pending_index.end()) return false;
    const RelyPending& p = *found->second;
    uint32_t from = 0;
    if (p.socket_id != socket_id || p.port != port || !OS_ParseIPv4(ip, &from) || p.address != from) return false;
    FreePending(found->second);
    return true;
}

// Sent once, not held for resending: a peer whose datagram's
// acknowledgement was lost sends it again, and the duplicate is acknowledged
// again. So what the runner sends a peer answers what it received, and ends
// with the peer's own datagrams.
int64_t SendAcks(int32_t socket_id, const char* host, int port, const std::vector<uint8_t>& ids)
{
    const uint32_t id = State().next_id++;
    const std::vector<uint8_t> d = MakeDatagram(RELY_ACKS, id, ids.data(), int64_t(ids.size()));
    return SendBytes(socket_id, host, port, d);
}

void FlushAcks(RelyPeer& peer)
{
    if (peer.unanswered.empty()) return;
    std::vector<uint8_t> ids(peer.unanswered.size() * 4);
    for (size_t k = 0; k < peer.unanswered.size(); ++k) PutWordAt(ids.data(), int64_t(4 * k), peer.unanswered[k]);
    SendAcks(peer.socket_id, peer.ip.c_str(), peer.port, ids);
    peer.unanswered.clear();
    peer.last_flush = Timing_GetMicroseconds();
    peer.reliable_waiting = false;
}

// Forgets the peers (by PeerKey, which is also the destination of the
// acknowledgements held for them) with those acknowledgements, in one walk.
void ForgetPeers(const std::unordered_set<std::string>& keys)
{
    RelyState& s = State();
    for (auto it = s.pending.begin(); it != s.pending.end();) {
        auto next = std::next(it);
        if (it->type == RELY_ACKS && keys.count(it->destination) != 0) FreePending(it);
        it = next;
    }
    for (const std::string& key : keys) {
        auto found = s.peer_index.find(key);
        if (found == s.peer_index.end()) continue;
        s.peers.erase(found->second);
        s.peer_index.erase(found);
    }
}

void DropOldestPeer()
{
    RelyState& s = State();
    const RelyPeer& old = s.peers.front();
    Notice_Limited(ErrorConsole, "RELY: too many peers", "RELY: too many peers, forgetting %s:%d\n", old.ip.c_str(),
                   old.port);
    ForgetPeers({PeerKey(old.ip, old.port, old.socket_id)});
}

// Puts an id in the ring for the next acknowledgement; a full ring goes at once.
void Record(RelyPeer& peer, uint32_t id, uint32_t type, bool fresh)
{
    if (fresh) {
        peer.ring[peer.written] = id;
        peer.written = uint8_t((peer.written + 1) % kRelyRingSize);
    }
    peer.unanswered.push_back(id);
    if (type == RELY_RELIABLE) peer.reliable_waiting = true;
    if (peer.unanswered.size() >= size_t(kRelyRingSize - 1)) FlushAcks(peer);
}

// Records a received id for its acknowledgement; false for a duplicate (a
// reliable one is acknowledged again: the peer did not get the first).
bool Received(int32_t socket_id, const char* ip, int port, uint32_t id, uint32_t type)
{
    RelyState& s = State();
    const std::string key = PeerKey(ip, port, socket_id);
    auto found = s.peer_index.find(key);
    RelyPeer* peer = nullptr;
    if (found != s.peer_index.end()) {
        peer = &*found->second;
        peer->last_heard = Timing_GetMicroseconds();
        peer->heard_this_update = true;
        if (std::find(std::begin(peer->ring), std::end(peer->ring), id) != std::end(peer->ring)) {
            Notice_Limited(ErrorConsole, "Already received packet", "Already received packet %d from %s:%d\n", int(id),
                           ip, port);
            if (type == RELY_RELIABLE) Record(*peer, id, type, false);
            return false;
        }
    } else {
        if (s.peers.size() >= kRelyMaxPeers) DropOldestPeer();
        RelyPeer fresh;
        fresh.ip = ip;
        fresh.port = port;
        fresh.socket_id = socket_id;
        fresh.last_flush = Timing_GetMicroseconds();
        fresh.last_heard = fresh.last_flush;
        fresh.heard_this_update = true;
        s.peers.push_back(std::move(fresh));
        s.peer_index[key] = std::prev(s.peers.end());
        peer = &s.peers.back();
    }
    Record(*peer, id, type, true);
    return true;
}

void Malformed(const char* ip, int port)
{
    Notice_Limited(ErrorConsole, "RELY: malformed packet",
                   "RELY: malformed packet from %s:%d (unknown type).  discarding!\n", ip, port);
}

}  // namespace

int64_t Rely_Send(int32_t socket_id, const char* host, int port, int32_t buffer, int64_t size)
{
    Buffer_Base* b = Buffer_Get(buffer);
    if (b == nullptr) return -1;
    size = std::clamp<int64_t>(size, 0, b->size);
    const uint32_t id = State().next_id++;
    std::vector<uint8_t> d = MakeDatagram(RELY_RELIABLE, id, b->data, size);
    const int64_t r = SendBytes(socket_id, host, port, d);
    // Queued whatever the send answered: a failed first send is retried by the resend timer.
    QueuePending(RELY_RELIABLE, socket_id, host, port, id, std::move(d));
    if (r < 0) return r;
    return r <= kRelyHeadSize ? -4 : r - kRelyHeadSize;
}

int64_t Rely_Receive(int32_t socket_id, const uint8_t* data, int64_t count, const char* ip, int port)
{
    if (ip == nullptr) ip = "";
    if (data == nullptr || count < kRelyPlainHeadSize) {
        Malformed(ip, port);
        return -1;
    }
    if (CRC32_Calc(data + 4, size_t(count - 4)) != WordAt(data, 0)) {
        Notice_Limited(ErrorConsole, "RELY: crc does not match",
                       "RELY: crc on incoming packet from %s:%d does not match, discarding!\n", ip, port);
        return -1;
    }
    const uint32_t type = WordAt(data, 4) & 0xFF;
    if (type == RELY_PLAIN) return kRelyPlainHeadSize;
    if ((type != RELY_RELIABLE && type != RELY_ACKS) || count < kRelyHeadSize) {
        Malformed(ip, port);
        return -1;
    }
    if (!Received(socket_id, ip, port, WordAt(data, 8), type)) return -1;
    if (type == RELY_RELIABLE) return kRelyHeadSize;
    for (int64_t at = kRelyHeadSize; at + 4 <= count; at += 4) Acknowledge(WordAt(data, at), socket_id, ip, port);
    return -1;
}

void Rely_Update()
{
    RelyState& s = State();
    int64_t now = Timing_GetMicroseconds();
    std::unordered_set<std::string> silent;
    for (RelyPeer& peer : s.peers) {
        // A peer's datagrams are acknowledged once a second while it sends,
        // and at once when it sent nothing since the last update: the last
        // answer goes within a frame of its last datagram.
        const bool paused = !peer.heard_this_update && peer.reliable_waiting;
        peer.heard_this_update = false;
        if (now - peer.last_heard > kRelyPeerTimeoutMicroseconds) silent.insert(PeerKey(peer.ip, peer.port, peer.socket_id));
        else if (paused || now - peer.last_flush > kRelyFlushMicroseconds) FlushAcks(peer);
    }
    if (!silent.empty()) ForgetPeers(silent);

    now = Timing_GetMicroseconds();
    // Resent records go to the tail with a fresh time, so the walk stops at them.
    while (!s.pending.empty() && now - s.pending.front().sent > kRelyResendMicroseconds) {
        auto it = s.pending.begin();
        if (it->resends >= kRelyMaxResends || EndpointSerial(it->socket_id) != it->serial ||
            SendBytes(it->socket_id, it->host.c_str(), it->port, it->datagram) < 0) {
            FreePending(it);
            continue;
        }
        it->sent = now;
        ++it->resends;
        s.pending.splice(s.pending.end(), s.pending, it);
    }
}

void Rely_Reset()
{
    RelyState& s = State();
    s = RelyState();
}

size_t Rely_PeerCount() { return State().peers.size(); }
size_t Rely_PendingCount() { return State().pending.size(); }
int64_t Rely_PendingBytes() { return State().pending_bytes; }
uint32_t Rely_NextPacketId() { return State().next_id; }
