// Reliable datagrams: a datagram socket marked reliable sends its framed
// datagrams with a checksum, a type and a packet id, holds each one until
// the receiver acknowledges it and sends it again every 3 s meanwhile. On
// receipt every datagram is checked, duplicates are dropped and the ids
// received from each peer are acknowledged in batches, at most once a
// second, or at once when a peer's ring fills. Acknowledgements are
// reliable datagrams in turn. Main thread only; driven by Rely_Update at the
// end of every Network_Update; timers read Timing_GetMicroseconds.
//
// A peer that never acknowledges (its address may be forged) holds only
// bounded memory and traffic: a datagram is given up after a number of
// resends, the datagrams held for one destination and for all of them are
// bounded in count and bytes (the oldest is given up first), and a peer not
// heard from for a while is forgotten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Datagram head: u32 checksum (CRC32_Calc of bytes 4 on), u32 type, then for
// types 1 and 2 a u32 packet id.
constexpr uint32_t RELY_PLAIN = 0;
constexpr uint32_t RELY_RELIABLE = 1;
constexpr uint32_t RELY_ACKS = 2;
constexpr int64_t kRelyPlainHeadSize = 8;
constexpr int64_t kRelyHeadSize = 12;

constexpr int kRelyRingSize = 255;
// Beyond this many peers the oldest is forgotten, so spoofed senders cannot
// grow memory for the whole run.
constexpr size_t kRelyMaxPeers = 4096;
constexpr int64_t kRelyFlushMicroseconds = 1000000;
constexpr int64_t kRelyResendMicroseconds = 3000000;
// Sent once and resent this often (half a minute in all) before it is given
// up: a live peer acknowledges within about a second.
constexpr int32_t kRelyMaxResends = 10;
// Held for one destination (socket, address, port): a game sending reliable
// datagrams every frame has about a hundred waiting for their acknowledgement.
constexpr size_t kRelyMaxPendingPerPeer = 1024;
constexpr int64_t kRelyMaxPendingBytesPerPeer = int64_t(4) << 20;
// Held over every destination.
constexpr size_t kRelyMaxPending = 16384;
constexpr int64_t kRelyMaxPendingBytes = int64_t(32) << 20;
// A peer that sent nothing for this long is forgotten with the
// acknowledgements held for it; a live one sends at least once a second.
constexpr int64_t kRelyPeerTimeoutMicroseconds = 60000000;

// Sends the buffer's first size bytes as one reliable datagram: the payload
// size on success, -4 when the send answered 0 to 12, a negative send answer
// unchanged; -1 for a missing buffer.
int64_t Rely_Send(int32_t socket_id, const char* host, int port, int32_t buffer, int64_t size);
// Checks one received datagram; answers the payload's position in it, or -1
// when nothing is to be delivered.
int64_t Rely_Receive(int32_t socket_id, const uint8_t* data, int64_t count, const char* ip, int port);
// Flushes due acknowledgements and resends due datagrams.
void Rely_Update();
// Forgets every peer and pending datagram; the packet counter back to 1.
void Rely_Reset();

// Inspection for tests.
size_t Rely_PeerCount();  // [for tests]
size_t Rely_PendingCount();  // [for tests]
// The bytes of every pending datagram.
int64_t Rely_PendingBytes();  // [for tests]
uint32_t Rely_NextPacketId();  // [for tests]
