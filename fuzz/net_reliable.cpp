// Datagrams arriving on a socket marked reliable: checked, acknowledged,
// taken as acknowledgements of datagrams the runner sent, delivered or
// dropped as duplicates; the clock moves on between them so acknowledgements
// and resends fall due, and many may arrive between two updates. Each entry
// is one length byte, a flags byte and its bytes from the type word on.
// Flags: bit 0 gives it the right checksum, as a sender does; bits 1-2 say
// which of four peers sent it; bits 3-4 what follows (nothing: the next one
// arrives in the same frame; an update; a second and an update; a peer's
// time-out and an update); bits 5-7 repeat it 4^n times, its id counting up.
//
// What is delivered is checked: nothing with a bad checksum, no id twice
// from a peer while it is remembered, no payload outside the datagram, and
// what is held for acknowledgement within its bounds.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "core/system/timing.h"
#include "data/crc32.h"
#include "fuzz_support.h"
#include "net/reliable.h"

namespace {

constexpr int kPeers = 4;
constexpr int kMostRepeats = 4096;  // per input, so one run stays short

int Socket()
{
    static const int id = [] {
        const int made = int(Fuzz_CallReal("network_create_socket_ext", {RValue_MakeReal(1), RValue_MakeReal(0)}));
        Fuzz_Call("network_set_config", {RValue_MakeReal(2), RValue_MakeReal(made)});
        return made;
    }();
    return id;
}

// The ids a peer sent lately: any of them delivered again is a duplicate the
// runner must have caught (its ring remembers far more of them).
struct PeerModel {
    std::deque<uint32_t> recent;
    int64_t last_heard = 0;
};

uint32_t Word(const std::vector<uint8_t>& d, size_t at)
{
    uint32_t w;
    std::memcpy(&w, d.data() + at, 4);
    return w;
}

void Check(bool holds)
{
    if (!holds) std::abort();
}

void CheckBounds()
{
    Check(Rely_PendingCount() <= kRelyMaxPending);
    Check(Rely_PendingBytes() <= kRelyMaxPendingBytes);
    // Four peers and the one destination of the runner's own datagrams.
    Check(Rely_PendingCount() <= (kPeers + 1) * kRelyMaxPendingPerPeer);
    Check(Rely_PeerCount() <= kPeers);
}

// Time passes (the fuzz clock moves without waiting), then a frame's update.
void Update(int64_t microseconds)
{
    while (microseconds > 0) {
        const int64_t step = std::min<int64_t>(microseconds, 3000000);  // a sleep's longest
        Timing_SleepMicroseconds(step);
        microseconds -= step;
    }
    Rely_Update();
    CheckBounds();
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
    PeerModel peers[kPeers];
    int repeats_left = kMostRepeats;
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
        const int peer = flags >> 1 & 3;
        const int port = 40000 + peer;
        PeerModel& model = peers[peer];
        const int repeats = std::min(1 << (2 * (flags >> 5)), std::max(repeats_left, 1));
        repeats_left -= repeats;
        for (int r = 0; r < repeats; ++r) {
            if (r > 0 && datagram.size() >= 12) {
                const uint32_t id = Word(datagram, 8) + 1;
                std::memcpy(datagram.data() + 8, &id, 4);
            }
            const uint32_t crc = (flags & 1) ? CRC32_Calc(datagram.data() + 4, datagram.size() - 4) : 0x12345678u;
            for (int k = 0; k < 4; ++k) datagram[size_t(k)] = uint8_t(crc >> (8 * k));
            const int64_t count = int64_t(datagram.size());
            const int64_t payload = Rely_Receive(socket, datagram.data(), count, "127.0.0.1", port);
            CheckBounds();

            const bool sealed = count >= 8 && CRC32_Calc(datagram.data() + 4, size_t(count - 4)) == Word(datagram, 0);
            const uint32_t type = count >= 8 ? Word(datagram, 4) & 0xFF : 0xFF;
            Check(payload == -1 || payload == 8 || payload == 12);
            Check(payload <= count);
            if (!sealed) Check(payload == -1);
            if (payload == 8) Check(type == RELY_PLAIN);
            if (payload == 12) Check(type == RELY_RELIABLE);
            if (!sealed || count < 12 || (type != RELY_RELIABLE && type != RELY_ACKS)) continue;
            const uint32_t id = Word(datagram, 8);
            const int64_t now = Timing_GetMicroseconds();
            if (now - model.last_heard > kRelyPeerTimeoutMicroseconds) model.recent.clear();  // it may be forgotten
            model.last_heard = now;
            if (payload == 12)
                Check(std::find(model.recent.begin(), model.recent.end(), id) == model.recent.end());
            model.recent.push_back(id);
            if (model.recent.size() > 32) model.recent.pop_front();
        }
        const int64_t after[] = {-1, 0, 1000000, kRelyPeerTimeoutMicroseconds + 1000000};
        if (after[flags >> 3 & 3] >= 0) Update(after[flags >> 3 & 3]);
    }
    Update(0);
    Rely_Reset();
    return 0;
}
