// Asynchronous results through the frame loop's asynchronous pass: posted
// maps reach the Other events with async_load and are freed after them, in
// posting order, including posts made by an asynchronous event; numbers no
// event serves raise nothing; progress events run while a request receives;
// buffer-group saves arrive as save/load events; shutdown stops workers
// before their records are freed.
#include <atomic>
#include <thread>

#include "data/async_results.h"
#include "data/buffer_group.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "data_test_support.h"
#include "game_harness.h"
#include "runner/base/async_requests.h"
#include "runner/instances/event_type.h"

namespace {

using harness::g_frames;
using harness::g_log;

class AsyncResultsTest : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        DS_Reset();
        AsyncRequest_Reset();
    }
    void TearDown() override
    {
        harness::ResetAll();
        AsyncRequest_Reset();
        DS_Reset();
        DataTest::TearDown();
    }
};

double MapReal(DsIndex map, const char* key)
{
    CDS_Map* m = DS_Map_Get(map);
    if (m == nullptr) return -999;
    RValue k = RValue_MakeUndefined();
    RValue_CreateString(&k, key);
    MapEntry* e = m->Find(&k);
    RValue_Free(&k);
    return e != nullptr && e->value.Kind() == VALUE_REAL ? e->value.val : -999;
}

DsIndex MapWith(const char* key, double value)
{
    const DsMapPair pair {key, value, nullptr};
    return DS_Map_CreateFromPairs(1, &pair);
}

// Logs "number:value@frame" for each asynchronous event of an instance.
int AsyncLogger(harness::Game& game, int32_t number)
{
    return game.Code([number](CInstance*, CInstance*) {
        const DsIndex map = Async_Load();
        g_log.push_back(std::to_string(number) + ":" + std::to_string(int(MapReal(map, "value"))) + "@" +
                        std::to_string(g_frames));
    });
}

std::vector<DsIndex> g_posted;

TEST_F(AsyncResultsTest, PostedMapsReachTheirEventsInOrderAndAreFreedAfter)
{
    harness::Game game;
    game.frame_limit = 2;
    const int obj = game.AddObject("obj");
    game.On(obj, EVENT_OTHER, 72, AsyncLogger(game, 72));
    game.On(obj, EVENT_OTHER, 69, game.Code([](CInstance*, CInstance*) {
        g_log.push_back("69@" + std::to_string(g_frames));
        // Runs in the same pass: the walk starts again after each record.
        g_posted.push_back(MapWith("value", 3));
        Async_PostEvent(g_posted.back(), 72);
    }));
    game.On(obj, EVENT_STEP, EVENT_STEP_END, game.Code([](CInstance*, CInstance*) {
        int alive = 0;
        for (DsIndex map : g_posted) alive += DS_Map_Get(map) != nullptr;
        g_log.push_back("alive " + std::to_string(alive) + " load " + std::to_string(Async_Load()) + " pending " +
                        std::to_string(AsyncRequest_Count()));
    }));
    const int room = game.AddRoom("room");
    game.Place(room, obj);
    g_posted.clear();
    game.configure = [] {
        Async_InstallDataServices();
        g_posted = {MapWith("value", 1), MapWith("value", 2), MapWith("value", 9)};
        Async_PostEvent(g_posted[0], 72);
        Async_PostEvent(g_posted[2], 66);  // served by no event
        HTTP_REQ_CONTEXT* r = Async_PostEvent(g_posted[1], 72);
        EXPECT_EQ(r->status.load(), REQUEST_FINISHED);
        Async_PostEvent(DS_Map_Create(), 69);
    };
    EXPECT_EQ(game.Run(), 0);
    const std::vector<std::string> expected = {"72:1@0", "72:2@0", "69@0", "72:3@0", "alive 0 load -1 pending 0",
                                               "alive 0 load -1 pending 0"};
    EXPECT_EQ(g_log, expected);
}

// A request that receives for two steps before it finishes.
struct Download : HTTP_REQ_CONTEXT {
    int steps = 0;
    Download()
        : HTTP_REQ_CONTEXT("http://example.invalid/file", 16, Complete, nullptr, nullptr, false)
    {
        status = REQUEST_IN_PROGRESS;
        content_length = 10;
        per_frame = [](HTTP_REQ_CONTEXT* r) {
            auto* d = static_cast<Download*>(r);
            d->downloaded += 5;
            if (++d->steps == 2) d->status = REQUEST_FINISHED;
        };
    }
    static int32_t Complete(HTTP_REQ_CONTEXT* r, void*, int32_t* async_load)
    {
        *async_load = MapWith("value", double(r->downloaded.load()));
        return OTHER_ASYNC_HTTP;
    }
};

