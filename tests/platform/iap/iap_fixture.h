// Fixture of the purchase store tests: a bare room with three instances of
// one object that listens to "ev_iap" and records what each event showed
// (iap_data and the map's keys), the iap_* built-ins registered, the output
// console's lines and the error reports kept, and a fake store back end that
// answers requests from its own thread.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json-c/json.h>

#include "../../runner/fixtures.h"
#include "../../support/builtin_call.h"
#include "../../support/line_console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "platform/services/iap_store.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "runner/variables/variables_runner.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "../../support/error_sink.h"

namespace iap_test {

// One "ev_iap" as one instance saw it.
struct Seen {
    // Stays -1 when the code runs without an instance.
    int32_t instance = -1;
    int32_t iap_data = -1;
    // Values are split by kind, so a test can tell the number 0 from a text under the same key.
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    // A missing key gives -999 rather than 0 or -1, because both of those are real answers that
    // tests check for.
    double Get(const std::string& key) const
    {
        auto it = reals.find(key);
        return it == reals.end() ? -999 : it->second;
    }
    std::string Text(const std::string& key) const
    {
        auto it = texts.find(key);
        return it == texts.end() ? "<none>" : it->second;
    }
    bool Has(const std::string& key) const { return reals.count(key) != 0 || texts.count(key) != 0; }
    // Whether another thread found DsMutex free while the event ran (looked
    // at only when g_look_at_lock is set).
    bool lock_free = false;
};

// One entry for each instance and event, in delivery order. With three instances, event n begins
// at entry 3n; tests clear the list when they want to count from zero.
inline std::vector<Seen> g_seen;
inline bool g_look_at_lock = false;

// Runs as the object's event code on the thread that delivers the events. It copies each key and
// value into a Seen, so tests can examine the record later without needing the map.
inline RValue* Listener(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    Seen seen;
    seen.instance = self != nullptr ? self->id : -1;
    seen.iap_data = RunnerVariable_IapData();
    // If iap_data names no map, the record is still kept, with both tables empty.
    if (CDS_Map* map = DS_Map_Get(seen.iap_data)) {
        for (MapEntry* e = map->FindFirstKey(); e != nullptr; e = map->FindNextKey(&e->key)) {
            const char* k = RValue_GetStringText(&e->key);
            const std::string key = k != nullptr ? k : "";
            if (e->value.Kind() == VALUE_STRING) {
                const char* t = RValue_GetStringText(&e->value);
                seen.texts[key] = t != nullptr ? t : "";
            } else if (e->value.Kind() == VALUE_REAL) {
                seen.reals[key] = e->value.val;
            } else {
                // Any other kind is noted under its number, so Has finds the key while Get still
                // answers -999.
                seen.texts[key] = "<kind " + std::to_string(e->value.Kind()) + ">";
            }
        }
    }
    if (g_look_at_lock) {
        // The try must come from another thread, since the question is whether the thread running
        // this event holds the lock. A lock that was obtained is released by the same thread, and
        // the join makes sure the result is written before the record is copied.
        std::thread other([&seen] {
            seen.lock_free = DsMutex().TryLock();
            if (seen.lock_free) DsMutex().Unlock();
        });
        other.join();
    }
    g_seen.push_back(seen);
    return result;
}

inline const NativeCodeRow kRows[] = {{"iap_listener", Listener}};

inline GameDataDescriptor* Describe(GameDataDescriptor* d)
{
    // The count must agree with kRows, which has one row; SetUp passes the same 1 to
    // Code_SetNativeTable.
    d->code_entry_count = 1;
    d->code_table = kRows;
    return d;
}

// A JSON object from its text (the caller hands it over or releases it).
inline json_object* Json(const char* text) { return json_tokener_parse(text); }

// A store back end answering every request from its own thread: activation
// with "ready", a product query with the product's details, a purchase with
// a purchased record of a fresh order and token, a consume with "consumed"
// "TRUE" and the product's last token, a restore with "finished". The hooks
// record their calls on the calling (main) thread.
class FakeStore {
public:
    // Touched by the main thread alone, so it needs no lock and can be read while jobs are still
    // running. Code inside a posted job must not write to it.
    std::vector<std::string> calls;

    FakeStore()
    {
        // Set before the thread starts, because jobs use it. There is one pointer for all hooks,
        // so only one store can be alive at a time.
        current = this;
        worker = std::thread([this] { Run(); });
    }
    ~FakeStore()
    {
        {
            // The flag is set under the lock so that Run cannot check it, miss the change and then
            // sleep through the notification. The lock is released before the join, as Run needs
            // it to finish. Jobs still queued are run first, and only after the join is the
            // pointer cleared that they use.
            std::lock_guard<std::mutex> hold(m);
            stop = true;
        }
        cv.notify_all();
        worker.join();
        current = nullptr;
    }

