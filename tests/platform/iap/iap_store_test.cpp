// The store status and its request discipline, the Linux store that never
// becomes available, and the delivery of store events to instances, also
// when a back end posts them from another thread.
#include <atomic>

#include "iap_fixture.h"

namespace {

using namespace iap_test;

// The texts keep their final newline because the status table below compares out.lines with them
// for exact equality.
const char* const kIgnored = "BILLING: Request ignored; Store is not available\n";
const char* const kDeferred = "BILLING: Request deferred, store isn't available right now\n";
const char* const kLoaded = "BILLING: Activate request ignored; Store has already loaded\n";

// The status takes two steps: the call itself moves it from -2 to 0, and -1 comes only when
// IAP_Update delivers the store's event.
TEST_F(IapTest, LinuxStoreActivatesThenReportsUnavailableToEveryInstanceAtTheNextStep)
{
    EXPECT_EQ(Call("iap_status"), -2);
    Call("iap_activate", {Text("{}")});
    EXPECT_EQ(Call("iap_status"), 0);
    EXPECT_EQ(Call("iap_store_status"), 0);
    EXPECT_TRUE(g_seen.empty());

    IAP_Update();
    EXPECT_EQ(Call("iap_status"), -1);
    // One event gives one entry for each of the three instances. It is an ASSERT because g_seen[0]
    // is read below and must exist.
    ASSERT_EQ(g_seen.size(), 3u);
    std::vector<int32_t> got;
    for (const Seen& s : g_seen) {
        got.push_back(s.instance);
        EXPECT_EQ(s.iap_data, g_seen[0].iap_data);
        EXPECT_GE(s.iap_data, 0);
        EXPECT_EQ(s.reals, (std::map<std::string, double> {{"type", 0}, {"status", -1}}));
        EXPECT_TRUE(s.texts.empty());
    }
    // Instances get the event in the order in which the fixture lists them.
    EXPECT_EQ(got, instances);
    // After the event: iap_data is back and the map is gone.
    EXPECT_EQ(RunnerVariable_IapData(), -1);
    EXPECT_EQ(DS_Map_Get(g_seen[0].iap_data), nullptr);

    // Nothing more arrives, and later requests are refused.
    IAP_Update();
    EXPECT_EQ(g_seen.size(), 3u);
    Call("iap_restore_all");
    // The count covers the whole test, so one line also shows that the activation itself was not
    // refused.
    EXPECT_EQ(Count(kIgnored), 1u);
}

TEST_F(IapTest, LinuxStoreRefusesRequestsButAcquireStillReservesANewPurchaseEachTime)
{
    Call("iap_activate", {Num(ProductList({ProductMap("sword", 1)}))});
    IAP_Update();
    ASSERT_EQ(Status(), -1);
    // Drops the lines of the activation, so that the counts below belong to the four requests
    // alone.
    out.lines.clear();
    EXPECT_EQ(Call("iap_acquire", {Text("sword"), Text("p")}), 0);
    // The product may be given by its place in the list instead of its name: place 0 is "sword".
    // The answer is the index of the new purchase, so asking for the same product again gives 0,
    // 1, 2 and not an old index.
    EXPECT_EQ(Call("iap_acquire", {Num(0), Text("p")}), 1);
    EXPECT_EQ(Call("iap_acquire", {Text("sword"), Text("p")}), 2);
    Call("iap_consume", {Text("sword")});
    EXPECT_EQ(Count(kIgnored), 4u);
    // Three acquires and one consume make four refusals; an equal total shows that nothing else
    // was written.
    EXPECT_EQ(out.lines.size(), 4u);
    EXPECT_EQ(Status(), -1);
    // The reserved purchases name the product and wait in state -2.
    for (const auto& p : State().purchases) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p->product_id, "sword");
        EXPECT_EQ(p->state, -2);
    }
}