TEST_F(AsyncResultsTest, ProgressEventsRunWhileARequestReceives)
{
    harness::Game game;
    game.frame_limit = 4;
    const int obj = game.AddObject("obj");
    game.On(obj, EVENT_OTHER, OTHER_ASYNC_HTTP, game.Code([](CInstance*, CInstance*) {
        const DsIndex map = Async_Load();
        if (MapReal(map, "status") == 1)
            g_log.push_back("progress " + std::to_string(int(MapReal(map, "sizeDownloaded"))) + "/" +
                            std::to_string(int(MapReal(map, "contentLength"))));
        else g_log.push_back("done " + std::to_string(int(MapReal(map, "value"))));
    }));
    const int room = game.AddRoom("room");
    game.Place(room, obj);
    game.configure = [] {
        Async_InstallDataServices();
        new Download();
    };
    EXPECT_EQ(game.Run(), 0);
    const std::vector<std::string> expected = {"progress 5/10", "done 10"};
    EXPECT_EQ(g_log, expected);
}

TEST_F(AsyncResultsTest, BufferGroupSavesArriveAsSaveLoadEvents)
{
    harness::Game game;
    game.frame_limit = 2;
    const int obj = game.AddObject("obj");
    game.On(obj, EVENT_OTHER, ASYNC_EVENT_SAVE_LOAD, game.Code([](CInstance*, CInstance*) {
        const DsIndex map = Async_Load();
        g_log.push_back("id " + std::to_string(int(MapReal(map, "id"))) + " status " +
                        std::to_string(int(MapReal(map, "status"))) + " error " +
                        std::to_string(int(MapReal(map, "error"))));
    }));
    const int room = game.AddRoom("room");
    game.Place(room, obj);
    game.configure = [] {
        Async_InstallDataServices();
        const int buffer = Buffer_Create(4, BUFFER_GROW, 1);
        Buffer_Get(buffer)->WriteBytes("save", 1, 4);
        EXPECT_EQ(BufferGroup_SaveAsync(buffer, "slot.sav", 0, 4), 0);
    };
    EXPECT_EQ(game.Run(), 0);
    const std::vector<std::string> expected = {"id 0 status 1 error 0"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(ReadFile(save / "default" / "slot.sav"), "save");
}

TEST_F(AsyncResultsTest, RecordsMakeTheirHeaderMapAndTakeIdsInOrder)
{
    Async_InstallDataServices();
    const int32_t first = AsyncRequest_NextId();
    auto* a = new HTTP_REQ_CONTEXT("http://a", 8, nullptr, nullptr, nullptr, false);
    auto* b = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, true);
    EXPECT_EQ(a->id, first);
    EXPECT_EQ(b->id, first + 1);
    EXPECT_EQ(AsyncRequest_Head(), a);  // b went to the tail
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->url, "http://a");
    ASSERT_EQ(a->capacity, 8);
    EXPECT_EQ(a->data[7], 0xFF);
    EXPECT_EQ(a->status.load(), REQUEST_PENDING);
    EXPECT_EQ(a->http_status.load(), 200);
    ASSERT_NE(DS_Map_Get(a->header_map), nullptr);
    const DsIndex headers = a->header_map;
    AsyncRequest_FreeAll();
    EXPECT_EQ(DS_Map_Get(headers), nullptr);
    EXPECT_EQ(AsyncRequest_Head(), nullptr);
}

// A record served by a thread that takes DsMutex to fill its maps.
struct Worked : HTTP_REQ_CONTEXT {
    std::atomic<bool> stop {false};
    std::atomic<bool>* joined;
    std::thread worker;
    explicit Worked(std::atomic<bool>* joined_flag) : joined(joined_flag)
    {
        AsyncRequest_Add(this);
        worker = std::thread([this] {
            while (!stop) {
                MutexHold hold(DsMutex());
                downloaded += 1;
            }
            MutexHold hold(DsMutex());  // one last header line after the stop
        });
    }
    void StopWorker() override
    {
        stop = true;
        worker.join();
        *joined = true;
    }
    ~Worked() override { EXPECT_TRUE(*joined); }
};

TEST_F(AsyncResultsTest, ShutdownStopsWorkersBeforeFreeingTheirRecords)
{
    std::atomic<bool> joined {false};
    new Worked(&joined);
    while (static_cast<Worked*>(AsyncRequest_Head())->downloaded < 10) std::this_thread::yield();
    AsyncRequest_FreeAll();
    EXPECT_TRUE(joined);
    EXPECT_EQ(AsyncRequest_Head(), nullptr);
}

TEST_F(AsyncResultsTest, AnUnsentPostFreesItsMapAndBufferAtShutdown)
{
    Async_InstallDataServices();
    const DsIndex map = DS_Map_Create();
    const int buffer = Buffer_Create(4, BUFFER_GROW, 1);
    Async_PostEventWithBuffer(map, buffer, 73);
    AsyncRequest_FreeAll();
    EXPECT_EQ(DS_Map_Get(map), nullptr);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

}  // namespace
