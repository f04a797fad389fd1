// Asynchronous results through the frame loop's asynchronous pass: posted
// maps reach the Other events with async_load and are freed after them, in
// posting order, including posts made by an asynchronous event; numbers no
// event serves raise nothing; progress events run while a request receives;
// buffer-group saves arrive as save/load events; shutdown stops workers
// before their records are freed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "data/async_results.h"
#include "data/buffer_group.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "data_test_support.h"
#include "game_harness.h"
#include "runner/base/async_requests.h"
#include "runner/instances/event_type.h"
#include "../support/cpu_reference.h"
#include "../support/thread_cpu.h"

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

// Whether another thread finds DsMutex free, as a library's thread that
// posts does, while this one waits for it (joins it); when free, that thread
// posts a map of `value` for event 72 unless `value` is 0.
bool AnotherThreadTakesTheLock(int value)
{
    bool taken = false;
    std::thread other([&taken, value] {
        taken = DsMutex().TryLock();
        if (!taken) return;
        if (value != 0) Async_PostEvent(MapWith("value", value), 72);
        DsMutex().Unlock();
    });
    other.join();
    return taken;
}

// The walk lets go of DsMutex while the game's code runs an event: that
// code may wait for a thread that takes it (a library's function that stops
// its posting thread, a fatal error's end that the library's own end waits
// on), which held the game for ever. What such a thread posts meanwhile
// waits for the next step's walk, or a thread posting as fast as the events
// run would keep one walk going for ever; a post of the walk's own thread
// still runs in the same walk.
TEST_F(AsyncResultsTest, TheGamesCodeRunsAnEventWithoutTheWalksLock)
{
    harness::Game game;
    game.frame_limit = 4;
    const int obj = game.AddObject("obj");
    game.On(obj, EVENT_OTHER, 72, game.Code([](CInstance*, CInstance*) {
        const int value = int(MapReal(Async_Load(), "value"));
        const bool free = AnotherThreadTakesTheLock(value < 3 ? value + 1 : 0);
        g_log.push_back(std::to_string(value) + (free ? " free@" : " held@") + std::to_string(g_frames));
        if (value == 3) Async_PostEvent(MapWith("value", 9), 72);
    }));
    game.On(obj, EVENT_OTHER, OTHER_ASYNC_HTTP, game.Code([](CInstance*, CInstance*) {
        if (MapReal(Async_Load(), "status") != 1) return;
        g_log.push_back(std::string(AnotherThreadTakesTheLock(0) ? "progress free@" : "progress held@") +
                        std::to_string(g_frames));
    }));
    const int room = game.AddRoom("room");
    game.Place(room, obj);
    game.configure = [] {
        Async_InstallDataServices();
        new Download();
        Async_PostEvent(MapWith("value", 1), 72);
    };
    EXPECT_EQ(game.Run(), 0);
    const std::vector<std::string> expected = {"progress free@0", "1 free@0", "2 free@1", "3 free@2", "9 free@2"};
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

// With the intake closed (the end has begun to free the game), a post is
// refused and changes nothing: no record, no id taken, its map left as it
// was for the end to free with its table. A reset, as a process's start,
// opens it again.
TEST_F(AsyncResultsTest, AClosedIntakeTakesNoPostAndLeavesItsMapAlone)
{
    Async_InstallDataServices();
    const DsIndex map = MapWith("value", 1);
    const int32_t id = AsyncRequest_NextId();
    Async_CloseIntake();
    EXPECT_FALSE(Async_IntakeOpen());
    EXPECT_EQ(Async_PostEvent(map, 70), nullptr);
    EXPECT_EQ(Async_PostEventWithBuffer(map, Buffer_Create(4, BUFFER_GROW, 1), 73), nullptr);
    EXPECT_EQ(AsyncRequest_Count(), 0);
    EXPECT_EQ(AsyncRequest_NextId(), id);
    EXPECT_EQ(MapReal(map, "value"), 1);

    harness::ResetAll();
    EXPECT_TRUE(Async_IntakeOpen());
    Async_InstallDataServices();
    EXPECT_NE(Async_PostEvent(map, 70), nullptr);
    EXPECT_EQ(AsyncRequest_Count(), 1);
}

// A record the game started, which a restart ends.
struct Transfer : HTTP_REQ_CONTEXT {
    Transfer() : HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false) {}
    bool IsTransfer() const override { return true; }
};

std::vector<HTTP_REQ_CONTEXT*> Pending()
{
    MutexHold hold(DsMutex());
    std::vector<HTTP_REQ_CONTEXT*> records;
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) records.push_back(r);
    return records;
}

// Records pushed at the head, posts appended at the tail, records taken out
// anywhere (the last one too) and the transfers a restart ends, mixed over a
// long run: the list is always what a plain model of it says.
TEST_F(AsyncResultsTest, PostsGoAtTheTailWhateverLeftTheListBefore)
{
    std::vector<HTTP_REQ_CONTEXT*> model;
    uint32_t seed = 12345;
    auto pick = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto take = [&model](size_t at) {
        HTTP_REQ_CONTEXT* r = model[at];
        EXPECT_TRUE(AsyncRequest_Unlink(r));
        model.erase(model.begin() + std::ptrdiff_t(at));
        if (r->cleanup) r->cleanup(r);
        delete r;
    };
    for (int step = 0; step < 3000; ++step) {
        switch (pick(8)) {
        case 0: model.insert(model.begin(), new Transfer()); break;
        case 1: model.insert(model.begin(), new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false)); break;
        case 2:
        case 3:
        case 4: model.push_back(Async_PostEvent(-1, 70)); break;
        case 5:
            if (!model.empty()) take(model.size() - 1);
            break;
        case 6:
            if (!model.empty()) take(pick(uint32_t(model.size())));
            break;
        default:
            if (pick(8) != 0) break;
            // What it ends is freed: the model drops it by what it was.
            std::erase_if(model, [](const HTTP_REQ_CONTEXT* r) { return r->IsTransfer(); });
            AsyncRequest_EndTransfers();
            break;
        }
        ASSERT_EQ(Pending(), model) << "after step " << step;
    }
    AsyncRequest_FreeAll();
    EXPECT_TRUE(Pending().empty());
}