    // The hooks capture nothing and find the store through the static pointer. Each one notes its
    // call at once and leaves the answer to a job, so an answer is never posted from inside the
    // request.
    static IAPStoreHooks Hooks()
    {
        IAPStoreHooks hooks;
        hooks.activate = [] {
            current->calls.push_back("activate");
            current->Post([] { IAP_PostStatus(0); });
        };
        hooks.acquire = [](const char* product, const char* payload, int32_t index) {
            // The job runs later on another thread, so it gets its own copies of the texts instead
            // of the caller's pointers. A null becomes an empty text.
            const std::string p = product ? product : "", d = payload ? payload : "";
            current->calls.push_back("acquire " + p + " " + d + " " + std::to_string(index));
            current->Post([p, d, index] {
                // Counted up before use, so the first purchase is "order-1" with "token-1".
                const int n = ++current->orders;
                const std::string token = "token-" + std::to_string(n);
                // Remembered by product for the later consume, whose answer must repeat the token
                // to match the purchase.
                current->tokens[p] = token;
                json_object* o = json_object_new_object();
                json_object_object_add(o, "productId", json_object_new_string(p.c_str()));
                json_object_object_add(o, "orderId", json_object_new_string(("order-" + std::to_string(n)).c_str()));
                json_object_object_add(o, "purchaseToken", json_object_new_string(token.c_str()));
                json_object_object_add(o, "developerPayload", json_object_new_string(d.c_str()));
                json_object_object_add(o, "purchaseState", json_object_new_int(0));
                // Sends the reserved slot back, so that the answer finds the record iap_acquire
                // made.
                json_object_object_add(o, "purchaseIndex", json_object_new_int(index));
                json_object_object_add(o, "response", json_object_new_int(0));
                // The object is handed over with the event and must not be released here.
                IAP_PostJsonEvent(IAP_EVENT_PURCHASE, o);
            });
        };
        hooks.consume = [](const char* product) {
            const std::string p = product ? product : "";
            current->calls.push_back("consume " + p);
            current->Post([p] {
                json_object* o = json_object_new_object();
                json_object_object_add(o, "productId", json_object_new_string(p.c_str()));
                // Looked up inside the job, not in the hook, because the token table belongs to
                // the back end's thread.
                json_object_object_add(o, "token", json_object_new_string(current->tokens[p].c_str()));
                json_object_object_add(o, "consumed", json_object_new_string("TRUE"));
                IAP_PostJsonEvent(IAP_EVENT_CONSUME, o);
            });
        };
        hooks.query_product = [](const char* product) {
            const std::string p = product ? product : "";
            current->calls.push_back("query " + p);
            current->Post([p] {
                json_object* o = json_object_new_object();
                // The answer has no "type", and a test relies on that to show that an answer
                // clears texts it does not mention.
                json_object_object_add(o, "productId", json_object_new_string(p.c_str()));
                json_object_object_add(o, "title", json_object_new_string(("Title of " + p).c_str()));
                json_object_object_add(o, "price", json_object_new_string("$0.99"));
                IAP_PostJsonEvent(IAP_EVENT_PRODUCT, o);
            });
        };
        hooks.restore = [] {
            current->calls.push_back("restore");
            current->Post([] { IAP_PostJsonEvent(IAP_EVENT_RESTORED, nullptr); });
        };
        return hooks;
    }

    // Work for the back end's thread.
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> hold(m);
            jobs.push_back(std::move(job));
        }
        // The worker and Drain wait on the same condition variable. Waking just one could pick
        // Drain, which would go back to sleep and leave the job waiting.
        cv.notify_all();
    }
    // Waits until every answer asked for so far has been posted.
    void Drain()
    {
        std::unique_lock<std::mutex> hold(m);
        // An empty queue is not enough: the last job leaves the queue before it runs, and busy
        // covers that gap.
        cv.wait(hold, [this] { return jobs.empty() && !busy; });
    }

private:
    static inline FakeStore* current = nullptr;
    std::thread worker;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool stop = false;
    bool busy = false;
    int orders = 0;                             // back end thread only
    std::map<std::string, std::string> tokens;  // back end thread only

    // The back end's loop. The lock is held except while a job runs, so the queue and both flags
    // are only examined and changed under it.
    void Run()
    {
        std::unique_lock<std::mutex> hold(m);
        for (;;) {
            cv.wait(hold, [this] { return stop || !jobs.empty(); });
            // Reached with an empty queue only when stop is set, so stopping never drops a job.
            if (jobs.empty()) return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            // Set before the lock is let go. Otherwise Drain could find the queue empty and return
            // while this job had yet to post its answer.
            busy = true;
            // The job runs unlocked, so the main thread can go on queuing requests meanwhile.
            hold.unlock();
            job();
            hold.lock();
            busy = false;
            cv.notify_all();
        }
    }
};