TEST_F(IapTest, SecondActivationInAStepIsDeferredUntilALaterCompletedEvent)
{
    Call("iap_activate", {Text("{}")});
    Call("iap_activate", {Text("{}")});
    EXPECT_EQ(Count(kDeferred), 1u);
    EXPECT_EQ(State().deferred.size(), 1u);
    IAP_Update();
    EXPECT_EQ(Status(), -1);
    // The event that reports the store as unavailable leaves the queue alone: the second
    // activation still waits although the first one is over.
    EXPECT_EQ(State().deferred.size(), 1u);
    EXPECT_EQ(IAP_PendingEventCount(), 0);

    // A completed event (restore finished) runs the waiting activation.
    IAP_PostJsonEvent(IAP_EVENT_RESTORED, nullptr);
    IAP_Update();
    EXPECT_EQ(Count("BILLING: Executing deferred request=0\n"), 1u);
    EXPECT_TRUE(State().deferred.empty());
    // Status 0 shows that the waiting activation really started; the next step then answers it
    // with -1 like the first.
    EXPECT_EQ(Status(), 0);
    IAP_Update();
    EXPECT_EQ(Status(), -1);
}

// What a request of each kind does at each store status.
enum Outcome { kRuns, kWaits, kRefused, kDropped };

// Sets the status by hand for each of the 30 cells and submits a request map directly, so no cell
// depends on how an earlier one ended.
TEST_F(IapTest, EveryRequestKindAtEveryStatusRunsWaitsIsRefusedOrDropped)
{
    FakeStore store;
    // Rows: activate, acquire, consume, query, restore; columns: status -2 .. 3.
    const Outcome table[5][6] = {
        {kRuns, kRuns, kWaits, kRefused, kWaits, kDropped},
        {kRefused, kRefused, kWaits, kRuns, kWaits, kDropped},
        {kRefused, kRefused, kWaits, kRuns, kWaits, kDropped},
        {kRefused, kRefused, kWaits, kRuns, kWaits, kDropped},
        {kRefused, kRefused, kWaits, kRuns, kWaits, kDropped},
    };
    // The status a request leaves when it runs, by type: 0 for activate, 2 for acquire, consume
    // and query, 3 for restore. It is read only for kRuns cells; in the others the status must
    // stay as it was.
    const int32_t status_after[5] = {0, 2, 2, 2, 3};
    IAPStore_Install(FakeStore::Hooks());
    for (int type = 0; type < 5; ++type) {
        for (int status = -2; status <= 3; ++status) {
            SCOPED_TRACE("type " + std::to_string(type) + " at status " + std::to_string(status));
            State().status = status;
            State().deferred.clear();
            store.calls.clear();
            out.lines.clear();
            const DsMapPair pairs[] = {{"type", double(type), nullptr}, {"product", 0, "sword"}};
            IAP_SubmitRequest(IAP_MakeMap(2, pairs));
            // Adding 2 moves the statuses -2 to 3 onto columns 0 to 5. Type 4 at status 1 reads
            // table[4][3], which is kRuns, and must end at status 3.
            switch (table[type][status + 2]) {
            case kRuns:
                EXPECT_EQ(store.calls.size(), 1u);
                EXPECT_EQ(Status(), status_after[type]);
                EXPECT_TRUE(out.lines.empty());
                break;
            case kWaits:
                EXPECT_TRUE(store.calls.empty());
                EXPECT_EQ(State().deferred.size(), 1u);
                EXPECT_EQ(out.lines, std::vector<std::string> {kDeferred});
                EXPECT_EQ(Status(), status);
                break;
            case kRefused:
                EXPECT_TRUE(store.calls.empty());
                EXPECT_TRUE(State().deferred.empty());
                // Activate has a refusal text of its own; the other four kinds share one.
                EXPECT_EQ(out.lines, std::vector<std::string> {type == 0 ? kLoaded : kIgnored});
                EXPECT_EQ(Status(), status);
                break;
            case kDropped:
                EXPECT_TRUE(store.calls.empty());
                EXPECT_TRUE(State().deferred.empty());
                // A dropped request differs from a refused one only here: it writes no line at
                // all.
                EXPECT_TRUE(out.lines.empty());
                EXPECT_EQ(Status(), status);
                break;
            }
        }
    }
    store.Drain();
}