// A post costs the same however many wait before it: a batch of posts
// behind 40,000 pending ones costs about what it costs behind 1,000 (walking
// to the tail for each made it twenty times and more). Only the batch is
// measured: the pending records' own memory grows with their number.
TEST_F(AsyncResultsTest, APostCostsTheSameHoweverManyWaitBeforeIt)
{
    constexpr int kBatch = 2000;
    auto batch_behind = [](int pending) {
        double least = 1e30;
        for (int run = 0; run < 3; ++run) {
            for (int i = 0; i < pending; ++i) Async_PostEvent(-1, 70);
            const double start = ThreadCpuSeconds();
            for (int i = 0; i < kBatch; ++i) Async_PostEvent(-1, 70);
            least = std::min(least, ThreadCpuSeconds() - start);
            AsyncRequest_FreeAll();
        }
        return least;
    };
    const double few = batch_behind(1000), many = batch_behind(40000);
    EXPECT_LT(many, 5 * few + kCpuNoiseSeconds)
        << kBatch << " posts behind 1,000: " << few << " s, behind 40,000: " << many << " s";
}

// The asynchronous services change (a change of game resets them, then
// installs the next game's) while a library's thread of the game before
// posts on: each post reads them under the lock as it makes its record, so
// the change waits for a post under way. They were written without the
// lock, under the post's read (the thread checker's report).
TEST_F(AsyncResultsTest, TheServicesChangeOnlyBetweenPosts)
{
    std::atomic<bool> held {false}, changed {false};
    bool changed_while_held = false;
    std::thread post([&] {
        MutexHold hold(DsMutex());
        held = true;
        for (int i = 0; i < 200 && !changed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        changed_while_held = changed;
    });
    while (!held) std::this_thread::yield();
    Async_SetMapServices(AsyncMapServices());
    changed = true;
    post.join();
    EXPECT_FALSE(changed_while_held);

    // Posts and changes at once, for the thread checker.
    std::atomic<bool> stop {false};
    std::thread poster([&stop] {
        while (!stop) Async_PostEvent(-1, 70);
    });
    for (int i = 0; i < 2000; ++i) {
        if (i % 2 == 0) Async_SetMapServices(AsyncMapServices());
        else Async_InstallDataServices();
    }
    stop = true;
    poster.join();
}

// A request receiving ahead of posts (a download while a library's thread
// posts): the walk starts again from the head after each post's event, and
// ran the request's step and progress event again each time, so the game
// had a progress event for every post of the step, and the download two
// steps' worth of progress in one.
TEST_F(AsyncResultsTest, ARequestAheadOfPostsRunsOnceAStep)
{
    harness::Game game;
    game.frame_limit = 2;
    const int obj = game.AddObject("obj");
    game.On(obj, EVENT_OTHER, 72, AsyncLogger(game, 72));
    game.On(obj, EVENT_OTHER, OTHER_ASYNC_HTTP, game.Code([](CInstance*, CInstance*) {
        const DsIndex map = Async_Load();
        if (MapReal(map, "status") == 1) g_log.push_back("progress " + std::to_string(int(MapReal(map, "sizeDownloaded"))));
        else g_log.push_back("done " + std::to_string(int(MapReal(map, "value"))));
        g_log.back() += "@" + std::to_string(g_frames);
    }));
    const int room = game.AddRoom("room");
    game.Place(room, obj);
    game.configure = [] {
        Async_InstallDataServices();
        new Download();
        for (int i = 1; i <= 3; ++i) Async_PostEvent(MapWith("value", i), 72);
    };
    EXPECT_EQ(game.Run(), 0);
    const std::vector<std::string> expected = {"progress 5@0", "72:1@0", "72:2@0", "72:3@0", "done 10@1"};
    EXPECT_EQ(g_log, expected);
}

// A post made on another thread is whole when the list shows it: this
// thread, taking the lock the moment the poster lets go of it and freeing
// the list now and then, finds every new record finished (its status was
// once written after the lock was let go, so a shutdown could free the
// record under the write).
TEST_F(AsyncResultsTest, APostFromAnotherThreadIsWholeWhenTheListShowsIt)
{
    Async_InstallDataServices();
    std::atomic<bool> stop {false};
    std::thread poster([&stop] {
        while (!stop) Async_PostEvent(MapWith("value", 1), 70);
    });
    auto length = [] {
        int n = 0;
        for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) ++n;
        return n;
    };
    int unfinished = 0, seen = 0;
    for (int round = 0; round < 600; ++round) {
        // Spins rather than sleeps while the poster holds the lock (a sleeper
        // wakes too late), and leaves it to the poster between looks; now
        // and then the core too, for a poster waiting for one.
        for (int spins = 1;; ++spins) {
            if (!DsMutex().TryLock()) {
                if (spins % 64 == 0) std::this_thread::yield();
                continue;
            }
            const int now = length();
            const bool grown = now > seen;
            if (grown) {
                for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next)
                    unfinished += r->status.load() != REQUEST_FINISHED;
                seen = now;
            }
            DsMutex().Unlock();
            if (grown) break;
            std::this_thread::yield();
        }
        if (round % 16 == 15) {
            AsyncRequest_FreeAll();
            seen = 0;
        }
    }
    stop = true;
    poster.join();
    EXPECT_EQ(unfinished, 0);
}

}  // namespace