struct Report {
    std::string text;
    bool fatal;
};
// Filled by the sink that SetUp installs; emptied there and by tests that count the reports of a
// single call.
inline std::vector<Report> g_reports;

class IapTest : public RunnerTest {
protected:
    // DebugConsole points at this member during a test, so TearDown must put the old console back
    // before the fixture is destroyed.
    LineConsole out;
    tagIConsole* old_out = nullptr;
    RunRoom* room = nullptr;
    std::vector<int32_t> instances;

    // Clears what an earlier test may have left in the shared tables, then builds the listening
    // game. The built-ins are emptied first and registered last, so the registry holds just what
    // this fixture adds.
    void SetUp() override
    {
        RunnerTest::SetUp();
        old_out = DebugConsole;
        DebugConsole = &out;
        Error_Reset();
        Error_Settings().dialogEnabled = false;
        g_reports.clear();
        error_sink::Install([](const char* text, bool fatal) { g_reports.push_back({text ? text : "", fatal}); });
        Code_Reset();
        Run_ResetAll();
        DS_Reset();
        Fetch_Reset();
        Builtin_FreeAll();
        IAP_Reset();
        g_seen.clear();
        g_look_at_lock = false;
        Code_SetNativeTable(kRows, 1);
        GameData_Hooks().get_game_data = Describe;
        // A failed assertion here leaves SetUp at once and the test body is skipped, but TearDown
        // still runs; room is then null and deleting it does nothing.
        ASSERT_TRUE(LoadListenerGame({{EVENT_OTHER, OTHER_ASYNC_IAP, 0}}));
        room = new RunRoom();
        Run_SetCurrentRoom(room);
        // The three instances are the reason every event shows up three times in g_seen.
        for (int k = 0; k < 3; ++k) instances.push_back(room->AddInstance(0, 0, 0)->id);
        Object_RebuildEventLists();
        InitIAPFunctions();
    }

    void TearDown() override
    {
        IAP_Reset();
        // The room is withdrawn as the current one before it is deleted, so nothing is left
        // pointing at it.
        Run_SetCurrentRoom(nullptr);
        delete room;
        room = nullptr;
        Run_ResetAll();
        Code_Reset();
        Builtin_FreeAll();
        DS_Reset();
        Fetch_Reset();
        Error_Reset();
        DebugConsole = old_out;
        RunnerTest::TearDown();
    }

    static int32_t Status() { return IAP_State().status; }
    static IAPState& State() { return IAP_State(); }

    double Call(const char* name, std::vector<RValue> args = {})
    {
        return CallBuiltinReal(name, std::move(args));
    }
    static RValue Num(double d) { return RValue_MakeReal(d); }
    static RValue Text(const char* t) { return TextArgument(t); }

    // Compares whole lines, so the text must include its closing newline.
    size_t Count(const std::string& line) const { return size_t(std::count(out.lines.begin(), out.lines.end(), line)); }

    // A ds map of a product as a script would make it.
    static int32_t ProductMap(const char* id, double price)
    {
        const int32_t map = DS_Map_Create();
        DS_Map_AddString(map, "id", id);
        DS_Map_AddString(map, "title", "A title");
        DS_Map_AddReal(map, "price", price);
        DS_Map_AddString(map, "itemType", "Consumable");
        return map;
    }
    // A ds list of those maps (-1 entries stay -1).
    static int32_t ProductList(const std::vector<int32_t>& maps)
    {
        const int32_t list = DS_List_Create();
        for (int32_t m : maps) {
            const RValue v = RValue_MakeReal(m);
            // The list stores map numbers as reals. A -1 names no map and becomes an empty product
            // slot after activation.
            DS_List_Get(list)->Add(&v);
        }
        return list;
    }
    // The product's details as iap_product_details fills them.
    std::map<std::string, std::string> Details(RValue product)
    {
        const int32_t map = DS_Map_Create();
        std::map<std::string, std::string> details;
        // An empty result means that the built-in refused the product. For an unverified product
        // this call may also send a query to the store.
        if (Call("iap_product_details", {product, Num(map)}) != 1) return details;
        CDS_Map* m = DS_Map_Get(map);
        for (MapEntry* e = m->FindFirstKey(); e != nullptr; e = m->FindNextKey(&e->key)) {
            const std::string key = RValue_GetStringText(&e->key);
            // Numbers are cut to whole ones, so the verified flag reads "0" or "1".
            details[key] = e->value.Kind() == VALUE_STRING ? RValue_GetStringText(&e->value)
                                                           : std::to_string(int(e->value.val));
        }
        DS_Map_Destroy(map);
        return details;
    }
};

}  // namespace iap_test