TEST_F(IapTest, EachCompletedEventRunsOneDeferredRequestInOrder)
{
    FakeStore store;
    IAPStore_Install(FakeStore::Hooks());
    // The activation runs at once and makes the store busy, so the three requests after it have to
    // wait.
    Call("iap_activate", {Num(ProductList({ProductMap("a", 1), ProductMap("b", 2)}))});
    Call("iap_consume", {Text("a")});
    Call("iap_consume", {Text("b")});
    Call("iap_restore_all");
    EXPECT_EQ(Count(kDeferred), 3u);
    EXPECT_EQ(store.calls, (std::vector<std::string> {"activate"}));

    const std::vector<std::vector<std::string>> expected = {
        {"activate", "consume a"},
        {"activate", "consume a", "consume b"},
        {"activate", "consume a", "consume b", "restore"},
    };
    // Each round completes the running request and delivers its event, which starts exactly one
    // waiting request. That one makes the store busy again, so the next must wait for another
    // round. The expected lists are cumulative.
    for (size_t step = 0; step < expected.size(); ++step) {
        store.Drain();
        IAP_Update();
        EXPECT_EQ(store.calls, expected[step]) << "step " << step;
    }
    EXPECT_EQ(Count("BILLING: Executing deferred request=2\n"), 2u);
    EXPECT_EQ(Count("BILLING: Executing deferred request=4\n"), 1u);
    // The restore, last in the queue, is still running here; its own completion finds nothing
    // waiting and brings the status to 1.
    EXPECT_EQ(Status(), 3);
    store.Drain();
    IAP_Update();
    EXPECT_EQ(Status(), 1);
}

// The game's code runs a store event without the data structures' lock: it
// may wait for a thread that takes it (a library's function that stops its
// posting thread), which held the game for ever.
TEST_F(IapTest, AStoreEventsCodeRunsWithoutTheDataStructuresLock)
{
    g_look_at_lock = true;
    Call("iap_activate", {Text("{}")});
    IAP_Update();
    // Checked first, because the loop below would pass without testing anything if no event had
    // arrived.
    ASSERT_EQ(g_seen.size(), 3u);
    for (const Seen& s : g_seen) EXPECT_TRUE(s.lock_free) << "instance " << s.instance;
}

TEST_F(IapTest, EventsSkipDestroyedDeactivatedInstancesAndUnknownTypesStillArrive)
{
    // The first instance is marked destroyed and the second deactivated, which leaves only the
    // third to receive the event.
    Instance_Find(instances[0])->destroyed = 1;
    Instance_Find(instances[1])->SetDeactivated(true);
    auto event = std::make_unique<CDS_Map>();
    event->AddKey("type", 9);
    event->AddKey("note", 0, "hello");
    IAP_PostEvent(std::move(event));
    IAP_Update();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].instance, instances[2]);
    EXPECT_EQ(g_seen[0].Get("type"), 9);
    EXPECT_EQ(g_seen[0].Text("note"), "hello");
    // An event of an unknown type is passed on without an activation and does not change the store
    // status.
    EXPECT_EQ(Status(), -2);
}

TEST_F(IapTest, ThousandEventsPostedFromAnotherThreadWhileStepsRunAreAllDeliveredInOrder)
{
    constexpr int kEvents = 1000;
    std::atomic<bool> done {false};
    std::thread backend([&] {
        for (int k = 0; k < kEvents; ++k) {
            auto event = std::make_unique<CDS_Map>();
            event->AddKey("type", 7);
            event->AddKey("n", k);
            IAP_PostEvent(std::move(event));
            if (k % 50 == 0) std::this_thread::yield();
        }
        // Set after the last post, so a main thread that sees it true knows that no further event
        // will come.
        done = true;
    });
    // The main thread steps meanwhile, also touching the ds tables.
    int steps = 0;
    // The flag is read before the count: once it is true the queue can only shrink, so a count of
    // 0 then means that all events were taken.
    while (!done || IAP_PendingEventCount() > 0) {
        IAP_Update();
        const int32_t scratch = DS_Map_Create();
        DS_Map_AddReal(scratch, "step", steps++);
        DS_Map_Destroy(scratch);
    }
    backend.join();
    IAP_Update();
    // Entries are grouped by event, then by instance: with three instances, event 2 for
    // instances[1] is entry 2 * 3 + 1 = 7.
    ASSERT_EQ(g_seen.size(), size_t(kEvents) * instances.size());
    for (int k = 0; k < kEvents; ++k)
        for (size_t i = 0; i < instances.size(); ++i)
            ASSERT_EQ(g_seen[size_t(k) * instances.size() + i].Get("n"), k);
    EXPECT_GT(steps, 0);
}

}  // namespace
