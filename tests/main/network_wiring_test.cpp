// The installed program carries the networking: the built-ins are there,
// the frame loop reads the sockets after the begin-step events and runs the
// networking event, and the end of the run closes every socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_harness.h"
#include "installed_game.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "runner/loop/async_requests.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"

namespace {

using namespace harness;

struct NetworkWiringTest : InstalledGameTest {};

double MapReal(const char* key)
{
    CDS_Map* map = DS_Map_Get(Async_Load());
    if (map == nullptr) return -1;
    RValue k{};
    RValue_CreateString(&k, key);
    MapEntry* e = map->Find(&k);
    RValue_Free(&k);
    return e != nullptr ? e->value.val : -1;
}

TEST_F(NetworkWiringTest, ScriptsTalkOverLoopbackThroughTheFrameLoop)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 64, 64);
    game.frame_limit = 6;
    game.Place(game.AddRoom("room_net"), obj);
    static int server, client;
    static std::vector<std::string> seen;
    seen.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        server = Network_CreateServer(0, 0, 4, false, kIpLoopback);
        ASSERT_GE(server, 0);
        int port = 0;
        OS_SocketLocal(Network_Endpoint(server)->socket, nullptr, &port);
        client = int(Call(self, "network_create_socket", {0}));
        int id = -1;
        ASSERT_TRUE(Builtin_Find("network_connect", &id));
        RValue args[3] = {RValue_MakeReal(client), RValue{}, RValue_MakeReal(port)};
        RValue_CreateString(&args[1], "127.0.0.1");
        RValue* pointers[] = {&args[0], &args[1], &args[2]};
        RValue result{};
        Code_CallBuiltin(self, self, &result, 3, id, pointers);
        RValue_Free(&args[1]);
        EXPECT_EQ(result.val, 0);
        seen.push_back("connected");
        const int buffer = int(Call(self, "buffer_create", {4, 0, 1}));
        Call(self, "buffer_write", {double(buffer), 5, 77});
        EXPECT_EQ(Call(self, "network_send_packet", {double(client), double(buffer), 4}), 16);
    }));
    game.On(obj, EVENT_OTHER, OTHER_NETWORKING, game.Code([](CInstance*, CInstance*) {
        seen.push_back("type " + std::to_string(int(MapReal("type"))) + " size " +
                       std::to_string(int(MapReal("size"))));
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // The server's connect event ran inside the connect; the packet came in the first step.
    const std::vector<std::string> expected = {"type 1 size -1", "connected", "type 3 size 4"};
    EXPECT_EQ(seen, expected);
    for (int k = 0; k < kSocketTableSize; ++k) EXPECT_FALSE(Network_Slot(k)->used) << k;
}

}  // namespace
