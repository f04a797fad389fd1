// Fixture of the networking tests: one object listening to the networking,
// HTTP and image-loaded events with an instance in a bare room, every event
// recorded with its map and its buffer's bytes, the network built-ins
// registered, log lines and runtime errors kept, and loopback peers made from
// plain system sockets.
// Every wait is a bounded loop of update passes.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../runner/fixtures.h"
#include "../support/builtin_call.h"
#include "../support/line_console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "net/server.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "os/system/net_socket.h"
#include "runner/base/async_requests.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "../support/error_sink.h"

namespace net_test {

// One networking event as the instance saw it.
struct Event {
    int32_t map = -1;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    std::map<std::string, size_t> text_lengths;
    std::string bytes;  // the buffer's contents, when it named one
    double Get(const std::string& key) const
    {
        auto it = reals.find(key);
        return it == reals.end() ? -999 : it->second;
    }
    bool Has(const std::string& key) const { return reals.count(key) != 0 || text_lengths.count(key) != 0; }
    int Type() const { return int(Get("type")); }
};

inline std::vector<Event> g_events;
inline std::function<void(const Event&)> g_on_event;
// Texts longer than this are not copied into the event (a test that bounds
// the frame's work does not copy a large result); their lengths always are.
inline size_t g_text_keep = SIZE_MAX;

inline Event ReadEventMap()
{
    Event e;
    e.map = Async_Load();
    CDS_Map* map = DS_Map_Get(e.map);
    if (map == nullptr) return e;
    for (MapEntry* entry = map->FindFirstKey(); entry != nullptr; entry = map->FindNextKey(&entry->key)) {
        const std::string key = RValue_GetStringText(&entry->key) ? RValue_GetStringText(&entry->key) : "";
        if (entry->value.Kind() == VALUE_STRING) {
            const RValueString* text = entry->value.pString;
            e.text_lengths[key] = text != nullptr ? size_t(text->length) : 0;
            if (e.text_lengths[key] <= g_text_keep)
                e.texts[key] = RValue_GetStringText(&entry->value) ? RValue_GetStringText(&entry->value) : "";
        } else {
            e.reals[key] = entry->value.val;
        }
    }
    if (e.Has("buffer"))
        if (Buffer_Base* b = Buffer_Get(int(e.Get("buffer"))))
            e.bytes.assign(reinterpret_cast<const char*>(b->data), size_t(b->size));
    return e;
}

inline RValue* Listener(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    g_events.push_back(ReadEventMap());
    if (g_on_event) g_on_event(g_events.back());
    return result;
}

inline const NativeCodeRow kRows[] = {{"net_listener", Listener}};

inline GameDataDescriptor* Describe(GameDataDescriptor* d)
{
    d->code_entry_count = 1;
    d->code_table = kRows;
    return d;
}

// A system socket of the test's own, closed at the end.
struct Peer {
    OsSocket s = kNoSocket;
    Peer() = default;
    explicit Peer(OsSocket socket) : s(socket) {}
    Peer(Peer&& o) noexcept : s(o.s) { o.s = kNoSocket; }
    Peer& operator=(Peer&& o) noexcept
    {
        std::swap(s, o.s);
        return *this;
    }
    ~Peer()
    {
        if (s != kNoSocket) OS_SocketClose(s);
    }
    void Send(const std::string& bytes) const
    {
        ASSERT_EQ(OS_SocketSend(s, bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    }
    // What has arrived (waiting up to wait_ms for the first byte).
    std::string Receive(int64_t at_most = 4096, int wait_ms = 1000) const
    {
        OsPollEntry p;
        p.socket = s;
        p.want_read = true;
        OS_SocketPoll(&p, 1, wait_ms);
        std::string bytes(size_t(at_most), '\0');
        const int64_t n = OS_SocketRecv(s, bytes.data(), at_most, kRecvDontWait);
        bytes.resize(size_t(n > 0 ? n : 0));
        return bytes;
    }
    int Port() const
    {
        int port = 0;
        OS_SocketLocal(s, nullptr, &port);
        return port;
    }
};

inline std::string Words(std::initializer_list<uint32_t> words)
{
    std::string bytes;
    for (uint32_t w : words) bytes.append(reinterpret_cast<const char*>(&w), 4);
    return bytes;
}
inline std::string Framed(const std::string& payload)
{
    return Words({kPacketMagic, kPacketHeaderSize, uint32_t(payload.size())}) + payload;
}

class NetTest : public RunnerTest {
protected:
    LineConsole log;
    tagIConsole* old_log = nullptr;
    std::vector<std::string> errors;
    RunRoom* room = nullptr;

    void SetUp() override
    {
        RunnerTest::SetUp();
        old_log = ErrorConsole;
        ErrorConsole = &log;
        Error_Reset();
        Error_Settings().dialogEnabled = false;
        static std::vector<std::string>* sink = nullptr;
        sink = &errors;
        error_sink::Install([](const char* text, bool) { sink->push_back(text ? text : ""); });
        Code_Reset();
        Run_ResetAll();
        DS_Reset();
        Buffer_FreeAll();
        Fetch_Reset();
        Builtin_FreeAll();
        Network_Reset();
        OS_ResetNetHooks();
        Net_Settings().bind_ip = kIpLoopback;  // tests listen on this machine only
        g_events.clear();
        g_on_event = nullptr;
        g_text_keep = SIZE_MAX;
        Code_SetNativeTable(kRows, 1);
        GameData_Hooks().get_game_data = Describe;
        ASSERT_TRUE(LoadListenerGame({{EVENT_OTHER, OTHER_NETWORKING, 0},
                                      {EVENT_OTHER, OTHER_ASYNC_FIRST, 0},
                                      {EVENT_OTHER, OTHER_ASYNC_HTTP, 0}}));
        room = new RunRoom();
        Run_SetCurrentRoom(room);
        room->AddInstance(0, 0, 0);
        Object_RebuildEventLists();
        InitNetworkingFunctions();
    }

    void TearDown() override
    {
        g_on_event = nullptr;
        Network_Reset();
        OS_ResetNetHooks();
        Runner_Settings().network_debug = false;
        Run_SetCurrentRoom(nullptr);
        delete room;
        room = nullptr;
        Run_ResetAll();
        Code_Reset();
        Builtin_FreeAll();
        Buffer_FreeAll();
        DS_Reset();
        Fetch_Reset();
        Error_Reset();
        ErrorConsole = old_log;
        RunnerTest::TearDown();
    }

    // Update passes until the test holds or about two seconds passed.
    bool PumpUntil(const std::function<bool()>& done, int passes = 2000)
    {
        for (int k = 0; k < passes; ++k) {
            if (done()) return true;
            Network_Update();
            OsPollEntry none;
            OS_SocketPoll(&none, 0, 1);
        }
        return done();
    }
    void Pump(int passes = 20)
    {
        PumpUntil([] { return false; }, passes);
    }
    bool PumpEvents(size_t count)
    {
        return PumpUntil([count] { return g_events.size() >= count; });
    }

    double CallReal(const char* name, std::vector<RValue> args)
    {
        return CallBuiltinReal(name, std::move(args));
    }
    static RValue Num(double d) { return RValue_MakeReal(d); }
    static RValue Text(const char* t) { return TextArgument(t); }

    // A listening system socket on a kernel-chosen loopback port.
    static Peer Listener(int backlog = 5)
    {
        Peer p(OS_SocketOpen(false));
        OS_SocketBind(p.s, kIpLoopback, 0);
        OS_SocketListen(p.s, backlog);
        return p;
    }
    static Peer Accept(const Peer& listener)
    {
        OsPollEntry p;
        p.socket = listener.s;
        p.want_read = true;
        OS_SocketPoll(&p, 1, 1000);
        return Peer(OS_SocketAccept(listener.s, nullptr, nullptr));
    }
    // receive_buffer: the peer's receive buffer in bytes, set before it
    // connects (0: the system's).
    static Peer Connected(int port, int receive_buffer = 0)
    {
        Peer p(OS_SocketOpen(false));
        if (receive_buffer > 0) setsockopt(p.s, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        OS_SocketConnect(p.s, kIpLoopback, port);
        return p;
    }
    static Peer Datagrams()
    {
        Peer p(OS_SocketOpen(true));
        OS_SocketBind(p.s, kIpLoopback, 0);
        return p;
    }
    static int LocalPort(OsSocket s)
    {
        int port = 0;
        OS_SocketLocal(s, nullptr, &port);
        return port;
    }
    int ScriptSocket(int kind = 0) { return int(CallReal("network_create_socket", {Num(kind)})); }
    // A script socket connected without the handshake to a system listener.
    int RawClientOf(const Peer& listener)
    {
        const int id = int(CallReal("network_create_socket", {Num(0)}));
        EXPECT_EQ(CallReal("network_connect_raw", {Num(id), Text("127.0.0.1"), Num(listener.Port())}), 0);
        return id;
    }
    // A server on loopback; its port through *port.
    int Server(int kind, int max_clients, bool raw, int* port)
    {
        const int id = Network_CreateServer(kind, 0, max_clients, raw, kIpLoopback);
        if (id >= 0) *port = LocalPort(Network_Endpoint(id)->socket);
        return id;
    }
    // A peer that passed a framed server's handshake, once the events number `events`.
    Peer ConnectedPeer(int port, size_t events, int receive_buffer = 0)
    {
        Peer peer = Connected(port, receive_buffer);
        std::string greeting;
        EXPECT_TRUE(PumpUntil([&] {
            greeting += peer.Receive(int64_t(kGreetingSize) - int64_t(greeting.size()), 0);
            return greeting.size() >= size_t(kGreetingSize);
        }));
        EXPECT_EQ(greeting, std::string(kHandshakeGreeting, kGreetingSize));
        peer.Send(Words({kClientProof1, kClientProof2, 16, 0}));
        EXPECT_TRUE(PumpEvents(events));
        EXPECT_EQ(peer.Receive(kAcknowledgementSize), Words({kServerProof1, kServerProof2, 12}));
        return peer;
    }
    int BufferWith(const std::string& bytes)
    {
        const int b = Buffer_Create(int32_t(bytes.size()), BUFFER_FIXED, 1);
        std::memcpy(Buffer_Get(b)->data, bytes.data(), bytes.size());
        return b;
    }
    bool Logged(const std::string& line) const { return log.Has(line); }
};

}  // namespace net_test
