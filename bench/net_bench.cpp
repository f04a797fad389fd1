// Framed packets over loopback, 1 KiB and 64 KiB payloads: SendPacket on one
// endpoint and the stream reader on the other, each packet delivered as a
// data event to a listening instance (buffer, map, event), beside a plain
// pair of system sockets doing the same framing by hand (one send of header
// and payload, a header read and a payload read). A sender thread writes
// what each iteration asks for while the main thread reads it. Bytes per
// second count payload bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "../tests/support/game_file.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "os/system/net_socket.h"
#include "runner/instances/event_type.h"
#include "runner/loading/game_data.h"
#include "runner/instances/object_lists.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"

namespace {

int64_t g_delivered = 0;

RValue* CountDelivery(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ++g_delivered;
    return result;
}

const NativeCodeRow kRows[] = {{"net_bench_listener", CountDelivery}};

GameDataDescriptor* Describe(GameDataDescriptor* d)
{
    d->code_entry_count = 1;
    d->code_table = kRows;
    return d;
}

// One object listening to the networking event, one instance of it.
void LoadListener()
{
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    Code_SetNativeTable(kRows, 1);
    GameData_Hooks().get_game_data = Describe;
    ObjectSpec listener;
    listener.name = "listener";
    listener.events.push_back({EVENT_OTHER, OTHER_NETWORKING, 0});
    static std::vector<uint8_t> bytes = BuildPlainGame(HeaderSpec(), OptionsSpec(), LanguageSpec(), {listener});
    if (!GameData_LoadMemory(bytes.data(), bytes.size()) || !GameData_ReadHeader() || !LoadGameData()) std::abort();
    auto* room = new RunRoom();
    Run_SetCurrentRoom(room);
    room->AddInstance(0, 0, 0);
    Object_RebuildEventLists();
}

// Writes packets on its own thread as the iterations ask for them.
struct Sender {
    std::atomic<int64_t> requested {0};
    std::atomic<bool> stop {false};
    std::thread thread;

    explicit Sender(std::function<void()> send_one)
    {
        thread = std::thread([this, send_one] {
            int64_t done = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                if (done < requested.load(std::memory_order_acquire)) {
                    send_one();
                    ++done;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    ~Sender()
    {
        stop = true;
        thread.join();
    }
};

struct LoopbackPair {
    OsSocket listener = kNoSocket, client = kNoSocket, server = kNoSocket;
    int port = 0;
    LoopbackPair()
    {
        listener = OS_SocketOpen(false);
        OS_SocketBind(listener, kIpLoopback, 0);
        OS_SocketListen(listener, 1);
        OS_SocketLocal(listener, nullptr, &port);
    }
    void Accept() { server = OS_SocketAccept(listener, nullptr, nullptr); }
    ~LoopbackPair()
    {
        for (OsSocket s : {listener, client, server})
            if (s != kNoSocket) OS_SocketClose(s);
    }
};

void WaitReadable(OsSocket s)
{
    OsPollEntry entry;
    entry.socket = s;
    entry.want_read = true;
    OS_SocketPoll(&entry, 1, 100);
}

int64_t PacketsPerIteration(int64_t payload) { return payload >= 65536 ? 16 : 256; }

void BM_FramedThroughSockets(benchmark::State& state)
{
    LoadListener();
    const int64_t payload = state.range(0);
    const int64_t per_iteration = PacketsPerIteration(payload);
    LoopbackPair pair;
    kxSocket sender(SOCKET_TCP);
    if (sender.ConnectTo("127.0.0.1", pair.port) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    pair.Accept();
    const int32_t id = Network_AllocSlot();
    auto* reader = new kxSocket(pair.server, SOCKET_TCP, false);
    pair.server = kNoSocket;  // the endpoint owns it now
    reader->AllocReadBuffer(kScriptReadBufferSize);
    reader->id = id;
    Network_Slot(id)->owned = false;
    Network_Slot(id)->endpoint = reader;

    std::vector<uint8_t> bytes(size_t(payload), 0x5A);
    Sender writer([&] { sender.SendPacket(bytes.data(), payload); });
    g_delivered = 0;
    int64_t target = 0;
    for (auto _ : state) {
        target += per_iteration;
        writer.requested.fetch_add(per_iteration, std::memory_order_release);
        while (g_delivered < target) {
            // As a frame would: read what waits; wait only when nothing did.
            const int64_t before = g_delivered;
            reader->ReadStream(nullptr);
            if (g_delivered == before) WaitReadable(reader->socket);
        }
    }
    state.SetBytesProcessed(state.iterations() * per_iteration * payload);
    writer.stop = true;
    Network_DestroySocket(id);
}
BENCHMARK(BM_FramedThroughSockets)->Arg(1024)->Arg(65536)->UseRealTime();

bool RecvAll(OsSocket s, uint8_t* data, int64_t count)
{
    while (count > 0) {
        const int64_t n = OS_SocketRecv(s, data, count, 0);
        if (n <= 0) return false;
        data += n;
        count -= n;
    }
    return true;
}

void BM_FramedByHand(benchmark::State& state)
{
    const int64_t payload = state.range(0);
    const int64_t per_iteration = PacketsPerIteration(payload);
    LoopbackPair pair;
    pair.client = OS_SocketOpen(false);
    OS_SocketSetNoDelay(pair.client, true);
    if (OS_SocketConnect(pair.client, kIpLoopback, pair.port) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    pair.Accept();
    std::vector<uint8_t> packet(size_t(payload) + kPacketHeaderSize, 0x5A);
    const uint32_t header[3] = {kPacketMagic, kPacketHeaderSize, uint32_t(payload)};
    std::memcpy(packet.data(), header, sizeof header);
    const OsSocket client = pair.client;
    Sender writer([&] { OS_SocketSend(client, packet.data(), int64_t(packet.size())); });
    std::vector<uint8_t> received(static_cast<size_t>(payload));
    for (auto _ : state) {
        writer.requested.fetch_add(per_iteration, std::memory_order_release);
        for (int64_t k = 0; k < per_iteration; ++k) {
            uint8_t head[kPacketHeaderSize];
            if (!RecvAll(pair.server, head, kPacketHeaderSize)) std::abort();
            uint32_t words[3];
            std::memcpy(words, head, sizeof words);
            if (words[0] != kPacketMagic || !RecvAll(pair.server, received.data(), words[2])) std::abort();
            benchmark::DoNotOptimize(received.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * per_iteration * payload);
    writer.stop = true;
}
BENCHMARK(BM_FramedByHand)->Arg(1024)->Arg(65536)->UseRealTime();

}  // namespace
